// Program start: the five windows, and the main window with its menus, controls and labels.
#include "firmware/FirmwareUpgrade.h"
#include "SmallScreen.h"
#include "link/D2XXUnit.h"
#include "platform/Guard.h"
#include "windows/Program.h"

#include <QCoreApplication>
#include "support/Fixtures.h"
#include "windows/Console.h"
#include "windows/FXInfo.h"
#include "windows/FXParameters.h"
#include "windows/MainState.h"
#include "windows/main.h"

#include <QAction>
#include <QCheckBox>
#include <QEventLoop>
#include <QFile>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTcpServer>
#include <QTextBrowser>
#include <QTimer>

namespace {

class ProgramStart : public WindowTest {
 protected:
  // Runs the base window setup first, then installs the scripted link backend and keeps its
  // address, so each test can script devices and status codes before it calls start_program.
  void SetUp() override {
    WindowTest::SetUp();
    backend = &install_scripted_backend();
  }
  // Set in SetUp and never deleted by the fixture; tests write its devices and nextStatus before
  // starting the program.
  ScriptedBackend* backend = nullptr;
};

// One expected control on the main window. It is looked up by object name, and its text, geometry,
// enabled state and visibility relative to the main window are compared.
struct ControlCase {
  const char* name;
  QString text;
  QRect geometry;  // empty size: the platform's default
  bool enabled;
  bool visible;
};

// Only labels and buttons (check boxes included) have text here; every other widget gives an empty
// string, which is why the two list widgets expect "".
QString text_of(QWidget* w) {
  if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
  if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
  return QString();
}

}  // namespace

// start_program builds all five windows, and this test shows only the main one, so the other four
// must still be hidden afterwards; their captions and designed sizes are checked too.
TEST_F(ProgramStart, CreatesFiveWindowsWithOnlyTheMainOneShown) {
  start_program();
  formMain->show();
  // ASSERT rather than EXPECT, so a null window stops the test before the lines below dereference
  // it.
  ASSERT_TRUE(formMain && formFirmwareUpgrade && formPrint && formFXParameters && formFXInfo);
  EXPECT_TRUE(formMain->isVisible());
  // The casts give the braced list one element type, so the range-for can deduce an initializer
  // list of QWidget pointers.
  for (QWidget* w : {static_cast<QWidget*>(formFirmwareUpgrade), static_cast<QWidget*>(formPrint),
                     static_cast<QWidget*>(formFXParameters), static_cast<QWidget*>(formFXInfo)})
    EXPECT_FALSE(w->isVisible()) << w->objectName().toStdString();
  EXPECT_EQ(formFirmwareUpgrade->Caption(), "Firmware Upgrade");
  EXPECT_EQ(formFirmwareUpgrade->size(), QSize(158, 143));
  EXPECT_EQ(formFXParameters->Caption(), "FX Parameters");
  EXPECT_EQ(formFXParameters->size(), QSize(499, 480));
  EXPECT_EQ(formFXInfo->Caption(), "Form1");
  EXPECT_EQ(formFXInfo->size(), QSize(335, 480));
  EXPECT_EQ(formFXInfo->WebBrowser1->geometry(), QRect(8, 8, 319, 464));
}

