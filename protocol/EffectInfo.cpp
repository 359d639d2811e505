#include "protocol/EffectInfo.h"

#include "platform/Guard.h"
#include "windows/Console.h"
#include "windows/MainState.h"
#include "windows/main.h"

#include <QLabel>

#include <charconv>

namespace {

// A decimal integer with an optional sign, within the signed 32-bit range.
std::int32_t integer_line(const QByteArray& line) {
  std::int32_t value = 0;
  const char* first = line.constData();
  const char* last = first + line.size();
  if (first != last && *first == '+') ++first;
  const auto [end, error] = std::from_chars(first, last, value);
  if (line.isEmpty() || error != std::errc() || end != last || first == last)
    throw EditorError(QStringLiteral("'%1' is not a valid integer value").arg(QString::fromLatin1(line)));
  return value;
}

}  // namespace

void parse_effect_info_reply(const QByteArray& reply) {
  QByteArray rest = reply;
  QByteArray lines[4];
  for (QByteArray& line : lines) {
    const qsizetype cr = rest.indexOf('\r');
    if (cr < 0) {
      line = rest;
      rest.clear();
    } else {
      line = rest.left(cr);
      rest = rest.mid(cr + 2);  // the LF after the CR is skipped unseen
    }
  }
  EffectNumber = integer_line(lines[1]);
  EffectVersion = integer_line(lines[2]);
  FirmwareVersion = integer_line(lines[3]);
  print_to_console(QStringLiteral("effect number DEC: %1").arg(EffectNumber));
  print_to_console("effect number HEX: " +
                   QString::number(static_cast<std::uint32_t>(EffectNumber), 16).toUpper().rightJustified(8, '0'));
  print_to_console(QStringLiteral("effect version: %1").arg(EffectVersion));
  print_to_console(QStringLiteral("firmware version: %1").arg(FirmwareVersion));
  formMain->lblFirmwareVersion->setText(QStringLiteral("Firmware Version: %1").arg(FirmwareVersion));
}
