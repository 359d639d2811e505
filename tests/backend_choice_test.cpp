// Choosing the driver backend at start from the command line and the environment.
#include "d2xx/Backend.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

// Each row gives the arguments, the RIVO_BACKEND and ports environment values, and the expected
// kind, bootloader flag and explicit ports; every row must be accepted without error.
TEST(BackendChoice, OptionsAndEnvironment) {
  using Kind = BackendChoice::Kind;
  const struct {
    QStringList args;
    QString backendEnv, portsEnv;
    Kind kind;
    bool bootloader;
    // The environment's ports come first, then each --port in the order given, as with
    // /dev/pts/9,S9 before /dev/pts/3.
    QStringList ports;
  } cases[] = {
      {{"editor"}, "", "", Kind::Serial, false, {}},
      {{"editor", "--simulated"}, "", "", Kind::Simulated, false, {}},
      {{"editor", "--simulated-bootloader"}, "", "", Kind::Simulated, true, {}},
      {{"editor"}, "simulated", "", Kind::Simulated, false, {}},
      {{"editor", "--backend=serial"}, "simulated", "", Kind::Serial, false, {}},
      {{"editor", "--port", "/dev/pts/3"}, "", "/dev/pts/9,S9", Kind::Serial, false, {"/dev/pts/9,S9", "/dev/pts/3"}},
      {{"editor", "--port=/dev/ttyUSB0,A1,FT230X Basic UART"}, "", "", Kind::Serial, false,
       {"/dev/ttyUSB0,A1,FT230X Basic UART"}},
      // The command line wins over the environment; a port named there means the serial backend.
      {{"editor", "--port", "/dev/pts/7"}, "simulated", "", Kind::Serial, false, {"/dev/pts/7"}},
      {{"editor", "--port=/dev/pts/7"}, "simulated-bootloader", "", Kind::Serial, false, {"/dev/pts/7"}},
      {{"editor", "--port", "/dev/pts/7"}, "simulated", "/dev/pts/9", Kind::Serial, false, {"/dev/pts/9", "/dev/pts/7"}},
      {{"editor", "--simulated"}, "serial", "", Kind::Simulated, false, {}},
      {{"editor", "--simulated-bootloader"}, "simulated", "", Kind::Simulated, true, {}},
      {{"editor", "--simulated"}, "simulated-bootloader", "", Kind::Simulated, false, {}},
      {{"editor", "--simulated"}, "bogus", "", Kind::Simulated, false, {}},
      {{"editor", "--simulated", "--port", "/dev/pts/7"}, "", "", Kind::Simulated, false, {"/dev/pts/7"}},
      {{"editor"}, "simulated-bootloader", "/dev/pts/9", Kind::Simulated, true, {"/dev/pts/9"}},
      {{"editor", "--backend", "simulated-bootloader"}, "", "", Kind::Simulated, true, {}},
      {{"editor", "--port", "/dev/pts/3", "--port=/dev/pts/4,B2"}, "", "", Kind::Serial, false,
       {"/dev/pts/3", "/dev/pts/4,B2"}},
  };
  for (const auto& c : cases) {
    // The trace names the arguments and the environment value, so a failure shows which row broke.
    SCOPED_TRACE((c.args.join(' ') + " with RIVO_BACKEND=" + c.backendEnv).toStdString());
    const BackendChoice choice = choose_backend(c.args, c.backendEnv, c.portsEnv);
    EXPECT_TRUE(choice.error.isEmpty()) << c.args.join(' ').toStdString();
    EXPECT_EQ(choice.kind, c.kind) << c.args.join(' ').toStdString();
    EXPECT_EQ(choice.simulatedBootloader, c.bootloader);
    // Ports are checked for simulated rows too: --simulated with --port still keeps /dev/pts/7.
    EXPECT_EQ(choice.explicitPorts, c.ports);
  }
}

