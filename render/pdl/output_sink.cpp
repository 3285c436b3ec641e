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
  if (left > kBufferSize - buffered_ && buffered_ > 0) {
    const uint32_t head = kBufferSize - buffered_;
    std::memcpy(buffer_ + buffered_, at, head);
    buffered_ = kBufferSize;
    at += head;
    left -= head;
    ok = Flush() == 0;
  }
  if (left > kBufferSize) {
    // More than a buffer gains nothing from a copy; the buffer is empty here.
    ok = WriteThrough(at, left) && ok;
  } else if (left > 0) {
    std::memcpy(buffer_ + buffered_, at, left);
    buffered_ += left;
  }
  return ok ? static_cast<int32_t>(length) : -1;
}

int32_t OutputSink::Room(uint8_t** at) {
  *at = nullptr;
  if (!IsOpen()) return -1;
  if (buffered_ == kBufferSize && Flush() != 0) return -1;
  *at = buffer_ + buffered_;
  return static_cast<int32_t>(kBufferSize - buffered_);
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
