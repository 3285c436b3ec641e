/*
 * Checks page matrices by mapping known page points onto the sheet and comparing them with
 * positions worked out by hand. Most tests start from A4Device, where page and sheet are equal and
 * a unit is a tenth of a millimetre, then change a few settings and compute the matrix. Page
 * points are measured from the top left of the page's imageable box, with y down, and sheet points
 * from the sheet's corner. Tests that call ComputeLogicalPageMatrix also pass through its
 * mirroring of the alignment on odd sheets; those that call ComputeNupPageMatrix directly do not.
 */
#include <gtest/gtest.h>

#include "imposition.h"

namespace Qvpf {
namespace {

// At 254 dpi a tenth of a millimetre is one device unit.
PaperGeometry Paper(int w, int h, int left, int top, int iw, int ih) {
  // The id and the four margin fields stay at their defaults; the booklet test, which needs
  // margins, sets them itself.
  PaperGeometry g;
  g.width = static_cast<int16_t>(w), g.height = static_cast<int16_t>(h);
  g.imageableLeft = static_cast<int16_t>(left), g.imageableTop = static_cast<int16_t>(top);
  g.imageableWidth = static_cast<int16_t>(iw), g.imageableHeight = static_cast<int16_t>(ih);
  return g;
}

// The unprinted border is 50 on each side (50 + 2000 + 50 = 2100), and page and sheet match, so
// with no other setting the page lands at scale 1 with its origin at (50, 50).
ImpositionDevice A4Device() {
  ImpositionDevice d;
  d.settings.resolutionX = d.settings.resolutionY = 254;
  d.settings.logical = Paper(2100, 2970, 50, 50, 2000, 2870);
  d.settings.sheet = Paper(2100, 2970, 50, 50, 2000, 2870);
  return d;
}

struct P {
  float x, y;
};
// Points are row vectors, so m21 carries y into x and m12 carries x into y. A quarter turn shows
// up in those two fields, with m11 and m22 near zero.
P Apply(const Matrix2x3& m, float x, float y) { return {x * m.m11 + y * m.m21 + m.dx, x * m.m12 + y * m.m22 + m.dy}; }

void ExpectAt(const Matrix2x3& m, P page, P sheet, const char* what) {
  P got = Apply(m, page.x, page.y);
  EXPECT_NEAR(got.x, sheet.x, 1e-3) << what;
  EXPECT_NEAR(got.y, sheet.y, 1e-3) << what;
}

TEST(LayoutMatrix, OneUpFitsTheImageableBoxAtPositionZero) {
  ImpositionDevice d = A4Device();
  d.settings.sheet = Paper(2100, 2970, 100, 60, 1000, 2870);
  Matrix2x3 m;
  ASSERT_EQ(ComputeLogicalPageMatrix(d, &m), 0);
  // The smaller ratio wins, min(0.5, 1) = 0.5, so the far corner lands at (1100, 1495). Position 0
  // keeps the page at the top left and leaves the spare 1435 units of height below it.
  float h = std::min(1000.0f / 2000, 2870.0f / 2870);
  ExpectAt(m, {0, 0}, {100, 60}, "top left");
  ExpectAt(m, {2000, 2870}, {100 + 2000 * h, 60 + 2870 * h}, "bottom right");
  ExpectAt(m, {2000, 0}, {100 + 2000 * h, 60}, "top right");
}

TEST(LayoutMatrix, FourUpOrderThreeFillsRowsFromTheTop) {
  ImpositionDevice d = A4Device();
  // Order 3 without turned cells gives traversal mode 4, which counts rows from the bottom of the
  // sheet: cell 0 gets row 1 - 0 / 2 = 1, the upper one, and cell 2 gets row 0.
  d.settings.nupCount = 4, d.settings.columns = 2, d.settings.rows = 2, d.settings.nupOrder = 3;
  // Both ratios are 0.5, so each page fills its cell exactly and its far corner is also the corner
  // of the cell.
  float cw = 1000, ch = 1435, h = std::min(cw / 2000, ch / 2870);
  P expected[4] = {{50, 50}, {50 + cw, 50}, {50, 50 + ch}, {50 + cw, 50 + ch}};
  for (int k = 0; k < 4; ++k) {
    Matrix2x3 m;
    int32_t cell[4];
    ASSERT_EQ(ComputeNupPageMatrix(d, d.settings, k, 0, &m, cell), 0);
    ExpectAt(m, {0, 0}, expected[k], "cell origin");
    ExpectAt(m, {2000, 2870}, {expected[k].x + 2000 * h, expected[k].y + 2870 * h}, "cell far corner");
    EXPECT_EQ(cell[0], static_cast<int>(expected[k].x));
    EXPECT_EQ(cell[1], static_cast<int>(expected[k].y));
    EXPECT_EQ(cell[2], static_cast<int>(expected[k].x + cw));
    EXPECT_EQ(cell[3], static_cast<int>(expected[k].y + ch));
  }
}

TEST(LayoutMatrix, TwoUpOfAPortraitDocumentTurnsTheCells) {
  ImpositionDevice d = A4Device();
  d.settings.nupCount = 2, d.settings.columns = 1, d.settings.rows = 2, d.settings.oddCount = 1;
  d.settings.rotateCells = 1;
  // The page's height runs across the sheet, so 2000 is divided by 2870 and 1435 by 2000; the
  // smaller, about 0.697, is the scale. The page then takes the full 2000 across and about 1394 of
  // the 1435 along the half.
  float ch = 1435, h = std::min(2000.0f / 2870, ch / 2000);
  for (int k = 0; k < 2; ++k) {
    Matrix2x3 m;
    ASSERT_EQ(ComputeNupPageMatrix(d, d.settings, k, 0, &m, nullptr), 0);
    // Turned a quarter: the page's width runs along the sheet's height.
    EXPECT_NEAR(m.m11, 0, 1e-6);
    EXPECT_NEAR(std::abs(m.m12), h, 1e-5);
    // The whole page lies in one half of the sheet's box, a page per half.
    P a = Apply(m, 0, 0), b = Apply(m, 2000, 2870);
    // The turn decides which corner ends up higher on the sheet, so the two are sorted before they
    // are compared with the half.
    float lo = std::min(a.y, b.y), hi = std::max(a.y, b.y);
    // With order 0 and turned cells the traversal mode is 5, which puts page 0 in the upper half,
    // from y 50, and page 1 in the lower, from 1485.
    float half0 = 50 + (k == 0 ? 0 : ch);
    EXPECT_GE(lo, half0 - 1e-3) << k;
    EXPECT_LE(hi, half0 + ch + 1e-3) << k;
    EXPECT_NEAR(std::min(a.x, b.x), 50, 1e-3);
    EXPECT_NEAR(std::max(a.x, b.x), 50 + 2870 * h, 1e-3);
  }
}

TEST(LayoutMatrix, BackSideMirrorsPositionAndBindingMargin) {
  ImpositionDevice d = A4Device();
  d.settings.sheet = Paper(2100, 2970, 20, 50, 1000, 2870);  // room to the right
  d.settings.duplexBinding = 2;
  d.settings.alignment = 1;
  Matrix2x3 front, back;
  ASSERT_EQ(ComputeNupPageMatrix(d, d.settings, 0, 0, &front, nullptr), 0);
  ASSERT_EQ(ComputeNupPageMatrix(d, d.settings, 0, 1, &back, nullptr), 0);
  // At 0.5 the page is exactly as wide as the box, which runs from 20 to 1020, so its right corner
  // is at 1020 and its left at 20.
  float h = std::min(1000.0f / 2000, 2870.0f / 2870);
  ExpectAt(front, {2000, 0}, {1020, 50}, "front at position 1");
  ExpectAt(back, {0, 0}, {20, 50}, "back at position 0");
  (void)h;

  // Binding at the left edge: 50 in front, 70 on the back's right edge.
  ImpositionDevice b = A4Device();
  // The box runs from 20 to 2080. In front, a margin of 50 moves both edges by 30, to 50 and 2110.
  // On the back, long-edge binding turns edge 1 into edge 2, and the right edge must stay 70
  // inside 2100: the box moves left by 50, to -30 and 2030.
  b.settings.sheet = Paper(2100, 2970, 20, 50, 2060, 2870);
  b.settings.duplexBinding = 2;
  b.settings.bindingEdge = 1;
  b.settings.frontMargin = 50, b.settings.backMargin = 70;
  int32_t cf[4], cb[4];
  ASSERT_EQ(ComputeCellFrame(cf, b, b.settings, 0, 0), 0);
  ASSERT_EQ(ComputeCellFrame(cb, b, b.settings, 0, 1), 0);
  EXPECT_EQ(cf[0], 50);
  EXPECT_EQ(cf[2], 50 + 2060);
  EXPECT_EQ(cb[2], 2100 - 70);
  EXPECT_EQ(cb[0], 2100 - 70 - 2060);
  // With fit on, the margin moves just the bound edge, so the box shrinks from the left and its
  // right edge stays at 2080.
  b.settings.fit = 1;
  ASSERT_EQ(ComputeCellFrame(cf, b, b.settings, 0, 0), 0);
  EXPECT_EQ(cf[0], 50);
  EXPECT_EQ(cf[2], 20 + 2060);
}

// Mode 1 turns landscape pages, mode 2 portrait ones and mode 3 both. A half turn within the box
// exchanges opposite corners, so the page's origin lands where its far corner would otherwise be.
TEST(LayoutMatrix, HalfTurnModes) {
  struct {
    int32_t mode, landscape;
    bool turned;
  } cases[] = {{0, 0, false}, {1, 0, false}, {2, 0, true}, {3, 0, true}, {1, 1, true}, {2, 1, false}, {3, 1, true}};
  for (auto& c : cases) {
    ImpositionDevice d = A4Device();
    d.settings.rotationMode = c.mode;
    d.settings.logicalLandscape = c.landscape;
    d.settings.documentLandscape = c.landscape;
    // The landscape flags exchange the page's sides, so the sheet's are exchanged as well;
    // otherwise the page would be scaled down to fit and the corners would miss.
    if (c.landscape) d.settings.sheet = Paper(2970, 2100, 50, 50, 2870, 2000);
    Matrix2x3 m;
    ASSERT_EQ(ComputeLogicalPageMatrix(d, &m), 0);
    float w = c.landscape ? 2870 : 2000, hgt = c.landscape ? 2000 : 2870;
    ExpectAt(m, {0, 0}, c.turned ? P{50 + w, 50 + hgt} : P{50, 50}, "origin");
    ExpectAt(m, {w, hgt}, c.turned ? P{50, 50} : P{50 + w, 50 + hgt}, "far corner");
  }
}

TEST(LayoutMatrix, ZoomAndImageShift) {
  ImpositionDevice d = A4Device();
  d.settings.sheet = Paper(2100, 2970, 50, 50, 2000, 2870);
  // The fit is worked out from the page's size before zoom, so it does not cancel the zoom: the
  // fit is 1 and the far corner lands at (1050, 1485).
  d.settings.zoomOn = 1, d.settings.zoomPercent = 50;
  Matrix2x3 m;
  ASSERT_EQ(ComputeLogicalPageMatrix(d, &m), 0);
  ExpectAt(m, {2000, 2870}, {50 + 1000, 50 + 1435}, "half size, top left");
  d.settings.zoomOn = 0;
  // Independent zoom switches the fit to the cell off, so the two factors alone set the size.
  d.settings.independentZoom = 1, d.settings.zoomX = 5000, d.settings.zoomY = 10000;
  ASSERT_EQ(ComputeLogicalPageMatrix(d, &m), 0);
  P far = Apply(m, 2000, 2870);
  // Portrait exchanges the two factors.
  EXPECT_NEAR(far.x, 50 + 2000, 1e-3);
  EXPECT_NEAR(far.y, 50 + 1435, 1e-3);
  d.settings.independentZoom = 0;
  // The shift moves the whole box, by (30, 40) from (50, 50). A landscape document, or an odd
  // count, would exchange the two values and negate one.
  d.settings.shiftMode = 1, d.settings.shiftX = 30, d.settings.shiftY = 40;
  ASSERT_EQ(ComputeLogicalPageMatrix(d, &m), 0);
  ExpectAt(m, {0, 0}, {80, 90}, "shifted");
}

// One page gives mode 4 whatever the order. For two pages only orders 1, 3 and 4 count as first,
// and turned cells invert the choice, so order 2 turned gives 5. For other counts an unknown order
// such as 7 reads as 3.
TEST(LayoutMatrix, TraversalModeTable) {
  struct {
    int32_t count, order, rotated, mode;
  } cases[] = {{1, 0, 0, 4}, {1, 5, 1, 4}, {2, 1, 0, 5}, {2, 3, 0, 5}, {2, 4, 1, 1}, {2, 0, 0, 1}, {2, 2, 1, 5},
               {2, 6, 0, 1}, {4, 3, 0, 4}, {4, 4, 0, 5}, {4, 5, 0, 6}, {4, 6, 0, 7}, {8, 3, 1, 1}, {8, 4, 1, 0},
               {8, 5, 1, 5}, {8, 6, 1, 4}, {4, 0, 0, 4}, {4, 2, 1, 1}, {9, 7, 0, 4}};
  for (auto& c : cases)
    EXPECT_EQ(SelectTraversalMode(c.count, c.order, c.rotated), c.mode) << c.count << "/" << c.order << "/" << c.rotated;
}

// A poster's crop marks frame the sheet's imageable box whichever way its
// page lies: a landscape page's frame (sides exchanged) is turned onto the
// sheet at its own size.
TEST(LayoutMatrix, MarksOfALandscapePageFrameTheSheet) {
  for (int32_t landscape : {0, 1}) {
    ImpositionDevice d = A4Device();
    d.settings.logical = d.settings.sheet = Paper(2100, 2970, 40, 60, 2020, 2850);
    d.settings.logicalLandscape = d.settings.documentLandscape = landscape;
    d.settings.rotateCells = 0;  // as a poster's settings have it
    // Poster counts do not divide the sheet in the page matrix, which reads columns and rows;
    // those stay at 1, so the frame covers the whole box.
    d.settings.posterColumns = d.settings.posterRows = 2;
    Matrix2x3 m;
    ASSERT_EQ(ComputeMarksMatrix(d, &m, landscape), 0);
    const float w = landscape ? 2850 : 2020, h = landscape ? 2020 : 2850;
    // Starts inverted, so that the first corner sets all four bounds. All four corners are mapped
    // because a turn changes which of them holds each extreme.
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
    for (P corner : {P{0, 0}, P{w, 0}, P{0, h}, P{w, h}}) {
      const P at = Apply(m, corner.x, corner.y);
      x0 = std::min(x0, at.x), y0 = std::min(y0, at.y), x1 = std::max(x1, at.x), y1 = std::max(y1, at.y);
    }
    EXPECT_NEAR(x0, 40, 1e-2) << landscape;
    EXPECT_NEAR(y0, 60, 1e-2) << landscape;
    EXPECT_NEAR(x1, 40 + 2020, 1e-2) << landscape;
    EXPECT_NEAR(y1, 60 + 2850, 1e-2) << landscape;
  }
}

TEST(LayoutMatrix, MarksBordersAndOverlayVariants) {
  ImpositionDevice d = A4Device();
  d.settings.logical = Paper(1480, 2100, 30, 30, 1420, 2040);  // A5 pages, 4-up, zoomed
  d.settings.sheet = Paper(2100, 2970, 40, 60, 2020, 2850);
  d.settings.nupCount = 4, d.settings.columns = 2, d.settings.rows = 2, d.settings.nupOrder = 3;
  d.settings.zoomOn = 1, d.settings.zoomPercent = 80;
  // Rotation and the 80 percent zoom are set to show that these helpers drop them: they work on a
  // copy in which the sheet stands in for the page. The overlay's own half turn needs one page a
  // sheet, and here there are four.
  d.settings.rotationMode = 3;
  struct {
    const char* name;
    int which;  // 0 marks, 1 borders, 2 overlay, 3 overlay flipped, 4 overlay duplex
    P origin, far;
  } cases[] = {
      // The sheet's imageable box fitted into the current cell of the grid.
      {"marks", 0, {40, 60}, {40 + 1010, 60 + 1425}},
      // The sheet's own imageable box, unscaled and unturned.
      {"borders", 1, {40, 60}, {40 + 2020, 60 + 2850}},
      // Offset (10, 20) in device units: left + 10, top + 20 (down the page).
      {"overlay", 2, {50, 80}, {50 + 2020, 80 + 2850}},
      // A duplex front side's overlay lies as on a simplex sheet.
      {"overlay duplex", 4, {50, 80}, {50 + 2020, 80 + 2850}},
  };
  for (auto& c : cases) {
    ImpositionDevice v = d;
    Matrix2x3 m;
    if (c.which == 0) {
      // The copy keeps the 2 by 2 grid, so cell 0 is 1010 by 1425 and the scale is 0.5.
      ASSERT_EQ(ComputeMarksMatrix(v, &m, 0), 0);
    } else if (c.which == 1) {
      // The grid is reduced to one cell here, so the frame keeps its full size.
      ASSERT_EQ(ComputeBordersMatrix(v, &m), 0);
    } else if (c.which == 2) {
      ASSERT_EQ(ComputeOverlayMatrix(v, &m, 10, 20, 0), 0);
    } else {
      // Duplex alone adds no turn; that takes a booklet binding of 2 outside a booklet pass.
      v.duplexOn = true;
      ASSERT_EQ(ComputeOverlayMatrix(v, &m, 10, 20, 0), 0);
    }
    ExpectAt(m, {0, 0}, c.origin, c.name);
    ExpectAt(m, {2020, 2850}, c.far, c.name);
  }
  // Flipped: the overlay is laid across, its offset exchanged.
  Matrix2x3 m;
  ASSERT_EQ(ComputeOverlayMatrix(d, &m, 10, 20, 1), 0);
  EXPECT_NEAR(m.m11, 0, 1e-6);
  // The length of 1 shows that the page is turned without being scaled: its exchanged sides match
  // the sheet's box exactly.
  EXPECT_NEAR(std::abs(m.m12), 1, 1e-6);
  EXPECT_EQ(ComputeOverlayMatrix(d, nullptr, 0, 0, 0), -1);
  // A position from an escape that moves the page beyond the record's
  // 16-bit tenths is refused, not wrapped.
  EXPECT_EQ(ComputeOverlayMatrix(d, &m, 318778426, 0, 0), -1);
  // The lowest 32-bit value, written as a difference because 2147483648 does not fit an int.
  // Multiplied by 254 it needs the 64-bit arithmetic in the function.
  EXPECT_EQ(ComputeOverlayMatrix(d, &m, 0, -2147483647 - 1, 1), -1);
}

TEST(LayoutMatrix, BookletHalfPage) {
  PaperGeometry a3 = Paper(4200, 2970, 50, 50, 4100, 2870);
  a3.marginLeft = a3.marginRight = a3.marginTop = a3.marginBottom = 50;
  float rect[4], size[2];
  ASSERT_EQ(ComputeBookletHalfPage(254, a3, 50, 50, 0, 0, rect, size), 0);
  // The ratios are about 1.43 and 1435 / 4100 = 0.35, so f is 0.35 and the box's right edge is at
  // 50 + 1435 / 0.35 = 4150. The sizes add the two margins, 100 in each direction.
  float w = 4100, h = 2870, f = std::min(w / h, (h / 2) / w);
  EXPECT_FLOAT_EQ(rect[0], 50);
  EXPECT_FLOAT_EQ(rect[1], 50);
  EXPECT_NEAR(rect[2], 50 + (h / 2) / f, 1e-2);
  EXPECT_NEAR(rect[3], 50 + w / f, 1e-2);
  EXPECT_NEAR(size[0], 100 + (h / 2) / f, 1e-2);
  EXPECT_NEAR(size[1], 100 + w / f, 1e-2);
  float shifted[4], shiftedSize[2];
  // Shift and creep margin add up to 50, which becomes about 143 after division by 0.35 and comes
  // off the right edge and the width alike.
  ASSERT_EQ(ComputeBookletHalfPage(254, a3, 50, 50, 30, 20, shifted, shiftedSize), 0);
  EXPECT_NEAR(rect[2] - shifted[2], 50 / f, 1e-2);
  EXPECT_NEAR(size[0] - shiftedSize[0], 50 / f, 1e-2);
  EXPECT_EQ(ComputeBookletHalfPage(254, a3, 0, 0, 0, 0, nullptr, size), -1);
  // An empty box is refused before its sides are used as divisors.
  EXPECT_EQ(ComputeBookletHalfPage(254, Paper(0, 0, 0, 0, 0, 0), 0, 0, 0, 0, rect, size), -1);
}

TEST(LayoutMatrix, OddSheetsMirrorTheAlignment) {
  ImpositionDevice d = A4Device();
  d.settings.sheet = Paper(2100, 2970, 20, 50, 1000, 2870);
  d.settings.alignment = 1;
  Matrix2x3 m;
  d.page.pageNumber = 0;
  ASSERT_EQ(ComputeLogicalPageMatrix(d, &m), 0);
  ExpectAt(m, {2000, 0}, {1020, 50}, "sheet 0 at position 1");
  // With one page a sheet, page 1 is sheet 1, an odd one, so position 1 is mirrored to 0 before
  // the matrix is built.
  d.page.pageNumber = 1;
  ASSERT_EQ(ComputeLogicalPageMatrix(d, &m), 0);
  ExpectAt(m, {0, 0}, {20, 50}, "sheet 1 at position 0");
}

TEST(LayoutMatrix, BookletSheetBackSideTurnsInDeviceUnits) {
  ImpositionDevice d = A4Device();
  d.settings.resolutionX = d.settings.resolutionY = 600;
  d.settings.duplexBinding = 1;
  Matrix2x3 front, back;
  ASSERT_EQ(ComputeBookletSheetMatrix(d, d.settings, 0, 0, &front), 0);
  d.settings.alignment = 0;
  ASSERT_EQ(ComputeBookletSheetMatrix(d, d.settings, 0, 1, &back), 0);
  // At 600 dpi the sheet is about 4960.6 by 7015.7 units; a turn around offsets left in tenths,
  // 2100 by 2970, would miss. The page fills its box, so the mirrored alignment of the back side
  // moves nothing and the half turn is the whole difference.
  float sw = 2100 * 600 / 254.0f, sh = 2970 * 600 / 254.0f;
  P f = Apply(front, 100, 200), b = Apply(back, 100, 200);
  EXPECT_NEAR(b.x, sw - f.x, 1e-2);
  EXPECT_NEAR(b.y, sh - f.y, 1e-2);
}

TEST(LayoutMatrix, ABookletPageTakesTheHalfPageBox) {
  ImpositionDevice d = A4Device();
  d.settings.sheet = Paper(4200, 2970, 50, 50, 4100, 2870);
  d.settings.booklet = 1;
  float rect[4], size[2];
  // Shift and creep margin are 0 because their switches are off in the settings, which makes this
  // box the one the page matrix uses.
  ASSERT_EQ(ComputeBookletHalfPage(254, d.settings.sheet, 50, 50, 0, 0, rect, size), 0);
  Matrix2x3 m;
  ASSERT_EQ(ComputeLogicalPageMatrix(d, &m), 0);
  // The page is fitted to the half-page box rather than to the sheet's own, and position 0 pins it
  // to the top left.
  float h = std::min((rect[2] - rect[0]) / 2000, (rect[3] - rect[1]) / 2870);
  ExpectAt(m, {0, 0}, {rect[0], rect[1]}, "top left of the half");
  ExpectAt(m, {2000, 2870}, {rect[0] + 2000 * h, rect[1] + 2870 * h}, "scaled into the half");
}

TEST(LayoutMatrix, BadCellSideOrOutput) {
  ImpositionDevice d = A4Device();
  Matrix2x3 m;
  EXPECT_EQ(ComputeNupPageMatrix(d, d.settings, 32, 0, &m, nullptr), -1);
  EXPECT_EQ(ComputeNupPageMatrix(d, d.settings, 0, 2, &m, nullptr), -1);
  EXPECT_EQ(ComputeNupPageMatrix(d, d.settings, 0, 0, nullptr, nullptr), -1);
  EXPECT_EQ(ComputeCellFrame(nullptr, d, d.settings, 0, 0), -1);
  // 31 is the highest index accepted; on a grid of one cell it wraps to cell 0. The cell output is
  // optional, unlike the matrix.
  EXPECT_EQ(ComputeNupPageMatrix(d, d.settings, 31, 1, &m, nullptr), 0);
}

}  // namespace
}  // namespace Qvpf
