// Small utilities of the network layer and the request sessions: scope
// owners, a log session looked up on first use, an enter/exit trace scope
// and a hex dump.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "base/log.h"
#include "base/sync.h"
#include "base/text.h"

namespace Qvpf {

// A named session, asked of the log manager on first use. Looked up again
// after the manager's sessions went away (nqc_log_generation).
class CNqcLazyLogSession {
 public:
  explicit CNqcLazyLogSession(const char* name) : name_(name) {}
  CNqcLazyLogSession(const CNqcLazyLogSession&) = delete;
  CNqcLazyLogSession& operator=(const CNqcLazyLogSession&) = delete;
  INqcLogSession* get();

 private:
  std::atomic<INqcLogSession*> session_{nullptr};
  CNqcText name_;
  CNqcCriticalSection lock_;
  std::atomic<uint32_t> generation_{0};
};

// Releases the held object (anything with `release`) unless it was taken.
template <class T>
class CNqcReleaseGuard {
 public:
  explicit CNqcReleaseGuard(T* object = nullptr) : object_(object) {}
  ~CNqcReleaseGuard() {
    if (object_) object_->release();
  }
  CNqcReleaseGuard(const CNqcReleaseGuard&) = delete;
  CNqcReleaseGuard& operator=(const CNqcReleaseGuard&) = delete;
  T* get() const { return object_; }
  T* take() {
    T* object = object_;
    object_ = nullptr;
    return object;
  }
  void reset(T* object = nullptr) {
    if (object_ && object_ != object) object_->release();
    object_ = object;
  }

 private:
  T* object_;
};

class CNqcBufferGuard {
 public:
  explicit CNqcBufferGuard(size_t size = 0) { reset(size); }
  ~CNqcBufferGuard() { std::free(block_); }
  CNqcBufferGuard(const CNqcBufferGuard&) = delete;
  CNqcBufferGuard& operator=(const CNqcBufferGuard&) = delete;
  // Null for a size of 0 or when memory runs out.
  void* reset(size_t size) {
    std::free(block_);
    block_ = size ? std::malloc(size) : nullptr;
    return block_;
  }
  void* get() const { return block_; }

 private:
  void* block_ = nullptr;
};

class CNqcLibraryGuard {
 public:
  explicit CNqcLibraryGuard(HMODULE module = nullptr) : module_(module) {}
  ~CNqcLibraryGuard() {
    if (module_) nqc_free_library(module_, 0);
  }
  CNqcLibraryGuard(const CNqcLibraryGuard&) = delete;
  CNqcLibraryGuard& operator=(const CNqcLibraryGuard&) = delete;
  HMODULE get() const { return module_; }
  HMODULE take() {
    HMODULE module = module_;
    module_ = nullptr;
    return module;
  }

 private:
  HMODULE module_;
};

// Writes "[name] enter." at construction and "[name] exit." when the scope
// ends, however it ends, at level Trace.
class CNqcTraceScope {
 public:
  CNqcTraceScope(const char* name, CNqcLazyLogSession& holder);
  ~CNqcTraceScope();
  CNqcTraceScope(const CNqcTraceScope&) = delete;
  CNqcTraceScope& operator=(const CNqcTraceScope&) = delete;

 private:
  const char* name_;
  INqcLogSession* session_;
};

// The network layer's session.
CNqcLazyLogSession& nqc_socket_log();

// Bytes as "%2x " and, after every 16 and after the last, the column of
// their characters (0x20..0x7A as themselves, others as ".").
void nqc_dump_hex(const uint8_t* bytes, uint64_t count);

}  // namespace Qvpf
