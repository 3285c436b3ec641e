// The colour-balance indicator and density boxes, the image-settings
// preview's recolouring and picture loading, the scales and the image-type
// list, over the sample's dialog templates 3222-3224 and pictures 5200-5204.
#include "ImageControls.h"

#include <gtest/gtest.h>

#include <set>

#include "../../platform/gdi/raster_test_support.h"
#include "FrameworkTestSupport.h"
#include "stand/ui.h"

namespace Qvpf {
namespace {

using namespace Qvpf::Testing;
using ::testing::_;
using ::testing::Return;

// Gives the fixtures below a dialog from the test module and a data mock that answers numeric
// settings from world_.numbers. Derived SetUp methods must call this one first, since Open uses
// what the base fixture prepares.
class ImageControlsTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    ON_CALL(world_.data, GetModule(_, _, _, _)).WillByDefault(Return(module_));
    ON_CALL(world_.data, GetSettingInt(_, _)).WillByDefault([this](const std::string& f, LONG& out) {
      // The name is recorded before the lookup, so read_ also shows settings that were asked for
      // but do not exist. For those the mock fails and leaves the output untouched.
      read_.push_back(f);
      auto it = world_.numbers.find(f);
      if (it == world_.numbers.end()) return E_FAIL;
      out = it->second;
      return S_OK;
    });
  }
  void TearDown() override {
    // The dialog was created with top_ as its parent, so it is destroyed before the base fixture
    // cleans up.
    if (dialog_) DestroyWindow(dialog_);
    PageTest::TearDown();
  }
  void Open(int id) {
    INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_WIN95_CLASSES};
    // The common control classes have to be registered before the dialog is created, because a
    // template that uses an unregistered class cannot be opened. A failed ASSERT here leaves only
    // Open, not the test that called it.
    ASSERT_TRUE(InitCommonControlsEx(&icc));
    dialog_ = CreateDialogParamW(module_, MAKEINTRESOURCEW(id), top_, &PlainPageProc, 0);
    ASSERT_NE(dialog_, nullptr);
    ShowWindow(dialog_, SW_SHOW);
  }
  HWND dialog_ = nullptr;
  std::vector<std::string> read_;
};

class IndicatorTest : public ImageControlsTest {
 protected:
  void SetUp() override {
    ImageControlsTest::SetUp();
    Open(3222);
    world_.elements["BMP_D023_INDICATOR"] = Element{20, 7110, 0, "AdjustColorBalance"};
    // The ids run on across the rows: the low row starts at 7111, the middle one at 7118, and the
    // last high cell is 7131. The control itself is 7110.
    LONG item = 7111;
    for (const char* row : {"Low", "Mid", "High"})
      for (const char* column : {"M3", "M2", "M1", "Standard", "P1", "P2", "P3"})
        world_.elements[std::string("BMP_D023_") + row + "_" + column] = Element{20, item++, 0, ""};
    world_.values = {{"TargetColor", "Cyan"}, {"AdjustColorBalance", "On"}};
    world_.features["AdjustColorBalance"] = Feature{u"Colour Balance", {{"Off", u"Off"}, {"On", u"On"}}};
    // Steps of -3, 0 and 3 should fill one, four and seven cells, covering both ends and the
    // middle of the scale.
    world_.numbers = {{"LowDensity_Cyan", -3}, {"MiddleDensity_Cyan", 0}, {"HighDensity_Cyan", 3}};
  }
  // The colours of the cells' centres, row by row.
  std::vector<std::vector<COLORREF>> Cells(CBitmapCtrl_Indicator& indicator) {
    std::vector<std::vector<COLORREF>> out(3);
    for (int row = 0; row < 3; ++row)
      for (int column = 0; column < 7; ++column) {
        const RECT& r = indicator.CellRect(row, column);
        // The centre is sampled because the edge of a cell is the black frame drawn by DrawCell.
        out[row].push_back(GetPixel(indicator.GetMemoryDc(), (r.left + r.right) / 2, (r.top + r.bottom) / 2));
      }
    return out;
  }
  static int Filled(const std::vector<COLORREF>& row, COLORREF shade) {
    // This counts matches anywhere in the row and says nothing about their position, so the test
    // also checks the first cell that must stay white.
    return static_cast<int>(std::count(row.begin(), row.end(), shade));
  }
};

