// The print core's sheet host with a stand-in plug-in: pages added through
// the callback, SET_RESULT back at the plug-in, and the tree page over the
// caller's OPTITEM array with its callbacks.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "../gdi/raster_test_support.h"
#include "stand/gdi.h"
#include "stand/sheets.h"
#include "sample_resources.h"
#include "stand/machine.h"
#include "stand/testing.h"
#include "stand/ui.h"
#include "win/modules.h"
#include "win/prsht.h"
#include "win/ui.h"

namespace {

// HostPageProc is a plain function with no access to the fixture, so it reaches the sheet's
// callback through this pointer. It points at call_.info of the running fixture, so it must be set
// anew in each run before a page is applied.
PROPSHEETUI_INFO* g_info = nullptr;
// Answers of the add calls made in Plugin, in call order: 0 for a refused page, otherwise the new
// page's handle. Plugin also uses its size to predict the next handle, so SetUp has to empty it.
std::vector<LONG_PTR> g_added;
std::vector<std::string> g_pageLog;

// A page that reports its result through the sheet callback on apply.
INT_PTR CALLBACK HostPageProc(HWND h, UINT m, WPARAM, LPARAM l) {
  if (m == WM_INITDIALOG) {
    // The page record arrives with WM_INITDIALOG; the later notifications carry an NMHDR instead.
    // Its lParam, which Plugin filled with the page's handle, is therefore kept in the dialog's
    // own storage.
    SetWindowLongPtrW(h, DWLP_USER, reinterpret_cast<const PROPSHEETPAGEW*>(l)->lParam);
    return TRUE;
  }
  if (m == WM_NOTIFY && reinterpret_cast<NMHDR*>(l)->code == PSN_APPLY) {
    LONG_PTR page = GetWindowLongPtrW(h, DWLP_USER);
    g_pageLog.push_back("apply " + std::to_string(page));
    // The handle must equal the one the host gave this page, since SET_RESULT uses it to name the
    // page. A wrong prediction in Plugin would show up here as a result for another page.
    g_info->pfnComPropSheet(g_info->hComPropSheet, CPSFUNC_SET_RESULT, page, CPSUI_OK);
    // A dialog procedure hands back a notification's result through DWLP_MSGRESULT, and returning
    // TRUE says that it is set. PSNRET_NOERROR lets the apply go on.
    SetWindowLongPtrW(h, DWLP_MSGRESULT, PSNRET_NOERROR);
    return TRUE;
  }
  // Cancel is logged without a SET_RESULT call, so the plug-in must see no result for a cancelled
  // sheet.
  if (m == WM_NOTIFY && reinterpret_cast<NMHDR*>(l)->code == PSN_RESET) {
    g_pageLog.push_back("reset " + std::to_string(GetWindowLongPtrW(h, DWLP_USER)));
    return TRUE;
  }
  return FALSE;
}

// One call of an item callback. Sel and Flags are copied because the item is the caller's live
// memory and changes later; the pointer is kept to tell which element of the array was meant.
struct Callback {
  WORD reason;
  LONG oldSel;
  POPTITEM current;
  LONG selNow;
  DWORD flagsNow;
};
std::vector<Callback> g_callbacks;
// Turned on in the middle of a test, so that an earlier change of the same item still goes
// through.
bool g_refuseLetter = false;
int g_noApplyExit = 0;  // APPLYNOW answers NO_APPLY_EXIT this many times

// Copied as a string during the callback, so the later check does not depend on the buffer behind
// pOldSel. SetUp leaves it alone; the test that reads it clears it first.
std::u16string g_oldText;  // pOldSel of an edit box's change

LONG APIENTRY TreeCallback(PCPSUICBPARAM p) {
  // Noted before anything below touches the item, so selNow is the choice the user made even when
  // it is then refused: picking Letter after A5 records oldSel 1 and selNow 2.
  g_callbacks.push_back({p->Reason, p->OldSel, p->pCurItem, p->pCurItem->Sel, p->pCurItem->Flags});
  // A heading has no option type, hence the null test. For an edit box the old value is text, and
  // pOldSel shares its storage with OldSel, so the number noted above means nothing for such an
  // item.
  if (p->Reason == CPSUICB_REASON_SEL_CHANGED && p->pCurItem->pOptType &&
      p->pCurItem->pOptType->Type == TVOT_EDITBOX)
    g_oldText = p->pOldSel;
  // Index 2 is "Letter" in sizes_. Refusing takes three parts: the old index goes back into Sel,
  // the item is marked OPTIF_CHANGED, and the returned action tells the page to look for marked
  // items and show them again.
  if (p->Reason == CPSUICB_REASON_SEL_CHANGED && g_refuseLetter && p->pCurItem->Sel == 2) {
    p->pCurItem->Sel = p->OldSel;
    p->pCurItem->Flags |= OPTIF_CHANGED;
    return CPSUICB_ACTION_OPTIF_CHANGED;
  }
  // Counts down, so with a value of 1 the first OK leaves the sheet open and the second closes it.
  if (p->Reason == CPSUICB_REASON_APPLYNOW && g_noApplyExit > 0) {
    --g_noApplyExit;
    return CPSUICB_ACTION_NO_APPLY_EXIT;
  }
  return CPSUICB_ACTION_NONE;
}

}  // namespace

// A window's pixels against the golden picture of that name.
void ExpectWindowGolden(HWND window, const std::string& name) {
  // Pending paint messages have to be handled first, or the saved picture could show the window
  // half drawn.
  Stand::Ui::PumpUntilIdle();
  // The window goes through a PNG in the build directory because ExpectGolden compares a device
  // context. The file also stays behind for looking at after a mismatch.
  ASSERT_TRUE(Stand::Gdi::SavePng(window, RasterTest::BuildPath(name)));
  Stand::Gdi::Picture p;
  ASSERT_TRUE(Stand::Gdi::LoadPng(RasterTest::BuildPath(name), &p));
  // The surface works directly on this buffer, so the vector has to outlive the device context
  // made over it. The row length is 4 * width bytes, one uint32_t for each pixel.
  std::vector<uint32_t> copy(p.pixels);
  Stand::Gdi::Surface s{reinterpret_cast<BYTE*>(copy.data()), p.width, p.height, 4 * p.width};
  HDC view = Stand::Gdi::CreateSurfaceDC(s, POINT{0, 0}, RECT{0, 0, p.width, p.height});
  RasterTest::ExpectGolden(view, name);
  DeleteDC(view);
}

