// The sample printer's two tree tabs over the real data manager and
// constraint engine: the page record the host gets, the items built from
// the layout, their refresh from the constraint handler, and the callbacks.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <list>
#include <set>
#include <sstream>

#include "DspCreator.h"
#include "FrameworkTestSupport.h"
#include "TreeTab.h"
#include "fonts/FontSubstitute.h"
#include "orlib/orlib.h"
#include "orlib/stand.h"
#include "session.h"
#include "stand/gdi.h"
#include "stand/htmlhelp.h"
#include "stand/paths.h"
#include "stand/script.h"
#include "stand/spooler.h"
#include "stand/sysinfo.h"
#include "stand/ui.h"
#include "util/PrinterUtil.h"
#include "util/StringUtil.h"
#include "win/commctrl.h"

namespace Qvpf {
namespace {

// The records' sizes the common UI checks on x86-64; 32-bit builds have their own.
constexpr bool kWide = sizeof(void*) == 8;


using namespace Qvpf::Testing;
namespace fs = std::filesystem;

// One call into the sheet callback, kept so a test can check it afterwards. The two LPARAMs are
// stored raw, so a recorded pointer, such as the page record, may be read only while the tab that
// owns it is alive.
struct HostCall {
  HANDLE sheet;
  UINT function;
  LPARAM one, two;
};
// File-wide because the sheet callback is a plain function with no context argument of the tests'
// own. Install empties it, and a test that counts calls clears it again just before the call it
// measures.
std::vector<HostCall> g_calls;
// 7 doubles as a marker: with it a set-result call gets 1 and other functions get 7. Any other
// value is returned unchanged for every function, so 3 comes back as the page handle and -1 makes
// the set-result call fail.
LONG_PTR g_answer = 7;

// Records the call before answering, so a refused call shows up in g_calls too.
LONG_PTR HostCallback(HANDLE sheet, UINT function, LPARAM one, LPARAM two) {
  g_calls.push_back({sheet, function, one, two});
  return function == CPSFUNC_SET_RESULT && g_answer == 7 ? 1 : g_answer;
}

// A host whose sheet callback records and answers.
class RecordingHost : public CSystemUIInfo {
 public:
  // The sheet handle is an arbitrary value that is compared but not used as a window. With
  // withCallback false the base gets a null callback, the case in which CreatePage returns 0.
  RecordingHost(LONG sheetKind, bool withCallback, HANDLE printer, std::u16string name)
      : CSystemUIInfo(reinterpret_cast<HANDLE>(0x5e7), nullptr, withCallback ? &HostCallback : nullptr, sheetKind) {
    mayChange_ = true;
    printer_ = printer;
    printerName_ = std::move(name);
  }
  void SetMayChange(bool v) { mayChange_ = v; }
  // The tray test calls this after the tab is built, so the tab has to read the host code when a
  // callback arrives, not at construction.
  void SetHost(LONG code) { hostCode_ = code; }
  // A fixed path lets the tests predict the full help target, "C:\Drv\QVSAMPLE.CHM::advanced",
  // from this name and the tab's topic.
  bool GetHelpFilePath(std::u16string& out) override {
    out = u"C:\\Drv\\QVSAMPLE.CHM";
    return true;
  }
};

// The engine's answers with some replaced by the test.
class ScriptedHandler : public CCstHandler_Override {
 public:
  using CCstHandler_Override::CCstHandler_Override;
  // Feature name to the action code given instead of the engine's. The tests use 0 for
  // unconstrained, 8 for disabled and 9 for hidden.
  std::map<std::string, LONG> actions;
  // Feature name to pairs of option and action code. Options that are not listed count as
  // unconstrained.
  std::map<std::string, std::vector<std::pair<std::string, LONG>>> options;
  LONG GetFeatureAction(const std::string& f) override {
    auto it = actions.find(f);
    return it == actions.end() ? CCstHandler_Override::GetFeatureAction(f) : it->second;
  }
  // Unlike GetFeatureAction, this does not fall back to the engine: a feature without an entry
  // adds nothing to the list and still succeeds. A test that installs this handler therefore sees
  // no option constraints but its own.
  bool GetConstrainedOptions(const void*, DWORD, const std::string& f, CCstOptionsInfo& out) override {
    auto it = options.find(f);
    if (it != options.end())
      for (const auto& [o, a] : it->second) out.AddOption(o, a, "");
    return true;
  }
};

// The common UI lets a text pointer carry a small resource id instead of an address, so the id
// check must come before the conversion, which would otherwise read from that id as memory. Null
// and ids both give an empty string, so Item cannot find such rows by name.
std::string Narrow(LPCWSTR text) { return text && !IS_INTRESOURCE(text) ? WideToUtf8(text) : std::string(); }

// Each test first installs a printer and opens its settings, then builds a tab with Make, and
// plays the host by changing OPTITEM fields and sending callback records. The tab holds bare
// pointers to the host and the settings, so it has to be destroyed before either.
class TreeTabTest : public Stand::MachineTest {
 protected:
  // Works on a private copy of the sample driver, so the edits to the layout and cfg stay out of
  // the source folder. A failed ASSERT in here leaves Install but not the test that called it,
  // which then runs on.
  void Install(const std::string& cfgAppend = "") {
    const std::string folder = Machine() + "/src/qv-sample";
    fs::create_directories(folder);
    // Files directly in the sample folder are copied, not subfolders. copy_file throws if the
    // target exists, so a second Install into the same machine folder would fail here.
    for (const auto& entry : fs::directory_iterator(QV_SAMPLE_PRINTER_DIR))
      if (entry.is_regular_file()) fs::copy_file(entry.path(), folder + "/" + entry.path().filename().string());
    {
      // A node whose feature the model lacks, with a node below it: the
      // installer refuses such a layout, so only this copy has it.
      std::string layout = Stand::ReadFile(folder + "/qvsample.dxdt");
      // The indentation is part of the text searched for, so a reindented layout stops at the
      // assertion below instead of quietly testing a layout without the extra nodes.
      const std::string at = "        *Node: ND_T007_Detail\n";
      const size_t where = layout.find(at);
      ASSERT_NE(where, std::string::npos);
      // The inner node uses Copies, which the model does have. If it stays out of the tree, that
      // is due to its parent, and the items test checks this by counting "Copy Count" rows.
      layout.insert(where, "        *Node: ND_T007_Missing\n        {\n            *Feature: AdvNoSuchFeature\n"
                           "            *Node: ND_T007_BelowMissing\n            {\n                *Feature: Copies\n"
                           "            }\n        }\n");
      // Both edits, this one and the cfg text below, must be on disk before InstallPrinter is
      // handed the folder.
      Stand::WriteFile(folder + "/qvsample.dxdt", layout);
    }
    if (!cfgAppend.empty()) {
      std::ofstream out(folder + "/qvsample.cfg", std::ios::app | std::ios::binary);
      out << cfgAppend;
    }
    Stand::PrinterInstall p;
    p.name = u"QV Sample";
    p.driverFolder = folder;
    ASSERT_EQ(Stand::InstallPrinter(p), 0u);
    // The sheet host has the common controls ready before a page opens a
    // dialog with a spin box.
    InitCommonControls();
    // A fixed font list keeps the font substitution rows independent of the machine the test runs
    // on. The configuration test expects exactly these three families, in this order.
    Stand::Gdi::SetFontFamilies({{u"DejaVu Sans", TRUETYPE_FONTTYPE, 0, u"DejaVu Sans"},
                                 {u"DejaVu Serif", TRUETYPE_FONTTYPE, 0, u"DejaVu Serif"},
                                 {u"WenQuanYi Zen Hei", TRUETYPE_FONTTYPE, 0, u"WenQuanYi Zen Hei"}});
    session_ = std::make_unique<QvHost::PrinterSession>("QV Sample", true);
    QvHost::DevmodeSource source;
    // The session hands out a reference and data_ keeps its address, so whoever replaces session_
    // must also set data_ again.
    data_ = &session_->OpenSettings(session_->LoadDevmode(&source), 2);
    // The globals outlive the fixture, so the calls and answer left by an earlier test are dropped
    // here.
    g_calls.clear();
    g_answer = 7;
  }
  // The members would be destroyed in this same order anyway, but only after the base class had
  // torn down the machine. Resetting them here lets the tab, host and session go while the machine
  // still exists.
  void TearDown() override {
    tab_.reset();
    host_.reset();
    session_.reset();
    MachineTest::TearDown();
  }
  // The old tab goes first because it still points to the host replaced on the next line. A page
  // that is not a tree tab ends as a null result, reported without stopping the test, so callers
  // that depend on it check again.
  CDspTreeTab* Make(const char* name, LONG sheetKind, bool callback = true) {
    tab_.reset();
    host_ = std::make_unique<RecordingHost>(sheetKind, callback, data_->GetPrinterHandle(), u"QV Sample");
    // The third argument is the permission to change settings. Tests of a user without permission
    // call CreateTab themselves with false.
    CDspBase* made = CDspCreator::CreateTab(host_.get(), data_, true, name);
    tab_.reset(dynamic_cast<CDspTreeTab*>(made));
    EXPECT_NE(tab_, nullptr);
    return tab_.get();
  }
  // Looks up the displayed label, not the feature name, and returns the first match. The pointer
  // goes into the tab's own array: it stays usable across RefreshItems, but not once the tab is
  // replaced.
  OPTITEM* Item(const char* name) {
    for (OPTITEM& i : tab_->GetItems())
      if (Narrow(i.pName) == name) return &i;
    return nullptr;
  }
  // Builds the record the common UI would send: the whole item array, the current item, and the
  // tab's address in UserData, as in the page record. The caller sets Sel or Flags on the item
  // beforehand, since the host changes those before it calls. hDlg stays null unless a test fills
  // it in.
  CPSUICBPARAM Param(WORD reason, OPTITEM* item, LONG oldSel = 0) {
    CPSUICBPARAM p{};
    p.cbSize = sizeof p;
    p.Reason = reason;
    p.pOptItem = tab_->GetItems().data();
    p.cOptItem = static_cast<WORD>(tab_->GetItems().size());
    p.pCurItem = item;
    p.OldSel = oldSel;
    p.UserData = reinterpret_cast<ULONG_PTR>(tab_.get());
    return p;
  }
  // The result of the lookup is not checked here; a failed read shows as a mismatch with the value
  // a test expects.
  std::string Value(const std::string& f) {
    std::string v;
    data_->GetValue(f, v);
    return v;
  }
  // One line per item: name, Level, Type (- none), Count, Sel, Flags.
  std::string Table() {
    std::ostringstream out;
    for (const OPTITEM& i : tab_->GetItems()) {
      CTreeItemInfo* info = CDspTreeTab::InfoOf(i);
      // Level and Type are bytes, which a stream would print as characters, hence the int
      // conversions. A row without an info record, such as a font row, prints empty parentheses.
      out << Narrow(i.pName) << "(" << (info ? info->feature : "") << ")|" << int(i.Level) << "|";
      if (i.pOptType)
        out << int(i.pOptType->Type) << "|" << i.pOptType->Count;
      else
        out << "-|0";
      // Flags alone are in hex. Without the switch back to decimal the next row's numbers would
      // change too, for instance a heading's Sel 64077 would read fa4d.
      out << "|" << i.Sel << "|0x" << std::hex << i.Flags << std::dec << "\n";
    }
    return out.str();
  }
  // With QV_UPDATE_GOLDEN set to exactly "1" the expected file is rewritten first and then
  // compared with itself, so such a run passes whatever the table holds. The change to the file
  // has to be read by eye.
  void ExpectTable(const std::string& file) {
    const std::string path = std::string(QV_FRAMEWORK_TESTDATA) + "/" + file;
    const std::string table = Table();
    if (const char* u = std::getenv("QV_UPDATE_GOLDEN"); u && std::string(u) == "1") Stand::WriteFile(path, table);
    EXPECT_EQ(table, Stand::ReadFile(path));
  }

