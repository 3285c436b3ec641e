// Paths on the desktop and memory contexts: the bracket and GetPath, glyph
// outlines checked against FreeType's own outlines, world transforms, and
// stroking and filling on bitmaps.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "raster_test_support.h"
#include "stand/gdi.h"
#include "stand/package_files.h"
#include "stand/testing.h"
#include "win/gdi.h"

using RasterTest::Canvas;

// Drives the GDI path calls on the desktop context and on memory bitmaps, and checks the result as
// point lists, as pixels, or against FreeType's outlines. Data usually goes through a bracket:
// BeginPath, ordinary drawing calls, EndPath, and then either Read, which copies the path and
// leaves it in place, or a fill or stroke, which uses it up. TextPath does this for a string,
// Figures and Box cut and measure what comes back, and LoadGlyph fetches the same character
// straight from FreeType as an independent reference. Tests that need a path after filling it must
// read it first, and selected objects are put back before they are deleted.
static_assert(sizeof(XFORM) == 24 && sizeof(POINT) == 8, "path records");
// The tests below write types as bare numbers, so these values matter: 3 is a line that closes its
// figure (2 | 1) and 5 a Bézier point that closes it (4 | 1). PT_MOVETO shares bits with both
// PT_LINETO and PT_BEZIERTO, so a type has to be compared whole after clearing the close bit, not
// tested bit by bit.
static_assert(PT_CLOSEFIGURE == 1 && PT_LINETO == 2 && PT_BEZIERTO == 4 && PT_MOVETO == 6, "point types");
static_assert(GM_COMPATIBLE == 1 && GM_ADVANCED == 2 && MM_TEXT == 1 && ALTERNATE == 1 && WINDING == 2, "modes");

