/*
 * Builds the parameter window's rows each time it is shown, deletes them each time it closes, and
 * lets the rest of the editor read and set each row by parameter index. FormShow loads the control
 * description first, because the builders read ControlLines and the counts. Pot rows come first,
 * then switch rows, then multi-switch rows, and every row also gets an assign popup and a reverse
 * box. Each control is kept in a ControlArray at its slot, and each handler looks up its sender's
 * slot there before sending. After a close every entry is null, so the getters return 0, false or
 * -1.
 */
#include "windows/FXParameters.h"

#include "platform/DesktopServices.h"
#include "platform/Guard.h"
#include "protocol/ControlsDescription.h"
#include "protocol/ParameterMessages.h"
#include "windows/Console.h"
#include "windows/MainState.h"
#include "windows/main.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>

TformFXParameters* formFXParameters = nullptr;

// Each array is filled only at the slots of its own kind, so a slot of another kind, or any slot
// after a close, reads as null.
ControlArray<TTrackBar> PotTrackBars;
ControlArray<TSwitch> SwitchControls;
ControlArray<QComboBox> MultiSwitchBoxes;
ControlArray<QLabel> ParamLabels;
ControlArray<QLabel> SwitchStateLabels;
ControlArray<QComboBox> AssignBoxes;
ControlArray<QCheckBox> ReverseBoxes;
ControlArray<QPushButton> MinButtons;
ControlArray<QPushButton> MaxButtons;
ControlArray<QPushButton> ClearButtons;
QPointer<QFrame> SeparatorLine;
// Indexed first by SwitchOffIndex or SwitchOnIndex, then by slot.
std::array<std::array<QString, NumSlots>, 2> SwitchTexts;

namespace {

constexpr int RowControlHeight = 20;

// For example, row 3 starts 3 * 25 = 75 pixels below BaseY.
int row_top(std::uint32_t i) { return static_cast<int>(i) * RowHeight + BaseY; }

// The ranges of each kind, never past the 24 slots.
std::uint32_t pots_end() { return std::min<std::uint32_t>(NumPots, NumSlots); }
// Switch rows follow the pot rows. With 20 pots and 10 switches, the switches take slots 20 to 23
// and the last six get no row.
std::uint32_t switches_end() { return std::min<std::uint32_t>(NumPots + NumSwitches, NumSlots); }
std::uint32_t params_end() { return std::min<std::uint32_t>(NumParams, NumSlots); }

template <typename Control>
Control* slot(const ControlArray<Control>& controls, std::uint32_t i) {
  // Returns null both for an index past the slots and for a control that was never built or has
  // been deleted. Every getter and setter below relies on this.
  return i < static_cast<std::uint32_t>(NumSlots) ? controls[i].data() : nullptr;
}

// Creates one control of the window in its place; shown at once, since the window is
// already visible when its show event builds the rows.
template <typename Control>
Control* placed(Control* control, int left, int top, int width, int height) {
  control->setGeometry(left, top, width, height);
  control->show();
  return control;
}

// The index of sender among controls[first .. end - 1], or -1.
template <typename Control>
int find_sender(const ControlArray<Control>& controls, const QObject* sender, std::uint32_t first,
                std::uint32_t end) {
  // A linear scan over the kind's own slots. Null entries are skipped, so a deleted control never
  // matches.
  for (std::uint32_t i = first; i < end; ++i)
    if (controls[i] && controls[i].data() == sender) return static_cast<int>(i);
  return -1;
}

QString text_before(const QString& line, QChar separator) {
  const qsizetype at = line.indexOf(separator);
  return at < 0 ? line : line.left(at);
}

QString text_after(const QString& line, QChar separator) {
  const qsizetype at = line.indexOf(separator);
  return at < 0 ? line : line.mid(at + 1);
}

void set_button(const ControlArray<QPushButton>& buttons, std::uint32_t i, const QString& text, bool enabled) {
  if (QPushButton* button = slot(buttons, i)) {
    button->setText(text);
    button->setEnabled(enabled);
  }
}

QString percent_text(std::uint32_t pct) { return QString::number(pct) + "%"; }

}  // namespace