  std::unique_ptr<QvHost::PrinterSession> session_;
  // Belongs to the session, not to the fixture.
  IDataMgr* data_ = nullptr;
  // Declared before tab_ so that it also outlives the tab when members are destroyed in reverse
  // order.
  std::unique_ptr<RecordingHost> host_;
  std::unique_ptr<CDspTreeTab> tab_;
};

TEST_F(TreeTabTest, ThePageRecordGoesToTheHostAndWithoutACallbackThereIsNoPage) {
  Install();
  CDspTreeTab* tab = Make("TAB_T007_Advanced", 1);
  // 3 differs from both the marker 7 and the 1 given for set-result, so finding it as the return
  // value, as the page handle and later in the apply call shows one value carried through.
  g_answer = 3;
  EXPECT_EQ(tab->CreatePage(), 3);
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].sheet, reinterpret_cast<HANDLE>(0x5e7));
  EXPECT_EQ(g_calls[0].function, UINT(CPSFUNC_ADD_PCOMPROPSHEETUIW));
  const auto* ui = reinterpret_cast<const COMPROPSHEETUI*>(g_calls[0].one);
  // The addresses are equal, so the host works on the tab's own record and not on a copy. The tab
  // therefore has to live as long as the page.
  ASSERT_EQ(ui, &tab->GetPageRecord());
  // On 64-bit builds the sizes are compared with plain numbers, so a change of packing in the
  // structure is noticed; comparing with sizeof alone would follow the change and pass.
  EXPECT_EQ(ui->cbSize, kWide ? 128u : sizeof(COMPROPSHEETUI));
  EXPECT_EQ(ui->Flags, 5);
  EXPECT_EQ(ui->IconID, 64062u);
  EXPECT_EQ(ui->CallerVersion, 0x100);
  EXPECT_EQ(ui->OptItemVersion, 0x100);
  EXPECT_EQ(ui->UserData, reinterpret_cast<ULONG_PTR>(tab));
  EXPECT_EQ(ui->pOptItem, tab->GetItems().data());
  EXPECT_EQ(ui->cOptItem, tab->GetItems().size());
  ASSERT_EQ(ui->cDlgPage, 1);
  EXPECT_EQ(ui->pDlgPage->cbSize, kWide ? 40u : sizeof(DLGPAGE));
  EXPECT_EQ(ui->pDlgPage->DlgTemplateID, 0xFFFF);
  EXPECT_EQ(Narrow(ui->pDlgPage->pTabName), "Advanced");
  EXPECT_EQ(Narrow(ui->pOptItemName), "QV Sample Advanced Document Settings");
  EXPECT_EQ(tab->GetPageHandle(), reinterpret_cast<HANDLE>(3));
  // The callback the host calls reaches the tab.
  CPSUICBPARAM apply = Param(CPSUICB_REASON_APPLYNOW, nullptr);
  // Back to the marker, so the set-result call is answered with 1 and the apply counts as
  // accepted.
  g_answer = 7;
  EXPECT_EQ(ui->pfnCallBack(&apply), CPSUICB_ACTION_ITEMS_APPLIED);
  EXPECT_EQ(g_calls.back().function, UINT(CPSFUNC_SET_RESULT));
  EXPECT_EQ(g_calls.back().one, 3);
  EXPECT_EQ(g_calls.back().two, CPSUI_OK);
  // Now the host refuses the result, and the tab has to keep the sheet from closing as if the
  // settings were applied.
  g_answer = -1;
  EXPECT_EQ(ui->pfnCallBack(&apply), CPSUICB_ACTION_NO_APPLY_EXIT);

  // Make destroys the first tab, so the ui pointer and the first tab's items must not be used from
  // here on.
  tab = Make("TAB_T007_Advanced", 1, false);
  EXPECT_EQ(tab->CreatePage(), 0);
  EXPECT_EQ(tab->GetPageHandle(), nullptr);
  apply = Param(CPSUICB_REASON_APPLYNOW, nullptr);
  // Without a callback there is no one to report the result to, so apply gives the same answer as
  // a refusal.
  EXPECT_EQ(tab->OnCallback(apply), CPSUICB_ACTION_NO_APPLY_EXIT);
}

