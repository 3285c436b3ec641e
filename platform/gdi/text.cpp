// Text of raster contexts: fixed faces, metrics, measuring and drawing with
// FreeType, and DrawTextW. Faces and glyph loading are fixed so that every
// measurement is equal in both builds:
// - "MS Shell Dlg", "MS Sans Serif", "Tahoma", "Arial" and every face not
//   named below are DejaVu Sans; "DejaVu Sans Mono" and "DejaVu Serif" are
//   themselves. Weight >= 600 takes the family's bold file, italic its
//   oblique (italic) file; no other simulation.
// - A character the face lacks comes from WQY Zen Hei; there is no other
//   fallback (a character neither has draws the face's missing glyph).
// - Glyphs load one way for measuring and drawing: the face's own hinting
//   at the pixel size, never the auto-hinter, rendered as 8-bit grey
//   coverage; advances are the hinted ones in whole pixels.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <tuple>
#include <unordered_map>

#include "gdi_fonts.h"
#include "raster.h"
#include "stand/package_files.h"
#include "win/kernel.h"
#include "win/text.h"

using namespace Stand::Raster;

namespace {

struct FaceFile {
  FT_Face face = nullptr;
  int family = 0;  // 0 sans, 1 mono, 2 serif, 3 the fallback
  bool bold = false, italic = false;
};

struct Glyph {
  int advance = 0;
  int left = 0, top = 0, width = 0, rows = 0;
  std::vector<uint8_t> coverage;
};

using GlyphKey = std::tuple<const FaceFile*, int, int, unsigned>;

struct GlyphKeyHash {
  size_t operator()(const GlyphKey& k) const {
    uint64_t h = reinterpret_cast<uintptr_t>(std::get<0>(k));
    for (uint64_t part : {uint64_t(uint32_t(std::get<1>(k))), uint64_t(uint32_t(std::get<2>(k))), uint64_t(std::get<3>(k))})
      h = (h ^ part) * 0x100000001B3ull + (h >> 29);
    return size_t(h);
  }
};

struct Faces {
  FT_Library library = nullptr;
  std::map<std::string, std::unique_ptr<FaceFile>> files;
  // Hashed: every character measured or drawn looks its glyph up here, and
  // an ordered map compared the keys' parts a dozen times a character.
  // Nodes do not move, so a glyph handed out stays where it is.
  std::unordered_map<GlyphKey, Glyph, GlyphKeyHash> glyphs;
};

// Used with the raster table's lock held; lives for the process.
Faces& F() {
  static Faces* f = [] {
    auto* faces = new Faces;
    FT_Init_FreeType(&faces->library);
    return faces;
  }();
  return *f;
}

const FaceFile* Load(const char* package, const char* file, int family, bool bold, bool italic) {
  Faces& f = F();
  auto it = f.files.find(file);
  if (it != f.files.end()) return it->second->face ? it->second.get() : nullptr;
  auto ff = std::make_unique<FaceFile>();
  ff->family = family;
  ff->bold = bold;
  ff->italic = italic;
  const std::string path = Stand::PackageFilePath(package, (std::string("/") + file).c_str());
  // Read from the file as glyphs are needed (the fallback face is large).
  if (!path.empty() && f.library && FT_New_Face(f.library, path.c_str(), 0, &ff->face) != 0) ff->face = nullptr;
  if (ff->face && (ff->face->units_per_EM == 0 || !FT_IS_SCALABLE(ff->face))) ff->face = nullptr;
  const FaceFile* result = ff->face ? ff.get() : nullptr;
  f.files[file] = std::move(ff);
  return result;
}

const FaceFile* FaceFor(const LOGFONTW& lf) {
  std::u16string name(lf.lfFaceName, std::find(lf.lfFaceName, lf.lfFaceName + LF_FACESIZE, u'\0'));
  const bool bold = lf.lfWeight >= 600, italic = lf.lfItalic != 0;
  const int k = (bold ? 1 : 0) + (italic ? 2 : 0);
  if (Stand::GdiFonts::SameNoCase(name.c_str(), u"DejaVu Sans Mono")) {
    const char* files[] = {"DejaVuSansMono.ttf", "DejaVuSansMono-Bold.ttf", "DejaVuSansMono-Oblique.ttf",
                           "DejaVuSansMono-BoldOblique.ttf"};
    return Load(k == 0 || k == 1 ? "fonts-dejavu-core" : "fonts-dejavu-extra", files[k], 1, bold, italic);
  }
  if (Stand::GdiFonts::SameNoCase(name.c_str(), u"DejaVu Serif")) {
    const char* files[] = {"DejaVuSerif.ttf", "DejaVuSerif-Bold.ttf", "DejaVuSerif-Italic.ttf",
                           "DejaVuSerif-BoldItalic.ttf"};
    return Load(k == 0 || k == 1 ? "fonts-dejavu-core" : "fonts-dejavu-extra", files[k], 2, bold, italic);
  }
  const char* files[] = {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSans-Oblique.ttf",
                         "DejaVuSans-BoldOblique.ttf"};
  return Load(k == 0 || k == 1 ? "fonts-dejavu-core" : "fonts-dejavu-extra", files[k], 0, bold, italic);
}

const FaceFile* Fallback() { return Load("fonts-wqy-zenhei", "wqy-zenhei.ttc", 3, false, false); }

int Scale(int64_t units, int ppem, int upem) { return int((units * ppem + (units >= 0 ? upem / 2 : -upem / 2)) / upem); }

// A logical font realised at pixel sizes.
struct Realised {
  const FaceFile* face = nullptr;
  int ppem = 0, ppemX = 0;
  TEXTMETRICW tm{};
  bool underline = false, strike = false;
  int underlinePos = 0, underlineThick = 1, strikePos = 0;
};

bool Realise(HFONT font, int dpiX, int dpiY, Realised* r) {
  LOGFONTW lf{};
  if (!FontOf(font, dpiY, &lf)) return false;
  r->face = FaceFor(lf);
  if (!r->face) {
    SetLastError(ERROR_NOT_SUPPORTED);  // the fonts are not installed
    return false;
  }
  FT_Face ft = r->face->face;
  const int upem = ft->units_per_EM;
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2));
  const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(ft, FT_SFNT_HHEA));
  const auto* post = static_cast<const TT_Postscript*>(FT_Get_Sfnt_Table(ft, FT_SFNT_POST));
  const int winAscent = os2 ? os2->usWinAscent : ft->ascender;
  const int winDescent = os2 ? os2->usWinDescent : -ft->descender;
  const int cell = std::max(1, winAscent + winDescent);
  int ppem;
  if (lf.lfHeight < 0) ppem = -lf.lfHeight;
  else if (lf.lfHeight > 0) ppem = Scale(lf.lfHeight, upem, cell);
  else ppem = Scale(MulDiv(16, dpiY, 96), upem, cell);  // the default size: a 16-pixel cell at 96 dpi
  ppem = std::clamp(ppem, 1, 2000);
  const int avgUnits = os2 && os2->xAvgCharWidth > 0 ? os2->xAvgCharWidth : upem / 2;
  int ppemX = ppem;
  if (lf.lfWidth > 0) ppemX = std::clamp(Scale(int64_t(lf.lfWidth) * upem, 1, avgUnits), 1, 2000);
  r->ppem = ppem;
  r->ppemX = ppemX;
  TEXTMETRICW& tm = r->tm;
  tm.tmAscent = Scale(winAscent, ppem, upem);
  tm.tmDescent = Scale(winDescent, ppem, upem);
  tm.tmHeight = tm.tmAscent + tm.tmDescent;
  tm.tmInternalLeading = tm.tmHeight - ppem;
  if (hhea) {
    const int gap = hhea->Line_Gap - ((winAscent + winDescent) - (hhea->Ascender - hhea->Descender));
    tm.tmExternalLeading = std::max(0, Scale(gap, ppem, upem));
  }
  tm.tmAveCharWidth = Scale(avgUnits, ppemX, upem);
  tm.tmMaxCharWidth = Scale(ft->bbox.xMax - ft->bbox.xMin, ppemX, upem);
  tm.tmWeight = r->face->bold ? 700 : 400;
  tm.tmDigitizedAspectX = dpiX;
  tm.tmDigitizedAspectY = dpiY;
  tm.tmFirstChar = 0x20;
  tm.tmLastChar = 0xFFFC;
  tm.tmDefaultChar = 0x1F;
  tm.tmBreakChar = 0x20;
  tm.tmItalic = r->face->italic ? 0xFF : 0;
  tm.tmUnderlined = lf.lfUnderline ? 0xFF : 0;
  tm.tmStruckOut = lf.lfStrikeOut ? 0xFF : 0;
  const BYTE pitch[] = {0x27, 0x36, 0x17};  // variable, vector, TrueType; swiss, modern, roman
  tm.tmPitchAndFamily = pitch[std::min(r->face->family, 2)];
  tm.tmCharSet = lf.lfCharSet == DEFAULT_CHARSET ? 0 : lf.lfCharSet;
  r->underline = lf.lfUnderline != 0;
  r->strike = lf.lfStrikeOut != 0;
  r->underlinePos = post ? -Scale(post->underlinePosition, ppem, upem) : 1;
  r->underlineThick = post ? std::max(1, Scale(post->underlineThickness, ppem, upem)) : 1;
  r->strikePos = os2 ? Scale(os2->yStrikeoutPosition, ppem, upem) : tm.tmAscent / 3;
  if (r->underlinePos < 1) r->underlinePos = 1;
  return true;
}

