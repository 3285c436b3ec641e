/*
 * Implements a binding, which owns an identifier, a value and a status, and the list of such
 * bindings, a growing array of owned pointers. Additions to the list go through insert and single
 * removals through unlink, which keep the pointers contiguous and in order. Objects passed in
 * change owner only when the call succeeds; on failure they stay with the caller. Copies are built
 * completely before they are returned, and a partly built one is released.
 */
#include "message/varbind.h"

#include <cstring>

#include "message/alloc_util.h"

namespace Qvpf {

namespace {

template <class T>
void release_object(T*& object) {
  if (object) object->release();
  object = nullptr;
}

class CNqsVarBind final : public INqsVarBind {
 public:
  CNqsVarBind() = default;
  CNqsVarBind(const CNqsVarBind&) = delete;
  CNqsVarBind& operator=(const CNqsVarBind&) = delete;

  void release() override { destroy(NQC_DESTROY_FREE); }

  // Clones the parts one after the other and stops at the first error. A null clone that reports
  // no error is treated as out of memory, so the caller never gets success with a part missing.
  // Releasing the unfinished copy also frees the identifier if the value was what failed.
  INqsVarBind* clone(int32_t* error) override {
    CNqsVarBind* copy = nqs_new<CNqsVarBind>();
    if (!copy) {
      nqs_set_error(error, NQC_E_OUTOFMEMORY);
      return nullptr;
    }
    int32_t code = NQC_OK;
    if (id_) {
      copy->id_ = id_->clone_object_id(&code);
      if (!copy->id_ && code == NQC_OK) code = NQC_E_OUTOFMEMORY;
    }
    if (code == NQC_OK && value_) {
      copy->value_ = value_->clone(&code);
      if (!copy->value_ && code == NQC_OK) code = NQC_E_OUTOFMEMORY;
    }
    if (code != NQC_OK) {
      copy->release();
      nqs_set_error(error, code);
      return nullptr;
    }
    copy->status_ = status_;
    nqs_set_error(error, NQC_OK);
    return copy;
  }

  bool equals(INqsVarBind* other) override {
    if (!other) return false;
    INqsSnmpValue* value = other->get_value();
    // A missing part matches only a missing part; testing this first means that the inner equals
    // is never called on or with null.
    if ((value_ == nullptr) != (value == nullptr)) return false;
    if (value_ && !value_->equals(value)) return false;
    INqsObjectId* id = other->get_object_id();
    if ((id_ == nullptr) != (id == nullptr)) return false;
    if (id_ && !id_->equals(id)) return false;
    return status_ == other->get_status();
  }

  int32_t set(INqsObjectId* id, INqsSnmpValue* value) override {
    // The substitute NULL value is made before either field is touched, so a failure leaves the
    // binding as it was and the identifier with the caller.
    if (!value) {
      int32_t code = NQC_E_OUTOFMEMORY;
      value = nqs_create_value(NQS_TAG_NULL, &code);
      if (!value) return code == NQC_OK ? NQC_E_OUTOFMEMORY : code;
    }
    set_object_id(id);
    set_value(value);
    return NQC_OK;
  }
  int32_t replace(INqsObjectId* id, INqsSnmpValue* value) override { return set(id, value); }

  // Passes each part to the caller if there is a place for it and releases the rest, so the
  // binding ends up empty either way. A handed-over field is set to null first, which keeps the
  // releases below from freeing it.
  void detach(INqsObjectId** id, INqsSnmpValue** value) override {
    if (id) {
      *id = id_;
      id_ = nullptr;
    }
    if (value) {
      *value = value_;
      value_ = nullptr;
    }
    release_object(id_);
    release_object(value_);
  }

  void set_object_id(INqsObjectId* id) override {
    // Setting the object already held must not release it, or the field would be left pointing at
    // freed memory.
    if (id_ != id) release_object(id_);
    id_ = id;
  }
  void set_value(INqsSnmpValue* value) override {
    if (value_ != value) release_object(value_);
    value_ = value;
  }
  INqsObjectId* get_object_id() override { return id_; }
  INqsSnmpValue* get_value() override { return value_; }
  int32_t get_status() override { return status_; }
  void set_status(int32_t status) override { status_ = status; }

  // Without NQC_DESTROY_FREE the parts are released but the object's own memory stays, with null
  // fields.
  void destroy(unsigned flags) override {
    release_object(id_);
    release_object(value_);
    if (flags & NQC_DESTROY_FREE) nqs_delete(this);
  }

