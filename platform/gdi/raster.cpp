// Drawing into raster contexts: raster operations, blits with the mono and
// colour rules, stretching, pens and brushes, lines and shapes. Every
// primitive works in device pixels of the context's target and is clipped
// to the context's clip.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "raster.h"
#include "stand/surface.h"
#include "win/kernel.h"

namespace Stand::Raster {

uint32_t Rop2(int rop2, uint32_t pen, uint32_t dst) {
  // The code less one is a truth table: bit (P << 1 | D).
  const unsigned table = unsigned(rop2 - 1) & 0xF;
  uint32_t r = 0;
  if (table & 1) r |= ~pen & ~dst;
  if (table & 2) r |= ~pen & dst;
  if (table & 4) r |= pen & ~dst;
  if (table & 8) r |= pen & dst;
  return r & 0x00FFFFFF;
}

uint32_t Rop3(DWORD rop, uint32_t p, uint32_t s, uint32_t d) {
  const unsigned code = (rop >> 16) & 0xFF;
  uint32_t r;
  switch (code) {
    case 0xCC: r = s; break;
    case 0xEE: r = s | d; break;
    case 0x88: r = s & d; break;
    case 0x66: r = s ^ d; break;
    case 0x33: r = ~s; break;
    case 0xBB: r = ~s | d; break;
    case 0xF0: r = p; break;
    case 0x5A: r = p ^ d; break;
    case 0x55: r = ~d; break;
    case 0x00: r = 0; break;
    case 0xFF: r = ~0u; break;
    case 0xAA: r = d; break;
    default:
      // Bit 4P + 2S + D of the code is the result for those inputs.
      r = 0;
      for (unsigned i = 0; i < 8; ++i) {
        if (!(code >> i & 1)) continue;
        r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
      }
  }
  return r & 0x00FFFFFF;
}

namespace {
// Rop3 for the pixel loops: the codes blits and fills use most are done in
// place, without a call per pixel.
inline uint32_t RopOf(DWORD rop, uint32_t p, uint32_t s, uint32_t d) {
  switch ((rop >> 16) & 0xFF) {
    case 0xCC: return s & 0x00FFFFFF;
    case 0xF0: return p & 0x00FFFFFF;
    default: return Rop3(rop, p, s, d);
  }
}
}  // namespace

void Mask::Init(const RECT& r) {
  box = r;
  if (box.right < box.left) box.right = box.left;
  if (box.bottom < box.top) box.bottom = box.top;
  on.assign(size_t(box.right - box.left) * size_t(box.bottom - box.top), 0);
}

}  // namespace Stand::Raster

using namespace Stand::Raster;

namespace {

constexpr uint32_t kOnes = 0x00FFFFFF;

uint32_t Rgb(COLORREF c) { return uint32_t(GetRValue(c)) << 16 | uint32_t(GetGValue(c)) << 8 | GetBValue(c); }
COLORREF Ref(uint32_t v) { return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF); }

// Values of a destination's domain: a mono target computes on 0 and all
// ones (its bits), any other on 0x00RRGGBB of colours it can hold.
uint32_t ValueOfColor(const Bitmap& b, COLORREF c) {
  if (b.Mono()) return b.Nearest(c) ? kOnes : 0;
  if (b.Indexed()) return Rgb(b.ColorOf(b.Nearest(c)));
  return Rgb(c);
}

uint32_t Read(const Bitmap& b, int x, int y) {
  const uint32_t raw = b.Get(x, y);
  if (b.Mono()) return raw ? kOnes : 0;
  if (b.Indexed()) return Rgb(b.ColorOf(raw));
  return raw;
}

void Write(Bitmap& b, int x, int y, uint32_t v) {
  if (b.Mono()) b.Put(x, y, v ? 1 : 0);
  else if (b.Indexed()) b.Put(x, y, b.Nearest(Ref(v)));
  else b.Put(x, y, v);
}

bool HatchAt(int hatch, int x, int y) {
  switch (hatch) {
    case HS_HORIZONTAL: return y == 4;
    case HS_VERTICAL: return x == 4;
    case HS_FDIAGONAL: return x == y;
    case HS_BDIAGONAL: return x == 7 - y;
    case HS_CROSS: return x == 4 || y == 4;
    default: return x == y || x == 7 - y;
  }
}

// The brush's value at device pixel (x, y) of `dc`'s target; false where a
// transparent hatch leaves the pixel alone.
bool PatternAt(const Dc& dc, const Bitmap& b, const Brush& brush, int x, int y, uint32_t* v) {
  if (brush.style == BS_SOLID) {
    *v = ValueOfColor(b, brush.color);
    return true;
  }
  const int px = ((x - dc.origin.x - dc.s.brushOrg.x) % 8 + 8) % 8;
  const int py = ((y - dc.origin.y - dc.s.brushOrg.y) % 8 + 8) % 8;
  if (brush.style == BS_HATCHED) {
    if (HatchAt(brush.hatch, px, py)) {
      *v = ValueOfColor(b, brush.color);
      return true;
    }
    if (dc.s.bkMode == TRANSPARENT) return false;
    *v = ValueOfColor(b, dc.s.bkColor);
    return true;
  }
  const uint32_t raw = brush.pattern[py * 8 + px];
  if (brush.monoPattern) {
    if (b.Mono()) *v = raw ? kOnes : 0;
    else *v = ValueOfColor(b, raw ? dc.s.bkColor : dc.s.textColor);
  } else {
    *v = ValueOfColor(b, Ref(raw));
  }
  return true;
}

RECT Intersect(const RECT& a, const RECT& b) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  return r;
}

RECT Normal(int l, int t, int r, int b) { return RECT{std::min(l, r), std::min(t, b), std::max(l, r), std::max(t, b)}; }

Dc* Raster(HDC hdc) {
  Dc* dc = FindDc(hdc);
  if (!dc) SetLastError(ERROR_INVALID_HANDLE);
  return dc;
}

