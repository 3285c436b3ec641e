// Allocation of the message objects through the values' allocator, so that
// tests can walk the out-of-memory paths of both.
#pragma once

#include <cstdint>

#include "values/alloc.h"

namespace Qvpf {

inline void nqs_set_error(int32_t* error, int32_t code) {
  if (error) *error = code;
}

// Runs the destructor of an object made by nqs_new and frees its block.
template <class T>
void nqs_delete(T* object) {
  object->~T();
  nqs_free(object);
}

// A factory's body: a new T, 0 or -3 in *error.
template <class T>
T* nqs_make(int32_t* error) {
  T* object = nqs_new<T>();
  nqs_set_error(error, object ? 0 : -3);
  return object;
}

}  // namespace Qvpf
