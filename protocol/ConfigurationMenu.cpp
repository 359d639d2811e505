// Save Configuration and Load Configuration: the selected effect's settings to and from
// its file under Documents/TARKO/R-Ivo.
#include "link/Exchange.h"
#include "link/ReplyReader.h"
#include "platform/DesktopServices.h"
#include "platform/Guard.h"
#include "protocol/ConfigurationFile.h"
#include "protocol/DocumentsFolders.h"
#include "protocol/ParameterModel.h"
#include "protocol/ParameterRequest.h"
#include "protocol/RegularFile.h"
#include "windows/FXParameters.h"
#include "windows/MainState.h"
#include "windows/main.h"

#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QSaveFile>

#include <utility>

namespace {

const QString NoDocumentsPath = "Error: Could not retrieve the user documents path.";

bool parameter_window_open() { return formFXParameters && formFXParameters->Visible(); }

// Tells the user why a handler cannot run now; true when it can.
bool ready_for(const QString& action) {
  if (!parameter_window_open()) {
    show_message("The parameter window is closed: choose an effect first, then " + action + " its configuration.");
    return false;
  }
  if (exchange_running()) {
    show_message("The pedal is still answering another request: " + action +
                 " the configuration again once it has finished.");
    return false;
  }
  return true;
}

// The effect's file, or an empty text after telling the user why there is none.
QString configuration_path() {
  if (documents_folder().isEmpty() || SelectedEffectName.isEmpty()) {
    show_message(NoDocumentsPath);
    return QString();
  }
  if (SelectedEffectName.contains(u'/') || SelectedEffectName.contains(QChar(u'\0'))) {
    show_message("The effect name \"" + quoted_pedal_text(SelectedEffectName.toUtf8()) +
                 "\" cannot be a file name: it holds \"/\" or a NUL character.");
    return QString();
  }
  return documents_path("TARKO", "R-Ivo") + "/" + SelectedEffectName + ".txt";
}

ConfigurationSnapshot snapshot_of_model() {
  ConfigurationSnapshot s;
  s.numParams = std::min<std::uint32_t>(NumParams, NumSlots);
  s.numPots = std::min(NumPots, s.numParams);
  s.values = ParamValues;
  for (std::uint32_t i = 0; i < s.numParams; ++i) {
    s.assignedControls.push_back(first_assigned_control(i));
    s.reverseFlags.push_back(GetReverseFlag(i));
  }
  for (std::uint32_t j = 0; j < s.numPots; ++j) {
    s.minimums.push_back(MinValues[j]);
    s.maximums.push_back(MaxValues[j]);
  }
  return s;
}

// Written to a temporary file and moved over the old one, so a failed write keeps it.
// Unbuffered: a buffered write fails only at the commit's flush, which can go unnoticed and
// put an empty file in the old one's place.
void write_whole_file(const QString& path, const QByteArray& text) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
    throw EditorError(file.errorString() + " [" + path + "]");
  if (file.write(text) != text.size()) {
    const QString reason = file.errorString();
    file.cancelWriting();
    throw EditorError(reason + " [" + path + "]");
  }
  if (!file.commit()) throw EditorError(file.errorString() + " [" + path + "]");
}

QByteArray read_whole_file(const QString& path) {
  RegularFileRead read = read_regular_file(path, ConfigurationFileLimitBytes);
  if (read.tooLarge)
    throw EditorError(QStringLiteral("The configuration file is larger than %1 bytes and is not one the editor "
                                     "saved; nothing was loaded. [%2]")
                          .arg(ConfigurationFileLimitBytes)
                          .arg(path));
  if (!read.ok())
    throw EditorError("Cannot read the configuration file: " + (read.reason.isEmpty() ? read.error : read.reason) +
                      " [" + path + "]");
  return std::move(read.bytes);
}

QString value_of(std::uint32_t i) { return QStringLiteral("the value of parameter %1").arg(i + 1); }
QString assignment_of(std::uint32_t i) { return QStringLiteral("the assignment of parameter %1").arg(i + 1); }
QString reverse_flag_of(std::uint32_t i) { return QStringLiteral("the reverse flag of parameter %1").arg(i + 1); }
QString minimum_of(std::uint32_t j) { return QStringLiteral("the minimum percentage of pot %1").arg(j + 1); }
QString maximum_of(std::uint32_t j) { return QStringLiteral("the maximum percentage of pot %1").arg(j + 1); }

// Stops the load at the first line of a section that the file lacks.
template <typename Entries>
void require_line(const ConfigurationReading& reading, const Entries& entries, ConfigurationSection section,
                  std::uint32_t k, const QString& what) {
  if (k < entries.size()) return;
  throw EditorError(configuration_missing_line(configuration_section_start(reading, section) + k,
                                               reading.lineCount, what));
}

