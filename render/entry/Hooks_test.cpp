// The hooks over a render record reached as the engine reaches it: surface,
// the core's device object, the per-device object, the record.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "DeviceState.h"
#include "DocumentFlow.h"
#include "OemUni.h"
#include "OutputChannel.h"
#include "font_test_support.h"
#include "stand/engine.h"
#include "stand/engine_font.h"
#include "stand/testing.h"
#include "win/winddi_draw.h"

namespace Rk {
namespace {

// Each test gets a fresh render record behind a hand-built surface, and most hooks are fetched
// from the full table by index, so that the table's entries are tested along with the bodies. The
// chain runs from surface_.dhpdev to devobj_, from devobj_.pdevOEM to object_ and from
// object_.pdev to pdev_. Tests steer the outcome by changing tags, flags and job state on pdev_,
// and read back the last error or the engine calls that the Stand support recorded. The later
// tests call document-flow functions directly on the record, without going through a hook.
class HookTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    Stand::MachineTest::SetUp();
    // Process attach comes before the record is created, and the chain is linked only after both
    // record assertions have held.
    RenderProcessAttach(nullptr);
    pdev_ = NewRenderPdev();
    ASSERT_NE(pdev_, nullptr);
    ASSERT_TRUE(AttachDocumentServices(pdev_));
    object_.pdev = pdev_;
    devobj_.pdevOEM = &object_;
    surface_.dhpdev = reinterpret_cast<DHPDEV>(&devobj_);
    surface_.iType = STYPE_DEVICE;
    ULONG count = 0;
    // The full table is asked for, since the short one lacks the line and gradient hooks that a
    // test below looks up.
    table_ = GetHookTable(true, &count);
    count_ = count;
  }
  void TearDown() override {
    // object_ is a fixture member and outlives the record, so the link is cut before the record is
    // freed.
    object_.pdev = nullptr;
    FreeRenderPdev(pdev_);
    Stand::MachineTest::TearDown();
  }
  template <class F>
  F Hook(ULONG index) {
    // F has to repeat the hook's exact signature, because the cast from PFN checks nothing. An
    // index that is not in the table is recorded as a failure.
    for (ULONG i = 0; i < count_; ++i)
      if (table_[i].iFunc == index) return reinterpret_cast<F>(table_[i].pfn);
    ADD_FAILURE() << "no hook " << index;
    return nullptr;
  }
  // One offered device font whose code 'A' is 1229 units wide.
  void OfferOneFont() {
    fonts_.Add(Qvpf::Testing::Spec{});
    std::vector<uint8_t>& block = fonts_.records[0].block;
    uint32_t table = 0;
    // The width table's offset is stored at byte 63 of the block, which is not aligned for a
    // 32-bit read; hence the copy.
    std::memcpy(&table, block.data() + 63, 4);
    // Widths start 6 bytes into the table, two bytes each, from code 32 on. 'A' is 65, so its
    // width lies 6 + 2 x 33 = 72 bytes past the start.
    const size_t at = table + 6 + 2 * ('A' - 32);
    // Low byte first: 1229 is 0x04CD, stored as 0xCD and then 0x04.
    block[at] = 1229 & 0xFF;
    block[at + 1] = 1229 >> 8;
    pdev_->fonts.source = &fonts_;
    // The width is patched before this call, which builds the offered list from the source.
    ASSERT_EQ(Qvpf::BuildDeviceFontList(pdev_->fonts), 1);
    ASSERT_EQ(pdev_->fonts.offeredCount, 1u);
  }
  DHPDEV Device() { return reinterpret_cast<DHPDEV>(&devobj_); }

  RenderPdev* pdev_ = nullptr;
  COemPdev object_;
  DEVOBJ devobj_{};
  SURFOBJ surface_{};
  const DRVFN* table_ = nullptr;
  ULONG count_ = 0;
  // Held by the fixture so that the source still exists when TearDown frees the record pointing at
  // it.
  Qvpf::Testing::FakeSource fonts_;
};

