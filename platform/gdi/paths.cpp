// Paths of every context kind: the bracket and its recorder, GetPath, the
// world transforms and graphics modes, and stroking and filling. Memory
// and window contexts rasterise a path with FreeType's outline rasteriser,
// aliased (a pixel is painted when the path covers at least half of it);
// printer contexts hand it to their driver's path hooks.
//
// Points are kept in device pixels as the calls map them (the world
// transform, then the origins), so a path recorded under one transform and
// read back under the same answers the logical points given; a fill
// samples pixel centres as given, a stroke runs along them (a point (x, y)
// is the centre of pixel (x, y)), as the raster's own lines do.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_STROKER_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include "paths.h"
#include "raster.h"
#include "stand/machine.h"
#include "win/kernel.h"

namespace Stand::Paths {

// The inverse is built in a local and stored only at the end, so a false answer leaves `*out`
// untouched and `out` may be the matrix itself. With a scale of 2 and dx 10, det is 4, m11 becomes
// 0.5 and dx becomes (0 - 2 * 10) / 4 = -5, which takes device 14 back to 2.
bool Matrix::Inverse(Matrix* out) const {
  const double det = m11 * m22 - m12 * m21;
  // A zero determinant squeezes the plane onto a line or a point, so no mapping back exists. The
  // finite test also stops overflowed or NaN products before the divisions.
  if (det == 0 || !std::isfinite(det)) return false;
  Matrix r;
  r.m11 = m22 / det;
  r.m12 = -m12 / det;
  r.m21 = -m21 / det;
  r.m22 = m11 / det;
  r.dx = (m21 * dy - m22 * dx) / det;
  r.dy = (m12 * dx - m11 * dy) / det;
  *out = r;
  return true;
}

// The result applies `a` first and `b` second, so the arguments can't be swapped. With `a` scaling
// by 2 and `b` shifting by 10, x goes to 2x + 10; the other way round dx becomes 10 * 2 and x goes
// to 2x + 20.
Matrix Then(const Matrix& a, const Matrix& b) {
  Matrix r;
  r.m11 = a.m11 * b.m11 + a.m12 * b.m21;
  r.m12 = a.m11 * b.m12 + a.m12 * b.m22;
  r.m21 = a.m21 * b.m11 + a.m22 * b.m21;
  r.m22 = a.m21 * b.m12 + a.m22 * b.m22;
  r.dx = a.dx * b.m11 + a.dy * b.m21 + b.dx;
  r.dy = a.dx * b.m12 + a.dy * b.m22 + b.dy;
  return r;
}

Matrix FromXform(const XFORM& x) { return Matrix{x.eM11, x.eM12, x.eM21, x.eM22, x.eDx, x.eDy}; }

// Matrices are kept in double and narrowed to float only here, so what a caller reads back can
// differ in the last digits from the matrix in use.
XFORM ToXform(const Matrix& m) {
  return XFORM{FLOAT(m.m11), FLOAT(m.m12), FLOAT(m.m21), FLOAT(m.m22), FLOAT(m.dx), FLOAT(m.dy)};
}

// Thirteen points: a move to the right end, then four cubic quarters by way of the top, left and
// bottom, with the close flag on the last. For the box 0, 0, 100, 100 the control offset is about
// 27.6, so the first quarter runs (100, 50), (100, 22.4), (77.6, 0), (50, 0).
std::vector<Point> EllipseFigure(double left, double top, double right, double bottom) {
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  // 4/3 (√2 − 1): the control points' distance from the axis ends, per radius.
  constexpr double k = 0.5522847498307936;
  const double cx = (left + right) / 2, cy = (top + bottom) / 2;
  const double rx = (right - left) / 2, ry = (bottom - top) / 2;
  const double kx = k * rx, ky = k * ry;
  std::vector<Point> f = {
      {right, cy, PT_MOVETO},
      {right, cy - ky, PT_BEZIERTO}, {cx + kx, top, PT_BEZIERTO}, {cx, top, PT_BEZIERTO},
      {cx - kx, top, PT_BEZIERTO}, {left, cy - ky, PT_BEZIERTO}, {left, cy, PT_BEZIERTO},
      {left, cy + ky, PT_BEZIERTO}, {cx - kx, bottom, PT_BEZIERTO}, {cx, bottom, PT_BEZIERTO},
      {cx + kx, bottom, PT_BEZIERTO}, {right, cy + ky, PT_BEZIERTO}, {right, cy, PT_BEZIERTO | PT_CLOSEFIGURE},
  };
  return f;
}

}  // namespace Stand::Paths

using Stand::Paths::Mapping;
using Stand::Paths::Matrix;
using Stand::Paths::Point;
using namespace Stand::Raster;

