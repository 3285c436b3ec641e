// The modal dialog, the host sheet's pages and the plug-in's own sheet over
// the sample's page template, with controls of the test's own.
#include "DspDialogs.h"
#include "ToolTip.h"

#include <gtest/gtest.h>

#include "FrameworkTestSupport.h"
#include "Module.h"
#include "marking/SglHandler.h"
#include "stand/modules.h"
#include "win/prsht.h"

namespace Qvpf {
namespace {

using namespace Qvpf::Testing;
using ::testing::_;
using ::testing::Return;

// Shared by all test controls and cleared in SetUp. Entries read "name:Method" in call order, so
// comparing the whole vector also checks the order and that nothing else was called.
std::vector<std::string> g_calls;

// Records the calls a dialog or tab makes on its controls. Init leaves no entry, so the lists show
// only OnInit, Validate, Update and OnClose; the flag given at construction decides what Validate
// answers.
class NotingControl : public CCtrlBase {
 public:
  NotingControl(IDataMgr* data, HWND dialog, const std::string& name, bool valid)
      : CCtrlBase(nullptr, data, dialog, name, 0), valid_(valid) {}
  bool Init(CToolTip*) override { return true; }
  bool Validate(CMsgInfo&) override {
    g_calls.push_back(name_ + ":Validate");
    return valid_;
  }
  int OnClose(CMsgInfo&) override {
    g_calls.push_back(name_ + ":OnClose");
    return 0;
  }
  int OnInit(CMsgInfo&) override {
    g_calls.push_back(name_ + ":OnInit");
    return 0;
  }
  int Update(CMsgInfo&) override {
    g_calls.push_back(name_ + ":Update");
    return 0;
  }

 private:
  bool valid_;
};

// The controls a test lists, made where the layout's would be.
template <class Base>
class WithControls : public Base {
 public:
  using Base::Base;
  // Runs during WM_INITDIALOG, so a test has to fill the list before it opens the dialog or makes
  // the page.
  void CreateControls() override {
    g_calls.push_back(this->GetName() + ":CreateControls");
    for (auto& [name, valid] : controls)
      this->AddControl(new NotingControl(this->GetDataMgr(), this->GetWindow(), name, valid));
  }
  std::vector<std::pair<std::string, bool>> controls;
};

// The sheet callback of the print system, as a record.
struct HostCall {
  UINT function;
  LPARAM first, second;
  PROPSHEETPAGEW page{};
};
std::vector<HostCall> g_host;
// Stands for the page handle the host returns when a page is added. The value is arbitrary and
// never dereferenced.
LONG_PTR g_hostAnswer = 0x51;
HANDLE const kHostSheet = reinterpret_cast<HANDLE>(0x7700);

LONG_PTR HostCallback(HANDLE sheet, UINT function, LPARAM first, LPARAM second) {
  EXPECT_EQ(sheet, kHostSheet);
  HostCall call{function, first, second};
  // Copied during the call, because CreatePage describes the page in a local variable that is gone
  // afterwards. For other functions the first argument is a handle, not a description, and must
  // not be read through.
  if (function == 1 && first) call.page = *reinterpret_cast<const PROPSHEETPAGEW*>(first);
  g_host.push_back(call);
  return function == 1 ? g_hostAnswer : 1;
}

class SheetHost : public TestHost {
 public:
  // Adds the sheet handle and callback that the plain host_ lacks. The kind decides whether an
  // apply asks the marking handler.
  explicit SheetHost(LONG kind) : TestHost(kind) {
    commonSheet_ = kHostSheet;
    callback_ = &HostCallback;
  }
};

class DialogsTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    g_calls.clear();
    g_host.clear();
    g_hostAnswer = 0x51;
    world_.elements["DLG_Test"] = Element{2, 3001};
    world_.elements["TAB_Test"] = Element{1, 3001};
    world_.elements["PAGE_Test"] = Element{4, 3001};
    world_.elements["SHEET_Test"] = Element{3, 3001};
    ON_CALL(world_.data, GetModule(_, _, _, _))
        .WillByDefault([this](const std::u16string& libs, WORD id, LPCWSTR type, DWORD) -> HMODULE {
          // The type is noted as a number: RT_DIALOG is 5, so a request for template 3001 reads
          // "3001/5".
          modulesAsked.push_back(std::to_string(id) + "/" + std::to_string(reinterpret_cast<uintptr_t>(type)));
          return libs == u"QVSRES.DLL" && id == 3001 ? module_ : nullptr;
        });
    // PLUGIN.DLL gives the plug-in module a manifest to make a context from; BARE.DLL is a copy of
    // the resource library and serves the tests that run without one.
    Stand::WriteFile(Stand::MachinePath("drive_c/Drv/PLUGIN.DLL"), Stand::ReadFile(QV_PLUGIN_MANIFEST));
    Stand::WriteFile(Stand::MachinePath("drive_c/Drv/BARE.DLL"), Stand::ReadFile(std::string(QV_SAMPLE_PRINTER_DIR) + "/QVSRES.DLL"));
    SetPluginModulePathForTest(u"C:\\Drv\\PLUGIN.DLL");
  }
  void TearDown() override {
    // The path is set for the whole process, so it is reset here to keep it from reaching the next
    // test.
    SetPluginModulePathForTest(u"");
    PageTest::TearDown();
  }
  static HANDLE CurrentContext() {
    // Stays null when no context is active, which is what the tests expect outside a dialog call.
    HANDLE h = nullptr;
    GetCurrentActCtx(&h);
    return h;
  }
  // A notification as the sheet sends it to a page made on the template.
  static INT_PTR Notify(HWND page, UINT code) {
    // Goes through the window and its dialog procedure, unlike the notification table, which calls
    // DispatchMessage on the tab directly.
    PSHNOTIFY n{};
    n.hdr.hwndFrom = GetParent(page);
    n.hdr.code = code;
    return SendMessageW(page, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n));
  }
  std::vector<std::string> modulesAsked;
};