TEST_F(IndicatorTest, TheRowsFillUpToTheirSteps) {
  CBitmapCtrl_Indicator indicator(&host_, &world_.data, dialog_, "BMP_D023_INDICATOR");
  indicator.Init(nullptr);
  CMsgInfo init(WM_INITDIALOG, 0, 0, dialog_);
  // OnInit ends with Update, so the grid is already drawn after this call.
  EXPECT_EQ(indicator.OnInit(init), 1);
  // The cells lie where their placeholders do.
  const RECT& first = indicator.CellRect(0, 0);
  // A cell whose placeholder was not found would be an empty rectangle, which this comparison
  // would catch.
  EXPECT_GT(first.right, first.left);
  EXPECT_GT(indicator.CellRect(0, 1).left, first.left);
  EXPECT_GT(indicator.CellRect(1, 0).top, first.top);
  auto cells = Cells(indicator);
  // The shades are COLORREF values with blue in the high byte, so 0xF9F9A4 is a light cyan.
  EXPECT_EQ(Filled(cells[0], 0xF9F9A4), 1);
  EXPECT_EQ(Filled(cells[1], 0xFFFF00), 4);
  EXPECT_EQ(Filled(cells[2], 0xCDCD30), 7);
  // Together with the counts this shows that filling starts at the left: one cell in the low row,
  // so column 1 is white, and four in the middle row, so column 4 is.
  EXPECT_EQ(cells[0][1], RGB(255, 255, 255));
  EXPECT_EQ(cells[1][4], RGB(255, 255, 255));
  RasterTest::ExpectGolden(indicator.GetMemoryDc(), "indicator_cyan.png");

  // An unknown target reads and draws yellow.
  world_.values["TargetColor"] = "Orange";
  // The steps give levels 4, 1 and 12, hence five, two and seven filled cells. The 9 lies beyond
  // the scale and simply fills the row.
  world_.numbers = {{"LowDensity_Yellow", 1}, {"MiddleDensity_Yellow", -2}, {"HighDensity_Yellow", 9}};
  CMsgInfo update(kMsgUpdateAll, 0, 0, dialog_);
  EXPECT_EQ(indicator.Update(update), 1);
  cells = Cells(indicator);
  EXPECT_EQ(Filled(cells[0], 0xA4F9F9), 5);
  EXPECT_EQ(Filled(cells[1], 0x00FFFF), 2);
  EXPECT_EQ(Filled(cells[2], 0x30CDCD), 7);
  // Switched off, or unreadable: white.
  for (bool unreadable : {false, true}) {
    if (unreadable)
      world_.values.erase("AdjustColorBalance");
    else
      world_.values["AdjustColorBalance"] = "Off";
    // Both ways of being off overwrite the yellow grid drawn before, so the cells must be
    // repainted in white and not merely skipped.
    indicator.Update(update);
    for (const auto& row : Cells(indicator)) EXPECT_EQ(Filled(row, RGB(255, 255, 255)), 7);
  }
  // A second initialisation changes nothing.
  EXPECT_EQ(indicator.OnInit(init), 1);
}

TEST_F(IndicatorTest, PaintingCopiesTheDrawnGrid) {
  CBitmapCtrl_Indicator indicator(&host_, &world_.data, dialog_, "BMP_D023_INDICATOR");
  indicator.Init(nullptr);
  CMsgInfo init(WM_INITDIALOG, 0, 0, dialog_);
  indicator.OnInit(init);
  // Update only invalidates the window. The waiting paint message has to be handled before the
  // screen shows the grid.
  Stand::Ui::PumpUntilIdle();
  ASSERT_TRUE(IsWindowVisible(GetDlgItem(dialog_, 7110)));
  const Stand::Ui::Picture screen = Stand::Ui::Snapshot(dialog_);
  const RECT where = Stand::Ui::SurfaceRect(GetDlgItem(dialog_, 7110));
  // The high row is at step 3, so its last cell is filled.
  const RECT& high = indicator.CellRect(2, 6);
  // The snapshot has red in the high byte, so the COLORREF 0xCDCD30 reads as 0x30CDCD here. The
  // mask drops the byte above the colour.
  EXPECT_EQ(screen.At(where.left + (high.left + high.right) / 2, where.top + (high.top + high.bottom) / 2) & 0xFFFFFF,
            0x30CDCDu);
}

