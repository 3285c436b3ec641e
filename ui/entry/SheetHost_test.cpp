// The sample printer's document sheet end to end, as the print core runs
// it: the core loads uikit from the driver directory and makes the sheet
// call, the platform's sheet host runs the sheet; the dialog framework makes
// one page per "DOCPROP" tab over the tab's "*Resource:" template, the
// script shows every tab, turns the orientation on TAB_Setup and presses OK
// or Cancel; the pages report their results back to uikit, which writes the
// device mode the core keeps.
#include <gtest/gtest.h>
#include <cxxabi.h>
#include <iconv.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <map>
#include <string_view>

#include "../../platform/gdi/raster_test_support.h"
#include "CaptionFitTestSupport.h"
#include "interpreter.h"
#include "qvhost_testing.h"
#include "stand/comdlg.h"
#include "session.h"
#include "sample_document.h"
#include "RegisterForm.h"
#include "ControlCatalogue.h"
#include "WatermarkPreview.h"
#include "DspBasic.h"
#include "LayoutQuery.h"
#include "pjl/PjlJobHeader.h"
#include "SPListModel.h"
#include "stand/gdi.h"
#include "stand/htmlhelp.h"
#include "stand/machine.h"
#include "stand/kernel.h"
#include "credential.h"
#include "stand/printcore.h"
#include "stand/script.h"
#include "stand/printcore_plugin.h"
#include "stand/printui.h"
#include "stand/sheets.h"
#include "stand/spooler.h"
#include "stand/sysinfo.h"
#include "stand/testing.h"
#include "stand/tooltips.h"
#include "stand/ui.h"
#include "win/commctrl.h"
#include "win/prsht.h"
#include "win/spool.h"
#include "win/ui.h"
#include "storage/CurrentUserRegAccess.h"
#include "util/StringUtil.h"
#include "util/PrinterUtil.h"
#include "fonts/FontSubstitute.h"
#include "Customization.h"

namespace {

class SheetHostTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    Start(QV_SAMPLE_PRINTER_DIR, nullptr, true);
  }
  // The printer installed from `folder` (on `port` when given), its core
  // and uikit loaded. A case's first start (`kept`) takes the machine the
  // program's first install of the sample made.
  void Start(const std::string& folder, const char16_t* port = nullptr, bool kept = false) {
    plugin_.reset();
    core_.reset();
    if (printer_) ClosePrinter(printer_);
    printer_ = nullptr;
    Stand::TakeComPropSheetCalls();
    Stand::PrinterInstall p;
    p.name = u"QV Sample";
    p.driverFolder = folder;
    if (port) p.port = port;
    if (kept)
      QvHostTesting::InstallKept(Machine(), "QV Sample", [&] { return Stand::InstallPrinter(p) == 0u; });
    else
      ASSERT_EQ(Stand::InstallPrinter(p), 0u);
    PRINTER_DEFAULTSW d{nullptr, nullptr, PRINTER_ALL_ACCESS};
    std::u16string name = u"QV Sample";
    ASSERT_TRUE(OpenPrinterW(name.data(), &printer_, &d));
    std::string error;
    // The PostScript sibling brings its own core description.
    const bool postScript = std::filesystem::exists(folder + "/qvsampleps.ppd");
    core_ = postScript ? Stand::PrintCore::FromFile(Stand::CoreKind::PostScript, folder + "/qvsampleps.ppd", &error)
                       : Stand::PrintCore::FromFile(Stand::CoreKind::HostBased, folder + "/qvsample.gpd", &error);
    ASSERT_TRUE(core_) << error;
    core_->SetPrinter(printer_, nullptr, u"QV Sample");
    HRESULT hr = E_FAIL;
    DWORD loadError = 0;
    plugin_ = Stand::CorePlugin::LoadUserInterface(*core_, printer_, &hr, &loadError);
    ASSERT_TRUE(plugin_) << std::hex << hr << " " << std::dec << loadError;
    Stand::Sheets::TakeReasons();
    Stand::TakeComPropSheetCalls();
  }
  // The printer deleted, with its data and the default settings stored
  // there, and installed again from `folder`: a copy whose description
  // has other defaults shows its own.
  void StartAnew(const std::string& folder) {
    plugin_.reset();
    core_.reset();
    if (printer_) {
      EXPECT_TRUE(DeletePrinter(printer_));
      ClosePrinter(printer_);
      printer_ = nullptr;
    }
    Start(folder);
  }
  void TearDown() override {
    plugin_.reset();
    core_.reset();
    if (printer_) ClosePrinter(printer_);
    MachineTest::TearDown();
  }
  // The document sheet call as the core makes it, run by the host.
  INT_PTR RunDocumentSheet() {
    call_ = Stand::SheetCall{};
    EXPECT_EQ(plugin_->DocumentPropertySheets(call_), S_OK);
    return call_.sheetResult;
  }
  // Printing preferences as the printer folder opens them: the platform
  // loads the printer's core and plug-in, runs the sheet over this user's
  // settings and stores what OK (or Apply) accepts as this user's device
  // mode. Answers PropertySheetW's result.
  INT_PTR RunPreferences() {
    outcome_ = Stand::PrinterUi::SheetOutcome{};
    EXPECT_EQ(Stand::PrinterUi::PrintingPreferences(nullptr, u"QV Sample", &outcome_), 0u);
    return outcome_.sheetResult;
  }
  // This user's device mode as the spooler keeps it (level 9); empty when
  // none is stored.
  std::vector<BYTE> StoredUserDevmode() {
    DWORD needed = 0;
    GetPrinterW(printer_, 9, nullptr, 0, &needed);
    if (needed < sizeof(PRINTER_INFO_9W)) return {};
    std::vector<BYTE> info(needed);
    if (!GetPrinterW(printer_, 9, info.data(), needed, &needed)) return {};
    const DEVMODEW* dm = reinterpret_cast<PRINTER_INFO_9W*>(info.data())->pDevMode;
    if (!dm) return {};
    const BYTE* p = reinterpret_cast<const BYTE*>(dm);
    return std::vector<BYTE>(p, p + dm->dmSize + dm->dmDriverExtra);
  }
  static DEVMODEW PublicOf(const std::vector<BYTE>& dm) {
    DEVMODEW pub{};
    if (dm.size() >= sizeof(DEVMODEW)) std::memcpy(&pub, dm.data(), sizeof pub);
    return pub;
  }
  // The pages' results as the sheet callback got them.
  static std::vector<LPARAM> ResultsReported() {
    std::vector<LPARAM> out;
    for (const auto& c : Stand::TakeComPropSheetCalls())
      if (c.function == CPSFUNC_SET_RESULT) out.push_back(c.lParam2);
    return out;
  }
  // The public part of the device mode the core keeps.
  DEVMODEW Public() {
    std::vector<BYTE>& dm = core_->CurrentDevmode();
    DEVMODEW pub{};
    if (dm.size() >= sizeof(DEVMODEW)) std::memcpy(&pub, dm.data(), sizeof pub);
    return pub;
  }
  short Orientation() { return Public().dmOrientation; }
  std::vector<WORD> Reasons() {
    std::vector<WORD> out;
    for (const auto& r : Stand::Sheets::TakeReasons()) out.push_back(r.reason);
    return out;
  }

  HANDLE printer_ = nullptr;
  std::unique_ptr<Stand::PrintCore> core_;
  std::unique_ptr<Stand::CorePlugin> plugin_;
  Stand::SheetCall call_;
  Stand::PrinterUi::SheetOutcome outcome_;
};

constexpr const char* kTabs[] = {"TAB_Setup",      "TAB_Quality",           "TAB_Job",
                              "TAB_Finishing",  "TAB_PageOutput",        "TAB_T010_SpecialPages",
                              "TAB_T014_WatermarkForm", "TAB_T003_PaperOutput", "TAB_T017_ImageQuality",
                              "TAB_T006_LayoutWatermark", "TAB_T007_Advanced"};
constexpr int kTabCount = static_cast<int>(std::size(kTabs));
constexpr int kAdvancedTab = [] {
  for (int i = 0; i < kTabCount; ++i)
    if (std::string_view(kTabs[i]) == "TAB_T007_Advanced") return i;
  return -1;
}();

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

TEST_F(SheetHostTest, TheDocumentTabsApplyInOrderOnOk) {
  std::vector<Stand::Ui::Step> steps;
  for (int i = 0; i < kTabCount; ++i)
    steps.push_back(Stand::Ui::CallStep([i](HWND sheet) {
      EXPECT_TRUE(SendMessageW(sheet, PSM_SETCURSEL, static_cast<WPARAM>(i), 0));
      Stand::Ui::PumpUntilIdle();
      ExpectSheetGolden(sheet, std::string("p5_docprop_") + kTabs[i] + ".png");
    }));
  steps.push_back(Stand::Ui::CallStep([](HWND sheet) { SendMessageW(sheet, PSM_SETCURSEL, 0, 0); }));
  steps.push_back(Stand::Ui::ClickStep(107));
  steps.push_back(Stand::Ui::CallStep([](HWND sheet) {
    Stand::Ui::PumpUntilIdle();
    HWND page = PropSheet_GetCurrentPageHwnd(sheet);
    EXPECT_EQ(SendDlgItemMessageW(page, 107, BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(SendDlgItemMessageW(page, 106, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    // "A5" picked in the paper-size box as the user does: the selection,
    // then the notification the box sends its page.
    HWND combo = GetDlgItem(page, 102);
    ASSERT_GE(SendMessageW(combo, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"A5")), 0);
    SendMessageW(page, WM_COMMAND, MAKEWPARAM(102, CBN_SELENDOK), reinterpret_cast<LPARAM>(combo));
    Stand::Ui::PumpUntilIdle();
    WCHAR shown[32] = {};
    GetWindowTextW(combo, shown, 32);
    EXPECT_EQ(std::u16string(shown), u"A5");
    EXPECT_EQ(SendDlgItemMessageW(page, 115, BM_GETCHECK, 0, 0), BST_CHECKED);  // the paper buttons follow
  }));
  steps.push_back(Stand::Ui::ClickStep(IDOK));
  Stand::Ui::ScriptSteps(steps);
  EXPECT_EQ(Orientation(), DMORIENT_PORTRAIT);
  EXPECT_EQ(RunDocumentSheet(), 1);
  // The accepted settings are the core's device mode now.
  EXPECT_EQ(Orientation(), DMORIENT_LANDSCAPE);
  EXPECT_EQ(Public().dmPaperSize, DMPAPER_A5);
  // Every page accepted: one result per page, each CPSUI_OK.
  EXPECT_EQ(ResultsReported(), (std::vector<LPARAM>(kTabCount, CPSUI_OK)));
  std::vector<WORD> want{PROPSHEETUI_REASON_INIT, PROPSHEETUI_REASON_GET_INFO_HEADER};
  for (int i = 0; i < kTabCount; ++i) want.push_back(PROPSHEETUI_REASON_SET_RESULT);
  want.push_back(PROPSHEETUI_REASON_DESTROY);
  EXPECT_EQ(Reasons(), want);
  EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);
}

// What a user sees of each document tab: every visible box, check box and
// button says what it is for. A check box, radio button, group box or push
// button has a caption; a combo box, edit box or list has a caption of its
// own to its left on its row, or stands inside a group box with one; a
// combo box offers something.
struct UnlabelledControl {
  int id;
  std::string what;
};
std::vector<UnlabelledControl> UnlabelledControls(HWND page) {
  struct Shown {
    HWND window;
    std::u16string klass, text;
    LONG style;
    RECT rect;
  };
  std::vector<Shown> shown;
  for (HWND child = GetWindow(page, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    if (!IsWindowVisible(child)) continue;
    WCHAR klass[64] = {}, text[256] = {};
    GetClassNameW(child, klass, 64);
    for (WCHAR& ch : klass) ch = ch >= u'A' && ch <= u'Z' ? static_cast<WCHAR>(ch + 32) : ch;
    GetWindowTextW(child, text, 256);
    RECT r{};
    GetWindowRect(child, &r);
    MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&r), 2);
    shown.push_back({child, std::u16string(klass), std::u16string(text),
                     static_cast<LONG>(GetWindowLongW(child, GWL_STYLE)), r});
  }
  auto labelled = [&](const Shown& box) {
    for (const Shown& other : shown) {
      if (other.text.empty()) continue;
      const bool sameRow = other.rect.top < box.rect.bottom && box.rect.top < other.rect.bottom;
      if (other.klass == u"static" && sameRow && other.rect.right <= box.rect.left + 2) return true;
      // A caption over a narrow box of a column.
      const bool sameColumn = other.rect.left < box.rect.right && box.rect.left < other.rect.right;
      if (other.klass == u"static" && sameColumn && other.rect.bottom <= box.rect.top + 2 &&
          box.rect.top - other.rect.bottom < 8)
        return true;
      const bool group = other.klass == u"button" && (other.style & 0xF) == BS_GROUPBOX;
      if (group && other.rect.left <= box.rect.left && box.rect.right <= other.rect.right &&
          other.rect.top <= box.rect.top && box.rect.bottom <= other.rect.bottom)
        return true;
    }
    return false;
  };
  std::vector<UnlabelledControl> out;
  for (const Shown& c : shown) {
    const int id = GetDlgCtrlID(c.window);
    if (c.klass == u"button" && c.text.empty() && (c.style & 0xF) != BS_OWNERDRAW)
      out.push_back({id, "a button without a caption"});
    // A read-only summary box says what it shows in its text.
    const bool summary = c.klass == u"edit" && (c.style & ES_READONLY) && !c.text.empty();
    if (!summary && (c.klass == u"combobox" || c.klass == u"edit" || c.klass == u"listbox")) {
      if (!labelled(c)) out.push_back({id, "a box without a label"});
      if (c.klass == u"combobox" && SendMessageW(c.window, CB_GETCOUNT, 0, 0) <= 0)
        out.push_back({id, "an empty combo box"});
    }
  }
  return out;
}

TEST_F(SheetHostTest, EveryControlOfEveryDocumentTabIsLabelled) {
  std::vector<Stand::Ui::Step> steps;
  for (int i = 0; i < kTabCount; ++i)
    steps.push_back(Stand::Ui::CallStep([i](HWND sheet) {
      ASSERT_TRUE(SendMessageW(sheet, PSM_SETCURSEL, static_cast<WPARAM>(i), 0));
      Stand::Ui::PumpUntilIdle();
      for (const UnlabelledControl& c : UnlabelledControls(PropSheet_GetCurrentPageHwnd(sheet)))
        ADD_FAILURE() << kTabs[i] << ": control " << c.id << " is " << c.what;
    }));
  steps.push_back(Stand::Ui::ClickStep(IDCANCEL));
  Stand::Ui::ScriptSteps(steps);
  RunDocumentSheet();
  EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);
}

// The Paper/Output tab as the print core opens it: every catalogue name the
// layout lists under it is in the control list once, as the class of the
// name's first row that makes one; OK, after the orientation is turned on
// the first tab, still commits the device mode.
TEST_F(SheetHostTest, ThePaperOutputTabsControlsAreTheCataloguesClasses) {
  auto classOf = [](const Qvpf::CCtrlBase& control) {
    int status = 0;
    char* text = abi::__cxa_demangle(typeid(control).name(), nullptr, nullptr, &status);
    std::string name = status == 0 && text ? text : typeid(control).name();
    std::free(text);
    return name.rfind("Qvpf::", 0) == 0 ? name.substr(6) : name;
  };
  auto rowOf = [](const std::string& name) -> const Qvpf::CatalogueEntry* {
    for (const Qvpf::CatalogueEntry& e : Qvpf::ControlCatalogue())
      if (e.name == name && e.make) return &e;
    return nullptr;
  };
  int checked = 0;
  std::vector<Stand::Ui::Step> steps;
  steps.push_back(Stand::Ui::CallStep([&](HWND sheet) {
    const int index = static_cast<int>(std::find(std::begin(kTabs), std::end(kTabs),
                                                 std::string_view("TAB_T003_PaperOutput")) - std::begin(kTabs));
    ASSERT_LT(index, kTabCount);
    EXPECT_TRUE(SendMessageW(sheet, PSM_SETCURSEL, static_cast<WPARAM>(index), 0));
    Stand::Ui::PumpUntilIdle();
    HWND page = PropSheet_GetCurrentPageHwnd(sheet);
    auto* tab = reinterpret_cast<Qvpf::CDspBasic*>(GetWindowLongPtrW(page, DWLP_USER));
    ASSERT_NE(tab, nullptr);
    std::map<std::string, std::string> made;
    for (const auto& control : tab->Controls()) {
      SCOPED_TRACE(control->GetName());
      EXPECT_EQ(made.count(control->GetName()), 0u) << "made twice";
      made[control->GetName()] = classOf(*control);
    }
    std::list<std::string> names;
    ASSERT_TRUE(Qvpf::LayoutChildren(tab->GetDataMgr(), "TAB_T003_PaperOutput", names));
    for (const std::string& name : names) {
      const Qvpf::CatalogueEntry* row = rowOf(name);
      if (!row) continue;
      SCOPED_TRACE(name);
      ASSERT_EQ(made.count(name), 1u) << "not in the control list";
      EXPECT_EQ(made[name], row->className);
      ++checked;
    }
  }));
  steps.push_back(Stand::Ui::CallStep([](HWND sheet) { SendMessageW(sheet, PSM_SETCURSEL, 0, 0); }));
  steps.push_back(Stand::Ui::ClickStep(107));
  steps.push_back(Stand::Ui::ClickStep(IDOK));
  Stand::Ui::ScriptSteps(steps);
  EXPECT_EQ(Orientation(), DMORIENT_PORTRAIT);
  EXPECT_EQ(RunDocumentSheet(), 1);
  EXPECT_GE(checked, 11);
  EXPECT_EQ(Orientation(), DMORIENT_LANDSCAPE);
  // The two pages made, the first and this one, accept.
  EXPECT_EQ(ResultsReported(), (std::vector<LPARAM>(2, CPSUI_OK)));
  EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);
}

// Every setting as this user's stores give it to the next sheet, over the
// user's device mode or over `devmode` when given (as a job printed with that
// device mode reads its settings).
// `kind` 3 reads them as an application's document settings.
std::map<std::string, std::string> StoredSettings(const std::vector<BYTE>* devmode = nullptr, LONG kind = 2) {
  QvHost::PrinterSession session("QV Sample");
  QvHost::DevmodeSource source;
  Qvpf::IDataMgr& data = session.OpenSettings(devmode ? *devmode : session.LoadDevmode(&source), kind);
  std::vector<std::string> features;
  EXPECT_EQ(data.EnumFeatures(features), S_OK);
  std::map<std::string, std::string> values;
  for (const std::string& f : features) {
    // Read from the printer's own id, which the first sheet makes: no
    // setting a sheet stores.
    if (f == "WarningDisplaying") continue;
    std::u16string value;
    if (SUCCEEDED(data.GetSettingW(f, value))) values[f] = Stand::ToUtf8(value);
  }
  return values;
}

// Stores one setting for this user as a sheet's OK stores it: for a feature
// that `qvhost set` does not offer.
void StoreUserSetting(const std::string& feature, const std::string& option) {
  QvHost::PrinterSession session("QV Sample");
  // The printer's identity, which the stores are kept under.
  ASSERT_EQ(session.InitializePrinter(), S_OK);
  QvHost::DevmodeSource source;
  Qvpf::IDataMgr& data = session.OpenSettings(session.LoadDevmode(&source), 2);
  ASSERT_EQ(data.SetValue(feature, option), S_OK);
  // As "qvhost set" stores: the document choices kept per user count with
  // the user's device mode.
  ASSERT_EQ(data.SetValue("PrinterPreference", "True"), S_OK);
  ASSERT_EQ(data.StoreSettings(session.Printer(), 2), S_OK);
  session.StoreUserDevmode(session.Devmode());
}

// The finishing tab's preview follows the tab's own boxes: four pages per
// sheet, long-edge duplex and two staples picked as the user picks them;
// after the pump the preview's pixels equal its golden picture and the
// first status cell's tool tip names the orientation. Cancel stores nothing.
TEST_F(SheetHostTest, TheFinishingPreviewFollowsTheTabsBoxes) {
  const std::map<std::string, std::string> stored = StoredSettings();
  auto pick = [](HWND page, int id, const char16_t* text) {
    HWND combo = GetDlgItem(page, id);
    ASSERT_GE(SendMessageW(combo, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text)), 0)
        << id;
    SendMessageW(page, WM_COMMAND, MAKEWPARAM(id, CBN_SELENDOK), reinterpret_cast<LPARAM>(combo));
    Stand::Ui::PumpUntilIdle();
  };
  Stand::Ui::ScriptSteps(
      {Stand::Ui::CallStep([&](HWND sheet) {
         SendMessageW(sheet, PSM_SETCURSEL, 3, 0);
         Stand::Ui::PumpUntilIdle();
         HWND page = PropSheet_GetCurrentPageHwnd(sheet);
         pick(page, 7172, u"4");
         pick(page, 7173, u"Long Edge");
         pick(page, 7174, u"Two Staples");
         HWND preview = GetDlgItem(page, 7170);
         ASSERT_NE(preview, nullptr);
         EXPECT_TRUE(IsWindowVisible(preview));
         // Two staples leave the sample's output bin where the rules put it.
         WCHAR bin[64] = {};
         GetDlgItemTextW(page, 7175, bin, 64);
         EXPECT_EQ(std::u16string(bin), u"Pages go to the centre tray.");
         ExpectSheetGolden(sheet, "finishing_tab_sheet.png");
         // The preview's own rectangle, compared alone.
         Stand::Gdi::Picture all;
         ASSERT_TRUE(Stand::Gdi::LoadPng(RasterTest::BuildPath("finishing_tab_sheet.png"), &all));
         const RECT r = Stand::Ui::SurfaceRect(preview);
         const int w = r.right - r.left, h = r.bottom - r.top;
         ASSERT_GT(w, 0);
         std::vector<uint32_t> part(static_cast<size_t>(w) * h);
         for (int y = 0; y < h; ++y)
           for (int x = 0; x < w; ++x) part[static_cast<size_t>(y) * w + x] = all.At(r.left + x, r.top + y);
         Stand::Gdi::Surface surface{reinterpret_cast<BYTE*>(part.data()), w, h, 4 * w};
         HDC view = Stand::Gdi::CreateSurfaceDC(surface, POINT{0, 0}, RECT{0, 0, w, h});
         RasterTest::ExpectGolden(view, "finishing_tab_preview.png");
         DeleteDC(view);
         // The tool tip of the orientation cell.
         bool found = false;
         for (HWND tip = FindWindowExW(nullptr, nullptr, u"tooltips_class32", nullptr); tip;
              tip = FindWindowExW(nullptr, tip, u"tooltips_class32", nullptr))
           for (const auto& tool : Stand::Ui::ToolsOf(tip))
             if (tool.id == 23300) {
               found = true;
               EXPECT_EQ(tool.text.rfind(u"Orientation: ", 0), 0u) << Stand::ToUtf8(tool.text);
               EXPECT_FALSE(IsRectEmpty(&tool.rect));
             }
         EXPECT_TRUE(found);
       }),
       Stand::Ui::ClickStep(IDCANCEL)});
  EXPECT_EQ(RunDocumentSheet(), 0);
  EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);
  EXPECT_EQ(StoredSettings(), stored);
}

TEST_F(SheetHostTest, CancelReportsNoResultAndKeepsTheDeviceMode) {
  const std::vector<BYTE> before = core_->CurrentDevmode();
  const std::map<std::string, std::string> stored = StoredSettings();
  ASSERT_FALSE(stored.empty());
  ASSERT_EQ(stored.at("JobOwnerName"), "");
  Stand::Ui::ScriptSteps({Stand::Ui::ClickStep(107), Stand::Ui::CallStep([](HWND sheet) {
                            Stand::Ui::PumpUntilIdle();
                            HWND page = PropSheet_GetCurrentPageHwnd(sheet);
                            EXPECT_EQ(SendDlgItemMessageW(page, 107, BM_GETCHECK, 0, 0), BST_CHECKED);
                            SendMessageW(sheet, PSM_SETCURSEL, 2, 0);
                          }),
                          // A setting the user's registry keeps, typed and then cancelled.
                          Stand::Ui::TypeStep(303, u"someone"), Stand::Ui::ClickStep(IDCANCEL)});
  EXPECT_EQ(RunDocumentSheet(), 0);
  EXPECT_EQ(Orientation(), DMORIENT_PORTRAIT);
  EXPECT_TRUE(ResultsReported().empty());
  EXPECT_EQ(Reasons(), (std::vector<WORD>{PROPSHEETUI_REASON_INIT, PROPSHEETUI_REASON_GET_INFO_HEADER,
                                          PROPSHEETUI_REASON_DESTROY}));
  EXPECT_TRUE(core_->CurrentDevmode() == before);
  EXPECT_EQ(StoredSettings(), stored);
  EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);
}

// A paper chosen by its button on the setup page reaches the device mode
// the core keeps, and a job printed with it as this user's settings is on
// that paper.
TEST_F(SheetHostTest, APaperSizeChosenByItsButtonReachesTheDeviceModeAndThePrintedPage) {
  Stand::Ui::ScriptSteps({Stand::Ui::CallStep([](HWND sheet) {
                            HWND page = PropSheet_GetCurrentPageHwnd(sheet);
                            // Buttons in option order: Letter, Legal, A4, A5, Env 10; a
                            // first use takes the paper of the machine's Letter locale.
                            EXPECT_EQ(SendDlgItemMessageW(page, 112, BM_GETCHECK, 0, 0), BST_CHECKED);
                            WCHAR text[64] = {};
                            GetDlgItemTextW(page, 115, text, 64);
                            EXPECT_EQ(std::u16string(text), u"A5");
                          }),
                          Stand::Ui::ClickStep(115), Stand::Ui::CallStep([](HWND sheet) {
                            Stand::Ui::PumpUntilIdle();
                            HWND page = PropSheet_GetCurrentPageHwnd(sheet);
                            EXPECT_EQ(SendDlgItemMessageW(page, 115, BM_GETCHECK, 0, 0), BST_CHECKED);
                            EXPECT_EQ(SendDlgItemMessageW(page, 112, BM_GETCHECK, 0, 0), BST_UNCHECKED);
                          }),
                          Stand::Ui::ClickStep(IDOK)});
  ASSERT_TRUE(StoredUserDevmode().empty());
  EXPECT_EQ(RunPreferences(), 1);
  EXPECT_FALSE(ResultsReported().empty());
  EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);
  // Printing preferences: the platform kept the accepted device mode as
  // this user's, byte for byte, once; a job printed afterwards is on A5.
  EXPECT_EQ(outcome_.stores, 1);
  EXPECT_FALSE(outcome_.refused);
  const std::vector<BYTE> result = StoredUserDevmode();
  ASSERT_GE(result.size(), sizeof(DEVMODEW));
  EXPECT_TRUE(result == outcome_.stored);
  EXPECT_EQ(PublicOf(result).dmPaperSize, DMPAPER_A5);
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

// Printing preferences through the platform: the sheet titles itself with
// the printer's name; Cancel stores nothing, Apply stores at once and keeps
// the sheet open (a Cancel after it keeps what Apply stored), OK stores what
// the sheet accepted last. Each case starts without a stored device mode.
TEST_F(SheetHostTest, PrintingPreferencesStoreOnOkAndApplyAndNothingOnCancel) {
  constexpr int kPortrait = 106, kLandscape = 107;
  auto press = [](int button) {
    return Stand::Ui::CallStep([button](HWND sheet) {
      SendMessageW(sheet, PSM_PRESSBUTTON, button, 0);
      Stand::Ui::PumpUntilIdle();
    });
  };
  std::vector<BYTE> afterApply;
  bool openAfterApply = false;
  auto applied = Stand::Ui::CallStep([&](HWND sheet) {
    afterApply = StoredUserDevmode();
    openAfterApply = IsWindowVisible(sheet) != FALSE;
  });
  struct Case {
    const char* name;
    std::vector<Stand::Ui::Step> steps;
    INT_PTR result;
    int stores;
    short stored;  // 0: nothing stored
  };
  const Case cases[] = {
      {"ok", {Stand::Ui::ClickStep(kLandscape), Stand::Ui::ClickStep(IDOK)}, 1, 1, DMORIENT_LANDSCAPE},
      {"cancel", {Stand::Ui::ClickStep(kLandscape), Stand::Ui::ClickStep(IDCANCEL)}, 0, 0, 0},
      {"apply, then cancel",
       {Stand::Ui::ClickStep(kLandscape), press(PSBTN_APPLYNOW), applied, Stand::Ui::ClickStep(kPortrait),
        Stand::Ui::ClickStep(IDCANCEL)},
       0, 1, DMORIENT_LANDSCAPE},
      {"apply, then ok",
       {Stand::Ui::ClickStep(kLandscape), press(PSBTN_APPLYNOW), applied, Stand::Ui::ClickStep(kPortrait),
        Stand::Ui::ClickStep(IDOK)},
       1, 2, DMORIENT_PORTRAIT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PRINTER_INFO_9W none{nullptr};
    ASSERT_TRUE(SetPrinterW(printer_, 9, reinterpret_cast<BYTE*>(&none), 0));
    afterApply.clear();
    openAfterApply = false;
    std::u16string caption;
    std::vector<Stand::Ui::Step> steps{Stand::Ui::CallStep([&](HWND sheet) {
      WCHAR text[128] = {};
      GetWindowTextW(sheet, text, 128);
      caption = text;
    })};
    steps.insert(steps.end(), c.steps.begin(), c.steps.end());
    Stand::Ui::ScriptSteps(steps);
    EXPECT_EQ(RunPreferences(), c.result);
    EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);
    EXPECT_EQ(caption, u"QV Sample Printing Preferences");
    EXPECT_EQ(outcome_.stores, c.stores);
    EXPECT_FALSE(outcome_.refused);
    const std::vector<BYTE> stored = StoredUserDevmode();
    if (c.stored == 0) {
      EXPECT_TRUE(stored.empty());
    } else {
      ASSERT_GE(stored.size(), sizeof(DEVMODEW));
      EXPECT_TRUE(stored == outcome_.stored);
      EXPECT_EQ(PublicOf(stored).dmOrientation, c.stored);
    }
    if (c.steps.size() == 5) {
      // Stored by Apply while the sheet was still open.
      EXPECT_TRUE(openAfterApply);
      EXPECT_EQ(PublicOf(afterApply).dmOrientation, DMORIENT_LANDSCAPE);
    }
  }
  EXPECT_TRUE(Stand::TakeUnscriptedPrompts().empty());
}

