/*
 * Checks the paper geometry, the fit calculations, the regional table and the folder paths against
 * values worked out by hand. The paper tests fill a PaperTestManager with settings, lists and
 * attribute texts, then call CPaperInfo on it; most use the A4 sheet of SetA4, whose four margins
 * all differ, so that a mixed-up edge shows in the result. Where "Margins" is "None" the printable
 * size equals the sheet, which leaves only the correction under test visible. The folder tests
 * replace the string source by a small table.
 */
#include "paper/PaperInfo.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "paper/PaperTestManager.h"
#include "stand/sysinfo.h"
#include "stand/testing.h"

namespace {

using namespace Qvpf;

// A4 with margins left 4000, bottom 5000, right 6000, top 7000.
void SetA4(PaperTestManager& m, const std::string& option = "A4") {
  // The numbers after the size are edge positions, not margins: left, top, right, bottom. The
  // right margin is 210000 - 204000 = 6000 and the top margin 297000 - 290000 = 7000.
  m.SetPaper(option, 210000, 297000, 4000, 290000, 204000, 5000);
}

TEST(PaperInfoTest, LoadsSizeAreaAndMarginsAndResolvesSameAsPaperSize) {
  PaperTestManager m;
  SetA4(m);
  m.settings["PaperSize"] = "A4";
  std::unique_ptr<CPaperInfo> info(CPaperInfo::Create(&m, "SameAsPaperSize"));
  ASSERT_TRUE(info);
  // The object carries the resolved name, not the placeholder it was created with.
  EXPECT_EQ(info->GetOption(), "A4");
  EXPECT_TRUE(info->HasDimension());
  EXPECT_TRUE(info->HasImageableArea());
  EXPECT_EQ(info->GetWidth(), 210000);
  EXPECT_EQ(info->GetHeight(), 297000);
  // 204000 - 4000 across and 290000 - 5000 upward.
  EXPECT_EQ(info->GetImageableWidth(), 200000);
  EXPECT_EQ(info->GetImageableHeight(), 285000);
  EXPECT_EQ(info->GetLeftMargin(), 4000);
  EXPECT_EQ(info->GetBottomMargin(), 5000);
  EXPECT_EQ(info->GetRightMargin(), 6000);
  EXPECT_EQ(info->GetTopMargin(), 7000);

  // Without a dimension the area is not read either.
  m.lists.erase({"A4", "PaperDimension"});
  // The area list is still in place, so the missing dimension alone must keep it from being
  // loaded.
  std::unique_ptr<CPaperInfo> bare(CPaperInfo::Create(&m, "A4"));
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare->HasDimension());
  EXPECT_FALSE(bare->HasImageableArea());
  EXPECT_EQ(bare->GetImageableWidth(), 0);
}

// Covers the bracket and comma syntax, the truncating conversion, the resolving of
// "SameAsPaperSize" and the separate attributes of custom sizes.
TEST(PaperInfoTest, PrintableOriginIsParsedAndConvertedFromDeviceUnits) {
  struct Case {
    const char* text;
    bool ok;
    LONG x, y;
  };
  // 100 * 254 / 12 is 2116.67 and 200 * 254 / 12 is 4233.33; both lose their fraction. 1200 units
  // are one inch, exactly 25400.
  const Case cases[] = {
      {"(100, 200)", true, 2116, 4233},
      {"( 1200,0)", true, 25400, 0},
      {"(100 200)", false, 0, 0},
      {"100, 200", false, 0, 0},
      {"(100, 200", false, 0, 0},
  };
  for (const Case& c : cases) {
    PaperTestManager m;
    m.texts[{"A4", "*PrintableOrigin:"}] = c.text;
    // The outputs are compared only for texts that parse, since a refused text delivers no origin.
    LONG x = -1, y = -1;
    EXPECT_EQ(CPaperInfo::GetPrintableOrigin(&m, "A4", x, y), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(x, c.x) << c.text;
      EXPECT_EQ(y, c.y) << c.text;
    }
  }
  PaperTestManager m;
  LONG x = 0, y = 0;
  EXPECT_FALSE(CPaperInfo::GetPrintableOrigin(&m, "A4", x, y));  // no attribute
  m.settings["PaperSize"] = "A4";
  m.texts[{"A4", "*PrintableOrigin:"}] = "(12,24)";
  EXPECT_TRUE(CPaperInfo::GetPrintableOrigin(&m, "SameAsPaperSize", x, y));
  EXPECT_EQ(x, 254);
  EXPECT_EQ(y, 508);

  // A leading blank is allowed, and 600 units are half an inch: 12700.
  m.texts[{"SpecifySize", "*CustPrintableOriginX:"}] = " 600";
  LONG v = 0;
  EXPECT_TRUE(CPaperInfo::GetCustomPrintableOrigin(&m, "*CustPrintableOriginX:", v));
  EXPECT_EQ(v, 12700);
  // Only the X attribute was set; the Y one must fail by itself and not borrow its value.
  EXPECT_FALSE(CPaperInfo::GetCustomPrintableOrigin(&m, "*CustPrintableOriginY:", v));
}

