/*
 * Reads two resources of the selected effect into the parameter model. LoadControlsDescription
 * takes three hex counts (pots, switches and multi-switches) from the first line of the "_ctrls"
 * text, then copies one control line per parameter. LoadParameterAddresses cuts 24 four-character
 * addresses from the first line of the effect's own resource. Both load through
 * load_resource_text, then read the shared ResourceLines.
 */
#include "protocol/ControlsDescription.h"

#include "platform/Guard.h"
#include "protocol/Catalogue.h"
#include "protocol/ParameterModel.h"
#include "windows/Console.h"
#include "windows/MainState.h"

int HexDigitValue(const QString& text) {
  static const QString digits = "0123456789ABCDEF";
  // Only a single character is looked up, and only upper-case digits match. indexOf gives -1 for a
  // miss, so "a" or "G" gives -1 just as "" or "12" does.
  if (text.size() != 1) return -1;
  return static_cast<int>(digits.indexOf(text[0]));
}

void LoadControlsDescription() {
  const QString name = effect_resource_name(SelectedEffectName) + "_ctrls";
  load_resource_text(name);
  if (ResourceLines.isEmpty()) throw EditorError(QStringLiteral("Controls description \"%1\" is empty").arg(name));
  const QString line1 = ResourceLines[0];
  const int p = HexDigitValue(line1.mid(0, 1));
  const int s = HexDigitValue(line1.mid(1, 1));
  // mid(2) takes the rest of the line, so a first line longer than three characters gives m = -1
  // and is refused. "3A1" gives p = 3, s = 10 and m = 1.
  const int m = HexDigitValue(line1.mid(2));
  if (p < 0 || s < 0 || m < 0)
    throw EditorError(QStringLiteral("Controls description \"%1\" has an invalid first line \"%2\"").arg(name, line1));
  // "FF0" declares 30 entries and is refused before any count is stored, so the model keeps its
  // earlier counts.
  if (p + s + m > NumSlots)
    throw EditorError(QStringLiteral("Controls description \"%1\" declares %2 entries; at most %3 are supported")
                          .arg(name)
                          .arg(p + s + m)
                          .arg(NumSlots));
  NumPots = static_cast<std::uint32_t>(p);
  print_to_console(QStringLiteral("num of pots: %1").arg(NumPots));
  NumSwitches = static_cast<std::uint32_t>(s);
  print_to_console(QStringLiteral("num of switches: %1").arg(NumSwitches));
  NumMultiSwitches = static_cast<std::uint32_t>(m);
  print_to_console(QStringLiteral("num of multi switch: %1").arg(NumMultiSwitches));
  NumParams = NumPots + NumSwitches + NumMultiSwitches;
  for (std::uint32_t i = 0; i < NumParams; ++i) {
    // A declared entry without a line of its own gets an empty text.
    const qsizetype line = static_cast<qsizetype>(i) + 1;
    ControlLines[i] = line < ResourceLines.size() ? ResourceLines[line] : QString();
    print_to_console(ControlLines[i]);
  }
}

void LoadParameterAddresses() {
  const QString base = effect_resource_name(SelectedEffectName);
  print_to_console("resource name: " + base);
  load_resource_text(base);
  if (ResourceLines.isEmpty()) throw EditorError(QStringLiteral("Effect image \"%1\" is empty").arg(base));
  const QString image = ResourceLines[0];
  print_to_console("content: " + image);
  print_to_console(QStringLiteral("file content size: %1").arg(image.size() / 2));
  // The first 16 addresses are contiguous from character 6. k = 15 takes characters 66 to 69.
  for (int k = 0; k < 16; ++k) {
    // mid gives a shorter or empty text past the end, so a short image yields short or empty
    // addresses rather than an error.
    ParamAddresses[k] = image.mid(6 + 4 * k, 4);
    print_to_console("parameter address: " + ParamAddresses[k]);
  }
  for (int k = 0; k < 8; ++k) {
    // The last 8 addresses start at character 98, after a gap of 28 characters. k = 7 takes
    // characters 126 to 129.
    ParamAddresses[16 + k] = image.mid(98 + 4 * k, 4);
    print_to_console("parameter address: " + ParamAddresses[16 + k]);
  }
}
