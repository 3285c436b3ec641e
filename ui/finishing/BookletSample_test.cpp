// The installed sample printer's page-output tab opens the booklet, poster
// and booklet, folding and trimmer dialogs through its buttons, over the
// real data manager and constraint engine that the print core's plug-in
// opens; the dialogs' controls are driven by scripted steps.
#include <gtest/gtest.h>

#include <filesystem>

#include "BookletControls.h"
#include "DspBasic.h"
#include "DspDialogs.h"
#include "FrameworkTestSupport.h"
#include "session.h"
#include "stand/script.h"
#include "stand/spooler.h"
#include "util/StringUtil.h"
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

class BookletSampleTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    const std::string folder = Machine() + "/src/qv-sample";
    fs::create_directories(folder);
    for (const auto& entry : fs::directory_iterator(QV_SAMPLE_PRINTER_DIR))
      if (entry.is_regular_file()) fs::copy_file(entry.path(), folder + "/" + entry.path().filename().string());
    EditCopy(folder);
    if (HasFatalFailure()) return;
    Stand::PrinterInstall p;
    p.name = u"QV Sample";
    p.driverFolder = folder;
    ASSERT_EQ(Stand::InstallPrinter(p), 0u);
    session_ = std::make_unique<QvHost::PrinterSession>("QV Sample");
    // As the spooler does for a new printer: its id, which the warning
    // setting is kept under, exists before any sheet opens.
    ASSERT_EQ(session_->InitializePrinter(), S_OK);
    QvHost::DevmodeSource source;
    data_ = &session_->OpenSettings(session_->LoadDevmode(&source), 2);
  }
  // What a variant changes in its copy of the sample before it is installed.
  virtual void EditCopy(const std::string&) {}
  void Open() {
    top_ = CreateWindowExW(0, u"#32770", u"", WS_POPUP | WS_VISIBLE, 0, 0, 520, 480, nullptr, nullptr, nullptr,
                           nullptr);
    HMODULE resources = data_->GetModule(u"QVSRES.DLL", 3006, RT_DIALOG, 0);
    ASSERT_NE(resources, nullptr);
    page_ = std::make_unique<LayoutPage>(&host_, data_, "TAB_PageOutput", true);
    window_ = CreateDialogParamW(resources, MAKEINTRESOURCEW(3006), top_, &DspDialogProc,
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
  static std::u16string TextIn(HWND d, int item) {
    WCHAR buffer[256] = {};
    GetDlgItemTextW(d, item, buffer, 256);
    return buffer;
  }
  static bool CheckedIn(HWND d, int item) { return IsDlgButtonChecked(d, item) == BST_CHECKED; }
  static bool EnabledIn(HWND d, int item) { return IsWindowEnabled(GetDlgItem(d, item)) != FALSE; }

  TestHost host_;
  std::unique_ptr<QvHost::PrinterSession> session_;
  IDataMgr* data_ = nullptr;
  HWND top_ = nullptr;
  HWND window_ = nullptr;
  std::unique_ptr<LayoutPage> page_;
};

TEST_F(BookletSampleTest, CustomSubsetsLowerTheCountToTheDevicesMaximumWithoutAMessage) {
  Set("PageLayout", "Booklet");
  Set("BookletFinishing", "FoldAndStaple");
  ASSERT_EQ(data_->SetSettingInt("SheetsPerSubsets", 5), S_OK);
  Set("MaxBookletNumber", "Max_3");
  Open();
  Stand::Ui::ScriptSteps({Stand::Ui::CallStep([&](HWND d) {
                            EXPECT_EQ(Value("IsOpenBookletCreationDialog"), "True");
                            EXPECT_TRUE(CheckedIn(d, 7401));  // no subsets yet
                            EXPECT_EQ(TextIn(d, 7405), u"5");
                            EXPECT_TRUE(CheckedIn(d, 7408));
                            EXPECT_EQ(TextIn(d, 7402), u"Automatic subsets");
                            // A booklet: the unit buttons are enabled.
                            EXPECT_TRUE(EnabledIn(d, 7415));
                            // Without a centre margin its unit label is dimmed.
                            EXPECT_FALSE(EnabledIn(d, 7413));
                          }),
                          Stand::Ui::ClickStep(7403),
                          Stand::Ui::CallStep([&](HWND d) {
                            EXPECT_EQ(Value("Divide"), "CustomSubsets");
                            EXPECT_EQ(Number("SheetsPerSubsets"), 3);
                            EXPECT_TRUE(Stand::TakeMessageBoxes().empty());
                          }),
                          Stand::Ui::CallStep([&](HWND d) {
                            // The refresh shows the lowered count.
                            EXPECT_EQ(TextIn(d, 7405), u"3");
                          }),
                          Stand::Ui::ClickStep(IDOK)});
  Stand::Ui::Click(GetDlgItem(window_, 7490));
  Stand::Ui::PumpUntilIdle();
  EXPECT_EQ(Value("Divide"), "CustomSubsets");
  EXPECT_EQ(Number("SheetsPerSubsets"), 3);
  EXPECT_EQ(Value("IsOpenBookletCreationDialog"), "False");
  EXPECT_TRUE(Stand::TakeUnscriptedPrompts().empty());
}

TEST_F(BookletSampleTest, CancelPutsTheSubsetsBack) {
  Set("PageLayout", "Booklet");
  Set("BookletFinishing", "FoldAndStaple");
  ASSERT_EQ(data_->SetSettingInt("SheetsPerSubsets", 5), S_OK);
  Open();
  Stand::Ui::ScriptSteps({Stand::Ui::ClickStep(7403), Stand::Ui::CallStep([&](HWND) {
                            EXPECT_EQ(Number("SheetsPerSubsets"), 3);
                          }),
                          Stand::Ui::ClickStep(IDCANCEL)});
  Stand::Ui::Click(GetDlgItem(window_, 7490));
  Stand::Ui::PumpUntilIdle();
  EXPECT_EQ(Value("Divide"), "NoSubsets");
  EXPECT_EQ(Number("SheetsPerSubsets"), 5);
  EXPECT_TRUE(Stand::TakeUnscriptedPrompts().empty());
}

TEST_F(BookletSampleTest, ThePosterBookletDialogAsksBeforeSwitchingFoldingOff) {
  Set("PageLayout", "Booklet");
  Set("BookletFinishing", "FoldAndStaple");
  Set("Divide", "CustomSubsets");
  ASSERT_EQ(data_->SetSettingInt("SheetsPerSubsets", 2), S_OK);
  Open();
  Stand::Ui::ScriptSteps({Stand::Ui::CallStep([&](HWND d) {
                            EXPECT_EQ(Value("IsOpenPosterBookletDialog"), "True");
                            EXPECT_EQ(TextIn(d, 7451), u"Max 3 sheets");
                            Stand::ScriptMessageBoxAnswer(IDNO);
                          }),
                          Stand::Ui::TypeStep(7449, u"10"), Stand::Ui::ClickStep(7445),
                          Stand::Ui::CallStep([&](HWND d) {
                            const auto boxes = Stand::TakeMessageBoxes();
                            ASSERT_EQ(boxes.size(), 1u);
                            EXPECT_EQ(boxes[0].type, 0x44u);
                            EXPECT_EQ(TextIn(d, 7449), u"2");
                            EXPECT_EQ(Number("SheetsPerSubsets"), 2);
                            EXPECT_EQ(Value("BookletFinishing"), "FoldAndStaple");
                          }),
                          Stand::Ui::ClickStep(IDOK)});
  Stand::Ui::Click(GetDlgItem(window_, 7492));
  Stand::Ui::PumpUntilIdle();
  EXPECT_EQ(Value("IsOpenPosterBookletDialog"), "False");
  EXPECT_TRUE(Stand::TakeUnscriptedPrompts().empty());
}

TEST_F(BookletSampleTest, TheTrimmerShowsTheFinishedWidthAndKeepsTheLongEdge) {
  Set("PaperSize", "A4");
  Set("BookletTrim", "On");
  ASSERT_EQ(data_->SetSettingInt("TrimWidth", 85), S_OK);
  Open();
  Stand::Ui::ScriptSteps({Stand::Ui::CallStep([&](HWND d) {
                            EXPECT_EQ(Value("IsOpenTrimmerSquareFoldDialog"), "True");
                            // The sample's locale measures in inches.
                            EXPECT_EQ(TextIn(d, 7462), u"5.51");
                            EXPECT_EQ(TextIn(d, 7465), u"(4.67 to 5.85 in)");
                          }),
                          Stand::Ui::ClickStep(7467),
                          Stand::Ui::CallStep([&](HWND d) {
                            EXPECT_EQ(TextIn(d, 7462), u"140.0");
                            EXPECT_EQ(TextIn(d, 7465), u"(118.5 to 148.5 mm)");
                          }),
                          Stand::Ui::CallStep([&](HWND d) {
                            SetFocus(GetDlgItem(d, 7462));
                            SetDlgItemTextW(d, 7462, u"141.0");
                          }),
                          Stand::Ui::ClickStep(7460),
                          Stand::Ui::CallStep([&](HWND) { EXPECT_EQ(Number("TrimWidth"), 75); }),
                          Stand::Ui::ClickStep(7460), Stand::Ui::ClickStep(IDOK)});
  Stand::Ui::Click(GetDlgItem(window_, 7493));
  Stand::Ui::PumpUntilIdle();
  EXPECT_EQ(Number("TrimWidthLongEdgeSize"), 2970);
  EXPECT_TRUE(Stand::TakeUnscriptedPrompts().empty());
}

TEST_F(BookletSampleTest, TheFoldingDialogSaysItIsOpenAndShowsItsGroupTitles) {
  Open();
  Stand::Ui::ScriptSteps({Stand::Ui::CallStep([&](HWND d) {
                            EXPECT_EQ(Value("IsOpenFoldingDialog"), "True");
                            EXPECT_EQ(TextIn(d, 7420), u"Bi-fold, single sheet:");
                            EXPECT_TRUE(IsWindowVisible(GetDlgItem(d, 7423)));
                          }),
                          Stand::Ui::ClickStep(IDOK)});
  Stand::Ui::Click(GetDlgItem(window_, 7491));
  Stand::Ui::PumpUntilIdle();
  EXPECT_EQ(Value("IsOpenFoldingDialog"), "False");
  EXPECT_TRUE(Stand::TakeUnscriptedPrompts().empty());
}

TEST_F(BookletSampleTest, TheEnvelopeGuideWalksItsPagesAndWritesThePaperBack) {
  Set("PaperSize", "ENV_10");
  Open();
  auto visible = [](HWND d, int item) { return IsWindowVisible(GetDlgItem(d, item)) != FALSE; };
  Stand::Ui::ScriptSteps({Stand::Ui::CallStep([&](HWND d) {
                            EXPECT_EQ(Value("SlotguideStatus"), "page1");
                            EXPECT_EQ(Value("SlotguidePaperSize"), "ENV_10");
                            EXPECT_EQ(Value("SlotguideObjectType"), "Envelope");
                            EXPECT_EQ(TextIn(d, 31109), u"Step 1: choose what you print on.");
                            EXPECT_EQ(TextIn(d, 31103), u"1. What");
                            EXPECT_FALSE(visible(d, IDOK));
                            EXPECT_FALSE(visible(d, 31163));
                          }),
                          Stand::Ui::ClickStep(7482),
                          Stand::Ui::CallStep([&](HWND d) {
                            EXPECT_EQ(Value("SlotguideStatus"), "page2");
                            EXPECT_EQ(TextIn(d, 31109), u"Step 2: choose its size and type.");
                          }),
                          Stand::Ui::ClickStep(7482),
                          Stand::Ui::CallStep([&](HWND d) {
                            EXPECT_EQ(Value("SlotguideStatus"), "page3");
                            EXPECT_EQ(Value("SlotguideGuidance"), "GuideEnvelope");
                            EXPECT_TRUE(visible(d, IDOK));
                            EXPECT_EQ(TextIn(d, IDOK), u"Finish");
                            EXPECT_TRUE(visible(d, 31163));
                            EXPECT_EQ(TextIn(d, 31163), u"Put the envelope in the bypass tray, flap down.");
                            Set("SlotguidePaperSize", "A5");
                          }),
                          Stand::Ui::ClickStep(IDOK)});
  Stand::Ui::Click(GetDlgItem(window_, 7494));
  Stand::Ui::PumpUntilIdle();
  EXPECT_EQ(Value("SlotguideStatus"), "page0");
  EXPECT_EQ(Value("PaperSize"), "A5");
  EXPECT_EQ(Value("FitToNewPage"), "On");
  EXPECT_EQ(Value("OutputPaperSize"), "A5");
  EXPECT_TRUE(Stand::TakeUnscriptedPrompts().empty());
}

// A text chosen in a combo box of the dialog as the user does.
void Pick(HWND d, int id, const char16_t* text) {
  HWND combo = GetDlgItem(d, id);
  ASSERT_GE(SendMessageW(combo, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text)), 0) << id;
  SendMessageW(d, WM_COMMAND, MAKEWPARAM(id, CBN_SELENDOK), reinterpret_cast<LPARAM>(combo));
  Stand::Ui::PumpUntilIdle();
}
bool VisibleIn(HWND d, int item) { return IsWindowVisible(GetDlgItem(d, item)) != FALSE; }

