// The sample printer of testdata/ end to end: installed, its description set
// loaded through the shared description, pre-configured by its .cfg, cached,
// and its two property sheets walked through the layout interpreter.
#include <gmock/gmock.h>

#include <algorithm>
#include <fstream>
#include <list>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "description/DxdAccess.h"
#include "description/DxdImage.h"
#include "description/DxdLoader.h"
#include "description/PreConfig.h"
#include "layout/LayoutHandler.h"
#include "model/MockDeviceModelMgr.h"
#include "stand/machine.h"
#include "stand/spooler.h"
#include "stand/testing.h"
#include "util/PrinterUtil.h"
#include "util/ResourceHandler.h"
#include "windows.h"

namespace {

using namespace Qvpf;

// The model's capabilities, its page-description language and the marking
// switch that only the marking product's dialog sets are no user's settings.
// The model's own settings, those only the document events read (no sheet
// shows them yet), and the stored special-pages list (a binary record the
// list view shows, not a setting with a text of its own) are not the user's.
bool IsUserSetting(const std::string& feature) {
  return feature != "RESDLL" && !feature.starts_with("pfsst_") && feature != "PDLKind" && feature != "Sigilane" &&
         feature != "SpecialPagesSummary" && feature != "DocEventCreateJobType" &&
         feature != "OptionalFeeder" && feature != "MailboxTray" &&
         // The job header's view of the collation and the device's way with copies, on no sheet.
         feature != "PJLCollate" && feature != "DeviceCollate" &&
         // The output method is the device's: the site or the per-user default sets it, on no sheet.
         feature != "OutputMethod" &&
         // The device mode's mark that the user's own preferences stored it, set on storing them.
         feature != "PrinterPreference" &&
         // The document-property file an application's device mode names, set by the driver.
         feature != "DocPropFileName" &&
         // The holes the job reads follow the finishing tab's "Punch" box.
         feature != "PunchHoleInMenu" &&
         // The user-details popup's entries are typed when a job starts, on no sheet.
         !feature.ends_with("_Popup") &&
         // The form folder is typed in the form dialogs that the pages' buttons open, and the
         // overlay switch is written through the device-data interface (item 339), on no sheet.
         feature != "FormFolder" && feature != "FormOverlay" &&
         // The colour profiles' files are chosen by the profile page's browse buttons and shown
         // as the last entry of its combo boxes, on no control of their own.
         feature != "MonitorICCSetting" && feature != "InputImageICCSetting" &&
         // The chosen watermark, kept per user, is shown by the watermark page, not setting by setting;
         // so are the headers and footers by theirs.
         !feature.starts_with("wm") && !feature.starts_with("Watermark") && !feature.starts_with("HF") &&
         // Set in the dialogs the pages' buttons open (the trimmer and folding, the booklet, the
         // mixed sizes, the e-mail and web addresses, the accounting), on no page of their own.
         feature != "BookletTrim" && feature != "TrimWidth" && feature != "CenterMargin" &&
         feature != "CenterMarginWidth" &&
         feature != "EnableMixSizePrint" && feature != "MixPageOrientation" && feature != "ImageRotation" &&
         feature != "EMailAddress" && feature != "SpecifyURL" && feature != "AccountingSystem" &&
         !(feature.ends_with("_User") && (feature.starts_with("JobOwnerName") || feature.starts_with("AccountID") ||
                                          feature.starts_with("BillingID") || feature.starts_with("SpecifyJobOwner"))) &&
         // The output paper's fit follows the output paper; the trimmer's OK remembers the long edge.
         feature != "FitToNewPage" && feature != "TrimWidthLongEdgeSize" &&
         // The output paper is titled by the job tab and its papers named as the paper sizes are.
         feature != "OutputPaperSize";
}
using ::testing::_;
using ::testing::DoAll;
using ::testing::Matcher;
using ::testing::NiceMock;
using ::testing::Return;
using ::testing::SetArgReferee;
using List = std::list<std::string>;
using Strings = std::vector<std::string>;

class SamplePrinterTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    Stand::MachineTest::SetUp();
    Stand::PrinterInstall install;
    install.name = u"QV Sample";
    install.driverFolder = QV_SAMPLE_PRINTER_DIR;
    ASSERT_EQ(Stand::InstallPrinter(install), 0u);
    std::u16string name = install.name;
    ASSERT_TRUE(OpenPrinterW(name.data(), &printer_, nullptr));
    description_ = CDXDSingleton::GetInstance()->GetDescription(printer_);
    ASSERT_NE(description_, nullptr);
    ON_CALL(manager_, GetValue(Matcher<const std::string&>(_), Matcher<std::string&>(_)))
        .WillByDefault(Return(E_FAIL));
  }
  void TearDown() override {
    if (printer_) ClosePrinter(printer_);
    Stand::MachineTest::TearDown();
  }

  void SetOption(const std::string& feature, const std::string& option) {
    ON_CALL(manager_, GetValue(Matcher<const std::string&>(feature), Matcher<std::string&>(_)))
        .WillByDefault(DoAll(SetArgReferee<1>(option), Return(S_OK)));
  }

  DxdNode Feature(const std::string& name) {
    DxdNode node;
    EXPECT_TRUE(CDXDAccess(description_).FindChildByValue(nullptr, "*Feature:", name, node)) << name;
    return node;
  }
  // The first value of `keyword` in the block of `node`.
  std::string Value(const DxdNode& node, const std::string& keyword) {
    std::string value;
    EXPECT_TRUE(CDXDAccess(description_).GetNthValue(&node, keyword, 0, value)) << keyword;
    return value;
  }
  // A fixed device setting of the model: no user sees or sets it.
  bool Fixed(const std::string& feature) {
    DxdNode node = Feature(feature);
    std::string kind;
    return CDXDAccess(description_).GetNthValue(&node, "*OEMDataType:", 0, kind) && kind == "TEMPORARY";
  }
  DxdNode Option(const std::string& feature, const std::string& option) {
    DxdNode f = Feature(feature), node;
    EXPECT_TRUE(CDXDAccess(description_).FindChildByValue(&f, "*Option:", option, node)) << feature << "." << option;
    return node;
  }
  Strings Values(const DxdNode* parent, const std::string& keyword) {
    Strings values;
    EXPECT_TRUE(CDXDAccess(description_).GetValues(parent, keyword, values));
    return values;
  }
  // The text a "RESDLL.<option>.<id>" value of `keyword` in `node` names.
  std::u16string Text(const DxdNode& node, const char* keyword) {
    CDDAttribute attribute;
    attribute.Attach(description_, node);
    std::vector<std::u16string> texts;
    EXPECT_EQ(attribute.GetTextList(keyword, texts), S_OK);
    return texts.size() == 1 ? texts[0] : u"";
  }

  // Every element inside `element`, each followed by those inside it.
  void Walk(CLayoutHandler& handler, const std::string& element, Strings& out) {
    List children;
    EXPECT_TRUE(handler.EnumLayout(element, children, true));
    for (const std::string& child : children) {
      out.push_back(child);
      Walk(handler, child, out);
    }
  }

  HANDLE printer_ = nullptr;
  CDeviceDescription_PlugIn_bin* description_ = nullptr;
  NiceMock<MockDeviceModelMgr> manager_;
};

