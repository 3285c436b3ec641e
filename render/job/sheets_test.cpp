#include "sheets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "DocumentFlow.h"
#include "SettingsReaders.h"
#include "color_usage.h"
#include "core_double.h"
#include "paper_checks.h"
#include "interpreter.h"
#include "job_setup.h"
#include "replay_orders.h"
#include "page_spool.h"
#include "pjl/PjlAttribute.h"
#include "session.h"
#include "stand/sysinfo.h"
#include "stream_test_support.h"
#include "xl_operators.h"
#include "xl_reader.h"

namespace Rk {
namespace {

using Qvpf::Testing::XlOperator;
using Qvpf::Testing::XlStream;

// The placement a test gives: cell k of an N-up side moves by k x 1000.
int TestMatrix(RenderPdev* pdev, Qvpf::Matrix2x3* m) {
  *m = Qvpf::Matrix2x3{};
  m->dx = float(pdev->pageState.cellsUsed) * 1000.0f;
  return 0;
}
int DuplexAllowed(RenderPdev*, WORD) { return 1; }
int NoRotation(RenderPdev*) { return 0; }
int Refuse(RenderPdev*, Qvpf::Matrix2x3*) { return -1; }
int RefuseCells(RenderPdev*, int) { return -1; }
int RefuseMarks(RenderPdev*) { return -1; }
const SheetServices kTestServices{TestMatrix, Refuse, Refuse, RefuseCells, RefuseMarks, DuplexAllowed, NoRotation};

class SheetsTest : public JobTest::JobFixture {
 protected:
  void SetUp() override {
    JobFixture::SetUp();
    System62();
    SetSheetServices(&kTestServices);
  }
  void TearDown() override {
    SetSheetServices(nullptr);
    JobFixture::TearDown();
  }
  // One application page that draws: the sequence the first drawing call
  // and the page end run.
  int DrawnPage() {
    if (!(pdev_->jobState & kJobSheetOpen) && BeginSheet(pdev_) != 0) return -1;
    if (BeginLogicalPage(pdev_) != 0) return -1;
    return EndLogicalPage(pdev_);
  }
  // The PCL XL part of the stream, read strictly.
  XlStream Stream(const std::string& all) {
    const size_t begin = all.find(") HP-PCL XL");
    const size_t end = all.find("\x1B%-12345X", begin == std::string::npos ? 0 : begin);
    EXPECT_NE(begin, std::string::npos);
    const std::string xl = all.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    XlStream s = Qvpf::Testing::ReadXlStream(Bytes(xl));
    EXPECT_TRUE(s.ok) << s.error;
    return s;
  }
  static size_t CountOps(const XlStream& s, uint8_t code) {
    return size_t(std::count_if(s.operators.begin(), s.operators.end(),
                                [code](const XlOperator& op) { return op.code == code; }));
  }
  static size_t CountComments(const XlStream& s, const std::string& part) {
    size_t n = 0;
    for (const auto& c : Comments(s)) n += c.find(part) != std::string::npos ? 1 : 0;
    return n;
  }
};

TEST_F(SheetsTest, OneEmptyPageJobByteForByte) {
  items_[1336] = 1;
  ASSERT_EQ(WriteTraceComment(pdev_, nullptr, kTraceRestartClock), 0);  // as StartDoc does
  ASSERT_EQ(BeginXlSession(pdev_), 0);
  ASSERT_EQ(BeginSheet(pdev_), 0);
  ASSERT_EQ(BeginLogicalPage(pdev_), 0);
  ASSERT_EQ(EndLogicalPage(pdev_), 0);
  ASSERT_EQ(EndDocumentSheets(pdev_), 0);
  ASSERT_EQ(EndXlSession(pdev_), 0);
  const std::string all = Received();

  // The job header first, as the builder gives it for this job.
  char* text = nullptr;
  DWORD length = 0;
  Qvpf::PjlJobCounters counters;
  ASSERT_TRUE(BuildJobHeaderText(model_.get(), nullptr, &text, &length, true, &counters));
  const std::string header(text, length);
  GlobalFree(text);
  ASSERT_EQ(all.substr(0, header.size()), header);
  std::string rest = all.substr(header.size());

  const std::string streamHeader = ") HP-PCL XL;2;1;QVVQL2-1.0.0,WINNT-6.2,VQL2DRV-6.4.3.1\n";
  ASSERT_EQ(rest.substr(0, streamHeader.size()), streamHeader);
  const std::vector<uint8_t> session = {0xD1, 0x58, 0x02, 0x58, 0x02, 0xF8, 0x89, 0xC0, 0x00, 0xF8, 0x86, 0xC0, 0x03,
                                        0xF8, 0x8F, 0x41, 0xC0, 0x00, 0xF8, 0x88, 0xC0, 0x01, 0xF8, 0x82, 0x48};
  EXPECT_EQ(Bytes(rest.substr(streamHeader.size(), session.size())), session);

  const XlStream s = Stream(all);
  ASSERT_TRUE(s.ok);
  std::vector<std::string> names;
  for (const auto& op : s.operators) names.push_back(Qvpf::Testing::XlOperatorName(op.code));
  // The side's directives and BeginPage, then the logical page on it: its
  // trace, its placement and its flags directive.
  const std::vector<std::string> expectedNames = {
      "BeginSession",    "OpenDataSource",    "Comment",       "Comment",         "Comment",
      "Comment",         "Comment",           "BeginPage",     "Comment",         "SetPageRotation",
      "SetPageDefaultCTM", "SetPageOrigin",   "SetPageRotation", "SetPageScale",  "Comment",
      "Comment",         "EndPage",           "Comment",       "Comment",         "CloseDataSource",
      "EndSession"};
  EXPECT_EQ(names, expectedNames);
  const std::vector<std::string> comments = Comments(s);
  ASSERT_EQ(comments.size(), 10u);
  EXPECT_EQ(comments[0].rfind("\"[2026,02/03,09:05:07][document][", 0), 0u) << comments[0];
  EXPECT_EQ(comments[1].rfind("\"[0ms][", 0), 0u) << comments[1];
  EXPECT_NE(comments[1].find(".ddd:"), std::string::npos) << comments[1];
#if defined(__x86_64__)
  EXPECT_EQ(comments[2], "\"[0ms][PF06040301][DRV-x64]\"");
#else
  EXPECT_EQ(comments[2], "\"[0ms][PF06040301][DRV-x86]\"");
#endif
  EXPECT_EQ(comments[3], "QVPC=03");
  EXPECT_EQ(comments[4], "QVDD=01");
  EXPECT_EQ(comments[5], "\"[0ms]StartPage\"");
  EXPECT_EQ(comments[6], "QVSR=00");
  EXPECT_EQ(comments[7], "\"[0ms]EndPage of Logical\"");
  EXPECT_EQ(comments[8], "\"[0ms]EndPage of Physical\"");
  EXPECT_EQ(comments[9], "\"[0ms]EndJob\"");
  const XlOperator& page = s.operators[7];
  ASSERT_NE(page.Find(0x28), nullptr);
  EXPECT_EQ(page.Find(0x28)->values[0], 0);
  ASSERT_NE(page.Find(0x26), nullptr);
  EXPECT_EQ(page.Find(0x26)->values[0], 4);  // the tray's media-source code
  ASSERT_NE(page.Find(0x25), nullptr);
  EXPECT_EQ(page.Find(0x25)->values[0], 2);  // A4

  // The job end: the UEL, the job-information lines, the end of job.
  const size_t uel = all.rfind("\x1B%-12345X");
  ASSERT_NE(uel, std::string::npos);
  ASSERT_EQ(all.substr(uel - 2, 2), "\x49\x42");
  const std::string end = all.substr(uel + 9);
  EXPECT_EQ(end.rfind("@PJL COMMENT QVJOBINFO VERSION=1.2.0", 0), 0u) << end.substr(0, 60);
  const std::string eoj = "@PJL COMMENT QVJOBINFO END\n@PJL EOJ\n";
  ASSERT_GE(end.size(), eoj.size());
  EXPECT_EQ(end.substr(end.size() - eoj.size()), eoj);
}

TEST_F(SheetsTest, AFormRegistrationPageHasNoFrame) {
  pdev_->jobSettings.formRegistration = 1;
  ASSERT_EQ(BeginXlSession(pdev_), 0);
  ASSERT_EQ(DrawnPage(), 0);
  ASSERT_EQ(EndDocumentSheets(pdev_), 0);
  EndXlSession(pdev_);
  const std::string all = Received();
  const std::string header = ") HP-PCL XL;2;1;QVVQL2-1.0.0,WINNT-6.2,VQL2DRV-6.4.3.1\n";
  ASSERT_EQ(all.substr(0, header.size()), header);
  const XlStream s = Qvpf::Testing::ReadXlFragment(Bytes(all.substr(header.size())));
  ASSERT_TRUE(s.ok) << s.error;
  for (const auto& op : s.operators) {
    EXPECT_NE(op.code, 0x41);  // BeginSession
    EXPECT_NE(op.code, 0x43);  // BeginPage
    EXPECT_NE(op.code, 0x44);  // EndPage
    EXPECT_NE(op.code, 0x49);
    EXPECT_NE(op.code, 0x42);
    const std::string c = CommentOf(op);
    EXPECT_EQ(c.find("QV"), std::string::npos) << c;
    EXPECT_EQ(c.find("[PF"), std::string::npos) << c;
  }
  EXPECT_EQ(all.find("@PJL"), std::string::npos);
  EXPECT_EQ(all.find("\x1B%-12345X"), std::string::npos);
}

// A form overlay named by properties 1829 and 340, in the machine's C:\Forms.
class OverlayTest : public SheetsTest {
 protected:
  void SetUp() override {
    SheetsTest::SetUp();
    texts_[1829] = u"C:\\Forms";
    texts_[340] = u"Letterhead";
    pdev_->jobSettings.formOverlay = 1;
    ASSERT_TRUE(CreateDirectoryW(u"C:\\Forms", nullptr));
  }
  void WriteOverlay(const std::string& bytes) {
    HANDLE f = CreateFileW(kPath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    if (!bytes.empty()) ASSERT_TRUE(::WriteFile(f, bytes.data(), DWORD(bytes.size()), &written, nullptr));
    CloseHandle(f);
  }
  static constexpr const WCHAR* kPath = u"C:\\Forms\\Letterhead.frm";
};

TEST_F(OverlayTest, TheOverlayIsDefinedOnceAndDrawnOnEverySide) {
  // A rectangle as the form's content.
  const std::string form = "\xC0\x01\xF8\x09\x63";  // SetBrushSource GrayLevel 1
  WriteOverlay(form);
  ASSERT_EQ(BeginXlSession(pdev_), 0);
  Mark();
  ASSERT_EQ(DrawnPage(), 0);
  ASSERT_EQ(DrawnPage(), 0);
  const XlStream s = Qvpf::Testing::ReadXlFragment(Bytes(Received()));
  ASSERT_TRUE(s.ok) << s.error;
  EXPECT_EQ(CountOps(s, 0x5B), 1u);  // BeginStream
  EXPECT_EQ(CountOps(s, 0x5C), 1u);  // ReadStream
  EXPECT_EQ(CountOps(s, 0x5D), 1u);  // EndStream
  EXPECT_EQ(CountOps(s, 0x5E), 2u);  // ExecStream on each side
  for (const auto& op : s.operators)
    if (op.code == 0x5C) EXPECT_EQ(op.data, Bytes(form));
}

TEST_F(OverlayTest, AnEmptyOverlayFileIsLeftInPlace) {
  WriteOverlay("");
  ASSERT_EQ(BeginXlSession(pdev_), 0);
  Mark();
  ASSERT_EQ(DrawnPage(), 0);
  const XlStream s = Qvpf::Testing::ReadXlFragment(Bytes(Received()));
  ASSERT_TRUE(s.ok) << s.error;
  EXPECT_EQ(CountOps(s, 0x5B), 0u);
  EXPECT_EQ(CountOps(s, 0x5E), 0u);
  EXPECT_NE(GetFileAttributesW(kPath), INVALID_FILE_ATTRIBUTES) << "this job did not make it: it stays";
}

TEST_F(OverlayTest, AMissingOverlayFailsTheSide) {
  ASSERT_EQ(BeginXlSession(pdev_), 0);
  EXPECT_EQ(BeginSheet(pdev_), -1);
}

TEST_F(SheetsTest, ARealInterpreterPrintsTheJob) {
  ASSERT_EQ(BeginXlSession(pdev_), 0);
  ASSERT_EQ(BeginSheet(pdev_), 0);
  ASSERT_EQ(BeginLogicalPage(pdev_), 0);
  Qvpf::PdlState& s = pdev_->pdl;
  ASSERT_EQ(Qvpf::XlSetColorSpace(s, 1), 0);  // gray
  ASSERT_EQ(Qvpf::XlSetBrushGray(s, 0), 0);
  ASSERT_EQ(Qvpf::XlSetPenNull(s), 0);
  ASSERT_EQ(Qvpf::XlNewPath(s), 0);
  ASSERT_EQ(Qvpf::XlRectangle(s, 600, 600, 1200, 1200), 0);
  ASSERT_EQ(Qvpf::XlPaintPath(s), 0);
  ASSERT_EQ(EndLogicalPage(pdev_), 0);
  ASSERT_EQ(EndDocumentSheets(pdev_), 0);
  ASSERT_EQ(EndXlSession(pdev_), 0);
  const std::string all = Received();
  const Qvpf::Testing::RenderedPage page = Qvpf::Testing::RenderFirstPage(Bytes(all), 75);
  ASSERT_TRUE(page.ok) << page.error;
  EXPECT_EQ(page.diagnostics, "");
  EXPECT_LT(page.Gray(112, 112), 64);   // inside the square, 1.5 inch in
  EXPECT_GT(page.Gray(300, 400), 192);  // paper
}

TEST_F(SheetsTest, FourUpOfTenPagesEndsThreeSidesTheLastAtTheDocumentEnd) {
  pdev_->jobSettings.pagesPerSheet = 4;
  ASSERT_EQ(BeginXlSession(pdev_), 0);
  Mark();
  for (int i = 0; i < 10; ++i) ASSERT_EQ(DrawnPage(), 0) << i;
  EXPECT_EQ(pdev_->pageState.sideCounter, 2);
  EXPECT_TRUE(pdev_->jobState & kJobSheetOpen);
  ASSERT_EQ(EndDocumentSheets(pdev_), 0);
  EXPECT_EQ(pdev_->pageState.sideCounter, 3);
  EXPECT_EQ(pdev_->pageState.logicalCounter, 10);
  const XlStream s = Qvpf::Testing::ReadXlFragment(Bytes(Received()));
  ASSERT_TRUE(s.ok) << s.error;
  EXPECT_EQ(CountOps(s, 0x43), 3u);
  EXPECT_EQ(CountOps(s, 0x44), 3u);
  EXPECT_EQ(CountComments(s, "StartPage"), 10u);
  EXPECT_EQ(CountComments(s, "EndJob with left Nup"), 1u);
  // The last side holds two cells: placed at 0 and 1000.
  size_t transforms = 0;
  for (const auto& op : s.operators) transforms += op.code == 0x75 ? 1 : 0;
  EXPECT_GT(transforms, 0u);
}

TEST_F(SheetsTest, BlankPagesAreDroppedOrPrintedEmpty) {
  ASSERT_EQ(BeginXlSession(pdev_), 0);
  pdev_->jobSettings.skipBlankPages = 1;
  Mark();
  EXPECT_EQ(EndLogicalPage(pdev_), 0);
  EXPECT_EQ(Received(), "");
  EXPECT_EQ(pdev_->pageState.logicalCounter, 0);
  // Without the property the page is begun at its end and prints empty;
  // the document flow begins it.
  pdev_->jobSettings.skipBlankPages = 0;
  ASSERT_EQ(EndLogicalPage(pdev_), 0);
  const XlStream s = Qvpf::Testing::ReadXlFragment(Bytes(Received()));
  ASSERT_TRUE(s.ok) << s.error;
  EXPECT_EQ(CountOps(s, 0x43), 1u);
  EXPECT_EQ(CountOps(s, 0x44), 1u);
  EXPECT_EQ(pdev_->pageState.logicalCounter, 1);
}

TEST_F(SheetsTest, DuplexPaperChangeSkipsTheBackOfTheFirstSheet) {
  const struct {
    DWORD reverse, manual;
    size_t sides;  // BeginPage operators for two pages
  } cases[] = {{0, 0, 2}, {1, 0, 3}, {0, 1, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "reverse " << c.reverse << " manual " << c.manual);
    JobSettingsSnapshot& snap = pdev_->jobSettings;
    snap.sidesPerSheet = 2;
    snap.autoTraySelection = 1;
    snap.reverseOrder = c.reverse;
    snap.manualDuplex = c.manual;
    pdev_->pageState = PageState{};
    pdev_->pageState.sheetIndex = 1;
    pdev_->jobState = kJobStreamStarted | kJobOutputBegun;
    items_[457] = 0;  // the tray is setting 13
    items_[13] = 1;
    Mark();
    ASSERT_EQ(DrawnPage(), 0);
    items_[13] = 2;  // the second page takes another tray
    ASSERT_EQ(DrawnPage(), 0);
    const XlStream s = Qvpf::Testing::ReadXlFragment(Bytes(Received()));
    ASSERT_TRUE(s.ok) << s.error;
    EXPECT_EQ(CountComments(s, "skip backface of duplex"), 1u) << c.reverse << c.manual;
    EXPECT_EQ(CountOps(s, 0x43), c.sides) << c.reverse << c.manual;
    EXPECT_EQ(CountComments(s, "QVCC=00"), c.sides - 2);
    EXPECT_EQ(pdev_->pageState.sideCounter, 3);
    EXPECT_EQ(pdev_->pageState.sheetCounter, 1);
  }
}

TEST_F(SheetsTest, InsertedSheetIsDueAtItsSheetWithTheNewSectionCommand) {
  JobSettingsSnapshot& snap = pdev_->jobSettings;
  snap.insertedSheets = 1;
  snap.insertTray = 3;
  snap.insertPositions[0] = 2;
  snap.newSectionCommand = 1;
  ASSERT_EQ(BeginXlSession(pdev_), 0);
  Mark();
  ASSERT_EQ(DrawnPage(), 0);
  const XlStream first = Qvpf::Testing::ReadXlFragment(Bytes(Received()));
  EXPECT_EQ(CountOps(first, 0x43), 1u);
  EXPECT_EQ(CountComments(first, "QVSN=00"), 0u);
  Mark();
  ASSERT_EQ(DrawnPage(), 0);  // sheet 2 begins: the insert comes first
  const XlStream second = Qvpf::Testing::ReadXlFragment(Bytes(Received()));
  ASSERT_TRUE(second.ok) << second.error;
  EXPECT_EQ(CountOps(second, 0x43), 2u);
  const std::vector<std::string> c = Comments(second);
  const auto blank = std::find(c.begin(), c.end(), "QVCC=00");
  const auto section = std::find(c.begin(), c.end(), "QVSN=00");
  ASSERT_NE(blank, c.end());
  ASSERT_NE(section, c.end());
  EXPECT_LT(blank, section);
  EXPECT_EQ(snap.insertPositions[0], 0);
  Mark();
  ASSERT_EQ(DrawnPage(), 0);
  EXPECT_EQ(CountComments(Qvpf::Testing::ReadXlFragment(Bytes(Received())), "QVSN=00"), 0u);
}

TEST_F(SheetsTest, WithoutTheNewSectionCommandADuplexInsertGetsABlankBack) {
  JobSettingsSnapshot& snap = pdev_->jobSettings;
  snap.sidesPerSheet = 2;
  snap.insertedSheets = 1;
  snap.insertTray = 3;
  snap.insertPositions[5] = 1;
  ASSERT_EQ(BeginXlSession(pdev_), 0);
  Mark();
  ASSERT_EQ(DrawnPage(), 0);
  const XlStream s = Qvpf::Testing::ReadXlFragment(Bytes(Received()));
  EXPECT_EQ(CountOps(s, 0x43), 3u);
  EXPECT_EQ(CountComments(s, "QVCC=00"), 2u);
  EXPECT_EQ(CountComments(s, "QVSN=00"), 0u);
}

TEST_F(SheetsTest, TheSideCounterStopsAt65535) {
  ASSERT_EQ(BeginXlSession(pdev_), 0);
  pdev_->pageState.sideCounter = 65534;
  ASSERT_EQ(DrawnPage(), 0);
  EXPECT_EQ(pdev_->pageState.sideCounter, 65535);
  ASSERT_EQ(DrawnPage(), 0);
  EXPECT_EQ(pdev_->pageState.sideCounter, 65535);
}

TEST_F(SheetsTest, OutOfOrderCallsFailWithoutWriting) {
  ASSERT_EQ(BeginXlSession(pdev_), 0);
  Mark();
  EXPECT_EQ(BeginLogicalPage(pdev_), -1);  // no side
  EXPECT_EQ(EndPhysicalPage(pdev_), -1);
  ASSERT_EQ(BeginSheet(pdev_), 0);
  EXPECT_EQ(BeginSheet(pdev_), -1);
  ASSERT_EQ(BeginLogicalPage(pdev_), 0);
  EXPECT_EQ(BeginLogicalPage(pdev_), -1);
  EXPECT_EQ(EndPhysicalPage(pdev_), -1);
  EXPECT_EQ(FinishNupSheet(pdev_), -1);
  ASSERT_EQ(EndLogicalPage(pdev_), 0);
  pdev_->jobState |= kJobEnded;
  const std::string before = Received();
  EXPECT_EQ(BeginSheet(pdev_), -1);
  EXPECT_EQ(Received(), before);
}

TEST_F(SheetsTest, AnUnknownEscapeColourKindFailsTheSheet) {
  pdev_->pageState.escapeColorKindPresent = 1;
  pdev_->pageState.escapeColorKind = 4;
  ASSERT_EQ(BeginXlSession(pdev_), 0);
  EXPECT_EQ(BeginSheet(pdev_), -1);
}

TEST_F(SheetsTest, LayoutOverrideEndsAnOpenSideAndPrintsOneUp) {
  pdev_->jobSettings.pagesPerSheet = 4;
  pdev_->pageLayout.nupCount = 4;
  pdev_->pageLayout.columns = pdev_->pageLayout.rows = 2;
  ASSERT_EQ(BeginXlSession(pdev_), 0);
  ASSERT_EQ(DrawnPage(), 0);  // one cell of a 4-up side
  pdev_->pageState.layoutOverride = 1;
  Mark();
  ASSERT_EQ(FinishNupSheet(pdev_), 0);
  EXPECT_FALSE(pdev_->jobState & kJobSheetOpen);
  EXPECT_EQ(pdev_->pageLayout.nupCount, 1);
  EXPECT_EQ(pdev_->savedPageLayout.nupCount, 4);
  const XlStream s = Qvpf::Testing::ReadXlFragment(Bytes(Received()));
  EXPECT_EQ(CountComments(s, "EndJob with left Nup"), 1u);
  EXPECT_EQ(CountOps(s, 0x44), 1u);
}

}  // namespace
}  // namespace Rk

namespace Rk {
namespace {

using Qvpf::Testing::XlOperator;
using Qvpf::Testing::XlStream;

// Sheets placed by the imposition itself, its layout filled from the model
// as the job set-up fills it.
class ImposedSheetsTest : public JobTest::JobFixture {
 protected:
  void SetUp() override {
    JobFixture::SetUp();
    System62();
    SetSheetServices(nullptr);
    PlainLayoutItems();
  }
  int Layout(WORD pagesPerSheet) {
    pdev_->jobSettings.pagesPerSheet = pagesPerSheet;
    return ReadLayoutSettings(&pdev_->pageLayout, pdev_, &pdev_->jobSettings);
  }
  int DrawnPage() {
    if (!(pdev_->jobState & kJobSheetOpen) && BeginSheet(pdev_) != 0) return -1;
    if (BeginLogicalPage(pdev_) != 0) return -1;
    return EndLogicalPage(pdev_);
  }
  // A logical page with a black square 1 to 2 inches into it.
  int SquarePage() {
    Qvpf::PdlState& s = pdev_->pdl;
    if (BeginLogicalPage(pdev_) != 0) return -1;
    const int drawn = Qvpf::XlSetColorSpace(s, 1) | Qvpf::XlSetBrushGray(s, 0) | Qvpf::XlSetPenNull(s) |
                      Qvpf::XlNewPath(s) | Qvpf::XlRectangle(s, 600, 600, 1200, 1200) | Qvpf::XlPaintPath(s);
    return drawn != 0 ? -1 : EndLogicalPage(pdev_);
  }
  // The PCL XL part of a whole job, read strictly.
  static XlStream WholeStream(const std::string& all) {
    const size_t begin = all.find(") HP-PCL XL");
    if (begin == std::string::npos) return XlStream{};
    return Qvpf::Testing::ReadXlStream(Bytes(all.substr(begin, all.find("\x1B%-12345X", begin) - begin)));
  }

