// The debug file upload: a text file of hex digits sent to the pedal as raw bytes, and
// the pedal's answer written to the log.
#pragma once

#include <QByteArray>
#include <QString>

// The most characters a file may hold: two hex digits for each byte of the transmit buffer.
constexpr qsizetype DebugUploadLimitChars = 131072;

// A file's text: a byte-order mark selects the encoding, else UTF-8, else 8-bit text.
QString debug_upload_text(const QByteArray& bytes);
