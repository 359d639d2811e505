// How long the parameter window of the largest effect (24 parameters) takes to show,
// controls built and the first paint dispatched.
#include "d2xx/Backend.h"
#include "windows/Console.h"
#include "windows/FXParameters.h"
#include "windows/MainState.h"
#include "windows/Program.h"
#include "windows/main.h"

#include <QTimer>
#include <QPlainTextEdit>

#include "support/BenchProgram.h"

#include <benchmark/benchmark.h>

namespace {

// Each iteration times Show plus one processEvents pass, which covers building the controls and
// the first paint. Close and the clearing of the console log run with the timer paused, so the log
// does not grow from one iteration to the next.
void BM_ShowLargestParameterWindow(benchmark::State& state) {
  SelectedEffectName = "Guitar Synth";
  for (auto _ : state) {
    formFXParameters->Show();
    QCoreApplication::processEvents();
    state.PauseTiming();
    // NumParams is read after Show has loaded the effect named above, with timing paused.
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
  BenchProgram program(argc, argv);
  BackendChoice choice;
  choice.kind = BackendChoice::Kind::Simulated;
  // A simulated backend, so no device has to be attached.
  d2xx_set_backend(make_backend(choice));
  program.create_windows();
  return program.run(argc, argv);
}
