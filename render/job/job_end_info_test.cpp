/*
 * Checks what the job tells the device at its end, from two sides. One fixture keeps a collector
 * on a prepared device, records printed sides, finishes the job and joins the buffer fillings into
 * item texts; the other fills the job-level items from bare facts and formats one item at a time.
 * Plain table tests cover the helpers that need no device. State is kept through a test: records
 * add up in the collector, and settings changed for one check stay in force for the next. Sides
 * must therefore be recorded before the lines are asked for.
 */
#include "job_end_info.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "DeviceState.h"
#include "JobInfo.h"
#include "OemUni.h"
#include "job_setup.h"
#include "job_test_support.h"

namespace Rk {
namespace {

// The array counts its terminating zero, so the text after the prefix starts at sizeof kPrefix -
// 1.
constexpr char kPrefix[] = "@PJL COMMENT QVJOBINFO ";

// A one-copy, one-sided colour job on an A4 sheet. The collector hangs on pdev_, so records made
// through Side() and the texts read by Lines() meet there.
class JobEndInfoTest : public Rk::Test::JobRecordTest {
 protected:
  void SetUp() override {
    Rk::Test::JobRecordTest::SetUp();
    JobSettingsSnapshot& s = pdev_->jobSettings;
    // The three low bytes become the version text, here 1.0.0; the top byte 02 is not shown.
    s.protocolVersion = 0x02010000;
    s.colourMode = 2;
    s.copyCount = 1;
    s.sidesPerSheet = 1;
    s.pagesPerSheet = 1;
    // Tenths of a millimetre: 2100 by 2970 comes out as SIZE[210.0X297.0].
    pdev_->pageLayout.sheet.width = 2100;
    pdev_->pageLayout.sheet.height = 2970;
    pdev_->pageLayout.nupCount = 1;
    pdev_->pageState.contentKind = 2;
    pdev_->pageState.mediaSourceValue = 1;
    // Without this flag the LOGICALPAGES item is left out instead of being written with a count.
    pdev_->pageState.logicalCountValid = 1;
    ASSERT_EQ(CreateJobInfoCollector(pdev_), 0);
  }
  void TearDown() override {
    // MissingCollectorFails arrives here with a null pointer, so the free has to accept one. The
    // pointer is cleared before the base class takes the device down.
    FreeJobInfoCollector(pdev_->jobInfo);
    pdev_->jobInfo = nullptr;
    Rk::Test::JobRecordTest::TearDown();
  }
  // One side ended: its record made as the page start makes it.
  void Side(DWORD contentKind = 2, bool custom = false) {
    pdev_->pageState.contentKind = contentKind;
    // A failed ASSERT leaves this helper but not the test that called it; the counters then stay
    // behind.
    ASSERT_EQ(RecordPageInfo(pdev_, custom), 0);
    // The counters move on after the record is made. One side is one sheet here, which is why
    // three sides give ESTIMATEDSHEETS=3.
    ++pdev_->pageState.sideCounter;
    ++pdev_->pageState.sheetCounter;
    ++pdev_->pageState.logicalCounter;
  }
  // Every filling of `size` bytes, after the job-level items.
  std::vector<std::string> Fillings(DWORD size = kJobInfoBufferBytes) {
    // The job-level items are filled here, so settings a test changes before this call still reach
    // the text.
    EXPECT_EQ(FinishJobInfo(pdev_), 0);
    std::vector<std::string> out;
    std::vector<char> buffer(size);
    BOOL more = TRUE;
    // The guard ends the loop when a writer keeps `more` set; the check behind the loop then fails
    // instead of the test hanging.
    for (int guard = 0; more && guard < 10000; ++guard) {
      const DWORD n = WriteJobInfoComments(pdev_->jobInfo, buffer.data(), size, &more);
      EXPECT_LE(n, size);
      // Taken by length, not as a terminated string, so a zero byte inside a filling would stay
      // visible to the byte test.
      out.emplace_back(buffer.data(), n);
    }
    EXPECT_FALSE(more);
    return out;
  }
  // The item texts, prefix checked and stripped.
  std::vector<std::string> Lines() {
    // Joined before splitting, so the line texts do not depend on where one filling ends and the
    // next begins.
    std::string all;
    for (const std::string& f : Fillings()) all += f;
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < all.size()) {
      const size_t end = all.find('\n', at);
      EXPECT_NE(end, std::string::npos);
      // Going on without a newline would set `at` to npos + 1, which is 0, and the loop would
      // start over for good.
      if (end == std::string::npos) break;
      std::string line = all.substr(at, end - at);
      EXPECT_EQ(line.rfind(kPrefix, 0), 0u) << line;
      lines.push_back(line.substr(sizeof kPrefix - 1));
      at = end + 1;
    }
    return lines;
  }
  // Compares beginnings, not whole lines: "NUP=1" would also find "NUP=16".
  static bool Has(const std::vector<std::string>& lines, const std::string& prefix) {
    for (const std::string& l : lines)
      if (l.rfind(prefix, 0) == 0) return true;
    return false;
  }
  static int Count(const std::vector<std::string>& lines, const std::string& prefix) {
    int n = 0;
    // Each match adds 1. With its equals sign "PAGEINFO=" does not count PAGEINFOBEGIN or
    // PAGEINFOEND.
    for (const std::string& l : lines) n += l.rfind(prefix, 0) == 0;
    return n;
  }
};

// The empty side keeps its PAGEINFO line but loses the COLORS field. It is left out of
// PHYSICALPAGES, which gives 2, and still counts in LOGICALPAGES and ESTIMATEDSHEETS, which give
// 3.
TEST_F(JobEndInfoTest, ThreeSidesOneEmptyGiveTheWholeBlock) {
  Side();
  Side(0);
  Side();
  const std::vector<std::string> expected = {
      "VERSION=1.2.0",
      "BEGIN",
      "PDLTYPE=PDL[PCLXL]:VERSION[1.0.0]",
      "JOBTYPE=PRINT",
      "STOREDJOBTYPE=IMMEDIATE",
      "JOBCOPIES=1",
      "PAGECOPIES=1",
      "DUPLEXTYPE=SIMPLEX",
      "NUP=1",
      "POSTER=1",
      "BOOKLETTYPE=TYPE[NOBOOKLET]",
      "PAGEORDER=1TON",
      "SLIPSHEET=NOSLIPSHEET",
      "TONERSAVE=OFF",
      "PHYSICALPAGES=2",
      "LOGICALPAGES=3",
      "ESTIMATEDSHEETS=3",
      "PASSTHROUGH=OFF",
      "PAGEINFOBEGIN",
      "PAGEINFO=SIZE[210.0X297.0]:MODE[COLOR]:COLORS[0]:INTRAY[1]:DUPLEX[SIMPLEX]",
      "PAGEINFO=SIZE[210.0X297.0]:MODE[EMPTY]:INTRAY[1]:DUPLEX[SIMPLEX]",
      "PAGEINFO=SIZE[210.0X297.0]:MODE[COLOR]:COLORS[0]:INTRAY[1]:DUPLEX[SIMPLEX]",
      "PAGEINFOEND",
      "END",
  };
  EXPECT_EQ(Lines(), expected);
}

// The prefix is 23 bytes and the newline one more, so 22 lines take 528 bytes before their item
// texts, past the 513 of one filling.
TEST_F(JobEndInfoTest, BytesOfAFillingAreExact) {
  Side();
  std::vector<std::string> fillings = Fillings();
  ASSERT_EQ(fillings.size(), 2u);  // 24 lines do not fit one filling
  const std::string all = fillings[0] + fillings[1];
  const std::string head =
      "@PJL COMMENT QVJOBINFO VERSION=1.2.0\n"
      "@PJL COMMENT QVJOBINFO BEGIN\n";
  EXPECT_EQ(all.substr(0, head.size()), head);
  const std::string tail =
      "@PJL COMMENT QVJOBINFO PAGEINFOEND\n"
      "@PJL COMMENT QVJOBINFO END\n";
  EXPECT_EQ(all.substr(all.size() - tail.size()), tail);
  // Lines end with a bare newline, and the zeros that end the item texts in memory must not reach
  // the stream.
  EXPECT_EQ(all.find('\r'), std::string::npos);
  EXPECT_EQ(all.find('\0'), std::string::npos);
}

TEST_F(JobEndInfoTest, PassThroughFromTheDeviceProperty) {
  // Set after the collector was created, so the property has to be read when the job is finished
  // and not at creation.
  items_[1358] = 1;
  EXPECT_TRUE(Has(Lines(), "PASSTHROUGH=ON"));
}

// Without records the physical count and the whole page block disappear, rather than showing a
// zero or an empty block, while the sheet estimate stays with 0.
TEST_F(JobEndInfoTest, NoPageRecordWritesNoPageCounts) {
  const std::vector<std::string> lines = Lines();
  EXPECT_FALSE(Has(lines, "PHYSICALPAGES="));
  EXPECT_FALSE(Has(lines, "PAGEINFOBEGIN"));
  EXPECT_FALSE(Has(lines, "PAGEINFO="));
  EXPECT_FALSE(Has(lines, "PAGEINFOEND"));
  EXPECT_TRUE(Has(lines, "ESTIMATEDSHEETS=0"));
  EXPECT_EQ(lines.front(), "VERSION=1.2.0");
  EXPECT_EQ(lines.back(), "END");
}

// The order of the sides comes from their lengths, not from width and height: 3305 by 1482 gives
// 148.2X330.5. The asterisk follows the flag given to RecordPageInfo, not the measures.
TEST_F(JobEndInfoTest, CustomSizeHasAnAsteriskAndTheSmallerSideFirst) {
  pdev_->pageLayout.sheet.width = 3305;
  pdev_->pageLayout.sheet.height = 1482;
  Side(2, true);
  pdev_->pageLayout.sheet.width = 2794;
  pdev_->pageLayout.sheet.height = 2159;
  Side(2, false);
  EXPECT_STREQ(PageRecordAt(pdev_->jobInfo, 1)->size, "*148.2X330.5");
  EXPECT_STREQ(PageRecordAt(pdev_->jobInfo, 2)->size, "215.9X279.4");
  // A name that would pass 15 characters is cut.
  pdev_->pageLayout.sheet.width = 30000;
  pdev_->pageLayout.sheet.height = 32000;
  Side(2, true);
  EXPECT_STREQ(PageRecordAt(pdev_->jobInfo, 3)->size, "*3000.0X3200.0");
}

// The same job is finished and written three times here, once into the big buffer, once by
// Fillings and once by Lines. The whole text comes each time, so a finished collector can be
// written again from its first line.
TEST_F(JobEndInfoTest, FillingsSplitOnlyBetweenLines) {
  for (int i = 0; i < 40; ++i) Side();
  std::string whole;
  {
    // One large buffer takes everything at once.
    ASSERT_EQ(FinishJobInfo(pdev_), 0);
    std::vector<char> big(65536);
    BOOL more = TRUE;
    const DWORD n = WriteJobInfoComments(pdev_->jobInfo, big.data(), DWORD(big.size()), &more);
    EXPECT_FALSE(more);
    whole.assign(big.data(), n);
  }
  const std::vector<std::string> fillings = Fillings();
  ASSERT_GT(fillings.size(), 2u);
  std::string joined;
  for (size_t i = 0; i < fillings.size(); ++i) {
    const std::string& f = fillings[i];
    ASSERT_FALSE(f.empty());
    EXPECT_LE(f.size(), kJobInfoBufferBytes);
    EXPECT_EQ(f.back(), '\n');
    EXPECT_EQ(f.rfind(kPrefix, 0), 0u);
    // The next line would not have fitted.
    if (i + 1 < fillings.size()) {
      const std::string& next = fillings[i + 1];
      // The first line of the next filling is measured with its newline. The comparison is strict
      // because a line that fills the buffer exactly still belongs to the earlier filling.
      EXPECT_GT(f.size() + next.find('\n') + 1, kJobInfoBufferBytes);
    }
    joined += f;
  }
  EXPECT_EQ(joined, whole);
  EXPECT_EQ(Count(Lines(), "PAGEINFO="), 40);
}

// The second side adds no record while a form is registered, and the estimate is 0 although both
// sides moved the sheet counter.
TEST_F(JobEndInfoTest, FormRegistrationKeepsOneRecordAndNoSheets) {
  pdev_->jobSettings.formRegistration = 1;
  Side();
  Side();
  EXPECT_EQ(PageRecordCount(pdev_->jobInfo), 1u);
  const std::vector<std::string> lines = Lines();
  EXPECT_TRUE(Has(lines, "JOBTYPE=FORMREGISTRATION"));
  EXPECT_TRUE(Has(lines, "ESTIMATEDSHEETS=0"));
  EXPECT_EQ(Count(lines, "PAGEINFO="), 1);
  EXPECT_TRUE(Has(lines, "PHYSICALPAGES=1"));
}

TEST_F(JobEndInfoTest, MissingCollectorFails) {
  FreeJobInfoCollector(pdev_->jobInfo);
  pdev_->jobInfo = nullptr;
  EXPECT_EQ(RecordPageInfo(pdev_, FALSE), -1);
  EXPECT_EQ(FinishJobInfo(pdev_), -1);
  EXPECT_EQ(RecordPreparedPage(pdev_), -1);
  // `more` starts as TRUE to show that the writer clears it even without a collector; a loop that
  // writes until it is clear would otherwise not end.
  BOOL more = TRUE;
  char buffer[16];
  EXPECT_EQ(WriteJobInfoComments(nullptr, buffer, sizeof buffer, &more), 0u);
  EXPECT_FALSE(more);
}

// A second document adds to the records of the first. The terminator is written anew on the kept
// collector, which the planted 'x' makes visible.
TEST_F(JobEndInfoTest, AnExistingCollectorIsKeptForTheNextDocument) {
  Side();
  JobInfoCollector* kept = pdev_->jobInfo;
  kept->terminator[0] = 'x';
  ASSERT_EQ(CreateJobInfoCollector(pdev_), 0);
  EXPECT_EQ(pdev_->jobInfo, kept);
  EXPECT_EQ(PageRecordCount(kept), 1u);
  EXPECT_STREQ(kept->terminator, "\n");
  EXPECT_EQ(kept->terminatorLength, 1u);
}

TEST_F(JobEndInfoTest, RecordsGrowByBlocksAndStayInOrder) {
  JobInfoCollector* c = pdev_->jobInfo;
  EXPECT_EQ(c->blocks[0].capacity, kPageBlockFirst);
  // 3300 records are two full blocks of 1600 and 100 more in a third. Record 101 is the first that
  // does not fit the opening 100, so the capacity steps to 200.
  for (DWORD i = 1; i <= 3300; ++i) {
    JobInfoPageRecord* r = nullptr;
    ASSERT_EQ(AppendPageRecord(c, &r), 0);
    r->inputTray = i;
    if (i == 101) {
      EXPECT_EQ(c->blocks[0].capacity, 200u);
    }
  }
  EXPECT_EQ(c->blockCount, 3u);
  EXPECT_EQ(c->blocks[0].capacity, kPageBlockFull);
  EXPECT_EQ(c->blocks[1].capacity, kPageBlockFull);
  EXPECT_EQ(c->blocks[2].count, 100u);
  EXPECT_EQ(c->currentBlock, 2u);
  // Positions count from 0 inside a block while record numbers count from 1 over the whole job:
  // record 3300 is position 99 of block 2.
  EXPECT_EQ(c->currentPosition, 99u);
  // The numbers sit on both sides of the first growth step and of the block borders: 1600 ends the
  // first block and 1601 opens the second. Numbers 0 and 3301 lie just outside.
  for (DWORD i : {1u, 100u, 101u, 1600u, 1601u, 3200u, 3201u, 3300u}) EXPECT_EQ(PageRecordAt(c, i)->inputTray, i);
  EXPECT_EQ(PageRecordAt(c, 0), nullptr);
  EXPECT_EQ(PageRecordAt(c, 3301), nullptr);
}

// Several sources share one tray number, and sources without a tray of their own, such as 0 and
// 258, give 32768.
TEST(JobEndInfoTables, InputTrays) {
  const struct {
    LONG source;
    DWORD tray;
  } cases[] = {{7, 0},   {1, 1},   {272, 1}, {3, 2},   {271, 2},   {2, 3},   {261, 3},   {257, 4},
               {262, 4}, {4, 5},   {260, 5}, {277, 5}, {273, 6},   {274, 6}, {275, 6},   {283, 6},
               {268, 7}, {276, 7}, {264, 8}, {265, 201}, {266, 202}, {267, 203}, {0, 32768}, {258, 32768}};
  for (const auto& c : cases) EXPECT_EQ(MapInputTray(c.source), c.tray) << c.source;
}

// The rows show which fact wins. An empty side is EMPTY whatever its colours; colour modes 2 and 1
// decide without looking at the page. With automatic mode 0 the page's colour kind decides for
// normal content: 2 and 0x32 are colour, while 0, 1 and 3 are monochrome. Bindings 2 and 1 become
// duplex indexes 1 and 2, and a booklet gives 2 even with binding 2.
TEST(JobEndInfoTables, ModesAndDuplexOfASide) {
  JobInfoCollector c;
  const struct {
    DWORD contentKind, colourMode, pageColourKind;
    bool booklet;
    LONG binding;
    DWORD mode, duplex;
  } cases[] = {
      {0, 2, 2, false, 0, kInfoModeEmpty, 0},        {2, 2, 1, false, 0, kInfoModeColour, 0},
      {2, 1, 2, false, 2, kInfoModeMonochrome, 1},   {2, 0, 2, false, 1, kInfoModeColour, 2},
      {2, 0, 0x32, true, 2, kInfoModeColour, 2},     {2, 0, 1, false, 0, kInfoModeMonochrome, 0},
      {2, 0, 0, false, 0, kInfoModeMonochrome, 0},   {1, 0, 2, false, 0, kInfoModeMonochrome, 0},
      {2, 0, 3, false, 0, kInfoModeMonochrome, 0},
  };
  for (const auto& k : cases) {
    JobInfoPageFacts f;
    f.width = 2100;
    f.height = 2970;
    f.contentKind = k.contentKind;
    f.colourMode = k.colourMode;
    f.pageColourKind = k.pageColourKind;
    f.booklet = k.booklet;
    f.duplexBinding = k.binding;
    JobInfoPageRecord r{};
    ASSERT_EQ(FillPageRecord(&c, &r, f), 0);
    EXPECT_EQ(r.mode, k.mode) << k.contentKind << " " << k.colourMode << " " << k.pageColourKind;
    EXPECT_EQ(r.duplex, k.duplex) << k.binding;
  }
}

// Job-level items from the facts of a job.
class JobLevelItemsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    s_.protocolVersion = 0x02000000;
    s_.copyCount = 3;
    layout_.nupCount = 1;
    // The facts point at the fixture's own snapshot and layout, so a test changes those members
    // and the next Item() call sees the change.
    facts_.snapshot = &s_;
    facts_.layout = &layout_;
    facts_.sheets = 5;
    facts_.sides = 10;
  }
  // Starts from a fresh collector, so no presence flag is left from an earlier call. "<absent>"
  // means the item was not marked present; an empty string means it was, but had nothing to say.
  std::string Item(int item) {
    c_ = JobInfoCollector{};
    c_.terminator[0] = '\n';
    c_.terminatorLength = 1;
    FillJobLevelItems(&c_, facts_);
    if (!c_.present[item]) return "<absent>";
    char out[300];
    const DWORD n = FormatJobInfoItem(&c_, item, 0, out, sizeof out);
    // The length includes the one-byte terminator, which is dropped so that the tests compare bare
    // text.
    return n ? std::string(out, n - 1) : "";
  }
  JobSettingsSnapshot s_{};
  Qvpf::PageLayoutRecord layout_;
  JobInfoJobFacts facts_;
  JobInfoCollector c_;
};

