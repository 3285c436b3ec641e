/*
 * Checks the predefined list against entries built by hand in a fake model: number and flag
 * conversion, the choice of entries, the settings a load writes, defaults, refusals and the lists
 * kept per printer. A test first describes its entries with Entry and then constructs the list,
 * because the constructor reads the names only once. Load goes through the fake data manager into
 * the same model, where the tests look up the values and the order of the writes.
 */
#include "WaterMarkPreDef.h"

#include <gtest/gtest.h>

#include <fstream>

#include "WatermarkTestSupport.h"
#include "stand/spooler.h"
#include "stand/testing.h"

namespace {

using namespace Qvpf::Watermarks;
using namespace Qvpf::Watermarks::Testing;

const char kList[] = "WaterMarkDefaultList";

// Drops the shared lists on both sides of a test, so that none made by one test answers in
// another.
class WaterMarkPreDefTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    Stand::MachineTest::SetUp();
    CWaterMarkPreDef::ResetInstances();
    // Only these two settings have a default here; another keyword an entry leaves out comes back
    // empty.
    model.featureAttrs["wmType/DefaultOption"] = {"Text"};
    model.featureAttrs["wmPosition/DefaultOption"] = {"Center"};
  }
  void TearDown() override {
    CWaterMarkPreDef::ResetInstances();
    Stand::MachineTest::TearDown();
  }
  // Adds an entry at the end of the list and files its values under "list/entry/keyword". Lists
  // already constructed don't see it.
  void Entry(const std::string& entry, std::map<std::string, std::string> keys) {
    model.options[kList].push_back(entry);
    for (auto& [k, v] : keys) model.optionAttrs[std::string(kList) + "/" + entry + "/" + k] = {v};
  }

  Model model;
  FakeData data{model};
};

