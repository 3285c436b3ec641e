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

// ---- named objects shared by the processes of one machine folder ----------

#include <cstdint>
#include <map>

namespace Stand::Kernel {

// One named object as every process sees it. For events `a` is manual reset
// and `b` signalled; for mutexes `a` the recursion count and `b` abandoned;
// for semaphores `a` the count and `b` the maximum.
struct SharedRecord {
  char kind = 0;  // 'E', 'M', 'S'
  int64_t a = 0, b = 0;
  std::string owner;  // process ("pid.nonce") owning a mutex, "" if none
  DWORD ownerThread = 0;
  std::map<std::string, int64_t> openers;  // process -> objects it has open
};

// The objects' table in "<machine>/kernel": a file replaced whole under a
// machine-wide lock file; each process holds a lock on "live/<pid>" for its
// life, so a dead one (killed, or ended with handles open) is seen by pid.
// Every call with the wait lock held.
class SharedStore {
 public:
  // The store of the current machine folder; null where it cannot be kept
  // (no folder, read-only), and named objects stay within the process.
  static std::shared_ptr<SharedStore> Current();
  ~SharedStore();

  // A session: the first Lock reads the table, the last Unlock writes it
  // back if changed. Recursive.
  void Lock();
  void Unlock();
  // Within a session.
  SharedRecord* Find(const std::u16string& name);
  SharedRecord& Put(const std::u16string& name, SharedRecord record);
  void Erase(const std::u16string& name);
  void Changed() { dirty_ = true; }
  bool Alive(const std::string& process);
  // Drops the references of dead processes; false if none is left.
  bool Prune(SharedRecord& record);
  const std::string& Self() const { return self_; }

  SharedStore(std::string dir, int lockFd, int liveFd, std::string self);

 private:
  void Load();
  void Save();
  std::string dir_;
  int lockFd_ = -1;
  int liveFd_ = -1;
  std::string self_;
  int depth_ = 0;
  bool dirty_ = false;
  std::map<std::u16string, SharedRecord> records_;
  std::map<std::string, bool> alive_;  // this session's answers
};

}  // namespace Stand::Kernel
