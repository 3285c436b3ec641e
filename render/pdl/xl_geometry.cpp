/*
 * Turns paths and point lists into PCL XL path operators, and matrices into page origin, rotation
 * and scale. XlWritePath reads records from the engine or a stored list through WriteRecords,
 * which sets the cursor and passes the points to PointList. That packs the longest run one point
 * type can hold, writes it, and repeats from where it stopped. The current point is carried along
 * throughout and must match the device's cursor, because relative coordinates count from it.
 * Coordinates beyond 16 bits are reached by changing the page's origin or scale around one
 * operator, with XlApplyFit before it and XlUndoFit after.
 */
#include "xl_geometry.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "win/kernel.h"
#include "xl_encoder.h"
#include "xl_operators.h"

namespace Qvpf {
namespace {

// The point count is written as a uint16. Of 70000 points that all fit one type, 65535 go in the
// first operator and 4465 in a second. The limit is also a multiple of three, so it splits no
// Bezier curve.
constexpr uint32_t kMaxPoints = 65535;

enum : uint8_t { kMaskUByte = 1, kMaskSByte = 2, kMaskUInt16 = 4, kMaskSInt16 = 8 };

// One bit for each type that can hold the value, so ANDing masks leaves the types that hold them
// all: 200 gives 13, -5 gives 10, and together 8, sint16 alone. 70000 gives 0.
uint8_t TypeMask(int64_t v) {
  uint8_t m = 0;
  if (v >= 0 && v <= 255) m |= kMaskUByte;
  if (v >= -128 && v <= 127) m |= kMaskSByte;
  if (v >= 0 && v <= 65535) m |= kMaskUInt16;
  if (v >= -32768 && v <= 32767) m |= kMaskSInt16;
  return m;
}

// The difference is taken in 64 bits, as two int32 values can lie further apart than int32
// reaches. Division truncates towards zero, matching the integer division in XlFitCoordinates.
int64_t Fitted(int64_t v, int64_t origin, float scale) {
  int64_t d = v - origin;
  if (scale == 1.0f) return d;
  return static_cast<int64_t>(std::trunc(static_cast<double>(d) / scale));
}

// Best type of a mask in the order of preference; bytes per point (0: none).
int BestType(uint8_t mask, uint8_t& type) {
  // The size covers x and y together, so the byte types cost 2 and the 16-bit types 4.
  if (mask & kMaskSByte) return type = kPointSByte, 2;
  if (mask & kMaskUByte) return type = kPointUByte, 2;
  if (mask & kMaskSInt16) return type = kPointSInt16, 4;
  if (mask & kMaskUInt16) return type = kPointUInt16, 4;
  return 0;
}

int16_t Clamp16(int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767)); }

// SetPageOrigin in clamped steps until (x, y) is reached; at least once.
int OriginSteps(PdlState& s, int64_t x, int64_t y) {
  // Each step moves on from the last: x = 70000 takes 32767, 32767 and 4466.
  do {
    int16_t cx = Clamp16(x), cy = Clamp16(y);
    if (XlSetPageOrigin(s, cx, cy) != 0) return -1;
    x -= cx;
    y -= cy;
  } while (x != 0 || y != 0);
  return 0;
}

// Masks of the first `n` points, absolute and relative, with the base moving
// as the packing moves it.
void Masks(const XlPoint* points, uint32_t n, const XlFit& fit, XlPoint base, bool relative, bool bezier,
           uint8_t& absMask, uint8_t& relMask) {
  absMask = relMask = 0xF;
  for (uint32_t i = 0; i < n; ++i) {
    absMask &= TypeMask(Fitted(points[i].x, fit.originX, fit.scaleX)) &
               TypeMask(Fitted(points[i].y, fit.originY, fit.scaleY));
    if (!relative) continue;
    relMask &= TypeMask(Fitted(points[i].x, base.x, fit.scaleX)) & TypeMask(Fitted(points[i].y, base.y, fit.scaleY));
    // The control points and end point of a curve are all measured from the curve's start, so the
    // base moves only after every third point; for lines it moves after each one.
    if (!bezier || i % 3 == 2) base = points[i];
  }
  if (!relative) relMask = 0;
}