bool Realise(const Dc& dc, Realised* r) { return Realise(dc.s.font, dc.dpiX, dc.dpiY, r); }

const Glyph& GlyphOf(const FaceFile* face, int ppemX, int ppem, unsigned index) {
  Faces& f = F();
  auto key = std::make_tuple(face, ppemX, ppem, index);
  auto it = f.glyphs.find(key);
  if (it != f.glyphs.end()) return it->second;
  Glyph g;
  FT_Face ft = face->face;
  if (FT_Set_Pixel_Sizes(ft, FT_UInt(ppemX), FT_UInt(ppem)) == 0 &&
      FT_Load_Glyph(ft, index, FT_LOAD_DEFAULT | FT_LOAD_NO_AUTOHINT | FT_LOAD_TARGET_NORMAL) == 0) {
    g.advance = int((ft->glyph->advance.x + 32) >> 6);
    if (FT_Render_Glyph(ft->glyph, FT_RENDER_MODE_NORMAL) == 0) {
      const FT_Bitmap& bm = ft->glyph->bitmap;
      g.left = ft->glyph->bitmap_left;
      g.top = ft->glyph->bitmap_top;
      g.width = int(bm.width);
      g.rows = int(bm.rows);
      g.coverage.resize(size_t(g.width) * size_t(g.rows));
      for (int y = 0; y < g.rows; ++y)
        if (bm.buffer) std::memcpy(&g.coverage[size_t(y) * size_t(g.width)], bm.buffer + ptrdiff_t(y) * bm.pitch, size_t(g.width));
    }
  }
  return f.glyphs.emplace(key, std::move(g)).first->second;
}

