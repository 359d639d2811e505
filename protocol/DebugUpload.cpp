/*
 * Sends a chosen text file of hex digits to the pedal as raw bytes and logs the answer.
 * read_upload_file refuses a file over its byte limit, decodes it with debug_upload_text, then
 * refuses it again if the text is over its character limit. btnUploadFileClick converts the
 * leading hex digits into TxBuffer and purges old input before the write. It waits for the first
 * reply, then logs each read until the pedal stops or a size or time limit cuts it off.
 */
#include "protocol/DebugUpload.h"

#include "link/D2XXUnit.h"
#include "link/Exchange.h"
#include "link/ReplyReader.h"
#include "platform/DesktopServices.h"
#include "platform/Guard.h"
#include "protocol/HexText.h"
#include "protocol/RegularFile.h"
#include "windows/Console.h"
#include "windows/main.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <optional>

namespace {

// Four bytes a character at most (UTF-32), and a byte-order mark.
constexpr qint64 DebugUploadLimitBytes = 4 * DebugUploadLimitChars + 4;

QString too_long(qint64 size, const char* unit) {
  return QStringLiteral("The file holds %1 %2; at most %3 hex digits (%4 bytes) can be sent. Nothing was sent.")
      .arg(size)
      .arg(unit)
      .arg(DebugUploadLimitChars)
      .arg(LinkBufferSize);
}

// Reads the file's text, or tells the user why it is not sent and gives nothing.
std::optional<QString> read_upload_file(const QString& path) {
  // A pipe or a device is refused unopened: reading one would hold the event loop.
  const RegularFileRead file = read_regular_file(path, DebugUploadLimitBytes);
  if (file.tooLarge) {
    show_message(too_long(file.size, "bytes"));
    return std::nullopt;
  }
  if (!file.ok()) throw EditorError("Cannot read " + path + ": " + (file.reason.isEmpty() ? file.error : file.reason));
  const QByteArray& bytes = file.bytes;
  const QString text = debug_upload_text(bytes);
  // The byte limit allows four bytes per character, so plain ASCII can pass it and still be too
  // long. A 200000-byte ASCII file gives 200000 characters, above 131072.
  if (text.size() > DebugUploadLimitChars) {
    show_message(too_long(text.size(), "characters"));
    return std::nullopt;
  }
  return text;
}

}  // namespace

QString debug_upload_text(const QByteArray& bytes) {
  // A byte-order mark wins. Otherwise UTF-8 is kept only when it decodes without error, and
  // Latin-1 takes the rest, since it maps every byte.
  if (const auto bom = QStringConverter::encodingForData(bytes)) return QStringDecoder(*bom)(bytes);
  QStringDecoder utf8(QStringConverter::Utf8);
  const QString text = utf8(bytes);
  if (!utf8.hasError()) return text;
  return QString::fromLatin1(bytes);
}

void TformMain::btnUploadFileClick() {
  if (exchange_running()) return;
  if (!OpenDialog1.Execute()) return;
  ShowLinkErrors = true;
  const QString path = OpenDialog1.FileName;
  add_to_memo(path);
  add_to_memo(QFileInfo(path).fileName());
  const auto text = read_upload_file(path);
  if (!text) return;
  add_to_memo(*text);
  add_to_memo(QString::number(text->size()));
  // The cap is half the character count, so a text of 5 characters gives at most 2 bytes.
  const std::size_t converted = hex_text_to_bytes(*text, TxBuffer, static_cast<std::size_t>(text->size() / 2));
  add_to_memo(QStringLiteral("num of bytes: %1").arg(converted));
  if (converted == 0) {
    show_message("The file does not start with hex digits; nothing was sent.");
    return;
  }

  ExchangeScope exchange;
  // Whatever waits from before is not the answer to this file.
  PurgeFTDeviceRX();
  WriteFTDevice(static_cast<std::int32_t>(converted));
  add_to_memo("write to device");
  const ReplyWait wait = wait_for_reply();
  if (wait == ReplyWait::TimedOut) {
    add_to_memo("the pedal did not answer the file upload");
    show_message("The pedal did not answer the uploaded file.");
    return;
  }
  // A failed wait ends the upload with no message of its own here.
  if (wait == ReplyWait::Failed) return;

  QElapsedTimer clock;
  clock.start();
  qsizetype total = 0;
  for (;;) {
    // Events are handled between reads so the window stays live while the reply streams in.
    process_messages();
    const std::int32_t n = ReadFTDevice(static_cast<std::int32_t>(LinkBufferSize));
    if (n <= 0) break;
    // kept is clipped to what is left under ReplyLimitBytes. With 10 bytes left and 64 read, only
    // 10 are logged, and the loop ends.
    const qsizetype kept = std::min<qsizetype>(n, ReplyLimitBytes - total);
    add_to_memo("received: " + QString::fromLatin1(reinterpret_cast<const char*>(RxBuffer), kept));
    total += kept;
    if (total >= ReplyLimitBytes || clock.elapsed() >= ReplyReadLimitMs) {
      add_to_memo(QStringLiteral("reply cut after %1 bytes: the pedal kept sending").arg(total));
      // The unread remainder is purged so it is not taken as the start of the next reply.
      PurgeFTDeviceRX();
      break;
    }
  }
}
