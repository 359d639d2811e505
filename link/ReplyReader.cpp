#include "link/ReplyReader.h"

#include "link/D2XXUnit.h"
#include "platform/DesktopServices.h"
#include "windows/Console.h"
#include "windows/MainState.h"

#include <QString>

bool wait_for_reply() {
  for (;;) {
    process_messages();
    if (GetFTDeviceQueueStatus() != FT_OK) return false;
    if (RxQueueBytes != 0) return true;
  }
}

QByteArray receive_reply() {
  if (!wait_for_reply()) return QByteArray();
  std::int64_t total = 0;
  QString text;
  QByteArray hex;
  for (;;) {
    process_messages();
    const std::int32_t n = ReadFTDevice(static_cast<std::int32_t>(LinkBufferSize));
    if (!FirmwareUpgradeMode) pause_ms(100);
    if (n > 0) {
      const auto* bytes = reinterpret_cast<const char*>(RxBuffer);
      if (FirmwareUpgradeMode)
        hex += QByteArray(bytes, n).toHex().toUpper();
      else
        text += QString::fromUtf8(bytes, n);
      total += n;
    }
    if (n == 0) break;
  }
  print_to_console(QStringLiteral("num of bytes received: %1").arg(total));
  PurgeFTDeviceRX();
  if (FirmwareUpgradeMode) return hex.left(2);
  return text.toLocal8Bit();
}
