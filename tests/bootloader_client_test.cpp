// The bootloader sequences against the simulated bootloader, on a clock that moves only when
// the editor dispatches events.
#include "d2xx/SimulatedBackend.h"
#include "firmware/BootloaderClient.h"
#include "firmware/FirmwareImage.h"
#include "firmware/FirmwareUpgrade.h"
#include "link/D2XXUnit.h"
#include "link/ReplyReader.h"
#include "support/Fixtures.h"
#include "support/ScriptedBootloader.h"
#include "support/TimedLine.h"
#include "windows/Console.h"
#include "windows/Controls.h"
#include "windows/MainState.h"

#include <QProgressBar>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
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

// The steps run until one stops them; the stop, if one came.
std::optional<UpgradeStopped> run_sequences() {
  try {
    EraseFlash();
    WriteFirmware();
    GoToFirmware();
  } catch (const UpgradeStopped& stopped) {
    return stopped;
  }
  return std::nullopt;
}

// What the user is told when the sequences stop at `where` for `why`.
QString failure_text(const QString& where, const QString& why) {
  return "Firmware Upgrade Failed at " + where + ": " + why +
         ".\nNothing more was sent and the firmware was not started: the pedal stays in its bootloader. "
         "Click Upgrade Firmware to run the upgrade again.";
}

