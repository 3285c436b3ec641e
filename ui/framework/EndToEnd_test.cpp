// The setup page of the installed sample printer, made from its template by
// the common dialog procedure over the real data manager and constraint
// engine that the print core's plug-in opens, driven by queued input.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "DspBasic.h"
#include "FrameworkTestSupport.h"
#include "SimpleControls.h"
#include "BitmapCtrl.h"
#include "InputBinCombo.h"
#include "DspCreator.h"
#include "DspDialogs.h"
#include "PaperOutputTab.h"
#include "SettingChecks.h"
#include "description/DxdLoader.h"
#include "paper/Form.h"
#include "storage/CurrentUserRegAccess.h"
#include "../../platform/gdi/raster_test_support.h"
#include "session.h"
#include "stand/gdi.h"
#include "stand/script.h"
#include "stand/spooler.h"
#include "stand/sysinfo.h"
#include "util/StringUtil.h"

namespace Qvpf {
namespace {

using namespace Qvpf::Testing;
namespace fs = std::filesystem;

// A tab as the later tab class will be: controls made and initialised at
// WM_INITDIALOG.
class SetupPage : public CDspBasic {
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

class EndToEndTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
  }
  void Install(bool refusing) {
    const std::string folder = Machine() + "/src/qv-sample";
    fs::create_directories(folder);
    for (const auto& entry : fs::directory_iterator(QV_SAMPLE_PRINTER_DIR))
      if (entry.is_regular_file()) fs::copy_file(entry.path(), folder + "/" + entry.path().filename().string());
    if (refusing) {
      std::ofstream out(folder + "/qvsample.dxd", std::ios::app | std::ios::binary);
      out << "\n" << Stand::ReadFile(QV_FRAMEWORK_TESTDATA "/refusing.dxd");
    }
    Stand::PrinterInstall p;
    p.name = u"QV Sample";
    p.driverFolder = folder;
    ASSERT_EQ(Stand::InstallPrinter(p), 0u);
    session_ = std::make_unique<QvHost::PrinterSession>("QV Sample");
    QvHost::DevmodeSource source;
    data_ = &session_->OpenSettings(session_->LoadDevmode(&source), 2);
  }
  void Open(const char* tab = "TAB_Setup", WORD templateId = 3001) {
    top_ = CreateWindowExW(0, u"#32770", u"", WS_POPUP | WS_VISIBLE, 0, 0, 520, 480, nullptr, nullptr, nullptr,
                           nullptr);
    HMODULE resources = data_->GetModule(u"QVSRES.DLL", templateId, RT_DIALOG, 0);
    ASSERT_NE(resources, nullptr);
    page_ = std::make_unique<SetupPage>(&host_, data_, tab, true);
    window_ = CreateDialogParamW(resources, MAKEINTRESOURCEW(templateId), top_, &DspDialogProc,
                                 reinterpret_cast<LPARAM>(page_.get()));
    ASSERT_NE(window_, nullptr);
    ShowWindow(window_, SW_SHOW);
    Stand::Ui::PumpUntilIdle();
  }
  void TearDown() override {
    if (top_) DestroyWindow(top_);
    page_.reset();
    session_.reset();
    MachineTest::TearDown();
  }
  HWND Item(int id) { return GetDlgItem(window_, id); }
  bool Checked(int id) { return IsDlgButtonChecked(window_, id) == BST_CHECKED; }
  std::string Value(const std::string& feature) {
    std::string v;
    data_->GetValue(feature, v);
    return v;
  }
  // Takes queued input one message at a time until the refresh request
  // waits in the queue (or nothing is left).
  void DeliverUntilRefreshWaits() {
    for (int i = 0; i < 100; ++i) {
      for (const auto& q : Stand::Ui::Queue())
        if (q.message == kMsgUpdateAll) return;
      MSG m;
      if (!PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) return;
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
  }
  int RefreshesWaiting() {
    int n = 0;
    for (const auto& q : Stand::Ui::Queue())
      if (q.message == kMsgUpdateAll && q.hwnd == window_) ++n;
    return n;
  }

  TestHost host_;
  std::unique_ptr<QvHost::PrinterSession> session_;
  IDataMgr* data_ = nullptr;
  HWND top_ = nullptr;
  HWND window_ = nullptr;
  std::unique_ptr<SetupPage> page_;
};

TEST_F(EndToEndTest, ClickingLandscapeChangesTheSettingAndRefreshesOnce) {
  Stand::SetLocaleValue(LOCALE_IPAPERSIZE, u"9");  // an A4 locale: the first paper is A4
  Install(false);
  Open();
  // The page's controls: the two groups, the five combo boxes, the custom forms, margins and paper
  // buttons and the check box.
  std::vector<std::string> names;
  for (const auto& c : page_->Controls()) names.push_back(c->GetName());
  EXPECT_EQ(names, (std::vector<std::string>{"GRP_Orientation", "GRP_PaperSize", "CMB_PaperSize", "CMB_T016_InputBin", "CMB_Duplex",
                                             "CMB_MediaType", "CMB_PaperColor", "BTN_Setup_CustomForm", "BTN_Setup_Margins", "BTN_PaperMenu", "CHK_Collate",
                                             "BMP_Orientation", "BMP_PageLayers"}));
  EXPECT_EQ(page_->GetTitle(), u"Setup");
  EXPECT_EQ(page_->GetHelpTopic(), "setup");
  EXPECT_EQ(page_->GetResourceId(), 3001);
  // The paper-size box holds the options and shows the current one.
  EXPECT_GT(SendMessageW(Item(102), CB_GETCOUNT, 0, 0), 1);
  WCHAR shown[64] = {};
  GetWindowTextW(Item(102), shown, 64);
  EXPECT_EQ(std::u16string(shown), u"A4");
  EXPECT_EQ(Value("Orientation"), "Portrait");
  EXPECT_TRUE(Checked(106));
  EXPECT_FALSE(Checked(107));
  WCHAR text[64] = {};
  GetWindowTextW(Item(107), text, 64);
  EXPECT_EQ(std::u16string(text), u"Landscape");
  GetWindowTextW(Item(105), text, 64);
  EXPECT_EQ(std::u16string(text), u"Orientation");

  Stand::Ui::Click(Item(107));
  DeliverUntilRefreshWaits();
  EXPECT_EQ(RefreshesWaiting(), 1);
  EXPECT_EQ(Value("Orientation"), "Landscape");
  Stand::Ui::PumpUntilIdle();
  EXPECT_EQ(RefreshesWaiting(), 0);
  EXPECT_TRUE(Checked(107));
  EXPECT_FALSE(Checked(106));
  EXPECT_TRUE(Stand::TakeUnscriptedPrompts().empty());

  // The page as shown: shown buttons have pixels of their own.
  const std::string png = std::string(QV_FRAMEWORK_PICTURES) + "/setup_page.png";
  ASSERT_TRUE(Stand::Gdi::SavePng(top_, png));
  const uint32_t background = 0xF0F0F0;
  EXPECT_GT(Stand::Ui::CountNot(Item(107), background), 0);
  EXPECT_GT(Stand::Ui::CountNot(Item(110), background), 0);
}

TEST_F(EndToEndTest, HiddenControlsLeaveBackground) {
  Install(false);
  Open();
  // Hide the check box as a HIDE action would: its rectangle is background.
  CCtrlBase* collate = nullptr;
  for (const auto& c : page_->Controls())
    if (c->GetName() == "CHK_Collate") collate = c.get();
  ASSERT_NE(collate, nullptr);
  collate->SetState(kStateHidden, nullptr);
  InvalidateRect(window_, nullptr, TRUE);
  Stand::Ui::PumpUntilIdle();
  const std::string png = std::string(QV_FRAMEWORK_PICTURES) + "/setup_page_hidden.png";
  ASSERT_TRUE(Stand::Gdi::SavePng(top_, png));
  Stand::Ui::Picture picture = Stand::Ui::Snapshot(top_);
  RECT hidden = Stand::Ui::SurfaceRect(Item(110));
  RECT shown = Stand::Ui::SurfaceRect(Item(107));
  const uint32_t background = picture.At(hidden.left, hidden.top);
  int notBackground = 0, shownPixels = 0;
  for (int y = hidden.top; y < hidden.bottom; ++y)
    for (int x = hidden.left; x < hidden.right; ++x) notBackground += picture.At(x, y) != background;
  for (int y = shown.top; y < shown.bottom; ++y)
    for (int x = shown.left; x < shown.right; ++x) shownPixels += picture.At(x, y) != background;
  EXPECT_EQ(notBackground, 0);
  EXPECT_GT(shownPixels, 0);
}

TEST_F(EndToEndTest, ARefusedOptionChangesNothingAndTheRefreshMarksThePreviousButton) {
  Install(true);
  Open();
  ASSERT_EQ(page_->Controls().size(), 13u);
  Stand::Ui::Click(Item(110));
  Stand::Ui::PumpUntilIdle();
  ASSERT_EQ(Value("Collate"), "ON");
  EXPECT_TRUE(Checked(110));
  Stand::ScriptMessageBoxAnswer(IDOK);
  Stand::Ui::Click(Item(107));
  DeliverUntilRefreshWaits();
  EXPECT_EQ(RefreshesWaiting(), 1);
  EXPECT_EQ(Value("Orientation"), "Portrait");
  Stand::Ui::PumpUntilIdle();
  EXPECT_TRUE(Checked(106));
  EXPECT_FALSE(Checked(107));
  Stand::TakeUnscriptedPrompts();
}

// The page-output tab's layout preview: the paper of the sample's pictures
// is tinted by their own number (each channel 255 less four bits of it).
TEST_F(EndToEndTest, TheLayoutPreviewShowsThePictureOfTheCurrentSettings) {
  Install(false);
  Stand::Gdi::SetScreenDpi(144);
  Stand::Ui::SetDpi(144);
  Open("TAB_PageOutput", 3006);
  CBitmapCtrl* picture = nullptr;
  for (const auto& c : page_->Controls())
    if (c->GetName() == "BMP_T006_BookletFinishingBitmap") picture = dynamic_cast<CBitmapCtrl*>(c.get());
  ASSERT_NE(picture, nullptr);
  auto shows = [&](LONG number) {
    const uint32_t colour = (255u - (number & 15)) << 16 | (255u - (number >> 4 & 15)) << 8 | (255u - (number >> 8 & 15));
    const Stand::Ui::Picture all = Stand::Ui::Snapshot(top_);
    const RECT r = Stand::Ui::SurfaceRect(picture->GetWindow());
    int inside = 0;
    // 24 x 16 drawn 36 x 24 at 144 dpi: the paper shows at the corners and
    // between the lines of the drawing, and nowhere beyond it.
    for (int y = r.top; y < r.top + 24; ++y)
      for (int x = r.left; x < r.left + 36; ++x) inside += all.At(x, y) == colour;
    return inside > 36 * 24 / 4 && all.At(r.left, r.top) == colour && all.At(r.left + 35, r.top + 23) == colour &&
           all.At(r.left + 36, r.top + 24) != colour;
  };
  // No N-up, portrait, grey: "M1PNNN".
  EXPECT_EQ(picture->GetBitmapId(), 40512);
  EXPECT_TRUE(shows(40512));
  EXPECT_EQ(picture->GetPictureSize().cx, 36);
  ASSERT_TRUE(data_->ChangeSetting("MultipleUp", "4Up", data_->GetCstHandler(), nullptr));
  ASSERT_TRUE(data_->ChangeSetting("Orientation", "Landscape", data_->GetCstHandler(), nullptr));
  ASSERT_TRUE(data_->ChangeSetting("ImageOrder", "Converse_Vert", data_->GetCstHandler(), nullptr));
  PostMessageW(window_, kMsgUpdateAll, 0, 0);
  Stand::Ui::PumpUntilIdle();
  EXPECT_EQ(picture->GetBitmapId(), 40560);  // "M4LQNN"
  EXPECT_TRUE(shows(40560));
  ASSERT_TRUE(data_->ChangeSetting("PageLayout", "Booklet", data_->GetCstHandler(), nullptr));
  PostMessageW(window_, kMsgUpdateAll, 0, 0);
  Stand::Ui::PumpUntilIdle();
  EXPECT_EQ(picture->GetBitmapId(), 14066);  // 4 per side, "Converse_Vert", landscape
  EXPECT_TRUE(shows(14066));
  ASSERT_TRUE(Stand::Gdi::SavePng(top_, std::string(QV_FRAMEWORK_PICTURES) + "/page_output_preview.png"));
  Stand::Gdi::SetScreenDpi(96);
  Stand::Ui::SetDpi(96);
}

// The setup tab's tray list over the sample's device tray order: the
// device's answers, set as its query sets them, fill the columns of the
// trays that report paper; the tray order less the hidden trays is kept in
// "ValidTray".
TEST_F(EndToEndTest, TheTrayListShowsThePaperTheDeviceReportsInEachTray) {
  Install(false);
  const std::pair<const char*, const char*> reported[] = {
      {"PaperSize_Tray1", "A4"},         {"PaperDirection_Tray1", "LEF"}, {"PaperType_Tray1", "Plain"},
      {"PaperColor_Tray1", "White"},     {"PaperSize_Tray2", "*Size:210000,297000"},
      {"PaperDirection_Tray2", "SEF"},   {"PaperType_Tray2", "Thick1"}};
  for (const auto& [name, value] : reported) ASSERT_EQ(data_->SetValue(name, value), S_OK) << name;
  Open();
  CComboBox_InputBinAndPaperInfo* trays = nullptr;
  for (const auto& c : page_->Controls())
    if (c->GetName() == "CMB_T016_InputBin") trays = dynamic_cast<CComboBox_InputBinAndPaperInfo*>(c.get());
  ASSERT_NE(trays, nullptr);
  // The sample's own feature set switches its tray information on, so the
  // sheet asks the device and the paper summaries and menus show trays.
  EXPECT_EQ(Value("pfsst_FeatureSet"), "ZAV");
  EXPECT_TRUE(IsTrayInfoEnabled(data_));
  EXPECT_EQ(Value("ValidTray"), "TRAY1#ENVFEED#");
  EXPECT_EQ(trays->GetValidTrays(), (std::vector<std::string>{"TRAY1", "ENVFEED"}));
  // Rows: Auto Select, Tray 1, Manual Feed, Envelope Feeder.
  ASSERT_EQ(SendMessageW(Item(104), CB_GETCOUNT, 0, 0), 4);
  EXPECT_EQ(trays->GetTrayNumber(1), 1);
  EXPECT_EQ(trays->GetTrayNumber(2), -1);
  EXPECT_EQ(trays->GetTrayNumber(3), 2);
  const CTrayInfo* first = trays->GetTrayInfo("TRAY1");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->size, u"A4 LEF");
  EXPECT_EQ(first->type, u"Plain");
  EXPECT_EQ(first->colour, u"White");
  const CTrayInfo* feeder = trays->GetTrayInfo("ENVFEED");
  ASSERT_NE(feeder, nullptr);
  EXPECT_EQ(feeder->size, u"8.2x11.6\" SEF");  // custom sizes in the unit of the user's locale
  EXPECT_EQ(feeder->colour, u"");