TEST_F(ProgramStart, MainWindowHoldsItsMenusControlsAndLabels) {
  start_program();
  formMain->show();
  EXPECT_EQ(formMain->Caption(), "R-Ivo Editor");
  EXPECT_EQ(formMain->size(), QSize(400, 480));
  // A window whose minimum and maximum sizes are equal cannot be resized by the user.
  EXPECT_EQ(formMain->minimumSize(), formMain->maximumSize()) << "not resizable";
  EXPECT_EQ(formMain->MenuBar1->geometry(), QRect(0, 0, 400, 24));

  // Rows follow the designed layout from top to bottom; a zero size means the test checks only the
  // position, for example chkLiveRequest is expected at (8, 281).
  const ControlCase controls[] = {
      {"lblDeviceName", "Device Name: ", {8, 29, 174, 17}, true, true},
      {"lblSerialNumber", "Serial Number: ", {8, 47, 185, 17}, true, true},
      {"lblFirmwareVersion", "Firmware Version: ", {9, 64, 174, 20}, true, true},
      {"btnUpload", "Upload Selected Effect", {7, 90, 174, 36}, false, true},
      {"lblStatus", "Status: ", {7, 134, 174, 17}, true, true},
      {"btnOpenEffect", "Open FX", {9, 164, 174, 31}, false, true},
      {"btnRequest", "Request", {8, 203, 80, 31}, false, true},
      {"btnAssign", "Assign", {97, 203, 86, 31}, false, true},
      {"btnStoreSettingsOnPedal", "Store Settings On Pedal", {8, 242, 175, 31}, false, true},
      {"chkLiveRequest", "Live Request", {8, 281, 0, 0}, false, false},
      {"btnUploadFile", "Upload File", {8, 356, 0, 0}, true, false},
      {"btnTest", "TestCode", {103, 356, 0, 0}, true, false},
      {"chkFirmwareUpgradeMode", "Firmware Upgrade Mode", {9, 423, 174, 19}, true, false},
      {"lblShowNewVersion", "", {8, 450, 145, 22}, true, true},
      {"btnGetFXInfo", "?", {161, 450, 22, 22}, false, false},
      {"lstCategory", "", {191, 28, 200, 137}, true, true},
      {"lstEffects", "", {191, 173, 200, 299}, true, true},
  };
  for (const auto& c : controls) {
    auto* w = formMain->findChild<QWidget*>(c.name);
    ASSERT_NE(w, nullptr) << c.name;
    EXPECT_EQ(text_of(w), c.text) << c.name;
    // A row with zero width leaves the size to the platform, so only the top-left corner is
    // compared.
    if (c.geometry.width() > 0)
      EXPECT_EQ(w->geometry(), c.geometry) << c.name;
    else
      EXPECT_EQ(w->pos(), c.geometry.topLeft()) << c.name;
    EXPECT_EQ(w->isEnabled(), c.enabled) << c.name;
    // isVisibleTo relative to the main window separates controls hidden on purpose from ones that
    // are merely not on screen yet.
    EXPECT_EQ(w->isVisibleTo(formMain), c.visible) << c.name;
  }
  // qobject_cast yields null when the label has no effect or one of another kind; the ASSERT stops
  // the test before opacity() is read.
  auto* opacity = qobject_cast<QGraphicsOpacityEffect*>(formMain->lblSerialNumber->graphicsEffect());
  ASSERT_NE(opacity, nullptr);
  EXPECT_DOUBLE_EQ(opacity->opacity(), 0.5);
  EXPECT_EQ(formMain->btnGetFXInfo->cursor().shape(), Qt::WhatsThisCursor);
  // Timer1 ticks every 100 ms; the web-version timer fires once, 1000 ms after it is started.
  EXPECT_EQ(formMain->Timer1->interval(), 100);
  EXPECT_EQ(formMain->TimerCheckWebVersion->interval(), 1000);
  EXPECT_TRUE(formMain->TimerCheckWebVersion->isSingleShot());
}

