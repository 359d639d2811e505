// Program start: the command line, the desktop services, the driver backend, the five
// windows, the event loop.
#include "d2xx/Backend.h"
#include "platform/DesktopServices.h"
#include "platform/QtDesktopServices.h"
#include "windows/Program.h"
#include "windows/main.h"

#include <QApplication>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>

namespace {

void say_no_display(const QString& why) {
  std::fprintf(stderr,
               "rivo-editor needs a display: it cannot reach a display (%s). Start it in a desktop session "
               "(X11 or Wayland), or set QT_QPA_PLATFORM=offscreen for tests.\n",
               qPrintable(why));
}

QString named(const char* name) {
  return QStringLiteral("%1=%2").arg(name, qEnvironmentVariableIsEmpty(name) ? QStringLiteral("(unset)")
                                                                             : qEnvironmentVariable(name));
}

// Without a display and without a platform chosen, Qt would only fail; say what is missing.
// Qt's -platform and -display name them as the environment does.
bool display_available(const BackendChoice& choice) {
#if defined(Q_OS_LINUX) || defined(Q_OS_FREEBSD)
  return !choice.qtPlatform.isEmpty() || !choice.qtDisplay.isEmpty() ||
         !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY") ||
         !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
#else
  Q_UNUSED(choice);
  return true;
#endif
}

// While the application starts, Qt's messages go straight to standard error (not to a
// system journal), so its own explanation of a failed start (a missing plugin, a missing
// library) reaches the user. A fatal one ends the program with status 1, with a word on the
// display only when a platform plugin said it could not connect to one.
bool displayRefused = false;
QString displaysNamed;

bool says_display_unreachable(const QString& text) {
  return text.contains(QLatin1String("could not connect to display"), Qt::CaseInsensitive) ||
         text.contains(QLatin1String("Failed to create wl_display"), Qt::CaseInsensitive);
}

void start_message(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (says_display_unreachable(text)) displayRefused = true;
  std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, text)));
  if (type != QtFatalMsg) return;
  if (displayRefused) say_no_display(displaysNamed);
  std::fflush(stderr);
  std::_Exit(1);
}

QStringList arguments_of(int argc, char* argv[]) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  return arguments;
}

}  // namespace

int main(int argc, char* argv[]) {
  // The command line first: --help, --version and a mistyped option need no display.
  const QStringList arguments = arguments_of(argc, argv);
  const BackendChoice choice =
      choose_backend(arguments, qEnvironmentVariable("RIVO_BACKEND"), qEnvironmentVariable("RIVO_PORTS"));
  if (!choice.error.isEmpty()) {
    const QString program = QFileInfo(arguments.value(0)).fileName();
    std::fprintf(stderr, "%s\n\n%s", qPrintable(choice.error), qPrintable(command_line_usage(program)));
    return 2;
  }
  if (!choice.answer.isEmpty()) {
    std::fputs(qPrintable(choice.answer), stdout);
    return 0;
  }
  if (!display_available(choice)) {
    say_no_display("DISPLAY and WAYLAND_DISPLAY are unset");
    return 1;
  }
  displaysNamed = named("DISPLAY") + ", " + named("WAYLAND_DISPLAY");
  if (!choice.qtDisplay.isEmpty()) displaysNamed += ", -display " + choice.qtDisplay;
  const QtMessageHandler passOn = qInstallMessageHandler(start_message);
  QApplication app(argc, argv);
  qInstallMessageHandler(passOn);
  QApplication::setApplicationName("R-Ivo Editor");
  QApplication::setApplicationVersion(RIVO_APP_VERSION);
  Q_INIT_RESOURCE(resources);

  d2xx_set_backend(make_backend(choice));
  set_desktop(new QtDesktopServices());

  create_windows();
  formMain->show();
  const int rc = app.exec();
  destroy_windows();
  return rc;
}
