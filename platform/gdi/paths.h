// Paths, graphics modes and world transforms of every context kind
// (internal to qvwin_gdi). Raster contexts keep their geometry in their
// DcState, printer contexts in theirs; the path of a bracket lives here,
// keyed by the context, in device coordinates.
#pragma once

#include <cstdint>
#include <vector>

#include "win/gdi.h"

namespace Stand::Paths {

// x' = x·m11 + y·m21 + dx, y' = x·m12 + y·m22 + dy, as XFORM reads.
struct Matrix {
  double m11 = 1, m12 = 0, m21 = 0, m22 = 1, dx = 0, dy = 0;
  bool Identity() const { return m11 == 1 && m12 == 0 && m21 == 0 && m22 == 1 && dx == 0 && dy == 0; }
  void Apply(double x, double y, double* ox, double* oy) const {
    *ox = x * m11 + y * m21 + dx;
    *oy = x * m12 + y * m22 + dy;
  }
  // False for a matrix without an inverse.
  bool Inverse(Matrix* out) const;
};
// `a` applied first, then `b`.
Matrix Then(const Matrix& a, const Matrix& b);
Matrix FromXform(const XFORM& x);
XFORM ToXform(const Matrix& m);

// What SaveDC keeps of a context's geometry.
struct Geometry {
  int graphicsMode = GM_COMPATIBLE;
  Matrix world;
};

// Logical to device: the world transform, then the offset of the window
// and viewport origins (and a window context's client origin).
struct Mapping {
  Matrix world;
  double ox = 0, oy = 0;
  void ToDevice(double x, double y, double* dx, double* dy) const {
    world.Apply(x, y, dx, dy);
    *dx += ox;
    *dy += oy;
  }
};

struct Point {
  double x = 0, y = 0;  // device pixels
  BYTE type = PT_MOVETO;
};

// A path longer than this fails the call that would grow it, so that a
// runaway caller fails instead of exhausting memory.
constexpr size_t kMaxPoints = 1000000;

// The recording side, called by the drawing calls of every context kind
// before they draw: true when a bracket is open on `hdc` (the call is then
// recorded, not drawn).
bool Recording(HDC hdc);
BOOL AddMoveTo(HDC hdc, int x, int y);
BOOL AddLineTo(HDC hdc, int x, int y);
BOOL AddRectangle(HDC hdc, int left, int top, int right, int bottom);
BOOL AddEllipse(HDC hdc, int left, int top, int right, int bottom);
BOOL AddPolygon(HDC hdc, const POINT* apt, int cpt, bool closed);
// Figures already in device coordinates (glyph outlines), each beginning
// with a move.
BOOL AddDevicePoints(HDC hdc, const std::vector<Point>& points);
// Outside a bracket on a memory, window or desktop context whose world
// transform is not the identity, shapes are drawn as paths: the figure (in
// logical units) mapped whole, filled with the brush when `fill`, then
// stroked with the pen. False (nothing drawn) when the transform is the
// identity or `hdc` is no such context: the caller draws as before.
bool WorldTransformed(HDC hdc);
BOOL DrawLogical(HDC hdc, const std::vector<Point>& figure, bool fill);
// Text there: its glyph outlines (device points) filled in the text colour.
BOOL FillGlyphs(HDC hdc, const std::vector<Point>& points, COLORREF color);
// A context's current position (logical): read into `get`, set from `set`.
bool Position(HDC hdc, POINT* get, const POINT* set);
// Forgets a context's path and its saved paths when the context goes.
void Forget(HDC hdc);
// SaveDC and RestoreDC keep the path (its bracket state and points) with
// the rest of the state: Save after a save answered `level`, Restore after
// a restore to `level` (1 the oldest) succeeded.
void Save(HDC hdc, int level);
void Restore(HDC hdc, int level);

// The four quarter arcs of the ellipse in the box, from its right end
// counter-clockwise on the page: 13 points, a move and 12 Bézier points,
// the last closing.
std::vector<Point> EllipseFigure(double left, double top, double right, double bottom);

// Glyph outlines of a string, in device pixels (text.cpp): the raster's
// faces at the font's pixel size, unhinted, placed by the alignment and the
// hinted advances as TextOutW places them, turned by the escapement.
// `dpiX`/`dpiY` are the context's; `ref` is the reference point in device
// pixels; `align` the text alignment.
bool GlyphOutlines(HFONT font, int dpiX, int dpiY, double refX, double refY, UINT align, const char16_t* s, size_t n,
                   std::vector<Point>* out, int* advance);

}  // namespace Stand::Paths
