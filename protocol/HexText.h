// Upper-case hex text, the form in which most pedal messages and the effect images are composed.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

// The value of one hex digit (either case), or -1.
int hex_digit_value(QChar c);
// Converts pairs of hex digits into bytes at out, at most maxBytes of them; stops at the
// first pair that is not two hex digits (or an incomplete last pair). Returns the count.
std::size_t hex_text_to_bytes(const QString& hex, std::uint8_t* out, std::size_t maxBytes);
// value as exactly `digits` upper-case hex digits (the low bits when it needs more).
QString hex_digits(std::uint32_t value, int digits);
// prefix followed by the bytes as upper-case hex text, two digits per byte, made in one
// allocation and one pass: whole files are logged this way.
QString bytes_to_hex_text(const char* data, qsizetype size, QStringView prefix = {});
inline QString bytes_to_hex_text(const QByteArray& bytes, QStringView prefix = {}) {
  return bytes_to_hex_text(bytes.constData(), bytes.size(), prefix);
}
