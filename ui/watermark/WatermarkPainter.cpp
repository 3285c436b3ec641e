/*
 * Draws a text stamp or a bitmap on a page, working in layout units with anchors measured from the
 * page centre and y upward. The content is measured, grown by its frame and turned; the resulting
 * size gives an anchor, and SetTransform maps the unturned content onto that anchor and scales it
 * to the target. Single and tiled drawing share these steps and differ in where their anchors come
 * from. Sizes are worked out afresh from the public fields on each call, so a caller sets the
 * record and both factors before drawing or asking for a rectangle.
 */
#include "WatermarkPainter.h"

#include <cmath>
#include <cstring>
#include <memory>

#include "Bitmap.h"

namespace Qvpf::Watermarks {

namespace {

constexpr double kPi = 3.1415925;
constexpr double kMaxPixels = 13791008;

int Half(int v) { return v / 2; }

}  // namespace

// The graphics object and the measuring context are borrowed and must outlive the painter; only
// info_ is created here and deleted by the destructor.
CWatermarkPainter::CWatermarkPainter(CGraphics* graphics, HDC measure, SIZE page, RECT printable, RECT margins)
    : graphics_(graphics), measure_(measure), page_(page), printable_(printable), margins_(margins),
      info_(new GDIInfo) {}

CWatermarkPainter::~CWatermarkPainter() { delete info_; }

COLORREF CWatermarkPainter::GetColour() const {
  // Density fades each channel towards white: 100 keeps the colour, 0 gives white, and 50 turns a
  // channel of 0 into 255 * 50 / 100 = 127.
  auto light = [this](int c) { return c + (255 - c) * (100 - record.density) / 100; };
  int r = light(GetRValue(record.color)), g = light(GetGValue(record.color)), b = light(GetBValue(record.color));
  if (colourFlag) return RGB(r, g, b);
  // The weights add up to 1, so white stays white. Grey is taken from the faded channels, the same
  // order LoadBitmap uses for pictures.
  int grey = static_cast<int>(0.3 * r + 0.6 * g + 0.1 * b);
  return RGB(grey, grey, grey);
}

std::unique_ptr<CBrush> CWatermarkPainter::MakeBrush() const {
  if (transparency) return std::make_unique<CHatchBrush>(GetColour(), 1);
  return std::make_unique<CSolidBrush>(GetColour());
}

LOGFONTW CWatermarkPainter::GetScaledFont() const {
  LOGFONTW f = record.font;
  // The record holds points. They are rounded to whole points after fontFactor and then turned
  // into pixels, so 72 points at 96 dpi give 96. The minus sign makes GDI read the height as
  // character height without internal leading.
  f.lfWidth = -MulDiv(static_cast<int>(record.font.lfWidth * fontFactor + 0.5f), info_->dpiX, 72);
  f.lfHeight = -MulDiv(static_cast<int>(record.font.lfHeight * fontFactor + 0.5f), info_->dpiY, 72);
  return f;
}

// The frame's thickness follows the pixel height of the font: 96 pixels at weight 700 give 6.72,
// at any other weight 5.76. It does not look at record.border, so placement and bounding box count
// it for unframed text too. Bitmaps get 0.
float CWatermarkPainter::GetBorderWidth() const {
  if (!IsText()) return 0;
  const float height = static_cast<float>(-GetScaledFont().lfHeight);
  return height * (record.font.lfWeight == 700 ? 0.07f : 0.06f) * drawingScale;
}

SIZE CWatermarkPainter::GetTextSize() {
  LOGFONTW f = GetScaledFont();
  HFONT font = CreateFontIndirectW(&f);
  HGDIOBJ old = SelectObject(measure_, font);
  // DT_CALCRECT only fills in the rectangle and paints nothing. DT_NOPREFIX keeps an ampersand in
  // the text from being taken as an underline mark.
  RECT r{0, 0, 0, 0};
  ::DrawTextW(measure_, record.text, -1, &r, DT_CALCRECT | DT_NOPREFIX | DT_SINGLELINE);
  // The font has to be out of the context before it is deleted, since GDI does not delete a
  // selected object properly.
  SelectObject(measure_, old);
  DeleteObject(font);
  SIZE s{r.right - r.left, r.bottom - r.top};
  // 0.2679492 is the tangent of 15 degrees: slanted glyphs lean out by that share of the height,
  // which the measured width leaves out.
  if (record.font.lfItalic == 1) s.cx += static_cast<int>(s.cy * 0.2679492);
  return s;
}

// A square frame adds a fifth to each side plus the border, so text of 100 x 40 with a border of 6
// gives 126 x 54. A circle takes the text's diagonal as its diameter: 107.7 + 6, cut to 113.
SIZE CWatermarkPainter::GetContentSize() {
  SIZE t = GetTextSize();
  const float b = GetBorderWidth();
  if (record.border == kBorderOff) return t;
  if (record.border == kBorderSquare)
    return {static_cast<LONG>(t.cx * 1.2 + b), static_cast<LONG>(t.cy * 1.2 + b)};
  LONG d = static_cast<LONG>(std::sqrt(double(t.cx) * t.cx + double(t.cy) * t.cy) + b);
  return {d, d};
}

SIZE CWatermarkPainter::GetRotatedSize(SIZE s) const {
  // A circle covers the same box at any angle, so only its text turns.
  if (IsText() && record.border == kBorderCircle) return s;
  int a = record.angle;
  // Angles from 0 to 360 fold into the first quadrant, where sine and cosine are not negative and
  // the box formula holds. 120 becomes 60, and 300 x 100 then gives 236 x 309.
  int b = a <= 90 ? a : a <= 180 ? 180 - a : a <= 270 ? a - 180 : 360 - a;
  double r = b * kPi / 180;
  return {static_cast<LONG>(s.cx * std::cos(r) + s.cy * std::sin(r)),
          static_cast<LONG>(s.cx * std::sin(r) + s.cy * std::cos(r))};
}

int CWatermarkPainter::OffsetX() const {
  // Offsets are tenths of a millimetre, and 0.03937008 is inches per millimetre. At 96 dpi 100
  // becomes 37 pixels, while 1 becomes 0.
  return static_cast<int>(record.horizontal * 0.03937008 * info_->dpiX / 10);
}
int CWatermarkPainter::OffsetY() const { return static_cast<int>(record.vertical * 0.03937008 * info_->dpiY / 10); }

// Returns where the watermark's centre goes, relative to the page centre with y upward. Edge
// positions pull it in by half its size, half the border and the margin: a bitmap 200 wide on a
// printable width of 600 without margins or offset gets x = -200 on the left and 200 on the right.
POINT CWatermarkPainter::GetPlacement(SIZE placed) const {
  const int pw = Half(printable_.right - printable_.left), ph = Half(printable_.bottom - printable_.top);
  const int w2 = Half(placed.cx), h2 = Half(placed.cy);
  const int hx = OffsetX(), vy = OffsetY();
  const int k = static_cast<int>(GetBorderWidth() / 2);
  const RECT& m = margins_;
  const int left = hx + w2 + k - pw + m.left, middle = m.left + hx - m.right, right = pw - m.right + hx - w2 - k;
  const int top = vy + ph - m.top - h2 - k, centre = m.bottom + vy - m.top, bottom = h2 + vy + k - ph + m.bottom;
  switch (record.position) {
    case 0: return {left, top};
    case 1: return {middle, top};
    case 2: return {right, top};
    case 3: return {left, centre};
    case 4: return {middle, centre};
    case 5: return {right, centre};
    case 6: return {left, bottom};
    case 7: return {middle, bottom};
    case 8: return {right, bottom};
    // Any other position value leaves just the offsets from the page centre.
    default: return {hx, vy};
  }
}

// Takes a point through the steps in the order written, and that order matters. The content is
// centred on the origin and flipped to y upward, so that it turns about its own middle and
// counter-clockwise. It is shrunk before the anchor is added, which keeps drawingScale from moving
// the anchor. The second flip returns to y downward before the shift to the page centre.
bool CWatermarkPainter::SetTransform(float ox, float oy, POINT anchor, int angle) {
  graphics_->ResetTransform();
  graphics_->Translate(ox, oy);
  graphics_->Scale(1, -1);
  const double r = angle * kPi / 180;
  const float c = static_cast<float>(std::cos(r)), s = static_cast<float>(std::sin(r));
  XFORM rotate{c, s, -s, c, 0, 0};
  XFORM current = graphics_->GetTransform(), out;
  if (CombineTransform(&out, &current, &rotate)) graphics_->SetTransform(out);
  graphics_->Scale(drawingScale, drawingScale);
  graphics_->Translate(static_cast<float>(anchor.x), static_cast<float>(anchor.y));
  graphics_->Scale(1, -1);
  graphics_->Translate(static_cast<float>(Half(page_.cx)), static_cast<float>(Half(page_.cy)));
  // Layout pixels become target pixels last: a 300 dpi printer with a 96 dpi screen gives a factor
  // of 3.125.
  graphics_->Scale(static_cast<float>(graphics_->GetResolutionX()) / info_->dpiX,
                   static_cast<float>(graphics_->GetResolutionY()) / info_->dpiY);
  return true;
}

bool CWatermarkPainter::GetTilePositions(SIZE step, std::vector<POINT>& tiles) const {
  tiles.clear();
  if (page_.cx < 1) return true;
  // A step of nothing would never leave the page.
  if (step.cx < 1 || step.cy < 1) return false;
  // Both counts round up so that a partly visible tile still counts: a width of 1000 with a step
  // of 300 gives 4 columns. The limit is tested before the list is filled, so a tiny step costs no
  // memory.
  const size_t columns = (static_cast<size_t>(page_.cx) + step.cx - 1) / step.cx;
  const size_t rows = page_.cy < 1 ? 0 : (static_cast<size_t>(page_.cy) + step.cy - 1) / step.cy;
  if (columns * rows > kMaxTiles) return false;
  for (LONG x = 0; x < page_.cx; x += step.cx)
    for (LONG y = 0; y < page_.cy; y += step.cy) tiles.push_back({x, y});
  return true;
}

// The rectangle is the middle line of the band, which reaches half the border inwards and half
// outwards. Without a border the path stays empty, and callers check for that before filling.
void CWatermarkPainter::BuildFrame(CPath& frame, const RECT& r, float b) {
  const float f = b / 2;
  RECT inner{static_cast<LONG>(r.left + f + 0.5f), static_cast<LONG>(r.top + f + 0.5f),
             static_cast<LONG>(r.right - f + 0.5f), static_cast<LONG>(r.bottom - f + 0.5f)};
  RECT outer{static_cast<LONG>(r.left - f + 0.5f), static_cast<LONG>(r.top - f + 0.5f),
             static_cast<LONG>(r.right + f + 0.5f), static_cast<LONG>(r.bottom + f + 0.5f)};
  if (record.border == kBorderOff) return;
  if (record.border == kBorderSquare) {
    frame.AddRectangle(outer);
    // The outer outline is reversed so that it runs against the inner one; under a winding fill
    // the two cancel inside and only the band is painted.
    frame.Reverse();
    CPath in;
    in.AddRectangle(inner);
    frame.Append(in);
  } else {
    frame.AddEllipse(outer);
    frame.Reverse();
    CPath in;
    in.AddEllipse(inner);
    frame.Append(in);
  }
}

// Expects a rectangle that starts at 0, 0, as only its right and bottom are read. With text of 100
// x 40 and a border of 6, a square frame puts the origin at 16, 10. The rounded flag matters for
// the square alone: a border of 6.72 gives x = 17 with it and 16 without.
POINT CWatermarkPainter::TextOrigin(const RECT& r, SIZE t, float b, bool rounded) const {
  const float f = b / 2;
  const double half = rounded ? 0.5 : 0.0;
  if (record.border == kBorderOff) return {0, 0};
  if (record.border == kBorderSquare)
    return {static_cast<LONG>(t.cx * 0.2 * 0.5 + b + half), static_cast<LONG>(t.cy * 0.2 * 0.5 + b + half)};
  return {static_cast<LONG>(Half(r.right - t.cx) + f + 0.5f), static_cast<LONG>(Half(r.bottom - t.cy) + f + 0.5f)};
}

bool CWatermarkPainter::DrawTextBody(const RECT& r) {
  const SIZE t = GetTextSize();
  const float b = GetBorderWidth();
  CPath frame, text;
  BuildFrame(frame, r, b);
  CFont font(GetScaledFont());
  text.AddText(std::u16string(reinterpret_cast<const char16_t*>(record.text)), font, TextOrigin(r, t, b, true));
  auto brush = MakeBrush();
  bool drawn = false;
  if (!frame.Points().empty()) drawn |= graphics_->FillPath(*brush, frame);
  if (!text.Points().empty()) drawn |= graphics_->FillPath(*brush, text);
  return drawn;
}

bool CWatermarkPainter::DrawText() {
  // Empty text counts as success, since there is nothing to draw.
  if (!record.text[0]) return true;
  const SIZE content = GetContentSize();
  if (record.repeatOnWholePage) return DrawTextTiled(content);
  const SIZE placed = GetRotatedSize(content);
  // The shift uses the unturned size because it comes before the rotation, while the anchor needs
  // the turned one.
  SetTransform(-content.cx / 2.0f, -content.cy / 2.0f, GetPlacement(placed), record.angle);
  DrawTextBody({0, 0, content.cx, content.cy});
  return true;
}

bool CWatermarkPainter::DrawTextTiled(SIZE content) {
  const SIZE turned = GetRotatedSize(content);
  std::vector<POINT> tiles;
  if (!GetTilePositions(turned, tiles)) return false;
  const SIZE t = GetTextSize();
  const float b = GetBorderWidth();
  const RECT r{0, 0, content.cx, content.cy};
  // Paths and brush are built once, as the tiles differ only in their transform.
  CPath frame, text;
  BuildFrame(frame, r, b);
  CFont font(GetScaledFont());
  text.AddText(std::u16string(reinterpret_cast<const char16_t*>(record.text)), font, TextOrigin(r, t, b, false));
  auto brush = MakeBrush();
  const int o = static_cast<int>(b * 0.5f + 0.5f);
  const int pw = Half(printable_.right - printable_.left), ph = Half(printable_.bottom - printable_.top);
  bool any = false;
  for (const POINT& tile : tiles) {
    // Tile positions run down from the top-left corner while anchors run up from the centre, hence
    // the minus on y. Position, offsets and margins play no part here.
    SetTransform(-content.cx / 2.0f, -content.cy / 2.0f,
                 {Half(turned.cx) - pw + o + tile.x, ph - tile.y - o - Half(turned.cy)}, record.angle);
    any = true;
    if (!frame.Points().empty()) graphics_->FillPath(*brush, frame);
    if (!text.Points().empty()) graphics_->FillPath(*brush, text);
  }
  return any;
}

SIZE CWatermarkPainter::GetBitmapSize(const CBitmap& bmp) const {
  // A bitmap without a stated resolution counts as 3780 pixels per metre, about 96 dpi. At that
  // value, 4 pixels at 2500 percent on a 96 dpi screen come out as 100.
  const int ppmX = bmp.GetPixelsPerMetreX() ? bmp.GetPixelsPerMetreX() : 3780;
  const int ppmY = bmp.GetPixelsPerMetreY() ? bmp.GetPixelsPerMetreY() : 3780;
  return {static_cast<LONG>(double(bmp.GetWidth()) / ppmX * 1000 * 0.0393700786 * info_->dpiX * record.scale / 100 + 0.5),
          static_cast<LONG>(double(bmp.GetHeight()) / ppmY * 1000 * 0.0393700786 * info_->dpiY * record.scale / 100 +
                            0.5)};
}

bool CWatermarkPainter::LoadBitmap(CBitmap& bmp) {
  if (!bmp.Load()) return false;
  bmp.ApplyDensity(record.density);
  if (!colourFlag) bmp.ToGrey();
  return true;
}

bool CWatermarkPainter::DrawBitmap() {
  if (!record.bitmapPath[0]) return true;
  CBitmap bmp(std::u16string(reinterpret_cast<const char16_t*>(record.bitmapPath)));
  // A scale of 0 would give an empty size, so it is refused here.
  if (!LoadBitmap(bmp) || record.scale == 0) return false;
  const SIZE size = GetBitmapSize(bmp);
  if (record.repeatOnWholePage) return DrawBitmapTiled(bmp, size);
  SetTransform(-size.cx / 2.0f, -size.cy / 2.0f, GetPlacement(size), 0);
  graphics_->DrawImage(bmp, {0, 0, size.cx, size.cy});
  return true;
}

// Starts from sqrt(15 / n) and compares the pixels p that all tiles then hold with e, an estimate
// for the scaled size that is capped at the limit. For 600 x 600 and 60 tiles g is 0.5 and p is
// 5,400,000. At 100 percent e stays below the cap and 0.5 is kept; at 200 percent e reaches it and
// g rises to 0.799.
double CWatermarkPainter::TileShrinkFactor(double W, double H, double s, double n) {
  double e = (W * 0.0039 * 200 * s / 100) * (H * 0.0039 * 200 * s / 100) * n;
  if (e > kMaxPixels) e = kMaxPixels;
  double g = std::sqrt(15 / n);
  const double p = W * g * H * g * n;
  if (p > kMaxPixels) {
    g = std::sqrt(kMaxPixels / W / H / n);
  } else if (e > p) {
    if (W * H * n > kMaxPixels) {
      // The exact comparison holds because the cap was assigned to e above.
      if (e == kMaxPixels) g = std::sqrt(kMaxPixels / W / H / n);
    } else {
      g = 1;
    }
  }
  return g;
}

bool CWatermarkPainter::DrawBitmapTiled(CBitmap& bmp, SIZE size) {
  std::vector<POINT> tiles;
  // An empty list has to stop here, because the shrink factor divides by the number of tiles.
  if (!GetTilePositions(size, tiles) || tiles.empty()) return false;
  // Only the detail of the bitmap shrinks; the drawn size was computed before and stays.
  bmp.Shrink(TileShrinkFactor(bmp.GetWidth(), bmp.GetHeight(), record.scale, static_cast<double>(tiles.size())));
  const int pw = Half(printable_.right - printable_.left), ph = Half(printable_.bottom - printable_.top);
  for (const POINT& tile : tiles) {
    SetTransform(-size.cx / 2.0f, -size.cy / 2.0f, {Half(size.cx) - pw + tile.x, ph - tile.y - Half(size.cy)}, 0);
    graphics_->DrawImage(bmp, {0, 0, size.cx, size.cy});
  }
  return true;
}

bool CWatermarkPainter::GetContentRect(RECT* out) {
  if (!out) return false;
  SIZE s;
  if (IsText()) {
    s = GetRotatedSize(GetContentSize());
  } else {
    CBitmap bmp(std::u16string(reinterpret_cast<const char16_t*>(record.bitmapPath)));
    if (!bmp.Load()) return false;
    s = GetBitmapSize(bmp);
  }
  *out = {0, 0, s.cx, s.cy};
  return true;
}

bool CWatermarkPainter::GetBoundingRect(RECT* out) {
  // A box is given only for a single watermark with an offset. An offset of 1 is enough, even
  // where it rounds to 0 pixels.
  if (!out || (record.horizontal == 0 && record.vertical == 0) || record.repeatOnWholePage) return false;
  SIZE placed;
  if (IsText()) {
    placed = GetRotatedSize(GetContentSize());
  } else {
    CBitmap bmp(std::u16string(reinterpret_cast<const char16_t*>(record.bitmapPath)));
    if (!bmp.Load()) return false;
    placed = GetBitmapSize(bmp);
  }
  const POINT a = GetPlacement(placed);
  // The anchor's y points up and the box's y down, so it is subtracted. A 100 x 100 bitmap centred
  // on a 600 x 800 page gives 250, 350, 350, 450.
  const int left0 = Half(page_.cx) + a.x - Half(placed.cx), top0 = Half(page_.cy) - a.y - Half(placed.cy);
  // Half the frame's band lies outside the content, so the box grows by that much on each side.
  const int e = static_cast<int>(GetBorderWidth() * 0.5f + 0.5f);
  *out = {left0 - e, top0 - e, placed.cx + left0 + e, placed.cy + top0 + e};
  return true;
}

bool CWatermarkPainter::DrawOutline(const RECT& r) {
  auto brush = MakeBrush();
  const float b = GetBorderWidth();
  // The pen's width is worked out in target pixels: a border of 6 at 300 dpi over a 96 dpi layout
  // gives 19.
  CPen pen(*brush, static_cast<int>(graphics_->GetResolutionY() * b / info_->dpiY + 0.5f));
  if (record.border != kBorderOff) {
    CPath frame;
    if (record.border == kBorderSquare)
      frame.AddRectangle(r);
    else
      frame.AddEllipse(r);
    graphics_->StrokePath(pen, frame);
  }
  CPath text;
  CFont font(GetScaledFont());
  text.AddText(std::u16string(reinterpret_cast<const char16_t*>(record.text)), font,
               TextOrigin(r, GetTextSize(), b, true));
  if (!text.Points().empty()) graphics_->FillPath(*brush, text);
  return true;
}

bool CWatermarkPainter::DrawPreviewOutline() {
  if (drawingScale == 1.0f) return false;
  if (!IsText()) {
    if (!record.bitmapPath[0]) return true;
    CBitmap bmp(std::u16string(reinterpret_cast<const char16_t*>(record.bitmapPath)));
    if (!LoadBitmap(bmp)) return false;
    const SIZE size = GetBitmapSize(bmp);
    SetTransform(-size.cx / 2.0f, -size.cy / 2.0f, {0, 0}, 0);
    graphics_->DrawImage(bmp, {0, 0, size.cx, size.cy});
    return true;
  }
  if (!record.text[0]) return true;
  // The border width already contains drawingScale, and the anchor is applied after scaling, so
  // the factor is divided out again.
  const int d = static_cast<int>(GetBorderWidth() / drawingScale);
  const SIZE content = GetContentSize();
  const RECT r{0, 0, content.cx, content.cy};
  // The grey shadow goes first, to the right and, with y upward, down; the blue outline then
  // covers most of it. DrawOutline takes its brush from record.color, so the colour is set before
  // each call, and the record is left blue.
  SetTransform(-content.cx / 2.0f, -content.cy / 2.0f, {d, -d}, record.angle);
  record.color = RGB(200, 200, 200);
  DrawOutline(r);
  SetTransform(-content.cx / 2.0f, -content.cy / 2.0f, {0, 0}, record.angle);
  record.color = RGB(0, 0, 255);
  DrawOutline(r);
  return true;
}

}  // namespace Qvpf::Watermarks
