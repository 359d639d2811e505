/*
 * Checks a simulated pedal that takes a byte stream of effect images and short messages, keeps
 * settings for each effect, and answers some messages with CR LF text lines; it also checks a
 * wrapper that serves the pedal on a pseudo-terminal. The helpers at the top build the wire bytes.
 * image() lays out a header holding a length, slot addresses, an effect number and a version, and
 * the message helpers put a type byte before an address or a kind and slot, then a four-byte
 * big-endian value. start_of() caches each effect's start settings so checks can compare against
 * what the messages left untouched. The pseudo-terminal tests run the server loop on a thread,
 * then stop and join it before reading the pedal and the byte record.
 */
#include "pedalsim/PedalEffects.h"
#include "pedalsim/PtyPedal.h"
#include "pedalsim/SimulatedPedal.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <thread>

namespace {
using namespace pedal;

// Each int is cut to its low byte, so values from 0 to 255 and the Msg constants can be mixed
// freely in one list.
QByteArray bytes(std::initializer_list<int> values) {
  QByteArray b;
  for (int v : values) b += static_cast<char>(v);
  return b;
}

// An effect image: the given header fields, then filler up to `held` bytes; its length field
// says `declared` (the image's own byte count unless a test says otherwise).
QByteArray image(int number, int version, const std::array<std::uint16_t, SlotCount>& addresses, int held = 200,
                 int declared = -1) {
  // A negative declared length means the image tells the truth about its own size.
  if (declared < 0) declared = held;
  // Filler byte for everything the header does not overwrite, so the body is never all zeros.
  QByteArray m(held, '\x5A');
  // The length is a 24-bit big-endian field in bytes 0 to 2; for the default of 200 this gives 00
  // 00 C8.
  m[0] = static_cast<char>(declared >> 16);
  m[1] = static_cast<char>(declared >> 8);
  m[2] = static_cast<char>(declared);
  for (int k = 0; k < SlotCount; ++k) {
    // The slot addresses sit in two runs around the number and version fields: slots 0 to 15 at
    // bytes 3 to 34, and slots 16 onward from byte 49, so slot 23 lands at bytes 63 and 64.
    const int at = k < 16 ? 3 + 2 * k : 49 + 2 * (k - 16);
    m[at] = static_cast<char>(addresses[k] >> 8);
    m[at + 1] = static_cast<char>(addresses[k]);
  }
  // Bytes 35 to 48 are cleared first, so only the number and version fields carry data between the
  // two address runs.
  for (int at = 35; at < 49; ++at) m[at] = 0;
  // Effect number in bytes 35 and 36 and version in bytes 37 and 38, both big-endian; the info
  // test reads the version back from these same offsets.
  m[35] = static_cast<char>(number >> 8);
  m[36] = static_cast<char>(number);
  m[37] = static_cast<char>(version >> 8);
  m[38] = static_cast<char>(version);
  return m;
}

// Spaces the addresses four apart, so with Base the address of slot k is 0x00A0 + 4k; slot 1 is
// 0x00A4, as the PotWrite case spells out byte by byte.
std::array<std::uint16_t, SlotCount> addresses_from(std::uint16_t first) {
  std::array<std::uint16_t, SlotCount> a{};
  for (int k = 0; k < SlotCount; ++k) a[k] = static_cast<std::uint16_t>(first + 4 * k);
  return a;
}

QByteArray position_bytes(int position) {
  // A position is scaled by PositionScale into a 32-bit value sent big-endian; the cases below
  // show position 512 becoming 0x00400000 (bytes 00 40 00 00) and 1023 becoming 0x007FE000.
  const std::uint32_t v = static_cast<std::uint32_t>(position) * PositionScale;
  return bytes({int(v >> 24) & 0xFF, int(v >> 16) & 0xFF, int(v >> 8) & 0xFF, int(v) & 0xFF});
}

// Type byte, 16-bit big-endian parameter address, then four value bytes: seven bytes in all.
QByteArray parameter_write(std::uint16_t address, int position) {
  return bytes({MsgParameterWrite, address >> 8, address & 0xFF}) + position_bytes(position);
}

// The kind byte picks the target, and the Minimum and Maximum cases below use 0 and 1 for it; the
// slot is an index, not an address.
QByteArray min_max(int kind, int slot, int position) {
  return bytes({MsgMinMax, kind, slot}) + position_bytes(position);
}

QByteArray assignment_message(const QByteArray& block) { return bytes({MsgAssignments}) + block; }

// The reply's numbers, each a line of decimal digits ended by CR LF.
std::vector<int> numbers_of(const QByteArray& reply) {
  std::vector<int> numbers;
  int start = 0;
  // Each CR LF ends one number; start marks the first byte of the line that has not been parsed
  // yet.
  for (int i = 0; i + 1 < reply.size(); ++i) {
    if (reply[i] == '\r' && reply[i + 1] == '\n') {
      bool ok = false;
      numbers.push_back(reply.mid(start, i - start).toInt(&ok));
      EXPECT_TRUE(ok) << reply.mid(start, i - start).toStdString();
      start = i + 2;
    }
  }
  // When start has not reached the end, the reply carried bytes after its last CR LF, and that
  // fails the test.
  EXPECT_EQ(start, reply.size()) << "text after the last line end";
  return numbers;
}

constexpr std::uint16_t Base = 0x00A0;

// Effect 26, version 3, addresses from Base; most tests below start from this known effect.
SimulatedPedal loaded_pedal(int number = 26) {
  SimulatedPedal p;
  EXPECT_TRUE(p.load_image(image(number, 3, addresses_from(Base))));
  return p;
}

// What an effect holds before anything was written to it.
const EffectSettings& start_of(int effectNumber) {
  // std::map never moves its nodes, so the returned reference stays valid across later insertions;
  // each effect's start settings are built once per test run.
  static std::map<int, EffectSettings> made;
  return made.try_emplace(effectNumber, start_settings(effectNumber)).first->second;
}
int start_position(int effectNumber, int slot) {
  // The cast to int32 before dividing makes the stored value read as signed, then the division
  // undoes PositionScale to get back a position.
  return static_cast<std::int32_t>(start_of(effectNumber).values[slot]) / PositionScale;
}
}  // namespace

