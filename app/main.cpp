// Program start: the desktop services, the driver backend, the five windows, the event loop.
#include "d2xx/Backend.h"
#include "platform/DesktopServices.h"
#include "platform/QtDesktopServices.h"
#include "windows/Program.h"
#include "windows/main.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char* argv[]) {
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
