// The base of every thread netprobe starts: one system thread, created
// suspended, and a small state machine through which its owner starts,
// suspends, resumes, asks to stop and joins it.
#pragma once

#include <atomic>
#include <cstdint>

#include "base/sync.h"
#include "netprobe/abi.h"

namespace Qvpf {

// An object whose `run` a thread executes instead of its own.
struct INqcRunnable {
  virtual void run() = 0;      // 0
  virtual void release() = 0;  // 1
 protected:
  ~INqcRunnable() = default;
};

enum : int32_t {
  NQC_THREAD_CREATED = 0,
  NQC_THREAD_IDLE = 1,
  NQC_THREAD_STOPPING = 2,
  NQC_THREAD_RUNNING = 3,
  NQC_THREAD_SUSPENDED = 4,
};

struct INqcThread {
  virtual void release() = 0;              // 0
  virtual void run() = 0;                  // 1
  virtual void start() = 0;                // 2
  virtual void suspend() = 0;              // 3
  virtual void resume() = 0;               // 4
  virtual void stop() = 0;                 // 5
  virtual void join() = 0;                 // 6
  virtual int32_t get_state() = 0;         // 7
  virtual INqcRunnable* get_target() = 0;  // 8
  virtual int32_t get_auto_release() = 0;  // 9
 protected:
  ~INqcThread() = default;
};

class CNqcThread : public virtual INqcThread {
 public:
  CNqcThread();
  CNqcThread(const CNqcThread&) = delete;
  CNqcThread& operator=(const CNqcThread&) = delete;

  void release() override;
  void run() override {}
  void start() override;
  void suspend() override;
  void resume() override;
  void stop() override;
  void join() override;
  int32_t get_state() override { return state_.load(std::memory_order_acquire); }
  INqcRunnable* get_target() override { return target_; }
  int32_t get_auto_release() override { return auto_release_; }

  // Creates the system thread, suspended; it runs from `start` on. The
  // target (may be null) is owned from here on. -3 when the thread cannot
  // be created, -2 when this object already has one.
  int32_t create(INqcRunnable* target, int32_t auto_release);
  bool is_stop_requested();
  DWORD thread_id() const { return thread_id_; }
  static void sleep(DWORD milliseconds) { Sleep(milliseconds); }

 protected:
  // Joins the thread (owners make `run` return first), then releases the
  // target.
  virtual ~CNqcThread();

 private:
  static unsigned WINAPI thread_main(void* self);

  HANDLE thread_ = nullptr;
  DWORD thread_id_ = 0;
  INqcRunnable* target_ = nullptr;
  std::atomic<int32_t> state_{NQC_THREAD_IDLE};
  int32_t auto_release_ = 0;
  CNqcCriticalSection guard_;
  uint8_t stop_requested_ = 0;
};

// A plain thread running `target`; on failure *thread is null and -3.
int32_t nqc_create_thread(INqcRunnable* target, CNqcThread** thread, int32_t auto_release);
int32_t nqc_create_thread(INqcRunnable* target, INqcThread** thread, int32_t auto_release);

}  // namespace Qvpf
