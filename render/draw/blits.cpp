// Blits, raster operations and transparency.
#include "blits.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "brushes.h"
#include "color_adjust.h"
#include "images.h"
#include "pending_images.h"
#include "xl_clip.h"
#include "xl_operators.h"

namespace Qvpf {
namespace {

// A mirrored rectangle has its left and right, or top and bottom, swapped. The cutting and the
// pixel loops need them in rising order, so 50..10 becomes 10..50.
RECTL Ordered(const RECTL& r) {
  return {std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right), std::max(r.top, r.bottom)};
}

// The clip of a fill: true with `cut` when the rectangle is to be cut by
// hand with the device clip reset. False on a failed write.
bool ClipForFill(PdlState& s, CLIPOBJ* clip, const RECTL& dest, bool sameSize, bool& cut) {
  cut = false;
  // A rectangular clip that cuts into an unscaled fill is applied by shrinking the rectangle
  // itself. A fill wholly inside the clip, a scaled one or a complex clip goes to SelectClip.
  if (sameSize && clip && clip->iDComplexity == DC_RECT) {
    const RECTL& c = clip->rclBounds;
    if (dest.left < c.left || dest.top < c.top || dest.right > c.right || dest.bottom > c.bottom) {
      cut = true;
      // A clip left from earlier drawing would still cut the fill, so it is reset to the page. The
      // kind changes after the operator has gone out, so a failed write does not leave the state
      // claiming a reset.
      if (s.clip.kind != kClipNone) {
        if (XlSetClipToPage(s) != 0) return false;
        s.clip.kind = kClipNone;
      }
      return true;
    }
  }
  return SelectClip(s, clip, &dest, nullptr) == 1;
}

RECTL CutTo(const RECTL& d, CLIPOBJ* clip) {
  const RECTL& c = clip->rclBounds;
  return Ordered({std::max(d.left, c.left), std::max(d.top, c.top), std::min(d.right, c.right),
                  std::min(d.bottom, c.bottom)});
}

int SolidFill(PdlState& s, CLIPOBJ* clip, const RECTL& dest, bool sameSize, bool white) {
  // Images still waiting were drawn earlier and must reach the page before this fill covers them.
  if (FlushPendingImages(s, true) != 0) return 0;
  const RECTL d = Ordered(dest);
  bool cut;
  if (!ClipForFill(s, clip, d, sameSize, cut)) return 0;
  if (XlSetColorSpace(s, 1) != 0 || XlSetBrushGray(s, white ? 255 : 0) != 0 || XlSetPenNull(s) != 0) return 0;
  uint8_t in[3], out[3];
  std::memset(in, white ? 255 : 0, 3);
  // The answer picks the grey or the colour space below; any other result counts as a failure.
  const int32_t r = ConvertDrawColors(s.colorContext, 0, &s, s.job.settingsBlock, in, out, 1, 1, 0, 0, 0);
  if (r != kResultColor && r != kResultGrey) return 0;
  if (XlSetColorSpace(s, r == kResultGrey ? 1 : 2) != 0) return 0;
  if (XlSetFillMode(s, 1) != 0 || XlSetPenNull(s) != 0 || XlSetRop(s, 0xF0) != 0 || XlSetTxModes(s, 0) != 0) return 0;
  const RECTL f = cut ? CutTo(d, clip) : d;
  return XlRectangle(s, f.left, f.top, f.right, f.bottom) == 0 ? 1 : 0;
}

int PatternFill(PdlState& s, CLIPOBJ* clip, const RECTL& dest, bool sameSize, BRUSHOBJ* brush, POINTL* origin,
                ROP4 rop4) {
  if (FlushPendingImages(s, true) != 0) return 0;
  const RECTL d = Ordered(dest);
  bool cut;
  if (!ClipForFill(s, clip, d, sameSize, cut)) return 0;
  const POINTL zero{0, 0};
  const POINTL* o = origin ? origin : &zero;
  const RECTL f = cut ? CutTo(d, clip) : d;
  // One pass is the rule. When an overlay is drawn in watermark pass mode, the rectangle goes out
  // again with the brush selected through the negated kSelectBrush.
  for (int pass = 0; pass < 2; ++pass) {
    if (!SelectBrush(s, pass ? -kSelectBrush : kSelectBrush, o, brush, int32_t(rop4))) return 0;
    if (XlSetPenNull(s) != 0 || XlSetFillMode(s, 1) != 0) return 0;
    if (XlRectangle(s, f.left, f.top, f.right, f.bottom) != 0) return 0;
    if (!(s.core->IsOverlayDrawing() && s.core->GetWatermarkPassMode())) break;
  }
  return 1;
}

// These raster operations do not depend on the source: both hexadecimal digits of the byte are 0,
// 5, A or F. Of the sixteen such codes 00, FF and AA are left out because RenderBitBlt handles
// them itself. Equal bytes mean that a mask has no effect either.
bool IsPatternRop(ROP4 r) {
  switch (r) {
    case 0x0505: case 0x0A0A: case 0x0F0F: case 0x5050: case 0x5555: case 0x5A5A: case 0x5F5F:
    case 0xA0A0: case 0xA5A5: case 0xAFAF: case 0xF0F0: case 0xF5F5: case 0xFAFA: return true;
    default: return false;
  }
}

// The stretching kinds pass on the whole source rectangle, the colour adjustment and the mode;
// EngBitBlt gets just the source's origin.
BOOL Engine(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* dest,
            RECTL* sourceRect, POINTL* sourceOrigin, POINTL* maskOrigin, BRUSHOBJ* brush, POINTL* brushOrigin,
            ROP4 rop4, int kind, COLORADJUSTMENT* ca, ULONG mode) {
  if (kind == kBlitStretch || kind == kBlitStretchRop)
    return EngStretchBltROP(target, source, mask, clip, xlate, ca, brushOrigin, dest, sourceRect, maskOrigin, mode,
                            brush, rop4);
  return EngBitBlt(target, source, mask, clip, xlate, dest, sourceOrigin, maskOrigin, brush, brushOrigin, rop4);
}

// A copy of a surface with bits of its own, rows top-down.
struct Surface {
  // Points into bits, so the Surface must outlive its use. A copied Surface would still point at
  // the first one's bits.
  SURFOBJ so = {};
  std::vector<uint8_t> bits;
};

bool CloneSurface(SURFOBJ* src, Surface& out) {
  const int b = BitmapBits(src->iBitmapFormat);
  if (!src->pvScan0 || b == 0 || src->sizlBitmap.cx <= 0 || src->sizlBitmap.cy <= 0) return false;
  const uint32_t row = uint32_t(std::abs(src->lDelta));
  // A stride too short for the pixels is refused, as the pixel helpers would run past the row: ten
  // pixels of 24 bits need 30 bytes.
  if (row < (uint64_t(src->sizlBitmap.cx) * b + 7) / 8) return false;
  try {
    out.bits.resize(size_t(row) * src->sizlBitmap.cy);
  } catch (...) {
    return false;
  }
  // Row y starts at pvScan0 plus y times the signed stride, so a bottom-up source is turned
  // top-down here; the stride and flag set below match that.
  for (LONG y = 0; y < src->sizlBitmap.cy; ++y)
    std::memcpy(&out.bits[size_t(y) * row], static_cast<const uint8_t*>(src->pvScan0) + intptr_t(y) * src->lDelta, row);
  out.so = *src;
  out.so.pvBits = out.so.pvScan0 = out.bits.data();
  out.so.lDelta = LONG(row);
  out.so.cjBits = ULONG(out.bits.size());
  out.so.fjBitmap |= BMF_TOPDOWN;
  return true;
}

// Starts with all bits set, which means that every pixel is drawn, until MaskPixels clears the
// transparent ones. The size is not checked here, so CloneSurface must have accepted the source
// first.
bool MakeMaskSurface(SURFOBJ* src, Surface& out) {
  const uint32_t row = (uint32_t(src->sizlBitmap.cx) + 7) / 8;
  try {
    out.bits.assign(size_t(row) * src->sizlBitmap.cy, 0xFF);
  } catch (...) {
    return false;
  }
  out.so = {};
  out.so.sizlBitmap = src->sizlBitmap;
  out.so.iBitmapFormat = BMF_1BPP;
  out.so.lDelta = LONG(row);
  out.so.pvBits = out.so.pvScan0 = out.bits.data();
  out.so.cjBits = ULONG(out.bits.size());
  out.so.fjBitmap = BMF_TOPDOWN;
  return true;
}

// Turns mask bit 0 into black and 1 into white, as DrawMasked's raster operations need. It points
// at its own table, so it must not be copied.
struct MaskXlate {
  ULONG entries[2] = {0x000000, 0xFFFFFF};
  XLATEOBJ xlo = {};
  MaskXlate() {
    xlo.flXlate = XO_TABLE;
    xlo.cEntries = 2;
    xlo.pulXlate = entries;
  }
};

uint8_t* PixelAt(SURFOBJ* so, int bits, LONG x, LONG y) {
  return static_cast<uint8_t*>(so->pvScan0) + intptr_t(y) * so->lDelta + (intptr_t(x) * bits) / 8;
}

// Gives the raw value, low byte first, before any colour translation. Below 8 bits the leftmost
// pixel sits in the high bits: at 1 bit, x = 2 is shifted right by 5.
ULONG ReadValue(SURFOBJ* so, int bits, LONG x, LONG y) {
  const uint8_t* p = PixelAt(so, bits, x, y);
  switch (bits) {
    case 1: return (*p >> (7 - x % 8)) & 1;
    case 4: return (x & 1) ? *p & 15 : *p >> 4;
    case 8: return *p;
    case 16: return ULONG(p[0] | p[1] << 8);
    case 24: return ULONG(p[0] | p[1] << 8 | p[2] << 16);
    default: return ULONG(p[0] | p[1] << 8 | p[2] << 16 | ULONG(p[3]) << 24);
  }
}

// Pixels that share a byte keep their neighbours: at 4 bits an odd x replaces the low half alone.
void WriteValue(SURFOBJ* so, int bits, LONG x, LONG y, ULONG v) {
  uint8_t* p = PixelAt(so, bits, x, y);
  switch (bits) {
    case 1: *p = uint8_t((*p & ~(0x80 >> (x % 8))) | ((v & 1) << (7 - x % 8))); break;
    case 4: *p = (x & 1) ? uint8_t((*p & 0xF0) | (v & 15)) : uint8_t((*p & 0x0F) | (v & 15) << 4); break;
    case 8: *p = uint8_t(v); break;
    case 16: p[0] = uint8_t(v), p[1] = uint8_t(v >> 8); break;
    case 24: p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16); break;
    default: p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16), p[3] = uint8_t(v >> 24); break;
  }
}