TEST(SimulatedPedal, ReceivedImageLoadsTheEffectAndIsAnswered) {
  SimulatedPedal p;
  std::array<std::uint16_t, SlotCount> a = addresses_from(0x0100);
  // An odd address in the last slot shows that the second address run, from byte 49, is read too.
  a[23] = 0xBEEF;
  EXPECT_EQ(p.receive(image(26, 3, a, 2560)), QByteArray("Effect loaded\r\n"));
  EXPECT_TRUE(p.effect_loaded());
  EXPECT_EQ(p.effect_number(), 26);
  EXPECT_EQ(p.effect_version(), 3);
  EXPECT_EQ(p.addresses(), a);
  EXPECT_FALSE(p.mid_message());
}

TEST(SimulatedPedal, ImageDeclaringMoreThanItHoldsLoadsWhenTheLineGoesQuiet) {
  SimulatedPedal p;
  // The image says 2176 bytes but carries 2048, so the pedal keeps waiting for more bytes and does
  // not answer yet.
  EXPECT_TRUE(p.receive(image(12, 2, addresses_from(Base), 2048, 2176)).isEmpty());
  EXPECT_TRUE(p.mid_message());
  EXPECT_EQ(p.effect_number(), StartEffectNumber) << "still the effect it held";
  // Quiet on the line makes the pedal accept the short image as it stands and send the same answer
  // as a complete image.
  EXPECT_EQ(p.line_quiet(), QByteArray("Effect loaded\r\n"));
  EXPECT_EQ(p.effect_number(), 12);
  EXPECT_EQ(p.addresses(), addresses_from(Base));
  // The next message starts afresh.
  EXPECT_EQ(p.receive(bytes({MsgInfoQuery, 0})), QByteArray("R-Ivo\r\n12\r\n2\r\n7\r\n"));
}

TEST(SimulatedPedal, ImageShorterThanItsHeaderIsRefused) {
  SimulatedPedal p;
  const auto held = p.addresses();
  // Forty bytes end before the second address run and the number and version fields are complete,
  // so the pedal refuses the image.
  const QByteArray tooShort = image(4, 1, addresses_from(Base), 200).left(40);
  EXPECT_TRUE(p.receive(tooShort).isEmpty());
  EXPECT_EQ(p.line_quiet(), QByteArray("Image too short\r\n"));
  EXPECT_FALSE(p.load_image(tooShort));
  EXPECT_EQ(p.effect_number(), StartEffectNumber) << "the pedal keeps the effect it held";
  EXPECT_EQ(p.addresses(), held);
}

TEST(SimulatedPedal, UnfinishedMessageIsDroppedWhenTheLineGoesQuiet) {
  SimulatedPedal p = loaded_pedal();
  ASSERT_NE(p.position(0), 512);
  // Only four of the seven bytes of a parameter write, so the value is never applied.
  EXPECT_TRUE(p.receive(parameter_write(Base, 512).left(4)).isEmpty());
  // A cut-off ordinary message is dropped without any answer, unlike a short image, which is
  // answered.
  EXPECT_TRUE(p.line_quiet().isEmpty());
  EXPECT_FALSE(p.mid_message());
  EXPECT_EQ(p.position(0), start_position(26, 0));
  EXPECT_FALSE(p.receive(bytes({MsgInfoQuery, 0})).isEmpty());
}

