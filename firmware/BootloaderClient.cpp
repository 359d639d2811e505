#include "firmware/BootloaderClient.h"

#include "firmware/FirmwareImage.h"
#include "firmware/FirmwareUpgrade.h"
#include "link/D2XXUnit.h"
#include "link/ReplyReader.h"
#include "platform/DesktopServices.h"
#include "protocol/HexText.h"
#include "windows/Console.h"
#include "windows/MainState.h"

#include <QProgressBar>

std::uint32_t FlashAddress = FlashStart;
std::uint32_t DataByteCountdownSteps = 10'000'001;
int AckDeadlineMs = 3000;
int EraseAckDeadlineMs = 30000;
int MissedAcks = 0;
bool StopUpgradeRequested = false;
bool StopSyncRequested = false;
bool BootloaderResyncNeeded = false;
int ResyncWaitMs = 50;
int ResyncQuietMs = 150;
int SyncDeadlineMs = 500;
volatile std::uint32_t DataByteCountdown = 0;

namespace {

constexpr int BytePauseMs = 1;
constexpr int ReplyPauseMs = 20;
constexpr int GoReplyPauseMs = 100;

// The ACK as the reply reader gives it in upgrade mode.
const QByteArray BootloaderAckHex = "79";

// Outside upgrade mode the reply comes as text, where the ACK byte reads "y".
bool is_ack(const QByteArray& reply) {
  if (FirmwareUpgradeMode) return reply == BootloaderAckHex;
  return reply.startsWith(static_cast<char>(BootloaderAck));
}

bool is_nack(const QByteArray& reply) {
  if (FirmwareUpgradeMode) return reply == "1F";
  return reply.startsWith(static_cast<char>(BootloaderNack));
}

QByteArray lastReply;

// What the user is told names the step and, inside the write, the chunk.
const char* stepUnderWay = "";
std::int32_t chunkUnderWay = -1;
// The go steps come after the user was told the upgrade is complete, and the firmware may
// well have started although its confirmation never came.
bool goUnderWay = false;

void begin_step(const char* step) { stepUnderWay = step; }

QString stop_text(StopCause cause, const QString& what) {
  QString where = QString::fromLatin1(stepUnderWay);
  if (chunkUnderWay >= 0) {
    where += QStringLiteral(" of chunk %1 of %2 (flash address %3)")
                 .arg(chunkUnderWay + 1)
                 .arg(NumChunks)
                 .arg(hex_digits(FlashAddress, 8));
  }
  // A refused Go leaves the bootloader running: only silence or noise leaves the start unknown.
  if (goUnderWay && cause != StopCause::Refused) {
    return QStringLiteral("The pedal did not confirm that the new firmware started: at %1, %2.\n"
                          "The new firmware was written in full. If the pedal does not restart, click "
                          "Upgrade Firmware to run the upgrade again.")
        .arg(where, what);
  }
  return QStringLiteral("Firmware Upgrade Failed at %1: %2.\n"
                        "Nothing more was sent and the firmware was not started: the pedal stays in its "
                        "bootloader. Click Upgrade Firmware to run the upgrade again.")
      .arg(where, what);
}

[[noreturn]] void stop(StopCause cause, const QString& what) {
  print_to_console("upgrade stopped: " + what);
  // Even a refusal may come from a byte held over from before, which leaves the next one held.
  BootloaderResyncNeeded = true;
  throw UpgradeStopped(cause, stop_text(cause, what));
}

void begin_sequence(const char* step) {
  chunkUnderWay = -1;
  goUnderWay = false;
  begin_step(step);
}

// The link layer has told the user of a lost link, with the disconnected state.
void check_link() {
  if (!link_open()) stop(StopCause::LinkLost, QStringLiteral("the connection to the pedal was lost"));
}

void send_byte(std::uint8_t byte) {
  TxBuffer[0] = byte;
  WriteFTDevice(1);
  check_link();
  if (LastIOStatus != FT_OK) stop(StopCause::WriteFailed, QStringLiteral("a byte could not be sent"));
}

// A byte left over from an earlier reply (a late acknowledgement, a stray byte) must never
// be read as the answer to the command that follows.
void purge_before_command() {
  PurgeFTDeviceRX();
  check_link();
}

void expect_ack(int deadlineMs = AckDeadlineMs) {
  const bool ack = WaitForAck(deadlineMs);
  // Events were handled during the wait: the user may have asked to stop, or the link gone.
  check_upgrade_stop();
  check_link();
  if (ack) return;
  if (lastReply.isEmpty()) stop(StopCause::Unanswered, QStringLiteral("the bootloader did not answer"));
  if (is_nack(lastReply)) stop(StopCause::Refused, QStringLiteral("the bootloader refused it"));
  stop(StopCause::OtherReply, "the bootloader answered \"" + quoted_pedal_text(lastReply) + "\" instead of the ACK");
}

// Each byte goes out on its own, followed by the byte pause.
template <typename Bytes>
void send_paced(const Bytes& bytes) {
  for (std::uint8_t byte : bytes) {
    send_byte(byte);
    pause_ms(BytePauseMs);
  }
}

// FlashAddress with its checksum, logged and sent; the acknowledgement follows the reply pause.
void send_address_block(const char* step, int replyPauseMs) {
  begin_step(step);
  print_to_console("SEND ADDRESS + CHECKSUM");
  const auto block = address_block(FlashAddress);
  print_to_console("Address: " + hex_digits(FlashAddress, 8));
  print_to_console("address checksum: " + hex_digits(block[4], 2));
  send_paced(block);
  pause_ms(replyPauseMs);
  expect_ack();
}

}  // namespace

