/*
 * Passes allocation requests to the C heap after charging each one to a shared countdown, so a
 * chosen number succeed and the rest get null.
 */
#include "values/alloc.h"

#include <atomic>
#include <cstdlib>

namespace Qvpf {

namespace {

std::atomic<int64_t> g_allocations_left{-1};

bool may_allocate() {
  int64_t left = g_allocations_left.load();
  while (left >= 0) {
    if (left == 0) return false;
    // On a lost race `left` is reloaded, so two threads cannot both spend the last one.
    if (g_allocations_left.compare_exchange_weak(left, left - 1)) return true;
  }
  return true;
}

}  // namespace

void* nqs_alloc(size_t size) { return may_allocate() ? std::malloc(size == 0 ? 1 : size) : nullptr; }

void* nqs_realloc(void* block, size_t size) {
  return may_allocate() ? std::realloc(block, size == 0 ? 1 : size) : nullptr;
}

void nqs_free(void* block) { std::free(block); }

void nqs_fail_allocations_after(int64_t count) { g_allocations_left.store(count < 0 ? -1 : count); }

}  // namespace Qvpf
