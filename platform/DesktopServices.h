// The few desktop services every layer needs: modal messages, the Yes/No question,
// the open-file dialog, event dispatch and pauses. One implementation is installed at start.
#pragma once

#include <QString>
#include <optional>

enum class YesNoAnswer { Yes, No, Other };

class DesktopServices {
 public:
  virtual ~DesktopServices() = default;
  virtual void show_message(const QString& text) = 0;
  virtual YesNoAnswer ask_yes_no(const QString& text) = 0;
  // filter: pairs of description and pattern separated by "|"; filterIndex counts from 1.
  virtual std::optional<QString> open_file(const QString& filter, int filterIndex) = 0;
  virtual void process_messages() = 0;
  // Dispatches events, sleeping until one comes or ms milliseconds pass; returns after the
  // first that came.
  virtual void wait_for_events(int ms) = 0;
  virtual void pause_ms(int ms) = 0;
};

// The installed services; a Qt implementation is installed when none was set.
DesktopServices& desktop();
// Takes ownership. Passing nullptr restores the Qt implementation.
void set_desktop(DesktopServices* services);

inline void show_message(const QString& text) { desktop().show_message(text); }
inline YesNoAnswer ask_yes_no(const QString& text) { return desktop().ask_yes_no(text); }
inline void process_messages() { desktop().process_messages(); }
inline void pause_ms(int ms) { desktop().pause_ms(ms); }
inline void wait_for_events(int ms) { desktop().wait_for_events(ms); }
