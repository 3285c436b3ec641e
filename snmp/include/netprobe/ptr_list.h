// The list interface through which netprobe hands collections to its
// caller (walk results) and keeps some of its own. Binary layout rules:
// netprobe/abi.h. The slot order is fixed; callers in other modules call
// these operations by position.
#pragma once

#include <cstdint>

#include "netprobe/abi.h"

namespace Qvpf {

// A place in a list. Made by `create_position`, given back through the
// list's `release_position`.
struct INqcPtrListPosition {
  virtual void release() = 0;                 // 0: deletes the position
  virtual void destroy(unsigned flags) = 0;   // 1: destructor slot
 protected:
  ~INqcPtrListPosition() = default;
};

// What a list does with the elements it is given and gives up.
template <class T>
struct INqcElementPolicy {
  virtual T* adopt(T* element) = 0;      // 0: the pointer to store
  virtual void dispose(T* element) = 0;  // 1: releases an element the list gives up
 protected:
  ~INqcElementPolicy() = default;
};

// Results: 0 success, -2 bad argument, -3 no memory.
template <class T>
struct INqcPtrList {
  virtual int32_t add_head(T* element) = 0;                          // 0
  virtual int32_t add_tail(T* element) = 0;                          // 1
  virtual void remove_head() = 0;                                    // 2
  virtual void remove_tail() = 0;                                    // 3
  virtual void remove_all() = 0;                                     // 4
  virtual uint64_t get_count() = 0;                                  // 5
  virtual INqcPtrListPosition* create_position(int32_t* result) = 0; // 6
  virtual void reset_position(INqcPtrListPosition* position) = 0;    // 7
  virtual void release_position(INqcPtrListPosition* position) = 0;  // 8
  virtual T* get_at(INqcPtrListPosition* position) = 0;              // 9
  virtual void move_next(INqcPtrListPosition* position) = 0;         // 10
  // Unlinks the element without disposing of it: the caller takes it over.
  virtual void remove_at(INqcPtrListPosition* position) = 0;         // 11
  virtual INqcElementPolicy<T>* get_policy() = 0;                    // 12
  virtual void release() = 0;                                        // 13: disposes every element
 protected:
  ~INqcPtrList() = default;
};

}  // namespace Qvpf
