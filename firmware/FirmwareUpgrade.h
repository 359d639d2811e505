// The firmware upgrade window: the choice of image, the upgrade button and its progress bar.
#pragma once

#include "windows/Form.h"

class QComboBox;
class QProgressBar;
class QPushButton;

class TformFirmwareUpgrade : public TForm {
  Q_OBJECT
 public:
  explicit TformFirmwareUpgrade(QWidget* parent = nullptr);

  // Item indices of cmbFirmwareChoose.
  static constexpr int itmFirmware4 = 0;
  static constexpr int itmFirmware5 = 1;

  QComboBox* cmbFirmwareChoose;
  QPushButton* btnUpgradeFirmware;
  QProgressBar* ProgressBar1;

  void FirmwareSelect();
  // Loads and cuts the chosen image, erases, writes, tells the user, starts the firmware.
  // Refused while any exchange with the pedal runs, this upgrade's own waits included, and
  // until an image is chosen and the link is open. The first step that does not go through
  // ends it, with the pedal left in its bootloader; the next run first brings the bootloader
  // back to a command when that stop may have left it inside one.
  void btnUpgradeFirmwareClick();

 protected:
  // Closing hides the upgrade's only progress: asked first while an upgrade runs.
  void closeEvent(QCloseEvent* event) override;
};

extern TformFirmwareUpgrade* formFirmwareUpgrade;

// An upgrade is under way, from the click to its end, the completion message included.
bool upgrade_running();

// What the upgrade tells the user before the firmware is started.
extern const char* const UpgradeCompleteText;
extern const char* const NoImageChosenText;
// Asked of an upgrade with no link: switch the mode on and connect, or, with the mode on
// already (a link lost, a Disconnect), connect again.
extern const char* const NotConnectedText;
extern const char* const ReconnectText;
// Asked when the main window is closed during an upgrade, and when the upgrade window is.
extern const char* const StopUpgradeQuestion;
extern const char* const StopUpgradeWindowQuestion;
// Whether a window may close: yes when no upgrade runs or a stop was asked for already, or
// when the user answers Yes to `question`; the upgrade then stops after the reply it awaits.
bool may_close_during_upgrade(const char* question);
