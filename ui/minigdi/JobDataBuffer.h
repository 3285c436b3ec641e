// A growable byte buffer for generated page data, always terminated by a 0
// byte, and the spooler object that holds one while a drawing writes into it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Qvpf {

struct JobDataBuffer {
  uint32_t used;
  uint32_t capacity;
  unsigned char* bytes;  // capacity bytes; bytes[used] is 0
};

// Makes a buffer of 1024 bytes when *buffer is null; false when memory fails.
bool JobDataBuffer_Create(JobDataBuffer** buffer);
// Appends `count` bytes, growing by whole KB blocks. False, with the buffer
// unchanged, when the grown capacity would not fit 32 bits or memory fails.
bool JobDataBuffer_Append(JobDataBuffer** buffer, const void* bytes, size_t count);
void JobDataBuffer_Free(JobDataBuffer** buffer);
void JobDataBuffer_Clear(JobDataBuffer* buffer);

class CXSpooler {
 public:
  CXSpooler();
  virtual ~CXSpooler();
  CXSpooler(const CXSpooler&) = delete;
  CXSpooler& operator=(const CXSpooler&) = delete;

  JobDataBuffer** Buffer() { return &buffer_; }
  const unsigned char* Data() const { return buffer_ ? buffer_->bytes : nullptr; }
  size_t Size() const { return buffer_ ? buffer_->used : 0; }

 private:
  JobDataBuffer* buffer_ = nullptr;
};

}  // namespace Qvpf