 private:
  friend void nqs_delete<CNqsVarBind>(CNqsVarBind*);
  ~CNqsVarBind() = default;

  INqsObjectId* id_ = nullptr;
  INqsSnmpValue* value_ = nullptr;
  int32_t status_ = 0;
};

class CNqsVarBindList final : public INqsVarBindList {
 public:
  CNqsVarBindList() = default;
  CNqsVarBindList(const CNqsVarBindList&) = delete;
  CNqsVarBindList& operator=(const CNqsVarBindList&) = delete;

  void release() override { destroy(NQC_DESTROY_FREE); }

  INqsVarBindList* clone(int32_t* error) override {
    // An empty list needs its own path because copy_range rejects start 0 when there are no
    // bindings.
    if (count_ == 0) return nqs_create_varbind_list(error);
    return copy_range(0, count_, error);
  }

  bool equals(INqsVarBindList* other) override {
    if (!other || other->get_count() != count_) return false;
    for (uint64_t i = 0; i < count_; ++i) {
      if (!items_[i]->equals(other->get_index(i))) return false;
    }
    return true;
  }

  uint64_t get_count() override { return count_; }

  int32_t add_binding(INqsObjectId* id, INqsSnmpValue* value) override {
    return add_new(count_, id, value);
  }
  int32_t append(INqsVarBind* binding) override { return insert(count_, binding); }
  int32_t add_binding_first(INqsObjectId* id, INqsSnmpValue* value) override {
    return add_new(0, id, value);
  }
  int32_t prepend(INqsVarBind* binding) override { return insert(0, binding); }

  // The removed binding goes to the caller, who then owns it, or is released when no output is
  // given.
  int32_t remove_index(uint64_t index, INqsVarBind** out) override {
    if (index >= count_) return NQC_E_INVALIDARG;
    INqsVarBind* binding = unlink(index);
    if (out)
      *out = binding;
    else
      binding->release();
    return NQC_OK;
  }

  void take_first_parts(INqsObjectId** id, INqsSnmpValue** value) override {
    // On an empty list the outputs are not written, so the caller must set them beforehand.
    if (count_ == 0) return;
    INqsVarBind* binding = unlink(0);
    binding->detach(id, value);
    binding->release();
  }

  INqsVarBind* take_first() override { return count_ == 0 ? nullptr : unlink(0); }

  INqsVarBind* get_index(uint64_t index) override { return index < count_ ? items_[index] : nullptr; }

  INqsVarBindList* copy_range(uint64_t start, uint64_t count, int32_t* error) override {
    if (start >= count_) {
      nqs_set_error(error, NQC_E_INVALIDARG);
      return nullptr;
    }
    // Compares with what is left rather than adding start and count, which could overflow. With 5
    // bindings, start 3 and count 10, the rest is 2, so n is 2.
    uint64_t n = count < count_ - start ? count : count_ - start;
    CNqsVarBindList* copy = nqs_new<CNqsVarBindList>();
    int32_t code = copy ? copy->reserve(n) : NQC_E_OUTOFMEMORY;
    for (uint64_t i = 0; code == NQC_OK && i < n; ++i) {
      INqsVarBind* binding = items_[start + i]->clone(&code);
      // The count grows with each stored clone, so after a failure release frees exactly those
      // made so far.
      if (binding) copy->items_[copy->count_++] = binding;
      else if (code == NQC_OK) code = NQC_E_OUTOFMEMORY;
    }
    if (code != NQC_OK) {
      if (copy) copy->release();
      nqs_set_error(error, code);
      return nullptr;
    }
    nqs_set_error(error, NQC_OK);
    return copy;
  }

  // Moves pointers instead of cloning: splitting 2 off a list of 5 gives the new list bindings 0
  // and 1, and 2 to 4 slide to the front here. Room is reserved before anything moves, so a
  // failure leaves this list whole. A count above the length takes everything.
  INqsVarBindList* split_first(uint64_t count, int32_t* error) override {
    uint64_t n = count < count_ ? count : count_;
    CNqsVarBindList* head = nqs_new<CNqsVarBindList>();
    if (!head || head->reserve(n) != NQC_OK) {
      if (head) head->release();
      nqs_set_error(error, NQC_E_OUTOFMEMORY);
      return nullptr;
    }
    // For n of 0 the arrays may still be null, which memcpy and memmove must not be given.
    if (n != 0) {
      std::memcpy(head->items_, items_, n * sizeof(INqsVarBind*));
      std::memmove(items_, items_ + n, (count_ - n) * sizeof(INqsVarBind*));
    }
    head->count_ = n;
    count_ -= n;
    nqs_set_error(error, NQC_OK);
    return head;
  }

