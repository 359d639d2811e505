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

#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include <algorithm>
#include <optional>

#include <vector>

QString parameter_request_text() {
  if (NumParams <= 9) return QStringLiteral("020%1").arg(NumParams);
  return "02" + hex_digits(NumParams, 8).right(2);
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
  if (wait_for_reply() != ReplyWait::Arrived) return;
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

namespace {

// Position k of the reply, or nothing when the reply does not reach it.
std::optional<std::uint8_t> reply_byte(std::size_t k) {
  if (k >= ReplyBytes.size()) return std::nullopt;
  return ReplyBytes[k];
}

// The controls of the window's current show; a request whose reply comes back to another
// show (closed, or rebuilt for another effect) must leave that window alone.
QPointer<QObject> current_show() { return ParamLabels[0].data(); }

QString percent(std::uint32_t value) { return QString::number(value) + "%"; }

}  // namespace

void ApplyParameterValues() {
  const std::size_t t = NumParams;
  std::vector<std::int32_t> values;
  for (std::size_t i = 0; i < t && 4 * i + 3 < ReplyBytes.size(); ++i) {
    const std::uint32_t raw = static_cast<std::uint32_t>(ReplyBytes[4 * i]) << 24 |
                              static_cast<std::uint32_t>(ReplyBytes[4 * i + 1]) << 16 |
                              static_cast<std::uint32_t>(ReplyBytes[4 * i + 2]) << 8 | ReplyBytes[4 * i + 3];
    values.push_back(static_cast<std::int32_t>(raw) / 8192);
  }
  ParamValues = values;
  const std::uint32_t switchesEnd = NumPots + NumSwitches;
  for (std::uint32_t i = 0; i < NumPots && i < values.size(); ++i) SetPotPosition(i, values[i]);
  for (std::uint32_t i = NumPots; i < switchesEnd && i < values.size(); ++i) {
    if (values[i] == 0)
      SetSwitchState(i, false);
    else if (values[i] > 0)
      SetSwitchState(i, true);
  }
  for (std::uint32_t i = NumPots; i < switchesEnd; ++i) formFXParameters->UpdateSwitchStateLabel(i);
  for (std::uint32_t i = switchesEnd; i < NumParams && i < values.size(); ++i) {
    const std::uint32_t n = MultiSwitchOptionCounts[i];
    const std::int32_t step = multi_switch_step(n);
    std::int32_t k = values[i] / step;
    if (static_cast<std::uint32_t>(k) >= n) --k;
    SetMultiSwitchOption(i, k);
  }
  formMain->btnRequest->setEnabled(true);
}

void ApplyAssignments() {
  const std::size_t base = 4 * static_cast<std::size_t>(NumParams);
  for (int c = 0; c < NumControls; ++c) {
    for (int p = 0; p < NumSlots; ++p) {
      const auto b = reply_byte(base + 24 * static_cast<std::size_t>(c) + static_cast<std::size_t>(p));
      if (!b) continue;
      Assignments[c][p] = *b;
      if (*b != 0 && static_cast<std::uint32_t>(p) < NumParams) {
        SetAssignIndex(static_cast<std::uint32_t>(p), c);
        ParamAssigned[p] = 1;
      }
    }
  }
  for (std::uint32_t p = 0; p < NumParams; ++p)
    if (GetAssignIndex(p) == 7) SetAssignIndex(p, -1);
}

void ApplyReverseFlags() {
  const std::size_t base = 4 * static_cast<std::size_t>(NumParams) + 168;
  for (std::uint32_t p = 0; p < NumParams; ++p)
    if (const auto b = reply_byte(base + p)) SetReverseFlag(p, *b != 0);
}

void ApplyMinMax() {
  const std::size_t base = 4 * static_cast<std::size_t>(NumParams) + 240;
  for (std::uint32_t i = 0; i < NumPots; ++i) {
    if (ParamAssigned[i] != 1) {
      SetMinButton(i, "-", false);
    } else if (const auto b = reply_byte(base + i)) {
      MinValues[i] = *b * 8u + 8u;
      SetMinButton(i, percent(std::min<std::uint32_t>(MinValues[i] * 100 / 1023 + 1, 100)), true);
    }
  }
  for (std::uint32_t i = 0; i < NumPots; ++i) {
    if (ParamAssigned[i] != 1) {
      SetMaxButton(i, "-", false);
    } else if (const auto b = reply_byte(base + 24 + i)) {
      MaxValues[i] = *b == 0 ? 1023u : *b * 8u + 8u;
      SetMaxButton(i, percent(MaxValues[i] * 100 / 1023), true);
    }
  }
}

void request_parameters() {
  hex_text_to_bytes(parameter_request_text(), TxBuffer, 2);
  PurgeFTDeviceTX();
  WriteFTDevice(2);
  formMain->btnRequest->setEnabled(false);
  pause_ms(200);
  const QPointer<QObject> show = current_show();
  const bool shown = !show.isNull();
  receive_parameter_reply();
  // A destroyed control's pointer reads null, so a closed show is told by that.
  if ((shown && show.isNull()) || show != current_show()) {
    print_to_console("parameter reply not applied: the parameter window changed while it was awaited");
    return;
  }
  ApplyParameterValues();
  if (!LiveRequestMode) {
    ApplyAssignments();
    ApplyReverseFlags();
    ApplyMinMax();
  }
  formMain->btnAssign->setEnabled(true);
  formMain->btnStoreSettingsOnPedal->setEnabled(true);
  formFXParameters->EnableDisableControls(true);
}

void TformMain::btnRequestClick() {
  if (!LiveRequestMode) {
    request_parameters();
    return;
  }
  do {
    request_parameters();
  } while (LiveRequestMode);
}