// ---- tool tips ----

TEST_F(DialogsTest, ToolTipsAreMadeOnlyInsideThePluginContext) {
  CToolTip made;
  ASSERT_TRUE(made.Create(top_, 256));
  EXPECT_NE(made.GetWindow(), nullptr);
  EXPECT_EQ(CurrentContext(), nullptr);
  // From here activation fails, so Create has to refuse and leave no window behind. The setting is
  // undone before the test ends, as it would affect later activations too.
  Stand::SetActCtxActivationFails(ERROR_ACCESS_DENIED);
  CToolTip refused;
  EXPECT_FALSE(refused.Create(top_, 256));
  Stand::SetActCtxActivationFails(0);
  EXPECT_EQ(refused.GetWindow(), nullptr);
}

// ---- modal dialog ----

TEST_F(DialogsTest, OpenRunsTheTemplateOfItsLibraryInsideThePluginContext) {
  WithControls<CDspDlg> dialog(&host_, &world_.data, "DLG_Test", true);
  // Differs from the default on purpose: the step below sees "Millimeter" only if opening the
  // dialog put the units back.
  world_.values["Units"] = "Inches";
  world_.features["Units"].attributes["DefaultOption"] = {"Millimeter"};
  dialog.SetParentWindow(top_);
  HANDLE during = nullptr;
  HWND shown = nullptr;
  // Open blocks until the dialog ends, so whatever has to happen while it is up is scripted
  // beforehand. The context and window are kept for the checks after the return.
  Stand::Ui::ScriptSteps({Stand::Ui::CallStep([&](HWND d) {
                            during = CurrentContext();
                            shown = d;
                            EXPECT_EQ(GetParent(d), top_);
                            EXPECT_EQ(world_.values["CurrentDisplay"], "DLG_Test");
                            EXPECT_EQ(world_.values["Units"], "Millimeter");
                            SendMessageW(d, WM_COMMAND, IDOK, 0);
                          })});
  EXPECT_EQ(dialog.Open(), IDOK);
  EXPECT_NE(during, nullptr);
  EXPECT_NE(during, INVALID_HANDLE_VALUE);
  EXPECT_EQ(CurrentContext(), nullptr);
  EXPECT_EQ(modulesAsked, (std::vector<std::string>{"3001/5"}));
  EXPECT_EQ(dialog.GetWindow(), shown);
  // Shows that the step really ran; otherwise the expectations inside it could be skipped
  // unnoticed.
  EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);
}

TEST_F(DialogsTest, AFailedActivationShowsNothingAndKeepsTheError) {
  WithControls<CDspDlg> dialog(&host_, &world_.data, "DLG_Test", true);
  Stand::SetActCtxActivationFails(ERROR_ACCESS_DENIED);
  // Cleared so that the error read after Open can only come from the failed activation.
  SetLastError(0);
  EXPECT_EQ(dialog.Open(), -1);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  Stand::SetActCtxActivationFails(0);
  EXPECT_EQ(dialog.GetWindow(), nullptr);
  // Not even CreateControls was called, so the dialog never reached its initialisation.
  EXPECT_TRUE(g_calls.empty());
}