struct Placed {
  const FaceFile* face;
  unsigned index;
  int advance;
  // At the size the run was shaped for, which is the size it is drawn at.
  const Glyph* glyph;
};

// Code points (a surrogate pair is one) with their face and advance.
std::vector<Placed> Shape(const Realised& r, const char16_t* s, size_t n, std::vector<size_t>* unitOf = nullptr) {
  std::vector<Placed> out;
  const FaceFile* fallback = nullptr;
  bool fallbackTried = false;
  for (size_t i = 0; i < n; ++i) {
    const size_t start = i;
    char32_t cp = s[i];
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000)
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[++i] - 0xDC00);
    const FaceFile* face = r.face;
    unsigned index = FT_Get_Char_Index(face->face, cp);
    if (!index && cp >= 0x20) {
      if (!fallbackTried) fallback = Fallback(), fallbackTried = true;
      const unsigned other = fallback ? FT_Get_Char_Index(fallback->face, cp) : 0;
      if (other) face = fallback, index = other;
    }
    const Glyph& g = GlyphOf(face, r.ppemX, r.ppem, index);
    out.push_back(Placed{face, index, g.advance, &g});
    if (unitOf) unitOf->push_back(start);
  }
  return out;
}

int Width(const std::vector<Placed>& run) {
  int w = 0;
  for (const Placed& p : run) w += p.advance;
  return w;
}

int WidthOf(const Realised& r, const std::u16string& s) { return Width(Shape(r, s.data(), s.size())); }

uint32_t Rgb(COLORREF c) { return uint32_t(GetRValue(c)) << 16 | uint32_t(GetGValue(c)) << 8 | GetBValue(c); }

RECT Meet(const RECT& a, const RECT& b) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  return r;
}

void FillDevice(Bitmap& b, const RECT& r, COLORREF c) {
  const uint32_t raw = b.Nearest(c);
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x) b.Put(x, y, raw);
}

// Draws a run with its top-left cell corner at device (x, y); `marks` are
// glyph positions to underline (DrawTextW's prefixes).
void DrawRun(Dc& dc, const Realised& r, const std::vector<Placed>& run, int x, int y, const RECT& clip, bool opaque,
             const std::vector<size_t>& marks, const INT* dx = nullptr) {
  Bitmap* b = TargetOf(dc);
  if (!b) return;
  int width = 0;
  for (size_t i = 0; i < run.size(); ++i) width += dx ? dx[i] : run[i].advance;
  if (opaque) FillDevice(*b, Meet(RECT{x, y, x + width, y + r.tm.tmHeight}, clip), dc.s.bkColor);
  const COLORREF text = dc.s.textColor;
  const uint32_t t = Rgb(text);
  const int baseline = y + r.tm.tmAscent;
  int pen = x;
  auto line = [&](int x0, int x1, int top, int thick) {
    FillDevice(*b, Meet(RECT{x0, top, x1, top + thick}, clip), text);
  };
  for (size_t i = 0; i < run.size(); ++i) {
    const Glyph& g = *run[i].glyph;
    const int gx = pen + g.left, gy = baseline - g.top;
    // Only the rows and columns inside the clip (most of a long text is
    // outside a small page).
    const int rowEnd = int(std::min<int64_t>(g.rows, int64_t(clip.bottom) - gy));
    const int colBegin = int(std::clamp<int64_t>(int64_t(clip.left) - gx, 0, g.width));
    const int colEnd = int(std::min<int64_t>(g.width, int64_t(clip.right) - gx));
    for (int row = int(std::clamp<int64_t>(int64_t(clip.top) - gy, 0, g.rows)); row < rowEnd; ++row) {
      const int py = gy + row;
      for (int col = colBegin; col < colEnd; ++col) {
        const int px = gx + col;
        const unsigned a = g.coverage[size_t(row) * size_t(g.width) + size_t(col)];
        if (!a) continue;
        if (b->Mono()) {
          if (a >= 128) b->Put(px, py, b->Nearest(text));
          continue;
        }
        const COLORREF d = b->ColorOf(b->Get(px, py));
        auto mix = [&](unsigned tc, unsigned dc8) { return (tc * a + dc8 * (255 - a) + 127) / 255; };
        const COLORREF c = RGB(mix((t >> 16) & 0xFF, GetRValue(d)), mix((t >> 8) & 0xFF, GetGValue(d)),
                               mix(t & 0xFF, GetBValue(d)));
        b->Put(px, py, b->Nearest(c));
      }
    }
    const int adv = dx ? dx[i] : run[i].advance;
    if (std::find(marks.begin(), marks.end(), i) != marks.end())
      line(pen, pen + adv, baseline + r.underlinePos, r.underlineThick);
    pen += adv;
  }
  if (r.underline) line(x, x + width, baseline + r.underlinePos, r.underlineThick);
  if (r.strike) line(x, x + width, baseline - r.strikePos, r.underlineThick);
}

