// The impulse-response splice: the table of the impulse-response effects, IR sample words,
// and the effect image with the words written over its IR slot. Pure: text in, text out.
#pragma once

#include "protocol/WavFile.h"

#include <QString>
#include <QStringList>

#include <array>

// Where the IR slot lies in one impulse-response effect's image (hex characters, from 1).
struct IREffectRow {
  int effectNumber;
  qsizetype imageLength;
  qsizetype head;   // characters kept before the slot
  int slotWords;    // N: IR sample words in the slot
  int valuesTaken;  // sample values copied from the file, of which the first N are used
  qsizetype tail() const { return head + 8 * static_cast<qsizetype>(slotWords) + 1; }
};

// One row per line of the "impulse_response" category list, in list order.
extern const std::array<IREffectRow, 4> IREffectTable;

// The row of the effect on the same line of the category list as effectName (exact,
// case-sensitive), or nullptr when the name is on none of the table's lines.
const IREffectRow* ir_effect_row(const QStringList& categoryLines, const QString& effectName);

// 24- and 32-bit integer files and 32-bit float files can be spliced.
bool ir_depth_supported(const WavFile& wav);

// The first `count` sample values of hex (3 or 4 bytes each, least significant first) as IR
// sample words: the value's upper 24 bits sign-extended to 32, most significant byte first.
// Raises EditorError when hex holds fewer than `count` values or is not hex.
QString ir_sample_words(const QString& hex, int bitsPerSample, int count);

// The image with its IR slot replaced by words (8 characters per word, N words). Raises
// EditorError when the image or the words do not have the row's lengths.
QString splice_ir_image(const QString& image, const IREffectRow& row, const QString& words);