TEST_F(DialogsTest, WithoutAManifestTheDialogRunsAsItIs) {
  SetPluginModulePathForTest(u"C:\\Drv\\BARE.DLL");
  WithControls<CDspDlg> dialog(&host_, &world_.data, "DLG_Test", true);
  Stand::Ui::ScriptSteps({Stand::Ui::CallStep([&](HWND d) {
    EXPECT_EQ(CurrentContext(), nullptr);
    SendMessageW(d, WM_COMMAND, IDCANCEL, 0);
  })});
  EXPECT_EQ(dialog.Open(), IDCANCEL);
}

TEST_F(DialogsTest, OkWithARefusingControlStaysOpenAndCancelClosesEveryControl) {
  WithControls<CDspDlg> dialog(&host_, &world_.data, "DLG_Test", true);
  // B refuses in the middle: OK asks A and B and stops, so C is never validated, while Cancel
  // closes all three.
  dialog.controls = {{"A", true}, {"B", false}, {"C", true}};
  Stand::Ui::ScriptSteps({Stand::Ui::CallStep([&](HWND d) {
                            // Drops the entries from creation and initialisation, leaving only
                            // what OK causes.
                            g_calls.clear();
                            SendMessageW(d, WM_COMMAND, IDOK, 0);
                          }),
                          Stand::Ui::CallStep([&](HWND d) {
                            // The window still exists after the refused OK, and this second step
                            // can end it with Cancel.
                            EXPECT_TRUE(IsWindow(d));
                            EXPECT_EQ(g_calls, (std::vector<std::string>{"A:Validate", "B:Validate"}));
                            g_calls.clear();
                            SendMessageW(d, WM_COMMAND, IDCANCEL, 0);
                          })});
  EXPECT_EQ(dialog.Open(), IDCANCEL);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"A:OnClose", "B:OnClose", "C:OnClose"}));
}

TEST_F(DialogsTest, InitDialogMakesTheControlsAndAnswersTheirInitialisation) {
  WithControls<CDspDlg> dialog(&host_, &world_.data, "DLG_Test", true);
  dialog.controls = {{"A", true}};
  EXPECT_CALL(world_.data, RefreshFeatureActions()).Times(1);
  // Ends the dialog without going through OnOK, which is why no "A:Validate" appears in the list.
  Stand::Ui::ScriptSteps({Stand::Ui::EndStep(IDOK)});
  EXPECT_EQ(dialog.Open(), IDOK);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"DLG_Test:CreateControls", "A:OnInit"}));
}

// ---- host sheet pages ----

TEST_F(DialogsTest, CreatePageAddsTheDescriptionThroughTheHostCallback) {
  SheetHost host(1);
  CDspTab tab(&host, &world_.data, "TAB_Test", true);
  EXPECT_EQ(tab.CreatePage(), 0x51);
  ASSERT_EQ(g_host.size(), 1u);
  EXPECT_EQ(g_host[0].function, 1u);
  EXPECT_EQ(g_host[0].second, 0);
  const PROPSHEETPAGEW& page = g_host[0].page;
  EXPECT_EQ(page.dwSize, sizeof(PROPSHEETPAGEW));
  // The literal sizes pin the structure's layout for 64-bit and 32-bit builds, which a comparison
  // with sizeof alone would not do.
  EXPECT_EQ(page.dwSize, sizeof(void*) == 8 ? 104u : 56u);
  EXPECT_EQ(page.dwFlags, static_cast<DWORD>(PSP_USETITLE | PSP_USEFUSIONCONTEXT));
  EXPECT_EQ(page.hInstance, module_);
  EXPECT_EQ(page.pszTemplate, MAKEINTRESOURCEW(3001));
  EXPECT_EQ(page.pfnDlgProc, &DspPageProc);
  // The pointer has to be the CDspBasic one, since that is the type CreatePage stores in lParam.
  EXPECT_EQ(page.lParam, reinterpret_cast<LPARAM>(static_cast<CDspBasic*>(&tab)));
  EXPECT_EQ(page.hActCtx, tab.ActivationContext());
  EXPECT_NE(page.hActCtx, INVALID_HANDLE_VALUE);
  EXPECT_EQ(tab.GetPageHandle(), reinterpret_cast<HANDLE>(0x51));
}

