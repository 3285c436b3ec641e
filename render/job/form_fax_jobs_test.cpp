/*
 * Runs form registration and fax sending on spooled pages and reads back what reached the printer
 * channel, the form file or the spooler. The fixture adds a cover paper, a font and a cover file
 * name to the printer description and writes that file to the driver's folder. The tests set
 * numbered items and texts, load a send list or spool pages as needed, then make the call under
 * test and take its output apart. Pages are told apart by the right edge of their rectangle, and
 * cover sides by walking the annotation record between their PCL XL parts.
 */
#include "form_fax_jobs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DescriptionFonts.h"
#include "banner.h"
#include "FaxSendList.h"
#include "OutputChannel.h"
#include "RenderModule.h"
#include "font_test_support.h"
#include "job_setup.h"
#include "page_spool.h"
#include "replay_orders.h"
#include "sheets.h"
#include "stand/paths.h"
#include "stand/script.h"
#include "stand/spooler.h"
#include "stream_test_support.h"
#include "xl_encoder.h"
#include "xl_operators.h"
#include "xl_reader.h"

namespace Rk {
namespace {

using Qvpf::Testing::ReadXlFragment;
using Qvpf::Testing::XlStream;

// The cover-file name the description gives, and the cover file's bytes: a
// path operator the strict reader knows.
constexpr char16_t kCoverFile[] = u"cover.pxl";
// As a PCL XL operator this byte is NewPath, so a cover side that carries the file shows
// kOpNewPath as the last operator before the annotation record.
const std::string kCoverBytes = "\x85";

class FormFaxTest : public JobTest::JobFixture {
 protected:
  void SetUp() override {
    JobFixture::SetUp();
    pdev_->pageState.orientationDirective = 1;
    pdev_->jobSettings.spoolAll = 1;
    // The banner fonts come from the description's font records.
    fontSource_ = MakeDescriptionFontSource(pdev_);
    pdev_->fonts.heap = pdev_->heap;
    pdev_->fonts.source = fontSource_.get();
    WCHAR folder[260] = {};
    ASSERT_GT(GetModuleFolder(folder, 260), 0u);
    WriteDriverFile(std::u16string(folder) + kCoverFile, kCoverBytes);
  }
  void TearDown() override {
    // The borrowed pointer is cleared before the base tears the job down, so nothing in that step
    // can reach the font source through it.
    pdev_->fonts.source = nullptr;
    JobFixture::TearDown();
  }
  // The cover paper (entry 9, Letter with its size code 0), one device font
  // for both banner font kinds, and the cover file's name.
  void AddToDescription(Rk::Test::W::Pair& pair) override {
    namespace W = Rk::Test::W;
    pair.Add(17, 9, W::PairsBody(2159, 2794, 0, 0));      // one size
    pair.Add(17, 10, W::PairsBody(50, 60, 2109, 2734));   // the printable area's corners
    W::Paper paper;
    paper.name = W::Text("Cover");
    paper.attribute = 0;
    paper.idA = paper.idC = 9;
    paper.idB = 10;
    pair.Add(10, 9, W::Body(paper, pair.formatVersion));
    W::Font font;
    font.fontName = W::Text("DevSans");
    const std::vector<uint8_t> record = Qvpf::Testing::MakeRecord(Qvpf::Testing::Spec{});
    font.metrics.assign(record.begin(), record.end());
    // The cover record test expects font 3, which is this number 1 with bit 1 added (1 | 2).
    font.number = 1;
    pair.Add(11, 1, W::Body(font, pair.formatVersion));
    // The length 2 is given because the second byte is zero; a string built from the bare literal
    // would stop after the first byte. Both entries hold 1 as a little-endian word, the number of
    // the font above.
    pair.sections[27] = {std::string("\x01\x00", 2), std::string("\x01\x00", 2)};
    pair.sections[28] = {W::Text("cover.pxl")};
  }
  static void WriteDriverFile(const std::u16string& path, const std::string& bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr));
    CloseHandle(file);
  }
  std::unique_ptr<Qvpf::IDeviceFontSource> fontSource_;
  // Spools page n of the set: a rectangle of width 10 + n.
  void SpoolPage(WORD n) {
    // Only page 0 opens the spool set, so a test has to spool its pages from 0 upwards.
    if (n == 0) ASSERT_EQ(OpenSpoolSet(pdev_, pdev_->pageState.sideCounter, 1), 0);
    ASSERT_EQ(BeginSpooledPage(pdev_, pdev_->pageState.sideCounter, 0, 0x000C), 0);
    pdev_->jobState |= kJobSheetOpen | kJobLogicalPageOpen;
    const float none[2] = {0, 0};
    ASSERT_EQ(BeginPageSide(pdev_, 1, 1, 2, none), 0);
    Qvpf::PdlState& s = pdev_->pdl;
    // The corners are (10, 10) and (20 + n, 20), so page 0 has right edge 20 and page 1 has 21.
    ASSERT_EQ(Qvpf::XlNewPath(s) | Qvpf::XlRectangle(s, 10, 10, 20 + n, 20) | Qvpf::XlPaintPath(s), 0);
    // Only the logical page flag is dropped; kJobSheetOpen is still set when EndPhysicalPage is
    // called.
    pdev_->jobState &= ~kJobLogicalPageOpen;
    ASSERT_EQ(EndPhysicalPage(pdev_), 0);
  }
  // The right edges of the rectangles in a fragment.
  static std::vector<int> Rectangles(const std::string& bytes) {
    std::vector<int> rights;
    // The reader takes a bare operator sequence, so callers cut off text headers and annotation
    // records first. EXPECT is used because ASSERT cannot leave a function that returns a value.
    const XlStream s = ReadXlFragment(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    EXPECT_TRUE(s.ok) << s.error;
    for (const auto& op : s.operators)
      if (op.code == Qvpf::kOpRectangle)
        if (const auto* box = op.Find(Qvpf::kAttrBoundingBox)) rights.push_back(int(box->values[2]));
    return rights;
  }
  std::string HostFile(const std::u16string& path) {
    std::string host;
    DWORD error = 0;
    if (!Stand::ToHostPath(path, &host, &error)) return {};
    return Stand::ReadFile(host);
  }
};

// ---- Form files ------------------------------------------------------------

TEST_F(FormFaxTest, FormPathsAreMadeAbsoluteWithTheExtension) {
  WCHAR out[260];
  ASSERT_EQ(BuildOutputFilePath(pdev_, u"C:\\Forms\\Head", out), 0);
  EXPECT_EQ(std::u16string(out), u"C:\\Forms\\Head.frm");
  ASSERT_EQ(BuildOutputFilePath(pdev_, u"\\\\server\\share\\Head", out), 0);
  EXPECT_EQ(std::u16string(out), u"\\\\server\\share\\Head.frm");
  // A relative path goes under the model's default folder.
  WCHAR folder[260] = {};
  ASSERT_GT(GetModuleFolder(folder, 260), 0u);
  ASSERT_EQ(BuildOutputFilePath(pdev_, u"Forms\\Head", out), 0);
  std::u16string expected(folder);
  if (expected.back() != u'\\') expected += u'\\';
  EXPECT_EQ(std::u16string(out), expected + u"Forms\\Head.frm");
  // A colon after the first backslash is no drive.
  ASSERT_EQ(BuildOutputFilePath(pdev_, u"x\\C:Head", out), 0);
  EXPECT_EQ(std::u16string(out), expected + u"x\\C:Head.frm");
  // Paths that leave the named folders, and device paths, are refused.
  for (const char16_t* bad : {u"C:\\Forms\\..\\Windows\\x", u"..\\x", u"Forms\\..", u"\\\\.\\PhysicalDrive0",
                              u"\\\\?\\C:\\x", u""})
    EXPECT_EQ(BuildOutputFilePath(pdev_, bad, out), -1) << std::string(bad, bad + std::char_traits<char16_t>::length(bad));
  // Three units of drive plus 260 letters make 263, which passes the 260-unit buffer even before
  // the extension is added.
  const std::u16string tooLong = u"C:\\" + std::u16string(260, u'a');
  EXPECT_EQ(BuildOutputFilePath(pdev_, tooLong.c_str(), out), -1);
}

// The form's path is built from two texts, folder 1829 and name 338, plus .frm. Three pages with
// right edges 20, 21 and 22 are spooled, and the file may hold only the first.
TEST_F(FormFaxTest, FormRegistrationWritesOnlyTheFirstPage) {
  texts_[1829] = u"C:\\Forms";
  texts_[338] = u"Letterhead";
  pdev_->jobSettings.formRegistration = 1;
  for (WORD n = 0; n < 3; ++n) SpoolPage(n);
  Mark();
  ASSERT_EQ(FinishFormRegistration(pdev_), 0);
  EXPECT_EQ(Received(), "") << "nothing goes to the printer";
  EXPECT_EQ(channel_->mode, kOutputPrinter) << "the channel is back on the printer";
  EXPECT_EQ(channel_->messageId, 4122u);
  const std::string form = HostFile(u"C:\\Forms\\Letterhead.frm");
  ASSERT_FALSE(form.empty());
  // The header is a text line, so the fragment handed to the operator reader starts after its
  // newline.
  const size_t line = form.find('\n');
  ASSERT_NE(line, std::string::npos);
  EXPECT_EQ(form.rfind(") HP-PCL XL", 0), 0u) << "one stream header line first";
  EXPECT_EQ(form.find(") HP-PCL XL", 1), std::string::npos) << "and only one";
  EXPECT_EQ(Rectangles(form.substr(line + 1)), (std::vector<int>{20})) << "page 1 alone";
}

// One spooled page serves three kinds of attempt: no form name, a name that climbs out of the
// folder, and a folder that cannot be made. Each has to fail without printing the page.
TEST_F(FormFaxTest, FormRegistrationWithoutItsFolderFails) {
  texts_[1829] = u"C:\\Forms";
  pdev_->jobSettings.formRegistration = 1;
  SpoolPage(0);
  Mark();
  // An earlier call's error (a temporary name taken) is not the reason given.
  SetLastError(ERROR_ALREADY_EXISTS);
  EXPECT_EQ(FinishFormRegistration(pdev_), -1) << "no form name";
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_NAME));
  EXPECT_EQ(Received(), "") << "the form page never goes to the printer";
  texts_[338] = u"..\\Escape";
  SetLastError(ERROR_ALREADY_EXISTS);
  EXPECT_EQ(FinishFormRegistration(pdev_), -1);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_NAME));
  EXPECT_EQ(Received(), "");
  // A folder that cannot be made: the user confirms the warning, and the
  // job fails rather than print the form page.
  texts_[338] = u"Letterhead";
  texts_[1829] = u"C:\\Blocked\\Forms";
  // A plain file takes the name C:\Blocked, so no folder can be created beneath it.
  HANDLE file = CreateFileW(u"C:\\Blocked", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
  Stand::ScriptMessageBoxAnswer(IDOK);
  EXPECT_EQ(FinishFormRegistration(pdev_), -1);
  EXPECT_EQ(Stand::TakeMessageBoxes().size(), 1u) << "the warning was shown";
  EXPECT_EQ(Received(), "");
  EXPECT_EQ(channel_->mode, kOutputPrinter);
}