namespace {

// Points can be added only while Open; GetPath, FlattenPath and the painting calls accept only
// Closed. EndPath makes the one change from the first to the second.
enum class State { Open, Closed };

// One context's path. An entry in the table means a bracket was begun and its path not yet
// painted, aborted or forgotten; it may hold no points at all.
struct PathData {
  State state = State::Open;
  std::vector<Point> points;
  // When false, the next line or curve must first record a move to the current position. EndPath
  // clears it, so a Closed path doesn't report an open figure.
  bool figureOpen = false;  // the last figure takes more points
};

// `lock` guards both maps. The functions here take it and the object table's lock one after the
// other, not nested; keep it so, or two threads could each wait for the lock the other holds.
struct PathTable {
  std::mutex lock;
  std::map<HDC, PathData> paths;
  // Per context, what each SaveDC level kept: no path, or a copy.
  std::map<HDC, std::vector<std::pair<bool, PathData>>> saved;
};

PathTable& P() {
  static PathTable* t = [] {
    auto* table = new PathTable;  // reachable for the process's life
    // A reset empties the maps under the lock but keeps the table itself, so the reference P()
    // hands out stays valid.
    Stand::RegisterReset("gdi paths", [table] {
      std::lock_guard<std::mutex> g(table->lock);
      table->paths.clear();
      table->saved.clear();
    });
    return table;
  }();
  return *t;
}

// The context's logical-to-device mapping; false for no context.
bool MappingOf(HDC hdc, Mapping* m) {
  if (Stand::PrintDc::Is(hdc)) return Stand::PrintDc::MappingOf(hdc, m);
  // The mapping is copied out under the lock, so callers go on using it after the lock is
  // released, and can then take the path table's lock.
  Table& t = Objects();
  std::lock_guard<std::mutex> g(t.lock);
  Dc* dc = FindDc(hdc);
  if (!dc) return false;
  *m = Stand::Raster::MappingOf(*dc);
  return true;
}

bool IsContext(HDC hdc) {
  Mapping m;
  return MappingOf(hdc, &m);
}

// Appends to the open bracket of `hdc`; false (nothing added) without one
// or past the point limit.
bool Append(HDC hdc, const std::vector<Point>& points, bool leavesOpen) {
  // A batch goes in whole or not at all, so a figure's opening move can't be stored without the
  // points that follow it. Only the limit sets a last error; a missing bracket just answers false.
  PathTable& t = P();
  std::lock_guard<std::mutex> g(t.lock);
  auto it = t.paths.find(hdc);
  if (it == t.paths.end() || it->second.state != State::Open) return false;
  PathData& p = it->second;
  // Subtracting from the limit avoids a sum that could wrap. This needs the stored count to be
  // within the limit already, which this check and the one in FlattenPath ensure.
  if (points.size() > Stand::Paths::kMaxPoints - p.points.size()) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  p.points.insert(p.points.end(), points.begin(), points.end());
  p.figureOpen = leavesOpen;
  return true;
}

bool FigureOpen(HDC hdc) {
  PathTable& t = P();
  std::lock_guard<std::mutex> g(t.lock);
  auto it = t.paths.find(hdc);
  return it != t.paths.end() && it->second.figureOpen;
}

Point Mapped(const Mapping& m, double x, double y, BYTE type) {
  Point p;
  m.ToDevice(x, y, &p.x, &p.y);
  p.type = type;
  return p;
}

// Position reads through its second argument and writes through its third; a null pointer leaves
// that half out.
bool PositionOf(HDC hdc, POINT* pos) { return Stand::Paths::Position(hdc, pos, nullptr); }
void MovePosition(HDC hdc, POINT to) { Stand::Paths::Position(hdc, nullptr, &to); }

// ---- rasterising on memory and window contexts ----

FT_Library Library() {
  // Created on first use and shared by the fills and strokes. A FreeType library must not be used
  // by two threads at once; the callers that rasterise here hold the object table's lock
  // meanwhile, which keeps them apart.
  static FT_Library library = [] {
    FT_Library l = nullptr;
    FT_Init_FreeType(&l);
    return l;
  }();
  return library;
}

// 26.6 from device pixels, kept in a range the rasteriser takes.
FT_Pos Fixed(double v) { return FT_Pos(std::lround(std::clamp(v, -4.0e6, 4.0e6) * 64.0)); }

// Storage in FreeType's layout: one tag for each point, and for each contour the index of its last
// point, not its length.
struct Outline {
  std::vector<FT_Vector> points;
  std::vector<char> tags;
  std::vector<short> contours;
};

// The figures as FreeType contours (each closed), shifted by (sx, sy) and
// flipped into FreeType's upward y about `bottom`.
Outline ToOutline(const std::vector<Point>& pts, double sx, double sy, double left, double bottom) {
  // Coordinates become relative to the mask's box, with y measured up from its bottom: with
  // `bottom` 20, device y 5 becomes 15.
  Outline o;
  auto put = [&](const Point& p, char tag) {
    o.points.push_back(FT_Vector{Fixed(p.x + sx - left), Fixed(bottom - (p.y + sy))});
    o.tags.push_back(tag);
  };
  for (size_t i = 0; i < pts.size(); ++i) {
    // The type is compared whole, without the close bit, because PT_MOVETO (6) contains the bits
    // of both PT_LINETO (2) and PT_BEZIERTO (4), and a bit test would mix them up.
    const BYTE type = pts[i].type & ~PT_CLOSEFIGURE;
    if (type == PT_MOVETO) {
      // A move ends the contour before it. A rectangle of four points followed by a triangle of
      // three gives the contour ends 3 and 6, the last one added after the loop.
      if (!o.points.empty()) o.contours.push_back(short(o.points.size() - 1));
      put(pts[i], FT_CURVE_TAG_ON);
    } else if (type == PT_BEZIERTO && i + 2 < pts.size()) {
      // A cubic takes three points at once: two off-curve controls and the on-curve end. A Bézier
      // point without two more behind it falls through to the last branch and becomes a straight
      // corner.
      put(pts[i], FT_CURVE_TAG_CUBIC);
      put(pts[i + 1], FT_CURVE_TAG_CUBIC);
      put(pts[i + 2], FT_CURVE_TAG_ON);
      i += 2;
    } else {
      put(pts[i], FT_CURVE_TAG_ON);
    }
  }
  if (!o.points.empty()) o.contours.push_back(short(o.points.size() - 1));
  return o;
}

// The view borrows the vectors' storage, so `o` must outlive it and must not be resized while it
// is in use.
FT_Outline View(Outline& o, int flags) {
  FT_Outline out{};
  out.n_points = short(o.points.size());
  out.n_contours = short(o.contours.size());
  out.points = o.points.data();
  out.tags = o.tags.data();
  out.contours = o.contours.data();
  out.flags = flags;
  return out;
}

// Sets the mask's pixels that the outline covers at least half: FreeType's
// coverage rasteriser (the one that knows both fill rules), thresholded,
// so that the result is aliased.
void Render(FT_Outline& outline, Mask& mask) {
  const int w = mask.box.right - mask.box.left, h = mask.box.bottom - mask.box.top;
  // An empty box, as Meet gives when path and clip don't overlap, leaves the mask with nothing
  // set.
  if (w <= 0 || h <= 0 || outline.n_points == 0) return;
  FT_Bitmap bm{};
  bm.width = unsigned(w);
  bm.rows = unsigned(h);
  // A positive pitch puts the top row first in the buffer. Together with the y flip in ToOutline,
  // row 0 is the mask's top row.
  bm.pitch = w;
  std::vector<unsigned char> bits(size_t(w) * size_t(h), 0);
  bm.buffer = bits.data();
  bm.pixel_mode = FT_PIXEL_MODE_GRAY;
  bm.num_grays = 256;
  if (FT_Outline_Get_Bitmap(Library(), &outline, &bm) != 0) return;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (bits[size_t(y) * size_t(w) + size_t(x)] >= 128) mask.Set(mask.box.left + x, mask.box.top + y);
}

// Needs at least one point; callers turn empty paths away first. Control points count too, and
// since a Bézier curve stays within the hull of its points, the box holds the whole curve.
RECT BoundsOf(const std::vector<Point>& pts, int grow) {
  double l = pts[0].x, t = pts[0].y, r = l, b = t;
  for (const Point& p : pts) {
    l = std::min(l, p.x), t = std::min(t, p.y);
    r = std::max(r, p.x), b = std::max(b, p.y);
  }
  auto clamp = [](double v) { return LONG(std::clamp(v, -4.0e6, 4.0e6)); };
  // The far edges are exclusive, hence the extra 1: x from 2 to 5 with no growth gives left 2 and
  // right 6. Clamping before the cast keeps huge coordinates within LONG.
  return RECT{clamp(std::floor(l)) - grow, clamp(std::floor(t)) - grow, clamp(std::ceil(r)) + 1 + grow,
              clamp(std::ceil(b)) + 1 + grow};
}

RECT Meet(const RECT& a, const RECT& b) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  // Rectangles that don't meet collapse to zero width or height instead of a negative size, which
  // would break the buffer sizes worked out from it.
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  return r;
}

