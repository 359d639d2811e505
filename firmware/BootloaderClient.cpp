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

namespace {

constexpr int BytePauseMs = 1;
constexpr int ReplyPauseMs = 20;
constexpr int GoReplyPauseMs = 100;

void send_byte(std::uint8_t byte) {
  TxBuffer[0] = byte;
  WriteFTDevice(1);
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
void send_address_block(int replyPauseMs) {
  print_to_console("SEND ADDRESS + CHECKSUM");
  const auto block = address_block(FlashAddress);
  print_to_console("Address: " + hex_digits(FlashAddress, 8));
  print_to_console("address checksum: " + hex_digits(block[4], 2));
  send_paced(block);
  pause_ms(replyPauseMs);
  WaitForAck();
}

// Outside upgrade mode the reply comes as text, where the ACK byte reads "y".
bool is_ack(const QByteArray& reply) {
  if (FirmwareUpgradeMode) return reply == "79";
  return reply.startsWith(static_cast<char>(BootloaderAck));
}

}  // namespace

void WaitForAck(int deadlineMs) {
  const QByteArray reply = receive_reply(deadlineMs);
  add_to_memo("received: " + quoted_pedal_text(reply));
  if (reply == "79")
    add_to_memo("ACK");
  else if (reply == "1F")
    add_to_memo("NOT ACK");
  if (!is_ack(reply)) ++MissedAcks;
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

void EraseFlash() {
  add_to_memo("Start Erase Command");
  for (std::uint8_t byte : EraseCmd) {
    add_to_memo("erase bytes: " + hex_digits(byte, 2));
    pause_ms(BytePauseMs);
    send_byte(byte);
  }
  pause_ms(ReplyPauseMs);
  WaitForAck();
  for (std::uint8_t byte : GlobalEraseCode) {
    pause_ms(BytePauseMs);
    send_byte(byte);
  }
  pause_ms(ReplyPauseMs);
  WaitForAck(EraseAckDeadlineMs);
}

void SendWriteCommandAndAddress() {
  print_to_console("SEND WRITE COMMAND");
  send_paced(WriteMemoryCmd);
  pause_ms(ReplyPauseMs);
  WaitForAck();
  send_address_block(ReplyPauseMs);
}

void WriteFirmware() {
  add_to_memo("Start Write Command");
  add_to_memo("");
  FlashAddress = FlashStart;
  QProgressBar* progress = formFirmwareUpgrade ? formFirmwareUpgrade->ProgressBar1 : nullptr;
  if (progress) progress->setMaximum(NumChunks);
  for (std::uint32_t i = 0; i < NumChunks; ++i) {
    if (progress) progress->setValue(static_cast<int>(i));
    SendWriteCommandAndAddress();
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
    WaitForAck();
    FlashAddress += count;
    print_to_console("");
  }
}

void GoToFirmware() {
  print_to_console("");
  print_to_console("SEND GO COMMAND");
  FlashAddress = FlashStart;
  send_paced(GoCmd);
  pause_ms(GoReplyPauseMs);
  WaitForAck();
  send_address_block(GoReplyPauseMs);
}

void run_data_byte_countdown() {
  // The steps themselves are the pacing, so every one must run: volatile keeps the compiler
  // from dropping a loop that has no other effect.
  volatile std::uint32_t n = DataByteCountdownSteps;
  while (n > 0) {
    n = n - 1;
  }
}