// Qt's standard options are left for QApplication, which takes them from the same arguments;
// their values are not stray arguments, and -platform and -display count as naming a display.
TEST(BackendChoice, QtsOwnOptionsAreLeftForQt) {
  // The kind defaults to Serial, so only the rows that also pass --simulated name it.
  const struct {
    QStringList args;
    QString platform, display;
    BackendChoice::Kind kind = BackendChoice::Kind::Serial;
  } cases[] = {
      {{"-platform", "offscreen"}, "offscreen", ""},
      {{"--platform", "wayland;xcb"}, "wayland;xcb", ""},
      {{"-platform", "vnc:size=800x600", "--simulated"}, "vnc:size=800x600", "", BackendChoice::Kind::Simulated},
      {{"-platform", "xcb", "-platform", "offscreen"}, "offscreen", ""},
      {{"-display", ":7"}, "", ":7"},
      {{"-style", "fusion"}, "", ""},
      {{"-style=fusion", "--simulated"}, "", "", BackendChoice::Kind::Simulated},
      {{"--style=fusion"}, "", ""},
      {{"-session", "x"}, "", ""},
      {{"-reverse", "--simulated"}, "", "", BackendChoice::Kind::Simulated},
      {{"-platformpluginpath", "/p", "-platformtheme", "gtk3", "-plugin", "evdevmouse", "-plugin", "tslib"}, "", ""},
      {{"-qwindowgeometry", "100x100+0+0", "-qwindowicon", "i.png", "-qwindowtitle", "t"}, "", ""},
      {{"-geometry", "100x100", "-icon", "i.png", "-title", "t", "-name", "n", "-visual", "0x21"}, "", ""},
      {{"-stylesheet", "a.qss", "-stylesheet=b.qss", "-widgetcount"}, "", ""},
      {{"-qmljsdebugger", "port:1234", "-qmljsdebugger=port:1235"}, "", ""},
      {{"-nograb", "-dograb", "-sync", "-dialogs=none", "-fontengine=freetype"}, "", ""},
      // A value is a value, whatever it looks like.
      {{"-qwindowtitle", "--simulated"}, "", ""},
      {{"-qwindowtitle", "-platform=x"}, "", ""},
      {{"-session", "x", "--simulated", "-platform", "offscreen", "-style", "fusion", "-reverse"}, "offscreen", "",
       BackendChoice::Kind::Simulated},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    // The program name is prepended and both environment values are empty, so only the Qt options
    // and --simulated decide the outcome.
    const BackendChoice choice = choose_backend(QStringList{"editor"} + c.args, "", "");
    EXPECT_TRUE(choice.error.isEmpty()) << choice.error.toStdString();
    // No row asks for help or a version, so there must be no answer text in place of a start.
    EXPECT_TRUE(choice.answer.isEmpty()) << choice.answer.toStdString();
    EXPECT_EQ(choice.kind, c.kind);
    // When -platform appears twice, the later value is expected, as in the xcb then offscreen row.
    EXPECT_EQ(choice.qtPlatform, c.platform);
    EXPECT_EQ(choice.qtDisplay, c.display);
  }
}

