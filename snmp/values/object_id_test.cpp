/*
 * Checks the object identifier value through its public interface: the text it stores, the
 * component count it caches, and the conversions between identifiers, index forms and other
 * values. Tests build identifiers with MakeOid, change them, then compare result codes, text and
 * component count. Text is stored as given, so validity, counting and number conversion are
 * separate steps with separate rules. Many cases also check what a failed call leaves behind,
 * since callers read several values from one identifier in a row.
 */
#include "stand/testing.h"
#include "values/object_id.h"
#include "values/test_support.h"

namespace Qvpf {
namespace {

class NqsObjectIdTest : public Stand::MachineTest {
 protected:
  // The cast is unchecked, so pass only identifiers that really are CNqsObjectId objects. Reading
  // the flag does not count anything, which lets a test look before and after get_length.
  static bool Known(INqsObjectId* id) { return static_cast<CNqsObjectId*>(id)->count_known(); }
};

// An extra leading zero makes a component invalid while a lone 0 is fine, and the size of a number
// is not limited here. Empty text counts as a valid identifier with no components.
TEST_F(NqsObjectIdTest, Validity) {
  struct {
    const char* text;
    bool valid;
  } cases[] = {{"", true},         {"0", true},      {"1.3.6.1", true}, {"1.3.06", false},
               {".1.3", false},    {"1.3.", false},  {"1..3", false},   {"1.3a", false},
               {"99999999999.1", true}, {"0.0", true}, {"-1.3", false}, {"1. 3", false},
               {"00", false},      {".", false}};
  for (auto& c : cases) EXPECT_EQ(MakeOid(c.text)->is_valid(), c.valid) << c.text;
}

// The count is worked out on demand by get_length and then remembered. Each step checks whether a
// change keeps the remembered count or drops it; a stale count would show up as a wrong length on
// the following line.
TEST_F(NqsObjectIdTest, CountBookkeeping) {
  Owned<INqsObjectId> id = MakeOid("1.3.6.1.2.1");
  EXPECT_FALSE(Known(id.get()));  // text given from outside
  EXPECT_EQ(id->get_length(), 6u);
  EXPECT_TRUE(Known(id.get()));
  EXPECT_EQ(MakeOid("")->get_length(), 0u);
  EXPECT_EQ(MakeOid("1")->get_length(), 1u);

  id->set_text("1.3");
  EXPECT_EQ(id->append_number(5), 0);  // an unknown count stays unknown
  EXPECT_FALSE(Known(id.get()));
  EXPECT_EQ(TextOf(id.get()), "1.3.5");
  EXPECT_EQ(id->get_length(), 3u);
  EXPECT_EQ(id->append_number(0), 0);  // a known count grows by one
  EXPECT_TRUE(Known(id.get()));
  EXPECT_EQ(id->get_length(), 4u);
  EXPECT_EQ(id->remove(0, 1), 0);
  EXPECT_TRUE(Known(id.get()));
  EXPECT_EQ(id->get_length(), 3u);
  // Appended text may hold several components, so the count is dropped and found again as 3 + 2 =
  // 5.
  EXPECT_EQ(id->append_text("7.8"), 0);
  EXPECT_FALSE(Known(id.get()));
  EXPECT_EQ(id->get_length(), 5u);
  id->clear();
  EXPECT_TRUE(Known(id.get()));
  EXPECT_EQ(id->get_length(), 0u);
  // A value above the signed 32-bit range must be written as unsigned, not as a negative number.
  id->set_uint32(4000000000u);
  EXPECT_TRUE(Known(id.get()));
  EXPECT_EQ(id->get_length(), 1u);
  EXPECT_EQ(TextOf(id.get()), "4000000000");
  Owned<INqsObjectId> other = MakeOid("2.2");
  // Joining adds both counts, 1 + 2 = 3, so the result stays known.
  EXPECT_EQ(id->append_object_id(other.get()), 0);
  EXPECT_TRUE(Known(id.get()));
  EXPECT_EQ(id->get_length(), 3u);
  EXPECT_EQ(id->assign(other.get()), 0);
  EXPECT_FALSE(Known(id.get()));
  // The array has no terminating 0, so set_octets has to go by the length of 3.
  const uint8_t raw[] = {'1', '.', '2'};
  EXPECT_EQ(id->set_octets(raw, 3), 0);
  EXPECT_FALSE(Known(id.get()));
  EXPECT_EQ(id->get_length(), 2u);
}

TEST_F(NqsObjectIdTest, Components) {
  Owned<INqsObjectId> id = MakeOid("1.3.6");
  int32_t error = 1;
  // 0xFFFFFFFF is also a possible component value, so only the error code tells a failure from a
  // result: -7 past the end, -8 for an empty identifier.
  EXPECT_EQ(id->get_index_element(2, &error), 6u);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(id->get_index_element(3, &error), 0xFFFFFFFFu);
  EXPECT_EQ(error, -7);
  EXPECT_EQ(MakeOid("")->get_index_element(0, &error), 0xFFFFFFFFu);
  EXPECT_EQ(error, -8);
  // Components are converted modulo 2^32: 4294967296 becomes 0 and 4294967297 becomes 1, with no
  // error.
  EXPECT_EQ(MakeOid("4294967296.1")->get_index_element(0, nullptr), 0u);
  EXPECT_EQ(MakeOid("4294967297")->get_uint32(&error), 1u);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(MakeOid("")->get_uint32(nullptr), 0u);
  // Conversion accepts a blank and a sign that is_valid refuses; -2 wraps to 0xFFFFFFFE.
  EXPECT_EQ(MakeOid("1. -2")->get_index_element(1, nullptr), 0xFFFFFFFEu);
  EXPECT_EQ(id->get_int32(&error), -1);
  EXPECT_EQ(error, -5);
  // The index form puts the number of components first, 1 + 3 = 4; the implied form leaves that
  // out.
  EXPECT_EQ(id->get_index_length(0), 4u);
  EXPECT_EQ(id->get_index_length(1), 3u);
}

// Code 1 means the first is a prefix of the second, 2 the reverse, 3 that the first sorts lower
// and 4 higher. A prefix must end at a dot, so "1.3.6" is no prefix of "1.3.61". Order is that of
// the characters, not of the numbers: "1.3.10" sorts below "1.3.9" because '1' is less than '9'.
TEST_F(NqsObjectIdTest, CompareText) {
  struct {
    const char* a;
    const char* b;
    int32_t code;
  } cases[] = {
      {"1.3.6", "1.3.6.1", 1}, {"1.3.6.1", "1.3.6", 2}, {"1.3.6", "1.3.61", 3}, {"1.3.61", "1.3.6", 4},
      {"1.3.6", "1.3.6", 0},   {"1.3.10", "1.3.9", 3},  {"1.3.9", "1.3.10", 4}, {"", "", 0},
      {"", "1", 3},            {"1", "", 4},            {"", ".1", 1},
  };
  for (auto& c : cases) {
    Owned<INqsObjectId> a = MakeOid(c.a), b = MakeOid(c.b);
    int32_t error = 1;
    EXPECT_EQ(a->compare_text(c.b, &error), c.code) << c.a << " vs " << c.b;
    EXPECT_EQ(error, 0);
    EXPECT_EQ(a->compare(b.get(), nullptr), c.code) << c.a << " vs " << c.b;
  }
  int32_t error = 0;
  Owned<INqsObjectId> a = MakeOid("1");
  EXPECT_EQ(a->compare_text(nullptr, &error), -1);
  EXPECT_EQ(error, -2);
  EXPECT_EQ(a->compare(nullptr, &error), -1);
  EXPECT_EQ(error, -2);
  // Equality also goes by text, so "01" differs from "1" although both convert to the same number.
  EXPECT_FALSE(a->equals(MakeOid("01").get()));
  EXPECT_TRUE(MakeOid("1.3.6")->equals(MakeOid("1.3.6").get()));
  EXPECT_FALSE(MakeOid("1.3.6")->equals(MakeOid("1.3.06").get()));
}

TEST_F(NqsObjectIdTest, Remove) {
  // The largest count means "to the end". With start 1 the sum start + n would wrap to 0, so these
  // cases catch a range check that adds first.
  const uint64_t all = ~uint64_t{0};
  struct {
    const char* text;
    uint64_t start, n;
    int32_t code;
    const char* left;
  } cases[] = {
      {"1.3.6.1", 0, 2, 0, "6.1"}, {"1.3.6.1", 1, 2, 0, "1.1"}, {"1.3.6", 1, 5, 0, "1"},
      {"1.3.6", 0, 5, 0, ""},      {"1.3.6", 2, 1, 0, "1.3"},   {"1.3.6", 0, all, 0, ""},
      {"1.3.6", 1, all, 0, "1"},   {"1.3.6", 3, 1, -2, "1.3.6"}, {"", 0, 1, -2, ""},
      {"1.3.6", 1, 0, 0, "1.3.6"}, {"10.20.30", 1, 1, 0, "10.30"},
  };
  for (auto& c : cases) {
    Owned<INqsObjectId> id = MakeOid(c.text);
    EXPECT_EQ(id->remove(c.start, c.n), c.code) << c.text << " " << c.start << " " << c.n;
    EXPECT_EQ(TextOf(id.get()), c.left) << c.text << " " << c.start << " " << c.n;
    // The length is read before set_text, which forgets the count; the second get_length then
    // counts the same text afresh, and both must agree.
    uint64_t known = id->get_length();
    id->set_text(TextOf(id.get()).c_str());
    EXPECT_EQ(id->get_length(), known) << "count kept in step with the text";
  }
}

TEST_F(NqsObjectIdTest, RemovePrefix) {
  Owned<INqsObjectId> id = MakeOid("1.3.6.1.2");
  EXPECT_EQ(id->remove_prefix_text("1.3.6"), 0);
  EXPECT_EQ(TextOf(id.get()), "1.2");
  // The characters "1.3.6" do start this text, but they end inside the component 61, so nothing is
  // removed.
  id->set_text("1.3.61.1");
  EXPECT_EQ(id->remove_prefix_text("1.3.6"), -2);
  EXPECT_EQ(TextOf(id.get()), "1.3.61.1");
  EXPECT_EQ(id->remove_prefix_text(nullptr), -2);
  EXPECT_EQ(id->remove_prefix(MakeOid("1.3.61.1").get()), 0);
  EXPECT_EQ(TextOf(id.get()), "");
  id->set_text("1.3");
  EXPECT_EQ(id->remove_prefix(MakeOid("1.3.6").get()), -2);
  EXPECT_EQ(id->remove_prefix(nullptr), -2);
}

TEST_F(NqsObjectIdTest, TakeFirstAndPrefixes) {
  Owned<INqsObjectId> id = MakeOid("43.5.1");
  int32_t error = 1;
  EXPECT_EQ(id->take_first(&error), 43u);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(TextOf(id.get()), "5.1");
  EXPECT_EQ(MakeOid("")->take_first(&error), 0xFFFFFFFFu);
  EXPECT_EQ(error, -8);

  // A count beyond the end takes what there is: 9 yields all three components and leaves the
  // source empty.
  struct {
    uint64_t n;
    const char* prefix;
    const char* left;
  } cases[] = {{2, "1.3", "6"}, {3, "1.3.6", ""}, {0, "", "1.3.6"}, {9, "1.3.6", ""}, {1, "1", "3.6"}};
  for (auto& c : cases) {
    Owned<INqsObjectId> text_source = MakeOid("1.3.6");
    Owned<INqcString> text(text_source->take_prefix_text(c.n, &error));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(error, 0);
    EXPECT_TRUE(text->equals_text(c.prefix)) << c.n;
    EXPECT_EQ(TextOf(text_source.get()), c.left) << c.n;

    Owned<INqsObjectId> id_source = MakeOid("1.3.6");
    Owned<INqsObjectId> prefix(id_source->take_prefix(c.n, &error));
    ASSERT_NE(prefix, nullptr);
    EXPECT_EQ(TextOf(prefix.get()), c.prefix) << c.n;
    EXPECT_EQ(TextOf(id_source.get()), c.left) << c.n;
  }
  EXPECT_EQ(id->take_prefix_into(nullptr, 1), -2);
  EXPECT_EQ(id->take_prefix_text_into(nullptr, 1), -2);
}

// The prefix may be cut from the source only once the result object is complete. Otherwise running
// out of memory would lose components that the caller never received.
TEST_F(NqsObjectIdTest, PrefixIsNotDroppedWhenItCannotBeHandedOver) {
  Owned<INqsObjectId> id = MakeOid("1.3.6");
  int32_t error = 0;
  FailAllocations fail(0);
  EXPECT_EQ(id->take_prefix_text(2, &error), nullptr);
  EXPECT_EQ(error, -3);
  EXPECT_EQ(id->take_prefix(2, &error), nullptr);
  EXPECT_EQ(error, -3);
  nqs_fail_allocations_after(1);  // the string object is made, its data is not
  EXPECT_EQ(id->take_prefix_text(2, &error), nullptr);
  EXPECT_EQ(error, -3);
  nqs_fail_allocations_after(-1);
  EXPECT_EQ(TextOf(id.get()), "1.3.6");
}

TEST_F(NqsObjectIdTest, AppendForms) {
  Owned<INqsObjectId> id = MakeOid("");
  EXPECT_EQ(id->append_text(nullptr), 0);
  EXPECT_EQ(id->append_text(""), 0);
  EXPECT_EQ(id->append_text("1.3"), 0);
  EXPECT_EQ(id->append_object_id(MakeOid("").get()), 0);
  EXPECT_EQ(id->append_object_id(nullptr), -2);
  EXPECT_EQ(TextOf(id.get()), "1.3");
  // Source and target share one text, so the append must cope with its input changing or moving
  // while it grows.
  EXPECT_EQ(id->append_object_id(id.get()), 0);  // itself
  EXPECT_EQ(TextOf(id.get()), "1.3.1.3");
  EXPECT_EQ(id->get_length(), 4u);

  Owned<INqsObjectId> base = MakeOid("1.3");
  Owned<INqsSnmpValue> seven = MakeValue(0x02);
  seven->set_int32(7);
  EXPECT_EQ(base->append_value(seven.get(), 0), 0);
  EXPECT_EQ(TextOf(base.get()), "1.3.7");
  EXPECT_EQ(base->get_length(), 3u);
  EXPECT_EQ(base->append_value(nullptr, 0), -2);

  Owned<INqsObjectId> table = MakeOid("1.3.6.1");
  // The index form is marker 1, length 6, four address octets, then port 161 as the octets 0 and
  // 161.
  EXPECT_EQ(table->append_value_text("10.1.2.3/161", 0xFF02, 0), 0);
  EXPECT_EQ(TextOf(table.get()), "1.3.6.1.1.6.10.1.2.3.0.161");
  // Text that does not convert to the requested type must leave the identifier untouched, as the
  // last check of this test confirms.
  EXPECT_EQ(table->append_value_text("1.2", 0x03, 0), -2);
  EXPECT_EQ(table->append_value_text("1.2.3.400", 0x40, 0), -2);
  EXPECT_EQ(table->append_value_text(nullptr, 0x02, 0), -2);
  EXPECT_EQ(TextOf(table.get()), "1.3.6.1.1.6.10.1.2.3.0.161");
}

TEST_F(NqsObjectIdTest, ObjectIdIndexForms) {
  Owned<INqsObjectId> sub = MakeOid("1.3");
  // The length 2 and the components 1.3 have to be those from before the append, although the
  // target is the same object.
  EXPECT_EQ(sub->append_index_to(sub.get(), 0), 0);  // itself
  EXPECT_EQ(TextOf(sub.get()), "1.3.2.1.3");
  sub->set_text("5.6");
  EXPECT_EQ(sub->write_index_to(sub.get(), 0), 0);
  EXPECT_EQ(TextOf(sub.get()), "2.5.6");

  // The value column holds what is left after failures too. "3.5.6" announces 3 components but has
  // 2, so both are read before -7; "4.5.6" announces more than the source's 3 components in all
  // and is refused with -401 before anything is read.
  struct Case {
    const char* source;
    int32_t implied;
    uint32_t max;
    int32_t code;
    const char* value;
  } cases[] = {
      {"2.5.6.9", 0, 0xFFFFFFFF, 0, "5.6"}, {"0.1", 0, 0xFFFFFFFF, 0, ""},
      {"3.5.6", 0, 0xFFFFFFFF, -7, "5.6"},  {"4.5.6", 0, 0xFFFFFFFF, -401, ""},
      {"5.6.7", 1, 2, 0, "5.6"},            {"5.6.7", 1, 0xFFFFFFFF, 0, "5.6.7"},
      {"5.6", 1, 3, -7, "5.6"},             {"", 0, 0xFFFFFFFF, -8, ""},
  };
  for (const Case& c : cases) {
    // Starting from "9.9" shows that old content is gone even when the read fails.
    Owned<INqsObjectId> v = MakeOid("9.9");
    Owned<INqsObjectId> source = MakeOid(c.source);
    EXPECT_EQ(v->read_index_from(source.get(), c.implied, c.max), c.code) << c.source;
    EXPECT_EQ(TextOf(v.get()), c.value) << c.source;
  }
  Owned<INqsObjectId> self = MakeOid("2.5.6.9");
  EXPECT_EQ(self->read_index_from(self.get(), 0, 0xFFFFFFFF), 0);
  EXPECT_EQ(TextOf(self.get()), "5.6");
}

TEST_F(NqsObjectIdTest, ValuesInAndOutOfIndexes) {
  Owned<INqsSnmpValue> ab = MakeValue(0x04);
  ab->set_text("ab");
  Owned<INqsObjectId> id = MakeOid("7.7");
  // "ab" becomes its length 2 and the octets 97 and 98, replacing the earlier "7.7".
  ASSERT_EQ(id->write_value(ab.get(), 0), 0);
  EXPECT_EQ(TextOf(id.get()), "2.97.98");
  int32_t error = 1;
  Owned<INqsSnmpValue> back(id->take_value(0x04, &error, 0, 0xFFFFFFFF));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(OctetsOf(back.get()), "ab");
  EXPECT_EQ(TextOf(id.get()), "");

  // Several values in a row, each taking its own components.
  id->set_text("1.6.10.1.2.3.0.161.42.3.1.3.6.99");
  // Takes eight components: marker, length and six octets.
  Owned<INqsSnmpValue> udp(id->take_value(0xFF02, &error, 0, 0xFFFFFFFF));
  ASSERT_NE(udp, nullptr);
  EXPECT_EQ(TextOf(udp.get()), "10.1.2.3/161");
  Owned<INqsSnmpValue> number(id->peek_value(0x02, &error, 0));
  ASSERT_NE(number, nullptr);
  EXPECT_EQ(number->get_int32(nullptr), 42);
  EXPECT_EQ(TextOf(id.get()), "42.3.1.3.6.99");  // peeking changes nothing
  Owned<INqsSnmpValue> taken(id->take_value(0x02, &error, 1, 5));
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(TextOf(id.get()), "3.1.3.6.99");  // a number takes one component, whatever max says
  Owned<INqsSnmpValue> sub(id->take_value(0x06, &error, 0, 0xFFFFFFFF));
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(TextOf(sub.get()), "1.3.6");
  EXPECT_EQ(TextOf(id.get()), "99");
  Owned<INqsSnmpValue> rest(id->take_value(0x06, &error, 1, 0xFFFFFFFF));
  ASSERT_NE(rest, nullptr);
  EXPECT_EQ(TextOf(id.get()), "");

  // Failures hand out nothing and leave the identifier as it was.
  id->set_text("5.1.2");
  EXPECT_EQ(id->take_value(0x04, &error, 0, 0xFFFFFFFF), nullptr);
  EXPECT_EQ(error, -401);
  EXPECT_EQ(id->take_value(0x47, &error, 0, 0xFFFFFFFF), nullptr);
  EXPECT_EQ(error, -2);
  // An IpAddress expects the length 4 in front, and 5 is found.
  EXPECT_EQ(id->peek_value(0x40, &error, 0), nullptr);
  EXPECT_EQ(error, -401);
  EXPECT_EQ(TextOf(id.get()), "5.1.2");
  EXPECT_EQ(id->take_value_into(nullptr, 0, 0), -2);
  EXPECT_EQ(id->peek_value_into(nullptr, 0), -2);
  EXPECT_EQ(id->write_value(nullptr, 0), -2);

  Owned<INqsSnmpValue> oct = MakeValue(0x04);
  id->set_text("65.66.67.68");
  // With an implied length, max sets how much is taken: 65, 66 and 67 become "ABC", and 68 stays
  // for the next value.
  EXPECT_EQ(id->take_value_into(oct.get(), 1, 3), 0);
  EXPECT_EQ(OctetsOf(oct.get()), "ABC");
  EXPECT_EQ(TextOf(id.get()), "68");
}

TEST_F(NqsObjectIdTest, CloneAssignAndText) {
  Owned<INqsObjectId> id = MakeOid("1.3.6");
  int32_t error = 1;
  Owned<INqsObjectId> copy(id->clone_object_id(&error));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(error, 0);
  EXPECT_TRUE(copy->equals(id.get()));
  Owned<INqsSnmpValue> copy2(id->clone(&error));
  ASSERT_NE(copy2, nullptr);
  EXPECT_EQ(copy2->as_object_id()->compare(id.get(), nullptr), 0);
  EXPECT_EQ(id->assign(MakeValue(0x04).get()), -2);
  EXPECT_EQ(id->assign(nullptr), -2);
  EXPECT_EQ(TextOf(id.get()), "1.3.6");
  // The octets of an identifier are the characters of its text, not an encoded form.
  EXPECT_EQ(OctetsOf(id.get()), "1.3.6");
  EXPECT_EQ(id->write_text(nullptr), -2);
  EXPECT_EQ(id->set_octets(nullptr, 1), -2);
  EXPECT_EQ(id->set_text("not an oid"), 0);  // stored as given
  EXPECT_FALSE(id->is_valid());
  EXPECT_EQ(id->set_text(nullptr), 0);
  EXPECT_EQ(id->get_length(), 0u);
}

}  // namespace
}  // namespace Qvpf