TEST_F(SamplePrinterTest, DescriptionSetIsLoadedInOrderWithItsIncludes) {
  CDxdFileInfo files(printer_);
  ASSERT_EQ(files.GetCount(), 3u);
  const std::u16string folder = description_->GetFolder();
  EXPECT_EQ(files.GetFile(0), folder + u"qvsample.dxd");
  EXPECT_EQ(files.GetFile(1), folder + u"qvsample.dxdt");
  EXPECT_EQ(files.GetFile(2), folder + u"qvsample.dxds");
  EXPECT_EQ(GetUserRegistryRoot(printer_), u"Software\\QVPF\\QV Sample");

  // Core-mapped features first, then the plug-in's own; the model's file
  // adds its capabilities (pfsst_*) and merges its envelope feeder into InputBin.
  // The special-pages check's flags stand together, in the order of the
  // check's generated list; every other feature in this list.
  Strings features, flags;
  for (const std::string& name : Values(nullptr, "*Feature:"))
    (name.rfind("SP_CNST_", 0) == 0 ? flags : features).push_back(name);
  {
    std::ifstream in(QV_SP_FLAG_LIST);
    Strings generated;
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) generated.push_back(line);
    ASSERT_EQ(generated.size(), 243u);
    EXPECT_EQ(flags, generated);
    const Strings all = Values(nullptr, "*Feature:");
    const auto first = std::find(all.begin(), all.end(), generated.front());
    ASSERT_NE(first, all.end());
    EXPECT_EQ(Strings(first, first + 243), generated);  // one block
    EXPECT_EQ(*(first - 1), "IsOpenAddExceptionsDialog");
  }
  EXPECT_EQ(features,
            (Strings{"RESDLL", "PaperSize", "InputBin", "Orientation", "Duplex", "Resolution", "OutputColor",
                     "PaperType", "Collate", "PJLCollate", "DeviceCollate", "TonerSave", "JobType", "SecurePassword", "JobOwnerName", "HardDisk",
                     "FoldingType", "FoldStaple", "MarginPosition", "StampName", "StampColorIndex",
                     "Zoom", "FitToPaper", "HeaderFooter1", "HeaderFooter2", "HeaderFooter3", "HeaderFooter4",
                     "HeaderFooter5", "HeaderFooter6", "ReverseOrder", "SlipSheets", "SkipBlankPages", "ErrorReport",
                     "PageBorders", "PassThrough", "TrueTypeAsBitmaps", "MultipleUp", "ImageOrder", "PaperMenu",
                     "ContextHelp", "PageLayout", "BookletFinishing", "BindEdge", "DrawOutlines", "PosterMode",
                     "PosterCropMarks", "PaperColor", "JpegEscapeOff",
                     // Watermarks.
                     "wmName", "wmType", "wmText", "wmBitmap", "wmTimeFormat", "wmLogfont", "wmColor", "wmAngle",
                     "wmDensity", "wmScale", "wmPosition", "wmHorizontal", "wmVertical", "wmRepeatOnWholePage",
                     "wmBorder", "Watermark", "WatermarkOptions",
                     // Watermark overlays.
                     "WatermarkFirstPageOnly", "ImageRotation", "MirroringImage", "EnableMixSizePrint",
                     "WaterMarkDefaultList",
                     // Headers and footers.
                     "HFUserNameToPrint", "HFUserNamePosition", "HFUserIDToPrint", "HFUserIDPosition",
                     "HFDocNameToPrint", "HFDocNamePosition", "HFPageNumberToPrint", "HFPageNumberPosition",
                     "HFDateToPrint", "HFDatePosition", "HFTimeToPrint", "HFTimePosition", "HFFont", "HFFontSize",
                     "HFFontBold", "HFFontItalic", "HFFontColor",
                     // Special pages: the stored list, its papers and the add dialogs' values (the check's
                     // flags follow "IsOpenAddExceptionsDialog") and the option its punch rule restricts.
                     "SpecialPagesSummary", "CoverOptions", "CoverPrintingOptions", "BackCoverPrintingOptions",
                     "SPPaperSize", "SPPaperSize2nd", "SPPaperColor", "SPPaperColor2nd", "SPPaperType",
                     "SPPaperType2nd", "InsertOptions", "ExceptionDuplex", "SPTray8Inserter", "SPTray8Inserter2nd",
                     "Units", "InsertQuantity", "InsertPages", "ExceptionPages", "SPCustomPageLength",
                     "SPCustomPageWidth", "SPCustomPageLength2nd", "SPCustomPageWidth2nd", "SPPaperSizeNoChange",
                     "SPPaperColorNoChange", "SPPaperTypeNoChange", "ExceptionDuplexNoChange", "NumberInSequence",
                     "DecimalComma", "Parentheses_Left", "Parentheses_Right", "OpenAddCovers", "OpenAddInserts",
                     "OpenAddExceptions", "IsOpenAddCoversDialog", "IsOpenAddInsertsDialog",
                     "IsOpenAddExceptionsDialog", "Punch",
                     // The special pages' buttons and menus, the custom size, the booklet switch, separators.
                     "SPIncreasePageOrder", "SPDecreasePageOrder", "CoverSelectPaper", "BackCoverSelectPaper",
                     "InsertSelectPaper", "ExceptionSelectPaper", "AddCoversDefaults", "AddInsertsDefaults",
                     "AddExceptionsDefaults", "SPPaperDefaults", "SPPaperDefaults2nd", "SPEdit", "SPDelete", "SPDeleteAll", "SPUndo",
                     "Help", "OK", "Cancel", "SPNoChange", "OpenSPAdvancedPaperSelection", "OpenSPAdvancedPaperSelection2nd",
                     "OpenSpecialPages", "OpenSeparatorsCovers", "OpenTransparencySeparators", "OpenSPSpecifyPaperSize",
                     "OpenSPSpecifyPaperSize2nd",
                     "CustomPageWidth", "CustomPageLength", "BookletLayout", "InsertSeparators",
                     "SeparatorLocation01", "SeparatorLocation02", "SeparatorLocation03", "SeparatorLocation04", "SeparatorLocation05", "SeparatorLocation06", "SeparatorLocation07", "SeparatorLocation08", "SeparatorLocation09", "SeparatorLocation10", "SeparatorLocation11", "SeparatorLocation12", "SeparatorLocation13", "SeparatorLocation14", "SeparatorLocation15", "SeparatorLocation16", "SeparatorLocation17", "SeparatorLocation18", "SeparatorLocation19", "SeparatorLocation20",
                     "IsOpenSeparatorsCoversDialog", "IsOpenTransparencySeparatorsDialog", "PagePicture",
                     "StampSize", "IsDeltaPosActive", "Units_Millimeter", "Units_Inches", "Units_Points", "InputRange",
                     // The custom forms dialog.
                     "CustomFormName", "CustomFormWidth", "CustomFormLength", "ShareCustomForm", "AddCustomForm",
                     "SaveCustomForm", "DeleteCustomForm", "CustomFormListView", "CustomFormSizeInfo",
                     "IsCustomDlgReadyToClose", "DisplayOversizedPaper",
                     // Watermark editing: the dialog's and the tab's values and buttons.
                     "IsNewWatermark", "IsOpenWatermarkDialog", "wmOldName", "wmPreviewPaperSize",
                     "wmPreviewOrientation", "wmPreviewInColor", "UniversalEmphasisPrint",
                     // The print margins dialog and its opener.
                     "SpecifyMargins", "SpecifyMarginsPaperSize", "Margins", "MarginsEntryList",
                     "MarginsEntry_OtherSize", "MarginsEntry1_PaperSize", "MarginsEntry1_Left",
                     "MarginsEntry1_Right", "MarginsEntry1_Top", "MarginsEntry1_Bottom", "MarginsEntry2_PaperSize",
                     "MarginsEntry2_Left", "MarginsEntry2_Right", "MarginsEntry2_Top", "MarginsEntry2_Bottom",
                     "MarginsEntry3_PaperSize", "MarginsEntry3_Left", "MarginsEntry3_Right", "MarginsEntry3_Top",
                     "MarginsEntry3_Bottom", "MarginsEntry4_PaperSize", "MarginsEntry4_Left", "MarginsEntry4_Right",
                     "MarginsEntry4_Top", "MarginsEntry4_Bottom", "MarginsEntry5_PaperSize", "MarginsEntry5_Left",
                     "MarginsEntry5_Right", "MarginsEntry5_Top", "MarginsEntry5_Bottom", "MarginsEntry6_PaperSize",
                     "MarginsEntry6_Left", "MarginsEntry6_Right", "MarginsEntry6_Top", "MarginsEntry6_Bottom",
                     "Margins_Left", "Margins_Right", "Margins_Top", "Margins_Bottom", "OpenMargins",
                     "OpenStampColor", "OpenStampFont",
                     "OpenSelectBitmap", "NewWatermark", "EditWatermark", "DeleteWatermark", "WatermarkDefaults",
                     "WatermarkFormDefaults", "LayoutWatermarkDefaults", "SelectWatermark",
                     // The tree tabs' settings.
                     "Copies", "OffsetStacking", "PageOffset", "OffsetStackingSetup", "PaperTraySelectionMethod", "AdvBannerPage",
                     "AdvBannerBorder", "OpenSpecifyPage", "AdvComment", "OpenVersions", "Defaults", "UsedPSMemory",
                     "JobTimeOut", "AdvUserSetting", "AdvPrinterSetting", "DevmodeEmulationDisplaySwitch",
                     "DontSubstiture", "WaitTimeOut", "MinFontSizeAsOutline", "MaxFontSizeAsBitmap",
                     "WarningDisplaying", "DefaultSource",
                     // Forms, overlays and colour profiles.
                     "FormBrowseFilter", "FormBrowseTitle", "FormFolder", "FormOverlayName", "RegisterForm",
                     "OpenQuillonSettings", "FormBrowse", "SelectOverlay", "ProFileSettings", "ProfileMonitor", "ProfileInputImage",
                     "MonitorICCSetting", "InputImageICCSetting", "ProFileBrowseTitle",
                     // Booklet, folding, poster-booklet, trimmer, shift and envelope-guide dialogs.
                     "OpenBookletCreation", "OpenBookletFinishing", "OpenFolding", "OpenPosterBooklet", "OpenTrimmerSquareFold", "OpenSlotguide", "OpenPrintPosition", "OpenTabMarginShift", "OpenCreep", "OpenAdvancedPaperSelection", "Divide", "SheetsPerSubsets", "MaxBookletNumber", "CenterMargin", "CenterMarginWidth", "CenterMarginInfo", "AdvancedTraySelection", "IsOpenAdvancedTraySelection", "IsOpenBookletCreationDialog", "IsOpenFoldingDialog", "IsOpenPosterBookletDialog", "IsOpenTrimmerSquareFoldDialog", "IsOpenEdgeErasePropPage", "BiFoldSingleTitle", "BiFoldMultipleTitle", "CTriFoldSingleTitle", "ZTriFoldSingleTitle", "PrintPosition", "LeftRightShift", "UpDownShift", "TabMarginShift", "TabMarginShiftValue", "Creep", "CreepPaperType", "CreepSize", "NormalPaperCreepSize", "ThickPaperCreepSize", "CreepMarginSize", "ApplicationZoom", "SpecifyZoomValue", "FitToNewPage", "OutputPaperSize", "BookletTrim", "TrimWidth", "TrimmingSize", "StandardPaperSize", "TrimWidthLongEdgeSize", "BookletOutputPaperSize", "SlotguideStatus", "SlotguidePaperSize", "SlotguidePaperType", "BypassPaperType", "SlotguideSourceTray", "SlotguideObjectType", "SlotguideGuidance", "BypassFeedOrienation", "TrayFeedOrienation",
                     "NupOrientation", "OHPInsertEnabled", "OHPInsertPrint", "BannerSheet", "AddFrontCover", "PrintOnFrontCover", "AddBackCover", "FrontCoverTray", "BackCoverTray", "SeparatorTray", "FormOverlay", "HFPrintedItems", "OutputBin", "MixPageOrientation", "FitToOrientation", "BindPosition", "ZFoldHalfSheetOrientation", "MixSizeInfo_A", "MixSizeInfo_B", "IsOpenMixSizeDialog", "OpenMixedSize", "TargetColor", "AdjustColorBalance", "LowDensity_Cyan", "MiddleDensity_Cyan", "HighDensity_Cyan", "LowDensity_Magenta", "MiddleDensity_Magenta", "HighDensity_Magenta", "LowDensity_Yellow", "MiddleDensity_Yellow", "HighDensity_Yellow", "LowDensity_Black", "MiddleDensity_Black", "HighDensity_Black", "OpenColorBalance", "ColorSwitch", "ElementSettingsMode", "LightnessAll", "ContrastAll", "SaturationAll", "LightnessImage", "ContrastImage", "SaturationImage", "LightnessText", "ContrastText", "SaturationText", "LightnessGraph", "ContrastGraph", "SaturationGraph", "OpenImageSettings", "PrintPositionDefaults", "OpenEdgeErase", "EdgeEraseWidth", "ColorMode", "ImageType",
                     "OpenCustomForm",  // the user's own paper forms
                     // The About box, the installable-options, communication, header-and-footer and font
                     // set-up dialogs and the colour settings sheet: their openers and values.
                     "OpenAbout", "CorporateLogo", "ExecuteWebSite", "OpenInstallableOptions", "InstallableOptions",
                     "SettingsToChange", "OptionsDefault", "AllProp", "NetworkAddress", "OpenBiDiCommunication",
                     "GetPrinterInfomation", "ADCResult", "OpenHeaderFooter", "OpenFontSetup",
                     "FontSetupNotAppFontSize", "OpenColorSettings", "GraphicsMode", "RGBColorCorrection",
                     "CMYKColorCorrection", "ProFileDefaults",
                     "pfsst_FeatureSet", "PDLKind", "Sigilane", "pfsst_TonerSave", "pfsst_ZOVA_SpecialPages",
                     "DocEventCreateJobType", "PrinterPreference", "DocPropFileName", "SecurePrintUserID", "SecurePrintPasscode", "MinDigitPasscode", "MailboxNumber", "MailboxPassword", "OpenPrivateMailBox", "OpenPublicMailBox", "RetrieveDocType", "RetrieveDocName", "DelayedPrintTime", "FormName", "MailNotify", "EMailAddress", "AccountMode", "AccountIDSelection", "SelectAccountingID", "AccountPopup_User", "SpecifyJobOwnerName_User", "JobOwnerName_User", "JobOwnerNamePassword_User", "AccountID_User", "BillingID_User", "BillingIDPassword_User", "AccountPopup_Admin", "SpecifyJobOwnerName_Admin", "JobOwnerName_Admin", "JobOwnerNamePassword_Admin", "AccountID_Admin", "BillingID_Admin", "BillingIDPassword_Admin", "OptionalFeeder", "PJLInfo",
                     // print-time accounting
                     "AccountingSystem", "LaunchWebBrowser", "SpecifyURL", "FileNameOneTime", "JobOwnerName_Popup",
                     "AccountID_Popup", "BillingID_Popup", "JobOwnerNamePassword_Popup", "BillingIDPassword_Popup",
                     "AccountSpecify", "DisplayPreviousAccountSettings_User", "HideJobOwnerName_User",
                     "HideAccountID_User", "DisplayPreviousAccountSettings_Admin", "HideJobOwnerName_Admin",
                     "HideAccountID_Admin", "JobOwnerName_LoginName", "UseJobwarden",
                     // Favourites.
                     "FavoriteDefaultList", "SettingName", "SettingNameSelect", "LoadSettingNameSelect", "FavoriteNameSelect", "Favorites",
                     "FavoriteCommentSave", "FavoriteCurrentSelName", "FavoriteNameEdit", "FavoriteCommentEdit",
                     "SelectFavoriteName", "IsFavoriteChanged", "IsEnableChangeHF", "FavoriteUp", "FavoriteDown",
                     "FavoriteDelete", "OpenFavoriteFileRead", "OpenFavoriteFileSave", "FavoriteFileType",
                     "FavoriteFileFilter", "FavoriteFileReadTitle", "FavoriteFileSaveTitle", "SelectedFormType",
                     // The trays the device reports.
                     "GetTrayInfomation", "pfsst_FeedDirection", "ValidTray", "PaperSize_Tray1", "PaperDirection_Tray1",
                     "PaperType_Tray1", "PaperColor_Tray1", "PaperSize_Tray2", "PaperDirection_Tray2",
                     "PaperType_Tray2", "PaperColor_Tray2",
                     "EditFavorites", "SaveFavorite", "DeleteSetting", "SelectPaper", "SelectFinishing", "InvokeEWS", "LoadSetting", "Corporation",
                     "BiDirectionalCommunication", "HeaderFooterLimit", "StapleInMenu", "1Staple", "PunchHoleInMenu",
                     "2Staple", "HolePunchingSettings", "ZFoldHalfSheet",
                     // The job tab's accounting and address buttons, the accounting defaults.
                     "AccountingSetup", "AccountingDefaults", "EMailSetup", "URLSetup",

                     // The user's own paper forms among the papers.
                     "SelectedFormName", "pfsst_DisplayUserSize",
                     // The device's output method and its mailbox tray.
                     "OutputMethod", "MailboxTray"}));

  DxdNode bin = Feature("InputBin");
  EXPECT_EQ(Values(&bin, "*Option:"), (Strings{"AUTO", "TRAY1", "MANUAL", "ENVFEED"}));
  EXPECT_EQ(Values(&bin, "*DefaultOption:"), Strings{"AUTO"});

  // The defines of the included file expand by dot piece in every file.
  EXPECT_EQ(Value(Feature("PaperSize"), "*Name:"), "RESDLL.StringRes.1001");
  EXPECT_EQ(Value(Option("InputBin", "ENVFEED"), "*Name:"), "RESDLL.StringRes.1213");
  EXPECT_EQ(Value(Feature("pfsst_FeatureSet"), "*DefaultOption:"), "ZAV");
  EXPECT_EQ(Value(Option("pfsst_FeatureSet", "ZAV"), "*CodePage:"), "1252");
  EXPECT_EQ(Values(nullptr, "*MaxLocalForm:"), Strings{"20"});
  EXPECT_EQ(Values(nullptr, "*MaxCommonForm:"), Strings{"10"});
  EXPECT_EQ(Values(nullptr, "*DefaultStringDLL:"), Strings{"StringRes"});
  EXPECT_EQ(Values(nullptr, "*DefaultLayoutDLL:"), Strings{"LayoutRes"});
}

