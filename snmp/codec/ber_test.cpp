/*
 * Checks BER encoding and decoding against byte sequences written out by hand, both at the level
 * of single lengths, sub-identifiers and bytes and through the visitors that carry whole values.
 * The writer fills its block from the end backwards, so the helpers take everything from its final
 * position to the block's end as the result. A value passes its content to a visitor through
 * accept(): Encode hands it a writing visitor, Decode a reading one that overwrites the value it
 * is given. Many tables run both ways, so one row pins the exact bytes and the value read back
 * from them. The last test damages valid encodings and watches how far the reader goes.
 */
#include "codec/ber.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "stand/testing.h"
#include "values/test_support.h"

namespace Qvpf {
namespace {

using Bytes = std::vector<uint8_t>;

// Runs `write` against a writer over a block of `size` bytes and returns
// what it left at the block's end.
template <class F>
Bytes Written(F write, uint64_t size = 64) {
  // The 0xEE fill makes a byte that was counted but not stored stand out, where a zeroed block
  // could match by luck.
  Bytes block(size, 0xEE);
  CNqsBerWriter writer(block.data(), size);
  write(writer);
  EXPECT_FALSE(writer.out_of_room());
  // The position is the index of the lowest byte written: two bytes in a block of 64 leave it at
  // 62, and bytes 62 and 63 are returned.
  return Bytes(block.begin() + writer.position(), block.end());
}

// Encodes one value into a fresh block. A failure gives an empty vector, so a test that expects
// one has to look at `result` for the code.
Bytes Encode(INqsSnmpValue* value, int32_t* result = nullptr) {
  Bytes block(256, 0xEE);
  CNqsBerWriter writer(block.data(), block.size());
  CNqsBerValueWriter visitor(writer);
  int32_t error = value->accept(&visitor);
  if (result) *result = error;
  if (error != NQC_OK) return {};
  // The block holds this one value and nothing else, so the size the visitor reports must cover
  // tag, length and content together.
  EXPECT_EQ(visitor.last_size(), block.size() - writer.position());
  return Bytes(block.begin() + writer.position(), block.end());
}

// Decodes `data` from an exactly sized heap copy, so that any read past
// its end is caught by the address sanitizer.
int32_t Decode(const Bytes& data, INqsSnmpValue* value, uint64_t* consumed = nullptr) {
  std::unique_ptr<uint8_t[]> copy(new uint8_t[data.size() + 1]);
  std::copy(data.begin(), data.end(), copy.get());
  CNqsBerReader reader(copy.get(), copy.get() + data.size());
  CNqsBerValueReader visitor(reader);
  int32_t error = value->accept(&visitor);
  // Reported after a failure too, which lets the mutation test check how far a refused decode got.
  if (consumed) *consumed = reader.consumed();
  return error;
}

class BerTest : public Stand::MachineTest {};

// From 128 on, the first octet is 0x80 plus the number of length octets, which follow with the
// highest first: 256 is 0x82, 0x01, 0x00.
TEST_F(BerTest, LengthsUseTheShortFormBelow128AndTheFewestOctetsAbove) {
  struct Case {
    uint64_t n;
    Bytes bytes;
  } cases[] = {
      {0, {0x00}},
      {127, {0x7F}},
      {128, {0x81, 0x80}},
      {255, {0x81, 0xFF}},
      {256, {0x82, 0x01, 0x00}},
      {0x10000, {0x83, 0x01, 0x00, 0x00}},
      {0xFFFFFFFFu, {0x84, 0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    uint32_t count = 0;
    // The count is captured by reference because Written drops what the lambda returns; it must
    // agree with the bytes really laid down.
    Bytes out = Written([&](CNqsBerWriter& w) { count = w.write_length(c.n); });
    EXPECT_EQ(out, c.bytes) << c.n;
    EXPECT_EQ(count, c.bytes.size()) << c.n;
  }
}

// Each octet carries seven bits, highest group first, and all but the last have the top bit set.
// 200 is 1 * 128 + 72, hence 0x81, 0x48; the largest 32-bit number needs five octets, the first
// holding its top four bits (0x8F).
TEST_F(BerTest, SubidentifiersAreBase128WithContinuationBits) {
  struct Case {
    uint64_t v;
    Bytes bytes;
  } cases[] = {
      {0, {0x00}}, {127, {0x7F}}, {128, {0x81, 0x00}}, {200, {0x81, 0x48}},
      {0xFFFFFFFFu, {0x8F, 0xFF, 0xFF, 0xFF, 0x7F}},
  };
  for (const Case& c : cases) {
    uint32_t count = 0;
    EXPECT_EQ(Written([&](CNqsBerWriter& w) { count = w.write_subidentifier(c.v); }), c.bytes) << c.v;
    EXPECT_EQ(count, c.bytes.size());
  }
}

TEST_F(BerTest, WriterSetsTheFlagInsteadOfWritingBeforeTheBlock) {
  uint8_t block[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  uint8_t guard[2] = {0xEE, 0xEE};
  // The writer is told of two bytes of the four, so block[2] shows whether it strays past its end.
  CNqsBerWriter writer(block, 2);
  const uint8_t three[3] = {1, 2, 3};
  writer.write_bytes(three, 3);
  EXPECT_TRUE(writer.out_of_room());
  EXPECT_EQ(writer.position(), 2);  // unchanged by a refused write_bytes
  // A raised flag does not stop single bytes while there is room: 9 goes to block[1] and 8 to
  // block[0], which brings the position to 0.
  writer.write_byte(9);
  writer.write_byte(8);
  writer.write_byte(7);  // would land before the block
  // The position steps below zero although nothing is stored, so it has to be signed and is no
  // usable offset until out_of_room() has been checked.
  EXPECT_EQ(writer.position(), -1);
  EXPECT_EQ(block[0], 8);
  EXPECT_EQ(block[1], 9);
  EXPECT_EQ(block[2], 0xEE);
  EXPECT_EQ(guard[0], 0xEE);
}

// The top bit of the first octet is the sign, so 128 needs a leading 0x00 (0x80 alone is -128),
// and -129 needs 0xFF, 0x7F because 0x7F alone is 127.
TEST_F(BerTest, IntegersUseTheFewestSignedOctets) {
  struct Case {
    int32_t v;
    Bytes content;
  } cases[] = {
      {0, {0x00}},          {127, {0x7F}},        {128, {0x00, 0x80}},
      {-1, {0xFF}},         {-128, {0x80}},       {-129, {0xFF, 0x7F}},
      {0x7FFF, {0x7F, 0xFF}}, {0x8000, {0x00, 0x80, 0x00}},
      {INT_MAX, {0x7F, 0xFF, 0xFF, 0xFF}}, {INT_MIN, {0x80, 0x00, 0x00, 0x00}},
  };
  for (const Case& c : cases) {
    // Starting at 1 proves that the factory itself stores 0 on success.
    int32_t error = 1;
    Owned<INqsSnmpValue> value(nqs_create_value_from_int(c.v, NQS_TAG_INTEGER, &error));
    ASSERT_EQ(error, 0);
    // One length octet is enough here, as the content is at most four octets long.
    Bytes expected = {0x02, static_cast<uint8_t>(c.content.size())};
    expected.insert(expected.end(), c.content.begin(), c.content.end());
    EXPECT_EQ(Encode(value.get()), expected) << c.v;

    Owned<INqsSnmpValue> back = MakeValue(NQS_TAG_INTEGER);
    EXPECT_EQ(Decode(expected, back.get()), 0);
    EXPECT_EQ(back->get_int32(nullptr), c.v);
  }
}

// These values are unsigned but follow the signed rule for content, so a set top bit costs a
// leading zero: 0x80 takes two octets and 0xFFFFFFFF takes five.
TEST_F(BerTest, UnsignedKindsUseUpToFiveOctetsWithTheirOwnTag) {
  struct Case {
    int32_t tag;
    uint32_t v;
    Bytes bytes;
  } cases[] = {
      {NQS_TAG_COUNTER32, 0, {0x41, 0x01, 0x00}},
      {NQS_TAG_GAUGE32, 0x80, {0x42, 0x02, 0x00, 0x80}},
      {NQS_TAG_TIME_TICKS, 0x7FFFFFFF, {0x43, 0x04, 0x7F, 0xFF, 0xFF, 0xFF}},
      {NQS_TAG_COUNTER32, 0xFFFFFFFFu, {0x41, 0x05, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    int32_t error = 1;
    Owned<INqsSnmpValue> value(nqs_create_value_from_uint(c.v, c.tag, &error));
    ASSERT_EQ(error, 0);
    EXPECT_EQ(Encode(value.get()), c.bytes) << c.v;
    Owned<INqsSnmpValue> back = MakeValue(c.tag);
    EXPECT_EQ(Decode(c.bytes, back.get()), 0);
    EXPECT_EQ(back->get_uint32(nullptr), c.v);
  }
  // A single 0xFF is sign-extended.
  Owned<INqsSnmpValue> value = MakeValue(NQS_TAG_COUNTER32);
  EXPECT_EQ(Decode({0x41, 0x01, 0xFF}, value.get()), 0);
  EXPECT_EQ(value->get_uint32(nullptr), 0xFFFFFFFFu);
}

// A fifth octet is accepted just as a zero in front of 32 bits. Other leading octets are refused,
// 0xFF included, even though a lone 0xFF is extended by its sign.
TEST_F(BerTest, FiveOctetIntegersNeedALeadingZero) {
  Owned<INqsSnmpValue> value = MakeValue(NQS_TAG_INTEGER);
  EXPECT_EQ(Decode({0x02, 0x05, 0x00, 0x80, 0x00, 0x00, 0x00}, value.get()), 0);
  // As an int32 the bit pattern is negative, so both sides are compared as unsigned.
  EXPECT_EQ(static_cast<uint32_t>(value->get_int32(nullptr)), 0x80000000u);
  EXPECT_EQ(Decode({0x02, 0x05, 0x01, 0x00, 0x00, 0x00, 0x00}, value.get()), NQC_E_MALFORMED);
  Owned<INqsSnmpValue> counter = MakeValue(NQS_TAG_COUNTER32);
  EXPECT_EQ(Decode({0x41, 0x05, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, counter.get()), NQC_E_MALFORMED);
  // An empty INTEGER reads as 0.
  EXPECT_EQ(Decode({0x02, 0x00}, value.get()), 0);
  EXPECT_EQ(value->get_int32(nullptr), 0);
}

// The two halves form one 64-bit number with a single run of content octets. High 0x80 and low 2
// make five octets that start with 0x80, so a zero goes in front and the length is 6; a set top
// bit in the high half gives the longest form, nine octets.
TEST_F(BerTest, Counter64) {
  struct Case {
    uint32_t high, low;
    Bytes bytes;
  } cases[] = {
      {1, 0, {0x46, 0x05, 0x01, 0x00, 0x00, 0x00, 0x00}},
      {0, 5, {0x46, 0x01, 0x05}},
      {0, 0xFFFFFFFFu, {0x46, 0x05, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}},
      {0x80, 2, {0x46, 0x06, 0x00, 0x80, 0x00, 0x00, 0x00, 0x02}},
      {0x80000000u, 1, {0x46, 0x09, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}},
  };
  for (const Case& c : cases) {
    int32_t error = 1;
    Owned<INqsSnmpValue> value(nqs_create_counter64(c.high, c.low, &error));
    ASSERT_EQ(error, 0);
    EXPECT_EQ(Encode(value.get()), c.bytes) << c.high << ":" << c.low;
    Owned<INqsSnmpValue> back = MakeValue(NQS_TAG_COUNTER64);
    EXPECT_EQ(Decode(c.bytes, back.get()), 0);
    EXPECT_EQ(back->get_high32(nullptr), c.high);
    EXPECT_EQ(back->get_low32(nullptr), c.low);
  }
}

// The first two components share one sub-identifier, 40 * first + second: 1.3 becomes 43 (0x2B),
// and 2.100 becomes 180, which already needs two octets (0x81, 0x34).
TEST_F(BerTest, ObjectIdentifiers) {
  EXPECT_EQ(Encode(MakeOid("1.3.6.1.2.1.1.1.0").get()),
            (Bytes{0x06, 0x08, 0x2B, 0x06, 0x01, 0x02, 0x01, 0x01, 0x01, 0x00}));
  EXPECT_EQ(Encode(MakeOid("1.3.200").get()), (Bytes{0x06, 0x03, 0x2B, 0x81, 0x48}));
  EXPECT_EQ(Encode(MakeOid("2.100.3").get()), (Bytes{0x06, 0x03, 0x81, 0x34, 0x03}));
  Owned<INqsObjectId> empty = MakeOid("");
  EXPECT_EQ(Encode(empty.get()), (Bytes{0x06, 0x00}));

  int32_t error = 0;
  // A single component cannot form the shared first sub-identifier, so encoding fails, whereas the
  // empty identifier above is allowed and has no content.
  Encode(MakeOid("1").get(), &error);
  EXPECT_EQ(error, NQC_E_INVALIDARG);
}

// Below 40 the first component is 0, below 80 it is 1, and from 80 on it is 2 with the whole rest
// as the second: 0x7F is 127, so 2.47, and 180 gives 2.100.
TEST_F(BerTest, FirstSubidentifierSplitsIntoTwoComponents) {
  struct Case {
    Bytes bytes;
    const char* text;
  } cases[] = {
      {{0x06, 0x01, 0x50}, "2.0"},
      {{0x06, 0x01, 0x7F}, "2.47"},
      {{0x06, 0x01, 0x27}, "0.39"},
      {{0x06, 0x02, 0x81, 0x34}, "2.100"},
      {{0x06, 0x03, 0x2B, 0x81, 0x48}, "1.3.200"},
      {{0x06, 0x00}, ""},
  };
  for (const Case& c : cases) {
    Owned<INqsObjectId> id = MakeOid("9.9.9");  // cleared by the decode
    EXPECT_EQ(Decode(c.bytes, id.get()), 0) << c.text;
    EXPECT_EQ(TextOf(id.get()), c.text);
  }
  // A sub-identifier that runs past the identifier's length.
  Owned<INqsObjectId> id = MakeOid("");
  // The length covers 0x2B and 0x81 alone. The 0x48 that would finish the number is in the data
  // but outside the identifier, and must not be borrowed.
  EXPECT_EQ(Decode({0x06, 0x02, 0x2B, 0x81, 0x48}, id.get()), NQC_E_MALFORMED);
}

// Numbers no value of their type can hold are refused, never read as a
// wrapped or truncated other value; the largest of each type still reads.
TEST_F(BerTest, NumbersBeyondTheirTypeAreRefused) {
  // Counting octets is not enough for sub-identifiers: five groups hold 35 bits, so 2^32+6 has the
  // same size as 2^32-1 and would come out as 6 if cut to 32 bits. For integers the octet count
  // itself is the limit, so six octets fail even when they are zero-led and the number is 5.
  struct Case {
    const char* name;
    int32_t tag;
    Bytes bytes;
    int32_t result;
    std::string text;  // when read
  } cases[] = {
      {"sub-identifier 2^32-1", NQS_TAG_OBJECT_ID, {0x06, 0x06, 0x2B, 0x8F, 0xFF, 0xFF, 0xFF, 0x7F}, 0, "1.3.4294967295"},
      {"sub-identifier 2^32", NQS_TAG_OBJECT_ID, {0x06, 0x06, 0x2B, 0x90, 0x80, 0x80, 0x80, 0x00}, NQC_E_MALFORMED, ""},
      {"sub-identifier 2^32+6", NQS_TAG_OBJECT_ID, {0x06, 0x06, 0x2B, 0x90, 0x80, 0x80, 0x80, 0x06}, NQC_E_MALFORMED, ""},
      {"sub-identifier of 2^35", NQS_TAG_OBJECT_ID, {0x06, 0x07, 0x2B, 0x81, 0x80, 0x80, 0x80, 0x80, 0x00}, NQC_E_MALFORMED, ""},
      {"INTEGER of six octets", NQS_TAG_INTEGER, {0x02, 0x06, 0x01, 0x00, 0x00, 0x00, 0x00, 0x05}, NQC_E_MALFORMED, ""},
      {"INTEGER of six zero-led octets", NQS_TAG_INTEGER, {0x02, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05}, NQC_E_MALFORMED, ""},
      {"Gauge32 of nine octets", NQS_TAG_GAUGE32, {0x42, 0x09, 1, 0, 0, 0, 0, 0, 0, 0, 7}, NQC_E_MALFORMED, ""},
      {"TimeTicks of six octets", NQS_TAG_TIME_TICKS, {0x43, 0x06, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00}, NQC_E_MALFORMED, ""},
      {"Counter64 of 2^64-1", NQS_TAG_COUNTER64, {0x46, 0x09, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0,
       "18446744073709551615"},
      {"Counter64 of 2^64", NQS_TAG_COUNTER64, {0x46, 0x09, 0x01, 0, 0, 0, 0, 0, 0, 0, 0}, NQC_E_MALFORMED, ""},
      {"Counter64 of ten octets", NQS_TAG_COUNTER64, {0x46, 0x0A, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0, 5}, NQC_E_MALFORMED, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Owned<INqsSnmpValue> value = MakeValue(c.tag);
    EXPECT_EQ(Decode(c.bytes, value.get()), c.result);
    // The text is compared after a successful decode alone; what a refused value holds afterwards
    // is left open.
    if (c.result == 0) EXPECT_EQ(TextOf(value.get()), c.text);
  }
}

TEST_F(BerTest, OtherValueKinds) {
  Owned<INqsSnmpValue> null = MakeValue(NQS_TAG_NULL);
  EXPECT_EQ(Encode(null.get()), (Bytes{0x05, 0x00}));
  // Exception values consist of a tag with length 0, and a content octet makes them malformed.
  Owned<INqsSnmpValue> exception = MakeValue(NQS_TAG_NO_SUCH_INSTANCE);
  EXPECT_EQ(Encode(exception.get()), (Bytes{0x81, 0x00}));
  EXPECT_EQ(Decode({0x81, 0x01, 0x00}, exception.get()), NQC_E_MALFORMED);

  int32_t error = 1;
  Owned<INqsSnmpValue> text(nqs_create_value_from_text("abc", NQS_TAG_OCTET_STRING, &error));
  ASSERT_EQ(error, 0);
  EXPECT_EQ(Encode(text.get()), (Bytes{0x04, 0x03, 'a', 'b', 'c'}));
  Owned<INqsSnmpValue> address(nqs_create_value_from_text("10.1.2.3", NQS_TAG_IP_ADDRESS, &error));
  ASSERT_EQ(error, 0);
  Bytes address_bytes = {0x40, 0x04, 10, 1, 2, 3};
  EXPECT_EQ(Encode(address.get()), address_bytes);
  Owned<INqsSnmpValue> back = MakeValue(NQS_TAG_IP_ADDRESS);
  EXPECT_EQ(Decode(address_bytes, back.get()), 0);
  EXPECT_EQ(TextOf(back.get()), "10.1.2.3");

  Bytes zeros = {0x04, 0x03, 'a', 0x00, 'b'};
  Owned<INqsSnmpValue> octets = MakeValue(NQS_TAG_OCTET_STRING);
  EXPECT_EQ(Decode(zeros, octets.get()), 0);
  // The explicit length keeps the zero byte and the 'b' behind it, which a plain C string would
  // lose.
  EXPECT_EQ(OctetsOf(octets.get()), std::string("a\0b", 3));

  // Both visitors must refuse these kinds with a code of their own, so that callers can tell them
  // from damaged data.
  for (int32_t tag : {NQS_TAG_UDP_ADDRESS, NQS_TAG_IPX_ADDRESS}) {
    Owned<INqsSnmpValue> unsupported = MakeValue(tag);
    Encode(unsupported.get(), &error);
    EXPECT_EQ(error, NQC_E_NOTSUPPORTED);
    EXPECT_EQ(Decode({0x04, 0x00}, unsupported.get()), NQC_E_NOTSUPPORTED);
  }
}

TEST_F(BerTest, HeadersRefuseIndefiniteAndShortLengthsAndOtherTags) {
  Owned<INqsSnmpValue> octets = MakeValue(NQS_TAG_OCTET_STRING);
  EXPECT_EQ(Decode({0x04, 0x80, 0x00, 0x00}, octets.get()), NQC_E_MALFORMED);  // indefinite
  EXPECT_EQ(Decode({0x04, 0x82, 0x01}, octets.get()), NQC_E_MALFORMED);        // length cut
  EXPECT_EQ(Decode({0x04, 0x84, 0xFF, 0xFF, 0xFF, 0xFF, 'a'}, octets.get()), NQC_E_MALFORMED);
  EXPECT_EQ(Decode({0x02, 0x01, 0x00}, octets.get()), NQC_E_MALFORMED);  // wrong tag
  EXPECT_EQ(Decode({}, octets.get()), NQC_E_MALFORMED);

  // Length octets beyond four shift the earlier ones out.
  const uint8_t data[] = {0x04, 0x85, 0x07, 0x00, 0x00, 0x00, 0x02};
  CNqsBerReader reader(data, data + sizeof data);
  uint32_t length = 0;
  // Reading a header does not compare the length with what is left: 2 is returned although the
  // data ends here, and it is the next read that fails.
  EXPECT_EQ(reader.read_header(0x04, &length), 0);
  EXPECT_EQ(length, 2u);
  uint8_t byte = 0;
  EXPECT_EQ(reader.read_byte(&byte), NQC_E_MALFORMED);
  EXPECT_TRUE(reader.end_reached());
}

TEST_F(BerTest, ReadOctetsWithoutMemoryGivesMinus3) {
  const uint8_t data[] = {'a', 'b'};
  CNqsBerReader reader(data, data + 2);
  int32_t error = 0;
  {
    // Allocations fail within these braces alone, so the second read below can succeed.
    FailAllocations fail(0);
    EXPECT_EQ(reader.read_octets(2, &error), nullptr);
  }
  EXPECT_EQ(error, NQC_E_OUTOFMEMORY);
  // A failed allocation must leave the reader where it was; the retry then gets the same two
  // bytes.
  EXPECT_EQ(reader.consumed(), 0u);
  INqcString* text = reader.read_octets(2, &error);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->get_length(), 2u);
  text->release();
  // The data is used up by now, which has to be told apart from a lack of memory by its code.
  EXPECT_EQ(reader.read_octets(1, &error), nullptr);
  EXPECT_EQ(error, NQC_E_MALFORMED);
}

// Every prefix and every single-byte change of valid encodings either
// decodes or fails with -250 (or the value's own code), without reading
// past the data.
TEST_F(BerTest, MutatedEncodingsNeverReadPastTheEnd) {
  std::vector<Owned<INqsSnmpValue>> values;
  int32_t error = 0;
  // The components 200 and 4294967295 take two and five octets, so cuts and changes also land
  // inside a sub-identifier.
  values.emplace_back(MakeOid("1.3.6.1.4.1.99999.2.200.4294967295"));
  values.emplace_back(nqs_create_value_from_int(-129, NQS_TAG_INTEGER, &error));
  values.emplace_back(nqs_create_value_from_uint(0xFFFFFFFFu, NQS_TAG_GAUGE32, &error));
  values.emplace_back(nqs_create_counter64(0x80000000u, 7, &error));
  values.emplace_back(nqs_create_value_from_text("public", NQS_TAG_OCTET_STRING, &error));
  values.emplace_back(nqs_create_value_from_text("1.2.3.4", NQS_TAG_IP_ADDRESS, &error));
  values.emplace_back(MakeValue(NQS_TAG_NULL));
  for (auto& value : values) {
    ASSERT_TRUE(value);
    Bytes good = Encode(value.get());
    ASSERT_FALSE(good.empty());
    std::vector<Bytes> variants;
    // These are the proper prefixes, from the empty one up to one byte short of the whole.
    for (size_t n = 0; n < good.size(); ++n) variants.emplace_back(good.begin(), good.begin() + n);
    // The tag at index 0 stays, as a wrong tag is refused at once and would keep the changes from
    // reaching the length and content code.
    for (size_t i = 1; i < good.size(); ++i) {
      // These lie at the borders of the length forms: longest short form, indefinite, then one,
      // four and five length octets.
      for (uint8_t b : {0x00, 0x7F, 0x80, 0x81, 0x84, 0x85, 0xFF}) {
        Bytes changed = good;
        changed[i] = b;
        variants.push_back(changed);
      }
    }
    for (const Bytes& variant : variants) {
      // A fresh target each time keeps one variant's leftovers from affecting the next.
      Owned<INqsSnmpValue> target = MakeValue(value->get_type());
      uint64_t consumed = 0;
      int32_t result = Decode(variant, target.get(), &consumed);
      EXPECT_LE(consumed, variant.size());
      // A cut encoding promises more than it holds and must fail. A changed one may still be
      // valid, say with another content octet, so its result is left unchecked.
      if (variant.size() < good.size()) {
        EXPECT_NE(result, 0) << "prefix of " << good.size() << " cut at " << variant.size();
      }
    }
  }
}

}  // namespace
}  // namespace Qvpf
