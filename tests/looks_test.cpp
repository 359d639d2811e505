// The looks: the Look menu, the look file read at start and written at each choice, and
// what a look does to the windows (colours from the table, readable text).
#include "support/Fixtures.h"
#include "windows/FXParameters.h"
#include "windows/Looks.h"
#include "windows/MainState.h"
#include "windows/Program.h"
#include "windows/main.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSaveFile>
#include <QTest>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <optional>

namespace {

QString look_text(int n) {
  QFile file(":/looks/style_" + QString::number(n));
  if (!file.open(QIODevice::ReadOnly)) return QString();
  return QString::fromUtf8(file.readAll());
}

// The look in force: its number, or none for the platform's default appearance.
std::optional<int> applied_look() {
  for (int n = 0; n < LookCount; ++n)
    if (qApp->styleSheet() == look_text(n)) return n;
  EXPECT_TRUE(qApp->styleSheet().isEmpty()) << "a style sheet that is no look";
  return std::nullopt;
}

class Looks : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    install_scripted_backend();
  }
  void TearDown() override {
    WindowTest::TearDown();
    qApp->setStyleSheet(QString());
  }

  QString look_file() const { return home.documents() + "/TARKO/style.txt"; }

  void write_look_file_bytes(const QByteArray& bytes) {
    ASSERT_TRUE(QDir().mkpath(home.documents() + "/TARKO"));
    QFile file(look_file());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
  }

  QByteArray look_file_bytes() const {
    QFile file(look_file());
    if (!file.open(QIODevice::ReadOnly)) return "(none)";
    return file.readAll();
  }

  // Starts anew with the platform's default appearance, as a process does.
  void restart() {
    if (started_) destroy_windows();
    started_ = false;
    qApp->setStyleSheet(QString());
    start_program();
    formMain->show();
  }

  static void choose(int look) {
    ASSERT_NE(LookItems[static_cast<std::size_t>(look)], nullptr);
    LookItems[static_cast<std::size_t>(look)]->trigger();
  }

  // Opens the parameter window of an effect with pots, a switch and a multi-switch, as the
  // pedal's own effect so that its controls are enabled.
  static void open_parameter_window() {
    PedalEffectName = "Hi-Gain Amp";
    QListWidget* cats = formMain->lstCategory;
    QTest::mouseClick(cats->viewport(), Qt::LeftButton, {}, cats->visualItemRect(cats->item(0)).center());
    QListWidget* list = formMain->lstEffects;
    const auto found = list->findItems(PedalEffectName, Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(found.first()).center());
    ASSERT_TRUE(formFXParameters->isVisible());
  }

  static TSwitch* first_switch() {
    for (const auto& s : SwitchControls)
      if (s) return s;
    return nullptr;
  }
};

TEST_F(Looks, LookMenuOffersTheFirstSevenLooks) {
  start_program();
  const QList<QAction*> items = formMain->menuLook->actions();
  ASSERT_EQ(items.size(), MenuLookCount);
  for (int i = 0; i < MenuLookCount; ++i) {
    EXPECT_EQ(items[i]->text(), QString::number(i));
    EXPECT_EQ(items[i], LookItems[static_cast<std::size_t>(i)]);
    EXPECT_EQ(items[i]->parent(), formMain);
  }
  EXPECT_EQ(LookItems[7], nullptr);
}

TEST_F(Looks, EveryLookResourceIsThereAndNamesFoldCase) {
  for (int n = 0; n < LookCount; ++n) {
    EXPECT_FALSE(look_text(n).isEmpty()) << n;
    qApp->setStyleSheet(QString());
    EXPECT_TRUE(apply_style_resource("STYLE_" + QString::number(n))) << n;
    EXPECT_EQ(qApp->styleSheet(), look_text(n)) << n;
  }
  for (const char* name : {"Style_8", "Style_-1", "Style_", "", "../looks/style_1", "Style_1.qss", "arrow_141414"}) {
    EXPECT_FALSE(apply_style_resource(name)) << name;
    EXPECT_EQ(qApp->styleSheet(), look_text(7)) << "nothing changes for " << name;
  }
}

