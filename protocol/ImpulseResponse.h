// Load IR: a WAV file's first sample values spliced into the selected impulse-response
// effect's image, which becomes IRImage for the next upload.
#pragma once

#include <QString>

// WAV files larger than this are refused before they are read.
constexpr qint64 MaxIRFileBytes = 64 * 1024 * 1024;

// Asks for a WAV file and splices it into the selected effect's image; logs every step and
// ends with the "Selected file data:" message. Raises EditorError naming the file and what
// is wrong when it cannot be loaded; IRImage is changed only by a complete splice.
void load_impulse_response();
// The first `words` sample values of hex as IR sample words, each one logged.
QString convert_ir_samples(const QString& hex, int bitsPerSample, int words);