// TextOut's and ExtTextOut's placement by the text alignment.
BOOL TextAt(Dc& dc, int x, int y, const RECT* opaqueRect, const RECT* clipRect, const char16_t* s, size_t n,
            const INT* dx) {
  Realised r;
  if (!Realise(dc, &r)) return FALSE;
  std::vector<size_t> units;
  const std::vector<Placed> run = Shape(r, s, n, &units);
  std::vector<INT> perGlyph;
  if (dx) {
    // lpDx gives one advance per character unit; a pair's second unit adds.
    for (size_t i = 0; i < run.size(); ++i) {
      const size_t end = i + 1 < run.size() ? units[i + 1] : n;
      INT a = 0;
      for (size_t k = units[i]; k < end; ++k) a += dx[k];
      perGlyph.push_back(a);
    }
  }
  int width = 0;
  for (size_t i = 0; i < run.size(); ++i) width += dx ? perGlyph[i] : run[i].advance;
  const bool updateCp = (dc.s.textAlign & TA_UPDATECP) != 0;
  const POINT ref = updateCp ? dc.s.position : POINT{x, y};
  const UINT horizontal = dc.s.textAlign & TA_CENTER, vertical = dc.s.textAlign & TA_BASELINE;
  int left = ref.x - (horizontal == TA_CENTER ? width / 2 : horizontal == TA_RIGHT ? width : 0);
  int top = ref.y - (vertical == TA_BASELINE ? r.tm.tmAscent : vertical == TA_BOTTOM ? r.tm.tmHeight : 0);
  const POINT d = ToDevice(dc, left, top);
  RECT clip = ClipOf(dc);
  if (opaqueRect) {
    const POINT a = ToDevice(dc, opaqueRect->left, opaqueRect->top);
    const POINT b = ToDevice(dc, opaqueRect->right, opaqueRect->bottom);
    if (Bitmap* bm = TargetOf(dc)) FillDevice(*bm, Meet(RECT{a.x, a.y, b.x, b.y}, clip), dc.s.bkColor);
  }
  if (clipRect) {
    const POINT a = ToDevice(dc, clipRect->left, clipRect->top);
    const POINT b = ToDevice(dc, clipRect->right, clipRect->bottom);
    clip = Meet(clip, RECT{a.x, a.y, b.x, b.y});
  }
  DrawRun(dc, r, run, d.x, d.y, clip, dc.s.bkMode == OPAQUE && !opaqueRect, {}, dx ? perGlyph.data() : nullptr);
  if (updateCp && horizontal != TA_CENTER)
    dc.s.position.x = horizontal == TA_RIGHT ? ref.x - width : ref.x + width;
  return TRUE;
}

// ---- DrawTextW ----

struct Line {
  std::u16string text;
  std::vector<size_t> marks;  // positions (in `text`) of prefixed characters
};

// "&x" marks x, "&&" is "&"; a lone "&" at the end is dropped.
Line Prefixed(const std::u16string& s, bool noPrefix) {
  Line out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (!noPrefix && s[i] == u'&') {
      if (i + 1 >= s.size()) break;
      ++i;
      if (s[i] != u'&') out.marks.push_back(out.text.size());
    }
    out.text += s[i];
  }
  return out;
}

Line Slice(const Line& l, size_t from, size_t to) {
  Line out;
  out.text = l.text.substr(from, to - from);
  for (size_t m : l.marks)
    if (m >= from && m < to) out.marks.push_back(m - from);
  return out;
}

