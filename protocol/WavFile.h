// Reading a WAV file's format and the span of its sample data, by walking its RIFF chunks.
// Bytes in, values out: nothing here touches a window or the log.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

enum class WavSampleFormat { Integer, Float };

struct WavFile {
  QByteArray riffId;  // bytes 0 to 3, as found
  std::uint32_t riffSize = 0;
  QByteArray firstChunkId;  // bytes 12 to 15, the chunk after the RIFF header
  std::uint32_t formatChunkSize = 0;
  std::uint16_t audioFormat = 0;  // as written: 1 PCM, 3 IEEE float, 0xFFFE extensible, ...
  std::uint16_t channels = 0;
  std::uint32_t sampleRate = 0;
  std::uint32_t byteRate = 0;
  std::uint16_t blockAlign = 0;
  std::uint16_t bitsPerSample = 0;
  // IEEE float for format 3 and for the extensible float sub-format; integer otherwise.
  WavSampleFormat sampleFormat = WavSampleFormat::Integer;
  std::uint32_t dataSize = 0;  // as the data chunk's header says
  qsizetype dataOffset = 0;    // where the sample bytes start in the file
  qsizetype dataLength = 0;    // sample bytes present: the data size, cut at the file's end
};

struct WavReadResult {
  WavFile wav;
  QString error;  // what is wrong with the file; empty when it was read
  bool ok() const { return error.isEmpty(); }
};

// Finds the format chunk and the data chunk wherever they are, skipping every other chunk
// (with the pad byte of an odd-sized one).
WavReadResult read_wav(const QByteArray& file);

// Bytes one sample value takes (bits per sample rounded up to whole bytes).
int wav_sample_bytes(const WavFile& wav);
// Whole sample values in the data chunk, the channels' values counted one by one.
qsizetype wav_sample_count(const WavFile& wav);

// Up to `count` sample values from the start of the data chunk, as 24- or 32-bit
// little-endian integers: integer files as stored, 32-bit float files converted to the
// integers a 32-bit integer file of the same waveform holds. Only for bit depths that
// ir_depth_supported accepts.
QByteArray wav_integer_samples(const QByteArray& file, const WavFile& wav, qsizetype count);

// A float sample scaled to 32-bit full scale, rounded and clipped; NaN gives 0.
std::int32_t float_to_int32_sample(float value);