TEST_F(TreeTabTest, TheAdvancedItemsFollowTheLayout) {
  Install();
  Make("TAB_T007_Advanced", 1);
  // The expected file covers every row. The checks below repeat selected rows and look at fields
  // the table leaves out, such as the parameters and the extended controls.
  ExpectTable("advanced_items.txt");
  for (const OPTITEM& i : tab_->GetItems()) {
    EXPECT_EQ(i.cbSize, kWide ? 88u : sizeof(OPTITEM));
    if (i.pOptType) {
      EXPECT_EQ(i.pOptType->cbSize, kWide ? 48u : sizeof(OPTTYPE));
      // Each parameter carries its own size field, so one good entry says nothing about the rest
      // of the array.
      for (WORD n = 0; n < i.pOptType->Count; ++n) EXPECT_EQ(i.pOptType->pOptParam[n].cbSize, kWide ? 48u : sizeof(OPTPARAM));
    }
  }
  OPTITEM* heading = Item("Paper/Output");
  ASSERT_NE(heading, nullptr);
  // For an item without an option type the common UI takes Sel as an icon id, not as a selection,
  // which is why a heading has such a large value.
  EXPECT_EQ(heading->Sel, 64077);
  EXPECT_EQ(heading->pOptType, nullptr);
  // Layout levels are counted from further up than tree levels. A node at layout level 2 becomes
  // tree level 0, one at level 3 becomes level 1.
  EXPECT_EQ(heading->Level, LONG(data_->GetLayoutLevel("ND_T007_PaperOutput")) - 2);
  EXPECT_EQ(Item("Document Options")->Sel, 64066);
  OPTITEM* copies = Item("Copy Count");
  ASSERT_NE(copies, nullptr);
  EXPECT_EQ(copies->Level, heading->Level + 1);
  ASSERT_EQ(copies->pOptType->Type, TVOT_UDARROW);
  EXPECT_EQ(copies->pOptType->Count, 2);
  // An up-down item uses its parameters in a fixed way: entry 0 holds the unit text, and entry 1
  // holds the lower limit in IconID and the upper limit in lParam. Copies thus run from 1 to 999.
  EXPECT_EQ(copies->pOptType->pOptParam[1].IconID, 1u);
  EXPECT_EQ(copies->pOptType->pOptParam[1].lParam, 999);
  // No units: the tree reads "Copy Count: 1".
  EXPECT_EQ(copies->pOptType->pOptParam[0].pData, nullptr);
  // For an up-down item Sel is the number itself, while for a combo box it is the index of the
  // choice.
  EXPECT_EQ(copies->Sel, 1);
  OPTITEM* offset = Item("Offset Stacking");
  ASSERT_EQ(offset->pOptType->Type, TVOT_COMBOBOX);
  ASSERT_EQ(offset->pOptType->Count, 3);
  EXPECT_EQ(Narrow(offset->pOptType->pOptParam[2].pData), "Offset Each Set");
  // Comparing with the full mask requires both bits; testing for a nonzero result would pass with
  // just one of them.
  EXPECT_EQ(offset->Flags & 0x404u, 0x404u);
  ASSERT_NE(offset->pExtPush, nullptr);
  EXPECT_EQ(offset->pExtPush->cbSize, kWide ? 64u : sizeof(EXTPUSH));
  EXPECT_EQ(Narrow(offset->pExtPush->pTitle), "Offset Settings");
  OPTITEM* banner = Item("Banner Page");
  ASSERT_NE(banner->pExtChkBox, nullptr);
  // The push button and the check box share one union in OPTITEM, and this flag says which member
  // is in use. If it were set here, the host would read the check box record as a button.
  EXPECT_EQ(banner->Flags & OPTIF_EXT_IS_EXTPUSH, 0u);
  EXPECT_EQ(banner->pExtChkBox->cbSize, kWide ? 64u : sizeof(EXTCHKBOX));
  // The separator is a resource id stored in a pointer, so the pointer value is compared; there is
  // no text to read behind it.
  EXPECT_EQ(banner->pExtChkBox->pSeparator, reinterpret_cast<LPWSTR>(ULONG_PTR(64710)));
  EXPECT_EQ(Narrow(banner->pExtChkBox->pCheckedName), "Banner Border");
  OPTITEM* specify = Item("Specify Pages");
  ASSERT_EQ(specify->pOptType->Type, TVOT_PUSHBUTTON);
  EXPECT_EQ(specify->pOptType->pOptParam[0].Style, 1);
  EXPECT_EQ(Item("Comment")->pOptType, nullptr);
  // The missing feature takes its node and the node below it away; the
  // sub-nodes are no rows of their own.
  EXPECT_EQ(Item("Offset Settings"), nullptr);
  // Banner Border already appears as the extended check box of Banner Page, as Offset Settings
  // does as the button of Offset Stacking. A row as well would show the same setting twice.
  EXPECT_EQ(Item("Banner Border"), nullptr);
  // Counted by hand because Item stops at the first match and would not notice a second row.
  int copiesRows = 0;
  for (const OPTITEM& i : tab_->GetItems()) copiesRows += Narrow(i.pName) == "Copy Count";
  EXPECT_EQ(copiesRows, 1);
  // "RESDLL" and "PageRegion" never show; without its library the job
  // monitor's option is hidden.
  for (const OPTITEM& i : tab_->GetItems()) {
    CTreeItemInfo* info = CDspTreeTab::InfoOf(i);
    if (!info) continue;
    if (info->feature == "RESDLL" || info->feature == "PageRegion" || info->feature == "UseJobwarden") {
      EXPECT_TRUE(i.Flags & OPTIF_HIDE) << info->feature;
    }
  }
  auto* own = static_cast<CDspAdvanced*>(tab_.get())->GetOwnHandler();
  ASSERT_NE(own, nullptr);
  EXPECT_FALSE(own->IsJobMonitorAvailable());
  // The tab's own handler wraps the engine's. Once the monitor is marked as available,
  // UseJobwarden gets the inner handler's answer, while RESDLL still gets 9, hidden.
  own->SetJobMonitorAvailable(true);
  EXPECT_EQ(own->GetFeatureAction("UseJobwarden"), own->GetInnerHandler()->GetFeatureAction("UseJobwarden"));
  EXPECT_EQ(own->GetFeatureAction("RESDLL"), 9);
}

// With the job monitor's library installed where the registry names it,
// its option shows as the engine answers; the two hidden ones stay hidden.
// A choice a user picks in the tree reads as a word, never as the model's
// "unknown" of an option without a name.
TEST_F(TreeTabTest, EveryChoiceOnTheAdvancedTabIsNamed) {
  Install();
  Make("TAB_T007_Advanced", 1);
  for (const OPTITEM& i : tab_->GetItems()) {
    if (!i.pOptType) continue;
    const BYTE type = i.pOptType->Type;
    // In these types the parameters are the choices. Up-down items are left out because their
    // entries hold units and limits, whose text may rightly be null.
    if (type != TVOT_2STATES && type != TVOT_3STATES && type != TVOT_LISTBOX && type != TVOT_COMBOBOX &&
        type != TVOT_NSTATES_EX)
      continue;
    for (WORD n = 0; n < i.pOptType->Count; ++n) {
      const LPWSTR text = i.pOptType->pOptParam[n].pData;
      // A null text is turned into an empty one, so it is reported like an empty name instead of
      // being skipped.
      const std::string choice = text ? Narrow(text) : "";
      EXPECT_FALSE(choice.empty() || choice.find("unknown") != std::string::npos)
          << Narrow(i.pName) << ", choice " << n << ": \"" << choice << "\"";
    }
  }
}

