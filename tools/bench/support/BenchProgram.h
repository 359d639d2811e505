// What every benchmark program needs: offscreen Qt, the resources, a home of its own (so the
// folders and the look file of start stay out of the user's), and desktop services that
// answer at once.
#pragma once

#include "platform/DesktopServices.h"

#include <QApplication>
#include <QStringList>
#include <QTemporaryDir>

// Answers Yes, keeps every message, offers `file` to the open dialog; pauses for real
// unless told not to.
class BenchDesktop : public DesktopServices {
 public:
  void show_message(const QString& text) override { messages << text; }
  YesNoAnswer ask_yes_no(const QString&) override { return YesNoAnswer::Yes; }
  std::optional<QString> open_file(const QString&, int) override;
  void process_messages() override;
  void wait_for_events(int ms) override;
  void pause_ms(int ms) override;
  bool realPauses = true;
  QString file;
  QStringList messages;
};

class BenchProgram {
 public:
  BenchProgram(int& argc, char** argv);
  BenchDesktop& desktop() { return *desktop_; }
  // The five windows, with the one-shot version check held off.
  void create_windows();
  // Runs the registered benchmarks, then closes the windows.
  int run(int& argc, char** argv);

 private:
  QTemporaryDir home_;
  QApplication app_;
  BenchDesktop* desktop_;
};

// The resident set of the process in MiB, as /proc/self/status gives it (0 where there is none).
double rss_mib();
