/*
 * Implements the byte buffer that collects page data and the spooler that owns one. Appending
 * copies the data in and grows the block when needed, keeping a 0 byte behind the used part.
 */
#include "JobDataBuffer.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace Qvpf {

namespace {
constexpr uint32_t kBlock = 1024;
}

bool JobDataBuffer_Create(JobDataBuffer** buffer) {
  if (!buffer) return false;
  // An existing buffer is kept with its contents.
  if (*buffer) return true;
  auto* b = new (std::nothrow) JobDataBuffer{0, kBlock, nullptr};
  if (!b) return false;
  b->bytes = static_cast<unsigned char*>(std::calloc(kBlock, 1));
  if (!b->bytes) {
    delete b;
    return false;
  }
  *buffer = b;
  return true;
}

bool JobDataBuffer_Append(JobDataBuffer** buffer, const void* bytes, size_t count) {
  if (!buffer || !*buffer) return false;
  if (count == 0) return true;
  JobDataBuffer* b = *buffer;
  // Equal counts as too big, because the terminator needs a byte: with 1024 free, 1023 bytes fit
  // and 1024 do not.
  if (count >= b->capacity - b->used) {
    // Capacity in 64 bits first: a size past 32 bits is refused, not wrapped.
    uint64_t grown = uint64_t(b->capacity) + (uint64_t(count) / kBlock) * kBlock + kBlock;
    if (grown > UINT32_MAX) return false;
    // The old block is freed only after the copy, so a failed allocation leaves the buffer intact.
    auto* bigger = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(grown)));
    if (!bigger) return false;
    std::memcpy(bigger, b->bytes, b->used);
    bigger[b->used] = 0;
    std::free(b->bytes);
    b->bytes = bigger;
    b->capacity = static_cast<uint32_t>(grown);
  }
  std::memcpy(b->bytes + b->used, bytes, count);
  b->used += static_cast<uint32_t>(count);
  b->bytes[b->used] = 0;
  return true;
}

void JobDataBuffer_Free(JobDataBuffer** buffer) {
  if (!buffer || !*buffer) return;
  std::free((*buffer)->bytes);
  delete *buffer;
  *buffer = nullptr;
}

// Keeps the block and its capacity for reuse.
void JobDataBuffer_Clear(JobDataBuffer* buffer) {
  if (!buffer) return;
  buffer->used = 0;
  buffer->bytes[0] = 0;
}

CXSpooler::CXSpooler() { JobDataBuffer_Create(&buffer_); }

CXSpooler::~CXSpooler() {
  JobDataBuffer_Clear(buffer_);
  JobDataBuffer_Free(&buffer_);
}

}  // namespace Qvpf
