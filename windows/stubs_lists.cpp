// Handlers of the lists and parameter buttons that do nothing yet.
#include "windows/main.h"

void TformMain::lstGainClick() {}
void TformMain::lstModulationClick() {}
void TformMain::lstSynthesisClick() {}
void TformMain::lstFilterClick() {}
void TformMain::lstDynamicClick() {}
void TformMain::lstIRClick() {}
void TformMain::lstOtherClick() {}
void TformMain::effetto_cliccato(QListWidgetItem*) {}
void TformMain::move_up_or_down(int) {}
void TformMain::create_categories() {}
void TformMain::reset_min_max_array() {}
void TformMain::btnAssignClick() {}
void TformMain::btnStoreSettingsOnPedalClick() {}
