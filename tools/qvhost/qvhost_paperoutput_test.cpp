// The Paper/Output tab of the sample's printing preferences as a user works
// it through "qvhost preferences": what its output colour and method boxes
// store is what "show" reads, its job-type set-up button opens the dialog of
// the job type chosen beside it, and the tab's picture at 144 dpi.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../../platform/gdi/raster_test_support.h"
#include "qvhost_testing.h"
#include "stand/gdi.h"
#include "stand/paths.h"
#include "stand/ui.h"

namespace {

using QvHostTesting::Output;

class QvHostPaperOutputTest : public QvHostTesting::CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    QvHostTesting::InstallTheSample(Machine());
  }
  void TearDown() override {
    Stand::Gdi::SetScreenDpi(96);
    Stand::Ui::SetDpi(96);
    CommandTest::TearDown();
  }
  Output Qv(const std::vector<std::string>& args) { return QvHostTesting::RunInProcess(args); }
};

// A choice in the tab's colour mode and output method boxes, kept with OK,
// is what "show" reads; the colour mode is the Quality tab's setting too.
TEST_F(QvHostPaperOutputTest, TheColourAndOutputMethodChosenOnTheTabAreWhatShowReads) {
  struct Case {
    const char* colour;  // the boxes' items
    const char* method;
    const char* colourValue;  // what "show" reads
    const char* methodValue;
  } const cases[] = {
      {"Colour", "Mailbox 2", "Color", "MailBin2"},
      {"Greyscale", "Face Up", "Gray", "FaceUp"},
      {"Colour", "Printer Default", "Color", "None"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.colour) + ", " + c.method);
    Output o = Qv({"preferences", "tab=Paper/Output", std::string("pick=Colour Mode:") + c.colour,
                   std::string("pick=Output Method:") + c.method});
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_NE(o.out.find("Stored as this user's settings.\n"), std::string::npos) << o.out;
    Output shown = Qv({"show"});
    ASSERT_EQ(shown.code, 0) << shown.err;
    auto values = QvHostTesting::FeatureValues(shown.out);
    EXPECT_EQ(values["OutputColor"], c.colourValue) << shown.out;
    EXPECT_EQ(values["OutputMethod"], c.methodValue) << shown.out;
    // Both boxes are placed on the tab; the colour mode belongs to the
    // Quality tab, which shows the same setting.
    EXPECT_NE(shown.out.find("OutputMethod = " + std::string(c.methodValue) + " [DOCPROP/TAB_T003_PaperOutput]"),
              std::string::npos)
        << shown.out;
    EXPECT_NE(shown.out.find("OutputColor = " + std::string(c.colourValue) + " [DOCPROP/TAB_Quality]"),
              std::string::npos)
        << shown.out;
  }
  // A change on the Quality tab is what the Paper/Output tab then stores.
  Output o = Qv({"preferences", "tab=Quality", "pick=Colour Mode:Greyscale", "tab=Paper/Output",
                 "pick=Output Method:Face Up"});
  ASSERT_EQ(o.code, 0) << o.err;
  auto values = QvHostTesting::FeatureValues(Qv({"show", "--feature", "OutputColor"}).out);
  EXPECT_EQ(values["OutputColor"], "Gray");
}

// The set-up button beside the job type names what the chosen job type
// needs and opens that job type's dialog; cancelled, nothing is stored.
TEST_F(QvHostPaperOutputTest, TheJobTypeSetUpButtonOpensTheDialogOfTheChosenJobType) {
  struct Case {
    const char* jobType;  // the box's item
    const char* button;   // the button's caption then
    const char* dialog;   // the caption of the dialog it opens
  } const cases[] = {
      {"Secure Print", "Passcode...", "Secure Print"},
      {"Sample Print", "User ID...", "Sample Print"},
      {"Background Form", "Form Name...", "Background Form"},
      {"Save to Mailbox", "Mailbox Number...", "Save to Mailbox"},
      {"Private Mailbox", "Private Mailbox...", "Private Mailbox"},
      {"Public Mailbox", "Public Mailbox...", "Public Mailbox"},
      {"Delayed Print", "Print Time...", "Delayed Print"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.jobType);
    const std::string click = std::string("click=") + c.button;
    Output o = Qv({"preferences", "tab=Paper/Output", std::string("pick=Job Type:") + c.jobType, click, "cancel",
                   "cancel"});
    ASSERT_EQ(o.code, 0) << o.err << o.out;
    EXPECT_NE(o.out.find("step " + click + "\ndialog \"" + c.dialog + "\"\nstep cancel\n"), std::string::npos)
        << o.out;
    EXPECT_NE(o.out.find("Cancelled; nothing was stored.\n"), std::string::npos) << o.out;
  }
  auto values = QvHostTesting::FeatureValues(Qv({"show", "--feature", "JobType"}).out);
  EXPECT_EQ(values["JobType"], "NormalPrint");
}

