// The host against the machine it runs on: concurrent runs, read-only and
// damaged machines, missing folders, bad names, and removing printers.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <thread>

#include "qvhost.h"
#include "stand/machine.h"
#include "stand/spooler.h"
#include "qvhost_testing.h"
#include "stand/testing.h"
#include "windows.h"

namespace qvhost_machine_test {
namespace {

namespace fs = std::filesystem;

// One command's outcome: the exit code and the two streams held apart, so a test can require an
// exact error text and an empty standard output at once.
struct Result {
  int code;
  std::string out, err;
};

// Shared helpers for the cases below. Commands run in two ways: Run calls the host inside the test
// process, while ProgramCommand builds a shell line that starts the built program as a separate
// process. Both work on the folder given by Machine(), so state written by one way can be checked
// through the other, with NewProcess called in between.
class QvHostMachineTest : public QvHostTesting::CommandTest {
 protected:
  // Undoes what single cases change before the base class tears down: one case takes write
  // permission from the folder, another points QV_MACHINE at a subfolder. Running this first means
  // the base finds a writable folder and the variable naming it again.
  void TearDown() override {
    chmod(Machine().c_str(), 0755);
    setenv("QV_MACHINE", Machine().c_str(), 1);
    CommandTest::TearDown();
  }
  // Runs in this process with string streams in place of the real ones, so nothing reaches the
  // terminal and state held in memory carries over from one call to the next until NewProcess is
  // called.
  static Result Run(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    int code = QvHost::Run(args, out, err);
    return {code, out.str(), err.str()};
  }
  // The built program in a process of its own on this machine folder; what
  // it says goes to `log`, for the failure's message.
  std::string ProgramCommand(const std::string& args, const std::string& log) const {
    // The assignment in front of the command sets the variable for that child alone. The arguments
    // are pasted in unquoted, so a caller passing a path has to quote it itself, as the print
    // command in RunsThatEndLeaveNoLiveFiles does.
    std::string cmd = "QV_MACHINE='" + Machine() + "' ";
    // The macro is a string; when its first character is the terminator there is no emulator, and
    // the program is started directly.
    if (*QVHOST_EMULATOR) cmd += std::string(QVHOST_EMULATOR) + " ";
    return cmd + QVHOST_EXE + " " + args + " >'" + log + "' 2>&1";
  }
  // Uses EXPECT because ASSERT needs a function returning void. After a failed show the output is
  // still parsed, and a feature missing from the map reads as an empty string through operator[],
  // so the caller's comparison fails instead of crashing.
  static std::map<std::string, std::string> Shown(const std::string& printer = QvHost::kDefaultPrinter) {
    Result r = Run({"show", "--printer", printer});
    EXPECT_EQ(r.code, QvHost::kOk) << r.err;
    return QvHostTesting::FeatureValues(r.out);
  }
  // A failed ASSERT here returns from this helper only; the calling test is marked as failed but
  // goes on.
  static void Install(const std::string& name = QvHost::kDefaultPrinter) {
    Result r = Run({"install", "--name", name});
    ASSERT_EQ(r.code, QvHost::kOk) << r.err;
  }
  // What a new process finds: the database is opened again.
  static void NewProcess() { Stand::ResetAll(); }
  // Two processes setting different features of one printer at once, round
  // after round, alternating the values. The rounds are split over cases so
  // that the shards of the program share them.
  void ConcurrentSets(int from, int to) {
    // The printer has to exist before the children start, since they only set features on it.
    // NewProcess then drops what this process had open, so the rounds begin from what is stored on
    // the machine.
    Install();
    NewProcess();
    for (int round = from; round < to; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      // Even rounds set Plain and OFF, odd rounds Thick1 and ON. From the second round of a case
      // on, both values differ from the ones stored before, so a change overwritten by the other
      // process shows up as the previous round's value.
      const bool odd = round % 2;
      std::string media = odd ? "PaperType=Thick1" : "PaperType=Plain";
      std::string collate = odd ? "Collate=ON" : "Collate=OFF";
      // Each thread writes its own element and both are read only after the joins, so no lock is
      // needed. The start value of -1 cannot pass for success.
      int rc[2] = {-1, -1};
      // One log for each child: with a shared file, the two redirections would overwrite each
      // other's messages.
      const std::string log[2] = {Machine() + "/set0.log", Machine() + "/set1.log"};
      // std::system blocks until its child ends, so each call needs a thread of its own for the
      // two processes to overlap.
      std::thread a([&] { rc[0] = std::system(ProgramCommand("set " + media, log[0]).c_str()); });
      std::thread b([&] { rc[1] = std::system(ProgramCommand("set " + collate, log[1]).c_str()); });
      a.join();
      b.join();
      EXPECT_EQ(rc[0], 0) << QvHostTesting::Slurp(log[0]);
      EXPECT_EQ(rc[1], 0) << QvHostTesting::Slurp(log[1]);
      // The children changed the machine behind this process's back, so the database is opened
      // afresh before the values are read.
      NewProcess();
      auto shown = Shown();
      EXPECT_EQ(shown["PaperType"], odd ? "Thick1" : "Plain");
      EXPECT_EQ(shown["Collate"], odd ? "ON" : "OFF");
      // Show opened the database again; it is let go before the next round's children start.
      NewProcess();
    }
  }
};

// The ranges are half open, so the two cases cover rounds 0 to 9 and 10 to 19 with none repeated.
// Each case installs its own printer and can run alone.
TEST_F(QvHostMachineTest, ConcurrentSetsOnOnePrinterKeepBothChanges) { ConcurrentSets(0, 10); }
TEST_F(QvHostMachineTest, ConcurrentSetsKeepBothChangesInLaterRounds) { ConcurrentSets(10, 20); }

// Sets a value while the folder is still writable, so that there is something to read back and
// something a refused command could have lost.
TEST_F(QvHostMachineTest, ReadOnlyMachineShowsButRefusesChanges) {
  Install();
  ASSERT_EQ(Run({"set", "Duplex=DuplexLongEdge"}).code, QvHost::kOk);
  NewProcess();
  // Mode 0555 leaves reading and entering the folder allowed and takes away writing. TearDown
  // gives the permission back.
  chmod(Machine().c_str(), 0555);
  EXPECT_EQ(Shown()["Duplex"], "DuplexLongEdge");
  EXPECT_EQ(Run({"printers"}).code, QvHost::kOk);
  // Setting, resetting and removing must each stop with the same message, which names the folder.
  for (auto args : std::vector<std::vector<std::string>>{{"set", "Duplex=None"}, {"reset"}, {"remove"}}) {
    Result r = Run(args);
    EXPECT_EQ(r.code, QvHost::kFailure) << args[0];
    EXPECT_EQ(r.err, "qvhost: the machine at " + Machine() + " is read-only; nothing was changed\n");
  }
  // The value from before the chmod proves that "nothing was changed" holds: a reset or a removal
  // that took effect would show here.
  EXPECT_EQ(Shown()["Duplex"], "DuplexLongEdge");
}

TEST_F(QvHostMachineTest, DamagedRegistryIsReportedNeverShownEmpty) {
  Install();
  NewProcess();
  std::string db = Machine() + "/registry.db";
  {
    // Mode "r+b" opens an existing file without cutting it, so just the first 19 bytes are
    // replaced and the rest stays. It fails when the file is missing, so the check below also
    // shows that install created the database.
    FILE* f = fopen(db.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    fwrite("this is no database", 1, 19, f);
    fclose(f);
  }
  // Taken after the damage, to compare with at the end.
  std::string bytes = Stand::ReadFile(db);
  for (auto args : std::vector<std::vector<std::string>>{{"printers"}, {"show"}, {"set", "Duplex=None"}, {"install"}}) {
    // Makes each command open the damaged file itself, not lean on what an earlier one found.
    NewProcess();
    Result r = Run(args);
    EXPECT_EQ(r.code, QvHost::kFailure) << args[0];
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "qvhost: the registry database at " + db +
                         " cannot be read: the file is not a database (error 1009: The configuration registry "
                         "database is corrupt.)\n");
  }
  // Even set and install, which normally write, must leave the damaged file byte for byte as it
  // was, neither repaired nor replaced by a new one.
  EXPECT_EQ(Stand::ReadFile(db), bytes);
}

// Points the host at a subfolder that does not exist. The reading commands must fail and leave it
// missing; install, run afterwards on the same path, must create it.
TEST_F(QvHostMachineTest, ReadingCommandsNeverCreateAMachineFolder) {
  std::string missing = Machine() + "/not-here";
  setenv("QV_MACHINE", missing.c_str(), 1);
  NewProcess();
  for (const char* command : {"printers", "show"}) {
    Result r = Run({command});
    EXPECT_EQ(r.code, QvHost::kFailure) << command;
    EXPECT_EQ(r.err, "qvhost: there is no machine folder at " + missing + " (\"qvhost install\" makes one)\n");
  }
  EXPECT_FALSE(fs::exists(missing));
  Install();
  Result r = Run({"printers", "--verbose"});
  EXPECT_EQ(r.code, QvHost::kOk);
  // Searching backwards from position 0 can match only at the very start, so a result of 0 means
  // the output begins with this line.
  EXPECT_EQ(r.out.rfind("Machine folder: " + missing + "\n", 0), 0u) << r.out;
}

TEST_F(QvHostMachineTest, BadNamesAreRefusedAndLongOnesCut) {
  Install();
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string err;
  };
  // Long enough to be cut: the messages below quote the first 64 characters followed by three
  // dots.
  const std::string longName(300, 'x');
  // Bytes that are not UTF-8 come back in the message unchanged, while the newline is written out
  // as \x0A, which keeps the message on one line. For set, the unknown name is the part before the
  // equals sign. The three spellings of --colour, alone, with a separate value and with a joined
  // one, must give the same usage error, without the value.
  const Case cases[] = {
      {{"show", "--printer", "bad\xFF\xFEname"}, QvHost::kFailure,
       "qvhost: \"bad\xFF\xFEname\" is not a valid printer name (it holds control characters or is not UTF-8)\n"},
      {{"install", "--name", "line\nbreak"}, QvHost::kFailure,
       "qvhost: \"line\\x0Abreak\" is not a valid printer name (it holds control characters or is not UTF-8)\n"},
      {{"show", "--printer", longName}, QvHost::kFailure,
       "qvhost: printer \"" + std::string(64, 'x') + "...\" is not installed (\"qvhost install\" installs it)\n"},
      {{"set", longName + "=1"}, QvHost::kFailure,
       "qvhost: unknown feature \"" + std::string(64, 'x') +
           "...\" (features: PaperSize, InputBin, Orientation, Duplex, Resolution, OutputColor, PaperType, Collate, TonerSave, JobType, SecurePassword, JobOwnerName, HardDisk, FoldingType, FoldStaple, MarginPosition, StampName, StampColorIndex, "
           "Zoom, FitToPaper, HeaderFooter1, HeaderFooter2, HeaderFooter3, HeaderFooter4, HeaderFooter5, "
           "HeaderFooter6, ReverseOrder, SlipSheets, SkipBlankPages, ErrorReport, PageBorders, PassThrough, TrueTypeAsBitmaps, MultipleUp, ImageOrder, PaperMenu, ContextHelp, PageLayout, "
           "BookletFinishing, BindEdge, DrawOutlines, PosterMode, PosterCropMarks, PaperColor, JpegEscapeOff, SPPaperSize, SPPaperSize2nd, SPPaperColor, SPPaperColor2nd, SPPaperType, SPPaperType2nd, SPTray8Inserter, Parentheses_Left, Parentheses_Right, OpenAddCovers, OpenAddInserts, OpenAddExceptions, Punch, SPIncreasePageOrder, SPDecreasePageOrder, CoverSelectPaper, BackCoverSelectPaper, InsertSelectPaper, ExceptionSelectPaper, AddCoversDefaults, AddInsertsDefaults, AddExceptionsDefaults, SPPaperDefaults, SPPaperDefaults2nd, SPEdit, SPDelete, SPDeleteAll, SPUndo, Help, OK, SPNoChange, StampSize, SpecifyMargins, SpecifyMarginsPaperSize, Margins, MarginsEntry_OtherSize, MarginsEntry1_PaperSize, MarginsEntry1_Left, MarginsEntry1_Right, MarginsEntry1_Top, MarginsEntry1_Bottom, MarginsEntry2_PaperSize, MarginsEntry2_Left, MarginsEntry2_Right, MarginsEntry2_Top, MarginsEntry2_Bottom, MarginsEntry3_PaperSize, MarginsEntry3_Left, MarginsEntry3_Right, MarginsEntry3_Top, MarginsEntry3_Bottom, MarginsEntry4_PaperSize, MarginsEntry4_Left, MarginsEntry4_Right, MarginsEntry4_Top, MarginsEntry4_Bottom, MarginsEntry5_PaperSize, MarginsEntry5_Left, MarginsEntry5_Right, MarginsEntry5_Top, MarginsEntry5_Bottom, MarginsEntry6_PaperSize, MarginsEntry6_Left, MarginsEntry6_Right, MarginsEntry6_Top, MarginsEntry6_Bottom, Margins_Left, Margins_Right, Margins_Top, Margins_Bottom, Copies, OffsetStacking, PageOffset, OffsetStackingSetup, PaperTraySelectionMethod, AdvBannerPage, AdvBannerBorder, OpenSpecifyPage, AdvComment, OpenVersions, Defaults, UsedPSMemory, JobTimeOut, AdvUserSetting, AdvPrinterSetting, DontSubstiture, WaitTimeOut, MinFontSizeAsOutline, MaxFontSizeAsBitmap, FormBrowseFilter, FormBrowseTitle, FormFolder, FormOverlayName, RegisterForm, OpenQuillonSettings, FormBrowse, SelectOverlay, ProFileSettings, ProfileMonitor, ProfileInputImage, ProFileBrowseTitle, Divide, SheetsPerSubsets, AdvancedTraySelection, PrintPosition, LeftRightShift, UpDownShift, TabMarginShift, TabMarginShiftValue, Creep, CreepPaperType, CreepSize, CreepMarginSize, ApplicationZoom, SpecifyZoomValue, AdjustColorBalance, LowDensity_Cyan, MiddleDensity_Cyan, HighDensity_Cyan, LowDensity_Magenta, MiddleDensity_Magenta, HighDensity_Magenta, LowDensity_Yellow, MiddleDensity_Yellow, HighDensity_Yellow, LowDensity_Black, MiddleDensity_Black, HighDensity_Black, ElementSettingsMode, LightnessAll, ContrastAll, SaturationAll, EdgeEraseWidth, ImageType, DocEventCreateJobType, SecurePrintUserID, SecurePrintPasscode, MailboxNumber, MailboxPassword, OpenPrivateMailBox, OpenPublicMailBox, RetrieveDocType, RetrieveDocName, DelayedPrintTime, FormName, OptionalFeeder, UseJobwarden, FavoriteCurrentSelName, EditFavorites, SaveFavorite, DeleteSetting, SelectPaper, SelectFinishing, InvokeEWS, LoadSetting, Corporation, BiDirectionalCommunication, HeaderFooterLimit, StapleInMenu, 1Staple, PunchHoleInMenu, 2Staple, HolePunchingSettings, ZFoldHalfSheet, AccountingSetup, AccountingDefaults, EMailSetup, URLSetup, OutputMethod, MailboxTray)\n"},
      {{"show", "--colour"}, QvHost::kUsage, "qvhost: unknown option --colour\nTry \"qvhost --help\".\n"},
      {{"show", "--colour", "red"}, QvHost::kUsage, "qvhost: unknown option --colour\nTry \"qvhost --help\".\n"},
      {{"show", "--colour=red"}, QvHost::kUsage, "qvhost: unknown option --colour\nTry \"qvhost --help\".\n"},
  };
  // The second argument labels a failure, so each row needs at least two.
  for (const Case& c : cases) {
    Result r = Run(c.args);
    EXPECT_EQ(r.code, c.code) << c.args[1];
    EXPECT_EQ(r.err, c.err);
  }
  // The refused install must not have left a printer behind under any part of the bad name.
  EXPECT_EQ(Run({"printers"}).out.find("line"), std::string::npos);
}

TEST_F(QvHostMachineTest, DamagedStoredSettingsAreAWarning) {
  Install();
  // A per-user device mode whose sizes point past its end.
  std::vector<BYTE> junk(120, 0);
  // Bytes 68 and 69 are the dmSize field of a DEVMODEW, low byte first: 0xFF and 0x7F give 0x7FFF,
  // or 32767, far more than the 120 bytes stored.
  junk[68] = 0xFF;
  junk[69] = 0x7F;
  HKEY h = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Printers\\DevModePerUser", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &h, nullptr),
            ERROR_SUCCESS);
  // The value is named after the default printer, so the commands below find it without a
  // --printer option.
  ASSERT_EQ(RegSetValueExW(h, u"QV Sample Printer", 0, REG_BINARY, junk.data(), DWORD(junk.size())), ERROR_SUCCESS);
  RegCloseKey(h);
  Result r = Run({"show"});
  EXPECT_EQ(r.code, QvHost::kOk);
  EXPECT_EQ(r.err,
            "qvhost: warning: the stored per-user settings of \"QV Sample Printer\" could not be read; showing the "
            "defaults\n");
  EXPECT_NE(r.out.find("showing the driver's defaults"), std::string::npos);
  // Set does not stop at the damaged settings: it warns, applies the change to the defaults and
  // stores the result. The show after it therefore has nothing left to warn about.
  r = Run({"set", "Duplex=DuplexLongEdge"});
  EXPECT_EQ(r.code, QvHost::kOk);
  EXPECT_NE(r.err.find("could not be read; changing the defaults"), std::string::npos) << r.err;
  EXPECT_EQ(Run({"show"}).err, "");
}