// ---- Fax destinations ------------------------------------------------------

std::vector<BYTE> SendList(WORD count) {
  std::vector<BYTE> b(kFaxListHeaderSize + kFaxListEntrySize * count);
  const std::u16string sig = u"DFAX001";
  // Seven letters and a terminator take 16 bytes, which puts the count at offset 16.
  std::memcpy(b.data(), sig.c_str(), (sig.size() + 1) * 2);
  std::memcpy(&b[16], &count, 2);
  // One byte is enough for a name: '0' + i followed by zeros reads as a one-letter UTF-16 string,
  // so three entries are named 0, 1 and 2.
  for (WORD i = 0; i < count; ++i) b[kFaxListHeaderSize + kFaxListEntrySize * i] = BYTE('0' + i);
  return b;
}

// Three destinations give three spooler jobs, and each has to be complete by itself: PJL header,
// stream header, cover side, then both pages.
TEST_F(FormFaxTest, FaxJobGoesToEveryDestinationInItsOwnRawJob) {
  items_[376] = 1;  // cover sheet on
  items_[377] = 0;
  items_[379] = 0;  // one job per destination
  items_[380] = 3;
  items_[381] = 0;
  const std::vector<BYTE> list = SendList(3);
  ASSERT_EQ(LoadFaxSendList(pdev_, DWORD(list.size()), list.data()), 0);
  EXPECT_TRUE(IsFaxSentPerDestination(pdev_));
  const std::u16string name = u"document";
  std::copy(name.begin(), name.end(), pdev_->jobSettings.documentName);
  for (WORD n = 0; n < 2; ++n) SpoolPage(n);
  All();
  Stand::TakeSpoolJobs();
  ASSERT_EQ(SendExtraRawJobs(pdev_), 0);
  // Flushed before the jobs are taken, so bytes still held in the channel are among the recorded
  // writes.
  OutputChannelFlush(channel_);
  const auto jobs = Stand::TakeSpoolJobs();
  // The job's own spooler job and two more RAW jobs on the same printer.
  ASSERT_EQ(jobs.size(), 3u);
  for (size_t j = 0; j < jobs.size(); ++j) {
    // The writes are joined because a searched string may be split across two of them.
    std::string bytes;
    for (const auto& w : jobs[j].writes) bytes += w;
    EXPECT_NE(bytes.find("StartPage"), std::string::npos) << "a cover side in job " << j;
    const size_t header = bytes.find(") HP-PCL XL");
    ASSERT_NE(header, std::string::npos) << "job " << j;
    EXPECT_NE(bytes.find("@PJL"), std::string::npos) << "its own job header in job " << j;
    // The pages follow the cover side, whose annotation record is no PCL XL.
    const size_t cover = bytes.find("EndPage of Physical", header);
    ASSERT_NE(cover, std::string::npos) << "job " << j;
    EXPECT_NE(bytes.find("ARAK", header), std::string::npos) << "a cover record in job " << j;
    // The search starts at the comment that names the end of the cover's physical page; + 3 steps
    // over the matched bytes to what follows. The copy runs up to the next escape byte, which is
    // no longer part of the pages.
    const size_t body = bytes.find("\xF8\x81\x47", cover) + 3, trailer = bytes.find('\x1B', body);
    EXPECT_EQ(Rectangles(bytes.substr(body, trailer - body)), (std::vector<int>{20, 21}))
        << "a full copy in job " << j;
    if (j > 0) {
      EXPECT_EQ(jobs[j].datatype, u"RAW");
      EXPECT_EQ(jobs[j].printer, jobs[0].printer);
      EXPECT_EQ(jobs[j].document, u"document");
      EXPECT_EQ(jobs[j].pages, 1u);
      EXPECT_TRUE(jobs[j].ended);
    }
  }
}

