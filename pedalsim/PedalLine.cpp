/*
 * Models the timing of the serial line around a SimulatedPedal. send stamps each host byte with
 * the moment it finishes arriving, advance hands due bytes and quiet deadlines to the pedal in
 * time order and schedules its answers the same way, and next_event tells the caller when advance
 * has work again. inboundFree_ and outboundFree_ keep each direction's bytes back to back, and
 * lastArrival_ anchors the quiet deadline.
 */
#include "pedalsim/PedalLine.h"

#include <algorithm>

void PedalLine::send(const QByteArray& bytes, TimePoint at) {
  for (char c : bytes) {
    // Each byte finishes one ByteTime (86805 ns) after the later of `at` and the previous byte's
    // finish, so three bytes sent together land at at+86805, at+173610 and at+260415.
    inboundFree_ = std::max(at, inboundFree_) + ByteTime;
    inbound_.push_back({inboundFree_, static_cast<std::uint8_t>(c)});
  }
}

std::optional<PedalLine::TimePoint> PedalLine::quiet_deadline() const {
  if (!pedal_.mid_message()) return std::nullopt;
  return lastArrival_ + QuietGap;
}

void PedalLine::queue_answer(const QByteArray& answer, TimePoint ready) {
  for (char c : answer) {
    outboundFree_ = std::max(ready, outboundFree_) + ByteTime;
    outbound_.push_back({outboundFree_, static_cast<std::uint8_t>(c)});
  }
}

std::vector<PedalLine::TimedByte> PedalLine::advance(TimePoint now) {
  // Repeats until nothing is due; line_quiet leaves the pedal with no pending message, so a
  // handled deadline does not come back.
  for (;;) {
    const std::optional<TimePoint> quiet = quiet_deadline();
    const bool byteDue = !inbound_.empty() && inbound_.front().at <= now;
    // A byte that arrives exactly at the deadline still belongs to the message.
    if (quiet && *quiet <= now && (inbound_.empty() || *quiet < inbound_.front().at)) {
      queue_answer(pedal_.line_quiet(), *quiet + ProcessingDelay);
    } else if (byteDue) {
      const TimedByte b = inbound_.front();
      inbound_.pop_front();
      lastArrival_ = b.at;
      queue_answer(pedal_.receive(b.value, b.at), b.at + ProcessingDelay);
    } else {
      break;
    }
  }
  std::vector<TimedByte> arrived;
  while (!outbound_.empty() && outbound_.front().at <= now) {
    arrived.push_back(outbound_.front());
    outbound_.pop_front();
  }
  return arrived;
}

std::optional<PedalLine::TimePoint> PedalLine::next_event() const {
  std::optional<TimePoint> next = quiet_deadline();
  auto consider = [&next](TimePoint t) {
    if (!next || t < *next) next = t;
  };
  if (!inbound_.empty()) consider(inbound_.front().at);
  if (!outbound_.empty()) consider(outbound_.front().at);
  return next;
}
