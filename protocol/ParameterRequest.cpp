/*
 * Requests the effect's parameter settings from the pedal and applies the reply to the parameter
 * window. request_parameters sends a two-byte request, receive_parameter_reply collects
 * carriage-return-terminated fields, and parse_parameter_reply decodes them into ReplyBytes. The
 * Apply functions then read that one array at fixed offsets: four bytes per parameter from 0, then
 * assignments, reverse flags, minimums and maximums after 4*NumParams. The reply is applied only
 * if the same effect's window is still in place and every expected field is a number.
 */
#include "protocol/ParameterRequest.h"

#include "link/D2XXUnit.h"
#include "link/Exchange.h"
#include "link/ReplyReader.h"
#include "platform/DesktopServices.h"
#include "protocol/HexText.h"
#include "protocol/ParameterModel.h"
#include "protocol/ParameterWindow.h"
#include "windows/Console.h"
#include "windows/MainState.h"
#include "windows/main.h"

#include <QElapsedTimer>
#include <QPushButton>

#include <algorithm>

QString parameter_request_text() {
  // The count goes as two hex digits: 7 gives "0207" and 12 gives "020C".
  if (NumParams <= 9) return QStringLiteral("020%1").arg(NumParams);
  return "02" + hex_digits(NumParams, 8).right(2);
}

namespace {
constexpr int ReplyReadPauseMs = 10;
}  // namespace

// The layout is 4 bytes per parameter, then 7 controls of 24 assignment bytes. After 4*NumParams,
// reverse flags sit at +168, minimums at +240 and maximums at +264. For example, 10 parameters
// need 328 numbers.
std::size_t parameter_reply_numbers() { return 4 * static_cast<std::size_t>(NumParams) + 288; }

DecodedParameterReply decode_parameter_reply(const QByteArray& reply) {
  DecodedParameterReply decoded;
  qsizetype fieldStart = 0;
  for (qsizetype i = 0; i < reply.size(); ++i) {
    const char c = reply[i];
    if (c == '\n') {
      // A line feed starts the next field, and any text before the first line feed also counts as
      // a field.
      fieldStart = i + 1;
    } else if (c == '\r') {
      const qsizetype length = i - fieldStart;
      // Only fields of one to three digits are read as numbers, so no field can overflow.
      bool digits = length >= 1 && length <= 3;
      int number = 0;
      for (qsizetype k = fieldStart; digits && k < i; ++k) {
        const char d = reply[k];
        if (d < '0' || d > '9')
          digits = false;
        else
          number = number * 10 + (d - '0');
      }
      if (digits)
        decoded.numbers.push_back(static_cast<std::uint8_t>(number % 256));
      else
        ++decoded.malformed;
      fieldStart = i + 1;
    }
  }
  return decoded;
}

bool parse_parameter_reply(const QByteArray& reply) {
  const DecodedParameterReply decoded = decode_parameter_reply(reply);
  const std::size_t count = decoded.numbers.size();
  print_to_console(QStringLiteral("num of bytes received: %1").arg(count));
  const std::size_t expected = parameter_reply_numbers();
  // Numbers beyond the expected count are accepted and kept.
  if (decoded.malformed == 0 && count >= expected) {
    ReplyBytes = decoded.numbers;
    return true;
  }
  // A short or garbled reply would move controls to wrong positions and send those to the
  // pedal: nothing of it is applied.
  const QString why = QStringLiteral("%1 numbers came of the %2 expected").arg(count).arg(expected) +
                      (decoded.malformed ? QStringLiteral(", and %1 fields were not numbers").arg(decoded.malformed)
                                         : QString());
  print_to_console("parameter reply refused: " + why);
  show_message("The pedal's parameter reply was incomplete (" + why +
               "). Nothing was changed; press Request to try again.");
  return false;
}

