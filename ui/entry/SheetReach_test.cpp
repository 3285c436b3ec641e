// Which of the tabs and dialogs the control catalogue makes controls for the
// sample printers open through their real sheets: the printer folder's
// printing preferences and printer properties, every tab shown and every
// push button of a tab or of a dialog it opened pressed (three dialogs
// deep), each dialog cancelled. A tab or dialog opens when a window is made
// from its layout element's template.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "CaptionFitTestSupport.h"
#include "stand/gdi.h"
#include "stand/machine.h"
#include "stand/printui.h"
#include "stand/script.h"
#include "stand/sheets.h"
#include "stand/spooler.h"
#include "stand/testing.h"
#include "stand/ui.h"
#include "stand/ui_templates.h"
#include "win/prsht.h"
#include "win/spool.h"
#include "win/ui.h"

namespace {

// Plays one sheet: a step that always queues its successor first, so the
// loop it runs in (the sheet, or a dialog a press opened) has the next one.
class Walker {
 public:
  // `measure` looks at each dialog once, when its buttons are first
  // collected; `walked` (when given) is shared by walks that need not walk a
  // dialog another walk walked.
  explicit Walker(std::function<void(HWND dialog, const std::vector<int>& templates)> measure = {},
                  std::map<std::vector<int>, int>* walked = nullptr)
      : measure_(std::move(measure)), walked_(walked ? walked : &ownWalked_) {}

  Stand::Ui::Step Make() {
    Stand::Ui::Step s = Stand::Ui::CallStep([this](HWND d) { Play(d); });
    s.box = [this](const std::u16string&, const std::u16string&, UINT type, int* answer) {
      // The default button, as a user pressing Enter; the box took the step.
      static const int kFirst[] = {IDOK, IDOK, IDABORT, IDYES, IDYES, IDRETRY, IDCANCEL};
      static const int kSecond[] = {IDOK, IDCANCEL, IDRETRY, IDNO, IDNO, IDCANCEL, IDTRYAGAIN};
      const UINT kind = type & MB_TYPEMASK;
      *answer = kind < 7 ? (((type & MB_DEFMASK) >> 8) == 1 ? kSecond[kind] : kFirst[kind]) : IDOK;
      Stand::Ui::ScriptSteps({Make()});
      return true;
    };
    return s;
  }

  // Every template a window was made from during the walk, oldest first.
  std::vector<int> Shown() {
    Take();
    return shown_;
  }

 private:
  static constexpr int kDepth = 3;
  struct Place {
    bool sheet = false;
    int tabs = 0, tab = -1, depth = 0;
    bool collected = false;
    std::vector<HWND> buttons;
    size_t next = 0;
    std::vector<int> templates;
  };

  // The templates made since the last step: what that step's press or tab
  // opened.
  std::vector<int> Take() {
    std::vector<int> ids = Stand::Ui::TakeTemplatesShown();
    shown_.insert(shown_.end(), ids.begin(), ids.end());
    return ids;
  }

  static BOOL CALLBACK Collect(HWND h, LPARAM lp) {
    char16_t cls[16] = {};
    GetClassNameW(h, cls, 16);
    const DWORD kind = GetWindowLongW(h, GWL_STYLE) & BS_TYPEMASK;
    const int id = GetDlgCtrlID(h);
    if (std::u16string(cls) == u"Button" && (kind == BS_PUSHBUTTON || kind == BS_DEFPUSHBUTTON) && id != IDOK &&
        id != IDCANCEL && id != IDHELP)
      reinterpret_cast<std::vector<HWND>*>(lp)->push_back(h);
    return TRUE;
  }
  static std::vector<HWND> PushButtons(HWND root) {
    std::vector<HWND> out;
    if (root) EnumChildWindows(root, &Collect, reinterpret_cast<LPARAM>(&out));
    return out;
  }

