/*
 * Implements an object identifier by editing its dotted text directly, with count_ kept in step or
 * marked unknown after each edit. Changes to the text end in set_from, append_piece, remove or
 * clear, while reads locate a component by scanning for dots. Index encoding is shared between
 * objects: append_value asks the value to write itself into this identifier, and peek_value_into
 * asks it to read itself back through get_index_element. The take methods read first and remove
 * the components only after success; the peek methods skip the removal. Where source and target
 * may be the same object, a copy is made before anything is overwritten.
 */
#include "values/object_id.h"

#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace Qvpf {

namespace {

// Passed as max it means no limit: an implied read then takes every component the source has.
constexpr uint32_t kAllSubIds = 0xFFFFFFFFu;

bool is_oid_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A component as a number: blanks skipped, an optional sign, digits modulo
// 2^32 up to the first other character, negated after '-'.
uint32_t convert(const char* p, const char* end) {
  while (p < end && is_oid_space(*p)) ++p;
  // The sign must stand directly before the digits: "-1" gives 0 - 1 = 4294967295, while "- 5"
  // stops at the blank and gives 0. Text without digits also gives 0, so the result alone does not
  // reveal malformed text.
  bool negative = p < end && *p == '-';
  if (p < end && (*p == '+' || *p == '-')) ++p;
  uint32_t value = 0;
  for (; p < end && is_digit(*p); ++p) value = value * 10u + static_cast<uint32_t>(*p - '0');
  return negative ? 0u - value : value;
}

// Follows the same rule as count(), but for a caller's text that is not held in an identifier.
uint64_t components_of(const char* text) {
  if (!*text) return 0;
  uint64_t count = 1;
  for (; *text; ++text) count += *text == '.';
  return count;
}

}  // namespace

// --- text and count

uint64_t CNqsObjectId::count() {
  // A negative count_ means the text changed without a recount; the scan runs once and its result
  // is kept. Empty components count too, so "1..3" has 3.
  if (count_ < 0) {
    const char* p = text_.c_str();
    uint64_t n = text_.empty() ? 0 : 1;
    for (uint64_t i = 0; i < text_.length(); ++i) n += p[i] == '.';
    count_ = static_cast<int64_t>(n);
  }
  return static_cast<uint64_t>(count_);
}

uint64_t CNqsObjectId::component_start(uint64_t k) const {
  if (k == 0) return text_.empty() ? CNqcText::npos : 0;
  // k drops only at a dot, because the test for '.' comes first. In "1.3.6" with k = 2 it reaches
  // 0 at index 3, so component 2 starts at 4.
  const char* p = text_.c_str();
  for (uint64_t i = 0; i < text_.length(); ++i)
    if (p[i] == '.' && --k == 0) return i + 1;
  return CNqcText::npos;
}

int32_t CNqsObjectId::append_piece(const char* piece, uint64_t length) {
  // Computed before the text changes, because comparing lengths afterwards is how a failed growth
  // is noticed. "1.3" plus the piece "6" must end up 5 long.
  uint64_t expected = text_.length() + (text_.empty() ? 0 : 1) + length;
  if (!text_.empty()) text_ += '.';
  text_.append(piece, length);
  if (text_.length() != expected) {
    count_ = -1;  // the text was lost with the failed growth
    return NQC_E_OUTOFMEMORY;
  }
  return NQC_OK;
}

// The count is only marked unknown, so replacing the text costs no scan until a caller needs the
// count.
int32_t CNqsObjectId::set_from(const char* text, uint64_t length) {
  text_.assign(text, length);
  count_ = -1;
  return text_.length() == length ? NQC_OK : NQC_E_OUTOFMEMORY;
}

int32_t CNqsObjectId::text_of(INqsObjectId* other, CNqcText* text) {
  uint64_t length = 0;
  int32_t error = NQC_OK;
  const uint8_t* data = other->get_octets(&length, &error);
  if (error != NQC_OK) return error;
  text->assign(reinterpret_cast<const char*>(data), length);
  return text->length() == length ? NQC_OK : NQC_E_OUTOFMEMORY;
}

// --- value operations

int32_t CNqsObjectId::accept(INqsValueVisitor* visitor) {
  return visitor ? visitor->visit_object_id(this) : NQC_E_INVALIDARG;
}