void ClearMaskBit(Surface& mask, LONG x, LONG y) {
  mask.bits[size_t(y) * mask.so.lDelta + x / 8] &= uint8_t(~(0x80 >> (x % 8)));
}

// The part of the source rectangle inside the bitmap.
RECTL Inside(SURFOBJ* so, const RECTL& r) {
  // A rectangle wholly outside the bitmap comes out with no width or height, and the loops of
  // MaskPixels then do nothing.
  const RECTL o = Ordered(r);
  return {std::max<LONG>(o.left, 0), std::max<LONG>(o.top, 0), std::min<LONG>(o.right, so->sizlBitmap.cx),
          std::min<LONG>(o.bottom, so->sizlBitmap.cy)};
}

// Every pixel of the rectangle that `transparent` picks is cleared in the
// mask and, when the source has a white, made white in the clone.
template <class Pick>
void MaskPixels(Surface& clone, Surface& mask, int bits, const RECTL& r, bool found, ULONG white, Pick transparent) {
  for (LONG y = r.top; y < r.bottom; ++y)
    for (LONG x = r.left; x < r.right; ++x)
      if (transparent(ReadValue(&clone.so, bits, x, y))) {
        ClearMaskBit(mask, x, y);
        if (found) WriteValue(&clone.so, bits, x, y, white);
      }
}

