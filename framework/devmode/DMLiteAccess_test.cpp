/*
 * Pins how CDMLiteAccess lays out the features of a driver description and how it reads and writes
 * their values in the public DEVMODEW, the private record, printer data or the core helper. Apart
 * from the width table, a test installs a description text, makes the access over printer_,
 * description_ and dm_, calls Init and compares the answers with literals. The access works on the
 * caller's buffers through the pointers it was given, so tests change dm_ or the record between
 * calls and look there for the effect. Value bytes of a record start at byte 28.
 */
#include "devmode/DMLiteAccess.h"

#include <cstring>
#include <vector>

#include "devmode/DevmodeTestSupport.h"
#include "devmode/PrivateDevmode.h"
#include "model/CoreKind.h"
#include "model/FeatureOnDevmode.h"
#include "storage/PreservationStores.h"
#include "util/PrinterUtil.h"

namespace {

using namespace Qvpf;
using QvpfTest::Feature;

// The *DMOrder texts sort bytewise as "" (B), "10" (C), "2" (A), so C comes before A although 2 is
// the smaller number. B names no data type and takes the default of 4 bytes.
const std::string kLayout = Feature("A", "*OEMDataType: OEMDM_MUST\n*DMOrder: 2\n*DataType: BYTE\n*Option: X\n") +
                            Feature("B", "*OEMDataType: OEMDM_MUST\n*Option: X\n") +
                            Feature("C", "*OEMDataType: OEMDM_MUST\n*DMOrder: 10\n*DataType: WORD\n*Option: X\n");

// A record of `area` value bytes behind a fresh header.
std::vector<BYTE> Record(DWORD area) {
  std::vector<BYTE> r(PrivateDevmodeSize(area), 0);
  // The header carries the record's own length. An access is handed a bare pointer, so this length
  // is what it can hold its writes against.
  WriteFreshHeader(r.data(), static_cast<DWORD>(r.size()), false);
  return r;
}

// The parts of a layout entry that the tests compare. The offset counts from the start of the
// value area, not from the start of the record.
struct Laid {
  std::string feature;
  DWORD offset, width;
};

class LiteAccessTest : public QvpfTest::DevmodeTest {
 protected:
  void SetUp() override {
    DevmodeTest::SetUp();
    std::memset(&dm_, 0, sizeof dm_);
    // By the DEVMODEW convention dmSize tells a reader which public fields exist, so the full size
    // makes each of them available to the access.
    dm_.dmSize = sizeof(DEVMODEW);
    dm_.dmCopies = 1;
  }
  static std::vector<Laid> Layout(const CDMLiteAccess& a) {
    std::vector<Laid> out;
    for (const auto& e : a.GetDevmodeLayout()) out.push_back({e.feature, e.offset, e.width});
    return out;
  }
  DEVMODEW dm_;
};

// Equality and PrintTo stand in the namespace of Laid so that argument-dependent lookup finds them
// from inside GoogleTest: EXPECT_EQ on two vectors needs the first, and a failure prints an entry
// as B@0+4 through the second.
bool operator==(const Laid& a, const Laid& b) {
  return a.feature == b.feature && a.offset == b.offset && a.width == b.width;
}
void PrintTo(const Laid& l, std::ostream* os) { *os << l.feature << "@" << l.offset << "+" << l.width; }

// The width is the size of the type times the count in brackets: DOUBLE(2) gives 8 * 2 = 16 and
// STR(10) gives 20, two bytes a character. No type at all means 4. BIT, QUAD and the oversized
// BYTE(70000) have no width and give 0.
TEST(LiteAccessWidthTest, WidthByDataType) {
  const struct {
    const char* type;
    DWORD width;
  } cases[] = {
      {nullptr, 4},      {"BOOL", 1},      {"BYTE", 1},  {"BYTE(8)", 8}, {"WORD", 2},
      {"DWORD", 4},      {"CHAR(16)", 16}, {"SHORT", 2}, {"LONG", 4},    {"FLOAT", 4},
      {"DOUBLE(2)", 16}, {"STR(10)", 20},  {"BIT", 0},   {"QUAD", 0},    {"BYTE(70000)", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(CDMLiteAccess::GetValueWidth(c.type), c.width) << (c.type ? c.type : "none");
}

// Offsets add up the widths without padding: C's WORD sits at 4 behind B's four bytes, A's BYTE at
// 6, and the area ends at 7. The whole record takes 36 bytes, 28 before the values and one behind
// the seven.
TEST_F(LiteAccessTest, OrderTextsSortBytewiseAndOffsetsFollowWidths) {
  Install(kLayout);
  CDMLiteAccess a(printer_, description_, &dm_, nullptr, nullptr);
  ASSERT_TRUE(a.Init());
  EXPECT_EQ(Layout(a), (std::vector<Laid>{{"B", 0, 4}, {"C", 4, 2}, {"A", 6, 1}}));
  EXPECT_EQ(a.GetValueAreaSize(), 7u);
  EXPECT_EQ(PrivateDevmodeSize(a.GetValueAreaSize()), 36u);
}

// Every device-mode merge makes a lite access over the printer's
// description: a description installed again with an edited layout is laid
// out afresh.
TEST_F(LiteAccessTest, AnEditedDescriptionIsLaidOutAfresh) {
  // D's order text "05" falls between B's empty one and C's "10", so D takes offset 4 and moves C
  // to 7 and A to 9. The plain layout comes before and after D, so entries left over from the
  // previous installation would show.
  struct Case {
    std::string dxd;
    std::vector<Laid> layout;
  } cases[] = {
      {kLayout, {{"B", 0, 4}, {"C", 4, 2}, {"A", 6, 1}}},
      {kLayout, {{"B", 0, 4}, {"C", 4, 2}, {"A", 6, 1}}},
      {kLayout + Feature("D", "*OEMDataType: OEMDM_MUST\n*DMOrder: 05\n*DataType: BYTE(3)\n*Option: X\n"),
       {{"B", 0, 4}, {"D", 4, 3}, {"C", 7, 2}, {"A", 9, 1}}},
      {kLayout, {{"B", 0, 4}, {"C", 4, 2}, {"A", 6, 1}}},
  };
  for (const Case& c : cases) {
    Install(c.dxd);
    // The second pass makes another access over the same installation, which must give the same
    // layout whether or not anything was kept from the first.
    for (int pass = 0; pass < 2; ++pass) {
      CDMLiteAccess a(printer_, description_, &dm_, nullptr, nullptr);
      ASSERT_TRUE(a.Init());
      EXPECT_EQ(Layout(a), c.layout) << c.dxd << " pass " << pass;
    }
  }
}

// GetValue compares the stored byte with the *Value of the options and answers the first match, so
// 3 gives Three and not Again. Five does hold 5, but it stands behind Bare, which has no *Value,
// and a failure is expected: the search does not get past an option without the keyword.
TEST_F(LiteAccessTest, PickOneValueIsReadThroughValueKeyword) {
  Install(Feature("Pick",
                  "*OEMDataType: OEMDM_MUST\n*DataType: BYTE\n"
                  "*Option: One\n{\n*Value: 1\n}\n*Option: Three\n{\n*Value: 3\n}\n"
                  "*Option: Again\n{\n*Value: 3\n}\n*Option: Bare\n*Option: Five\n{\n*Value: 5\n}\n"));
  std::vector<BYTE> record = Record(1);
  CDMLiteAccess a(printer_, description_, &dm_, record.data(), nullptr);
  ASSERT_TRUE(a.Init());
  const struct {
    BYTE stored;
    HRESULT hr;
    const char* option;
  } cases[] = {{3, S_OK, "Three"}, {1, S_OK, "One"}, {5, E_FAIL, ""}, {2, E_FAIL, ""}};
  for (const auto& c : cases) {
    // Changing the byte is enough for the next GetValue, because the access reads the record
    // through its pointer at the time of the call. Pick is the sole feature, so its byte is the
    // first one of the value area.
    record[28] = c.stored;
    std::string option;
    EXPECT_EQ(a.GetValue("Pick", option), c.hr) << int(c.stored);
    EXPECT_EQ(option, c.option);
  }
  // Without a record the value is unknown.
  a.SetPrivateRecord(nullptr);
  std::string option;
  EXPECT_EQ(a.GetValue("Pick", option), E_FAIL);
}

// The features without *DMOrder keep their order in the description and "Z" sorts behind them,
// which puts Copies at 0, Level at 2, Wide at 6 and Half at 14 in an area of 16 bytes.
TEST_F(LiteAccessTest, SetIntValueGoesToThePublicFieldElseToTheRecord) {
  Install(Feature("Copies", "*OEMDataType: OEMDM_MUST\n*DataType: WORD\n*Option: 1\n") +
          Feature("Level", "*OEMDataType: OEMDM_MUST\n*DataType: DWORD\n*Option: X\n") +
          Feature("Wide", "*OEMDataType: OEMDM_MUST\n*DataType: BYTE(8)\n*Option: X\n") +
          Feature("Half", "*OEMDataType: OEMDM_MUST\n*DataType: WORD\n*DMOrder: Z\n*Option: X\n"));
  std::vector<BYTE> record = Record(2 + 4 + 8 + 2);
  CDMLiteAccess a(printer_, description_, &dm_, record.data(), nullptr);
  ASSERT_TRUE(a.Init());
  const std::vector<BYTE> before = record;

  // Copies has a slot in the record as well, but a feature with a public field is written to that
  // field, so the record must stay the same byte for byte.
  EXPECT_EQ(a.SetIntValue("Copies", 7), S_OK);
  EXPECT_EQ(dm_.dmCopies, 7);
  EXPECT_EQ(record, before);

  // The number is stored low byte first: 0x01020304 becomes 4, 3, 2, 1 at value offset 2, behind
  // the two bytes of Copies.
  EXPECT_EQ(a.SetIntValue("Level", 0x01020304), S_OK);
  const BYTE level[] = {4, 3, 2, 1};
  EXPECT_EQ(std::memcmp(record.data() + 28 + 2, level, 4), 0);

  // A width that holds no number stores nothing and says so.
  const std::vector<BYTE> withLevel = record;
  EXPECT_EQ(a.SetIntValue("Wide", 5), E_FAIL);
  EXPECT_EQ(record, withLevel);

  // A record too short for the field is never written past its end.
  std::vector<BYTE> shortRecord = Record(8);
  // Half occupies bytes 14 and 15 of the value area, which the 8 value bytes of this record do not
  // reach. The layout stays that of the description; the shorter length is known from the header
  // that Record wrote.
  a.SetPrivateRecord(shortRecord.data());
  const std::vector<BYTE> shortBefore = shortRecord;
  EXPECT_EQ(a.SetIntValue("Half", 9), E_FAIL);
  EXPECT_EQ(shortRecord, shortBefore);
}

// *CustomizeFlag: NotChange locks a feature when the description also says *CustomizedDriver:
// True. A locked feature accepts just the value it is locked to: Tray1 is the customised default
// and has *DdmMap 7, so 7 is stored, while 8 is turned down and the field keeps 7.
TEST_F(LiteAccessTest, LockedInputBinComparesItsDdmNumber) {
  Install("*CustomizedDriver: True\n" +
          Feature("InputBin",
                  "*OEMDataType: PUBDM\n*CustomizeFlag: NotChange\n*CustomizedDefault: Tray1\n"
                  "*DefaultOption: Auto\n*Option: Auto\n{\n*DdmMap: 15\n}\n"
                  "*Option: Tray1\n{\n*DdmMap: 7\n}\n") +
          Feature("ColorMode",
                  "*OEMDataType: PUBDM\n*CustomizeFlag: NotChange\n*DefaultOption: Mono\n"
                  "*Option: Mono\n*Option: Color\n") +
          Feature("Copies", "*OEMDataType: PUBDM\n*Option: 1\n"));
  CDMLiteAccess a(printer_, description_, &dm_, nullptr, nullptr);
  ASSERT_TRUE(a.Init());
  ASSERT_TRUE(a.IsCustomized());
  EXPECT_EQ(a.SetIntValue("InputBin", 7), S_OK);
  EXPECT_EQ(dm_.dmDefaultSource, 7);
  // S_FALSE is a success code, so a caller that tests with FAILED() does not notice that a locked
  // feature kept its value.
  EXPECT_EQ(a.SetIntValue("InputBin", 8), S_FALSE);
  EXPECT_EQ(dm_.dmDefaultSource, 7);

  // A locked feature answers its customised default, whatever the field says.
  dm_.dmColor = 2;
  // ColorMode has no *CustomizedDefault, so it is locked to its *DefaultOption, Mono, although
  // dmColor now holds 2, which is DMCOLOR_COLOR.
  std::string option;
  EXPECT_EQ(a.GetValue("ColorMode", option), S_OK);
  EXPECT_EQ(option, "Mono");
  EXPECT_EQ(a.SetValue("ColorMode", "Color"), S_FALSE);
  EXPECT_EQ(dm_.dmColor, 2);
  // The customised default wins over the plain default.
  std::vector<std::string> values;
  EXPECT_EQ(a.GetFeatureAttribute("InputBin", "*DefaultOption:", values), S_OK);
  EXPECT_EQ(values, (std::vector<std::string>{"Tray1"}));
  // An unlocked feature is free.
  EXPECT_EQ(a.SetIntValue("Copies", 3), S_OK);
  EXPECT_EQ(dm_.dmCopies, 3);
}

// Without a *CustomizedDriver line the NotChange flag reads as None, and so does the flag of a
// feature that does not exist. The failures differ: E_INVALIDARG means the feature is there but
// has nothing to answer with, such as Empty, which has no first option to fall back on; E_FAIL
// means a missing feature or a keyword this call does not serve.
TEST_F(LiteAccessTest, KeywordsOfFeatures) {
  Install(Feature("Duplex",
                  "*OEMDataType: PRINTERDATA\n*CustomizeFlag: NotChange\n*GPDKeywordMap: Duplex\n"
                  "*Option: None\n*Option: Long\n{\n*GPDKeywordMap: VERTICAL\n*DdmMap: 2\n}\n") +
          Feature("Empty", "*OEMDataType: PRINTERDATA\n"));
  CDMLiteAccess a(printer_, description_, &dm_, nullptr, nullptr);
  ASSERT_TRUE(a.Init());
  EXPECT_FALSE(a.IsCustomized());
  const struct {
    const char* feature;
    const char* keyword;
    HRESULT hr;
    std::vector<std::string> values;
  } cases[] = {
      {"Duplex", "*CustomizeFlag:", S_OK, {"None"}},  // not a customised driver
      {"Missing", "*CustomizeFlag:", S_OK, {"None"}},  {"Duplex", "*DefaultOption:", S_OK, {"None"}},  // first option
      {"Duplex", "*GPDKeywordMap:", S_OK, {"Duplex"}}, {"Duplex", "*PPDKeywordMap:", E_INVALIDARG, {}},
      {"Duplex", "*OEMDataType:", E_FAIL, {}},         {"Missing", "*DefaultOption:", E_FAIL, {}},
      {"Empty", "*DefaultOption:", E_INVALIDARG, {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> values;
    EXPECT_EQ(a.GetFeatureAttribute(c.feature, c.keyword, values), c.hr) << c.feature << c.keyword;
    EXPECT_EQ(values, c.values) << c.feature << c.keyword;
  }
  std::vector<std::string> values;
  EXPECT_EQ(a.GetOptionAttribute("Duplex", "Long", "*DdmMap:", values), S_OK);
  EXPECT_EQ(a.GetOptionAttribute("Duplex", "Long", "*GPDKeywordMap:", values), S_OK);
  // GetOptionAttribute appends to the vector and does not clear it, so the answers of both calls
  // stand here in the order they were asked.
  EXPECT_EQ(values, (std::vector<std::string>{"2", "VERTICAL"}));
  EXPECT_EQ(a.GetOptionAttribute("Duplex", "Long", "*Value:", values), E_FAIL);
  EXPECT_EQ(a.GetOptionAttribute("Duplex", "Short", "*DdmMap:", values), E_FAIL);
}

// A PRINTERDATA feature is read from the printer's DriverSettings key under the feature's name,
// and *DefaultOption answers while no value is stored there. The same access returns On right
// after it is stored, so the value is looked up at the call and not kept from Init.
TEST_F(LiteAccessTest, PrinterDataValueElseDefault) {
  Install(Feature("Staple", "*OEMDataType: PRINTERDATA\n*DefaultOption: Off\n*Option: Off\n*Option: On\n") +
          Feature("NoDefault", "*OEMDataType: PRINTERDATA\n"));
  CDMLiteAccess a(printer_, description_, &dm_, nullptr, nullptr);
  ASSERT_TRUE(a.Init());
  std::string option;
  EXPECT_EQ(a.GetValue("Staple", option), S_OK);
  EXPECT_EQ(option, "Off");
  ASSERT_TRUE(SetPrinterDataString(printer_, u"DriverSettings", u"Staple", u"On"));
  EXPECT_EQ(a.GetValue("Staple", option), S_OK);
  EXPECT_EQ(option, "On");
  EXPECT_EQ(a.GetValue("NoDefault", option), E_FAIL);
  std::vector<std::string> options;
  EXPECT_EQ(a.GetOptionList("Staple", options), S_OK);
  EXPECT_EQ(options, (std::vector<std::string>{"Off", "On"}));
  // Neither in a layout nor known to the public fields.
  EXPECT_EQ(a.GetOptionList("Nothing", options), E_FAIL);
  // The vector still held Off and On from the listing before, so a failed listing has to empty it.
  EXPECT_TRUE(options.empty());
  EXPECT_EQ(a.GetOptionList("ColorMode", options), S_OK);
  EXPECT_EQ(options, (std::vector<std::string>{"Mono", "Color"}));
}

// With a host-based core the translation goes through *GPDKeywordMap: the map of the feature names
// the core's feature and the map of the option names the core's option. Setting Duplex to None
// therefore reaches the helper as CoreDuplex = NONE, while Short has no option entry to translate
// and fails.
TEST_F(LiteAccessTest, CoreOptionsThroughTheKeywordMaps) {
  SetCoreKind(kCoreKindHostBased);
  Install(Feature("Duplex",
                  "*GPDKeywordMap: CoreDuplex\n*Option: None\n{\n*GPDKeywordMap: NONE\n}\n"
                  "*Option: Long\n{\n*GPDKeywordMap: VERTICAL\n}\n") +
          Feature("Size", "*OEMDataType: TEMPORARY\n*GPDKeywordMap: PaperSize\n*Option: A4\n*Option: Letter\n"));
  QvpfTest::FakeCoreHelper core;
  core.options["CoreDuplex"] = "VERTICAL";
  CDMLiteAccess a(printer_, description_, &dm_, nullptr, &core);
  ASSERT_TRUE(a.Init());
  std::string option;
  EXPECT_EQ(a.GetValue("Duplex", option), E_FAIL);  // not in a layout: no option list
  // Unlike reading, setting needs no layout entry, so it works on the same feature whose value
  // could not be read.
  EXPECT_EQ(a.SetValue("Duplex", "None"), S_OK);
  ASSERT_EQ(core.sets.size(), 1u);
  EXPECT_EQ(core.sets[0], (std::pair<std::string, std::string>{"CoreDuplex", "NONE"}));
  EXPECT_EQ(core.resolveFlags[0], FALSE);
  EXPECT_EQ(a.SetValue("Duplex", "Short"), E_FAIL);
  // "PaperSize" lists the options of the feature mapped to the core's paper.
  std::vector<std::string> options;
  EXPECT_EQ(a.GetOptionList("PaperSize", options), S_OK);
  EXPECT_EQ(options, (std::vector<std::string>{"A4", "Letter"}));
  // Without a core helper nothing reaches the core.
  CDMLiteAccess noCore(printer_, description_, &dm_, nullptr, nullptr);
  EXPECT_EQ(noCore.SetValue("Duplex", "None"), E_FAIL);
}

// With a PostScript core the maps used are the *PPDKeywordMap ones, here in the backward
// direction: the core answers LANDSCAPE and the option mapped to it, L, is returned. UPSIDEDOWN is
// mapped by no option, so there is no name to return and the call fails.
TEST_F(LiteAccessTest, CoreValueOfAPublicFeature) {
  SetCoreKind(kCoreKindPostScript);
  Install(Feature("Orient",
                  "*OEMDataType: PUBDM\n*PPDKeywordMap: Orientation\n"
                  "*Option: P\n{\n*PPDKeywordMap: PORTRAIT\n}\n*Option: L\n{\n*PPDKeywordMap: LANDSCAPE\n}\n"));
  QvpfTest::FakeCoreHelper core;
  core.options["Orientation"] = "LANDSCAPE";
  CDMLiteAccess a(printer_, description_, &dm_, nullptr, &core);
  ASSERT_TRUE(a.Init());
  std::string option;
  EXPECT_EQ(a.GetValue("Orient", option), S_OK);
  EXPECT_EQ(option, "L");
  core.options["Orientation"] = "UPSIDEDOWN";
  EXPECT_EQ(a.GetValue("Orient", option), E_FAIL);
}

// The caches replace the description when FeatureDataCache_ID holds its hash and both of them are
// usable. A cached width is elementSize * count, so A takes 4 * 3 = 12 bytes at 0 and C two bytes
// at 12; B is not in the cache and so drops out of the layout.
TEST_F(LiteAccessTest, CachedLayoutsAreTakenOnlyTogether) {
  Install(kLayout + Feature("P", "*OEMDataType: PRINTERDATA\n*Option: X\n"));
  const DWORD hash = description_->GetHash();
  ASSERT_TRUE(SetPrinterDataDword(printer_, u"", u"FeatureDataCache_ID", hash));
  // A cache record names its feature by the entry of a description node, so it has a meaning just
  // for the description it was made from.
  auto entryOf = [&](const char* f) {
    DxdNode n;
    EXPECT_EQ(description_->FindChildByValue(nullptr, &n, "*Feature:", f), S_OK);
    return n.entry;
  };
  // The cache's own order (A, then C) and widths, whatever the order texts say.
  std::vector<FeatureDataEntry> devmode(2, FeatureDataEntry{});
  devmode[0].featureEntry = entryOf("A");
  devmode[0].elementSize = 4;
  devmode[0].count = 3;
  devmode[1].featureEntry = entryOf("C");
  devmode[1].elementSize = 2;
  devmode[1].count = 1;
  // The five 0xEE bytes behind the two records are too few for a third one and must be left out of
  // the layout.
  std::vector<BYTE> bytes(devmode.size() * sizeof(FeatureDataEntry) + 5, 0xEE);
  std::memcpy(bytes.data(), devmode.data(), devmode.size() * sizeof(FeatureDataEntry));
  ASSERT_TRUE(SetPrinterDataBinary(printer_, u"", u"FeatureDataCache_Devmode", bytes));

  {  // Only the device-mode cache: both layouts come from the description.
    CDMLiteAccess a(printer_, description_, &dm_, nullptr, nullptr);
    ASSERT_TRUE(a.Init());
    EXPECT_EQ(Layout(a), (std::vector<Laid>{{"B", 0, 4}, {"C", 4, 2}, {"A", 6, 1}}));
    ASSERT_EQ(a.GetPrinterDataLayout().size(), 1u);
  }
  std::vector<FeatureDataEntry> printerData(1, FeatureDataEntry{});
  printerData[0].featureEntry = entryOf("P");
  printerData[0].elementSize = 4;
  printerData[0].count = 1;
  std::vector<BYTE> pd(sizeof(FeatureDataEntry));
  std::memcpy(pd.data(), printerData.data(), pd.size());
  ASSERT_TRUE(SetPrinterDataBinary(printer_, u"", u"FeatureDataCache_PrinterData", pd));
  {
    CDMLiteAccess a(printer_, description_, &dm_, nullptr, nullptr);
    ASSERT_TRUE(a.Init());
    EXPECT_EQ(Layout(a), (std::vector<Laid>{{"A", 0, 12}, {"C", 12, 2}}));
    ASSERT_EQ(a.GetPrinterDataLayout().size(), 1u);
    EXPECT_EQ(a.GetPrinterDataLayout()[0].feature, "P");
  }
  // A record naming an entry that is no feature drops the caches.
  DxdNode feature, child;
  // The *Option: node is a real entry of the description, so it is not enough for a cached entry
  // to exist: it must be a *Feature: node.
  ASSERT_EQ(description_->FindChildByValue(nullptr, &feature, "*Feature:", "C"), S_OK);
  ASSERT_EQ(description_->FindChild(&feature, &child, "*Option:", 0), S_OK);
  devmode[1].featureEntry = child.entry;
  std::memcpy(bytes.data(), devmode.data(), devmode.size() * sizeof(FeatureDataEntry));
  ASSERT_TRUE(SetPrinterDataBinary(printer_, u"", u"FeatureDataCache_Devmode", bytes));
  {
    CDMLiteAccess a(printer_, description_, &dm_, nullptr, nullptr);
    ASSERT_TRUE(a.Init());
    EXPECT_EQ(Layout(a), (std::vector<Laid>{{"B", 0, 4}, {"C", 4, 2}, {"A", 6, 1}}));
  }
}

// Both classes place fields in the same record, so a difference would make one read bytes that the
// other wrote elsewhere. The order texts sort as "", "3", "30", "4", "5", "9"; Tie1 and Tie2 share
// "3" and keep the order of the description. Bits has no width, so Blob starts at 10 too. Other is
// kept in printer data and has no place here.
TEST_F(LiteAccessTest, LayoutAgreesWithTheDeviceModeStore) {
  Install(Feature("Zed", "*OEMDataType: OEMDM_MUST\n*DMOrder: 5\n*DataType: WORD\n*Option: X\n") +
          Feature("Tie1", "*OEMDataType: OEMDM_MUST\n*DMOrder: 3\n*DataType: BYTE\n*Option: X\n") +
          Feature("Plain", "*OEMDataType: OEMDM_MUST\n*Option: X\n") +
          Feature("Other", "*OEMDataType: PRINTERDATA\n*DMOrder: 0\n*Option: X\n") +
          Feature("Tie2", "*OEMDataType: OEMDM_MUST\n*DMOrder: 3\n*DataType: \"CHAR(5)\"\n*Option: X\n") +
          Feature("Bits", "*OEMDataType: OEMDM_MUST\n*DMOrder: 30\n*DataType: BIT\n*Option: X\n") +
          Feature("Blob", "*OEMDataType: OEMDM_MUST\n*DMOrder: 4\n*DataType: \"BYTE(8)\"\n*Option: X\n") +
          Feature("Last", "*OEMDataType: OEMDM_MUST\n*DMOrder: 9\n*DataType: DOUBLE\n*Option: X\n"));
  CDMLiteAccess a(printer_, description_, &dm_, nullptr, nullptr);
  ASSERT_TRUE(a.Init());
  CPreservation_Devmode store;
  ASSERT_TRUE(store.Init(description_, printer_, "OEMDM_MUST", "", "", false));
  EXPECT_EQ(Layout(a), (std::vector<Laid>{{"Plain", 0, 4},
                                          {"Tie1", 4, 1},
                                          {"Tie2", 5, 5},
                                          {"Bits", 10, 0},
                                          {"Blob", 10, 8},
                                          {"Zed", 18, 2},
                                          {"Last", 20, 8}}));
  // The loop below walks the entries of the access and would not notice a further feature in the
  // store, so the counts are compared first.
  ASSERT_EQ(store.GetFeatures().size(), a.GetDevmodeLayout().size());
  for (const auto& e : a.GetDevmodeLayout()) {
    const CFeatureOnDevmode* f = store.FindFeature(e.feature);
    ASSERT_NE(f, nullptr) << e.feature;
    EXPECT_EQ(static_cast<DWORD>(f->GetFieldOffset()), e.offset) << e.feature;
    EXPECT_EQ(static_cast<DWORD>(f->GetFieldSize()), e.width) << e.feature;
  }
  // The record size is derived from the end of the area, here 20 + 8 = 28, so both must agree on
  // it as well.
  EXPECT_EQ(static_cast<DWORD>(store.GetSize()), a.GetValueAreaSize());
}

}  // namespace