bool WaitForAck(int deadlineMs) {
  lastReply = receive_reply(deadlineMs);
  add_to_memo("received: " + quoted_pedal_text(lastReply));
  if (lastReply == "79")
    add_to_memo("ACK");
  else if (lastReply == "1F")
    add_to_memo("NOT ACK");
  const bool ack = is_ack(lastReply);
  if (!ack) ++MissedAcks;
  return ack;
}

void check_upgrade_stop() {
  if (StopUpgradeRequested) stop(StopCause::UserStop, QStringLiteral("the user stopped the upgrade"));
}

std::uint8_t AddressChecksum(std::uint32_t address) {
  return static_cast<std::uint8_t>((address >> 24) ^ (address >> 16) ^ (address >> 8) ^ address);
}

std::uint8_t DataChecksum(std::int32_t chunk, std::uint8_t countMinusOne) {
  std::uint8_t sum = countMinusOne;
  const auto& bytes = ChunkBytes.at(static_cast<std::size_t>(chunk));
  for (std::uint32_t k = 0; k <= countMinusOne; ++k) sum ^= bytes[k];
  return sum;
}

std::array<std::uint8_t, 5> address_block(std::uint32_t address) {
  return {static_cast<std::uint8_t>(address >> 24), static_cast<std::uint8_t>(address >> 16),
          static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address), AddressChecksum(address)};
}

namespace {

struct Boundary {
  bool found;
  int sent;  // resync bytes on the line
};

// Resync bytes until the bootloader is seen at the start of a command, or the limits run out.
// Only an upgrade's own resync heeds the user's stop.
Boundary find_command_boundary(bool heedStop) {
  purge_before_command();
  enum class Seen { Nothing, Refusal, Quiet } seen = Seen::Nothing;
  // Every wait counts, so a bootloader that keeps answering cannot hold Connect much longer.
  int budgetMs = ResyncByteLimit * ResyncWaitMs + 2 * ResyncQuietMs;
  int sent = 0;
  while (sent < ResyncByteLimit) {
    const int waitMs = seen == Seen::Refusal ? ResyncQuietMs : ResyncWaitMs;
    if (waitMs > budgetMs) break;
    budgetMs -= waitMs;
    send_byte(ResyncByte);
    ++sent;
    const QByteArray reply = receive_reply(waitMs);
    if (heedStop) check_upgrade_stop();
    // Connect's search ends without a word when the editor was closed or the link went: the
    // user has moved on, or was told by the link layer.
    if (!heedStop && (StopSyncRequested || !link_open())) break;
    check_link();
    // What came meanwhile is unknown, and the link layer has reported the failure once: going
    // on would report it again at every byte.
    if (LastReplyWait == ReplyWait::Failed) stop(StopCause::Unanswered, QStringLiteral("the bootloader did not answer"));
    const bool refused = is_nack(reply);
    switch (seen) {
      case Seen::Nothing:
        if (refused) seen = Seen::Refusal;
        break;
      case Seen::Refusal:
        // A second refusal: the first was late, for an earlier byte; this one tells where it stands.
        seen = LastReplyWait == ReplyWait::TimedOut ? Seen::Quiet : refused ? Seen::Refusal : Seen::Nothing;
        break;
      case Seen::Quiet:
        if (refused) return {true, sent};
        seen = Seen::Nothing;
        break;
    }
  }
  return {false, sent};
}

}  // namespace

void resync_bootloader() {
  begin_sequence("the resynchronisation");
  print_to_console("RESYNC BOOTLOADER");
  const Boundary boundary = find_command_boundary(true);
  if (boundary.found) {
    print_to_console(QStringLiteral("bootloader waits for a command after %1 resync bytes").arg(boundary.sent));
    BootloaderResyncNeeded = false;
    return;
  }
  print_to_console(QStringLiteral("upgrade stopped: no command boundary after %1 resync bytes").arg(boundary.sent));
  throw UpgradeStopped(StopCause::Unanswered,
                       QStringLiteral("Firmware Upgrade Failed: the bootloader did not answer the %1 bytes sent to "
                                      "bring it back to the start of a command, so the upgrade did not begin.\n"
                                      "Connect again (Connection > Disconnect, then Connect, with Firmware "
                                      "Upgrade > Upgrade Mode on) and click Upgrade Firmware.")
                           .arg(boundary.sent));
}

