// Program start: the desktop services, the driver backend, the five windows, the event loop.
#include "d2xx/Backend.h"
#include "platform/DesktopServices.h"
#include "platform/QtDesktopServices.h"
#include "windows/Program.h"
#include "windows/main.h"

#include <QApplication>
#include <QList>

#include <cstdio>
#include <cstdlib>

namespace {

void say_no_display(const QString& why) {
  std::fprintf(stderr,
               "rivo-editor needs a display%s: start it in a desktop session (X11 or Wayland), "
               "or set QT_QPA_PLATFORM=offscreen for tests.\n",
               qPrintable(why));
}

// Without a display Qt would abort with a message about platform plugins; say what is missing.
bool display_available() {
#if defined(Q_OS_LINUX) || defined(Q_OS_FREEBSD)
  return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY") ||
         !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
#else
  return true;
#endif
}

// A display that is named but cannot be reached makes Qt's start fatal. While the
// application starts, its messages are held back; a fatal one becomes our own message and
// a plain exit, the others are passed on once the start has worked.
struct HeldMessage {
  QtMsgType type;
  QByteArray category;
  QString text;
};
QList<HeldMessage> heldMessages;
QtMessageHandler passOn = nullptr;

void hold_start_message(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtFatalMsg) {
    const auto named = [](const char* name) {
      return QStringLiteral("%1=%2").arg(name, qEnvironmentVariableIsEmpty(name) ? QStringLiteral("(unset)")
                                                                                 : qEnvironmentVariable(name));
    };
    say_no_display(" and cannot reach one (" + named("DISPLAY") + ", " + named("WAYLAND_DISPLAY") + ")");
    std::fflush(stderr);
    std::_Exit(1);
  }
  heldMessages.append({type, context.category ? QByteArray(context.category) : QByteArray(), text});
}

void pass_on_held_messages() {
  qInstallMessageHandler(passOn);
  for (const HeldMessage& m : std::as_const(heldMessages)) {
    const QMessageLogContext context(nullptr, 0, nullptr, m.category.isEmpty() ? nullptr : m.category.constData());
    qt_message_output(m.type, context, m.text);
  }
  heldMessages.clear();
}

}  // namespace

int main(int argc, char* argv[]) {
  if (!display_available()) {
    say_no_display(QString());
    return 1;
  }
  passOn = qInstallMessageHandler(hold_start_message);
  QApplication app(argc, argv);
  pass_on_held_messages();
  QApplication::setApplicationName("R-Ivo Editor");
  QApplication::setApplicationVersion(RIVO_APP_VERSION);
  Q_INIT_RESOURCE(resources);

  const BackendChoice choice =
      choose_backend(QApplication::arguments(), qEnvironmentVariable("RIVO_BACKEND"), qEnvironmentVariable("RIVO_PORTS"));
  if (!choice.error.isEmpty()) {
    std::fprintf(stderr, "%s\n", qPrintable(choice.error));
    return 2;
  }
  d2xx_set_backend(make_backend(choice));
  set_desktop(new QtDesktopServices());

  create_windows();
  formMain->show();
  const int rc = app.exec();
  destroy_windows();
  return rc;
}
