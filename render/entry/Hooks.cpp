// The graphics-interface hooks handed to the engine: each checks what it
// is given, reaches the render record through the surface's device object,
// runs its body and writes the result to the DDI trace.
#include <cstring>

#include "DeviceState.h"
#include "DocumentFlow.h"
#include "JobInfo.h"
#include "OemUni.h"
#include "TraceLog.h"
#include "blits.h"
#include "brushes.h"
#include "device_fonts.h"
#include "draw_device.h"
#include "paths.h"
#include "text_out.h"
#include "win/winddi_draw.h"
#include "win/winddi_font.h"

namespace Rk {

namespace {

// Two tables of driver entry points are built here, and GetHookTable hands one out after
// installing ResolveDrawDevice, through which the drawing bodies find the PDL state behind a
// surface. The drawing hooks sort their arguments into a few shared bodies: bit, copy and stretch
// blits go to RenderBitBlt with a kind constant, while fills and strokes go to
// RenderStrokeAndFillPath with a number from 1 to 3. The font queries start from the device handle
// instead of a surface, and line, gradient and parallelogram calls go back to the engine. The
// table and the flags of GetHookFlags both depend on listedHost.
constexpr ROP4 kCopyRop4 = 0xCCCC;

// Sets the last error and yields FALSE, so that a hook can refuse inside a single return
// expression.
BOOL Refuse() {
  EngSetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

// The record behind a target surface when its tags hold, else null.
RenderPdev* TaggedRecord(SURFOBJ* surface) {
  // A record with broken tags is treated like no record at all, which leaves the callers with one
  // null test.
  RenderPdev* pdev = RecordOfSurface(surface);
  return IsTaggedPdev(pdev) ? pdev : nullptr;
}

// Hands the result back unchanged, so tracing fits into the return statement. The format must hold
// exactly one %d, as the result is passed as an int.
BOOL Traced(const WCHAR* format, BOOL result) {
  TraceDdiResult(format, int(result));
  return result;
}

// What the drawing bodies find behind a surface.
Qvpf::PdlState* ResolveDrawDevice(SURFOBJ* target) {
  // The state is a member of the record, so the pointer given out lives no longer than the record.
  RenderPdev* pdev = TaggedRecord(target);
  return pdev ? &pdev->pdl : nullptr;
}

BOOL APIENTRY HookAlphaBlend(SURFOBJ* dest, SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* destRect,
                             RECTL* sourceRect, BLENDOBJ* blend) {
  // Only the target is examined here; the source, the rectangles and the blend reach the body as
  // they came.
  if (!TaggedRecord(dest)) return Traced(u"DrvAlphaBlend RetValue = %d", Refuse());
  // The body's failure is the hook's: callers rely on it.
  return Traced(u"DrvAlphaBlend RetValue = %d",
                Qvpf::RenderAlphaBlend(dest, source, clip, xlate, destRect, sourceRect, blend));
}

BOOL APIENTRY HookBitBlt(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate,
                         RECTL* targetRect, POINTL* sourcePoint, POINTL* maskPoint, BRUSHOBJ* brush,
                         POINTL* brushOrigin, ROP4 rop4) {
  if (!target || !targetRect || !TaggedRecord(target)) return Traced(u"DrvBitBlt RetValue = %d", Refuse());
  // A bit blit has a source point and no source rectangle, so that slot is null. The colour
  // adjustment and stretch mode at the end are empty for the same reason: only the stretch hooks
  // have them.
  return Traced(u"DrvBitBlt RetValue = %d",
                Qvpf::RenderBitBlt(target, source, mask, clip, xlate, targetRect, nullptr, sourcePoint, maskPoint,
                                   brush, brushOrigin, rop4, Qvpf::kBlitBitBlt, nullptr, 0));
}

BOOL APIENTRY HookCopyBits(SURFOBJ* dest, SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* destRect,
                           POINTL* sourcePoint) {
  // The source must be given because its type chooses the branch below.
  if (!dest || !source || !destRect || !TaggedRecord(dest)) return Traced(u"DrvCopyBits RetValue = %d", Refuse());
  BOOL result;
  if (source->iType != STYPE_BITMAP) {
    // Nothing to copy from a device surface: the area is made white.
    result = EngEraseSurface(dest, destRect, 0xFFFFFFFF);
  } else if (dest->iType == STYPE_DEVICE) {
    // With 0xCCCC the result is the source alone, so neither mask nor brush is passed.
    result = Qvpf::RenderBitBlt(dest, source, nullptr, clip, xlate, destRect, nullptr, sourcePoint, nullptr, nullptr,
                                nullptr, kCopyRop4, Qvpf::kBlitCopyBits, nullptr, 0);
  } else {
    // Reached when a bitmap is to be copied to a target that is not a device surface. The source
    // is tested first, so a device source erases whatever the target's type is.
    result = Refuse();
  }
  return Traced(u"DrvCopyBits RetValue = %d", result);
}

// Zero is DCR_SOLID in the DDI: the engine takes the nearest solid colour, and the pattern buffer
// stays unwritten.
ULONG APIENTRY HookDitherColor(DHPDEV, ULONG, ULONG, ULONG*) { return 0; }

BOOL APIENTRY HookFillPath(SURFOBJ* surface, PATHOBJ* path, CLIPOBJ* clip, BRUSHOBJ* brush, POINTL* brushOrigin,
                           MIX mix, FLONG options) {
  if (!surface || !path || !TaggedRecord(surface)) return Traced(u"DrvFillPath RetValue = %d", Refuse());
  // The closing 2 asks for the fill alone; HookStrokePath passes 1 and HookStrokeAndFillPath 3.
  // Without a stroke there is no transform, stroke brush or line attributes to give.
  return Traced(u"DrvFillPath RetValue = %d",
                Qvpf::RenderStrokeAndFillPath(surface, path, clip, nullptr, nullptr, nullptr, brush, brushOrigin,
                                              mix, options, 2));
}

// Neither argument is read, so the answer is the same for every font.
ULONG APIENTRY HookGetGlyphMode(DHPDEV, FONTOBJ*) {
  TraceDdiResult(u"DrvGetGlyphMode RetValue = %ld", long(1));
  return 1;
}

// The engine draws the gradient and TRUE is answered whatever it returned. No render record is
// looked up, so an untagged one does not make this hook refuse.
BOOL APIENTRY HookGradientFill(SURFOBJ* dest, CLIPOBJ* clip, XLATEOBJ* xlate, TRIVERTEX* vertices, ULONG count,
                               PVOID mesh, ULONG meshCount, RECTL* extents, POINTL* ditherOrigin, ULONG mode) {
  EngGradientFill(dest, clip, xlate, vertices, count, mesh, meshCount, extents, ditherOrigin, mode);
  return TRUE;
}

// Handled like the gradient fill: the engine draws, its result is dropped, and nothing is traced.
BOOL APIENTRY HookLineTo(SURFOBJ* surface, CLIPOBJ* clip, BRUSHOBJ* brush, LONG x1, LONG y1, LONG x2, LONG y2,
                         RECTL* bounds, MIX mix) {
  EngLineTo(surface, clip, brush, x1, y1, x2, y2, bounds, mix);
  return TRUE;
}

BOOL APIENTRY HookPlgBlt(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate,
                         COLORADJUSTMENT* adjust, POINTL* brushOrigin, POINTFIX* points, RECTL* rect, POINTL* maskPoint,
                         ULONG mode) {
  EngPlgBlt(target, source, mask, clip, xlate, adjust, brushOrigin, points, rect, maskPoint, mode);
  return TRUE;
}

// The tagged record's device-font state when `face` names one of its fonts.
Qvpf::DeviceFontState* FontsOf(DHPDEV device, ULONG_PTR face) {
  RenderPdev* pdev = RecordOfDevice(device);
  if (!IsTaggedPdev(pdev)) return nullptr;
  // Faces count from 1, so with one offered font only face 1 passes and 0 and 2 give null. Callers
  // index offered[face - 1] without a further check and depend on this one.
  if (face < 1 || face > pdev->fonts.offeredCount || !pdev->fonts.offered) return nullptr;
  return &pdev->fonts;
}

}  // namespace

// Finds how long one font unit becomes under the font's transform, then scales each glyph's width
// by it and rounds to whole pixels in 28.4 fixed point.
BOOL APIENTRY DrvQueryAdvanceWidths(DHPDEV device, FONTOBJ* font, ULONG mode, HGLYPH* glyphs, PVOID widths,
                                    ULONG count) {
  BOOL result = FALSE;
  // The font is tested before iFace is read, since the argument check comes only after this line.
  Qvpf::DeviceFontState* fonts = font ? FontsOf(device, font->iFace) : nullptr;
  if (!font || !glyphs || !widths || mode > 1 || !fonts) {
    EngSetLastError(ERROR_INVALID_PARAMETER);
  } else if (count == 0) {
    // An empty request succeeds, but only once the arguments and the face have passed the check
    // above.
    result = TRUE;
  } else if (XFORMOBJ* xform = FONTOBJ_pxoGetXform(font)) {
    // A horizontal vector of 4096 font units is measured instead of a single unit, to keep
    // precision. XF_LTOFX yields 28.4 values, 16 to the pixel, so the identity transform gives
    // 4096 x 16 = 65536.
    POINTL unit{4096, 0}, device4{};
    if (XFORMOBJ_bApplyXform(xform, XF_LTOFX, 1, &unit, &device4)) {
      // Taking the vector's length makes the advance independent of rotation: turned by 90
      // degrees, (65536, 0) becomes (0, 65536) and the scale stays the same.
      const int64_t scale = Qvpf::IntHypot(device4.x, device4.y);
      uint8_t* info = fonts->offered[font->iFace - 1];
      const IFIMETRICS* ifi = Qvpf::DeviceFontMetrics(*fonts, font->iFace);
      auto* reader = reinterpret_cast<Qvpf::WidthTableReader*>(info + Qvpf::kFontInfoReader);
      uint32_t valid = 0;
      // The flag is read once before the loop, because the loop writes this value back after each
      // lookup.
      std::memcpy(&valid, info + Qvpf::kFontInfoReaderValid, 4);
      auto* out = static_cast<USHORT*>(widths);
      for (ULONG i = 0; i < count; ++i) {
        // The average width stands in when the reader is not valid or has no width for the glyph;
        // without metrics the width is 0.
        LONG width = ifi ? ifi->fwdAveCharWidth : 0;
        if (valid) {
          const uint16_t w = Qvpf::GetDeviceFontCharWidth(*reader, uint16_t(glyphs[i] & 0xFFFF));
          // 0xFFFF is taken as no width, and a reader that is no longer valid after the lookup has
          // its answer ignored too.
          if (w != 0xFFFF && reader->valid) width = w;
          // Puts the flag back, so that whatever one lookup did to it does not carry over to the
          // next glyph or to a later query.
          reader->valid = valid;
        }
        // The shift undoes the 4096, and adding 8 before clearing the low four bits rounds to the
        // nearest pixel, halves upward. At half scale, 32768 x 1229 >> 12 = 9832, or 614.5 pixels;
        // + 8 = 9840, which is 615 pixels.
        out[i] = USHORT((((scale * width) >> 12) + 8) & ~int64_t{0xF});
      }
      result = TRUE;
    }
  }
  TraceDdiResult(u"DrvQueryAdvanceWidths RetValue = %d", int(result));
  return result;
}

PVOID APIENTRY DrvQueryFont(DHPDEV device, ULONG_PTR, ULONG face, ULONG_PTR* id) {
  // Cleared before any check, so the id is 0 on the failing paths as well.
  if (id) *id = 0;
  Qvpf::DeviceFontState* fonts = FontsOf(device, face);
  const IFIMETRICS* ifi = fonts ? Qvpf::DeviceFontMetrics(*fonts, face) : nullptr;
  if (!ifi) EngSetLastError(ERROR_INVALID_PARAMETER);
  TraceDdiResult(u"DrvQueryFont RetValue = 0x%08X", unsigned(reinterpret_cast<uintptr_t>(ifi)));
  return const_cast<IFIMETRICS*>(ifi);
}

PVOID APIENTRY DrvQueryFontTree(DHPDEV device, ULONG_PTR, ULONG face, ULONG mode, ULONG_PTR* id) {
  if (id) *id = 0;
  PVOID result = nullptr;
  Qvpf::DeviceFontState* fonts = FontsOf(device, face);
  if (!fonts) {
    EngSetLastError(ERROR_INVALID_PARAMETER);
  } else if (mode == QFT_KERNPAIRS) {
    Qvpf::DeviceFontInfoHeader head{};
    const uint8_t* info = fonts->offered[face - 1];
    std::memcpy(&head, info, sizeof head);
    // The result points into the font's own block and is not a copy. A font without pairs gives
    // null with no last error set here, unlike a bad face or mode.
    if (head.kerningCount && head.kerningOffset) result = const_cast<uint8_t*>(info) + head.kerningOffset;
  } else if (mode == QFT_GLYPHSET) {
    // Only the glyph-set query runs under this lock; the kerning branch does not take it.
    EnterCriticalSection(GlyphSetLock());
    result = Qvpf::RenderQueryFontTree(*fonts, face);
    LeaveCriticalSection(GlyphSetLock());
  } else {
    EngSetLastError(ERROR_INVALID_PARAMETER);
  }
  TraceDdiResult(u"DrvQueryFontTree RetValue = 0x%08X", unsigned(reinterpret_cast<uintptr_t>(result)));
  return result;
}

namespace {

LONG APIENTRY HookQueryFontData(DHPDEV device, FONTOBJ* font, ULONG mode, HGLYPH glyph, GLYPHDATA* data, PVOID out,
                                ULONG size) {
  RenderPdev* pdev = RecordOfDevice(device);
  // An untagged record does not end the call here: the body still runs, with null in place of the
  // fonts, and decides the result.
  LONG result =
      Qvpf::RenderQueryFontData(IsTaggedPdev(pdev) ? &pdev->fonts : nullptr, font, mode, glyph, data, out, size);
  TraceDdiResult(u"DrvQueryFontData RetValue = %ld", long(result));
  return result;
}

BOOL APIENTRY HookRealizeBrush(BRUSHOBJ* brush, SURFOBJ* target, SURFOBJ* pattern, SURFOBJ*, XLATEOBJ* xlate,
                               ULONG hatch) {
  if (!TaggedRecord(target)) return Traced(u"DrvRealizeBrush RetValue = %d", Refuse());
  // The fourth surface, the mask, is left unnamed above and null is passed in its place.
  return Traced(u"DrvRealizeBrush RetValue = %d",
                Qvpf::RenderRealizeBrush(brush, target, pattern, nullptr, xlate, hatch));
}

BOOL APIENTRY HookStretchBlt(SURFOBJ* dest, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate,
                             COLORADJUSTMENT* adjust, POINTL* halftoneOrigin, RECTL* destRect, RECTL* sourceRect,
                             POINTL* maskPoint, ULONG mode) {
  (void)halftoneOrigin;
  if (!dest || !destRect || !sourceRect || !TaggedRecord(dest))
    return Traced(u"DrvStretchBlt RetValue = %d", Refuse());
  // A plain stretch carries no raster operation, so the copy code is supplied. The source area
  // comes as a rectangle, which leaves the source point null.
  return Traced(u"DrvStretchBlt RetValue = %d",
                Qvpf::RenderBitBlt(dest, source, mask, clip, xlate, destRect, sourceRect, nullptr, maskPoint, nullptr,
                                   nullptr, kCopyRop4, Qvpf::kBlitStretch, adjust, mode));
}

BOOL APIENTRY HookStretchBltROP(SURFOBJ* dest, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate,
                                COLORADJUSTMENT* adjust, POINTL*, RECTL* destRect, RECTL* sourceRect,
                                POINTL* maskPoint, ULONG mode, BRUSHOBJ* brush, ROP4 rop4) {
  TraceDdiEntry(u"DrvStretchBltROP");
  BOOL result;
  // The source is not among the required arguments, as a raster operation can be one that reads no
  // source.
  if (!dest || !destRect || !sourceRect || !TaggedRecord(dest))
    result = Refuse();
  else
    result = Qvpf::RenderBitBlt(dest, source, mask, clip, xlate, destRect, sourceRect, nullptr, maskPoint, brush,
                                nullptr, rop4, Qvpf::kBlitStretchRop, adjust, mode);
  TraceDdiResult(u"DrvStretchBltROP RetValue = %d", int(result));
  return Traced(u"DrvStretchBltROP RetValue = %d", result);
}

bool StrokeArgumentsGiven(SURFOBJ* surface, PATHOBJ* path, XFORMOBJ* xform, LINEATTRS* line) {
  if (!surface || !path || !line) return false;
  // The transform is needed only for geometric lines, whose width is given in world units; a
  // cosmetic line passes with a null one.
  return !(line->fl & LA_GEOMETRIC) || xform;
}

BOOL APIENTRY HookStrokeAndFillPath(SURFOBJ* surface, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* xform,
                                    BRUSHOBJ* stroke, LINEATTRS* line, BRUSHOBJ* fill, POINTL* brushOrigin, MIX mix,
                                    FLONG options) {
  if (!StrokeArgumentsGiven(surface, path, xform, line) || !TaggedRecord(surface))
    return Traced(u"DrvStrokeAndFillPath RetValue = %d", Refuse());
  return Traced(u"DrvStrokeAndFillPath RetValue = %d",
                Qvpf::RenderStrokeAndFillPath(surface, path, clip, xform, stroke, line, fill, brushOrigin, mix,
                                              options, 3));
}

BOOL APIENTRY HookStrokePath(SURFOBJ* surface, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* xform, BRUSHOBJ* brush,
                             POINTL* brushOrigin, LINEATTRS* line, MIX mix) {
  if (!StrokeArgumentsGiven(surface, path, xform, line) || !TaggedRecord(surface))
    return Traced(u"DrvStrokePath RetValue = %d", Refuse());
  // Stroke only: the fill brush is null and the fill options are 0.
  return Traced(u"DrvStrokePath RetValue = %d",
                Qvpf::RenderStrokeAndFillPath(surface, path, clip, xform, brush, line, nullptr, brushOrigin, mix, 0,
                                              1));
}

BOOL APIENTRY HookTextOut(SURFOBJ* surface, STROBJ* str, FONTOBJ* font, CLIPOBJ* clip, RECTL* extra, RECTL* opaque,
                          BRUSHOBJ* foreground, BRUSHOBJ* opaqueBrush, POINTL* origin, MIX mix) {
  if (!TaggedRecord(surface)) return Traced(u"DrvTextOut RetValue = %d", Refuse());
  return Traced(u"DrvTextOut RetValue = %d", Qvpf::RenderTextOut(surface, str, font, clip, extra, opaque, foreground,
                                                                 opaqueBrush, origin, mix));
}

BOOL APIENTRY HookTransparentBlt(SURFOBJ* dest, SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* destRect,
                                 RECTL* sourceRect, ULONG transparent, ULONG reserved) {
  if (!TaggedRecord(dest)) return Traced(u"DrvTransparentBlt RetValue = %d", Refuse());
  return Traced(u"DrvTransparentBlt RetValue = %d",
                Qvpf::RenderTransparentBlt(dest, source, clip, xlate, destRect, sourceRect, transparent, reserved));
}

// The document and page hooks add neither check nor trace of their own; both are left to the OEM
// functions they call.
BOOL APIENTRY HookStartDoc(SURFOBJ* surface, LPWSTR name, DWORD jobId) { return OEMStartDoc(surface, name, jobId); }
BOOL APIENTRY HookEndDoc(SURFOBJ* surface, FLONG flags) { return OEMEndDoc(surface, flags); }
BOOL APIENTRY HookStartPage(SURFOBJ* surface) { return OEMStartPage(surface); }
BOOL APIENTRY HookSendPage(SURFOBJ* surface) { return OEMSendPage(surface); }

ULONG APIENTRY HookEscape(SURFOBJ* surface, ULONG code, ULONG inSize, PVOID in, ULONG outSize, PVOID out) {
  CPrivateEscapeHandler handler;
  LONG result = handler.Escape(surface, code, inSize, in, outSize, out);
  // Zero from the private handler means that it did not take the escape, so RenderEscape gets its
  // turn. A nonzero answer, negative ones included, is final.
  if (result == 0) {
    result = RenderEscape(surface, code, inSize, in, outSize, out);
    TraceDdiResult(u"DrvEscape RetValue = %ld", long(result));
  }
  return ULONG(result);
}

// The cast drops the signature, so the compiler cannot notice a hook placed beside the wrong
// index. Each pair in the table has to be matched by hand.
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
    {INDEX_DrvQueryAdvanceWidths, Fn(&DrvQueryAdvanceWidths)},
    {INDEX_DrvQueryFont, Fn(&DrvQueryFont)},
    {INDEX_DrvQueryFontData, Fn(&HookQueryFontData)},
    {INDEX_DrvQueryFontTree, Fn(&DrvQueryFontTree)},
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

// Has to name exactly four entries of kFull. Naming only three would make ShortTable write a 22nd
// entry into an array of 21.
bool ListedOnly(ULONG index) {
  return index == INDEX_DrvDitherColor || index == INDEX_DrvGradientFill || index == INDEX_DrvLineTo ||
         index == INDEX_DrvPlgBlt;
}

struct ShortTable {
  DRVFN entries[21];
  // Copies the kept entries in their original order, so the short table needs no list of its own.
  ShortTable() {
    size_t n = 0;
    for (const DRVFN& f : kFull)
      if (!ListedOnly(f.iFunc)) entries[n++] = f;
  }
};

}  // namespace

const DRVFN* GetHookTable(bool listedHost, ULONG* count) {
  // The drawing bodies reach their state through this resolver, so the table has to be fetched
  // before a drawing hook runs.
  Qvpf::SetDrawDeviceResolver(&ResolveDrawDevice);
  static_assert(sizeof kFull / sizeof kFull[0] == 25, "the full hook table");
  // Filled on the first call and kept until the module ends, so the pointer returned stays good
  // for the caller.
  static const ShortTable kShort;
  // The assertion above guards the 25; the 21 has to be changed by hand together with ShortTable.
  if (count) *count = listedHost ? 25 : 21;
  return listedHost ? kFull : kShort.entries;
}

DWORD GetHookFlags(bool listedHost, const char* method) {
  if (listedHost)
    return HOOK_BITBLT | HOOK_STRETCHBLT | HOOK_PLGBLT | HOOK_TEXTOUT | HOOK_STROKEPATH | HOOK_FILLPATH |
           HOOK_STROKEANDFILLPATH | HOOK_LINETO | HOOK_COPYBITS | HOOK_STRETCHBLTROP | HOOK_TRANSPARENTBLT |
           HOOK_ALPHABLEND | HOOK_GRADIENTFILL;
  // The hooks left out of the short table have no flag here. Alpha and transparent blits are in
  // that table, yet their flags depend on the method.
  DWORD flags = HOOK_BITBLT | HOOK_STRETCHBLT | HOOK_TEXTOUT | HOOK_STROKEPATH | HOOK_FILLPATH |
                HOOK_STROKEANDFILLPATH | HOOK_COPYBITS | HOOK_STRETCHBLTROP;
  // Type1 adds alpha blending, Type2 both, Type3 transparent blits. A null or different name adds
  // nothing, and the comparison is case-sensitive.
  if (method && std::strcmp(method, "Type1") == 0) flags |= HOOK_ALPHABLEND;
  if (method && std::strcmp(method, "Type2") == 0) flags |= HOOK_ALPHABLEND | HOOK_TRANSPARENTBLT;
  if (method && std::strcmp(method, "Type3") == 0) flags |= HOOK_TRANSPARENTBLT;
  return flags;
}

}  // namespace Rk
