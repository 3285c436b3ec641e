/*
 * Exercises one attribute set through its basic and extended faces, then the exact matching of
 * identifier texts. The attribute tests get the basic face from Make and reach the extended face
 * of the same object through Ex. Both faces end together, so a single release per object is due,
 * and neither pointer may be used after it.
 */
#include "base/identified.h"

#include "stand/testing.h"

namespace Qvpf {
namespace {

class NqcAttributeSetTest : public Stand::MachineTest {
 protected:
  static INqcAttributeSet* Make() {
    void* face = nullptr;
    CNqcAttributeSet* set = new CNqcAttributeSet();
    EXPECT_EQ(static_cast<INqcAttributeSet*>(set)->query(kNqcIdAttributeSet, &face), 0);
    return static_cast<INqcAttributeSet*>(face);
  }
  // The result is a second view of the same object, not a new one, so it needs no release of its
  // own.
  static INqcAttributeSetEx* Ex(INqcAttributeSet* set) {
    void* face = nullptr;
    EXPECT_EQ(set->query(kNqcIdAttributeSetEx, &face), 0);
    return static_cast<INqcAttributeSetEx*>(face);
  }
};

TEST_F(NqcAttributeSetTest, UnsetValuesAndSetters) {
  INqcAttributeSet* set = Make();
  INqcAttributeSetEx* ex = Ex(set);
  EXPECT_EQ(set->get_number1(), -1);
  EXPECT_EQ(set->get_text1(), nullptr);
  EXPECT_EQ(ex->get_number5(), -1);
  EXPECT_EQ(ex->get_text6(), nullptr);
  set->set_number1(-1);  // numbers 1 and 2 take any value
  set->set_number2(7);
  // Numbers 1 and 2 are shared by both faces: a value set through the basic one shows in the
  // extended one.
  EXPECT_EQ(ex->get_number2(), 7);
  // Number 3 refuses -1 because its getter answers -1 for unset; the failed call leaves it unset.
  EXPECT_EQ(ex->set_number3(-1), -2);
  EXPECT_EQ(ex->get_number3(), -1);
  EXPECT_EQ(ex->set_number3(3), 0);
  EXPECT_EQ(ex->get_number3(), 3);
  EXPECT_EQ(set->set_text2(nullptr), -2);
  EXPECT_EQ(set->set_text2("two"), 0);
  EXPECT_STREQ(set->get_text2(), "two");
  EXPECT_EQ(ex->set_text5("five"), 0);
  EXPECT_STREQ(ex->get_text5(), "five");
  set->release();
}

TEST_F(NqcAttributeSetTest, QueryBySelector) {
  INqcAttributeSet* set = Make();
  INqcAttributeSetEx* ex = Ex(set);
  void* face = nullptr;
  EXPECT_EQ(set->query(kNqcIdAttributeBase, &face), 0);
  EXPECT_EQ(face, set);
  EXPECT_EQ(set->query("", &face), 0);
  EXPECT_EQ(face, set);
  EXPECT_EQ(set->query("E26F1580-7437-40A7-896B-2F33617FBEF0", &face), -4);
  // The pointer still held the face from the query before, so this shows that a refusal clears it.
  EXPECT_EQ(face, nullptr);
  EXPECT_EQ(set->query(nullptr, &face), -2);

  set->set_selector(kNqcIdAttributeSetEx);
  EXPECT_EQ(set->get_selector(), kNqcIdAttributeSetEx);
  EXPECT_EQ(set->query(kNqcIdAttributeSet, &face), -4);
  EXPECT_EQ(set->query("", &face), 0);
  EXPECT_EQ(face, ex);
  // With the extended selector, the base identifier leads to the extended face instead of the
  // basic one.
  EXPECT_EQ(set->query_alt(kNqcIdAttributeBase, &face), 0);
  EXPECT_EQ(face, ex);
  set->release();
}

TEST_F(NqcAttributeSetTest, EqualityTreatsUnsetTextsAsEmpty) {
  INqcAttributeSet* a = Make();
  INqcAttributeSet* b = Make();
  EXPECT_EQ(b->set_text1(""), 0);
  EXPECT_TRUE(a->equals(b));
  EXPECT_TRUE(Ex(a)->equals(Ex(b)));
  b->set_number1(4);
  EXPECT_FALSE(a->equals(b));
  EXPECT_FALSE(a->equals(static_cast<INqcAttributeSet*>(nullptr)));
  Ex(a)->set_number4(9);
  // This matches the unset number 1 of the other set again, leaving number 4 as the difference.
  b->set_number1(-1);
  EXPECT_TRUE(a->equals(b));  // number 4 belongs to the extended face only
  EXPECT_FALSE(Ex(a)->equals(Ex(b)));
  a->release();
  b->release();
}

TEST_F(NqcAttributeSetTest, CloneCopiesWhatIsSet) {
  INqcAttributeSet* a = Make();
  a->set_number1(1);
  a->set_text3("three");
  Ex(a)->set_text4("four");
  Ex(a)->set_number5(5);
  INqcAttributeSet* copy = a->clone();
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(copy->equals(a));
  EXPECT_TRUE(Ex(copy)->equals(Ex(a)));
  EXPECT_EQ(copy->get_number2(), -1);
  EXPECT_EQ(copy->get_text1(), nullptr);
  EXPECT_EQ(copy->get_selector(), nullptr);
  INqcAttributeSetEx* copy_ex = Ex(a)->clone_ex();
  EXPECT_STREQ(copy_ex->get_text4(), "four");
  copy_ex->release();
  copy->release();
  a->release();
}

TEST(NqcIdentifierTest, OnlyExactMatchesCount) {
  EXPECT_TRUE(nqc_same_id("fe92daea-bc5d-4d86-a144-554bc29e6414", kNqcIdLogSession));
  // The extra character stands where the NUL is expected, so a matching prefix is not enough.
  EXPECT_FALSE(nqc_same_id("fe92daea-bc5d-4d86-a144-554bc29e6414x", kNqcIdLogSession));
  EXPECT_FALSE(nqc_same_id("fe92daea", kNqcIdLogSession));
  EXPECT_FALSE(nqc_same_id(nullptr, kNqcIdLogSession));
}

}  // namespace
}  // namespace Qvpf
