/*
 * Gathers written bytes in a buffer and passes them on in order through WriteThrough, which a
 * destination overrides; Write and Room both hand on a full buffer through Flush, and MemorySink
 * collects what arrives.
 */
#include "output_sink.h"

#include <cstring>

namespace Qvpf {

int32_t OutputSink::Write(uint32_t length, const void* bytes) {
  if (!IsOpen()) return -1;
  if (length == 0) return 0;
  if (!bytes || length > INT32_MAX) return -1;
  const uint8_t* at = static_cast<const uint8_t*>(bytes);
  uint32_t left = length;
  bool ok = true;
  while (left > 0) {
    const uint32_t room = fill_ - buffered_;
    if (left <= room) {
      std::memcpy(buffer_ + buffered_, at, left);
      buffered_ += left;
      break;
    }
    if (buffered_ == 0 && left > kBufferSize) {
      // More than a buffer gains nothing from a copy.
      ok = WriteThrough(at, left) && ok;
      break;
    }
    // With 10 bytes free and 25 left, 10 are copied here and 15 stay for the next pass.
    std::memcpy(buffer_ + buffered_, at, room);
    buffered_ = fill_;
    at += room;
    left -= room;
    // Flush stands before ok so that it still runs after an earlier failure.
    ok = Flush() == 0 && ok;
  }
  return ok ? static_cast<int32_t>(length) : -1;
}

int32_t OutputSink::Room(uint8_t** at) {
  *at = nullptr;
  if (!IsOpen()) return -1;
  if (buffered_ == fill_ && Flush() != 0) return -1;
  *at = buffer_ + buffered_;
  return static_cast<int32_t>(fill_ - buffered_);
}

void OutputSink::SetFill(uint32_t size) {
  // Lowering fill_ below buffered_ would make the unsigned fill_ - buffered_ wrap to a huge room.
  if (buffered_ == 0) fill_ = size == 0 || size > kBufferSize ? kBufferSize : size;
}

int32_t OutputSink::Flush() {
  if (!IsOpen()) {
    buffered_ = 0;
    return -1;
  }
  if (buffered_ == 0) return 0;
  uint32_t n = buffered_;
  buffered_ = 0;
  flushing_ = true;
  const bool ok = WriteThrough(buffer_, n);
  flushing_ = false;
  return ok ? 0 : -1;
}

bool MemorySink::WriteThrough(const uint8_t* bytes, uint32_t length) {
  writes_.push_back(length);
  if (count_ + length > failAfter_) return false;
  count_ += length;
  if (keep_) bytes_.insert(bytes_.end(), bytes, bytes + length);
  return true;
}

std::vector<uint8_t> MemorySink::Take() {
  Flush();
  std::vector<uint8_t> out;
  out.swap(bytes_);
  return out;
}

void MemorySink::Clear() {
  Flush();
  bytes_.clear();
  writes_.clear();
}

}  // namespace Qvpf
