// Handlers whose behaviour comes with later work; their controls are already bound.
#include "windows/main.h"

void TformMain::menuLoadConfigurationClick() {}
void TformMain::menuSaveConfigurationClick() {}
void TformMain::menuLoadIRClick() {}
void TformMain::menuLiveEnableClick() {}
void TformMain::menuLookClickItem() {}
void TformMain::menuSupportClick() {}
void TformMain::btnUploadFileClick() {}
void TformMain::btnTestClick() {}
void TformMain::chkLiveRequestChange() {}
void TformMain::btnGetFXInfoClick() {}
void TformMain::Timer1Timer() {}
void TformMain::checkmostrecentversiononwebsite() {}
void TformMain::WebRequestCompleted() {}