namespace {

// Fixture that plays both the plug-in and the application behind the tree page. The records point
// at one another and at the text arrays by raw pointer, so they are members and stay in place for
// the whole run of the sheet.
class SheetHostTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    module_ = LoadSampleResources();
    // A failed assertion leaves SetUp at this point, which is why TearDown tests module_ before
    // freeing it.
    ASSERT_NE(module_, nullptr);
    g_added.clear();
    g_pageLog.clear();
    g_callbacks.clear();
    g_refuseLetter = false;
    g_noApplyExit = 0;
    // The answer is dropped on purpose: taking the log empties it, so Reasons() later reports just
    // this test's calls.
    Stand::Sheets::TakeReasons();
    SetUpItems();
  }
  void TearDown() override {
    if (module_) FreeLibrary(module_);
    MachineTest::TearDown();
  }
  // Builds three items over one shared parameter array: elements 0 and 1 serve the up-down, 2 to 4
  // the combo box and 5 the push button. The counts in the option types, 2, 3 and 1, must keep
  // adding up to the size of params_.
  void SetUpItems() {
    for (auto& p : params_) p = OPTPARAM{sizeof(OPTPARAM), 0, 0, nullptr, 0, 0, {}};
    params_[0].pData = units_;
    // For an up-down the second parameter holds the range: the low end in IconID and the high end
    // in lParam. The tree page test reads 25 and 400 back from the control.
    params_[1].IconID = 25;
    params_[1].lParam = 400;
    types_[0] = OPTTYPE{sizeof(OPTTYPE), TVOT_UDARROW, 0, 2, 0, &params_[0], 0, {}, {}};
    for (int i = 0; i < 3; ++i) params_[2 + i].pData = sizes_[i];
    types_[1] = OPTTYPE{sizeof(OPTTYPE), TVOT_COMBOBOX, 0, 3, 0, &params_[2], 0, {}, {}};
    // With this style a click is reported to the callback as CPSUICB_REASON_PUSHBUTTON, which the
    // tree page test expects in its log.
    params_[5].Style = PUSHBUTTON_TYPE_CALLBACK;
    types_[2] = OPTTYPE{sizeof(OPTTYPE), TVOT_PUSHBUTTON, 0, 1, 0, &params_[5], 0, {}, {}};
    for (int i = 0; i < 3; ++i) {
      items_[i] = OPTITEM{};
      items_[i].cbSize = sizeof(OPTITEM);
      // The items share one level with no heading above them, so the tree shows three rows. Tests
      // that need a hierarchy change the levels before running the sheet.
      items_[i].Level = 1;
      // The flag asks for the callback on this item; the tests' logs of selection changes depend
      // on it.
      items_[i].Flags = OPTIF_CALLBACK;
      items_[i].pName = names_[i];
      items_[i].pOptType = &types_[i];
    }
    // Has to lie within the 25 to 400 range given above, as the test expects the control to show
    // exactly this value.
    items_[0].Sel = 100;
    items_[1].Sel = 0;
    page_ = DLGPAGE{sizeof(DLGPAGE), 0, nullptr, tab_, 0, {}};
    page_.DlgTemplateID = DP_STD_TREEVIEWPAGE;
    ui_ = COMPROPSHEETUI{};
    ui_.cbSize = sizeof(COMPROPSHEETUI);
    ui_.UserData = 0x77;
    ui_.pfnCallBack = TreeCallback;
    ui_.pOptItem = items_;
    ui_.cOptItem = 3;
    ui_.pDlgPage = &page_;
    ui_.cDlgPage = 1;
  }

  // The plug-in's INIT: two template pages (after two refused ones) and
  // the tree page.
  HRESULT Plugin(WORD reason, LPARAM lParam) {
    // Set on each call, before the reason is looked at, so the page procedure has a valid pointer
    // by the time a page is applied.
    g_info = &call_.info;
    if (reason == PROPSHEETUI_REASON_GET_INFO_HEADER) {
      reinterpret_cast<PROPSHEETUI_INFO_HEADER*>(lParam)->pTitle = title_;
      return S_OK;
    }
    // SET_RESULT and DESTROY need no work here. Their arrival is checked through the log that
    // Reasons() reads.
    if (reason != PROPSHEETUI_REASON_INIT) return S_OK;
    auto add = [this](UINT f, LPARAM l) { return call_.info.pfnComPropSheet(call_.info.hComPropSheet, f, l, 0); };
    PROPSHEETPAGEW psp{};
    // Eight bytes short of the full record, while the template is one that works further down. The
    // refusal can thus be blamed on the size alone.
    psp.dwSize = sizeof(PROPSHEETPAGEW) - 8;
    psp.dwFlags = PSP_USETITLE;
    psp.hInstance = module_;
    psp.pszTemplate = MAKEINTRESOURCEW(3001);
    psp.pfnDlgProc = HostPageProc;
    g_added.push_back(add(CPSFUNC_ADD_PROPSHEETPAGEW, reinterpret_cast<LPARAM>(&psp)));
    // The size is right from here on, so the second refusal comes from the template id.
    psp.dwSize = sizeof(PROPSHEETPAGEW);
    psp.pszTemplate = MAKEINTRESOURCEW(9999);
    g_added.push_back(add(CPSFUNC_ADD_PROPSHEETPAGEW, reinterpret_cast<LPARAM>(&psp)));
    for (int id : {3001, 3002}) {
      psp.pszTemplate = MAKEINTRESOURCEW(id);
      psp.pszTitle = pageTitles_[id - 3001];
      // Refused pages use up no handle, and there are two of them. With two answers noted the
      // first good page gets 2 - 1 = 1, the next 3 - 1 = 2. Adding or removing a refused page
      // above means changing the subtraction.
      psp.lParam = static_cast<LPARAM>(g_added.size() - 1);  // the handle the host will answer
      g_added.push_back(add(CPSFUNC_ADD_PROPSHEETPAGEW, reinterpret_cast<LPARAM>(&psp)));
    }
    // Added last, so the tree page gets handle 3 and stands at index 2 of the sheet, the index the
    // tree tests pass to PSM_SETCURSEL.
    if (withTree_) g_added.push_back(add(CPSFUNC_ADD_PCOMPROPSHEETUIW, reinterpret_cast<LPARAM>(&ui_)));
    return S_OK;
  }
  // Runs the sheet with Plugin as the plug-in. Steps must be scripted, and withTree_ and the items
  // changed, before this call, because the pages are built from them during INIT.
  HRESULT RunSheet() {
    Stand::SheetHostRun run;
    run.call = &call_;
    call_.info.cbSize = sizeof(PROPSHEETUI_INFO);
    call_.info.Version = PROPSHEETUI_INFO_VERSION;
    run.plugin = [this](WORD reason, LPARAM l) {
      // The record the plug-in sees has to carry the reason of the current call, so it is written
      // before Plugin runs.
      call_.info.Reason = reason;
      return Plugin(reason, l);
    };
    return Stand::Sheets::Run(run);
  }
  // Takes the log of reasons and, on the way, collects the page handle of each SET_RESULT in
  // results_. Taking empties the log, so a test calls this once per run, and before it looks at
  // results_.
  std::vector<WORD> Reasons() {
    std::vector<WORD> out;
    for (const auto& r : Stand::Sheets::TakeReasons()) {
      out.push_back(r.reason);
      if (r.reason == PROPSHEETUI_REASON_SET_RESULT) {
        results_.push_back(reinterpret_cast<LONG_PTR>(r.setResult.hSetResult));
        EXPECT_EQ(r.setResult.Result, CPSUI_OK);
        EXPECT_EQ(r.setResult.cbSize, sizeof(SETRESULT_INFO));
      }
    }
    return out;
  }

  HMODULE module_ = nullptr;
  Stand::SheetCall call_;
  // Read while the plug-in handles INIT, so a test that wants no tree page from Plugin clears it
  // before the run.
  bool withTree_ = true;
  std::vector<LONG_PTR> results_;
  OPTPARAM params_[6]{};
  OPTTYPE types_[3]{};
  OPTITEM items_[3]{};
  DLGPAGE page_{};
  COMPROPSHEETUI ui_{};
  // The texts are writable arrays because the records take non-const string pointers.
  WCHAR units_[8] = u"%";
  WCHAR sizes_[3][8] = {u"A4", u"A5", u"Letter"};
  WCHAR names_[3][12] = {u"Scaling", u"Paper size", u"Defaults"};
  // Indexed by template id minus 3001, so its order follows the ids in Plugin's loop.
  WCHAR pageTitles_[2][8] = {u"Setup", u"Quality"};
  WCHAR tab_[12] = u"Advanced";
  WCHAR title_[12] = u"QV Sample";
};