  void Play(HWND d) {
    Stand::Ui::ScriptSteps({Make()});
    const std::vector<int> opened = Take();
    auto it = places_.find(d);
    if (it == places_.end()) {
      Place p;
      p.depth = static_cast<int>(places_.size());
      p.tabs = static_cast<int>(Stand::Sheets::TabTitles(d).size());
      p.sheet = p.tabs > 0;
      if (!p.sheet && !opened.empty()) {
        // A dialog many buttons open (the same templates) is walked once, at
        // the shallowest depth it was met: pressing its buttons again opens
        // nothing new.
        auto [walked, fresh] = walked_->emplace(opened, p.depth);
        if (!fresh && walked->second <= p.depth) p.collected = true;
        walked->second = std::min(walked->second, p.depth);
        p.templates = opened;
      }
      it = places_.emplace(d, p).first;
    }
    Place& p = it->second;
    if (++steps_ > 4000) {  // a runaway sheet: close what is open
      p.next = p.buttons.size();
      p.tab = p.tabs;
      p.collected = true;
    }
    while (p.next < p.buttons.size()) {
      HWND b = p.buttons[p.next++];
      if (!IsWindow(b) || !IsWindowVisible(b) || !IsWindowEnabled(b)) continue;
      SendMessageW(b, BM_CLICK, 0, 0);
      return;
    }
    if (p.sheet && p.tab + 1 < p.tabs) {
      ++p.tab;
      PropSheet_SetCurSel(d, nullptr, p.tab);
      Stand::Ui::PumpUntilIdle();
      p.buttons = p.depth < kDepth ? PushButtons(PropSheet_GetCurrentPageHwnd(d)) : std::vector<HWND>{};
      p.next = 0;
      return;
    }
    if (!p.sheet && !p.collected) {
      p.collected = true;
      if (measure_) measure_(d, p.templates);
      if (p.depth < kDepth) p.buttons = PushButtons(d);
      p.next = 0;
      return;
    }
    const bool sheet = p.sheet;
    places_.erase(it);
    if (sheet) {
      PropSheet_PressButton(d, PSBTN_CANCEL);
    } else if (HWND cancel = GetDlgItem(d, IDCANCEL); cancel && IsWindowEnabled(cancel)) {
      SendMessageW(cancel, BM_CLICK, 0, 0);
    }
    if (!Stand::Ui::DialogEnded(d)) EndDialog(d, sheet ? 0 : IDCANCEL);
  }

  std::function<void(HWND, const std::vector<int>&)> measure_;
  std::map<std::vector<int>, int> ownWalked_;
  std::map<std::vector<int>, int>* walked_;
  std::map<HWND, Place> places_;
  std::vector<int> shown_;
  int steps_ = 0;
};

// The layout elements of a printer's descriptions by template number.
std::map<int, std::set<std::string>> ElementsByTemplate(const std::string& folder) {
  std::map<int, std::set<std::string>> out;
  static const std::regex element(R"(^\*(Tab|Dialog|PropSheet|PropPage): (\w+))");
  static const std::regex resource(R"(^\s*\*Resource: \w+\.(\d+))");
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string ext = entry.path().extension().string();
    if (ext != ".dxdt" && ext != ".dxds" && ext != ".dxd") continue;
    std::ifstream in(entry.path());
    std::string line, current;
    bool taken = false;
    while (std::getline(in, line)) {
      std::smatch m;
      if (std::regex_search(line, m, element)) {
        current = m[2];
        taken = false;
      } else if (!line.empty() && line[0] == '*') {
        current.clear();
      } else if (!current.empty() && !taken && std::regex_search(line, m, resource)) {
        out[std::stoi(m[1])].insert(current);
        taken = true;
      }
    }
  }
  return out;
}

// The tabs and dialogs the catalogue makes controls for ("TAB_T005",
// "DLG_D022", ...), as its rows name them.
std::set<std::string> CatalogueDialogs() {
  std::ifstream in(std::string(QV_SOURCE_DIR) + "/ui/controls/testdata/control_catalogue.tsv");
  std::set<std::string> out;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> cells;
    std::stringstream row(line);
    std::string cell;
    while (std::getline(row, cell, '\t')) cells.push_back(cell);
    if (cells.size() > 4 && !cells[4].empty()) out.insert(cells[4]);
  }
  return out;
}

// A measure for the walk: every fault of a dialog's captions at `dpi` fails
// the test, named by printer, caption and templates.
std::function<void(HWND, const std::vector<int>&)> CaptionsFit(const std::string& printer, int dpi, int* measured) {
  return [printer, dpi, measured](HWND dialog, const std::vector<int>& templates) {
    ++*measured;
    WCHAR caption[128] = {};
    GetWindowTextW(dialog, caption, 128);
    const Stand::Ui::Picture picture = Stand::Ui::Snapshot(dialog);
    std::string shown;
    for (int id : templates) shown += " " + std::to_string(id);
    for (const std::string& fault : ClippedOrOverlapping(dialog, picture, dpi))
      ADD_FAILURE() << printer << ", \"" << Stand::ToUtf8(caption) << "\" (template" << shown << ") at " << dpi
                    << " dpi: " << fault;
  };
}

class SheetReachTest : public Stand::MachineTest {
 protected:
  // Every element of the printer's layout a window was made from while its
  // two sheets were walked.
  std::set<std::string> Walk(const std::string& folder, const std::u16string& name,
                             std::function<void(HWND, const std::vector<int>&)> measure = {},
                             std::map<std::vector<int>, int>* walked = nullptr) {
    Stand::PrinterInstall p;
    p.name = name;
    p.driverFolder = folder;
    EXPECT_EQ(Stand::InstallPrinter(p), 0u) << folder;
    const auto elements = ElementsByTemplate(folder);
    std::set<std::string> opened;
    for (bool device : {false, true}) {
      Walker walker(measure, walked);
      Stand::Ui::ClearSteps();
      Stand::Ui::TakeTemplatesShown();
      Stand::Ui::ScriptSteps({walker.Make()});
      Stand::PrinterUi::SheetOutcome outcome;
      const DWORD e = device ? Stand::PrinterUi::PrinterProperties(nullptr, name, &outcome)
                             : Stand::PrinterUi::PrintingPreferences(nullptr, name, &outcome);
      EXPECT_EQ(e, 0u) << folder << (device ? " properties" : " preferences");
      Stand::Ui::ClearSteps();
      for (int id : walker.Shown()) {
        auto it = elements.find(id);
        if (it != elements.end()) opened.insert(it->second.begin(), it->second.end());
      }
    }
    // What a button asked of the user beyond message boxes (files, help) is
    // not this test's matter.
    Stand::TakeUnscriptedPrompts();
    Stand::TakeMessageBoxes();
    return opened;
  }
};