TEST_F(JobLevelItemsTest, VersionTextIsTheLowThreeBytes) {
  EXPECT_EQ(Item(3), "PDLTYPE=PDL[PCLXL]:VERSION[0.0.0]");
  s_.protocolVersion = 0x02010203;
  EXPECT_EQ(Item(3), "PDLTYPE=PDL[PCLXL]:VERSION[1.2.3]");
}

// Three copies count as page copies when uncollated and as job copies when collated. A sample job
// counts them as job copies without collation, and with driver collation both counts are 1.
TEST_F(JobLevelItemsTest, Copies) {
  EXPECT_EQ(Item(6) + " " + Item(7), "JOBCOPIES=1 PAGECOPIES=3");
  s_.collate = 1;
  EXPECT_EQ(Item(6) + " " + Item(7), "JOBCOPIES=3 PAGECOPIES=1");
  s_.collate = 0;
  s_.jobType = kSnapJobSample;
  EXPECT_EQ(Item(6) + " " + Item(7), "JOBCOPIES=3 PAGECOPIES=1");
  s_.driverCollation = 1;
  EXPECT_EQ(Item(6) + " " + Item(7), "JOBCOPIES=1 PAGECOPIES=1");
}

TEST_F(JobLevelItemsTest, JobAndStoredJobTypes) {
  const struct {
    DWORD jobType;
    const char *job, *stored;
  } cases[] = {
      {kSnapJobNormal, "PRINT", "IMMEDIATE"},        {kSnapJobSecure, "PRINT", "SECURITY"},
      {kSnapJobSample, "PRINT", "PROOF"},            {kSnapJobMailBox, "PRINT", "PERSONALBOX"},
      {kSnapJobPrivateMailBox, "PRINT", "PRIVATEMAILBOX"}, {kSnapJobPublicMailBox, "PRINT", "PUBLICMAILBOX"},
      {kSnapJobDelayed, "PRINT", "DELAY"},           {kSnapJobFax, "DIRECTFAX", "IMMEDIATE"},
  };
  for (const auto& c : cases) {
    s_.jobType = c.jobType;
    EXPECT_EQ(Item(4), std::string("JOBTYPE=") + c.job) << c.jobType;
    EXPECT_EQ(Item(5), std::string("STOREDJOBTYPE=") + c.stored) << c.jobType;
  }
  // The flags build up to show the order: a direct fax beats the normal type, a cover sheet alone
  // turns it back to PRINT, and form registration beats them all.
  s_.jobType = kSnapJobNormal;
  facts_.directFaxJob = true;
  facts_.delayedSend = true;
  EXPECT_EQ(Item(4), "JOBTYPE=DIRECTFAX");
  EXPECT_EQ(Item(5), "STOREDJOBTYPE=DELAY");
  facts_.coverSheetOnly = true;
  EXPECT_EQ(Item(4), "JOBTYPE=PRINT");
  s_.formRegistration = 1;
  EXPECT_EQ(Item(4), "JOBTYPE=FORMREGISTRATION");
}

