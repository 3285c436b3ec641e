#include "v3/thread_store.h"

#include <cstdlib>
#include <unordered_map>

namespace Qvpf {
namespace {
// Each thread's block of each store. The compiler's thread-local storage
// rather than the kernel stand-in's: a machine reset between tests would
// drop the stand-in's entries and with them every thread's state.
thread_local std::unordered_map<const CNqcThreadStore*, unsigned char*> t_blocks;
}  // namespace

CNqcThreadStore::CNqcThreadStore() : tls_index_(TlsAlloc()) {}

CNqcThreadStore::~CNqcThreadStore() {
  release_thread_block();
  if (tls_index_ != TLS_OUT_OF_INDEXES) TlsFree(tls_index_);
}

uint64_t CNqcThreadStore::allocate(uint64_t size) {
  CNqcScopedLock lock(&guard_);
  // A slot never ends at the block's very end: the last byte stays unused.
  if (size >= block_size_ || next_offset_ + size >= block_size_) return kNoSlot;
  uint64_t offset = next_offset_;
  next_offset_ += size;
  return offset;
}

void* CNqcThreadStore::address(uint64_t offset) {
  if (tls_index_ == TLS_OUT_OF_INDEXES) return nullptr;
  CNqcScopedLock lock(&guard_);
  if (offset >= next_offset_) return nullptr;
  unsigned char*& block = t_blocks[this];
  if (!block) {
    block = static_cast<unsigned char*>(std::calloc(1, static_cast<size_t>(block_size_)));
    if (!block) return nullptr;
  }
  return block + offset;
}

void CNqcThreadStore::release_thread_block() {
  if (tls_index_ == TLS_OUT_OF_INDEXES) return;
  auto it = t_blocks.find(this);
  if (it == t_blocks.end()) return;
  std::free(it->second);
  t_blocks.erase(it);
}

void CNqcThreadVarRegistry::add(CNqcThreadVarBase* descriptor) {
  CNqcScopedLock lock(&guard_);
  list_.push_back(descriptor);
}

void CNqcThreadVarRegistry::reinit_all() {
  std::vector<CNqcThreadVarBase*> list;
  {
    CNqcScopedLock lock(&guard_);
    list = list_;
  }
  for (CNqcThreadVarBase* d : list) d->reinit();
}

void CNqcThreadVarRegistry::release_all() {
  std::vector<CNqcThreadVarBase*> list;
  {
    CNqcScopedLock lock(&guard_);
    list = list_;
  }
  for (CNqcThreadVarBase* d : list) d->release_slot();
  (store_ ? store_ : nqc_thread_store())->release_thread_block();
}

namespace {
CNqcThreadStore* g_store = nullptr;
CNqcThreadVarRegistry* g_registry = nullptr;
}  // namespace

// First use is during static initialisation on the loading thread, so the
// lazy creation does not race.
CNqcThreadStore* nqc_thread_store() {
  if (!g_store) g_store = new CNqcThreadStore;
  return g_store;
}

CNqcThreadVarRegistry* nqc_thread_var_registry() {
  if (!g_registry) g_registry = new CNqcThreadVarRegistry;
  return g_registry;
}

void nqc_thread_store_shutdown() {
  delete g_registry;
  g_registry = nullptr;
  delete g_store;  // frees the calling thread's block and the index
  g_store = nullptr;
}

}  // namespace Qvpf
