// Which of the tabs and dialogs the control catalogue makes controls for the
// sample printers open through their real sheets: the printer folder's
// printing preferences and printer properties, every tab shown and every
// push button of a tab or of a dialog it opened pressed (three dialogs
// deep), each dialog cancelled; and the dialogs a job's start opens. A tab
// or dialog opens when a window is made from its layout element's template.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "CaptionFitTestSupport.h"
#include "SheetGoldenTestSupport.h"
#include "layout/LayoutInfo.h"
#include "stand/gdi.h"
#include "storage/FavoriteRegInfo.h"
#include "util/StringUtil.h"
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
// On each tab and dialog it presses every push button (and each item of a
// menu a button pops up that says it opens a dialog: "..."), then, in the
// combo boxes whose choice opens a dialog or changes what a button opens,
// picks every row in turn and presses the buttons that choice brought to
// life (a job type's set-up button), and puts the box back.
class Walker {
 public:
  // `walked` is shared by the walks of one printer's two sheets, so a dialog
  // both open is walked once; `choosing` holds the control ids of the combo
  // boxes to try; a dialog made from templates `known` accepts is closed as
  // it opens (another walk goes through it); `measure` looks at each dialog
  // the first time its templates are met.
  Walker(std::map<std::vector<int>, int>* walked, const std::set<int>* choosing,
         std::function<bool(const std::vector<int>&)> known,
         std::function<void(HWND dialog, const std::vector<int>& templates)> measure = {})
      : walked_(walked), choosing_(choosing), known_(std::move(known)), measure_(std::move(measure)) {}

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
  struct Action {
    enum class Kind { Press, Menu, Choose, Restore } kind = Kind::Press;
    HWND control = nullptr;
    int index = 0;  // Menu: the item's id; Choose, Restore: the row
  };
  // A push button as the user sees it: one that turns usable or changes its
  // caption after a choice now does something else.
  struct Face {
    bool usable = false;
    std::u16string text;
    bool operator==(const Face&) const = default;
  };
  struct Place {
    bool sheet = false;
    int tabs = 0, tab = -1, depth = 0;
    bool collected = false;
    HWND page = nullptr;
    std::deque<Action> todo;
    std::map<HWND, Face> before;  // the buttons before the last choice
    bool chose = false;
    std::vector<int> first;  // a sheet: the templates its first tab was made from
  };

  // The templates made since the last step: what that step's press or tab
  // opened.
  std::vector<int> Take() {
    std::vector<int> ids = Stand::Ui::TakeTemplatesShown();
    shown_.insert(shown_.end(), ids.begin(), ids.end());
    return ids;
  }

  static std::u16string ClassOf(HWND h) {
    char16_t cls[16] = {};
    GetClassNameW(h, cls, 16);
    return cls;
  }
  static bool Usable(HWND h) { return IsWindow(h) && IsWindowVisible(h) && IsWindowEnabled(h); }
  static bool IsPushButton(HWND h) {
    const DWORD kind = GetWindowLongW(h, GWL_STYLE) & BS_TYPEMASK;
    const int id = GetDlgCtrlID(h);
    return ClassOf(h) == u"Button" && (kind == BS_PUSHBUTTON || kind == BS_DEFPUSHBUTTON) && id != IDOK &&
           id != IDCANCEL && id != IDHELP;
  }
  static BOOL CALLBACK Collect(HWND h, LPARAM lp) {
    reinterpret_cast<std::vector<HWND>*>(lp)->push_back(h);
    return TRUE;
  }
  static std::vector<HWND> Children(HWND root) {
    std::vector<HWND> out;
    if (root) EnumChildWindows(root, &Collect, reinterpret_cast<LPARAM>(&out));
    return out;
  }
  static bool OpensADialog(std::u16string text) {
    while (!text.empty() && text.back() == u' ') text.pop_back();
    return text.size() > 3 && text.compare(text.size() - 3, 3, u"...") == 0;
  }
  static std::map<HWND, Face> Faces(HWND page) {
    std::map<HWND, Face> out;
    for (HWND h : Children(page)) {
      if (!IsPushButton(h)) continue;
      char16_t text[256] = {};
      GetWindowTextW(h, text, 256);
      out[h] = Face{Usable(h), text};
    }
    return out;
  }
  // The page's buttons to press, then its combo boxes' other rows to pick,
  // each box put back to its row after its last.
  std::deque<Action> Plan(HWND page) const {
    std::deque<Action> todo, choices;
    for (HWND h : Children(page)) {
      if (IsPushButton(h)) {
        todo.push_back({Action::Kind::Press, h, 0});
      } else if (ClassOf(h) == u"ComboBox" && Usable(h) && choosing_->count(GetDlgCtrlID(h))) {
        const int count = static_cast<int>(SendMessageW(h, CB_GETCOUNT, 0, 0));
        const int current = static_cast<int>(SendMessageW(h, CB_GETCURSEL, 0, 0));
        if (count < 2 || current < 0) continue;
        for (int i = 0; i < count; ++i)
          if (i != current) choices.push_back({Action::Kind::Choose, h, i});
        choices.push_back({Action::Kind::Restore, h, current});
      }
    }
    todo.insert(todo.end(), choices.begin(), choices.end());
    return todo;
  }