// Breaks a line at spaces to fit `width`; a word wider than the width
// stays whole unless `breakWords` (DT_EDITCONTROL).
std::vector<Line> Wrap(const Realised& r, const Line& l, int width, bool breakWords) {
  std::vector<Line> out;
  const std::u16string& s = l.text;
  const size_t n = s.size();
  auto wordEnd = [&](size_t pos) {
    while (pos < n && s[pos] == u' ') ++pos;
    while (pos < n && s[pos] != u' ') ++pos;
    return pos;
  };
  size_t start = 0;
  while (start < n) {
    size_t cut = std::u16string::npos;
    for (size_t pos = start; pos < n;) {
      const size_t next = wordEnd(pos);
      if (WidthOf(r, s.substr(start, next - start)) > width) break;
      cut = pos = next;
    }
    if (cut == std::u16string::npos) {
      // The first word alone is too wide.
      const size_t next = wordEnd(start);
      cut = next;
      if (breakWords) {
        size_t k = start + 1;
        while (k < next && WidthOf(r, s.substr(start, k + 1 - start)) <= width) ++k;
        cut = k;
      }
    }
    size_t visible = cut;
    while (visible > start && s[visible - 1] == u' ') --visible;
    out.push_back(Slice(l, start, visible));
    start = cut;
    while (start < n && s[start] == u' ') ++start;
  }
  if (out.empty()) out.push_back(Line{});
  return out;
}

// The line shortened to fit `width` with "..." at its end: by characters
// (DT_END_ELLIPSIS) or by whole words first (DT_WORD_ELLIPSIS).
Line Ellipsis(const Realised& r, const Line& l, int width, bool byWords) {
  if (WidthOf(r, l.text) <= width) return l;
  const std::u16string dots = u"...";
  size_t keep = l.text.size();
  if (byWords) {
    while (keep > 0) {
      size_t k = keep;
      while (k > 0 && l.text[k - 1] != u' ') --k;
      while (k > 0 && l.text[k - 1] == u' ') --k;
      if (k == 0) break;
      keep = k;
      if (WidthOf(r, l.text.substr(0, keep) + dots) <= width) break;
    }
  }
  while (keep > 0 && WidthOf(r, l.text.substr(0, keep) + dots) > width) --keep;
  Line out = Slice(l, 0, keep);
  out.text += dots;
  return out;
}

}  // namespace

namespace {

// ---- glyph outlines ----

struct OutlineSink {
  std::vector<Stand::Paths::Point>* out;
  size_t figure = 0;  // index of the figure's move
  bool open = false;
  double ox = 0, oy = 0;  // the glyph's origin in text space (y down)
  double cs = 1, sn = 0, rx = 0, ry = 0;
  double lastX = 0, lastY = 0;

  // Text space (glyph units of 1/64 pixel, y up from the origin) to the
  // logical plane: along the baseline turned by the escapement.
  void Put(const FT_Vector* v, BYTE type) {
    const double u = ox + v->x / 64.0, w = oy - v->y / 64.0;
    out->push_back(Stand::Paths::Point{rx + u * cs + w * sn, ry - u * sn + w * cs, type});
  }
  void Close() {
    if (!open) return;
    // The outline's last segment returns to its start: a line that only
    // does that is left to the closing.
    if (out->size() > figure + 2 && out->back().type == PT_LINETO && out->back().x == (*out)[figure].x &&
        out->back().y == (*out)[figure].y)
      out->pop_back();
    out->back().type |= PT_CLOSEFIGURE;
    open = false;
  }
};

int MoveTo(const FT_Vector* to, void* user) {
  auto* k = static_cast<OutlineSink*>(user);
  k->Close();
  k->figure = k->out->size();
  k->open = true;
  k->Put(to, PT_MOVETO);
  k->lastX = to->x, k->lastY = to->y;
  return 0;
}

int LineTo(const FT_Vector* to, void* user) {
  auto* k = static_cast<OutlineSink*>(user);
  k->Put(to, PT_LINETO);
  k->lastX = to->x, k->lastY = to->y;
  return 0;
}

// A quadratic segment from P0 over C to P2 is the cubic P0 + 2/3 (C − P0),
// P2 + 2/3 (C − P2), P2, exactly.
int ConicTo(const FT_Vector* c, const FT_Vector* to, void* user) {
  auto* k = static_cast<OutlineSink*>(user);
  const double x0 = k->lastX, y0 = k->lastY;
  const double c1x = x0 + 2.0 / 3.0 * (c->x - x0), c1y = y0 + 2.0 / 3.0 * (c->y - y0);
  const double c2x = to->x + 2.0 / 3.0 * (c->x - to->x), c2y = to->y + 2.0 / 3.0 * (c->y - to->y);
  auto put = [&](double x, double y, BYTE type) {
    const double u = k->ox + x / 64.0, w = k->oy - y / 64.0;
    k->out->push_back(Stand::Paths::Point{k->rx + u * k->cs + w * k->sn, k->ry - u * k->sn + w * k->cs, type});
  };
  put(c1x, c1y, PT_BEZIERTO);
  put(c2x, c2y, PT_BEZIERTO);
  put(to->x, to->y, PT_BEZIERTO);
  k->lastX = to->x, k->lastY = to->y;
  return 0;
}

int CubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
  auto* k = static_cast<OutlineSink*>(user);
  k->Put(c1, PT_BEZIERTO);
  k->Put(c2, PT_BEZIERTO);
  k->Put(to, PT_BEZIERTO);
  k->lastX = to->x, k->lastY = to->y;
  return 0;
}

