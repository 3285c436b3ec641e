/*
 * Checks the numeric SNMP values (tags 0x02, 0x41, 0x42, 0x43 and 0x46) and the ones without
 * content (0x05, 0x80 and 0x81) through their shared interface. The tests build values by tag with
 * MakeValue, change them through setters, text, assignment or index reads, and compare the
 * returned code with the content left behind. Several refused calls are followed by a read, which
 * pins down whether the old content survives. Results arrive as a return code, 0 for success, or
 * through an error pointer that getters accept as null.
 */
#include "stand/testing.h"
#include "values/test_support.h"

namespace Qvpf {
namespace {

class NqsNumericTest : public Stand::MachineTest {};

TEST_F(NqsNumericTest, DecimalTextNeverFails) {
  struct Case {
    const char* text;
    // The signed reading of the text. The unsigned value must hold the same 32 bits, so one column
    // serves both: -12 is expected from tag 0x42 as 4294967284.
    int32_t integer;
  } cases[] = {
      {"  12abc", 12},     {"4294967295", -1}, {"abc", 0},  {"", 0},          {"-12", -12},
      {"+7", 7},           {"\t\n 9", 9},      {"- 5", 0},  {"4294967296", 0}, {"-2147483648", INT32_MIN},
      {"2147483648", INT32_MIN},
  };
  for (const Case& c : cases) {
    Owned<INqsSnmpValue> i = MakeValue(0x02);
    Owned<INqsSnmpValue> u = MakeValue(0x42);
    EXPECT_EQ(i->set_text(c.text), 0) << c.text;
    EXPECT_EQ(u->set_text(c.text), 0) << c.text;
    // Starts nonzero so that the 0 expected below proves the getter wrote a code.
    int32_t error = 1;
    EXPECT_EQ(i->get_int32(&error), c.integer) << c.text;
    EXPECT_EQ(error, 0);
    EXPECT_EQ(u->get_uint32(nullptr), static_cast<uint32_t>(c.integer)) << c.text;
  }
  Owned<INqsSnmpValue> i = MakeValue(0x02);
  // Known content shows that refused null text leaves the value alone, unlike "abc" above, which
  // is accepted and stores 0.
  i->set_int32(5);
  EXPECT_EQ(i->set_text(nullptr), -2);
  EXPECT_EQ(i->get_int32(nullptr), 5);
}

TEST_F(NqsNumericTest, TextForms) {
  Owned<INqsSnmpValue> i = MakeValue(0x02);
  // All 32 bits set print as -1 under this signed tag and as 4294967295 under the unsigned one
  // below.
  i->set_int32(-1);
  EXPECT_EQ(TextOf(i.get()), "-1");
  Owned<INqsSnmpValue> u = MakeValue(0x42);
  u->set_uint32(0xFFFFFFFF);
  EXPECT_EQ(TextOf(u.get()), "4294967295");
  Owned<INqsSnmpValue> t = MakeValue(0x43);
  t->set_uint32(360000);
  EXPECT_EQ(TextOf(t.get()), "360000");
  EXPECT_EQ(i->write_text(nullptr), -2);
  EXPECT_EQ(u->write_text(nullptr), -2);
}

TEST_F(NqsNumericTest, GettersOfOtherWidthsAreUnsupported) {
  Owned<INqsSnmpValue> u = MakeValue(0x41);
  u->set_uint32(7);
  int32_t error = 0;
  // A refused getter returns all bits set in its own width: -1 here, 0xFFFF for 16 bits. The same
  // number can be genuine content, so the error code is what tells a refusal apart.
  EXPECT_EQ(u->get_int32(&error), -1);
  EXPECT_EQ(error, -5);
  EXPECT_EQ(u->set_int32(1), -5);
  EXPECT_EQ(u->get_uint16(&error), 0xFFFF);
  EXPECT_EQ(error, -5);
  EXPECT_EQ(u->get_uint32(nullptr), 7u);  // unchanged by the refusals

  Owned<INqsSnmpValue> i = MakeValue(0x02);
  EXPECT_EQ(i->get_uint32(&error), 0xFFFFFFFFu);
  EXPECT_EQ(error, -5);
  EXPECT_EQ(i->set_uint32(1), -5);
  EXPECT_EQ(i->set_high32(1), -5);
  EXPECT_EQ(i->get_high32(&error), 0xFFFFFFFFu);
  // A marker: the refused get_octets must return null without touching the length.
  uint64_t length = 99;
  EXPECT_EQ(i->get_octets(&length, &error), nullptr);
  EXPECT_EQ(error, -5);
  EXPECT_EQ(length, 99u);
  EXPECT_EQ(i->get_length(), 1u);
}

TEST_F(NqsNumericTest, Counter64) {
  Owned<INqsSnmpValue> c = MakeValue(0x46);
  // The halves combine as high * 2^32 + low, so 1 and 0 print as 4294967296, one more than 32 bits
  // can hold.
  c->set_high32(1);
  c->set_low32(0);
  EXPECT_EQ(TextOf(c.get()), "4294967296");
  int32_t error = 1;
  EXPECT_EQ(c->get_uint32(&error), 0u);
  EXPECT_EQ(error, 0);

  ASSERT_EQ(c->set_text("18446744073709551615"), 0);
  EXPECT_EQ(c->get_high32(nullptr), 0xFFFFFFFFu);
  EXPECT_EQ(c->get_low32(nullptr), 0xFFFFFFFFu);
  EXPECT_EQ(TextOf(c.get()), "18446744073709551615");

  // A failed parse is not rolled back: the digits before the bad character stay as 12, and the
  // high half, all ones from the maximum above, becomes 0.
  EXPECT_EQ(c->set_text("12a"), -2);
  EXPECT_EQ(c->get_high32(nullptr), 0u);
  EXPECT_EQ(c->get_low32(nullptr), 12u);
  EXPECT_EQ(c->set_text(" 1"), -2);  // digits only
  EXPECT_EQ(c->get_low32(nullptr), 0u);
  EXPECT_EQ(c->set_text(""), 0);
  EXPECT_EQ(TextOf(c.get()), "0");
  // Null text differs from malformed text: it is refused with -2 but leaves this 5 in place.
  c->set_uint32(5);
  EXPECT_EQ(c->set_text(nullptr), -2);
  EXPECT_EQ(c->get_low32(nullptr), 5u);

  c->set_high32(3);
  EXPECT_EQ(c->set_uint32(9), 0);  // the high half goes to 0
  EXPECT_EQ(c->get_high32(nullptr), 0u);
  EXPECT_EQ(c->set_int32(1), -5);
  EXPECT_EQ(c->append_index_to(MakeOid("").get(), 0), -5);
  EXPECT_EQ(c->get_index_length(0), 1u);
}

TEST_F(NqsNumericTest, AssignAndEqualsRequireTheSameTag) {
  Owned<INqsSnmpValue> gauge = MakeValue(0x42);
  Owned<INqsSnmpValue> counter = MakeValue(0x41);
  gauge->set_uint32(1);
  counter->set_uint32(1);
  // Both values hold 1, so the tags alone make them unequal.
  EXPECT_FALSE(gauge->equals(counter.get()));
  EXPECT_EQ(gauge->assign(counter.get()), -2);
  EXPECT_EQ(gauge->assign(nullptr), -2);
  EXPECT_FALSE(gauge->equals(nullptr));
  counter->set_uint32(2);
  Owned<INqsSnmpValue> other = MakeValue(0x41);
  EXPECT_EQ(other->assign(counter.get()), 0);
  EXPECT_TRUE(other->equals(counter.get()));
  EXPECT_EQ(gauge->get_uint32(nullptr), 1u);

  Owned<INqsSnmpValue> big(nqs_create_counter64(7, 8, nullptr));
  Owned<INqsSnmpValue> big2 = MakeValue(0x46);
  EXPECT_EQ(big2->assign(big.get()), 0);
  EXPECT_TRUE(big2->equals(big.get()));
  // Both halves were nonzero, so this also shows that clear resets the high half.
  big2->clear();
  EXPECT_FALSE(big2->equals(big.get()));
  EXPECT_EQ(big2->get_high32(nullptr), 0u);
}

TEST_F(NqsNumericTest, CloneCopiesClassAndContent) {
  for (int32_t tag : {0x02, 0x41, 0x42, 0x43, 0x46}) {
    Owned<INqsSnmpValue> v = MakeValue(tag);
    // "123" is valid text for the signed, unsigned and 64-bit values alike, so one loop serves
    // them all.
    v->set_text("123");
    int32_t error = 1;
    Owned<INqsSnmpValue> copy(v->clone(&error));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(copy->get_type(), tag);
    EXPECT_TRUE(copy->equals(v.get()));
    EXPECT_EQ(TextOf(copy.get()), "123");
  }
}

TEST_F(NqsNumericTest, NullAndExceptions) {
  Owned<INqsSnmpValue> null1 = MakeValue(0x05), null2 = MakeValue(0x05);
  int32_t error = 0;
  EXPECT_EQ(TextOf(null1.get(), &error), "");
  EXPECT_EQ(error, -5);
  // Without content, matching tags are enough for equality; 0x81 and 0x80 below differ for the
  // same reason.
  EXPECT_TRUE(null1->equals(null2.get()));
  EXPECT_EQ(null1->assign(null2.get()), 0);
  EXPECT_EQ(null1->assign(nullptr), -2);
  EXPECT_EQ(null1->get_length(), 0u);
  EXPECT_EQ(null1->set_text("1"), -5);

  Owned<INqsSnmpValue> instance = MakeValue(0x81), object = MakeValue(0x80);
  EXPECT_EQ(instance->get_type(), 0x81);
  EXPECT_FALSE(instance->equals(object.get()));
  EXPECT_EQ(instance->assign(object.get()), -2);
  EXPECT_EQ(TextOf(instance.get(), &error), "");
  EXPECT_EQ(error, -5);
  // Clearing must not change the tag, which is all this value carries.
  instance->clear();
  EXPECT_EQ(instance->get_type(), 0x81);
  Owned<INqsSnmpValue> copy(instance->clone(&error));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(copy->get_type(), 0x81);
  EXPECT_TRUE(copy->equals(instance.get()));
  EXPECT_EQ(copy->assign(instance.get()), 0);
}

TEST_F(NqsNumericTest, IndexForms) {
  Owned<INqsSnmpValue> i = MakeValue(0x02);
  // A negative number enters an index as its unsigned 32-bit pattern, so -1 becomes the component
  // 4294967295.
  i->set_int32(-1);
  Owned<INqsObjectId> id = MakeOid("1.3");
  EXPECT_EQ(i->append_index_to(id.get(), 0), 0);
  EXPECT_EQ(TextOf(id.get()), "1.3.4294967295");
  // Writing replaces what the target held, while the append above kept 1.3 in front.
  EXPECT_EQ(i->write_index_to(id.get(), 1), 0);
  EXPECT_EQ(TextOf(id.get()), "4294967295");
  EXPECT_EQ(id->get_length(), 1u);
  EXPECT_EQ(i->get_index_length(0), 1u);
  EXPECT_EQ(i->get_index_length(1), 1u);
  EXPECT_EQ(i->append_index_to(nullptr, 0), -2);
  EXPECT_EQ(i->write_index_to(nullptr, 0), -2);
  EXPECT_EQ(i->read_index_from(nullptr, 0, 0xFFFFFFFF), -2);

  Owned<INqsSnmpValue> u = MakeValue(0x43);
  // Only the first component is read: 7 is stored and 8 is ignored.
  EXPECT_EQ(u->read_index_from(MakeOid("7.8").get(), 1, 1), 0);
  EXPECT_EQ(u->get_uint32(nullptr), 7u);
  // A source that cannot give element 0 leaves the value all ones.
  EXPECT_EQ(u->read_index_from(MakeOid("").get(), 0, 0xFFFFFFFF), -8);
  EXPECT_EQ(u->get_uint32(nullptr), 0xFFFFFFFFu);
  // Starting from 3 shows that the failed read overwrites the value; all ones read as signed is
  // -1.
  i->set_int32(3);
  EXPECT_EQ(i->read_index_from(MakeOid("").get(), 0, 0xFFFFFFFF), -8);
  EXPECT_EQ(i->get_int32(nullptr), -1);
}

}  // namespace
}  // namespace Qvpf