// On failure, runs already written stay in the stream, and current stands at the end of the last
// one.
int PointList(PdlState& s, uint32_t count, const XlPoint* points, XlPoint& current, bool bezier) {
  if (count && !points) return -1;
  XlFit fit;
  int result = 0;
  bool retried = false;
  while (count > 0) {
    XlPackedPoints packed;
    XlPoint base = current;
    if (XlPackPoints(points, count, fit, &base, bezier, packed) != 0) return -1;
    if (!bezier && packed.count == 0) {
      // Nothing fits from here: move the origin onto the next point.
      fit.originX = points[0].x;
      fit.originY = points[0].y;
      if (retried) return -1;
      retried = true;
      continue;
    }
    if (bezier && packed.count < 3) {
      if (retried) return -1;
      retried = true;
      // Only the fit is wanted, so the first curve is copied and the caller's points stay
      // unscaled. With fewer than three points left the copy repeats the last one to stay within
      // the list; packing then finds no whole curve again and the call fails.
      XlPoint copy[3] = {points[0], points[std::min<uint32_t>(1, count - 1)], points[std::min<uint32_t>(2, count - 1)]};
      XlFitCoordinates(3, copy, fit);
      continue;
    }
    retried = false;
    uint8_t op = bezier ? (packed.relative ? kOpBezierRelPath : kOpBezierPath)
                        : (packed.relative ? kOpLineRelPath : kOpLinePath);
    // The fit surrounds this operator alone, so the page has its former coordinates back before
    // the next run.
    int r = XlApplyFit(s, fit);
    // In PCL XL an attribute's value precedes its id, the operator follows its attributes, and the
    // embedded points come after the operator.
    if (r == 0)
      r = (XlWriteUInt16(s, uint16_t(packed.count)) || XlWriteAttrId(s, kAttrNumberOfPoints) ||
           XlWriteUByte(s, packed.type) || XlWriteAttrId(s, kAttrPointType) || XlPutByte(s, op) ||
           XlWriteEmbeddedData(s, uint32_t(packed.bytes.size()), packed.bytes.data()))
              ? -1
              : 0;
    if (r == 0) r = XlUndoFit(s, fit);
    if (r != 0) return -1;
    // Packing moved base to the last point taken; current follows only once the run is written.
    current = base;
    points += packed.count;
    count -= packed.count;
  }
  return result;
}

// One source of path records: the engine's enumeration or a stored list.
struct RecordSource {
  PATHOBJ* path = nullptr;
  const StoredPathRecord* records = nullptr;
  uint32_t count = 0;
  uint32_t next = 0;
  bool more = true;

  // The engine returns FALSE along with its last record, so that record is still handed out and
  // the end shows on the next call. The engine path must have been rewound beforehand.
  bool Next(PATHDATA& pd) {
    if (path) {
      if (!more) return false;
      more = PATHOBJ_bEnum(path, &pd) != FALSE;
      return true;
    }
    if (next >= count) return false;
    const StoredPathRecord& r = records[next++];
    pd.flags = FLONG(r.flags);
    pd.count = ULONG(r.count);
    pd.pptfx = r.points;
    return true;
  }
};

int WriteRecords(PdlState& s, RecordSource& src) {
  if (XlNewPath(s) != 0) return -1;
  // Kept across records, since a record without PD_BEGINSUBPATH continues from the end of the one
  // before.
  XlPoint current;
  std::vector<XlPoint> pts;
  PATHDATA pd{};
  while (src.Next(pd)) {
    if (pd.count && !pd.pptfx) return -1;
    pts.resize(pd.count);
    // Drops the four fraction bits of 28.4 fixed point, rounding down: 25 becomes 1 and -1 stays
    // -1.
    for (ULONG i = 0; i < pd.count; ++i) pts[i] = {pd.pptfx[i].x >> 4, pd.pptfx[i].y >> 4};
    const XlPoint* p = pts.data();
    uint32_t n = pd.count;
    if ((pd.flags & PD_BEGINSUBPATH) && n > 0) {
      if (XlSetCursor(s, p[0].x, p[0].y) != 0) return -1;
      current = p[0];
      ++p;
      --n;
    }
    // Counted after the start point is taken off: a first record of 7 points is a start and two
    // curves.
    if ((pd.flags & PD_BEZIERS) && n % 3 != 0) {
      EngSetLastError(ERROR_INVALID_PARAMETER);
      return -1;
    }
    if (n > 0) {
      int r = (pd.flags & PD_BEZIERS) ? XlBezierPath(s, n, p, current) : XlLinePath(s, n, p, current);
      if (r != 0) return -1;
    }
    // Also reached by a record without points, which may serve only to close the figure.
    if ((pd.flags & PD_ENDSUBPATH) && (pd.flags & PD_CLOSEFIGURE))
      if (XlCloseSubPath(s) != 0) return -1;
  }
  return 0;
}

