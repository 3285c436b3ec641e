// Every catalogue name through the real factory. A fixture layout, made
// here from the checked-in table, places each name under the dialog, tab or
// page its row names, each over a template item of a window class that fits
// the control; the templates are compiled into a module of their own. Every
// dialog is made by the dialog factory and opened modally, every tab runs
// as a page of the print core's sheet host and every page inside the
// plug-in's own sheet; a script reads the control list and presses Cancel.
#include <gtest/gtest.h>

#include <cxxabi.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ControlCatalogue.h"
#include "DspCreator.h"
#include "DspDialogs.h"
#include "FrameworkTestSupport.h"
#include "ToolTip.h"
#include "rescomp.h"
#include "stand/modules.h"
#include "stand/printcore_plugin.h"
#include "stand/sheets.h"
#include "win/commctrl.h"
#include "win/compstui.h"
#include "win/prsht.h"

namespace Qvpf {
namespace CatalogueFixture_test {

using namespace Qvpf::Testing;
using ::testing::_;

std::string ClassOf(const CCtrlBase& control) {
  int status = 0;
  char* text = abi::__cxa_demangle(typeid(control).name(), nullptr, nullptr, &status);
  std::string name = status == 0 && text ? text : typeid(control).name();
  std::free(text);
  if (name.rfind("Qvpf::", 0) == 0) name.erase(0, 6);
  return name;
}

struct Row {
  std::string name, cls, dialog;
};

std::vector<Row> ReadTable() {
  std::ifstream in(std::string(QV_CONTROLS_TESTDATA) + "/control_catalogue.tsv");
  std::vector<Row> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> c;
    std::stringstream fields(line);
    std::string field;
    while (std::getline(fields, field, '\t')) c.push_back(field);
    c.resize(5);
    rows.push_back(Row{c[0], c[1], c[4]});
  }
  return rows;
}

// A name's layout type, the generic class of that type, and the window its
// template item is.
struct Kind {
  const char* prefix;
  LONG type;
  const char* generic;
  const char* window;
  DWORD style;
};
constexpr Kind kKinds[] = {
    {"BTN_", kLayoutPushButton, "CButton", "BUTTON", 0x50010000},
    {"CMB_", kLayoutComboBox, "CComboBox", "COMBOBOX", 0x50210003},
    {"EDT_", kLayoutEditBox, "CEditBox", "EDIT", 0x50810080},
    {"TXT_", kLayoutStaticText, "CStaticText", "STATIC", 0x50000000},
    {"ST_", kLayoutStaticText, "CStaticText", "STATIC", 0x50000000},
    {"RBN_", kLayoutRadioButtons, "CRadioButtons", "BUTTON", 0x50000007},
    {"CHK_", kLayoutCheckBox, "CCheckBox", "BUTTON", 0x50010003},
    {"LST_", kLayoutListBox, "CListBox", "LISTBOX", 0x50A10001},
    {"BMP_", kLayoutBitmap, "CBitmapCtrl", "STATIC", 0x50000100},
    {"SPN_", kLayoutSpinEditBox, "CSpinEditBox", "EDIT", 0x50810080},
    {"SLD_", kLayoutSlider, "CSliderCtrl", "msctls_trackbar32", 0x50010000},
    {"TV_", kLayoutTree, "CTreeView", "SysTreeView32", 0x50810027},
};
const Kind& KindOf(const std::string& name) {
  for (const Kind& k : kKinds)
    if (name.rfind(k.prefix, 0) == 0) return k;
  ADD_FAILURE() << "no kind for " << name;
  return kKinds[0];
}

enum : LONG { kTab = 1, kDialog = 2, kSheet = 3, kPage = 4 };
constexpr const char* kSheetName = "SHEET_CatalogueFixture";

// The class a name's control must have: the first row that makes one, or
// the generic class of the name's type for a row still waiting for its
// class; the mixed-size picture is the plain one while neither of its two
// values can be read.
std::string ExpectedClass(const std::string& name) {
  for (const CatalogueEntry& e : ControlCatalogue())
    if (e.name == name && e.make)
      return e.className == "one of three classes" ? "CBitmapCtrl_MixBitmap" : std::string(e.className);
  return KindOf(name).generic;
}

// What the platform and the framework count, to be back where it was once a dialog is gone.
struct Counters {
  std::vector<int> gdi;
  int windows = 0;
  LONG controls = 0;
  bool operator==(const Counters&) const = default;
};
void PrintTo(const Counters& c, std::ostream* out) {
  *out << "bitmaps " << c.gdi[0] << ", brushes " << c.gdi[1] << ", pens " << c.gdi[2] << ", fonts " << c.gdi[3]
       << ", palettes " << c.gdi[4] << ", regions " << c.gdi[5] << ", contexts " << c.gdi[6] << ", windows "
       << c.windows << ", controls " << c.controls;
}
Counters Count() {
  Counters c;
  using Stand::Gdi::Kind;
  for (Kind k : {Kind::Bitmap, Kind::Brush, Kind::Pen, Kind::Font, Kind::Palette, Kind::Region, Kind::Dc})
    c.gdi.push_back(Stand::Gdi::LiveObjects(k));
  c.windows = Stand::Ui::LiveWindows();
  c.controls = CCtrlBase::LiveControls();
  return c;
}

class CatalogueFixtureTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_LISTVIEW_CLASSES | ICC_TREEVIEW_CLASSES | ICC_BAR_CLASSES |
                                             ICC_UPDOWN_CLASS | ICC_DATE_CLASSES | ICC_TAB_CLASSES};
    ASSERT_TRUE(InitCommonControlsEx(&icc));
    rows_ = ReadTable();
    ASSERT_EQ(rows_.size(), 384u);
    BuildLayout();
    ON_CALL(world_.data, GetModule(_, _, _, _)).WillByDefault(::testing::Return(module_));
    ON_CALL(world_.data, EnumLayoutSorted(_, _, _))
        .WillByDefault([this](const std::string& e, std::list<std::string>& out, bool) {
          for (const auto& c : world_.At(e).children) out.push_back(c);
          return true;
        });
    top_ = CreateWindowExW(0, u"#32770", u"", WS_POPUP | WS_VISIBLE, 0, 0, 800, 600, nullptr, nullptr, nullptr,
                           nullptr);
    ASSERT_NE(top_, nullptr);
    Stand::Ui::RecordDestroyed(true);
  }
  void TearDown() override {
    if (top_) DestroyWindow(top_);
    if (module_) FreeLibrary(module_);
    MachineTest::TearDown();
  }

  // One template per dialog, tab and page of the table; one item per name
  // (a radio group's frame and two buttons; a spin box's edit and arrows).
  void BuildLayout() {
    std::map<std::string, std::vector<const Row*>> byDialog;
    for (const Row& row : rows_) {
      if (!byDialog.count(row.dialog)) order_.push_back(row.dialog);
      byDialog[row.dialog].push_back(&row);
    }
    std::ostringstream rc;
    LONG templateId = 5000;
    int itemId = 1000;
    for (const std::string& dialog : order_) {
      const LONG type = dialog.rfind("TAB_", 0) == 0 ? kTab : dialog.rfind("CTAB_", 0) == 0 ? kPage : kDialog;
      Element& element = world_.elements[dialog];
      element = Element{type, ++templateId, 0, "", "", {}};
      rc << "dialog " << templateId << " {\n  style " << (type == kDialog ? "0x80C80880" : "0x40000000")
         << "\n  rect 0 0 420 320\n  caption \"\"\n  font 8 \"MS Shell Dlg\"\n";
      if (type == kDialog) rc << "  control \"BUTTON\" 2 \"Cancel\" 0x50010000 360 300 50 14\n";
      int slot = 0;
      auto item = [&](const char* window, DWORD style) {
        const int id = ++itemId;
        rc << "  control \"" << window << "\" " << id << " \"\" 0x" << std::hex << style << std::dec << " "
           << 4 + (slot % 4) * 104 << " " << 4 + (slot / 4) * 14 << " 100 12\n";
        ++slot;
        return id;
      };
      for (const Row* row : byDialog[dialog]) {
        const Kind& kind = KindOf(row->name);
        const std::string feature = "F_" + row->name;
        const char* window = kind.window;
        DWORD style = kind.style;
        if (kind.type == kLayoutListBox && row->cls.find("ListView") != std::string::npos) {
          window = "SysListView32";
          style = 0x50810009;
        } else if (kind.type == kLayoutComboBox && row->cls.find("EditCombo") != std::string::npos) {
          style = 0x50210042;
        }
        Element control{kind.type, item(window, style), 0, feature};
        if (kind.type == kLayoutSpinEditBox) control.subResource = item("msctls_updown32", 0x50000034);
        if (kind.type == kLayoutRadioButtons)
          for (const char* tail : {"_A", "_B"}) {
            const std::string button = row->name + tail;
            world_.elements[button] = Element{0, item("BUTTON", 0x50010009), 0, ""};
            control.children.push_back(button);
          }
        world_.elements[row->name] = control;
        world_.features[feature].options = {{"A", u"Option A"}, {"B", u"Option B"}};
        world_.values[feature] = "A";
        element.children.push_back(row->name);
      }
      rc << "}\n";
      if (type == kPage) world_.elements[kSheetName].children.push_back(dialog);
    }
    world_.elements[kSheetName].type = kSheet;
    std::string blob, error;
    std::vector<std::string> inputs;
    ASSERT_TRUE(Rescomp::Compile(rc.str(), ".", &blob, &inputs, &error)) << error;
    Stand::RegisterPseudoModule(u"QVCATFIX", {});
    Stand::SetPseudoModuleResources(u"QVCATFIX", blob);
    module_ = LoadLibraryW(u"QVCATFIX.DLL");
    ASSERT_NE(module_, nullptr);
  }

  std::vector<std::string> NamesOf(const std::string& dialog) {
    return world_.At(dialog).children;
  }

  // The controls of a dialog, tab or page window, and what they are.
  void Collect(HWND window, const std::string& dialog) {
    auto* object = reinterpret_cast<CDspBasic*>(GetWindowLongPtrW(window, DWLP_USER));
    ASSERT_NE(object, nullptr) << dialog;
    EXPECT_EQ(object->GetName(), dialog);
    EnumChildWindows(
        window,
        [](HWND child, LPARAM count) -> BOOL {
          if (GetWindowLongPtrW(child, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(&SubClassWindowProc))
            ++*reinterpret_cast<int*>(count);
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&subclassed_));
    std::map<std::string, int>& made = made_[dialog];
    for (const auto& control : object->Controls()) {
      ++made[control->GetName()];
      classes_[control->GetName()] = ClassOf(*control);
    }
  }

  // Every name of the dialog made once, as its row's class.
  void Check(const std::string& dialog) {
    SCOPED_TRACE(dialog);
    const std::map<std::string, int>& made = made_[dialog];
    for (const std::string& name : NamesOf(dialog)) {
      SCOPED_TRACE(name);
      auto it = made.find(name);
      ASSERT_NE(it, made.end()) << "not in the control list";
      EXPECT_EQ(it->second, 1) << "made more than once";
      EXPECT_EQ(classes_[name], ExpectedClass(name));
      ++checked_;
    }
    EXPECT_EQ(made.size(), NamesOf(dialog).size());
  }

  // The windows destroyed since the last look run their own procedures
  // again: no common subclass procedure, nor its property, is left on one.
  void CheckDestroyedWindows() {
    const std::vector<Stand::Ui::DestroyedWindow> gone = Stand::Ui::TakeDestroyed();
    EXPECT_FALSE(gone.empty());
    std::u16string property(kSubClassProperty);
    for (char16_t& c : property)
      if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 0x20);  // names are kept upper-case
    for (const Stand::Ui::DestroyedWindow& w : gone) {
      EXPECT_NE(w.proc, reinterpret_cast<LONG_PTR>(&SubClassWindowProc));
      for (const std::u16string& left : w.properties) EXPECT_NE(left, property);
    }
  }

  FakeWorld world_;
  TestHost host_;
  HMODULE module_ = nullptr;
  HWND top_ = nullptr;
  std::vector<Row> rows_;
  std::vector<std::string> order_;  // dialogs, tabs and pages in table order
  std::map<std::string, std::map<std::string, int>> made_;
  std::map<std::string, std::string> classes_;
  int checked_ = 0;
  int subclassed_ = 0;  // windows running the common subclass procedure while shown
};