struct MessageCase {
  const char* name;
  QByteArray message;
  std::function<void(const SimulatedPedal&)> check;
};

// Each case sends one message to a freshly loaded pedal, then checks that no answer came, that the
// parser is back between messages, that the state changed as expected, and that the message was
// logged last.
class SimulatedPedalMessage : public ::testing::TestWithParam<MessageCase> {};

TEST_P(SimulatedPedalMessage, ChangesTheRightStateAndIsNotAnswered) {
  SimulatedPedal p = loaded_pedal();
  EXPECT_TRUE(p.receive(GetParam().message).isEmpty());
  EXPECT_FALSE(p.mid_message());
  GetParam().check(p);
  ASSERT_FALSE(p.messages().empty());
  EXPECT_EQ(p.messages().back(), GetParam().message);
}

// An all-zero assignment block with chosen bytes set; the pair gives the byte offset and the
// value.
QByteArray block_with(std::initializer_list<std::pair<int, int>> set) {
  QByteArray block(AssignmentBlockSize, '\0');
  for (auto [at, v] : set) block[at] = static_cast<char>(v);
  return block;
}

INSTANTIATE_TEST_SUITE_P(
    Messages, SimulatedPedalMessage,
    ::testing::Values(
        MessageCase{"PotWrite", bytes({0x01, 0x00, 0xA4, 0x00, 0x40, 0x00, 0x00}),
                    [](const SimulatedPedal& p) {
                      // Position 512 is stored as 0x00400000, and slot 0 next to it keeps its
                      // start position.
                      EXPECT_EQ(p.position(1), 512);
                      EXPECT_EQ(p.value(1), 0x00400000u);
                      EXPECT_EQ(p.position(0), start_position(26, 0));
                    }},
        MessageCase{"SwitchOnLastSlot", parameter_write(Base + 4 * 23, 1023),
                    [](const SimulatedPedal& p) { EXPECT_EQ(p.value(23), 0x007FE000u); }},
        MessageCase{"WriteToUnknownAddressIgnored", parameter_write(0x7777, 512),
                    [](const SimulatedPedal& p) {
                      // An address that no slot names changes no value at all.
                      EXPECT_EQ(p.settings().values, start_of(26).values);
                    }},
        MessageCase{"Minimum", bytes({0x06, 0x00, 0x02, 0x00, 0x40, 0x00, 0x00}),
                    [](const SimulatedPedal& p) {
                      EXPECT_EQ(p.minimum(2), 512);
                      // Setting one bound leaves the other bound of the same slot at its start
                      // value.
                      EXPECT_EQ(p.maximum(2), start_of(26).maximum[2]);
                    }},
        MessageCase{"Maximum", bytes({0x06, 0x01, 0x02, 0x00, 0x20, 0x00, 0x00}),
                    [](const SimulatedPedal& p) {
                      EXPECT_EQ(p.maximum(2), 256);
                      EXPECT_EQ(p.minimum(2), start_of(26).minimum[2]);
                    }},
        MessageCase{"MinMaxOfUnknownKindIgnored", min_max(2, 2, 512),
                    [](const SimulatedPedal& p) {
                      EXPECT_EQ(p.minimum(2), start_of(26).minimum[2]);
                      EXPECT_EQ(p.maximum(2), start_of(26).maximum[2]);
                    }},
        MessageCase{"Assignments",
                    assignment_message(block_with({{16 * 1 + 4, 1}, {16 * 6 + 15, 1}, {112 + 3, 1},
                                                   {128 + 8 * 2 + 1, 1}, {128 + 8 * 6 + 7, 1}})),
                    [](const SimulatedPedal& p) {
                      EXPECT_EQ(p.assignment(1, 4), 1);
                      EXPECT_EQ(p.assignment(6, 15), 1);
                      EXPECT_EQ(p.assignment(2, 17), 1);
                      EXPECT_EQ(p.assignment(6, 23), 1);
                      EXPECT_EQ(p.assignment(0, 4), 0);
                      EXPECT_EQ(p.reverse(3), 1);
                      EXPECT_EQ(p.reverse(4), 0);
                    }},
        MessageCase{"StoreSettings", bytes({0x03, 0x09}),
                    [](const SimulatedPedal& p) {
                      EXPECT_TRUE(p.settings_stored());
                      EXPECT_EQ(p.store_count(), 1);
                      // The byte after the store message's type byte is taken as the number of
                      // stored parameters, 9 here.
                      EXPECT_EQ(p.stored_param_count(), 9);
                    }}),
    [](const ::testing::TestParamInfo<MessageCase>& info) { return std::string(info.param.name); });