// The form's name typed in the background-form dialog reaches the job: the
// job registers its page as a form file of that name in the folder the
// dialog shows, and nothing goes to the printer.
TEST_F(QvHostPaperOutputTest, TheFormNameTypedInTheFormDialogNamesTheFormTheJobRegisters) {
  Output o = Qv({"preferences", "tab=Paper/Output", "pick=Job Type:Background Form", "click=Form Name...",
                 "type=Form Name:Letterhd", "ok"});
  ASSERT_EQ(o.code, 0) << o.err << o.out;
  EXPECT_NE(o.out.find("dialog \"Background Form\"\nstep type=Form Name:Letterhd\nstep ok\nStored as this user's settings.\n"),
            std::string::npos)
      << o.out;
  const std::string shown = Qv({"show", "--feature", "FormFolder"}).out;
  EXPECT_NE(shown.find("  FormFolder = \"C:\\\\Users\\\\Public\\\\Documents\\\\QV Sample\" "), std::string::npos)
      << "the folder the dialog shows: " << shown;
  const std::string spooled = Machine() + "/form.pxl";
  o = Qv({"print", "--out", spooled});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(std::filesystem::file_size(spooled), 0u) << "the form goes to its file, not to the printer";
  std::string host;
  DWORD error = 0;
  ASSERT_TRUE(Stand::ToHostPath(u"C:\\Users\\Public\\Documents\\QV Sample\\Letterhd.frm", &host, &error)) << error;
  ASSERT_TRUE(std::filesystem::exists(host)) << "no form file Letterhd.frm in the dialog's folder";
  std::ifstream in(host, std::ios::binary);
  const std::string form((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(form.rfind(") HP-PCL XL;", 0), 0u) << "the form is the page's PCL XL";
}

// The tab's favourites and defaults: the settings saved by its save button
// come back when the favourite is picked in its list, after its defaults
// button put the tab's settings back; its edit button opens the favourites
// editor.
TEST_F(QvHostPaperOutputTest, ItsFavouritesKeepTheTabsSettingsAndItsDefaultsButtonPutsThemBack) {
  Output o = Qv({"preferences", "tab=Paper/Output", "pick=Colour Mode:Colour", "pick=Output Method:Mailbox 2",
                 "click=Save Favourite...", "type=#1001:Mail Colour", "ok", "click=Restore Defaults"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_NE(o.out.find("step click=Save Favourite...\ndialog \"Save Favourite\"\n"), std::string::npos) << o.out;
  auto values = QvHostTesting::FeatureValues(Qv({"show"}).out);
  EXPECT_EQ(values["OutputMethod"], "None");
  EXPECT_EQ(values["OutputColor"], "Gray") << "the site's default colour mode";

  o = Qv({"preferences", "tab=Paper/Output", "pick=Favourites:Mail Colour"});
  ASSERT_EQ(o.code, 0) << o.err;
  values = QvHostTesting::FeatureValues(Qv({"show"}).out);
  EXPECT_EQ(values["OutputMethod"], "MailBin2");
  EXPECT_EQ(values["OutputColor"], "Color");

  o = Qv({"preferences", "tab=Paper/Output", "click=Edit Favourites...", "cancel", "cancel"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_NE(o.out.find("step click=Edit Favourites...\ndialog \"Edit Favourites\"\n"), std::string::npos) << o.out;
}

// A favourite picked in the tab's list comes back whole: what it holds, and
// its defaults for everything it does not hold (a save leaves out what equals
// the default), whatever was changed since. So the default favourites put the
// printer's own settings back, and a user favourite drops what was changed
// after it was saved.
TEST_F(QvHostPaperOutputTest, AFavouritePickedInTheListComesBackWhole) {
  Output o = Qv({"preferences", "tab=Paper/Output", "pick=Output Method:Mailbox 2", "click=Save Favourite...",
                 "type=#1001:Mailbox", "ok"});
  ASSERT_EQ(o.code, 0) << o.err << o.out;
  struct Case {
    const char* favourite;
    std::map<std::string, std::string> expected;  // as "show" reads them
  } const cases[] = {
      {"Mailbox",
       {{"OutputMethod", "MailBin2"}, {"OutputColor", "Gray"}, {"Orientation", "Portrait"}, {"MultipleUp", "None"},
        {"Duplex", "None"}, {"PaperSize", "LETTER"}}},
      {"Duplex A5",
       {{"OutputMethod", "None"}, {"OutputColor", "Gray"}, {"Orientation", "Portrait"}, {"MultipleUp", "None"},
        {"Duplex", "DuplexLongEdge"}, {"PaperSize", "A5"}}},
      {"Standard",
       {{"OutputMethod", "None"}, {"OutputColor", "Gray"}, {"Orientation", "Portrait"}, {"MultipleUp", "None"},
        {"Duplex", "None"}, {"PaperSize", "LETTER"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.favourite);
    // Settings changed after the favourite was saved, on other tabs too.
    ASSERT_EQ(Qv({"set", "OutputColor=Color", "Orientation=Landscape", "MultipleUp=2Up", "Duplex=DuplexShortEdge",
                  "PaperSize=LEGAL", "OutputMethod=FaceUp"})
                  .code,
              0);
    o = Qv({"preferences", "tab=Paper/Output", std::string("pick=Favourites:") + c.favourite, "ok"});
    ASSERT_EQ(o.code, 0) << o.err << o.out;
    EXPECT_EQ(o.out.find("message box"), std::string::npos) << o.out;
    auto values = QvHostTesting::FeatureValues(Qv({"show"}).out);
    for (const auto& [feature, value] : c.expected) EXPECT_EQ(values[feature], value) << feature;
  }
}

// The favourite picked and kept with OK is the current one when the sheet
// opens again: the list shows it, and the favourites editor opens on it while
// the settings are still the favourite's.
TEST_F(QvHostPaperOutputTest, TheFavouritePickedIsCurrentWhenTheSheetOpensAgain) {
  Output o = Qv({"preferences", "tab=Paper/Output", "pick=Favourites:Duplex A5", "ok"});
  ASSERT_EQ(o.code, 0) << o.err << o.out;
  o = Qv({"preferences", "tab=Paper/Output", "read=Favourites", "click=Edit Favourites...", "read=#4802", "cancel",
          "cancel"});
  ASSERT_EQ(o.code, 0) << o.err << o.out;
  EXPECT_NE(o.out.find("step read=Favourites\n  \"Duplex A5\"\n"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("step read=#4802\n  \"Duplex A5\"\n"), std::string::npos) << o.out;
  // Defaults put the printer's favourite back.
  o = Qv({"preferences", "tab=Paper/Output", "click=Restore Defaults", "ok"});
  ASSERT_EQ(o.code, 0) << o.err << o.out;
  o = Qv({"preferences", "tab=Paper/Output", "read=Favourites", "cancel"});
  EXPECT_NE(o.out.find("step read=Favourites\n  \"Standard\"\n"), std::string::npos) << o.out;
}

// The favourites' refusals name what they refuse: the name box, a name in
// use, the list that is full (five favourites are kept), on the sample and
// in the PostScript sibling's load dialog.
TEST_F(QvHostPaperOutputTest, TheFavouritesRefusalsNameWhatTheyRefuse) {
  ASSERT_EQ(Qv({"install", "--name", "QV Sample PS", "--driver", QV_SAMPLE_PS_PRINTER_DIR}).code, 0);
  std::vector<std::string> fill = {"tab=Paper/Output"};
  for (const char* name : {"A", "B", "C", "D", "E", "F"})
    fill.insert(fill.end(), {"click=Save Favourite...", std::string("type=Favourite name:") + name, "ok"});
  fill.insert(fill.end(), {"ok", "cancel", "cancel"});
  struct Case {
    const char* what;
    std::vector<std::string> steps;
    const char* message;
  } const cases[] = {
      {"no name",
       {"tab=Paper/Output", "click=Save Favourite...", "ok", "ok", "cancel", "cancel"},
       "Favourite name must be 1 to 20 characters long (10 for double-byte characters)."},
      {"a name in use",
       {"tab=Paper/Output", "click=Save Favourite...", "type=Favourite name:Mine", "ok", "click=Save Favourite...",
        "type=Favourite name:Mine", "ok", "ok", "cancel", "cancel"},
       "Favourite \"Mine\" cannot be used."},
      {"the list full", fill, "Favourites: no more than 5 can be kept."},
      {"no name to load",
       {"--printer", "QV Sample PS", "tab=Paper/Output", "click=Load Settings...", "ok", "ok", "cancel", "cancel"},
       "Favourite name must be 1 to 20 characters long (10 for double-byte characters)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = {"preferences"};
    args.insert(args.end(), c.steps.begin(), c.steps.end());
    Output o = Qv(args);
    EXPECT_NE(o.out.find(std::string("message box \"Invalid Entry\": ") + c.message + " \n"), std::string::npos)
        << o.out;
  }
}

// A favourite of the PostScript sibling, saved in the save dialog and loaded
// in the load dialog after every one of its settings was changed, comes back
// whole: the two-sided printing the core keeps too, and the job prints it.
TEST_F(QvHostPaperOutputTest, APostScriptFavouriteComesBackWholeAndPrintsSo) {
  const char* printer = "QV Sample PS";
  ASSERT_EQ(Qv({"install", "--name", printer, "--driver", QV_SAMPLE_PS_PRINTER_DIR}).code, 0);
  const std::vector<std::pair<std::string, std::string>> saved = {
      {"Duplex", "DuplexLongEdge"}, {"PaperSize", "A5"}, {"Orientation", "Landscape"}, {"OutputColor", "Gray"}};
  std::vector<std::string> set = {"set", "--printer", printer};
  for (const auto& [feature, value] : saved) set.push_back(feature + "=" + value);
  ASSERT_EQ(Qv(set).code, 0);
  Output o = Qv({"preferences", "--printer", printer, "tab=Paper/Output", "click=Save Settings...",
                 "type=Favourite name:Two sides", "ok", "ok"});
  ASSERT_EQ(o.code, 0) << o.err << o.out;
  ASSERT_EQ(Qv({"set", "--printer", printer, "Duplex=DuplexShortEdge", "PaperSize=LETTER", "Orientation=Portrait",
                "OutputColor=Color"})
                .code,
            0);
  o = Qv({"preferences", "--printer", printer, "tab=Paper/Output", "click=Load Settings...",
          "pick=Favourite name:Two sides", "ok", "ok"});
  ASSERT_EQ(o.code, 0) << o.err << o.out;
  auto values = QvHostTesting::FeatureValues(Qv({"show", "--printer", printer}).out);
  for (const auto& [feature, value] : saved) EXPECT_EQ(values[feature], value) << feature;
  const std::string job = Machine() + "/favourite.ps";
  ASSERT_EQ(Qv({"print", "--printer", printer, "--out", job}).code, 0);
  std::ifstream in(job, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(bytes.find("%%BeginFeature: *Duplex DuplexNoTumble\n"), std::string::npos);
  EXPECT_NE(bytes.find("%%BeginFeature: *PageSize A5\n"), std::string::npos);
}

// The tab at 144 dpi, as a user of a large screen sees it after choosing
// colour: every box labelled, the buttons' captions whole, the finisher,
// colour and favourites pictures beside their boxes (a golden picture).
TEST_F(QvHostPaperOutputTest, TheTabAt144DpiIsItsGoldenPicture) {
  Stand::Gdi::SetScreenDpi(144);
  Stand::Ui::SetDpi(144);
  const std::string dir = Machine() + "/pictures";
  Output o = Qv({"preferences", "--png", dir, "tab=Paper/Output", "pick=Colour Mode:Colour"});
  ASSERT_EQ(o.code, 0) << o.err;
  const std::string name = "03-QV_Sample_Printer_Printing_Preferences___Paper_Output__after_the_last_step_.png";
  ASSERT_NE(o.out.find("picture " + dir + "/" + name + "\n"), std::string::npos) << o.out;
  Stand::Gdi::Picture p;
  ASSERT_TRUE(Stand::Gdi::LoadPng(dir + "/" + name, &p));
  Stand::Gdi::Surface s{reinterpret_cast<BYTE*>(p.pixels.data()), p.width, p.height, 4 * p.width};
  HDC view = Stand::Gdi::CreateSurfaceDC(s, POINT{0, 0}, RECT{0, 0, p.width, p.height});
  RasterTest::ExpectGolden(view, "qvhost_paper_output_144.png");
  DeleteDC(view);
}

}  // namespace
