// The installed sample printer's finishing, quality and image-quality tabs
// with the pixel previews: the output-bin text the finishing rules settle,
// the mixed-size, colour-balance and image-settings dialogs opened through
// the tabs' buttons, and the image-quality tab's own preview, over the real data manager and constraint engine that the
// print core's plug-in opens; the dialogs are driven by scripted steps and
// their pictures read back from the window system.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <unordered_map>

#include "../../platform/gdi/raster_test_support.h"
#include "DspBasic.h"
#include "DspDialogs.h"
#include "FinishingPreview.h"
#include "FrameworkTestSupport.h"
#include "session.h"
#include "stand/gdi.h"
#include "stand/script.h"
#include "stand/spooler.h"

namespace Qvpf {
namespace {

using namespace Qvpf::Testing;
namespace fs = std::filesystem;

// The tab as its class will be: controls made and initialised at
// WM_INITDIALOG.
class LayoutPage : public CDspBasic {
 public:
  using CDspBasic::CDspBasic;
  INT_PTR CreatePage() override { return 0; }
  INT_PTR DispatchMessage(CMsgInfo& m) override {
    if (m.message == WM_INITDIALOG) {
      CreateControls();
      return InitControls(m);
    }
    return CDspBasic::DispatchMessage(m);
  }
};

// The paper colour that tells the sample's generated picture `n` apart
// (tools/make_preview_pictures.py), as 0x00RRGGBB.
uint32_t PictureColour(unsigned n) {
  unsigned i = 0;
  for (auto [first, last, base] : {std::array<unsigned, 3>{23301, 24256, 1}, {26112, 26276, 957},
                                   {27200, 27265, 1122}, {55800, 56569, 1188}})
    if (n >= first && n <= last) i = base + n - first;
  return ((255 - (i & 15)) << 16) | ((255 - ((i >> 4) & 15)) << 8) | (255 - (i >> 8));
}

class PreviewSampleTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    const std::string folder = Machine() + "/src/qv-sample";
    fs::create_directories(folder);
    for (const auto& entry : fs::directory_iterator(QV_SAMPLE_PRINTER_DIR))
      if (entry.is_regular_file()) fs::copy_file(entry.path(), folder + "/" + entry.path().filename().string());
    Stand::PrinterInstall p;
    p.name = u"QV Sample";
    p.driverFolder = folder;
    ASSERT_EQ(Stand::InstallPrinter(p), 0u);
    session_ = std::make_unique<QvHost::PrinterSession>("QV Sample");
    QvHost::DevmodeSource source;
    data_ = &session_->OpenSettings(session_->LoadDevmode(&source), 2);
  }
  void Open(const char* tab, int templateId) {
    INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_WIN95_CLASSES};
    ASSERT_TRUE(InitCommonControlsEx(&icc));
    top_ = CreateWindowExW(0, u"#32770", u"", WS_POPUP | WS_VISIBLE, 0, 0, 520, 480, nullptr, nullptr, nullptr,
                           nullptr);
    HMODULE resources = data_->GetModule(u"QVSRES.DLL", static_cast<WORD>(templateId), RT_DIALOG, 0);
    ASSERT_NE(resources, nullptr);
    page_ = std::make_unique<LayoutPage>(&host_, data_, tab, true);
    window_ = CreateDialogParamW(resources, MAKEINTRESOURCEW(templateId), top_, &DspDialogProc,
                                 reinterpret_cast<LPARAM>(page_.get()));
    ASSERT_NE(window_, nullptr);
    ShowWindow(window_, SW_SHOW);
    Stand::Ui::PumpUntilIdle();
  }
  void TearDown() override {
    Stand::TakeMessageBoxes();
    if (top_) DestroyWindow(top_);
    page_.reset();
    session_.reset();
    MachineTest::TearDown();
  }
  std::string Value(const std::string& feature) {
    std::string v;
    data_->GetValue(feature, v);
    return v;
  }
  LONG Number(const std::string& feature) {
    LONG v = -1;
    data_->GetSettingInt(feature, v);
    return v;
  }
  void Set(const std::string& feature, const std::string& value) { ASSERT_EQ(data_->SetValue(feature, value), S_OK); }
  void SetNumber(const std::string& feature, LONG value) { ASSERT_EQ(data_->SetSettingInt(feature, value), S_OK); }
  static std::u16string TextIn(HWND d, int item) {
    WCHAR buffer[256] = {};
    GetDlgItemTextW(d, item, buffer, 256);
    return buffer;
  }
  static void Pick(HWND d, int item, const char16_t* text) {
    HWND combo = GetDlgItem(d, item);
    ASSERT_GE(SendMessageW(combo, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text)), 0)
        << item;
    SendMessageW(d, WM_COMMAND, MAKEWPARAM(item, CBN_SELENDOK), reinterpret_cast<LPARAM>(combo));
    Stand::Ui::PumpUntilIdle();
  }
  // The item's pixels, written beside the build's pictures for a look.
  static Stand::Gdi::Picture Shot(HWND d, int item, const std::string& png) {
    HWND window = GetDlgItem(d, item);
    EXPECT_NE(window, nullptr) << item;
    Stand::Gdi::Picture picture;
    EXPECT_TRUE(Stand::Gdi::SavePng(window, RasterTest::BuildPath(png)));
    EXPECT_TRUE(Stand::Gdi::LoadPng(RasterTest::BuildPath(png), &picture));
    return picture;
  }
  static size_t Count(const Stand::Gdi::Picture& p, uint32_t colour) {
    return static_cast<size_t>(std::count(p.pixels.begin(), p.pixels.end(), colour));
  }
  // The pixels of each colour in one pass, where many colours are counted
  // (a pass for each took seconds unoptimised under the emulator).
  static std::unordered_map<uint32_t, size_t> Histogram(const Stand::Gdi::Picture& p) {
    std::unordered_map<uint32_t, size_t> counts;
    for (uint32_t c : p.pixels) ++counts[c];
    return counts;
  }

  TestHost host_;
  std::unique_ptr<QvHost::PrinterSession> session_;
  IDataMgr* data_ = nullptr;
  HWND top_ = nullptr;
  HWND window_ = nullptr;
  std::unique_ptr<LayoutPage> page_;
};

