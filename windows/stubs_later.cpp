// Handlers whose behaviour comes with later work; their controls are already bound.
#include "windows/main.h"

void TformMain::menuLookClickItem() {}
void TformMain::menuFirmwareUpgradeModeClick() {}
void TformMain::menuStartFirmwareUpgradeClick() {}
void TformMain::chkFirmwareUpgradeModeChange() {}
void TformMain::checkmostrecentversiononwebsite() {}
void TformMain::WebRequestCompleted() {}
void TformMain::btnStartFirmwareUpgradeClick() {}