std::optional<QByteArray> receive_parameter_reply(QDeadlineTimer deadline) {
  // The wait takes the shorter of ReplyDeadlineMs and the caller's remaining time. A forever
  // deadline uses ReplyDeadlineMs.
  const int waitMs = deadline.isForever() ? ReplyDeadlineMs
                                          : static_cast<int>(std::min<qint64>(ReplyDeadlineMs, deadline.remainingTime()));
  if (wait_for_reply(waitMs) != ReplyWait::Arrived) return std::nullopt;
  ExchangeScope exchange;
  PurgeFTDeviceTX();
  const auto expected = static_cast<qsizetype>(parameter_reply_numbers());
  QByteArray reply;
  qsizetype fields = 0;
  std::int64_t total = 0;
  int quietReads = 0;
  QElapsedTimer reading;
  reading.start();
  for (;;) {
    process_messages();
    const std::int32_t n = ReadFTDevice(static_cast<std::int32_t>(LinkBufferSize));
    if (n > 0) {
      const QByteArray bytes(reinterpret_cast<const char*>(RxBuffer), n);
      total += n;
      // reply never grows past ReplyLimitBytes, while total counts every byte, so the limit check
      // below sees a pedal that keeps sending.
      reply.append(bytes.left(ReplyLimitBytes - reply.size()));
      // Fields are counted by carriage returns, the same terminator decode_parameter_reply uses.
      fields += bytes.count('\r');
      quietReads = 0;
    } else {
      ++quietReads;
    }
    if (!FirmwareUpgradeMode) pause_ms(ReplyReadPauseMs);
    if (fields >= expected) break;
    if (total > ReplyLimitBytes || reading.elapsed() >= ReplyReadLimitMs) {
      print_to_console(QStringLiteral("parameter reply cut after %1 bytes: the pedal kept sending").arg(total));
      break;
    }
    // The bridge may hold a packet's tail back for its latency time; a single empty read
    // does not end the reply, only a silence longer than that does.
    if (quietReads * ReplyReadPauseMs > ReplyQuietMs) break;
  }
  // Bytes after the cut or after the expected fields are dropped, so they cannot shift the next
  // exchange.
  PurgeFTDeviceRX();
  return reply;
}

namespace {

// Position k of the reply, or nothing when the reply does not reach it.
std::optional<std::uint8_t> reply_byte(std::size_t k) {
  if (k >= ReplyBytes.size()) return std::nullopt;
  return ReplyBytes[k];
}

QString percent(std::uint32_t value) { return QString::number(value) + "%"; }

}  // namespace

void ApplyParameterValues() {
  const std::size_t t = NumParams;
  std::vector<std::int32_t> values;
  for (std::size_t i = 0; i < t && 4 * i + 3 < ReplyBytes.size(); ++i) {
    const std::uint32_t raw = static_cast<std::uint32_t>(ReplyBytes[4 * i]) << 24 |
                              static_cast<std::uint32_t>(ReplyBytes[4 * i + 1]) << 16 |
                              static_cast<std::uint32_t>(ReplyBytes[4 * i + 2]) << 8 | ReplyBytes[4 * i + 3];
    // Each value is a big-endian, signed 32-bit number divided by 8192, truncating toward zero.
    // Bytes 00 7F E0 00 give 0x7FE000, which is 1023.
    values.push_back(static_cast<std::int32_t>(raw) / 8192);
  }
  ParamValues = values;
  const std::uint32_t switchesEnd = NumPots + NumSwitches;
  for (std::uint32_t i = 0; i < NumPots && i < values.size(); ++i) SetPotPosition(i, values[i]);
  for (std::uint32_t i = NumPots; i < switchesEnd && i < values.size(); ++i) {
    // A negative switch value leaves the switch as it was; zero turns it off and any positive
    // value turns it on.
    if (values[i] == 0)
      SetSwitchState(i, false);
    else if (values[i] > 0)
      SetSwitchState(i, true);
  }
  for (std::uint32_t i = NumPots; i < switchesEnd; ++i) UpdateSwitchStateLabel(i);
  for (std::uint32_t i = switchesEnd; i < NumParams && i < values.size(); ++i) {
    const std::uint32_t n = MultiSwitchOptionCounts[i];
    // This raises for a multi-switch without options, after pots and switches have already been
    // set.
    const std::int32_t step = multi_switch_step(n);
    std::int32_t k = values[i] / step;
    // A full-scale value lands one past the last option: with 4 options, 1024/256 is 4, which
    // becomes 3.
    if (static_cast<std::uint32_t>(k) >= n) --k;
    SetMultiSwitchOption(i, k);
  }
  formMain->btnRequest->setEnabled(true);
}