TEST_F(HookTest, AdvanceWidthsAreRoundedToWholeDevicePixelsInTwentyEightFour) {
  OfferOneFont();
  // Under the identity one font unit is one pixel, so the expected widths are simply units x 16.
  XFORMOBJ* identity = Stand::Engine::CreateXform(XFORML{1, 0, 0, 1, 0, 0});
  FONTOBJ* font = Stand::Engine::CreateFontObj(1, identity);
  // The low 16 bits of a glyph handle name the code.
  HGLYPH glyphs[3] = {'A', 0x10000 | 'A', 0x7F};
  USHORT widths[3] = {};
  ASSERT_TRUE(DrvQueryAdvanceWidths(Device(), font, 0, glyphs, widths, 3));
  // (65536 x 1229) >> 12 = 19664, + 8 = 19672, low four bits cleared.
  EXPECT_EQ(widths[0], 19664);
  // 0x10041 gives the same width as 0x41, which shows that the high bits of the handle are
  // dropped.
  EXPECT_EQ(widths[1], 19664);
  // A code outside the width table takes the font's default width.
  const IFIMETRICS* ifi = Qvpf::DeviceFontMetrics(pdev_->fonts, 1);
  ASSERT_NE(ifi, nullptr);
  // The expected value repeats the hook's own arithmetic, with the average width in place of a
  // table width.
  EXPECT_EQ(widths[2], USHORT(((int64_t(65536) * ifi->fwdAveCharWidth >> 12) + 8) & ~0xF));

  // The other arguments are still good ones here; an empty count does not excuse a bad one.
  EXPECT_TRUE(DrvQueryAdvanceWidths(Device(), font, 0, glyphs, widths, 0)) << "no glyphs";
  EXPECT_FALSE(DrvQueryAdvanceWidths(Device(), font, 2, glyphs, widths, 1)) << "mode 2";
  // A font object without a transform passes the argument check and fails only at the transform
  // lookup.
  FONTOBJ* bare = Stand::Engine::CreateFontObj(1, nullptr);
  EXPECT_FALSE(DrvQueryAdvanceWidths(Device(), bare, 0, glyphs, widths, 1)) << "no transform";
  // Only one font is offered, so face 2 is the first one past the end.
  FONTOBJ* other = Stand::Engine::CreateFontObj(2, identity);
  // Cleared first, so that the error read afterwards must come from this call.
  EngSetLastError(0);
  EXPECT_FALSE(DrvQueryAdvanceWidths(Device(), other, 0, glyphs, widths, 1)) << "face past the count";
  EXPECT_EQ(EngGetLastError(), ULONG(ERROR_INVALID_PARAMETER));
  Stand::Engine::DestroyFontObj(other);
  Stand::Engine::DestroyFontObj(bare);
  Stand::Engine::DestroyFontObj(font);
  Stand::Engine::DestroyXform(identity);
}

TEST_F(HookTest, QueryFontAnswersOnlyFacesFromOneToTheCount) {
  OfferOneFont();
  // The two faces just outside the valid range, which is 1 to 1 with a single font offered.
  for (ULONG face : {0u, 2u}) {
    // A nonzero start makes it visible that the hook clears the id even when it refuses.
    ULONG_PTR id = 77;
    EngSetLastError(0);
    EXPECT_EQ(DrvQueryFont(Device(), 0, face, &id), nullptr) << face;
    EXPECT_EQ(EngGetLastError(), ULONG(ERROR_INVALID_PARAMETER)) << face;
    EXPECT_EQ(id, 0u) << face;
    EXPECT_EQ(DrvQueryFontTree(Device(), 0, face, QFT_GLYPHSET, &id), nullptr) << face;
  }
  ULONG_PTR id = 77;
  // Compares addresses: the query hands out the metrics pointer itself and not a copy.
  EXPECT_EQ(DrvQueryFont(Device(), 0, 1, &id), Qvpf::DeviceFontMetrics(pdev_->fonts, 1));
  EXPECT_EQ(id, 0u);
  // The face is valid here, so null means an absent table and not a refusal.
  EXPECT_EQ(DrvQueryFontTree(Device(), 0, 1, QFT_KERNPAIRS, &id), nullptr) << "no kerning pairs";
  EXPECT_EQ(DrvQueryFontTree(Device(), 0, 1, QFT_LIGATURES, &id), nullptr) << "no such mode";
}

