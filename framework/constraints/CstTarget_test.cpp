/*
 * Checks constraint targets from the text down to their answers, against a test model whose
 * options, attributes and settings each test fills in. Most tests build a target through Make and
 * then ask it in two ways, by listing options and by testing single ones. Pending values go into
 * the fixture's CCstDMM and committed ones into the model's settings, which lets the tests tell
 * apart the targets that read one or the other. Tables of cases cover the syntax, with the text
 * printed on failure.
 */
#include "constraints/CstTarget.h"

#include <gtest/gtest.h>

#include <memory>

#include "constraints/CstDMM.h"
#include "constraints/CstTestModel.h"
#include "stand/testing.h"

namespace Qvpf {
namespace {

using CstTest::Model;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

class CstTargetTest : public Stand::MachineTest {
 protected:
  // Passes no description access, so a macro target can be created and inspected here but not
  // resolved.
  std::unique_ptr<CTarget> Make(const std::string& feature, const std::string& text) {
    return std::unique_ptr<CTarget>(CTarget::Create(feature, text, nullptr, &dmm));
  }
  void AddPaper(const std::string& name, const std::string& w, const std::string& l) {
    model.options["PaperSize"].push_back(name);
    // The dimension is stored in the order given, which lets a test enter the long side first.
    model.optionAttributes[{"PaperSize", name, "PaperDimension"}] = {w, l};
  }