TformFXParameters::TformFXParameters(QWidget* parent) : TForm(parent) {
  setObjectName("formFXParameters");
  setCaption("FX Parameters");
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowContextHelpButtonHint | Qt::WindowCloseButtonHint);
  move(0, 0);
  setFixedClientSize(499, 480);
  formFXParameters = this;
}

void TformFXParameters::FormShow() {
  LoadControlsDescription();
  LoadParameterAddresses();
  CreatePotControls();
  CreateSwitchControls();
  CreateMultiSwitchControls();
  CreateAssignBoxes();
  CreateSeparatorLine();
  CreateReverseBoxes();
  CreateMinMaxButtons();
}

// Deleting the direct children also deletes the scroll area, and the rows inside it, while the
// window scrolls. The QPointers then read null, which ParameterWindowShown and the getters depend
// on.
void TformFXParameters::FormClose() {
  const auto owned = findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
  qDeleteAll(owned);
  formMain->btnRequest->setEnabled(false);
  formMain->btnAssign->setEnabled(false);
}

void TformFXParameters::CreatePotControls() {
  for (std::uint32_t i = 0; i < pots_end(); ++i) {
    const int y = row_top(i);
    // The range and the value are set before the connection, so building the row sends nothing.
    auto* bar = placed(new TTrackBar(this), 160, y, 100, RowControlHeight);
    bar->setRange(0, 1023);
    bar->setValue(0);
    bar->setEnabled(ActiveEffectSelected);
    connect_guarded(bar, &TTrackBar::valueChanged, this, [this, bar] { PotParameterChange(bar); });
    PotTrackBars[i] = bar;

    auto* label = placed(new QLabel(ControlLines[i], this), 10, y, 150, RowControlHeight);
    label->setToolTip(ControlLines[i]);
    ParamLabels[i] = label;
  }
}

void TformFXParameters::CreateSwitchControls() {
  for (std::uint32_t i = pots_end(); i < switches_end(); ++i) {
    const int y = row_top(i);
    // A switch line reads label:off:on, so "Drive:Off:On" gives the label "Drive", the off text
    // "Off" and the on text "On".
    const QString& line = ControlLines[i];
    const QString label = text_before(line, ':');
    const QString texts = text_after(line, ':');
    const QString offText = text_before(texts, ':');
    const QString onText = text_after(texts, ':');

    auto* sw = placed(new TSwitch(this), 190, y, 40, RowControlHeight);
    sw->setEnabled(ActiveEffectSelected);
    connect_guarded(sw, &TSwitch::clicked, this, [this, sw] { SwitchParameterClick(sw); });
    SwitchControls[i] = sw;

    ParamLabels[i] = placed(new QLabel(label, this), 10, y, 150, RowControlHeight);

    SwitchTexts[SwitchOffIndex][i] = offText;
    print_to_console(offText);
    SwitchTexts[SwitchOnIndex][i] = onText;
    print_to_console(onText);
    // The state label starts with the off text because a new switch is unchecked. It spans x 120
    // to 220, so it overlaps the switch at 190.
    auto* state = placed(new QLabel(offText, this), 120, y, 100, RowControlHeight);
    // The state label overlaps the switch; the switch must still take the clicks.
    state->setAttribute(Qt::WA_TransparentForMouseEvents);
    SwitchStateLabels[i] = state;
  }
}

