// PropertySheetW over the sample's page templates: pages made at first
// activation (after the old page let go), the PSN_* order at tab changes, OK, Apply and Cancel, pages
// that refuse, and sheets that cannot be made.
#include <map>
#include <string>
#include <vector>

#include "stand/modules.h"
#include "sample_resources.h"
#include "stand/machine.h"
#include "stand/testing.h"
#include "stand/ui.h"
#include "win/modules.h"
#include "win/prsht.h"
#include "win/ui.h"

namespace {

// Runs property sheets through PropertySheetW with a scripted user and compares what the pages
// were told, in order, with what is expected. PageProc serves the fixture's pages: it appends an
// entry for WM_INITDIALOG and for each WM_NOTIFY, and answers notifications from g_answers. A test
// queues its steps before it opens the sheet, because PropertySheetW returns only once the sheet
// has closed. The recorder is global, as a dialog procedure gets no fixture pointer; SetUp empties
// it, and a test that runs several sheets must clear it between them.
struct Seen {
  int page;
  std::string what;
  LPARAM lParam;
};
std::vector<Seen> g_seen;
// Answers by page and notification; absent: 0.
std::map<std::pair<int, UINT>, LRESULT> g_answers;
// Indexed by the page's lParam and used for comparing addresses only; nothing is read through
// these pointers after the sheet has closed.
const PROPSHEETPAGEW* g_initRecord[4] = {};
HANDLE g_contextAtInit[4] = {};  // the activation context current while each page was made

// An unlisted code becomes "?", so an unexpected notification shows up as a mismatch in the order
// instead of vanishing.
std::string Name(UINT code) {
  switch (code) {
    case PSN_SETACTIVE: return "SETACTIVE";
    case PSN_KILLACTIVE: return "KILLACTIVE";
    case PSN_APPLY: return "APPLY";
    case PSN_RESET: return "RESET";
    case PSN_HELP: return "HELP";
    case PSN_QUERYCANCEL: return "QUERYCANCEL";
    default: return "?";
  }
}

// One procedure serves all three pages. The page number comes in through the record's lParam at
// WM_INITDIALOG and is kept in DWLP_USER, where the later notifications find it.
INT_PTR CALLBACK PageProc(HWND h, UINT m, WPARAM, LPARAM l) {
  if (m == WM_INITDIALOG) {
    auto* psp = reinterpret_cast<const PROPSHEETPAGEW*>(l);
    int page = static_cast<int>(psp->lParam);
    SetWindowLongPtrW(h, DWLP_USER, page);
    g_initRecord[page] = psp;
    HANDLE current = nullptr;
    // GetCurrentActCtx adds a reference, which is given back below. The stored handle is then just
    // a value to compare, and stays null for a page made with no context.
    if (GetCurrentActCtx(&current) && current) {
      g_contextAtInit[page] = current;
      ReleaseActCtx(current);
    }
    g_seen.push_back({page, "INIT", 0});
    return TRUE;
  }
  if (m == WM_NOTIFY) {
    auto* n = reinterpret_cast<const PSHNOTIFY*>(l);
    int page = static_cast<int>(GetWindowLongPtrW(h, DWLP_USER));
    g_seen.push_back({page, Name(n->hdr.code), n->lParam});
    auto it = g_answers.find({page, n->hdr.code});
    // A dialog procedure passes a notification's result through DWLP_MSGRESULT and returns TRUE to
    // make it count. Zero agrees to everything, so a page refuses only what g_answers lists.
    SetWindowLongPtrW(h, DWLP_MSGRESULT, it == g_answers.end() ? 0 : it->second);
    return TRUE;
  }
  return FALSE;
}

class PropSheetTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    module_ = LoadSampleResources();
    ASSERT_NE(module_, nullptr);
    g_seen.clear();
    g_answers.clear();
    for (auto& r : g_initRecord) r = nullptr;
    for (auto& c : g_contextAtInit) c = nullptr;
    for (int i = 0; i < 3; ++i) {
      PROPSHEETPAGEW& p = pages_[i];
      p = PROPSHEETPAGEW{};
      p.dwSize = sizeof(PROPSHEETPAGEW);
      p.dwFlags = PSP_USETITLE;
      p.hInstance = module_;
      // Template and lParam run in step: i = 2 gives template 3003 and page number 2.
      p.pszTemplate = MAKEINTRESOURCEW(3001 + i);
      // The record holds only a pointer, so the titles are fixture members that live as long as
      // pages_.
      p.pszTitle = titles_[i];
      p.pfnDlgProc = PageProc;
      p.lParam = i;
    }
  }
  void TearDown() override {
    // TearDown also runs after a fatal failure in SetUp, when module_ may still be null.
    if (module_) FreeLibrary(module_);
    MachineTest::TearDown();
  }
  // PSH_PROPSHEETPAGE makes the sheet read ppsp, an array of records, instead of phpage. The tests
  // expect 1 after OK, 0 after Cancel and -1 for a sheet that could not be made.
  INT_PTR Run(DWORD flags = PSH_PROPSHEETPAGE | PSH_NOAPPLYNOW) {
    PROPSHEETHEADERW h{};
    h.dwSize = sizeof(PROPSHEETHEADERW);
    h.dwFlags = flags;
    h.pszCaption = u"Sheet";
    h.nPages = 3;
    h.ppsp = pages_;
    return PropertySheetW(&h);
  }
  std::vector<std::string> Order() {
    std::vector<std::string> out;
    for (const Seen& s : g_seen) out.push_back(std::to_string(s.page) + " " + s.what);
    return out;
  }
  HMODULE module_ = nullptr;
  PROPSHEETPAGEW pages_[3]{};
  WCHAR titles_[3][8] = {u"One", u"Two", u"Three"};
};

