// The pedal microcontroller's serial bootloader as the simulated pedal speaks it: for now
// the sync handshake; every byte of the protocol has its name so commands can follow.
#pragma once

#include <QByteArray>

#include <cstdint>

namespace stm32 {
constexpr std::uint8_t Sync = 0x7F;
constexpr std::uint8_t Ack = 0x79;
constexpr std::uint8_t Nack = 0x1F;
// Command codes; each goes on the line followed by its complement.
constexpr std::uint8_t CmdGet = 0x00;
constexpr std::uint8_t CmdGetVersion = 0x01;
constexpr std::uint8_t CmdGetId = 0x02;
constexpr std::uint8_t CmdReadMemory = 0x11;
constexpr std::uint8_t CmdGo = 0x21;
constexpr std::uint8_t CmdWriteMemory = 0x31;
constexpr std::uint8_t CmdErase = 0x43;
constexpr std::uint8_t CmdExtendedErase = 0x44;
constexpr std::uint8_t CmdWriteProtect = 0x63;
constexpr std::uint8_t CmdWriteUnprotect = 0x73;
constexpr std::uint8_t CmdReadoutProtect = 0x82;
constexpr std::uint8_t CmdReadoutUnprotect = 0x92;
}  // namespace stm32

class Stm32Bootloader {
 public:
  // One received byte; returns what the bootloader answers to it.
  QByteArray receive(std::uint8_t byte);

  bool synced() const { return state_ != State::AwaitingSync; }
  int syncCount() const { return syncCount_; }

 private:
  enum class State { AwaitingSync, AwaitingCommand };
  State state_ = State::AwaitingSync;
  int syncCount_ = 0;
};
