// The dialog framework and the feature dialogs from the sheet the print core
// opens: what a description, a stored value or a late answer of the system
// may do to a running sheet without taking the printing program down or
// losing what the user chose.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "stand/clock.h"
#include "stand/htmlhelp.h"
#include "stand/kernel.h"
#include "stand/machine.h"
#include "stand/printcore.h"
#include "stand/printcore_plugin.h"
#include "stand/spooler.h"
#include "stand/testing.h"
#include "stand/ui.h"
#include "win/prsht.h"
#include "win/spool.h"
#include "win/text.h"
#include "win/ui.h"

namespace {

constexpr int kSpecialPagesTab = 5;
constexpr int kSpecialPagesHelp = 1008;

using CanUnloadNowFn = HRESULT (*)();

class DialogSafetyTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    Start(QV_SAMPLE_PRINTER_DIR);
  }
  void Start(const std::string& folder) {
    plugin_.reset();
    core_.reset();
    if (printer_) ClosePrinter(printer_);
    printer_ = nullptr;
    Stand::PrinterInstall p;
    p.name = u"QV Sample";
    p.driverFolder = folder;
    ASSERT_EQ(Stand::InstallPrinter(p), 0u);
    PRINTER_DEFAULTSW d{nullptr, nullptr, PRINTER_ALL_ACCESS};
    std::u16string name = u"QV Sample";
    ASSERT_TRUE(OpenPrinterW(name.data(), &printer_, &d));
    std::string error;
    core_ = Stand::PrintCore::FromFile(Stand::CoreKind::HostBased, folder + "/qvsample.gpd", &error);
    ASSERT_TRUE(core_) << error;
    core_->SetPrinter(printer_, nullptr, u"QV Sample");
    HRESULT hr = E_FAIL;
    DWORD loadError = 0;
    plugin_ = Stand::CorePlugin::LoadUserInterface(*core_, printer_, &hr, &loadError);
    ASSERT_TRUE(plugin_) << std::hex << hr << " " << std::dec << loadError;
    Stand::TakeComPropSheetCalls();
  }
  void TearDown() override {
    Stand::Help::ReleaseViewers();
    plugin_.reset();
    core_.reset();
    if (printer_) ClosePrinter(printer_);
    MachineTest::TearDown();
  }
  INT_PTR RunDocumentSheet() {
    call_ = Stand::SheetCall{};
    EXPECT_EQ(plugin_->DocumentPropertySheets(call_), S_OK);
    return call_.sheetResult;
  }

  HANDLE printer_ = nullptr;
  std::unique_ptr<Stand::PrintCore> core_;
  std::unique_ptr<Stand::CorePlugin> plugin_;
  Stand::SheetCall call_;
};

// A copy of the sample printer under the machine folder whose layout
// description has `from` replaced by `to` (once, where it must be).
std::string SampleWithLayout(const std::string& machine, const std::string& name, const std::string& from,
                             const std::string& to) {
  const std::filesystem::path copy = machine + "/" + name;
  std::filesystem::copy(QV_SAMPLE_PRINTER_DIR, copy, std::filesystem::copy_options::recursive);
  const std::string file = (copy / "qvsample.dxdt").string();
  std::string layout = Stand::ReadFile(file);
  const size_t at = layout.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) layout.replace(at, from.size(), to);
  Stand::WriteFile(file, layout);
  return copy.string();
}

HWND ToTab(HWND sheet, int tab) {
  SendMessageW(sheet, PSM_SETCURSEL, static_cast<WPARAM>(tab), 0);
  Stand::Ui::PumpUntilIdle();
  return PropSheet_GetCurrentPageHwnd(sheet);
}

// The help viewer still blocks when the sheet closes and the core releases
// the plug-in: the module stays until the worker that waits for the viewer
// has left it, and goes at the next release after that.
TEST_F(DialogSafetyTest, AHelpViewerAnsweringAfterThePluginWasReleasedFindsItsModuleLoaded) {
  Stand::SetClockMode(Stand::ClockMode::AutoAdvance);
  const uint64_t mark = Stand::ThreadsMark();
  Stand::Help::TakeHtmlHelpCalls();
  Stand::Ui::ScriptSteps({Stand::Ui::CallStep([](HWND sheet) {
                            ToTab(sheet, kSpecialPagesTab);
                            Stand::Help::ScriptViewer(Stand::Help::Viewer::Blocks);
                          }),
                          Stand::Ui::ClickStep(kSpecialPagesHelp), Stand::Ui::CallStep([](HWND) {
                            Stand::Ui::PumpUntilIdle();
                            EXPECT_EQ(Stand::Help::BlockedViewers(), 1u);
                          }),
                          Stand::Ui::ClickStep(IDOK)});
  ASSERT_EQ(RunDocumentSheet(), 1);
  EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);
  ASSERT_EQ(Stand::Help::TakeHtmlHelpCalls().size(), 1u);

  HMODULE module = plugin_->Module();
  auto canUnloadNow = reinterpret_cast<CanUnloadNowFn>(GetProcAddress(module, "DllCanUnloadNow"));
  ASSERT_TRUE(canUnloadNow);
  plugin_->Detach();
  ASSERT_FALSE(plugin_->ModuleFreed());
  EXPECT_EQ(canUnloadNow(), S_FALSE);

  Stand::Help::ReleaseViewers();
  ASSERT_TRUE(Stand::WaitThreadsEndedSince(mark, 10000));
  EXPECT_EQ(canUnloadNow(), S_OK);
  plugin_->Detach();
  EXPECT_TRUE(plugin_->ModuleFreed());
}

