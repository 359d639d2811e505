/*
 * Runs a handler and turns any escaping exception into a modal message: its what() text, or
 * "Unknown error" for other throws.
 */
#include "platform/Guard.h"

#include "platform/DesktopServices.h"

void report_default_error(const QString& text) { show_message(text); }

void run_guarded(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& error) {
    report_default_error(QString::fromUtf8(error.what()));
  } catch (...) {
    report_default_error(QStringLiteral("Unknown error"));
  }
}
