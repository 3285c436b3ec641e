// Paint sources from the engine's brushes.
#include "brushes.h"

#include <cstring>
#include <vector>

#include "color_adjust.h"
#include "color_usage.h"
#include "xl_operators.h"

namespace Qvpf {
namespace {

// Turns the engine's brush objects into PCL XL pen and brush sources. RenderRealizeBrush packs a
// pattern and its translation entries into a RealizedBrush; SelectBrush later fetches that record,
// sets ROP and transfer modes, and hands on to the solid, mono, colour or screen selector. Colours
// pass through ConvertBrushColor, whose answer of RGB or gray decides the colour space and the
// bytes sent. The selectors return 1 for success and 0 for failure, while the XlSet operators they
// call return 0 for success. A pattern's size on the page comes from PatternScale, which reads
// device properties 386 and 348.
constexpr uint16_t kHatch[6][16] = {
    {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0x0000, 0x0000, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,
     0xFFFF, 0xFFFF},
    {0xFE7F, 0xFE7F, 0xFE7F, 0xFE7F, 0xFE7F, 0xFE7F, 0xFE7F, 0xFE7F, 0xFE7F, 0xFE7F, 0xFE7F, 0xFE7F, 0xFE7F, 0xFE7F,
     0xFE7F, 0xFE7F},
    {0x3FFF, 0x9FFF, 0xCFFF, 0xE7FF, 0xF3FF, 0xF9FF, 0xFCFF, 0xFE7F, 0xFF3F, 0xFF9F, 0xFFCF, 0xFFE7, 0xFFF3, 0xFFF9,
     0xFFFC, 0x7FFE},
    {0x7FFE, 0xFFFC, 0xFFF9, 0xFFF3, 0xFFE7, 0xFFCF, 0xFF9F, 0xFF3F, 0xFE7F, 0xFCFF, 0xF9FF, 0xF3FF, 0xE7FF, 0xCFFF,
     0x9FFF, 0x3FFF},
    {0xFE7F, 0xFE7F, 0xFE7F, 0xFE7F, 0xFE7F, 0xFE7F, 0xFE7F, 0x0000, 0x0000, 0xFE7F, 0xFE7F, 0xFE7F, 0xFE7F, 0xFE7F,
     0xFE7F, 0xFE7F},
    {0x3FFE, 0x9FFC, 0xCFF9, 0xE7F3, 0xF3E7, 0xF9CF, 0xFC9F, 0xFE3F, 0xFE3F, 0xFC9F, 0xF9CF, 0xF3E7, 0xE7F3, 0xCFF9,
     0x9FFC, 0x3FFE},
};

// The engine's colour as a blue, green, red pixel.
void ColorPixel(uint32_t c, uint8_t* p) {
  // The low byte of an engine colour is blue, so 0xFF0000 becomes 00 00 FF. The fourth byte is
  // dropped.
  p[0] = uint8_t(c);
  p[1] = uint8_t(c >> 8);
  p[2] = uint8_t(c >> 16);
}

// A pen keeps 0xA0, 0xAA, 0xF0 and 0xFA; another value falls back to 0xF0, which paints the pen's
// own colour. A pen asked for 0x5A gets 0xF0, while a brush keeps 0x5A.
uint8_t PenRop(int32_t kind, uint8_t rop) {
  if (kind != kSelectPen) return rop;
  return rop == 0xA0 || rop == 0xAA || rop == 0xF0 || rop == 0xFA ? rop : 0xF0;
}

int SetPattern(PdlState& s, int32_t kind, const XlPattern& p) {
  return (kind == kSelectPen ? XlSetPenPattern(s, p) : XlSetBrushPattern(s, p)) == 0 ? 1 : 0;
}

int SetNullSource(PdlState& s, int32_t kind) {
  return (kind == kSelectPen ? XlSetPenNull(s) : XlSetBrushNull(s)) == 0 ? 1 : 0;
}

// The depth at which RenderRealizeBrush stores a pattern, not the depth of its source: 16 and
// 32-bit pixels become 24-bit ones on the way in. 0 marks a format it refuses.
int BitsOfFormat(ULONG format) {
  switch (format) {
    case BMF_1BPP: return 1;
    case BMF_4BPP: return 4;
    case BMF_8BPP: return 8;
    case BMF_16BPP:
    case BMF_24BPP:
    case BMF_32BPP: return 24;
    default: return 0;
  }
}

// At a resolution of 600 with property 348 at 300, the full scale is 4, so 8 pattern pixels cover
// 8 * 600 * 4 / 1200 = 16 device pixels, and half scale gives 8. The product is formed in 64 bits;
// the result is cut to 16.
void DestinationSize(PdlState& s, int32_t width, int32_t height, bool full, XlPattern& p) {
  const int64_t scale = PatternScale(s, full), res = DeviceResolution(s);
  p.destWidth = uint16_t(int64_t(width) * res * scale / 1200);
  p.destHeight = uint16_t(int64_t(height) * res * scale / 1200);
}

}  // namespace

const uint16_t* HatchRows(int style) { return style >= 0 && style < 6 ? kHatch[style] : nullptr; }

int32_t PatternScale(PdlState& s, bool full) {
  const int32_t res = DeviceResolution(s);
  // Here a pattern pixel becomes one device pixel, whatever `full` says: at 600 the scale is 2,
  // and 8 pixels give 8 * 600 * 2 / 1200 = 8.
  if (s.core->GetDevicePropertyInt(386) == 1) return 1200 / res;
  int32_t pattern = s.core->GetDevicePropertyInt(348);
  if (pattern <= 0) pattern = res;  // never divide by an unset resolution
  return 1200 / pattern / (full ? 1 : 2);
}

// Usage is detected on the incoming pixels before they are converted, and a failure in either step
// gives 0. `out` needs room for three bytes a pixel, because the caller learns afterwards whether
// the result is gray and fills one.
int ConvertBrushColor(PdlState& s, const uint8_t* pixels, uint32_t width, uint32_t height, uint8_t* out) {
  int32_t cls = 0;
  if (DetectColorUsage(&cls, &s.colorUsage.counter, &s, pixels, width, height, nullptr, 0, kImageDirect24, 24) != 0)
    return 0;
  const int32_t r = ConvertDrawColors(s.colorContext, 0, &s, s.job.settingsBlock, pixels, out, width, height, 0, 0, 0);
  return r == kResultColor || r == kResultGrey ? (r == kResultColor ? 1 : 2) : 0;
}

BOOL RenderRealizeBrush(BRUSHOBJ* brush, SURFOBJ* target, SURFOBJ* pattern, SURFOBJ* /*mask*/, XLATEOBJ* xlate,
                        ULONG hatch) {
  PdlState* s = FindDrawDevice(target);
  if (!brush || !target || !s || (hatch >= 6 && (!pattern || !pattern->pvScan0))) {
    EngSetLastError(87);
    return FALSE;
  }
  int32_t width = 0, height = 0, bits = 0;
  uint32_t row = 0, patternBytes = 0;
  if (hatch >= 6) {
    bits = BitsOfFormat(pattern->iBitmapFormat);
    if (bits == 0 || pattern->sizlBitmap.cx <= 0 || pattern->sizlBitmap.cy <= 0 || pattern->sizlBitmap.cx > 0xFFFF ||
        pattern->sizlBitmap.cy > 0xFFFF)
      return FALSE;
    width = pattern->sizlBitmap.cx;
    height = pattern->sizlBitmap.cy;
    // Rows are padded to 4 bytes: 10 pixels of 24 bits are 240 bits, (240 + 31) / 32 * 4 = 32
    // bytes.
    row = (uint32_t(width) * bits + 31) / 32 * 4;
    patternBytes = row * uint32_t(height);
  }
  const uint32_t count = xlate && (xlate->flXlate & XO_TABLE) && xlate->pulXlate ? xlate->cEntries : 0;
  if (count > 0x10000 || patternBytes > 0x1000000) return FALSE;
  // One block holds the header, the rows and the entries, in that order. The header is 40 bytes
  // and rows are multiples of 4, so the entries stay aligned for reading as 32-bit values.
  auto* r = static_cast<RealizedBrush*>(BRUSHOBJ_pvAllocRbrush(brush, 40 + patternBytes + 4 * count));
  if (!r) return FALSE;
  r->colorCount = int32_t(count);
  r->paletteOffset = int32_t(40 + patternBytes);
  r->style = int32_t(hatch);
  if (count) std::memcpy(reinterpret_cast<uint8_t*>(r) + r->paletteOffset, xlate->pulXlate, 4 * count);
  // For a hatch the size, format and flags stay unset, so a reader must look at the style first,
  // as SelectBrush does.
  if (hatch >= 6) {
    r->width = width;
    r->height = height;
    r->flags = pattern->fjBitmap | BMF_TOPDOWN;
    const ULONG f = pattern->iBitmapFormat;
    r->format = f == BMF_1BPP ? kBrush1Bit : f == BMF_4BPP ? kBrush4Bit : f == BMF_8BPP ? kBrush8Bit : kBrush24Bit;
    auto* out = reinterpret_cast<uint8_t*>(r + 1);
    const auto* scan = static_cast<const uint8_t*>(pattern->pvScan0);
    const uint32_t srcRowBytes = f == BMF_16BPP ? uint32_t(width) * 2
                                 : f == BMF_32BPP ? uint32_t(width) * 4
                                 : f == BMF_24BPP ? uint32_t(width) * 3
                                                  : (uint32_t(width) * bits + 7) / 8;
    for (int32_t y = 0; y < height; ++y) {
      // The signed product lets a negative lDelta walk a bottom-up bitmap, so the stored rows run
      // top-down whichever way the source lies. That is why the flags gain BMF_TOPDOWN.
      const uint8_t* in = scan + intptr_t(y) * pattern->lDelta;
      uint8_t* o = out + size_t(y) * row;
      if (f == BMF_16BPP || f == BMF_32BPP) {
        for (int32_t x = 0; x < width; ++x) {
          const ULONG v = f == BMF_16BPP ? ULONG(in[2 * x] | in[2 * x + 1] << 8)
                                         : ULONG(in[4 * x] | in[4 * x + 1] << 8 | in[4 * x + 2] << 16 |
                                                 uint32_t(in[4 * x + 3]) << 24);
          // These pixels are translated now, since they are stored as colours. Indexed rows keep
          // their indices and find their colours in the entries; 24-bit rows are copied
          // untranslated.
          ColorPixel(XLATEOBJ_iXlate(xlate, v), o + 3 * x);
        }
      } else {
        // Copies just the bytes that hold pixels, as the source's last row may end without
        // padding. Five 4-bit pixels take (20 + 7) / 8 = 3 bytes.
        std::memcpy(o, in, srcRowBytes);
      }
    }
  }
  return TRUE;
}

// Sets the colour space before the colour, gray or RGB as ConvertBrushColor answers. Its output is
// blue first, hence the reversed indices for the RGB operators. The transfer modes are left alone;
// SelectBrush sets them to 0 before calling here.
int XlSelectSolidColor(PdlState& s, uint32_t color, int32_t kind) {
  if (kind == kSelectBoth) return XlSelectSolidColor(s, color, kSelectPen) && XlSelectSolidColor(s, color, kSelectBrush);
  uint8_t in[3], out[3];
  ColorPixel(color, in);
  const int r = ConvertBrushColor(s, in, 1, 1, out);
  if (r == 2) {
    if (XlSetColorSpace(s, 1) != 0) return 0;
    return (kind == kSelectPen ? XlSetPenGray(s, out[0]) : XlSetBrushGray(s, out[0])) == 0 ? 1 : 0;
  }
  if (r == 1) {
    if (XlSetColorSpace(s, 2) != 0) return 0;
    return (kind == kSelectPen ? XlSetPenRgb(s, out[2], out[1], out[0]) : XlSetBrushRgb(s, out[2], out[1], out[0])) ==
                   0
               ? 1
               : 0;
  }
  return 0;
}

int XlSelectMonoPattern(PdlState& s, int32_t kind, int32_t background, uint32_t foreground, uint32_t backgroundColor,
                        const POINTL* origin, int32_t width, int32_t height, const uint8_t* rows, bool full) {
  if (kind == kSelectBoth)
    return XlSelectMonoPattern(s, kSelectPen, background, foreground, backgroundColor, origin, width, height, rows,
                               full) &&
           XlSelectMonoPattern(s, kSelectBrush, background, foreground, backgroundColor, origin, width, height, rows,
                               full);
  if (!rows || width <= 0 || height <= 0) return 0;
  const bool opaque = background != kBackgroundTransparent;
  // With two equal colours the bits make no difference, so a solid source replaces the pattern.
  if (opaque && foreground == backgroundColor)
    return XlSetTxModes(s, 0) == 0 ? XlSelectSolidColor(s, foreground, kind) : 0;
  const uint32_t stride = (uint32_t(width) + 31) / 32 * 4;
  const int first = rows[0] >> 7;
  bool uniform = true;
  // Looks for a pattern whose bits all equal the first one. Padding bits are not compared, so
  // their content cannot spoil the match.
  for (int32_t y = 0; y < height && uniform; ++y)
    for (int32_t x = 0; x < width; ++x)
      if (((rows[y * stride + x / 8] >> (7 - x % 8)) & 1) != first) {
        uniform = false;
        break;
      }
  // A clear bit is foreground and a set bit is background. A pattern of nothing but background in
  // transparent mode paints nothing, hence the null source.
  if (uniform) {
    if (opaque) return XlSelectSolidColor(s, first ? backgroundColor : foreground, kind);
    if (first) return XlSetTxModes(s, 0) == 0 ? SetNullSource(s, kind) : 0;
    return XlSelectSolidColor(s, foreground, kind);
  }
  if (XlSetTxModes(s, opaque ? 0 : 1) != 0) return 0;
  uint8_t in[6], conv[6], palette[6];
  ColorPixel(foreground, in);
  // A transparent background is fixed at 255 in the palette below instead of being converted, so
  // one pixel goes to ConvertBrushColor rather than two.
  ColorPixel(opaque ? backgroundColor : 0xFFFFFF, in + 3);
  const int r = ConvertBrushColor(s, in, opaque ? 2 : 1, 1, conv);
  XlPattern p;
  if (r == 2) {
    p.colorSpace = 1;
    p.paletteLength = 2;
    palette[0] = conv[0];
    palette[1] = opaque ? conv[1] : 255;
    // White would vanish into a transparent background.
    if (!opaque && palette[0] == 255) palette[0] = 254;
  } else if (r == 1) {
    p.colorSpace = 2;
    p.paletteLength = 6;
    palette[0] = conv[2], palette[1] = conv[1], palette[2] = conv[0];
    if (opaque) {
      palette[3] = conv[5], palette[4] = conv[4], palette[5] = conv[3];
    } else {
      palette[3] = palette[4] = palette[5] = 255;
      if (palette[0] == 255 && palette[1] == 255 && palette[2] == 255) palette[0] = palette[1] = palette[2] = 254;
    }
  } else {
    return 0;
  }
  p.paletteDepth = 2;
  p.palette = palette;
  p.colorMapping = 1;
  p.colorDepth = 0;
  p.sourceWidth = uint16_t(width);
  p.sourceHeight = uint16_t(height);
  DestinationSize(s, width, height, full, p);
  p.padBytesMultiple = 4;
  p.dataLength = uint32_t(height) * stride;
  p.data = rows;
  if (origin) {
    p.originX = int16_t(origin->x);
    p.originY = int16_t(origin->y);
  }
  return SetPattern(s, kind, p);
}

int XlSelectColorPattern(PdlState& s, int32_t kind, const POINTL* origin, const RealizedBrush& b) {
  if (kind == kSelectBoth)
    return XlSelectColorPattern(s, kSelectPen, origin, b) && XlSelectColorPattern(s, kSelectBrush, origin, b);
  if (XlSetTxModes(s, 0) != 0) return 0;
  const int32_t w = b.width, h = b.height;
  if (w <= 0 || h <= 0) return 0;
  const uint8_t* rows = b.Rows();
  XlPattern p;
  // Declared outside the branches because `p` points into them until SetPattern at the end.
  std::vector<uint8_t> palette, data;
  if (b.format == kBrush24Bit) {
    const uint32_t stride = (uint32_t(w) * 24 + 31) / 32 * 4;
    bool single = true;
    for (int32_t y = 0; y < h && single; ++y)
      for (int32_t x = 0; x < w; ++x)
        if (std::memcmp(rows + y * stride + 3 * x, rows, 3) != 0) {
          single = false;
          break;
        }
    // Rebuilds the engine colour from the blue, green, red bytes for XlSelectSolidColor, which
    // splits it again.
    if (single) return XlSelectSolidColor(s, uint32_t(rows[0] | rows[1] << 8 | rows[2] << 16), kind);
    // Sent with a pad multiple of 1: the rows lose the record's padding.
    std::vector<uint8_t> packed(size_t(w) * h * 3), conv(packed.size());
    for (int32_t y = 0; y < h; ++y) std::memcpy(&packed[size_t(y) * w * 3], rows + y * stride, size_t(w) * 3);
    const int r = ConvertBrushColor(s, packed.data(), uint32_t(w), uint32_t(h), conv.data());
    if (r == 1) {
      data.resize(packed.size());
      for (size_t i = 0; i < data.size(); i += 3) data[i] = conv[i + 2], data[i + 1] = conv[i + 1], data[i + 2] = conv[i];
      p.colorSpace = 2;
    } else if (r == 2) {
      data.assign(conv.begin(), conv.begin() + size_t(w) * h);
      p.colorSpace = 1;
    } else {
      return 0;
    }
    p.colorMapping = 0;
    p.colorDepth = 2;
    p.padBytesMultiple = 1;
  } else {
    const int32_t n = b.colorCount;
    if (n <= 0) return 0;
    const uint32_t* e = b.Entries();
    bool same = true;
    // Compares the entries without their top byte, whether or not a pixel uses them. A single
    // entry also counts as one colour.
    for (int32_t i = 1; i < n && i < 256; ++i) same = same && (e[i] & 0xFFFFFF) == (e[0] & 0xFFFFFF);
    if (same) return XlSelectSolidColor(s, e[0], kind);
    int entries, depth;
    uint32_t stride;
    if (b.format == kBrush1Bit) {
      entries = 2, depth = 0, stride = (uint32_t(w) + 31) / 32 * 4;
    } else if (b.format == kBrush4Bit) {
      entries = 16, depth = 1, stride = (uint32_t(w) + 7) / 8 * 4;
    } else if (b.format == kBrush8Bit) {
      entries = 256, depth = 2, stride = (uint32_t(w) + 3) / 4 * 4;
    } else {
      return 0;
    }
    // Zero-filled, so indices beyond the brush's own entries come out black. Stopping at `entries`
    // keeps a longer table from overrunning the palette.
    std::vector<uint8_t> in(size_t(entries) * 3, 0), conv(in.size());
    for (int i = 0; i < entries && i < n; ++i) ColorPixel(e[i], &in[size_t(i) * 3]);
    const int r = ConvertBrushColor(s, in.data(), uint32_t(entries), 1, conv.data());
    if (r == 1) {
      palette.resize(in.size());
      for (size_t i = 0; i < palette.size(); i += 3)
        palette[i] = conv[i + 2], palette[i + 1] = conv[i + 1], palette[i + 2] = conv[i];
      p.colorSpace = 2;
    } else if (r == 2) {
      // Gray takes one byte an entry: a 4-bit pattern sends a palette of 16 bytes, against 48 in
      // RGB.
      palette.assign(conv.begin(), conv.begin() + entries);
      p.colorSpace = 1;
    } else {
      return 0;
    }
    p.paletteDepth = 2;
    p.paletteLength = uint32_t(palette.size());
    p.palette = palette.data();
    p.colorMapping = 1;
    p.colorDepth = uint8_t(depth);
    p.padBytesMultiple = 4;
    data.assign(rows, rows + size_t(stride) * h);
  }
  p.sourceWidth = uint16_t(w);
  p.sourceHeight = uint16_t(h);
  DestinationSize(s, w, h, true, p);
  p.dataLength = uint32_t(data.size());
  p.data = data.data();
  if (origin) {
    p.originX = int16_t(origin->x);
    p.originY = int16_t(origin->y);
  }
  return SetPattern(s, kind, p);
}

namespace {
// Eight pixels fill one byte, and the other three pad the row to the 4-byte stride
// XlSelectMonoPattern expects.
void EightRows(uint8_t value, uint8_t rows[32]) {
  std::memset(rows, 0, 32);
  for (int i = 0; i < 8; ++i) rows[i * 4] = value;
}
}  // namespace

int XlSelectScreenPattern(PdlState& s, int32_t kind, BRUSHOBJ* brush, bool secondPass) {
  // 0xBB and 0xEE each have two clear bits in eight, so a quarter of the pixels is foreground.
  static constexpr uint8_t kScreen[8] = {0xBB, 0xBB, 0xEE, 0xEE, 0xBB, 0xBB, 0xEE, 0xEE};
  uint8_t rows[32] = {};
  for (int i = 0; i < 8; ++i) rows[i * 4] = kScreen[i];
  // The first pass ANDs black dots into the page and its white background changes nothing. The
  // second ORs the brush's colour into those blackened dots, and its black background changes
  // nothing. Run together, they leave the colour in a quarter of the pixels.
  if (XlSetRop(s, secondPass ? 0xFA : 0xA0) != 0) return 0;
  const uint32_t fg = secondPass ? (brush ? brush->iSolidColor & 0xFFFFFF : 0) : 0x000000;
  const uint32_t bg = secondPass ? 0x000000 : 0xFFFFFF;
  return XlSelectMonoPattern(s, kind, kBackgroundOpaque, fg, bg, nullptr, 8, 8, rows, true);
}

int XlSelectAlphaPattern(PdlState& s, int32_t kind, int32_t alpha) {
  // Black dots thin out as alpha rises, from eight in eight at level 0 to none at level 7. Alpha
  // 128 gives level 4, row 0x55, half the dots.
  static constexpr uint8_t kRows[8] = {0x00, 0x11, 0x11, 0x55, 0x55, 0x77, 0x77, 0xFF};
  static constexpr int32_t kResolution[8] = {0, 600, 600, 300, 300, 600, 600, 0};
  const int level = alpha < 0 ? 0 : alpha > 255 ? 7 : alpha / 32;
  // Must come before the pattern is built, since PatternScale reads property 348 for its size. A 0
  // in the table leaves the property as it is.
  if (kResolution[level] && s.core->SetDeviceProperty(348, &kResolution[level]) != 0) return 0;
  if (XlSetRop(s, 0xA0) != 0) return 0;
  uint8_t rows[32];
  EightRows(kRows[level], rows);
  return XlSelectMonoPattern(s, kind, kBackgroundOpaque, 0x000000, 0xFFFFFF, nullptr, 8, 8, rows, true);
}

int SelectBrush(PdlState& s, int32_t kind, const POINTL* origin, BRUSHOBJ* brush, int32_t rop4) {
  const bool second = kind < 0;
  if (second) kind = -kind;
  if (kind != kSelectPen && kind != kSelectBrush) return 0;
  // Without a brush just the ROP and opaque transfer modes are set; the current pen or brush
  // source stays.
  if (!brush) {
    if (rop4 != kNoRop4 && XlSetRop(s, PenRop(kind, uint8_t(rop4))) != 0) return 0;
    return XlSetTxModes(s, 0) == 0 ? 1 : 0;
  }
  const RealizedBrush* r = nullptr;
  const bool solid = brush->iSolidColor != 0xFFFFFFFF;
  if (!solid) {
    r = static_cast<const RealizedBrush*>(BRUSHOBJ_pvGetRbrush(brush));
    if (!r) return 0;
  }
  int32_t background = kBackgroundOpaque;
  if (rop4 != kNoRop4) {
    // The high byte is the background's ROP, and 0xAA leaves the page as it is. So 0xAAF0 paints
    // the foreground with 0xF0 and keeps the background transparent.
    if (((rop4 >> 8) & 0xFF) == 0xAA) background = kBackgroundTransparent;
    if (XlSetRop(s, PenRop(kind, uint8_t(rop4))) != 0) return 0;
  }
  // Style 6 is the solid brush's; the engine may realize a pattern brush
  // with hatch index 6 too, and that one stays a pattern.
  const int32_t style = solid ? 6 : r->style >= 6 ? 7 : r->style;
  // Stands in for entries the record lacks: black for index 0, white for the others. It reads `r`,
  // so a solid brush must not reach it.
  const auto entry = [&](int i) -> uint32_t {
    return i < r->colorCount ? r->Entries()[i] : (i ? 0xFFFFFF : 0x000000);
  };
  if (style >= 0 && style < 6) {
    uint8_t rows[64];
    for (int i = 0; i < 16; ++i) {
      // The high byte goes first because the leftmost pixel is the top bit. Sixteen pixels need
      // two bytes, and the 0xFF pair pads the row to 4.
      rows[i * 4] = uint8_t(kHatch[style][i] >> 8);
      rows[i * 4 + 1] = uint8_t(kHatch[style][i]);
      rows[i * 4 + 2] = rows[i * 4 + 3] = 0xFF;
    }
    return XlSelectMonoPattern(s, kind, background, entry(1), entry(0), origin, 16, 16, rows, false);
  }
  if (style == 6) {
    const uint32_t color = solid ? brush->iSolidColor : entry(0);
    if (s.core->IsOverlayDrawing() && s.core->GetWatermarkPassMode()) {
      uint8_t px[3];
      ColorPixel(color, px);
      int32_t cls = 0;
      // The first watermark pass sends black and white alone, so the brush's real colour is shown
      // to the usage detection here.
      if (DetectColorUsage(&cls, &s.colorUsage.counter, &s, px, 1, 1, nullptr, 0, kImageDirect24, 24) != 0) return 0;
      if (XlSetTxModes(s, 1) != 0) return 0;
      return XlSelectScreenPattern(s, kind, brush, second);
    }
    if (XlSetTxModes(s, 0) != 0) return 0;
    return XlSelectSolidColor(s, color, kind);
  }
  if (r->format == kBrush1Bit)
    return XlSelectMonoPattern(s, kind, background, entry(1), entry(0), origin, r->width, r->height, r->Rows(), true);
  if (rop4 != kNoRop4 && XlSetRop(s, PenRop(kind, uint8_t(rop4))) != 0) return 0;
  return XlSelectColorPattern(s, kind, origin, *r);
}

}  // namespace Qvpf