TEST_F(TreeTabTest, TheJobMonitorOptionShowsWhenItsLibraryIsThere) {
  Install();
  const std::u16string folder = u"C:\\Program Files\\Kestrova\\Jobwarden";
  {
    // The scope ends with this block, so the key is written and closed before the tab is built and
    // looks for the library.
    Stand::RegistrySystemScope system;
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Kestrova\\Jobwarden\\Wardex", 0, nullptr, 0, KEY_WRITE,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The registry counts bytes and expects the terminating null of a string to be included, hence
    // size plus one, times the character size.
    ASSERT_EQ(RegSetValueExW(key, u"InstallDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                             DWORD((folder.size() + 1) * sizeof(WCHAR))),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }
  std::string host;
  DWORD error = 0;
  // The registry holds a Windows path, but the file functions need the real folder behind it on
  // the host.
  ASSERT_TRUE(Stand::ToHostPath(folder, &host, &error));
  fs::create_directories(host);
  fs::copy_file(ORLIB_FILE, fs::path(host) / Stand::ToUtf8(Orlib::kFileName), fs::copy_options::overwrite_existing);
  // Cleared right before the tab is built, so the recorded calls are those made while building it.
  Stand::Orlib::ClearCalls();
  Make("TAB_T007_Advanced", 1);
  // Loaded only to learn that it is there, and released at once.
  const std::vector<std::string> calls = Stand::Orlib::Calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "Init(1)"), calls.end());
  EXPECT_NE(std::find(calls.begin(), calls.end(), "Uninit"), calls.end());
  EXPECT_EQ(Stand::Orlib::Loaded(), 0);
  auto* own = static_cast<CDspAdvanced*>(tab_.get())->GetOwnHandler();
  ASSERT_NE(own, nullptr);
  EXPECT_TRUE(own->IsJobMonitorAvailable());
  // Without this the loop would also pass if the option had no row at all.
  bool seen = false;
  for (const OPTITEM& i : tab_->GetItems()) {
    CTreeItemInfo* info = CDspTreeTab::InfoOf(i);
    if (!info) continue;
    if (info->feature == "UseJobwarden") {
      seen = true;
      EXPECT_FALSE(i.Flags & OPTIF_HIDE);
    }
    if (info->feature == "RESDLL" || info->feature == "PageRegion") {
      EXPECT_TRUE(i.Flags & OPTIF_HIDE) << info->feature;
    }
  }
  EXPECT_TRUE(seen);
}

// The detail node: every document-sheet feature that no element of
// "DOCPROP" places, in model order, one level below the node.
TEST_F(TreeTabTest, TheDetailNodeListsExactlyTheUnplacedFeaturesOfTheSheet) {
  Install();
  Make("TAB_T007_Advanced", 1);
  // Collects what the layout shows elsewhere: the feature of each top-level element and those
  // CollectPlacedFeatures adds from below it. What is left over belongs under Detail.
  std::vector<std::string> placed;
  std::list<std::string> elements;
  ASSERT_TRUE(data_->EnumTopLevels("DOCPROP", elements));
  for (const auto& e : elements) {
    std::string f;
    if (data_->GetFeature(e, f)) placed.push_back(f);
    tab_->CollectPlacedFeatures(e, placed);
  }
  std::vector<std::string> all, want;
  ASSERT_EQ(data_->EnumFeatures(all), S_OK);
  // States apart from the tab's own code which features can have a row: a real name, one of three
  // control types and, for a combo box, at least one option. A combo box with an empty list would
  // offer nothing to choose.
  auto named = [&](const std::string& f) {
    std::u16string name;
    const LONG input = data_->GetInputType(f);
    std::vector<std::string> options;
    const bool choices = input != TVOT_COMBOBOX || (SUCCEEDED(data_->EnumOptions(f, options, 0)) && !options.empty());
    return data_->GetFeatureDisplayName(f, name) && !name.empty() && name != u"unknown" && choices &&
           (input == TVOT_UDARROW || input == TVOT_COMBOBOX || input == TVOT_PUSHBUTTON);
  };
  // Walks the features in model order and keeps it, so the final comparison checks the order as
  // well as the contents. Feature type 1 is the document sheet.
  for (const auto& f : all)
    if (std::find(placed.begin(), placed.end(), f) == placed.end() && data_->GetFeatureType(f) == 1 && named(f))
      want.push_back(f);
  // An empty list would match an empty Detail node, and the test would pass without having
  // compared anything.
  ASSERT_FALSE(want.empty());
  EXPECT_EQ(std::find(want.begin(), want.end(), "Copies"), want.end());
  EXPECT_EQ(std::find(want.begin(), want.end(), "UsedPSMemory"), want.end());
  // Shown by dialogs the pages' buttons open (headers and footers, the
  // special pages' paper, the margins): placed, not the Detail's.
  for (const char* f : {"HFFont", "SPPaperColor", "SPTray8Inserter", "MarginsEntry2_Left"})
    EXPECT_NE(std::find(placed.begin(), placed.end(), f), placed.end()) << f;
  // The driver's own state has no name and no row.
  for (const char* f : {"wmAngle", "SP_CNST_6624", "IsOpenFoldingDialog", "RESDLL", "Parentheses_Left", "Units_Inches",
                        "FormBrowseFilter", "ContextHelp"})
    EXPECT_EQ(std::find(want.begin(), want.end(), f), want.end()) << f;
  std::vector<std::string> shown;
  // Every row after Detail is taken as its child, so this relies on Detail being the last node. A
  // later node at another level would fail the level check.
  bool below = false;
  BYTE level = 0;
  for (const OPTITEM& i : tab_->GetItems()) {
    if (Narrow(i.pName) == "Detail") {
      below = true;
      level = i.Level;
      continue;
    }
    if (!below) continue;
    EXPECT_EQ(i.Level, level + 1);
    shown.push_back(CDspTreeTab::InfoOf(i)->feature);
    EXPECT_NE(Narrow(i.pName), "unknown") << shown.back();
  }
  EXPECT_EQ(shown, want);
}

// The Detail list walks the whole sheet once; each top-level element's walk
// on its own (as the tab did before) must give the same list, for every
// sample printer, both sheets and settings that move what the layout places
// or what a feature offers. The Detail node shows that list: each row's
// feature, name and choices.
TEST_F(TreeTabTest, TheDetailListIsTheSameAsEachElementWalkedOnItsOwn) {
  // Picks an option by position, because the option names differ between sample printers. With
  // options A, B and C, last false picks B and last true picks C.
  struct Change {
    const char* feature;
    bool last;  // the feature's last option, else its second
  };
  // The settings are not reset between sets, so each one is applied on top of those before it. A
  // new session starts for each sheet kind.
  const std::vector<std::vector<Change>> changes = {
      {},
      {{"JobType", false}, {"MarginsEntryList", true}},
      {{"JobType", true}, {"MarginsEntryList", false}, {"OutputColor", true}, {"PaperSize", true}},
  };
  std::vector<fs::path> samples;
  // Takes every folder beside the sample printer's, so a newly added sample is tested without a
  // change here.
  for (const auto& e : fs::directory_iterator(fs::path(QV_SAMPLE_PRINTER_DIR).parent_path()))
    if (e.is_directory()) samples.push_back(e.path());
  // Directory order is unspecified; sorting makes runs and their messages repeatable.
  std::sort(samples.begin(), samples.end());
  ASSERT_GE(samples.size(), 2u);
  // This test installs its printers itself and does not go through Install, so it has to prepare
  // the common controls too.
  InitCommonControls();
  int withDetail = 0;
  for (const fs::path& sample : samples) {
    const std::string printer = "QV " + sample.filename().string();
    Stand::PrinterInstall p;
    p.name = Utf8ToWide(printer);
    p.driverFolder = sample.string();
    ASSERT_EQ(Stand::InstallPrinter(p), 0u) << sample;
    for (LONG kind : {1, 2}) {
      // The tab goes before the session whose settings it reads, and data_ is set again below
      // before anyone uses it.
      tab_.reset();
      session_.reset();
      session_ = std::make_unique<QvHost::PrinterSession>(printer, true);
      QvHost::DevmodeSource source;
      data_ = &session_->OpenSettings(session_->LoadDevmode(&source), kind);
      for (const std::vector<Change>& change : changes) {
        std::string what = printer + ", sheet " + std::to_string(kind);
        for (const Change& c : change) {
          std::vector<std::string> options;
          // A printer that lacks the feature, or offers fewer than two options, skips this change.
          // The trace text then does not mention it.
          if (FAILED(data_->EnumOptions(c.feature, options, 0)) || options.size() < 2) continue;
          const std::string& option = c.last ? options.back() : options[1];
          data_->SetValue(c.feature, option);
          what += std::string(", ") + c.feature + "=" + option;
        }
        SCOPED_TRACE(what);
        // Each top-level element walked on its own, from nothing.
        std::list<std::string> elements;
        ASSERT_TRUE(data_->EnumTopLevels(kind == 1 ? "DOCPROP" : "DEVPROP", elements));
        // Built after the changes, so the rows come from the new settings. The same tab name
        // serves both sheets; the sheet kind decides which features count.
        Make("TAB_T007_Advanced", kind);
        ASSERT_NE(tab_, nullptr);
        std::set<std::string> placed;
        for (const std::string& e : elements) {
          std::string f;
          if (data_->GetFeature(e, f) && !f.empty()) placed.insert(f);
          // A new vector for each element, so no walk can see what an earlier one found. The set
          // then merges features placed more than once.
          std::vector<std::string> own;
          tab_->CollectPlacedFeatures(e, own);
          placed.insert(own.begin(), own.end());
        }
        std::vector<std::string> all, want;
        ASSERT_EQ(data_->EnumFeatures(all), S_OK);
        for (const std::string& f : all) {
          std::u16string name;
          const LONG input = data_->GetInputType(f);
          std::vector<std::string> options;
          const bool choices =
              input != TVOT_COMBOBOX || (SUCCEEDED(data_->EnumOptions(f, options, 0)) && !options.empty());
          // The same conditions as in the test above, except that the feature type is compared
          // with the sheet kind being built.
          if (!placed.count(f) && data_->GetFeatureType(f) == kind && data_->GetFeatureDisplayName(f, name) &&
              !name.empty() && name != u"unknown" && choices &&
              (input == TVOT_UDARROW || input == TVOT_COMBOBOX || input == TVOT_PUSHBUTTON))
            want.push_back(f);
        }
        std::vector<std::string> got;
        tab_->CollectUnplacedFeatures(got);
        EXPECT_EQ(got, want);
        // Again on the same tab: nothing of the first walk is kept.
        std::vector<std::string> again;
        tab_->CollectUnplacedFeatures(again);
        EXPECT_EQ(again, want);
        // The Detail node's rows, when the sheet has one.
        std::vector<std::string> rows, wantRows;
        bool below = false;
        BYTE level = 0;
        for (const OPTITEM& i : tab_->GetItems()) {
          if (Narrow(i.pName) == "Detail") {
            below = true;
            level = i.Level;
            continue;
          }
          if (!below) continue;
          EXPECT_EQ(i.Level, level + 1);
          const CTreeItemInfo* info = CDspTreeTab::InfoOf(i);
          std::string row = info->feature + "|" + Narrow(i.pName);
          // A row is joined as feature, name and options, for example "F|Name|A|B", so one
          // comparison covers contents and order, and a failure shows the whole row.
          for (const std::string& o : info->options) row += "|" + o;
          rows.push_back(row);
        }
        // A sheet without a Detail node has no rows to compare; its list was already checked
        // above.
        if (!below) continue;
        ++withDetail;
        for (const std::string& f : want) {
          std::u16string name;
          data_->GetFeatureDisplayName(f, name);
          std::vector<std::string> options;
          // A feature such as a number may have no options to list. Clearing the vector makes its
          // row end after the name.
          if (FAILED(data_->EnumOptions(f, options, 0))) options.clear();
          std::string row = f + "|" + WideToUtf8(name);
          for (const std::string& o : options) row += "|" + o;
          wantRows.push_back(row);
        }
        EXPECT_EQ(rows, wantRows);
      }
    }
  }
  // Makes sure that the row comparison ran at least once and was not skipped for every sample.
  EXPECT_GT(withDetail, 0);
}

TEST_F(TreeTabTest, TheConfigurationItemsUnitsFontsAndTitle) {
  Install();
  // The pair must be in the printer data before the tab is built, because the rows get their
  // selection from it.
  ASSERT_TRUE(SetPrinterDataBinary(data_->GetPrinterHandle(), u"", u"FontSubTable",
                                   CFontSubstituteUni::Serialize({{u"DejaVu Serif", u"Times"}})));
  Make("TAB_T008_AdvancedConfiguration", 2);
  ExpectTable("advanced_configuration_items.txt");
  EXPECT_EQ(Narrow(tab_->GetItemsTitle().c_str()), "QV Sample Device Settings (%n, %d)");
  // The base case for the next test: the unchanged sample cfg leaves the switch at False.
  EXPECT_EQ(Value("DevmodeEmulationDisplaySwitch"), "False");
  const struct {
    const char* item;
    const char* units;
  } units[] = {{"Available PostScript Memory", "KB"},
               {"Job Timeout", "seconds"},
               {"Wait Timeout", "seconds"},
               {"Minimum Font Size as Outline", "pixels"},
               {"Maximum Font Size as Bitmap", "pixels"}};
  for (const auto& u : units) {
    OPTITEM* item = Item(u.item);
    ASSERT_NE(item, nullptr) << u.item;
    EXPECT_EQ(Narrow(item->pOptType->pOptParam[0].pData), u.units);
  }
  OPTITEM* table = Item("Font Substitution Table");
  ASSERT_NE(table, nullptr);
  EXPECT_TRUE(table->Flags & OPTIF_COLLAPSE);
  std::vector<std::string> rows;
  for (const OPTITEM& i : tab_->GetItems()) {
    // This id marks the font rows. Their UserData is 0, so they have no info record, and code that
    // goes through the items must expect that.
    if (i.UserItemID != 0x66) continue;
    rows.push_back(Narrow(i.pName));
    EXPECT_EQ(i.Level, table->Level + 1);
    EXPECT_EQ(i.UserData, 0u);
    ASSERT_EQ(i.pOptType->Type, TVOT_COMBOBOX);
    ASSERT_EQ(i.pOptType->Count, 4);
    EXPECT_EQ(Narrow(i.pOptType->pOptParam[0].pData), "Download as Soft Font");
    EXPECT_EQ(Narrow(i.pOptType->pOptParam[3].pData), "Times");
    // Choice 0 is download and choice 3 is Times, so only the font with a stored pair has a
    // selection other than 0.
    EXPECT_EQ(i.Sel, rows.back() == "DejaVu Serif" ? 3 : 0) << rows.back();
  }
  EXPECT_EQ(rows, (std::vector<std::string>{"DejaVu Sans", "DejaVu Serif", "WenQuanYi Zen Hei"}));
  auto* config = static_cast<CDspAdvancedConfiguration*>(tab_.get());
  // A font that is not in the table gets index 0, the same as downloading it.
  EXPECT_EQ(config->FindSubstituteIndex(u"Not Installed"), 0);
}

TEST_F(TreeTabTest, TheEmulationSwitchFollowsTheCfgSection) {
  // The text starts with a line break so that the section header begins a line even if the cfg
  // does not end with one.
  Install("\n[DME,1]\ncollate=1\n");
  Make("TAB_T008_AdvancedConfiguration", 2);
  EXPECT_EQ(Value("DevmodeEmulationDisplaySwitch"), "True");
}

TEST_F(TreeTabTest, RefreshFollowsTheConstraintHandler) {
  Install();
  Make("TAB_T007_Advanced", 1);
  // Wraps the engine's handler, so features the test does not script keep their real answers. It
  // is a local that the tab points to, so the tab has to be replaced before this test ends.
  ScriptedHandler handler(data_->GetCstHandler());
  tab_->SetConstraintHandler(&handler);
  OPTITEM* copies = Item("Copy Count");
  OPTITEM* offset = Item("Offset Stacking");
  // A refresh sets the changed bit but does not take it away, so it is cleared between steps to
  // see what the next refresh marks.
  auto clear = [&] {
    for (OPTITEM& i : tab_->GetItems()) i.Flags &= ~static_cast<DWORD>(OPTIF_CHANGED);
  };
  clear();
  handler.actions["Copies"] = 9;
  EXPECT_TRUE(tab_->RefreshItems());
  EXPECT_EQ(copies->Flags & (OPTIF_HIDE | OPTIF_CHANGED), DWORD(OPTIF_HIDE | OPTIF_CHANGED));
  clear();
  handler.actions["Copies"] = 0;
  tab_->RefreshItems();
  // Showing a row again must be marked as changed just as hiding it is, or the tree would not know
  // that it has to redraw the row.
  EXPECT_EQ(copies->Flags & (OPTIF_HIDE | OPTIF_CHANGED), DWORD(OPTIF_CHANGED));
  handler.actions["Copies"] = 8;
  tab_->RefreshItems();
  EXPECT_TRUE(copies->Flags & OPTIF_DISABLED);
  handler.actions["Copies"] = 0;

  // Action 4 shows the warning icon even with warnings set to Hide, while 2 and 3 show it with
  // Show and otherwise keep the usual icon 64072. Action 5 has an icon of its own, 8 disables the
  // option and 9 hides it.
  const struct {
    LONG action;
    const char* warnings;
    BYTE flags;
    bool warningIcon;
    ULONG_PTR icon;  // when no warning icon
  } rows[] = {
      {4, "Hide", OPTPF_ICONID_AS_HICON, true, 0},  {2, "Show", OPTPF_ICONID_AS_HICON, true, 0},
      {3, "Show", OPTPF_ICONID_AS_HICON, true, 0},  {2, "Hide", 0, false, 64072},
      {3, "Hide", 0, false, 64072},                 {5, "Hide", 0, false, 64002},
      {8, "Hide", OPTPF_DISABLED, false, 64072},    {9, "Hide", OPTPF_HIDE, false, 64072},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << "action " << row.action << " warnings " << row.warnings);
    ASSERT_EQ(data_->SetValue("WarningDisplaying", row.warnings), S_OK);
    handler.options["OffsetStacking"] = {{"OffsetPerCollate", row.action}};
    tab_->RefreshItems();
    // Index 2 is OffsetPerCollate, the option constrained here. Index 0 is checked below to show
    // that the constraint does not spread to its neighbours.
    const OPTPARAM& p = offset->pOptType->pOptParam[2];
    EXPECT_EQ(p.Flags, row.flags);
    if (row.warningIcon)
      EXPECT_NE(p.IconID, 0u);
    else
      EXPECT_EQ(p.IconID, row.icon);
    EXPECT_EQ(offset->pOptType->pOptParam[0].IconID, 64072u);
    EXPECT_EQ(offset->pOptType->pOptParam[0].Flags, 0);
  }
  // The warning icon is the layout library's 7018 as a shared icon.
  handler.options["OffsetStacking"] = {{"OffsetPerCollate", 4}};
  tab_->RefreshItems();
  // Shared icons are cached by module and id, so loading the same one again gives the same handle,
  // and comparing handles identifies the icon.
  HMODULE layout = data_->GetModule(u"QVSRES.DLL", 7018, RT_GROUP_ICON, 0);
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(offset->pOptType->pOptParam[2].IconID,
            reinterpret_cast<ULONG_PTR>(LoadImageW(layout, MAKEINTRESOURCEW(7018), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED)));
  handler.options.clear();

  // Without permission every item with a control is dimmed but help and
  // buttons that open a dialog; headings stay.
  tab_.reset();
  // Built by hand because Make passes the permission as true. The old tab is already gone, so the
  // host may be replaced.
  host_ = std::make_unique<RecordingHost>(1, true, data_->GetPrinterHandle(), u"QV Sample");
  tab_.reset(dynamic_cast<CDspTreeTab*>(CDspCreator::CreateTab(host_.get(), data_, false, "TAB_T007_Advanced")));
  ASSERT_NE(tab_, nullptr);
  for (const OPTITEM& i : tab_->GetItems()) {
    CTreeItemInfo* info = CDspTreeTab::InfoOf(i);
    const std::string name = Narrow(i.pName);
    // Headings, rows without an info record and hidden rows are left out: the dimming rule
    // concerns visible rows with a control.
    if (!info || !i.pOptType || (i.Flags & OPTIF_HIDE)) continue;
    // The sample's dialog openers are its "Open…" features.
    const bool opens = i.pOptType->Type == TVOT_PUSHBUTTON &&
                       (info->feature == "Help" || info->feature.rfind("Open", 0) == 0);
    EXPECT_EQ((i.Flags & OPTIF_DISABLED) != 0, !opens) << name;
  }
  EXPECT_FALSE(Item("Paper/Output")->Flags & OPTIF_DISABLED);
  CPSUICBPARAM apply = Param(CPSUICB_REASON_APPLYNOW, nullptr);
  // Without permission there is nothing to apply, so the tab answers neither applied nor refused.
  EXPECT_EQ(tab_->OnCallback(apply), CPSUICB_ACTION_NONE);
}

