// The host's commands in-process, on a fresh machine folder per test, with
// the sample printer of this build.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <fstream>
#include <sstream>

#include "qvhost.h"
#include "stand/machine.h"
#include "stand/paths.h"
#include "stand/printcore.h"
#include "stand/spooler.h"
#include "stand/sysinfo.h"
#include "qvhost_testing.h"
#include "stand/testing.h"
#include "windows.h"

namespace {

// What one command leaves behind: the exit code and the whole text of its two streams. Run fills
// it by position, so code, out and err have to stay in this order.
struct Result {
  int code;
  std::string out, err;
};

// The name a plain "install" gives its printer. The helpers below open this printer and no other,
// so a test that installs under another name can't use them. They copy it first, since
// OpenPrinterW takes a pointer to writable text and this one is const.
const std::u16string kPrinter = u"QV Sample Printer";

// The program itself keeps the plug-in loaded (KeepPluginLoaded); here
// each command unloads it.
class QvHostTest : public QvHostTesting::CommandTest {
 protected:
  // Calls the host's entry point directly, with the arguments as a shell would pass them but
  // without the program's name. Each call has its own pair of streams, so a test can compare a
  // command's output in full without the text of earlier commands in it.
  static Result Run(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    int code = QvHost::Run(args, out, err);
    return {code, out.str(), err.str()};
  }

  // The starting point of the tests that need a printer. ASSERT_EQ returns from the function it
  // stands in, which has to return void. A failed install is therefore reported here, but the
  // calling test still runs on to its next line.
  static void Install() {
    Result r = Run({"install"});
    ASSERT_EQ(r.code, QvHost::kOk) << r.err;
  }

  // Feature -> current option, as "show" lists them.
  static std::map<std::string, std::string> Shown() {
    // Runs "show" afresh on each call, so the map reflects what is stored at that moment. EXPECT
    // is used because ASSERT can't stand in a function that returns a value. Callers index the
    // returned map with [], where a feature that is not listed reads as an empty string and fails
    // the comparison.
    Result r = Run({"show"});
    EXPECT_EQ(r.code, QvHost::kOk) << r.err;
    return QvHostTesting::FeatureValues(r.out);
  }

  // The per-user device mode the spooler keeps, empty when there is none.
  static std::vector<BYTE> UserDevmode() {
    // Reads printer info level 9, the current user's device mode, where level 2 holds the
    // printer's default for everyone. The result is a copy of the public part and the driver's
    // private part together. An empty vector means that nothing is stored for this user, which the
    // tests use to show that a failed or dropped change left nothing behind.
    HANDLE h = nullptr;
    std::u16string name = kPrinter;
    EXPECT_TRUE(OpenPrinterW(name.data(), &h, nullptr));
    DWORD needed = 0;
    // The usual two calls of the spooler interface: the first, with no buffer, is expected to fail
    // and leaves the needed size in its last argument. Its result is ignored on purpose. If it
    // answers no size, needed stays 0 and the second call is skipped.
    GetPrinterW(h, 9, nullptr, 0, &needed);
    std::vector<BYTE> buf(needed);
    std::vector<BYTE> dm;
    if (needed && GetPrinterW(h, 9, buf.data(), needed, &needed)) {
      // pDevMode points into buf, which ends with this function, so the bytes are copied out. A
      // null pointer means the user has no device mode and leaves dm empty.
      auto* p = reinterpret_cast<PRINTER_INFO_9W*>(buf.data())->pDevMode;
      // A device mode is dmSize bytes of public fields followed by dmDriverExtra bytes of driver
      // data. Copying sizeof(DEVMODEW) alone would lose the second part.
      if (p) dm.assign(reinterpret_cast<BYTE*>(p), reinterpret_cast<BYTE*>(p) + p->dmSize + p->dmDriverExtra);
    }
    ClosePrinter(h);
    return dm;
  }

