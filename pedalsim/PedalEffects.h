// The effects the simulated pedal holds: the shipped catalogue's images and controls layouts,
// and the settings each effect starts with on a fresh pedal.
#pragma once

#include <QByteArray>
#include <optional>
#include <vector>

#include "pedalsim/SimulatedPedal.h"

namespace pedal {

// The effect a fresh pedal holds: Harmonizer, with pots, switches and a multi-switch.
constexpr int StartEffectNumber = 0x11;

// The kinds of an effect's parameters, in slot order: pots, switches, multi-switches.
struct EffectLayout {
  int pots = 0;
  int switches = 0;
  std::vector<int> multiSwitchOptions;  // the option count of each multi-switch
  int count() const { return pots + switches + static_cast<int>(multiSwitchOptions.size()); }
};

// The catalogue's layout of an effect; none when the catalogue has no such effect.
std::optional<EffectLayout> effect_layout(int effectNumber);
// The catalogue's image of an effect, as the bytes an upload sends; empty when none.
QByteArray effect_image(int effectNumber);

// The settings an effect starts with: derived from its number and slots, the same on every
// pedal, and valid for each parameter's kind (a pot a position, a switch on or off, a
// multi-switch one of its options); some parameters assigned to a control, some reversed,
// each pot with a range. An effect the catalogue does not know is taken as 24 pots.
EffectSettings start_settings(int effectNumber);

}  // namespace pedal