using Stand::Ui::CallStep;
using Stand::Ui::ClickStep;

// The message is sent from within the running sheet. FALSE is the expected answer when the page in
// front refuses to let go.
Stand::Ui::Step SelectStep(int index, BOOL expected = TRUE) {
  return CallStep([index, expected](HWND sheet) {
    EXPECT_EQ(SendMessageW(sheet, PSM_SETCURSEL, static_cast<WPARAM>(index), 0), expected);
  });
}

// Page 2 is never activated, so it gets neither INIT nor APPLY. OK first asks the page in front to
// let go, then applies the made pages by index.
TEST_F(PropSheetTest, OkAppliesEveryPageMadeInOrder) {
  Stand::Ui::ScriptSteps({SelectStep(1), ClickStep(IDOK)});
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(Order(), (std::vector<std::string>{"0 INIT", "0 SETACTIVE", "0 KILLACTIVE", "1 INIT", "1 SETACTIVE",
                                               "1 KILLACTIVE", "0 APPLY", "1 APPLY"}));
  // With PSN_APPLY, lParam is TRUE for OK and FALSE for Apply.
  for (const Seen& s : g_seen)
    if (s.what == "APPLY") EXPECT_EQ(s.lParam, TRUE);
  // Each page's WM_INITDIALOG saw the sheet's own copy of its record.
  ASSERT_NE(g_initRecord[0], nullptr);
  EXPECT_NE(g_initRecord[0], &pages_[0]);
  EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);
}

struct Protocol {
  const char* name;
  std::map<std::pair<int, UINT>, LRESULT> answers;
  std::vector<Stand::Ui::Step> steps;
  INT_PTR result;
  std::vector<std::string> order;
};

