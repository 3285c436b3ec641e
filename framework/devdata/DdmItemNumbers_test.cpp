/*
 * Checks the item number table as a whole and at chosen points. One test walks each group and then
 * all 16-bit numbers to show that the mapping is one to one and that the ranges stay apart. The
 * others pin single pairs in both directions and the numbers that must have no id.
 */
#include "devdata/DdmItemNumbers.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

using namespace Qvpf;

namespace {

TEST(DdmItemNumbersTest, EveryGroupMapsOneToOneWithTheExpectedPairCounts) {
  // Numbers with an id per group, in table order, not the width of the range: group 8 spans 961 to
  // 984, which is 24 numbers, but maps only 20 + 1 = 21.
  const std::vector<size_t> expected{25, 47, 48, 48, 48, 33, 64, 21, 65, 256, 63, 32, 89, 278, 10, 68};
  ASSERT_EQ(DdmItemNumberGroupCount(), expected.size());
  // Shared by all groups, so an id used in two different groups is caught as well.
  std::set<WORD> internals;
  size_t total = 0;
  for (size_t g = 0; g < expected.size(); ++g) {
    const DdmItemNumberGroup group = GetDdmItemNumberGroup(g);
    size_t pairs = 0;
    for (DWORD e = group.first; e <= group.last; ++e) {
      const WORD id = MapDdmItemNumber(e);
      if (id == 0) continue;
      ++pairs;
      EXPECT_TRUE(internals.insert(id).second) << "internal " << id << " listed twice, external " << e;
      EXPECT_EQ(MapDdmItemNumberToExternal(id), e) << "internal " << id;
    }
    EXPECT_EQ(pairs, expected[g]) << "group " << g + 1;
    total += pairs;
  }
  // No number outside the groups' ranges maps, and the ranges do not overlap.
  size_t mapped = 0;
  // Equal totals mean that the full sweep finds nothing beyond what the groups' own ranges gave.
  for (DWORD e = 0; e <= 0xFFFF; ++e)
    if (MapDdmItemNumber(e) != 0) ++mapped;
  EXPECT_EQ(mapped, total);
  for (size_t a = 0; a < expected.size(); ++a)
    for (size_t b = a + 1; b < expected.size(); ++b) {
      const auto x = GetDdmItemNumberGroup(a), y = GetDdmItemNumberGroup(b);
      EXPECT_TRUE(x.last < y.first || y.last < x.first) << a + 1 << " and " << b + 1;
    }
}

TEST(DdmItemNumbersTest, KnownNumbers) {
  const std::vector<std::pair<DWORD, WORD>> cases{
      {1037, 456}, {1055, 457}, {803, 4355}, {1428, 8210}, {36869, 29185}, {8, 8},
      {4097, 448}, {463, 4129}, {8242, 29262}, {8240, 29259}, {9489, 29258}, {2560, 2560}};
  for (const auto& [external, internal] : cases) {
    EXPECT_EQ(MapDdmItemNumber(external), internal) << external;
    EXPECT_EQ(MapDdmItemNumberToExternal(internal), external) << internal;
  }
}

TEST(DdmItemNumbersTest, GapsAndUnknownNumbersHaveNoId) {
  // In a group's range but in no run; outside every range; beyond 16 bits.
  for (DWORD e : {570u, 981u, 983u, 1282u, 1675u, 8243u, 9472u, 0u, 26u, 256u, 36875u, 0x10001u})
    EXPECT_EQ(MapDdmItemNumber(e), 0) << e;
  EXPECT_EQ(MapDdmItemNumberToExternal(0), 0);
  // External 462 gives 1294 and 464 gives 1296, while 463 goes to 4129, so nothing leads to 1295.
  EXPECT_EQ(MapDdmItemNumberToExternal(1295), 0);  // between group 7's runs
}

}  // namespace
