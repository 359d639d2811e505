// The parameters of the effect in the parameter window and the pedal's settings for them.
#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <vector>

constexpr int NumControls = 7;
constexpr int NumSlots = 24;
constexpr int BaseY = 10;
extern const std::array<QString, 8> AssignChoices;  // "I" .. "SW", then "NA"
extern const QString MinKind;    // "00"
extern const QString MaxKind;    // "01"
extern const QString ClearKind;  // "02"

extern std::uint32_t NumPots;
extern std::uint32_t NumSwitches;
extern std::uint32_t NumMultiSwitches;
extern std::uint32_t NumParams;
extern std::array<QString, NumSlots> ControlLines;
extern std::array<QString, NumSlots> ParamAddresses;
extern std::vector<std::int32_t> ParamValues;
extern std::vector<std::uint8_t> ReplyBytes;
extern std::uint32_t Assignments[NumControls][NumSlots];
extern std::uint8_t ParamAssigned[NumSlots];
extern std::uint32_t MultiSwitchOptionCounts[NumSlots];
extern std::uint32_t MinValues[NumSlots];
extern std::uint32_t MaxValues[NumSlots];
extern std::uint8_t AssignmentBlock[192];

// Every pot's minimum to 0 and maximum to 1023, all 24 slots.
void reset_min_max_table();

// The pot range's step between a multi-switch's options; an option count that gives no
// step (0, or over 1024) raises the same error as a division by zero.
std::int32_t multi_switch_step(std::uint32_t optionCount);
