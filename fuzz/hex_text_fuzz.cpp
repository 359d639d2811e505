// Hex text to bytes: any text and any byte limit. Input: two bytes of limit (low first), one
// byte choosing how the rest becomes text (bit 0: UTF-16, else Latin-1), then the text.
#include "protocol/HexText.h"
#include "support/FuzzProgram.h"

#include <QString>

#include <cstdlib>
#include <vector>

namespace {

int nibble_of(QChar c) {
  const char16_t u = c.unicode();
  if (u >= '0' && u <= '9') return u - '0';
  if (u >= 'A' && u <= 'F') return u - 'A' + 10;
  if (u >= 'a' && u <= 'f') return u - 'a' + 10;
  return -1;
}

QString text_of(std::uint8_t mode, const QByteArray& bytes) {
  if (mode & 1) return QString(reinterpret_cast<const QChar*>(bytes.constData()), bytes.size() / 2);
  return QString::fromLatin1(bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput in(data, size);
  const std::size_t limit = in.byte() | static_cast<std::size_t>(in.byte()) << 8;
  const std::uint8_t mode = in.byte();
  const QString hex = text_of(mode, in.rest());

  // Exactly `limit` bytes, so a write past the limit meets the address sanitizer.
  std::vector<std::uint8_t> out(limit);
  const std::size_t n = hex_text_to_bytes(hex, out.data(), limit);
  const auto pairs = static_cast<std::size_t>(hex.size() / 2);
  if (n > limit || n > pairs) std::abort();
  for (std::size_t i = 0; i < n; ++i) {
    const int high = nibble_of(hex[static_cast<qsizetype>(2 * i)]);
    const int low = nibble_of(hex[static_cast<qsizetype>(2 * i + 1)]);
    if (high < 0 || low < 0 || out[i] != high * 16 + low) std::abort();
  }
  // Stopping short of both bounds is only allowed at a pair that is not two digits.
  if (n < limit && n < pairs) {
    const bool pairIsHex =
        nibble_of(hex[static_cast<qsizetype>(2 * n)]) >= 0 && nibble_of(hex[static_cast<qsizetype>(2 * n + 1)]) >= 0;
    if (pairIsHex) std::abort();
  }
  return 0;
}