namespace {

class PathTest : public Stand::MachineTest {};

// The two vectors run in parallel: types[i] belongs to points[i]. A Bézier curve takes three
// entries, two control points and an end point, and starts at the entry before them.
struct Path {
  std::vector<POINT> points;
  std::vector<BYTE> types;
  size_t size() const { return points.size(); }
};

// Asks for the count first and then fetches into buffers of that size. An answer of -1 (no closed
// path) fails the test and gives an empty Path, while 0 is a closed path with nothing in it and
// passes. The context still has its path afterwards.
Path Read(HDC dc) {
  Path p;
  const int n = GetPath(dc, nullptr, nullptr, 0);
  EXPECT_GE(n, 0);
  if (n <= 0) return p;
  p.points.resize(size_t(n));
  p.types.resize(size_t(n));
  EXPECT_EQ(GetPath(dc, p.points.data(), p.types.data(), n), n);
  return p;
}

// Figures: index ranges [begin, end) of each move.
std::vector<std::pair<size_t, size_t>> Figures(const Path& p) {
  std::vector<std::pair<size_t, size_t>> f;
  for (size_t i = 0; i < p.size(); ++i) {
    // A move opens a range and each later point stretches its end, so types 6 2 2 3 6 2 give [0,
    // 4) and [4, 6). Points before the first move would belong to no figure and are skipped.
    if (p.types[i] == PT_MOVETO) f.push_back({i, i + 1});
    else if (!f.empty()) f.back().second = i + 1;
  }
  return f;
}

// Bounds of the points in [from, to), Bézier control points included. Right and bottom are the
// largest coordinates themselves, so a caller that wants a half-open RECT has to add 1. An empty
// range gives back the inverted starting box, with left above right.
RECT Box(const Path& p, size_t from = 0, size_t to = SIZE_MAX) {
  to = std::min(to, p.size());
  RECT r{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  for (size_t i = from; i < to; ++i) {
    r.left = std::min(r.left, p.points[i].x);
    r.top = std::min(r.top, p.points[i].y);
    r.right = std::max(r.right, p.points[i].x);
    r.bottom = std::max(r.bottom, p.points[i].y);
  }
  return r;
}

// A negative height asks for that em size, a positive one would ask for a cell height. The
// escapement is in tenths of a degree, so 450 is 45 degrees, and it goes in as the orientation too
// so that the glyphs turn along with the baseline.
HFONT Font(int height, int escapement = 0) {
  return CreateFontW(height, 0, escapement, escapement, 400, 0, 0, 0, 0, 0, 0, 0, 0, u"DejaVu Sans");
}

// The text's path on the desktop context: DejaVu Sans at an em of 100,
// transparent, at (x, y).
Path TextPath(const std::u16string& text, int x = 0, int y = 0, int escapement = 0) {
  HDC dc = GetDC(nullptr);
  HFONT font = Font(-100, escapement);
  HGDIOBJ old = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  // EXPECT rather than ASSERT, because a fatal gtest assertion can only be used in a function
  // returning void and this one returns the path.
  EXPECT_TRUE(BeginPath(dc));
  EXPECT_TRUE(TextOutW(dc, x, y, text.data(), int(text.size())));
  EXPECT_TRUE(EndPath(dc));
  Path p = Read(dc);
  SelectObject(dc, old);
  DeleteObject(font);
  ReleaseDC(nullptr, dc);
  return p;
}

// FreeType's own outline of a character of DejaVu Sans at 100 pixels,
// unhinted: 26.6 points, y up from the origin.
struct FtGlyph {
  // Copies, not pointers: the outline belongs to the face's glyph slot and is gone once LoadGlyph
  // releases the face.
  std::vector<FT_Vector> points;
  std::vector<char> tags;
  FT_BBox box{};
};

// Reads the font file directly, bypassing the GDI calls under test. If the face does not open, the
// test is marked failed and an empty glyph comes back, so callers must not assume that there are
// points.
FtGlyph LoadGlyph(char16_t ch) {
  FtGlyph g;
  FT_Library library = nullptr;
  FT_Init_FreeType(&library);
  FT_Face face = nullptr;
  const std::string path = Stand::PackageFilePath("fonts-dejavu-core", "/DejaVuSans.ttf");
  EXPECT_EQ(FT_New_Face(library, path.c_str(), 0, &face), 0) << path;
  if (face) {
    // The same 100 pixels per em that Font(-100) asks for; the two outlines can be compared only
    // at equal size.
    FT_Set_Pixel_Sizes(face, 100, 100);
    // Hinting would shift points onto the pixel grid, and an embedded bitmap would carry no
    // outline at all.
    EXPECT_EQ(FT_Load_Char(face, ch, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP), 0);
    const FT_Outline& o = face->glyph->outline;
    g.points.assign(o.points, o.points + o.n_points);
    g.tags.assign(o.tags, o.tags + o.n_points);
    // The control box spans off-curve points as well as the curve, which matches how Box measures
    // a path. Its values are in 1/64 pixel, hence the divisions by 64.0 where it is used.
    FT_Outline_Get_CBox(&face->glyph->outline, &g.box);
    FT_Done_Face(face);
  }
  FT_Done_FreeType(library);
  return g;
}

// Distance from the top of the text cell to the baseline. FreeType measures y upward from the
// baseline and the device downward from the cell's top, so a FreeType y becomes ascent - y / 64.
int Ascent() {
  HDC dc = GetDC(nullptr);
  HFONT font = Font(-100);
  HGDIOBJ old = SelectObject(dc, font);
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  SelectObject(dc, old);
  DeleteObject(font);
  ReleaseDC(nullptr, dc);
  return tm.tmAscent;
}

// ---- the bracket ----

TEST_F(PathTest, TheBracketAnswersOnEveryRasterContextKind) {
  Canvas canvas(64, 64, 32);
  HDC desktop = GetDC(nullptr);
  // The same steps run on both context kinds, so each pass ends with AbortPath and leaves no path
  // behind on the context.
  for (HDC dc : {desktop, canvas.dc}) {
    SCOPED_TRACE(dc == desktop ? "desktop" : "memory");
    EXPECT_EQ(GetPath(dc, nullptr, nullptr, 0), -1) << "no bracket";
    ASSERT_TRUE(BeginPath(dc));
    EXPECT_EQ(GetPath(dc, nullptr, nullptr, 0), -1) << "the bracket is still open";
    EXPECT_TRUE(Rectangle(dc, 10, 10, 50, 30));
    ASSERT_TRUE(EndPath(dc));
    EXPECT_FALSE(EndPath(dc)) << "closed already";
    const Path p = Read(dc);
    ASSERT_EQ(p.size(), 4u);
    // A move, two lines and a closing line: the fourth side comes from the close bit, so the first
    // corner is not repeated as a fifth point.
    EXPECT_EQ(p.types, (std::vector<BYTE>{6, 2, 2, 3}));
    RECT box = Box(p);
    EXPECT_EQ(box.left, 10);
    EXPECT_EQ(box.top, 10);
    EXPECT_EQ(box.right, 50);
    EXPECT_EQ(box.bottom, 30);
    // A buffer smaller than the path: -1 and nothing written.
    POINT few[3];
    BYTE kinds[3];
    // Marker values that the path cannot contain (its coordinates are 10 to 50, its types 2, 3 and
    // 6), so even a partial write by the refused call would show.
    std::fill(std::begin(few), std::end(few), POINT{-7, -7});
    std::fill(std::begin(kinds), std::end(kinds), BYTE(0xEE));
    EXPECT_EQ(GetPath(dc, few, kinds, 3), -1);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(few[i].x, -7);
      EXPECT_EQ(kinds[i], 0xEE);
    }
    EXPECT_TRUE(AbortPath(dc));
    EXPECT_EQ(GetPath(dc, nullptr, nullptr, 0), -1) << "aborted";
  }
  ReleaseDC(nullptr, desktop);
}

TEST_F(PathTest, AnEllipseIsFourQuarterArcs) {
  HDC dc = GetDC(nullptr);
  ASSERT_TRUE(BeginPath(dc));
  ASSERT_TRUE(Ellipse(dc, 0, 0, 200, 100));
  ASSERT_TRUE(EndPath(dc));
  const Path p = Read(dc);
  ASSERT_EQ(p.size(), 13u);
  EXPECT_EQ(p.types[0], PT_MOVETO);
  for (size_t i = 1; i < 12; ++i) EXPECT_EQ(p.types[i], PT_BEZIERTO) << i;
  EXPECT_EQ(p.types[12], PT_BEZIERTO | PT_CLOSEFIGURE);
  // Centre (100, 50), radii 100 and 50; control points 0.5523 of the
  // radius from the axis ends.
  const LONG kx = std::lround(0.5523 * 100), ky = std::lround(0.5523 * 50);
  // With these radii kx is 55 and ky is 28 (27.6 rounded), so the first arc leaves (200, 50)
  // through (200, 22) and (155, 0) and ends at (100, 0). The order is part of the check: a box
  // that is right but traced the other way round would fail, and direction matters to a winding
  // fill.
  const POINT want[13] = {{200, 50},      {200, 50 - ky}, {100 + kx, 0},  {100, 0},       {100 - kx, 0},
                          {0, 50 - ky},   {0, 50},        {0, 50 + ky},   {100 - kx, 100}, {100, 100},
                          {100 + kx, 100}, {200, 50 + ky}, {200, 50}};
  for (size_t i = 0; i < 13; ++i) {
    EXPECT_EQ(p.points[i].x, want[i].x) << i;
    EXPECT_EQ(p.points[i].y, want[i].y) << i;
  }
  ReleaseDC(nullptr, dc);
}

TEST_F(PathTest, LinesCurvesAndPolygonsBuildFigures) {
  Canvas canvas(80, 80, 32);
  HDC dc = canvas.dc;
  HPEN pen = CreatePen(PS_SOLID, 3, RGB(0, 0, 0));
  HGDIOBJ oldPen = SelectObject(dc, pen);
  ASSERT_TRUE(BeginPath(dc));
  EXPECT_TRUE(MoveToEx(dc, 5, 5, nullptr));
  EXPECT_TRUE(LineTo(dc, 40, 5));
  const POINT curve[3] = {{50, 10}, {50, 30}, {40, 40}};
  EXPECT_TRUE(PolyBezierTo(dc, curve, 3));
  // The refused call must also leave no points behind; the exact list below would show them
  // between the curve and the next figure.
  EXPECT_FALSE(PolyBezierTo(dc, curve, 2)) << "not a multiple of three";
  EXPECT_TRUE(CloseFigure(dc));
  // Closing a figure does not move the current position back to its start. It stays at the curve's
  // end, (40, 40), so the new figure begins with a move there and the point appears twice in the
  // list, once as type 5 and once as type 6.
  EXPECT_TRUE(LineTo(dc, 70, 70)) << "a new figure from the current position";
  const POINT tri[3] = {{10, 60}, {30, 60}, {20, 75}};
  EXPECT_TRUE(Polygon(dc, tri, 3));
  ASSERT_TRUE(EndPath(dc));
  const Path p = Read(dc);
  const std::vector<BYTE> types = {6, 2, 4, 4, 5, 6, 2, 6, 2, 3};
  EXPECT_EQ(p.types, types);
  const std::vector<POINT> pts = {{5, 5},   {40, 5},  {50, 10}, {50, 30}, {40, 40},
                                  {40, 40}, {70, 70}, {10, 60}, {30, 60}, {20, 75}};
  ASSERT_EQ(p.size(), pts.size());
  for (size_t i = 0; i < pts.size(); ++i) {
    EXPECT_EQ(p.points[i].x, pts[i].x) << i;
    EXPECT_EQ(p.points[i].y, pts[i].y) << i;
  }
  POINT at{};
  GetCurrentPositionEx(dc, &at);
  // 70 is the end of the last LineTo. The Polygon recorded after it neither uses nor moves the
  // current position.
  EXPECT_EQ(at.x, 70) << "the bracket moves the current position as drawing does";
  EXPECT_EQ(canvas.Count(RGB(255, 255, 255)), 80 * 80) << "nothing is drawn while a bracket is open";
  SelectObject(dc, oldPen);
  DeleteObject(pen);
}

TEST_F(PathTest, ARunawayPathFailsInsteadOfGrowing) {
  HDC dc = GetDC(nullptr);
  // One batch of 600,000 fits under the limit and two make 1,200,000, so the second call is the
  // one that has to fail.
  std::vector<POINT> many(600000);
  for (size_t i = 0; i < many.size(); ++i) many[i] = POINT{LONG(i % 1000), LONG(i / 1000)};
  ASSERT_TRUE(BeginPath(dc));
  EXPECT_TRUE(Polyline(dc, many.data(), int(many.size())));
  EXPECT_FALSE(Polyline(dc, many.data(), int(many.size()))) << "past 1,000,000 points";
  ASSERT_TRUE(EndPath(dc));
  // The refusal is whole: the path is not filled up to the limit with part of the second batch,
  // and the first batch remains readable.
  EXPECT_EQ(GetPath(dc, nullptr, nullptr, 0), 600000) << "the refused call added nothing";
  EXPECT_TRUE(AbortPath(dc));
  ReleaseDC(nullptr, dc);
}

// ---- glyph outlines ----

TEST_F(PathTest, AIsTwoClosedFiguresOfLinesWhereFreeTypePutsIt) {
  const Path p = TextPath(u"A");
  const auto figures = Figures(p);
  ASSERT_EQ(figures.size(), 2u) << "the outer shape and the counter";
  for (const auto& [b, e] : figures) {
    EXPECT_EQ(p.types[b], PT_MOVETO);
    // Stops one short of the figure's end, since the last point carries the close bit as well and
    // is checked on its own.
    for (size_t i = b + 1; i + 1 < e; ++i) EXPECT_EQ(p.types[i], PT_LINETO) << i;
    EXPECT_EQ(p.types[e - 1], PT_LINETO | PT_CLOSEFIGURE);
  }
  // The cell's top at y 0: FreeType's box moved down by the ascent.
  const FtGlyph g = LoadGlyph(u'A');
  const int ascent = Ascent();
  const RECT box = Box(p);
  // One pixel of tolerance, because path points are whole pixels while FreeType's are in 64ths.
  EXPECT_NEAR(box.left, g.box.xMin / 64.0, 1.0);
  EXPECT_NEAR(box.right, g.box.xMax / 64.0, 1.0);
  EXPECT_NEAR(box.top, ascent - g.box.yMax / 64.0, 1.0);
  EXPECT_NEAR(box.bottom, ascent - g.box.yMin / 64.0, 1.0);
  // Moved by the origin.
  const Path moved = TextPath(u"A", 300, 200);
  ASSERT_EQ(moved.size(), p.size());
  for (size_t i = 0; i < p.size(); ++i) {
    EXPECT_EQ(moved.points[i].x, p.points[i].x + 300);
    EXPECT_EQ(moved.points[i].y, p.points[i].y + 200);
  }
}

TEST_F(PathTest, OIsCubicsRaisedExactlyFromFreeTypesQuadratics) {
  const Path p = TextPath(u"O");
  const FtGlyph g = LoadGlyph(u'O');
  const int ascent = Ascent();
  std::vector<std::pair<double, double>> offCurve;  // device pixels
  // Only the off-curve points are collected. TrueType may leave out an on-curve point that lies
  // midway between two of them, so the path can have end points which FreeType's list lacks.
  for (size_t i = 0; i < g.points.size(); ++i)
    if (FT_CURVE_TAG(g.tags[i]) == FT_CURVE_TAG_CONIC)
      offCurve.push_back({g.points[i].x / 64.0, ascent - g.points[i].y / 64.0});
  ASSERT_FALSE(offCurve.empty());
  int curves = 0;
  // Starts at 1 because a curve needs the point before it as P0, and stops while two more points
  // still follow for the second control point and the end.
  for (size_t i = 1; i + 2 < p.size(); ++i) {
    if ((p.types[i] & ~PT_CLOSEFIGURE) != PT_BEZIERTO) continue;
    // P0 + 2/3 (C − P0) and P2 + 2/3 (C − P2): both give back the one
    // quadratic control point C, which is one of FreeType's.
    const POINT p0 = p.points[i - 1], c1 = p.points[i], c2 = p.points[i + 1], p2 = p.points[i + 2];
    // Multiplying by 1.5 undoes the 2/3. With P0 at x 10 and C at 40 the cubic's first control
    // point is at 30, and 10 + 1.5 * 20 gives 40 again.
    const double ax = p0.x + 1.5 * (c1.x - p0.x), ay = p0.y + 1.5 * (c1.y - p0.y);
    const double bx = p2.x + 1.5 * (c2.x - p2.x), by = p2.y + 1.5 * (c2.y - p2.y);
    // The points are whole pixels, and the factor 1.5 enlarges their rounding: half a pixel on c1
    // and on p0 can shift the recovered C by 0.75 + 0.25, a full pixel, on either side.
    EXPECT_NEAR(ax, bx, 1.6) << i;
    EXPECT_NEAR(ay, by, 1.6) << i;
    double best = 1e9;
    for (const auto& [cx, cy] : offCurve) best = std::min(best, std::hypot(cx - (ax + bx) / 2, cy - (ay + by) / 2));
    EXPECT_LT(best, 1.0) << "curve at " << i;
    ++curves;
    // Together with the loop's own step this moves on by three points, one whole curve, so that a
    // control point is not taken for the start of another.
    i += 2;
  }
  EXPECT_GE(curves, 8) << "two rings of curves";
  EXPECT_EQ(Figures(p).size(), 2u);
}

TEST_F(PathTest, AStringFollowsTheAdvancesAndTheEscapementTurnsIt) {
  HDC dc = GetDC(nullptr);
  HFONT font = Font(-100);
  HGDIOBJ old = SelectObject(dc, font);
  SIZE one{};
  // The extent of a single "A" serves as its advance, the distance expected between the two glyphs
  // of "AA".
  ASSERT_TRUE(GetTextExtentPoint32W(dc, u"A", 1, &one));
  SelectObject(dc, old);
  DeleteObject(font);
  ReleaseDC(nullptr, dc);
  const Path a = TextPath(u"A");
  const Path aa = TextPath(u"AA");
  ASSERT_EQ(aa.size(), 2 * a.size());
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(aa.points[i].x, a.points[i].x);
    EXPECT_EQ(aa.points[a.size() + i].x, a.points[i].x + one.cx) << "the second glyph one advance on";
    EXPECT_EQ(aa.points[a.size() + i].y, a.points[i].y);
  }
  // At 45 degrees every point turns about the reference point.
  const Path turned = TextPath(u"A", 0, 0, 450);
  ASSERT_EQ(turned.size(), a.size());
  const double c = std::cos(M_PI / 4), s = std::sin(M_PI / 4);
  for (size_t i = 0; i < a.size(); ++i) {
    // A counter-clockwise turn on a page whose y grows downward: (100, 0) goes to about (71, -71),
    // right and up. Both paths were rounded to pixels, which alone can add up to about 1.2 of
    // difference, hence the 1.5.
    EXPECT_NEAR(turned.points[i].x, a.points[i].x * c + a.points[i].y * s, 1.5) << i;
    EXPECT_NEAR(turned.points[i].y, -a.points[i].x * s + a.points[i].y * c, 1.5) << i;
  }
}

