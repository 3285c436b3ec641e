// The typed SNMP values of netprobe: one abstract interface for every value,
// the object-identifier face, the owned byte string in which text and
// octets leave a value, the visitor through which encoders are reached, and
// the factory that creates values by tag. Binary layout rules: netprobe/abi.h
// (statmon reaches values through the PDUs it is handed, so the slot order
// below is fixed).
#pragma once

#include <cstdint>

#include "netprobe/abi.h"

namespace Qvpf {

struct INqsSnmpValue;
struct INqsObjectId;

// ASN.1 tags (get_type) and the two library-internal pseudo tags.
inline constexpr int32_t NQS_TAG_INTEGER = 0x02;
inline constexpr int32_t NQS_TAG_OCTET_STRING = 0x04;
inline constexpr int32_t NQS_TAG_NULL = 0x05;
inline constexpr int32_t NQS_TAG_OBJECT_ID = 0x06;
inline constexpr int32_t NQS_TAG_IP_ADDRESS = 0x40;
inline constexpr int32_t NQS_TAG_COUNTER32 = 0x41;
inline constexpr int32_t NQS_TAG_GAUGE32 = 0x42;  // also Unsigned32
inline constexpr int32_t NQS_TAG_TIME_TICKS = 0x43;
inline constexpr int32_t NQS_TAG_OPAQUE = 0x44;
inline constexpr int32_t NQS_TAG_COUNTER64 = 0x46;
inline constexpr int32_t NQS_TAG_IPV6_ADDRESS = 0x48;
inline constexpr int32_t NQS_TAG_NO_SUCH_OBJECT = 0x80;
inline constexpr int32_t NQS_TAG_NO_SUCH_INSTANCE = 0x81;
inline constexpr int32_t NQS_TAG_END_OF_MIB_VIEW = 0x82;
inline constexpr int32_t NQS_TAG_UDP_ADDRESS = 0xFF02;
inline constexpr int32_t NQS_TAG_IPX_ADDRESS = 0xFF03;

// Type identifiers answered by `query`.
inline constexpr uint32_t NQS_ID_VALUE = 0x0000FF00;       // the INqsSnmpValue of any value
inline constexpr uint32_t NQS_ID_VALUE_BASE = 0xF000FF00;  // the CNqsSnmpValueBase part
inline constexpr uint32_t NQS_ID_CLASS = 0xF0000000;       // + tag: the class of that tag
inline constexpr uint32_t NQS_ID_EXCEPTION = 0xF000FF01;
inline constexpr uint32_t NQS_ID_UDP_ADDRESS = 0xF000FF02;
inline constexpr uint32_t NQS_ID_IPX_ADDRESS = 0xF000FF03;
inline constexpr uint32_t NQS_ID_OBJECT_ID = 6;            // the INqsObjectId (as is NQS_ID_CLASS + 6)

// An owned byte string: text or raw octets (which may contain 0 bytes); the
// data always carries a 0 byte after the content. Failure to obtain memory
// returns -3 and leaves the string unchanged.
struct INqcString {
  virtual void release() = 0;                                        // 0
  virtual uint64_t get_length() = 0;                                 // 1
  virtual const char* get_data() = 0;                                // 2: null while empty
  virtual int32_t assign(const char* data, uint64_t length) = 0;     // 3
  virtual int32_t assign_text(const char* text) = 0;                 // 4
  virtual int32_t append(const char* data, uint64_t length) = 0;     // 5
  virtual int32_t append_text(const char* text) = 0;                 // 6
  virtual int32_t append_string(INqcString* other) = 0;              // 7
  virtual int32_t clone(INqcString** out) = 0;                       // 8
  virtual bool equals(const char* data, uint64_t length) = 0;        // 9
  virtual bool equals_text(const char* text) = 0;                    // 10
  virtual bool equals_string(INqcString* other) = 0;                 // 11
 protected:
  ~INqcString() = default;
};

// A new, empty string (null and -3 when memory runs out).
INqcString* nqc_create_string(int32_t* error);

// One operation per kind of value; `accept` calls exactly one of them.
struct INqsValueVisitor {
  virtual int32_t visit_object_id(INqsSnmpValue* value) = 0;     // 0
  virtual int32_t visit_octet_string(INqsSnmpValue* value) = 0;  // 1: also Opaque
  virtual int32_t visit_integer(INqsSnmpValue* value) = 0;       // 2
  virtual int32_t visit_null(INqsSnmpValue* value) = 0;          // 3
  virtual int32_t visit_counter32(INqsSnmpValue* value) = 0;     // 4
  virtual int32_t visit_gauge32(INqsSnmpValue* value) = 0;       // 5
  virtual int32_t visit_time_ticks(INqsSnmpValue* value) = 0;    // 6
  virtual int32_t visit_counter64(INqsSnmpValue* value) = 0;     // 7
  virtual int32_t visit_ip_address(INqsSnmpValue* value) = 0;    // 8
  virtual int32_t visit_ipv6_address(INqsSnmpValue* value) = 0;  // 9
  virtual int32_t visit_udp_address(INqsSnmpValue* value) = 0;   // 10
  virtual int32_t visit_ipx_address(INqsSnmpValue* value) = 0;   // 11
  virtual int32_t visit_exception(INqsSnmpValue* value) = 0;     // 12
 protected:
  ~INqsValueVisitor() = default;
};

// Every SNMP value. Codes: 0, -2 bad argument, -3 no memory, -5 not
// supported by the type, -7 component position beyond the end, -8 empty
// identifier, -401 wrong index form. Error arguments may be null. `implied`
// is a flag: any value but 0 leaves the length component out of index forms.
struct INqsSnmpValue {
  virtual int32_t accept(INqsValueVisitor* visitor) = 0;                                // 0
  virtual void release() = 0;                                                           // 1
  virtual INqsSnmpValue* clone(int32_t* error) = 0;                                     // 2
  virtual int32_t assign(INqsSnmpValue* source) = 0;                                    // 3
  virtual void clear() = 0;                                                             // 4
  virtual int32_t get_type() = 0;                                                       // 5
  virtual bool equals(INqsSnmpValue* other) = 0;                                        // 6
  virtual INqsObjectId* as_object_id() = 0;                                             // 7
  virtual void query(uint32_t id, void** out) = 0;                                      // 8
  virtual bool is_valid() = 0;                                                          // 9
  virtual int32_t get_int32(int32_t* error) = 0;                                        // 10
  virtual uint32_t get_uint32(int32_t* error) = 0;                                      // 11
  virtual INqcString* to_text(int32_t* error) = 0;                                      // 12
  virtual int32_t write_text(INqcString* target) = 0;                                   // 13
  virtual const uint8_t* get_octets(uint64_t* length, int32_t* error) = 0;              // 14
  virtual INqcString* to_octets(int32_t* error) = 0;                                    // 15
  virtual int32_t write_octets(INqcString* target) = 0;                                 // 16
  virtual uint16_t get_uint16(int32_t* error) = 0;                                      // 17
  virtual uint32_t get_high32(int32_t* error) = 0;                                      // 18
  virtual uint32_t get_low32(int32_t* error) = 0;                                       // 19
  virtual int32_t set_int32(int32_t value) = 0;                                         // 20
  virtual int32_t set_uint32(uint32_t value) = 0;                                       // 21
  virtual int32_t set_text(const char* text) = 0;                                       // 22
  virtual int32_t set_text_from(INqcString* text) = 0;                                  // 23
  virtual int32_t set_octets(const uint8_t* data, uint64_t length) = 0;                 // 24
  virtual int32_t set_octets_from(INqcString* octets) = 0;                              // 25
  virtual int32_t set_uint16(uint16_t value) = 0;                                       // 26
  virtual int32_t set_high32(uint32_t value) = 0;                                       // 27
  virtual int32_t set_low32(uint32_t value) = 0;                                        // 28
  virtual uint64_t get_length() = 0;                                                    // 29
  virtual uint64_t get_index_length(int32_t implied) = 0;                               // 30
  virtual uint32_t get_index_element(uint64_t position, int32_t* error) = 0;            // 31
  virtual int32_t append_index_to(INqsObjectId* target, int32_t implied) = 0;           // 32
  virtual int32_t write_index_to(INqsObjectId* target, int32_t implied) = 0;            // 33
  virtual int32_t read_index_from(INqsObjectId* source, int32_t implied, uint32_t max) = 0;  // 34
 protected:
  ~INqsSnmpValue() = default;
};

// Comparison codes of compare_text and compare.
enum : int32_t {
  NQS_OID_EQUAL = 0,
  NQS_OID_ABOVE = 1,    // this is a proper ancestor of the other
  NQS_OID_BELOW = 2,    // the other is a proper ancestor of this
  NQS_OID_BEFORE = 3,   // textual order
  NQS_OID_AFTER = 4,
};

// The object identifier, kept as its dotted text. Slot 0 is the identifier
// face's own clone; it is named clone_object_id because a second `clone`
// taking the same argument would override the value's.
struct INqsObjectId : virtual INqsSnmpValue {
  virtual INqsObjectId* clone_object_id(int32_t* error) = 0;                             // 0
  virtual int32_t compare_text(const char* text, int32_t* error) = 0;                    // 1
  virtual int32_t compare(INqsObjectId* other, int32_t* error) = 0;                      // 2
  virtual int32_t remove_prefix_text(const char* text) = 0;                              // 3
  virtual int32_t remove_prefix(INqsObjectId* prefix) = 0;                               // 4
  virtual int32_t append_text(const char* text) = 0;                                     // 5
  virtual int32_t append_number(uint32_t number) = 0;                                    // 6
  virtual int32_t append_object_id(INqsObjectId* other) = 0;                             // 7
  virtual int32_t append_value_text(const char* text, int32_t tag, int32_t implied) = 0;  // 8
  virtual int32_t append_value(INqsSnmpValue* value, int32_t implied) = 0;               // 9
  virtual INqsObjectId* take_prefix(uint64_t n, int32_t* error) = 0;                     // 10
  virtual int32_t take_prefix_into(INqsObjectId* target, uint64_t n) = 0;                // 11
  virtual uint32_t take_first(int32_t* error) = 0;                                       // 12
  virtual INqcString* take_prefix_text(uint64_t n, int32_t* error) = 0;                  // 13
  virtual int32_t take_prefix_text_into(INqcString* target, uint64_t n) = 0;             // 14
  virtual INqsSnmpValue* take_value(int32_t tag, int32_t* error, int32_t implied, uint32_t max) = 0;  // 15
  virtual int32_t take_value_into(INqsSnmpValue* value, int32_t implied, uint32_t max) = 0;          // 16
  virtual int32_t remove(uint64_t start, uint64_t n) = 0;                                // 17
  virtual INqsSnmpValue* peek_value(int32_t tag, int32_t* error, int32_t implied) = 0;   // 18
  virtual int32_t peek_value_into(INqsSnmpValue* value, int32_t implied) = 0;            // 19
  virtual int32_t write_value(INqsSnmpValue* value, int32_t implied) = 0;                // 20
 protected:
  ~INqsObjectId() = default;
};

// The value factory. Each function stores its code in *error (may be null)
// and returns a new object that the caller frees with `release`, or null;
// a partly made object is released before a failure is returned.
INqsSnmpValue* nqs_create_value(int32_t tag, int32_t* error);
INqsSnmpValue* nqs_create_value_from_int(int32_t number, int32_t tag, int32_t* error);
INqsSnmpValue* nqs_create_value_from_uint(uint32_t number, int32_t tag, int32_t* error);
INqsSnmpValue* nqs_create_value_from_text(const char* text, int32_t tag, int32_t* error);
INqsSnmpValue* nqs_create_counter64(uint32_t high, uint32_t low, int32_t* error);
INqsObjectId* nqs_create_object_id(int32_t* error);
INqsObjectId* nqs_create_object_id_from_text(const char* text, int32_t* error);

}  // namespace Qvpf