void FillRaster(Dc& dc, const std::vector<Point>& pts, const Brush& brush, int mode = 0) {
  Mask mask;
  mask.Init(Meet(BoundsOf(pts, 0), ClipOf(dc)));
  Outline o = ToOutline(pts, 0, 0, mask.box.left, mask.box.bottom);
  // Zero is neither ALTERNATE (1) nor WINDING (2), so it can stand for the context's own polygon
  // fill mode.
  const int fill = mode ? mode : dc.s.polyFill;
  FT_Outline outline = View(o, fill == ALTERNATE ? FT_OUTLINE_EVEN_ODD_FILL : FT_OUTLINE_NONE);
  Render(outline, mask);
  PaintMask(dc, mask, brush);
}

void StrokeRaster(Dc& dc, const std::vector<Point>& pts, const Pen& pen) {
  FT_Stroker stroker = nullptr;
  if (FT_Stroker_New(Library(), &stroker) != 0) return;
  const int width = std::max(1, pen.width);
  // The stroker wants a radius in 26.6 units, half the width times 64, so width times 32: a pen 3
  // wide gives 96, or 1.5 pixels. Widths below 1 were raised to 1, so a thin pen still covers a
  // full pixel.
  FT_Stroker_Set(stroker, FT_Fixed(width) * 32, FT_STROKER_LINECAP_ROUND, FT_STROKER_LINEJOIN_ROUND, 0);
  Mask mask;
  // Growing the bounds by the full width leaves room for the round caps, which reach half a width
  // past the points, and for the half-pixel shift below.
  mask.Init(Meet(BoundsOf(pts, width), ClipOf(dc)));
  const double left = mask.box.left, bottom = mask.box.bottom;
  // The half-pixel shift puts the line on pixel centres. A line of width 1 along y = 10 then
  // covers 10 to 11, exactly row 10; unshifted it would half cover rows 9 and 10, and the
  // threshold would paint both.
  auto at = [&](const Point& p) { return FT_Vector{Fixed(p.x + 0.5 - left), Fixed(bottom - (p.y + 0.5))}; };
  // Each figure: its points up to the next move; closed when its last
  // point says so.
  for (size_t i = 0; i < pts.size();) {
    size_t end = i + 1;
    while (end < pts.size() && (pts[end].type & ~PT_CLOSEFIGURE) != PT_MOVETO) ++end;
    const bool closed = (pts[end - 1].type & PT_CLOSEFIGURE) != 0;
    FT_Vector start = at(pts[i]);
    // An open figure gets a cap at each end; a closed one is joined back to its start by
    // FT_Stroker_EndSubPath.
    if (FT_Stroker_BeginSubPath(stroker, &start, closed ? 0 : 1) != 0) break;
    for (size_t k = i + 1; k < end; ++k) {
      const BYTE type = pts[k].type & ~PT_CLOSEFIGURE;
      if (type == PT_BEZIERTO && k + 2 < end) {
        FT_Vector c1 = at(pts[k]), c2 = at(pts[k + 1]), e = at(pts[k + 2]);
        FT_Stroker_CubicTo(stroker, &c1, &c2, &e);
        k += 2;
      } else {
        FT_Vector e = at(pts[k]);
        FT_Stroker_LineTo(stroker, &e);
      }
    }
    FT_Stroker_EndSubPath(stroker);
    i = end;
  }
  FT_UInt points = 0, contours = 0;
  // The stroker has gathered the borders of the figures into one result, so they share one mask.
  // The counts must fit the shorts that View stores them in; beyond that nothing is painted.
  if (FT_Stroker_GetCounts(stroker, &points, &contours) == 0 && points > 0 && points < 0x7FFF && contours < 0x7FFF) {
    Outline o;
    o.points.resize(points);
    o.tags.resize(points);
    o.contours.resize(contours);
    // The non-zero rule is needed here, since a stroke's borders can overlap where lines cross or
    // bend, and the even-odd rule would leave holes there.
    FT_Outline outline = View(o, FT_OUTLINE_NONE);
    // FT_Stroker_Export appends after the points and contours already counted, so the counts go
    // back to zero while the arrays keep their full size.
    outline.n_points = 0;
    outline.n_contours = 0;
    FT_Stroker_Export(stroker, &outline);
    Render(outline, mask);
    Brush ink;
    ink.color = pen.color;
    PaintMask(dc, mask, ink);
  }
  FT_Stroker_Done(stroker);
}

