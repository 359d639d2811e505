// libFuzzer target: the WAV reader, and the splice of whatever it reads into each
// impulse-response row. Any crash, sanitizer report, escaping exception or broken
// invariant is a finding.
#include "protocol/HexText.h"
#include "protocol/IRSplice.h"
#include "protocol/WavFile.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

void check(bool holds) {
  if (!holds) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Wraps the input without copying it, so file is only used while this call runs.
  const QByteArray file = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const WavReadResult read = read_wav(file);
  if (!read.ok()) return 0;
  const WavFile& wav = read.wav;
  // The data chunk that was found must lie wholly inside the input.
  check(wav.dataOffset >= 0 && wav.dataLength >= 0 && wav.dataOffset + wav.dataLength <= file.size());
  // The chunk may be shorter than the size the header declares, but never longer.
  check(wav.dataLength <= static_cast<qsizetype>(wav.dataSize));
  const QString audio = bytes_to_hex_text(file.constData() + wav.dataOffset, wav.dataLength, u"Audio data: ");
  // 12 is the length of the prefix "Audio data: ", followed by two hex digits per byte.
  check(audio.size() == 12 + 2 * wav.dataLength);
  if (!ir_depth_supported(wav)) return 0;

  const qsizetype width = wav_sample_bytes(wav);
  const qsizetype whole = wav_sample_count(wav);
  for (const IREffectRow& row : IREffectTable) {
    const QByteArray values = wav_integer_samples(file, wav, row.valuesTaken);
    // A row asks for valuesTaken samples; a shorter file yields all it has, at width bytes each.
    check(values.size() == std::min<qsizetype>(row.valuesTaken, whole) * width);
    // Rows that need more samples than the file holds are not spliced.
    if (whole < row.slotWords) continue;
    const QString words = ir_sample_words(bytes_to_hex_text(values), wav.bitsPerSample, row.slotWords);
    check(words.size() == 8 * static_cast<qsizetype>(row.slotWords));
    // The words are spliced into an all-'0' image of the row's length; the image must keep that
    // length and carry the words at the row's head.
    const QString image = splice_ir_image(QString(row.imageLength, '0'), row, words);
    check(image.size() == row.imageLength);
    check(image.mid(row.head, words.size()) == words);
  }
  return 0;
}