using Stand::Ui::CallStep;
using Stand::Ui::ClickStep;

// Follows two pages from the add calls to their results: both are applied on OK, and both results
// arrive at the plug-in between the header request and DESTROY.
TEST_F(SheetHostTest, PagesFromTheCallbackAndSetResultAtThePlugin) {
  withTree_ = false;
  Stand::Ui::ScriptSteps({CallStep([](HWND sheet) {
                            WCHAR caption[32] = {};
                            GetWindowTextW(sheet, caption, 32);
                            EXPECT_EQ(std::u16string(caption), u"QV Sample");
                            // A page is made when it is first shown. Without this switch the
                            // second page would not exist on OK, and "apply 2" would be missing.
                            EXPECT_TRUE(SendMessageW(sheet, PSM_SETCURSEL, 1, 0));
                          }),
                          ClickStep(IDOK)});
  EXPECT_EQ(RunSheet(), S_OK);
  // Two refusals, then the handles 1 and 2 that the pages were given in advance as their lParam.
  EXPECT_EQ(g_added, (std::vector<LONG_PTR>{0, 0, 1, 2}));
  EXPECT_EQ(call_.sheetResult, 1);
  EXPECT_EQ(g_pageLog, (std::vector<std::string>{"apply 1", "apply 2"}));
  EXPECT_EQ(Reasons(), (std::vector<WORD>{PROPSHEETUI_REASON_INIT, PROPSHEETUI_REASON_GET_INFO_HEADER,
                                          PROPSHEETUI_REASON_SET_RESULT, PROPSHEETUI_REASON_SET_RESULT,
                                          PROPSHEETUI_REASON_DESTROY}));
  // Filled by the Reasons() call above, so this check cannot move in front of it.
  EXPECT_EQ(results_, (std::vector<LONG_PTR>{1, 2}));
  // Every call of the callback is noted: four additions, two results.
  EXPECT_EQ(Stand::TakeComPropSheetCalls().size(), 4u + 2u);
  // No page has handle 7, so the callback answers -1. The call comes after the count of six, which
  // would otherwise include it.
  EXPECT_EQ(g_info->pfnComPropSheet(g_info->hComPropSheet, CPSFUNC_SET_RESULT, 7, CPSUI_OK), -1);
}

TEST_F(SheetHostTest, CancelResetsAndReportsNothing) {
  withTree_ = false;
  Stand::Ui::ScriptSteps({ClickStep(IDCANCEL)});
  EXPECT_EQ(RunSheet(), S_OK);
  EXPECT_EQ(call_.sheetResult, 0);
  // The second page was not shown, so it was not made and has nothing to reset.
  EXPECT_EQ(g_pageLog, (std::vector<std::string>{"reset 1"}));
  EXPECT_EQ(Reasons(), (std::vector<WORD>{PROPSHEETUI_REASON_INIT, PROPSHEETUI_REASON_GET_INFO_HEADER,
                                          PROPSHEETUI_REASON_DESTROY}));
}