// A device mode the driver refuses to validate (here: its core part
// damaged while the sheet is open) is not stored, and the user is told;
// what was stored before stays.
TEST_F(SheetHostTest, PrintingPreferencesStoreNoDeviceModeTheDriverRefuses) {
  ASSERT_EQ(QvHost::PrinterSession("QV Sample").InitializePrinter(), S_OK);
  QvHostTesting::Output set = QvHostTesting::RunInProcess({"set", "Orientation=Landscape", "--printer", "QV Sample"});
  ASSERT_EQ(set.code, 0) << set.err;
  const std::vector<BYTE> before = StoredUserDevmode();
  ASSERT_FALSE(before.empty());
  Stand::TakeMessageBoxes();
  Stand::Ui::ScriptSteps({Stand::Ui::ClickStep(106), Stand::Ui::CallStep([](HWND sheet) {
                            HWND page = PropSheet_GetCurrentPageHwnd(sheet);
                            auto* tab = reinterpret_cast<Qvpf::CDspBasic*>(GetWindowLongPtrW(page, DWLP_USER));
                            ASSERT_NE(tab, nullptr);
                            DEVMODEW* dm = tab->GetDataMgr()->GetPublicDevmode();
                            ASSERT_NE(dm, nullptr);
                            // The core's signature, right after the public part.
                            std::memset(reinterpret_cast<BYTE*>(dm) + dm->dmSize, 0, 4);
                          }),
                          Stand::Ui::ClickStep(IDOK),
                          // The message takes this step.
                          Stand::Ui::ClickStep(IDOK)});
  EXPECT_EQ(RunPreferences(), 1);
  EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);
  EXPECT_TRUE(outcome_.refused);
  EXPECT_EQ(outcome_.stores, 0);
  const std::vector<Stand::MessageBoxRecord> told = Stand::TakeMessageBoxes();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].caption, u"QV Sample Printing Preferences");
  EXPECT_NE(told[0].text.find(u"were not saved"), std::u16string::npos) << Stand::ToUtf8(told[0].text);
  EXPECT_TRUE(StoredUserDevmode() == before);
}

// Picks a text in a combo box of the current page as the user does: the
// selection, then the notification the box sends its page.
void PickText(HWND sheet, int id, const char16_t* text) {
  HWND page = PropSheet_GetCurrentPageHwnd(sheet);
  HWND combo = GetDlgItem(page, id);
  ASSERT_GE(SendMessageW(combo, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text)), 0) << id;
  SendMessageW(page, WM_COMMAND, MAKEWPARAM(id, CBN_SELENDOK), reinterpret_cast<LPARAM>(combo));
  Stand::Ui::PumpUntilIdle();
}

std::u16string ShownText(HWND window, int id) {
  WCHAR text[64] = {};
  GetDlgItemTextW(window, id, text, 64);
  return text;
}

// Envelopes go through once: the two-sided box shows "Off" after the one
// refresh. The sample's pre-configuration enforces the device's disk, so a
// secure job is accepted.
TEST_F(SheetHostTest, TheSetupAndJobTabsFollowTheSamplesConstraints) {
  Stand::ScriptMessageBoxAnswer(IDOK);
  Stand::Ui::ScriptSteps({Stand::Ui::CallStep([](HWND sheet) {
                            HWND page = PropSheet_GetCurrentPageHwnd(sheet);
                            PickText(sheet, 108, u"Long Edge");
                            EXPECT_EQ(ShownText(page, 108), u"Long Edge");
                            PickText(sheet, 102, u"Envelope #10");
                            EXPECT_EQ(ShownText(page, 102), u"Envelope #10");
                            EXPECT_EQ(ShownText(page, 108), u"Off");
                            SendMessageW(sheet, PSM_SETCURSEL, 2, 0);
                            Stand::Ui::PumpUntilIdle();
                            page = PropSheet_GetCurrentPageHwnd(sheet);
                            EXPECT_EQ(ShownText(page, 301), u"Normal Print");
                            PickText(sheet, 301, u"Secure Print");
                            EXPECT_EQ(ShownText(page, 301), u"Secure Print");
                          }),
                          Stand::Ui::ClickStep(IDOK)});
  EXPECT_EQ(RunDocumentSheet(), 1);
  EXPECT_EQ(Public().dmPaperSize, 20);  // envelope #10
  EXPECT_EQ(Public().dmDuplex, DMDUP_SIMPLEX);
  EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);
  Stand::TakeUnscriptedPrompts();
}

// Dispatches what is waiting, bounded, and counts the refresh requests
// (0x8001) that reach `page` on the way.
int DispatchCountingRefreshes(HWND page) {
  int refreshes = 0;
  for (int i = 0; i < 1000; ++i) {
    MSG m;
    if (!PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) break;
    refreshes += m.message == 0x8001 && m.hwnd == page;
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  return refreshes;
}

// A paper chosen in the paper-size box asks for one refresh, is kept in the
// device mode's own record and prints on that paper.
TEST_F(SheetHostTest, APaperSizeChosenInItsBoxAsksForOneRefreshAndReachesThePrintedPage) {
  // The sheet opens on the core's default device mode as it stands, never
  // merged: the core merges it before the sheet, so the paper stored here is
  // what the next session reads.
  int refreshes = -1;
  Stand::Ui::ScriptSteps({Stand::Ui::CallStep([&](HWND sheet) {
                            Stand::Ui::PumpUntilIdle();
                            HWND page = PropSheet_GetCurrentPageHwnd(sheet);
                            HWND combo = GetDlgItem(page, 102);
                            ASSERT_NE(combo, nullptr);
                            ASSERT_GE(SendMessageW(combo, CB_SELECTSTRING, static_cast<WPARAM>(-1),
                                                   reinterpret_cast<LPARAM>(u"A5")),
                                      0);
                            SendMessageW(page, WM_COMMAND, MAKEWPARAM(102, CBN_SELENDOK), reinterpret_cast<LPARAM>(combo));
                            refreshes = DispatchCountingRefreshes(page);
                            Stand::Ui::PumpUntilIdle();
                            EXPECT_EQ(ShownText(page, 102), u"A5");
                          }),
                          Stand::Ui::ClickStep(IDOK)});
  EXPECT_EQ(RunPreferences(), 1);
  EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);
  EXPECT_EQ(refreshes, 1);
  std::vector<BYTE> result = StoredUserDevmode();
  ASSERT_GE(result.size(), sizeof(DEVMODEW));
  EXPECT_EQ(PublicOf(StoredUserDevmode()).dmPaperSize, DMPAPER_A5);
  // The plug-in's own record, as the next session reads it.
  QvHostTesting::Output shown = QvHostTesting::RunInProcess({"show", "--printer", "QV Sample", "--feature", "PaperSize"});
  ASSERT_EQ(shown.code, 0) << shown.err;
  EXPECT_NE(shown.out.find("PaperSize = A5 "), std::string::npos) << shown.out;
  const std::string file = Machine() + "/a5-combo.pxl";
  QvHostTesting::Output o = QvHostTesting::RunInProcess({"print", "--printer", "QV Sample", "--out", file});
  ASSERT_EQ(o.code, 0) << o.err;
  const std::string job = QvHostTesting::Slurp(file);
  const Qvpf::Testing::RenderedPage printed =
      Qvpf::Testing::RenderFirstPage(std::vector<uint8_t>(job.begin(), job.end()), 100);
  ASSERT_TRUE(printed.ok) << printed.error;
  EXPECT_EQ(printed.diagnostics, "");
  // 148 x 210 mm at 100 dpi.
  EXPECT_NEAR(printed.width, 583, 1);
  EXPECT_NEAR(printed.height, 827, 1);
}

// Without the device's disk (a copy of the sample whose site settings do
// not fit it) a secure job is refused: the job-type box shows the normal
// job again, and that is what OK keeps.
TEST_F(SheetHostTest, ASecureJobIsRefusedWithoutTheDevicesDisk) {
  const std::filesystem::path copy = Machine() + "/sample-no-disk";
  std::filesystem::copy(QV_SAMPLE_PRINTER_DIR, copy, std::filesystem::copy_options::recursive);
  std::string cfg = Stand::ReadFile((copy / "qvsample.cfg").string());
  for (const char* line : {"Option_HardDisk.enforced=on\n", "Option_HardDisk.display=dimout\n"}) {
    const size_t at = cfg.find(line);
    ASSERT_NE(at, std::string::npos) << line;
    cfg.erase(at, std::strlen(line));
  }
  Stand::WriteFile((copy / "qvsample.cfg").string(), cfg);
  Start(copy.string());
  QvHostTesting::Output disk = QvHostTesting::RunInProcess({"show", "--printer", "QV Sample", "--feature", "HardDisk"});
  ASSERT_EQ(disk.code, 0) << disk.err;
  EXPECT_NE(disk.out.find("HardDisk = False "), std::string::npos) << disk.out;

  Stand::Ui::ScriptSteps({Stand::Ui::CallStep([](HWND sheet) {
                            SendMessageW(sheet, PSM_SETCURSEL, 2, 0);
                            Stand::Ui::PumpUntilIdle();
                            HWND page = PropSheet_GetCurrentPageHwnd(sheet);
                            EXPECT_EQ(ShownText(page, 301), u"Normal Print");
                            PickText(sheet, 301, u"Secure Print");
                            EXPECT_EQ(ShownText(page, 301), u"Normal Print");
                          }),
                          // The refusal's message takes the first, the sheet the second.
                          Stand::Ui::ClickStep(IDOK), Stand::Ui::ClickStep(IDOK)});
  Stand::TakeMessageBoxes();
  EXPECT_EQ(RunPreferences(), 1);
  EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);
  const std::vector<Stand::MessageBoxRecord> shown = Stand::TakeMessageBoxes();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].caption, u"Setting Not Allowed");
  EXPECT_NE(shown[0].text.find(u"\"Job Type: Secure Print\" cannot be selected"), std::u16string::npos);
  QvHostTesting::Output o = QvHostTesting::RunInProcess({"show", "--printer", "QV Sample", "--feature", "JobType"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_NE(o.out.find("JobType = NormalPrint "), std::string::npos) << o.out;
}

// The disk installed in the printer's properties (its installable-options
// dialog, OK on the dialog and the sheet) is the printer's for every sheet
// after it: the printing preferences then take the secure job the disk
// allows, without a refusal, and keep it.
TEST_F(SheetHostTest, AnOptionInstalledInThePrinterPropertiesIsHonouredByThePreferences) {
  const std::filesystem::path copy = Machine() + "/sample-no-disk";
  std::filesystem::copy(QV_SAMPLE_PRINTER_DIR, copy, std::filesystem::copy_options::recursive);
  std::string cfg = Stand::ReadFile((copy / "qvsample.cfg").string());
  for (const char* line : {"Option_HardDisk.enforced=on\n", "Option_HardDisk.display=dimout\n"}) {
    const size_t at = cfg.find(line);
    ASSERT_NE(at, std::string::npos) << line;
    cfg.erase(at, std::strlen(line));
  }
  Stand::WriteFile((copy / "qvsample.cfg").string(), cfg);
  Start(copy.string());
  constexpr int kInstallableOptions = 404, kOptionList = 7543;
  std::u16string caption;
  Stand::Ui::ScriptSteps({Stand::Ui::CallStep([&](HWND sheet) {
                            WCHAR text[128] = {};
                            GetWindowTextW(sheet, text, 128);
                            caption = text;
                          }),
                          Stand::Ui::ClickStep(kInstallableOptions), Stand::Ui::CallStep([&](HWND dialog) {
                            // A double click on the disk's row installs it.
                            HWND list = GetDlgItem(dialog, kOptionList);
                            ASSERT_NE(list, nullptr);
                            SendMessageW(list, LB_SETCURSEL, 0, 0);
                            SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(kOptionList, LBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
                            SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(kOptionList, LBN_DBLCLK), reinterpret_cast<LPARAM>(list));
                            Stand::Ui::PumpUntilIdle();
                          }),
                          Stand::Ui::ClickStep(IDOK), Stand::Ui::ClickStep(IDOK)});
  Stand::PrinterUi::SheetOutcome properties;
  ASSERT_EQ(Stand::PrinterUi::PrinterProperties(nullptr, u"QV Sample", &properties), 0u);
  EXPECT_EQ(properties.sheetResult, 1);
  EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);
  EXPECT_EQ(caption, u"QV Sample Properties");
  EXPECT_FALSE(properties.readOnly);
  EXPECT_EQ(properties.stores, 1);
  QvHostTesting::Output disk =
      QvHostTesting::RunInProcess({"show", "--printer", "QV Sample", "--feature", "HardDisk", "--defaults"});
  ASSERT_EQ(disk.code, 0) << disk.err;
  EXPECT_NE(disk.out.find("HardDisk = True "), std::string::npos) << disk.out;

  Stand::TakeMessageBoxes();
  Stand::Ui::ScriptSteps({Stand::Ui::CallStep([](HWND sheet) {
                            SendMessageW(sheet, PSM_SETCURSEL, 2, 0);
                            Stand::Ui::PumpUntilIdle();
                            PickText(sheet, 301, u"Secure Print");
                            EXPECT_EQ(ShownText(PropSheet_GetCurrentPageHwnd(sheet), 301), u"Secure Print");
                          }),
                          Stand::Ui::ClickStep(IDOK)});
  EXPECT_EQ(RunPreferences(), 1);
  EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);
  EXPECT_TRUE(Stand::TakeMessageBoxes().empty());
  QvHostTesting::Output o = QvHostTesting::RunInProcess({"show", "--printer", "QV Sample", "--feature", "JobType"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_NE(o.out.find("JobType = SecurePrint "), std::string::npos) << o.out;
  Stand::TakeUnscriptedPrompts();
}

// On a "KTW" copy of the sample whose poster is on with the application's
// zoom, the sheet's opening checks the poster against the page: a zoom too
// large for the two-by-two poster and one that leaves a whole sheet row and
// column unused each tell so, once; a zoom that fits tells nothing.
TEST_F(SheetHostTest, OnAKtwDriverTheSheetsOpeningChecksThePoster) {
  struct Case {
    const char* zoom;
    const char16_t* caption;
    const char16_t* text;
  } cases[] = {
      {"250", u"Poster Size",
       u"The enlarged page is larger than the poster. Check these settings:\n    Paper Size: Letter\n"
       u"    Output paper size: Same as paper size\n    Application zoom: On\n    Zoom: 250\n    Poster Size: 2 x 2\n"},
      {"100", u"Poster Size",
       u"The enlarged page needs fewer sheets than the poster has. Check these settings:\n    Paper Size: Letter\n"
       u"    Output paper size: Same as paper size\n    Application zoom: On\n    Zoom: 100\n    Poster Size: 2 x 2\n"},
      {"150", nullptr, nullptr},  // Letter at 150 % fills the poster's 2 x 2 sheets
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zoom);
    const std::filesystem::path copy = Machine() + "/sample-ktw-" + c.zoom;
    std::filesystem::copy(QV_SAMPLE_PRINTER_DIR, copy, std::filesystem::copy_options::recursive);
    auto patch = [&](const char* file, const std::string& block, const std::string& from, const std::string& to) {
      std::string text = Stand::ReadFile((copy / file).string());
      const size_t at = text.find(block);
      ASSERT_NE(at, std::string::npos) << block;
      const size_t value = text.find(from, at);
      ASSERT_NE(value, std::string::npos) << from;
      text.replace(value, from.size(), to);
      Stand::WriteFile((copy / file).string(), text);
    };
    patch("qvsample.dxds", "*Feature: PDLKind\n", "*DefaultOption: PCL", "*DefaultOption: KTW");
    patch("qvsample.dxd", "*Feature: PageLayout\n", "*DefaultOption: None", "*DefaultOption: Poster");
    patch("qvsample.dxd", "*Feature: ApplicationZoom\n", "*DefaultOption: Off", "*DefaultOption: On");
    patch("qvsample.dxd", "*Feature: SpecifyZoomValue\n", "*DefaultOption: 100",
          std::string("*DefaultOption: ") + c.zoom);
    StartAnew(copy.string());
    Stand::TakeMessageBoxes();
    Stand::TakeUnscriptedPrompts();
    // The message comes while the first page prepares the sheet, before
    // the script's first step.
    Stand::Ui::ScriptSteps({Stand::Ui::ClickStep(IDCANCEL)});
    EXPECT_EQ(RunDocumentSheet(), 0);
    EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);
    EXPECT_EQ(Stand::TakeUnscriptedPrompts().size(), c.caption ? 1u : 0u);
    const std::vector<Stand::MessageBoxRecord> shown = Stand::TakeMessageBoxes();
    if (!c.caption) {
      EXPECT_TRUE(shown.empty());
      continue;
    }
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, c.caption);
    EXPECT_EQ(shown[0].text, c.text);
  }
}

// The setup tab's tray list in the sheet, on a copy of the sample whose
// driver folder carries the stand-in device-query library: the device's
// answers, asked while the sheet is made, fill the columns of the chosen
// tray's row in the field and of every row in the dropped list. Tray 1
// reports size, type and colour, the envelope feeder a size of its own
// only, the manual feed nothing.
TEST_F(SheetHostTest, TheSetupTabsTrayListShowsThePaperTheDeviceReports) {
  const std::filesystem::path copy = Machine() + "/sample-trays";
  std::filesystem::copy(QV_SAMPLE_PRINTER_DIR, copy, std::filesystem::copy_options::recursive);
  std::string ini = Stand::ReadFile((copy / "driver.ini").string());
  const size_t files = ini.find("DependentFiles=");
  ASSERT_NE(files, std::string::npos);
  ini.insert(files + std::strlen("DependentFiles="), "QVZADC.DLL, ");
  Stand::WriteFile((copy / "driver.ini").string(), ini);
  Stand::WriteFile((copy / "QVZADC.DLL").string(), Stand::ReadFile(QV_ADC_MODULE));
  std::string dxds = Stand::ReadFile((copy / "qvsample.dxds").string());
  const size_t global = dxds.find("*MaxCommonForm:");
  ASSERT_NE(global, std::string::npos);
  dxds.insert(global, "*DriverADCDLL: QVZADC.DLL\n");
  // The combo-box extension widens the dropped list to the columns.
  dxds += "\n*Feature: pfsst_UseComboBoxExtension\n{\n    *OEMDataType: TEMPORARY\n    *InputType: PickOne\n"
          "    *DefaultOption: On\n    *Option: Off\n    {\n    }\n    *Option: On\n    {\n    }\n}\n";
  Stand::WriteFile((copy / "qvsample.dxds").string(), dxds);
  Stand::WriteFile(Stand::MachinePath("qvzadc") + "/QVZADC.DLL.script",
                   "trays 2\ntray 0 210000 297000 stationery white\ntray 0 100000 150000 - -\n");
  // A network port: the device is asked through the query library.
  Start(copy.string(), u"IP_10.0.0.5");

  struct Row {
    int index;
    const char* name;
    bool size, type;
    std::vector<std::u16string> texts;  // as the closed field shows them
  };
  const Row rows[] = {{1, "tray1", true, true, {u"Tray 1", u"A4 LEF", u"Plain", u"White"}},
                      {2, "manual", false, false, {u"Manual Feed"}},
                      {3, "feeder", true, false, {u"Envelope Feeder", u"3.9x5.9\" LEF"}}};
  Stand::Ui::ScriptSteps({Stand::Ui::CallStep([&](HWND sheet) {
                            Stand::Ui::PumpUntilIdle();
                            HWND page = PropSheet_GetCurrentPageHwnd(sheet);
                            HWND combo = GetDlgItem(page, 104);
                            ASSERT_NE(combo, nullptr);
                            ASSERT_EQ(SendMessageW(combo, CB_GETCOUNT, 0, 0), 4);
                            RECT units{71, 0, 164, 0};
                            MapDialogRect(page, &units);
                            RECT mid{123, 0, 0, 0};
                            MapDialogRect(page, &mid);
                            for (const Row& r : rows) {
                              SCOPED_TRACE(r.name);
                              SendMessageW(combo, CB_SETCURSEL, r.index, 0);
                              SendMessageW(page, WM_COMMAND, MAKEWPARAM(104, CBN_SELENDOK), reinterpret_cast<LPARAM>(combo));
                              Stand::Ui::PumpUntilIdle();
                              InvalidateRect(combo, nullptr, TRUE);
                              Stand::Ui::PumpUntilIdle();
                              ASSERT_TRUE(Stand::Gdi::SavePng(sheet, RasterTest::BuildPath(std::string("sheet_setup_trays_") + r.name + ".png")));
                              const Stand::Ui::Picture all = Stand::Ui::Snapshot(sheet);
                              const RECT box = Stand::Ui::SurfaceRect(combo);
                              // Ink: pixels darker than the field's face, inside the text field.
                              auto inked = [&](int left, int right) {
                                int n = 0;
                                for (int y = box.top + 3; y < box.bottom - 3; ++y)
                                  for (int x = box.left + left; x < box.left + right; ++x) {
                                    const uint32_t p = all.At(x, y) & 0xFFFFFF;
                                    n += ((p >> 16) & 0xFF) < 0x80 && ((p >> 8) & 0xFF) < 0x80 && (p & 0xFF) < 0x80;
                                  }
                                return n > 0;
                              };
                              // The field is narrower than the columns of the list: its
                              // row's texts follow each other, each whole, so the ink ends
                              // where the last one does, short of the button.
                              const int field = box.right - box.left - GetSystemMetrics(SM_CXVSCROLL) - 2;
                              ASSERT_LT(mid.left, field);
                              EXPECT_TRUE(inked(2, units.left));  // every name
                              HDC dc = GetDC(combo);
                              HGDIOBJ font = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(combo, WM_GETFONT, 0, 0)));
                              auto width = [&](const std::u16string& t) {
                                SIZE extent{};
                                GetTextExtentPoint32W(dc, t.c_str(), static_cast<int>(t.size()), &extent);
                                return static_cast<int>(extent.cx);
                              };
                              RECT gap{8, 0, 0, 0};
                              MapDialogRect(page, &gap);
                              // The name from the small icon's width + 4; after its column
                              // (name + gap), the picture's 14 pixels and 4 more.
                              int end = GetSystemMetrics(SM_CXSMICON) + width(r.texts[0]) + 4;
                              if (r.texts.size() > 1) end += gap.left + 14 * GetDeviceCaps(dc, LOGPIXELSX) / 96;
                              for (size_t t = 1; t < r.texts.size(); ++t) end += width(r.texts[t]) + (t + 1 < r.texts.size() ? gap.left : 0);
                              SelectObject(dc, font);
                              ReleaseDC(combo, dc);
                              ASSERT_LT(end, field - 4);
                              EXPECT_TRUE(inked(end - 4, end));
                              EXPECT_FALSE(inked(end + 1, field));
                            }
                            // The dropped list, widened by the extension to hold every
                            // column: the colour shows in the tray that reports one.
                            SendMessageW(combo, CB_SETCURSEL, 0, 0);
                            SendMessageW(combo, CB_SHOWDROPDOWN, TRUE, 0);
                            Stand::Ui::PumpUntilIdle();
                            COMBOBOXINFO cbi{};
                            cbi.cbSize = sizeof cbi;
                            ASSERT_TRUE(GetComboBoxInfo(combo, &cbi));
                            ASSERT_TRUE(IsWindowVisible(cbi.hwndList));
                            ASSERT_TRUE(Stand::Gdi::SavePng(cbi.hwndList, RasterTest::BuildPath("sheet_setup_trays_list.png")));
                            Stand::Gdi::Picture list;
                            ASSERT_TRUE(Stand::Gdi::LoadPng(RasterTest::BuildPath("sheet_setup_trays_list.png"), &list));
                            EXPECT_GT(list.width, Stand::Ui::SurfaceRect(combo).right - Stand::Ui::SurfaceRect(combo).left);
                            const int rowHeight = static_cast<int>(SendMessageW(combo, CB_GETITEMHEIGHT, 0, 0));
                            ASSERT_GT(rowHeight, 4);
                            ASSERT_GE(list.height, 4 * rowHeight);
                            // Pixels unlike the row's own background at its right end.
                            auto marked = [&](int row, int left, int right) {
                              const int top = 1 + row * rowHeight, bottom = top + rowHeight;
                              const uint32_t face = list.pixels[(top + rowHeight / 2) * list.width + list.width - 2] & 0xFFFFFF;
                              int n = 0;
                              for (int y = top + 1; y < bottom - 1; ++y)
                                for (int x = left; x < right; ++x) n += (list.pixels[y * list.width + x] & 0xFFFFFF) != face;
                              return n > 0;
                            };
                            const int colour = list.width * 4 / 5;
                            EXPECT_TRUE(marked(1, colour, list.width - 2));   // Tray 1: "White"
                            EXPECT_FALSE(marked(2, units.left, list.width - 2));  // the manual feed: its name only
                            EXPECT_TRUE(marked(3, units.left, colour));        // the feeder: its size
                            EXPECT_FALSE(marked(3, colour, list.width - 2));  // and no colour
                            SendMessageW(combo, CB_SHOWDROPDOWN, FALSE, 0);
                            Stand::Ui::PumpUntilIdle();
                          }),
                          Stand::Ui::ClickStep(IDCANCEL)});
  RunDocumentSheet();
  EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);
  Stand::TakeUnscriptedPrompts();
  // The device was asked once, while the sheet was made.
  const std::string calls = Stand::ReadFile(Stand::MachinePath("qvzadc") + "/QVZADC.DLL.calls");
  EXPECT_NE(calls.find("GetInputTrayInfo 1\n"), std::string::npos) << calls;
}

// Secure print: the job-details button follows the job type the page
// opens with to the PIN dialog; a PIN accepted there stays, one typed and
// cancelled is put back.
TEST_F(SheetHostTest, TheJobDetailsButtonOpensThePinDialogAndCancelRestoresIt) {
  auto toJobTab = [](HWND sheet) {
    SendMessageW(sheet, PSM_SETCURSEL, 2, 0);
    Stand::Ui::PumpUntilIdle();
    return PropSheet_GetCurrentPageHwnd(sheet);
  };
  // A normal job: the button is the job types' help (the set-up button
  // names the job type).
  Stand::Ui::ScriptSteps({Stand::Ui::CallStep([&](HWND sheet) {
                            HWND page = toJobTab(sheet);
                            ASSERT_TRUE(GetDlgItem(page, 302));
                            EXPECT_TRUE(IsWindowVisible(GetDlgItem(page, 302)));
                            EXPECT_EQ(ShownText(page, 302), u"Help");
                            PickText(sheet, 301, u"Secure Print");
                            EXPECT_EQ(ShownText(page, 301), u"Secure Print");
                          }),
                          Stand::Ui::ClickStep(IDOK)});
  EXPECT_EQ(RunDocumentSheet(), 1);
  EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);

  auto pinDialog = [](const char16_t* shown, const char16_t* typed, int close) {
    return std::vector<Stand::Ui::Step>{Stand::Ui::ClickStep(302), Stand::Ui::CallStep([shown](HWND dialog) {
                                          EXPECT_EQ(ShownText(dialog, 502), shown);
                                          WCHAR caption[64] = {};
                                          GetWindowTextW(dialog, caption, 64);
                                          EXPECT_EQ(std::u16string(caption), u"Secure Print");
                                        }),
                                        Stand::Ui::TypeStep(502, typed), Stand::Ui::ClickStep(close)};
  };
  std::vector<Stand::Ui::Step> steps{Stand::Ui::CallStep([&](HWND sheet) {
    HWND page = toJobTab(sheet);
    EXPECT_EQ(ShownText(page, 301), u"Secure Print");
    EXPECT_EQ(ShownText(page, 302), u"PIN...");  // an opening button
  })};
  for (auto& s : pinDialog(u"", u"1234", IDOK)) steps.push_back(s);
  for (auto& s : pinDialog(u"1234", u"9999", IDCANCEL)) steps.push_back(s);
  for (auto& s : pinDialog(u"1234", u"", IDCANCEL)) steps.push_back(s);
  steps.push_back(Stand::Ui::CallStep([](HWND sheet) {
    // The restore leaves the job type the dialog was opened for.
    EXPECT_EQ(ShownText(PropSheet_GetCurrentPageHwnd(sheet), 301), u"Secure Print");
  }));
  steps.push_back(Stand::Ui::ClickStep(IDOK));
  Stand::Ui::ScriptSteps(steps);
  EXPECT_EQ(RunDocumentSheet(), 1);
  EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);
  Stand::TakeUnscriptedPrompts();
}