void PatBltDevice(Dc& dc, RECT r, DWORD rop, const Brush* brush) {
  Bitmap* b = TargetOf(dc);
  if (!b) return;
  r = Intersect(r, ClipOf(dc));
  // A solid brush (or none) on a 32-bit target: the same pattern value at
  // every pixel, so the rows are written straight (as Read and Write would).
  if (b->bpp == 32 && (!brush || brush->style == BS_SOLID)) {
    uint32_t p = 0;
    if (brush) PatternAt(dc, *b, *brush, r.left, r.top, &p);
    for (int y = r.top; y < r.bottom; ++y) {
      uint32_t* row = reinterpret_cast<uint32_t*>(b->Row(y));
      for (int x = r.left; x < r.right; ++x) row[x] = RopOf(rop, p, 0, row[x] & kOnes) & kOnes;
    }
    return;
  }
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x) {
      uint32_t p = 0;
      if (brush && !PatternAt(dc, *b, *brush, x, y, &p)) continue;
      Write(*b, x, y, RopOf(rop, p, 0, Read(*b, x, y)));
    }
}

bool NeedsSource(DWORD rop) {
  const unsigned c = (rop >> 16) & 0xFF;
  return (((c >> 2) ^ c) & 0x33) != 0;
}

bool NeedsPattern(DWORD rop) {
  const unsigned c = (rop >> 16) & 0xFF;
  return (((c >> 4) ^ c) & 0x0F) != 0;
}

// A source pixel in the destination's domain by the mono and colour rules.
struct SourceRule {
  const Bitmap* src;
  const Bitmap* dst;
  uint32_t srcBk;    // the source context's background colour (0x00RRGGBB)
  uint32_t dstBk;    // mono → colour: 1 becomes this
  uint32_t dstText;  // and 0 this

  uint32_t Convert(uint32_t srcRaw) const {
    if (src->Mono()) {
      if (dst->Mono()) return srcRaw ? kOnes : 0;
      return srcRaw ? dstBk : dstText;
    }
    const uint32_t colour = src->Indexed() ? Rgb(src->ColorOf(srcRaw)) : srcRaw;
    if (dst->Mono()) return colour == srcBk ? kOnes : 0;
    if (dst->Indexed()) return ValueOfColor(*dst, Ref(colour));
    return colour;
  }
  // A colour average (HALFTONE) in the destination's domain.
  uint32_t FromColour(uint32_t colour) const {
    if (dst->Mono()) return colour == srcBk ? kOnes : 0;
    if (dst->Indexed()) return ValueOfColor(*dst, Ref(colour));
    return colour;
  }
};

// One axis of a stretch: for each destination pixel the source range
// [first, last) and the nearest source pixel. Made only for the pixels
// [from, to) the clip leaves (entry i - from for pixel i): a picture drawn
// far larger than a small target would otherwise cost its whole size.
struct Axis {
  std::vector<int> nearest, first, last;
  int from = 0;
  void Make(int dstLen, int srcStart, int srcLen, bool flip, int from_, int to) {
    from = from_;
    const size_t n = size_t(std::max(0, to - from));
    nearest.resize(n);
    first.resize(n);
    last.resize(n);
    for (int i = from; i < to; ++i) {
      const int k = flip ? dstLen - 1 - i : i;
      const size_t at = size_t(i - from);
      nearest[at] = srcStart + int((int64_t(2 * k + 1) * srcLen) / (int64_t(2) * dstLen));
      first[at] = srcStart + int(int64_t(k) * srcLen / dstLen);
      last[at] = srcStart + int((int64_t(k + 1) * srcLen + dstLen - 1) / dstLen);
      if (last[at] <= first[at]) last[at] = first[at] + 1;
    }
  }
};

// The box filter: the mean of the source pixels under the destination
// pixel, each weighted by the area it shares with it (exact in integers:
// source pixel k covers [k·dst, (k+1)·dst), destination pixel i covers
// [i·src, (i+1)·src)).
uint64_t Overlap(int64_t a0, int64_t a1, int64_t b0, int64_t b1) {
  const int64_t lo = std::max(a0, b0), hi = std::min(a1, b1);
  return hi > lo ? uint64_t(hi - lo) : 0;
}

// One axis of the box filter, made once for a whole stretch: for each
// destination pixel the source pixels under it that lie in the source, with
// the length each shares with it (BoxAverage's weights, in its order).
// Made for the destination pixels [from, to) alone, as Axis is (entry
// i - from for pixel i).
struct BoxAxis {
  std::vector<int> start, pixel;  // pixel[start[i]] ... pixel[start[i + 1] - 1]
  std::vector<uint64_t> weight;
  int from = 0;
  void Make(int dstLen, int srcStart, int srcLen, int limit, int from_, int to) {
    from = from_;
    start.assign(1, 0);
    for (int i = from; i < to; ++i) {
      const int64_t d0 = int64_t(i) * srcLen, d1 = d0 + srcLen;
      const int k0 = int(d0 / dstLen), k1 = int((d1 + dstLen - 1) / dstLen);
      for (int k = k0; k < k1; ++k) {
        const uint64_t w = Overlap(int64_t(k) * dstLen, int64_t(k + 1) * dstLen, d0, d1);
        const int at = srcStart + k;
        if (!w || at < 0 || at >= limit) continue;
        pixel.push_back(at);
        weight.push_back(w);
      }
      start.push_back(int(pixel.size()));
    }
  }
};

