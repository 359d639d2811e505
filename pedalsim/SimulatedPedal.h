// A model of the pedal: takes the byte stream the editor sends, keeps the effect's settings
// per effect number, and gives the bytes the pedal answers. A fresh pedal holds an effect of
// the catalogue, and every effect starts with settings of its own (PedalEffects). No timing
// here: the line around it (PedalLine) says when bytes arrive and when the line has gone quiet.
#pragma once

#include "pedalsim/Stm32Bootloader.h"

#include <QByteArray>

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <vector>

namespace pedal {
// First byte of each message.
constexpr std::uint8_t MsgImage = 0x00;
constexpr std::uint8_t MsgParameterWrite = 0x01;
constexpr std::uint8_t MsgParameterRequest = 0x02;
constexpr std::uint8_t MsgStoreSettings = 0x03;
constexpr std::uint8_t MsgAssignments = 0x04;
constexpr std::uint8_t MsgInfoQuery = 0x05;
constexpr std::uint8_t MsgMinMax = 0x06;

constexpr int SlotCount = 24;
constexpr int ControlCount = 7;
constexpr int PositionScale = 8192;  // a position goes on the wire times this
constexpr int MaxPosition = 1023;
constexpr int ImageHeaderSize = 65;
constexpr int AssignmentBlockSize = 192;
constexpr int MinMaxKindMin = 0;
constexpr int MinMaxKindMax = 1;

constexpr const char* ImageLoadedText = "Effect loaded\r\n";
constexpr const char* ImageRejectedText = "Image too short\r\n";
constexpr const char* InfoFirstLine = "R-Ivo";
constexpr int DefaultFirmwareVersion = 7;

// The settings the pedal keeps for one effect; as constructed, all cleared.
struct EffectSettings {
  std::array<std::uint32_t, SlotCount> values{};  // position × 8192, as written
  std::array<std::array<std::uint8_t, SlotCount>, ControlCount> assignments{};
  std::array<std::uint8_t, SlotCount> reverse{};
  std::array<int, SlotCount> minimum{};
  std::array<int, SlotCount> maximum;
  EffectSettings() { maximum.fill(MaxPosition); }
};

// The parameter reply's one-byte encodings of a pot's range.
std::uint8_t minimum_byte(int position);
std::uint8_t maximum_byte(int position);
}  // namespace pedal

class SimulatedPedal {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  enum class Mode { Effect, Bootloader };
  struct ReceivedByte {
    TimePoint at;
    std::uint8_t value;
  };

  explicit SimulatedPedal(Mode mode = Mode::Effect);

  // Bytes from the line; returns what the pedal answers to the messages they complete.
  QByteArray receive(const QByteArray& bytes, TimePoint at = {});
  QByteArray receive(std::uint8_t byte, TimePoint at = {});
  // The line has been quiet for a while: an image ends with what arrived of it (one shipped
  // image declares more bytes than it holds); any other unfinished message is dropped.
  QByteArray line_quiet();
  // True while a message has begun and not ended, so the line should report quiet.
  bool mid_message() const { return !pending_.isEmpty(); }

  Mode mode() const { return mode_; }
  // Entering the bootloader resets it as a reset into it would; its flash stays.
  void set_mode(Mode mode);
  // The bootloader's Go starts the firmware, and the pedal then speaks its effect protocol.
  const Stm32Bootloader& bootloader() const { return bootloader_; }
  Stm32Bootloader& bootloader() { return bootloader_; }

  // Loads an effect from its image as a received image would, without an answer.
  // False (and nothing changes) when the image is shorter than its header.
  bool load_image(const QByteArray& image);
  bool effect_loaded() const { return loaded_; }
  int effect_number() const { return effectNumber_; }
  int effect_version() const { return effectVersion_; }
  const std::array<std::uint16_t, pedal::SlotCount>& addresses() const { return addresses_; }

  // The settings of the loaded effect, or of any effect number: what the pedal holds for
  // it, its start settings until then.
  const pedal::EffectSettings& settings() const { return settings(effectNumber_); }
  const pedal::EffectSettings& settings(int effectNumber) const;
  std::uint32_t value(int slot) const { return settings().values.at(slot); }
  int position(int slot) const { return static_cast<std::int32_t>(value(slot)) / pedal::PositionScale; }
  int assignment(int control, int slot) const { return settings().assignments.at(control).at(slot); }
  int reverse(int slot) const { return settings().reverse.at(slot); }
  int minimum(int slot) const { return settings().minimum.at(slot); }
  int maximum(int slot) const { return settings().maximum.at(slot); }

  int store_count() const { return storeCount_; }
  bool settings_stored() const { return storeCount_ > 0; }
  int stored_param_count() const { return storedParamCount_; }

  int firmware_version() const { return firmwareVersion_; }
  void set_firmware_version(int version) { firmwareVersion_ = version; }

  // The answers, from the state as it stands.
  QByteArray info_reply() const;
  QByteArray parameter_reply(int paramCount) const;

  // Every complete message received, oldest first (the latest MessageLogLimit are kept).
  static constexpr std::size_t MessageLogLimit = 4096;
  const std::deque<QByteArray>& messages() const { return messages_; }
  void clear_messages() { messages_.clear(); }
  // Every received byte with the time it arrived, while recording is on.
  void set_recording(bool on) { recording_ = on; }
  const std::vector<ReceivedByte>& received() const { return received_; }
  std::vector<ReceivedByte> take_received();

 private:
  // Length of the message that begins pending_, 0 while its first bytes do not yet tell.
  int expected_length() const;
  QByteArray finish_message();
  QByteArray handle(const QByteArray& message);
  QByteArray handle_image(const QByteArray& image);
  void handle_parameter_write(const QByteArray& m);
  void handle_min_max(const QByteArray& m);
  void handle_assignments(const QByteArray& m);
  pedal::EffectSettings& current() { return held(effectNumber_); }
  pedal::EffectSettings& held(int effectNumber) const;

  Mode mode_;
  Stm32Bootloader bootloader_;
  QByteArray pending_;

  bool loaded_ = false;
  int effectNumber_ = 0;
  int effectVersion_ = 0;
  std::array<std::uint16_t, pedal::SlotCount> addresses_{};
  // Filled in as effects are first looked at, each with its start settings.
  mutable std::map<int, pedal::EffectSettings> effects_;
  int storeCount_ = 0;
  int storedParamCount_ = 0;
  int firmwareVersion_ = pedal::DefaultFirmwareVersion;

  std::deque<QByteArray> messages_;
  bool recording_ = false;
  std::vector<ReceivedByte> received_;
};