void apply_values(const ConfigurationReading& r) {
  const std::uint32_t switchesEnd = std::min(NumPots + NumSwitches, r.numParams);
  ParamValues.resize(r.numParams);
  for (std::uint32_t i = 0; i < r.numParams; ++i) {
    require_line(r, r.values, ConfigurationSection::Values, i, value_of(i));
    const ConfigurationNumber& line = r.values[i];
    if (!line.value) throw EditorError(configuration_bad_number(line, value_of(i)));
    // Any number the model can hold: the slider takes what it can, a switch is on above 0 and
    // a multi-switch never selects past its options.
    const std::int32_t v = *line.value;
    ParamValues[i] = v;
    if (i < r.numPots) {
      SetPotPosition(i, v);
    } else if (i < switchesEnd) {
      SetSwitchState(i, v > 0);
      formFXParameters->UpdateSwitchStateLabel(i);
    } else {
      SetMultiSwitchOption(i, multi_switch_option_for(v, MultiSwitchOptionCounts[i]));
    }
  }
}

void apply_assignments(const ConfigurationReading& r) {
  for (std::uint32_t i = 0; i < r.numParams; ++i) {
    require_line(r, r.assignments, ConfigurationSection::Assignments, i, assignment_of(i));
    if (const int c = r.assignments[i]; c >= 0) SetAssignIndex(i, c);
  }
}

void apply_reverse_flags(const ConfigurationReading& r) {
  for (std::uint32_t i = 0; i < r.numParams; ++i) {
    require_line(r, r.reverseFlags, ConfigurationSection::ReverseFlags, i, reverse_flag_of(i));
    if (const auto flag = r.reverseFlags[i]) SetReverseFlag(i, *flag);
  }
}

// A pot with a control takes its percentage; one without shows "-" whatever the line holds.
void apply_percentages(const ConfigurationReading& r, const std::vector<ConfigurationNumber>& lines,
                       ConfigurationSection section, std::uint32_t* positions,
                       void (*set_button)(std::uint32_t, const QString&, bool), QString (*what)(std::uint32_t)) {
  for (std::uint32_t j = 0; j < r.numPots; ++j) {
    require_line(r, lines, section, j, what(j));
    if (ParamAssigned[j] == 0) {
      set_button(j, "-", false);
      continue;
    }
    // Checked before the button shows it, so a refused line never shows as a setting.
    const ConfigurationNumber& line = lines[j];
    if (!line.value) throw EditorError(configuration_bad_number(line, what(j)));
    if (*line.value < 0 || *line.value > HighestConfigurationPercent)
      throw EditorError(configuration_out_of_range(line, what(j), HighestConfigurationPercent));
    set_button(j, line.text + "%", true);
    positions[j] = percent_to_position(static_cast<std::uint32_t>(*line.value));
  }
}

}  // namespace

void TformMain::menuSaveConfigurationClick() {
  if (!ready_for("save")) return;
  const QPointer<QLabel> show = ParamLabels[0];
  const QString effect = SelectedEffectName;
  // A silent or stalling pedal is told after one deadline, not after each step's own.
  const bool applied = request_parameters(RequestPauseMs + ReplyDeadlineMs);
  if (!parameter_window_open() || show != ParamLabels[0] || effect != SelectedEffectName) {
    show_message("The parameter window closed or changed while the pedal was asked for its settings; the "
                 "configuration file was not saved.");
    return;
  }
  // The request has said why: no answer, or a reply that was not complete.
  if (!applied) {
    show_message("The pedal's settings could not be read; the configuration file was not saved.");
    return;
  }
  const QString path = configuration_path();
  if (path.isEmpty()) return;
  try {
    write_whole_file(path, configuration_file_text(configuration_lines(snapshot_of_model())));
  } catch (const std::exception& e) {
    show_message("Error saving file: " + QString::fromStdString(e.what()));
    return;
  }
  show_message("FX Configuration File Saved");
}

void TformMain::menuLoadConfigurationClick() {
  if (!ready_for("load")) return;
  const QString path = configuration_path();
  if (path.isEmpty()) return;
  if (!QFileInfo::exists(path)) {
    show_message("No configuration file has been saved for " + SelectedEffectName);
    return;
  }
  const ConfigurationReading reading = read_configuration(read_whole_file(path), NumParams, NumPots);
  apply_values(reading);
  apply_assignments(reading);
  apply_reverse_flags(reading);
  apply_percentages(reading, reading.minimums, ConfigurationSection::Minimums, MinValues, SetMinButton, minimum_of);
  apply_percentages(reading, reading.maximums, ConfigurationSection::Maximums, MaxValues, SetMaxButton, maximum_of);
  show_message("FX Configuration File Loaded");
}