// Each case ends with a click that does close the sheet; without one Run would not return.
TEST_F(PropSheetTest, RefusalsKeepTheSheetOpen) {
  std::vector<Protocol> cases;
  // The refused change leaves page 1 unmade, so Cancel reaches page 0 alone.
  cases.push_back({"kill-active refused keeps the page",
                   {{{0, PSN_KILLACTIVE}, PSNRET_INVALID}},
                   {SelectStep(1, FALSE), ClickStep(IDCANCEL)},
                   0,
                   {"0 INIT", "0 SETACTIVE", "0 KILLACTIVE", "0 QUERYCANCEL", "0 RESET"}});
  // Page 1 stays in front without a second SETACTIVE. Page 0 had already applied and still gets
  // its RESET.
  cases.push_back({"apply refused without a page change",
                   {{{1, PSN_APPLY}, PSNRET_INVALID_NOCHANGEPAGE}},
                   {SelectStep(1), ClickStep(IDOK), ClickStep(IDCANCEL)},
                   0,
                   {"0 INIT", "0 SETACTIVE", "0 KILLACTIVE", "1 INIT", "1 SETACTIVE", "1 KILLACTIVE", "0 APPLY",
                    "1 APPLY", "1 QUERYCANCEL", "0 RESET", "1 RESET"}});
  // Page 0 refuses while page 1 is in front: page 1 is not asked to apply, and page 0 is activated
  // again.
  cases.push_back({"apply refused brings the page to the front",
                   {{{0, PSN_APPLY}, PSNRET_INVALID}},
                   {SelectStep(1), ClickStep(IDOK), CallStep([](HWND sheet) {
                      HWND front = PropSheet_GetCurrentPageHwnd(sheet);
                      EXPECT_EQ(GetWindowLongPtrW(front, DWLP_USER), 0);
                    }),
                    ClickStep(IDCANCEL)},
                   0,
                   {"0 INIT", "0 SETACTIVE", "0 KILLACTIVE", "1 INIT", "1 SETACTIVE", "1 KILLACTIVE", "0 APPLY",
                    "0 SETACTIVE", "0 QUERYCANCEL", "0 RESET", "1 RESET"}});
  // A nonzero answer to PSN_QUERYCANCEL keeps the sheet open, so the OK that follows decides the
  // result.
  cases.push_back({"cancel refused",
                   {{{0, PSN_QUERYCANCEL}, 1}},
                   {ClickStep(IDCANCEL), ClickStep(IDOK)},
                   1,
                   {"0 INIT", "0 SETACTIVE", "0 QUERYCANCEL", "0 KILLACTIVE", "0 APPLY"}});
  for (Protocol& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one fixture, so the record and the answers of the case before must go first.
    g_seen.clear();
    g_answers = c.answers;
    Stand::Ui::ScriptSteps(c.steps);
    EXPECT_EQ(Run(), c.result);
    EXPECT_EQ(Order(), c.order);
    // Steps left over would mean that the sheet closed earlier than the script expected.
    EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);
  }
}

TEST_F(PropSheetTest, ChangedEnablesApplyWhichAppliesWithoutClosing) {
  Stand::Ui::ScriptSteps({CallStep([](HWND sheet) {
                            HWND apply = GetDlgItem(sheet, ID_APPLY_NOW);
                            ASSERT_NE(apply, nullptr);
                            EXPECT_FALSE(IsWindowEnabled(apply));
                            PropSheet_Changed(sheet, PropSheet_GetCurrentPageHwnd(sheet));
                            EXPECT_TRUE(IsWindowEnabled(apply));
                          }),
                          ClickStep(ID_APPLY_NOW),
                          CallStep([](HWND sheet) { EXPECT_FALSE(IsWindowEnabled(GetDlgItem(sheet, ID_APPLY_NOW))); }),
                          ClickStep(IDHELP), ClickStep(IDCANCEL)});
  // Without PSH_NOAPPLYNOW the sheet has the Apply button that the steps look for.
  EXPECT_EQ(Run(PSH_PROPSHEETPAGE | PSH_HASHELP), 0);
  EXPECT_EQ(Order(), (std::vector<std::string>{"0 INIT", "0 SETACTIVE", "0 KILLACTIVE", "0 APPLY", "0 HELP",
                                               "0 QUERYCANCEL", "0 RESET"}));
  // Entry 3 is the APPLY, after INIT, SETACTIVE and KILLACTIVE.
  EXPECT_EQ(g_seen[3].lParam, FALSE);  // Apply, not OK
}

