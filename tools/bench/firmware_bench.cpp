// The firmware upgrade of "Firmware_4" against the in-process simulated bootloader, next to
// its floor: the fixed pauses, the data-byte countdown as measured on this machine
// (during the run), and the line's time at 115200 baud (10 bits a byte) where the host has to
// wait for it.
// "device_ms" is what the simulated part and its bridge add of their own (processing delay,
// the bridge's latency timer), which real hardware adds too; "overhead_ms" is what the editor
// adds above floor and device, and "overhead_pct" that as a share of the floor. "sleep_excess_ms"
// is what this machine's sleeps add beyond the pauses asked for, and "editor_pct" the overhead
// without it.
//
// The argument is the countdown's step count: 10000001 is the product's (a run takes minutes);
// the lower count shows the editor's own cost more sharply.
#include "d2xx/Backend.h"
#include "d2xx/SimulatedBackend.h"
#include "firmware/BootloaderClient.h"
#include "firmware/FirmwareImage.h"
#include "firmware/FirmwareUpgrade.h"
#include "link/D2XXUnit.h"
#include "link/ReplyReader.h"
#include "pedalsim/BridgePackets.h"
#include "pedalsim/PedalLine.h"
#include "platform/DesktopServices.h"
#include "windows/Console.h"
#include "windows/Controls.h"
#include "windows/Program.h"
#include "windows/main.h"

#include <QAction>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QThread>

#include "support/BenchProgram.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

