/*
 * Turns the editor's byte stream into pedal state and answers. In bootloader mode each byte goes
 * to the bootloader; otherwise it joins pending_, expected_length decides from the first bytes how
 * long the message is, and finish_message logs the complete message and dispatches it to a
 * handler. Writes, ranges and assignments land in the EffectSettings of the loaded effect number,
 * which held creates from start_settings on first use, so each effect keeps its own settings
 * across image loads. Replies are built from that state as decimal text lines.
 */
#include "pedalsim/SimulatedPedal.h"

#include "pedalsim/PedalEffects.h"

#include <algorithm>

using namespace pedal;

namespace {
std::uint8_t byte_at(const QByteArray& m, int i) { return static_cast<std::uint8_t>(m.at(i)); }
std::uint16_t word_at(const QByteArray& m, int i) {
  return static_cast<std::uint16_t>(byte_at(m, i) << 8 | byte_at(m, i + 1));
}
std::uint32_t long_at(const QByteArray& m, int i) {
  return static_cast<std::uint32_t>(byte_at(m, i)) << 24 | static_cast<std::uint32_t>(byte_at(m, i + 1)) << 16 |
         static_cast<std::uint32_t>(byte_at(m, i + 2)) << 8 | byte_at(m, i + 3);
}
// Read as signed so negative positions survive the division; 0x00100000 (1048576) divided by 8192
// is position 128.
int position_of(std::uint32_t value) { return static_cast<std::int32_t>(value) / PositionScale; }

// Image header: addresses 0..15 from byte 3, seven words from byte 35, addresses 16..23 from byte 49.
constexpr int FirstAddressesAt = 3;
constexpr int HeaderWordsAt = 35;
constexpr int LaterAddressesAt = 49;
constexpr int FirstRunSlots = 16;
// Assignment block: controls × 16 slots, then the reverse flags, then controls × 8 slots.
constexpr int ReverseFlagsAt = 112;
constexpr int SecondRunAt = 128;
constexpr int SecondRunSlots = 8;
// Parameter reply sections after the values.
constexpr int ReplyReverseAt = 168;
constexpr int ReplyMinimumAt = 240;
constexpr int ReplyMaximumAt = 264;
constexpr int ReplyTrailerSize = 288;
}  // namespace

std::uint8_t pedal::minimum_byte(int position) {
  // Encodes (position − 8) / 8 clamped to a byte: 16 gives 1, 520 gives 64, anything below 16
  // gives 0.
  return static_cast<std::uint8_t>(std::clamp((position - 8) / 8, 0, 255));
}

std::uint8_t pedal::maximum_byte(int position) {
  // MaxPosition is byte 0; other maxima use the minimum's encoding but never below 1, so a maximum
  // of 8 goes out as 1.
  if (position == MaxPosition) return 0;
  // Byte 0 reads back as 1023, so a small maximum takes the smallest byte that means itself.
  return static_cast<std::uint8_t>(std::clamp((position - 8) / 8, 1, 255));
}

// Loads the catalogue's start effect at once; an empty image from the catalogue leaves the pedal
// with no effect loaded.
SimulatedPedal::SimulatedPedal(Mode mode) : mode_(mode) { load_image(effect_image(StartEffectNumber)); }

void SimulatedPedal::set_mode(Mode mode) {
  mode_ = mode;
  // A half-received message is dropped on any mode change.
  pending_.clear();
  if (mode == Mode::Bootloader) bootloader_.reset();
}

const EffectSettings& SimulatedPedal::settings(int effectNumber) const { return held(effectNumber); }

// const yet inserting, through the mutable map: reading an unseen effect creates and keeps its
// start settings, and std::map keeps the returned reference valid as other effects are added.
EffectSettings& SimulatedPedal::held(int effectNumber) const {
  auto it = effects_.find(effectNumber);
  if (it == effects_.end()) it = effects_.emplace(effectNumber, start_settings(effectNumber)).first;
  return it->second;
}

std::vector<SimulatedPedal::ReceivedByte> SimulatedPedal::take_received() {
  std::vector<ReceivedByte> taken;
  taken.swap(received_);
  return taken;
}

