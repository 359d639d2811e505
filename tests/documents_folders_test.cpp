// The two folders under the documents folder: made when missing, kept when there, and a
// clear message for each one that cannot be made.
#include "protocol/DocumentsFolders.h"
#include "support/Fixtures.h"
#include "support/PipeWithWriter.h"
#include "windows/Looks.h"
#include "windows/main.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QTemporaryDir>
#include <QTimer>

#include <optional>

namespace {

// Fixture giving each test its own TemporaryHome. docs() is the documents folder that this home
// reports, and is_folder is true only for an existing directory, not for a file of that name.
class DocumentsFolders : public LinkTest {
 protected:
  QString docs() const { return home.documents(); }
  bool is_folder(const QString& path) const { return QFileInfo(path).isDir(); }
  TemporaryHome home;
};

// Creates or truncates the file at path and writes content to it. ASSERT_TRUE inside this void
// helper returns only from the helper, so after a failed open the calling test goes on.
void write_file(const QString& path, const QByteArray& content) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
  file.write(content);
}

// The names are joined with "/" under the documents folder, so documents_path("TARKO", "R-Ivo")
// gives docs() + "/TARKO/R-Ivo".
TEST_F(DocumentsFolders, PathsJoinTheNamesToTheDocumentsFolder) {
  ASSERT_TRUE(docs().startsWith(home.path()));
  EXPECT_EQ(documents_path("TARKO"), docs() + "/TARKO");
  EXPECT_EQ(documents_path("TARKO", "R-Ivo"), docs() + "/TARKO/R-Ivo");
}