// The threshold belongs to subset kinds 1 and 2, and an unknown kind such as 5 falls back to
// NOBOOKLET.
TEST_F(JobLevelItemsTest, BookletTypes) {
  EXPECT_EQ(Item(11), "BOOKLETTYPE=TYPE[NOBOOKLET]");
  s_.bookletMode = 1;
  EXPECT_EQ(Item(11), "BOOKLETTYPE=TYPE[NONEDIVIDE]");
  s_.bookletSubsetKind = 1;
  s_.bookletSubsetSize = 20;
  EXPECT_EQ(Item(11), "BOOKLETTYPE=TYPE[AUTODIVIDE]:THRESHOLD[20]");
  s_.bookletSubsetKind = 2;
  EXPECT_EQ(Item(11), "BOOKLETTYPE=TYPE[MANUALDIVIDE]:THRESHOLD[20]");
  s_.bookletSubsetSize = 0;
  EXPECT_EQ(Item(11), "");  // a threshold of 0 gives no line
  s_.bookletSubsetKind = 5;
  EXPECT_EQ(Item(11), "BOOKLETTYPE=TYPE[NOBOOKLET]");
}

// The settings pile up, so the later steps also show which rule wins. A fax with a cover gives 5 +
// 1 = 6 without the copies; the 2 by 2 poster gives 3 x 5 x 4 = 60; the booklet rule replaces the
// poster's, and form registration ends at 0.
TEST_F(JobLevelItemsTest, EstimatedSheets) {
  EXPECT_EQ(Item(21), "ESTIMATEDSHEETS=15");  // copies x sheets
  facts_.directFaxJob = true;
  facts_.faxCoverSheet = true;
  EXPECT_EQ(Item(21), "ESTIMATEDSHEETS=6");  // sheets + the cover
  facts_.coverSheetOnly = true;
  EXPECT_EQ(Item(21), "ESTIMATEDSHEETS=15");
  s_.posterMode = 1;
  s_.posterColumns = s_.posterRows = 2;
  EXPECT_EQ(Item(21), "ESTIMATEDSHEETS=60");
  EXPECT_EQ(Item(10), "POSTER=4");
  s_.bookletMode = 1;
  EXPECT_EQ(Item(21), "ESTIMATEDSHEETS=9");  // ((10 + 3) div 4) x 3
  s_.bookletMode = s_.posterMode = 0;
  s_.formRegistration = 1;
  EXPECT_EQ(Item(21), "ESTIMATEDSHEETS=0");
}