// BoxAverage of destination pixel (i, j) over the axes made for the stretch.
uint32_t BoxAverage(const Bitmap& src, const BoxAxis& ax, const BoxAxis& ay, int i, int j) {
  uint64_t sum[3] = {0, 0, 0}, total = 0;
  for (int n = ay.start[size_t(j)]; n < ay.start[size_t(j) + 1]; ++n) {
    const int y = ay.pixel[size_t(n)];
    const uint64_t wy = ay.weight[size_t(n)];
    const BYTE* row = src.Row(y);
    for (int m = ax.start[size_t(i)]; m < ax.start[size_t(i) + 1]; ++m) {
      const int x = ax.pixel[size_t(m)];
      uint32_t c;
      if (src.bpp == 32) {
        c = reinterpret_cast<const uint32_t*>(row)[x] & kOnes;
      } else if (src.bpp == 24) {
        c = uint32_t(row[3 * x]) | uint32_t(row[3 * x + 1]) << 8 | uint32_t(row[3 * x + 2]) << 16;
      } else {
        const uint32_t raw = src.Get(x, y);
        c = src.Indexed() ? Rgb(src.ColorOf(raw)) : raw;
      }
      const uint64_t w = ax.weight[size_t(m)] * wy;
      sum[0] += w * ((c >> 16) & 0xFF);
      sum[1] += w * ((c >> 8) & 0xFF);
      sum[2] += w * (c & 0xFF);
      total += w;
    }
  }
  if (!total) return 0;
  const auto ch = [&](int k) { return uint32_t((sum[k] + total / 2) / total); };
  return ch(0) << 16 | ch(1) << 8 | ch(2);
}

// The same average in 32-bit sums, for a stretch whose sums cannot exceed
// them (256 × the source's width × its height, the rounding counted: the
// weights of one axis add up to at most the source's length): each source row's weighted sum first,
// then the rows' by their weights, which is the same integer. A 32-bit
// target computes 64-bit products in several instructions.
// `Bpp`: the source's depth where it is 32 or 24 (0 any other), fixed for the
// inner loop.
template <int Bpp>
uint32_t BoxAverage32(const Bitmap& src, const BoxAxis& ax, const BoxAxis& ay, int i, int j) {
  uint32_t sum[3] = {0, 0, 0}, total = 0;
  const int m0 = ax.start[size_t(i)], m1 = ax.start[size_t(i) + 1];
  for (int n = ay.start[size_t(j)]; n < ay.start[size_t(j) + 1]; ++n) {
    const int y = ay.pixel[size_t(n)];
    const uint32_t wy = uint32_t(ay.weight[size_t(n)]);
    const BYTE* row = src.Row(y);
    uint32_t rowSum[3] = {0, 0, 0}, rowTotal = 0;
    for (int m = m0; m < m1; ++m) {
      const int x = ax.pixel[size_t(m)];
      uint32_t c;
      if constexpr (Bpp == 32) {
        c = reinterpret_cast<const uint32_t*>(row)[x] & kOnes;
      } else if constexpr (Bpp == 24) {
        c = uint32_t(row[3 * x]) | uint32_t(row[3 * x + 1]) << 8 | uint32_t(row[3 * x + 2]) << 16;
      } else {
        const uint32_t raw = src.Get(x, y);
        c = src.Indexed() ? Rgb(src.ColorOf(raw)) : raw;
      }
      const uint32_t wx = uint32_t(ax.weight[size_t(m)]);
      rowSum[0] += wx * ((c >> 16) & 0xFF);
      rowSum[1] += wx * ((c >> 8) & 0xFF);
      rowSum[2] += wx * (c & 0xFF);
      rowTotal += wx;
    }
    for (int k = 0; k < 3; ++k) sum[k] += wy * rowSum[k];
    total += wy * rowTotal;
  }
  if (!total) return 0;
  const auto ch = [&](int k) { return (sum[k] + total / 2) / total; };
  return ch(0) << 16 | ch(1) << 8 | ch(2);
}