int32_t CNqsObjectId::assign(INqsSnmpValue* source) {
  if (!source || source->get_type() != NQS_TAG_OBJECT_ID) return NQC_E_INVALIDARG;
  INqsObjectId* other = nqs_query<INqsObjectId>(source, NQS_ID_OBJECT_ID);
  if (!other) return NQC_E_INVALIDARG;
  if (other == this) return NQC_OK;
  // The source's text goes into a local first, so a source that cannot deliver it leaves this
  // identifier unchanged.
  CNqcText text;
  int32_t error = text_of(other, &text);
  if (error != NQC_OK) return error;
  return set_from(text.c_str(), text.length());
}

void CNqsObjectId::clear() {
  text_.clear();
  count_ = 0;
}

// Character for character: 1.3.6 and 1.3.06 differ.
bool CNqsObjectId::equals(INqsSnmpValue* other) {
  if (!other || other->get_type() != NQS_TAG_OBJECT_ID) return false;
  uint64_t length = 0;
  int32_t error = NQC_OK;
  const uint8_t* data = other->get_octets(&length, &error);
  if (error != NQC_OK || length != text_.length()) return false;
  // The lengths already match here, so two empty texts are equal without reading data.
  return length == 0 || std::memcmp(data, text_.c_str(), length) == 0;
}

void CNqsObjectId::query(uint32_t id, void** out) {
  // Both ids yield an INqsObjectId pointer, and the caller must cast the void pointer back to
  // exactly that type: the class has several bases, whose addresses can differ.
  if (out && (id == NQS_ID_OBJECT_ID || id == NQS_ID_CLASS + NQS_TAG_OBJECT_ID))
    *out = static_cast<INqsObjectId*>(this);
  else
    CNqsSnmpValueBase::query(id, out);
}

// Empty, or components joined by single dots, each "0" or a digit 1-9
// followed by digits.
bool CNqsObjectId::is_valid() {
  const char* p = text_.c_str();
  uint64_t length = text_.length();
  uint64_t i = 0;
  while (i < length) {
    if (!is_digit(p[i])) return false;
    // A zero may only stand alone: "0" passes, while "06" fails at the digit after the zero.
    bool zero = p[i] == '0';
    ++i;
    for (; i < length && is_digit(p[i]); ++i)
      if (zero) return false;
    if (i == length) return true;
    // Refuses a foreign character as well as a final dot, as in "1.3."; a double dot fails at the
    // digit test of the next round.
    if (p[i] != '.' || i + 1 == length) return false;
    ++i;
  }
  return true;
}

uint32_t CNqsObjectId::get_uint32(int32_t* error) {
  // Reads just the first component, 1 for "1.3.6". Empty text counts as success with 0, whereas
  // get_index_element(0) reports an error for it.
  report(error, NQC_OK);
  return convert(text_.c_str(), text_.c_str() + text_.length());
}

int32_t CNqsObjectId::write_text(INqcString* target) {
  if (!target) return NQC_E_INVALIDARG;
  return target->assign(text_.c_str(), text_.length());
}

const uint8_t* CNqsObjectId::get_octets(uint64_t* length, int32_t* error) {
  if (!length) {
    report(error, NQC_E_INVALIDARG);
    return nullptr;
  }
  *length = text_.length();
  report(error, NQC_OK);
  // The pointer leads into text_ itself, so a caller must finish with it, or copy the bytes,
  // before this identifier changes.
  return reinterpret_cast<const uint8_t*>(text_.c_str());
}

int32_t CNqsObjectId::set_uint32(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%" PRIu32, value);
  int32_t result = set_from(text, std::strlen(text));
  // A single number is one component, which saves the scan that set_from would otherwise leave for
  // later.
  if (result == NQC_OK) count_ = 1;
  return result;
}

// Stores any text; only the factory's text constructors require validity.
int32_t CNqsObjectId::set_text(const char* text) { return set_from(text ? text : "", text ? std::strlen(text) : 0); }

int32_t CNqsObjectId::set_octets(const uint8_t* data, uint64_t length) {
  // Null is refused here even with length 0, while set_text treats null as empty text.
  if (!data) return NQC_E_INVALIDARG;
  return set_from(reinterpret_cast<const char*>(data), length);
}

uint32_t CNqsObjectId::get_index_element(uint64_t position, int32_t* error) {
  if (text_.empty()) {
    report(error, NQC_E_EMPTYOID);
    return 0xFFFFFFFFu;
  }
  uint64_t start = position < count() ? component_start(position) : CNqcText::npos;
  if (start == CNqcText::npos) {
    report(error, NQC_E_NOVALUE);
    return 0xFFFFFFFFu;
  }
  report(error, NQC_OK);
  // The end of the whole text will do as the limit, because convert stops at the next dot.
  return convert(text_.c_str() + start, text_.c_str() + text_.length());
}

