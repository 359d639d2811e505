/*
 * Creates the five windows in order and destroys them in reverse order. Each global is set to null
 * right after its delete, so a later null test sees the window gone.
 */
#include "windows/Program.h"

#include "firmware/FirmwareUpgrade.h"
#include "windows/Console.h"
#include "windows/FXInfo.h"
#include "windows/FXParameters.h"
#include "windows/main.h"

void create_windows() {
  new TformMain();
  new TformFirmwareUpgrade();
  new TformPrint();
  new TformFXParameters();
  new TformFXInfo();
}

void destroy_windows() {
  delete formFXInfo;
  formFXInfo = nullptr;
  delete formFXParameters;
  formFXParameters = nullptr;
  delete formPrint;
  formPrint = nullptr;
  delete formFirmwareUpgrade;
  formFirmwareUpgrade = nullptr;
  delete formMain;
  formMain = nullptr;
}