// Drives the tree page by script: a change that is accepted, one that is refused, a push button,
// and an OK that the callback holds back once. Afterwards the log of callbacks is compared in
// full.
TEST_F(SheetHostTest, TreePageWorksOnTheCallersItems) {
  g_noApplyExit = 1;
  // Shared by several steps, which capture them by reference and run inside RunSheet, so they live
  // outside the steps.
  HWND treePage = nullptr, own = nullptr;
  Stand::Ui::ScriptSteps({
      CallStep([&](HWND sheet) {
        EXPECT_TRUE(SendMessageW(sheet, PSM_SETCURSEL, 2, 0));
        treePage = PropSheet_GetCurrentPageHwnd(sheet);
        ASSERT_NE(treePage, nullptr);
        HWND tree = FindWindowExW(treePage, nullptr, u"SysTreeView32", nullptr);
        ASSERT_NE(tree, nullptr);
        // One row for each item, as none is hidden or folded away.
        EXPECT_EQ(SendMessageW(tree, TVM_GETCOUNT, 0, 0), 3);
        // The first row is selected: the up-down with its range and value,
        // its units beside it.
        HWND arrows = GetDlgItem(treePage, Stand::Sheets::kUpDownId);
        ASSERT_NE(arrows, nullptr);
        EXPECT_EQ(SendMessageW(arrows, UDM_GETPOS32, 0, 0), 100);
        INT lo = 0, hi = 0;
        SendMessageW(arrows, UDM_GETRANGE32, reinterpret_cast<WPARAM>(&lo), reinterpret_cast<LPARAM>(&hi));
        EXPECT_EQ(lo, 25);
        EXPECT_EQ(hi, 400);
        WCHAR units[8] = {};
        GetDlgItemTextW(treePage, Stand::Sheets::kUnitsId, units, 8);
        EXPECT_EQ(std::u16string(units), u"%");
        EXPECT_TRUE(IsWindowVisible(arrows));
        // A window of the caller's own, with an id above the page's highest,
        // as a caller adds buttons below the tree.
        int highest = 0;
        EnumChildWindows(
            treePage,
            [](HWND child, LPARAM l) -> BOOL {
              // The callback has to be a lambda without captures to convert to a function pointer,
              // so the running maximum travels through the LPARAM.
              int& h = *reinterpret_cast<int*>(l);
              h = std::max(h, GetDlgCtrlID(child));
              return TRUE;
            },
            reinterpret_cast<LPARAM>(&highest));
        EXPECT_EQ(highest, Stand::Sheets::kLastHostId);
        // Takes the id just above the page's highest. If the page cleaned up by more than its own
        // id range when switching items, this window would vanish, which a later step checks.
        own = CreateWindowExW(0, u"Button", u"Own", WS_CHILD | WS_VISIBLE, 0, 0, 40, 14, treePage,
                              reinterpret_cast<HMENU>(static_cast<uintptr_t>(highest + 1)), nullptr, nullptr);
        ASSERT_NE(own, nullptr);
        // Selecting the paper size swaps the up-down for a combo box, which the next scripted step
        // needs.
        EXPECT_TRUE(Stand::Sheets::SelectItem(treePage, 1));
      }),
      Stand::Ui::PickStep(Stand::Sheets::kComboId, 1),
      CallStep([&](HWND) {
        EXPECT_EQ(items_[1].Sel, 1);
        EXPECT_TRUE(items_[1].Flags & OPTIF_CHANGEONCE);
        // Armed after A5 went through, so the next pick, Letter, is the one sent back.
        g_refuseLetter = true;
      }),
      Stand::Ui::PickStep(Stand::Sheets::kComboId, 2),
      CallStep([&](HWND sheet) {
        // Refused: the caller put the old value back and the page shows it.
        EXPECT_EQ(items_[1].Sel, 1);
        // The combo box must follow the restored value as well; checking Sel alone would miss a
        // page that still displays Letter.
        EXPECT_EQ(SendDlgItemMessageW(treePage, Stand::Sheets::kComboId, CB_GETCURSEL, 0, 0), 1);
        HWND tree = FindWindowExW(treePage, nullptr, u"SysTreeView32", nullptr);
        // The selected row is asked for again rather than remembered, so the check also proves
        // that the refusal did not move the selection.
        HTREEITEM row = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
        EXPECT_EQ(Stand::Sheets::ItemOfRow(treePage, row), 1);
        WCHAR text[64] = {};
        TVITEMW it{};
        it.mask = TVIF_TEXT;
        it.hItem = row;
        it.pszText = text;
        it.cchTextMax = 64;
        SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it));
        // A row's text is the item's name, a colon and the chosen option, so it too must have gone
        // back to A5.
        EXPECT_EQ(std::u16string(text), u"Paper size: A5");
        // The page's own controls came and went; the caller's window stays.
        EXPECT_TRUE(IsWindow(own));
        EXPECT_TRUE(IsWindowVisible(own));
        EXPECT_EQ(GetDlgItem(treePage, Stand::Sheets::kLastHostId + 1), own);
        // Removed before the picture is taken below, so the golden image shows the page without
        // it.
        DestroyWindow(own);
        EXPECT_TRUE(Stand::Sheets::SelectItem(treePage, 2));
        ASSERT_NE(GetDlgItem(treePage, Stand::Sheets::kPushId), nullptr);
        ExpectWindowGolden(sheet, "p5_treepage.png");
      }),
      ClickStep(Stand::Sheets::kPushId),
      ClickStep(IDOK),  // APPLYNOW answers NO_APPLY_EXIT: the sheet stays
      CallStep([](HWND sheet) { EXPECT_TRUE(IsWindowVisible(sheet)); }),
      ClickStep(IDOK),
  });
  EXPECT_EQ(RunSheet(), S_OK);
  EXPECT_EQ(call_.sheetResult, 1);
  // The tree page was added last, after handles 1 and 2.
  EXPECT_EQ(g_added.back(), 3);
  std::vector<WORD> reasons;
  for (const Callback& c : g_callbacks) {
    reasons.push_back(c.reason);
    // The host hands out pointers into the caller's own array.
    EXPECT_TRUE(c.current >= items_ && c.current < items_ + 3);
  }
  // Opening the page reports SETACTIVE without a focus report for the row selected at first. The
  // pair KILLACTIVE and APPLYNOW comes twice because the first OK was answered with NO_APPLY_EXIT.
  EXPECT_EQ(reasons, (std::vector<WORD>{CPSUICB_REASON_SETACTIVE, CPSUICB_REASON_OPTITEM_SETFOCUS,
                                        CPSUICB_REASON_SEL_CHANGED, CPSUICB_REASON_SEL_CHANGED,
                                        CPSUICB_REASON_OPTITEM_SETFOCUS, CPSUICB_REASON_PUSHBUTTON,
                                        CPSUICB_REASON_KILLACTIVE, CPSUICB_REASON_APPLYNOW,
                                        CPSUICB_REASON_KILLACTIVE, CPSUICB_REASON_APPLYNOW}));
  ASSERT_GE(g_callbacks.size(), 4u);
  EXPECT_EQ(g_callbacks[2].oldSel, 0);  // A4 before A5
  EXPECT_EQ(g_callbacks[2].selNow, 1);
  EXPECT_TRUE(g_callbacks[2].flagsNow & OPTIF_CHANGEONCE);
  // The refused pick of Letter started from A5, which is index 1.
  EXPECT_EQ(g_callbacks[3].oldSel, 1);
  EXPECT_EQ(g_callbacks[5].current, &items_[2]);
  // Only pages made are applied: the first, in both rounds of OK.
  EXPECT_EQ(g_pageLog, (std::vector<std::string>{"apply 1", "apply 1"}));
}