// Before 6.0 the warning icon is the layout library's 7019.
TEST_F(TreeTabTest, TheWarningIconBeforeSixIsTheOlderOne) {
  Stand::OsVersion old;
  old.major = 5;
  old.minor = 1;
  old.build = 2600;
  old.csd = u"Service Pack 3";
  old.servicePackMajor = 3;
  // The version has to be in place before the tab is built and refreshed, since it decides which
  // icon is loaded.
  ASSERT_TRUE(Stand::SetOsVersion(old));
  Install();
  Make("TAB_T007_Advanced", 1);
  ScriptedHandler handler(data_->GetCstHandler());
  tab_->SetConstraintHandler(&handler);
  handler.options["OffsetStacking"] = {{"OffsetPerCollate", 4}};
  tab_->RefreshItems();
  const OPTPARAM& p = Item("Offset Stacking")->pOptType->pOptParam[2];
  HMODULE layout = data_->GetModule(u"QVSRES.DLL", 7019, RT_GROUP_ICON, 0);
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(p.Flags, OPTPF_ICONID_AS_HICON);
  EXPECT_EQ(p.IconID, reinterpret_cast<ULONG_PTR>(
                          LoadImageW(layout, MAKEINTRESOURCEW(7019), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED)));
  // Also rules out that both loads failed: two null handles would satisfy the check above, but not
  // this one.
  EXPECT_NE(p.IconID, reinterpret_cast<ULONG_PTR>(
                          LoadImageW(layout, MAKEINTRESOURCEW(7018), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED)));
  // The handler is a local that the tab still points to, so the tab goes first.
  tab_.reset();
}