QByteArray SimulatedPedal::receive(const QByteArray& bytes, TimePoint at) {
  QByteArray answer;
  for (char c : bytes) answer += receive(static_cast<std::uint8_t>(c), at);
  return answer;
}

QByteArray SimulatedPedal::receive(std::uint8_t byte, TimePoint at) {
  if (recording_) received_.push_back({at, byte});
  if (mode_ == Mode::Bootloader) {
    QByteArray answer = bootloader_.receive(byte);
    // After the bootloader's Go, later bytes go to the effect protocol.
    if (bootloader_.started()) mode_ = Mode::Effect;
    return answer;
  }
  pending_ += static_cast<char>(byte);
  const int length = expected_length();
  if (length < 0) {
    // Not the start of any message: skipped, as the pedal ignores what it does not know.
    pending_.clear();
    return {};
  }
  // Length 0 means the header is not complete yet, as with an image of fewer than three bytes.
  if (length == 0 || pending_.size() < length) return {};
  return finish_message();
}

QByteArray SimulatedPedal::line_quiet() {
  if (pending_.isEmpty()) return {};
  // Only an image may end on silence, and it is handled with what arrived even when shorter than
  // declared.
  if (byte_at(pending_, 0) == MsgImage) return finish_message();
  pending_.clear();
  return {};
}

int SimulatedPedal::expected_length() const {
  switch (byte_at(pending_, 0)) {
    case MsgImage:
      // The image's first three bytes are its own length, counting themselves.
      if (pending_.size() < 3) return 0;
      // The first three bytes read as a big-endian 24-bit length; byte 0 is 0x00 for an image, so
      // 00 01 20 gives 288. A value below 3 becomes 3 so the message still ends.
      return std::max(3, byte_at(pending_, 0) << 16 | word_at(pending_, 1));
    case MsgParameterWrite:
      return 7;
    case MsgParameterRequest:
      return 2;
    case MsgStoreSettings:
      return 2;
    case MsgAssignments:
      return 1 + AssignmentBlockSize;
    case MsgInfoQuery:
      return 2;
    case MsgMinMax:
      return 7;
    default:
      return -1;
  }
}

QByteArray SimulatedPedal::finish_message() {
  QByteArray message;
  message.swap(pending_);
  messages_.push_back(message);
  // Keeps the log at MessageLogLimit by dropping the oldest message.
  if (messages_.size() > MessageLogLimit) messages_.pop_front();
  return handle(message);
}

QByteArray SimulatedPedal::handle(const QByteArray& m) {
  switch (byte_at(m, 0)) {
    case MsgImage:
      return handle_image(m);
    case MsgParameterWrite:
      handle_parameter_write(m);
      return {};
    case MsgParameterRequest:
      return parameter_reply(byte_at(m, 1));
    case MsgStoreSettings:
      // Only counts the store and keeps the parameter count byte; no settings change.
      ++storeCount_;
      storedParamCount_ = byte_at(m, 1);
      return {};
    case MsgAssignments:
      handle_assignments(m);
      return {};
    case MsgInfoQuery:
      return info_reply();
    case MsgMinMax:
      handle_min_max(m);
      return {};
    default:
      return {};
  }
}

QByteArray SimulatedPedal::handle_image(const QByteArray& image) {
  return load_image(image) ? QByteArray(ImageLoadedText) : QByteArray(ImageRejectedText);
}

bool SimulatedPedal::load_image(const QByteArray& image) {
  // A short image changes nothing, so the previous effect stays loaded.
  if (image.size() < ImageHeaderSize) return false;
  for (int k = 0; k < FirstRunSlots; ++k) addresses_[k] = word_at(image, FirstAddressesAt + 2 * k);
  for (int k = FirstRunSlots; k < SlotCount; ++k) {
    addresses_[k] = word_at(image, LaterAddressesAt + 2 * (k - FirstRunSlots));
  }
  // From here current() uses the settings held for this effect number.
  effectNumber_ = word_at(image, HeaderWordsAt);
  effectVersion_ = word_at(image, HeaderWordsAt + 2);
  loaded_ = true;
  return true;
}