TEST_F(SheetHostTest, TreePageShowsLevelsAndHidesAndFolds) {
  // A heading with two children, the second hidden; a folded heading.
  items_[0].Level = 0;
  // Without an option type the item is a plain heading, and the level 1 items after it become its
  // children.
  items_[0].pOptType = nullptr;
  items_[1].Level = 1;
  items_[2].Level = 1;
  items_[2].Flags |= OPTIF_HIDE;
  Stand::Ui::ScriptSteps({CallStep([&](HWND sheet) {
                            SendMessageW(sheet, PSM_SETCURSEL, 2, 0);
                            HWND page = PropSheet_GetCurrentPageHwnd(sheet);
                            HWND tree = FindWindowExW(page, nullptr, u"SysTreeView32", nullptr);
                            // Three items but two rows: the hidden one gets none.
                            EXPECT_EQ(SendMessageW(tree, TVM_GETCOUNT, 0, 0), 2);
                            auto root = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
                            auto child = reinterpret_cast<HTREEITEM>(
                                SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(root)));
                            // Rows map back to indices in the caller's array, not to positions
                            // among the visible rows.
                            EXPECT_EQ(Stand::Sheets::ItemOfRow(page, root), 0);
                            EXPECT_EQ(Stand::Sheets::ItemOfRow(page, child), 1);
                          }),
                          ClickStep(IDCANCEL)});
  EXPECT_EQ(RunSheet(), S_OK);
  EXPECT_EQ(call_.sheetResult, 0);
}

// Pixels of the sheet's picture, with the tree's client origin in it.
struct SheetPicture {
  Stand::Gdi::Picture picture;
  POINT tree{};
  // Takes client coordinates of the tree. With the tree at (10, 40) in a picture 300 wide, At(5,
  // 6) reads pixel 46 * 300 + 15 = 13815. A point outside gives 0xFFFFFFFF, which matches none of
  // the icon colours tested, so a misplaced row fails the comparison instead of reading past the
  // buffer.
  uint32_t At(int x, int y) const {
    x += tree.x;
    y += tree.y;
    if (x < 0 || y < 0 || x >= picture.width || y >= picture.height) return 0xFFFFFFFFu;
    return picture.pixels[size_t(y) * size_t(picture.width) + size_t(x)];
  }
};

SheetPicture Snapshot(HWND sheet, HWND tree, const std::string& name) {
  Stand::Ui::PumpUntilIdle();
  SheetPicture out;
  // EXPECT is needed here, since a fatal assertion can only be used in a function that returns
  // void.
  EXPECT_TRUE(Stand::Gdi::SavePng(sheet, RasterTest::BuildPath(name)));
  EXPECT_TRUE(Stand::Gdi::LoadPng(RasterTest::BuildPath(name), &out.picture));
  RECT frame{};
  GetWindowRect(sheet, &frame);
  POINT origin{0, 0};
  ClientToScreen(tree, &origin);
  // The picture covers the whole window with its frame, so the tree's offset is the difference of
  // two screen positions, not a client coordinate of the sheet.
  out.tree = POINT{origin.x - frame.left, origin.y - frame.top};
  return out;
}