  Model model;
  // Has to follow "model", since it is built from the address of the model's manager and members
  // are initialized in order of declaration.
  CCstDMM dmm{&model.manager};
};

TEST(FindTopLevel, SkipsSeparatorsInParenthesesAndFallsBackToLastCharacter) {
  struct Case {
    const char* text;
    size_t start;
    const char* separators;
    size_t expected;
  } cases[] = {
      {"A,B", 0, ",", 1},          {"(A,B),C", 0, ",", 5},    {"A(B,C)", 0, ",", 5},
      {"A(B,C),D", 2, ",", 3},     {"", 0, ",", 0},           {"AB", 5, ",", 5},
      {"(A)(B)", 0, ")", 2},       {"(A,(B))", 0, ")", 6},    {"A+B*C", 0, "+-", 1},
      {"(A+B)-C", 0, "+-", 5},     {"ABC", 0, ",", 2},
  };
  // The rows cover the fallback as well: in "A(B,C)" the comma is inside parentheses, so the
  // result is 5, the last character, and a start of 5 in "AB" comes back unchanged.
  for (const auto& c : cases)
    EXPECT_EQ(FindTopLevel(c.text, c.start, c.separators), c.expected) << c.text << " from " << c.start;
}

TEST_F(CstTargetTest, FactoryPicksClassKindAndParsesText) {
  enum Cls { Option, PreOption, String, Value, Pair, Macro, Logic };
  struct Case {
    const char* text;
    Cls cls;
    LONG kind;
    const char* parsed;
    LONG sign;
    bool negated;
  } cases[] = {
      {"#>-5", Value, kTargetValue, ">-5", kSignUnion, false},
      {"A-B", Logic, kTargetOption, "A-B", kSignUnion, false},
      {".A*&X", Logic, kTargetOption, "A*&X", kSignUnion, false},
      {".X@Y", Macro, kTargetOption, "X@Y", kSignUnion, false},
      {"#@M", Macro, kTargetOption, "@M", kSignUnion, false},
      {"^>=(210,297)", Pair, kTargetPairValue, ">=(210,297)", kSignUnion, false},
      {"$<10", String, kTargetString, "<10", kSignUnion, false},
      {":START", Option, kTargetEvent, "START", kSignUnion, false},
      {"&X", PreOption, kTargetPreOption, "X", kSignUnion, false},
      {".!LIST(A,B)", Option, kTargetOption, "LIST(A,B)", kSignUnion, true},
      {".(A)", Option, kTargetOption, "A", kSignUnion, false},
      {"-X", Option, kTargetOption, "X", kSignDifference, false},
      {"*&X", PreOption, kTargetPreOption, "X", kSignIntersection, false},
      {"+.X", Option, kTargetOption, "X", kSignUnion, false},
      {"!(A+B)", Logic, kTargetOption, "A+B", kSignUnion, true},
      {"!A+B", Logic, kTargetOption, "!A+B", kSignUnion, false},
      {"", Option, kTargetOption, "", kSignUnion, false},
  };
  // The expected text is what remains after parsing. "*&X" loses its sign and kind character and
  // keeps "X", while "!A+B" stays whole because its "!" belongs to the first operand alone.
  for (const auto& c : cases) {
    auto t = Make("F", c.text);
    CTarget* p = t.get();
    bool rightClass = false;
    switch (c.cls) {
      case PreOption: rightClass = dynamic_cast<CTarget_PreOption*>(p) != nullptr; break;
      // A CTarget_PreOption is a CTarget_Option as well, so the cast alone would accept the wrong
      // class.
      case Option: rightClass = dynamic_cast<CTarget_Option*>(p) && !dynamic_cast<CTarget_PreOption*>(p); break;
      case String: rightClass = dynamic_cast<CTarget_String*>(p) != nullptr; break;
      case Value: rightClass = dynamic_cast<CTarget_Value*>(p) != nullptr; break;
      case Pair: rightClass = dynamic_cast<CTarget_PairValue*>(p) != nullptr; break;
      case Macro: rightClass = dynamic_cast<CTarget_Macro*>(p) != nullptr; break;
      case Logic: rightClass = dynamic_cast<CTarget_Logic*>(p) != nullptr; break;
    }
    EXPECT_TRUE(rightClass) << c.text;
    EXPECT_EQ(t->GetKind(), c.kind) << c.text;
    EXPECT_EQ(t->GetText(), c.parsed) << c.text;
    EXPECT_EQ(t->GetSign(), c.sign) << c.text;
    EXPECT_EQ(t->IsNegated(), c.negated) << c.text;
    EXPECT_EQ(t->GetFeature(), "F");
  }
}

TEST_F(CstTargetTest, NegatedListSelectsTheOtherOptions) {
  model.options["F"] = {"X", "Y", "Z"};
  auto t = Make("F", ".!X");
  OptionSet set;
  // The complement needs the options of F from the model, while IsOptionMatched below works from
  // the text alone.
  t->CollectOptions(set);
  EXPECT_THAT(set, ElementsAre("Y", "Z"));
  EXPECT_FALSE(t->IsOptionMatched("X"));
  EXPECT_TRUE(t->IsOptionMatched("Y"));
  EXPECT_TRUE(t->IsOptionMatched("Z"));

  auto list = Make("F", ".!LIST(X,,Y)");
  set.clear();
  list->CollectOptions(set);
  // The empty item between the commas is skipped, so X and Y are excluded and Z remains.
  EXPECT_THAT(set, ElementsAre("Z"));
}

TEST_F(CstTargetTest, OptionWordsResolveThroughTheModel) {
  model.featureAttributes[{"F", "*FactoryDefault:"}] = {"D1", "D2"};
  model.featureAttributes[{"PaperSize", "*FactoryDefault:"}] = {"A4"};
  model.settings = {{"F", "C1"}, {"PaperSize", "Letter"}, {"OutputPaperSize", "A3"}};
  model.options["PaperSize"] = {"A4", "Letter"};
  dmm.SetPending("F", "Pending");  // words read the committed values
  auto t = Make("F", ".LIST(DEFAULT,CURRENT,DEFAULT_PAPERSIZE,CURRENT_PAPERSIZE,CURRENT_OUTPUTPAPERSIZE,USER_"
                     "PAPERSIZE,Plain)");
  OptionSet set;
  EXPECT_TRUE(t->GetListedOptions(set));
  // Seven words give eight entries, because USER_PAPERSIZE brings in both papers. The second A4
  // and Letter show that listing keeps repeats. DEFAULT takes D1, the first of the two default
  // values.
  EXPECT_THAT(set, ElementsAre("D1", "C1", "A4", "Letter", "A3", "A4", "Letter", "Plain"));

  // Unreadable values add nothing.
  auto missing = Make("G", ".LIST(DEFAULT,CURRENT)");
  set.clear();
  missing->GetListedOptions(set);
  EXPECT_THAT(set, IsEmpty());
}

TEST_F(CstTargetTest, OutputPaperSizeFollowsThePendingPaperSize) {
  model.settings["PaperSize"] = "A5";
  auto t = Make("OutputPaperSize", ".LIST(A4,A3)");
  OptionSet set;
  t->GetListedOptions(set);
  // A5 is the paper in force and is not in the list, so no extra word appears.
  EXPECT_THAT(set, ElementsAre("A4", "A3"));

  // The pending A4 now counts as the current paper, although the committed setting is still A5.
  dmm.SetPending("PaperSize", "A4");
  set.clear();
  t->GetListedOptions(set);
  EXPECT_THAT(set, ElementsAre("A4", "A3", "SameAsPaperSize"));
  EXPECT_TRUE(t->IsOptionMatched("SameAsPaperSize"));

  // The extra word is tied to the feature name OutputPaperSize; another feature with A4 in its
  // list does not get it.
  auto other = Make("Output", ".LIST(A4)");
  set.clear();
  other->GetListedOptions(set);
  EXPECT_THAT(set, ElementsAre("A4"));
}

TEST_F(CstTargetTest, PairValueComparesShortAndLongSide) {
  AddPaper("A4", "210", "297");
  AddPaper("A4R", "297", "210");  // given long side first
  AddPaper("A3", "297", "420");
  AddPaper("A5", "148", "210");
  AddPaper("Wide", "220", "230");
  model.options["PaperSize"].push_back("NoDimension");
  struct Case {
    const char* text;
    LONG code;
    const char* matching;  // A4 A4R A3 A5 Wide NoDimension
  } cases[] = {
      {"^>=(210,297)", 1, "111000"}, {"^>(210,297)", 0, "001000"},  {"^<(220,400)", 2, "110100"},
      {"^<=(210,297)", 3, "110100"}, {"^>=WIDTH(210)", 5, "111010"}, {"^<WIDTH(210)", 6, "000100"},
      {"^>LENGTH(297)", 8, "001000"}, {"^<=LENGTH(230)", 11, "000110"},
      {"^RANGE(200,250,230,300)", 12, "110000"}, {"^(210,297)", 13, "000000"},
      {"^!>=(210,297)", 1, "000110"},  // no dimension: never,
  };
  const char* names[] = {"A4", "A4R", "A3", "A5", "Wide", "NoDimension"};
  // Each digit answers for the paper at the same place in "names". For "^<(220,400)" Wide gets 0,
  // since its short side of 220 is not below 220, while A4R gets 1 just like A4 because the sides
  // are sorted.
  for (const auto& c : cases) {
    auto t = Make("PaperSize", c.text);
    auto* pair = dynamic_cast<CTarget_PairValue*>(t.get());
    ASSERT_NE(pair, nullptr) << c.text;
    // GetComparison parses on demand, so the code can be read before any option is tested.
    EXPECT_EQ(pair->GetComparison(), c.code) << c.text;
    for (int i = 0; i < 6; ++i) EXPECT_EQ(t->IsOptionMatched(names[i]), c.matching[i] == '1') << c.text << " " << names[i];
  }
  auto t = Make("PaperSize", "^>=(210,297)");
  OptionSet set;
  EXPECT_TRUE(t->GetListedOptions(set));
  // The list follows the order of the model's papers. NoDimension is passed over without making
  // the call fail.
  EXPECT_THAT(set, ElementsAre("A4", "A4R", "A3"));
}

TEST_F(CstTargetTest, PairValueOnOutputPaperSizeReadsItsOwnDimensions) {
  model.optionAttributes[{"OutputPaperSize", "Big", "PaperDimension"}] = {"300", "400"};
  model.optionAttributes[{"PaperSize", "Big", "PaperDimension"}] = {"100", "100"};
  // Big measures 300 by 400 as an output paper, so it fails a long side of 420 and meets one of
  // 400. Under PaperSize the same name is 100 by 100 and fails both limits.
  EXPECT_TRUE(Make("OutputPaperSize", "^>=(297,420)")->IsOptionMatched("Big") == false);
  EXPECT_TRUE(Make("OutputPaperSize", "^>=(297,400)")->IsOptionMatched("Big"));
  EXPECT_FALSE(Make("PaperSize", "^>=(297,400)")->IsOptionMatched("Big"));
}

TEST_F(CstTargetTest, ValueComparisons) {
  struct Case {
    const char* text;
    const char* option;
    bool match;
  } cases[] = {
      {"#RANGE(1,999)", "1", true},  {"#RANGE(1,999)", "999", true}, {"#RANGE(1,999)", "1000", false},
      {"#RANGE(1,999)", "0", false}, {"#>-5", "-4", true},           {"#>-5", "-5", false},
      {"#>=-5", "-5", true},         {"#<2.5", "2", true},           {"#<2.5", "3", false},
      {"#<=3", "3", true},           {"#!>5", "6", false},           {"#!>5", "5", true},
      {"#>0", "abc", false},         {"#<=0", "abc", true},          {"#5", "5", false},
      {"#RANGE(", "0", true},
  };
  // Some rows rest on how numbers are read: "abc" counts as 0, and "RANGE(" without numbers
  // becomes 0 to 0, which matches "0". "#5" has no comparison and matches nothing, not even 5.
  for (const auto& c : cases) EXPECT_EQ(Make("N", c.text)->IsOptionMatched(c.option), c.match) << c.text << " " << c.option;
  OptionSet set;
  // A numeric target succeeds with an empty list, since it can test a number but has no options to
  // name.
  EXPECT_TRUE(Make("N", "#>1")->GetListedOptions(set));
  EXPECT_THAT(set, IsEmpty());
}

TEST_F(CstTargetTest, StringLengthInUtf16Units) {
  struct Case {
    const char* text;
    std::u16string value;
    bool match;
  } cases[] = {
      {"$>3", u"abcd", true},   {"$>3", u"abc", false},  {"$>=3", u"abc", true}, {"$<3", u"ab", true},
      {"$<3", u"abc", false},   {"$<=3", u"abc", true},  {"$", u"anything", true},
      {"$>1", u"\U0001F600", true},  // one character, two code units
      {"$!>3", u"abcd", true},        // negation is not applied to lengths
  };
  for (const auto& c : cases) EXPECT_EQ(Make("T", c.text)->IsValueMatched(c.value), c.match) << c.text;
  // The two questions are separate: a length target matches no option, and an option target
  // matches no text value.
  EXPECT_FALSE(Make("T", "$>1")->IsOptionMatched("abc"));
  EXPECT_FALSE(Make("T", ".abc")->IsValueMatched(u"abc"));
}

TEST_F(CstTargetTest, PreOptionAnswersFromTheCommittedValue) {
  model.settings["Duplex"] = "X";
  dmm.SetPending("Duplex", "Y");
  auto t = Make("Duplex", "&X");
  // The committed X decides, so the argument and the pending Y make no difference.
  EXPECT_TRUE(t->IsOptionMatched("Y"));
  EXPECT_TRUE(t->IsOptionMatched("anything"));
  model.settings["Duplex"] = "Y";
  // The same target follows the changed setting, because the committed value is read on each call.
  // With no setting left there is nothing to compare, and the answer is false.
  EXPECT_FALSE(t->IsOptionMatched("X"));
  model.settings.clear();
  EXPECT_FALSE(t->IsOptionMatched("X"));
}

TEST_F(CstTargetTest, LogicCombinesOperands) {
  model.options["F"] = {"A", "B", "C", "D"};
  model.settings["F"] = "X";
  // Reads as A now and X before. Option A passes the first operand, and the "*" operand then asks
  // for the committed value, so the answer changes once the setting is Y.
  auto previous = Make("F", ".A*&X");
  EXPECT_TRUE(previous->IsOptionMatched("A"));
  EXPECT_FALSE(previous->IsOptionMatched("B"));
  model.settings["F"] = "Y";
  EXPECT_FALSE(previous->IsOptionMatched("A"));

  struct Case {
    const char* text;
    std::vector<std::string> listed;
  } cases[] = {
      {".A+B", {"A", "B"}},
      {".A+B-B", {"A"}},
      {".LIST(A,B,C)*LIST(B,C)-C", {"B"}},  // "*" binds tighter
      {".!(A+B)", {"C", "D"}},
      {".(A+B)*B", {"B"}},
      {".!A+B", {"B", "C", "D"}},
  };
  // Listing and single tests run through different code, a fold over sets and a fold over
  // booleans, so each row checks that both agree. In ".!A+B" the negated operand already lists B,
  // and the union does not add it twice.
  for (const auto& c : cases) {
    auto t = Make("F", c.text);
    OptionSet set;
    t->CollectOptions(set);
    EXPECT_EQ(set, c.listed) << c.text;
    for (const char* option : {"A", "B", "C", "D"}) {
      bool listed = std::find(c.listed.begin(), c.listed.end(), option) != c.listed.end();
      EXPECT_EQ(t->IsOptionMatched(option), listed) << c.text << " " << option;
    }
  }
}

TEST_F(CstTargetTest, LogicKeepsNumberSignsInsideOperands) {
  // The "*" is followed by "#" and splits the text, while each "-" is followed by a digit and
  // stays with its number. The operands ask for more than -5 and less than -1: -3 meets both, -6
  // fails the first and 0 the second.
  auto t = Make("N", ".#>-5*#<-1");
  ASSERT_NE(dynamic_cast<CTarget_Logic*>(t.get()), nullptr);
  EXPECT_TRUE(t->IsOptionMatched("-3"));
  EXPECT_FALSE(t->IsOptionMatched("-6"));
  EXPECT_FALSE(t->IsOptionMatched("0"));
}

TEST_F(CstTargetTest, CollectOptionsFoldsBySign) {
  OptionSet set = {"A", "B", "C"};
  Make("F", "-LIST(B)")->CollectOptions(set);
  EXPECT_THAT(set, ElementsAre("A", "C"));
  Make("F", "+LIST(C,D)")->CollectOptions(set);
  EXPECT_THAT(set, ElementsAre("A", "C", "D"));
  // Intersection keeps the order of the existing set, so the result is A, D although the list
  // names D first. E is not added, because it was not in the set before.
  Make("F", "*LIST(D,A,E)")->CollectOptions(set);
  EXPECT_THAT(set, ElementsAre("A", "D"));
}

}  // namespace
}  // namespace Qvpf