namespace {

BenchDesktop* bench_desktop = nullptr;

double ms(std::chrono::nanoseconds d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The upgrade's timeline at its least: the host's pauses and countdowns run while its bytes
// travel; a wait ends when the reply has come back over the line, or at once when it already has.
struct Floor {
  double pausesMs = 0;
  double countdownMs = 0;
  double wireMs = 0;    // every byte sent and received, most of it hidden behind the pauses
  double floorMs = 0;   // the timeline's length with an instant part
  double deviceMs = 0;  // what the chip's processing and the bridge's latency timer add to it
};

Floor timeline_floor(double countdownPerByteMs) {
  const double byteMs = ms(PedalLine::ByteTime);
  const double answerMs = ms(PedalLine::ProcessingDelay) + ms(BridgePackets::LatencyTimer);
  Floor f;
  // Two timelines: with the chip answering at once, and with its own delays.
  double host[2] = {0, 0};
  double line[2] = {0, 0};
  auto send = [&](int count) {
    for (int k = 0; k < 2; ++k)
      for (int i = 0; i < count; ++i) line[k] = std::max(host[k], line[k]) + byteMs;
    f.wireMs += count * byteMs;
  };
  auto pause = [&](double t, bool isPause) {
    for (double& h : host) h += t;
    (isPause ? f.pausesMs : f.countdownMs) += t;
  };
  auto wait = [&] {
    host[0] = std::max(host[0], line[0] + byteMs);
    host[1] = std::max(host[1], line[1] + answerMs + byteMs);
    f.wireMs += byteMs;
  };
  auto byte_then_pause = [&](double t) {
    send(1);
    pause(t, true);
  };
  auto pause_then_wait = [&](double t) {
    pause(t, true);
    wait();
  };
  // Erase: a pause before each byte.
  for (int request = 0; request < 2; ++request) {
    for (int i = 0; i < 2; ++i) {
      pause(1, true);
      send(1);
    }
    pause_then_wait(20);
  }
  for (std::uint32_t c = 0; c < NumChunks; ++c) {
    for (int i = 0; i < 2; ++i) byte_then_pause(1);
    pause_then_wait(20);
    for (int i = 0; i < 5; ++i) byte_then_pause(1);
    pause_then_wait(20);
    byte_then_pause(1);
    for (std::uint32_t i = 0; i < chunk_byte_count(c); ++i) {
      send(1);
      pause(countdownPerByteMs, false);
    }
    byte_then_pause(1);
    wait();
  }
  pause(2000, true);
  for (int i = 0; i < 2; ++i) byte_then_pause(1);
  pause_then_wait(100);
  for (int i = 0; i < 5; ++i) byte_then_pause(1);
  pause_then_wait(100);
  f.floorMs = host[0];
  f.deviceMs = host[1] - host[0];
  return f;
}

// The simulated backend with every write timed, so the countdowns are measured as the upgrade
// ran them: on a loaded machine a countdown run alone gets a different share of the processor
// than one between the upgrade's sleeps.
class TimedWrites : public D2xxBackend {
 public:
  using Clock = std::chrono::steady_clock;
  struct Write {
    Clock::time_point start;
    Clock::time_point end;
  };
  explicit TimedWrites(std::unique_ptr<D2xxBackend> inner) : inner_(std::move(inner)) {}
  FT_STATUS listCount(DWORD* count) override { return inner_->listCount(count); }
  FT_STATUS listByIndex(DWORD index, char* buffer, DWORD what) override { return inner_->listByIndex(index, buffer, what); }
  FT_STATUS openBySerial(const char* serial, FT_HANDLE* handle) override { return inner_->openBySerial(serial, handle); }
  FT_STATUS close(FT_HANDLE handle) override { return inner_->close(handle); }
  FT_STATUS read(FT_HANDLE handle, void* buffer, DWORD count, DWORD* got) override {
    return inner_->read(handle, buffer, count, got);
  }
  FT_STATUS write(FT_HANDLE handle, const void* buffer, DWORD count, DWORD* put) override {
    const Clock::time_point start = Clock::now();
    const FT_STATUS status = inner_->write(handle, buffer, count, put);
    writes.push_back({start, Clock::now()});
    return status;
  }
  FT_STATUS setBaudRate(FT_HANDLE handle, ULONG baud) override { return inner_->setBaudRate(handle, baud); }
  FT_STATUS setDataCharacteristics(FT_HANDLE handle, UCHAR bits, UCHAR stop, UCHAR parity) override {
    return inner_->setDataCharacteristics(handle, bits, stop, parity);
  }
  FT_STATUS purge(FT_HANDLE handle, ULONG mask) override { return inner_->purge(handle, mask); }
  FT_STATUS getQueueStatus(FT_HANDLE handle, DWORD* rxBytes) override { return inner_->getQueueStatus(handle, rxBytes); }
  FT_STATUS readEE(FT_HANDLE handle, DWORD offset, WORD* value) override { return inner_->readEE(handle, offset, value); }

  // The time from each data byte's write to the next write: its countdown, in ms.
  double countdowns_ms() const {
    double total = 0;
    std::size_t at = 4;  // the erase's bytes
    for (std::uint32_t c = 0; c < NumChunks; ++c) {
      at += 2 + 5 + 1;  // command, address block, count
      for (std::uint32_t k = 0; k < chunk_byte_count(c); ++k, ++at)
        total += ms(writes.at(at + 1).start - writes.at(at).end);
      ++at;  // checksum
    }
    return total;
  }

  std::vector<Write> writes;

 private:
  std::unique_ptr<D2xxBackend> inner_;
};

TimedWrites* timed_writes = nullptr;
SimulatedPedal* bench_pedal = nullptr;

// What this machine's sleeps add to the pauses of one upgrade: a sleep ends a little after
// the time asked for, the more so on a loaded machine. The platform's, not the editor's.
double measured_sleep_excess_ms() {
  auto excess = [](int pauseMs, int runs) {
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < runs; ++i) QThread::msleep(static_cast<unsigned long>(pauseMs));
    return static_cast<double>(t.nsecsElapsed()) / 1e6 / runs - pauseMs;
  };
  const double one = excess(1, 200);
  const double twenty = excess(20, 20);
  const double hundred = excess(100, 4);
  // Per upgrade: 4 + 9 per chunk + 7 pauses of 1 ms, 2 + 2 per chunk of 20 ms, 2 of 100 ms and
  // the 2000 ms one (counted as a 100 ms one).
  return (4 + 9 * NumChunks + 7) * one + (2 + 2 * NumChunks) * twenty + 3 * hundred;
}

// The bootloader as after a reset, synced as Connect syncs it; the window ready for a run.
bool fresh_bootloader() {
  bench_pedal->set_mode(SimulatedPedal::Mode::Bootloader);
  TxBuffer[0] = BootloaderSync;
  WriteFTDevice(1);
  formFirmwareUpgrade->btnUpgradeFirmware->setEnabled(true);
  bench_desktop->messages.clear();
  return receive_reply() == "79";
}

void BM_FirmwareUpgrade(benchmark::State& state) {
  DataByteCountdownSteps = static_cast<std::uint32_t>(state.range(0));
  double countdownMs = 0;
  double total = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const bool synced = fresh_bootloader();
    formPrint->Memo1->Clear();
    timed_writes->writes.clear();
    state.ResumeTiming();
    if (!synced) {
      state.SkipWithError("the bootloader did not acknowledge the sync");
      break;
    }
    QElapsedTimer timer;
    timer.start();
    formFirmwareUpgrade->btnUpgradeFirmwareClick();
    const double elapsed = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    state.SetIterationTime(elapsed / 1000.0);
    total += elapsed;
    countdownMs += timed_writes->countdowns_ms();
    if (bench_desktop->messages != QStringList{UpgradeCompleteText}) {
      state.SkipWithError(bench_desktop->messages.join(" | ").toStdString().c_str());
      break;
    }
  }
  const auto runs = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
  const double mean = total / runs;
  const double perByteMs = countdownMs / runs / FirmwareSize;
  const Floor f = timeline_floor(perByteMs);
  state.counters["countdown_step_ns"] = 1e6 * perByteMs / DataByteCountdownSteps;
  state.counters["pauses_ms"] = f.pausesMs;
  state.counters["countdown_ms"] = f.countdownMs;
  state.counters["wire_ms"] = f.wireMs;
  state.counters["floor_ms"] = f.floorMs;
  state.counters["device_ms"] = f.deviceMs;
  state.counters["overhead_ms"] = mean - f.floorMs - f.deviceMs;
  state.counters["overhead_pct"] = 100.0 * (mean - f.floorMs - f.deviceMs) / f.floorMs;
  const double sleepExcess = measured_sleep_excess_ms();
  state.counters["sleep_excess_ms"] = sleepExcess;
  state.counters["editor_pct"] = 100.0 * (mean - f.floorMs - f.deviceMs - sleepExcess) / f.floorMs;
}

