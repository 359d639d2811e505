#include "link/ReplyReader.h"

#include "link/D2XXUnit.h"
#include "link/Exchange.h"
#include "platform/DesktopServices.h"
#include "windows/Console.h"
#include "windows/MainState.h"

#include <QElapsedTimer>
#include <QString>

int ReplyDeadlineMs = 2000;
int ReplyReadLimitMs = 5000;
ReplyWait LastReplyWait = ReplyWait::Arrived;

ReplyWait wait_for_reply(int timeoutMs) {
  ExchangeScope exchange;
  const int sliceMs = LinkArrivalsWakeEvents() ? ReplyWakePollMs : ReplyPollMs;
  const std::int64_t deadlineNs = std::int64_t{timeoutMs} * 1000000;
  // A window rebuilt in a dispatch on a loaded machine can take longer than the deadline;
  // the reply on its way meanwhile is no time-out. Each sleep counts at most its length.
  std::int64_t waitedNs = 0;
  for (;;) {
    process_messages();
    // Disconnected in the dispatch: nothing is left to await, and the driver would only report
    // the closed handle.
    if (!link_open()) return LastReplyWait = ReplyWait::Failed;
    if (GetFTDeviceQueueStatus() != FT_OK) return LastReplyWait = ReplyWait::Failed;
    if (RxQueueBytes != 0) return LastReplyWait = ReplyWait::Arrived;
    if (waitedNs >= deadlineNs) {
      print_to_console(QStringLiteral("no reply from the pedal within %1 ms").arg(timeoutMs));
      return LastReplyWait = ReplyWait::TimedOut;
    }
    const std::int64_t sliceNs = std::min<std::int64_t>(std::int64_t{sliceMs} * 1000000, deadlineNs - waitedNs);
    QElapsedTimer sleep;
    sleep.start();
    wait_for_events(static_cast<int>((sliceNs + 999999) / 1000000));
    waitedNs += std::min<std::int64_t>(sleep.nsecsElapsed(), sliceNs);
  }
}

QByteArray receive_reply(int timeoutMs) {
  if (wait_for_reply(timeoutMs) != ReplyWait::Arrived) return QByteArray();
  ExchangeScope exchange;
  QElapsedTimer clock;
  clock.start();
  QByteArray bytes;
  std::int64_t total = 0;
  for (;;) {
    process_messages();
    const std::int32_t n = ReadFTDevice(static_cast<std::int32_t>(LinkBufferSize));
    if (!FirmwareUpgradeMode) pause_ms(100);
    if (n <= 0) break;
    total += n;
    const qsizetype room = ReplyLimitBytes - bytes.size();
    bytes.append(reinterpret_cast<const char*>(RxBuffer), std::min<qsizetype>(n, room));
    if (total > ReplyLimitBytes || clock.elapsed() >= ReplyReadLimitMs) {
      print_to_console(QStringLiteral("reply cut after %1 bytes: the pedal kept sending").arg(total));
      break;
    }
  }
  print_to_console(QStringLiteral("num of bytes received: %1").arg(total));
  PurgeFTDeviceRX();
  if (FirmwareUpgradeMode) return bytes.left(1).toHex().toUpper();
  // Decoded once, whole, so a character split across two reads stays one character.
  return QString::fromUtf8(bytes).toLocal8Bit();
}

QString quoted_pedal_text(const QByteArray& bytes, int maxChars) {
  QString out;
  for (const char raw : bytes) {
    const auto c = static_cast<unsigned char>(raw);
    if (c >= 0x20 && c < 0x7F)
      out += QLatin1Char(static_cast<char>(c));
    else if (c == '\r')
      out += "\\r";
    else if (c == '\n')
      out += "\\n";
    else
      out += QStringLiteral("\\x%1").arg(c, 2, 16, QLatin1Char('0'));
    if (out.size() > maxChars) {
      out.truncate(maxChars);
      return out + QStringLiteral("... (%1 bytes)").arg(bytes.size());
    }
  }
  return out;
}
