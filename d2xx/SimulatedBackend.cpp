/*
 * Simulates one bridge with the pedal behind it for the driver calls: a single device under a
 * fixed serial number, at most one open handle, and an EEPROM image built by the constructor. Each
 * call that touches the line first runs catch_up, which advances the pedal's line to the clock's
 * present and moves arriving bytes through packets_ into visible_, the bytes that read and
 * getQueueStatus report. Written bytes reach the pedal only while the host's line settings equal
 * the pedal's. Opening, closing and a receive purge empty both packets_ and visible_.
 */
#include "d2xx/SimulatedBackend.h"

#include <algorithm>
#include <cstring>

namespace {
// Where the pedal's maker keeps its texts in the bridge's EEPROM, two characters a word.
constexpr int ManufacturerWord = 81;
constexpr int LastDeviceNameWord = 103;
constexpr int SerialWord = 105;
constexpr int SerialWords = 8;
constexpr WORD VendorId = 0x0403;
constexpr WORD ProductId = 0x6015;

// Writes text from word `first` on, high byte first; the last word is padded with a blank.
int put_text(std::array<WORD, SimulatedBackend::EepromWords>& words, int first, const QByteArray& text) {
  // For example, "ABC" written from word 81 fills word 81 with 'A' high and 'B' low, word 82 with
  // 'C' and a blank, and returns 83, the first word after the text.
  int w = first;
  for (qsizetype i = 0; i < text.size(); i += 2, ++w) {
    const auto high = static_cast<std::uint8_t>(text[i]);
    const auto low = static_cast<std::uint8_t>(i + 1 < text.size() ? text[i + 1] : ' ');
    words[w] = static_cast<WORD>(high << 8 | low);
  }
  return w;
}

void fill_blanks(std::array<WORD, SimulatedBackend::EepromWords>& words, int from, int to) {
  for (int w = from; w <= to; ++w) words[w] = 0x2020;
}
}  // namespace

SimulatedBackend::SimulatedBackend(bool startInBootloader, ClockFunction clock)
    : clock_(clock ? std::move(clock) : ClockFunction([] { return std::chrono::steady_clock::now(); })),
      pedal_(startInBootloader ? SimulatedPedal::Mode::Bootloader : SimulatedPedal::Mode::Effect),
      line_(pedal_) {
  eeprom_[1] = VendorId;
  eeprom_[2] = ProductId;
  // The manufacturer text ends in "$"; the device name starts in the word right after it and is
  // blanked out to LastDeviceNameWord, a fill that does nothing if the name already reaches past
  // it.
  const int nameWord = put_text(eeprom_, ManufacturerWord, QByteArray(EepromManufacturer) + "$");
  fill_blanks(eeprom_, put_text(eeprom_, nameWord, EepromDeviceName), LastDeviceNameWord);
  // The serial number takes SerialWords words, from SerialWord to SerialWord + 7.
  fill_blanks(eeprom_, put_text(eeprom_, SerialWord, SerialNumber), SerialWord + SerialWords - 1);
}

bool SimulatedBackend::line_matches() const {
  return baudRate_ == PedalLine::BaudRate && wordLength_ == FT_BITS_8 && stopBits_ == FT_STOP_BITS_1 &&
         parity_ == FT_PARITY_NONE;
}

void SimulatedBackend::catch_up() {
  // Every byte is judged by the settings in force now; the setters call catch_up before changing a
  // setting, so bytes due earlier are judged by the earlier settings.
  const TimePoint now = clock_();
  QByteArray handed;
  for (const PedalLine::TimedByte& b : line_.advance(now)) {
    if (line_matches())
      handed += packets_.add(b);
    else
      handed += packets_.due(b.at);
  }
  handed += packets_.due(now);
  // With no handle open, what arrives is consumed and dropped.
  if (is_open()) visible_ += handed;
}

FT_STATUS SimulatedBackend::listCount(DWORD* count) {
  *count = 1;
  return FT_OK;
}

FT_STATUS SimulatedBackend::listByIndex(DWORD index, char* buffer, DWORD what) {
  if (index != 0) return FT_DEVICE_NOT_FOUND;
  std::memset(buffer, 0, 64);
  std::strcpy(buffer, what == FT_OPEN_BY_SERIAL_NUMBER ? SerialNumber : Description);
  return FT_OK;
}

