/*
 * Checks how clip selection turns clip objects, stored clips and drawing bounds into PCL XL clip
 * operators, and when it may write nothing. The state remembers the clip last written, and most
 * tests make several selections on one state, so what a call writes depends on what the call
 * before it left held. Ops() and Bytes() return only the output since they were last read, which
 * separates one step from the next. The fixture owns the clip objects and checks at the end that
 * the engine counts no live path.
 */
#include <cstring>

#include "stand/engine.h"
#include "stand/memfault.h"
#include "test_support.h"
#include "windows.h"
#include "xl_clip.h"
#include "xl_encoder.h"
#include "xl_operators.h"

namespace Qvpf::Testing {
namespace clip_test {
namespace {

using Stand::Engine::PathRecord;

// Pixels to 28.4 fixed point, with four fraction bits: Fx(103, 10).x is 103 * 16 = 1648.
POINTFIX Fx(int x, int y) { return {x * 16, y * 16}; }

// One closed record of three points. d moves only the second corner, so two triangles with
// different d have equal sizes and flags, and only a comparison of the points tells them apart.
std::vector<PathRecord> Triangle(int d) {
  return {{PD_BEGINSUBPATH | PD_ENDSUBPATH | PD_CLOSEFIGURE, {Fx(10, 10), Fx(100 + d, 10), Fx(50, 90)}}};
}

class ClipTest : public PdlTest {
 protected:
  void SetUp() override {
    PdlTest::SetUp();
    // The cached device state is cleared first; with the kind pending, the first clip a test
    // writes then follows a SetClipToPage.
    ResetXlStateCache(state);
    state.clip.kind = kClipResetPending;  // as at every page start
  }
  void TearDown() override {
    for (CLIPOBJ* c : clips_) Stand::Engine::DestroyClip(c);
    EXPECT_EQ(Stand::Engine::LivePathCount(), 0) << "an engine path was not deleted";
    PdlTest::TearDown();
  }
  CLIPOBJ* Rect(LONG l, LONG t, LONG r, LONG b) { return Keep(Stand::Engine::CreateClip(DC_RECT, {l, t, r, b})); }
  CLIPOBJ* Complex(const std::vector<PathRecord>& path) {
    return Keep(Stand::Engine::CreateClip(DC_COMPLEX, {0, 0, 200, 200}, path));
  }
  CLIPOBJ* Keep(CLIPOBJ* c) {
    clips_.push_back(c);
    return c;
  }
  // Owned until TearDown, so a test can create a clip inside the call that uses it.
  std::vector<CLIPOBJ*> clips_;
};

TEST_F(ClipTest, RectangleClipsAreWrittenOnceAndNarrowedWithoutReset) {
  CLIPOBJ* outer = Rect(100, 50, 10, 20);  // corners in any order
  ASSERT_EQ(SelectClip(state, outer, nullptr, nullptr), 1);
  // Selecting the held clip again must add nothing: the Ops() below covers both calls and finds
  // one reset and one rectangle.
  ASSERT_EQ(SelectClip(state, outer, nullptr, nullptr), 1);
  EXPECT_EQ(Ops(), (std::vector<std::string>{"SetClipToPage", "SetClipRectangle ClipRegion=0 BoundingBox=(10,20,100,50)"}));
  EXPECT_EQ(state.clip.kind, kClipRect);
  ASSERT_EQ(SelectClip(state, Rect(20, 30, 90, 40), nullptr, nullptr), 1);
  EXPECT_EQ(Ops(), (std::vector<std::string>{"SetClipRectangle ClipRegion=0 BoundingBox=(20,30,90,40)"}));
  // Reaches past the held (20,30,90,40) on each side, so the clip is opened to the page before the
  // larger one is set.
  ASSERT_EQ(SelectClip(state, Rect(0, 0, 300, 300), nullptr, nullptr), 1);
  EXPECT_EQ(Ops(), (std::vector<std::string>{"SetClipToPage", "SetClipRectangle ClipRegion=0 BoundingBox=(0,0,300,300)"}));
}

TEST_F(ClipTest, DrawingInsideTheClipNeedsNoClip) {
  ASSERT_EQ(SelectClip(state, Rect(0, 0, 100, 100), nullptr, nullptr), 1);
  Ops();
  // The bottom, 100, equals the bottom of the clips below: a touching edge still counts as inside.
  RECTL inside = {10, 10, 90, 100};
  // The right edge 90 passes the clip's 50. The clip itself fits in the held (0,0,100,100), hence
  // one operator and no reset.
  ASSERT_EQ(SelectClip(state, Rect(0, 0, 50, 100), &inside, nullptr) , 1);  // reaches out: clipped
  EXPECT_EQ(Ops().size(), 1u);
  ASSERT_EQ(SelectClip(state, Rect(0, 0, 100, 100), &inside, nullptr), 1);
  EXPECT_EQ(Ops(), (std::vector<std::string>{"SetClipToPage"}));  // the earlier clip is reset
  EXPECT_EQ(state.clip.kind, kClipNone);
  ASSERT_EQ(SelectClip(state, Rect(0, 0, 100, 100), &inside, nullptr), 1);
  ASSERT_EQ(SelectClip(state, nullptr, nullptr, nullptr), 1);
  EXPECT_TRUE(Ops().empty());
}

TEST_F(ClipTest, PageStartResetsFirstAndUnknownComplexityFails) {
  // No clip object means the whole page, but the pending reset still has to go out.
  ASSERT_EQ(SelectClip(state, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(Ops(), (std::vector<std::string>{"SetClipToPage"}));
  state.clip.kind = kClipResetPending;
  CLIPOBJ* odd = Keep(Stand::Engine::CreateClip(2, {0, 0, 5, 5}));
  state.xl.clipRectState = kClipRectNone;  // nothing to reset on the device
  EXPECT_EQ(SelectClip(state, odd, nullptr, nullptr), 0);
  EXPECT_TRUE(Bytes().empty());
}

TEST_F(ClipTest, ComplexClipsAreComparedWithTheCopy) {
  CLIPOBJ* a = Complex(Triangle(0));
  ASSERT_EQ(SelectClip(state, a, nullptr, nullptr), 1);
  std::vector<std::string> first = Ops();
  EXPECT_EQ(first, (std::vector<std::string>{
                       "SetClipToPage", "NewPath", "SetCursor Point=(10,10)",
                       "LineRelPath NumberOfPoints=2 PointType=1 <data 4>", "CloseSubPath",
                       "SetClipMode ClipMode=1", "SetClipReplace ClipRegion=0"}));
  EXPECT_EQ(state.clip.kind, kClipPath);
  // Another clip object with equal points: the comparison goes by content, not by address.
  ASSERT_EQ(SelectClip(state, Complex(Triangle(0)), nullptr, nullptr), 1);
  EXPECT_TRUE(Ops().empty());
  // One coordinate differs, so the path is sent again. The text looks the same because it shows
  // only the data length: the steps are now 95,0 and -55,80 instead of 90,0 and -50,80, still four
  // signed bytes. SetClipMode is not repeated, as the mode is already set.
  ASSERT_EQ(SelectClip(state, Complex(Triangle(5)), nullptr, nullptr), 1);
  EXPECT_EQ(Ops(), (std::vector<std::string>{
                       "SetClipToPage", "NewPath", "SetCursor Point=(10,10)",
                       "LineRelPath NumberOfPoints=2 PointType=1 <data 4>", "CloseSubPath",
                       "SetClipReplace ClipRegion=0"}));
  // A rectangle after a path clip resets first.
  ASSERT_EQ(SelectClip(state, Rect(0, 0, 10, 10), nullptr, nullptr), 1);
  EXPECT_EQ(Ops().front(), "SetClipToPage");
}

TEST_F(ClipTest, EveryEnginePathIsDeletedOnEveryWayOut) {
  // Equal, different, a failed write, an invalid path, an empty path: the
  // fixture checks that no engine path is left after each.
  ASSERT_EQ(SelectClip(state, Complex(Triangle(0)), nullptr, nullptr), 1);
  ASSERT_EQ(SelectClip(state, Complex(Triangle(0)), nullptr, nullptr), 1);
  EXPECT_EQ(Stand::Engine::LivePathCount(), 0);
  Bytes();
  // The limit is a total of delivered bytes, so the current count makes the next delivery fail.
  // The fill takes up the buffer exactly and still succeeds; the clip's output then forces the
  // delivery that is refused.
  sink.FailAfter(sink.DeliveredCount());
  std::vector<uint8_t> fill(OutputSink::kBufferSize, 0);
  ASSERT_EQ(XlPutBytes(state, uint32_t(fill.size()), fill.data()), 0);
  EXPECT_EQ(SelectClip(state, Complex(Triangle(7)), nullptr, nullptr), 0);
  EXPECT_EQ(Stand::Engine::LivePathCount(), 0);
  sink.NeverFail();
  // The copy was not trusted after the failed write: the same path is
  // written again rather than taken as held.
  Bytes();
  ASSERT_EQ(SelectClip(state, Complex(Triangle(7)), nullptr, nullptr), 1);
  EXPECT_FALSE(Ops().empty());
  // Each curve takes three points, so seven leave one over and the path is refused.
  std::vector<POINTFIX> seven(7, Fx(1, 1));
  EXPECT_EQ(SelectClip(state, Complex({{PD_BEGINSUBPATH, {Fx(0, 0)}}, {PD_BEZIERS, seven}}), nullptr, nullptr), 0);
  EXPECT_EQ(SelectClip(state, Complex({}), nullptr, nullptr), 0);
  Stand::Engine::FailGetPath(1);
  EXPECT_EQ(SelectClip(state, Complex(Triangle(1)), nullptr, nullptr), 0);
  EXPECT_EQ(Stand::Engine::LivePathCount(), 0);
}

TEST_F(ClipTest, StoreClipPathResults) {
  PATHOBJ* empty = Stand::Engine::CreatePath({});
  PATHOBJ* tri = Stand::Engine::CreatePath(Triangle(0));
  PATHOBJ* other = Stand::Engine::CreatePath(Triangle(3));
  EXPECT_EQ(StoreClipPath(state, empty), kStoreEmpty);
  EXPECT_EQ(StoreClipPath(state, tri), kStoreCopied);
  // One 16-byte record header and three 8-byte points, 40 bytes in a single block.
  EXPECT_EQ(state.clip.pathSize, 16u + 3 * 8);
  EXPECT_EQ(state.clip.pathRecords, 1u);
  // SelectClip is not called in this test, so the kind that marks a path as held is set by hand.
  state.clip.kind = kClipPath;
  EXPECT_EQ(StoreClipPath(state, tri), kStoreHeld);
  EXPECT_EQ(StoreClipPath(state, other), kStoreCopied);  // same size, new content
  EXPECT_EQ(state.clip.pathCopy[0].points[1].x, Fx(103, 10).x);
  // Stored records: the copy's own records compare equal with it.
  std::vector<uint8_t> saved(state.clip.pathSize);
  // The copied record still points into state.clip.pathCopy. Its pointer is therefore aimed at the
  // points behind the header in this block, so that the block stays usable after the state drops
  // its copy.
  std::memcpy(saved.data(), state.clip.pathCopy, saved.size());
  auto* records = reinterpret_cast<StoredPathRecord*>(saved.data());
  records[0].points = reinterpret_cast<POINTFIX*>(records + 1);
  EXPECT_EQ(StoreClipPath(state, records, uint32_t(saved.size()), 1), kStoreHeld);
  // Out of memory: for the comparison block, and for a new copy.
  Stand::FailAllocations(Stand::AllocKind::Heap, 0, 1);
  EXPECT_EQ(StoreClipPath(state, tri), kStoreNotCopied);
  EXPECT_EQ(state.clip.pathCopy, nullptr);
  EXPECT_EQ(state.clip.pathSize, 0u);
  // No copy is held now, so the failure hits the new copy instead. Once memory is back, the same
  // call succeeds.
  Stand::FailAllocations(Stand::AllocKind::Heap, 0, 1);
  EXPECT_EQ(StoreClipPath(state, records, uint32_t(saved.size()), 1), kStoreNotCopied);
  EXPECT_EQ(state.clip.pathRecords, 0u);
  EXPECT_EQ(StoreClipPath(state, records, uint32_t(saved.size()), 1), kStoreCopied);
  // Records whose size does not cover their points are not copied.
  EXPECT_EQ(StoreClipPath(state, records, uint32_t(saved.size()) - 8, 1), kStoreEmpty);
  for (PATHOBJ* p : {empty, tri, other}) Stand::Engine::DestroyPath(p);
}

TEST_F(ClipTest, AStoredClipWritesItsOwnPathCopy) {
  PATHOBJ* tri = Stand::Engine::CreatePath(Triangle(0));
  uint32_t size, count;
  // MeasurePath gives the size of the block that SnapshotPath fills. The stored clip only points
  // into that block, which must outlive it.
  MeasurePath(tri, size, count);
  std::vector<uint8_t> block(size);
  ASSERT_TRUE(SnapshotPath(block.data(), tri, size, count));
  StoredClip stored;
  stored.complexity = DC_COMPLEX;
  stored.path = reinterpret_cast<StoredPathRecord*>(block.data());
  stored.pathSize = size;
  stored.pathRecords = count;
  ASSERT_EQ(SelectClip(state, nullptr, nullptr, &stored), 1);
  EXPECT_EQ(Ops().back(), "SetClipReplace ClipRegion=0");
  ASSERT_EQ(SelectClip(state, Complex(Triangle(0)), nullptr, nullptr), 1);
  EXPECT_TRUE(Ops().empty());  // the engine's equal path is held
  StoredClip noPath;
  noPath.complexity = DC_COMPLEX;
  // A complex clip without a path counts as success and leaves the held clip alone.
  ASSERT_EQ(SelectClip(state, nullptr, nullptr, &noPath), 1);
  EXPECT_TRUE(Ops().empty());
  StoredClip rect;
  rect.complexity = DC_RECT;
  rect.bounds = {1, 2, 3, 4};
  ASSERT_EQ(SelectClip(state, nullptr, nullptr, &rect), 1);
  EXPECT_EQ(Ops().back(), "SetClipRectangle ClipRegion=0 BoundingBox=(1,2,3,4)");
  Stand::Engine::DestroyPath(tri);
}

TEST_F(ClipTest, OverlaysFollowTheirClipRule) {
  // W watermark drawn, H header or footer drawn, A watermark layer mode,
  // B other watermark mode, C booklet header-and-footer switch.
  PATHOBJ* path = Stand::Engine::CreatePath(Triangle(0));
  CLIPOBJ* clip = Rect(0, 0, 20, 20);
  // Tries all 32 mixes. For example, bits 5 (W and A) writes no clip but bits 1 (W alone) does;
  // bits 2 (H alone) writes none, but bits 18 (H and C) and bits 3 (W and H) do.
  for (int bits = 0; bits < 32; ++bits) {
    bool w = bits & 1, h = bits & 2, a = bits & 4, b = bits & 8, c = bits & 16;
    core.watermarkDrawing = w;
    core.headerFooterDrawing = h;
    core.watermarkLayerMode = a;
    core.otherWatermarkMode = b;
    core.bookletHeaderFooter = c;
    core.overlayDrawing = w || h;
    bool unclipped;
    if (h)
      unclipped = (!w || a || b) && !c;
    else
      unclipped = w && a;
    // Each round starts with nothing known about the device. Otherwise a clip held from the round
    // before would write nothing and pass for an unclipped one.
    state.clip.kind = kClipResetPending;
    state.xl.clipRectState = kClipRectUnknown;
    ASSERT_EQ(SelectPathClip(state, path, clip, kDrawStroke), 1);
    std::vector<std::string> ops = Ops();
    // Unclipped means no output at all: not even the pending reset is written.
    EXPECT_EQ(ops.empty(), unclipped) << "W" << w << " H" << h << " A" << a << " B" << b << " C" << c;
    if (!unclipped) {
      EXPECT_EQ(ops.back(), "SetClipRectangle ClipRegion=0 BoundingBox=(0,0,20,20)");
    }
  }
  Stand::Engine::DestroyPath(path);
}

TEST_F(ClipTest, AFillOfAnAxisRectangleUnderACuttingClipResetsTheClip) {
  PATHOBJ* box = Stand::Engine::CreatePath(
      {{PD_BEGINSUBPATH | PD_ENDSUBPATH | PD_CLOSEFIGURE, {Fx(0, 0), Fx(50, 0), Fx(50, 50), Fx(0, 50)}}});
  CLIPOBJ* clip = Rect(10, 10, 40, 40);
  // The box spans 0 to 50 and the clip 10 to 40, so the clip cuts it. The fill gets only the
  // reset, and the call still reports success.
  ASSERT_EQ(SelectPathClip(state, box, clip, kDrawFill), 1);
  EXPECT_EQ(Ops(), (std::vector<std::string>{"SetClipToPage"}));
  // Stroked, the same rectangle is clipped.
  ASSERT_EQ(SelectPathClip(state, box, clip, kDrawStroke), 1);
  EXPECT_EQ(Ops(), (std::vector<std::string>{"SetClipRectangle ClipRegion=0 BoundingBox=(10,10,40,40)"}));
  // Filled inside the clip: no clip at all.
  ASSERT_EQ(SelectPathClip(state, box, Rect(-1, -1, 60, 60), kDrawFill), 1);
  EXPECT_EQ(Ops(), (std::vector<std::string>{"SetClipToPage"}));
  Stand::Engine::DestroyPath(box);
}

TEST_F(ClipTest, AxisRectanglesAndCuttingClips) {
  // A match needs four points, a closed figure, no curves and a horizontal first edge. So tall,
  // the same square walked the other way round, is refused, and so is five, which repeats its
  // start point.
  POINTFIX sq[4] = {Fx(0, 0), Fx(5, 0), Fx(5, 5), Fx(0, 5)};
  POINTFIX tall[4] = {Fx(0, 0), Fx(0, 5), Fx(5, 5), Fx(5, 0)};  // starts with a vertical edge
  POINTFIX skew[4] = {Fx(0, 0), Fx(5, 1), Fx(5, 5), Fx(0, 5)};
  POINTFIX five[5] = {Fx(0, 0), Fx(5, 0), Fx(5, 5), Fx(0, 5), Fx(0, 0)};
  struct Row {
    PATHDATA pd;
    bool axis;
  } rows[] = {
      {{PD_BEGINSUBPATH | PD_CLOSEFIGURE, 4, sq}, true},
      {{PD_CLOSEFIGURE, 4, sq}, true},
      {{PD_BEGINSUBPATH, 4, sq}, false},
      {{PD_CLOSEFIGURE | PD_BEZIERS, 4, sq}, false},
      {{PD_CLOSEFIGURE, 4, tall}, false},
      {{PD_CLOSEFIGURE, 4, skew}, false},
      {{PD_CLOSEFIGURE, 5, five}, false},
      {{PD_CLOSEFIGURE, 4, nullptr}, false},
  };
  for (const Row& r : rows) EXPECT_EQ(IsAxisRectangle(r.pd), r.axis) << &r - rows;

  PATHOBJ* box = Stand::Engine::CreatePath({{PD_BEGINSUBPATH | PD_CLOSEFIGURE, {sq, sq + 4}}});
  PATHOBJ* two = Stand::Engine::CreatePath({{PD_BEGINSUBPATH | PD_CLOSEFIGURE, {sq, sq + 4}}, {PD_CLOSEFIGURE, {sq, sq + 4}}});
  PATHOBJ* tri = Stand::Engine::CreatePath(Triangle(0));
  CLIPOBJ* rect = Rect(1, 1, 4, 4);
  CLIPOBJ* complex = Complex(Triangle(0));
  RECTL out = {0, 0, 5, 5}, in = {2, 2, 3, 3};
  // The bounds decide, not the path's points: box reaches past rect in both cases, yet with in
  // (2,2,3,3) the answer is no. A null path leaves the bounds to decide alone, while a null clip,
  // null bounds, a complex clip, a second record or a triangle gives no.
  struct Cut {
    PATHOBJ* path;
    CLIPOBJ* clip;
    const RECTL* bounds;
    bool cutting;
  } cuts[] = {
      {nullptr, rect, &out, true}, {box, rect, &out, true},       {box, rect, &in, false},
      {box, rect, nullptr, false}, {box, complex, &out, false},   {two, rect, &out, false},
      {tri, rect, &out, false},    {box, nullptr, &out, false},
  };
  for (const Cut& c : cuts) EXPECT_EQ(IsRectClipCutting(c.path, c.clip, c.bounds), c.cutting) << &c - cuts;
  for (PATHOBJ* p : {box, two, tri}) Stand::Engine::DestroyPath(p);
}

}  // namespace
}  // namespace clip_test
}  // namespace Qvpf::Testing