TEST_F(ProgramStart, MenusHoldTheirItemsInOrder) {
  start_program();
  struct Item {
    const char* name;
    QString text;
    bool enabled;
    bool visible;
  };
  // Expected menus in menu-bar order, each holding its items in order, with the designed enabled
  // and visible state of each item.
  const std::vector<std::pair<QString, std::vector<Item>>> menus = {
      {"File",
       {{"menuLoadConfiguration", "Load Configuration", true, false},
        {"menuSaveConfiguration", "Save Configuration", true, false},
        {"menuLoadIR", "Load IR", false, true}}},
      {"Connection",
       {{"menuScan", "Scan", true, true}, {"menuConnect", "Connect", true, true}, {"menuDisconnect", "Disconnect", false, true}}},
      {"Settings", {{"menuLiveEnable", "Alive Parameters!", true, false}, {"menuLook", "Look", true, true}}},
      {"Firmware Upgrade",
       {{"menuFirmwareUpgradeMode", "Upgrade Mode", true, true},
        {"menuStartFirmwareUpgrade", "Start Firmware Upgrade", false, true}}},
      {"Help",
       {{"menuQuickStart", "Quick Start", true, false},
        {"menuSupport", "Support", true, true},
        {"menuAppVersion", "Version:  " + get_app_version(), false, true},
        {"menuNewAppVersion", "New version available:", false, false}}},
  };
  const QList<QAction*> top = formMain->MenuBar1->actions();
  // The top-level count must match exactly (five here) before the menus are indexed by position.
  ASSERT_EQ(top.size(), static_cast<qsizetype>(menus.size()));
  for (std::size_t m = 0; m < menus.size(); ++m) {
    EXPECT_EQ(top[m]->text(), menus[m].first);
    const QList<QAction*> items = top[m]->menu()->actions();
    ASSERT_EQ(items.size(), static_cast<qsizetype>(menus[m].second.size())) << menus[m].first.toStdString();
    for (qsizetype i = 0; i < items.size(); ++i) {
      const Item& want = menus[m].second[static_cast<std::size_t>(i)];
      QAction* a = items[i];
      // An item that opens a submenu is identified by the submenu's object name; a plain action is
      // identified by its own name.
      const QString name = a->menu() ? a->menu()->objectName() : a->objectName();
      EXPECT_EQ(name, want.name);
      EXPECT_EQ(a->text(), want.text) << want.name;
      // Qt keeps an invisible action disabled whatever it was designed as.
      if (want.visible) {
        EXPECT_EQ(a->isEnabled(), want.enabled) << want.name;
      }
      EXPECT_EQ(a->isVisible(), want.visible) << want.name;
    }
  }
  // The item is checkable even though it is hidden.
  EXPECT_TRUE(formMain->menuLiveEnable->isCheckable());
}

// The version item shows "Version:  " (two spaces) followed by the application version, or by a
// fallback sentence when the version is empty.
TEST_F(ProgramStart, VersionItemFallsBackWithoutAVersion) {
  QCoreApplication::setApplicationVersion("1.0");
  start_program();
  EXPECT_EQ(formMain->menuAppVersion->text(), "Version:  1.0");
  // The first set of windows is torn down before the second start runs with the version now
  // cleared.
  destroy_windows();
  QCoreApplication::setApplicationVersion("");
  start_program();
  EXPECT_EQ(formMain->menuAppVersion->text(), "Version:  Version info not available");
}

// The backend lists one bridge. The flags are set to the opposite of what start should leave, so
// that every expectation below shows start changing them.
TEST_F(ProgramStart, CreationStepPreparesTheLinkQuietly) {
  backend->devices = {{"A1", "FT230X Basic UART"}};
  ShowLinkErrors = false;
  FirmwareUpgradeMode = true;
  ActiveEffectSelected = true;
  start_program();
  EXPECT_TRUE(ShowLinkErrors);
  // The link is set to 115200 baud with 8 data bits; stop bits and parity are checked as the raw
  // code 0.
  EXPECT_EQ(LinkBaudRate, 115200u);
  EXPECT_EQ(LinkDataBits, 8u);
  EXPECT_EQ(LinkStopBits, 0u);
  EXPECT_EQ(LinkParity, 0u);
  EXPECT_FALSE(FirmwareUpgradeMode);
  EXPECT_FALSE(ActiveEffectSelected);
  EXPECT_EQ(formMain->lblSerialNumber->text(), "Serial Number: A1");
  EXPECT_EQ(formMain->lblDeviceName->text(), "R-Ivo");
  EXPECT_EQ(DeviceSerialNumber, "A1");
  // The listing at start shows no message box and writes no device-count line to the log.
  EXPECT_TRUE(ui().messages.isEmpty()) << "the listing at start announces nothing";
  EXPECT_TRUE(log().filter("FT device count").isEmpty());
}

// With no device listed, both labels keep their designed texts with nothing appended.
TEST_F(ProgramStart, NoBridgeKeepsTheStartLabels) {
  start_program();
  EXPECT_EQ(formMain->lblSerialNumber->text(), "Serial Number: ");
  EXPECT_EQ(formMain->lblDeviceName->text(), "Device Name: ");
  EXPECT_TRUE(ui().messages.isEmpty());
}

