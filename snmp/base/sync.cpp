/*
 * Wraps the kernel semaphore, builds a reader/writer lock on it and loads or frees libraries by
 * mode. The lock keeps its four counters under guard_; a thread that can't enter counts itself as
 * waiting, leaves the guard and blocks on its gate. The unlocking thread then updates the counters
 * on the waiter's behalf and releases one permit for each thread it admits.
 */
#include "base/sync.h"

#include "stand/handles.h"  // CloseHandle
#include "win/modules.h"
#include "win/sysinfo.h"

namespace Qvpf {

void CNqcSemaphore::create(int32_t initial, int32_t maximum) {
  // A second create() would otherwise overwrite the old handle and leak it.
  close();
  handle_ = CreateSemaphoreW(nullptr, initial, maximum, nullptr);
}

void CNqcSemaphore::close() {
  if (handle_) {
    CloseHandle(handle_);
    handle_ = nullptr;
  }
}

int CNqcSemaphore::wait(DWORD milliseconds) {
  if (!handle_) return -1;
  DWORD result = WaitForSingleObject(handle_, milliseconds);
  if (result == WAIT_OBJECT_0) return 0;
  if (result == WAIT_TIMEOUT) return 1;
  return -1;
}

bool CNqcSemaphore::release(int32_t count) {
  if (count == 0 || !handle_) return false;
  return ReleaseSemaphore(handle_, count, nullptr) != FALSE;
}

namespace {
constexpr int32_t kGateMaximum = 0x100000;
}

CNqcReadWriteLock::CNqcReadWriteLock() {
  reader_gate_.create(0, kGateMaximum);
  writer_gate_.create(0, kGateMaximum);
}

void CNqcReadWriteLock::read_lock() {
  bool wait = false;
  {
    CNqcScopedLock lock(&guard_);
    // Testing for waiting writers too keeps a steady flow of readers from starving a writer.
    if (writer_active_ || waiting_writers_ > 0) {
      ++waiting_readers_;
      wait = true;
    } else {
      ++active_readers_;
    }
  }
  // The guard must be free by now, since the unlocking thread needs it to open the gate. A permit
  // released before this wait begins stays in the semaphore, so no wake-up is lost.
  if (wait) reader_gate_.wait(INFINITE);
}

void CNqcReadWriteLock::read_unlock() {
  CNqcScopedLock lock(&guard_);
  if (active_readers_ <= 0) return;
  // With two active readers the first to leave brings the count to 1 and wakes nobody; the second
  // hands over.
  if (--active_readers_ == 0 && waiting_writers_ > 0) {
    --waiting_writers_;
    writer_active_ = 1;
    writer_gate_.release(1);
  }
}

void CNqcReadWriteLock::write_lock() {
  bool wait = false;
  {
    CNqcScopedLock lock(&guard_);
    if (active_readers_ > 0 || writer_active_) {
      ++waiting_writers_;
      wait = true;
    } else {
      writer_active_ = 1;
    }
  }
  if (wait) writer_gate_.wait(INFINITE);
}

void CNqcReadWriteLock::write_unlock() {
  CNqcScopedLock lock(&guard_);
  if (!writer_active_) return;
  writer_active_ = 0;
  if (waiting_readers_ > 0) {
    // Three waiting readers get 3 permits, then count as 3 active and 0 waiting. One that wakes
    // early can't unlock before that, because read_unlock() needs the guard held here.
    reader_gate_.release(waiting_readers_);
    active_readers_ += waiting_readers_;
    waiting_readers_ = 0;
  } else if (waiting_writers_ > 0) {
    --waiting_writers_;
    writer_active_ = 1;
    writer_gate_.release(1);
  }
}

CNqcReadWriteLock::Counts CNqcReadWriteLock::counts() {
  CNqcScopedLock lock(&guard_);
  return {active_readers_, waiting_readers_, writer_active_, waiting_writers_};
}

HMODULE nqc_load_library(const char* file_name, int mode) {
  if (!file_name) return nullptr;
  if (mode == 1) return LoadLibraryA(file_name);
  if (mode == 2) return LoadLibraryExA(file_name, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  HMODULE module = LoadLibraryA(file_name);
  if (!module) module = LoadLibraryExA(file_name, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  return module;
}

bool nqc_get_os_platform(DWORD* platform_id) {
  OSVERSIONINFOA info = {};
  info.dwOSVersionInfoSize = sizeof(info);  // 148
  if (!GetVersionExA(&info)) return false;
  if (platform_id) *platform_id = info.dwPlatformId;
  return true;
}

BOOL nqc_free_library(HMODULE module, int mode) {
  if (mode == 0) return FreeLibrary(module);
  if (mode != 1) return 0;
  DWORD platform = 0;
  if (!nqc_get_os_platform(&platform)) return 0;
  if (platform == 2) return FreeLibrary(module);  // VER_PLATFORM_WIN32_NT
  return 1;
}

}  // namespace Qvpf