BOOL Stretch(Dc& dst, int xd, int yd, int wd, int hd, Dc* srcDc, int xs, int ys, int ws, int hs, DWORD rop) {
  Bitmap* db = TargetOf(dst);
  if (!db) return TRUE;  // the desktop keeps no pixels
  const bool useSource = NeedsSource(rop);
  const bool usePattern = NeedsPattern(rop);
  Brush brush;
  const bool hasBrush = usePattern && CurrentBrush(dst, &brush);
  if (!useSource) {
    const POINT a = ToDevice(dst, xd, yd);
    PatBltDevice(dst, Normal(a.x, a.y, a.x + wd, a.y + hd), rop, hasBrush ? &brush : nullptr);
    return TRUE;
  }
  if (!srcDc) return FALSE;
  Bitmap* sb = TargetOf(*srcDc);
  if (!sb) return FALSE;
  if (wd == 0 || hd == 0 || ws == 0 || hs == 0) return TRUE;
  bool flipX = false, flipY = false;
  if (wd < 0) xd += wd, wd = -wd, flipX = !flipX;
  if (hd < 0) yd += hd, hd = -hd, flipY = !flipY;
  if (ws < 0) xs += ws, ws = -ws, flipX = !flipX;
  if (hs < 0) ys += hs, hs = -hs, flipY = !flipY;
  const POINT d0 = ToDevice(dst, xd, yd);
  const POINT s0 = ToDevice(*srcDc, xs, ys);
  const RECT clip = Intersect(RECT{d0.x, d0.y, d0.x + wd, d0.y + hd}, ClipOf(dst));
  if (clip.right <= clip.left || clip.bottom <= clip.top) return TRUE;
  SourceRule rule{sb, db, Rgb(srcDc->s.bkColor), ValueOfColor(*db, dst.s.bkColor), ValueOfColor(*db, dst.s.textColor)};
  const bool same = wd == ws && hd == hs && !flipX && !flipY;
  const int mode = dst.s.stretchMode;
  const bool halftone = !same && mode == HALFTONE && !sb->Mono();
  const bool narrowSums = uint64_t(ws) * uint64_t(hs) * 256 <= 0xFFFFFFFFu;  // the sums and the rounding
  const bool shrinking = ws > wd || hs > hd;
  Axis ax, ay;
  BoxAxis bx, by;
  // The destination pixels the clip leaves, counted from the stretch's
  // corner (a flipped box filter reads them from the far end).
  const int i0 = clip.left - d0.x, i1 = clip.right - d0.x, j0 = clip.top - d0.y, j1 = clip.bottom - d0.y;
  if (halftone) {
    bx.Make(wd, s0.x, ws, sb->width, flipX ? wd - i1 : i0, flipX ? wd - i0 : i1);
    by.Make(hd, s0.y, hs, sb->height, flipY ? hd - j1 : j0, flipY ? hd - j0 : j1);
  } else if (!same) {
    ax.Make(wd, s0.x, ws, flipX, i0, i1);
    ay.Make(hd, s0.y, hs, flipY, j0, j1);
  }
  // Straight blits without a pattern into a 32-bit target go row by row
  // (a mask or a picture onto a composition).
  if (same && db->bpp == 32 && !usePattern && (sb->bpp == 32 || sb->bpp == 1)) {
    for (int y = clip.top; y < clip.bottom; ++y) {
      const int sy = s0.y + (y - d0.y);
      if (sy < 0 || sy >= sb->height) continue;
      const int x0 = std::max<int>(clip.left, d0.x - s0.x), x1 = std::min<int>(clip.right, d0.x - s0.x + sb->width);
      uint32_t* dp = reinterpret_cast<uint32_t*>(db->Row(y));
      const BYTE* sr = sb->Row(sy);
      for (int x = x0; x < x1; ++x) {
        const int sx = s0.x + (x - d0.x);
        const uint32_t s = sb->bpp == 32 ? (reinterpret_cast<const uint32_t*>(sr)[sx] & kOnes)
                                         : (((sr[sx >> 3] >> (7 - (sx & 7))) & 1) ? rule.dstBk : rule.dstText);
        dp[x] = RopOf(rop, 0, s, dp[x] & kOnes);
      }
    }
    return TRUE;
  }
  for (int y = clip.top; y < clip.bottom; ++y) {
    const int j = y - d0.y;
    for (int x = clip.left; x < clip.right; ++x) {
      const int i = x - d0.x;
      uint32_t s;
      if (same) {
        const int sx = s0.x + i, sy = s0.y + j;
        if (sx < 0 || sy < 0 || sx >= sb->width || sy >= sb->height) continue;
        s = rule.Convert(sb->Get(sx, sy));
      } else if (halftone) {
        const int ii = (flipX ? wd - 1 - i : i) - bx.from, jj = (flipY ? hd - 1 - j : j) - by.from;
        s = rule.FromColour(!narrowSums       ? BoxAverage(*sb, bx, by, ii, jj)
                            : sb->bpp == 32 ? BoxAverage32<32>(*sb, bx, by, ii, jj)
                            : sb->bpp == 24 ? BoxAverage32<24>(*sb, bx, by, ii, jj)
                                            : BoxAverage32<0>(*sb, bx, by, ii, jj));
      } else {
        const size_t ai = size_t(i - ax.from), aj = size_t(j - ay.from);
        const int sx = ax.nearest[ai], sy = ay.nearest[aj];
        if (sx < 0 || sy < 0 || sx >= sb->width || sy >= sb->height) continue;
        s = rule.Convert(sb->Get(sx, sy));
        if (shrinking && (mode == BLACKONWHITE || mode == WHITEONBLACK)) {
          for (int yy = ay.first[aj]; yy < ay.last[aj]; ++yy)
            for (int xx = ax.first[ai]; xx < ax.last[ai]; ++xx) {
              if (xx < 0 || yy < 0 || xx >= sb->width || yy >= sb->height) continue;
              const uint32_t v = rule.Convert(sb->Get(xx, yy));
              s = mode == BLACKONWHITE ? (s & v) : (s | v);
            }
        }
      }
      uint32_t p = 0;
      if (hasBrush && !PatternAt(dst, *db, brush, x, y, &p)) continue;
      if (db->bpp == 32) {  // as Read and Write do, in place
        uint32_t& px = reinterpret_cast<uint32_t*>(db->Row(y))[x];
        px = RopOf(rop, p, s, px & kOnes) & kOnes;
      } else {
        Write(*db, x, y, RopOf(rop, p, s, Read(*db, x, y)));
      }
    }
  }
  return TRUE;
}

// ---- pens ----

// Dash lengths in pixels, on and off alternating.
const std::vector<int>& DashesOf(int style) {
  static const std::vector<int> solid, dash{18, 6}, dot{3, 3}, dashDot{9, 6, 3, 6}, dashDotDot{9, 3, 3, 3, 3, 3};
  switch (style) {
    case PS_DASH: return dash;
    case PS_DOT: return dot;
    case PS_DASHDOT: return dashDot;
    case PS_DASHDOTDOT: return dashDotDot;
    default: return solid;
  }
}

struct Stroke {
  Mask ink, gaps;  // gaps: the off parts of a styled pen (background colour when opaque)
  int width = 1;
  const std::vector<int>* dashes = nullptr;
  int step = 0;

  void Stamp(Mask& m, int x, int y) const {
    if (width <= 1) {
      m.Set(x, y);
      return;
    }
    const int lo = -(width - 1) / 2, hi = width / 2;
    const int r2 = width * width;
    for (int dy = lo; dy <= hi; ++dy)
      for (int dx = lo; dx <= hi; ++dx) {
        const int ex = 2 * dx - (hi + lo), ey = 2 * dy - (hi + lo);
        if (ex * ex + ey * ey <= r2) m.Set(x + dx, y + dy);
      }
  }

  bool On() {
    if (!dashes || dashes->empty()) return true;
    int period = 0;
    for (int d : *dashes) period += d;
    int at = step++ % period;
    for (size_t k = 0; k < dashes->size(); ++k) {
      if (at < (*dashes)[k]) return k % 2 == 0;
      at -= (*dashes)[k];
    }
    return true;
  }

