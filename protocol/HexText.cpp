#include "protocol/HexText.h"

namespace {
int digit(QChar c) {
  const char16_t u = c.unicode();
  if (u >= '0' && u <= '9') return u - '0';
  if (u >= 'A' && u <= 'F') return u - 'A' + 10;
  if (u >= 'a' && u <= 'f') return u - 'a' + 10;
  return -1;
}
}  // namespace

std::size_t hex_text_to_bytes(const QString& hex, std::uint8_t* out, std::size_t maxBytes) {
  std::size_t n = 0;
  for (qsizetype i = 0; n < maxBytes && i + 1 < hex.size(); i += 2) {
    const int hi = digit(hex[i]);
    const int lo = digit(hex[i + 1]);
    if (hi < 0 || lo < 0) break;
    out[n++] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  return n;
}