// Draws the opaque pixels and keeps the destination D elsewhere, using raster operations alone.
// With a white, OR with the mask makes opaque pixels white and AND with the clone gives them their
// colour; a transparent pixel is D OR 0, then D AND white, which is D.
BOOL DrawMasked(SURFOBJ* target, SURFOBJ* source, SURFOBJ* clone, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate,
                XLATEOBJ* maskXlate, RECTL* dest, RECTL* sourceRect, bool white) {
  const RECTL o = Ordered(*sourceRect);
  POINTL at{o.left, o.top};
  const auto draw = [&](SURFOBJ* so, XLATEOBJ* x, ROP4 rop) {
    return RenderBitBlt(target, so, nullptr, clip, x, dest, sourceRect, &at, nullptr, nullptr, nullptr, rop,
                        kBlitInternal, nullptr, 0) == TRUE;
  };
  if (white) return draw(mask, maskXlate, 0xEEEE) && draw(clone, xlate, 0x8888) ? TRUE : FALSE;
  // Without a white, D XOR S is cleared where the mask is white and XORed with S again: an opaque
  // pixel goes to 0 and then S, a transparent one returns to D. Both XORs must use the same
  // unchanged source to cancel out.
  return draw(source, xlate, 0x6666) && draw(mask, maskXlate, 0x2222) && draw(source, xlate, 0x6666) ? TRUE : FALSE;
}

}  // namespace

