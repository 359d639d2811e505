// The simulated pedal served on a pseudo-terminal, so any serial tool (or the editor's
// serial-port backend) can talk to it. Runs on the calling thread until stop().
#pragma once

#include "pedalsim/BridgePackets.h"
#include "pedalsim/PedalLine.h"
#include "pedalsim/RawPty.h"
#include "pedalsim/SimulatedPedal.h"

#include <QString>

#include <cstdio>
#include <functional>
#include <mutex>

class PtyPedal {
 public:
  explicit PtyPedal(SimulatedPedal::Mode mode = SimulatedPedal::Mode::Effect);
  ~PtyPedal();
  PtyPedal(const PtyPedal&) = delete;
  PtyPedal& operator=(const PtyPedal&) = delete;

  // Creates the terminal pair in raw mode; false with the reason in *error.
  bool open(QString* error);
  // The path a client opens, e.g. /dev/pts/3.
  QString slave_path() const { return pty_.path(); }
  // Every received byte goes to this file, one line each: seconds since start, hex value.
  bool record_to(const QString& path, QString* error);

  // Serves the pedal until stop() is called.
  void run();
  // Safe from another thread and from a signal handler.
  void stop();

  // Runs f on the pedal while the serving loop holds off.
  void with_pedal(const std::function<void(SimulatedPedal&)>& f);

 private:
  void write_due();
  void record(const std::vector<SimulatedPedal::ReceivedByte>& bytes);

  SimulatedPedal pedal_;
  PedalLine line_;
  BridgePackets packets_;
  std::mutex mutex_;
  RawPty pty_;
  int wake_[2] = {-1, -1};
  QByteArray unsent_;
  bool clientGone_ = false;
  std::FILE* recordFile_ = nullptr;
  PedalLine::TimePoint start_;
};