TEST_F(DocumentsFolders, BothFoldersAreMadeOrKept) {
  struct Case {
    const char* name;
    bool tarko;  // there before the calls
    bool rivo;
  };
  // Each case says which levels exist before the two calls. R-Ivo without TARKO cannot be set up,
  // because R-Ivo lies inside TARKO.
  const Case cases[] = {
      {"none there", false, false},
      {"only TARKO there", true, false},
      {"both there", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the documents folder so that no case starts with the folders the case before it made.
    QDir(docs()).removeRecursively();
    const QString kept = docs() + "/TARKO/R-Ivo/kept.txt";
    if (c.tarko) {
      ASSERT_TRUE(QDir().mkpath(docs() + "/TARKO"));
    }
    if (c.rivo) {
      ASSERT_TRUE(QDir().mkpath(docs() + "/TARKO/R-Ivo"));
      // A file inside the existing R-Ivo shows afterwards whether the folder was left in place or
      // made anew.
      write_file(kept, "x");
    }
    create_documents_folder("TARKO");
    EXPECT_TRUE(is_folder(docs() + "/TARKO"));
    create_documents_subfolder("TARKO", "R-Ivo");
    EXPECT_TRUE(is_folder(docs() + "/TARKO/R-Ivo"));
    // In the cases without R-Ivo the file was never written, so it must still be absent.
    EXPECT_EQ(QFileInfo::exists(kept), c.rivo) << "an existing folder is left as it is";
    EXPECT_TRUE(ui().messages.isEmpty());
  }
}

TEST_F(DocumentsFolders, SubfolderAloneMakesBothLevels) {
  // The home starts with no documents folder, so this one call has to make the documents folder,
  // TARKO and R-Ivo.
  ASSERT_FALSE(QFileInfo::exists(docs()));
  create_documents_subfolder("TARKO", "R-Ivo");
  EXPECT_TRUE(is_folder(docs() + "/TARKO/R-Ivo"));
  EXPECT_TRUE(ui().messages.isEmpty());
}

TEST_F(DocumentsFolders, LinkToAFolderCountsAsTheFolder) {
  const QString elsewhere = home.path() + "/elsewhere";
  ASSERT_TRUE(QDir().mkpath(elsewhere + "/R-Ivo"));
  ASSERT_TRUE(QDir().mkpath(docs()));
  // TARKO is a symbolic link to elsewhere, which already holds R-Ivo, so both calls find their
  // folders through the link.
  ASSERT_TRUE(QFile::link(elsewhere, docs() + "/TARKO"));
  create_documents_folder("TARKO");
  create_documents_subfolder("TARKO", "R-Ivo");
  // The link is still a link, so neither call replaced it with a real folder.
  EXPECT_TRUE(QFileInfo(docs() + "/TARKO").isSymLink());
  EXPECT_TRUE(ui().messages.isEmpty());
}

TEST_F(DocumentsFolders, FailedCreationGivesThePrefixTheReasonAndThePath) {
  ASSERT_TRUE(QDir().mkpath(docs()));
  // A plain file takes the name TARKO, so making the folder fails, and so does making R-Ivo
  // beneath it.
  write_file(docs() + "/TARKO", "not a folder");
  create_documents_folder("TARKO");
  create_documents_subfolder("TARKO", "R-Ivo");
  // There is one message for each failed call, folder first, each in the form
  // "<prefix><reason>\n[<full path>]".
  ASSERT_EQ(ui().messages.size(), 2);
  const QString folder = ui().messages[0];
  const QString subfolder = ui().messages[1];
  EXPECT_TRUE(folder.startsWith("Error creating folder: ")) << folder.toStdString();
  EXPECT_TRUE(folder.endsWith("\n[" + docs() + "/TARKO]")) << folder.toStdString();
  EXPECT_TRUE(subfolder.startsWith("Error creating subfolder: ")) << subfolder.toStdString();
  EXPECT_TRUE(subfolder.endsWith("\n[" + docs() + "/TARKO/R-Ivo]")) << subfolder.toStdString();
  // Between the prefix and the path stands the operating system's reason.
  const QString reason = folder.mid(QString("Error creating folder: ").size()).section('\n', 0, 0);
  EXPECT_FALSE(reason.trimmed().isEmpty());
  // "not a folder" is 12 characters, so the file still holds exactly what was written.
  EXPECT_EQ(QFile(docs() + "/TARKO").size(), 12) << "the file is left alone";
}

TEST_F(DocumentsFolders, AHomeThatIsNoFolderOfItsOwnGivesNoDocumentsFolder) {
  // HOME is saved so that each case can change it and the loop can put it back.
  const QByteArray saved = qgetenv("HOME");
  const QString missing = home.path() + "/gone";
  const QString file = home.path() + "/plain";
  write_file(file, "x");
  struct Case {
    const char* what;
    std::optional<QString> home;  // nothing: HOME unset
  };
  const Case cases[] = {
      {"unset", std::nullopt},
      {"empty", QString()},
      {"the root", QString("/")},
      {"relative", QString("relative/home")},
      {"missing", missing},
      {"a file", file},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.home)
      qputenv("HOME", QFile::encodeName(*c.home));
    else
      qunsetenv("HOME");
    ui().messages.clear();
    // Both lookups run while the case's HOME is in force, before it is restored.
    const QString folder = documents_folder();
    const QString path = documents_path("TARKO", "R-Ivo");
    // Creation is tried only when both lookups gave nothing, so a case that wrongly named a folder
    // does not make folders wherever it points.
    if (folder.isEmpty() && path.isEmpty()) {
      create_documents_folder("TARKO");
      create_documents_subfolder("TARKO", "R-Ivo");
    }
    // HOME is restored before the ASSERTs below, because a failing ASSERT returns from the test
    // and would leave HOME changed for later tests.
    qputenv("HOME", saved);
    ASSERT_EQ(folder, QString()) << folder.toStdString();
    ASSERT_EQ(path, QString()) << path.toStdString();
    // With no documents folder, the messages end with the bare names TARKO and TARKO/R-Ivo instead
    // of full paths.
    EXPECT_EQ(ui().messages, (QStringList{"Error creating folder: the platform names no documents folder\n[TARKO]",
                                          "Error creating subfolder: the platform names no documents folder\n"
                                          "[TARKO/R-Ivo]"}));
  }
  // The missing home was never created as a side effect of the lookups.
  EXPECT_FALSE(QFileInfo::exists(missing));
  EXPECT_EQ(documents_folder(), docs()) << "the home of the test counts again";
}