TEST_F(JobLevelItemsTest, DuplexOrderSlipSheetTonerAndPassThrough) {
  EXPECT_EQ(Item(8), "DUPLEXTYPE=SIMPLEX");
  layout_.duplexBinding = 2;
  EXPECT_EQ(Item(8), "DUPLEXTYPE=DUPLEX");
  layout_.duplexBinding = 1;
  EXPECT_EQ(Item(8), "DUPLEXTYPE=TUMBLE");
  s_.reverseOrder = 1;
  EXPECT_EQ(Item(13), "PAGEORDER=NTO1");
  s_.slipSheetMode = 2;
  EXPECT_EQ(Item(17), "SLIPSHEET=COPY");
  s_.slipSheetMode = 7;
  EXPECT_EQ(Item(17), "SLIPSHEET=NOSLIPSHEET");
  s_.tonerSave = 1;
  EXPECT_EQ(Item(18), "TONERSAVE=ON");
  facts_.passThrough = true;
  EXPECT_EQ(Item(22), "PASSTHROUGH=ON");
  layout_.nupCount = 4;
  EXPECT_EQ(Item(9), "NUP=4");
  // The validity flag separates an unknown logical count from a count of 0.
  EXPECT_EQ(Item(20), "<absent>");  // the logical count is not valid
  facts_.logicalCountValid = true;
  facts_.logicalPages = 12;
  EXPECT_EQ(Item(20), "LOGICALPAGES=12");
}

