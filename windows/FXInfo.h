// The effect information window.
#pragma once

#include "windows/Form.h"

class QTextBrowser;

class TformFXInfo : public TForm {
  Q_OBJECT
 public:
  explicit TformFXInfo(QWidget* parent = nullptr);
  QTextBrowser* WebBrowser1;
};

extern TformFXInfo* formFXInfo;