// What the user is told when a go step stops them: the completion message came before.
QString go_failure_text(const QString& where, const QString& why) {
  return "The pedal did not confirm that the new firmware started: at " + where + ", " + why +
         ".\nThe new firmware was written in full. If the pedal does not restart, click Upgrade Firmware to run "
         "the upgrade again.";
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
  std::optional<UpgradeStopped> upgrade() {
    std::optional<UpgradeStopped> stopped = run_sequences();
    // Let the line deliver what is still on its way.
    now += 1s;
    GetFTDeviceQueueStatus();
    return stopped;
  }
  QByteArray received() {
    QByteArray b;
    for (const SimulatedPedal::ReceivedByte& r : pedal().received()) b += static_cast<char>(r.value);
    return b;
  }
  // The simulated part holds 128 KiB of flash.
  static QByteArray erased_tail(int imageSize) { return QByteArray(128 * 1024 - imageSize, '\xFF'); }

  SimulatedBackend::TimePoint now{100s};
  std::function<void()> duringWait;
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

TEST_F(BootloaderClient, TheFirstRefusalEndsTheSequences) {
  // A chip that knows only Extended Erase, holding old firmware: writing over it unerased
  // would leave neither the old firmware nor the new.
  pedal().bootloader() = Stm32Bootloader(Stm32Bootloader::EraseCommand::ExtendedErase);
  pedal().bootloader().load_flash(stm32::FlashStart, QByteArray(4096, '\x00'));
  sync();
  const QByteArray image = pattern(600);
  take(image);
  const std::optional<UpgradeStopped> stopped = upgrade();

  ASSERT_TRUE(stopped.has_value());
  EXPECT_EQ(stopped->cause, StopCause::Refused);
  EXPECT_EQ(QString::fromUtf8(stopped->what()), failure_text("the erase command", "the bootloader refused it"));
  EXPECT_TRUE(received() == bytes({0x43, 0xBC})) << "nothing follows the refused command";
  EXPECT_EQ(ui().pauses, (std::vector<int>{1, 1, 20}));
  const QStringList lines = log();
  EXPECT_EQ(lines.mid(0, 6), (QStringList{"Start Erase Command", "erase bytes: 43", "erase bytes: BC",
                                         "num of bytes received: 1", "received: 1F", "NOT ACK"}));
  EXPECT_EQ(lines.filter("NOT ACK").size(), 1);
  EXPECT_FALSE(lines.contains("Start Write Command"));
  EXPECT_EQ(MissedAcks, 1);
  EXPECT_TRUE(chip().writes().empty());
  EXPECT_TRUE(chip().flash().left(4096) == QByteArray(4096, '\x00'));
  EXPECT_FALSE(chip().started()) << "no Go: the chip stays in its bootloader";
  EXPECT_TRUE(ui().messages.isEmpty()) << "the caller tells the user";
}

TEST_F(BootloaderClient, ABootloaderThatStopsAnsweringEndsTheSequencesAtItsFirstSilence) {
  AckDeadlineMs = 30;
  sync();
  const QByteArray image = pattern(1000);
  take(image);
  duringWait = [this] {
    if (chip().writes().size() == 1) pedal().bootloader().stop_answering();
  };
  const std::optional<UpgradeStopped> stopped = upgrade();

  ASSERT_TRUE(stopped.has_value());
  EXPECT_EQ(stopped->cause, StopCause::Unanswered);
  EXPECT_EQ(QString::fromUtf8(stopped->what()),
            failure_text("the write command of chunk 2 of 4 (flash address 08000100)", "the bootloader did not answer"));
  // Erase, the first chunk, then the second chunk's command, which waits in vain.
  EXPECT_TRUE(received() == upgrade_stream(image).left(4 + 265 + 2));
  const QStringList lines = log();
  EXPECT_EQ(lines.filter("no reply from the pedal within 30 ms").size(), 1);
  EXPECT_EQ(lines.filter(QRegularExpression("^received: $")).size(), 1);
  EXPECT_EQ(lines.filter(QRegularExpression("^ACK$")).size(), 2 + 3);
  EXPECT_EQ(MissedAcks, 1);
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
  EXPECT_FALSE(upgrade().has_value());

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

TEST(BootloaderPacing, TheProductValues) {
  EXPECT_EQ(DataByteCountdownSteps, 10'000'001u);
  EXPECT_EQ(AckDeadlineMs, 3000);
  EXPECT_EQ(EraseAckDeadlineMs, 30000) << "a global erase of a large part takes many seconds";
  DataByteCountdown = 12345;
  run_data_byte_countdown();
  const std::uint32_t left = DataByteCountdown;
  EXPECT_EQ(left, 0u) << "the product's countdown runs to its end";
}

// The sequences against a scripted bootloader, which answers each step as the test scripts.
class ScriptedClient : public LinkTest {
 protected:
  using Step = ScriptedBootloader::Step;
  using Answer = ScriptedBootloader::Answer;

  void SetUp() override {
    LinkTest::SetUp();
    install();
    FirmwareUpgradeMode = true;
    DataByteCountdownSteps = 10;
    // Each pause and each countdown that has run since the last byte or pause goes into the trace.
    DataByteCountdown = NotRun;
    chip->beforeEachWrite = [this] { note_countdown(); };
    ui().onPause = [this](int ms) {
      note_countdown();
      chip->trace << QStringLiteral("P%1").arg(ms);
    };
  }
  void TearDown() override {
    ui().onPause = nullptr;
    LinkTest::TearDown();
  }
  // A fresh bootloader, its bridge opened.
  void install() {
    chip = &install_scripted_bootloader();
    ASSERT_EQ(Open_USB_Device_By_Serial_Number("A1"), FT_OK);
  }
  void note_countdown() {
    if (DataByteCountdown == 0) chip->trace << "C";
    DataByteCountdown = NotRun;
  }
  void take(const QByteArray& image) {
    take_firmware_image(image);
    SplitFirmwareIntoChunks();
    formPrint->Memo1->Clear();
    chip->trace.clear();
  }

  static constexpr std::uint32_t NotRun = 0xFFFFFFFFu;
  ScriptedBootloader* chip = nullptr;
};

TEST_F(ScriptedClient, EveryPauseCountdownAndPurgeStandsNextToItsByte) {
  const QByteArray image = bytes({0x10, 0x20, 0x30});
  take(image);
  ASSERT_FALSE(run_sequences().has_value());

  // X: receive purge (before each command, and the reader's after each reply);
  // C: a data-byte countdown that ran to its end.
  const QStringList expected = {
      "X", "P1", "W43", "P1", "WBC", "P20", "X",                                 // erase command
      "P1", "WFF", "P1", "W00", "P20", "X",                                      // global erase
      "X", "W31", "P1", "WCE", "P1", "P20", "X",                                 // write command
      "W08", "P1", "W00", "P1", "W00", "P1", "W00", "P1", "W08", "P1", "P20", "X",  // address
      "W02", "P1", "W10", "C", "W20", "C", "W30", "C", "W02", "P1", "X",         // count, data, checksum
      "X", "W21", "P1", "WDE", "P1", "P100", "X",                                // go command
      "W08", "P1", "W00", "P1", "W00", "P1", "W00", "P1", "W08", "P1", "P100", "X"};  // go address
  EXPECT_EQ(chip->trace, expected);
  EXPECT_TRUE(chip->line == upgrade_stream(image));
}

struct StopCase {
  ScriptedBootloader::Step step;
  int chunk;
  ScriptedBootloader::Answer answer;
  qsizetype sentThrough;  // bytes on the line when the sequences stop
  StopCause cause;
  const char* where;
  const char* why;
  bool atGo = false;
};

TEST_F(ScriptedClient, TheFirstStepThatDoesNotGoThroughEndsTheSequencesThere) {
  AckDeadlineMs = 30;
  EraseAckDeadlineMs = 30;
  // Two chunks, 256 and 44 bytes: 4 + 265 + 53 + 7 bytes in all.
  const QByteArray image = pattern(300);
  const char* const refused = "the bootloader refused it";
  const char* const silent = "the bootloader did not answer";
  const StopCase cases[] = {
      {Step::EraseCommand, -1, Answer::Nack, 2, StopCause::Refused, "the erase command", refused},
      {Step::GlobalErase, -1, Answer::Silence, 4, StopCause::Unanswered, "the global erase", silent},
      {Step::WriteCommand, 0, Answer::Nack, 6, StopCause::Refused,
       "the write command of chunk 1 of 2 (flash address 08000000)", refused},
      {Step::Address, 0, Answer::Late, 11, StopCause::Unanswered,
       "the address of chunk 1 of 2 (flash address 08000000)", silent},
      {Step::Data, 0, Answer::Other, 269, StopCause::OtherReply,
       "the data of chunk 1 of 2 (flash address 08000000)", "the bootloader answered \"5A\" instead of the ACK"},
      {Step::WriteCommand, 1, Answer::Late, 271, StopCause::Unanswered,
       "the write command of chunk 2 of 2 (flash address 08000100)", silent},
      {Step::Address, 1, Answer::Nack, 276, StopCause::Refused,
       "the address of chunk 2 of 2 (flash address 08000100)", refused},
      {Step::Data, 1, Answer::Silence, 322, StopCause::Unanswered,
       "the data of chunk 2 of 2 (flash address 08000100)", silent},
      // A refused Go leaves the firmware not started, however much was written.
      {Step::GoCommand, -1, Answer::Nack, 324, StopCause::Refused, "the go command", refused},
      {Step::GoAddress, -1, Answer::Nack, 329, StopCause::Refused, "the go address", refused},
      {Step::GoCommand, -1, Answer::Other, 324, StopCause::OtherReply, "the go command",
       "the bootloader answered \"5A\" instead of the ACK", true},
      {Step::GoAddress, -1, Answer::Late, 329, StopCause::Unanswered, "the go address", silent, true},
  };
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.where);
    install();
    chip->rules = {{c.step, c.chunk, c.answer}};
    take(image);
    MissedAcks = 0;

    const std::optional<UpgradeStopped> stopped = run_sequences();
    ASSERT_TRUE(stopped.has_value());
    EXPECT_EQ(stopped->cause, c.cause);
    EXPECT_EQ(QString::fromUtf8(stopped->what()), (c.atGo ? go_failure_text : failure_text)(c.where, c.why));
    EXPECT_TRUE(chip->line == upgrade_stream(image).left(c.sentThrough)) << "nothing follows the step";
    EXPECT_TRUE(BootloaderResyncNeeded) << "every stop, a refusal too: it may answer a byte held over";
    EXPECT_EQ(MissedAcks, 1);
    EXPECT_TRUE(ui().messages.isEmpty());
  }
}