  // Bresenham from a to b; the end pixel only when `last`.
  void Line(POINT a, POINT b, bool last) {
    int x = a.x, y = a.y;
    const int dx = std::abs(int(b.x - a.x)), dy = -std::abs(int(b.y - a.y));
    const int sx = a.x < b.x ? 1 : -1, sy = a.y < b.y ? 1 : -1;
    int err = dx + dy;
    for (;;) {
      const bool end = x == b.x && y == b.y;
      if (end && !last) break;
      if (On()) Stamp(ink, x, y);
      else Stamp(gaps, x, y);
      if (end) break;
      const int e2 = 2 * err;
      if (e2 >= dy) err += dy, x += sx;
      if (e2 <= dx) err += dx, y += sy;
    }
  }
};

void InitStroke(Stroke& st, const Dc& dc, const Pen& pen, const RECT& bounds) {
  st.width = pen.width;
  st.dashes = &DashesOf(pen.style);
  const int grow = pen.width;
  const RECT box = Intersect(RECT{bounds.left - grow, bounds.top - grow, bounds.right + grow, bounds.bottom + grow},
                             ClipOf(dc));
  st.ink.Init(box);
  if (!st.dashes->empty()) st.gaps.Init(box);
}

void PaintStroke(Dc& dc, const Stroke& st, const Pen& pen) {
  Brush ink;
  ink.color = pen.color;
  if (!st.dashes->empty() && dc.s.bkMode == OPAQUE) {
    Brush bk;
    bk.color = dc.s.bkColor;
    PaintMask(dc, st.gaps, bk);
  }
  PaintMask(dc, st.ink, ink);
}

RECT BoundsOf(const POINT* pts, int n) {
  RECT r{pts[0].x, pts[0].y, pts[0].x + 1, pts[0].y + 1};
  for (int i = 1; i < n; ++i) {
    r.left = std::min(r.left, pts[i].x);
    r.top = std::min(r.top, pts[i].y);
    r.right = std::max<LONG>(r.right, pts[i].x + 1);
    r.bottom = std::max<LONG>(r.bottom, pts[i].y + 1);
  }
  return r;
}

// Pixels whose centres lie inside the polygon by the fill rule.
void FillPolygon(Mask& m, const std::vector<POINT>& pts, int rule) {
  const size_t n = pts.size();
  struct Cross {
    double x;
    int dir;
  };
  std::vector<Cross> xs;
  for (int y = m.box.top; y < m.box.bottom; ++y) {
    const double yc = y + 0.5;
    xs.clear();
    for (size_t i = 0; i < n; ++i) {
      const POINT a = pts[i], b = pts[(i + 1) % n];
      if (a.y == b.y) continue;
      const bool down = b.y > a.y;
      const double y0 = down ? a.y : b.y, y1 = down ? b.y : a.y;
      if (yc < y0 || yc >= y1) continue;
      const double x = a.x + (yc - a.y) * double(b.x - a.x) / double(b.y - a.y);
      xs.push_back(Cross{x, down ? 1 : -1});
    }
    std::sort(xs.begin(), xs.end(), [](const Cross& p, const Cross& q) { return p.x < q.x; });
    int winding = 0;
    for (size_t k = 0; k < xs.size(); ++k) {
      winding += xs[k].dir;
      const bool inside = rule == WINDING ? winding != 0 : (k % 2 == 0);
      if (!inside || k + 1 >= xs.size()) continue;
      // Centres x + 0.5 in [xa, xb).
      const double xa = xs[k].x, xb = xs[k + 1].x;
      int x0 = int(std::ceil(xa - 0.5)), x1 = int(std::ceil(xb - 0.5));
      x0 = std::max(x0, int(m.box.left));
      x1 = std::min(x1, int(m.box.right));
      for (int x = x0; x < x1; ++x) m.Set(x, y);
    }
  }
}

bool InEllipse(int64_t x2, int64_t y2, int64_t w, int64_t h) {
  // Doubled coordinates from the centre against doubled radii: exact in 64
  // bits while every part is below 2^15 (any page's shapes); an ellipse
  // larger than that (its size from stored settings, say) overflows them,
  // so it is compared in long double.
  if (w <= 0 || h <= 0) return false;
  constexpr int64_t kExact = int64_t(1) << 15;
  if (x2 > -kExact && x2 < kExact && y2 > -kExact && y2 < kExact && w < kExact && h < kExact)
    return x2 * x2 * h * h + y2 * y2 * w * w <= w * w * h * h;
  const long double x = static_cast<long double>(x2) / w, y = static_cast<long double>(y2) / h;
  return x * x + y * y <= 1.0L;
}

// A polygon's or polyline's points as a figure in logical units.
std::vector<Stand::Paths::Point> LogicalFigure(const POINT* apt, int cpt, bool closed) {
  std::vector<Stand::Paths::Point> f;
  f.reserve(size_t(cpt));
  for (int i = 0; i < cpt; ++i)
    f.push_back({double(apt[i].x), double(apt[i].y), BYTE(i == 0 ? PT_MOVETO : PT_LINETO)});
  if (closed) f.back().type |= PT_CLOSEFIGURE;
  return f;
}

}  // namespace

namespace Stand::Raster {

void PaintMask(Dc& dc, const Mask& mask, const Brush& brush) {
  Bitmap* b = TargetOf(dc);
  if (!b) return;
  const RECT r = Intersect(mask.box, ClipOf(dc));
  const size_t width = size_t(mask.box.right - mask.box.left);
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x) {
      if (!mask.on[size_t(y - mask.box.top) * width + size_t(x - mask.box.left)]) continue;
      uint32_t p;
      if (!PatternAt(dc, *b, brush, x, y, &p)) continue;
      Write(*b, x, y, Rop2(dc.s.rop2, p, Read(*b, x, y)));
    }
}

}  // namespace Stand::Raster

