// The body of the blit hooks, sorted by ROP4, and of the transparent-blit
// and alpha-blend hooks, drawn as masked copies and dither patterns.
#pragma once

#include <cstdint>

#include "draw_device.h"

namespace Qvpf {

enum BlitKind : int { kBlitCopyBits = 0, kBlitStretch = 1, kBlitBitBlt = 2, kBlitStretchRop = 3, kBlitInternal = 4 };

BOOL RenderBitBlt(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* dest,
                  RECTL* sourceRect, POINTL* sourceOrigin, POINTL* maskOrigin, BRUSHOBJ* brush, POINTL* brushOrigin,
                  ROP4 rop4, int kind, COLORADJUSTMENT* colorAdjust, ULONG stretchMode);
BOOL RenderTransparentBlt(SURFOBJ* target, SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* dest,
                          RECTL* sourceRect, ULONG transparent, ULONG reserved);
BOOL RenderAlphaBlend(SURFOBJ* target, SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* dest,
                      RECTL* sourceRect, BLENDOBJ* blend);
int AlphaToRop(SURFOBJ* target, BLENDOBJ* blend, ROP4* rop4);
// The source value that translates to white; false when there is none.
bool FindWhiteValue(SURFOBJ* source, XLATEOBJ* xlate, ULONG* white);

}  // namespace Qvpf
