// What the protocol side may do with the parameter window: read and set its controls.
// The window implements these; nothing in protocol/ reaches its controls any other way.
#pragma once

#include <QString>

#include <cstdint>

// Reading and setting the controls of parameter i. Each does nothing when the control
// does not exist (window closed or rebuilt); a read then gives 0, off, -1 or unticked.
// Setting a slider, a drop-down or a popup to a different value runs its change handler
// once; setting a switch or a reverse box runs nothing.
double GetPotPosition(std::uint32_t i);
void SetPotPosition(std::uint32_t i, double position);
bool GetSwitchState(std::uint32_t i);
void SetSwitchState(std::uint32_t i, bool on);
// Option index from 0, -1 = none. An index beyond the options leaves the drop-down as it is.
int GetMultiSwitchOption(std::uint32_t i);
void SetMultiSwitchOption(std::uint32_t i, int option);
// 0 .. 7 (7 = "NA"), -1 = none. An index outside -1 .. 7 leaves the popup as it is.
int GetAssignIndex(std::uint32_t i);
void SetAssignIndex(std::uint32_t i, int index);
bool GetReverseFlag(std::uint32_t i);
void SetReverseFlag(std::uint32_t i, bool on);
void SetMinButton(std::uint32_t i, const QString& text, bool enabled);
void SetMaxButton(std::uint32_t i, const QString& text, bool enabled);

// Shows the OFF or ON text of switch i.
void UpdateSwitchStateLabel(std::uint32_t i);
// Every control of the window enabled or disabled, then each pot's three buttons follow
// its ParamAssigned flag.
void EnableDisableControls(bool flag);
// The window is showing the controls of an effect.
bool ParameterWindowShown();
