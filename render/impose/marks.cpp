#include "marks.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "xl_operators.h"

namespace Qvpf {
namespace {

int32_t Res(int32_t r) { return r == 0 ? 600 : r; }

// Clip, pen and colour for marks; the transform compare flag is kept in
// `compare` and switched off while the marks are drawn.
int BeginMarks(ImpositionDevice& d, bool dashed, bool& compare, int32_t& hx, int32_t& hy) {
  PdlState& s = *d.pdl;
  compare = s.transform.compare;
  s.transform.compare = false;
  uint16_t width;
  MarkPenWidth(d.settings.resolutionX, d.settings.resolutionY, width, hx, hy);
  int r = 0;
  r |= XlSetClipToPage(s);
  r |= XlSetPenWidth(s, width);
  r |= XlSetLineJoin(s, 1);
  r |= XlSetLineCap(s, 1);
  if (dashed) {
    int32_t res = s.core ? s.core->GetDevicePropertyInt(20) : 600;
    uint16_t dash[2] = {static_cast<uint16_t>(static_cast<uint8_t>(res / 15)),
                        static_cast<uint16_t>(static_cast<uint8_t>(res / 60))};
    r |= XlSetLineDash(s, 2, dash, 0);
  } else {
    r |= XlSetSolidLine(s);
  }
  r |= XlSetColorSpace(s, 2);
  r |= XlSetBrushNull(s);
  r |= XlSetRop(s, 240);
  r |= XlSetColorSpace(s, 2);
  r |= XlSetPenRgb(s, 0, 0, 0);
  return r ? -1 : 0;
}

int EndMarks(ImpositionDevice& d, bool compare) {
  PdlState& s = *d.pdl;
  int r = SetPageTransform(s, Matrix2x3{});
  s.transform.compare = compare;
  ResetPageState(s);
  return r;
}

}  // namespace

void MarkPenWidth(int32_t resolutionX, int32_t resolutionY, uint16_t& width, int32_t& halfX, int32_t& halfY) {
  double wx = Res(resolutionX) * 0.25 / 72, wy = Res(resolutionY) * 0.25 / 72;
  halfX = static_cast<int32_t>((wx + 1.999) * 0.5);
  halfY = static_cast<int32_t>((wy + 1.999) * 0.5);
  width = static_cast<uint16_t>((static_cast<int32_t>(wx) + static_cast<int32_t>(wy) + 1) / 2);
}

int DrawMarkLine(ImpositionDevice& d, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  PdlState& s = *d.pdl;
  int r = XlNewPath(s);
  r |= XlSetCursor(s, x1, y1);
  r |= XlLineTo(s, x2, y2);
  r |= XlPaintPath(s);
  return r ? -1 : 0;
}

int DrawNupBorders(ImpositionDevice& d, int32_t cellCount) {
  if (!d.pdl) return -1;
  bool compare;
  int32_t hx, hy;
  int r = BeginMarks(d, false, compare, hx, hy);
  for (int32_t i = 0; i < cellCount; ++i) {
    int32_t c[4];
    if (ComputeCellFrame(c, d, d.settings, i, d.page.side) != 0) {
      r = -1;
      continue;
    }
    int32_t x0 = c[0] + hx, y0 = c[1] + hy, x1 = c[2] - hx, y1 = c[3] - hy;
    r |= DrawMarkLine(d, x0, y0, x0, y1);
    r |= DrawMarkLine(d, x0, y1, x1, y1);
    r |= DrawMarkLine(d, x1, y1, x1, y0);
    r |= DrawMarkLine(d, x1, y0, x0, y0);
  }
  r |= EndMarks(d, compare);
  return r ? -1 : 0;
}

int DrawCropMarks(ImpositionDevice& d) {
  if (!d.pdl) return -1;
  bool compare;
  int32_t hx, hy;
  int r = BeginMarks(d, true, compare, hx, hy);
  const PageLayoutRecord& s = d.settings;
  int32_t rx = Res(s.resolutionX), ry = Res(s.resolutionY);
  int32_t w = static_cast<int32_t>(ScaleToDeviceUnits(s.sheet.imageableWidth, rx));
  int32_t h = static_cast<int32_t>(ScaleToDeviceUnits(s.sheet.imageableHeight, ry));
  if (s.logicalLandscape) std::swap(w, h);
  int32_t g = static_cast<int32_t>(ScaleToDeviceUnits(100, rx)), k = static_cast<int32_t>(ScaleToDeviceUnits(100, ry));
  int32_t x0 = hx, x1 = w - hx, y0 = hy, y1 = h - hy;
  const int32_t lines[12][4] = {
      {x0, y1, x0 + g, y1}, {x0, y1, x0, y1 - k},                  // lower left
      {x0, y0, x0 + g, y0}, {x0, y0, x0, y0 + k},                  // upper left
      {x1, y1, x1 - g, y1}, {x1, y1, x1, y1 - k},                  // lower right
      {x1, y0, x1 - g, y0}, {x1, y0, x1, y0 + k},                  // upper right
      {w / 2 - g / 2, y1, w / 2 + g / 2, y1},                      // lower centre
      {w / 2 - g / 2, y0, w / 2 + g / 2, y0},                      // upper centre
      {x0, h / 2 + k / 2, x0, h / 2 - k / 2},                      // left centre
      {x1, h / 2 + k / 2, x1, h / 2 - k / 2},                      // right centre
  };
  for (const auto& l : lines) r |= DrawMarkLine(d, l[0], l[1], l[2], l[3]);
  r |= EndMarks(d, compare);
  return r ? -1 : 0;
}

int PosterTileOrder(const Matrix2x3& m, uint16_t across, uint16_t down, PosterFrame& f) {
  bool a = (m.m11 != 0) != (m.m12 != 0), b = (m.m21 != 0) != (m.m22 != 0);
  // Both page axes on one sheet axis would squash the page into a line.
  if (!a || !b || (m.m11 != 0) == (m.m21 != 0) || across == 0 || down == 0) return -1;
  f.across = across, f.down = down;
  f.turned = m.m11 == 0;
  // Along the sheet's x the page is read along its own x when upright, down
  // its y when turned; the sign says from which edge of the grid.
  const float sx = f.turned ? m.m21 : m.m11, sy = f.turned ? m.m12 : m.m22;
  f.xStep = sx > 0 ? 1 : -1;
  f.xFirst = sx > 0 ? 0 : across - 1, f.xLast = sx > 0 ? across - 1 : 0;
  f.yStep = sy > 0 ? 1 : -1;
  f.yFirst = sy > 0 ? 0 : down - 1, f.yLast = sy > 0 ? down - 1 : 0;
  // The page's rows of tiles are the grid's rows when upright, its columns
  // when turned.
  f.acrossFirst = !f.turned;
  return 0;
}

bool PosterTileAt(const PosterFrame& f, int32_t n, int32_t& x, int32_t& y) {
  const int32_t tiles = int32_t{f.across} * f.down;
  if (n < 0 || n >= tiles) return false;
  const int32_t run = f.acrossFirst ? f.across : f.down;
  const int32_t along = n % run, band = n / run;
  x = f.xFirst + (f.acrossFirst ? along : band) * f.xStep;
  y = f.yFirst + (f.acrossFirst ? band : along) * f.yStep;
  return true;
}

namespace {

// The poster's grid of sheets as one sheet: the page is fitted onto it as
// onto a 1-up sheet, upright or with its cell turned.
int PosterMatrix(const ImpositionDevice& d, const PageLayoutRecord& s, int32_t rotate, Matrix2x3& m) {
  PageLayoutRecord v = s;
  int32_t w = s.sheet.imageableWidth * s.posterColumns, h = s.sheet.imageableHeight * s.posterRows;
  int32_t sw = w + 2 * s.sheet.imageableLeft, sh = h + 2 * s.sheet.imageableTop;
  if (sw > 32767 || sh > 32767) return -1;
  v.sheet.imageableWidth = static_cast<int16_t>(w), v.sheet.imageableHeight = static_cast<int16_t>(h);
  v.sheet.width = static_cast<int16_t>(sw), v.sheet.height = static_cast<int16_t>(sh);
  v.rotateCells = rotate;
  return ComputeNupPageMatrix(d, v, 0, 0, &m, nullptr);
}

float Enlargement(const Matrix2x3& m) { return std::max(std::fabs(m.m11), std::fabs(m.m12)); }

}  // namespace

int ComputePosterFrame(const ImpositionDevice& d, const ImpositionPageState& page, const PageLayoutRecord& s,
                       PosterFrame* frame) {
  if (!frame) return -1;
  uint16_t across = static_cast<uint16_t>(s.posterColumns), down = static_cast<uint16_t>(s.posterRows);
  if (s.posterColumns < 1 || s.posterRows < 1) return -1;
  ImpositionDevice copy = d;
  copy.page = page;
  // A poster is there to enlarge the page: it goes onto the grid the way
  // that enlarges it more. A landscape page takes a grid of portrait sheets
  // turned, as it takes one sheet; a portrait page takes a row of them
  // turned, a landscape page lies along the row upright. The zoom scales
  // both ways alike, so the choice is made without it.
  PageLayoutRecord fit = s;
  fit.zoomOn = 0, fit.independentZoom = 0;
  Matrix2x3 upright, turned;
  if (PosterMatrix(copy, fit, 0, upright) != 0 || PosterMatrix(copy, fit, 1, turned) != 0) return -1;
  const int32_t rotate = Enlargement(turned) > Enlargement(upright) * 1.0001f ? 1 : 0;
  // A strip of three or four sheets is longer than the page enlarged to the
  // strip's width: the page lies in the middle of the strip, so that it
  // reaches from the first sheet to the last instead of lying on the first
  // two and leaving the others blank. A grid, and a strip of two, the page
  // fills.
  PageLayoutRecord placed = s;
  if ((across == 1) != (down == 1) && across * down > 2) placed.alignment = 4;
  Matrix2x3 m;
  if (PosterMatrix(copy, placed, rotate, m) != 0) return -1;
  PosterFrame f;
  f.matrix = m;
  f.tileWidth = ScaleToDeviceUnits(s.sheet.imageableWidth, Res(s.resolutionX));
  f.tileHeight = ScaleToDeviceUnits(s.sheet.imageableHeight, Res(s.resolutionY));
  if (PosterTileOrder(m, across, down, f) != 0) return -1;
  *frame = f;
  return 0;
}

bool PosterTurnsPage(const PageLayoutRecord& s) {
  ImpositionDevice d;
  d.settings = s;
  PosterFrame f;
  return ComputePosterFrame(d, d.page, s, &f) == 0 && f.turned;
}

}  // namespace Qvpf