// Each text goes through both conversions, since a single value and a flag field treat the bar
// differently.
TEST_F(WaterMarkPreDefTest, FontNamesAndFlagsConvertExactly) {
  CWaterMarkPreDef predef(&data);
  struct Case {
    const char* text;
    int single;
    int flags;
  };
  // NameToValue takes "VARIABLE_PITCH|FF_SWISS" whole, finds no such name and no digits, and gives
  // 0, while ParseFlags splits it into 2 and 32. With blanks round the bar neither part matches,
  // so the flags are 0 as well.
  const Case cases[] = {
      {"FW_BOLD", 700, 700},
      {"700", 700, 700},
      {"fw_bold", 0, 0},
      {"  -12", -12, -12},
      {"VARIABLE_PITCH|FF_SWISS", 0, 34},
      {"VARIABLE_PITCH | FF_SWISS", 0, 0},
      {"CLIP_DEFAULT_PRECIS|CLIP_LH_ANGLES", 0, 16},
      {"||CLIP_TT_ALWAYS|", 0, 32},
      {"", 0, 0},
      {"|||", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(predef.NameToValue(c.text), c.single);
    EXPECT_EQ(predef.ParseFlags(c.text), c.flags);
  }
}

// Compares names, values and order with a list read from a file, then looks each name up, which
// also shows that the map made from the table has lost none.
TEST_F(WaterMarkPreDefTest, NameTableIsTheWholeGdiList) {
  std::ifstream in(QV_WM_FONT_NAMES);
  ASSERT_TRUE(in) << QV_WM_FONT_NAMES;
  std::vector<std::pair<std::string, int>> expected;
  std::string name;
  int value;
  while (in >> name >> value) expected.emplace_back(name, value);
  // Reading stops at the first line that doesn't parse; the count keeps a list cut short there
  // from passing as the expected one.
  ASSERT_EQ(expected.size(), 68u);
  std::vector<std::pair<std::string, int>> table;
  for (auto& [n, v] : CWaterMarkPreDef::NameTable()) table.emplace_back(n, v);
  EXPECT_EQ(table, expected);
  CWaterMarkPreDef predef(&data);
  for (auto& [n, v] : expected) EXPECT_EQ(predef.NameToValue(n), v) << n;
}

// Four entries leave two names: Again repeats Draft's name and NoName has none. Loading Draft must
// write every setting once, in table order, even those the entry has no keyword for.
TEST_F(WaterMarkPreDefTest, EntriesBecomeTheFifteenSettingsWithTheirFont) {
  // Some values are traps: "true" in small letters is not true, FW_BOLD is a weight given as a
  // character set, and the two escaped bytes are one UTF-8 character.
  Entry("Draft", {{"*Name:", "Draft"},
                  {"*Type:", "Text"},
                  {"*Text:", "DRAFT \xC3\xA9"},
                  {"*Color:", "255"},
                  {"*Angle:", "45"},
                  {"*Density:", "80"},
                  {"*Scale:", "100"},
                  {"*Position:", "Center"},
                  {"*Horizontal:", "-10"},
                  {"*Vertical:", "20"},
                  {"*IsRepeatOnWholePage:", "Off"},
                  {"*Border:", "Circle"},
                  {"*FontHeight:", "72"},
                  {"*FontWeight:", "FW_BOLD"},
                  {"*FontItalic:", "True"},
                  {"*FontUnderline:", "true"},
                  {"*FontCharSet:", "FW_BOLD"},
                  {"*FontClipPrecision:", "CLIP_DEFAULT_PRECIS|CLIP_LH_ANGLES"},
                  {"*FontPitchAndFamily:", "VARIABLE_PITCH|FF_SWISS"},
                  {"*FontQuality:", "PROOF_QUALITY"},
                  {"*FontFaceName:", "DejaVu Sans Condensed Bold Oblique Extra"}});
  Entry("Again", {{"*Name:", "Draft"}, {"*Text:", "second"}});
  Entry("NoName", {{"*Text:", "x"}});
  // Comes after the two entries left out, so its place in the names shows that the constructor
  // goes on past them.
  Entry("Stamp", {{"*Name:", "Stamp"}, {"*Type:", "TimeStamp"}, {"*TimeFormat:", "Date"}});
  CWaterMarkPreDef predef(&data);
  EXPECT_EQ(predef.GetNames(), (std::vector<std::u16string>{u"Draft", u"Stamp"}));
  EXPECT_EQ(predef.GetCount(), 2u);
  EXPECT_EQ(predef.GetCapacity(), 2u);

  ASSERT_EQ(predef.Load(&data, u"Draft"), S_OK);
  // An exact comparison: an extra, missing or moved write fails it.
  EXPECT_EQ(model.writes,
            (std::vector<std::string>{"wmName", "wmType", "wmText", "wmBitmap", "wmTimeFormat", "wmLogfont", "wmColor",
                                      "wmAngle", "wmDensity", "wmScale", "wmPosition", "wmHorizontal", "wmVertical",
                                      "wmRepeatOnWholePage", "wmBorder"}));
  EXPECT_EQ(model.wide["wmText"], u"DRAFT \u00e9");  // the first entry of the name
  EXPECT_EQ(model.ints["wmHorizontal"], -10);
  EXPECT_EQ(model.narrow["wmBorder"], "Circle");
  EXPECT_EQ(model.narrow["wmTimeFormat"], "");  // no keyword, no default
  ASSERT_EQ(model.binary["wmLogfont"].size(), 92u);
  LOGFONTW font;
  std::memcpy(&font, model.binary["wmLogfont"].data(), 92);
  EXPECT_EQ(font.lfHeight, 72);
  EXPECT_EQ(font.lfWeight, 700);
  EXPECT_EQ(font.lfItalic, 1);
  // The entry says "true", and GetEntryBool accepts only "True".
  EXPECT_EQ(font.lfUnderline, 0);
  // The name table doesn't tell weights from character sets: FW_BOLD gives 700, and cut to a byte
  // that is 700 - 512 = 188.
  EXPECT_EQ(font.lfCharSet, 188);
  EXPECT_EQ(font.lfClipPrecision, 16);
  EXPECT_EQ(font.lfPitchAndFamily, 34);
  EXPECT_EQ(font.lfQuality, 2);
  // The face is cut to its 31 characters and the terminator.
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(font.lfFaceName)),
            u"DejaVu Sans Condensed Bold Obli");
}

// The type and position come from the fixture's defaults. Numbers without one read an empty text
// as 0.
TEST_F(WaterMarkPreDefTest, MissingKeywordsTakeTheSettingsDefaults) {
  Entry("Plain", {{"*Name:", "Plain"}, {"*Text:", "Plain"}});
  CWaterMarkPreDef predef(&data);
  ASSERT_EQ(predef.Load(&data, u"Plain"), S_OK);
  EXPECT_EQ(model.narrow["wmType"], "Text");
  EXPECT_EQ(model.narrow["wmPosition"], "Center");
  EXPECT_EQ(model.wide["wmBitmap"], u"");
  EXPECT_EQ(model.ints["wmAngle"], 0);
  // Font keywords have no defaults to fall back on, so an entry without them gives a font of
  // zeros.
  EXPECT_EQ(model.binary["wmLogfont"], std::vector<BYTE>(92, 0));
}