TEST_F(SamplePrinterTest, FeaturesCarryTheirStorageAndCoreMapping) {
  DxdNode duplex = Feature("Duplex");
  EXPECT_EQ(Value(duplex, "*GPDKeywordMap:"), "Duplex");
  EXPECT_EQ(Value(Option("Duplex", "DuplexLongEdge"), "*GPDKeywordMap:"), "VERTICAL");
  EXPECT_EQ(Value(Feature("OutputColor"), "*GPDKeywordMap:"), "ColorMode");
  EXPECT_EQ(Value(Option("OutputColor", "Gray"), "*GPDKeywordMap:"), "MONO");

  DxdNode password = Feature("SecurePassword");
  EXPECT_EQ(Value(password, "*Security:"), "Encrypt");
  EXPECT_EQ(Value(password, "*OEMDataType:"), "OEMDM_MUST");
  EXPECT_EQ(Value(password, "*DataType:"), "STR(16)");
  EXPECT_EQ(Value(password, "*InputType:"), "Text");
  EXPECT_EQ(Value(password, "*DefaultOption:"), "");
  EXPECT_EQ(Value(Feature("JobOwnerName"), "*OEMDataType:"), "EXTERNAL");
  EXPECT_EQ(Value(Feature("HardDisk"), "*Featuretype:"), "PRINTER_PROPERTY");
  EXPECT_EQ(Value(Feature("Resolution"), "*CustomizeFlag:"), "DefaultOption");
  for (const char* own : {"TonerSave", "JobType", "SecurePassword", "JobOwnerName", "HardDisk"}) {
    DxdNode node = Feature(own), map;
    EXPECT_FALSE(CDXDAccess(description_).FindChild(&node, "*GPDKeywordMap:", 0, map)) << own;
  }
}

