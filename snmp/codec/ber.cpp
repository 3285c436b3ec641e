/*
 * Turns SNMP values into BER tag-length-value elements and back. A typical encoder notes the
 * writer's position, writes the content backwards, and takes the length from how far the position
 * moved before it puts length and tag in front. A decoder checks the tag, takes the length and
 * reads the content into the value object. Lack of room shows only in the writer's flag, so a
 * caller must test out_of_room when it is done, while reading errors come back as codes.
 */
#include "codec/ber.h"

#include <cstring>

#include "base/log.h"
#include "net/support.h"

namespace Qvpf {

namespace {

CNqcLazyLogSession g_snmp_log("snmp");

// Octets of the signed fewest-octet rule.
uint32_t SignedOctets(int32_t v) {
  // Complementing a negative number lets one set of limits serve both signs: -128 becomes 127 and
  // takes one octet, -129 becomes 128 and takes two.
  uint32_t m = v >= 0 ? static_cast<uint32_t>(v) : ~static_cast<uint32_t>(v);
  if (m < 0x80u) return 1;
  if (m < 0x8000u) return 2;
  if (m < 0x800000u) return 3;
  return 4;
}

// A set top bit would read back as a sign, so such values get a zero octet in front: 127 takes one
// octet, 128 takes two (00 80) and 0x80000000 takes five.
uint32_t UnsignedOctets(uint32_t v) {
  if (v < 0x80u) return 1;
  if (v < 0x8000u) return 2;
  if (v < 0x800000u) return 3;
  if (v < 0x80000000u) return 4;
  return 5;
}

// The low `count` octets of v, most significant first (zeros above 64 bits).
void WriteLowOctets(CNqsBerWriter& writer, uint64_t v, uint32_t count) {
  // The lowest octet goes first because the writer moves towards the block's start. The test on i
  // avoids a shift by 64 bits, which is undefined, and supplies the ninth, zero octet of a large
  // Counter64.
  for (uint32_t i = 0; i < count; ++i) {
    writer.write_byte(static_cast<uint8_t>(i < 8 ? v >> (8 * i) : 0));
  }
}

}  // namespace

// The text is passed through %s so that a percent sign in it is not taken as a format. Without a
// session the message is dropped.
void nqs_codec_log(int32_t level, const char* text) {
  if (INqcLogSession* session = g_snmp_log.get()) session->print(level, "%s", text);  // print_text is not a writing entry of the sessions
}

void nqs_ber_write_int32(CNqsBerWriter& writer, int32_t v) {
  int64_t end = writer.position();
  WriteLowOctets(writer, static_cast<uint32_t>(v), SignedOctets(v));
  writer.write_length(static_cast<uint64_t>(end - writer.position()));
  writer.write_byte(NQS_TAG_INTEGER);
}

void nqs_ber_write_octets(CNqsBerWriter& writer, const uint8_t* data, uint64_t count, uint8_t tag) {
  writer.write_bytes(data, count);
  writer.write_length(count);
  writer.write_byte(tag);
}

int32_t nqs_ber_read_int32(CNqsBerReader& reader, int32_t* out) {
  uint32_t length = 0;
  int32_t error = reader.read_header(NQS_TAG_INTEGER, &length);
  return error != NQC_OK ? error : reader.read_integer(length, out);
}

// ---- writer

void CNqsBerWriter::write_byte(uint8_t byte) {
  --cursor_;
  if (cursor_ < 0) {
    out_of_room_ = 1;
    return;
  }
  block_[cursor_] = byte;
}

void CNqsBerWriter::write_bytes(const uint8_t* data, uint64_t count) {
  // A negative cursor counts as no room; cast to unsigned as it is, it would look like a huge
  // amount.
  if (count > static_cast<uint64_t>(cursor_ < 0 ? 0 : cursor_)) {
    out_of_room_ = 1;
    return;
  }
  cursor_ -= static_cast<int64_t>(count);
  if (count) std::memcpy(block_ + cursor_, data, static_cast<size_t>(count));
}

uint32_t CNqsBerWriter::write_length(uint64_t n) {
  if (n < 128) {
    write_byte(static_cast<uint8_t>(n));
    return 1;
  }
  uint32_t k = 0;
  // From 128 on, the first octet is 0x80 plus the number of length octets: 300 is stored as 82 01
  // 2C and 3 is returned.
  for (uint64_t rest = n; rest; rest >>= 8) ++k;
  WriteLowOctets(*this, n, k);
  write_byte(static_cast<uint8_t>(0x80 + k));
  return k + 1;
}

uint32_t CNqsBerWriter::write_subidentifier(uint64_t v) {
  uint32_t count = 0;
  uint8_t flag = 0;  // the last octet, written first, has bit 7 clear
  // Seven bits go out per turn, lowest group first: 300 writes 2C and then 82, which read forward
  // as 82 2C. Zero still takes one octet, as the body runs before the test.
  do {
    write_byte(static_cast<uint8_t>((v & 0x7F) | flag));
    flag = 0x80;
    v >>= 7;
    ++count;
  } while (v);
  return count;
}

// ---- reader

int32_t CNqsBerReader::read_byte(uint8_t* out) {
  if (cursor_ >= end_) {
    end_reached_ = 1;
    return NQC_E_MALFORMED;
  }
  *out = *cursor_++;
  return NQC_OK;
}

int32_t CNqsBerReader::peek_byte(uint8_t* out) {
  int32_t error = read_byte(out);
  if (error == NQC_OK) --cursor_;
  return error;
}

int32_t CNqsBerReader::read_header(uint8_t expected, uint32_t* length) {
  uint8_t tag = 0;
  int32_t error = read_byte(&tag);
  if (error != NQC_OK) return error;
  if (tag != expected) return NQC_E_MALFORMED;
  return read_length(length);
}

int32_t CNqsBerReader::read_length(uint32_t* length) {
  uint8_t first = 0;
  int32_t error = read_byte(&first);
  if (error != NQC_OK) return error;
  if (first < 0x80) {
    *length = first;
    return NQC_OK;
  }
  if (first == 0x80) return NQC_E_MALFORMED;  // indefinite form
  uint32_t value = 0;
  for (uint32_t i = 0; i < static_cast<uint32_t>(first - 0x80); ++i) {
    uint8_t octet = 0;
    error = read_byte(&octet);
    if (error != NQC_OK) return error;
    value = (value << 8) | octet;
  }
  *length = value;
  return NQC_OK;
}

int32_t CNqsBerReader::read_integer(uint32_t count, int32_t* out) {
  if (count == 0) {
    *out = 0;
    return NQC_OK;
  }
  if (count > remaining()) {
    end_reached_ = 1;
    return NQC_E_MALFORMED;
  }
  // Five octets carry an unsigned 32-bit value after a zero octet; a longer
  // number cannot be one of ours, and reading its low octets alone would
  // report another value.
  if (count > 5 || (count == 5 && cursor_[0] != 0)) return NQC_E_MALFORMED;
  // Starting from all ones extends the sign of a short negative number: FF 7F becomes 0xFFFFFF7F,
  // which is -129. With five octets the leading zero is shifted out and the 32-bit pattern
  // remains.
  uint32_t value = (cursor_[0] & 0x80) ? 0xFFFFFFFFu : 0u;
  for (uint32_t i = 0; i < count; ++i) value = (value << 8) | *cursor_++;
  *out = static_cast<int32_t>(value);
  return NQC_OK;
}

// The caller owns the returned string and must release it. The cursor moves only once the copy has
// succeeded.
INqcString* CNqsBerReader::read_octets(uint32_t count, int32_t* error) {
  if (count > remaining()) {
    end_reached_ = 1;
    *error = NQC_E_MALFORMED;
    return nullptr;
  }
  INqcString* text = nqc_create_string(error);
  if (!text) {
    *error = NQC_E_OUTOFMEMORY;
    return nullptr;
  }
  if (text->assign(reinterpret_cast<const char*>(cursor_), count) != NQC_OK) {
    text->release();
    *error = NQC_E_OUTOFMEMORY;
    return nullptr;
  }
  cursor_ += count;
  *error = NQC_OK;
  return text;
}

// ---- value writer

int32_t CNqsBerValueWriter::finish(int64_t content_end, int32_t tag) {
  // The order matters: the position still marks the start of the content here, and last_size_ is
  // taken after the tag so that it covers the whole element.
  writer_.write_length(static_cast<uint64_t>(content_end - writer_.position()));
  writer_.write_byte(static_cast<uint8_t>(tag));
  last_size_ = static_cast<uint64_t>(content_end - writer_.position());
  return NQC_OK;
}

int32_t CNqsBerValueWriter::visit_object_id(INqsSnmpValue* value) {
  int64_t end = writer_.position();
  uint64_t n = value->get_length();
  // The first two components share one subidentifier, so a single one cannot be encoded. An empty
  // name passes this test and is written without content.
  if (n == 1) {
    nqs_codec_log(NQC_LOG_ERROR, "encode error:oid size is 1.");
    return NQC_E_INVALIDARG;
  }
  if (n > 0) {
    for (uint64_t i = n - 1; i >= 2; --i) {
      int32_t error = NQC_OK;
      uint32_t component = value->get_index_element(i, &error);
      if (error != NQC_OK) return error;
      writer_.write_subidentifier(component);
    }
    int32_t error = NQC_OK;
    // Held in 64 bits so that 40 * first + second cannot wrap.
    uint64_t first = value->get_index_element(0, &error);
    if (error != NQC_OK) return error;
    uint64_t second = value->get_index_element(1, &error);
    if (error != NQC_OK) return error;
    writer_.write_subidentifier(40 * first + second);
  }
  return finish(end, NQS_TAG_OBJECT_ID);
}

int32_t CNqsBerValueWriter::visit_octet_string(INqsSnmpValue* value) {
  int64_t end = writer_.position();
  uint64_t length = 0;
  int32_t error = NQC_OK;
  const uint8_t* data = value->get_octets(&length, &error);
  if (error != NQC_OK) return error;
  writer_.write_bytes(data, length);
  // The value's own type is the tag because the IP address visits also come through here.
  return finish(end, value->get_type());
}

int32_t CNqsBerValueWriter::visit_integer(INqsSnmpValue* value) {
  int64_t end = writer_.position();
  int32_t error = NQC_OK;
  int32_t v = value->get_int32(&error);
  if (error != NQC_OK) return error;
  WriteLowOctets(writer_, static_cast<uint32_t>(v), SignedOctets(v));
  return finish(end, NQS_TAG_INTEGER);
}

int32_t CNqsBerValueWriter::visit_null(INqsSnmpValue*) {
  return finish(writer_.position(), NQS_TAG_NULL);
}

int32_t CNqsBerValueWriter::visit_exception(INqsSnmpValue* value) {
  // The content is empty, so the tag alone tells which exception this is.
  return finish(writer_.position(), value->get_type());
}

int32_t CNqsBerValueWriter::write_unsigned(INqsSnmpValue* value) {
  int64_t end = writer_.position();
  int32_t error = NQC_OK;
  uint32_t v = value->get_uint32(&error);
  if (error != NQC_OK) return error;
  WriteLowOctets(writer_, v, UnsignedOctets(v));
  return finish(end, value->get_type());
}

int32_t CNqsBerValueWriter::visit_counter64(INqsSnmpValue* value) {
  int64_t end = writer_.position();
  int32_t error = NQC_OK;
  uint32_t high = value->get_high32(&error);
  if (error != NQC_OK) return error;
  uint32_t low = value->get_low32(&error);
  if (error != NQC_OK) return error;
  // Once the high half is not zero, all four low octets must be kept: high 1 with low 0 takes 1 +
  // 4 = 5 octets. A high half from 0x80000000 up gives 9, with a zero octet in front.
  uint32_t count = high == 0 ? UnsignedOctets(low) : UnsignedOctets(high) + 4;
  WriteLowOctets(writer_, (static_cast<uint64_t>(high) << 32) | low, count);
  return finish(end, NQS_TAG_COUNTER64);
}

// ---- value reader

int32_t CNqsBerValueReader::visit_object_id(INqsSnmpValue* value) {
  INqsObjectId* id = value->as_object_id();
  if (!id) return NQC_E_INVALIDARG;
  // Cleared before reading, so a later failure leaves only the components read so far and nothing
  // of the old name.
  id->clear();
  uint32_t length = 0;
  int32_t error = reader_.read_header(NQS_TAG_OBJECT_ID, &length);
  if (error != NQC_OK) return error;
  if (length > reader_.remaining()) return NQC_E_MALFORMED;
  uint64_t start = reader_.consumed();
  bool first = true;
  while (reader_.consumed() - start < length) {
    uint32_t v = 0;
    uint8_t octet = 0x80;
    while (octet & 0x80) {
      if (reader_.consumed() - start >= length || reader_.read_byte(&octet) != NQC_OK) {
        nqs_codec_log(NQC_LOG_ERROR, "decode error. oid format is wrong.");
        return NQC_E_MALFORMED;
      }
      if (v > (0xFFFFFFFFu >> 7)) {  // would not fit 32 bits: another name if wrapped
        nqs_codec_log(NQC_LOG_ERROR, "decode error. oid format is wrong.");
        return NQC_E_MALFORMED;
      }
      v = (v << 7) | (octet & 0x7F);
    }
    if (first) {
      // Undoes 40 * first + second. The first component stops at 2, and under 2 the second may
      // exceed 39: 43 gives 1 and 3, 120 gives 2 and 40.
      uint32_t j = 0;
      while (v >= 40 && j < 2) {
        ++j;
        v -= 40;
      }
      error = id->append_number(j);
      if (error != NQC_OK) return error;
      first = false;
    }
    error = id->append_number(v);
    if (error != NQC_OK) return error;
  }
  return reader_.consumed() - start == length ? NQC_OK : NQC_E_MALFORMED;
}

int32_t CNqsBerValueReader::visit_octet_string(INqsSnmpValue* value) {
  uint32_t length = 0;
  int32_t error = reader_.read_header(static_cast<uint8_t>(value->get_type()), &length);
  if (error != NQC_OK) return error;
  INqcString* octets = reader_.read_octets(length, &error);
  if (!octets) return error;
  error = value->set_octets_from(octets);
  octets->release();
  return error;
}

int32_t CNqsBerValueReader::visit_integer(INqsSnmpValue* value) {
  uint32_t length = 0;
  int32_t error = reader_.read_header(NQS_TAG_INTEGER, &length);
  if (error != NQC_OK) return error;
  int32_t v = 0;
  error = reader_.read_integer(length, &v);
  if (error != NQC_OK) return error;
  return value->set_int32(v);
}

int32_t CNqsBerValueReader::read_unsigned(INqsSnmpValue* value) {
  uint32_t length = 0;
  int32_t error = reader_.read_header(static_cast<uint8_t>(value->get_type()), &length);
  if (error != NQC_OK) return error;
  int32_t v = 0;
  // Only the bit pattern matters here: 00 FF FF FF FF arrives as -1, and the cast below turns it
  // into 4294967295.
  error = reader_.read_integer(length, &v);
  if (error != NQC_OK) return error;
  return value->set_uint32(static_cast<uint32_t>(v));
}

int32_t CNqsBerValueReader::read_empty(INqsSnmpValue* value) {
  uint32_t length = 0;
  int32_t error = reader_.read_header(static_cast<uint8_t>(value->get_type()), &length);
  if (error != NQC_OK) return error;
  return length == 0 ? NQC_OK : NQC_E_MALFORMED;
}

int32_t CNqsBerValueReader::visit_counter64(INqsSnmpValue* value) {
  uint32_t length = 0;
  int32_t error = reader_.read_header(static_cast<uint8_t>(value->get_type()), &length);
  if (error != NQC_OK) return error;
  if (length > reader_.remaining()) {
    nqs_codec_log(NQC_LOG_ERROR, "decode error: counter64 format is wrong.");
    return NQC_E_MALFORMED;
  }
  uint32_t high = 0;
  uint32_t low = 0;
  for (uint32_t i = 0; i < length; ++i) {
    uint8_t octet = 0;
    reader_.read_byte(&octet);
    // Beyond eight octets only a leading zero octet fits 64 bits.
    if (length - i > 8 && octet != 0) {
      nqs_codec_log(NQC_LOG_ERROR, "decode error: counter64 format is wrong.");
      return NQC_E_MALFORMED;
    }
    // The last four octets form the low half and those before them the high half: 01 00 00 00 00
    // gives high 1 and low 0.
    if (length - i > 4) {
      high = (high << 8) | octet;
    } else {
      low = (low << 8) | octet;
    }
  }
  error = value->set_high32(high);
  if (error != NQC_OK) return error;
  return value->set_low32(low);
}

}  // namespace Qvpf