// The per-user setting stays editable without permission; the printer's
// setting is dimmed.
TEST_F(TreeTabTest, ExternalSettingsStayEditableWithoutPermission) {
  Install();
  host_ = std::make_unique<RecordingHost>(2, true, data_->GetPrinterHandle(), u"QV Sample");
  tab_.reset(dynamic_cast<CDspTreeTab*>(
      CDspCreator::CreateTab(host_.get(), data_, false, "TAB_T008_AdvancedConfiguration")));
  ASSERT_NE(tab_, nullptr);
  EXPECT_FALSE(Item("My Own Setting")->Flags & OPTIF_DISABLED);
  EXPECT_TRUE(Item("Printer Setting")->Flags & OPTIF_DISABLED);
  ScriptedHandler handler(data_->GetCstHandler());
  // The exception for the user's own settings covers missing permission only; a constraint still
  // dims the row.
  handler.actions["AdvUserSetting"] = 8;
  tab_->SetConstraintHandler(&handler);
  tab_->RefreshItems();
  EXPECT_TRUE(Item("My Own Setting")->Flags & OPTIF_DISABLED);
}

TEST_F(TreeTabTest, CallbacksByReason) {
  Install();
  Make("TAB_T007_Advanced", 1);
  // Apply reports the page handle that the host returned here, so the page must exist before the
  // apply step.
  tab_->CreatePage();
  OPTITEM* copies = Item("Copy Count");
  OPTITEM* banner = Item("Banner Page");
  OPTITEM* tray = Item("Tray Selection");

  // 0: a number through the engine; the tray method answers REINIT_ITEMS.
  copies->Sel = 12;
  CPSUICBPARAM p = Param(CPSUICB_REASON_SEL_CHANGED, copies, 1);
  EXPECT_EQ(tab_->OnCallback(p), CPSUICB_ACTION_REINIT_ITEMS);
  EXPECT_EQ(Value("Copies"), "12");
  // Refused by the banner page's rule: Sel goes back to the stored option.
  ASSERT_EQ(data_->SetValue("AdvBannerPage", "On"), S_OK);
  OPTITEM* offset = Item("Offset Stacking");
  offset->Sel = 2;
  Stand::ScriptMessageBoxAnswer(IDOK);
  p = Param(CPSUICB_REASON_SEL_CHANGED, offset, 0);
  tab_->OnCallback(p);
  Stand::TakeUnscriptedPrompts();
  EXPECT_EQ(Value("OffsetStacking"), "Off");
  // The tree already showed index 2, so the tab has to write the index of the stored option, Off,
  // back into the item.
  EXPECT_EQ(offset->Sel, 0);
  // Switched off again so that the rule does not interfere with the steps below.
  data_->SetValue("AdvBannerPage", "Off");
  tray->Sel = 1;
  p = Param(CPSUICB_REASON_SEL_CHANGED, tray, 0);
  EXPECT_EQ(tab_->OnCallback(p), CPSUICB_ACTION_REINIT_ITEMS);
  EXPECT_EQ(Value("PaperTraySelectionMethod"), "Application");

  // 2: the extended check box sets "On", then "Off".
  banner->Flags |= OPTIF_ECB_CHECKED;
  p = Param(CPSUICB_REASON_ECB_CHANGED, banner);
  EXPECT_EQ(tab_->OnCallback(p), CPSUICB_ACTION_OPTIF_CHANGED);
  EXPECT_EQ(Value("AdvBannerBorder"), "On");
  banner->Flags &= ~static_cast<DWORD>(OPTIF_ECB_CHECKED);
  // The same record can be sent again because it points to the live item, whose flag was just
  // changed.
  tab_->OnCallback(p);
  EXPECT_EQ(Value("AdvBannerBorder"), "Off");

  // 6: apply reports (sheet, 9, page, 1).
  g_calls.clear();
  p = Param(CPSUICB_REASON_APPLYNOW, nullptr);
  EXPECT_EQ(tab_->OnCallback(p), CPSUICB_ACTION_ITEMS_APPLIED);
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].function, UINT(CPSFUNC_SET_RESULT));
  EXPECT_EQ(g_calls[0].two, CPSUI_OK);

  // 1: "Defaults" resets every item to its "DefaultOption".
  ASSERT_TRUE(tab_->ResetToDefaults());
  EXPECT_EQ(Value("Copies"), "1");
  EXPECT_EQ(copies->Sel, 1);
  EXPECT_EQ(Value("PaperTraySelectionMethod"), "Printer");

  // 1: "Help" opens "<chm>::<topic>".
  CTreeItemInfo helpInfo{"Help", u"Help", {}, "", u""};
  OPTITEM help{};
  help.cbSize = sizeof help;
  help.UserData = reinterpret_cast<ULONG_PTR>(&helpInfo);
  Stand::Help::TakeHtmlHelpCalls();
  p = Param(CPSUICB_REASON_PUSHBUTTON, &help);
  EXPECT_EQ(tab_->OnCallback(p), CPSUICB_ACTION_NONE);
  const auto calls = Stand::Help::TakeHtmlHelpCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].file, u"C:\\Drv\\QVSAMPLE.CHM::advanced");

  // 7: focus on a push button gives the caption and its suffix.
  OPTITEM* specify = Item("Specify Pages");
  p = Param(CPSUICB_REASON_OPTITEM_SETFOCUS, specify);
  EXPECT_EQ(tab_->OnCallback(p), CPSUICB_ACTION_NONE);
  EXPECT_EQ(Narrow(tab_->GetButtonSubClass().GetCaption().c_str()), "Specify Pages...");

  // Other reasons do nothing.
  p = Param(CPSUICB_REASON_ABOUT, nullptr);
  EXPECT_EQ(tab_->OnCallback(p), CPSUICB_ACTION_NONE);
}

