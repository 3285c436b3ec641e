// The one implementation of INqcString.
#include <cstring>

#include "values/alloc.h"
#include "values/value.h"

namespace Qvpf {

namespace {

// The content sits in one block of length_ + 1 bytes, and data_ is null exactly while length_ is
// 0. Changes that need memory fill a new block before freeing the old one, so a failure leaves the
// string intact and the source may be the string's own data.
class CNqcString final : public INqcString {
 public:
  // The object lives in the values' allocator, so the destructor is run by hand and the memory
  // returned there. Nothing may touch the object afterwards.
  void release() override {
    nqs_free(data_);
    this->~CNqcString();
    nqs_free(this);
  }
  uint64_t get_length() override { return length_; }
  const char* get_data() override { return length_ ? data_ : nullptr; }

  int32_t assign(const char* data, uint64_t length) override {
    // Tested before the pointer, so null with length 0 empties the string.
    if (length == 0) {
      nqs_free(data_);
      data_ = nullptr;
      length_ = 0;
      return NQC_OK;
    }
    if (!data) return NQC_E_INVALIDARG;
    char* block = allocate(length);
    if (!block) return NQC_E_OUTOFMEMORY;
    std::memcpy(block, data, length);  // data may lie in the old block
    block[length] = 0;
    nqs_free(data_);
    data_ = block;
    length_ = length;
    return NQC_OK;
  }
  int32_t assign_text(const char* text) override { return assign(text, text ? std::strlen(text) : 0); }

  int32_t append(const char* data, uint64_t length) override {
    if (length == 0) return NQC_OK;
    if (!data) return NQC_E_INVALIDARG;
    // Keeps length_ + length + 1 from wrapping. With 10 bytes held, at most SIZE_MAX - 11 can be
    // added.
    if (length > SIZE_MAX - 1 - length_) return NQC_E_OUTOFMEMORY;
    char* block = allocate(length_ + length);
    if (!block) return NQC_E_OUTOFMEMORY;
    if (length_) std::memcpy(block, data_, length_);
    std::memcpy(block + length_, data, length);
    block[length_ + length] = 0;
    nqs_free(data_);
    data_ = block;
    length_ += length;
    return NQC_OK;
  }
  int32_t append_text(const char* text) override { return text ? append(text, std::strlen(text)) : NQC_OK; }
  int32_t append_string(INqcString* other) override {
    return other ? append(other->get_data(), other->get_length()) : NQC_OK;
  }

  int32_t clone(INqcString** out) override {
    if (!out) return NQC_E_INVALIDARG;
    int32_t error = NQC_OK;
    INqcString* copy = nqc_create_string(&error);
    if (copy) error = copy->assign(data_, length_);
    if (error != NQC_OK && copy) {
      copy->release();
      copy = nullptr;
    }
    *out = copy;
    return error;
  }

  bool equals(const char* data, uint64_t length) override {
    // Settled first, so memcmp is never given the null data_ of an empty string.
    if (length == 0) return length_ == 0;
    return data && length == length_ && std::memcmp(data, data_, length) == 0;
  }
  bool equals_text(const char* text) override { return text && equals(text, std::strlen(text)); }
  bool equals_string(INqcString* other) override {
    return other && equals(other->get_data(), other->get_length());
  }

 private:
  ~CNqcString() = default;
  static char* allocate(uint64_t length) {
    // SIZE_MAX + 1 would wrap to a request for 0 bytes.
    if (length >= SIZE_MAX) return nullptr;
    return static_cast<char*>(nqs_alloc(static_cast<size_t>(length) + 1));
  }

  uint64_t length_ = 0;
  char* data_ = nullptr;
};

}  // namespace

INqcString* nqc_create_string(int32_t* error) {
  INqcString* string = nqs_new<CNqcString>();
  if (error) *error = string ? NQC_OK : NQC_E_OUTOFMEMORY;
  return string;
}

}  // namespace Qvpf
