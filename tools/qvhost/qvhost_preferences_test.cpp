// "qvhost preferences" and "qvhost properties" as a user runs them: the
// printer folder's sheets opened through the platform, driven by the steps
// on the command line; what OK, Cancel and Apply store, and what the other
// commands (here and in a new process) see of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "../../platform/gdi/raster_test_support.h"
#include "interpreter.h"
#include "qvhost_testing.h"
#include "stand/gdi.h"
#include "stand/machine.h"
#include "stand/spooler.h"
#include "stand/testing.h"
#include "win/spool.h"
#include "windows.h"
#include "xl_reader.h"

namespace {

using QvHostTesting::Output;

class QvHostPreferencesTest : public QvHostTesting::InstalledCommandTest {
 protected:
  std::string Orientation() {
    Output o = Qv({"show", "--feature", "Orientation"});
    EXPECT_EQ(o.code, 0) << o.err;
    return QvHostTesting::FeatureValues(o.out)["Orientation"];
  }
  // This user's device mode as the spooler keeps it; empty when none.
  static std::vector<BYTE> UserDevmode() {
    std::u16string name = u"QV Sample Printer";
    HANDLE h = nullptr;
    if (!OpenPrinterW(name.data(), &h, nullptr)) return {};
    DWORD needed = 0;
    GetPrinterW(h, 9, nullptr, 0, &needed);
    std::vector<BYTE> info(needed), out;
    if (needed >= sizeof(PRINTER_INFO_9W) && GetPrinterW(h, 9, info.data(), needed, &needed)) {
      const DEVMODEW* dm = reinterpret_cast<PRINTER_INFO_9W*>(info.data())->pDevMode;
      if (dm) out.assign(reinterpret_cast<const BYTE*>(dm), reinterpret_cast<const BYTE*>(dm) + dm->dmSize + dm->dmDriverExtra);
    }
    ClosePrinter(h);
    return out;
  }
  // "No Disk": a copy of the sample whose site settings leave the disk to
  // the user, so that Secure Print is refused with a message box.
  void InstallNoDisk() {
    const std::filesystem::path copy = Machine() + "/sample-no-disk";
    std::filesystem::copy(QvHost::DefaultDriverFolder(), copy, std::filesystem::copy_options::recursive);
    std::string cfg = Stand::ReadFile((copy / "qvsample.cfg").string());
    for (const char* line : {"Option_HardDisk.enforced=on\n", "Option_HardDisk.display=dimout\n"}) {
      const size_t at = cfg.find(line);
      ASSERT_NE(at, std::string::npos) << line;
      cfg.erase(at, std::strlen(line));
    }
    Stand::WriteFile((copy / "qvsample.cfg").string(), cfg);
    ASSERT_EQ(Qv({"install", "--name", "No Disk", "--driver", copy.string()}).code, 0);
  }
  static short OrientationOf(const std::vector<BYTE>& dm) {
    DEVMODEW pub{};
    if (dm.size() >= sizeof pub) std::memcpy(&pub, dm.data(), sizeof pub);
    return pub.dmOrientation;
  }
};

// OK keeps the sheet's choice as this user's device mode; a new process's
// "show" and "print" see it, and the printed page is turned.
TEST_F(QvHostPreferencesTest, PreferencesOkIsWhatANewProcessShowsAndPrints) {
  ASSERT_FALSE(Qvpf::Testing::InterpreterPath().empty()) << "the PCL XL interpreter peer is missing";
  Output o = Qv({"preferences", "click=Landscape"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_NE(o.out.find("sheet \"QV Sample Printer Printing Preferences\"\n"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("step click=Landscape\n"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("Stored as this user's settings.\n"), std::string::npos) << o.out;
  EXPECT_EQ(OrientationOf(UserDevmode()), DMORIENT_LANDSCAPE);

  Output shown = QvHostTesting::RunQvHost(Machine(), {"show", "--feature", "Orientation"});
  ASSERT_EQ(shown.code, 0) << shown.err;
  EXPECT_EQ(QvHostTesting::FeatureValues(shown.out)["Orientation"], "Landscape") << shown.out;
  const std::string file = Machine() + "/turned.pxl";
  Output printed = QvHostTesting::RunQvHost(Machine(), {"print", "--out", file});
  ASSERT_EQ(printed.code, 0) << printed.err;
  const std::string job = QvHostTesting::Slurp(file);
  const Qvpf::Testing::RenderedPage page = Qvpf::Testing::RenderFirstPage(std::vector<uint8_t>(job.begin(), job.end()), 75);
  ASSERT_TRUE(page.ok) << page.error;
  EXPECT_EQ(page.diagnostics, "");
  // The sheet stands portrait and the page is turned on it.
  const size_t xl = job.find(") HP-PCL XL");
  ASSERT_NE(xl, std::string::npos);
  const size_t end = job.find("\x1B%-12345X", xl);
  ASSERT_NE(end, std::string::npos);
  const Qvpf::Testing::XlStream read = Qvpf::Testing::ReadXlStream(std::vector<uint8_t>(job.begin() + xl, job.begin() + end));
  ASSERT_TRUE(read.ok) << read.error;
  std::vector<double> angles;
  for (const auto& op : read.operators)
    if (op.code == 0x76 && op.Find(0x29)) angles.push_back(op.Find(0x29)->values.at(0));  // SetPageRotation
  EXPECT_NE(std::find(angles.begin(), angles.end(), 90.0), angles.end()) << ::testing::PrintToString(angles);
}

// Cancel stores nothing; Apply stores at once and the sheet stays open, so
// a Cancel after it keeps what Apply stored; with no step the sheet is
// cancelled.
TEST_F(QvHostPreferencesTest, CancelStoresNothingAndApplyStoresAtOnce) {
  struct Case {
    std::vector<std::string> steps;
    const char* said;
    short stored;  // 0: nothing stored
  } const cases[] = {
      {{"click=Landscape", "cancel"}, "Cancelled; nothing was stored.\n", 0},
      {{}, "Cancelled; nothing was stored.\n", 0},
      {{"click=Landscape", "apply", "click=Portrait", "cancel"}, "Cancelled; what Apply stored stays as this user's settings.\n",
       DMORIENT_LANDSCAPE},
      {{"click=Landscape", "apply", "click=Portrait"}, "Stored as this user's settings.\n", DMORIENT_PORTRAIT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.steps));
    ASSERT_EQ(Qv({"reset"}).code, 0);
    std::vector<std::string> args{"preferences"};
    args.insert(args.end(), c.steps.begin(), c.steps.end());
    Output o = Qv(args);
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_NE(o.out.find(c.said), std::string::npos) << o.out;
    const std::vector<BYTE> dm = UserDevmode();
    if (c.stored == 0) {
      EXPECT_TRUE(dm.empty());
      EXPECT_EQ(Orientation(), "Portrait");
    } else {
      EXPECT_EQ(OrientationOf(dm), c.stored);
      EXPECT_EQ(Orientation(), c.stored == DMORIENT_LANDSCAPE ? "Landscape" : "Portrait");
    }
  }
}

// "set" and the preferences write one store: whichever ran last wins, and
// "reset" drops what either stored.
// A text typed into a box and then OK pressed, with nothing between that
// takes the focus from the box (the sheet's OK, or Enter), is kept: in a
// box of the sample and in a box the fax sibling's own tab adds. Apply keeps
// it too; a text the box refuses is not stored.
TEST_F(QvHostPreferencesTest, TheTextTypedLastBeforeOkIsKept) {
  ASSERT_EQ(Qv({"install", "--name", "QV Sample Fax", "--driver", QV_SAMPLE_FAX_PRINTER_DIR}).code, 0);
  struct Case {
    const char* printer;
    const char* tab;
    const char* label;
    const char* feature;
    const char* press;
  } cases[] = {
      {"QV Sample Printer", "tab=Job", "Job Owner", "JobOwnerName", "ok"},
      {"QV Sample Fax", "tab=Fax", "Sender Name", "SenderName", "ok"},
      {"QV Sample Fax", "tab=Fax", "Sender Name", "SenderName", "apply"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.printer) + " " + c.feature + " " + c.press);
    ASSERT_EQ(Qv({"reset", "--printer", c.printer}).code, 0);
    std::vector<std::string> steps{"preferences", "--printer", c.printer, c.tab,
                                   std::string("type=") + c.label + ":Erin", c.press};
    if (std::string(c.press) == "apply") steps.push_back("cancel");
    Output o = Qv(steps);
    ASSERT_EQ(o.code, 0) << o.err << o.out;
    Output shown = QvHostTesting::RunQvHost(Machine(), {"show", "--printer", c.printer, "--feature", c.feature});
    ASSERT_EQ(shown.code, 0) << shown.err;
    EXPECT_EQ(QvHostTesting::FeatureValues(shown.out)[c.feature], "\"Erin\"") << shown.out;
  }
}

TEST_F(QvHostPreferencesTest, SetAndPreferencesShareOneStoreWhichResetDrops) {
  ASSERT_EQ(Qv({"set", "Orientation=Landscape"}).code, 0);
  EXPECT_EQ(Orientation(), "Landscape");
  // The sheet opens on what "set" stored.
  Output o = Qv({"preferences", "click=Portrait"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(Orientation(), "Portrait");
  ASSERT_EQ(Qv({"set", "Orientation=Landscape"}).code, 0);
  EXPECT_EQ(Orientation(), "Landscape");
  ASSERT_EQ(Qv({"preferences", "click=Portrait", "click=Landscape"}).code, 0);
  EXPECT_EQ(Orientation(), "Landscape");
  ASSERT_EQ(Qv({"reset"}).code, 0);
  EXPECT_TRUE(UserDevmode().empty());
  EXPECT_EQ(Orientation(), "Portrait");
}

// The lines of a job printed by a new process that begin with one of
// `starts`, in the job's order.
std::string JobLines(const std::string& machine, const std::vector<std::string>& starts) {
  const std::string file = machine + "/finishing.pxl";
  const Output printed = QvHostTesting::RunQvHost(machine, {"print", "--out", file});
  EXPECT_EQ(printed.code, 0) << printed.err;
  std::istringstream job(QvHostTesting::Slurp(file));
  std::string lines;
  for (std::string line; std::getline(job, line);)
    if (std::any_of(starts.begin(), starts.end(), [&](const std::string& s) { return line.rfind(s, 0) == 0; }))
      lines += line + "\n";
  std::filesystem::remove(file);
  return lines;
}

// Lines "  N = value" of "items" run by a new process, by item number.
std::map<std::string, std::string> ItemsShown(const std::string& machine) {
  const Output o = QvHostTesting::RunQvHost(machine, {"items"});
  EXPECT_EQ(o.code, 0) << o.err;
  std::map<std::string, std::string> values;
  std::istringstream in(o.out);
  for (std::string line; std::getline(in, line);) {
    const size_t eq = line.find(" = ");
    if (line.rfind("  ", 0) == 0 && eq != std::string::npos) values[line.substr(2, eq - 2)] = line.substr(eq + 3);
  }
  return values;
}

// The job's finishing lines ("@PJL SET STAPLE=..." and "PUNCH=...").
std::string FinishingLines(const std::string& machine) {
  return JobLines(machine, {"@PJL SET STAPLE=", "@PJL SET PUNCH="});
}

// The same with the two-sided printing before them and the fold after.
std::string DuplexFinishingAndFoldLines(const std::string& machine) {
  return JobLines(machine, {"@PJL SET DUPLEX=", "@PJL SET STAPLE=", "@PJL SET PUNCH=", "@PJL SET JOBATTR=\"@FOLD="});
}

// The finishing tab's staple and punch choices are this user's settings:
// made on the sheet or with "set", a new process shows them and its job
// staples and punches as chosen; the tab's "Punch" box and the hole
// punching the job reads are one choice. Without a choice nothing is
// stapled or punched.
TEST_F(QvHostPreferencesTest, TheFinishingTabsStapleAndPunchAreKeptAndPrinted) {
  struct Case {
    std::vector<std::string> command;  // empty: nothing chosen
    const char *staple, *punchBox, *holes, *pjl;
  } const cases[] = {
      {{}, "Off", "Off", "None", "@PJL SET STAPLE=NONE\n@PJL SET PUNCH=NONE\n"},
      {{"preferences", "tab=Finishing", "pick=Staple:Two Staples", "click=Punch"}, "Staple2", "On", "Punch",
       "@PJL SET STAPLE=LEFTDUAL\n@PJL SET PUNCH=LEFT\n"},
      {{"preferences", "tab=Finishing", "pick=Staple:One Staple"}, "Staple1", "Off", "None",
       "@PJL SET STAPLE=TOPLEFT\n@PJL SET PUNCH=NONE\n"},
      {{"set", "StapleInMenu=Staple4", "Punch=On"}, "Staple4", "On", "Punch",
       "@PJL SET STAPLE=LEFTQUAD\n@PJL SET PUNCH=LEFT\n"},
      {{"set", "PunchHoleInMenu=Punch"}, "Off", "On", "Punch", "@PJL SET STAPLE=NONE\n@PJL SET PUNCH=LEFT\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.command));
    ASSERT_EQ(Qv({"reset"}).code, 0);
    if (!c.command.empty()) {
      const Output o = Qv(c.command);
      ASSERT_EQ(o.code, 0) << o.err;
    }
    const Output shown = QvHostTesting::RunQvHost(Machine(), {"show"});
    ASSERT_EQ(shown.code, 0) << shown.err;
    auto values = QvHostTesting::FeatureValues(shown.out);
    EXPECT_EQ(values["StapleInMenu"], c.staple);
    EXPECT_EQ(values["Punch"], c.punchBox);
    EXPECT_EQ(values["PunchHoleInMenu"], c.holes);
    EXPECT_EQ(FinishingLines(Machine()), c.pjl);
  }
  // Unticking the box on the sheet takes the holes off again.
  ASSERT_EQ(Qv({"set", "Punch=On"}).code, 0);
  ASSERT_EQ(Qv({"preferences", "tab=Finishing", "click=Punch"}).code, 0);
  EXPECT_EQ(QvHostTesting::FeatureValues(QvHostTesting::RunQvHost(Machine(), {"show"}).out)["PunchHoleInMenu"], "None");
}

// A favourite saved with document choices comes back whole when it is
// picked after the settings were reset: the staples, the holes, the fold,
// the binding margin and the stamp with the two-sided printing beside them,
// the booklet's subsets, the mailbox, the form and its overlay, the Advanced
// tab's banner, comment and tray selection and the image type;
// its job finishes so and the render side reads its items so. Who prints is
// the user's, not the favourite's: the job owner stays as the user has it.
TEST_F(QvHostPreferencesTest, AFavouriteBringsItsDocumentChoicesBackAndItsJobFinishesSo) {
  struct Case {
    const char* favourite;
    std::vector<std::string> set;               // stored before the sheet opens
    std::vector<std::string> steps;             // on the Finishing tab
    std::map<std::string, std::string> values;  // as "show" reads them
    const char* lines;                          // the job's
    std::map<std::string, std::string> items;   // as the render side reads them
  } const cases[] = {
      {"Two and holes",
       {},
       {"pick=Staple:Two Staples", "click=Punch", "pick=Folding:Half Fold, Inside", "pick=Two-Sided Printing:Long Edge",
        "pick=Binding Margin:Position 2", "type=Stamp:Draft"},
       {{"StapleInMenu", "Staple2"}, {"Punch", "On"}, {"PunchHoleInMenu", "Punch"},
        {"FoldingType", "BiFoldSingleInside"}, {"Duplex", "DuplexLongEdge"}, {"MarginPosition", "Position2"},
        {"StampName", "\"Draft\""}, {"StampColorIndex", "Black"}},
       "@PJL SET DUPLEX=ON\n@PJL SET STAPLE=LEFTDUAL\n@PJL SET PUNCH=LEFT\n@PJL SET JOBATTR=\"@FOLD=BIFOLDINSIDE\"\n",
       {{"446", "0"}, {"323", "5"}, {"338", "\"\""}}},
      {"Four and a Z-fold",
       {},
       {"pick=Staple:Four Staples", "pick=Folding:Z-Fold, Outside", "pick=Stamp Colour:Red"},
       {{"StapleInMenu", "Staple4"}, {"Punch", "Off"}, {"PunchHoleInMenu", "None"},
        {"FoldingType", "ZTriFoldSingleOutside"}, {"Duplex", "None"}, {"MarginPosition", "None"},
        {"StampName", "\"\""}, {"StampColorIndex", "Red"}},
       "@PJL SET DUPLEX=OFF\n@PJL SET STAPLE=LEFTQUAD\n@PJL SET PUNCH=NONE\n@PJL SET JOBATTR=\"@FOLD=LETTERZFOLDOUTSIDE\"\n",
       {}},
      // The choices behind the job type's and the form's dialogs and on the tree tabs.
      {"Subsets and a form",
       {"Divide=CustomSubsets", "SheetsPerSubsets=7", "MailboxNumber=12", "FormName=Letterhead", "FormFolder=Forms",
        "FormOverlayName=Logo", "AdvBannerPage=On", "AdvBannerBorder=On", "AdvComment=Quarterly", "PaperTraySelectionMethod=Application", "ImageType=Photo"},
       {},
       {{"Divide", "CustomSubsets"}, {"SheetsPerSubsets", "\"7\""}, {"MailboxNumber", "\"12\""},
        {"FormName", "\"Letterhead\""}, {"FormFolder", "\"Forms\""}, {"FormOverlayName", "\"Logo\""},
        {"AdvBannerPage", "On"}, {"AdvBannerBorder", "On"}, {"AdvComment", "\"Quarterly\""},
        {"PaperTraySelectionMethod", "Application"}, {"ImageType", "Photo"}, {"StapleInMenu", "Off"}},
       "@PJL SET DUPLEX=OFF\n@PJL SET STAPLE=NONE\n@PJL SET PUNCH=NONE\n@PJL SET JOBATTR=\"@FOLD=OFF\"\n",
       {{"446", "2"}, {"323", "7"}, {"338", "\"Letterhead\""}, {"340", "\"Logo\""}, {"1829", "\"Forms\""}}},
      // The image settings' and the colour profiles' choices.
      {"Lighter",
       {"LightnessAll=60", "ContrastAll=-20", "SaturationAll=10", "ProfileMonitor=FileName"},
       {},
       {{"LightnessAll", "\"60\""}, {"ContrastAll", "\"-20\""}, {"SaturationAll", "\"10\""},
        {"ProfileMonitor", "FileName"}, {"ElementSettingsMode", "All"}},
       "@PJL SET DUPLEX=OFF\n@PJL SET STAPLE=NONE\n@PJL SET PUNCH=NONE\n@PJL SET JOBATTR=\"@FOLD=OFF\"\n",
       {}},
      // The feature dialogs' choices and the job tab's output paper.
      {"Trimmed on A5",
       {},
       {"click=Mixed Paper Sizes...", "click=Mixed Paper Sizes", "pick=Partner Page Orientation:Landscape", "ok",
        "tab=Job", "pick=Output paper size:A5", "tab=Page Output", "click=Trimmer and Square Fold...",
        "click=Booklet trim", "type=Finished width:5.00", "ok"},
       {},
       "@PJL SET DUPLEX=OFF\n@PJL SET STAPLE=NONE\n@PJL SET PUNCH=NONE\n@PJL SET JOBATTR=\"@FOLD=OFF\"\n",
       {{"262", "11"}, {"328", "2"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.favourite);
    ASSERT_EQ(Qv({"reset"}).code, 0);
    ASSERT_EQ(Qv({"set", "JobOwnerName=Ann"}).code, 0);
    if (!c.set.empty()) {
      std::vector<std::string> set = {"set"};
      set.insert(set.end(), c.set.begin(), c.set.end());
      const Output o = Qv(set);
      ASSERT_EQ(o.code, 0) << o.err;
    }
    std::vector<std::string> save = {"preferences", "tab=Finishing"};
    save.insert(save.end(), c.steps.begin(), c.steps.end());
    save.insert(save.end(), {"tab=Paper/Output", "click=Save Favourite...", std::string("type=#1001:") + c.favourite,
                             "ok", "ok"});
    const Output o = Qv(save);
    ASSERT_EQ(o.code, 0) << o.err << o.out;
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.favourite);
    ASSERT_EQ(Qv({"reset"}).code, 0);
    ASSERT_EQ(Qv({"set", "JobOwnerName=Bob"}).code, 0);
    const Output o = Qv({"preferences", "tab=Paper/Output", std::string("pick=Favourites:") + c.favourite, "ok"});
    ASSERT_EQ(o.code, 0) << o.err << o.out;
    EXPECT_EQ(o.out.find("message box"), std::string::npos) << o.out;
    const Output shown = QvHostTesting::RunQvHost(Machine(), {"show"});
    ASSERT_EQ(shown.code, 0) << shown.err;
    auto values = QvHostTesting::FeatureValues(shown.out);
    for (const auto& [feature, value] : c.values) EXPECT_EQ(values[feature], value) << feature;
    EXPECT_EQ(values["JobOwnerName"], "\"Bob\"");
    EXPECT_EQ(DuplexFinishingAndFoldLines(Machine()), c.lines);
    auto items = ItemsShown(Machine());
    for (const auto& [item, value] : c.items) EXPECT_EQ(items[item], value) << "item " << item;
  }
}

// The margins dialog's settings come back with a favourite after a reset:
// margins for every paper and an entry bound to a paper. One saved before any
// margins were chosen holds none of them and brings the printer's back.
TEST_F(QvHostPreferencesTest, AFavouriteBringsItsMarginsBack) {
  const std::map<std::string, std::string> printers = {
      {"SpecifyMargins", "Off"}, {"SpecifyMarginsPaperSize", "Off"}, {"Margins", "Standard"},
      {"Margins_Left", "\"50\""}, {"MarginsEntry1_PaperSize", "\"LETTER\""}, {"MarginsEntry2_PaperSize", "\"NotDefined\""},
      {"MarginsEntry2_Left", "\"50\""}};
  struct Case {
    const char* favourite;
    std::vector<std::string> set;
    std::map<std::string, std::string> values;  // as "show" reads them; the others as the printer's
  } const cases[] = {
      {"Printer's margins", {}, {}},
      {"Wide margins",
       {"SpecifyMargins=On", "Margins=None", "Margins_Left=300", "Margins_Top=400"},
       {{"SpecifyMargins", "On"}, {"Margins", "None"}, {"Margins_Left", "\"300\""}, {"Margins_Top", "\"400\""}}},
      {"A5 margins",
       {"SpecifyMargins=On", "SpecifyMarginsPaperSize=On", "MarginsEntry2_PaperSize=A5", "MarginsEntry2_Left=120",
        "MarginsEntry2_Bottom=250"},
       {{"SpecifyMargins", "On"}, {"SpecifyMarginsPaperSize", "On"}, {"MarginsEntry2_PaperSize", "\"A5\""}, {"MarginsEntry2_Left", "\"120\""},
        {"MarginsEntry2_Bottom", "\"250\""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.favourite);
    ASSERT_EQ(Qv({"reset"}).code, 0);
    if (!c.set.empty()) {
      std::vector<std::string> set = {"set"};
      set.insert(set.end(), c.set.begin(), c.set.end());
      const Output o = Qv(set);
      ASSERT_EQ(o.code, 0) << o.err;
    }
    const Output o = Qv({"preferences", "tab=Paper/Output", "click=Save Favourite...",
                         std::string("type=#1001:") + c.favourite, "ok", "ok"});
    ASSERT_EQ(o.code, 0) << o.err << o.out;
  }
  // Picked after a reset, and after one another.
  for (bool reset : {true, false})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.favourite) + (reset ? " after a reset" : " after another"));
      if (reset) ASSERT_EQ(Qv({"reset"}).code, 0);
      const Output o = Qv({"preferences", "tab=Paper/Output", std::string("pick=Favourites:") + c.favourite, "ok"});
      ASSERT_EQ(o.code, 0) << o.err << o.out;
      EXPECT_EQ(o.out.find("message box"), std::string::npos) << o.out;
      const Output shown = QvHostTesting::RunQvHost(Machine(), {"show"});
      ASSERT_EQ(shown.code, 0) << shown.err;
      auto values = QvHostTesting::FeatureValues(shown.out);
      for (const auto& [feature, value] : printers) {
        const auto own = c.values.find(feature);
        EXPECT_EQ(values[feature], own == c.values.end() ? value : own->second) << feature;
      }
      for (const auto& [feature, value] : c.values) EXPECT_EQ(values[feature], value) << feature;
    }
}

// Margins a user chose under a driver that kept them per user only are this
// user's after this driver replaces it, and a favourite saved then holds them.
TEST_F(QvHostPreferencesTest, MarginsStoredPerUserOnlyBeforeAreKeptAndAFavouriteHoldsThem) {
  const std::filesystem::path old = Machine() + "/sample-per-user-margins";
  std::filesystem::copy(QvHost::DefaultDriverFolder(), old, std::filesystem::copy_options::recursive);
  std::string text = QvHostTesting::Slurp((old / "qvsample.dxd").string());
  int turned = 0;
  for (size_t at = text.find("\n*Feature: "); at != std::string::npos; at = text.find("\n*Feature: ", at + 1)) {
    const size_t name = at + 11;
    const std::string feature = text.substr(name, text.find('\n', name) - name);
    if (feature.rfind("Margins", 0) != 0 && feature.rfind("SpecifyMargins", 0) != 0) continue;
    const std::string kept = "*OEMDataType: OEMDM\n";
    const size_t type = text.find(kept, at);
    if (type > text.find("\n}\n", at)) continue;
    text.replace(type, kept.size(), "*OEMDataType: EXTERNAL\n    *Featuretype: DOC_PROPERTY\n");
    ++turned;
  }
  ASSERT_EQ(turned, 37);  // the dialog's three switches, six entries of five, the other sizes' four
  Stand::WriteFile((old / "qvsample.dxd").string(), text);
  ASSERT_EQ(Qv({"install", "--driver", old.string()}).code, 0);
  const std::vector<std::string> chosen = {"SpecifyMargins=On", "SpecifyMarginsPaperSize=On", "Margins_Left=300",
                                           "MarginsEntry2_PaperSize=A5", "MarginsEntry2_Top=222"};
  std::vector<std::string> set = {"set"};
  set.insert(set.end(), chosen.begin(), chosen.end());
  ASSERT_EQ(Qv(set).code, 0);
  ASSERT_EQ(Qv({"install"}).code, 0);
  const std::map<std::string, std::string> expected = {
      {"SpecifyMargins", "On"}, {"SpecifyMarginsPaperSize", "On"}, {"Margins_Left", "\"300\""},
      {"MarginsEntry2_PaperSize", "\"A5\""}, {"MarginsEntry2_Top", "\"222\""}};
  auto check = [&](const char* when) {
    SCOPED_TRACE(when);
    auto values = QvHostTesting::FeatureValues(QvHostTesting::RunQvHost(Machine(), {"show"}).out);
    for (const auto& [feature, value] : expected) EXPECT_EQ(values[feature], value) << feature;
  };
  check("after the new driver");
  ASSERT_EQ(Qv({"preferences", "tab=Paper/Output", "click=Save Favourite...", "type=#1001:Kept", "ok", "ok"}).code, 0);
  ASSERT_EQ(Qv({"reset"}).code, 0);
  EXPECT_EQ(QvHostTesting::FeatureValues(QvHostTesting::RunQvHost(Machine(), {"show"}).out)["Margins_Left"], "\"50\"");
  ASSERT_EQ(Qv({"preferences", "tab=Paper/Output", "pick=Favourites:Kept", "ok"}).code, 0);
  check("after the favourite");
}

// The left and top edge of what the first page of `job` prints, in pixels
// at 75 dpi; -1 when the page is blank.
std::pair<int, int> InkedEdges(const std::string& job) {
  const Qvpf::Testing::RenderedPage page =
      Qvpf::Testing::RenderFirstPage(std::vector<uint8_t>(job.begin(), job.end()), 75);
  EXPECT_TRUE(page.ok) << page.error;
  EXPECT_EQ(page.diagnostics, "");
  int left = -1, top = -1;
  for (int y = 0; y < page.height; ++y)
    for (int x = 0; x < page.width; ++x)
      if (page.Gray(x, y) < 128) {
        if (left < 0 || x < left) left = x;
        if (top < 0) top = y;
      }
  return {left, top};
}

// The dialogs the sheet's buttons open whose OK stores their values (colour
// balance, print position, tab margin shift, creep, edge erase): a new
// process's dialog shows what was typed, the render side reads it and the
// job carries it; a favourite saved with them brings them back after a
// reset. The edge-erase width reaches no job: it is only kept.
TEST_F(QvHostPreferencesTest, TheDialogsValuesAreKeptPrintedAndBroughtBackByAFavourite) {
  ASSERT_FALSE(Qvpf::Testing::InterpreterPath().empty()) << "the PCL XL interpreter peer is missing";
  const std::vector<std::string> balance = {"tab=Quality", "click=Colour Balance..."};
  const std::vector<std::string> output = {"tab=Page Output"};
  const char* const kNoShift = "@PJL SET JOBATTR=\"@TABS=OFF\"\n";
  struct Case {
    const char* favourite;
    const std::vector<std::string>& tab;
    std::vector<std::string> set;                     // after the tab: the dialog's steps with its OK
    std::vector<std::pair<std::string, std::string>> read;  // a new process's steps; read= with its first line
    std::map<std::string, std::string> items;         // as the render side reads them
    std::string lines;                                // the job's balance, tray and tab lines
    std::pair<int, int> moved;                        // the printed page's move, in pixels at 75 dpi
  } const cases[] = {
      {"Balanced",
       balance,
       {"click=Adjust Colour Balance", "type=Low Density Highlights:2", "pick=Target Colour:Magenta",
        "type=Middle Density:-1", "pick=Target Colour:Black", "type=High Density:3", "ok"},
       {{"read=Low Density Highlights", "2"},
        {"read=Middle Density", "0"},
        {"pick=Target Colour:Magenta", ""},
        {"read=Middle Density", "-1"},
        {"pick=Target Colour:Black", ""},
        {"read=High Density", "3"},
        {"cancel", ""}},
       {},
       "@PJL SET JOBATTR=\"@AJCH=3\"\n@PJL SET JOBATTR=\"@AJCM=3\"\n@PJL SET JOBATTR=\"@AJCL=5\"\n"
       "@PJL SET JOBATTR=\"@AJMH=3\"\n@PJL SET JOBATTR=\"@AJMM=2\"\n@PJL SET JOBATTR=\"@AJML=3\"\n"
       "@PJL SET JOBATTR=\"@AJYH=3\"\n@PJL SET JOBATTR=\"@AJYM=3\"\n@PJL SET JOBATTR=\"@AJYL=3\"\n"
       "@PJL SET JOBATTR=\"@AJKH=6\"\n@PJL SET JOBATTR=\"@AJKM=3\"\n@PJL SET JOBATTR=\"@AJKL=3\"\n" +
           std::string(kNoShift),
       {0, 0}},
      {"Shifted",
       output,
       {"click=Print Position...", "click=Adjust", "click=Millimetres", "type=Left/right shift:20.0",
        "type=Up/down shift:-7.5", "ok"},
       {{"click=Print Position...", ""},
        {"click=Millimetres", ""},
        {"read=Left/right shift", "20.0"},
        {"read=Up/down shift", "-7.5"},
        {"cancel", ""}},
       {{"459", "1"}, {"460", "200"}, {"461", "-75"}},
       kNoShift,
       {59, -22}},
      {"Tab margin",
       output,
       {"click=Tab Margin Shift...", "pick=Tab margin shift:Custom", "click=Millimetres", "type=Shift:3.0", "ok"},
       {{"click=Tab Margin Shift...", ""}, {"read=Tab margin shift", "Custom"}, {"click=Millimetres", ""},
        {"read=Shift", "3.0"}, {"cancel", ""}},
       {},
       "@PJL SET JOBATTR=\"@SPSE=SMH\"\n@PJL SET JOBATTR=\"@TABS=30\"\n",
       {0, 0}},
      {"A4 tabs",
       output,
       {"click=Tab Margin Shift...", "pick=Tab margin shift:A4 tab template", "ok"},
       {{"click=Tab Margin Shift...", ""}, {"read=Tab margin shift", "A4 tab template"}, {"cancel", ""}},
       {},
       "@PJL SET JOBATTR=\"@SPSE=SMH\"\n@PJL SET JOBATTR=\"@TABS=127\"\n",
       {0, 0}},
      // Five favourites at most: the creep and the edge erase share one.
      {"Creep and erase",
       output,
       {"click=Creep...", "click=Creep", "click=Millimetres", "pick=Creep paper type:Other paper",
        "type=Creep size:0.50", "type=Creep margin:5", "ok", "click=Edge Erase...", "type=Edge Erase:7", "ok"},
       {{"click=Creep...", ""}, {"read=Creep paper type", "Other paper"}, {"click=Millimetres", ""},
        {"read=Creep size", "0.50"}, {"read=Creep margin", "5"}, {"cancel", ""}, {"click=Edge Erase...", ""},
        {"read=Edge Erase", "7"}, {"cancel", ""}},
       {{"1363", "1"}, {"480", "2"}, {"481", "50"}, {"482", "50"}},
       kNoShift,
       {0, 0}},
  };
  const std::vector<std::string> starts = {"@PJL SET JOBATTR=\"@AJ", "@PJL SET JOBATTR=\"@SPSE=",
                                           "@PJL SET JOBATTR=\"@TABS="};
  const std::string plain = Machine() + "/plain.pxl";
  ASSERT_EQ(Qv({"print", "--out", plain}).code, 0);
  const std::pair<int, int> edges = InkedEdges(QvHostTesting::Slurp(plain));
  ASSERT_GE(edges.first, 0);
  ASSERT_EQ(JobLines(Machine(), starts), kNoShift);
  const auto expectKept = [&](const Case& c, const char* when) {
    SCOPED_TRACE(when);
    std::vector<std::string> args = {"preferences"};
    args.insert(args.end(), c.tab.begin(), c.tab.end());
    for (const auto& [step, first] : c.read) args.push_back(step);
    args.push_back("cancel");
    const Output later = QvHostTesting::RunQvHost(Machine(), args);
    ASSERT_EQ(later.code, 0) << later.out << later.err;
    size_t at = 0;
    for (const auto& [step, first] : c.read) {
      if (step.rfind("read=", 0) != 0) continue;
      const std::string shown = "step " + step + "\n  \"" + first + "\"\n";
      const size_t found = later.out.find(shown, at);
      EXPECT_NE(found, std::string::npos) << shown << later.out;
      if (found != std::string::npos) at = found + shown.size();
    }
    auto items = ItemsShown(Machine());
    for (const auto& [item, value] : c.items) EXPECT_EQ(items[item], value) << "item " << item;
    EXPECT_EQ(JobLines(Machine(), starts), c.lines);
    if (c.moved != std::pair<int, int>{0, 0}) {
      const std::string file = Machine() + "/moved.pxl";
      ASSERT_EQ(QvHostTesting::RunQvHost(Machine(), {"print", "--out", file}).code, 0);
      const std::pair<int, int> now = InkedEdges(QvHostTesting::Slurp(file));
      EXPECT_NEAR(now.first - edges.first, c.moved.first, 2);
      EXPECT_NEAR(now.second - edges.second, c.moved.second, 2);
    }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.favourite);
    ASSERT_EQ(Qv({"reset"}).code, 0);
    std::vector<std::string> args = {"preferences"};
    args.insert(args.end(), c.tab.begin(), c.tab.end());
    args.insert(args.end(), c.set.begin(), c.set.end());
    args.insert(args.end(), {"tab=Paper/Output", "click=Save Favourite...", std::string("type=#1001:") + c.favourite,
                             "ok", "ok"});
    const Output o = Qv(args);
    ASSERT_EQ(o.code, 0) << o.err << o.out;
    EXPECT_NE(o.out.find("Stored as this user's settings.\n"), std::string::npos) << o.out;
    expectKept(c, "stored");
    ASSERT_EQ(Qv({"reset"}).code, 0);
    EXPECT_EQ(JobLines(Machine(), starts), kNoShift) << "after the reset";
    const Output loaded =
        Qv({"preferences", "tab=Paper/Output", std::string("pick=Favourites:") + c.favourite, "ok"});
    ASSERT_EQ(loaded.code, 0) << loaded.err << loaded.out;
    expectKept(c, "brought back by the favourite");
  }
}

// The siblings that inherit those dialogs keep their values as the sample
// does: a new process shows them and the render side reads them, and the
// job of each sibling that writes the header's attributes carries them.
TEST_F(QvHostPreferencesTest, TheSiblingsKeepTheDialogsValuesToo) {
  const std::filesystem::path printers = std::filesystem::path(QV_SAMPLE_FAX_PRINTER_DIR).parent_path();
  const std::vector<std::string> steps = {
      "tab=Quality", "click=Colour Balance...", "click=Adjust Colour Balance", "type=High Density:3", "ok",
      "tab=Page Output", "click=Print Position...", "click=Adjust", "click=Millimetres",
      "type=Left/right shift:2.5", "ok", "click=Tab Margin Shift...", "pick=Tab margin shift:A4 tab template", "ok",
      "click=Creep...", "click=Creep", "pick=Creep paper type:Thick paper", "ok", "click=Edge Erase...",
      "type=Edge Erase:7", "ok"};
  const std::map<std::string, std::string> shown = {
      {"AdjustColorBalance", "On"}, {"HighDensity_Cyan", "\"3\""},      {"PrintPosition", "Adjust"},
      {"LeftRightShift", "\"25\""}, {"TabMarginShift", "A4Template"},   {"TabMarginShiftValue", "\"127\""},
      {"Creep", "On"},              {"CreepPaperType", "Thick"},        {"EdgeEraseWidth", "\"7\""}};
  const std::map<std::string, std::string> items = {{"459", "1"}, {"460", "25"}, {"1363", "1"}, {"480", "1"}};
  const char* const lines =
      "@PJL SET JOBATTR=\"@SPSE=SMH\"\n@PJL SET JOBATTR=\"@AJCH=6\"\n@PJL SET JOBATTR=\"@AJCM=3\"\n"
      "@PJL SET JOBATTR=\"@AJCL=3\"\n@PJL SET JOBATTR=\"@AJMH=3\"\n@PJL SET JOBATTR=\"@AJMM=3\"\n"
      "@PJL SET JOBATTR=\"@AJML=3\"\n@PJL SET JOBATTR=\"@AJYH=3\"\n@PJL SET JOBATTR=\"@AJYM=3\"\n"
      "@PJL SET JOBATTR=\"@AJYL=3\"\n@PJL SET JOBATTR=\"@AJKH=3\"\n@PJL SET JOBATTR=\"@AJKM=3\"\n"
      "@PJL SET JOBATTR=\"@AJKL=3\"\n@PJL SET JOBATTR=\"@TABS=127\"\n";
  struct Sibling {
    const char* folder;
    std::vector<std::string> steps;
    std::map<std::string, std::string> shown, items;
    const char* lines;  // null: not printed here (the accounting sibling asks who prints; PostScript has no such header)
  } const siblings[] = {
      {"qv-sample-photo", steps, shown, items, lines},
      {"qv-sample-aio", steps, shown, items, lines},
      {"qv-sample-fax", steps, shown, items, lines},
      {"qv-sample-jba", steps, shown, items, nullptr},
      {"qv-sample-ps", steps, shown, items, nullptr},
      // The basic sibling's print position is a page of its own sheet.
      {"qv-sample-basic",
       {"tab=General", "click=Print Position...", "click=Adjust", "ok"},
       {{"PrintPosition", "Adjust"}},
       {{"459", "1"}},
       nullptr},
  };
  for (const Sibling& s : siblings) {
    SCOPED_TRACE(s.folder);
    const std::string name = s.folder;
    ASSERT_EQ(Qv({"install", "--name", name, "--driver", (printers / s.folder).string()}).code, 0);
    std::vector<std::string> args = {"preferences", "--printer", name};
    args.insert(args.end(), s.steps.begin(), s.steps.end());
    const Output o = Qv(args);
    ASSERT_EQ(o.code, 0) << o.err << o.out;
    EXPECT_NE(o.out.find("Stored as this user's settings.\n"), std::string::npos) << o.out;
    const Output later = QvHostTesting::RunQvHost(Machine(), {"show", "--printer", name});
    ASSERT_EQ(later.code, 0) << later.err;
    auto values = QvHostTesting::FeatureValues(later.out);
    for (const auto& [feature, value] : s.shown) EXPECT_EQ(values[feature], value) << feature;
    const Output read = QvHostTesting::RunQvHost(Machine(), {"items", "--printer", name});
    ASSERT_EQ(read.code, 0) << read.err;
    for (const auto& [item, value] : s.items)
      EXPECT_NE(read.out.find("\n  " + item + " = " + value + "\n"), std::string::npos) << "item " << item;
    if (!s.lines) continue;
    const std::string file = Machine() + "/sibling.pxl";
    ASSERT_EQ(QvHostTesting::RunQvHost(Machine(), {"print", "--printer", name, "--out", file}).code, 0);
    std::istringstream job(QvHostTesting::Slurp(file));
    std::string carried;
    for (std::string line; std::getline(job, line);)
      for (const char* start : {"@PJL SET JOBATTR=\"@AJ", "@PJL SET JOBATTR=\"@SPSE=", "@PJL SET JOBATTR=\"@TABS="})
        if (line.rfind(start, 0) == 0) carried += line + "\n";
    EXPECT_EQ(carried, s.lines);
  }
}

// The sample's document choices that a driver before kept per user only
// (out of favourites).
const char* const kOncePerUserOnly[] = {
    "FoldingType", "FoldStaple", "MarginPosition", "StampName", "StampColorIndex", "Punch", "StapleInMenu",
    "PunchHoleInMenu", "Divide", "SheetsPerSubsets", "MailboxNumber", "FormName", "FormFolder", "FormOverlayName",
    "FormOverlay", "PaperTraySelectionMethod", "AdvBannerPage", "AdvBannerBorder", "AdvComment", "ImageType"};

// The sample as such a driver described it: a copy turned back so.
std::filesystem::path InstallDocumentChoicesPerUserOnly(const std::string& machine) {
  const std::filesystem::path old = machine + "/sample-per-user-choices";
  std::filesystem::copy(QvHost::DefaultDriverFolder(), old, std::filesystem::copy_options::recursive);
  int turned = 0, dropped = 0;
  for (const char* file : {"qvsample.dxd", "qvsample.dxds"}) {
    std::string text = Stand::ReadFile((old / file).string());
    for (const char* feature : kOncePerUserOnly) {
      const size_t at = text.find(std::string("*Feature: ") + feature + "\n");
      if (at == std::string::npos) continue;
      const std::string kept = "*OEMDataType: OEMDM\n";
      const size_t type = text.find(kept, at);
      EXPECT_LT(type, text.find("\n}\n", at)) << feature;
      if (type == std::string::npos) continue;
      text.replace(type, kept.size(), "*OEMDataType: EXTERNAL\n    *Featuretype: DOC_PROPERTY\n");
      ++turned;
    }
    // Nor did its device mode mark the user's own settings.
    const size_t mark = text.find("*Feature: PrinterPreference\n");
    if (mark != std::string::npos) {
      text.erase(mark, text.find("\n}\n", mark) + 3 - mark);
      ++dropped;
    }
    Stand::WriteFile((old / file).string(), text);
  }
  EXPECT_EQ(turned, int(std::size(kOncePerUserOnly)));
  EXPECT_EQ(dropped, 1);
  const Output o = QvHostTesting::RunInProcess({"install", "--driver", old.string()});
  EXPECT_EQ(o.code, 0) << o.err;
  return old;
}

// Document choices a user and the printer's defaults stored under a driver
// that kept them per user only load unchanged when this driver replaces it:
// shown, printed, read by the render side, kept beside the next change, and
// held by a favourite saved then.
TEST_F(QvHostPreferencesTest, DocumentChoicesStoredPerUserOnlyBeforeStillLoad) {
  InstallDocumentChoicesPerUserOnly(Machine());
  ASSERT_EQ(Qv({"set", "--defaults", "StampColorIndex=Blue", "ImageType=Photo", "AdvComment=Site"}).code, 0);
  ASSERT_EQ(Qv({"set", "StapleInMenu=Staple2", "Punch=On", "FoldingType=BiFoldSingleInside", "MarginPosition=Position3",
                "StampName=Old", "Orientation=Landscape", "Divide=CustomSubsets", "SheetsPerSubsets=9",
                "MailboxNumber=40", "FormName=Memo", "FormFolder=Old", "FormOverlayName=Seal", "AdvBannerPage=On",
                "PaperTraySelectionMethod=Application"})
                .code,
            0);
  const std::map<std::string, std::string> before = {
      {"StapleInMenu", "Staple2"},    {"Punch", "On"},           {"PunchHoleInMenu", "Punch"},
      {"FoldingType", "BiFoldSingleInside"}, {"MarginPosition", "Position3"}, {"StampName", "\"Old\""},
      {"StampColorIndex", "Blue"},    {"Orientation", "Landscape"}, {"Divide", "CustomSubsets"},
      {"SheetsPerSubsets", "\"9\""}, {"MailboxNumber", "\"40\""}, {"FormName", "\"Memo\""},
      {"FormFolder", "\"Old\""}, {"FormOverlayName", "\"Seal\""}, {"AdvBannerPage", "On"},
      {"PaperTraySelectionMethod", "Application"}, {"ImageType", "Photo"}, {"AdvComment", "\"Site\""}};
  const std::map<std::string, std::string> items = {
      {"446", "2"}, {"323", "9"}, {"338", "\"Memo\""}, {"340", "\"Seal\""}, {"1829", "\"Old\""}};
  const char* const lines =
      "@PJL SET DUPLEX=OFF\n@PJL SET STAPLE=LEFTDUAL\n@PJL SET PUNCH=LEFT\n@PJL SET JOBATTR=\"@FOLD=BIFOLDINSIDE\"\n";
  auto values = QvHostTesting::FeatureValues(QvHostTesting::RunQvHost(Machine(), {"show"}).out);
  for (const auto& [feature, value] : before) ASSERT_EQ(values[feature], value) << "the earlier driver: " << feature;
  ASSERT_EQ(DuplexFinishingAndFoldLines(Machine()), lines);
  auto read = ItemsShown(Machine());
  for (const auto& [item, value] : items) ASSERT_EQ(read[item], value) << "the earlier driver: item " << item;

  ASSERT_EQ(Qv({"install"}).code, 0);
  const Output shown = QvHostTesting::RunQvHost(Machine(), {"show"});
  ASSERT_EQ(shown.code, 0) << shown.err;
  values = QvHostTesting::FeatureValues(shown.out);
  for (const auto& [feature, value] : before) EXPECT_EQ(values[feature], value) << feature;
  EXPECT_EQ(DuplexFinishingAndFoldLines(Machine()), lines);
  read = ItemsShown(Machine());
  for (const auto& [item, value] : items) EXPECT_EQ(read[item], value) << "item " << item;
  const Output defaults = QvHostTesting::RunQvHost(Machine(), {"show", "--defaults"});
  auto defaultValues = QvHostTesting::FeatureValues(defaults.out);
  EXPECT_EQ(defaultValues["StampColorIndex"], "Blue") << defaults.err;
  EXPECT_EQ(defaultValues["ImageType"], "Photo");
  EXPECT_EQ(defaultValues["AdvComment"], "\"Site\"");

  // A change keeps the others, and a favourite saved then holds them all.
  ASSERT_EQ(Qv({"set", "StapleInMenu=Staple1", "SheetsPerSubsets=4"}).code, 0);
  ASSERT_EQ(Qv({"preferences", "tab=Paper/Output", "click=Save Favourite...", "type=#1001:Kept", "ok", "ok"}).code, 0);
  ASSERT_EQ(Qv({"reset"}).code, 0);
  ASSERT_EQ(Qv({"preferences", "tab=Paper/Output", "pick=Favourites:Kept", "ok"}).code, 0);
  values = QvHostTesting::FeatureValues(QvHostTesting::RunQvHost(Machine(), {"show"}).out);
  std::map<std::string, std::string> after = before;
  after["StapleInMenu"] = "Staple1";
  after["SheetsPerSubsets"] = "\"4\"";
  for (const auto& [feature, value] : after) EXPECT_EQ(values[feature], value) << "after the change: " << feature;
  EXPECT_EQ(DuplexFinishingAndFoldLines(Machine()),
            "@PJL SET DUPLEX=OFF\n@PJL SET STAPLE=BOTTOMLEFT\n@PJL SET PUNCH=LEFT\n@PJL SET JOBATTR=\"@FOLD=BIFOLDINSIDE\"\n");  // landscape
}

// A user's settings stored under a driver that kept the finishing choices
// only in memory stay as they were when this driver replaces it, and the
// finishing choices are kept from then on.
TEST_F(QvHostPreferencesTest, SettingsStoredBeforeTheFinishingChoicesWereKeptStillLoad) {
  const std::filesystem::path old = Machine() + "/sample-in-memory";
  std::filesystem::copy(QvHost::DefaultDriverFolder(), old, std::filesystem::copy_options::recursive);
  // The finishing choices as the earlier driver described them.
  int turned = 0;
  for (const char* file : {"qvsample.dxd", "qvsample.dxds"}) {
    std::string text = Stand::ReadFile((old / file).string());
    const std::string kept = "*OEMDataType: OEMDM\n";
    for (const char* feature : {"StapleInMenu", "PunchHoleInMenu", "Punch"}) {
      const size_t at = text.find(std::string("*Feature: ") + feature + "\n");
      if (at == std::string::npos) continue;
      const size_t type = text.find(kept, at);
      ASSERT_LT(type, text.find("\n}\n", at)) << feature;
      text.replace(type, kept.size(), "*OEMDataType: TEMPORARY\n");
      ++turned;
    }
    Stand::WriteFile((old / file).string(), text);
  }
  ASSERT_EQ(turned, 3);
  ASSERT_EQ(Qv({"install", "--driver", old.string()}).code, 0);
  ASSERT_EQ(Qv({"set", "Punch=On"}).code, 2);  // held in memory only
  ASSERT_EQ(Qv({"set", "Orientation=Landscape", "FoldingType=BiFoldSingleInside", "OffsetStacking=OffsetPerPage",
                "Copies=3"})
                .code,
            0);
  const std::vector<BYTE> stored = UserDevmode();
  ASSERT_FALSE(stored.empty());

  ASSERT_EQ(Qv({"install"}).code, 0);
  const Output shown = QvHostTesting::RunQvHost(Machine(), {"show"});
  ASSERT_EQ(shown.code, 0) << shown.err;
  auto values = QvHostTesting::FeatureValues(shown.out);
  EXPECT_EQ(values["Orientation"], "Landscape");
  EXPECT_EQ(values["FoldingType"], "BiFoldSingleInside");
  EXPECT_EQ(values["OffsetStacking"], "OffsetPerPage");
  EXPECT_EQ(values["Copies"], "\"3\"");
  EXPECT_EQ(values["StapleInMenu"], "Off");
  EXPECT_EQ(values["PunchHoleInMenu"], "None");
  EXPECT_EQ(UserDevmode(), stored);

  ASSERT_EQ(Qv({"set", "StapleInMenu=Staple1"}).code, 0);
  values = QvHostTesting::FeatureValues(QvHostTesting::RunQvHost(Machine(), {"show"}).out);
  EXPECT_EQ(values["StapleInMenu"], "Staple1");
  EXPECT_EQ(values["Orientation"], "Landscape");
  EXPECT_EQ(values["OffsetStacking"], "OffsetPerPage");
}

// A tab, label or item the page does not offer is an error that lists what
// it offers; the sheet is cancelled and nothing is stored.
TEST_F(QvHostPreferencesTest, AnUnknownTabLabelOrItemListsWhatThePageOffers) {
  struct Case {
    std::vector<std::string> args;
    std::vector<const char*> said;
  } const cases[] = {
      {{"preferences", "click=Landscape", "tab=Colour"}, {"the sheet has no tab \"Colour\"; it offers:", "\"Setup\"", "\"Finishing\""}},
      {{"preferences", "click=Sideways"}, {"has no button \"Sideways\"; it offers:", "\"Landscape\"", "\"Portrait\""}},
      {{"preferences", "pick=Paper Size:A7"}, {"\"Paper Size\" has no item \"A7\"; it offers: ", "\"A4\"", "\"Letter\""}},
      {{"preferences", "pick=Colour:Red"}, {"has no list or combo box \"Colour\"; it offers:", "Paper Size"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    Output o = Qv(c.args);
    EXPECT_EQ(o.code, QvHost::kFailure);
    for (const char* s : c.said) EXPECT_NE(o.err.find(s), std::string::npos) << s << "\n" << o.err;
    EXPECT_NE(o.err.find("nothing was stored"), std::string::npos) << o.err;
    EXPECT_TRUE(UserDevmode().empty());
  }
  // Steps that are not steps are refused before the sheet opens.
  Output bad = Qv({"preferences", "press=OK"});
  EXPECT_EQ(bad.code, QvHost::kFailure);
  EXPECT_NE(bad.err.find("step \"press=OK\": not a step"), std::string::npos) << bad.err;
}

// --png writes the sheet's tabs as they are shown and the sheet after the
// last step: the first tab as it opens, the Finishing tab, and the first tab
// again with Landscape chosen.
TEST_F(QvHostPreferencesTest, PngWritesEachTabAsShownAndTheSheetAfterTheLastStep) {
  const std::string dir = Machine() + "/pictures";
  Output o = Qv({"preferences", "--png", dir, "click=Landscape", "tab=Finishing", "tab=Setup"});
  ASSERT_EQ(o.code, 0) << o.err;
  const std::string base = "QV_Sample_Printer_Printing_Preferences___";
  const std::vector<std::string> want{"01-" + base + "Setup.png", "02-" + base + "Finishing.png",
                                      "03-" + base + "Setup__after_the_last_step_.png"};
  std::vector<std::string> written;
  for (const auto& e : std::filesystem::directory_iterator(dir)) written.push_back(e.path().filename().string());
  std::sort(written.begin(), written.end());
  EXPECT_EQ(written, want) << o.out;
  for (const std::string& name : want) {
    SCOPED_TRACE(name);
    EXPECT_NE(o.out.find("picture " + dir + "/" + name + "\n"), std::string::npos) << o.out;
    Stand::Gdi::Picture p;
    ASSERT_TRUE(Stand::Gdi::LoadPng(dir + "/" + name, &p));
    Stand::Gdi::Surface s{reinterpret_cast<BYTE*>(p.pixels.data()), p.width, p.height, 4 * p.width};
    HDC view = Stand::Gdi::CreateSurfaceDC(s, POINT{0, 0}, RECT{0, 0, p.width, p.height});
    RasterTest::ExpectGolden(view, "qvhost_preferences_" + name.substr(3 + base.size()));
    DeleteDC(view);
  }
}

// A message box that a step causes takes the next step, and its caption and
// text are printed: without the device's disk (a copy of the sample whose
// site settings leave the disk to the user) Secure Print is refused, the
// "ok" step closes the refusal, and the job type stays.
TEST_F(QvHostPreferencesTest, AMessageBoxAStepCausesTakesTheNextStep) {
  ASSERT_NO_FATAL_FAILURE(InstallNoDisk());
  Output o = Qv({"preferences", "--printer", "No Disk", "tab=Job", "pick=#301:Secure Print", "ok", "click=Landscape"});
  EXPECT_EQ(o.code, QvHost::kFailure) << o.out;  // the Job tab has no Landscape
  EXPECT_NE(o.out.find("step pick=#301:Secure Print\nmessage box \"Setting Not Allowed\": \"Job Type: Secure Print\" "
                       "cannot be selected"),
            std::string::npos)
      << o.out;
  EXPECT_NE(o.out.find("Hard Disk: Not Installed \nstep ok\nstep click=Landscape\n"), std::string::npos) << o.out;
  EXPECT_NE(o.err.find("has no button \"Landscape\""), std::string::npos) << o.err;
  // A box answered with a button it does not have is an error too.
  o = Qv({"preferences", "--printer", "No Disk", "tab=Job", "pick=#301:Secure Print", "click=Yes"});
  EXPECT_EQ(o.code, QvHost::kFailure);
  EXPECT_NE(o.err.find("step click=Yes: the message box \"Setting Not Allowed\" offers the buttons \"ok\""),
            std::string::npos)
      << o.err;
  o = Qv({"preferences", "--printer", "No Disk", "tab=Job", "pick=#301:Secure Print", "ok"});
  ASSERT_EQ(o.code, 0) << o.err;
  Output shown = Qv({"show", "--printer", "No Disk", "--feature", "JobType"});
  EXPECT_EQ(QvHostTesting::FeatureValues(shown.out)["JobType"], "NormalPrint") << shown.out;
}

// A menu a step opens (the paper button's) is listed and drawn, and the
// next step chooses from it: the chosen paper is stored; an item the menu
// lacks is an error that lists what it offers.
TEST_F(QvHostPreferencesTest, AMenuAStepOpensIsDrawnAndTheNextStepChoosesFromIt) {
  const std::string dir = Machine() + "/pictures";
  Output o = Qv({"preferences", "--png", dir, "click=Paper Size...", "click=A5"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_NE(o.out.find("step click=Paper Size...\nmenu: \"Letter\", \"Legal\", \"A4\", \"A5\", \"Envelope #10\", "
                       "\"A3\", \"Custom Size\"\npicture " + dir + "/02-Menu.png\nstep click=A5\n"),
            std::string::npos)
      << o.out;
  Output shown = Qv({"show", "--feature", "PaperSize"});
  EXPECT_EQ(QvHostTesting::FeatureValues(shown.out)["PaperSize"], "A5") << shown.out;

  // The picture: one row per item, Letter (the paper then) ticked, every
  // row's text dark on the menu's face.
  Stand::Gdi::Picture p;
  ASSERT_TRUE(Stand::Gdi::LoadPng(dir + "/02-Menu.png", &p)) << o.out;
  auto dark = [&](int left, int right, int top, int bottom) {
    int n = 0;
    for (int y = std::max(top, 0); y < std::min(bottom, p.height); ++y)
      for (int x = std::max(left, 0); x < std::min(right, p.width); ++x)
        n += (p.pixels[size_t(y) * p.width + x] & 0x808080u) == 0;
    return n;
  };
  ASSERT_GE(p.height, 7 * 20);
  EXPECT_GT(p.width, 80);
  for (int row = 0; row < 7; ++row) {
    SCOPED_TRACE(row);
    const int top = 1 + 20 * row;
    EXPECT_GT(dark(25, p.width - 2, top, top + 20), 20) << "the item's text";
    EXPECT_EQ(dark(2, 22, top, top + 20) > 0, row == 0) << "only the current paper is ticked";
  }

  o = Qv({"preferences", "click=Paper Size...", "click=B5"});
  EXPECT_EQ(o.code, QvHost::kFailure) << o.out;
  EXPECT_NE(o.err.find("step click=B5: the menu offers the items \"Letter\", \"Legal\", \"A4\""), std::string::npos)
      << o.err;
  shown = Qv({"show", "--feature", "PaperSize"});
  EXPECT_EQ(QvHostTesting::FeatureValues(shown.out)["PaperSize"], "A5") << "nothing stored";
}

// --png draws the message box a step causes as the user sees it: the
// warning icon at the top left, the text beside it, the one OK button at
// the bottom right, framed as the default.
TEST_F(QvHostPreferencesTest, PngDrawsTheMessageBoxAStepCauses) {
  ASSERT_NO_FATAL_FAILURE(InstallNoDisk());
  const std::string dir = Machine() + "/pictures";
  Output o = Qv({"preferences", "--printer", "No Disk", "--png", dir, "tab=Job", "pick=#301:Secure Print", "ok"});
  ASSERT_EQ(o.code, 0) << o.err;
  const std::string box = "message box \"Setting Not Allowed\": ";
  const size_t at = o.out.find(box);
  ASSERT_NE(at, std::string::npos) << o.out;
  const size_t line = o.out.find("picture ", at);
  ASSERT_NE(line, std::string::npos) << o.out;
  const std::string path = o.out.substr(line + 8, o.out.find('\n', line) - line - 8);
  EXPECT_NE(path.find("Setting_Not_Allowed.png"), std::string::npos) << path;
  Stand::Gdi::Picture p;
  ASSERT_TRUE(Stand::Gdi::LoadPng(path, &p)) << path;
  // The client area inside the box's frame.
  RECT frame{0, 0, 0, 0};
  AdjustWindowRectEx(&frame, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, FALSE, WS_EX_DLGMODALFRAME);
  const int left = -frame.left, top = -frame.top;
  const int width = p.width - (frame.right - frame.left), height = p.height - (frame.bottom - frame.top);
  auto px = [&](int x, int y) { return p.pixels[size_t(top + y) * p.width + left + x] & 0xFFFFFFu; };
  const uint32_t white = 0xFFFFFF, band = px(2, height - 2);
  EXPECT_EQ(px(2, 2), white);
  EXPECT_NE(band, white);
  // The warning triangle's base, 12 pixels in from the corner.
  EXPECT_EQ(px(12 + 16, 12 + 30), 0xF0C000u) << std::hex << px(12 + 16, 12 + 30);
  // Dark text right of the icon.
  int dark = 0;
  for (int y = 12; y < 44; ++y)
    for (int x = 56; x < width - 12; ++x) dark += (px(x, y) & 0x808080) == 0;
  EXPECT_GT(dark, 30);
  // One button, 75 by 23 at the bottom right, with the default's two-pixel
  // frame; nothing but the band left of it.
  const int right = width - 12 - 1, bottom = height - 10 - 1, middle = bottom - 11;
  EXPECT_NE(px(right, middle), band);
  EXPECT_NE(px(right - 1, middle), band);
  EXPECT_EQ(px(right - 2, middle), band) << std::hex << px(right - 2, middle);
  EXPECT_NE(px(right - 74, middle), band);
  EXPECT_NE(px(right - 73, middle), band);
  EXPECT_EQ(px(right - 75, middle), band);
  EXPECT_EQ(px(right - 75 - 6 - 37, middle), band);
}

// Dialogs the tabs' buttons open, as pictures: every box of the watermark
// editor labelled, the mixed-size picture filling its box.
TEST_F(QvHostPreferencesTest, TheDialogsPicturesShowTheirLabelsAndPictures) {
  struct Case {
    std::vector<std::string> steps;
    std::string picture;
  };
  const Case cases[] = {
      {{"tab=Watermark", "click=Edit..."}, "03-Edit_Watermark.png"},
      {{"tab=Finishing", "click=Mixed Paper Sizes..."}, "03-Mixed_Paper_Sizes.png"},
      {{"tab=Job", "pick=Job Type:Delayed Print", "click=Print Time..."}, "03-Delayed_Print.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.picture);
    const std::string dir = Machine() + "/pictures-" + c.picture;
    std::vector<std::string> args{"preferences", "--png", dir};
    args.insert(args.end(), c.steps.begin(), c.steps.end());
    args.push_back("cancel");
    Output o = Qv(args);
    Stand::Gdi::Picture p;
    ASSERT_TRUE(Stand::Gdi::LoadPng(dir + "/" + c.picture, &p)) << o.out << o.err;
    Stand::Gdi::Surface s{reinterpret_cast<BYTE*>(p.pixels.data()), p.width, p.height, 4 * p.width};
    HDC view = Stand::Gdi::CreateSurfaceDC(s, POINT{0, 0}, RECT{0, 0, p.width, p.height});
    RasterTest::ExpectGolden(view, "qvhost_dialog_" + c.picture.substr(3));
    DeleteDC(view);
  }
}

// The delayed-print job's time is set in its set-up dialog's time box, hour
// and minute, and a job printed in a new process is held until that time
// under the document's name; a time of day that is none is refused and
// nothing is stored.
TEST_F(QvHostPreferencesTest, TheDelayedPrintDialogSetsTheTimeTheJobPrintsAt) {
  Output o = Qv({"preferences", "tab=Job", "pick=Job Type:Delayed Print", "click=Print Time...",
                 "type=Print Time:7:60"});
  EXPECT_EQ(o.code, 2);
  EXPECT_NE(o.err.find("step type=Print Time:7:60: \"Print Time\" on the dialog \"Delayed Print\" takes a time of day "
                       "as H:MM"),
            std::string::npos)
      << o.err;
  EXPECT_EQ(QvHostTesting::FeatureValues(Qv({"show", "--feature", "JobType"}).out)["JobType"], "NormalPrint");

  o = Qv({"preferences", "tab=Job", "pick=Job Type:Delayed Print", "click=Print Time...", "type=Print Time:21:07",
          "ok"});
  ASSERT_EQ(o.code, 0) << o.out << o.err;
  EXPECT_NE(o.out.find("dialog \"Delayed Print\"\n"), std::string::npos) << o.out;
  Output shown = QvHostTesting::RunQvHost(Machine(), {"show", "--feature", "DelayedPrintTime"});
  EXPECT_EQ(QvHostTesting::FeatureValues(shown.out)["DelayedPrintTime"], "\"" + std::to_string(21 * 256 + 7) + "\"")
      << shown.out;

  const std::string file = Machine() + "/delayed.pxl";
  Output printed = QvHostTesting::RunQvHost(Machine(), {"print", "--out", file});
  ASSERT_EQ(printed.code, 0) << printed.err;
  const std::string job = QvHostTesting::Slurp(file);
  const std::string header = job.substr(0, job.find(") HP-PCL XL"));
  // The date is today's or tomorrow's by the clock: the time and the name follow it.
  static const std::regex lines(
      "\n@PJL SET JOBATTR=\"@PRTM=[0-9]{4}:[0-9]{2}:[0-9]{2}:21:07\"\n@PJL SET JOBNAME=\"QV sample document\"\n");
  EXPECT_TRUE(std::regex_search(header, lines)) << header;
  const Qvpf::Testing::RenderedJob rendered = Qvpf::Testing::RenderAllPages(std::vector<uint8_t>(job.begin(), job.end()), 75);
  ASSERT_TRUE(rendered.ran) << rendered.error;
  EXPECT_EQ(rendered.diagnostics, "");
  EXPECT_EQ(rendered.pages, 2);
}

// A sheet of tabs a button opens takes the tab step as the printer's sheet
// does: its second tab is drawn, and a tab it lacks is refused with the
// tabs it has.
TEST_F(QvHostPreferencesTest, ATabStepChoosesATabOfASheetAButtonOpens) {
  const std::string dir = Machine() + "/pictures-icc";
  Output o = Qv({"preferences", "--png", dir, "tab=Image Quality", "click=Colour Settings...", "tab=ICC Profiles", "ok"});
  ASSERT_EQ(o.code, 0) << o.out << o.err;
  EXPECT_TRUE(std::filesystem::exists(dir + "/04-Colour_Settings___ICC_Profiles.png")) << o.out;
  o = Qv({"preferences", "tab=Image Quality", "click=Colour Settings...", "tab=Nothing"});
  EXPECT_NE(o.code, 0);
  EXPECT_NE(o.err.find("has no tab \"Nothing\"; it offers:\n  tabs: \"RGB correction\", \"ICC Profiles\""),
            std::string::npos)
      << o.err;
}

// The device sheet's "Hard Disk" box shows and sets the installed option:
// checked and dimmed where the site settings install the disk, and the
// user's to change on a copy that leaves it to them.
TEST_F(QvHostPreferencesTest, TheDeviceSheetsHardDiskBoxIsTheInstalledOption) {
  const std::string dir = Machine() + "/pictures";
  Output o = Qv({"properties", "--png", dir, "cancel"});
  ASSERT_EQ(o.code, 0) << o.err;
  Stand::Gdi::Picture p;
  ASSERT_TRUE(Stand::Gdi::LoadPng(dir + "/01-QV_Sample_Printer_Properties___Installable_Options.png", &p));
  Stand::Gdi::Surface s{reinterpret_cast<BYTE*>(p.pixels.data()), p.width, p.height, 4 * p.width};
  HDC view = Stand::Gdi::CreateSurfaceDC(s, POINT{0, 0}, RECT{0, 0, p.width, p.height});
  RasterTest::ExpectGolden(view, "qvhost_properties_Installable_Options.png");
  DeleteDC(view);
  o = Qv({"properties", "click=Hard Disk"});
  EXPECT_NE(o.err.find("\"Hard Disk\" is disabled"), std::string::npos) << o.err;

  const std::filesystem::path copy = Machine() + "/sample-own-disk";
  std::filesystem::copy(QvHost::DefaultDriverFolder(), copy, std::filesystem::copy_options::recursive);
  std::string cfg = Stand::ReadFile((copy / "qvsample.cfg").string());
  for (const char* line : {"Option_HardDisk.enforced=on\n", "Option_HardDisk.display=dimout\n"}) {
    const size_t at = cfg.find(line);
    ASSERT_NE(at, std::string::npos) << line;
    cfg.erase(at, std::strlen(line));
  }
  Stand::WriteFile((copy / "qvsample.cfg").string(), cfg);
  ASSERT_EQ(Qv({"install", "--name", "Own Disk", "--driver", copy.string()}).code, 0);
  auto disk = [&] {
    return QvHostTesting::FeatureValues(Qv({"show", "--printer", "Own Disk", "--feature", "HardDisk"}).out)["HardDisk"];
  };
  EXPECT_EQ(disk(), "False");
  o = Qv({"properties", "--printer", "Own Disk", "click=Hard Disk"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(disk(), "True") << o.out;
}

// The printer's properties: OK stores the device sheet's device mode as the
// printer's; a user who may not administer the printer gets the sheet told
// so (its controls read-only) and nothing is stored.
TEST_F(QvHostPreferencesTest, PropertiesStoreThePrintersSettingsOnlyForAnAdministrator) {
  auto printerDevmode = [] {
    std::u16string name = u"QV Sample Printer";
    HANDLE h = nullptr;
    std::vector<BYTE> out;
    if (!OpenPrinterW(name.data(), &h, nullptr)) return out;
    DWORD needed = 0;
    GetPrinterW(h, 2, nullptr, 0, &needed);
    std::vector<BYTE> info(needed);
    if (needed >= sizeof(PRINTER_INFO_2W) && GetPrinterW(h, 2, info.data(), needed, &needed)) {
      const DEVMODEW* dm = reinterpret_cast<PRINTER_INFO_2W*>(info.data())->pDevMode;
      if (dm) out.assign(reinterpret_cast<const BYTE*>(dm), reinterpret_cast<const BYTE*>(dm) + dm->dmSize + dm->dmDriverExtra);
    }
    ClosePrinter(h);
    return out;
  };
  const std::vector<BYTE> before = printerDevmode();
  Stand::SetPrinterAdminDenied(true);
  Output denied = Qv({"properties", "tab=Device Settings", "ok"});
  Stand::SetPrinterAdminDenied(false);
  ASSERT_EQ(denied.code, 0) << denied.err;
  EXPECT_NE(denied.out.find("sheet \"QV Sample Printer Properties\"\n"), std::string::npos) << denied.out;
  EXPECT_NE(denied.out.find("You may not change the settings of \"QV Sample Printer\": the sheet was read-only and "
                            "nothing was stored.\n"),
            std::string::npos)
      << denied.out;
  EXPECT_TRUE(printerDevmode() == before);

  Output o = Qv({"properties", "tab=Device Settings", "ok"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_NE(o.out.find("Stored as the printer's settings.\n"), std::string::npos) << o.out;
  const std::vector<BYTE> stored = printerDevmode();
  ASSERT_GE(stored.size(), sizeof(DEVMODEW));
  // Nothing of this user's: the document sheet still opens on the printer's.
  EXPECT_TRUE(UserDevmode().empty());
  EXPECT_EQ(Orientation(), "Portrait");
}

TEST_F(QvHostPreferencesTest, TheHelpTextsNameTheCommandsAndTheirSteps) {
  Output all = Qv({"--help"});
  ASSERT_EQ(all.code, 0);
  for (const char* s : {"preferences [--printer N] [--png DIR] [STEP ...]", "properties [--printer N] [--png DIR] [STEP ...]"})
    EXPECT_NE(all.out.find(s), std::string::npos) << s;
  for (const char* command : {"preferences", "properties"}) {
    Output one = Qv({command, "--help"});
    ASSERT_EQ(one.code, 0);
    for (const char* s : {"tab=TITLE", "click=LABEL", "click=#ID", "pick=LABEL:ITEM", "type=LABEL:TEXT",
                          "ok, cancel, apply", "--png DIR"})
      EXPECT_NE(one.out.find(s), std::string::npos) << command << ": " << s;
  }
}

// The basic sibling's sheets are a simpler model's: its own Basic,
// Tray/Output and General tabs, the print-position page the General tab
// opens and a Configuration tab in its printer properties, each as its
// golden picture shows; a choice on one tab is what the others and "show"
// see.
TEST_F(QvHostPreferencesTest, TheBasicSiblingShowsASimplerModelsTabs) {
  ASSERT_EQ(Qv({"install", "--name", "QV Sample Basic", "--driver", QV_SAMPLE_BASIC_PRINTER_DIR}).code, 0);
  const std::string dir = Machine() + "/pictures-basic";
  Output o = Qv({"preferences", "--printer", "QV Sample Basic", "--png", dir, "tab=Tray/Output",
                 "pick=Orientation:Landscape", "tab=General", "click=Print Position...", "cancel", "tab=Basic", "ok"});
  ASSERT_EQ(o.code, 0) << o.err;
  Output properties = Qv({"properties", "--printer", "QV Sample Basic", "--png", dir, "cancel"});
  ASSERT_EQ(properties.code, 0) << properties.err;
  const std::string sheet = "QV_Sample_Basic_Printing_Preferences___";
  for (const auto& [file, golden] : std::vector<std::pair<std::string, std::string>>{
           {"01-" + sheet + "Basic.png", "Basic"},
           {"02-" + sheet + "Tray_Output.png", "Tray_Output"},
           {"03-" + sheet + "General.png", "General"},
           {"04-Print_position___Print_position.png", "Print_position"},
           {"01-QV_Sample_Basic_Properties___Configuration.png", "Configuration"}}) {
    SCOPED_TRACE(file);
    Stand::Gdi::Picture p;
    ASSERT_TRUE(Stand::Gdi::LoadPng(dir + "/" + file, &p)) << o.out << properties.out;
    Stand::Gdi::Surface s{reinterpret_cast<BYTE*>(p.pixels.data()), p.width, p.height, 4 * p.width};
    HDC view = Stand::Gdi::CreateSurfaceDC(s, POINT{0, 0}, RECT{0, 0, p.width, p.height});
    RasterTest::ExpectGolden(view, "qvhost_basic_" + golden + ".png");
    DeleteDC(view);
  }
  Output shown = Qv({"show", "--printer", "QV Sample Basic", "--feature", "Orientation"});
  EXPECT_EQ(QvHostTesting::FeatureValues(shown.out)["Orientation"], "Landscape") << shown.out;
}

// On the basic sibling's Basic tab, Sample Print with one copy is refused
// with a message that says why (the job keeps its type); with two copies
// (and the user the job is held for) it is taken.
TEST_F(QvHostPreferencesTest, SamplePrintWithOneCopyIsRefusedWithItsReason) {
  ASSERT_EQ(Qv({"install", "--name", "QV Sample Basic", "--driver", QV_SAMPLE_BASIC_PRINTER_DIR}).code, 0);
  Output o = Qv({"preferences", "--printer", "QV Sample Basic", "pick=Job Type:Sample Print", "ok"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_NE(o.out.find("message box \"Sample Print\": Sample Print prints one copy to check and holds the others on "
                       "the device: set two or more copies first."),
            std::string::npos)
      << o.out;
  auto values = QvHostTesting::FeatureValues(Qv({"show", "--printer", "QV Sample Basic", "--feature", "JobType"}).out);
  EXPECT_EQ(values["JobType"], "NormalPrint");
  ASSERT_EQ(Qv({"set", "Copies=2", "SecurePrintUserID=mia", "--printer", "QV Sample Basic"}).code, 0);
  o = Qv({"preferences", "--printer", "QV Sample Basic", "pick=Job Type:Sample Print", "ok"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out.find("message box \"Sample Print\""), std::string::npos) << o.out;
  values = QvHostTesting::FeatureValues(Qv({"show", "--printer", "QV Sample Basic", "--feature", "JobType"}).out);
  EXPECT_EQ(values["JobType"], "SamplePrint");
}

// A background-form job without a form name is refused at OK with the
// name's limits (it must not be empty) and the form dialog opens for it.
TEST_F(QvHostPreferencesTest, ABackgroundFormWithoutANameAsksForOne) {
  ASSERT_EQ(Qv({"install", "--name", "QV Sample Basic", "--driver", QV_SAMPLE_BASIC_PRINTER_DIR}).code, 0);
  Output o = Qv({"preferences", "--printer", "QV Sample Basic", "pick=Job Type:Background Form", "ok"});
  EXPECT_NE(o.out.find("message box \"Invalid Entry\": Form Name must be 1 to 32 characters long."), std::string::npos)
      << o.out;
  EXPECT_NE(o.out.find("dialog \"Background Form\""), std::string::npos) << o.out;
  auto values = QvHostTesting::FeatureValues(Qv({"show", "--printer", "QV Sample Basic", "--feature", "JobType"}).out);
  EXPECT_EQ(values["JobType"], "NormalPrint");
}

// Boxes and buttons are found by what they say: the save-favourite dialog's
// boxes by their labels, the job tab's set-up button for a sample-print job
// by "User ID...", the basic sibling's favourites by their names.
TEST_F(QvHostPreferencesTest, BoxesAndButtonsAreFoundByWhatTheySay) {
  Output o = Qv({"preferences", "tab=Paper/Output", "click=Save Favourite...", "type=Favourite name:Evening",
                 "type=Comment:For the evening", "ok"});
  ASSERT_EQ(o.code, 0) << o.err << o.out;
  o = Qv({"preferences", "tab=Paper/Output", "pick=Favourites:Evening", "cancel"});
  EXPECT_EQ(o.code, 0) << o.err << o.out;

  o = Qv({"preferences", "tab=Job", "pick=Job Type:Sample Print", "click=User ID...", "cancel", "cancel"});
  ASSERT_EQ(o.code, 0) << o.err << o.out;
  EXPECT_NE(o.out.find("step click=User ID...\ndialog \"Sample Print\"\n"), std::string::npos) << o.out;

  ASSERT_EQ(Qv({"install", "--name", "QV Sample Basic", "--driver", QV_SAMPLE_BASIC_PRINTER_DIR}).code, 0);
  o = Qv({"preferences", "--printer", "QV Sample Basic", "pick=Favourites:Standard", "cancel"});
  EXPECT_EQ(o.code, 0) << o.err << o.out;
}

// The photo sibling prints in colour unless told otherwise: the preview of
// its colour tab shows the page in colour then, and in grey once the colour
// mode is greyscale.
TEST_F(QvHostPreferencesTest, ThePhotoSiblingsPreviewIsInColourWhenItPrintsInColour) {
  const std::string folder = std::filesystem::path(QV_SAMPLE_FAX_PRINTER_DIR).parent_path() / "qv-sample-photo";
  ASSERT_EQ(Qv({"install", "--name", "QV Sample Photo", "--driver", folder}).code, 0);
  for (const char* mode : {"Color", "Gray"}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(Qv({"set", std::string("OutputColor=") + mode, "--printer", "QV Sample Photo"}).code, 0);
    const std::string dir = Machine() + "/photo-" + mode;
    Output o = Qv({"preferences", "--printer", "QV Sample Photo", "--png", dir, "tab=Colour", "cancel"});
    ASSERT_EQ(o.code, 0) << o.err;
    Stand::Gdi::Picture p;
    ASSERT_TRUE(Stand::Gdi::LoadPng(dir + "/02-QV_Sample_Photo_Printing_Preferences___Colour.png", &p)) << o.out;
    // The preview sits at the tab's top left, left of the colour-mode box.
    int coloured = 0, inked = 0;
    for (int y = 100; y < 200 && y < p.height; ++y)
      for (int x = 20; x < 130 && x < p.width; ++x) {
        const uint32_t c = p.At(x, y);
        const int r = int(c >> 16 & 255), g = int(c >> 8 & 255), b = int(c & 255);
        if (std::max({r, g, b}) - std::min({r, g, b}) > 40) ++coloured;
        if (std::max({r, g, b}) < 200) ++inked;
      }
    EXPECT_GT(inked, 200) << "the preview is drawn";
    if (std::string(mode) == "Color")
      EXPECT_GT(coloured, 500);
    else
      EXPECT_EQ(coloured, 0);
  }
}

}  // namespace