void TformFXParameters::CreateMultiSwitchControls() {
  for (std::uint32_t i = switches_end(); i < params_end(); ++i) {
    const int y = row_top(i);
    const QString& line = ControlLines[i];
    // Each ';' introduces one option. "Mode;A;B;C" gives a count of 3 and the label "Mode", and
    // the loop takes "A", then "B", then "C" from the rest. A trailing ';' adds an empty option.
    const auto count = static_cast<std::uint32_t>(line.count(';'));
    MultiSwitchOptionCounts[i] = count;

    auto* box = placed(new QComboBox(this), 160, y, 100, RowControlHeight);
    QString rest = text_after(line, ';');
    print_to_console(rest);
    for (std::uint32_t k = 0; k < count; ++k) {
      const QString option = text_before(rest, ';');
      rest = text_after(rest, ';');
      print_to_console(option);
      box->addItem(option);
    }
    // Adding the first item selects it. Resetting to -1 before the connection leaves no option
    // chosen and sends nothing.
    box->setCurrentIndex(-1);
    box->setEnabled(ActiveEffectSelected);
    connect_guarded(box, &QComboBox::currentIndexChanged, this, [this, box] { MultiSwitchOnChange(box); });
    MultiSwitchBoxes[i] = box;

    auto* label = placed(new QLabel(text_before(line, ';'), this), 10, y, 100, RowControlHeight);
    label->setWordWrap(true);
    // The wrapped label grows to the height its text needs at 100 pixels wide, never below 20, and
    // may reach into the next row.
    label->resize(100, std::max(RowControlHeight, label->heightForWidth(100)));
    ParamLabels[i] = label;
  }
}

void TformFXParameters::CreateAssignBoxes() {
  for (std::uint32_t i = 0; i < params_end(); ++i) {
    auto* box = placed(new QComboBox(this), 300, row_top(i), 50, RowControlHeight);
    for (const QString& choice : AssignChoices) box->addItem(choice);
    box->setCurrentIndex(-1);
    box->setEnabled(ActiveEffectSelected);
    connect_guarded(box, &QComboBox::currentIndexChanged, this, [this, box] { boxAssignOnChange(box); });
    AssignBoxes[i] = box;
  }
}

void TformFXParameters::CreateSeparatorLine() {
  auto* line = new QFrame(this);
  line->setFrameShape(QFrame::VLine);
  line->setFrameShadow(QFrame::Plain);
  line->setLineWidth(1);
  // The height is a real number on a 24.5 pitch; widgets take the nearest whole unit.
  SeparatorLine = placed(line, 280, BaseY, 1, qRound(params_end() * 24.5));
}

void TformFXParameters::CreateReverseBoxes() {
  for (std::uint32_t i = 0; i < params_end(); ++i) {
    auto* box = placed(new QCheckBox(this), 360, row_top(i), 20, RowControlHeight);
    box->setChecked(false);
    box->setToolTip("toggle the Reverse function for the current parameter");
    box->setEnabled(ActiveEffectSelected);
    ReverseBoxes[i] = box;
  }
}

void TformFXParameters::CreateMinMaxButtons() {
  // Only pot rows get min, max and clear buttons. They start disabled, and EnableDisableControls
  // enables them according to ParamAssigned.
  for (std::uint32_t i = 0; i < pots_end(); ++i) {
    const int y = row_top(i);
    auto* min = placed(new QPushButton("-", this), 385, y, 40, RowControlHeight);
    min->setToolTip("set min value for this parameter");
    min->setEnabled(false);
    connect_guarded(min, &QPushButton::clicked, this, [this, min] { btnMinClick(min); });
    MinButtons[i] = min;

    auto* max = placed(new QPushButton("-", this), 430, y, 40, RowControlHeight);
    max->setToolTip("set max value for this parameter");
    max->setEnabled(false);
    connect_guarded(max, &QPushButton::clicked, this, [this, max] { btnMaxClick(max); });
    MaxButtons[i] = max;

    auto* clear = placed(new QPushButton("C", this), 475, y, 20, RowControlHeight);
    clear->setToolTip("clear min and max");
    clear->setEnabled(false);
    connect_guarded(clear, &QPushButton::clicked, this, [this, clear] { ClearMinMaxClick(clear); });
    ClearButtons[i] = clear;
  }
}

void TformFXParameters::PotParameterChange(QObject* Sender) {
  // TTrackBar also signals changes made from code, so SetPotPosition reaches here too. While
  // LiveRequestMode is set, nothing is sent.
  if (LiveRequestMode) return;
  const int i = find_sender(PotTrackBars, Sender, 0, pots_end());
  if (i >= 0) SendPotValue(static_cast<std::uint32_t>(i));
}

