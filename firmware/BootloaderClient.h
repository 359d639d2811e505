// The editor's side of the microcontroller's serial bootloader: erase the flash, write the
// firmware chunk by chunk, start it. Every byte goes out in a write of its own.
#pragma once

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

// Awaits one reply, logs it, and counts it in MissedAcks unless it is the ACK.
void WaitForAck(int deadlineMs = AckDeadlineMs);
// XOR of the address's four bytes.
std::uint8_t AddressChecksum(std::uint32_t address);
// countMinusOne XOR each of the chunk's first countMinusOne + 1 bytes.
std::uint8_t DataChecksum(std::int32_t chunk, std::uint8_t countMinusOne);
// The address most significant byte first, then AddressChecksum.
std::array<std::uint8_t, 5> address_block(std::uint32_t address);

void SendWriteCommandAndAddress();
void EraseFlash();
// Writes every chunk from FlashStart on; the upgrade window's progress bar follows.
void WriteFirmware();
void GoToFirmware();

// The pacing after each data byte: DataByteCountdownSteps steps, no sleep.
void run_data_byte_countdown();