void ApplyAssignments() {
  for (auto& control : Assignments) std::fill(std::begin(control), std::end(control), 0u);
  const std::size_t base = 4 * static_cast<std::size_t>(NumParams);
  for (int c = 0; c < NumControls; ++c) {
    for (int p = 0; p < NumSlots; ++p) {
      // The byte for control c, slot p lies at 4*NumParams + 24c + p. A position the reply does
      // not reach leaves the slot at 0.
      const auto b = reply_byte(base + 24 * static_cast<std::size_t>(c) + static_cast<std::size_t>(p));
      if (!b) continue;
      Assignments[c][p] = *b;
      if (*b != 0 && static_cast<std::uint32_t>(p) < NumParams) {
        // Controls are visited in order, so a parameter assigned under several controls shows the
        // last one.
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
      // A minimum byte b stands for b*8+8. b=0 gives 8, shown as 8*100/1023+1 = 1%; b=127 gives
      // 1024, capped at 100%.
      MinValues[i] = *b * 8u + 8u;
      SetMinButton(i, percent(std::min<std::uint32_t>(MinValues[i] * 100 / 1023 + 1, 100)), true);
    }
  }
  for (std::uint32_t i = 0; i < NumPots; ++i) {
    if (ParamAssigned[i] != 1) {
      SetMaxButton(i, "-", false);
    } else if (const auto b = reply_byte(base + 24 + i)) {
      // A maximum byte of 0 means the full 1023 (100%). Otherwise b=63 gives 512, shown as 50%.
      MaxValues[i] = *b == 0 ? 1023u : *b * 8u + 8u;
      SetMaxButton(i, percent(MaxValues[i] * 100 / 1023), true);
    }
  }
}

bool request_parameters(std::optional<int> withinMs) {
  if (exchange_running()) return false;
  // Without withinMs the caller sets no deadline of its own, and the wait is bounded by
  // ReplyDeadlineMs alone.
  const QDeadlineTimer deadline = withinMs ? QDeadlineTimer(*withinMs) : QDeadlineTimer(QDeadlineTimer::Forever);
  // The reply belongs to the effect whose window asked for it; a window closed or rebuilt
  // for another effect meanwhile must be left alone.
  const QString effect = SelectedEffectName;
  const bool shown = ParameterWindowShown();
  hex_text_to_bytes(parameter_request_text(), TxBuffer, 2);
  PurgeFTDeviceTX();
  // Bytes left from an earlier exchange would shift this reply.
  PurgeFTDeviceRX();
  WriteFTDevice(2);
  formMain->btnRequest->setEnabled(false);
  pause_ms(RequestPauseMs);
  const std::optional<QByteArray> reply = receive_parameter_reply(deadline);
  if (!reply) {
    // Only a timeout is reported; any other outcome of the wait returns without a message.
    if (LastReplyWait == ReplyWait::TimedOut) {
      print_to_console("the pedal did not answer the parameter request");
      show_message("The pedal did not answer the parameter request. Nothing was changed; press Request to try again.");
    }
    formMain->btnRequest->setEnabled(link_open() && ActiveEffectSelected);
    return false;
  }
  if ((shown && !ParameterWindowShown()) || SelectedEffectName != effect) {
    print_to_console("parameter reply not applied: the parameter window changed while it was awaited");
    return false;
  }
  if (!parse_parameter_reply(*reply)) {
    formMain->btnRequest->setEnabled(true);
    return false;
  }
  ApplyParameterValues();
  // Live requests refresh only the values. Assignments, reverse flags and min/max are read only by
  // a plain request.
  if (!LiveRequestMode) {
    ApplyAssignments();
    ApplyReverseFlags();
    ApplyMinMax();
  }
  formMain->btnAssign->setEnabled(true);
  formMain->btnStoreSettingsOnPedal->setEnabled(true);
  EnableDisableControls(true);
  return true;
}

void TformMain::btnRequestClick() {
  if (!LiveRequestMode) {
    request_parameters();
    return;
  }
  // A request that fails ends the loop, so a silent pedal does not keep the editor asking.
  while (request_parameters() && LiveRequestMode) {
  }
}
