// Font objects, transform application and the engine's string conversion
// of the graphics-engine stand-in. Font objects are known to the engine, so a
// foreign pointer gives no transform.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>
#include <mutex>
#include <set>
#include <vector>

#include "stand/engine.h"
#include "stand/engine_font.h"
#include "win/codepage.h"
#include "win/sysinfo.h"

namespace {

// Derives from FONTOBJ so that the pointer a driver holds can be cast back once it is found in the
// set of known fonts. The transform, metrics, file and glyph source are borrowed and must outlive
// their use here; the FreeType handles and the bitmap buffer are owned.
struct EngineFont : FONTOBJ {
  XFORMOBJ* xform = nullptr;
  IFIMETRICS* metrics = nullptr;
  const void* file = nullptr;
  ULONG fileSize = 0;
  // When set, this is what glyphs are drawn from. The file above is still what
  // FONTOBJ_pvTrueTypeFontFile reports.
  const void* glyphSource = nullptr;
  ULONG glyphSourceSize = 0;
  int faceIndex = 0;
  // Library and face are opened on the first draw and kept for later ones. Whoever changes the
  // bytes they read must close them first.
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  // Its bitmap pointer leads into bits below, so both are overwritten together by the next
  // successful draw.
  GLYPHDATA glyph = {};
  std::vector<uint8_t> bits;  // the GLYPHBITS of the last glyph asked for
};

// The glyph positions are a private copy. batch is at least 1 and next never passes the number of
// glyphs, which the arithmetic in STROBJ_bEnum relies on.
struct EngineString : STROBJ {
  std::vector<GLYPHPOS> glyphs;
  ULONG batch = 1;
  ULONG next = 0;
};

// One lock guards both sets and the contents of the objects in them, including the FreeType faces,
// and it is held for the whole of a draw.
struct FontState {
  std::mutex lock;
  std::set<EngineFont*> fonts;
  std::set<EngineString*> strings;
};

FontState& F() {
  static FontState s;
  return s;
}

// Halves go away from zero: 2.5 becomes 3 and -2.5 becomes -3.
LONG RoundToLong(double v) { return static_cast<LONG>(std::lround(v)); }

// The face goes before the library, because closing a FreeType library also destroys its faces.
// Clearing both pointers makes a second call harmless and lets OpenFace start afresh.
void CloseFace(EngineFont* f) {
  if (f->face) FT_Done_Face(f->face);
  if (f->library) FT_Done_FreeType(f->library);
  f->face = nullptr;
  f->library = nullptr;
}

// Returns at once if a face is already open, so a new source has no effect until CloseFace has
// run. FreeType reads the memory in place, so the bytes must stay valid as long as the face is
// open.
bool OpenFace(EngineFont* f) {
  if (f->face) return true;
  const void* bytes = f->glyphSource ? f->glyphSource : f->file;
  const ULONG size = f->glyphSource ? f->glyphSourceSize : f->fileSize;
  if (!bytes || size == 0) return false;
  if (FT_Init_FreeType(&f->library) != 0) return false;
  if (FT_New_Memory_Face(f->library, static_cast<const FT_Byte*>(bytes), static_cast<FT_Long>(size),
                         f->faceIndex, &f->face) != 0) {
    // With no face to release, CloseFace frees just the library, and the next draw tries again
    // from the beginning.
    f->face = nullptr;
    CloseFace(f);
    return false;
  }
  return true;
}

// Asks for version 5.1 or higher: 5.0 gives false and 5.1 gives true.
bool SystemIsXPOrLater() {
  OSVERSIONINFOEXW want = {};
  want.dwOSVersionInfoSize = sizeof(want);
  want.dwMajorVersion = 5;
  want.dwMinorVersion = 1;
  DWORDLONG mask = VerSetConditionMask(0, VER_MAJORVERSION, VER_GREATER_EQUAL);
  mask = VerSetConditionMask(mask, VER_MINORVERSION, VER_GREATER_EQUAL);
  return VerifyVersionInfoW(&want, VER_MAJORVERSION | VER_MINORVERSION, mask) != FALSE;
}

// Converts to FreeType's 16.16 format, for example 0.05 to 3277.
FT_Fixed Fixed16(double v) { return static_cast<FT_Fixed>(std::lround(v * 65536.0)); }

// Draws glyph `hg` through the font's transform, which maps font units
// (y down) to device pixels. The engine simulates italic by a slant and,
// from system 5.1 on, bold by a one-pixel widening of the outline.
bool DrawGlyph(EngineFont* f, HGLYPH hg) {
  if (!f->xform || !OpenFace(f)) return false;
  FT_Face face = f->face;
  if (!(face->face_flags & FT_FACE_FLAG_SCALABLE) || face->units_per_EM == 0) return false;
  if (hg >= static_cast<HGLYPH>(face->num_glyphs)) return false;
  XFORML m = {};
  XFORMOBJ_iGetXform(f->xform, &m);
  // Only the linear part is taken. The translation is left out, so the bitmap origin stays
  // relative to the glyph's own origin.
  double m11 = m.eM11, m12 = m.eM12, m21 = m.eM21, m22 = m.eM22;
  if (f->flFontType & FO_SIM_ITALIC) {
    // x' = x - k y before the transform (y down, so the top leans right).
    const double k = 0.3162;
    // The baseline terms m11 and m12 keep their values. With an upright scale of 0.05, m21 becomes
    // -0.01581, and a point 1000 units above the baseline (y = -1000) moves 15.81 pixels to the
    // right.
    m21 -= k * m11, m22 -= k * m12;
  }
  // One outline unit per font unit, then the transform with y turned up.
  if (FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(face->units_per_EM) * 64, 72, 72) != 0) return false;
  // The font's y axis points up in FreeType and down in the transform. Turning both input and
  // output flips the sign of the two mixed terms and leaves m11 and m22 as they are.
  FT_Matrix t = {Fixed16(m11), Fixed16(-m21), Fixed16(-m12), Fixed16(m22)};
  FT_Set_Transform(face, &t, nullptr);
  // Loading applies the matrix to the outline. Hinting would fit the outline to the size of one
  // pixel per unit rather than the final one, and an embedded bitmap could not be transformed.
  const FT_Error e = FT_Load_Glyph(face, hg, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_MONO);
  // The face is kept for later draws, so the matrix is removed again even when loading failed.
  FT_Set_Transform(face, nullptr, nullptr);
  if (e != 0 || face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return false;
  FT_GlyphSlot slot = face->glyph;
  // 64 is one pixel in 26.6 units. The outline is already transformed here, so the widening is a
  // device pixel whatever the font size.
  if ((f->flFontType & FO_SIM_BOLD) && SystemIsXPOrLater()) FT_Outline_Embolden(&slot->outline, 64);
  if (FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) != 0) return false;
  const FT_Bitmap& b = slot->bitmap;
  LONG cx = static_cast<LONG>(b.width), cy = static_cast<LONG>(b.rows);
  // FreeType counts the top row upwards from the baseline and GLYPHBITS counts down, so a top of
  // 75 becomes -75.
  LONG ox = slot->bitmap_left, oy = -slot->bitmap_top;
  const bool empty = cx == 0 || cy == 0;
  if (empty) cx = cy = 1, ox = oy = 0;  // a blank cell, as for a space
  const size_t stride = (static_cast<size_t>(cx) + 7) / 8;
  // Sized for the header plus the rows, with at least 4 bytes of pixels. Zeroing clears the
  // previous glyph and leaves the blank cell without a set bit. This must come before the pointer
  // is taken, since it may move the buffer.
  f->bits.assign(offsetof(GLYPHBITS, aj) + (stride * cy > 4 ? stride * cy : 4), 0);
  auto* gb = reinterpret_cast<GLYPHBITS*>(f->bits.data());
  gb->ptlOrigin = {ox, oy};
  gb->sizlBitmap = {cx, cy};
  // Rows are copied one at a time because FreeType's pitch can differ from the stride here. The
  // pitch is signed, and the cast keeps its sign in the product.
  if (!empty)
    for (LONG y = 0; y < cy; ++y)
      std::memcpy(gb->aj + stride * y, b.buffer + static_cast<ptrdiff_t>(b.pitch) * y, stride);
  f->glyph = GLYPHDATA{};
  f->glyph.gdf.pgb = gb;
  f->glyph.hg = hg;
  // From 64ths to 16ths of a pixel: an advance of 77 pixels is 4928 and becomes 1232. Only the x
  // part counts here, so text turned by a quarter has 0 and carries its advance in ptqD.y.
  f->glyph.fxD = static_cast<FIX>(slot->advance.x / 4);
  f->glyph.fxAB = f->glyph.fxD;
  // Ink limits are measured upwards from the baseline: a 75-pixel letter standing on it has a top
  // of 1200 and a bottom of 0.
  f->glyph.fxInkTop = static_cast<FIX>(-oy * 16);
  f->glyph.fxInkBottom = static_cast<FIX>(-(oy + cy) * 16);
  f->glyph.rclInk = {ox, oy, ox + cx, oy + cy};
  // Whole pixels only; the shift drops the fraction.
  f->glyph.ptqD.x.u.HighPart = static_cast<LONG>(slot->advance.x >> 6);
  f->glyph.ptqD.y.u.HighPart = static_cast<LONG>(-(slot->advance.y >> 6));
  return true;
}

}  // namespace

