#include "stand/engine.h"
#include "stand/testing.h"
#include "windows.h"

namespace {

using Stand::Engine::PathRecord;

class EngineTest : public Stand::MachineTest {};

TEST_F(EngineTest, PathEnumerationGivesEveryRecordAndSaysWhenItIsTheLast) {
  std::vector<PathRecord> records = {
      {PD_BEGINSUBPATH, {{0, 0}, {160, 0}}},
      {PD_ENDSUBPATH | PD_CLOSEFIGURE | PD_BEZIERS, {{16, 16}, {32, 32}, {48, 48}}},
  };
  PATHOBJ* path = Stand::Engine::CreatePath(records);
  EXPECT_EQ(path->cCurves, 5u);
  EXPECT_TRUE(path->fl & PO_BEZIERS);
  PATHOBJ_vEnumStart(path);
  PATHDATA pd;
  EXPECT_TRUE(PATHOBJ_bEnum(path, &pd));
  EXPECT_EQ(pd.flags, ULONG(PD_BEGINSUBPATH));
  ASSERT_EQ(pd.count, 2u);
  EXPECT_EQ(pd.pptfx[1].x, 160);
  EXPECT_FALSE(PATHOBJ_bEnum(path, &pd));
  EXPECT_EQ(pd.count, 3u);
  EXPECT_EQ(pd.pptfx[2].y, 48);
  // Past the end: nothing more, and a restart begins again.
  EXPECT_FALSE(PATHOBJ_bEnum(path, &pd));
  EXPECT_EQ(pd.count, 0u);
  PATHOBJ_vEnumStart(path);
  EXPECT_TRUE(PATHOBJ_bEnum(path, &pd));
  RECTFX b;
  PATHOBJ_vGetBounds(path, &b);
  EXPECT_EQ(b.xLeft, 0);
  EXPECT_EQ(b.xRight, 160);
  EXPECT_EQ(b.yBottom, 48);
  // The engine owns this path: EngDeletePath leaves it alone.
  EngDeletePath(path);
  PATHOBJ_vEnumStart(path);
  EXPECT_TRUE(PATHOBJ_bEnum(path, &pd));
  Stand::Engine::DestroyPath(path);
  // A destroyed path is no longer followed.
  EXPECT_FALSE(PATHOBJ_bEnum(path, &pd));
}

TEST_F(EngineTest, ClipPathsAreCountedUntilDeleted) {
  CLIPOBJ* clip = Stand::Engine::CreateClip(DC_COMPLEX, {1, 2, 3, 4}, {{PD_BEGINSUBPATH, {{0, 0}}}});
  EXPECT_EQ(clip->iDComplexity, DC_COMPLEX);
  EXPECT_EQ(clip->rclBounds.right, 3);
  PATHOBJ* a = CLIPOBJ_ppoGetPath(clip);
  PATHOBJ* b = CLIPOBJ_ppoGetPath(clip);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(Stand::Engine::LivePathCount(), 2);
  EngDeletePath(a);
  EngDeletePath(a);  // twice: the second is ignored
  EXPECT_EQ(Stand::Engine::LivePathCount(), 1);
  Stand::Engine::FailGetPath(1);
  EXPECT_EQ(CLIPOBJ_ppoGetPath(clip), nullptr);
  EngDeletePath(b);
  EXPECT_EQ(Stand::Engine::LivePathCount(), 0);
  Stand::Engine::DestroyClip(clip);
}

TEST_F(EngineTest, LastErrorIsTheThreadsLastError) {
  EngSetLastError(ERROR_INVALID_PARAMETER);
  EXPECT_EQ(GetLastError(), DWORD(87));
  SetLastError(5);
  EXPECT_EQ(EngGetLastError(), 5u);
}

}  // namespace