// Walks one A4 object through the rules of GetPrintableSize: own origin, origin of "SpecifySize",
// no margins, PostScript, and failure. Each setting is erased before the next step, because
// "PDLKind" and "Margins" are examined before the origin and would hide it.
TEST(PaperInfoTest, PrintableSizeByDescriptionKind) {
  PaperTestManager m;
  SetA4(m);
  SetA4(m, "QVL_1");
  m.texts[{"A4", "*PrintableOrigin:"}] = "(100, 200)";
  m.texts[{"QVL_1", "*PrintableOrigin:"}] = "(0, 0)";  // forms do not use their own
  m.texts[{"SpecifySize", "*CustPrintableOriginX:"}] = "120";
  m.texts[{"SpecifySize", "*CustPrintableOriginY:"}] = "240";
  std::unique_ptr<CPaperInfo> info(CPaperInfo::Create(&m, "A4"));
  SIZEL s{};

  ASSERT_TRUE(CPaperInfo::GetPrintableSize(&m, "A4", *info, s));
  EXPECT_EQ(s.cx, 210000 - 2 * 2116);
  EXPECT_EQ(s.cy, 297000 - 2 * 4233);

  // 120 and 240 units give 2540 and 5080. Had the form's own "(0, 0)" been used, the full sheet
  // would come out. The A4 object serves here because both papers have the same size.
  ASSERT_TRUE(CPaperInfo::GetPrintableSize(&m, "QVL_1", *info, s));
  EXPECT_EQ(s.cx, 210000 - 2 * 2540);
  EXPECT_EQ(s.cy, 297000 - 2 * 5080);

  m.settings["Margins"] = "None";
  ASSERT_TRUE(CPaperInfo::GetPrintableSize(&m, "A4", *info, s));
  EXPECT_EQ(s.cx, 210000);
  EXPECT_EQ(s.cy, 297000);
  m.settings.erase("Margins");

  // The PostScript core answers the imageable area itself.
  m.settings["PDLKind"] = "PS";
  ASSERT_TRUE(CPaperInfo::GetPrintableSize(&m, "A4", *info, s));
  EXPECT_EQ(s.cx, 200000);
  EXPECT_EQ(s.cy, 285000);
  // The PostScript path reads the area of the named option, so "B5", which has none, fails
  // although `info` holds a complete A4.
  EXPECT_FALSE(CPaperInfo::GetPrintableSize(&m, "B5", *info, s));
  m.settings.erase("PDLKind");

  // No origin to take: no printable size.
  m.texts.erase({"A4", "*PrintableOrigin:"});
  // The sentinel 7 shows that a failed call leaves the caller's size untouched.
  s = SIZEL{7, 7};
  EXPECT_FALSE(CPaperInfo::GetPrintableSize(&m, "A4", *info, s));
  EXPECT_EQ(s.cx, 7);
}

// Source and target papers whose printable sizes are their dimensions.
struct ZoomCase {
  LONG sw, sh, tw, th;
  DWORD zoom;
};

// The pair 1414 and 1415 lies on either side of the rounding limit, once with the other axis
// large, so that the tested axis decides. For A4 to A3 both axes give 141, and for the way back
// 707 tenths plus 5 give 71.
TEST(PaperInfoTest, ZoomRoundsHalfUpAndTheSmallerAxisWins) {
  const ZoomCase cases[] = {
      {1000, 1000, 1000, 1000, 100}, {1000, 1000, 2000, 2000, 200}, {1000, 1000, 1414, 5000, 141},
      {1000, 1000, 1415, 5000, 142}, {1000, 1000, 5000, 1414, 141}, {210000, 297000, 297000, 420000, 141},
      {297000, 420000, 210000, 297000, 71},
      {0, 1000, 1000, 1000, 0},  // an empty source fits nothing
  };
  for (const ZoomCase& c : cases) {
    PaperTestManager m;
    m.settings["Margins"] = "None";
    // The area spans the whole sheet (left 0, top at the height, right at the width, bottom 0), so
    // all margins are 0.
    m.SetPaper("S", c.sw, c.sh, 0, c.sh, c.sw, 0);
    m.SetPaper("T", c.tw, c.th, 0, c.th, c.tw, 0);
    EXPECT_EQ(CPaperInfo::GetZoomToFit(&m, "S", "T"), c.zoom) << c.sw << "x" << c.sh << " -> " << c.tw << "x" << c.th;
  }
}