// nextStatus is a queue per call name: the first ListDescription call returns FT_IO_ERROR. The
// message names the call and the error, and the start goes on to set the link up.
TEST_F(ProgramStart, ListingFailureAtStartIsReportedAndStartGoesOn) {
  backend->devices = {{"A1", "FT230X Basic UART"}};
  backend->nextStatus["ListDescription"] = {FT_IO_ERROR};
  start_program();
  EXPECT_EQ(ui().messages, QStringList{"GetFTDeviceDescription - General IO error..."});
  EXPECT_EQ(formMain->lblDeviceName->text(), "A1") << "the failed description leaves the serial number's text";
  EXPECT_EQ(LinkBaudRate, 115200u);
}

// connect_guarded catches the EditorError thrown by the handler and shows its text as a message.
// The increment after the throw never runs, so the count of 1 comes only from the second, plain
// connection.
TEST_F(ProgramStart, ErrorEscapingAHandlerIsShownAndEndsOnlyThatHandler) {
  start_program();
  QPushButton button("x");
  int after = 0;
  connect_guarded(&button, &QPushButton::clicked, &button, [&] {
    throw EditorError("boom");
    ++after;
  });
  QObject::connect(&button, &QPushButton::clicked, [&] { ++after; });
  button.click();
  EXPECT_EQ(ui().messages, QStringList{"boom"});
  EXPECT_EQ(after, 1) << "other handlers of the same event still run";
}

// A start that fails says why on standard error and exits with status 1: a display that is
// missing or out of reach in the editor's words, anything else in Qt's own.
TEST(ProgramStartThatFails, SaysWhyOnItsErrorOutputAndExits) {
  // Counts up from 99 to the first display number with no X socket under /tmp/.X11-unix. For
  // example, if X99 exists and X100 does not, unreachable becomes ":100".
  int free = 99;
  while (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(free))) ++free;
  const QString unreachable = ":" + QString::number(free);
  const struct {
    const char* name;
    QString platform, display, wayland;  // empty: unset
    bool displayIsTheCause;
    QString qtSays;  // a part of Qt's own explanation
    QStringList args = {};  // after --simulated
  } cases[] = {
      {"no display named", "", "", "", true, ""},
      {"an X display that names no server", "", unreachable, "", true, "could not connect to display " + unreachable},
      {"the X platform with an X display that names no server", "xcb", unreachable, "", true,
       "could not connect to display"},
      // Qt tries its Wayland plugin first, then falls back to X11, which finds no display either.
      {"a Wayland display that names no compositor", "", "", "rivo-no-compositor", true,
       "Failed to create wl_display"},
      {"the Wayland platform with a Wayland display that names no compositor", "wayland", "", "rivo-no-compositor", true,
       "Failed to create wl_display"},
      {"a platform plugin that is not there", "nosuchplugin", "", "", false,
       "Could not find the Qt platform plugin \"nosuchplugin\""},
      {"a platform plugin that is not there, with a display named", "nosuchplugin", unreachable, "", false,
       "Could not find the Qt platform plugin \"nosuchplugin\""},
      // Qt's -platform and -display name them as QT_QPA_PLATFORM and DISPLAY do.
      {"Qt's -display naming no server", "", "", "", true, "could not connect to display " + unreachable,
       {"-display", unreachable}},
      {"Qt's -platform naming a plugin that is not there", "", "", "", false,
       "Could not find the Qt platform plugin \"nosuchplugin\"", {"-platform", "nosuchplugin"}},
      {"Qt's -platform over QT_QPA_PLATFORM", "offscreen", "", "", false,
       "Could not find the Qt platform plugin \"nosuchplugin\"", {"-platform", "nosuchplugin"}},
      {"Qt's -platform naming the Wayland platform, with a Wayland display that names no compositor", "", "",
       "rivo-no-compositor", true, "Failed to create wl_display", {"-platform", "wayland"}},
  };
  QTemporaryDir home, runtime;  // a session's runtime folder, where a Wayland socket would be
  ASSERT_TRUE(home.isValid() && runtime.isValid());
  // Each case runs the editor as a separate process with its own environment.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Inherited platform, display and session variables are removed, so each case sets only the
    // ones it names; the runtime folder is the empty temporary one.
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE"}) env.remove(name);
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    if (!c.platform.isEmpty()) env.insert("QT_QPA_PLATFORM", c.platform);
    if (!c.display.isEmpty()) env.insert("DISPLAY", c.display);
    if (!c.wayland.isEmpty()) env.insert("WAYLAND_DISPLAY", c.wayland);
    // One temporary home is shared by all the cases.
    env.insert("HOME", home.path());
    QProcess editor;
    editor.setProcessEnvironment(env);
    // The flags in args come after --simulated on the command line.
    editor.start(RIVO_EDITOR_PATH, QStringList{"--simulated"} + c.args);
    // The 60-second limit makes a hanging editor fail the test rather than block it.
    ASSERT_TRUE(editor.waitForFinished(60000));
    const QString errors = QString::fromLocal8Bit(editor.readAllStandardError());
    // A normal exit with code 1 rules out a crash or an abort; the error text is printed with each
    // failure.
    EXPECT_EQ(editor.exitStatus(), QProcess::NormalExit) << "not aborted: " << errors.toStdString();
    EXPECT_EQ(editor.exitCode(), 1) << errors.toStdString();
    // The editor's own sentence must appear exactly when the display is the cause, so cases where
    // the plugin is missing must not carry it.
    EXPECT_EQ(errors.contains("rivo-editor needs a display: it cannot reach a display"), c.displayIsTheCause)
        << errors.toStdString();
    // The "no display named" case has an empty qtSays; every string contains "", so that case
    // checks only the editor's sentence.
    EXPECT_TRUE(errors.contains(c.qtSays)) << errors.toStdString();
  }
}

