// Per-thread store for library state that would otherwise be global: every
// thread gets its own cleared block of 262144 bytes, and each former global
// lives at a fixed offset in it. Slots are packed back to back without
// padding, so values are read and written by copying (see CNqcThreadVar).
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "base/sync.h"

namespace Qvpf {

class CNqcThreadStore {
 public:
  static constexpr uint64_t kBlockSize = 0x40000;
  static constexpr uint64_t kNoSlot = ~uint64_t{0};

  CNqcThreadStore();
  ~CNqcThreadStore();
  CNqcThreadStore(const CNqcThreadStore&) = delete;
  CNqcThreadStore& operator=(const CNqcThreadStore&) = delete;

  // The offset of a new slot of `size` bytes, or kNoSlot when it does not
  // fit below the block's last byte.
  uint64_t allocate(uint64_t size);
  // The calling thread's address of a slot, creating its cleared block on
  // first use; null when the block cannot be allocated or the offset is
  // not a slot.
  void* address(uint64_t offset);
  // Frees the calling thread's block; its next access starts cleared.
  void release_thread_block();

 private:
  DWORD tls_index_;
  uint64_t block_size_ = kBlockSize;
  uint64_t next_offset_ = 0;
  CNqcCriticalSection guard_;
};

// Registered for a former global with an initialiser: puts the initial value
// into the calling thread's slot.
class CNqcThreadVarBase {
 public:
  virtual void reinit() = 0;        // 0
  virtual void release_slot() {}    // 1
  uint64_t offset() const { return offset_; }

 protected:
  CNqcThreadVarBase() = default;
  ~CNqcThreadVarBase() = default;
  uint64_t offset_ = CNqcThreadStore::kNoSlot;
};

class CNqcThreadVarRegistry {
 public:
  // The store whose thread blocks release_all frees (null: the process's).
  explicit CNqcThreadVarRegistry(CNqcThreadStore* store = nullptr) : store_(store) {}
  void add(CNqcThreadVarBase* descriptor);
  // Initial values back into every registered slot of the calling thread.
  void reinit_all();
  // Every descriptor's release_slot, then the thread's block is freed.
  void release_all();

 private:
  std::vector<CNqcThreadVarBase*> list_;
  CNqcThreadStore* store_;
  CNqcCriticalSection guard_;
};

// The process's store and registry, created on first use.
CNqcThreadStore* nqc_thread_store();
CNqcThreadVarRegistry* nqc_thread_var_registry();
// Process-exit teardown: registry, the calling thread's block, the store.
void nqc_thread_store_shutdown();

// A former global of type T with an initial value. Construct statically;
// reach the calling thread's copy through get/set (or address, for code that
// copies in and out itself).
template <class T>
class CNqcThreadVar final : public CNqcThreadVarBase {
 public:
  explicit CNqcThreadVar(const T& initial, CNqcThreadStore* store = nqc_thread_store(),
                         CNqcThreadVarRegistry* registry = nqc_thread_var_registry())
      : store_(store), initial_(initial) {
    offset_ = store_->allocate(sizeof(T));
    if (offset_ == CNqcThreadStore::kNoSlot) return;  // never used, never registered
    reinit();
    registry->add(this);
  }
  void reinit() override {
    if (void* p = address()) std::memcpy(p, &initial_, sizeof(T));
  }
  void* address() const { return offset_ == CNqcThreadStore::kNoSlot ? nullptr : store_->address(offset_); }
  T get() const {
    T value{};
    if (const void* p = address()) std::memcpy(&value, p, sizeof(T));
    return value;
  }
  void set(const T& value) {
    if (void* p = address()) std::memcpy(p, &value, sizeof(T));
  }

 private:
  CNqcThreadStore* store_;
  const T initial_;
};

// A former function-local static (no initial value: it starts cleared).
class CNqcThreadSlot {
 public:
  explicit CNqcThreadSlot(CNqcThreadStore* store = nqc_thread_store()) : store_(store) {}
  bool allocate(uint64_t size) {
    offset_ = store_->allocate(size);
    return offset_ != CNqcThreadStore::kNoSlot;
  }
  void* address() const { return offset_ == CNqcThreadStore::kNoSlot ? nullptr : store_->address(offset_); }

 private:
  CNqcThreadStore* store_;
  uint64_t offset_ = CNqcThreadStore::kNoSlot;
};

}  // namespace Qvpf
