/*
 * Fakes the D2XX driver calls from a script. Each call first records its name in calls and takes
 * its status from scripted(), and only when that status is FT_OK does it touch the simulated
 * state: the device list, the set of open handles, the received-byte queue fed from arrivals, and
 * the EEPROM words. Received bytes move from arrivals into queued only in getQueueStatus, once
 * quietPolls has run out, and in read, once a read has emptied queued. install_scripted_backend
 * hands the backend to the driver layer and keeps a reference for the test.
 */
#include "support/ScriptedBackend.h"

#include <algorithm>
#include <cstring>

// The call is recorded even when it fails. A queued nextStatus entry wins, then alwaysStatus, then
// FT_OK; an emptied deque falls through. Example: nextStatus["Read"]={FT_IO_ERROR} with
// alwaysStatus["Read"]=FT_OTHER_ERROR gives FT_IO_ERROR once, then FT_OTHER_ERROR on every later
// Read.
FT_STATUS ScriptedBackend::scripted(const std::string& call) {
  calls.push_back(call);
  auto next = nextStatus.find(call);
  if (next != nextStatus.end() && !next->second.empty()) {
    const FT_STATUS s = next->second.front();
    next->second.pop_front();
    return s;
  }
  auto always = alwaysStatus.find(call);
  return always == alwaysStatus.end() ? FT_OK : always->second;
}

// Counts failed calls too, since scripted() records the name before it picks a status.
int ScriptedBackend::count(const std::string& call) const {
  return static_cast<int>(std::count(calls.begin(), calls.end(), call));
}

// Each index gives its own nonzero handle, so a test can compare an opened handle with
// handle_for(i).
FT_HANDLE ScriptedBackend::handle_for(std::size_t index) {
  return reinterpret_cast<FT_HANDLE>(static_cast<std::uintptr_t>(0x1000 + index));
}

FT_STATUS ScriptedBackend::listCount(DWORD* count) {
  const FT_STATUS s = scripted("ListCount");
  if (s == FT_OK) *count = static_cast<DWORD>(devices.size());
  return s;
}

// The scripted status is checked before the index, so a scripted failure wins over an out-of-range
// index. The caller's buffer must hold 64 bytes: all 64 are zeroed, then up to 64 bytes of text
// are copied in.
FT_STATUS ScriptedBackend::listByIndex(DWORD index, char* buffer, DWORD what) {
  const FT_STATUS s = scripted(what == FT_OPEN_BY_SERIAL_NUMBER ? "ListSerial" : "ListDescription");
  if (s != FT_OK) return s;
  if (index >= devices.size()) return FT_DEVICE_NOT_FOUND;
  const QByteArray& text = what == FT_OPEN_BY_SERIAL_NUMBER ? devices[index].serial : devices[index].description;
  std::memset(buffer, 0, 64);
  std::memcpy(buffer, text.constData(), static_cast<std::size_t>(std::min<qsizetype>(text.size(), 64)));
  return FT_OK;
}

FT_STATUS ScriptedBackend::openBySerial(const char* serial, FT_HANDLE* handle) {
  const FT_STATUS s = scripted("Open");
  if (s != FT_OK) return s;
  for (std::size_t i = 0; i < devices.size(); ++i) {
    // A device with an empty serial never matches. Opening the same device twice gives the same
    // handle and leaves one entry in open.
    if (devices[i].serial == QByteArray(serial) && !devices[i].serial.isEmpty()) {
      *handle = handle_for(i);
      open.insert(*handle);
      return FT_OK;
    }
  }
  return FT_DEVICE_NOT_FOUND;
}

FT_STATUS ScriptedBackend::close(FT_HANDLE handle) {
  const FT_STATUS s = scripted("Close");
  if (s != FT_OK) return s;
  if (!is_open(handle)) return FT_INVALID_HANDLE;
  open.erase(handle);
  return FT_OK;
}

