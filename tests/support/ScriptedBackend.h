// A driver backend that answers from a script and records every call, so tests can reach
// every status code and queue pattern.
#pragma once

#include "d2xx/Backend.h"

#include <QByteArray>

#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class ScriptedBackend : public D2xxBackend {
 public:
  struct Device {
    QByteArray serial;
    QByteArray description;
  };

  // Call names for statuses and the call record: ListCount, ListSerial, ListDescription,
  // Open, Close, Read, Write, SetBaudRate, SetDataCharacteristics, Purge, GetQueueStatus, ReadEE.
  std::vector<Device> devices;
  std::map<std::string, std::deque<FT_STATUS>> nextStatus;  // used once each, in order
  std::map<std::string, FT_STATUS> alwaysStatus;            // used while no nextStatus is scripted

  // Received bytes: quietPolls queue-status calls see nothing; then the first chunk is
  // queued, and each later chunk is queued after a read has taken what was there.
  std::deque<QByteArray> arrivals;
  int quietPolls = 0;
  QByteArray queued;

  std::vector<std::uint16_t> eeprom = std::vector<std::uint16_t>(128, 0);

  std::vector<std::string> calls;
  std::vector<QByteArray> writes;
  std::vector<ULONG> purges;
  // Purges and writes in the order they reached the line: "Purge RX", "Purge TX",
  // "Purge RX+TX", "Write".
  std::vector<std::string> lineSteps;
  std::vector<ULONG> baudRates;
  std::vector<std::vector<int>> dataCharacteristics;
  std::vector<DWORD> readRequests;
  std::set<FT_HANDLE> open;
  int queueStatusCalls = 0;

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

  // The handle that opening device index i gives.
  static FT_HANDLE handle_for(std::size_t index);
  int count(const std::string& call) const;

 private:
  FT_STATUS scripted(const std::string& call);
  bool is_open(FT_HANDLE handle) const { return open.count(handle) != 0; }
};

// Installs a fresh scripted backend and returns it (owned by the driver layer).
ScriptedBackend& install_scripted_backend();

// Installs a fresh backend of that kind behind a bridge "A1" described as the pedal's.
template <class Backend>
Backend& install_pedal_bridge() {
  auto backend = std::make_unique<Backend>();
  backend->devices = {{"A1", "FT230X Basic UART"}};
  Backend& ref = *backend;
  d2xx_set_backend(std::move(backend));
  return ref;
}