// NaN becomes 0 and anything beyond int32 is clamped, because casting such a float directly is
// undefined.
int32_t Truncated(float v) {
  if (!(v == v)) return 0;
  double d = std::trunc(static_cast<double>(v));
  return static_cast<int32_t>(std::clamp(d, -2147483648.0, 2147483647.0));
}

}  // namespace

// Rewrites the points in place, but only if some coordinate lies outside sint16; otherwise fit
// stays neutral. For corners (0, 4800) and (140000, 5100) the origin becomes (70000, 4950) and the
// scale 140000 / 65536 + 1 = 3, which leaves (-23333, -50) and (23333, 50).
void XlFitCoordinates(uint32_t count, XlPoint* points, XlFit& fit) {
  fit = XlFit();
  if (!points || count == 0) return;
  int64_t minX = points[0].x, maxX = minX, minY = points[0].y, maxY = minY;
  bool inRange = true;
  for (uint32_t i = 0; i < count; ++i) {
    minX = std::min<int64_t>(minX, points[i].x);
    maxX = std::max<int64_t>(maxX, points[i].x);
    minY = std::min<int64_t>(minY, points[i].y);
    maxY = std::max<int64_t>(maxY, points[i].y);
    inRange = inRange && TypeMask(points[i].x) & kMaskSInt16 && TypeMask(points[i].y) & kMaskSInt16;
  }
  if (inRange) return;
  // The centre rounds up, so an extent of 65535 (or 65536 k - 1 under
  // scale k) ends at +32767, not at +32768 which sint16 would wrap.
  int64_t cx = minX + (maxX - minX + 1) / 2, cy = minY + (maxY - minY + 1) / 2;
  fit.originX = static_cast<int32_t>(cx);
  fit.originY = static_cast<int32_t>(cy);
  int64_t w = maxX - minX, h = maxY - minY;
  int64_t m = 1;
  if (w > 65535 || h > 65535) m = std::max(h / 65536 + 1, w / 65536 + 1);
  for (uint32_t i = 0; i < count; ++i) {
    points[i].x = static_cast<int32_t>((points[i].x - cx) / m);
    points[i].y = static_cast<int32_t>((points[i].y - cy) / m);
  }
  if (m != 1) fit.scaleX = fit.scaleY = static_cast<float>(m);
}

int XlApplyFit(PdlState& s, const XlFit& fit) {
  if ((fit.originX != 0 || fit.originY != 0) && OriginSteps(s, fit.originX, fit.originY) != 0) return -1;
  if (fit.rotation != 0 && XlSetPageRotation(s, fit.rotation) != 0) return -1;
  if ((fit.scaleX != 1.0f || fit.scaleY != 1.0f) && XlSetPageScale(s, fit.scaleX, fit.scaleY) != 0) return -1;
  return 0;
}

// Takes the steps of XlApplyFit back in reverse order, each with its inverse. The origin is
// negated in 64 bits because the lowest int32 has no positive counterpart.
int XlUndoFit(PdlState& s, const XlFit& fit) {
  if ((fit.scaleX != 1.0f || fit.scaleY != 1.0f) && XlSetPageScale(s, 1.0f / fit.scaleX, 1.0f / fit.scaleY) != 0)
    return -1;
  if (fit.rotation != 0 && XlSetPageRotation(s, -fit.rotation) != 0) return -1;
  if ((fit.originX != 0 || fit.originY != 0) &&
      OriginSteps(s, -int64_t(fit.originX), -int64_t(fit.originY)) != 0)
    return -1;
  return 0;
}

