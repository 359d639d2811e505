// What every fuzz target needs around the code under test: a headless application with the
// catalogue, desktop services that answer at once, and the program's windows.
#pragma once

#include <QByteArray>

#include <cstddef>
#include <cstdint>

// Once, from LLVMFuzzerInitialize: the offscreen application, the resources, the desktop
// services and the five windows of program start.
void start_fuzz_program();
// Empties the log, so a long run does not grow it without bound.
void clear_fuzz_log();
// Stops the run at once: the harness itself could not be set up.
[[noreturn]] void fuzz_setup_failed(const char* what);

// The fuzz input, taken from the front.
class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ >= size_; }
  // The next byte, 0 once the input is used up.
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  // Everything not taken yet.
  QByteArray rest() {
    const QByteArray r(reinterpret_cast<const char*>(data_ + at_), static_cast<qsizetype>(size_ - at_));
    at_ = size_;
    return r;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};
