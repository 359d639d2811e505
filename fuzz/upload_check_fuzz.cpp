// The upload's check of an image and the hex-to-text routine. Input: one byte (bit 0: the
// impulse-response category is current; bit 1: the rest is UTF-16, else Latin-1), the text.
#include "link/D2XXUnit.h"
#include "protocol/HexText.h"
#include "protocol/Upload.h"
#include "support/FuzzProgram.h"
#include "windows/MainState.h"

#include <QString>

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput in(data, size);
  const std::uint8_t mode = in.byte();
  CurrentCategory = (mode & 1) ? "Impulse Response" : "Gain";
  const QByteArray bytes = in.rest();
  const QString image = (mode & 2) ? QString(reinterpret_cast<const QChar*>(bytes.constData()), bytes.size() / 2)
                                   : QString::fromLatin1(bytes);

  const QByteArray text = hex_to_text(image);
  if (text.size() != image.size() / 2) std::abort();

  // What the upload then sends: only an accepted image, and all of it converted.
  if (upload_refusal(image).isEmpty()) {
    const auto n = static_cast<std::size_t>(image.size() / 2);
    if (n == 0 || n > LinkBufferSize) std::abort();
    std::vector<std::uint8_t> out(n);
    if (hex_text_to_bytes(image, out.data(), n) != n) std::abort();
    if (QByteArray(reinterpret_cast<const char*>(out.data()), static_cast<qsizetype>(n)) != text) std::abort();
  }
  return 0;
}