// The finishing tab's text names the bin the finishing rules choose: a bin
// left over from other settings is settled to the rules' one solution
// (the sample has no finisher: the centre tray) before the text is shown.
TEST_F(PreviewSampleTest, TheFinishingTabShowsTheOutputBinTheRulesSettle) {
  Set("OutputBin", "FinisherTray");
  Open("TAB_Finishing", 3005);
  EXPECT_EQ(Value("OutputBin"), "CenterTray");
  EXPECT_EQ(TextIn(window_, 7175), u"Pages go to the centre tray.");
}

// The finishing preview draws the colour pages only for a colour job: the
// sample's colour choice sets the core's colour, which the preview reads
// as "Mono" or "Color".
TEST_F(PreviewSampleTest, TheFinishingPreviewDrawsColourPagesOnlyForAColourJob) {
  // The pixels of the colour pages' and colour duplex marks' pictures.
  auto colourPixels = [&](const Stand::Gdi::Picture& p) {
    size_t n = 0;
    for (size_t i = 156; i <= 207; ++i)
      if (kFinishingPartTable[i].id) n += Count(p, PictureColour(static_cast<unsigned>(kFinishingPartTable[i].id)));
    return n;
  };
  const struct {
    const char* output;
    const char* colorMode;
    bool colour;
    const char* png;
  } cases[] = {
      {"Gray", "Mono", false, "sample_finishing_gray.png"},
      {"Color", "Color", true, "sample_finishing_color.png"},
  };
  for (const auto& c : cases) {
    Set("OutputColor", c.output);
    EXPECT_EQ(Value("ColorMode"), c.colorMode);
    Open("TAB_Finishing", 3005);
    const Stand::Gdi::Picture p = Shot(window_, 7170, c.png);
    // The sheet is drawn either way.
    EXPECT_GT(Count(p, PictureColour(static_cast<unsigned>(kFinishingSheetTable[0].id))), 100u) << c.output;
    if (c.colour)
      EXPECT_GT(colourPixels(p), 100u) << c.output;
    else
      EXPECT_EQ(colourPixels(p), 0u) << c.output;
    DestroyWindow(top_);
    top_ = nullptr;
    page_.reset();
  }
}

