// The one implementation of INqcPtrList: a circular doubly linked chain
// with a sentinel, an element count and an element policy held by value.
#pragma once

#include <cstdint>
#include <new>

#include "netprobe/ptr_list.h"

namespace Qvpf {

// Owns its elements: gives them up through their `release`.
template <class T>
class CNqcReleasePolicy final : public INqcElementPolicy<T> {
 public:
  T* adopt(T* element) override { return element; }
  void dispose(T* element) override {
    if (element) element->release();
  }
};

// Owns nothing (static objects such as stream factories, borrowed sinks).
template <class T>
class CNqcKeepPolicy final : public INqcElementPolicy<T> {
 public:
  T* adopt(T* element) override { return element; }
  void dispose(T*) override {}
};

// A position holds one node of the list that made it; the owner is kept so
// that a list ignores positions of other lists instead of corrupting itself.
class CNqcPtrListPosition final : public INqcPtrListPosition {
 public:
  CNqcPtrListPosition(const void* owner, void* node) : owner_(owner), node_(node) {}
  void release() override { destroy(NQC_DESTROY_FREE); }
  void destroy(unsigned flags) override {
    if (flags & NQC_DESTROY_FREE) delete this;
  }
  const void* owner() const { return owner_; }
  void* node() const { return node_; }
  void set_node(void* node) { node_ = node; }

 private:
  ~CNqcPtrListPosition() = default;
  const void* owner_;
  void* node_;
};

template <class T, class Policy>
class CNqcPtrList final : public INqcPtrList<T> {
 public:
  CNqcPtrList() {
    sentinel_.next = &sentinel_;
    sentinel_.prev = &sentinel_;
  }
  CNqcPtrList(const CNqcPtrList&) = delete;
  CNqcPtrList& operator=(const CNqcPtrList&) = delete;
  ~CNqcPtrList() { clear_nodes(); }

  // A heap list, as the factories hand it out; null when memory runs out.
  static CNqcPtrList* create(int32_t* result) {
    CNqcPtrList* list = new (std::nothrow) CNqcPtrList();
    if (result) *result = list ? NQC_OK : NQC_E_OUTOFMEMORY;
    return list;
  }

  int32_t add_head(T* element) override { return insert_before(sentinel_.next, element); }
  int32_t add_tail(T* element) override { return insert_before(&sentinel_, element); }

  void remove_head() override {
    if (count_ != 0) remove_node(sentinel_.next);
  }
  void remove_tail() override {
    if (count_ != 0) remove_node(sentinel_.prev);
  }
  void remove_all() override {
    while (count_ != 0) remove_head();
  }
  uint64_t get_count() override { return count_; }

  INqcPtrListPosition* create_position(int32_t* result) override {
    CNqcPtrListPosition* position = new (std::nothrow) CNqcPtrListPosition(this, sentinel_.next);
    if (result) *result = position ? NQC_OK : NQC_E_OUTOFMEMORY;
    return position;
  }
  void reset_position(INqcPtrListPosition* position) override {
    if (CNqcPtrListPosition* p = own(position)) p->set_node(sentinel_.next);
  }
  void release_position(INqcPtrListPosition* position) override {
    if (position) position->release();
  }
  T* get_at(INqcPtrListPosition* position) override {
    Node* node = node_of(position);
    return node && node != &sentinel_ ? node->element : nullptr;
  }
  void move_next(INqcPtrListPosition* position) override {
    Node* node = node_of(position);
    if (node && node != &sentinel_) own(position)->set_node(node->next);
  }
  void remove_at(INqcPtrListPosition* position) override {
    Node* node = node_of(position);
    if (!node || count_ == 0 || node == &sentinel_) return;
    own(position)->set_node(node->next);
    unlink(node);
  }
  INqcElementPolicy<T>* get_policy() override { return &policy_; }
  void release() override { delete this; }

 private:
  struct Node {
    Node* next;
    Node* prev;
    T* element;
  };

  CNqcPtrListPosition* own(INqcPtrListPosition* position) {
    auto* p = static_cast<CNqcPtrListPosition*>(position);
    return p && p->owner() == this ? p : nullptr;
  }
  Node* node_of(INqcPtrListPosition* position) {
    CNqcPtrListPosition* p = own(position);
    return p ? static_cast<Node*>(p->node()) : nullptr;
  }

  int32_t insert_before(Node* at, T* element) {
    if (!element) return NQC_E_INVALIDARG;
    T* stored = policy_.adopt(element);
    if (!stored) return NQC_E_OUTOFMEMORY;
    Node* node = new (std::nothrow) Node{at, at->prev, stored};
    if (!node) return NQC_E_OUTOFMEMORY;
    at->prev->next = node;
    at->prev = node;
    ++count_;
    return NQC_OK;
  }

  // Unlinks and frees the node; the count drops before anything is disposed.
  T* unlink(Node* node) {
    node->prev->next = node->next;
    node->next->prev = node->prev;
    T* element = node->element;
    delete node;
    --count_;
    return element;
  }
  void remove_node(Node* node) { policy_.dispose(unlink(node)); }

  void clear_nodes() {
    while (count_ != 0) remove_head();
    // Nodes still linked although the count is 0 cannot exist; the chain
    // is walked anyway so that nothing leaks if they ever do.
    Node* node = sentinel_.next;
    while (node != &sentinel_) {
      Node* next = node->next;
      delete node;
      node = next;
    }
    sentinel_.next = sentinel_.prev = &sentinel_;
  }

  Node sentinel_{nullptr, nullptr, nullptr};
  uint64_t count_ = 0;
  Policy policy_;
};

}  // namespace Qvpf