TEST_F(JobEndInfoTest, PreparedPageIsAMonochromeRecordAndASheet) {
  auto receiver = std::make_unique<CJobInfoReceiverUni>();
  std::vector<BYTE> block(20, 0x11);
  // This byte selects the size, here 210.0X297.0; the rest of the block is filler.
  block[13] = 2;
  ASSERT_TRUE(Qvpf::JobInfo_SetSideBuffer(receiver->Block(), 0, block.data(), DWORD(block.size())));
  object_.SetReceiver(std::move(receiver));
  ASSERT_EQ(RecordPreparedPage(pdev_), 0);
  // RecordPreparedPage moves the sheet counter itself, unlike RecordPageInfo, after which Side()
  // has to do it.
  EXPECT_EQ(pdev_->pageState.sheetCounter, 1);
  const std::vector<std::string> lines = Lines();
  EXPECT_TRUE(Has(lines, "PAGEINFO=SIZE[210.0X297.0]:MODE[MONOCHROME]:INTRAY[0]:DUPLEX[SIMPLEX]"));
  EXPECT_TRUE(Has(lines, "PHYSICALPAGES=1"));
}

TEST(PreparedPagePayloadTest, OnlyThePageDataOfTheGeneratorsBufferAndNeverPastTheBlock) {
  // {payload length, capacity, bytes and room}, as the cover generator sends it.
  std::vector<BYTE> block = {4, 0, 0, 0, 8, 0, 0, 0, 0xC0, 0x00, 0xF8, 0x28, 0, 0, 0, 0, 0, 0, 0, 0};
  const BYTE* payload = nullptr;
  DWORD length = 0;
  ASSERT_TRUE(PreparedPagePayload(block.data(), DWORD(block.size()), &payload, &length));
  EXPECT_EQ(payload, block.data() + 8);
  EXPECT_EQ(length, 4u);
  const struct {
    DWORD used, size;
  } refused[] = {{0, 20}, {13, 20}, {4, 11}, {4, 7}, {0xFFFFFFFF, 20}};
  // With 8 bytes in front, 13 more need 21 of 20 and 4 need 12 of 11; a size of 7 does not even
  // hold the front. The last length would wrap to 7 if 8 were added in 32 bits.
  for (const auto& c : refused) {
    std::memcpy(block.data(), &c.used, 4);
    EXPECT_FALSE(PreparedPagePayload(block.data(), c.size, &payload, &length)) << c.used << " in " << c.size;
  }
  block.resize(12);
  const DWORD four = 4;
  // The loop left its last refused length in the block, so the good one is put back first.
  std::memcpy(block.data(), &four, 4);
  EXPECT_TRUE(PreparedPagePayload(block.data(), 12, &payload, &length)) << "the payload up to the block's end";
}