TEST_F(CatalogueFixtureTest, EveryDialogMakesTheCataloguesClassesAndLeavesNothingBehind) {
  // The window system keeps what it makes on first use (its default font,
  // as a stock object): one opening before anything is counted.
  for (const std::string& dialog : order_)
    if (world_.At(dialog).type == kDialog) {
      std::unique_ptr<CDspDlg> first(CDspCreator::CreateDialog(&host_, &world_.data, true, dialog));
      ASSERT_NE(first, nullptr);
      first->SetParentWindow(top_);
      Stand::Ui::ScriptSteps({Stand::Ui::ClickStep(IDCANCEL)});
      EXPECT_EQ(first->Open(), IDCANCEL);
      break;
    }
  Stand::Ui::TakeDestroyed();
  int names = 0;
  for (const std::string& dialog : order_) {
    if (world_.At(dialog).type != kDialog) continue;
    SCOPED_TRACE(dialog);
    names += static_cast<int>(NamesOf(dialog).size());
    const Counters before = Count();
    const LONG_PTR ownerProc = GetWindowLongPtrW(top_, GWLP_WNDPROC);
    {
      std::unique_ptr<CDspDlg> made(CDspCreator::CreateDialog(&host_, &world_.data, true, dialog));
      ASSERT_NE(made, nullptr);
      made->SetParentWindow(top_);
      Stand::Ui::ScriptSteps({Stand::Ui::CallStep([&](HWND window) { Collect(window, dialog); }),
                              Stand::Ui::ClickStep(IDCANCEL)});
      EXPECT_EQ(made->Open(), IDCANCEL);
      EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);
      Stand::Ui::PumpUntilIdle();
    }
    Check(dialog);
    CheckDestroyedWindows();
    // The owner keeps its own procedure; the dialog's windows, pictures,
    // fonts, contexts and controls are all gone.
    EXPECT_EQ(GetWindowLongPtrW(top_, GWLP_WNDPROC), ownerProc);
    EXPECT_EQ(Count(), before);
  }
  EXPECT_EQ(checked_, names);
  EXPECT_GT(subclassed_, 0);
}

