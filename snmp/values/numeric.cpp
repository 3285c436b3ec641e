/*
 * Implements the values that hold one number or none. Text is read by one of two parsers, a
 * lenient 32-bit one that skips white space and takes a sign, and the strict 64-bit one of the
 * counter; text output goes through a local buffer into the caller's string. As an index, the
 * 32-bit classes are a single sub-identifier, written to or read from an object identifier. query
 * walks up the class chain: a class answers for its own identifier and leaves the rest, a null
 * `out` included, to its base.
 */
#include "values/numeric.h"

#include <cinttypes>
#include <cstdio>

namespace Qvpf {

namespace {

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

int32_t write_decimal(INqcString* target, const char* format, uint64_t value) {
  if (!target) return NQC_E_INVALIDARG;
  // `format` must take exactly one uint64_t. The largest, 18446744073709551615, has 20 digits, so
  // 32 characters are enough.
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return target->assign_text(text);
}

// The element at position 0 of `source`, with its error as the result.
int32_t read_first(INqsObjectId* source, uint32_t* value) {
  if (!source) return NQC_E_INVALIDARG;
  int32_t error = NQC_OK;
  *value = source->get_index_element(0, &error);
  return error;
}

}  // namespace

uint32_t nqs_parse_decimal32(const char* text) {
  while (is_space(*text)) ++text;
  // At most one sign is taken, so "--5" ends at the second '-' and gives 0, as does text without
  // digits.
  bool negative = *text == '-';
  if (*text == '+' || *text == '-') ++text;
  uint32_t value = 0;
  // Unsigned arithmetic makes the overflow well defined: "4294967297" gives 1.
  for (; *text >= '0' && *text <= '9'; ++text) value = value * 10u + static_cast<uint32_t>(*text - '0');
  // For "-7" this is 4294967289, which CNqsInteger's conversion to int32_t turns back into -7.
  return negative ? 0u - value : value;
}

// --- CNqsInteger

int32_t CNqsInteger::accept(INqsValueVisitor* visitor) {
  return visitor ? visitor->visit_integer(this) : NQC_E_INVALIDARG;
}

int32_t CNqsInteger::assign(INqsSnmpValue* source) {
  // The types must be the same, not just both numeric; the check also lets the error of get_int32
  // be ignored below.
  if (!source || source->get_type() != get_type()) return NQC_E_INVALIDARG;
  value_ = source->get_int32(nullptr);
  return NQC_OK;
}

bool CNqsInteger::equals(INqsSnmpValue* other) {
  return other && other->get_type() == get_type() && other->get_int32(nullptr) == value_;
}

void CNqsInteger::query(uint32_t id, void** out) {
  if (out && id == NQS_ID_CLASS + NQS_TAG_INTEGER)
    *out = this;
  else
    CNqsSnmpValueBase::query(id, out);
}

int32_t CNqsInteger::get_int32(int32_t* error) {
  report(error, NQC_OK);
  return value_;
}

int32_t CNqsInteger::set_int32(int32_t value) {
  value_ = value;
  return NQC_OK;
}

int32_t CNqsInteger::write_text(INqcString* target) {
  if (!target) return NQC_E_INVALIDARG;
  // The longest text, -2147483648, needs 11 characters and the terminator.
  char text[16];
  std::snprintf(text, sizeof text, "%" PRId32, value_);
  return target->assign_text(text);
}

int32_t CNqsInteger::set_text(const char* text) {
  if (!text) return NQC_E_INVALIDARG;
  value_ = static_cast<int32_t>(nqs_parse_decimal32(text));
  return NQC_OK;
}

int32_t CNqsInteger::append_index_to(INqsObjectId* target, int32_t implied) {
  // Sub-identifiers are unsigned, so the bit pattern is passed: -1 is appended as 4294967295, and
  // read_index_from reverses it.
  return target ? target->append_number(static_cast<uint32_t>(value_)) : NQC_E_INVALIDARG;
}

int32_t CNqsInteger::write_index_to(INqsObjectId* target, int32_t implied) {
  return target ? target->set_uint32(static_cast<uint32_t>(value_)) : NQC_E_INVALIDARG;
}

// An integer index is exactly one sub-identifier, so neither `implied` nor `max` plays a part.
int32_t CNqsInteger::read_index_from(INqsObjectId* source, int32_t implied, uint32_t max) {
  if (!source) return NQC_E_INVALIDARG;
  uint32_t value = 0;
  int32_t error = read_first(source, &value);
  value_ = static_cast<int32_t>(value);
  return error;
}

// --- CNqsUnsigned32 and its two variants

int32_t CNqsUnsigned32::accept(INqsValueVisitor* visitor) {
  return visitor ? visitor->visit_gauge32(this) : NQC_E_INVALIDARG;
}

int32_t CNqsUnsigned32::assign(INqsSnmpValue* source) {
  // get_type is virtual, so in a Counter32 or TimeTicks object this inherited check asks for that
  // class's own tag, and a Gauge32 is refused as a source.
  if (!source || source->get_type() != get_type()) return NQC_E_INVALIDARG;
  value_ = source->get_uint32(nullptr);
  return NQC_OK;
}

bool CNqsUnsigned32::equals(INqsSnmpValue* other) {
  return other && other->get_type() == get_type() && other->get_uint32(nullptr) == value_;
}

void CNqsUnsigned32::query(uint32_t id, void** out) {
  if (out && id == NQS_ID_CLASS + NQS_TAG_GAUGE32)
    *out = this;
  else
    CNqsSnmpValueBase::query(id, out);
}

uint32_t CNqsUnsigned32::get_uint32(int32_t* error) {
  report(error, NQC_OK);
  return value_;
}

int32_t CNqsUnsigned32::set_uint32(uint32_t value) {
  value_ = value;
  return NQC_OK;
}

int32_t CNqsUnsigned32::write_text(INqcString* target) { return write_decimal(target, "%" PRIu64, value_); }

int32_t CNqsUnsigned32::set_text(const char* text) {
  if (!text) return NQC_E_INVALIDARG;
  value_ = nqs_parse_decimal32(text);
  return NQC_OK;
}

int32_t CNqsUnsigned32::append_index_to(INqsObjectId* target, int32_t implied) {
  return target ? target->append_number(value_) : NQC_E_INVALIDARG;
}

int32_t CNqsUnsigned32::write_index_to(INqsObjectId* target, int32_t implied) {
  return target ? target->set_uint32(value_) : NQC_E_INVALIDARG;
}

int32_t CNqsUnsigned32::read_index_from(INqsObjectId* source, int32_t implied, uint32_t max) {
  if (!source) return NQC_E_INVALIDARG;
  return read_first(source, &value_);
}

int32_t CNqsCounter32::accept(INqsValueVisitor* visitor) {
  return visitor ? visitor->visit_counter32(this) : NQC_E_INVALIDARG;
}

void CNqsCounter32::query(uint32_t id, void** out) {
  // Identifiers other than its own go to CNqsUnsigned32 first, so a counter can also be viewed as
  // its base.
  if (out && id == NQS_ID_CLASS + NQS_TAG_COUNTER32)
    *out = this;
  else
    CNqsUnsigned32::query(id, out);
}

int32_t CNqsTimeTicks::accept(INqsValueVisitor* visitor) {
  return visitor ? visitor->visit_time_ticks(this) : NQC_E_INVALIDARG;
}

void CNqsTimeTicks::query(uint32_t id, void** out) {
  if (out && id == NQS_ID_CLASS + NQS_TAG_TIME_TICKS)
    *out = this;
  else
    CNqsUnsigned32::query(id, out);
}

// --- CNqsCounter64

int32_t CNqsCounter64::accept(INqsValueVisitor* visitor) {
  return visitor ? visitor->visit_counter64(this) : NQC_E_INVALIDARG;
}

int32_t CNqsCounter64::assign(INqsSnmpValue* source) {
  if (!source || source->get_type() != get_type()) return NQC_E_INVALIDARG;
  high_ = source->get_high32(nullptr);
  low_ = source->get_low32(nullptr);
  return NQC_OK;
}

bool CNqsCounter64::equals(INqsSnmpValue* other) {
  return other && other->get_type() == get_type() && other->get_high32(nullptr) == high_ &&
         other->get_low32(nullptr) == low_;
}

void CNqsCounter64::query(uint32_t id, void** out) {
  if (out && id == NQS_ID_CLASS + NQS_TAG_COUNTER64)
    *out = this;
  else
    CNqsSnmpValueBase::query(id, out);
}

uint32_t CNqsCounter64::get_high32(int32_t* error) {
  report(error, NQC_OK);
  return high_;
}

uint32_t CNqsCounter64::get_low32(int32_t* error) {
  report(error, NQC_OK);
  return low_;
}

int32_t CNqsCounter64::set_uint32(uint32_t value) {
  // The upper half must go, or an earlier large value would show through: after high 1, setting 7
  // would read 4294967303.
  high_ = 0;
  low_ = value;
  return NQC_OK;
}

// Leaves the lower half as it is, so the two setters can be called in either order.
int32_t CNqsCounter64::set_high32(uint32_t value) {
  high_ = value;
  return NQC_OK;
}

int32_t CNqsCounter64::set_low32(uint32_t value) {
  low_ = value;
  return NQC_OK;
}

int32_t CNqsCounter64::write_text(INqcString* target) {
  // The widening comes before the shift, as shifting a 32-bit value by 32 is undefined. High 1 and
  // low 2 give 4294967298.
  return write_decimal(target, "%" PRIu64, (uint64_t{high_} << 32) | low_);
}

// Digits only; a non-digit stops with -2 and keeps what the digits before
// it gave.
int32_t CNqsCounter64::set_text(const char* text) {
  if (!text) return NQC_E_INVALIDARG;
  uint64_t value = 0;
  int32_t result = NQC_OK;
  // Unlike the 32-bit parser this takes no blanks or sign. Empty text gives 0 and success; more
  // than 64 bits wrap.
  for (; *text; ++text) {
    if (*text < '0' || *text > '9') {
      result = NQC_E_INVALIDARG;
      break;
    }
    value = value * 10u + static_cast<uint64_t>(*text - '0');
  }
  // Reached after an error too: "12a" leaves 12 and returns NQC_E_INVALIDARG.
  high_ = static_cast<uint32_t>(value >> 32);
  low_ = static_cast<uint32_t>(value);
  return result;
}

// --- CNqsNull

int32_t CNqsNull::accept(INqsValueVisitor* visitor) {
  return visitor ? visitor->visit_null(this) : NQC_E_INVALIDARG;
}

int32_t CNqsNull::assign(INqsSnmpValue* source) {
  // There is no content to copy, so assigning only checks the type.
  return source && source->get_type() == NQS_TAG_NULL ? NQC_OK : NQC_E_INVALIDARG;
}

bool CNqsNull::equals(INqsSnmpValue* other) { return other && other->get_type() == NQS_TAG_NULL; }

void CNqsNull::query(uint32_t id, void** out) {
  if (out && id == NQS_ID_CLASS + NQS_TAG_NULL)
    *out = this;
  else
    CNqsSnmpValueBase::query(id, out);
}

// --- CNqsSnmpException

int32_t CNqsSnmpException::accept(INqsValueVisitor* visitor) {
  return visitor ? visitor->visit_exception(this) : NQC_E_INVALIDARG;
}

int32_t CNqsSnmpException::assign(INqsSnmpValue* source) {
  // The kind is not taken over: a noSuchObject value accepts only another noSuchObject.
  return source && source->get_type() == tag_ ? NQC_OK : NQC_E_INVALIDARG;
}

bool CNqsSnmpException::equals(INqsSnmpValue* other) { return other && other->get_type() == tag_; }

void CNqsSnmpException::query(uint32_t id, void** out) {
  // All three kinds answer to this one identifier; get_type tells them apart.
  if (out && id == NQS_ID_EXCEPTION)
    *out = this;
  else
    CNqsSnmpValueBase::query(id, out);
}

}  // namespace Qvpf