// The print-position dialog: its unit buttons and labels hidden while the
// position is not adjusted; its defaults button puts the shifts and the
// position back.
TEST_F(BookletSampleTest, ThePrintPositionDialogHidesItsUnitsUntilThePositionIsAdjusted) {
  Open();
  Stand::Ui::ScriptSteps({Stand::Ui::CallStep([&](HWND d) {
                            EXPECT_EQ(Value("PrintPosition"), "NotAdjust");
                            for (int item : {7612, 7613, 7614, 7606, 7610}) EXPECT_FALSE(VisibleIn(d, item)) << item;
                            EXPECT_TRUE(VisibleIn(d, 7604));
                          }),
                          Stand::Ui::ClickStep(7602),
                          Stand::Ui::CallStep([&](HWND d) {
                            EXPECT_EQ(Value("PrintPosition"), "Adjust");
                            for (int item : {7612, 7613, 7614, 7606, 7610}) EXPECT_TRUE(VisibleIn(d, item)) << item;
                            Set("LeftRightShift", "100");
                          }),
                          Stand::Ui::ClickStep(7615),
                          Stand::Ui::CallStep([&](HWND d) {
                            EXPECT_EQ(Value("PrintPosition"), "NotAdjust");
                            EXPECT_EQ(Number("LeftRightShift"), 0);
                            EXPECT_FALSE(VisibleIn(d, 7612));
                          }),
                          Stand::Ui::ClickStep(IDOK)});
  Stand::Ui::Click(GetDlgItem(window_, 7495));
  Stand::Ui::PumpUntilIdle();
  EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);
  EXPECT_TRUE(Stand::TakeUnscriptedPrompts().empty());
}

