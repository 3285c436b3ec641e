// The sample printer's document sheet end to end through the platform's
// sheet host: uikit's sheet object adds one real page per "DOCPROP" tab
// over the tab's "*Resource:" template (through a tab maker of this test),
// the script shows every tab, picks A5 on TAB_Setup and presses OK or
// Cancel; the pages report their result back to uikit.
#include <gtest/gtest.h>

#include "../../platform/gdi/raster_test_support.h"
#include "DspCreator.h"
#include "OemUI.h"
#include "stand/gdi.h"
#include "stand/machine.h"
#include "stand/printcore.h"
#include "stand/sheets.h"
#include "stand/spooler.h"
#include "stand/testing.h"
#include "stand/ui.h"
#include "util/StringUtil.h"
#include "win/prsht.h"

namespace {

using namespace Qvpf;

std::vector<std::string> g_log;
std::vector<std::u16string> g_titles;

struct PageData {
  CSystemUIInfo* owner;
  LONG_PTR handle;
  std::string name;
};

INT_PTR CALLBACK TabPageProc(HWND h, UINT m, WPARAM, LPARAM l) {
  if (m == WM_INITDIALOG) {
    auto* data = reinterpret_cast<PageData*>(reinterpret_cast<const PROPSHEETPAGEW*>(l)->lParam);
    SetWindowLongPtrW(h, DWLP_USER, reinterpret_cast<LONG_PTR>(data));
    // The combo boxes get a few entries; the paper size its sizes.
    for (HWND c = GetWindow(h, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
      WCHAR cls[16] = {};
      GetClassNameW(c, cls, 16);
      if (std::u16string(cls) != u"ComboBox") continue;
      std::vector<std::u16string> entries =
          GetDlgCtrlID(c) == 102 ? std::vector<std::u16string>{u"A4", u"A5", u"Letter"}
                                 : std::vector<std::u16string>{u"Auto", u"Manual"};
      for (const auto& e : entries) SendMessageW(c, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(e.c_str()));
      SendMessageW(c, CB_SETCURSEL, 0, 0);
    }
    return TRUE;
  }
  auto* data = reinterpret_cast<PageData*>(GetWindowLongPtrW(h, DWLP_USER));
  if (m == WM_NOTIFY && data) {
    UINT code = reinterpret_cast<NMHDR*>(l)->code;
    if (code == PSN_APPLY) {
      g_log.push_back("apply " + data->name);
      data->owner->Callback()(data->owner->CommonSheet(), CPSFUNC_SET_RESULT, data->handle, CPSUI_OK);
      SetWindowLongPtrW(h, DWLP_MSGRESULT, PSNRET_NOERROR);
      return TRUE;
    }
    if (code == PSN_RESET) g_log.push_back("reset " + data->name);
  }
  return FALSE;
}

class ResourceTab : public CDspTab {
 public:
  ResourceTab(CSystemUIInfo& owner, IDataMgr* data, std::string name) : owner_(owner), data_(data) {
    page_.owner = &owner;
    page_.name = std::move(name);
    title_ = Utf8ToWide(page_.name);
  }
  bool Create() override {
    std::u16string libraries;
    LONG id = 0;
    if (!data_->GetResource(page_.name, "Resource", libraries, id)) return false;
    HMODULE module = data_->GetModule(libraries, static_cast<WORD>(id), RT_DIALOG, 0);
    if (!module || !owner_.Callback()) return false;
    PROPSHEETPAGEW psp{};
    psp.dwSize = sizeof(PROPSHEETPAGEW);
    psp.dwFlags = PSP_USETITLE;
    psp.hInstance = module;
    psp.pszTemplate = MAKEINTRESOURCEW(id);
    psp.pszTitle = title_.c_str();
    psp.pfnDlgProc = TabPageProc;
    psp.lParam = reinterpret_cast<LPARAM>(&page_);
    page_.handle = owner_.Callback()(owner_.CommonSheet(), CPSFUNC_ADD_PROPSHEETPAGEW, reinterpret_cast<LPARAM>(&psp), 0);
    g_titles.push_back(title_);
    return page_.handle > 0;
  }

 private:
  CSystemUIInfo& owner_;
  IDataMgr* data_;
  PageData page_{};
  std::u16string title_;
};

CDspTab* MakeResourceTab(CSystemUIInfo& owner, IDataMgr* data, bool, const std::string& name) {
  return new ResourceTab(owner, data, name);
}

class SheetHostTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    g_log.clear();
    g_titles.clear();
    SetDspTabMaker(&MakeResourceTab);
    Stand::PrinterInstall p;
    p.name = u"QV Sample";
    p.driverFolder = QV_SAMPLE_PRINTER_DIR;
    ASSERT_EQ(Stand::InstallPrinter(p), 0u);
    PRINTER_DEFAULTSW d{nullptr, nullptr, PRINTER_ALL_ACCESS};
    std::u16string name = u"QV Sample";
    ASSERT_TRUE(OpenPrinterW(name.data(), &printer_, &d));
    std::string error;
    core_ = Stand::PrintCore::FromFile(Stand::CoreKind::HostBased, QV_SAMPLE_PRINTER_DIR "/qvsample.gpd", &error);
    ASSERT_TRUE(core_) << error;
    core_->SetPrinter(printer_, nullptr, u"QV Sample");
    ui_ = new IOemUI();
    ASSERT_EQ(ui_->PublishDriverInterface(core_->Helper()), S_OK);
    ASSERT_EQ(ui_->PublishDriverInterface(core_->CoreUI()), S_OK);
    Stand::Sheets::TakeReasons();
  }
  void TearDown() override {
    if (ui_) ui_->Release();
    SetDspTabMaker(nullptr);
    core_.reset();
    if (printer_) ClosePrinter(printer_);
    MachineTest::TearDown();
  }
  // The document sheet call as the core makes it, run by the host.
  INT_PTR RunDocumentSheet() {
    OEMDMPARAM size{};
    size.hPrinter = printer_;
    EXPECT_EQ(ui_->DevMode(OEMDM_SIZE, &size), S_OK);
    record_.assign(size.cbBufSize, 0);
    dm_ = DEVMODEW{};
    dm_.dmSize = sizeof dm_;
    OEMDMPARAM def{};
    def.hPrinter = printer_;
    def.pPublicDMIn = &dm_;
    def.pOEMDMOut = record_.data();
    def.cbBufSize = size.cbBufSize;
    EXPECT_EQ(ui_->DevMode(OEMDM_DEFAULT, &def), S_OK);
    call_.param = OEMUIPSPARAM{};
    call_.param.cbSize = sizeof(OEMUIPSPARAM);
    call_.param.hPrinter = printer_;
    call_.param.pPublicDM = &dm_;
    call_.param.pOEMDM = record_.data();
    call_.info = PROPSHEETUI_INFO{};
    call_.info.cbSize = sizeof(PROPSHEETUI_INFO);
    call_.info.Version = PROPSHEETUI_INFO_VERSION;
    call_.info.lParamInit = reinterpret_cast<LPARAM>(&call_.param);
    Stand::SheetHostRun run;
    run.call = &call_;
    run.plugin = [this](WORD reason, LPARAM l) {
      call_.info.Reason = reason;
      return ui_->DocumentPropertySheets(&call_.info, l);
    };
    EXPECT_EQ(Stand::Sheets::Run(run), S_OK);
    return call_.sheetResult;
  }
  std::vector<WORD> Reasons() {
    std::vector<WORD> out;
    for (const auto& r : Stand::Sheets::TakeReasons()) out.push_back(r.reason);
    return out;
  }

