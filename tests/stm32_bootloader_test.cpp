// The simulated bootloader against the published USART protocol, spoken here from the host's
// side with nothing taken from the editor's own bootloader client.
#include "pedalsim/SimulatedPedal.h"
#include "pedalsim/Stm32Bootloader.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {
using namespace stm32;
using EraseCommand = Stm32Bootloader::EraseCommand;

// Each int is cut to its low byte by the char cast, so 0xFF and 128 are written as the raw byte
// values.
QByteArray bytes(std::initializer_list<int> values) {
  QByteArray b;
  for (int v : values) b += static_cast<char>(v);
  return b;
}

// A command code followed by its complement, so 0x31 becomes 0x31 0xCE; the checks below rely on a
// pair whose second byte is not this complement being refused.
QByteArray command(int code) { return bytes({code, code ^ 0xFF}); }

// A block followed by the XOR of its bytes.
QByteArray with_checksum(QByteArray block) {
  // The XOR starts at 0, so a single byte is its own checksum; for {0x01, 1, 3}, 0x01 ^ 0x01 ^
  // 0x03 gives 0x03 appended.
  char x = 0;
  for (char c : block) x = static_cast<char>(x ^ c);
  return block + x;
}

QByteArray address(std::uint32_t a) {
  // Big-endian, high byte first, then the XOR: 0x08000100 is sent as 08 00 01 00 09.
  return with_checksum(bytes({int(a >> 24), int(a >> 16) & 0xFF, int(a >> 8) & 0xFF, int(a) & 0xFF}));
}

// The length byte is the count minus one, so a 256-byte block is announced as 0xFF. The checksum
// covers the length byte as well as the data.
QByteArray data_block(const QByteArray& data) { return with_checksum(static_cast<char>(data.size() - 1) + data); }

// The protocol's ACK and NACK bytes, compared against the chip's answers.
const QByteArray Ack = bytes({0x79});
const QByteArray Nack = bytes({0x1F});

class Bootloader : public ::testing::Test {
 protected:
  // A new chip per call means erased flash, no sync and no recorded writes, so cases cannot leak
  // into each other. A failed ASSERT here returns only from this helper.
  void sync(EraseCommand erase = EraseCommand::Erase) {
    chip = Stm32Bootloader(erase);
    ASSERT_EQ(send(bytes({0x7F})), Ack);
  }
  // The answers to all bytes are concatenated, and a byte that draws no answer adds nothing. An
  // empty result therefore means the chip is still waiting for more input.
  QByteArray send(const QByteArray& b) {
    QByteArray answer;
    for (char c : b) answer += chip.receive(static_cast<std::uint8_t>(c));
    return answer;
  }
  QByteArray write(std::uint32_t at, const QByteArray& data) {
    // An accepted write answers three ACKs, one each after the command, the address and the data
    // block.
    return send(command(0x31) + address(at) + data_block(data));
  }
  QByteArray read(std::uint32_t at, int count) {
    // The length goes as count minus one plus its complement; 10 bytes is sent as 0x09 0xF6.
    return send(command(0x11) + address(at) + bytes({count - 1, (count - 1) ^ 0xFF}));
  }
  QByteArray flash(std::uint32_t at, int count) const {
    // Turns an absolute flash address into an offset into the simulated flash array.
    return chip.flash().mid(static_cast<qsizetype>(at - FlashStart), count);
  }
  // Still taking commands after whatever came before.
  void expect_in_command_state() { EXPECT_EQ(send(command(0x02)), bytes({0x79, 0x01, 0x04, 0x10, 0x79})); }

  // Replaced by sync at the start of every case.
  Stm32Bootloader chip;
};

// Answers are framed by ACKs. The list answer differs between the two variants only in one byte
// after the count and in the last code, which is the erase command the chip was built with.
TEST_F(Bootloader, AnswersTheInformationCommands) {
  const struct {
    EraseCommand erase;
    int code;
    QByteArray answer;
  } cases[] = {
      {EraseCommand::Erase, 0x00, bytes({0x79, 7, 0x22, 0x00, 0x01, 0x02, 0x11, 0x21, 0x31, 0x43, 0x79})},
      {EraseCommand::ExtendedErase, 0x00, bytes({0x79, 7, 0x31, 0x00, 0x01, 0x02, 0x11, 0x21, 0x31, 0x44, 0x79})},
      {EraseCommand::Erase, 0x01, bytes({0x79, 0x22, 0x00, 0x00, 0x79})},
      {EraseCommand::Erase, 0x02, bytes({0x79, 0x01, 0x04, 0x10, 0x79})},
  };
  // Each case resyncs a fresh chip, so no answer depends on an earlier case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    sync(c.erase);
    EXPECT_EQ(send(command(c.code)), c.answer);
  }
}

