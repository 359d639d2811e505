#include "firmware/FirmwareUpgrade.h"

#include "firmware/BootloaderClient.h"
#include "firmware/FirmwareImage.h"
#include "link/D2XXUnit.h"
#include "link/Exchange.h"
#include "platform/DesktopServices.h"
#include "platform/Guard.h"
#include "windows/Console.h"
#include "windows/MainState.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QProgressBar>
#include <QPushButton>

TformFirmwareUpgrade* formFirmwareUpgrade = nullptr;

const char* const UpgradeCompleteText = "Firmware Upgrade Complete, device will now restart";
const char* const NoImageChosenText = "Choose the firmware image first: Firmware_4 or Firmware_5.";
const char* const NotConnectedText =
    "The pedal's bootloader is not connected. Switch Firmware Upgrade > Upgrade Mode on, then "
    "Connection > Connect, and start the upgrade again.";
const char* const ReconnectText =
    "The pedal's bootloader is not connected. Connect again (Connection > Scan, then Connect), "
    "and start the upgrade again.";
const char* const StopUpgradeQuestion =
    "A firmware upgrade is running. Stop it and close the editor?\n"
    "The pedal then stays in its bootloader until an upgrade completes.";
const char* const StopUpgradeWindowQuestion =
    "A firmware upgrade is running. Stop it and close this window?\n"
    "The pedal then stays in its bootloader until an upgrade completes.";

namespace {
constexpr int CompletionPauseMs = 2000;
// The lost link and the user's own stop have been told already.
bool tells_the_user(StopCause cause) { return cause != StopCause::LinkLost && cause != StopCause::UserStop; }
}  // namespace

// No other exchange holds every write.
bool upgrade_running() { return writes_held(); }

bool may_close_during_upgrade(const char* question) {
  // Once the user said Yes, closing the editor closes every window without asking again.
  if (!upgrade_running() || StopUpgradeRequested) return true;
  if (ask_yes_no(question) != YesNoAnswer::Yes) return false;
  StopUpgradeRequested = true;
  return true;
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

void TformFirmwareUpgrade::closeEvent(QCloseEvent* event) {
  if (!may_close_during_upgrade(StopUpgradeWindowQuestion)) {
    event->ignore();
    return;
  }
  TForm::closeEvent(event);
}

void TformFirmwareUpgrade::FirmwareSelect() {
  FirmwareName = cmbFirmwareChoose->currentText();
  print_to_console(FirmwareName);
}

void TformFirmwareUpgrade::btnUpgradeFirmwareClick() {
  // The reply waits dispatch events, so a second click (or any other exchange) would
  // interleave its bytes with the running sequence.
  if (exchange_running()) return;
  if (FirmwareName.isEmpty()) {
    show_message(NoImageChosenText);
    return;
  }
  // Every byte would fail on a closed link, each with its own report.
  if (!link_open()) {
    show_message(FirmwareUpgradeMode ? ReconnectText : NotConnectedText);
    return;
  }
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
  StopUpgradeRequested = false;
  try {
    // The bootloader may be inside a command, taking what follows as its rest.
    if (BootloaderResyncNeeded) resync_bootloader();
    EraseFlash();
    WriteFirmware();
    pause_ms(CompletionPauseMs);
    show_message(UpgradeCompleteText);
    btnUpgradeFirmware->setEnabled(false);
    // The user may have closed the editor while the message was up.
    check_upgrade_stop();
    GoToFirmware();
  } catch (const UpgradeStopped& stopped) {
    // The pedal stays in its bootloader, ready for the upgrade to run again.
    btnUpgradeFirmware->setEnabled(true);
    cmbFirmwareChoose->setEnabled(true);
    if (tells_the_user(stopped.cause)) show_message(QString::fromUtf8(stopped.what()));
    return;
  }
  cmbFirmwareChoose->setEnabled(true);
}