// The tabs as pages of the print core's sheet host, one sheet each (a
// fixture value need not pass the checks of leaving a tab): the tab made by
// the tab factory and added through the host's callback; the script reads
// its controls and cancels the sheet.
TEST_F(CatalogueFixtureTest, EveryTabRunsInTheSheetHostWithTheCataloguesClasses) {
  int names = 0;
  for (const std::string& tab : order_) {
    if (world_.At(tab).type != kTab) continue;
    SCOPED_TRACE(tab);
    names += static_cast<int>(NamesOf(tab).size());
    const Counters before = Count();
    const LONG_PTR ownerProc = GetWindowLongPtrW(top_, GWLP_WNDPROC);
    {
      Stand::SheetCall call;
      call.info.cbSize = sizeof(PROPSHEETUI_INFO);
      call.info.Version = PROPSHEETUI_INFO_VERSION;
      call.owner = top_;
      OEMUIPSPARAM params{};
      params.cbSize = sizeof params;
      std::unique_ptr<CSystemUIInfo> owner;
      std::unique_ptr<CDspBase> made;
      static WCHAR title[] = u"Catalogue";
      Stand::SheetHostRun run;
      run.call = &call;
      run.plugin = [&](WORD reason, LPARAM lParam) -> HRESULT {
        if (reason == PROPSHEETUI_REASON_INIT) {
          owner = std::make_unique<CSystemUIInfo>(call.info.hComPropSheet, &params,
                                                  reinterpret_cast<CommonSheetCallback>(call.info.pfnComPropSheet), 1);
          made.reset(CDspCreator::CreateTab(owner.get(), &world_.data, true, tab));
          EXPECT_NE(made, nullptr);
          if (made) {
            EXPECT_NE(made->CreatePage(), 0);
          }
        } else if (reason == PROPSHEETUI_REASON_GET_INFO_HEADER) {
          reinterpret_cast<PROPSHEETUI_INFO_HEADER*>(lParam)->pTitle = title;
        }
        return S_OK;
      };
      Stand::Ui::ScriptSteps({Stand::Ui::CallStep([&](HWND sheet) {
                                Stand::Ui::PumpUntilIdle();
                                Collect(PropSheet_GetCurrentPageHwnd(sheet), tab);
                              }),
                              Stand::Ui::ClickStep(IDCANCEL)});
      EXPECT_EQ(Stand::Sheets::Run(run), S_OK);
      EXPECT_EQ(call.sheetResult, 0);
      EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);
      Stand::Ui::PumpUntilIdle();
    }
    Check(tab);
    CheckDestroyedWindows();
    EXPECT_EQ(GetWindowLongPtrW(top_, GWLP_WNDPROC), ownerProc);
    EXPECT_EQ(Count(), before);
  }
  EXPECT_EQ(checked_, names);
}

