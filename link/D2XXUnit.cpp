/*
 * Wraps the USB-serial driver's calls for one bridge, keeping its settings, listing buffers and
 * transfer buffers in module globals that callers fill before a call and read after it. Listing
 * runs as a count, then a serial number and a description per index, each left in FT_Device_String
 * on success. Opening by serial number sets LinkHandle, which every later call uses. Failures are
 * shown unless ShowLinkErrors is off, and an I/O error on the open link goes through lose_link,
 * after which link operations return at once until the next successful open.
 */
#include "link/D2XXUnit.h"

#include "d2xx/Backend.h"
#include "platform/DesktopServices.h"

#include <algorithm>
#include <array>
#include <cstring>

FT_HANDLE LinkHandle = nullptr;
std::uint32_t LinkBaudRate = 0;
std::uint8_t LinkDataBits = 0;
std::uint8_t LinkStopBits = 0;
std::uint8_t LinkParity = 0;
std::uint32_t RxQueueBytes = 0;
bool ShowLinkErrors = true;
char SerialNumberBuffer[64] = {};
char DescriptionBuffer[64] = {};
QByteArray FT_Device_String;
std::uint32_t DeviceCount = 0;
char OpenSerialBuffer[50] = {};
std::uint16_t EEPROMWord = 0;
std::uint8_t RxBuffer[LinkBufferSize] = {};
std::uint8_t TxBuffer[LinkBufferSize] = {};
FT_STATUS LastIOStatus = 0;
bool LinkLost = false;

namespace {

// Indexed by status minus one, so status 1 maps to the first entry and 17 to the last.
constexpr std::array<const char*, 17> kStatusTexts = {
    " - Invalid handle...",          " - Device not found...",       " - Device not opened...",
    " - General IO error...",        " - Insufficient resources...", " - Invalid parameter...",
    " - Invalid baud rate...",       " Device not opened for erase...", " Device not opened for write...",
    " - Failed to write...",         " - EEPROM read failed...",     " - EEPROM write failed...",
    " - EEPROM erase failed...",     " - EEPROM not present...",     " - EEPROM not programmed...",
    " - Invalid arguments...",       " - Other error ...",
};

std::function<void(const QString&)>& link_lost_handler() {
  // Created on first use and empty until set_link_lost_handler gives it a target.
  static std::function<void(const QString&)> handler;
  return handler;
}

// An I/O error on the open bridge means it is gone (unplugged, port closed by the system):
// close it at once so that no later call piles up the same report.
void lose_link(const QString& name, FT_STATUS status) {
  // The handle is cleared together with the close, so checked sees no open link if another call
  // fails afterwards.
  FT_Close(LinkHandle);
  LinkHandle = nullptr;
  LinkLost = true;
  const QString report = FTErrorMessage(name, status);
  if (const auto& handler = link_lost_handler())
    handler(report);
  else
    show_message(report);
}

// The status of an operation on the open link, reported; an I/O error loses the link.
FT_STATUS checked(const char* name, FT_STATUS status) {
  // Only an I/O error while a handle is open loses the link; any other failure, or one with no
  // handle, is only reported.
  if (status == FT_IO_ERROR && LinkHandle != nullptr) {
    lose_link(QString::fromLatin1(name), status);
    return status;
  }
  ReportFTError(QString::fromLatin1(name), status);
  return status;
}

FT_STATUS reported(const char* name, FT_STATUS status) {
  ReportFTError(QString::fromLatin1(name), status);
  return status;
}

// A listing buffer's text: up to the first 0 byte, or all 64 bytes when there is none.
QByteArray buffer_text(const char* buffer) {
  const void* nul = std::memchr(buffer, 0, 64);
  // Bounded by the buffer's 64 bytes, so a listing that filled it without a terminator is still
  // read to its end.
  const auto n = nul ? static_cast<const char*>(nul) - buffer : 64;
  return QByteArray(buffer, static_cast<qsizetype>(n));
}

}  // namespace

QString FTErrorMessage(const QString& name, FT_STATUS status) {
  // Any other status, success included, gives an empty message.
  if (status >= 1 && status <= kStatusTexts.size()) return name + QString::fromLatin1(kStatusTexts[status - 1]);
  return QString();
}

void set_link_lost_handler(std::function<void(const QString& report)> handler) {
  link_lost_handler() = std::move(handler);
}

bool link_open() { return LinkHandle != nullptr && !LinkLost; }

bool LinkArrivalsWakeEvents() {
  const D2xxBackend* backend = d2xx_backend();
  return backend && backend->arrivalsWakeEventLoop();
}

void ReportFTError(const QString& name, FT_STATUS status) {
  if (!ShowLinkErrors || status == FT_OK) return;
  show_message(FTErrorMessage(name, status));
}

void LoadOpenSerialBuffer(const QByteArray& serial) {
  OpenSerialBuffer[0] = 0;
  qsizetype n = serial.size();
  // Cut to 49 bytes so the terminator fits in the 50-byte buffer; an empty serial leaves the empty
  // string set above.
  if (n >= 50) n = 49;
  if (n != 0) {
    std::memcpy(OpenSerialBuffer, serial.constData(), static_cast<std::size_t>(n));
    OpenSerialBuffer[n] = 0;
  }
}

FT_STATUS GetFTDeviceCount() {
  // Starts from the last count, which DeviceCount keeps unless the driver writes a new one.
  DWORD count = DeviceCount;
  const FT_STATUS status = FT_ListDevices(&count, nullptr, FT_LIST_NUMBER_ONLY);
  DeviceCount = count;
  return reported("GetFTDeviceCount", status);
}

