/*
 * Opens a pseudo-terminal master, unlocks its terminal side and keeps that side's path, then opens
 * the terminal side only long enough to set raw mode and the optional speed before closing it
 * again. Each failure puts the step and the system's reason in *error; fd_ keeps whatever was
 * opened until close() or the destructor.
 */
#include "pedalsim/RawPty.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {
QString system_error(const char* what) { return QStringLiteral("%1: %2").arg(what, std::strerror(errno)); }
}  // namespace

bool RawPty::open(QString* error, std::optional<speed_t> speed) {
  // Opening again first closes any earlier master.
  close();
  fd_ = posix_openpt(O_RDWR | O_NOCTTY);
  if (fd_ < 0) return *error = system_error("posix_openpt"), false;
  if (grantpt(fd_) != 0) return *error = system_error("grantpt"), false;
  if (unlockpt(fd_) != 0) return *error = system_error("unlockpt"), false;
  const char* name = ptsname(fd_);
  if (!name) return *error = system_error("ptsname"), false;
  path_ = QString::fromLocal8Bit(name);

  // Raw mode lives on the terminal side: no echo, no line editing, no CR/LF translation.
  const int terminal = ::open(name, O_RDWR | O_NOCTTY);
  if (terminal < 0) return *error = system_error("open terminal"), false;
  termios tio{};
  bool ok = tcgetattr(terminal, &tio) == 0;
  if (ok) {
    cfmakeraw(&tio);
    if (speed) {
      cfsetispeed(&tio, *speed);
      cfsetospeed(&tio, *speed);
    }
    ok = tcsetattr(terminal, TCSANOW, &tio) == 0;
  }
  // The terminal descriptor is closed whether or not raw mode was applied.
  if (!ok) *error = system_error("raw mode");
  ::close(terminal);
  return ok;
}

void RawPty::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}