// Qt's standard options reach Qt and the editor starts with them. A started editor asks for
// the newest version about a second later: the test's server seeing it connect is the sign.
TEST(ProgramStartWithQtOptions, TheEditorStarts) {
  const struct {
    QStringList args;
    bool platformInEnvironment;  // QT_QPA_PLATFORM=offscreen; else no platform nor display set
    const char* qtSays;          // a part of Qt's own output, when it answers the option
  } cases[] = {
      {{"-platform", "offscreen"}, false, ""},
      {{"--platform", "offscreen"}, false, ""},
      {{"-style", "fusion"}, true, ""},
      {{"-style=fusion"}, true, ""},
      {{"-style", "notastyle"}, true, "invalid style override 'notastyle'"},
      {{"-style=notastyle"}, true, "invalid style override 'notastyle'"},
      {{"-session", "x"}, true, ""},
      {{"-reverse"}, true, ""},
      {{"-platform", "offscreen", "-session", "x_key", "-style", "fusion", "-reverse"}, false, ""},
  };
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    // Port 0 lets the system choose a free local port; that port goes into RIVO_VERSION_URL, so
    // the editor's version request connects here. Accepting the TCP connection is all that is
    // observed.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE"}) env.remove(name);
    if (c.platformInEnvironment) env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("HOME", home.path());
    env.insert("RIVO_VERSION_URL", QStringLiteral("https://127.0.0.1:%1/version").arg(server.serverPort()));
    QProcess editor;
    editor.setProcessEnvironment(env);
    // The loop ends on whichever comes first: a connection, the editor ending, a start error, or
    // the 120-second timer.
    QEventLoop wait;
    QObject::connect(&server, &QTcpServer::newConnection, &wait, &QEventLoop::quit);
    QObject::connect(&editor, &QProcess::finished, &wait, &QEventLoop::quit);
    QObject::connect(&editor, &QProcess::errorOccurred, &wait, &QEventLoop::quit);
    QTimer::singleShot(120000, &wait, &QEventLoop::quit);  // a safety net only
    editor.start(RIVO_EDITOR_PATH, QStringList{"--simulated"} + c.args);
    wait.exec();
    // It counts as started only if a connection is pending and the editor is still running, so an
    // editor that connected and then exited does not pass.
    const bool started = server.hasPendingConnections() && editor.state() == QProcess::Running;
    // The running editor is killed and awaited, so its standard error is complete when it is read.
    if (editor.state() != QProcess::NotRunning) {
      editor.kill();
      ASSERT_TRUE(editor.waitForFinished(60000));
    }
    const QString errors = QString::fromLocal8Bit(editor.readAllStandardError());
    EXPECT_TRUE(started) << "status " << editor.exitCode() << ": " << errors.toStdString();
    // The absence of "Unknown option" shows the editor's own argument handling let Qt's options
    // through.
    EXPECT_FALSE(errors.contains("Unknown option")) << errors.toStdString();
    // An empty qtSays begins with the terminating zero; for those cases no style warning may
    // appear at all.
    if (*c.qtSays)
      EXPECT_TRUE(errors.contains(c.qtSays)) << errors.toStdString();
    else
      EXPECT_FALSE(errors.contains("invalid style override")) << errors.toStdString();
  }
}

