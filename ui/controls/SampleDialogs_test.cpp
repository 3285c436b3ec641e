// The installed sample printer's About box, installable-options and
// bidirectional dialogs (options tab), header-and-footer and font set-up
// dialogs (layout tab) and colour settings sheet with its ICC profile page
// (image-quality tab), each opened by its tab's button over the plug-in's
// own data manager; the dialogs' controls are driven by scripted steps.
#include <gtest/gtest.h>

#include <filesystem>

#include "DspBasic.h"
#include "DspDialogs.h"
#include "DspInfo.h"
#include "FrameworkTestSupport.h"
#include "session.h"
#include "stand/script.h"
#include "stand/shell.h"
#include "stand/spooler.h"
#include "util/StringUtil.h"
#include "win/commctrl.h"
#include "win/prsht.h"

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

class SampleDialogsTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    Stand::PrinterInstall p;
    p.name = u"QV Sample";
    p.driverFolder = QV_SAMPLE_PRINTER_DIR;
    ASSERT_EQ(Stand::InstallPrinter(p), 0u);
    session_ = std::make_unique<QvHost::PrinterSession>("QV Sample");
    QvHost::DevmodeSource source;
    data_ = &session_->OpenSettings(session_->LoadDevmode(&source), 2);
    Stand::TakeMessageBoxes();
    Stand::TakeShellExecutes();
  }
  // The tab `name` over its template `templateId`.
  void Open(const std::string& name, int templateId) {
    INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_WIN95_CLASSES};
    ASSERT_TRUE(InitCommonControlsEx(&icc));
    top_ = CreateWindowExW(0, u"#32770", u"", WS_POPUP | WS_VISIBLE, 0, 0, 520, 480, nullptr, nullptr, nullptr,
                           nullptr);
    HMODULE resources = data_->GetModule(u"QVSRES.DLL", static_cast<WORD>(templateId), RT_DIALOG, 0);
    ASSERT_NE(resources, nullptr);
    page_ = std::make_unique<LayoutPage>(&host_, data_, name, true);
    window_ = CreateDialogParamW(resources, MAKEINTRESOURCEW(templateId), top_, &DspDialogProc,
                                 reinterpret_cast<LPARAM>(page_.get()));
    ASSERT_NE(window_, nullptr);
    ShowWindow(window_, SW_SHOW);
    Stand::Ui::PumpUntilIdle();
  }
  // Presses the tab's button `id`; the scripted steps run in what it opens.
  void Press(int id, std::vector<Stand::Ui::Step> steps) {
    Stand::Ui::ScriptSteps(std::move(steps));
    ASSERT_NE(GetDlgItem(window_, id), nullptr) << id;
    Stand::Ui::Click(GetDlgItem(window_, id));
    Stand::Ui::PumpUntilIdle();
    EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);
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
  std::u16string Wide(const std::string& feature) {
    std::u16string v;
    data_->GetSettingW(feature, v);
    return v;
  }
  void Set(const std::string& feature, const std::string& value) { ASSERT_EQ(data_->SetValue(feature, value), S_OK); }
  static std::u16string TextIn(HWND d, int item) {
    WCHAR buffer[512] = {};
    GetDlgItemTextW(d, item, buffer, 512);
    return buffer;
  }
  static std::u16string Caption(HWND d) {
    WCHAR buffer[128] = {};
    GetWindowTextW(d, buffer, 128);
    return buffer;
  }
  static bool CheckedIn(HWND d, int item) { return IsDlgButtonChecked(d, item) == BST_CHECKED; }
  static bool EnabledIn(HWND d, int item) { return IsWindowEnabled(GetDlgItem(d, item)) != FALSE; }
  static bool VisibleIn(HWND d, int item) { return IsWindowVisible(GetDlgItem(d, item)) != FALSE; }
  static std::vector<std::u16string> ComboTexts(HWND d, int item) {
    std::vector<std::u16string> out;
    HWND combo = GetDlgItem(d, item);
    const LRESULT count = SendMessageW(combo, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
      WCHAR text[128] = {};
      SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
      out.push_back(text);
    }
    return out;
  }
  static void Pick(HWND d, int item, const char16_t* text) {
    HWND combo = GetDlgItem(d, item);
    ASSERT_GE(SendMessageW(combo, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text)), 0)
        << item;
    SendMessageW(d, WM_COMMAND, MAKEWPARAM(item, CBN_SELENDOK), reinterpret_cast<LPARAM>(combo));
    SendMessageW(d, WM_COMMAND, MAKEWPARAM(item, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
    Stand::Ui::PumpUntilIdle();
  }
  // A double-click on row `row` of the list `item`.
  static void DoubleClick(HWND d, int item, int row) {
    HWND list = GetDlgItem(d, item);
    SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(row), 0);
    SendMessageW(d, WM_COMMAND, MAKEWPARAM(item, LBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
    SendMessageW(d, WM_COMMAND, MAKEWPARAM(item, LBN_DBLCLK), reinterpret_cast<LPARAM>(list));
    Stand::Ui::PumpUntilIdle();
  }
  static void Click(HWND d, int item) {
    SendMessageW(GetDlgItem(d, item), BM_CLICK, 0, 0);
    Stand::Ui::PumpUntilIdle();
  }

  TestHost host_;
  std::unique_ptr<QvHost::PrinterSession> session_;
  IDataMgr* data_ = nullptr;
  HWND top_ = nullptr;
  HWND window_ = nullptr;
  std::unique_ptr<LayoutPage> page_;
};


// The options tab's About button: the model name without its language, the
// version from this module's version resource, no comment for a driver
// that is not customised, the copyright after two line breaks, the logo
// picture; the web button opens the maker's page.
TEST_F(SampleDialogsTest, TheAboutButtonShowsTheModelVersionAndCopyright) {
  Open("TAB_Options", 3004);
  EXPECT_EQ(TextIn(window_, 403), u"About...");
  bool pictured = false;
  Press(403, {Stand::Ui::CallStep([&](HWND d) {
                EXPECT_EQ(Caption(d), u"About");
                EXPECT_EQ(TextIn(d, 3801), u"QV Sample");
                EXPECT_EQ(TextIn(d, 3802), std::u16string(u"QV Sample Printer Driver\nVersion 6.4.3.1 (1033) ") +
                                              (sizeof(void*) == 4 ? u"for x86" : u"for x64"));
                EXPECT_EQ(TextIn(d, 3807), u"");
                EXPECT_EQ(TextIn(d, 3805), u"\n\nCopyright (C) 2026 QV Sample");
                EXPECT_TRUE(VisibleIn(d, 30081)) << "the older look's item stays without pfsst_NewCI";
                pictured = SendMessageW(GetDlgItem(d, 3806), STM_GETIMAGE, IMAGE_BITMAP, 0) != 0;
                EXPECT_EQ(TextIn(d, 3803), u"Web Site");
                Click(d, 3803);
              }),
              Stand::Ui::ClickStep(IDOK)});
  EXPECT_TRUE(pictured);
  const auto calls = Stand::TakeShellExecutes();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].operation, u"open");
  EXPECT_EQ(calls[0].file, u"http://www.example.com/");
  EXPECT_TRUE(Stand::TakeUnscriptedPrompts().empty());
}

