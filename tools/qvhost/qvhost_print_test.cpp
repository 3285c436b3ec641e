// "qvhost print" as a user runs it on a fresh machine folder: the sample
// document through the GDI calls, the spooler's job written to a file that
// the strict reader and the real interpreter accept whole.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "interpreter.h"
#include "graphics_state_balance.h"
#include "qvhost_testing.h"
#include "sample_document.h"
#include "stand/clock.h"
#include "stand/crypt.h"
#include "stand/machine.h"
#include "stand/paths.h"
#include "stand/spooler.h"
#include "stand/sysinfo.h"
#include "stand/testing.h"
#include "storage/Scrambler.h"
#include "xl_reader.h"

namespace {

constexpr char kUel[] = "\x1B%-12345X";

using QvHostTesting::Output;
using QvHostTesting::Slurp;

class QvHostPrintTest : public QvHostTesting::CommandTest {
 protected:
  Output Qv(const std::vector<std::string>& args) { return QvHostTesting::RunInProcess(args); }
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

// Prints and checks that both pages are on the paper given, as the stream,
// the job information and the interpreter's page size say.
void ExpectPaperOfBothPages(double mediaSize, const std::string& size, int width, int height,
                            const std::string& printer = "") {
  const std::string file = Stand::MachinePath("paper.pxl");
  std::vector<std::string> args{"print", "--out", file};
  if (!printer.empty()) args.insert(args.end(), {"--printer", printer});
  Output o = QvHostTesting::RunInProcess(args);
  ASSERT_EQ(o.code, 0) << o.err;
  const std::string job = Slurp(file);
  const size_t xl = job.find(") HP-PCL XL");
  const size_t end = xl == std::string::npos ? xl : job.find(kUel, xl);
  ASSERT_NE(end, std::string::npos) << "no stream closed by the UEL";
  const Qvpf::Testing::XlStream read =
      Qvpf::Testing::ReadXlStream(std::vector<uint8_t>(job.begin() + xl, job.begin() + end));
  ASSERT_TRUE(read.ok) << read.error;
  int pages = 0;
  for (const auto& op : read.operators) {
    if (op.code != 0x43) continue;  // BeginPage
    ++pages;
    const Qvpf::Testing::XlAttribute* media = op.Find(0x25);  // MediaSize
    ASSERT_NE(media, nullptr);
    EXPECT_EQ(media->values, std::vector<double>{mediaSize});
    EXPECT_EQ(op.Find(0x2F), nullptr) << "no custom size";
  }
  EXPECT_EQ(pages, 2);
  const std::string page = "@PJL COMMENT QVJOBINFO PAGEINFO=SIZE[" + size + "]:";
  const size_t first = job.find(page);
  EXPECT_NE(first, std::string::npos) << job;
  EXPECT_NE(job.find(page, first + 1), std::string::npos) << "both sides";
  const Qvpf::Testing::RenderedPage drawn =
      Qvpf::Testing::RenderFirstPage(std::vector<uint8_t>(job.begin(), job.end()), 75);
  ASSERT_TRUE(drawn.ok) << drawn.error;
  EXPECT_EQ(drawn.diagnostics, "");
  EXPECT_NEAR(drawn.width, width, 1);
  EXPECT_NEAR(drawn.height, height, 1);
}

// What the interpreter drew of a page: the box round its ink and the middle
// of its green (the second of the sample's boxes; no part of the ramp has
// its colour).
struct Drawn {
  bool ok = false;
  int left = 0, top = 0, right = -1, bottom = -1;
  double greenX = -1, greenY = -1;
  int Width() const { return right - left + 1; }
  int Height() const { return bottom - top + 1; }
};

Drawn DrawnOf(const Qvpf::Testing::RenderedPage& page) {
  Drawn d;
  if (!page.ok) return d;
  d.left = page.width, d.top = page.height;
  double rx = 0, ry = 0;
  int reds = 0;
  for (int y = 0; y < page.height; ++y)
    for (int x = 0; x < page.width; ++x) {
      const uint8_t* p = &page.rgb[(size_t(y) * page.width + x) * 3];
      if (page.Gray(x, y) < 200) {
        d.left = std::min(d.left, x), d.right = std::max(d.right, x);
        d.top = std::min(d.top, y), d.bottom = std::max(d.bottom, y);
      }
      if (p[0] < 70 && p[1] > 140 && p[1] < 180 && p[2] < 80) rx += x, ry += y, ++reds;
    }
  if (reds) d.greenX = rx / reds, d.greenY = ry / reds;
  d.ok = d.right >= d.left;
  return d;
}

TEST_F(QvHostPrintTest, TheSampleDocumentDecodesWholeAndRendersOnePageImagePerSide) {
  QvHostTesting::InstallTheSample(Machine());
  const std::string job = PrintAndCheck(2);
  EXPECT_NE(job.find("@PJL EOJ"), std::string::npos);
  EXPECT_EQ(job.find("@PJL SET DUPLEX=ON"), std::string::npos);
}

// Page 1's line of text goes out as a TrueType soft font and a Text
// operator, and the interpreter draws it where the document put it.
TEST_F(QvHostPrintTest, TheSampleDocumentsTextIsATrueTypeSoftFont) {
  Stand::SetLocaleValue(LOCALE_IPAPERSIZE, u"9");  // an A4 locale: the first paper is A4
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
  // The band of the line (its cell an em and a bit high, from the text's
  // corner to the middle of the page) holds ink, the band below it up to
  // the lines' fan none. The context's coordinates start at the printable
  // area's corner, 99 pixels into the A4 paper at 600 dpi.
  constexpr int kOrigin = 99;
  const QvHost::SampleLayout l = QvHost::LayOutSamplePage(4762, 6817, 600);
  const int cell = l.textEm * 6 / 5, rightEnd = l.frame.right / 2;
  int ink = 0, below = 0;
  for (int y = (kOrigin + l.textY) / 8; y < (kOrigin + l.textY + cell) / 8; ++y)
    for (int x = (kOrigin + l.textX) / 8; x < (kOrigin + rightEnd) / 8; ++x) ink += page.Gray(x, y) < 128;
  for (int y = (kOrigin + l.textY + cell) / 8 + 2; y < (kOrigin + l.fanTop) / 8 - 1; ++y)
    for (int x = (kOrigin + l.textX) / 8 + 2; x < (kOrigin + rightEnd) / 8; ++x) below += page.Gray(x, y) < 128;
  EXPECT_GT(ink, 400);
  EXPECT_EQ(below, 0);
}

// A downloaded font lives for its page: every page with text carries the
// font's header and the glyphs of its text once, and the interpreter draws
// every page's line with it (the last page too, after the fonts of the
// pages before it were removed).
TEST_F(QvHostPrintTest, EveryPageDrawsItsTextWithTheFontItCarries) {
  QvHostTesting::InstallTheSample(Machine());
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
    // The text line's band on A4's printable area at 600 dpi, read at 75 dpi.
    const QvHost::SampleLayout l = QvHost::LayOutSamplePage(4762, 6817, 600);
    int ink = 0;
    for (int y = (kOrigin + l.textY) / 8; y < (kOrigin + l.textY + l.textEm * 6 / 5) / 8; ++y)
      for (int x = (kOrigin + l.textX) / 8; x < (kOrigin + l.textX + l.textEm * 16) / 8; ++x) ink += page.Gray(x, y) < 128;
    EXPECT_GT(ink, 400) << "page " << number;
  }
}

// A user's save stores the sample's empty passwords with the rest; a
// document then opens no sealed secret, so it neither reads nor makes the
// machine's key (opening one cost a process's first document the key and
// libcrypto's first use).
TEST_F(QvHostPrintTest, ADocumentWithNoPasswordsSetNeedsNoKey) {
  QvHostTesting::InstallTheSample(Machine());
  Output set = Qv({"set", "TonerSave=On"});
  ASSERT_EQ(set.code, 0) << set.err;
  std::filesystem::remove(Stand::ProtectKeyPath());
  PrintAndCheck(2);
  EXPECT_FALSE(std::filesystem::exists(Stand::ProtectKeyPath()));
}

TEST_F(QvHostPrintTest, ADuplexSettingGivesTheMatchingHeaderLines) {
  QvHostTesting::InstallTheSample(Machine());
  Output set = Qv({"set", "Duplex=DuplexLongEdge"});
  ASSERT_EQ(set.code, 0) << set.err;
  const std::string job = PrintAndCheck(2);
  EXPECT_NE(job.find("@PJL SET DUPLEX=ON"), std::string::npos);
  EXPECT_NE(job.find("@PJL SET BINDING=LONGEDGE"), std::string::npos);
}

TEST_F(QvHostPrintTest, TheJobInformationFollowsTheSidesSetByTheUserOnItsPaper) {
  QvHostTesting::InstallTheSample(Machine());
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
  QvHostTesting::InstallTheSample(Machine());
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
    ExpectPaperOfBothPages(c.mediaSize, c.size, c.width, c.height);
  }
}

