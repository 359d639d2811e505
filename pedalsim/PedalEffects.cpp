#include "pedalsim/PedalEffects.h"

#include <QFile>
#include <array>

#include "protocol/Catalogue.h"

// Outside any namespace, where the resource initialiser is declared. The catalogue lives in
// the library, so whatever program runs the pedal has it.
static void init_catalogue_resources() { Q_INIT_RESOURCE(resources); }

namespace {

QByteArray catalogue_text(const QString& name) {
  static const bool ready = (init_catalogue_resources(), true);
  (void)ready;
  QFile file(":/catalogue/" + name);
  if (!file.open(QIODevice::ReadOnly)) return QByteArray();
  return file.readAll();
}

// The display name on line effectNumber of the effect list ("11:Harmonizer").
QString display_name(int effectNumber) {
  const QStringList lines = split_resource_lines(QString::fromLatin1(catalogue_text("effect_list")));
  if (effectNumber <= 0 || effectNumber >= lines.size()) return QString();
  const QString& line = lines[effectNumber];
  return line.mid(line.indexOf(':') + 1);
}

QString base_name(int effectNumber) {
  const QString name = display_name(effectNumber);
  return name.isEmpty() ? QString() : effect_resource_name(name).toLower();
}

// A well-mixed number from the effect, the slot and what it is for, so the settings differ
// from slot to slot and effect to effect without any randomness.
enum class Use : std::uint32_t { Value, Assigned, AssignedSlot, Reverse, Minimum, Maximum, MaximumKind, Control };
std::uint32_t mix(int effectNumber, int slot, Use use) {
  std::uint32_t h = static_cast<std::uint32_t>(effectNumber) * 0x9E3779B1u;
  h ^= (static_cast<std::uint32_t>(slot) + 1u) * 0x85EBCA77u;
  h ^= (static_cast<std::uint32_t>(use) + 1u) * 0xC2B2AE3Du;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  h *= 0x297A2D39u;
  h ^= h >> 15;
  return h;
}

// 0 .. count - 1.
int pick(int effectNumber, int slot, Use use, int count) {
  return static_cast<int>(mix(effectNumber, slot, use) % static_cast<std::uint32_t>(count));
}

}  // namespace

namespace pedal {

std::optional<EffectLayout> effect_layout(int effectNumber) {
  const QString base = base_name(effectNumber);
  if (base.isEmpty()) return std::nullopt;
  const QStringList lines = split_resource_lines(QString::fromLatin1(catalogue_text(base + "_ctrls")));
  if (lines.isEmpty() || lines[0].size() != 3) return std::nullopt;
  bool ok[3] = {};
  const int counts[3] = {lines[0].mid(0, 1).toInt(&ok[0], 16), lines[0].mid(1, 1).toInt(&ok[1], 16),
                         lines[0].mid(2, 1).toInt(&ok[2], 16)};
  if (!ok[0] || !ok[1] || !ok[2] || counts[0] + counts[1] + counts[2] > SlotCount) return std::nullopt;
  EffectLayout layout;
  layout.pots = counts[0];
  layout.switches = counts[1];
  for (int m = 0; m < counts[2]; ++m) {
    const qsizetype line = 1 + layout.pots + layout.switches + m;
    layout.multiSwitchOptions.push_back(line < lines.size() ? static_cast<int>(lines[line].count(';')) : 0);
  }
  return layout;
}

QByteArray effect_image(int effectNumber) {
  const QString base = base_name(effectNumber);
  if (base.isEmpty()) return QByteArray();
  return QByteArray::fromHex(catalogue_text(base).trimmed());
}

EffectSettings start_settings(int n) {
  EffectLayout layout;
  layout.pots = SlotCount;
  if (const auto known = effect_layout(n)) layout = *known;
  EffectSettings s;
  const int count = layout.count();
  const int switchesEnd = layout.pots + layout.switches;

  for (int i = 0; i < layout.pots; ++i)
    s.values[i] = static_cast<std::uint32_t>(16 + pick(n, i, Use::Value, 992)) * PositionScale;
  bool anyOn = false;
  for (int i = layout.pots; i < switchesEnd; ++i) {
    const bool on = pick(n, i, Use::Value, 2) == 1;
    anyOn = anyOn || on;
    s.values[i] = on ? MaxPosition * PositionScale : 0;
  }
  if (!anyOn && layout.switches > 0) s.values[layout.pots] = MaxPosition * PositionScale;
  for (int m = 0; m < static_cast<int>(layout.multiSwitchOptions.size()); ++m) {
    const int i = switchesEnd + m;
    const int options = layout.multiSwitchOptions[m];
    if (options < 2 || options > 1024) continue;
    const int option = 1 + pick(n, i, Use::Value, options - 1);
    s.values[i] = static_cast<std::uint32_t>(1024 / options * option) * PositionScale;
  }

  // One control drives a pot; the others drive a parameter each or nothing. The last pot of
  // an effect with several keeps no control, so both cases show.
  std::array<bool, SlotCount> driven{};
  auto drive = [&](int control, int slot) {
    s.assignments[control][slot] = 1;
    driven[slot] = true;
  };
  const int assignablePots = layout.pots > 1 ? layout.pots - 1 : layout.pots;
  const int firstControl = pick(n, 0, Use::Control, ControlCount);
  if (assignablePots > 0) drive(firstControl, pick(n, ControlCount, Use::AssignedSlot, assignablePots));
  for (int c = 0; c < ControlCount && count > 0; ++c) {
    if (c == firstControl || pick(n, c, Use::Assigned, 3) == 0) continue;
    const int slot = pick(n, c, Use::AssignedSlot, count);
    if (driven[slot] || (layout.pots > 1 && slot == layout.pots - 1)) continue;
    drive(c, slot);
  }

  bool anyReversed = false;
  for (int i = 0; i < count; ++i) {
    s.reverse[i] = pick(n, i, Use::Reverse, 3) == 0 ? 1 : 0;
    anyReversed = anyReversed || s.reverse[i];
  }
  if (!anyReversed && count > 0) s.reverse[count - 1] = 1;

  // Positions the reply's one-byte encoding carries exactly, the minimum below the maximum.
  for (int i = 0; i < layout.pots; ++i) {
    s.minimum[i] = 8 + 8 * pick(n, i, Use::Minimum, 48);
    s.maximum[i] = pick(n, i, Use::MaximumKind, 5) == 0 ? MaxPosition : 8 + 8 * (64 + pick(n, i, Use::Maximum, 63));
  }
  return s;
}

}  // namespace pedal
