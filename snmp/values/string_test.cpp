/*
 * Checks the owned byte string through its interface: assigning, appending, cloning, comparing and
 * running out of memory. The strings come from the factory and are released by their Owned holder.
 * Two rules recur: an empty string has null data, and content is followed by a 0 byte that the
 * length leaves out.
 */
#include <cstring>

#include "stand/testing.h"
#include "values/test_support.h"

namespace Qvpf {
namespace {

class NqcStringTest : public Stand::MachineTest {
 protected:
  Owned<INqcString> Make() {
    // Starts at 1 so that a factory that stores no code is noticed.
    int32_t error = 1;
    Owned<INqcString> s(nqc_create_string(&error));
    EXPECT_EQ(error, 0);
    return s;
  }
};

TEST_F(NqcStringTest, NewStringIsEmptyWithoutData) {
  Owned<INqcString> s = Make();
  EXPECT_EQ(s->get_length(), 0u);
  EXPECT_EQ(s->get_data(), nullptr);
  EXPECT_TRUE(s->equals(nullptr, 0));
  EXPECT_TRUE(s->equals_text(""));
  EXPECT_FALSE(s->equals_text(nullptr));
  EXPECT_FALSE(s->equals_string(nullptr));
}

TEST_F(NqcStringTest, AssignKeepsZeroOctetsAndTerminates) {
  Owned<INqcString> s = Make();
  ASSERT_EQ(s->assign("a\0b", 3), 0);
  ASSERT_EQ(s->get_length(), 3u);
  // Compares four bytes to take in the terminator after the three counted ones.
  EXPECT_EQ(std::memcmp(s->get_data(), "a\0b\0", 4), 0);
  EXPECT_TRUE(s->equals("a\0b", 3));
  EXPECT_FALSE(s->equals_text("a"));  // counted up to the first 0 byte
  // Length 0 empties the string even when the data pointer is valid.
  ASSERT_EQ(s->assign("x", 0), 0);
  EXPECT_EQ(s->get_data(), nullptr);
  ASSERT_EQ(s->assign_text("abc"), 0);
  ASSERT_EQ(s->assign_text(nullptr), 0);
  EXPECT_EQ(s->get_length(), 0u);
}

TEST_F(NqcStringTest, AppendForms) {
  Owned<INqcString> s = Make();
  EXPECT_EQ(s->append_text("1.3"), 0);
  EXPECT_EQ(s->append(".6", 2), 0);
  EXPECT_EQ(s->append("zzz", 0), 0);
  EXPECT_EQ(s->append_text(nullptr), 0);
  EXPECT_EQ(s->append_string(nullptr), 0);
  EXPECT_EQ(s->append_string(s.get()), 0);  // its own content
  EXPECT_TRUE(s->equals_text("1.3.61.3.6"));
  EXPECT_EQ(s->get_data()[s->get_length()], 0);
}

TEST_F(NqcStringTest, CloneAndEquality) {
  Owned<INqcString> s = Make();
  s->assign_text("public");
  INqcString* copy = nullptr;
  ASSERT_EQ(s->clone(&copy), 0);
  Owned<INqcString> owned(copy);
  EXPECT_TRUE(copy->equals_string(s.get()));
  // The copy has its own block, so the append below cannot reach the original.
  EXPECT_NE(copy->get_data(), s->get_data());
  copy->append_text("!");
  EXPECT_FALSE(copy->equals_string(s.get()));
  Owned<INqcString> empty1 = Make(), empty2 = Make();
  EXPECT_TRUE(empty1->equals_string(empty2.get()));
}

TEST_F(NqcStringTest, NoMemoryLeavesTheStringUnchanged) {
  Owned<INqcString> s = Make();
  s->assign_text("keep");
  {
    FailAllocations fail(0);
    EXPECT_EQ(s->assign_text("other"), -3);
    EXPECT_EQ(s->append_text("more"), -3);
    // Starts non-null, so the check for null proves that clone wrote the pointer.
    INqcString* copy = s.get();
    EXPECT_EQ(s->clone(&copy), -3);
    EXPECT_EQ(copy, nullptr);
    int32_t error = 0;
    EXPECT_EQ(nqc_create_string(&error), nullptr);
    EXPECT_EQ(error, -3);
  }
  EXPECT_TRUE(s->equals_text("keep"));
  // The clone's object is made but its copy fails: nothing is left behind.
  FailAllocations fail(1);
  // The limit of 1 lets the first allocation, the object, succeed and fails the second, its
  // content block.
  INqcString* copy = s.get();
  EXPECT_EQ(s->clone(&copy), -3);
  EXPECT_EQ(copy, nullptr);
}

}  // namespace
}  // namespace Qvpf