  // The rows as the list draws them, through the page's own procedure.
  RECT units{71, 0, 164, 0};
  MapDialogRect(window_, &units);
  RECT mid{123, 0, 0, 0};
  MapDialogRect(window_, &mid);
  const int x0 = units.left + 14, x1 = mid.left, x2 = units.right;
  const int width = 420, rowHeight = 20;
  Canvas canvas(width, rowHeight * 4);
  for (UINT row = 0; row < 4; ++row) {
    DRAWITEMSTRUCT item{};
    item.CtlType = ODT_COMBOBOX;
    item.CtlID = 104;
    item.hwndItem = Item(104);
    item.hDC = canvas.dc;
    item.rcItem = RECT{0, static_cast<LONG>(row) * rowHeight, width, static_cast<LONG>(row + 1) * rowHeight};
    item.itemAction = ODA_DRAWENTIRE;
    item.itemID = row;
    SendMessageW(window_, WM_DRAWITEM, 104, reinterpret_cast<LPARAM>(&item));
  }
  ASSERT_TRUE(Stand::Gdi::SavePng(canvas.dc, std::string(QV_FRAMEWORK_PICTURES) + "/setup_tray_rows.png"));
  auto inked = [&](UINT row, int left, int right) {
    return canvas.Differing(RECT{left, static_cast<LONG>(row) * rowHeight + 1, right,
                                 static_cast<LONG>(row + 1) * rowHeight - 1},
                            0xFFFFFF) > 0;
  };
  for (UINT row = 0; row < 4; ++row) EXPECT_TRUE(inked(row, 0, units.left)) << row;  // every name
  // Tray 1: size, type and colour; the feeder: size and type; the others their names only.
  EXPECT_TRUE(inked(1, x0, x1));
  EXPECT_TRUE(inked(1, x1, x2));
  EXPECT_TRUE(inked(1, x2, width));
  EXPECT_TRUE(inked(3, x0, x1));
  EXPECT_TRUE(inked(3, x1, x2));
  EXPECT_FALSE(inked(3, x2 + 2, width));
  EXPECT_FALSE(inked(0, units.left, width));
  EXPECT_FALSE(inked(2, units.left, width));
}

// The setup tab's orientation picture at 144 dpi: the current option's
// 100 x 50 picture drawn 150 x 75, its magenta areas showing the page; a
// turn to landscape repaints it with the other picture. Only the picture's
// rectangle is compared with the golden image, so no font enters it.
TEST_F(EndToEndTest, TheOrientationPictureFollowsTheOption) {
  Install(false);
  Stand::Gdi::SetScreenDpi(144);
  Stand::Ui::SetDpi(144);
  Open();
  CBitmapCtrl* picture = nullptr;
  for (const auto& c : page_->Controls())
    if (c->GetName() == "BMP_Orientation") picture = dynamic_cast<CBitmapCtrl*>(c.get());
  ASSERT_NE(picture, nullptr);
  auto expectPicture = [&](const std::string& name) {
    const std::string whole = std::string(QV_FRAMEWORK_PICTURES) + "/setup_" + name;
    ASSERT_TRUE(Stand::Gdi::SavePng(top_, whole));
    Stand::Gdi::Picture all;
    ASSERT_TRUE(Stand::Gdi::LoadPng(whole, &all));
    const RECT r = Stand::Ui::SurfaceRect(picture->GetWindow());
    ASSERT_GE(r.right - r.left, 150);
    ASSERT_GE(r.bottom - r.top, 75);
    std::vector<uint32_t> part(150 * 75);
    for (int y = 0; y < 75; ++y)
      for (int x = 0; x < 150; ++x) part[y * 150 + x] = all.pixels[(r.top + y) * all.width + r.left + x];
    Stand::Gdi::Surface s{reinterpret_cast<BYTE*>(part.data()), 150, 75, 4 * 150};
    HDC view = Stand::Gdi::CreateSurfaceDC(s, POINT{0, 0}, RECT{0, 0, 150, 75});
    RasterTest::ExpectGolden(view, name);
    DeleteDC(view);
  };
  EXPECT_EQ(picture->GetBitmapId(), 29101);
  EXPECT_EQ(picture->GetPictureSize().cx, 150);
  EXPECT_EQ(picture->GetPictureSize().cy, 75);
  expectPicture("orientation_portrait.png");
  Stand::Ui::Click(Item(107));
  DeliverUntilRefreshWaits();
  EXPECT_EQ(RefreshesWaiting(), 1);
  Stand::Ui::PumpUntilIdle();
  EXPECT_EQ(Value("Orientation"), "Landscape");
  EXPECT_EQ(picture->GetBitmapId(), 29102);
  expectPicture("orientation_landscape.png");
  Stand::Gdi::SetScreenDpi(96);
  Stand::Ui::SetDpi(96);
}

// Opening the document sheet publishes the user's decimal separator and
// has the forms read again: a custom size of the user's own forms then
// shows its inches with that separator.
TEST_F(EndToEndTest, OpeningTheSheetShowsTheFormsWithTheUsersDecimalSeparator) {
  Stand::SetLocaleValue(LOCALE_IMEASURE, u"1");
  Install(false);
  CCurrentUserRegAccess form(GetUserRegistryRoot(data_->GetPrinterHandle()) + u"\\CustomForms\\" +
                             WideToHexString(u"Mine"));
  ASSERT_TRUE(form.SetDword(u"FormWidth", 210000));
  ASSERT_TRUE(form.SetDword(u"FormLength", 297000));
  IDeviceModelMgr* manager = data_->GetDeviceModelMgr();
  ASSERT_NE(manager, nullptr);
  auto shown = [&] {
    PaperFormInfo f;
    return CForm::GetInstance(manager)->GetFormByName(u"Mine", kPaperLocal, f) ? f.DisplayText : u"(none)";
  };
  CForm::GetInstance(manager)->Reload();
  EXPECT_EQ(shown(), u"Mine (8.2 x 11.6 in)");

  Stand::SetLocaleValue(LOCALE_SDECIMAL, u",");
  top_ = CreateWindowExW(0, u"#32770", u"", WS_POPUP | WS_VISIBLE, 0, 0, 520, 480, nullptr, nullptr, nullptr, nullptr);
  HMODULE resources = data_->GetModule(u"QVSRES.DLL", 3200, RT_DIALOG, 0);
  ASSERT_NE(resources, nullptr);
  std::unique_ptr<CDspTab> tab(dynamic_cast<CDspTab*>(CDspCreator::CreateTab(&host_, data_, true, "TAB_T003_PaperOutput")));
  ASSERT_NE(tab, nullptr);
  window_ = CreateDialogParamW(resources, MAKEINTRESOURCEW(3200), top_, &DspDialogProc,
                               reinterpret_cast<LPARAM>(static_cast<CDspBasic*>(tab.get())));
  ASSERT_NE(window_, nullptr);
  std::u16string separator;
  data_->GetSettingW("DecimalComma", separator);
  EXPECT_EQ(separator, u",");
  EXPECT_EQ(shown(), u"Mine (8,2 x 11,6 in)");
  DestroyWindow(top_);
  top_ = nullptr;
  tab.reset();
  Stand::SetLocaleValue(LOCALE_SDECIMAL, u"");
  Stand::SetLocaleValue(LOCALE_IMEASURE, u"");
}

// The sample's Paper/Output tab as the document sheet opens it: the tab
// class of the factory, the sheet prepared once for two pages, the two
// summaries as the fixtures hold them, the finisher pictures on the page
// (one staple and the holes, as chosen), and a secure print without a user id kept on the page at apply with the
// user-id box of its dialog focused.
TEST_F(EndToEndTest, ThePaperOutputTabTellsThePaperAndKeepsAHeldJobWithoutItsUserId) {
  Install(false);
  // Chosen on the sheet: its settings are loaded first.
  data_->LoadSettings(data_->GetPrinterHandle(), host_.GetHostKind(nullptr, nullptr), false);
  ASSERT_TRUE(data_->ChangeSetting("StapleInMenu", "Staple1", data_->GetCstHandler(), nullptr));
  ASSERT_TRUE(data_->ChangeSetting("Punch", "On", data_->GetCstHandler(), nullptr));
  top_ = CreateWindowExW(0, u"#32770", u"", WS_POPUP | WS_VISIBLE, 0, 0, 520, 480, nullptr, nullptr, nullptr, nullptr);
  HMODULE resources = data_->GetModule(u"QVSRES.DLL", 3200, RT_DIALOG, 0);
  ASSERT_NE(resources, nullptr);
  std::unique_ptr<CDspTab> tab(dynamic_cast<CDspTab*>(CDspCreator::CreateTab(&host_, data_, true, "TAB_T003_PaperOutput")));
  ASSERT_NE(dynamic_cast<CTabPaperOutput*>(tab.get()), nullptr);
  std::unique_ptr<CDspTab> second(dynamic_cast<CDspTab*>(CDspCreator::CreateTab(&host_, data_, true, "TAB_T003_PaperOutput")));
  auto make = [&](CDspTab& page) {
    return CreateDialogParamW(resources, MAKEINTRESOURCEW(3200), top_, &DspDialogProc,
                              reinterpret_cast<LPARAM>(static_cast<CDspBasic*>(&page)));
  };
  window_ = make(*tab);
  ASSERT_NE(window_, nullptr);
  HWND other = make(*second);
  ASSERT_NE(other, nullptr);
  // Prepared once: one pre-print check, posted to the first page.
  int checks = 0;
  for (const auto& q : Stand::Ui::Queue())
    if (q.message == kMsgPrePrintCheck) {
      ++checks;
      EXPECT_EQ(q.hwnd, window_);
    }
  EXPECT_EQ(checks, 1);
  EXPECT_EQ(host_.SheetWindow(), window_);
  DestroyWindow(other);
  second.reset();
  PSHNOTIFY active{};
  active.hdr.code = PSN_SETACTIVE;
  SendMessageW(window_, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&active));
  ShowWindow(window_, SW_SHOW);
  Stand::Ui::PumpUntilIdle();

