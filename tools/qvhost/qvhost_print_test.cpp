// "qvhost print" as a user runs it on a fresh machine folder: the sample
// document through the GDI calls, the spooler's job written to a file that
// the strict reader and the real interpreter accept whole.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "interpreter.h"
#include "qvhost_testing.h"
#include "sample_document.h"
#include "stand/spooler.h"
#include "stand/testing.h"
#include "xl_reader.h"

// A print in this process loads the plug-ins, whose process-lifetime caches
// become unreachable when they are unloaded, as on Windows.
extern "C" __attribute__((weak)) void __lsan_disable();

namespace {

constexpr char kUel[] = "\x1B%-12345X";

using QvHostTesting::Output;
using QvHostTesting::Slurp;

class QvHostPrintTest : public Stand::MachineTest {
 protected:
  Output Qv(const std::vector<std::string>& args) { return QvHostTesting::RunQvHost(Machine(), args); }
  // The job's PCL XL stream, from its header line to the closing UEL, read
  // by the strict reader (not ok, with the reason, when it is not there).
  static Qvpf::Testing::XlStream StreamOf(const std::string& job) {
    Qvpf::Testing::XlStream none;
    const size_t xl = job.find(") HP-PCL XL");
    const size_t end = xl == std::string::npos ? xl : job.find(kUel, xl);
    if (end == std::string::npos) {
      none.error = "no stream closed by the UEL";
      return none;
    }
    return Qvpf::Testing::ReadXlStream(std::vector<uint8_t>(job.begin() + xl, job.begin() + end));
  }
  // Prints and checks the file: the UEL first, the stream whole, one page
  // image per side; the job's bytes.
  std::string PrintAndCheck(int sides) {
    const std::string file = Machine() + "/job.pxl";
    Output o = Qv({"print", "--out", file});
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(o.err, "");
    EXPECT_NE(o.out.find("bytes written to"), std::string::npos) << o.out;
    const std::string job = Slurp(file);
    EXPECT_EQ(job.compare(0, sizeof kUel - 1, kUel), 0) << "the file begins with the UEL";
    const size_t xl = job.find(") HP-PCL XL");
    EXPECT_NE(xl, std::string::npos);
    if (xl == std::string::npos) return job;
    const size_t end = job.find(kUel, xl);
    EXPECT_NE(end, std::string::npos) << "the stream is closed by the UEL";
    const std::vector<uint8_t> stream(job.begin() + xl, end == std::string::npos ? job.end() : job.begin() + end);
    const Qvpf::Testing::XlStream read = Qvpf::Testing::ReadXlStream(stream);
    EXPECT_TRUE(read.ok) << read.error;
    const std::vector<uint8_t> bytes(job.begin(), job.end());
    const Qvpf::Testing::RenderedJob rendered = Qvpf::Testing::RenderAllPages(bytes, 75);
    EXPECT_TRUE(rendered.ran) << rendered.error;
    EXPECT_EQ(rendered.diagnostics, "");
    EXPECT_EQ(rendered.pages, sides);
    return job;
  }
};

TEST_F(QvHostPrintTest, TheSampleDocumentDecodesWholeAndRendersOnePageImagePerSide) {
  ASSERT_EQ(Qv({"install"}).code, 0);
  const std::string job = PrintAndCheck(2);
  EXPECT_NE(job.find("@PJL EOJ"), std::string::npos);
  EXPECT_EQ(job.find("@PJL SET DUPLEX=ON"), std::string::npos);
}

// Page 1's line of text goes out as a TrueType soft font and a Text
// operator, and the interpreter draws it where the document put it.
TEST_F(QvHostPrintTest, TheSampleDocumentsTextIsATrueTypeSoftFont) {
  ASSERT_EQ(Qv({"install"}).code, 0);
  const std::string job = PrintAndCheck(2);
  const Qvpf::Testing::XlStream read = StreamOf(job);
  ASSERT_TRUE(read.ok) << read.error;
  const std::u16string line = QvHost::kSampleTextLine;
  const std::set<char16_t> distinct(line.begin(), line.end());
  int headers = 0, chars = 0, texts = 0;
  for (const auto& op : read.operators) {
    headers += op.code == 0x4F;  // BeginFontHeader
    // ReadChar; a composite's components go as code 0xFFFF
    chars += op.code == 0x53 && op.Find(0xA2) && op.Find(0xA2)->values != std::vector<double>{0xFFFF};
    if (op.code == 0x6F) {
      EXPECT_EQ(op.Find(0xA8)->Text(), "DejaVu Sans:OL");  // SetFont's FontName
    }
    if (op.code != 0xA8) continue;                                             // Text
    ++texts;
    ASSERT_NE(op.Find(0xAB), nullptr);
    EXPECT_EQ(op.Find(0xAB)->values.size(), line.size());
  }
  EXPECT_EQ(headers, 1);
  EXPECT_EQ(texts, 1);
  EXPECT_EQ(size_t(chars), distinct.size()) << "each character's glyph once";

  const Qvpf::Testing::RenderedPage page =
      Qvpf::Testing::RenderFirstPage(std::vector<uint8_t>(job.begin(), job.end()), 75);
  ASSERT_TRUE(page.ok) << page.error;
  EXPECT_EQ(page.diagnostics, "");
  // The band of the line (600 to 3000 across, the cell 1500 to 1680 down)
  // holds ink, the band below it up to the lines' fan none. The context's
  // coordinates start at the printable area's corner, 99 pixels into the paper.
  constexpr int kOrigin = 99;
  int ink = 0, below = 0;
  for (int y = (kOrigin + QvHost::kSampleTextY) / 8; y < (kOrigin + QvHost::kSampleTextY + 180) / 8; ++y)
    for (int x = (kOrigin + QvHost::kSampleTextX) / 8; x < (kOrigin + 3000) / 8; ++x) ink += page.Gray(x, y) < 128;
  for (int y = (kOrigin + 1720) / 8; y < (kOrigin + 1960) / 8; ++y)
    for (int x = (kOrigin + QvHost::kSampleTextX) / 8 + 2; x < (kOrigin + 3000) / 8; ++x)
      below += page.Gray(x, y) < 128;
  EXPECT_GT(ink, 400);
  EXPECT_EQ(below, 0);
}

// A downloaded font lives for its page: every page with text carries the
// font's header and the glyphs of its text once, and the interpreter draws
// every page's line with it (the last page too, after the fonts of the
// pages before it were removed).
TEST_F(QvHostPrintTest, EveryPageDrawsItsTextWithTheFontItCarries) {
  if (__lsan_disable) __lsan_disable();
  ASSERT_EQ(Qv({"install"}).code, 0);
  constexpr int kPages = 3;
  Stand::TakeSpoolJobs();
  const QvHost::SampleJob printed = QvHost::PrintSamplePages(u"QV Sample Printer", kPages);
  ASSERT_EQ(printed.error, "");
  ASSERT_EQ(printed.pages, kPages);
  std::string job;
  for (const Stand::SpoolJobRecord& r : Stand::TakeSpoolJobs())
    if (r.jobId == printed.jobId)
      for (const std::string& w : r.writes) job += w;
  const Qvpf::Testing::XlStream read = StreamOf(job);
  ASSERT_TRUE(read.ok) << read.error;
  const std::u16string line = QvHost::kSampleTextLine;
  const std::set<char16_t> distinct(line.begin(), line.end());
  std::vector<int> headers(1, 0), chars(1, 0);
  for (const auto& op : read.operators) {
    if (op.code == 0x44) {  // EndPage
      headers.push_back(0);
      chars.push_back(0);
    }
    headers.back() += op.code == 0x4F;  // BeginFontHeader
    chars.back() += op.code == 0x53 && op.Find(0xA2) && op.Find(0xA2)->values != std::vector<double>{0xFFFF};
  }
  ASSERT_EQ(headers.size(), size_t(kPages + 1));
  for (int p = 0; p < kPages; ++p) {
    EXPECT_EQ(headers[p], 1) << "page " << p + 1;
    EXPECT_EQ(size_t(chars[p]), distinct.size()) << "page " << p + 1;
  }
  constexpr int kOrigin = 99;
  for (int number = 1; number <= kPages; ++number) {
    const Qvpf::Testing::RenderedPage page =
        Qvpf::Testing::RenderPage(std::vector<uint8_t>(job.begin(), job.end()), 75, number);
    ASSERT_TRUE(page.ok) << page.error;
    EXPECT_EQ(page.diagnostics, "");
    int ink = 0;
    for (int y = (kOrigin + QvHost::kSampleTextY) / 8; y < (kOrigin + QvHost::kSampleTextY + 180) / 8; ++y)
      for (int x = (kOrigin + QvHost::kSampleTextX) / 8; x < (kOrigin + 3000) / 8; ++x) ink += page.Gray(x, y) < 128;
    EXPECT_GT(ink, 400) << "page " << number;
  }
}

TEST_F(QvHostPrintTest, ADuplexSettingGivesTheMatchingHeaderLines) {
  ASSERT_EQ(Qv({"install"}).code, 0);
  Output set = Qv({"set", "Duplex=DuplexLongEdge"});
  ASSERT_EQ(set.code, 0) << set.err;
  const std::string job = PrintAndCheck(2);
  EXPECT_NE(job.find("@PJL SET DUPLEX=ON"), std::string::npos);
  EXPECT_NE(job.find("@PJL SET BINDING=LONGEDGE"), std::string::npos);
}

TEST_F(QvHostPrintTest, TheJobInformationFollowsTheSidesSetByTheUserOnItsPaper) {
  ASSERT_EQ(Qv({"install"}).code, 0);
  const struct {
    const char* duplex;
    const char* paper;
    const char* type;
    const char* page;
  } cases[] = {
      {"None", "A4", "SIMPLEX", "SIZE[210.0X297.0]:MODE[MONOCHROME]:INTRAY[0]:DUPLEX[SIMPLEX]"},
      {"DuplexLongEdge", "A4", "DUPLEX", "SIZE[210.0X297.0]:MODE[MONOCHROME]:INTRAY[0]:DUPLEX[DUPLEX]"},
      {"DuplexShortEdge", "A4", "TUMBLE", "SIZE[210.0X297.0]:MODE[MONOCHROME]:INTRAY[0]:DUPLEX[TUMBLE]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.duplex);
    Output set = Qv({"set", std::string("Duplex=") + c.duplex, std::string("PaperSize=") + c.paper});
    ASSERT_EQ(set.code, 0) << set.err;
    const std::string file = Machine() + "/sides.pxl";
    Output o = Qv({"print", "--out", file});
    ASSERT_EQ(o.code, 0) << o.err;
    const std::string job = Slurp(file);
    const std::string info = "@PJL COMMENT QVJOBINFO ";
    EXPECT_NE(job.find(info + "DUPLEXTYPE=" + c.type + "\n"), std::string::npos) << job;
    const std::string page = info + "PAGEINFO=" + c.page + "\n";
    const size_t first = job.find(page);
    EXPECT_NE(first, std::string::npos) << job;
    EXPECT_NE(job.find(page, first + 1), std::string::npos) << "both sides";
  }
}

// The paper the user sets is the paper of every page: BeginPage names its
// media size, the job information its size, and the interpreter draws a
// page of that size (at 75 dpi).
TEST_F(QvHostPrintTest, ThePaperSetByTheUserIsThePaperOfThePages) {
  ASSERT_EQ(Qv({"install"}).code, 0);
  const struct {
    const char* paper;
    double mediaSize;  // the protocol's code
    const char* size;
    int width, height;
  } cases[] = {
      {"A5", 16, "148.0X210.0", 437, 620},
      {"LETTER", 0, "215.9X279.4", 638, 825},
      {"A4", 2, "210.0X297.0", 620, 877},
      {"LEGAL", 1, "215.9X355.6", 638, 1050},
      {"ENV_10", 6, "104.8X241.3", 310, 713},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.paper);
    Output set = Qv({"set", std::string("PaperSize=") + c.paper});
    ASSERT_EQ(set.code, 0) << set.err;
    const std::string file = Machine() + "/paper.pxl";
    Output o = Qv({"print", "--out", file});
    ASSERT_EQ(o.code, 0) << o.err;
    const std::string job = Slurp(file);
    const Qvpf::Testing::XlStream read = StreamOf(job);
    ASSERT_TRUE(read.ok) << read.error;
    int pages = 0;
    for (const auto& op : read.operators) {
      if (op.code != 0x43) continue;  // BeginPage
      ++pages;
      const Qvpf::Testing::XlAttribute* media = op.Find(0x25);  // MediaSize
      ASSERT_NE(media, nullptr);
      EXPECT_EQ(media->values, std::vector<double>{c.mediaSize});
      EXPECT_EQ(op.Find(0x2F), nullptr) << "no custom size";
    }
    EXPECT_EQ(pages, 2);
    const std::string page = std::string("@PJL COMMENT QVJOBINFO PAGEINFO=SIZE[") + c.size + "]:";
    const size_t first = job.find(page);
    EXPECT_NE(first, std::string::npos) << job;
    EXPECT_NE(job.find(page, first + 1), std::string::npos) << "both sides";
    const Qvpf::Testing::RenderedPage drawn =
        Qvpf::Testing::RenderFirstPage(std::vector<uint8_t>(job.begin(), job.end()), 75);
    ASSERT_TRUE(drawn.ok) << drawn.error;
    EXPECT_EQ(drawn.diagnostics, "");
    EXPECT_NEAR(drawn.width, c.width, 1);
    EXPECT_NEAR(drawn.height, c.height, 1);
  }
}

// Toner saving is off until the user turns it on, in the job information
// as in the job header.
TEST_F(QvHostPrintTest, TonerSavingFollowsTheUsersSetting) {
  ASSERT_EQ(Qv({"install"}).code, 0);
  const struct {
    std::vector<std::string> set;  // empty: the printer's defaults
    const char* info;
    const char* header;
  } cases[] = {
      {{}, "TONERSAVE=OFF", "@PJL SET ECONOMODE=OFF\n"},
      {{"TonerSave=On"}, "TONERSAVE=ON", "@PJL SET ECONOMODE=ON\n"},
      {{"TonerSave=Off"}, "TONERSAVE=OFF", "@PJL SET ECONOMODE=OFF\n"},
      // The device-data item, as a program sets it.
      {{"--item", "1320=1"}, "TONERSAVE=ON", "@PJL SET ECONOMODE=ON\n"},
      {{"--item", "1320=0"}, "TONERSAVE=OFF", "@PJL SET ECONOMODE=OFF\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.set.empty() ? "defaults" : c.set.back());
    if (!c.set.empty()) {
      std::vector<std::string> args = {"set"};
      args.insert(args.end(), c.set.begin(), c.set.end());
      Output s = Qv(args);
      ASSERT_EQ(s.code, 0) << s.err;
    }
    const std::string file = Machine() + "/toner.pxl";
    Output o = Qv({"print", "--out", file});
    ASSERT_EQ(o.code, 0) << o.err;
    const std::string job = Slurp(file);
    EXPECT_NE(job.find(std::string("@PJL COMMENT QVJOBINFO ") + c.info + "\n"), std::string::npos) << job;
    const size_t xl = job.find(") HP-PCL XL");
    ASSERT_NE(xl, std::string::npos);
    EXPECT_NE(job.substr(0, xl).find(c.header), std::string::npos) << job.substr(0, xl);
  }
}

TEST_F(QvHostPrintTest, AHookThatFailsFailsItsGdiCall) {
  // A secure job cannot print without the job information naming its box:
  // the job set-up at the first drawing call refuses it.
  ASSERT_EQ(Qv({"install"}).code, 0);
  ASSERT_EQ(Qv({"set", "JobType=SecurePrint"}).code, 0);
  Output o = Qv({"print", "--out", Machine() + "/held.pxl"});
  EXPECT_EQ(o.code, 2);
  EXPECT_NE(o.err.find("Rectangle failed"), std::string::npos) << o.err;
  EXPECT_FALSE(std::filesystem::exists(Machine() + "/held.pxl"));
}

TEST_F(QvHostPrintTest, PrintingOnAPrinterThatIsNotInstalledFails) {
  Output o = Qv({"print", "--printer", "Nowhere", "--out", Machine() + "/x.pxl"});
  EXPECT_EQ(o.code, 2);
  EXPECT_NE(o.err.find("not installed"), std::string::npos) << o.err;
  EXPECT_FALSE(std::filesystem::exists(Machine() + "/x.pxl"));
}

}  // namespace