// Choosing "OffsetPerPage" opens its dialog; Cancel there puts the option
// of OldSel back.
TEST_F(TreeTabTest, CancellingTheOffsetDialogPutsTheEarlierOptionBack) {
  Install();
  Make("TAB_T007_Advanced", 1);
  OPTITEM* offset = Item("Offset Stacking");
  // The dialog is modal and runs inside OnCallback, so its steps must be queued before the call.
  Stand::Ui::ScriptSteps({Stand::Ui::ClickStep(IDCANCEL)});
  offset->Sel = 1;
  // The last argument is the earlier selection. After Cancel the tab returns to it: index 0, which
  // is Off.
  CPSUICBPARAM p = Param(CPSUICB_REASON_SEL_CHANGED, offset, 0);
  EXPECT_EQ(tab_->OnCallback(p), CPSUICB_ACTION_REINIT_ITEMS);
  // A step left over would mean that the dialog did not open, and the unchanged option would then
  // prove nothing.
  EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);
  EXPECT_EQ(Value("OffsetStacking"), "Off");
  EXPECT_EQ(offset->Sel, 0);
  Stand::Ui::ScriptSteps({Stand::Ui::ClickStep(IDOK)});
  offset->Sel = 1;
  p = Param(CPSUICB_REASON_SEL_CHANGED, offset, 0);
  tab_->OnCallback(p);
  EXPECT_EQ(Value("OffsetStacking"), "OffsetPerPage");
}

// The offset dialog of "OffsetPerPage" sets how many pages go out between
// offsets: a labelled spin box over "PageOffset", whose value OK keeps.
TEST_F(TreeTabTest, TheOffsetEachPageDialogSetsThePagesBetweenOffsets) {
  Install();
  Make("TAB_T007_Advanced", 1);
  OPTITEM* offset = Item("Offset Stacking");
  std::u16string label;
  HWND edit = nullptr, spin = nullptr;
  // The step captures locals by reference, which works because the dialog opens and closes within
  // the OnCallback call below, while they still exist.
  Stand::Ui::ScriptSteps({Stand::Ui::CallStep([&](HWND d) {
                            WCHAR text[64] = {};
                            GetDlgItemTextW(d, 7300, text, 64);
                            label = reinterpret_cast<const char16_t*>(text);
                            edit = GetDlgItem(d, 6848);
                            spin = GetDlgItem(d, 6849);
                            // Typed into the edit field, not set through the spin box, so the
                            // final check shows that OK reads the field's text.
                            SetDlgItemTextW(d, 6848, u"5");
                            Stand::Gdi::SavePng(d, std::string(QV_FRAMEWORK_PICTURES) + "/tree_tab_offset_each_page.png");
                          }),
                          Stand::Ui::ClickStep(IDOK)});
  offset->Sel = 1;
  CPSUICBPARAM p = Param(CPSUICB_REASON_SEL_CHANGED, offset, 0);
  tab_->OnCallback(p);
  EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);
  EXPECT_EQ(label, u"Pages between offsets:");
  EXPECT_NE(edit, nullptr);
  EXPECT_NE(spin, nullptr);
  EXPECT_EQ(Value("OffsetStacking"), "OffsetPerPage");
  EXPECT_EQ(Value("PageOffset"), "5");
}

// From an application's sheet on a non-PostScript printer with the form's
// source as default, the application's tray selection sets the tray to
// "Auto".
TEST_F(TreeTabTest, TheApplicationsTraySelectionSetsTheTrayToAuto) {
  Install();
  Make("TAB_T007_Advanced", 1);
  // The tab already exists at this point; the next callbacks have to see the new host code.
  host_->SetHost(kHostApplication);
  const struct {
    const char* defaultSource;
    const char* tray;
  } rows[] = {{"FormSource", "AUTO"}, {"Tray1", "TRAY1"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.defaultSource);
    // Reset in each round, or the AUTO left by the first row would hide what the second one does.
    ASSERT_EQ(data_->SetValue("InputBin", "TRAY1"), S_OK);
    ASSERT_EQ(data_->SetValue("DefaultSource", row.defaultSource), S_OK);
    OPTITEM* tray = Item("Tray Selection");
    tray->Sel = 1;
    CPSUICBPARAM p = Param(CPSUICB_REASON_SEL_CHANGED, tray, 0);
    tab_->OnCallback(p);
    EXPECT_EQ(Value("InputBin"), row.tray);
    // Back to Printer, so that choosing Application is a real change in the next round too.
    data_->SetValue("PaperTraySelectionMethod", "Printer");
  }
}

TEST_F(TreeTabTest, TheButtonIdsStayBelowTheTopOfTheIdRange) {
  // Normally the three ids follow the highest one in use: 1000 gives 1001 to 1003, and an empty
  // page starts at 1.
  EXPECT_EQ(CAdvancedTabSubClass::PickButtonIds({12, 1000, 5}), (std::vector<int>{1001, 1002, 1003}));
  EXPECT_EQ(CAdvancedTabSubClass::PickButtonIds({}), (std::vector<int>{1, 2, 3}));
  // The last case that still fits above: 0xFFFC leaves exactly three ids up to 0xFFFF.
  EXPECT_EQ(CAdvancedTabSubClass::PickButtonIds({0xFFFC}), (std::vector<int>{0xFFFD, 0xFFFE, 0xFFFF}));
  // Above 0xFFFD there is room for just two, so free ids are taken going down from the highest one
  // instead. 0xFFFA is in use and is skipped, which gives 0xFFFB, 0xFFF9 and 0xFFF8.
  EXPECT_EQ(CAdvancedTabSubClass::PickButtonIds({0xFFFD, 0xFFFC, 0xFFFA, 7}), (std::vector<int>{0xFFFB, 0xFFF9, 0xFFF8}));
  EXPECT_EQ(CAdvancedTabSubClass::PickButtonIds({0xFFFF, 0xFFFE, 0xFFFD}), (std::vector<int>{0xFFFC, 0xFFFB, 0xFFFA}));
}