TEST_F(PathTest, DrawTextAddsEachLineWhereItWouldDrawIt) {
  HDC dc = GetDC(nullptr);
  HFONT font = Font(-100);
  HGDIOBJ old = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  // Measuring first adds nothing.
  ASSERT_TRUE(BeginPath(dc));
  RECT measure{0, 0, 0, 0};
  EXPECT_EQ(DrawTextW(dc, u"A\nA", -1, &measure, DT_CALCRECT), 2 * tm.tmHeight);
  ASSERT_TRUE(EndPath(dc));
  // 0 and not -1: the bracket was opened and closed, so a path exists but is empty.
  EXPECT_EQ(GetPath(dc, nullptr, nullptr, 0), 0);
  // Then the lines, each at its place in the box.
  ASSERT_TRUE(BeginPath(dc));
  // The box starts at (40, 30), so the first line must equal the path of "A" at the origin moved
  // by that much, and the second line lies one tmHeight further down.
  RECT box{40, 30, 400, 400};
  EXPECT_EQ(DrawTextW(dc, u"A\nA", -1, &box, DT_LEFT | DT_NOCLIP), 2 * tm.tmHeight);
  ASSERT_TRUE(EndPath(dc));
  const Path lines = Read(dc);
  // An empty string adds nothing.
  ASSERT_TRUE(BeginPath(dc));
  // Success with no points. Had the earlier DrawTextW path survived the new BeginPath, the count
  // below would not be 0.
  EXPECT_TRUE(TextOutW(dc, 0, 0, u"", 0));
  ASSERT_TRUE(EndPath(dc));
  EXPECT_EQ(GetPath(dc, nullptr, nullptr, 0), 0);
  SelectObject(dc, old);
  DeleteObject(font);
  ReleaseDC(nullptr, dc);
  const Path a = TextPath(u"A");
  ASSERT_EQ(lines.size(), 2 * a.size());
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(lines.points[i].x, a.points[i].x + 40);
    EXPECT_EQ(lines.points[i].y, a.points[i].y + 30);
    EXPECT_EQ(lines.points[a.size() + i].y, a.points[i].y + 30 + tm.tmHeight) << "the second line";
  }
}