// The tabs and dialogs no sample printer opens yet this way: the samples
// lack their features or layout entries, or (the job, load, user-details and
// paper-size dialogs) a choice in a list or menu opens them, not a button.
const std::set<std::string> kNotYetReached = {
    "CTAB_C006",
    "DLG_D002_SecurePrint",
    "DLG_D003_SamplePrint",
    "DLG_D004",
    "DLG_D005_SaveToMailbox",
    "DLG_D019_LoadSetting",
    "DLG_D028",
    "DLG_D030_EnterUserDetails",
    "DLG_D034_SpecifyPaperSize",
    "DLG_D047_CreateBackgroundForm",
    "DLG_D053",
    "DLG_D060_TransparencySeparators",
    "DLG_D066_AdvancedTraySelection",
    "DLG_D074",
    "DLG_D092_PrivateMailBox",
    "DLG_D093_PublicMailBox",
    "TAB_T001_Configuration",
    "TAB_T005",
    "TAB_T009",
    "TAB_T011",
    "TAB_T012_Fax",
    "TAB_T013_Basic",
    "TAB_T016",
    "TAB_T019_General",
};

// The same walk measures every dialog it opens at the standard 96 dpi (the
// caption test below walks again only for the larger settings).
TEST_F(SheetReachTest, EveryCatalogueTabAndDialogOpensThroughASampleSheet) {
  std::set<std::string> opened;
  const std::pair<const char*, const char16_t*> printers[] = {
      {QV_SAMPLE_PRINTER_DIR, u"QV Sample"},
      {QV_SAMPLE_FAX_PRINTER_DIR, u"QV Sample Fax"},
      {QV_SAMPLE_JBA_PRINTER_DIR, u"QV Sample JBA"},
      {QV_SAMPLE_PS_PRINTER_DIR, u"QV Sample PS"},
  };
  int measured = 0;
  for (const auto& [folder, name] : printers) {
    std::set<std::string> one = Walk(folder, name, CaptionsFit(Stand::ToUtf8(name), 96, &measured));
    opened.insert(one.begin(), one.end());
  }
  EXPECT_GT(measured, 20) << "the walk measured the dialogs at 96 dpi";
  std::string reached, missing;
  for (const std::string& dialog : CatalogueDialogs()) {
    bool found = false;
    for (const std::string& element : opened) found = found || element.rfind(dialog, 0) == 0;
    (found ? reached : missing) += "  " + dialog + "\n";
    if (found)
      EXPECT_EQ(kNotYetReached.count(dialog), 0u) << dialog << " opens now: take it off the pending list";
    else
      EXPECT_EQ(kNotYetReached.count(dialog), 1u) << dialog << " no longer opens through a sample's sheet";
  }
  std::printf("opened through the sample sheets:\n%snot opened:\n%s", reached.c_str(), missing.c_str());
}

// Every caption of every dialog the sample printers' sheets open fits its
// control, and no two controls are drawn over each other, at 120 and 144
// dpi too (96 is measured by the walk above). A dialog met again (the same
// templates, another button or a sibling printer) is measured and walked
// once per setting.
TEST_F(SheetReachTest, EveryCaptionOfEveryDialogFitsAtTheLargerDpiSettings) {
  const std::string aio = std::filesystem::path(QV_SAMPLE_FAX_PRINTER_DIR).parent_path() / "qv-sample-aio";
  const std::pair<std::string, const char16_t*> printers[] = {
      {QV_SAMPLE_PRINTER_DIR, u"QV Sample"},      {QV_SAMPLE_FAX_PRINTER_DIR, u"QV Sample Fax"},
      {aio, u"QV Sample AIO"},                    {QV_SAMPLE_JBA_PRINTER_DIR, u"QV Sample JBA"},
      {QV_SAMPLE_PS_PRINTER_DIR, u"QV Sample PS"},
  };
  for (int dpi : {120, 144}) {
    Stand::Gdi::SetScreenDpi(dpi);
    Stand::Ui::SetDpi(static_cast<UINT>(dpi));
    std::map<std::vector<int>, int> walked;
    int measured = 0;
    for (const auto& [folder, name] : printers) Walk(folder, name, CaptionsFit(Stand::ToUtf8(name), dpi, &measured), &walked);
    EXPECT_GT(measured, 20) << "the walk reached the dialogs at " << dpi << " dpi";
  }
  Stand::Gdi::SetScreenDpi(96);
  Stand::Ui::SetDpi(96);
}

}  // namespace