TEST_F(DocumentsFolders, TheUsersOwnDocumentsLocationIsUsedWhereverItIsAbsolute) {
  // A second temporary directory, so that an absolute location outside the home can be tried.
  QTemporaryDir otherDisk;  // beside the home, not inside it
  ASSERT_TRUE(otherDisk.isValid());
  const QString papers = otherDisk.path() + "/Papers";
  struct Case {
    const char* what;
    QString location;  // as the user's folder settings name it
    QString used;      // empty: none counts
  };
  const Case cases[] = {
      {"outside the home", papers, papers},
      {"relative", "Papers", QString()},
      {"the root", "/", QString()},
  };
  // .config in the temporary home is where each case writes user-dirs.dirs.
  ASSERT_TRUE(QDir().mkpath(home.path() + "/.config"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ui().messages.clear();
    // On Linux, Qt's standard paths read XDG_DOCUMENTS_DIR from this file, so docs() now returns
    // the case's location as written.
    write_file(home.path() + "/.config/user-dirs.dirs",
               "XDG_DOCUMENTS_DIR=\"" + QFile::encodeName(c.location) + "\"\n");
    ASSERT_EQ(docs(), c.location) << "the platform reads the user's folder settings";
    // Only the absolute location other than the root counts. "Papers" and "/" give an empty
    // folder, and so an empty path below.
    EXPECT_EQ(documents_folder(), c.used);
    create_documents_folder("TARKO");
    create_documents_subfolder("TARKO", "R-Ivo");
    if (!c.used.isEmpty()) {
      EXPECT_EQ(documents_path("TARKO", "R-Ivo"), papers + "/TARKO/R-Ivo");
      EXPECT_TRUE(is_folder(papers + "/TARKO/R-Ivo"));
      EXPECT_TRUE(ui().messages.isEmpty()) << ui().messages.join("|").toStdString();
    } else {
      EXPECT_EQ(documents_path("TARKO", "R-Ivo"), QString());
      // Both calls fail, one message each, because there is no folder to build on.
      EXPECT_EQ(ui().messages.size(), 2);
    }
  }
  EXPECT_FALSE(QFileInfo::exists(home.path() + "/Papers")) << "a relative location is not taken from here";
  // The relative location was not resolved against the current directory either.
  EXPECT_FALSE(QFileInfo::exists(QDir::currentPath() + "/Papers"));
}

class DocumentsFoldersAtStart : public WindowTest {
 protected:
  // Installs the scripted backend and clears the style sheet, so each test sees only the look that
  // start_program applies, not one an earlier test left.
  void SetUp() override {
    WindowTest::SetUp();
    install_scripted_backend();
    qApp->setStyleSheet(QString());
  }
};

TEST_F(DocumentsFoldersAtStart, StartMakesBothFolders) {
  start_program();
  EXPECT_TRUE(QFileInfo(home.documents() + "/TARKO/R-Ivo").isDir());
  EXPECT_TRUE(ui().messages.isEmpty());
}

TEST_F(DocumentsFoldersAtStart, ALookFileThatIsAPipeIsNotWaitedForAndLookZeroApplies) {
  ASSERT_TRUE(QDir().mkpath(home.documents() + "/TARKO"));
  // style.txt is a pipe whose writer is ready to send "3". Start must neither block on it nor take
  // what it holds, so look 0 is the one expected.
  PipeWithWriter pipe(home.documents() + "/TARKO/style.txt", "3");
  ASSERT_TRUE(pipe.made());
  start_program();
  QFile look(":/looks/style_0");
  ASSERT_TRUE(look.open(QIODevice::ReadOnly));
  EXPECT_EQ(qApp->styleSheet(), QString::fromUtf8(look.readAll()));
  EXPECT_TRUE(ui().messages.isEmpty()) << "an unreadable look file is not reported";
}

TEST_F(DocumentsFoldersAtStart, PlainFileNamedTarkoGivesTwoMessagesInOrderAndStartGoesOn) {
  ASSERT_TRUE(QDir().mkpath(home.documents()));
  // An empty plain file named TARKO makes both folder creations fail during start.
  write_file(home.documents() + "/TARKO", "");
  // What the creation step has done when each message shows: the version check armed and
  // the version item written before the folders, the Look menu and the look after them.
  QStringList seen;
  // Runs as each message is shown, so it records the state at that moment. Each bool argument
  // prints as 1 or 0.
  ui().onMessage = [&](const QString&) {
    seen << QStringLiteral("timer %1, version %2, look items %3, style %4")
                .arg(formMain->TimerCheckWebVersion->isActive())
                .arg(formMain->menuAppVersion->text() != "Version: ")
                .arg(formMain->menuLook->actions().size())
                .arg(!qApp->styleSheet().isEmpty());
  };
  start_program();
  // Both messages saw the same state: web version timer running and version item set, with the
  // Look menu still empty and no style yet.
  EXPECT_EQ(seen, QStringList(2, "timer 1, version 1, look items 0, style 0"));
  ASSERT_EQ(ui().messages.size(), 2);
  EXPECT_TRUE(ui().messages[0].startsWith("Error creating folder: "));
  EXPECT_TRUE(ui().messages[1].startsWith("Error creating subfolder: "));
  ASSERT_NE(formMain, nullptr);
  // After the two messages start carries on: the Look menu gets its seven items.
  EXPECT_EQ(formMain->menuLook->actions().size(), 7) << "the Look menu is still built";
  QFile look(":/looks/style_0");
  ASSERT_TRUE(look.open(QIODevice::ReadOnly));
  EXPECT_EQ(qApp->styleSheet(), QString::fromUtf8(look.readAll())) << "and look 0 applied";
}

}  // namespace
