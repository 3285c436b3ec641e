// BER as SNMP v1/v2c uses it: definite lengths and primitive encodings only.
// The writer fills a block from its end towards its start, so that every
// element is written after its contents and its length is known by then;
// the reader walks a message forward and never reads past its end. The two
// visitors carry the per-type rules of the variable-binding values.
#pragma once

#include <cstdint>

#include "values/value.h"

namespace Qvpf {

class CNqsBerWriter {
 public:
  CNqsBerWriter(uint8_t* block, uint64_t size) : block_(block), cursor_(static_cast<int64_t>(size)) {}

  // Moves the cursor even when there is no room, so that the sizes of
  // elements that did not fit stay right; nothing is stored then.
  void write_byte(uint8_t byte);
  // All or nothing: without room the cursor stays and the flag is set.
  void write_bytes(const uint8_t* data, uint64_t count);
  uint32_t write_length(uint64_t n);          // octets written
  uint32_t write_subidentifier(uint64_t v);   // octets written

  bool out_of_room() const { return out_of_room_ != 0; }
  // Offset of the cursor from the block's start (negative once past it).
  int64_t position() const { return cursor_; }

 private:
  uint8_t* block_;
  int64_t cursor_;
  uint8_t out_of_room_ = 0;
};

class CNqsBerReader {
 public:
  CNqsBerReader(const uint8_t* first, const uint8_t* end) : first_(first), cursor_(first), end_(end) {}

  int32_t read_byte(uint8_t* out);
  int32_t peek_byte(uint8_t* out);
  // A tag other than `expected` gives -250, as do the indefinite form and
  // a length that runs past the message.
  int32_t read_header(uint8_t expected, uint32_t* length);
  int32_t read_length(uint32_t* length);
  int32_t read_integer(uint32_t count, int32_t* out);
  // A new string with the next `count` bytes; null with -250 or -3.
  INqcString* read_octets(uint32_t count, int32_t* error);

  uint64_t consumed() const { return static_cast<uint64_t>(cursor_ - first_); }
  uint64_t remaining() const { return static_cast<uint64_t>(end_ - cursor_); }
  const uint8_t* first() const { return first_; }
  const uint8_t* cursor() const { return cursor_; }
  // Only ever moved towards the cursor (the message is cut, never grown).
  void set_end(const uint8_t* end) {
    if (end >= cursor_ && end <= end_) end_ = end;
  }
  bool end_reached() const { return end_reached_ != 0; }

 private:
  const uint8_t* first_;
  const uint8_t* cursor_;
  const uint8_t* end_;
  uint8_t end_reached_ = 0;
};

// Writes one value's TLV; last_size is the size of the TLV just written.
class CNqsBerValueWriter : public INqsValueVisitor {
 public:
  explicit CNqsBerValueWriter(CNqsBerWriter& writer) : writer_(writer) {}
  ~CNqsBerValueWriter() = default;

  int32_t visit_object_id(INqsSnmpValue* value) override;
  int32_t visit_octet_string(INqsSnmpValue* value) override;
  int32_t visit_integer(INqsSnmpValue* value) override;
  int32_t visit_null(INqsSnmpValue* value) override;
  int32_t visit_counter32(INqsSnmpValue* value) override { return write_unsigned(value); }
  int32_t visit_gauge32(INqsSnmpValue* value) override { return write_unsigned(value); }
  int32_t visit_time_ticks(INqsSnmpValue* value) override { return write_unsigned(value); }
  int32_t visit_counter64(INqsSnmpValue* value) override;
  int32_t visit_ip_address(INqsSnmpValue* value) override { return visit_octet_string(value); }
  int32_t visit_ipv6_address(INqsSnmpValue* value) override { return visit_octet_string(value); }
  int32_t visit_udp_address(INqsSnmpValue*) override { return NQC_E_NOTSUPPORTED; }
  int32_t visit_ipx_address(INqsSnmpValue*) override { return NQC_E_NOTSUPPORTED; }
  int32_t visit_exception(INqsSnmpValue* value) override;

  uint64_t last_size() const { return last_size_; }

 private:
  int32_t write_unsigned(INqsSnmpValue* value);
  // Length and tag in front of content that began at `content_end`.
  int32_t finish(int64_t content_end, int32_t tag);

  CNqsBerWriter& writer_;
  uint64_t last_size_ = 0;
};

// Reads one value's TLV into a value object whose tag matches the data.
class CNqsBerValueReader : public INqsValueVisitor {
 public:
  explicit CNqsBerValueReader(CNqsBerReader& reader) : reader_(reader) {}
  ~CNqsBerValueReader() = default;

  int32_t visit_object_id(INqsSnmpValue* value) override;
  int32_t visit_octet_string(INqsSnmpValue* value) override;
  int32_t visit_integer(INqsSnmpValue* value) override;
  int32_t visit_null(INqsSnmpValue* value) override { return read_empty(value); }
  int32_t visit_counter32(INqsSnmpValue* value) override { return read_unsigned(value); }
  int32_t visit_gauge32(INqsSnmpValue* value) override { return read_unsigned(value); }
  int32_t visit_time_ticks(INqsSnmpValue* value) override { return read_unsigned(value); }
  int32_t visit_counter64(INqsSnmpValue* value) override;
  int32_t visit_ip_address(INqsSnmpValue* value) override { return visit_octet_string(value); }
  int32_t visit_ipv6_address(INqsSnmpValue* value) override { return visit_octet_string(value); }
  int32_t visit_udp_address(INqsSnmpValue*) override { return NQC_E_NOTSUPPORTED; }
  int32_t visit_ipx_address(INqsSnmpValue*) override { return NQC_E_NOTSUPPORTED; }
  int32_t visit_exception(INqsSnmpValue* value) override { return read_empty(value); }

 private:
  int32_t read_unsigned(INqsSnmpValue* value);
  int32_t read_empty(INqsSnmpValue* value);

  CNqsBerReader& reader_;
};

// Whole TLVs of the message framing, by the same rules as the values.
void nqs_ber_write_int32(CNqsBerWriter& writer, int32_t v);
void nqs_ber_write_octets(CNqsBerWriter& writer, const uint8_t* data, uint64_t count, uint8_t tag);
// An INTEGER TLV.
int32_t nqs_ber_read_int32(CNqsBerReader& reader, int32_t* out);

// Errors of the codec go to the "snmp" log session.
void nqs_codec_log(int32_t level, const char* text);

}  // namespace Qvpf