TEST(DensityBoxTest, TheRangeMessageNamesTheFirstLine) {
  const std::pair<std::u16string, std::u16string> cases[] = {
      {u"   Low &Density\nof the colour", u"Low Density"},
      {u"  Cyan\r\nDensity", u"Cyan"},
      {u"&Lightness", u"Lightness"},
      {u"Contrast %s (text)", u"Contrast "},
      {u"", u""},
      {u"   ", u""},
  };
  // The cases cover both kinds of line break, a mnemonic, a placeholder whose leading space
  // survives, and names that end up empty.
  for (const auto& [display, name] : cases) EXPECT_EQ(CSpinEditBox_Density::RangeMessageName(display), name);
}

// A colour table of 256 distinct entries.
std::vector<RGBQUAD> Table() {
  // Red equals the index, which makes the entries distinct, and blue falls while red rises. The
  // values are given in RGBQUAD order: blue, green, red.
  std::vector<RGBQUAD> t(256);
  for (int i = 0; i < 256; ++i)
    t[i] = RGBQUAD{static_cast<BYTE>(255 - i), static_cast<BYTE>(i / 2 + 60), static_cast<BYTE>(i), 0};
  return t;
}
bool Same(const RGBQUAD& a, const RGBQUAD& b) {
  // The reserved byte is left out, as it carries no colour.
  return a.rgbRed == b.rgbRed && a.rgbGreen == b.rgbGreen && a.rgbBlue == b.rgbBlue;
}

TEST(ImageAdjustmentTest, TheMatrixAndTheRanges) {
  const std::vector<RGBQUAD> start = Table();
  auto apply = [&](ImageAdjustment a, bool grey) {
    // Each call works on a fresh copy, so the results do not build on one another.
    std::vector<RGBQUAD> t = start;
    ApplyImageAdjustment(t.data(), t.size(), a, grey);
    return t;
  };
  // Nothing to do in colour.
  auto t = apply({2, 127, 0, 0, 0}, false);
  for (int i = 0; i < 256; ++i) EXPECT_TRUE(Same(t[i], start[i])) << i;
  // Grey output with nothing to adjust: only the grey conversion.
  t = apply({2, 127, 0, 0, 0}, true);
  for (int i = 2; i <= 127; ++i) {
    const BYTE v = static_cast<BYTE>(((start[i].rgbBlue + start[i].rgbRed) * 85 + start[i].rgbGreen * 86) >> 8);
    EXPECT_TRUE(Same(t[i], RGBQUAD{v, v, v, 0})) << i;
  }
  // Lightness 100: 50 more in every channel, at most 255.
  t = apply({2, 127, 100, 0, 0}, false);
  for (int i = 2; i <= 127; ++i) {
    // Half of the setting is added, so 100 gives 50. Entry 2 has blue 253, which would become 303
    // and stops at 255.
    EXPECT_EQ(t[i].rgbRed, std::min(255, start[i].rgbRed + 50)) << i;
    EXPECT_EQ(t[i].rgbGreen, std::min(255, start[i].rgbGreen + 50)) << i;
    EXPECT_EQ(t[i].rgbBlue, std::min(255, start[i].rgbBlue + 50)) << i;
  }
  // Entries outside the range never change.
  for (int i : {0, 1, 128, 200, 255}) EXPECT_TRUE(Same(t[i], start[i])) << i;
  // Contrast -100: a gain of 0.7 and an offset of 76.5 (+ half the lightness).
  const ColourMatrix m = MakeColourMatrix(-100, 0, 0);
  // The gain is 1 - 0.3 = 0.7, and 255 * 0.3 = 76.5 is what keeps white in place.
  EXPECT_EQ(m.offset, static_cast<int32_t>(76.5 * 65536));
  // Lightness 40 adds 20 to the same offset.
  EXPECT_EQ(MakeColourMatrix(-100, 0, 40).offset, static_cast<int32_t>(96.5 * 65536));
  std::vector<RGBQUAD> grey(256, RGBQUAD{100, 100, 100, 0});
  ApplyImageAdjustment(grey.data(), grey.size(), {2, 127, 0, 0, -100}, false);
  // 100 * 0.7 gives 70, and the offset of 76.5 is rounded down to 76 before it is added, hence
  // 146.
  EXPECT_TRUE(Same(grey[2], RGBQUAD{146, 146, 146, 0}));
  // Saturation widens the difference between the channels.
  t = apply({2, 127, 0, 100, 0}, false);
  // Entry 10 has red 10 and blue 245 around a weighted mean of about 68. Doubling the distances
  // pushes them past both limits, to 0 and 255, so the difference grows from 235 to 255.
  EXPECT_GT(std::abs(t[10].rgbRed - t[10].rgbBlue), std::abs(start[10].rgbRed - start[10].rgbBlue));
  // A range whose end lies before its start does nothing.
  t = apply({100, 50, 100, 0, 0}, true);
  for (int i = 0; i < 256; ++i) EXPECT_TRUE(Same(t[i], start[i])) << i;
}