TEST_F(Looks, LookFileAtStart) {
  struct Case {
    const char* name;
    std::optional<QByteArray> content;  // none: no file
    std::optional<int> look;            // none: the platform's default appearance
  };
  const Case cases[] = {
      {"missing", std::nullopt, 0},
      {"3", "3", 3},
      {"7, which the menu does not offer", "7", 7},
      {"12, a number without a look", "12", std::nullopt},
      {"-1", "-1", std::nullopt},
      {"3 and a line break", "3\n", 0},
      {"3 after a blank", " 3", 0},
      {"empty", "", 0},
      {"not a number", "four", 0},
      {"a number too large", "99999999999", 0},
      {"5 after a byte-order mark", "\xEF\xBB\xBF" "5", 5},
      {"2 in UTF-16 with its mark", QByteArray("\xFF\xFE\x32\x00", 4), 2},
      {"a long file of digits", QByteArray(1000, '1'), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QFile::remove(look_file());
    if (c.content) write_look_file_bytes(*c.content);
    restart();
    EXPECT_EQ(applied_look(), c.look);
    EXPECT_EQ(look_file_bytes(), c.content.value_or("(none)")) << "start never writes the file";
    EXPECT_TRUE(ui().messages.isEmpty());
  }
}

TEST_F(Looks, UnreadableLookFileGivesLookZero) {
  // A folder in the file's place cannot be read as a file, whoever runs the test.
  ASSERT_TRUE(QDir().mkpath(look_file()));
  restart();
  EXPECT_EQ(applied_look(), 0);
  EXPECT_TRUE(ui().messages.isEmpty());
}

TEST_F(Looks, ChoosingALookRestylesOpenWindowsAndIsKeptForTheNextStart) {
  restart();
  open_parameter_window();
  const QColor before = formFXParameters->palette().color(QPalette::Window);
  EXPECT_EQ(before, QColor(0x25, 0x25, 0x25));
  choose(6);
  EXPECT_EQ(applied_look(), 6);
  EXPECT_EQ(formMain->palette().color(QPalette::Window), QColor(0xF0, 0xF0, 0xF0));
  EXPECT_EQ(formFXParameters->palette().color(QPalette::Window), QColor(0xF0, 0xF0, 0xF0))
      << "the open parameter window takes the look at once";
  ASSERT_NE(ParamLabels[0], nullptr);
  EXPECT_EQ(ParamLabels[0]->palette().color(QPalette::WindowText), QColor(0x14, 0x14, 0x14));
  EXPECT_EQ(look_file_bytes(), "6");
  choose(6);
  EXPECT_EQ(look_file_bytes(), "6") << "the same choice writes the same content";
  choose(3);
  EXPECT_EQ(look_file_bytes(), "3");
  EXPECT_TRUE(ui().messages.isEmpty());

  restart();
  EXPECT_EQ(applied_look(), 3);
  open_parameter_window();
  EXPECT_EQ(formFXParameters->palette().color(QPalette::Window), QColor(0x25, 0x25, 0x25))
      << "a window built later takes the look too";
}

TEST_F(Looks, FailedWriteKeepsTheOldContentAndIsReported) {
  write_look_file_bytes("2");
  restart();
  ASSERT_EQ(applied_look(), 2);
  // No file may grow past zero bytes now, whoever runs the test; the write of the new
  // content fails as on a full disk.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit none = saved;
  none.rlim_cur = 0;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &none), 0);
  choose(5);
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);

  EXPECT_EQ(applied_look(), 5) << "the look is applied before the write";
  ASSERT_EQ(ui().messages.size(), 1);
  EXPECT_TRUE(ui().messages[0].startsWith("Cannot write the look file " + QDir::toNativeSeparators(look_file())))
      << ui().messages[0].toStdString();
  EXPECT_EQ(look_file_bytes(), "2");
  EXPECT_EQ(QDir(home.documents() + "/TARKO").entryList(QDir::Files), QStringList{"style.txt"})
      << "no half-written file is left beside it";
}

TEST_F(Looks, LookFolderRemovedAfterStartIsReported) {
  restart();
  ASSERT_TRUE(QDir(home.documents() + "/TARKO").removeRecursively());
  choose(1);
  EXPECT_EQ(applied_look(), 1);
  ASSERT_EQ(ui().messages.size(), 1);
  EXPECT_TRUE(ui().messages[0].startsWith("Cannot write the look file ")) << ui().messages[0].toStdString();
  EXPECT_FALSE(QFile::exists(look_file()));
}