// The escapement's turn; exact at quarter turns.
void Turn(LONG escapement, double* cs, double* sn) {
  const double a = escapement / 10.0 * M_PI / 180.0;
  *cs = std::cos(a);
  *sn = std::sin(a);
  if (escapement % 900 == 0) {
    *cs = std::round(*cs);
    *sn = std::round(*sn);
  }
}

}  // namespace

namespace Stand::Paths {

// With the raster table's lock held (the faces are kept under it).
bool GlyphOutlines(HFONT font, int dpiX, int dpiY, double refX, double refY, UINT align, const char16_t* s, size_t n,
                   std::vector<Point>* out, int* advance) {
  Realised r;
  LOGFONTW lf{};
  if (!FontOf(font, dpiY, &lf) || !Realise(font, dpiX, dpiY, &r)) return false;
  const std::vector<Placed> run = Shape(r, s, n);
  const int width = Width(run);
  if (advance) *advance = width;
  OutlineSink k;
  k.out = out;
  k.rx = refX;
  k.ry = refY;
  Turn(lf.lfEscapement, &k.cs, &k.sn);
  const UINT horizontal = align & TA_CENTER, vertical = align & TA_BASELINE;
  const double along = horizontal == TA_CENTER ? -double(width / 2) : horizontal == TA_RIGHT ? -double(width) : 0.0;
  const double top = vertical == TA_BASELINE ? -double(r.tm.tmAscent) : vertical == TA_BOTTOM ? -double(r.tm.tmHeight) : 0.0;
  FT_Outline_Funcs funcs{};
  funcs.move_to = MoveTo;
  funcs.line_to = LineTo;
  funcs.conic_to = ConicTo;
  funcs.cubic_to = CubicTo;
  int pen = 0;
  for (const Placed& p : run) {
    FT_Face ft = p.face->face;
    // Unhinted at the pixel size: the outline as designed, scaled.
    if (FT_Set_Pixel_Sizes(ft, FT_UInt(r.ppemX), FT_UInt(r.ppem)) == 0 &&
        FT_Load_Glyph(ft, p.index, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0 &&
        ft->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
      k.ox = along + pen;
      k.oy = top + r.tm.tmAscent;
      k.open = false;
      FT_Outline_Decompose(&ft->glyph->outline, &funcs, &k);
      k.Close();
    }
    pen += p.advance;
  }
  return true;
}

}  // namespace Stand::Paths

namespace {

struct TextState {
  HFONT font = nullptr;
  int dpiX = 96, dpiY = 96;
  UINT align = 0;
  POINT position{};
  bool printer = false;
};

bool StateOf(HDC hdc, TextState* st) {
  if (Stand::PrintDc::Is(hdc)) {
    st->printer = true;
    st->align = GetTextAlign(hdc);
    return Stand::PrintDc::FontAndDpi(hdc, &st->font, &st->dpiX, &st->dpiY) &&
           Stand::PrintDc::Position(hdc, &st->position, nullptr);
  }
  Table& t = Objects();
  std::lock_guard<std::mutex> g(t.lock);
  Dc* dc = FindDc(hdc);
  if (!dc) return false;
  st->font = dc->s.font;
  st->dpiX = dc->dpiX;
  st->dpiY = dc->dpiY;
  st->align = dc->s.textAlign;
  st->position = dc->s.position;
  return true;
}

// TextOutW inside a bracket: the string's glyph outlines added at the place
// it would be drawn; with `fill` (a bitmap context under a world transform,
// no bracket) filled there in the text colour instead.
BOOL RecordText(HDC hdc, int x, int y, const char16_t* s, size_t n, const UINT* forcedAlign, bool fill = false) {
  TextState st;
  Stand::Paths::Mapping m;
  if (!StateOf(hdc, &st)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (n == 0) return TRUE;
  const UINT align = forcedAlign ? *forcedAlign : st.align;
  const bool updateCp = (align & TA_UPDATECP) != 0;
  const POINT ref = updateCp ? st.position : POINT{x, y};
  std::vector<Stand::Paths::Point> pts;
  int width = 0;
  {
    Table& t = Objects();
    std::lock_guard<std::mutex> g(t.lock);
    if (!Stand::Paths::GlyphOutlines(st.font, st.dpiX, st.dpiY, ref.x, ref.y, align, s, n, &pts, &width)) return FALSE;
    if (!st.printer) {
      Dc* dc = FindDc(hdc);
      if (!dc) return FALSE;
      m = MappingOf(*dc);
    }
  }
  if (st.printer && !Stand::PrintDc::MappingOf(hdc, &m)) return FALSE;
  for (Stand::Paths::Point& p : pts) {
    double dx, dy;
    m.ToDevice(p.x, p.y, &dx, &dy);
    p.x = dx, p.y = dy;
  }
  if (!(fill ? Stand::Paths::FillGlyphs(hdc, pts, GetTextColor(hdc)) : Stand::Paths::AddDevicePoints(hdc, pts)))
    return FALSE;
  const UINT horizontal = align & TA_CENTER;
  if (updateCp && horizontal != TA_CENTER) {
    const POINT to{horizontal == TA_RIGHT ? ref.x - width : ref.x + width, ref.y};
    Stand::Paths::Position(hdc, nullptr, &to);
  }
  return TRUE;
}

// ---- DrawTextW's layout ----

struct Placement {
  Line line;
  int x = 0, y = 0;
};

// The lines of a DrawTextW call and where they go; the answer DrawTextW
// gives. With DT_CALCRECT the rectangle is set and nothing is placed.
int Layout(const Realised& r, const char16_t* lpchText, int cchText, LPRECT lprc, UINT format,
           std::vector<Placement>* placed) {
  std::u16string text;
  if (cchText < 0) text = lpchText;
  else if (cchText > 0) text.assign(lpchText, size_t(cchText));
  const int width = lprc->right - lprc->left;
  const int height = r.tm.tmHeight;
  // Lines: the text's own breaks unless single-line, then word wrapping.
  std::vector<Line> lines;
  auto add = [&](const std::u16string& piece) {
    Line l = Prefixed(piece, (format & DT_NOPREFIX) != 0);
    if (format & DT_EXPANDTABS) {
      std::u16string spaced;
      for (char16_t ch : l.text) spaced += ch == u'\t' ? std::u16string(8, u' ') : std::u16string(1, ch);
      l.text = spaced;
    }
    if ((format & DT_WORDBREAK) && !(format & DT_SINGLELINE)) {
      for (Line& w : Wrap(r, l, width, (format & DT_EDITCONTROL) != 0)) lines.push_back(std::move(w));
    } else {
      lines.push_back(std::move(l));
    }
  };
  if (format & DT_SINGLELINE) {
    std::u16string one;
    for (char16_t ch : text) one += (ch == u'\r' || ch == u'\n') ? u' ' : ch;
    add(one);
  } else {
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
      if (i == text.size() || text[i] == u'\n' || text[i] == u'\r') {
        add(text.substr(start, i - start));
        if (i + 1 < text.size() && text[i] == u'\r' && text[i + 1] == u'\n') ++i;
        start = i + 1;
      }
    }
  }
  if (format & (DT_END_ELLIPSIS | DT_WORD_ELLIPSIS))
    for (Line& l : lines) l = Ellipsis(r, l, width, (format & DT_WORD_ELLIPSIS) && !(format & DT_END_ELLIPSIS));
  int widest = 0;
  for (const Line& l : lines) widest = std::max(widest, WidthOf(r, l.text));
  const int total = int(lines.size()) * height;
  if (format & DT_CALCRECT) {
    lprc->right = lprc->left + widest;
    lprc->bottom = lprc->top + total;
    return total;
  }
  int top = lprc->top;
  if (format & DT_SINGLELINE) {
    if (format & DT_VCENTER) top = lprc->top + (lprc->bottom - lprc->top - height) / 2;
    else if (format & DT_BOTTOM) top = lprc->bottom - height;
  }
  int y = top;
  for (Line& l : lines) {
    const int w = WidthOf(r, l.text);
    int x = lprc->left;
    if (format & DT_CENTER) x = lprc->left + (width - w) / 2;
    else if (format & DT_RIGHT) x = lprc->right - w;
    placed->push_back(Placement{std::move(l), x, y});
    y += height;
  }
  if (format & (DT_VCENTER | DT_BOTTOM) && (format & DT_SINGLELINE)) return top - lprc->top + total;
  return total;
}

}  // namespace

namespace Stand::Raster {

bool FontOf(HFONT font, int dpi, LOGFONTW* lf) {
  if (!Stand::GdiFonts::Get(font, lf)) return false;
  if (font == Stand::GdiFonts::GuiFont()) lf->lfHeight = -MulDiv(8, dpi, 72);
  return true;
}

}  // namespace Stand::Raster

extern "C" {

BOOL GetTextMetricsW(HDC hdc, LPTEXTMETRICW lptm) {
  TextState st;
  if (!lptm || !StateOf(hdc, &st)) return FALSE;
  Table& t = Objects();
  std::lock_guard<std::mutex> g(t.lock);
  Realised r;
  if (!Realise(st.font, st.dpiX, st.dpiY, &r)) return FALSE;
  *lptm = r.tm;
  return TRUE;
}

BOOL GetTextExtentPoint32W(HDC hdc, LPCWSTR lpString, int c, LPSIZE psizl) {
  TextState st;
  if (!psizl || c < 0 || (c > 0 && !lpString) || !StateOf(hdc, &st)) return FALSE;
  Table& t = Objects();
  std::lock_guard<std::mutex> g(t.lock);
  Realised r;
  if (!Realise(st.font, st.dpiX, st.dpiY, &r)) return FALSE;
  psizl->cx = Width(Shape(r, lpString, size_t(c)));
  psizl->cy = r.tm.tmHeight;
  return TRUE;
}

int GetTextFaceW(HDC hdc, int c, LPWSTR lpName) {
  TextState st;
  if (!StateOf(hdc, &st)) return 0;
  Table& t = Objects();
  std::lock_guard<std::mutex> g(t.lock);
  Realised r;
  if (!Realise(st.font, st.dpiX, st.dpiY, &r)) return 0;
  const char16_t* names[] = {u"DejaVu Sans", u"DejaVu Sans Mono", u"DejaVu Serif", u"WenQuanYi Zen Hei"};
  const std::u16string name = names[std::min(r.face->family, 3)];
  if (!lpName) return int(name.size() + 1);
  if (c <= 0) return 0;
  const size_t n = std::min(name.size(), size_t(c - 1));
  std::memcpy(lpName, name.data(), n * sizeof(WCHAR));
  lpName[n] = 0;
  return int(n + 1);
}

BOOL TextOutW(HDC hdc, int x, int y, LPCWSTR lpString, int c) {
  if (c < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return ExtTextOutW(hdc, x, y, 0, nullptr, lpString, UINT(c), nullptr);
}

BOOL ExtTextOutW(HDC hdc, int x, int y, UINT options, const RECT* lprect, LPCWSTR lpString, UINT c, const INT* lpDx) {
  if ((c > 0 && !lpString) || c > 0x7FFFFFFF) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (Stand::Paths::Recording(hdc)) return RecordText(hdc, x, y, lpString ? lpString : u"", c, nullptr);
  if (Stand::PrintDc::Is(hdc)) return Stand::PrintDc::TextOutW(hdc, x, y, lpString, int(c));
  // Turned whole by the world transform: the outlines filled (no opaque
  // box, no character spacing).
  if (Stand::Paths::WorldTransformed(hdc)) return RecordText(hdc, x, y, lpString ? lpString : u"", c, nullptr, true);
  Table& t = Objects();
  std::lock_guard<std::mutex> g(t.lock);
  Dc* dc = FindDc(hdc);
  if (!dc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TextAt(*dc, x, y, (options & ETO_OPAQUE) ? lprect : nullptr, (options & ETO_CLIPPED) ? lprect : nullptr,
                lpString ? lpString : u"", c, lpDx);
}

int DrawTextW(HDC hdc, LPCWSTR lpchText, int cchText, LPRECT lprc, UINT format) {
  if (!lprc || (!lpchText && cchText != 0)) return 0;
  const bool recording = !(format & DT_CALCRECT) && Stand::Paths::Recording(hdc);
  const bool printer = Stand::PrintDc::Is(hdc);
  if (recording || printer) {
    // Measured as the raster measures, at the context's resolution; the
    // lines are then recorded as outlines or drawn by the printer's TextOutW.
    TextState st;
    if (!StateOf(hdc, &st)) return 0;
    std::vector<Placement> placed;
    int result = 0;
    {
      Table& t = Objects();
      std::lock_guard<std::mutex> g(t.lock);
      Realised r;
      if (!Realise(st.font, st.dpiX, st.dpiY, &r)) return 0;
      result = Layout(r, lpchText ? lpchText : u"", cchText, lprc, format, &placed);
    }
    if (format & DT_CALCRECT) return result;
    const UINT topLeft = TA_TOP | TA_LEFT | TA_NOUPDATECP;
    for (const Placement& p : placed) {
      if (p.line.text.empty()) continue;
      if (recording) {
        if (!RecordText(hdc, p.x, p.y, p.line.text.data(), p.line.text.size(), &topLeft)) return 0;
      } else {
        const UINT old = SetTextAlign(hdc, topLeft);
        const BOOL drawn = Stand::PrintDc::TextOutW(hdc, p.x, p.y, p.line.text.data(), int(p.line.text.size()));
        SetTextAlign(hdc, old);
        if (!drawn) return 0;
      }
    }
    return result;
  }
  Table& t = Objects();
  std::lock_guard<std::mutex> g(t.lock);
  Dc* dc = FindDc(hdc);
  Realised r;
  if (!dc || !Realise(*dc, &r)) return 0;
  std::vector<Placement> placed;
  const int result = Layout(r, lpchText ? lpchText : u"", cchText, lprc, format, &placed);
  if (format & DT_CALCRECT) return result;
  RECT clip = ClipOf(*dc);
  if (!(format & DT_NOCLIP)) {
    const POINT a = ToDevice(*dc, lprc->left, lprc->top), b = ToDevice(*dc, lprc->right, lprc->bottom);
    clip = Meet(clip, RECT{a.x, a.y, b.x, b.y});
  }
  const bool showMarks = !(format & DT_HIDEPREFIX);
  for (const Placement& p : placed) {
    const std::vector<Placed> run = Shape(r, p.line.text.data(), p.line.text.size());
    const POINT d = ToDevice(*dc, p.x, p.y);
    DrawRun(*dc, r, run, d.x, d.y, clip, dc->s.bkMode == OPAQUE, showMarks ? p.line.marks : std::vector<size_t>{});
  }
  return result;
}

}  // extern "C"
