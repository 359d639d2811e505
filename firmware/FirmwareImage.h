// The firmware images the editor carries, and their cutting into the chunks that the
// bootloader's Write Memory command takes one at a time.
#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>

constexpr std::uint32_t ChunkSize = 256;
constexpr std::uint32_t MaxChunks = 512;
constexpr std::uint32_t MaxFirmwareSize = ChunkSize * MaxChunks;

// The image resource to load: the text chosen in the upgrade window.
extern QString FirmwareName;
extern std::uint32_t FirmwareSize;
// The whole image as upper-case hex text, two characters a byte.
extern QString FirmwareHex;
extern std::uint16_t NumChunks;
// FirmwareSize mod ChunkSize: 0 when the size is a multiple of ChunkSize.
extern std::uint16_t BytesLastChunk;
// Entries from NumChunks on keep what an earlier split left there.
extern std::array<QString, MaxChunks> ChunkHex;
extern std::array<std::array<std::uint8_t, ChunkSize>, MaxChunks> ChunkBytes;

// The image named FirmwareName (names fold A-Z to lower case) into FirmwareSize and
// FirmwareHex. Raises EditorError, changing nothing, when there is no such image or it
// holds more than MaxFirmwareSize bytes.
void LoadFirmwareImage();
// The same from bytes at hand.
void take_firmware_image(const QByteArray& image);
// NumChunks, BytesLastChunk, ChunkHex and ChunkBytes from FirmwareSize and FirmwareHex.
void SplitFirmwareIntoChunks();
// Bytes in chunk i of the last split: half the length of its hex text.
std::uint32_t chunk_byte_count(std::uint32_t i);
