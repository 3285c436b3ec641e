// Where the page stream goes. Bytes gather in a 64 KB buffer, so the
// destination (the spooler, a file, the page spool) sees pieces of the
// buffer's size rather than the encoder's single values: a run that does not
// fit tops the buffer up, the full buffer goes on, and what is left of the
// run goes straight through when it is a whole buffer or more, else into the
// emptied buffer; a destination may set the buffer to go on short of whole
// (SetFill). The destination sees the bytes in stream order. The render
// core's output channel derives from this and supplies its destinations;
// tests and the benchmark use the memory sink.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Qvpf {

class OutputSink {
 public:
  static constexpr uint32_t kBufferSize = 64 * 1024;

  virtual ~OutputSink() = default;

  // The length, or -1 when the sink is closed, the bytes are missing or a
  // destination write failed. A length of 0 writes nothing and succeeds.
  int32_t Write(uint32_t length, const void* bytes);
  // Hands the buffered bytes to the destination and empties the buffer in
  // every case; -1 when closed (even with nothing buffered) or on failure.
  int32_t Flush();

  uint32_t Buffered() const { return buffered_; }

  // For a caller that reads its bytes from elsewhere (the page spool's
  // replay): the free part of the buffer, after handing a full buffer on
  // (-1 when that failed or the sink is closed), to be filled and then
  // counted in with Commit. Saves copying the bytes twice.
  int32_t Room(uint8_t** at);
  void Commit(uint32_t length) { buffered_ += length <= fill_ - buffered_ ? length : 0; }

  virtual bool IsOpen() const = 0;

 protected:
  // Writes bytes to the destination unbuffered; false on failure.
  virtual bool WriteThrough(const uint8_t* bytes, uint32_t length) = 0;
  // True while WriteThrough hands on the buffered bytes (not a long run).
  bool InFlush() const { return flushing_; }
  // How full the buffer gets before it goes on, until set again (0 or more
  // than kBufferSize: the whole buffer); only an empty buffer takes it. A
  // destination that works best with pieces at its own multiples ends the
  // next piece there.
  void SetFill(uint32_t size);

 private:
  // Not cleared: only the bytes written into it are ever handed on, and
  // clearing 64 KB touched all of its pages for a job that fills a few.
  uint8_t buffer_[kBufferSize];
  uint32_t buffered_ = 0;
  uint32_t fill_ = kBufferSize;
  bool flushing_ = false;
};

// A sink into memory: what the device would receive, every call that
// reached it, and switches for a closed or failing destination.
class MemorySink : public OutputSink {
 public:
  bool IsOpen() const override { return open_; }
  void Close() { open_ = false; }

  // The destination accepts `bytes` more bytes, then every write fails.
  void FailAfter(size_t bytes) { failAfter_ = bytes; }
  void NeverFail() { failAfter_ = SIZE_MAX; }

  // When off, only the byte count is kept (for long runs).
  void KeepBytes(bool keep) { keep_ = keep; }

  // Bytes delivered to the destination (not those still buffered).
  const std::vector<uint8_t>& Delivered() const { return bytes_; }
  size_t DeliveredCount() const { return count_; }
  // Everything written so far: flushes first.
  std::vector<uint8_t> Take();
  void Clear();

  // The length of each through-write the destination received.
  const std::vector<uint32_t>& Writes() const { return writes_; }

 protected:
  bool WriteThrough(const uint8_t* bytes, uint32_t length) override;

 private:
  bool open_ = true;
  bool keep_ = true;
  size_t failAfter_ = SIZE_MAX;
  size_t count_ = 0;
  std::vector<uint8_t> bytes_;
  std::vector<uint32_t> writes_;
};

}  // namespace Qvpf