// The configuration tab's Defaults put the font table back in memory only:
// Cancel afterwards leaves the printer data as they were; apply writes them.
TEST_F(TreeTabTest, TheFontTableIsStoredOnlyByApply) {
  Install();
  HANDLE printer = data_->GetPrinterHandle();
  const std::vector<BYTE> before = CFontSubstituteUni::Serialize({{u"DejaVu Serif", u"Times"}});
  ASSERT_TRUE(SetPrinterDataBinary(printer, u"", u"FontSubTable", before));
  // The length is stored as a value of its own beside the table, so the two have to be written
  // together; apply is checked for both at the end.
  ASSERT_TRUE(SetPrinterDataDword(printer, u"", u"FontSubTableSize", DWORD(before.size())));
  Make("TAB_T008_AdvancedConfiguration", 2);
  tab_->CreatePage();
  ASSERT_TRUE(tab_->ResetToDefaults());
  OPTITEM* serif = Item("DejaVu Serif");
  ASSERT_NE(serif, nullptr);
  // The row shows the default at once and is marked as changed, while the printer data read below
  // still hold the old pair.
  EXPECT_EQ(serif->Sel, 0);
  EXPECT_TRUE(serif->Flags & OPTIF_CHANGED);
  std::vector<BYTE> stored;
  ASSERT_TRUE(GetPrinterDataBinary(printer, u"", u"FontSubTable", stored));
  EXPECT_EQ(stored, before);

  // A row picked and applied: that pair and no other.
  OPTITEM* sans = Item("DejaVu Sans");
  sans->Sel = 1;
  // The common UI sets this flag when a user changes an item. No real tree is running here, so the
  // test sets it.
  sans->Flags |= OPTIF_CHANGEONCE;
  CPSUICBPARAM p = Param(CPSUICB_REASON_SEL_CHANGED, sans, 0);
  EXPECT_EQ(tab_->OnCallback(p), CPSUICB_ACTION_NONE);
  p = Param(CPSUICB_REASON_APPLYNOW, nullptr);
  EXPECT_EQ(tab_->OnCallback(p), CPSUICB_ACTION_ITEMS_APPLIED);
  ASSERT_TRUE(GetPrinterDataBinary(printer, u"", u"FontSubTable", stored));
  // The earlier pair for DejaVu Serif is gone because the defaults cleared it in memory, and apply
  // writes that whole state. Choice 1 of the sans row is Courier.
  EXPECT_EQ(stored, CFontSubstituteUni::Serialize({{u"DejaVu Sans", u"Courier"}}));
  DWORD size = 0;
  ASSERT_TRUE(GetPrinterDataDword(printer, u"", u"FontSubTableSize", size));
  EXPECT_EQ(size, stored.size());
}

// The three subclasses: the tree's context menu at the cursor and no help
// or right-button press; the in-place button's caption and size; the page
// procedure back when the tab goes.
TEST_F(TreeTabTest, TheSubclassesOfTreePageAndButtons) {
  Install();
  Make("TAB_T007_Advanced", 1);
  // The tree view class has to be registered before a window of that class can be created below.
  INITCOMMONCONTROLSEX icc{sizeof(INITCOMMONCONTROLSEX), ICC_TREEVIEW_CLASSES};
  InitCommonControlsEx(&icc);
  HWND top = CreateWindowExW(0, u"#32770", u"", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr, nullptr, nullptr);
  HWND page = CreateWindowExW(WS_EX_CONTROLPARENT, u"#32770", u"", WS_CHILD | WS_VISIBLE | DS_CONTROL, 0, 0, 380, 280,
                              top, nullptr, nullptr, nullptr);
  HWND tree = CreateWindowExW(0, WC_TREEVIEWW, u"", WS_CHILD | WS_VISIBLE, 10, 10, 300, 150, page,
                              reinterpret_cast<HMENU>(static_cast<uintptr_t>(0x0F00)), nullptr, nullptr);
  // Made small and hidden on purpose: the caption needs more room than 20 by 10 pixels, and
  // showing the button later is what makes it grow.
  HWND push = CreateWindowExW(0, u"Button", u"Go", WS_CHILD, 10, 200, 20, 10, page,
                              reinterpret_cast<HMENU>(static_cast<uintptr_t>(0x0F04)), nullptr, nullptr);
  // Read before activation replaces it, so the end of the test can check that exactly this
  // procedure is back.
  const LONG_PTR pageProc = GetWindowLongPtrW(page, GWLP_WNDPROC);

  // Activation: the tab subclass with its three buttons, the tree's menu.
  CPSUICBPARAM active = Param(CPSUICB_REASON_SETACTIVE, nullptr);
  // The tab subclasses the page given in hDlg, which Param leaves null.
  active.hDlg = page;
  tab_->OnCallback(active);
  auto* sub = dynamic_cast<CAdvancedTabSubClass*>(tab_->GetTabSubClass());
  ASSERT_NE(sub, nullptr);
  ASSERT_EQ(sub->Buttons().size(), 3u);
  // The highest id on the page is 0x0F04, so the new buttons must get 0x0F05 to 0x0F07.
  int highest = 0;
  for (int id : {0x0F00, 0x0F04}) highest = std::max(highest, id);
  std::vector<int> ids;
  for (const auto& [w, b] : sub->Buttons()) ids.push_back(GetDlgCtrlID(w));
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<int>{highest + 1, highest + 2, highest + 3}));
  for (const auto& [w, b] : sub->Buttons()) {
    RECT r{};
    GetWindowRect(w, &r);
    RECT units{0, 0, 68, 14};
    // Button sizes are given in dialog units, which become pixels through the page's font. The
    // expected width is therefore converted on the same page.
    MapDialogRect(page, &units);
    EXPECT_GE(r.right - r.left, units.right) << b->GetName();
  }
  ASSERT_NE(tab_->GetTreeViewSubClass().GetMenu(), nullptr);
  EXPECT_EQ(Narrow(tab_->GetTreeViewSubClass().GetHelpPath().c_str()), "C:\\Drv\\QVSAMPLE.CHM::advanced");

  Stand::Ui::TakeMenus();
  Stand::Ui::ScriptMenuChoice(0);
  // The position is in screen coordinates packed into the LPARAM, and the menu must open exactly
  // there. The 0 returned shows that the message was handled and not passed on.
  EXPECT_EQ(SendMessageW(tree, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(tree), MAKELPARAM(40, 50)), 0);
  const auto menus = Stand::Ui::TakeMenus();
  ASSERT_EQ(menus.size(), 1u);
  EXPECT_EQ(menus[0].at.x, 40);
  EXPECT_EQ(menus[0].at.y, 50);
  EXPECT_EQ(SendMessageW(tree, WM_HELP, 0, 0), 0);
  EXPECT_EQ(SendMessageW(tree, WM_RBUTTONDOWN, 0, 0), 0);

  // A push button's focus: its caption, measured and grown as it shows.
  OPTITEM* specify = Item("Specify Pages");
  CPSUICBPARAM focus = Param(CPSUICB_REASON_OPTITEM_SETFOCUS, specify);
  focus.hDlg = page;
  tab_->OnCallback(focus);
  const std::u16string caption = tab_->GetButtonSubClass().GetCaption();
  EXPECT_EQ(Narrow(caption.c_str()), "Specify Pages...");
  // While the subclass is in place any text set on the button is replaced by the caption, so the
  // "x" must not come through.
  SetWindowTextW(push, u"x");
  WCHAR text[64] = {};
  GetWindowTextW(push, text, 64);
  EXPECT_EQ(std::u16string(text), caption);
  // Nothing is moved or resized here. Showing the button is the event on which the subclass
  // measures the caption and sets the size.
  SetWindowPos(push, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_SHOWWINDOW);
  HDC dc = GetDC(push);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(push, WM_GETFONT, 0, 0)));
  // Measured with the button's own font, as the subclass has to do; another font would give
  // another width.
  RECT need{0, 0, 0, 0};
  DrawTextW(dc, caption.c_str(), int(caption.size()), &need, DT_CALCRECT);
  SelectObject(dc, old);
  ReleaseDC(push, dc);
  RECT now{};
  GetWindowRect(push, &now);
  // The button grows but does not shrink. Text of 90 by 16 pixels would make it 90 by 21, while
  // text narrower than 20 would leave the width at 20.
  EXPECT_EQ(now.right - now.left, std::max<LONG>(20, need.right));
  EXPECT_EQ(now.bottom - now.top, std::max<LONG>(10, need.bottom + 5));
  EXPECT_FALSE(sub->IsOwnButton(push));

  // The tab goes: the page's own procedure and no property.
  EXPECT_NE(GetWindowLongPtrW(page, GWLP_WNDPROC), pageProc);
  tab_.reset();
  EXPECT_EQ(GetWindowLongPtrW(page, GWLP_WNDPROC), pageProc);
  // The subclass keeps its link to the page in this window property; left behind, it would point
  // to an object that no longer exists.
  EXPECT_EQ(GetPropW(page, kSubClassProperty), nullptr);
  DestroyWindow(top);
}

}  // namespace
}  // namespace Qvpf