// The installable-options dialog: the driver's name, one row per option
// feature; a double-click cycles the feeder and forgets the address a
// query found, while the disk, which the device reports (state 6), does
// not change; Cancel brings back what the dialog was opened with, OK keeps
// the change, and the defaults button puts the options back.
TEST_F(SampleDialogsTest, TheInstallableOptionsDialogTogglesAnOptionAndForgetsTheAddress) {
  Open("TAB_Options", 3004);
  EXPECT_EQ(TextIn(window_, 404), u"Installable Options...");
  const std::string disk = Value("HardDisk");
  for (const int close : {IDCANCEL, IDOK}) {
    SCOPED_TRACE(close == IDOK ? "OK" : "Cancel");
    Set("NetworkAddress", "10.0.0.9");
    Press(404, {Stand::Ui::CallStep([&](HWND d) {
                  EXPECT_EQ(Caption(d), u"Installable Options");
                  EXPECT_EQ(TextIn(d, 7541), u"QV Sample Driver");
                  EXPECT_EQ(SendMessageW(GetDlgItem(d, 7543), LB_GETCOUNT, 0, 0), 2);
                  EXPECT_EQ(ComboTexts(d, 7545), (std::vector<std::u16string>{u"Device options", u"Communication"}));
                  DoubleClick(d, 7543, 0);
                  EXPECT_EQ(Value("HardDisk"), disk);
                  EXPECT_EQ(Value("NetworkAddress"), "10.0.0.9");
                  DoubleClick(d, 7543, 1);
                  EXPECT_EQ(Value("OptionalFeeder"), "PF500");
                  EXPECT_EQ(Value("NetworkAddress"), "");
                }),
                Stand::Ui::ClickStep(close)});
    EXPECT_EQ(Value("OptionalFeeder"), close == IDOK ? "PF500" : "None");
  }
  // The defaults button: the address forgotten, the creep sizes back at
  // their defaults.
  Set("NormalPaperCreepSize", "55");
  Set("ThickPaperCreepSize", "66");
  Press(404, {Stand::Ui::CallStep([&](HWND d) {
                DoubleClick(d, 7543, 1);
                EXPECT_EQ(Value("OptionalFeeder"), "None") << "the cycle wraps";
                Set("NetworkAddress", "10.0.0.9");
                Click(d, 7546);
                EXPECT_EQ(Value("NetworkAddress"), "");
                EXPECT_EQ(Value("NormalPaperCreepSize"), "10");
                EXPECT_EQ(Value("ThickPaperCreepSize"), "20");
              }),
              Stand::Ui::ClickStep(IDOK)});
  EXPECT_EQ(Value("OptionalFeeder"), "None");
  EXPECT_EQ(Value("NormalPaperCreepSize"), "10");
  EXPECT_TRUE(Stand::TakeUnscriptedPrompts().empty());
}

