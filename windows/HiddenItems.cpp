// Handlers of the main window's items that start hidden or do nothing: the live request
// switch and its menu item, the test button, the information button and two inert ones.
#include "protocol/HexText.h"
#include "windows/Console.h"
#include "windows/FXInfo.h"
#include "windows/FXParameters.h"
#include "windows/MainState.h"
#include "windows/main.h"

#include <QAction>
#include <QCheckBox>

void TformMain::chkLiveRequestChange() { LiveRequestMode = chkLiveRequest->isChecked(); }

// The item has already set or cleared its own check mark; the check box keeps its tick.
void TformMain::menuLiveEnableClick() {
  const bool on = menuLiveEnable->isChecked();
  chkLiveRequest->setEnabled(on);
  LiveRequestMode = on;
}

void TformMain::btnTestClick() {
  QString text = hex_digits(10, 8);
  print_to_console(text);
  if (text.size() >= 3) text = text.right(2);
  print_to_console(text);
}

void TformMain::btnGetFXInfoClick() {
  if (formFXInfo->Visible()) formFXInfo->Close();
  formFXInfo->move(formFXParameters->Left() + formFXParameters->Width(), formFXParameters->Top());
  formFXInfo->Show();
  formFXInfo->setCaption(SelectedEffectName);
  formFXInfo->WebBrowser1->setURL("file://");
}

void TformMain::menuSupportClick() {}

void TformMain::Timer1Timer() {}