namespace Stand::Engine {

FONTOBJ* CreateFontObj(ULONG iFace, XFORMOBJ* xform, FLONG flFontType) {
  auto* f = new EngineFont;
  // The base structure has no initializers of its own, so it is zeroed before the fields below are
  // filled in.
  static_cast<FONTOBJ&>(*f) = FONTOBJ{};
  f->iFace = iFace;
  f->flFontType = flFontType;
  f->xform = xform;
  FontState& s = F();
  std::lock_guard<std::mutex> g(s.lock);
  s.fonts.insert(f);
  return f;
}

void DestroyFontObj(FONTOBJ* font) {
  FontState& s = F();
  std::lock_guard<std::mutex> g(s.lock);
  auto* f = static_cast<EngineFont*>(font);
  // The set compares addresses only, so null, a foreign pointer or a second destroy does nothing.
  if (s.fonts.erase(f)) {
    CloseFace(f);
    delete f;
  }
}

void SetFontObjGlyphSource(FONTOBJ* font, const void* bytes, ULONG size, int faceIndex) {
  FontState& s = F();
  std::lock_guard<std::mutex> g(s.lock);
  auto* f = static_cast<EngineFont*>(font);
  if (!s.fonts.count(f)) return;
  // The open face may read the old bytes, so it is closed and the next draw opens the new ones.
  // Passing null bytes makes drawing fall back to the font file.
  CloseFace(f);
  f->glyphSource = bytes;
  f->glyphSourceSize = size;
  f->faceIndex = faceIndex;
}

STROBJ* CreateStrObj(const std::vector<GLYPHPOS>& glyphs, const WCHAR* text, ULONG batch, FLONG flAccel,
                     ULONG charInc) {
  auto* str = new EngineString;
  static_cast<STROBJ&>(*str) = STROBJ{};
  str->glyphs = glyphs;
  // A batch of 0 would make STROBJ_bEnum hand out nothing and report more forever.
  str->batch = batch ? batch : 1;
  str->cGlyphs = static_cast<ULONG>(glyphs.size());
  str->flAccel = flAccel;
  str->ulCharInc = charInc;
  // The text is borrowed, not copied, so the caller keeps it alive. The cast only satisfies the
  // field's type.
  str->pwszOrg = const_cast<LPWSTR>(text);
  if (!glyphs.empty()) {
    // Spans the glyph origins, not their ink: origins from (100, 50) to (140, 50) give {100, 50,
    // 140, 50}. An empty string keeps a zero rectangle.
    RECTL r = {glyphs[0].ptl.x, glyphs[0].ptl.y, glyphs[0].ptl.x, glyphs[0].ptl.y};
    for (const GLYPHPOS& p : glyphs) {
      if (p.ptl.x < r.left) r.left = p.ptl.x;
      if (p.ptl.x > r.right) r.right = p.ptl.x;
      if (p.ptl.y < r.top) r.top = p.ptl.y;
      if (p.ptl.y > r.bottom) r.bottom = p.ptl.y;
    }
    str->rclBkGround = r;
  }
  FontState& s = F();
  std::lock_guard<std::mutex> g(s.lock);
  s.strings.insert(str);
  return str;
}

void DestroyStrObj(STROBJ* str) {
  FontState& s = F();
  std::lock_guard<std::mutex> g(s.lock);
  auto* e = static_cast<EngineString*>(str);
  if (s.strings.erase(e)) delete e;
}

void SetFontObjMetrics(FONTOBJ* font, IFIMETRICS* metrics) {
  FontState& s = F();
  std::lock_guard<std::mutex> g(s.lock);
  auto* f = static_cast<EngineFont*>(font);
  if (s.fonts.count(f)) f->metrics = metrics;
}

void SetFontObjFile(FONTOBJ* font, const void* bytes, ULONG size) {
  FontState& s = F();
  std::lock_guard<std::mutex> g(s.lock);
  auto* f = static_cast<EngineFont*>(font);
  if (!s.fonts.count(f)) return;
  // With a glyph source set, an open face reads that source and not the file, so it can stay open.
  if (!f->glyphSource) CloseFace(f);
  f->file = bytes;
  f->fileSize = size;
}

}  // namespace Stand::Engine