// The job tab's set-up button opens the dialog of the chosen held job type;
// the secure-print dialog then asks for the passcode's minimum, here six
// digits (a copy of the sample with that minimum).
TEST_F(SheetHostTest, TheJobTypeButtonOpensTheSecurePrintDialogWhichKeepsThePasscodesMinimum) {
  const std::filesystem::path copy = Machine() + "/sample-six-digits";
  std::filesystem::copy(QV_SAMPLE_PRINTER_DIR, copy, std::filesystem::copy_options::recursive);
  std::string text = Stand::ReadFile((copy / "qvsample.dxds").string());
  const size_t feature = text.find("*Feature: MinDigitPasscode\n");
  ASSERT_NE(feature, std::string::npos);
  const size_t def = text.find("*DefaultOption: \"0\"", feature);
  ASSERT_NE(def, std::string::npos);
  text.replace(def, std::strlen("*DefaultOption: \"0\""), "*DefaultOption: \"6\"");
  Stand::WriteFile((copy / "qvsample.dxds").string(), text);
  Start(copy.string());

  Stand::TakeMessageBoxes();
  Stand::ScriptMessageBoxAnswer(IDOK);
  std::u16string refused = u"unset";
  Stand::Ui::ScriptSteps({Stand::Ui::CallStep([&](HWND sheet) {
                            SendMessageW(sheet, PSM_SETCURSEL, 2, 0);
                            Stand::Ui::PumpUntilIdle();
                            HWND page = PropSheet_GetCurrentPageHwnd(sheet);
                            PickText(sheet, 301, u"Secure Print");
                            ASSERT_TRUE(GetDlgItem(page, 304));
                            EXPECT_TRUE(IsWindowVisible(GetDlgItem(page, 304)));
                            EXPECT_EQ(ShownText(page, 304), u"Passcode...");
                          }),
                          Stand::Ui::ClickStep(304),
                          Stand::Ui::CallStep([](HWND dialog) {
                            WCHAR caption[64] = {};
                            GetWindowTextW(dialog, caption, 64);
                            EXPECT_EQ(std::u16string(caption), u"Secure Print");
                          }),
                          Stand::Ui::TypeStep(521, u"mia"), Stand::Ui::TypeStep(523, u"12345"),
                          Stand::Ui::ClickStep(IDOK),
                          // Refused: still open, the text the box last took back.
                          Stand::Ui::CallStep([&](HWND dialog) {
                            refused = ShownText(dialog, 523);
                            SetDlgItemTextW(dialog, 523, u"");
                          }),
                          Stand::Ui::TypeStep(523, u"123456"), Stand::Ui::ClickStep(IDOK),
                          Stand::Ui::ClickStep(IDOK)});
  EXPECT_EQ(RunDocumentSheet(), 1);
  EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);
  EXPECT_EQ(refused, u"12345");
  const auto boxes = Stand::TakeMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, u"Invalid Entry");
  // The device's minimum, not the setting's own (none), is named.
  EXPECT_EQ(boxes[0].text, u"Passcode must be 6 to 12 digits long.\n");
  Stand::TakeUnscriptedPrompts();
}

// The Save to Mailbox dialog shows the mailbox number the setting holds,
// takes the number typed at OK and shows it at the next opening; an empty box
// is mailbox 0, shown empty again. (The number is kept for the sheet only:
// the sample does not store it past the sheet.)
TEST_F(SheetHostTest, TheMailboxDialogShowsTheNumberHeldAndKeepsTheOneTyped) {
  Stand::TakeMessageBoxes();
  Stand::ScriptMessageBoxAnswer(IDOK);
  std::vector<std::u16string> shown;
  auto keep = [&](HWND dialog) { shown.push_back(ShownText(dialog, 581)); };
  auto retype = [](const char16_t* text) {
    return Stand::Ui::CallStep([text](HWND dialog) {
      SetDlgItemTextW(dialog, 581, u"");
      Stand::Ui::TypeInto(GetDlgItem(dialog, 581), text);
      Stand::Ui::PumpUntilIdle();
    });
  };
  Stand::Ui::ScriptSteps({Stand::Ui::CallStep([](HWND sheet) {
                            SendMessageW(sheet, PSM_SETCURSEL, 2, 0);
                            Stand::Ui::PumpUntilIdle();
                            PickText(sheet, 301, u"Save to Mailbox");
                            EXPECT_EQ(ShownText(PropSheet_GetCurrentPageHwnd(sheet), 304), u"Mailbox Number...");
                          }),
                          Stand::Ui::ClickStep(304),
                          Stand::Ui::CallStep([&](HWND dialog) {
                            keep(dialog);
                            EXPECT_EQ(ShownText(dialog, 580), u"Mailbox Number:");
                          }),
                          retype(u"12"), Stand::Ui::ClickStep(IDOK),
                          Stand::Ui::ClickStep(304), Stand::Ui::CallStep(keep), retype(u""), Stand::Ui::ClickStep(IDOK),
                          Stand::Ui::ClickStep(304), Stand::Ui::CallStep(keep), retype(u"7"),
                          Stand::Ui::ClickStep(IDCANCEL),
                          Stand::Ui::ClickStep(304), Stand::Ui::CallStep(keep), Stand::Ui::ClickStep(IDCANCEL),
                          Stand::Ui::ClickStep(IDCANCEL)});
  EXPECT_EQ(RunDocumentSheet(), 0);
  EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);
  // Cancel keeps what OK took before.
  EXPECT_EQ(shown, (std::vector<std::u16string>{u"1", u"12", u"", u""}));
  // Nothing was refused.
  EXPECT_TRUE(Stand::TakeMessageBoxes().empty());
  Stand::TakeUnscriptedPrompts();
}

// Each job type's dialog, opened by the job type's button, labels its boxes
// with what they ask for: the user ID is the job's, not a secure print's
// in the mailbox dialogs.
TEST_F(SheetHostTest, TheJobTypesDialogsLabelTheirBoxesWithWhatTheyAskFor) {
  Stand::TakeMessageBoxes();
  Stand::ScriptMessageBoxAnswer(IDOK);
  struct Row {
    const char16_t* jobType;
    const char16_t* caption;
    std::vector<std::pair<int, std::u16string>> labels;
  };
  const std::vector<Row> rows = {
      {u"Save to Mailbox", u"Save to Mailbox",
       {{580, u"Mailbox Number:"}, {582, u"Mailbox Password:"}, {584, u"Name the Document:"}, {586, u"Document Name:"}}},
      {u"Private Mailbox", u"Private Mailbox", {{590, u"User ID:"}, {592, u"Passcode:"}, {594, u"Document Name:"}}},
      {u"Public Mailbox", u"Public Mailbox", {{596, u"User ID:"}, {598, u"Document Name:"}}},
      {u"Secure Print", u"Secure Print", {{520, u"User ID:"}, {522, u"Passcode:"}}},
      {u"Sample Print", u"Sample Print", {{530, u"User ID:"}}},
  };
  std::vector<Stand::Ui::Step> steps{Stand::Ui::CallStep([](HWND sheet) {
    SendMessageW(sheet, PSM_SETCURSEL, 2, 0);
    Stand::Ui::PumpUntilIdle();
  })};
  std::vector<std::u16string> opened;
  for (const Row& row : rows) {
    steps.push_back(Stand::Ui::CallStep([&row](HWND sheet) { PickText(sheet, 301, row.jobType); }));
    steps.push_back(Stand::Ui::ClickStep(304));
    steps.push_back(Stand::Ui::CallStep([&row, &opened](HWND dialog) {
      WCHAR caption[64] = {};
      GetWindowTextW(dialog, caption, 64);
      opened.push_back(caption);
      for (const auto& [id, label] : row.labels) EXPECT_EQ(ShownText(dialog, id), label) << id;
    }));
    steps.push_back(Stand::Ui::ClickStep(IDCANCEL));
  }
  steps.push_back(Stand::Ui::ClickStep(IDCANCEL));
  Stand::Ui::ScriptSteps(std::move(steps));
  EXPECT_EQ(RunDocumentSheet(), 0);
  EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);
  std::vector<std::u16string> captions;
  for (const Row& row : rows) captions.push_back(row.caption);
  EXPECT_EQ(opened, captions);
  Stand::TakeMessageBoxes();
  Stand::TakeUnscriptedPrompts();
}

// The job tab's accounting button opens the accounting dialog: without the
// "QV" feature set the tool choice is hidden; the owner is the login name
// (read-only) until the user names one, and then an empty name keeps the
// dialog open with its message. What OK took is shown at the next opening.
TEST_F(SheetHostTest, TheJobTabsAccountingButtonOpensTheAccountingDialogWhichWantsAnOwnerName) {
  Stand::SetMachineUserName(u"anna");
  Stand::TakeMessageBoxes();
  Stand::ScriptMessageBoxAnswer(IDOK);
  std::vector<std::u16string> systems;
  auto comboTexts = [](HWND dialog, int id) {
    std::vector<std::u16string> out;
    HWND combo = GetDlgItem(dialog, id);
    const LRESULT count = SendMessageW(combo, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
      WCHAR text[64] = {};
      SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
      out.push_back(text);
    }
    return out;
  };
  auto pick = [](HWND dialog, int id, const char16_t* text) {
    HWND combo = GetDlgItem(dialog, id);
    ASSERT_GE(SendMessageW(combo, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text)), 0) << id;
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, CBN_SELENDOK), reinterpret_cast<LPARAM>(combo));
    Stand::Ui::PumpUntilIdle();
  };
  auto readOnly = [](HWND dialog, int id) { return (GetWindowLongW(GetDlgItem(dialog, id), GWL_STYLE) & ES_READONLY) != 0; };
  bool stayed = false;
  Stand::Ui::ScriptSteps({Stand::Ui::CallStep([&](HWND sheet) {
                            SendMessageW(sheet, PSM_SETCURSEL, 2, 0);
                            Stand::Ui::PumpUntilIdle();
                            HWND page = PropSheet_GetCurrentPageHwnd(sheet);
                            ASSERT_TRUE(GetDlgItem(page, 321));
                            EXPECT_TRUE(IsWindowVisible(GetDlgItem(page, 321)));
                            EXPECT_EQ(ShownText(page, 321), u"Accounting...");
                          }),
                          Stand::Ui::ClickStep(321),
                          Stand::Ui::CallStep([&](HWND dialog) {
                            WCHAR caption[64] = {};
                            GetWindowTextW(dialog, caption, 64);
                            EXPECT_EQ(std::u16string(caption), u"Accounting");
                            systems = comboTexts(dialog, 542);
                            EXPECT_EQ(ShownText(dialog, 546), u"anna");
                            EXPECT_TRUE(readOnly(dialog, 546));
                            pick(dialog, 544, u"Enter Name");
                            EXPECT_EQ(ShownText(dialog, 546), u"");
                            EXPECT_FALSE(readOnly(dialog, 546));
                          }),
                          Stand::Ui::ClickStep(IDOK),
                          Stand::Ui::CallStep([&](HWND dialog) {
                            stayed = IsWindow(dialog) && GetDlgItem(dialog, 546) != nullptr;
                          }),
                          Stand::Ui::TypeStep(546, u"mia"), Stand::Ui::ClickStep(IDOK),
                          Stand::Ui::ClickStep(321),
                          Stand::Ui::CallStep([&](HWND dialog) {
                            EXPECT_EQ(ShownText(dialog, 544), u"Enter Name");
                            EXPECT_EQ(ShownText(dialog, 546), u"mia");
                          }),
                          Stand::Ui::ClickStep(IDCANCEL), Stand::Ui::ClickStep(IDOK)});
  EXPECT_EQ(RunDocumentSheet(), 1);
  EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);
  EXPECT_EQ(systems, (std::vector<std::u16string>{u"Device Accounting", u"None"}));
  EXPECT_TRUE(stayed);
  const auto boxes = Stand::TakeMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, u"Job Owner Name");
  EXPECT_EQ(boxes[0].text, u"Enter the job owner's name.\n");
  Stand::TakeUnscriptedPrompts();
}

// The "QV" feature set (code page 932) with the outside credential tool
// present: the accounting dialog offers the tool, and an owner name is cut
// while it is typed to the feature's 32 bytes of code page 932 without
// splitting a double-byte character (glibc's iconv counts the bytes).
TEST_F(SheetHostTest, UnderTheQvFeatureSetTheAccountingDialogOffersTheToolAndCutsNamesInCodePage932) {
  const std::filesystem::path copy = Machine() + "/sample-qv";
  std::filesystem::copy(QV_SAMPLE_PRINTER_DIR, copy, std::filesystem::copy_options::recursive);
  std::string text = Stand::ReadFile((copy / "qvsample.dxds").string());
  const size_t feature = text.find("*Feature: pfsst_FeatureSet\n");
  ASSERT_NE(feature, std::string::npos);
  const size_t def = text.find("*DefaultOption: ZAV", feature);
  ASSERT_NE(def, std::string::npos);
  text.replace(def, std::strlen("*DefaultOption: ZAV"), "*DefaultOption: QV");
  Stand::WriteFile((copy / "qvsample.dxds").string(), text);
  Outside::Credential::SetPresence(Outside::Credential::Presence::Present);
  Start(copy.string());

  auto cp932Bytes = [](const std::u16string& wide) -> size_t {
    iconv_t cd = iconv_open("CP932", "UTF-16LE");
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
    std::string in(reinterpret_cast<const char*>(wide.data()), wide.size() * 2);
    std::string out(wide.size() * 4 + 4, '\0');
    char* src = in.data();
    char* dst = out.data();
    size_t left = in.size(), room = out.size();
    const size_t done = iconv(cd, &src, &left, &dst, &room);
    iconv_close(cd);
    EXPECT_NE(done, static_cast<size_t>(-1));
    return out.size() - room;
  };
  // Twenty kana, two bytes each in code page 932.
  std::u16string typed;
  for (int i = 0; i < 20; ++i) typed += static_cast<char16_t>(0x3042 + 2 * (i % 10));
  std::vector<std::u16string> systems;
  std::u16string shown;
  Stand::Ui::ScriptSteps({Stand::Ui::CallStep([&](HWND sheet) {
                            SendMessageW(sheet, PSM_SETCURSEL, 2, 0);
                            Stand::Ui::PumpUntilIdle();
                          }),
                          Stand::Ui::ClickStep(321),
                          Stand::Ui::CallStep([&](HWND dialog) {
                            HWND combo = GetDlgItem(dialog, 542);
                            for (LRESULT i = 0, n = SendMessageW(combo, CB_GETCOUNT, 0, 0); i < n; ++i) {
                              WCHAR item[64] = {};
                              SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(item));
                              systems.push_back(item);
                            }
                            HWND owner = GetDlgItem(dialog, 544);
                            ASSERT_GE(SendMessageW(owner, CB_SELECTSTRING, static_cast<WPARAM>(-1),
                                                   reinterpret_cast<LPARAM>(u"Enter Name")),
                                      0);
                            SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(544, CBN_SELENDOK), reinterpret_cast<LPARAM>(owner));
                            Stand::Ui::PumpUntilIdle();
                          }),
                          Stand::Ui::TypeStep(546, typed),
                          Stand::Ui::CallStep([&](HWND dialog) {
                            WCHAR item[64] = {};
                            GetDlgItemTextW(dialog, 546, item, 64);
                            shown = item;
                          }),
                          Stand::Ui::ClickStep(IDCANCEL), Stand::Ui::ClickStep(IDCANCEL)});
  RunDocumentSheet();
  EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);
  Outside::Credential::SetPresence(Outside::Credential::Presence::Absent);
  EXPECT_EQ(systems, (std::vector<std::u16string>{u"Device Accounting", u"Accounting Tool", u"None"}));
  EXPECT_EQ(shown, typed.substr(0, 16));
  EXPECT_EQ(cp932Bytes(shown), 32u);
  Stand::TakeUnscriptedPrompts();
}

// The job tab's address buttons: each dialog's OK can be pressed only while
// its box holds an address, typing enables it at once and emptying the box
// disables it; an address taken by OK is there at the next opening.
TEST_F(SheetHostTest, TheAddressDialogsEnableTheirOkOnlyWhileTheBoxHoldsText) {
  auto okEnabled = [](HWND dialog) { return IsWindowEnabled(GetDlgItem(dialog, IDOK)) != FALSE; };
  std::vector<bool> mail, url;
  Stand::Ui::ScriptSteps({Stand::Ui::CallStep([&](HWND sheet) {
                            SendMessageW(sheet, PSM_SETCURSEL, 2, 0);
                            Stand::Ui::PumpUntilIdle();
                            HWND page = PropSheet_GetCurrentPageHwnd(sheet);
                            EXPECT_EQ(ShownText(page, 322), u"E-mail Notice...");
                            EXPECT_EQ(ShownText(page, 323), u"Web Page...");
                          }),
                          Stand::Ui::ClickStep(322),
                          Stand::Ui::CallStep([&](HWND dialog) { mail.push_back(okEnabled(dialog)); }),
                          Stand::Ui::TypeStep(561, u"a"),
                          Stand::Ui::CallStep([&](HWND dialog) {
                            mail.push_back(okEnabled(dialog));
                            SetDlgItemTextW(dialog, 561, u"");
                            Stand::Ui::PumpUntilIdle();
                            mail.push_back(okEnabled(dialog));
                          }),
                          Stand::Ui::ClickStep(IDCANCEL),
                          Stand::Ui::ClickStep(323),
                          Stand::Ui::CallStep([&](HWND dialog) { url.push_back(okEnabled(dialog)); }),
                          Stand::Ui::TypeStep(571, u"https://acct.example/in"),
                          Stand::Ui::CallStep([&](HWND dialog) { url.push_back(okEnabled(dialog)); }),
                          Stand::Ui::ClickStep(IDOK),
                          Stand::Ui::ClickStep(323),
                          Stand::Ui::CallStep([&](HWND dialog) {
                            EXPECT_EQ(ShownText(dialog, 571), u"https://acct.example/in");
                            url.push_back(okEnabled(dialog));
                          }),
                          Stand::Ui::ClickStep(IDCANCEL), Stand::Ui::ClickStep(IDOK)});
  EXPECT_EQ(RunDocumentSheet(), 1);
  EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);
  EXPECT_EQ(mail, (std::vector<bool>{false, true, false}));
  EXPECT_EQ(url, (std::vector<bool>{false, true, true}));
  Stand::TakeUnscriptedPrompts();
}

// The paper button opens its menu below itself: the paper sizes, the
// current one checked, and nothing of the trays while the device reports
// none; its second item is the second size. A control with a help topic
// offers the help item in its context menu.
TEST_F(SheetHostTest, ThePaperButtonsMenuChoosesAPaperAndAControlOffersItsHelp) {
  Stand::Ui::TakeMenus();
  Stand::Help::TakeHtmlHelpCalls();
  Stand::Ui::ScriptSteps({Stand::Ui::CallStep([](HWND) { Stand::Ui::ScriptMenuChoice(3); }),
                          Stand::Ui::ClickStep(118), Stand::Ui::CallStep([](HWND sheet) {
                            Stand::Ui::PumpUntilIdle();
                            HWND page = PropSheet_GetCurrentPageHwnd(sheet);
                            EXPECT_EQ(ShownText(page, 102), u"Legal");
                            std::vector<Stand::Ui::MenuRecord> menus = Stand::Ui::TakeMenus();
                            ASSERT_EQ(menus.size(), 1u);
                            RECT button{};
                            GetWindowRect(GetDlgItem(page, 118), &button);
                            EXPECT_EQ(menus[0].at.x, button.left);
                            EXPECT_EQ(menus[0].at.y, button.bottom);
                            std::vector<UINT> ids;
                            for (const auto& item : menus[0].items) ids.push_back(item.id);
                            EXPECT_EQ(ids, (std::vector<UINT>{2, 3, 4, 5, 6, 7, 8, 9}));
                            ASSERT_EQ(menus[0].items.size(), 8u);
                            EXPECT_EQ(menus[0].items[1].text, u"Legal");
                            // Letter, the current one: a first use takes the paper of the
                            // machine's locale (a Letter one here).
                            EXPECT_EQ(menus[0].items[0].state & MFS_CHECKED, UINT(MFS_CHECKED));
                            EXPECT_EQ(menus[0].items[5].text, u"A3");
                            EXPECT_EQ(menus[0].items[6].text, u"Custom Size");
                            EXPECT_EQ(menus[0].items[7].type & MFT_SEPARATOR, UINT(MFT_SEPARATOR));
                            // The paper-size box's context menu: its help item opens the box's topic.
                            Stand::Ui::ScriptMenuChoice(1);
                            HWND combo = GetDlgItem(page, 102);
                            RECT at{};
                            GetWindowRect(combo, &at);
                            SendMessageW(page, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(combo), MAKELPARAM(at.left + 4, at.top + 4));
                            menus = Stand::Ui::TakeMenus();
                            ASSERT_EQ(menus.size(), 1u);
                            ASSERT_EQ(menus[0].items.size(), 1u);
                            EXPECT_EQ(menus[0].items[0].text, u"What's This?");
                            EXPECT_EQ(menus[0].at.x, at.left + 4);
                            std::vector<Stand::Help::HtmlHelpCall> help = Stand::Help::TakeHtmlHelpCalls();
                            ASSERT_EQ(help.size(), 1u);
                            EXPECT_NE(help[0].file.find(u"::paper_size"), std::u16string::npos);
                          }),
                          Stand::Ui::ClickStep(IDOK)});
  EXPECT_EQ(RunDocumentSheet(), 1);
  EXPECT_EQ(Public().dmPaperSize, DMPAPER_LEGAL);
  EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);
}

// Compares a rectangle of the sheet's pixels with a golden picture.
void ExpectRegionGolden(HWND sheet, RECT r, const std::string& name) {
  const Stand::Ui::Picture all = Stand::Ui::Snapshot(sheet);
  const int w = r.right - r.left, h = r.bottom - r.top;
  ASSERT_GT(w, 0);
  ASSERT_GT(h, 0);
  std::vector<uint32_t> part(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) part[static_cast<size_t>(y) * w + x] = all.At(r.left + x, r.top + y);
  Stand::Gdi::Surface s{reinterpret_cast<BYTE*>(part.data()), w, h, 4 * w};
  HDC view = Stand::Gdi::CreateSurfaceDC(s, POINT{0, 0}, RECT{0, 0, w, h});
  RasterTest::ExpectGolden(view, name);
  DeleteDC(view);
}

// The setup tab at 144 dpi carries two pictures: the orientation's, one
// 100 x 50 picture per option drawn 150 x 75, and the layered page picture,
// whose layers are the options the sample's constraints hide (the sheet,
// and the mark of the current orientation over it). Turning to landscape
// posts one refresh, after which both are painted anew. The pictures hold
// no text, so only their rectangles are compared.
TEST_F(SheetHostTest, TheSetupTabsPicturesFollowTheOrientation) {
  Stand::Gdi::SetScreenDpi(144);
  Stand::Ui::SetDpi(144);
  auto regions = [](HWND sheet, const char* suffix) {
    HWND page = PropSheet_GetCurrentPageHwnd(sheet);
    RECT orientation = Stand::Ui::SurfaceRect(GetDlgItem(page, 117));
    orientation.right = orientation.left + 150;
    orientation.bottom = orientation.top + 75;
    ExpectRegionGolden(sheet, orientation, std::string("orientation_") + suffix + ".png");
    const RECT layers = Stand::Ui::SurfaceRect(GetDlgItem(page, 119));
    ExpectRegionGolden(sheet, layers, std::string("sheet_page_layers_") + suffix + ".png");
    // Unscaled layers at their offsets; magenta shows what lies below: the
    // page beside the sheet, the sheet beside the mark.
    const Stand::Ui::Picture all = Stand::Ui::Snapshot(sheet);
    auto at = [&](int x, int y) { return all.At(layers.left + x, layers.top + y) & 0xFFFFFF; };
    EXPECT_EQ(at(2, 2), 0xF0F0F0u);
    EXPECT_EQ(at(10, 6), 0x3C3C3Cu);   // the sheet's edge at (4 + 6, 4 + 2)
    EXPECT_EQ(at(14, 38), 0xFAFAFAu);  // inside the sheet, below either mark
    const bool portrait = std::string(suffix) == "portrait";
    EXPECT_EQ(at(22, 16), portrait ? 0x1E3C78u : 0xFAFAFAu);
    EXPECT_EQ(at(30, 22), portrait ? 0xFAFAFAu : 0xDC7814u);
  };
  Stand::Ui::ScriptSteps({Stand::Ui::CallStep([&](HWND sheet) {
                            Stand::Ui::PumpUntilIdle();
                            HWND page = PropSheet_GetCurrentPageHwnd(sheet);
                            RECT picture = Stand::Ui::SurfaceRect(GetDlgItem(page, 117));
                            EXPECT_GE(picture.right - picture.left, 150);
                            EXPECT_GE(picture.bottom - picture.top, 75);
                            regions(sheet, "portrait");
                            ASSERT_TRUE(Stand::Gdi::SavePng(sheet, RasterTest::BuildPath("sheet_setup_144_portrait.png")));
                            // The click, and what it leaves in the queue.
                            Stand::Ui::Click(GetDlgItem(page, 107));
                            int refreshes = 0;
                            for (int i = 0; i < 100 && refreshes == 0; ++i) {
                              MSG m;
                              if (!PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) break;
                              TranslateMessage(&m);
                              DispatchMessageW(&m);
                              for (const auto& q : Stand::Ui::Queue()) refreshes += q.message == 0x8001 && q.hwnd == page;
                            }
                            EXPECT_EQ(refreshes, 1);
                            Stand::Ui::PumpUntilIdle();
                            EXPECT_EQ(SendDlgItemMessageW(page, 107, BM_GETCHECK, 0, 0), BST_CHECKED);
                            regions(sheet, "landscape");
                            ASSERT_TRUE(Stand::Gdi::SavePng(sheet, RasterTest::BuildPath("sheet_setup_144_landscape.png")));
                          }),
                          Stand::Ui::ClickStep(IDOK)});
  EXPECT_EQ(RunDocumentSheet(), 1);
  EXPECT_EQ(Orientation(), DMORIENT_LANDSCAPE);
  EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);
  Stand::Gdi::SetScreenDpi(96);
  Stand::Ui::SetDpi(96);
}

