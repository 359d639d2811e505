/*
 * Converts between hex text and bytes for composing pedal messages and for logging.
 * hex_digit_value checks and reads single digits for hex_text_to_bytes, while hex_digits and
 * bytes_to_hex_text produce upper-case text.
 */
#include "protocol/HexText.h"

int hex_digit_value(QChar c) {
  const char16_t u = c.unicode();
  if (u >= '0' && u <= '9') return u - '0';
  if (u >= 'A' && u <= 'F') return u - 'A' + 10;
  if (u >= 'a' && u <= 'f') return u - 'a' + 10;
  return -1;
}

std::size_t hex_text_to_bytes(const QString& hex, std::uint8_t* out, std::size_t maxBytes) {
  std::size_t n = 0;
  // An odd length drops the last digit: "ABC" holds one pair, so it gives at most one byte.
  const auto pairs = static_cast<std::size_t>(hex.size() / 2);
  while (n < maxBytes && n < pairs) {
    const auto at = static_cast<qsizetype>(2 * n);
    const int high = hex_digit_value(hex[at]);
    const int low = hex_digit_value(hex[at + 1]);
    if (high < 0 || low < 0) break;
    out[n++] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return n;
}

QString hex_digits(std::uint32_t value, int digits) {
  // rightJustified pads but never truncates, so right() keeps the low digits: 0x12345 with 4
  // digits gives "2345".
  QString text = QString::number(value, 16).toUpper().rightJustified(digits, '0');
  return text.right(digits);
}

QString bytes_to_hex_text(const char* data, qsizetype size, QStringView prefix) {
  static constexpr char16_t Digits[] = u"0123456789ABCDEF";
  QString text(prefix.size() + 2 * size, Qt::Uninitialized);
  char16_t* out = reinterpret_cast<char16_t*>(text.data());
  for (const QChar c : prefix) *out++ = c.unicode();
  for (qsizetype i = 0; i < size; ++i) {
    const auto byte = static_cast<unsigned char>(data[i]);
    *out++ = Digits[byte >> 4];
    *out++ = Digits[byte & 0x0F];
  }
  return text;
}
