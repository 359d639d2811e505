/*
 * Simulates the chip's serial bootloader as a byte-driven state machine. receive takes one byte
 * and, by the current stage, waits for the sync, stores the command code, checks its complement in
 * command, or buffers argument bytes in pending_ for go_on to pass to a handler once enough have
 * arrived. Each handler answers with an ACK and moves to the next argument stage or back to
 * AwaitingCommand, or it calls nack, which clears pending_ and returns to AwaitingCommand. The
 * flash is a QByteArray of FlashSize bytes mapped from FlashStart; writes can only clear bits and
 * erases restore Erased, while counters and the write list record what happened.
 */
#include "pedalsim/Stm32Bootloader.h"

using namespace stm32;

namespace {
// Appends each value of the brace list as one char, so bytes({Ack}) is a one-byte array.
QByteArray bytes(std::initializer_list<std::uint8_t> values) {
  QByteArray b;
  for (std::uint8_t v : values) b += static_cast<char>(v);
  return b;
}

// Blocks end in the XOR of what came before, so XOR over the whole block is 0.
bool checksum_ok(const std::vector<std::uint8_t>& block) {
  std::uint8_t x = 0;
  for (std::uint8_t b : block) x ^= b;
  return x == 0;
}

// Big-endian: bytes 0x01 then 0x02 give 0x0102; the caller must make sure i + 1 is in range.
std::uint16_t word_at(const std::vector<std::uint8_t>& p, std::size_t i) {
  return static_cast<std::uint16_t>(p[i] << 8 | p[i + 1]);
}
}  // namespace

// The flash starts wholly erased, every byte Erased.
Stm32Bootloader::Stm32Bootloader(EraseCommand erase)
    : eraseCommand_(erase), flash_(static_cast<qsizetype>(FlashSize), static_cast<char>(Erased)) {}

// Only the protocol state is reset: the flash, the write list and every counter are kept, and a
// chip that was stopped or had started answers again.
void Stm32Bootloader::reset() {
  stage_ = Stage::AwaitingSync;
  pending_.clear();
  answering_ = true;
  started_ = false;
}

// Seven codes; exactly one erase code is listed, the one the chip was built with, so offers
// refuses the other.
QByteArray Stm32Bootloader::commands() const {
  return bytes({CmdGet, CmdGetVersion, CmdGetId, CmdReadMemory, CmdGo, CmdWriteMemory,
                eraseCommand_ == EraseCommand::Erase ? CmdErase : CmdExtendedErase});
}

bool Stm32Bootloader::offers(std::uint8_t code) const { return commands().contains(static_cast<char>(code)); }

bool Stm32Bootloader::in_flash(std::uint32_t address, std::uint32_t size) const {
  // Works on offsets from FlashStart so nothing can wrap: the offset may not pass FlashSize and
  // the size must fit in what remains. At FlashStart + FlashSize - 4, a size of 4 fits and 5 does
  // not.
  return address >= FlashStart && address - FlashStart <= FlashSize && size <= FlashSize - (address - FlashStart);
}

void Stm32Bootloader::load_flash(std::uint32_t address, const QByteArray& data) {
  // A range that does not fit is ignored whole; nothing is partly copied.
  if (!in_flash(address, static_cast<std::uint32_t>(data.size()))) return;
  flash_.replace(static_cast<qsizetype>(address - FlashStart), data.size(), data);
}

QByteArray Stm32Bootloader::ack() { return bytes({Ack}); }

QByteArray Stm32Bootloader::nack() {
  ++nacks_;
  stage_ = Stage::AwaitingCommand;
  pending_.clear();
  return bytes({Nack});
}

QByteArray Stm32Bootloader::receive(std::uint8_t byte) {
  // After stop_answering or an accepted Go, every byte is swallowed without a reply until reset.
  if (!answering_ || started_) return {};
  switch (stage_) {
    case Stage::AwaitingSync:
      // The chip measures the line's speed on the sync byte and ignores whatever else comes.
      if (byte != Sync) return {};
      ++syncCount_;
      stage_ = Stage::AwaitingCommand;
      return ack();
    case Stage::AwaitingCommand:
      // Once synced, 0x7F is a command byte like any other (and no command).
      command_ = byte;
      stage_ = Stage::AwaitingComplement;
      return {};
    case Stage::AwaitingComplement:
      return command(byte);
    // Every argument stage buffers the byte and lets go_on decide whether the arguments are
    // complete.
    default:
      pending_.push_back(byte);
      return go_on();
  }
}

