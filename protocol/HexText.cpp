#include "protocol/HexText.h"

namespace {

int nibble(QChar c) {
  const char16_t u = c.unicode();
  if (u >= '0' && u <= '9') return u - '0';
  if (u >= 'A' && u <= 'F') return u - 'A' + 10;
  if (u >= 'a' && u <= 'f') return u - 'a' + 10;
  return -1;
}

}  // namespace

std::size_t hex_text_to_bytes(const QString& hex, std::uint8_t* out, std::size_t maxBytes) {
  std::size_t n = 0;
  const auto pairs = static_cast<std::size_t>(hex.size() / 2);
  while (n < maxBytes && n < pairs) {
    const auto at = static_cast<qsizetype>(2 * n);
    const int high = nibble(hex[at]);
    const int low = nibble(hex[at + 1]);
    if (high < 0 || low < 0) break;
    out[n++] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return n;
}

QString hex_digits(std::uint32_t value, int digits) {
  QString text = QString::number(value, 16).toUpper().rightJustified(digits, '0');
  return text.right(digits);
}