// Returns 0 with an out.count that may be below count, or zero when not even the first point (for
// Beziers, the first curve) fits; the caller goes on from there. A null base allows absolute
// coordinates only. On success base moves to the end of the points taken, on failure it is
// untouched.
int XlPackPoints(const XlPoint* points, uint32_t count, const XlFit& fit, XlPoint* base, bool bezier,
                 XlPackedPoints& out) {
  out = XlPackedPoints();
  if (count && !points) return -1;
  const bool relative = base != nullptr;
  uint32_t limit = std::min(count, kMaxPoints);
  // Take points while one of the running masks stays open.
  uint8_t absMask = 0xF, relMask = relative ? 0xF : 0;
  XlPoint b = relative ? *base : XlPoint();
  uint32_t taken = 0;
  for (; taken < limit; ++taken) {
    const XlPoint& p = points[taken];
    uint8_t a = absMask & TypeMask(Fitted(p.x, fit.originX, fit.scaleX)) &
                TypeMask(Fitted(p.y, fit.originY, fit.scaleY));
    uint8_t r = 0;
    if (relative) r = relMask & TypeMask(Fitted(p.x, b.x, fit.scaleX)) & TypeMask(Fitted(p.y, b.y, fit.scaleY));
    // A mask that has closed stays closed, so the run goes on as long as one form, absolute or
    // relative, can still hold all its points.
    if (a == 0 && r == 0) break;
    absMask = a;
    relMask = r;
    if (relative && (!bezier || taken % 3 == 2)) b = p;
  }
  if (bezier) taken -= taken % 3;
  if (taken == 0) return 0;
  // Cutting back to whole curves may have dropped the very point that narrowed a mask, so the
  // masks are taken afresh.
  Masks(points, taken, fit, relative ? *base : XlPoint(), relative, bezier, absMask, relMask);
  uint8_t absType = 0, relType = 0;
  int absSize = BestType(absMask, absType), relSize = BestType(relMask, relType);
  if (absSize == 0 && relSize == 0) return -1;  // the masks said otherwise
  // The smaller form wins and a tie goes to relative. From (0, 0), the points (100, 0), (200, 0),
  // (300, 0) need sint16 as absolutes but are steps of 100, so they go as relative sbytes, 6 bytes
  // instead of 12.
  out.relative = relSize != 0 && (absSize == 0 || absSize >= relSize);
  out.type = out.relative ? relType : absType;
  const int size = out.relative ? relSize : absSize;
  try {
    out.bytes.resize(size_t(taken) * size);
  } catch (const std::bad_alloc&) {
    out = XlPackedPoints();
    return -1;
  }
  out.count = taken;
  XlPoint cur = relative ? *base : XlPoint();
  uint8_t* w = out.bytes.data();
  for (uint32_t i = 0; i < taken; ++i) {
    const XlPoint& p = points[i];
    int64_t x, y;
    if (out.relative) {
      x = Fitted(p.x, cur.x, fit.scaleX);
      y = Fitted(p.y, cur.y, fit.scaleY);
    } else {
      x = Fitted(p.x, fit.originX, fit.scaleX);
      y = Fitted(p.y, fit.originY, fit.scaleY);
    }
    if (size == 2) {
      *w++ = uint8_t(x);
      *w++ = uint8_t(y);
    } else {
      *w++ = uint8_t(x);
      *w++ = uint8_t(uint16_t(x) >> 8);
      *w++ = uint8_t(y);
      *w++ = uint8_t(uint16_t(y) >> 8);
    }
    if (!bezier || i % 3 == 2) cur = p;
  }
  if (relative) *base = cur;
  return 0;
}

int XlLinePath(PdlState& s, uint32_t count, const XlPoint* points, XlPoint& current) {
  return PointList(s, count, points, current, false);
}

int XlBezierPath(PdlState& s, uint32_t count, const XlPoint* points, XlPoint& current) {
  return PointList(s, count, points, current, true);
}

int XlWritePath(PdlState& s, PATHOBJ* path) {
  if (!path) return -1;
  PATHOBJ_vEnumStart(path);
  RecordSource src;
  src.path = path;
  return WriteRecords(s, src);
}

int XlWritePath(PdlState& s, const StoredPathRecord* records, uint32_t recordCount) {
  if (!records || recordCount == 0) return -1;
  RecordSource src;
  src.records = records;
  src.count = recordCount;
  return WriteRecords(s, src);
}