TEST(SimulatedPedal, AssignmentBlockOverlapCarriesControlOneInsteadOfLaterReverseFlags) {
  SimulatedPedal p = loaded_pedal();
  // The editor writes the flags first and the second run of assignments over bytes 128..135.
  QByteArray block(AssignmentBlockSize, '\0');
  // The reverse flags for slots 0 to 23 take bytes 112 to 135, and bytes 128 to 135 also hold
  // control 0's assignments for slots 16 to 23. So byte 132 both assigns slot 20 to control 0 and
  // sets slot 20's reverse flag.
  block[112 + 3] = 1;
  block[128 + (20 - 16)] = 1;  // control I drives parameter 20
  p.receive(assignment_message(block));
  EXPECT_EQ(p.assignment(0, 20), 1);
  EXPECT_EQ(p.reverse(3), 1);
  EXPECT_EQ(p.reverse(20), 1);  // what the block holds there, though no flag was meant
  EXPECT_EQ(p.reverse(21), 0);
}

TEST(SimulatedPedal, InfoReplyGivesNameEffectVersionsAndFirmware) {
  SimulatedPedal p;
  // A fresh pedal holds the start effect, in the version its catalogue image carries.
  const QByteArray start = effect_image(StartEffectNumber);
  ASSERT_GE(start.size(), ImageHeaderSize);
  // The version is read from bytes 37 and 38 of the catalogue image, the same offsets image()
  // writes.
  const int version = static_cast<std::uint8_t>(start[37]) << 8 | static_cast<std::uint8_t>(start[38]);
  // The info reply is four lines: a name, the effect number, the effect version and a firmware
  // number, which is 7 until set_firmware_version changes it.
  EXPECT_EQ(p.receive(bytes({MsgInfoQuery, 0x00})), "R-Ivo\r\n" + QByteArray::number(StartEffectNumber) + "\r\n" +
                                                        QByteArray::number(version) + "\r\n7\r\n");
  p.load_image(image(58, 12, addresses_from(Base)));
  p.set_firmware_version(9);
  EXPECT_EQ(p.receive(bytes({MsgInfoQuery, 0x00})), QByteArray("R-Ivo\r\n58\r\n12\r\n9\r\n"));
}

TEST(SimulatedPedal, ParameterReplyLayout) {
  // Both a short and a full value section are tried; only the value section depends on the count
  // asked for.
  for (int count : {9, 24}) {
    SCOPED_TRACE(count);
    SimulatedPedal p = loaded_pedal();
    p.receive(parameter_write(Base + 4 * 0, 1023));
    p.receive(parameter_write(Base + 4 * 5, 512));
    p.receive(parameter_write(Base + 4 * 8, 1));
    p.receive(min_max(MinMaxKindMin, 1, 512));
    p.receive(min_max(MinMaxKindMax, 1, 1016));
    p.receive(min_max(MinMaxKindMax, 23, 16));
    QByteArray block(AssignmentBlockSize, '\0');
    block[16 * 3 + 5] = 1;          // control III drives parameter 5
    block[112 + 2] = 1;             // parameter 2 reversed
    block[128 + 8 * 6 + 7] = 1;     // control SW drives parameter 23
    p.receive(assignment_message(block));

    const std::vector<int> n = numbers_of(p.receive(bytes({MsgParameterRequest, count})));
    // The reply is 4 bytes per asked-for slot followed by 288 fixed bytes: 168 assignment bytes (7
    // controls by 24 slots), 24 reverse flags, 48 zeros, 24 minimum bytes and 24 maximum bytes.
    ASSERT_EQ(n.size(), static_cast<std::size_t>(4 * count + 288));
    const int b = 4 * count;
    const EffectSettings& start = start_of(26);  // what the messages above left alone
    // Slot 0 at 1023 is 0x007FE000, slot 5 at 512 is 0x00400000, and slot 8 at 1 is 0x00002000;
    // each is sent as four separate numbers.
    EXPECT_EQ(std::vector<int>(n.begin(), n.begin() + 4), (std::vector<int>{0, 0x7F, 0xE0, 0}));
    EXPECT_EQ(std::vector<int>(n.begin() + 20, n.begin() + 24), (std::vector<int>{0, 0x40, 0, 0}));
    EXPECT_EQ(std::vector<int>(n.begin() + 32, n.begin() + 36), (std::vector<int>{0, 0, 0x20, 0}));
    for (int s = 0; s < count; ++s) {
      if (s == 0 || s == 5 || s == 8) continue;
      const std::uint32_t v = start.values[s];
      EXPECT_EQ(std::vector<int>(n.begin() + 4 * s, n.begin() + 4 * s + 4),
                (std::vector<int>{int(v >> 24), int(v >> 16 & 0xFF), int(v >> 8 & 0xFF), int(v & 0xFF)}))
          << s;
    }
    for (int c = 0; c < 7; ++c) {
      for (int s = 0; s < 24; ++s) {
        const bool assigned = (c == 3 && s == 5) || (c == 6 && s == 23);
        EXPECT_EQ(n[b + 24 * c + s], assigned ? 1 : 0) << c << " " << s;
      }
    }
    for (int s = 0; s < 24; ++s) {
      EXPECT_EQ(n[b + 168 + s], s == 2 ? 1 : 0) << s;
      // Minimum 512 encodes to 63 and maximum 1016 encodes to 126, matching the byte encoding
      // table further down.
      EXPECT_EQ(n[b + 240 + s], s == 1 ? 63 : minimum_byte(start.minimum[s])) << s;
      // A maximum of 16 on slot 23 encodes to byte 1.
      EXPECT_EQ(n[b + 264 + s], s == 1 ? 126 : s == 23 ? 1 : maximum_byte(start.maximum[s])) << s;
    }
    // The 48 bytes between the reverse flags and the minimum bytes are always zero here.
    for (int i = b + 192; i < b + 240; ++i) EXPECT_EQ(n[i], 0) << i;
  }
}