// The tab-margin-shift dialog: a template writes its half inch and, at the
// next refresh, its unit; only a custom shift lets the value and units be
// changed; Cancel puts the shift back.
TEST_F(BookletSampleTest, TheTabMarginShiftDialogsTemplatesWriteTheirShiftAndUnit) {
  Set("Units", "Millimeter");
  Open();
  Stand::Ui::ScriptSteps({Stand::Ui::CallStep([&](HWND d) {
                            EXPECT_EQ(Value("TabMarginShift"), "NoShift");
                            for (int item : {7623, 7625, 7627}) EXPECT_FALSE(EnabledIn(d, item)) << item;
                            Pick(d, 7621, u"Letter tab template");
                            EXPECT_EQ(Number("TabMarginShiftValue"), 127);
                            EXPECT_EQ(Value("Units"), "Inches");
                            EXPECT_TRUE(CheckedIn(d, 7628));
                            EXPECT_FALSE(EnabledIn(d, 7623));
                            Pick(d, 7621, u"Custom");
                            EXPECT_EQ(Number("TabMarginShiftValue"), 127);
                            for (int item : {7623, 7625, 7627}) EXPECT_TRUE(EnabledIn(d, item)) << item;
                            Pick(d, 7621, u"A4 tab template");
                            EXPECT_EQ(Value("Units"), "Millimeter");
                          }),
                          Stand::Ui::ClickStep(IDCANCEL)});
  Stand::Ui::Click(GetDlgItem(window_, 7496));
  Stand::Ui::PumpUntilIdle();
  EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);
  EXPECT_EQ(Value("TabMarginShift"), "NoShift");
  EXPECT_EQ(Number("TabMarginShiftValue"), 0);
  EXPECT_TRUE(Stand::TakeUnscriptedPrompts().empty());
}

