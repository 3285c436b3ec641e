// The paint model (update rectangles, WM_PAINT, BeginPaint/EndPaint), the
// simple painting of the built-in controls into the window surfaces, and
// text through the FreeType faces the GDI realises.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>
#include <utility>
#include <vector>

#include "../gdi/gdi_fonts.h"
#include "internal.h"
#include "stand/surface.h"

namespace qvui {

namespace {

RECT Unite(RECT a, RECT b) {
  RECT r;
  UnionRect(&r, &a, &b);
  return r;
}

}  // namespace

// Marks `r` (client coordinates of h, null: all) for painting; children
// follow when asked or when the window does not clip them.
void Invalidate(HWND h, const RECT* r, bool erase, bool children) {
  Lock g(S().lock);
  Window* w = Peek(h);
  if (!w || !Visible(h)) return;
  RECT client = ClientRectOf(h);
  RECT area = client;
  if (r && !IntersectRect(&area, r, &client)) return;
  if (IsRectEmpty(&area)) {
    if (!w->frame) return;
  } else {
    w->update = w->dirty ? Unite(w->update, area) : area;
    w->dirty = true;
  }
  if (erase) w->erase = true;
  if (!children) return;
  for (HWND c : ChildrenOf(h)) {
    Window* cw = Peek(c);
    RECT inChild;
    RECT cr = cw->rect;
    if (!IntersectRect(&inChild, &area, &cr)) continue;
    OffsetRect(&inChild, -cr.left - cw->client.left, -cr.top - cw->client.top);
    cw->frame = true;
    Invalidate(c, &inChild, erase, true);
  }
}

// The children of `h` over `area` (client coordinates of h) painted again
// after h: the surface keeps one set of pixels, so what h paints covers
// them even where the system would clip them away.
void InvalidateChildrenOver(HWND h, const RECT& area) {
  Lock g(S().lock);
  for (HWND c : ChildrenOf(h)) {
    Window* cw = Peek(c);
    if (!cw || !Visible(c)) continue;
    RECT inChild;
    RECT cr = cw->rect;
    if (!IntersectRect(&inChild, &area, &cr)) continue;
    OffsetRect(&inChild, -cr.left - cw->client.left, -cr.top - cw->client.top);
    cw->frame = true;
    Invalidate(c, &inChild, true, true);
  }
}

void Validate(HWND h) {
  Lock g(S().lock);
  if (Window* w = Peek(h)) {
    w->dirty = w->erase = w->internalPaint = false;
    w->update = RECT{};
  }
}

void PaintNow(HWND h) {
  bool paint;
  {
    Lock g(S().lock);
    Window* w = Peek(h);
    paint = w && w->dirty && Visible(h);
  }
  if (paint) Send(h, WM_PAINT, 0, 0, Stand::Ui::How::Paint);
}

// ---- fonts ----

namespace {

// What a character of a face at a pixel size measures and draws, loaded
// once: every paint and measure of the controls asks for the same few
// glyphs, and each load (and each change of a face's size, which runs the
// face's size program again) costs far more than the copy.
struct CachedGlyph {
  bool loaded = false;  // FT_Load_Char succeeded
  FT_Pos advance = 0;
  bool rendered = false;  // and so did its rendering
  int left = 0, top = 0;
  unsigned width = 0, rows = 0;
  std::vector<unsigned char> coverage;  // rows × width
};

struct FaceCache {
  FT_Library library = nullptr;
  std::map<const Stand::GdiFonts::Face*, FT_Face> faces;
  std::map<FT_Face, FT_UInt> sizeSet;  // the pixel size each face was last set to
  std::map<std::pair<FT_Face, FT_UInt>, std::pair<FT_Pos, FT_Pos>> metrics;  // ascender, descender
  std::map<std::tuple<FT_Face, FT_UInt, char16_t>, CachedGlyph> glyphs;
};

FaceCache& Faces() {
  static FaceCache* c = [] {
    auto* f = new FaceCache;
    FT_Init_FreeType(&f->library);
    return f;
  }();
  return *c;
}

// The face of `font` and its pixel size (`*pixels`); null without installed
// faces.
FT_Face FaceFor(HFONT font, bool* bold, FT_UInt* pixels) {
  LOGFONTW lf{};
  if (!font || !Stand::GdiFonts::Get(font, &lf)) {
    lf = LOGFONTW{};
    lf.lfHeight = -Scale(11);
    lf.lfWeight = 400;
  }
  bool simBold = false, simItalic = false;
  const Stand::GdiFonts::Face* face = Stand::GdiFonts::Match(lf, &simBold, &simItalic);
  if (!face) return nullptr;
  FaceCache& c = Faces();
  if (!c.library) return nullptr;
  FT_Face ft = nullptr;
  auto it = c.faces.find(face);
  if (it != c.faces.end()) {
    ft = it->second;
  } else {
    if (FT_New_Memory_Face(c.library, face->bytes.data(), FT_Long(face->bytes.size()), 0, &ft) != 0) return nullptr;
    c.faces[face] = ft;
  }
  int height = lf.lfHeight == 0 ? -MulDiv(12, static_cast<int>(S().dpi), 72) : lf.lfHeight;
  if (height < 0) {
    *pixels = static_cast<FT_UInt>(std::min(-height, 500));
  } else {
    // A positive height is the cell: ascent + descent.
    int units = ft->ascender - ft->descender;
    int em = units > 0 ? MulDiv(std::min(height, 500), ft->units_per_EM, units) : height;
    *pixels = static_cast<FT_UInt>(std::max(em, 1));
  }
  // A bold face is drawn as it is; only a family without one is emboldened.
  if (bold) *bold = simBold;
  return ft;
}

// Sets the face to the size when it is not at it already.
void SetSize(FT_Face ft, FT_UInt pixels) {
  auto [it, fresh] = Faces().sizeSet.emplace(ft, pixels);
  if (!fresh && it->second == pixels) return;
  it->second = pixels;
  FT_Set_Pixel_Sizes(ft, 0, pixels);
}

// The face's ascender and descender at the size (26.6 pixels).
std::pair<FT_Pos, FT_Pos> SizeMetrics(FT_Face ft, FT_UInt pixels) {
  auto key = std::make_pair(ft, pixels);
  auto& metrics = Faces().metrics;
  if (auto it = metrics.find(key); it != metrics.end()) return it->second;
  SetSize(ft, pixels);
  const auto m = std::make_pair(ft->size->metrics.ascender, ft->size->metrics.descender);
  metrics.emplace(key, m);
  return m;
}

// A character loaded as FT_LOAD_RENDER loads it: hinted, then rendered in
// grey (its advance is FT_LOAD_DEFAULT's, which only leaves the rendering out).
const CachedGlyph& GlyphOf(FT_Face ft, FT_UInt pixels, char16_t c) {
  auto key = std::make_tuple(ft, pixels, c);
  auto& glyphs = Faces().glyphs;
  if (auto it = glyphs.find(key); it != glyphs.end()) return it->second;
  CachedGlyph g;
  SetSize(ft, pixels);
  if (FT_Load_Char(ft, c, FT_LOAD_DEFAULT) == 0) {
    g.loaded = true;
    g.advance = ft->glyph->advance.x;
    FT_GlyphSlot gs = ft->glyph;
    if (gs->format == FT_GLYPH_FORMAT_BITMAP || FT_Render_Glyph(gs, FT_RENDER_MODE_NORMAL) == 0) {
      g.rendered = true;
      const FT_Bitmap& bm = gs->bitmap;
      g.left = gs->bitmap_left;
      g.top = gs->bitmap_top;
      g.width = bm.width;
      g.rows = bm.rows;
      g.coverage.resize(size_t(bm.width) * bm.rows);
      for (unsigned row = 0; row < bm.rows; ++row)
        for (unsigned col = 0; col < bm.width; ++col)
          g.coverage[size_t(row) * bm.width + col] = bm.buffer[row * bm.pitch + col];
    }
  }
  return glyphs.emplace(key, std::move(g)).first->second;
}

std::mutex& FontLock() {
  static std::mutex m;
  return m;
}

}  // namespace

FontMetrics MetricsOf(HFONT font) {
  std::lock_guard<std::mutex> g(FontLock());
  FontMetrics m;
  FT_UInt pixels = 0;
  FT_Face ft = FaceFor(font ? font : DefaultGuiFont(), nullptr, &pixels);
  if (!ft) return m;
  const auto [ascender, descender] = SizeMetrics(ft, pixels);
  int asc = static_cast<int>((ascender + 63) >> 6);
  int desc = static_cast<int>((-descender + 63) >> 6);
  m.ascent = asc;
  m.height = asc + desc;
  // The dialog manager's average: the 52 Latin letters.
  long sum = 0;
  for (char16_t c : std::u16string(u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"))
    if (const CachedGlyph& g = GlyphOf(ft, pixels, c); g.loaded) sum += (g.advance + 32) >> 6;
  m.avgWidth = static_cast<int>((sum / 26 + 1) / 2);
  return m;
}

int TextWidth(HFONT font, std::u16string_view text) {
  std::lock_guard<std::mutex> g(FontLock());
  FT_UInt pixels = 0;
  FT_Face ft = FaceFor(font ? font : DefaultGuiFont(), nullptr, &pixels);
  if (!ft) return static_cast<int>(text.size()) * 7;
  int w = 0;
  for (char16_t c : text)
    if (const CachedGlyph& g = GlyphOf(ft, pixels, c); g.loaded) w += static_cast<int>((g.advance + 32) >> 6);
  return w;
}

HFONT DialogFont(const std::u16string& face, int points) {
  LOGFONTW lf{};
  lf.lfHeight = -MulDiv(points, static_cast<int>(S().dpi), 72);
  lf.lfWeight = 400;
  lf.lfCharSet = 1;
  size_t n = std::min<size_t>(face.size(), LF_FACESIZE - 1);
  face.copy(lf.lfFaceName, n);
  return CreateFontIndirectW(&lf);
}

HFONT DefaultGuiFont() {
  static HFONT font = nullptr;
  static UINT dpi = 0;
  Lock g(S().lock);
  // Made again after a reset of the GDI's fonts or a change of dpi.
  if (!font || dpi != S().dpi || !Stand::GdiFonts::Known(font)) {
    dpi = S().dpi;
    font = DialogFont(u"MS Shell Dlg", 8);
  }
  return font;
}

// ---- the canvas ----

void Canvas::Pixel(int x, int y, COLORREF c) {
  x += ox;
  y += oy;
  if (x < clip.left || x >= clip.right || y < clip.top || y >= clip.bottom) return;
  pixels[static_cast<size_t>(y) * width + x] = Stand::Surface::PixelOf(c);
}

void Canvas::Blend(int x, int y, COLORREF c, int alpha) {
  x += ox;
  y += oy;
  if (alpha <= 0 || x < clip.left || x >= clip.right || y < clip.top || y >= clip.bottom) return;
  uint32_t& p = pixels[static_cast<size_t>(y) * width + x];
  uint32_t src = Stand::Surface::PixelOf(c);
  auto mix = [alpha](uint32_t a, uint32_t b) { return (a * alpha + b * (255 - alpha) + 127) / 255; };
  uint32_t r = mix((src >> 16) & 0xFF, (p >> 16) & 0xFF), gr = mix((src >> 8) & 0xFF, (p >> 8) & 0xFF),
           b = mix(src & 0xFF, p & 0xFF);
  p = (r << 16) | (gr << 8) | b;
}

void Canvas::Fill(RECT r, COLORREF c) {
  if (!pixels) return;
  OffsetRect(&r, ox, oy);
  RECT d;
  if (!IntersectRect(&d, &r, &clip)) return;
  uint32_t v = Stand::Surface::PixelOf(c);
  for (LONG y = d.top; y < d.bottom; ++y) std::fill(pixels + y * width + d.left, pixels + y * width + d.right, v);
}

void Canvas::Frame(RECT r, COLORREF c, int t) {
  Fill(RECT{r.left, r.top, r.right, r.top + t}, c);
  Fill(RECT{r.left, r.bottom - t, r.right, r.bottom}, c);
  Fill(RECT{r.left, r.top, r.left + t, r.bottom}, c);
  Fill(RECT{r.right - t, r.top, r.right, r.bottom}, c);
}

int Canvas::Text(int x, int y, std::u16string_view text, HFONT font, COLORREF c) {
  if (!pixels) return 0;
  std::lock_guard<std::mutex> g(FontLock());
  bool bold = false;
  FT_UInt pixels = 0;
  FT_Face ft = FaceFor(font ? font : DefaultGuiFont(), &bold, &pixels);
  if (!ft) return 0;
  int base = y + static_cast<int>((SizeMetrics(ft, pixels).first + 63) >> 6);
  int pen = x;
  for (char16_t ch : text) {
    const CachedGlyph& g = GlyphOf(ft, pixels, ch);
    if (!g.rendered) continue;
    for (unsigned row = 0; row < g.rows; ++row)
      for (unsigned col = 0; col < g.width; ++col) {
        int a = g.coverage[size_t(row) * g.width + col];
        if (!a) continue;
        int px = pen + g.left + static_cast<int>(col), py = base - g.top + static_cast<int>(row);
        Blend(px, py, c, a);
        if (bold) Blend(px + 1, py, c, a);
      }
    pen += static_cast<int>((g.advance + 32) >> 6);
  }
  return pen - x;
}

void Canvas::TextIn(RECT r, std::u16string_view text, HFONT font, COLORREF c, int align, bool vcentre) {
  int w = TextWidth(font, text);
  FontMetrics m = MetricsOf(font);
  int x = r.left;
  if (align == 1) x = r.left + (r.right - r.left - w) / 2;
  if (align == 2) x = r.right - w;
  int y = vcentre ? r.top + (r.bottom - r.top - m.height) / 2 : r.top;
  RECT saved = clip;
  RECT local = r;
  OffsetRect(&local, ox, oy);
  IntersectRect(&clip, &saved, &local);
  Text(x, y, text, font, c);
  clip = saved;
}

}  // namespace qvui

using namespace qvui;

namespace {

constexpr uintptr_t kPaintDcBase = 0x0DC1'0000;
uintptr_t g_nextPaintDc = 0;

}  // namespace

// The context is the GDI's window context, clipped to the update rectangle;
// without one (a window with no pixels) a context no drawing call knows.
extern "C" HDC BeginPaint(HWND h, LPPAINTSTRUCT ps) {
  if (!ps) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  bool frame, erase;
  RECT update;
  {
    Lock g(S().lock);
    Window* w = Find(h);
    if (!w) return nullptr;
    frame = w->frame;
    erase = w->erase;
    update = w->dirty ? w->update : RECT{};
    w->frame = w->dirty = w->erase = w->internalPaint = false;
    w->update = RECT{};
    // The surface keeps one set of pixels, and the window paints the whole
    // of its update rectangle: every child under it follows, whether the
    // window clips its children (they were not marked) or not (they were
    // marked only under each piece the rectangle was made of).
    if (!IsRectEmpty(&update)) InvalidateChildrenOver(h, update);
  }
  if (frame) Send(h, WM_NCPAINT, 1, 0);
  HDC dc = GetDC(h);
  if (!dc) {
    Lock g(S().lock);
    dc = reinterpret_cast<HDC>(kPaintDcBase + ((g_nextPaintDc++ & 0xFFF) << 4));
  } else if (!IsRectEmpty(&update)) {
    // The context paints the update rectangle only.
    IntersectClipRect(dc, update.left, update.top, update.right, update.bottom);
  }
  *ps = PAINTSTRUCT{};
  ps->hdc = dc;
  ps->rcPaint = update;
  ps->fErase = erase ? (Send(h, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) ? FALSE : TRUE) : FALSE;
  return dc;
}

extern "C" BOOL EndPaint(HWND h, const PAINTSTRUCT* ps) {
  if (!ps) return FALSE;
  auto v = reinterpret_cast<uintptr_t>(ps->hdc);
  if (ps->hdc && (v < kPaintDcBase || v >= kPaintDcBase + 0x10000)) ReleaseDC(h, ps->hdc);
  return TRUE;
}

extern "C" BOOL InvalidateRect(HWND h, const RECT* r, BOOL erase) {
  Lock g(S().lock);
  if (!h) {
    for (const auto& [hw, w] : S().windows)
      if (!IsChildStyle(*w) && hw != Desktop()) Invalidate(hw, nullptr, erase != FALSE, true);
    return TRUE;
  }
  Window* w = Find(h);
  if (!w) return FALSE;
  Invalidate(h, r, erase != FALSE, !(w->style & WS_CLIPCHILDREN));
  return TRUE;
}

extern "C" BOOL ValidateRect(HWND h, const RECT* r) {
  Lock g(S().lock);
  Window* w = Find(h);
  if (!w) return FALSE;
  if (!r) {
    Validate(h);
    return TRUE;
  }
  // A rectangle covering the update validates it; a part leaves it whole.
  RECT u = w->update, both;
  UnionRect(&both, &u, r);
  if (EqualRect(&both, r)) Validate(h);
  return TRUE;
}

extern "C" BOOL GetUpdateRect(HWND h, LPRECT r, BOOL erase) {
  bool dirty;
  {
    Lock g(S().lock);
    Window* w = Find(h);
    if (!w) return FALSE;
    dirty = w->dirty;
    if (r) *r = dirty ? w->update : RECT{};
  }
  if (dirty && erase) {
    HDC dc = GetDC(h);
    Send(h, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    if (dc) ReleaseDC(h, dc);
    Lock g(S().lock);
    if (Window* w = Peek(h)) w->erase = false;
  }
  return dirty ? TRUE : FALSE;
}

extern "C" BOOL UpdateWindow(HWND h) {
  {
    Lock g(S().lock);
    if (!Find(h)) return FALSE;
  }
  PaintNow(h);
  // Children the window's paint left dirty follow at once, in order.
  std::vector<HWND> tree;
  {
    Lock g(S().lock);
    std::function<void(HWND)> walk = [&](HWND p) {
      for (HWND c : ChildrenOf(p)) {
        tree.push_back(c);
        walk(c);
      }
    };
    walk(h);
  }
  for (HWND c : tree) PaintNow(c);
  return TRUE;
}

namespace Stand::Ui {
std::vector<RedrawRecord> TakeRedraws() {
  Lock g(qvui::S().lock);
  std::vector<RedrawRecord> out;
  out.swap(qvui::S().redraws);
  return out;
}
}  // namespace Stand::Ui

extern "C" BOOL RedrawWindow(HWND h, const RECT* r, HRGN, UINT flags) {
  std::vector<HWND> targets;
  {
    Lock g(S().lock);
    S().redraws.push_back(Stand::Ui::RedrawRecord{h, r != nullptr, r ? *r : RECT{}, flags});
    if (!h) h = Desktop();
    Window* w = Find(h);
    if (!w) return FALSE;
    bool children = (flags & RDW_ALLCHILDREN) || (!(flags & RDW_NOCHILDREN) && !(w->style & WS_CLIPCHILDREN));
    targets.push_back(h);
    if (children) {
      std::function<void(HWND)> walk = [&](HWND p) {
        for (HWND c : ChildrenOf(p)) {
          targets.push_back(c);
          walk(c);
        }
      };
      walk(h);
    }
    for (HWND t : targets) {
      Window* tw = Peek(t);
      if (!Visible(t)) continue;
      if (flags & RDW_FRAME) tw->frame = true;
      if (flags & RDW_INVALIDATE) {
        const RECT* area = t == h ? r : nullptr;
        if (t != h && r) {
          // the part of the rectangle over this child
          RECT sub = *r;
          POINT a = ClientOrigin(h), b = ClientOrigin(t);
          OffsetRect(&sub, a.x - b.x, a.y - b.y);
          RECT cl = ClientRectOf(t);
          if (!IntersectRect(&sub, &sub, &cl)) continue;
          Invalidate(t, &sub, (flags & RDW_ERASE) != 0, false);
        } else {
          Invalidate(t, area, (flags & RDW_ERASE) != 0, false);
        }
        if (flags & RDW_NOERASE) tw->erase = false;
      }
      if (flags & RDW_INTERNALPAINT) tw->internalPaint = true;
      if (flags & RDW_NOINTERNALPAINT) tw->internalPaint = false;
      if (flags & RDW_VALIDATE) Validate(t);
    }
  }
  if (flags & (RDW_UPDATENOW | RDW_ERASENOW))
    for (HWND t : targets) PaintNow(t);
  return TRUE;
}