// The bidirectional dialog: choosing "On" (item 30096) runs the device
// query, which switches the choice by its outcome; no device answers here,
// so it comes back "Off" with the failure text in the result box. The query
// button reports the same way.
TEST_F(SampleDialogsTest, TheCommunicationDialogQueriesTheDeviceAndShowsTheResult) {
  Open("TAB_Options", 3004);
  EXPECT_EQ(TextIn(window_, 405), u"Communication...");
  const std::u16string failed = u"The device configuration could not be read.";
  Press(405, {Stand::Ui::CallStep([&](HWND d) {
                EXPECT_EQ(Caption(d), u"Communication");
                EXPECT_EQ(TextIn(d, 30095), u"Off");
                EXPECT_EQ(TextIn(d, 30096), u"On");
                EXPECT_TRUE(CheckedIn(d, 30095));
                EXPECT_EQ(TextIn(d, 7553), u"");
                Click(d, 30096);
                EXPECT_EQ(Value("BiDirectionalCommunication"), "Off");
                EXPECT_TRUE(CheckedIn(d, 30095));
                EXPECT_EQ(Wide("ADCResult"), failed);
                EXPECT_EQ(TextIn(d, 7553), failed);
                ASSERT_EQ(data_->SetSettingW("ADCResult", u""), S_OK);
                Click(d, 7551);
                EXPECT_EQ(Wide("ADCResult"), failed);
              }),
              Stand::Ui::ClickStep(IDOK)});
  EXPECT_EQ(Value("BiDirectionalCommunication"), "Off");
  EXPECT_TRUE(Stand::TakeUnscriptedPrompts().empty());
}

