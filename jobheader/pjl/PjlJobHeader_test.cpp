/*
 * Checks the header text byte by byte against a fake device model that answers from tables. The
 * fixture stops the clock and fills a job block, and its Build helper makes a new header from the
 * current tables and passes the result through an independent line checker. Smaller tests cover
 * the frame for each kind, the modes, the encoding, fixed positions and the ticket. The line
 * checker is itself tested with broken headers, and a last test compares full headers with golden
 * files.
 */
#include "pjl/PjlJobHeader.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <iterator>

#include "pjl/PjlTestSupport.h"
#include "stand/clock.h"
#include "stand/testing.h"

namespace Qvpf {
namespace {

using PjlTest::CheckHeaderLines;
using PjlTest::FakeModel;

// The escape byte followed by %-12345X. The hex escape ends at the percent sign, which is not a
// hex digit.
const std::string kUel = "\x1B%-12345X";

class JobHeaderTest : public Stand::MachineTest {
 protected:
  // A failed assertion in here makes GoogleTest skip the test body, so no test runs with a moving
  // clock or an invalid job block.
  void SetUp() override {
    MachineTest::SetUp();
    // 3 February 2026 09:05:07 local time (the machine's zone is UTC).
    ASSERT_TRUE(PjlTest::StopClockAt(2026, 2, 3, 9, 5, 7));
    ASSERT_TRUE(info.valid());
    JobInfo_SetString(info.get(), kJiDocumentName, "Report");
    // With this keyword the headers carry the STRINGCODESET line by default; a test that wants
    // none erases it.
    model.keywords["*CapSupport_UTF8:"] = "True";
  }

  // Builds a header and runs the line checker over it.
  std::string Build(const PjlJobCounters* counters = nullptr) {
    // A new object on each call, so a "PDLKind" changed between two calls takes effect.
    CPjlJobHeader header(model.get(), info.get(), counters);
    std::string out;
    EXPECT_TRUE(header.Build(out));
    // The terminator depends on the kind. With "\n" expected, a stray "\r" stays inside the line
    // and is reported as a byte below 0x20.
    EXPECT_EQ(CheckHeaderLines(out, header.PdlKind() == kPdlPostScript ? "\r\n" : "\n"), "");
    return out;
  }

