/*
 * Loads a firmware image from the application's resources into globals as upper-case hex text,
 * then cuts that text into ChunkSize-byte chunks, each kept both as hex and as bytes.
 * LoadFirmwareImage or take_firmware_image must run before SplitFirmwareIntoChunks, which reads
 * FirmwareSize and FirmwareHex. Both refuse more than MaxFirmwareSize bytes, which keeps every
 * chunk index below MaxChunks. Sizes and each chunk's text are echoed to the console and memo.
 */
#include "firmware/FirmwareImage.h"

#include "platform/Guard.h"
#include "protocol/HexText.h"
#include "protocol/ResourceNames.h"
#include "windows/Console.h"

#include <QFile>

QString FirmwareName;
std::uint32_t FirmwareSize = 0;
QString FirmwareHex;
std::uint16_t NumChunks = 0;
std::uint16_t BytesLastChunk = 0;
std::array<QString, MaxChunks> ChunkHex;
std::array<std::array<std::uint8_t, ChunkSize>, MaxChunks> ChunkBytes{};

namespace {

QString bytes_as_hex(const std::uint8_t* bytes, std::uint32_t count) {
  return QByteArray(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(count)).toHex().toUpper();
}

}  // namespace

void LoadFirmwareImage() {
  const std::optional<QString> stored = stored_resource_name(FirmwareName);
  QFile file(":/firmware/" + stored.value_or(QString()));
  // The short-circuit throws for an unknown name before any open of the bare folder path is tried.
  if (!stored || !file.open(QIODevice::ReadOnly))
    throw EditorError(QStringLiteral("Resource \"%1\" not found").arg(FirmwareName));
  take_firmware_image(file.readAll());
}

void take_firmware_image(const QByteArray& image) {
  const auto size = static_cast<std::uint32_t>(image.size());
  print_to_console(QStringLiteral("num of bytes read in firmware file: %1").arg(size));
  // The chunk tables hold MaxChunks chunks; a larger image must never reach them.
  if (size > MaxFirmwareSize) {
    throw EditorError(QStringLiteral("Firmware image \"%1\" holds %2 bytes, more than the %3 an upgrade can carry. "
                                     "Nothing was sent.")
                          .arg(FirmwareName)
                          .arg(size)
                          .arg(MaxFirmwareSize));
  }
  // The globals change only after the size check, so a refused image leaves the previous one in
  // place.
  FirmwareSize = size;
  FirmwareHex = QString::fromLatin1(image.toHex().toUpper());
}

void SplitFirmwareIntoChunks() {
  if (FirmwareSize > MaxFirmwareSize)
    throw EditorError(QStringLiteral("The firmware image holds more than %1 bytes").arg(MaxFirmwareSize));
  // For 600 bytes: 600 / 256 gives 2 full chunks and BytesLastChunk 88, so chunks becomes 3; the
  // console shows the count before that round-up.
  std::uint32_t chunks = FirmwareSize / ChunkSize;
  BytesLastChunk = static_cast<std::uint16_t>(FirmwareSize % ChunkSize);
  print_to_console(QStringLiteral("num of chunks: %1").arg(chunks));
  print_to_console(QStringLiteral("num of byte last chunk: %1").arg(BytesLastChunk));
  if (BytesLastChunk != 0) ++chunks;
  // Fits 16 bits, since the size check keeps chunks at or below MaxChunks.
  NumChunks = static_cast<std::uint16_t>(chunks);
  constexpr qsizetype ChunkHexChars = 2 * ChunkSize;
  for (std::uint32_t i = 0; i < chunks; ++i) {
    std::uint32_t count = ChunkSize;
    if (i == chunks - 1) {
      // The last chunk takes the rest of the text: for 600 bytes, characters from 1024, 176
      // characters, 88 bytes.
      ChunkHex[i] = FirmwareHex.mid(ChunkHexChars * i);
      // A zero remainder means the last chunk is a full one.
      count = BytesLastChunk != 0 ? BytesLastChunk : ChunkSize;
      print_to_console(QStringLiteral("num of bytes last chunk: %1").arg(count));
    } else {
      ChunkHex[i] = FirmwareHex.mid(ChunkHexChars * i, ChunkHexChars);
    }
    hex_text_to_bytes(ChunkHex[i], ChunkBytes[i].data(), count);
    add_to_memo(QStringLiteral("chunk from string %1: ").arg(i));
    add_to_memo(ChunkHex[i]);
    add_to_memo(QStringLiteral("chunk from bytes check %1: ").arg(i));
    // The bytes are encoded back to hex beside the source text, so the memo shows whether the
    // conversion matched.
    add_to_memo(bytes_as_hex(ChunkBytes[i].data(), count));
  }
}

// The count comes from the hex text, so a short last chunk gives its true size; std::array::at
// throws for i at or above MaxChunks.
std::uint32_t chunk_byte_count(std::uint32_t i) { return static_cast<std::uint32_t>(ChunkHex.at(i).size() / 2); }
