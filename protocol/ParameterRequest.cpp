#include "protocol/ParameterRequest.h"

#include "link/D2XXUnit.h"
#include "link/ReplyReader.h"
#include "platform/DesktopServices.h"
#include "platform/Guard.h"
#include "protocol/HexText.h"
#include "protocol/ParameterModel.h"
#include "windows/Console.h"
#include "windows/FXParameters.h"
#include "windows/MainState.h"
#include "windows/main.h"

#include <QPointer>
#include <QPushButton>

#include <algorithm>
#include <optional>

#include <vector>

QString parameter_request_text() {
  if (NumParams <= 9) return QStringLiteral("020%1").arg(NumParams);
  return "02" + QString::number(NumParams, 16).toUpper().rightJustified(8, '0').right(2);
}

void parse_parameter_reply(const QByteArray& reply) {
  std::vector<std::uint8_t> decoded;
  qsizetype fieldStart = 0;
  std::uint8_t previous = 0;
  for (qsizetype i = 0; i < reply.size(); ++i) {
    const char c = reply[i];
    if (c == '\n') {
      fieldStart = i + 1;
    } else if (c == '\r') {
      const QByteArray field = reply.mid(fieldStart, i - fieldStart);
      bool digits = field.size() >= 1 && field.size() <= 3;
      int number = 0;
      for (const char d : field) {
        if (d < '0' || d > '9') digits = false;
        number = number * 10 + (d - '0');
      }
      // A field the pedal would not send repeats the number before it.
      if (digits) previous = static_cast<std::uint8_t>(number % 256);
      decoded.push_back(previous);
      fieldStart = i + 1;
    }
  }
  const std::size_t count = decoded.size();
  if (count != 0) ReplyBytes = std::move(decoded);
  print_to_console(QStringLiteral("num of bytes received: %1").arg(count));
}

void receive_parameter_reply() {
  if (!wait_for_reply()) return;
  PurgeFTDeviceTX();
  QByteArray reply;
  for (;;) {
    process_messages();
    const std::int32_t n = ReadFTDevice(static_cast<std::int32_t>(LinkBufferSize));
    if (n > 0) reply.append(reinterpret_cast<const char*>(RxBuffer), n);
    if (!FirmwareUpgradeMode) pause_ms(10);
    if (n == 0) break;
  }
  parse_parameter_reply(reply);
  PurgeFTDeviceRX();
}
