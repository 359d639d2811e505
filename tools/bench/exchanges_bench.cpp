// The pedal exchanges against the simulated pedal: an upload, Open FX and a 24-parameter
// request, each next to the least that the line (115200 baud, 10 bits a byte) and the
// editor's fixed pauses allow. "overhead_ms" is what the editor adds above that least;
// "device_ms" is what the simulated pedal and its bridge add of their own (processing delay
// and the bridge's latency timer), which real hardware adds too.
#include "d2xx/Backend.h"
#include "d2xx/SimulatedBackend.h"
#include "pedalsim/BridgePackets.h"
#include "pedalsim/PedalLine.h"
#include "platform/DesktopServices.h"
#include "protocol/Catalogue.h"
#include "protocol/ParameterModel.h"
#include "windows/Console.h"
#include "windows/Controls.h"
#include "windows/FXParameters.h"
#include "windows/MainState.h"
#include "windows/Program.h"
#include "windows/main.h"

#include <QAction>
#include <QTimer>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>

#include "support/BenchProgram.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

namespace {

BenchDesktop* bench_desktop = nullptr;

double byte_ms(std::size_t bytes) {
  return std::chrono::duration<double, std::milli>(PedalLine::ByteTime).count() * static_cast<double>(bytes);
}

const double kDeviceMs = std::chrono::duration<double, std::milli>(PedalLine::ProcessingDelay).count() +
                         std::chrono::duration<double, std::milli>(BridgePackets::LatencyTimer).count();

template <typename Exchange>
void run(benchmark::State& state, Exchange exchange, double leastMs, double deviceMs) {
  double total = 0;
  for (auto _ : state) {
    formPrint->Memo1->Clear();
    QElapsedTimer timer;
    timer.start();
    exchange();
    const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    state.SetIterationTime(ms / 1000.0);
    total += ms;
    if (!bench_desktop->messages.isEmpty()) {
      state.SkipWithError(bench_desktop->messages.join(" | ").toStdString().c_str());
      break;
    }
  }
  const double mean = total / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
  state.counters["least_ms"] = leastMs;
  state.counters["device_ms"] = deviceMs;
  state.counters["overhead_ms"] = mean - leastMs - deviceMs;
}

QString guitar_synth_image() {
  load_resource_text("guitar_synth");
  return ResourceLines.value(0);
}

void BM_Upload(benchmark::State& state) {
  const auto imageBytes = static_cast<std::size_t>(guitar_synth_image().size() / 2);
  const std::size_t replyBytes = QByteArray("Effect loaded\r\n").size();
  run(state, [] { formMain->btnUploadClick(); }, byte_ms(imageBytes + replyBytes), kDeviceMs);
}

void BM_OpenFx(benchmark::State& state) {
  // 100 ms after the query, then two reads each followed by 100 ms; the reply's few bytes
  // arrive inside the first pause.
  run(state, [] { formMain->btnOpenEffectClick(); }, 300.0, 0.0);
}

void BM_Request24(benchmark::State& state) {
  std::size_t replyBytes = 0;
  if (SimulatedPedal* pedal = simulated_pedal()) replyBytes = static_cast<std::size_t>(pedal->parameter_reply(24).size());
  // 200 ms after the request (the reply, about 130 ms on the line, arrives inside it), then
  // one read that finds the whole reply, followed by 10 ms.
  const double least = std::max(200.0, byte_ms(2 + replyBytes)) + 10.0;
  run(state, [] { formMain->btnRequestClick(); }, least, 0.0);
}

BENCHMARK(BM_Upload)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_OpenFx)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Request24)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  BenchProgram program(argc, argv);
  bench_desktop = &program.desktop();
  d2xx_set_backend(make_simulated_backend(false));
  program.create_windows();
  formMain->show();
  formMain->menuConnectClick();
  // The pedal holds the 24-parameter effect; Open FX shows it, so Request has its window.
  SelectedEffectName = "Guitar Synth";
  CurrentCategory = "Synthesis";
  formMain->btnUploadClick();
  formMain->btnOpenEffectClick();
  bench_desktop->messages.clear();
  return program.run(argc, argv);
}