struct ResyncCase {
  const char* where;
  ScriptedBootloader::Step step;
  int chunk;
  ScriptedBootloader::Answer answer;
  int resyncBytes;  // the block left open, filled with resync bytes up to its checksum
};

// After the refusal that closes the block: a byte taken as a command, and the refusal of the next.
constexpr int Confirmation = 2;

TEST_F(ScriptedClient, AfterAStopInsideACommandTheResyncBringsTheBootloaderBackToACommand) {
  AckDeadlineMs = 30;
  EraseAckDeadlineMs = 30;
  ResyncWaitMs = 5;  // this bootloader answers as soon as a byte is written
  const QByteArray image = pattern(300);
  // Each answer leaves the bootloader inside the command: it took the step, the editor saw
  // noise or nothing in time.
  const ResyncCase cases[] = {
      {"an open list of pages", Step::EraseCommand, -1, Answer::Garbled, 8 + 3 + Confirmation},
      {"an open address", Step::WriteCommand, 0, Answer::Garbled, 5 + Confirmation},
      {"an open data block", Step::Address, 1, Answer::Garbled, 8 + 3 + Confirmation},
      // The late ACK answers the first resync byte and says nothing of where the bootloader stands.
      {"an open data block, its address acknowledged late", Step::Address, 0, Answer::Late, 8 + 3 + Confirmation},
      {"an open go address", Step::GoCommand, -1, Answer::Garbled, 5 + Confirmation},
      {"a command boundary", Step::Data, 0, Answer::Other, 2 + Confirmation},
  };
  for (const ResyncCase& c : cases) {
    SCOPED_TRACE(c.where);
    install();
    chip->rules = {{c.step, c.chunk, c.answer}};
    take(image);
    ASSERT_TRUE(run_sequences().has_value());
    ASSERT_TRUE(BootloaderResyncNeeded);

    chip->rules.clear();
    chip->line.clear();
    formPrint->Memo1->Clear();
    resync_bootloader();
    EXPECT_TRUE(chip->line == QByteArray(c.resyncBytes, static_cast<char>(ResyncByte)));
    EXPECT_FALSE(BootloaderResyncNeeded);
    EXPECT_TRUE(log().contains(QStringLiteral("bootloader waits for a command after %1 resync bytes").arg(c.resyncBytes)));

    chip->line.clear();
    EXPECT_FALSE(run_sequences().has_value()) << "the upgrade then runs whole";
    EXPECT_TRUE(chip->line == upgrade_stream(image));
  }
}