// The annotation record at `at`: its header, then font changes ("DA"), size
// changes ("Db") and texts ("Dd"); where it ends.
struct CoverRecord {
  // Stays false when the header does not match or a text is malformed or cut short; `end` is then
  // 0 and must not be used.
  bool ok = false;
  size_t end = 0;
  std::vector<int> fonts;
  std::vector<std::string> texts;
};
CoverRecord WalkCoverRecord(const std::string& b, size_t at) {
  // The literal is split after a hex escape that precedes a letter, because \x02A would read as
  // one escape. The length 19 is stated since the header contains zero bytes.
  static const std::string kHead("ARAK\x02" "AL\x01" "\x00\x00\x00\x0D" "AM\x02\x04\x00\x00\x00", 19);
  CoverRecord r;
  if (b.compare(at, kHead.size(), kHead) != 0) return r;
  // Numbers in the record are big-endian: 01 2C is 300.
  auto u16 = [&](size_t i) { return size_t(uint8_t(b[i])) << 8 | uint8_t(b[i + 1]); };
  size_t i = at + kHead.size();
  // Each branch checks its length before it reads, and an unknown order ends the walk without an
  // error. The caller parses on from r.end, so anything misjudged here turns up in that parse.
  while (i + 2 <= b.size() && b[i] == 'D') {
    if (b[i + 1] == 'A' && i + 4 <= b.size()) {
      r.fonts.push_back(int(u16(i + 2)));
      i += 4;
    } else if (b[i + 1] == 'b' && i + 26 <= b.size()) {
      i += 26;
    } else if (b[i + 1] == 'd' && i + 13 <= b.size()) {
      if (b[i + 10] != 2) return r;
      // A text order has 13 fixed bytes, 4 bytes for each unit counted at i + 11, a 2-byte length
      // and the text. With a count of 3 and the text Ann, the length lies at i + 25, the text at i
      // + 27 and the next order at i + 30.
      const size_t length = i + 13 + 4 * u16(i + 11);
      // The first test guards the read of the length, the second the text itself.
      if (length + 2 > b.size() || length + 2 + u16(length) > b.size()) return r;
      r.texts.push_back(b.substr(length + 2, u16(length)));
      i = length + 2 + u16(length);
    } else {
      break;
    }
  }
  r.ok = true;
  r.end = i;
  return r;
}

