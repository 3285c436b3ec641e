// Stroke and fill paths.
#include "paths.h"

#include <algorithm>
#include <cmath>

#include "brushes.h"
#include "images.h"
#include "xl_clip.h"
#include "xl_geometry.h"
#include "xl_operators.h"

namespace Qvpf {
namespace {

// Indexed by the low four bits of a mix. R2_COPYPEN, 13, gives 0xF0, and R2_WHITE, 16, wraps to
// entry 0, which is why 0xFF stands first.
constexpr uint8_t kMixRop[16] = {0xFF, 0x00, 0x05, 0x0A, 0x0F, 0x50, 0x55, 0x5A,
                                 0x5F, 0xA0, 0xA5, 0xAA, 0xAF, 0xF0, 0xF5, 0xFA};

bool IsSolidLine(const LINEATTRS* line) {
  // A missing line counts as solid, while an alternating line does not, even though it may carry
  // no style array.
  return !line || ((line->cstyle == 0 || !line->pstyle) && !(line->fl & LA_ALTERNATE));
}

bool IsIdentity(XFORMOBJ* xform) {
  if (!xform) return true;
  XFORML m;
  return XFORMOBJ_iGetXform(xform, &m) == GX_IDENTITY;
}

RECTL PathBounds(PATHOBJ* path) {
  RECTFX b;
  PATHOBJ_vGetBounds(path, &b);
  // Bounds are in sixteenths of a pixel. The shift rounds down, and adding 16 keeps the last pixel
  // inside an exclusive edge: 160 becomes 11.
  return {b.xLeft >> 4, b.yTop >> 4, (b.xRight + 16) >> 4, (b.yBottom + 16) >> 4};
}

bool FirstRecord(PATHOBJ* path, PATHDATA& pd, bool& only) {
  PATHOBJ_vEnumStart(path);
  pd = {};
  // PATHOBJ_bEnum returns FALSE with the last record, so this tells whether the path has just one.
  // The second start rewinds the path for whoever writes it next.
  only = PATHOBJ_bEnum(path, &pd) == FALSE;
  PATHOBJ_vEnumStart(path);
  return pd.count > 0 && pd.pptfx;
}

bool PointsCoincide(PATHOBJ* path) {
  PATHDATA pd;
  bool only;
  // Looking at the first record is enough for the caller, which asks only about paths classed as
  // rectangles, and those have one record.
  if (!FirstRecord(path, pd, only)) return false;
  for (ULONG i = 1; i < pd.count; ++i)
    if (pd.pptfx[i].x != pd.pptfx[0].x || pd.pptfx[i].y != pd.pptfx[0].y) return false;
  return true;
}

int WriteBoth(PdlState& s, BRUSHOBJ* pen, const LINEATTRS* line, BRUSHOBJ* fill, POINTL* origin, MIX mix,
              FLONG fillOptions, int kind, bool second, int cls, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* xform) {
  // Functions here return 1 for success, whereas the Xl calls that write single operators return 0
  // for it, hence the inverted tests.
  if (!XlSetupPenAndBrush(s, pen, line, fill, origin, mix, fillOptions, kind, second)) return 0;
  switch (cls) {
    case kPathEllipse: return XlWriteEllipsePath(s, path, kind);
    case kPathRectangle: return XlWriteRectanglePath(s, path, clip, kind);
    default: return XlWriteGeneralPath(s, path, xform, line, kind);
  }
}

}  // namespace

uint8_t MixToRop3(uint32_t mix) { return kMixRop[mix & 15]; }
// The foreground mix is in the low byte and the background mix in the next: 0x0D0D gives 0xF0F0.
uint32_t MixToRop4(uint32_t mix) { return uint32_t(kMixRop[(mix >> 8) & 15]) << 8 | kMixRop[mix & 15]; }

int ClassifyPath(PATHOBJ* path, const LINEATTRS* line, XFORMOBJ* xform, int kind) {
  if (!path) return kPathGeneral;
  const bool ellipse = (path->fl & PO_ELLIPSE) != 0;
  const bool geometric = line && (line->fl & LA_GEOMETRIC);
  // A fill has no line to respect, so any ellipse qualifies; a stroked one must be solid and
  // cosmetic.
  if (kind == kDrawFill) {
    if (ellipse) return kPathEllipse;
  } else if (ellipse && IsSolidLine(line) && !geometric) {
    return kPathEllipse;
  }
  PATHDATA pd;
  bool only;
  if (FirstRecord(path, pd, only) && only && IsAxisRectangle(pd)) {
    if (kind == kDrawFill) return kPathRectangle;
    // A geometric pen needs an identity transform here because only XlWriteGeneralPath applies the
    // world transform to the pen.
    if (IsSolidLine(line) && (!geometric || IsIdentity(xform))) return kPathRectangle;
  }
  return kPathGeneral;
}

int XlSetDashFromStyle(PdlState& s, uint32_t count, const FLOAT_LONG* style, FLOAT_LONG state, FLONG flags,
                       int32_t unit) {
  if (count == 0 || !style) return XlSetSolidLine(s) == 0 ? 1 : 0;
  count = std::min<uint32_t>(count, 0xFFFF);
  const bool geometric = flags & LA_GEOMETRIC;
  std::vector<uint16_t> e(count);
  // Geometric lengths are floats and lose their fraction; cosmetic ones are integers. Both are
  // scaled by unit and then cut to 16 bits.
  for (uint32_t i = 0; i < count; ++i)
    e[i] = uint16_t(int32_t(geometric ? int32_t(style[i].e) : int16_t(style[i].l)) * unit);
  int32_t offset = geometric ? int32_t(state.e) : state.l;
  // A pattern that starts with a gap is turned so that a dash comes first, and the offset skips
  // that dash: lengths 3, 5 become 5, 3 with offset 5. The moved length is already scaled, so only
  // the offset is multiplied.
  if (flags & LA_STARTGAP) {
    const uint16_t last = e[count - 1];
    std::rotate(e.begin(), e.end() - 1, e.end());
    offset = offset * unit + last;
  } else {
    offset *= unit;
  }
  return XlSetLineDash(s, count, e.data(), int16_t(offset)) == 0 ? 1 : 0;
}

int XlSetLineAttributes(PdlState& s, const LINEATTRS* line) {
  if (!line) return 0;
  if (line->fl & LA_GEOMETRIC) {
    // Indexed by the GDI codes round, bevel, miter and round, square, butt; the check below keeps
    // the index in range.
    static constexpr uint8_t kJoin[3] = {1, 2, 0}, kCap[3] = {1, 2, 0};
    if (line->iJoin > 2 || line->iEndCap > 2) return 0;
    if (XlSetLineJoin(s, kJoin[line->iJoin]) != 0 || XlSetLineCap(s, kCap[line->iEndCap]) != 0) return 0;
    float limit = line->eMiterLimit;
    // Written as a negation so that NaN also becomes 1; both limits must be applied before the
    // cast to 16 bits.
    if (!(limit >= 1.0f)) limit = 1.0f;
    if (limit > 65535.0f) limit = 65535.0f;
    if (limit == std::floor(limit)) {
      if (XlSetMiterLimit(s, uint16_t(limit)) != 0) return 0;
    } else if (XlSetMiterLimitReal(s, limit) != 0) {
      return 0;
    }
    const float w = line->elWidth.e;
    // The width loses its fraction, and one that is NaN, not positive or too large for 16 bits
    // becomes 0.
    if (XlSetPenWidth(s, uint16_t(w > 0 && w < 65536.0f ? w : 0)) != 0) return 0;
    return XlSetDashFromStyle(s, line->cstyle, line->pstyle, line->elStyleState, line->fl, 1);
  }
  if (XlSetPenWidth(s, uint16_t(line->elWidth.l)) != 0) return 0;
  if (line->fl & LA_ALTERNATE) {
    // An alternating line is one unit on and one off. The start-gap flag is removed so that the
    // pattern is not turned.
    FLOAT_LONG alt[2];
    alt[0].l = alt[1].l = 1;
    return XlSetDashFromStyle(s, 2, alt, line->elStyleState, line->fl & ~FLONG(LA_STARTGAP), 1);
  }
  uintptr_t v = s.core->GetSettingById(467, 0, 0);
  // Values outside 1 to 24 fall back to 24 device units at 600 dpi; at 300 dpi that becomes 12, so
  // a style length of 3 gives 36.
  int32_t unit = v >= 1 && v <= 24 ? int32_t(v) : 24;
  unit = unit * DeviceResolution(s) / 600;
  return XlSetDashFromStyle(s, line->cstyle, line->pstyle, line->elStyleState, line->fl, unit);
}

int XlSetupPenAndBrush(PdlState& s, BRUSHOBJ* pen, const LINEATTRS* line, BRUSHOBJ* fill, POINTL* origin, MIX mix,
                       FLONG fillOptions, int kind, bool second) {
  if (kind != kDrawFill && !XlSetLineAttributes(s, line)) return 0;
  const int32_t rop4 = int32_t(MixToRop4(mix));
  if (kind != kDrawFill && !SelectBrush(s, second ? -kSelectPen : kSelectPen, origin, pen, rop4)) return 0;
  // The negated selector marks the second pass. For a fill, option 1 sets mode 1 and option 2 mode
  // 0; other options fail, though the brush is already selected by then.
  if (kind != kDrawStroke) {
    if (!SelectBrush(s, second ? -kSelectBrush : kSelectBrush, origin, fill, rop4)) return 0;
    if (fillOptions == 1) return XlSetFillMode(s, 1) == 0 ? 1 : 0;
    if (fillOptions == 2) return XlSetFillMode(s, 0) == 0 ? 1 : 0;
    return 0;
  }
  return 1;
}

int XlWriteEllipsePath(PdlState& s, PATHOBJ* path, int kind) {
  // The ellipse operator strokes and fills with whatever pen and brush are set, so the unwanted
  // one is removed first.
  if (kind == kDrawStroke && XlSetBrushNull(s) != 0) return 0;
  if (kind == kDrawFill && XlSetPenNull(s) != 0) return 0;
  RECTFX b;
  PATHOBJ_vGetBounds(path, &b);
  return XlEllipse(s, b.xLeft >> 4, b.yTop >> 4, b.xRight >> 4, b.yBottom >> 4) == 0 ? 1 : 0;
}

int XlWriteRectanglePath(PdlState& s, PATHOBJ* path, CLIPOBJ* clip, int kind) {
  PATHDATA pd;
  bool only;
  if (!FirstRecord(path, pd, only) || pd.count < 3) return 0;
  // Points 0 and 2 are opposite corners, so the minimum and maximum work for either direction of
  // drawing.
  int32_t l = std::min(pd.pptfx[0].x, pd.pptfx[2].x), r = std::max(pd.pptfx[0].x, pd.pptfx[2].x);
  int32_t t = std::min(pd.pptfx[0].y, pd.pptfx[2].y), b = std::max(pd.pptfx[0].y, pd.pptfx[2].y);
  if (l == r && t == b) ++r, ++b;
  if (kind == kDrawFill && clip) {
    RECTL bounds = PathBounds(path);
    const RECTL* used = s.core->IsOverlayDrawing() ? nullptr : &bounds;
    if (IsRectClipCutting(path, clip, used)) {
      const RECTL& c = clip->rclBounds;
      // Clip bounds are whole pixels and are brought to sixteenths: a left edge of 10 becomes 160.
      // An empty intersection turns into a zero rectangle instead of an inverted one.
      l = std::max(l, c.left * 16), t = std::max(t, c.top * 16);
      r = std::min(r, c.right * 16), b = std::min(b, c.bottom * 16);
      if (l >= r || t >= b) l = t = r = b = 0;
    }
  }
  if (kind == kDrawStroke && XlSetBrushNull(s) != 0) return 0;
  if (kind == kDrawFill && XlSetPenNull(s) != 0) return 0;
  return XlRectangle(s, l >> 4, t >> 4, r >> 4, b >> 4) == 0 ? 1 : 0;
}

int XlPaintPathKind(PdlState& s, int kind) {
  if (kind == kDrawStroke && XlSetBrushNull(s) != 0) return 0;
  if (kind == kDrawFill && XlSetPenNull(s) != 0) return 0;
  return XlPaintPath(s) == 0 ? 1 : 0;
}

int XlWriteGeneralPath(PdlState& s, PATHOBJ* path, XFORMOBJ* xform, const LINEATTRS* line, int kind) {
  // The path is written under the page transform, and only then is the transform changed for
  // painting, so the world transform shapes the pen without moving the points.
  if (XlWritePath(s, path) != 0) return 0;
  XFORML x;
  const ULONG complexity = xform ? XFORMOBJ_iGetXform(xform, &x) : GX_IDENTITY;
  if (kind == kDrawFill || !line || !(line->fl & LA_GEOMETRIC) || complexity == GX_IDENTITY)
    return XlPaintPathKind(s, kind);
  Matrix2x3 world{x.eM11, x.eM12, x.eM21, x.eM22, x.eDx, x.eDy};
  if (complexity == GX_SCALE) world.dx = world.dy = 0;
  const Matrix2x3 page = s.transform.last;
  Matrix2x3 combined;
  if (!MultiplyMatrix(&world, &page, &combined)) return 0;
  if (s.core->SpoolPageTransform(combined) != 0) return 0;
  const int painted = XlPaintPathKind(s, kind);
  // The page transform is restored even when painting failed, because later drawing relies on it.
  const bool restored = s.core->SpoolPageTransform(page) == 0;
  return painted && restored ? 1 : 0;
}

BOOL RenderStrokeAndFillPath(SURFOBJ* target, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* xform, BRUSHOBJ* pen,
                             LINEATTRS* line, BRUSHOBJ* fill, POINTL* origin, MIX mix, FLONG fillOptions, int kind) {
  PdlState* s = FindDrawDevice(target);
  if (!s || !path || kind < kDrawStroke || kind > kDrawStrokeAndFill) {
    EngSetLastError(87);
    return FALSE;
  }
  if (s->job.jobFlags & kJobAborted) return FALSE;
  // A skipped page reports success, so the caller does not take it for a failed drawing.
  if (s->job.jobFlags & kPageSkipped) return TRUE;
  // Waiting images go out first, or they would land on top of this path.
  if (s->core->EnsurePageStarted() != 0 || FlushPendingImages(*s, true) != 0) return FALSE;
  if (!SelectPathClip(*s, path, clip, kind)) return FALSE;
  const int cls = ClassifyPath(path, line, xform, kind);
  LINEATTRS round;
  const LINEATTRS* used = line;
  if (cls == kPathRectangle && kind != kDrawFill && line && PointsCoincide(path)) {
    // The line is copied so that the caller's attributes keep their own join.
    round = *line;
    round.iJoin = JOIN_ROUND;
    used = &round;
  }
  if (!WriteBoth(*s, pen, used, fill, origin, mix, fillOptions, kind, false, cls, path, clip, xform)) return FALSE;
  // In watermark pass mode an overlay path is written a second time, with the second-pass
  // selectors.
  if (s->core->IsOverlayDrawing() && s->core->GetWatermarkPassMode() &&
      !WriteBoth(*s, pen, used, fill, origin, mix, fillOptions, kind, true, cls, path, clip, xform))
    return FALSE;
  return TRUE;
}

}  // namespace Qvpf
