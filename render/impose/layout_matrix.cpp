// The page matrix: the logical page's imageable box, in a frame with y up and
// its top-left corner at the origin, is turned, scaled into its cell of the
// sheet's imageable box and aligned there; the sheet is then mapped back to
// y down.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "imposition.h"
#include "xl_geometry.h"

namespace Qvpf {
namespace {

Matrix2x3 M(float a, float b, float c, float d, float e, float f) { return Matrix2x3{a, b, c, d, e, f}; }
void Then(Matrix2x3& m, const Matrix2x3& b) { MultiplyMatrix(&m, &b, &m); }
Matrix2x3 T(float x, float y) { return M(1, 0, 0, 1, x, y); }
Matrix2x3 FlipY(float h) { return M(1, 0, 0, -1, 0, h); }

bool RotationApplies(int32_t mode, bool landscape) {
  return mode == 3 || (mode == 1 && landscape) || (mode == 2 && !landscape);
}

int32_t MirrorPosition(int32_t p, bool swap01) {
  static const int32_t kA[5] = {1, 0, 3, 2, 4};  // 0<->1, 2<->3
  static const int32_t kB[5] = {3, 2, 1, 0, 4};  // 0<->3, 1<->2
  if (p < 0 || p > 4) return p;
  return swap01 ? kA[p] : kB[p];
}

}  // namespace

int32_t SelectTraversalMode(int32_t count, int32_t order, int32_t rotateCells) {
  if (count == 1) return 4;
  if (count == 2) {
    bool first = order == 1 || order == 3 || order == 4;
    return (first != (rotateCells != 0)) ? 5 : 1;
  }
  // Orders 0-2 (and unknown ones) read like order 3: left to right, top row
  // first.
  if (order < 3 || order > 6) order = 3;
  static const int32_t kPlain[4] = {4, 5, 6, 7};
  static const int32_t kRotated[4] = {1, 0, 5, 4};
  return rotateCells ? kRotated[order - 3] : kPlain[order - 3];
}

void CellOfIndex(int32_t mode, int32_t k, int32_t cols, int32_t rows, int32_t& c, int32_t& r) {
  switch (mode) {
    case 0: c = k % cols, r = k / cols; break;
    case 1: c = k / rows, r = k % rows; break;
    case 2: c = cols - 1 - k % cols, r = k / cols; break;
    case 3: c = cols - 1 - k / rows, r = k % rows; break;
    case 4: c = k % cols, r = rows - 1 - k / cols; break;
    case 5: c = k / rows, r = rows - 1 - k % rows; break;
    case 6: c = cols - 1 - k % cols, r = rows - 1 - k / cols; break;
    default: c = cols - 1 - k / rows, r = rows - 1 - k % rows; break;
  }
}

int ComputeNupPageMatrix(const ImpositionDevice& d, const PageLayoutRecord& s, int32_t cellIndex, int32_t side,
                         Matrix2x3* out, int32_t cellOut[4]) {
  if (!out || cellIndex < 0 || cellIndex >= 32 || side < 0 || side > 1) return -1;
  int32_t rx = s.resolutionX > 0 ? s.resolutionX : 600, ry = s.resolutionY > 0 ? s.resolutionY : 600;
  auto X = [&](int32_t v) { return ScaleToDeviceUnits(v, rx); };
  auto Y = [&](int32_t v) { return ScaleToDeviceUnits(v, ry); };
  bool landscape = s.logicalLandscape != 0;
  // Logical page and its imageable box (exchanged in landscape).
  float pw = X(s.logical.width), ph = Y(s.logical.height);
  float il = X(s.logical.imageableLeft), it = Y(s.logical.imageableTop);
  float iw = X(s.logical.imageableWidth), ih = Y(s.logical.imageableHeight);
  if (landscape) std::swap(pw, ph), std::swap(il, it), std::swap(iw, ih);
  // Sheet and its imageable box, y down.
  float sw = X(s.sheet.width), sh = Y(s.sheet.height);
  float left = X(s.sheet.imageableLeft - s.sheet.zero1), top = Y(s.sheet.imageableTop - s.sheet.zero2);
  float right = left + X(s.sheet.imageableWidth), bottom = top + Y(s.sheet.imageableHeight);

  if (s.booklet) {
    // A booklet page takes half a sheet: the box and size of that half.
    bool pass = d.page.BookletPass();
    bool shifted = (s.bindingShiftOn || s.creepOn) && s.creepMarginOn && !pass;
    int32_t shift = shifted ? s.bindingShift : 0, margin = shifted && s.creepOn ? s.creepMargin : 0;
    float rect[4], size[2];
    if (ComputeBookletHalfPage(rx, s.sheet, s.sheet.imageableLeft, s.sheet.imageableTop, shift, margin, rect, size) != 0)
      return -1;
    left = rect[0], top = rect[1], right = rect[2], bottom = rect[3];
    sw = size[0], sh = size[1];
    if (pass) {
      il = rect[0], it = rect[1], iw = rect[2] - rect[0], ih = rect[3] - rect[1];
      if (landscape) std::swap(il, it), std::swap(iw, ih);
    }
  }
  bool back = side == 1 && s.duplexBinding != 0;
  // Binding margin.
  if (s.bindingEdge != 0) {
    int32_t edge = s.bindingEdge;
    float e = back ? X(s.backMargin) : X(s.frontMargin);
    if (back && ((s.duplexBinding == 2 && (edge == 1 || edge == 2)) || (s.duplexBinding == 1 && (edge == 3 || edge == 4))))
      edge = edge == 1 ? 2 : edge == 2 ? 1 : edge == 3 ? 4 : 3;
    if (edge == 3 || edge == 4) e = back ? Y(s.backMargin) : Y(s.frontMargin);
    if (edge == 1 && e > left) {
      if (!s.fit) right += e - left;
      left = e;
    } else if (edge == 2 && e - sw + right > 0) {
      float g = e - sw + right;
      right -= g;
      if (!s.fit) left -= g;
    } else if (edge == 4 && e > top) {
      if (!s.fit) bottom += e - top;
      top = e;
    } else if (edge == 3 && e - sh + bottom > 0) {
      float g = e - sh + bottom;
      bottom -= g;
      if (!s.fit) top -= g;
    }
  }
  // Image shift.
  if (s.shiftMode != 0) {
    bool plain = !s.documentLandscape;
    if (s.oddCount) plain = !plain;
    float dx = plain ? X(s.shiftX) : -X(s.shiftY), dy = plain ? Y(s.shiftY) : Y(s.shiftX);
    left += dx, right += dx, top += dy, bottom += dy;
  }

  // The page in a y-up frame with the top-left of its imageable box at 0.
  Matrix2x3 m = T(il, it);
  Then(m, FlipY(ph));
  Then(m, T(-il, it - ph));
  float a = iw, b = ih;  // extents across and down
  if (RotationApplies(s.rotationMode, landscape)) Then(m, M(-1, 0, 0, -1, a, -b));
  if (!s.documentLandscape && landscape) {
    Then(m, M(0, 1, -1, 0, 0, -a));
    std::swap(a, b);
  } else if (s.documentLandscape && !landscape) {
    Then(m, M(0, -1, 1, 0, b, 0));
    std::swap(a, b);
  }
  float zs = s.zoomOn ? s.zoomPercent / 100.0f : 1.0f;
  float zx = zs, zy = zs;
  if (s.independentZoom) {
    zx = s.zoomX / 10000.0f, zy = s.zoomY / 10000.0f;
    if (!landscape) std::swap(zx, zy);
  }
  Then(m, M(zx, 0, 0, zy, 0, 0));

  int32_t cols = std::max<int32_t>(1, s.columns), rows = std::max<int32_t>(1, s.rows);
  int32_t mode = SelectTraversalMode(s.nupCount, s.nupOrder, s.rotateCells);
  int32_t c, r;
  CellOfIndex(mode, cellIndex % (cols * rows), cols, rows, c, r);
  // Cells in the y-up sheet, rows from the bottom.
  float boxLo = sh - bottom;
  float cw = (right - left) / cols, ch = (bottom - top) / rows;
  float x0 = left + c * cw, x1 = x0 + cw, y0 = boxLo + r * ch, y1 = y0 + ch;
  bool rotated = s.rotateCells != 0;
  float h = 1.0f;
  if (!s.independentZoom && a > 0 && b > 0) h = rotated ? std::min(cw / b, ch / a) : std::min(cw / a, ch / b);
  Then(m, rotated ? M(0, h, -h, 0, x0, y0) : M(h, 0, 0, h, x0, y1));

  // Alignment in the cell.
  int32_t pos = s.alignment;
  if (back) pos = MirrorPosition(pos, (s.duplexBinding == 2) != rotated);
  // What the zoomed page leaves free of its cell.
  float za = a * zx, zb = b * zy;
  float freeX = cw - (rotated ? zb : za) * h, freeY = ch - (rotated ? za : zb) * h;
  if (pos == 4) freeX /= 2, freeY /= 2;
  float kx = 0, ky = 0;
  if (!rotated) {
    static const float kX[5] = {0, 1, 1, 0, 1}, kY[5] = {0, 0, -1, -1, -1};
    if (pos >= 0 && pos <= 4) kx = kX[pos], ky = kY[pos];
  } else {
    static const float kX[5] = {0, 0, 1, 1, 1}, kY[5] = {0, 1, 1, 0, 1};
    if (pos >= 0 && pos <= 4) kx = kX[pos], ky = kY[pos];
  }
  Then(m, T(kx * freeX, ky * freeY));
  Then(m, FlipY(sh));
  if (d.twoPassDuplex && s.duplexBinding == 2 && side == 1) Then(m, M(-1, 0, 0, -1, sw, sh));
  *out = m;
  if (cellOut) {
    cellOut[0] = static_cast<int32_t>(std::lround(x0)), cellOut[1] = static_cast<int32_t>(std::lround(sh - y1));
    cellOut[2] = static_cast<int32_t>(std::lround(x1)), cellOut[3] = static_cast<int32_t>(std::lround(sh - y0));
  }
  return 0;
}

int ComputeLogicalPageMatrix(const ImpositionDevice& d, Matrix2x3* m) {
  PageLayoutRecord s = d.settings;
  int32_t count = s.nupCount > 0 ? s.nupCount : 1;
  s.alignment = FlipLayoutPosition(d.page.pageNumber / count, s.rotateCells, s.alignment);
  if (s.layoutType == 4 && d.twoPassDuplex) return ComputeBookletSheetMatrix(d, s, d.page.cellIndex, d.page.side, m);
  return ComputeNupPageMatrix(d, s, d.page.cellIndex, d.page.side, m, nullptr);
}

int ComputeBookletSheetMatrix(const ImpositionDevice& d, const PageLayoutRecord& s, int32_t cellIndex, int32_t side,
                              Matrix2x3* m) {
  ImpositionDevice single = d;
  single.twoPassDuplex = false;
  if (ComputeNupPageMatrix(single, s, cellIndex, side, m, nullptr) != 0) return -1;
  if (side == 1 && s.duplexBinding == 1) {
    // The sheet's size in device units, not in tenths of a millimetre.
    int32_t rx = s.resolutionX > 0 ? s.resolutionX : 600, ry = s.resolutionY > 0 ? s.resolutionY : 600;
    Matrix2x3 turn{-1, 0, 0, -1, ScaleToDeviceUnits(s.sheet.width, rx), ScaleToDeviceUnits(s.sheet.height, ry)};
    MultiplyMatrix(m, &turn, m);
  }
  return 0;
}

int ComputeCellFrame(int32_t cell[4], const ImpositionDevice& d, const PageLayoutRecord& s, int32_t cellIndex,
                     int32_t side) {
  if (!cell) return -1;
  Matrix2x3 m;
  return ComputeNupPageMatrix(d, s, cellIndex, side, &m, cell);
}

namespace {

// The sheet also stands for the logical paper, one page, no zoom or binding.
PageLayoutRecord SheetAsPage(const PageLayoutRecord& s) {
  PageLayoutRecord c = s;
  c.logical = s.sheet;
  c.nupCount = 1;
  c.zoomOn = 0;
  c.zoomPercent = 100;
  c.independentZoom = 0;
  c.nupOrder = 0;
  c.oddCount = 0;
  c.bindingEdge = 0;
  c.rotationMode = 0;
  return c;
}

}  // namespace

int ComputeMarksMatrix(const ImpositionDevice& d, Matrix2x3* m, int32_t landscape) {
  PageLayoutRecord c = SheetAsPage(d.settings);
  c.logicalLandscape = landscape;
  // The marks' frame is the sheet's imageable box, its sides exchanged when
  // landscape: turned back onto the sheet, never fitted upright into it (a
  // poster's cells are not turned, which shrank a landscape page's marks).
  c.documentLandscape = c.rotateCells = landscape ? 1 : 0;
  return ComputeNupPageMatrix(d, c, d.page.cellIndex, d.page.side, m, nullptr);
}

int ComputeBordersMatrix(const ImpositionDevice& d, Matrix2x3* m) {
  PageLayoutRecord c = SheetAsPage(d.settings);
  c.columns = c.rows = 1;
  c.logicalLandscape = c.documentLandscape = c.rotateCells = 0;
  c.alignment = 0;
  c.shiftMode = 0;
  c.bindingShift = 0;
  c.creepMargin = 0;
  return ComputeNupPageMatrix(d, c, 1, d.page.side, m, nullptr);
}

int ComputeOverlayMatrix(const ImpositionDevice& d, Matrix2x3* m, int32_t x, int32_t y, int32_t flip) {
  if (!m) return -1;
  PageLayoutRecord c = SheetAsPage(d.settings);
  int32_t res = c.resolutionX > 0 ? c.resolutionX : 600;
  // The position comes from an application's escape: one that moves the
  // page beyond what the record's 16-bit tenths hold is refused.
  const int64_t tx64 = int64_t{x} * 254 / res, ty64 = int64_t{y} * 254 / res;
  if (tx64 < INT16_MIN || tx64 > INT16_MAX || ty64 < INT16_MIN || ty64 > INT16_MAX) return -1;
  const int32_t tx = int32_t(tx64), ty = int32_t(ty64);
  c.sheet.imageableLeft = static_cast<int16_t>(c.sheet.imageableLeft + (flip ? ty : tx));
  // The offset is the drawing's own, in device pixels of a y-down page: a
  // positive y moves what follows down the page, as the next row of a
  // repeated watermark needs. A page turned on the sheet runs its x up the
  // sheet from the turned page's origin at the sheet's lower left, so a
  // positive x moves the origin up.
  c.sheet.imageableTop = static_cast<int16_t>(c.sheet.imageableTop + (flip ? -tx : ty));
  c.logical = c.sheet;
  c.columns = c.rows = 1;
  c.shiftMode = 0;
  c.logicalLandscape = c.documentLandscape = c.rotateCells = flip ? 1 : 0;
  if (ComputeNupPageMatrix(d, c, 0, d.page.side, m, nullptr) != 0) return -1;
  float sw = ScaleToDeviceUnits(c.sheet.width, res), sh = ScaleToDeviceUnits(c.sheet.height, c.resolutionY > 0 ? c.resolutionY : 600);
  Matrix2x3 turn{-1, 0, 0, -1, sw, sh};
  bool pass = d.page.BookletPass();
  if (!d.duplexOn && d.settings.nupCount == 1 && RotationApplies(d.settings.rotationMode, flip != 0))
    MultiplyMatrix(m, &turn, m);
  if (d.duplexOn && d.settings.bookletBinding == 2 && !pass) MultiplyMatrix(m, &turn, m);
  return 0;
}

int ComputeSheetOverlayMatrix(const ImpositionDevice& d, Matrix2x3* m) {
  if (!m) return -1;
  // The drawing's rectangles (escape 0x5001) are the document page's, so
  // the sheet is turned as a page of that orientation. The side's own turns
  // (a two-pass back side) come with the page matrix; the turns a single
  // page's overlay takes on a duplex side are not the sheet's.
  PageLayoutRecord c = SheetAsPage(d.settings);
  c.columns = c.rows = 1;
  c.shiftMode = 0;
  c.logicalLandscape = c.rotateCells = c.documentLandscape = d.settings.documentLandscape != 0 ? 1 : 0;
  return ComputeNupPageMatrix(d, c, 0, d.page.side, m, nullptr);
}

}  // namespace Qvpf