// Tries likely raw values and lets the translation say whether one comes out white, its top byte
// ignored. False means that none of those tried is white; the output is then left alone.
bool FindWhiteValue(SURFOBJ* so, XLATEOBJ* xlate, ULONG* white) {
  const int bits = BitmapBits(so->iBitmapFormat);
  const auto isWhite = [&](ULONG v) { return (XLATEOBJ_iXlate(xlate, v) & 0xFFFFFF) == 0xFFFFFF; };
  std::vector<ULONG> probes;
  if (bits <= 8) {
    const ULONG n = xlate && (xlate->flXlate & XO_TABLE) ? std::min<ULONG>(xlate->cEntries, 1u << bits) : 1u << bits;
    for (ULONG i = 0; i < n; ++i) probes.push_back(i);
  } else if (bits == 16) {
    // All sixteen bits, the low fifteen or the high fifteen set: white in the usual 5-6-5 and
    // 5-5-5 layouts.
    probes = {0xFFFF, 0x7FFF, 0xFFFE};
  } else if (bits == 24) {
    probes = {0xFFFFFF};
  } else {
    probes = {0xFFFFFF, 0xFFFFFF00};
  }
  for (ULONG v : probes)
    if (isWhite(v)) {
      *white = v;
      return true;
    }
  return false;
}

