#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "stand/engine.h"
#include "stand/engine_font.h"
#include "stand/package_files.h"
#include "stand/testing.h"
#include "windows.h"

namespace {

using Stand::Engine::PathRecord;

class EngineTest : public Stand::MachineTest {};

TEST_F(EngineTest, PathEnumerationGivesEveryRecordAndSaysWhenItIsTheLast) {
  // Two points and three points, so cCurves is 5: it sums the points of the records, not the
  // segments. The PD_BEZIERS flag of the second record alone is enough to set PO_BEZIERS on the
  // whole path.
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
  // FALSE here still delivers a record. The return value says whether more follow, so a caller
  // must use pd before it looks at the result.
  EXPECT_FALSE(PATHOBJ_bEnum(path, &pd));
  EXPECT_EQ(pd.count, 3u);
  EXPECT_EQ(pd.pptfx[2].y, 48);
  // Past the end: nothing more, and a restart begins again.
  EXPECT_FALSE(PATHOBJ_bEnum(path, &pd));
  // The structure is zeroed before the end is checked, so nothing of the previous record remains
  // in it.
  EXPECT_EQ(pd.count, 0u);
  PATHOBJ_vEnumStart(path);
  EXPECT_TRUE(PATHOBJ_bEnum(path, &pd));
  // The bounds cover all records wherever the enumeration stands: x runs from 0 to 160, y from 0
  // to 48.
  RECTFX b;
  PATHOBJ_vGetBounds(path, &b);
  EXPECT_EQ(b.xLeft, 0);
  EXPECT_EQ(b.xRight, 160);
  EXPECT_EQ(b.yBottom, 48);
  // The engine owns this path: EngDeletePath leaves it alone.
  EngDeletePath(path);
  // The path still enumerates because EngDeletePath frees just those paths that came from
  // CLIPOBJ_ppoGetPath.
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
  // Two calls give two separate copies of the clip's path, so the pointers differ and both count
  // as live.
  PATHOBJ* a = CLIPOBJ_ppoGetPath(clip);
  PATHOBJ* b = CLIPOBJ_ppoGetPath(clip);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(Stand::Engine::LivePathCount(), 2);
  EngDeletePath(a);
  EngDeletePath(a);  // twice: the second is ignored
  EXPECT_EQ(Stand::Engine::LivePathCount(), 1);
  // Armed for a single call. The failed call creates nothing, so the count stays at 1 and deleting
  // b brings it to 0.
  Stand::Engine::FailGetPath(1);
  EXPECT_EQ(CLIPOBJ_ppoGetPath(clip), nullptr);
  EngDeletePath(b);
  EXPECT_EQ(Stand::Engine::LivePathCount(), 0);
  Stand::Engine::DestroyClip(clip);
}

TEST_F(EngineTest, LastErrorIsTheThreadsLastError) {
  EngSetLastError(ERROR_INVALID_PARAMETER);
  EXPECT_EQ(GetLastError(), DWORD(87));
  // The other direction: a value set through the Win32 call is read back through the engine's.
  SetLastError(5);
  EXPECT_EQ(EngGetLastError(), 5u);
}

int g_realized = 0;
// The hook under test. It reserves room for two ULONGs on the brush and stores the hatch in the
// first, so the test can tell from the realization which brush it was made for. Returning FALSE
// reports that there is no realization.
BOOL RealizeRecording(BRUSHOBJ* brush, SURFOBJ*, SURFOBJ*, SURFOBJ*, XLATEOBJ*, ULONG hatch) {
  ++g_realized;
  auto* p = static_cast<ULONG*>(BRUSHOBJ_pvAllocRbrush(brush, 8));
  if (!p) return FALSE;
  p[0] = hatch;
  return TRUE;
}

TEST_F(EngineTest, ABrushIsRealizedOnceThroughTheDriversHook) {
  // The counter is a global, so it is reset before it is compared with an exact number.
  g_realized = 0;
  BRUSHOBJ* brush = Stand::Engine::CreateBrush(0xFFFFFFFF, 3);
  EXPECT_EQ(BRUSHOBJ_pvGetRbrush(brush), nullptr) << "no hook yet";
  Stand::Engine::SetRealizeBrushHook(RealizeRecording);
  auto* r = static_cast<ULONG*>(BRUSHOBJ_pvGetRbrush(brush));
  ASSERT_TRUE(r);
  EXPECT_EQ(r[0], 3u);
  // The same pointer and an unchanged counter show that the second request is answered from the
  // stored realization.
  EXPECT_EQ(BRUSHOBJ_pvGetRbrush(brush), r);
  EXPECT_EQ(g_realized, 1);
  // A failed allocation leaves the brush without a realization.
  BRUSHOBJ* other = Stand::Engine::CreateBrush(0xFFFFFFFF, 1);
  // Only the first allocation fails. The next request for the same brush runs the hook again and
  // succeeds, so a failure is not remembered.
  Stand::Engine::FailAllocRbrush(1);
  EXPECT_EQ(BRUSHOBJ_pvGetRbrush(other), nullptr);
  EXPECT_TRUE(BRUSHOBJ_pvGetRbrush(other));
  // A brush the engine does not know is refused.
  BRUSHOBJ foreign = {};
  // This brush lives on the stack and was not made by CreateBrush.
  EXPECT_EQ(BRUSHOBJ_pvGetRbrush(&foreign), nullptr);
  EXPECT_EQ(BRUSHOBJ_pvAllocRbrush(&foreign, 8), nullptr);
  Stand::Engine::DestroyBrush(other);
  Stand::Engine::DestroyBrush(brush);
}

TEST_F(EngineTest, TranslationsTransformsAndTheEnginesOwnBlits) {
  ULONG table[2] = {0x112233, 0x445566};
  XLATEOBJ x = {};
  x.flXlate = XO_TABLE;
  x.cEntries = 2;
  x.pulXlate = table;
  EXPECT_EQ(XLATEOBJ_iXlate(&x, 1), 0x445566u);
  EXPECT_EQ(XLATEOBJ_iXlate(&x, 2), 0xFFFFFFFFu) << "beyond the table";
  // Without a translation object the colour passes through unchanged.
  EXPECT_EQ(XLATEOBJ_iXlate(nullptr, 0x123456), 0x123456u);
  // The complexity follows from the matrix: a shift of 5 alone is GX_OFFSET, a diagonal of 2 and 1
  // is GX_SCALE, and a nonzero off-diagonal term such as 0.5 makes it GX_GENERAL.
  struct Case {
    XFORML m;
    ULONG complexity;
  } cases[] = {{{1, 0, 0, 1, 0, 0}, GX_IDENTITY}, {{1, 0, 0, 1, 5, 0}, GX_OFFSET},
               {{2, 0, 0, 1, 0, 0}, GX_SCALE},   {{1, 0.5f, 0, 1, 0, 0}, GX_GENERAL}};
  for (const Case& c : cases) {
    XFORMOBJ* xo = Stand::Engine::CreateXform(c.m);
    XFORML out = {};
    EXPECT_EQ(XFORMOBJ_iGetXform(xo, &out), c.complexity);
    EXPECT_EQ(out.eM11, c.m.eM11);
    Stand::Engine::DestroyXform(xo);
  }
  RECTL d{1, 2, 3, 4};
  BLENDOBJ blend = {{AC_SRC_OVER, 0, 128, 0}};
  EXPECT_TRUE(EngBitBlt(nullptr, nullptr, nullptr, nullptr, nullptr, &d, nullptr, nullptr, nullptr, nullptr, 0xCCAA));
  // Turns the result of the following calls to FALSE. They are recorded all the same, which is why
  // four calls are expected below although three of them fail.
  Stand::Engine::SetEngineResult(FALSE);
  EXPECT_FALSE(EngStretchBltROP(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &d, nullptr, nullptr,
                                HALFTONE, nullptr, 0xAAF0));
  EXPECT_FALSE(EngTransparentBlt(nullptr, nullptr, nullptr, nullptr, &d, nullptr, 7, 0));
  EXPECT_FALSE(EngAlphaBlend(nullptr, nullptr, nullptr, nullptr, &d, nullptr, &blend));
  const auto calls = Stand::Engine::EngineCalls();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].service, "EngBitBlt");
  EXPECT_EQ(calls[0].rop4, 0xCCAAu);
  EXPECT_EQ(calls[1].mode, ULONG(HALFTONE));
  EXPECT_EQ(calls[2].transparent, 7u);
  EXPECT_EQ(calls[3].blend.SourceConstantAlpha, 128);
  EXPECT_EQ(calls[3].dest.bottom, 4);
}