extern "C" {

BOOL PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop) {
  Table& t = Objects();
  std::lock_guard<std::mutex> g(t.lock);
  Dc* dc = Raster(hdc);
  if (!dc) return FALSE;
  if (NeedsSource(rop)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Brush brush;
  const bool has = CurrentBrush(*dc, &brush);
  if (NeedsPattern(rop) && !has) return TRUE;  // a null brush draws nothing
  const POINT a = ToDevice(*dc, x, y);
  PatBltDevice(*dc, Normal(a.x, a.y, a.x + w, a.y + h), rop, has ? &brush : nullptr);
  return TRUE;
}

BOOL BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop) {
  Table& t = Objects();
  std::lock_guard<std::mutex> g(t.lock);
  Dc* dc = Raster(hdc);
  if (!dc) return FALSE;
  Dc* src = NeedsSource(rop) ? FindDc(hdcSrc) : nullptr;
  if (NeedsSource(rop) && !src) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (cx < 0 || cy < 0) return TRUE;
  return Stretch(*dc, x, y, cx, cy, src, x1, y1, cx, cy, rop);
}

BOOL StretchBlt(HDC hdcDest, int xDest, int yDest, int wDest, int hDest, HDC hdcSrc, int xSrc, int ySrc, int wSrc,
                int hSrc, DWORD rop) {
  Table& t = Objects();
  std::lock_guard<std::mutex> g(t.lock);
  Dc* dc = Raster(hdcDest);
  if (!dc) return FALSE;
  Dc* src = NeedsSource(rop) ? FindDc(hdcSrc) : nullptr;
  if (NeedsSource(rop) && !src) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return Stretch(*dc, xDest, yDest, wDest, hDest, src, xSrc, ySrc, wSrc, hSrc, rop);
}

COLORREF GetPixel(HDC hdc, int x, int y) {
  Table& t = Objects();
  std::lock_guard<std::mutex> g(t.lock);
  Dc* dc = Raster(hdc);
  Bitmap* b = dc ? TargetOf(*dc) : nullptr;
  if (!b) return CLR_INVALID;
  const POINT p = ToDevice(*dc, x, y);
  const RECT c = ClipOf(*dc);
  if (p.x < c.left || p.y < c.top || p.x >= c.right || p.y >= c.bottom) return CLR_INVALID;
  return b->ColorOf(b->Get(p.x, p.y));
}

COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color) {
  Table& t = Objects();
  std::lock_guard<std::mutex> g(t.lock);
  Dc* dc = Raster(hdc);
  Bitmap* b = dc ? TargetOf(*dc) : nullptr;
  if (!b) return CLR_INVALID;
  const POINT p = ToDevice(*dc, x, y);
  const RECT c = ClipOf(*dc);
  if (p.x < c.left || p.y < c.top || p.x >= c.right || p.y >= c.bottom) return CLR_INVALID;
  b->Put(p.x, p.y, b->Nearest(color & 0x00FFFFFF));
  return b->ColorOf(b->Get(p.x, p.y));
}

COLORREF GetNearestColor(HDC hdc, COLORREF color) {
  Table& t = Objects();
  std::lock_guard<std::mutex> g(t.lock);
  Dc* dc = Raster(hdc);
  if (!dc) return CLR_INVALID;
  Bitmap* b = TargetOf(*dc);
  return b ? b->ColorOf(b->Nearest(color & 0x00FFFFFF)) : (color & 0x00FFFFFF);
}

BOOL MoveToEx(HDC hdc, int x, int y, LPPOINT lppt) {
  // Inside a bracket a move also begins a figure.
  if (Stand::Paths::Recording(hdc)) {
    POINT old{};
    if (!Stand::Paths::Position(hdc, &old, nullptr) || !Stand::Paths::AddMoveTo(hdc, x, y)) return FALSE;
    if (lppt) *lppt = old;
    const POINT to{x, y};
    return Stand::Paths::Position(hdc, nullptr, &to) ? TRUE : FALSE;
  }
  if (Stand::PrintDc::Is(hdc)) return Stand::PrintDc::MoveToEx(hdc, x, y, lppt);
  Table& t = Objects();
  std::lock_guard<std::mutex> g(t.lock);
  Dc* dc = Raster(hdc);
  if (!dc) return FALSE;
  if (lppt) *lppt = dc->s.position;
  dc->s.position = POINT{x, y};
  return TRUE;
}

BOOL LineTo(HDC hdc, int x, int y) {
  if (Stand::Paths::Recording(hdc)) return Stand::Paths::AddLineTo(hdc, x, y);
  if (Stand::PrintDc::Is(hdc)) return Stand::PrintDc::LineTo(hdc, x, y);
  if (Stand::Paths::WorldTransformed(hdc)) {
    POINT from{};
    Stand::Paths::Position(hdc, &from, nullptr);
    const POINT to{x, y};
    Stand::Paths::Position(hdc, nullptr, &to);
    return Stand::Paths::DrawLogical(hdc, {{double(from.x), double(from.y), PT_MOVETO}, {double(x), double(y), PT_LINETO}},
                                     false);
  }
  Table& t = Objects();
  std::lock_guard<std::mutex> g(t.lock);
  Dc* dc = Raster(hdc);
  if (!dc) return FALSE;
  const POINT a = ToDevice(*dc, dc->s.position.x, dc->s.position.y), b = ToDevice(*dc, x, y);
  dc->s.position = POINT{x, y};
  Pen pen;
  if (!CurrentPen(*dc, &pen) || !TargetOf(*dc)) return TRUE;
  Stroke st;
  const POINT ends[2] = {a, b};
  InitStroke(st, *dc, pen, BoundsOf(ends, 2));
  st.Line(a, b, false);  // the end pixel is left out
  PaintStroke(*dc, st, pen);
  return TRUE;
}