extern "C" {

XFORMOBJ* FONTOBJ_pxoGetXform(FONTOBJ* pfo) {
  FontState& s = F();
  std::lock_guard<std::mutex> g(s.lock);
  auto* f = static_cast<EngineFont*>(pfo);
  if (!pfo || !s.fonts.count(f)) return nullptr;
  return f->xform;
}

PVOID FONTOBJ_pvTrueTypeFontFile(FONTOBJ* pfo, ULONG* pcjFile) {
  FontState& s = F();
  std::lock_guard<std::mutex> g(s.lock);
  auto* f = static_cast<EngineFont*>(pfo);
  // Cleared before the checks, so a refused call leaves a size of 0. A font with just a glyph
  // source also gets null here.
  if (pcjFile) *pcjFile = 0;
  if (!pfo || !s.fonts.count(f) || !f->file) return nullptr;
  if (pcjFile) *pcjFile = f->fileSize;
  return const_cast<void*>(f->file);
}

IFIMETRICS* FONTOBJ_pifi(FONTOBJ* pfo) {
  FontState& s = F();
  std::lock_guard<std::mutex> g(s.lock);
  auto* f = static_cast<EngineFont*>(pfo);
  if (!pfo || !s.fonts.count(f)) return nullptr;
  return f->metrics;
}

// Serves one glyph per call and only as a bitmap. The returned data belongs to the font and lasts
// until the next glyph is drawn with it or the font is destroyed.
ULONG FONTOBJ_cGetGlyphs(FONTOBJ* pfo, ULONG iMode, ULONG cGlyph, HGLYPH* phg, PVOID* ppvGlyph) {
  FontState& s = F();
  std::lock_guard<std::mutex> g(s.lock);
  auto* f = static_cast<EngineFont*>(pfo);
  if (ppvGlyph) *ppvGlyph = nullptr;
  if (!pfo || !s.fonts.count(f) || iMode != FO_GLYPHBITS || cGlyph != 1 || !phg || !ppvGlyph) return 0;
  if (!DrawGlyph(f, *phg)) return 0;
  *ppvGlyph = &f->glyph;
  return 1;
}

VOID STROBJ_vEnumStart(STROBJ* pstro) {
  FontState& s = F();
  std::lock_guard<std::mutex> g(s.lock);
  auto* e = static_cast<EngineString*>(pstro);
  if (pstro && s.strings.count(e)) e->next = 0;
}

BOOL STROBJ_bEnum(STROBJ* pstro, ULONG* pc, GLYPHPOS** ppgpos) {
  if (!pstro || !pc || !ppgpos) return static_cast<BOOL>(DDI_ERROR);
  FontState& s = F();
  std::lock_guard<std::mutex> g(s.lock);
  auto* e = static_cast<EngineString*>(pstro);
  if (!s.strings.count(e)) {
    // A string the engine did not batch holds all its positions.
    *pc = pstro->pgp ? pstro->cGlyphs : 0;
    *ppgpos = pstro->pgp;
    return FALSE;
  }
  const ULONG total = static_cast<ULONG>(e->glyphs.size());
  // With 5 glyphs in batches of 2, next goes 0, 2, 4, 5 and n is 2, 2, 1, then 0.
  const ULONG n = total - e->next < e->batch ? total - e->next : e->batch;
  *pc = n;
  *ppgpos = n ? e->glyphs.data() + e->next : nullptr;
  e->next += n;
  return e->next < total ? TRUE : FALSE;
}

BOOL XFORMOBJ_bApplyXform(XFORMOBJ* pxo, ULONG iMode, ULONG cPoints, PVOID pvIn, PVOID pvOut) {
  if (!pxo || !pvIn || !pvOut) return FALSE;
  XFORML m = {};
  XFORMOBJ_iGetXform(pxo, &m);
  double a = m.eM11, b = m.eM12, c = m.eM21, d = m.eM22, dx = m.eDx, dy = m.eDy;
  double scale = 1.0;
  switch (iMode) {
    case XF_LTOL:
      break;
    case XF_LTOFX:
      // Output in sixteenths. The factor is applied before rounding, so 1.5 pixels become 24 and
      // keep their fraction.
      scale = 16.0;
      break;
    case XF_INV_LTOL:
    case XF_INV_FXTOL: {
      // Inverts the matrix; a zero determinant has no inverse and is refused. With a scale of 2
      // and an offset of 10, ia is 0.5 and idx is -5, so device 14 maps back to 2.
      double det = a * d - b * c;
      if (det == 0) return FALSE;
      double ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
      double idx = -(dx * ia + dy * ic), idy = -(dx * ib + dy * id);
      a = ia, b = ib, c = ic, d = id, dx = idx, dy = idy;
      if (iMode == XF_INV_FXTOL) scale = 1.0 / 16.0;
      break;
    }
    default:
      return FALSE;
  }
  const auto* in = static_cast<const POINTL*>(pvIn);
  auto* out = static_cast<POINTL*>(pvOut);
  for (ULONG i = 0; i < cPoints; ++i) {
    // Both coordinates are read before anything is written, so input and output may be the same
    // array.
    double x = in[i].x, y = in[i].y;
    // Fixed-point input is divided before the matrix, because the inverse offset is already in
    // whole units and must not shrink with it. scale goes to 1 so that the division is not applied
    // twice.
    if (iMode == XF_INV_FXTOL) x /= 16.0, y /= 16.0, scale = 1.0;
    LONG ox = RoundToLong((x * a + y * c + dx) * scale);
    LONG oy = RoundToLong((x * b + y * d + dy) * scale);
    out[i].x = ox;
    out[i].y = oy;
  }
  return TRUE;
}

VOID EngUnicodeToMultiByteN(LPSTR MultiByteString, ULONG MaxBytesInMultiByteString, ULONG* BytesInMultiByteString,
                            PWSTR UnicodeString, ULONG BytesInUnicodeString) {
  // A string longer than the buffer is cut, never refused.
  ULONG n = 0;
  if (MultiByteString && UnicodeString && MaxBytesInMultiByteString > 0) {
    const int units = static_cast<int>(BytesInUnicodeString / 2);
    // The whole string is converted into a scratch buffer with room for 4 bytes per unit, because
    // WideCharToMultiByte fails on a short target instead of cutting. Three units get 16 bytes.
    std::string all(static_cast<size_t>(units) * 4 + 4, '\0');
    int got = WideCharToMultiByte(CP_ACP, 0, UnicodeString, units, all.data(), static_cast<int>(all.size()), nullptr,
                                  nullptr);
    if (got > 0) {
      n = static_cast<ULONG>(got) < MaxBytesInMultiByteString ? static_cast<ULONG>(got) : MaxBytesInMultiByteString;
      std::memcpy(MultiByteString, all.data(), n);
    }
  }
  // Reports the bytes stored, 0 if nothing was converted. No terminator is added.
  if (BytesInMultiByteString) *BytesInMultiByteString = n;
}

}  // extern "C"