// Connect to a bootloader left inside a write's data block with its count sent and none of its
// data: the longest way back to the start of a command (the sync byte and 256 resync bytes
// complete the block, two more confirm the boundary). BootloaderResyncNeeded is put back, so
// the upgrades that follow keep their first-run bytes.
void BM_ConnectToABootloaderLeftInsideAWrite(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    formMain->menuDisconnectClick();
    bench_pedal->set_mode(SimulatedPedal::Mode::Bootloader);
    for (std::uint8_t b : {0x7F, 0x31, 0xCE, 0x08, 0x00, 0x00, 0x00, 0x08, 0xFF}) bench_pedal->bootloader().receive(b);
    bench_desktop->messages.clear();
    state.ResumeTiming();
    QElapsedTimer timer;
    timer.start();
    formMain->menuConnectClick();
    state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
    if (bench_desktop->messages != QStringList{"Connection to bootloader succeeded"}) {
      state.SkipWithError(bench_desktop->messages.join(" | ").toStdString().c_str());
      break;
    }
  }
  BootloaderResyncNeeded = false;
}

BENCHMARK(BM_ConnectToABootloaderLeftInsideAWrite)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(2);
BENCHMARK(BM_FirmwareUpgrade)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FirmwareUpgrade)->Arg(10000001)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  BenchProgram program(argc, argv);
  bench_desktop = &program.desktop();
  std::unique_ptr<D2xxBackend> simulated = make_simulated_backend(true);
  bench_pedal = &static_cast<SimulatedBackend*>(simulated.get())->pedal();
  auto timed = std::make_unique<TimedWrites>(std::move(simulated));
  timed_writes = timed.get();
  d2xx_set_backend(std::move(timed));
  program.create_windows();
  formMain->show();
  formMain->menuFirmwareUpgradeModeClick();
  formMain->menuConnectClick();
  formFirmwareUpgrade->cmbFirmwareChoose->setCurrentIndex(TformFirmwareUpgrade::itmFirmware4);
  // The floor walks the chunks of the image the upgrade loads.
  LoadFirmwareImage();
  SplitFirmwareIntoChunks();
  return program.run(argc, argv);
}