// A feature whose map names no core feature would silently drop out of the
// model: every map must name a feature, and each option map an option of
// that feature, of the core's description.
TEST_F(SamplePrinterTest, EveryCoreMapNamesWhatTheCoreDescribes) {
  std::ifstream in(std::string(QV_SAMPLE_PRINTER_DIR) + "/qvsample.gpd");
  std::stringstream text;
  text << in.rdbuf();
  const std::string gpd = text.str();
  auto block = [&](const std::string& feature) {
    const size_t at = gpd.find("*Feature: " + feature + "\n");
    if (at == std::string::npos) return std::string();
    return gpd.substr(at, gpd.find("\n*Feature:", at + 1) - at);
  };
  int mapped = 0;
  for (const std::string& name : Values(nullptr, "*Feature:")) {
    DxdNode feature = Feature(name), map;
    CDXDAccess access(description_);
    if (!access.FindChild(&feature, "*GPDKeywordMap:", 0, map)) continue;
    ++mapped;
    const std::string core = block(Value(feature, "*GPDKeywordMap:"));
    ASSERT_FALSE(core.empty()) << name;
    for (const std::string& option : Values(&feature, "*Option:")) {
      const std::string coreOption = Value(Option(name, option), "*GPDKeywordMap:");
      EXPECT_TRUE(core.find("*Option: " + coreOption + " ") != std::string::npos ||
                  core.find("*Option: " + coreOption + "\n") != std::string::npos)
          << name << "." << option << " -> " << coreOption;
    }
  }
  EXPECT_EQ(mapped, 10);
}

