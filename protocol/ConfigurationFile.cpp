/*
 * Reads and writes the configuration file, one value per line in five sections: parameter values,
 * control assignments, T/F reverse flags, then pot minimums and maximums as percentages.
 * configuration_lines turns a snapshot into lines and configuration_file_text joins them with LF.
 * read_configuration splits a file and fills the sections in the same order, leaving the checks on
 * each number to callers, which use configuration_section_start and the message builders to name
 * the faulty line. Both directions cap the parameter count at NumSlots and the pot count at the
 * parameter count.
 */
#include "protocol/ConfigurationFile.h"

#include "link/ReplyReader.h"
#include "platform/Guard.h"

#include <QStringDecoder>

#include <algorithm>
#include <limits>

namespace {

constexpr int QuotedLineChars = 40;

// Quotes a faulty line for the messages, limited through quoted_pedal_text to QuotedLineChars.
QString quoted_line(const QString& text) { return quoted_pedal_text(text.toUtf8(), QuotedLineChars); }

}  // namespace

QStringList configuration_file_lines(const QByteArray& bytes) {
  // A byte-order mark chooses the decoding; without one the bytes are read as UTF-8.
  const auto bom = QStringConverter::encodingForData(bytes);
  QStringDecoder decode(bom.value_or(QStringConverter::Utf8));
  const QString text = decode(bytes);
  QStringList lines;
  qsizetype start = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c != u'\n' && c != u'\r') continue;
    lines.append(text.mid(start, i - start));
    if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    start = i + 1;
  }
  // A last line without a line end is kept; a final line end adds no empty line.
  if (start < text.size()) lines.append(text.mid(start));
  return lines;
}

