/*
 * Exercises the per-thread store on stores built by the tests, not the process-wide one. The
 * fixture pairs a store with a registry that points at it; descriptors take a slot from the store
 * and then register themselves. Reads and writes go through the calling thread's block, while
 * reinit and release act on that block alone, so the tests check both the offsets given out and
 * what each thread sees.
 */
#include "v3/thread_store.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "stand/testing.h"

namespace {

using Qvpf::CNqcThreadStore;
using Qvpf::CNqcThreadVar;
using Qvpf::CNqcThreadVarRegistry;

class ThreadStoreTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    Stand::MachineTest::SetUp();
    store = std::make_unique<CNqcThreadStore>();
    registry = std::make_unique<CNqcThreadVarRegistry>(store.get());
  }
  void TearDown() override {
    registry.reset();
    store.reset();
    Stand::MachineTest::TearDown();
  }
  std::unique_ptr<CNqcThreadStore> store;
  std::unique_ptr<CNqcThreadVarRegistry> registry;
};

// A slot must end below 0x40000: 0x3FFFF bytes fit at 0, but one more would end at 0x40000. A
// refused request takes no space, so after 2 bytes fail at 0x3FFFE, 1 byte still fits there.
TEST_F(ThreadStoreTest, SlotsArePackedAndTheLastByteIsNeverGiven) {
  struct Case {
    std::vector<uint64_t> sizes;
    std::vector<uint64_t> offsets;
  } cases[] = {
      {{0x40000}, {CNqcThreadStore::kNoSlot}},
      {{0x3FFFF, 1}, {0, CNqcThreadStore::kNoSlot}},
      {{1, 8, 4}, {0, 1, 9}},
      {{0x3FFFE, 2, 1}, {0, CNqcThreadStore::kNoSlot, 0x3FFFE}},
      {{~uint64_t{0}, 4}, {CNqcThreadStore::kNoSlot, 0}},
  };
  for (const Case& c : cases) {
    CNqcThreadStore fresh;
    for (size_t i = 0; i < c.sizes.size(); ++i) EXPECT_EQ(fresh.allocate(c.sizes[i]), c.offsets[i]) << i;
    fresh.release_thread_block();
  }
}

TEST_F(ThreadStoreTest, ThreadsHaveTheirOwnCopies) {
  // The registry keeps plain pointers to these locals, so it must not walk its list once the test
  // body has ended.
  CNqcThreadVar<uint8_t> flag(1, store.get(), registry.get());
  CNqcThreadVar<int64_t> counter(42, store.get(), registry.get());  // at offset 1: unaligned
  EXPECT_EQ(counter.offset(), 1u);
  counter.set(7);
  int64_t seen_before = -1, seen_after = -1, seen_set = -1;
  std::thread other([&] {
    // A new thread's block starts cleared; its library start gives it the
    // initial values, not this thread's.
    seen_before = counter.get();
    registry->reinit_all();
    seen_after = counter.get();
    counter.set(99);
    seen_set = counter.get();
    // The thread's map holds raw pointers, so its block has to be freed before the thread ends.
    registry->release_all();
  });
  other.join();
  EXPECT_EQ(seen_before, 0);
  EXPECT_EQ(seen_after, 42);
  EXPECT_EQ(seen_set, 99);
  EXPECT_EQ(counter.get(), 7);
  EXPECT_EQ(flag.get(), 1);
  store->release_thread_block();
}

TEST_F(ThreadStoreTest, ReinitRestoresAndReleaseClears) {
  struct Record {
    int32_t a;
    char name[6];
  };
  CNqcThreadVar<Record> record(Record{5, "abc"}, store.get(), registry.get());
  CNqcThreadVar<int32_t> zero(0, store.get(), registry.get());
  Qvpf::CNqcThreadSlot buffer(store.get());
  ASSERT_TRUE(buffer.allocate(100));
  std::memset(buffer.address(), 0x5A, 100);
  record.set(Record{9, "xyz"});
  zero.set(3);
  registry->reinit_all();
  EXPECT_EQ(record.get().a, 5);
  EXPECT_STREQ(record.get().name, "abc");
  EXPECT_EQ(zero.get(), 0);
  // Slots without an initial value are left alone by reinit...
  EXPECT_EQ(static_cast<unsigned char*>(buffer.address())[99], 0x5A);
  // ...and release drops the whole block: everything reads 0 again.
  registry->release_all();
  EXPECT_EQ(record.get().a, 0);
  EXPECT_EQ(static_cast<unsigned char*>(buffer.address())[0], 0);
  // The reads after release_all created a new cleared block, which is freed here.
  store->release_thread_block();
}

TEST_F(ThreadStoreTest, AFailedSlotIsNeverUsed) {
  CNqcThreadStore full;
  ASSERT_EQ(full.allocate(0x3FFFF), 0u);
  CNqcThreadVar<int32_t> late(17, &full, registry.get());
  EXPECT_EQ(late.offset(), CNqcThreadStore::kNoSlot);
  EXPECT_EQ(late.address(), nullptr);
  EXPECT_EQ(late.get(), 0);
  late.set(1);  // goes nowhere
  registry->reinit_all();
  // The offset equals the end of the slots given, so it is refused before a block is created.
  EXPECT_EQ(full.address(0x3FFFF), nullptr);  // past the slots given
  full.release_thread_block();
}

}  // namespace
