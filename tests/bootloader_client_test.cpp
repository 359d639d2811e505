// The bootloader sequences against the simulated bootloader, on a clock that moves only when
// the editor dispatches events.
#include "d2xx/SimulatedBackend.h"
#include "firmware/BootloaderClient.h"
#include "firmware/FirmwareImage.h"
#include "firmware/FirmwareUpgrade.h"
#include "link/D2XXUnit.h"
#include "link/ReplyReader.h"
#include "support/Fixtures.h"
#include "windows/Console.h"
#include "windows/Controls.h"
#include "windows/MainState.h"

#include <QProgressBar>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {
using namespace std::chrono_literals;

QByteArray bytes(std::initializer_list<int> values) {
  QByteArray b;
  for (int v : values) b += static_cast<char>(v);
  return b;
}

QByteArray pattern(int size) {
  QByteArray b(size, '\0');
  for (int i = 0; i < size; ++i) b[i] = static_cast<char>((i * 29 + i / 256 + 1) & 0xFF);
  return b;
}

char xor_of(const QByteArray& b) {
  char x = 0;
  for (char c : b) x = static_cast<char>(x ^ c);
  return x;
}

// What the line must carry for an upgrade of `image`, composed here from the protocol alone.
QByteArray upgrade_stream(const QByteArray& image) {
  QByteArray s = bytes({0x43, 0xBC, 0xFF, 0x00});
  for (int at = 0; at < image.size(); at += 256) {
    const QByteArray data = image.mid(at, 256);
    const std::uint32_t address = 0x08000000u + static_cast<std::uint32_t>(at);
    const QByteArray block = bytes({int(address >> 24), int(address >> 16) & 0xFF, int(address >> 8) & 0xFF, int(address) & 0xFF});
    const QByteArray counted = static_cast<char>(data.size() - 1) + data;
    s += bytes({0x31, 0xCE}) + block + xor_of(block) + counted + xor_of(counted);
  }
  return s + bytes({0x21, 0xDE, 0x08, 0x00, 0x00, 0x00, 0x08});
}

// The pauses of an upgrade of `chunks` chunks, in order.
std::vector<int> upgrade_pauses(int chunks) {
  std::vector<int> p = {1, 1, 20, 1, 1, 20};
  for (int i = 0; i < chunks; ++i) p.insert(p.end(), {1, 1, 20, 1, 1, 1, 1, 1, 20, 1, 1});
  p.insert(p.end(), {1, 1, 100, 1, 1, 1, 1, 1, 100});
  return p;
}

class BootloaderClient : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    savedDeadline = AckDeadlineMs;
    d2xx_set_backend(make_simulated_backend(true, [this] { return now; }));
    // Each dispatch lets 20 ms pass on the line: an answer is there by the next poll.
    ui().onDispatch = [this] {
      now += 20ms;
      if (duringWait) duringWait();
    };
    DataByteCountdownSteps = 10;
    FirmwareUpgradeMode = true;
    FirmwareName = "Test image";
    ASSERT_EQ(Open_USB_Device_By_Serial_Number(SimulatedBackend::SerialNumber), FT_OK);
    LinkBaudRate = 115200;
    LinkDataBits = 8;
    ASSERT_EQ(SetFTDeviceBaudRate(), FT_OK);
    ASSERT_EQ(SetFTDeviceDataCharacteristics(), FT_OK);
  }
  void TearDown() override {
    duringWait = nullptr;
    AckDeadlineMs = savedDeadline;
    LinkTest::TearDown();
  }
  SimulatedPedal& pedal() { return *simulated_pedal(); }
  const Stm32Bootloader& chip() { return pedal().bootloader(); }
  void sync() {
    TxBuffer[0] = 0x7F;
    ASSERT_EQ(WriteFTDevice(1), 1);
    ASSERT_EQ(receive_reply(), QByteArray("79"));
    pedal().set_recording(true);
  }
  void take(const QByteArray& image) {
    take_firmware_image(image);
    SplitFirmwareIntoChunks();
    formPrint->Memo1->Clear();
    ui().pauses.clear();
    MissedAcks = 0;
  }
  void upgrade() {
    EraseFlash();
    WriteFirmware();
    GoToFirmware();
    // Let the line deliver what is still on its way.
    now += 1s;
    GetFTDeviceQueueStatus();
  }
  QByteArray received() {
    QByteArray b;
    for (const SimulatedPedal::ReceivedByte& r : pedal().received()) b += static_cast<char>(r.value);
    return b;
  }
  static QByteArray erased_tail(int imageSize) {
    return QByteArray(static_cast<qsizetype>(stm32::FlashSize) - imageSize, '\xFF');
  }

  SimulatedBackend::TimePoint now{100s};
  std::function<void()> duringWait;
  int savedDeadline = 0;
};

