// The values whose content is a number or nothing: INTEGER, Gauge32
// (Unsigned32), Counter32, TimeTicks, Counter64, NULL and the three
// exception values of SNMPv2 responses.
#pragma once

#include "values/value_base.h"

namespace Qvpf {

// A signed 32-bit number. The unsigned accessors are not overridden here, so a caller with an
// unsigned number gets the refusal of the base class.
class CNqsInteger : public CNqsSnmpValueBase {
 public:
  int32_t accept(INqsValueVisitor* visitor) override;
  // The class name given to nqs_clone decides what is built, so each concrete class needs its own
  // clone; an inherited one would build the base class with the base's tag.
  INqsSnmpValue* clone(int32_t* error) override { return nqs_clone<CNqsInteger>(this, error); }
  int32_t assign(INqsSnmpValue* source) override;
  void clear() override { value_ = 0; }
  int32_t get_type() override { return NQS_TAG_INTEGER; }
  bool equals(INqsSnmpValue* other) override;
  void query(uint32_t id, void** out) override;
  int32_t get_int32(int32_t* error) override;
  int32_t set_int32(int32_t value) override;
  int32_t write_text(INqcString* target) override;
  int32_t set_text(const char* text) override;
  uint64_t get_length() override { return 1; }
  // One sub-identifier whatever the number, with or without `implied`.
  uint64_t get_index_length(int32_t implied) override { return 1; }
  int32_t append_index_to(INqsObjectId* target, int32_t implied) override;
  int32_t write_index_to(INqsObjectId* target, int32_t implied) override;
  int32_t read_index_from(INqsObjectId* source, int32_t implied, uint32_t max) override;
  NQS_VALUE_DESTROY(CNqsInteger)

 protected:
  // Protected, so a value cannot live on the stack or be deleted from outside; its owner gives it
  // up through release.
  ~CNqsInteger() = default;

 private:
  int32_t value_ = 0;
};

// Gauge32 / Unsigned32, and the base of Counter32 and TimeTicks, which
// differ from it only in tag, visitor operation and type identifier.
class CNqsUnsigned32 : public CNqsSnmpValueBase {
 public:
  int32_t accept(INqsValueVisitor* visitor) override;
  INqsSnmpValue* clone(int32_t* error) override { return nqs_clone<CNqsUnsigned32>(this, error); }
  // Shared by the derived classes: assign and equals compare through the virtual get_type, so
  // overriding the tag is enough to keep the types apart.
  int32_t assign(INqsSnmpValue* source) override;
  void clear() override { value_ = 0; }
  int32_t get_type() override { return NQS_TAG_GAUGE32; }
  bool equals(INqsSnmpValue* other) override;
  void query(uint32_t id, void** out) override;
  uint32_t get_uint32(int32_t* error) override;
  int32_t set_uint32(uint32_t value) override;
  int32_t write_text(INqcString* target) override;
  int32_t set_text(const char* text) override;
  uint64_t get_length() override { return 1; }
  uint64_t get_index_length(int32_t implied) override { return 1; }
  int32_t append_index_to(INqsObjectId* target, int32_t implied) override;
  int32_t write_index_to(INqsObjectId* target, int32_t implied) override;
  int32_t read_index_from(INqsObjectId* source, int32_t implied, uint32_t max) override;
  NQS_VALUE_DESTROY(CNqsUnsigned32)

 protected:
  ~CNqsUnsigned32() = default;

 private:
  // Private also to Counter32 and TimeTicks, which work on it only through the inherited
  // operations.
  uint32_t value_ = 0;
};

// Inherits storage, text and index handling. What it overrides is what names the concrete class,
// and a further variant has to supply the same set: accept, clone, get_type, query and the destroy
// macro.
class CNqsCounter32 : public CNqsUnsigned32 {
 public:
  int32_t accept(INqsValueVisitor* visitor) override;
  INqsSnmpValue* clone(int32_t* error) override { return nqs_clone<CNqsCounter32>(this, error); }
  int32_t get_type() override { return NQS_TAG_COUNTER32; }
  void query(uint32_t id, void** out) override;
  NQS_VALUE_DESTROY(CNqsCounter32)