// The finishing tab's button opens the mixed-size dialog: it says it is
// open, its info text and preview follow the check box and the partner
// orientation, and Cancel puts the switch back.
TEST_F(PreviewSampleTest, TheMixedSizeDialogFollowsItsBoxesAndCancelPutsThemBack) {
  Set("PaperSize", "A5");  // small in the sample's size classes
  Open("TAB_Finishing", 3005);
  EXPECT_EQ(TextIn(window_, 7176), u"Mixed Paper Sizes...");
  const std::u16string textA = u"Partner pages are printed as the document lays them out.";
  const std::u16string textB = u"Partner pages are turned to match the paper.";
  Stand::Ui::ScriptSteps(
      {Stand::Ui::CallStep([&](HWND d) {
         EXPECT_EQ(Value("IsOpenMixSizeDialog"), "True");
         EXPECT_EQ(IsDlgButtonChecked(d, 7100), BST_UNCHECKED);
         EXPECT_EQ(TextIn(d, 7103), textA);
       }),
       Stand::Ui::ClickStep(7100),
       Stand::Ui::CallStep([&](HWND d) {
         Stand::Ui::PumpUntilIdle();
         EXPECT_EQ(Value("EnableMixSizePrint"), "True");
         // A small size, rotation off, both pages portrait: text A.
         EXPECT_EQ(TextIn(d, 7103), textA);
         Pick(d, 7105, u"Landscape");
         EXPECT_EQ(Value("MixPageOrientation"), "Landscape");
         EXPECT_EQ(TextIn(d, 7103), textB);
       }),
       Stand::Ui::ClickStep(IDCANCEL)});
  Stand::Ui::Click(GetDlgItem(window_, 7176));
  Stand::Ui::PumpUntilIdle();
  EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);
  EXPECT_EQ(Value("IsOpenMixSizeDialog"), "False");
  EXPECT_EQ(Value("EnableMixSizePrint"), "False");
  EXPECT_EQ(Value("MixPageOrientation"), "Portrait");
  EXPECT_TRUE(Stand::TakeUnscriptedPrompts().empty());
}

// The dialog's partner text names the paper paired with the job's: A4 and
// A3 name each other by their display names, a paper without a partner
// (Legal, the custom size) shows none.
TEST_F(PreviewSampleTest, TheMixedSizeDialogNamesThePartnerOfThePaper) {
  struct Case {
    const char* paper;
    std::u16string partner;
  };
  const Case cases[] = {{"A4", u"A3"}, {"A3", u"A4"}, {"LEGAL", u""}, {"SpecifySize", u""}};
  Open("TAB_Finishing", 3005);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.paper);
    Set("PaperSize", c.paper);
    std::u16string shown = u"(not opened)";
    Stand::Ui::ScriptSteps({Stand::Ui::CallStep([&](HWND d) {
                              Stand::Ui::PumpUntilIdle();
                              shown = TextIn(d, 7101);
                            }),
                            Stand::Ui::ClickStep(IDCANCEL)});
    Stand::Ui::Click(GetDlgItem(window_, 7176));
    Stand::Ui::PumpUntilIdle();
    EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);
    EXPECT_EQ(shown, c.partner);
  }
  EXPECT_TRUE(Stand::TakeUnscriptedPrompts().empty());
}

