/*
 * Records every dialog, pause and event wait, answers questions and file choices from queues that
 * each call consumes front first, and runs the test's hooks at the point where the real service
 * would block.
 */
#include "support/ScriptedDesktop.h"

#include <QCoreApplication>
#include <QThread>

void ScriptedDesktop::show_message(const QString& text) {
  messages << text;
  if (onMessage) onMessage(text);
}

YesNoAnswer ScriptedDesktop::ask_yes_no(const QString& text) {
  questions << text;
  if (answers.empty()) return YesNoAnswer::Yes;
  const YesNoAnswer a = answers.front();
  answers.pop_front();
  return a;
}

std::optional<QString> ScriptedDesktop::open_file(const QString& filter, int filterIndex) {
  fileFilters << filter;
  fileFilterIndexes.push_back(filterIndex);
  if (files.empty()) return std::nullopt;
  // Read as a path first: g++ 12 wrongly warns about copying a queued optional.
  const bool chosen = files.front().has_value();
  const QString path = chosen ? *files.front() : QString();
  files.pop_front();
  // A queued nullopt is consumed and acts as a cancelled dialog.
  if (!chosen) return std::nullopt;
  return path;
}

void ScriptedDesktop::process_messages() {
  ++dispatches;
  if (onDispatch) onDispatch();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void ScriptedDesktop::wait_for_events(int ms) {
  ++eventWaits;
  process_messages();
  // A wait of zero or less only dispatches and leaves waitedMs unchanged, so the tests' clock
  // moves only by real sleeps.
  if (ms <= 0) return;
  QThread::msleep(static_cast<unsigned long>(ms));
  waitedMs += ms;
}

void ScriptedDesktop::pause_ms(int ms) {
  pauses.push_back(ms);
  if (onPause) onPause(ms);
  // The pause is recorded and its hook runs even when realPauses is off and nothing sleeps.
  if (realPauses && ms > 0) QThread::msleep(static_cast<unsigned long>(ms));
}

ScriptedDesktop& scripted_desktop() { return static_cast<ScriptedDesktop&>(desktop()); }
