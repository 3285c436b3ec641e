/*
 * Exercises plug-in feature kinds that compute an answer from registry values, other settings, the
 * locale, paper sizes or a device mode rather than just returning the stored option. The fixture
 * loads one small description, and each test makes a feature by name, changes its inputs and reads
 * it back through Current, Default or the device-mode calls. The inputs live in shared fixture
 * state (manager_, dm_, printer_ and the option store) and in the emulated locale, so the order of
 * steps inside a test matters. Stored options and described defaults are often chosen to differ
 * from the expected answer, which shows where the answer came from.
 */
#include "model/Feature_Other.h"

#include <gmock/gmock.h>

#include <map>
#include <string>
#include <vector>

#include "model/Feature_TestManager.h"
#include "paper/PaperInfo.h"
#include "stand/sysinfo.h"
#include "storage/CurrentUserRegAccess.h"

namespace Feature_Other_test {
namespace {

using namespace Qvpf;
using QvFeatureTest::FeatureKindTest;

// Several declared defaults differ from what the tests expect. RegionalPaperSetting declares
// Legal, for instance, which no country case answers, so a feature that ignored the locale would
// fail. FunctionSettings lists only FS_Default and FS_Staple although the tests expect others such
// as FS_Punch: computed answers are not limited to the listed options.
const char* const kDescription =
    "*Feature: WarningDisplaying\n{\n  *OEMDataType: TEMPORARY\n  *InputType: PickOne\n  *DefaultOption: NotShow\n"
    "  *Option: Show\n  *Option: NotShow\n}\n"
    "*Feature: FunctionSettings\n{\n  *OEMDataType: TEMPORARY\n  *InputType: PickOne\n  *DefaultOption: FS_Default\n"
    "  *Option: FS_Default\n  *Option: FS_Staple\n}\n"
    "*Feature: TTOption\n{\n  *OEMDataType: TEMPORARY\n  *InputType: PickOne\n  *DefaultOption: Download\n"
    "  *Option: Bitmap\n  *Option: SubDev\n  *Option: Download\n}\n"
    "*Feature: TrueTypeFont\n{\n  *OEMDataType: TEMPORARY\n  *InputType: PickOne\n  *DefaultOption: UsePrinterFont\n"
    "  *Option: UseTrueTypeFont\n  *Option: UsePrinterFont\n  *Option: UseTrueTypeFontReplacePrinterFont\n}\n"
    "*Feature: SpecifyZoomValue\n{\n  *OEMDataType: TEMPORARY\n  *InputType: Integer\n  *DefaultOption: 100\n"
    "  *Option: 100\n}\n"
    "*Feature: IndependentScaling\n{\n  *OEMDataType: TEMPORARY\n  *InputType: PickOne\n  *DefaultOption: On\n"
    "  *Option: Off\n  *Option: On\n}\n"
    "*Feature: wmPreviewInColor\n{\n  *OEMDataType: TEMPORARY\n  *InputType: PickOne\n  *DefaultOption: Off\n"
    "  *Option: Off\n  *Option: On\n}\n"
    "*Feature: Units\n{\n  *OEMDataType: TEMPORARY\n  *InputType: PickOne\n  *DefaultOption: Inches\n"
    "  *Option: Inches\n  *Option: Millimeter\n}\n"
    "*Feature: RegionalPaperSetting\n{\n  *OEMDataType: TEMPORARY\n  *InputType: PickOne\n  *DefaultOption: Legal\n"
    "  *Option: Legal13\n  *Option: Mm\n  *Option: Kai\n  *Option: Legal\n}\n"
    "*Feature: SwitchPaperSize\n{\n  *OEMDataType: TEMPORARY\n  *InputType: PickOne\n  *DefaultOption: GCO\n"
    "  *Option: Taiwan\n  *Option: GCO\n}\n"
    "*Feature: MarginShiftPosition\n{\n  *OEMDataType: TEMPORARY\n  *InputType: PickOne\n"
    "  *CustomizeFlag: NotChange\n  *CustomizedDefault: Left\n  *DefaultOption: NoShift\n"
    "  *Option: NoShift\n  *Option: Left\n  *Option: Top\n}\n"
    "*Feature: DefaultSource\n{\n  *OEMDataType: TEMPORARY\n  *InputType: PickOne\n  *DefaultOption: Auto\n"
    "  *Option: Auto\n  *Option: Tray1\n  *Option: FormSource\n}\n";

const char16_t kDontShowKey[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\DontShowMeThisDialogAgain";

class OtherKindTest : public FeatureKindTest {
 protected:
  void SetUp() override {
    FeatureKindTest::SetUp();
    Prepare(kDescription, false);
  }
  std::u16string PrinterId() {
    std::u16string id;
    // EXPECT is used because a gtest ASSERT returns without a value and cannot stand in a function
    // that returns a string. After a failure the test goes on with whatever id holds.
    EXPECT_TRUE(GetOrCreatePrinterId(printer_, &id));
    return id;
  }
  // The value, or "-" when it cannot be read.
  std::u16string Choice(const std::u16string& name) {
    std::u16string v;
    // The key is opened anew for each read, and "-" keeps a missing value apart from one stored as
    // empty text.
    return CCurrentUserRegAccess(kDontShowKey).GetString(name, v) ? v : u"-";
  }
};

// ---- warning display ----

TEST_F(OtherKindTest, WarningDisplayReadsTheRegistryChoice) {
  auto warning = Make<CFeature_WarningDisplaying>("WarningDisplaying");
  const std::u16string id = PrinterId();
  CCurrentUserRegAccess key(kDontShowKey);

  EXPECT_EQ(Current(*warning), "NotShow");  // nothing stored: the description's default

  // Two values take part: one named by the printer id and one with "IsInitialized" appended. With
  // only the second present the answer is Show, even though the store says NotShow.
  ASSERT_TRUE(key.SetString(id + u"IsInitialized", u"On"));
  Store("WarningDisplaying", "NotShow");
  EXPECT_EQ(Current(*warning), "Show");
  EXPECT_EQ(Stored("WarningDisplaying"), "Show");  // the answer is kept in the store too

  // The text "no" under the bare id turns the answer to NotShow, here read with a null device
  // mode.
  ASSERT_TRUE(key.SetString(id, u"no"));
  PCSTR option = nullptr;
  ASSERT_EQ(warning->GetCurrentOptionFromDevmode(nullptr, 0, &option), S_OK);
  EXPECT_STREQ(option, "NotShow");
}

TEST_F(OtherKindTest, WarningDisplaySetWritesTheChoiceOnlyWithTheUserKey) {
  auto warning = Make<CFeature_WarningDisplaying>("WarningDisplaying");
  const std::u16string id = PrinterId();
  DWORD result = 0;

  // Without the printer's per-user key only the store changes.
  ASSERT_EQ(warning->SetCurrentOption("NotShow", &result), S_OK);
  EXPECT_EQ(Choice(id), u"-");
  EXPECT_EQ(Choice(id + u"IsInitialized"), u"-");
  EXPECT_EQ(Stored("WarningDisplaying"), "NotShow");

  // Once the per-user key exists, the very same SetCurrentOption call also reaches the registry.
  std::u16string path;
  ASSERT_TRUE(GetPrinterUserKeyPath(printer_, path));
  ASSERT_TRUE(EnsurePrinterUserKey(printer_, path));
  ASSERT_EQ(warning->SetCurrentOption("NotShow", &result), S_OK);
  EXPECT_EQ(Choice(id), u"no");
  EXPECT_EQ(Choice(id + u"IsInitialized"), u"On");

  PRINT_FEATURE_OPTION pair{"WarningDisplaying", "Show"};
  DWORD written = 0;
  // Choosing Show leaves no value under the bare id, while the "IsInitialized" marker stays On.
  // That pair is what the read above takes as Show.
  ASSERT_EQ(warning->SetOptionsInDevmode(nullptr, 0, FALSE, &pair, 1, &written, &result), S_OK);
  EXPECT_EQ(Choice(id), u"-");
  EXPECT_EQ(Choice(id + u"IsInitialized"), u"On");
  EXPECT_EQ(Stored("WarningDisplaying"), "Show");
  EXPECT_EQ(Current(*warning), "Show");

  // An empty pair list is refused as a bad argument.
  EXPECT_EQ(warning->SetOptionsInDevmode(nullptr, 0, FALSE, nullptr, 0, &written, &result), E_INVALIDARG);
}

TEST_F(OtherKindTest, WarningDisplayWithoutAPrinterFails) {
  // The null printer is set before Make, so the feature meets it from its construction on.
  ON_CALL(manager_, GetPrinter()).WillByDefault(::testing::Return(nullptr));
  auto warning = Make<CFeature_WarningDisplaying>("WarningDisplaying");
  PCSTR option = nullptr;
  DWORD result = 0;
  EXPECT_EQ(warning->GetCurrentOption(&option), E_FAIL);
  EXPECT_EQ(warning->SetCurrentOption("Show", &result), E_FAIL);
  // A null output pointer gives E_INVALIDARG, not E_FAIL, even though the printer is missing too.
  EXPECT_EQ(warning->GetCurrentOption(nullptr), E_INVALIDARG);
}

// ---- function settings ----

TEST_F(OtherKindTest, FunctionSettingsFollowTheFinishingRules) {
  using Settings = std::map<std::string, std::string>;
  // The base line has every finisher setting present but inactive, so each case below states only
  // what it turns on.
  const Settings none = {{"Stacker", "False"},    {"OffsetStacking", "None"}, {"PunchHoleInMenu", "None"},
                         {"StapleInMenu", "Off"}, {"FoldingType", "None"}};
  // Assigning by key either replaces a base value or adds a key that the base lacks, such as
  // AddFrontCover.
  auto with = [&](Settings changes) {
    Settings s = none;
    for (auto& [k, v] : changes) s[k] = v;
    return s;
  };
  // Rows with two active settings fix the precedence: Stacker wins over stapling, punching wins
  // over stapling, and punching with offset has a combined answer. A cover or separator counts as
  // Interposer only when it is switched on and its tray is Interposer; with either half missing
  // the answer is FS_Default.
  const std::pair<Settings, const char*> cases[] = {
      {{}, "FS_Default"},  // nothing readable
      {none, "FS_Default"},
      {with({{"Stacker", "True"}, {"StapleInMenu", "Staple1"}}), "FS_HCStacker"},
      {with({{"OffsetStacking", "On"}}), "FS_Offset"},
      {with({{"OffsetStacking", "On"}, {"PunchHoleInMenu", "2Holes"}}), "FS_Punch_Offset"},
      {with({{"PunchHoleInMenu", "2Holes"}, {"StapleInMenu", "Staple1"}}), "FS_Punch"},
      {with({{"StapleInMenu", "Staple2"}}), "FS_Staple"},
      {with({{"FoldingType", "BiFoldAndStapleMultiple"}}), "FS_SaddleStaple"},
      {with({{"FoldingType", "BiFoldMutiple"}}), "FS_BiFold"},
      {with({{"FoldingType", "BiFoldSingleOutside"}}), "FS_BiFold"},
      {with({{"FoldingType", "CTriFoldSingleInside"}}), "FS_CFold"},
      {with({{"FoldingType", "ZTriFoldSingleOutside"}}), "FS_ZFold"},
      {with({{"AddFrontCover", "On"}, {"FrontCoverTray", "Interposer"}}), "FS_Interposer"},
      {with({{"AddBackCover", "On"}, {"BackCoverTray", "Interposer"}}), "FS_Interposer"},
      {with({{"InsertSeparators", "True"}, {"SeparatorTray", "Interposer"}}), "FS_Interposer"},
      {with({{"AddFrontCover", "Off"}, {"FrontCoverTray", "Interposer"}}), "FS_Default"},
      {with({{"AddFrontCover", "On"}, {"FrontCoverTray", "Tray1"}}), "FS_Default"},
  };
  auto settings = Make<CFeature_FunctionSettings>("FunctionSettings");
  // The stored FS_Staple must not show through: the empty settings of the first row still have to
  // give FS_Default.
  Store("FunctionSettings", "FS_Staple");
  // One feature object serves all rows, so an answer kept from an earlier row would fail a later
  // one.
  for (const auto& [s, expected] : cases) {
    manager_.settings = s;
    EXPECT_EQ(Current(*settings), expected) << testing::PrintToString(s);
  }
  // The device mode's value is the stored one.
  PCSTR option = nullptr;
  ASSERT_EQ(settings->GetCurrentOptionFromDevmode(nullptr, 0, &option), S_OK);
  EXPECT_STREQ(option, "FS_Staple");
}

// ---- locale defaults ----

TEST_F(OtherKindTest, TrueTypeDefaultByCountryUnderPcl) {
  struct Case {
    const char* pdl;
    const char16_t* country;
    const char* ttOption;
    const char* trueTypeFont;
  };
  // The PS row reuses country 7, which gives Bitmap under PCL. Only the page language differs, so
  // it alone brings back the described default.
  const Case cases[] = {
      {"PCL", u"7", "Bitmap", "UseTrueTypeFont"},
      {"PCL", u"359", "Bitmap", "UseTrueTypeFont"},
      {"PCL", u"49", "SubDev", "UseTrueTypeFontReplacePrinterFont"},
      {"PS", u"7", "Download", "UsePrinterFont"},  // the description's
  };
  // Both features are made anew for each row, after the settings and locale are in place, so
  // nothing an object may keep carries over.
  for (const Case& c : cases) {
    manager_.settings["PDLKind"] = c.pdl;
    Stand::SetLocaleValue(LOCALE_ICOUNTRY, c.country);
    auto tt = Make<CFeature_TrueTypeFont>("TTOption");
    auto font = Make<CFeature_TrueTypeFont>("TrueTypeFont");
    EXPECT_EQ(Default(*tt), c.ttOption) << c.pdl;
    EXPECT_EQ(Default(*font), c.trueTypeFont) << c.pdl;
  }
}

TEST_F(OtherKindTest, IndependentScalingIsOffUnlessShown) {
  // The stored option and the described default are both On, so the expected Off can come from
  // neither.
  Store("IndependentScaling", "On");
  auto scaling = Make<CFeature_IndependentScaling>("IndependentScaling");
  EXPECT_EQ(Current(*scaling), "Off");
  PCSTR option = nullptr;
  ASSERT_EQ(scaling->GetCurrentOptionFromDevmode(&dm_, sizeof(dm_), &option), S_OK);
  EXPECT_STREQ(option, "Off");
}

TEST_F(OtherKindTest, UnitsAndRegionalDefaultsFollowTheLocale) {
  const std::pair<const char16_t*, const char*> units[] = {{u"0", "Millimeter"}, {u"1", "Inches"}};
  for (const auto& [measure, expected] : units) {
    Stand::SetLocaleValue(LOCALE_IMEASURE, measure);
    auto u = Make<CFeature_Units>("Units");
    // This first read settles the answer. The locale is then switched to the other measure, and
    // the same object must repeat its first answer, while the next row's new object follows the
    // new locale.
    EXPECT_EQ(Default(*u), expected);
    // Kept for the object's life.
    Stand::SetLocaleValue(LOCALE_IMEASURE, measure[0] == u'0' ? u"1" : u"0");
    EXPECT_EQ(Default(*u), expected);
  }

  struct Case {
    const char16_t* country;
    const char* regional;
    const char* switching;
  };
  // Country 999 stands for one without an entry of its own: it answers Legal13 and Taiwan, not the
  // described Legal and GCO.
  const Case cases[] = {{u"81", "Mm", "Taiwan"}, {u"86", "Kai", "GCO"}, {u"999", "Legal13", "Taiwan"}};
  for (const Case& c : cases) {
    Stand::SetLocaleValue(LOCALE_ICOUNTRY, c.country);
    auto regional = Make<CFeature_RegionalPaperSetting>("RegionalPaperSetting");
    auto switching = Make<CFeature_SwitchPaperSize>("SwitchPaperSize");
    EXPECT_EQ(Default(*regional), c.regional);
    EXPECT_EQ(Default(*switching), c.switching);
  }
}

TEST_F(OtherKindTest, PreviewInColorDefaultFollowsTheColourSettings) {
  using Settings = std::map<std::string, std::string>;
  // Either setting being other than Color is enough for Off. With both missing the answer is On,
  // although the description declares Off.
  const std::pair<Settings, const char*> cases[] = {
      {{{"ColorSwitch", "Mono"}, {"OutputColor", "Color"}}, "Off"},
      {{{"ColorSwitch", "Color"}, {"OutputColor", "Gray"}}, "Off"},
      {{{"ColorSwitch", "Color"}, {"OutputColor", "Color"}}, "On"},
      {{}, "On"},
  };
  auto preview = Make<CFeature_PreviewInColor>("wmPreviewInColor");
  for (const auto& [s, expected] : cases) {
    manager_.settings = s;
    EXPECT_EQ(Default(*preview), expected);
  }
}

// ---- zoom, margin shift, default source ----

TEST_F(OtherKindTest, ZoomIsComputedWhileApplicationZoomIsOff) {
  // Registers a paper whose printable area spans its whole dimensions. The area strings go height,
  // 0, width, 0, so A4 becomes 297000, 0, 210000, 0.
  auto full = [&](const std::string& paper, LONG w, LONG h) {
    manager_.paperAttributes[{paper, "PaperDimension"}] = {std::to_string(w), std::to_string(h)};
    manager_.paperAttributes[{paper, "ImageableArea"}] = {std::to_string(h), "0", std::to_string(w), "0"};
  };
  full("A4", 210000, 297000);
  full("A3", 297000, 420000);
  // The PostScript core fits by the imageable areas alone.
  manager_.settings = {{"ApplicationZoom", "Off"}, {"PaperSize", "A4"}, {"OutputPaperSize", "A3"}, {"PDLKind", "PS"}};
  // The expected value comes from CPaperInfo itself, so the test checks that the feature uses that
  // calculation, not the arithmetic. From A4 to A3 both sides grow about 1.41 times, hence a zoom
  // above 100.
  const DWORD zoom = CPaperInfo::GetZoomToFit(&manager_, "A4", "A3");
  ASSERT_GT(zoom, 100u);

  // The stored 100 cannot be mistaken for the computed zoom, which was just asserted to be
  // greater.
  Store("SpecifyZoomValue", "100");
  auto z = Make<CFeature_SpecifyZoomValue>("SpecifyZoomValue");
  EXPECT_EQ(Current(*z), std::to_string(zoom));
  PCSTR option = nullptr;
  ASSERT_EQ(z->GetCurrentOptionFromDevmode(&dm_, sizeof(dm_), &option), S_OK);
  EXPECT_EQ(std::string(option), std::to_string(zoom));

  // Without an output paper the read fails; it does not fall back to the stored 100.
  manager_.settings.erase("OutputPaperSize");
  EXPECT_EQ(z->GetCurrentOption(&option), E_FAIL);

  // With application zoom on, the stored value answers, and the output paper that is still missing
  // no longer matters.
  manager_.settings["ApplicationZoom"] = "On";
  EXPECT_EQ(Current(*z), "100");
}

TEST_F(OtherKindTest, MarginShiftIsNotFixedByTheCustomisation) {
  // The driver reports itself as customised, and the description marks this feature NotChange with
  // Left as its customised default.
  ON_CALL(manager_, IsCustomizedDriver()).WillByDefault(::testing::Return(true));
  auto shift = Make<CFeature_MarginShiftPosition>("MarginShiftPosition");
  Store("MarginShiftPosition", "Top");
  EXPECT_EQ(Current(*shift), "Top");
  DWORD result = 0;
  // The current option can still be read as stored and changed in spite of that mark.
  ASSERT_EQ(shift->SetCurrentOption("NoShift", &result), S_OK);
  EXPECT_EQ(Stored("MarginShiftPosition"), "NoShift");
  PCSTR option = nullptr;
  // The device-mode read differs: it answers the customised default Left while the store holds
  // NoShift.
  ASSERT_EQ(shift->GetCurrentOptionFromDevmode(nullptr, 0, &option), S_OK);
  EXPECT_STREQ(option, "Left");
}

TEST_F(OtherKindTest, DefaultSourceAnswersFormSourceForTheFormSourceBin) {
  auto source = Make<CFeature_DefaultSource>("DefaultSource");
  Store("DefaultSource", "Tray1");
  // The bin in the manager's device mode outranks the stored Tray1. The null device mode below
  // falls back to this one as well.
  dm_.dmDefaultSource = DMBIN_FORMSOURCE;
  EXPECT_EQ(Current(*source), "FormSource");
  PCSTR option = nullptr;
  ASSERT_EQ(source->GetCurrentOptionFromDevmode(nullptr, 0, &option), S_OK);
  EXPECT_STREQ(option, "FormSource");

  // A given device mode wins over the manager's.
  DEVMODEW other{};
  other.dmSize = sizeof(other);
  // Bin 7 is not the form source, so the stored option answers even though dm_ still selects it.
  other.dmDefaultSource = 7;
  ASSERT_EQ(source->GetCurrentOptionFromDevmode(&other, sizeof(other), &option), S_OK);
  EXPECT_STREQ(option, "Tray1");
  // A device mode too short to carry the field does not select it.
  other.dmDefaultSource = DMBIN_FORMSOURCE;
  // In DEVMODEW dmDefaultSource starts at byte 88, so 80 bytes end before it. The answer must then
  // be the stored Tray1, not the bin value lying beyond that size.
  other.dmSize = 80;
  ASSERT_EQ(source->GetCurrentOptionFromDevmode(&other, 80, &option), S_OK);
  EXPECT_STREQ(option, "Tray1");

  // With the manager's own bin changed as well, the same feature object returns to the stored
  // option.
  dm_.dmDefaultSource = 7;
  EXPECT_EQ(Current(*source), "Tray1");
}

}  // namespace

}  // namespace Feature_Other_test
