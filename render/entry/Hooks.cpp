// The graphics-interface hooks handed to the engine. The drawing and
// document bodies belong to the document and page life; until they are
// built every hook refuses its call as one on a device without a render
// record does, and DrvEscape answers the four-letter escapes.
#include <cstring>

#include "JobInfo.h"
#include "OemUni.h"

namespace Rk {

namespace {

BOOL Refuse() {
  EngSetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

BOOL APIENTRY HookAlphaBlend(SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, RECTL*, BLENDOBJ*) { return Refuse(); }
BOOL APIENTRY HookBitBlt(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*, POINTL*, BRUSHOBJ*,
                         POINTL*, ROP4) {
  return Refuse();
}
BOOL APIENTRY HookCopyBits(SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*) { return Refuse(); }
ULONG APIENTRY HookDitherColor(DHPDEV, ULONG, ULONG, ULONG*) { return 0; }
BOOL APIENTRY HookFillPath(SURFOBJ*, PATHOBJ*, CLIPOBJ*, BRUSHOBJ*, POINTL*, MIX, FLONG) { return Refuse(); }
ULONG APIENTRY HookGetGlyphMode(DHPDEV, void*) { return 0; }
BOOL APIENTRY HookGradientFill(SURFOBJ*, CLIPOBJ*, XLATEOBJ*, TRIVERTEX*, ULONG, PVOID, ULONG, RECTL*, POINTL*,
                               ULONG) {
  return Refuse();
}
BOOL APIENTRY HookLineTo(SURFOBJ*, CLIPOBJ*, BRUSHOBJ*, LONG, LONG, LONG, LONG, RECTL*, MIX) { return Refuse(); }
BOOL APIENTRY HookPlgBlt(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, COLORADJUSTMENT*, POINTL*, POINTFIX*,
                         RECTL*, POINTL*, ULONG) {
  return Refuse();
}
BOOL APIENTRY HookQueryAdvanceWidths(DHPDEV, void*, ULONG, HGLYPH*, PVOID, ULONG) { return Refuse(); }
PVOID APIENTRY HookQueryFont(DHPDEV, ULONG_PTR, ULONG, ULONG_PTR*) { return nullptr; }
LONG APIENTRY HookQueryFontData(DHPDEV, void*, ULONG, HGLYPH, void*, PVOID, ULONG) { return -1; }
PVOID APIENTRY HookQueryFontTree(DHPDEV, ULONG_PTR, ULONG, ULONG, ULONG_PTR*) { return nullptr; }
BOOL APIENTRY HookRealizeBrush(BRUSHOBJ*, SURFOBJ*, SURFOBJ*, SURFOBJ*, XLATEOBJ*, ULONG) { return Refuse(); }
BOOL APIENTRY HookStretchBlt(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, COLORADJUSTMENT*, POINTL*, RECTL*,
                             RECTL*, POINTL*, ULONG) {
  return Refuse();
}
BOOL APIENTRY HookStretchBltROP(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, COLORADJUSTMENT*, POINTL*, RECTL*,
                                RECTL*, POINTL*, ULONG, BRUSHOBJ*, ROP4) {
  return Refuse();
}
BOOL APIENTRY HookStrokeAndFillPath(SURFOBJ*, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, LINEATTRS*, BRUSHOBJ*,
                                    POINTL*, MIX, FLONG) {
  return Refuse();
}
BOOL APIENTRY HookStrokePath(SURFOBJ*, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, POINTL*, LINEATTRS*, MIX) {
  return Refuse();
}
BOOL APIENTRY HookTextOut(SURFOBJ*, void*, void*, CLIPOBJ*, RECTL*, RECTL*, BRUSHOBJ*, BRUSHOBJ*, POINTL*, MIX) {
  return Refuse();
}
BOOL APIENTRY HookTransparentBlt(SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, RECTL*, ULONG, ULONG) {
  return Refuse();
}
BOOL APIENTRY HookStartDoc(SURFOBJ*, LPWSTR, DWORD) { return Refuse(); }
BOOL APIENTRY HookEndDoc(SURFOBJ*, FLONG) { return Refuse(); }
BOOL APIENTRY HookStartPage(SURFOBJ*) { return Refuse(); }
BOOL APIENTRY HookSendPage(SURFOBJ*) { return Refuse(); }
ULONG APIENTRY HookEscape(SURFOBJ* surface, ULONG code, ULONG inSize, PVOID in, ULONG outSize, PVOID out) {
  CPrivateEscapeHandler handler;
  LONG result = handler.Escape(surface, code, inSize, in, outSize, out);
  if (result == 0) result = RenderEscape(surface, code, inSize, in, outSize, out);
  return ULONG(result);
}

template <class F>
PFN Fn(F f) {
  return reinterpret_cast<PFN>(f);
}

// In the order of the hook list; the four marked drop out of the short
// table.
const DRVFN kFull[] = {
    {INDEX_DrvAlphaBlend, Fn(&HookAlphaBlend)},
    {INDEX_DrvBitBlt, Fn(&HookBitBlt)},
    {INDEX_DrvCopyBits, Fn(&HookCopyBits)},
    {INDEX_DrvDitherColor, Fn(&HookDitherColor)},  // listed hosts only
    {INDEX_DrvFillPath, Fn(&HookFillPath)},
    {INDEX_DrvGetGlyphMode, Fn(&HookGetGlyphMode)},
    {INDEX_DrvGradientFill, Fn(&HookGradientFill)},  // listed hosts only
    {INDEX_DrvLineTo, Fn(&HookLineTo)},              // listed hosts only
    {INDEX_DrvPlgBlt, Fn(&HookPlgBlt)},              // listed hosts only
    {INDEX_DrvQueryAdvanceWidths, Fn(&HookQueryAdvanceWidths)},
    {INDEX_DrvQueryFont, Fn(&HookQueryFont)},
    {INDEX_DrvQueryFontData, Fn(&HookQueryFontData)},
    {INDEX_DrvQueryFontTree, Fn(&HookQueryFontTree)},
    {INDEX_DrvRealizeBrush, Fn(&HookRealizeBrush)},
    {INDEX_DrvStretchBlt, Fn(&HookStretchBlt)},
    {INDEX_DrvStretchBltROP, Fn(&HookStretchBltROP)},
    {INDEX_DrvStrokeAndFillPath, Fn(&HookStrokeAndFillPath)},
    {INDEX_DrvStrokePath, Fn(&HookStrokePath)},
    {INDEX_DrvTextOut, Fn(&HookTextOut)},
    {INDEX_DrvTransparentBlt, Fn(&HookTransparentBlt)},
    {INDEX_DrvStartDoc, Fn(&HookStartDoc)},
    {INDEX_DrvEndDoc, Fn(&HookEndDoc)},
    {INDEX_DrvStartPage, Fn(&HookStartPage)},
    {INDEX_DrvSendPage, Fn(&HookSendPage)},
    {INDEX_DrvEscape, Fn(&HookEscape)},
};

bool ListedOnly(ULONG index) {
  return index == INDEX_DrvDitherColor || index == INDEX_DrvGradientFill || index == INDEX_DrvLineTo ||
         index == INDEX_DrvPlgBlt;
}

struct ShortTable {
  DRVFN entries[21];
  ShortTable() {
    size_t n = 0;
    for (const DRVFN& f : kFull)
      if (!ListedOnly(f.iFunc)) entries[n++] = f;
  }
};

}  // namespace

const DRVFN* GetHookTable(bool listedHost, ULONG* count) {
  static_assert(sizeof kFull / sizeof kFull[0] == 25, "the full hook table");
  static const ShortTable kShort;
  if (count) *count = listedHost ? 25 : 21;
  return listedHost ? kFull : kShort.entries;
}

DWORD GetHookFlags(bool listedHost, const char* method) {
  if (listedHost)
    return HOOK_BITBLT | HOOK_STRETCHBLT | HOOK_PLGBLT | HOOK_TEXTOUT | HOOK_STROKEPATH | HOOK_FILLPATH |
           HOOK_STROKEANDFILLPATH | HOOK_LINETO | HOOK_COPYBITS | HOOK_STRETCHBLTROP | HOOK_TRANSPARENTBLT |
           HOOK_ALPHABLEND | HOOK_GRADIENTFILL;
  DWORD flags = HOOK_BITBLT | HOOK_STRETCHBLT | HOOK_TEXTOUT | HOOK_STROKEPATH | HOOK_FILLPATH |
                HOOK_STROKEANDFILLPATH | HOOK_COPYBITS | HOOK_STRETCHBLTROP;
  if (method && std::strcmp(method, "Type1") == 0) flags |= HOOK_ALPHABLEND;
  if (method && std::strcmp(method, "Type2") == 0) flags |= HOOK_ALPHABLEND | HOOK_TRANSPARENTBLT;
  if (method && std::strcmp(method, "Type3") == 0) flags |= HOOK_TRANSPARENTBLT;
  return flags;
}

}  // namespace Rk