// The finishing tab's stamp size: its box and the arrows beside it, made
// from the tab's template. An arrow step stores the next size, a typed size
// out of range is refused with the range message and the stored size comes
// back; the accepted size travels in the device mode to the next session.
TEST_F(SheetHostTest, TheStampSizeBoxStepsAndRefusesAndItsSizeIsKept) {
  Stand::Ui::ScriptSteps({Stand::Ui::CallStep([](HWND sheet) {
                            SendMessageW(sheet, PSM_SETCURSEL, 3, 0);
                            Stand::Ui::PumpUntilIdle();
                            HWND page = PropSheet_GetCurrentPageHwnd(sheet);
                            HWND spin = GetDlgItem(page, 609);
                            ASSERT_NE(spin, nullptr);
                            EXPECT_EQ(ShownText(page, 607), u"Stamp Size:");
                            EXPECT_EQ(ShownText(page, 608), u"12");
                            int low = 0, high = 0;
                            SendMessageW(spin, UDM_GETRANGE32, reinterpret_cast<WPARAM>(&low), reinterpret_cast<LPARAM>(&high));
                            EXPECT_EQ(low, 6);
                            EXPECT_EQ(high, 72);
                            SendMessageW(spin, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 1));  // the upper arrow
                            Stand::Ui::PumpUntilIdle();
                            EXPECT_EQ(ShownText(page, 608), u"13");
                            // A size past the range: refused when the box loses the focus.
                            HWND box = GetDlgItem(page, 608);
                            SetFocus(box);
                            SetWindowTextW(box, u"80");
                            SetFocus(GetDlgItem(page, 605));
                            Stand::Ui::PumpUntilIdle();
                            EXPECT_EQ(ShownText(page, 608), u"13");
                          }),
                          // The range message takes the first, the sheet the second.
                          Stand::Ui::ClickStep(IDOK), Stand::Ui::ClickStep(IDOK)});
  EXPECT_EQ(RunPreferences(), 1);
  EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);
  const std::vector<Stand::MessageBoxRecord> shown = Stand::TakeMessageBoxes();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].text.find(u"Stamp Size"), std::u16string::npos);
  EXPECT_NE(shown[0].text.find(u"must be from 6 to 72"), std::u16string::npos);
  QvHostTesting::Output o = QvHostTesting::RunInProcess({"show", "--printer", "QV Sample", "--feature", "StampSize"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_NE(o.out.find("StampSize = \"13\""), std::string::npos) << o.out;
}

// Favourites from the job page: its button opens the edit dialog over the
// store, a favourite imported from a file is renamed and given a comment,
// and the dialog's OK stores it under the new name in the user's key.
TEST_F(SheetHostTest, TheJobPagesButtonEditsTheFavouritesAndOkStoresThem) {
  CreateDirectoryW(u"C:\\fav", nullptr);
  Stand::WriteFile(Stand::MachinePath("drive_c/fav/trip.zqr"),
                   "[Header]\r\nModel Name=QV Sample Driver\r\nSel Name=Imported\r\n[Sel Comment]\r\nString1=old\r\n"
                   "[PaperSize]\r\nKeyword=A5\r\n[Order]\r\nKeyword=0\r\n[Comment]\r\nKeyword=sneaked\r\n"
                   "[SelectedFormName]\r\nKeyword=Legal\r\n[NoSuchFeature]\r\nKeyword=1\r\n");
  Stand::CommonDialogs::Script({Stand::CommonDialogs::FileAnswer(u"C:\\fav\\trip.zqr"),
                                Stand::CommonDialogs::FileAnswer(u"C:\\fav\\out.zqr")});
  Stand::Ui::ScriptSteps(
      {Stand::Ui::CallStep([](HWND sheet) {
         SendMessageW(sheet, PSM_SETCURSEL, 2, 0);
         Stand::Ui::PumpUntilIdle();
         EXPECT_EQ(ShownText(PropSheet_GetCurrentPageHwnd(sheet), 305), u"Edit Favourites...");
       }),
       Stand::Ui::ClickStep(305),
       Stand::Ui::CallStep([](HWND dialog) {
         WCHAR caption[64] = {};
         GetWindowTextW(dialog, caption, 64);
         EXPECT_EQ(std::u16string(caption), u"Edit Favourites");
         // The three default favourites, the first selected.
         EXPECT_EQ(SendDlgItemMessageW(dialog, 4801, LB_GETCOUNT, 0, 0), 3);
         EXPECT_EQ(SendDlgItemMessageW(dialog, 4801, LB_GETCURSEL, 0, 0), 0);
         EXPECT_EQ(ShownText(dialog, 4802), u"Standard");
         // The buttons whose features have no name keep the template's captions.
         const std::pair<int, const char16_t*> kept[] = {
             {4804, u"Up"}, {4805, u"Down"}, {4806, u"Delete"}, {4807, u"Import..."}, {4808, u"Export..."}};
         for (const auto& [id, text] : kept) EXPECT_EQ(ShownText(dialog, id), text) << id;
         // On screen: the list's rows, the first in the highlight colour.
         const std::string png = RasterTest::BuildPath("favorite_edit_dialog_sheet.png");
         ASSERT_TRUE(Stand::Gdi::SavePng(dialog, png));
         Stand::Gdi::Picture picture;
         ASSERT_TRUE(Stand::Gdi::LoadPng(png, &picture));
         RECT list{}, frame{};
         GetWindowRect(GetDlgItem(dialog, 4801), &list);
         GetWindowRect(dialog, &frame);
         OffsetRect(&list, -frame.left, -frame.top);
         const COLORREF h = GetSysColor(COLOR_HIGHLIGHT);
         const uint32_t highlight = (uint32_t(GetRValue(h)) << 16) | (uint32_t(GetGValue(h)) << 8) | GetBValue(h);
         int highlighted = 0, dark = 0;
         for (int y = list.top + 2; y < list.bottom - 2; ++y)
           for (int x = list.left + 2; x < list.right - 2; ++x) {
             const uint32_t p = picture.At(x, y) & 0xFFFFFF;
             if (p == highlight) ++highlighted;
             else if ((p >> 16) < 0x60 && ((p >> 8) & 0xFF) < 0x60 && (p & 0xFF) < 0x60) ++dark;
           }
         EXPECT_GT(highlighted, 300);
         EXPECT_GT(dark, 100);
         // The rows' icons stay clear of the names beside them.
         Stand::Gdi::Surface surface{reinterpret_cast<BYTE*>(picture.pixels.data()), picture.width, picture.height,
                                     4 * picture.width};
         HDC view = Stand::Gdi::CreateSurfaceDC(surface, POINT{0, 0}, RECT{0, 0, picture.width, picture.height});
         RasterTest::ExpectGolden(view, "favorite_edit_dialog.png");
         DeleteDC(view);
       }),
       Stand::Ui::ClickStep(4807),
       Stand::Ui::CallStep([](HWND dialog) {
         EXPECT_EQ(SendDlgItemMessageW(dialog, 4801, LB_GETCOUNT, 0, 0), 4);
         EXPECT_EQ(Stand::CommonDialogs::AnswersLeft(), 1u);  // the export's
       }),
       Stand::Ui::PickStep(4801, 3),
       Stand::Ui::CallStep([](HWND dialog) {
         EXPECT_EQ(ShownText(dialog, 4802), u"Imported");
         EXPECT_EQ(ShownText(dialog, 4803), u"old");
         EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, 4806)));
         for (auto [id, text] : {std::pair<int, const char16_t*>{4802, u"Trip"}, {4803, u"To the coast"}}) {
           HWND box = GetDlgItem(dialog, id);
           SetFocus(box);
           SendMessageW(box, EM_SETSEL, 0, -1);
           Stand::Ui::Type(text);
           Stand::Ui::PumpUntilIdle();
         }
         SetFocus(GetDlgItem(dialog, 4801));
         Stand::Ui::PumpUntilIdle();
         WCHAR row[32] = {};
         SendDlgItemMessageW(dialog, 4801, LB_GETTEXT, 3, reinterpret_cast<LPARAM>(row));
         EXPECT_EQ(std::u16string(row), u"Trip");
       }),
       // Exported under the name the box shows.
       Stand::Ui::ClickStep(4808), Stand::Ui::ClickStep(IDOK), Stand::Ui::ClickStep(IDOK)});
  EXPECT_EQ(RunDocumentSheet(), 1);
  EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);

  // The printer's key is the one holding favourites.
  std::vector<std::u16string> keys, found;
  ASSERT_TRUE(Qvpf::CCurrentUserRegAccess(u"Software\\QVPF\\QV Sample").EnumSubKeys(keys));
  for (const auto& k : keys) {
    std::vector<std::u16string> names;
    if (Qvpf::CCurrentUserRegAccess(u"Software\\QVPF\\QV Sample\\" + k + u"\\Favorite").EnumSubKeys(names) &&
        !names.empty())
      found.push_back(k);
  }
  ASSERT_EQ(found.size(), 1u);
  const std::u16string favorites = u"Software\\QVPF\\QV Sample\\" + found[0] + u"\\Favorite\\";
  Qvpf::CCurrentUserRegAccess trip(favorites + Qvpf::WideToHexString(u"Trip"));
  std::u16string value;
  // Only settings of the favourite list came in from the file.
  std::map<std::u16string, std::u16string> values;
  ASSERT_TRUE(trip.EnumValues(values));
  EXPECT_EQ(values, (std::map<std::u16string, std::u16string>{
                        {u"Order", u"3"}, {u"Comment", u"To the coast"}, {u"PaperSize", u"A5"}}));
  // The export is UTF-16LE after its byte-order mark.
  const std::string raw = Stand::ReadFile(Stand::MachinePath("drive_c/fav/out.zqr"));
  ASSERT_GE(raw.size(), 2u);
  EXPECT_EQ(raw.substr(0, 2), "\xFF\xFE");
  std::u16string wide;
  for (size_t i = 2; i + 1 < raw.size(); i += 2)
    wide.push_back(char16_t(uint8_t(raw[i]) | uint8_t(raw[i + 1]) << 8));
  const std::string exported = Stand::ToUtf8(wide);
  EXPECT_NE(exported.find("Sel Name=Trip\r\n"), std::string::npos) << exported;
  EXPECT_NE(exported.find("[PaperSize]\r\nKeyword=A5\r\n"), std::string::npos) << exported;
  EXPECT_EQ(exported.find("Order"), std::string::npos) << exported;
  EXPECT_FALSE(Qvpf::CCurrentUserRegAccess(favorites + Qvpf::WideToHexString(u"Imported")).GetString(u"Order", value));
  Stand::TakeUnscriptedPrompts();
}

}  // namespace

namespace {

// The special-pages tab: the sixth of the document sheet.
constexpr int kSpecialPagesTab = 5;
enum : int {
  kSpList = 1001,
  kSpDeleteAll = 1004,
  kSpUndo = 1007,
  kSpUp = 1005,
  kSpDown = 1006,
  kSpAddCovers = 1009,
  kSpAddInserts = 1010,
  kSpAddExceptions = 1011,
  kCoverOptions = 1101,
  kCoverPaper = 1103,
  kInsertPages = 1201,
  kExceptionPages = 1301,
  kExceptionPaper = 1305,
  kPunch = 610,
  kSpDialog = 1015,
  kSpSeparators = 1016,
  kCoverAdvanced = 1110,
  kInsertQuantity = 1207,
  kAdvancedSize = 1401,
  kAdvancedCustomSize = 1406,
  kCustomWidth = 1501,
  kCustomLength = 1502,
  kTransparencies = 1603,
};

HWND ToTab(HWND sheet, int tab) {
  SendMessageW(sheet, PSM_SETCURSEL, static_cast<WPARAM>(tab), 0);
  Stand::Ui::PumpUntilIdle();
  return PropSheet_GetCurrentPageHwnd(sheet);
}

// A text picked in a combo box of `window` as the user does.
void PickIn(HWND window, int id, const char16_t* text) {
  HWND combo = GetDlgItem(window, id);
  ASSERT_GE(SendMessageW(combo, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text)), 0) << id;
  SendMessageW(window, WM_COMMAND, MAKEWPARAM(id, CBN_SELENDOK), reinterpret_cast<LPARAM>(combo));
  Stand::Ui::PumpUntilIdle();
}

void Press(HWND window, int id) {
  SendMessageW(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(window, id)));
  Stand::Ui::PumpUntilIdle();
}

// Chooses the item of that text from the menu the button opens: once to
// see the menu's ids, once to choose.
void ChooseFromMenu(HWND dialog, int button, const char16_t* text) {
  Stand::Ui::TakeMenus();
  Stand::Ui::ScriptMenuChoice(0);
  Press(dialog, button);
  std::vector<Stand::Ui::MenuRecord> menus = Stand::Ui::TakeMenus();
  ASSERT_EQ(menus.size(), 1u) << button;
  UINT id = 0;
  for (const auto& item : menus[0].items) {
    // The first item is padded to the width of the box that opened the menu.
    std::u16string shown = item.text;
    while (!shown.empty() && shown.back() == u' ') shown.pop_back();
    if (shown == text) id = item.id;
  }
  ASSERT_NE(id, 0u) << Stand::ToUtf8(text);
  Stand::Ui::ScriptMenuChoice(id);
  Press(dialog, button);
  Stand::Ui::TakeMenus();
}

// The move buttons of `page` as the sheet's surface shows them, both unable
// to move: the grey arrow of each picture, no magenta left, and the
// button's face in the picture's magenta corner. The pictures go to
// `<prefix>_up_button.png` and `<prefix>_down_button.png`.
void CheckGreyMovePictures(HWND page, const std::string& prefix) {
  for (int id : {kSpUp, kSpDown}) {
    const std::string file = RasterTest::BuildPath(prefix + (id == kSpUp ? "_up_button.png" : "_down_button.png"));
    ASSERT_TRUE(Stand::Gdi::SavePng(GetDlgItem(page, id), file));
    Stand::Gdi::Picture p;
    ASSERT_TRUE(Stand::Gdi::LoadPng(file, &p));
    const uint32_t arrow = 0xA0A0A0u;
    const uint32_t face = (GetSysColor(COLOR_BTNFACE) & 0xFF) << 16 | (GetSysColor(COLOR_BTNFACE) & 0xFF00) |
                          (GetSysColor(COLOR_BTNFACE) >> 16 & 0xFF);
    // The picture's 20 x 20 pixels stand above the caption, in the middle.
    const int left = (p.width - 20) / 2, top = 3;
    int arrowPixels = 0, magenta = 0;
    for (int y = top; y < top + 20; ++y)
      for (int x = left; x < left + 20; ++x) {
        if (p.At(x, y) == arrow) ++arrowPixels;
        if (p.At(x, y) == 0xFF00FFu) ++magenta;
      }
    EXPECT_GT(arrowPixels, 40) << file;
    EXPECT_EQ(magenta, 0) << file;
    EXPECT_EQ(p.At(left + 1, top + 1), face) << file;  // a magenta corner of the picture
  }
}

// Selects `rows` of a list of `count` rows and double-clicks the selection;
// with `count` 0 it only clicks the list, which posts its refresh.
void DoubleClickRows(HWND list, const std::vector<int>& rows, int count) {
  for (int row = 0; row < count; ++row) {
    LVITEMW state{};
    state.stateMask = LVIS_SELECTED;
    state.state = std::find(rows.begin(), rows.end(), row) != rows.end() ? LVIS_SELECTED : 0;
    SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&state));
  }
  HWND page = GetParent(list);
  NMHDR click{list, static_cast<UINT_PTR>(kSpList), static_cast<UINT>(NM_CLICK)};
  SendMessageW(page, WM_NOTIFY, kSpList, reinterpret_cast<LPARAM>(&click));
  Stand::Ui::PumpUntilIdle();
  if (count == 0) return;
  NMHDR twice{list, static_cast<UINT_PTR>(kSpList), static_cast<UINT>(NM_DBLCLK)};
  SendMessageW(page, WM_NOTIFY, kSpList, reinterpret_cast<LPARAM>(&twice));
  Stand::Ui::PumpUntilIdle();
}

// The text of box `id` replaced by `text` as the user types it over.
void Retype(HWND dialog, int id, const char16_t* text) {
  HWND box = GetDlgItem(dialog, id);
  SetFocus(box);
  Stand::Ui::PumpUntilIdle();  // what leaving the other box refreshes
  SendMessageW(box, EM_SETSEL, 0, -1);
  Stand::Ui::Type(text);
  Stand::Ui::PumpUntilIdle();
}

std::u16string Caption(HWND window) {
  WCHAR text[64] = {};
  GetWindowTextW(window, text, 64);
  return text;
}

std::u16string Cell(HWND list, int row, int sub) {
  WCHAR text[128] = {};
  LVITEMW item{};
  item.iSubItem = sub;
  item.pszText = text;
  item.cchTextMax = 128;
  SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
  return text;
}

// The add steps of the end-to-end tests: a front cover of that paper type,
// an insert after page 2, the exception 5-7 on blue paper.
std::vector<Stand::Ui::Step> AddCover(const char16_t* type) {
  return {Stand::Ui::ClickStep(kSpAddCovers), Stand::Ui::CallStep([type](HWND dialog) {
            EXPECT_EQ(Caption(dialog), u"Add Covers");  // the dialog of its own template, modal
            PickIn(dialog, kCoverOptions, u"Front Cover Only");
            ChooseFromMenu(dialog, kCoverPaper, type);
            WCHAR summary[256] = {};
            GetDlgItemTextW(dialog, 1102, summary, 256);
            EXPECT_NE(std::u16string(summary).find(type), std::u16string::npos) << Stand::ToUtf8(summary);
          }),
          Stand::Ui::ClickStep(IDOK)};
}

}  // namespace

namespace {

// The pixels of a small icon's square at a window's top left, as its
// top-level window shows them.
std::vector<uint32_t> IconSquare(HWND window, RECT inWindow) {
  HWND top = GetAncestor(window, GA_ROOT);
  const Stand::Ui::Picture picture = Stand::Ui::Snapshot(top);
  const RECT at = Stand::Ui::SurfaceRect(window);
  std::vector<uint32_t> out;
  const int size = GetSystemMetrics(SM_CXSMICON);
  const int bottom = std::min<int>(inWindow.top + size, inWindow.bottom);
  for (int y = inWindow.top; y < bottom; ++y)
    for (int x = inWindow.left; x < inWindow.left + size; ++x) out.push_back(picture.At(at.left + x, at.top + y) & 0xFFFFFF);
  return out;
}
int InkOf(const std::vector<uint32_t>& square) {
  return static_cast<int>(std::count_if(square.begin(), square.end(), [](uint32_t p) { return (p & 0x808080) == 0; }));
}

// Each default favourite has its own icon in the edit dialog's list and in
// the favourites box of the Paper/Output tab, drawn beside its name.
TEST_F(SheetHostTest, EachDefaultFavouriteShowsItsOwnIconInTheListAndTheBox) {
  enum : int { kEditFavourites = 305, kFavouriteList = 4801, kFavouriteBox = 7008 };
  constexpr int kPaperOutputTab = static_cast<int>(
      std::find(std::begin(kTabs), std::end(kTabs), std::string_view("TAB_T003_PaperOutput")) - std::begin(kTabs));
  std::vector<Stand::Ui::Step> steps;
  steps.push_back(Stand::Ui::CallStep([](HWND sheet) {
    SendMessageW(sheet, PSM_SETCURSEL, 2, 0);
    Stand::Ui::PumpUntilIdle();
  }));
  steps.push_back(Stand::Ui::ClickStep(kEditFavourites));
  steps.push_back(Stand::Ui::CallStep([](HWND dialog) {
    Stand::Ui::PumpUntilIdle();
    HWND list = GetDlgItem(dialog, kFavouriteList);
    ASSERT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), 3);
    // Unselected rows, so that each row's background is the same.
    SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    InvalidateRect(list, nullptr, TRUE);
    Stand::Ui::PumpUntilIdle();
    std::vector<std::vector<uint32_t>> icons;
    for (int i = 0; i < 3; ++i) {
      RECT row{};
      SendMessageW(list, LB_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&row));
      icons.push_back(IconSquare(list, row));
      EXPECT_GT(InkOf(icons.back()), 10) << "row " << i << " has an icon";
    }
    EXPECT_NE(icons[0], icons[1]);
    EXPECT_NE(icons[0], icons[2]);
    EXPECT_NE(icons[1], icons[2]);
  }));
  steps.push_back(Stand::Ui::ClickStep(IDCANCEL));
  steps.push_back(Stand::Ui::CallStep([](HWND sheet) {
    HWND page = ToTab(sheet, kPaperOutputTab);
    Stand::Ui::PumpUntilIdle();
    HWND box = GetDlgItem(page, kFavouriteBox);
    COMBOBOXINFO info{};
    info.cbSize = sizeof info;
    ASSERT_TRUE(GetComboBoxInfo(box, &info));
    const std::vector<uint32_t> shown = IconSquare(box, info.rcItem);
    EXPECT_GT(InkOf(shown), 10) << "the box shows the chosen favourite's icon";
  }));
  steps.push_back(Stand::Ui::ClickStep(IDCANCEL));
  Stand::Ui::ScriptSteps(steps);
  RunDocumentSheet();
  EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);
}

// The special pages made on their tab: a front cover, an insert and an
// exception through the three add dialogs, each opened modally over its
// template; the list shows them under its three headings, the move buttons
// draw their pictures; OK stores the list in the device mode, and the job
// printed with it names the three pages in its ticket and renders.
TEST_F(SheetHostTest, SpecialPagesMadeOnTheirTabReachTheDeviceModeAndThePrintedJob) {
  std::vector<Stand::Ui::Step> steps{Stand::Ui::CallStep([](HWND sheet) {
    HWND page = ToTab(sheet, kSpecialPagesTab);
    EXPECT_EQ(SendDlgItemMessageW(page, kSpList, LVM_GETITEMCOUNT, 0, 0), 0);
    // An empty list: neither move button can move, both grey.
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, kSpUp)));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, kSpDown)));
    // Their pictures, the two grey arrows of buttons that cannot move, and
    // the button's face where the pictures are magenta.
    CheckGreyMovePictures(page, "sp_move");
    const char16_t* headings[] = {u"Pages", u"Kind", u"Settings"};
    for (int i = 0; i < 3; ++i) {
      WCHAR text[32] = {};
      LVCOLUMNW column{LVCF_TEXT | LVCF_WIDTH, 0, 0, text, 32};
      ASSERT_TRUE(SendDlgItemMessageW(page, kSpList, LVM_GETCOLUMNW, i, reinterpret_cast<LPARAM>(&column)));
      EXPECT_EQ(std::u16string(text), headings[i]);
    }
  })};
  for (auto& s : AddCover(u"Thick")) steps.push_back(s);
  steps.push_back(Stand::Ui::ClickStep(kSpAddInserts));
  steps.push_back(Stand::Ui::CallStep([](HWND dialog) { EXPECT_EQ(Caption(dialog), u"Add Inserts"); }));
  steps.push_back(Stand::Ui::TypeStep(kInsertPages, u"2"));
  steps.push_back(Stand::Ui::ClickStep(IDOK));
  steps.push_back(Stand::Ui::ClickStep(kSpAddExceptions));
  steps.push_back(Stand::Ui::CallStep([](HWND dialog) {
    EXPECT_EQ(Caption(dialog), u"Add Exceptions");
    ChooseFromMenu(dialog, kExceptionPaper, u"Blue");
  }));
  steps.push_back(Stand::Ui::TypeStep(kExceptionPages, u"5-7"));
  steps.push_back(Stand::Ui::ClickStep(IDOK));
  steps.push_back(Stand::Ui::CallStep([](HWND sheet) {
    Stand::Ui::PumpUntilIdle();
    HWND page = PropSheet_GetCurrentPageHwnd(sheet);
    HWND list = GetDlgItem(page, kSpList);
    ASSERT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 3);
    EXPECT_EQ(Cell(list, 0, 0), u"Front Cover");
    EXPECT_EQ(Cell(list, 1, 0), u"2");
    EXPECT_EQ(Cell(list, 2, 0), u"5-7");
    EXPECT_EQ(Cell(list, 2, 1), u"Exception");
    ASSERT_TRUE(Stand::Gdi::SavePng(sheet, RasterTest::BuildPath("sp_special_pages_three.png")));
  }));
  // A double-click edits the selection: an insert and an exception
  // together open nothing; the insert alone opens its dialog, modally, in
  // edit mode over the insert's pages.
  auto select = [](HWND list, std::vector<int> rows) {
    for (int row = 0; row < 3; ++row) {
      LVITEMW state{};
      state.stateMask = LVIS_SELECTED;
      state.state = std::find(rows.begin(), rows.end(), row) != rows.end() ? LVIS_SELECTED : 0;
      SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&state));
    }
    HWND page = GetParent(list);
    NMHDR click{list, static_cast<UINT_PTR>(kSpList), static_cast<UINT>(NM_CLICK)};
    SendMessageW(page, WM_NOTIFY, kSpList, reinterpret_cast<LPARAM>(&click));
    Stand::Ui::PumpUntilIdle();
    NMHDR twice{list, static_cast<UINT_PTR>(kSpList), static_cast<UINT>(NM_DBLCLK)};
    SendMessageW(page, WM_NOTIFY, kSpList, reinterpret_cast<LPARAM>(&twice));
    Stand::Ui::PumpUntilIdle();
  };
  steps.push_back(Stand::Ui::CallStep([select](HWND sheet) {
    HWND list = GetDlgItem(PropSheet_GetCurrentPageHwnd(sheet), kSpList);
    select(list, {1, 2});
    EXPECT_TRUE(Stand::Ui::TakeMenus().empty());
    select(list, {1});  // runs the next two steps in the edit dialog
    EXPECT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 3);
    EXPECT_EQ(Cell(list, 1, 0), u"2");
  }));
  steps.push_back(Stand::Ui::CallStep([](HWND dialog) {
    EXPECT_EQ(Caption(dialog), u"Edit Inserts");
    WCHAR pages[32] = {};
    GetDlgItemTextW(dialog, kInsertPages, pages, 32);
    EXPECT_EQ(std::u16string(pages), u"2");
  }));
  steps.push_back(Stand::Ui::ClickStep(IDCANCEL));
  steps.push_back(Stand::Ui::ClickStep(IDOK));
  Stand::Ui::ScriptSteps(steps);
  ASSERT_EQ(RunPreferences(), 1);
  EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);
  Stand::TakeUnscriptedPrompts();

  // The device mode the sheet returned holds the list as the list model
  // writes it.
  std::vector<BYTE> result = StoredUserDevmode();
  std::vector<uint8_t> stored(8283, 0xEE);
  {
    QvHost::PrinterSession session("QV Sample");
    Qvpf::IDataMgr& data = session.OpenSettings(result, 2);
    DWORD read = static_cast<DWORD>(stored.size());
    ASSERT_EQ(data.GetStoredSetting("SpecialPagesSummary", stored.data(), &read), S_OK);
    ASSERT_EQ(read, 8283u);
    Qvpf::CSP_ListViewDisplayInfo reader;
    ASSERT_TRUE(reader.Load(&data));
    ASSERT_EQ(reader.Elements().size(), 3u);
    std::vector<std::u16string> pages;
    for (const auto& e : reader.Elements()) pages.push_back(e->GetPageText(&data));
    EXPECT_EQ(pages, (std::vector<std::u16string>{u"Front Cover", u"2", u"5-7"}));
    int size = 0;
    const uint8_t* record = reader.BuildRecord(size);
    ASSERT_EQ(size, 8283);
    EXPECT_TRUE(std::equal(stored.begin(), stored.end(), record));
  }

  // Printed with it as this user's settings: the ticket names the pages.
  const std::string file = Machine() + "/special.pxl";
  QvHostTesting::Output o = QvHostTesting::RunInProcess({"print", "--printer", "QV Sample", "--out", file});
  ASSERT_EQ(o.code, 0) << o.err;
  const std::string job = QvHostTesting::Slurp(file);
  const std::string header = job.substr(0, job.find(") HP-PCL XL"));
  EXPECT_NE(header.find("<cover-front syntax=\"collection\">"), std::string::npos) << header;
  EXPECT_NE(header.find("<media-type syntax=\"keyword\">cardstock</media-type>"), std::string::npos) << header;
  EXPECT_NE(header.find("<insert-after-page-number syntax=\"integer\">2</insert-after-page-number>"),
            std::string::npos)
      << header;
  EXPECT_NE(header.find("<lower-bound syntax=\"integer\">5</lower-bound>"), std::string::npos) << header;
  EXPECT_NE(header.find("<upper-bound syntax=\"integer\">7</upper-bound>"), std::string::npos) << header;
  const Qvpf::Testing::RenderedJob rendered =
      Qvpf::Testing::RenderAllPages(std::vector<uint8_t>(job.begin(), job.end()), 75);
  EXPECT_TRUE(rendered.ran) << rendered.error;
  EXPECT_EQ(rendered.diagnostics, "");
  EXPECT_GT(rendered.pages, 0);
}

