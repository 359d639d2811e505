/*
 * Builds the IR slot of an impulse-response effect image. ir_effect_row picks the table row by the
 * selected effect's line in the category list. ir_sample_words turns little-endian sample bytes
 * into 8-digit words. splice_ir_image checks both lengths, then puts the words between the kept
 * head and tail of the image.
 */
#include "protocol/IRSplice.h"

#include "platform/Guard.h"
#include "protocol/HexText.h"

#include <algorithm>

const std::array<IREffectRow, 4> IREffectTable = {{
    {0x27, 18944, 460, 882, 882},
    {0x29, 16896, 724, 703, 773},
    {0x2A, 16640, 740, 703, 773},
    {0x2B, 18176, 460, 912, 912},
}};

const IREffectRow* ir_effect_row(const QStringList& categoryLines, const QString& effectName) {
  // Only the first four list lines can match, one per table row.
  const qsizetype rows = std::min<qsizetype>(categoryLines.size(), IREffectTable.size());
  for (qsizetype i = 0; i < rows; ++i)
    if (categoryLines[i] == effectName) return &IREffectTable[static_cast<std::size_t>(i)];
  return nullptr;
}

bool ir_depth_supported(const WavFile& wav) {
  if (wav.sampleFormat == WavSampleFormat::Float) return wav.bitsPerSample == 32;
  return wav.bitsPerSample == 24 || wav.bitsPerSample == 32;
}

QString ir_sample_words(const QString& hex, int bitsPerSample, int count) {
  const int bytes = bitsPerSample == 24 ? 3 : 4;
  const qsizetype digits = 2 * bytes;
  if (count < 0 || hex.size() < digits * count)
    throw EditorError(
        QStringLiteral("%1 sample values are needed; the data holds %2").arg(count).arg(hex.size() / digits));
  QString words;
  words.reserve(8 * static_cast<qsizetype>(count));
  for (int v = 0; v < count; ++v) {
    const QChar* value = hex.constData() + digits * v;
    for (qsizetype i = 0; i < digits; ++i)
      if (hex_digit_value(value[i]) < 0)
        throw EditorError(QStringLiteral("Sample value %1 is not hex text").arg(v + 1));
    // Bytes come least significant first; the word takes the top three, most significant first.
    const QChar* top = value + digits - 2;
    // The sign byte comes from the top digit of the most significant byte. For 24-bit bytes
    // "563412", top is "12", its first digit is below 8, and the word is "00123456". For 32-bit
    // values the lowest byte is dropped.
    words += hex_digit_value(top[0]) >= 8 ? QStringLiteral("FF") : QStringLiteral("00");
    for (int b = 0; b < 3; ++b) words.append(top - 2 * b, 2);
  }
  return words.toUpper();
}

QString splice_ir_image(const QString& image, const IREffectRow& row, const QString& words) {
  if (image.size() != row.imageLength)
    throw EditorError(QStringLiteral("The effect image holds %1 hex characters where %2 are expected")
                          .arg(image.size())
                          .arg(row.imageLength));
  if (words.size() != 8 * static_cast<qsizetype>(row.slotWords))
    throw EditorError(
        QStringLiteral("%1 IR sample words are needed; %2 were given").arg(row.slotWords).arg(words.size() / 8));
  // tail() counts from 1, so tail()-1 is the first index after the slot. With head 10 and 2 words,
  // the slot covers indices 10 to 25 and the kept rest starts at 26.
  return image.left(row.head) + words + image.mid(row.tail() - 1);
}