  FakeModel model;
  CJobInfo info;
};

// Compares whole headers, so an unexpected extra line fails as well as a missing one.
TEST_F(JobHeaderTest, FrameByPdlKind) {
  struct Case {
    const char* kind;
    std::string header;
  };
  // The date is written month first: 3 February gives 02/03/2026.
  const std::string pclStart =
      kUel +
      "@PJL SET STRINGCODESET=UTF8\n@PJL COMMENT DATE=02/03/2026\n@PJL COMMENT TIME=09:05:07\n"
      "@PJL COMMENT DNAME=Report\n@PJL JOB MODE=PRINTER\n";
  // The user and the pages per sheet stand in every header, in each path's order;
  // without a readable "OutputColor" every path but PostScript renders in gray.
  JobInfo_SetString(info.get(), kJiUserName, "mia");
  // The lines follow the row order of kOtherPath: LUNA, then RENDERMODE, then NLPP. The PostScript
  // case below has the other two reversed and no RENDERMODE, which has no row in its table.
  const std::string items =
      "@PJL SET JOBATTR=\"@LUNA=mia\"\n@PJL SET RENDERMODE=GRAYSCALE\n@PJL SET JOBATTR=\"@NLPP=1\"\n";
  for (const Case& c : {
           Case{"PCL", pclStart + items + "@PJL ENTER LANGUAGE=PCLXL\n"},
           Case{"TZGL", pclStart + items + "@PJL ENTER LANGUAGE=TZGL\n"},
           Case{"PS", kUel + "@PJL SET STRINGCODESET=UTF8\r\n@PJL JOB MODE=PRINTER\r\n"
                             "@PJL SET JOBATTR=\"@NLPP=1\"\r\n@PJL SET JOBATTR=\"@LUNA=mia\"\r\n"
                             "@PJL ENTER LANGUAGE=POSTSCRIPT\r\n"},
           Case{"KTW", kUel + "@PJL SET STRINGCODESET=UTF8\n@PJL JOB MODE=PRINTER\n" + items +
                           "@PJL ENTER LANGUAGE=KTW\n"},
       }) {
    model.settings["PDLKind"] = c.kind;
    EXPECT_EQ(Build(), c.header) << c.kind;
  }
}

TEST_F(JobHeaderTest, TrailerAndModes) {
  model.settings["PDLKind"] = "PCL";
  JobInfo_SetString(info.get(), kJiUserName, "mia");
  // Takes its kind now and stays PCL after the setting turns to "PS" below, which is why its later
  // QJCL text still ends in PCLXL.
  CPjlJobHeader header(model.get(), info.get(), nullptr);
  std::string trailer;
  EXPECT_TRUE(header.BuildTrailer(trailer));
  EXPECT_EQ(trailer, kUel + "@PJL EOJ\n");

  model.settings["PDLKind"] = "PS";
  // Constructed after the change, so it is a PostScript header; its trailer differs only in the
  // "\r\n" ending.
  CPjlJobHeader ps(model.get(), info.get(), nullptr);
  trailer.clear();
  EXPECT_TRUE(ps.BuildTrailer(trailer));
  EXPECT_EQ(trailer, kUel + "@PJL EOJ\r\n");

  // Bare QJCL lines.
  header.SetMode(kHeaderQjcl);
  std::string out;
  EXPECT_TRUE(header.Build(out));
  // In this mode the COMMENT lines keep their PJL form, the STRINGCODESET and RENDERMODE lines are
  // gone, and JOB MODE and ENTER LANGUAGE take their QJCL forms, @JOMO and @PL>.
  EXPECT_EQ(out, kUel + "@PJL COMMENT DATE=02/03/2026\n@PJL COMMENT TIME=09:05:07\n@PJL COMMENT DNAME=Report\n"
                        "@JOMO=PRINTER\n@LUNA=mia\n@NLPP=1\n@PL>PCLXL\n");
  trailer.clear();
  EXPECT_TRUE(header.BuildTrailer(trailer));
  EXPECT_EQ(trailer, kUel + "@EOJO\n");

  header.SetMode(kHeaderNone);
  // Text put in beforehand shows that mode 0 neither appends to the strings nor clears them.
  out = "kept";
  trailer = "kept";
  EXPECT_TRUE(header.Build(out));
  EXPECT_TRUE(header.BuildTrailer(trailer));
  EXPECT_EQ(out, "kept");
  EXPECT_EQ(trailer, "kept");
}

TEST_F(JobHeaderTest, UnusablePdlKindKeepsPcl) {
  // Three ways to miss: the setting is absent (the empty entry erases it), the case is wrong, or
  // the name is longer than a known kind. "PCLXL" is the language name the header writes, not a
  // kind it accepts.
  for (const char* kind : {"", "pcl", "PCLXL"}) {
    if (*kind)
      model.settings["PDLKind"] = kind;
    else
      model.settings.erase("PDLKind");
    CPjlJobHeader header(model.get(), info.get(), nullptr);
    EXPECT_EQ(header.PdlKind(), kPdlPcl) << kind;
    const std::string out = Build();
    // The leading "\n" in the pattern makes sure a whole line is matched, not the tail of another.
    EXPECT_TRUE(out.ends_with("\n@PJL ENTER LANGUAGE=PCLXL\n")) << kind;
  }
}

TEST_F(JobHeaderTest, ConstraintsAreRefreshedBeforeTheItemsRead) {
  model.settings["PDLKind"] = "PCL";
  CPjlJobHeader header(model.get(), info.get(), nullptr);
  ::testing::InSequence order;
  // Expectations made while `order` lives must be met in sequence, so a keyword read before the
  // refresh, or a refresh after such a read, fails the test. With no action given here, the calls
  // still answer from the fake model's tables.
  EXPECT_CALL(model.mock, RefreshConstraints()).Times(1);
  EXPECT_CALL(model.mock, GetGlobalAttribute(::testing::An<const std::string&>(), ::testing::An<std::string&>()))
      .Times(::testing::AnyNumber());
  std::string out;
  EXPECT_TRUE(header.Build(out));
}

TEST_F(JobHeaderTest, Utf8OnlyWhenTheKeywordReadsTrue) {
  model.settings["PDLKind"] = "PCL";
  // One byte, E9, for the accented letter; its UTF-8 form is the two bytes C3 A9.
  JobInfo_SetString(info.get(), kJiDocumentName, "Caf\xE9");
  // The ACNA line needs this limit here: FrameByPdlKind sets none, and its headers carry no such
  // line for their document name.
  model.optionAttributes[{"PJLInfo", "ACNA", "*MaxLength:"}] = "64";
  struct Case {
    const char* keyword;  // null: absent
    bool utf8;
  };
  // The keyword is compared exactly, so "true" counts as no support, just like an absent keyword.
  for (const Case& c : {Case{"True", true}, Case{"true", false}, Case{nullptr, false}}) {
    if (c.keyword)
      model.keywords["*CapSupport_UTF8:"] = c.keyword;
    else
      model.keywords.erase("*CapSupport_UTF8:");
    const std::string out = Build();
    const std::string name = c.utf8 ? "Caf\xC3\xA9" : "Caf\xE9";
    // The STRINGCODESET line and the encoding of the names must change together, or the header
    // would announce one encoding and carry another.
    EXPECT_EQ(out.find("STRINGCODESET") != std::string::npos, c.utf8);
    EXPECT_NE(out.find("\n@PJL COMMENT DNAME=" + name + "\n"), std::string::npos) << c.utf8;
    EXPECT_NE(out.find("\n@PJL SET JOBATTR=\"@ACNA=" + name + "\"\n"), std::string::npos) << c.utf8;
  }
}

// The language monitor reads these lines by position.
TEST_F(JobHeaderTest, PositionsThePortMonitorReads) {
  model.settings["PDLKind"] = "PCL";
  model.settings["JobID"] = "ABC.0001";
  for (const char* type : {"NormalPrint", "Fax"}) {
    JobInfo_SetString(info.get(), kJiJobType, type);
    const std::string out = Build();
    const size_t mode = out.find("@PJL JOB MODE=");
    ASSERT_NE(mode, std::string::npos);
    // 14 is the length of "@PJL JOB MODE="; the value runs from there to the end of the line.
    EXPECT_EQ(out.substr(mode + 14, out.find('\n', mode) - mode - 14),
              std::string(type) == "Fax" ? "DIRECTFAX" : "PRINTER");
    const size_t jcid = out.find("@PJL SET JOBATTR=\"@JCID=");
    ASSERT_NE(jcid, std::string::npos);
    // 24 is the length of the text searched for above, and the job ID set in this test has 8
    // characters.
    EXPECT_EQ(out.substr(jcid + 24, 8), "ABC.0001");
    const size_t language = out.rfind("@PJL ENTER LANGUAGE=");
    // 20 is the length of "@PJL ENTER LANGUAGE=". The comparison runs to the end of the string, so
    // it also proves that nothing follows that line.
    EXPECT_EQ(out.substr(language + 20), "PCLXL\n");
  }
}

TEST_F(JobHeaderTest, SpecialPagesTicketStandsBeforeTheHeader) {
  model.settings["PDLKind"] = "PCL";
  // Writes only the size it was given, so the expected text shows how many bytes reached the
  // builder.
  auto ticket = [](const BYTE* record, DWORD size, std::string& out) {
    out += "<ticket " + std::to_string(size) + ">";
    return true;
  };
  struct Case {
    const char* on;  // "pfsst_ZOVA_SpecialPages"
    std::string record;
    bool withTicket;
  };
  // A record beyond the first read's buffer is read whole all the same.
  for (const Case& c : {Case{"ON", "abc", true}, Case{"ON", "", false}, Case{"On", "abc", false},
                        Case{nullptr, "abc", false}, Case{"ON", std::string(40000, '\x02'), true}}) {
    if (c.on)
      model.settings["pfsst_ZOVA_SpecialPages"] = c.on;
    else
      model.settings.erase("pfsst_ZOVA_SpecialPages");
    model.data["SpecialPagesSummary"] = c.record;
    std::string stream;
    CSpecialPagesHeader special(model.get(), info.get(), ticket);
    EXPECT_TRUE(special.Build(stream));
    std::string trailer;
    // The class does not override BuildTrailer, so the base version runs and appends nothing.
    EXPECT_TRUE(special.BuildTrailer(trailer));
    EXPECT_EQ(trailer, "");
    CPjlJobHeader header(model.get(), info.get(), nullptr);
    // Appends to the same string, which puts the header directly behind the ticket.
    EXPECT_TRUE(header.Build(stream));
    // A reader that looks for the header scans on to the universal exit.
    const size_t uel = stream.find(kUel);
    const std::string expected = c.withTicket ? "<ticket " + std::to_string(c.record.size()) + ">" : "";
    EXPECT_EQ(stream.substr(0, uel), expected) << (c.on ? c.on : "(none)");
    // The checker wants the universal exit at the very start, so the ticket is cut off first.
    EXPECT_EQ(CheckHeaderLines(stream.substr(uel), "\n"), "");
  }
}

// One valid header, then six that each break one rule: no universal exit, three double quotes in a
// line, a "\r" before the "\n", a line without "@", a line after ENTER LANGUAGE, and no final
// terminator.
TEST(LineCheckerTest, FindsWhatBreaksPjl) {
  const std::string uel = "\x1B%-12345X";
  EXPECT_EQ(CheckHeaderLines(uel + "@PJL JOB MODE=PRINTER\n@PJL ENTER LANGUAGE=PCLXL\n", "\n"), "");
  EXPECT_NE(CheckHeaderLines("@PJL ENTER LANGUAGE=PCLXL\n", "\n"), "");
  EXPECT_NE(CheckHeaderLines(uel + "@PJL SET JOBATTR=\"@ACNA=a\"b\"\n@PJL ENTER LANGUAGE=PCLXL\n", "\n"), "");
  EXPECT_NE(CheckHeaderLines(uel + "@PJL SET A=\r\n@PJL ENTER LANGUAGE=PCLXL\n", "\n"), "");
  EXPECT_NE(CheckHeaderLines(uel + "PJL SET A=1\n@PJL ENTER LANGUAGE=PCLXL\n", "\n"), "");
  EXPECT_NE(CheckHeaderLines(uel + "@PJL ENTER LANGUAGE=PCLXL\n@PJL SET A=1\n", "\n"), "");
  EXPECT_NE(CheckHeaderLines(uel + "@PJL ENTER LANGUAGE=PCLXL", "\n"), "");
}

}  // namespace
}  // namespace Qvpf

