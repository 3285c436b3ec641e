// The custom forms dialog's range text in each unit, with templates from
// outside that name inserts they are not given, and the preview's sheet.
#include "CustomFormInfo.h"

#include <gtest/gtest.h>

#include "FrameworkTestSupport.h"
#include "stand/gdi.h"
#include "stand/ui.h"
#include "util/StringUtil.h"

namespace Qvpf {
namespace {

using namespace Qvpf::Testing;

// Holds a page with two text items and the stored values behind them, which the tests change
// before or after building a control. The limits are tenths of a millimetre, so 762 is 76.2 mm.
class CustomFormInfoTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    world_.elements["TXT_D052_CustomFormInfo"] = Element{5, 101, 0, ""};
    world_.elements["TXT_D052_CustomFormSizeInfo"] = Element{5, 103, 0, ""};
    world_.features["CustomFormWidth"].attributes = {{"*MinValue:", {"762"}}, {"*MaxValue:", {"3302"}}};
    world_.features["CustomFormLength"].attributes = {{"*MinValue:", {"1270"}}, {"*MaxValue:", {"12000"}}};
    world_.features["Units"].attributes = {{"DefaultOption", {"Millimeter"}}};
    world_.values = {{"PDLKind", "PCL"}, {"Units", "Millimeter"}};
    world_.wide["DecimalComma"] = u".";
    strings_ = {{20505, u"W %1-%2 %3, L %4-%5 %6"}, {50128, u"%1.%2"}, {13093, u"mm"}, {20506, u"in"},
                {35235, u"pt"}};
    // The lookup reads strings_ at the time of the call, so a test may swap a template after
    // SetUp. An id that is not in the map fails like a string that cannot be loaded.
    ON_CALL(world_.data, LoadStringFromDlls(_, _, _))
        .WillByDefault([this](const std::u16string&, UINT id, std::u16string& out) {
          auto it = strings_.find(id);
          if (it == strings_.end()) return false;
          out = it->second;
          return true;
        });
  }
  // Takes a new control through its start, so each call reads the range, the default unit and the
  // templates afresh.
  std::unique_ptr<CStaticText_FormInfo> Make() {
    auto text = std::make_unique<CStaticText_FormInfo>(&host_, &world_.data, page_, "TXT_D052_CustomFormInfo",
                                                       "DLG_D052_CustomForm");
    text->Init(nullptr);
    CMsgInfo init(WM_INITDIALOG, 0, 0, page_);
    text->OnInit(init);
    return text;
  }
  std::map<UINT, std::u16string> strings_;
};

// One control goes through the units by Update alone, on the range loaded at its start. In inches
// 12000 gives 47244 thousandths and so 47.24; in points it is 12000 x 72 / 254 = 3401.6, shown as
// 3402.
TEST_F(CustomFormInfoTest, TheRangeInEachUnit) {
  auto text = Make();
  EXPECT_EQ(TextOf(101), u"W 76.2-330.2 mm, L 127.0-1200.0 mm");
  CMsgInfo update(kMsgUpdateAll, 0, 0, page_);
  world_.values["Units"] = "Inches";
  text->Update(update);
  EXPECT_EQ(TextOf(101), u"W 3.00-13.00 in, L 5.00-47.24 in");
  world_.values["Units"] = "Point";
  text->Update(update);
  EXPECT_EQ(TextOf(101), u"W 216-936 pt, L 360-3402 pt");
  // The decimal separator of the user's choice.
  world_.wide["DecimalComma"] = u",";
  // The unit has to change along with the separator, because Update formats again only for another
  // unit.
  world_.values["Units"] = "Millimeter";
  text->Update(update);
  EXPECT_EQ(TextOf(101), u"W 76,2-330,2 mm, L 127,0-1200,0 mm");
  std::u16string unit;
  // 8.5 inches keep their second digit, and the comma set above still holds.
  EXPECT_EQ(text->FormatValue(2159, CStaticText_FormInfo::kInches, unit), u"8,50");
  EXPECT_EQ(unit, u"in");
}