TEST_F(ScriptedClient, ARefusalThatComesLateIsNotTakenForTheBoundary) {
  AckDeadlineMs = 30;
  ResyncWaitMs = 5;
  ResyncQuietMs = 40;
  const QByteArray image = pattern(300);
  // The bootloader took the write command and waits for an address.
  chip->rules = {{Step::WriteCommand, 0, Answer::Garbled}};
  take(image);
  ASSERT_TRUE(run_sequences().has_value());
  chip->rules.clear();
  chip->line.clear();
  // The refusal of the fifth byte comes after its wait, in the wait of the sixth, which the
  // bootloader took as a command; the seventh completes that command wrongly.
  chip->slowRefusal = 1;
  chip->slowPolls = 4;
  resync_bootloader();
  EXPECT_EQ(chip->line.size(), 5 + 2 + Confirmation);

  chip->line.clear();
  EXPECT_FALSE(run_sequences().has_value()) << "nothing is left held before the erase command";
  EXPECT_TRUE(chip->line == upgrade_stream(image));
}

// The search for a command boundary at the product's waits, against answers timed on the
// tests' own clock, from the upgrade's resync and from Connect's sync alike.
class TimedResync : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    FirmwareUpgradeMode = true;
    open_line({});
  }
  // A fresh line, its bridge opened.
  void open_line(std::map<int, TimedLine::Answer> answers) {
    line = &install_timed_line();
    line->answers = std::move(answers);
    ASSERT_EQ(Open_USB_Device_By_Serial_Number("A1"), FT_OK);
  }
  QByteArray sent() const {
    QByteArray b;
    for (const QByteArray& w : line->writes) b += w;
    return b;
  }
  TimedLine* line = nullptr;
};

struct BoundaryCase {
  const char* what;
  std::map<int, TimedLine::Answer> answers;  // by resync byte, 1 for the first
  bool found;
  int sent;  // resync bytes, up to the confirmed boundary or the end of the search
};

constexpr int Refusal = 0x1F;

TEST_F(TimedResync, OnlyABytePassedOverInSilenceAfterARefusalCompletesTheBoundary) {
  // Each answer inside a quiet wait comes 100 ms after its byte: past the other bytes' 50 ms.
  const BoundaryCase cases[] = {
      {"a refusal, a byte that draws nothing, a refusal", {{1, {Refusal, 0}}, {3, {Refusal, 0}}}, true, 3},
      // The first refusal was late; the second tells where the bootloader stands.
      {"a refusal inside the quiet wait", {{1, {Refusal, 0}}, {2, {Refusal, 100}}, {4, {Refusal, 0}}}, true, 4},
      {"an ACK inside the quiet wait",
       {{1, {Refusal, 0}}, {2, {0x79, 100}}, {3, {Refusal, 0}}, {5, {Refusal, 0}}}, true, 5},
      {"another byte inside the quiet wait",
       {{1, {Refusal, 0}}, {2, {0x5A, 100}}, {3, {Refusal, 0}}, {5, {Refusal, 0}}}, true, 5},
      // The link layer has reported the failure; what came meanwhile is unknown.
      {"a failed wait after a refusal",
       {{1, {Refusal, 0}}, {2, {TimedLine::FailedPoll, 100}}, {3, {Refusal, 0}}}, false, 2},
  };
  for (const BoundaryCase& c : cases) {
    SCOPED_TRACE(c.what);
    const QByteArray resync(c.sent, static_cast<char>(ResyncByte));

    // Before an upgrade.
    open_line(c.answers);
    BootloaderResyncNeeded = true;
    std::optional<UpgradeStopped> stopped;
    try {
      resync_bootloader();
    } catch (const UpgradeStopped& s) {
      stopped = s;
    }
    EXPECT_TRUE(sent() == resync) << "before an upgrade: " << sent().toHex().toStdString();
    EXPECT_EQ(BootloaderResyncNeeded, !c.found);
    ASSERT_EQ(stopped.has_value(), !c.found);
    if (stopped) {
      EXPECT_EQ(stopped->cause, StopCause::Unanswered);
      EXPECT_EQ(QString::fromUtf8(stopped->what()), failure_text("the resynchronisation", "the bootloader did not answer"));
    }

    // At Connect: the sync byte comes first and draws nothing, as from a bootloader synced before.
    std::map<int, TimedLine::Answer> afterTheSync;
    for (const auto& [byte, answer] : c.answers) afterTheSync[byte + 1] = answer;
    open_line(afterTheSync);
    BootloaderResyncNeeded = false;
    EXPECT_EQ(sync_bootloader(), c.found ? SyncOutcome::SyncedBefore : SyncOutcome::Failed);
    EXPECT_TRUE(sent() == "\x7F" + resync) << "at Connect: " << sent().toHex().toStdString();
    EXPECT_TRUE(BootloaderResyncNeeded);
  }
}

