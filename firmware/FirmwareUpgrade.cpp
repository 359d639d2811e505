#include "firmware/FirmwareUpgrade.h"

TformFirmwareUpgrade* formFirmwareUpgrade = nullptr;

TformFirmwareUpgrade::TformFirmwareUpgrade(QWidget* parent) : TForm(parent) {
  setObjectName("formFirmwareUpgrade");
  setCaption("Firmware Upgrade");
  resize(158, 143);
  formFirmwareUpgrade = this;
}