// Outside a small screen, the test reruns itself by name on a 640 by 400 screen and returns; the
// checks below run only in that rerun.
TEST_F(ProgramStart, OnAScreenTooSmallTheMainWindowScrolls) {
  if (!on_small_screen()) {
    run_on_small_screen("ProgramStart.OnAScreenTooSmallTheMainWindowScrolls", 640, 400);
    return;
  }
  start_program();
  formMain->show();
  const QRect screen = formMain->screen()->availableGeometry();
  // Confirms the rerun really got the 640 by 400 area.
  ASSERT_EQ(screen.size(), QSize(640, 400));
  QScrollArea* area = formMain->ScrollArea();
  ASSERT_NE(area, nullptr);
  // The 480-pixel window is taller than the 400-pixel screen, so the window is capped at the
  // screen height and the controls scroll vertically.
  EXPECT_LE(formMain->frameGeometry().height(), screen.height());
  EXPECT_TRUE(area->verticalScrollBar()->isVisible());
  // A viewport at least 400 wide keeps the designed width beside the scroll bar, so no horizontal
  // bar is needed.
  EXPECT_GE(area->viewport()->width(), 400) << "room for the scroll bar beside the designed width";
  EXPECT_FALSE(area->horizontalScrollBar()->isVisible());
  EXPECT_EQ(formMain->minimumSize(), formMain->maximumSize()) << "still not resizable";
  // The menu bar stays above the scrolling controls, which keep their designed places.
  EXPECT_EQ(formMain->MenuBar1->parentWidget(), formMain);
  EXPECT_EQ(formMain->MenuBar1->geometry().topLeft(), QPoint(0, 0));
  EXPECT_EQ(area->geometry().top(), 24);
  // The client area keeps the designed height below the 24-pixel menu bar: 480 - 24 = 456.
  EXPECT_EQ(formMain->ClientArea()->size(), QSize(400, 456));
  // At scroll position zero the label maps to the same point it has in a window that fits.
  EXPECT_EQ(formMain->lblDeviceName->mapTo(formMain, QPoint()), QPoint(8, 29));
  EXPECT_EQ(formMain->lstEffects->size(), QSize(200, 299));
  EXPECT_TRUE(formMain->lstEffects->isVisible());
  EXPECT_FALSE(formMain->btnTest->isVisibleTo(formMain)) << "hidden items stay hidden";
  EXPECT_FALSE(formMain->chkFirmwareUpgradeMode->isVisibleTo(formMain));
  // Scrolled to the end, the bottom of the effect list comes into view.
  area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
  // The list is designed at y 173 with height 299, so its bottom is at 472. Scrolled to the
  // maximum, that bottom must lie within the last 24 pixels of the window.
  const int listBottom = formMain->lstEffects->mapTo(formMain, QPoint(0, formMain->lstEffects->height())).y();
  EXPECT_LE(listBottom, formMain->height());
  EXPECT_GT(listBottom, formMain->height() - 24);
}

TEST_F(ProgramStart, AMainWindowThatFitsHasNoScrollArea) {
  start_program();
  formMain->show();
  // ASSERT, so a short test screen fails here instead of at the scroll-area check.
  ASSERT_GE(formMain->screen()->availableGeometry().height(), 560) << "the test screen has room";
  EXPECT_EQ(formMain->ScrollArea(), nullptr);
  // Without scrolling, the client area is the window itself and the controls are its direct
  // children.
  EXPECT_EQ(formMain->ClientArea(), formMain);
  EXPECT_EQ(formMain->size(), QSize(400, 480));
  EXPECT_EQ(formMain->lblDeviceName->parentWidget(), formMain);
}
