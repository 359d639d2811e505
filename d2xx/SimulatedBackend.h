// The driver backend around the in-process simulated pedal: one bridge, its EEPROM, and the
// line's real timing, with bytes reaching the host in USB packets as from the real bridge.
#pragma once

#include "d2xx/Backend.h"
#include "pedalsim/BridgePackets.h"
#include "pedalsim/PedalLine.h"
#include "pedalsim/SimulatedPedal.h"

#include <QByteArray>

#include <array>
#include <chrono>
#include <functional>
#include <optional>

class SimulatedBackend : public D2xxBackend {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  using ClockFunction = std::function<TimePoint()>;

  static constexpr const char* SerialNumber = "RIVOSIM1";
  static constexpr const char* Description = "FT230X Basic UART";
  static constexpr const char* EepromManufacturer = "TARKO";
  static constexpr const char* EepromDeviceName = "R-Ivo Multi-Effects";
  static constexpr int EepromWords = 128;

  explicit SimulatedBackend(bool startInBootloader, ClockFunction clock = {});

  FT_STATUS listCount(DWORD* count) override;
  FT_STATUS listByIndex(DWORD index, char* buffer, DWORD what) override;
  FT_STATUS openBySerial(const char* serial, FT_HANDLE* handle) override;
  FT_STATUS close(FT_HANDLE handle) override;
  FT_STATUS read(FT_HANDLE handle, void* buffer, DWORD count, DWORD* got) override;
  FT_STATUS write(FT_HANDLE handle, const void* buffer, DWORD count, DWORD* put) override;
  FT_STATUS setBaudRate(FT_HANDLE handle, ULONG baud) override;
  FT_STATUS setDataCharacteristics(FT_HANDLE handle, UCHAR bits, UCHAR stop, UCHAR parity) override;
  FT_STATUS purge(FT_HANDLE handle, ULONG mask) override;
  FT_STATUS getQueueStatus(FT_HANDLE handle, DWORD* rxBytes) override;
  FT_STATUS readEE(FT_HANDLE handle, DWORD offset, WORD* value) override;

  SimulatedPedal& pedal() { return pedal_; }
  const std::array<WORD, EepromWords>& eeprom() const { return eeprom_; }
  ULONG baud_rate() const { return baudRate_; }
  UCHAR word_length() const { return wordLength_; }
  UCHAR stop_bits() const { return stopBits_; }
  UCHAR parity() const { return parity_; }
  bool is_open() const { return openHandle_ != nullptr; }

 private:
  bool valid(FT_HANDLE handle) const { return handle && handle == openHandle_; }
  // The pedal's line speaks only 115200 8N1; at other settings nothing gets through.
  bool line_matches() const;
  // Brings the line and the bridge up to the clock's present.
  void catch_up();

  ClockFunction clock_;
  SimulatedPedal pedal_;
  PedalLine line_;
  std::array<WORD, EepromWords> eeprom_{};
  FT_HANDLE openHandle_ = nullptr;
  std::uintptr_t handlesGiven_ = 0;
  ULONG baudRate_ = PedalLine::BaudRate;
  UCHAR wordLength_ = FT_BITS_8;
  UCHAR stopBits_ = FT_STOP_BITS_1;
  UCHAR parity_ = FT_PARITY_NONE;
  BridgePackets packets_;  // in the bridge, waiting for a full packet or the latency timer
  QByteArray visible_;  // handed to the host: what the queue status counts
};

std::unique_ptr<D2xxBackend> make_simulated_backend(bool startInBootloader);
// The same with the clock the line's timing follows (steady_clock::now when empty).
std::unique_ptr<D2xxBackend> make_simulated_backend(bool startInBootloader, SimulatedBackend::ClockFunction clock);
// The pedal behind the installed backend; nullptr when the simulated backend is not installed.
SimulatedPedal* simulated_pedal();
SimulatedBackend* simulated_backend();
