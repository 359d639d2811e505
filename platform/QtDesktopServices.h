// Desktop services shown with real Qt dialogs.
#pragma once

#include "platform/DesktopServices.h"

// Implements every desktop service with Qt. desktop() creates one when nothing is installed, and
// again after set_desktop(nullptr).
class QtDesktopServices : public DesktopServices {
 public:
  void show_message(const QString& text) override;
  YesNoAnswer ask_yes_no(const QString& text) override;
  std::optional<QString> open_file(const QString& filter, int filterIndex) override;
  void process_messages() override;
  void wait_for_events(int ms) override;
  void pause_ms(int ms) override;
};