  // Stores dm as the printer's default for all users (level 2) or as the current user's own (level
  // 9, taken for every level other than 2). The vector has to hold a complete device mode whose
  // size fields match its contents, because only a pointer to its first byte is handed on.
  static void SetPrinterDevmode(DWORD level, std::vector<BYTE>& dm) {
    // Administering rights are asked for at the opening, since on Windows a handle opened with
    // default access may not change the printer's own settings at level 2.
    PRINTER_DEFAULTSW admin{nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE h = nullptr;
    std::u16string name = kPrinter;
    ASSERT_TRUE(OpenPrinterW(name.data(), &h, &admin));
    if (level == 2) {
      // Value initialisation makes every member null or zero, so just the two set below carry
      // anything: the device mode and the attributes. The names of the driver and the port are
      // sent as null.
      PRINTER_INFO_2W info{};
      info.pDevMode = reinterpret_cast<DEVMODEW*>(dm.data());
      info.Attributes = PRINTER_ATTRIBUTE_LOCAL;
      ASSERT_TRUE(SetPrinterW(h, 2, reinterpret_cast<BYTE*>(&info), 0));
    } else {
      // Level 9 has a single member, the device mode pointer, so nothing else about the printer
      // travels with it.
      PRINTER_INFO_9W info{reinterpret_cast<DEVMODEW*>(dm.data())};
      ASSERT_TRUE(SetPrinterW(h, 9, reinterpret_cast<BYTE*>(&info), 0));
    }
    ClosePrinter(h);
  }
};

// Builds the full Windows path under which an installed driver file is known. The folder follows
// the architecture the test is built for: on a 64-bit build, DriverFile(u"qvsample.gpd") is
// C:\Windows\System32\spool\drivers\x64\3\qvsample.gpd, and on a 32-bit x86 build x64 becomes
// W32X86. This is a Windows name; code that opens the file through the host's own file system has
// to translate it first with Stand::ToHostPath.
std::u16string DriverFile(const char16_t* name) {
  return std::u16string(u"C:\\Windows\\System32\\spool\\drivers\\") +
#if defined(__i386__)
         u"W32X86"
#else
         u"x64"
#endif
         + u"\\3\\" + name;
}

// Checks the install from three sides: what the command prints, what a second command lists, and
// what a program sees through the Windows calls for the driver's files, profile values and
// resources.
TEST_F(QvHostTest, InstallRegistersTheSamplePrinterWithItsFiles) {
  Result r = Run({"install"});
  ASSERT_EQ(r.code, QvHost::kOk) << r.err;
  // The number of settings is part of the expected text, so a change to the sample that alters the
  // count install prints has to be carried over here.
  EXPECT_NE(r.out.find("Installed printer \"QV Sample Printer\" (driver \"QV Sample Driver\", 215 settings)"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.err, "");

  // A separate command with no memory of the first one, so the printer it lists must come from
  // what install stored.
  Result list = Run({"printers"});
  EXPECT_EQ(list.code, QvHost::kOk);
  EXPECT_NE(list.out.find("QV Sample Printer"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("driver \"QV Sample Driver\""), std::string::npos) << list.out;

  // The files the plug-ins will look for, installed under their Windows names.
  HANDLE h = nullptr;
  std::u16string name = kPrinter;
  ASSERT_TRUE(OpenPrinterW(name.data(), &h, nullptr));
  DWORD needed = 0;
  // Asks for the size first, then fetches the record. The null environment means the one of the
  // calling system. The strings that info points to lie inside buf, which therefore has to outlive
  // every use of info below.
  GetPrinterDriverW(h, nullptr, 3, nullptr, 0, &needed);
  std::vector<BYTE> buf(needed);
  ASSERT_TRUE(GetPrinterDriverW(h, nullptr, 3, buf.data(), needed, &needed));
  ClosePrinter(h);
  auto* info = reinterpret_cast<DRIVER_INFO_3W*>(buf.data());
  EXPECT_EQ(std::u16string(info->pDataFile), DriverFile(u"qvsample.gpd"));
  std::vector<std::u16string> deps;
  // The dependent files are one block of strings, each ended by a null character, with an empty
  // string at the end. Adding the length plus one steps over a name and its terminator: "a", null,
  // "b", null, null yields a and b. The test on p itself covers a driver without dependent files,
  // for which the pointer is null.
  for (const char16_t* p = info->pDependentFiles; p && *p; p += Stand::WLen(p) + 1) deps.emplace_back(p);
  // The vectors are compared element by element, so the order of the files and the case of their
  // names count as well as their presence.
  EXPECT_EQ(deps, (std::vector<std::u16string>{DriverFile(u"qvsample.dxd"), DriverFile(u"qvsample.dxdt"),
                                               DriverFile(u"qvsample.dxds"), DriverFile(u"qvsample.dxi"),
                                               DriverFile(u"qvsample.cfg"), DriverFile(u"QVSRES.DLL"),
                                               DriverFile(u"qvsample.ini"), DriverFile(u"QVUIKIT.DLL"),
                                               DriverFile(u"QVRENDKIT.DLL"), DriverFile(u"qvsample.ddd"),
                                               DriverFile(u"qvsample.cdd"), DriverFile(u"QVSDDD.DLL")}));

  // 77 is the default the call returns when the file, the section or the key is not found. Getting
  // 0 instead shows that the installed file was opened and its value read.
  EXPECT_EQ(GetPrivateProfileIntW(u"Log", u"Log", 77, DriverFile(u"qvsample.cfg").c_str()), 0u);
  // Loaded as a data file, the library gives access to its resources without any of its code being
  // run.
  HMODULE res = LoadLibraryExW(DriverFile(u"QVSRES.DLL").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(res, nullptr) << GetLastError();
  WCHAR text[64] = {};
  // LoadStringW returns the number of characters it copied, which becomes the length of the string
  // built here: 10 for "Paper Size". A missing string returns 0, gives an empty text and fails the
  // comparison.
  EXPECT_EQ(std::u16string(text, LoadStringW(res, 1001, text, 64)), u"Paper Size");
  FreeLibrary(res);
}

// Having no printers is an answer and not an error: the exit code is that of success, and the
// sentence is the whole output.
TEST_F(QvHostTest, NoPrintersBeforeInstall) {
  Result r = Run({"printers"});
  EXPECT_EQ(r.code, QvHost::kOk);
  EXPECT_EQ(r.out, "No printers installed.\n");
}

// The complete list of settings "show" prints on a newly installed printer. A setting added to the
// sample, removed from it or given another default makes this test fail if "show" lists it.
TEST_F(QvHostTest, ShowListsEveryFeatureWithItsDefault) {
  // The locale is changed before Install, so installing and showing both run under it. The tests
  // of the sheets' texts leave the locale alone and read Letter as the paper.
  Stand::SetLocaleValue(LOCALE_IPAPERSIZE, u"9");  // an A4 locale: the first paper is A4
  Install();
  Result r = Run({"show"});
  ASSERT_EQ(r.code, QvHost::kOk) << r.err;
  // "show" says where its values come from. This is the wording when neither the user nor the
  // printer has settings of its own; the tests below look for "per-user settings" and "the
  // printer's defaults" in the same place.
  EXPECT_NE(r.out.find("showing the driver's defaults"), std::string::npos) << r.out;
  // Whole maps are compared, so a missing setting and an unexpected one both fail. Values stand as
  // printed: options bare, texts and numbers in quotes, and the password as "(hidden)".
  // Backslashes are printed doubled, which makes four of them in the source for each one in
  // FormFolder. That entry has an opening quote and no closing one, so it holds the beginning of
  // the printed text and not all of it.
  EXPECT_EQ(Shown(), (std::map<std::string, std::string>{{"PaperSize", "A4"},
                                                        {"InputBin", "AUTO"},
                                                        {"Orientation", "Portrait"},
                                                        {"Duplex", "None"},
                                                        {"Resolution", "dpi600"},
                                                        {"OutputColor", "Gray"},  // the site's default
                                                        {"PaperType", "Plain"},
                                                        {"Collate", "OFF"},
                                                        {"TonerSave", "Off"},
                                                        {"JobType", "NormalPrint"},
                                                        {"SecurePassword", "(hidden)"},
                                                        {"JobOwnerName", "\"\""},
                                                        {"HardDisk", "True"},
                                                        {"FoldingType", "Off"},
                                                        {"FoldStaple", "Off"},
                                                        {"MarginPosition", "None"},
                                                        {"StampName", "\"\""},
                                                        {"StampColorIndex", "Black"},
                                                        {"StampSize", "\"12\""},
                                                        // The print margins dialog's.
                                                        {"SpecifyMargins", "Off"},
                                                        {"SpecifyMarginsPaperSize", "Off"},
                                                        {"Margins", "Standard"},
                                                        {"MarginsEntry_OtherSize", "NotDefined"},
                                                        {"MarginsEntry1_PaperSize", "\"LETTER\""},
                                                        {"MarginsEntry1_Left", "\"50\""},
                                                        {"MarginsEntry1_Right", "\"50\""},
                                                        {"MarginsEntry1_Top", "\"50\""},
                                                        {"MarginsEntry1_Bottom", "\"50\""},
                                                        {"MarginsEntry2_PaperSize", "\"NotDefined\""},
                                                        {"MarginsEntry2_Left", "\"50\""},
                                                        {"MarginsEntry2_Right", "\"50\""},
                                                        {"MarginsEntry2_Top", "\"50\""},
                                                        {"MarginsEntry2_Bottom", "\"50\""},
                                                        {"MarginsEntry3_PaperSize", "\"NotDefined\""},
                                                        {"MarginsEntry3_Left", "\"50\""},
                                                        {"MarginsEntry3_Right", "\"50\""},
                                                        {"MarginsEntry3_Top", "\"50\""},
                                                        {"MarginsEntry3_Bottom", "\"50\""},
                                                        {"MarginsEntry4_PaperSize", "\"NotDefined\""},
                                                        {"MarginsEntry4_Left", "\"50\""},
                                                        {"MarginsEntry4_Right", "\"50\""},
                                                        {"MarginsEntry4_Top", "\"50\""},
                                                        {"MarginsEntry4_Bottom", "\"50\""},
                                                        {"MarginsEntry5_PaperSize", "\"NotDefined\""},
                                                        {"MarginsEntry5_Left", "\"50\""},
                                                        {"MarginsEntry5_Right", "\"50\""},
                                                        {"MarginsEntry5_Top", "\"50\""},
                                                        {"MarginsEntry5_Bottom", "\"50\""},
                                                        {"MarginsEntry6_PaperSize", "\"NotDefined\""},
                                                        {"MarginsEntry6_Left", "\"50\""},
                                                        {"MarginsEntry6_Right", "\"50\""},
                                                        {"MarginsEntry6_Top", "\"50\""},
                                                        {"MarginsEntry6_Bottom", "\"50\""},
                                                        {"Margins_Left", "\"50\""},
                                                        {"Margins_Right", "\"50\""},
                                                        {"Margins_Top", "\"50\""},
                                                        {"Margins_Bottom", "\"50\""},
                                                        // The tree tabs'.
                                                        {"Copies", "\"1\""},
                                                        {"OffsetStacking", "Off"},
                                                        {"PageOffset", "\"1\""},
                                                        {"PaperTraySelectionMethod", "Printer"},
                                                        {"AdvBannerPage", "Off"},
                                                        {"AdvBannerBorder", "Off"},
                                                        {"AdvComment", "\"\""},
                                                        {"UsedPSMemory", "\"8192\""},
                                                        {"JobTimeOut", "\"0\""},
                                                        {"AdvUserSetting", "Off"},
                                                        {"AdvPrinterSetting", "Off"},
                                                        {"WaitTimeOut", "\"300\""},
                                                        {"MinFontSizeAsOutline", "\"100\""},
                                                        {"MaxFontSizeAsBitmap", "\"600\""},
                                                        // The forms and the colour profiles.
                                                        {"FormOverlayName", "\"\""},
                                                        {"FormFolder", "\"C:\\\\Users\\\\Public\\\\Documents\\\\QV"},
                                                        {"ProFileSettings", "Driver"},
                                                        {"ProfileMonitor", "None"},
                                                        {"ProfileInputImage", "Monitor"},
                                                        {"ElementSettingsMode", "All"},
                                                        {"LightnessAll", "\"0\""},
                                                        {"ContrastAll", "\"0\""},
                                                        {"SaturationAll", "\"0\""},
                                                        {"Divide", "NoSubsets"},
                                                        {"SheetsPerSubsets", "\"5\""},
                                                        // The application zoom; off, the zoom is the fit of the paper
                                                        // to the output paper, on the same paper 100.
                                                        {"ApplicationZoom", "Off"},
                                                        {"SpecifyZoomValue", "\"100\""},
                                                        {"Zoom", "OFF"},
                                                        {"FitToPaper", "OFF"},
                                                        {"HeaderFooter1", "OFF"},
                                                        {"HeaderFooter2", "OFF"},
                                                        {"HeaderFooter3", "OFF"},
                                                        {"HeaderFooter4", "OFF"},
                                                        {"HeaderFooter5", "OFF"},
                                                        {"HeaderFooter6", "OFF"},
                                                        {"ReverseOrder", "OFF"},
                                                        {"SlipSheets", "OFF"},
                                                        {"SkipBlankPages", "OFF"},
                                                        {"ErrorReport", "OFF"},
                                                        {"PageBorders", "OFF"},
                                                        {"PassThrough", "OFF"},
                                                        {"TrueTypeAsBitmaps", "OFF"},
                                                        {"MultipleUp", "None"},
                                                        {"ImageOrder", "Regular_Horz"},
                                                        {"PageLayout", "None"},
                                                        {"BookletFinishing", "Off"},
                                                        {"BindEdge", "LeftTop"},
                                                        {"DrawOutlines", "Off"},
                                                        {"PosterMode", "2x2"},
                                                        {"PosterCropMarks", "Off"},
                                                        {"PaperColor", "Auto"},
                                                        {"JpegEscapeOff", "OFF"},
                                                        // The special pages' texts, on no sheet.
                                                        {"SPTray8Inserter", "Off"},
                                                        {"Parentheses_Left", "\"(\""},
                                                        {"Parentheses_Right", "\")\""},
                                                        // The special pages' papers, their buttons and the punching they check.
                                                        {"SPPaperSize", "A4"},
                                                        {"SPPaperSize2nd", "A4"},
                                                        {"SPPaperColor", "White"},
                                                        {"SPPaperColor2nd", "White"},
                                                        {"SPPaperType", "Plain"},
                                                        {"SPPaperType2nd", "Plain"},
                                                        {"OpenAddCovers", "Off"},
                                                        {"OpenAddInserts", "Off"},
                                                        {"OpenAddExceptions", "Off"},
                                                        {"Punch", "Off"},
                                                        // What the document events read, on no sheet.
                                                        {"DocEventCreateJobType", "0"},
                                                        {"SecurePrintUserID", "\"\""},
                                                        {"SecurePrintPasscode", "\"\""},
                                                        // The mailbox and background-form jobs' input.
                                                        {"MailboxNumber", "\"1\""},
                                                        {"MailboxPassword", "\"\""},
                                                        {"RetrieveDocType", "Auto"},
                                                        {"RetrieveDocName", "\"\""},
                                                        // The delayed-print job's time: 0:00.
                                                        {"DelayedPrintTime", "\"0\""},
                                                        {"FormName", "\"\""},
                                                        {"OptionalFeeder", "None"},
                                                        // The device's output method and mailbox tray, and the
                                                        // job monitor's switch.
                                                        {"OutputMethod", "None"},
                                                        {"MailboxTray", "False"},
                                                        {"UseJobwarden", "Off"},
                                                        {"FavoriteCurrentSelName", "\"\""},
                                                        // The job page's button that opens the favourites.
                                                        // the job tab's accounting and address buttons
                                                        // Beside it, the button that saves a favourite, and the
                                                        // save and load dialogs' delete switch.
                                                        {"BiDirectionalCommunication", "Off"},
                                                        {"HeaderFooterLimit", "Off"},
                                                        {"StapleInMenu", "Off"},
                                                        {"1Staple", "P_TL_L_TL"},
                                                        {"PunchHoleInMenu", "None"},
                                                        {"2Staple", "P_L_L_T"},
                                                        {"HolePunchingSettings", "2_Holes"},
                                                        {"ZFoldHalfSheet", "Off"},
                                                        {"ImageType", "Standard"},
                                                        // The colour balance, print position, tab margin shift, creep and
                                                        // edge erase that the sheet's dialogs set.
                                                        {"AdjustColorBalance", "Off"},
                                                        {"LowDensity_Cyan", "\"0\""}, {"MiddleDensity_Cyan", "\"0\""}, {"HighDensity_Cyan", "\"0\""},
                                                        {"LowDensity_Magenta", "\"0\""}, {"MiddleDensity_Magenta", "\"0\""}, {"HighDensity_Magenta", "\"0\""},
                                                        {"LowDensity_Yellow", "\"0\""}, {"MiddleDensity_Yellow", "\"0\""}, {"HighDensity_Yellow", "\"0\""},
                                                        {"LowDensity_Black", "\"0\""}, {"MiddleDensity_Black", "\"0\""}, {"HighDensity_Black", "\"0\""},
                                                        {"PrintPosition", "NotAdjust"},
                                                        {"LeftRightShift", "\"0\""},
                                                        {"UpDownShift", "\"0\""},
                                                        {"TabMarginShift", "NoShift"},
                                                        {"TabMarginShiftValue", "\"0\""},
                                                        {"Creep", "Off"},
                                                        {"CreepPaperType", "Normal"},
                                                        {"CreepSize", "\"0\""},
                                                        {"CreepMarginSize", "\"0\""},
                                                        {"EdgeEraseWidth", "\"0\""}}));
}

// Follows settings through two separate "set" commands, then reads them back in two ways: through
// "show", and as the public fields of the device mode that applications use.
TEST_F(QvHostTest, SetStoresPerUserSettingsThatShowReports) {
  Stand::SetLocaleValue(LOCALE_IPAPERSIZE, u"9");  // an A4 locale: the first paper is A4
  Install();
  // Two settings in one command. Neither makes the driver's constraints alter anything else, which
  // the absence of "the constraints changed" confirms below.
  Result r = Run({"set", "Orientation=Landscape", "PaperType=Thick1"});
  ASSERT_EQ(r.code, QvHost::kOk) << r.err;
  EXPECT_NE(r.out.find("Set Orientation = Landscape\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("the constraints changed"), std::string::npos) << r.out;
  // A later set starts from the stored settings; names match without case.
  r = Run({"set", "collate=on"});
  ASSERT_EQ(r.code, QvHost::kOk) << r.err;
  // The answer uses the driver's own spelling, Collate and ON, although the command was given in
  // lower case.
  EXPECT_NE(r.out.find("Set Collate = ON\n"), std::string::npos) << r.out;

  // Orientation and PaperType come from the first command and Collate from the second. Had the
  // second one started from the defaults, the first two would be back at Portrait and Plain.
  // PaperSize was never set and keeps the locale's A4.
  auto shown = Shown();
  EXPECT_EQ(shown["Orientation"], "Landscape");
  EXPECT_EQ(shown["PaperType"], "Thick1");
  EXPECT_EQ(shown["Collate"], "ON");
  EXPECT_EQ(shown["PaperSize"], "A4");
  EXPECT_NE(Run({"show"}).out.find("showing per-user settings"), std::string::npos);

  // What an application reads from the stored device mode.
  std::vector<BYTE> dm = UserDevmode();
  // Makes sure the copy below doesn't read past the end of the vector, which is empty when nothing
  // was stored.
  ASSERT_GE(dm.size(), sizeof(DEVMODEW));
  DEVMODEW pub;
  // Copied into a real DEVMODEW instead of being read through a cast pointer, so the vector's
  // bytes need no particular alignment.
  std::memcpy(&pub, dm.data(), sizeof pub);
  EXPECT_EQ(pub.dmOrientation, DMORIENT_LANDSCAPE);
  // Media types above DMMEDIA_USER (256) are a driver's own. 257 is the number the sample's device
  // mode carries for Thick1, and an application sees this number and not the name.
  EXPECT_EQ(pub.dmMediaType, 257u);
  EXPECT_EQ(pub.dmCollate, DMCOLLATE_TRUE);
  // 9 is DMPAPER_A4, the same number the locale was given at the start of the test.
  EXPECT_EQ(pub.dmPaperSize, 9);
  // The field holds 32 characters with its terminator. The printer's name has 17, so it is stored
  // uncut and can be compared in full.
  EXPECT_EQ(std::u16string(pub.dmDeviceName), kPrinter);
}

// "reset" has to remove the user's device mode altogether. Writing the defaults into it would show
// the same values but hide later changes to the printer's own defaults, so the test looks at the
// stored bytes as well as at "show".
TEST_F(QvHostTest, ResetDropsThePerUserSettings) {
  Install();
  // The text after << is evaluated only if the assertion fails, so the extra "show" costs nothing
  // in a passing run.
  ASSERT_EQ(Run({"set", "Resolution=dpi1200"}).code, QvHost::kOk) << Run({"show"}).out;
  Result r = Run({"reset"});
  EXPECT_EQ(r.code, QvHost::kOk);
  EXPECT_EQ(r.out, "Dropped the per-user settings of \"QV Sample Printer\"; every setting is the printer's default.\n");
  EXPECT_TRUE(UserDevmode().empty());
  EXPECT_EQ(Shown()["Resolution"], "dpi600");
  // A second reset finds nothing to drop and says so, in a sentence different from the first
  // one's.
  EXPECT_EQ(Run({"reset"}).out, "\"QV Sample Printer\" has no per-user settings.\n");
}

// Checks the order in which settings are looked up. With no device mode for the user, the
// printer's default counts; once the user has one, it replaces the printer's as a whole, and the
// two are not mixed.
TEST_F(QvHostTest, SettingsComeFromThePrinterWhenTheUserHasNone) {
  Install();
  // The printer's default device mode, as an administrator would set it.
  std::string error, gpd;
  DWORD e = 0;
  // The driver's file is known by its Windows path, while the core below is created from a path of
  // the host system, so the name is translated first.
  ASSERT_TRUE(Stand::ToHostPath(DriverFile(u"qvsample.gpd"), &gpd, &e)) << e;
  // A core of the test's own, built from the installed description. With it the test prepares a
  // device mode without going through the host's "set" command.
  auto core = Stand::PrintCore::FromFile(Stand::CoreKind::HostBased, gpd, &error);
  ASSERT_TRUE(core) << error;
  std::vector<BYTE> dm;
  // Fills dm with a complete device mode, public fields and the core's private part, sized by the
  // core. The option is then changed inside this buffer, so no size has to be adjusted afterwards.
  ASSERT_EQ(core->DefaultDevmode(&dm), S_OK);
  PRINT_FEATURE_OPTION pair{"InputBin", "TRAY1"};
  DWORD written = 0, result = 0;
  // TRUE asks the core to resolve conflicts the new option may cause. One pair is passed, and the
  // changed device mode is written back over the one in dm.
  ASSERT_EQ(core->Helper()->SetOptions(reinterpret_cast<DEVMODEW*>(dm.data()), DWORD(dm.size()), TRUE, &pair, 1,
                                       &written, &result),
            S_OK);
  SetPrinterDevmode(2, dm);
  // The driver's default for InputBin is AUTO, so TRAY1 can have come only from the device mode
  // stored at level 2.
  EXPECT_EQ(Shown()["InputBin"], "TRAY1");
  EXPECT_NE(Run({"show"}).out.find("showing the printer's defaults"), std::string::npos);

  // An application's device mode without the core's part: its public
  // fields count, the rest is the core's defaults.
  std::vector<BYTE> plain(sizeof(DEVMODEW), 0);
  // The buffer is filled with zeros and exactly as long as the public structure. dmDriverExtra
  // therefore stays 0, which declares that no private part follows.
  auto* pub = reinterpret_cast<DEVMODEW*>(plain.data());
  pub->dmSpecVersion = DM_SPECVERSION;
  pub->dmSize = sizeof(DEVMODEW);
  // dmFields names the members that carry a value. With the paper size alone marked, the zeros in
  // the other members are not taken as settings.
  pub->dmFields = DM_PAPERSIZE;
  pub->dmPaperSize = DMPAPER_LETTER;
  SetPrinterDevmode(9, plain);
  auto shown = Shown();
  EXPECT_EQ(shown["PaperSize"], "LETTER");
  // AUTO and not TRAY1: what the user's device mode leaves open is filled from the core's
  // defaults. The printer's default, still holding TRAY1, is not consulted any more.
  EXPECT_EQ(shown["InputBin"], "AUTO");
}

// Commands that are well formed but name something that doesn't exist or can't be changed this
// way. Each has to end with the code for failure, not the one for wrong usage, and with a message
// that tells the user what would have been accepted.
TEST_F(QvHostTest, UnknownNamesFailWithoutStoringAnything) {
  Install();
  // One command and the whole text it has to print as its error. The list of features in the first
  // row includes names that "show" leaves out, such as PaperMenu, ContextHelp and OpenVersions, so
  // it can't be derived from the list in the "show" test.
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"set", "Stapling=ON"}, "qvhost: unknown feature \"Stapling\" (features: PaperSize, InputBin, Orientation, "
                               "Duplex, Resolution, OutputColor, PaperType, Collate, TonerSave, JobType, "
                               "SecurePassword, JobOwnerName, HardDisk, FoldingType, FoldStaple, MarginPosition, StampName, StampColorIndex, "
                               "Zoom, FitToPaper, HeaderFooter1, HeaderFooter2, HeaderFooter3, HeaderFooter4, HeaderFooter5, "
                               "HeaderFooter6, ReverseOrder, SlipSheets, SkipBlankPages, ErrorReport, PageBorders, PassThrough, TrueTypeAsBitmaps, MultipleUp, ImageOrder, PaperMenu, ContextHelp, PageLayout, "
                               "BookletFinishing, BindEdge, DrawOutlines, PosterMode, PosterCropMarks, PaperColor, JpegEscapeOff, SPPaperSize, SPPaperSize2nd, SPPaperColor, SPPaperColor2nd, SPPaperType, SPPaperType2nd, SPTray8Inserter, Parentheses_Left, Parentheses_Right, OpenAddCovers, OpenAddInserts, OpenAddExceptions, Punch, SPIncreasePageOrder, SPDecreasePageOrder, CoverSelectPaper, BackCoverSelectPaper, InsertSelectPaper, ExceptionSelectPaper, AddCoversDefaults, AddInsertsDefaults, AddExceptionsDefaults, SPPaperDefaults, SPPaperDefaults2nd, SPEdit, SPDelete, SPDeleteAll, SPUndo, Help, OK, SPNoChange, StampSize, SpecifyMargins, SpecifyMarginsPaperSize, Margins, MarginsEntry_OtherSize, MarginsEntry1_PaperSize, MarginsEntry1_Left, MarginsEntry1_Right, MarginsEntry1_Top, MarginsEntry1_Bottom, MarginsEntry2_PaperSize, MarginsEntry2_Left, MarginsEntry2_Right, MarginsEntry2_Top, MarginsEntry2_Bottom, MarginsEntry3_PaperSize, MarginsEntry3_Left, MarginsEntry3_Right, MarginsEntry3_Top, MarginsEntry3_Bottom, MarginsEntry4_PaperSize, MarginsEntry4_Left, MarginsEntry4_Right, MarginsEntry4_Top, MarginsEntry4_Bottom, MarginsEntry5_PaperSize, MarginsEntry5_Left, MarginsEntry5_Right, MarginsEntry5_Top, MarginsEntry5_Bottom, MarginsEntry6_PaperSize, MarginsEntry6_Left, MarginsEntry6_Right, MarginsEntry6_Top, MarginsEntry6_Bottom, Margins_Left, Margins_Right, Margins_Top, Margins_Bottom, Copies, OffsetStacking, PageOffset, OffsetStackingSetup, PaperTraySelectionMethod, AdvBannerPage, AdvBannerBorder, OpenSpecifyPage, AdvComment, OpenVersions, Defaults, UsedPSMemory, JobTimeOut, AdvUserSetting, AdvPrinterSetting, DontSubstiture, WaitTimeOut, MinFontSizeAsOutline, MaxFontSizeAsBitmap, FormBrowseFilter, FormBrowseTitle, FormFolder, FormOverlayName, RegisterForm, OpenQuillonSettings, FormBrowse, SelectOverlay, ProFileSettings, ProfileMonitor, ProfileInputImage, ProFileBrowseTitle, Divide, SheetsPerSubsets, AdvancedTraySelection, PrintPosition, LeftRightShift, UpDownShift, TabMarginShift, TabMarginShiftValue, Creep, CreepPaperType, CreepSize, CreepMarginSize, ApplicationZoom, SpecifyZoomValue, AdjustColorBalance, LowDensity_Cyan, MiddleDensity_Cyan, HighDensity_Cyan, LowDensity_Magenta, MiddleDensity_Magenta, HighDensity_Magenta, LowDensity_Yellow, MiddleDensity_Yellow, HighDensity_Yellow, LowDensity_Black, MiddleDensity_Black, HighDensity_Black, ElementSettingsMode, LightnessAll, ContrastAll, SaturationAll, EdgeEraseWidth, ImageType, DocEventCreateJobType, SecurePrintUserID, SecurePrintPasscode, MailboxNumber, MailboxPassword, OpenPrivateMailBox, OpenPublicMailBox, RetrieveDocType, RetrieveDocName, DelayedPrintTime, FormName, OptionalFeeder, UseJobwarden, FavoriteCurrentSelName, EditFavorites, SaveFavorite, DeleteSetting, SelectPaper, SelectFinishing, InvokeEWS, LoadSetting, Corporation, BiDirectionalCommunication, HeaderFooterLimit, StapleInMenu, 1Staple, PunchHoleInMenu, 2Staple, HolePunchingSettings, ZFoldHalfSheet, AccountingSetup, AccountingDefaults, EMailSetup, URLSetup, OutputMethod, MailboxTray)\n"},
      {{"set", "Orientation=Landscape", "Duplex=SIDEWAYS"},
       "qvhost: \"SIDEWAYS\" is not an option of Duplex (options: None, DuplexLongEdge, DuplexShortEdge)\n"},
      {{"set", "HardDisk=False"},
       "qvhost: HardDisk is a property of the printer: \"qvhost set --defaults\" changes it\n"},
      {{"show", "--printer", "Nobody"},
       "qvhost: printer \"Nobody\" is not installed (\"qvhost install\" installs it)\n"},
      {{"install", "--driver", "/nonexistent/driver"},
       "qvhost: cannot install from /nonexistent/driver: driver.ini is missing; nothing was changed\n"},
      {{"install", "--name", "bad,name"}, "qvhost: \"bad,name\" is not a valid printer name\n"},
  };
  for (const Case& c : cases) {
    Result r = Run(c.args);
    // The failure text prints the first two arguments, so every row needs at least two.
    EXPECT_EQ(r.code, QvHost::kFailure) << c.args[0] << " " << c.args[1];
    // The messages are compared in full. A feature added to the sample changes the first row's
    // list, and its place in that list matters too.
    EXPECT_EQ(r.err, c.message);
  }
  // Checked once after all the rows. The row with Orientation=Landscape before Duplex=SIDEWAYS
  // matters most here: its first setting is valid, yet it must not be stored when the second one
  // is refused.
  EXPECT_TRUE(UserDevmode().empty());
}

// No printer is installed in this test, so wrong usage is reported, and help is given, without
// one.
TEST_F(QvHostTest, BadUsageExitsWithOne) {
  // The rows cover a missing command, an unknown one, "set" without a setting or with half of one,
  // a surplus word, an option without its value, options that belong to another command and
  // options that don't exist.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"frobnicate"},
      {"set"},
      {"set", "Duplex"},
      {"set", "=NONE"},
      {"show", "extra"},
      {"show", "--printer"},
      {"show", "--driver", "somewhere"},
      {"printers", "--name", "x"},
      {"show", "--colour", "red"},
      {"-x"},
  };
  for (const auto& args : cases) {
    Result r = Run(args);
    // The first row has no arguments at all, so the failure text may not index args without
    // looking first.
    EXPECT_EQ(r.code, QvHost::kUsage) << (args.empty() ? "(none)" : args[0]);
    // rfind with position 0 looks for the text at the very start and nowhere else, which makes
    // this a test for a prefix. The same form is used for the help texts below.
    EXPECT_EQ(r.err.rfind("qvhost: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("qvhost --help"), std::string::npos);
    // The complaint goes to the error stream alone, so a script that reads the normal output gets
    // nothing in place of an answer.
    EXPECT_EQ(r.out, "");
  }
  // A request for information and the beginning of its answer. Only the beginning is compared, so
  // the rest of a help text can change freely.
  struct Answer {
    std::vector<std::string> args;
    const char* starts;
  };
  for (const Answer& c : {Answer{{"--help"}, "Usage: qvhost <command> [options]\n"},
                          Answer{{"set", "-h"}, "Usage: qvhost set Feature=Option [Feature=Option ...] [--defaults] [--printer N]\n"
                                                "       qvhost set --item N=V [N=V ...] [--defaults] [--printer N]\n\n"
                                                "Changes settings through the driver's constraints"},
                          Answer{{"remove", "--help"}, "Usage: qvhost remove [--printer N]\n"},
                          Answer{{"--version"}, "qvhost 1.0\n"}}) {
    Result r = Run(c.args);
    EXPECT_EQ(r.code, QvHost::kOk);
    EXPECT_EQ(r.out.rfind(c.starts, 0), 0u) << r.out;
  }
  // A command's help is its own, never the general one.
  for (const char* command : {"install", "printers", "show", "set", "items", "reset", "remove", "print", "demo"}) {
    Result r = Run({command, "--help"});
    EXPECT_EQ(r.code, QvHost::kOk);
    // The command's name directly follows "Usage: qvhost ", so one command's help can't stand in
    // for another's.
    EXPECT_EQ(r.out.rfind(std::string("Usage: qvhost ") + command, 0), 0u) << r.out;
    EXPECT_EQ(r.out.find("Commands:"), std::string::npos) << command;
  }
  EXPECT_NE(Run({"--help"}).out.find("which \"demo\" also"), std::string::npos);
}

// The help names every command, and the watermark and header/footer
// commands list what the printer's driver takes: its predefined watermarks
// and every "wm"/"HF" setting "show" lists, with the options "show" gives.
TEST_F(QvHostTest, TheHelpListsEveryCommandAndWhatTheDriverTakes) {
  // Works in two stages. Before the install it checks the general help and what the watermark help
  // says without a printer. After it, the help is compared with two other sources: the driver's
  // own error message and the text of the sample's description.
  const std::string help = Run({"--help"}).out;
  for (const char* command : {"install", "printers", "show", "set", "items", "reset", "remove", "watermark",
                              "headerfooter", "print", "preferences", "properties", "demo"}) {
    // The line break, two spaces and the space after the name tie the match to a whole entry of
    // the list. Without the last space, "print" would also be found in the line for "printers".
    EXPECT_NE(help.find(std::string("\n  ") + command + " "), std::string::npos) << command;
    EXPECT_EQ(Run({command, "--help"}).out.rfind(std::string("Usage: qvhost ") + command, 0), 0u) << command;
  }
  // Without a printer there is no driver to take a list from, and the help points to "install"
  // instead. This has to be checked before the Install below.
  EXPECT_NE(Run({"watermark", "--help"}).out.find("\"qvhost install\" installs"), std::string::npos);
  Install();
  // The driver's own list of predefined watermarks, as a wrong name is told.
  Result wrong = Run({"watermark", "NoSuchWatermark"});
  // The list of watermarks is cut out of the error message: everything between the bracket that
  // ends this text and the next closing bracket. From "is not a predefined watermark (A, B)" the
  // result is "A, B", which the help has to repeat in the same order and with the same separators.
  const std::string told = "is not a predefined watermark (";
  const size_t open = wrong.err.find(told);
  ASSERT_NE(open, std::string::npos) << wrong.err;
  const size_t from = open + told.size();
  const std::string names = wrong.err.substr(from, wrong.err.find(')', from) - from);
  const std::string watermarkHelp = Run({"watermark", "--help"}).out;
  EXPECT_NE(watermarkHelp.find("  predefined watermarks: " + names + "\n"), std::string::npos) << watermarkHelp;
  const std::string headerHelp = Run({"headerfooter", "--help"}).out;
  // Every such feature of the sample's description, read here from its
  // text, with the options of those that are chosen from a list.
  std::ifstream description(std::string(QV_SAMPLE_PRINTER_DIR) + "/qvsample.dxd");
  ASSERT_TRUE(description);
  // Collects the options of each feature in the order of the description. A feature gets its entry
  // at its first option, or when check asks for one that has none.
  std::map<std::string, std::vector<std::string>> wanted;
  std::string feature;
  // State of the small parser below. text is set when the current feature takes free text, depth
  // counts the open braces, and listed counts the features found in the help.
  bool text = false;
  int depth = 0, listed = 0;
  // Runs when a feature's block closes, when its options and its input type are known. Features
  // named wm... and the two Watermark... ones are looked up in the watermark help, those named
  // HF... in the header/footer help.
  auto check = [&] {
    // An empty name means that the closed block belonged to something other than these features.
    if (feature.empty()) return;
    const bool wm = feature.rfind("wm", 0) == 0 || feature == "WatermarkOptions" || feature == "WatermarkFirstPageOnly";
    // Hides the general help of the same name outside the lambda; from here on help is one of the
    // two commands' texts.
    const std::string& help = wm ? watermarkHelp : headerHelp;
    // An entry is indented by four spaces, and its name is followed by a space or a colon.
    // Including that character keeps a name from matching a longer one that begins with it.
    size_t at = help.find("\n    " + feature + " ");
    if (at == std::string::npos) at = help.find("\n    " + feature + ":");
    // Inside the lambda this leaves only the lambda. The loop goes on to the next feature, and the
    // failed one is not counted in listed.
    ASSERT_NE(at, std::string::npos) << feature << "\n" << help;
    // at is the position of the line break before the entry, so the line starts one further on.
    // Limiting the search to it keeps an option from being found in another feature's entry.
    const std::string line = help.substr(at + 1, help.find('\n', at + 1) - at - 1);
    // A free text has no list to choose from, so for such a feature it is enough that its entry
    // exists.
    for (const auto& option : text ? std::vector<std::string>{} : wanted[feature])
      EXPECT_NE(line.find(option), std::string::npos) << feature << ": " << option << " in " << line;
    ++listed;
  };
  // Reads just as much of the description's syntax as is needed. A feature's heading stands at
  // depth 0, its input type and options at depth 1, and the details of an option at depth 2, where
  // they are ignored. Leading blanks are dropped but trailing ones are not, so a brace counts only
  // if it ends its line.
  for (std::string line; std::getline(description, line);) {
    const size_t start = line.find_first_not_of(" \t");
    const std::string l = start == std::string::npos ? "" : line.substr(start);
    if (l == "{") ++depth;
    // The depth is lowered only for a closing brace, because the second half of the condition is
    // evaluated only then. Reaching 0 means the block opened after the feature's heading is
    // complete. The name is then cleared, so that a block without such a heading is not checked
    // under the old one.
    if (l == "}" && --depth == 0) {
      check();
      feature.clear();
    }
    if (depth == 0 && l.rfind("*Feature: ", 0) == 0) {
      const std::string f = l.substr(10);
      const bool ours = f.rfind("wm", 0) == 0 || f.rfind("HF", 0) == 0 || f == "WatermarkOptions" ||
                        f == "WatermarkFirstPageOnly";
      // Every heading replaces the name, also that of a feature not wanted here. Its options would
      // otherwise be added to the feature before it.
      feature = ours ? f : "";
      text = false;
    }
    if (depth == 1 && !feature.empty() && l == "*InputType: Text") text = true;
    // "*Option: " is 9 characters long, so the name begins at index 9; "*Feature: " above has 10.
    // An option written in quotes loses them, because the help is searched for the bare name.
    if (depth == 1 && !feature.empty() && l.rfind("*Option: ", 0) == 0) {
      std::string option = l.substr(9);
      if (option.size() >= 2 && option.front() == '"') option = option.substr(1, option.size() - 2);
      wanted[feature].push_back(option);
    }
  }
  // Guards the parser itself: if it recognised no features, every check above would be skipped and
  // the test would pass without having compared anything.
  EXPECT_GT(listed, 10);
}

// The printer is installed first, so that the output file is the one thing wrong. The message has
// to name the path as the user gave it and end in the system's reason, here a folder that doesn't
// exist.
TEST_F(QvHostTest, AFileThatCannotBeWrittenSaysWhy) {
  Install();
  Result r = Run({"print", "--out", "/nonexistent-folder/job.pxl"});
  EXPECT_EQ(r.code, QvHost::kFailure);
  EXPECT_NE(r.err.find("cannot write /nonexistent-folder/job.pxl: No such file or directory"), std::string::npos)
      << r.err;
}

TEST_F(QvHostTest, ChangingThePrintersDefaultsNeedsAdministratorAccess) {
  Install();
  // Makes opening this printer fail the way Windows refuses a user without the rights.
  // ERROR_ACCESS_DENIED is 5, the number the message shows beside the system's text for it.
  Stand::FailPrinterOpen(kPrinter, ERROR_ACCESS_DENIED);
  Result r = Run({"set", "--defaults", "Resolution=dpi300"});
  EXPECT_EQ(r.code, QvHost::kFailure);
  EXPECT_EQ(r.err,
            "qvhost: changing the defaults of \"QV Sample Printer\" needs administrator access (error 5: Access is "
            "denied.)\n");
}

TEST_F(QvHostTest, AFaultingCoreIsAFailure) {
  Install();
  // Switched on after Install, so the printer is set up by a working core and the fault strikes
  // the "set" command.
  Stand::SetHelperFault(Stand::HelperCall::SetOptions, true);
  // The resolution is the core's alone (a duplex mode the device mode's
  // public part would still take).
  Result r = Run({"set", "Resolution=dpi300"});
  EXPECT_EQ(r.code, QvHost::kFailure);
  // The plug-in takes the core's fault as a failed change.
  EXPECT_EQ(r.err, "qvhost: the driver did not set Resolution = dpi300; it stays dpi600, nothing was stored\n");
  // The message promises that nothing was stored; this checks it against the spooler, not against
  // the host's own word.
  EXPECT_TRUE(UserDevmode().empty());
}

}  // namespace
