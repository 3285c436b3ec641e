// The indexed container of owned objects: an array of pointers that
// disposes of its elements through an element policy.
#pragma once

#include <cstdint>
#include <new>
#include <vector>

#include "netprobe/ptr_list.h"

namespace Qvpf {

// Slot order fixed as for every netprobe interface (netprobe/abi.h).
template <class T>
struct INqcPtrArray {
  virtual void release() = 0;               // 0
  virtual bool is_empty() = 0;              // 1
  virtual uint64_t get_count() = 0;         // 2
  virtual T* get_at(uint64_t index) = 0;    // 3: null when not below the count
  virtual T* get_first() = 0;               // 4
  virtual void remove_all() = 0;            // 5: last first
  virtual void remove_last() = 0;           // 6
  virtual void append(T* element) = 0;      // 7: a null element is ignored
 protected:
  ~INqcPtrArray() = default;
};

template <class T>
class CNqcDeletePolicy final : public INqcElementPolicy<T> {
 public:
  T* adopt(T* element) override { return element; }
  void dispose(T* element) override { delete element; }
};

template <class T, class Policy = CNqcDeletePolicy<T>>
class CNqcPtrArray final : public virtual INqcPtrArray<T> {
 public:
  CNqcPtrArray() = default;
  CNqcPtrArray(const CNqcPtrArray&) = delete;
  CNqcPtrArray& operator=(const CNqcPtrArray&) = delete;
  ~CNqcPtrArray() { remove_all(); }

  // Null when memory runs out.
  static CNqcPtrArray* create() { return new (std::nothrow) CNqcPtrArray(); }

  void release() override { delete this; }
  bool is_empty() override { return elements_.empty(); }
  uint64_t get_count() override { return elements_.size(); }
  T* get_at(uint64_t index) override { return index < elements_.size() ? elements_[index] : nullptr; }
  T* get_first() override { return get_at(0); }
  void remove_all() override {
    while (!elements_.empty()) remove_last();
  }
  void remove_last() override {
    if (elements_.empty()) return;
    T* element = elements_.back();
    elements_.pop_back();
    policy_.dispose(element);
  }
  void append(T* element) override {
    if (!element) return;
    // An append that cannot grow the array would lose the element: it is
    // disposed of rather than leaked.
    try {
      elements_.push_back(element);
    } catch (const std::bad_alloc&) {
      policy_.dispose(element);
    }
  }

 private:
  std::vector<T*> elements_;
  Policy policy_;
};

}  // namespace Qvpf
