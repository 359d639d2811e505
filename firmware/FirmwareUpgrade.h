// The firmware upgrade window.
#pragma once

#include "windows/Form.h"

class TformFirmwareUpgrade : public TForm {
  Q_OBJECT
 public:
  explicit TformFirmwareUpgrade(QWidget* parent = nullptr);
};

extern TformFirmwareUpgrade* formFirmwareUpgrade;
