/*
 * Puts the path chosen in the desktop file dialog into FileName; cancelling leaves FileName
 * unchanged.
 */
#include "platform/OpenDialog.h"

#include "platform/DesktopServices.h"

bool TOpenDialog::Execute() {
  const auto chosen = desktop().open_file(Filter, FilterIndex);
  if (!chosen) return false;
  FileName = *chosen;
  return true;
}