class ImageSettingsTest : public ImageControlsTest {
 protected:
  void SetUp() override {
    ImageControlsTest::SetUp();
    Open(3223);
    Feature mode{u"Settings", {{"All", u"Whole page"}, {"Individual", u"Per element"}}};
    // Both modes name the same picture, so changing the mode changes the adjusted ranges but not
    // the bitmap.
    for (auto& o : mode.options) o.attributes["*Bitmap:"] = {"QVSRES.DLL", "5200"};
    world_.features["ElementSettingsMode"] = mode;
    world_.elements["BMP_D049_ImageSettingsPreview"] = Element{20, 7140, 0, "ElementSettingsMode"};
    world_.elements["BMP_D049_Lightness"] = Element{20, 7147, 0, "ElementSettingsMode"};
    world_.values = {{"ElementSettingsMode", "All"}, {"ColorSwitch", "Color"}, {"OutputColor", "Auto"}};
  }
  // The palette colour of the sample preview's index.
  static COLORREF PaletteColour(int i) {
    // The branches follow the preview's ranges: 2 to 97, 98 to 113 and 114 to 127. Indices 0, 1
    // and 128 upwards belong to none and must come through unchanged.
    if (i < 2) return i ? RGB(255, 255, 255) : RGB(0, 0, 0);
    if (i <= 97) return RGB(60 + i - 2, 120 + i - 2, 200 - (i - 2));
    if (i <= 113) return RGB(10 * (i - 98), 8 * (i - 98), 40 + 5 * (i - 98));
    if (i <= 127) return RGB(230 - 10 * (i - 114), 40 + 12 * (i - 114), 30);
    return RGB(i - 128, i - 128, 255 - (i - 128));
  }
  // COLORREF keeps red in the low byte while the captured pixels have it in the high one, so the
  // two are swapped here.
  static uint32_t AsPixel(COLORREF c) { return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c); }
};

TEST_F(ImageSettingsTest, TheSettingsOfTheChosenRangesAreRead) {
  CBitmapCtrl_ImageSettingsPreview preview(&host_, &world_.data, dialog_, "BMP_D049_ImageSettingsPreview");
  std::vector<RGBQUAD> table = Table();
  preview.ApplyImageSettings(table.data(), table.size());
  // Comparing sets ignores order and repetition. What counts is that settings of the ranges not in
  // use are never asked for.
  EXPECT_EQ(std::set<std::string>(read_.begin(), read_.end()),
            (std::set<std::string>{"LightnessAll", "ContrastAll", "SaturationAll"}));
  // Without this the names from the first call would still be in the second comparison.
  read_.clear();
  world_.values["ElementSettingsMode"] = "Individual";
  preview.ApplyImageSettings(table.data(), table.size());
  EXPECT_EQ(std::set<std::string>(read_.begin(), read_.end()),
            (std::set<std::string>{"LightnessImage", "ContrastImage", "SaturationImage", "LightnessText",
                                   "ContrastText", "SaturationText", "LightnessGraph", "ContrastGraph",
                                   "SaturationGraph"}));
  // Values beyond the limits act as the limits.
  world_.values["ElementSettingsMode"] = "All";
  std::vector<RGBQUAD> beyond = Table(), limit = Table();
  // The three values act as 100, -100 and 100, the same as the second table's settings.
  world_.numbers = {{"LightnessAll", 500}, {"ContrastAll", -300}, {"SaturationAll", 101}};
  preview.ApplyImageSettings(beyond.data(), beyond.size());
  world_.numbers = {{"LightnessAll", 100}, {"ContrastAll", -100}, {"SaturationAll", 100}};
  preview.ApplyImageSettings(limit.data(), limit.size());
  for (int i = 0; i < 256; ++i) EXPECT_TRUE(Same(beyond[i], limit[i])) << i;
  // Grey output: no saturation, and grey entries.
  world_.values["OutputColor"] = "Gray";
  EXPECT_TRUE(preview.IsGreyOutput());
  // Either setting alone is enough: first OutputColor was "Gray" with ColorSwitch on "Color", now
  // it is "Mono" with OutputColor on "Auto".
  world_.values = {{"ColorSwitch", "Mono"}, {"OutputColor", "Auto"}, {"ElementSettingsMode", "All"}};
  EXPECT_TRUE(preview.IsGreyOutput());
}

