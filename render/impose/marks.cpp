#include "marks.h"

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
  if (!a || !b || across == 0 || down == 0) return -1;
  f.across = across, f.down = down;
  f.xFirst = 0, f.xLast = across - 1;
  bool reverse = m.m12 != 0 && m.m21 != 0 && ((m.m12 > 0) != (m.m21 > 0));
  if (reverse)
    f.yFirst = down - 1, f.yLast = 0, f.yStep = -1;
  else
    f.yFirst = 0, f.yLast = down - 1, f.yStep = 1;
  f.step1 = f.step2 = 1;
  return 0;
}

int ComputePosterFrame(const ImpositionDevice& d, const ImpositionPageState& page, const PageLayoutRecord& s,
                       PosterFrame* frame) {
  if (!frame) return -1;
  uint16_t across = static_cast<uint16_t>(s.posterColumns), down = static_cast<uint16_t>(s.posterRows);
  if (across < 1 || down < 1) return -1;
  PageLayoutRecord v = s;
  int32_t w = s.sheet.imageableWidth * across, h = s.sheet.imageableHeight * down;
  int32_t sw = w + 2 * s.sheet.imageableLeft, sh = h + 2 * s.sheet.imageableTop;
  if (sw > 32767 || sh > 32767) return -1;
  v.sheet.imageableWidth = static_cast<int16_t>(w), v.sheet.imageableHeight = static_cast<int16_t>(h);
  v.sheet.width = static_cast<int16_t>(sw), v.sheet.height = static_cast<int16_t>(sh);
  // Two sheets side by side take a portrait page turned, which enlarges
  // it; a landscape page already runs along them, as on a 2-up sheet.
  if (across == 2 && down == 1) v.rotateCells = s.documentLandscape != 0 ? 0 : 1;
  ImpositionDevice copy = d;
  copy.page = page;
  Matrix2x3 m;
  if (ComputeNupPageMatrix(copy, v, 0, 0, &m, nullptr) != 0) return -1;
  PosterFrame f;
  f.matrix = m;
  f.tileWidth = ScaleToDeviceUnits(s.sheet.imageableWidth, Res(s.resolutionX));
  f.tileHeight = ScaleToDeviceUnits(s.sheet.imageableHeight, Res(s.resolutionY));
  if (PosterTileOrder(m, across, down, f) != 0) return -1;
  *frame = f;
  return 0;
}

}  // namespace Qvpf