// Takes the closed path of `hdc` away; false when there is none.
bool TakePath(HDC hdc, std::vector<Point>* out) {
  // Painting uses the path up: the entry is erased under the same lock that found it, so a second
  // FillPath on the same bracket finds nothing.
  PathTable& t = P();
  std::lock_guard<std::mutex> g(t.lock);
  auto it = t.paths.find(hdc);
  if (it == t.paths.end() || it->second.state != State::Closed) return false;
  *out = std::move(it->second.points);
  t.paths.erase(it);
  return true;
}

// Paints device points on a context: through its driver on a printer
// context, rasterised on the others.
BOOL PaintPoints(HDC hdc, const std::vector<Point>& pts, bool stroke, bool fill) {
  if (pts.empty()) return TRUE;
  if (Stand::PrintDc::Is(hdc)) return Stand::PrintDc::PaintPath(hdc, pts, stroke, fill);
  Table& t = Objects();
  std::lock_guard<std::mutex> g(t.lock);
  Dc* dc = FindDc(hdc);
  if (!dc) return FALSE;
  // A context with no target to draw on still counts as success.
  if (!TargetOf(*dc)) return TRUE;
  Brush brush;
  Pen pen;
  // The fill comes before the stroke, so the pen's outline lies over the edge of the interior.
  // When no brush or pen is to be had, that half is skipped and the call still succeeds.
  if (fill && CurrentBrush(*dc, &brush)) FillRaster(*dc, pts, brush);
  if (stroke && CurrentPen(*dc, &pen)) StrokeRaster(*dc, pts, pen);
  return TRUE;
}

BOOL Paint(HDC hdc, bool stroke, bool fill) {
  std::vector<Point> pts;
  // The context is checked before the path, so a bad handle and a missing or unfinished path give
  // different last errors.
  if (!IsContext(hdc)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!TakePath(hdc, &pts)) {
    SetLastError(ERROR_CAN_NOT_COMPLETE);
    return FALSE;
  }
  return PaintPoints(hdc, pts, stroke, fill);
}

