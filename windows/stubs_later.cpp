// Handlers whose behaviour comes with later work; their controls are already bound.
#include "windows/main.h"

void TformMain::menuFirmwareUpgradeModeClick() {}
void TformMain::menuStartFirmwareUpgradeClick() {}
void TformMain::chkFirmwareUpgradeModeChange() {}
void TformMain::btnStartFirmwareUpgradeClick() {}