namespace Qvpf {
namespace {

// The whole header of one settings fixture per PDL kind, against a checked-in
// golden text written line by line from the items' rules.
std::string ReadGolden(const std::string& name) {
  // Opened in binary so that the "\r\n" of the PostScript text is kept on every platform. A file
  // that cannot be opened gives an empty string.
  std::ifstream in(std::string(JH_GOLDEN_DIR) + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(JobHeaderTest, WholeHeaderPerPdlKind) {
  JobInfo_SetString(info.get(), kJiUserName, "mia");
  // Replaces the whole settings map. The UTF-8 keyword from SetUp lives in another map and stays.
  model.settings = {
      {"BypassPaperType", "Plain"},      {"PaperType", "Coated1"},
      {"InterposerPaperType", "TabStock"}, {"PaperSizeMismatch", "Off"},
      {"SubstituteTray", "Nearest"},      {"OutputColor", "Auto"},
      {"TonerSave", "Off"},               {"ImageEnhancement", "On"},
      {"AdjustColorBalance", "On"},       {"ColorSwitch", "Mono"},
      {"BitmapSmoothing", "On"},          {"Trapping", "Off"},
      {"MTFCorrection", "On"},            {"TextSmoothing", "On"},
      {"LineSmoothing", "Off"},           {"SkipBlankPages", "On"},
      {"Separators", "Tray2"},            {"BarcodeMode", "Off"},
      {"BookletTrim", "Off"},             {"SquareFold", "On"},
      {"Strength", "Strong"},             {"OffsetStacking", "OffsetPerJob"},
      {"SeparatorOptions", "Blank"},      {"OHPInsertEnabled", "Off"},
      {"OHPPaperTray", "Tray1"},          {"BypassFeedOrientation", "Portrait"},
      {"pfsst_ImagerType", "Tevra"},      {"pfsst_DevicePF", "Zentra"},
      {"ImageQuality", "Standard"},       {"GuaranteePrint", "Off"},
      {"HalftonePrint", "On"},            {"BitmapTextSmoothing", "Off"},
      {"PrintAsGray", "On"},              {"EcoPrintMode", "Off"},
      {"ImageAdjustmentMode", "Recommended"}, {"ImageType", "Photo"},
      {"Screen", "Standard"},             {"GrayGuaranteed", "TextGraphic"},
      {"ROMVersion", "Quellmar3"},        {"NumberInSequence", "On"},
      {"TransparentProcessing", "ROP"},   {"GradationCorrection", "On"},
      {"PaperColor", "White"},            {"OutputOption", "FaceDown"},
      {"PrintingPeelingPreventionMode", "On"},
  };
  // Integer settings are answered from their own table, so this value would not be found among the
  // text settings.
  model.integers = {{"HighDensity_Black", 1}};
  model.optionAttributes[{"ROMVersion", "Quellmar3", "*Value:"}] = "20";
  model.optionAttributes[{"ROMVersion", "Quellmar2c", "*Value:"}] = "10";
  for (const char* kind : {"PCL", "TZGL", "KTW", "PS"}) {
    model.settings["PDLKind"] = kind;
    std::string name = kind;
    // "PCL" becomes "pcl" for the file name header-pcl.txt. The cast is there because tolower is
    // undefined for negative char values.
    for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
    const std::string golden = ReadGolden("header-" + name + ".txt");
    // Reports a missing golden file by name and ends the test, before an empty text is compared
    // with a full header.
    ASSERT_FALSE(golden.empty()) << name;
    // A fresh object for each kind, so the items that take counters get a non-null pointer and
    // nothing carries over from the kind before.
    PjlJobCounters counters;
    EXPECT_EQ(Build(&counters), golden) << kind;
  }
}

}  // namespace
}  // namespace Qvpf
