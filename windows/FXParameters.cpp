#include "windows/FXParameters.h"

TformFXParameters* formFXParameters = nullptr;

TformFXParameters::TformFXParameters(QWidget* parent) : TForm(parent) {
  setObjectName("formFXParameters");
  setCaption("FX Parameters");
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowContextHelpButtonHint | Qt::WindowCloseButtonHint);
  move(0, 0);
  setFixedClientSize(499, 480);
  formFXParameters = this;
}

void TformFXParameters::EnableDisableControls(bool) {}