TEST_F(SamplePrinterTest, EveryFeatureAndOptionHasItsText) {
  EXPECT_EQ(Text(Feature("PaperSize"), "*Name:"), u"Paper Size");
  EXPECT_EQ(Text(Option("JobType", "SecurePrint"), "*Name:"), u"Secure Print");
  for (const std::string& name : Values(nullptr, "*Feature:")) {
    if (!IsUserSetting(name) || Fixed(name)) continue;
    DxdNode feature = Feature(name);
    EXPECT_NE(Text(feature, "*Name:"), u"") << name;
    for (const std::string& option : Values(&feature, "*Option:"))
      EXPECT_NE(Text(Option(name, option), "*Name:"), u"") << name << "." << option;
  }
}

TEST_F(SamplePrinterTest, ConstraintArraysInDescriptionOrder) {
  EXPECT_EQ(Values(nullptr, "*ConstraintsArray:"),
            (Strings{"SecurePrintNeedsHardDisk", "EnvelopeOneSided", "PosterOnePagePerSheet",
                     "PunchNeedsPunchableCovers", "PagePictureSheet", "PagePicturePortrait", "PagePictureLandscape",
                     "BannerPageNoOffsetSets", "LetterTabTemplateShiftsItsTab", "A4TabTemplateShiftsItsTab",
                     "NoTabShiftShiftsNothing", "OutputPaperFitsThePage",
                     "SameOutputPaperFitsNothing", "EnvelopeFeederMedia", "PunchCheckSetsHoles", "PunchCheckClearsHoles",
                     "HolesSetPunchCheck", "HolesClearPunchCheck", "PreConfig_HardDisk_dimout_True"}));
  DxdNode array;
  CDXDAccess access(description_);
  ASSERT_TRUE(access.FindChildByValue(nullptr, "*ConstraintsArray:", "EnvelopeOneSided", array));
  // Blanks inside the parentheses are dropped by the parser.
  const Strings constraints = Values(&array, "*Constraint:");
  ASSERT_EQ(constraints, (Strings{"LIST(PaperSize.ENV_10,CHANGE,Duplex.None)", "LIST(Duplex.!None,NOTALLOW,NONE)"}));
  Strings items;
  ASSERT_TRUE(description_->SplitList(constraints[0].c_str(), items));
  EXPECT_EQ(items, (Strings{"LIST", "PaperSize.ENV_10", "CHANGE", "Duplex.None"}));
  // Every feature and option a constraint of the description names exists;
  // a number set is one the number's feature takes.
  for (const std::string& name : Values(nullptr, "*ConstraintsArray:")) {
    ASSERT_TRUE(access.FindChildByValue(nullptr, "*ConstraintsArray:", name, array));
    for (const std::string& constraint : Values(&array, "*Constraint:")) {
      ASSERT_TRUE(description_->SplitList(constraint.c_str(), items = {}));
      for (size_t i = 1; i < items.size(); ++i) {
        const size_t dot = items[i].find('.');
        if (dot == std::string::npos) continue;
        std::string option = items[i].substr(dot + 1);
        if (option.rfind('!', 0) == 0) option.erase(0, 1);
        const std::string feature = items[i].substr(0, dot);
        const DxdNode node = Feature(feature);
        std::string input;
        if (access.GetNthValue(&node, "*InputType:", 0, input) && input == "Integer") {
          const long value = std::stol(option);
          EXPECT_GE(value, std::stol(Value(node, "*MinValue:"))) << items[i];
          EXPECT_LE(value, std::stol(Value(node, "*MaxValue:"))) << items[i];
          continue;
        }
        Option(feature, option);
      }
    }
  }
}