// The layout tab's header-and-footer dialog: six rows (item, printing,
// position, the position empty while the item is off); a double-click
// switches an item on; the font, an integer size, bold and the colour are
// stored at OK; Cancel brings back what the dialog was opened with.
TEST_F(SampleDialogsTest, TheHeaderAndFooterDialogEditsTheHfSettings) {
  Open("TAB_T006_LayoutWatermark", 3242);
  EXPECT_EQ(TextIn(window_, 7233), u"Header and Footer...");
  std::vector<std::u16string> fonts;
  const std::u16string font = Wide("HFFont");
  for (const int close : {IDCANCEL, IDOK}) {
    SCOPED_TRACE(close == IDOK ? "OK" : "Cancel");
    Press(7233, {Stand::Ui::CallStep([&](HWND d) {
                   EXPECT_EQ(Caption(d), u"Header and Footer");
                   EXPECT_EQ(SendMessageW(GetDlgItem(d, 7561), LB_GETCOUNT, 0, 0), 6);
                   fonts = ComboTexts(d, 7563);
                   ASSERT_GE(fonts.size(), 2u);
                   Pick(d, 7563, fonts[1].c_str());
                   EXPECT_EQ(Wide("HFFont"), fonts[1]);
                   EXPECT_EQ(TextIn(d, 7565), u"10");
                   EXPECT_FALSE(CheckedIn(d, 7566));
                   DoubleClick(d, 7561, 0);
                   EXPECT_EQ(Value("HFUserNameToPrint"), "On");
                   Click(d, 7566);
                   // A size is taken when the box is left: "012" becomes "12".
                   SetDlgItemTextW(d, 7565, u"012");
                   HWND size = GetDlgItem(d, 7565);
                   SendMessageW(d, WM_COMMAND, MAKEWPARAM(7565, CBN_KILLFOCUS), reinterpret_cast<LPARAM>(size));
                   Stand::Ui::PumpUntilIdle();
                   EXPECT_EQ(TextIn(d, 7565), u"12");
                   // The colours by position: Black, Red, Orange, Yellow, Green, Blue.
                   HWND colours = GetDlgItem(d, 7569);
                   SendMessageW(colours, CB_SETCURSEL, 5, 0);
                   SendMessageW(d, WM_COMMAND, MAKEWPARAM(7569, CBN_SELENDOK), reinterpret_cast<LPARAM>(colours));
                   SendMessageW(d, WM_COMMAND, MAKEWPARAM(7569, CBN_SELCHANGE), reinterpret_cast<LPARAM>(colours));
                   Stand::Ui::PumpUntilIdle();
                 }),
                 Stand::Ui::ClickStep(close)});
    const bool kept = close == IDOK;
    EXPECT_EQ(Value("HFUserNameToPrint"), kept ? "On" : "Off");
    EXPECT_EQ(Value("HFFontBold"), kept ? "On" : "Off");
    EXPECT_EQ(Value("HFFontColor"), kept ? "Blue" : "Black");
    EXPECT_EQ(Value("HFFontSize"), kept ? "12" : "10");
    EXPECT_EQ(Wide("HFFont"), kept ? fonts[1] : font);
  }
  EXPECT_TRUE(Stand::TakeMessageBoxes().empty());
  EXPECT_TRUE(Stand::TakeUnscriptedPrompts().empty());
}

