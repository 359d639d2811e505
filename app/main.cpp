// Program start: the desktop services, the driver backend, the five windows, the event loop.
#include "d2xx/Backend.h"
#include "platform/DesktopServices.h"
#include "platform/QtDesktopServices.h"
#include "windows/Program.h"
#include "windows/main.h"

#include <QApplication>

#include <cstdio>

namespace {

// Without a display Qt would abort with a message about platform plugins; say what is missing.
bool display_available() {
#if defined(Q_OS_LINUX) || defined(Q_OS_FREEBSD)
  return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY") ||
         !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
#else
  return true;
#endif
}

}  // namespace

int main(int argc, char* argv[]) {
  if (!display_available()) {
    std::fprintf(stderr,
                 "rivo-editor needs a display: start it in a desktop session (X11 or Wayland), "
                 "or set QT_QPA_PLATFORM=offscreen for tests.\n");
    return 1;
  }
  QApplication app(argc, argv);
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
