// The sample's dialogs read as a user reads them through "qvhost
// preferences --png": every box named by its label, every row and choice by
// its own name, never "unknown".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../platform/gdi/raster_test_support.h"
#include "qvhost_testing.h"
#include "stand/gdi.h"
#include "windows.h"

namespace {

using QvHostTesting::Output;

class QvHostDialogLabelsTest : public QvHostTesting::InstalledCommandTest {
 protected:
  // What an unknown label makes the dialog list: its boxes with their labels.
  std::string Offered(const std::vector<std::string>& steps, const std::string& printer = "QV Sample Printer") {
    std::vector<std::string> args{"preferences", "--printer", printer};
    args.insert(args.end(), steps.begin(), steps.end());
    args.push_back("pick=No Such Box:x");
    Output o = Qv(args);
    EXPECT_NE(o.code, 0);
    return o.err;
  }
  void ExpectPictureGolden(const std::string& file, const std::string& golden) {
    Stand::Gdi::Picture picture;
    ASSERT_TRUE(Stand::Gdi::LoadPng(file, &picture)) << file;
    Stand::Gdi::Surface s{reinterpret_cast<BYTE*>(picture.pixels.data()), picture.width, picture.height, 4 * picture.width};
    HDC view = Stand::Gdi::CreateSurfaceDC(s, POINT{0, 0}, RECT{0, 0, picture.width, picture.height});
    RasterTest::ExpectGolden(view, golden);
    DeleteDC(view);
  }
};

// The header-and-footer dialog names its list, each item it can print with
// its switch, and the colour of the text; the PostScript sibling offers the
// fonts its printer holds, and the one chosen is what OK keeps.
TEST_F(QvHostDialogLabelsTest, TheHeaderAndFooterDialogNamesItsItemsColourAndFonts) {
  const std::vector<std::string> open{"tab=Layout", "click=Header and Footer"};
  EXPECT_NE(Offered(open).find("\"Items to Print: #7561\", \"Font: #7563\", \"Font size: #7565\", \"Colour: #7569\""),
            std::string::npos)
      << Offered(open);
  ASSERT_EQ(Qv({"install", "--name", "QV Sample PS", "--driver", QV_SAMPLE_PS_PRINTER_DIR}).code, 0);
  for (const char* printer : {"QV Sample Printer", "QV Sample PS"}) {
    SCOPED_TRACE(printer);
    const std::string dir = Machine() + "/hf-" + std::string(printer).substr(10);
    std::vector<std::string> args{"preferences", "--printer", printer, "--png", dir};
    args.insert(args.end(), open.begin(), open.end());
    Output o = Qv(args);
    ASSERT_EQ(o.code, 0) << o.out << o.err;
    // Both draw the rows "User Name  Off" to "Time  Off", Courier and a black "Black".
    ExpectPictureGolden(dir + "/03-Header_and_Footer.png", "qvhost_Header_and_Footer.png");
  }
  // Helvetica chosen and kept: the dialog opened again shows it in the font
  // box (dialog units 72,86 160x12) and nothing else changed.
  const std::string dir = Machine() + "/hf-helvetica";
  std::vector<std::string> args{"preferences", "--printer", "QV Sample PS", "--png", dir};
  args.insert(args.end(), open.begin(), open.end());
  args.insert(args.end(), {"pick=Font:Helvetica", "ok"});
  args.insert(args.end(), open.begin(), open.end());
  Output o = Qv(args);
  ASSERT_EQ(o.code, 0) << o.out << o.err;
  Stand::Gdi::Picture first, again;
  ASSERT_TRUE(Stand::Gdi::LoadPng(dir + "/03-Header_and_Footer.png", &first)) << o.out;
  ASSERT_TRUE(Stand::Gdi::LoadPng(dir + "/04-Header_and_Footer.png", &again)) << o.out;
  ASSERT_EQ(first.width, again.width);
  ASSERT_EQ(first.height, again.height);
  int inBox = 0, outside = 0;
  for (int y = 0; y < first.height; ++y)
    for (int x = 0; x < first.width; ++x)
      if (first.At(x, y) != again.At(x, y)) ++((x >= 108 && x < 348 && y >= 160 && y < 200) ? inBox : outside);
  EXPECT_GT(inBox, 0);
  EXPECT_EQ(outside, 0);
}

// The mixed-size dialog labels its two boxes, and the rotation box names
// each of its choices.
TEST_F(QvHostDialogLabelsTest, TheMixedSizeDialogLabelsBothBoxesAndNamesTheRotations) {
  const std::vector<std::string> open{"tab=Finishing", "click=Mixed Paper Sizes..."};
  EXPECT_NE(Offered(open).find("lists and combo boxes: \"Partner Page Orientation: #7105\", \"Page Rotation: #7106\"\n"),
            std::string::npos)
      << Offered(open);
  std::vector<std::string> args{"preferences"};
  args.insert(args.end(), open.begin(), open.end());
  args.push_back("pick=Page Rotation:Any");
  Output o = Qv(args);
  EXPECT_NE(o.err.find("\"Page Rotation\" has no item \"Any\"; it offers: \"Off\", \"Portrait Pages\", \"Landscape Pages\", \"All Pages\"\n"),
            std::string::npos)
      << o.err;
  args.back() = "pick=Partner Page Orientation:Any";
  o = Qv(args);
  EXPECT_NE(o.err.find("it offers: \"Portrait\", \"Landscape\"\n"), std::string::npos) << o.err;
}

// The special pages' advanced paper selection titles its two columns and
// labels each box; a custom paper colour chosen from the cover's paper menu
// reads "Paper Colour: Custom" in the summary, as the menu names it.
TEST_F(QvHostDialogLabelsTest, TheSpecialPagesPaperSelectionLabelsItsColumnsAndBoxes) {
  const std::vector<std::string> open{"tab=Special Pages", "click=Add Covers...", "click=Paper...", "click=Custom",
                                      "click=Advanced..."};
  EXPECT_NE(Offered(open).find("lists and combo boxes: \"Paper Size: #1401\", \"Paper Colour: #1402\", \"Media Type: "
                               "#1403\", \"Paper Size: #1411\", \"Paper Colour: #1412\", \"Media Type: #1413\"\n"),
            std::string::npos)
      << Offered(open);
  const std::string dir = Machine() + "/advanced-paper";
  std::vector<std::string> args{"preferences", "--png", dir};
  args.insert(args.end(), open.begin(), open.end());
  Output o = Qv(args);
  ASSERT_EQ(o.code, 0) << o.out << o.err;
  // "Front Cover or Pages" over the first column and "Back Cover" over the
  // second; the first summary reads Paper Size: A4, Paper Colour: Custom,
  // Media Type: Plain.
  ExpectPictureGolden(dir + "/05-Advanced_Paper_Selection.png", "qvhost_Advanced_Paper_Selection_special_pages.png");
}

// The PIN dialog the job tab's button opens for a secure job labels its one
// box, which the PIN is then typed into by that label.
TEST_F(QvHostDialogLabelsTest, TheSecurePrintPinDialogLabelsItsBox) {
  const std::vector<std::string> open{"tab=Job", "pick=Job Type:Secure Print", "click=PIN..."};
  std::vector<std::string> args{"preferences"};
  args.insert(args.end(), open.begin(), open.end());
  args.push_back("type=No Such Box:1");
  Output o = Qv(args);
  EXPECT_NE(o.err.find("the dialog \"Secure Print\" has no edit box \"No Such Box\"; it offers:\n  buttons: \"OK\", "
                       "\"Cancel\"\n  edit boxes: \"PIN: #502\"\n"),
            std::string::npos)
      << o.err;
  args.back() = "type=PIN:2468";
  o = Qv(args);
  EXPECT_EQ(o.code, 0) << o.out << o.err;
}

// The colour-balance and image-settings dialogs label their three value
// boxes and their combo box, and the values are typed by those labels. The
// colour-balance grid stays white until the balance is switched on, then
// fills each density's row up to its step in the target colour's shade.
TEST_F(QvHostDialogLabelsTest, TheColourBalanceAndImageSettingsDialogsLabelTheirBoxes) {
  EXPECT_NE(Offered({"tab=Quality", "click=Colour Balance..."})
                .find("lists and combo boxes: \"Target Colour: #7139\"\n  edit boxes: \"  Low Density Highlights: "
                      "#7132\", \"Middle Density: #7134\", \"High Density: #7136\"\n"),
            std::string::npos)
      << Offered({"tab=Quality", "click=Colour Balance..."});
  EXPECT_NE(Offered({"tab=Quality", "click=Image Settings..."})
                .find("lists and combo boxes: \"Settings For: #7150\"\n  edit boxes: \"Lightness: #7141\", "
                      "\"Contrast: #7143\", \"Saturation: #7145\"\n"),
            std::string::npos)
      << Offered({"tab=Quality", "click=Image Settings..."});
  // The middle row's cyan shade (0xFFFF00 as a COLORREF): none while the
  // balance is off, four cells at step 0, all seven at +3.
  auto cyanPixels = [&](const std::vector<std::string>& steps, const char* name) {
    const std::string dir = Machine() + "/" + name;
    EXPECT_EQ(Qv({"reset"}).code, 0);
    std::vector<std::string> args{"preferences", "--png", dir, "tab=Quality", "click=Colour Balance..."};
    args.insert(args.end(), steps.begin(), steps.end());
    Output o = Qv(args);
    EXPECT_EQ(o.code, 0) << o.out << o.err;
    Stand::Gdi::Picture picture;
    EXPECT_TRUE(Stand::Gdi::LoadPng(dir + "/04-Colour_Balance__after_the_last_step_.png", &picture)) << o.out;
    int n = 0;
    for (uint32_t p : picture.pixels) n += (p & 0xFFFFFF) == 0x00FFFF;
    return n;
  };
  const int off = cyanPixels({"pick=Target Colour:Cyan", "type=Middle Density:0"}, "balance-off");
  const int four = cyanPixels({"type=Middle Density:0", "click=Adjust Colour Balance"}, "balance-0");
  const int seven = cyanPixels({"type=Middle Density:3", "click=Adjust Colour Balance"}, "balance-3");
  EXPECT_EQ(off, 0);
  EXPECT_GT(four, 4 * 100);
  EXPECT_GT(seven, four + 2 * 100);
}

}  // namespace