// Covers wrong complements, a repeated sync byte, the erase command of the other variant, and
// codes absent from the chip's command list.
TEST_F(Bootloader, RefusesWrongComplementsAndCommandsThePartLacks) {
  const struct {
    EraseCommand erase;
    QByteArray pair;
  } cases[] = {
      {EraseCommand::Erase, bytes({0x00, 0x00})},
      {EraseCommand::Erase, bytes({0x7F, 0x7F})},  // a second sync is no command
      {EraseCommand::Erase, command(0x44)},
      {EraseCommand::ExtendedErase, command(0x43)},
      {EraseCommand::Erase, command(0x63)},
      {EraseCommand::Erase, command(0x05)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pair.toHex().toStdString());
    sync(c.erase);
    // Nothing answers the first byte. The NACK comes only after the second, and the chip must
    // still take commands afterwards.
    const QByteArray first = send(c.pair.left(1));
    EXPECT_EQ(first, QByteArray()) << "a command is judged on its second byte";
    EXPECT_EQ(send(c.pair.mid(1)), Nack);
    expect_in_command_state();
  }
}

TEST_F(Bootloader, WritesAndReadsBackFlash) {
  sync();
  const QByteArray data = bytes({0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x0F, 0x1E});
  // The neighbouring bytes checked just after must still be 0xFF, proving the write touched only
  // its own ten bytes.
  EXPECT_EQ(write(0x08000100, data), Ack + Ack + Ack);
  EXPECT_EQ(flash(0x08000100, data.size()), data);
  EXPECT_EQ(flash(0x080000FF, 1), bytes({0xFF}));
  EXPECT_EQ(flash(0x0800010A, 1), bytes({0xFF}));
  // A read answers ACKs for the command, the address and the length, then the data.
  EXPECT_EQ(read(0x08000100, data.size()), Ack + Ack + Ack + data);
  ASSERT_EQ(chip.writes().size(), 1u);
  EXPECT_EQ(chip.writes()[0].address, 0x08000100u);
  EXPECT_EQ(chip.writes()[0].size, 10u);
  // The largest block, at the very end of the flash.
  const QByteArray block(256, '\x5A');
  // These 256 bytes end exactly on the last flash byte, so the largest block fits without running
  // past the flash.
  EXPECT_EQ(write(FlashStart + FlashSize - 256, block), Ack + Ack + Ack);
  EXPECT_EQ(read(FlashStart + FlashSize - 256, 256), Ack + Ack + Ack + block);
}

TEST_F(Bootloader, RefusesBadWritesAndLeavesTheFlash) {
  const QByteArray eight = bytes({1, 2, 3, 4, 5, 6, 7, 8});
  QByteArray badChecksum = data_block(eight);
  // Flipping the low bit of the checksum spoils it. The address block's checksum, the byte after
  // the four address bytes, should be 0x08 for 0x08000000, so 0x09 fails.
  badChecksum[badChecksum.size() - 1] = static_cast<char>(badChecksum.back() ^ 0x01);
  QByteArray badAddress = address(0x08000000);
  badAddress[4] = 0x09;
  const struct {
    const char* what;
    QByteArray addressBlock;
    QByteArray data;
    QByteArray answer;
  } cases[] = {
      {"address checksum", badAddress, {}, Ack + Nack},
      {"below the flash", address(0x07FFFFFC), {}, Ack + Nack},
      {"past the flash", address(FlashStart + FlashSize), {}, Ack + Nack},
      {"RAM", address(0x20000000), {}, Ack + Nack},
      {"not a word address", address(0x08000002), {}, Ack + Nack},
      {"data checksum", address(0x08000000), badChecksum, Ack + Ack + Nack},
      {"block runs past the flash", address(FlashStart + FlashSize - 4), data_block(eight), Ack + Ack + Nack},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sync();
    // The chip answers NACK as soon as a part is refused. An address error therefore ends the
    // exchange before any data, and a data error comes after the address was ACKed. Each case also
    // checks that the flash is untouched and that no write was recorded.
    EXPECT_EQ(send(command(0x31) + c.addressBlock + c.data), c.answer);
    EXPECT_EQ(chip.flash(), QByteArray(static_cast<qsizetype>(FlashSize), '\xFF'));
    EXPECT_TRUE(chip.writes().empty());
    expect_in_command_state();
  }
}

