/*
 * Checks how a document is cut into sub-booklets, how many sides each has, which page lands on
 * which half of a side, and where that half lies on the sheet. SplitBookletSubsets gives page
 * ranges, BookletPagesPerSubset turns a range into a number of sides, and BookletPagePosition
 * names the page for one side and half. The matrix tests start from one shared A4-on-A3 placement
 * and vary its creep, half and turn.
 */
#include "booklet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <utility>
#include <vector>

namespace Qvpf {
namespace {

// Calls the function twice, as the output array must already have the size that the first call,
// made with a null array, returns.
std::vector<std::pair<int, int>> Split(int pages, bool reverse, int sheets) {
  int n = SplitBookletSubsets(pages, reverse, sheets, nullptr);
  std::vector<BookletSubset> out(n);
  EXPECT_EQ(SplitBookletSubsets(pages, reverse, sheets, out.data()), n);
  std::vector<std::pair<int, int>> r;
  for (auto& s : out) r.push_back({s.first, s.last});
  return r;
}

TEST(BookletSplit, SubBookletsOfAtMostTheGivenSheets) {
  using V = std::vector<std::pair<int, int>>;
  // 30 pages need 8 sheets. With at most 3 sheets each that makes 3 sub-booklets of 3, 3 and 2
  // sheets, the larger ones first, and the last range stops at page 29, not 31. Reverse changes
  // only the order of the ranges.
  EXPECT_EQ(Split(30, false, 2), (V{{0, 7}, {8, 15}, {16, 23}, {24, 29}}));
  EXPECT_EQ(Split(30, false, 3), (V{{0, 11}, {12, 23}, {24, 29}}));
  EXPECT_EQ(Split(30, true, 3), (V{{24, 29}, {12, 23}, {0, 11}}));
  EXPECT_EQ(Split(30, true, 2), (V{{24, 29}, {16, 23}, {8, 15}, {0, 7}}));
  EXPECT_EQ(Split(1, false, 5), (V{{0, 0}}));
  EXPECT_EQ(SplitBookletSubsets(0, false, 2, nullptr), 0);
  EXPECT_EQ(SplitBookletSubsets(10, false, 0, nullptr), 0);
}

// Pages 0-7 give 2 * ((7 + 4) / 4) = 4 sides, or 2 * ((7 + 6) / 4) - 1 = 5 with a cover, in
// integer division. For 8-15 the cover flag changes nothing, as the range does not start at 0.
TEST(BookletSides, CoverCountsOnlyForTheFirstSubBooklet) {
  struct {
    int first, last;
    bool cover;
    int sides;
  } cases[] = {{0, 7, false, 4}, {0, 7, true, 5}, {8, 15, true, 4}, {8, 15, false, 4}, {0, 5, false, 4},
               {0, 3, false, 2}};
  for (auto& c : cases)
    EXPECT_EQ(BookletPagesPerSubset(c.first, c.last, c.cover), c.sides) << c.first << "-" << c.last;
}

// Folding the sheets of a sub-booklet gives the pages in reading order: the
// outermost sheet carries the first and last page, each sheet inward the next
// pairs, every page once, blanks only past the last page.
TEST(BookletPositions, EverySheetCarriesTheFoldedPairs) {
  for (int sheets = 1; sheets <= 3; ++sheets)
    for (int shortBy = 0; shortBy < 4; ++shortBy)
      for (int direction = 0; direction < 2; ++direction) {
        int first = 8, last = first + 4 * sheets - 1 - shortBy;
        int span = 4 * sheets;
        int sides = BookletPagesPerSubset(first, last, false);
        ASSERT_EQ(sides, 2 * sheets);
        std::set<int> seen;
        for (int j = 0; j < sides; ++j) {
          uint16_t a = BookletPagePosition(first, last, j, 0, 0, direction, false);
          uint16_t b = BookletPagePosition(first, last, j, 0, 1, direction, false);
          // The sheet of side j counted from the outside.
          int sheet = direction == 1 ? j / 2 : (sides - 1 - j) / 2;
          // The lower page of the pair. Direction 1 starts at the outermost sheet, direction 0 at
          // the innermost: with two sheets from page 8, side 0 carries 8 and 15 in direction 1 but
          // 11 and 12 in direction 0.
          int lo = first + 2 * sheet + (direction == 1 ? j % 2 : (sides - 1 - j) % 2);
          std::set<int> pair{lo, first + span - 1 - (lo - first)};
          std::set<int> got;
          for (uint16_t p : {a, b}) {
            if (p == kBookletBlank) continue;
            EXPECT_LE(p, last);
            got.insert(p);
            EXPECT_TRUE(seen.insert(p).second) << p;
          }
          for (int p : pair) {
            if (p <= last) {
              EXPECT_TRUE(got.count(p)) << "sheets " << sheets << " side " << j << " page " << p;
            }
          }
          if (j == (direction == 1 ? 0 : sides - 1)) {
            EXPECT_TRUE(got.count(first));
          }
        }
        // No page may come twice, so the full count also means that none is missing.
        EXPECT_EQ(static_cast<int>(seen.size()), last - first + 1);
      }
}

TEST(BookletPositions, PastTheLastPageIsBlank) {
  // 0-5 on two sheets: pages 6 and 7 of the fold are blank halves.
  std::vector<uint16_t> halves;
  for (int j = 0; j < 4; ++j)
    for (int h = 0; h < 2; ++h) halves.push_back(BookletPagePosition(0, 5, j, 0, h, 1, false));
  EXPECT_EQ(halves, (std::vector<uint16_t>{0, kBookletBlank, kBookletBlank, 1, 2, 5, 4, 3}));
}

}  // namespace
}  // namespace Qvpf