 protected:
  ~CNqsCounter32() = default;
};

// Hundredths of a second, held and shown as the raw count.
class CNqsTimeTicks : public CNqsUnsigned32 {
 public:
  int32_t accept(INqsValueVisitor* visitor) override;
  INqsSnmpValue* clone(int32_t* error) override { return nqs_clone<CNqsTimeTicks>(this, error); }
  int32_t get_type() override { return NQS_TAG_TIME_TICKS; }
  void query(uint32_t id, void** out) override;
  NQS_VALUE_DESTROY(CNqsTimeTicks)

 protected:
  ~CNqsTimeTicks() = default;
};

// An unsigned 64-bit number in two halves, each readable and settable alone. It overrides no
// operation that writes to or reads from an identifier, unlike the 32-bit classes.
class CNqsCounter64 : public CNqsSnmpValueBase {
 public:
  int32_t accept(INqsValueVisitor* visitor) override;
  INqsSnmpValue* clone(int32_t* error) override { return nqs_clone<CNqsCounter64>(this, error); }
  int32_t assign(INqsSnmpValue* source) override;
  void clear() override { high_ = low_ = 0; }
  int32_t get_type() override { return NQS_TAG_COUNTER64; }
  bool equals(INqsSnmpValue* other) override;
  void query(uint32_t id, void** out) override;
  // Gives the low half without an error even when the high half is not 0: 4294967298 reads as 2.
  uint32_t get_uint32(int32_t* error) override { return get_low32(error); }
  uint32_t get_high32(int32_t* error) override;
  uint32_t get_low32(int32_t* error) override;
  int32_t set_uint32(uint32_t value) override;
  int32_t set_high32(uint32_t value) override;
  int32_t set_low32(uint32_t value) override;
  int32_t write_text(INqcString* target) override;
  int32_t set_text(const char* text) override;
  uint64_t get_length() override { return 1; }
  uint64_t get_index_length(int32_t implied) override { return 1; }
  NQS_VALUE_DESTROY(CNqsCounter64)

 protected:
  ~CNqsCounter64() = default;

 private:
  // The number is high_ * 2^32 + low_.
  uint32_t high_ = 0;
  uint32_t low_ = 0;
};

// Has no state, so two of them are equal by type alone and clear has nothing to do. It overrides
// no getter or setter for numbers or text.
class CNqsNull : public CNqsSnmpValueBase {
 public:
  int32_t accept(INqsValueVisitor* visitor) override;
  INqsSnmpValue* clone(int32_t* error) override { return nqs_clone<CNqsNull>(this, error); }
  int32_t assign(INqsSnmpValue* source) override;
  void clear() override {}
  int32_t get_type() override { return NQS_TAG_NULL; }
  bool equals(INqsSnmpValue* other) override;
  void query(uint32_t id, void** out) override;
  NQS_VALUE_DESTROY(CNqsNull)

 protected:
  ~CNqsNull() = default;
};

// noSuchObject, noSuchInstance or endOfMibView; the kind is fixed at
// construction and survives clear and assign.
class CNqsSnmpException : public CNqsSnmpValueBase {
 public:
  // The tag is stored unchecked; the factory passes only the three exception tags.
  explicit CNqsSnmpException(int32_t tag) : tag_(tag) {}
  int32_t accept(INqsValueVisitor* visitor) override;
  // tag_ goes along as the constructor argument, so the copy is of the same kind.
  INqsSnmpValue* clone(int32_t* error) override { return nqs_clone<CNqsSnmpException>(this, error, tag_); }
  int32_t assign(INqsSnmpValue* source) override;
  void clear() override {}
  int32_t get_type() override { return tag_; }
  bool equals(INqsSnmpValue* other) override;
  void query(uint32_t id, void** out) override;
  NQS_VALUE_DESTROY(CNqsSnmpException)

 protected:
  ~CNqsSnmpException() = default;

 private:
  const int32_t tag_;
};

// The decimal conversion of the 32-bit classes' set_text: leading white
// space, an optional sign, digits modulo 2^32 up to the first other
// character, negated after '-'. Never fails.
uint32_t nqs_parse_decimal32(const char* text);

}  // namespace Qvpf
