// The effect upload: the selected effect's image in one write, and the pedal's status reply.
#pragma once

#include <QByteArray>
#include <QString>

// Hex text to 8-bit characters, one per pair of digits; the text's length divided by 2.
QByteArray hex_to_text(const QString& hex);
// Why an image cannot be sent, or an empty text when it can.
QString upload_refusal(const QString& image);
