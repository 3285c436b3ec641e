// The separator list: the check as one table, and the twenty settings it is
// stored in and loaded from.
#include "SeparatorLocations.h"

#include <gtest/gtest.h>

#include "FrameworkTestSupport.h"
#include "util/StringUtil.h"

namespace Qvpf {
namespace {

using namespace Qvpf::Testing;

TEST(SeparatorLocationsTest, Checks) {
  std::u16string twenty, twentyOne;
  // Twenty numbers, 2 to 21, all inside 2..9999, put this list exactly on the count limit; one
  // more number gives code 4.
  for (int i = 2; i < 22; ++i) twenty += (twenty.empty() ? u"" : u",") + Utf8ToWide(std::to_string(i));
  twentyOne = twenty + u",40";
  struct Case {
    std::u16string text;
    int code;
    std::vector<LONG> numbers;
  } cases[] = {
      {u"", 0, {}},
      {u"5,10,3", 0, {5, 10, 3}},
      {u"5,,7,", 0, {5, 7}},
      {u",5", 0, {5}},
      {u",", 1, {}},
      {u",,,", 1, {}},
      {u"5, 7", 2, {}},
      {u"5;7", 2, {}},
      {u"-3", 2, {}},
      {u"1", 3, {}},
      {u"10000", 3, {}},
      {u"2,9999", 0, {2, 9999}},
      {u"0002", 0, {2}},
      {u"7,7", 0, {7, 7}},
      {u"99999999999999999999999", 3, {}},
      {twenty, 0, {}},
      {twentyOne, 4, {}},
      // The range is checked number by number before the count.
      {twentyOne + u",1", 3, {}},
  };
  // A case's numbers are compared only when its code is 0 and its list is not empty, so the
  // twenty-number text is judged by its code alone.
  for (const Case& c : cases) {
    std::vector<LONG> numbers;
    EXPECT_EQ(CheckSeparatorLocations(c.text, numbers), c.code) << WideToUtf8(c.text);
    if (c.code == 0 && !c.numbers.empty()) {
      EXPECT_EQ(numbers, c.numbers) << WideToUtf8(c.text);
    }
  }
}

class SeparatorStoreTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    // A test starts with all twenty settings present and at 0, the value of an unused position.
    for (const std::string& name : SeparatorLocationNames()) world_.numbers[name] = 0;
  }
  // Reads the settings themselves in name order, so a test also sees the zeros that the joined
  // text leaves out.
  std::vector<LONG> Stored() {
    std::vector<LONG> out;
    for (const std::string& name : SeparatorLocationNames()) out.push_back(world_.numbers[name]);
    return out;
  }
  FakeWorld world_;
};

TEST_F(SeparatorStoreTest, StoresAscendingAndLoadsBack) {
  EXPECT_EQ(SeparatorLocationNames().front(), "SeparatorLocation01");
  EXPECT_EQ(SeparatorLocationNames().back(), "SeparatorLocation20");
  CDspInfo_SeparatorLocations info(&world_.data);
  info.SetText(u"5,10,3");
  ASSERT_TRUE(info.StoreValue());
  // The typed 5,10,3 is sorted on storing, and the seventeen settings left over hold 0.
  std::vector<LONG> expected(20, 0);
  expected[0] = 3, expected[1] = 5, expected[2] = 10;
  EXPECT_EQ(Stored(), expected);

  // A second object has no typed text, so what it shows can come only from the settings.
  CDspInfo_SeparatorLocations fresh(&world_.data);
  EXPECT_TRUE(fresh.LoadValue());
  EXPECT_EQ(fresh.GetText(), u"3,5,10");
  // What the user typed stays while something is stored.
  fresh.SetText(u"10,5,3");
  EXPECT_FALSE(fresh.LoadValue());
  EXPECT_EQ(fresh.GetText(), u"10,5,3");

  // Duplicates are kept: both sevens are stored and both come back.
  info.SetText(u"7,7");
  ASSERT_TRUE(info.StoreValue());
  EXPECT_EQ(FormatSeparatorLocations(world_.data), u"7,7");
}

TEST_F(SeparatorStoreTest, EmptyClearsAndInvalidWritesNothing) {
  CDspInfo_SeparatorLocations info(&world_.data);
  info.SetText(u"5,6,7");
  ASSERT_TRUE(info.StoreValue());
  // The space fails the check with code 2, so the earlier 5,6,7 must survive whole.
  info.SetText(u"5, 6");
  EXPECT_FALSE(info.StoreValue());
  EXPECT_EQ(FormatSeparatorLocations(world_.data), u"5,6,7");
  // Empty text is a valid list without numbers, so storing succeeds and clears all twenty.
  info.SetText(u"");
  ASSERT_TRUE(info.StoreValue());
  EXPECT_EQ(Stored(), std::vector<LONG>(20, 0));
  // Nothing stored: the display empties, whatever was typed.
  info.SetText(u"9");
  EXPECT_TRUE(info.LoadValue());
  EXPECT_EQ(info.GetText(), u"");
}

}  // namespace
}  // namespace Qvpf