TEST_F(ImageSettingsTest, OnlyAWholeTwoHundredFiftySixColourPictureIsRecoloured) {
  CBitmapCtrl_ImageSettingsPreview preview(&host_, &world_.data, dialog_, "BMP_D049_ImageSettingsPreview");
  world_.numbers = {{"LightnessAll", 100}};
  struct Case {
    LONG id;
    CBitmapCtrl_ImageSettingsPreview::Load load;
  };
  using L = CBitmapCtrl_ImageSettingsPreview::Load;
  // 40- and 124-byte headers are recoloured; a 12-byte header and a 16-colour
  // picture come unchanged; a resource cut short is never read past its end.
  const Case cases[] = {{5200, L::Recoloured}, {5203, L::Recoloured}, {5202, L::Unchanged}, {5201, L::Unchanged}};
  for (const Case& c : cases) {
    HBITMAP bitmap = preview.LoadBitmapResource(module_, c.id);
    ASSERT_NE(bitmap, nullptr) << c.id;
    // The returned bitmap alone does not tell which path produced it, hence the check of the
    // recorded state.
    EXPECT_EQ(preview.GetLastLoad(), c.load) << c.id;
    Stand::Gdi::Picture picture;
    ASSERT_TRUE(Stand::Gdi::Capture(bitmap, &picture));
    if (c.id == 5200 || c.id == 5203) {
      // Index 2 + (10 + 10) % 96 at (10, 10), 50 lighter; the frame keeps black.
      const COLORREF was = PaletteColour(22);
      // Index 22 is (80, 140, 180), so the expected pixel is (130, 190, 230).
      EXPECT_EQ(picture.At(10, 10), AsPixel(RGB(GetRValue(was) + 50, GetGValue(was) + 50, GetBValue(was) + 50)));
      // The frame uses index 0, which lies below the first adjusted entry.
      EXPECT_EQ(picture.At(0, 0), 0u);
      // Index 133 is past entry 127, so its colour must not become lighter.
      EXPECT_EQ(picture.At(5, 46), AsPixel(PaletteColour(128 + 5)));
    }
    // Index 17 lies inside the adjusted range, yet the colour is the original one, because this
    // picture takes the plain loading path.
    if (c.id == 5202) EXPECT_EQ(picture.At(0, 15), AsPixel(PaletteColour(17)));
    DeleteObject(bitmap);
  }
  HBITMAP cut = preview.LoadBitmapResource(module_, 5204);
  // The size check has to refuse a picture whose rows do not all fit in the resource. Whether the
  // plain path then yields a bitmap is left open, so a null result is accepted.
  EXPECT_NE(preview.GetLastLoad(), L::Recoloured);
  if (cut) DeleteObject(cut);
  EXPECT_EQ(preview.LoadBitmapResource(module_, 4999), nullptr);
  // The state is reset at the start of a load, so nothing remains from the pictures loaded before.
  EXPECT_EQ(preview.GetLastLoad(), L::None);
}

TEST_F(ImageSettingsTest, ThePreviewPictures) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> values;
    std::map<std::string, LONG> numbers;
  };
  const Case cases[] = {
      {"lightness_100", {{"ElementSettingsMode", "All"}, {"ColorSwitch", "Color"}}, {{"LightnessAll", 100}}},
      {"grey", {{"ElementSettingsMode", "Individual"}, {"ColorSwitch", "Mono"}}, {{"ContrastText", 50}}},
  };
  for (const Case& c : cases) {
    // Both maps are replaced as a whole, so no setting carries over from the fixture or the
    // previous case. In the grey case contrast 50 reaches entries 98 to 113 only, while the grey
    // conversion covers 2 to 127.
    world_.values = c.values;
    world_.numbers = c.numbers;
    CBitmapCtrl_ImageSettingsPreview preview(&host_, &world_.data, dialog_, "BMP_D049_ImageSettingsPreview");
    preview.Init(nullptr);
    preview.RefreshInfo();
    // The number comes from the "*Bitmap:" attribute that SetUp gave to both modes.
    EXPECT_EQ(preview.GetBitmapId(), 5200);
    preview.ClearLayers();
    preview.AddLayer(preview.GetBitmapId(), 0, 0);
    RasterTest::Canvas canvas(96, 48, 32, RGB(0, 0, 0));
    preview.DrawLayers(canvas.dc, preview.GetLayers());
    RasterTest::ExpectGolden(canvas.dc, std::string("image_settings_") + c.name + ".png");
  }
}