TEST_F(SamplePrinterTest, PreConfigurationOfTheDriverSection) {
  EXPECT_EQ(CPreConfigInfo::SectionNameForDriver(GetDriverName(printer_)), u"QV_Sample_Driver");
  CPreConfigInfo preConfig(printer_);
  std::string option;
  ASSERT_TRUE(preConfig.GetEnforcedOption("HardDisk", option));
  EXPECT_EQ(option, "True");
  // The driver's own section, not "DEFAULT" (which says Color).
  ASSERT_TRUE(preConfig.GetDefaultOption("OutputColor", option));
  EXPECT_EQ(option, "Gray");
  ASSERT_TRUE(preConfig.GetDisplay("HardDisk", option));
  EXPECT_EQ(option, "DIMOUT");

  // Merged into the description after its own files: one default entry,
  // the site's, and the arrays that hold the enforced option.
  const DxdNode color = Feature("OutputColor"), disk = Feature("HardDisk");
  EXPECT_EQ(Values(&color, "*DefaultOption:"), Strings{"Gray"});
  EXPECT_EQ(Values(&disk, "*DefaultOption:"), Strings{"True"});
  EXPECT_EQ(Values(nullptr, "*ForcedConstraintsArray:"),
            (Strings{"PreConfig_HardDisk_display_DIMOUT", "PreConfig_HardDisk_enforced_True"}));
  DxdNode forced;
  ASSERT_TRUE(
      CDXDAccess(description_).FindChildByValue(nullptr, "*ForcedConstraintsArray:", "PreConfig_HardDisk_enforced_True",
                                                forced));
  EXPECT_EQ(Values(&forced, "*Constraint:"),
            (Strings{"LIST(HardDisk.!True,SILENTCHANGE,HardDisk.True)", "LIST(AllProp:OPEN,SILENTCHANGE,HardDisk.True)",
                     "LIST(Printing:START,SILENTCHANGE,HardDisk.True)"}));

  // The generated text lived only while it was parsed.
  WCHAR temp[MAX_PATH + 1] = {};
  ASSERT_GT(GetTempPathW(MAX_PATH + 1, temp), 0u);
  WIN32_FIND_DATAW found{};
  const std::u16string pattern = std::u16string(temp) + u"DXD*";
  HANDLE find = FindFirstFileW(pattern.c_str(), &found);
  EXPECT_EQ(find, INVALID_HANDLE_VALUE);
  if (find != INVALID_HANDLE_VALUE) FindClose(find);
}

TEST_F(SamplePrinterTest, CacheIsWrittenAndReloaded) {
  CDxdFileInfo files(printer_);
  EXPECT_EQ(files.GetCacheFilePath(0), description_->GetFolder() + u"QV Sample Driver.dxdc");
  CDxdImage written(files.GetCacheFilePath(0));
  ASSERT_FALSE(written.IsEmpty());
  const std::string parsed = description_->Image().Bytes();
  const std::string cache = written.Bytes();
  EXPECT_EQ(cache.substr(4, 4), "CDXD");
  // Written once, where the driver folder takes it.
  EXPECT_TRUE(CDxdImage(files.GetCacheFilePath(1)).IsEmpty());
  const DWORD hash = DWORD(BYTE(cache[8])) | DWORD(BYTE(cache[9])) << 8 | DWORD(BYTE(cache[10])) << 16 |
                     DWORD(BYTE(cache[11])) << 24;
  // The file set's hash; the description's identity also covers its include.
  EXPECT_EQ(hash, CDXDSingleton::GetInstance()->ComputeHash(files, GetDependentFileByExtension(printer_, u".cfg")));
  const DWORD identity = description_->GetHash();
  EXPECT_NE(hash, identity);
  EXPECT_EQ(cache.substr(12), parsed.substr(12));

  // A new process (a reset singleton) takes the cache, and the
  // description answers as before, pre-configuration included.
  CDXDSingleton::GetInstance()->Reset();
  CDeviceDescription_PlugIn_bin* cached = CDXDSingleton::GetInstance()->GetDescription(printer_);
  ASSERT_NE(cached, nullptr);
  EXPECT_EQ(cached->Image().Bytes(), cache);
  EXPECT_EQ(cached->GetHash(), identity);
  Strings features;
  CDXDAccess(cached).GetValues(nullptr, "*Feature:", features);
  // 18 of watermarks, 38 of special pages and the 243 flags of their check, 29 the document
  // events read, 6 of print-time accounting, 24 of favourites, 4 the watermark overlays read,
  // 17 of headers and footers, 11 of the trays the device reports, the layered page picture, 6 of the
  // stamp size and its box, 46 of the special pages' and separators' dialogs and 5 that open them, 11 of the custom forms
  // dialog, 12 of the print-time user-details popup, 19 of watermark editing, 13 of the Paper/Output tab,
  // 21 of the tree tabs, 13 of the forms and profiles, 53 more of the booklet, folding, poster-booklet, trimmer, shift and envelope-guide dialogs,
  // 50 of the pixel previews and their dialogs, the print-position dialog's defaults button, 2 of the
  // edge-erase page, 4 of the accounting and address dialogs' openers, 3 of the user's own paper forms
  // (the button to them, the chosen form's name, the switch that lists them), 20 of the About,
  // installable-options, communication, header-and-footer and font set-up dialogs and the colour sheet,
  // the output method and the mailbox tray, 37 more of the print margins dialog and its opener, 2 the
  // job header reads of the collation, 3 of the mailbox jobs' dialogs, the overlay dialog's opener and 2
  // of the advanced tray selection, the layout tab's defaults button and the 3 trays of covers and separators,
  // the delayed-print time, the dialogs' Cancel, the offset dialog's page count, the trimmed amount's words
  // and the load dialog's names, the favourites' messages' name for one, and the mark of the user's own
  // preferences, and the document-property file an application's device mode names
  EXPECT_EQ(features.size(),
            51u + 18u + 38u + 243u + 29u + 6u + 24u + 4u + 17u + 11u + 1u + 6u + 46u + 5u + 11u + 12u + 19u + 13u + 21u + 13u + 53u + 50u + 1u + 2u +
                4u + 3u + 20u + 2u + 37u + 2u + 3u + 1u + 2u + 1u + 3u + 1u + 1u + 1u + 2u + 1u + 1u + 1u);
  std::string value;
  DxdNode color;
  DxdNode menu;
  EXPECT_TRUE(CDXDAccess(cached).FindChildByValue(nullptr, "*Menu:", "MN_PaperSize", menu));  // beside the pages
  ASSERT_TRUE(CDXDAccess(cached).FindChildByValue(nullptr, "*Feature:", "OutputColor", color));
  EXPECT_TRUE(CDXDAccess(cached).GetNthValue(&color, "*DefaultOption:", 0, value));
  EXPECT_EQ(value, "Gray");
}

