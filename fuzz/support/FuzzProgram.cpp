#include "support/FuzzProgram.h"

#include "platform/DesktopServices.h"
#include "windows/Console.h"
#include "windows/Controls.h"
#include "windows/Program.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

namespace {

// Messages and questions go nowhere, pauses and event waits take no time: the fuzzer
// runs the code, not the clock.
class FuzzDesktop : public DesktopServices {
 public:
  void show_message(const QString&) override {}
  YesNoAnswer ask_yes_no(const QString&) override { return YesNoAnswer::Yes; }
  std::optional<QString> open_file(const QString&, int) override { return std::nullopt; }
  void process_messages() override { QCoreApplication::processEvents(QEventLoop::AllEvents); }
  void wait_for_events(int) override { process_messages(); }
  void pause_ms(int) override {}
};

}  // namespace

// Outside any namespace, where the resource initialiser is declared.
static void init_resources() { Q_INIT_RESOURCE(resources); }

void fuzz_setup_failed(const char* what) {
  std::fprintf(stderr, "fuzz harness: %s\n", what);
  std::abort();
}

void start_fuzz_program() {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "fuzz";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);  // lives as long as the process
  init_resources();
  set_desktop(new FuzzDesktop());
  create_windows();
}

void clear_fuzz_log() {
  if (formPrint) formPrint->Memo1->Clear();
}