// ---- world transforms ----

TEST_F(PathTest, TheWorldTransformNeedsTheAdvancedMode) {
  Canvas canvas(16, 16, 32);
  HDC dc = canvas.dc;
  // Fields in order are eM11, eM12, eM21, eM22, eDx, eDy, so this reads x' = -y, y' = x.
  const XFORM turn{0, 1, -1, 0, 0, 0};
  EXPECT_EQ(GetGraphicsMode(dc), GM_COMPATIBLE);
  EXPECT_FALSE(SetWorldTransform(dc, &turn)) << "compatible mode";
  EXPECT_EQ(SetGraphicsMode(dc, GM_ADVANCED), GM_COMPATIBLE);
  ASSERT_TRUE(SetWorldTransform(dc, &turn));
  XFORM back{};
  ASSERT_TRUE(GetWorldTransform(dc, &back));
  EXPECT_EQ(back.eM11, 0.0f);
  EXPECT_EQ(back.eM12, 1.0f);
  EXPECT_EQ(back.eM21, -1.0f);
  EXPECT_EQ(back.eM22, 0.0f);
  // The refusal is answered with 0, not with the previous mode, and the mode stays as it was. The
  // identity has to be set first, as is done further down.
  EXPECT_EQ(SetGraphicsMode(dc, GM_COMPATIBLE), 0) << "not while the transform turns";
  EXPECT_EQ(GetGraphicsMode(dc), GM_ADVANCED);
  // The corners of the rectangle (10, 10, 50, 30) as the matrix says:
  // (x, y) -> (-y, x); then the viewport origin moves them.
  POINT corners[4] = {{10, 10}, {50, 10}, {50, 30}, {10, 30}};
  ASSERT_TRUE(LPtoDP(dc, corners, 4));
  const POINT turned[4] = {{-10, 10}, {-10, 50}, {-30, 50}, {-30, 10}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(corners[i].x, turned[i].x) << i;
    EXPECT_EQ(corners[i].y, turned[i].y) << i;
  }
  // The origin is added after the turn, not turned with it: (50, 30) becomes (-30, 50) and then
  // (70, 100). DPtoLP must undo the two in reverse order to get (50, 30) back.
  SetViewportOrgEx(dc, 100, 50, nullptr);
  POINT one{50, 30};
  ASSERT_TRUE(LPtoDP(dc, &one, 1));
  EXPECT_EQ(one.x, -30 + 100);
  EXPECT_EQ(one.y, 50 + 50);
  ASSERT_TRUE(DPtoLP(dc, &one, 1));
  EXPECT_EQ(one.x, 50);
  EXPECT_EQ(one.y, 30);
  const XFORM identity{1, 0, 0, 1, 0, 0};
  ASSERT_TRUE(SetWorldTransform(dc, &identity));
  EXPECT_EQ(SetGraphicsMode(dc, GM_COMPATIBLE), GM_ADVANCED);
  // The determinant is 1 * 0 - 0 * 2 = 0: y' is 0 for every point, so a device point could not be
  // mapped back.
  const XFORM flat{1, 0, 2, 0, 0, 0};
  EXPECT_EQ(SetGraphicsMode(dc, GM_ADVANCED), GM_COMPATIBLE);
  EXPECT_FALSE(SetWorldTransform(dc, &flat)) << "a transform without an inverse";
}

