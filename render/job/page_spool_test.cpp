#include "page_spool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "DocumentFlow.h"
#include "sheets.h"
#include "session.h"
#include "stream_test_support.h"
#include "xl_encoder.h"
#include "xl_operators.h"
#include "xl_reader.h"

namespace Rk {
namespace {

using Qvpf::Testing::ReadXlFragment;
using Qvpf::Testing::XlOperator;
using Qvpf::Testing::XlStream;

class PageSpoolTest : public JobTest::JobFixture {
 protected:
  void SetUp() override {
    JobFixture::SetUp();
    pdev_->pageState.orientationDirective = 1;
  }
  // A side open in the spool with its page start recorded (as BeginSheet
  // leaves it), the logical page open.
  void OpenSide(DWORD options, DWORD kind = 0) {
    ASSERT_EQ(OpenSpoolSet(pdev_, pdev_->pageState.sideCounter, 1), 0);
    ASSERT_EQ(BeginSpooledPage(pdev_, pdev_->pageState.sideCounter, kind, options), 0);
    pdev_->jobState |= kJobSheetOpen | kJobLogicalPageOpen;
    const float none[2] = {0, 0};
    ASSERT_EQ(BeginPageSide(pdev_, 1, 1, 2, none), 0);
  }
  // The spool file's bytes.
  std::vector<uint8_t> SpoolFile() {
    OutputChannelFlush(channel_);
    std::vector<uint8_t> bytes;
    TempFileContext& t = channel_->spool;
    const int size = GetTempFileSize(&t);
    if (size <= 0) return bytes;
    bytes.resize(size_t(size));
    SeekTempFile(&t, 0);
    ReadTempFile(&t, bytes.data(), DWORD(size));
    return bytes;
  }
  static bool Has(const std::vector<std::string>& v, const std::string& x) {
    for (const auto& e : v)
      if (e == x) return true;
    return false;
  }
  int Rect() {
    Qvpf::PdlState& s = pdev_->pdl;
    return Qvpf::XlNewPath(s) | Qvpf::XlRectangle(s, 10, 10, 20, 20) | Qvpf::XlPaintPath(s);
  }
};

TEST_F(PageSpoolTest, AColourPageGoesOutAtTheNextDrawingCallAsColour) {
  pdev_->jobSettings.colourMode = 0;
  OpenSide(0x0004);
  ASSERT_EQ(Rect(), 0);
  EXPECT_EQ(Received(), "");  // held
  pdev_->pageState.pageColorKind = kColorKindColor;  // as the detection finds colour
  ASSERT_EQ(FlushSpooledPage(pdev_), 0);
  EXPECT_EQ(pdev_->jobState2, 0u);
  ASSERT_EQ(Rect(), 0);  // the next drawing goes straight out
  ASSERT_EQ(Qvpf::XlPutByte(pdev_->pdl, 0x44), 0);
  const XlStream s = ReadXlFragment(Bytes(Received()));
  ASSERT_TRUE(s.ok) << s.error;
  const std::vector<std::string> c = Comments(s);
  EXPECT_TRUE(Has(c, "QVPC=03"));
  EXPECT_FALSE(Has(c, "QVPC=01"));
  size_t rects = 0, pages = 0;
  for (const auto& op : s.operators) {
    rects += op.code == 0xA0;
    pages += op.code == 0x43;
  }
  EXPECT_EQ(rects, 2u);
  EXPECT_EQ(pages, 1u);
}

TEST_F(PageSpoolTest, TheDrawingCallAfterColourWasFoundFlushesTheHeldSide) {
  pdev_->jobSettings.colourMode = 0;
  OpenSide(0x0004);
  ASSERT_EQ(Rect(), 0);
  // The detection met colour on the page and counted the drawing.
  pdev_->pageState.pageColorKind = kColorKindColor;
  pdev_->drawnPageCounters[0] = 1;
  ASSERT_EQ(EnsurePageStarted(pdev_), 0);
  EXPECT_EQ(pdev_->jobState2, 0u);
  const XlStream s = ReadXlFragment(Bytes(Received() + "\x44"));
  ASSERT_TRUE(s.ok) << s.error;
  EXPECT_TRUE(Has(Comments(s), "QVPC=03"));
}

TEST_F(PageSpoolTest, AMonochromePageGoesOutAtItsEndAsMonochrome) {
  pdev_->jobSettings.colourMode = 0;
  OpenSide(0x0004);
  ASSERT_EQ(Rect(), 0);
  pdev_->jobState &= ~kJobLogicalPageOpen;
  ASSERT_EQ(EndPhysicalPage(pdev_), 0);  // the side's end flushes it
  EXPECT_EQ(pdev_->jobState2, 0u);
  const XlStream s = ReadXlFragment(Bytes(Received()));
  ASSERT_TRUE(s.ok) << s.error;
  const std::vector<std::string> c = Comments(s);
  EXPECT_TRUE(Has(c, "QVPC=01"));
  EXPECT_FALSE(Has(c, "QVPC=03"));
}

TEST_F(PageSpoolTest, ThePageStartIsWrittenAtReplayWithTheKindKnownThen) {
  pdev_->jobSettings.colourMode = 0;
  OpenSide(0x0004, kColorKindMono);
  // While drawn, the spool holds a page-start record and PushGS, no directive.
  const std::vector<uint8_t> file = SpoolFile();
  ASSERT_GE(file.size(), 8u + 52u + 1u);
  EXPECT_EQ(file[0] | file[1] << 8, kRecordPageStart);
  EXPECT_EQ(file[2] | file[3] << 8, 52);
  EXPECT_EQ(file[8 + 52], 0x61);
  pdev_->pageState.pageColorKind = kColorKindColor;
  ASSERT_EQ(FlushSpooledPage(pdev_), 0);
  const XlStream s = ReadXlFragment(Bytes(Received() + "\x60\x44"));
  ASSERT_TRUE(s.ok) << s.error;
  const std::vector<std::string> c = Comments(s);
  ASSERT_GE(c.size(), 2u);
  EXPECT_EQ(c[0], "QVPC=03");
  EXPECT_EQ(c[1], "QVDD=01");
}

TEST_F(PageSpoolTest, RecordHeadersCarryTypeLengthAndDistance) {
  OpenSide(0x003E);  // starts, ends, content ends, transforms
  const size_t afterStart = SpoolFile().size();
  Qvpf::Matrix2x3 m;
  m.dx = 5;
  ASSERT_EQ(SpoolPageTransform(pdev_, m), 0);
  ASSERT_EQ(Rect(), 0);
  pdev_->jobState &= ~kJobLogicalPageOpen;
  pdev_->jobSettings.spoolAll = 1;  // the side stays in the set
  ASSERT_EQ(EndPhysicalPage(pdev_), 0);
  const std::vector<uint8_t> f = SpoolFile();
  auto word = [&f](size_t at) { return unsigned(f[at] | f[at + 1] << 8); };
  auto dword = [&f](size_t at) { return unsigned(f[at] | f[at + 1] << 8 | f[at + 2] << 16 | unsigned(f[at + 3]) << 24); };
  // Page start at 0, PushGS, then the transform record.
  EXPECT_EQ(word(0), 0u);
  EXPECT_EQ(word(2), 52u);
  const size_t transform = afterStart;
  EXPECT_EQ(dword(4), unsigned(transform));
  EXPECT_EQ(word(transform), 3u);
  EXPECT_EQ(word(transform + 2), 76u);
  float dx = 0;
  std::memcpy(&dx, &f[transform + 8 + 16], 4);
  EXPECT_EQ(dx, 5.0f);
  // The rectangle, PopGS, then the end record and the content-end record.
  const size_t end = transform + dword(transform + 4);
  EXPECT_EQ(f[end - 1], 0x60);
  EXPECT_EQ(word(end), 1u);
  EXPECT_EQ(word(end + 2), 0u);
  EXPECT_EQ(dword(end + 4), 8u);
  EXPECT_EQ(word(end + 8), 2u);
  EXPECT_EQ(dword(end + 12), 0u);  // the last record of the page
  EXPECT_GT(f.size(), end + 16);   // the trace comment of the side's end follows
  EXPECT_EQ(Received(), "");
}

TEST_F(PageSpoolTest, EndRecordsWriteEndPageOnlyWhenAsked) {
  OpenSide(0x000C);  // starts and ends
  ASSERT_EQ(Rect(), 0);
  pdev_->jobState &= ~kJobLogicalPageOpen;
  pdev_->jobSettings.spoolAll = 1;
  ASSERT_EQ(EndPhysicalPage(pdev_), 0);
  const WORD page = pdev_->pageState.spoolFirstPage;
  for (DWORD flags : {DWORD(kReplayPageStart), DWORD(kReplayPageStart | kReplayPageEnd)}) {
    Mark();
    ASSERT_EQ(ReplaySpooledPage(pdev_, page, flags, nullptr, kNoPage, 1, -1), 0);
    const std::string bytes = Received();
    ASSERT_FALSE(bytes.empty());
    const XlStream s = ReadXlFragment(Bytes(bytes));
    ASSERT_TRUE(s.ok) << s.error;
    size_t ends = 0, pops = 0;
    for (const auto& op : s.operators) {
      ends += op.code == 0x44;
      pops += op.code == 0x60;
    }
    EXPECT_EQ(ends, (flags & kReplayPageEnd) ? 1u : 0u) << flags;
    EXPECT_EQ(pops, 1u);
  }
  // Without the page-start flag nothing is written in front of the content.
  Mark();
  ASSERT_EQ(ReplaySpooledPage(pdev_, page, kReplayPageEnd, nullptr, kNoPage, 1, -1), 0);
  const std::string bare = Received();
  ASSERT_FALSE(bare.empty());
  EXPECT_EQ(uint8_t(bare[0]), 0x61);
}

TEST_F(PageSpoolTest, AnUnknownRecordTypeEndsTheReplayWithFailure) {
  OpenSide(0x0004);
  ASSERT_EQ(SpoolWriteRecord(channel_, 9, 0, nullptr), 0);
  ASSERT_EQ(EndSpooledPage(pdev_, 0), 0);
  EXPECT_EQ(ReplaySpooledPage(pdev_, 0, kReplayPageStart, nullptr, kNoPage, 1, -1), -1);
  // A wrong body length of a known type fails too.
  ASSERT_EQ(DiscardSpool(pdev_), 0);
  OpenSide(0x0004);
  const BYTE junk[3] = {1, 2, 3};
  ASSERT_EQ(SpoolWriteRecord(channel_, kRecordPageEnd, sizeof junk, junk), 0);
  ASSERT_EQ(EndSpooledPage(pdev_, 0), 0);
  EXPECT_EQ(ReplaySpooledPage(pdev_, 0, kReplayPageStart, nullptr, kNoPage, 1, -1), -1);
  // A record distance that leads past the page's end, into the next page,
  // fails too rather than copy that page.
  ASSERT_EQ(DiscardSpool(pdev_), 0);
  ASSERT_EQ(OpenSpoolSet(pdev_, 0, 2), 0);
  for (WORD page = 0; page < 2; ++page) {
    ASSERT_EQ(BeginSpooledPage(pdev_, page, 0, 0x0004), 0);
    const float none[2] = {0, 0};
    ASSERT_EQ(BeginPageSide(pdev_, 1, 1, 2, none), 0);
    ASSERT_EQ(WriteSpoolRecord(pdev_, kRecordClipToPage), 0);
    ASSERT_EQ(Rect(), 0);
    ASSERT_EQ(EndSpooledPage(pdev_, page), 0);
  }
  SpoolPagePosition second{};
  ASSERT_TRUE(SpoolGetPagePosition(channel_, 1, &second));
  const DWORD intoNext = second.start + 8;  // from page 0's first record at 0
  ASSERT_EQ(SeekTempFile(&channel_->spool, 4), 4);
  ASSERT_EQ(WriteTempFile(&channel_->spool, &intoNext, 4), 4);
  EXPECT_EQ(ReplaySpooledPage(pdev_, 0, kReplayPageStart, nullptr, kNoPage, 1, -1), -1);
  // The set can still be discarded and opened again.
  EXPECT_EQ(DiscardSpool(pdev_), 0);
  EXPECT_EQ(OpenSpoolSet(pdev_, 0, 1), 0);
}

TEST_F(PageSpoolTest, ClipRecordsAndTransformsFollowTheReplayFlags) {
  OpenSide(0x0024);  // starts and transforms
  Qvpf::Matrix2x3 m;
  m.dx = 100;
  ASSERT_EQ(SpoolPageTransform(pdev_, m), 0);
  ASSERT_EQ(WriteSpoolRecord(pdev_, kRecordClipToPage), 0);
  ASSERT_EQ(EndSpooledPage(pdev_, 0), 0);
  Qvpf::Matrix2x3 replay[3];
  replay[0].dy = 50;
  Mark();
  ASSERT_EQ(ReplaySpooledPage(pdev_, 0, kReplayTransforms | kReplayClips, replay, kNoPage, 1, -1), 0);
  const XlStream s = ReadXlFragment(Bytes(Received()));
  ASSERT_TRUE(s.ok) << s.error;
  bool origin = false, clip = false;
  for (const auto& op : s.operators) {
    if (op.code == 0x75) {
      const auto* o = op.Find(0x2A);
      ASSERT_NE(o, nullptr);
      origin = o->values[0] == 100 && o->values[1] == 50;
    }
    clip = clip || op.code == 0x69;
  }
  EXPECT_TRUE(origin);
  EXPECT_TRUE(clip);
  Mark();
  ASSERT_EQ(ReplaySpooledPage(pdev_, 0, 0, nullptr, kNoPage, 1, -1), 0);
  const XlStream none = ReadXlFragment(Bytes(Received()));
  for (const auto& op : none.operators) {
    EXPECT_NE(op.code, 0x75);
    EXPECT_NE(op.code, 0x77);
    EXPECT_NE(op.code, 0x69);
  }
}

// Booklet sides with N-up: the replay matrix by the record's qualifier and
// the shift of the recorded paper onto the output paper (A4 on A4, margins
// 4.2 mm, 600 dpi: 42 tenths of a millimetre are 99 dots).
TEST_F(PageSpoolTest, BookletTransformsTakeTheirMatrixAndShift) {
  pdev_->jobSettings.bookletMode = 1;
  pdev_->pageLayout.bookletWithNup = 1;
  const struct {
    DWORD qualifiers;
    LONG landscape;
    int x, y;  // the origin written
  } cases[] = {
      {0, 0, 99, 99},                             // first matrix, portrait
      {0, 1, 99, -1955},                          // landscape: T0, W - H + L
      {kSpoolQualifierB, 0, 1000 + 99, 99},       // second matrix; S from the output paper
      {kSpoolQualifierC, 0, 2000 + 99, 99},       // third matrix
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "qualifiers " << c.qualifiers << " landscape " << c.landscape);
    pdev_->pageLayout.logicalLandscape = c.landscape;
    OpenSide(0x0024);
    pdev_->jobState2 |= c.qualifiers;
    ASSERT_EQ(SpoolPageTransform(pdev_, Qvpf::Matrix2x3{}), 0);
    pdev_->jobState2 &= ~c.qualifiers;
    ASSERT_EQ(EndSpooledPage(pdev_, pdev_->pageState.spoolFirstPage), 0);
    Qvpf::Matrix2x3 replay[3];
    replay[1].dx = 1000;
    replay[2].dx = 2000;
    Mark();
    ASSERT_EQ(ReplaySpooledPage(pdev_, pdev_->pageState.spoolFirstPage, kReplayTransforms, replay, kNoPage, 1, -1), 0);
    const XlStream s = ReadXlFragment(Bytes(Received()));
    ASSERT_TRUE(s.ok) << s.error;
    int x = 0, y = 0;
    for (const auto& op : s.operators)
      if (op.code == 0x75) {
        x += int(op.Find(0x2A)->values[0]);
        y += int(op.Find(0x2A)->values[1]);
      }
    EXPECT_EQ(x, c.x);
    EXPECT_EQ(y, c.y);
    ASSERT_EQ(DiscardSpool(pdev_), 0);
  }
}

TEST_F(PageSpoolTest, TransformsAreRecordedOnlyWhileASideIsDrawnIntoTheSpool) {
  // Outside a side: nothing.
  pdev_->jobState = kJobStreamStarted | kJobOutputBegun;
  EXPECT_EQ(SpoolPageTransform(pdev_, Qvpf::Matrix2x3{}), 0);
  EXPECT_EQ(Received(), "");
  // A side written straight: the transform is made current.
  pdev_->jobState |= kJobSheetOpen | kJobLogicalPageOpen;
  Qvpf::Matrix2x3 m;
  m.dx = 7;
  ASSERT_EQ(SpoolPageTransform(pdev_, m), 0);
  const XlStream s = ReadXlFragment(Bytes(Received()));
  ASSERT_TRUE(s.ok) << s.error;
  bool origin = false;
  for (const auto& op : s.operators) origin = origin || op.code == 0x75;
  EXPECT_TRUE(origin);
}

TEST_F(PageSpoolTest, SetsAndPagesAreTakenInOrderOnly) {
  EXPECT_EQ(BeginSpooledPage(pdev_, 0, 0, 0x0004), -1);  // no set
  ASSERT_EQ(OpenSpoolSet(pdev_, 4, 1), 0);
  EXPECT_EQ(OpenSpoolSet(pdev_, 4, 1), -1);               // one set at a time
  EXPECT_EQ(BeginSpooledPage(pdev_, 5, 0, 0x0004), -1);   // not the next
  EXPECT_EQ(BeginSpooledPage(pdev_, 4, 0, 0), -1);        // no option
  EXPECT_EQ(BeginSpooledPage(pdev_, 4, 0, 0x0041), -1);   // outside the options
  ASSERT_EQ(BeginSpooledPage(pdev_, 4, 2, 0x0006), 0);
  EXPECT_EQ(pdev_->jobState2, 0x8007u);
  EXPECT_EQ(BeginSpooledPage(pdev_, 5, 0, 0x0004), -1);   // a second open page
  EXPECT_EQ(DiscardSpool(pdev_), -1);                     // a page is open
  pdev_->jobState2 |= kSpoolQualifierB;
  EXPECT_EQ(EndSpooledPage(pdev_, 4), -1);                // a qualifier left set
  pdev_->jobState2 &= ~kSpoolQualifierB;
  ASSERT_EQ(EndSpooledPage(pdev_, 4), 0);
  DWORD kind = 0;
  PageColorInfo info{};
  ASSERT_EQ(GetSpoolPageEntry(pdev_, 4, &kind, &info), 0);
  EXPECT_EQ(kind, 2u);
  EXPECT_EQ(info.colors[15], kEmptyColor);
  ASSERT_EQ(BeginSpooledPage(pdev_, 5, 1, 0x0004), 0);
  ASSERT_EQ(EndSpooledPage(pdev_, 5), 0);
  EXPECT_EQ(pdev_->pageState.spoolPageCount, 2);
  EXPECT_EQ(channel_->pageCount, 2);
  EXPECT_EQ(FlushSpooledPage(pdev_), -1);                 // the set holds closed pages
  EXPECT_EQ(ReplaySpooledPage(pdev_, 4, 0, nullptr, 4, 1, -1), -1);  // a page with itself
  ASSERT_EQ(DiscardSpool(pdev_), 0);
  EXPECT_EQ(pdev_->jobState2, 0u);
  EXPECT_EQ(ReplaySpooledPage(pdev_, 4, 0, nullptr, kNoPage, 1, -1), 0);  // no set: nothing
}

TEST_F(PageSpoolTest, PageNumbersThatCollideWithTheNoPageBitAreRefused) {
  EXPECT_EQ(OpenSpoolSet(pdev_, 0x8000, 1), -1);
  ASSERT_EQ(OpenSpoolSet(pdev_, 0x7FFF, 2), 0);
  ASSERT_EQ(BeginSpooledPage(pdev_, 0x7FFF, 0, 0x0004), 0);
  ASSERT_EQ(EndSpooledPage(pdev_, 0x7FFF), 0);
  EXPECT_EQ(BeginSpooledPage(pdev_, 0x8000, 0, 0x0004), -1);
  // A side begun at such a number aborts the document's sheet.
  ASSERT_EQ(DiscardSpool(pdev_), 0);
  pdev_->jobSettings.colourMode = 0;
  pdev_->pageState.sideCounter = 0x8000;
  EXPECT_EQ(BeginColorPendingPage(pdev_), -1);
}

TEST_F(PageSpoolTest, PaperAndColourOfTwoPagesMakeTheSidesKind) {
  ASSERT_EQ(OpenSpoolSet(pdev_, 0, 4), 0);
  Qvpf::PaperGeometry paper;
  paper.id = 11;
  paper.width = 1480;
  const DWORD kinds[3] = {1, 2, 0};
  for (WORD p = 0; p < 3; ++p) {
    ASSERT_EQ(BeginSpooledPage(pdev_, p, kinds[p], 0x0004), 0);
    ASSERT_EQ(StoreSpoolPageInfo(pdev_, &paper, p, p), 0);
    if (p == 1) {
      pdev_->pageState.colorInfo.hold = 1;
      pdev_->pageState.colorInfo.capacity = 15;
      pdev_->pageState.colorInfo.count = 2;
      pdev_->pageState.colorInfo.colors[0] = 0x0000FF;
      pdev_->pageState.colorInfo.colors[1] = 0x00FF00;
    }
    ASSERT_EQ(EndSpooledPage(pdev_, p), 0);
  }
  Qvpf::PaperGeometry back;
  LONG landscape = -1;
  ASSERT_EQ(LoadSpoolPageInfo(pdev_, &back, &landscape, 2), 0);
  EXPECT_EQ(back.id, 11);
  EXPECT_EQ(back.width, 1480);
  EXPECT_EQ(landscape, 2);
  DWORD kind = 0;
  ASSERT_EQ(ChoosePageColorKind(pdev_, 0, 2, 0, &kind), 0);
  EXPECT_EQ(kind, 1u);
  ASSERT_EQ(ChoosePageColorKind(pdev_, 1, kNoPage, 0, &kind), 0);
  EXPECT_EQ(kind, 2u + 16 * 2);
  EXPECT_EQ(pdev_->pageState.colorCount, 2);
  ASSERT_EQ(ChoosePageColorKind(pdev_, 0, 1, 0, &kind), 0);
  EXPECT_EQ(kind & 0xF, 2u);
  ASSERT_EQ(ChoosePageColorKind(pdev_, kNoPage, kNoPage | 1, 0, &kind), 0);
  EXPECT_EQ(kind, 1u);
  ASSERT_EQ(ChoosePageColorKind(pdev_, kNoPage, kNoPage | 1, 1, &kind), 0);
  EXPECT_EQ(kind, 3u);
  ASSERT_EQ(ChoosePageColorKind(pdev_, 1, kNoPage, 1, &kind), 0);
  EXPECT_EQ(kind, 3u);  // a fixed colour mode writes no colour directive
}

// Pages several times the spool file's pieces, their content in runs of
// odd sizes with records between them, come back from the spool byte for
// byte as the same pages written straight out. One record's header lies
// across a piece's end, and its distance is filled in after its piece went
// to the file.
TEST_F(PageSpoolTest, LargePagesInOddRunsReplayAsTheSamePagesWrittenStraight) {
  const DWORD runs[] = {1, 7, 509, 4093, 65537, 3, 131071, 20000, 65536, 2, 1021};
  std::vector<BYTE> content(131071);
  for (size_t i = 0; i < content.size(); ++i) content[i] = BYTE(i * 7 + i / 251);
  constexpr WORD kPages = 3;
  std::vector<DWORD> pads;  // per page, found while spooling
  auto write = [&](DWORD n) {
    for (DWORD left = n; left > 0;) {
      const DWORD run = std::min<DWORD>(left, DWORD(content.size()));
      ASSERT_EQ(OutputChannelWrite(channel_, run, content.data()), int(run));
      left -= run;
    }
  };
  // A page's runs, a content-end record after the third and another four
  // bytes before a piece's end, a page-end record last; straight out, the
  // records are what their replay writes: nothing, nothing and EndPage.
  auto page = [&](WORD index, bool spooled) {
    for (size_t r = 0; r < std::size(runs); ++r) {
      write(runs[r]);
      if (r == 2 && spooled) {
        ASSERT_EQ(WriteSpoolRecord(pdev_, kRecordContentEnd), 0);
      }
      if (r == 5) {
        if (spooled) {
          const DWORD end = DWORD(GetTempFileSize(&channel_->spool)) + channel_->Buffered();
          pads.push_back((2 * kTempFileGather - 4 - end % kTempFileGather) % kTempFileGather);
        }
        write(pads[index]);
        if (spooled) {
          ASSERT_EQ(WriteSpoolRecord(pdev_, kRecordContentEnd), 0);
        }
      }
    }
    if (spooled) {
      ASSERT_EQ(WriteSpoolRecord(pdev_, kRecordPageEnd), 0);
    } else {
      ASSERT_EQ(Qvpf::XlPutByte(pdev_->pdl, 0x44), 0);
    }
  };
  ASSERT_EQ(OpenSpoolSet(pdev_, 0, 2), 0);
  for (WORD p = 0; p < kPages; ++p) {
    ASSERT_EQ(BeginSpooledPage(pdev_, p, kColorKindColor, 0x000C), 0);
    SpoolPageStartBody body{};
    body.colorKind = 2;
    body.sourceCode = 1;
    body.sizeCode = 2;
    body.outputPaper = pdev_->pageLayout.sheet;
    body.mediaSourceValue = pdev_->pageState.mediaSourceValue;
    body.contentKind = pdev_->pageState.contentKind;
    ASSERT_EQ(WritePageStartRecord(pdev_, body), 0);
    page(p, true);
    ASSERT_EQ(EndSpooledPage(pdev_, p), 0);
  }
  EXPECT_EQ(Received(), "");
  for (WORD p = 0; p < kPages; ++p)
    ASSERT_EQ(ReplaySpooledPage(pdev_, p, kReplayPageStart | kReplayPageEnd, nullptr, kNoPage, 0, -1), 0);
  const std::string replayed = Received();
  Mark();
  const float none[2] = {0, 0};
  for (WORD p = 0; p < kPages; ++p) {
    ASSERT_EQ(WritePageStart(pdev_, kColorKindColor, 1, 2, none), 0);
    page(p, false);
  }
  const std::string straight = Received();
  ASSERT_GT(straight.size(), size_t(kPages) * 5 * kTempFileGather);
  EXPECT_EQ(replayed.size(), straight.size());
  EXPECT_TRUE(replayed == straight);  // megabytes: not printed
  EXPECT_EQ(DiscardSpool(pdev_), 0);
}

TEST_F(PageSpoolTest, AFailedWriteDuringReplayFails) {
  OpenSide(0x0004);
  // More than the channel's buffer, so the replay hands it on at once.
  std::vector<BYTE> big(2 * Qvpf::OutputSink::kBufferSize + 1000, 0x41);
  ASSERT_EQ(Qvpf::XlComment(pdev_->pdl, "x"), 0);
  ASSERT_EQ(OutputChannelWrite(channel_, DWORD(big.size()), big.data()), int(big.size()));
  ASSERT_EQ(EndSpooledPage(pdev_, 0), 0);
  Stand::FailSpoolCall(Stand::SpoolCall::Write, ERROR_DISK_FULL);
  EXPECT_EQ(ReplaySpooledPage(pdev_, 0, kReplayPageStart, nullptr, kNoPage, 1, -1), -1);
  Stand::FailSpoolCall(Stand::SpoolCall::Write, 0);
}

}  // namespace
}  // namespace Rk