// One destination "Ann"; the text every destination gets is "Note".
std::vector<BYTE> AnnsSendList() {
  std::vector<BYTE> list = SendList(1);
  const std::u16string name = u"Ann", note = u"Note";
  std::memcpy(&list[kFaxListHeaderSize], name.c_str(), (name.size() + 1) * 2);
  // Offset 18 lies directly after the 2-byte count at 16, still inside the list header.
  std::memcpy(&list[18], note.c_str(), (note.size() + 1) * 2);
  return list;
}

TEST_F(FormFaxTest, CoverPaperIsTheDescriptionsEntryNine) {
  Qvpf::PaperGeometry paper;
  DWORD code = 99;
  ASSERT_EQ(GetFaxCoverPaper(pdev_, &paper, &code), 0);
  EXPECT_EQ(paper.id, 9);
  EXPECT_EQ(paper.width, 2159);
  EXPECT_EQ(paper.height, 2794);
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(paper.imageableLeft, 50);
  EXPECT_EQ(paper.imageableTop, 60);
  // Derived from the corners: 2109 - 50 = 2059 wide and 2734 - 60 = 2674 high. The right margin is
  // 2159 - 2109 = 50 and the bottom margin 2794 - 2734 = 60.
  EXPECT_EQ(paper.imageableWidth, 2059);
  EXPECT_EQ(paper.imageableHeight, 2674);
  EXPECT_EQ((std::vector<int>{paper.marginLeft, paper.marginTop, paper.marginRight, paper.marginBottom}),
            (std::vector<int>{50, 60, 50, 60}));
  pdev_->description = nullptr;
  EXPECT_EQ(GetFaxCoverPaper(pdev_, &paper, &code), -1);
  pdev_->description = &description_;
}