TEST_F(HookTest, KerningPairsOfAFontThatHasThem) {
  Qvpf::Testing::Spec spec;
  spec.kerning = {{'A', 'V', 0xF0, 0xFF}};
  fonts_.Add(spec);
  pdev_->fonts.source = &fonts_;
  ASSERT_EQ(Qvpf::BuildDeviceFontList(pdev_->fonts), 1);
  ULONG_PTR id = 0;
  // The pairs are read in place from the font's block, so nothing has to be released afterwards.
  auto* pairs = static_cast<FD_KERNINGPAIR*>(DrvQueryFontTree(Device(), 0, 1, QFT_KERNPAIRS, &id));
  ASSERT_NE(pairs, nullptr);
  // Only the two character codes are compared; the kerning amount is not covered by this test.
  EXPECT_EQ(pairs[0].wcFirst, u'A');
  EXPECT_EQ(pairs[0].wcSecond, u'V');
}

TEST_F(HookTest, CopyBitsFromADeviceSurfaceErasesTheRectangleToWhite) {
  Stand::Engine::ClearEngineCalls();
  // The hook returns the erase's own result, so the engine has to be told to succeed for the TRUE
  // expected below.
  Stand::Engine::SetEngineResult(TRUE);
  SURFOBJ source{};
  source.iType = STYPE_DEVICE;
  RECTL rect{5, 6, 70, 80};
  POINTL from{0, 0};
  auto copy = Hook<BOOL(APIENTRY*)(SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*)>(INDEX_DrvCopyBits);
  EXPECT_TRUE(copy(&surface_, &source, nullptr, nullptr, &rect, &from));
  const auto calls = Stand::Engine::EngineCalls();
  // Exactly one engine call: the erase takes the place of the copy and does not precede one.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].service, "EngEraseSurface");
  EXPECT_EQ(calls[0].color, 0xFFFFFFFFu);
  // One edge from each corner shows that the rectangle reaches the engine unchanged.
  EXPECT_EQ(calls[0].dest.left, 5);
  EXPECT_EQ(calls[0].dest.bottom, 80);
  // Refused before the source's type is read, which a null source would not survive.
  EXPECT_FALSE(copy(&surface_, nullptr, nullptr, nullptr, &rect, &from)) << "no source";
  EXPECT_FALSE(copy(&surface_, &source, nullptr, nullptr, nullptr, &from)) << "no rectangle";
}

TEST_F(HookTest, EngineDrawnHooksHandTheCallOnAndAnswerTrue) {
  Stand::Engine::ClearEngineCalls();
  // The engine is made to fail, so a TRUE below can only be the hook's own answer.
  Stand::Engine::SetEngineResult(FALSE);
  RECTL rect{0, 0, 10, 10};
  TRIVERTEX v[2] = {};
  auto line = Hook<BOOL(APIENTRY*)(SURFOBJ*, CLIPOBJ*, BRUSHOBJ*, LONG, LONG, LONG, LONG, RECTL*, MIX)>(
      INDEX_DrvLineTo);
  auto gradient = Hook<BOOL(APIENTRY*)(SURFOBJ*, CLIPOBJ*, XLATEOBJ*, TRIVERTEX*, ULONG, PVOID, ULONG, RECTL*,
                                       POINTL*, ULONG)>(INDEX_DrvGradientFill);
  EXPECT_TRUE(line(&surface_, nullptr, nullptr, 1, 2, 3, 4, &rect, 13));
  EXPECT_TRUE(gradient(&surface_, nullptr, nullptr, v, 2, nullptr, 1, &rect, nullptr, 0));
  const auto calls = Stand::Engine::EngineCalls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].service, "EngLineTo");
  EXPECT_EQ(calls[1].service, "EngGradientFill");
  // Put back so that the failing answer ends with the calls it was meant for.
  Stand::Engine::SetEngineResult(TRUE);
  auto glyphMode = Hook<ULONG(APIENTRY*)(DHPDEV, FONTOBJ*)>(INDEX_DrvGetGlyphMode);
  // The null font is accepted because the hook reads neither argument.
  EXPECT_EQ(glyphMode(Device(), nullptr), 1u);
}