// Every option type with the in-place control the common UI offers for it,
// one change through that control, and the rows' icons.
TEST_F(SheetHostTest, TreePageOffersTheControlOfEachOptionType) {
  withTree_ = false;
  struct Row {
    const char16_t* name;
    int type;  // -1: a heading
    std::vector<const char16_t*> params;
    LONG sel;
  };
  // A row's position here is also its index in params, types and items, and in the steps and
  // checks below. Inserting a row means renumbering all of them.
  const std::vector<Row> rows = {
      {u"Options", -1, {}, 64077},
      {u"Duplex", TVOT_2STATES, {u"Off", u"On"}, 0},
      {u"Binding", TVOT_3STATES, {u"Left", u"Top", u"Right"}, 0},
      {u"Darkness", TVOT_TRACKBAR, {u"", u""}, 2},
      {u"Tray", TVOT_LISTBOX, {u"Auto", u"Tray 1", u"Tray 2"}, 0},
      {u"Job name", TVOT_EDITBOX, {u"", u""}, 0},
      {u"Mirror", TVOT_CHKBOX, {u"Mirrored"}, 0},
      {u"Contrast", TVOT_SCROLLBAR, {u"", u""}, 4},
      {u"Colour", TVOT_COMBOBOX, {u"Mono", u"Colour"}, 1},
  };
  const int n = static_cast<int>(rows.size());
  std::vector<std::vector<OPTPARAM>> params(rows.size());
  std::vector<OPTTYPE> types(rows.size());
  std::vector<OPTITEM> items(rows.size());
  std::vector<std::u16string> texts;
  // The records keep pointers into these strings, and a short string holds its characters inside
  // itself, so a reallocation would leave the pointers dangling. The table needs 9 names and 17
  // parameters, 26 strings, well under 64.
  texts.reserve(64);
  auto keep = [&texts](const char16_t* t) {
    texts.emplace_back(t);
    return texts.back().data();
  };
  // Room for seven characters and the terminator; the parameter count of 8 set further down must
  // match it.
  WCHAR jobName[8] = u"Report";
  HICON sampleIcon = static_cast<HICON>(LoadImageW(module_, MAKEINTRESOURCEW(3920), IMAGE_ICON, 16, 16, 0));
  ASSERT_NE(sampleIcon, nullptr);
  for (int i = 0; i < n; ++i) {
    const Row& r = rows[size_t(i)];
    for (const char16_t* t : r.params) {
      OPTPARAM p{};
      p.cbSize = sizeof(OPTPARAM);
      p.pData = keep(t);
      params[size_t(i)].push_back(p);
    }
    items[size_t(i)].cbSize = sizeof(OPTITEM);
    items[size_t(i)].Level = r.type < 0 ? 0 : 1;
    items[size_t(i)].Flags = OPTIF_CALLBACK;
    items[size_t(i)].pName = keep(r.name);
    items[size_t(i)].Sel = r.sel;
    // The type is filled after the row's parameters are complete, because another push_back could
    // move the array that data() points to. The vector of types has its final size already, so the
    // address of an element stays good.
    if (r.type >= 0) {
      types[size_t(i)] = OPTTYPE{sizeof(OPTTYPE), static_cast<BYTE>(r.type), 0,
                                 static_cast<WORD>(r.params.size()), 0, params[size_t(i)].data(), 0, {}, {}};
      items[size_t(i)].pOptType = &types[size_t(i)];
    }
  }
  params[2][2].Flags = OPTPF_DISABLED;  // "Right" cannot be chosen
  params[3][1].IconID = 0;              // the slider's range 0..10
  params[3][1].lParam = 10;
  params[4][1].Flags = OPTPF_HIDE;      // "Tray 1" is not offered
  // IconID is still zero from the value initialisation, so this range is 0 to 10 as well.
  params[7][1].lParam = 10;
  params[5][1].IconID = 8;              // the edit box's buffer: 8 characters
  // pSel shares its storage with Sel, so it must be set after the loop has written the row's
  // number.
  items[5].pSel = jobName;
  items[6].Flags |= OPTIF_OVERLAY_WARNING_ICON;
  // IconID normally holds a resource id; the flag below says that it holds an icon handle here.
  params[8][1].IconID = reinterpret_cast<ULONG_PTR>(sampleIcon);
  params[8][1].Flags = OPTPF_ICONID_AS_HICON;
  ui_.pOptItem = items.data();
  ui_.cOptItem = static_cast<WORD>(n);
  g_oldText.clear();

  HWND page = nullptr, tree = nullptr;
  // The index is captured by value because the step runs long after this lambda has returned. The
  // page is captured by reference because it is still null when the steps are built.
  auto select = [&](int index) {
    return CallStep([&, index](HWND) { ASSERT_TRUE(Stand::Sheets::SelectItem(page, index)); });
  };
  auto control = [&](int id) { return GetDlgItem(page, id); };
  auto className = [&](int id) {
    WCHAR c[32] = {};
    GetClassNameW(control(id), c, 32);
    return std::u16string(c);
  };
  using Stand::Sheets::kRadioId;
  std::vector<Stand::Ui::Step> steps = {
      CallStep([&](HWND sheet) {
        // The tree page is the sheet's single page in this test, so no page has to be selected
        // first.
        page = PropSheet_GetCurrentPageHwnd(sheet);
        tree = FindWindowExW(page, nullptr, u"SysTreeView32", nullptr);
        ASSERT_NE(tree, nullptr);
        EXPECT_EQ(SendMessageW(tree, TVM_GETCOUNT, 0, 0), n);
        // A heading has no control of its own.
        EXPECT_EQ(control(Stand::Sheets::kLabelId), nullptr);
        // The rows' icons: a heading's folder, an option's mark, the option
        // icon given as a handle, the warning mark over an item's icon.
        SheetPicture shot = Snapshot(sheet, tree, "p5_treepage_icons.png");
        // Reads one pixel of an item's icon from the picture taken above, with x and y counted
        // from the icon's top left corner. The row is found by item index, so the check does not
        // depend on row height or order.
        auto iconAt = [&](int index, int x, int y) {
          HTREEITEM row = nullptr;
          for (auto r = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_FIRSTVISIBLE, 0)); r;
               r = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_NEXTVISIBLE,
                                                            reinterpret_cast<LPARAM>(r))))
            if (Stand::Sheets::ItemOfRow(page, r) == index) row = r;
          RECT rc{};
          // TVM_GETITEMRECT expects the row's handle in the first bytes of the rectangle it fills.
          // TRUE limits the answer to the text, which the icon's position is worked out from.
          std::memcpy(&rc, &row, sizeof row);
          EXPECT_TRUE(SendMessageW(tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&rc)));
          // Centres a 16 pixel icon in the row: a row 20 high puts its top 2 pixels down. Across,
          // the icon starts 18 pixels left of the text, which is its width plus a gap of 2.
          int top = rc.top + (rc.bottom - rc.top - 16) / 2;
          return shot.At(rc.left - 18 + x, top + y);
        };
        EXPECT_EQ(iconAt(0, 8, 9), 0xF8D868u);  // folder
        EXPECT_EQ(iconAt(1, 7, 8), 0x4080D0u);  // option
        EXPECT_EQ(iconAt(6, 3, 12), 0xF8D000u); // warning mark
        EXPECT_NE(iconAt(8, 7, 8), 0x4080D0u);  // the caller's icon instead
        // The second point lies four pixels above the icon, so the caller's icon must differ from
        // what is around it. Two points outside the picture would compare equal and fail here.
        EXPECT_NE(iconAt(8, 7, 8), iconAt(8, 7, -4));
      }),
      // Two states: radio buttons.
      select(1),
      CallStep([&](HWND) {
        EXPECT_EQ(className(kRadioId), u"Button");
        EXPECT_EQ(SendMessageW(control(kRadioId), BM_GETCHECK, 0, 0), BST_CHECKED);
        EXPECT_EQ(SendMessageW(control(kRadioId + 1), BM_GETCHECK, 0, 0), BST_UNCHECKED);
        EXPECT_EQ(control(Stand::Sheets::kComboId), nullptr);
      }),
      ClickStep(kRadioId + 1),
      // Three states, one of them dimmed.
      select(2),
      CallStep([&](HWND) {
        EXPECT_TRUE(IsWindowEnabled(control(kRadioId + 1)));
        // "Right" is still shown, but its button is dimmed; a hidden option, as in the list box
        // below, is left out altogether.
        EXPECT_FALSE(IsWindowEnabled(control(kRadioId + 2)));
      }),
      ClickStep(kRadioId + 1),
      // A slider over the item's range.
      select(3),
      CallStep([&](HWND) {
        EXPECT_EQ(className(Stand::Sheets::kTrackId), u"msctls_trackbar32");
        EXPECT_EQ(SendMessageW(control(Stand::Sheets::kTrackId), TBM_GETRANGEMAX, 0, 0), 10);
        EXPECT_EQ(SendMessageW(control(Stand::Sheets::kTrackId), TBM_GETPOS, 0, 0), 2);
      }),
      ClickStep(Stand::Sheets::kTrackId),
      // A list box without the hidden option.
      select(4),
      CallStep([&](HWND) {
        EXPECT_EQ(className(Stand::Sheets::kListId), u"ListBox");
        // Three parameters, one of them hidden. Position 1 in the list is therefore "Tray 2",
        // whose option index is 2.
        EXPECT_EQ(SendMessageW(control(Stand::Sheets::kListId), LB_GETCOUNT, 0, 0), 2);
      }),
      Stand::Ui::PickStep(Stand::Sheets::kListId, 1),
      // An edit box over the caller's buffer, within its size.
      select(5),
      CallStep([&](HWND) {
        WCHAR text[16] = {};
        GetWindowTextW(control(Stand::Sheets::kEditId), text, 16);
        EXPECT_EQ(std::u16string(text), u"Report");
        EXPECT_FALSE(GetWindowLongW(control(Stand::Sheets::kEditId), GWL_STYLE) & ES_READONLY);
        // The text changes while the edit box has the focus, which then returns to the tree, as
        // when a user leaves the field. One change report is expected for all of this.
        SetFocus(control(Stand::Sheets::kEditId));
        SetWindowTextW(control(Stand::Sheets::kEditId), u"Quarterly");
        SetFocus(tree);
      }),
      // A check box labelled with its one parameter.
      select(6),
      CallStep([&](HWND) {
        WCHAR text[16] = {};
        GetWindowTextW(control(Stand::Sheets::kCheckId), text, 16);
        EXPECT_EQ(std::u16string(text), u"Mirrored");
      }),
      ClickStep(Stand::Sheets::kCheckId),
      // The scroll bar type is offered as a slider too.
      select(7),
      CallStep([&](HWND) { EXPECT_EQ(SendMessageW(control(Stand::Sheets::kTrackId), TBM_GETPOS, 0, 0), 4); }),
      CallStep([&](HWND sheet) {
        WCHAR text[64] = {};
        TVITEMW it{};
        it.mask = TVIF_TEXT;
        it.pszText = text;
        it.cchTextMax = 64;
        for (auto r = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_FIRSTVISIBLE, 0)); r;
             r = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_NEXTVISIBLE,
                                                          reinterpret_cast<LPARAM>(r))))
          if (Stand::Sheets::ItemOfRow(page, r) == 5) it.hItem = r;
        SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it));
        EXPECT_EQ(std::u16string(text), u"Job name: Quarter");
        EXPECT_EQ(Stand::Sheets::ItemOfRow(page, reinterpret_cast<HTREEITEM>(
                                                     SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0))),
                  7);
        ExpectWindowGolden(sheet, "p5_treepage_types.png");
      }),
      ClickStep(IDCANCEL),
  };
  Stand::Ui::ScriptSteps(steps);
  Stand::SheetHostRun run;
  run.call = &call_;
  run.plugin = [&](WORD reason, LPARAM l) {
    // INIT is handled here so that the tree page is the sheet's one page; the other reasons, such
    // as the title request, go to the fixture's Plugin.
    if (reason != PROPSHEETUI_REASON_INIT) return Plugin(reason, l);
    g_info = &call_.info;
    EXPECT_EQ(call_.info.pfnComPropSheet(call_.info.hComPropSheet, CPSFUNC_ADD_PCOMPROPSHEETUIW,
                                         reinterpret_cast<LPARAM>(&ui_), 0),
              1);
    return S_OK;
  };
  EXPECT_EQ(Stand::Sheets::Run(run), S_OK);
  // A sheet that closed early would leave steps unplayed, and their checks would be skipped
  // without a failure.
  EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);
  // Each change reached the caller once, with the value before it.
  std::vector<std::pair<int, LONG>> changes;  // item, old value
  for (const Callback& c : g_callbacks)
    if (c.reason == CPSUICB_REASON_SEL_CHANGED) {
      // The callback gets a pointer into the caller's array, so subtracting its start gives the
      // item's index.
      changes.push_back({static_cast<int>(c.current - items.data()), c.oldSel});
      EXPECT_TRUE(c.flagsNow & OPTIF_CHANGEONCE);
    }
  // Items 1 to 6 are changed once each. The scroll bar item is merely selected, and the combo box
  // item is not touched.
  ASSERT_EQ(changes.size(), 6u);
  EXPECT_EQ(changes[0], (std::pair<int, LONG>{1, 0}));
  EXPECT_EQ(changes[1], (std::pair<int, LONG>{2, 0}));
  EXPECT_EQ(changes[2], (std::pair<int, LONG>{3, 2}));
  EXPECT_EQ(changes[3], (std::pair<int, LONG>{4, 0}));
  // The old value of an edit box is text, so the number is not compared; g_oldText is checked
  // further down.
  EXPECT_EQ(changes[4].first, 5);
  EXPECT_EQ(changes[5], (std::pair<int, LONG>{6, 0}));
  EXPECT_EQ(items[1].Sel, 1);
  EXPECT_EQ(items[2].Sel, 1);
  EXPECT_EQ(items[3].Sel, 5);  // the middle of the slider
  EXPECT_EQ(items[4].Sel, 2);  // "Tray 2": the hidden option keeps its index
  // "Quarterly" has nine characters and the buffer takes seven and a terminator, so the last two
  // are cut off.
  EXPECT_EQ(std::u16string(jobName), u"Quarter");
  EXPECT_EQ(g_oldText, u"Report");
  EXPECT_EQ(items[6].Sel, 1);
  // The icon was loaded without sharing, so the test owns it, and it must last until the sheet
  // that draws it has closed.
  DestroyIcon(sampleIcon);
}