// The geometry (graphics mode and world transform) of a context, changed
// by `f`, which answers the call's result.
template <class F>
auto WithGeometry(HDC hdc, F f, decltype(f(*static_cast<Stand::Paths::Geometry*>(nullptr))) failed) {
  // `f` defines the return type, and `failed` is converted to it without taking part in deduction,
  // so callers can pass a plain 0 or FALSE.
  if (Stand::PrintDc::Is(hdc)) {
    Stand::Paths::Geometry* g = Stand::PrintDc::GeometryOf(hdc);
    return g ? f(*g) : failed;
  }
  // `f` runs with this lock held. The mutex isn't recursive, so `f` must not call anything that
  // takes the object table's lock, such as MappingOf.
  Table& t = Objects();
  std::lock_guard<std::mutex> g(t.lock);
  Dc* dc = FindDc(hdc);
  if (!dc) {
    SetLastError(ERROR_INVALID_HANDLE);
    return failed;
  }
  return f(dc->s.geo);
}

bool Finite(const XFORM& x) {
  return std::isfinite(x.eM11) && std::isfinite(x.eM12) && std::isfinite(x.eM21) && std::isfinite(x.eM22) &&
         std::isfinite(x.eDx) && std::isfinite(x.eDy);
}

}  // namespace

namespace Stand::Paths {

bool Recording(HDC hdc) {
  if (!hdc) return false;
  PathTable& t = P();
  std::lock_guard<std::mutex> g(t.lock);
  auto it = t.paths.find(hdc);
  return it != t.paths.end() && it->second.state == State::Open;
}

// Records the move without touching the context's current position, unlike AddLineTo.
BOOL AddMoveTo(HDC hdc, int x, int y) {
  Mapping m;
  if (!MappingOf(hdc, &m)) return FALSE;
  return Append(hdc, {Mapped(m, x, y, PT_MOVETO)}, true) ? TRUE : FALSE;
}

BOOL AddLineTo(HDC hdc, int x, int y) {
  Mapping m;
  POINT from{};
  if (!MappingOf(hdc, &m) || !PositionOf(hdc, &from)) return FALSE;
  std::vector<Point> pts;
  // The first line after BeginPath or a closed figure has no figure to extend, so it brings its
  // own move. From (0, 0), lines to (10, 0) and (10, 10) record two points and then one.
  if (!FigureOpen(hdc)) pts.push_back(Mapped(m, from.x, from.y, PT_MOVETO));
  pts.push_back(Mapped(m, x, y, PT_LINETO));
  if (!Append(hdc, pts, true)) return FALSE;
  // The position moves only once the line is recorded, and in logical units, so a refused line
  // leaves it where it was.
  MovePosition(hdc, POINT{x, y});
  return TRUE;
}

BOOL AddRectangle(HDC hdc, int left, int top, int right, int bottom) {
  Mapping m;
  if (!MappingOf(hdc, &m)) return FALSE;
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  // Counter-clockwise on the page, as GDI's arcs run by default.
  const std::vector<Point> pts = {Mapped(m, left, top, PT_MOVETO), Mapped(m, left, bottom, PT_LINETO),
                                  Mapped(m, right, bottom, PT_LINETO),
                                  Mapped(m, right, top, PT_LINETO | PT_CLOSEFIGURE)};
  // The figure is left closed, so a line drawn next starts a figure of its own from the current
  // position.
  return Append(hdc, pts, false) ? TRUE : FALSE;
}

BOOL AddEllipse(HDC hdc, int left, int top, int right, int bottom) {
  Mapping m;
  if (!MappingOf(hdc, &m)) return FALSE;
  std::vector<Point> pts = EllipseFigure(left, top, right, bottom);
  // The curve is built in logical units and its points mapped one by one. An affine mapping
  // carries a Bézier's control points to those of the mapped curve, so a rotated world gives a
  // properly rotated ellipse.
  for (Point& p : pts) p = Mapped(m, p.x, p.y, p.type);
  return Append(hdc, pts, false) ? TRUE : FALSE;
}

BOOL AddPolygon(HDC hdc, const POINT* apt, int cpt, bool closed) {
  Mapping m;
  if (!MappingOf(hdc, &m) || !apt || cpt < 2) return FALSE;
  // Tested before the loop, so an oversized count is turned away without first building a vector
  // for it.
  if (size_t(cpt) > kMaxPoints) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  std::vector<Point> pts;
  for (int i = 0; i < cpt; ++i) pts.push_back(Mapped(m, apt[i].x, apt[i].y, i == 0 ? PT_MOVETO : PT_LINETO));
  if (closed) pts.back().type |= PT_CLOSEFIGURE;
  return Append(hdc, pts, !closed) ? TRUE : FALSE;
}

// The points are taken as device pixels already and aren't mapped again. The last point's close
// flag decides whether the next line continues the figure.
BOOL AddDevicePoints(HDC hdc, const std::vector<Point>& points) {
  if (points.empty()) return TRUE;
  return Append(hdc, points, (points.back().type & PT_CLOSEFIGURE) == 0) ? TRUE : FALSE;
}

// Drops the current path and the saved levels together; otherwise a later context given the same
// handle value would inherit them.
void Forget(HDC hdc) {
  PathTable& t = P();
  std::lock_guard<std::mutex> g(t.lock);
  t.paths.erase(hdc);
  t.saved.erase(hdc);
}

bool WorldTransformed(HDC hdc) {
  if (!hdc || Stand::PrintDc::Is(hdc)) return false;
  Table& t = Objects();
  std::lock_guard<std::mutex> g(t.lock);
  Dc* dc = FindDc(hdc);
  return dc && !dc->s.geo.world.Identity();
}

// Strokes the figure, and fills it on request, straight onto the context; an open bracket is
// neither read nor changed.
BOOL DrawLogical(HDC hdc, const std::vector<Point>& figure, bool fill) {
  Mapping m;
  if (!MappingOf(hdc, &m)) return FALSE;
  std::vector<Point> pts;
  pts.reserve(figure.size());
  for (const Point& p : figure) pts.push_back(Mapped(m, p.x, p.y, p.type));
  return PaintPoints(hdc, pts, true, fill);
}

BOOL FillGlyphs(HDC hdc, const std::vector<Point>& points, COLORREF color) {
  Table& t = Objects();
  std::lock_guard<std::mutex> g(t.lock);
  Dc* dc = FindDc(hdc);
  if (!dc) return FALSE;
  if (points.empty() || !TargetOf(*dc)) return TRUE;
  Brush ink;
  ink.color = color;
  FillRaster(*dc, points, ink, WINDING);  // outlines of a face wind one way
  return TRUE;
}

// Level n is kept at index n - 1. The path is copied, not moved, so a bracket open at the save
// goes on recording.
void Save(HDC hdc, int level) {
  if (level < 1) return;
  PathTable& t = P();
  std::lock_guard<std::mutex> g(t.lock);
  auto& stack = t.saved[hdc];
  // This also pads: a save at level 3 with one level stored adds an empty entry for level 2, which
  // means "no path" on restore.
  stack.resize(size_t(level - 1));  // levels the context dropped without us
  auto it = t.paths.find(hdc);
  stack.emplace_back(it != t.paths.end(), it != t.paths.end() ? it->second : PathData{});
}

void Restore(HDC hdc, int level) {
  PathTable& t = P();
  std::lock_guard<std::mutex> g(t.lock);
  auto& stack = t.saved[hdc];
  // A level that isn't stored empties the saved levels but leaves the current path alone.
  if (level < 1 || size_t(level) > stack.size()) {
    stack.clear();
    return;
  }
  auto kept = std::move(stack[size_t(level - 1)]);
  // The restored level goes along with those above it: after three saves, restoring level 1 takes
  // index 0 and leaves no levels.
  stack.resize(size_t(level - 1));
  if (kept.first) t.paths[hdc] = std::move(kept.second);
  else t.paths.erase(hdc);
}

}  // namespace Stand::Paths