TEST_F(SamplePrinterTest, SheetsPagesAndControls) {
  CLayoutHandler handler;
  ASSERT_TRUE(handler.Init(description_, &manager_));
  List pages;
  EXPECT_TRUE(handler.EnumDescendants("Root", pages, false));
  EXPECT_EQ(pages, (List{"TAB_Setup", "DLG_D071_Margins", "TAB_Quality", "TAB_Job", "DLG_SecurePrint", "TAB_Finishing", "TAB_PageOutput",
                         "SHEET_C004_EdgeErase", "CTAB_C004_EdgeErase", "TAB_T010_SpecialPages", "DLG_D035_AddCovers", "DLG_D036_AddInserts",
                         "DLG_D037_AddExceptions", "TAB_T014_WatermarkForm", "DLG_D026_EditWatermark",
                         "TAB_T003_PaperOutput", "TAB_T017_ImageQuality", "DLG_D022_ColorSettings",
                         "CTAB_C001_ColorCorrection", "CTAB_C002_ProFileSettings", "TAB_T006_LayoutWatermark", "TAB_T007_Advanced",
                         "DLG_D043_SpecifyPage", "TAB_Options",
                         "TAB_T008_AdvancedConfiguration"}));
  List tabs;
  EXPECT_TRUE(handler.EnumTabs("DOCPROP", tabs));
  EXPECT_EQ(tabs, (List{"TAB_Setup", "TAB_Quality", "TAB_Job", "TAB_Finishing", "TAB_PageOutput",
                        "TAB_T010_SpecialPages", "TAB_T014_WatermarkForm", "TAB_T003_PaperOutput",
                        "TAB_T017_ImageQuality", "TAB_T006_LayoutWatermark", "TAB_T007_Advanced"}));
  List top;
  EXPECT_TRUE(handler.EnumTopLevels("DOCPROP", top));
  EXPECT_EQ(top, (List{"CTAB_C001_ColorCorrection", "CTAB_C002_ProFileSettings", "CTAB_C004_EdgeErase",
                       "DLG_D022_ColorSettings", "DLG_D026_EditWatermark", "DLG_D035_AddCovers", "DLG_D036_AddInserts",
                       "DLG_D037_AddExceptions", "DLG_D043_SpecifyPage", "DLG_D071_Margins", "DLG_SecurePrint", "SHEET_C004_EdgeErase", "TAB_Finishing", "TAB_Job", "TAB_PageOutput",
                       "TAB_Quality", "TAB_Setup", "TAB_T003_PaperOutput", "TAB_T006_LayoutWatermark", "TAB_T007_Advanced",
                       "TAB_T010_SpecialPages", "TAB_T014_WatermarkForm", "TAB_T017_ImageQuality"}));
  tabs.clear();
  EXPECT_TRUE(handler.EnumTabs("DEVPROP", tabs));
  EXPECT_EQ(tabs, (List{"TAB_Options", "TAB_T008_AdvancedConfiguration"}));

  List setup;
  EXPECT_TRUE(handler.EnumLayout("TAB_Setup", setup, true));
  EXPECT_EQ(setup, (List{"CMB_PaperSize", "BTN_Setup_CustomForm", "BTN_Setup_Margins", "CMB_T016_InputBin", "GRP_Orientation", "BMP_Orientation", "BMP_PageLayers", "CMB_Duplex",
                         "CMB_MediaType", "CMB_PaperColor", "CHK_Collate", "BTN_PaperMenu", "GRP_PaperSize"}));
  EXPECT_EQ(handler.GetLayoutTypeID("CMB_PaperSize"), 9);
  EXPECT_EQ(handler.GetLayoutTypeID("GRP_Orientation"), 16);
  EXPECT_EQ(handler.GetLayoutLevel("RB_Landscape"), 3);
  // The menus stand at the top of the layout, beside the pages.
  List menu;
  EXPECT_TRUE(handler.EnumLayout("MN_PaperSize", menu, true));
  EXPECT_EQ(menu, (List{"MI_PaperSizes", "MS_PaperSize", "MI_PaperInDevice"}));
  EXPECT_EQ(handler.GetLayoutTypeID("MN_PaperSize"), 24);
  EXPECT_EQ(handler.GetLayoutTypeID("MS_PaperSize"), 26);
  EXPECT_EQ(handler.GetLayoutTypeID("MI_ContextHelp"), 25);
  // The special-pages tab: the list, its buttons and the add pictures; the
  // add dialogs' paper menus lead with the no-change entry where several
  // pages may be edited at once.
  List special;
  EXPECT_TRUE(handler.EnumLayout("TAB_T010_SpecialPages", special, true));
  EXPECT_EQ(special, (List{"LST_T010_SpecialPagesSummary", "BTN_T010_SpecialPagesEdit", "BTN_T010_SpecialPagesDelete",
                           "BTN_T010_SpecialPagesDeleteAll", "BTN_T010_IncreasePageOrder",
                           "BTN_T010_DecreasePageOrder", "BTN_T010_SpecialPagesUndo", "BTN_T010_SpecialPagesHelp",
                           "BTN_T010_AddCovers", "BTN_T010_AddInserts", "BTN_T010_AddExceptions",
                           "BMP_T010_AddCovers", "BMP_T010_AddInserts", "BMP_T010_AddExceptions",
                           "BTN_T010_SpecialPages", "BTN_T010_SeparatorsCovers"}));
  EXPECT_EQ(handler.GetLayoutTypeID("BMP_D045_AddCovers"), 21);
  menu.clear();
  EXPECT_TRUE(handler.EnumLayout("MN_InsertSelectPaper", menu, true));
  EXPECT_EQ(menu, (List{"MI_SPNoChange", "MI_InsertPaperSize", "MS_InsertSelectPaper1", "MI_InsertPaperColor",
                        "MS_InsertSelectPaper2", "MI_InsertPaperType", "MS_InsertSelectPaper3", "MI_SPTray8Inserter",
                        "MI_SPPaperInDevice"}));
  EXPECT_EQ(handler.GetLayoutTypeID("RBN_T006_PageLayout"), 15);

  // Every feature the user sets has a control on one of the pages or on a
  // dialog that a button there opens, and every control's feature is one of
  // the description.
  std::set<std::string> bound;
  std::vector<std::string> dialogs;
  std::set<std::string> opened;
  const auto opens = [&](const std::string& f) {
    DxdNode feature = Feature(f), action;
    CDXDAccess access(description_);
    std::string kind, target;
    if (access.GetNthValue(&feature, "*Action:", 0, kind) && kind == "OpenDialog" &&
        access.FindChild(&feature, "*Action:", 0, action) && access.GetNthValue(&action, "*Target:", 0, target) &&
        std::find(pages.begin(), pages.end(), target) == pages.end() && opened.insert(target).second)
      dialogs.push_back(target);
  };
  for (size_t next = 0; next <= dialogs.size(); ++next) {
    const bool onPages = next == 0;
    Strings elements;
    if (onPages) {
      for (const std::string& page : pages) {
        Strings inside;
        Walk(handler, page, inside);
        // A sheet of pages has no controls of its own.
        if (handler.GetLayoutTypeID(page) != 3) {
          EXPECT_FALSE(inside.empty()) << page;
        }
        elements.insert(elements.end(), inside.begin(), inside.end());
      }
    } else {
      Walk(handler, dialogs[next - 1], elements);
    }
    for (const std::string& element : elements) {
      Strings features;
      EXPECT_TRUE(handler.GetFeatures(element, features));
      for (const std::string& f : features) {
        Feature(f);
        opens(f);
        // A button's own action feature is no setting; the special pages'
        // record is shown by its list, page by page, the watermark settings
        // by the watermark page's list and dialog.
        if (!Fixed(f) && f != "SpecialPagesSummary" && IsUserSetting(f)) bound.insert(f);
      }
    }
  }
  std::set<std::string> settable;
  for (const std::string& f : Values(nullptr, "*Feature:"))
    if (IsUserSetting(f) && !Fixed(f)) settable.insert(f);
  EXPECT_EQ(bound, settable);
}