QByteArray Stm32Bootloader::command(std::uint8_t complement) {
  // The complement must be the code XOR 0xFF, so Get (0x00) needs 0xFF and Write Memory (0x31)
  // needs 0xCE; any unlisted code, such as CmdWriteProtect, is refused here.
  if (complement != static_cast<std::uint8_t>(command_ ^ 0xFF) || !offers(command_)) return nack();
  // Set before the switch so Get, Get Version and Get ID end here; commands that take arguments
  // set their own stage below.
  stage_ = Stage::AwaitingCommand;
  switch (command_) {
    case CmdGet: {
      const QByteArray list = commands();
      return ack() + static_cast<char>(list.size()) + static_cast<char>(version()) + list + ack();
    }
    case CmdGetVersion:
      return ack() + bytes({version(), 0x00, 0x00}) + ack();
    case CmdGetId:
      // Reply byte 0x01, then the product ID high byte first: 0x0410 goes out as 0x04, 0x10.
      return ack() + bytes({0x01, ProductId >> 8, ProductId & 0xFF}) + ack();
    case CmdReadMemory:
    case CmdWriteMemory:
    case CmdGo:
      // All three take a four-byte address with a checksum next; address_received then acts on
      // command_.
      stage_ = Stage::Address;
      return ack();
    case CmdErase:
      stage_ = Stage::EraseList;
      return ack();
    case CmdExtendedErase:
      stage_ = Stage::ExtendedEraseList;
      return ack();
    default:
      return nack();
  }
}

QByteArray Stm32Bootloader::go_on() {
  switch (stage_) {
    case Stage::Address:
      // Four address bytes plus their XOR checksum make five.
      return pending_.size() < 5 ? QByteArray() : address_received();
    case Stage::ReadLength:
      return pending_.size() < 2 ? QByteArray() : read_memory();
    case Stage::WriteData:
      // N, then N + 1 data bytes, then the checksum.
      return pending_.size() < static_cast<std::size_t>(pending_[0]) + 3 ? QByteArray() : write_memory();
    case Stage::EraseList:
      // The erase handlers count the bytes themselves, since how many they need depends on the
      // first byte or bytes; they return nothing until the list is complete.
      return erase();
    case Stage::ExtendedEraseList:
      return extended_erase();
    default:
      return nack();
  }
}

QByteArray Stm32Bootloader::address_received() {
  // Big-endian: bytes 08 00 10 00 give 0x08001000, whose checksum byte is 0x18.
  const std::uint32_t address = static_cast<std::uint32_t>(pending_[0]) << 24 |
                                static_cast<std::uint32_t>(pending_[1]) << 16 |
                                static_cast<std::uint32_t>(pending_[2]) << 8 | pending_[3];
  // Only the first byte at the address has to lie in the flash here; Read Memory checks its whole
  // length later.
  if (!checksum_ok(pending_) || !in_flash(address, 1)) return nack();
  // Cleared so the next stage's bytes start again at index 0.
  pending_.clear();
  address_ = address;
  switch (command_) {
    case CmdReadMemory:
      stage_ = Stage::ReadLength;
      return ack();
    case CmdWriteMemory:
      // Flash is programmed a word at a time.
      if (address % 4 != 0) return nack();
      stage_ = Stage::WriteData;
      return ack();
    default:
      // Go: after this ACK, started_ makes receive ignore everything.
      stage_ = Stage::AwaitingCommand;
      started_ = true;
      goAddress_ = address;
      return ack();
  }
}

QByteArray Stm32Bootloader::read_memory() {
  // The length byte holds N for N + 1 bytes, so 0x00 reads one byte and 0xFF reads 256.
  const std::uint32_t count = pending_[0] + 1u;
  if (pending_[1] != static_cast<std::uint8_t>(pending_[0] ^ 0xFF) || !in_flash(address_, count)) return nack();
  pending_.clear();
  stage_ = Stage::AwaitingCommand;
  // The ACK is followed straight by the flash bytes, with no trailing checksum.
  return ack() + flash_.mid(static_cast<qsizetype>(address_ - FlashStart), static_cast<qsizetype>(count));
}