// The dialogs that the special-pages tab opens, and those they open: the
// special-pages dialog over the same list, whose add dialog makes two
// inserts of three sheets; the covers' advanced paper selection and its
// custom size, which keeps the width not above the length; the separators
// dialog and its transparencies. The tab's move buttons keep their pictures
// after the dialogs ran over them, and what was made reaches the printed
// job.
TEST_F(SheetHostTest, TheSpecialPagesTabOpensItsDialogsAndWhatTheyMakeIsPrinted) {
  std::vector<Stand::Ui::Step> steps{
      Stand::Ui::CallStep([](HWND sheet) { ToTab(sheet, kSpecialPagesTab); }),
      Stand::Ui::ClickStep(kSpDialog),
      Stand::Ui::CallStep([](HWND dialog) {
        EXPECT_EQ(Caption(dialog), u"Special Pages");
        EXPECT_EQ(SendDlgItemMessageW(dialog, kSpList, LVM_GETITEMCOUNT, 0, 0), 0);
      }),
      Stand::Ui::ClickStep(kSpAddInserts),
      Stand::Ui::CallStep([](HWND dialog) {
        EXPECT_EQ(Caption(dialog), u"Add Inserts");
        WCHAR quantity[16] = {};
        GetDlgItemTextW(dialog, kInsertQuantity, quantity, 16);
        EXPECT_EQ(std::u16string(quantity), u"1");
      }),
      Stand::Ui::TypeStep(kInsertPages, u"2,4"),
      Stand::Ui::CallStep([](HWND dialog) { Retype(dialog, kInsertQuantity, u"3"); }),
      Stand::Ui::ClickStep(IDOK),
      Stand::Ui::CallStep([](HWND dialog) {
        Stand::Ui::PumpUntilIdle();
        HWND list = GetDlgItem(dialog, kSpList);
        ASSERT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 2);
        EXPECT_EQ(Cell(list, 0, 0), u"2");
        EXPECT_EQ(Cell(list, 1, 0), u"4");
        EXPECT_NE(Cell(list, 0, 2).find(u"3"), std::u16string::npos) << Stand::ToUtf8(Cell(list, 0, 2));
      }),
      Stand::Ui::ClickStep(IDOK),
      Stand::Ui::CallStep([](HWND sheet) {
        Stand::Ui::PumpUntilIdle();
        HWND page = PropSheet_GetCurrentPageHwnd(sheet);
        EXPECT_EQ(SendDlgItemMessageW(page, kSpList, LVM_GETITEMCOUNT, 0, 0), 2);
        // Nothing selected: neither button can move, and both still show
        // their pictures after the dialogs ran over them.
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, kSpUp)));
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, kSpDown)));
        CheckGreyMovePictures(page, "sp_move_after_dialogs");
        // The list came back from the stored record with no operation to
        // undo. A double-click on the two inserts edits them: Cancel keeps
        // that, OK records the edit, which Undo offers from the next refresh
        // on (the double-click posts none; a click on the list does).
        HWND list = GetDlgItem(page, kSpList);
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, kSpUndo)));
        DoubleClickRows(list, {0, 1}, 2);  // runs the next two steps, Cancel
        DoubleClickRows(list, {0, 1}, 0);  // only the click
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, kSpUndo)));
        DoubleClickRows(list, {0, 1}, 2);  // and the two after, OK
        DoubleClickRows(list, {0, 1}, 0);
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page, kSpUndo)));
        EXPECT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 2);
      }),
      Stand::Ui::CallStep([](HWND dialog) { EXPECT_EQ(Caption(dialog), u"Edit Inserts"); }),
      Stand::Ui::ClickStep(IDCANCEL),
      Stand::Ui::CallStep([](HWND dialog) {
        EXPECT_EQ(Caption(dialog), u"Edit Inserts");
        WCHAR quantity[16] = {};
        GetDlgItemTextW(dialog, kInsertQuantity, quantity, 16);
        EXPECT_EQ(std::u16string(quantity), u"3");  // the quantity both share
      }),
      Stand::Ui::ClickStep(IDOK),
      Stand::Ui::ClickStep(kSpAddCovers),
      Stand::Ui::CallStep([](HWND dialog) {
        EXPECT_EQ(Caption(dialog), u"Add Covers");
        PickIn(dialog, kCoverOptions, u"Front Cover Only");
      }),
      Stand::Ui::ClickStep(kCoverAdvanced),
      Stand::Ui::CallStep([](HWND dialog) {
        EXPECT_EQ(Caption(dialog), u"Advanced Paper Selection");
        PickIn(dialog, kAdvancedSize, u"Custom Size");
      }),
      Stand::Ui::ClickStep(kAdvancedCustomSize),
      // A4 in the inches of the sheet's Letter locale, typed over as
      // 11.81 wide and 7.87 long.
      Stand::Ui::CallStep([](HWND dialog) {
        EXPECT_EQ(Caption(dialog), u"Custom Paper Size");
        WCHAR width[32] = {};
        GetDlgItemTextW(dialog, kCustomWidth, width, 32);
        EXPECT_EQ(std::u16string(width), u"8.27");
        Retype(dialog, kCustomWidth, u"11.81");
        Retype(dialog, kCustomLength, u"7.87");
        Stand::TakeMessageBoxes();
      }),
      // Enter with the focus still in the length box, whose text is stored
      // only by the dialog's check: the sides are ordered after it.
      Stand::Ui::KeyStep(VK_RETURN),
      Stand::Ui::EndStep(IDOK),  // the notice that the sides were exchanged
      Stand::Ui::CallStep([](HWND dialog) {
        std::vector<Stand::MessageBoxRecord> told = Stand::TakeMessageBoxes();
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].caption, u"Custom Paper Size");
        EXPECT_EQ(Caption(dialog), u"Advanced Paper Selection");
      }),
      Stand::Ui::ClickStep(IDOK),
      Stand::Ui::ClickStep(IDOK),
      Stand::Ui::CallStep([](HWND sheet) {
        Stand::Ui::PumpUntilIdle();
        HWND list = GetDlgItem(PropSheet_GetCurrentPageHwnd(sheet), kSpList);
        ASSERT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 3);
        EXPECT_EQ(Cell(list, 0, 0), u"Front Cover");
        // The cover's custom size, its width not above its length.
        const std::u16string settings = Cell(list, 0, 2);
        EXPECT_NE(settings.find(u"7.87 x 11.81 Inches"), std::u16string::npos) << Stand::ToUtf8(settings);
      }),
      Stand::Ui::ClickStep(kSpSeparators),
      Stand::Ui::CallStep([](HWND dialog) { EXPECT_EQ(Caption(dialog), u"Separators and Covers"); }),
      Stand::Ui::ClickStep(kTransparencies),
      Stand::Ui::CallStep([](HWND dialog) { EXPECT_EQ(Caption(dialog), u"Transparency Separators"); }),
      Stand::Ui::ClickStep(IDCANCEL),
      Stand::Ui::ClickStep(IDCANCEL),
      Stand::Ui::ClickStep(IDOK),
  };
  Stand::Ui::ScriptSteps(steps);
  ASSERT_EQ(RunPreferences(), 1);
  EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);
  Stand::TakeUnscriptedPrompts();

  const std::string file = Machine() + "/special_dialogs.pxl";
  QvHostTesting::Output o = QvHostTesting::RunInProcess({"print", "--printer", "QV Sample", "--out", file});
  ASSERT_EQ(o.code, 0) << o.err;
  const std::string job = QvHostTesting::Slurp(file);
  const std::string header = job.substr(0, job.find(") HP-PCL XL"));
  for (const char* page : {"2", "4"})
    EXPECT_NE(header.find(std::string("<insert-after-page-number syntax=\"integer\">") + page +
                          "</insert-after-page-number>"),
              std::string::npos)
        << header;
  size_t counts = 0;
  for (size_t at = header.find("<insert-count syntax=\"integer\">3</insert-count>"); at != std::string::npos;
       at = header.find("<insert-count syntax=\"integer\">3</insert-count>", at + 1))
    ++counts;
  EXPECT_EQ(counts, 2u) << header;
  EXPECT_NE(header.find("<cover-front syntax=\"collection\">"), std::string::npos) << header;
  const Qvpf::Testing::RenderedJob rendered =
      Qvpf::Testing::RenderAllPages(std::vector<uint8_t>(job.begin(), job.end()), 75);
  EXPECT_TRUE(rendered.ran) << rendered.error;
  EXPECT_EQ(rendered.diagnostics, "");
  EXPECT_GT(rendered.pages, 0);
}

// The paper box's "Custom Size" opens the job's size dialog; OK with a width typed above the length tells that the
// sides were exchanged, stores the size width first and chooses the custom
// size, which the device mode carries and the printed page has.
TEST_F(SheetHostTest, ThePaperBoxsCustomSizeOpensItsDialogWhoseSizeIsPrinted) {
  std::vector<BYTE> merged;
  ASSERT_EQ(core_->DefaultDevmode(&merged), S_OK);
  const std::vector<BYTE> defaults = merged;
  ASSERT_EQ(core_->MergeDevmode(reinterpret_cast<const DEVMODEW*>(defaults.data()), defaults.size(), &merged), S_OK);
  core_->CurrentDevmode() = merged;
  std::vector<Stand::MessageBoxRecord> told;
  Stand::Ui::ScriptSteps({
      Stand::Ui::CallStep([&](HWND sheet) {
        HWND page = PropSheet_GetCurrentPageHwnd(sheet);
        EXPECT_EQ(ShownText(page, 102), u"Letter");
        // The paper is chosen before its dialog opens, so Cancel keeps the
        // custom size at its default; choosing it again opens the dialog
        // again.
        PickText(sheet, 102, u"Custom Size");  // runs the next step, Cancel
        EXPECT_EQ(ShownText(page, 102), u"Custom Size");
        PickText(sheet, 102, u"Custom Size");  // the four after, OK
        told = Stand::TakeMessageBoxes();
        EXPECT_EQ(ShownText(page, 102), u"Custom Size");
      }),
      Stand::Ui::ClickStep(IDCANCEL),
      // The sheet's Letter locale shows inches: 10 x 8 inches typed, the
      // width above the length.
      Stand::Ui::CallStep([](HWND dialog) {
        EXPECT_EQ(Caption(dialog), u"Custom Paper Size");
        EXPECT_EQ(ShownText(dialog, kCustomWidth), u"8.27");  // the default 210 mm
        Retype(dialog, kCustomWidth, u"10.00");
        Retype(dialog, kCustomLength, u"8.00");
        Stand::TakeMessageBoxes();
      }),
      Stand::Ui::ClickStep(IDOK),
      Stand::Ui::EndStep(IDOK),  // the notice that the sides were exchanged
      Stand::Ui::ClickStep(IDOK),
  });
  EXPECT_EQ(RunPreferences(), 1);
  EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].caption, u"Custom Paper Size");
  const DEVMODEW pub = PublicOf(StoredUserDevmode());
  EXPECT_EQ(pub.dmPaperSize, DMPAPER_USER);
  EXPECT_EQ(pub.dmPaperWidth, 2032);
  EXPECT_EQ(pub.dmPaperLength, 2540);
  const std::string file = Machine() + "/custom-size.pxl";
  QvHostTesting::Output o = QvHostTesting::RunInProcess({"print", "--printer", "QV Sample", "--out", file});
  ASSERT_EQ(o.code, 0) << o.err;
  const std::string job = QvHostTesting::Slurp(file);
  const Qvpf::Testing::RenderedPage printed =
      Qvpf::Testing::RenderFirstPage(std::vector<uint8_t>(job.begin(), job.end()), 100);
  ASSERT_TRUE(printed.ok) << printed.error;
  EXPECT_EQ(printed.diagnostics, "");
  // 8 x 10 inches at 100 dpi.
  EXPECT_NEAR(printed.width, 800, 1);
  EXPECT_NEAR(printed.height, 1000, 1);
}

// The custom size dialogs' unit buttons: choosing a unit turns both sizes
// and their unit texts into it, and OK stores what was typed in that unit.
// Switching alone never moves a size: 8.27 in read back would be 210.1 mm.
enum : int { kWidthUnit = 1522, kLengthUnit = 1523, kMillimetres = 1524, kInches = 1525, kPoints = 1526 };

// What the two sizes and their units show, as "width unit x length unit".
std::u16string ShownSize(HWND dialog) {
  return ShownText(dialog, kCustomWidth) + u" " + ShownText(dialog, kWidthUnit) + u" x " +
         ShownText(dialog, kCustomLength) + u" " + ShownText(dialog, kLengthUnit);
}

void ChooseUnit(HWND dialog, int button) {
  Stand::Ui::Click(GetDlgItem(dialog, button));
  Stand::Ui::PumpUntilIdle();
}

TEST_F(SheetHostTest, TheJobsCustomSizeDialogShowsItsSizesInTheChosenUnitAndStoresThem) {
  std::vector<BYTE> merged;
  ASSERT_EQ(core_->DefaultDevmode(&merged), S_OK);
  const std::vector<BYTE> defaults = merged;
  ASSERT_EQ(core_->MergeDevmode(reinterpret_cast<const DEVMODEW*>(defaults.data()), defaults.size(), &merged), S_OK);
  core_->CurrentDevmode() = merged;
  std::vector<Stand::MessageBoxRecord> told;
  Stand::Ui::ScriptSteps({
      Stand::Ui::CallStep([&](HWND sheet) {
        PickText(sheet, 102, u"Custom Size");  // the next step
        told = Stand::TakeMessageBoxes();
      }),
      Stand::Ui::CallStep([](HWND dialog) {
        EXPECT_EQ(Caption(dialog), u"Custom Paper Size");
        // The sheet's Letter locale starts in inches.
        EXPECT_EQ(ShownSize(dialog), u"8.27 in x 11.69 in");
        EXPECT_EQ(IsDlgButtonChecked(dialog, kInches), BST_CHECKED);
        ChooseUnit(dialog, kMillimetres);
        EXPECT_EQ(ShownSize(dialog), u"210.0 mm x 297.0 mm");
        EXPECT_EQ(IsDlgButtonChecked(dialog, kMillimetres), BST_CHECKED);
        EXPECT_EQ(IsDlgButtonChecked(dialog, kInches), BST_UNCHECKED);
        ChooseUnit(dialog, kPoints);
        EXPECT_EQ(ShownSize(dialog), u"595 pt x 842 pt");
        ChooseUnit(dialog, kMillimetres);
        EXPECT_EQ(ShownSize(dialog), u"210.0 mm x 297.0 mm");
        Retype(dialog, kCustomWidth, u"200.0");
        Retype(dialog, kCustomLength, u"300.0");
        SetFocus(GetDlgItem(dialog, kCustomWidth));  // leaving the length box stores it
        Stand::Ui::PumpUntilIdle();
        // Back in inches, the typed millimetres are shown turned.
        ChooseUnit(dialog, kInches);
        EXPECT_EQ(ShownSize(dialog), u"7.87 in x 11.81 in");
        ChooseUnit(dialog, kMillimetres);
        EXPECT_EQ(ShownSize(dialog), u"200.0 mm x 300.0 mm");
        Stand::TakeMessageBoxes();
      }),
      Stand::Ui::ClickStep(IDOK),
      Stand::Ui::ClickStep(IDOK),
  });
  EXPECT_EQ(RunDocumentSheet(), 1);
  EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);
  EXPECT_TRUE(told.empty());  // the width was not above the length
  EXPECT_TRUE(Stand::TakeUnscriptedPrompts().empty());
  const DEVMODEW pub = Public();
  EXPECT_EQ(pub.dmPaperSize, DMPAPER_USER);
  EXPECT_EQ(pub.dmPaperWidth, 2000);
  EXPECT_EQ(pub.dmPaperLength, 3000);
}

// A special-page paper set's size dialog under the covers' advanced paper
// selection: the same unit buttons, and the size kept in millimetres reads
// in the cover's summary.
TEST_F(SheetHostTest, TheCoversCustomSizeDialogShowsItsSizesInTheChosenUnitAndStoresThem) {
  Stand::Ui::ScriptSteps({
      Stand::Ui::CallStep([](HWND sheet) { ToTab(sheet, kSpecialPagesTab); }),
      Stand::Ui::ClickStep(kSpAddCovers),
      Stand::Ui::CallStep([](HWND dialog) { PickIn(dialog, kCoverOptions, u"Front Cover Only"); }),
      Stand::Ui::ClickStep(kCoverAdvanced),
      Stand::Ui::CallStep([](HWND dialog) { PickIn(dialog, kAdvancedSize, u"Custom Size"); }),
      Stand::Ui::ClickStep(kAdvancedCustomSize),
      Stand::Ui::CallStep([](HWND dialog) {
        EXPECT_EQ(Caption(dialog), u"Custom Paper Size");
        EXPECT_EQ(ShownSize(dialog), u"8.27 in x 11.69 in");
        ChooseUnit(dialog, kMillimetres);
        EXPECT_EQ(ShownSize(dialog), u"210.0 mm x 297.0 mm");
        ChooseUnit(dialog, kPoints);
        EXPECT_EQ(ShownSize(dialog), u"595 pt x 842 pt");
        ChooseUnit(dialog, kMillimetres);
        Retype(dialog, kCustomWidth, u"250.0");
        Retype(dialog, kCustomLength, u"200.0");
        SetFocus(GetDlgItem(dialog, kCustomWidth));
        Stand::Ui::PumpUntilIdle();
        Stand::TakeMessageBoxes();
      }),
      Stand::Ui::ClickStep(IDOK),
      Stand::Ui::EndStep(IDOK),  // the notice that the sides were exchanged
      Stand::Ui::ClickStep(IDOK),
      Stand::Ui::ClickStep(IDOK),
      Stand::Ui::CallStep([](HWND sheet) {
        Stand::Ui::PumpUntilIdle();
        HWND list = GetDlgItem(PropSheet_GetCurrentPageHwnd(sheet), kSpList);
        ASSERT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 1);
        // Ordered, width first, in the unit last chosen.
        EXPECT_EQ(Cell(list, 0, 2), u"Blank; 200.0 x 250.0 mm, White, Plain");
      }),
      Stand::Ui::ClickStep(IDCANCEL),
  });
  EXPECT_EQ(RunDocumentSheet(), 0);
  EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);
  std::vector<Stand::MessageBoxRecord> told = Stand::TakeMessageBoxes();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].caption, u"Custom Paper Size");
  Stand::TakeUnscriptedPrompts();
}

// The back cover's own size dialog ("2nd") under different front and back
// papers: its unit buttons turn its sizes, and only the back cover takes it.
TEST_F(SheetHostTest, TheBackCoversCustomSizeDialogShowsItsSizesInTheChosenUnit) {
  enum : int { kAdvancedSize2nd = 1411, kAdvancedCustomSize2nd = 1416 };
  Stand::Ui::ScriptSteps({
      Stand::Ui::CallStep([](HWND sheet) { ToTab(sheet, kSpecialPagesTab); }),
      Stand::Ui::ClickStep(kSpAddCovers),
      Stand::Ui::CallStep([](HWND dialog) {
        PickIn(dialog, kCoverOptions, u"Front and Back Cover, Different Papers");
      }),
      Stand::Ui::ClickStep(kCoverAdvanced),
      Stand::Ui::CallStep([](HWND dialog) { PickIn(dialog, kAdvancedSize2nd, u"Custom Size"); }),
      Stand::Ui::ClickStep(kAdvancedCustomSize2nd),
      Stand::Ui::CallStep([](HWND dialog) {
        EXPECT_EQ(Caption(dialog), u"Custom Paper Size");
        EXPECT_EQ(ShownSize(dialog), u"8.27 in x 11.69 in");
        ChooseUnit(dialog, kPoints);
        EXPECT_EQ(ShownSize(dialog), u"595 pt x 842 pt");
        ChooseUnit(dialog, kMillimetres);
        EXPECT_EQ(ShownSize(dialog), u"210.0 mm x 297.0 mm");
        Retype(dialog, kCustomWidth, u"180.0");
        Retype(dialog, kCustomLength, u"240.0");
        SetFocus(GetDlgItem(dialog, kCustomWidth));
        Stand::Ui::PumpUntilIdle();
      }),
      Stand::Ui::ClickStep(IDOK),
      Stand::Ui::ClickStep(IDOK),
      Stand::Ui::ClickStep(IDOK),
      Stand::Ui::CallStep([](HWND sheet) {
        Stand::Ui::PumpUntilIdle();
        HWND list = GetDlgItem(PropSheet_GetCurrentPageHwnd(sheet), kSpList);
        ASSERT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 2);
        EXPECT_EQ(Cell(list, 0, 2).find(u"180.0 x 240.0"), std::u16string::npos) << Stand::ToUtf8(Cell(list, 0, 2));
        EXPECT_NE(Cell(list, 1, 2).find(u"180.0 x 240.0 mm"), std::u16string::npos) << Stand::ToUtf8(Cell(list, 1, 2));
      }),
      Stand::Ui::ClickStep(IDCANCEL),
  });
  EXPECT_EQ(RunDocumentSheet(), 0);
  EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);
  EXPECT_TRUE(Stand::TakeMessageBoxes().empty());  // the width was not above the length
  Stand::TakeUnscriptedPrompts();
}

// The setup tab's button opens the custom forms dialog: a form saved there
// in millimetres with sharing on reaches the spooler's forms after the
// built-in ones, as the whole sheet; confirmed, it is the paper the tab's
// box shows.
TEST_F(SheetHostTest, AFormSavedInTheCustomFormsDialogIsTheTabsPaper) {
  std::vector<BYTE> merged;
  ASSERT_EQ(core_->DefaultDevmode(&merged), S_OK);
  const std::vector<BYTE> defaults = merged;
  ASSERT_EQ(core_->MergeDevmode(reinterpret_cast<const DEVMODEW*>(defaults.data()), defaults.size(), &merged), S_OK);
  core_->CurrentDevmode() = merged;
  auto forms = [this](std::vector<BYTE>& buffer) {
    DWORD needed = 0, count = 0;
    EnumFormsW(printer_, 1, nullptr, 0, &needed, &count);
    buffer.assign(needed, 0);
    EXPECT_TRUE(EnumFormsW(printer_, 1, buffer.data(), needed, &needed, &count));
    auto* first = reinterpret_cast<FORM_INFO_1W*>(buffer.data());
    return std::vector<FORM_INFO_1W>(first, first + count);
  };
  std::vector<BYTE> buffer;
  const size_t builtIn = forms(buffer).size();
  enum : int { kButton = 120, kList = 20484, kName = 20491, kWidth = 20464, kLength = 20466, kWidthUnit = 20467,
               kShare = 20481, kSave = 20482, kMillimetres = 20496 };
  Stand::Ui::ScriptSteps({
      Stand::Ui::ClickStep(kButton),
      Stand::Ui::CallStep([&](HWND dialog) {
        EXPECT_NE(GetDlgItem(dialog, kList), nullptr);  // the forms dialog
        // The sheet's Letter locale shows inches; the unit buttons choose
        // millimetres.
        EXPECT_EQ(ShownText(dialog, kWidthUnit), u"in");
        Stand::Ui::Click(GetDlgItem(dialog, kMillimetres));
        Stand::Ui::PumpUntilIdle();
        EXPECT_EQ(ShownText(dialog, kWidthUnit), u"mm");
        EXPECT_EQ(ShownText(dialog, kWidth), u"210.0");
        Retype(dialog, kName, u"Poster 200x300");
        Retype(dialog, kWidth, u"200.0");
        Retype(dialog, kLength, u"300.0");
        SetFocus(GetDlgItem(dialog, kName));  // leaving the length box stores it
        Stand::Ui::PumpUntilIdle();
        EXPECT_EQ(IsDlgButtonChecked(dialog, kShare), BST_CHECKED);
      }),
      Stand::Ui::ClickStep(kSave),
      Stand::Ui::CallStep([&](HWND dialog) {
        Stand::Ui::PumpUntilIdle();
        const std::vector<FORM_INFO_1W> now = forms(buffer);
        ASSERT_EQ(now.size(), builtIn + 1);
        const FORM_INFO_1W& form = now.back();
        EXPECT_EQ(std::u16string(form.pName), u"Poster 200x300");
        EXPECT_EQ(form.Flags, 0u);
        EXPECT_EQ(form.Size.cx, 200000);
        EXPECT_EQ(form.Size.cy, 300000);
        EXPECT_EQ(form.ImageableArea.left, 0);
        EXPECT_EQ(form.ImageableArea.top, 0);
        EXPECT_EQ(form.ImageableArea.right, 200000);
        EXPECT_EQ(form.ImageableArea.bottom, 300000);
        // The saved form is the list's selected row.
        HWND list = GetDlgItem(dialog, kList);
        const LRESULT row = SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED);
        ASSERT_GE(row, 0);
        EXPECT_EQ(Cell(list, static_cast<int>(row), 1), u"Poster 200x300");
      }),
      Stand::Ui::ClickStep(IDOK),
      Stand::Ui::CallStep([](HWND sheet) {
        Stand::Ui::PumpUntilIdle();
        EXPECT_EQ(ShownText(PropSheet_GetCurrentPageHwnd(sheet), 102).find(u"Poster 200x300"), 0u);
      }),
      Stand::Ui::ClickStep(IDOK),
  });
  EXPECT_EQ(RunPreferences(), 1);
  EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);
  EXPECT_TRUE(Stand::TakeUnscriptedPrompts().empty());
  // The device mode names the shared form by its place in the forms list;
  // the core's merge keeps it and fills in its name and size, and a page
  // printed with it has the form's size.
  const DEVMODEW pub = PublicOf(StoredUserDevmode());
  EXPECT_EQ(pub.dmPaperSize, static_cast<short>(builtIn + 1));
  EXPECT_TRUE(pub.dmFields & DM_PAPERSIZE);
  std::vector<BYTE> result = StoredUserDevmode();
  std::vector<BYTE> remerged;
  ASSERT_EQ(core_->DefaultDevmode(&remerged), S_OK);
  ASSERT_EQ(core_->MergeDevmode(reinterpret_cast<const DEVMODEW*>(result.data()), result.size(), &remerged), S_OK);
  const auto* kept = reinterpret_cast<const DEVMODEW*>(remerged.data());
  EXPECT_EQ(kept->dmPaperSize, static_cast<short>(builtIn + 1));
  EXPECT_EQ(std::u16string(kept->dmFormName), u"Poster 200x300");
  EXPECT_EQ(kept->dmPaperWidth, 2000);
  EXPECT_EQ(kept->dmPaperLength, 3000);
  const std::string file = Machine() + "/custom-form.pxl";
  QvHostTesting::Output o = QvHostTesting::RunInProcess({"print", "--printer", "QV Sample", "--out", file});
  ASSERT_EQ(o.code, 0) << o.err;
  const std::string job = QvHostTesting::Slurp(file);
  const Qvpf::Testing::RenderedPage printed =
      Qvpf::Testing::RenderFirstPage(std::vector<uint8_t>(job.begin(), job.end()), 100);
  ASSERT_TRUE(printed.ok) << printed.error;
  EXPECT_EQ(printed.diagnostics, "");
  // 200 x 300 mm at 100 dpi: 787.4 x 1181.1 pixels.
  EXPECT_NEAR(printed.width, 787, 1);
  EXPECT_NEAR(printed.height, 1181, 1);
}

// The print margins chosen in the dialog that the setup tab's button opens
// are kept as this user's settings at the printing preferences' OK: a fresh
// qvhost reads them back and the next sheet's dialog shows them. An entry whose margins
// no longer fit its paper goes back to its defaults when the sheet opens;
// one that fits keeps its margins.
TEST_F(SheetHostTest, MarginsChosenInTheirDialogAreKeptAndCheckedWhenTheSheetOpens) {
  enum : int { kButton = 121, kSpecify = 7700, kEntries = 7704, kPaper = 7706, kLeft = 7708, kTop = 7716,
               kMillimetres = 7724 };
  // The preferences open on, and keep, this user's own settings.
  StoreUserSetting("SpecifyMargins", "Off");
  auto shown = [](const char* feature) {
    QvHostTesting::Output o = QvHostTesting::RunInProcess({"show", "--printer", "QV Sample", "--feature", feature});
    EXPECT_EQ(o.code, 0) << o.err;
    const size_t equals = o.out.find(" = ");
    const size_t end = o.out.find(' ', equals + 3);
    std::string value = equals == std::string::npos ? std::string() : o.out.substr(equals + 3, end - equals - 3);
    // Texts and numbers are shown quoted.
    if (value.size() >= 2 && value.front() == '"') value = value.substr(1, value.size() - 2);
    return value;
  };
  auto pick = [](HWND dialog, int id, const char16_t* text) {
    HWND combo = GetDlgItem(dialog, id);
    ASSERT_GE(SendMessageW(combo, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text)), 0);
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, CBN_SELENDOK), reinterpret_cast<LPARAM>(combo));
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
    Stand::Ui::PumpUntilIdle();
  };
  Stand::Ui::ScriptSteps({
      Stand::Ui::ClickStep(kButton),
      Stand::Ui::CallStep([&](HWND dialog) {
        Stand::Ui::PumpUntilIdle();
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, kLeft)));
        Stand::Ui::Click(GetDlgItem(dialog, kMillimetres));
        Stand::Ui::Click(GetDlgItem(dialog, kSpecify));
        Stand::Ui::PumpUntilIdle();
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, kLeft)));
        pick(dialog, kPaper, u"A5");
        Retype(dialog, kLeft, u"12.5");
        Retype(dialog, kTop, u"20.0");
        SetFocus(GetDlgItem(dialog, kEntries));  // leaving the box stores it
        Stand::Ui::PumpUntilIdle();
      }),
      Stand::Ui::ClickStep(IDOK),
      Stand::Ui::ClickStep(IDOK),
  });
  EXPECT_EQ(RunPreferences(), 1);
  EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);
  EXPECT_TRUE(Stand::TakeUnscriptedPrompts().empty());
  EXPECT_EQ(shown("SpecifyMargins"), "On");
  EXPECT_EQ(shown("MarginsEntry1_PaperSize"), "A5");
  EXPECT_EQ(shown("MarginsEntry1_Left"), "125");
  EXPECT_EQ(shown("MarginsEntry1_Top"), "200");
  EXPECT_EQ(shown("MarginsEntry1_Right"), "50");

  // The next sheet's dialog shows them; its OK leaves them as they were.
  Stand::Ui::ScriptSteps({
      Stand::Ui::ClickStep(kButton),
      Stand::Ui::CallStep([&](HWND dialog) {
        Stand::Ui::PumpUntilIdle();
        EXPECT_EQ(ShownText(dialog, kLeft), u"0.49");  // 12.5 mm in the locale's inches
        EXPECT_EQ(ShownText(dialog, kPaper), u"A5");
      }),
      Stand::Ui::ClickStep(IDOK),
      Stand::Ui::ClickStep(IDCANCEL),
  });
  RunPreferences();
  EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);
  EXPECT_EQ(shown("MarginsEntry1_Left"), "125");
  EXPECT_EQ(shown("MarginsEntry1_Right"), "50");

  // Entry 1's left and right margins reach A5's 148 mm; entry 2's fit Letter.
  QvHostTesting::Output set = QvHostTesting::RunInProcess(
      {"set", "--printer", "QV Sample", "MarginsEntry1_Left=1000", "MarginsEntry1_Right=480",
       "MarginsEntry2_PaperSize=LETTER", "MarginsEntry2_Left=1000", "MarginsEntry2_Right=1000"});
  ASSERT_EQ(set.code, 0) << set.err;
  // The core loads the plug-in anew, which reads this user's settings afresh.
  plugin_.reset();
  HRESULT hr = E_FAIL;
  DWORD loadError = 0;
  plugin_ = Stand::CorePlugin::LoadUserInterface(*core_, printer_, &hr, &loadError);
  ASSERT_TRUE(plugin_) << std::hex << hr << " " << std::dec << loadError;
  Stand::Ui::ScriptSteps({Stand::Ui::ClickStep(IDOK)});
  EXPECT_EQ(RunPreferences(), 1);
  EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);
  EXPECT_TRUE(Stand::TakeUnscriptedPrompts().empty());
  for (const char* side : {"MarginsEntry1_Left", "MarginsEntry1_Right", "MarginsEntry1_Top", "MarginsEntry1_Bottom"})
    EXPECT_EQ(shown(side), "50") << side;
  EXPECT_EQ(shown("MarginsEntry1_PaperSize"), "A5");
  EXPECT_EQ(shown("MarginsEntry2_Left"), "1000");
  EXPECT_EQ(shown("MarginsEntry2_Right"), "1000");
}