TEST_F(HookTest, AnUntaggedRecordFailsEveryHookThatReachesIt) {
  OfferOneFont();
  // Clearing one tag is enough to fail the record while the chain leading to it stays whole. The
  // arguments below get past the hooks' own checks, so each refusal comes from the tag.
  pdev_->tailTag = 0;
  SURFOBJ bitmap{};
  bitmap.iType = STYPE_BITMAP;
  RECTL rect{0, 0, 10, 10};
  POINTL point{0, 0};
  PATHOBJ path{};
  // With fl zero the line is not geometric, so the null transform passes the stroke hooks'
  // argument check and the call gets as far as the tag test.
  LINEATTRS lineAttrs{};
  BRUSHOBJ brush{};
  // Checks the result and the last error together, then clears the error so that one refusal
  // cannot vouch for the next.
  auto expectRefused = [](BOOL result, const char* what) {
    EXPECT_FALSE(result) << what;
    EXPECT_EQ(EngGetLastError(), ULONG(ERROR_INVALID_PARAMETER)) << what;
    EngSetLastError(0);
  };
  // Clears whatever the set-up left behind, for the first check.
  EngSetLastError(0);
  expectRefused(Hook<BOOL(APIENTRY*)(SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*)>(INDEX_DrvCopyBits)(
                    &surface_, &bitmap, nullptr, nullptr, &rect, &point),
                "DrvCopyBits");
  expectRefused(Hook<BOOL(APIENTRY*)(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*, POINTL*,
                                     BRUSHOBJ*, POINTL*, ROP4)>(INDEX_DrvBitBlt)(
                    &surface_, &bitmap, nullptr, nullptr, nullptr, &rect, &point, nullptr, &brush, nullptr, 0xCCCC),
                "DrvBitBlt");
  expectRefused(Hook<BOOL(APIENTRY*)(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, COLORADJUSTMENT*, POINTL*,
                                     RECTL*, RECTL*, POINTL*, ULONG)>(INDEX_DrvStretchBlt)(
                    &surface_, &bitmap, nullptr, nullptr, nullptr, nullptr, nullptr, &rect, &rect, nullptr, 3),
                "DrvStretchBlt");
  expectRefused(
      Hook<BOOL(APIENTRY*)(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, COLORADJUSTMENT*, POINTL*, RECTL*,
                           RECTL*, POINTL*, ULONG, BRUSHOBJ*, ROP4)>(INDEX_DrvStretchBltROP)(
          &surface_, &bitmap, nullptr, nullptr, nullptr, nullptr, nullptr, &rect, &rect, nullptr, 3, &brush, 0xCCCC),
      "DrvStretchBltROP");
  expectRefused(Hook<BOOL(APIENTRY*)(SURFOBJ*, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, POINTL*, LINEATTRS*, MIX)>(
                    INDEX_DrvStrokePath)(&surface_, &path, nullptr, nullptr, &brush, &point, &lineAttrs, 13),
                "DrvStrokePath");
  expectRefused(Hook<BOOL(APIENTRY*)(SURFOBJ*, PATHOBJ*, CLIPOBJ*, BRUSHOBJ*, POINTL*, MIX, FLONG)>(
                    INDEX_DrvFillPath)(&surface_, &path, nullptr, &brush, &point, 13, 0),
                "DrvFillPath");
  expectRefused(Hook<BOOL(APIENTRY*)(SURFOBJ*, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, LINEATTRS*, BRUSHOBJ*,
                                     POINTL*, MIX, FLONG)>(INDEX_DrvStrokeAndFillPath)(
                    &surface_, &path, nullptr, nullptr, &brush, &lineAttrs, &brush, &point, 13, 0),
                "DrvStrokeAndFillPath");
  expectRefused(Hook<BOOL(APIENTRY*)(SURFOBJ*, STROBJ*, FONTOBJ*, CLIPOBJ*, RECTL*, RECTL*, BRUSHOBJ*, BRUSHOBJ*,
                                     POINTL*, MIX)>(INDEX_DrvTextOut)(&surface_, nullptr, nullptr, nullptr, nullptr,
                                                                      nullptr, &brush, nullptr, &point, 13),
                "DrvTextOut");
  // The record is looked up through the target, the second argument; the pattern surface has no
  // device behind it.
  expectRefused(Hook<BOOL(APIENTRY*)(BRUSHOBJ*, SURFOBJ*, SURFOBJ*, SURFOBJ*, XLATEOBJ*, ULONG)>(
                    INDEX_DrvRealizeBrush)(&brush, &surface_, &bitmap, nullptr, nullptr, 0xFFFFFFFF),
                "DrvRealizeBrush");
  BLENDOBJ blend{};
  expectRefused(Hook<BOOL(APIENTRY*)(SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, RECTL*, BLENDOBJ*)>(
                    INDEX_DrvAlphaBlend)(&surface_, &bitmap, nullptr, nullptr, &rect, &rect, &blend),
                "DrvAlphaBlend");
  expectRefused(Hook<BOOL(APIENTRY*)(SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, RECTL*, ULONG, ULONG)>(
                    INDEX_DrvTransparentBlt)(&surface_, &bitmap, nullptr, nullptr, &rect, &rect, 0, 0),
                "DrvTransparentBlt");
  // A writable array, because the hook takes a non-const string.
  WCHAR name[] = u"doc";
  // These four hooks only forward, so this also covers the checks inside the OEM functions.
  expectRefused(Hook<BOOL(APIENTRY*)(SURFOBJ*, LPWSTR, DWORD)>(INDEX_DrvStartDoc)(&surface_, name, 0), "DrvStartDoc");
  expectRefused(Hook<BOOL(APIENTRY*)(SURFOBJ*)>(INDEX_DrvStartPage)(&surface_), "DrvStartPage");
  expectRefused(Hook<BOOL(APIENTRY*)(SURFOBJ*)>(INDEX_DrvSendPage)(&surface_), "DrvSendPage");
  expectRefused(Hook<BOOL(APIENTRY*)(SURFOBJ*, FLONG)>(INDEX_DrvEndDoc)(&surface_, 0), "DrvEndDoc");

  ULONG_PTR id = 0;
  // Face 1 is offered, so only the broken tag can make these queries answer null.
  EXPECT_EQ(DrvQueryFont(Device(), 0, 1, &id), nullptr);
  EXPECT_EQ(DrvQueryFontTree(Device(), 0, 1, QFT_GLYPHSET, &id), nullptr);
  XFORMOBJ* identity = Stand::Engine::CreateXform(XFORML{1, 0, 0, 1, 0, 0});
  FONTOBJ* font = Stand::Engine::CreateFontObj(1, identity);
  HGLYPH glyph = 'A';
  USHORT width = 0;
  // Mode, glyph and font match a call that succeeds in the widths test, which leaves the tag as
  // the only difference.
  expectRefused(DrvQueryAdvanceWidths(Device(), font, 0, &glyph, &width, 1), "DrvQueryAdvanceWidths");
  GLYPHDATA data{};
  auto fontData = Hook<LONG(APIENTRY*)(DHPDEV, FONTOBJ*, ULONG, HGLYPH, GLYPHDATA*, PVOID, ULONG)>(
      INDEX_DrvQueryFontData);
  // This query reports failure as -1, so it cannot go through the helper, which expects FALSE.
  EXPECT_EQ(fontData(Device(), font, QFD_GLYPHANDBITMAP, glyph, &data, nullptr, 0), -1);
  Stand::Engine::DestroyFontObj(font);
  Stand::Engine::DestroyXform(identity);
  // TearDown frees the record next, so the tag is restored first.
  pdev_->tailTag = kRenderTag;
}