// The custom size set in one command with a setting the print core keeps
// (before or after it) stays the paper, and the other setting holds too: a
// later session reads both back, and the job's pages are on the custom size
// (the sample's default of 210 x 297 mm, which no other paper of the sample
// prints as a user size).
TEST_F(QvHostPrintTest, TheCustomSizeSetWithACoreSettingIsKeptAndPrinted) {
  ASSERT_EQ(Qv({"install"}).code, 0);
  const std::pair<const char*, const char*> coreSettings[] = {
      {"Duplex", "DuplexLongEdge"}, {"Resolution", "dpi300"}, {"PaperType", "Thick1"},
      {"Orientation", "Landscape"}, {"OutputColor", "Color"},
  };
  for (const auto& [feature, option] : coreSettings) {
    const std::string other = std::string(feature) + "=" + option;
    for (bool paperFirst : {false, true}) {
      SCOPED_TRACE(other + (paperFirst ? " after" : " before") + " PaperSize=SpecifySize");
      ASSERT_EQ(Qv({"reset"}).code, 0);
      Output o = paperFirst ? Qv({"set", "PaperSize=SpecifySize", other}) : Qv({"set", other, "PaperSize=SpecifySize"});
      ASSERT_EQ(o.code, 0) << o.err;
      o = Qv({"show"});
      ASSERT_EQ(o.code, 0) << o.err;
      const auto shown = QvHostTesting::FeatureValues(o.out);
      EXPECT_EQ(shown.at("PaperSize"), "SpecifySize");
      EXPECT_EQ(shown.at(feature), option);
    }
  }
  // The last case (the colour set after the paper) read back by another
  // process, then printed.
#if defined(QVHOST_EXE) && defined(QVHOST_EMULATOR)
  Output other = QvHostTesting::RunQvHost(Machine(), {"show", "--feature", "PaperSize"});
  ASSERT_EQ(other.code, 0) << other.err;
  EXPECT_EQ(QvHostTesting::FeatureValues(other.out)["PaperSize"], "SpecifySize");
#endif
  const std::string file = Machine() + "/custom.pxl";
  Output o = Qv({"print", "--out", file});
  ASSERT_EQ(o.code, 0) << o.err;
  const std::string job = Slurp(file);
  const std::string page = "@PJL COMMENT QVJOBINFO PAGEINFO=SIZE[*210.0X297.0]:";
  const size_t first = job.find(page);
  EXPECT_NE(first, std::string::npos) << job.substr(0, 2000);
  EXPECT_NE(job.find(page, first + 1), std::string::npos) << "both sides";
  const Qvpf::Testing::XlStream read = StreamOf(job);
  ASSERT_TRUE(read.ok) << read.error;
  int pages = 0;
  for (const auto& op : read.operators) {
    if (op.code != 0x43) continue;  // BeginPage
    ++pages;
    const Qvpf::Testing::XlAttribute* custom = op.Find(0x2F);  // CustomMediaSize
    ASSERT_NE(custom, nullptr) << "a custom size";
  }
  EXPECT_EQ(pages, 2);
  const Qvpf::Testing::RenderedPage drawn = Qvpf::Testing::RenderFirstPage(std::vector<uint8_t>(job.begin(), job.end()), 75);
  ASSERT_TRUE(drawn.ok) << drawn.error;
  EXPECT_EQ(drawn.diagnostics, "");
  EXPECT_NEAR(drawn.width, 620, 1);
  EXPECT_NEAR(drawn.height, 877, 1);
}

// A form saved in the custom forms dialog, shared with every user or the
// user's own, is a paper of the list under its label, and a job set on it
// prints every page on its size. A job reads the forms only when its paper
// is one of them.
TEST_F(QvHostPrintTest, AFormSavedInTheFormsDialogIsThePaperOfThePages) {
  QvHostTesting::InstallTheSample(Machine());
  const struct {
    const char* name;
    const char* width;
    const char* length;
    bool shared;
    const char* label;
    const char* size;
    int pixelsWide, pixelsHigh;  // at 75 dpi
  } cases[] = {
      {"Postcard", "5", "7", true, "\"Postcard (5 x 7 in)\"", "*127.0X177.8", 375, 525},
      {"Card", "4", "6", false, "\"Card (4 x 6 in)\"", "*101.6X152.4", 300, 450},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> steps{"preferences", "click=Custom Forms...", std::string("type=Name:") + c.name,
                                   std::string("type=Width:") + c.width, std::string("type=Length:") + c.length};
    if (!c.shared) steps.push_back("click=Share with all users");
    steps.insert(steps.end(), {"click=Save", "click=Cancel"});
    Output o = Qv(steps);
    ASSERT_EQ(o.code, 0) << o.out << o.err;
    o = Qv({"show", "--feature", "PaperSize"});
    ASSERT_EQ(o.code, 0) << o.err;
    const size_t label = o.out.find(c.label);
    ASSERT_NE(label, std::string::npos) << o.out;
    const size_t begin = o.out.rfind(' ', label - 2) + 1;
    const std::string keyword = o.out.substr(begin, label - 1 - begin);
    EXPECT_EQ(keyword.rfind(c.shared ? "QVC_" : "QVL_", 0), 0u) << keyword;
    ASSERT_EQ(Qv({"set", "PaperSize=" + keyword}).code, 0);

    const std::string file = Machine() + "/form.pxl";
    o = Qv({"print", "--out", file});
    ASSERT_EQ(o.code, 0) << o.err;
    const std::string job = Slurp(file);
    const std::string page = std::string("@PJL COMMENT QVJOBINFO PAGEINFO=SIZE[") + c.size + "]:";
    const size_t first = job.find(page);
    EXPECT_NE(first, std::string::npos) << job.substr(0, 2000);
    EXPECT_NE(job.find(page, first + 1), std::string::npos) << "both sides";
    const Qvpf::Testing::RenderedPage drawn =
        Qvpf::Testing::RenderFirstPage(std::vector<uint8_t>(job.begin(), job.end()), 75);
    ASSERT_TRUE(drawn.ok) << drawn.error;
    EXPECT_EQ(drawn.diagnostics, "");
    EXPECT_NEAR(drawn.width, c.pixelsWide, 1);
    EXPECT_NEAR(drawn.height, c.pixelsHigh, 1);
  }
}

// A fresh printer takes the paper of the user's locale on its first use.
TEST_F(QvHostPrintTest, OnFirstUseThePagesAreOnThePaperOfTheLocale) {
  const struct {
    const char16_t* localePaper;  // LOCALE_IPAPERSIZE
    const char* shown;
    double mediaSize;
    const char* size;
    int width, height;
  } cases[] = {
      {u"1", "LETTER", 0, "215.9X279.4", 638, 825},
      {u"9", "A4", 2, "210.0X297.0", 620, 877},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    Stand::SetLocaleValue(LOCALE_IPAPERSIZE, c.localePaper);
    const std::string name = std::string("Locale ") + c.shown;
    ASSERT_EQ(Qv({"install", "--name", name}).code, 0);
    Output shown = Qv({"show", "--printer", name});
    ASSERT_EQ(shown.code, 0) << shown.err;
    EXPECT_EQ(QvHostTesting::FeatureValues(shown.out)["PaperSize"], c.shown);
    ExpectPaperOfBothPages(c.mediaSize, c.size, c.width, c.height, name);
  }
}

