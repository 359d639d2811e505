#include "pedalsim/Stm32Bootloader.h"

QByteArray Stm32Bootloader::receive(std::uint8_t byte) {
  // A repeated sync is acknowledged again: flashing tools resend it when unsure of the state.
  if (byte == stm32::Sync) {
    state_ = State::AwaitingCommand;
    ++syncCount_;
    return QByteArray(1, static_cast<char>(stm32::Ack));
  }
  // No command is served yet: each is refused as the chip refuses one it does not know.
  return QByteArray(1, static_cast<char>(stm32::Nack));
}