TEST_F(PropSheetTest, PagesByHandleAndTheStartPage) {
  HPROPSHEETPAGE handles[3];
  for (int i = 0; i < 3; ++i) ASSERT_NE(handles[i] = CreatePropertySheetPageW(&pages_[i]), nullptr);
  PROPSHEETHEADERW h{};
  h.dwSize = sizeof(PROPSHEETHEADERW);
  // Without PSH_PROPSHEETPAGE the sheet takes its pages from the phpage handles.
  h.dwFlags = PSH_NOAPPLYNOW;
  h.nPages = 3;
  h.nStartPage = 2;
  h.phpage = handles;
  Stand::Ui::ScriptSteps({CallStep([](HWND sheet) {
                            // The tab strip and the page are painted.
                            EXPECT_GT(Stand::Ui::CountDark(sheet), 50);
                          }),
                          ClickStep(IDOK)});
  EXPECT_EQ(PropertySheetW(&h), 1);
  // nStartPage counts from zero, so only the third page is ever made.
  EXPECT_EQ(Order(), (std::vector<std::string>{"2 INIT", "2 SETACTIVE", "2 KILLACTIVE", "2 APPLY"}));
  // The sheet took the pages with it.
  EXPECT_FALSE(DestroyPropertySheetPage(handles[0]));
}

TEST_F(PropSheetTest, APagesActivationContextIsActiveWhileItIsMade) {
  // A library's manifest makes the context, as a plug-in makes its own.
  Stand::WriteFile(Stand::MachinePath("drive_c/Drv/PAGES.DLL"), Stand::ReadFile(QV_PAGE_CONTEXT_LIBRARY));
  ACTCTXW desc{};
  desc.cbSize = sizeof desc;
  // With this flag the manifest is read from the library's resource 2.
  desc.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
  desc.lpSource = u"C:\\Drv\\PAGES.DLL";
  desc.lpResourceName = MAKEINTRESOURCEW(2);
  HANDLE context = CreateActCtxW(&desc);
  ASSERT_NE(context, INVALID_HANDLE_VALUE);
  // The first page is made at start, the second at its first activation;
  // the third has no context of its own.
  for (int i = 0; i < 2; ++i) {
    pages_[i].dwFlags |= PSP_USEFUSIONCONTEXT;
    pages_[i].hActCtx = context;
  }
  Stand::Ui::ScriptSteps({SelectStep(1), SelectStep(2), CallStep([](HWND) {
                            HANDLE current = nullptr;
                            EXPECT_TRUE(GetCurrentActCtx(&current));
                            EXPECT_EQ(current, nullptr);  // none outside the making of a page
                          }),
                          ClickStep(IDOK)});
  EXPECT_EQ(Run(), 1);
  // The context is released only at the end, so its handle cannot be reused before these
  // comparisons.
  EXPECT_EQ(g_contextAtInit[0], context);
  EXPECT_EQ(g_contextAtInit[1], context);
  EXPECT_EQ(g_contextAtInit[2], nullptr);
  EXPECT_EQ(Order(), (std::vector<std::string>{"0 INIT", "0 SETACTIVE", "0 KILLACTIVE", "1 INIT", "1 SETACTIVE",
                                               "1 KILLACTIVE", "2 INIT", "2 SETACTIVE", "2 KILLACTIVE", "0 APPLY",
                                               "1 APPLY", "2 APPLY"}));
  ReleaseActCtx(context);
}

TEST_F(PropSheetTest, SheetsThatCannotBeMadeAnswerMinusOne) {
  PROPSHEETHEADERW h{};
  h.dwSize = 20;  // shorter than any known header
  EXPECT_EQ(PropertySheetW(&h), -1);
  EXPECT_EQ(PropertySheetW(nullptr), -1);
  // The start page's template is missing.
  pages_[0].pszTemplate = MAKEINTRESOURCEW(9999);
  EXPECT_EQ(Run(), -1);
  // A page whose activation context cannot be activated is not made.
  pages_[0].pszTemplate = MAKEINTRESOURCEW(3001);
  pages_[0].dwFlags |= PSP_USEFUSIONCONTEXT;
  pages_[0].hActCtx = reinterpret_cast<HANDLE>(0x4321);
  EXPECT_EQ(Run(), -1);
  // Both failures come before any page saw WM_INITDIALOG.
  EXPECT_TRUE(g_seen.empty());
  // A copy of a good record, so that the size alone is wrong.
  PROPSHEETPAGEW small = pages_[1];
  small.dwSize = 12;
  EXPECT_EQ(CreatePropertySheetPageW(&small), nullptr);
}

}  // namespace