  auto text = [&](int id) {
    WCHAR buffer[512] = {};
    GetWindowTextW(Item(id), buffer, 512);
    return std::u16string(buffer);
  };
  auto fixture = [](const char* name) {
    const std::string bytes = Stand::ReadFile(std::string(QV_FRAMEWORK_TESTDATA) + "/" + name);
    std::u16string wide(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < wide.size(); ++i)
      wide[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                      static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
    return wide;
  };
  const std::u16string paper = text(7001), finishing = text(7003);
  EXPECT_EQ(paper, fixture("paper_output_paper_summary.utf16")) << WideToUtf8(paper);
  EXPECT_EQ(finishing, fixture("paper_output_finishing_summary.utf16")) << WideToUtf8(finishing);

  const std::string png = std::string(QV_FRAMEWORK_PICTURES) + "/paper_output_page.png";
  ASSERT_TRUE(Stand::Gdi::SavePng(top_, png));
  const Stand::Ui::Picture all = Stand::Ui::Snapshot(top_);
  auto count = [&](int id, uint32_t colour) {
    const RECT r = Stand::Ui::SurfaceRect(Item(id));
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) n += all.At(x, y) == colour;
    return n;
  };
  // One staple at the top left (A, its blue stroke of 28 pixels), two
  // holes on the left (B, two grey discs of 13 pixels), each drawn whole.
  EXPECT_EQ(count(7005, 0x3C6EBE), 28);
  EXPECT_EQ(count(7006, 0x464646), 26);
  EXPECT_EQ(count(7005, 0x464646), 0);
  EXPECT_EQ(count(7006, 0x3C6EBE), 0);
  // The summaries show their text.
  EXPECT_GT(Stand::Ui::CountDark(Item(7001)), 0);

