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
  // Refused while any exchange with the pedal runs, this upgrade's own waits included.
  void btnUpgradeFirmwareClick();
};

extern TformFirmwareUpgrade* formFirmwareUpgrade;

// What the upgrade tells the user before the firmware is started.
extern const char* const UpgradeCompleteText;
extern const char* const UpgradeFailedText;