void SimulatedPedal::handle_parameter_write(const QByteArray& m) {
  // Writes before any image has loaded are ignored.
  if (!loaded_) return;
  const std::uint16_t address = word_at(m, 1);
  // Unused slots share address 0000 with a real parameter in some images; the value lives at
  // the address, so every slot that names it holds it.
  for (int k = 0; k < SlotCount; ++k) {
    if (addresses_[k] == address) current().values[k] = long_at(m, 3);
  }
}

void SimulatedPedal::handle_min_max(const QByteArray& m) {
  const int kind = byte_at(m, 1);
  const int slot = byte_at(m, 2);
  // Only the slot is checked; a kind other than minimum or maximum changes nothing.
  if (slot >= SlotCount) return;
  const int position = position_of(long_at(m, 3));
  if (kind == MinMaxKindMin) current().minimum[slot] = position;
  if (kind == MinMaxKindMax) current().maximum[slot] = position;
}

void SimulatedPedal::handle_assignments(const QByteArray& m) {
  const QByteArray block = m.mid(1);
  EffectSettings& s = current();
  // Slots 0..15 of control c come from block byte 16c+p and slots 16..23 from 128+8c+(p−16);
  // control 2, slot 18 reads byte 146.
  for (int c = 0; c < ControlCount; ++c) {
    for (int p = 0; p < FirstRunSlots; ++p) s.assignments[c][p] = byte_at(block, FirstRunSlots * c + p);
    for (int p = FirstRunSlots; p < SlotCount; ++p) {
      s.assignments[c][p] = byte_at(block, SecondRunAt + SecondRunSlots * c + (p - FirstRunSlots));
    }
  }
  // Flags 16..23 sit where the second run of assignments is written, so they are whatever
  // the block holds there.
  for (int i = 0; i < SlotCount; ++i) s.reverse[i] = byte_at(block, ReverseFlagsAt + i);
}

QByteArray SimulatedPedal::info_reply() const {
  // Four CRLF-ended lines: the fixed first line, then effect number, effect version and firmware
  // version in decimal.
  return QByteArray(InfoFirstLine) + "\r\n" + QByteArray::number(effectNumber_) + "\r\n" +
         QByteArray::number(effectVersion_) + "\r\n" + QByteArray::number(firmwareVersion_) + "\r\n";
}

QByteArray SimulatedPedal::parameter_reply(int paramCount) const {
  const EffectSettings& s = settings();
  // After four big-endian bytes per requested parameter come assignments at base+24c+p, reverse
  // flags at base+168, minimums at base+240 and maximums at base+264, 288 numbers in all;
  // paramCount 3 gives 300 numbers.
  const int count = 4 * paramCount + ReplyTrailerSize;
  std::vector<std::uint8_t> numbers(static_cast<std::size_t>(count), 0);
  // When more parameters are asked for than SlotCount, the extra value bytes stay zero.
  for (int i = 0; i < std::min(paramCount, SlotCount); ++i) {
    for (int b = 0; b < 4; ++b) numbers[4 * i + b] = static_cast<std::uint8_t>(s.values[i] >> (24 - 8 * b));
  }
  const int base = 4 * paramCount;
  for (int c = 0; c < ControlCount; ++c) {
    for (int p = 0; p < SlotCount; ++p) numbers[base + SlotCount * c + p] = s.assignments[c][p];
  }
  for (int p = 0; p < SlotCount; ++p) {
    numbers[base + ReplyReverseAt + p] = s.reverse[p];
    numbers[base + ReplyMinimumAt + p] = minimum_byte(s.minimum[p]);
    numbers[base + ReplyMaximumAt + p] = maximum_byte(s.maximum[p]);
  }
  QByteArray reply;
  // Each number goes out as its decimal text followed by CR LF, so 255 becomes the three digits
  // 255 and a line end.
  for (std::uint8_t n : numbers) reply += QByteArray::number(n) + "\r\n";
  return reply;
}