TEST_F(Bootloader, ProgrammingClearsBitsButNeverSetsThem) {
  sync();
  // Preloading 0xF0 lets programming clear bits: 0xF0 to 0x30, 0x10 or 0x00 is allowed.
  chip.load_flash(0x08000000, bytes({0xF0, 0xF0, 0xF0, 0xF0}));
  EXPECT_EQ(write(0x08000000, bytes({0x30, 0x10, 0x00, 0xF0})), Ack + Ack + Ack);
  EXPECT_EQ(flash(0x08000000, 4), bytes({0x30, 0x10, 0x00, 0xF0}));
  // Byte 2 would go from 0x00 to 0x01, setting a bit. The whole block is refused, including its
  // legal bytes.
  EXPECT_EQ(write(0x08000000, bytes({0x30, 0x10, 0x01, 0x00})), Ack + Ack + Nack) << "0x00 to 0x01 needs an erase";
  EXPECT_EQ(flash(0x08000000, 4), bytes({0x30, 0x10, 0x00, 0xF0})) << "a refused block writes nothing";
}

TEST_F(Bootloader, RefusesBadReads) {
  sync();
  // The second length byte should be 0xFC, the complement of 0x03, so the length is refused.
  EXPECT_EQ(send(command(0x11) + address(0x08000000) + bytes({0x03, 0x03})), Ack + Ack + Nack);
  // Eight bytes starting four before the end would run past the flash; this is refused at the
  // length stage.
  EXPECT_EQ(read(FlashStart + FlashSize - 4, 8), Ack + Ack + Nack);
  EXPECT_EQ(send(command(0x11) + address(0x1FFFF800)), Ack + Nack) << "the system memory is not offered";
  expect_in_command_state();
}