// Cover kind 1 sends the description's cover file on the job's output paper;
// kind 2 and a cover-only send print on the cover paper without the file.
TEST_F(FormFaxTest, ACoverSideCarriesItsFileAndItsAnnotationRecord) {
  struct Case {
    // The two settings act separately: kind377 decides whether the file is sent, and either
    // setting at 1 moves the cover to its own paper, size code 0. So the cover-only row still
    // expects the file.
    LONG kind377, coverOnly;
    double mediaSize;
    bool file;
  } cases[] = {{0, 0, 2, true}, {1, 0, 0, false}, {0, 1, 0, true}};
  items_[376] = 1;
  items_[380] = 1;
  texts_[1820] = u"Hello";
  const std::vector<BYTE> list = AnnsSendList();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.kind377 << c.coverOnly);
    items_[377] = c.kind377;
    items_[381] = c.coverOnly;
    ASSERT_EQ(LoadFaxSendList(pdev_, DWORD(list.size()), list.data()), 0);
    Mark();
    ASSERT_EQ(WriteRequestedFaxCoverPage(pdev_), 0);
    const std::string side = Received();
    // A side has three parts: PCL XL up to ARAK, the annotation record, and PCL XL again. Only the
    // outer two can go to the reader, so each is cut out by itself.
    const size_t record = side.find("ARAK");
    ASSERT_NE(record, std::string::npos);
    const XlStream head = ReadXlFragment(Bytes(side.substr(0, record)));
    ASSERT_TRUE(head.ok) << head.error;
    const Qvpf::Testing::XlOperator* begin = nullptr;
    for (const auto& op : head.operators)
      if (op.code == Qvpf::kOpBeginPage) begin = &op;
    ASSERT_NE(begin, nullptr);
    ASSERT_NE(begin->Find(Qvpf::kAttrMediaSize), nullptr);
    EXPECT_EQ(begin->Find(Qvpf::kAttrMediaSize)->values.at(0), c.mediaSize);
    EXPECT_EQ(head.operators.back().code == Qvpf::kOpNewPath, c.file) << "the cover file's bytes, raw";
    const CoverRecord r = WalkCoverRecord(side, record);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.fonts, std::vector<int>{3}) << "font record 1 with bit 1";
    for (const char* text : {"Ann", "Hello", "Note"})
      EXPECT_NE(std::find(r.texts.begin(), r.texts.end(), text), r.texts.end()) << text << " in " << testing::PrintToString(r.texts);
    const XlStream tail = ReadXlFragment(Bytes(side.substr(r.end)));
    ASSERT_TRUE(tail.ok) << tail.error;
    std::vector<uint8_t> codes;
    for (const auto& op : tail.operators) codes.push_back(op.code);
    EXPECT_EQ(codes, (std::vector<uint8_t>{Qvpf::kOpComment, Qvpf::kOpEndPage, Qvpf::kOpComment}));
    EXPECT_NE(CommentOf(tail.operators.front()).find("EndPage of Logical"), std::string::npos);
  }
}

