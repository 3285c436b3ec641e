// The sample printer's document sheet end to end through the platform's
// sheet host: uikit's sheet object has the dialog framework make one page
// per "DOCPROP" tab over the tab's "*Resource:" template with its
// controls, the script shows every tab, turns the page on TAB_Setup and
// presses OK or Cancel; the pages report their result back to uikit.
#include <gtest/gtest.h>

#include "../../platform/gdi/raster_test_support.h"
#include "OemUI.h"
#include "interpreter.h"
#include "qvhost_testing.h"
#include "SettingsAccess.h"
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

class SheetHostTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    Stand::TakeComPropSheetCalls();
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
  // The pages' results as the sheet callback got them.
  static std::vector<LPARAM> ResultsReported() {
    std::vector<LPARAM> out;
    for (const auto& c : Stand::TakeComPropSheetCalls())
      if (c.function == CPSFUNC_SET_RESULT) out.push_back(c.lParam2);
    return out;
  }
  // A setting of the open sheet, read through the plug-in's own access.
  std::string SheetValue(const std::string& feature) {
    void* p = nullptr;
    std::string value;
    if (SUCCEEDED(ui_->QueryInterface(IID_IQvSettingsAccess, &p)) && p) {
      auto* access = static_cast<IQvSettingsAccess*>(p);
      if (IDataMgr* data = access->SheetDataManager()) data->GetValue(feature, value);
      access->Release();
    }
    return value;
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
  steps.push_back(Stand::Ui::ClickStep(107));
  steps.push_back(Stand::Ui::CallStep([this](HWND sheet) {
    Stand::Ui::PumpUntilIdle();
    EXPECT_EQ(SheetValue("Orientation"), "Landscape");
    HWND page = PropSheet_GetCurrentPageHwnd(sheet);
    EXPECT_EQ(SendDlgItemMessageW(page, 107, BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(SendDlgItemMessageW(page, 106, BM_GETCHECK, 0, 0), BST_UNCHECKED);
  }));
  steps.push_back(Stand::Ui::ClickStep(IDOK));
  Stand::Ui::ScriptSteps(steps);
  EXPECT_EQ(RunDocumentSheet(), 1);
  // Every page accepted: one result per page, each CPSUI_OK.
  EXPECT_EQ(ResultsReported(), (std::vector<LPARAM>(5, CPSUI_OK)));
  std::vector<WORD> want{PROPSHEETUI_REASON_INIT, PROPSHEETUI_REASON_GET_INFO_HEADER};
  for (int i = 0; i < 5; ++i) want.push_back(PROPSHEETUI_REASON_SET_RESULT);
  want.push_back(PROPSHEETUI_REASON_DESTROY);
  EXPECT_EQ(Reasons(), want);
  EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);
}

TEST_F(SheetHostTest, CancelReportsNoResultAndKeepsTheDeviceMode) {
  Stand::Ui::ScriptSteps({Stand::Ui::ClickStep(107), Stand::Ui::CallStep([this](HWND sheet) {
                            Stand::Ui::PumpUntilIdle();
                            EXPECT_EQ(SheetValue("Orientation"), "Landscape");
                            SendMessageW(sheet, PSM_SETCURSEL, 2, 0);
                          }),
                          Stand::Ui::ClickStep(IDCANCEL)});
  EXPECT_EQ(RunDocumentSheet(), 0);
  EXPECT_TRUE(ResultsReported().empty());
  EXPECT_EQ(Reasons(), (std::vector<WORD>{PROPSHEETUI_REASON_INIT, PROPSHEETUI_REASON_GET_INFO_HEADER,
                                          PROPSHEETUI_REASON_DESTROY}));
}

// A case that also prints through qvhost in this process: the plug-ins the
// command loads keep process-long caches that its unloading leaves
// unreachable, so the leak check passes over the case's own thread until
// its machine is gone (as the qvhost command cases do).
class SheetHostPrintTest : public SheetHostTest {
 protected:
  void SetUp() override {
    if (__lsan_disable) __lsan_disable();
    SheetHostTest::SetUp();
  }
  void TearDown() override {
    SheetHostTest::TearDown();
    if (__lsan_enable) __lsan_enable();
  }
};

// A paper chosen by its button on the setup page reaches the device mode
// that the sheet hands back, and the job printed with it.
TEST_F(SheetHostPrintTest, APaperSizeChosenByItsButtonReachesTheReturnedDeviceModeAndThePrintedPage) {
  Stand::Ui::ScriptSteps({Stand::Ui::CallStep([this](HWND sheet) {
                            HWND page = PropSheet_GetCurrentPageHwnd(sheet);
                            // Buttons in option order: Letter, Legal, A4, A5, Env 10.
                            EXPECT_EQ(SendDlgItemMessageW(page, 114, BM_GETCHECK, 0, 0), BST_CHECKED);
                            WCHAR text[64] = {};
                            GetDlgItemTextW(page, 115, text, 64);
                            EXPECT_EQ(std::u16string(text), u"A5");
                          }),
                          Stand::Ui::ClickStep(115), Stand::Ui::CallStep([this](HWND sheet) {
                            Stand::Ui::PumpUntilIdle();
                            EXPECT_EQ(SheetValue("PaperSize"), "A5");
                            HWND page = PropSheet_GetCurrentPageHwnd(sheet);
                            EXPECT_EQ(SendDlgItemMessageW(page, 115, BM_GETCHECK, 0, 0), BST_CHECKED);
                            EXPECT_EQ(SendDlgItemMessageW(page, 114, BM_GETCHECK, 0, 0), BST_UNCHECKED);
                          }),
                          Stand::Ui::ClickStep(IDOK)});
  EXPECT_EQ(RunDocumentSheet(), 1);
  // Only the page that was shown is applied.
  EXPECT_EQ(ResultsReported(), (std::vector<LPARAM>{CPSUI_OK}));
  const std::vector<BYTE>& result = core_->CurrentDevmode();
  ASSERT_GE(result.size(), sizeof(DEVMODEW));
  EXPECT_EQ(reinterpret_cast<const DEVMODEW*>(result.data())->dmPaperSize, DMPAPER_A5);
  EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);

  // Printing preferences: the spooler keeps the accepted device mode as
  // this user's; a job printed afterwards is on A5.
  std::vector<BYTE> stored = result;
  PRINTER_INFO_9W info{reinterpret_cast<DEVMODEW*>(stored.data())};
  ASSERT_TRUE(SetPrinterW(printer_, 9, reinterpret_cast<BYTE*>(&info), 0));
  const std::string file = Machine() + "/a5.pxl";
  QvHostTesting::Output o = QvHostTesting::RunInProcess({"print", "--printer", "QV Sample", "--out", file});
  ASSERT_EQ(o.code, 0) << o.err;
  const std::string job = QvHostTesting::Slurp(file);
  const Qvpf::Testing::RenderedPage page =
      Qvpf::Testing::RenderFirstPage(std::vector<uint8_t>(job.begin(), job.end()), 100);
  ASSERT_TRUE(page.ok) << page.error;
  EXPECT_EQ(page.diagnostics, "");
  // 148 x 210 mm at 100 dpi.
  EXPECT_NEAR(page.width, 583, 1);
  EXPECT_NEAR(page.height, 827, 1);
}

}  // namespace
