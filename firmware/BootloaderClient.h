// The editor's side of the microcontroller's serial bootloader: erase the flash, write the
// firmware chunk by chunk, start it. Every byte goes out in a write of its own.
#pragma once

#include "platform/Guard.h"

#include <QByteArray>

#include <array>
#include <cstdint>
#include <functional>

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
// Repeated, an even byte other than 0 fails the XOR checksum of a block it finds open at its
// start (an address, a list of pages, a data block: each then holds an odd count of it), so
// it cannot erase; a block cut midway can still pass it (about 1 in 256), which the global
// erase of the upgrade that follows clears. It is not the complement of a command the editor
// sends, and the pedal's firmware begins no message with it.
constexpr std::uint8_t ResyncByte = 0x08;
// Enough to complete the longest block a command can leave open (a count, 256 data bytes and
// a checksum), then a command with a wrong complement and the byte and refusal that confirm it.
constexpr int ResyncByteLimit = 260;

constexpr std::uint32_t FlashStart = 0x08000000;
// Where the next chunk goes.
extern std::uint32_t FlashAddress;

// Steps of the busy countdown after each data byte: 10,000,001 in the product; tests lower it.
extern std::uint32_t DataByteCountdownSteps;
// How long an acknowledgement is awaited, and the one that follows the global erase, which a
// large chip may take many seconds over. Past them the step counts as unanswered.
extern int AckDeadlineMs;
extern int EraseAckDeadlineMs;
// Replies since the count was last reset that were not an acknowledgement (refusals, other
// bytes, none at all).
extern int MissedAcks;
// Set when the user asks to stop a running upgrade; the sequences stop after the reply they await.
extern bool StopUpgradeRequested;
// Set when the editor is closed while Connect looks for the bootloader: the search stops after
// the reply it awaits.
extern bool StopSyncRequested;
// The bootloader may not be at the start of a command (an upgrade stopped, a Connect whose
// sync drew no ACK): the next upgrade resynchronises first.
extern bool BootloaderResyncNeeded;
// How long the answer to each resync byte is awaited: the chip answers within a byte time,
// the bridge may hold it back for its 16 ms latency timer.
extern int ResyncWaitMs;
// How long the byte after a refusal must draw nothing: long enough that a refusal which came
// late, for an earlier byte, shows up there instead of passing for the boundary.
extern int ResyncQuietMs;
// How long Connect awaits the answer to the sync byte.
extern int SyncDeadlineMs;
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

// Sends ResyncByte, each with its own short wait, until the bootloader is seen at the start
// of a command: a refusal, then a byte that draws nothing within ResyncQuietMs (taken as a
// command) and a refusal of the next (its wrong complement). An ACK says nothing: it may be a
// late answer to the step that stopped, and a wait that failed says nothing either. At most
// ResyncByteLimit bytes; raises UpgradeStopped when they run out or a wait fails. Clears
// BootloaderResyncNeeded.
void resync_bootloader();

// Connect's sync in upgrade mode.
enum class SyncOutcome {
  Acknowledged,  // the sync was answered with the ACK
  SyncedBefore,  // no ACK, but the bootloader was brought back to the start of a command
  Refused,       // the sync was refused: the bootloader now waits for a command
  Failed,        // no bootloader answered, or the link failed (the link layer has told the user)
  Stopped,       // the editor was closed during a wait: the user is told nothing more
};
// Sends the sync byte and, when it draws neither ACK nor NACK, brings the bootloader back to
// a command (a bootloader that was synced before takes the sync byte as a command), after
// calling resyncBegins: that search can take many seconds. Every outcome but the ACK marks
// the next upgrade for the resync.
SyncOutcome sync_bootloader(const std::function<void()>& resyncBegins = {});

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