TEST(SimulatedPedal, ParameterReplyOfAFreshPedalShowsItsStartSettings) {
  SimulatedPedal p;
  const QByteArray reply = p.receive(bytes({MsgParameterRequest, 3}));
  const std::vector<int> n = numbers_of(reply);
  ASSERT_EQ(n.size(), 12u + 288u);
  const EffectSettings& start = start_of(StartEffectNumber);
  for (int i = 0; i < 3; ++i) {
    std::uint32_t v = 0;
    // Rebuilds each 32-bit value from its four big-endian numbers.
    for (int b = 0; b < 4; ++b) v = v << 8 | static_cast<std::uint32_t>(n[4 * i + b]);
    EXPECT_EQ(v, start.values[i]) << i;
  }
  for (int s = 0; s < SlotCount; ++s) {
    EXPECT_EQ(n[12 + 168 + s], start.reverse[s]) << s;
    EXPECT_EQ(n[12 + 240 + s], minimum_byte(start.minimum[s])) << s;
  }
  // Guards against a start state of all zeros, which would make the comparisons above pass
  // trivially.
  EXPECT_NE(reply, QByteArray("0\r\n").repeated(12 + 288));
}

TEST(SimulatedPedal, FreshPedalsStartAlike) {
  SimulatedPedal a;
  SimulatedPedal b;
  EXPECT_EQ(a.info_reply(), b.info_reply());
  EXPECT_EQ(a.addresses(), b.addresses());
  EXPECT_EQ(a.parameter_reply(24), b.parameter_reply(24));
  // Loading the same catalogue images must keep the two pedals equal, so the start settings cannot
  // depend on chance or on the time.
  for (int number : {0x1D, 0x08}) {
    a.load_image(effect_image(number));
    b.load_image(effect_image(number));
    EXPECT_EQ(a.parameter_reply(24), b.parameter_reply(24)) << number;
  }
  EXPECT_NE(start_of(StartEffectNumber).values, start_of(0x1D).values) << "each effect has settings of its own";
}

// Harmonizer (pots, switches, a multi-switch), Guitar Synth (all 24 slots), Compressor (pots
// only), Hi-Gain Amp, Arpeggiator (two multi-switches).
class StartSettings : public ::testing::TestWithParam<int> {};

