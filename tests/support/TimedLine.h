// A scripted bridge whose answers come when the test says, on the tests' own clock (the
// milliseconds the editor's waits slept): an answer placed inside a wait or past it comes at
// the same poll however loaded the machine is.
#pragma once

#include "support/ScriptedBackend.h"
#include "support/ScriptedDesktop.h"

#include <cstdint>
#include <map>
#include <vector>

class TimedLine : public ScriptedBackend {
 public:
  // In place of a byte: the queue-status call fails once, with the link left open.
  static constexpr int FailedPoll = -1;
  struct Answer {
    int byte;
    int afterMs;  // after the byte that draws it was written
  };
  // What each byte in `writes` draws, by its number (1 for the first); unlisted bytes draw nothing.
  std::map<int, Answer> answers;

  FT_STATUS write(FT_HANDLE handle, const void* buffer, DWORD count, DWORD* put) override {
    int number = 0;
    for (const QByteArray& w : writes) number += static_cast<int>(w.size());
    const FT_STATUS s = ScriptedBackend::write(handle, buffer, count, put);
    if (s != FT_OK) return s;
    for (DWORD i = 0; i < count; ++i) {
      const auto it = answers.find(++number);
      if (it != answers.end()) onTheWay_.push_back({now() + it->second.afterMs, it->second.byte});
    }
    return s;
  }

  FT_STATUS getQueueStatus(FT_HANDLE handle, DWORD* rxBytes) override {
    for (auto it = onTheWay_.begin(); it != onTheWay_.end();) {
      if (it->dueMs > now()) {
        ++it;
        continue;
      }
      const int byte = it->byte;
      it = onTheWay_.erase(it);
      if (byte == FailedPoll) return FT_INSUFFICIENT_RESOURCES;
      queued += static_cast<char>(byte);
    }
    return ScriptedBackend::getQueueStatus(handle, rxBytes);
  }

 private:
  struct OnTheWay {
    std::int64_t dueMs;
    int byte;
  };
  static std::int64_t now() { return scripted_desktop().waitedMs; }
  std::vector<OnTheWay> onTheWay_;
};

// Installs a fresh timed line behind a bridge "A1" described as the pedal's.
inline TimedLine& install_timed_line() { return install_pedal_bridge<TimedLine>(); }