TEST_F(PathTest, CombineTransformAppliesTheFirstThenTheSecond) {
  const XFORM scale{2, 0, 0, 2, 0, 0}, translate{1, 0, 0, 1, 10, 0};
  XFORM both{};
  ASSERT_TRUE(CombineTransform(&both, &scale, &translate));
  // The transform written out for the point (1, 1): scaled to (2, 2), then moved to (12, 2). In
  // the other order, checked with (1, 0), the move comes first and is doubled with the rest: 11,
  // then 22. Small whole numbers keep the float comparison exact.
  EXPECT_EQ(1 * both.eM11 + 1 * both.eM21 + both.eDx, 12.0f);
  EXPECT_EQ(1 * both.eM12 + 1 * both.eM22 + both.eDy, 2.0f);
  ASSERT_TRUE(CombineTransform(&both, &translate, &scale));
  EXPECT_EQ(1 * both.eM11 + 0 * both.eM21 + both.eDx, 22.0f) << "translated first";
  EXPECT_FALSE(CombineTransform(nullptr, &scale, &translate));
}

TEST_F(PathTest, SaveDCKeepsTheGeometry) {
  Canvas canvas(16, 16, 32);
  HDC dc = canvas.dc;
  // Set before the save, so the restore has to bring back the advanced mode together with the
  // identity transform, rather than reset both to their defaults.
  SetGraphicsMode(dc, GM_ADVANCED);
  const int level = SaveDC(dc);
  const XFORM turn{0, 1, -1, 0, 5, 5};
  ASSERT_TRUE(SetWorldTransform(dc, &turn));
  ASSERT_TRUE(RestoreDC(dc, level));
  XFORM back{};
  GetWorldTransform(dc, &back);
  EXPECT_EQ(back.eM11, 1.0f);
  EXPECT_EQ(back.eDx, 0.0f);
  EXPECT_EQ(GetGraphicsMode(dc), GM_ADVANCED);
}

TEST_F(PathTest, SaveDCKeepsThePathAndItsBracket) {
  Canvas canvas(16, 16, 32);
  HDC desktop = GetDC(nullptr);
  for (HDC dc : {desktop, canvas.dc}) {
    SCOPED_TRACE(dc == desktop ? "desktop" : "memory");
    ASSERT_TRUE(BeginPath(dc));
    Rectangle(dc, 1, 1, 5, 5);
    // The first of two nested levels. This one holds an open bracket with the rectangle in it; the
    // next one, saved after the abort, holds no path. The ellipse is recorded in between and
    // belongs to neither.
    const int open = SaveDC(dc);  // an open bracket with one figure
    ASSERT_GT(open, 0);
    Ellipse(dc, 0, 0, 8, 8);
    ASSERT_TRUE(AbortPath(dc));
    const int none = SaveDC(dc);  // no path at all
    ASSERT_TRUE(BeginPath(dc));
    Rectangle(dc, 2, 2, 6, 6);
    ASSERT_TRUE(EndPath(dc));
    // -1 restores the most recent save, the level without a path, so the rectangle path closed
    // just before must disappear.
    ASSERT_TRUE(RestoreDC(dc, -1));
    EXPECT_EQ(GetPath(dc, nullptr, nullptr, 0), -1) << "the closed path went with the restore";
    EXPECT_FALSE(EndPath(dc)) << "no bracket then";
    ASSERT_TRUE(RestoreDC(dc, open));
    EXPECT_EQ(GetPath(dc, nullptr, nullptr, 0), -1) << "the bracket is open again";
    // Recording goes on in the restored bracket. The rectangle is already closed, so the line
    // starts a figure of its own with a move, which adds the final 6, 2 to the types.
    LineTo(dc, 3, 9);
    ASSERT_TRUE(EndPath(dc));
    const Path p = Read(dc);
    EXPECT_EQ(p.types, (std::vector<BYTE>{6, 2, 2, 3, 6, 2})) << "the rectangle saved, the ellipse gone";
    // Restoring to a level drops it and the levels saved after it, and `none` was saved after
    // `open`.
    EXPECT_FALSE(RestoreDC(dc, none)) << "restored past that level already";
    AbortPath(dc);
  }
  ReleaseDC(nullptr, desktop);
}