TEST_F(CustomFormInfoTest, TheStartNeverPicksPoints) {
  for (const auto& [option, expected] : std::vector<std::pair<std::string, LONG>>{
           {"Inches", CStaticText_FormInfo::kInches}, {"Point", CStaticText_FormInfo::kMillimetres},
           {"Millimeter", CStaticText_FormInfo::kMillimetres}}) {
    world_.features["Units"].attributes["DefaultOption"] = {option};
    EXPECT_EQ(Make()->GetUnit(), expected) << option;
  }
}

TEST_F(CustomFormInfoTest, ThePostScriptRangeComesFromTheCustomPageSize) {
  // The parameters below are micrometres in the order width minimum, width maximum, length
  // minimum, length maximum. 76201 goes up to 763 and 330299 down to 3302, so the text names no
  // size outside the limits.
  world_.values["PDLKind"] = "PS";
  world_.globals["*DXDSpecVersion:"] = "1.1";
  world_.features["PageSize"].options = {
      {"CustomPageSize", u"", {{"ParamCustomPageSize", {"76201", "330299", "127000", "1200099"}}}}};
  auto text = Make();
  EXPECT_EQ(TextOf(101), u"W 76.3-330.2 mm, L 127.0-1200.0 mm");
  // From 1.2 on the form limits hold.
  world_.globals["*DXDSpecVersion:"] = "1.2";
  // A new control is needed, since Update does not load the range again.
  EXPECT_EQ(Make()->GetShownText(), u"W 76.2-330.2 mm, L 127.0-1200.0 mm");
}

TEST_F(CustomFormInfoTest, TemplatesNamingOtherInsertsGiveNoText) {
  // The range text has six inserts, so 7 and 9 lie beyond them. The middle template gives its
  // inserts formats of their own, which is refused before any formatting.
  for (const std::u16string bad : {u"%1 %7", u"%1!s! %2!x!", u"%9"}) {
    strings_[20505] = bad;
    EXPECT_TRUE(Make()->GetShownText().empty()) << WideToUtf8(bad);
  }
  // Now the range template is in order, but the number template names a third insert where two are
  // given. The numbers come out empty, and with them a text made of the first number alone.
  strings_[20505] = u"%1";
  strings_[50128] = u"%1.%3";
  EXPECT_TRUE(Make()->GetShownText().empty());
  // A template without the size text keeps its words.
  strings_[50128] = u"%1.%2";
  strings_[20505] = u"any size";
  EXPECT_EQ(Make()->GetShownText(), u"any size");
}

TEST_F(CustomFormInfoTest, TheSizeTextIsShownAsItIs) {
  world_.wide["CustomFormSizeInfo"] = u"Poster (200 x 300 mm)";
  CStaticText_FormSizeInfo text(&host_, &world_.data, page_, "TXT_D052_CustomFormSizeInfo", "DLG_D052_CustomForm");
  text.Init(nullptr);
  CMsgInfo update(kMsgUpdateAll, 0, 0, page_);
  text.Update(update);
  EXPECT_EQ(TextOf(103), u"Poster (200 x 300 mm)");
}

TEST(CustomFormPreviewTest, TheSheetToScale) {
  struct Case {
    LONG w, l;
    double mw, ml;
    bool drawn;
    RECT sheet;
  };
  const RECT client{0, 0, 100, 80};
  // The larger client side, 100, sets the scale in both directions, so a bottom of 90 past the
  // height of 80 is expected. 1000 x 6000 is below both limits and takes no step: 1000 / 12000 x
  // 100 = 8.3, cut to 8. One limit of -1 drops the other as well and gives the same sheet as no
  // limits.
  const Case cases[] = {
      // The largest form: one step of 1.1, so 3302 / 13200 of the side.
      {3302, 12000, 3302, 12000, true, {0, 0, 25, 90}},
      {1000, 6000, 3302, 12000, true, {0, 0, 8, 50}},
      // No limits: the form sets the scale, one step below it.
      {2000, 1000, 0, 0, true, {0, 0, 90, 45}},
      {2000, 1000, 3302, -1, true, {0, 0, 90, 45}},
      {0, 1000, 3302, 12000, false, {}},
      {2000, -5, 3302, 12000, false, {}},
  };
  for (const Case& c : cases) {
    RECT sheet{};
    EXPECT_EQ(CBitmapCtrl_CustomFormPreview::ComputeSheet(c.w, c.l, c.mw, c.ml, client, sheet), c.drawn) << c.w;
    if (c.drawn) {
      EXPECT_EQ(sheet.right, c.sheet.right) << c.w << "x" << c.l;
      EXPECT_EQ(sheet.bottom, c.sheet.bottom) << c.w << "x" << c.l;
    }
  }
  // A huge form against tiny limits ends within the bound of steps.
  RECT sheet{};
  EXPECT_TRUE(CBitmapCtrl_CustomFormPreview::ComputeSheet(0x7FFFFFFF, 0x7FFFFFFF, 1e-300, 1e-300, client, sheet));
}