// The font set-up dialog's size in half points: "10.55" is refused at OK
// with the range message, the stored size put back and the dialog kept;
// "10.8" is taken as "10.5", "11.2" as "11.0".
TEST_F(SampleDialogsTest, TheFontSetupDialogTakesHalfPointsOnly) {
  Open("TAB_T006_LayoutWatermark", 3242);
  EXPECT_EQ(TextIn(window_, 7234), u"Font Setup...");
  Stand::ScriptMessageBoxAnswer(IDOK);
  for (const auto& [typed_, stored] : {std::pair{u"10.8", "10.5"}, std::pair{u"11.2", "11.0"}}) {
    const char16_t* typed = typed_;  // a lambda may not capture a structured binding here
    SCOPED_TRACE(Stand::ToUtf8(typed));
    Press(7234, {Stand::Ui::CallStep([&](HWND d) {
                   EXPECT_EQ(Caption(d), u"Font Setup");
                   SetDlgItemTextW(d, 7571, u"10.55");
                   SendMessageW(d, WM_COMMAND, IDOK, 0);
                   Stand::Ui::PumpUntilIdle();
                   EXPECT_TRUE(IsWindow(d));
                   EXPECT_EQ(Stand::TakeMessageBoxes().size(), 1u);
                   SetDlgItemTextW(d, 7571, typed);
                   HWND size = GetDlgItem(d, 7571);
                   SendMessageW(d, WM_COMMAND, MAKEWPARAM(7571, CBN_KILLFOCUS), reinterpret_cast<LPARAM>(size));
                   Stand::Ui::PumpUntilIdle();
                   // (After the message, OK is pressed by its command, as above.)
                   SendMessageW(d, WM_COMMAND, IDOK, 0);
                 })});
    EXPECT_EQ(Stand::ToUtf8(Wide("FontSetupNotAppFontSize")), stored);
    Stand::ScriptMessageBoxAnswer(IDOK);
  }
  Stand::TakeMessageBoxes();
  EXPECT_TRUE(Stand::TakeUnscriptedPrompts().empty());
}

// The image-quality tab's colour settings sheet: its correction page dims
// (but shows) both correction boxes while the graphics mode is "General";
// its ICC profile page lists the profile choices, and its Defaults button
// forgets the stored profile files. OK keeps the mode, Cancel the old one.
TEST_F(SampleDialogsTest, TheColourSettingsSheetReachesTheProfilePage) {
  Open("TAB_T017_ImageQuality", 3224);
  EXPECT_EQ(TextIn(window_, 7161), u"Colour Settings...");
  for (const int close : {IDCANCEL, IDOK}) {
    SCOPED_TRACE(close == IDOK ? "OK" : "Cancel");
    ASSERT_EQ(data_->SetSettingW("MonitorICCSetting", u"C:\\x.icc"), S_OK);
    Press(7161, {Stand::Ui::CallStep([&](HWND sheet) {
                   EXPECT_EQ(Caption(sheet), u"Colour Settings");
                   HWND page = PropSheet_GetCurrentPageHwnd(sheet);
                   ASSERT_NE(page, nullptr);
                   EXPECT_TRUE(CheckedIn(page, 7581));
                   EXPECT_EQ(TextIn(page, 7584), u"Perceptual");
                   EXPECT_TRUE(EnabledIn(page, 7584));
                   Click(page, 7582);
                   EXPECT_EQ(Value("GraphicsMode"), "General");
                   for (int item : {7583, 7584, 7585, 7586}) {
                     EXPECT_TRUE(VisibleIn(page, item)) << item;
                     EXPECT_FALSE(EnabledIn(page, item)) << item;
                   }
                   SendMessageW(sheet, PSM_SETCURSEL, 1, 0);
                   Stand::Ui::PumpUntilIdle();
                   page = PropSheet_GetCurrentPageHwnd(sheet);
                   ASSERT_NE(page, nullptr);
                   EXPECT_TRUE(CheckedIn(page, 7522));
                   EXPECT_EQ(TextIn(page, 7525), u"None");
                   Click(page, 7529);
                   EXPECT_EQ(Wide("MonitorICCSetting"), u"");
                 }),
                 Stand::Ui::ClickStep(close)});
    EXPECT_EQ(Value("GraphicsMode"), close == IDOK ? "General" : "Standard");
    Set("GraphicsMode", "Standard");
  }
  EXPECT_TRUE(Stand::TakeUnscriptedPrompts().empty());
}

}  // namespace
}  // namespace Qvpf
