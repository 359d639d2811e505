// A pseudo-terminal pair in raw mode, its far end held here: the pedal's side of a line
// that a serial tool or the editor opens at path().
#pragma once

#include <QString>

#include <optional>

#include <termios.h>

class RawPty {
 public:
  RawPty() = default;
  ~RawPty() { close(); }
  RawPty(const RawPty&) = delete;
  RawPty& operator=(const RawPty&) = delete;

  // Raw, so the terminal neither echoes nor rewrites what passes; at `speed` when given.
  // False with the reason in *error.
  bool open(QString* error, std::optional<speed_t> speed = std::nullopt);
  void close();

  int fd() const { return fd_; }
  const QString& path() const { return path_; }

 private:
  int fd_ = -1;
  QString path_;
};