// Sorts a blit by its raster operation: fills without a source first, then cases that leave the
// page as it is, then unequal ROP bytes for the engine; the rest is drawn as an image. The image
// code relies on this order, since it takes a single ROP byte.
BOOL RenderBitBlt(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* dest,
                  RECTL* sourceRect, POINTL* sourceOrigin, POINTL* maskOrigin, BRUSHOBJ* brush, POINTL* brushOrigin,
                  ROP4 rop4, int kind, COLORADJUSTMENT* ca, ULONG mode) {
  PdlState* s = FindDrawDevice(target);
  if (!s || !dest) {
    EngSetLastError(87);
    return FALSE;
  }
  const RECTL& sr = sourceRect ? *sourceRect : *dest;
  const LONG sw = std::abs(sr.right - sr.left), sh = std::abs(sr.bottom - sr.top);
  const RECTL od = Ordered(*dest);
  const bool sameSize = sw == od.right - od.left && sh == od.bottom - od.top;
  // An aborted job reports failure, but a skipped page reports success though nothing is drawn.
  if (s->job.jobFlags & kJobAborted) return FALSE;
  if (s->job.jobFlags & kPageSkipped) return TRUE;
  if (s->core->EnsurePageStarted() != 0) return FALSE;
  rop4 &= 0xFFFF;
  const auto engine = [&]() -> BOOL {
    if (FlushPendingImages(*s, true) != 0) return FALSE;
    return Engine(target, source, mask, clip, xlate, dest, sourceRect, sourceOrigin, maskOrigin, brush, brushOrigin,
                  rop4, kind, ca, mode);
  };
  if (rop4 == 0x0000 || rop4 == 0xFFFF) return SolidFill(*s, clip, *dest, sameSize, rop4 == 0xFFFF) ? TRUE : FALSE;
  if (IsPatternRop(rop4)) return PatternFill(*s, clip, *dest, sameSize, brush, brushOrigin, rop4) ? TRUE : FALSE;
  // The low byte acts where the mask is set, the high byte where it is clear, and AA keeps the
  // destination. Without a mask the low byte applies everywhere, which makes this a pattern fill.
  if (rop4 == 0xAAA0 || rop4 == 0xAAF0)
    return mask ? engine() : PatternFill(*s, clip, *dest, sameSize, brush, brushOrigin, rop4) ? TRUE : FALSE;
  if (rop4 == 0xAAAA) return FlushPendingImages(*s, true) == 0 ? TRUE : FALSE;
  if (rop4 == 0xCCAA && !mask && brush) return TRUE;
  // Different bytes need a mask to choose between them, which is left to the engine. Past this
  // line one byte is enough: 0xCCCC becomes 0xCC.
  if ((rop4 & 0xFF) != (rop4 >> 8)) return engine();
  const uint8_t rop3 = uint8_t(rop4);
  if (source) {
    const uint32_t first = uint32_t(reinterpret_cast<uintptr_t>(source->hsurf)), second = source->iUniq;
    if (PrepareImageColors(s->colorContext, &s->imageGroup, s->job.settingsBlock, s, source, first, second,
                           uint32_t(BitmapBits(source->iBitmapFormat)), 2, rop3) != 0)
      return FALSE;
  }
  POINTL origin = sourceOrigin ? *sourceOrigin : POINTL{Ordered(sr).left, Ordered(sr).top};
  return RenderImageBlt(*s, clip, source, sw, sh, origin, *dest, xlate, brush, brushOrigin, 2, rop3) ? TRUE : FALSE;
}

BOOL RenderTransparentBlt(SURFOBJ* target, SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* dest,
                          RECTL* sourceRect, ULONG transparent, ULONG reserved) {
  PdlState* s = FindDrawDevice(target);
  const auto engine = [&] {
    return EngTransparentBlt(target, source, clip, xlate, dest, sourceRect, transparent, reserved);
  };
  // Switched off: the engine draws it rather than nothing at all.
  if (!s || !s->job.transparentBlt) return engine();
  s->core->TraceDdiEntry(u"DrvTransparentBlt");
  if (!sourceRect || !source || !dest) {
    EngSetLastError(87);
    return engine();
  }
  const int bits = BitmapBits(source->iBitmapFormat);
  Surface clone, mask;
  if (bits == 0 || !CloneSurface(source, clone) || !MakeMaskSurface(source, mask)) return engine();
  MaskXlate maskXlate;
  ULONG white = 0;
  const bool found = FindWhiteValue(source, xlate, &white);
  // The transparent value is compared with the raw pixel, not with its translated colour.
  MaskPixels(clone, mask, bits, Inside(source, *sourceRect), found, white,
             [&](ULONG v) { return v == transparent; });
  if (DrawMasked(target, source, &clone.so, &mask.so, clip, xlate, &maskXlate.xlo, dest, sourceRect, found))
    return TRUE;
  return engine();
}