BOOL Polyline(HDC hdc, const POINT* apt, int cpt) {
  if (Stand::Paths::Recording(hdc)) return Stand::Paths::AddPolygon(hdc, apt, cpt, false);
  if (Stand::PrintDc::Is(hdc)) return Stand::PrintDc::Polyline(hdc, apt, cpt);
  if (apt && cpt >= 2 && size_t(cpt) <= Stand::Paths::kMaxPoints && Stand::Paths::WorldTransformed(hdc))
    return Stand::Paths::DrawLogical(hdc, LogicalFigure(apt, cpt, false), false);
  Table& t = Objects();
  std::lock_guard<std::mutex> g(t.lock);
  Dc* dc = Raster(hdc);
  if (!dc || !apt || cpt < 2) return FALSE;
  Pen pen;
  if (!CurrentPen(*dc, &pen) || !TargetOf(*dc)) return TRUE;
  std::vector<POINT> pts;
  for (int i = 0; i < cpt; ++i) pts.push_back(ToDevice(*dc, apt[i].x, apt[i].y));
  Stroke st;
  InitStroke(st, *dc, pen, BoundsOf(pts.data(), cpt));
  for (int i = 0; i + 1 < cpt; ++i) st.Line(pts[size_t(i)], pts[size_t(i + 1)], false);
  PaintStroke(*dc, st, pen);
  return TRUE;
}

BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom) {
  if (Stand::Paths::Recording(hdc)) return Stand::Paths::AddRectangle(hdc, left, top, right, bottom);
  if (Stand::PrintDc::Is(hdc)) return Stand::PrintDc::Rectangle(hdc, left, top, right, bottom);
  if (Stand::Paths::WorldTransformed(hdc)) {
    // The outline the path bracket records: in the advanced mode (the only
    // one with a transform) the right and bottom edges belong to it.
    const double l = std::min(left, right), t = std::min(top, bottom);
    const double r = std::max(left, right), b = std::max(top, bottom);
    return Stand::Paths::DrawLogical(
        hdc, {{l, t, PT_MOVETO}, {l, b, PT_LINETO}, {r, b, PT_LINETO}, {r, t, PT_LINETO | PT_CLOSEFIGURE}}, true);
  }
  Table& t = Objects();
  std::lock_guard<std::mutex> g(t.lock);
  Dc* dc = Raster(hdc);
  if (!dc) return FALSE;
  if (!TargetOf(*dc)) return TRUE;
  const POINT a = ToDevice(*dc, left, top), b = ToDevice(*dc, right, bottom);
  const RECT r = Normal(a.x, a.y, b.x, b.y);
  Pen pen;
  Brush brush;
  const bool hasPen = CurrentPen(*dc, &pen), hasBrush = CurrentBrush(*dc, &brush);
  // The frame takes the pen's width around the outline [left, right - 1];
  // inside it the brush. Without a pen the fill is one pixel smaller.
  const int w = hasPen ? pen.width : 0;
  const int lo = hasPen ? (pen.style == PS_INSIDEFRAME ? 0 : (w - 1) / 2) : 0;
  const int hi = hasPen ? (pen.style == PS_INSIDEFRAME ? w - 1 : w / 2) : 0;
  const RECT outer{r.left - lo, r.top - lo, r.right + hi - (pen.style == PS_INSIDEFRAME ? w - 1 : 0),
                   r.bottom + hi - (pen.style == PS_INSIDEFRAME ? w - 1 : 0)};
  const RECT inner = hasPen ? RECT{outer.left + w, outer.top + w, outer.right - w, outer.bottom - w}
                            : RECT{r.left, r.top, r.right - 1, r.bottom - 1};
  const RECT clip = ClipOf(*dc);
  if (hasBrush && inner.right > inner.left && inner.bottom > inner.top) {
    Mask m;
    m.Init(Intersect(inner, clip));
    std::fill(m.on.begin(), m.on.end(), 1);
    PaintMask(*dc, m, brush);
  }
  if (hasPen) {
    Stroke st;
    InitStroke(st, *dc, pen, outer);
    if (st.dashes->empty()) {
      Mask& m = st.ink;
      for (int y = m.box.top; y < m.box.bottom; ++y)
        for (int x = m.box.left; x < m.box.right; ++x) {
          const bool in = x >= outer.left && x < outer.right && y >= outer.top && y < outer.bottom;
          const bool core = x >= inner.left && x < inner.right && y >= inner.top && y < inner.bottom;
          if (in && !core) m.Set(x, y);
        }
    } else {
      const POINT c[5] = {{r.left, r.top}, {r.right - 1, r.top}, {r.right - 1, r.bottom - 1}, {r.left, r.bottom - 1},
                          {r.left, r.top}};
      for (int i = 0; i < 4; ++i) st.Line(c[i], c[i + 1], false);
    }
    PaintStroke(*dc, st, pen);
  }
  return TRUE;
}

BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom) {
  if (Stand::Paths::Recording(hdc)) return Stand::Paths::AddEllipse(hdc, left, top, right, bottom);
  if (Stand::PrintDc::Is(hdc)) return Stand::PrintDc::Ellipse(hdc, left, top, right, bottom);
  if (Stand::Paths::WorldTransformed(hdc))
    return Stand::Paths::DrawLogical(
        hdc, Stand::Paths::EllipseFigure(left, top, right, bottom), true);
  Table& t = Objects();
  std::lock_guard<std::mutex> g(t.lock);
  Dc* dc = Raster(hdc);
  if (!dc) return FALSE;
  if (!TargetOf(*dc)) return TRUE;
  const POINT a = ToDevice(*dc, left, top), b = ToDevice(*dc, right, bottom);
  const RECT r = Normal(a.x, a.y, b.x, b.y);
  Pen pen;
  Brush brush;
  const bool hasPen = CurrentPen(*dc, &pen), hasBrush = CurrentBrush(*dc, &brush);
  // Pixels whose centres lie in the ellipse inscribed in [left, right) ×
  // [top, bottom); the pen's frame is the outer band of its width.
  const int64_t W = int64_t(r.right) - r.left, H = int64_t(r.bottom) - r.top;
  const int w = hasPen ? pen.width : 0;
  const RECT clip = Intersect(r, ClipOf(*dc));
  Mask fill, frame;
  fill.Init(clip);
  frame.Init(clip);
  for (int y = clip.top; y < clip.bottom; ++y)
    for (int x = clip.left; x < clip.right; ++x) {
      const int64_t X = 2 * int64_t(x) + 1 - (int64_t(r.left) + r.right),
                    Y = 2 * int64_t(y) + 1 - (int64_t(r.top) + r.bottom);
      if (!InEllipse(X, Y, W, H)) continue;
      if (InEllipse(X, Y, W - 2 * w, H - 2 * w)) fill.Set(x, y);
      else frame.Set(x, y);
    }
  if (hasBrush) PaintMask(*dc, fill, brush);
  if (hasPen) {
    Brush ink;
    ink.color = pen.color;
    PaintMask(*dc, frame, ink);
  }
  return TRUE;
}

