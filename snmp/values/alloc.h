// The allocator of the value objects and their buffers. Tests can make it
// fail from the n-th allocation on, to walk the out-of-memory paths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

namespace Qvpf {

void* nqs_alloc(size_t size);
void* nqs_realloc(void* block, size_t size);  // null on failure, block untouched
void nqs_free(void* block);

// After `count` more successful allocations every one fails; a negative
// count switches failures off (the start state).
void nqs_fail_allocations_after(int64_t count);

// Constructs a T in a block of nqs_alloc; null when memory runs out.
template <class T, class... Args>
T* nqs_new(Args&&... args) {
  void* block = nqs_alloc(sizeof(T));
  return block ? new (block) T(std::forward<Args>(args)...) : nullptr;
}

}  // namespace Qvpf
