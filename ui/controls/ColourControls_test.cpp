// The colour treatment's preview picture by its table, the correction
// lists that the "General" graphics mode hides or dims, and the Defaults
// buttons that forget the ICC profiles.
#include "ColourControls.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "CtrCreator.h"
#include "FrameworkTestSupport.h"

namespace Qvpf {
namespace ColourControls_test {

using namespace Qvpf::Testing;

// Checks the colour controls by setting option values in world_, building each control against
// host_ and page_, and reading back what it shows or stores. Two tests cover the preview: one with
// chosen settings, the other running through combinations until its whole table has been reached.
// Another compares how a list and a combo box answer the same graphics mode. The last makes its
// buttons through CCtrCreator, so it also needs their names to lead to the right class. Values
// must be in world_ before the call that is to see them.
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
    // Replacing the whole map drops the last row's options and its PDLKind, so the language has to
    // be written after it. The preview is made last because it picks its picture table from the
    // language it starts with.
    world_.values = row.values;
    world_.values["PDLKind"] = row.pdl;
    CBitmapCtrl_ImageTypePreview preview(&host_, &world_.data, page_, "BMP_T009_ImageTypePreview");
    EXPECT_EQ(preview.GetPreviewCode(), row.code);
    EXPECT_EQ(preview.GetBitmapId(), row.picture);
  }
}

// The whole picture table, written out from its groups: each base code takes
// the qualities 0-4, 0 and 1 sharing a picture and 3 and 4 sharing one. The
// table is made for the language the control starts with, while the branch
// follows the language of each drawing, so a control made for one language
// and drawn for the other reaches every entry of its table.
TEST_F(ColourTest, EveryEntryOfThePictureTable) {
  struct Group {
    int base;
    unsigned ps[3], other[3];
  };
  const Group groups[] = {
      {0, {59029, 59030, 59031}, {59029, 59030, 59031}},   {128, {59026, 59027, 59028}, {59063, 59065, 59064}},
      {136, {59032, 59033, 59034}, {59066, 59068, 59067}}, {144, {59035, 59036, 59037}, {59072, 59074, 59073}},
      {152, {59038, 59039, 59040}, {59078, 59080, 59079}}, {160, {59041, 59042, 59043}, {59075, 59077, 59076}},
      {168, {59044, 59045, 59046}, {59069, 59071, 59070}}, {192, {59038, 59039, 59040}, {59078, 59080, 59079}},
      {200, {59047, 59048, 59049}, {59047, 59048, 59049}}, {208, {59032, 59033, 59034}, {59066, 59068, 59067}},
      {216, {59050, 59051, 59052}, {59050, 59051, 59052}},
  };
  std::map<int, LONG> table[2];  // [0] made for "PS", [1] for another language
  for (const Group& g : groups)
    for (int q = 0; q < 5; ++q) {
      // Qualities 0 to 4 fall into columns 0, 0, 1, 2, 2. For base 136 and q = 3 the column is 2,
      // so code 139 gives 59034 in the table made for PS and 59067 in the other.
      const int column = q < 2 ? 0 : q == 2 ? 1 : 2;
      table[0][g.base + q] = LONG(g.ps[column]);
      table[1][g.base + q] = LONG(g.other[column]);
    }
  // These three codes stand alone: no quality is added to them, and both tables give them the same
  // picture.
  for (auto& t : table) t[384] = 59054, t[640] = 59053, t[896] = 59055;
  // Eleven groups of five make 55, and the three single codes bring it to 58. A smaller size would
  // mean that two groups shared a code and one had overwritten the other.
  ASSERT_EQ(table[0].size(), 58u);

  const char* const colours[] = {"Gray", "Auto"};
  const char* const types[] = {"Standard", "Photo", "Presentation", "Web", "CAD", "POP"};
  const char* const qualities[] = {"Standard", "HighSpeed", "HighResolution", "HighQuality", "HalfSpeed"};
  const char* const modes[] = {"General", "Expert"};
  const char* const corrections[] = {"Perceptual", "Saturation", "RelativeColorimetric", "AbsoluteColorimetric"};
  const char* const adjustments[] = {"Recommended", "ICMAdjustment", "CMSAdjustment", "ComplementaryColorConversion"};
  for (const char* made : {"PS", "PCL"}) {
    SCOPED_TRACE(std::string("made for ") + made);
    const std::map<int, LONG>& expected = table[std::string(made) == "PS" ? 0 : 1];
    world_.values.clear();
    world_.values["PDLKind"] = made;
    CBitmapCtrl_ImageTypePreview preview(&host_, &world_.data, page_, "BMP_T009_ImageTypePreview");
    std::set<int> reached;
    // ASSERT_TRUE leaves only the lambda, so a code outside the table is reported, skips at() and
    // is not counted, while the loops carry on.
    auto check = [&](const std::string& shown) {
      const int code = preview.GetPreviewCode();
      ASSERT_TRUE(expected.count(code)) << shown << " " << code;
      EXPECT_EQ(preview.GetBitmapId(), expected.at(code)) << shown << " " << code;
      reached.insert(code);
    };
    for (const char* colour : colours)
      for (const char* type : types)
        for (const char* quality : qualities) {
          world_.values["OutputColor"] = colour;
          world_.values["ImageType"] = type;
          world_.values["ImageQuality"] = quality;
          // PS runs through GraphicsMode and RGBColorCorrection, PCL further down through
          // ImageAdjustmentMode. Each branch leaves the other's options at their last values.
          world_.values["PDLKind"] = "PS";
          for (const char* mode : modes)
            for (const char* correction : corrections) {
              world_.values["GraphicsMode"] = mode;
              world_.values["RGBColorCorrection"] = correction;
              check(std::string("PS ") + colour + " " + type + " " + quality + " " + mode + " " + correction);
            }
          world_.values["PDLKind"] = "PCL";
          for (const char* adjustment : adjustments) {
            world_.values["ImageAdjustmentMode"] = adjustment;
            check(std::string("PCL ") + colour + " " + type + " " + quality + " " + adjustment);
          }
        }
    // check() inserts only codes found in the expected table, so equal sizes mean equal sets: no
    // entry of the table was left unreached.
    EXPECT_EQ(reached.size(), expected.size());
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
    // In General mode the list's window disappears, while both windows of the combo box below stay
    // visible and are only disabled.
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
    // The first pass empties both paths, so they are filled again here; otherwise the second
    // button would pass without doing anything.
    world_.wide["MonitorICCSetting"] = u"C:\\Windows\\System32\\Spool\\Drivers\\Color\\a.icc";
    world_.wide["InputImageICCSetting"] = u"C:\\b.icc";
    CCtrCreator creator(&host_, &world_.data);
    std::unique_ptr<CCtrlBase> button(creator.CreateControl(name, page_, "TAB_T011_Color", nullptr));
    // CButton_DefaultProFile derives from CButton_DefaultColor, so this one cast accepts either
    // button's class. Any other class gives null and stops the test before OnDefault().
    auto* defaults = dynamic_cast<CButton_DefaultColor*>(button.get());
    ASSERT_NE(defaults, nullptr);
    defaults->OnDefault();
    EXPECT_EQ(world_.wide["MonitorICCSetting"], u"");
    EXPECT_EQ(world_.wide["InputImageICCSetting"], u"");
  }
}

}  // namespace ColourControls_test
}  // namespace Qvpf