int32_t CNqsObjectId::append_index_to(INqsObjectId* target, int32_t implied) {
  if (!target) return NQC_E_INVALIDARG;
  // Without the copy, the count appended first would become part of what is appended next: 1.3
  // would end as 1.3.2.1.3.2 instead of 1.3.2.1.3.
  if (target == this) {
    CNqsObjectId copy;
    int32_t error = copy.assign(this);
    return error != NQC_OK ? error : copy.append_index_to(target, implied);
  }
  if (!implied) {
    int32_t error = target->append_number(static_cast<uint32_t>(count()));
    if (error != NQC_OK) return error;
  }
  return target->append_object_id(this);
}

int32_t CNqsObjectId::write_index_to(INqsObjectId* target, int32_t implied) {
  if (!target) return NQC_E_INVALIDARG;
  // Clearing the target would wipe the source too, so the content is saved first. Not implied, 1.3
  // turns into 2.1.3.
  if (target == this) {
    CNqsObjectId copy;
    int32_t error = copy.assign(this);
    if (error != NQC_OK) return error;
    clear();
    return copy.append_index_to(this, implied);
  }
  target->clear();
  return append_index_to(target, implied);
}

int32_t CNqsObjectId::read_index_from(INqsObjectId* source, int32_t implied, uint32_t max) {
  if (!source) return NQC_E_INVALIDARG;
  // The clear() below would empty the source before it was read.
  if (source == this) {
    CNqsObjectId copy;
    int32_t error = copy.assign(this);
    return error != NQC_OK ? error : read_index_from(&copy, implied, max);
  }
  clear();
  uint64_t n = 0;
  uint64_t start = 0;
  if (implied) {
    // max matters only for the implied form. It is not trimmed to the source's length, so a larger
    // max ends with the error of the first absent component.
    n = max == kAllSubIds ? source->get_length() : max;
  } else {
    int32_t error = NQC_OK;
    n = source->get_index_element(0, &error);
    if (error != NQC_OK) return error;
    if (n > source->get_length()) return NQC_E_OIDVALUE;
    start = 1;
  }
  // After an error the components read so far stay in this identifier, so its content is
  // meaningful only when NQC_OK is returned.
  for (uint64_t i = 0; i < n; ++i) {
    int32_t error = NQC_OK;
    uint32_t component = source->get_index_element(start + i, &error);
    if (error == NQC_OK) error = append_number(component);
    if (error != NQC_OK) return error;
  }
  return NQC_OK;
}

// --- identifier operations

INqsObjectId* CNqsObjectId::clone_object_id(int32_t* error) { return nqs_clone<CNqsObjectId>(this, error); }

// Character by character as signed bytes; 3 and 4 are the order of the
// texts (1.3.10 before 1.3.9), 1 and 2 exact ancestor tests.
int32_t CNqsObjectId::compare_text(const char* text, int32_t* error) {
  if (!text) {
    report(error, NQC_E_INVALIDARG);
    return -1;
  }
  report(error, NQC_OK);
  const signed char* a = reinterpret_cast<const signed char*>(text_.c_str());
  const signed char* b = reinterpret_cast<const signed char*>(text);
  for (; *a && *b; ++a, ++b)
    if (*a != *b) return *a > *b ? NQS_OID_AFTER : NQS_OID_BEFORE;
  if (!*a && !*b) return NQS_OID_EQUAL;
  // The dot separates a true ancestor from a mere text prefix: 1.3 is above 1.3.6, but only before
  // 1.36.
  if (!*a) return *b == '.' ? NQS_OID_ABOVE : NQS_OID_BEFORE;
  return *a == '.' ? NQS_OID_BELOW : NQS_OID_AFTER;
}

int32_t CNqsObjectId::compare(INqsObjectId* other, int32_t* error) {
  if (!other) {
    report(error, NQC_E_INVALIDARG);
    return -1;
  }
  CNqcText text;
  // Copying yields terminated text, which compare_text needs because it stops at the terminator
  // and not at a length.
  int32_t code = text_of(other, &text);
  if (code != NQC_OK) {
    report(error, code);
    return -1;
  }
  return compare_text(text.c_str(), error);
}

int32_t CNqsObjectId::remove_prefix_text(const char* text) {
  if (!text) return NQC_E_INVALIDARG;
  int32_t error = NQC_OK;
  int32_t code = compare_text(text, &error);
  if (error != NQC_OK) return error;
  if (code != NQS_OID_EQUAL && code != NQS_OID_BELOW) return NQC_E_INVALIDARG;
  return remove(0, components_of(text));
}