TEST_F(EngineTest, EraseLineGradientAndParallelogramServicesAreRecorded) {
  // Starts from an empty list so that index 0 is the first call made here. The result is set to
  // TRUE for the same reason: another test sets it to FALSE.
  Stand::Engine::ClearEngineCalls();
  Stand::Engine::SetEngineResult(TRUE);
  RECTL r{10, 20, 30, 40};
  TRIVERTEX v[2] = {};
  EXPECT_TRUE(EngEraseSurface(nullptr, &r, 0xFFFFFFFF));
  EXPECT_TRUE(EngLineTo(nullptr, nullptr, nullptr, 1, 2, 3, 4, nullptr, 13));
  EXPECT_TRUE(EngGradientFill(nullptr, nullptr, nullptr, v, 2, nullptr, 1, &r, nullptr, 0));
  EXPECT_TRUE(EngPlgBlt(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &r, nullptr, 3));
  const auto calls = Stand::Engine::EngineCalls();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].service, "EngEraseSurface");
  EXPECT_EQ(calls[0].color, 0xFFFFFFFFu);
  EXPECT_EQ(calls[0].dest.right, 30);
  EXPECT_EQ(calls[1].service, "EngLineTo");
  // A line has no destination rectangle, so its ends (1, 2) and (3, 4) are read back through dest:
  // the first x as left, the last y as bottom.
  EXPECT_EQ(calls[1].dest.left, 1);
  EXPECT_EQ(calls[1].dest.bottom, 4);
  EXPECT_EQ(calls[1].color, 13u);
  EXPECT_EQ(calls[2].service, "EngGradientFill");
  // This is the number of vertices, 2, and not the number of mesh entries, which is 1.
  EXPECT_EQ(calls[2].count, 2u);
  EXPECT_EQ(calls[3].service, "EngPlgBlt");
  EXPECT_EQ(calls[3].mode, 3u);
}

}  // namespace

