// The built program as a user runs it, each command a process of its own on
// this test's machine folder: the settings through the driver's plug-in, its
// constraints and stores, and its compiled description cache.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "qvhost_testing.h"
#include "stand/clock.h"
#include "stand/sysinfo.h"
#include "stand/testing.h"

namespace {

namespace fs = std::filesystem;

using QvHostTesting::Output;
using QvHostTesting::Slurp;

// Lines "  N = value" of "items", by item number.
std::map<int, std::string> ItemValues(const std::string& out) {
  std::map<int, std::string> values;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    const size_t eq = line.find(" = ");
    // Item lines are told from the heading by their two leading spaces. In "  20 = 600" the
    // separator is found at 4, so the number is the 2 characters from 2, "20", and the value
    // starts at 7, "600". The first " = " counts, so a text that itself holds " = " stays whole,
    // and texts keep their quotes. std::stoi throws on an indented line whose name is no number,
    // so this fits the output of "items" and not that of "show".
    if (line.rfind("  ", 0) == 0 && eq != std::string::npos) values[std::stoi(line.substr(2, eq - 2))] = line.substr(eq + 3);
  }
  return values;
}

// The cases run commands through Qv and look at the exit code, stdout and stderr. The installed
// driver's files and its description cache lie under Machine(), so DriverFolder and Caches find
// them by walking that tree. Shown and Items turn a command's output into maps, for cases that
// check single values and not the whole text.
class QvHostDriverTest : public QvHostTesting::CommandTest {
 protected:
  Output Qv(const std::vector<std::string>& args) { return QvHostTesting::RunInProcess(args); }
  // Used by cases that change something before the install, such as the locale or whether modules
  // stay loaded; several others call QvHostTesting::InstallTheSample. ASSERT_EQ leaves just this
  // helper, so after a failed install the calling case still goes on to its next step.
  void Install() {
    Output o = Qv({"install"});
    ASSERT_EQ(o.code, 0) << o.err;
  }
  // Feature -> value, from the feature lines of "show".
  std::map<std::string, std::string> Shown() {
    // ASSERT_ macros need a function that returns void, so a failed "show" is recorded with
    // EXPECT_EQ and whatever it printed is still parsed. A feature that is not in the map reads as
    // an empty string through operator[], which then fails the caller's comparison.
    Output o = Qv({"show"});
    EXPECT_EQ(o.code, 0) << o.err;
    return QvHostTesting::FeatureValues(o.out);
  }
  // Item -> value, from "items" run with `args`.
  std::map<int, std::string> Items(std::vector<std::string> args = {}) {
    // The list is taken by value, so the command word can go in front without touching the
    // caller's copy: Items({"--defaults"}) runs "items --defaults".
    args.insert(args.begin(), "items");
    Output o = Qv(args);
    EXPECT_EQ(o.code, 0) << o.err;
    return ItemValues(o.out);
  }
  // The installed driver's folder, where its files and the cache live.
  std::string DriverFolder() {
    // The first qvsample.dxd met decides, and the order of a directory walk is unspecified. The
    // answer is therefore clear as long as one copy lies under Machine(); a case that copies whole
    // driver folders into it cannot tell which folder it would get. Without a copy the result is
    // empty.
    for (const auto& e : fs::recursive_directory_iterator(Machine()))
      if (e.path().filename() == "qvsample.dxd") return e.path().parent_path().string();
    return "";
  }
  std::vector<fs::path> Caches() {
    // Collects the compiled descriptions in no particular order; an empty result means that no
    // cache file exists under the machine folder.
    std::vector<fs::path> found;
    for (const auto& e : fs::recursive_directory_iterator(Machine()))
      if (e.path().extension() == ".dxdc") found.push_back(e.path());
    return found;
  }
};

// A timestamp no write can leave behind, so a rewrite shows.
void MarkOld(const fs::path& p) {
  // 24 * 365 * 20 hours put the file twenty years back. A case marks the cache, runs a command and
  // asks IsMarkedOld: still old means that the command left the file alone, recent means that it
  // wrote it.
  fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::hours(24 * 365 * 20));
}
// The line is drawn at ten years, half way between a marked file and one just written, so neither
// the file system's timestamp resolution nor the time a case takes can blur the answer.
bool IsMarkedOld(const fs::path& p) {
  return fs::last_write_time(p) < fs::file_time_type::clock::now() - std::chrono::hours(24 * 365 * 10);
}

