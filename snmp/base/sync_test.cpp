/*
 * Tests the semaphore, the recursive critical section, the reader/writer lock and the library
 * helpers. The lock tests start threads that must block, poll counts() until those threads are
 * registered as waiting, and only then unlock, so the order of arrival is fixed without timed
 * sleeps. Atomics record who got in, and the counters show to whom the lock was handed.
 */
#include "base/sync.h"

#include <atomic>
#include <thread>
#include <vector>

#include "stand/testing.h"
#include "win/sysinfo.h"

namespace Qvpf {
namespace {

class NqcSyncTest : public Stand::MachineTest {};

// Polls (never sleeps for a fixed time) until the condition holds.
template <class Fn>
bool eventually(Fn fn) {
  // The bound makes a condition that never holds end in false rather than an endless loop.
  for (int i = 0; i < 200000; ++i) {
    if (fn()) return true;
    std::this_thread::yield();
  }
  return fn();
}

TEST_F(NqcSyncTest, Semaphore) {
  CNqcSemaphore none;
  EXPECT_EQ(none.wait(0), -1);
  EXPECT_FALSE(none.release(1));

  CNqcSemaphore s;
  // Starts with no permits, so the first zero-length wait times out at once.
  s.create(0, 2);
  ASSERT_NE(s.handle(), nullptr);
  EXPECT_EQ(s.wait(0), 1);
  EXPECT_FALSE(s.release(0));
  EXPECT_EQ(s.wait(0), 1);  // the count-0 release changed nothing
  EXPECT_TRUE(s.release(2));
  EXPECT_FALSE(s.release(1));  // beyond the maximum
  // The refused release left the count at 2: two waits succeed and the third times out.
  EXPECT_EQ(s.wait(0), 0);
  EXPECT_EQ(s.wait(0), 0);
  EXPECT_EQ(s.wait(0), 1);
}

TEST_F(NqcSyncTest, CriticalSectionIsRecursive) {
  CNqcCriticalSection section;
  CNqcScopedLock outer(&section);
  // The same thread enters a second time; a lock that isn't recursive would block here for good.
  CNqcScopedLock inner(&section);
  SUCCEED();
}

TEST_F(NqcSyncTest, UnlocksWithoutHolderChangeNothing) {
  CNqcReadWriteLock lock;
  // Both unlocks must return early, or active_readers would drop to -1.
  lock.read_unlock();
  lock.write_unlock();
  auto c = lock.counts();
  EXPECT_EQ(c.active_readers, 0);
  EXPECT_EQ(c.writer_active, 0);
  lock.read_lock();
  lock.write_unlock();  // a reader holds it, not a writer
  EXPECT_EQ(lock.counts().active_readers, 1);
  lock.read_unlock();
}

TEST_F(NqcSyncTest, ReadersQueueBehindAWaitingWriterAndGoInAsABatch) {
  CNqcReadWriteLock lock;
  std::atomic<int> readers_in{0};
  std::atomic<bool> writer_in{false};

  lock.read_lock();  // an active reader
  std::thread writer([&] {
    lock.write_lock();
    writer_in = true;
    lock.write_unlock();
  });
  // The late reader queues only if the writer is already counted, so its thread must not start
  // earlier.
  ASSERT_TRUE(eventually([&] { return lock.counts().waiting_writers == 1; }));

  // A reader arriving now waits although only readers are active.
  std::thread late_reader([&] {
    lock.read_lock();
    ++readers_in;
    lock.read_unlock();
  });
  ASSERT_TRUE(eventually([&] { return lock.counts().waiting_readers == 1; }));
  // Can't be a race: the main thread still holds its read lock and the writer is queued ahead.
  EXPECT_EQ(readers_in.load(), 0);

  lock.read_unlock();  // the writer goes next, handed over directly
  writer.join();
  // The writer's own write_unlock() admits this reader, so both threads finish without further
  // help.
  late_reader.join();
  EXPECT_TRUE(writer_in.load());
  EXPECT_EQ(readers_in.load(), 1);
  auto c = lock.counts();
  EXPECT_EQ(c.active_readers + c.waiting_readers + c.writer_active + c.waiting_writers, 0);
}

TEST_F(NqcSyncTest, LeavingWriterAdmitsAllWaitingReadersBeforeTheNextWriter) {
  CNqcReadWriteLock lock;
  std::atomic<int> inside{0};
  std::atomic<bool> release_readers{false};
  std::atomic<bool> second_writer_in{false};

  lock.write_lock();
  std::vector<std::thread> readers;
  for (int i = 0; i < 3; ++i) {
    readers.emplace_back([&] {
      lock.read_lock();
      // Each reader keeps the lock until the flag is set, which holds active_readers at 3 for the
      // checks below.
      ++inside;
      while (!release_readers) std::this_thread::yield();
      lock.read_unlock();
    });
  }
  ASSERT_TRUE(eventually([&] { return lock.counts().waiting_readers == 3; }));
  std::thread writer([&] {
    lock.write_lock();
    second_writer_in = true;
    lock.write_unlock();
  });
  ASSERT_TRUE(eventually([&] { return lock.counts().waiting_writers == 1; }));

  lock.write_unlock();
  // write_unlock() itself moves the counters, so they read 3, 0 and 1 even if no reader thread has
  // woken yet.
  auto c = lock.counts();
  EXPECT_EQ(c.active_readers, 3);  // all three at once
  EXPECT_EQ(c.waiting_readers, 0);
  EXPECT_EQ(c.waiting_writers, 1);
  ASSERT_TRUE(eventually([&] { return inside.load() == 3; }));
  // The second writer gets its turn only when the last of the three readers unlocks.
  EXPECT_FALSE(second_writer_in.load());

  release_readers = true;
  for (auto& t : readers) t.join();
  writer.join();
  EXPECT_TRUE(second_writer_in.load());
}

TEST_F(NqcSyncTest, WriterHandsOverToAWaitingWriter) {
  CNqcReadWriteLock lock;
  std::atomic<bool> second_in{false};
  lock.write_lock();
  std::thread writer([&] {
    lock.write_lock();
    // The thread ends while still holding the write lock. The lock records no owner, so the main
    // thread's later write_unlock() ends this hold.
    second_in = true;
  });
  ASSERT_TRUE(eventually([&] { return lock.counts().waiting_writers == 1; }));
  lock.write_unlock();
  EXPECT_EQ(lock.counts().writer_active, 1);  // the other writer holds it now
  writer.join();
  EXPECT_TRUE(second_in.load());

  std::atomic<bool> reader_in{false};
  std::thread reader([&] {
    lock.read_lock();
    reader_in = true;
    lock.read_unlock();
  });
  ASSERT_TRUE(eventually([&] { return lock.counts().waiting_readers == 1; }));
  EXPECT_FALSE(reader_in.load());
  lock.write_unlock();
  reader.join();
  EXPECT_TRUE(reader_in.load());
}

TEST_F(NqcSyncTest, ModuleHelpers) {
  EXPECT_EQ(nqc_load_library(nullptr, 0), nullptr);
  // Mode 0 returns null only after the plain load and the altered search path have both failed.
  EXPECT_EQ(nqc_load_library("no_such_library_here.dll", 0), nullptr);
  DWORD platform = 0;
  ASSERT_TRUE(nqc_get_os_platform(&platform));
  // 2 is the NT family, so mode 1 really unloads in the loop below.
  EXPECT_EQ(platform, 2u);

  for (int mode : {0, 1, 2}) {
    HMODULE module = nqc_load_library("kernel32.dll", mode);
    ASSERT_NE(module, nullptr) << mode;
    EXPECT_EQ(nqc_free_library(module, 7), 0);  // other modes never unload
    // Mode 2 exists for loading only, so that module is freed with mode 0.
    EXPECT_NE(nqc_free_library(module, mode == 2 ? 0 : mode), 0);
  }
}

}  // namespace
}  // namespace Qvpf