TEST_F(DialogsTest, APageWithoutContextIsStillAddedAndWithoutCallbackNothingIsCalled) {
  SetPluginModulePathForTest(u"C:\\Drv\\BARE.DLL");
  SheetHost host(1);
  CDspTab tab(&host, &world_.data, "TAB_Test", true);
  EXPECT_EQ(tab.CreatePage(), 0x51);
  ASSERT_EQ(g_host.size(), 1u);
  // Without a manifest there is no context, so the fusion flag must be absent while the page is
  // added all the same.
  EXPECT_EQ(g_host[0].page.dwFlags, static_cast<DWORD>(PSP_USETITLE));
  EXPECT_EQ(tab.ActivationContext(), INVALID_HANDLE_VALUE);

  g_host.clear();
  // Uses host_, which has no callback: CreatePage answers 0 and the page handle stays null.
  CDspTab orphan(&host_, &world_.data, "TAB_Test", true);
  EXPECT_EQ(orphan.CreatePage(), 0);
  EXPECT_TRUE(g_host.empty());
  EXPECT_EQ(orphan.GetPageHandle(), nullptr);
}

// A marking handler the test decides (the working one is inert here).
class FakeMarking : public CSglHandler {
 public:
  // The base gets null for both arguments; the two methods OnApply asks are overridden with fixed
  // answers. A query result of 0 refuses the apply.
  FakeMarking(bool enabled, int query) : CSglHandler(nullptr, nullptr), enabled_(enabled), query_(query) {}
  bool IsEnabled() override { return enabled_; }
  int Query(HWND) override { return query_; }

 private:
  bool enabled_;
  int query_;
};

class TestTab : public WithControls<CDspTab> {
 public:
  using WithControls<CDspTab>::WithControls;
  // By default the handler is disabled and would agree, so tests that are not about marking are
  // unaffected by it.
  bool markingEnabled = false;
  int markingQuery = 1;

 protected:
  std::unique_ptr<CSglHandler> MakeMarkingHandler() override {
    return std::make_unique<FakeMarking>(markingEnabled, markingQuery);
  }
};

// A page on the template inside a stand-in sheet window that notes the
// PSM_CHANGED it receives.
std::vector<std::string> g_sheetMessages;
LRESULT CALLBACK SheetProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  // MakePage makes this window the parent of the page, so the PSM_CHANGED a tab sends to its
  // parent arrives here.
  if (m == PSM_CHANGED) g_sheetMessages.push_back("PSM_CHANGED");
  return DefWindowProcW(h, m, w, l);
}

class PagesTest : public DialogsTest {
 protected:
  void SetUp() override {
    DialogsTest::SetUp();
    g_sheetMessages.clear();
    WNDCLASSW wc{};
    wc.lpfnWndProc = &SheetProc;
    wc.lpszClassName = u"QvTestSheet";
    // Every test of this fixture registers the same class name. A repeated registration fails
    // without harm, because the class from the first one is still there for CreateWindowExW.
    RegisterClassW(&wc);
    sheet_ = CreateWindowExW(0, u"QvTestSheet", u"", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480, nullptr, nullptr,
                             nullptr, nullptr);
  }
  void TearDown() override {
    // Destroyed before the base fixture goes, while the mocks the pages refer to still exist.
    if (sheet_) DestroyWindow(sheet_);
    DialogsTest::TearDown();
  }
  // A page window that goes before the tab object it points at, also when an
  // assertion leaves the test early: the sheet's destruction in TearDown
  // would otherwise run the page's procedure over a dead tab.
  class ScopedPage {
   public:
    explicit ScopedPage(HWND window) : window_(window) {}
    // Copying is ruled out so that only one object is responsible for destroying the window.
    ScopedPage(const ScopedPage&) = delete;
    ScopedPage& operator=(const ScopedPage&) = delete;
    ~ScopedPage() {
      // Tests often destroy the page themselves, so the handle is checked before it is used again.
      if (window_ && IsWindow(window_)) DestroyWindow(window_);
    }
    operator HWND() const { return window_; }

