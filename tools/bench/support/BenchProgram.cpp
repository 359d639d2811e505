/*
 * Sets up each benchmark program: the environment is prepared before QApplication is built, the
 * bench desktop is installed, and the windows are made with the version-check timer stopped. run
 * hands control to the benchmark library and then destroys the windows.
 */
#include "support/BenchProgram.h"

#include "windows/Program.h"
#include "windows/main.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>

namespace {
// Runs before QApplication is made, so the platform and the home are set when Qt starts.
int& prepared(int& argc, const QTemporaryDir& home) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("HOME", QFile::encodeName(home.path()));
  qunsetenv("XDG_CONFIG_HOME");
  return argc;
}
}  // namespace

std::optional<QString> BenchDesktop::open_file(const QString&, int) {
  if (file.isEmpty()) return std::nullopt;
  return file;
}

void BenchDesktop::process_messages() { QCoreApplication::processEvents(); }

void BenchDesktop::wait_for_events(int ms) {
  QCoreApplication::processEvents();
  pause_ms(ms);
}

void BenchDesktop::pause_ms(int ms) {
  // With realPauses off, every pause returns at once, and wait_for_events only processes pending
  // events.
  if (realPauses && ms > 0) QThread::msleep(static_cast<unsigned long>(ms));
}

BenchProgram::BenchProgram(int& argc, char** argv)
    : app_(prepared(argc, home_), argv), desktop_(new BenchDesktop()) {
  Q_INIT_RESOURCE(resources);
  set_desktop(desktop_);
}

void BenchProgram::create_windows() {
  ::create_windows();
  formMain->TimerCheckWebVersion->stop();
}

int BenchProgram::run(int& argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  destroy_windows();
  return 0;
}

double rss_mib() {
  QFile status("/proc/self/status");
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
  return 0;
}