std::optional<std::int32_t> configuration_integer(const QString& line) {
  qsizetype i = 0;
  bool negative = false;
  // At most one leading sign is taken; an empty line or a lone sign is no number.
  if (i < line.size() && (line[i] == u'-' || line[i] == u'+')) negative = line[i++] == u'-';
  if (i == line.size()) return std::nullopt;
  // Summed toward the sign, so the most negative value fits.
  std::int64_t value = 0;
  // The limit is 2^31, the size of the most negative value; checking after every digit keeps value
  // small, so no length of input can overflow it.
  constexpr std::int64_t limit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
  for (; i < line.size(); ++i) {
    const char16_t c = line[i].unicode();
    if (c < u'0' || c > u'9') return std::nullopt;
    value = value * 10 + (c - u'0');
    if (value > limit) return std::nullopt;
  }
  if (negative) value = -value;
  // "+2147483648" passes the loop but is refused here, while "-2147483648" gives the most negative
  // value.
  if (value > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

// Position 512 gives (51200 >> 10) + 1 = 51; position 0 gives 1, and 1023 gives 100.
std::uint32_t position_to_percent(std::uint32_t position) { return ((position * 100u) >> 10) + 1u; }

// 51 gives 52224 / 100 = 522, so a round trip from 512 comes back as 522, not 512.
std::uint32_t percent_to_position(std::uint32_t percent) { return percent * 1024u / 100u; }

int multi_switch_option_for(std::int32_t value, std::uint32_t optionCount) {
  const std::int64_t step = multi_switch_step(optionCount);
  // Wide, so the one reduction cannot overflow below the most negative value.
  std::int64_t k = value / step;
  if (static_cast<std::uint32_t>(k) >= optionCount) --k;
  return static_cast<int>(std::max<std::int64_t>(k, std::numeric_limits<int>::min()));
}

int configuration_assignment(const QString& line) {
  for (int c = 0; c < NumControls; ++c)
    if (line == AssignChoices[static_cast<std::size_t>(c)]) return c;
  return -1;
}

std::optional<bool> configuration_reverse_flag(const QString& line) {
  // Only an exact "T" or "F" counts; any other text gives no flag.
  if (line == u"T") return true;
  if (line == u"F") return false;
  return std::nullopt;
}

int first_assigned_control(std::uint32_t p) {
  // A slot out of range gives -1; otherwise the result is the lowest control with a nonzero
  // assignment in that slot, or -1 if there is none.
  if (p >= static_cast<std::uint32_t>(NumSlots)) return -1;
  for (int c = 0; c < NumControls; ++c)
    if (Assignments[c][p] != 0) return c;
  return -1;
}

QStringList configuration_lines(const ConfigurationSnapshot& snapshot) {
  const std::uint32_t n = std::min<std::uint32_t>(snapshot.numParams, NumSlots);
  const std::uint32_t p = std::min(snapshot.numPots, n);
  // The values are checked first, so a short pedal reply gets its own message naming both counts.
  if (snapshot.values.size() < n)
    throw EditorError(QStringLiteral("the pedal's reply gave values for only %1 of the %2 parameters, so the "
                                     "file was not written")
                          .arg(snapshot.values.size())
                          .arg(n));
  if (snapshot.assignedControls.size() < n || snapshot.reverseFlags.size() < n || snapshot.minimums.size() < p ||
      snapshot.maximums.size() < p)
    throw EditorError("the parameter window does not hold every parameter of the effect");
  QStringList lines;
  for (std::uint32_t i = 0; i < n; ++i) lines.append(QString::number(snapshot.values[i]));
  for (std::uint32_t i = 0; i < n; ++i) {
    const int c = snapshot.assignedControls[i];
    // A control index out of range, such as -1, writes the choice stored after the controls,
    // AssignChoices[NumControls].
    lines.append(c >= 0 && c < NumControls ? AssignChoices[static_cast<std::size_t>(c)] : AssignChoices[NumControls]);
  }
  for (std::uint32_t i = 0; i < n; ++i) lines.append(snapshot.reverseFlags[i] ? "T" : "F");
  // Pot ranges are written as percentages, from 1 to 100.
  for (std::uint32_t j = 0; j < p; ++j) lines.append(QString::number(position_to_percent(snapshot.minimums[j])));
  for (std::uint32_t j = 0; j < p; ++j) lines.append(QString::number(position_to_percent(snapshot.maximums[j])));
  return lines;
}

QByteArray configuration_file_text(const QStringList& lines) {
  QByteArray text;
  // Every line ends in LF, the last one too.
  for (const QString& line : lines) text += line.toUtf8() + '\n';
  return text;
}

ConfigurationReading read_configuration(const QByteArray& bytes, std::uint32_t numParams, std::uint32_t numPots) {
  ConfigurationReading reading;
  reading.numParams = std::min<std::uint32_t>(numParams, NumSlots);
  reading.numPots = std::min(numPots, reading.numParams);
  const QStringList lines = configuration_file_lines(bytes);
  reading.lineCount = lines.size();
  qsizetype next = 0;
  // Each section takes the lines after the previous one's, as far as the file goes.
  const auto take = [&](std::uint32_t count, const auto& add) {
    // Stops at the end of the file, so a short file leaves the later sections short or empty; line
    // numbers count from 1.
    for (std::uint32_t k = 0; k < count && next < lines.size(); ++k, ++next) add(next + 1, lines[next]);
  };
  const auto number = [](qsizetype line, const QString& text) {
    return ConfigurationNumber{line, text, configuration_integer(text)};
  };
  // Values and pot limits keep their line number and text so that callers can report them;
  // assignments and flags are only converted.
  take(reading.numParams, [&](qsizetype line, const QString& text) { reading.values.push_back(number(line, text)); });
  take(reading.numParams,
       [&](qsizetype, const QString& text) { reading.assignments.push_back(configuration_assignment(text)); });
  take(reading.numParams,
       [&](qsizetype, const QString& text) { reading.reverseFlags.push_back(configuration_reverse_flag(text)); });
  take(reading.numPots, [&](qsizetype line, const QString& text) { reading.minimums.push_back(number(line, text)); });
  take(reading.numPots, [&](qsizetype line, const QString& text) { reading.maximums.push_back(number(line, text)); });
  return reading;
}

qsizetype configuration_section_start(const ConfigurationReading& reading, ConfigurationSection section) {
  const qsizetype n = reading.numParams;
  const qsizetype p = reading.numPots;
  switch (section) {
    case ConfigurationSection::Values:
      return 1;
    case ConfigurationSection::Assignments:
      return n + 1;
    case ConfigurationSection::ReverseFlags:
      return 2 * n + 1;
    case ConfigurationSection::Minimums:
      return 3 * n + 1;
    case ConfigurationSection::Maximums:
      return 3 * n + p + 1;
  }
  return 1;
}

QString configuration_bad_number(const ConfigurationNumber& line, const QString& what) {
  return QStringLiteral("Line %1 of the configuration file, %2, is not a valid number: \"%3\". The lines before it "
                        "were applied.")
      .arg(line.line)
      .arg(what, quoted_line(line.text));
}

QString configuration_out_of_range(const ConfigurationNumber& line, const QString& what, std::int32_t highest) {
  return QStringLiteral("Line %1 of the configuration file, %2, is outside 0 to %3: \"%4\". The lines before it "
                        "were applied.")
      .arg(line.line)
      .arg(what)
      .arg(highest)
      .arg(quoted_line(line.text));
}

// lineCount is the last line present; line is the missing one.
QString configuration_missing_line(qsizetype line, qsizetype lineCount, const QString& what) {
  return QStringLiteral("The configuration file ends after line %1: line %2, %3, is missing. The lines before it "
                        "were applied.")
      .arg(lineCount)
      .arg(line)
      .arg(what);
}
