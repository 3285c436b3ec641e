// The engine's brush objects turned into PCL XL paint sources: the realized
// record of a pattern brush, null, solid, hatch and raster pattern sources
// with their ROP and transfer modes, and the two screens of the watermark
// and of constant alpha.
#pragma once

#include <cstdint>

#include "draw_device.h"

namespace Qvpf {

enum RealizedFormat : int32_t { kBrush1Bit = 1, kBrush4Bit = 2, kBrush8Bit = 3, kBrush24Bit = 5 };

// The realized brush: this header, the pattern rows (padded to 4 bytes,
// 24-bit pixels blue, green, red) and the translation entries.
struct RealizedBrush {
  int32_t width, height;
  int32_t format;
  int32_t flags;          // the pattern's bitmap flags with the top-down bit
  int32_t colorCount;
  int32_t paletteOffset;  // 40 + pattern bytes
  int32_t style;          // 0-5 hatches, 6 and above pattern brushes
  int32_t reserved[3];
  const uint8_t* Rows() const { return reinterpret_cast<const uint8_t*>(this + 1); }
  const uint32_t* Entries() const {
    return reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(this) + paletteOffset);
  }
};
static_assert(sizeof(RealizedBrush) == 40, "realized brush header");

enum BrushKind : int32_t { kSelectPen = 1, kSelectBrush = 2, kSelectBoth = 3 };
constexpr int32_t kNoRop4 = -1;
enum BackgroundMode : int32_t { kBackgroundOpaque = 1, kBackgroundTransparent = 2 };

// The rows of hatch style 0-5: 16 rows of two bytes, padded with 0xFF 0xFF.
const uint16_t* HatchRows(int style);

BOOL RenderRealizeBrush(BRUSHOBJ* brush, SURFOBJ* target, SURFOBJ* pattern, SURFOBJ* mask, XLATEOBJ* xlate,
                        ULONG hatch);

// 1 or 0. A negative kind selects the watermark's second pass; `rop4` is
// kNoRop4 for none.
int SelectBrush(PdlState& s, int32_t kind, const POINTL* origin, BRUSHOBJ* brush, int32_t rop4);
int XlSelectSolidColor(PdlState& s, uint32_t color, int32_t kind);
int XlSelectMonoPattern(PdlState& s, int32_t kind, int32_t background, uint32_t foreground, uint32_t backgroundColor,
                        const POINTL* origin, int32_t width, int32_t height, const uint8_t* rows, bool full);
int XlSelectColorPattern(PdlState& s, int32_t kind, const POINTL* origin, const RealizedBrush& brush);
int XlSelectScreenPattern(PdlState& s, int32_t kind, BRUSHOBJ* brush, bool secondPass);
int XlSelectAlphaPattern(PdlState& s, int32_t kind, int32_t alpha);

// 1 RGB (three bytes a pixel, blue, green, red), 2 gray (one byte), 0 failure.
int ConvertBrushColor(PdlState& s, const uint8_t* pixels, uint32_t width, uint32_t height, uint8_t* out);
int32_t PatternScale(PdlState& s, bool full);

}  // namespace Qvpf
