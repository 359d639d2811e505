// The pedal microcontroller's serial bootloader as the simulated pedal speaks it: the
// published STM32 USART protocol (sync, Get, Get Version, Get ID, Read Memory, Write Memory,
// Erase or Extended Erase, Go) over a flash that behaves as flash does: erasing sets 0xFF,
// and programming can only clear bits. Byte in, answer out; the line around it keeps time.
#pragma once

#include <QByteArray>

#include <cstdint>
#include <vector>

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

// Erase: N = 0xFF asks for the whole flash, followed by the checksum 0x00.
constexpr std::uint8_t GlobalErase = 0xFF;
// Extended Erase: these values of N ask for a mass erase, of everything or of one bank.
constexpr std::uint16_t MassErase = 0xFFFF;
constexpr std::uint16_t Bank1Erase = 0xFFFE;
constexpr std::uint16_t Bank2Erase = 0xFFFD;
constexpr std::uint16_t FirstSpecialErase = 0xFFF0;

// The chip: a medium-density line with 128 KiB of flash in 1 KiB pages.
constexpr std::uint32_t FlashStart = 0x08000000;
constexpr std::uint32_t FlashSize = 128 * 1024;
constexpr std::uint32_t PageSize = 1024;
constexpr std::uint32_t PageCount = FlashSize / PageSize;
constexpr std::uint16_t ProductId = 0x0410;
constexpr std::size_t MaxBlock = 256;
constexpr std::uint8_t Erased = 0xFF;
}  // namespace stm32

class Stm32Bootloader {
 public:
  // A chip offers either the Erase or the Extended Erase command, never both.
  enum class EraseCommand { Erase, ExtendedErase };
  struct Write {
    std::uint32_t address;
    std::uint32_t size;
  };

  explicit Stm32Bootloader(EraseCommand erase = EraseCommand::Erase);

  // One received byte; returns what the bootloader answers to it.
  QByteArray receive(std::uint8_t byte);

  // Back to waiting for the sync, as after a reset into the bootloader; the flash stays.
  void reset();
  // From now on nothing is answered, as when the chip hangs or loses power.
  void stop_answering() { answering_ = false; }

  bool synced() const { return stage_ != Stage::AwaitingSync; }
  int syncCount() const { return syncCount_; }
  EraseCommand erase_command() const { return eraseCommand_; }
  std::uint8_t version() const { return eraseCommand_ == EraseCommand::Erase ? 0x22 : 0x31; }
  // The commands that Get lists, in its order.
  QByteArray commands() const;

  // The flash from FlashStart on, FlashSize bytes.
  const QByteArray& flash() const { return flash_; }
  // Puts bytes into the flash as an earlier programming left them.
  void load_flash(std::uint32_t address, const QByteArray& bytes);
  // Every Write Memory that was programmed, oldest first.
  const std::vector<Write>& writes() const { return writes_; }
  int mass_erases() const { return massErases_; }
  int pages_erased() const { return pagesErased_; }
  int nacks() const { return nacks_; }

  // Go was accepted: the chip has left the bootloader for the code at go_address().
  bool started() const { return started_; }
  std::uint32_t go_address() const { return goAddress_; }

 private:
  enum class Stage {
    AwaitingSync,
    AwaitingCommand,
    AwaitingComplement,
    Address,
    ReadLength,
    WriteData,
    EraseList,
    ExtendedEraseList,
  };

  QByteArray command(std::uint8_t complement);
  QByteArray go_on();
  QByteArray address_received();
  QByteArray read_memory();
  QByteArray write_memory();
  QByteArray erase();
  QByteArray extended_erase();
  QByteArray ack();
  // Refuses the command under way and waits for the next.
  QByteArray nack();
  bool offers(std::uint8_t code) const;
  bool in_flash(std::uint32_t address, std::uint32_t size) const;
  void erase_page(std::uint32_t page);

  EraseCommand eraseCommand_;
  Stage stage_ = Stage::AwaitingSync;
  std::uint8_t command_ = 0;
  std::vector<std::uint8_t> pending_;
  std::uint32_t address_ = 0;
  QByteArray flash_;
  std::vector<Write> writes_;
  int syncCount_ = 0;
  int massErases_ = 0;
  int pagesErased_ = 0;
  int nacks_ = 0;
  bool answering_ = true;
  bool started_ = false;
  std::uint32_t goAddress_ = 0;
};