TEST_F(HookTest, OverlayLayersFollowTheSnapshotsWatermarks) {
  EXPECT_EQ(IsOverlayDrawing(nullptr), 0);
  EXPECT_EQ(SetOverlayLayer(pdev_, TRUE, FALSE), -1) << "no sheet open";
  // The sheet is open now, so the next refusal has to come from the lack of anything to draw.
  pdev_->jobState = kJobStreamStarted | kJobOutputBegun | kJobSheetOpen;
  EXPECT_EQ(SetOverlayLayer(pdev_, TRUE, FALSE), -1) << "no watermark and no header or footer";
  EXPECT_EQ(IsOverlayDrawing(pdev_), 0);
  // Switching both layers off succeeds even when no layer was on and the job has nothing to
  // overlay.
  EXPECT_EQ(SetOverlayLayer(pdev_, FALSE, FALSE), 0);
  pdev_->jobSettings.backWatermark = 1;
  pdev_->jobSettings.watermarkPassMode = 2;
  // The same call that was refused above now succeeds, because the job has a watermark.
  EXPECT_EQ(SetOverlayLayer(pdev_, TRUE, FALSE), 0);
  EXPECT_EQ(IsOverlayDrawing(pdev_), 1);
  EXPECT_EQ(GetWatermarkPassMode(pdev_), 2);
  // The seam has to give the same picture as the direct queries on the record.
  EXPECT_TRUE(pdev_->coreSeam->IsOverlayDrawing());
  EXPECT_TRUE(pdev_->coreSeam->OtherWatermarkMode());
  // The two arguments are separate layers, so this one call ends the watermark layer and starts
  // the header and footer layer. The pass mode drops to 0 while overlay drawing stays on.
  EXPECT_EQ(SetOverlayLayer(pdev_, FALSE, TRUE), 0);
  EXPECT_EQ(GetWatermarkPassMode(pdev_), 0);
  EXPECT_EQ(IsOverlayDrawing(pdev_), 1) << "header and footer layer";
  EXPECT_TRUE(pdev_->coreSeam->IsHeaderFooterDrawing());
  EXPECT_EQ(SetOverlayLayer(pdev_, FALSE, FALSE), 0);
  EXPECT_EQ(IsOverlayDrawing(pdev_), 0);
}

