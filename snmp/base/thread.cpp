/*
 * Runs one system thread through a state field that the owner's calls and the thread's body both
 * change under guard_. create makes the thread suspended, start lets it go, and thread_main runs
 * the target, or the object's own run when there is none, then marks the state idle. Stopping is
 * cooperative: stop only sets a flag, which the body has to read through is_stop_requested. The
 * target is released with the object.
 */
#include "base/thread.h"

#include <new>

#include "stand/handles.h"  // CloseHandle

namespace Qvpf {

CNqcThread::CNqcThread() = default;

CNqcThread::~CNqcThread() {
  if (thread_) {
    // An auto-release thread destroys its object from its own body; waiting
    // for itself would never end.
    if (GetCurrentThreadId() != thread_id_) WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
    thread_ = nullptr;
    thread_id_ = 0;
  }
  // Comes after the wait, since until then the body may still be inside the target's run.
  if (target_) {
    target_->release();
    target_ = nullptr;
  }
}

void CNqcThread::release() { delete this; }

int32_t CNqcThread::create(INqcRunnable* target, int32_t auto_release) {
  if (thread_) return NQC_E_INVALIDARG;  // a second thread would lose the first
  unsigned id = 0;
  // Suspended creation lets the fields below be stored before the body can read them.
  uintptr_t handle = _beginthreadex(nullptr, 0, &CNqcThread::thread_main, this, CREATE_SUSPENDED, &id);
  if (handle == 0) return NQC_E_OUTOFMEMORY;
  CNqcScopedLock lock(&guard_);
  thread_ = reinterpret_cast<HANDLE>(handle);
  thread_id_ = id;
  auto_release_ = auto_release;
  target_ = target;
  state_.store(NQC_THREAD_CREATED, std::memory_order_release);
  stop_requested_ = 0;
  return NQC_OK;
}

unsigned WINAPI CNqcThread::thread_main(void* self) {
  auto* thread = static_cast<CNqcThread*>(self);
  if (INqcRunnable* target = thread->get_target()) {
    target->run();
  } else {
    thread->run();
  }
  {
    // The lock ends with this block because the release below may destroy guard_.
    CNqcScopedLock lock(&thread->guard_);
    thread->state_.store(NQC_THREAD_IDLE, std::memory_order_release);
  }
  if (thread->get_auto_release() == 1) thread->release();
  return 0;
}

void CNqcThread::start() {
  CNqcScopedLock lock(&guard_);
  if (state_.load() != NQC_THREAD_CREATED) return;
  // The lock covers both steps: a body that ends at once must wait to store idle, or running would
  // overwrite it.
  ResumeThread(thread_);
  state_.store(NQC_THREAD_RUNNING, std::memory_order_release);
}

void CNqcThread::suspend() {
  {
    CNqcScopedLock lock(&guard_);
    if (state_.load() != NQC_THREAD_RUNNING) return;
    state_.store(NQC_THREAD_SUSPENDED, std::memory_order_release);
  }
  SuspendThread(thread_);
}

void CNqcThread::resume() {
  CNqcScopedLock lock(&guard_);
  if (state_.load() != NQC_THREAD_SUSPENDED) return;
  ResumeThread(thread_);
  state_.store(NQC_THREAD_RUNNING, std::memory_order_release);
}

void CNqcThread::stop() {
  CNqcScopedLock lock(&guard_);
  if (stop_requested_) return;
  // A suspended thread could not read the flag and end.
  if (state_.load() == NQC_THREAD_SUSPENDED) ResumeThread(thread_);
  state_.store(NQC_THREAD_STOPPING, std::memory_order_release);
  stop_requested_ = 1;
}

void CNqcThread::join() {
  // Waits without holding guard_, which the body needs in order to finish.
  if (thread_) WaitForSingleObject(thread_, INFINITE);
}

bool CNqcThread::is_stop_requested() {
  CNqcScopedLock lock(&guard_);
  return stop_requested_ == 1;
}

int32_t nqc_create_thread(INqcRunnable* target, CNqcThread** thread, int32_t auto_release) {
  if (!thread) return NQC_E_INVALIDARG;
  *thread = nullptr;
  CNqcThread* object = new (std::nothrow) CNqcThread();
  if (!object) return NQC_E_OUTOFMEMORY;
  // On failure the object has not taken the target, so releasing the object leaves the target to
  // the caller.
  if (object->create(target, auto_release) != NQC_OK) {
    object->release();
    return NQC_E_OUTOFMEMORY;
  }
  *thread = object;
  return NQC_OK;
}

int32_t nqc_create_thread(INqcRunnable* target, INqcThread** thread, int32_t auto_release) {
  if (!thread) return NQC_E_INVALIDARG;
  CNqcThread* object = nullptr;
  int32_t result = nqc_create_thread(target, &object, auto_release);
  *thread = object;
  return result;
}

}  // namespace Qvpf