// Outside a bracket a shape under a world transform is the shape turned
// whole: exactly what its path, filled with the brush and stroked with the
// pen, draws.
TEST_F(PathTest, ShapesOutsideABracketTakeTheWholeWorldTransform) {
  struct Case {
    const char* name;
    bool filled;  // else only stroked (StrokeAndFillPath would close it)
    std::function<void(HDC)> draw;
  };
  const POINT quad[4] = {{10, 10}, {50, 10}, {50, 30}, {10, 30}};
  const Case cases[] = {
      {"Rectangle", true, [](HDC dc) { Rectangle(dc, 10, 10, 51, 31); }},
      {"Ellipse", true, [](HDC dc) { Ellipse(dc, 10, 10, 51, 31); }},
      {"Polygon", true, [&](HDC dc) { Polygon(dc, quad, 4); }},
      {"Polyline", false, [&](HDC dc) { Polyline(dc, quad, 4); }},
      {"LineTo", false, [](HDC dc) {
         MoveToEx(dc, 10, 10, nullptr);
         LineTo(dc, 50, 30);
       }},
  };
  // A quarter turn: (x, y) → (100 − y, x).
  const XFORM turn{0, 1, -1, 0, 100, 0};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Canvas drawn(110, 70, 32), path(110, 70, 32);
    HPEN pen = CreatePen(PS_SOLID, 3, RGB(255, 0, 0));
    HBRUSH brush = CreateSolidBrush(RGB(0, 0, 255));
    // Both canvases get the same pen, brush and transform, so that a difference in pixels can only
    // come from drawing directly or by way of a path.
    for (HDC dc : {drawn.dc, path.dc}) {
      SelectObject(dc, pen);
      SelectObject(dc, brush);
      SetGraphicsMode(dc, GM_ADVANCED);
      ASSERT_TRUE(SetWorldTransform(dc, &turn));
    }
    c.draw(drawn.dc);
    ASSERT_TRUE(BeginPath(path.dc));
    c.draw(path.dc);
    ASSERT_TRUE(EndPath(path.dc));
    ASSERT_TRUE(c.filled ? StrokeAndFillPath(path.dc) : StrokePath(path.dc));
    EXPECT_TRUE(Stand::Gdi::SavePng(drawn.dc, RasterTest::BuildPath(std::string("p3_turned_") + c.name + ".png")));
    // The turned shape lies in x 70..90, y 10..50 (and the pen's width
    // around); unturned it would lie in x 10..50, y 10..30.
    int inked = 0, outside = 0;
    for (int y = 0; y < 70; ++y)
      for (int x = 0; x < 110; ++x) {
        ASSERT_EQ(drawn.At(x, y), path.At(x, y)) << x << "," << y;
        const bool ink = drawn.At(x, y) != RGB(255, 255, 255);
        inked += ink;
        // The turn sends y 10..30 to x 90..70 and x 10..50 to y 10..50. The limits leave two
        // pixels on each side for the three pixel wide pen.
        outside += ink && (x < 68 || x > 92 || y < 8 || y > 52);
      }
    EXPECT_GT(inked, 30);
    EXPECT_EQ(outside, 0);
    for (HDC dc : {drawn.dc, path.dc}) {
      SelectObject(dc, GetStockObject(BLACK_PEN));
      SelectObject(dc, GetStockObject(WHITE_BRUSH));
    }
    DeleteObject(pen);
    DeleteObject(brush);
  }
  // The filled ones are blue inside the turned box.
  Canvas canvas(110, 70, 32);
  HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
  SelectObject(canvas.dc, blue);
  // No outline, so the blue pixels counted are those of the fill alone.
  SelectObject(canvas.dc, GetStockObject(NULL_PEN));
  SetGraphicsMode(canvas.dc, GM_ADVANCED);
  ASSERT_TRUE(SetWorldTransform(canvas.dc, &turn));
  Rectangle(canvas.dc, 10, 10, 51, 31);
  // (80, 30) is where the logical point (30, 20), inside the rectangle, lands: 100 - 20 and 30.
  EXPECT_EQ(canvas.At(80, 30), RGB(0, 0, 255));
  // The rectangle is 51 - 10 = 41 wide and 31 - 10 = 21 high. A quarter turn swaps the sides but
  // must not gain or lose a row or column at the edges.
  EXPECT_EQ(canvas.Count(RGB(0, 0, 255)), 21 * 41) << "the same pixels as the unturned rectangle's";
  SelectObject(canvas.dc, GetStockObject(WHITE_BRUSH));
  DeleteObject(blue);
}

TEST_F(PathTest, TextOutsideABracketIsTurnedByTheWorldTransform) {
  // A quarter turn about (60, 0): the text runs downward.
  const XFORM turn{0, 1, -1, 0, 60, 0};
  Canvas drawn(80, 160, 32), path(80, 160, 32);
  HFONT font = Font(-40);
  // Text drawn directly takes the text colour and a filled path takes the brush, so both are set
  // to the same blue for the pixel comparison.
  HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
  for (HDC dc : {drawn.dc, path.dc}) {
    SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 255));
    SetGraphicsMode(dc, GM_ADVANCED);
    ASSERT_TRUE(SetWorldTransform(dc, &turn));
  }
  ASSERT_TRUE(TextOutW(drawn.dc, 10, 5, u"AH", 2));
  ASSERT_TRUE(BeginPath(path.dc));
  ASSERT_TRUE(TextOutW(path.dc, 10, 5, u"AH", 2));
  ASSERT_TRUE(EndPath(path.dc));
  SelectObject(path.dc, blue);
  // The mode counts where a glyph's contours overlap: ALTERNATE would leave such an area empty,
  // WINDING fills it.
  SetPolyFillMode(path.dc, WINDING);
  ASSERT_TRUE(FillPath(path.dc));
  EXPECT_TRUE(Stand::Gdi::SavePng(drawn.dc, RasterTest::BuildPath("p3_turned_text.png")));
  int inked = 0, outside = 0;
  for (int y = 0; y < 160; ++y)
    for (int x = 0; x < 80; ++x) {
      ASSERT_EQ(drawn.At(x, y), path.At(x, y)) << x << "," << y;
      const bool ink = drawn.At(x, y) == RGB(0, 0, 255);
      inked += ink;
      // The text's cell, 40 pixels high from y 5, lands left of x 55.
      outside += ink && x > 55;
    }
  EXPECT_GT(inked, 200);
  EXPECT_EQ(outside, 0);
  for (HDC dc : {drawn.dc, path.dc}) {
    SelectObject(dc, GetStockObject(SYSTEM_FONT));
    SelectObject(dc, GetStockObject(WHITE_BRUSH));
  }
  DeleteObject(font);
  DeleteObject(blue);
}

// ---- stroking and filling ----

TEST_F(PathTest, AFilledRectanglePathCoversWhatFillRectCovers) {
  Canvas path(40, 40, 32), fill(40, 40, 32);
  HBRUSH black = CreateSolidBrush(RGB(0, 0, 0));
  HGDIOBJ old = SelectObject(path.dc, black);
  ASSERT_TRUE(BeginPath(path.dc));
  // The path's right and bottom edges lie at 20 and 22 and the fill stops before them, as FillRect
  // does: 10 by 10 gives the 100 pixels counted below.
  Rectangle(path.dc, 10, 12, 20, 22);
  ASSERT_TRUE(EndPath(path.dc));
  ASSERT_TRUE(FillPath(path.dc));
  EXPECT_EQ(GetPath(path.dc, nullptr, nullptr, 0), -1) << "filling takes the path";
  EXPECT_FALSE(FillPath(path.dc)) << "no path left";
  RECT r{10, 12, 20, 22};
  FillRect(fill.dc, &r, black);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) ASSERT_EQ(path.At(x, y), fill.At(x, y)) << x << "," << y;
  EXPECT_EQ(path.Count(RGB(0, 0, 0)), 100);
  SelectObject(path.dc, old);
  DeleteObject(black);
}

