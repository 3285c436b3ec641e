#include "base/thread.h"

#include <atomic>
#include <thread>

#include "stand/testing.h"

namespace Qvpf {
namespace thread_test {
namespace {

template <class Fn>
bool eventually(Fn fn) {
  for (int i = 0; i < 200000; ++i) {
    if (fn()) return true;
    std::this_thread::yield();
  }
  return fn();
}

// Runs until asked to stop and, so that the stopping state can be seen,
// until the test lets it go.
class Poller : public CNqcThread {
 public:
  void run() override {
    ++runs;
    while (!is_stop_requested() || !let_go) std::this_thread::yield();
  }
  std::atomic<int> runs{0};
  std::atomic<bool> let_go{false};
};

struct Target final : INqcRunnable {
  void run() override { ++runs; }
  void release() override { ++releases; }
  std::atomic<int> runs{0};
  std::atomic<int> releases{0};
};

class NqcThreadTest : public Stand::MachineTest {};

TEST_F(NqcThreadTest, StatesOfAThreadThatIsStartedAndStopped) {
  Poller* t = new Poller();
  EXPECT_EQ(t->get_state(), NQC_THREAD_IDLE);
  t->start();  // not created yet: nothing
  EXPECT_EQ(t->get_state(), NQC_THREAD_IDLE);
  ASSERT_EQ(t->create(nullptr, 0), 0);
  EXPECT_EQ(t->get_state(), NQC_THREAD_CREATED);
  EXPECT_EQ(t->create(nullptr, 0), -2);  // the first thread is not lost
  t->suspend();  // a created thread is not running: nothing
  t->resume();
  EXPECT_EQ(t->get_state(), NQC_THREAD_CREATED);

  t->start();
  EXPECT_EQ(t->get_state(), NQC_THREAD_RUNNING);
  t->start();  // a second start does nothing
  t->resume();  // running: nothing
  EXPECT_EQ(t->get_state(), NQC_THREAD_RUNNING);
  ASSERT_TRUE(eventually([&] { return t->runs.load() == 1; }));

  t->stop();
  EXPECT_EQ(t->get_state(), NQC_THREAD_STOPPING);
  EXPECT_TRUE(t->is_stop_requested());
  t->let_go = true;
  t->join();
  EXPECT_EQ(t->get_state(), NQC_THREAD_IDLE);  // also after a stop request
  EXPECT_EQ(t->runs.load(), 1);
  t->stop();  // a second stop does nothing
  EXPECT_EQ(t->get_state(), NQC_THREAD_IDLE);
  t->release();  // the thread has ended: no wait
}

TEST_F(NqcThreadTest, StopOnASuspendedThreadResumesIt) {
  Poller* t = new Poller();
  ASSERT_EQ(t->create(nullptr, 0), 0);
  t->start();
  ASSERT_TRUE(eventually([&] { return t->runs.load() == 1; }));
  t->suspend();
  EXPECT_EQ(t->get_state(), NQC_THREAD_SUSPENDED);
  t->stop();
  EXPECT_EQ(t->get_state(), NQC_THREAD_STOPPING);
  t->let_go = true;
  t->join();  // it saw the request and returned
  EXPECT_EQ(t->get_state(), NQC_THREAD_IDLE);
  t->release();
}

TEST_F(NqcThreadTest, SuspendAndResume) {
  Poller* t = new Poller();
  ASSERT_EQ(t->create(nullptr, 0), 0);
  t->start();
  t->suspend();
  EXPECT_EQ(t->get_state(), NQC_THREAD_SUSPENDED);
  t->suspend();  // only from running
  EXPECT_EQ(t->get_state(), NQC_THREAD_SUSPENDED);
  t->resume();
  EXPECT_EQ(t->get_state(), NQC_THREAD_RUNNING);
  t->let_go = true;
  t->stop();
  t->join();
  t->release();
}

TEST_F(NqcThreadTest, TargetRunsInsteadAndIsReleasedWithTheThread) {
  Target target;
  INqcThread* t = nullptr;
  ASSERT_EQ(nqc_create_thread(&target, &t, 0), 0);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->get_target(), &target);
  EXPECT_EQ(t->get_auto_release(), 0);
  t->start();
  t->join();
  EXPECT_EQ(target.runs.load(), 1);
  EXPECT_EQ(t->get_state(), NQC_THREAD_IDLE);
  EXPECT_EQ(target.releases.load(), 0);
  t->release();
  EXPECT_EQ(target.releases.load(), 1);
}

TEST_F(NqcThreadTest, AutoReleaseThreadDestroysItself) {
  Target target;
  CNqcThread* t = nullptr;
  ASSERT_EQ(nqc_create_thread(&target, &t, 1), 0);
  t->start();
  // The object is gone once the target was released from the thread's own
  // destructor; it must not have waited for itself.
  EXPECT_TRUE(eventually([&] { return target.releases.load() == 1; }));
  EXPECT_EQ(target.runs.load(), 1);
}

TEST_F(NqcThreadTest, CreateThreadRejectsANullOut) {
  EXPECT_EQ(nqc_create_thread(nullptr, static_cast<INqcThread**>(nullptr), 0), -2);
}

}  // namespace

}  // namespace thread_test
}  // namespace Qvpf