TEST_F(ImageSettingsTest, TheScaleSpansItsControl) {
  CBitmapCtrl_Lightness scale(&host_, &world_.data, dialog_, "BMP_D049_Lightness");
  RECT client{};
  GetClientRect(GetDlgItem(dialog_, 7147), &client);
  // A client rectangle starts at 0, so its right edge is the width. Two very different arguments
  // must give the same result.
  EXPECT_EQ(scale.ScaleX(10), client.right);
  EXPECT_EQ(scale.ScaleX(1000), client.right);
}

TEST_F(ImageControlsTest, TheImageTypeList) {
  Open(3224);
  Feature types{u"Image Type", {{"Photo", u"Photo"}, {"Text", u"Text"}, {"Mixed", u"Mixed"}}};
  // The third type gets no icon on purpose, so that it has to use the default one.
  types.options[0].attributes["*Icon:"] = {"QVSRES.DLL", "5210"};
  types.options[1].attributes["*Icon:"] = {"QVSRES.DLL", "5211"};
  world_.features["ImageType"] = types;
  world_.values["ImageType"] = "Text";
  world_.elements["LST_T017_ImageType"] = Element{11, 7152, 0, "ImageType"};
  for (int dpi : {96, 144}) {
    // The resolution is set before the list is created, so the measuring and drawing below see the
    // same value.
    Stand::Gdi::SetScreenDpi(dpi);
    CListBox_ImageType list(&host_, &world_.data, dialog_, "LST_T017_ImageType");
    list.Init(nullptr);
    CMsgInfo init(WM_INITDIALOG, 0, 0, dialog_);
    list.OnInit(init);
    HWND window = GetDlgItem(dialog_, 7152);
    HDC dc = GetDC(window);
    list.SetItemHeight(dc);
    ReleaseDC(window, dc);
    // 38 pixels at 96 dpi scale to 38 * 144 / 96 = 57.
    EXPECT_EQ(SendMessageW(window, LB_GETITEMHEIGHT, 0, 0), dpi == 96 ? 38 : 57);
    EXPECT_EQ(list.IconOf(0), 5210);
    EXPECT_EQ(list.IconOf(1), 5211);
    // Without its own icon, the default one.
    EXPECT_EQ(list.IconOf(2), 22142);
    // The items are drawn: icon, then the name from x = 57 at 96 dpi.
    RasterTest::Canvas canvas(200, 60, 32);
    DRAWITEMSTRUCT item{};
    item.CtlType = ODT_LISTBOX;
    item.itemID = 0;
    item.itemAction = ODA_DRAWENTIRE;
    item.hDC = canvas.dc;
    item.rcItem = RECT{0, 0, 200, 38 * dpi / 96};
    list.DrawItemIcon(item);
    list.DrawItemText(item);
    // An area counts as inked when at least one of its pixels is not white.
    auto inked = [&](RECT r) { return canvas.Count(RGB(255, 255, 255), r) < (r.right - r.left) * (r.bottom - r.top); };
    // The icon covers x from 18 to 54 at 96 dpi, and from 27 to 81 at 144.
    EXPECT_TRUE(inked(RECT{18 * dpi / 96, 0, 54 * dpi / 96, 36 * dpi / 96}));
    // The strip left of the icon must stay blank; it ends one pixel early so that the icon's edge
    // is not included.
    EXPECT_FALSE(inked(RECT{0, 0, 18 * dpi / 96 - 1, 38 * dpi / 96}));
    EXPECT_TRUE(inked(RECT{57 * dpi / 96, 0, 200, 38 * dpi / 96}));
  }
  // The screen resolution outlives this test, so it is put back for those that follow.
  Stand::Gdi::SetScreenDpi(96);
}

}  // namespace
}  // namespace Qvpf
