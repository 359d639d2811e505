// The bridge's side of what the pedal sends: bytes reach the host in USB packets, a full
// packet at once and a partly filled one when the bridge's latency timer runs out.
#pragma once

#include "pedalsim/PedalLine.h"

#include <QByteArray>

#include <chrono>
#include <optional>

class BridgePackets {
 public:
  static constexpr int PacketPayload = 62;
  static constexpr std::chrono::milliseconds LatencyTimer{16};

  // A byte has reached the bridge; returns what the bridge hands to the host by then.
  QByteArray add(const PedalLine::TimedByte& byte);
  // What the bridge hands over by `now` without a new byte.
  QByteArray due(PedalLine::TimePoint now);
  // When the waiting partial packet is handed over; none while nothing waits.
  std::optional<PedalLine::TimePoint> deadline() const;
  void clear() { packet_.clear(); }

 private:
  QByteArray take();
  QByteArray packet_;
  PedalLine::TimePoint started_{};
};