TEST_F(SamplePrinterTest, SwitchFollowsTheJobType) {
  CLayoutHandler handler;
  ASSERT_TRUE(handler.Init(description_, &manager_));
  std::string feature;
  // Without a current job type the switch has nothing to say.
  EXPECT_FALSE(handler.GetFeature("BTN_JobDetails", feature));
  SetOption("JobType", "SecurePrint");
  ASSERT_TRUE(handler.GetFeature("BTN_JobDetails", feature));
  EXPECT_EQ(feature, "SecurePassword");
  EXPECT_EQ(handler.GetLayoutAttrID("*HelpTopic:", "BTN_JobDetails"), "secure_print");
  SetOption("JobType", "SamplePrint");
  ASSERT_TRUE(handler.GetFeature("BTN_JobDetails", feature));
  EXPECT_EQ(feature, "Help");
  EXPECT_EQ(handler.GetLayoutAttrID("*HelpTopic:", "BTN_JobDetails"), "job_type");
  SetOption("OutputColor", "Gray");
  EXPECT_EQ(handler.GetLayoutAttrID("*HelpTopic:", "CHK_TonerSave"), "toner_save_gray");
  Strings features;
  EXPECT_TRUE(handler.GetFeatures("BTN_JobDetails", features));
  EXPECT_EQ(features, (Strings{"Help", "SecurePassword"}));
}

TEST_F(SamplePrinterTest, ResourcesResolveThroughTheResourceHandler) {
  CLayoutHandler handler;
  ASSERT_TRUE(handler.Init(description_, &manager_));
  List libraries;
  EXPECT_TRUE(handler.EnumResourceDlls(libraries));
  EXPECT_EQ(libraries, List{"QVSRES.DLL"});
  std::u16string library;
  EXPECT_TRUE(handler.GetDefaultResourceDll("String", library));
  EXPECT_EQ(library, u"QVSRES.DLL");

  library.clear();
  LONG id = 0;
  ASSERT_TRUE(handler.GetResource("TAB_Setup", "Title", library, id));
  EXPECT_EQ(library, u"QVSRES.DLL");
  EXPECT_EQ(id, 2001);
  CResourceHandler resources(description_->GetFolder());
  std::u16string text;
  ASSERT_TRUE(resources.LoadStringFromDlls(library, UINT(id), text));
  EXPECT_EQ(text, u"Setup");

  // Every page's title and template, and every element's label, are in the
  // library.
  HMODULE module = LoadLibraryExW((description_->GetFolder() + library).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(module, nullptr);
  List pages;
  handler.EnumDescendants("Root", pages, false);
  for (const std::string& page : pages) {
    // The tree tabs are the common UI's own page: no template of theirs.
    if (page == "TAB_T007_Advanced" || page == "TAB_T008_AdvancedConfiguration") continue;
    ASSERT_TRUE(handler.GetResource(page, "Resource", library, id)) << page;
    EXPECT_NE(FindResourceW(module, MAKEINTRESOURCEW(id), RT_DIALOG), nullptr) << page;
    ASSERT_TRUE(handler.GetResource(page, "Title", library, id)) << page;
    EXPECT_TRUE(resources.LoadStringFromDlls(library, UINT(id), text = u"")) << page;
    Strings elements;
    Walk(handler, page, elements);
    for (const std::string& element : elements) {
      if (!handler.GetResource(element, "Name", library, id)) continue;
      EXPECT_TRUE(resources.LoadStringFromDlls(library, UINT(id), text = u"")) << element;
    }
  }
  // The About box names the architecture this driver was built for.
  ASSERT_TRUE(resources.LoadStringFromDlls(u"QVSRES.DLL", 8305, text = u""));
  EXPECT_EQ(text, sizeof(void*) == 4 ? u"for x86" : u"for x64");
  FreeLibrary(module);
}

}  // namespace
