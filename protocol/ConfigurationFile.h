// The per-effect configuration file: its lines built from the model, and its text read
// back into plain values. Nothing here touches a window or the disk.
#pragma once

#include "protocol/ParameterModel.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

// Larger files are refused unread: a real one holds at most 120 short lines.
constexpr qint64 ConfigurationFileLimitBytes = 1 << 20;

// The file's lines: a byte-order mark selects the encoding, else UTF-8; a line ends at
// LF, CR LF or CR, and a final line end adds no empty line.
QStringList configuration_file_lines(const QByteArray& bytes);

// A signed 32-bit decimal: an optional sign and digits, nothing else.
std::optional<std::int32_t> configuration_integer(const QString& line);

// A pot position as the percentage a minimum or maximum line holds: v * 100 / 1024 + 1.
std::uint32_t position_to_percent(std::uint32_t position);
// A percentage line's number back to a position: p * 1024 / 100, so 100 gives 1024.
std::uint32_t percent_to_position(std::uint32_t percent);

// The option a multi-switch value selects, as applying a reply converts it; raises the
// division error for an option count that gives no step. The result may lie outside the
// options, which the drop-down then ignores.
int multi_switch_option_for(std::int32_t value, std::uint32_t optionCount);

// The control texts "I" .. "SW" give 0 .. 6; "NA" and anything else give -1 (leave the box).
int configuration_assignment(const QString& line);
// "T" and "F"; anything else leaves the box.
std::optional<bool> configuration_reverse_flag(const QString& line);

// The first control c = 0 .. 6 that Assignments marks for parameter p, or -1 for none.
int first_assigned_control(std::uint32_t p);

// What is needed to write the file, taken from the model and the reverse boxes.
struct ConfigurationSnapshot {
  std::uint32_t numParams = 0;
  std::uint32_t numPots = 0;
  std::vector<std::int32_t> values;  // ParamValues, which may hold fewer than numParams
  std::vector<int> assignedControls;  // per parameter: the first control assigned, or -1
  std::vector<bool> reverseFlags;     // per parameter
  std::vector<std::uint32_t> minimums;  // per pot
  std::vector<std::uint32_t> maximums;  // per pot
};

// The file's 3N + 2P lines; raises EditorError when the values do not cover every parameter.
QStringList configuration_lines(const ConfigurationSnapshot& snapshot);
// The lines as the file holds them: UTF-8, LF after every line.
QByteArray configuration_file_text(const QStringList& lines);

// A line that holds a number: where it stands, its text, and the number when it is one.
struct ConfigurationNumber {
  qsizetype line = 0;  // from 1
  QString text;
  std::optional<std::int32_t> value;
};

// The file's sections for N parameters and P pots, each cut short where the file ends.
struct ConfigurationReading {
  std::uint32_t numParams = 0;
  std::uint32_t numPots = 0;
  std::vector<ConfigurationNumber> values;
  std::vector<int> assignments;                   // configuration_assignment of each line
  std::vector<std::optional<bool>> reverseFlags;  // configuration_reverse_flag of each line
  std::vector<ConfigurationNumber> minimums;      // percentages
  std::vector<ConfigurationNumber> maximums;
  qsizetype lineCount = 0;  // lines the file holds, those past the sections included
};

// N is cut to the 24 slots and P to N.
ConfigurationReading read_configuration(const QByteArray& bytes, std::uint32_t numParams, std::uint32_t numPots);

enum class ConfigurationSection { Values, Assignments, ReverseFlags, Minimums, Maximums };
// The first line of a section, from 1.
qsizetype configuration_section_start(const ConfigurationReading& reading, ConfigurationSection section);

// The highest percentage a save writes: a reply byte of 255 gives position 2048, saved as
// 201, which loads and saves as 201 again. Anything above it was edited by hand and only
// grows from there, until its position no longer fits 32 bits.
constexpr std::int32_t HighestConfigurationPercent = 201;

// The messages that stop a load: a line that is not the number it should be, a number out
// of its range, and the first line that the file lacks.
QString configuration_bad_number(const ConfigurationNumber& line, const QString& what);
QString configuration_out_of_range(const ConfigurationNumber& line, const QString& what, std::int32_t highest);
QString configuration_missing_line(qsizetype line, qsizetype lineCount, const QString& what);