// An application's sheet keeps the margins chosen in its dialog with the
// device mode it hands back, for that document's jobs: the user's own stay
// as they were.
TEST_F(SheetHostTest, AnApplicationsSheetKeepsItsMarginsWithItsDeviceMode) {
  enum : int { kButton = 121, kSpecify = 7700, kEntries = 7704, kLeft = 7708, kMillimetres = 7724 };
  ASSERT_EQ(QvHost::PrinterSession("QV Sample").InitializePrinter(), S_OK);
  Stand::Ui::ScriptSteps({
      Stand::Ui::ClickStep(kButton),
      Stand::Ui::CallStep([&](HWND dialog) {
        Stand::Ui::PumpUntilIdle();
        Stand::Ui::Click(GetDlgItem(dialog, kMillimetres));
        Stand::Ui::Click(GetDlgItem(dialog, kSpecify));
        Stand::Ui::PumpUntilIdle();
        Retype(dialog, kLeft, u"12.5");
        SetFocus(GetDlgItem(dialog, kEntries));  // leaving the box stores it
        Stand::Ui::PumpUntilIdle();
      }),
      Stand::Ui::ClickStep(IDOK),
      Stand::Ui::ClickStep(IDOK),
  });
  EXPECT_EQ(RunDocumentSheet(), 1);
  EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);
  EXPECT_TRUE(Stand::TakeUnscriptedPrompts().empty());
  const std::vector<BYTE> returned = core_->CurrentDevmode();
  ASSERT_GE(returned.size(), sizeof(DEVMODEW));
  std::map<std::string, std::string> document = StoredSettings(&returned, 3);
  EXPECT_EQ(document["SpecifyMargins"], "On");
  EXPECT_EQ(document["MarginsEntry1_Left"], "125");
  std::map<std::string, std::string> own = StoredSettings();
  EXPECT_EQ(own["SpecifyMargins"], "Off");
  EXPECT_EQ(own["MarginsEntry1_Left"], "50");
}

// Leaving the special-pages tab checks its pages against the paper rules:
// a cover on transparencies, which cannot be punched, dims punching on the
// finishing tab; with the list emptied, punching is offered again.
TEST_F(SheetHostTest, LeavingTheSpecialPagesTabChecksItsPages) {
  // Punching chosen on the finishing tab, then left off again: what the
  // box shows afterwards.
  auto punch = [](HWND sheet) {
    HWND page = ToTab(sheet, 3);
    SendDlgItemMessageW(page, kPunch, BM_CLICK, 0, 0);
    Stand::Ui::PumpUntilIdle();
    const bool taken = SendDlgItemMessageW(page, kPunch, BM_GETCHECK, 0, 0) == BST_CHECKED;
    if (taken) SendDlgItemMessageW(page, kPunch, BM_CLICK, 0, 0);
    Stand::Ui::PumpUntilIdle();
    Stand::TakeMessageBoxes();
    return taken;
  };
  std::vector<Stand::Ui::Step> steps{Stand::Ui::CallStep([punch](HWND sheet) {
    EXPECT_TRUE(punch(sheet));
    ToTab(sheet, kSpecialPagesTab);
  })};
  for (auto& s : AddCover(u"Transparency")) steps.push_back(s);
  steps.push_back(Stand::Ui::CallStep([punch](HWND sheet) {
    Stand::Ui::PumpUntilIdle();
    EXPECT_EQ(SendDlgItemMessageW(PropSheet_GetCurrentPageHwnd(sheet), kSpList, LVM_GETITEMCOUNT, 0, 0), 1);
    EXPECT_FALSE(punch(sheet));
    HWND page = ToTab(sheet, kSpecialPagesTab);
    Press(page, kSpDeleteAll);  // its question takes the next step's answer
    std::vector<Stand::MessageBoxRecord> asked = Stand::TakeMessageBoxes();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, u"All special pages will be deleted. Continue?\n");
    EXPECT_EQ(asked[0].type, UINT(MB_YESNO | MB_ICONINFORMATION));
    EXPECT_EQ(SendDlgItemMessageW(page, kSpList, LVM_GETITEMCOUNT, 0, 0), 0);
    EXPECT_TRUE(punch(sheet));
  }));
  steps.push_back(Stand::Ui::EndStep(IDYES));
  steps.push_back(Stand::Ui::ClickStep(IDCANCEL));
  Stand::Ui::ScriptSteps(steps);
  EXPECT_EQ(RunDocumentSheet(), 0);
  EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);
  Stand::TakeUnscriptedPrompts();
}

}  // namespace

namespace {

// The watermark tab: the seventh of the document sheet.
constexpr int kWatermarkTab = 6;
enum : int {
  kWmList = 7220,
  kWmNew = 7221,
  kWmPreview = 7225,
  kWmName = 41002,
  kWmBorder = 41006,
  kWmColour = 41007,
  kWmFont = 41008,
  kWmDialogPreview = 41012,
  kWmHorizontal = 41038,
};

// Reddish pixels of a window's picture, inside and outside a rectangle of
// its client area.
std::pair<int, int> RedPixels(HWND window, const std::string& png, RECT inside) {
  EXPECT_TRUE(Stand::Gdi::SavePng(window, RasterTest::BuildPath(png)));
  Stand::Gdi::Picture p;
  EXPECT_TRUE(Stand::Gdi::LoadPng(RasterTest::BuildPath(png), &p));
  int in = 0, out = 0;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      const uint32_t c = p.At(x, y) & 0xFFFFFF;
      const int r = c >> 16, g = (c >> 8) & 0xFF, b = c & 0xFF;
      if (!(r > 200 && g < 180 && b < 180 && r - g > 60)) continue;
      if (x >= inside.left && x < inside.right && y >= inside.top && y < inside.bottom)
        ++in;
      else
        ++out;
    }
  return {in, out};
}

// Where the painter placed the watermark it last drew in the preview `id` of
// `dialog`: its bounding rectangle on the page, scaled to the miniature, in
// the coordinates of `frame`'s picture, two pixels wider for the shrink.
RECT PlacedWatermark(HWND frame, HWND dialog, int id) {
  HWND control = GetDlgItem(dialog, id);
  // The preview keeps itself with its window, as every picture control does.
  auto* preview = static_cast<Qvpf::CBitmapCtrl_WatermarkPreview*>(
      reinterpret_cast<Qvpf::CBitmapCtrl*>(GetWindowLongPtrW(control, GWLP_USERDATA)));
  RECT box{};
  if (!preview || !preview->GetLastBoundingRect(box)) {
    ADD_FAILURE() << "preview " << id << " placed no watermark";
    return RECT{};
  }
  const POINT o = preview->GetPreviewOrigin();
  const SIZE s = preview->GetPreviewSize();
  const RECT& page = preview->GetPageRect();
  if (page.right <= 0 || page.bottom <= 0) {
    ADD_FAILURE() << "preview " << id << " has no page";
    return RECT{};
  }
  const double sx = static_cast<double>(s.cx) / page.right;
  const double sy = static_cast<double>(s.cy) / page.bottom;
  POINT client{0, 0};
  ClientToScreen(control, &client);
  RECT f{};
  GetWindowRect(frame, &f);
  const LONG x = client.x - f.left + o.x, y = client.y - f.top + o.y;
  return RECT{x + static_cast<LONG>(box.left * sx) - 2, y + static_cast<LONG>(box.top * sy) - 2,
              x + static_cast<LONG>(box.right * sx) + 2, y + static_cast<LONG>(box.bottom * sy) + 2};
}

// The first page of a job `qvhost print` makes on the sample, at 150 dpi.
Qvpf::Testing::RenderedPage PrintedPage(const std::string& name) {
  const std::string file = Stand::MachinePath(name + ".pxl");
  QvHostTesting::Output o = QvHostTesting::RunInProcess({"print", "--printer", "QV Sample", "--out", file});
  EXPECT_EQ(o.code, 0) << o.err;
  const std::string job = QvHostTesting::Slurp(file);
  return Qvpf::Testing::RenderFirstPage(std::vector<uint8_t>(job.begin(), job.end()), 150);
}

// Red-tinted pixels of a box of the page given in fractions of its size.
int ReddishPixels(const Qvpf::Testing::RenderedPage& page, double x0, double y0, double x1, double y1) {
  int n = 0;
  for (int y = int(y0 * page.height); y < int(y1 * page.height); ++y)
    for (int x = int(x0 * page.width); x < int(x1 * page.width); ++x) {
      const uint8_t* p = &page.rgb[(static_cast<size_t>(y) * page.width + x) * 3];
      if (p[0] > 150 && p[0] - p[1] > 60 && p[0] - p[2] > 60) ++n;
    }
  return n;
}

TEST_F(SheetHostTest, AWatermarkMadeOnItsTabIsStoredListedShownAndKept) {
  Stand::SetLocaleValue(LOCALE_IPAPERSIZE, u"9");  // an A4 locale: the printed jobs on the sheet's A4
  Start(QV_SAMPLE_PRINTER_DIR);
  // Past its first use (which takes the site's grey), the application asks
  // for colour, so the red of the watermark shows.
  {
    std::vector<BYTE> merged;
    ASSERT_EQ(core_->DefaultDevmode(&merged), S_OK);
    const std::vector<BYTE> fresh = merged;
    ASSERT_EQ(core_->MergeDevmode(reinterpret_cast<const DEVMODEW*>(fresh.data()), fresh.size(), &merged), S_OK);
    reinterpret_cast<DEVMODEW*>(merged.data())->dmColor = DMCOLOR_COLOR;
    // This user's device mode, which the preferences open on.
    PRINTER_INFO_9W start{reinterpret_cast<DEVMODEW*>(merged.data())};
    ASSERT_TRUE(SetPrinterW(printer_, 9, reinterpret_cast<BYTE*>(&start), 0));
  }
  StoreUserSetting("Watermark", "User2");
  ASSERT_EQ(StoredSettings()["Watermark"], "User2");
  LOGFONTW bold{};
  bold.lfHeight = -64;
  bold.lfWeight = 700;
  std::memcpy(bold.lfFaceName, u"DejaVu Sans", 12 * sizeof(WCHAR));
  Stand::CommonDialogs::Script(
      {Stand::CommonDialogs::ColourAnswer(RGB(255, 0, 0)), Stand::CommonDialogs::FontAnswer(bold, 48)});
  int listed = 0;
  std::vector<Stand::Ui::Step> steps;
  steps.push_back(Stand::Ui::CallStep([&](HWND sheet) {
    HWND page = ToTab(sheet, kWatermarkTab);
    listed = static_cast<int>(SendDlgItemMessageW(page, kWmList, LB_GETCOUNT, 0, 0));
    EXPECT_GE(listed, 2);
  }));
  steps.push_back(Stand::Ui::ClickStep(kWmNew));
  steps.push_back(Stand::Ui::CallStep([](HWND dialog) {
    WCHAR caption[64] = {};
    GetWindowTextW(dialog, caption, 64);
    EXPECT_EQ(std::u16string(caption), u"Edit Watermark");
    EXPECT_EQ(ShownText(dialog, kWmName), u"New Watermark");
    HWND name = GetDlgItem(dialog, kWmName);
    SetFocus(name);
    SendMessageW(name, EM_SETSEL, 0, -1);
    Stand::Ui::Type(u"Review");
    Stand::Ui::PumpUntilIdle();
  }));
  steps.push_back(Stand::Ui::CallStep([](HWND dialog) {
    HWND combo = GetDlgItem(dialog, kWmBorder);
    SendMessageW(combo, CB_SETCURSEL, 1, 0);
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(kWmBorder, CBN_SELENDOK), reinterpret_cast<LPARAM>(combo));
    Stand::Ui::PumpUntilIdle();
  }));
  steps.push_back(Stand::Ui::ClickStep(kWmColour));
  steps.push_back(Stand::Ui::ClickStep(kWmFont));
  // Dragged a little to the right in the preview: the painter gives a placed
  // rectangle only for a watermark moved off its anchor.
  std::u16string dragged;
  steps.push_back(Stand::Ui::CallStep([&dragged](HWND dialog) {
    HWND preview = GetDlgItem(dialog, kWmDialogPreview);
    RECT r{};
    GetClientRect(preview, &r);
    const POINT from{r.right / 2, r.bottom / 2}, to{r.right / 2 + 10, r.bottom / 2};
    auto mouse = [preview](UINT message, POINT at, bool down) {
      POINT screen = at;
      ClientToScreen(preview, &screen);
      SetCursorPos(screen.x, screen.y);
      Stand::Ui::SetKeyState(VK_LBUTTON, down);
      SendMessageW(preview, message, down ? MK_LBUTTON : 0, MAKELPARAM(at.x, at.y));
    };
    mouse(WM_LBUTTONDOWN, from, true);
    mouse(WM_MOUSEMOVE, to, true);
    mouse(WM_LBUTTONUP, to, false);
    Stand::Ui::PumpUntilIdle();
    dragged = ShownText(dialog, kWmHorizontal);
  }));
  steps.push_back(Stand::Ui::CallStep([](HWND dialog) {
    Stand::Ui::PumpUntilIdle();
    // Every red pixel of the dialog lies where the painter placed the
    // watermark on the miniature page.
    const RECT placed = PlacedWatermark(dialog, dialog, kWmDialogPreview);
    RECT preview{};
    GetWindowRect(GetDlgItem(dialog, kWmDialogPreview), &preview);
    RECT frame{};
    GetWindowRect(dialog, &frame);
    OffsetRect(&preview, -frame.left, -frame.top);
    RECT inPreview{};
    EXPECT_TRUE(IntersectRect(&inPreview, &placed, &preview));
    EXPECT_TRUE(EqualRect(&inPreview, &placed)) << "the placed watermark lies on the preview";
    const auto [in, out] = RedPixels(dialog, "watermark_edit_dialog_sheet.png", placed);
    EXPECT_GT(in, 50);
    EXPECT_EQ(out, 0);
  }));
  steps.push_back(Stand::Ui::ClickStep(IDOK));
  steps.push_back(Stand::Ui::CallStep([&](HWND sheet) {
    HWND page = PropSheet_GetCurrentPageHwnd(sheet);
    ASSERT_EQ(SendDlgItemMessageW(page, kWmList, LB_GETCOUNT, 0, 0), listed + 1);
    WCHAR row[32] = {};
    SendDlgItemMessageW(page, kWmList, LB_GETTEXT, static_cast<WPARAM>(listed), reinterpret_cast<LPARAM>(row));
    EXPECT_EQ(std::u16string(row), u"Review");
    Stand::Ui::PumpUntilIdle();
    const RECT placed = PlacedWatermark(sheet, page, kWmPreview);
    const auto [in, out] = RedPixels(sheet, "watermark_tab_sheet.png", placed);
    EXPECT_GT(in, 20);
    EXPECT_EQ(out, 0);
  }));
  steps.push_back(Stand::Ui::ClickStep(IDOK));
  Stand::Ui::ScriptSteps(steps);
  EXPECT_EQ(RunPreferences(), 1);
  EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);
  EXPECT_EQ(Stand::CommonDialogs::AnswersLeft(), 0u);
  const auto colours = Stand::CommonDialogs::TakeColourDialogs();
  ASSERT_EQ(colours.size(), 1u);
  EXPECT_EQ(colours[0].cc.Flags, static_cast<DWORD>(CC_RGBINIT));

  // The user's key of the printer holds the watermark under its hex name.
  std::vector<std::u16string> keys;
  ASSERT_TRUE(Qvpf::CCurrentUserRegAccess(u"Software\\QVPF\\QV Sample").EnumSubKeys(keys));
  std::u16string entry;
  for (const auto& k : keys) {
    const std::u16string path = u"Software\\QVPF\\QV Sample\\" + k + u"\\WaterMark\\005200650076006900650077";
    std::u16string type;
    if (Qvpf::CCurrentUserRegAccess(path).GetString(u"wmType", type)) entry = path;
  }
  ASSERT_FALSE(entry.empty());
  Qvpf::CCurrentUserRegAccess stored(entry);
  std::u16string text;
  LONG value = 0;
  EXPECT_TRUE(stored.GetString(u"wmType", text));
  EXPECT_EQ(text, u"Text");
  EXPECT_TRUE(stored.GetString(u"wmBorder", text));
  EXPECT_EQ(text, u"Circle");
  EXPECT_TRUE(stored.GetDword(u"wmColor", value));
  EXPECT_EQ(value, static_cast<LONG>(RGB(255, 0, 0)));
  EXPECT_TRUE(stored.GetDword(u"wmAngle", value));
  EXPECT_EQ(value, 45);
  // The drag's offset in whole millimetres; the offset box showed it in the
  // sample's inches, to one decimal.
  EXPECT_TRUE(stored.GetDword(u"wmHorizontal", value));
  EXPECT_GT(value, 0);
  EXPECT_EQ(value % 10, 0);
  char inches[16];
  std::snprintf(inches, sizeof inches, "%.1f", value / 254.0);
  EXPECT_EQ(Stand::ToUtf8(dragged), inches);
  EXPECT_TRUE(stored.GetDword(u"wmVertical", value));
  EXPECT_EQ(value, 0);
  BYTE font[92] = {};
  DWORD size = sizeof font;
  ASSERT_TRUE(stored.GetBinary(u"wmLogfont", font, size));
  LOGFONTW back;
  std::memcpy(&back, font, sizeof back);
  EXPECT_EQ(back.lfWeight, 700);
  EXPECT_EQ(back.lfHeight, 48);
  // The next sheet opens on the new watermark.
  std::map<std::string, std::string> next = StoredSettings();
  EXPECT_EQ(next["wmName"], "Review");
  EXPECT_EQ(next["wmBorder"], "Circle");
  // So do the settings over the device mode the sheet returned; the dialog's
  // OK turned "Watermark" from where it started to "None".
  std::vector<BYTE> result = StoredUserDevmode();
  ASSERT_GE(result.size(), sizeof(DEVMODEW));
  std::map<std::string, std::string> returned = StoredSettings(&result);
  EXPECT_EQ(returned["wmName"], "Review");
  EXPECT_EQ(returned["wmBorder"], "Circle");
  EXPECT_EQ(returned["wmColor"], std::to_string(RGB(255, 0, 0)));
  EXPECT_EQ(returned["Watermark"], "None");

  // Printed with the accepted device mode: what the watermark adds is
  // red-tinted and lies in the middle of the page, never in its corners.
  const Qvpf::Testing::RenderedPage with = PrintedPage("review");
  ASSERT_TRUE(with.ok) << with.error;
  // The same settings without the watermark.
  ASSERT_EQ(QvHostTesting::RunInProcess({"watermark", "Off", "--printer", "QV Sample"}).code, 0);
  // The device mode the sheet stored, kept again over the command's.
  PRINTER_INFO_9W info{reinterpret_cast<DEVMODEW*>(result.data())};
  ASSERT_TRUE(SetPrinterW(printer_, 9, reinterpret_cast<BYTE*>(&info), 0));
  const Qvpf::Testing::RenderedPage without = PrintedPage("none");
  ASSERT_TRUE(without.ok) << without.error;
  ASSERT_EQ(with.width, without.width);
  ASSERT_EQ(with.height, without.height);
  auto added = [&](double x0, double y0, double x1, double y1) {
    return ReddishPixels(with, x0, y0, x1, y1) - ReddishPixels(without, x0, y0, x1, y1);
  };
  EXPECT_GT(added(0.3, 0.3, 0.7, 0.7), 200);
  for (auto [x, y] : {std::pair{0.0, 0.0}, {0.85, 0.0}, {0.0, 0.85}, {0.85, 0.85}})
    EXPECT_EQ(added(x, y, x + 0.15, y + 0.15), 0) << x << "," << y;
  Stand::TakeUnscriptedPrompts();
}

// The tree tabs on the real sheets: the document sheet's Advanced tab is
// the common UI's tree page over the plug-in's items; a list item changed
// through the host's in-place box reaches the setting, a refused choice
// shows the stored option again. On the device sheet a device font picked
// for one TrueType row is stored at OK, and only then.
namespace {

HWND TreePageOf(HWND sheet) {
  HWND page = PropSheet_GetCurrentPageHwnd(sheet);
  return page && GetDlgItem(page, Stand::Sheets::kTreeId) ? page : nullptr;
}

void Pick(HWND page, const char16_t* text) {
  HWND combo = GetDlgItem(page, Stand::Sheets::kComboId);
  ASSERT_NE(combo, nullptr);
  ASSERT_GE(SendMessageW(combo, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text)), 0);
  SendMessageW(page, WM_COMMAND, MAKEWPARAM(Stand::Sheets::kComboId, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
  Stand::Ui::PumpUntilIdle();
}

std::u16string Shown(HWND page) {
  WCHAR text[128] = {};
  GetWindowTextW(GetDlgItem(page, Stand::Sheets::kComboId), text, 128);
  return text;
}

}  // namespace

TEST_F(SheetHostTest, TheTreeTabsChangeSettingsThroughTheHostAndStoreTheFontTableAtOk) {
  Stand::Gdi::SetFontFamilies({{u"DejaVu Sans", TRUETYPE_FONTTYPE, 0, u"DejaVu Sans"},
                               {u"WenQuanYi Zen Hei", TRUETYPE_FONTTYPE, 0, u"WenQuanYi Zen Hei"}});
  // Item indexes of the tabs' arrays (ui/framework/testdata/*_items.txt).
  constexpr int kOffsetStacking = 2, kTraySelection = 4, kBannerPage = 5, kDejaVuSans = 9, kDefaults = 11;  // below the two faces installed here
  // The device sheet: a font row picked (or Defaults pressed) and OK stores
  // it; a Cancel after stores nothing.
  auto device = [&](bool ok, const char16_t* font) {
    std::vector<Stand::Ui::Step> steps;
    steps.push_back(Stand::Ui::CallStep([&](HWND sheet) {
      ASSERT_TRUE(SendMessageW(sheet, PSM_SETCURSEL, 1, 0));
      Stand::Ui::PumpUntilIdle();
      HWND page = TreePageOf(sheet);
      ASSERT_NE(page, nullptr);
      ASSERT_TRUE(Stand::Sheets::SelectItem(page, font ? kDejaVuSans : kDefaults));
      Stand::Ui::PumpUntilIdle();
      if (!font) {
        HWND push = GetDlgItem(page, Stand::Sheets::kPushId);
        ASSERT_NE(push, nullptr);
        SendMessageW(page, WM_COMMAND, MAKEWPARAM(Stand::Sheets::kPushId, BN_CLICKED), reinterpret_cast<LPARAM>(push));
        Stand::Ui::PumpUntilIdle();
        ASSERT_TRUE(Stand::Sheets::SelectItem(page, kDejaVuSans));
        Stand::Ui::PumpUntilIdle();
        EXPECT_NE(Shown(page), u"Courier") << "Defaults show the description's substitute";
        return;
      }
      Pick(page, font);
      EXPECT_EQ(Shown(page), font);
    }));
    steps.push_back(Stand::Ui::ClickStep(ok ? IDOK : IDCANCEL));
    Stand::Ui::ScriptSteps(steps);
    call_ = Stand::SheetCall{};
    EXPECT_EQ(plugin_->DevicePropertySheets(call_), S_OK);
    EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);
    for (const std::string& p : Stand::TakeUnscriptedPrompts()) ADD_FAILURE() << (ok ? "OK: " : "Cancel: ") << p;
  };
  std::vector<BYTE> stored;
  EXPECT_FALSE(Qvpf::GetPrinterDataBinary(printer_, u"", u"FontSubTable", stored) && !stored.empty());
  device(true, u"Courier");
  ASSERT_TRUE(Qvpf::GetPrinterDataBinary(printer_, u"", u"FontSubTable", stored));
  EXPECT_EQ(stored, Qvpf::CFontSubstituteUni::Serialize({{u"DejaVu Sans", u"Courier"}}));
  DWORD size = 0;
  ASSERT_TRUE(Qvpf::GetPrinterDataDword(printer_, u"", u"FontSubTableSize", size));
  EXPECT_EQ(size, stored.size());
  // Another font picked, then Cancel; Defaults, then Cancel: the table
  // stays as stored.
  for (const char16_t* font : {u"Times", static_cast<const char16_t*>(nullptr)}) {
    SCOPED_TRACE(font ? "a pick" : "Defaults");
    device(false, font);
    std::vector<BYTE> after;
    ASSERT_TRUE(Qvpf::GetPrinterDataBinary(printer_, u"", u"FontSubTable", after));
    EXPECT_EQ(after, stored);
    ASSERT_TRUE(Qvpf::GetPrinterDataDword(printer_, u"", u"FontSubTableSize", size));
    EXPECT_EQ(size, stored.size());
  }
  // The render side reads the stored pair for the face, and the sample
  // document printed now, its text in that face, renders cleanly.
  WCHAR* table = Rk::LoadFontSubstitutionTable(printer_);
  ASSERT_NE(table, nullptr);
  const WCHAR* substitute = Rk::LookupFontSubstitute(table, u"DejaVu Sans");
  EXPECT_EQ(std::u16string(substitute ? substitute : u""), u"Courier");
  GlobalFree(table);
  ASSERT_FALSE(Qvpf::Testing::InterpreterPath().empty()) << "the PCL XL interpreter peer is missing";
  Stand::TakeSpoolJobs();
  const QvHost::SampleJob printed = QvHost::PrintSampleDocument(u"QV Sample");
  ASSERT_TRUE(printed.error.empty()) << printed.error;
  std::string job;
  for (const Stand::SpoolJobRecord& r : Stand::TakeSpoolJobs())
    if (r.jobId == printed.jobId)
      for (const std::string& w : r.writes) job += w;
  ASSERT_FALSE(job.empty());
  const Qvpf::Testing::RenderedJob rendered = Qvpf::Testing::RenderAllPages(std::vector<uint8_t>(job.begin(), job.end()), 72);
  EXPECT_TRUE(rendered.ran) << rendered.error;
  EXPECT_EQ(rendered.diagnostics, "");
  EXPECT_EQ(rendered.pages, printed.pages);

  // The document sheet's Advanced tab.
  std::vector<Stand::Ui::Step> steps;
  steps.push_back(Stand::Ui::CallStep([&](HWND sheet) {
    ASSERT_TRUE(SendMessageW(sheet, PSM_SETCURSEL, kAdvancedTab, 0));
    Stand::Ui::PumpUntilIdle();
    HWND page = TreePageOf(sheet);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(Stand::Sheets::SelectItem(page, kTraySelection));
    Stand::Ui::PumpUntilIdle();
    Pick(page, u"Application Setting");
    EXPECT_EQ(Shown(page), u"Application Setting");
    ASSERT_TRUE(Stand::Sheets::SelectItem(page, kBannerPage));
    Stand::Ui::PumpUntilIdle();
    Pick(page, u"On");
    // Offsetting sets is refused while a banner page prints.
    ASSERT_TRUE(Stand::Sheets::SelectItem(page, kOffsetStacking));
    Stand::Ui::PumpUntilIdle();
    // The refusal's message box takes the next step.
    Pick(page, u"Offset Each Set");
    EXPECT_EQ(Shown(page), u"Off");
    // The three buttons below the tree outlast the host's in-place controls.
    std::vector<HWND> own;
    EnumChildWindows(
        page,
        [](HWND child, LPARAM l) -> BOOL {
          if (GetDlgCtrlID(child) > Stand::Sheets::kLastHostId) reinterpret_cast<std::vector<HWND>*>(l)->push_back(child);
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&own));
    ASSERT_EQ(own.size(), 3u);
    for (HWND button : own) EXPECT_TRUE(IsWindowVisible(button)) << GetDlgCtrlID(button);
  }));
  steps.push_back(Stand::Ui::ClickStep(IDOK));
  steps.push_back(Stand::Ui::ClickStep(IDCANCEL));
  Stand::Ui::ScriptSteps(steps);
  RunDocumentSheet();
  EXPECT_EQ(Stand::Ui::StepsLeft(), 0u) << "document sheet";
}

