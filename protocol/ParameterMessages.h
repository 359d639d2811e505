// The four unanswered messages that change the pedal's settings of the loaded effect:
// parameter write, min/max, assignment block and store settings.
#pragma once

#include <QString>

#include <cstdint>

// A slider's real position as the whole number that is sent: nearest, halfway to even.
std::int32_t RoundPotPosition(double value);

// Parameter writes of pot, switch and multi-switch i, read from the parameter window.
void SendPotValue(std::uint32_t i);
void SendSwitchValue(std::uint32_t i);
// Raises EditorError("Division by zero") before composing anything for a multi-switch
// without options.
void SendMultiSwitchValue(std::uint32_t i);
// kind is MinKind or MaxKind.
void SendMinMax(std::uint32_t p, std::uint32_t position, const QString& kind);
// Fills AssignmentBlock from Assignments and the reverse boxes, and logs it.
void BuildAssignmentBlock();
