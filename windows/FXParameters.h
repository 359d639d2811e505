// The parameter window: one row of controls per parameter of the selected effect,
// built at every show and torn down at every close.
#pragma once

#include "windows/Form.h"

class TformFXParameters : public TForm {
  Q_OBJECT
 public:
  explicit TformFXParameters(QWidget* parent = nullptr);

  void EnableDisableControls(bool flag);
};

extern TformFXParameters* formFXParameters;
