/*
 * Parses a WAV file held in memory. read_wav checks the RIFF/WAVE header, then walks the chunks in
 * order, keeping the first format chunk and the first data chunk and stopping once it has both.
 * The sample helpers then read from the same byte array at the recorded offset, turning 32-bit
 * float samples into integers.
 */
#include "protocol/WavFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr qsizetype RiffHeaderBytes = 12;
constexpr qsizetype ChunkHeaderBytes = 8;
constexpr std::uint32_t PlainFormatBytes = 16;
// An extensible format chunk carries its sub-format GUID at offset 24 of its body.
constexpr std::uint32_t ExtensibleFormatBytes = 40;
constexpr qsizetype SubFormatOffset = 24;
constexpr std::uint16_t FormatFloat = 3;
constexpr std::uint16_t FormatExtensible = 0xFFFE;
// The part of the sub-format GUID that follows its format code, shared by every standard one.
constexpr unsigned char SubFormatTail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Built from unsigned bytes, so a byte of 0x80 or more adds its bits instead of sign-extending;
// the caller must have four bytes at p.
std::uint32_t le32(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return std::uint32_t(u[0]) | std::uint32_t(u[1]) << 8 | std::uint32_t(u[2]) << 16 | std::uint32_t(u[3]) << 24;
}

std::uint16_t le16(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return static_cast<std::uint16_t>(u[0] | u[1] << 8);
}

void put_le32(char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Float for format 3, or for an extensible chunk with at least 40 bytes present whose GUID starts
// with 3 and ends with the standard tail; any other code counts as integer.
WavSampleFormat sample_format(const char* body, std::uint16_t audioFormat, std::uint32_t size) {
  if (audioFormat == FormatFloat) return WavSampleFormat::Float;
  if (audioFormat == FormatExtensible && size >= ExtensibleFormatBytes) {
    const char* guid = body + SubFormatOffset;
    if (le32(guid) == FormatFloat && std::memcmp(guid + 4, SubFormatTail, sizeof SubFormatTail) == 0)
      return WavSampleFormat::Float;
  }
  return WavSampleFormat::Integer;
}

}  // namespace

WavReadResult read_wav(const QByteArray& file) {
  WavReadResult result;
  WavFile& wav = result.wav;
  const qsizetype size = file.size();
  const char* bytes = file.constData();
  // The length check comes first so that the comparisons, which reach byte 11, stay inside the
  // buffer.
  if (size < RiffHeaderBytes || std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WAVE", 4) != 0) {
    result.error = "it is not a WAV file (no RIFF/WAVE header)";
    return result;
  }
  wav.riffId = file.left(4);
  wav.riffSize = le32(bytes + 4);
  wav.firstChunkId = file.mid(RiffHeaderBytes, 4);

  bool haveFormat = false;
  bool haveData = false;
  // 64-bit positions: a chunk size near 4 GiB must not wrap the walk around.
  std::int64_t pos = RiffHeaderBytes;
  while (pos + ChunkHeaderBytes <= size && !(haveFormat && haveData)) {
    const char* header = bytes + pos;
    const std::uint32_t chunkSize = le32(header + 4);
    const std::int64_t body = pos + ChunkHeaderBytes;
    // The part of the body that is in the file: a chunk declaring 1000 bytes with 600 left gives
    // 600.
    const std::int64_t present = std::min<std::int64_t>(chunkSize, size - body);
    if (!haveFormat && std::memcmp(header, "fmt ", 4) == 0) {
      if (chunkSize < PlainFormatBytes) {
        result.error = QStringLiteral("its format chunk is too short (%1 bytes, at least 16 needed)").arg(chunkSize);
        return result;
      }
      // The declared size is valid but the file is cut short, a different error from a size below
      // 16.
      if (present < PlainFormatBytes) {
        result.error = "it ends inside its format chunk";
        return result;
      }
      const char* f = bytes + body;
      wav.formatChunkSize = chunkSize;
      wav.audioFormat = le16(f);
      wav.channels = le16(f + 2);
      wav.sampleRate = le32(f + 4);
      wav.byteRate = le32(f + 8);
      wav.blockAlign = le16(f + 12);
      wav.bitsPerSample = le16(f + 14);
      wav.sampleFormat = sample_format(f, wav.audioFormat, static_cast<std::uint32_t>(present));
      haveFormat = true;
    } else if (!haveData && std::memcmp(header, "data", 4) == 0) {
      wav.dataSize = chunkSize;
      wav.dataOffset = static_cast<qsizetype>(body);
      wav.dataLength = static_cast<qsizetype>(std::max<std::int64_t>(present, 0));
      haveData = true;
    }
    // Skips the body and its pad byte: a 17-byte chunk at 12 has its body at 20 and the next
    // header at 38. A huge size moves pos past the end and ends the loop.
    pos = body + chunkSize + (chunkSize & 1);
  }
  // When both chunks are missing, the missing format chunk is the one reported.
  if (!haveFormat)
    result.error = "it has no format chunk";
  else if (!haveData)
    result.error = "it has no data chunk";
  return result;
}

// 24 bits gives 3, 12 bits gives 2, and 0 bits gives 0.
int wav_sample_bytes(const WavFile& wav) { return (wav.bitsPerSample + 7) / 8; }

qsizetype wav_sample_count(const WavFile& wav) {
  const int width = wav_sample_bytes(wav);
  // A partial trailing sample is dropped: 10 bytes at width 3 count as 3 samples.
  return width == 0 ? 0 : wav.dataLength / width;
}

std::int32_t float_to_int32_sample(float value) {
  if (std::isnan(value)) return 0;
  // Full scale is 2^31: 0.5 gives 1073741824, and 1.0 gives 2147483648, which is clipped to
  // INT32_MAX.
  const double scaled = std::round(static_cast<double>(value) * 2147483648.0);
  // Clipping comes before the cast, because converting an out-of-range double to int32 is
  // undefined.
  if (scaled >= 2147483647.0) return INT32_MAX;
  if (scaled <= -2147483648.0) return INT32_MIN;
  return static_cast<std::int32_t>(scaled);
}

QByteArray wav_integer_samples(const QByteArray& file, const WavFile& wav, qsizetype count) {
  const int width = wav_sample_bytes(wav);
  const qsizetype n = std::min(count, wav_sample_count(wav));
  QByteArray samples = file.mid(wav.dataOffset, n * width);
  // Only 32-bit float data is rewritten, in place in the copy; all other samples come back as
  // stored.
  if (wav.sampleFormat == WavSampleFormat::Float && width == 4) {
    char* p = samples.data();
    for (qsizetype i = 0; i < n; ++i, p += 4) {
      float value;
      const std::uint32_t bits = le32(p);
      std::memcpy(&value, &bits, sizeof value);
      put_le32(p, static_cast<std::uint32_t>(float_to_int32_sample(value)));
    }
  }
  return samples;
}