// The creep dialog: its units dimmed while creep is off; the paper type
// copies its creep size into "CreepSize".
TEST_F(BookletSampleTest, TheCreepDialogTakesThePaperTypesCreepSize) {
  Open();
  Stand::Ui::ScriptSteps({Stand::Ui::CallStep([&](HWND d) {
                            EXPECT_EQ(Value("Creep"), "Off");
                            EXPECT_FALSE(EnabledIn(d, 7640));
                            // "Normal" paper: its size at the first state update.
                            EXPECT_EQ(Number("CreepSize"), 10);
                          }),
                          Stand::Ui::ClickStep(7630),
                          Stand::Ui::CallStep([&](HWND d) {
                            EXPECT_EQ(Value("Creep"), "On");
                            EXPECT_TRUE(EnabledIn(d, 7640));
                            Pick(d, 7632, u"Thick paper");
                            EXPECT_EQ(Number("CreepSize"), 20);
                            Pick(d, 7632, u"Other paper");
                            EXPECT_EQ(Number("CreepSize"), 20);
                          }),
                          Stand::Ui::ClickStep(IDOK)});
  Stand::Ui::Click(GetDlgItem(window_, 7497));
  Stand::Ui::PumpUntilIdle();
  EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);
  EXPECT_EQ(Value("CreepPaperType"), "Other");
  EXPECT_TRUE(Stand::TakeUnscriptedPrompts().empty());
}