namespace {

// Counts the set pixels of a one-bit bitmap whose rows are padded to whole bytes, highest bit
// leftmost. With a width of 10 the stride is 2, and pixel 9 is found in byte 1 after a shift by 6.
int SetBits(const GLYPHBITS* gb) {
  const LONG stride = (gb->sizlBitmap.cx + 7) / 8;
  int n = 0;
  for (LONG y = 0; y < gb->sizlBitmap.cy; ++y)
    for (LONG x = 0; x < gb->sizlBitmap.cx; ++x) n += (gb->aj[y * stride + x / 8] >> (7 - x % 8)) & 1;
  return n;
}

TEST_F(EngineTest, GlyphBitsFollowTheFontsSizeAndOrientation) {
  const std::vector<uint8_t> file = Stand::PackageFileBytes("fonts-dejavu-core", "/DejaVuSans.ttf");
  ASSERT_FALSE(file.empty()) << "fonts-dejavu-core is not installed";
  // 2048 units to the em; 0.05 pixels a unit is an em of 102 pixels.
  XFORMOBJ* upright = Stand::Engine::CreateXform({0.05f, 0, 0, 0.05f, 0, 0});
  // Maps a step to the right (1, 0) to (0, -0.05), which is up on a y-down device.
  XFORMOBJ* turned = Stand::Engine::CreateXform({0, -0.05f, 0.05f, 0, 0, 0});  // 90 degrees
  FONTOBJ* a = Stand::Engine::CreateFontObj(0, upright, FO_TYPE_TRUETYPE);
  FONTOBJ* b = Stand::Engine::CreateFontObj(0, turned, FO_TYPE_TRUETYPE);
  // One font draws from its file and the other from a glyph source, so both inputs are covered.
  // The bytes are not copied, so the vector must outlive both fonts.
  Stand::Engine::SetFontObjFile(a, file.data(), static_cast<ULONG>(file.size()));
  Stand::Engine::SetFontObjGlyphSource(b, file.data(), static_cast<ULONG>(file.size()));
  HGLYPH h = 43;  // 'H'
  PVOID out = nullptr;
  ASSERT_EQ(FONTOBJ_cGetGlyphs(a, FO_GLYPHBITS, 1, &h, &out), 1u);
  // Copies the header because a later draw with the same font replaces the buffer. The rows of
  // pixels are not part of this copy, so they are counted through the original pointer.
  const GLYPHBITS up = *static_cast<GLYPHDATA*>(out)->gdf.pgb;
  EXPECT_EQ(static_cast<GLYPHDATA*>(out)->hg, 43u);
  // The cap height of DejaVu Sans is 1493 units: 75 pixels above the baseline.
  EXPECT_NEAR(up.sizlBitmap.cy, 75, 1);
  EXPECT_NEAR(up.ptlOrigin.y, -75, 1);
  EXPECT_GT(up.ptlOrigin.x, 0);
  EXPECT_GT(SetBits(static_cast<GLYPHDATA*>(out)->gdf.pgb), 1000);
  // fxD is in sixteenths of a pixel; 1540 units at 0.05 are 77 pixels.
  EXPECT_NEAR(static_cast<GLYPHDATA*>(out)->fxD / 16.0, 1540 * 0.05, 1) << "the advance";

  ASSERT_EQ(FONTOBJ_cGetGlyphs(b, FO_GLYPHBITS, 1, &h, &out), 1u);
  const GLYPHBITS* side = static_cast<GLYPHDATA*>(out)->gdf.pgb;
  EXPECT_EQ(side->sizlBitmap.cx, up.sizlBitmap.cy) << "turned a quarter to the left";
  EXPECT_EQ(side->sizlBitmap.cy, up.sizlBitmap.cx);
  EXPECT_NEAR(side->ptlOrigin.x, -75, 1) << "the top of the letter points left";

  HGLYPH space = 3;
  ASSERT_EQ(FONTOBJ_cGetGlyphs(a, FO_GLYPHBITS, 1, &space, &out), 1u);
  EXPECT_EQ(static_cast<GLYPHDATA*>(out)->gdf.pgb->sizlBitmap.cx, 1) << "a blank cell";
  EXPECT_EQ(SetBits(static_cast<GLYPHDATA*>(out)->gdf.pgb), 0);

  // A glyph index at or above the face's glyph count is refused, and the output pointer is
  // cleared.
  HGLYPH past = 60000;
  EXPECT_EQ(FONTOBJ_cGetGlyphs(a, FO_GLYPHBITS, 1, &past, &out), 0u);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(FONTOBJ_cGetGlyphs(a, FO_PATHOBJ, 1, &h, &out), 0u);
  FONTOBJ* none = Stand::Engine::CreateFontObj(0, upright, FO_TYPE_TRUETYPE);
  EXPECT_EQ(FONTOBJ_cGetGlyphs(none, FO_GLYPHBITS, 1, &h, &out), 0u) << "no face to draw from";
  const uint8_t junk[64] = {1, 2, 3};
  Stand::Engine::SetFontObjFile(none, junk, sizeof junk);
  EXPECT_EQ(FONTOBJ_cGetGlyphs(none, FO_GLYPHBITS, 1, &h, &out), 0u) << "not a font";
  FONTOBJ foreign = {};
  EXPECT_EQ(FONTOBJ_cGetGlyphs(&foreign, FO_GLYPHBITS, 1, &h, &out), 0u);
  Stand::Engine::DestroyFontObj(none);
  Stand::Engine::DestroyFontObj(a);
  Stand::Engine::DestroyFontObj(b);
  // The transforms go last because the fonts hold plain pointers to them.
  Stand::Engine::DestroyXform(upright);
  Stand::Engine::DestroyXform(turned);
}

TEST_F(EngineTest, StringsHandOutTheirGlyphsInBatches) {
  std::vector<GLYPHPOS> glyphs;
  for (LONG i = 0; i < 5; ++i) glyphs.push_back({static_cast<HGLYPH>(10 + i), nullptr, {100 + 10 * i, 50}});
  STROBJ* str = Stand::Engine::CreateStrObj(glyphs, u"abcde", 2, SO_HORIZONTAL);
  EXPECT_EQ(str->pgp, nullptr);
  EXPECT_EQ(str->cGlyphs, 5u);
  // The second round proves that STROBJ_vEnumStart rewinds the string.
  for (int round = 0; round < 2; ++round) {
    STROBJ_vEnumStart(str);
    std::vector<ULONG> counts;
    std::vector<HGLYPH> seen;
    BOOL more = TRUE;
    // The batch is stored before the result is tested, since the last one arrives with FALSE: 2
    // and TRUE, 2 and TRUE, 1 and FALSE.
    while (more) {
      ULONG c = 0;
      GLYPHPOS* p = nullptr;
      more = STROBJ_bEnum(str, &c, &p);
      counts.push_back(c);
      for (ULONG i = 0; i < c; ++i) seen.push_back(p[i].hg);
    }
    EXPECT_EQ(counts, (std::vector<ULONG>{2, 2, 1}));
    EXPECT_EQ(seen, (std::vector<HGLYPH>{10, 11, 12, 13, 14}));
  }
  ULONG c = 0;
  GLYPHPOS* p = nullptr;
  EXPECT_EQ(STROBJ_bEnum(str, &c, &p), FALSE) << "past the end";
  EXPECT_EQ(c, 0u);
  // A missing output pointer is an error and has its own value, distinct from the FALSE that marks
  // the end.
  EXPECT_EQ(STROBJ_bEnum(str, nullptr, &p), static_cast<BOOL>(DDI_ERROR));
  Stand::Engine::DestroyStrObj(str);

  STROBJ plain = {};
  plain.cGlyphs = 5;
  plain.pgp = glyphs.data();
  EXPECT_EQ(STROBJ_bEnum(&plain, &c, &p), FALSE) << "all at once";
  EXPECT_EQ(c, 5u);
  EXPECT_EQ(p, glyphs.data());
}

}  // namespace