SyncOutcome sync_bootloader(const std::function<void()>& resyncBegins) {
  StopSyncRequested = false;
  TxBuffer[0] = BootloaderSync;
  PurgeFTDeviceRX();
  WriteFTDevice(1);
  const QByteArray reply = receive_reply(SyncDeadlineMs);
  add_to_memo("received Byte: " + QString::fromLocal8Bit(reply));
  const bool acknowledged = link_open() && is_ack(reply);
  // A lost link too: the bootloader may have taken the sync byte as a command.
  if (!acknowledged) BootloaderResyncNeeded = true;
  if (StopSyncRequested) return SyncOutcome::Stopped;
  if (acknowledged) return SyncOutcome::Acknowledged;
  if (!link_open() || LastReplyWait == ReplyWait::Failed) return SyncOutcome::Failed;
  if (is_nack(reply)) return SyncOutcome::Refused;
  // A bootloader synced before takes the sync byte as a command, or as part of one left open.
  print_to_console("no ACK to the sync: bringing the bootloader back to the start of a command");
  if (resyncBegins) resyncBegins();
  Boundary boundary{false, 0};
  try {
    boundary = find_command_boundary(false);
  } catch (const UpgradeStopped&) {
    return SyncOutcome::Failed;
  }
  if (StopSyncRequested) return SyncOutcome::Stopped;
  if (!link_open()) return SyncOutcome::Failed;
  if (!boundary.found) {
    print_to_console(QStringLiteral("no command boundary after %1 resync bytes: no bootloader answers").arg(boundary.sent));
    return SyncOutcome::Failed;
  }
  print_to_console(QStringLiteral("the bootloader was synced before: it waits for a command after %1 resync bytes")
                       .arg(boundary.sent));
  return SyncOutcome::SyncedBefore;
}

void EraseFlash() {
  begin_sequence("the erase command");
  add_to_memo("Start Erase Command");
  purge_before_command();
  for (std::uint8_t byte : EraseCmd) {
    add_to_memo("erase bytes: " + hex_digits(byte, 2));
    pause_ms(BytePauseMs);
    send_byte(byte);
  }
  pause_ms(ReplyPauseMs);
  expect_ack();
  begin_step("the global erase");
  for (std::uint8_t byte : GlobalEraseCode) {
    pause_ms(BytePauseMs);
    send_byte(byte);
  }
  pause_ms(ReplyPauseMs);
  expect_ack(EraseAckDeadlineMs);
}

void SendWriteCommandAndAddress() {
  begin_step("the write command");
  print_to_console("SEND WRITE COMMAND");
  purge_before_command();
  send_paced(WriteMemoryCmd);
  pause_ms(ReplyPauseMs);
  expect_ack();
  send_address_block("the address", ReplyPauseMs);
}

void WriteFirmware() {
  add_to_memo("Start Write Command");
  add_to_memo("");
  goUnderWay = false;
  FlashAddress = FlashStart;
  QProgressBar* progress = formFirmwareUpgrade ? formFirmwareUpgrade->ProgressBar1 : nullptr;
  if (progress) progress->setMaximum(NumChunks);
  for (std::uint32_t i = 0; i < NumChunks; ++i) {
    if (progress) progress->setValue(static_cast<int>(i));
    chunkUnderWay = static_cast<std::int32_t>(i);
    SendWriteCommandAndAddress();
    begin_step("the data");
    print_to_console("SEND N BYTE + DATA + CHECKSUM");
    const std::uint32_t count = chunk_byte_count(i);
    const auto n = static_cast<std::uint8_t>(count - 1);
    print_to_console("N_byte: " + hex_digits(n, 2));
    send_byte(n);
    pause_ms(BytePauseMs);
    print_to_console(QStringLiteral("chunk size: %1").arg(count));
    for (std::uint32_t k = 0; k < count; ++k) {
      send_byte(ChunkBytes[i][k]);
      run_data_byte_countdown();
    }
    const std::uint8_t checksum = DataChecksum(static_cast<std::int32_t>(i), n);
    print_to_console("data checksum: " + hex_digits(checksum, 2));
    send_byte(checksum);
    pause_ms(BytePauseMs);
    expect_ack();
    FlashAddress += count;
    print_to_console("");
  }
  chunkUnderWay = -1;
  if (progress) progress->setValue(NumChunks);
}

void GoToFirmware() {
  print_to_console("");
  print_to_console("SEND GO COMMAND");
  begin_sequence("the go command");
  goUnderWay = true;
  FlashAddress = FlashStart;
  purge_before_command();
  send_paced(GoCmd);
  pause_ms(GoReplyPauseMs);
  expect_ack();
  send_address_block("the go address", GoReplyPauseMs);
}

void run_data_byte_countdown() {
  // The steps themselves are the pacing, so every one must run: volatile keeps the compiler
  // from dropping a loop that has no other effect.
  DataByteCountdown = DataByteCountdownSteps;
  while (DataByteCountdown > 0) {
    DataByteCountdown = DataByteCountdown - 1;
  }
}
