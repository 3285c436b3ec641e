// Shared between the kernel area's sources; not for other areas.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "stand/waitable.h"
#include "win/kernel.h"

namespace Stand::Kernel {

#define QV_PSEUDO_PROCESS ((HANDLE)(LONG_PTR)-1)
#define QV_PSEUDO_THREAD ((HANDLE)(LONG_PTR)-2)

struct ThreadObject : Waitable {
  enum class State { Suspended, Running, Exited };
  DWORD id = 0;
  State state = State::Running;  // guarded by the wait lock, as the rest
  DWORD suspendCount = 0;
  DWORD exitCode = STILL_ACTIVE;
  int priority = THREAD_PRIORITY_NORMAL;
  LPTHREAD_START_ROUTINE start = nullptr;
  void* parameter = nullptr;

  bool IsSignalled(DWORD) override { return state == State::Exited; }
};

// Marks a thread ended with `exitCode` and wakes its waiters.
void EndThreadObject(ThreadObject& thread, DWORD exitCode);

// The object behind GetCurrentThread() / GetCurrentProcess().
std::shared_ptr<ThreadObject> CurrentThreadObject();
std::shared_ptr<Waitable> CurrentProcessObject();

// The waitable behind a handle, pseudo-handles included; null if none.
std::shared_ptr<Waitable> ResolveWaitable(HANDLE handle);

// Leaves every mutex the calling thread owns abandoned (thread end).
void AbandonOwnedMutexes();

// ANSI code page conversions for the A forms (through the text area when it
// is linked; plain ASCII/Latin-1 otherwise).
std::u16string FromAnsi(const char* s);
std::string ToAnsi(std::u16string_view s);

}  // namespace Stand::Kernel