   private:
    HWND window_;
  };
  HWND MakePage(CDspTab& tab) {
    // Mimics a property sheet, which passes the page description as the WM_INITDIALOG parameter. A
    // local is enough, because CreateDialogParamW delivers that message before it returns.
    PROPSHEETPAGEW desc{};
    desc.dwSize = sizeof desc;
    desc.lParam = reinterpret_cast<LPARAM>(static_cast<CDspBasic*>(&tab));
    return CreateDialogParamW(module_, MAKEINTRESOURCEW(3001), sheet_, &DspPageProc, reinterpret_cast<LPARAM>(&desc));
  }
  HWND sheet_ = nullptr;
};

// One notification and its expected outcome. The first fields set up the control, the marking
// handler and the sheet kind; the rest give the return value, the DWLP_MSGRESULT value, whether
// the host was told the result, and the control calls in order.
struct NotifyCase {
  const char* name;
  UINT code;
  bool valid;
  bool marking;
  int markingQuery;
  LONG sheetKind;
  INT_PTR result;
  LONG_PTR msgResult;  // -1: not checked
  bool reported;
  std::vector<std::string> calls;
};

TEST_F(PagesTest, NotificationsTable) {
  // The marking rows show the order inside OnApply. With a query of 0 on kind 1 the call list is
  // empty, since the refusal comes before validation; the same handler on kind 2 is not asked, and
  // A is validated as usual.
  const NotifyCase cases[] = {
      {"set active", PSN_SETACTIVE, true, false, 1, 1, 1, -1, false, {"A:OnInit"}},
      {"kill active refused", PSN_KILLACTIVE, false, false, 1, 1, 1, 1, false, {"A:Validate"}},
      {"kill active", PSN_KILLACTIVE, true, false, 1, 1, 0, -1, false, {"A:Validate", "A:OnClose"}},
      {"apply refused", PSN_APPLY, false, false, 1, 1, 2, PSNRET_INVALID, false, {"A:Validate"}},
      {"apply", PSN_APPLY, true, false, 1, 1, 0, PSNRET_NOERROR, true, {"A:Validate"}},
      {"apply, marking refuses", PSN_APPLY, true, true, 0, 1, 1, PSNRET_INVALID_NOCHANGEPAGE, false, {}},
      {"apply, marking accepts", PSN_APPLY, true, true, 1, 1, 0, PSNRET_NOERROR, true, {"A:Validate"}},
      {"apply, device sheet skips marking", PSN_APPLY, true, true, 0, 2, 0, PSNRET_NOERROR, true, {"A:Validate"}},
      {"reset", PSN_RESET, true, false, 1, 1, 0, -1, false, {}},
      {"query cancel", PSN_QUERYCANCEL, true, false, 1, 1, 0, -1, false, {"A:OnClose"}},
  };
  for (const NotifyCase& c : cases) {
    SCOPED_TRACE(c.name);
    SheetHost host(c.sheetKind);
    TestTab tab(&host, &world_.data, "TAB_Test", true);
    tab.controls = {{"A", c.valid}};
    tab.markingEnabled = c.marking;
    tab.markingQuery = c.markingQuery;
    // Different from the default answer, so the handle checked further down must be the one this
    // tab received.
    g_hostAnswer = 0x61;
    ASSERT_EQ(tab.CreatePage(), 0x61);
    // Declared after the tab and therefore destroyed before it, even when an assertion leaves the
    // loop early.
    ScopedPage page(MakePage(tab));
    ASSERT_NE(page, nullptr);
    // Adding the page and creating its window have already made entries; only the notification's
    // own effects are to be compared.
    g_calls.clear();
    g_host.clear();
    world_.values.erase("CurrentDisplay");
    // PSNRET_NOERROR is 0, the value a new window would hold anyway. Starting from 77 proves that
    // the handler wrote the result.
    SetWindowLongPtrW(page, DWLP_MSGRESULT, 77);
    CMsgInfo message(WM_NOTIFY, 0, 0, page);
    PSHNOTIFY n{};
    n.hdr.hwndFrom = sheet_;
    n.hdr.code = c.code;
    CMsgInfo info(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n), page);
    EXPECT_EQ(tab.DispatchMessage(info), c.result);
    if (c.msgResult >= 0) {
      EXPECT_EQ(GetWindowLongPtrW(page, DWLP_MSGRESULT), c.msgResult);
    }
    if (c.reported) {
      // The reported result is function 9 with the page handle from CreatePage and the OK value 1.
      ASSERT_EQ(g_host.size(), 1u);
      EXPECT_EQ(g_host[0].function, 9u);
      EXPECT_EQ(g_host[0].first, 0x61);
      EXPECT_EQ(g_host[0].second, 1);
    } else {
      EXPECT_TRUE(g_host.empty());
    }
    if (c.code == PSN_SETACTIVE) {
      EXPECT_EQ(world_.values["CurrentDisplay"], "TAB_Test");
    }
    EXPECT_EQ(g_calls, c.calls);
    DestroyWindow(page);
  }
}