extern "C" {

BOOL BeginPath(HDC hdc) {
  if (!IsContext(hdc)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  PathTable& t = P();
  std::lock_guard<std::mutex> g(t.lock);
  t.paths[hdc] = PathData{};  // a new bracket drops the old path
  return TRUE;
}

// An empty bracket ends normally. Its path can then be read as zero points or painted with no
// effect.
BOOL EndPath(HDC hdc) {
  PathTable& t = P();
  std::lock_guard<std::mutex> g(t.lock);
  auto it = t.paths.find(hdc);
  if (it == t.paths.end() || it->second.state != State::Open) {
    SetLastError(ERROR_CAN_NOT_COMPLETE);
    return FALSE;
  }
  it->second.state = State::Closed;
  it->second.figureOpen = false;
  return TRUE;
}

// Succeeds on a valid context even when it has no path.
BOOL AbortPath(HDC hdc) {
  if (!IsContext(hdc)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  PathTable& t = P();
  std::lock_guard<std::mutex> g(t.lock);
  t.paths.erase(hdc);  // what SaveDC kept stays
  return TRUE;
}

// Marks the last point and adds none; the closing line is implied by the flag. It fails when the
// figure is already closed or has no points.
BOOL CloseFigure(HDC hdc) {
  PathTable& t = P();
  std::lock_guard<std::mutex> g(t.lock);
  auto it = t.paths.find(hdc);
  if (it == t.paths.end() || it->second.state != State::Open || !it->second.figureOpen ||
      it->second.points.empty()) {
    SetLastError(ERROR_CAN_NOT_COMPLETE);
    return FALSE;
  }
  it->second.points.back().type |= PT_CLOSEFIGURE;
  it->second.figureOpen = false;
  return TRUE;
}

int GetPath(HDC hdc, LPPOINT apt, LPBYTE aj, int cpt) {
  Mapping m;
  if (!MappingOf(hdc, &m)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return -1;
  }
  // The points are copied out, so the path stays in place and can be read again or painted
  // afterwards.
  std::vector<Point> pts;
  {
    PathTable& t = P();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.paths.find(hdc);
    if (it == t.paths.end() || it->second.state != State::Closed) {
      SetLastError(ERROR_CAN_NOT_COMPLETE);
      return -1;
    }
    pts = it->second.points;
  }
  // A count of zero asks only for the number of points, and the buffers may be null. Otherwise
  // they must hold the whole path, as nothing is written in part.
  if (cpt == 0) return int(pts.size());
  if (cpt < 0 || size_t(cpt) < pts.size() || !apt || !aj) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  // Back to logical coordinates through the mapping's inverse.
  Matrix device = m.world;
  // The origin offset is applied after the world transform, so it simply adds to the matrix's own
  // shift.
  device.dx += m.ox;
  device.dy += m.oy;
  Matrix back;
  if (!device.Inverse(&back)) return -1;
  for (size_t i = 0; i < pts.size(); ++i) {
    double x, y;
    back.Apply(pts[i].x, pts[i].y, &x, &y);
    apt[i] = POINT{LONG(std::lround(x)), LONG(std::lround(y))};
    aj[i] = pts[i].type;
  }
  return int(pts.size());
}

BOOL FlattenPath(HDC hdc) {
  PathTable& t = P();
  std::lock_guard<std::mutex> g(t.lock);
  auto it = t.paths.find(hdc);
  if (it == t.paths.end() || it->second.state != State::Closed) {
    SetLastError(ERROR_CAN_NOT_COMPLETE);
    return FALSE;
  }
  std::vector<Point> flat;
  const std::vector<Point>& pts = it->second.points;
  for (size_t i = 0; i < pts.size(); ++i) {
    // A Bézier point with no point before it, or without two after it, can't form a curve and is
    // kept as a line point with its close flag.
    if ((pts[i].type & ~PT_CLOSEFIGURE) != PT_BEZIERTO || i == 0 || i + 2 >= pts.size()) {
      flat.push_back(pts[i]);
      if ((flat.back().type & ~PT_CLOSEFIGURE) == PT_BEZIERTO) flat.back().type = BYTE((flat.back().type & PT_CLOSEFIGURE) | PT_LINETO);
      continue;
    }
    // The curve starts at the point before the triple, which for joined curves is the end of the
    // last one.
    const Point p0 = pts[i - 1], p1 = pts[i], p2 = pts[i + 1], p3 = pts[i + 2];
    constexpr int kSteps = 16;
    // Each curve becomes 16 lines, so an ellipse's 13 points become 1 + 4 * 16 = 65. Halfway, at u
    // = 0.5, the four points weigh 1/8, 3/8, 3/8 and 1/8.
    for (int s = 1; s <= kSteps; ++s) {
      const double u = double(s) / kSteps, v = 1 - u;
      Point q;
      q.x = v * v * v * p0.x + 3 * v * v * u * p1.x + 3 * v * u * u * p2.x + u * u * u * p3.x;
      q.y = v * v * v * p0.y + 3 * v * v * u * p1.y + 3 * v * u * u * p2.y + u * u * u * p3.y;
      q.type = PT_LINETO;
      // The last step takes the end point itself, free of rounding, and carries over its close
      // flag so the figure stays closed.
      if (s == kSteps) q = Point{p3.x, p3.y, BYTE(PT_LINETO | (p3.type & PT_CLOSEFIGURE))};
      flat.push_back(q);
    }
    i += 2;
  }
  // Checked before the swap, so a path that would grow past the limit stays as it was, curves
  // included.
  if (flat.size() > Stand::Paths::kMaxPoints) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  it->second.points = std::move(flat);
  return TRUE;
}

BOOL StrokePath(HDC hdc) { return Paint(hdc, true, false); }
BOOL FillPath(HDC hdc) { return Paint(hdc, false, true); }
BOOL StrokeAndFillPath(HDC hdc) { return Paint(hdc, true, true); }

BOOL PolyBezierTo(HDC hdc, const POINT* apt, DWORD cpt) {
  // The current position is the first curve's start, so the points come in threes: two controls
  // and an end for each curve.
  if (!apt || cpt % 3 != 0 || cpt > Stand::Paths::kMaxPoints) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (cpt == 0) return TRUE;
  POINT from{};
  if (!PositionOf(hdc, &from)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (Stand::Paths::Recording(hdc)) {
    Mapping m;
    if (!MappingOf(hdc, &m)) return FALSE;
    std::vector<Point> pts;
    if (!FigureOpen(hdc)) pts.push_back(Mapped(m, from.x, from.y, PT_MOVETO));
    for (DWORD i = 0; i < cpt; ++i) pts.push_back(Mapped(m, apt[i].x, apt[i].y, PT_BEZIERTO));
    if (!Append(hdc, pts, true)) return FALSE;
    MovePosition(hdc, apt[cpt - 1]);
    return TRUE;
  }
  // Outside a bracket: the curves stroked with the pen, from the current
  // position, which moves to their end.
  std::vector<POINT> all{from};
  // With the start in front, the count becomes a multiple of three plus one, which is the form
  // PolyBezier takes.
  all.insert(all.end(), apt, apt + cpt);
  const BOOL drawn = PolyBezier(hdc, all.data(), DWORD(all.size()));
  MovePosition(hdc, apt[cpt - 1]);
  return drawn;
}

// Starts at its own first point, and neither reads nor moves the current position. Four points
// make one curve and seven make two.
BOOL PolyBezier(HDC hdc, const POINT* apt, DWORD cpt) {
  if (!apt || cpt < 1 || cpt % 3 != 1 || cpt > Stand::Paths::kMaxPoints) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Mapping m;
  if (!MappingOf(hdc, &m)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::vector<Point> pts;
  for (DWORD i = 0; i < cpt; ++i) pts.push_back(Mapped(m, apt[i].x, apt[i].y, i == 0 ? PT_MOVETO : PT_BEZIERTO));
  // Asked before the object table's lock is taken, since Recording takes the path table's lock.
  if (Stand::Paths::Recording(hdc)) return Append(hdc, pts, true) ? TRUE : FALSE;
  if (Stand::PrintDc::Is(hdc)) return Stand::PrintDc::PaintPath(hdc, pts, true, false);
  Table& t = Objects();
  std::lock_guard<std::mutex> g(t.lock);
  Dc* dc = FindDc(hdc);
  Pen pen;
  if (dc && TargetOf(*dc) && CurrentPen(*dc, &pen)) StrokeRaster(*dc, pts, pen);
  return dc ? TRUE : FALSE;
}

int SetGraphicsMode(HDC hdc, int iMode) {
  return WithGeometry(
      hdc,
      [&](Stand::Paths::Geometry& g) {
        if (iMode != GM_COMPATIBLE && iMode != GM_ADVANCED) {
          SetLastError(ERROR_INVALID_PARAMETER);
          return 0;
        }
        // Back to compatible only once the transform is the identity again.
        if (iMode == GM_COMPATIBLE && !g.world.Identity()) return 0;
        // Answers the mode being replaced. Zero can mean failure because both modes are non-zero.
        return std::exchange(g.graphicsMode, iMode);
      },
      0);
}

int GetGraphicsMode(HDC hdc) {
  return WithGeometry(hdc, [](Stand::Paths::Geometry& g) { return g.graphicsMode; }, 0);
}

BOOL SetWorldTransform(HDC hdc, const XFORM* lpxf) {
  return WithGeometry(
      hdc,
      [&](Stand::Paths::Geometry& g) -> BOOL {
        if (!lpxf || g.graphicsMode != GM_ADVANCED || !Finite(*lpxf)) return FALSE;
        // The new matrix replaces the old one only after passing the test, so a refused call
        // leaves the transform unchanged.
        Matrix m = Stand::Paths::FromXform(*lpxf), inverse;
        if (!m.Inverse(&inverse)) return FALSE;  // the points could never be mapped back
        g.world = m;
        return TRUE;
      },
      FALSE);
}

BOOL GetWorldTransform(HDC hdc, LPXFORM lpxf) {
  return WithGeometry(
      hdc,
      [&](Stand::Paths::Geometry& g) -> BOOL {
        if (!lpxf) return FALSE;
        *lpxf = Stand::Paths::ToXform(g.world);
        return TRUE;
      },
      FALSE);
}

BOOL ModifyWorldTransform(HDC hdc, const XFORM* lpxf, DWORD mode) {
  return WithGeometry(
      hdc,
      [&](Stand::Paths::Geometry& g) -> BOOL {
        if (g.graphicsMode != GM_ADVANCED) return FALSE;
        Matrix m;
        // This mode ignores `lpxf`, which may be null, so it's handled before the pointer is
        // checked.
        if (mode == MWT_IDENTITY) {
          g.world = m;
          return TRUE;
        }
        if (!lpxf || !Finite(*lpxf)) return FALSE;
        const Matrix given = Stand::Paths::FromXform(*lpxf);
        // The left factor is applied to points first. With a world that shifts by 10 and a given
        // scale of 2, the left product maps x to 2x + 10 and the right one to 2x + 20.
        if (mode == MWT_LEFTMULTIPLY) m = Stand::Paths::Then(given, g.world);
        else if (mode == MWT_RIGHTMULTIPLY) m = Stand::Paths::Then(g.world, given);
        else return FALSE;
        Matrix inverse;
        // The product is tested, not just the given matrix, because it is what GetPath must invert
        // later.
        if (!m.Inverse(&inverse)) return FALSE;
        g.world = m;
        return TRUE;
      },
      FALSE);
}

// Needs no context or lock. The product is complete before it is stored, so `lpxfOut` may be one
// of the inputs, and unlike the world transform calls it accepts a matrix with no inverse.
BOOL CombineTransform(LPXFORM lpxfOut, const XFORM* lpxf1, const XFORM* lpxf2) {
  if (!lpxfOut || !lpxf1 || !lpxf2 || !Finite(*lpxf1) || !Finite(*lpxf2)) return FALSE;
  *lpxfOut = Stand::Paths::ToXform(Stand::Paths::Then(Stand::Paths::FromXform(*lpxf1), Stand::Paths::FromXform(*lpxf2)));
  return TRUE;
}

}  // extern "C"