// The advanced paper selection: the paper-size box and the zoom text
// beside it, which a booklet replaces by the no-zoom text. (The sample's
// papers carry no printable origin; the percentages are shown on the
// printable copy below.)
TEST_F(BookletSampleTest, TheAdvancedPaperSelectionShowsItsPaperAndTheZoomText) {
  Set("PaperSize", "A4");
  Set("PageLayout", "Booklet");
  Open();
  Stand::Ui::ScriptSteps({Stand::Ui::CallStep([&](HWND d) {
                            EXPECT_EQ(TextIn(d, 7652), u" none");
                            EXPECT_EQ(TextIn(d, 7651).substr(0, 2), u"A4");
                            Set("PageLayout", "None");
                            PostMessageW(d, 0x8001, 0, 0);
                          }),
                          Stand::Ui::CallStep([&](HWND d) {
                            Stand::Ui::PumpUntilIdle();
                            const std::u16string zoom = TextIn(d, 7652);
                            ASSERT_FALSE(zoom.empty());
                            EXPECT_EQ(zoom.back(), u'%');
                          }),
                          Stand::Ui::ClickStep(IDOK)});
  Stand::Ui::Click(GetDlgItem(window_, 7498));
  Stand::Ui::PumpUntilIdle();
  EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);
  EXPECT_EQ(Value("PaperSize"), "A4");
  EXPECT_TRUE(Stand::TakeUnscriptedPrompts().empty());
}

// The edge-erase page, the one page of the sheet the page-output tab opens:
// open while it is active, closed when OK leaves it, its value stored.
TEST_F(BookletSampleTest, TheEdgeErasePageSaysItIsOpenUntilItIsLeft) {
  Open();
  Stand::Ui::ScriptSteps({Stand::Ui::CallStep([&](HWND sheet) {
                            Stand::Ui::PumpUntilIdle();
                            EXPECT_EQ(Value("IsOpenEdgeErasePropPage"), "True");
                            HWND page = PropSheet_GetCurrentPageHwnd(sheet);
                            ASSERT_NE(page, nullptr);
                            SetDlgItemTextW(page, 7661, u"20");
                          }),
                          Stand::Ui::ClickStep(IDOK)});
  Stand::Ui::Click(GetDlgItem(window_, 7499));
  Stand::Ui::PumpUntilIdle();
  EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);
  EXPECT_EQ(Value("IsOpenEdgeErasePropPage"), "False");
  EXPECT_EQ(Number("EdgeEraseWidth"), 20);
  EXPECT_TRUE(Stand::TakeUnscriptedPrompts().empty());
}