// A form made by printing the sample document to a file, registered from
// the watermark tab: the spooler holds our header for a form job and the
// file's page data, which the real interpreter renders cleanly, and the
// confirmed form is the overlay. A close the spooler refuses leaves an
// aborted job, no message and the overlay as it was.
TEST_F(SheetHostTest, AFormPrintedToAFileIsRegisteredFromTheWatermarkTab) {
  ASSERT_FALSE(Qvpf::Testing::InterpreterPath().empty()) << "the PCL XL interpreter peer is missing";
  Stand::TakeSpoolJobs();
  const QvHost::SampleJob printed = QvHost::PrintSampleDocument(u"QV Sample");
  ASSERT_TRUE(printed.error.empty()) << printed.error;
  std::string file;
  for (const Stand::SpoolJobRecord& r : Stand::TakeSpoolJobs())
    if (r.jobId == printed.jobId)
      for (const std::string& w : r.writes) file += w;
  ASSERT_FALSE(file.empty());
  CreateDirectoryW(u"C:\\Forms", nullptr);
  {
    HANDLE f = CreateFileW(u"C:\\Forms\\Sample.prn", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    DWORD put = 0;
    ASSERT_TRUE(WriteFile(f, file.data(), DWORD(file.size()), &put, nullptr));
    CloseHandle(f);
  }
  // What the device must get after our header: the file after its language
  // line, up to its last universal exit unless job information follows it.
  const size_t language = file.find("@PJL ENTER LANGUAGE=");
  ASSERT_NE(language, std::string::npos);
  const size_t bodyStart = file.find('\n', language) + 1;
  const size_t lastExit = file.rfind("\x1B%-12345X");
  ASSERT_NE(lastExit, std::string::npos);
  const bool withJobInfo = file.find("\n@PJL COMMENT QVJOBINFO END", lastExit) != std::string::npos;
  const std::string body = withJobInfo ? file.substr(bodyStart) : file.substr(bodyStart, lastExit - bodyStart);

  const struct Row {
    const char* name;
    bool failEndPage;
  } rows[] = {{"registered", false}, {"the spooler refuses the page's end", true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.failEndPage) Stand::FailSpoolCall(Stand::SpoolCall::EndPage, ERROR_NOT_ENOUGH_MEMORY);
    Stand::CommonDialogs::Script({Stand::CommonDialogs::FileAnswer(u"C:\\Forms\\Sample.prn")});
    if (!row.failEndPage) Stand::ScriptMessageBoxAnswer(IDOK);
    std::u16string before;
    Stand::Ui::ScriptSteps({Stand::Ui::CallStep([&before](HWND sheet) {
                              SendMessageW(sheet, PSM_SETCURSEL, 6, 0);
                              Stand::Ui::PumpUntilIdle();
                              before = ShownText(PropSheet_GetCurrentPageHwnd(sheet), 7502);
                            }),
                            Stand::Ui::ClickStep(7503), Stand::Ui::CallStep([&row, &before](HWND sheet) {
                              Stand::Ui::PumpUntilIdle();
                              EXPECT_EQ(ShownText(PropSheet_GetCurrentPageHwnd(sheet), 7502),
                                        row.failEndPage ? before : u"Sample");
                            }),
                            Stand::Ui::ClickStep(IDCANCEL)});
    RunDocumentSheet();
    Stand::FailSpoolCall(Stand::SpoolCall::EndPage, 0);
    EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);
    EXPECT_EQ(Stand::CommonDialogs::AnswersLeft(), 0u);
    const auto boxes = Stand::TakeMessageBoxes();
    const auto jobs = Stand::TakeSpoolJobs();
    ASSERT_EQ(jobs.size(), 1u);
    if (row.failEndPage) {
      EXPECT_TRUE(boxes.empty());
      EXPECT_TRUE(jobs[0].aborted);
      continue;
    }
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, u"Form Registration");
    EXPECT_TRUE(jobs[0].ended);
    EXPECT_FALSE(jobs[0].aborted);
    ASSERT_GE(jobs[0].writes.size(), 2u);
    // Our header for a form job of that name, from this user's settings.
    std::string header;
    {
      QvHost::PrinterSession session("QV Sample");
      QvHost::DevmodeSource source;
      Qvpf::IDataMgr& data = session.OpenSettings(session.LoadDevmode(&source), 2);
      Qvpf::CUICmd_RegisterForm command(&data, nullptr, u"C:\\Forms\\Sample.prn");
      ASSERT_TRUE(command.FillJobInfo(u"Sample"));
      Qvpf::CPjlJobHeader(data.GetDeviceModelMgr(), const_cast<Qvpf::JobInfoBlock*>(&command.JobInfo()), nullptr)
          .Build(header);
    }
    std::string sent;
    for (const std::string& w : jobs[0].writes) sent += w;
    // The header's clock lines are the only ones that may differ.
    auto sameClock = [](std::string text, const std::string& from) {
      for (const char* key : {"@PJL COMMENT DATE=", "@PJL COMMENT TIME="}) {
        const size_t at = text.find(key), there = from.find(key);
        if (at == std::string::npos || there == std::string::npos) continue;
        text.replace(at, text.find('\n', at) - at, from.substr(there, from.find('\n', there) - there));
      }
      return text;
    };
    header = sameClock(header, jobs[0].writes[0]);
    EXPECT_EQ(jobs[0].writes[0], header);
    const std::string trailer = withJobInfo ? "" : std::string("\x1B%-12345X@PJL EOJ\n");
    EXPECT_EQ(sent.size(), header.size() + body.size() + trailer.size());
    EXPECT_TRUE(sent == header + body + trailer) << "the job is our header, the file's page data and the close";
    const Qvpf::Testing::RenderedJob rendered =
        Qvpf::Testing::RenderAllPages(std::vector<uint8_t>(sent.begin(), sent.end()), 72);
    EXPECT_TRUE(rendered.ran) << rendered.error;
    EXPECT_EQ(rendered.diagnostics, "");
    EXPECT_EQ(rendered.pages, printed.pages);
  }
}

}  // namespace

// Choosing a watermark in the watermark tab's list turns "Watermark" to
// "None" through the constraint engine, from whatever option it had: a sheet
// closed without a choice keeps the option, one with a choice returns a
// device mode whose settings carry the chosen name and "None".
// Dark pixels of a window's control and the mean column they lie in.
std::pair<int, double> DarkInControl(HWND dialog, int id) {
  const Stand::Ui::Picture picture = Stand::Ui::Snapshot(dialog);
  const RECT at = Stand::Ui::SurfaceRect(GetDlgItem(dialog, id));
  int n = 0;
  double sum = 0;
  for (int y = at.top; y < at.bottom; ++y)
    for (int x = at.left; x < at.right; ++x)
      if ((picture.At(x, y) & 0x808080) == 0) ++n, sum += x;
  return {n, n ? sum / n : 0.0};
}

// Edit with no watermark chosen (a fresh install) starts a new one: the name
// and text are the new watermark's and the preview shows it. The offset
// boxes show and set the offset and follow a drag in the preview; Cancel
// with a refused name discards without a word.
TEST_F(SheetHostTest, EditWithoutAWatermarkStartsANewOneWhoseOffsetsFollowTheDragAndCancelDiscards) {
  enum : int { kWmEdit = 7222, kWmText = 41003, kWmVertical = 41040 };
  std::vector<Stand::Ui::Step> steps;
  steps.push_back(Stand::Ui::CallStep([](HWND sheet) {
    HWND page = ToTab(sheet, kWatermarkTab);
    Stand::Ui::PumpUntilIdle();
    EXPECT_EQ(SendDlgItemMessageW(page, kWmList, LB_GETCURSEL, 0, 0), 0) << "no watermark is chosen";
  }));
  steps.push_back(Stand::Ui::ClickStep(kWmEdit));
  steps.push_back(Stand::Ui::CallStep([](HWND dialog) {
    Stand::Ui::PumpUntilIdle();
    EXPECT_EQ(ShownText(dialog, kWmName), u"New Watermark");
    EXPECT_EQ(ShownText(dialog, kWmText), u"Watermark");
    EXPECT_EQ(ShownText(dialog, kWmHorizontal), u"0.0");
    EXPECT_EQ(ShownText(dialog, kWmVertical), u"0.0");
    const auto [ink, centre] = DarkInControl(dialog, kWmDialogPreview);
    EXPECT_GT(ink, 100) << "the preview shows the watermark";

    // Dragged right: the boxes show the new offset once the button is let go.
    HWND preview = GetDlgItem(dialog, kWmDialogPreview);
    RECT r{};
    GetClientRect(preview, &r);
    auto mouse = [preview](UINT message, POINT at, bool down) {
      POINT screen = at;
      ClientToScreen(preview, &screen);
      SetCursorPos(screen.x, screen.y);
      Stand::Ui::SetKeyState(VK_LBUTTON, down);
      SendMessageW(preview, message, down ? MK_LBUTTON : 0, MAKELPARAM(at.x, at.y));
    };
    const POINT from{r.right / 2, r.bottom / 2}, to{r.right / 2 + 20, r.bottom / 2};
    mouse(WM_LBUTTONDOWN, from, true);
    mouse(WM_MOUSEMOVE, to, true);
    mouse(WM_LBUTTONUP, to, false);
    Stand::Ui::PumpUntilIdle();
    const std::u16string across = ShownText(dialog, kWmHorizontal);
    EXPECT_NE(across, u"0.0");
    EXPECT_GT(std::atof(Stand::ToUtf8(across).c_str()), 0.0) << Stand::ToUtf8(across);
    EXPECT_EQ(ShownText(dialog, kWmVertical), u"0.0");
    const double dragged = DarkInControl(dialog, kWmDialogPreview).second;
    EXPECT_GT(dragged, centre + 5);

    // Typed back to 0 inches: the watermark returns to the centre.
    SetFocus(GetDlgItem(dialog, kWmHorizontal));
    SendDlgItemMessageW(dialog, kWmHorizontal, EM_SETSEL, 0, -1);
    Stand::Ui::Type(u"0");
    Stand::Ui::PressKey(VK_TAB);
    Stand::Ui::PumpUntilIdle();
    EXPECT_EQ(ShownText(dialog, kWmHorizontal), u"0.0");
    EXPECT_NEAR(DarkInControl(dialog, kWmDialogPreview).second, centre, 2.0);

    // A name the box refuses, then Cancel.
    HWND name = GetDlgItem(dialog, kWmName);
    SetFocus(name);
    SendMessageW(name, EM_SETSEL, 0, -1);
    Stand::Ui::PressKey(VK_DELETE);
    Stand::Ui::PumpUntilIdle();
    EXPECT_EQ(ShownText(dialog, kWmName), u"");
    for (const auto& b : Stand::TakeMessageBoxes()) ADD_FAILURE() << "before Cancel: " << Stand::ToUtf8(b.text);
  }));
  steps.push_back(Stand::Ui::ClickStep(IDCANCEL));
  steps.push_back(Stand::Ui::CallStep([](HWND sheet) {
    EXPECT_NE(PropSheet_GetCurrentPageHwnd(sheet), nullptr) << "the dialog is closed, the sheet in front";
  }));
  steps.push_back(Stand::Ui::ClickStep(IDCANCEL));
  Stand::Ui::ScriptSteps(steps);
  RunDocumentSheet();
  EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);
  EXPECT_TRUE(Stand::TakeMessageBoxes().empty()) << "Cancel validates nothing";
}

// The watermark tab's list: `name` chosen as a user clicks it.
Stand::Ui::Step PickWatermarkStep(const char16_t* name) {
  return Stand::Ui::CallStep([name](HWND sheet) {
    HWND page = ToTab(sheet, kWatermarkTab);
    Stand::Ui::PumpUntilIdle();
    HWND list = GetDlgItem(page, kWmList);
    const LRESULT at =
        SendMessageW(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(name));
    ASSERT_GT(at, 0);
    SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(at), 0);
    SendMessageW(page, WM_COMMAND, MAKEWPARAM(kWmList, LBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
    Stand::Ui::PumpUntilIdle();
  });
}

TEST_F(SheetHostTest, AWatermarkChosenInTheListTurnsWatermarkToNone) {
  // Over the printing preferences: the sheet opens on, and keeps, this
  // user's own settings.
  StoreUserSetting("Watermark", "User3");
  Stand::Ui::ScriptSteps({Stand::Ui::CallStep([](HWND sheet) {
                            HWND page = ToTab(sheet, kWatermarkTab);
                            Stand::Ui::PumpUntilIdle();
                            EXPECT_GE(SendDlgItemMessageW(page, kWmList, LB_GETCOUNT, 0, 0), 4);
                          }),
                          Stand::Ui::ClickStep(IDOK)});
  EXPECT_EQ(RunPreferences(), 1);
  EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);
  std::map<std::string, std::string> before = StoredSettings();
  EXPECT_EQ(before["Watermark"], "User3");
  EXPECT_EQ(before["wmName"], "");

  Stand::Ui::ScriptSteps({PickWatermarkStep(u"Confidential"),
                          Stand::Ui::ClickStep(IDOK)});
  EXPECT_EQ(RunPreferences(), 1);
  EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);
  std::map<std::string, std::string> after = StoredSettings();
  EXPECT_EQ(after["Watermark"], "None");
  EXPECT_EQ(after["wmName"], "Confidential");
  // The job carries it from the choice on.
  EXPECT_EQ(after["StampName"], "Confidential");
  EXPECT_TRUE(Stand::TakeUnscriptedPrompts().empty());
}

// An application's document sheet keeps its document choices (here a
// watermark) with the device mode it hands back: a job printed with that
// device mode carries them, while this user's own settings stay as they were.
std::string PrintedWith(const std::vector<BYTE>* devmode, int* pages) {
  Stand::TakeSpoolJobs();
  const QvHost::SampleJob printed = QvHost::PrintSampleDocument(
      u"QV Sample", {}, devmode ? reinterpret_cast<const DEVMODEW*>(devmode->data()) : nullptr);
  EXPECT_TRUE(printed.error.empty()) << printed.error;
  *pages = printed.pages;
  std::string job;
  for (const Stand::SpoolJobRecord& r : Stand::TakeSpoolJobs())
    if (r.jobId == printed.jobId)
      for (const std::string& w : r.writes) job += w;
  return job;
}

TEST_F(SheetHostTest, AnApplicationsSheetKeepsItsWatermarkWithItsDeviceModeForItsJob) {
  ASSERT_EQ(QvHost::PrinterSession("QV Sample").InitializePrinter(), S_OK);
  Stand::Ui::ScriptSteps({PickWatermarkStep(u"Confidential"),
                          Stand::Ui::ClickStep(IDOK)});
  EXPECT_EQ(RunDocumentSheet(), 1);
  EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);
  const std::vector<BYTE> returned = core_->CurrentDevmode();
  ASSERT_GE(returned.size(), sizeof(DEVMODEW));
  std::map<std::string, std::string> document = StoredSettings(&returned, 3);
  EXPECT_EQ(document["wmName"], "Confidential");
  EXPECT_EQ(document["StampName"], "Confidential");
  // The user's own settings did not take the application's choice.
  EXPECT_EQ(StoredSettings()["StampName"], "");

  ASSERT_FALSE(Qvpf::Testing::InterpreterPath().empty()) << "the PCL XL interpreter peer is missing";
  int pages = 0;
  const std::string with = PrintedWith(&returned, &pages);
  const std::string without = PrintedWith(nullptr, &pages);
  const Qvpf::Testing::RenderedPage a = Qvpf::Testing::RenderFirstPage(std::vector<uint8_t>(with.begin(), with.end()), 50);
  const Qvpf::Testing::RenderedPage b =
      Qvpf::Testing::RenderFirstPage(std::vector<uint8_t>(without.begin(), without.end()), 50);
  ASSERT_TRUE(a.ok) << a.error;
  ASSERT_TRUE(b.ok) << b.error;
  EXPECT_EQ(a.diagnostics, "");
  ASSERT_EQ(a.width, b.width);
  ASSERT_EQ(a.height, b.height);
  int differing = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) differing += a.Gray(x, y) != b.Gray(x, y);
  EXPECT_GT(differing, 200) << "the application's watermark is not on its page";
}

// The layout tab tells the selected watermark in its summary; the summary
// and its button open the menu of every watermark with New, Edit and
// Delete. Chosen there, a watermark is the sheet's; one made through New is
// listed after the predefined ones and deleted again through the menu.
namespace {

constexpr int kLayoutTab = 9;
enum : int { kLayoutSummary = 7230, kLayoutButton = 7231 };

// The menu the layout tab's button opens, dismissed.
Stand::Ui::MenuRecord LayoutMenu(HWND page) {
  Stand::Ui::TakeMenus();
  Stand::Ui::ScriptMenuChoice(0);
  Press(page, kLayoutButton);
  std::vector<Stand::Ui::MenuRecord> menus = Stand::Ui::TakeMenus();
  EXPECT_EQ(menus.size(), 1u);
  return menus.empty() ? Stand::Ui::MenuRecord{} : menus[0];
}

const Stand::Ui::MenuItemRecord* MenuItem(const Stand::Ui::MenuRecord& menu, std::u16string_view text) {
  for (const auto& item : menu.items)
    if (item.text == text) return &item;
  return nullptr;
}

std::vector<std::u16string> MenuTexts(const Stand::Ui::MenuRecord& menu) {
  std::vector<std::u16string> out;
  for (const auto& item : menu.items) {
    // The first item is padded to the width of the box that opened the menu.
    std::u16string text = item.type & MFT_SEPARATOR ? u"-" : item.text;
    while (!text.empty() && text.back() == u' ') text.pop_back();
    out.push_back(text);
  }
  return out;
}

}  // namespace

TEST_F(SheetHostTest, TheLayoutTabsSummaryAndMenuChooseMakeAndDeleteWatermarks) {
  // The printer's identity, as its installation gives it: this user's
  // stores are kept under it.
  ASSERT_EQ(QvHost::PrinterSession("QV Sample").InitializePrinter(), S_OK);
  std::vector<Stand::Ui::Step> steps;
  steps.push_back(Stand::Ui::CallStep([](HWND sheet) {
    HWND page = ToTab(sheet, kLayoutTab);
    ASSERT_NE(GetDlgItem(page, kLayoutSummary), nullptr);
    // A fresh install chooses no watermark.
    EXPECT_EQ(ShownText(page, kLayoutSummary), u"(None)");
    ChooseFromMenu(page, kLayoutButton, u"Draft");
    EXPECT_EQ(ShownText(page, kLayoutSummary), u"Draft");
    Stand::Ui::MenuRecord menu = LayoutMenu(page);
    EXPECT_EQ(MenuTexts(menu), (std::vector<std::u16string>{u"(None)", u"Draft", u"Confidential", u"Printed", u"-",
                                                            u"New...", u"Edit...", u"Delete"}));
    ASSERT_NE(MenuItem(menu, u"Draft"), nullptr);
    EXPECT_EQ(MenuItem(menu, u"Draft")->state & MFS_CHECKED, UINT(MFS_CHECKED));
    // A predefined watermark cannot be deleted.
    ASSERT_NE(MenuItem(menu, u"Delete"), nullptr);
    EXPECT_EQ(MenuItem(menu, u"Delete")->state & MFS_DISABLED, UINT(MFS_DISABLED));
    EXPECT_EQ(MenuItem(menu, u"New...")->state & MFS_DISABLED, 0u);
    ChooseFromMenu(page, kLayoutButton, u"Confidential");
    EXPECT_EQ(ShownText(page, kLayoutSummary), u"Confidential");
    // No watermark: the summary shows the no-watermark text.
    ChooseFromMenu(page, kLayoutButton, u"(None)");
    EXPECT_EQ(ShownText(page, kLayoutSummary), u"(None)");
    // A click into the summary opens the same menu while the button is enabled.
    Stand::Ui::TakeMenus();
    Stand::Ui::ScriptMenuChoice(0);
    SendMessageW(page, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(page, kLayoutSummary)), TRUE);
    Stand::Ui::PumpUntilIdle();
    std::vector<Stand::Ui::MenuRecord> opened = Stand::Ui::TakeMenus();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(MenuTexts(opened[0]), MenuTexts(menu));
    // New, chosen from the menu, opens the edit dialog.
    const Stand::Ui::MenuItemRecord* make = MenuItem(menu, u"New...");
    ASSERT_NE(make, nullptr);
    Stand::Ui::ScriptMenuChoice(make->id);
  }));
  steps.push_back(Stand::Ui::ClickStep(kLayoutButton));
  steps.push_back(Stand::Ui::CallStep([](HWND dialog) {
    EXPECT_EQ(Caption(dialog), u"Edit Watermark");
    HWND name = GetDlgItem(dialog, kWmName);
    SetFocus(name);
    SendMessageW(name, EM_SETSEL, 0, -1);
    Stand::Ui::Type(u"Layout");
    Stand::Ui::PumpUntilIdle();
  }));
  steps.push_back(Stand::Ui::ClickStep(IDOK));
  steps.push_back(Stand::Ui::CallStep([](HWND sheet) {
    Stand::Ui::PumpUntilIdle();
    HWND page = PropSheet_GetCurrentPageHwnd(sheet);
    EXPECT_EQ(ShownText(page, kLayoutSummary), u"Layout");
    Stand::Ui::MenuRecord menu = LayoutMenu(page);
    EXPECT_EQ(MenuTexts(menu), (std::vector<std::u16string>{u"(None)", u"Draft", u"Confidential", u"Printed", u"Layout",
                                                            u"-", u"New...", u"Edit...", u"Delete"}));
    ASSERT_NE(MenuItem(menu, u"Delete"), nullptr);
    EXPECT_EQ(MenuItem(menu, u"Delete")->state & MFS_DISABLED, 0u);
    // Delete asks first; confirmed, the watermark is gone and none is selected.
    Stand::TakeMessageBoxes();
    Stand::ScriptMessageBoxAnswer(IDOK);
    ChooseFromMenu(page, kLayoutButton, u"Delete");
    std::vector<Stand::MessageBoxRecord> asked = Stand::TakeMessageBoxes();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(asked[0].text.find(u"Layout"), std::u16string::npos);
    EXPECT_EQ(ShownText(page, kLayoutSummary), u"(None)");
    EXPECT_EQ(MenuTexts(LayoutMenu(page)), (std::vector<std::u16string>{u"(None)", u"Draft", u"Confidential",
                                                                        u"Printed", u"-", u"New...", u"Edit...", u"Delete"}));
    ChooseFromMenu(page, kLayoutButton, u"Printed");
    EXPECT_EQ(ShownText(page, kLayoutSummary), u"Printed");
  }));
  // The refreshes the last choice posted run before OK is clicked.
  steps.push_back(Stand::Ui::CallStep([](HWND) { Stand::Ui::PumpUntilIdle(); }));
  steps.push_back(Stand::Ui::ClickStep(IDOK));
  Stand::Ui::ScriptSteps(steps);
  // Over the printing preferences: what OK keeps is this user's own.
  EXPECT_EQ(RunPreferences(), 1);
  EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);
  EXPECT_TRUE(Stand::TakeUnscriptedPrompts().empty());
  // The next sheet opens on the watermark chosen here; the deleted one is
  // in no store.
  std::map<std::string, std::string> next = StoredSettings();
  EXPECT_EQ(next["wmName"], "Printed");
  std::vector<std::u16string> keys;
  ASSERT_TRUE(Qvpf::CCurrentUserRegAccess(u"Software\\QVPF\\QV Sample").EnumSubKeys(keys));
  for (const auto& k : keys) {
    std::u16string type;
    EXPECT_FALSE(Qvpf::CCurrentUserRegAccess(u"Software\\QVPF\\QV Sample\\" + k + u"\\WaterMark\\004c00610079006f00750074")
                     .GetString(u"wmType", type));
  }
}

// The job page's save button opens the host-based core's save dialog over
// the sheet's live settings: the name of a default favourite is refused,
// a new one with its comment is stored under the name's hexadecimal text,
// holding the paper and duplex chosen on the sheet.
TEST_F(SheetHostTest, TheJobPagesSaveButtonStoresTheSheetsSettingsAsAFavourite) {
  Stand::TakeMessageBoxes();
  std::vector<Stand::Ui::Step> steps;
  steps.push_back(Stand::Ui::CallStep([](HWND sheet) {
    HWND page = ToTab(sheet, 0);
    PickIn(page, 102, u"A5");
    PickIn(page, 108, u"Long Edge");
    page = ToTab(sheet, 2);
    EXPECT_EQ(ShownText(page, 306), u"Save Favourite...");
  }));
  // Cancel writes nothing.
  steps.push_back(Stand::Ui::ClickStep(306));
  steps.push_back(Stand::Ui::CallStep([](HWND dialog) {
    COMBOBOXINFO box{};
    box.cbSize = sizeof box;
    ASSERT_TRUE(GetComboBoxInfo(GetDlgItem(dialog, 5801), &box));
    Stand::Ui::TypeInto(box.hwndItem, u"Dropped");
    Stand::Ui::PumpUntilIdle();
  }));
  steps.push_back(Stand::Ui::ClickStep(IDCANCEL));
  steps.push_back(Stand::Ui::ClickStep(306));
  steps.push_back(Stand::Ui::CallStep([](HWND dialog) {
    EXPECT_EQ(Caption(dialog), u"Save Favourite");
    // No user favourite yet; the current one is a default: an empty name.
    EXPECT_EQ(SendDlgItemMessageW(dialog, 5801, CB_GETCOUNT, 0, 0), 0);
    EXPECT_EQ(ShownText(dialog, 5801), u"");
    HWND name = GetDlgItem(dialog, 5801);
    SetFocus(name);
    Stand::Ui::Type(u"Duplex A5");
    Stand::Ui::PumpUntilIdle();
    Stand::ScriptMessageBoxAnswer(IDOK);
  }));
  steps.push_back(Stand::Ui::ClickStep(IDOK));
  steps.push_back(Stand::Ui::CallStep([](HWND dialog) {
    // Still open: the default favourite's name was refused.
    EXPECT_EQ(Caption(dialog), u"Save Favourite");
    std::vector<Stand::MessageBoxRecord> shown = Stand::TakeMessageBoxes();
    ASSERT_EQ(shown.size(), 1u);
    SetDlgItemTextW(dialog, 5801, u"");
    COMBOBOXINFO box{};
    box.cbSize = sizeof box;
    ASSERT_TRUE(GetComboBoxInfo(GetDlgItem(dialog, 5801), &box));
    Stand::Ui::TypeInto(box.hwndItem, u"A5 Both Sides");
    Stand::Ui::TypeInto(GetDlgItem(dialog, 5802), u"for handouts");
    Stand::Ui::PumpUntilIdle();
  }));
  steps.push_back(Stand::Ui::ClickStep(IDOK));
  steps.push_back(Stand::Ui::CallStep([](HWND sheet) {
    EXPECT_NE(PropSheet_GetCurrentPageHwnd(sheet), nullptr);
    EXPECT_TRUE(Stand::TakeMessageBoxes().empty());
  }));
  steps.push_back(Stand::Ui::ClickStep(IDOK));
  Stand::Ui::ScriptSteps(steps);
  EXPECT_EQ(RunDocumentSheet(), 1);
  EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);
  EXPECT_TRUE(Stand::TakeUnscriptedPrompts().empty());

  // "A5 Both Sides" in UTF-16 big-endian hexadecimal names the subkey.
  std::vector<std::u16string> keys;
  ASSERT_TRUE(Qvpf::CCurrentUserRegAccess(u"Software\\QVPF\\QV Sample").EnumSubKeys(keys));
  std::u16string entry;
  for (const auto& k : keys) {
    const std::u16string favorites = u"Software\\QVPF\\QV Sample\\" + k + u"\\Favorite\\";
    const std::u16string path = favorites + u"0041003500200042006f00740068002000530069006400650073";
    if (Qvpf::CCurrentUserRegAccess(path).KeyExists()) entry = path;
    EXPECT_FALSE(Qvpf::CCurrentUserRegAccess(favorites + u"00440072006f0070007000650064").KeyExists());
  }
  ASSERT_FALSE(entry.empty());
  Qvpf::CCurrentUserRegAccess stored(entry);
  std::u16string text;
  EXPECT_TRUE(stored.GetString(u"Comment", text));
  EXPECT_EQ(text, u"for handouts");
  EXPECT_TRUE(stored.GetString(u"PaperSize", text));
  EXPECT_EQ(text, u"A5");
  EXPECT_TRUE(stored.GetString(u"Duplex", text));
  EXPECT_EQ(text, u"DuplexLongEdge");
  // Settings at their defaults leave no value.
  EXPECT_FALSE(stored.GetString(u"Collate", text));
}