  void Play(HWND d) {
    Stand::Ui::ScriptSteps({Make()});
    const std::vector<int> opened = Take();
    const std::vector<Stand::Ui::MenuRecord> menus = Stand::Ui::TakeMenus();
    auto it = places_.find(d);
    if (it == places_.end()) {
      Place p;
      p.depth = static_cast<int>(places_.size());
      p.tabs = static_cast<int>(Stand::Sheets::TabTitles(d).size());
      p.sheet = p.tabs > 0;
      if (p.sheet) p.first = opened;  // the sheet opens on its first tab
      if (!p.sheet && !opened.empty()) {
        // A dialog many buttons open (the same templates) is walked once, at
        // the shallowest depth it was met: pressing its buttons again opens
        // nothing new.
        auto [walked, fresh] = walked_->emplace(opened, p.depth);
        if (fresh && measure_) measure_(d, opened);
        if ((!fresh && walked->second <= p.depth) || known_(opened)) p.collected = true;
        walked->second = std::min(walked->second, p.depth);
      }
      it = places_.emplace(d, p).first;
    } else if (pressed_ && !menus.empty()) {
      // The button just pressed popped a menu up (dismissed): each of its
      // items is pressed next.
      for (const auto& menu : menus)
        for (auto item = menu.items.rbegin(); item != menu.items.rend(); ++item)
          if (item->id && !(item->type & MFT_SEPARATOR) && !(item->state & MFS_GRAYED) && OpensADialog(item->text))
            it->second.todo.push_front({Action::Kind::Menu, pressed_, static_cast<int>(item->id)});
    }
    pressed_ = nullptr;
    Place& p = it->second;
    if (p.chose) {
      // What the last choice brought to life is pressed before the next one.
      p.chose = false;
      for (const auto& [button, face] : Faces(p.page)) {
        auto was = p.before.find(button);
        if (face.usable && (was == p.before.end() || !(was->second == face)))
          p.todo.push_front({Action::Kind::Press, button, 0});
      }
    }
    if (++steps_ > 40000) {  // a runaway sheet: close what is open
      p.todo.clear();
      p.tab = p.tabs;
      p.collected = true;
    }
    while (!p.todo.empty()) {
      const Action a = p.todo.front();
      p.todo.pop_front();
      if (!Usable(a.control)) continue;
      switch (a.kind) {
        case Action::Kind::Press:
          pressed_ = a.control;
          SendMessageW(a.control, BM_CLICK, 0, 0);
          return;
        case Action::Kind::Menu:
          Stand::Ui::ScriptMenuChoice(static_cast<UINT>(a.index));
          SendMessageW(a.control, BM_CLICK, 0, 0);
          p.before = Faces(p.page);
          p.chose = true;
          return;
        case Action::Kind::Choose:
        case Action::Kind::Restore:
          if (SendMessageW(a.control, CB_GETCURSEL, 0, 0) == a.index) continue;
          p.before = Faces(p.page);
          p.chose = a.kind == Action::Kind::Choose;
          Stand::Ui::Pick(a.control, a.index);
          return;
      }
    }
    if (p.sheet && p.tab + 1 < p.tabs) {
      ++p.tab;
      PropSheet_SetCurSel(d, nullptr, p.tab);
      Stand::Ui::PumpUntilIdle();
      p.page = PropSheet_GetCurrentPageHwnd(d);
      // A tab of a sheet (the printer's, or one a button opens) is measured
      // as a dialog is: once, the first time its template is met.
      std::vector<int> made = Take();
      if (p.tab == 0 && made.empty()) made = p.first;
      // A page the host draws from no template of the printer's (a tree of
      // settings) is known by its sheet's first templates and its place.
      if (made.empty() && !p.first.empty()) {
        made = p.first;
        made.push_back(-1 - p.tab);
      }
      if (measure_ && !made.empty() && walked_->emplace(made, 0).second) measure_(p.page, made);
      p.todo = p.depth < kDepth ? Plan(p.page) : std::deque<Action>{};
      return;
    }
    if (!p.sheet && !p.collected) {
      p.collected = true;
      p.page = d;
      if (p.depth < kDepth) p.todo = Plan(d);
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

  std::map<HWND, Place> places_;
  std::map<std::vector<int>, int>* walked_;
  const std::set<int>* choosing_;
  std::function<bool(const std::vector<int>&)> known_;
  std::function<void(HWND, const std::vector<int>&)> measure_;
  std::vector<int> shown_;
  HWND pressed_ = nullptr;
  int steps_ = 0;
};

// One line of a description as the scans below read it: a few fixed
// shapes, "<spaces>*Keyword: word", matched by hand. Every walk scans every
// line of its printer's descriptions, and matched with std::regex the scans
// took a tenth of a walk's time under the emulator.
class DescLine {
 public:
  explicit DescLine(std::string_view line) : s_(line) {}
  // The word after "*keyword: " at the line's start, after at least
  // `spaces` white-space characters (none allowed when 0); empty if the
  // line is not so.
  std::string_view After(std::string_view keyword, size_t spaces = 0) const {
    size_t at = Lead(spaces);
    if (at == std::string_view::npos || !At(at, "*") || !At(at + 1, keyword) || !At(at + 1 + keyword.size(), ": "))
      return {};
    return WordAt(at + keyword.size() + 3);
  }
  // Whether the line starts so, after at least `spaces` white-space
  // characters.
  bool Starts(std::string_view text, size_t spaces) const {
    const size_t at = Lead(spaces);
    return at != std::string_view::npos && At(at, text);
  }
  // The template number of "*Resource: name.123", after at least `spaces`
  // white-space characters (any number when 0); -1 if the line is not so.
  int Resource(size_t spaces) const {
    size_t at = spaces ? Lead(spaces) : Lead(0, true);
    if (at == std::string_view::npos || !At(at, "*Resource: ")) return -1;
    at += 11;
    const std::string_view name = WordAt(at);
    if (name.empty() || !At(at + name.size(), ".")) return -1;
    const size_t digits = at + name.size() + 1;
    size_t end = digits;
    while (end < s_.size() && s_[end] >= '0' && s_[end] <= '9') ++end;
    if (end == digits) return -1;
    return std::stoi(std::string(s_.substr(digits, end - digits)));
  }
  // The keyword of a control line, "<spaces>*Kind: NAME_rest" and nothing
  // after but white space (the value's first letters capitals up to an
  // underscore, then a word); empty if the line is not so.
  std::string_view ControlKind() const {
    size_t at = Lead(1);
    if (at == std::string_view::npos || !At(at, "*")) return {};
    const std::string_view kind = WordAt(at + 1);
    at += 1 + kind.size();
    if (kind.empty() || !At(at, ": ")) return {};
    const std::string_view value = WordAt(at + 2);
    size_t caps = 0;
    while (caps < value.size() && value[caps] >= 'A' && value[caps] <= 'Z') ++caps;
    if (caps == 0 || caps + 1 >= value.size() || value[caps] != '_') return {};
    for (size_t end = at + 2 + value.size(); end < s_.size(); ++end)
      if (!Space(s_[end])) return {};
    return kind;
  }

 private:
  static bool Space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
  static bool Word(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  }
  // Where the line goes on after its leading white space, or npos when
  // there is less of it than `least` (with `least` 0 and not `any`, the
  // line must start at once).
  size_t Lead(size_t least, bool any = false) const {
    size_t at = 0;
    if (least || any)
      while (at < s_.size() && Space(s_[at])) ++at;
    return at >= least ? at : std::string_view::npos;
  }
  bool At(size_t at, std::string_view text) const { return s_.substr(std::min(at, s_.size()), text.size()) == text; }
  std::string_view WordAt(size_t at) const {
    size_t end = std::min(at, s_.size());
    while (end < s_.size() && Word(s_[end])) ++end;
    return s_.substr(std::min(at, s_.size()), end - std::min(at, s_.size()));
  }
  std::string_view s_;
};

// The layout elements of a printer's descriptions by template number.
std::map<int, std::set<std::string>> ElementsByTemplate(const std::string& folder) {
  std::map<int, std::set<std::string>> out;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string ext = entry.path().extension().string();
    if (ext != ".dxdt" && ext != ".dxds" && ext != ".dxd") continue;
    std::ifstream in(entry.path());
    std::string line, current;
    bool taken = false;
    while (std::getline(in, line)) {
      const DescLine d(line);
      std::string_view element;
      for (std::string_view kind : {"Tab", "Dialog", "PropSheet", "PropPage"})
        if (element.empty()) element = d.After(kind);
      if (!element.empty()) {
        current = element;
        taken = false;
      } else if (!line.empty() && line[0] == '*') {
        current.clear();
      } else if (!current.empty() && !taken) {
        if (const int id = d.Resource(0); id >= 0) {
          out[id].insert(current);
          taken = true;
        }
      }
    }
  }
  return out;
}

// The control ids of a printer's combo boxes whose choice opens a dialog (a
// row with an action) or changes what a push button is bound to (a feature
// a button's binding switches on). With `own` only the choices that file
// makes count (a sibling's own description: the rest are the sample's).
std::set<int> ChoosingComboIds(const std::string& folder, const std::string& own = {}) {
  std::set<std::string> features;
  std::map<std::string, std::set<int>> combos;  // by bound feature
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string ext = entry.path().extension().string();
    if (ext != ".dxdt" && ext != ".dxds" && ext != ".dxd") continue;
    std::ifstream in(entry.path());
    std::string line, current, kind, combo;
    bool inOption = false;
    int id = 0;
    while (std::getline(in, line)) {
      const DescLine d(line);
      const bool counts = own.empty() || entry.path().filename() == own;
      const std::string_view feature = d.After("Feature");
      std::string_view word;
      int resource = -1;
      if (!feature.empty()) {
        current = feature;
        inOption = false;
      } else if (d.Starts("*Option: ", 1)) {
        inOption = true;
      } else if (d.Starts("*Action: OpenDialog", 1)) {
        if (counts && inOption && !current.empty()) features.insert(current);
      } else if (!(word = d.After("Switch", 1)).empty()) {
        if (counts) features.emplace(word);
      } else if (!(word = d.After("Feature", 1)).empty()) {
        if (kind == "ComboBox" && combo.empty()) combo = word;
      } else if ((resource = d.Resource(1)) >= 0) {
        if (kind == "ComboBox" && id == 0) id = resource;
      } else if (!(word = d.ControlKind()).empty()) {
        if (!combo.empty() && id) combos[combo].insert(id);
        kind = word;
        combo.clear();
        id = 0;
      }
      if (!line.empty() && line[0] == '*' && feature.empty()) current.clear();
    }
    if (!combo.empty() && id) combos[combo].insert(id);
  }
  std::set<int> out;
  for (const std::string& f : features)
    if (auto it = combos.find(f); it != combos.end()) out.insert(it->second.begin(), it->second.end());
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

// A measure for the walk: every fault of a dialog's or tab's captions at
// `dpi` fails the test, named by printer, caption and templates.
// With `goldens`, each picture is also compared with its golden one.
std::function<void(HWND, const std::vector<int>&)> CaptionsFit(const std::string& printer, int dpi, int* measured,
                                                                SheetGoldens* goldens = nullptr) {
  return [printer, dpi, measured, goldens](HWND dialog, const std::vector<int>& templates) {
    ++*measured;
    WCHAR caption[128] = {};
    GetWindowTextW(dialog, caption, 128);
    // A tab is drawn on its sheet.
    const Stand::Ui::Picture picture = Stand::Ui::Snapshot(GetAncestor(dialog, GA_ROOT));
    std::string shown;
    for (int id : templates) shown += " " + std::to_string(id);
    for (const std::string& fault : ClippedOrOverlapping(dialog, picture, dpi))
      ADD_FAILURE() << printer << ", \"" << Stand::ToUtf8(caption) << "\" (template" << shown << ") at " << dpi
                    << " dpi: " << fault;
    if (goldens) {
      // A tab is named by its title on the sheet.
      std::string name = Stand::ToUtf8(caption);
      if (HWND sheet = GetAncestor(dialog, GA_ROOT); name.empty() && sheet != dialog) {
        const std::vector<std::u16string> titles = Stand::Sheets::TabTitles(sheet);
        const auto index = static_cast<size_t>(SendMessageW(sheet, PSM_HWNDTOINDEX, reinterpret_cast<WPARAM>(dialog), 0));
        if (index < titles.size()) name = "Tab " + Stand::ToUtf8(titles[index]);
      }
      goldens->Check(name, templates, picture);
    }
  };
}

class SheetReachTest : public Stand::MachineTest {
 protected:
  // The user has saved settings once, so the sheets offer to load them.
  static void SaveAFavourite(const std::u16string& name) {
    HANDLE printer = nullptr;
    std::u16string writable = name;
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(writable.data(), &printer, &all));
    std::u16string path;
    Qvpf::CFavoriteRegInfo(printer).BuildKeyPath(path, printer);
    ClosePrinter(printer);
    ASSERT_FALSE(path.empty());
    HKEY key = nullptr;
    path += u"\\" + Qvpf::WideToHexString(u"My Settings");
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }

