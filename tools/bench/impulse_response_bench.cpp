// Load IR of a 10 MB WAV file, which the load logs whole as hex: the time from the menu
// item to the closing message, and the same with the log's lines read back as text.
#include "d2xx/Backend.h"
#include "d2xx/SimulatedBackend.h"
#include "platform/DesktopServices.h"
#include "protocol/Catalogue.h"
#include "windows/Console.h"
#include "windows/Controls.h"
#include "windows/MainState.h"
#include "windows/Program.h"
#include "windows/main.h"

#include <QFile>
#include <QTemporaryDir>

#include "support/BenchProgram.h"

#include <benchmark/benchmark.h>

namespace {

BenchDesktop* bench_desktop = nullptr;

QByteArray le(std::uint32_t value, int bytes) {
  QByteArray out;
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
  return out;
}

// A mono 24-bit 48 kHz file of `bytes` bytes in all.
QByteArray wav_file(qsizetype bytes) {
  const auto data = static_cast<std::uint32_t>(bytes - 44);
  QByteArray file = "RIFF" + le(data + 36, 4) + "WAVE" + "fmt " + le(16, 4) + le(1, 2) + le(1, 2) + le(48000, 4) +
                    le(48000 * 3, 4) + le(3, 2) + le(24, 2) + "data" + le(data, 4);
  file.reserve(bytes);
  std::uint32_t x = 12345;
  while (file.size() < bytes) {
    x = x * 1103515245u + 12345u;
    file += static_cast<char>(x >> 24);
  }
  return file;
}

constexpr qsizetype Bytes = 10 * 1000 * 1000;

// Writes the file of Bytes bytes that the dialog picks, in dir; skips the benchmark when it cannot.
bool write_picked_file(benchmark::State& state, const QTemporaryDir& dir) {
  bench_desktop->file = dir.filePath("big.wav");
  QFile out(bench_desktop->file);
  if (out.open(QIODevice::WriteOnly) && out.write(wav_file(Bytes)) == Bytes) return true;
  state.SkipWithError("cannot write the WAV file");
  return false;
}

// readLog: the log's lines are also read back afterwards, so the hex text is made.
void load_ir(benchmark::State& state, bool readLog) {
  QTemporaryDir dir;
  if (!write_picked_file(state, dir)) return;
  for (auto _ : state) {
    state.PauseTiming();
    formPrint->Memo1->Clear();
    bench_desktop->messages.clear();
    IRImage.clear();
    state.ResumeTiming();
    formMain->menuLoadIRClick();
    if (readLog) benchmark::DoNotOptimize(formPrint->Memo1->Lines().size());
    state.PauseTiming();
    if (IRImage.isEmpty() || bench_desktop->messages.size() != 1 ||
        !bench_desktop->messages[0].startsWith("Selected file data:")) {
      state.SkipWithError(bench_desktop->messages.join(" | ").toStdString().c_str());
      break;
    }
    state.ResumeTiming();
  }
  state.counters["file_MB"] = static_cast<double>(Bytes) / 1e6;
}

// Ten loads of a 10 MB file in a row, the log left as it grows: what the process holds after
// them, and before the first.
void BM_TenLoadsOf10MB(benchmark::State& state) {
  QTemporaryDir dir;
  if (!write_picked_file(state, dir)) return;
  formPrint->Memo1->Clear();
  const double before = rss_mib();
  for (auto _ : state) {
    for (int load = 0; load < 10; ++load) {
      bench_desktop->messages.clear();
      formMain->menuLoadIRClick();
    }
  }
  state.counters["rss_before_MiB"] = before;
  state.counters["rss_after_MiB"] = rss_mib();
}

void BM_LoadIR10MB(benchmark::State& state) { load_ir(state, false); }
void BM_LoadIR10MBAndReadTheLog(benchmark::State& state) { load_ir(state, true); }

// One load per repetition: the first is the cold one a user sees.
BENCHMARK(BM_LoadIR10MB)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(BM_LoadIR10MBAndReadTheLog)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(BM_TenLoadsOf10MB)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  BenchProgram program(argc, argv);
  bench_desktop = &program.desktop();
  bench_desktop->realPauses = false;
  d2xx_set_backend(make_simulated_backend(false));
  program.create_windows();
  formMain->show();
  SelectedEffectName = "Acoustic Body";
  CurrentCategory = "Impulse Response";
  return program.run(argc, argv);
}
