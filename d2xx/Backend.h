// One backend serves the driver calls: the serial port, the simulated pedal, or a test script.
#pragma once

#include "d2xx/ftd2xx.h"

#include <QString>
#include <QStringList>

#include <memory>

class D2xxBackend {
 public:
  virtual ~D2xxBackend() = default;
  virtual FT_STATUS listCount(DWORD* count) = 0;
  // what: FT_OPEN_BY_SERIAL_NUMBER or FT_OPEN_BY_DESCRIPTION; buffer holds 64 bytes.
  virtual FT_STATUS listByIndex(DWORD index, char* buffer, DWORD what) = 0;
  virtual FT_STATUS openBySerial(const char* serial, FT_HANDLE* handle) = 0;
  virtual FT_STATUS close(FT_HANDLE handle) = 0;
  virtual FT_STATUS read(FT_HANDLE handle, void* buffer, DWORD count, DWORD* got) = 0;
  virtual FT_STATUS write(FT_HANDLE handle, const void* buffer, DWORD count, DWORD* put) = 0;
  virtual FT_STATUS setBaudRate(FT_HANDLE handle, ULONG baud) = 0;
  virtual FT_STATUS setDataCharacteristics(FT_HANDLE handle, UCHAR bits, UCHAR stop, UCHAR parity) = 0;
  virtual FT_STATUS purge(FT_HANDLE handle, ULONG mask) = 0;
  virtual FT_STATUS getQueueStatus(FT_HANDLE handle, DWORD* rxBytes) = 0;
  virtual FT_STATUS readEE(FT_HANDLE handle, DWORD offset, WORD* value) = 0;
  // True when bytes arriving on an open handle come with an event of the event loop, so a
  // wait may sleep until the next event; a backend without such an event is polled.
  virtual bool arrivalsWakeEventLoop() const { return false; }
};

// Installs the backend that every FT_* call uses from now on (takes ownership).
void d2xx_set_backend(std::unique_ptr<D2xxBackend> backend);
D2xxBackend* d2xx_backend();

// Backend choice at program start, from the command line and the environment.
struct BackendChoice {
  enum class Kind { Serial, Simulated } kind = Kind::Serial;
  bool simulatedBootloader = false;
  QStringList explicitPorts;  // "path[,serial[,description]]" entries
  // Non-empty when the command line or RIVO_BACKEND cannot be used: the editor does not
  // start; the reason goes out with the usage, status 2.
  QString error;
  // Non-empty when the command line asks only for --help or --version: this text goes to
  // standard output in place of a start, status 0.
  QString answer;
  // Qt's -platform and -display, which name a platform or a display as QT_QPA_PLATFORM and
  // DISPLAY do; empty when not given. All of Qt's options stay in the arguments for Qt.
  QString qtPlatform, qtDisplay;
};
// The command line is read whole before anything else starts, so a mistyped option never
// takes the default route.
BackendChoice choose_backend(const QStringList& arguments, const QString& backendEnv, const QString& portsEnv);
// The options and environment variables, as --help shows them; program names the executable.
QString command_line_usage(const QString& program);
// Builds the backend that a choice names.
std::unique_ptr<D2xxBackend> make_backend(const BackendChoice& choice);