// Reduces a constant alpha to a raster operation: 255 copies the source, 0 keeps the destination,
// and between them the caller's operation stays and an alpha pattern is selected for it. Other
// blend functions and failed writes give 0, and RenderAlphaBlend then turns to the engine.
int AlphaToRop(SURFOBJ* target, BLENDOBJ* blend, ROP4* rop4) {
  if (!blend || !rop4) return 0;
  const BLENDFUNCTION& f = blend->BlendFunction;
  if (f.BlendOp != AC_SRC_OVER || f.BlendFlags != 0 || f.AlphaFormat > 1) return 0;
  PdlState* s = FindDrawDevice(target);
  if (!s) {
    EngSetLastError(87);
    return 0;
  }
  if (f.SourceConstantAlpha == 255) {
    *rop4 = 0xCCCC;
    return XlSetRop(*s, 0xCC) == 0 ? 1 : 0;
  }
  if (f.SourceConstantAlpha == 0) {
    *rop4 = 0xAAAA;
    return XlSetRop(*s, 0xAA) == 0 ? 1 : 0;
  }
  if (XlSetRop(*s, uint8_t(*rop4)) != 0) return 0;
  // Property 348 is saved around the pattern selection and put back even when that fails, so both
  // results are gathered before returning.
  const int32_t saved = s->core->GetDevicePropertyInt(348);
  const bool ok = XlSetTxModes(*s, 1) == 0 && XlSelectAlphaPattern(*s, kSelectBrush, f.SourceConstantAlpha);
  const bool restored = s->core->SetDeviceProperty(348, &saved) == 0;
  return ok && restored ? 1 : 0;
}

BOOL RenderAlphaBlend(SURFOBJ* target, SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* dest,
                      RECTL* sourceRect, BLENDOBJ* blend) {
  PdlState* s = FindDrawDevice(target);
  const auto engine = [&] { return EngAlphaBlend(target, source, clip, xlate, dest, sourceRect, blend); };
  if (!s || !s->job.alphaBlend) return engine();
  if (!sourceRect || !source || !dest || !blend) {
    EngSetLastError(87);
    return FALSE;
  }
  if (blend->BlendFunction.AlphaFormat == AC_SRC_ALPHA) {
    if (source->iBitmapFormat != BMF_32BPP) return engine();
    Surface clone, mask;
    if (!CloneSurface(source, clone) || !MakeMaskSurface(source, mask)) return engine();
    MaskXlate maskXlate;
    ULONG white = 0;
    const bool found = FindWhiteValue(source, xlate, &white);
    // Per-pixel alpha is cut at one half: 0x7F is transparent, 0x80 is drawn in full. The alpha is
    // the top byte, hence the demand for 32 bits above.
    MaskPixels(clone, mask, 32, Inside(source, *sourceRect), found, white, [](ULONG v) { return (v >> 24) < 0x80; });
    if (DrawMasked(target, source, &clone.so, &mask.so, clip, xlate, &maskXlate.xlo, dest, sourceRect, found))
      return TRUE;
    return engine();
  }
  // 0xCA takes the source where the pattern is set and the destination elsewhere, so the alpha
  // pattern decides which pixels show the source. AlphaToRop has to run before the blit, as it
  // selects that pattern and may replace this value.
  ROP4 rop4 = 0xCACA;
  const RECTL o = Ordered(*sourceRect);
  POINTL at{o.left, o.top};
  if (AlphaToRop(target, blend, &rop4) &&
      RenderBitBlt(target, source, nullptr, clip, xlate, dest, sourceRect, &at, nullptr, nullptr, nullptr, rop4,
                   kBlitStretchRop, nullptr, HALFTONE))
    return TRUE;
  return engine();
}

}  // namespace Qvpf