double luminance(const QColor& c) {
  auto linear = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

double contrast(const QColor& a, const QColor& b) {
  const double la = luminance(a);
  const double lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST_F(Looks, TextStaysReadableInEveryLook) {
  restart();
  open_parameter_window();
  formMain->btnOpenEffect->setEnabled(true);
  for (int n = 0; n < MenuLookCount; ++n) {
    SCOPED_TRACE(n);
    choose(n);
    const QPalette window = formMain->palette();
    const QPalette label = formMain->lblStatus->palette();
    const QPalette button = formMain->btnOpenEffect->palette();
    const QPalette disabled = formMain->btnRequest->palette();
    const QPalette list = formMain->lstCategory->palette();
    EXPECT_GE(contrast(label.color(QPalette::WindowText), window.color(QPalette::Window)), 7.0);
    EXPECT_GE(contrast(button.color(QPalette::ButtonText), button.color(QPalette::Button)), 4.5);
    EXPECT_GE(contrast(disabled.color(QPalette::Disabled, QPalette::ButtonText),
                       disabled.color(QPalette::Disabled, QPalette::Button)),
              3.0);
    EXPECT_GE(contrast(list.color(QPalette::Text), list.color(QPalette::Base)), 7.0);
    EXPECT_GE(contrast(list.color(QPalette::HighlightedText), list.color(QPalette::Highlight)), 4.5);
    EXPECT_GE(contrast(ParamLabels[0]->palette().color(QPalette::WindowText),
                       formFXParameters->palette().color(QPalette::Window)),
              7.0);
  }
}

// The window's background and a switch's "on" colour as drawn, against the table.
TEST_F(Looks, ScreenshotsShowTheTablesColours) {
  struct Case {
    int look;
    std::optional<QColor> background;  // none: the platform's stock appearance
    QColor accentTop, accentBottom;     // the ends of the accent's gradient; equal for a plain colour
  };
  const Case cases[] = {
      {0, QColor(0x25, 0x25, 0x25), QColor(0xCB, 0x08, 0x09), QColor(0xCB, 0x08, 0x09)},
      {1, QColor(0x25, 0x25, 0x25), QColor(0xCB, 0x88, 0x08), QColor(0xCB, 0x88, 0x08)},
      {2, QColor(0x27, 0x27, 0x27), QColor(0x66, 0xF8, 0xE3), QColor(0x66, 0xF8, 0xE3)},
      {3, QColor(0x25, 0x25, 0x25), QColor(0x08, 0x86, 0xCB), QColor(0x08, 0x86, 0xCB)},
      {4, QColor(0x50, 0x50, 0x50), QColor(0xF6, 0x9E, 0x2D), QColor(0xF6, 0x9E, 0x2D)},
      {5, QColor(0x50, 0x50, 0x50), QColor(0xF4, 0xBB, 0x40), QColor(0x67, 0x47, 0x04)},
      {6, QColor(0xF0, 0xF0, 0xF0), QColor(0x3D, 0xC9, 0xED), QColor(0x3D, 0xC9, 0xED)},
      {7, std::nullopt, {}, {}},
  };
  // What a look draws at the spots the table speaks of.
  struct Drawn {
    QColor window[2];
    int height = 0;   // the switch's
    int rows[3] = {};  // rows of the "on" track: near its top, in its middle, near its bottom
    QColor track[3];
    QColor off;
  };
  const auto draw = [] {
    Drawn d;
    const QImage main = formMain->grab().toImage();
    // Spots of bare window below the buttons.
    d.window[0] = main.pixelColor(100, 330);
    d.window[1] = main.pixelColor(170, 400);
    TSwitch* on = first_switch();
    EXPECT_NE(on, nullptr);
    if (!on) return d;
    EXPECT_TRUE(on->isEnabled());
    d.height = on->height();
    d.rows[0] = 5;
    d.rows[1] = d.height / 2;
    d.rows[2] = d.height - 6;
    on->setIsChecked(true);
    const QImage window = formFXParameters->grab().toImage();
    // Left of the knob, where the track is full height; it runs from 3 to height - 3.
    const QPoint left = on->geometry().topLeft() + QPoint(10, 0);
    for (int i = 0; i < 3; ++i) d.track[i] = window.pixelColor(left + QPoint(0, d.rows[i]));
    on->setIsChecked(false);
    d.off = formFXParameters->grab().toImage().pixelColor(left + QPoint(0, d.rows[1]));
    return d;
  };
  const auto near = [](const QColor& a, const QColor& b, int tolerance) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
  };
  const auto mix = [](const QColor& from, const QColor& to, double t) {
    return QColor(qRound(from.red() + (to.red() - from.red()) * t), qRound(from.green() + (to.green() - from.green()) * t),
                  qRound(from.blue() + (to.blue() - from.blue()) * t));
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.look);
    write_look_file_bytes(QByteArray::number(c.look));
    restart();
    open_parameter_window();
    const Drawn drawn = draw();
    if (!c.background) {
      // The stock look draws as the platform does with no look at all.
      qApp->setStyleSheet(QString());
      const Drawn stock = draw();
      for (int i = 0; i < 2; ++i) EXPECT_EQ(drawn.window[i], stock.window[i]) << i;
      for (int i = 0; i < 3; ++i) EXPECT_EQ(drawn.track[i], stock.track[i]) << i;
      EXPECT_NE(drawn.track[1], drawn.off) << "off is drawn apart";
      continue;
    }
    EXPECT_EQ(drawn.window[0], *c.background);
    EXPECT_EQ(drawn.window[1], *c.background);
    if (c.accentTop == c.accentBottom) {
      for (int i = 0; i < 3; ++i) EXPECT_EQ(drawn.track[i], c.accentTop) << i;
    } else {
      // A gradient from the top of the track to its bottom: each row's colour lies as far
      // from the top colour as the row lies down the track.
      for (int i = 0; i < 3; ++i) {
        const double t = (drawn.rows[i] + 0.5 - 3) / (drawn.height - 6);
        EXPECT_TRUE(near(drawn.track[i], mix(c.accentTop, c.accentBottom, t), 3))
            << i << ": " << drawn.track[i].name().toStdString();
      }
    }
    EXPECT_NE(drawn.track[1], drawn.off) << "off is drawn apart";
  }
}

}  // namespace