// The demo works on the printer the other commands use by default, so a
// print straight after it prints with the demo's settings.
TEST_F(QvHostMachineTest, TheDemosPrinterIsTheDefaultPrinter) {
  // No install comes first: the demo installs the printer itself, as its output is checked to say.
  Result r = Run({"demo"});
  ASSERT_EQ(r.code, QvHost::kOk) << r.err;
  EXPECT_NE(r.out.find("Installed printer \"QV Sample Printer\""), std::string::npos);
  EXPECT_EQ(Shown()["PaperSize"], "ENV_10");
  // The story, not the listings: what changed, and where the listings are.
  EXPECT_NE(r.out.find("What the two changes left different from the defaults:\n  PaperSize: LETTER -> ENV_10\n"),
            std::string::npos)
      << r.out;
  // A line of this form belongs to a full listing, which must go to the file and not to the
  // screen.
  EXPECT_EQ(r.out.find("  InputBin = "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("the full listing is in " + Machine() + "/demo-show-2.txt"), std::string::npos) << r.out;
  EXPECT_NE(Stand::ReadFile(Machine() + "/demo-show-2.txt").find("  PaperSize = ENV_10 "), std::string::npos);
  // Names no printer, so it succeeds on the demo's printer only if that is the default one.
  r = Run({"print", "--out", Machine() + "/after-demo.pxl"});
  EXPECT_EQ(r.code, QvHost::kOk) << r.err;
  EXPECT_NE(r.out.find("on \"QV Sample Printer\""), std::string::npos) << r.out;
  // Run again, it starts from the printer's defaults.
  ASSERT_EQ(Run({"set", "Resolution=dpi1200"}).code, QvHost::kOk);
  // Resolution was just set to dpi1200; finding dpi600 afterwards shows that the second demo
  // dropped the stored change before making its own.
  r = Run({"demo"});
  ASSERT_EQ(r.code, QvHost::kOk) << r.err;
  EXPECT_EQ(Shown()["Resolution"], "dpi600");
}

// Both printers share one driver. Removing the first of them must keep it, and removing the last
// must take it away and say so.
TEST_F(QvHostMachineTest, RemoveTakesThePrinterAndItsUnusedDriver) {
  Install();
  Install("Second");
  Result r = Run({"remove", "--printer", "Second"});
  ASSERT_EQ(r.code, QvHost::kOk) << r.err;
  EXPECT_EQ(r.out, "Removed printer \"Second\".\n");  // the driver is still in use
  r = Run({"remove"});
  ASSERT_EQ(r.code, QvHost::kOk) << r.err;
  // Compares the start of the output only, so the driver's name and what follows it are left open.
  EXPECT_EQ(r.out.rfind("Removed printer \"QV Sample Printer\".\nRemoved driver \"", 0), 0u) << r.out;
  EXPECT_EQ(Run({"printers"}).out, "No printers installed.\n");
  r = Run({"remove"});
  EXPECT_EQ(r.code, QvHost::kFailure);
  EXPECT_EQ(r.err, "qvhost: printer \"QV Sample Printer\" is not installed\n");
  // Installing again works from a clean machine.
  Install();
  // Errors carry the system's text.
  Stand::FailPrinterOpen(u"QV Sample Printer", ERROR_ACCESS_DENIED);
  // The failure set up above makes opening the printer return error 5, and the message must carry
  // both the number and its text.
  r = Run({"show"});
  EXPECT_EQ(r.err, "qvhost: cannot open printer \"QV Sample Printer\" (error 5: Access is denied.)\n");
}

// "printers" pads the name column by the width a terminal shows, not by
// bytes: accented, East Asian wide and symbol characters line up.
TEST_F(QvHostMachineTest, PrintersPadTheNamesByTheirDisplayWidth) {
  Install();
  // Counted in columns: 17 up to the space after the fourth letter of the third word, 4 for the
  // two wide characters, then a space and the one-column symbol, 23 in all. In UTF-8 the same name
  // takes 29 bytes, so padding by bytes would push the other row's driver column out of line.
  const std::string wide = "Drucker f\xC3\xBCr B\xC3\xBCro \xE6\x9D\xB1\xE4\xBA\xAC \xE2\x98\x83";  // 23 columns
  Install(wide);
  Result r = Run({"printers"});
  ASSERT_EQ(r.code, QvHost::kOk) << r.err;
  // 23 columns padded to 24, then the column's separator.
  EXPECT_NE(r.out.find(wide + "  driver \"QV Sample Driver\", port LPT1:\n"), std::string::npos) << r.out;
  // This name is 17 columns wide, so it gets 7 spaces of padding and then the separator, which
  // puts "driver" in the same column as in the row above.
  EXPECT_NE(r.out.find("QV Sample Printer" + std::string(24 - 17, ' ') + " driver \"QV Sample Driver\", port LPT1:\n"), std::string::npos)
      << r.out;
}

// Each run of the built program leaves nothing of itself in the machine's
// "kernel/live" folder when it ends.
TEST_F(QvHostMachineTest, RunsThatEndLeaveNoLiveFiles) {
  const std::string log = Machine() + "/run.log";
  ASSERT_EQ(std::system(ProgramCommand("install", log).c_str()), 0) << QvHostTesting::Slurp(log);
  // Five separate processes, so files left behind by each run would add up. The log is rewritten
  // each time and holds the run that failed.
  for (int i = 0; i < 5; ++i)
    ASSERT_EQ(std::system(ProgramCommand("print --out '" + Machine() + "/p.pxl'", log).c_str()), 0)
        << QvHostTesting::Slurp(log);
  std::vector<std::string> left;
  // An entry named by this test's own process id is passed over, because this process is still
  // running. The iterator throws if the folder is missing, so the check cannot pass for want of a
  // folder.
  for (const auto& e : fs::directory_iterator(Machine() + "/kernel/live"))
    if (e.path().filename() != std::to_string(long(getpid()))) left.push_back(e.path().filename().string());
  EXPECT_TRUE(left.empty()) << left.size() << " files left";
}

// "demo --name" on another printer than the default says how the other
// commands reach it.
TEST_F(QvHostMachineTest, ADemoOnANamedPrinterSaysHowToNameIt) {
  // The name holds a space, so the suggested command has to show it in quotes to work when copied
  // into a shell.
  Result r = Run({"demo", "--name", "My Demo"});
  ASSERT_EQ(r.code, QvHost::kOk) << r.err;
  EXPECT_NE(r.out.find("\nThe other commands work on this printer when named: qvhost print --printer \"My Demo\"\n"),
            std::string::npos)
      << r.out;
  // Follows the advice just printed: the named printer must exist and accept a print.
  EXPECT_EQ(Run({"print", "--printer", "My Demo", "--out", Machine() + "/d.pxl"}).code, QvHost::kOk);
}

}  // namespace

}  // namespace qvhost_machine_test
