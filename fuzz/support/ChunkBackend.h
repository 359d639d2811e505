// A driver backend for fuzzing the reading of replies: one bridge that answers the next
// write with the chunks the input chose, one chunk per read, an empty chunk being a read
// that finds nothing. What is written is taken and dropped.
#pragma once

#include "d2xx/Backend.h"

#include <QByteArray>

#include <deque>

class ChunkBackend : public D2xxBackend {
 public:
  static constexpr const char* SerialNumber = "FUZZ0001";
  static constexpr const char* Description = "FT230X Basic UART";

  // The next write queues the first chunk; each read takes what is queued and queues the
  // next. Forgets whatever was still to come.
  void answer_next_write(std::deque<QByteArray> chunks);

  FT_STATUS listCount(DWORD* count) override;
  FT_STATUS listByIndex(DWORD index, char* buffer, DWORD what) override;
  FT_STATUS openBySerial(const char* serial, FT_HANDLE* handle) override;
  FT_STATUS close(FT_HANDLE handle) override;
  FT_STATUS read(FT_HANDLE handle, void* buffer, DWORD count, DWORD* got) override;
  FT_STATUS write(FT_HANDLE handle, const void* buffer, DWORD count, DWORD* put) override;
  FT_STATUS setBaudRate(FT_HANDLE handle, ULONG baud) override;
  FT_STATUS setDataCharacteristics(FT_HANDLE handle, UCHAR bits, UCHAR stop, UCHAR parity) override;
  FT_STATUS purge(FT_HANDLE handle, ULONG mask) override;
  FT_STATUS getQueueStatus(FT_HANDLE handle, DWORD* rxBytes) override;
  FT_STATUS readEE(FT_HANDLE handle, DWORD offset, WORD* value) override;

 private:
  bool valid(FT_HANDLE handle) const { return handle != nullptr && handle == open_; }

  void queue_next_chunk();

  std::deque<QByteArray> chunks_;
  QByteArray queued_;
  bool answerPending_ = false;
  FT_HANDLE open_ = nullptr;
};

// Installs a chunk backend, opens its bridge through the link layer and returns it.
ChunkBackend& open_chunk_bridge();