// Each sender text lands in its own field, cut to leave the field terminated;
// the settings between them stay numbers.
TEST_F(FormFaxTest, SenderTextsFillTheirFieldsOfTheCoverData) {
  texts_[1805] = u"Dr. Who";  // a 5-unit field
  texts_[1806] = u"Ann Sender";
  texts_[1820] = u"Hello";
  texts_[1821] = std::u16string(300, u'n');  // a 209-unit field
  texts_[1822] = u"Third";
  texts_[1823] = u"Fourth";
  items_[1804] = 2;
  items_[1807] = 7;
  // The array starts uninitialised, so the terminators checked below have to be written by
  // ReadFaxSenderInfo.
  WCHAR data[Qvpf::kBannerDataUnits];
  ReadFaxSenderInfo(pdev_, data);
  // `end` is the offset of whatever follows the field, so data[end - 1] is its last unit; a text
  // that ran over would spoil that zero.
  auto field = [&](size_t at, size_t end) {
    EXPECT_EQ(data[end - 1], 0) << "field at " << at << " ends terminated";
    return std::u16string(data + at);
  };
  EXPECT_EQ(data[Qvpf::kBannerVariant], 2);
  // Five units hold four characters and the terminator, so Dr. Who is cut after the space. The
  // 209-unit field keeps 208 letters by the same rule.
  EXPECT_EQ(field(Qvpf::kBannerTitle, Qvpf::kBannerOwnName), u"Dr. ");
  EXPECT_EQ(field(Qvpf::kBannerName, Qvpf::kBannerChoice1), u"Ann Sender");
  EXPECT_EQ(data[Qvpf::kBannerChoice1], 7);
  EXPECT_EQ(field(Qvpf::kBannerText1, Qvpf::kBannerText2), u"Hello");
  EXPECT_EQ(field(Qvpf::kBannerText2, Qvpf::kBannerText3), std::u16string(208, u'n'));
  EXPECT_EQ(field(Qvpf::kBannerText3, Qvpf::kBannerText4), u"Third");
  EXPECT_EQ(field(Qvpf::kBannerText4, Qvpf::kBannerDataUnits), u"Fourth");
}