// Extended check boxes and push buttons beside an item's control, a dimmed
// item, and a callback that changes the items and asks for them to be read
// again.
LONG APIENTRY ReinitCallback(PCPSUICBPARAM p) {
  g_callbacks.push_back({p->Reason, p->OldSel, p->pCurItem, p->pCurItem->Sel, p->pCurItem->Flags});
  if (p->Reason == CPSUICB_REASON_ECB_CHANGED) {
    // The callback is called for the item with the check box but changes a different one, which
    // the page would not look at by itself.
    POPTITEM last = &p->pOptItem[2];
    last->Flags &= ~static_cast<DWORD>(OPTIF_DISABLED);
    // Static, because the item keeps pointing at the text after the callback has returned.
    static WCHAR renamed[] = u"Defaults now";
    last->pName = renamed;
    return CPSUICB_ACTION_REINIT_ITEMS;
  }
  return CPSUICB_ACTION_NONE;
}

TEST_F(SheetHostTest, TreePageExtensionsDimmingAndReinit) {
  WCHAR checkTitle[] = u"Stapling";
  WCHAR pushTitle[] = u"Settings...";
  EXTCHKBOX check{};
  check.cbSize = sizeof check;
  check.pTitle = checkTitle;
  EXTPUSH push{};
  push.cbSize = sizeof push;
  push.pTitle = pushTitle;
  items_[1].pExtChkBox = &check;
  items_[0].pExtPush = &push;
  // pExtPush and pExtChkBox share one field of the item, and this flag says which of them is
  // meant. Item 1 goes without it and so gets a check box.
  items_[0].Flags |= OPTIF_EXT_IS_EXTPUSH;
  items_[2].Flags |= OPTIF_DISABLED;
  // Replaces the callback that SetUpItems installed, which has to happen before the page is added
  // during the run.
  ui_.pfnCallBack = ReinitCallback;
  HWND page = nullptr, tree = nullptr;
  // Looks the row up afresh on each use, since handles from before a REINIT_ITEMS may no longer be
  // valid. Null means that the item has no visible row.
  auto rowOf = [&](int index) {
    for (auto r = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_FIRSTVISIBLE, 0)); r;
         r = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_NEXTVISIBLE, reinterpret_cast<LPARAM>(r))))
      if (Stand::Sheets::ItemOfRow(page, r) == index) return r;
    return static_cast<HTREEITEM>(nullptr);
  };
  auto rowText = [&](int index) {
    WCHAR text[64] = {};
    TVITEMW it{};
    it.mask = TVIF_TEXT | TVIF_STATE;
    // The tree marks a dimmed item with the cut state; folding it into the text lets one
    // comparison cover both the name and the dimming.
    it.stateMask = TVIS_CUT;
    it.hItem = rowOf(index);
    it.pszText = text;
    it.cchTextMax = 64;
    SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it));
    return std::u16string(text) + ((it.state & TVIS_CUT) ? u" (dimmed)" : u"");
  };
  Stand::Ui::ScriptSteps({
      CallStep([&](HWND sheet) {
        EXPECT_TRUE(SendMessageW(sheet, PSM_SETCURSEL, 2, 0));
        page = PropSheet_GetCurrentPageHwnd(sheet);
        tree = FindWindowExW(page, nullptr, u"SysTreeView32", nullptr);
        ASSERT_NE(tree, nullptr);
        // The first item: its extended push button beside the up-down.
        HWND button = GetDlgItem(page, Stand::Sheets::kExtPushId);
        ASSERT_NE(button, nullptr);
        WCHAR text[32] = {};
        GetWindowTextW(button, text, 32);
        EXPECT_EQ(std::u16string(text), u"Settings...");
        EXPECT_EQ(GetDlgItem(page, Stand::Sheets::kExtCheckId), nullptr);
        EXPECT_EQ(rowText(2), u"Defaults (dimmed)");
        ASSERT_TRUE(Stand::Sheets::SelectItem(page, 2));
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, Stand::Sheets::kPushId)));
        // Back to the first item, because its extended push button has to exist for the click that
        // follows.
        ASSERT_TRUE(Stand::Sheets::SelectItem(page, 0));
      }),
      ClickStep(Stand::Sheets::kExtPushId),
      CallStep([&](HWND) { ASSERT_TRUE(Stand::Sheets::SelectItem(page, 1)); }),
      ClickStep(Stand::Sheets::kExtCheckId),
      CallStep([&](HWND) {
        // The caller's changes to another item show after REINIT_ITEMS.
        EXPECT_EQ(items_[1].Flags & (OPTIF_ECB_CHECKED | OPTIF_CHANGEONCE), static_cast<DWORD>(OPTIF_ECB_CHECKED | OPTIF_CHANGEONCE));
        EXPECT_EQ(SendDlgItemMessageW(page, Stand::Sheets::kExtCheckId, BM_GETCHECK, 0, 0), BST_CHECKED);
        EXPECT_EQ(rowText(2), u"Defaults now");
        ASSERT_TRUE(Stand::Sheets::SelectItem(page, 2));
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page, Stand::Sheets::kPushId)));
      }),
      ClickStep(IDCANCEL),
  });
  EXPECT_EQ(RunSheet(), S_OK);
  EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);
  std::vector<std::pair<WORD, int>> seen;
  // The log also holds page and focus reports, which this check leaves out.
  for (const Callback& c : g_callbacks)
    if (c.reason == CPSUICB_REASON_EXTPUSH || c.reason == CPSUICB_REASON_ECB_CHANGED)
      seen.push_back({c.reason, static_cast<int>(c.current - items_)});
  EXPECT_EQ(seen, (std::vector<std::pair<WORD, int>>{{CPSUICB_REASON_EXTPUSH, 0}, {CPSUICB_REASON_ECB_CHANGED, 1}}));
}