TEST_P(StartSettings, AreVariedAndValidForEachKindOfParameter) {
  const int number = GetParam();
  // The layout puts the pots first in the slots, then the switches, then one slot per
  // multi-switch.
  const auto layout = effect_layout(number);
  ASSERT_TRUE(layout);
  SimulatedPedal p;
  ASSERT_TRUE(p.load_image(effect_image(number)));
  ASSERT_EQ(p.effect_number(), number);
  const int pots = layout->pots;
  const int switchesEnd = pots + layout->switches;
  const int count = layout->count();

  std::set<int> potPositions;
  for (int i = 0; i < pots; ++i) {
    EXPECT_GT(p.position(i), 0) << i;
    EXPECT_LE(p.position(i), MaxPosition) << i;
    potPositions.insert(p.position(i));
  }
  EXPECT_GT(potPositions.size(), 1u) << "the pots sit at different positions";
  int on = 0;
  for (int i = pots; i < switchesEnd; ++i) {
    EXPECT_TRUE(p.position(i) == 0 || p.position(i) == MaxPosition) << i;
    on += p.position(i) == MaxPosition;
  }
  if (layout->switches > 0) {
    EXPECT_GT(on, 0);
  }
  for (int m = 0; m < static_cast<int>(layout->multiSwitchOptions.size()); ++m) {
    const int i = switchesEnd + m;
    // A multi-switch with n options uses steps of 1024/n, and its start position must be an exact
    // option other than the first, that is an index from 1 to n−1.
    const int step = 1024 / layout->multiSwitchOptions[m];
    EXPECT_EQ(p.position(i) % step, 0) << "an option's own position, slot " << i;
    EXPECT_GT(p.position(i) / step, 0) << i;
    EXPECT_LT(p.position(i) / step, layout->multiSwitchOptions[m]) << i;
  }

  int drivenPots = 0;
  int reversed = 0;
  for (int k = 0; k < SlotCount; ++k) {
    int controls = 0;
    for (int c = 0; c < ControlCount; ++c) controls += p.assignment(c, k);
    EXPECT_LE(controls, 1) << "one control at most drives slot " << k;
    if (k < pots) drivenPots += controls;
    reversed += p.reverse(k);
    // Slots past the effect's own parameters hold no value, no control and no reverse flag.
    if (k >= count) {
      EXPECT_EQ(p.value(k), 0u) << k;
      EXPECT_EQ(controls, 0) << k;
      EXPECT_EQ(p.reverse(k), 0) << k;
    }
  }
  EXPECT_GE(drivenPots, 1);
  EXPECT_LT(drivenPots, pots) << "a pot without a control too";
  EXPECT_GE(reversed, 1);
  for (int i = 0; i < pots; ++i) {
    EXPECT_LT(p.minimum(i), p.maximum(i)) << i;
    // Positions that the reply's bytes carry exactly.
    EXPECT_EQ(minimum_byte(p.minimum(i)) * 8 + 8, p.minimum(i)) << i;
    if (p.maximum(i) != MaxPosition) {
      EXPECT_EQ(maximum_byte(p.maximum(i)) * 8 + 8, p.maximum(i)) << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Effects, StartSettings, ::testing::Values(StartEffectNumber, 0x1D, 0x08, 0x1B, 0x2E));

TEST(SimulatedPedal, MinimumAndMaximumByteEncoding) {
  struct Case {
    int position;
    int minByte;
    int maxByte;
  };
  // The cases fit byte = (position − 8) / 8, kept within 0 to 255; the maximum never goes below 1,
  // except that 1023 maps to 0.
  const Case cases[] = {{0, 0, 1},       {8, 0, 1},       {16, 1, 1},       {512, 63, 63},
                        {1016, 126, 126}, {1023, 126, 0},  {1024, 127, 127}, {2048, 255, 255},
                        {4096, 255, 255}, {-100, 0, 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(minimum_byte(c.position), c.minByte) << c.position;
    EXPECT_EQ(maximum_byte(c.position), c.maxByte) << c.position;
  }
}

TEST(SimulatedPedal, EffectsKeepTheirOwnSettings) {
  SimulatedPedal p;
  p.receive(image(5, 1, addresses_from(0x0100)));
  p.receive(parameter_write(0x0100, 300));
  p.receive(min_max(MinMaxKindMax, 0, 800));
  p.receive(image(7, 1, addresses_from(0x0200)));
  EXPECT_EQ(p.position(0), start_position(7, 0));
  EXPECT_EQ(p.maximum(0), start_of(7).maximum[0]);
  p.receive(parameter_write(0x0200, 100));
  p.receive(image(5, 1, addresses_from(0x0100)));
  EXPECT_EQ(p.position(0), 300);
  EXPECT_EQ(p.maximum(0), 800);
  EXPECT_EQ(p.settings(7).values[0], 100u * PositionScale);
}

TEST(SimulatedPedal, SharedAddressHoldsTheValueInEverySlotThatNamesIt) {
  // Slots 1 to 23 all share address 0, so one write to 0 reaches every one of them; slot 0 has its
  // own address and stays as it was.
  std::array<std::uint16_t, SlotCount> a{};  // unused slots hold 0000 ...
  a[0] = 0x0010;
  a[1] = 0x0000;  // ... and so does a real parameter
  SimulatedPedal p;
  p.load_image(image(3, 1, a));
  p.receive(parameter_write(0x0000, 700));
  EXPECT_EQ(p.position(1), 700);
  EXPECT_EQ(p.position(0), start_position(3, 0));
  EXPECT_EQ(p.position(5), 700);
}

TEST(SimulatedPedal, WritesToAFreshPedalReachItsStartEffect) {
  SimulatedPedal p;
  ASSERT_TRUE(p.effect_loaded());
  ASSERT_EQ(p.effect_number(), StartEffectNumber);
  // The start effect already has addresses before any image arrives, so writes work straight away.
  const std::uint16_t first = p.addresses()[0];
  ASSERT_NE(p.position(0), 700);
  p.receive(parameter_write(first, 700));
  EXPECT_EQ(p.position(0), 700);
  p.receive(parameter_write(0x7777, 600));  // no parameter of the effect has this address
  for (int k = 1; k < SlotCount; ++k) EXPECT_EQ(p.value(k), start_of(StartEffectNumber).values[k]) << k;
}

TEST(SimulatedPedal, UnknownFirstBytesAreSkipped) {
  SimulatedPedal p = loaded_pedal(4);
  // Bytes that do not begin a known message are skipped until the info query; only the query is
  // logged as a message.
  EXPECT_EQ(p.receive(bytes({0x09, 0xFF, 0x80, MsgInfoQuery, 0x00})), QByteArray("R-Ivo\r\n4\r\n3\r\n7\r\n"));
  ASSERT_EQ(p.messages().size(), 1u);
}

TEST(SimulatedPedal, FeedsSplitAnywhereGiveTheSameResult) {
  // One stream holds every kind of message; feeding it split at each cut point, or one byte at a
  // time, must give the same replies and state as feeding it whole.
  QByteArray stream = image(9, 2, addresses_from(Base), 300);
  stream += parameter_write(Base + 4, 640);
  stream += min_max(MinMaxKindMin, 1, 96);
  QByteArray block(AssignmentBlockSize, '\0');
  block[16 * 2 + 1] = 1;
  block[112 + 1] = 1;
  stream += assignment_message(block);
  stream += bytes({MsgStoreSettings, 9});
  stream += bytes({MsgInfoQuery, 0});
  stream += bytes({MsgParameterRequest, 9});

  SimulatedPedal whole;
  const QByteArray expected = whole.receive(stream);
  ASSERT_TRUE(expected.startsWith("Effect loaded\r\nR-Ivo\r\n9\r\n2\r\n7\r\n"));
  auto same_as_whole = [&](const SimulatedPedal& p, const QByteArray& answer) {
    EXPECT_EQ(answer, expected);
    EXPECT_EQ(p.parameter_reply(24), whole.parameter_reply(24));
    EXPECT_EQ(p.store_count(), 1);
    EXPECT_EQ(p.messages(), whole.messages());
  };
  for (int cut = 0; cut <= stream.size(); ++cut) {
    SimulatedPedal p;
    QByteArray answer = p.receive(stream.left(cut));
    answer += p.receive(stream.mid(cut));
    SCOPED_TRACE(cut);
    same_as_whole(p, answer);
    // Stops at the first failing cut so one fault does not repeat for every cut point after it.
    if (HasFailure()) break;
  }
  SimulatedPedal oneByOne;
  QByteArray answer;
  // The single-byte overload of receive is exercised here as well.
  for (char c : stream) answer += oneByOne.receive(static_cast<std::uint8_t>(c));
  same_as_whole(oneByOne, answer);
}

TEST(SimulatedPedal, BootloaderAnswersNothingButTheSyncUntilSynced) {
  SimulatedPedal p(SimulatedPedal::Mode::Bootloader);
  // Before the sync the chip is measuring the line's speed and answers nothing.
  EXPECT_EQ(p.receive(bytes({0x00, 0x05, 0x79, 0xFF})), QByteArray());
  EXPECT_FALSE(p.bootloader().synced());
  EXPECT_EQ(p.receive(bytes({0x7F})), bytes({0x79}));
  EXPECT_TRUE(p.bootloader().synced());
  // Then bytes come in pairs: an unknown command is refused after its complement.
  EXPECT_EQ(p.receive(bytes({0x05})), QByteArray());
  EXPECT_EQ(p.receive(bytes({0xFA})), bytes({0x1F}));
  EXPECT_EQ(p.bootloader().syncCount(), 1);
  // Nothing reached the effect side: no message, the effect it held, its settings as they were.
  EXPECT_TRUE(p.messages().empty());
  EXPECT_EQ(p.effect_number(), StartEffectNumber);
  EXPECT_EQ(p.settings().values, start_of(StartEffectNumber).values);
}

TEST(SimulatedPedal, RecordsReceivedBytesWithTheirTimes) {
  SimulatedPedal p;
  const auto t0 = std::chrono::steady_clock::time_point(std::chrono::seconds(5));
  // This byte arrives before recording is switched on, so it must not show up in the record.
  p.receive(bytes({MsgInfoQuery}), t0);
  p.set_recording(true);
  p.receive(bytes({0x00}), t0 + std::chrono::milliseconds(1));
  p.receive(bytes({0x7E}), t0 + std::chrono::milliseconds(2));
  const auto got = p.take_received();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].value, 0x00);
  EXPECT_EQ(got[0].at, t0 + std::chrono::milliseconds(1));
  EXPECT_EQ(got[1].value, 0x7E);
  // take_received hands over the recorded bytes and leaves the record empty.
  EXPECT_TRUE(p.received().empty());
}

namespace {
// A client of the pseudo-terminal, as a serial tool would be.
class PtyClient {
 public:
  // O_NOCTTY keeps the pseudo-terminal from becoming the test process's controlling terminal.
  explicit PtyClient(const QString& path) : fd_(::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY)) {}
  ~PtyClient() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  // ASSERT inside a void member only returns from send, so the test carries on after a short
  // write.
  void send(const QByteArray& b) { ASSERT_EQ(::write(fd_, b.constData(), b.size()), b.size()); }
  // Reads until `count` bytes came, or gives up after a time that only a fault takes.
  QByteArray receive(int count) {
    QByteArray got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Polls in 50 ms steps and may stop with fewer bytes than asked for; the caller's comparison
    // then shows what arrived.
    while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 50) > 0 && (p.revents & POLLIN)) {
        char buffer[512];
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n > 0) got.append(buffer, n);
      }
    }
    return got;
  }

 private:
  int fd_;
};
}  // namespace

