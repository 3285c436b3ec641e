// The sample's dialogs as a user reaches them through "qvhost preferences":
// what their controls keep once the dialog and the sheet are closed, as a
// new "show" reads it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../../platform/gdi/raster_test_support.h"
#include "interpreter.h"
#include "qvhost_testing.h"
#include "stand/gdi.h"
#include "windows.h"

namespace {

using QvHostTesting::Output;

class QvHostDialogsTest : public QvHostTesting::InstalledCommandTest {};

// The paper summary boxes of the advanced paper and transparency dialogs
// only tell the paper: the paper set before, or chosen in the dialog, is
// what OK keeps.
TEST_F(QvHostDialogsTest, ThePaperDialogsSummaryKeepsTheChosenPaper) {
  struct Case {
    const char* before;  // set before the sheet opens
    std::vector<std::string> steps;
    const char* kept;
  } const cases[] = {
      {"A4", {"tab=Page Output", "click=Advanced Paper Selection...", "ok"}, "A4"},
      {"LETTER", {"tab=Page Output", "click=Advanced Paper Selection...", "pick=Paper Size:A5", "ok"}, "A5"},
      {"A3",
       {"tab=Page Output", "click=Advanced Paper Selection...", "pick=Paper Size:Legal", "click=Tray Selection...",
        "cancel", "ok"},
       "LEGAL"},
      {"A4", {"tab=Special Pages", "click=#1016", "click=#1603", "ok", "ok"}, "A4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.steps));
    ASSERT_EQ(Qv({"reset"}).code, 0);
    ASSERT_EQ(Qv({"set", std::string("PaperSize=") + c.before}).code, 0);
    std::vector<std::string> args{"preferences"};
    args.insert(args.end(), c.steps.begin(), c.steps.end());
    Output o = Qv(args);
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(Value("PaperSize"), c.kept);
  }
}

// The photo sibling saves toner in levels: its image-options tab offers
// them in the combo box under the "Toner Save" title (the on/off check box
// stays hidden), and the level chosen there is the job header's ECONOMODE.
TEST_F(QvHostDialogsTest, ThePhotoSiblingsTonerSaveLevelReachesTheJobHeader) {
  ASSERT_FALSE(Qvpf::Testing::InterpreterPath().empty()) << "the PCL XL interpreter peer is missing";
  const std::string photo = (std::filesystem::path(QvHost::DefaultDriverFolder()).parent_path() / "qv-sample-photo").string();
  ASSERT_EQ(Qv({"install", "--name", "QV Sample Photo", "--driver", photo}).code, 0);
  struct Case {
    const char* item;
    const char* kept;
    const char* line;
  } const cases[] = {
      {"Lightest", "Lightest", "@PJL SET ECONOMODE=MODE3\n"},
      {"Light", "Light", "@PJL SET ECONOMODE=MODE1\n"},
      {"Lighter", "Lighter", "@PJL SET ECONOMODE=MODE2\n"},
      {"Off", "Off", "@PJL SET ECONOMODE=OFF\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    Output o = Qv({"preferences", "--printer", "QV Sample Photo", "tab=Image Options", std::string("pick=Toner Save:") + c.item});
    ASSERT_EQ(o.code, 0) << o.out << o.err;
    EXPECT_EQ(Value("TonerSave", "QV Sample Photo"), c.kept);
    const std::string file = Machine() + "/toner.pxl";
    Output printed = Qv({"print", "--printer", "QV Sample Photo", "--out", file});
    ASSERT_EQ(printed.code, 0) << printed.err;
    const std::string job = QvHostTesting::Slurp(file);
    const size_t at = job.find("@PJL SET ECONOMODE=");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(job.substr(at, std::string(c.line).size()), c.line);
    EXPECT_EQ(job.find("@PJL SET ECONOMODE=", at + 1), std::string::npos) << "one ECONOMODE line";
    const Qvpf::Testing::RenderedJob rendered = Qvpf::Testing::RenderAllPages(std::vector<uint8_t>(job.begin(), job.end()), 50);
    ASSERT_TRUE(rendered.ran) << rendered.error;
    EXPECT_EQ(rendered.pages, 2);
    EXPECT_EQ(rendered.diagnostics, "");
  }
  // The tab has no on/off check box to offer on this model.
  Output o = Qv({"preferences", "--printer", "QV Sample Photo", "tab=Image Options", "click=Toner Save"});
  EXPECT_NE(o.code, 0);
  EXPECT_NE(o.err.find("has no button \"Toner Save\""), std::string::npos) << o.err;
}

// The basic sibling's Tray/Output tab opens the staple-or-punch dialog: what
// its boxes choose is what the dialog shows when opened again and what the
// tab's finishing preview draws (the staple and punch marks, none before).
TEST_F(QvHostDialogsTest, TheBasicSiblingsStapleOrPunchDialogSetsWhatThePreviewShows) {
  ASSERT_EQ(Qv({"install", "--name", "QV Sample Basic", "--driver", QV_SAMPLE_BASIC_PRINTER_DIR}).code, 0);
  const std::string dir = Machine() + "/pictures-staple";
  Output o = Qv({"preferences", "--printer", "QV Sample Basic", "--png", dir, "tab=Tray/Output", "click=Staple or Punch...",
                 "pick=Staple:One Staple", "pick=Punch:Punch Holes", "ok", "click=Staple or Punch...", "ok"});
  ASSERT_EQ(o.code, 0) << o.out << o.err;
  EXPECT_NE(o.out.find("dialog \"Staple or Punch\""), std::string::npos) << o.out;
  const std::string sheet = "QV_Sample_Basic_Printing_Preferences___";
  Stand::Gdi::Picture before, after, first, again;
  ASSERT_TRUE(Stand::Gdi::LoadPng(dir + "/02-" + sheet + "Tray_Output.png", &before)) << o.out;
  ASSERT_TRUE(Stand::Gdi::LoadPng(dir + "/03-Staple_or_Punch.png", &first)) << o.out;
  ASSERT_TRUE(Stand::Gdi::LoadPng(dir + "/04-Staple_or_Punch.png", &again)) << o.out;
  ASSERT_TRUE(Stand::Gdi::LoadPng(dir + "/05-" + sheet + "Tray_Output__after_the_last_step_.png", &after)) << o.out;
  // The preview box (dialog units 8,58 138x86 of the tab's template) changed.
  ASSERT_EQ(before.width, after.width);
  ASSERT_EQ(before.height, after.height);
  int inPreview = 0;
  for (int y = 150; y < 300; ++y)
    for (int x = 24; x < 265; ++x)
      if (before.At(x, y) != after.At(x, y)) ++inPreview;
  EXPECT_GT(inPreview, 0);
  ASSERT_EQ(first.width, again.width);
  for (const auto& [picture, golden] : {std::pair{&first, "first"}, std::pair{&again, "reopened"}}) {
    Stand::Gdi::Surface s{reinterpret_cast<BYTE*>(picture->pixels.data()), picture->width, picture->height, 4 * picture->width};
    HDC view = Stand::Gdi::CreateSurfaceDC(s, POINT{0, 0}, RECT{0, 0, picture->width, picture->height});
    RasterTest::ExpectGolden(view, std::string("qvhost_basic_Staple_or_Punch_") + golden + ".png");
    DeleteDC(view);
  }
}

// The pictures of two dialogs show the state their choices make: the
// exceptions dialog's duplex picture steps through its choices when clicked
// (and the page list typed before the click is kept), the poster and
// booklet dialog's finishing picture draws the booklet or the poster.
TEST_F(QvHostDialogsTest, TheDialogsPicturesShowTheChosenState) {
  struct Case {
    std::vector<std::string> steps;
    std::string picture;
    const char* golden;
  } const cases[] = {
      {{"tab=Special Pages", "click=Add Exceptions...", "type=Pages:3", "click=#1303"}, "04-Add_Exceptions__after_the_last_step_.png",
       "Add_Exceptions_long_edge"},
      {{"tab=Special Pages", "click=Add Exceptions...", "type=Pages:3", "click=#1303", "click=#1303"},
       "04-Add_Exceptions__after_the_last_step_.png", "Add_Exceptions_short_edge"},
      {{"tab=Page Output", "click=Poster and Booklet...", "click=Booklet"}, "04-Poster_and_Booklet__after_the_last_step_.png",
       "Poster_and_Booklet_booklet"},
      {{"tab=Page Output", "click=Poster and Booklet...", "click=Poster"}, "04-Poster_and_Booklet__after_the_last_step_.png",
       "Poster_and_Booklet_poster"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.golden);
    ASSERT_EQ(Qv({"reset"}).code, 0);
    const std::string dir = Machine() + "/pictures-" + c.golden;
    std::vector<std::string> args{"preferences", "--png", dir};
    args.insert(args.end(), c.steps.begin(), c.steps.end());
    // The steps end with the dialog open: the final OK closes it and the
    // sheet, which it does only with the exceptions' page list kept.
    Output o = Qv(args);
    ASSERT_EQ(o.code, 0) << o.out << o.err;
    Stand::Gdi::Picture p;
    ASSERT_TRUE(Stand::Gdi::LoadPng(dir + "/" + c.picture, &p)) << o.out;
    Stand::Gdi::Surface s{reinterpret_cast<BYTE*>(p.pixels.data()), p.width, p.height, 4 * p.width};
    HDC view = Stand::Gdi::CreateSurfaceDC(s, POINT{0, 0}, RECT{0, 0, p.width, p.height});
    RasterTest::ExpectGolden(view, std::string("qvhost_dialog_") + c.golden + ".png");
    DeleteDC(view);
  }
}

// The custom forms dialog's Cancel leaves it without its changes: the size
// typed there becomes the job's custom paper only through OK (and its
// question); Cancel keeps the paper the job had, and the sheet's OK after
// it stores that.
TEST_F(QvHostDialogsTest, TheCustomFormsCancelKeepsNoneOfTheDialogsChanges) {
  struct Case {
    std::vector<std::string> closing;
    const char* paper;
    const char* said;  // in the standard output, or empty
  } const cases[] = {
      {{"click=Cancel"}, "A4", ""},
      {{"ok", "ok"}, "SpecifySize", "The size entered will be used as a custom paper size."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.closing));
    ASSERT_EQ(Qv({"reset"}).code, 0);
    ASSERT_EQ(Qv({"set", "PaperSize=A4"}).code, 0);
    std::vector<std::string> args{"preferences", "click=Custom Forms...", "type=Name:Postcard", "type=Width:5", "type=Length:7"};
    args.insert(args.end(), c.closing.begin(), c.closing.end());
    args.push_back("ok");
    Output o = Qv(args);
    ASSERT_EQ(o.code, 0) << o.out << o.err;
    EXPECT_NE(o.out.find("dialog \"Custom Forms\""), std::string::npos) << o.out;
    EXPECT_NE((o.out + o.err).find(c.said), std::string::npos) << o.out << o.err;
    EXPECT_EQ(Value("PaperSize"), c.paper);
  }
}

// On the printer's properties the forms dialog keeps forms for the
// printer's users but chooses no paper: it has no OK, and its Cancel reads
// "Close" and closes it.
TEST_F(QvHostDialogsTest, OnThePrintersPropertiesTheCustomFormsDialogCloses) {
  const std::string dir = Machine() + "/pictures-forms";
  Output o = Qv({"properties", "--png", dir, "click=Custom Forms...", "click=Close", "cancel"});
  ASSERT_EQ(o.code, 0) << o.out << o.err;
  EXPECT_NE(o.out.find("dialog \"Custom Forms\"\n"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("step click=Close\n"), std::string::npos) << o.out;
  Stand::Gdi::Picture p;
  ASSERT_TRUE(Stand::Gdi::LoadPng(dir + "/02-Custom_Forms.png", &p)) << o.out;
  Stand::Gdi::Surface s{reinterpret_cast<BYTE*>(p.pixels.data()), p.width, p.height, 4 * p.width};
  HDC view = Stand::Gdi::CreateSurfaceDC(s, POINT{0, 0}, RECT{0, 0, p.width, p.height});
  RasterTest::ExpectGolden(view, "qvhost_properties_Custom_Forms.png");
  DeleteDC(view);
  o = Qv({"properties", "click=Custom Forms...", "click=OK"});
  EXPECT_NE(o.code, 0);
}

}  // namespace
