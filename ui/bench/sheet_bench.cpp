// The sample printer's eight-tab document sheet opened and closed through the
// print core's sheet host (every page made, activated and painted, then
// Cancel), against the same pages' controls made and painted as plain
// dialogs in one host window, without the sheet and the dialog framework
// that binds the controls to the settings: what those two cost together.
// Prints both times per round and their ratio; a wrong round fails the run.
//
//   sheet_bench [rounds]      (default 20)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "stand/machine.h"
#include "stand/printcore.h"
#include "stand/printcore_plugin.h"
#include "stand/sheets.h"
#include "stand/spooler.h"
#include "stand/ui.h"
#include "util/StringUtil.h"
#include "win/prsht.h"
#include "windows.h"

extern "C" __attribute__((weak)) void __lsan_disable();

namespace {

using namespace Qvpf;

const char* const kTabs[] = {"TAB_Setup", "TAB_Quality", "TAB_Job", "TAB_Finishing", "TAB_PageOutput",
                            "TAB_T010_SpecialPages", "TAB_T014_WatermarkForm", "TAB_T003_PaperOutput"};
constexpr size_t kTabCount = sizeof kTabs / sizeof kTabs[0];

// The controls of each page as the sheet showed them, so that the baseline
// makes the same windows without the sheet and the dialog framework.
struct Control {
  std::u16string cls, text;
  DWORD style = 0, exStyle = 0;
  RECT rect{};
  LONG_PTR id = 0;
};
std::vector<std::vector<Control>> g_pages;

void CapturePage(HWND page) {
  std::vector<Control> controls;
  for (HWND c = GetWindow(page, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    Control k;
    WCHAR text[256] = {};
    GetClassNameW(c, text, 256);
    k.cls = text;
    text[0] = 0;
    GetWindowTextW(c, text, 256);
    k.text = text;
    k.style = static_cast<DWORD>(GetWindowLongPtrW(c, GWL_STYLE));
    k.exStyle = static_cast<DWORD>(GetWindowLongPtrW(c, GWL_EXSTYLE));
    GetWindowRect(c, &k.rect);
    MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&k.rect), 2);
    k.id = GetWindowLongPtrW(c, GWLP_ID);
    controls.push_back(std::move(k));
  }
  g_pages.push_back(std::move(controls));
}