TEST_F(SheetHostTest, BadTreeRecordsMakeNoPage) {
  withTree_ = false;
  Stand::Ui::ScriptSteps({ClickStep(IDCANCEL)});
  auto tryAdd = [this] {
    return call_.info.pfnComPropSheet(call_.info.hComPropSheet, CPSFUNC_ADD_PCOMPROPSHEETUIW,
                                      reinterpret_cast<LPARAM>(&ui_), 0);
  };
  Stand::SheetHostRun run;
  run.call = &call_;
  std::vector<LONG_PTR> answers;
  run.plugin = [&](WORD reason, LPARAM l) {
    if (reason != PROPSHEETUI_REASON_INIT) return Plugin(reason, l);
    // Adds the two good template pages first, so the sheet has something to show and the scripted
    // Cancel a window to click in.
    Plugin(reason, l);
    ui_.cbSize = 60;  // neither build's size
    answers.push_back(tryAdd());
    // Each broken field is put right before the next is broken, so every refusal has a single
    // cause.
    ui_.cbSize = sizeof(COMPROPSHEETUI);
    page_.DlgTemplateID = 0xFFFE;
    answers.push_back(tryAdd());
    page_.DlgTemplateID = DP_STD_TREEVIEWPAGE;
    // One record with a wrong size in the middle of the array must be enough to refuse the whole
    // page.
    items_[1].cbSize = 40;
    answers.push_back(tryAdd());
    return S_OK;
  };
  EXPECT_EQ(Stand::Sheets::Run(run), S_OK);
  EXPECT_EQ(answers, (std::vector<LONG_PTR>{0, 0, 0}));
}

}  // namespace
