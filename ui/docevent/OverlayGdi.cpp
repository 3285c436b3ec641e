/*
 * Lays out and draws text watermarks on the printer context and passes bitmap ones to
 * DrawBitmapWatermarkGdi. DrawWatermarkGdi loads the watermark record and settles the anchor; the
 * text path then builds colour and font, measures the text and wraps it in a block with its
 * border. LayoutOverlayBlock turns that block into a rotation, a shift and, when repeated, a grid
 * of cells. MapOverlayPoint carries block coordinates through this layout for text and border
 * alike, so the layout must be filled first, and any extra shift must be added to it before the
 * first point is mapped.
 */
#include "OverlayGdi.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "DocEvent.h"
#include "WatermarkInfo.h"
#include "WatermarkRecord.h"
#include "model/IDeviceModelMgr.h"

namespace Qvpf {

namespace {

// DrawOverlayBitmap sends the same code as a literal, so the two must change together.
constexpr int kEscPlaceOverlay = 0x5004;

// Copied bytewise because the record is a plain byte buffer with no promised float alignment.
float FloatAt(const BYTE* p) {
  float f;
  std::memcpy(&f, p, sizeof f);
  return f;
}

bool ReadText(IDeviceModelMgr* m, const char* feature, std::string& value) {
  value.clear();
  return m && m->GetValue(std::string(feature), value) == S_OK;
}

bool ReadInt(IDeviceModelMgr* m, const char* feature, LONG& value) {
  return m && m->GetValue(std::string(feature), value) == S_OK;
}

bool ReadFromDevmode(const GdiOverlayContext& c, const char* feature, std::string& value) {
  value.clear();
  if (!c.manager) return false;
  // The size spans the public structure and the driver's private bytes behind it; it is 0 without
  // a device mode.
  const DWORD size = c.devmode ? DWORD(c.devmode->dmSize) + c.devmode->dmDriverExtra : 0;
  PCSTR option = nullptr;
  if (c.manager->GetValueFromDevmode(c.devmode, size, feature, &option) != S_OK || !option) return false;
  value = option;
  return true;
}

void PlaceOverlay(HDC dc, LONG dx, LONG dy) {
  const LONG d[2] = {dx, dy};
  DocEventEscape(dc, kEscPlaceOverlay, sizeof d, d, 0, nullptr);
}

}  // namespace

bool GetOverlayPageSize(const BYTE* record, bool placed, float* width, float* height) {
  // Each rectangle is four floats, two corners of x and y, so the one at 12 ends where the one at
  // 28 starts. The absolute differences make the order of the corners irrelevant.
  const BYTE* r = record + (placed ? 12 : 28);
  *width = std::fabs(FloatAt(r + 8) - FloatAt(r));
  *height = std::fabs(FloatAt(r + 12) - FloatAt(r + 4));
  return true;
}

OverlayAnchor GetWatermarkAnchor(const GdiOverlayContext& c) {
  static const struct {
    const char* name;
    OverlayAnchor anchor;
  } kAnchors[] = {{"LeftTop", 0x101}, {"Top", 0x201},        {"RightTop", 0x301},
                  {"Left", 0x102},    {"Center", 0x202},     {"Right", 0x302},
                  {"LeftBottom", 0x103}, {"Bottom", 0x203},  {"RightBottom", 0x303}};
  std::string v;
  // A setting that can't be read gives 0, as does a name outside the table. The match is exact, so
  // "left" repeats the block.
  if (!ReadText(c.manager, "wmPosition", v)) return 0;
  for (const auto& a : kAnchors)
    if (v == a.name) return a.anchor;
  return 0;
}

int GetWatermarkBorderShape(const GdiOverlayContext& c) {
  std::string v;
  if (!ReadText(c.manager, "wmBorder", v) || v == "Off") return 0;
  // Any text other than "Off" and "Circle", even an unknown one, gives the square.
  return v == "Circle" ? 2 : 1;
}

// Both offsets are zeroed before anything can fail, so callers may ignore the result and simply
// add them.
bool GetWatermarkOffsetPx(const GdiOverlayContext& c, float width, float height, float* ox, float* oy) {
  *ox = *oy = 0;
  std::string paper;
  if (!ReadFromDevmode(c, "PaperSize", paper) || paper.empty()) return false;
  std::vector<std::string> area;
  if (c.manager->GetOptionAttribute(std::string("PaperSize"), paper, std::string("ImageableArea"), area) != S_OK ||
      area.size() < 4)
    return false;
  // The attribute lists top, bottom, right, left, so the lower bounds come from entries 3 and 1.
  const double x0 = std::atof(area[3].c_str()), x1 = std::atof(area[2].c_str());
  const double y0 = std::atof(area[1].c_str()), y1 = std::atof(area[0].c_str());
  std::string orientation;
  const bool landscape = ReadFromDevmode(c, "Orientation", orientation) && orientation == "Landscape";
  LONG h = 0, v = 0;
  if (!ReadInt(c.manager, "wmHorizontal", h) || !ReadInt(c.manager, "wmVertical", v)) return false;
  // The margin is taken off both sides. Left 5000 and right 205000 give a = 1950, so a horizontal
  // setting of 195 on a 1000-pixel width moves the block 100 pixels. Landscape swaps the two
  // scales.
  const double a = (x1 - 2 * x0) / 100, b = (y1 - 2 * y0) / 100;
  // An imageable area this narrow gives no scale for the offset.
  if (a <= 0 || b <= 0) return false;
  *ox = float(h * width / (landscape ? b : a));
  *oy = float(v * height / (landscape ? a : b));
  return true;
}

// Expects the negative height that MakeWatermarkFont produces: -300 gives 21 for weight 700 and 18
// for other weights.
int OverlayBorderPen(const LOGFONTW& font) {
  return int(float(-font.lfHeight) * (font.lfWeight == 700 ? 0.07f : 0.06f) + 0.5f);
}

bool MakeWatermarkFont(const GdiOverlayContext& c, WORD resolution, const LOGFONTW& recordFont, LOGFONTW* out) {
  *out = recordFont;
  // Points become pixels: 36 at 600 dpi gives -300. The negative sign makes GDI match the
  // character height instead of the cell height.
  out->lfHeight = -MulDiv(recordFont.lfHeight, resolution, 72);
  out->lfWidth = -MulDiv(recordFont.lfWidth, resolution, 72);
  LONG angle = 0;
  // Without an angle the font is still usable and level; the text path ignores this false and
  // draws with it.
  if (!ReadInt(c.manager, "wmAngle", angle)) {
    out->lfEscapement = 0;
    return false;
  }
  // Tenths of a degree within one turn: a stored angle of any size (the
  // user's registry holds whatever was written there) turns the text as
  // its remainder does, never overflowing.
  out->lfEscapement = out->lfOrientation = angle % 360 * 10;
  return true;
}

// Returns the number of instances: 1 at an anchor, the grid's size when repeated, 0 for a block
// too small to repeat.
uint32_t LayoutOverlayBlock(const GdiOverlayContext& c, float width, float height, float bw, float bh, int angle,
                            int shape, OverlayAnchor anchor, OverlayLayout* out) {
  OverlayLayout l;
  angle %= 360;
  if (angle < 0) angle += 360;
  const float theta = float(angle * 3.1415926536 / 180);
  const float cs = std::cos(theta), sn = std::sin(theta);
  l.m00 = cs, l.m01 = sn, l.m10 = -sn, l.m11 = cs;
  float m, o;
  // A circle turns about its centre: the shift cancels the centre's movement, so the block keeps
  // its place and its unturned size.
  if (shape == 2) {
    l.tx = -(bw / 2 * cs + bh / 2 * sn - bw / 2);
    l.ty = -(-sn * bw / 2 + bh / 2 * cs - bh / 2);
    m = bw, o = bh;
  } else {
    const int a = angle;
    // Folds the angle into 0 to 90, where sine and cosine are not negative: 135 becomes 45 and 300
    // becomes 60. m and o are then the box round the turned block; 400 by 100 at 45 degrees gives
    // about 353.6 each way.
    const int u = a <= 90 ? a : a <= 180 ? 180 - a : a <= 270 ? a - 180 : 360 - a;
    const float phi = float(u) / 180 * 3.1415925f;
    const float cp = std::cos(phi), sp = std::sin(phi);
    m = bw * cp + bh * sp;
    o = bw * sp + bh * cp;
    // Shifts the turned block so that its surrounding box starts at 0,0. At 45 degrees the top
    // right corner of a 400-wide block rises by 282.8, so ty is 282.8.
    if (a <= 90) l.tx = 0, l.ty = bw * sp;
    else if (a <= 180) l.tx = bw * cp, l.ty = o;
    else if (a <= 270) l.tx = m, l.ty = bh * cp;
    else l.tx = bh * sp, l.ty = 0;
  }
  uint32_t count = 1;
  if (anchor == 0) {
    // A block under a pixel would tile the page without end.
    if (!(m >= 1) || !(o >= 1)) {
      *out = l;
      return 0;
    }
    l.cellW = m, l.cellH = o;
    auto cells = [](float whole, float cell) -> uint32_t {
      const double q = std::min<double>(double(whole) / cell, 65535);
      uint32_t n = uint16_t(q);
      if (n < 65535 && double(n) * cell < whole) ++n;
      return n;
    };
    uint32_t columns = cells(width, m), rows = cells(height, o);
    // Rows give way first: 20000 columns of a 1 by 1 block leave 100000 / 20000 = 5 rows, and the
    // page below them stays empty.
    if (uint64_t(columns) * rows > kMaxOverlayInstances) rows = std::max<uint32_t>(1, kMaxOverlayInstances / std::max<uint32_t>(columns, 1));
    if (uint64_t(columns) * rows > kMaxOverlayInstances) columns = kMaxOverlayInstances;
    l.columns = uint16_t(columns), l.rows = uint16_t(rows);
    count = columns * rows;
  } else {
    float ox = 0, oy = 0;
    if (c.kind == 0) GetWatermarkOffsetPx(c, width, height, &ox, &oy);
    const int column = anchor >> 8, row = anchor & 0xFF;
    // Added to the rotation's shift, so the surrounding box is aligned, not the unturned block:
    // width 4800 and m = 1000 add 1900.
    if (column == 2) l.tx += width * 0.5f - m * 0.5f;
    else if (column == 3) l.tx += width - m;
    l.tx += ox;
    if (row == 2) l.ty += height * 0.5f - o * 0.5f;
    else if (row == 3) l.ty += height - o;
    l.ty -= oy;
  }
  *out = l;
  return count;
}

int MapOverlayPoint(const OverlayLayout& l, const float p[2], uint32_t instance, float out[2]) {
  uint32_t col = 0, row = 0;
  // Columns and rows stay 0 for an anchored block, which has instance 0 alone. In a grid instances
  // run along a row first: with 5 columns, 109 is column 4, row 21. On -1 the output is left
  // untouched.
  if (l.columns || l.rows) {
    if (!l.columns || instance >= uint32_t(l.columns) * l.rows) return -1;
    col = instance % l.columns, row = instance / l.columns;
  } else if (instance != 0) {
    return -1;
  }
  out[0] = p[0] * l.m00 + p[1] * l.m01 + l.tx + float(col) * l.cellW;
  out[1] = p[0] * l.m10 + p[1] * l.m11 + l.ty + float(row) * l.cellH;
  return 0;
}

bool GetBorderOutline(const OverlayLayout& l, int shape, float bw, float bh, float pen, uint32_t instance,
                      POINT out[4]) {
  // Only the circle's centre goes through the layout. The first two points become opposite corners
  // of its bounding box; the other two are not set.
  if (shape == 2) {
    const float centre[2] = {bw * 0.5f, bh * 0.5f};
    float cpt[2];
    if (MapOverlayPoint(l, centre, instance, cpt) != 0) return false;
    const float d = bw;  // a circle's block is D × D
    out[0] = {LONG(cpt[0] - d / 2 + pen / 2 + 0.5f), LONG(cpt[1] - d / 2 + pen / 2 + 0.5f)};
    out[1] = {LONG(cpt[0] + d / 2 - pen / 2 + 0.5f), LONG(cpt[1] + d / 2 - pen / 2 + 0.5f)};
    return true;
  }
  if (shape != 1) return false;
  // The outline runs along the middle of the pen, so it is set in by half a pen to keep the stroke
  // inside the block: size 100 with pen 10 runs from 5 to 95.
  const float h = pen / 2;
  const float corners[4][2] = {{h, h}, {h + bw - pen, h}, {h + bw - pen, h + bh - pen}, {h, h + bh - pen}};
  for (int i = 0; i < 4; ++i) {
    float q[2];
    if (MapOverlayPoint(l, corners[i], instance, q) != 0) return false;
    out[i] = {LONG(q[0]), LONG(q[1])};
  }
  return true;
}

bool DrawOverlayText(const GdiOverlayContext& c, HDC dc, const BYTE* record, OverlayAnchor anchor,
                     const LOGFONTW& font, const std::u16string& text, COLORREF colour, int shape, bool placed) {
  if (!dc || text.empty()) return true;
  const int saved = SaveDC(dc);
  SetMapMode(dc, MM_TEXT);
  SetTextAlign(dc, TA_LEFT | TA_TOP);
  SetViewportOrgEx(dc, 0, 0, nullptr);
  SetBkMode(dc, TRANSPARENT);
  SelectClipRgn(dc, nullptr);
  HFONT hfont = CreateFontIndirectW(&font);
  HGDIOBJ oldFont = SelectObject(dc, hfont);

  RECT measure = {0, 0, 0, 0};
  // DrawTextW takes a writable buffer, so it gets a copy; DT_CALCRECT only measures.
  std::u16string copy = text;
  DrawTextW(dc, reinterpret_cast<LPWSTR>(copy.data()), int(copy.size()), &measure, DT_CALCRECT | DT_NOCLIP);
  float w = float(measure.right - measure.left), h = float(measure.bottom - measure.top);
  // The extra width enters the block, and with it the border and the spacing of repeated cells.
  if (font.lfItalic) w += h * 0.2679492f;

  float width = 0, height = 0;
  GetOverlayPageSize(record, placed, &width, &height);
  POINT origin = {0, 0};
  GetWindowOrgEx(dc, &origin);
  const int angle = int(font.lfEscapement / 10.0 + 0.5);

  float bw = w, bh = h, textX = 0, textY = 0, pen = 0;
  HPEN hpen = nullptr;
  HGDIOBJ oldPen = nullptr, oldBrush = nullptr;
  if (shape) {
    // The border enlarges the block before layout. For a 400 by 100 text and pen 18, the circle's
    // diameter is the diagonal 412.3 plus 36, so 448.3. The text is then centred in the block.
    pen = float(OverlayBorderPen(font));
    hpen = CreatePen(PS_SOLID, int(pen), colour);
    oldPen = SelectObject(dc, hpen);
    oldBrush = SelectObject(dc, GetStockObject(HOLLOW_BRUSH));
    if (shape == 1) {
      bw = w * 1.2f + pen, bh = h * 1.2f + pen;
    } else {
      bw = bh = std::sqrt(w * w + h * h) + 2 * pen;
    }
    textX = bw * 0.5f - w * 0.5f, textY = bh * 0.5f - h * 0.5f;
  }
  OverlayLayout layout;
  const uint32_t count = LayoutOverlayBlock(c, width, height, bw, bh, angle, shape, anchor, &layout);
  // In MM_TEXT the window origin is the logical point shown at device 0,0, so adding it makes
  // positions count from the context's corner.
  layout.tx += float(origin.x);
  layout.ty += float(origin.y);
  SetROP2(dc, R2_COPYPEN);
  SetTextColor(dc, colour);

  const float at[2] = {textX, textY};
  float first[2] = {0, 0};
  MapOverlayPoint(layout, at, 0, first);
  for (uint32_t i = 0; i < count; ++i) {
    float pos[2];
    if (MapOverlayPoint(layout, at, i, pos) != 0) break;
    LONG dx = 0, dy = 0;
    if (anchor == 0) {
      // The escape carries the distance from the first instance, and subtracting the same distance
      // below puts every text back at the first one's place.
      dx = LONG(pos[0] - first[0]), dy = LONG(pos[1] - first[1]);
      PlaceOverlay(dc, dx, dy);
    } else if (!placed) {
      // Here the escape carries the whole position and the text is drawn near 0,0. A placed block
      // sends no escape and is drawn directly at its position.
      dx = LONG(first[0]), dy = LONG(first[1]);
      PlaceOverlay(dc, dx, dy);
    }
    if (!placed || anchor == 0) pos[0] -= float(dx), pos[1] -= float(dy);
    TextOutW(dc, int(pos[0]), int(pos[1]), reinterpret_cast<LPCWSTR>(text.data()), int(text.size()));
    if (shape) {
      POINT pts[4];
      if (GetBorderOutline(layout, shape, bw, bh, pen, i, pts)) {
        const bool move = anchor == 0 || !placed;
        for (POINT& p : pts)
          if (move) p.x -= dx, p.y -= dy;
        if (shape == 1) Polygon(dc, pts, 4);
        else Ellipse(dc, pts[0].x, pts[0].y, pts[1].x, pts[1].y);
      }
    }
  }
  // GDI objects must be selected out of the context before they are deleted.
  SelectObject(dc, oldFont);
  if (shape) {
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(hpen);
  }
  DeleteObject(hfont);
  RestoreDC(dc, saved);
  return true;
}

bool DrawTextWatermarkGdi(const GdiOverlayContext& c, HDC dc, const BYTE* record, WORD resolution,
                          const Watermarks::WatermarkRecord& wm, OverlayAnchor anchor, bool placed) {
  const int d = std::clamp<int>(wm.density, 0, 100);
  auto lighten = [d](int x) { return x + (255 - x) * (100 - d) / 100; };
  const COLORREF colour =
      RGB(lighten(GetRValue(wm.color)), lighten(GetGValue(wm.color)), lighten(GetBValue(wm.color)));
  std::string options;
  if (!ReadText(c.manager, "WatermarkOptions", options)) return false;
  LOGFONTW font;
  LOGFONTW recordFont;
  std::memcpy(&recordFont, &wm.font, sizeof recordFont);
  MakeWatermarkFont(c, resolution, recordFont, &font);
  std::u16string text;
  // Stops at the first zero or at the field's end, so a text filling the whole field needs no
  // terminator.
  for (size_t i = 0; i < Watermarks::kTextUnits && wm.text[i]; ++i) text += char16_t(wm.text[i]);
  return DrawOverlayText(c, dc, record, anchor, font, text, colour, GetWatermarkBorderShape(c), placed);
}

bool DrawWatermarkGdi(IDeviceModelMgr* manager, const DEVMODEW* devmode, HDC dc, const BYTE* record) {
  const WORD resolution = devmode ? WORD(devmode->dmPrintQuality) : 0;
  Watermarks::CWatermarkInfo info(manager);
  Watermarks::WatermarkRecord wm{};
  if (!info.GetInfo(&wm)) return false;
  // Kind 0 makes the layout apply the user's watermark offsets.
  GdiOverlayContext c{manager, devmode, 0};
  OverlayAnchor anchor = 0;
  bool placed = false;
  if (!wm.repeatOnWholePage) {
    anchor = GetWatermarkAnchor(c);
    // A position outside the table repeats the block: each instance is then
    // moved by the render side like any repeated one.
    placed = anchor != 0;
  }
  if (wm.type == Watermarks::kTypeBitmap) return DrawBitmapWatermarkGdi(c, dc, record, resolution, wm, anchor, placed);
  return DrawTextWatermarkGdi(c, dc, record, resolution, wm, anchor, placed);
}

}  // namespace Qvpf