  HANDLE printer_ = nullptr;
  std::unique_ptr<Stand::PrintCore> core_;
  IOemUI* ui_ = nullptr;
  Stand::SheetCall call_;
  DEVMODEW dm_{};
  std::vector<BYTE> record_;
};

const char* const kTabs[] = {"TAB_Setup", "TAB_Quality", "TAB_Job", "TAB_Finishing", "TAB_PageOutput"};

void ExpectSheetGolden(HWND sheet, const std::string& name) {
  ASSERT_TRUE(Stand::Gdi::SavePng(sheet, RasterTest::BuildPath(name)));
  Stand::Gdi::Picture p;
  ASSERT_TRUE(Stand::Gdi::LoadPng(RasterTest::BuildPath(name), &p));
  std::vector<uint32_t> copy(p.pixels);
  Stand::Gdi::Surface s{reinterpret_cast<BYTE*>(copy.data()), p.width, p.height, 4 * p.width};
  HDC view = Stand::Gdi::CreateSurfaceDC(s, POINT{0, 0}, RECT{0, 0, p.width, p.height});
  RasterTest::ExpectGolden(view, name);
  DeleteDC(view);
}

TEST_F(SheetHostTest, TheFiveDocumentTabsApplyInOrderOnOk) {
  std::vector<Stand::Ui::Step> steps;
  for (int i = 0; i < 5; ++i)
    steps.push_back(Stand::Ui::CallStep([i](HWND sheet) {
      EXPECT_TRUE(SendMessageW(sheet, PSM_SETCURSEL, static_cast<WPARAM>(i), 0));
      Stand::Ui::PumpUntilIdle();
      ExpectSheetGolden(sheet, std::string("p5_docprop_") + kTabs[i] + ".png");
    }));
  steps.push_back(Stand::Ui::CallStep([](HWND sheet) { SendMessageW(sheet, PSM_SETCURSEL, 0, 0); }));
  steps.push_back(Stand::Ui::PickStep(102, 1));
  steps.push_back(Stand::Ui::CallStep([](HWND sheet) {
    WCHAR text[16] = {};
    GetDlgItemTextW(PropSheet_GetCurrentPageHwnd(sheet), 102, text, 16);
    EXPECT_EQ(std::u16string(text), u"A5");
  }));
  steps.push_back(Stand::Ui::ClickStep(IDOK));
  Stand::Ui::ScriptSteps(steps);
  EXPECT_EQ(RunDocumentSheet(), 1);
  EXPECT_EQ(g_titles, (std::vector<std::u16string>{u"TAB_Setup", u"TAB_Quality", u"TAB_Job", u"TAB_Finishing",
                                                   u"TAB_PageOutput"}));
  EXPECT_EQ(g_log, (std::vector<std::string>{"apply TAB_Setup", "apply TAB_Quality", "apply TAB_Job",
                                             "apply TAB_Finishing", "apply TAB_PageOutput"}));
  std::vector<WORD> want{PROPSHEETUI_REASON_INIT, PROPSHEETUI_REASON_GET_INFO_HEADER};
  for (int i = 0; i < 5; ++i) want.push_back(PROPSHEETUI_REASON_SET_RESULT);
  want.push_back(PROPSHEETUI_REASON_DESTROY);
  EXPECT_EQ(Reasons(), want);
  EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);
}

TEST_F(SheetHostTest, CancelResetsThePagesAndReportsNoResult) {
  Stand::Ui::ScriptSteps({Stand::Ui::CallStep([](HWND sheet) { SendMessageW(sheet, PSM_SETCURSEL, 2, 0); }),
                          Stand::Ui::ClickStep(IDCANCEL)});
  EXPECT_EQ(RunDocumentSheet(), 0);
  EXPECT_EQ(g_log, (std::vector<std::string>{"reset TAB_Setup", "reset TAB_Job"}));
  EXPECT_EQ(Reasons(), (std::vector<WORD>{PROPSHEETUI_REASON_INIT, PROPSHEETUI_REASON_GET_INFO_HEADER,
                                          PROPSHEETUI_REASON_DESTROY}));
}

}  // namespace
