// The main window's side of the firmware upgrade: the upgrade mode and showing the upgrade window.
#include "firmware/FirmwareUpgrade.h"
#include "link/Exchange.h"
#include "windows/MainState.h"
#include "windows/main.h"

#include <QAction>
#include <QCheckBox>

namespace {
void show_upgrade_window() {
  if (formFirmwareUpgrade->Visible()) formFirmwareUpgrade->Close();
  formFirmwareUpgrade->move(formMain->Left() + formMain->Width(), formMain->Top());
  formFirmwareUpgrade->Show();
}
}  // namespace

void TformMain::menuFirmwareUpgradeModeClick() {
  // The mode decides how a reply is read; switching it under a running exchange would
  // change the reading of the reply it awaits.
  if (exchange_running()) return;
  const bool on = !menuFirmwareUpgradeMode->isChecked();
  menuFirmwareUpgradeMode->setChecked(on);
  FirmwareUpgradeMode = on;
}

void TformMain::chkFirmwareUpgradeModeChange() {
  if (exchange_running()) return;
  FirmwareUpgradeMode = chkFirmwareUpgradeMode->isChecked();
}

void TformMain::menuStartFirmwareUpgradeClick() { show_upgrade_window(); }

void TformMain::btnStartFirmwareUpgradeClick() { show_upgrade_window(); }