  // The page transforms of the stream, one per logical page: origin,
  // rotation and scale as the device gets them.
  struct Placement {
    double x = 0, y = 0, angle = 0, sx = 0, sy = 0;
  };
  static std::vector<Placement> Placements(const XlStream& s) {
    std::vector<Placement> out;
    for (size_t i = 0; i < s.operators.size(); ++i) {
      if (s.operators[i].code != 0x74) continue;  // SetPageDefaultCTM starts one
      Placement p;
      for (size_t k = i + 1; k < s.operators.size() && k < i + 4; ++k) {
        const XlOperator& op = s.operators[k];
        if (const auto* a = op.Find(0x2A)) p.x += a->values.at(0), p.y += a->values.at(1);  // PageOrigin
        if (const auto* a = op.Find(0x29)) p.angle = a->values.at(0);                          // PageAngle
        if (const auto* a = op.Find(0x2B)) p.sx = a->values.at(0), p.sy = a->values.at(1);  // PageScale
      }
      out.push_back(p);
    }
    return out;
  }
  static int Darkest(const Qvpf::Testing::RenderedPage& page, int x0, int y0, int x1, int y1) {
    int dark = 255;
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) dark = std::min(dark, page.Gray(x, y));
    return dark;
  }
};

// A4 on A4, imageable box 2016 x 2886 at 42 (tenths of a millimetre), 600
// units an inch: the box starts at 99 units; a half of its width is 2381
// units, a half of its height 3408.
TEST_F(ImposedSheetsTest, FourUpPagesTakeTheQuartersOfTheSheetInReadingOrder) {
  ASSERT_EQ(Layout(4), 0);
  ASSERT_EQ(BeginXlSession(pdev_), 0);
  Mark();
  for (int i = 0; i < 5; ++i) ASSERT_EQ(DrawnPage(), 0) << i;
  ASSERT_EQ(EndDocumentSheets(pdev_), 0);
  const XlStream s = Qvpf::Testing::ReadXlFragment(Bytes(Received()));
  ASSERT_TRUE(s.ok) << s.error;
  const std::vector<Placement> p = Placements(s);
  ASSERT_EQ(p.size(), 5u);
  const double expected[5][2] = {{99, 99}, {2480, 99}, {99, 3507}, {2480, 3507}, {99, 99}};
  for (size_t i = 0; i < p.size(); ++i) {
    EXPECT_NEAR(p[i].x, expected[i][0], 1) << i;
    EXPECT_NEAR(p[i].y, expected[i][1], 1) << i;
    EXPECT_EQ(p[i].angle, 0) << i;
    EXPECT_NEAR(p[i].sx, 0.5, 1e-4) << i;
    EXPECT_NEAR(p[i].sy, 0.5, 1e-4) << i;
  }
}

// Two portrait pages share a portrait sheet turned a quarter, each filling
// a half at 2016 / 2886 of its size; the first on the upper half.
TEST_F(ImposedSheetsTest, TwoUpPagesAreTurnedIntoTheHalvesOfTheSheet) {
  ASSERT_EQ(Layout(2), 0);
  ASSERT_EQ(BeginXlSession(pdev_), 0);
  Mark();
  for (int i = 0; i < 2; ++i) ASSERT_EQ(DrawnPage(), 0) << i;
  EXPECT_FALSE(pdev_->jobState & kJobSheetOpen);
  const XlStream s = Qvpf::Testing::ReadXlFragment(Bytes(Received()));
  ASSERT_TRUE(s.ok) << s.error;
  const std::vector<Placement> p = Placements(s);
  ASSERT_EQ(p.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(p[i].angle, 90) << i;
    EXPECT_NEAR(p[i].sx, 2016.0 / 2886.0, 1e-4) << i;
    EXPECT_NEAR(p[i].sy, 2016.0 / 2886.0, 1e-4) << i;
    EXPECT_NEAR(p[i].x, 99, 1) << i;
  }
  // Turned a quarter, a page's origin is its lower left corner on the sheet.
  EXPECT_NEAR(p[0].y, 3507, 1);
  EXPECT_NEAR(p[1].y, 6916, 1);
}

// The real interpreter prints a 2-up sheet with the borders of its cells:
// the first page's square turned into the upper half, a frame round each
// half.
TEST_F(ImposedSheetsTest, ARealInterpreterPrintsTwoUpWithCellBorders) {
  items_[1337] = 1;  // N-up borders
  ASSERT_EQ(Layout(2), 0);
  ASSERT_EQ(BeginXlSession(pdev_), 0);
  ASSERT_EQ(BeginSheet(pdev_), 0);
  ASSERT_EQ(SquarePage(), 0);
  ASSERT_EQ(BeginLogicalPage(pdev_), 0);  // an empty second page
  ASSERT_EQ(EndLogicalPage(pdev_), 0);
  ASSERT_EQ(EndDocumentSheets(pdev_), 0);
  ASSERT_EQ(EndXlSession(pdev_), 0);
  const std::string all = Received();
  const XlStream whole = WholeStream(all);
  EXPECT_TRUE(whole.ok) << whole.error;
  const Qvpf::Testing::RenderedPage page = Qvpf::Testing::RenderFirstPage(Bytes(all), 75);
  ASSERT_TRUE(page.ok) << page.error;
  EXPECT_EQ(page.diagnostics, "");
  // At 75 dots an inch (1/8 of the units): the square, 600-1200 units into
  // the page, lands at x 518-937 and y 2669-3088.
  EXPECT_LT(page.Gray(91, 360), 64);
  EXPECT_GT(page.Gray(91, 300), 192);  // above it, inside the cell
  EXPECT_GT(page.Gray(300, 200), 192);
  EXPECT_GT(page.Gray(300, 650), 192);  // the empty second page
  // The frames on the cells, just inside them: the left edge of the box
  // at x 99, the line between the halves at y 3507, the right and lower
  // edges at 4861 and 6916.
  EXPECT_LT(Darkest(page, 11, 200, 14, 200), 160);
  EXPECT_LT(Darkest(page, 300, 436, 300, 440), 160);
  EXPECT_LT(Darkest(page, 606, 200, 609, 200), 160);
  EXPECT_LT(Darkest(page, 300, 862, 300, 866), 160);
  // Nothing outside the box.
  EXPECT_GT(Darkest(page, 0, 200, 9, 200), 192);
  EXPECT_GT(Darkest(page, 612, 200, 619, 200), 192);
  EXPECT_GT(Darkest(page, 300, 500, 300, 800), 192);
}

// Without the property no frame is drawn.
TEST_F(ImposedSheetsTest, WithoutTheBorderPropertyTheCellsHaveNoFrame) {
  ASSERT_EQ(Layout(2), 0);
  ASSERT_EQ(BeginXlSession(pdev_), 0);
  Mark();
  for (int i = 0; i < 2; ++i) ASSERT_EQ(DrawnPage(), 0) << i;
  const XlStream s = Qvpf::Testing::ReadXlFragment(Bytes(Received()));
  ASSERT_TRUE(s.ok) << s.error;
  for (const auto& op : s.operators) EXPECT_NE(op.code, 0x6B) << "a PaintPath";
}

// A page printed as a poster of 2 x 2 sheets with crop marks: each tile is
// a quarter of the page at twice its size, and the real interpreter prints
// the dashed marks at the corners and edge centres of each sheet's
// imageable box.
TEST_F(ImposedSheetsTest, ARealInterpreterPrintsPosterTilesWithCropMarks) {
  pdev_->jobSettings.posterMode = 1;
  pdev_->jobSettings.posterCropMarks = 1;
  pdev_->jobSettings.posterColumns = 2;
  pdev_->jobSettings.posterRows = 2;
  ASSERT_EQ(Layout(1), 0);
  ASSERT_EQ(BeginXlSession(pdev_), 0);
  ASSERT_EQ(BeginSheet(pdev_), 0);
  ASSERT_EQ(SquarePage(), 0);
  ASSERT_EQ(EndDocumentSheets(pdev_), 0);
  ASSERT_EQ(EndXlSession(pdev_), 0);
  const std::string all = Received();
  const XlStream whole = WholeStream(all);
  ASSERT_TRUE(whole.ok) << whole.error;
  const Qvpf::Testing::RenderedJob job = Qvpf::Testing::RenderAllPages(Bytes(all), 75);
  ASSERT_TRUE(job.ran) << job.error;
  EXPECT_EQ(job.diagnostics, "");
  EXPECT_EQ(job.pages, 4);
  const Qvpf::Testing::RenderedPage page = Qvpf::Testing::RenderFirstPage(Bytes(all), 75);
  ASSERT_TRUE(page.ok) << page.error;
  // The upper left tile at 75 dots an inch: the square doubled, 1299-2499
  // units from the sheet's corner.
  EXPECT_LT(page.Gray(237, 237), 64);
  EXPECT_GT(page.Gray(100, 100), 192);
  // Marks 1 cm long, inside the imageable box (99 to 4861 across, 99 to
  // 6916 down): upper left, upper centre, lower left, right centre.
  EXPECT_LT(Darkest(page, 16, 11, 36, 14), 128);
  EXPECT_LT(Darkest(page, 11, 16, 14, 36), 128);
  EXPECT_LT(Darkest(page, 298, 11, 322, 14), 128);
  EXPECT_LT(Darkest(page, 16, 862, 36, 866), 128);
  EXPECT_LT(Darkest(page, 605, 420, 609, 450), 128);
  // No line between the marks, nothing outside the box.
  EXPECT_GT(Darkest(page, 60, 11, 260, 14), 192);
  EXPECT_GT(Darkest(page, 11, 60, 14, 380), 192);
  EXPECT_GT(Darkest(page, 0, 0, 9, 860), 192);
}

// A booklet of 2-up pages: eight pages on the four halves of one sheet,
// two pages placed side by side in each half, each page once.
TEST_F(ImposedSheetsTest, ABookletOfTwoUpPagesPlacesTwoPagesInEachHalf) {
  items_[322] = 0;  // booklet binding 1
  pdev_->jobSettings.bookletMode = 1;
  pdev_->jobSettings.sidesPerSheet = 2;
  ASSERT_EQ(Layout(2), 0);
  ASSERT_EQ(BeginXlSession(pdev_), 0);
  Mark();
  for (int i = 0; i < 8; ++i) {
    if (!(pdev_->jobState & kJobSheetOpen)) ASSERT_EQ(BeginSheet(pdev_), 0) << i;
    ASSERT_EQ(BeginLogicalPage(pdev_), 0) << i;
    Qvpf::PdlState& s = pdev_->pdl;
    ASSERT_EQ(Qvpf::XlNewPath(s), 0);
    // Page i is told by its square's height.
    ASSERT_EQ(Qvpf::XlRectangle(s, 600, 600 + 600 * i, 1200, 1200 + 600 * i), 0);
    ASSERT_EQ(Qvpf::XlPaintPath(s), 0);
    ASSERT_EQ(EndLogicalPage(pdev_), 0) << i;
  }
  ASSERT_EQ(EndDocumentSheets(pdev_), 0);
  ASSERT_EQ(ReplayBooklet(pdev_), 0);  // as the document end replays it
  const XlStream s = Qvpf::Testing::ReadXlFragment(Bytes(Received()));
  ASSERT_TRUE(s.ok) << s.error;
  size_t sides = 0;
  std::vector<int> pages;
  // Per half (PushGS to PopGS): the origins of its pages.
  std::vector<std::vector<std::pair<double, double>>> halves;
  std::pair<double, double> origin;
  for (const XlOperator& op : s.operators) {
    const std::string name = Qvpf::Testing::XlOperatorName(op.code);
    if (name == "BeginPage") ++sides;
    if (name == "PushGS") halves.emplace_back();
    if (name == "SetPageDefaultCTM") origin = {0, 0};
    if (name == "SetPageOrigin") origin.first += op.Find(0x2A)->values.at(0), origin.second += op.Find(0x2A)->values.at(1);
    if (name == "SetPageScale" && !halves.empty()) halves.back().push_back(origin);  // ends a placement
    if (name == "Rectangle") pages.push_back(int(op.Find(0x42)->values.at(1) - 600) / 600);
  }
  EXPECT_EQ(sides, 2u);
  std::sort(pages.begin(), pages.end());
  EXPECT_EQ(pages, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
  ASSERT_EQ(halves.size(), 4u);
  for (size_t h = 0; h < halves.size(); ++h) {
    ASSERT_EQ(halves[h].size(), 2u) << h;
    EXPECT_EQ(halves[h][0].second, halves[h][1].second) << "side by side in half " << h;
    EXPECT_GT(std::abs(halves[h][0].first - halves[h][1].first), 1000) << h;
  }
  // The two halves of a side lie one above the other.
  EXPECT_GT(std::abs(halves[0][0].second - halves[1][0].second), 3000);
  EXPECT_GT(std::abs(halves[2][0].second - halves[3][0].second), 3000);
}

// In automatic colour mode the side is held until the colour detection of
// the drawing has spoken: a colour pixel sends it out at the next drawing
// call as colour, even one met by the page's last drawing makes the side
// colour at its end, and a gray page goes out at its end as monochrome.
TEST_F(ImposedSheetsTest, TheColourDetectionDecidesTheSidesColourKind) {
  const struct {
    const char* name;
    uint8_t pixel[3];  // blue, green, red
    bool drawAgain;    // a drawing call follows the scan
    const char* directive;
    bool outBeforeTheEnd;
  } cases[] = {
      {"red, then drawing", {0, 0, 255}, true, "QVPC=03", true},
      {"red last", {0, 0, 255}, false, "QVPC=03", false},
      {"gray", {128, 128, 128}, true, "QVPC=01", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pdev_->jobSettings.colourMode = 0;
    pdev_->jobState |= kJobStreamStarted;
    pdev_->drawnPageCounters[0] = pdev_->drawnPageCounters[1] = 0;  // as each page's start clears them
    ASSERT_EQ(BeginSheet(pdev_), 0);
    ASSERT_EQ(BeginLogicalPage(pdev_), 0);
    Mark();
    int32_t found = 0;
    ASSERT_EQ(Qvpf::DetectColorUsage(&found, &pdev_->pdl.colorUsage.counter, &pdev_->pdl, c.pixel, 1, 1, nullptr, 0,
                                     Qvpf::kImageDirect24, 24),
              0);
    EXPECT_NE(found, Qvpf::kClassNotExamined) << "the page was open to the scan";
    if (c.drawAgain) ASSERT_EQ(EnsurePageStarted(pdev_), 0);
    const std::string before = Received();
    EXPECT_EQ(before.find("QVPC") != std::string::npos, c.outBeforeTheEnd);
    ASSERT_EQ(EndLogicalPage(pdev_), 0);
    EXPECT_FALSE(pdev_->jobState & kJobSheetOpen);
    const XlStream s = Qvpf::Testing::ReadXlFragment(Bytes(Received()));
    ASSERT_TRUE(s.ok) << s.error;
    size_t directives = 0, wanted = 0;
    for (const auto& comment : Comments(s)) {
      directives += comment.rfind("QVPC=", 0) == 0;
      wanted += comment == c.directive;
    }
    EXPECT_EQ(directives, 1u);
    EXPECT_EQ(wanted, 1u);
  }
}


// The distinct colours drawn on a colour-pending side reach its page start
// at replay: the counter is set up when the side begins, and what it found
// is kept with the spooled page.
TEST_F(ImposedSheetsTest, TheDistinctColoursOfASideReachItsKindAtReplay) {
  // Pixels blue, green, red: red, green, red, white, blue, black.
  const uint8_t pixels[] = {0, 0, 255, 0, 255, 0, 0, 0, 255, 255, 255, 255, 255, 0, 0, 0, 0, 0};
  const struct {
    const char* name;
    Qvpf::DistinctColorRequest request;
    WORD count;  // as the replay keeps it
    DWORD kind;
  } cases[] = {
      {"off", {false, 15, 0}, 0, 2},
      {"mode 0: white left out", {true, 15, 0}, 4, 2 + 16 * 4},
      {"mode 1: black left out too", {true, 15, 1}, 3, 2 + 16 * 3},
      {"more than the capacity", {true, 2, 1}, 0, 2},
      {"the capacity cut to 15", {true, 40, 1}, 3, 2 + 16 * 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pdev_->jobSettings.colourMode = 0;
    pdev_->jobState |= kJobStreamStarted;
    pdev_->drawnPageCounters[0] = pdev_->drawnPageCounters[1] = 0;
    pdev_->pdl.colorUsage.request = c.request;
    ASSERT_EQ(BeginSheet(pdev_), 0);
    ASSERT_EQ(BeginLogicalPage(pdev_), 0);
    EXPECT_LE(pdev_->pdl.colorUsage.counter.capacity, 15);
    Mark();
    int32_t found = 0;
    ASSERT_EQ(Qvpf::DetectColorUsage(&found, &pdev_->pdl.colorUsage.counter, &pdev_->pdl, pixels, 6, 1, nullptr, 0,
                                     Qvpf::kImageDirect24, 24),
              0);
    ASSERT_EQ(EndLogicalPage(pdev_), 0);
    EXPECT_EQ(pdev_->pageState.colorCount, c.count);
    EXPECT_EQ(pdev_->pageState.pageColorKind, c.kind);
    const XlStream s = Qvpf::Testing::ReadXlFragment(Bytes(Received()));
    ASSERT_TRUE(s.ok) << s.error;
    const auto comments = Comments(s);
    EXPECT_EQ(std::count(comments.begin(), comments.end(), "QVPC=03"), 1) << "the count stays out of the directive";
  }
}

// The logical page is turned for its paper as the description's source
// entry feeds that paper: class 2 papers turn portrait pages by 90, class 1
// papers landscape pages by 270; 2-up pages lie across the sheet.
TEST_F(ImposedSheetsTest, ALogicalPageIsTurnedForThePapersFeed) {
  Qvpf::Testing::CoreDouble core;
  Qvpf::DddItemRecord tray1;
  tray1.kind = 5;
  tray1.paperCodes = {{9, 2}, {8, 1}};  // A4 and A3
  core.dddItems[{Qvpf::kDddSourceAttributes, 1}] = tray1;
  pdev_->pdl.core = &core;
  const struct {
    const char* name;
    int16_t paper;
    int32_t landscape;
    int16_t nup;
    WORD rotation;
  } cases[] = {
      {"class 2, portrait", 9, 0, 1, 90},   {"class 2, landscape", 9, 1, 1, 0},
      {"class 2, portrait 2-up", 9, 0, 2, 0}, {"class 1, portrait", 8, 0, 1, 0},
      {"class 1, landscape", 8, 1, 1, 270}, {"a paper the source does not list", 11, 0, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pdev_->pageLayout.sheet.id = c.paper;
    pdev_->pageLayout.logicalLandscape = c.landscape;
    pdev_->pageLayout.nupCount = c.nup;
    ASSERT_EQ(BeginSheet(pdev_), 0);
    Mark();
    ASSERT_EQ(BeginLogicalPage(pdev_), 0);
    EXPECT_EQ(pdev_->pageState.rotation, c.rotation);
    EXPECT_EQ(pdev_->pageState.rotationFlag, c.rotation != 0 ? 1u : 0u);
    EXPECT_EQ(GetSheetRotation(pdev_), int(c.rotation));
    pdev_->pageState.cellsUsed = WORD(pdev_->jobSettings.pagesPerSheet - 1);  // the side ends with this page
    ASSERT_EQ(EndLogicalPage(pdev_), 0);
    const XlStream s = Qvpf::Testing::ReadXlFragment(Bytes(Received()));
    ASSERT_TRUE(s.ok) << s.error;
  }
  core.dddItems.clear();  // a description that cannot be read turns nothing
  pdev_->pageLayout.sheet.id = 9;
  pdev_->pageLayout.logicalLandscape = 0;
  pdev_->pageLayout.nupCount = 1;
  ASSERT_EQ(BeginSheet(pdev_), 0);
  ASSERT_EQ(BeginLogicalPage(pdev_), 0);
  EXPECT_EQ(GetSheetRotation(pdev_), 0);
  ASSERT_EQ(EndLogicalPage(pdev_), 0);
  pdev_->pdl.core = nullptr;
}

}  // namespace
}  // namespace Rk