// In the plain list form, the first byte is the page count minus one, then the page numbers and a
// checksum. The extended form uses two-byte big-endian fields. Its special codes 0xFFFF, 0xFFFE
// and 0xFFFD are followed by their XOR, for example 0xFF ^ 0xFE = 0x01. Page 128 is refused
// because the test treats pages 0 to 127 as the whole flash.
TEST_F(Bootloader, ErasesTheWholeFlashOrListedPages) {
  const QByteArray old(static_cast<qsizetype>(FlashSize), '\x00');
  const QByteArray page(static_cast<qsizetype>(PageSize), '\xFF');
  const struct {
    EraseCommand erase;
    const char* what;
    QByteArray request;
    bool accepted;
    std::vector<int> erasedPages;  // empty and accepted: the whole flash
  } cases[] = {
      {EraseCommand::Erase, "global", bytes({0xFF, 0x00}), true, {}},
      {EraseCommand::Erase, "global, bad checksum", bytes({0xFF, 0xFF}), false, {}},
      {EraseCommand::Erase, "pages 1 and 3", with_checksum(bytes({0x01, 1, 3})), true, {1, 3}},
      {EraseCommand::Erase, "page 0", with_checksum(bytes({0x00, 0})), true, {0}},
      {EraseCommand::Erase, "a page past the flash", with_checksum(bytes({0x01, 2, 128})), false, {}},
      {EraseCommand::Erase, "pages, bad checksum", bytes({0x00, 5, 0x00}), false, {}},
      {EraseCommand::ExtendedErase, "mass", bytes({0xFF, 0xFF, 0x00}), true, {}},
      {EraseCommand::ExtendedErase, "bank 1", bytes({0xFF, 0xFE, 0x01}), true, {}},
      {EraseCommand::ExtendedErase, "bank 2 of a one-bank part", bytes({0xFF, 0xFD, 0x02}), false, {}},
      {EraseCommand::ExtendedErase, "mass, bad checksum", bytes({0xFF, 0xFF, 0xFF}), false, {}},
      {EraseCommand::ExtendedErase, "pages 2 and 127", with_checksum(bytes({0x00, 0x01, 0x00, 2, 0x00, 127})), true,
       {2, 127}},
      {EraseCommand::ExtendedErase, "page 128", with_checksum(bytes({0x00, 0x00, 0x00, 128})), false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sync(c.erase);
    chip.load_flash(FlashStart, old);
    const int code = c.erase == EraseCommand::Erase ? 0x43 : 0x44;
    EXPECT_EQ(send(command(code) + c.request), Ack + (c.accepted ? Ack : Nack));
    QByteArray want = old;
    if (c.accepted && c.erasedPages.empty()) want.fill('\xFF');
    // Page p starts at offset p * PageSize, so page 3 covers the fourth PageSize-long run of
    // bytes.
    for (int p : c.erasedPages) want.replace(p * static_cast<int>(PageSize), static_cast<int>(PageSize), page);
    // Compared as a bool, so a failure does not print two whole flash images.
    EXPECT_TRUE(chip.flash() == want);
    expect_in_command_state();
  }
}

// Ten 0x08 bytes, or any even number of them, XOR to 0, which never matches a checksum byte of
// 0x08. For example, an open page list reads 0x08 as nine pages, then nine page bytes and a
// checksum: 1 + 9 + 1 = 11, so 8 + 3.
TEST_F(Bootloader, LeftInsideACommandItWaitsForTheRestThenRefusesABadBlock) {
  // A host that lost track sends one byte value again and again until a NACK comes: an even
  // value other than 0 fills every open block with a checksum that fails.
  const char filler = 0x08;
  const QByteArray old(static_cast<qsizetype>(FlashSize), '\x00');
  const struct {
    EraseCommand erase;
    const char* what;
    QByteArray sent;
    QByteArray answered;
    int bytesToNack;
  } cases[] = {
      {EraseCommand::Erase, "a command boundary", {}, {}, 2},
      {EraseCommand::Erase, "a command without its complement", bytes({0x31}), {}, 1},
      {EraseCommand::Erase, "an open list of pages", command(0x43), Ack, 8 + 3},
      {EraseCommand::ExtendedErase, "an open list of two-byte pages", command(0x44), Ack, 2 + 2 * 0x0809 + 1},
      {EraseCommand::Erase, "an open write address", command(0x31), Ack, 5},
      {EraseCommand::Erase, "an open data block", command(0x31) + address(0x08000100), Ack + Ack, 8 + 3},
      {EraseCommand::Erase, "an open go address", command(0x21), Ack, 5},
      {EraseCommand::Erase, "an open read address", command(0x11), Ack, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sync(c.erase);
    chip.load_flash(FlashStart, old);
    ASSERT_EQ(send(c.sent), c.answered);
    // Every filler byte before the last must draw nothing, showing that the chip still counts the
    // block's bytes.
    for (int k = 1; k < c.bytesToNack; ++k) ASSERT_EQ(send(QByteArray(1, filler)), QByteArray()) << "byte " << k;
    EXPECT_EQ(send(QByteArray(1, filler)), Nack);
    EXPECT_TRUE(chip.flash() == old) << "nothing written or erased";
    EXPECT_TRUE(chip.writes().empty());
    // Go never ran, and the chip did not start any code.
    EXPECT_FALSE(chip.started());
    expect_in_command_state();
  }
}

TEST_F(Bootloader, AnswersNothingOnceItStops) {
  sync();
  // After this, even a command and a fresh sync byte get no answer.
  chip.stop_answering();
  EXPECT_EQ(send(command(0x00) + bytes({0x7F})), QByteArray());
}

TEST(SimulatedPedalBootloader, GoLeavesTheBootloaderForTheFirmware) {
  SimulatedPedal pedal(SimulatedPedal::Mode::Bootloader);
  ASSERT_EQ(pedal.receive(bytes({0x7F})), Ack);
  // The address is ACKed but refused as a jump target, and the pedal stays in bootloader mode.
  EXPECT_EQ(pedal.receive(command(0x21) + address(0x00000000)), Ack + Nack) << "no code lives at 0";
  EXPECT_EQ(pedal.mode(), SimulatedPedal::Mode::Bootloader);
  ASSERT_EQ(pedal.receive(command(0x31) + address(0x08000000) + data_block(bytes({1, 2, 3, 4}))), Ack + Ack + Ack);
  // After a write at the flash start, Go answers two ACKs and the pedal switches to its effect
  // firmware.
  EXPECT_EQ(pedal.receive(command(0x21) + address(0x08000000)), Ack + Ack);
  EXPECT_TRUE(pedal.bootloader().started());
  EXPECT_EQ(pedal.bootloader().go_address(), 0x08000000u);
  EXPECT_EQ(pedal.mode(), SimulatedPedal::Mode::Effect);
  EXPECT_EQ(pedal.receive(bytes({0x05, 0x00})).left(7), QByteArray("R-Ivo\r\n")) << "the firmware answers";
  // Back into the bootloader, as after a reset with the boot pin set: the flash kept its content.
  pedal.set_mode(SimulatedPedal::Mode::Bootloader);
  // Re-entering the bootloader loses the sync but keeps the written flash, and a new sync byte is
  // ACKed.
  EXPECT_FALSE(pedal.bootloader().synced());
  EXPECT_EQ(pedal.bootloader().flash().left(4), bytes({1, 2, 3, 4}));
  EXPECT_EQ(pedal.receive(bytes({0x7F})), Ack);
}

}  // namespace