QByteArray Stm32Bootloader::write_memory() {
  const std::uint32_t count = pending_[0] + 1u;
  // The checksum covers N, the data and the checksum byte itself.
  if (!checksum_ok(pending_) || !in_flash(address_, count)) return nack();
  const auto at = static_cast<qsizetype>(address_ - FlashStart);
  // Programming clears bits and never sets one: a block that would need to is refused whole.
  for (std::uint32_t k = 0; k < count; ++k) {
    const auto old = static_cast<std::uint8_t>(flash_[at + k]);
    const std::uint8_t wanted = pending_[1 + k];
    // Old 0xF0 with wanted 0x30 passes; wanted 0x38 would have to set bit 3, so the block is
    // refused. Every byte is checked before any is written, so a refused block leaves the flash as
    // it was.
    if ((old & wanted) != wanted) return nack();
  }
  for (std::uint32_t k = 0; k < count; ++k) flash_[at + k] = static_cast<char>(pending_[1 + k]);
  // Records the start address and byte count of each accepted block.
  writes_.push_back({address_, count});
  pending_.clear();
  stage_ = Stage::AwaitingCommand;
  return ack();
}

void Stm32Bootloader::erase_page(std::uint32_t page) {
  // Page p starts at offset p * PageSize; callers check that p is below PageCount.
  flash_.replace(static_cast<qsizetype>(page * PageSize), PageSize, QByteArray(PageSize, static_cast<char>(Erased)));
  ++pagesErased_;
}

QByteArray Stm32Bootloader::erase() {
  const std::uint8_t n = pending_[0];
  if (n == GlobalErase) {
    // An empty answer means "wait for more": go_on calls again on the next byte.
    if (pending_.size() < 2) return {};
    // The global erase is exactly 0xFF followed by 0x00; any other second byte is refused.
    if (pending_[1] != 0x00) return nack();
    flash_.fill(static_cast<char>(Erased));
    ++massErases_;
  } else {
    // N, then N + 1 page numbers, then the checksum.
    if (pending_.size() < static_cast<std::size_t>(n) + 3) return {};
    if (!checksum_ok(pending_)) return nack();
    // Every page number is checked before any page is erased, so one bad number erases nothing. A
    // page listed twice is erased twice and counted twice.
    for (std::size_t k = 1; k <= n + 1u; ++k)
      if (pending_[k] >= PageCount) return nack();
    for (std::size_t k = 1; k <= n + 1u; ++k) erase_page(pending_[k]);
  }
  pending_.clear();
  stage_ = Stage::AwaitingCommand;
  return ack();
}

QByteArray Stm32Bootloader::extended_erase() {
  if (pending_.size() < 2) return {};
  const std::uint16_t n = word_at(pending_, 0);
  // Values from 0xFFF0 up are special codes followed only by a checksum byte, three bytes in all;
  // 0xFFFF takes the checksum 0x00. Bank2Erase and the other special codes are refused.
  if (n >= FirstSpecialErase) {
    if (pending_.size() < 3) return {};
    // A chip of one bank has no second bank to erase.
    if (!checksum_ok(pending_) || (n != MassErase && n != Bank1Erase)) return nack();
    flash_.fill(static_cast<char>(Erased));
    ++massErases_;
  } else {
    // N, then N + 1 page numbers of two bytes each, then the checksum.
    const std::size_t pages = n + 1u;
    // With N = 0 (one page) the list is 2 + 2 + 1 = 5 bytes.
    if (pending_.size() < 2 + 2 * pages + 1) return {};
    if (!checksum_ok(pending_)) return nack();
    // As in erase, all pages are checked before the first one is erased.
    for (std::size_t k = 0; k < pages; ++k)
      if (word_at(pending_, 2 + 2 * k) >= PageCount) return nack();
    for (std::size_t k = 0; k < pages; ++k) erase_page(word_at(pending_, 2 + 2 * k));
  }
  pending_.clear();
  stage_ = Stage::AwaitingCommand;
  return ack();
}