FT_STATUS SimulatedBackend::openBySerial(const char* serial, FT_HANDLE* handle) {
  if (std::strcmp(serial, SerialNumber) != 0) return FT_DEVICE_NOT_FOUND;
  // A second open fails until the first handle is closed.
  if (is_open()) return FT_DEVICE_NOT_OPENED;
  // Catching up before the clears consumes what arrived while closed, so the new handle starts
  // with nothing pending.
  catch_up();
  // A fresh handle each time, so a handle kept from before a close stays invalid.
  openHandle_ = reinterpret_cast<FT_HANDLE>(0x5100 + ++handlesGiven_);
  packets_.clear();
  visible_.clear();
  *handle = openHandle_;
  return FT_OK;
}

FT_STATUS SimulatedBackend::close(FT_HANDLE handle) {
  if (!valid(handle)) return FT_INVALID_HANDLE;
  catch_up();
  openHandle_ = nullptr;
  packets_.clear();
  visible_.clear();
  return FT_OK;
}

FT_STATUS SimulatedBackend::read(FT_HANDLE handle, void* buffer, DWORD count, DWORD* got) {
  if (!valid(handle)) return FT_INVALID_HANDLE;
  catch_up();
  // A read never waits: it takes at most count of the bytes visible now, possibly none.
  const auto n = std::min<qsizetype>(count, visible_.size());
  if (n > 0) std::memcpy(buffer, visible_.constData(), static_cast<std::size_t>(n));
  visible_.remove(0, n);
  *got = static_cast<DWORD>(n);
  return FT_OK;
}

FT_STATUS SimulatedBackend::write(FT_HANDLE handle, const void* buffer, DWORD count, DWORD* put) {
  if (!valid(handle)) return FT_INVALID_HANDLE;
  catch_up();
  // A write on a mismatched line is dropped without a trace, yet it still reports every byte as
  // put.
  if (line_matches()) line_.send(QByteArray(static_cast<const char*>(buffer), static_cast<qsizetype>(count)), clock_());
  *put = count;
  return FT_OK;
}

FT_STATUS SimulatedBackend::setBaudRate(FT_HANDLE handle, ULONG baud) {
  if (!valid(handle)) return FT_INVALID_HANDLE;
  if (baud == 0) return FT_INVALID_BAUD_RATE;
  catch_up();
  baudRate_ = baud;
  return FT_OK;
}

FT_STATUS SimulatedBackend::setDataCharacteristics(FT_HANDLE handle, UCHAR bits, UCHAR stop, UCHAR parity) {
  if (!valid(handle)) return FT_INVALID_HANDLE;
  // These are the codes that line_settings accepts: word length 7 or 8, one or two stop bits,
  // parity up to space.
  const bool known = (bits == FT_BITS_7 || bits == FT_BITS_8) && (stop == FT_STOP_BITS_1 || stop == FT_STOP_BITS_2) &&
                     parity <= FT_PARITY_SPACE;
  if (!known) return FT_INVALID_PARAMETER;
  catch_up();
  wordLength_ = bits;
  stopBits_ = stop;
  parity_ = parity;
  return FT_OK;
}

FT_STATUS SimulatedBackend::purge(FT_HANDLE handle, ULONG mask) {
  if (!valid(handle)) return FT_INVALID_HANDLE;
  catch_up();
  // Written bytes are already on the wire, so a transmit purge finds nothing to discard.
  if (mask & FT_PURGE_RX) {
    packets_.clear();
    visible_.clear();
  }
  return FT_OK;
}

FT_STATUS SimulatedBackend::getQueueStatus(FT_HANDLE handle, DWORD* rxBytes) {
  if (!valid(handle)) return FT_INVALID_HANDLE;
  catch_up();
  *rxBytes = static_cast<DWORD>(visible_.size());
  return FT_OK;
}

FT_STATUS SimulatedBackend::readEE(FT_HANDLE handle, DWORD offset, WORD* value) {
  if (!valid(handle)) return FT_INVALID_HANDLE;
  // Valid offsets run from 0 to EepromWords - 1.
  if (offset >= static_cast<DWORD>(EepromWords)) return FT_INVALID_PARAMETER;
  *value = eeprom_[offset];
  return FT_OK;
}

std::unique_ptr<D2xxBackend> make_simulated_backend(bool startInBootloader) {
  return std::make_unique<SimulatedBackend>(startInBootloader);
}

std::unique_ptr<D2xxBackend> make_simulated_backend(bool startInBootloader, SimulatedBackend::ClockFunction clock) {
  return std::make_unique<SimulatedBackend>(startInBootloader, std::move(clock));
}

// Null when the installed backend is not the simulated one.
SimulatedBackend* simulated_backend() { return dynamic_cast<SimulatedBackend*>(d2xx_backend()); }

SimulatedPedal* simulated_pedal() {
  SimulatedBackend* backend = simulated_backend();
  return backend ? &backend->pedal() : nullptr;
}
