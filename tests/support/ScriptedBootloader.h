// A scripted bridge with the bootloader's side of an upgrade behind it: it follows the bytes
// written, answers each step with the ACK unless a test scripts another answer, and keeps one
// trace of writes and purges in their order (tests add their pauses and messages to it).
#pragma once

#include "support/ScriptedBackend.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ScriptedBootloader : public ScriptedBackend {
 public:
  enum class Step { Sync, EraseCommand, GlobalErase, WriteCommand, Address, Data, GoCommand, GoAddress };
  // Late: the ACK comes only once the next byte is written, after its wait has ended.
  // Slow: the ACK comes after slowPolls queue-status calls. Other: the byte 0x5A.
  // Garbled: the bootloader takes the step, but its ACK reaches the editor as 55 AA 00.
  enum class Answer { Ack, Nack, Silence, Late, Slow, Other, Garbled };
  struct Rule {
    Step step;
    int chunk;  // -1 for the steps outside the write
    Answer answer;
  };
  struct Point {
    Step step;
    int chunk;
    bool operator==(const Point&) const = default;
  };

  std::vector<Rule> rules;
  int slowPolls = 0;
  // The refusal with this number (1 for the first) comes only after slowPolls queue-status calls.
  int slowRefusal = 0;
  // A stray ACK byte that arrives just after the reader purged its answer to this step.
  std::optional<Point> strayAfter;
  // Runs after each step was answered, before the answer is read.
  std::function<void(const Point&)> onAnswered;
  // Runs before each write reaches the line.
  std::function<void()> beforeEachWrite;

  // "W43" for a written byte, "X" for a receive purge; tests add "P1" pauses and the like.
  QStringList trace;
  std::vector<Point> answered;
  // Every byte written while the bootloader listened, in order.
  QByteArray line;

  FT_STATUS write(FT_HANDLE handle, const void* buffer, DWORD count, DWORD* put) override {
    if (beforeEachWrite) beforeEachWrite();
    const FT_STATUS s = ScriptedBackend::write(handle, buffer, count, put);
    if (s != FT_OK) return s;
    for (DWORD i = 0; i < count; ++i) feed(static_cast<const std::uint8_t*>(buffer)[i]);
    return s;
  }

  FT_STATUS purge(FT_HANDLE handle, ULONG mask) override {
    const FT_STATUS s = ScriptedBackend::purge(handle, mask);
    if (s == FT_OK && (mask & FT_PURGE_RX)) {
      trace << "X";
      if (strayPending_) {
        strayPending_ = false;
        queued += '\x79';
      }
    }
    return s;
  }

  FT_STATUS getQueueStatus(FT_HANDLE handle, DWORD* rxBytes) override {
    if (!slowAnswer_.isEmpty() && --slowLeft_ <= 0) {
      queued += slowAnswer_;
      slowAnswer_.clear();
    }
    return ScriptedBackend::getQueueStatus(handle, rxBytes);
  }

 private:
  enum class Stage { Command, Complement, EraseList, AddressBytes, DataBlock, GoAddressBytes };

  // As the chip does: a wrong complement, an unknown command or a block whose checksum fails
  // is refused, and the chip waits for the next command; a block is complete only once all
  // its bytes came, however long that takes.
  void feed(std::uint8_t byte) {
    trace << QStringLiteral("W%1").arg(byte, 2, 16, QLatin1Char('0')).toUpper();
    line += static_cast<char>(byte);
    if (!lateAnswer_.isEmpty()) {
      queued += lateAnswer_;
      lateAnswer_.clear();
    }
    if (silent_) return;
    switch (stage_) {
      case Stage::Command:
        if (byte == 0x7F) {
          answer({Step::Sync, -1});
          return;
        }
        command_ = byte;
        stage_ = Stage::Complement;
        return;
      case Stage::Complement:
        stage_ = Stage::Command;
        if (byte != static_cast<std::uint8_t>(command_ ^ 0xFF)) {
          refuse();
        } else if (command_ == 0x43) {
          if (answer({Step::EraseCommand, -1})) stage_ = Stage::EraseList;
        } else if (command_ == 0x31) {
          ++chunk_;
          if (answer({Step::WriteCommand, chunk_})) stage_ = Stage::AddressBytes;
        } else if (command_ == 0x21) {
          if (answer({Step::GoCommand, -1})) stage_ = Stage::GoAddressBytes;
        } else {
          refuse();  // no command this bootloader knows
        }
        return;
      default:
        break;
    }
    block_ += static_cast<char>(byte);
    if (block_.size() < block_length()) return;
    const Stage done = stage_;
    const bool good = block_good();
    block_.clear();
    stage_ = Stage::Command;
    if (!good) {
      refuse();
      return;
    }
    if (done == Stage::EraseList) answer({Step::GlobalErase, -1});
    if (done == Stage::AddressBytes && answer({Step::Address, chunk_})) stage_ = Stage::DataBlock;
    if (done == Stage::DataBlock) answer({Step::Data, chunk_});
    if (done == Stage::GoAddressBytes) answer({Step::GoAddress, -1});
  }

  // How long the block under way is, as its first byte tells: an address is 4 bytes and a
  // checksum; a data block and a list of pages are N, N + 1 bytes and a checksum; the global
  // erase request is 0xFF and 0x00.
  qsizetype block_length() const {
    const auto n = static_cast<std::uint8_t>(block_[0]);
    if (stage_ == Stage::EraseList && n == 0xFF) return 2;
    if (stage_ == Stage::EraseList || stage_ == Stage::DataBlock) return n + 3;
    return 5;
  }
  // Every block ends in the XOR of the bytes before it.
  bool block_good() const {
    if (stage_ == Stage::EraseList && block_[0] == '\xFF') return block_[1] == '\x00';
    char x = 0;
    for (char c : block_) x = static_cast<char>(x ^ c);
    return x == 0;
  }

  void refuse() {
    if (++refusals_ != slowRefusal) {
      queued += '\x1F';
      return;
    }
    slowAnswer_ = "\x1F";
    slowLeft_ = slowPolls;
  }

  // Queues the scripted answer; true when the bootloader goes on with the command.
  bool answer(const Point& at) {
    Answer a = Answer::Ack;
    for (const Rule& r : rules)
      if (r.step == at.step && r.chunk == at.chunk) a = r.answer;
    answered.push_back(at);
    if (strayAfter && *strayAfter == at) strayPending_ = true;
    bool goesOn = true;
    switch (a) {
      case Answer::Ack: queued += '\x79'; break;
      case Answer::Nack:
        refuse();
        goesOn = false;
        break;
      case Answer::Silence:
        silent_ = true;
        goesOn = false;
        break;
      case Answer::Late: lateAnswer_ = "\x79"; break;
      case Answer::Slow:
        slowAnswer_ = "\x79";
        slowLeft_ = slowPolls;
        break;
      case Answer::Other:
        queued += '\x5A';
        goesOn = false;
        break;
      case Answer::Garbled: queued += QByteArray("\x55\xAA\x00", 3); break;
    }
    if (onAnswered) onAnswered(at);
    return goesOn;
  }

  Stage stage_ = Stage::Command;
  std::uint8_t command_ = 0;
  QByteArray block_;
  int chunk_ = -1;
  bool silent_ = false;
  bool strayPending_ = false;
  QByteArray lateAnswer_;
  QByteArray slowAnswer_;
  int slowLeft_ = 0;
  int refusals_ = 0;
};

// Installs a fresh scripted bootloader behind a bridge "A1" described as the pedal's.
inline ScriptedBootloader& install_scripted_bootloader() { return install_pedal_bridge<ScriptedBootloader>(); }
