// Locks, semaphores and library loading over the kernel's services.
#pragma once

#include <cstdint>

#include "win/kernel.h"
#include "win/types.h"

namespace Qvpf {

// Recursive: a method may call another of the same object while holding it.
class CNqcCriticalSection {
 public:
  CNqcCriticalSection() { InitializeCriticalSection(&section_); }
  ~CNqcCriticalSection() { DeleteCriticalSection(&section_); }
  CNqcCriticalSection(const CNqcCriticalSection&) = delete;
  CNqcCriticalSection& operator=(const CNqcCriticalSection&) = delete;

  void enter() { EnterCriticalSection(&section_); }
  void leave() { LeaveCriticalSection(&section_); }

 private:
  CRITICAL_SECTION section_;
};

class CNqcScopedLock {
 public:
  explicit CNqcScopedLock(CNqcCriticalSection* section) : section_(section) { section_->enter(); }
  ~CNqcScopedLock() { section_->leave(); }
  CNqcScopedLock(const CNqcScopedLock&) = delete;
  CNqcScopedLock& operator=(const CNqcScopedLock&) = delete;

 private:
  CNqcCriticalSection* section_;
};

class CNqcSemaphore {
 public:
  CNqcSemaphore() = default;
  ~CNqcSemaphore() { close(); }
  CNqcSemaphore(const CNqcSemaphore&) = delete;
  CNqcSemaphore& operator=(const CNqcSemaphore&) = delete;

  // A failed creation leaves the handle null.
  void create(int32_t initial, int32_t maximum);
  void close();
  // 0 obtained, 1 timed out, -1 the wait failed (also without a semaphore).
  int wait(DWORD milliseconds);
  // False for a count of 0 (no call made) or when the system refuses.
  bool release(int32_t count);
  HANDLE handle() const { return handle_; }

 private:
  HANDLE handle_ = nullptr;
};

// Readers queue behind waiting writers; a leaving writer lets every waiting
// reader in at once. The releasing thread hands the lock over, so a woken
// thread never re-checks. Not re-entrant for writers.
class CNqcReadWriteLock {
 public:
  CNqcReadWriteLock();
  ~CNqcReadWriteLock() = default;
  CNqcReadWriteLock(const CNqcReadWriteLock&) = delete;
  CNqcReadWriteLock& operator=(const CNqcReadWriteLock&) = delete;

  void read_lock();
  void read_unlock();
  void write_lock();
  void write_unlock();

  // Counters, for the owner's diagnostics and tests.
  struct Counts {
    int32_t active_readers, waiting_readers, writer_active, waiting_writers;
  };
  Counts counts();

 private:
  CNqcCriticalSection guard_;
  CNqcSemaphore reader_gate_;
  CNqcSemaphore writer_gate_;
  int32_t active_readers_ = 0;
  int32_t waiting_readers_ = 0;
  int32_t writer_active_ = 0;
  int32_t waiting_writers_ = 0;
};

// Mode 1: plain load only; 2: altered search path only; else plain first,
// then the altered search path. Null for a null name or a failed load.
HMODULE nqc_load_library(const char* file_name, int mode);
// Mode 0: unload. Mode 1: unload on the NT family only (1 without unloading
// elsewhere, 0 when the version query fails). Other modes: 0.
BOOL nqc_free_library(HMODULE module, int mode);
bool nqc_get_os_platform(DWORD* platform_id);

}  // namespace Qvpf