int32_t CNqsObjectId::remove_prefix(INqsObjectId* prefix) {
  if (!prefix) return NQC_E_INVALIDARG;
  CNqcText text;
  int32_t error = text_of(prefix, &text);
  if (error != NQC_OK) return error;
  int32_t code = compare_text(text.c_str(), &error);
  if (error != NQC_OK) return error;
  if (code != NQS_OID_EQUAL && code != NQS_OID_BELOW) return NQC_E_INVALIDARG;
  return remove(0, prefix->get_length());
}

int32_t CNqsObjectId::append_text(const char* text) {
  if (!text || !*text) return NQC_OK;
  // The text may bring several components, so the count is left to be computed on demand.
  count_ = -1;
  return append_piece(text, std::strlen(text));
}

int32_t CNqsObjectId::append_number(uint32_t number) {
  char text[16];
  // to_chars writes no terminator, so the length is taken from its end pointer. A 32-bit number
  // has at most 10 digits, which fit the buffer.
  const size_t length = static_cast<size_t>(std::to_chars(text, text + sizeof text, number).ptr - text);
  // Asked before the append, because a failure there resets count_. An unknown count must stay
  // unknown: incrementing -1 would turn it into a false 0.
  bool known = count_known();
  int32_t result = append_piece(text, length);
  if (result == NQC_OK && known) ++count_;
  return result;
}

int32_t CNqsObjectId::append_object_id(INqsObjectId* other) {
  if (!other) return NQC_E_INVALIDARG;
  // Taken before the append, since other may be this object, whose count is about to change. The
  // text is copied below for the same reason.
  uint64_t added = other->get_length();
  if (added == 0) return NQC_OK;
  CNqcText text;
  int32_t result = text_of(other, &text);
  if (result != NQC_OK) return result;
  bool known = count_known();
  result = append_piece(text.c_str(), text.length());
  if (result == NQC_OK && known) count_ += static_cast<int64_t>(added);
  return result;
}

int32_t CNqsObjectId::append_value_text(const char* text, int32_t tag, int32_t implied) {
  if (!text) return NQC_E_INVALIDARG;
  int32_t error = NQC_OK;
  INqsSnmpValue* value = nqs_create_value(tag, &error);
  if (!value) return error;
  error = value->set_text(text);
  if (error == NQC_OK) error = append_value(value, implied);
  // The temporary value is owned here and is released whether or not the conversion or the append
  // succeeded.
  value->release();
  return error;
}

int32_t CNqsObjectId::append_value(INqsSnmpValue* value, int32_t implied) {
  return value ? value->append_index_to(this, implied) : NQC_E_INVALIDARG;
}

INqsObjectId* CNqsObjectId::take_prefix(uint64_t n, int32_t* error) {
  int32_t code = NQC_OK;
  INqsObjectId* prefix = nqs_create_object_id(&code);
  if (prefix) code = take_prefix_into(prefix, n);
  report(error, code);
  // The prefix was created here, so a failure must release it; the caller receives either a filled
  // identifier to release or null.
  if (code != NQC_OK && prefix) {
    prefix->release();
    prefix = nullptr;
  }
  return prefix;
}

// The first n components without the '.' after them: the whole text when n
// is at least the count, the empty text when n is 0.
static void prefix_of(const CNqcText& text, uint64_t start_of_n, CNqcText* prefix) {
  // The offset has two special values: npos asks for the whole text, and 0 leaves the prefix as
  // passed in, which the callers make empty. Otherwise the dot just before the offset is dropped.
  if (start_of_n == CNqcText::npos)
    *prefix = text;
  else if (start_of_n != 0)
    prefix->assign(text.c_str(), start_of_n - 1);
}

// A target that does not take the prefix leaves this identifier unchanged
// and its code is returned: the components are not dropped unseen.
int32_t CNqsObjectId::take_prefix_into(INqsObjectId* target, uint64_t n) {
  if (!target) return NQC_E_INVALIDARG;
  CNqcText prefix;
  uint64_t end = n == 0 ? 0 : n < count() ? component_start(n) : CNqcText::npos;
  prefix_of(text_, end, &prefix);
  uint64_t expected = end == CNqcText::npos ? text_.length() : end == 0 ? 0 : end - 1;
  // A short copy is caught before the target or this identifier has been touched.
  if (prefix.length() != expected) return NQC_E_OUTOFMEMORY;
  int32_t result = target->set_text(prefix.c_str());
  if (result != NQC_OK) return result;
  if (target != this) remove(0, n);  // into itself: it now holds just the prefix
  return NQC_OK;
}