TEST_F(JobEndInfoTest, PreparedPageSizeFromItsThirteenthByte) {
  auto receiver = std::make_unique<CJobInfoReceiverUni>();
  // The receiver moves into the device object, so a plain pointer is kept to reach its block
  // afterwards.
  CJobInfoReceiver* r = receiver.get();
  object_.SetReceiver(std::move(receiver));
  // A missing block is the one failure here. An unknown size byte, or a block too short to hold
  // it, still makes a record, with an empty size.
  EXPECT_EQ(RecordPreparedPage(pdev_), -1);  // no block held
  std::vector<BYTE> block(14, 0);
  ASSERT_TRUE(Qvpf::JobInfo_SetSideBuffer(r->Block(), 0, block.data(), DWORD(block.size())));
  ASSERT_EQ(RecordPreparedPage(pdev_), 0);
  EXPECT_STREQ(PageRecordAt(pdev_->jobInfo, 1)->size, "215.9X279.4");
  block[13] = 9;
  ASSERT_TRUE(Qvpf::JobInfo_SetSideBuffer(r->Block(), 0, block.data(), DWORD(block.size())));
  ASSERT_EQ(RecordPreparedPage(pdev_), 0);
  EXPECT_STREQ(PageRecordAt(pdev_->jobInfo, 2)->size, "");
  block.resize(5);  // too short to hold the size byte
  ASSERT_TRUE(Qvpf::JobInfo_SetSideBuffer(r->Block(), 0, block.data(), DWORD(block.size())));
  ASSERT_EQ(RecordPreparedPage(pdev_), 0);
  EXPECT_STREQ(PageRecordAt(pdev_->jobInfo, 3)->size, "");
}

TEST(JobEndInfoText, WideToAnsiCopies) {
  char out[8];
  EXPECT_EQ(CopyWideToAnsi(nullptr, 8, u"x"), -310);
  EXPECT_EQ(CopyWideToAnsi(out, -1, u"x"), -320);
  EXPECT_EQ(CopyWideToAnsi(out, 8, nullptr), -340);
  // The length leaves out the terminating zero. The six letters need seven bytes, which is why a
  // target of 4 fails below with the same result as a missing text.
  EXPECT_EQ(CopyWideToAnsi(out, int(sizeof out), u"EndJob"), 6);
  EXPECT_STREQ(out, "EndJob");
  EXPECT_EQ(CopyWideToAnsi(out, 4, u"EndJob"), -340);  // does not fit
}

}  // namespace
}  // namespace Rk