TEST_F(PathTest, TheFillModeDecidesOverlaps) {
  for (int mode : {ALTERNATE, WINDING}) {
    SCOPED_TRACE(mode);
    Canvas canvas(60, 60, 32);
    HBRUSH black = CreateSolidBrush(RGB(0, 0, 0));
    HGDIOBJ old = SelectObject(canvas.dc, black);
    SetPolyFillMode(canvas.dc, mode);
    ASSERT_TRUE(BeginPath(canvas.dc));
    Rectangle(canvas.dc, 10, 10, 40, 40);
    Rectangle(canvas.dc, 20, 20, 50, 50);  // the same direction: winding 2 where they meet
    ASSERT_TRUE(EndPath(canvas.dc));
    ASSERT_TRUE(FillPath(canvas.dc));
    EXPECT_EQ(canvas.At(15, 15), RGB(0, 0, 0));
    EXPECT_EQ(canvas.At(45, 45), RGB(0, 0, 0));
    // (30, 30) lies in both squares, the other two probes in one each. Two crossings are an even
    // number, so ALTERNATE leaves a hole, while a winding number of 2 is not zero, so WINDING
    // fills it.
    EXPECT_EQ(canvas.At(30, 30), mode == WINDING ? RGB(0, 0, 0) : RGB(255, 255, 255));
    SelectObject(canvas.dc, old);
    DeleteObject(black);
  }
}

TEST_F(PathTest, StrokingFollowsThePenAndStrokeAndFillDoesBoth) {
  Canvas canvas(60, 60, 32);
  HPEN red = CreatePen(PS_SOLID, 3, RGB(255, 0, 0));
  HGDIOBJ oldPen = SelectObject(canvas.dc, red);
  ASSERT_TRUE(BeginPath(canvas.dc));
  MoveToEx(canvas.dc, 10, 30, nullptr);
  LineTo(canvas.dc, 50, 30);
  ASSERT_TRUE(EndPath(canvas.dc));
  ASSERT_TRUE(StrokePath(canvas.dc));
  EXPECT_EQ(GetPath(canvas.dc, nullptr, nullptr, 0), -1);
  // A pen of width 3 centred on y 30 covers rows 29 to 31, and both end points of the line are
  // inked.
  for (int x = 10; x <= 50; ++x)
    for (int y = 29; y <= 31; ++y) EXPECT_EQ(canvas.At(x, y), RGB(255, 0, 0)) << x << "," << y;
  EXPECT_EQ(canvas.At(30, 27), RGB(255, 255, 255));
  EXPECT_EQ(canvas.At(30, 33), RGB(255, 255, 255));
  // A square stroked red and filled blue.
  HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
  HGDIOBJ oldBrush = SelectObject(canvas.dc, blue);
  ASSERT_TRUE(BeginPath(canvas.dc));
  // With the pen's width the square reaches down to y 26, so it does not touch the line left from
  // the first half at y 29.
  Rectangle(canvas.dc, 5, 5, 25, 25);
  ASSERT_TRUE(EndPath(canvas.dc));
  ASSERT_TRUE(StrokeAndFillPath(canvas.dc));
  EXPECT_EQ(canvas.At(15, 15), RGB(0, 0, 255));
  EXPECT_EQ(canvas.At(5, 15), RGB(255, 0, 0));
  // The pen runs along x 25, the right edge as passed to Rectangle, although a fill alone would
  // stop before it.
  EXPECT_EQ(canvas.At(25, 15), RGB(255, 0, 0));
  EXPECT_EQ(GetPath(canvas.dc, nullptr, nullptr, 0), -1);
  SelectObject(canvas.dc, oldBrush);
  SelectObject(canvas.dc, oldPen);
  DeleteObject(blue);
  DeleteObject(red);
}

TEST_F(PathTest, TheFilledOutlineOfAHasInkInItsBoxAndNoneInItsCounter) {
  Canvas canvas(120, 120, 32);
  HFONT font = Font(-100);
  HGDIOBJ oldFont = SelectObject(canvas.dc, font);
  SetBkMode(canvas.dc, TRANSPARENT);
  // A stock brush whose colour is a property of the context, set by the next call. There is no
  // brush to delete afterwards, only the old one to select again.
  HGDIOBJ oldBrush = SelectObject(canvas.dc, GetStockObject(DC_BRUSH));
  SetDCBrushColor(canvas.dc, RGB(40, 80, 120));
  ASSERT_TRUE(BeginPath(canvas.dc));
  TextOutW(canvas.dc, 0, 0, u"A", 1);
  ASSERT_TRUE(EndPath(canvas.dc));
  // Has to come before FillPath, which takes the path away.
  const Path p = Read(canvas.dc);
  ASSERT_TRUE(FillPath(canvas.dc));
  ASSERT_TRUE(Stand::Gdi::SavePng(canvas.dc, RasterTest::BuildPath("p3_glyph_a.png")));
  const auto figures = Figures(p);
  ASSERT_EQ(figures.size(), 2u);
  RECT outer = Box(p, figures[0].first, figures[0].second);
  RECT counter = Box(p, figures[1].first, figures[1].second);
  // The order in which the font stores its contours is not relied on: the wider of the two boxes
  // is the outer shape.
  if (counter.right - counter.left > outer.right - outer.left) std::swap(outer, counter);
  const int ink = canvas.Count(RGB(40, 80, 120));
  EXPECT_GT(ink, 1000) << "the DC brush's colour";
  EXPECT_EQ(ink, canvas.Count(RGB(40, 80, 120), RECT{outer.left, outer.top, outer.right + 1, outer.bottom + 1}))
      << "all ink inside the glyph's box";
  // The counter's middle (a small triangle's centre, a little below its top).
  const int cx = (counter.left + counter.right) / 2, cy = (counter.top + 2 * counter.bottom) / 3;
  EXPECT_EQ(canvas.At(cx, cy), RGB(255, 255, 255));
  EXPECT_EQ(canvas.Count(RGB(40, 80, 120), RECT{cx - 2, cy - 2, cx + 3, cy + 3}), 0);
  SelectObject(canvas.dc, oldBrush);
  SelectObject(canvas.dc, oldFont);
  DeleteObject(font);
}

