// Helpers of the value tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "values/alloc.h"
#include "values/value.h"

namespace Qvpf {

struct ReleaseValue {
  template <class T>
  void operator()(T* object) const {
    if (object) object->release();
  }
};
template <class T>
using Owned = std::unique_ptr<T, ReleaseValue>;

inline Owned<INqsSnmpValue> MakeValue(int32_t tag) {
  int32_t error = 1;
  Owned<INqsSnmpValue> value(nqs_create_value(tag, &error));
  EXPECT_EQ(error, 0) << "tag " << tag;
  return value;
}

inline Owned<INqsObjectId> MakeOid(const char* text) {
  int32_t error = 1;
  Owned<INqsObjectId> id(nqs_create_object_id(&error));
  EXPECT_EQ(error, 0);
  if (id) {
    EXPECT_EQ(id->set_text(text), 0);
  }
  return id;
}

// The text form of a value, with its length as the string reports it.
inline std::string TextOf(INqsSnmpValue* value, int32_t* error = nullptr) {
  int32_t code = 1;
  INqcString* text = value->to_text(&code);
  if (error) *error = code;
  if (!text) return "<null>";
  std::string out(text->get_data() ? text->get_data() : "", text->get_length());
  text->release();
  return out;
}

inline std::string OctetsOf(INqsSnmpValue* value) {
  uint64_t length = 0;
  const uint8_t* data = value->get_octets(&length, nullptr);
  return std::string(reinterpret_cast<const char*>(data), length);
}

// Makes every allocation of the values fail from the n-th on, for a scope.
class FailAllocations {
 public:
  explicit FailAllocations(int64_t after) { nqs_fail_allocations_after(after); }
  ~FailAllocations() { nqs_fail_allocations_after(-1); }
};

}  // namespace Qvpf