BOOL Polygon(HDC hdc, const POINT* apt, int cpt) {
  if (Stand::Paths::Recording(hdc)) return Stand::Paths::AddPolygon(hdc, apt, cpt, true);
  if (Stand::PrintDc::Is(hdc)) return Stand::PrintDc::Polygon(hdc, apt, cpt);
  if (apt && cpt >= 2 && size_t(cpt) <= Stand::Paths::kMaxPoints && Stand::Paths::WorldTransformed(hdc))
    return Stand::Paths::DrawLogical(hdc, LogicalFigure(apt, cpt, true), true);
  Table& t = Objects();
  std::lock_guard<std::mutex> g(t.lock);
  Dc* dc = Raster(hdc);
  if (!dc || !apt || cpt < 2) return FALSE;
  if (!TargetOf(*dc)) return TRUE;
  std::vector<POINT> pts;
  for (int i = 0; i < cpt; ++i) pts.push_back(ToDevice(*dc, apt[i].x, apt[i].y));
  Pen pen;
  Brush brush;
  const bool hasPen = CurrentPen(*dc, &pen), hasBrush = CurrentBrush(*dc, &brush);
  const RECT bounds = BoundsOf(pts.data(), cpt);
  if (hasBrush) {
    Mask m;
    m.Init(Intersect(bounds, ClipOf(*dc)));
    FillPolygon(m, pts, dc->s.polyFill);
    PaintMask(*dc, m, brush);
  }
  if (hasPen) {
    Stroke st;
    InitStroke(st, *dc, pen, bounds);
    for (int i = 0; i < cpt; ++i) st.Line(pts[size_t(i)], pts[size_t((i + 1) % cpt)], false);
    PaintStroke(*dc, st, pen);
  }
  return TRUE;
}

}  // extern "C"

namespace {

// FillRect's brush: a handle, a system colour's brush, or a system colour
// index plus one.
bool BrushFor(HBRUSH hbr, Brush* out) {
  // The system colours' brushes are the window system's (stand/surface.h).
  COLORREF sys = 0;
  if (Stand::Surface::SysBrushColor(hbr, &sys)) {
    *out = Brush{};
    out->color = sys;
    return true;
  }
  Object* o = FindObject(hbr);
  if (!o || o->kind != Stand::Gdi::Kind::Brush) return false;
  *out = o->brush;
  return true;
}

}  // namespace

extern "C" {

int FillRect(HDC hDC, const RECT* lprc, HBRUSH hbr) {
  Table& t = Objects();
  std::lock_guard<std::mutex> g(t.lock);
  Dc* dc = Raster(hDC);
  Brush brush;
  if (!dc || !lprc || !BrushFor(hbr, &brush)) return 0;
  if (brush.dcBrush) brush.color = dc->s.dcBrush;
  if (brush.style == BS_NULL) return 1;
  const POINT a = ToDevice(*dc, lprc->left, lprc->top), b = ToDevice(*dc, lprc->right, lprc->bottom);
  // Right and bottom edges excluded; an inverted rectangle fills nothing.
  if (b.x <= a.x || b.y <= a.y) return 1;
  PatBltDevice(*dc, RECT{a.x, a.y, b.x, b.y}, PATCOPY, &brush);
  return 1;
}

int FrameRect(HDC hDC, const RECT* lprc, HBRUSH hbr) {
  Table& t = Objects();
  std::lock_guard<std::mutex> g(t.lock);
  Dc* dc = Raster(hDC);
  Brush brush;
  if (!dc || !lprc || !BrushFor(hbr, &brush)) return 0;
  if (brush.dcBrush) brush.color = dc->s.dcBrush;
  const POINT a = ToDevice(*dc, lprc->left, lprc->top), b = ToDevice(*dc, lprc->right, lprc->bottom);
  if (b.x <= a.x || b.y <= a.y) return 1;
  PatBltDevice(*dc, RECT{a.x, a.y, b.x, a.y + 1}, PATCOPY, &brush);
  PatBltDevice(*dc, RECT{a.x, b.y - 1, b.x, b.y}, PATCOPY, &brush);
  PatBltDevice(*dc, RECT{a.x, a.y, a.x + 1, b.y}, PATCOPY, &brush);
  PatBltDevice(*dc, RECT{b.x - 1, a.y, b.x, b.y}, PATCOPY, &brush);
  return 1;
}

BOOL InvertRect(HDC hDC, const RECT* lprc) {
  Table& t = Objects();
  std::lock_guard<std::mutex> g(t.lock);
  Dc* dc = Raster(hDC);
  if (!dc || !lprc) return FALSE;
  const POINT a = ToDevice(*dc, lprc->left, lprc->top), b = ToDevice(*dc, lprc->right, lprc->bottom);
  if (b.x > a.x && b.y > a.y) PatBltDevice(*dc, RECT{a.x, a.y, b.x, b.y}, DSTINVERT, nullptr);
  return TRUE;
}

}  // extern "C"