uint32_t CNqsObjectId::take_first(int32_t* error) {
  int32_t code = NQC_OK;
  uint32_t first = get_index_element(0, &code);
  // An empty identifier fails here and stays as it is. 4294967295 can also be a real first
  // component, so callers need the error code to tell them apart.
  if (code != NQC_OK) {
    report(error, code);
    return 0xFFFFFFFFu;
  }
  remove(0, 1);
  report(error, NQC_OK);
  return first;
}

INqcString* CNqsObjectId::take_prefix_text(uint64_t n, int32_t* error) {
  int32_t code = NQC_OK;
  INqcString* text = nqc_create_string(&code);
  if (text) code = take_prefix_text_into(text, n);
  report(error, code);
  if (code != NQC_OK && text) {
    text->release();
    text = nullptr;
  }
  return text;
}

int32_t CNqsObjectId::take_prefix_text_into(INqcString* target, uint64_t n) {
  if (!target) return NQC_E_INVALIDARG;
  CNqcText prefix;
  uint64_t end = n == 0 ? 0 : n < count() ? component_start(n) : CNqcText::npos;
  prefix_of(text_, end, &prefix);
  uint64_t expected = end == CNqcText::npos ? text_.length() : end == 0 ? 0 : end - 1;
  if (prefix.length() != expected) return NQC_E_OUTOFMEMORY;
  int32_t result = target->assign(prefix.c_str(), prefix.length());
  // The removal waits until the target holds the text, so a failed assignment loses no components.
  if (result != NQC_OK) return result;
  remove(0, n);
  return NQC_OK;
}

INqsSnmpValue* CNqsObjectId::take_value(int32_t tag, int32_t* error, int32_t implied, uint32_t max) {
  int32_t code = NQC_OK;
  INqsSnmpValue* value = nqs_create_value(tag, &code);
  if (value) code = take_value_into(value, implied, max);
  report(error, code);
  if (code != NQC_OK && value) {
    value->release();
    value = nullptr;
  }
  return value;
}

// Removes as many components as the value took up, which is what its
// index length reports once it has been read.
int32_t CNqsObjectId::take_value_into(INqsSnmpValue* value, int32_t implied, uint32_t max) {
  if (!value) return NQC_E_INVALIDARG;
  int32_t result = value->read_index_from(this, implied, max);
  if (result != NQC_OK) return result;
  // Reading into itself has already replaced the text with the value, so a removal now would cut
  // into the result.
  if (value == static_cast<INqsSnmpValue*>(this)) return NQC_OK;
  uint64_t taken = value->get_index_length(implied);
  if (taken != 0) remove(0, taken);
  return NQC_OK;
}

int32_t CNqsObjectId::remove(uint64_t start, uint64_t n) {
  uint64_t total = count();
  if (text_.empty() || start >= total) return NQC_E_INVALIDARG;
  uint64_t begin = component_start(start);
  // Compared by subtraction, as start + n could overflow for a large n; start is already known to
  // be below total.
  bool to_end = n == CNqcText::npos || n >= total - start;
  if (to_end) {
    if (start == 0)
      text_.clear();
    else
      text_.erase(begin - 1);
  } else {
    uint64_t end = component_start(start + n);
    if (start == 0)
      text_.erase(0, end);
    else
      text_.erase(begin - 1, end - begin);
  }
  // When the cut runs to the end, n may exceed what was there, so the number actually removed is
  // subtracted.
  if (count_known()) count_ -= static_cast<int64_t>(to_end ? total - start : n);
  return NQC_OK;
}

INqsSnmpValue* CNqsObjectId::peek_value(int32_t tag, int32_t* error, int32_t implied) {
  int32_t code = NQC_OK;
  INqsSnmpValue* value = nqs_create_value(tag, &code);
  if (value) code = peek_value_into(value, implied);
  report(error, code);
  if (code != NQC_OK && value) {
    value->release();
    value = nullptr;
  }
  return value;
}

int32_t CNqsObjectId::peek_value_into(INqsSnmpValue* value, int32_t implied) {
  // Nothing is removed afterwards, so the same components can be read again. With no limit given,
  // an implied read may use the whole identifier.
  return value ? value->read_index_from(this, implied, kAllSubIds) : NQC_E_INVALIDARG;
}

int32_t CNqsObjectId::write_value(INqsSnmpValue* value, int32_t implied) {
  // The value replaces the entire content here, whereas append_value adds to it.
  return value ? value->write_index_to(this, implied) : NQC_E_INVALIDARG;
}

}  // namespace Qvpf