TEST(BootloaderChecksums, AddressBlocksAndDataChecksums) {
  EXPECT_EQ(AddressChecksum(0x08000000), 0x08);
  EXPECT_EQ(AddressChecksum(0x08000100), 0x09);
  EXPECT_EQ(AddressChecksum(0x12345678), 0x12 ^ 0x34 ^ 0x56 ^ 0x78);
  EXPECT_EQ(address_block(0x08000000), (std::array<std::uint8_t, 5>{0x08, 0x00, 0x00, 0x00, 0x08}));
  EXPECT_EQ(address_block(0x08000100), (std::array<std::uint8_t, 5>{0x08, 0x00, 0x01, 0x00, 0x09}));
  EXPECT_EQ(address_block(0x08005E00), (std::array<std::uint8_t, 5>{0x08, 0x00, 0x5E, 0x00, 0x56}));

  ChunkBytes[0].fill(0);
  EXPECT_EQ(DataChecksum(0, 0xFF), 0xFF) << "256 zero bytes";
  const QByteArray last = pattern(232);
  std::copy(last.begin(), last.end(), ChunkBytes[1].begin());
  ChunkBytes[1][232] = 0x55;  // beyond the count: not covered
  EXPECT_EQ(DataChecksum(1, 0xE7), static_cast<std::uint8_t>(0xE7 ^ xor_of(last)));
  ChunkBytes[2].fill(0);
  ChunkBytes[2][0] = 0xA5;
  EXPECT_EQ(DataChecksum(2, 0x00), 0xA5) << "one byte: count - 1 is 0";
}

TEST_F(BootloaderClient, UpgradesTheFlashWithTheShippedImage) {
  pedal().bootloader().load_flash(stm32::FlashStart, QByteArray(static_cast<qsizetype>(stm32::FlashSize), '\x00'));
  sync();
  FirmwareName = "Firmware_4";
  LoadFirmwareImage();
  SplitFirmwareIntoChunks();
  const QByteArray image = QByteArray::fromHex(FirmwareHex.toLatin1());
  ASSERT_EQ(image.size(), 24296);
  formPrint->Memo1->Clear();
  ui().pauses.clear();
  MissedAcks = 0;
  EraseFlash();
  WriteFirmware();
  EXPECT_EQ(FlashAddress, 0x08000000u + 24296u);
  GoToFirmware();
  EXPECT_EQ(FlashAddress, 0x08000000u);
  now += 1s;
  GetFTDeviceQueueStatus();

  EXPECT_TRUE(received() == upgrade_stream(image)) << "one command, block and chunk after another";
  EXPECT_EQ(ui().pauses, upgrade_pauses(95));
  EXPECT_EQ(chip().mass_erases(), 1);
  ASSERT_EQ(chip().writes().size(), 95u);
  EXPECT_EQ(chip().writes().back().address, 0x08005E00u);
  EXPECT_EQ(chip().writes().back().size, 232u);
  EXPECT_TRUE(chip().flash().left(24296) == image);
  EXPECT_TRUE(chip().flash().mid(24296) == erased_tail(24296)) << "the old firmware's tail is erased";
  EXPECT_TRUE(chip().started());
  EXPECT_EQ(chip().go_address(), 0x08000000u);
  EXPECT_EQ(pedal().mode(), SimulatedPedal::Mode::Effect);
  EXPECT_EQ(MissedAcks, 0);
  EXPECT_TRUE(ui().messages.isEmpty()) << ui().messages.join("|").toStdString();

  const QStringList lines = log();
  const QStringList ack = {"num of bytes received: 1", "received: 79", "ACK"};
  QStringList head = QStringList{"Start Erase Command", "erase bytes: 43", "erase bytes: BC"} + ack + ack +
                     QStringList{"Start Write Command", "", "SEND WRITE COMMAND"} + ack +
                     QStringList{"SEND ADDRESS + CHECKSUM", "Address: 08000000", "address checksum: 08"} + ack +
                     QStringList{"SEND N BYTE + DATA + CHECKSUM", "N_byte: FF", "chunk size: 256",
                                 "data checksum: " + QString::fromLatin1(
                                                         QByteArray(1, xor_of('\xFF' + image.left(256))).toHex().toUpper())} +
                     ack + QStringList{"", "SEND WRITE COMMAND"};
  EXPECT_EQ(lines.mid(0, head.size()), head);
  const qsizetype lastChunk = lines.indexOf("Address: 08005E00");
  ASSERT_GT(lastChunk, 0);
  EXPECT_EQ(lines.mid(lastChunk, 8), (QStringList{"Address: 08005E00", "address checksum: 56"} + ack +
                                      QStringList{"SEND N BYTE + DATA + CHECKSUM", "N_byte: E7", "chunk size: 232"}));
  const QStringList tail = QStringList{"", "", "SEND GO COMMAND"} + ack +
                           QStringList{"SEND ADDRESS + CHECKSUM", "Address: 08000000", "address checksum: 08"} + ack;
  EXPECT_EQ(lines.mid(lines.size() - tail.size()), tail);
}