// Two layout elements on one dialog item: the second control leaves the
// window to the first (and says so in the trace) instead of taking over the
// window's user data and calling itself as the "old" procedure for ever.
struct SharedItemCase {
  const char* name;
  const char* element;  // the element's own "*Resource:" line
  const char* item;     // the item of the earlier control it is moved onto
  const char* refused;  // the control that leaves the item alone
};

class SharedItemTest : public DialogSafetyTest, public ::testing::WithParamInterface<SharedItemCase> {};

TEST_P(SharedItemTest, TheSecondControlOnAnItemLeavesItToTheFirstAndTheSheetRuns) {
  const SharedItemCase& c = GetParam();
  const std::string from = std::string(c.element) + "\n        *Resource: QVS_LAY.";
  const size_t cut = std::string(c.element).size();
  std::string to = from.substr(0, cut) + "\n        *Resource: QVS_LAY." + c.item + "\n        //";
  Start(SampleWithLayout(Machine(), c.name, from, to));
  Stand::TakeDebugOutput();
  const int shared = std::stoi(c.item);
  Stand::Ui::ScriptSteps({Stand::Ui::CallStep([shared](HWND sheet) {
                            HWND page = PropSheet_GetCurrentPageHwnd(sheet);
                            // Painted and moved over: every message reaches the item.
                            InvalidateRect(page, nullptr, TRUE);
                            UpdateWindow(page);
                            HWND item = GetDlgItem(page, shared);
                            SendMessageW(item, WM_MOUSEMOVE, 0, MAKELPARAM(2, 2));
                            Stand::Ui::PumpUntilIdle();
                          }),
                          Stand::Ui::ClickStep(IDOK)});
  EXPECT_EQ(RunDocumentSheet(), 1);
  EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);
  const std::u16string trace = Stand::TakeDebugOutput();
  const std::string line = std::string("Control ") + c.refused + ": item " + c.item +
                           " already belongs to another control, not subclassed.\n";
  EXPECT_NE(trace.find(std::u16string(line.begin(), line.end())), std::u16string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Sample, SharedItemTest,
    ::testing::Values(
        // The layered page picture moved onto the orientation's picture.
        SharedItemCase{"two_pictures", "*Feature: PagePicture", "117", "BMP_PageLayers"},
        // The orientation's picture moved onto the custom-form button.
        SharedItemCase{"picture_on_button", "    *Bitmap: BMP_Orientation\n    {\n        *Feature: Orientation",
                       "120", "BMP_Orientation"}),
    [](const ::testing::TestParamInfo<SharedItemCase>& info) { return std::string(info.param.name); });

// "Select Paper..." of the cover dialog opens its menu under the paper
// summary beside it, not at the button's corner.
TEST_F(DialogSafetyTest, TheSelectPaperMenuOpensUnderItsSummary) {
  constexpr int kAddCovers = 1009, kCoverSummary = 1102, kCoverSelectPaper = 1103;
  Stand::Ui::TakeMenus();
  Stand::Ui::ScriptSteps({Stand::Ui::CallStep([](HWND sheet) { ToTab(sheet, kSpecialPagesTab); }),
                          Stand::Ui::ClickStep(kAddCovers),
                          Stand::Ui::CallStep([](HWND) { Stand::Ui::ScriptMenuChoice(0); }),
                          Stand::Ui::ClickStep(kCoverSelectPaper),
                          Stand::Ui::CallStep([](HWND dialog) {
                            Stand::Ui::PumpUntilIdle();
                            const std::vector<Stand::Ui::MenuRecord> menus = Stand::Ui::TakeMenus();
                            ASSERT_EQ(menus.size(), 1u);
                            RECT summary{}, button{};
                            GetWindowRect(GetDlgItem(dialog, kCoverSummary), &summary);
                            GetWindowRect(GetDlgItem(dialog, kCoverSelectPaper), &button);
                            EXPECT_NE(summary.left, button.left);
                            EXPECT_EQ(menus[0].at.x, summary.left);
                            EXPECT_EQ(menus[0].at.y, summary.bottom);
                          }),
                          Stand::Ui::ClickStep(IDCANCEL), Stand::Ui::ClickStep(IDCANCEL)});
  EXPECT_EQ(RunDocumentSheet(), 0);
  EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);
}

}  // namespace