// A command line that cannot be read whole starts nothing: a mistyped option must not take
// the default route to the real pedal.
TEST(BackendChoice, AnythingNotUnderstoodIsRefused) {
  const struct {
    QStringList args;
    QString backendEnv;
    const char* error;  // a part of the reason given
  } cases[] = {
      {{"editor", "--simulatd"}, "", "simulatd"},
      {{"editor", "-x"}, "", "x"},
      {{"editor", "--port"}, "", "--port"},
      {{"editor", "--port="}, "", "--port"},
      {{"editor", "--backend"}, "", "--backend"},
      {{"editor", "--backend=usb"}, "", "usb"},
      {{"editor", "--simulated", "--simulated-bootloader"}, "", "simulated and simulated-bootloader"},
      {{"editor", "--backend=serial", "--simulated"}, "", "simulated and serial"},
      {{"editor", "--simulated", "--port", "/dev/pts/7", "stray"}, "", "stray"},
      {{"editor"}, "bogus", "RIVO_BACKEND"},
      {{"editor", "--simulatd"}, "simulated", "simulatd"},
      // Only the editor's own options are offered in a help.
      {{"editor", "--help-all"}, "", "help-all"},
      // A single-dash word is one option, known or not.
      {{"editor", "-simulatd"}, "", "Unknown option 'simulatd'"},
      {{"editor", "-platfrm", "offscreen"}, "", "Unknown option 'platfrm'"},
      {{"editor", "-stlye", "fusion", "-sesion", "x"}, "", "Unknown options: stlye, sesion."},
      // Qt's options keep their values, and need them.
      {{"editor", "-platform"}, "", "-platform"},
      {{"editor", "--simulated", "-style"}, "", "-style"},
      {{"editor", "-session", "x", "stray"}, "", "stray"},
      {{"editor", "-reverse", "offscreen"}, "", "offscreen"},
      // Qt would ignore these forms and start on another platform or display.
      {{"editor", "-platform=offscreen"}, "", "-platform offscreen"},
      {{"editor", "--display=:7"}, "", "-display :7"},
      {{"editor", "-session=x"}, "", "-session x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE((c.args.join(' ') + " with RIVO_BACKEND=" + c.backendEnv).toStdString());
    // The ports environment is empty, so only the arguments and RIVO_BACKEND can cause each
    // refusal.
    const BackendChoice choice = choose_backend(c.args, c.backendEnv, "");
    // Only a substring is required, so the reason may carry more wording around the named option
    // or value.
    EXPECT_TRUE(choice.error.contains(c.error)) << choice.error.toStdString();
    // The pattern matches single characters joined by a comma and a space, such as "s, i", so a
    // reason that splits an option name into letters fails the row.
    EXPECT_FALSE(choice.error.contains(QRegularExpression(R"(\b\w, \w\b)"))) << "no list of letters: "
                                                                              << choice.error.toStdString();
    // A refused command line gives no help or version answer either.
    EXPECT_TRUE(choice.answer.isEmpty());
  }
  // The same backend named twice is no conflict.
  const BackendChoice twice = choose_backend({"editor", "--simulated", "--backend=simulated"}, "", "");
  // Naming the simulated backend by both --simulated and --backend=simulated must give that
  // backend and no error.
  EXPECT_TRUE(twice.error.isEmpty()) << twice.error.toStdString();
  EXPECT_EQ(twice.kind, BackendChoice::Kind::Simulated);
}

// Every form of help answers with the usage text in place of a start, even after Qt options or
// --simulated.
TEST(BackendChoice, HelpAndVersionAnswerInPlaceOfAStart) {
  for (const QStringList& args :
       {QStringList{"editor", "--help"}, QStringList{"editor", "-h"}, QStringList{"editor", "--simulated", "--help"},
        QStringList{"editor", "-session", "x", "-style", "fusion", "-h"}}) {
    SCOPED_TRACE(args.join(' ').toStdString());
    // RIVO_BACKEND is bogus here, which alone is refused, so help is expected to answer before the
    // environment is judged.
    const BackendChoice choice = choose_backend(args, "bogus", "");
    EXPECT_TRUE(choice.error.isEmpty()) << choice.error.toStdString();
    EXPECT_TRUE(choice.answer.startsWith("Usage: editor [options]\n")) << choice.answer.toStdString();
    // Help must list every editor option and both environment variables.
    for (const char* option : {"--simulated", "--simulated-bootloader", "--backend", "--port", "--version",
                               "RIVO_BACKEND", "RIVO_PORTS"})
      EXPECT_TRUE(choice.answer.contains(option)) << option;
    EXPECT_FALSE(choice.answer.contains("--help-all")) << choice.answer.toStdString();
    // The trailing \b means the name must end there, so -style is not found inside -stylesheet;
    // none of these Qt options may appear.
    for (const char* qt : {"platform", "display", "style", "stylesheet", "session", "reverse", "qwindowtitle"})
      EXPECT_FALSE(choice.answer.contains(QRegularExpression(QStringLiteral(R"(-%1\b)").arg(qt))))
          << qt << ": " << choice.answer.toStdString();
  }
  // -v is the short form, and a Qt option before it does not change the answer.
  for (const QStringList& args : {QStringList{"editor", "--version"}, QStringList{"editor", "-v"},
                                  QStringList{"editor", "-platform", "offscreen", "-v"}}) {
    const BackendChoice choice = choose_backend(args, "", "");
    // The version text must match exactly: the RIVO_APP_VERSION macro and a final newline.
    EXPECT_EQ(choice.answer, QStringLiteral("R-Ivo Editor %1\n").arg(RIVO_APP_VERSION));
  }
}

// Run where no window can open (no platform plugin of that name): an editor that tried to
// start its windows would fail with status 1 instead.
TEST(BackendChoice, TheEditorAnswersItsCommandLineBeforeItNeedsADisplay) {
  // Each row gives the arguments, the expected exit status (0 for an answer, 2 for a refusal) and
  // texts that standard output and standard error must contain; an empty text matches anything.
  const struct {
    QStringList args;
    int status;
    const char* out;
    const char* err;
  } cases[] = {
      {{"--help"}, 0, "Usage: rivo-editor [options]", ""},
      {{"--version"}, 0, "R-Ivo Editor " RIVO_APP_VERSION, ""},
      {{"--simulatd"}, 2, "", "Unknown option 'simulatd'."},
      {{"--port"}, 2, "", "--port"},
      {{"--simulated", "--simulated-bootloader"}, 2, "", "Choose one backend"},
      // Qt's options do not start a window before the editor's own options are read; a
      // -platform that Qt could use would make a window start here.
      {{"-platform", "offscreen", "-h"}, 0, "Usage: rivo-editor [options]", ""},
      {{"-style", "fusion", "-v"}, 0, "R-Ivo Editor " RIVO_APP_VERSION, ""},
      {{"-platform", "offscreen", "--simulatd"}, 2, "", "Unknown option 'simulatd'."},
      {{"-platform", "offscreen", "-simulatd"}, 2, "", "Unknown option 'simulatd'."},
      {{"-session", "x", "stray"}, 2, "", "Unexpected argument \"stray\""},
      {{"-platform", "offscreen", "-style"}, 2, "", "Missing value after '-style'"},
      {{"-platform=offscreen"}, 2, "", "-platform offscreen"},
      {{"-reverse", "--simulated", "--backend=serial"}, 2, "", "Choose one backend"},
  };
  // Each row runs in a fresh process with the inherited environment plus the plugin override.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A platform plugin that does not exist makes any attempt to start the GUI fail, so a passing
    // run shows the command line was handled first.
    env.insert("QT_QPA_PLATFORM", "nosuchplugin");
    QProcess editor;
    editor.setProcessEnvironment(env);
    // The program at RIVO_EDITOR_PATH gets the row's arguments with no program name, unlike the
    // direct choose_backend rows.
    editor.start(RIVO_EDITOR_PATH, c.args);
    // A one-minute limit: a run that does not finish fails and ends this test.
    ASSERT_TRUE(editor.waitForFinished(60000));
    const QString out = QString::fromLocal8Bit(editor.readAllStandardOutput());
    const QString err = QString::fromLocal8Bit(editor.readAllStandardError());
    EXPECT_EQ(editor.exitStatus(), QProcess::NormalExit);
    // Standard error is printed on a wrong status, since it holds the reason.
    EXPECT_EQ(editor.exitCode(), c.status) << err.toStdString();
    EXPECT_TRUE(out.contains(c.out)) << out.toStdString();
    EXPECT_TRUE(err.contains(c.err)) << err.toStdString();
    if (c.status == 2) {
      // A refusal must also show the usage text on standard error.
      EXPECT_TRUE(err.contains("Usage: rivo-editor [options]")) << err.toStdString();
      EXPECT_FALSE(err.contains(QRegularExpression(R"(\b\w, \w\b)"))) << "no list of letters: " << err.toStdString();
    }
    // Text about a platform plugin would mean Qt tried to load one, that is, a window was
    // attempted.
    EXPECT_FALSE(err.contains("platform plugin")) << "no window was tried: " << err.toStdString();
  }
}