  // Every element of the printer's layout a window was made from while its
  // two sheets were walked.
  // A dialog that opens only catalogue tabs and dialogs of `skip` is closed
  // as it opens.
  // A sibling (`own` names its own description) tries only the choices that
  // description adds. `measure` looks at each dialog once; `shared` (when
  // given) carries the dialogs walked over to the next printer's walk.
  std::set<std::string> Walk(const std::string& folder, const std::u16string& name,
                             const std::set<std::string>& skip = {}, const std::string& own = {},
                             std::function<void(HWND, const std::vector<int>&)> measure = {},
                             std::map<std::vector<int>, int>* shared = nullptr) {
    Stand::PrinterInstall p;
    p.name = name;
    p.driverFolder = folder;
    EXPECT_EQ(Stand::InstallPrinter(p), 0u) << folder;
    SaveAFavourite(name);
    const auto elements = ElementsByTemplate(folder);
    std::set<std::string> opened;
    const std::set<int> choosing = ChoosingComboIds(folder, own);
    const std::set<std::string> catalogue = CatalogueDialogs();
    auto known = [&](const std::vector<int>& ids) {
      if (skip.empty() || ids.empty()) return false;
      for (int id : ids) {
        auto it = elements.find(id);
        if (it == elements.end()) return false;
        for (const std::string& element : it->second) {
          bool skipped = false;
          for (const std::string& dialog : catalogue)
            skipped = skipped || (element.rfind(dialog, 0) == 0 && skip.count(dialog));
          if (!skipped) return false;
        }
      }
      return true;
    };
    std::map<std::vector<int>, int> own_walked;
    std::map<std::vector<int>, int>* walked = shared ? shared : &own_walked;
    for (bool device : {false, true}) {
      Walker walker(walked, &choosing, known, measure);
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

// The catalogue's tabs and dialogs that element names of `opened` begin with.
std::set<std::string> CatalogueNamesOf(const std::set<std::string>& opened) {
  std::set<std::string> out;
  for (const std::string& dialog : CatalogueDialogs())
    for (const std::string& element : opened)
      if (element.rfind(dialog, 0) == 0) out.insert(dialog);
  return out;
}

struct Sample {
  const char* label;
  const char* folder;
  const char16_t* name;
  const char* own;  // a sibling's own description, read after the sample's
};
// The siblings without a definition of their own lie beside the fax sibling.
const std::string kPhotoFolder = std::filesystem::path(QV_SAMPLE_FAX_PRINTER_DIR).parent_path() / "qv-sample-photo";
const Sample kSamples[] = {
    {"qv_sample", QV_SAMPLE_PRINTER_DIR, u"QV Sample", ""},
    {"qv_sample_fax", QV_SAMPLE_FAX_PRINTER_DIR, u"QV Sample Fax", "qvsamplefax.dxds"},
    {"qv_sample_jba", QV_SAMPLE_JBA_PRINTER_DIR, u"QV Sample JBA", "qvsamplejba.dxds"},
    {"qv_sample_ps", QV_SAMPLE_PS_PRINTER_DIR, u"QV Sample PS", "qvsampleps.dxds"},
    {"qv_sample_photo", kPhotoFolder.c_str(), u"QV Sample Photo", "qvsamplephoto.dxds"},
    {"qv_sample_basic", QV_SAMPLE_BASIC_PRINTER_DIR, u"QV Sample Basic", "qvsamplebasic.dxds"},
};

// Each tab and dialog of the catalogue that opens, under the sample printer
// that opens it first in the order above (a sibling lists only what the ones
// before it do not open).
const std::map<std::string, std::set<std::string>> kOpensFirst = {
    {"qv_sample",
     {
         "CTAB_C002_ProFileSettings",
         "DLG_D001_Accounting",
         "DLG_D002_SecurePrint",
         "DLG_D003_SamplePrint",
         "DLG_D004",
         "DLG_D005_SaveToMailbox",
         "DLG_D007_AdvancedPaperSelection",
         "DLG_D008_SeparatorsCovers",
         "DLG_D009_TransparencySeparators",
         "DLG_D010_MixedSizeSettings",
         "DLG_D014_Folding",
         "DLG_D016_BookletCreation",
         "DLG_D022",
         "DLG_D023",
         "DLG_D024",
         "DLG_D025_BookletFinishing",
         "DLG_D026_EditWatermark",
         "DLG_D027_EMailJobConfirmation",
         "DLG_D029_About",
         "DLG_D032",
         "DLG_D034_SpecifyPaperSize",
         "DLG_D035_AddCovers",
         "DLG_D036_AddInserts",
         "DLG_D037_AddExceptions",
         "DLG_D038",
         "DLG_D039_SPAdvancedPaperSelection",
         "DLG_D040_SPSpecifyPaperSize",
         "DLG_D045_SpecialPages",
         "DLG_D046",
         "DLG_D047_CreateBackgroundForm",
         "DLG_D048_EditSetting",
         "DLG_D049",
         "DLG_D052_CustomForm",
         "DLG_D053",
         "DLG_D054",
         "DLG_D056",
         "DLG_D058_SaveSetting",
         "DLG_D059_TrimmerSquareFold",
         "DLG_D061_PosterBooklet",
         "DLG_D066_AdvancedTraySelection",
         "DLG_D071",
         "DLG_D075_EnterURL",
         "DLG_D078",
         "DLG_D091_Slotguide",
         "DLG_D092_PrivateMailBox",
         "DLG_D093_PublicMailBox",
         "TAB_T003_PaperOutput",
         "TAB_T006_LayoutWatermark",
         "TAB_T010_SpecialPages",
         "TAB_T014",
         "TAB_T017",
     }},
    {"qv_sample_fax", {"TAB_T012_Fax"}},
    {"qv_sample_jba", {}},
    {"qv_sample_ps",
     {
         "DLG_D018_SaveSetting",
         "DLG_D019_LoadSetting",
     }},
    {"qv_sample_photo",
     {
         "DLG_D028",
         "DLG_D060_TransparencySeparators",
         "DLG_D074",
         "TAB_T005",
         "TAB_T009",
         "TAB_T011",
     }},
    {"qv_sample_basic",
     {
         "CTAB_C006",
         "TAB_T001_Configuration",
         "TAB_T013_Basic",
         "TAB_T016",
         "TAB_T019_General",
     }},
};

// The dialogs that open from no sheet but when a job starts, by the sample
// printer whose job asks for them: the job-accounting sibling's popup of
// user details.
const std::map<std::string, std::set<std::string>> kOpensWhenPrinting = {
    {"qv_sample_jba", {"DLG_D030_EnterUserDetails"}},
};

// The tabs and dialogs no sample printer opens yet: no sample's layout has
// them (nor the features they show).
const std::set<std::string> kNotYetReached = {};

class SheetReachEachSample : public SheetReachTest, public ::testing::WithParamInterface<Sample> {};

TEST_P(SheetReachEachSample, OpensItsTabsAndDialogs) {
  const Sample& sample = GetParam();
  // The dialogs the samples before this one go through are not walked again.
  std::set<std::string> before;
  for (const Sample& other : kSamples) {
    if (std::string(other.label) == sample.label) break;
    auto it = kOpensFirst.find(other.label);
    if (it != kOpensFirst.end()) before.insert(it->second.begin(), it->second.end());
  }
  // The same walk measures every dialog it opens at the standard 96 dpi (the
  // caption test below walks again only for the larger settings) and
  // compares it with its golden picture.
  int measured = 0;
  SheetGoldens goldens(sample.label);
  const std::set<std::string> opened = CatalogueNamesOf(
      Walk(sample.folder, sample.name, before, sample.own, CaptionsFit(sample.label, 96, &measured, &goldens)));
  goldens.Finish();
  if (std::string(sample.label) == "qv_sample") EXPECT_GT(measured, 20) << "the walk measured the dialogs at 96 dpi";
  auto mine = kOpensFirst.find(sample.label);
  ASSERT_NE(mine, kOpensFirst.end()) << sample.label;
  for (const std::string& dialog : mine->second)
    EXPECT_EQ(opened.count(dialog), 1u) << dialog << " no longer opens through " << sample.label << "'s sheets";
  for (const std::string& dialog : opened)
    EXPECT_EQ(kNotYetReached.count(dialog), 0u) << dialog << " opens now: take it off the pending list";
  std::string list;
  for (const std::string& dialog : opened) list += "  " + dialog + "\n";
  std::printf("%s opens:\n%s", sample.label, list.c_str());
}

INSTANTIATE_TEST_SUITE_P(Samples, SheetReachEachSample, ::testing::ValuesIn(kSamples),
                         [](const ::testing::TestParamInfo<Sample>& info) { return std::string(info.param.label); });

// Every caption of every dialog the sample printers' sheets open fits its
// control, and no two controls are drawn over each other, at 120 and 144
// dpi too (96 is measured by the walks above). A dialog met again (the same
// templates, another button or a sibling printer) is measured and walked
// once per setting.
class SheetReachCaptions : public SheetReachTest, public ::testing::WithParamInterface<int> {};

TEST_P(SheetReachCaptions, EveryCaptionOfEveryDialogFitsAtTheLargerDpiSettings) {
  const int dpi = GetParam();
  const std::string aio = std::filesystem::path(QV_SAMPLE_FAX_PRINTER_DIR).parent_path() / "qv-sample-aio";
  const Sample printers[] = {
      kSamples[0], kSamples[1], {"qv_sample_aio", aio.c_str(), u"QV Sample AIO", "qvsampleaio.dxds"},
      kSamples[2], kSamples[3], kSamples[4], kSamples[5],
  };
  Stand::Gdi::SetScreenDpi(dpi);
  Stand::Ui::SetDpi(static_cast<UINT>(dpi));
  std::map<std::vector<int>, int> walked;
  int measured = 0;
  for (const Sample& p : printers) Walk(p.folder, p.name, {}, p.own, CaptionsFit(p.label, dpi, &measured), &walked);
  EXPECT_GT(measured, 20) << "the walk reached the dialogs at " << dpi << " dpi";
  Stand::Gdi::SetScreenDpi(96);
  Stand::Ui::SetDpi(96);
}

INSTANTIATE_TEST_SUITE_P(Dpi, SheetReachCaptions, ::testing::Values(120, 144));

// A job's start on the job-accounting sibling (its popup is on by default)
// opens the user-details popup from the description's layout, its captions
// fitting as the walk's dialogs do; cancelled, the start fails.
TEST_F(SheetReachTest, TheUserDetailsPopupOpensWhenAJobStarts) {
  const Sample jba = kSamples[2];
  ASSERT_STREQ(jba.label, "qv_sample_jba");
  Stand::PrinterInstall p;
  p.name = jba.name;
  p.driverFolder = jba.folder;
  ASSERT_EQ(Stand::InstallPrinter(p), 0u);
  std::u16string caption;
  Stand::Ui::ClearSteps();
  Stand::Ui::TakeTemplatesShown();
  // The popup is one of the printer's windows: it has its golden picture too.
  SheetGoldens goldens(std::string(jba.label) + "_popup");
  std::vector<int> shown;
  Stand::Ui::ScriptSteps({Stand::Ui::CallStep([&](HWND dialog) {
                            WCHAR text[64] = {};
                            GetWindowTextW(dialog, text, 64);
                            caption = text;
                            const Stand::Ui::Picture picture = Stand::Ui::Snapshot(dialog);
                            for (const std::string& fault : ClippedOrOverlapping(dialog, picture, 96))
                              ADD_FAILURE() << "the user-details popup: " << fault;
                            shown = Stand::Ui::TakeTemplatesShown();
                            goldens.Check(Stand::ToUtf8(text), shown, picture);
                          }),
                          Stand::Ui::ClickStep(IDCANCEL)});
  Stand::ScriptMessageBoxAnswer(IDOK);
  HDC dc = CreateDCW(u"WINSPOOL", jba.name, nullptr, nullptr);
  ASSERT_NE(dc, nullptr);
  DOCINFOW info{sizeof(DOCINFOW), u"Report", nullptr, nullptr, 0};
  EXPECT_LE(StartDocW(dc, &info), 0) << "the cancelled popup fails the start";
  DeleteDC(dc);
  EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);
  Stand::Ui::ClearSteps();
  Stand::TakeMessageBoxes();
  EXPECT_EQ(caption, u"User Details");
  goldens.Finish();
  const auto elements = ElementsByTemplate(jba.folder);
  std::set<std::string> opened;
  for (int id : shown)
    if (auto it = elements.find(id); it != elements.end()) opened.insert(it->second.begin(), it->second.end());
  EXPECT_EQ(CatalogueNamesOf(opened), kOpensWhenPrinting.at(jba.label));
}

// Every tab and dialog of the catalogue has a sample printer that opens it,
// or is pending; no name is listed twice or names what the catalogue lacks.
TEST(SheetReachTables, EveryCatalogueTabAndDialogHasASampleThatOpensIt) {
  const std::set<std::string> catalogue = CatalogueDialogs();
  std::map<std::string, int> listed;
  for (const auto& table : {kOpensFirst, kOpensWhenPrinting})
    for (const auto& [label, dialogs] : table)
      for (const std::string& dialog : dialogs) ++listed[dialog];
  for (const std::string& dialog : kNotYetReached) ++listed[dialog];
  for (const auto& [dialog, times] : listed) {
    EXPECT_EQ(catalogue.count(dialog), 1u) << dialog << " is no tab or dialog of the catalogue";
    EXPECT_EQ(times, 1) << dialog << " is listed " << times << " times";
  }
  for (const std::string& dialog : catalogue)
    EXPECT_EQ(listed.count(dialog), 1u) << dialog << " opens through no sample's sheet and is not pending";
}

// The control names the catalogue knows that no sample printer lays out yet,
// by what is missing.
const std::set<std::string> kControlsNotYetLaidOut = {
};

// The control names of the layout elements of every description a sample
// printer installs, as the layout reader takes them (the groups and controls
// under a tab, dialog or menu).
std::set<std::string> LaidOutControlNames() {
  std::set<std::string> keywords;
  for (const Qvpf::LayoutElement& e : Qvpf::kLayoutElements)
    if (e.level >= 2) keywords.insert(std::string(e.keyword).substr(1, std::strlen(e.keyword) - 2));
  static const std::regex element(R"(^\s*\*(\w+): (\w+)\s*$)");
  const std::string aio = std::filesystem::path(QV_SAMPLE_FAX_PRINTER_DIR).parent_path() / "qv-sample-aio";
  std::vector<std::string> folders = {aio};
  for (const Sample& sample : kSamples) folders.push_back(sample.folder);
  std::set<std::string> out;
  for (const std::string& folder : folders)
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      const std::string ext = entry.path().extension().string();
      if (ext != ".dxdt" && ext != ".dxds" && ext != ".dxd") continue;
      std::ifstream in(entry.path());
      std::string line;
      std::smatch m;
      while (std::getline(in, line))
        if (std::regex_search(line, m, element) && keywords.count(m[1])) out.insert(m[2]);
    }
  return out;
}

// The control names of the catalogue, its first column.
std::set<std::string> CatalogueControls() {
  std::ifstream in(std::string(QV_SOURCE_DIR) + "/ui/controls/testdata/control_catalogue.tsv");
  std::set<std::string> out;
  std::string line;
  while (std::getline(in, line))
    if (!line.empty() && line[0] != '#') out.insert(line.substr(0, line.find('\t')));
  return out;
}

// Every control the catalogue makes is laid out by some sample printer's
// descriptions, or is pending; a pending one that a sample lays out, or one
// the catalogue lacks, fails.
// The golden pictures of the sheets are all in use: an update leaves the
// pictures that changed behind.
TEST(SheetReachTables, EveryGoldenPictureOfTheSheetsIsNamedByAnIndex) {
  for (const std::string& picture : SheetGoldens::Unnamed())
    ADD_FAILURE() << "testdata/golden/sheets/" << picture << " is in no index: delete it";
}

TEST(SheetReachTables, EveryCatalogueControlIsLaidOutBySomeSample) {
  const std::set<std::string> catalogue = CatalogueControls();
  ASSERT_GT(catalogue.size(), 300u);
  const std::set<std::string> laidOut = LaidOutControlNames();
  for (const std::string& name : catalogue)
    if (!laidOut.count(name))
      EXPECT_EQ(kControlsNotYetLaidOut.count(name), 1u) << name << " is laid out by no sample and is not pending";
  for (const std::string& name : kControlsNotYetLaidOut) {
    EXPECT_EQ(catalogue.count(name), 1u) << name << " is no control of the catalogue";
    EXPECT_EQ(laidOut.count(name), 0u) << name << " is laid out now: take it off the pending list";
  }
}

}  // namespace
