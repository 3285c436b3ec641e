/*
 * Checks how rectangles, lines, curves, engine paths and page transforms become PCL XL operators.
 * Coordinates there have 16 bits, so larger shapes are fitted by moving the page origin, and
 * scaling if needed, around the operator and undoing it afterwards. The path writers take the
 * current point by reference and advance it, so a test that calls one twice sets it anew. Most
 * expectations compare the operators as text, and some compare the raw bytes to show which point
 * type was chosen.
 */
#include <cmath>
#include <cstring>

#include "stand/engine.h"
#include "test_support.h"
#include "windows.h"
#include "xl_encoder.h"
#include "xl_geometry.h"
#include "xl_operators.h"

namespace Qvpf::Testing {
namespace {

using Stand::Engine::PathRecord;

class GeometryTest : public PdlTest {
 protected:
  void SetUp() override {
    PdlTest::SetUp();
    // Without this, operators could be left out because the cache takes them as already in force.
    ResetXlStateCache(state);
  }
};

// Pixels to 28.4 fixed point: Fx(10, 0).x is 160.
POINTFIX Fx(int x, int y) { return {x * 16, y * 16}; }

TEST_F(GeometryTest, AWideRectangleIsWrittenAroundItsCentre) {
  // 40000 does not fit a signed 16-bit value, but the width does. The centre is ((10 + 40000) / 2,
  // (10 + 20) / 2) = (20005, 15), and the box is written relative to it. Moving the origin back
  // keeps later drawing in place.
  ASSERT_EQ(XlRectangle(state, 10, 10, 40000, 20), 0);
  EXPECT_EQ(Ops(), (std::vector<std::string>{
                       "SetPageOrigin PageOrigin=(20005,15)",
                       "Rectangle BoundingBox=(-19995,-5,19995,5)",
                       "SetPageOrigin PageOrigin=(-20005,-15)",
                   }));
}

TEST_F(GeometryTest, ABoxBeyond65535IsScaledAndMovedInClampedSteps) {
  // The centre is (70000, 5). One move carries at most 32767, so x takes 32767 + 32767 + 4466,
  // while y is done in the first step. The width 140000 needs a divisor of 3, which applies to
  // both axes: 70000 / 3 gives 23333 and 5 / 3 gives 1. The undo runs in reverse order, scale
  // first, and its steps differ because a negative move can reach -32768: 32768 + 32768 + 4464 =
  // 70000.
  ASSERT_EQ(XlRectangle(state, 0, 0, 140000, 10), 0);
  EXPECT_EQ(Ops(), (std::vector<std::string>{
                       "SetPageOrigin PageOrigin=(32767,5)",
                       "SetPageOrigin PageOrigin=(32767,0)",
                       "SetPageOrigin PageOrigin=(4466,0)",
                       "SetPageScale PageScale=(3,3)",
                       "Rectangle BoundingBox=(-23333,-1,23333,1)",
                       "SetPageScale PageScale=(0.333333,0.333333)",
                       "SetPageOrigin PageOrigin=(-32768,-5)",
                       "SetPageOrigin PageOrigin=(-32768,0)",
                       "SetPageOrigin PageOrigin=(-4464,0)",
                   }));
}

TEST_F(GeometryTest, TheCentreRoundsUpSoNoCoordinateWraps) {
  // For 0 to 65535 the exact centre is 32767.5. Rounded up to 32768, the ends become -32768 and
  // 32767; rounded down, the upper end would be 32768 and wrap. The rows with 131071 and 196612
  // have to be scaled as well.
  struct Row {
    int32_t min, max;
  } rows[] = {{0, 65535}, {-40000, 25535}, {0, 131071}, {5, 196612}, {0, 40000}, {1, 65536}};
  for (const Row& r : rows) {
    XlPoint p[2] = {{r.min, 0}, {r.max, 0}};
    XlFit fit;
    XlFitCoordinates(2, p, fit);
    EXPECT_GE(p[0].x, -32768) << r.max;
    EXPECT_LE(p[1].x, 32767) << r.max;
    // Fitting must not fold the two ends together or swap them.
    EXPECT_LT(p[0].x, p[1].x) << r.max;
  }
  // Within range: the identity, points untouched.
  XlPoint q[2] = {{-32768, 5}, {32767, 6}};
  XlFit fit;
  XlFitCoordinates(2, q, fit);
  EXPECT_EQ(fit.originX, 0);
  EXPECT_EQ(fit.scaleX, 1.0f);
  EXPECT_EQ(q[0].x, -32768);
}

TEST_F(GeometryTest, PointListsTakeTheSmallestTypeAndRelativeWinsATie) {
  XlPoint current{0, 0};
  XlPoint rel[] = {{10, 10}, {20, 20}};
  // Both steps are 10,10. Relative and absolute values would each take one byte, so this is the
  // tie that relative wins.
  ASSERT_EQ(XlLinePath(state, 2, rel, current), 0);
  EXPECT_EQ(Hex(Bytes()), "C1 02 00 F8 4D C0 01 F8 50 9D FB 04 0A 0A 0A 0A");
  EXPECT_EQ(current.x, 20);
  current = {0, 0};
  XlPoint abs[] = {{200, 0}, {10, 0}};
  // The steps 200 and -190 do not fit a signed byte, but the absolute values 200 and 10 fit an
  // unsigned one, so the absolute form is half the size.
  ASSERT_EQ(XlLinePath(state, 2, abs, current), 0);
  EXPECT_EQ(Hex(Bytes()), "C1 02 00 F8 4D C0 00 F8 50 9B FB 04 C8 00 0A 00");
  // Both need 16 bits: the tie goes to relative again.
  current = {1000, 1000};
  XlPoint wide[] = {{3000, 1000}, {-5, 1000}};
  // The first step is 2000 (D0 07) and the second -5 - 3000 = -3005 (43 F4). The absolute form is
  // no shorter, since -5 rules out unsigned bytes and 3000 rules out signed ones.
  ASSERT_EQ(XlLinePath(state, 2, wide, current), 0);
  EXPECT_EQ(Hex(Bytes()), "C1 02 00 F8 4D C0 03 F8 50 9D FB 08 D0 07 00 00 43 F4 00 00");
  // From far away only absolute values fit.
  current = {-30000, 1000};
  // The first step would be 3000 + 30000 = 33000, more than 32767.
  ASSERT_EQ(XlLinePath(state, 2, wide, current), 0);
  EXPECT_EQ(Hex(Bytes()), "C1 02 00 F8 4D C0 03 F8 50 9B FB 08 B8 0B E8 03 FB FF E8 03");
}

TEST_F(GeometryTest, LongPolylinesAreSplitAt65535Points) {
  std::vector<XlPoint> pts(70000);
  // Small coordinates need no origin moves, so the split alone accounts for the number of
  // operators: 65535 + 4465 = 70000.
  for (size_t i = 0; i < pts.size(); ++i) pts[i] = {int32_t(i % 2 ? 100 : 0), int32_t(i % 1000)};
  XlPoint current;
  ASSERT_EQ(XlLinePath(state, uint32_t(pts.size()), pts.data(), current), 0);
  XlStream st = ReadXlFragment(Bytes());
  ASSERT_TRUE(st.ok) << st.error;
  ASSERT_EQ(st.operators.size(), 2u);
  EXPECT_EQ(st.operators[0].Find(kAttrNumberOfPoints)->values[0], 65535);
  EXPECT_EQ(st.operators[1].Find(kAttrNumberOfPoints)->values[0], 4465);
}

TEST_F(GeometryTest, FarPointsMoveTheOrigin) {
  XlPoint current{0, 0};
  XlPoint far[] = {{100000, 5}, {100010, 5}};
  ASSERT_EQ(XlLinePath(state, 2, far, current), 0);
  EXPECT_EQ(Ops(), (std::vector<std::string>{
                       "SetPageOrigin PageOrigin=(32767,5)",
                       "SetPageOrigin PageOrigin=(32767,0)",
                       "SetPageOrigin PageOrigin=(32767,0)",
                       "SetPageOrigin PageOrigin=(1699,0)",
                       "LinePath NumberOfPoints=2 PointType=1 <data 4>",
                       "SetPageOrigin PageOrigin=(-32768,-5)",
                       "SetPageOrigin PageOrigin=(-32768,0)",
                       "SetPageOrigin PageOrigin=(-32768,0)",
                       "SetPageOrigin PageOrigin=(-1696,0)",
                   }));
  // The current point stays in the caller's coordinates, not in those of the moved origin.
  EXPECT_EQ(current.x, 100010);
}

TEST_F(GeometryTest, BezierPointsAreRelativeToTheirCurvesStart) {
  XlPoint current{100, 100};
  XlPoint c[] = {{110, 100}, {120, 110}, {130, 130}, {140, 130}, {150, 140}, {160, 160}};
  // The second curve starts at the end of the first, (130,130), so 140,130 becomes 10,0. All three
  // points of a curve count from its start, not from each other, which is why both curves give the
  // same six bytes.
  ASSERT_EQ(XlBezierPath(state, 6, c, current), 0);
  XlStream st = ReadXlFragment(Bytes());
  ASSERT_TRUE(st.ok) << st.error;
  ASSERT_EQ(st.operators.size(), 1u);
  EXPECT_EQ(Describe(st.operators[0]), "BezierRelPath NumberOfPoints=6 PointType=1 <data 12>");
  EXPECT_EQ(st.operators[0].data,
            (std::vector<uint8_t>{10, 0, 20, 10, 30, 30, 10, 0, 20, 10, 30, 30}));
  EXPECT_EQ(current.x, 160);
}

TEST_F(GeometryTest, AFarCurveIsFittedAroundItsPoints) {
  XlPoint current{0, 0};
  XlPoint c[] = {{100000, 0}, {100010, 0}, {100020, 0}};
  ASSERT_EQ(XlBezierPath(state, 3, c, current), 0);
  std::vector<std::string> ops = Ops();
  ASSERT_EQ(ops.size(), 9u);
  // The centre is 100010: three moves of 32767 and one of 1709. The way back is three of 32768 and
  // one of 1706. With the curve itself that makes nine operators.
  EXPECT_EQ(ops[0], "SetPageOrigin PageOrigin=(32767,0)");
  EXPECT_EQ(ops[3], "SetPageOrigin PageOrigin=(1709,0)");
  EXPECT_EQ(ops[4], "BezierPath NumberOfPoints=3 PointType=1 <data 6>");
  EXPECT_EQ(ops[8], "SetPageOrigin PageOrigin=(-1706,0)");
  EXPECT_EQ(current.x, 100020);
}

TEST_F(GeometryTest, PathsFromTheEngine) {
  // 28.4 points shift arithmetically: -8 (half a pixel left of 0) is -1.
  PATHOBJ* path = Stand::Engine::CreatePath({
      {PD_BEGINSUBPATH, {{-8, -8}, Fx(10, 0), Fx(10, 10)}},
      {PD_BEZIERS, {Fx(12, 12), Fx(14, 14), Fx(16, 12)}},
      {PD_ENDSUBPATH | PD_CLOSEFIGURE, {Fx(0, 10)}},
      {PD_BEGINSUBPATH | PD_ENDSUBPATH, {Fx(50, 50), Fx(60, 50)}},
      {PD_BEGINSUBPATH | PD_CLOSEFIGURE, {Fx(70, 70), Fx(80, 70)}},  // not ended: not closed
  });
  // The first point of a subpath moves the cursor, and only the remaining ones are drawn: the
  // first record has three points but gives a line operator with two.
  ASSERT_EQ(XlWritePath(state, path), 0);
  EXPECT_EQ(Ops(), (std::vector<std::string>{
                       "NewPath",
                       "SetCursor Point=(-1,-1)",
                       "LineRelPath NumberOfPoints=2 PointType=1 <data 4>",
                       "BezierRelPath NumberOfPoints=3 PointType=1 <data 6>",
                       "LineRelPath NumberOfPoints=1 PointType=1 <data 2>",
                       "CloseSubPath",
                       "SetCursor Point=(50,50)",
                       "LineRelPath NumberOfPoints=1 PointType=1 <data 2>",
                       "SetCursor Point=(70,70)",
                       "LineRelPath NumberOfPoints=1 PointType=1 <data 2>",
                   }));
  Stand::Engine::DestroyPath(path);
}

TEST_F(GeometryTest, ABezierRecordMustHoldWholeCurves) {
  std::vector<POINTFIX> seven(7, Fx(1, 1)), eight(8, Fx(2, 2)), six(6, Fx(3, 3));
  // A record that begins a subpath spends its first point on the start, so the count less one must
  // be a multiple of three: 7 passes and 8 does not. Without the flag, the whole count must be: 6
  // passes and 7 does not.
  struct Row {
    PathRecord record;
    bool ok;
  } rows[] = {
      {{PD_BEZIERS, seven}, false},
      {{PD_BEGINSUBPATH | PD_BEZIERS, eight}, false},
      {{PD_BEZIERS, six}, true},
      {{PD_BEGINSUBPATH | PD_BEZIERS, seven}, true},
  };
  for (const Row& r : rows) {
    PATHOBJ* path = Stand::Engine::CreatePath({r.record});
    // Cleared so that an error left by an earlier row cannot satisfy the check, and so that a
    // success is seen to leave it at 0.
    SetLastError(0);
    EXPECT_EQ(XlWritePath(state, path), r.ok ? 0 : -1);
    EXPECT_EQ(GetLastError(), r.ok ? 0u : DWORD(ERROR_INVALID_PARAMETER));
    XlStream st = ReadXlFragment(Bytes());
    // What was written before a refusal must still parse as whole operators.
    ASSERT_TRUE(st.ok) << st.error;
    if (r.ok) {
      int curves = 0;
      for (const auto& op : st.operators) curves += op.code == kOpBezierPath || op.code == kOpBezierRelPath;
      // Six curve points make two curves, but they share one operator.
      EXPECT_EQ(curves, 1);
    }
    Stand::Engine::DestroyPath(path);
  }
  // A path with no records is an error, not an empty drawing.
  StoredPathRecord none[1] = {};
  EXPECT_EQ(XlWritePath(state, none, 0), -1);
}

TEST_F(GeometryTest, PageTransforms) {
  // The origin is cut toward zero: 100.7 gives 100 and -50.2 gives -50. Scales are the lengths of
  // the matrix rows, so the shear's second row (1, 1) gives 1.41421. A mirror or shear is
  // announced by a comment, and the usual operators still follow. The page's own orientation is
  // the rotation before SetPageDefaultCTM, and the matrix's is the one after the origin.
  struct Row {
    const char* what;
    Matrix2x3 m;
    int orientation;
    std::vector<std::string> ops;
  } rows[] = {
      {"identity", {}, 0,
       {"SetPageRotation PageAngle=0", "SetPageDefaultCTM", "SetPageOrigin PageOrigin=(0,0)",
        "SetPageRotation PageAngle=0", "SetPageScale PageScale=(1,1)"}},
      {"mirror", {-1, 0, 0, 1, 0, 0}, 0,
       {"Comment CommentData=\"MIRROR!!!\"", "SetPageRotation PageAngle=0", "SetPageDefaultCTM",
        "SetPageOrigin PageOrigin=(0,0)", "SetPageRotation PageAngle=0", "SetPageScale PageScale=(1,1)"}},
      {"quarter turn", {0, -1, 1, 0, 100.7f, -50.2f}, 0,
       {"SetPageRotation PageAngle=0", "SetPageDefaultCTM", "SetPageOrigin PageOrigin=(100,-50)",
        "SetPageRotation PageAngle=90", "SetPageScale PageScale=(1,1)"}},
      {"three quarters, scaled", {0, 2, -2, 0, 0, 0}, 0,
       {"SetPageRotation PageAngle=0", "SetPageDefaultCTM", "SetPageOrigin PageOrigin=(0,0)",
        "SetPageRotation PageAngle=270", "SetPageScale PageScale=(2,2)"}},
      {"half turn, far", {-1, 0, 0, -1, 70000, 0}, 0,
       {"SetPageRotation PageAngle=0", "SetPageDefaultCTM", "SetPageOrigin PageOrigin=(32767,0)",
        "SetPageOrigin PageOrigin=(32767,0)", "SetPageOrigin PageOrigin=(4466,0)", "SetPageRotation PageAngle=180",
        "SetPageScale PageScale=(1,1)"}},
      {"shear", {1, 0, 1, 1, 0, 0}, 0,
       {"Comment CommentData=\"CTM!!!\"", "SetPageRotation PageAngle=0", "SetPageDefaultCTM",
        "SetPageOrigin PageOrigin=(0,0)", "SetPageRotation PageAngle=0", "SetPageScale PageScale=(1,1.41421)"}},
      {"turned page", {}, 3,
       {"SetPageRotation PageAngle=90", "SetPageDefaultCTM", "SetPageOrigin PageOrigin=(0,0)",
        "SetPageRotation PageAngle=0", "SetPageScale PageScale=(1,1)"}},
  };
  for (const Row& r : rows) {
    state.pageOrientation = r.orientation;
    ASSERT_EQ(XlWritePageTransform(state, r.m), 0) << r.what;
    EXPECT_EQ(Ops(), r.ops) << r.what;
  }
}

TEST_F(GeometryTest, MatrixHelpersAgreeWithDoublePrecision) {
  const std::pair<float, float> hyps[] = {{3, 4}, {1, 1}, {-5, 12}, {0, -7}, {1e-3f, 1e3f}, {0.3f, 0.2f}};
  // The tolerance grows with the length, so long and short vectors are held to the same relative
  // error.
  for (auto [a, b] : hyps) EXPECT_NEAR(FastHypot(a, b), std::hypot(double(a), double(b)), 1e-5 * std::hypot(a, b));
  Matrix2x3 a{0.5f, 1.5f, -2, 0.25f, 10, -3}, b{2, -1, 0.5f, 3, -4, 7};
  Matrix2x3 out;
  ASSERT_TRUE(MultiplyMatrix(&a, &b, &out));
  // A point through a then b equals the point through the product.
  for (auto [x, y] : std::vector<std::pair<double, double>>{{1, 2}, {-3, 0.5}, {100, -7}}) {
    double ax = x * a.m11 + y * a.m21 + a.dx, ay = x * a.m12 + y * a.m22 + a.dy;
    double bx = ax * b.m11 + ay * b.m21 + b.dx, by = ax * b.m12 + ay * b.m22 + b.dy;
    EXPECT_NEAR(x * out.m11 + y * out.m21 + out.dx, bx, 1e-3);
    EXPECT_NEAR(x * out.m12 + y * out.m22 + out.dy, by, 1e-3);
  }
  // The result may overwrite an input, so the product must be complete before anything is stored.
  Matrix2x3 inPlace = a;
  ASSERT_TRUE(MultiplyMatrix(&inPlace, &b, &inPlace));
  EXPECT_EQ(std::memcmp(&inPlace, &out, sizeof out), 0);
  EXPECT_FALSE(MultiplyMatrix(&a, nullptr, &out));
  // Two flips cancel but for the heights: y' = y - s + p, then the move.
  Matrix2x3 flipped{9, 9, 9, 9, 9, 9};
  // With these heights y moves by 800 - 300 + 6 = 506 and x by 5: the point (1, 2) goes through a
  // to (6.5, -1) and ends at (11.5, 505).
  ASSERT_TRUE(ComposeDoubleFlip(&a, &flipped, 800, 5, 6, 300));
  for (auto [x, y] : std::vector<std::pair<double, double>>{{1, 2}, {-3, 0.5}}) {
    double ax = x * a.m11 + y * a.m21 + a.dx, ay = x * a.m12 + y * a.m22 + a.dy;
    double fy = -(-ay + 300) + 800;
    EXPECT_NEAR(x * flipped.m11 + y * flipped.m21 + flipped.dx, ax + 5, 1e-3);
    EXPECT_NEAR(x * flipped.m12 + y * flipped.m22 + flipped.dy, fy + 6, 1e-3);
  }
  Matrix2x3 untouched{9, 9, 9, 9, 9, 9};
  // A null input is refused before the output is touched.
  EXPECT_FALSE(ComposeDoubleFlip(nullptr, &untouched, 1, 2, 3, 4));
  EXPECT_EQ(untouched.m11, 9);
}

}  // namespace
}  // namespace Qvpf::Testing
