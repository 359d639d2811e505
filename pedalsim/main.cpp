// pedalsim: the simulated pedal on a pseudo-terminal. Prints the terminal's path and serves
// until SIGINT or SIGTERM. Its standard output is its interface, so it prints there itself.
#include "pedalsim/PtyPedal.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace {
// The pedal being served, so that the signal handler can reach it; cleared once run returns.
PtyPedal* served = nullptr;

// Only asks the pedal to stop; run then returns in main, which finishes the work.
void on_signal(int) {
  if (served) served->stop();
}

void usage(std::FILE* to) {
  std::fputs(
      "Usage: pedalsim [--bootloader] [--record FILE] [--flash FILE]\n"
      "Serves the simulated R-Ivo pedal on a pseudo-terminal and prints its path.\n"
      "The pedal starts holding Harmonizer (effect number 17), each effect with settings of its own.\n"
      "  --bootloader   start in the microcontroller's bootloader\n"
      "  --record FILE  write every received byte to FILE with its time\n"
      "  --flash FILE   when stopped, write the bootloader's flash to FILE\n"
      "  --help         show this text\n",
      to);
}
}  // namespace

int main(int argc, char* argv[]) {
  bool bootloader = false;
  const char* recordPath = nullptr;
  const char* flashPath = nullptr;
  // Options that take a file consume the next argument. Such an option given last without its
  // file, or any unknown argument, prints the usage to stderr and exits with 2.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--bootloader") == 0) {
      bootloader = true;
    } else if (std::strcmp(argv[i], "--record") == 0 && i + 1 < argc) {
      recordPath = argv[++i];
    } else if (std::strcmp(argv[i], "--flash") == 0 && i + 1 < argc) {
      flashPath = argv[++i];
    } else if (std::strcmp(argv[i], "--help") == 0) {
      usage(stdout);
      return 0;
    } else {
      usage(stderr);
      return 2;
    }
  }

  PtyPedal pedal(bootloader ? SimulatedPedal::Mode::Bootloader : SimulatedPedal::Mode::Effect);
  QString error;
  // Opening the terminal and starting the record both report through error; a failure in either
  // exits with 1 before anything is served.
  if (!pedal.open(&error) || (recordPath && !pedal.record_to(QString::fromLocal8Bit(recordPath), &error))) {
    std::fprintf(stderr, "pedalsim: %s\n", qPrintable(error));
    return 1;
  }
  served = &pedal;
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  // The path is printed and flushed at once so that a process reading the output gets it before
  // serving starts.
  std::printf("%s\n", qPrintable(pedal.slave_path()));
  std::fflush(stdout);
  pedal.run();
  served = nullptr;
  if (flashPath) {
    QByteArray flash;
    // The flash is copied out through with_pedal from the bootloader, whichever mode the pedal was
    // started in.
    pedal.with_pedal([&flash](SimulatedPedal& p) { flash = p.bootloader().flash(); });
    std::FILE* out = std::fopen(flashPath, "wb");
    const bool written = out && std::fwrite(flash.constData(), 1, static_cast<std::size_t>(flash.size()), out) ==
                                    static_cast<std::size_t>(flash.size());
    // A failing fclose also counts as a failed write; errno then describes the last call that
    // failed.
    if (out && std::fclose(out) != 0) out = nullptr;
    if (!written || !out) {
      std::fprintf(stderr, "pedalsim: cannot write the flash to %s: %s\n", flashPath, std::strerror(errno));
      return 1;
    }
  }
  return 0;
}
