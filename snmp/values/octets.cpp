/*
 * Keeps octet strings and the addresses built on them in one growable buffer, and converts them to
 * and from text and the index form used in object identifiers. Text for an address goes through
 * scan into Number records, is range checked and then stored octet by octet; the way back goes
 * through big_endian and write_formatted. Fixed-length classes share the base code, which branches
 * on fixed_ and marker_. Their buffer exists only after init has succeeded, and the address
 * accessors read and write it without checking, so init has to come first.
 */
#include "values/octets.h"

#include <cstdio>
#include <cstring>

namespace Qvpf {

namespace {

// As max, this asks for all the components the source has.
constexpr uint32_t kAll = 0xFFFFFFFFu;

bool is_octets_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// 99 lies above both bases in use, so one comparison rejects non-digits as well as digits too
// large for the base: 'f' is 15 in base 16 and -1 in base 10.
int digit_value(char c, unsigned base) {
  int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : 99;
  return d < static_cast<int>(base) ? d : -1;
}

// One number of a scanf-like conversion: blanks skipped, an optional sign,
// then digits; `width` (0 = none) limits the characters after the blanks,
// sign included. A number is converted modulo 2^32 (negated after '-');
// `fits` tells whether its magnitude fits in 32 bits.
struct Number {
  uint32_t value;
  // Needed because value alone hides an overflow: "4294967297" gives the value 1 with fits false.
  bool fits;
};

// The caller's position moves along even when no number is found, so a failed scan cannot be
// retried from the same pointer.
bool scan_number(const char*& p, unsigned base, int width, Number* out) {
  while (is_octets_space(*p)) ++p;
  // Without a width the counter starts at -1 and counts down away from 0, so the tests against 0
  // do not stop the scan.
  int left = width ? width : -1;
  bool negative = false;
  if ((*p == '+' || *p == '-') && left != 0) {
    negative = *p == '-';
    ++p;
    --left;
  }
  uint64_t magnitude = 0;
  uint32_t wrapped = 0;
  bool any = false;
  for (int d; left != 0 && (d = digit_value(*p, base)) >= 0; ++p, --left) {
    any = true;
    wrapped = wrapped * base + static_cast<uint32_t>(d);
    // Growth stops once the 32-bit limit is passed. The largest step is 0xFFFFFFFF * 16 + 15, so
    // 64 bits cannot overflow however many digits follow.
    if (magnitude <= 0xFFFFFFFFu) magnitude = magnitude * base + static_cast<uint64_t>(d);
  }
  // A sign without digits is not a number.
  if (!any) return false;
  out->value = negative ? 0u - wrapped : wrapped;
  out->fits = magnitude <= 0xFFFFFFFFu;
  return true;
}

// Converts `text` by `pattern`: 'd' a decimal number, 'x' a hexadecimal one,
// 'h' a hexadecimal one of at most two characters, anything else a literal
// that must follow. Returns the number of numbers converted; what follows
// the last one is ignored.
int scan(const char* text, const char* pattern, Number* numbers) {
  // The array needs room for each number letter in the pattern. Blanks are skipped before a number
  // but not before a literal: "1. 2" matches "d.d", while "1 .2" stops after the first number.
  int converted = 0;
  for (; *pattern; ++pattern) {
    char kind = *pattern;
    if (kind == 'd' || kind == 'x' || kind == 'h') {
      if (!scan_number(text, kind == 'd' ? 10 : 16, kind == 'h' ? 2 : 0, &numbers[converted])) break;
      ++converted;
    } else if (*text == kind) {
      ++text;
    } else {
      break;
    }
  }
  return converted;
}

// Both parts are needed: "-1" fits but has the value 0xFFFFFFFF, and "4294967297" has the value 1
// but does not fit.
bool at_most(const Number& n, uint32_t limit) { return n.fits && n.value <= limit; }

}  // namespace

// --- CNqsOctetString

CNqsOctetString::~CNqsOctetString() { nqs_free(data_); }

// Rounds up to a multiple of 128 that is above n: 127 gives 128, and 128 gives 256. Length and
// content stay as they are. A request for 0 octets on a new value succeeds without a block, so
// data_ can still be null afterwards.
int32_t CNqsOctetString::make_room(uint64_t n) {
  if (n <= capacity_) return NQC_OK;
  uint64_t capacity = (n / 128 + 1) * 128;
  if (capacity > SIZE_MAX) return NQC_E_OUTOFMEMORY;
  // The result goes to a local first, so a failed call does not overwrite data_.
  void* block = nqs_realloc(data_, static_cast<size_t>(capacity));
  if (!block) return NQC_E_OUTOFMEMORY;
  data_ = static_cast<uint8_t*>(block);
  capacity_ = capacity;
  return NQC_OK;
}

int32_t CNqsOctetString::push(uint8_t octet) {
  if (length_ == capacity_) {
    // One step further each time: 0 grows to 128, 128 to 256.
    uint64_t capacity = ((capacity_ + 1) / 128 + 1) * 128;
    void* block = capacity > SIZE_MAX ? nullptr : nqs_realloc(data_, static_cast<size_t>(capacity));
    if (!block) return NQC_E_OUTOFMEMORY;
    data_ = static_cast<uint8_t*>(block);
    capacity_ = capacity;
  }
  data_[length_++] = octet;
  return NQC_OK;
}

// Gives a fixed-length value its buffer, all zero, and its full length. Plain octet strings need
// none and stay empty.
int32_t CNqsOctetString::init() {
  if (!fixed_) return NQC_OK;
  int32_t result = make_room(fixed_);
  if (result != NQC_OK) return result;
  std::memset(data_, 0, fixed_);
  length_ = fixed_;
  return NQC_OK;
}

// Opaque has no accept of its own and is therefore visited as an octet string.
int32_t CNqsOctetString::accept(INqsValueVisitor* visitor) {
  return visitor ? visitor->visit_octet_string(this) : NQC_E_INVALIDARG;
}

int32_t CNqsOctetString::assign(INqsSnmpValue* source) {
  // The types must match exactly. The query below would not be enough, since an address or an
  // Opaque also answers to the octet string's class id.
  if (!source || source->get_type() != get_type()) return NQC_E_INVALIDARG;
  CNqsOctetString* other = nqs_query<CNqsOctetString>(source, NQS_ID_CLASS + NQS_TAG_OCTET_STRING);
  if (!other) return NQC_E_INVALIDARG;
  if (other == this) return NQC_OK;
  int32_t result = make_room(other->length_);
  if (result != NQC_OK) return result;
  // With nothing to copy, either pointer may be null, which memcpy does not allow even for a size
  // of 0.
  if (other->length_) std::memcpy(data_, other->data_, other->length_);
  length_ = other->length_;
  return NQC_OK;
}

// A fixed-length value keeps its length and becomes all zero; before init its length is still 0
// and the missing buffer is not touched.
void CNqsOctetString::clear() {
  if (fixed_ && length_ == fixed_)
    std::memset(data_, 0, fixed_);
  else
    length_ = 0;
}

// An IpAddress never equals an octet string with the same four octets, because the types are
// compared first.
bool CNqsOctetString::equals(INqsSnmpValue* other) {
  if (!other || other->get_type() != get_type()) return false;
  CNqsOctetString* o = nqs_query<CNqsOctetString>(other, NQS_ID_CLASS + NQS_TAG_OCTET_STRING);
  if (!o || o->length_ != length_) return false;
  return length_ == 0 || std::memcmp(o->data_, data_, length_) == 0;
}

void CNqsOctetString::query(uint32_t id, void** out) {
  if (out && id == NQS_ID_CLASS + NQS_TAG_OCTET_STRING)
    *out = this;
  else
    CNqsSnmpValueBase::query(id, out);
}

// The text form of an octet string is its raw octets, 0 octets included.
int32_t CNqsOctetString::write_text(INqcString* target) {
  if (!target) return NQC_E_INVALIDARG;
  // The length goes along because the buffer has no terminating 0 and may contain zeros of its
  // own.
  return target->assign(reinterpret_cast<const char*>(data_), length_);
}

int32_t CNqsOctetString::set_text(const char* text) {
  if (!text) {
    clear();
    return NQC_OK;
  }
  // The text ends at its first 0; content with zeros inside has to come through set_octets.
  return set_octets(reinterpret_cast<const uint8_t*>(text), std::strlen(text));
}

// Hands out the value's own buffer, not a copy, so a later change can overwrite or move it. An
// empty value may return null with NQC_OK; go by the error code, not the pointer.
const uint8_t* CNqsOctetString::get_octets(uint64_t* length, int32_t* error) {
  if (!length) {
    report(error, NQC_E_INVALIDARG);
    return nullptr;
  }
  *length = length_;
  report(error, NQC_OK);
  return data_;
}

int32_t CNqsOctetString::set_octets(const uint8_t* data, uint64_t length) {
  if (fixed_) {
    // Takes exactly the fixed number of octets, and only after init; otherwise nothing changes.
    if (!data || length != fixed_ || length_ != fixed_) return NQC_E_INVALIDARG;
    std::memmove(data_, data, fixed_);
    return NQC_OK;
  }
  if (!data || length == 0) {
    length_ = 0;
    return NQC_OK;
  }
  // The octets may be this value's own (a part of them): they stay in place.
  if (data_ && data >= data_ && data < data_ + capacity_) {
    // This has to come before make_room, which could move the block that data points into. With
    // "abcdef" stored, data at offset 2 and length 3 pass because 3 <= 6 - 2, and leave "cde".
    // Subtracting instead of adding keeps a huge length from wrapping.
    uint64_t offset = static_cast<uint64_t>(data - data_);
    if (offset > length_ || length > length_ - offset) return NQC_E_INVALIDARG;
    std::memmove(data_, data, length);
    length_ = length;
    return NQC_OK;
  }
  int32_t result = make_room(length);
  if (result != NQC_OK) return result;
  std::memcpy(data_, data, length);
  length_ = length;
  return NQC_OK;
}

// A UDP address takes 1 + 1 + 6 = 8 components, or 7 when the length is implied.
uint64_t CNqsOctetString::get_index_length(int32_t implied) {
  return (marker_ ? 1 : 0) + (implied ? 0 : 1) + get_length();
}

uint32_t CNqsOctetString::get_index_element(uint64_t position, int32_t* error) {
  // Before init get_length already reports the fixed size while length_ is 0, so the second test
  // keeps the missing buffer from being read. Positions count octets, without marker or length.
  if (position >= get_length() || position >= length_) {
    report(error, NQC_E_INVALIDARG);
    return 0xFFFFFFFFu;
  }
  report(error, NQC_OK);
  return data_[position];
}

// "ab" is appended as 2.97.98. If an append fails, the loop stops and the components added so far
// stay in the target.
int32_t CNqsOctetString::append_index_to(INqsObjectId* target, int32_t implied) {
  if (!target) return NQC_E_INVALIDARG;
  int32_t result = NQC_OK;
  if (marker_) result = target->append_number(marker_);
  if (result == NQC_OK && !implied) result = target->append_number(static_cast<uint32_t>(get_length()));
  for (uint64_t i = 0; result == NQC_OK && i < get_length() && i < length_; ++i)
    result = target->append_number(data_[i]);
  return result;
}

int32_t CNqsOctetString::write_index_to(INqsObjectId* target, int32_t implied) {
  if (!target) return NQC_E_INVALIDARG;
  target->clear();
  return append_index_to(target, implied);
}

int32_t CNqsOctetString::read_index_from(INqsObjectId* source, int32_t implied, uint32_t max) {
  if (!source) return NQC_E_INVALIDARG;
  if (fixed_) return read_fixed_index(source, implied);
  // The old content goes first, so a failed read leaves the value empty or with the octets read up
  // to then. The source is only read, not shortened.
  clear();
  uint64_t available = source->get_length();
  uint64_t n = 0;
  uint64_t start = 0;
  if (implied) {
    // A max beyond the end is cut down to what is there, without an error.
    n = max == kAll || max > available ? available : max;
  } else {
    int32_t error = NQC_OK;
    n = source->get_index_element(0, &error);
    if (error != NQC_OK) return error;
    // Bounds the allocation below by the size of the source. The length component itself is
    // included in available, so "3.5.6" passes here and fails later at the missing third octet.
    if (n > available) return NQC_E_OIDVALUE;
    start = 1;
  }
  int32_t result = make_room(n);
  if (result != NQC_OK) return result;
  for (uint64_t i = 0; i < n; ++i) {
    int32_t error = NQC_OK;
    uint32_t component = source->get_index_element(start + i, &error);
    if (error != NQC_OK) return error;
    if (component > 255) return NQC_E_OIDVALUE;
    result = push(static_cast<uint8_t>(component));
    if (result != NQC_OK) return result;
  }
  return NQC_OK;
}

// The marker (transport addresses), the length unless implied, then the
// fixed number of octets; `max` has no effect here.
int32_t CNqsOctetString::read_fixed_index(INqsObjectId* source, int32_t implied) {
  // Makes a value usable that has not been through init yet.
  if (length_ != fixed_) {
    int32_t result = init();
    if (result != NQC_OK) return result;
  }
  clear();
  uint64_t position = 0;
  int32_t error = NQC_OK;
  if (marker_) {
    uint32_t marker = source->get_index_element(position++, &error);
    if (error != NQC_OK) return error;
    if (marker != marker_) return NQC_E_OIDVALUE;
  }
  if (!implied) {
    uint32_t length = source->get_index_element(position++, &error);
    // A missing length is reported like a wrong one, while a missing marker or octet passes on the
    // source's own error.
    if (error != NQC_OK || length != fixed_) return NQC_E_OIDVALUE;
  }
  for (uint32_t i = 0; i < fixed_; ++i) {
    uint32_t component = source->get_index_element(position + i, &error);
    if (error != NQC_OK) return error;
    if (component > 255) return NQC_E_OIDVALUE;
    data_[i] = static_cast<uint8_t>(component);
  }
  return NQC_OK;
}

template <class... Args>
int32_t CNqsOctetString::write_formatted(INqcString* target, bool terminator, const char* format, Args... args) {
  if (!target) return NQC_E_INVALIDARG;
  // The longest text made here is a full IPv6 address of 39 characters.
  char text[64];
  int length = std::snprintf(text, sizeof text, format, args...);
  // snprintf returns the length it would have needed, so a text cut short is noticed and not
  // handed on.
  if (length < 0 || static_cast<size_t>(length) >= sizeof text) return NQC_E_INVALIDARG;
  return target->assign(text, static_cast<uint64_t>(length) + (terminator ? 1 : 0));
}

// The range is not checked: at + bytes must lie within the buffer, and bytes may be at most 4. The
// octets 0 and 161 give 0 * 256 + 161 = 161.
uint32_t CNqsOctetString::big_endian(uint64_t at, int bytes) const {
  uint32_t value = 0;
  for (int i = 0; i < bytes; ++i) value = value << 8 | data_[at + i];
  return value;
}

void CNqsOctetString::put_big_endian(uint64_t at, int bytes, uint32_t value) {
  // Fills from the last octet backwards, taking the low 8 bits each time; higher bits that find no
  // place are dropped.
  for (int i = bytes - 1; i >= 0; --i, value >>= 8) data_[at + i] = static_cast<uint8_t>(value);
}

// --- CNqsOpaque

void CNqsOpaque::query(uint32_t id, void** out) {
  if (out && id == NQS_ID_CLASS + NQS_TAG_OPAQUE)
    *out = this;
  else
    CNqsOctetString::query(id, out);
}

// --- CNqsIpAddress

int32_t CNqsIpAddress::accept(INqsValueVisitor* visitor) {
  return visitor ? visitor->visit_ip_address(this) : NQC_E_INVALIDARG;
}

void CNqsIpAddress::query(uint32_t id, void** out) {
  if (out && id == NQS_ID_CLASS + NQS_TAG_IP_ADDRESS)
    *out = this;
  else
    CNqsOctetString::query(id, out);
}

uint32_t CNqsIpAddress::get_uint32(int32_t* error) {
  report(error, NQC_OK);
  return big_endian(0, 4);
}

int32_t CNqsIpAddress::set_uint32(uint32_t value) {
  put_big_endian(0, 4, value);
  return NQC_OK;
}

int32_t CNqsIpAddress::write_text(INqcString* target) {
  const uint8_t* o = octets();
  return write_formatted(target, false, "%u.%u.%u.%u", o[0], o[1], o[2], o[3]);
}

int32_t CNqsIpAddress::set_text(const char* text) {
  if (!text) return NQC_E_INVALIDARG;
  clear();
  Number n[4];
  if (scan(text, "d.d.d.d", n) != 4) return NQC_E_INVALIDARG;
  for (int i = 0; i < 4; ++i) {
    if (!at_most(n[i], 255)) return NQC_E_INVALIDARG;
    octets()[i] = static_cast<uint8_t>(n[i].value);
  }
  return NQC_OK;
}

// --- CNqsIpv6Address

int32_t CNqsIpv6Address::accept(INqsValueVisitor* visitor) {
  return visitor ? visitor->visit_ipv6_address(this) : NQC_E_INVALIDARG;
}

void CNqsIpv6Address::query(uint32_t id, void** out) {
  if (out && id == NQS_ID_CLASS + NQS_TAG_IPV6_ADDRESS)
    *out = this;
  else
    CNqsOctetString::query(id, out);
}

int32_t CNqsIpv6Address::write_text(INqcString* target) {
  uint32_t g[8];
  // Each group covers two octets, so group k starts at 2 * k. It is printed without leading zeros.
  for (int k = 0; k < 8; ++k) g[k] = big_endian(2 * k, 2);
  return write_formatted(target, false, "%x:%x:%x:%x:%x:%x:%x:%x", g[0], g[1], g[2], g[3], g[4], g[5], g[6], g[7]);
}

// Eight full groups; the abbreviated form with "::" is not accepted. Bits
// above 15 of a group are dropped.
int32_t CNqsIpv6Address::set_text(const char* text) {
  if (!text) return NQC_E_INVALIDARG;
  clear();
  Number n[8];
  if (scan(text, "x:x:x:x:x:x:x:x", n) != 8) return NQC_E_INVALIDARG;
  // The group "12345" is stored as 0x2345.
  for (int k = 0; k < 8; ++k) put_big_endian(2 * k, 2, n[k].value & 0xFFFF);
  return NQC_OK;
}

// --- CNqsUdpAddress

int32_t CNqsUdpAddress::accept(INqsValueVisitor* visitor) {
  return visitor ? visitor->visit_udp_address(this) : NQC_E_INVALIDARG;
}

// Passes on to the octet string directly: a UDP address is not answered
// as an IpAddress.
void CNqsUdpAddress::query(uint32_t id, void** out) {
  if (out && id == NQS_ID_UDP_ADDRESS)
    *out = this;
  else
    CNqsOctetString::query(id, out);
}

uint16_t CNqsUdpAddress::get_uint16(int32_t* error) {
  report(error, NQC_OK);
  // The port follows the four address octets. The inherited get_uint32 still reads the address
  // part alone.
  return static_cast<uint16_t>(big_endian(4, 2));
}

int32_t CNqsUdpAddress::set_uint16(uint16_t value) {
  put_big_endian(4, 2, value);
  return NQC_OK;
}

int32_t CNqsUdpAddress::write_text(INqcString* target) {
  const uint8_t* o = octets();
  return write_formatted(target, false, "%u.%u.%u.%u/%u", o[0], o[1], o[2], o[3], big_endian(4, 2));
}

int32_t CNqsUdpAddress::set_text(const char* text) {
  if (!text) return NQC_E_INVALIDARG;
  clear();
  Number n[5];
  if (scan(text, "d.d.d.d/d", n) != 5) return NQC_E_INVALIDARG;
  for (int i = 0; i < 4; ++i) {
    if (!at_most(n[i], 255)) return NQC_E_INVALIDARG;
    octets()[i] = static_cast<uint8_t>(n[i].value);
  }
  // By now the address octets are stored, so a port above 65535 fails with the new address and
  // port 0 left in place.
  if (!at_most(n[4], 0xFFFF)) return NQC_E_INVALIDARG;
  return set_uint16(static_cast<uint16_t>(n[4].value));
}

// --- CNqsIpxAddress

int32_t CNqsIpxAddress::accept(INqsValueVisitor* visitor) {
  return visitor ? visitor->visit_ipx_address(this) : NQC_E_INVALIDARG;
}

void CNqsIpxAddress::query(uint32_t id, void** out) {
  if (out && id == NQS_ID_IPX_ADDRESS)
    *out = this;
  else
    CNqsOctetString::query(id, out);
}

uint16_t CNqsIpxAddress::get_uint16(int32_t* error) {
  report(error, NQC_OK);
  return static_cast<uint16_t>(big_endian(10, 2));
}

int32_t CNqsIpxAddress::set_uint16(uint16_t value) {
  put_big_endian(10, 2, value);
  return NQC_OK;
}

// The length handed on counts the terminating 0 of the text as well.
int32_t CNqsIpxAddress::write_text(INqcString* target) {
  const uint8_t* o = octets();
  // Network and node are printed as two digits for each octet, the socket without leading zeros.
  // "0000000a:00000c123456/451" has 25 characters, so 26 is handed on.
  return write_formatted(target, true, "%02x%02x%02x%02x:%02x%02x%02x%02x%02x%02x/%x", o[0], o[1], o[2], o[3], o[4],
                         o[5], o[6], o[7], o[8], o[9], big_endian(10, 2));
}

int32_t CNqsIpxAddress::set_text(const char* text) {
  if (!text) return NQC_E_INVALIDARG;
  clear();
  Number n[11];
  // Each 'h' takes at most two characters, so the unseparated digits "0000000a" split into 00, 00,
  // 00 and 0a. A shorter group meets the colon too early and is refused.
  if (scan(text, "hhhh:hhhhhh/x", n) != 11) return NQC_E_INVALIDARG;
  for (int i = 0; i < 10; ++i) {
    // Two hexadecimal digits cannot exceed 255, but the two characters "-1" become 0xFFFFFFFF and
    // are caught here.
    if (!at_most(n[i], 255)) return NQC_E_INVALIDARG;
    octets()[i] = static_cast<uint8_t>(n[i].value);
  }
  if (!at_most(n[10], 0xFFFF)) return NQC_E_INVALIDARG;
  return set_uint16(static_cast<uint16_t>(n[10].value));
}

}  // namespace Qvpf