TEST_F(HookTest, EnsurePageStartedRefusesOutsideAStartedDocument) {
  EXPECT_EQ(EnsurePageStarted(nullptr), -1);
  // The record is fresh, so no document has started yet.
  EXPECT_EQ(EnsurePageStarted(pdev_), -1);
  EXPECT_TRUE(pdev_->flags & kPdevJobAborted) << "drawing before the document started aborts the job";
  // The abort flag is cleared between cases, so that each check sees only what its own call set.
  pdev_->flags = 0;
  pdev_->jobState = kJobStreamStarted | kJobEnded;
  EXPECT_EQ(EnsurePageStarted(pdev_), -1);
  EXPECT_FALSE(pdev_->flags & kPdevJobAborted) << "an ended document changes nothing";
  // A logical page open while the job is not: the job is aborted.
  pdev_->jobState = kJobStreamStarted | kJobLogicalPageOpen;
  EXPECT_EQ(EnsurePageStarted(pdev_), -1);
  EXPECT_TRUE(pdev_->flags & kPdevJobAborted);
  // The page counts as drawn on even though the call failed.
  EXPECT_TRUE(pdev_->jobState & kJobPageDrawn);
  pdev_->flags = 0;
  // The full set of states for ordinary drawing: stream started, output begun, sheet open and
  // logical page open.
  pdev_->jobState = kJobStreamStarted | kJobOutputBegun | kJobSheetOpen | kJobLogicalPageOpen;
  EXPECT_EQ(EnsurePageStarted(pdev_), 0);
  // Overlay drawing goes ahead without a page of its own.
  pdev_->jobState = kJobStreamStarted | kJobOutputBegun | kJobSheetOpen;
  // The logical page bit is missing from the state above; the nonzero layer value is what lets the
  // call succeed.
  pdev_->overlayLayers = 2;
  EXPECT_EQ(EnsurePageStarted(pdev_), 0);
}