// A feature line holds the name, the value, the sheet and tab, the label and the options, with *
// on the current one and ! on those the constraints rule out, or the word "text" for free text.
// Features on no sheet come last under [-], and buttons are listed by name because they hold no
// setting. The password's value is replaced by (hidden). As the whole output is compared, a
// feature, option or label changed in the sample has to be changed here too.
TEST_F(QvHostDriverTest, ShowListsTheDriversFeaturesBySheetAndTab) {
  Stand::SetLocaleValue(LOCALE_IPAPERSIZE, u"9");  // an A4 locale: the first paper is A4
  // Comes after the locale is set, because the listing expects A4 as the current paper although
  // LETTER stands first among the options.
  Install();
  Output o = Qv({"show"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.err, "");
  // Byte for byte: scripts read these lines.
  EXPECT_EQ(o.out,
            "Printer \"QV Sample Printer\" (driver \"QV Sample Driver\"), showing the driver's defaults:\n"
            "[DOCPROP/TAB_Setup] \"Setup\"\n"
            "  PaperSize = A4 [DOCPROP/TAB_Setup] \"Paper Size\": LETTER \"Letter\", LEGAL \"Legal\", *A4 \"A4\", A5 \"A5\", ENV_10 \"Envelope #10\", A3 \"A3\", SpecifySize \"Custom Size\"\n"
            "  InputBin = AUTO [DOCPROP/TAB_Setup] \"Paper Source\": *AUTO \"Auto Select\", TRAY1 \"Tray 1\", MANUAL \"Manual Feed\", ENVFEED \"Envelope Feeder\"\n"
            "  Orientation = Portrait [DOCPROP/TAB_Setup] \"Orientation\": *Portrait \"Portrait\", Landscape \"Landscape\"\n"
            "  Duplex = None [DOCPROP/TAB_Setup] \"Two-Sided Printing\": *None \"Off\", DuplexLongEdge \"Long Edge\", DuplexShortEdge \"Short Edge\"\n"
            "  PaperType = Plain [DOCPROP/TAB_Setup] \"Media Type\": *Plain \"Plain\", OHP \"Transparency\", Thick1 \"Thick\", Thin \"Thin\", Tab1 \"Tab 1\", Tab2 \"Tab 2\", PrePrinted \"Pre-printed\"\n"
            "  Collate = OFF [DOCPROP/TAB_Setup] \"Collate\": *OFF \"Uncollated\", ON \"Collated\"\n"
            "  PaperColor = Auto [DOCPROP/TAB_Setup] \"Paper Colour\": White \"White\", Blue \"Blue\", Yellow \"Yellow\", Green \"Green\", Pink \"Pink\", Clear \"Clear\", Ivory \"Ivory\", Gray \"Grey\", Buff \"Buff\", Goldenrod \"Goldenrod\", Red \"Red\", Orange \"Orange\", Custom01 \"Custom 1\", Custom02 \"Custom 2\", Custom03 \"Custom 3\", Custom04 \"Custom 4\", Custom05 \"Custom 5\", Other \"Other\", *Auto \"Auto\"\n"
            "  SpecifyMargins = Off [DOCPROP/TAB_Setup] \"Specify margins\": *Off \"Off\", On \"On\"\n"
            "  SpecifyMarginsPaperSize = Off [DOCPROP/TAB_Setup] \"Margins per paper size\": *Off \"Off\", On \"On\"\n"
            "  Margins = Standard [DOCPROP/TAB_Setup] \"Margins not specified\": *Standard \"Printer's margins\", None \"None\"\n"
            "  MarginsEntry_OtherSize = NotDefined [DOCPROP/TAB_Setup] \"Other sizes\": *NotDefined \"Not defined\"\n"
            "  MarginsEntry1_PaperSize = \"LETTER\" [DOCPROP/TAB_Setup] \"Paper size\": text\n"
            "  MarginsEntry1_Left = \"50\" [DOCPROP/TAB_Setup] \"Left\": text\n"
            "  MarginsEntry1_Right = \"50\" [DOCPROP/TAB_Setup] \"Right\": text\n"
            "  MarginsEntry1_Top = \"50\" [DOCPROP/TAB_Setup] \"Top\": text\n"
            "  MarginsEntry1_Bottom = \"50\" [DOCPROP/TAB_Setup] \"Bottom\": text\n"
            "  MarginsEntry2_PaperSize = \"NotDefined\" [DOCPROP/TAB_Setup] \"Paper size\": text\n"
            "  MarginsEntry2_Left = \"50\" [DOCPROP/TAB_Setup] \"Left\": text\n"
            "  MarginsEntry2_Right = \"50\" [DOCPROP/TAB_Setup] \"Right\": text\n"
            "  MarginsEntry2_Top = \"50\" [DOCPROP/TAB_Setup] \"Top\": text\n"
            "  MarginsEntry2_Bottom = \"50\" [DOCPROP/TAB_Setup] \"Bottom\": text\n"
            "  MarginsEntry3_PaperSize = \"NotDefined\" [DOCPROP/TAB_Setup] \"Paper size\": text\n"
            "  MarginsEntry3_Left = \"50\" [DOCPROP/TAB_Setup] \"Left\": text\n"
            "  MarginsEntry3_Right = \"50\" [DOCPROP/TAB_Setup] \"Right\": text\n"
            "  MarginsEntry3_Top = \"50\" [DOCPROP/TAB_Setup] \"Top\": text\n"
            "  MarginsEntry3_Bottom = \"50\" [DOCPROP/TAB_Setup] \"Bottom\": text\n"
            "  MarginsEntry4_PaperSize = \"NotDefined\" [DOCPROP/TAB_Setup] \"Paper size\": text\n"
            "  MarginsEntry4_Left = \"50\" [DOCPROP/TAB_Setup] \"Left\": text\n"
            "  MarginsEntry4_Right = \"50\" [DOCPROP/TAB_Setup] \"Right\": text\n"
            "  MarginsEntry4_Top = \"50\" [DOCPROP/TAB_Setup] \"Top\": text\n"
            "  MarginsEntry4_Bottom = \"50\" [DOCPROP/TAB_Setup] \"Bottom\": text\n"
            "  MarginsEntry5_PaperSize = \"NotDefined\" [DOCPROP/TAB_Setup] \"Paper size\": text\n"
            "  MarginsEntry5_Left = \"50\" [DOCPROP/TAB_Setup] \"Left\": text\n"
            "  MarginsEntry5_Right = \"50\" [DOCPROP/TAB_Setup] \"Right\": text\n"
            "  MarginsEntry5_Top = \"50\" [DOCPROP/TAB_Setup] \"Top\": text\n"
            "  MarginsEntry5_Bottom = \"50\" [DOCPROP/TAB_Setup] \"Bottom\": text\n"
            "  MarginsEntry6_PaperSize = \"NotDefined\" [DOCPROP/TAB_Setup] \"Paper size\": text\n"
            "  MarginsEntry6_Left = \"50\" [DOCPROP/TAB_Setup] \"Left\": text\n"
            "  MarginsEntry6_Right = \"50\" [DOCPROP/TAB_Setup] \"Right\": text\n"
            "  MarginsEntry6_Top = \"50\" [DOCPROP/TAB_Setup] \"Top\": text\n"
            "  MarginsEntry6_Bottom = \"50\" [DOCPROP/TAB_Setup] \"Bottom\": text\n"
            "  Margins_Left = \"50\" [DOCPROP/TAB_Setup] \"Left\": text\n"
            "  Margins_Right = \"50\" [DOCPROP/TAB_Setup] \"Right\": text\n"
            "  Margins_Top = \"50\" [DOCPROP/TAB_Setup] \"Top\": text\n"
            "  Margins_Bottom = \"50\" [DOCPROP/TAB_Setup] \"Bottom\": text\n"
            "  (buttons, not settings: PaperMenu)\n"
            "[DOCPROP/TAB_Quality] \"Quality\"\n"
            "  Resolution = dpi600 [DOCPROP/TAB_Quality] \"Print Quality\": dpi300 \"300 dpi\", *dpi600 \"600 dpi\", dpi1200 \"1200 dpi\"\n"
            "  OutputColor = Gray [DOCPROP/TAB_Quality] \"Colour Mode\": *Gray \"Greyscale\", Color \"Colour\"\n"
            "  TonerSave = Off [DOCPROP/TAB_Quality] \"Toner Save\": *Off \"Off\", On \"On\"\n"
            "[DOCPROP/TAB_Job] \"Job\"\n"
            "  JobType = NormalPrint [DOCPROP/TAB_Job] \"Job Type\": *NormalPrint \"Normal Print\", SecurePrint \"Secure Print\", SamplePrint \"Sample Print\", Form \"Background Form\", "
            "SaveToMailBox \"Save to Mailbox\", PrivateMailBox \"Private Mailbox\", PublicMailBox \"Public Mailbox\", DelayedPrint \"Delayed Print\"\n"
            "  SecurePassword = (hidden) [DOCPROP/TAB_Job] \"PIN\": text\n"
            "  JobOwnerName = \"\" [DOCPROP/TAB_Job] \"Job Owner\": text\n"
            "  ApplicationZoom = Off [DOCPROP/TAB_Job] \"Application zoom\": *Off \"Off\", On \"On\"\n"
            "  SpecifyZoomValue = \"100\" [DOCPROP/TAB_Job] \"Zoom\": text\n"
            "  SecurePrintUserID = \"\" [DOCPROP/TAB_Job] \"Secure Print User ID\": text\n"
            "  SecurePrintPasscode = \"\" [DOCPROP/TAB_Job] \"Passcode\": text\n"
            "  MailboxNumber = \"1\" [DOCPROP/TAB_Job] \"Mailbox Number\": text\n"
            "  DelayedPrintTime = \"0\" [DOCPROP/TAB_Job] \"Print Time\": text\n"
            "  FormName = \"\" [DOCPROP/TAB_Job] \"Form Name\": text\n"
            "  (buttons, not settings: Help, OpenPrivateMailBox, OpenPublicMailBox, EditFavorites, SaveFavorite, AccountingSetup, "
            "EMailSetup, URLSetup)\n"
            "[DOCPROP/TAB_Finishing] \"Finishing\"\n"
            "  FoldingType = Off [DOCPROP/TAB_Finishing] \"Folding\": *Off \"Off\", BiFoldSingleInside \"Half Fold, Inside\", BiFoldSingleOutside \"Half Fold, Outside\", BiFoldMutiple \"Half Fold, Several Sheets\", BiFoldAndStapleMultiple \"Half Fold and Staple, Several Sheets\", CTriFoldSingleInside \"Letter Fold, Inside\", CTriFoldSingleOutside \"Letter Fold, Outside\", ZTriFoldSingleInside \"Z-Fold, Inside\", ZTriFoldSingleOutside \"Z-Fold, Outside\"\n"
            "  FoldStaple = Off [DOCPROP/TAB_Finishing] \"Staple Folded Sets\": *Off \"Off\", On \"On\"\n"
            "  MarginPosition = None [DOCPROP/TAB_Finishing] \"Binding Margin\": *None \"None\", Position1 \"Position 1\", Position2 \"Position 2\", Position3 \"Position 3\", Position4 \"Position 4\", Position5 \"Position 5\", Position6 \"Position 6\", Position7 \"Position 7\", Position8 \"Position 8\"\n"
            "  StampName = \"\" [DOCPROP/TAB_Finishing] \"Stamp\": text\n"
            "  StampColorIndex = Black [DOCPROP/TAB_Finishing] \"Stamp Colour\": *Black \"Black\", Red \"Red\", Blue "
            "\"Blue\"\n"
            "  MultipleUp = None [DOCPROP/TAB_Finishing] \"Pages per Sheet\": *None \"1\", 2Up \"2\", 4Up \"4\"\n"
            "  Punch = Off [DOCPROP/TAB_Finishing] \"Punch\": *Off \"Off\", On \"On\"\n"
            "  StampSize = \"12\" [DOCPROP/TAB_Finishing] \"Stamp Size\": text\n"
            "  StapleInMenu = Off [DOCPROP/TAB_Finishing] \"Staple\": *Off \"Off\", Staple1 \"One Staple\", Staple2 \"Two Staples\", Staple4 \"Four Staples\"\n"
            "[DOCPROP/TAB_PageOutput] \"Page Output\"\n"
            "  Zoom = OFF [DOCPROP/TAB_PageOutput] \"Zoom\": *OFF \"Off\", ON \"On\"\n"
            "  FitToPaper = OFF [DOCPROP/TAB_PageOutput] \"Fit to Paper\": *OFF \"Off\", ON \"On\"\n"
            "  HeaderFooter1 = OFF [DOCPROP/TAB_PageOutput] \"Header/Footer: User Name\": *OFF \"Off\", ON \"On\"\n"
            "  HeaderFooter2 = OFF [DOCPROP/TAB_PageOutput] \"Header/Footer: User ID\": *OFF \"Off\", ON \"On\"\n"
            "  HeaderFooter3 = OFF [DOCPROP/TAB_PageOutput] \"Header/Footer: Document Name\": *OFF \"Off\", ON \"On\"\n"
            "  HeaderFooter4 = OFF [DOCPROP/TAB_PageOutput] \"Header/Footer: Page Number\": *OFF \"Off\", ON \"On\"\n"
            "  HeaderFooter5 = OFF [DOCPROP/TAB_PageOutput] \"Header/Footer: Date\": *OFF \"Off\", ON \"On\"\n"
            "  HeaderFooter6 = OFF [DOCPROP/TAB_PageOutput] \"Header/Footer: Time\": *OFF \"Off\", ON \"On\"\n"
            "  ReverseOrder = OFF [DOCPROP/TAB_PageOutput] \"Reverse Order\": *OFF \"Off\", ON \"On\"\n"
            "  SlipSheets = OFF [DOCPROP/TAB_PageOutput] \"Slip Sheets\": *OFF \"Off\", ON \"On\"\n"
            "  SkipBlankPages = OFF [DOCPROP/TAB_PageOutput] \"Skip Blank Pages\": *OFF \"Off\", ON \"On\"\n"
            "  ErrorReport = OFF [DOCPROP/TAB_PageOutput] \"Error Report\": *OFF \"Off\", ON \"On\"\n"
            "  PageBorders = OFF [DOCPROP/TAB_PageOutput] \"Page Borders\": *OFF \"Off\", ON \"On\"\n"
            "  PassThrough = OFF [DOCPROP/TAB_PageOutput] \"Pass-Through Printing\": *OFF \"Off\", ON \"On\"\n"
            "  TrueTypeAsBitmaps = OFF [DOCPROP/TAB_PageOutput] \"TrueType Fonts as Bitmaps\": *OFF \"Off\", ON \"On\"\n"
            "  ImageOrder = Regular_Horz [DOCPROP/TAB_PageOutput] \"Page Order\": *Regular_Horz \"Right, then Down\", Regular_Vert \"Down, then Right\", Converse_Horz \"Left, then Down\", Converse_Vert \"Down, then Left\"\n"
            "  PageLayout = None [DOCPROP/TAB_PageOutput] \"Page Layout\": *None \"Off\", Booklet \"Booklet\", Poster \"Poster\"\n"
            "  BookletFinishing = Off [DOCPROP/TAB_PageOutput] \"Booklet Finishing\": *Off \"Off\", FoldAndStaple \"Fold and Staple\", Fold \"Fold\"\n"
            "  BindEdge = LeftTop [DOCPROP/TAB_PageOutput] \"Binding Edge\": *LeftTop \"Left or Top\", RightBottom \"Right or Bottom\"\n"
            "  DrawOutlines = Off [DOCPROP/TAB_PageOutput] \"Page Outlines\": *Off \"Off\", On \"On\"\n"
            "  PosterMode = 2x2 [DOCPROP/TAB_PageOutput] \"Poster Size\": 1x2 \"1 x 2\", 1x3 \"1 x 3\", 1x4 \"1 x 4\", *2x2 \"2 x 2\", 3x3 \"3 x 3\", 4x4 \"4 x 4\"\n"
            "  PosterCropMarks = Off [DOCPROP/TAB_PageOutput] \"Poster Crop Marks\": *Off \"Off\", On \"On\"\n"
            "  JpegEscapeOff = OFF [DOCPROP/TAB_PageOutput] \"Refuse Application JPEG Images\": *OFF \"Off\", ON \"On\"\n"
            "  Divide = NoSubsets [DOCPROP/TAB_PageOutput] \"Subsets\": *NoSubsets \"No subsets\", AutoSubsets \"Automatic subsets\", CustomSubsets \"Custom subsets\"\n"
            "  SheetsPerSubsets = \"5\" [DOCPROP/TAB_PageOutput] \"Sheets per subset\": text\n"
            "  EdgeEraseWidth = \"0\" [DOCPROP/TAB_PageOutput] \"Edge Erase\": text\n"
            "[DOCPROP/TAB_T010_SpecialPages] \"Special Pages\"\n"
            "  SPPaperSize = A4 [DOCPROP/TAB_T010_SpecialPages] \"Paper Size\": LETTER \"Letter\", LEGAL \"Legal\", *A4 \"A4\", A5 \"A5\", SpecifySize \"Custom Size\"\n"
            "  SPPaperSize2nd = A4 [DOCPROP/TAB_T010_SpecialPages] \"Paper Size\": LETTER \"Letter\", LEGAL \"Legal\", *A4 \"A4\", A5 \"A5\", SpecifySize \"Custom Size\"\n"
            "  OpenAddCovers = Off [DOCPROP/TAB_T010_SpecialPages] \"Add Covers\": *Off \"Off\", On \"On\"\n"
            "  OpenAddInserts = Off [DOCPROP/TAB_T010_SpecialPages] \"Add Inserts\": *Off \"Off\", On \"On\"\n"
            "  OpenAddExceptions = Off [DOCPROP/TAB_T010_SpecialPages] \"Add Exceptions\": *Off \"Off\", On \"On\"\n"
            "  (buttons, not settings: SPIncreasePageOrder, SPDecreasePageOrder, CoverSelectPaper, BackCoverSelectPaper, InsertSelectPaper, ExceptionSelectPaper, AddCoversDefaults, AddInsertsDefaults, AddExceptionsDefaults, SPEdit, SPDelete, SPDeleteAll, SPUndo, OK)\n"
            "[DOCPROP/TAB_T014_WatermarkForm] \"Watermark\"\n"
            "  FormOverlayName = \"\" [DOCPROP/TAB_T014_WatermarkForm] \"Overlay Name\": text\n"
            "  (buttons, not settings: RegisterForm, OpenQuillonSettings, SelectOverlay)\n"
            "[DOCPROP/TAB_T003_PaperOutput] \"Paper/Output\"\n"
            "  FavoriteCurrentSelName = \"\" [DOCPROP/TAB_T003_PaperOutput] \"Current favourite\": text\n"
            "  BiDirectionalCommunication = Off [DOCPROP/TAB_T003_PaperOutput] \"Communication\": *Off \"Off\", On "
            "\"On\"\n"
            "  OutputMethod = None [DOCPROP/TAB_T003_PaperOutput] \"Output Method\": *None \"Printer Default\", FaceUp \"Face Up\", MailBin1 \"Mailbox 1\", MailBin2 \"Mailbox 2\"\n"
            "  (buttons, not settings: Defaults, SelectPaper, SelectFinishing, InvokeEWS, LoadSetting, Corporation)\n"
            "[DOCPROP/TAB_T017_ImageQuality] \"Image Quality\"\n"
            "  ProFileSettings = Driver [DOCPROP/TAB_T017_ImageQuality] \"Colour Matching\": *Driver \"Driver\", ICCFile \"ICC Profile Files\"\n"
            "  ProfileMonitor = None [DOCPROP/TAB_T017_ImageQuality] \"Monitor Profile\": *None \"None\", FileName \"Profile File\"\n"
            "  ProfileInputImage = Monitor [DOCPROP/TAB_T017_ImageQuality] \"Input Image Profile\": *Monitor \"Same as Monitor\", FileName \"Profile File\"\n"
            "  ElementSettingsMode = All [DOCPROP/TAB_T017_ImageQuality] \"Settings For\": *All \"Whole Page\", Element \"Each Element\"\n"
            "  LightnessAll = \"0\" [DOCPROP/TAB_T017_ImageQuality] \"Lightness\": text\n"
            "  ContrastAll = \"0\" [DOCPROP/TAB_T017_ImageQuality] \"Contrast\": text\n"
            "  SaturationAll = \"0\" [DOCPROP/TAB_T017_ImageQuality] \"Saturation\": text\n"
            "  ImageType = Standard [DOCPROP/TAB_T017_ImageQuality] \"Image Type\": *Standard \"Standard\", Photo "
            "\"Photo\", Presentation \"Presentation\"\n"
            "  (buttons, not settings: ProFileBrowseTitle)\n"
            "[DOCPROP/TAB_T006_LayoutWatermark] \"Layout\"\n"
            "[DOCPROP/TAB_T007_Advanced] \"Advanced\"\n"
            "  Copies = \"1\" [DOCPROP/TAB_T007_Advanced] \"Copy Count\": text\n"
            "  OffsetStacking = Off [DOCPROP/TAB_T007_Advanced] \"Offset Stacking\": *Off \"Off\", OffsetPerPage \"Offset Each Page\", OffsetPerCollate \"Offset Each Set\"\n"
            "  PageOffset = \"1\" [DOCPROP/TAB_T007_Advanced] \"Pages between offsets\": text\n"
            "  PaperTraySelectionMethod = Printer [DOCPROP/TAB_T007_Advanced] \"Tray Selection\": *Printer \"Printer Setting\", Application \"Application Setting\"\n"
            "  AdvBannerPage = Off [DOCPROP/TAB_T007_Advanced] \"Banner Page\": *Off \"Off\", On \"On\"\n"
            "  AdvBannerBorder = Off [DOCPROP/TAB_T007_Advanced] \"Banner Border\": *Off \"Off\", On \"On\"\n"
            "  AdvComment = \"\" [DOCPROP/TAB_T007_Advanced] \"Comment\": text\n"
            "  (buttons, not settings: OffsetStackingSetup, OpenSpecifyPage, OpenVersions)\n"
            "[DEVPROP/TAB_Options] \"Installable Options\"\n"
            "  HardDisk = True [DEVPROP/TAB_Options] \"Hard Disk\": False! \"Not Installed\", *True \"Installed\"\n"
            "[DEVPROP/TAB_T008_AdvancedConfiguration] \"Device Settings\"\n"
            "  UsedPSMemory = \"8192\" [DEVPROP/TAB_T008_AdvancedConfiguration] \"Available PostScript Memory\": text\n"
            "  JobTimeOut = \"0\" [DEVPROP/TAB_T008_AdvancedConfiguration] \"Job Timeout\": text\n"
            "  AdvUserSetting = Off [DEVPROP/TAB_T008_AdvancedConfiguration] \"My Own Setting\": *Off \"Off\", On \"On\"\n"
            "  AdvPrinterSetting = Off [DEVPROP/TAB_T008_AdvancedConfiguration] \"Printer Setting\": *Off \"Off\", On \"On\"\n"
            "  WaitTimeOut = \"300\" [DEVPROP/TAB_T008_AdvancedConfiguration] \"Wait Timeout\": text\n"
            "  MinFontSizeAsOutline = \"100\" [DEVPROP/TAB_T008_AdvancedConfiguration] \"Minimum Font Size as Outline\": text\n"
            "  MaxFontSizeAsBitmap = \"600\" [DEVPROP/TAB_T008_AdvancedConfiguration] \"Maximum Font Size as Bitmap\": text\n"
            "[-] on no sheet\n"
            "  SPPaperColor = White [-] \"Paper Colour\": *White \"White\", Blue \"Blue\", Yellow \"Yellow\", Custom \"Custom\"\n"
            "  SPPaperColor2nd = White [-] \"Paper Colour\": *White \"White\", Blue \"Blue\", Yellow \"Yellow\", Custom \"Custom\"\n"
            "  SPPaperType = Plain [-] \"Media Type\": *Plain \"Plain\", OHP \"Transparency\", Thick1 \"Thick\", Thin \"Thin\", Tab1 \"Tab 1\", Tab2 \"Tab 2\", PrePrinted \"Pre-printed\"\n"
            "  SPPaperType2nd = Plain [-] \"Media Type\": *Plain \"Plain\", OHP \"Transparency\", Thick1 \"Thick\", Thin \"Thin\", Tab1 \"Tab 1\", Tab2 \"Tab 2\", PrePrinted \"Pre-printed\"\n"
            "  SPTray8Inserter = Off [-] \"Tray 8 Inserter\": *Off \"Off\", On \"On\"\n"
            "  Parentheses_Left = \"(\" [-] \"(\": text\n"
            "  Parentheses_Right = \")\" [-] \")\": text\n"
            "  FormFolder = \"C:\\\\Users\\\\Public\\\\Documents\\\\QV Sample\" [-] \"Form Folder\": text\n"
            "  PrintPosition = NotAdjust [-] \"Print position\": *NotAdjust \"Do not adjust\", Adjust \"Adjust\"\n"
            "  LeftRightShift = \"0\" [-] \"Left/right shift\": text\n"
            "  UpDownShift = \"0\" [-] \"Up/down shift\": text\n"
            "  TabMarginShift = NoShift [-] \"Tab margin shift\": Custom \"Custom\", LetterTemplate \"Letter tab template\", A4Template \"A4 tab template\", *NoShift \"No shift\"\n"
            "  TabMarginShiftValue = \"0\" [-] \"Shift\": text\n"
            "  Creep = Off [-] \"Creep\": *Off \"Off\", On \"On\"\n"
            "  CreepPaperType = Normal [-] \"Creep paper type\": *Normal \"Normal paper\", Thick \"Thick paper\", Other \"Other paper\"\n"
            "  CreepSize = \"0\" [-] \"Creep size\": text\n"
            "  CreepMarginSize = \"0\" [-] \"Creep margin\": text\n"
            "  AdjustColorBalance = Off [-] \"Adjust Colour Balance\": *Off \"Off\", On \"On\"\n"
            "  LowDensity_Cyan = \"0\" [-] \"  Low Density\\nHighlights\": text\n"
            "  MiddleDensity_Cyan = \"0\" [-] \"Middle Density\": text\n"
            "  HighDensity_Cyan = \"0\" [-] \"High Density\": text\n"
            "  LowDensity_Magenta = \"0\" [-] \"  Low Density\\nHighlights\": text\n"
            "  MiddleDensity_Magenta = \"0\" [-] \"Middle Density\": text\n"
            "  HighDensity_Magenta = \"0\" [-] \"High Density\": text\n"
            "  LowDensity_Yellow = \"0\" [-] \"  Low Density\\nHighlights\": text\n"
            "  MiddleDensity_Yellow = \"0\" [-] \"Middle Density\": text\n"
            "  HighDensity_Yellow = \"0\" [-] \"High Density\": text\n"
            "  LowDensity_Black = \"0\" [-] \"  Low Density\\nHighlights\": text\n"
            "  MiddleDensity_Black = \"0\" [-] \"Middle Density\": text\n"
            "  HighDensity_Black = \"0\" [-] \"High Density\": text\n"
            "  DocEventCreateJobType = 0 [-] \"Job Origin\": *0 \"Application\", 1 \"Driver\"\n"
            "  MailboxPassword = \"\" [-] \"Mailbox Password\": text\n"
            "  RetrieveDocType = Auto [-] \"Name the Document\": *Auto \"From the Application\", Manual \"As Typed Below\"\n"
            "  RetrieveDocName = \"\" [-] \"Document Name\": text\n"
            "  OptionalFeeder = None [-] \"Optional Feeder\": *None \"None\", PF500 \"PF-500\"\n"
            "  UseJobwarden = Off [-] \"Job Monitor\": *Off \"Off\", On \"On\"\n"
            "  HeaderFooterLimit = Off [-] \"Header and Footer Limit\": *Off \"Off\", On \"On\"\n"
            "  1Staple = P_TL_L_TL [-] \"Staple Position\": *P_TL_L_TL \"Top Left\"\n"
            "  PunchHoleInMenu = None [-] \"Punch\": *None \"No Punch\", Punch \"Punch Holes\"\n"
            "  2Staple = P_L_L_T [-] \"Punch Edge\": *P_L_L_T \"Left\"\n"
            "  HolePunchingSettings = 2_Holes [-] \"Hole Settings\": *2_Holes \"2 Holes\"\n"
            "  ZFoldHalfSheet = Off [-] \"Z-Fold\": *Off \"Off\", On \"On\"\n"
            "  MailboxTray = False [-] \"Mailbox Tray\": *False \"Not Installed\", True \"Installed\"\n"
            "[-] buttons on no sheet, not settings: ContextHelp, SPPaperDefaults, SPPaperDefaults2nd, SPNoChange, DontSubstiture, FormBrowseFilter, FormBrowseTitle, FormBrowse, AdvancedTraySelection, DeleteSetting, AccountingDefaults\n"
            "  (* current, ! not allowed with the current settings)\n");

  // One feature, named without regard to case; the constraints' marks
  // follow the current settings.
  ASSERT_EQ(Qv({"set", "PaperSize=ENV_10"}).code, 0);
  // With --feature the output is the feature's line alone, without the printer's heading or the
  // tab's, and the name comes back in the description's spelling, Duplex. Both two-sided options
  // now carry a ! that they lacked in the full listing, because the envelope size was stored in
  // between.
  o = Qv({"show", "--feature", "duplex"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out,
            "  Duplex = None [DOCPROP/TAB_Setup] \"Two-Sided Printing\": *None \"Off\", DuplexLongEdge! \"Long "
            "Edge\", DuplexShortEdge! \"Short Edge\"\n");
  o = Qv({"show", "--feature", "Stapling"});
  EXPECT_EQ(o.code, 2);
  // Just the start is compared, since the message goes on to list the features; rfind(text, 0)
  // looks at position 0 alone and so means "starts with". Exit code 2 stands for a readable
  // command that cannot be carried out, while the malformed ones further down give 1.
  EXPECT_EQ(o.err.rfind("qvhost: unknown feature \"Stapling\" (features: PaperSize, ", 0), 0u) << o.err;
}

// The site's pre-configured defaults (the driver's section of its .cfg) are
// what a fresh user sees, also for settings the core keeps.
// Every sample printer's settings, as "show" lists them, read as their
// names: no feature or option is named "unknown" or by its string's number.
TEST_F(QvHostDriverTest, EverySamplesFeaturesAndOptionsHaveNames) {
  // The path of one sample, known at build time, leads to the folder that holds its siblings.
  // Subfolders without a driver.ini are passed over, and the others are installed as printers
  // named after their folders.
  const std::filesystem::path printers = std::filesystem::path(QV_SAMPLE_FAX_PRINTER_DIR).parent_path();
  int samples = 0;
  for (const auto& entry : std::filesystem::directory_iterator(printers)) {
    if (!std::filesystem::exists(entry.path() / "driver.ini")) continue;
    const std::string folder = entry.path().string(), name = entry.path().filename().string();
    SCOPED_TRACE(name);
    ++samples;
    // The printers are not removed between rounds, so the samples end up installed side by side. A
    // failed install or listing ends the case at once, with the folder's name in the trace.
    ASSERT_EQ(Qv({"install", "--name", name, "--driver", folder}).code, 0);
    Output o = Qv({"show", "--printer", name});
    ASSERT_EQ(o.code, 0) << o.err;
    std::istringstream lines(o.out);
    for (std::string line; std::getline(lines, line);) {
      // The quotes belong to the search: it is a label printed as "unknown" that fails here, not
      // the word inside a longer text. QVS_STR on the next line is looked for without quotes and
      // fails wherever it stands in the line.
      EXPECT_EQ(line.find("\"unknown\""), std::string::npos) << line;
      EXPECT_EQ(line.find("QVS_STR"), std::string::npos) << line;
    }
  }
  // Without a lower limit a wrong folder would give a loop with no rounds and a case that passes.
  EXPECT_GE(samples, 7);
}

TEST_F(QvHostDriverTest, TheSitesDefaultsReachTheSettings) {
  QvHostTesting::InstallTheSample(Machine());
  // This case stores no settings, neither for the user nor as the printer's defaults. What "show"
  // lists for these features is therefore what the .cfg gives, with nothing stored on top to hide
  // it.
  std::map<std::string, std::string> shown = Shown();
  EXPECT_EQ(shown["OutputColor"], "Gray") << "the sample's \"ColorMode.default=gray\"";
  EXPECT_EQ(shown["Duplex"], "None");
  const fs::path cfg = fs::path(DriverFolder()) / "qvsample.cfg";
  std::string text = Slurp(cfg.string());
  const size_t at = text.find("ColorMode.default=gray");
  ASSERT_NE(at, std::string::npos);
  // 22 is the length of "ColorMode.default=gray", so exactly that entry is replaced, by two lines.
  // The .cfg has names of its own: color arrives as OutputColor = Color, and duplex_short as
  // Duplex = DuplexShortEdge.
  text.replace(at, 22, "ColorMode.default=color\r\nDuplex.default=duplex_short");
  std::ofstream(cfg, std::ios::binary | std::ios::trunc) << text;
  // No install or reset lies between the edit and this command, so the edited file in the driver's
  // folder takes effect with the next command that opens the settings.
  shown = Shown();
  EXPECT_EQ(shown["OutputColor"], "Color");
  EXPECT_EQ(shown["Duplex"], "DuplexShortEdge");
}

TEST_F(QvHostDriverTest, ARefusedChangeShowsTheConstraintsMessageAndStoresNothing) {
  QvHostTesting::InstallTheSample(Machine());
  // The envelope is stored by a command of its own and has to survive the refusal that follows;
  // the checks below show that just the refused command's changes are gone.
  ASSERT_EQ(Qv({"set", "PaperSize=ENV_10"}).code, 0);
  // The first change is fine on its own; the second is refused, so neither
  // is kept.
  Output o = Qv({"set", "Orientation=Landscape", "Duplex=DuplexShortEdge"});
  EXPECT_EQ(o.code, 2);
  // Two voices share stderr: first the driver's message box, printed as text, then qvhost's own
  // line. None, the value that "stays", is what Duplex held before the command.
  EXPECT_EQ(o.err,
            "MessageBox 'Setting Not Allowed': \"Two-Sided Printing: Short Edge\" cannot be selected with the "
            "following settings:\n    Paper Size: Envelope #10\n\n"
            "qvhost: the constraints refuse Duplex = DuplexShortEdge (the message above says why); it stays None, "
            "nothing was stored\n");
  // stdout is empty although Orientation=Landscape was accepted first: an accepted change is not
  // reported when a later word of the same command is refused.
  EXPECT_EQ(o.out, "");
  auto shown = Shown();
  EXPECT_EQ(shown["Duplex"], "None");
  EXPECT_EQ(shown["Orientation"], "Portrait");
  EXPECT_EQ(shown["PaperSize"], "ENV_10");

  // The envelope feeder takes no transparencies: refused likewise.
  ASSERT_EQ(Qv({"set", "InputBin=ENVFEED"}).code, 0);
  // ENVFEED is already stored, so the new PaperType is the one turned away. In the other order the
  // stored value gives way instead, as the next case shows with OHP first and ENVFEED second.
  o = Qv({"set", "PaperType=OHP"});
  EXPECT_EQ(o.code, 2);
  EXPECT_NE(o.err.find("qvhost: the constraints refuse PaperType = OHP"), std::string::npos) << o.err;
}

TEST_F(QvHostDriverTest, AChangeTheConstraintsResolveSaysWhatElseChanged) {
  QvHostTesting::InstallTheSample(Machine());
  // Two-sided printing is stored first and the envelope asked for second, the reverse of the
  // refused case above. Asking for Duplex while an envelope is set is refused; asking for the
  // envelope while Duplex is set is granted, and Duplex falls back to None. Which of two
  // conflicting settings is asked for last thus decides between a refusal and a silent partner
  // giving way.
  Output o = Qv({"set", "Duplex=DuplexLongEdge"});
  ASSERT_EQ(o.code, 0) << o.err;
  // Envelopes go through the printer once (the plug-in's description).
  o = Qv({"set", "PaperSize=ENV_10"});
  ASSERT_EQ(o.code, 0) << o.err;
  // A change made by the constraints is indented below the setting that caused it, with the old
  // and the new value. It is no error: the exit code stays 0 and stderr stays empty.
  EXPECT_EQ(o.out,
            "Set PaperSize = ENV_10\n"
            "  the constraints changed Duplex: DuplexLongEdge -> None\n"
            "Stored as the per-user settings of \"QV Sample Printer\".\n");
  EXPECT_EQ(o.err, "");
  // Transparencies are printed on one side (the core's description), and the
  // envelope feeder takes none (the model's additions).
  o = Qv({"set", "PaperSize=A4", "Duplex=DuplexShortEdge", "PaperType=OHP", "InputBin=ENVFEED"});
  ASSERT_EQ(o.code, 0) << o.err;
  // The words are applied from left to right, each on the state that the one before left. A4 comes
  // first because the stored envelope would refuse two-sided printing. OHP then takes Duplex from
  // DuplexShortEdge to None, and ENVFEED takes PaperType from OHP to Plain. Duplex is not put back
  // when the transparency goes, so the order of the words shapes the result.
  EXPECT_EQ(o.out,
            "Set PaperSize = A4\n"
            "Set Duplex = DuplexShortEdge\n"
            "Set PaperType = OHP\n"
            "  the constraints changed Duplex: DuplexShortEdge -> None\n"
            "Set InputBin = ENVFEED\n"
            "  the constraints changed PaperType: OHP -> Plain\n"
            "Stored as the per-user settings of \"QV Sample Printer\".\n");
  // These come from a new command, so they are the stored values and not the ones asked for: of
  // the three, InputBin alone is as the command line had it.
  auto shown = Shown();
  EXPECT_EQ(shown["Duplex"], "None");
  EXPECT_EQ(shown["PaperType"], "Plain");
  EXPECT_EQ(shown["InputBin"], "ENVFEED");
}

TEST_F(QvHostDriverTest, AcceptedSettingsAreKeptInEachFeaturesStore) {
  QvHostTesting::InstallTheSample(Machine());
  Output o = Qv({"set", "TonerSave=On", "JobOwnerName=alice", "SecurePassword=97531", "Resolution=dpi1200"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_NE(o.out.find("Set SecurePassword = (hidden)\n"), std::string::npos) << o.out;
  // The password must not come back in the command's own report either. "show" prints (hidden) for
  // a password at its default too, as the full listing above has it, so the listing does not tell
  // whether one is set.
  EXPECT_EQ(o.out.find("97531"), std::string::npos);
  auto shown = Shown();
  EXPECT_EQ(shown["TonerSave"], "On");
  EXPECT_EQ(shown["Resolution"], "dpi1200");
  // Texts are listed in quotes and options bare, so the quotes are part of the expected value.
  EXPECT_EQ(shown["JobOwnerName"], "\"alice\"");
  EXPECT_EQ(shown["SecurePassword"], "(hidden)");
  // A text is kept as long as the description lets it be, and shown
  // quoted whatever it holds.
  o = Qv({"set", "JobOwnerName=" + std::string(40, 'a')});
  ASSERT_EQ(o.code, 0) << o.err;
  // Forty characters go in and 31 are kept. An overlong text is thus shortened, with a remark in
  // the report and exit code 0, and not refused.
  EXPECT_EQ(o.out.rfind("Set JobOwnerName = \"" + std::string(31, 'a') + "\" (as much as it holds)\n", 0), 0u) << o.out;
  ASSERT_EQ(Qv({"set", "JobOwnerName=al\"ice"}).code, 0);
  // The quote inside the text is escaped with a backslash, so the end of the value stays clear to
  // a script that reads the line.
  EXPECT_EQ(Shown()["JobOwnerName"], "\"al\\\"ice\"");
  // Puts back a plain text, so that the reset below has a user's value to drop for this feature as
  // well.
  ASSERT_EQ(Qv({"set", "JobOwnerName=alice"}).code, 0);

  // A reset returns what every store holds to the printer's defaults: the
  // per-user device mode (the plug-in's part and the core's) and the
  // per-user registry's.
  ASSERT_EQ(Qv({"reset"}).code, 0);
  // The expected values are those of the untouched printer in the first case: Off, dpi600 and an
  // empty text, which is listed as two quotes.
  shown = Shown();
  EXPECT_EQ(shown["TonerSave"], "Off");
  EXPECT_EQ(shown["Resolution"], "dpi600");
  EXPECT_EQ(shown["JobOwnerName"], "\"\"");
}

// After a reset "show" and the job are those of a fresh printer, whichever
// store held the user's values; "show" labels them the defaults only then.
TEST_F(QvHostDriverTest, AResetReturnsEveryStoreToThePrintersDefaults) {
  QvHostTesting::InstallTheSample(Machine());
  // Taken before the first change and compared whole after the reset. A leftover in some other
  // feature, or a heading that still speaks of the user's settings, would show as well as one in
  // the seven features set below.
  Output fresh = Qv({"show"});
  ASSERT_EQ(fresh.code, 0);
  ASSERT_EQ(Qv({"set", "StampName=X", "JobOwnerName=Bob", "FoldingType=BiFoldSingleInside", "MarginPosition=Position1",
                "StampColorIndex=Red", "MultipleUp=2Up", "TonerSave=On"})
                .code,
            0);
  // Makes sure that there is something to drop; otherwise the comparison after the reset could
  // pass on a "set" that had stored nothing.
  Output changed = Qv({"show"});
  EXPECT_NE(changed.out.find("showing per-user settings"), std::string::npos) << changed.out;
  Output reset = Qv({"reset"});
  ASSERT_EQ(reset.code, 0) << reset.err;
  EXPECT_EQ(reset.out, "Dropped the per-user settings of \"QV Sample Printer\"; every setting is the printer's default.\n");
  EXPECT_EQ(Qv({"show"}).out, fresh.out);
  const std::map<int, std::string> items = Items();
  // The nested condition picks the expected text: 1 for item 295, an empty quoted text for 297 and
  // 0 for the others. at() throws for an item that is not listed, so an item that has vanished
  // cannot pass as an empty one.
  for (int id : {297, 1855, 267, 295, 448}) EXPECT_EQ(items.at(id), id == 295 ? "1" : id == 297 ? "\"\"" : "0") << id;
  // The printer's defaults show through once the user's are gone.
  ASSERT_EQ(Qv({"set", "--defaults", "StampName=Y"}).code, 0);
  // Z now lies over Y, the printer's default set just before. After the reset it is Y that has to
  // show, not the empty text the sample started with.
  ASSERT_EQ(Qv({"set", "StampName=Z"}).code, 0);
  ASSERT_EQ(Qv({"reset"}).code, 0);
  EXPECT_EQ(Shown()["StampName"], "\"Y\"");
  // The user's values are deleted, not overwritten with copies: defaults
  // changed after the reset reach this user, whichever store holds them.
  ASSERT_EQ(Qv({"set", "StampName=Z", "StampColorIndex=Red", "MarginPosition=Position1", "TonerSave=On"}).code, 0);
  ASSERT_EQ(Qv({"reset"}).code, 0);
  ASSERT_EQ(Qv({"set", "--defaults", "StampName=W", "StampColorIndex=Red", "MarginPosition=Position1", "TonerSave=On"})
                .code,
            0);
  Output later = Qv({"show"});
  EXPECT_NE(later.out.find("showing the printer's defaults"), std::string::npos) << later.out;
  // Red, Position1 and On are the same values the user had before the reset, so on their own they
  // could be leftovers. It is the heading checked above and StampName, W against the user's Z,
  // that prove the values come from the printer's defaults.
  const std::map<std::string, std::string> shown = QvHostTesting::FeatureValues(later.out);
  EXPECT_EQ(shown.at("StampName"), "\"W\"");
  EXPECT_EQ(shown.at("StampColorIndex"), "Red");
  EXPECT_EQ(shown.at("MarginPosition"), "Position1");
  EXPECT_EQ(shown.at("TonerSave"), "On");
  // Item 297 answers from the same text as the StampName feature, so the item manager has to see
  // the new default too.
  EXPECT_EQ(Items().at(297), "\"W\"");
  // Storing the printer's defaults has given this user nothing of their own. The reset therefore
  // finds nothing to drop, and says so in place of its usual line.
  EXPECT_EQ(Qv({"reset"}).out, "\"QV Sample Printer\" has no per-user settings.\n");
}

TEST_F(QvHostDriverTest, ThePrintersDefaultsAndResettingOneFeature) {
  QvHostTesting::InstallTheSample(Machine());
  // The sample's colour mode is Gray already; a word that changes nothing is still taken and
  // reported like the others.
  Output o = Qv({"set", "--defaults", "Resolution=dpi300", "OutputColor=Gray", "JobOwnerName=office"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out,
            "Set Resolution = dpi300\nSet OutputColor = Gray\nSet JobOwnerName = \"office\"\n"
            "Stored as the defaults of \"QV Sample Printer\".\n");
  // A user without settings of their own prints with the printer's.
  o = Qv({"show"});
  // Three headings occur in these cases: "the driver's defaults" for an untouched printer, "the
  // printer's defaults" once some are stored for it, and "per-user settings" as soon as the user
  // has their own.
  EXPECT_NE(o.out.find("showing the printer's defaults"), std::string::npos) << o.out;
  auto shown = Shown();
  EXPECT_EQ(shown["Resolution"], "dpi300");
  EXPECT_EQ(shown["OutputColor"], "Gray");
  EXPECT_EQ(Qv({"show", "--defaults", "--feature", "JobOwnerName"}).out,
            "  JobOwnerName = \"office\" [DOCPROP/TAB_Job] \"Job Owner\": text\n");

  // This user's own settings, over the printer's.
  ASSERT_EQ(Qv({"set", "Resolution=dpi1200", "TonerSave=On"}).code, 0);
  shown = Shown();
  EXPECT_EQ(shown["Resolution"], "dpi1200");
  EXPECT_EQ(shown["TonerSave"], "On");
  o = Qv({"show", "--defaults", "--feature", "Resolution"});
  // The star sits on dpi300 although this user has dpi1200: --defaults shows the printer's
  // settings without the user's on top.
  EXPECT_EQ(o.out, "  Resolution = dpi300 [DOCPROP/TAB_Quality] \"Print Quality\": *dpi300 \"300 dpi\", dpi600 "
                   "\"600 dpi\", dpi1200 \"1200 dpi\"\n");

  // One feature back to the printer's default; the rest stays.
  o = Qv({"reset", "resolution"});
  ASSERT_EQ(o.code, 0) << o.err;
  // Resetting one feature stores the default's value among the per-user settings and keeps the
  // rest, as the report says. The bare "reset" is different: it drops the user's settings as a
  // whole. The name was given in lower case and is matched all the same.
  EXPECT_EQ(o.out, "Set Resolution = dpi300\nStored as the per-user settings of \"QV Sample Printer\".\n");
  shown = Shown();
  EXPECT_EQ(shown["Resolution"], "dpi300");
  EXPECT_EQ(shown["TonerSave"], "On");
  o = Qv({"reset", "Stapling"});
  EXPECT_EQ(o.code, 2);
  EXPECT_EQ(o.err.rfind("qvhost: unknown feature \"Stapling\"", 0), 0u) << o.err;

  // A printer property is the printer's to change; the site's
  // pre-configuration has fixed this one.
  o = Qv({"set", "HardDisk=False"});
  EXPECT_EQ(o.code, 2);
  // HardDisk is listed under DEVPROP, not under DOCPROP like the settings changed so far. A plain
  // "set" stores for the user and is therefore turned away, with a pointer to the form of the
  // command that can reach the property.
  EXPECT_EQ(o.err, "qvhost: HardDisk is a property of the printer: \"qvhost set --defaults\" changes it\n");
  o = Qv({"set", "--defaults", "HardDisk=False"});
  EXPECT_EQ(o.code, 2);
  // With --defaults the request gets as far as the constraints, which rule out False even on an
  // untouched printer, where the full listing has it as False!. This refusal comes without a
  // message box in front, unlike that of Duplex above.
  EXPECT_EQ(o.err,
            "qvhost: the constraints rule out HardDisk = False with the current settings (\"qvhost show\" marks it !); "
            "it stays True, nothing was stored\n");
}

TEST_F(QvHostDriverTest, TheCompiledDescriptionIsCachedUntilADescriptionFileChanges) {
  // Each command loads the plug-in afresh, as each program run does: what is
  // shown is the cache file that the next process finds.
  Stand::KeepModulesLoaded(false);
  Install();
  // Install opened the settings: the description was parsed and compiled.
  std::vector<fs::path> caches = Caches();
  // One driver is installed, so one cache is expected. Its path is kept for the whole case, since
  // a new parse writes the compiled description to the same file.
  ASSERT_EQ(caches.size(), 1u);
  const fs::path cache = caches[0];
  const std::string folder = DriverFolder();
  ASSERT_FALSE(folder.empty());

  // Later commands load it: a parse would write it again.
  MarkOld(cache);
  // The bytes are kept as well as the date, so the file has to be the same in content and not just
  // in age.
  const std::string compiled = Slurp(cache.string());
  ASSERT_EQ(Qv({"show"}).code, 0);
  // Also stores the value that the listings below expect. The user's settings are no part of the
  // compiled description, so a command that writes settings leaves the cache as old as one that
  // reads them.
  ASSERT_EQ(Qv({"set", "Collate=ON"}).code, 0);
  EXPECT_TRUE(IsMarkedOld(cache));
  EXPECT_EQ(Slurp(cache.string()), compiled);

  // An edit of any description file, an included one too, is parsed again.
  struct Edit {
    // An edit is a file of the driver's folder and a line appended to it. The appended lines are
    // comments, so the description still means the same and just its bytes differ: it is the
    // file's change that must be noticed, not a change of its features.
    const char* file;
    const char* text;
  } edits[] = {
      {"qvsample.dxi", "*% an edited include\n"},
      {"qvsample.dxdt", "*% an edited layout\n"},
      {"qvsample.dxd", "*% an edited description\n"},
  };
  // A round has two halves. After the edit "show" must write the cache, which takes the old date
  // away. Then the file is marked once more and a second "show" must leave it alone, so an edit
  // costs one parse and not one for each later command.
  for (const Edit& e : edits) {
    SCOPED_TRACE(e.file);
    MarkOld(cache);
    std::ofstream(folder + "/" + e.file, std::ios::app) << e.text;
    Output o = Qv({"show", "--feature", "Collate"});
    EXPECT_EQ(o.code, 0) << o.err;
    // Collate is still ON: the setting stored before the loop outlives a new parse of the
    // description.
    EXPECT_EQ(o.out, "  Collate = ON [DOCPROP/TAB_Setup] \"Collate\": OFF \"Uncollated\", *ON \"Collated\"\n");
    EXPECT_FALSE(IsMarkedOld(cache));
    MarkOld(cache);
    ASSERT_EQ(Qv({"show"}).code, 0);
    EXPECT_TRUE(IsMarkedOld(cache));
  }

  // A damaged cache is parsed over, never used.
  {
    std::ofstream(cache, std::ios::binary | std::ios::trunc) << "not a compiled description";
  }
  Output o = Qv({"show", "--feature", "Collate"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "  Collate = ON [DOCPROP/TAB_Setup] \"Collate\": OFF \"Uncollated\", *ON \"Collated\"\n");
  // A correct listing is not enough. If the damaged file stayed in place, later commands would
  // have to parse the description again and again, so it must have been replaced as well.
  EXPECT_NE(Slurp(cache.string()), "not a compiled description");
}

TEST_F(QvHostDriverTest, ADescriptionThatDoesNotLoadIsAClearFailure) {
  QvHostTesting::InstallTheSample(Machine());
  const std::string folder = DriverFolder();
  ASSERT_FALSE(folder.empty());
  // With the compiled copies gone the commands have nothing to fall back on and must read the
  // broken text written below.
  for (const fs::path& cache : Caches()) fs::remove(cache);
  // An unclosed block.
  std::ofstream(folder + "/qvsample.dxd", std::ios::trunc) << "*Feature: Broken\n{\n    *Option: A\n    {\n";
  // A command that reads the settings and one that changes them have to fail alike: the same
  // message, exit code 2 and nothing on stdout.
  for (const auto& args : std::vector<std::vector<std::string>>{{"show"}, {"set", "Collate=ON"}}) {
    Output o = Qv(args);
    EXPECT_EQ(o.code, 2) << args[0];
    EXPECT_EQ(o.err,
              "qvhost: the plug-in of \"QV Sample Driver\" opens no settings sheet (its description does not "
              "load)\n");
    EXPECT_EQ(o.out, "");
  }
}


// A damaged driver folder installs nothing beside a working printer: for
// each file its manifest names, missing, empty, cut in half, garbage and (a
// module) built for the other architecture, the install fails naming the
// file, no printer is left behind and the working printer shows and prints
// byte for byte as before.
class QvHostDamagedFolderTest : public QvHostDriverTest, public ::testing::WithParamInterface<const char*> {};

// The first four are done to each file the test is run for; OtherArchitecture is added for the two
// plug-ins alone.
enum class Damage { Missing, Empty, Cut, Garbage, OtherArchitecture };

// Gives the words for the trace of a failing round. The return after the switch covers values
// outside the enumerators, for which the function would otherwise end without a result.
const char* DamageName(Damage d) {
  switch (d) {
    case Damage::Missing: return "missing";
    case Damage::Empty: return "empty";
    case Damage::Cut: return "cut";
    case Damage::Garbage: return "garbage";
    case Damage::OtherArchitecture: return "other architecture";
  }
  return "";
}

// The listing and the job of the working printer are recorded first. Each round then tries to
// install a copy of the driver folder with one damaged file, and compares the listing and the job
// with the recorded ones again.
TEST_P(QvHostDamagedFolderTest, InstallsNothingAndTheWorkingPrinterPrintsAsBefore) {
  const std::string file = GetParam();
  QvHostTesting::InstallTheSample(Machine());
  const Output shown = Qv({"show"});
  ASSERT_EQ(shown.code, 0) << shown.err;
  const std::string printed = Machine() + "/printed.pxl";
  // The job carries the time it was made: every print starts at the same.
  Stand::SetClockMode(Stand::ClockMode::AutoAdvance);
  // The last job is removed first, so a print that writes nothing cannot pass by means of an old
  // file. The clock goes back to one fixed moment because it moves on by itself; without that the
  // time in the job would make the bytes differ from print to print.
  auto print = [&] {
    fs::remove(printed);
    Stand::SetWallTime(133500000000000000ull);
    return Qv({"print", "--out", printed});
  };
  ASSERT_EQ(print().code, 0);
  const std::string before = Slurp(printed);
  // Two empty files would compare equal, so the reference job must hold something.
  ASSERT_FALSE(before.empty());
  // True for the resource modules as well as for the plug-ins. It decides further down whether the
  // message has to speak of a module that does not load. The comparison minds upper and lower case
  // and fits the names in the list of files below.
  const bool code = fs::path(file).extension() == ".DLL";
  std::vector<Damage> damages = {Damage::Missing, Damage::Empty, Damage::Cut, Damage::Garbage};
  // The core's two parts are resource modules; the plug-ins are code.
  const bool plugin = file == "QVUIKIT.DLL" || file == "QVRENDKIT.DLL";
  if (plugin) damages.push_back(Damage::OtherArchitecture);
  for (Damage damage : damages) {
    SCOPED_TRACE(file + " " + DamageName(damage));
    const std::string bad = Machine() + "/bad-driver";
    // Starting from a new copy keeps the damages apart: one file is bad at a time, so the message
    // can be held to that file's name.
    fs::remove_all(bad);
    fs::copy(QvHost::DefaultDriverFolder(), bad, fs::copy_options::recursive);
    const std::string path = bad + "/" + file;
    switch (damage) {
      case Damage::Missing: fs::remove(path); break;
      case Damage::Empty: fs::resize_file(path, 0); break;
      // A cut file still begins correctly, so a check that looked at its first bytes alone would
      // let it through. That makes this a different trial from the garbage below.
      case Damage::Cut: fs::resize_file(path, fs::file_size(path) / 2); break;
      case Damage::Garbage: {
        std::string noise(100, '\0');
        uint32_t x = 0x2545F491;
        // A linear congruential step: the product wraps modulo 2^32, which is defined for unsigned
        // values, and the top eight bits become the byte. With the fixed seed the noise is the
        // same in each run, so a failure can be repeated.
        for (auto& c : noise) c = char((x = x * 1103515245u + 12345u) >> 24);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << noise;
        break;
      }
      // The folder's copy already has a module at this path; without overwrite_existing copy_file
      // would throw.
      case Damage::OtherArchitecture: fs::copy_file(QV_OTHER_ARCH_MODULE, path, fs::copy_options::overwrite_existing); break;
    }
    Output o = Qv({"install", "--name", "X", "--driver", bad});
    EXPECT_EQ(o.code, 2) << o.out;
    EXPECT_NE(o.err.find(file), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("nothing was changed"), std::string::npos) << o.err;
    // The wording depends on the damage. A module for the other architecture is named as such, and
    // one that is empty, cut or garbage "does not load". A module that is not there, and the files
    // that are no modules, are held just to the two checks above: the file's name and "nothing was
    // changed".
    if (damage == Damage::OtherArchitecture) {
      EXPECT_NE(o.err.find("the module " + file + " is for another architecture"), std::string::npos) << o.err;
    } else if (code && damage != Damage::Missing) {
      EXPECT_NE(o.err.find("the module " + file + " does not load"), std::string::npos) << o.err;
    }
    const Output printers = Qv({"printers"});
    // The space ends the printer's name as "printers" prints it; a bare X could also turn up
    // inside some other word of the listing.
    EXPECT_EQ(printers.out.find("X "), std::string::npos) << printers.out;
    const Output after = Qv({"show"});
    EXPECT_EQ(after.code, 0) << after.err;
    EXPECT_EQ(after.out, shown.out);
    const Output again = print();
    EXPECT_EQ(again.code, 0) << again.err;
    // Compared inside EXPECT_TRUE, so that a difference prints this sentence and not the bytes of
    // two whole jobs.
    EXPECT_TRUE(Slurp(printed) == before) << "the working printer's job changed";
  }
}

// Every file the sample driver's manifest names.
INSTANTIATE_TEST_SUITE_P(EachManifestFile, QvHostDamagedFolderTest,
                         ::testing::Values("QVCORE.DLL", "QVCOREUI.DLL", "qvsample.gpd", "qvsample.dxd", "qvsample.dxdt",
                                           "qvsample.dxds", "qvsample.dxi", "qvsample.cfg", "QVSRES.DLL", "qvsample.ini",
                                           "QVUIKIT.DLL", "QVRENDKIT.DLL", "qvsample.ddd", "qvsample.cdd", "QVSDDD.DLL"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           // GoogleTest takes letters, digits and underscores in a parameter's
                           // name, so "qvsample.gpd" becomes "qvsample_gpd". The names must also
                           // differ from each other, which these files' names still do after the
                           // change; keep that in mind when adding one. The cast is needed because
                           // isalnum is undefined for a negative char.
                           std::string n = info.param;
                           for (auto& c : n)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

// A description cut right after a block parses; the features its layout
// shows and no file defines give it away.
TEST_F(QvHostDriverTest, ADescriptionCutBetweenBlocksIsRefused) {
  QvHostTesting::InstallTheSample(Machine());
  const Output before = Qv({"show"});
  const std::string text = Slurp(QvHost::DefaultDriverFolder() + "/qvsample.dxd");
  // The match starts at the brace that closes the block before Collate. Cutting at block + 2 keeps
  // that brace and its line end and drops the rest of the file, so no block is left open and the
  // parser has nothing to object to.
  const size_t block = text.find("}\n\n*Feature: Collate");
  // The search depends on which feature stands before Collate's block and on the blank line
  // between them. If it found nothing, block + 2 would wrap round to 1 and cut the file after its
  // first character, which would test something else.
  ASSERT_NE(block, std::string::npos);
  const std::string bad = Machine() + "/bad-driver";
  fs::copy(QvHost::DefaultDriverFolder(), bad, fs::copy_options::recursive);
  fs::resize_file(bad + "/qvsample.dxd", block + 2);
  Output o = Qv({"install", "--name", "X", "--driver", bad});
  EXPECT_EQ(o.code, 2);
  // The feature named is OpenCustomForm and not Collate, where the cut was made. The message
  // speaks of features the layout shows, so it is qvsample.dxdt that gives the loss away, not the
  // position of the cut.
  EXPECT_NE(o.err.find("its description qvsample.dxd ends before the feature OpenCustomForm that qvsample.dxdt shows"),
            std::string::npos)
      << o.err;
  EXPECT_EQ(Qv({"show"}).out, before.out);
}

// A description that does not read is named as the user knows it: by its
// name in the folder given, never by the spooler's copy of that folder.
TEST_F(QvHostDriverTest, ARefusedDescriptionIsNamedInTheUsersFolder) {
  const std::string good = QvHost::DefaultDriverFolder();
  const std::string include = Slurp(good + "/qvsample.dxi");
  const std::string text = Slurp(good + "/qvsample.dxd");
  // The line end is part of the search. The whole match is 23 characters long, so text.substr(line
  // + 23) in the entries below begins with the line after the include, and just that one line is
  // exchanged.
  const size_t line = text.find("*INCLUDE: qvsample.dxi\n");
  ASSERT_NE(line, std::string::npos);
  // The content replaces the whole of the file in a copy of the driver's folder, and the last
  // field is the reason expected in the message. In the third entry the bad line stands in
  // qvsample.dxi, yet the sentence still opens with qvsample.dxd, the description that includes
  // it, and names the include in the parentheses.
  const struct Case {
    const char* what;
    const char* file;
    std::string content;
    const char* why;
  } cases[] = {
      {"an include that is not there", "qvsample.dxd",
       text.substr(0, line) + "*INCLUDE: missing.dxi\n" + text.substr(line + 23),
       "its description qvsample.dxd does not read (missing.dxi is not found)"},
      {"an include in a folder that is not there", "qvsample.dxd",
       text.substr(0, line) + "*INCLUDE: parts\\more.dxi\n" + text.substr(line + 23),
       "its description qvsample.dxd does not read (parts\\more.dxi is not found)"},
      {"an include that includes itself", "qvsample.dxi", include + "*INCLUDE: qvsample.dxi\n",
       "its description qvsample.dxd does not read (qvsample.dxi includes itself)"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The message is compared whole and has to carry this path. A folder of its own for each entry
    // makes sure that the path is the one just given and not one remembered from the round before.
    const std::string folder = Machine() + "/driver-" + std::to_string(n++);
    fs::copy(good, folder, fs::copy_options::recursive);
    std::ofstream(folder + "/" + c.file, std::ios::trunc | std::ios::binary) << c.content;
    const Output o = Qv({"install", "--name", "X", "--driver", folder});
    EXPECT_EQ(o.code, 2) << o.out;
    EXPECT_EQ(o.err, "qvhost: cannot install from " + folder + ": " + c.why + "; nothing was changed\n");
  }
}

// Installs from folders in turn, in one process: a description is judged
// by its bytes and its includes' as they are at each install, whatever an
// install before met at the same place.
TEST_F(QvHostDriverTest, EachInstallJudgesTheDescriptionsAsTheyAreThen) {
  QvHostTesting::InstallTheSample(Machine());
  const std::string good = QvHost::DefaultDriverFolder();
  const std::string include = Slurp(good + "/qvsample.dxi");
  const std::string layout = Slurp(good + "/qvsample.dxdt");
  // The same cut point as in the case of the description cut between blocks. Just the offset is
  // needed, so the text itself is not kept; it fits the copies made below because they have the
  // same bytes.
  const size_t block = Slurp(good + "/qvsample.dxd").find("}\n\n*Feature: Collate");
  ASSERT_NE(block, std::string::npos);
  struct Case {
    const char* what;
    // Is given the path of a new copy of the sample's folder and damages it there; for the
    // unchanged sample it does nothing.
    std::function<void(const std::string&)> change;
    std::string refusal;  // empty: it installs
  };
  // Good and bad folders are mixed on purpose of the check: a verdict carried over from one
  // install to the next would show as a good folder refused after a bad one, or a bad one accepted
  // after a good one. The functions hold include, layout and block by reference, so those have to
  // be declared before this list and outlive it.
  const std::vector<Case> cases = {
      {"the sample", [](const std::string&) {}, ""},
      {"the sample again", [](const std::string&) {}, ""},
      {"an include left open",
       [&](const std::string& f) { std::ofstream(f + "/qvsample.dxi", std::ios::trunc) << include << "*Feature: Open\n{\n"; },
       "its description qvsample.dxd does not read ("},
      {"the sample after it", [](const std::string&) {}, ""},
      {"an include that includes itself",
       [&](const std::string& f) {
         std::ofstream(f + "/qvsample.dxi", std::ios::trunc) << include << "*INCLUDE: qvsample.dxi\n";
       },
       "includes itself"},
      {"a description cut between blocks", [&](const std::string& f) { fs::resize_file(f + "/qvsample.dxd", block + 2); },
       "its description qvsample.dxd ends before the feature OpenCustomForm that qvsample.dxdt shows"},
      {"a layout showing a feature no file defines",
       [&](const std::string& f) {
         std::ofstream(f + "/qvsample.dxdt", std::ios::trunc) << layout << "*Tab: Late\n{\n    *Feature: Nowhere\n}\n";
       },
       "ends before the feature Nowhere that qvsample.dxdt shows"},
      {"the sample at last", [](const std::string&) {}, ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The number is raised further down, where the printer's name is made, so driver-3 and X3
    // belong to the same round.
    const std::string folder = Machine() + "/driver-" + std::to_string(n);
    fs::copy(good, folder, fs::copy_options::recursive);
    c.change(folder);
    const std::string name = "X" + std::to_string(n++);
    const Output o = Qv({"install", "--name", name, "--driver", folder});
    // Listed before the removal below, while a printer that was installed is still there.
    const Output printers = Qv({"printers"});
    if (c.refusal.empty()) {
      EXPECT_EQ(o.code, 0) << o.err;
      EXPECT_NE(printers.out.find(name + " "), std::string::npos) << printers.out;
      // Takes the new printer away again, so the next round starts with the sample printer alone,
      // as this one did.
      EXPECT_EQ(Qv({"remove", "--printer", name}).code, 0);
    } else {
      EXPECT_EQ(o.code, 2) << o.out;
      // A part of the message is enough here. For the include left open, for instance, the
      // expected text ends at the opening parenthesis, which leaves the parser's own wording free.
      EXPECT_NE(o.err.find(c.refusal), std::string::npos) << o.err;
      EXPECT_NE(o.err.find("nothing was changed"), std::string::npos) << o.err;
      EXPECT_EQ(printers.out.find(name + " "), std::string::npos) << printers.out;
    }
  }
}

// Removing the last printer of the driver removes the driver and what it
// made beside its files: its description cache.
TEST_F(QvHostDriverTest, RemovingTheLastPrinterRemovesTheDriversCache) {
  QvHostTesting::InstallTheSample(Machine());
  ASSERT_EQ(Qv({"show"}).code, 0);
  // The cache has to exist before the removal, or finding none afterwards would prove nothing.
  ASSERT_FALSE(Caches().empty());
  // Asked for now, because DriverFolder looks for qvsample.dxd and would find nothing once the
  // removal has deleted it.
  const std::string folder = DriverFolder();
  const Output removed = Qv({"remove"});
  ASSERT_EQ(removed.code, 0) << removed.err;
  EXPECT_TRUE(Caches().empty());
  // The folder itself stays behind: is_empty throws for a path that does not exist, so this asks
  // for an existing folder with nothing left in it.
  EXPECT_TRUE(fs::is_empty(folder)) << folder;
}

// A module of an installed driver damaged afterwards fails to load with an
// error; the command reports it and nothing crashes.
TEST_F(QvHostDriverTest, ADamagedModuleIsAnErrorNotACrash) {
  namespace fs = std::filesystem;
  // The module is damaged on disk for the next load, not under a loaded copy.
  Stand::KeepModulesLoaded(false);
  Install();
  std::string module;
  for (const auto& e : fs::recursive_directory_iterator(Machine()))
    if (e.path().filename() == "QVUIKIT.DLL") module = e.path().string();
  ASSERT_FALSE(module.empty());
  // Leaves the first 4096 bytes, so the module is still there and begins as before while its later
  // parts are gone. It is the copy found under Machine() that is cut, not the sample's own file.
  fs::resize_file(module, 4096);
  Output o = Qv({"show"});
  EXPECT_EQ(o.code, 2);
  EXPECT_NE(o.err.find("does not load"), std::string::npos) << o.err;
  // 193 is Windows' ERROR_BAD_EXE_FORMAT. With the number in the message a damaged module can be
  // told from one that is not there.
  EXPECT_NE(o.err.find("error 193"), std::string::npos) << o.err;
  // In a build with the address sanitizer, a read past the end of what was loaded would leave its
  // report on stderr.
  EXPECT_EQ(o.err.find("AddressSanitizer"), std::string::npos) << o.err;
}

}  // namespace

// "items": the device-data items as the plug-in's item manager answers them,
// read over the settings a new process finds.
TEST_F(QvHostDriverTest, ItemsListTheDriversDeviceDataItemsWithTheirValues) {
  QvHostTesting::InstallTheSample(Machine());
  // Unlike the fixture's Items this returns the text as printed, heading included, and asks for an
  // empty stderr too.
  auto items = [&](std::vector<std::string> args) {
    args.insert(args.begin(), "items");
    Output o = Qv(args);
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(o.err, "");
    return o.out;
  };
  const std::string before = items({});
  EXPECT_EQ(before.rfind("Device-data items of \"QV Sample Printer\", the driver's defaults:\n", 0), 0u) << before;
  // The printer's and the driver's names, and the resolution.
  EXPECT_NE(before.find("\n  1 = \"QV Sample Printer\"\n"), std::string::npos) << before;
  // The line breaks around the search text make it match a whole line. Without them "20 = 600" in
  // the next check would also be found in "120 = 600" or "20 = 6000".
  EXPECT_NE(before.find("\n  259 = \"QV Sample Driver\"\n"), std::string::npos) << before;
  EXPECT_NE(before.find("\n  20 = 600\n"), std::string::npos) << before;
  // Items whose features the sample lacks (offset stacking) are not listed;
  // those it declares are.
  EXPECT_EQ(before.find("\n  331 = "), std::string::npos) << before;
  EXPECT_NE(before.find("\n  448 = 0\n"), std::string::npos) << before;

  ASSERT_EQ(Qv({"set", "Resolution=dpi1200"}).code, 0);
  const std::string after = items({});
  // The heading names the layer the values come from, as that of "show" does: the driver's
  // defaults before the "set", the user's settings after it.
  EXPECT_EQ(after.rfind("Device-data items of \"QV Sample Printer\", per-user settings:\n", 0), 0u) << after;
  EXPECT_NE(after.find("\n  20 = 1200\n"), std::string::npos) << after;
  // The printer's defaults are still the driver's.
  EXPECT_NE(items({"--defaults"}).find("\n  20 = 600\n"), std::string::npos);

  Output bad = Qv({"items", "Resolution"});
  // A word that "items" does not take is an error in the command line, hence 1 and not the 2 of a
  // refused setting.
  EXPECT_EQ(bad.code, 1);
  EXPECT_EQ(bad.out, "");
}

// The public part of the device mode is the core's settings: the items that
// read it agree with the driver's features, in a new process too.
TEST_F(QvHostDriverTest, ItemsReadingTheDevmodeAgreeWithTheSettings) {
  Stand::SetLocaleValue(LOCALE_IPAPERSIZE, u"9");  // an A4 locale: the first paper is A4
  Install();
  std::map<int, std::string> v = Items();
  // A4 at 600 by 600 dpi: form name, size in tenths of a millimetre.
  EXPECT_EQ(v[19], "\"A4\"");
  // A4 is 210 by 297 mm, so item 10 holds the width and item 9 the length.
  EXPECT_EQ(v[10], "2100");
  EXPECT_EQ(v[9], "2970");
  EXPECT_EQ(v[20], "600");
  EXPECT_EQ(v[21], "600");
  // Both resolutions in one number, one in the upper 16 bits and one in the lower: 600 * 65536 +
  // 600 = 39322200. As the two are equal here, the check does not tell which half is which.
  EXPECT_EQ(v[14], std::to_string(600 * 65536 + 600));
  EXPECT_EQ(v[7], "1");

  ASSERT_EQ(Qv({"set", "Collate=ON", "Orientation=Landscape", "PaperSize=A5", "Resolution=dpi300"}).code, 0);
  v = Items();
  EXPECT_EQ(v[7], "2");
  EXPECT_EQ(v[19], "\"A5\"");
  // A5 is 148 by 210 mm. The orientation is landscape by now, yet width and length have not
  // changed places: the two items describe the paper, and the turning is left to item 7, which
  // went from 1 to 2.
  EXPECT_EQ(v[10], "1480");
  EXPECT_EQ(v[9], "2100");
  EXPECT_EQ(v[20], "300");
  EXPECT_EQ(v[21], "300");
}

// "set --item": through the item manager, stored as "set" stores, read back
// by new processes; a refused or unkept item stores nothing of the command.
TEST_F(QvHostDriverTest, SetItemKeepsTheItemsTheDriverTakes) {
  Stand::SetLocaleValue(LOCALE_IPAPERSIZE, u"9");  // an A4 locale: the first paper is A4
  Install();
  // The sample's finisher and stamp items, and the items they read.
  std::map<int, std::string> v = Items();
  // Pins the starting values, so that the changes below can be told from what the sample begins
  // with. For an item that is not listed operator[] gives an empty string, which fails the
  // comparison.
  for (int id : {448, 450, 465, 325, 267, 301, 1855}) EXPECT_EQ(v[id], "0") << id;
  EXPECT_EQ(v[295], "1");
  EXPECT_EQ(v[297], "\"\"");
  EXPECT_EQ(v[298], "\"\"");

  Output o = Qv({"set", "--item", "448=3", "450=1", "325=2", "298=Urgent", "301=2", "20=1200"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.err, "");
  // The items are reported in the order of the command line, with the text quoted and the numbers
  // bare; they are stored together, with one closing line.
  EXPECT_EQ(o.out,
            "Set item 448 = 3\nSet item 450 = 1\nSet item 325 = 2\nSet item 298 = \"Urgent\"\nSet item 301 = 2\n"
            "Set item 20 = 1200\nStored as the per-user settings of \"QV Sample Printer\".\n");
  v = Items();
  EXPECT_EQ(v[448], "3");
  EXPECT_EQ(v[450], "1");
  // Edge 2 of portrait paper of group A is position 8.
  EXPECT_EQ(v[325], "2");
  EXPECT_EQ(v[267], "8");
  // The text was set through item 298 and is read through 297 as well, so the two answer from one
  // value.
  EXPECT_EQ(v[297], "\"Urgent\"");
  EXPECT_EQ(v[298], "\"Urgent\"");
  // Item 301 was set to 2, and 1855 follows it. The number is the option's place counted from 0:
  // with Black 0, Red 1 and Blue 2 in the listing of StampColorIndex, 2 shows up below as Blue.
  EXPECT_EQ(v[1855], "2");
  EXPECT_EQ(v[301], "2");
  // Kept in the features the items map onto.
  EXPECT_EQ(Shown()["StampColorIndex"], "Blue");
  // The resolution's two fields and the driver's feature moved together.
  EXPECT_EQ(v[20], "1200");
  EXPECT_EQ(v[21], "1200");
  EXPECT_EQ(Shown()["Resolution"], "dpi1200");
  // An item over a core feature changes the feature.
  ASSERT_EQ(Qv({"set", "--item", "7=2"}).code, 0);
  // The opposite direction of the case above, which set Orientation and read item 7.
  EXPECT_EQ(Shown()["Orientation"], "Landscape");
  // The sample's toner saving is only on or off: the item turns it "On".
  o = Qv({"set", "--item", "1320=1"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "Set item 1320 = 1\nStored as the per-user settings of \"QV Sample Printer\".\n");
  EXPECT_EQ(Items()[1320], "1");
  EXPECT_EQ(Shown()["TonerSave"], "On");

  // The state that the refused commands below must leave as it is. It is compared as a whole after
  // the loop, so a stray change in an item that no entry mentions counts too.
  const std::map<int, std::string> kept = Items();
  // Two kinds of refusal are told apart: "the driver refuses", with the code it answered, and
  // "does not keep", where the item holds another value than the one asked for. Both name the
  // value that stays and exit with 2, as do an unknown item and a value that is no integer. A word
  // that is not N=V, or no word at all, is a usage error and exits with 1.
  const struct {
    std::vector<std::string> words;
    int code;
    std::string err;
  } refused[] = {
      // The first item was taken; the command stores none.
      {{"20=300", "448=7"}, 2, "qvhost: the driver refuses item 448 = 7 (0x80004005); it stays 3, nothing was stored\n"},
      {{"298=0123456789012345678901234567890123"},
       2,
       "qvhost: the driver refuses item 298 = \"0123456789012345678901234567890123\" (0x80004005); it stays "
       "\"Urgent\", nothing was stored\n"},
      // Fields the core sets from its own settings: the paper is chosen by
      // its size code, the vertical resolution by the print quality.
      {{"19=Letter"}, 2, "qvhost: the driver does not keep item 19 = \"Letter\"; it stays \"A4\", nothing was stored\n"},
      {{"21=300"}, 2, "qvhost: the driver does not keep item 21 = 300; it stays 1200, nothing was stored\n"},
      // Read-only items.
      {{"2=5"}, 2, "qvhost: the driver does not keep item 2 = 5; it stays 1025, nothing was stored\n"},
      // A device that only switches toner saving has no levels to choose.
      {{"29199=1"}, 2, "qvhost: the driver does not keep item 29199 = 1; it stays 2, nothing was stored\n"},
      // A profile file's path is taken, as the sheets take it, only for a
      // file that passes its check.
      {{"1832=C:\\nothere.icc"},
       2,
       "qvhost: the driver refuses MonitorICCSetting = \"C:\\\\nothere.icc\": the file cannot be opened, as the "
       "sheets refuse it; nothing was stored\n"},
      {{"99=1"}, 2, "qvhost: the driver has no item 99 (\"qvhost items\" lists them)\n"},
      {{"21=12x"}, 2, "qvhost: item 21 takes an integer, not \"12x\"\n"},
      {{"21=4294967296"}, 2, "qvhost: item 21 takes an integer, not \"4294967296\"\n"},
      {{"x=1"}, 1, "qvhost: \"x=1\" is not N=V (N an item number from 1 to 65535)\nTry \"qvhost --help\".\n"},
      {{"65536=1"}, 1, "qvhost: \"65536=1\" is not N=V (N an item number from 1 to 65535)\nTry \"qvhost --help\".\n"},
      {{}, 1, "qvhost: set --item needs at least one N=V\nTry \"qvhost --help\".\n"},
  };
  // The first entry is the one that tries a partly good command: 20=300 is accepted before 448=7
  // is refused, and the comparison after the loop shows item 20 still at 1200. Two others lie just
  // past a limit: 65536 follows the highest item number, and 4294967296 is 2^32, which no 32-bit
  // integer holds.
  for (const auto& r : refused) {
    std::vector<std::string> args = {"set", "--item"};
    args.insert(args.end(), r.words.begin(), r.words.end());
    Output bad = Qv(args);
    // The last word names the entry in a failure. It exists even for the entry without words,
    // where it is "--item" itself.
    EXPECT_EQ(bad.code, r.code) << args.back();
    EXPECT_EQ(bad.err, r.err);
    EXPECT_EQ(bad.out, "");
  }
  EXPECT_EQ(Items(), kept);

  // The printer's defaults; this user's own settings lie over them.
  o = Qv({"set", "--defaults", "--item", "301=1"});
  ASSERT_EQ(o.code, 0) << o.err;
  // One item in two layers: the printer's defaults now hold 1, while the user still reads their
  // own 2, stored earlier in this case.
  EXPECT_EQ(Items({"--defaults"})[301], "1");
  EXPECT_EQ(Items()[301], "2");
}