// A width over the page's range, typed on the sheet and confirmed by Enter:
// the range message names the width's range, the page stays in front and
// open, the stored width is kept; a width in range then closes the sheet
// and is stored.
TEST_F(BookletSampleTest, ARefusedEdgeEraseWidthKeepsThePageOpenAndTheStoredWidth) {
  // The width is kept with this user's settings, which the sheet's first
  // page loads before anything is set.
  ASSERT_EQ(data_->LoadSettings(data_->GetPrinterHandle(), kHostOtherDefaults, true), S_OK);
  ASSERT_EQ(data_->SetSettingInt("EdgeEraseWidth", 10), S_OK);
  Open();
  HWND page = nullptr;
  auto type = [&](const char16_t* text) {
    return Stand::Ui::CallStep([&page, text](HWND sheet) {
      Stand::Ui::PumpUntilIdle();
      page = PropSheet_GetCurrentPageHwnd(sheet);
      ASSERT_NE(page, nullptr);
      SetFocus(GetDlgItem(page, 7661));
      SetDlgItemTextW(page, 7661, text);
    });
  };
  Stand::Ui::ScriptSteps({Stand::Ui::CallStep([&](HWND sheet) {
                            Stand::Ui::PumpUntilIdle();
                            EXPECT_EQ(TextIn(PropSheet_GetCurrentPageHwnd(sheet), 7661), u"10");
                            Stand::ScriptMessageBoxAnswer(IDOK);
                          }),
                          type(u"150"), Stand::Ui::KeyStep(VK_RETURN),
                          Stand::Ui::CallStep([&](HWND sheet) {
                            const auto boxes = Stand::TakeMessageBoxes();
                            ASSERT_EQ(boxes.size(), 1u);
                            EXPECT_EQ(boxes[0].caption, u"Value Out of Range");
                            EXPECT_EQ(boxes[0].text, u"\"Edge Erase\" must be from 0 to 100.\n");
                            EXPECT_EQ(boxes[0].type, 0x30u);
                            EXPECT_EQ(PropSheet_GetCurrentPageHwnd(sheet), page);
                            EXPECT_TRUE(IsWindowVisible(page));
                            EXPECT_EQ(Value("IsOpenEdgeErasePropPage"), "True");
                            EXPECT_EQ(Number("EdgeEraseWidth"), 10);
                            // The box shows the stored width again.
                            EXPECT_EQ(TextIn(page, 7661), u"10");
                          }),
                          type(u"20"), Stand::Ui::KeyStep(VK_RETURN)});
  Stand::Ui::Click(GetDlgItem(window_, 7499));
  Stand::Ui::PumpUntilIdle();
  EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);
  EXPECT_EQ(Value("IsOpenEdgeErasePropPage"), "False");
  EXPECT_EQ(Number("EdgeEraseWidth"), 20);
  EXPECT_TRUE(Stand::TakeMessageBoxes().empty());
  EXPECT_TRUE(Stand::TakeUnscriptedPrompts().empty());
}

// Replaces the first `from` in a file of the copy; false when it is not there.
bool EditFile(const std::string& path, const std::string& from, const std::string& to) {
  std::string text;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
    std::fclose(f);
  }
  const size_t at = text.find(from);
  if (at == std::string::npos) return false;
  text.replace(at, from.size(), to);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  return std::fclose(f) == 0 && written;
}

// A copy of the sample whose A4 and A5 carry a printable origin (4.2 mm, the
// user size's), so that a fit has a printable area to scale, and whose user
// size names its width and length.
class BookletSamplePrintableTest : public BookletSampleTest {
 protected:
  void EditCopy(const std::string& folder) override {
    const std::string description = folder + "/qvsample.dxd";
    for (const char* paper : {"A4", "A5"}) {
      const std::string keyword = std::string("        *GPDKeywordMap: ") + paper + "\n";
      ASSERT_TRUE(EditFile(description, keyword, keyword + "        *PrintableOrigin: \"(198,198)\"\n")) << paper;
    }
    ASSERT_TRUE(EditFile(description, "        *Name: QVS_STR.1430\n        *GPDKeywordMap: CUSTOMSIZE",
                         "        *Name: \"Custom Size (%%s x %%s mm)\"\n        *GPDKeywordMap: CUSTOMSIZE"));
  }
};

// A printable copy of the sample whose page-description language is "KTW".
class BookletSampleKtwTest : public BookletSamplePrintableTest {
 protected:
  void EditCopy(const std::string& folder) override {
    BookletSamplePrintableTest::EditCopy(folder);
    const std::string pcl = "*Feature: PDLKind\n{\n    *OEMDataType: TEMPORARY\n    *InputType: PickOne\n    *DefaultOption: PCL";
    ASSERT_TRUE(EditFile(folder + "/qvsample.dxds", pcl, pcl.substr(0, pcl.size() - 3) + "KTW"));
  }
};