// clicked fires after the switch has taken its new state, so the value sent and the label text
// both show that state. In LiveRequestMode neither happens.
void TformFXParameters::SwitchParameterClick(QObject* Sender) {
  if (LiveRequestMode) return;
  const int i = find_sender(SwitchControls, Sender, pots_end(), switches_end());
  if (i < 0) return;
  SendSwitchValue(static_cast<std::uint32_t>(i));
  UpdateSwitchStateLabel(static_cast<std::uint32_t>(i));
}

// This handler has no LiveRequestMode check, and currentIndexChanged also fires for
// SetMultiSwitchOption, so every change of selection is sent.
void TformFXParameters::MultiSwitchOnChange(QObject* Sender) {
  const int i = find_sender(MultiSwitchBoxes, Sender, switches_end(), params_end());
  if (i >= 0) SendMultiSwitchValue(static_cast<std::uint32_t>(i));
}

void TformFXParameters::boxAssignOnChange(QObject* Sender) {
  const int i = find_sender(AssignBoxes, Sender, 0, params_end());
  if (i >= 0) AssignBoxChanged(static_cast<std::uint32_t>(i));
}

void TformFXParameters::btnMinClick(QObject* Sender) {
  const int i = find_sender(MinButtons, Sender, 0, pots_end());
  if (i >= 0) MinMaxAction(static_cast<std::uint32_t>(i), MinKind);
}

void TformFXParameters::btnMaxClick(QObject* Sender) {
  const int i = find_sender(MaxButtons, Sender, 0, pots_end());
  if (i >= 0) MinMaxAction(static_cast<std::uint32_t>(i), MaxKind);
}

void TformFXParameters::ClearMinMaxClick(QObject* Sender) {
  const int i = find_sender(ClearButtons, Sender, 0, pots_end());
  if (i >= 0) MinMaxAction(static_cast<std::uint32_t>(i), ClearKind);
}

void TformFXParameters::UpdateSwitchStateLabel(std::uint32_t i) {
  QLabel* label = slot(SwitchStateLabels, i);
  if (!label) return;
  label->setText(SwitchTexts[GetSwitchState(i) ? SwitchOnIndex : SwitchOffIndex][i]);
}