// The mixed-size preview on A4 with one staple, no punching: the plain portrait page
// while the box is unchecked, the picture of the settings' code once it is
// checked.
TEST_F(PreviewSampleTest, TheMixedSizePreviewShowsThePictureOfTheCode) {
  Set("PaperSize", "A4");
  Set("StapleInMenu", "Staple1");
  Set("PunchHoleInMenu", "None");
  Open("TAB_Finishing", 3005);
  // The picture of 55800-56567 that covers most of the preview.
  auto coded = [&](const Stand::Gdi::Picture& p) {
    const auto counts = Histogram(p);
    size_t most = 0;
    for (unsigned n = 55800; n <= 56567; ++n) {
      const auto found = counts.find(PictureColour(n));
      if (found != counts.end()) most = std::max(most, found->second);
    }
    return most;
  };
  Stand::Ui::ScriptSteps({Stand::Ui::CallStep([&](HWND d) {
                            const Stand::Gdi::Picture off = Shot(d, 7104, "sample_mixsize_off.png");
                            EXPECT_GT(Count(off, PictureColour(56568)), 100u);
                            EXPECT_EQ(coded(off), 0u);
                          }),
                          Stand::Ui::ClickStep(7100),
                          Stand::Ui::CallStep([&](HWND d) {
                            Stand::Ui::PumpUntilIdle();
                            const Stand::Gdi::Picture on = Shot(d, 7104, "sample_mixsize_on.png");
                            EXPECT_EQ(Count(on, PictureColour(56568)), 0u);
                            EXPECT_GT(coded(on), 100u);
                          }),
                          Stand::Ui::ClickStep(IDOK)});
  Stand::Ui::Click(GetDlgItem(window_, 7176));
  Stand::Ui::PumpUntilIdle();
  EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);
  EXPECT_EQ(Value("EnableMixSizePrint"), "True");
  EXPECT_TRUE(Stand::TakeUnscriptedPrompts().empty());
}

// The quality tab's button opens the colour balance: the indicator fills
// one, four and seven cells of the cyan rows for -3, 0 and +3, the density
// boxes show the target colour's values and follow a new target, and OK
// keeps them.
TEST_F(PreviewSampleTest, TheColourBalanceIndicatorShowsTheTargetsDensities) {
  Set("AdjustColorBalance", "On");
  Set("TargetColor", "Cyan");
  SetNumber("LowDensity_Cyan", -3);
  SetNumber("HighDensity_Cyan", 3);
  SetNumber("LowDensity_Magenta", 2);
  Open("TAB_Quality", 3002);
  EXPECT_EQ(TextIn(window_, 204), u"Colour Balance...");
  Stand::Ui::ScriptSteps(
      {Stand::Ui::CallStep([&](HWND d) {
         EXPECT_EQ(TextIn(d, 7132), u"-3");
         EXPECT_EQ(TextIn(d, 7134), u"0");
         EXPECT_EQ(TextIn(d, 7136), u"3");
         const Stand::Gdi::Picture grid = Shot(d, 7110, "sample_color_balance_cyan.png");
         // The shades 0xF9F9A4, 0xFFFF00 and 0xCDCD30 (blue, green, red) as pixels.
         const size_t low = Count(grid, 0xA4F9F9), middle = Count(grid, 0x00FFFF), high = Count(grid, 0x30CDCD);
         ASSERT_GT(low, 0u);
         // Cells of one size: four and seven times the low row's one.
         EXPECT_EQ(middle, 4 * low);
         EXPECT_EQ(high, 7 * low);
         Pick(d, 7139, u"Magenta");
         EXPECT_EQ(TextIn(d, 7132), u"2");
         EXPECT_EQ(Count(Shot(d, 7110, "sample_color_balance_magenta.png"), 0xA4F9F9), 0u);
       }),
       Stand::Ui::ClickStep(IDOK)});
  Stand::Ui::Click(GetDlgItem(window_, 204));
  Stand::Ui::PumpUntilIdle();
  EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);
  EXPECT_EQ(Value("TargetColor"), "Magenta");
  EXPECT_EQ(Number("LowDensity_Cyan"), -3);
  EXPECT_TRUE(Stand::TakeUnscriptedPrompts().empty());
}

