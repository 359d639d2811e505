/*
 * A fake driver with one device whose reads are served from chunks chosen by the fuzz target.
 * answer_next_write stores the chunks and arms the next write. That write queues the first chunk.
 * Each read hands out at most the count asked from the queued chunk and queues the next only once
 * it is used up, so an empty chunk makes exactly one read return nothing. Every call except
 * listing and opening is checked against the one open handle.
 */
#include "support/ChunkBackend.h"

#include "link/D2XXUnit.h"
#include "support/FuzzProgram.h"

#include <algorithm>
#include <cstring>

namespace {
// Any non-null value serves here: it is only compared against open_.
FT_HANDLE const TheHandle = reinterpret_cast<FT_HANDLE>(std::uintptr_t{0xF022});

void copy_text(char* buffer, const char* text) {
  // strncpy leaves no terminator for texts of 63 or more characters, so byte 63 is set; the buffer
  // must hold 64 bytes.
  std::strncpy(buffer, text, 63);
  buffer[63] = '\0';
}
}  // namespace

void ChunkBackend::answer_next_write(std::deque<QByteArray> chunks) {
  chunks_ = std::move(chunks);
  // Bytes left from an earlier answer are dropped so they cannot run into this reply.
  queued_.clear();
  answerPending_ = true;
}

void ChunkBackend::queue_next_chunk() {
  // With no chunks left, queued_ stays empty and every read returns 0 bytes.
  if (chunks_.empty()) return;
  queued_ = chunks_.front();
  chunks_.pop_front();
}

FT_STATUS ChunkBackend::listCount(DWORD* count) {
  *count = 1;
  return FT_OK;
}

FT_STATUS ChunkBackend::listByIndex(DWORD index, char* buffer, DWORD what) {
  if (index != 0) return FT_DEVICE_NOT_FOUND;
  copy_text(buffer, what == FT_OPEN_BY_DESCRIPTION ? Description : SerialNumber);
  return FT_OK;
}

FT_STATUS ChunkBackend::openBySerial(const char* serial, FT_HANDLE* handle) {
  if (std::strcmp(serial, SerialNumber) != 0) return FT_DEVICE_NOT_FOUND;
  // A second open fails while the bridge is open.
  if (open_) return FT_DEVICE_NOT_OPENED;
  open_ = TheHandle;
  *handle = open_;
  return FT_OK;
}

FT_STATUS ChunkBackend::close(FT_HANDLE handle) {
  if (!valid(handle)) return FT_INVALID_HANDLE;
  open_ = nullptr;
  return FT_OK;
}

FT_STATUS ChunkBackend::read(FT_HANDLE handle, void* buffer, DWORD count, DWORD* got) {
  if (!valid(handle)) return FT_INVALID_HANDLE;
  // With 5 bytes queued and 3 asked, 3 are given and 2 stay for the next read.
  const auto n = std::min<qsizetype>(queued_.size(), static_cast<qsizetype>(count));
  std::memcpy(buffer, queued_.constData(), static_cast<std::size_t>(n));
  *got = static_cast<DWORD>(n);
  queued_.remove(0, n);
  // The next chunk comes in only once the current one is used up, so chunk borders are read
  // borders.
  if (queued_.isEmpty()) queue_next_chunk();
  return FT_OK;
}

FT_STATUS ChunkBackend::write(FT_HANDLE handle, const void*, DWORD count, DWORD* put) {
  if (!valid(handle)) return FT_INVALID_HANDLE;
  *put = count;
  // Only the first write after answer_next_write starts the reply; later writes queue nothing.
  if (answerPending_) {
    answerPending_ = false;
    queue_next_chunk();
  }
  return FT_OK;
}

FT_STATUS ChunkBackend::setBaudRate(FT_HANDLE handle, ULONG) { return valid(handle) ? FT_OK : FT_INVALID_HANDLE; }

FT_STATUS ChunkBackend::setDataCharacteristics(FT_HANDLE handle, UCHAR, UCHAR, UCHAR) {
  return valid(handle) ? FT_OK : FT_INVALID_HANDLE;
}

FT_STATUS ChunkBackend::purge(FT_HANDLE handle, ULONG mask) {
  if (!valid(handle)) return FT_INVALID_HANDLE;
  // Only what has reached the bridge goes; the chunks still to come are on their way.
  if (mask & FT_PURGE_RX) queued_.clear();
  return FT_OK;
}

FT_STATUS ChunkBackend::getQueueStatus(FT_HANDLE handle, DWORD* rxBytes) {
  if (!valid(handle)) return FT_INVALID_HANDLE;
  *rxBytes = static_cast<DWORD>(queued_.size());
  return FT_OK;
}

FT_STATUS ChunkBackend::readEE(FT_HANDLE handle, DWORD, WORD* value) {
  if (!valid(handle)) return FT_INVALID_HANDLE;
  *value = 0;
  return FT_OK;
}

ChunkBackend& open_chunk_bridge() {
  auto backend = std::make_unique<ChunkBackend>();
  // The reference is taken before the move, since backend is empty after it.
  ChunkBackend& b = *backend;
  d2xx_set_backend(std::move(backend));
  if (Open_USB_Device_By_Serial_Number(ChunkBackend::SerialNumber) != FT_OK)
    fuzz_setup_failed("the chunk bridge did not open");
  return b;
}
