// The editor's side of the microcontroller's serial bootloader: erase the flash, write the
// firmware chunk by chunk, start it. Every byte goes out in a write of its own.
#pragma once

#include "platform/Guard.h"

#include <QByteArray>

#include <array>
#include <cstdint>

constexpr std::uint8_t BootloaderSync = 0x7F;
constexpr std::uint8_t BootloaderAck = 0x79;
constexpr std::uint8_t BootloaderNack = 0x1F;
// Each command is its code and the code's complement.
constexpr std::array<std::uint8_t, 2> EraseCmd{0x43, 0xBC};
// The global erase request and its checksum.
constexpr std::array<std::uint8_t, 2> GlobalEraseCode{0xFF, 0x00};
constexpr std::array<std::uint8_t, 2> WriteMemoryCmd{0x31, 0xCE};
constexpr std::array<std::uint8_t, 2> GoCmd{0x21, 0xDE};

// Sent one at a time to bring a bootloader left inside a command back to waiting for one.
// Repeated, an even byte other than 0 fails the XOR checksum of every block a command can
// leave open (an address, a list of pages, a data block: each then holds an odd count of it);
// it is not the complement of a command the editor sends, and the pedal's firmware begins no
// message with it.
constexpr std::uint8_t ResyncByte = 0x08;
// Enough to complete the longest block a command can leave open (a count, 256 data bytes and
// a checksum) and then a command with a wrong complement.
constexpr int ResyncByteLimit = 260;

constexpr std::uint32_t FlashStart = 0x08000000;
// Where the next chunk goes.
extern std::uint32_t FlashAddress;

// Steps of the busy countdown after each data byte: 10,000,001 in the product; tests lower it.
extern std::uint32_t DataByteCountdownSteps;
// How long an acknowledgement is awaited, and the one that follows the global erase, which a
// large part may take many seconds over. Past them the step counts as unanswered.
extern int AckDeadlineMs;
extern int EraseAckDeadlineMs;
// Replies since the count was last reset that were not an acknowledgement (refusals, other
// bytes, none at all).
extern int MissedAcks;
// Set when the user asks to stop a running upgrade; the sequences stop after the reply they await.
extern bool StopUpgradeRequested;
// An upgrade stopped where the bootloader may still be inside a command, waiting for the rest
// of it: the next upgrade resynchronises first. A refusal leaves it waiting for a command.
extern bool BootloaderResyncNeeded;
// How long the answer to each resync byte is awaited: the part answers within a byte time,
// the bridge may hold it back for its 16 ms latency timer.
extern int ResyncWaitMs;
// Steps left of the data-byte countdown under way: 0 once one has run to its end.
extern volatile std::uint32_t DataByteCountdown;

// Why the sequences stopped early. A half-written firmware must not be started, so the first
// step that does not go through ends them: nothing more is sent, Go included.
enum class StopCause { Refused, Unanswered, OtherReply, WriteFailed, LinkLost, UserStop };

// The error text is what the user is told; a lost link and the user's own stop have been
// told already.
class UpgradeStopped : public EditorError {
 public:
  UpgradeStopped(StopCause cause, const QString& text) : EditorError(text), cause(cause) {}
  StopCause cause;
};

// Awaits one reply, logs it, and counts it in MissedAcks unless it is the ACK; true for the ACK.
bool WaitForAck(int deadlineMs = AckDeadlineMs);
// XOR of the address's four bytes.
std::uint8_t AddressChecksum(std::uint32_t address);
// countMinusOne XOR each of the chunk's first countMinusOne + 1 bytes.
std::uint8_t DataChecksum(std::int32_t chunk, std::uint8_t countMinusOne);
// The address most significant byte first, then AddressChecksum.
std::array<std::uint8_t, 5> address_block(std::uint32_t address);

// Sends ResyncByte, each with its own short wait, until the bootloader refuses one (an ACK
// may be a late answer to the step that stopped); at most ResyncByteLimit of them, then
// raises UpgradeStopped. Clears BootloaderResyncNeeded.
void resync_bootloader();

// Each raises UpgradeStopped at the first step the bootloader does not acknowledge, at a byte
// that cannot be sent, when the link is lost, or when the user asked to stop.
void SendWriteCommandAndAddress();
void EraseFlash();
// Writes every chunk from FlashStart on; the upgrade window's progress bar follows and is
// full once every chunk was acknowledged.
void WriteFirmware();
void GoToFirmware();
// Raises UpgradeStopped when the user asked to stop.
void check_upgrade_stop();

// The pacing after each data byte: DataByteCountdownSteps steps, no sleep.
void run_data_byte_countdown();