// A density beyond its range is refused with the range message, which
// names the first line of the two-line name without its leading spaces.
TEST_F(PreviewSampleTest, ADensityOutOfRangeNamesTheFirstLineOfItsName) {
  Set("TargetColor", "Cyan");
  Open("TAB_Quality", 3002);
  Stand::Ui::ScriptSteps({Stand::Ui::CallStep([&](HWND d) {
                            Stand::ScriptMessageBoxAnswer(IDOK);
                            SetFocus(GetDlgItem(d, 7132));
                            SetDlgItemTextW(d, 7132, u"9");
                          }),
                          // Leaving the box shows the message and puts the stored value back.
                          Stand::Ui::ClickStep(IDOK)});
  Stand::Ui::Click(GetDlgItem(window_, 204));
  Stand::Ui::PumpUntilIdle();
  EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);
  const auto boxes = Stand::TakeMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find(u"\"Low Density\""), std::u16string::npos) << Stand::ToUtf8(boxes[0].text);
  EXPECT_NE(boxes[0].text.find(u"-3 to 3"), std::u16string::npos) << Stand::ToUtf8(boxes[0].text);
  EXPECT_EQ(boxes[0].text.find(u"Highlights"), std::u16string::npos);
  EXPECT_EQ(Number("LowDensity_Cyan"), 0);
}

// More than half the pixels of `after` are those of `before` 50 lighter per
// channel (clamped at 255): lightness +100 with no contrast or saturation.
void ExpectFiftyLighter(const Stand::Gdi::Picture& before, const Stand::Gdi::Picture& after) {
  ASSERT_EQ(before.pixels.size(), after.pixels.size());
  ASSERT_FALSE(before.pixels.empty());
  size_t lighter = 0;
  for (size_t i = 0; i < before.pixels.size(); ++i) {
    const uint32_t b = before.pixels[i], a = after.pixels[i];
    uint32_t want = 0;
    for (int shift : {16, 8, 0}) want |= std::min(255u, ((b >> shift) & 0xFF) + 50) << shift;
    if (a == want && a != b) ++lighter;
  }
  EXPECT_GT(lighter, before.pixels.size() / 2);
}

// Types `text` into the box and leaves it, as the user does.
void TypeAndLeave(HWND d, int item, const char16_t* text) {
  SetFocus(GetDlgItem(d, item));
  SetDlgItemTextW(d, item, text);
  SendMessageW(d, WM_COMMAND, MAKEWPARAM(item, EN_KILLFOCUS), reinterpret_cast<LPARAM>(GetDlgItem(d, item)));
  Stand::Ui::PumpUntilIdle();
}

// The quality tab's other button opens the image settings: the preview is
// the sample's 256-colour picture, recoloured by the lightness typed in,
// beside its scales.
TEST_F(PreviewSampleTest, TheImageSettingsPreviewFollowsTheLightness) {
  Open("TAB_Quality", 3002);
  EXPECT_EQ(TextIn(window_, 205), u"Image Settings...");
  Stand::Gdi::Picture before, after;
  Stand::Ui::ScriptSteps({Stand::Ui::CallStep([&](HWND d) {
                            before = Shot(d, 7140, "sample_image_settings_0.png");
                            // The scale is drawn across its control.
                            const Stand::Gdi::Picture scale = Shot(d, 7147, "sample_image_settings_scale.png");
                            EXPECT_GT(scale.width, 0);
                            TypeAndLeave(d, 7141, u"100");
                          }),
                          Stand::Ui::CallStep([&](HWND d) {
                            EXPECT_EQ(Number("LightnessAll"), 100);
                            after = Shot(d, 7140, "sample_image_settings_100.png");
                          }),
                          Stand::Ui::ClickStep(IDOK)});
  Stand::Ui::Click(GetDlgItem(window_, 205));
  Stand::Ui::PumpUntilIdle();
  EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);
  ExpectFiftyLighter(before, after);
  EXPECT_EQ(Number("LightnessAll"), 100);
}