// A failed load must leave no trace, which the empty list of writes shows.
TEST_F(WaterMarkPreDefTest, UnknownNamesAndUnreadableListsChangeNothing) {
  Entry("Draft", {{"*Name:", "Draft"}});
  CWaterMarkPreDef predef(&data);
  EXPECT_TRUE(predef.Contains(u"Draft"));
  EXPECT_FALSE(predef.Contains(u"draft"));
  EXPECT_EQ(predef.Load(&data, u"draft"), E_FAIL);
  EXPECT_TRUE(model.writes.empty());

  // Emptied after the first list was made; only the second, constructed below, reads the model in
  // this state.
  model.options.clear();
  CWaterMarkPreDef empty(&data);
  EXPECT_EQ(empty.GetCount(), 0u);
  EXPECT_EQ(empty.Load(&data, u"Draft"), E_FAIL);
}

// A setting that refuses the entry's value would keep the watermark's
// before it: the load says so and names it, after writing all the others.
TEST_F(WaterMarkPreDefTest, ARefusedValueIsReportedNotKeptFromBefore) {
  Entry("Printed", {{"*Name:", "Printed"}, {"*Text:", "Printed"}, {"*Horizontal:", "-50"}, {"*Vertical:", "50"}});
  CWaterMarkPreDef predef(&data);
  // From here on the fake turns down this one setting.
  model.refused = {"wmHorizontal"};
  std::vector<std::string> refused;
  EXPECT_EQ(predef.Load(&data, u"Printed", &refused), HRESULT_FROM_WIN32(ERROR_INVALID_DATA));
  EXPECT_EQ(refused, (std::vector<std::string>{"wmHorizontal"}));
  // The vertical offset comes after the refused horizontal one in the table, so this shows that
  // the loop went on.
  EXPECT_EQ(model.ints["wmVertical"], 50) << "the others are written";
  // The list of refused settings is optional; without it the result alone reports the failure.
  EXPECT_FALSE(SUCCEEDED(predef.Load(&data, u"Printed")));
  model.refused.clear();
  refused.clear();
  EXPECT_EQ(predef.Load(&data, u"Printed", &refused), S_OK);
  EXPECT_TRUE(refused.empty());
  EXPECT_EQ(model.ints["wmHorizontal"], -50);
}

// Both printers come from the same driver folder, so it is the printer's name in the key that
// tells them apart.
TEST_F(WaterMarkPreDefTest, EachPrinterHasItsOwnList) {
  for (const char16_t* name : {u"First", u"Second"}) {
    Stand::PrinterInstall install;
    install.name = name;
    install.driverFolder = QV_SAMPLE_PRINTER_DIR;
    ASSERT_EQ(Stand::InstallPrinter(install), 0u);
  }
  HANDLE first = nullptr, second = nullptr;
  std::u16string a = u"First", b = u"Second";
  ASSERT_TRUE(OpenPrinterW(reinterpret_cast<LPWSTR>(a.data()), &first, nullptr));
  ASSERT_TRUE(OpenPrinterW(reinterpret_cast<LPWSTR>(b.data()), &second, nullptr));
  Entry("One", {{"*Name:", "One"}});
  model.printer = first;
  CWaterMarkPreDef& one = CWaterMarkPreDef::GetInstance(&data);
  EXPECT_EQ(&CWaterMarkPreDef::GetInstance(&data), &one);
  // Added between the two first uses: the first printer's list is already read and stays at one
  // name, while the second's is read now and has both.
  Entry("Two", {{"*Name:", "Two"}});
  model.printer = second;
  CWaterMarkPreDef& two = CWaterMarkPreDef::GetInstance(&data);
  EXPECT_NE(&two, &one);
  EXPECT_EQ(one.GetCount(), 1u);
  EXPECT_EQ(two.GetCount(), 2u);
  ClosePrinter(first);
  ClosePrinter(second);
}

}  // namespace