// "A3" is not known to the manager, so it fails once as target and once as source. The first check
// proves that the setup itself works.
TEST(PaperInfoTest, ZoomIsZeroWhenASizeIsUnknown) {
  PaperTestManager m;
  m.settings["Margins"] = "None";
  SetA4(m);
  EXPECT_EQ(CPaperInfo::GetZoomToFit(&m, "A4", "A4"), 100u);
  EXPECT_EQ(CPaperInfo::GetZoomToFit(&m, "A4", "A3"), 0u);
  EXPECT_EQ(CPaperInfo::GetZoomToFit(&m, "A3", "A4"), 0u);

  // A source whose printable size cannot be had is no source at all.
  m.settings.erase("Margins");
  SIZEL s{5, 5};
  EXPECT_FALSE(CPaperInfo::GetFitSourceSize(&m, "A4", s));
  EXPECT_EQ(s.cx, 5);
}

// All four settings must match for the margins to replace the printable size: 210000 - 4000 - 6000
// = 200000 and 297000 - 5000 - 7000 = 285000.
TEST(PaperInfoTest, SourceWithStandardMarginsUsesThePaperLessItsMargins) {
  PaperTestManager m;
  SetA4(m);
  m.settings = {{"Margins", "Standard"},
                {"ImageableAreaSetting", "On"},
                {"SpecifyMargins", "On"},
                {"PDLKind", "KTW"}};
  SIZEL s{};
  // The margins stand in for the printable size, which needs an origin.
  ASSERT_TRUE(CPaperInfo::GetFitSourceSize(&m, "A4", s));
  EXPECT_EQ(s.cx, 200000);
  EXPECT_EQ(s.cy, 285000);
  // One setting that differs brings back the ordinary way, which fails until an origin exists and
  // then uses it.
  m.settings["PDLKind"] = "PCL";
  EXPECT_FALSE(CPaperInfo::GetFitSourceSize(&m, "A4", s));
  m.texts[{"A4", "*PrintableOrigin:"}] = "(100, 200)";
  ASSERT_TRUE(CPaperInfo::GetFitSourceSize(&m, "A4", s));
  EXPECT_EQ(s.cx, 210000 - 2 * 2116);
}

// A side of 100 is a shift of 10000, wider than every margin of the sheet, so each position
// replaces its own margin and only one extent changes.
TEST(PaperInfoTest, MarginShiftReducesTheExtentAcrossTheShiftedEdge) {
  struct Case {
    const char* position;
    LONG side;  // tenths of a millimetre
    LONG cx, cy;
  };
  // Portrait_Left gives 210000 - 6000 - 10000 = 194000, and Portrait_Right 210000 - 4000 - 10000 =
  // 196000. A side of 50 equals the bottom margin of 5000, which leaves the size alone, but
  // exceeds the left margin of 4000: 210000 - 6000 - 5000 = 199000.
  const Case cases[] = {
      {"Landscape_Left", 100, 210000, 280000},   {"Portrait_Bottom", 100, 210000, 280000},
      {"Landscape_Right", 100, 210000, 282000},  {"Portrait_Top", 100, 210000, 282000},
      {"Portrait_Left", 100, 194000, 297000},    {"Landscape_Top", 100, 194000, 297000},
      {"Portrait_Right", 100, 196000, 297000},   {"Landscape_Bottom", 100, 196000, 297000},
      {"Landscape_Left", 50, 210000, 297000},    // the bottom margin already holds the shift
      {"Portrait_Left", 50, 199000, 297000},     {"NoShift", 100, 210000, 297000},
      {"Elsewhere", 100, 210000, 297000},
  };
  for (const Case& c : cases) {
    PaperTestManager m;
    SetA4(m);
    m.settings = {{"Margins", "None"}, {"MarginShiftAutoFit", "On"}, {"MarginShiftPosition", c.position}};
    m.integers["MarginShiftSide1"] = c.side;
    SIZEL s{};
    ASSERT_TRUE(CPaperInfo::GetFitTargetSize(&m, "A4", s)) << c.position;
    EXPECT_EQ(s.cx, c.cx) << c.position << " " << c.side;
    EXPECT_EQ(s.cy, c.cy) << c.position << " " << c.side;
  }
}

