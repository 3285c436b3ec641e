// Font objects, transform application and the engine's string conversion
// of the graphics-engine stand-in. Font objects are known to the engine, so a
// foreign pointer gives no transform.
#include <cmath>
#include <cstring>
#include <string>
#include <mutex>
#include <set>

#include "stand/engine.h"
#include "stand/engine_font.h"
#include "win/codepage.h"

namespace {

struct EngineFont : FONTOBJ {
  XFORMOBJ* xform = nullptr;
  IFIMETRICS* metrics = nullptr;
  const void* file = nullptr;
  ULONG fileSize = 0;
};

struct FontState {
  std::mutex lock;
  std::set<EngineFont*> fonts;
};

FontState& F() {
  static FontState s;
  return s;
}

LONG RoundToLong(double v) { return static_cast<LONG>(std::lround(v)); }

}  // namespace

namespace Stand::Engine {

FONTOBJ* CreateFontObj(ULONG iFace, XFORMOBJ* xform, FLONG flFontType) {
  auto* f = new EngineFont;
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
  if (s.fonts.erase(f)) delete f;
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
      scale = 16.0;
      break;
    case XF_INV_LTOL:
    case XF_INV_FXTOL: {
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
    double x = in[i].x, y = in[i].y;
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
    std::string all(static_cast<size_t>(units) * 4 + 4, '\0');
    int got = WideCharToMultiByte(CP_ACP, 0, UnicodeString, units, all.data(), static_cast<int>(all.size()), nullptr,
                                  nullptr);
    if (got > 0) {
      n = static_cast<ULONG>(got) < MaxBytesInMultiByteString ? static_cast<ULONG>(got) : MaxBytesInMultiByteString;
      std::memcpy(MultiByteString, all.data(), n);
    }
  }
  if (BytesInMultiByteString) *BytesInMultiByteString = n;
}

}  // extern "C"
