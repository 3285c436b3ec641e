/*
 * Runs tables of typed lists through the parser and the checker, and normalizes one parsed list.
 * The parser cases compare whole vectors, so the order of the ranges counts as well as their
 * bounds.
 */
#include "PageList.h"

#include <gtest/gtest.h>

#include <string>

namespace Qvpf {
namespace {

constexpr int32_t S = kOpenStartPage, E = kOpenEndPage;

TEST(PageListTest, TextsToRanges) {
  struct Case {
    const char* text;
    std::vector<PageRange> ranges;
  } cases[] = {
      {"1,3,5-7", {{1, 1}, {3, 3}, {5, 7}}},
      {"2 4", {{2, 2}, {4, 4}}},
      {"-3", {{S, 3}}},
      {"8-", {{8, E}}},
      {"3-5-7", {{3, 5}, {S, 7}}},
      {"5-3", {{5, 3}}},
      {"1 - 4", {{1, 4}}},
      {"  1  -  4 ,, 6", {{1, 4}, {6, 6}}},
      {"-", {{S, E}}},
      {"8--5", {{8, E}, {S, 5}}},
      {" , ,, ", {}},
      {"", {}},
      {"99999999999", {{E, E}}},
      {"2-99999999999", {{2, E}}},
      {"1a3", {{1, 1}, {3, 3}}},
      {"x", {}},
  };
  for (const Case& c : cases) {
    std::vector<PageRange> ranges;
    ParsePageList(c.text, ranges);
    EXPECT_EQ(ranges, c.ranges) << '"' << c.text << '"';
  }
}

TEST(PageListTest, AppendsAndNormalizesOpenEnds) {
  // The range already present must survive the append, and normalizing leaves it alone since
  // neither bound is open. With last page 10, "8-" becomes (8, 10).
  std::vector<PageRange> ranges{{9, 9}};
  ParsePageList("-3,8-", ranges);
  NormalizePageRanges(ranges, 10);
  EXPECT_EQ(ranges, (std::vector<PageRange>{{9, 9}, {1, 3}, {8, 10}}));
}

}  // namespace
}  // namespace Qvpf

namespace Qvpf {
namespace {

// Each list yields one code. A lone hyphen gives 5 because it is open at both ends, and "0" gives
// 3 because it lies below minPage; "9 - 2" gives 4, so spaces around the hyphen do not hide a
// reversed range.
TEST(PageListTest, TypedListChecks) {
  struct Case {
    const char* text;
    int32_t minPage, maxPage;
    int code;
  } cases[] = {
      {"", 1, 100, 0},
      {", ,", 1, 100, 2},
      {"abc", 1, 100, 2},
      {"-", 1, 100, 5},
      {"--", 1, 100, 5},
      {" - ,", 1, 100, 5},
      {"0", 1, 100, 3},
      {"101", 1, 100, 3},
      {"100", 1, 100, 0},
      {"5-3", 1, 100, 4},
      {"-3, 7-", 1, 100, 0},
      {"-3 7-", 1, 100, 5},
      {"3-5-7", 1, 100, 0},
      {"1,3,5-7", 1, 100, 0},
      {"2 - 9", 1, 100, 0},
      {"9 - 2", 1, 100, 4},
      // A run past 32 bits is outside any range, never wrapped into it.
      {"4294967297", 1, 2147483647, 3},
      {"99999999999999999999", 1, 2147483647, 3},
      {"2147483647", 1, 2147483647, 0},
      // The first fault found wins: numbers before ranges.
      {"5-3, 0", 1, 100, 3},
  };
  for (const Case& c : cases) EXPECT_EQ(CheckPageListText(c.text, c.minPage, c.maxPage), c.code) << c.text;
}

}  // namespace
}  // namespace Qvpf
