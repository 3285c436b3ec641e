// The colour treatment's preview picture by its table, the correction
// lists that the "General" graphics mode hides or dims, and the Defaults
// buttons that forget the ICC profiles.
#include "ColourControls.h"

#include <gtest/gtest.h>

#include "CtrCreator.h"
#include "FrameworkTestSupport.h"

namespace Qvpf {
namespace ColourControls_test {

using namespace Qvpf::Testing;

class ColourTest : public PageTest {};

TEST_F(ColourTest, ThePreviewPictureFollowsTheColourSettings) {
  const struct Row {
    const char* pdl;
    std::map<std::string, std::string> values;
    int code;
    LONG picture;
  } rows[] = {
      {"PCL", {{"OutputColor", "Gray"}, {"ImageQuality", "HighQuality"}}, 3, 59031},
      {"PCL", {{"OutputColor", "Gray"}, {"ImageQuality", "HalfSpeed"}}, 4, 59031},
      {"PS",
       {{"OutputColor", "Auto"}, {"GraphicsMode", "Expert"}, {"RGBColorCorrection", "Perceptual"},
        {"ImageQuality", "HighResolution"}},
       194, 59039},
      {"PS", {{"OutputColor", "Auto"}, {"ImageType", "Photo"}, {"ImageQuality", "Standard"}}, 136, 59032},
      {"PCL", {{"OutputColor", "Auto"}, {"ImageType", "Photo"}, {"ImageQuality", "Standard"}}, 136, 59066},
      {"PCL", {{"OutputColor", "Auto"}, {"ImageAdjustmentMode", "ICMAdjustment"}, {"ImageQuality", "HighSpeed"}}, 384,
       59054},
      {"PCL", {{"OutputColor", "Auto"}, {"ImageAdjustmentMode", "ICMAdjustment"}, {"ImageQuality", "HalfSpeed"}}, 384,
       59054},
      {"KTW", {{"OutputColor", "Auto"}, {"ImageAdjustmentMode", "CMSAdjustment"}}, 640, 59053},
      {"PS", {{"OutputColor", "Auto"}, {"GraphicsMode", "Expert"}, {"RGBColorCorrection", "Saturation"}}, 200, 59047},
      {"PCL", {{"OutputColor", "Unknown"}, {"ImageQuality", "HighResolution"}}, 2, 59030},
      {"XPS", {{"OutputColor", "Auto"}}, -1, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.code) + " " + row.pdl);
    world_.values = row.values;
    world_.values["PDLKind"] = row.pdl;
    CBitmapCtrl_ImageTypePreview preview(&host_, &world_.data, page_, "BMP_T009_ImageTypePreview");
    EXPECT_EQ(preview.GetPreviewCode(), row.code);
    EXPECT_EQ(preview.GetBitmapId(), row.picture);
  }
}

TEST_F(ColourTest, GeneralModeHidesTheTabsListsAndDimsTheDialogsBoxes) {
  world_.features["RGBColorCorrection"].options = {{"Perceptual"}, {"Saturation"}};
  world_.values["RGBColorCorrection"] = "Perceptual";
  world_.elements["LST_T009_RGBColorCorrection"] = Element{11, 102, 101, "RGBColorCorrection"};
  world_.elements["CMB_D022_RGBColorCorrection"] = Element{9, 104, 103, "RGBColorCorrection"};
  for (const char* mode : {"Expert", "General"}) {
    SCOPED_TRACE(mode);
    world_.values["GraphicsMode"] = mode;
    const bool general = std::string(mode) == "General";
    CListBox_GraphicsMode list(&host_, &world_.data, page_, "LST_T009_RGBColorCorrection");
    list.Init(nullptr);
    CMsgInfo init(WM_INITDIALOG, 0, 0, page_);
    list.Update(init);
    EXPECT_EQ(list.GetInfoState(), general ? 7 : 0);
    EXPECT_EQ(Shown(102), !general);
    CComboBox_RGBColorCorrection combo(&host_, &world_.data, page_, "CMB_D022_RGBColorCorrection");
    combo.Init(nullptr);
    combo.Update(init);
    combo.ApplyState();
    EXPECT_TRUE(Shown(104));
    EXPECT_TRUE(Shown(103));
    EXPECT_EQ(Enabled(104), !general);
    EXPECT_EQ(Enabled(103), !general);
  }
}

TEST_F(ColourTest, BothDefaultsButtonsForgetTheProfiles) {
  world_.elements["BTN_T011_Defaults"] = Element{14, 110, 0, "ColorDefaults"};
  world_.elements["BTN_C002_Defaults"] = Element{14, 110, 0, "ColorDefaults"};
  world_.elements["TAB_T011_Color"] = Element{1, 0};
  for (const char* name : {"BTN_T011_Defaults", "BTN_C002_Defaults"}) {
    SCOPED_TRACE(name);
    world_.wide["MonitorICCSetting"] = u"C:\\Windows\\System32\\Spool\\Drivers\\Color\\a.icc";
    world_.wide["InputImageICCSetting"] = u"C:\\b.icc";
    CCtrCreator creator(&host_, &world_.data);
    std::unique_ptr<CCtrlBase> button(creator.CreateControl(name, page_, "TAB_T011_Color", nullptr));
    auto* defaults = dynamic_cast<CButton_DefaultColor*>(button.get());
    ASSERT_NE(defaults, nullptr);
    defaults->OnDefault();
    EXPECT_EQ(world_.wide["MonitorICCSetting"], u"");
    EXPECT_EQ(world_.wide["InputImageICCSetting"], u"");
  }
}

}  // namespace ColourControls_test
}  // namespace Qvpf