FT_STATUS ScriptedBackend::read(FT_HANDLE handle, void* buffer, DWORD count, DWORD* got) {
  // Recorded before the status, so the requested size of a failed read is kept as well.
  readRequests.push_back(count);
  const FT_STATUS s = scripted("Read");
  if (s != FT_OK) return s;
  if (!is_open(handle)) return FT_INVALID_HANDLE;
  // Takes min(count, queued). Example: a queue holding "Effect loaded\r\n" (15 bytes) and count 17
  // give got=15 and an empty queue.
  const auto n = std::min<qsizetype>(count, queued.size());
  std::memcpy(buffer, queued.constData(), static_cast<std::size_t>(n));
  queued.remove(0, n);
  *got = static_cast<DWORD>(n);
  // The next chunk comes in only when this read emptied the queue, so a partial read leaves its
  // remainder and never mixes chunks. With arrivals {"Effect"," loaded"}, reading all of "Effect"
  // queues " loaded" at once.
  if (queued.isEmpty() && !arrivals.empty() && quietPolls <= 0) {
    queued += arrivals.front();
    arrivals.pop_front();
  }
  return FT_OK;
}

FT_STATUS ScriptedBackend::write(FT_HANDLE handle, const void* buffer, DWORD count, DWORD* put) {
  const FT_STATUS s = scripted("Write");
  if (s != FT_OK) return s;
  if (!is_open(handle)) return FT_INVALID_HANDLE;
  // One entry per call, so a single 1280-byte write is one element of size 1280.
  writes.emplace_back(static_cast<const char*>(buffer), static_cast<qsizetype>(count));
  lineSteps.push_back("Write");
  *put = count;
  return FT_OK;
}

FT_STATUS ScriptedBackend::setBaudRate(FT_HANDLE handle, ULONG baud) {
  const FT_STATUS s = scripted("SetBaudRate");
  if (s != FT_OK) return s;
  if (!is_open(handle)) return FT_INVALID_HANDLE;
  baudRates.push_back(baud);
  return FT_OK;
}

FT_STATUS ScriptedBackend::setDataCharacteristics(FT_HANDLE handle, UCHAR bits, UCHAR stop, UCHAR parity) {
  const FT_STATUS s = scripted("SetDataCharacteristics");
  if (s != FT_OK) return s;
  if (!is_open(handle)) return FT_INVALID_HANDLE;
  dataCharacteristics.push_back({bits, stop, parity});
  return FT_OK;
}

FT_STATUS ScriptedBackend::purge(FT_HANDLE handle, ULONG mask) {
  const FT_STATUS s = scripted("Purge");
  if (s != FT_OK) return s;
  if (!is_open(handle)) return FT_INVALID_HANDLE;
  purges.push_back(mask);
  const ULONG both = FT_PURGE_RX | FT_PURGE_TX;
  lineSteps.push_back((mask & both) == both ? "Purge RX+TX" : (mask & FT_PURGE_RX) ? "Purge RX" : "Purge TX");
  // Only a receive purge drops queued bytes; chunks still in arrivals survive it.
  if (mask & FT_PURGE_RX) queued.clear();
  return FT_OK;
}

FT_STATUS ScriptedBackend::getQueueStatus(FT_HANDLE handle, DWORD* rxBytes) {
  // Counted before the status, so failing polls count too.
  ++queueStatusCalls;
  const FT_STATUS s = scripted("GetQueueStatus");
  if (s != FT_OK) return s;
  if (!is_open(handle)) return FT_INVALID_HANDLE;
  // While quietPolls lasts, a poll reports the current queue without adding to it. With
  // quietPolls=3 and an empty queue, three polls report 0 and the fourth brings in the first
  // chunk.
  if (quietPolls > 0) {
    --quietPolls;
  } else if (queued.isEmpty() && !arrivals.empty()) {
    queued += arrivals.front();
    arrivals.pop_front();
  }
  *rxBytes = static_cast<DWORD>(queued.size());
  return FT_OK;
}

FT_STATUS ScriptedBackend::readEE(FT_HANDLE handle, DWORD offset, WORD* value) {
  const FT_STATUS s = scripted("ReadEE");
  if (s != FT_OK) return s;
  if (!is_open(handle)) return FT_INVALID_HANDLE;
  // eeprom holds 128 words unless a test resizes it.
  if (offset >= eeprom.size()) return FT_INVALID_PARAMETER;
  *value = eeprom[offset];
  return FT_OK;
}

ScriptedBackend& install_scripted_backend() {
  auto backend = std::make_unique<ScriptedBackend>();
  ScriptedBackend& ref = *backend;
  // The reference is taken before the move, because the unique_ptr is null afterwards.
  d2xx_set_backend(std::move(backend));
  return ref;
}
