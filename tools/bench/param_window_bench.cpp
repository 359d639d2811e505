// How long the parameter window of the largest effect (24 parameters) takes to show,
// controls built and the first paint dispatched.
#include "d2xx/Backend.h"
#include "windows/Console.h"
#include "windows/FXParameters.h"
#include "windows/MainState.h"
#include "windows/Program.h"
#include "windows/main.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QPlainTextEdit>

#include <benchmark/benchmark.h>

namespace {

void BM_ShowLargestParameterWindow(benchmark::State& state) {
  SelectedEffectName = "Guitar Synth";
  for (auto _ : state) {
    formFXParameters->Show();
    QCoreApplication::processEvents();
    state.PauseTiming();
    if (NumParams != 24) state.SkipWithError("the 24-parameter effect did not load");
    formFXParameters->Close();
    formPrint->Memo1->Clear();
    QCoreApplication::processEvents();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ShowLargestParameterWindow)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  Q_INIT_RESOURCE(resources);
  // A home of its own, so the folders and the look file of start stay out of the user's.
  QTemporaryDir home;
  qputenv("HOME", QFile::encodeName(home.path()));
  qunsetenv("XDG_CONFIG_HOME");
  BackendChoice choice;
  choice.kind = BackendChoice::Kind::Simulated;
  d2xx_set_backend(make_backend(choice));
  create_windows();
  formMain->TimerCheckWebVersion->stop();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  destroy_windows();
  return 0;
}