  // The index counts from 1: with three bindings and index 2, the middle one gets the status and
  // the others NQS_STATUS_OTHER_FAILED. An index of 0, a negative one or one past the end names
  // none, so all get NQS_STATUS_OTHER_FAILED.
  void apply_error(int32_t status, int64_t index) override {
    for (uint64_t i = 0; i < count_; ++i) {
      bool named = index > 0 && static_cast<uint64_t>(index) == i + 1;
      items_[i]->set_status(named ? status : NQS_STATUS_OTHER_FAILED);
    }
  }

  void set_all_status(int32_t status) override {
    for (uint64_t i = 0; i < count_; ++i) items_[i]->set_status(status);
  }

  void destroy(unsigned flags) override {
    for (uint64_t i = 0; i < count_; ++i) items_[i]->release();
    count_ = 0;
    nqs_free(items_);
    items_ = nullptr;
    capacity_ = 0;
    if (flags & NQC_DESTROY_FREE) nqs_delete(this);
  }

 private:
  friend void nqs_delete<CNqsVarBindList>(CNqsVarBindList*);
  ~CNqsVarBindList() = default;

  // Room for `n` bindings in all; the list is unchanged on failure.
  int32_t reserve(uint64_t n) {
    if (n <= capacity_) return NQC_OK;
    // Capacity starts at 4 and doubles, so needing 9 from a capacity of 4 gives 16; repeated
    // appends therefore seldom reallocate.
    uint64_t capacity = capacity_ < 4 ? 4 : capacity_;
    while (capacity < n) capacity *= 2;
    if (capacity > SIZE_MAX / sizeof(INqsVarBind*)) return NQC_E_OUTOFMEMORY;
    void* block = nqs_realloc(items_, static_cast<size_t>(capacity) * sizeof(INqsVarBind*));
    if (!block) return NQC_E_OUTOFMEMORY;
    items_ = static_cast<INqsVarBind**>(block);
    capacity_ = capacity;
    return NQC_OK;
  }

  // Callers pass an `at` of at most count_. The tail moves up one place to open the gap, and on
  // failure the binding still belongs to the caller.
  int32_t insert(uint64_t at, INqsVarBind* binding) {
    if (!binding) return NQC_E_INVALIDARG;
    if (int32_t code = reserve(count_ + 1)) return code;
    std::memmove(items_ + at + 1, items_ + at, (count_ - at) * sizeof(INqsVarBind*));
    items_[at] = binding;
    ++count_;
    return NQC_OK;
  }

  // The room is made first, so that once the binding holds the parts
  // nothing can fail and hand them back half-taken.
  int32_t add_new(uint64_t at, INqsObjectId* id, INqsSnmpValue* value) {
    if (!id) return NQC_E_INVALIDARG;
    if (int32_t code = reserve(count_ + 1)) return code;
    int32_t code = NQC_OK;
    INqsVarBind* binding = nqs_create_varbind(&code);
    if (!binding) return code;
    if ((code = binding->set(id, value)) != NQC_OK) {
      binding->release();  // empty: took nothing
      return code;
    }
    // Cannot fail for lack of room, since the reserve above already covers this one more binding.
    return insert(at, binding);
  }

  // Needs index < count_, or the length of the tail would wrap around. Ownership passes to the
  // caller.
  INqsVarBind* unlink(uint64_t index) {
    INqsVarBind* binding = items_[index];
    std::memmove(items_ + index, items_ + index + 1, (count_ - index - 1) * sizeof(INqsVarBind*));
    --count_;
    return binding;
  }

  INqsVarBind** items_ = nullptr;
  uint64_t count_ = 0;
  uint64_t capacity_ = 0;
};

}  // namespace

INqsVarBind* nqs_create_varbind(int32_t* error) { return nqs_make<CNqsVarBind>(error); }

INqsVarBindList* nqs_create_varbind_list(int32_t* error) { return nqs_make<CNqsVarBindList>(error); }

}  // namespace Qvpf
