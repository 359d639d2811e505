#include "protocol/Upload.h"

#include "link/D2XXUnit.h"
#include "platform/DesktopServices.h"
#include "protocol/Catalogue.h"
#include "protocol/HexText.h"
#include "windows/Console.h"
#include "windows/MainState.h"
#include "windows/main.h"

#include <QLabel>

#include <algorithm>

namespace {
constexpr int StatusShownBytes = 17;

bool all_hex(const QString& text, qsizetype count) {
  for (qsizetype i = 0; i < count; ++i) {
    const char16_t c = text[i].unicode();
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}
}  // namespace

QByteArray hex_to_text(const QString& hex) {
  QByteArray bytes(hex.size() / 2, '\0');
  hex_text_to_bytes(hex, reinterpret_cast<std::uint8_t*>(bytes.data()), static_cast<std::size_t>(bytes.size()));
  return bytes;
}

QString upload_refusal(const QString& image) {
  const qsizetype n = image.size() / 2;
  if (n == 0) {
    if (CurrentCategory == "Impulse Response")
      return "No impulse response loaded yet: choose File > Load IR first, then upload.";
    return "The effect image is empty; nothing was sent.";
  }
  if (n > static_cast<qsizetype>(LinkBufferSize))
    return QStringLiteral("The effect image holds %1 bytes, more than the %2 that can be sent; nothing was sent.")
        .arg(n)
        .arg(LinkBufferSize);
  if (!all_hex(image, 2 * n)) return "The effect image is not valid hex text; nothing was sent.";
  return QString();
}

void TformMain::btnUploadClick() {
  if (ask_yes_no("Upload the selected effect?") == YesNoAnswer::No) return;
  ShowLinkErrors = true;
  QString image;
  if (CurrentCategory == "Impulse Response") {
    image = IRImage;
    print_to_console(QStringLiteral("file content size: %1").arg(image.size() / 2));
  } else {
    const QString base = effect_resource_name(SelectedEffectName);
    print_to_console("resource name: " + base);
    load_resource_text(base);
    image = ResourceLines.value(0);
  }
  const qsizetype n = image.size() / 2;
  print_to_console(QStringLiteral("size: %1").arg(n));
  if (const QString refusal = upload_refusal(image); !refusal.isEmpty()) {
    show_message(refusal);
    return;
  }
  const std::size_t converted = hex_text_to_bytes(image, TxBuffer, static_cast<std::size_t>(n));
  print_to_console(QStringLiteral("num of bytes: %1").arg(converted));
  WriteFTDevice(static_cast<std::int32_t>(converted));
  print_to_console("write to device");
  lblStatus->setText("Uploading...");
  for (;;) {
    process_messages();
    if (GetFTDeviceQueueStatus() != FT_OK) return;
    if (RxQueueBytes != 0) break;
  }
  for (;;) {
    process_messages();
    const std::int32_t k = ReadFTDevice(StatusShownBytes);
    if (k <= 0) break;
    const QString text = QString::fromLatin1(reinterpret_cast<const char*>(RxBuffer), std::min(k, StatusShownBytes));
    print_to_console("received: " + text);
    lblStatus->setText(text);
  }
  reset_min_max_array();
}
