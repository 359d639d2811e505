// The serial line between the host and the simulated pedal, as time goes by: bytes travel at
// 115200 baud (10 bits a byte) both ways, the pedal answers a short processing delay after a
// message's last byte, and an image ends when the line has been quiet for a while.
// Time is whatever the caller says it is, so the same model serves real and test clocks.
#pragma once

#include "pedalsim/SimulatedPedal.h"

#include <chrono>
#include <deque>
#include <optional>
#include <vector>

class PedalLine {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  using Duration = std::chrono::nanoseconds;
  struct TimedByte {
    TimePoint at;  // when its stop bit has left the wire
    std::uint8_t value;
  };

  static constexpr int BaudRate = 115200;
  static constexpr Duration ByteTime{1'000'000'000LL * 10 / BaudRate};
  static constexpr Duration ProcessingDelay = std::chrono::milliseconds(2);
  static constexpr Duration QuietGap = std::chrono::milliseconds(30);

  explicit PedalLine(SimulatedPedal& pedal) : pedal_(pedal) {}

  // The host puts bytes on the wire at `at`; they follow whatever is still being sent.
  void send(const QByteArray& bytes, TimePoint at);
  // Runs the pedal up to `now` and returns its bytes that have fully arrived by then.
  std::vector<TimedByte> advance(TimePoint now);
  // When the next thing happens on the line; none while it is idle.
  std::optional<TimePoint> next_event() const;
  // Bytes from the pedal that are still on the wire.
  std::size_t outbound_pending() const { return outbound_.size(); }

  SimulatedPedal& pedal() { return pedal_; }

 private:
  void queue_answer(const QByteArray& answer, TimePoint ready);
  std::optional<TimePoint> quiet_deadline() const;

  SimulatedPedal& pedal_;
  std::deque<TimedByte> inbound_;  // arrival times at the pedal
  TimePoint inboundFree_{};
  TimePoint lastArrival_{};
  std::deque<TimedByte> outbound_;
  TimePoint outboundFree_{};
};
