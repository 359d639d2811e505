/*
 * Holds the shared state of the current effect's parameters: counts, addresses, reply bytes,
 * control assignments, and per-pot minimum and maximum values. The request and message code reads
 * and writes this state.
 */
#include "protocol/ParameterModel.h"

#include "platform/Guard.h"

const std::array<QString, 8> AssignChoices = {"I", "EXP", "II", "III", "SWT", "SWR", "SW", "NA"};
const QString MinKind = "00";
const QString MaxKind = "01";
const QString ClearKind = "02";

std::uint32_t NumPots = 0;
std::uint32_t NumSwitches = 0;
std::uint32_t NumMultiSwitches = 0;
std::uint32_t NumParams = 0;
std::array<QString, NumSlots> ControlLines;
std::array<QString, NumSlots> ParamAddresses;
std::vector<std::int32_t> ParamValues;
std::vector<std::uint8_t> ReplyBytes;
std::uint32_t Assignments[NumControls][NumSlots] = {};
std::uint8_t ParamAssigned[NumSlots] = {};
std::uint32_t MultiSwitchOptionCounts[NumSlots] = {};
std::uint32_t MinValues[NumSlots] = {};
std::uint32_t MaxValues[NumSlots] = {};
std::uint8_t AssignmentBlock[192] = {};

void reset_min_max_table() {
  for (int i = 0; i < NumSlots; ++i) {
    MinValues[i] = 0;
    MaxValues[i] = 1023;
  }
}

std::int32_t multi_switch_step(std::uint32_t optionCount) {
  if (optionCount == 0 || optionCount > 1024) throw EditorError("Division by zero");
  // This is integer division: 3 options give a step of 341. Counts above 1024 would give 0, so
  // they are refused along with 0.
  return static_cast<std::int32_t>(1024 / optionCount);
}