// The items of a combo box.
std::vector<std::u16string> ComboTexts(HWND dialog, int id) {
  std::vector<std::u16string> out;
  const LRESULT n = SendDlgItemMessageW(dialog, id, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < n; ++i) {
    WCHAR text[128] = {};
    if (SendDlgItemMessageW(dialog, id, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0) < 127)
      SendDlgItemMessageW(dialog, id, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
    out.emplace_back(text);
  }
  return out;
}

// Under the PostScript core the job page's save button opens the core's save
// dialog and the paper and output page's load button its load dialog. A
// paper saved under a name comes back when that name is loaded after the
// paper was changed again, and the favourite lies under its hexadecimal
// name beside the default favourites the lists show first.
TEST_F(SheetHostTest, ThePostScriptCoresSaveAndLoadDialogsKeepAndBringBackTheSettings) {
  Start(QV_SAMPLE_PS_PRINTER_DIR);
  constexpr int kPaperOutputTab = static_cast<int>(
      std::find(std::begin(kTabs), std::end(kTabs), std::string_view("TAB_T003_PaperOutput")) - std::begin(kTabs));
  enum : int { kPaper = 102, kSave = 306, kLoad = 7009, kSaveName = 1801, kLoadName = 1901 };
  Stand::TakeMessageBoxes();
  std::vector<Stand::Ui::Step> steps;
  steps.push_back(Stand::Ui::CallStep([](HWND sheet) {
    HWND page = ToTab(sheet, kPaperOutputTab);
    EXPECT_EQ(ShownText(page, kLoad), u"Load Settings...");
    PickIn(ToTab(sheet, 0), kPaper, u"A5");
    page = ToTab(sheet, 2);
    EXPECT_EQ(ShownText(page, kSave), u"Save Settings...");
  }));
  steps.push_back(Stand::Ui::ClickStep(kSave));
  steps.push_back(Stand::Ui::CallStep([](HWND dialog) {
    EXPECT_EQ(Caption(dialog), u"Save Settings");
    // The three default favourites, then the new-name item, which the box
    // starts on.
    const std::vector<std::u16string> listed = ComboTexts(dialog, kSaveName);
    ASSERT_EQ(listed.size(), 4u);
    EXPECT_EQ(ShownText(dialog, kSaveName), listed[3]);
    COMBOBOXINFO box{};
    box.cbSize = sizeof box;
    ASSERT_TRUE(GetComboBoxInfo(GetDlgItem(dialog, kSaveName), &box));
    SetWindowTextW(box.hwndItem, u"");
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(kSaveName, CBN_EDITUPDATE),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, kSaveName)));
    Stand::Ui::PumpUntilIdle();
    // No name to confirm yet.
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, IDOK)));
    Stand::Ui::TypeInto(box.hwndItem, u"Mine");
    Stand::Ui::PumpUntilIdle();
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, IDOK)));
  }));
  steps.push_back(Stand::Ui::ClickStep(IDOK));
  steps.push_back(Stand::Ui::CallStep([](HWND sheet) {
    EXPECT_TRUE(Stand::TakeMessageBoxes().empty());
    PickIn(ToTab(sheet, 0), kPaper, u"A4");
    HWND page = ToTab(sheet, kPaperOutputTab);
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page, kLoad)));
  }));
  steps.push_back(Stand::Ui::ClickStep(kLoad));
  steps.push_back(Stand::Ui::CallStep([](HWND dialog) {
    EXPECT_EQ(Caption(dialog), u"Load Settings");
    // The stored names with the new one last, then the new-name item.
    const std::vector<std::u16string> listed = ComboTexts(dialog, kLoadName);
    ASSERT_EQ(listed.size(), 5u);
    HWND combo = GetDlgItem(dialog, kLoadName);
    const LRESULT at =
        SendMessageW(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"Mine"));
    ASSERT_GE(at, 0);
    ASSERT_LT(at, 4);
    SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(kLoadName, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
    Stand::Ui::PumpUntilIdle();
  }));
  steps.push_back(Stand::Ui::ClickStep(IDOK));
  steps.push_back(Stand::Ui::CallStep([](HWND sheet) {
    EXPECT_TRUE(Stand::TakeMessageBoxes().empty());
    EXPECT_EQ(ShownText(ToTab(sheet, 0), kPaper), u"A5");
  }));
  steps.push_back(Stand::Ui::ClickStep(IDOK));
  Stand::Ui::ScriptSteps(steps);
  EXPECT_EQ(RunDocumentSheet(), 1);
  EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);
  EXPECT_TRUE(Stand::TakeUnscriptedPrompts().empty());
  EXPECT_EQ(Public().dmPaperSize, DMPAPER_A5);

  // "Mine" in UTF-16 big-endian hexadecimal names the favourite's subkey.
  std::vector<std::u16string> keys;
  ASSERT_TRUE(Qvpf::CCurrentUserRegAccess(u"Software\\QVPF\\QV Sample").EnumSubKeys(keys));
  std::u16string entry;
  for (const auto& k : keys) {
    const std::u16string path = u"Software\\QVPF\\QV Sample\\" + k + u"\\Favorite\\004d0069006e0065";
    if (Qvpf::CCurrentUserRegAccess(path).KeyExists()) entry = path;
  }
  ASSERT_FALSE(entry.empty());
  // The core keeps the paper as its own feature and as the public field.
  Qvpf::CCurrentUserRegAccess stored(entry);
  std::u16string text;
  EXPECT_TRUE(stored.GetString(u"PageSize", text));
  EXPECT_EQ(text, u"A5");
  EXPECT_TRUE(stored.GetString(u"dmPaperSize", text));
  EXPECT_EQ(text, u"11");
}

// Page n of a marked document carries n black squares (a grid of six by
// four), so a page can be told on a printed side whatever its turn and
// scale.
bool DrawMarkedPage(HDC dc, int n, std::string* error) {
  const int width = GetDeviceCaps(dc, HORZRES), height = GetDeviceCaps(dc, VERTRES);
  const int side = width / 10, step = width / 7;
  SelectObject(dc, GetStockObject(DC_PEN));
  SelectObject(dc, GetStockObject(DC_BRUSH));
  SetDCPenColor(dc, RGB(0, 0, 0));
  SetDCBrushColor(dc, RGB(0, 0, 0));
  for (int i = 0; i < n; ++i) {
    const int x = width / 14 + (i % 6) * step, y = height / 10 + (i / 6) * step;
    if (!Rectangle(dc, x, y, x + side, y + side)) {
      *error = "Rectangle";
      return false;
    }
  }
  return true;
}

// The dark blobs (gray below 128, four-connected, at least `least` pixels)
// in a rectangle of a rendered side.
int CountMarks(const Qvpf::Testing::RenderedPage& page, int x0, int y0, int x1, int y1, int least) {
  std::vector<char> seen(size_t(page.width) * size_t(page.height), 0);
  int count = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      if (seen[size_t(y) * page.width + x] || page.Gray(x, y) >= 128) continue;
      int size = 0;
      std::vector<std::pair<int, int>> todo{{x, y}};
      seen[size_t(y) * page.width + x] = 1;
      while (!todo.empty()) {
        auto [px, py] = todo.back();
        todo.pop_back();
        ++size;
        const int next[4][2] = {{px + 1, py}, {px - 1, py}, {px, py + 1}, {px, py - 1}};
        for (const auto& q : next) {
          if (q[0] < x0 || q[0] >= x1 || q[1] < y0 || q[1] >= y1) continue;
          char& mark = seen[size_t(q[1]) * page.width + q[0]];
          if (mark || page.Gray(q[0], q[1]) >= 128) continue;
          mark = 1;
          todo.push_back({q[0], q[1]});
        }
      }
      if (size >= least) ++count;
    }
  return count;
}

void SaveRenderedPage(const Qvpf::Testing::RenderedPage& page, const std::string& name) {
  std::vector<uint32_t> pixels(size_t(page.width) * size_t(page.height));
  for (size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = 0xFF000000u | uint32_t(page.rgb[3 * i]) << 16 | uint32_t(page.rgb[3 * i + 1]) << 8 | page.rgb[3 * i + 2];
  Stand::Gdi::Surface s{reinterpret_cast<BYTE*>(pixels.data()), page.width, page.height, 4 * page.width};
  HDC view = Stand::Gdi::CreateSurfaceDC(s, POINT{0, 0}, RECT{0, 0, page.width, page.height});
  EXPECT_TRUE(Stand::Gdi::SavePng(view, RasterTest::BuildPath(name)));
  DeleteDC(view);
}

// A booklet of custom subsets chosen in the booklet dialog that the page-output
// tab opens: the count is lowered to the device's three sheets without a
// message, OK on the dialog and the sheet keep it, and a 24-page document
// printed with those settings comes out as two subsets of three sheets,
// both sides of each: twelve sides, whose first side of a subset holds its
// last and first page.
TEST_F(SheetHostTest, ABookletOfCustomSubsetsChosenInItsDialogPrintsInSubsetsOfTheDevicesMaximum) {
  ASSERT_FALSE(Qvpf::Testing::InterpreterPath().empty()) << "the PCL XL interpreter peer is missing";
  // The printer's per-user entry, as the spooler's event after an
  // installation makes it, takes this user's settings.
  ASSERT_EQ(QvHost::PrinterSession("QV Sample").InitializePrinter(), S_OK);
  QvHostTesting::Output set = QvHostTesting::RunInProcess(
      {"set", "PageLayout=Booklet", "BookletFinishing=FoldAndStaple", "SheetsPerSubsets=5", "--printer", "QV Sample"});
  ASSERT_EQ(set.code, 0) << set.err;
  // The preferences open on what "set" stored.
  ASSERT_FALSE(StoredUserDevmode().empty());
  constexpr int kPageOutputTab = 4, kBookletButton = 7490, kCustomSubsets = 7403, kSheetsPerSubset = 7405;
  Stand::Ui::ScriptSteps({Stand::Ui::CallStep([](HWND sheet) { ToTab(sheet, kPageOutputTab); }),
                          Stand::Ui::ClickStep(kBookletButton),
                          Stand::Ui::CallStep([](HWND dialog) {
                            EXPECT_EQ(ShownText(dialog, kSheetsPerSubset), u"5");
                            EXPECT_EQ(IsDlgButtonChecked(dialog, kCustomSubsets), BST_UNCHECKED);
                          }),
                          Stand::Ui::ClickStep(kCustomSubsets),
                          Stand::Ui::CallStep([](HWND dialog) {
                            Stand::Ui::PumpUntilIdle();
                            EXPECT_EQ(ShownText(dialog, kSheetsPerSubset), u"3");
                            EXPECT_TRUE(Stand::TakeMessageBoxes().empty());
                          }),
                          Stand::Ui::ClickStep(IDOK), Stand::Ui::ClickStep(IDOK)});
  ASSERT_EQ(RunPreferences(), 1);
  EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);
  EXPECT_TRUE(Stand::TakeUnscriptedPrompts().empty());

  std::vector<QvHost::PageDrawer> pages;
  for (int n = 1; n <= 24; ++n)
    pages.push_back([n](HDC dc, std::string* error) { return DrawMarkedPage(dc, n, error); });
  Stand::TakeSpoolJobs();
  const QvHost::SampleJob printed = QvHost::PrintDrawnPages(u"QV Sample", pages);
  ASSERT_EQ(printed.error, "");
  EXPECT_EQ(printed.pages, 24);
  std::string bytes;
  for (const Stand::SpoolJobRecord& r : Stand::TakeSpoolJobs())
    if (r.jobId == printed.jobId)
      for (const std::string& w : r.writes) bytes += w;
  const std::string header = bytes.substr(0, bytes.find(") HP-PCL XL"));
  EXPECT_NE(header.find("@PJL SET JOBATTR=\"@BKLT=MANUALDIVIDE\""), std::string::npos) << header;
  EXPECT_NE(header.find("@PJL SET JOBATTR=\"@BKDN=3\""), std::string::npos) << header;
  EXPECT_NE(bytes.find("BOOKLETTYPE=TYPE[MANUALDIVIDE]:THRESHOLD[3]"), std::string::npos);
  const std::vector<uint8_t> job(bytes.begin(), bytes.end());
  const Qvpf::Testing::RenderedJob all = Qvpf::Testing::RenderAllPages(job, 36);
  ASSERT_TRUE(all.ran) << all.error;
  EXPECT_EQ(all.diagnostics, "");
  EXPECT_EQ(all.pages, 12);
  // The first side of each subset: its two halves.
  const struct {
    int side;
    std::pair<int, int> halves;
  } firsts[] = {{1, {12, 1}}, {7, {24, 13}}};
  for (const auto& f : firsts) {
    SCOPED_TRACE(f.side);
    const Qvpf::Testing::RenderedPage page = Qvpf::Testing::RenderPage(job, 72, f.side);
    ASSERT_TRUE(page.ok) << page.error;
    EXPECT_EQ(page.diagnostics, "");
    SaveRenderedPage(page, "booklet_subsets_side" + std::to_string(f.side) + ".png");
    const int least = 20;
    // The portrait sheet's halves are its top and bottom, each page turned.
    const int top = CountMarks(page, 0, 0, page.width, page.height / 2, least);
    const int bottom = CountMarks(page, 0, page.height / 2, page.width, page.height, least);
    EXPECT_EQ(std::make_pair(top, bottom), f.halves);
  }
}

// ---- The basic tab's application zoom, its paper boxes and the poster
// check that a change runs.

namespace {

constexpr int kBasicTab = 2, kPosterButtonTab = 4;
enum : int {
  kOwnerBox = 303,
  kBasicPaper = 331,
  kBasicOutputPaper = 333,
  kApplicationZoom = 334,
  kZoomBox = 336,
  kPosterBookletButton = 7492,
  kPosterModeBox = 7459,
};

// A copy of the sample whose defaults are changed: (file, block the default
// is in, default, new default).
struct DefaultChange {
  const char* file;
  const char* block;
  std::string from, to;
};
std::filesystem::path SampleWithDefaults(const std::string& folder, const std::vector<DefaultChange>& changes) {
  const std::filesystem::path copy = folder;
  std::filesystem::copy(QV_SAMPLE_PRINTER_DIR, copy, std::filesystem::copy_options::recursive);
  for (const DefaultChange& c : changes) {
    std::string text = Stand::ReadFile((copy / c.file).string());
    const size_t at = text.find(c.block);
    EXPECT_NE(at, std::string::npos) << c.block;
    const size_t value = at == std::string::npos ? at : text.find(c.from, at);
    EXPECT_NE(value, std::string::npos) << c.from;
    if (value == std::string::npos) continue;
    text.replace(value, c.from.size(), c.to);
    Stand::WriteFile((copy / c.file).string(), text);
  }
  return copy;
}

// A poster of two by two sheets on Letter, zoomed by the application to
// 150 %, which fills it; on the "KTW" language or the sample's own.
std::vector<DefaultChange> ZoomedPoster(bool ktw) {
  std::vector<DefaultChange> changes = {
      {"qvsample.dxd", "*Feature: PageLayout\n", "*DefaultOption: None", "*DefaultOption: Poster"},
      {"qvsample.dxd", "*Feature: ApplicationZoom\n", "*DefaultOption: Off", "*DefaultOption: On"},
      {"qvsample.dxd", "*Feature: SpecifyZoomValue\n", "*DefaultOption: 100", "*DefaultOption: 150"},
  };
  if (ktw) changes.push_back({"qvsample.dxds", "*Feature: PDLKind\n", "*DefaultOption: PCL", "*DefaultOption: KTW"});
  return changes;
}

bool ReadOnly(HWND page, int id) { return (GetWindowLongW(GetDlgItem(page, id), GWL_STYLE) & ES_READONLY) != 0; }

// Types `zoom` into the zoom box and leaves it for the owner box.
void TypeZoomAndLeave(HWND page, const char16_t* zoom) {
  HWND box = GetDlgItem(page, kZoomBox);
  SetFocus(box);
  Stand::Ui::PumpUntilIdle();
  SetWindowTextW(box, zoom);
  SetFocus(GetDlgItem(page, kOwnerBox));
  Stand::Ui::PumpUntilIdle();
}

// The poster messages the check shows: the change, then the other watched
// settings but the layout.
std::u16string TooLarge(const std::u16string& change, const std::u16string& listed) {
  return u"With \"" + change + u"\" the enlarged page is larger than the poster. Check these settings:\n" + listed;
}
std::u16string TooManySheets(const std::u16string& change, const std::u16string& listed) {
  return u"With \"" + change + u"\" the enlarged page needs fewer sheets than the poster has. Check these settings:\n" +
         listed;
}

}  // namespace

// The zoom box of the basic tab is read-only while the application zoom is
// off and nothing but a plain page or a poster is printed, writable for a
// booklet; ticking the application zoom makes it writable, sets the zoom to
// 100 and puts the cursor in it.
TEST_F(SheetHostTest, TheBasicTabsZoomBoxIsWritableWhereAZoomApplies) {
  const struct {
    const char* layout;
    bool readOnly;
  } rows[] = {{"None", true}, {"Poster", true}, {"Booklet", false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.layout);
    StartAnew(SampleWithDefaults(Machine() + "/sample-zoom-" + row.layout,
                             {{"qvsample.dxd", "*Feature: PageLayout\n", "*DefaultOption: None",
                               std::string("*DefaultOption: ") + row.layout}})
              .string());
    Stand::Ui::ScriptSteps({Stand::Ui::CallStep([&](HWND sheet) {
                              HWND page = ToTab(sheet, kBasicTab);
                              EXPECT_EQ(IsDlgButtonChecked(page, kApplicationZoom), BST_UNCHECKED);
                              EXPECT_EQ(ReadOnly(page, kZoomBox), row.readOnly);
                              Stand::Ui::Click(GetDlgItem(page, kApplicationZoom));
                              Stand::Ui::PumpUntilIdle();
                              EXPECT_EQ(IsDlgButtonChecked(page, kApplicationZoom), BST_CHECKED);
                              EXPECT_FALSE(ReadOnly(page, kZoomBox));
                              EXPECT_EQ(ShownText(page, kZoomBox), u"100");
                              EXPECT_EQ(GetFocus(), GetDlgItem(page, kZoomBox));
                            }),
                            Stand::Ui::ClickStep(IDCANCEL)});
    EXPECT_EQ(RunDocumentSheet(), 0);
    EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);
    EXPECT_TRUE(Stand::TakeMessageBoxes().empty());
    EXPECT_TRUE(Stand::TakeUnscriptedPrompts().empty());
  }
}

// On a poster zoomed by the application, every change of a watched setting
// in the sheet checks the poster once: leaving the zoom box with a zoom
// too large for the two by two sheets, or one that leaves a row and a
// column of them unused, choosing an output paper or a paper too small for
// the zoomed page, and choosing a poster of more sheets than the page
// needs. The message names the change and lists the other watched settings
// but the layout; the check changes no setting. A zoom, paper or poster that
// fits shows nothing. The sample's own language is never checked.
TEST_F(SheetHostTest, AChangeOfTheZoomThePapersOrThePosterChecksThePosterOnAKtwDriver) {
  const std::u16string sameLetter = u"    Paper Size: Letter\n    Output paper size: Same as paper size\n";
  for (const bool ktw : {true, false}) {
    SCOPED_TRACE(ktw ? "KTW" : "PCL");
    StartAnew(SampleWithDefaults(Machine() + (ktw ? "/sample-poster-ktw" : "/sample-poster-pcl"), ZoomedPoster(ktw))
              .string());
    // The message the next step brings on "KTW", answered; the plain sample
    // brings none, and one it brought would be an unscripted prompt.
    std::vector<std::u16string> expected;
    auto will = [&](const std::u16string& text) {
      if (!ktw) return;
      expected.push_back(text);
      Stand::ScriptMessageBoxAnswer(IDOK);
    };
    std::vector<Stand::MessageBoxRecord> boxes;
    auto take = [&] {
      for (auto& b : Stand::TakeMessageBoxes()) boxes.push_back(b);
    };
    Stand::Ui::ScriptSteps(
        {Stand::Ui::CallStep([&](HWND sheet) {
           HWND page = ToTab(sheet, kBasicTab);
           take();
           EXPECT_TRUE(boxes.empty());  // 150 % fills the poster: the opening's check is silent
           EXPECT_EQ(IsDlgButtonChecked(page, kApplicationZoom), BST_CHECKED);
           EXPECT_FALSE(ReadOnly(page, kZoomBox));
           will(TooLarge(u"Zoom: 250", sameLetter + u"    Application zoom: On\n    Poster Size: 2 x 2\n"));
           TypeZoomAndLeave(page, u"250");
           // The typed zoom is kept as it was typed.
           EXPECT_EQ(ShownText(page, kZoomBox), u"250");
           will(TooManySheets(u"Zoom: 100", sameLetter + u"    Application zoom: On\n    Poster Size: 2 x 2\n"));
           TypeZoomAndLeave(page, u"100");
           TypeZoomAndLeave(page, u"150");
           will(TooLarge(u"Output paper size: A5",
                         u"    Paper Size: Letter\n    Application zoom: On\n    Zoom: 150\n    Poster Size: 2 x 2\n"));
           PickText(sheet, kBasicOutputPaper, u"A5");
           PickText(sheet, kBasicPaper, u"A5");  // A5 at 150 % onto A5 fills the poster
           will(TooLarge(u"Paper Size: Letter",
                         u"    Output paper size: A5\n    Application zoom: On\n    Zoom: 150\n    Poster Size: 2 x 2\n"));
           PickText(sheet, kBasicPaper, u"Letter");
           PickText(sheet, kBasicOutputPaper, u"Same as paper size");
           take();
           EXPECT_EQ(ShownText(page, kZoomBox), u"150");
           EXPECT_EQ(ShownText(page, kBasicPaper), u"Letter");
           EXPECT_EQ(ShownText(page, kBasicOutputPaper), u"Same as paper size");
           ToTab(sheet, kPosterButtonTab);
           // Queued now: a message box's loop runs the steps queued while it is open.
           Stand::Ui::ScriptSteps(
               {Stand::Ui::ClickStep(kPosterBookletButton), Stand::Ui::CallStep([&](HWND dialog) {
                  EXPECT_EQ(ShownText(dialog, kPosterModeBox), u"2 x 2");
                  will(TooManySheets(u"Poster Size: 4 x 4", sameLetter + u"    Application zoom: On\n    Zoom: 150\n"));
                  PickIn(dialog, kPosterModeBox, u"4 x 4");
                  EXPECT_EQ(ShownText(dialog, kPosterModeBox), u"4 x 4");
                  PickIn(dialog, kPosterModeBox, u"2 x 2");
                  take();
                  Stand::Ui::ScriptSteps({Stand::Ui::ClickStep(IDOK), Stand::Ui::ClickStep(IDCANCEL)});
                })});
         })});
    EXPECT_EQ(RunDocumentSheet(), 0);
    EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);
    take();
    EXPECT_TRUE(Stand::TakeUnscriptedPrompts().empty());
    ASSERT_EQ(boxes.size(), expected.size());
    for (size_t i = 0; i < boxes.size(); ++i) {
      EXPECT_EQ(boxes[i].caption, u"Poster Size") << i;
      EXPECT_EQ(boxes[i].text, expected[i]) << i << " " << Qvpf::WideToUtf8(boxes[i].text);
    }
  }
}

// Leaving the zoom box by the sheet's Cancel checks nothing, even where the
// typed zoom is too large for the poster.
TEST_F(SheetHostTest, LeavingTheZoomBoxByCancelChecksNothing) {
  StartAnew(SampleWithDefaults(Machine() + "/sample-poster-cancel", ZoomedPoster(true)).string());
  Stand::Ui::ScriptSteps({Stand::Ui::CallStep([](HWND sheet) {
                            HWND page = ToTab(sheet, kBasicTab);
                            HWND box = GetDlgItem(page, kZoomBox);
                            SetFocus(box);
                            Stand::Ui::PumpUntilIdle();
                            SetWindowTextW(box, u"250");
                          }),
                          Stand::Ui::ClickStep(IDCANCEL)});
  EXPECT_EQ(RunDocumentSheet(), 0);
  EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);
  EXPECT_TRUE(Stand::TakeMessageBoxes().empty());
  EXPECT_TRUE(Stand::TakeUnscriptedPrompts().empty());
}

namespace {

// The dark pixels' bounding box of a rendered side: {left, top, right, bottom}.
RECT InkBox(const Qvpf::Testing::RenderedPage& page) {
  RECT box{page.width, page.height, 0, 0};
  for (int y = 0; y < page.height; ++y)
    for (int x = 0; x < page.width; ++x)
      if (page.Gray(x, y) < 128) {
        box.left = std::min<LONG>(box.left, x);
        box.top = std::min<LONG>(box.top, y);
        box.right = std::max<LONG>(box.right, x + 1);
        box.bottom = std::max<LONG>(box.bottom, y + 1);
      }
  return box;
}

// One marked page printed with the printer's settings, rendered at 100 dpi.
Qvpf::Testing::RenderedPage PrintOneMarkedPage() {
  Stand::TakeSpoolJobs();
  const QvHost::SampleJob printed = QvHost::PrintDrawnPages(
      u"QV Sample", {[](HDC dc, std::string* error) { return DrawMarkedPage(dc, 1, error); }});
  EXPECT_EQ(printed.error, "");
  std::string bytes;
  for (const Stand::SpoolJobRecord& r : Stand::TakeSpoolJobs())
    if (r.jobId == printed.jobId)
      for (const std::string& w : r.writes) bytes += w;
  return Qvpf::Testing::RenderFirstPage(std::vector<uint8_t>(bytes.begin(), bytes.end()), 100);
}

}  // namespace

// The application zoom ticked and a zoom of 50 % typed on the basic tab:
// OK keeps both in the device mode, and the job printed with it draws the
// page at half its size.
TEST_F(SheetHostTest, TheApplicationZoomTypedOnTheBasicTabZoomsThePrintedPage) {
  ASSERT_FALSE(Qvpf::Testing::InterpreterPath().empty()) << "the PCL XL interpreter peer is missing";
  ASSERT_EQ(QvHost::PrinterSession("QV Sample").InitializePrinter(), S_OK);
  const Qvpf::Testing::RenderedPage plain = PrintOneMarkedPage();
  ASSERT_TRUE(plain.ok) << plain.error;
  EXPECT_EQ(plain.diagnostics, "");
  SaveRenderedPage(plain, "basic_zoom_100.png");

  Stand::Ui::ScriptSteps({Stand::Ui::CallStep([](HWND sheet) {
                            HWND page = ToTab(sheet, kBasicTab);
                            Stand::Ui::Click(GetDlgItem(page, kApplicationZoom));
                            Stand::Ui::PumpUntilIdle();
                            TypeZoomAndLeave(page, u"50");
                            EXPECT_EQ(ShownText(page, kZoomBox), u"50");
                          }),
                          Stand::Ui::ClickStep(IDOK)});
  ASSERT_EQ(RunPreferences(), 1);
  EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);
  EXPECT_TRUE(Stand::TakeMessageBoxes().empty());
  EXPECT_TRUE(Stand::TakeUnscriptedPrompts().empty());
  {
    // The plug-in's own record, as the next session reads it.
    QvHost::PrinterSession session("QV Sample");
    QvHost::DevmodeSource source;
    Qvpf::IDataMgr& data = session.OpenSettings(session.LoadDevmode(&source), 2);
    std::string on, zoom;
    EXPECT_EQ(data.GetValue("ApplicationZoom", on), S_OK);
    EXPECT_EQ(data.GetValue("SpecifyZoomValue", zoom), S_OK);
    EXPECT_EQ(on, "On");
    EXPECT_EQ(zoom, "50");
  }

  const Qvpf::Testing::RenderedPage zoomed = PrintOneMarkedPage();
  ASSERT_TRUE(zoomed.ok) << zoomed.error;
  EXPECT_EQ(zoomed.diagnostics, "");
  SaveRenderedPage(zoomed, "basic_zoom_50.png");
  // The same sheet, the mark at half its size.
  EXPECT_EQ(zoomed.width, plain.width);
  EXPECT_EQ(zoomed.height, plain.height);
  const RECT a = InkBox(plain), b = InkBox(zoomed);
  ASSERT_GT(a.right - a.left, 20);
  EXPECT_NEAR(double(b.right - b.left) / (a.right - a.left), 0.5, 0.05);
  EXPECT_NEAR(double(b.bottom - b.top) / (a.bottom - a.top), 0.5, 0.05);
}

// The finishing summary of the Paper/Output tab reads as words: its last
// line says whether the sets are collated, never a bare "Off" or "On", and
// follows the Setup tab's check box.
TEST_F(SheetHostTest, TheFinishingSummarySaysWhetherTheSetsAreCollated) {
  constexpr int kPaperOutputTab = static_cast<int>(
      std::find(std::begin(kTabs), std::end(kTabs), std::string_view("TAB_T003_PaperOutput")) - std::begin(kTabs));
  enum : int { kCollate = 110, kFinishingSummary = 7003 };
  auto lastLine = [](HWND page) {
    const std::u16string text = ShownText(page, kFinishingSummary);
    const size_t cut = text.rfind(u"\r\n");
    return cut == std::u16string::npos ? text : text.substr(cut + 2);
  };
  std::vector<Stand::Ui::Step> steps;
  steps.push_back(Stand::Ui::CallStep([&](HWND sheet) {
    EXPECT_EQ(lastLine(ToTab(sheet, kPaperOutputTab)), u"Uncollated");
    HWND setup = ToTab(sheet, 0);
    Stand::Ui::Click(GetDlgItem(setup, kCollate));
    Stand::Ui::PumpUntilIdle();
    ASSERT_EQ(SendDlgItemMessageW(setup, kCollate, BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(lastLine(ToTab(sheet, kPaperOutputTab)), u"Collated");
  }));
  steps.push_back(Stand::Ui::ClickStep(IDCANCEL));
  Stand::Ui::ScriptSteps(steps);
  RunDocumentSheet();
  EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);
}

TEST_F(SheetHostTest, EveryCaptionOfEveryDocumentTabFitsAtThreeDpiSettings) {
  for (int dpi : {96, 120, 144}) {
    Stand::Gdi::SetScreenDpi(dpi);
    Stand::Ui::SetDpi(dpi);
    std::vector<Stand::Ui::Step> steps;
    for (int i = 0; i < kTabCount; ++i)
      steps.push_back(Stand::Ui::CallStep([i, dpi](HWND sheet) {
        ASSERT_TRUE(SendMessageW(sheet, PSM_SETCURSEL, static_cast<WPARAM>(i), 0));
        Stand::Ui::PumpUntilIdle();
        const Stand::Ui::Picture picture = Stand::Ui::Snapshot(sheet);
        for (const std::string& fault : ClippedOrOverlapping(PropSheet_GetCurrentPageHwnd(sheet), picture, dpi))
          ADD_FAILURE() << kTabs[i] << " at " << dpi << " dpi: " << fault;
      }));
    steps.push_back(Stand::Ui::ClickStep(IDCANCEL));
    Stand::Ui::ScriptSteps(steps);
    RunDocumentSheet();
    EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);
  }
  Stand::Gdi::SetScreenDpi(96);
  Stand::Ui::SetDpi(96);
}