// The image-quality tab shows the same preview: it follows the lightness
// typed into the tab's own box.
TEST_F(PreviewSampleTest, TheImageQualityTabsPreviewFollowsItsLightnessBox) {
  Open("TAB_T017_ImageQuality", 3224);
  const Stand::Gdi::Picture before = Shot(window_, 7151, "sample_image_quality_0.png");
  EXPECT_EQ(TextIn(window_, 7153), u"0");
  TypeAndLeave(window_, 7153, u"100");
  EXPECT_EQ(Number("LightnessAll"), 100);
  ExpectFiftyLighter(before, Shot(window_, 7151, "sample_image_quality_100.png"));
  // The two scales span their controls.
  for (int scale : {7159, 7160}) {
    RECT client{};
    GetClientRect(GetDlgItem(window_, scale), &client);
    const Stand::Gdi::Picture p = Shot(window_, scale, "sample_image_quality_scale.png");
    ASSERT_EQ(p.width, client.right) << scale;
    ASSERT_GT(p.height, 0) << scale;
    // Drawn to the right edge, not left as the dialog's background.
    EXPECT_NE(p.pixels[static_cast<size_t>(p.height / 2) * p.width + p.width - 2], 0xF0F0F0u) << scale;
  }
}

// The image-quality tab lists the image types with their icons, 38 pixels
// a line; a type without an icon of its own shows the default one, and
// picking a line chooses its type.
TEST_F(PreviewSampleTest, TheImageQualityTabListsTheImageTypes) {
  Open("TAB_T017_ImageQuality", 3224);
  HWND list = GetDlgItem(window_, 7152);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), 3);
  EXPECT_EQ(SendMessageW(list, LB_GETITEMHEIGHT, 0, 0), 38);
  EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 0);
  const Stand::Gdi::Picture p = Shot(window_, 7152, "sample_image_types.png");
  // Each line has its icon at x = 18 to 54 and its name from x = 57.
  auto inked = [&](int left, int right, int line) {
    size_t n = 0;
    for (int y = 38 * line; y < 38 * line + 36 && y < p.height; ++y)
      for (int x = left; x < right && x < p.width; ++x) {
        const uint32_t v = p.pixels[static_cast<size_t>(y) * p.width + x];
        if (v != 0xFFFFFFu && v != 0xF0F0F0u) ++n;
      }
    return n;
  };
  // The icon cell of a line (x = 18 to 54), to tell the icons apart.
  auto icon = [&](int line) {
    std::vector<uint32_t> cell;
    for (int y = 38 * line; y < 38 * line + 36; ++y)
      for (int x = 18; x < 54; ++x) cell.push_back(p.pixels[static_cast<size_t>(y) * p.width + x]);
    return cell;
  };
  ASSERT_GE(p.height, 3 * 38);
  for (int line = 0; line < 3; ++line) {
    EXPECT_GT(inked(19, 53, line), 50u) << line;
    EXPECT_GT(inked(57, p.width, line), 0u) << line;
  }
  // Standard and Photo have icons of their own, Presentation the default one.
  EXPECT_NE(icon(0), icon(1));
  EXPECT_NE(icon(1), icon(2));
  EXPECT_NE(icon(0), icon(2));
  SendMessageW(list, LB_SETCURSEL, 1, 0);
  SendMessageW(window_, WM_COMMAND, MAKEWPARAM(7152, LBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
  Stand::Ui::PumpUntilIdle();
  EXPECT_EQ(Value("ImageType"), "Photo");
}

}  // namespace
}  // namespace Qvpf
