/*
 * Routes each vendor-named driver call to one process-wide backend, installed by d2xx_set_backend
 * and held in a function-local static. Each entry point fetches the backend, rejects malformed
 * pointer or flag arguments, and forwards the rest. Installing a new backend destroys the previous
 * one, so a pointer obtained from d2xx_backend must not be kept across a reinstall.
 */
#include "d2xx/Backend.h"

#include <cstdint>

namespace {
// The static is built on the first call, so a call made during another file's static
// initialisation still finds it.
std::unique_ptr<D2xxBackend>& current() {
  static std::unique_ptr<D2xxBackend> backend;
  return backend;
}
}  // namespace

void d2xx_set_backend(std::unique_ptr<D2xxBackend> backend) { current() = std::move(backend); }
D2xxBackend* d2xx_backend() { return current().get(); }

// Without a backend there is no device: listing finds none and every handle is invalid.
FT_STATUS FT_ListDevices(void* arg1, void* arg2, DWORD flags) {
  D2xxBackend* b = d2xx_backend();
  if (flags & FT_LIST_NUMBER_ONLY) {
    if (!arg1) return FT_INVALID_PARAMETER;
    auto* count = static_cast<DWORD*>(arg1);
    if (!b) {
      *count = 0;
      return FT_OK;
    }
    return b->listCount(count);
  }
  if (flags & FT_LIST_BY_INDEX) {
    if (!arg2) return FT_INVALID_PARAMETER;
    // Only the two open-by bits are kept, and exactly one must be set: FT_LIST_BY_INDEX |
    // FT_OPEN_BY_DESCRIPTION gives 2 and passes, while both bits (3) or neither (0) is refused.
    const DWORD what = flags & (FT_OPEN_BY_SERIAL_NUMBER | FT_OPEN_BY_DESCRIPTION);
    if (what != FT_OPEN_BY_SERIAL_NUMBER && what != FT_OPEN_BY_DESCRIPTION) return FT_INVALID_PARAMETER;
    // The index travels in the pointer argument itself, as the header's by-index form shows, and
    // is cut to 32 bits.
    const auto index = static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(arg1));
    // Argument checks come first, so a malformed call reports FT_INVALID_PARAMETER even when no
    // backend is installed.
    if (!b) return FT_DEVICE_NOT_FOUND;
    return b->listByIndex(index, static_cast<char*>(arg2), what);
  }
  return FT_INVALID_PARAMETER;
}

FT_STATUS FT_OpenEx(void* arg, DWORD flags, FT_HANDLE* handle) {
  // Only opening by serial number is accepted; any other flag value, or a combination, is refused.
  if (!arg || !handle || flags != FT_OPEN_BY_SERIAL_NUMBER) return FT_INVALID_PARAMETER;
  D2xxBackend* b = d2xx_backend();
  if (!b) return FT_DEVICE_NOT_FOUND;
  return b->openBySerial(static_cast<const char*>(arg), handle);
}

FT_STATUS FT_Close(FT_HANDLE handle) {
  D2xxBackend* b = d2xx_backend();
  return b ? b->close(handle) : FT_INVALID_HANDLE;
}

FT_STATUS FT_Read(FT_HANDLE handle, void* buffer, DWORD bytesToRead, DWORD* bytesReturned) {
  D2xxBackend* b = d2xx_backend();
  if (!b) return FT_INVALID_HANDLE;
  // A null buffer is allowed only for a zero-byte read.
  if (!bytesReturned || (!buffer && bytesToRead)) return FT_INVALID_PARAMETER;
  return b->read(handle, buffer, bytesToRead, bytesReturned);
}

FT_STATUS FT_Write(FT_HANDLE handle, void* buffer, DWORD bytesToWrite, DWORD* bytesWritten) {
  D2xxBackend* b = d2xx_backend();
  if (!b) return FT_INVALID_HANDLE;
  if (!bytesWritten || (!buffer && bytesToWrite)) return FT_INVALID_PARAMETER;
  return b->write(handle, buffer, bytesToWrite, bytesWritten);
}

FT_STATUS FT_SetBaudRate(FT_HANDLE handle, ULONG baudRate) {
  D2xxBackend* b = d2xx_backend();
  return b ? b->setBaudRate(handle, baudRate) : FT_INVALID_HANDLE;
}

FT_STATUS FT_SetDataCharacteristics(FT_HANDLE handle, UCHAR wordLength, UCHAR stopBits, UCHAR parity) {
  D2xxBackend* b = d2xx_backend();
  return b ? b->setDataCharacteristics(handle, wordLength, stopBits, parity) : FT_INVALID_HANDLE;
}

FT_STATUS FT_Purge(FT_HANDLE handle, ULONG mask) {
  D2xxBackend* b = d2xx_backend();
  return b ? b->purge(handle, mask) : FT_INVALID_HANDLE;
}

FT_STATUS FT_GetQueueStatus(FT_HANDLE handle, DWORD* rxBytes) {
  D2xxBackend* b = d2xx_backend();
  if (!b) return FT_INVALID_HANDLE;
  if (!rxBytes) return FT_INVALID_PARAMETER;
  return b->getQueueStatus(handle, rxBytes);
}

FT_STATUS FT_ReadEE(FT_HANDLE handle, DWORD wordOffset, WORD* value) {
  D2xxBackend* b = d2xx_backend();
  if (!b) return FT_INVALID_HANDLE;
  if (!value) return FT_INVALID_PARAMETER;
  return b->readEE(handle, wordOffset, value);
}
