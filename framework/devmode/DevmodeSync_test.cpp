/*
 * Runs the handler against a fake print core, simulated printers and a small private record, and
 * checks what reaches the core, the public fields and the record. Each test installs a
 * description, and where needed a configuration text, before it creates the handler. Tests with a
 * case table reset the simulation and install anew for each case, then close the printer. The fake
 * core logs the accepted options in order and can be told to refuse some, which is how the
 * fallbacks are reached. The last test replaces the core by a mocked model manager.
 */
#include "devmode/DevmodeSync.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "devmode/DMLiteAccess.h"
#include "devmode/DevmodeTestSupport.h"
#include "devmode/ModelAdapters.h"
#include "model/CoreKind.h"
#include "model/MockDeviceModelMgr.h"
#include "stand/sysinfo.h"
#include "util/PrinterUtil.h"

namespace {

using namespace Qvpf;
using QvpfTest::Feature;
using ::testing::_;
using ::testing::An;
using ::testing::Invoke;
using ::testing::NiceMock;

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The features' bytes start at offset 28, so there is room for four one-byte options.
constexpr DWORD kRecordSize = 32;

// A pick-one feature kept in the private record; option i stores i.
std::string RecordFeature(const std::string& name, const std::vector<std::string>& options,
                          const std::string& extra = "") {
  // The extra lines are placed ahead of the options, so they belong to the feature and not to its
  // last option. Three options Gray, Color, Auto are stored as 0, 1 and 2.
  std::string body = "*OEMDataType: OEMDM_MUST\n*DataType: BYTE\n*InputType: PickOne\n" + extra;
  for (size_t i = 0; i < options.size(); ++i)
    body += "*Option: " + options[i] + "\n{\n*Value: " + std::to_string(i) + "\n}\n";
  return Feature(name, body);
}

class SyncTest : public QvpfTest::DevmodeTest {
 protected:
  // Tests start with a host-based core, an empty public device mode of full size and a fresh
  // record for an A4 locale. A fresh header has bFirstUse at 1, so a test about later merges has
  // to clear it.
  void SetUp() override {
    DevmodeTest::SetUp();
    InstallPublicDevmodeModel();
    SetCoreKind(kCoreKindHostBased);
    std::memset(&dm_, 0, sizeof dm_);
    dm_.dmSize = sizeof dm_;
    record_.assign(kRecordSize, 0);
    WriteFreshHeader(record_.data(), kRecordSize, false);
  }
  QvpfDevmodeHeader* Header() { return reinterpret_cast<QvpfDevmodeHeader*>(record_.data()); }
  // The feature's option as the record holds it.
  std::string RecordValue(const std::string& feature) {
    CDMLiteAccess lite(printer_, description_, &dm_, record_.data(), nullptr);
    lite.Init();
    std::string value;
    return SUCCEEDED(lite.GetValue(feature, value)) ? value : "<none>";
  }
  // Looks for the feature with any option, for the checks that nothing at all was sent for it.
  static bool HasSet(const QvpfTest::FakeCoreHelper& core, const std::string& feature) {
    for (const auto& s : core.sets)
      if (s.first == feature) return true;
    return false;
  }