TEST_F(TimedResync, ALinkLostInTheSyncsOwnWaitMarksTheNextUpgradeForTheResync) {
  // The sync byte goes out; the wait for its answer finds the bridge gone.
  line->alwaysStatus["GetQueueStatus"] = FT_IO_ERROR;
  BootloaderResyncNeeded = false;
  EXPECT_EQ(sync_bootloader(), SyncOutcome::Failed);
  EXPECT_FALSE(link_open());
  EXPECT_EQ(line->writes.size(), 1u) << "nothing follows the sync byte on a lost link";
  EXPECT_TRUE(BootloaderResyncNeeded) << "the bootloader may have taken the sync byte as a command";
}

TEST_F(ScriptedClient, AResyncThatNoRefusalAnswersEndsAfterItsLastByte) {
  AckDeadlineMs = 30;
  ResyncWaitMs = 1;
  chip->rules = {{Step::WriteCommand, 0, Answer::Silence}};
  take(pattern(300));
  ASSERT_TRUE(run_sequences().has_value());
  chip->line.clear();
  try {
    resync_bootloader();
    ADD_FAILURE() << "the resync went through";
  } catch (const UpgradeStopped& stopped) {
    EXPECT_EQ(stopped.cause, StopCause::Unanswered);
    EXPECT_EQ(QString::fromUtf8(stopped.what()),
              "Firmware Upgrade Failed: the bootloader did not answer the 260 bytes sent to bring it back to the "
              "start of a command, so the upgrade did not begin.\nConnect again (Connection > Disconnect, then "
              "Connect, with Firmware Upgrade > Upgrade Mode on) and click Upgrade Firmware.");
  }
  EXPECT_TRUE(chip->line == QByteArray(ResyncByteLimit, static_cast<char>(ResyncByte)));
  EXPECT_TRUE(BootloaderResyncNeeded) << "the next upgrade tries again";
}

TEST_F(ScriptedClient, AStrayByteBeforeACommandIsNeverReadAsItsAnswer) {
  const QByteArray image = pattern(300);
  // An ACK arrives twice for the first chunk's data, the second after the reader purged;
  // then the bootloader refuses the next command.
  chip->strayAfter = ScriptedBootloader::Point{Step::Data, 0};
  chip->rules = {{Step::WriteCommand, 1, Answer::Nack}};
  take(image);
  const std::optional<UpgradeStopped> stopped = run_sequences();

  ASSERT_TRUE(stopped.has_value());
  EXPECT_EQ(QString::fromUtf8(stopped->what()),
            failure_text("the write command of chunk 2 of 2 (flash address 08000100)", "the bootloader refused it"));
  EXPECT_TRUE(chip->line == upgrade_stream(image).left(271)) << "the refused command's address is never sent";
}

TEST_F(ScriptedClient, TheGlobalEraseHasItsOwnLongerLimit) {
  AckDeadlineMs = 1;
  // Slower than the limit of every other step: each poll waits a few milliseconds.
  chip->slowPolls = 25;
  chip->rules = {{Step::GlobalErase, -1, Answer::Slow}};
  take(pattern(10));
  EXPECT_FALSE(run_sequences().has_value()) << "within the erase's 30 s";

  install();
  chip->slowPolls = 25;
  chip->rules = {{Step::EraseCommand, -1, Answer::Slow}};
  take(pattern(10));
  const std::optional<UpgradeStopped> stopped = run_sequences();
  ASSERT_TRUE(stopped.has_value()) << "the same answer is too late for the erase command";
  EXPECT_EQ(stopped->cause, StopCause::Unanswered);
}

}  // namespace