// A unit the user picked on a tab lasts while the tab is in front: coming to
// the tab and leaving it put the default back, a refused leave does not.
TEST_F(PagesTest, TheUnitsGoBackToTheirDefaultWhenATabComesToTheFrontOrIsLeft) {
  world_.features["Units"].attributes["DefaultOption"] = {"Millimeter"};
  const struct {
    const char* name;
    UINT code;
    bool valid;
    const char* units;
  } rows[] = {
      {"set active", PSN_SETACTIVE, true, "Millimeter"},
      {"kill active", PSN_KILLACTIVE, true, "Millimeter"},
      {"kill active refused", PSN_KILLACTIVE, false, "Inches"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SheetHost host(1);
    TestTab tab(&host, &world_.data, "TAB_Test", true);
    tab.controls = {{"A", row.valid}};
    ScopedPage page(MakePage(tab));
    ASSERT_NE(page, nullptr);
    // Set after the page was made, so only the notification can change it.
    world_.values["Units"] = "Inches";
    Notify(page, row.code);
    EXPECT_EQ(world_.values["Units"], row.units);
    DestroyWindow(page);
  }
}

TEST_F(PagesTest, TheInitDialogPreparesTheSheetOnceAndMakesTheControlsWithoutLoadingThem) {
  SheetHost host(1);
  TestTab tab(&host, &world_.data, "TAB_Test", true);
  tab.controls = {{"A", true}};
  HANDLE printer = reinterpret_cast<HANDLE>(0x4242);
  ON_CALL(world_.data, GetPrinterHandle()).WillByDefault(Return(printer));
  // The first page finds the settings not loaded and therefore triggers exactly one LoadSettings.
  EXPECT_CALL(world_.data, IsSettingsLoaded()).WillOnce(Return(false));
  // A load of the host kind's store, never a write of the user's settings.
  EXPECT_CALL(world_.data, LoadSettings(printer, _, true)).Times(1);
  EXPECT_CALL(world_.data, StoreSettings(_, _)).Times(0);
  ScopedPage page(MakePage(tab));
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(host.SheetWindow(), page);
  // No "A:OnInit" here: a page loads its controls only when it is activated.
  EXPECT_EQ(g_calls, (std::vector<std::string>{"TAB_Test:CreateControls"}));

  // A second page on the same host finds the settings loaded. It neither loads again nor replaces
  // the first page as the host's sheet window.
  TestTab second(&host, &world_.data, "TAB_Test", true);
  EXPECT_CALL(world_.data, IsSettingsLoaded()).WillOnce(Return(true));
  ScopedPage other(MakePage(second));
  EXPECT_EQ(host.SheetWindow(), page);
  DestroyWindow(other);
  DestroyWindow(page);
}

TEST_F(PagesTest, AnUpdateOnAHostTabMarksTheSheetChangedBeforeTheRefresh) {
  SheetHost host(1);
  TestTab tab(&host, &world_.data, "TAB_Test", true);
  tab.controls = {{"A", true}};
  ScopedPage page(MakePage(tab));
  g_calls.clear();
  SendMessageW(page, kMsgUpdateAll, 0, 0);
  EXPECT_EQ(g_sheetMessages, (std::vector<std::string>{"PSM_CHANGED"}));
  EXPECT_EQ(g_calls, (std::vector<std::string>{"A:Update"}));
  EXPECT_EQ(world_.values["CurrentDisplay"], "TAB_Test");
  DestroyWindow(page);

  // A page of the plug-in's own sheet refreshes its controls too, but must not send PSM_CHANGED to
  // its parent.
  WithControls<CDspPropPage> own(&host, &world_.data, "PAGE_Test", true);
  own.controls = {{"B", true}};
  ScopedPage ownPage(MakePage(own));
  g_calls.clear();
  g_sheetMessages.clear();
  SendMessageW(ownPage, kMsgUpdateAll, 0, 0);
  EXPECT_TRUE(g_sheetMessages.empty());
  EXPECT_EQ(g_calls, (std::vector<std::string>{"B:Update"}));
  DestroyWindow(ownPage);
}

TEST_F(PagesTest, AnOwnSheetPageAppliesWithoutTheHost) {
  SheetHost host(1);
  for (bool valid : {false, true}) {
    WithControls<CDspPropPage> page(&host, &world_.data, "PAGE_Test", true);
    page.controls = {{"A", valid}};
    ScopedPage window(MakePage(page));
    // The host has a working callback here, so an empty record afterwards means the page chose not
    // to call it.
    g_host.clear();
    PSHNOTIFY n{};
    n.hdr.code = PSN_APPLY;
    CMsgInfo info(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n), window);
    EXPECT_EQ(page.DispatchMessage(info), valid ? 0 : 2);
    EXPECT_EQ(GetWindowLongPtrW(window, DWLP_MSGRESULT), valid ? PSNRET_NOERROR : PSNRET_INVALID);
    EXPECT_TRUE(g_host.empty());
    DestroyWindow(window);
  }
}