TEST_F(CustomFormInfoTest, ThePreviewDrawsTheOutline) {
  world_.elements["BMP_D052_CustomFormPreview"] = Element{20, 101, 0, ""};
  world_.numbers["CustomFormWidth"] = 3302;
  world_.numbers["CustomFormLength"] = 6000;
  SetWindowPos(Item(101), nullptr, 0, 0, 200, 160, SWP_NOMOVE | SWP_NOZORDER);
  CBitmapCtrl_CustomFormPreview preview(&host_, &world_.data, page_, "BMP_D052_CustomFormPreview");
  preview.Init(nullptr);
  // Sets the limits directly instead of through OnInit. Without OnInit there is no brush either,
  // so DrawPaper leaves the canvas around the sheet as it was.
  preview.SetMaximum(3302, 12000);
  Canvas canvas(200, 160);
  preview.DrawPaper(canvas.dc);
  // Keeps the drawing as a picture in the build directory; a failed save ends the test here.
  ASSERT_TRUE(Stand::Gdi::SavePng(canvas.dc, std::string(QV_FORMS_BUILD_DIR) + "/custom_form_preview.png"));
  // 3302 / 13200 x 200 = 50, 6000 / 13200 x 200 = 90: the outline's right
  // column is 49, its bottom row 89.
  EXPECT_EQ(canvas.At(0, 0), 0u);
  EXPECT_EQ(canvas.At(49, 10), 0u);
  EXPECT_EQ(canvas.At(10, 89), 0u);
  EXPECT_EQ(canvas.At(50, 10), 0xFFFFFFu);
  EXPECT_EQ(canvas.At(10, 90), 0xFFFFFFu);
  EXPECT_EQ(canvas.Differing(RECT{51, 0, 200, 160}, 0xFFFFFF), 0);
  EXPECT_EQ(canvas.Differing(RECT{0, 91, 200, 160}, 0xFFFFFF), 0);
}

// A refresh repaints the preview's place on the dialog with flags 0x485.
TEST_F(CustomFormInfoTest, ARefreshRedrawsThePreviewsPlace) {
  world_.elements["BMP_D052_CustomFormPreview"] = Element{20, 101, 0, ""};
  CBitmapCtrl_CustomFormPreview preview(&host_, &world_.data, page_, "BMP_D052_CustomFormPreview");
  preview.Init(nullptr);
  // Empties the record first, so that only the redraw made by Update is counted below.
  Stand::Ui::TakeRedraws();
  CMsgInfo update(kMsgUpdateAll, 0, 0, page_);
  EXPECT_EQ(preview.Update(update), 1);
  const std::vector<Stand::Ui::RedrawRecord> redraws = Stand::Ui::TakeRedraws();
  ASSERT_EQ(redraws.size(), 1u);
  EXPECT_EQ(redraws[0].window, page_);
  // The sum of RDW_INVALIDATE 0x1, RDW_ERASE 0x4, RDW_ALLCHILDREN 0x80 and RDW_FRAME 0x400.
  EXPECT_EQ(redraws[0].flags, 0x485u);
  RECT expected{};
  GetWindowRect(Item(101), &expected);
  // The rectangle's two corners are mapped as two points from the screen to the page, since
  // RedrawWindow takes coordinates of the window it is given.
  MapWindowPoints(nullptr, page_, reinterpret_cast<POINT*>(&expected), 2);
  ASSERT_TRUE(redraws[0].hasRect);
  EXPECT_TRUE(EqualRect(&redraws[0].rect, &expected));
}

}  // namespace
}  // namespace Qvpf
