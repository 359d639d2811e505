/*
 * Gathers the pedal's bytes into one pending packet whose first byte starts the latency timer. add
 * hands over a timed-out packet before appending, and a full one at 62 bytes; due and deadline let
 * a clock hand over a partial packet.
 */
#include "pedalsim/BridgePackets.h"

QByteArray BridgePackets::take() {
  QByteArray out = packet_;
  packet_.clear();
  return out;
}

QByteArray BridgePackets::due(PedalLine::TimePoint now) {
  if (!packet_.isEmpty() && started_ + LatencyTimer <= now) return take();
  return QByteArray();
}

QByteArray BridgePackets::add(const PedalLine::TimedByte& byte) {
  QByteArray out = due(byte.at);
  // Only a packet's first byte sets the start, so later bytes do not push the timer back.
  if (packet_.isEmpty()) started_ = byte.at;
  packet_ += static_cast<char>(byte.value);
  if (packet_.size() == PacketPayload) out += take();
  return out;
}

std::optional<PedalLine::TimePoint> BridgePackets::deadline() const {
  if (packet_.isEmpty()) return std::nullopt;
  return started_ + LatencyTimer;
}
