#include "protocol/Upload.h"

#include "link/D2XXUnit.h"
#include "link/Exchange.h"
#include "link/ReplyReader.h"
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
// The status line after an upload that no answer of the pedal confirmed.
const QString UploadNotConfirmed = QStringLiteral("Upload not confirmed");
// The pedal takes longer to answer an upload than a query: it stores the image first.
int upload_status_wait_ms() { return 2 * ReplyDeadlineMs; }

std::uint32_t LinkBaudRateOrDefault() { return LinkBaudRate ? LinkBaudRate : 115200; }

// The status bytes as the label shows them: line breaks kept, other control bytes and
// bytes outside ASCII escaped, so a garbled reply cannot pass for a status.
QString status_text(const QByteArray& bytes) {
  QString out;
  for (const char raw : bytes) {
    const auto c = static_cast<unsigned char>(raw);
    if ((c >= 0x20 && c < 0x7F) || c == '\r' || c == '\n')
      out += QLatin1Char(static_cast<char>(c));
    else
      out += QStringLiteral("\\x%1").arg(c, 2, 16, QLatin1Char('0'));
  }
  return out;
}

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
  if (exchange_running()) return;
  // Without a chosen effect there is no image to name; tell the user what to do instead.
  if (CurrentCategory != "Impulse Response" && SelectedEffectName.isEmpty()) {
    show_message("No effect chosen yet: choose a category and an effect first, then upload.");
    return;
  }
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
  // Bytes left from an earlier exchange would be taken for the status reply.
  PurgeFTDeviceRX();
  WriteFTDevice(static_cast<std::int32_t>(converted));
  print_to_console("write to device");
  lblStatus->setText("Uploading...");
  // The pedal answers once the whole image has crossed the line.
  const int lineMs = static_cast<int>(converted * 10 * 1000 / LinkBaudRateOrDefault());
  if (const ReplyWait wait = wait_for_reply(lineMs + upload_status_wait_ms()); wait != ReplyWait::Arrived) {
    // An earlier upload's answer would read as this one's success.
    lblStatus->setText(UploadNotConfirmed);
    if (wait == ReplyWait::TimedOut) {
      print_to_console("the pedal did not answer the upload");
      show_message("The pedal did not answer the upload. Check the connection and upload again.");
    }
    return;
  }
  ExchangeScope exchange;
  std::int64_t total = 0;
  for (;;) {
    process_messages();
    const std::int32_t k = ReadFTDevice(StatusShownBytes);
    if (k <= 0) {
      if (total == 0) lblStatus->setText(UploadNotConfirmed);
      break;
    }
    const QByteArray shown(reinterpret_cast<const char*>(RxBuffer), std::min(k, StatusShownBytes));
    print_to_console("received: " + QString::fromLatin1(shown));
    lblStatus->setText(status_text(shown));
    total += k;
    if (total > ReplyLimitBytes) {
      print_to_console(QStringLiteral("upload status cut after %1 bytes: the pedal kept sending").arg(total));
      PurgeFTDeviceRX();
      break;
    }
  }
  reset_min_max_array();
}