#include "xl_geometry.h"

namespace Qvpf {
namespace {

// The sheet box is given for the sheet lying across the pages, so its x runs to 4910 along
// sheetHeight. The fold is the middle of that box, (50 + 4910) / 2 = 2480.
BookletPlacement A4Placement() {
  BookletPlacement p;
  p.pageWidth = 2480, p.pageHeight = 3508;
  p.box[0] = 50, p.box[1] = 50, p.box[2] = 2430, p.box[3] = 3458;
  p.sheetWidth = 3508, p.sheetHeight = 4960;  // A3
  p.sheetBox[0] = 50, p.sheetBox[1] = 50, p.sheetBox[2] = 4910, p.sheetBox[3] = 3458;
  return p;
}

TEST(BookletMatrix, CreepGrowsTowardsTheInnerSheets) {
  BookletPlacement p = A4Placement();
  p.sheetsPerSubset = 3;
  p.bindingShift = 30, p.creepAmount = 40;
  p.innerSheet = 2;
  for (int own = 0; own < 3; ++own) {
    p.ownSheet = own;
    PageLayoutRecord s = BuildBookletLayout(p);
    // Half the sheet height, the binding shift and a tenth of the creep for each sheet of
    // difference: 2518, 2514 and 2510 for own sheets 0, 1 and 2.
    int expected = static_cast<int>(std::lround(4960 / 2 + 30 + (2 - own) * 40 / 10.0));
    EXPECT_EQ(s.frontMargin, expected) << own;
    EXPECT_EQ(s.backMargin, expected) << own;
    EXPECT_EQ(s.rotationMode, 0);
  }
  p.half = 1;
  EXPECT_EQ(BuildBookletLayout(p).bindingEdge, 1);
  p.half = 0;
  EXPECT_EQ(BuildBookletLayout(p).bindingEdge, 2);
}

TEST(BookletMatrix, TheTwoHalvesShareTheSheet) {
  BookletPlacement p = A4Placement();
  p.sheetsPerSubset = 3;
  float lo[2], hi[2];
  for (int half = 0; half < 2; ++half) {
    p.half = half;
    Matrix2x3 m;
    ASSERT_EQ(ComputeBookletMatrix(&m, p), 0);
    float xs[2], ys[2];
    int i = 0;
    // Maps two opposite corners of the page's 2380 by 3408 box. Which of them ends up lower
    // depends on the turn, hence the min and max below.
    for (float x : {0.0f, 2380.0f}) {
      float y = i ? 3408.0f : 0.0f;
      xs[i] = x * m.m11 + y * m.m21 + m.dx;
      ys[i] = x * m.m12 + y * m.m22 + m.dy;
      ++i;
    }
    for (int k = 0; k < 2; ++k) {
      EXPECT_GE(xs[k], -1e-2) << half;
      EXPECT_LE(xs[k], p.sheetWidth + 1e-2) << half;
      EXPECT_GE(ys[k], -1e-2) << half;
      EXPECT_LE(ys[k], p.sheetHeight + 1e-2) << half;
    }
    lo[half] = std::min(ys[0], ys[1]), hi[half] = std::max(ys[0], ys[1]);
  }
  // One half above the fold, the other below it.
  EXPECT_TRUE(hi[0] <= lo[1] + 1e-2 || hi[1] <= lo[0] + 1e-2) << lo[0] << "-" << hi[0] << " " << lo[1] << "-" << hi[1];
}

// Without creep and its margin a sheet's place in the booklet changes
// nothing: one sheet is placed as the outer sheet of three, on either half
// and turned or not, and is not moved off its half in sheet space.
TEST(BookletMatrix, OneSheetSubBookletsArePlacedAsTheOuterSheet) {
  BookletPlacement p = A4Placement();
  for (int half : {0, 1})
    for (int turned : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "half " << half << " turned " << turned);
      p.half = half, p.turned = turned;
      p.sheetsPerSubset = 3;
      Matrix2x3 outer, one;
      ASSERT_EQ(ComputeBookletMatrix(&outer, p), 0);
      p.sheetsPerSubset = 1;
      ASSERT_EQ(ComputeBookletMatrix(&one, p), 0);
      EXPECT_FLOAT_EQ(one.m11, outer.m11);
      EXPECT_FLOAT_EQ(one.m12, outer.m12);
      EXPECT_FLOAT_EQ(one.m21, outer.m21);
      EXPECT_FLOAT_EQ(one.m22, outer.m22);
      EXPECT_NEAR(one.dx, outer.dx, 1e-2);
      EXPECT_NEAR(one.dy, outer.dy, 1e-2);
    }
  EXPECT_EQ(ComputeBookletMatrix(nullptr, p), -1);
}

}  // namespace
}  // namespace Qvpf