// The watermark route of the mini-GDI: outlines recorded on the desktop
// context, read back, mapped under a 45° world transform and rebuilt on a
// memory bitmap, filled grey through the DC brush.
TEST_F(PathTest, DraftTurnedByFortyFiveDegreesOnABitmap) {
  const Path p = TextPath(u"Draft");
  ASSERT_GT(p.size(), 20u);
  Canvas canvas(400, 400, 32);
  HDC dc = canvas.dc;
  ASSERT_EQ(SetGraphicsMode(dc, GM_ADVANCED), GM_COMPATIBLE);
  const RECT box = Box(p);
  const double c = std::cos(M_PI / 4), s = std::sin(M_PI / 4);
  // The text's centre onto the bitmap's centre, turned counter-clockwise.
  const double mx = (box.left + box.right) / 2.0, my = (box.top + box.bottom) / 2.0;
  // Three steps joined in this order: the text's centre to (0, 0), the turn about that point, then
  // the move to (200, 200). Turning before centring would swing the text round the origin instead
  // of its own middle.
  XFORM centre{1, 0, 0, 1, FLOAT(-mx), FLOAT(-my)}, turn{FLOAT(c), FLOAT(-s), FLOAT(s), FLOAT(c), 0, 0},
      place{1, 0, 0, 1, 200, 200}, t1{}, t2{};
  ASSERT_TRUE(CombineTransform(&t1, &centre, &turn));
  ASSERT_TRUE(CombineTransform(&t2, &t1, &place));
  ASSERT_TRUE(SetWorldTransform(dc, &t2));
  std::vector<POINT> mapped = p.points;
  // The transform serves only to compute device points here. It is set back to the identity before
  // the path is rebuilt, otherwise the points would be mapped a second time.
  ASSERT_TRUE(LPtoDP(dc, mapped.data(), int(mapped.size())));
  const XFORM identity{1, 0, 0, 1, 0, 0};
  ASSERT_TRUE(SetWorldTransform(dc, &identity));
  ASSERT_EQ(SetGraphicsMode(dc, GM_COMPATIBLE), GM_ADVANCED);
  ASSERT_TRUE(BeginPath(dc));
  for (size_t i = 0; i < mapped.size(); ++i) {
    // The close bit is cleared to choose the call, and read again from p.types at the end of the
    // loop to close the figure.
    const BYTE type = p.types[i] & ~PT_CLOSEFIGURE;
    if (type == PT_MOVETO) {
      MoveToEx(dc, mapped[i].x, mapped[i].y, nullptr);
    } else if (type == PT_LINETO) {
      LineTo(dc, mapped[i].x, mapped[i].y);
    } else {
      ASSERT_LT(i + 2, mapped.size());
      PolyBezierTo(dc, &mapped[i], 3);
      // Leaves i on the curve's third point. That is the one which carries the close bit, so the
      // test below must see its type and not that of the first control point.
      i += 2;
    }
    if (p.types[i] & PT_CLOSEFIGURE) CloseFigure(dc);
  }
  ASSERT_TRUE(EndPath(dc));
  HGDIOBJ old = SelectObject(dc, GetStockObject(DC_BRUSH));
  SetDCBrushColor(dc, RGB(128, 128, 128));
  ASSERT_TRUE(FillPath(dc));
  SelectObject(dc, old);
  RasterTest::ExpectGolden(dc, "p3_draft_45.png");
  // Ink only inside the turned text's band: across the baseline direction
  // no farther than half the text's height from the centre.
  const COLORREF grey = RGB(128, 128, 128);
  // Half the extents of the unturned text, with two pixels added for rounding in the mapping and
  // the fill.
  const double half = (box.bottom - box.top) / 2.0 + 2, along = (box.right - box.left) / 2.0 + 2;
  int ink = 0, outside = 0;
  for (int y = 0; y < 400; ++y)
    for (int x = 0; x < 400; ++x) {
      if (canvas.At(x, y) != grey) continue;
      ++ink;
      const double dx = x + 0.5 - 200, dy = y + 0.5 - 200;
      // The inverse of the turn above, applied to the pixel's centre. An offset of (100, -100)
      // gives u of about 141 and v of 0: up and to the right on the bitmap is straight along the
      // text.
      const double u = dx * c - dy * s, v = dx * s + dy * c;  // back along and across the text
      if (std::fabs(v) > half || std::fabs(u) > along) ++outside;
    }
  EXPECT_GT(ink, 3000);
  EXPECT_EQ(outside, 0);
}

// ---- font families ----

int CALLBACK Collect(const LOGFONTW* lf, const TEXTMETRICW*, DWORD type, LPARAM p) {
  // The LPARAM carries the address of the caller's vector, which has to outlive the enumeration. A
  // font reported as anything but TrueType gets a "?" on its name, so a wrong type shows up as a
  // wrong name. Returning 1 asks for the next family.
  auto* out = reinterpret_cast<std::vector<std::u16string>*>(p);
  out->push_back(std::u16string(lf->lfFaceName) + (type == TRUETYPE_FONTTYPE ? u"" : u"?"));
  return 1;
}

int CALLBACK First(const LOGFONTW* lf, const TEXTMETRICW*, DWORD, LPARAM p) {
  reinterpret_cast<std::vector<std::u16string>*>(p)->push_back(lf->lfFaceName);
  return 0;
}

TEST_F(PathTest, EnumFontFamiliesListsWhatTheExFormLists) {
  // Fixes the list of families, so the counts below do not depend on the fonts of the machine.
  Stand::Gdi::SetFontFamilies({{u"DejaVu Sans"}, {u"DejaVu Serif"}, {u"Arial"}});
  HDC dc = GetDC(nullptr);
  std::vector<std::u16string> plain, ex, named, first;
  // The enumeration answers with the last value its procedure returned: 1 from Collect, and 0 from
  // First further down.
  EXPECT_EQ(EnumFontFamiliesW(dc, nullptr, Collect, LPARAM(&plain)), 1);
  LOGFONTW all{};
  // Together with the empty face name this asks the Ex form for all families, the counterpart of
  // the null name passed to the plain form.
  all.lfCharSet = DEFAULT_CHARSET;
  EnumFontFamiliesExW(dc, &all, Collect, LPARAM(&ex), 0);
  EXPECT_EQ(plain, ex);
  EXPECT_EQ(plain.size(), 3u);
  EnumFontFamiliesW(dc, u"DejaVu Serif", Collect, LPARAM(&named));
  EXPECT_EQ(named, std::vector<std::u16string>{u"DejaVu Serif"});
  EXPECT_EQ(EnumFontFamiliesW(dc, nullptr, First, LPARAM(&first)), 0);
  EXPECT_EQ(first.size(), 1u) << "the procedure's 0 stops it";
  ReleaseDC(nullptr, dc);
}

}  // namespace
