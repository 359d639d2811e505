// The open-file dialog as the windows use it: a filter of description and pattern pairs
// separated by "|", a filter index, a modal run, and the chosen path.
#pragma once

#include <QString>

class TOpenDialog {
 public:
  QString Filter;
  int FilterIndex = 1;
  QString FileName;
  // Runs the dialog through the desktop services; true when a file was chosen.
  bool Execute();
};