// In a cover-only send the document's pages end no logical page: the cover
// is the one page output. With the document's pages it counts no page.
TEST_F(FormFaxTest, ACoverOnlySendCountsItsCoverAsTheOutputPage) {
  items_[376] = 1;
  items_[380] = 1;
  const std::vector<BYTE> list = AnnsSendList();
  pdev_->directFax = 1;
  for (LONG coverOnly : {0, 1}) {
    SCOPED_TRACE(coverOnly);
    items_[381] = coverOnly;
    ASSERT_EQ(LoadFaxSendList(pdev_, DWORD(list.size()), list.data()), 0);
    pdev_->pageState.logicalCounter = 0;
    ASSERT_EQ(WriteRequestedFaxCoverPage(pdev_), 0);
    EXPECT_EQ(pdev_->pageState.logicalCounter, coverOnly ? 1 : 0);
  }
  // The last round left cover-only on, so this cover would be counted; the value has to stay at
  // 0xFFFF rather than wrap to 0.
  pdev_->pageState.logicalCounter = 0xFFFF;
  ASSERT_EQ(WriteRequestedFaxCoverPage(pdev_), 0);
  EXPECT_EQ(pdev_->pageState.logicalCounter, 0xFFFF) << "the count stops at its limit";
  // The list is not loaded again, so the call has to notice the changed item 376 itself.
  items_[376] = 0;
  pdev_->pageState.logicalCounter = 0;
  ASSERT_EQ(WriteRequestedFaxCoverPage(pdev_), 0);
  EXPECT_EQ(pdev_->pageState.logicalCounter, 0) << "no cover asked, none counted";
}

TEST_F(FormFaxTest, ACoverWhoseFileIsMissingAbortsTheJob) {
  items_[376] = 1;
  items_[377] = 0;
  items_[380] = 1;
  const std::vector<BYTE> list = AnnsSendList();
  ASSERT_EQ(LoadFaxSendList(pdev_, DWORD(list.size()), list.data()), 0);
  WCHAR folder[260] = {};
  ASSERT_GT(GetModuleFolder(folder, 260), 0u);
  ASSERT_TRUE(DeleteFileW((std::u16string(folder) + kCoverFile).c_str()));
  EXPECT_EQ(WriteRequestedFaxCoverPage(pdev_), -1) << "the named cover file is not there";
  EXPECT_EQ(pdev_->jobState & (kJobSheetOpen | kJobLogicalPageOpen), 0u);
}

TEST_F(FormFaxTest, ACoverWhoseFontCannotBeReadAbortsTheJob) {
  items_[376] = 1;
  // With item 377 at 1 no cover file is sent, so the missing font source is what fails here.
  items_[377] = 1;
  items_[380] = 1;
  const std::vector<BYTE> list = AnnsSendList();
  ASSERT_EQ(LoadFaxSendList(pdev_, DWORD(list.size()), list.data()), 0);
  pdev_->fonts.source = nullptr;
  EXPECT_EQ(WriteRequestedFaxCoverPage(pdev_), -1) << "no font for the destination's name";
  EXPECT_NE(pdev_->jobState & kJobEnded, 0u);
}

TEST_F(FormFaxTest, SendListWithoutItsSignatureIsRefused) {
  std::vector<BYTE> list = SendList(1);
  list[0] = 'E';
  EXPECT_EQ(LoadFaxSendList(pdev_, DWORD(list.size()), list.data()), -1);
  BYTE destination[kFaxDestinationSize];
  EXPECT_EQ(GetFaxDestination(pdev_, 0, destination), -1) << "no destinations";
  // The count still says 2 but the buffer is one byte short of two entries, so the size has to be
  // checked against the count.
  list = SendList(2);
  list.resize(list.size() - 1);
  EXPECT_EQ(LoadFaxSendList(pdev_, DWORD(list.size()), list.data()), -1) << "an entry cut short";
}

TEST_F(FormFaxTest, JobMonitorFindsNoClient) { EXPECT_EQ(FinishJobMonitor(pdev_), 0); }

}  // namespace
}  // namespace Rk