// Each variant breaks one condition while the position and a shift of 10000 remain. A shift
// carried out by mistake would give 194000, which neither expected width allows.
TEST(PaperInfoTest, MarginShiftNeedsAutoFitAndANonPostScriptPdl) {
  for (int variant = 0; variant < 2; ++variant) {
    PaperTestManager m;
    SetA4(m);
    m.settings = {{"Margins", "None"}, {"MarginShiftAutoFit", "On"}, {"MarginShiftPosition", "Portrait_Left"}};
    if (variant == 0) m.settings["MarginShiftAutoFit"] = "Off";
    if (variant == 1) m.settings["PDLKind"] = "PS";  // then the area is the printable size
    m.integers["MarginShiftSide1"] = 100;
    SIZEL s{};
    ASSERT_TRUE(CPaperInfo::GetFitTargetSize(&m, "A4", s));
    EXPECT_EQ(s.cx, variant == 0 ? 210000 : 200000);
  }
}

// A single column turns the sheet: for "1x3" the width is 297000 and the height 3 * 210000 =
// 630000. Several columns multiply both sides: "2x3" gives 420000 by 891000. Modes that do not
// parse leave one sheet.
TEST(PaperInfoTest, PosterGridTurnsOrMultipliesTheTarget) {
  struct Case {
    const char* mode;
    LONG cx, cy;
  };
  const Case cases[] = {
      {"1x2", 297000, 420000}, {"1x3", 297000, 630000}, {"1x4", 297000, 840000},
      {"2x2", 420000, 594000}, {"2x3", 420000, 891000},
      {"2x", 210000, 297000},  {"22", 210000, 297000},  {"2X2", 210000, 297000},
  };
  for (const Case& c : cases) {
    PaperTestManager m;
    SetA4(m);
    m.settings = {{"Margins", "None"}, {"PageLayout", "Poster"}, {"PosterMode", c.mode}};
    SIZEL s{};
    ASSERT_TRUE(CPaperInfo::GetFitTargetSize(&m, "A4", s)) << c.mode;
    EXPECT_EQ(s.cx, c.cx) << c.mode;
    EXPECT_EQ(s.cy, c.cy) << c.mode;
  }
  PaperTestManager m;
  WORD columns = 0, rows = 0;
  EXPECT_FALSE(CPaperInfo::GetPosterGrid(&m, columns, rows));
  // Two digits behind the "x" make sure that the whole number is read, not one character.
  m.settings["PosterMode"] = "4x12";
  ASSERT_TRUE(CPaperInfo::GetPosterGrid(&m, columns, rows));
  EXPECT_EQ(columns, 4);
  EXPECT_EQ(rows, 12);
}

// Neither "Margins" nor "PDLKind" is set, so the printable size needs an origin and fails without
// one; the target then uses the area, 200000 by 285000. "A3" has no area either.
TEST(PaperInfoTest, TargetFallsBackToTheImageableArea) {
  PaperTestManager m;
  SetA4(m);
  m.settings["OutputPaperSize"] = "SameAsPaperSize";
  m.settings["PaperSize"] = "A4";
  SIZEL s{};
  // No printable origin: the imageable area stands.
  ASSERT_TRUE(CPaperInfo::GetFitTargetSize(&m, "SameAsPaperSize", s));
  EXPECT_EQ(s.cx, 200000);
  EXPECT_EQ(s.cy, 285000);
  // Nothing known: no target.
  EXPECT_FALSE(CPaperInfo::GetFitTargetSize(&m, "A3", s));
}

// Case matters, and a feature without a value matches nothing.
TEST(PaperInfoTest, IsSettingComparesExactly) {
  PaperTestManager m;
  m.settings["Margins"] = "None";
  EXPECT_TRUE(CPaperInfo::IsSetting(&m, "Margins", "None"));
  EXPECT_FALSE(CPaperInfo::IsSetting(&m, "Margins", "none"));
  EXPECT_FALSE(CPaperInfo::IsSetting(&m, "Other", ""));
}

class RegionalPaperTest : public Stand::MachineTest {};

