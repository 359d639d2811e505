#include "firmware/FirmwareUpgrade.h"

#include "firmware/BootloaderClient.h"
#include "firmware/FirmwareImage.h"
#include "link/Exchange.h"
#include "platform/DesktopServices.h"
#include "platform/Guard.h"
#include "windows/Console.h"

#include <QComboBox>
#include <QProgressBar>
#include <QPushButton>

TformFirmwareUpgrade* formFirmwareUpgrade = nullptr;

const char* const UpgradeCompleteText = "Firmware Upgrade Complete, device will now restart";
const char* const UpgradeFailedText =
    "Firmware Upgrade Failed: the bootloader did not acknowledge every step (see the log). The device may not start.";

namespace {
constexpr int CompletionPauseMs = 2000;
}

TformFirmwareUpgrade::TformFirmwareUpgrade(QWidget* parent) : TForm(parent) {
  setObjectName("formFirmwareUpgrade");
  setCaption("Firmware Upgrade");
  resize(158, 143);

  cmbFirmwareChoose = new QComboBox(this);
  cmbFirmwareChoose->setObjectName("cmbFirmwareChoose");
  cmbFirmwareChoose->setGeometry(8, 8, 142, 32);
  cmbFirmwareChoose->addItem("Firmware_4");
  cmbFirmwareChoose->addItem("Firmware_5");
  cmbFirmwareChoose->setCurrentIndex(-1);

  btnUpgradeFirmware = new QPushButton("Upgrade Firmware", this);
  btnUpgradeFirmware->setObjectName("btnUpgradeFirmware");
  btnUpgradeFirmware->setGeometry(8, 48, 142, 33);

  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setObjectName("ProgressBar1");
  ProgressBar1->setOrientation(Qt::Horizontal);
  ProgressBar1->setGeometry(8, 94, 142, 35);

  connect_guarded(cmbFirmwareChoose, &QComboBox::currentIndexChanged, this, [this] { FirmwareSelect(); });
  connect_guarded(btnUpgradeFirmware, &QPushButton::clicked, this, [this] { btnUpgradeFirmwareClick(); });
  formFirmwareUpgrade = this;
}

void TformFirmwareUpgrade::FirmwareSelect() {
  FirmwareName = cmbFirmwareChoose->currentText();
  print_to_console(FirmwareName);
}

void TformFirmwareUpgrade::btnUpgradeFirmwareClick() {
  // The reply waits dispatch events, so a second click (or any other exchange) would
  // interleave its bytes with the running sequence.
  if (exchange_running()) return;
  ExchangeScope upgrade(true);
  btnUpgradeFirmware->setEnabled(false);
  cmbFirmwareChoose->setEnabled(false);
  try {
    LoadFirmwareImage();
    SplitFirmwareIntoChunks();
  } catch (...) {
    // Nothing has been sent: the user may choose again.
    btnUpgradeFirmware->setEnabled(true);
    cmbFirmwareChoose->setEnabled(true);
    throw;
  }
  MissedAcks = 0;
  EraseFlash();
  WriteFirmware();
  pause_ms(CompletionPauseMs);
  // Refusals and silences do not stop the sequence, but the user must not be told it worked.
  show_message(MissedAcks == 0 ? UpgradeCompleteText : UpgradeFailedText);
  btnUpgradeFirmware->setEnabled(false);
  GoToFirmware();
  cmbFirmwareChoose->setEnabled(true);
}
