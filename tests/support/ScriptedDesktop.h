// Desktop services for tests: records every message and question, answers from a script,
// and can run a hook inside each event dispatch (to act as the user during a wait).
#pragma once

#include "platform/DesktopServices.h"

#include <QStringList>

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

class ScriptedDesktop : public DesktopServices {
 public:
  void show_message(const QString& text) override;
  YesNoAnswer ask_yes_no(const QString& text) override;
  std::optional<QString> open_file(const QString& filter, int filterIndex) override;
  void process_messages() override;
  // Dispatches like process_messages, then sleeps for real (the deadlines run on the clock).
  void wait_for_events(int ms) override;
  void pause_ms(int ms) override;

  QStringList messages;
  QStringList questions;
  std::deque<YesNoAnswer> answers;  // Yes when empty
  std::deque<std::optional<QString>> files;  // cancelled when empty
  QStringList fileFilters;
  std::vector<int> fileFilterIndexes;
  std::vector<int> pauses;
  int dispatches = 0;
  int eventWaits = 0;
  // The tests' own clock: the milliseconds slept in event waits. A reply wait counts exactly
  // these, whatever the machine's load, so an answer timed on it comes at the same poll.
  std::int64_t waitedMs = 0;
  bool realPauses = false;  // sleep for real, for exchanges with the simulated pedal
  // Runs inside a message box; tests use it to act while a modal message is up.
  std::function<void(const QString&)> onMessage;
  // Runs inside each process_messages, before pending Qt events are dispatched.
  std::function<void()> onDispatch;
  // Runs inside each pause_ms, with its length; tests use it to see the windows mid-pause.
  std::function<void(int)> onPause;
};

// The scripted desktop that the test fixture installed.
ScriptedDesktop& scripted_desktop();