  // A secure print without user id: OK keeps the page, tells why and opens
  // the dialog that takes the user id.
  ASSERT_TRUE(data_->ChangeSetting("JobType", "SecurePrint", data_->GetCstHandler(), nullptr));
  data_->SetSettingW("SecurePrintUserID", u"");
  Stand::TakeMessageBoxes();
  Stand::ScriptMessageBoxAnswer(IDOK);
  bool focused = false;
  Stand::Ui::ScriptSteps({Stand::Ui::CallStep([&](HWND d) { focused = GetFocus() == GetDlgItem(d, 521); }),
                          Stand::Ui::EndStep(IDCANCEL)});
  PSHNOTIFY apply{};
  apply.hdr.code = PSN_APPLY;
  SendMessageW(window_, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&apply));
  EXPECT_NE(GetWindowLongPtrW(window_, DWLP_MSGRESULT), PSNRET_NOERROR);
  const auto boxes = Stand::TakeMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  std::u16string caption07;
  data_->LoadStringFromDlls(u"QVSRES.DLL", 4011, caption07);
  EXPECT_EQ(boxes[0].caption, caption07);
  EXPECT_TRUE(focused);
  EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);
  EXPECT_TRUE(IsWindow(window_));
  Stand::Ui::PumpUntilIdle();
  DestroyWindow(top_);
  top_ = nullptr;
  tab.reset();
}

}  // namespace
}  // namespace Qvpf