TEST(PtyPedal, ServesThePedalOnAPseudoTerminal) {
  PtyPedal served;
  QString error;
  ASSERT_TRUE(served.open(&error)) << error.toStdString();
  // A folder of this run's own: two runs at once must not share the record.
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString recordPath = folder.filePath("pedalsim_record.txt");
  ASSERT_TRUE(served.record_to(recordPath, &error)) << error.toStdString();
  // run() blocks serving clients until stop() is called, so it goes on its own thread.
  std::thread runner([&served] { served.run(); });
  {
    PtyClient client(served.slave_path());
    ASSERT_TRUE(client.ok());
    client.send(image(21, 4, addresses_from(Base)));
    const QByteArray loaded("Effect loaded\r\n");
    EXPECT_EQ(client.receive(loaded.size()), loaded);
    client.send(bytes({MsgInfoQuery, 0}));
    const QByteArray info("R-Ivo\r\n21\r\n4\r\n7\r\n");
    EXPECT_EQ(client.receive(info.size()), info);
  }
  // A client that comes after another left is served too.
  {
    PtyClient client(served.slave_path());
    client.send(bytes({MsgParameterRequest, 24}));
    // The expected length comes from a fresh pedal's reply, since the reply is measured in bytes,
    // not numbers; 24 slots give 4*24+288 = 384 numbers.
    EXPECT_EQ(numbers_of(client.receive(static_cast<int>(SimulatedPedal().parameter_reply(24).size()))).size(),
              384u);
  }
  // Stopping and joining before with_pedal means the served pedal is no longer being changed while
  // it is read.
  served.stop();
  runner.join();
  served.with_pedal([](SimulatedPedal& p) { EXPECT_EQ(p.effect_number(), 21); });

  QFile record(recordPath);
  ASSERT_TRUE(record.open(QIODevice::ReadOnly));
  const QList<QByteArray> lines = record.readAll().split('\n');
  // The record has at least one line per byte received: the 200-byte image, the two-byte info
  // query and the two-byte parameter request.
  ASSERT_GE(lines.size(), 200 + 2 + 2);
  EXPECT_TRUE(lines[0].endsWith(" 00")) << lines[0].toStdString();  // the image's length field
  EXPECT_TRUE(lines[200].endsWith(" 05")) << lines[200].toStdString();
}

TEST(PtyPedal, BootloaderModeAnswersTheSync) {
  PtyPedal served(SimulatedPedal::Mode::Bootloader);
  QString error;
  ASSERT_TRUE(served.open(&error)) << error.toStdString();
  std::thread runner([&served] { served.run(); });
  PtyClient client(served.slave_path());
  client.send(bytes({0x7F}));
  EXPECT_EQ(client.receive(1), bytes({0x79}));
  served.stop();
  runner.join();
}
