#include "booklet.h"

namespace Qvpf {

int32_t SplitBookletSubsets(int32_t pageCount, bool reverse, int32_t sheetsPerSubset, BookletSubset* out) {
  if (pageCount <= 0 || sheetsPerSubset <= 0) return 0;
  int32_t sheets = (pageCount + 3) / 4;
  int32_t count = (sheets + sheetsPerSubset - 1) / sheetsPerSubset;
  if (!out) return count;
  int32_t q = sheets / count, r = sheets % count;
  int32_t first = 0;
  for (int32_t i = 0; i < count; ++i) {
    int32_t taken = i < r ? q + 1 : q;
    int32_t last = first + 4 * taken - 1;
    if (last > pageCount - 1) last = pageCount - 1;
    BookletSubset& slot = out[reverse ? count - 1 - i : i];
    slot.first = static_cast<uint16_t>(first);
    slot.last = static_cast<uint16_t>(last);
    first = last + 1;
  }
  return count;
}

int32_t BookletPagesPerSubset(int32_t first, int32_t last, bool cover) {
  if (!cover || first != 0) return 2 * ((last - first + 4) / 4);
  return 2 * ((last + 6) / 4) - 1;
}

uint16_t BookletPagePosition(int32_t f, int32_t l, int32_t j, int32_t b, int32_t h, int32_t t, bool c) {
  int32_t n = BookletPagesPerSubset(f, l, c);
  int32_t page;
  if (t == 0) {
    int32_t k = (f == 0 && n == j + 1 && c) ? j + 1 : j;
    bool outer = ((k % 2 == 1) != (b == 1)) != (h == 1);
    page = outer ? f + n - 1 - j : f + n + j;
  } else {
    int32_t k = (f == 0 && c && j != 0) ? j + 1 : j;
    bool outer = ((k % 2 == 1) != (b == 1)) != (h == 1);
    page = outer ? f + 2 * n - j - 1 : f + j;
  }
  if (page > l || page < 0) return kBookletBlank;
  return static_cast<uint16_t>(page);
}

}  // namespace Qvpf

#include <algorithm>
#include <cmath>

#include "xl_geometry.h"

namespace Qvpf {
namespace {

// At 254 units an inch the layout's tenths of a millimetre are device units.
constexpr int16_t kUnitResolution = 254;
int16_t U(float v) { return static_cast<int16_t>(std::clamp(std::lround(v), -32768L, 32767L)); }

}  // namespace

PageLayoutRecord BuildBookletLayout(const BookletPlacement& p) {
  PageLayoutRecord s;
  s.resolutionX = s.resolutionY = kUnitResolution;
  float bl = p.box[0], bt = p.box[1], br = p.box[2], bb = p.box[3];
  // The page as its form stands; the layout turns a landscape one itself.
  s.logical.width = U(p.pageWidth);
  s.logical.height = U(p.pageHeight);
  s.logical.imageableLeft = U(bl), s.logical.imageableTop = U(bt);
  s.logical.imageableWidth = U(br - bl);
  s.logical.imageableHeight = U(bb - bt);
  s.logicalLandscape = p.landscape;
  s.documentLandscape = p.documentLandscape;
  s.logical.marginLeft = U(p.margins[0]), s.logical.marginRight = U(p.margins[1]);
  s.logical.marginTop = U(p.margins[2]), s.logical.marginBottom = U(p.margins[3]);
  // The sheet lies across the pages.
  s.sheet.width = U(p.sheetHeight), s.sheet.height = U(p.sheetWidth);
  float left = p.sheetBox[0], top = p.sheetBox[1], right = p.sheetBox[2], bottom = p.sheetBox[3];
  float middle = (left + right) / 2;
  if (p.half) {
    s.sheet.imageableLeft = U(middle), s.sheet.imageableWidth = U(right - middle);
    s.bindingEdge = 1;
  } else {
    s.sheet.imageableLeft = U(left), s.sheet.imageableWidth = U(middle - left);
    s.bindingEdge = 2;
  }
  s.sheet.imageableTop = U(top), s.sheet.imageableHeight = U(bottom - top);
  s.alignment = p.alignment;
  s.rotationMode = p.rotationMode;
  s.shiftMode = p.shiftMode, s.shiftX = U(p.shiftX), s.shiftY = U(p.shiftY);
  s.fit = p.creepMarginOn;
  if (p.sheetsPerSubset > 1 && p.creepMarginOn) {
    float w = right - left, y = bottom - top;
    if (w > 0 && y > 0) {
      float f = std::min(w / y, y / 2 / w);
      float in = (p.bindingShift + p.creepMargin) / f;
      s.logical.width = U(s.logical.width - in);
      s.logical.imageableWidth = U(s.logical.imageableWidth - in);
    }
  }
  float margin = p.sheetHeight / 2 + p.bindingShift + (p.innerSheet - p.ownSheet) * p.creepAmount / 10;
  s.frontMargin = s.backMargin = U(margin);
  if (p.sheetsPerSubset > 1) s.rotationMode = 0;
  if (p.creepAmount == 0) s.shiftMode = 0, s.shiftX = s.shiftY = 0, s.fit = 0;
  return s;
}

int ComputeBookletMatrix(Matrix2x3* out, const BookletPlacement& p) {
  if (!out) return -1;
  PageLayoutRecord s = BuildBookletLayout(p);
  ImpositionDevice d;
  d.settings = s;
  Matrix2x3 m;
  if (ComputeNupPageMatrix(d, s, 0, 0, &m, nullptr) != 0) return -1;
  if (p.turned) {
    Matrix2x3 turn{-1, 0, 0, -1, p.sheetHeight, p.sheetWidth};
    MultiplyMatrix(&m, &turn, &m);
  }
  Matrix2x3 across{0, 1, -1, 0, p.sheetWidth, 0};
  MultiplyMatrix(&m, &across, &m);
  // A booklet of one sheet is placed as the outer sheet of a longer one. The
  // two flips about the page's and the sheet's height cancel to a move by the
  // page's printable offset in sheet space, which pushed its content across
  // the fold and past the printable box, so they are not applied.
  *out = m;
  return 0;
}

}  // namespace Qvpf
