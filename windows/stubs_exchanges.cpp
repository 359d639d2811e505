// Handlers of the pedal exchanges that do nothing yet.
#include "windows/main.h"

void TformMain::btnOpenEffectClick() {}
void TformMain::btnRequestClick() {}
