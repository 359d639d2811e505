// The link on a pseudo-terminal through the serial-port backend, as with a real bridge:
// the processor time a reply wait costs while the pedal stays silent, how soon it sees a
// byte that comes (also after a flood filled the port), and the editor's memory while it
// sits idle and connected and the pedal floods the line.
// RIVO_FLOOD_SECONDS sets how long the flood lasts (60 unless set).
#include "d2xx/Backend.h"
#include "d2xx/SerialPortBackend.h"
#include "link/D2XXUnit.h"
#include "link/ReplyReader.h"
#include "pedalsim/RawPty.h"
#include "platform/QtDesktopServices.h"
#include "windows/main.h"

#include "support/BenchProgram.h"

#include <QAction>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <thread>

namespace {

// Qt's own desktop services, the ones the editor runs with, but messages are only kept.
class QuietQtDesktop : public QtDesktopServices {
 public:
  void show_message(const QString& text) override { messages << text; }
  QStringList messages;
};

double process_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The pedal's end of the line.
RawPty* pedal = nullptr;

// A wait of ReplyDeadlineMs (2 s) on a pedal that never answers, on the editor's own services.
void BM_SilentPedalWait(benchmark::State& state) {
  double cpu = 0, wall = 0;
  for (auto _ : state) {
    PurgeFTDeviceRX();
    const double cpuStart = process_cpu_seconds();
    QElapsedTimer clock;
    clock.start();
    const ReplyWait result = wait_for_reply();
    const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    cpu += process_cpu_seconds() - cpuStart;
    wall += seconds;
    state.SetIterationTime(seconds);
    if (result != ReplyWait::TimedOut) {
      state.SkipWithError("the wait did not time out");
      break;
    }
  }
  state.counters["cpu_percent_of_a_core"] = wall > 0 ? 100.0 * cpu / wall : 0;
}

// One wait in which the pedal sends a byte 300 ms in: how many ms after it was sent the wait
// saw it, or nothing when it did not.
std::optional<double> seen_after_sent_ms() {
  PurgeFTDeviceRX();
  QElapsedTimer clock;
  clock.start();
  std::atomic<qint64> sentAtNs{0};
  std::thread answer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    sentAtNs = clock.nsecsElapsed();
    if (::write(pedal->fd(), "R", 1) != 1) sentAtNs = -1;
  });
  const ReplyWait result = wait_for_reply();
  const qint64 seenAtNs = clock.nsecsElapsed();
  answer.join();
  PurgeFTDeviceRX();
  if (result != ReplyWait::Arrived || sentAtNs < 0) return std::nullopt;
  return static_cast<double>(seenAtNs - sentAtNs) / 1e6;
}

void measure_replies(benchmark::State& state) {
  double late = 0, latest = 0;
  for (auto _ : state) {
    const std::optional<double> ms = seen_after_sent_ms();
    if (!ms) {
      state.SkipWithError("the byte was not seen");
      break;
    }
    state.SetIterationTime((300 + *ms) / 1e3);
    late += *ms;
    latest = std::max(latest, *ms);
  }
  state.counters["seen_after_sent_ms"] = late / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
  state.counters["latest_seen_after_sent_ms"] = latest;
}

// How soon a waiting editor sees a byte the pedal sends 300 ms into the wait.
void BM_ReplyDuringTheWait(benchmark::State& state) { measure_replies(state); }

// The same once a flood has filled the port's buffer and been purged, as every exchange
// purges before it sends.
void BM_ReplyAfterAFlood(benchmark::State& state) {
  fcntl(pedal->fd(), F_SETFL, fcntl(pedal->fd(), F_GETFL) | O_NONBLOCK);
  std::atomic<bool> flooding{true};
  std::thread flood([&] {
    const std::string chunk(4096, 'f');
    while (flooding) {
      pollfd p{pedal->fd(), POLLOUT, 0};
      if (poll(&p, 1, 50) > 0 && ::write(pedal->fd(), chunk.data(), chunk.size()) < 0) break;
    }
  });
  QElapsedTimer clock;
  clock.start();
  while (GetFTDeviceQueueStatus() == FT_OK && RxQueueBytes < LinkBufferSize && clock.elapsed() < 20000)
    QCoreApplication::processEvents();
  flooding = false;
  flood.join();
  const bool full = RxQueueBytes >= LinkBufferSize;
  QCoreApplication::processEvents();
  // Purged until the system has no more of the flood to deliver.
  do {
    PurgeFTDeviceRX();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (GetFTDeviceQueueStatus() == FT_OK && RxQueueBytes > 0);
  if (!full) {
    state.SkipWithError("the flood did not fill the port's buffer");
    return;
  }
  measure_replies(state);
}

// The floor beneath the wait: the editor's event loop for 2 s with nothing to do.
void BM_IdleEventLoop(benchmark::State& state) {
  double cpu = 0, wall = 0;
  for (auto _ : state) {
    const double cpuStart = process_cpu_seconds();
    QElapsedTimer clock;
    clock.start();
    QTimer::singleShot(2000, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    cpu += process_cpu_seconds() - cpuStart;
    wall += seconds;
    state.SetIterationTime(seconds);
  }
  state.counters["cpu_percent_of_a_core"] = wall > 0 ? 100.0 * cpu / wall : 0;
}

// The editor connected and idle while the pedal sends without a pause.
void BM_IdleFlood(benchmark::State& state) {
  const char* env = std::getenv("RIVO_FLOOD_SECONDS");
  const int seconds = env ? std::atoi(env) : 60;
  for (auto _ : state) {
    const double before = rss_mib();
    std::atomic<bool> flooding{true};
    std::atomic<long long> sent{0};
    fcntl(pedal->fd(), F_SETFL, fcntl(pedal->fd(), F_GETFL) | O_NONBLOCK);
    std::thread flood([&] {
      char chunk[4096];
      for (std::size_t i = 0; i < sizeof chunk; ++i) chunk[i] = static_cast<char>('0' + i % 10);
      while (flooding) {
        pollfd p{pedal->fd(), POLLOUT, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        const ssize_t n = ::write(pedal->fd(), chunk, sizeof chunk);
        if (n > 0) sent += n;
      }
    });
    QTimer::singleShot(seconds * 1000, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    flooding = false;
    flood.join();
    // Read before the purge, which frees what the port held.
    const double after = rss_mib();
    PurgeFTDeviceRX();
    state.SetIterationTime(seconds);
    state.counters["rss_before_mib"] = before;
    state.counters["rss_after_mib"] = after;
    state.counters["rss_growth_mib"] = after - before;
    state.counters["flooded_mib"] = static_cast<double>(sent) / (1024.0 * 1024.0);
  }
}

BENCHMARK(BM_ReplyDuringTheWait)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_ReplyAfterAFlood)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_IdleEventLoop)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SilentPedalWait)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_IdleFlood)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  BenchProgram program(argc, argv);
  RawPty end;
  QString error;
  if (!end.open(&error)) {
    std::fprintf(stderr, "%s\n", qPrintable(error));
    return 1;
  }
  pedal = &end;
  d2xx_set_backend(make_serial_backend({end.path() + ",BENCHPTY"}));
  program.create_windows();
  formMain->show();
  formMain->menuConnect->trigger();
  if (!link_open()) return 1;
  // The windows are made; from here on the editor's own event handling runs.
  set_desktop(new QuietQtDesktop());
  return program.run(argc, argv);
}