TEST_F(BootloaderClient, RefusalsAreLoggedAndTheSequenceGoesOn) {
  // A part that knows only Extended Erase, holding old firmware that nothing then erases.
  pedal().bootloader() = Stm32Bootloader(Stm32Bootloader::EraseCommand::ExtendedErase);
  pedal().bootloader().load_flash(stm32::FlashStart, QByteArray(4096, '\x00'));
  sync();
  const QByteArray image = pattern(600);
  take(image);
  upgrade();

  EXPECT_TRUE(received() == upgrade_stream(image)) << "nothing repeated, nothing cut short";
  EXPECT_EQ(ui().pauses, upgrade_pauses(3));
  const QStringList lines = log();
  const QStringList nack = {"num of bytes received: 1", "received: 1F", "NOT ACK"};
  const QStringList head = QStringList{"Start Erase Command", "erase bytes: 43", "erase bytes: BC"} + nack + nack +
                           QStringList{"Start Write Command", ""};
  EXPECT_EQ(lines.mid(0, head.size()), head) << "the next step follows at once";
  // Each chunk's data is refused: the old bits cannot be set again without an erase.
  EXPECT_EQ(lines.filter("NOT ACK").size(), 2 + 3);
  EXPECT_EQ(lines.filter(QRegularExpression("^ACK$")).size(), 3 * 2 + 2);
  EXPECT_EQ(MissedAcks, 5);
  EXPECT_TRUE(chip().writes().empty());
  EXPECT_TRUE(chip().flash().left(4096) == QByteArray(4096, '\x00'));
  EXPECT_TRUE(chip().started()) << "Go still follows";
}

TEST_F(BootloaderClient, ABootloaderThatStopsAnsweringMidWriteCostsEachWaitItsDeadline) {
  AckDeadlineMs = 30;
  sync();
  const QByteArray image = pattern(1000);
  take(image);
  duringWait = [this] {
    if (chip().writes().size() == 1) pedal().bootloader().stop_answering();
  };
  upgrade();

  EXPECT_TRUE(received() == upgrade_stream(image));
  EXPECT_EQ(ui().pauses, upgrade_pauses(4));
  // Chunks 1 to 3 and the go command wait in vain, each for the deadline alone.
  const QStringList lines = log();
  EXPECT_EQ(lines.filter("no reply from the pedal within 30 ms").size(), 3 * 3 + 2);
  EXPECT_EQ(lines.filter(QRegularExpression("^received: $")).size(), 3 * 3 + 2);
  EXPECT_EQ(lines.filter(QRegularExpression("^ACK$")).size(), 2 + 3);
  EXPECT_EQ(MissedAcks, 3 * 3 + 2);
  ASSERT_EQ(chip().writes().size(), 1u);
  EXPECT_TRUE(chip().flash().left(256) == image.left(256));
  EXPECT_TRUE(chip().flash().mid(256) == erased_tail(256));
  EXPECT_FALSE(chip().started());
  EXPECT_TRUE(ui().messages.isEmpty()) << "a missing reply is no link error";
}

TEST_F(BootloaderClient, OutsideUpgradeModeTheRepliesComeAsText) {
  sync();
  FirmwareUpgradeMode = false;
  const QByteArray image = pattern(300);
  take(image);
  upgrade();

  EXPECT_TRUE(received() == upgrade_stream(image));
  const QStringList lines = log();
  EXPECT_EQ(lines.filter(QRegularExpression("^received: y$")).size(), 2 + 2 * 3 + 2);
  EXPECT_TRUE(lines.filter(QRegularExpression("^(NOT )?ACK$")).isEmpty());
  EXPECT_EQ(MissedAcks, 0) << "the ACK byte is the ACK in either form";
  EXPECT_TRUE(chip().flash().left(300) == image);
  // The text reader pauses after each of its two reads of every reply.
  EXPECT_EQ(std::count(ui().pauses.begin(), ui().pauses.end(), 100), 2 * (2 + 2 * 3 + 2) + 2);
}

TEST_F(BootloaderClient, WithNoChunkTheWriteSendsNothing) {
  auto* window = new TformFirmwareUpgrade();
  sync();
  take(QByteArray());
  WriteFirmware();
  now += 1s;
  GetFTDeviceQueueStatus();
  EXPECT_EQ(log(), (QStringList{"Start Write Command", ""}));
  EXPECT_EQ(window->ProgressBar1->maximum(), 0);
  EXPECT_TRUE(received().isEmpty());
  EXPECT_EQ(FlashAddress, 0x08000000u);
  delete window;
  formFirmwareUpgrade = nullptr;
}

}  // namespace