// Toner saving is off until the user turns it on, in the job information
// as in the job header.
TEST_F(QvHostPrintTest, TonerSavingFollowsTheUsersSetting) {
  QvHostTesting::InstallTheSample(Machine());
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

// A landscape job fills its sheet as a portrait one does: the same scale
// and the same box of ink, the page turned a quarter (its first box at the
// foot of the sheet instead of its head), 1-up, 2-up and in a booklet.
TEST_F(QvHostPrintTest, ALandscapePageFillsItsSheetAsAPortraitPageDoes) {
  QvHostTesting::InstallTheSample(Machine());
  const char* papers[] = {"A4", "LETTER", "ENV_10"};
  const struct {
    const char* name;
    const char* multipleUp;
    const char* pageLayout;
  } layouts[] = {{"1-up", "None", "None"}, {"2-up", "2Up", "None"}, {"booklet", "None", "Booklet"}};
  for (const char* paper : papers)
    for (const auto& layout : layouts) {
      SCOPED_TRACE(std::string(paper) + " " + layout.name);
      Drawn drawn[2];
      std::vector<double> scales[2];
      for (int landscape = 0; landscape < 2; ++landscape) {
        Output set = Qv({"set", "OutputColor=Color", std::string("PaperSize=") + paper,
                         std::string("Orientation=") + (landscape ? "Landscape" : "Portrait"),
                         std::string("MultipleUp=") + layout.multipleUp, std::string("PageLayout=") + layout.pageLayout});
        ASSERT_EQ(set.code, 0) << set.err;
        const std::string file = Machine() + "/turn.pxl";
        Output o = Qv({"print", "--out", file});
        ASSERT_EQ(o.code, 0) << o.err;
        const std::string job = Slurp(file);
        const Qvpf::Testing::XlStream read = StreamOf(job);
        ASSERT_TRUE(read.ok) << read.error;
        for (const auto& op : read.operators) {
          if (op.code == 0x43) {  // BeginPage: the sheet stands portrait
            EXPECT_EQ(op.Find(0x28) ? op.Find(0x28)->values : std::vector<double>{}, std::vector<double>{0});
          }
          if (op.code == 0x77) scales[landscape].push_back(op.Find(0x2B)->values.at(0));  // SetPageScale
        }
        const Qvpf::Testing::RenderedPage page =
            Qvpf::Testing::RenderFirstPage(std::vector<uint8_t>(job.begin(), job.end()), 75);
        ASSERT_TRUE(page.ok) << page.error;
        EXPECT_EQ(page.diagnostics, "");
        drawn[landscape] = DrawnOf(page);
        ASSERT_TRUE(drawn[landscape].ok);
        ASSERT_GE(drawn[landscape].greenX, 0) << "the green box is drawn";
      }
      ASSERT_FALSE(scales[0].empty());
      ASSERT_EQ(scales[1].size(), scales[0].size());
      for (size_t i = 0; i < scales[0].size(); ++i) EXPECT_NEAR(scales[1][i], scales[0][i], 0.002) << i;
      const Drawn& p = drawn[0];
      const Drawn& l = drawn[1];
      EXPECT_NEAR(l.Width(), p.Width(), 3);
      EXPECT_NEAR(l.Height(), p.Height(), 3);
      if (std::string(layout.name) == "1-up") {
        // The ink fills the printable area less the document's margins.
        EXPECT_NEAR(l.left, p.left, 2);
        EXPECT_NEAR(l.top, p.top, 2);
        EXPECT_LT(p.greenY - p.top, p.Height() / 4) << "portrait: the boxes at the head";
        EXPECT_GT(l.greenY - l.top, p.Height() / 2) << "landscape: the boxes up the left, from the foot";
        EXPECT_LT(l.greenX - l.left, l.Width() / 4);
      }
    }
}

// The sample document is laid out from what the context tells, so its
// frame lies half an inch (less on a small paper) inside the printable area
// of every paper, orientation and resolution, and nothing of it is cut: the
// ink of page 1 is exactly the frame's box.
TEST_F(QvHostPrintTest, TheSampleDocumentFitsEveryPaperOrientationAndResolution) {
  QvHostTesting::InstallTheSample(Machine());
  const struct {
    const char* paper;
    int width, height;  // tenths of a millimetre
  } papers[] = {{"A4", 2100, 2970}, {"LETTER", 2159, 2794}, {"LEGAL", 2159, 3556}, {"A5", 1480, 2100},
                {"ENV_10", 1048, 2413}};
  const struct {
    const char* option;
    int dpi;
  } resolutions[] = {{"dpi300", 300}, {"dpi600", 600}, {"dpi1200", 1200}};
  constexpr int kMargin = 42;  // of every side, tenths of a millimetre
  constexpr int kRender = 75;
  for (const auto& paper : papers)
    for (const auto& resolution : resolutions)
      for (const char* orientation : {"Portrait", "Landscape"}) {
        // Every resolution on A4 and the envelope, the others at 600 dpi.
        if (resolution.dpi != 600 && std::string(paper.paper) != "A4" && std::string(paper.paper) != "ENV_10")
          continue;
        SCOPED_TRACE(std::string(paper.paper) + " " + resolution.option + " " + orientation);
        Output set = Qv({"set", std::string("PaperSize=") + paper.paper, std::string("Resolution=") + resolution.option,
                         std::string("Orientation=") + orientation});
        ASSERT_EQ(set.code, 0) << set.err;
        const std::string file = Machine() + "/fit.pxl";
        Output o = Qv({"print", "--out", file});
        ASSERT_EQ(o.code, 0) << o.err;
        const std::string job = Slurp(file);
        const Qvpf::Testing::RenderedPage page =
            Qvpf::Testing::RenderFirstPage(std::vector<uint8_t>(job.begin(), job.end()), kRender);
        ASSERT_TRUE(page.ok) << page.error;
        EXPECT_EQ(page.diagnostics, "");
        const Drawn d = DrawnOf(page);
        ASSERT_TRUE(d.ok);
        // The printable area in device pixels, as the context tells it, and
        // the frame the document draws in it (across for landscape).
        auto px = [&](int tenths) { return (tenths * resolution.dpi + 127) / 254; };
        const int pw = px(paper.width - 2 * kMargin), ph = px(paper.height - 2 * kMargin);
        const bool across = std::string(orientation) == "Landscape";
        const QvHost::SampleLayout l = QvHost::LayOutSamplePage(across ? ph : pw, across ? pw : ph, resolution.dpi);
        const int inset = l.frame.left;  // the same on every side
        auto view = [&](int devicePixels) { return double(devicePixels) * kRender / resolution.dpi; };
        EXPECT_NEAR(d.left, view(px(kMargin) + inset), 2);
        EXPECT_NEAR(d.top, view(px(kMargin) + inset), 2);
        EXPECT_NEAR(d.right, view(px(kMargin) + pw - inset), 2);
        EXPECT_NEAR(d.bottom, view(px(kMargin) + ph - inset), 2);
      }
}

// The colour mode reaches the page from wherever it is set: the site's
// pre-configured default (grey), the printer's defaults, the user, or the
// device-data item. Grey pages carry no colour in the stream, draw no
// colour and tell the device so; colour pages draw the boxes and the ramp
// in colour.
TEST_F(QvHostPrintTest, TheColourModeReachesThePageFromEveryPlaceItIsSet) {
  QvHostTesting::InstallTheSample(Machine());
  const struct {
    std::vector<std::string> set;  // empty: as installed
    bool colour;
  } cases[] = {
      {{}, false},
      {{"set", "--defaults", "OutputColor=Color"}, true},  // the printer's defaults, no user settings
      {{"set", "OutputColor=Gray"}, false},                 // the user over the printer's colour
      {{"set", "OutputColor=Color"}, true},
      {{"set", "--item", "270=1"}, false},
      {{"set", "--item", "270=2"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.set.empty() ? "as installed" : c.set.back());
    if (!c.set.empty()) {
      Output set = Qv(c.set);
      ASSERT_EQ(set.code, 0) << set.err;
    }
    const std::string file = Machine() + "/colour.pxl";
    Output o = Qv({"print", "--out", file});
    ASSERT_EQ(o.code, 0) << o.err;
    const std::string job = Slurp(file);
    const size_t xl = job.find(") HP-PCL XL");
    ASSERT_NE(xl, std::string::npos);
    const std::string header = job.substr(0, xl);
    EXPECT_EQ(header.find("@PJL SET RENDERMODE=GRAYSCALE\n") != std::string::npos, !c.colour) << header;
    const std::string mode = c.colour ? "MODE[COLOR]" : "MODE[MONOCHROME]";
    EXPECT_EQ(job.find(c.colour ? "MODE[MONOCHROME]" : "MODE[COLOR]"), std::string::npos);
    EXPECT_NE(job.find(mode), std::string::npos);
    const Qvpf::Testing::XlStream read = StreamOf(job);
    ASSERT_TRUE(read.ok) << read.error;
    int rgb = 0, imageSpace = -1, space = 1;
    for (const auto& op : read.operators) {
      if (op.code == 0x6A) space = int(op.Find(0x03)->values.at(0));  // SetColorSpace
      if (op.code == 0xB0) imageSpace = space;                        // BeginImage
      for (const auto& a : op.attributes) rgb += a.id == 0x0B;        // RGBColor
    }
    EXPECT_EQ(imageSpace, c.colour ? 2 : 1) << "the ramp's colour space";
    if (c.colour)
      EXPECT_GT(rgb, 0);
    else
      EXPECT_EQ(rgb, 0) << "no colour left in a grey job";
    const Qvpf::Testing::RenderedPage page =
        Qvpf::Testing::RenderFirstPage(std::vector<uint8_t>(job.begin(), job.end()), 50);
    ASSERT_TRUE(page.ok) << page.error;
    int coloured = 0;
    for (size_t i = 0; i + 2 < page.rgb.size(); i += 3)
      coloured += std::max({page.rgb[i], page.rgb[i + 1], page.rgb[i + 2]}) -
                      std::min({page.rgb[i], page.rgb[i + 1], page.rgb[i + 2]}) > 40;
    if (c.colour)
      EXPECT_GT(coloured, 1000);
    else
      EXPECT_EQ(coloured, 0);
    const Drawn drawn = DrawnOf(page);
    EXPECT_EQ(drawn.greenX >= 0, c.colour) << "the green box";
  }
}

// Jobs the device holds print with the stored-job lines of their header,
// taken from the settings when no job information came with the job, and
// are listed under the document's name; the page stream and the job
// information follow as for any job.
TEST_F(QvHostPrintTest, HeldJobsPrintWithTheirStoredJobLines) {
  QvHostTesting::InstallTheSample(Machine());
  const struct {
    std::vector<std::string> set;
    std::vector<std::string> lines;  // of the header, in this order
    const char* stored;              // the job information's STOREDJOBTYPE
  } cases[] = {
      {{"JobType=SecurePrint", "SecurePassword=1234", "SecurePrintUserID=mia"},
       {"@PJL SET HOLD=STORE\n", "@PJL SET HOLDTYPE=PRIVATE\n", "@PJL SET HOLDKEY=\"", "@PJL SET USERNAME=\"",
        "\n@PJL SET JOBNAME=\"QV sample document\"\n"},
       "SECURITY"},
      {{"JobType=SamplePrint", "SecurePrintUserID=mia"},
       {"@PJL SET HOLD=PROOF\n", "@PJL SET USERNAME=\"", "\n@PJL SET JOBNAME=\"QV sample document\"\n"},
       "PROOF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.set.front());
    std::vector<std::string> args = {"set"};
    args.insert(args.end(), c.set.begin(), c.set.end());
    Output set = Qv(args);
    ASSERT_EQ(set.code, 0) << set.err;
    const std::string job = PrintAndCheck(2);
    const std::string header = job.substr(0, job.find(") HP-PCL XL"));
    size_t at = 0;
    for (const std::string& line : c.lines) {
      const size_t found = header.find(line, at);
      EXPECT_NE(found, std::string::npos) << line << " in\n" << header;
      if (found != std::string::npos) at = found + line.size();
    }
    EXPECT_EQ(header.find("=\"1234\""), std::string::npos) << "the PIN goes scrambled";
    EXPECT_EQ(header.find("=1234"), std::string::npos) << "the PIN goes scrambled";
    EXPECT_NE(job.find(std::string("@PJL COMMENT QVJOBINFO STOREDJOBTYPE=") + c.stored + "\n"), std::string::npos);
  }
}

// A delayed-print job is held until its time of day, the next day's when
// that time has passed on the computer's clock, and listed under the
// document's name; its pages print as any job's.
TEST_F(QvHostPrintTest, ADelayedJobIsHeldUntilItsTimeUnderTheDocumentsName) {
  QvHostTesting::InstallTheSample(Machine());
  const struct {
    const char* what;
    SYSTEMTIME now;  // local
    int zone;        // minutes east of UTC
    const char* time;
    const char* at;  // the job's print time
  } cases[] = {
      {"later today", {2026, 3, 0, 1, 8, 0, 0, 0}, 0, "9:05", "2026:03:01:09:05"},
      {"passed today: tomorrow, in the next year", {2026, 12, 0, 31, 15, 0, 0, 0}, 60, "14:30", "2027:01:01:14:30"},
      {"by the local clock", {2026, 6, 0, 30, 23, 30, 0, 0}, -120, "0:15", "2026:07:01:00:15"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Stand::SetTimeZoneBias(c.zone);
    FILETIME local{};
    ASSERT_TRUE(SystemTimeToFileTime(&c.now, &local));
    const uint64_t utc = (uint64_t(local.dwHighDateTime) << 32 | local.dwLowDateTime) -
                         int64_t(c.zone) * 60 * 10000000;
    Stand::SetWallTime(utc);
    const int hour = std::atoi(c.time), minute = std::atoi(std::strchr(c.time, ':') + 1);
    Output set = Qv({"set", "JobType=DelayedPrint", "DelayedPrintTime=" + std::to_string(hour * 256 + minute)});
    ASSERT_EQ(set.code, 0) << set.err;
    const std::string job = PrintAndCheck(2);
    const std::string header = job.substr(0, job.find(") HP-PCL XL"));
    EXPECT_NE(header.find(std::string("\n@PJL SET JOBATTR=\"@PRTM=") + c.at +
                          "\"\n@PJL SET JOBNAME=\"QV sample document\"\n"),
              std::string::npos)
        << header;
    EXPECT_EQ(header.find("@PJL SET HOLD"), std::string::npos) << "the device holds it by its time alone";
    EXPECT_NE(job.find("@PJL COMMENT QVJOBINFO STOREDJOBTYPE=DELAY\n"), std::string::npos);
  }
}

// A job that cannot be held as asked (a secure job without its PIN) is
// refused at its start with the reason, and nothing is written.
TEST_F(QvHostPrintTest, ASecureJobWithoutItsPinIsRefusedWithTheReason) {
  QvHostTesting::InstallTheSample(Machine());
  // The job names its user: only the PIN is missing.
  ASSERT_EQ(Qv({"set", "JobType=SecurePrint", "SecurePrintUserID=mia"}).code, 0);
  Output o = Qv({"print", "--out", Machine() + "/held.pxl"});
  EXPECT_EQ(o.code, 2);
  EXPECT_NE(o.err.find("holds a secure print job only with its PIN"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("StartDocW failed (error 86: "), std::string::npos) << o.err;
  EXPECT_FALSE(std::filesystem::exists(Machine() + "/held.pxl"));
}

// A background form job without its form name cannot be registered: the
// job fails for that reason, not for whatever an earlier call left behind,
// and nothing reaches the printer.
TEST_F(QvHostPrintTest, AFormJobWithoutItsNameFailsWithTheReason) {
  QvHostTesting::InstallTheSample(Machine());
  ASSERT_EQ(Qv({"set", "JobType=Form"}).code, 0);
  Output o = Qv({"print", "--out", Machine() + "/form.pxl"});
  EXPECT_EQ(o.code, 2);
  EXPECT_NE(o.err.find("registers its page under the form's name"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("EndDoc failed (error 123: "), std::string::npos) << o.err;
  EXPECT_FALSE(std::filesystem::exists(Machine() + "/form.pxl"));
}

// The operators of a run of PCL XL, described, without the trace comments
// (their times differ from run to run) and the page brackets.
std::vector<std::string> Drawing(const std::vector<Qvpf::Testing::XlOperator>& ops, size_t from, size_t to) {
  std::vector<std::string> out;
  for (size_t i = from; i < to && i < ops.size(); ++i)
    if (ops[i].code != 0x47 && ops[i].code != 0x43 && ops[i].code != 0x44) out.push_back(Describe(ops[i]));
  return out;
}

// A background form job with its form's name (and the folder the form
// dialog shows) registers the job's first page as a form file in that
// folder, named after the form, and sends nothing to the printer; a later
// job with the overlay on carries that file as the stream it draws on
// every page.
TEST_F(QvHostPrintTest, AFormJobWithItsNameRegistersItsPageAsTheNamedFormFile) {
  QvHostTesting::InstallTheSample(Machine());
  // The page the form holds: the first of the sample document as a normal
  // job draws it.
  const std::string normal = Machine() + "/normal.pxl";
  ASSERT_EQ(Qv({"print", "--out", normal}).code, 0);
  const std::string normalJob = Slurp(normal);
  const Qvpf::Testing::XlStream normalStream = StreamOf(normalJob);
  ASSERT_TRUE(normalStream.ok) << normalStream.error;
  std::vector<size_t> begins, ends;
  for (size_t i = 0; i < normalStream.operators.size(); ++i) {
    if (normalStream.operators[i].code == 0x43) begins.push_back(i);
    if (normalStream.operators[i].code == 0x44) ends.push_back(i);
  }
  ASSERT_EQ(begins.size(), 2u);
  ASSERT_EQ(ends.size(), 2u);

  ASSERT_EQ(Qv({"set", "JobType=Form", "FormName=Letterhd", "FormFolder=C:\\Forms"}).code, 0);
  const std::string spooled = Machine() + "/form.pxl";
  const Output o = Qv({"print", "--out", spooled});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(Slurp(spooled), "") << "the form goes to its file, not to the printer";
  std::string host;
  DWORD error = 0;
  ASSERT_TRUE(Stand::ToHostPath(u"C:\\Forms\\Letterhd.frm", &host, &error)) << error;
  ASSERT_TRUE(std::filesystem::exists(host)) << "no form file at C:\\Forms\\Letterhd.frm";
  const std::string form = Slurp(host);
  const size_t line = form.find('\n');
  ASSERT_NE(line, std::string::npos);
  EXPECT_EQ(form.substr(0, line), normalStream.header) << "the form begins with the stream's header line";
  const Qvpf::Testing::XlStream body =
      Qvpf::Testing::ReadXlFragment(std::vector<uint8_t>(form.begin() + long(line) + 1, form.end()));
  ASSERT_TRUE(body.ok) << body.error;
  for (const Qvpf::Testing::XlOperator& op : body.operators) {
    EXPECT_NE(op.code, 0x41) << "a form opens no session";
    EXPECT_NE(op.code, 0x43) << "a form opens no page";
  }
  // The page, after a graphics state of its own is opened.
  std::vector<std::string> page = Drawing(normalStream.operators, begins[0] + 1, ends[0]);
  page.insert(page.begin(), "PushGS");
  EXPECT_EQ(Drawing(body.operators, 0, body.operators.size()), page) << "the form holds the job's first page";

  // A later job draws the form: the overlay on, named as the form.
  ASSERT_EQ(Qv({"set", "JobType=NormalPrint", "FormOverlayName=Letterhd"}).code, 0);
  ASSERT_EQ(Qv({"set", "--item", "339=1"}).code, 0);
  const std::string overlaid = Machine() + "/overlaid.pxl";
  const Output later = Qv({"print", "--out", overlaid});
  ASSERT_EQ(later.code, 0) << later.err;
  const std::string job = Slurp(overlaid);
  const Qvpf::Testing::XlStream stream = StreamOf(job);
  ASSERT_TRUE(stream.ok) << stream.error;
  std::string carried;
  int drawn = 0;
  for (const Qvpf::Testing::XlOperator& op : stream.operators) {
    if (op.code == 0x5C) carried.append(op.data.begin(), op.data.end());
    if (op.code == 0x5E) ++drawn;
  }
  EXPECT_EQ(carried, form) << "the job carries the form file as its stream";
  EXPECT_EQ(drawn, 2) << "the form is drawn on both pages";
  const Qvpf::Testing::RenderedJob rendered = Qvpf::Testing::RenderAllPages(std::vector<uint8_t>(job.begin(), job.end()), 75);
  EXPECT_TRUE(rendered.ran) << rendered.error;
  EXPECT_EQ(rendered.diagnostics, "");
  EXPECT_EQ(rendered.pages, 2);
}

// A secure print job's passcode is given with the print, as its dialog
// asks for it: the job is held under it (the key goes scrambled and reads
// back as typed), the interpreter takes the job whole, and the passcode is
// kept for that job only. A passcode the PIN cannot carry prints nothing.
TEST_F(QvHostPrintTest, ASecureJobTakesItsPasscodeWithThePrintForThatJobOnly) {
  QvHostTesting::InstallTheSample(Machine());
  ASSERT_EQ(Qv({"set", "JobType=SecurePrint", "SecurePrintUserID=mia"}).code, 0);
  const std::string file = Machine() + "/held.pxl";
  for (const char* passcode : {"2468", "Ab3$9x", "87654321"}) {
    SCOPED_TRACE(passcode);
    std::filesystem::remove(file);
    const Output o = Qv({"print", "--out", file, "--passcode", passcode});
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(o.err, "");
    const std::string job = Slurp(file);
    const std::string header = job.substr(0, job.find(") HP-PCL XL"));
    const std::string lead = "\n@PJL SET HOLD=STORE\n@PJL SET HOLDTYPE=PRIVATE\n@PJL SET HOLDKEY=\"";
    const size_t key = header.find(lead);
    ASSERT_NE(key, std::string::npos) << header;
    const size_t from = key + lead.size(), to = header.find("\"\n", from);
    ASSERT_NE(to, std::string::npos) << header;
    EXPECT_EQ(Qvpf::UnscramblePassword(header.substr(from, to - from)), passcode);
    EXPECT_EQ(header.find(passcode), std::string::npos) << "the passcode goes scrambled";
    EXPECT_NE(header.find("\n@PJL SET USERNAME=\"mia\"\n"), std::string::npos) << header;
    EXPECT_NE(job.find("@PJL COMMENT QVJOBINFO STOREDJOBTYPE=SECURITY\n"), std::string::npos);
    const Qvpf::Testing::RenderedJob rendered =
        Qvpf::Testing::RenderAllPages(std::vector<uint8_t>(job.begin(), job.end()), 75);
    EXPECT_TRUE(rendered.ran) << rendered.error;
    EXPECT_EQ(rendered.diagnostics, "");
    EXPECT_EQ(rendered.pages, 2);
  }
  // The next job has none of it.
  std::filesystem::remove(file);
  const Output later = Qv({"print", "--out", file});
  EXPECT_EQ(later.code, 2);
  EXPECT_NE(later.err.find("StartDocW failed (error 86: "), std::string::npos) << later.err;
  EXPECT_FALSE(std::filesystem::exists(file));
  for (const char* bad : {"123456789", "12 34"}) {
    SCOPED_TRACE(bad);
    const Output o = Qv({"print", "--out", file, "--passcode", bad});
    EXPECT_EQ(o.code, 1);
    EXPECT_EQ(o.err.rfind("qvhost: --passcode takes the secure print job's passcode: 1 to 8 characters", 0), 0u) << o.err;
    EXPECT_FALSE(std::filesystem::exists(file));
  }
}

// A held job is kept for its user: without a user ID it does not start,
// and the message names the setting to fill in (the device's hard disk is
// there, so that is not the reason).
TEST_F(QvHostPrintTest, AHeldJobWithoutItsUserIdIsRefusedNamingTheSetting) {
  QvHostTesting::InstallTheSample(Machine());
  const std::vector<std::vector<std::string>> cases = {{"JobType=SecurePrint", "SecurePassword=1234"},
                                                       {"JobType=SamplePrint"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.front());
    ASSERT_EQ(Qv({"reset", "SecurePrintUserID"}).code, 0);
    std::vector<std::string> args = {"set"};
    args.insert(args.end(), c.begin(), c.end());
    Output set = Qv(args);
    ASSERT_EQ(set.code, 0) << set.err;
    EXPECT_NE(Qv({"show", "--feature", "HardDisk"}).out.find("HardDisk = True"), std::string::npos);
    Output o = Qv({"print", "--out", Machine() + "/held.pxl"});
    EXPECT_EQ(o.code, 2);
    EXPECT_NE(o.err.find("MessageBox 'Job Type': This job type holds the job for a user: enter the Secure Print User ID."),
              std::string::npos)
        << o.err;
    EXPECT_EQ(o.err.find("hard disk"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("job only for its user (\"qvhost set SecurePrintUserID=...\" names the user); StartDocW "
                         "failed (error 63: "),
              std::string::npos)
        << o.err;
    EXPECT_FALSE(std::filesystem::exists(Machine() + "/held.pxl"));
    // With the user ID it prints.
    ASSERT_EQ(Qv({"set", "SecurePrintUserID=mia"}).code, 0);
    const std::string job = PrintAndCheck(2);
    EXPECT_NE(job.find("@PJL SET USERNAME=\""), std::string::npos);
  }
}

// The user's media type reaches the job as the device's paper type, by the
// names of the header's table, and the interpreter takes the job whole.
// A printed job ends with the session's close, the UEL, the job's closing
// information and "@PJL EOJ" with a line feed, nothing after it. A job
// marked as one that only carries data for another job's handler draws no
// page: nothing of it reaches the device, not a stream cut short.
TEST_F(QvHostPrintTest, EveryJobEndsWithItsJobEndAndADataOnlyJobPutsNothingOnTheDevice) {
  QvHostTesting::InstallTheSample(Machine());
  const std::string file = Machine() + "/job.pxl";
  Output o = Qv({"print", "--out", file});
  ASSERT_EQ(o.code, 0) << o.err;
  const std::string job = Slurp(file);
  const std::string tail = std::string("\x49\x42\x1b%-12345X") +
                           "@PJL COMMENT QVJOBINFO VERSION=1.2.0\n"
                           "@PJL COMMENT QVJOBINFO BEGIN\n"
                           "@PJL COMMENT QVJOBINFO PDLTYPE=PDL[PCLXL]:VERSION[0.0.0]\n"
                           "@PJL COMMENT QVJOBINFO JOBTYPE=PRINT\n"
                           "@PJL COMMENT QVJOBINFO STOREDJOBTYPE=IMMEDIATE\n"
                           "@PJL COMMENT QVJOBINFO JOBCOPIES=1\n"
                           "@PJL COMMENT QVJOBINFO PAGECOPIES=1\n"
                           "@PJL COMMENT QVJOBINFO DUPLEXTYPE=SIMPLEX\n"
                           "@PJL COMMENT QVJOBINFO NUP=1\n"
                           "@PJL COMMENT QVJOBINFO POSTER=1\n"
                           "@PJL COMMENT QVJOBINFO BOOKLETTYPE=TYPE[NOBOOKLET]\n"
                           "@PJL COMMENT QVJOBINFO PAGEORDER=1TON\n"
                           "@PJL COMMENT QVJOBINFO SLIPSHEET=NOSLIPSHEET\n"
                           "@PJL COMMENT QVJOBINFO TONERSAVE=OFF\n"
                           "@PJL COMMENT QVJOBINFO PHYSICALPAGES=2\n"
                           "@PJL COMMENT QVJOBINFO LOGICALPAGES=2\n"
                           "@PJL COMMENT QVJOBINFO ESTIMATEDSHEETS=2\n"
                           "@PJL COMMENT QVJOBINFO PASSTHROUGH=OFF\n"
                           "@PJL COMMENT QVJOBINFO PAGEINFOBEGIN\n"
                           "@PJL COMMENT QVJOBINFO PAGEINFO=SIZE[215.9X279.4]:MODE[MONOCHROME]:INTRAY[0]:DUPLEX[SIMPLEX]\n"
                           "@PJL COMMENT QVJOBINFO PAGEINFO=SIZE[215.9X279.4]:MODE[MONOCHROME]:INTRAY[0]:DUPLEX[SIMPLEX]\n"
                           "@PJL COMMENT QVJOBINFO PAGEINFOEND\n"
                           "@PJL COMMENT QVJOBINFO END\n"
                           "@PJL EOJ\n";
  ASSERT_GT(job.size(), tail.size());
  EXPECT_EQ(job.substr(job.size() - tail.size()), tail);

  std::filesystem::remove(file);
  ASSERT_EQ(Qv({"set", "DocEventCreateJobType=1"}).code, 0);
  o = Qv({"print", "--out", file});
  EXPECT_NE(o.code, 0);
  EXPECT_NE(o.err.find("(error 50: "), std::string::npos) << o.err;
  EXPECT_TRUE(!std::filesystem::exists(file) || Slurp(file).empty()) << Slurp(file).substr(0, 200);
}

TEST_F(QvHostPrintTest, TheMediaTypeReachesTheHeaderAsThePaperType) {
  QvHostTesting::InstallTheSample(Machine());
  const std::pair<const char*, const char*> cases[] = {{"Plain", "NORMAL"}, {"OHP", "TRANSPARENCY"}, {"Thick1", "THICK"}};
  for (const auto& [option, type] : cases) {
    SCOPED_TRACE(option);
    ASSERT_EQ(Qv({"set", std::string("PaperType=") + option}).code, 0);
    const std::string job = PrintAndCheck(2);
    EXPECT_NE(job.find(std::string("@PJL SET JOBATTR=\"@APSP=") + type + "\""), std::string::npos)
        << job.substr(0, 1500);
  }
}

// Offsetting each page, chosen on the Advanced tab, is kept for the next
// job and reaches its header with the pages between offsets.
TEST_F(QvHostPrintTest, OffsetStackingIsKeptAndReachesTheHeader) {
  QvHostTesting::InstallTheSample(Machine());
  const std::pair<const char*, const char*> cases[] = {
      {"OffsetPerPage", "@PJL SET JOBOFFSET=PAGES\n@PJL SET JOBATTR=\"@OCSN=1\"\n"},
      {"Off", nullptr},
  };
  for (const auto& [option, lines] : cases) {
    SCOPED_TRACE(option);
    ASSERT_EQ(Qv({"set", std::string("OffsetStacking=") + option}).code, 0);
    Output shown = Qv({"show", "--feature", "OffsetStacking"});
    EXPECT_NE(shown.out.find(std::string("*") + option + " "), std::string::npos) << shown.out;
    const std::string job = PrintAndCheck(2);
    if (lines) EXPECT_NE(job.find(lines), std::string::npos) << job.substr(0, 1500);
    else EXPECT_EQ(job.find("JOBOFFSET"), std::string::npos) << job.substr(0, 1500);
  }
}

// The header's pages per sheet and booklet lines follow "MultipleUp" and
// "PageLayout", as the job's closing information does.
TEST_F(QvHostPrintTest, ThePagesPerSheetAndTheBookletReachTheHeader) {
  QvHostTesting::InstallTheSample(Machine());
  const struct {
    const char* up;
    const char* layout;
    const char* nlpp;
    const char* bklt;
    const char* info;
    const char* finishing;
  } cases[] = {
      {"None", "None", "1", "OFF", "NUP=1", "Off"},
      {"2Up", "None", "N2", "OFF", "NUP=2", "Off"},
      {"4Up", "None", "N4", "OFF", "NUP=4", "Off"},
      {"None", "Booklet", "N2", "NONEDIVIDE", "BOOKLETTYPE=TYPE[NONEDIVIDE]", "FoldAndStaple"},
  };
  const std::string file = Machine() + "/layout.pxl";
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.up) + "/" + c.layout);
    ASSERT_EQ(Qv({"set", std::string("MultipleUp=") + c.up, std::string("PageLayout=") + c.layout,
                  std::string("BookletFinishing=") + c.finishing})
                  .code,
              0);
    Output o = Qv({"print", "--out", file});
    ASSERT_EQ(o.code, 0) << o.err;
    const std::string job = Slurp(file);
    const std::string header = job.substr(0, job.find(") HP-PCL XL"));
    EXPECT_NE(header.find(std::string("@PJL SET JOBATTR=\"@NLPP=") + c.nlpp + "\""), std::string::npos) << header;
    EXPECT_NE(header.find(std::string("@PJL SET JOBATTR=\"@BKLT=") + c.bklt + "\""), std::string::npos) << header;
    EXPECT_NE(job.find(c.info), std::string::npos);
  }
}

// How a finished booklet is divided reaches the render side: the header's
// division lines, the closing information's booklet type with its subset
// size, and a stream the interpreter reads.
TEST_F(QvHostPrintTest, TheBookletsSubsetsReachTheHeaderAndTheClosingInformation) {
  ASSERT_FALSE(Qvpf::Testing::InterpreterPath().empty()) << "the PCL XL interpreter peer is missing";
  ASSERT_EQ(Qv({"install"}).code, 0);
  const struct {
    const char* divide;
    const char* sheets;
    const char* bklt;
    const char* bkdn;  // none: empty
    const char* info;
  } cases[] = {
      {"NoSubsets", "5", "NONEDIVIDE", "", "BOOKLETTYPE=TYPE[NONEDIVIDE]"},
      // The device's maximum, "Max_3".
      {"AutoSubsets", "5", "AUTODIVIDE", "3", "BOOKLETTYPE=TYPE[AUTODIVIDE]:THRESHOLD[3]"},
      {"CustomSubsets", "2", "MANUALDIVIDE", "2", "BOOKLETTYPE=TYPE[MANUALDIVIDE]:THRESHOLD[2]"},
  };
  const std::string file = Machine() + "/subsets.pxl";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.divide);
    ASSERT_EQ(Qv({"set", "PageLayout=Booklet", "BookletFinishing=FoldAndStaple", std::string("Divide=") + c.divide,
                  std::string("SheetsPerSubsets=") + c.sheets})
                  .code,
              0);
    Output o = Qv({"print", "--out", file});
    ASSERT_EQ(o.code, 0) << o.err;
    const std::string job = Slurp(file);
    const std::string header = job.substr(0, job.find(") HP-PCL XL"));
    EXPECT_NE(header.find(std::string("@PJL SET JOBATTR=\"@BKLT=") + c.bklt + "\""), std::string::npos) << header;
    if (*c.bkdn)
      EXPECT_NE(header.find(std::string("@PJL SET JOBATTR=\"@BKDN=") + c.bkdn + "\""), std::string::npos) << header;
    else
      EXPECT_EQ(header.find("@BKDN="), std::string::npos) << header;
    EXPECT_NE(job.find(c.info), std::string::npos);
    if (!*c.bkdn) {
      EXPECT_EQ(job.find(std::string(c.info) + ":"), std::string::npos);
    }
    const Qvpf::Testing::RenderedJob rendered =
        Qvpf::Testing::RenderAllPages(std::vector<uint8_t>(job.begin(), job.end()), 36);
    ASSERT_TRUE(rendered.ran) << rendered.error;
    EXPECT_EQ(rendered.diagnostics, "");
    // The two pages on one sheet, both sides of it.
    EXPECT_EQ(rendered.pages, 2);
  }
}

// Job ids are unique per machine folder, as the spooler's are: two jobs
// printed at once by two processes and one after them get three ids.
TEST_F(QvHostPrintTest, EveryJobOfAMachineFolderHasItsOwnId) {
  QvHostTesting::InstallTheSample(Machine());
  auto print = [&](int n) {
    std::string cmd = "QV_MACHINE='" + Machine() + "' ";
    if (*QVHOST_EMULATOR) cmd += std::string(QVHOST_EMULATOR) + " ";
    cmd += std::string(QVHOST_EXE) + " print --out '" + Machine() + "/job" + std::to_string(n) + ".pxl' >'" + Machine() +
           "/print" + std::to_string(n) + ".out' 2>&1";
    return std::system(cmd.c_str());
  };
  int rc[2] = {-1, -1};
  std::thread other([&] { rc[1] = print(1); });
  rc[0] = print(0);
  other.join();
  EXPECT_EQ(rc[0], 0);
  EXPECT_EQ(rc[1], 0);
  EXPECT_EQ(print(2), 0);
  std::set<std::string> ids;
  for (int n = 0; n < 3; ++n) {
    const std::string out = Slurp(Machine() + "/print" + std::to_string(n) + ".out");
    const size_t at = out.find(": job ");
    ASSERT_NE(at, std::string::npos) << out;
    ids.insert(out.substr(at + 6, out.find(',', at) - at - 6));
  }
  EXPECT_EQ(ids.size(), 3u);
}

// An operator's embedded data (an image's rows, a glyph) by its bytes, so
// that two jobs whose pictures differ do not compare equal.
std::string DataDigest(const std::vector<uint8_t>& data) {
  uint64_t h = 1469598103934665603ull;
  for (uint8_t b : data) h = (h ^ b) * 1099511628211ull;
  char text[24];
  std::snprintf(text, sizeof text, " #%016llx", static_cast<unsigned long long>(h));
  return text;
}

// What a job says, for comparing two: the header's lines but its comments,
// the operators but the comments (time stamps), with their data, the job
// information.
std::string JobWithoutTimes(const std::string& job) {
  std::string out;
  const size_t xl = job.find(") HP-PCL XL");
  std::istringstream header(job.substr(0, xl == std::string::npos ? 0 : xl));
  for (std::string line; std::getline(header, line);)
    if (line.find("@PJL COMMENT DATE") == std::string::npos && line.find("@PJL COMMENT TIME") == std::string::npos)
      out += line + "\n";
  const size_t end = xl == std::string::npos ? xl : job.find(kUel, xl);
  if (end == std::string::npos) return out + "(no stream)";
  const Qvpf::Testing::XlStream read =
      Qvpf::Testing::ReadXlStream(std::vector<uint8_t>(job.begin() + xl, job.begin() + end));
  for (size_t i = 0; i < read.operators.size(); ++i)
    if (read.operators[i].code != 0x47)  // not Comment
      out += Qvpf::Testing::Describe(read.operators[i]) +
             (read.operators[i].data.empty() ? "" : DataDigest(read.operators[i].data)) + "\n";
  return out + job.substr(end);
}

// The image settings' lightness and contrast set between two jobs of one
// process reach the second job: its pages are those a new process prints
// with them, and not those of the first job.
TEST_F(QvHostPrintTest, ImageValuesSetBetweenJobsOfOneProcessReachTheNextJob) {
#if defined(QVHOST_EXE) && defined(QVHOST_EMULATOR)
  const std::string file = Machine() + "/job.pxl";
  auto pages = [&] {
    const std::string job = Slurp(file);
    const Qvpf::Testing::RenderedJob all =
        Qvpf::Testing::RenderAllPages(std::vector<uint8_t>(job.begin(), job.end()), 75);
    EXPECT_TRUE(all.ran) << all.error;
    EXPECT_EQ(all.diagnostics, "");
    std::vector<std::vector<uint8_t>> rgb;
    for (int n = 1; n <= all.pages; ++n)
      rgb.push_back(Qvpf::Testing::RenderPage(std::vector<uint8_t>(job.begin(), job.end()), 75, n).rgb);
    return rgb;
  };
  // As "set" keeps them, and as the image settings dialog does.
  const std::vector<std::vector<std::string>> changes = {
      {"set", "LightnessAll=60"},
      {"set", "ContrastAll=60"},
      {"set", "LightnessAll=-40"},
      {"preferences", "tab=Quality", "click=Image Settings...", "type=#7141:60"},
      {"preferences", "tab=Quality", "click=Image Settings...", "type=#7143:-50"},
  };
  QvHostTesting::InstallTheSample(Machine());
  const std::filesystem::path printers = std::filesystem::path(QvHost::DefaultDriverFolder()).parent_path();
  // The greyscale sample and its colour sibling.
  for (const char* sibling : {"qv-sample", "qv-sample-photo"}) {
    ASSERT_EQ(Qv({"install", "--driver", (printers / sibling).string()}).code, 0);
    for (const std::vector<std::string>& change : changes) {
      SCOPED_TRACE(std::string(sibling) + " " + change.back());
      ASSERT_EQ(Qv({"reset"}).code, 0);
      ASSERT_EQ(Qv({"print", "--out", file}).code, 0);
      const auto before = pages();
      const Output set = Qv(change);
      ASSERT_EQ(set.code, 0) << set.err;
      ASSERT_EQ(Qv({"print", "--out", file}).code, 0);
      const auto here = pages();
      const Output fresh = QvHostTesting::RunQvHost(Machine(), {"print", "--out", file});
      ASSERT_EQ(fresh.code, 0) << fresh.err;
      const auto there = pages();
      ASSERT_EQ(there.size(), 2u);
      EXPECT_NE(there, before) << "a new process prints the new shades";
      EXPECT_TRUE(here == there) << "the job printed where the value was set";
    }
  }
#else
  GTEST_FAIL() << "the built qvhost is needed to print in a new process";
#endif
}

// A device mode made elsewhere (an application's, or one stored before a
// poster ruled out pages per sheet) may still ask for both: the job prints
// the poster, as it prints without the pages per sheet.
TEST_F(QvHostPrintTest, APosterAskedWithPagesPerSheetPrintsThePoster) {
  QvHostTesting::InstallTheSample(Machine());
  ASSERT_EQ(Qv({"set", "PageLayout=Poster"}).code, 0);
  const std::string posterFile = Machine() + "/poster.pxl";
  Output o = Qv({"print", "--out", posterFile});
  ASSERT_EQ(o.code, 0) << o.err;
  // The device-data item writes the pages per sheet past the constraints.
  o = Qv({"set", "--item", "295=4"});
  ASSERT_EQ(o.code, 0) << o.err;
  o = Qv({"show", "--feature", "MultipleUp"});
  ASSERT_NE(o.out.find("MultipleUp = 4Up "), std::string::npos) << o.out;
  const std::string bothFile = Machine() + "/both.pxl";
  o = Qv({"print", "--out", bothFile});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.err, "");
  const std::string poster = Slurp(posterFile), both = Slurp(bothFile);
  const Qvpf::Testing::RenderedJob rendered =
      Qvpf::Testing::RenderAllPages(std::vector<uint8_t>(both.begin(), both.end()), 20);
  ASSERT_TRUE(rendered.ran) << rendered.error;
  EXPECT_EQ(rendered.diagnostics, "");
  const Qvpf::Testing::RenderedJob expected =
      Qvpf::Testing::RenderAllPages(std::vector<uint8_t>(poster.begin(), poster.end()), 20);
  ASSERT_TRUE(expected.ran) << expected.error;
  EXPECT_GT(expected.pages, 2);  // the tiles of each page
  EXPECT_EQ(rendered.pages, expected.pages);
  EXPECT_EQ(JobWithoutTimes(both), JobWithoutTimes(poster));
}

// A poster's tiles are put together side by side, so each goes on a sheet
// of its own: a poster asked for two-sided prints as it prints one-sided,
// its header asking the device for one side and its sheets counted one a
// tile.
TEST_F(QvHostPrintTest, APosterAskedTwoSidedPrintsOneSided) {
  QvHostTesting::InstallTheSample(Machine());
  for (const char* duplex : {"DuplexLongEdge", "DuplexShortEdge"}) {
    SCOPED_TRACE(duplex);
    ASSERT_EQ(Qv({"set", "PageLayout=Poster", "PosterMode=2x2", "Duplex=None"}).code, 0);
    const std::string oneSided = Machine() + "/one.pxl", twoSided = Machine() + "/two.pxl";
    Output o = Qv({"print", "--out", oneSided});
    ASSERT_EQ(o.code, 0) << o.err;
    o = Qv({"set", std::string("Duplex=") + duplex});
    ASSERT_EQ(o.code, 0) << o.err;
    o = Qv({"show", "--feature", "Duplex"});
    ASSERT_NE(o.out.find(std::string("Duplex = ") + duplex), std::string::npos) << o.out;
    o = Qv({"print", "--out", twoSided});
    ASSERT_EQ(o.code, 0) << o.err;
    const std::string one = Slurp(oneSided), two = Slurp(twoSided);
    EXPECT_NE(one.find("@PJL SET DUPLEX=OFF"), std::string::npos);
    EXPECT_NE(one.find("QVJOBINFO ESTIMATEDSHEETS=8"), std::string::npos) << "two pages of four tiles";
    EXPECT_EQ(JobWithoutTimes(two), JobWithoutTimes(one));
  }
}

// Every feature "show" offers, printed once with another option: what it
// changes in the job (a header line, an operator, the page), or why it
// changes nothing on the sample document, or that its effect belongs to the
// document events (stamps, headers and footers), which are built later.
enum EffectKind { kChanges, kNothing, kLater, kOpen, kRefused };
struct EffectRow {
    const char* feature;
    const char* option;
    EffectKind kind;
    const char* what;  // a text of the changed job, or why nothing changes
};
const EffectRow kEffectRows[] = {
      {"PaperSize", "A5", kChanges, "MediaSize=16"},
      {"PaperSize", "A3", kChanges, "MediaSize=5"},
      // The job's own size, at its default of 210 x 297 mm, goes out as a size.
      {"PaperSize", "SpecifySize", kChanges, "CustomMediaSize"},
      {"InputBin", "TRAY1", kChanges, "MediaSource=4"},
      {"Orientation", "Landscape", kChanges, "SetPageRotation PageAngle=90"},
      {"Duplex", "DuplexLongEdge", kChanges, "@PJL SET DUPLEX=ON"},
      {"Resolution", "dpi300", kChanges, "UnitsPerMeasure=(300,300)"},
      {"OutputColor", "Color", kChanges, "MODE[COLOR]"},
      {"PaperType", "OHP", kChanges, "@APSP=TRANSPARENCY"},
      {"Collate", "ON", kNothing, "one copy is collated either way"},
      {"PaperColor", "Blue", kChanges, "MEDIACOLOR=BLUE"},
      {"TonerSave", "On", kChanges, "@PJL SET ECONOMODE=ON"},
      {"JobType", "SamplePrint", kChanges, "@PJL SET HOLD=PROOF"},
      {"JobType", "DelayedPrint", kChanges, "@PJL SET JOBATTR=\"@PRTM="},
      {"SecurePassword", "1234", kNothing, "a PIN guards only a secure print job"},
      {"JobOwnerName", "Bob", kLater, "the owner goes out through the document events' job information"},
      {"FoldingType", "BiFoldSingleInside", kChanges, "@FOLD="},
      {"FoldStaple", "On", kNothing, "it staples only a fold of several sheets"},
      {"MarginPosition", "Position1", kNothing, "the sample sets no binding margin width (0)"},
      // The stamp names the watermark for the render side; the document
      // events draw the one "wmName" chose, none on a fresh install.
      {"StampName", "X", kNothing, "no watermark is chosen (wmName is empty)"},
      {"StampColorIndex", "Red", kLater, "stamps are drawn by the document events"},
      {"StampSize", "24", kLater, "stamps are drawn by the document events"},
      {"Zoom", "ON", kNothing, "the job's zoom is the application zoom"},
      {"ApplicationZoom", "On", kNothing, "the zoom stays at its 100 %"},
      {"SpecifyZoomValue", "50", kNothing, "only the application zoom zooms the page"},
      {"FitToPaper", "ON", kNothing, "the output paper is the document's paper"},
      {"HeaderFooter1", "ON", kLater, "headers and footers are drawn by the document events"},
      {"HeaderFooter2", "ON", kLater, "headers and footers are drawn by the document events"},
      {"HeaderFooter3", "ON", kLater, "headers and footers are drawn by the document events"},
      {"HeaderFooter4", "ON", kLater, "headers and footers are drawn by the document events"},
      {"HeaderFooter5", "ON", kLater, "headers and footers are drawn by the document events"},
      {"HeaderFooter6", "ON", kLater, "headers and footers are drawn by the document events"},
      {"ReverseOrder", "ON", kChanges, "PAGEORDER=NTO1"},
      {"SlipSheets", "ON", kChanges, "SLIPSHEET"},
      {"SkipBlankPages", "ON", kNothing, "the sample document has no blank page"},
      {"ErrorReport", "ON", kChanges, "ErrorReport=3"},
      {"PageBorders", "ON", kChanges, "SetPenWidth"},
      {"PassThrough", "ON", kChanges, "PASSTHROUGH=ON"},
      {"TrueTypeAsBitmaps", "ON", kChanges, "FontFormat=0"},
      {"MultipleUp", "2Up", kChanges, "@NLPP=N2"},
      {"ImageOrder", "Regular_Vert", kNothing, "one page a side has no order"},
      {"PageLayout", "Booklet", kChanges, "@NLPP=N2"},
      {"BookletFinishing", "FoldAndStaple", kChanges, "@PJL SET JOBOFFSET=OFF"},  // a finished booklet forbids offset
      {"BindEdge", "RightBottom", kNothing, "only a booklet is bound"},
      {"DrawOutlines", "On", kNothing, "one page a side has no outline"},
      {"PosterMode", "3x3", kNothing, "only a poster layout is cut into sheets"},
      {"PosterCropMarks", "On", kNothing, "only a poster layout has crop marks"},
      {"JpegEscapeOff", "ON", kNothing, "the sample document sends no image escape"},
      {"Divide", "CustomSubsets", kNothing, "only a finished booklet is divided into subsets"},
      {"SheetsPerSubsets", "3", kNothing, "only custom subsets of a finished booklet count their sheets"},
      // The special pages' texts: what a page takes goes with the special-pages list.
      {"SPTray8Inserter", "On", kNothing, "only a special page of the list takes its sheet from the inserter"},
      {"Parentheses_Left", "[", kNothing, "only the special-pages list shows it"},
      {"Parentheses_Right", "]", kNothing, "only the special-pages list shows it"},
      {"SPPaperSize", "A5", kNothing, "only a special page of the list takes its paper"},
      {"SPPaperSize2nd", "A5", kNothing, "only a special page of the list takes its paper"},
      {"SPPaperColor", "Blue", kNothing, "only a special page of the list takes its paper"},
      {"SPPaperColor2nd", "Blue", kNothing, "only a special page of the list takes its paper"},
      {"SPPaperType", "Thick1", kNothing, "only a special page of the list takes its paper"},
      {"SPPaperType2nd", "Thick1", kNothing, "only a special page of the list takes its paper"},
      {"Punch", "On", kChanges, "@PJL SET PUNCH=LEFT"},  // the box is the holes the job reads
      // It marks a job that only carries data for another job: it prints nothing.
      {"DocEventCreateJobType", "1", kRefused, "(error 50: "},
      {"SecurePrintUserID", "mia", kNothing, "a user ID names only a held job"},
      {"SecurePrintPasscode", "1234", kNothing, "a passcode guards only a secure print job"},
      {"MailboxNumber", "7", kNothing, "a mailbox number names only a mailbox job's box"},
      {"MailboxPassword", "1234", kNothing, "a mailbox password guards only a mailbox job"},
      {"RetrieveDocType", "Manual", kNothing, "the kept document's name counts only for a mailbox job"},
      {"RetrieveDocName", "Report", kNothing, "the kept document's name counts only for a mailbox job"},
      {"DelayedPrintTime", "3614", kNothing, "a print time counts only for a delayed-print job"},
      {"FormName", "Letterhead", kNothing, "a form's name counts only for a background-form job"},
      {"OptionalFeeder", "PF500", kNothing, "the render side learns the option; no page output follows it yet"},
      {"BiDirectionalCommunication", "On", kNothing, "the Paper/Output tab's link picture watches the program"},
      {"HeaderFooterLimit", "On", kNothing, "it locks the header and footer in the sheets only"},
      {"StapleInMenu", "Staple1", kChanges, "@PJL SET STAPLE=TOPLEFT"},
      {"StapleInMenu", "Staple2", kChanges, "@PJL SET STAPLE=LEFTDUAL"},
      {"1Staple", "P_TL_L_TL", kNothing, "its one position is the only one the sample offers"},
      {"PunchHoleInMenu", "Punch", kChanges, "@PJL SET PUNCH=LEFT"},
      {"2Staple", "P_L_L_T", kNothing, "its one position is the only one the sample offers"},
      {"HolePunchingSettings", "2_Holes", kNothing, "the sample's finishing is told by the Paper/Output tab only"},
      {"ZFoldHalfSheet", "On", kNothing, "the sample's finishing is told by the Paper/Output tab only"},
      // The screens follow the image type only on a device platform the sample does not name.
      {"ImageType", "Photo", kNothing, "the sample names no device platform whose screens follow the image type"},
      // The forms and the colour profiles.
      {"FormFolder", "C:\\Forms\\", kNothing, "only where the form dialogs start"},
      {"FormOverlayName", "Letterhead", kLater, "the overlay is printed by the document events"},
      {"ProFileSettings", "ICCFile", kLater, "no profile file is chosen"},
      {"ProfileMonitor", "FileName", kLater, "no profile file is chosen"},
      {"ProfileInputImage", "FileName", kLater, "no profile file is chosen"},
      // The image settings' colour balance changes the picture's rows, in
      // the process that set it too; the greyscale job's grey boxes keep
      // their greys.
      {"LightnessAll", "60", kChanges, "ReadImage StartLine=0 BlockHeight=16 CompressMode=0 <data 256> #"},
      {"ContrastAll", "60", kChanges, "ReadImage StartLine=0 BlockHeight=16 CompressMode=0 <data 256> #"},
      {"SaturationAll", "60", kNothing, "the sample document's pictures are grey"},
      {"ElementSettingsMode", "Element", kNothing, "each element's own values are not kept and stay 0"},
      // The device's output methods and its job monitor.
      {"OutputMethod", "FaceUp", kNothing, "the output bin it chooses has no header line on the sample"},
      {"OutputMethod", "MailBin1", kNothing, "the output bin it chooses has no header line on the sample"},
      {"MailboxTray", "True", kNothing, "it names the per-user output method in the job information only"},
      {"UseJobwarden", "On", kNothing, "the switch is kept in memory only: a job takes its default, Off"},
      {"FavoriteCurrentSelName", "Duplex A5", kNothing, "it names the favourite the sheet shows, not a setting of the job"},
      // The print margins dialog's settings: with the user's margins off no
      // entry is read; "Margins" "None" asks for the extended printable area.
      {"SpecifyMargins", "On", kOpen, "the user's margins do not reach the printed page yet"},
      {"SpecifyMarginsPaperSize", "On", kNothing, "no margins are used while SpecifyMargins is Off"},
      {"Margins", "None", kChanges, "@IEXT=EXTEND"},
      {"MarginsEntry_OtherSize", "NotDefined", kNothing, "its one option only names an entry without paper"},
      {"MarginsEntry1_PaperSize", "A5", kNothing, "no margins are used while SpecifyMargins is Off"},
      {"MarginsEntry1_Left", "300", kNothing, "no margins are used while SpecifyMargins is Off"},
      {"MarginsEntry1_Right", "300", kNothing, "no margins are used while SpecifyMargins is Off"},
      {"MarginsEntry1_Top", "300", kNothing, "no margins are used while SpecifyMargins is Off"},
      {"MarginsEntry1_Bottom", "300", kNothing, "no margins are used while SpecifyMargins is Off"},
      {"MarginsEntry2_PaperSize", "A5", kNothing, "no margins are used while SpecifyMargins is Off"},
      {"MarginsEntry2_Left", "300", kNothing, "no margins are used while SpecifyMargins is Off"},
      {"MarginsEntry2_Right", "300", kNothing, "no margins are used while SpecifyMargins is Off"},
      {"MarginsEntry2_Top", "300", kNothing, "no margins are used while SpecifyMargins is Off"},
      {"MarginsEntry2_Bottom", "300", kNothing, "no margins are used while SpecifyMargins is Off"},
      {"MarginsEntry3_PaperSize", "A5", kNothing, "no margins are used while SpecifyMargins is Off"},
      {"MarginsEntry3_Left", "300", kNothing, "no margins are used while SpecifyMargins is Off"},
      {"MarginsEntry3_Right", "300", kNothing, "no margins are used while SpecifyMargins is Off"},
      {"MarginsEntry3_Top", "300", kNothing, "no margins are used while SpecifyMargins is Off"},
      {"MarginsEntry3_Bottom", "300", kNothing, "no margins are used while SpecifyMargins is Off"},
      {"MarginsEntry4_PaperSize", "A5", kNothing, "no margins are used while SpecifyMargins is Off"},
      {"MarginsEntry4_Left", "300", kNothing, "no margins are used while SpecifyMargins is Off"},
      {"MarginsEntry4_Right", "300", kNothing, "no margins are used while SpecifyMargins is Off"},
      {"MarginsEntry4_Top", "300", kNothing, "no margins are used while SpecifyMargins is Off"},
      {"MarginsEntry4_Bottom", "300", kNothing, "no margins are used while SpecifyMargins is Off"},
      {"MarginsEntry5_PaperSize", "A5", kNothing, "no margins are used while SpecifyMargins is Off"},
      {"MarginsEntry5_Left", "300", kNothing, "no margins are used while SpecifyMargins is Off"},
      {"MarginsEntry5_Right", "300", kNothing, "no margins are used while SpecifyMargins is Off"},
      {"MarginsEntry5_Top", "300", kNothing, "no margins are used while SpecifyMargins is Off"},
      {"MarginsEntry5_Bottom", "300", kNothing, "no margins are used while SpecifyMargins is Off"},
      {"MarginsEntry6_PaperSize", "A5", kNothing, "no margins are used while SpecifyMargins is Off"},
      {"MarginsEntry6_Left", "300", kNothing, "no margins are used while SpecifyMargins is Off"},
      {"MarginsEntry6_Right", "300", kNothing, "no margins are used while SpecifyMargins is Off"},
      {"MarginsEntry6_Top", "300", kNothing, "no margins are used while SpecifyMargins is Off"},
      {"MarginsEntry6_Bottom", "300", kNothing, "no margins are used while SpecifyMargins is Off"},
      {"Margins_Left", "300", kNothing, "no margins are used while SpecifyMargins is Off"},
      {"Margins_Right", "300", kNothing, "no margins are used while SpecifyMargins is Off"},
      {"Margins_Top", "300", kNothing, "no margins are used while SpecifyMargins is Off"},
      {"Margins_Bottom", "300", kNothing, "no margins are used while SpecifyMargins is Off"},
      // The colour balance, the print position, the tab margin shift, the
      // creep and the edge erase that the sheet's dialogs set.
      {"AdjustColorBalance", "On", kChanges, "@PJL SET JOBATTR=\"@AJCH=3\""},
      {"LowDensity_Cyan", "2", kNothing, "a density counts only while the colour balance is adjusted"},
      {"MiddleDensity_Cyan", "2", kNothing, "a density counts only while the colour balance is adjusted"},
      {"HighDensity_Cyan", "2", kNothing, "a density counts only while the colour balance is adjusted"},
      {"LowDensity_Magenta", "2", kNothing, "a density counts only while the colour balance is adjusted"},
      {"MiddleDensity_Magenta", "2", kNothing, "a density counts only while the colour balance is adjusted"},
      {"HighDensity_Magenta", "2", kNothing, "a density counts only while the colour balance is adjusted"},
      {"LowDensity_Yellow", "2", kNothing, "a density counts only while the colour balance is adjusted"},
      {"MiddleDensity_Yellow", "2", kNothing, "a density counts only while the colour balance is adjusted"},
      {"HighDensity_Yellow", "2", kNothing, "a density counts only while the colour balance is adjusted"},
      {"LowDensity_Black", "2", kNothing, "a density counts only while the colour balance is adjusted"},
      {"MiddleDensity_Black", "2", kNothing, "a density counts only while the colour balance is adjusted"},
      {"HighDensity_Black", "2", kNothing, "a density counts only while the colour balance is adjusted"},
      {"PrintPosition", "Adjust", kNothing, "its shifts stay 0"},
      {"LeftRightShift", "100", kNothing, "only an adjusted print position moves the page"},
      {"UpDownShift", "100", kNothing, "only an adjusted print position moves the page"},
      {"TabMarginShift", "A4Template", kChanges, "@PJL SET JOBATTR=\"@SPSE=SMH\""},
      {"TabMarginShiftValue", "30", kNothing, "the value counts only with a tab margin shift"},
      {"Creep", "On", kNothing, "only a booklet creeps"},
      {"CreepPaperType", "Thick", kNothing, "only a booklet creeps"},
      {"CreepSize", "50", kNothing, "only a booklet creeps"},
      {"CreepMarginSize", "50", kNothing, "only a booklet creeps"},
      {"EdgeEraseWidth", "7", kNothing, "no job reads the edge-erase width"},
};

class QvHostEffectTest : public QvHostPrintTest {
 protected:
  void CheckRows(size_t from, size_t to) {
    QvHostTesting::InstallTheSample(Machine());
    // Every job names its user, so that a held job type is taken.
    ASSERT_EQ(Qv({"set", "SecurePrintUserID=effect"}).code, 0);
    const std::string file = Machine() + "/effect.pxl";
    ASSERT_EQ(Qv({"print", "--out", file}).code, 0);
    EXPECT_EQ(QvHostTesting::UnbalancedGraphicsState(Slurp(file)), "");
    const std::string base = JobWithoutTimes(Slurp(file));
    for (size_t i = from; i < to && i < std::size(kEffectRows); ++i) {
      const EffectRow& r = kEffectRows[i];
      SCOPED_TRACE(std::string(r.feature) + "=" + r.option);
      ASSERT_EQ(Qv({"reset"}).code, 0);
      Output set = Qv({"set", "SecurePrintUserID=effect", std::string(r.feature) + "=" + r.option});
      // A value the driver keeps for no later session is refused with its
      // reason, and so can change no job printed afterwards.
      if (set.code == 2 && r.kind != kChanges &&
          (set.err.find(" is kept only while a sheet is open or for one job") != std::string::npos ||
           set.err.find(" does not keep ") != std::string::npos)) {
        EXPECT_EQ(set.out, "");
        continue;
      }
      ASSERT_EQ(set.code, 0) << set.err;
      Output o = Qv({"print", "--out", file});
      if (r.kind == kRefused) {
        EXPECT_NE(o.code, 0);
        EXPECT_NE(o.err.find(r.what), std::string::npos) << o.err;
        continue;
      }
      ASSERT_EQ(o.code, 0) << o.err;
      EXPECT_EQ(QvHostTesting::UnbalancedGraphicsState(Slurp(file)), "");
      const std::string job = JobWithoutTimes(Slurp(file));
      if (r.kind == kChanges) {
        EXPECT_NE(job, base);
        EXPECT_NE(job.find(r.what), std::string::npos) << job.substr(0, 2000);
      } else {
        // Nothing changes (kOpen: a fault still to mend; kLater: the document
        // events' to fill): a later change makes this row fail, to be moved.
        EXPECT_EQ(job, base) << r.what;
      }
    }
  }
};

// What the sheets' buttons and menu entries stand for: they open, reset or
// act, and hold no setting.
const std::set<std::string> kActionOnly = {
    "PaperMenu", "ContextHelp", "SPNoChange", "OpenAddCovers", "OpenAddInserts", "OpenAddExceptions",
    "SPIncreasePageOrder", "SPDecreasePageOrder", "CoverSelectPaper", "BackCoverSelectPaper", "InsertSelectPaper",
    "ExceptionSelectPaper", "AddCoversDefaults", "AddInsertsDefaults", "AddExceptionsDefaults", "SPPaperDefaults",
    "SPPaperDefaults2nd", "SPEdit", "SPDelete", "SPDeleteAll", "SPUndo", "Help", "OK", "EditFavorites", "SaveFavorite",
    "DeleteSetting", "SelectPaper", "SelectFinishing", "InvokeEWS", "LoadSetting", "Corporation", "RegisterForm",
    "OpenQuillonSettings", "FormBrowse", "FormBrowseFilter", "FormBrowseTitle", "ProFileBrowseTitle",
    "AccountingSetup", "AccountingDefaults", "EMailSetup", "URLSetup", "OpenCustomForm", "OpenMargins"};
// The tree tabs' own settings of the sample, which no printed job reads.
const std::set<std::string> kTreeTabsOnly = {
    "Copies", "OffsetStacking", "PageOffset", "OffsetStackingSetup", "PaperTraySelectionMethod", "AdvBannerPage", "AdvBannerBorder",
    "OpenSpecifyPage", "AdvComment", "OpenVersions", "Defaults", "UsedPSMemory", "JobTimeOut", "AdvUserSetting",
    "AdvPrinterSetting", "DontSubstiture", "WaitTimeOut", "MinFontSizeAsOutline", "MaxFontSizeAsBitmap"};

TEST_F(QvHostEffectTest, EveryFeatureShownHasItsRow) {
  QvHostTesting::InstallTheSample(Machine());
  const std::map<std::string, std::string> shown = QvHostTesting::FeatureValues(Qv({"show"}).out);
  std::set<std::string> listed;
  for (const auto& r : kEffectRows) listed.insert(r.feature);
  EXPECT_GT(shown.size(), 30u);
  for (const auto& [feature, value] : shown)
    // A printer property, and what only acts.
    if (feature != "HardDisk" && !kActionOnly.count(feature) && !kTreeTabsOnly.count(feature)) {
      EXPECT_TRUE(listed.count(feature)) << feature << " has no row";
    }
}

// Each row prints the whole job; the rows run a few to a case, so that the
// program's shards share them evenly however many rows there are.
constexpr size_t kRowsPerCase = 5;
class QvHostEffectRowsTest : public QvHostEffectTest, public ::testing::WithParamInterface<size_t> {};
TEST_P(QvHostEffectRowsTest, WhatTheSettingsChange) {
  CheckRows(GetParam() * kRowsPerCase, (GetParam() + 1) * kRowsPerCase);
}
INSTANTIATE_TEST_SUITE_P(Rows, QvHostEffectRowsTest,
                         ::testing::Range<size_t>(0, (std::size(kEffectRows) + kRowsPerCase - 1) / kRowsPerCase));

TEST_F(QvHostPrintTest, PrintingOnAPrinterThatIsNotInstalledFails) {
  Output o = Qv({"print", "--printer", "Nowhere", "--out", Machine() + "/x.pxl"});
  EXPECT_EQ(o.code, 2);
  EXPECT_NE(o.err.find("not installed"), std::string::npos) << o.err;
  EXPECT_FALSE(std::filesystem::exists(Machine() + "/x.pxl"));
}

}  // namespace