TEST_F(HookTest, AJobThatOnlyCarriesDataSkipsItsPagesAndEndsAborted) {
  // This value on the per-device object, not a flag of the record, marks the job as one that only
  // carries data.
  object_.jobCreation = 1;
  WCHAR temp[MAX_PATH] = {};
  ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
  std::u16string path = std::u16string(temp) + u"job.bin";
  pdev_->output = CreateOutputChannel(nullptr);
  ASSERT_NE(pdev_->output, nullptr);
  ASSERT_EQ(OutputChannelOpenFile(pdev_->output, path.c_str()), 0);
  // The drawing state writes to the same channel that the record owns, so output from either would
  // land in the file.
  pdev_->pdl.sink = pdev_->output;
  pdev_->flags = kPdevDocumentStarted | kPdevHadStartPage;
  pdev_->jobState = kJobStreamStarted | kJobOutputBegun | kJobSheetOpen;
  auto startPage = Hook<BOOL(APIENTRY*)(SURFOBJ*)>(INDEX_DrvStartPage);
  auto sendPage = Hook<BOOL(APIENTRY*)(SURFOBJ*)>(INDEX_DrvSendPage);
  auto endDoc = Hook<BOOL(APIENTRY*)(SURFOBJ*, FLONG)>(INDEX_DrvEndDoc);
  // The hook answers TRUE although it opens no page, so the engine goes on with the document.
  EXPECT_TRUE(startPage(&surface_));
  EXPECT_FALSE(pdev_->flags & kPdevPageOpen) << "no page is opened";
  EXPECT_TRUE(sendPage(&surface_));
  // The state is compared as a whole, so any bit set or cleared by the two page hooks would show.
  EXPECT_EQ(pdev_->jobState, kJobStreamStarted | kJobOutputBegun | kJobSheetOpen) << "no page was ended";
  EXPECT_TRUE(endDoc(&surface_, 0));
  EXPECT_EQ(pdev_->output, nullptr) << "the channel is released";
  EXPECT_EQ(pdev_->jobState, 0u);
  EXPECT_FALSE(pdev_->flags & (kPdevDocumentStarted | kPdevHadStartPage));
  WIN32_FILE_ATTRIBUTE_DATA data{};
  ASSERT_TRUE(GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data));
  // The file was created when the channel opened it, so a size of 0 means that nothing was written
  // from first page to last.
  EXPECT_EQ(data.nFileSizeLow, 0u) << "the document was aborted: no session end, no job end";
}

TEST_F(HookTest, OnlyAPlainFileDirectlyInTheTempFolderIsDeletable) {
  WCHAR temp[MAX_PATH] = {};
  ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
  // GetTempPathW ends its path with a backslash, so names can be appended directly.
  std::u16string folder(temp);
  std::u16string inside = folder + u"fax.dat";
  // The file has to exist, since a missing one is refused further down; the handle is closed so
  // that nothing holds the file open.
  HANDLE f = CreateFileW(inside.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  CloseHandle(f);
  ASSERT_TRUE(CreateDirectoryW((folder + u"sub").c_str(), nullptr));
  std::u16string deeper = folder + u"sub\\fax.dat";
  f = CreateFileW(deeper.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  CloseHandle(f);
  EXPECT_TRUE(IsDeletableTempFile(inside.c_str()));
  EXPECT_FALSE(IsDeletableTempFile(deeper.c_str())) << "not directly inside";
  // It exists and lies directly in the temp folder, so only its being a folder rules it out.
  EXPECT_FALSE(IsDeletableTempFile((folder + u"sub").c_str())) << "a folder";
  // The text begins with the temp folder, so comparing prefixes alone would accept it. Resolved,
  // sub and the first pair of dots cancel out and the second pair leads to the temp folder's
  // parent.
  EXPECT_FALSE(IsDeletableTempFile((folder + u"sub\\..\\..\\boot.ini").c_str())) << "climbs out";
  EXPECT_FALSE(IsDeletableTempFile(u"C:\\Windows\\win.ini"));
  // The place is right but there is no such file, so the answer depends on the disk and not just
  // on the path.
  EXPECT_FALSE(IsDeletableTempFile((folder + u"missing.dat").c_str()));
  EXPECT_FALSE(IsDeletableTempFile(u""));
  EXPECT_FALSE(IsDeletableTempFile(nullptr));
}

}  // namespace
}  // namespace Rk