  DEVMODEW dm_;
  std::vector<BYTE> record_;
  QvpfTest::FakeCoreHelper core_;
};

// ---- first use ----

TEST_F(SyncTest, FirstUseSetsTheLocalePaperAndIcmIntentOnlyOnce) {
  // The papers listed test CoreSpelling: a caseless match takes the core's spelling, an exact one
  // beats an earlier caseless one, and with no match "Letter" is sent as given.
  const struct {
    LONG core;
    bool letter;
    std::vector<PCSTR> corePapers;  // what the core lists; empty: it lists nothing
    Pairs firstSets;                // in order, before the customisation and the rules
  } cases[] = {
      {kCoreKindHostBased, true, {}, {{"PaperSize", "Letter"}}},
      {kCoreKindHostBased, false, {}, {{"PaperSize", "A4"}}},
      {kCoreKindPostScript, false, {}, {{"PageSize", "A4"}, {"%MetafileSpooling", "False"}}},
      // The core's own spelling of the paper.
      {kCoreKindHostBased, true, {"A4", "LETTER", "LEGAL"}, {{"PaperSize", "LETTER"}}},
      {kCoreKindHostBased, false, {"a4", "LETTER"}, {{"PaperSize", "a4"}}},
      {kCoreKindPostScript, true, {"letter", "Letter"}, {{"PageSize", "Letter"}, {"%MetafileSpooling", "False"}}},
      {kCoreKindHostBased, true, {"A4", "LEGAL"}, {{"PaperSize", "Letter"}}},
  };
  for (const auto& c : cases) {
    Stand::ResetAll();
    InstallPublicDevmodeModel();
    SetCoreKind(c.core);
    Install(RecordFeature("Level", {"A"}));
    QvpfTest::FakeCoreHelper core;
    // The list is stored under the feature name this kind of core uses for paper; an empty list is
    // not stored at all.
    if (!c.corePapers.empty()) core.listed[c.core == kCoreKindPostScript ? "PageSize" : "PaperSize"] = c.corePapers;
    WriteFreshHeader(record_.data(), kRecordSize, c.letter);
    // Starting from another intent shows whether the field was written: the host-based core must
    // end with saturate, PostScript must keep contrast.
    dm_.dmICMIntent = DMICM_CONTRAST;
    CDevmodeSyncHandler handler(printer_, kModuleUserInterface);

    handler.UpdatePublicDevmode(&dm_, record_.data(), &core);
    // An assertion that stops the test, because the slice below would run past the end if fewer
    // options had been sent.
    ASSERT_GE(core.sets.size(), c.firstSets.size()) << c.core;
    // Just the beginning of the log is compared, as the rules that run afterwards may send options
    // of their own.
    EXPECT_EQ(Pairs(core.sets.begin(), core.sets.begin() + c.firstSets.size()), c.firstSets) << c.core;
    EXPECT_EQ(core.resolveFlags.front(), TRUE);
    EXPECT_EQ(dm_.dmICMIntent, c.core == kCoreKindHostBased ? DWORD{DMICM_SATURATE} : DWORD{DMICM_CONTRAST});
    EXPECT_EQ(Header()->bFirstUse, 0);
    // The locale flag is input alone and must survive the merge that clears bFirstUse.
    EXPECT_EQ(Header()->bLetterLocale, c.letter ? 1 : 0);

    // The second merge of the same record applies none of it again.
    core.sets.clear();
    // Put back to contrast, so that a second write of the intent would be noticed.
    dm_.dmICMIntent = DMICM_CONTRAST;
    handler.UpdatePublicDevmode(&dm_, record_.data(), &core);
    EXPECT_FALSE(HasSet(core, "PaperSize") || HasSet(core, "PageSize") || HasSet(core, "%MetafileSpooling"));
    EXPECT_EQ(dm_.dmICMIntent, DWORD{DMICM_CONTRAST});
    ClosePrinter(printer_);
    // Set to null after closing, so that no stale handle stays in the fixture between cases.
    printer_ = nullptr;
  }
}

TEST_F(SyncTest, PreconfiguredDuplexGoesToTheCoreOnFirstUse) {
  // The value 2 arrives as the short-edge setting and 1 as the long-edge one, each in the spelling
  // of the core in use. The value 0 and a file that does not mention Duplex must both send
  // nothing.
  const struct {
    const char* cfg;
    LONG core;
    const char* want;  // null: no "Duplex" sent
  } cases[] = {
      {"[DEFAULT]\nDuplex.default=2\n", kCoreKindPostScript, "DuplexTumble"},
      {"[DEFAULT]\nDuplex.default=2\n", kCoreKindHostBased, "HORIZONTAL"},
      {"[DEFAULT]\nDuplex.default=1\n", kCoreKindPostScript, "DuplexNoTumble"},
      {"[DEFAULT]\nDuplex.default=1\n", kCoreKindHostBased, "VERTICAL"},
      {"[DEFAULT]\nDuplex.default=0\n", kCoreKindHostBased, nullptr},
      {"[DEFAULT]\nBanner.default=1\n", kCoreKindHostBased, nullptr},
  };
  for (const auto& c : cases) {
    Stand::ResetAll();
    InstallPublicDevmodeModel();
    SetCoreKind(c.core);
    Install(RecordFeature("Level", {"A"}), c.cfg);
    QvpfTest::FakeCoreHelper core;
    WriteFreshHeader(record_.data(), kRecordSize, false);
    CDevmodeSyncHandler handler(printer_, kModuleUserInterface);
    handler.UpdatePublicDevmode(&dm_, record_.data(), &core);
    if (c.want) {
      EXPECT_EQ(core.options["Duplex"], c.want) << c.cfg << c.core;
    } else {
      EXPECT_FALSE(HasSet(core, "Duplex")) << c.cfg << c.core;
    }
    // The log is emptied and the same record merged again. bFirstUse is now 0, so the site default
    // must not override what the user may have chosen since.
    core.sets.clear();
    handler.UpdatePublicDevmode(&dm_, record_.data(), &core);
    EXPECT_FALSE(HasSet(core, "Duplex")) << c.cfg << c.core;
    ClosePrinter(printer_);
    printer_ = nullptr;
  }
}

// A site default of a feature the core keeps reaches the core's option on
// first use, by the core's map of the feature and of the option.
TEST_F(SyncTest, PreconfiguredDefaultOfACoreFeatureGoesToTheCoreOnFirstUse) {
  // The two maps differ in the feature name and in the option names, so using the wrong one would
  // show: Gray is ColorMode "MONO" on one core and ColorModel "Gray" on the other.
  const std::string colour = Feature("OutputColor",
                                     "*GPDKeywordMap: ColorMode\n*PPDKeywordMap: ColorModel\n*DefaultOption: Color\n"
                                     "*Option: Gray\n{\n*GPDKeywordMap: MONO\n*PPDKeywordMap: Gray\n}\n"
                                     "*Option: Color\n{\n*GPDKeywordMap: COLOR\n*PPDKeywordMap: CMYK\n}\n");
  // The configuration says ColorMode while the description's feature is OutputColor, and the value
  // is accepted in lower and upper case. An enforced value is not a default and is not sent; a
  // feature that the description lacks has no map and is skipped.
  const struct {
    const char* cfg;
    LONG core;
    const char* feature;  // the core's
    const char* want;     // null: nothing of it sent
  } cases[] = {
      {"[DEFAULT]\nColorMode.default=gray\n", kCoreKindHostBased, "ColorMode", "MONO"},
      {"[DEFAULT]\nColorMode.default=GRAY\n", kCoreKindPostScript, "ColorModel", "Gray"},
      {"[DEFAULT]\nColorMode.default=color\n", kCoreKindHostBased, "ColorMode", "COLOR"},
      {"[DEFAULT]\nColorMode.enforced=gray\n", kCoreKindHostBased, "ColorMode", nullptr},
      {"[DEFAULT]\nBanner.default=1\n", kCoreKindHostBased, "CoverType", nullptr},  // not in the description
  };
  for (const auto& c : cases) {
    Stand::ResetAll();
    InstallPublicDevmodeModel();
    SetCoreKind(c.core);
    Install(RecordFeature("Level", {"A"}) + colour, c.cfg);
    QvpfTest::FakeCoreHelper core;
    WriteFreshHeader(record_.data(), kRecordSize, false);
    CDevmodeSyncHandler handler(printer_, kModuleUserInterface);
    handler.UpdatePublicDevmode(&dm_, record_.data(), &core);
    if (c.want)
      EXPECT_EQ(core.options[c.feature], c.want) << c.cfg << c.core;
    else
      EXPECT_FALSE(HasSet(core, c.feature)) << c.cfg << c.core;
    core.sets.clear();
    handler.UpdatePublicDevmode(&dm_, record_.data(), &core);
    EXPECT_FALSE(HasSet(core, c.feature)) << "first use only: " << c.cfg << c.core;
    ClosePrinter(printer_);
    printer_ = nullptr;
  }
}

TEST_F(SyncTest, FirstUseTrueTypeByDefaultLocaleAndPreConfiguration) {
  // The order gives the stored numbers: 0 for replacing printer fonts, 1 for TrueType fonts, 2 for
  // printer fonts.
  const std::string trueType =
      RecordFeature("TrueTypeFont", {"UseTrueTypeFontReplacePrinterFont", "UseTrueTypeFont", "UsePrinterFont"});
  // Each case follows the pair of dmTTOption and TrueTypeFont, which must change together or not
  // at all. In "no country" the empty text leaves the country at 0 and gives the general result;
  // in "locale wins" the Download default is written first and Bitmap then replaces it.
  const struct {
    const char* what;
    const char* pdl;
    const char* ttDefault;  // "TTOption" feature of the description, or null
    const char* cfg;
    const char16_t* country;
    SHORT ttOption;  // dmTTOption afterwards (it starts as 4)
    const char* trueTypeFont;
  } cases[] = {
      {"country 7", "PCL", nullptr, "", u"7", DMTT_BITMAP, "UseTrueTypeFont"},
      {"country 30", "PCL", nullptr, "", u"30", DMTT_BITMAP, "UseTrueTypeFont"},
      {"country 359", "PCL", nullptr, "", u"359", DMTT_BITMAP, "UseTrueTypeFont"},
      {"country 1", "PCL", nullptr, "", u"1", DMTT_SUBDEV, "UseTrueTypeFontReplacePrinterFont"},
      {"no country", "PCL", nullptr, "", u"", DMTT_SUBDEV, "UseTrueTypeFontReplacePrinterFont"},
      {"preset", "PCL", nullptr, "[DEFAULT]\nFont_subst.default=1\n", u"7", 4, "UsePrinterFont"},
      {"not PCL", "PS", nullptr, "", u"7", 4, "UsePrinterFont"},
      {"description default", "PS", "Download", "", u"7", DMTT_DOWNLOAD, "UseTrueTypeFontReplacePrinterFont"},
      {"locale wins", "PCL", "Download", "", u"7", DMTT_BITMAP, "UseTrueTypeFont"},
  };
  for (const auto& c : cases) {
    Stand::ResetAll();
    InstallPublicDevmodeModel();
    // PDLKind has a single option, its default, which is what ApplyLocaleTrueType compares with
    // "PCL".
    std::string dxd = trueType + Feature("PDLKind", std::string("*OEMDataType: TEMPORARY\n*DefaultOption: ") + c.pdl +
                                                        "\n*Option: " + c.pdl + "\n");
    // Left out when the case has no default, so that ApplyDefaultTTOption finds nothing and
    // returns early.
    if (c.ttDefault)
      dxd += Feature("TTOption", std::string("*DefaultOption: ") + c.ttDefault + "\n*Option: Bitmap\n*Option: " +
                                     c.ttDefault + "\n");
    Install(dxd, c.cfg);
    Stand::SetLocaleValue(LOCALE_ICOUNTRY, c.country);
    QvpfTest::FakeCoreHelper core;
    WriteFreshHeader(record_.data(), kRecordSize, false);
    // No case has a step that writes this option, so finding it afterwards proves that the record
    // was left alone.
    record_[28] = 2;  // "UsePrinterFont"
    // None of the cases expects 4 to be written, so a 4 afterwards means that the field was not
    // touched.
    dm_.dmTTOption = 4;
    CDevmodeSyncHandler handler(printer_, kModuleUserInterface);
    handler.UpdatePublicDevmode(&dm_, record_.data(), &core);
    EXPECT_EQ(dm_.dmTTOption, c.ttOption) << c.what;
    EXPECT_EQ(RecordValue("TrueTypeFont"), c.trueTypeFont) << c.what;
    ClosePrinter(printer_);
    printer_ = nullptr;
  }
}

// ---- customisation ----

const std::string kCustomized = "*PDCTID: ACME-01\n";

// The keyword map says "Nup", yet the core must receive "%PagePerSheet" with the number 4 from
// Up4's "*DdmMap:". Comparing the whole log also shows that the mapped name was not sent as well.
TEST_F(SyncTest, CustomisedMultipleUpSetsPagesPerSheetOnPostScript) {
  SetCoreKind(kCoreKindPostScript);
  Install(kCustomized + Feature("MultipleUp",
                                "*CustomizeFlag: NotChange\n*DefaultOption: Up4\n*PPDKeywordMap: Nup\n"
                                "*Option: Up1\n{\n*DdmMap: 1\n}\n*Option: Up4\n{\n*DdmMap: 4\n}\n"));
  CDevmodeSyncHandler handler(printer_, kModuleRender);
  EXPECT_TRUE(handler.SyncCustomizedSettings(&dm_, record_.data(), &core_));
  EXPECT_EQ(core_.sets, (Pairs{{"%PagePerSheet", "4"}}));
  EXPECT_EQ(core_.resolveFlags, (std::vector<BOOL>{TRUE}));
}

TEST_F(SyncTest, LockedColourIsImposedOnEveryMerge) {
  // NotChange is what makes ColorMode a lock here; with DefaultOption alone it would be imposed on
  // first use and then left to the user.
  Install(kCustomized + Feature("ColorMode",
                                "*CustomizeFlag: NotChange\n*DefaultOption: Mono\n*GPDKeywordMap: ColorMode\n"
                                "*Option: Mono\n{\n*GPDKeywordMap: MONO\n}\n"
                                "*Option: Color\n{\n*GPDKeywordMap: COLOR\n}\n"));
  CDevmodeSyncHandler render(printer_, kModuleRender);
  CDevmodeSyncHandler ui(printer_, kModuleUserInterface);
  // Takes the user-interface handler past its first-use branch, so that the colour can come just
  // from the list of locked features.
  Header()->bFirstUse = 0;
  // Both handlers work on the same record and core, and two rounds show that the lock does not
  // wear off after one merge.
  for (int merge = 0; merge < 2; ++merge) {
    core_.options["ColorMode"] = "COLOR";  // the user's choice in between
    EXPECT_TRUE(render.SyncCustomizedSettings(&dm_, record_.data(), &core_));
    EXPECT_EQ(core_.options["ColorMode"], "MONO");
    core_.options["ColorMode"] = "COLOR";
    ui.UpdatePublicDevmode(&dm_, record_.data(), &core_);
    EXPECT_EQ(core_.options["ColorMode"], "MONO");
  }
}

TEST_F(SyncTest, NotCustomisedDriverImposesNothing) {
  // The same locked colour as in the test before, but without the "*PDCTID:" line that makes the
  // description a customised one. The flag on the feature alone must have no effect.
  Install(Feature("ColorMode", "*CustomizeFlag: NotChange\n*DefaultOption: Mono\n*GPDKeywordMap: ColorMode\n"
                               "*Option: Mono\n{\n*GPDKeywordMap: MONO\n}\n"));
  CDevmodeSyncHandler handler(printer_, kModuleRender);
  EXPECT_FALSE(handler.SyncCustomizedSettings(&dm_, record_.data(), &core_));
  // The state stored in printer data says the same without the description.
  ASSERT_TRUE(SetPrinterDataDword(printer_, u"", u"CustomizedDriver", 0));
  // A new handler, so that nothing remembered from the first call can answer in place of the
  // stored value. With the state known to be 0 the call ends before the description is used.
  CDevmodeSyncHandler again(printer_, kModuleRender);
  EXPECT_FALSE(again.SyncCustomizedSettings(&dm_, record_.data(), &core_));
  EXPECT_TRUE(core_.sets.empty());
}

TEST_F(SyncTest, RefusedCustomisedTrayGoesToTheDefaultSourceByItsNumber) {
  // The method "Application" is what lets ApplyApplicationTray act. The general step looks for
  // DefaultSource on this core, which is not described here, so the single tray setting in the log
  // comes from ApplyApplicationTray.
  Install(kCustomized +
          Feature("PaperTraySelectionMethod",
                  "*OEMDataType: PRINTERDATA\n*DefaultOption: Application\n*Option: Application\n*Option: Driver\n") +
          Feature("InputBin", "*CustomizeFlag: NotChange\n*DefaultOption: Tray1\n"
                              "*Option: Tray1\n{\n*DdmMap: 7\n}\n*Option: Tray2\n{\n*DdmMap: 8\n}\n"));
  Header()->bFirstUse = 0;
  for (bool refused : {false, true}) {
    QvpfTest::FakeCoreHelper core;
    if (refused) core.refused = {"InputBin"};
    // Set again in each round, so that the accepted tray can be seen to leave the public field
    // alone and the refused one to replace it with 7.
    dm_.dmDefaultSource = DMBIN_UPPER;
    CDevmodeSyncHandler handler(printer_, kModuleRender);
    EXPECT_TRUE(handler.SyncCustomizedSettings(&dm_, record_.data(), &core)) << refused;
    EXPECT_EQ(dm_.dmDefaultSource, refused ? 7 : DMBIN_UPPER) << refused;
    // The fake core logs accepted options, so a refusal leaves the log empty.
    EXPECT_EQ(core.sets, (refused ? Pairs{} : Pairs{{"InputBin", "Tray1"}})) << refused;
  }
}

TEST_F(SyncTest, FeatureRefusedByTheCoreFallsBackToThePublicField) {
  // "Copies" is a public field; "PaperType" never falls back.
  Install(kCustomized +
          Feature("Copies", "*CustomizeFlag: NotChange\n*DefaultOption: 3\n*GPDKeywordMap: Copies\n*Option: 3\n") +
          Feature("PaperType",
                  "*CustomizeFlag: NotChange\n*DefaultOption: 5\n*GPDKeywordMap: MediaType\n*Option: 5\n"));
  // Refusal goes by the core's names: PaperType is sent as "MediaType", so that is the name to
  // refuse.
  core_.refused = {"Copies", "MediaType"};
  // SyncFeatureToCore is called directly, so the test supplies the access that the handler would
  // otherwise bind. It has no core helper, which leaves core_ as the one place where a refusal can
  // occur.
  CDMLiteAccess lite(printer_, description_, &dm_, record_.data(), nullptr);
  ASSERT_TRUE(lite.Init());
  CDevmodeSyncHandler handler(printer_, kModuleUserInterface);
  dm_.dmCopies = 1;
  // The core refuses, then the option text "3" is written to the public field, and that counts as
  // success.
  EXPECT_TRUE(handler.SyncFeatureToCore(lite, &core_, "Copies", false, true));
  EXPECT_EQ(dm_.dmCopies, 3);
  dm_.dmCopies = 1;
  // The same refusal with the fallback switched off must fail and leave the single copy in place.
  EXPECT_FALSE(handler.SyncFeatureToCore(lite, &core_, "Copies", false, false));
  EXPECT_EQ(dm_.dmCopies, 1);
  // The fallback is allowed by the caller, but PaperType is excluded from it, so dmMediaType stays
  // 0.
  EXPECT_FALSE(handler.SyncFeatureToCore(lite, &core_, "PaperType", false, true));
  EXPECT_EQ(dm_.dmMediaType, 0u);
  // Not customised: nothing to do.
  EXPECT_TRUE(handler.SyncFeatureToCore(lite, &core_, "Orientation", true, true));
  EXPECT_TRUE(core_.sets.empty());
}

TEST_F(SyncTest, CustomisedResolutionSetsBothPublicResolutions) {
  // The spelling of the number has to fit the core: "dpi" for host-based and "DPI" for PostScript.
  // The wrong case is a failure that changes nothing, while "Auto" is a success that changes
  // nothing.
  const struct {
    LONG core;
    const char* feature;
    const char* value;
    bool result;
    SHORT dpi;  // both fields afterwards (they start at 300)
  } cases[] = {
      {kCoreKindHostBased, "DriverResolution", "dpi1200", true, 1200},
      {kCoreKindHostBased, "DriverResolution", "dpi200", true, 200},
      {kCoreKindHostBased, "DriverResolution", "Auto", true, 300},
      {kCoreKindHostBased, "DriverResolution", "DPI600", false, 300},
      {kCoreKindPostScript, "Resolution", "DPI600", true, 600},
      {kCoreKindPostScript, "Resolution", "dpi600", false, 300},
      {kCoreKindPostScript, "DriverResolution", "DPI600", true, 300},  // not the PostScript feature
  };
  for (const auto& c : cases) {
    Stand::ResetAll();
    InstallPublicDevmodeModel();
    SetCoreKind(c.core);
    Install(kCustomized + Feature(c.feature, std::string("*CustomizeFlag: NotChange\n*DefaultOption: ") + c.value +
                                                 "\n*Option: " + c.value + "\n"));
    // No case sets 300, so this value afterwards means that neither field was written.
    dm_.dmPrintQuality = dm_.dmYResolution = 300;
    CDMLiteAccess lite(printer_, description_, &dm_, record_.data(), nullptr);
    ASSERT_TRUE(lite.Init());
    CDevmodeSyncHandler handler(printer_, kModuleUserInterface);
    // Called with first use off, so the NotChange flag in the description is what makes the
    // feature count as customised.
    EXPECT_EQ(handler.SyncResolution(lite, false), c.result) << c.value;
    EXPECT_EQ(dm_.dmPrintQuality, c.dpi) << c.value;
    EXPECT_EQ(dm_.dmYResolution, c.dpi) << c.value;
    ClosePrinter(printer_);
    printer_ = nullptr;
  }
}

TEST_F(SyncTest, ForeignOrMissingRecordIsLeftAlone) {
  Install(RecordFeature("Level", {"A"}));
  CDevmodeSyncHandler handler(printer_, kModuleUserInterface);
  // Filled with one byte value, so the signature does not match and the record is taken as
  // somebody else's.
  std::vector<BYTE> foreign(kRecordSize, 0x5A);
  const std::vector<BYTE> before = foreign;
  handler.UpdatePublicDevmode(&dm_, foreign.data(), &core_);
  handler.UpdatePublicDevmode(&dm_, nullptr, &core_);
  handler.UpdatePublicDevmode(nullptr, record_.data(), &core_);
  EXPECT_EQ(foreign, before);
  // The call without a public device mode must return before the flag is cleared, or the first-use
  // settings would be lost for the next merge.
  EXPECT_EQ(Header()->bFirstUse, 1);
  EXPECT_TRUE(core_.sets.empty());
}

// ---- emulation ----

std::string WithDdmMaps() {
  // "*DdmMap:" 0, 1, 2 for Plain, Thick, Heavy.
  std::string body = "*OEMDataType: OEMDM_MUST\n*DataType: BYTE\n*InputType: PickOne\n*DMOrder: 0\n";
  // With the offset of 513 used by the handler these options answer to media types 513, 514 and
  // 515.
  const char* names[] = {"Plain", "Thick", "Heavy"};
  for (int i = 0; i < 3; ++i)
    body += std::string("*Option: ") + names[i] + "\n{\n*Value: " + std::to_string(i) +
            "\n*DdmMap: " + std::to_string(i) + "\n}\n";
  // "*DMOrder:" puts the bypass paper type ahead of the output colour in the record. The switch is
  // "On" by default, so the emulation runs unless printer data says otherwise.
  return Feature("BypassPaperType", body) +
         RecordFeature("OutputColor", {"Gray", "Color", "Auto"}, "*DMOrder: 1\n") +
         Feature("DevmodeEmulation", "*OEMDataType: TEMPORARY\n*DefaultOption: On\n*Option: On\n*Option: Off\n");
}

class EmulationTest : public SyncTest {
 protected:
  // Takes the printer handle as it is at the time of the call, so it has to be called after
  // Install. Input and output are separate device modes, which lets a test tell which of them was
  // read.
  OEMDMPARAM Params() {
    OEMDMPARAM p{};
    p.cbSize = sizeof p;
    p.hPrinter = printer_;
    p.pPublicDMIn = &in_;
    p.pPublicDMOut = &dm_;
    p.pOEMDMOut = record_.data();
    p.cbBufSize = kRecordSize;
    return p;
  }
  void SetUp() override {
    SyncTest::SetUp();
    std::memset(&in_, 0, sizeof in_);
    // Full size, so that dmColor counts as present in the input.
    in_.dmSize = sizeof in_;
  }
  DEVMODEW in_;
};

TEST_F(EmulationTest, MediaTypeSelectsTheBypassPaperTypeByItsNumber) {
  // Heavy has number 2 and answers to 515. Type 520 would need number 7, which no option has, so
  // Plain stays although the media bit is set. In "mapped" the configuration first turns 7 into
  // Heavy's media type, and the ordinary search then finds it.
  const struct {
    const char* what;
    const char* cfg;
    const char16_t* stored;  // printer-data "DevmodeEmulation", or null
    DWORD mediaType;
    const char* bypass;  // afterwards
    bool mediaBit;
  } cases[] = {
      // Printer data outlives a case (one machine per test): a case after
      // "switched off" names its own state.
      {"heavy", "[DME,1]\nmedia.merge=1\n", nullptr, 515, "Heavy", true},
      {"thick", "[DME,1]\nmedia.merge=1\n", u"On", 514, "Thick", true},
      {"no option", "[DME,1]\nmedia.merge=1\n", nullptr, 520, "Plain", true},
      {"media not merged", "[DME,1]\nbin.merge=1\n", nullptr, 515, "Plain", false},
      {"switched off", "[DME,1]\nmedia.merge=1\n", u"Off", 515, "Plain", false},
      {"no section", "[DME,2]\nmedia.merge=1\n", nullptr, 515, "Plain", false},
      {"mapped", "[DME,1]\nmedia.merge=1\nmedia.PAPER_SUPERTHICK=7\n", u"On", 7, "Heavy", true},
  };
  for (const auto& c : cases) {
    Stand::ResetAll();
    InstallPublicDevmodeModel();
    Install(WithDdmMaps(), c.cfg);
    if (c.stored) ASSERT_TRUE(SetPrinterDataString(printer_, u"DriverSettings", u"DevmodeEmulation", c.stored));
    WriteFreshHeader(record_.data(), kRecordSize, false);
    // Puts the features back to their first options, so that Plain and Gray are the known starting
    // point of each case.
    std::memset(record_.data() + 28, 0, kRecordSize - 28);
    // With no bits from the application, a media bit afterwards can come just from the emulation.
    dm_.dmFields = 0;
    dm_.dmMediaType = c.mediaType;
    CDevmodeSyncHandler handler(printer_, kModuleRender);
    OEMDMPARAM p = Params();
    // Switched off and no matching section are also successes: the job goes on with its device
    // mode unchanged.
    EXPECT_EQ(handler.ApplyDevmodeEmulation(&p), S_OK) << c.what;
    EXPECT_EQ(RecordValue("BypassPaperType"), c.bypass) << c.what;
    EXPECT_EQ((dm_.dmFields & DM_MEDIATYPE) != 0, c.mediaBit) << c.what;
    ClosePrinter(printer_);
    printer_ = nullptr;
  }
}

TEST_F(EmulationTest, ColourModeSetsOutputColourFromTheApplication) {
  // A colour job gives "Color" in mode 1 and "Auto" in mode 2, and a monochrome one gives "Gray"
  // in mode 2. Mode 0 does not touch the record, so its "Gray" is the starting value and not a
  // result of the job's colour.
  const struct {
    const char* cfg;
    SHORT color;
    const char* want;
  } cases[] = {
      {"[DME,1]\ncolor.mode=1\n", DMCOLOR_COLOR, "Color"},
      {"[DME,1]\ncolor.mode=2\n", DMCOLOR_COLOR, "Auto"},
      {"[DME,1]\ncolor.mode=2\n", DMCOLOR_MONOCHROME, "Gray"},
      {"[DME,1]\ncolor.mode=0\n", DMCOLOR_COLOR, "Gray"},  // the record's own value stays
  };
  for (const auto& c : cases) {
    Stand::ResetAll();
    InstallPublicDevmodeModel();
    Install(WithDdmMaps(), c.cfg);
    WriteFreshHeader(record_.data(), kRecordSize, false);
    std::memset(record_.data() + 28, 0, kRecordSize - 28);
    // Set in the input alone; the output's dmColor is left at 0, so reading the wrong one would
    // give "Gray" for the colour jobs.
    in_.dmColor = c.color;
    CDevmodeSyncHandler handler(printer_, kModuleRender);
    OEMDMPARAM p = Params();
    EXPECT_EQ(handler.ApplyDevmodeEmulation(&p), S_OK) << c.cfg;
    EXPECT_EQ(RecordValue("OutputColor"), c.want) << c.cfg;
    ClosePrinter(printer_);
    printer_ = nullptr;
  }
}

TEST_F(EmulationTest, UnmergedResolutionComesFromThePerUserDefault) {
  Install(WithDdmMaps(), "[DME,1]\nresolution.merge=0\n");
  // Distinct from the later 1200, so that each step shows whether the values were replaced.
  dm_.dmPrintQuality = dm_.dmYResolution = 300;
  CDevmodeSyncHandler handler(printer_, kModuleRender);
  OEMDMPARAM p = Params();
  // No per-user default: the fields stay.
  EXPECT_EQ(handler.ApplyDevmodeEmulation(&p), S_OK);
  EXPECT_EQ(dm_.dmPrintQuality, 300);

  DEVMODEW user;
  std::memset(&user, 0, sizeof user);
  user.dmSize = sizeof user;
  // Seven characters and the terminator at two bytes each make the 16 bytes copied.
  std::memcpy(user.dmDeviceName, u"QV Test", 16);
  user.dmPrintQuality = 1200;
  user.dmYResolution = 1200;
  // Level 9 is the per-user default, and the structure is just a pointer to the device mode.
  PRINTER_INFO_9W info{&user};
  ASSERT_TRUE(SetPrinterW(printer_, 9, reinterpret_cast<LPBYTE>(&info), 0));
  // The same handler and parameters are used again: the per-user default is fetched on each call,
  // so the new one takes effect at once.
  EXPECT_EQ(handler.ApplyDevmodeEmulation(&p), S_OK);
  EXPECT_EQ(dm_.dmPrintQuality, 1200);
  EXPECT_EQ(dm_.dmYResolution, 1200);
  // Resolution announced by the emulation.
  EXPECT_EQ(dm_.dmFields & (DM_PRINTQUALITY | DM_YRESOLUTION), 0u);
}

TEST_F(EmulationTest, BadParametersFail) {
  // Media is merged and the switch is on, so the calls below get as far as the checks under test
  // and do not return early with success.
  Install(WithDdmMaps(), "[DME,1]\nmedia.merge=1\n");
  CDevmodeSyncHandler handler(printer_, kModuleRender);
  EXPECT_EQ(handler.ApplyDevmodeEmulation(nullptr), E_FAIL);
  OEMDMPARAM p = Params();
  p.pPublicDMOut = nullptr;
  EXPECT_EQ(handler.ApplyDevmodeEmulation(&p), E_FAIL);
  // A public device mode too short for the media type is not touched.
  p = Params();
  // The size ends exactly where dmMediaType begins, four bytes too short: 196 with the Windows
  // layout, where 200 is needed.
  dm_.dmSize = offsetof(DEVMODEW, dmMediaType);
  // A known bit, to show that the failure comes before the fields are adjusted.
  dm_.dmFields = DM_COPIES;
  EXPECT_EQ(handler.ApplyDevmodeEmulation(&p), E_FAIL);
  EXPECT_EQ(dm_.dmFields, DWORD{DM_COPIES});
}

// ---- printer initialisation ----

TEST_F(SyncTest, CustomisedPostScriptDeviceSettingsAreWrittenThroughTheManager) {
  Install(RecordFeature("Level", {"A"}));
  NiceMock<MockDeviceModelMgr> manager;
  // Answering this keyword makes the driver count as customised through the manager. The typed
  // matchers pick the string overload of the mocked method.
  ON_CALL(manager, GetGlobalAttribute(An<const std::string&>(), An<std::string&>()))
      .WillByDefault(Invoke([](const std::string& keyword, std::string& value) {
        if (keyword != "*PDCTID:") return E_FAIL;
        value = "ACME-01";
        return S_OK;
      }));
  ON_CALL(manager, GetFeatureAttribute(An<const std::string&>(), An<const std::string&>(), _))
      .WillByDefault(Invoke([](const std::string& f, const std::string& k, std::vector<std::string>& out) {
        // JobTimeOut is locked, AddEuro has a customised default and the other settings have
        // neither, so both flags are seen to be enough and the rest must be skipped.
        if (k == "*CustomizeFlag:") {
          out.push_back(f == "JobTimeOut" ? "NotChange" : f == "AddEuro" ? "DefaultOption" : "None");
          return S_OK;
        }
        if (k == "DefaultOption") {
          out.push_back(f == "JobTimeOut" ? "60" : "True");
          return S_OK;
        }
        return E_FAIL;
      }));
  Pairs sets;
  bool refuseTimeOut = false;
  // Captures the log and the switch by reference, so the test can change the behaviour later
  // without setting the mock again. A refused value is not logged.
  ON_CALL(manager, SetValue(An<const std::string&>(), An<const std::string&>()))
      .WillByDefault(Invoke([&](const std::string& f, const std::string& v) {
        if (refuseTimeOut && f == "JobTimeOut") return E_FAIL;
        sets.emplace_back(f, v);
        return S_OK;
      }));
  CDevmodeSyncHandler handler(printer_, kModuleUserInterface);

  // The manager reports a customised driver here too, so the empty log is due to the kind of core
  // alone.
  SetCoreKind(kCoreKindHostBased);
  EXPECT_TRUE(handler.ApplyCustomizedDeviceSettings(&manager));
  EXPECT_TRUE(sets.empty());

  SetCoreKind(kCoreKindPostScript);
  EXPECT_TRUE(handler.ApplyCustomizedDeviceSettings(&manager));
  // The order is that of the handler's table, in which AddEuro stands before JobTimeOut.
  EXPECT_EQ(sets, (Pairs{{"AddEuro", "True"}, {"JobTimeOut", "60"}}));

  // The last set decides.
  sets.clear();
  // JobTimeOut is the later of the two writes, so its refusal becomes the result, while AddEuro,
  // written before it, stays in place.
  refuseTimeOut = true;
  EXPECT_FALSE(handler.ApplyCustomizedDeviceSettings(&manager));
  EXPECT_EQ(sets, (Pairs{{"AddEuro", "True"}}));
}

}  // namespace