// What both sides do at start: fill the combo boxes.
void FillCombos(HWND page) {
  for (HWND c = GetWindow(page, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    WCHAR cls[16] = {};
    GetClassNameW(c, cls, 16);
    if (std::u16string(cls) != u"ComboBox") continue;
    for (const char16_t* e : {u"A4", u"A5", u"Letter"}) SendMessageW(c, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(e));
    SendMessageW(c, CB_SETCURSEL, 0, 0);
  }
}

struct Sheet {
  HANDLE printer = nullptr;
  std::unique_ptr<Stand::PrintCore> core;
  std::unique_ptr<Stand::CorePlugin> plugin;

  // The printer, its core and the plug-in the core loads from the driver,
  // so that each sheet runs as an application's would.
  bool Open() {
    Stand::PrinterInstall p;
    p.name = u"QV Sample";
    p.driverFolder = QV_SAMPLE_PRINTER_DIR;
    PRINTER_DEFAULTSW d{nullptr, nullptr, PRINTER_ALL_ACCESS};
    std::u16string name = p.name;
    std::string error;
    if (Stand::InstallPrinter(p) != 0 || !OpenPrinterW(name.data(), &printer, &d)) return false;
    core = Stand::PrintCore::FromFile(Stand::CoreKind::HostBased, QV_SAMPLE_PRINTER_DIR "/qvsample.gpd", &error);
    if (!core) return false;
    core->SetPrinter(printer, nullptr, u"QV Sample");
    HRESULT hr = E_FAIL;
    DWORD loadError = 0;
    plugin = Stand::CorePlugin::LoadUserInterface(*core, printer, &hr, &loadError);
    return plugin != nullptr;
  }
  ~Sheet() {
    plugin.reset();
    core.reset();
    if (printer) ClosePrinter(printer);
  }
  // One document sheet: each tab activated and painted, then Cancel; the
  // sheet's time is added to *took.
  bool Round(double* took = nullptr) {
    std::vector<Stand::Ui::Step> steps;
    int painted = 0;
    for (size_t i = 0; i < kTabCount; ++i)
      steps.push_back(Stand::Ui::CallStep([i, &painted](HWND sheet) {
        SendMessageW(sheet, PSM_SETCURSEL, static_cast<WPARAM>(i), 0);
        Stand::Ui::PumpUntilIdle();
        HWND page = PropSheet_GetCurrentPageHwnd(sheet);
        if (g_pages.size() < kTabCount) CapturePage(page);
        if (Stand::Ui::CountNot(page, 0xF0F0F0) > 0) ++painted;
      }));
    steps.push_back(Stand::Ui::ClickStep(IDCANCEL));
    Stand::Ui::ScriptSteps(steps);
    Stand::SheetCall call;
    const auto start = std::chrono::steady_clock::now();
    const HRESULT hr = plugin->DocumentPropertySheets(call);
    if (took) *took += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    return hr == S_OK && call.sheetResult == 0 && Stand::Ui::StepsLeft() == 0 && painted == static_cast<int>(kTabCount);
  }
};

// The baseline: the eight pages' controls as plain child dialogs of one
// window, each made, shown, painted and destroyed.
bool PlainRound() {
  HWND host = CreateWindowExW(0, u"#32770", u"Host", WS_POPUP | WS_VISIBLE, 0, 0, 800, 600, nullptr, nullptr,
                              nullptr, nullptr);
  if (!host) return false;
  int painted = 0;
  for (const std::vector<Control>& page : g_pages) {
    HWND dlg = CreateWindowExW(0, u"#32770", u"", WS_CHILD, 0, 0, 600, 500, host, nullptr, nullptr, nullptr);
    if (!dlg) break;
    for (const Control& c : page)
      CreateWindowExW(c.exStyle, c.cls.c_str(), c.text.c_str(), c.style, c.rect.left, c.rect.top,
                      c.rect.right - c.rect.left, c.rect.bottom - c.rect.top, dlg, reinterpret_cast<HMENU>(c.id),
                      nullptr, nullptr);
    FillCombos(dlg);
    ShowWindow(dlg, SW_SHOW);
    Stand::Ui::PumpUntilIdle();
    if (Stand::Ui::CountNot(dlg, 0xF0F0F0) > 0) ++painted;
    DestroyWindow(dlg);
  }
  DestroyWindow(host);
  Stand::Ui::PumpUntilIdle();
  return painted == static_cast<int>(kTabCount);
}

}  // namespace

int main(int argc, char** argv) {
  // The plug-in keeps process-lifetime caches, as on Windows.
  if (__lsan_disable) __lsan_disable();
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  std::string machine = (std::filesystem::temp_directory_path() / "qv-sheet-bench-XXXXXX").string();
  if (!mkdtemp(machine.data())) return 1;
  setenv("QV_MACHINE", machine.c_str(), 1);
  Stand::ResetAll();
  int rc = 0;
  {
    Sheet sheet;
    using Clock = std::chrono::steady_clock;
    // The first round loads the templates' module and fonts for both sides.
    if (!sheet.Open() || !sheet.Round() || g_pages.size() != kTabCount || !PlainRound()) {
      std::fprintf(stderr, "set-up failed: the sheet or its %zu pages\n", g_pages.size());
      rc = 1;
    } else {
      double sheetUs = 0;
      for (int i = 0; i < rounds && !rc; ++i)
        if (!sheet.Round(&sheetUs)) rc = 2;
      const auto p0 = Clock::now();
      for (int i = 0; i < rounds && !rc; ++i)
        if (!PlainRound()) rc = 2;
      sheetUs /= rounds;
      const double plainUs = std::chrono::duration<double, std::micro>(Clock::now() - p0).count() / rounds;
      std::printf("document sheet of %zu tabs (%s ... %s), %d rounds\n", g_pages.size(), kTabs[0], kTabs[kTabCount - 1],
                  rounds);
      std::printf("sheet (made, activated, painted, closed) %10.1f us a round\n", sheetUs);
      std::printf("plain dialogs (made, painted, closed)    %10.1f us a round\n", plainUs);
      std::printf("ratio sheet / plain: %.2f\n", plainUs > 0 ? sheetUs / plainUs : 0.0);
      if (rc) std::printf("some rounds went wrong\n");
    }
  }
  Stand::ResetAll();
  std::error_code ec;
  std::filesystem::remove_all(machine, ec);
  return rc;
}