// The advanced paper selection on papers with a printable area: the zoom
// text gives the fit's percentage (printable A4 onto printable A5 and back,
// or no fit), and the no-zoom text for a booklet.
TEST_F(BookletSamplePrintableTest, TheAdvancedPaperSelectionShowsTheFitsPercentage) {
  const struct {
    const char* paper;
    const char* fit;
    const char* output;
    const char* layout;
    const char16_t* zoom;
  } rows[] = {
      {"A4", "On", "A5", "None", u"69%"},      {"A5", "On", "A4", "None", u"143%"},
      {"A4", "Off", "A5", "None", u"100%"},    {"A4", "On", "SameAsPaperSize", "None", u"100%"},
      {"A4", "On", "A5", "Booklet", u" none"},
  };
  Open();
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << row.paper << " " << row.fit << " " << row.output << " " << row.layout);
    Set("PaperSize", row.paper);
    Set("FitToNewPage", row.fit);
    Set("OutputPaperSize", row.output);
    Set("PageLayout", row.layout);
    Stand::Ui::ScriptSteps({Stand::Ui::CallStep([&](HWND d) { EXPECT_EQ(TextIn(d, 7652), row.zoom); }),
                            Stand::Ui::ClickStep(IDOK)});
    Stand::Ui::Click(GetDlgItem(window_, 7498));
    Stand::Ui::PumpUntilIdle();
    EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);
  }
  EXPECT_TRUE(Stand::TakeUnscriptedPrompts().empty());
}

// The paper-size box's custom size in the advanced paper selection: its
// item names the size; choosing it opens the size dialog and stores
// nothing, Cancel there keeps the paper, OK there makes it the paper.
TEST_F(BookletSamplePrintableTest, TheCustomSizeItemOpensTheSizeDialogWhichDecides) {
  Set("PaperSize", "A4");
  // 8.5 by 11 inches: the sample's locale shows the size dialog in inches.
  ASSERT_EQ(data_->SetSettingInt("CustomPageWidth", 2159), S_OK);
  ASSERT_EQ(data_->SetSettingInt("CustomPageLength", 2794), S_OK);
  Open();
  const char16_t* custom = u"Custom Size (215 x 279 mm)";
  Stand::Ui::ScriptSteps({Stand::Ui::CallStep([&](HWND d) { Pick(d, 7651, custom); }),
                          // The size dialog, over the paper selection.
                          Stand::Ui::CallStep([&](HWND d) {
                            EXPECT_EQ(Value("PaperSize"), "A4");
                            EXPECT_NE(GetDlgItem(d, 1501), nullptr);
                          }),
                          Stand::Ui::ClickStep(IDCANCEL),
                          Stand::Ui::CallStep([&](HWND d) {
                            Stand::Ui::PumpUntilIdle();
                            EXPECT_EQ(Value("PaperSize"), "A4");
                            EXPECT_EQ(TextIn(d, 7651), u"A4");
                            Pick(d, 7651, custom);
                          }),
                          Stand::Ui::CallStep([&](HWND) { EXPECT_EQ(Value("PaperSize"), "A4"); }),
                          Stand::Ui::ClickStep(IDOK),
                          Stand::Ui::CallStep([&](HWND d) {
                            Stand::Ui::PumpUntilIdle();
                            EXPECT_EQ(Value("PaperSize"), "SpecifySize");
                            EXPECT_EQ(TextIn(d, 7651), custom);
                            EXPECT_EQ(TextIn(d, 7652), u"100%");
                          }),
                          Stand::Ui::ClickStep(IDOK)});
  Stand::Ui::Click(GetDlgItem(window_, 7498));
  Stand::Ui::PumpUntilIdle();
  EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);
  EXPECT_EQ(Value("PaperSize"), "SpecifySize");
  EXPECT_EQ(Number("CustomPageWidth"), 2159);
  EXPECT_EQ(Number("CustomPageLength"), 2794);
  EXPECT_TRUE(Stand::TakeUnscriptedPrompts().empty());
}

