// File > Load IR.
#include "protocol/ImpulseResponse.h"
#include "windows/main.h"

void TformMain::menuLoadIRClick() { load_impulse_response(); }