FT_STATUS GetFTDeviceSerialNo(std::uint32_t index) {
  // In this listing form the index travels in the pointer argument itself.
  const FT_STATUS status = FT_ListDevices(reinterpret_cast<void*>(static_cast<std::uintptr_t>(index)),
                                          SerialNumberBuffer, FT_LIST_BY_INDEX | FT_OPEN_BY_SERIAL_NUMBER);
  // On failure FT_Device_String keeps its previous text.
  if (status == FT_OK) FT_Device_String = buffer_text(SerialNumberBuffer);
  return reported("GetFTDeviceSerialNo", status);
}

FT_STATUS GetFTDeviceDescription(std::uint32_t index) {
  const FT_STATUS status = FT_ListDevices(reinterpret_cast<void*>(static_cast<std::uintptr_t>(index)),
                                          DescriptionBuffer, FT_LIST_BY_INDEX | FT_OPEN_BY_DESCRIPTION);
  if (status == FT_OK) FT_Device_String = buffer_text(DescriptionBuffer);
  return reported("GetFTDeviceDescription", status);
}

FT_STATUS Open_USB_Device_By_Serial_Number(const QString& serial) {
  LoadOpenSerialBuffer(serial.toLocal8Bit());
  FT_HANDLE handle = nullptr;
  const FT_STATUS status = FT_OpenEx(OpenSerialBuffer, FT_OPEN_BY_SERIAL_NUMBER, &handle);
  // A failed open leaves no handle behind, so nothing later talks to a bridge that is not there.
  LinkHandle = status == FT_OK ? handle : nullptr;
  // A failed open leaves LinkLost as it was.
  if (status == FT_OK) LinkLost = false;
  return reported("Open_USB_Device_By_Serial_Number", status);
}

FT_STATUS CloseFTDevice() {
  if (LinkLost) {
    LinkLost = false;
    return FT_OK;  // closed already when it was lost
  }
  const FT_STATUS status = FT_Close(LinkHandle);
  // A failed close keeps the handle, so the link still counts as open.
  if (status == FT_OK) LinkHandle = nullptr;
  return reported("FT_Close", status);
}

std::int32_t ReadFTDevice(std::int32_t) {
  if (LinkLost) return 0;
  DWORD queued = 0;
  // A failed queue query reads nothing rather than guess at an amount.
  if (FT_GetQueueStatus(LinkHandle, &queued) != FT_OK) queued = 0;
  const DWORD amount = std::min<DWORD>(queued, static_cast<DWORD>(LinkBufferSize));
  DWORD got = 0;
  LastIOStatus = FT_Read(LinkHandle, RxBuffer, amount, &got);
  if (LastIOStatus != FT_OK) {
    checked("FT_Read", LastIOStatus);
    return 0;
  }
  // Never more than was asked for, even if the driver reports more.
  return static_cast<std::int32_t>(std::min<DWORD>(got, amount));
}

std::int32_t WriteFTDevice(std::int32_t count) {
  if (LinkLost) return 0;
  // A zero or negative count writes nothing, and a count above the buffer is cut, e.g. 70000
  // becomes 65536.
  const DWORD n = count <= 0 ? 0 : std::min<DWORD>(static_cast<DWORD>(count), static_cast<DWORD>(LinkBufferSize));
  DWORD written = 0;
  LastIOStatus = FT_Write(LinkHandle, TxBuffer, n, &written);
  if (LastIOStatus != FT_OK) {
    checked("FT_Write", LastIOStatus);
    return 0;
  }
  return static_cast<std::int32_t>(written);
}

FT_STATUS SetFTDeviceBaudRate() {
  // A lost link returns an I/O error without calling the driver or reporting again; the setters,
  // purges and queue query below do the same.
  if (LinkLost) return FT_IO_ERROR;
  return checked("FT_SetBaudRate", FT_SetBaudRate(LinkHandle, LinkBaudRate));
}

FT_STATUS SetFTDeviceDataCharacteristics() {
  if (LinkLost) return FT_IO_ERROR;
  return checked("FT_SetDataCharacteristics",
                 FT_SetDataCharacteristics(LinkHandle, LinkDataBits, LinkStopBits, LinkParity));
}

FT_STATUS PurgeFTDeviceRX() {
  if (LinkLost) return FT_IO_ERROR;
  return checked("FT_Purge RX", FT_Purge(LinkHandle, FT_PURGE_RX));
}

FT_STATUS PurgeFTDeviceTX() {
  if (LinkLost) return FT_IO_ERROR;
  return checked("FT_Purge TX", FT_Purge(LinkHandle, FT_PURGE_TX));
}

FT_STATUS GetFTDeviceQueueStatus() {
  if (LinkLost) return FT_IO_ERROR;
  // Seeded with the last value, which RxQueueBytes keeps unless the call writes a new one.
  DWORD queued = RxQueueBytes;
  const FT_STATUS status = FT_GetQueueStatus(LinkHandle, &queued);
  RxQueueBytes = queued;
  return checked("FT_GetQueueStatus", status);
}

FT_STATUS ReadFTDeviceEEWord(std::uint32_t offset) {
  if (LinkLost) return FT_IO_ERROR;
  WORD value = EEPROMWord;
  const FT_STATUS status = FT_ReadEE(LinkHandle, offset, &value);
  EEPROMWord = value;
  // Returned unreported, unlike the other operations, and an I/O error here does not lose the
  // link.
  return status;
}