void TformFXParameters::EnableDisableControls(bool flag) {
  // ClientArea is the scroll content while the window scrolls, so the rows are reached either way.
  // This pass also sets the min, max and clear buttons, which the loop below then overrides.
  for (QWidget* control : ClientArea()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
    control->setEnabled(flag);
  for (std::uint32_t i = 0; i < pots_end(); ++i) {
    const bool assigned = ParamAssigned[i] == 1;
    for (QPushButton* button : {slot(MinButtons, i), slot(MaxButtons, i), slot(ClearButtons, i)})
      if (button) button->setEnabled(assigned);
  }
}

void AssignBoxChanged(std::uint32_t p) {
  if (p >= static_cast<std::uint32_t>(NumSlots)) return;
  // The whole column of parameter p is cleared first, so at most one control holds it afterwards.
  for (int c = 0; c < NumControls; ++c) Assignments[c][p] = 0;
  const int k = GetAssignIndex(p);
  // Index 7 unassigns, and any other index below NumControls assigns p to that control. An index
  // of -1, or one at or above NumControls, leaves ParamAssigned unchanged even though the column
  // is already cleared.
  if (k == 7) {
    ParamAssigned[p] = 0;
  } else if (k >= 0 && k < NumControls) {
    Assignments[k][p] = 1;
    ParamAssigned[p] = 1;
  }
}

void MinMaxAction(std::uint32_t p, const QString& kind) {
  if (p >= static_cast<std::uint32_t>(NumSlots)) return;
  // Clear restores the full range 0 to 1023, shows "-" on both buttons and sends both limits.
  if (kind == ClearKind) {
    if (QPushButton* button = slot(MinButtons, p)) button->setText("-");
    if (QPushButton* button = slot(MaxButtons, p)) button->setText("-");
    MinValues[p] = 0;
    MaxValues[p] = 1023;
    SendMinMax(p, 0, MinKind);
    SendMinMax(p, 1023, MaxKind);
    return;
  }
  const auto v = static_cast<std::uint32_t>(std::max(0, RoundPotPosition(GetPotPosition(p))));
  // The percentage shown on the button: 0 gives 1%, 512 gives 51200 / 1024 + 1 = 51%, and 1023
  // gives 99 + 1 = 100%.
  const std::uint32_t pct = v * 100 / 1024 + 1;
  if (kind == MinKind) {
    // Equal limits are allowed. A minimum above the maximum is rejected, and nothing is stored or
    // sent.
    if (v > MaxValues[p]) {
      show_message("Cannot set a MIN value higher than a MAX value");
      return;
    }
    MinValues[p] = v;
    if (QPushButton* button = slot(MinButtons, p)) button->setText(percent_text(pct));
    SendMinMax(p, v, MinKind);
  } else if (kind == MaxKind) {
    if (MinValues[p] > v) {
      show_message("Cannot set a MIN value higher than a MAX value");
      return;
    }
    MaxValues[p] = v;
    if (QPushButton* button = slot(MaxButtons, p)) button->setText(percent_text(pct));
    SendMinMax(p, v, MaxKind);
  }
}

void UpdateSwitchStateLabel(std::uint32_t i) {
  if (formFXParameters) formFXParameters->UpdateSwitchStateLabel(i);
}

void EnableDisableControls(bool flag) {
  if (formFXParameters) formFXParameters->EnableDisableControls(flag);
}

// ParamLabels[0] is null before the first show, after each close, and when no row was built.
bool ParameterWindowShown() { return formFXParameters && formFXParameters->Visible() && !ParamLabels[0].isNull(); }

double GetPotPosition(std::uint32_t i) {
  TTrackBar* bar = slot(PotTrackBars, i);
  return bar ? bar->Value() : 0.0;
}

void SetPotPosition(std::uint32_t i, double position) {
  if (TTrackBar* bar = slot(PotTrackBars, i)) bar->setValue(position);
}

bool GetSwitchState(std::uint32_t i) {
  TSwitch* sw = slot(SwitchControls, i);
  return sw && sw->IsChecked();
}

void SetSwitchState(std::uint32_t i, bool on) {
  // Setting the state from code emits no clicked signal, so nothing is sent and the state label
  // keeps its old text until UpdateSwitchStateLabel runs.
  if (TSwitch* sw = slot(SwitchControls, i)) sw->setIsChecked(on);
}

int GetMultiSwitchOption(std::uint32_t i) {
  QComboBox* box = slot(MultiSwitchBoxes, i);
  return box ? box->currentIndex() : -1;
}

void SetMultiSwitchOption(std::uint32_t i, int option) {
  QComboBox* box = slot(MultiSwitchBoxes, i);
  // An option outside -1 to count - 1 is ignored, and -1 clears the selection. Any change fires
  // currentIndexChanged, so it is sent.
  if (box && option >= -1 && option < box->count()) box->setCurrentIndex(option);
}

int GetAssignIndex(std::uint32_t i) {
  QComboBox* box = slot(AssignBoxes, i);
  return box ? box->currentIndex() : -1;
}

void SetAssignIndex(std::uint32_t i, int index) {
  QComboBox* box = slot(AssignBoxes, i);
  if (box && index >= -1 && index < box->count()) box->setCurrentIndex(index);
}

bool GetReverseFlag(std::uint32_t i) {
  QCheckBox* box = slot(ReverseBoxes, i);
  return box && box->isChecked();
}

void SetReverseFlag(std::uint32_t i, bool on) {
  if (QCheckBox* box = slot(ReverseBoxes, i)) box->setChecked(on);
}

void SetMinButton(std::uint32_t i, const QString& text, bool enabled) { set_button(MinButtons, i, text, enabled); }

void SetMaxButton(std::uint32_t i, const QString& text, bool enabled) { set_button(MaxButtons, i, text, enabled); }