int XlWritePageTransform(PdlState& s, const Matrix2x3& m) {
  int32_t rotation = 0;
  float sx, sy;
  bool mirror = false, shear = false;
  // Quarter turns are read from the signs, and the scales from the sizes of the entries that are
  // left: {0, 1, -1, 0, 3000, 1000} gives rotation 270, scales of 1 and an origin of (3000, 1000).
  if (m.m12 == 0 && m.m21 == 0) {
    if (m.m11 > 0 && m.m22 > 0) rotation = 0;
    else if (m.m11 < 0 && m.m22 < 0) rotation = 180;
    else mirror = true;
    sx = std::fabs(m.m11);
    sy = std::fabs(m.m22);
  } else if (m.m11 == 0 && m.m22 == 0) {
    if (m.m12 < 0 && m.m21 > 0) rotation = 90;
    else if (m.m12 > 0 && m.m21 < 0) rotation = 270;
    else mirror = true, rotation = 90;
    sx = std::fabs(m.m12);
    sy = std::fabs(m.m21);
  } else {
    // Any other mix of entries keeps rotation 0, and the lengths of the two rows become the
    // scales.
    shear = true;
    sx = FastHypot(m.m11, m.m12);
    sy = FastHypot(m.m21, m.m22);
  }
  // The device cannot mirror or shear the page: say so in the stream and
  // keep the nearest turn.
  if (mirror && XlComment(s, "MIRROR!!!") != 0) return -1;
  if (shear && XlComment(s, "CTM!!!") != 0) return -1;
  int32_t pageTurn = 0;
  switch (s.pageOrientation) {
    case 2: pageTurn = 180; break;
    case 3: pageTurn = 90; break;
    case 4: pageTurn = 270; break;
  }
  if (XlSetPageRotation(s, pageTurn) != 0 || XlSetPageDefaultCTM(s) != 0) return -1;
  // Moved before the turn and the scale, so dx and dy count in unturned, unscaled page units.
  if (OriginSteps(s, Truncated(m.dx), Truncated(m.dy)) != 0) return -1;
  if (XlSetPageRotation(s, rotation) != 0) return -1;
  return XlSetPageScale(s, sx, sy);
}

// Iterates towards the root without squaring the inputs themselves, so large values do not
// overflow on the way. For 3 and 4, p goes from 4 to about 4.986 and then to about 5.000. The
// early return also keeps two zeros from dividing by zero.
float FastHypot(float a, float b) {
  float p = std::max(std::fabs(a), std::fabs(b));
  float q = std::min(std::fabs(a), std::fabs(b));
  if (q == 0) return p;
  for (int i = 0; i < 3; ++i) {
    float r = (q / p) * (q / p);
    float t = r / (4 + r);
    p = p + 2 * t * p;
    q = t * q;
  }
  return p;
}

// The product applies a first, then b. It is built in a local, so out may be one of the inputs, as
// ComposeDoubleFlip relies on.
bool MultiplyMatrix(const Matrix2x3* a, const Matrix2x3* b, Matrix2x3* out) {
  if (!a || !b || !out) return false;
  Matrix2x3 r;
  r.m11 = a->m11 * b->m11 + a->m12 * b->m21;
  r.m12 = a->m11 * b->m12 + a->m12 * b->m22;
  r.m21 = a->m21 * b->m11 + a->m22 * b->m21;
  r.m22 = a->m21 * b->m12 + a->m22 * b->m22;
  r.dx = a->dx * b->m11 + a->dy * b->m21 + b->dx;
  r.dy = a->dx * b->m12 + a->dy * b->m22 + b->dy;
  *out = r;
  return true;
}

bool ComposeDoubleFlip(const Matrix2x3* matrix, Matrix2x3* result, float p, float q, float r, float s) {
  if (!matrix || !result) return false;
  // After matrix, y becomes s - y, then p minus that, and the move adds q and r. The flips cancel
  // to a shift of (q, p - s + r): with s = 100, p = 150, q = 10, r = 5, the point (0, 20) goes to
  // (10, 75).
  Matrix2x3 flipS{1, 0, 0, -1, 0, s}, flipP{1, 0, 0, -1, 0, p}, move{1, 0, 0, 1, q, r};
  Matrix2x3 t;
  if (!MultiplyMatrix(matrix, &flipS, &t) || !MultiplyMatrix(&t, &flipP, &t) || !MultiplyMatrix(&t, &move, &t))
    return false;
  *result = t;
  return true;
}

}  // namespace Qvpf
