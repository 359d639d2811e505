/*
 * Serves a SimulatedPedal on a pseudo-terminal from one poll loop. run advances the PedalLine to
 * the current time under mutex_, passes the pedal's answers through BridgePackets into unsent_,
 * writes what the terminal accepts, then sleeps in poll until the next line or packet deadline,
 * host input, or a byte on the wake pipe from stop. with_pedal and record_to take the same mutex,
 * so other threads touch the pedal only between loop steps. open has to succeed before run, which
 * polls the pipe and terminal descriptors it sets up.
 */
#include "pedalsim/PtyPedal.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {
using Clock = std::chrono::steady_clock;
// While no client holds the terminal open, look for one this often.
constexpr int ClientPollMs = 20;

QString system_error(const char* what) { return QStringLiteral("%1: %2").arg(what, std::strerror(errno)); }

bool set_nonblocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// Rounds up so poll never wakes before t, and caps at 1000 ms; 2.3 ms left gives 3.
int ms_until(Clock::time_point t, Clock::time_point now) {
  if (t <= now) return 0;
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(t - now).count();
  return static_cast<int>(std::min<long long>(ms, 1000));
}
}  // namespace

PtyPedal::PtyPedal(SimulatedPedal::Mode mode) : pedal_(mode), line_(pedal_) {}

PtyPedal::~PtyPedal() {
  for (int fd : wake_) {
    if (fd >= 0) ::close(fd);
  }
  if (recordFile_) std::fclose(recordFile_);
}

bool PtyPedal::open(QString* error) {
  if (!pty_.open(error, B115200)) return false;
  // Until a client opens the terminal there is nobody to answer.
  clientGone_ = true;

  // run polls wake_[0]; stop writes to wake_[1].
  if (pipe(wake_) != 0) return *error = system_error("pipe"), false;
  if (!set_nonblocking(pty_.fd()) || !set_nonblocking(wake_[0]) || !set_nonblocking(wake_[1])) {
    return *error = system_error("non-blocking mode"), false;
  }
  return true;
}

bool PtyPedal::record_to(const QString& path, QString* error) {
  recordFile_ = std::fopen(path.toLocal8Bit().constData(), "w");
  if (!recordFile_) return *error = system_error("record file"), false;
  std::lock_guard lock(mutex_);
  pedal_.set_recording(true);
  return true;
}

void PtyPedal::stop() {
  // write() is async-signal-safe; a full pipe already holds a wake-up.
  if (wake_[1] < 0) return;
  const char c = 0;
  const ssize_t n = ::write(wake_[1], &c, 1);
  (void)n;
}

void PtyPedal::with_pedal(const std::function<void(SimulatedPedal&)>& f) {
  std::lock_guard lock(mutex_);
  f(pedal_);
}

void PtyPedal::run() {
  start_ = Clock::now();
  for (;;) {
    pollfd fds[2] = {{wake_[0], POLLIN, 0}, {pty_.fd(), 0, 0}};
    Clock::time_point now = Clock::now();
    std::optional<Clock::time_point> next;
    {
      std::lock_guard lock(mutex_);
      // The terminal stands for the bridge, so answers reach the client in its USB packets.
      for (const PedalLine::TimedByte& b : line_.advance(now)) unsent_ += packets_.add(b);
      unsent_ += packets_.due(now);
      // With no client, packets are dropped rather than kept for one that opens the terminal
      // later.
      if (clientGone_) packets_.clear();
      // take_received hands over and clears the pedal's log, so each byte is written to the file
      // once.
      if (recordFile_) record(pedal_.take_received());
      next = line_.next_event();
      // Sleeps until the earlier of the line's next event and the packet hand-over deadline.
      if (const auto handOver = packets_.deadline(); handOver && (!next || *handOver < *next)) next = handOver;
    }
    write_due();

    int timeout = next ? ms_until(*next, now) : -1;
    nfds_t count = 1;
    if (clientGone_) {
      // A terminal with no client reports hang-up at once; look again after a while.
      timeout = timeout < 0 ? ClientPollMs : std::min(timeout, ClientPollMs);
    } else {
      fds[1].events = static_cast<short>(POLLIN | (unsent_.isEmpty() ? 0 : POLLOUT));
      count = 2;
    }
    if (poll(fds, count, timeout) < 0 && errno != EINTR) return;
    // A byte on the wake pipe ends run.
    if (fds[0].revents & POLLIN) return;

    if (clientGone_) {
      pollfd probe{pty_.fd(), POLLIN, 0};
      // No hang-up on the probe means a client has the terminal open again; the next pass polls it
      // for input and output.
      if (poll(&probe, 1, 0) >= 0 && !(probe.revents & POLLHUP)) clientGone_ = false;
      continue;
    }
    if (fds[1].revents & POLLIN) {
      char buffer[4096];
      const ssize_t n = ::read(pty_.fd(), buffer, sizeof buffer);
      if (n > 0) {
        std::lock_guard lock(mutex_);
        // Stamped with the time of the read, which comes after poll returned, not with the loop's
        // earlier now.
        line_.send(QByteArray(buffer, static_cast<qsizetype>(n)), Clock::now());
      } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
        clientGone_ = true;
      }
    } else if (fds[1].revents & (POLLHUP | POLLERR)) {
      // A hung-up client takes its unsent answers with it; the loop then probes for a new client.
      clientGone_ = true;
      unsent_.clear();
    }
  }
}

void PtyPedal::write_due() {
  if (clientGone_) unsent_.clear();
  while (!unsent_.isEmpty()) {
    const ssize_t n = ::write(pty_.fd(), unsent_.constData(), static_cast<std::size_t>(unsent_.size()));
    if (n <= 0) return;  // full (EAGAIN) or gone: poll tells which
    unsent_.remove(0, n);
  }
}

void PtyPedal::record(const std::vector<SimulatedPedal::ReceivedByte>& bytes) {
  for (const SimulatedPedal::ReceivedByte& b : bytes) {
    const double seconds = std::chrono::duration<double>(b.at - start_).count();
    std::fprintf(recordFile_, "%.6f %02X\n", seconds, b.value);
  }
  if (!bytes.empty()) std::fflush(recordFile_);
}
