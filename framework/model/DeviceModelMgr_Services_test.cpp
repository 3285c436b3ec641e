/*
 * Exercises a device model manager against small printer descriptions held as text: attribute
 * lookup, snapshots, loading and saving by kind, storage kinds, and the evaluation that starts a
 * print. A test builds a manager over one description, optionally scripts what a feature object or
 * constraint engine answers, then compares returned texts, codes and current values. The fixture
 * holds shared state: the manager, the public device fields in dm_ and the printer handle. The
 * manager's record of the values it set is cleared just before a step whose writes are to be
 * judged. Tests that script an engine install its factories before they make the manager.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "constraints/CstHandler.h"
#include "constraints/MockCstHandler.h"
#include "model/DeviceModelMgrTestSupport.h"

namespace QvManagerTest {
namespace DeviceModelMgr_Services_test {
namespace {

using ::testing::_;
using ::testing::NiceMock;

// Scripted and ScriptedDword declare little more than an input type and one option, because the
// tests supply their other attributes through scripted objects. Text starting with @ names a
// macro, and the first entry of that macro's *Return list replaces it, so @DialogMacro reads as
// DLG_PAPER.
const std::string kAttributes =
    "*MaxLocalForm: 25\n"
    "*DialogHome: @DialogMacro\n"
    "*ColorDevice: True\n"
    "*ConstraintMacro: DialogMacro\n{\n  *Return: LIST(DLG_PAPER)\n}\n"
    "*Feature: Plain\n{\n  *OEMDataType: TEMPORARY\n  *InputType: PickOne\n  *Name: \"Plain Feature\"\n  *DefaultOption: B\n"
    "  *Option: A\n  *Option: B\n  {\n    *Name: \"Option B\"\n  }\n  *Option: C\n}\n"
    "*Feature: Dialog\n{\n  *OEMDataType: TEMPORARY\n  *DataType: \"STR(8)\"\n"
    "  *Action: OpenDialog\n  {\n    *Target: @DialogMacro\n    *ActivePage: 2\n  }\n"
    "  *Option: On\n  {\n    *Action: OpenMenu\n    {\n      *Target: MENU_A\n    }\n  }\n"
    "  *Option: Off\n  {\n    *Action: Apply\n  }\n}\n"
    "*Feature: Menu\n{\n  *OEMDataType: TEMPORARY\n  *InputType: PickOne\n  *Action: OpenMenu\n  {\n    *Target: MENU_B\n  }\n  *Option: X\n}\n"
    "*Feature: Simple\n{\n  *OEMDataType: TEMPORARY\n  *InputType: PickOne\n  *Action: Apply\n  *Option: X\n}\n"
    "*Feature: Scripted\n{\n  *OEMDataType: TEMPORARY\n  *InputType: PickOne\n  *Option: A4\n}\n"
    "*Feature: ScriptedDword\n{\n  *OEMDataType: TEMPORARY\n  *InputType: PickOne\n  *Option: A4\n}\n";

// Returns what one feature attribute query appended. The list starts with a placeholder, so the
// query has to add behind existing entries; a query that cleared the list would make the erase
// below drop a real value, or run on an empty vector.
std::vector<std::string> FeatureTexts(CDeviceModelMgr& m, const char* feature, const char* keyword,
                                      HRESULT* hr = nullptr) {
  std::vector<std::string> values = {"first"};
  HRESULT r = m.GetFeatureAttribute(feature, keyword, values);
  if (hr) *hr = r;
  values.erase(values.begin());  // appended, never cleared
  return values;
}

// Works like FeatureTexts for an option's attribute. The result code is handed out only when the
// caller passes a pointer, and texts come back whether or not the query succeeded, so a failing
// query can be checked for having appended nothing.
std::vector<std::string> OptionTexts(CDeviceModelMgr& m, const char* feature, const char* option,
                                     const char* keyword, HRESULT* hr = nullptr) {
  std::vector<std::string> values = {"first"};
  HRESULT r = m.GetOptionAttribute(feature, option, keyword, values);
  if (hr) *hr = r;
  values.erase(values.begin());
  return values;
}

TEST_F(ManagerTest, OptionAttributesListInTheirOrder) {
  TestManager& m = Make(kAttributes, true);
  ScriptedFeature* s = m.Scripted("Scripted");
  ASSERT_NE(s, nullptr);
  // Scripted answers are keyed by option and keyword joined with a slash. The four numbers are
  // distinct so that the reordering shows: 10, 20, 30, 40 must be listed as 20, 40, 30, 10, that
  // is second, fourth, third, first. PaperDimension keeps its stored order.
  s->option["A4/ImageableArea"] = Longs({10, 20, 30, 40});
  s->option["A4/PaperDimension"] = Longs({210000, -297000});
  // Two numbers where the area needs four: the query must fail and append nothing rather than list
  // a partial area.
  s->option["Short/ImageableArea"] = Longs({10, 20});
  s->option["A4/*Label:"] = Text("@DialogMacro");
  // The bytes are little-endian, so this is 0xFFFFFFFE. The expected text is -2, which pins that a
  // double word is printed as a signed number.
  s->option["A4/Count"] = Answer{kAttrDword, {0xFE, 0xFF, 0xFF, 0xFF}};
  s->option["A4/FormType"] = Answer{kAttrInt, {0x00, 0x00, 0x00, 0x00}};  // a paper's form kind
  // 0x0C + 0x01 * 256 = 268, so the second byte must take part in the number.
  s->option["A4/Level"] = Answer{kAttrInt, {0x0C, 0x01, 0x00, 0x00}};
  s->option["A4/Cut"] = Answer{kAttrInt, {0x01, 0x00}};  // shorter than its number
  struct Case {
    const char* feature;
    const char* option;
    const char* keyword;
    HRESULT hr;
    std::vector<std::string> texts;
  } cases[] = {
      {"Scripted", "A4", "ImageableArea", S_OK, {"20", "40", "30", "10"}},
      {"Scripted", "A4", "PaperDimension", S_OK, {"210000", "-297000"}},
      {"Scripted", "Short", "ImageableArea", E_FAIL, {}},
      {"Scripted", "A4", "*Label:", S_OK, {"DLG_PAPER"}},
      {"Scripted", "A4", "Count", S_OK, {"-2"}},
      {"Scripted", "A4", "FormType", S_OK, {"0"}},
      {"Scripted", "A4", "Level", S_OK, {"268"}},
      {"Scripted", "A4", "Cut", E_FAIL, {}},
      {"Dialog", "On", "*Action:", S_OK, {"OpenMenu", "MENU_A"}},
      {"Dialog", "Off", "*Action:", S_OK, {"Apply"}},
      {"Nowhere", "X", "*Action:", S_OK, {}},
      {"Nowhere", "X", "*MinMaxSb:", S_OK, {}},
      {"Plain", "Z", "*Name:", E_FAIL, {}},
  };
  // An unknown feature gives S_OK with no texts, while an unknown option of a known feature, Plain
  // with Z, gives a failure. Callers can't take S_OK as proof that the feature exists.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.feature) + "/" + c.option + "/" + c.keyword);
    HRESULT hr = S_OK;
    EXPECT_EQ(OptionTexts(m, c.feature, c.option, c.keyword, &hr), c.texts);
    // Rows marked E_FAIL require just some code other than S_OK; the exact failure code is not
    // pinned.
    if (c.hr == S_OK)
      EXPECT_EQ(hr, S_OK);
    else
      EXPECT_NE(hr, S_OK);
  }
}

// Covers how one stored attribute becomes several texts: an action lists its name, then its
// target, then its page when given, and a bitmap lists two parts.
TEST_F(ManagerTest, FeatureAttributesListActionsBitmapsAndByteDefaults) {
  TestManager& m = Make(kAttributes, true);
  ScriptedFeature* s = m.Scripted("Scripted");
  ScriptedFeature* d = m.Scripted("ScriptedDword");
  ASSERT_TRUE(s && d);
  // A bitmap text without an equals sign is listed twice, as both parts. The one below is split at
  // its first equals sign only, so lib.dll=101=2 gives lib.dll and 101=2.
  s->feature["*Bitmap:"] = Text("plain.bmp");
  d->feature["*Bitmap:"] = Text("lib.dll=101=2");
  s->feature["*DataType:"] = Text("BYTE(3)");
  // A binary default is written as two lowercase hex digits per byte, leading zeros kept: AB 0F 00
  // becomes ab0f00, six digits for the three bytes that BYTE(3) declares.
  s->feature["DefaultOption"] = Answer{kAttrBinary, {0xAB, 0x0F, 0x00}};
  d->feature["*DataType:"] = Text("DWORD");
  d->feature["DefaultOption"] = Text("@DialogMacro");
  struct Case {
    const char* feature;
    const char* keyword;
    std::vector<std::string> texts;
  } cases[] = {
      {"Dialog", "*Action:", {"OpenDialog", "DLG_PAPER", "2"}},
      {"Menu", "*Action:", {"OpenMenu", "MENU_B"}},
      {"Simple", "*Action:", {"Apply"}},
      {"Scripted", "*Bitmap:", {"plain.bmp", "plain.bmp"}},
      {"ScriptedDword", "*Bitmap:", {"lib.dll", "101=2"}},
      {"Scripted", "DefaultOption", {"ab0f00"}},
      {"ScriptedDword", "DefaultOption", {"DLG_PAPER"}},
      {"Plain", "DefaultOption", {"B"}},
      {"Plain", "*CustomizeFlag:", {"None"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.feature) + "/" + c.keyword);
    // Starts as a failure so that S_OK has to come from the query; the check for the missing
    // keyword below starts from S_OK for the same reason.
    HRESULT hr = E_FAIL;
    EXPECT_EQ(FeatureTexts(m, c.feature, c.keyword, &hr), c.texts);
    EXPECT_EQ(hr, S_OK);
  }
  HRESULT hr = S_OK;
  EXPECT_TRUE(FeatureTexts(m, "Plain", "*Missing:", &hr).empty());
  EXPECT_NE(hr, S_OK);
  // Without an object the host-based core answers no attribute.
  EXPECT_TRUE(FeatureTexts(m, "Nowhere", "DefaultOption", &hr).empty());
  EXPECT_EQ(hr, E_FAIL);
}

// Checks the lookups that return a single answer, mainly for what they give on unknown names and
// null arguments. The answer for a missing item differs between them: a number, false, or an error
// code.
TEST_F(ManagerTest, GlobalAttributesIndexesTypesAndDisplayNames) {
  TestManager& m = Make(kAttributes, true);
  std::string text;
  EXPECT_EQ(m.GetGlobalAttribute(std::string("*MaxLocalForm:"), text), S_OK);
  EXPECT_EQ(text, "25");
  EXPECT_EQ(m.GetGlobalAttribute(std::string("*DialogHome:"), text), S_OK);
  EXPECT_EQ(text, "DLG_PAPER");
  EXPECT_EQ(m.GetGlobalAttribute(std::string("ColorDevice"), text), E_INVALIDARG);  // a Boolean
  EXPECT_NE(m.GetGlobalAttribute(std::string("*Missing:"), text), S_OK);

  struct Index {
    const char* feature;
    const char* option;
    LONG index;
  } indexes[] = {{"Plain", "A", 0}, {"Plain", "C", 2}, {"Plain", "Z", 3}, {"Plain", "c", 3}, {"Nowhere", "A", 0}};
  // An option that isn't found gives the number of options, not a negative value: Plain has A, B
  // and C, so Z gives 3. Lowercase c also gives 3, since names are compared with case. An unknown
  // feature has no options and gives 0, the same answer as a valid first option.
  for (const Index& i : indexes) EXPECT_EQ(m.GetOptionIndex(i.feature, i.option), i.index) << i.feature << i.option;

  EXPECT_EQ(m.GetFeatureType("Nowhere"), 0);
  EXPECT_EQ(m.GetInputType("Nowhere"), 11);
  EXPECT_EQ(m.GetFeatureType("Plain"), 1);
  EXPECT_EQ(m.GetInputType("Dialog"), 8);

  std::u16string name;
  EXPECT_TRUE(m.GetFeatureDisplayName(std::string("Plain"), name));
  EXPECT_EQ(name, u"Plain Feature");
  EXPECT_TRUE(m.GetOptionDisplayName(std::string("Plain"), std::string("B"), name));
  EXPECT_EQ(name, u"Option B");
  EXPECT_FALSE(m.GetFeatureDisplayName(std::string("Nowhere"), name));
  PCWSTR pointer = nullptr;
  // A null name is reported as E_INVALIDARG, whereas a well-formed name that the description lacks
  // is E_FAIL, as the Nowhere lookup shows.
  EXPECT_EQ(m.GetFeatureDisplayName(nullptr, &pointer), E_INVALIDARG);
  EXPECT_EQ(m.GetOptionDisplayName("Plain", nullptr, &pointer), E_INVALIDARG);
  EXPECT_EQ(m.GetOptionDisplayName("Nowhere", "A", &pointer), E_FAIL);

  std::vector<std::string> options;
  EXPECT_EQ(m.GetOptionList(std::string("Plain"), options, 0), S_OK);
  // B opens a block of its own in the description, yet it is listed once and in its declared
  // place.
  EXPECT_EQ(options, (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(m.GetOptionList(std::string("Nowhere"), options, 0), E_FAIL);
  EXPECT_EQ(m.GetFeatureList(nullptr, nullptr), E_INVALIDARG);
}

TEST_F(ManagerTest, MacroTextsResolveToTheirFirstOption) {
  TestManager& m = Make(kAttributes, true);
  struct Case {
    std::string in;
    bool ok;
    std::string out;
  } cases[] = {{"DLG_X", true, "DLG_X"}, {"@DialogMacro", true, "DLG_PAPER"}, {"@NoSuchMacro", false, "@NoSuchMacro"}};
  // Taken by value because ResolveMacroText rewrites the string it is given. When the macro is
  // unknown it returns false and leaves the text, @ included, as it was.
  for (Case c : cases) {
    EXPECT_EQ(m.ResolveMacroText(c.in), c.ok) << c.out;
    EXPECT_EQ(c.in, c.out);
  }
}

// A snapshot maps feature names to their current options. Dialog is moved off its starting value
// first, so the snapshot has to hold current values and not defaults.
TEST_F(ManagerTest, SnapshotsRestoreOnlyWhatChanged) {
  TestManager& m = Make(kAttributes, true);
  ASSERT_EQ(m.SetValue(std::string("Dialog"), std::string("Off")), S_OK);
  SettingsSnapshot snapshot = m.SaveSnapshot();
  EXPECT_EQ(snapshot["Plain"], "B");
  EXPECT_EQ(snapshot["Dialog"], "Off");
  EXPECT_EQ(snapshot["Orientation"], "PORTRAIT");
  EXPECT_EQ(snapshot.count("Copies"), 0u);  // not a listed feature
  ASSERT_EQ(m.SetValue(std::string("Plain"), std::string("C")), S_OK);
  // Forgets the writes made so far, so that the comparison below sees the restore alone. Only
  // Plain differs from the snapshot by then, C against B; Dialog is still Off and must not be
  // written again.
  m.sets.clear();
  m.RestoreSnapshot(snapshot);
  EXPECT_EQ(m.sets, (std::vector<std::string>{"Plain=B"}));
  EXPECT_EQ(Value("Plain"), "B");
}

// ---- settings and defaults ----

const std::string kSettings =
    "*Feature: SettingName\n{\n  *OEMDataType: TEMPORARY\n  *InputType: Text\n  *DataType: \"STR(64)\"\n  *Option: None\n}\n"
    "*Feature: Units\n{\n  *OEMDataType: TEMPORARY\n  *InputType: PickOne\n  *DefaultOption: mm\n  *Option: mm\n  *Option: inch\n}\n"
    "*Feature: RegionalPaperSetting\n{\n  *OEMDataType: TEMPORARY\n  *InputType: PickOne\n  *DefaultOption: On\n  *Option: On\n"
    "  *Option: Off\n}\n"
    "*Feature: Plain\n{\n  *OEMDataType: TEMPORARY\n  *InputType: PickOne\n  *DefaultOption: B\n  *Option: A\n  *Option: B\n}\n";

// Tells whether a recorded write, kept as feature=option, belongs to the feature. Searching
// backwards from position 0 can match only at the start, and the equals sign keeps a longer name
// with the same beginning from matching.
bool SetDefault(const std::vector<std::string>& sets, const std::string& feature) {
  return std::any_of(sets.begin(), sets.end(), [&](const std::string& s) { return s.rfind(feature + "=", 0) == 0; });
}

// Which special defaults a load writes depends on its kind: 4 and 0 write both Units and
// RegionalPaperSetting, 6 writes Units alone, and 5 writes neither.
TEST_F(ManagerTest, LoadsApplySpecialDefaultsByKind) {
  struct Case {
    LONG kind;
    bool units;
    bool regional;
  } cases[] = {{4, true, true}, {6, true, false}, {5, false, false}, {0, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    // A new manager for each kind, because the last load kind and the written values would
    // otherwise carry over. It reports kind 8 before the test's own load, a value none of the
    // cases uses.
    TestManager& m = Make(kSettings, true, S_OK, false);
    ASSERT_FALSE(m.IsCustomizedDriver());
    EXPECT_EQ(m.GetLastLoadKind(), 8);
    m.sets.clear();
    m.LoadSettings(printer_, c.kind, false);
    EXPECT_EQ(SetDefault(m.sets, "Units"), c.units);
    EXPECT_EQ(SetDefault(m.sets, "RegionalPaperSetting"), c.regional);
    EXPECT_FALSE(SetDefault(m.sets, "Plain"));  // not a feature of its own class
    EXPECT_EQ(m.GetLastLoadKind(), c.kind);
    // The load was called with false as its last argument, which leaves the loaded flag unset. The
    // next test passes true and sees it set.
    EXPECT_FALSE(m.IsSettingsLoaded());
  }
}

// Saving kind 5 takes the favourite's name from the SettingName feature and stores the values
// under the registry subkey built from that name, so SettingName must be set before the save or
// the load.
TEST_F(ManagerTest, TheFavouriteKindGoesThroughTheSettingName) {
  TestManager& m = Make(kSettings, true);
  // Orientation is a public field; Resolution lives only in the core.
  ASSERT_EQ(m.SetValue(std::string("SettingName"), std::string("Fav1")), S_OK);
  dm_.dmCopies = 5;
  ASSERT_EQ(m.SetValue(std::string("Resolution"), std::string("R1200")), S_OK);
  EXPECT_TRUE(m.SaveSettings(printer_, 5));
  std::u16string subkey;
  MakeFavoriteSubKeyName(subkey, u"Fav1");
  EXPECT_EQ(UserString(subkey, u"Copies"), u"5");
  EXPECT_EQ(UserString(subkey, u"Resolution"), u"R1200");

  // Both values are moved away from what was saved; otherwise the checks after the load would pass
  // without anything having been read back.
  dm_.dmCopies = 1;
  ASSERT_EQ(m.SetValue(std::string("Resolution"), std::string("R600")), S_OK);
  m.sets.clear();
  m.LoadSettings(printer_, 5, true);
  EXPECT_EQ(Value("Copies"), "5");
  EXPECT_EQ(Value("Resolution"), "R1200");
  // The load changed Resolution from R600 back to R1200, yet the record stays empty: a favourite's
  // values don't arrive through the recorded writes, and no special default is applied for this
  // kind.
  EXPECT_TRUE(m.sets.empty());
  EXPECT_TRUE(m.IsSettingsLoaded());
  EXPECT_EQ(m.GetLastLoadKind(), 5);
  m.LoadSettings(printer_, 4, false);
  EXPECT_TRUE(m.IsSettingsLoaded());  // never returns to false
}

TEST_F(ManagerTest, AFavouriteWhosePublicAndCorePartsFailIsNotReportedSaved) {
  TestManager& m = Make(kSettings, true);
  ASSERT_EQ(m.SetValue(std::string("SettingName"), std::string("Fav2")), S_OK);
  dm_.dmCopies = 3;
  // This first save succeeds and leaves Copies as 3 in the registry, which gives the refused save
  // below an older value to be compared with.
  ASSERT_TRUE(m.SaveSettings(printer_, 5));
  // The plug-in model keeps nothing in a favourite here: only the public and
  // core parts can fail.
  std::u16string printerKey;
  ASSERT_TRUE(GetPrinterUserKeyPath(printer_, printerKey));
  // Write access is denied on the Favorite key under the printer's key only, so the later save of
  // kind 4 can still succeed.
  Stand::DenyRegistryKey(HKEY_CURRENT_USER, printerKey + u"\\Favorite", Stand::RegistryDeny::Write);
  dm_.dmCopies = 7;
  EXPECT_FALSE(m.SaveSettings(printer_, 5));
  std::u16string subkey;
  MakeFavoriteSubKeyName(subkey, u"Fav2");
  // The refused save carried 7, so reading 3 shows that the earlier favourite survived unchanged.
  EXPECT_EQ(UserString(subkey, u"Copies"), u"3");
  // Other kinds do not touch the favourite and still succeed.
  EXPECT_TRUE(m.SaveSettings(printer_, 4));
}

// Maps each *OEMDataType to its storage kind number. EXTERNAL is refined by *Featuretype (2
// without one, 4 for POPUP, 3 for PRINTER_PROPERTY, failure for an unknown one), and
// EXTERNAL_PRINTERDATA by *FeatureProperty (7 without one, 8 for DEVICE_COMMUNICATION).
TEST_F(ManagerTest, StorageKindsFollowTheDataType) {
  const std::string description =
      "*Feature: PDLKind\n{\n  *OEMDataType: TEMPORARY\n  *InputType: PickOne\n  *DefaultOption: PCL\n  *Option: PCL\n  *Option: PS\n"
      "  *Option: XPS\n}\n"
      "*Feature: Pd\n{\n  *OEMDataType: PRINTERDATA\n  *InputType: PickOne\n  *Option: X\n}\n"
      "*Feature: Dm\n{\n  *OEMDataType: OEMDM\n  *InputType: PickOne\n  *Option: X\n}\n"
      "*Feature: Must\n{\n  *OEMDataType: OEMDM_MUST\n  *InputType: PickOne\n  *Option: X\n}\n"
      "*Feature: Tmp\n{\n  *OEMDataType: TEMPORARY\n  *InputType: PickOne\n  *Option: X\n}\n"
      "*Feature: Ext\n{\n  *OEMDataType: EXTERNAL\n  *InputType: PickOne\n  *Option: X\n}\n"
      "*Feature: ExtPopup\n{\n  *OEMDataType: EXTERNAL\n  *InputType: PickOne\n  *Featuretype: POPUP\n  *Option: X\n}\n"
      "*Feature: ExtPrinter\n{\n  *OEMDataType: EXTERNAL\n  *InputType: PickOne\n  *Featuretype: PRINTER_PROPERTY\n  *Option: X\n}\n"
      "*Feature: ExtOdd\n{\n  *OEMDataType: EXTERNAL\n  *InputType: PickOne\n  *Featuretype: ODD\n  *Option: X\n}\n"
      "*Feature: ExtPd\n{\n  *OEMDataType: EXTERNAL_PRINTERDATA\n  *InputType: PickOne\n  *Option: X\n}\n"
      "*Feature: ExtComm\n{\n  *OEMDataType: EXTERNAL_PRINTERDATA\n  *InputType: PickOne\n  *FeatureProperty: DEVICE_COMMUNICATION\n"
      "  *Option: X\n}\n"
      "*Feature: Mirror\n{\n  *OEMDataType: TEMPORARY\n  *InputType: PickOne\n  *GPDKeywordMap: Resolution\n  *Option: X\n  {\n"
      "    *GPDKeywordMap: R600\n  }\n}\n"
      "*Feature: Untyped\n{\n  *Option: X\n}\n";
  TestManager& m = Make(description, true);
  struct Case {
    const char* feature;
    LONG pcl;  // -1: false
    LONG ps;
  } cases[] = {
      {"Pd", 1, 1},        {"Dm", 5, 5},         {"Must", -1, -1},      {"Tmp", 6, 6},       {"Ext", 2, 2},
      {"ExtPopup", 4, 4},  {"ExtPrinter", 3, 3}, {"ExtOdd", -1, -1},    {"ExtPd", 7, 7},     {"ExtComm", 8, 8},
      {"Mirror", -1, 6},   {"Untyped", -1, -1},  {"Nowhere", -1, -1},
  };
  // The answer also depends on the current PDLKind, so the table is run under each option. Mirror,
  // which maps to another keyword, has no storage kind under PCL but gets 6 from its TEMPORARY
  // type under PS. Under XPS no feature in the table has one.
  for (const char* pdl : {"PCL", "PS", "XPS"}) {
    ASSERT_EQ(m.SetValue(std::string("PDLKind"), std::string(pdl)), S_OK);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(pdl) + " " + c.feature);
      const LONG expected = std::string(pdl) == "XPS" ? -1 : std::string(pdl) == "PS" ? c.ps : c.pcl;
      // A value that no row expects, so a call that returns true without writing the kind is
      // noticed. After a false return the variable is not checked.
      LONG kind = -5;
      EXPECT_EQ(m.GetStorageKind(kind, c.feature), expected >= 0);
      if (expected >= 0) EXPECT_EQ(kind, expected);
    }
  }
}

// A storage kind is kept per description: a manager over the same
// description answers the same, one over the description edited on disk
// (loaded as another, with the same hash) answers what the edit says.
TEST_F(ManagerTest, StorageKindsFollowAnEditedDescription) {
  const auto text = [](const char* type) {
    return std::string("*Feature: PDLKind\n{\n  *OEMDataType: TEMPORARY\n  *InputType: PickOne\n  *DefaultOption: PCL\n"
                       "  *Option: PCL\n  *Option: PS\n}\n"
                       "*Feature: Kept\n{\n  *OEMDataType: ") +
           type + "\n  *InputType: PickOne\n  *Option: X\n}\n";
  };
  LONG kind = -5;
  // The last argument, 7, is the hash and stays the same for the edited descriptions below, so a
  // kept answer that was looked up by hash alone would be stale there.
  TestManager& first = Make(text("OEMDM"), true, S_OK, true, 7);
  ASSERT_TRUE(first.GetStorageKind(kind, "Kept"));
  EXPECT_EQ(kind, 5);
  TestManager& again = Manage(true);
  ASSERT_TRUE(again.GetStorageKind(kind, "Kept"));
  EXPECT_EQ(kind, 5);
  // Same hash and same feature name with another type: the answer has to move from 5 for OEMDM to
  // 1 for PRINTERDATA. The next edit, to OEMDM_MUST, has to turn it into a failure.
  TestManager& edited = Make(text("PRINTERDATA"), true, S_OK, true, 7);
  ASSERT_TRUE(edited.GetStorageKind(kind, "Kept"));
  EXPECT_EQ(kind, 1);
  TestManager& dropped = Make(text("OEMDM_MUST"), true, S_OK, true, 7);
  EXPECT_FALSE(dropped.GetStorageKind(kind, "Kept"));
}

// What a feature's entry says of its storage, read once for a description's
// every feature: a second manager over it answers the same, one over the
// description edited on disk (another with the same hash) what the edit says;
// a text a macro or a resource gives is left to the attribute path.
TEST_F(ManagerTest, PlainStorageTypesFollowAnEditedDescription) {
  // Builds the description for one case. An empty type leaves out the *OEMDataType line
  // altogether, which is how a feature without the entry is tested; Macro and Resource are the
  // same in every case.
  const auto text = [](const char* first, const char* second, bool property) {
    std::string t = "*Feature: First\n{\n";
    if (*first) t += std::string("  *OEMDataType: ") + first + "\n";
    t += "  *Option: X\n}\n*Feature: Second\n{\n";
    if (*second) t += std::string("  *OEMDataType: ") + second + "\n";
    if (property) t += "  *FeatureProperty: DEVICE_OPTIONS\n";
    return t + "  *Option: X\n}\n*Feature: Macro\n{\n  *OEMDataType: @CM_Kind\n  *Option: X\n}\n"
               "*Feature: Resource\n{\n  *OEMDataType: RESDLL.StringRes.7\n  *Option: X\n}\n";
  };
  struct Case {
    const char* first;
    const char* second;
    bool property;  // Second's "*FeatureProperty: DEVICE_OPTIONS"
  } cases[] = {{"OEMDM", "", false},
               {"TEMPORARY", "EXTERNAL_PRINTERDATA", false},
               {"TEMPORARY", "EXTERNAL_PRINTERDATA", true},
               {"", "OEMDM", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.first) + "/" + c.second + (c.property ? " DEVICE_OPTIONS" : ""));
    // The old manager is released before its description is replaced. The cases share one hash, so
    // what was kept for the previous case must not answer for this one.
    manager_.reset();
    Describe(text(c.first, c.second, c.property).c_str(), 0x0dd);
    for (int round = 0; round < 2; ++round) {
      TestManager& m = Manage(true);
      for (const auto& [name, expected] : {std::pair<const char*, const char*>{"First", c.first}, {"Second", c.second}}) {
        SCOPED_TRACE(name);
        bool found = true;
        // Both outputs start with wrong values, found as true and a junk text, so the call has to
        // set them itself. A return of true means the entries settled the question, even when the
        // answer is that no type is given.
        std::string_view kind = "junk";
        ASSERT_TRUE(m.PlainPlugInAttribute(name, "*OEMDataType:", found, kind));
        EXPECT_EQ(found, *expected != 0);
        if (found) EXPECT_EQ(kind, expected);
      }
      bool found = false;
      std::string_view kind;
      // False means the entries alone can't tell. That covers macro and resource texts as well as
      // names the description has no entry for, Copies and Nowhere.
      EXPECT_FALSE(m.PlainPlugInAttribute("Macro", "*OEMDataType:", found, kind));
      EXPECT_FALSE(m.PlainPlugInAttribute("Resource", "*OEMDataType:", found, kind));
      EXPECT_FALSE(m.PlainPlugInAttribute("Copies", "*OEMDataType:", found, kind));
      EXPECT_FALSE(m.PlainPlugInAttribute("Nowhere", "*OEMDataType:", found, kind));
      // A job's device options decide a feature by the same entries, asked
      // twice as a second job asks them: where the entries alone tell, as the
      // attribute path does.
      for (int job = 0; job < 2; ++job) {
        PCSTR* list = nullptr;
        DWORD count = 0;
        ASSERT_EQ(m.GetFeatureList(&list, &count), S_OK);
        const std::vector<uint8_t>& kinds = m.DeviceOptionKinds();
        // The kinds run parallel to the feature list, one for each index, so the sizes must agree
        // before either is indexed. List slots may be null and are skipped below.
        ASSERT_EQ(kinds.size(), count);
        const auto kindOf = [&](std::string_view name) {
          for (DWORD i = 0; i < count; ++i)
            if (list[i] && name == list[i]) return int(kinds[i]);
          // The kinds are unsigned bytes, so -1 can't equal one and a missing feature makes the
          // comparison fail.
          return -1;
        };
        // Works out the answer from ordinary attribute queries, as the reference for the kept
        // kinds. OEMDM is enough alone; EXTERNAL_PRINTERDATA also needs DEVICE_OPTIONS as its
        // first property. A failed or empty type query counts as no.
        const auto asked = [&](const std::string& name) {
          std::vector<std::string> type, property;
          if (m.GetFeatureAttribute(name, "*OEMDataType:", type) != S_OK || type.empty()) return false;
          return type.front() == "OEMDM" ||
                 (type.front() == "EXTERNAL_PRINTERDATA" &&
                  m.GetFeatureAttribute(name, "*FeatureProperty:", property) == S_OK && !property.empty() &&
                  property.front() == "DEVICE_OPTIONS");
        };
        for (DWORD i = 0; i < count; ++i) {
          if (!list[i]) continue;
          EXPECT_EQ(m.IsDeviceOption(i), asked(list[i])) << list[i];
          // An undecided kind is left out of this comparison, but IsDeviceOption above must still
          // give the full answer for it.
          if (kinds[i] != CDeviceModelMgr::kAskDeviceOption)
            EXPECT_EQ(kinds[i] == CDeviceModelMgr::kDeviceOption, asked(list[i])) << list[i];
        }
        // The kind expected from the entries alone. With TEMPORARY and EXTERNAL_PRINTERDATA,
        // Second is a device option only in the case that sets the property; an empty type gives a
        // definite no rather than an undecided kind.
        const auto expected = [](std::string_view type, bool property) {
          return type == "OEMDM" || (type == "EXTERNAL_PRINTERDATA" && property) ? CDeviceModelMgr::kDeviceOption
                                                                                 : CDeviceModelMgr::kNotDeviceOption;
        };
        EXPECT_EQ(kindOf("First"), expected(c.first, false));
        EXPECT_EQ(kindOf("Second"), expected(c.second, c.property));
        EXPECT_EQ(kindOf("Macro"), CDeviceModelMgr::kAskDeviceOption);
        EXPECT_EQ(kindOf("Resource"), CDeviceModelMgr::kAskDeviceOption);
      }
    }
  }
}

// ---- the print start ----

// Proposes the given output-bin changes; counts its own destruction.
class ScriptedOutputBin : public CCstHandler_Override {
 public:
  // The counter belongs to the caller and is written in the destructor, so it has to outlive this
  // object.
  ScriptedOutputBin(ICstHandler* inner, CstEntryList proposals, int* destroyed)
      : CCstHandler_Override(inner), proposals_(std::move(proposals)), destroyed_(destroyed) {}
  ~ScriptedOutputBin() override { ++*destroyed_; }
  // The output bin step is asked with a null context and empty names. The proposals are added
  // without consulting the wrapped handler, so the test alone decides how many solutions come
  // back.
  bool ChangeSetting(const void* context, DWORD, const std::string& feature, const std::string& option,
                     CFinalSolutionsInfo& solutions) override {
    EXPECT_EQ(context, nullptr);
    EXPECT_EQ(feature, "");
    EXPECT_EQ(option, "");
    for (const CstEntry& e : proposals_) solutions.AddSolution(e.feature, e.option);
    return true;
  }

 private:
  CstEntryList proposals_;
  int* destroyed_;
};

const std::string kPrinting =
    "*Feature: OutputBin\n{\n  *OEMDataType: TEMPORARY\n  *InputType: PickOne\n  *DefaultOption: Tray1\n  *Option: Tray1\n"
    "  *Option: Tray2\n}\n"
    "*Feature: Plain\n{\n  *OEMDataType: TEMPORARY\n  *InputType: PickOne\n  *DefaultOption: B\n  *Option: A\n  *Option: B\n"
    "  *Option: C\n}\n";

class PrintStartTest : public ManagerTest {
 protected:
  // A scripted engine: the print start answers "Plain" = "C" and notes the
  // output bin it saw.
  void Script(CstEntryList proposals) {
    // The factory runs when the manager first needs a handler, not here, so made_ counts real
    // creations. It captures the fixture, whose fields record what the engine saw.
    SetCstHandlerFactory([this](IDeviceModelMgr& manager) {
      EXPECT_EQ(&manager, manager_.get());
      auto* handler = new NiceMock<MockCstHandler>();
      engine_ = handler;
      // Matches this exact call only. Any other ChangeSetting call on the mock gets gMock's
      // default result, false, and NiceMock keeps it from being reported.
      ON_CALL(*handler, ChangeSetting(nullptr, 0u, "Printing", "START", _))
          .WillByDefault([this](const void*, DWORD, const std::string&, const std::string&,
                                CFinalSolutionsInfo& solutions) {
            binAtStart_ = Value("OutputBin");
            solutions.AddSolution("Plain", "C");
            return true;
          });
      ON_CALL(*handler, GetFeatureAction(_)).WillByDefault([](const std::string& f) {
        return f == "Dim" ? 8 : f == "Hide" ? 9 : f == "Warn" ? 7 : 0;
      });
      ON_CALL(*handler, RefreshFeatureActions()).WillByDefault([this] { ++refreshed_; });
      ++made_;
      return handler;
    });
    SetOutputBinHandlerFactory([this, proposals](ICstHandler* inner, IDeviceModelMgr&) {
      EXPECT_EQ(inner, engine_);
      return new ScriptedOutputBin(inner, proposals, &wrappersDestroyed_);
    });
  }

  NiceMock<MockCstHandler>* engine_ = nullptr;
  // Remains in place unless the start is evaluated, which lets a test prove that the evaluation
  // was never reached.
  std::string binAtStart_ = "<not evaluated>";
  int made_ = 0;
  int refreshed_ = 0;
  int wrappersDestroyed_ = 0;
};

// The order is the point: the single proposal switches OutputBin to Tray2, and only then is the
// engine asked about the start, so its answer can depend on the new bin.
TEST_F(PrintStartTest, OneOutputBinSolutionIsAppliedBeforeTheStartIsEvaluated) {
  Script({{"OutputBin", "Tray2", 0}});
  TestManager& m = Make(kPrinting, true);
  CFinalSolutionsInfo solutions;
  ASSERT_TRUE(m.EvaluatePrintStart(solutions));
  EXPECT_EQ(binAtStart_, "Tray2");
  // The wrapper lives for one evaluation and is gone when it returns, while the engine inside is
  // kept for the next. That is why a second run below brings this count to 2 and leaves made_ at
  // 1.
  EXPECT_EQ(wrappersDestroyed_, 1);
  // Just the engine's Plain entry is handed back; the output bin change has already been applied
  // and is not reported again.
  ASSERT_EQ(solutions.GetSolutions().size(), 1u);
  EXPECT_EQ(Value("Plain"), "B");  // evaluated, not applied
  EXPECT_TRUE(m.ApplySolutions(solutions));
  EXPECT_EQ(Value("Plain"), "C");

  // The whole preparation, with the handler kept from the first use.
  ASSERT_EQ(m.SetValue(std::string("Plain"), std::string("A")), S_OK);
  EXPECT_TRUE(m.PrepareForPrinting());
  EXPECT_EQ(Value("Plain"), "C");
  EXPECT_EQ(m.GetLastLoadKind(), 4);
  EXPECT_EQ(made_, 1);
  EXPECT_EQ(wrappersDestroyed_, 2);
}

// More than one proposal ends the evaluation before the engine is asked. Neither proposal is
// applied, not even the valid OutputBin one, and the caller's list keeps exactly what it held
// before.
TEST_F(PrintStartTest, TwoOutputBinSolutionsStopThePrintStart) {
  Script({{"OutputBin", "Tray2", 0}, {"Plain", "A", 0}});
  TestManager& m = Make(kPrinting, true);
  CFinalSolutionsInfo solutions;
  solutions.AddSolution("Kept", "Entry");
  EXPECT_FALSE(m.EvaluatePrintStart(solutions));
  EXPECT_EQ(binAtStart_, "<not evaluated>");
  EXPECT_EQ(wrappersDestroyed_, 1);
  EXPECT_EQ(Value("OutputBin"), "Tray1");
  EXPECT_EQ(Value("Plain"), "B");
  ASSERT_EQ(solutions.GetSolutions().size(), 1u);
  EXPECT_EQ(solutions.GetSolutions()[0].feature, "Kept");
  EXPECT_FALSE(m.PrepareForPrinting());
  EXPECT_EQ(Value("Plain"), "B");
}

TEST_F(PrintStartTest, FeaturesAreEnabledBelowTheDimmingActions) {
  Script({});
  TestManager& m = Make(kPrinting, true);
  struct Case {
    const char* feature;
    bool enabled;
  } cases[] = {{"Dim", false}, {"Hide", false}, {"Warn", true}, {"Plain", true}};
  // The engine's action number decides: 7 for Warn and 0 for Plain leave a feature enabled, 8 for
  // Dim and 9 for Hide disable it. The first three names needn't exist in the description.
  for (const Case& c : cases) EXPECT_EQ(m.IsFeatureEnabled(c.feature), c.enabled) << c.feature;
  EXPECT_EQ(made_, 1);
  EXPECT_EQ(refreshed_, 1);  // computed once, when the handler was made
}

TEST_F(ManagerTest, WithoutADescriptionEveryFeatureIsEnabled) {
  TestManager& m = Make(kPrinting, true);
  // Taking the printer away leaves the manager without a description. Asking whether a feature is
  // enabled then falls back to true, while refreshing constraints and evaluating the print start
  // report failure.
  m.SetPrinter(nullptr);
  EXPECT_TRUE(m.IsFeatureEnabled("Plain"));
  EXPECT_FALSE(m.RefreshConstraints());
  CFinalSolutionsInfo solutions;
  EXPECT_FALSE(m.EvaluatePrintStart(solutions));
}

// The outputs are preset to recognisable values to show that a refused item call leaves them
// alone; the enumeration likewise neither clears its list nor adds to it.
TEST_F(ManagerTest, APlainManagerServesNoNumberedItem) {
  TestManager& m = Make(kPrinting, true);
  for (WORD item : {WORD(0), WORD(1), WORD(0x1234), WORD(0xFFFF)}) {
    SCOPED_TRACE(item);
    DWORD kind = 77;
    EXPECT_EQ(m.GetItemKind(item, &kind), 0u);
    EXPECT_EQ(kind, 77u);
    std::vector<LONG> values = {5};
    EXPECT_FALSE(m.GetItemValueList(item, values));
    EXPECT_EQ(values, std::vector<LONG>{5});
    LONG value = 9;
    EXPECT_EQ(m.GetItemInteger(nullptr, 0, item, &value), E_FAIL);
    EXPECT_EQ(value, 9);
    EXPECT_EQ(m.SetItemText(nullptr, 0, item, "x", 1), E_FAIL);
  }
  std::vector<WORD> items = {3};
  m.EnumItemNumbers(items);
  EXPECT_EQ(items, std::vector<WORD>{3});

  // The paper number is cut to its low 16 bits when it is read back as a SHORT, so 0x12345 comes
  // back as 0x2345; the flag comes back whole.
  m.SetMergedPaperSize(0x12345, 2);
  SHORT paper = 0;
  DWORD flag = 0;
  m.GetMergedPaperSize(paper, flag);
  EXPECT_EQ(paper, 0x2345);
  EXPECT_EQ(flag, 2u);
  EXPECT_FALSE(m.IsDevmodeEmulationOn());  // the driver has no .cfg file
}

}  // namespace

}  // namespace DeviceModelMgr_Services_test
}  // namespace QvManagerTest