// ---- the plug-in's own sheet ----

TEST_F(DialogsTest, ASheetShowsItsPagesInDescendantOrderAndStartsAtTheNamedPage) {
  world_.elements["PAGE_Two"] = Element{4, 3001};
  world_.elements["GRP_NotAPage"] = Element{6, 0};
  // The group comes first in the list, so PAGE_Two is at position 2 among the elements but at
  // position 1 among the pages.
  ON_CALL(world_.data, EnumLayoutSorted("SHEET_Test", _, false))
      .WillByDefault([](const std::string&, std::list<std::string>& out, bool) {
        out = {"GRP_NotAPage", "PAGE_Test", "PAGE_Two"};
        return true;
      });
  CDspPropSheet sheet(&host_, &world_.data, "SHEET_Test", true);
  sheet.CreatePages();
  ASSERT_EQ(sheet.Pages().size(), 2u);
  EXPECT_EQ(sheet.Pages()[0]->GetName(), "PAGE_Test");
  EXPECT_EQ(sheet.Pages()[1]->GetName(), "PAGE_Two");
  // The position among the pages, not among every listed element.
  sheet.SetStartPage("PAGE_Two");
  EXPECT_EQ(sheet.StartPage(), 1u);
  // An unknown name gives the number of pages, here 2, which is one past the last index.
  sheet.SetStartPage("PAGE_Missing");
  EXPECT_EQ(sheet.StartPage(), 2u);
  sheet.SetStartPage("PAGE_Two");
  HANDLE during = nullptr;
  int pages = -1, current = -1;
  Stand::Ui::ScriptSteps({Stand::Ui::CallStep([&](HWND s) {
                            during = CurrentContext();
                            // Counts upwards until the sheet has no page for the index, which
                            // gives the number of pages actually shown.
                            pages = 0;
                            while (SendMessageW(s, PSM_INDEXTOPAGE, static_cast<WPARAM>(pages), 0)) ++pages;
                            current = static_cast<int>(SendMessageW(
                                s, PSM_HWNDTOINDEX, reinterpret_cast<WPARAM>(PropSheet_GetCurrentPageHwnd(s)), 0));
                          }),
                          Stand::Ui::ClickStep(IDOK)});
  EXPECT_EQ(sheet.Open(), IDOK);
  EXPECT_NE(during, nullptr);
  EXPECT_EQ(pages, 2);
  EXPECT_EQ(current, 1);
}

TEST_F(DialogsTest, ASheetWithoutPagesOpensEmptyAndAFailedSheetIsNoAcceptance) {
  // Succeeds without filling the list, so the sheet has no pages but can still be opened.
  ON_CALL(world_.data, EnumLayoutSorted(_, _, _)).WillByDefault(Return(true));
  CDspPropSheet sheet(&host_, &world_.data, "SHEET_Test", true);
  sheet.CreatePages();
  EXPECT_TRUE(sheet.Pages().empty());
  Stand::Ui::ScriptSteps({Stand::Ui::ClickStep(IDCANCEL)});
  EXPECT_EQ(sheet.Open(), IDCANCEL);

  Stand::SetActCtxActivationFails(ERROR_ACCESS_DENIED);
  // The failure value is non-zero as well and must not be taken for an accepted sheet.
  EXPECT_EQ(sheet.Open(), -1);
  Stand::SetActCtxActivationFails(0);
}

}  // namespace
}  // namespace Qvpf