// On "KTW" custom subsets over the device's maximum ask first: the question
// names the count, the layout and the finishing that conflict and the count
// it lowers to; Yes takes the subsets with that count, No keeps both. With
// conflicts hidden the count is lowered without asking.
TEST_F(BookletSampleKtwTest, CustomSubsetsOverTheDevicesMaximumAskBeforeLoweringTheCount) {
  ASSERT_EQ(Value("PDLKind"), "KTW");
  const std::u16string question =
      u"Selecting \"Subsets: Custom subsets\" conflicts with these settings:\n"
      u"    Sheets per subset: 5\n"
      u"    Page Layout: Booklet\n"
      u"    Booklet Finishing: Fold and Staple\n"
      u"\n"
      u"They will be changed as follows. Continue?\n"
      u"    Sheets per subset: 3\n"
      u"\n";
  const struct {
    const char* warnings;
    int answer;  // 0: no question
    const char* divide;
    LONG count;
    int checked;
  } rows[] = {{"Show", IDYES, "CustomSubsets", 3, 7403},
              {"Show", IDNO, "NoSubsets", 5, 7401},
              {"Hide", 0, "CustomSubsets", 3, 7403}};
  Set("PageLayout", "Booklet");
  Set("BookletFinishing", "FoldAndStaple");
  Open();
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << row.warnings << " " << row.answer);
    Set("WarningDisplaying", row.warnings);
    Set("Divide", "NoSubsets");
    ASSERT_EQ(data_->SetSettingInt("SheetsPerSubsets", 5), S_OK);
    Stand::Ui::ScriptSteps({Stand::Ui::CallStep([&](HWND) {
                              if (row.answer) Stand::ScriptMessageBoxAnswer(row.answer);
                            }),
                            Stand::Ui::ClickStep(7403),
                            Stand::Ui::CallStep([&](HWND) {
                              const auto boxes = Stand::TakeMessageBoxes();
                              ASSERT_EQ(boxes.size(), row.answer ? 1u : 0u);
                              if (row.answer) {
                                EXPECT_EQ(boxes[0].type, 0x44u);
                                EXPECT_EQ(boxes[0].caption, u"Settings Conflict");
                                EXPECT_EQ(boxes[0].text, question) << WideToUtf8(boxes[0].text);
                                // Asked with its "don't show again" box, kept under the printer's id.
                                EXPECT_FALSE(boxes[0].checkValueName.empty());
                              }
                              EXPECT_EQ(Value("Divide"), row.divide);
                              EXPECT_EQ(Number("SheetsPerSubsets"), row.count);
                            }),
                            Stand::Ui::CallStep([&](HWND d) {
                              EXPECT_TRUE(CheckedIn(d, row.checked));
                              EXPECT_EQ(TextIn(d, 7405), Utf8ToWide(std::to_string(row.count)));
                            }),
                            Stand::Ui::ClickStep(IDOK)});
    Stand::Ui::Click(GetDlgItem(window_, 7490));
    Stand::Ui::PumpUntilIdle();
    EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);
    EXPECT_EQ(Value("Divide"), row.divide);
    EXPECT_EQ(Number("SheetsPerSubsets"), row.count);
    EXPECT_TRUE(Stand::TakeUnscriptedPrompts().empty());
  }
}

// On "KTW" the zoom text names the paper, shortened, the output paper and
// the percentage: the fit's, the application zoom's when that is on, and
// the paper alone without an output paper; the advanced paper selection's
// and the poster-booklet dialog's alike.
TEST_F(BookletSampleKtwTest, TheZoomTextNamesThePaperTheOutputPaperAndThePercentage) {
  const struct {
    const char* output;
    const char* zoom;
    const char16_t* text;
  } rows[] = {
      {"A5", "Off", u"A4 -> A5 69%"},
      {"A5", "On", u"A4 -> A5 150%"},
      {"SameAsPaperSize", "Off", u"A4 100%"},
  };
  Set("PaperSize", "A4");
  ASSERT_EQ(data_->SetSettingInt("SpecifyZoomValue", 150), S_OK);
  Open();
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << row.output << " " << row.zoom);
    Set("OutputPaperSize", row.output);
    Set("ApplicationZoom", row.zoom);
    // (button, zoom text): the advanced paper selection, the poster booklet.
    for (const auto& [button, item] : {std::pair{7498, 7652}, std::pair{7492, 7457}}) {
      SCOPED_TRACE(button);
      Stand::Ui::ScriptSteps({Stand::Ui::CallStep([&, item = item](HWND d) {
                                EXPECT_EQ(TextIn(d, item), row.text) << WideToUtf8(TextIn(d, item));
                              }),
                              Stand::Ui::ClickStep(IDOK)});
      Stand::Ui::Click(GetDlgItem(window_, button));
      Stand::Ui::PumpUntilIdle();
      EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);
    }
  }
  EXPECT_TRUE(Stand::TakeUnscriptedPrompts().empty());
}

}  // namespace
}  // namespace Qvpf