// Takes samples of each default and both kinds of switch value; 0, 53 and 999 are not in the table
// and must give null. The end of the test goes through the locale instead of passing the country.
TEST_F(RegionalPaperTest, RowsByCountry) {
  struct Case {
    LONG country;
    const char* first;
    const char* second;
  };
  const Case cases[] = {
      {1, "Inch", "Taiwan"},    {2, "Inch", "Taiwan"},   {81, "Mm", "Taiwan"},      {86, "Kai", "GCO"},
      {852, "Kai", "GCO"},      {886, "Kai", "Taiwan"},  {593, "Legal", "Taiwan"},  {51, "Legal", "Taiwan"},
      {7, "Legal13", "Taiwan"}, {49, "Legal13", "Taiwan"}, {981, "Legal13", "Taiwan"}, {0, nullptr, nullptr},
      {53, nullptr, nullptr},   {999, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    const RegionalPaperEntry* row = FindRegionalPaperEntry(c.country);
    // A null `first` marks a country that must not be found; the loop goes on, because there is no
    // row to compare.
    if (!c.first) {
      EXPECT_EQ(row, nullptr) << c.country;
      continue;
    }
    ASSERT_NE(row, nullptr) << c.country;
    EXPECT_STREQ(row->regionalPaper, c.first) << c.country;
    EXPECT_STREQ(row->switchPaperSize, c.second) << c.country;
  }

  // The locale value is set as text, while the code under test asks for it as a number.
  Stand::SetLocaleValue(LOCALE_ICOUNTRY, u"86");
  const RegionalPaperEntry* row = FindRegionalPaperEntry();
  ASSERT_NE(row, nullptr);
  EXPECT_STREQ(row->regionalPaper, "Kai");
  Stand::SetLocaleValue(LOCALE_ICOUNTRY, u"999");
  EXPECT_EQ(FindRegionalPaperEntry(), nullptr);
}

// A string source backed by a map. Only LoadString does any work; the other overrides exist
// because the interface requires them.
class TableStrings : public IResourceHandler {
 public:
  std::map<UINT, std::u16string> strings;
  HMODULE GetModule(std::u16string_view, WORD, LPCWSTR, LONG_PTR) override { return nullptr; }
  void SetResourceFolder(std::u16string_view) override {}
  // A missing number returns false and leaves `out` as it was, which lets a test drop a path part
  // by erasing its entry.
  bool LoadString(const IDescriptionQuery&, UINT number, std::u16string& out) override {
    auto it = strings.find(number);
    if (it == strings.end()) return false;
    out = it->second;
    return true;
  }
  bool LoadStringFromDlls(std::u16string_view, UINT, std::u16string&) override { return false; }
};

// Fills the description parameter of GetSharedFolderPath. TableStrings ignores it, so answering
// false to each query is enough.
class NoDescription : public IDescriptionQuery {
 public:
  bool GetTopLevelValue(const std::string&, std::string&) const override { return false; }
  bool GetOptionAttribute(const std::string&, const std::string&, const std::string&, std::string&) const override {
    return false;
  }
};

class SharedFolderTest : public Stand::MachineTest {};

// Goes through the resource handler version, and with it through the adapter to the loader
// version.
TEST_F(SharedFolderTest, PartsAreJoinedWhenPresent) {
  TableStrings strings;
  NoDescription description;
  const std::u16string base = u"C:\\Users\\Public\\Documents";
  strings.strings[kSharedFolderString] = u"QV Shared";
  strings.strings[kFormFolderString] = u"Forms";
  strings.strings[kFaxDataFolderString] = u"";
  EXPECT_EQ(GetSharedFolderPath(strings, description, kFormFolderString), base + u"\\QV Shared\\Forms");
  EXPECT_EQ(GetSharedFolderPath(strings, description, 0), base + u"\\QV Shared");
  EXPECT_EQ(GetSharedFolderPath(strings, description, kFaxDataFolderString), base + u"\\QV Shared");
  // The favorites string was never added, so its part is left out together with its separator.
  EXPECT_EQ(GetSharedFolderPath(strings, description, kFavoritesFolderString), base + u"\\QV Shared");
  // The parts are independent: without the shared folder's string the form folder follows the
  // documents folder directly.
  strings.strings.erase(kSharedFolderString);
  EXPECT_EQ(GetSharedFolderPath(strings, description, kFormFolderString), base + u"\\Forms");

  const std::u16string mine = GetMyDocumentsFolder();
  // The ten characters are the backslash and "Documents"; the length check keeps substr from
  // starting before the string. Only the end is compared, so the test does not depend on where the
  // user's profile lies.
  ASSERT_GE(mine.size(), 10u);
  EXPECT_EQ(mine.substr(mine.size() - 10), u"\\Documents");
}

}  // namespace
