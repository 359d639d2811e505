// Fuzzes the configuration file reader: any bytes, read for any parameter and pot count,
// must give sections within the file and the counts, and what reads back as numbers must
// come back unchanged through a save's lines.
// Input: one byte for the parameter count, one for the pot count, one for a multi-switch's
// option count, then the file's bytes.
#include "platform/Guard.h"
#include "protocol/ConfigurationFile.h"

#include <cstddef>
#include <cstdint>

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const std::uint32_t numParams = data[0] % 26;
  const std::uint32_t numPots = data[1] % 26;
  const std::uint32_t options = static_cast<std::uint32_t>(data[2]) * 5;
  const QByteArray bytes(reinterpret_cast<const char*>(data + 3), static_cast<qsizetype>(size - 3));

  const ConfigurationReading r = read_configuration(bytes, numParams, numPots);
  const std::size_t n = r.numParams;
  const std::size_t p = r.numPots;
  check(n <= NumSlots && p <= n);
  check(r.values.size() <= n && r.assignments.size() <= n && r.reverseFlags.size() <= n);
  check(r.minimums.size() <= p && r.maximums.size() <= p);
  const std::size_t read = r.values.size() + r.assignments.size() + r.reverseFlags.size() + r.minimums.size() +
                           r.maximums.size();
  check(static_cast<qsizetype>(read) <= r.lineCount);

  bool allNumbers = r.values.size() == n && r.assignments.size() == n && r.reverseFlags.size() == n &&
                    r.minimums.size() == p && r.maximums.size() == p;
  for (const auto& line : r.values) {
    check(line.line >= 1 && line.line <= r.lineCount);
    if (!line.value) {
      allNumbers = false;
      check(!configuration_bad_number(line, "a value").isEmpty());
      continue;
    }
    try {
      multi_switch_option_for(*line.value, options);
      check(options != 0 && options <= 1024);
    } catch (const EditorError&) {
      check(options == 0 || options > 1024);
    }
  }
  for (const int c : r.assignments) check(c >= -1 && c < NumControls);
  for (const auto* section : {&r.minimums, &r.maximums})
    for (const auto& line : *section) {
      if (!line.value || *line.value < 0) {
        allNumbers = false;
        continue;
      }
      // What the load accepts saves again within what it accepts.
      if (*line.value <= HighestConfigurationPercent)
        check(position_to_percent(percent_to_position(static_cast<std::uint32_t>(*line.value))) <=
              static_cast<std::uint32_t>(HighestConfigurationPercent));
    }
  check(!configuration_missing_line(r.lineCount + 1, r.lineCount, "a line").isEmpty());
  if (!allNumbers) return 0;

  // A save of what was read reads back the same.
  ConfigurationSnapshot s;
  s.numParams = r.numParams;
  s.numPots = r.numPots;
  for (std::size_t i = 0; i < n; ++i) {
    s.values.push_back(*r.values[i].value);
    s.assignedControls.push_back(r.assignments[i]);
    s.reverseFlags.push_back(r.reverseFlags[i].value_or(false));
  }
  for (std::size_t j = 0; j < p; ++j) {
    s.minimums.push_back(static_cast<std::uint32_t>(*r.minimums[j].value));
    s.maximums.push_back(static_cast<std::uint32_t>(*r.maximums[j].value));
  }
  const QByteArray text = configuration_file_text(configuration_lines(s));
  const ConfigurationReading back = read_configuration(text, numParams, numPots);
  check(back.lineCount == static_cast<qsizetype>(3 * n + 2 * p));
  for (std::size_t i = 0; i < n; ++i) {
    check(back.values[i].value == s.values[i]);
    check(back.assignments[i] == s.assignedControls[i]);
    check(back.reverseFlags[i] == s.reverseFlags[i]);
  }
  for (std::size_t j = 0; j < p; ++j) {
    check(back.minimums[j].value.has_value() && *back.minimums[j].value >= 1);
    check(back.maximums[j].value.has_value() && *back.maximums[j].value >= 1);
  }
  return 0;
}