// The pages inside the plug-in's own sheet: the sheet made by the dialog
// factory with its pages, opened, each page brought to the front and read.
TEST_F(CatalogueFixtureTest, EveryPageOfThePluginsSheetMakesTheCataloguesClasses) {
  std::vector<std::string> pages = world_.At(kSheetName).children;
  ASSERT_FALSE(pages.empty());
  int names = 0;
  for (const std::string& page : pages) names += static_cast<int>(NamesOf(page).size());
  const Counters before = Count();
  {
    std::unique_ptr<CDspDlg> sheet(CDspCreator::CreateDialog(&host_, &world_.data, true, kSheetName));
    ASSERT_NE(sheet, nullptr);
    sheet->SetParentWindow(top_);
    std::vector<Stand::Ui::Step> steps;
    for (size_t i = 0; i < pages.size(); ++i)
      steps.push_back(Stand::Ui::CallStep([&, i](HWND window) {
        EXPECT_TRUE(SendMessageW(window, PSM_SETCURSEL, static_cast<WPARAM>(i), 0));
        Stand::Ui::PumpUntilIdle();
        Collect(PropSheet_GetCurrentPageHwnd(window), pages[i]);
      }));
    steps.push_back(Stand::Ui::ClickStep(IDCANCEL));
    Stand::Ui::ScriptSteps(steps);
    EXPECT_EQ(sheet->Open(), IDCANCEL);
    EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);
    Stand::Ui::PumpUntilIdle();
  }
  for (const std::string& page : pages) Check(page);
  CheckDestroyedWindows();
  EXPECT_EQ(checked_, names);
  EXPECT_EQ(Count(), before);
}

}  // namespace CatalogueFixture_test
}  // namespace Qvpf
