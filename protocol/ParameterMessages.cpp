/*
 * Composes and sends the pedal messages that set parameters. Each is built as upper-case hex text,
 * converted into TxBuffer and written over the link without waiting for a reply. Parameter writes
 * and min/max values carry positions shifted by 13 bits, and writes stop while writes_held() is
 * true. The Assign and Store Settings handlers return at once while an exchange is running. The
 * assignment block is filled from the shared ParameterModel tables before it is copied behind its
 * one-byte header.
 */
#include "protocol/ParameterMessages.h"

#include "link/D2XXUnit.h"
#include "link/Exchange.h"
#include "platform/DesktopServices.h"
#include "platform/Guard.h"
#include "protocol/HexText.h"
#include "protocol/ParameterModel.h"
#include "protocol/ParameterWindow.h"
#include "windows/Console.h"
#include "windows/main.h"

#include <QPushButton>

#include <cmath>
#include <cstring>

namespace {

constexpr int ParameterWriteBytes = 7;
constexpr int MinMaxBytes = 7;
constexpr int StoreSettingsBytes = 2;
constexpr int AssignmentMessageBytes = 1 + static_cast<int>(sizeof(AssignmentBlock));

// Positions travel shifted left by 13 bits; a negative position wraps as 32-bit.
std::uint32_t wire_value(std::int64_t position) { return static_cast<std::uint32_t>(position * 8192); }

// Position 1023 becomes 1023*8192 = 0x7FE000, so the text ends in "007FE000". compose then
// converts only the first seven bytes.
QString parameter_write_text(std::uint32_t i, std::int64_t position) {
  return "01" + ParamAddresses[i] + hex_digits(wire_value(position), 8);
}

void compose(const QString& text, int bytes) {
  hex_text_to_bytes(text, TxBuffer, static_cast<std::size_t>(bytes));
}

}  // namespace

std::int32_t RoundPotPosition(double value) {
  const double below = std::floor(value);
  const double fraction = value - below;
  double rounded = below;
  // Ties go to the even neighbour: 2.5 stays 2 and 3.5 becomes 4. -2.5 becomes -2, because below
  // is -3, which is odd.
  if (fraction > 0.5 || (fraction == 0.5 && std::fmod(below, 2.0) != 0.0)) rounded = below + 1.0;
  return static_cast<std::int32_t>(rounded);
}

void SendPotValue(std::uint32_t i) {
  if (i >= static_cast<std::uint32_t>(NumSlots) || writes_held()) return;
  const QString text = parameter_write_text(i, RoundPotPosition(GetPotPosition(i)));
  compose(text, ParameterWriteBytes);
  print_to_console(QStringLiteral("data sent pot %1: ").arg(i) + text);
  WriteFTDevice(ParameterWriteBytes);
}

void SendSwitchValue(std::uint32_t i) {
  if (i >= static_cast<std::uint32_t>(NumSlots) || writes_held()) return;
  // A switch is sent as a full-scale position: 1023 when on, 0 when off.
  const QString text = parameter_write_text(i, GetSwitchState(i) ? 1023 : 0);
  compose(text, ParameterWriteBytes);
  add_to_memo(QStringLiteral("data sent switch %1: ").arg(i) + text);
  WriteFTDevice(ParameterWriteBytes);
}

void SendMultiSwitchValue(std::uint32_t i) {
  if (i >= static_cast<std::uint32_t>(NumSlots) || writes_held()) return;
  const std::uint32_t options = MultiSwitchOptionCounts[i];
  // The step is computed before anything is composed, so an option count of 0 raises without
  // touching TxBuffer. With 4 options the step is 256, and option 2 is sent as 512.
  const std::int64_t step = multi_switch_step(options);
  const QString text = parameter_write_text(i, step * GetMultiSwitchOption(i));
  compose(text, ParameterWriteBytes);
  print_to_console(QStringLiteral("data sent multiswitch %1: ").arg(i) + text);
  WriteFTDevice(ParameterWriteBytes);
}

void SendMinMax(std::uint32_t p, std::uint32_t position, const QString& kind) {
  if (writes_held()) return;
  const QString value = hex_digits(wire_value(position), 8);
  print_to_console("valstr: " + value);
  // The seven bytes are "06", the two-digit kind, the parameter number as two hex digits, and the
  // eight-digit value.
  compose("06" + kind + hex_digits(p, 2) + value, MinMaxBytes);
  PurgeFTDeviceTX();
  WriteFTDevice(MinMaxBytes);
}

void BuildAssignmentBlock() {
  std::memset(AssignmentBlock, 0, sizeof(AssignmentBlock));
  print_to_console("ASSIGNMENTS SENT from 0 to 15:");
  for (int c = 0; c < NumControls; ++c) {
    print_to_console("CONTROL NUM " + AssignChoices[c] + ":");
    for (int p = 0; p < 16; ++p) {
      AssignmentBlock[16 * c + p] = static_cast<std::uint8_t>(Assignments[c][p]);
      print_to_console(QStringLiteral("p%1: %2").arg(p).arg(Assignments[c][p]));
    }
  }
  // Reverse flags start at byte 112, one per parameter, at most 24 of them.
  const std::uint32_t params = std::min<std::uint32_t>(NumParams, NumSlots);
  for (std::uint32_t i = 0; i < params; ++i) {
    const bool reversed = GetReverseFlag(i);
    AssignmentBlock[112 + i] = reversed ? 1 : 0;
    print_to_console(QStringLiteral("param %1").arg(i) + (reversed ? " REVERSED" : "..."));
  }
  // This run starts at 128, over the last reverse flags: that is where the pedal reads it.
  print_to_console("ASSIGNMENTS SENT from 16 to 23:");
  for (int c = 0; c < NumControls; ++c) {
    print_to_console("CONTROL NUM " + AssignChoices[c] + ":");
    for (int p = 16; p < NumSlots; ++p) {
      // Slots 16 to 23 take eight bytes per control from byte 128, so the seven controls fill
      // bytes 128 to 183 of the 192-byte block.
      AssignmentBlock[128 + 8 * c + (p - 16)] = static_cast<std::uint8_t>(Assignments[c][p]);
      print_to_console(QStringLiteral("p%1: %2").arg(p).arg(Assignments[c][p]));
    }
  }
}

void TformMain::btnAssignClick() {
  if (exchange_running()) return;
  BuildAssignmentBlock();
  TxBuffer[0] = 0x04;
  std::memcpy(TxBuffer + 1, AssignmentBlock, sizeof(AssignmentBlock));
  PurgeFTDeviceTX();
  WriteFTDevice(AssignmentMessageBytes);
  btnAssign->setEnabled(false);
  pause_ms(100);
  // A link lost in the purge or the write keeps Assign off with the disconnected state.
  btnAssign->setEnabled(link_open());
}

void TformMain::btnStoreSettingsOnPedalClick() {
  if (exchange_running()) return;
  // The two bytes are "03" and the parameter count as two hex digits.
  const QString text = "03" + hex_digits(NumParams, 2);
  compose(text, StoreSettingsBytes);
  print_to_console("Store settings message (HEX): " + text);
  PurgeFTDeviceTX();
  WriteFTDevice(StoreSettingsBytes);
  pause_ms(100);
}
