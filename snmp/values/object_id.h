// The OBJECT IDENTIFIER value. It keeps the dotted text as given and a
// cached count of its components, and works on the text: appending with a
// '.', cutting at the n-th '.', converting one component to a number only
// when it is asked for.
#pragma once

#include "base/text.h"
#include "values/value_base.h"

namespace Qvpf {

class CNqsObjectId : public INqsObjectId, public CNqsSnmpValueBase {
 public:
  CNqsObjectId() = default;

  // INqsSnmpValue
  int32_t accept(INqsValueVisitor* visitor) override;
  INqsSnmpValue* clone(int32_t* error) override { return clone_object_id(error); }
  int32_t assign(INqsSnmpValue* source) override;
  void clear() override;
  int32_t get_type() override { return NQS_TAG_OBJECT_ID; }
  bool equals(INqsSnmpValue* other) override;
  INqsObjectId* as_object_id() override { return this; }
  void query(uint32_t id, void** out) override;
  bool is_valid() override;
  uint32_t get_uint32(int32_t* error) override;
  int32_t write_text(INqcString* target) override;
  const uint8_t* get_octets(uint64_t* length, int32_t* error) override;
  int32_t set_uint32(uint32_t value) override;
  int32_t set_text(const char* text) override;
  int32_t set_octets(const uint8_t* data, uint64_t length) override;
  uint64_t get_length() override { return count(); }
  uint64_t get_index_length(int32_t implied) override { return implied ? count() : count() + 1; }
  uint32_t get_index_element(uint64_t position, int32_t* error) override;
  int32_t append_index_to(INqsObjectId* target, int32_t implied) override;
  int32_t write_index_to(INqsObjectId* target, int32_t implied) override;
  int32_t read_index_from(INqsObjectId* source, int32_t implied, uint32_t max) override;

  // INqsObjectId
  INqsObjectId* clone_object_id(int32_t* error) override;
  int32_t compare_text(const char* text, int32_t* error) override;
  int32_t compare(INqsObjectId* other, int32_t* error) override;
  int32_t remove_prefix_text(const char* text) override;
  int32_t remove_prefix(INqsObjectId* prefix) override;
  int32_t append_text(const char* text) override;
  int32_t append_number(uint32_t number) override;
  int32_t append_object_id(INqsObjectId* other) override;
  int32_t append_value_text(const char* text, int32_t tag, int32_t implied) override;
  int32_t append_value(INqsSnmpValue* value, int32_t implied) override;
  INqsObjectId* take_prefix(uint64_t n, int32_t* error) override;
  int32_t take_prefix_into(INqsObjectId* target, uint64_t n) override;
  uint32_t take_first(int32_t* error) override;
  INqcString* take_prefix_text(uint64_t n, int32_t* error) override;
  int32_t take_prefix_text_into(INqcString* target, uint64_t n) override;
  INqsSnmpValue* take_value(int32_t tag, int32_t* error, int32_t implied, uint32_t max) override;
  int32_t take_value_into(INqsSnmpValue* value, int32_t implied, uint32_t max) override;
  int32_t remove(uint64_t start, uint64_t n) override;
  INqsSnmpValue* peek_value(int32_t tag, int32_t* error, int32_t implied) override;
  int32_t peek_value_into(INqsSnmpValue* value, int32_t implied) override;
  int32_t write_value(INqsSnmpValue* value, int32_t implied) override;

  NQS_VALUE_DESTROY(CNqsObjectId)

  // Whether the count is cached (not to be computed from the text).
  bool count_known() const { return count_ >= 0; }

 protected:
  ~CNqsObjectId() = default;

 private:
  uint64_t count();
  // Where component k begins: 0 for k = 0, else just after the k-th '.';
  // CNqcText::npos when the text has no such component.
  uint64_t component_start(uint64_t k) const;
  // Appends `piece` after a '.' (none when the text is empty); -3 when the
  // text could not grow.
  int32_t append_piece(const char* piece, uint64_t length);
  int32_t set_from(const char* text, uint64_t length);
  // The text of another identifier, copied (it may be this one).
  static int32_t text_of(INqsObjectId* other, CNqcText* text);

  CNqcText text_;
  int64_t count_ = 0;  // -1: unknown
};

}  // namespace Qvpf
