// The base of every value class: the answers of the types that do not
// support an operation, and the generic text and octet conversions.
#pragma once

#include "values/alloc.h"
#include "values/value.h"

namespace Qvpf {

class CNqsSnmpValueBase : public virtual INqsSnmpValue {
 public:
  int32_t accept(INqsValueVisitor* visitor) override { return NQC_E_NOTSUPPORTED; }
  void release() override { destroy(NQC_DESTROY_FREE); }
  INqsObjectId* as_object_id() override { return nullptr; }
  void query(uint32_t id, void** out) override;
  bool is_valid() override { return true; }
  int32_t get_int32(int32_t* error) override { return unsupported(error, -1); }
  uint32_t get_uint32(int32_t* error) override { return unsupported(error, 0xFFFFFFFFu); }
  INqcString* to_text(int32_t* error) override;
  int32_t write_text(INqcString* target) override { return NQC_E_NOTSUPPORTED; }
  const uint8_t* get_octets(uint64_t* length, int32_t* error) override;
  INqcString* to_octets(int32_t* error) override;
  int32_t write_octets(INqcString* target) override;
  uint16_t get_uint16(int32_t* error) override { return unsupported(error, uint16_t{0xFFFF}); }
  uint32_t get_high32(int32_t* error) override { return unsupported(error, 0xFFFFFFFFu); }
  uint32_t get_low32(int32_t* error) override { return unsupported(error, 0xFFFFFFFFu); }
  int32_t set_int32(int32_t value) override { return NQC_E_NOTSUPPORTED; }
  int32_t set_uint32(uint32_t value) override { return NQC_E_NOTSUPPORTED; }
  int32_t set_text(const char* text) override { return NQC_E_NOTSUPPORTED; }
  int32_t set_text_from(INqcString* text) override;
  int32_t set_octets(const uint8_t* data, uint64_t length) override { return NQC_E_NOTSUPPORTED; }
  int32_t set_octets_from(INqcString* octets) override;
  int32_t set_uint16(uint16_t value) override { return NQC_E_NOTSUPPORTED; }
  int32_t set_high32(uint32_t value) override { return NQC_E_NOTSUPPORTED; }
  int32_t set_low32(uint32_t value) override { return NQC_E_NOTSUPPORTED; }
  uint64_t get_length() override { return 0; }
  uint64_t get_index_length(int32_t implied) override { return get_length(); }
  uint32_t get_index_element(uint64_t position, int32_t* error) override { return unsupported(error, 0xFFFFFFFFu); }
  int32_t append_index_to(INqsObjectId* target, int32_t implied) override { return NQC_E_NOTSUPPORTED; }
  int32_t write_index_to(INqsObjectId* target, int32_t implied) override { return NQC_E_NOTSUPPORTED; }
  int32_t read_index_from(INqsObjectId* source, int32_t implied, uint32_t max) override {
    return NQC_E_NOTSUPPORTED;
  }

  // The destructor slot (netprobe/abi.h): NQC_DESTROY_FREE frees the memory.
  virtual void destroy(unsigned flags) = 0;
  // Prepares a freshly constructed object; the factory calls it once.
  virtual int32_t init() { return NQC_OK; }

 protected:
  CNqsSnmpValueBase() = default;
  CNqsSnmpValueBase(const CNqsSnmpValueBase&) = delete;
  CNqsSnmpValueBase& operator=(const CNqsSnmpValueBase&) = delete;
  ~CNqsSnmpValueBase() = default;

  template <class R>
  static R unsupported(int32_t* error, R result) {
    if (error) *error = NQC_E_NOTSUPPORTED;
    return result;
  }
  static void report(int32_t* error, int32_t code) {
    if (error) *error = code;
  }
};

// The destroy of a concrete class T: runs its destructor and frees the block
// (a most-derived object starts where nqs_new placed it).
#define NQS_VALUE_DESTROY(T)                        \
  void destroy(unsigned flags) override {           \
    this->~T();                                     \
    if (flags & NQC_DESTROY_FREE) nqs_free(this);   \
  }

// The clone of a concrete class T: a new T made from `args`, `init`, then
// `assign` from `self`; on a failure the new object is released.
template <class T, class... Args>
T* nqs_clone(INqsSnmpValue* self, int32_t* error, Args... args) {
  T* copy = nqs_new<T>(args...);
  int32_t code = copy ? copy->init() : NQC_E_OUTOFMEMORY;
  if (code == NQC_OK) code = copy->assign(self);
  if (error) *error = code;
  if (code != NQC_OK && copy) {
    copy->release();
    copy = nullptr;
  }
  return copy;
}

// The class view that `query` answers for `id`, or null.
template <class T>
T* nqs_query(INqsSnmpValue* value, uint32_t id) {
  void* view = nullptr;
  if (value) value->query(id, &view);
  return static_cast<T*>(view);
}

}  // namespace Qvpf
