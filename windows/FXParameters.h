// The parameter window: one row of controls per parameter of the selected effect,
// built at every show and torn down at every close.
#pragma once

#include "protocol/ParameterModel.h"
#include "protocol/ParameterWindow.h"
#include "windows/Controls.h"
#include "windows/Form.h"

#include <QPointer>
#include <QString>

#include <array>
#include <cstdint>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QPushButton;

constexpr int RowHeight = 25;
constexpr int SwitchOffIndex = 0;
constexpr int SwitchOnIndex = 1;

// The controls of the current show, by parameter index; a destroyed control reads as null.
template <typename Control>
using ControlArray = std::array<QPointer<Control>, NumSlots>;

extern ControlArray<TTrackBar> PotTrackBars;
extern ControlArray<TSwitch> SwitchControls;
extern ControlArray<QComboBox> MultiSwitchBoxes;
extern ControlArray<QLabel> ParamLabels;
extern ControlArray<QLabel> SwitchStateLabels;
extern ControlArray<QComboBox> AssignBoxes;
extern ControlArray<QCheckBox> ReverseBoxes;
extern ControlArray<QPushButton> MinButtons;
extern ControlArray<QPushButton> MaxButtons;
extern ControlArray<QPushButton> ClearButtons;
extern QPointer<QFrame> SeparatorLine;
extern std::array<std::array<QString, NumSlots>, 2> SwitchTexts;

class TformFXParameters : public TForm {
  Q_OBJECT
 public:
  explicit TformFXParameters(QWidget* parent = nullptr);

  void CreatePotControls();
  void CreateSwitchControls();
  void CreateMultiSwitchControls();
  void CreateAssignBoxes();
  void CreateSeparatorLine();
  void CreateReverseBoxes();
  void CreateMinMaxButtons();

  void PotParameterChange(QObject* Sender);
  void SwitchParameterClick(QObject* Sender);
  void MultiSwitchOnChange(QObject* Sender);
  void boxAssignOnChange(QObject* Sender);
  void btnMinClick(QObject* Sender);
  void btnMaxClick(QObject* Sender);
  void ClearMinMaxClick(QObject* Sender);

  // Shows the OFF or ON text of switch i; leaves a missing label alone.
  void UpdateSwitchStateLabel(std::uint32_t i);
  // Every control gets Enabled := flag, then each pot's three buttons follow ParamAssigned.
  void EnableDisableControls(bool flag);

 protected:
  void FormShow() override;
  void FormClose() override;
};

extern TformFXParameters* formFXParameters;

// The assignment model of parameter p brought in line with its popup; sends nothing.
void AssignBoxChanged(std::uint32_t p);
// Sets pot p's minimum or maximum to the slider's position, or clears both (kind is
// MinKind, MaxKind or ClearKind), and sends each change.
void MinMaxAction(std::uint32_t p, const QString& kind);
