// Dialog objects and message routing: a page template made with the common
// dialog procedure; messages go through that procedure as the window system
// hands them (its answer, before DefDlgProcW turns it into DWLP_MSGRESULT).
#include "DspBasic.h"

#include <gtest/gtest.h>

#include "FrameworkTestSupport.h"
#include "SimpleControls.h"
#include "win/commctrl.h"

namespace Qvpf {
namespace {

using namespace Qvpf::Testing;

// Calls in the order they happened, as "name:operation". It is global because controls still write
// to it from their destructors, after a test body has ended; SetUp empties it for each test.
std::vector<std::string> g_calls;

// A control that answers what a test says and notes what it was asked.
class FakeControl : public CCtrlBase {
 public:
  FakeControl(CSystemUIInfo* owner, IDataMgr* data, HWND dialog, const std::string& name)
      : CCtrlBase(owner, data, dialog, name, 0) {}
  // AddControl calls this at once, so initResult has to be changed before the control is handed
  // over.
  bool Init(CToolTip* tip) override {
    gotTip = tip;
    return initResult;
  }
  int Note(const char* what, int answer) {
    g_calls.push_back(name_ + ":" + what);
    return answer;
  }
  int OnCommand(CMsgInfo&) override { return Note("OnCommand", answer); }
  int OnHScroll(CMsgInfo&) override { return Note("OnHScroll", answer); }
  int OnDrawItem(CMsgInfo&) override { return Note("OnDrawItem", answer); }
  int OnDateTimeChange(CMsgInfo&) override { return Note("OnDateTimeChange", answer); }
  int OnDeltaPos(CMsgInfo&) override { return Note("OnDeltaPos", answer); }
  int OnToolTipText(CMsgInfo&) override { return Note("OnToolTipText", answer); }
  int OnKeyDown(CMsgInfo&) override { return Note("OnKeyDown", answer); }
  int OnItemChanged(CMsgInfo&) override { return Note("OnItemChanged", answer); }
  int OnDblClk(CMsgInfo&) override { return Note("OnDblClk", answer); }
  int OnClick(CMsgInfo&) override { return Note("OnClick", answer); }
  int OnContextMenu(CMsgInfo&) override { return Note("OnContextMenu", answer); }
  // Answers a fixed 0, as InitControls does not use the result.
  int OnInit(CMsgInfo&) override { return Note("OnInit", 0); }
  int Update(CMsgInfo& m) override {
    // Two requests on the same record show that only one refresh is posted. The flag must be reset
    // before the queue is pumped: each refresh calls Update again, which would post another
    // without end.
    if (postTwice) {
      m.PostUpdateRequest();
      m.PostUpdateRequest();
    }
    return Note("Update", updateAnswer);
  }
  bool Validate(CMsgInfo&) override {
    // The answer passed to Note is discarded here; the valid field decides.
    Note("Validate", 0);
    return valid;
  }
  std::string GetHotKeyText() override { return hotKey; }
  // Leaves a trace of the deletion, so a test can tell that AddControl disposed of a refused
  // control.
  ~FakeControl() override { g_calls.push_back(name_ + ":deleted"); }

  // The answer given by the message handlers. Tests use values such as 3 to see whether it passes
  // through the procedure unchanged.
  int answer = 1;
  int updateAnswer = 0;
  bool initResult = true;
  bool valid = true;
  bool postTwice = false;
  std::string hotKey;
  // Stays null when AddControl decides against tips, and otherwise points to the dialog's own tool
  // tip.
  CToolTip* gotTip = nullptr;
};

class TestDialog : public CDspBasic {
 public:
  using CDspBasic::CDspBasic;
  INT_PTR CreatePage() override { return 0; }
  INT_PTR DispatchMessage(CMsgInfo& m) override {
    // Taken here because the base class has no case for it. The flag proves that the object
    // received the message, and 1 leaves the focus to the window system.
    if (m.message == WM_INITDIALOG) {
      initialised = true;
      return 1;
    }
    return CDspBasic::DispatchMessage(m);
  }
  // The dialog owns the control; the returned pointer and the entry in fakes are plain observers.
  // They are usable because a new FakeControl accepts Init by default.
  FakeControl* Add(const std::string& name) {
    auto* c = new FakeControl(owner_, data_, window_, name);
    fakes.push_back(c);
    AddControl(c);
    return c;
  }
  std::vector<FakeControl*> fakes;
  bool initialised = false;
};

class DspBasicTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    g_calls.clear();
    // The module holds the dialog templates, so it has to stay loaded while dialogs are created
    // from it.
    module_ = LoadSampleResources();
    ASSERT_NE(module_, nullptr);
    // The page templates are child windows: a top-level window holds them.
    top_ = CreateWindowExW(0, u"#32770", u"", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480, nullptr, nullptr, nullptr,
                           nullptr);
    // Template 3001: statics 101/103, combos 102/104/108/109, group 105,
    // radio buttons 106/107, check box 110.
    for (auto [name, id] : std::vector<std::pair<std::string, LONG>>{
             {"A", 102}, {"B", 104}, {"C", 108}, {"D", 109}, {"R", 106}, {"X", 110}})
      world_.elements[name] = Element{9, id, 0, "F" + name, "", {}};
    // The dialog's constructor reads this entry: 3001 becomes its resource id and "page" its help
    // topic.
    world_.elements["TAB_Test"] = Element{1, 3001, 0, "", "page", {}};
    // Each element that names a feature gets an empty one, for example "FA" for "A". The tab has
    // no feature and is skipped.
    for (const auto& [name, e] : world_.elements)
      if (!e.feature.empty()) world_.features[e.feature] = Feature{};
  }
  void TearDown() override {
    // The window goes first, since its slot points to the dialog object and messages sent during
    // destruction still reach it. The module is released after the windows made from its
    // templates.
    if (window_) DestroyWindow(window_);
    dialog_.reset();
    if (top_) DestroyWindow(top_);
    if (module_) FreeLibrary(module_);
    MachineTest::TearDown();
  }
  // Called by each test rather than by SetUp, so a test can alter the layout before the object is
  // built. CreateDialogParamW sends WM_INITDIALOG before it returns, so the object is already
  // attached afterwards.
  void Open() {
    dialog_ = std::make_unique<TestDialog>(&host_, &world_.data, "TAB_Test", true);
    window_ = CreateDialogParamW(module_, MAKEINTRESOURCEW(3001), top_, &DspDialogProc,
                                 reinterpret_cast<LPARAM>(dialog_.get()));
    ASSERT_NE(window_, nullptr);
  }
  HWND Item(int id) { return GetDlgItem(window_, id); }

  FakeWorld world_;
  TestHost host_;
  HMODULE module_ = nullptr;
  std::unique_ptr<TestDialog> dialog_;
  HWND window_ = nullptr;
  HWND top_ = nullptr;
};

TEST_F(DspBasicTest, NothingIsRoutedBeforeTheObjectArrivesAndItIsKeptInTheUserSlot) {
  // A dialog whose WM_INITDIALOG carries no object answers 0 to everything.
  HWND bare = CreateDialogParamW(module_, MAKEINTRESOURCEW(3001), top_, &DspDialogProc, 0);
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(GetWindowLongPtrW(bare, DWLP_USER), 0);
  // The slot was never filled, so the request ends in the procedure.
  EXPECT_EQ(SendMessageW(bare, kMsgHotKeyTable, 0, 0), 0);
  DestroyWindow(bare);
  // Straight calls of the procedure before any WM_INITDIALOG.
  HWND plain = CreateWindowExW(0, u"#32770", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(DspDialogProc(plain, WM_COMMAND, 102, 0), 0);
  EXPECT_EQ(DspDialogProc(plain, WM_INITDIALOG, 0, 0), 0);
  // The page procedure must check lParam before reading the page description through it.
  EXPECT_EQ(DspPageProc(plain, WM_INITDIALOG, 0, 0), 0);
  DestroyWindow(plain);

  Open();
  EXPECT_TRUE(dialog_->initialised);
  EXPECT_EQ(GetWindowLongPtrW(window_, DWLP_USER), reinterpret_cast<LONG_PTR>(dialog_.get()));
  EXPECT_EQ(dialog_->GetWindow(), window_);
  EXPECT_EQ(dialog_->GetResourceId(), 3001);
  EXPECT_EQ(dialog_->GetHelpTopic(), "page");
  // Proves that attaching also created the tool tip window.
  EXPECT_NE(dialog_->ToolTip().GetWindow(), nullptr);
}

TEST_F(DspBasicTest, PageProcedureTakesTheObjectFromThePageDescription) {
  // Repeats the beginning of the system's page description locally, so the test does not depend on
  // the private structure used by the procedure.
  struct {
    DWORD dwSize, dwFlags;
    HINSTANCE hInstance;
    LPCWSTR tmpl;
    HICON icon;
    LPCWSTR title;
    DLGPROC proc;
    LPARAM lParam;
  } page{};
  TestDialog d(&host_, &world_.data, "TAB_Test", true);
  // The object sits inside the description, while the window is created with a pointer to the
  // description itself.
  page.lParam = reinterpret_cast<LPARAM>(&d);
  HWND w = CreateDialogParamW(module_, MAKEINTRESOURCEW(3001), top_, &DspPageProc, reinterpret_cast<LPARAM>(&page));
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(d.initialised);
  EXPECT_EQ(GetWindowLongPtrW(w, DWLP_USER), reinterpret_cast<LONG_PTR>(&d));
  // Destroyed before the end of the scope, because d lives on the stack and the window still
  // points to it.
  DestroyWindow(w);
}

TEST_F(DspBasicTest, DispatchTable) {
  Open();
  FakeControl* a = dialog_->Add("A");
  FakeControl* b = dialog_->Add("B");
  // A nonzero answer, so that the 0 expected below can only come from the dispatch table.
  a->answer = b->answer = 1;
  // Commands and scrolls answer 0 whatever the control said.
  EXPECT_EQ(DspDialogProc(window_, WM_COMMAND, MAKEWPARAM(102, BN_CLICKED), reinterpret_cast<LPARAM>(Item(102))), 0);
  // Scroll messages give FindControl no item id, so B is found by its window in lParam.
  EXPECT_EQ(DspDialogProc(window_, WM_HSCROLL, 0, reinterpret_cast<LPARAM>(Item(104))), 0);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"A:OnCommand", "B:OnHScroll"}));
  // The refresh answers the OR of the controls' answers.
  a->updateAnswer = 1;
  b->updateAnswer = 4;
  // The two palette messages and the private refresh request share one case. Their expected answer
  // is 1 | 4 = 5.
  for (UINT m : {0x030Fu, 0x0311u, 0x8001u}) {
    g_calls.clear();
    // Set and verified anew in each round, so every one of the three messages must refresh the
    // actions exactly once.
    EXPECT_CALL(world_.data, RefreshFeatureActions()).Times(1);
    EXPECT_EQ(DspDialogProc(window_, m, 0, 0), 5) << m;
    EXPECT_EQ(g_calls, (std::vector<std::string>{"A:Update", "B:Update"})) << m;
    ::testing::Mock::VerifyAndClearExpectations(&world_.data);
  }
  // The hot-key table in list order; the request answers 0.
  a->hotKey = "C";
  b->hotKey = "AO";
  // UpdateHotKeyTable itself returns 1, but the table replaces that with 0; the stored value shows
  // that it ran.
  EXPECT_EQ(DspDialogProc(window_, 0x8004, 0, 0), 0);
  EXPECT_EQ(world_.values["HotKeyTable"], "CAO");
  // A message without a case falls through to 0.
  EXPECT_EQ(DspDialogProc(window_, WM_USER + 77, 0, 0), 0);
}

TEST_F(DspBasicTest, NotificationsByCodeReachTheOperationOfTheirName) {
  Open();
  FakeControl* a = dialog_->Add("A");
  a->answer = 3;
  struct Case {
    UINT code;
    const char* call;
  } cases[] = {{DTN_DATETIMECHANGE, "A:OnDateTimeChange"}, {TTN_GETDISPINFOW, "A:OnToolTipText"},
               {LVN_KEYDOWN, "A:OnKeyDown"},           {LVN_ITEMCHANGED, "A:OnItemChanged"},
               {NM_DBLCLK, "A:OnDblClk"},              {NM_CLICK, "A:OnClick"}};
  for (const Case& c : cases) {
    g_calls.clear();
    // One structure serves all codes, since only its leading header is read on the way to the
    // control.
    NMTTDISPINFOW n{};
    n.hdr.hwndFrom = Item(102);
    // The tool tip code is looked up by window, so idFrom carries the handle there and the item id
    // in the other cases.
    n.hdr.idFrom = c.code == TTN_GETDISPINFOW ? reinterpret_cast<UINT_PTR>(Item(102)) : 102;
    n.hdr.code = c.code;
    EXPECT_EQ(DspDialogProc(window_, WM_NOTIFY, 102, reinterpret_cast<LPARAM>(&n)), 3) << c.call;
    EXPECT_EQ(g_calls, std::vector<std::string>{c.call});
  }
  g_calls.clear();
  // A code of -12, written unsigned, has no case in OnNotify. The control exists and matches the
  // id, yet it must not be called.
  NMHDR other{Item(102), 102, 0U - 12U};
  EXPECT_EQ(DspDialogProc(window_, WM_NOTIFY, 102, reinterpret_cast<LPARAM>(&other)), 0);
  EXPECT_TRUE(g_calls.empty());
  // UDN_DELTAPOS -722: the first is swallowed and arms the variable.
  NMHDR spin{Item(102), 102, UDN_DELTAPOS};
  EXPECT_EQ(DspDialogProc(window_, WM_NOTIFY, 102, reinterpret_cast<LPARAM>(&spin)), 0);
  EXPECT_TRUE(g_calls.empty());
  EXPECT_EQ(world_.values["IsDeltaPosActive"], "True");
  // The same notification now passes, because the variable set by the first one is read as "True".
  EXPECT_EQ(DspDialogProc(window_, WM_NOTIFY, 102, reinterpret_cast<LPARAM>(&spin)), 3);
  EXPECT_EQ(g_calls, std::vector<std::string>{"A:OnDeltaPos"});
}

TEST_F(DspBasicTest, FindControlTakesTheIdByMessageAndTheEarlierControlWins) {
  Open();
  FakeControl* a = dialog_->Add("A");  // 102
  FakeControl* b = dialog_->Add("B");  // 104
  // WM_DRAWITEM: the id is wParam.
  CMsgInfo draw(WM_DRAWITEM, 104, 0, window_);
  EXPECT_EQ(dialog_->FindControl(draw), b);
  // WM_NOTIFY: idFrom; a null lParam gives no id.
  NMHDR n{nullptr, 102, NM_CLICK};
  // wParam names B on purpose: finding A shows that the id is taken from the header and not from
  // wParam.
  CMsgInfo notify(WM_NOTIFY, 104, reinterpret_cast<LPARAM>(&n), window_);
  EXPECT_EQ(dialog_->FindControl(notify), a);
  // Although wParam is 104, nothing is found, as a notification without a header has neither
  // window nor id.
  CMsgInfo nothing(WM_NOTIFY, 104, 0, window_);
  EXPECT_EQ(dialog_->FindControl(nothing), nullptr);
  // WM_COMMAND: the low word of wParam.
  CMsgInfo command(WM_COMMAND, MAKEWPARAM(104, 0x300), 0, window_);
  // The high word 0x300 is the notification code and must not disturb the id.
  EXPECT_EQ(dialog_->FindControl(command), b);
  // B's window with A's id: each control is tried by window and id before
  // the next, so the earlier one that matches either way wins.
  CMsgInfo both(WM_COMMAND, 102, reinterpret_cast<LPARAM>(Item(104)), window_);
  EXPECT_EQ(dialog_->FindControl(both), a);
  // No control has id 999, so A fails on both counts and B matches by its window.
  CMsgInfo byWindow(WM_COMMAND, 999, reinterpret_cast<LPARAM>(Item(104)), window_);
  EXPECT_EQ(dialog_->FindControl(byWindow), b);
  // Other messages carry no id.
  CMsgInfo other(WM_TIMER, 102, 0, window_);
  EXPECT_EQ(dialog_->FindControl(other), nullptr);
}

TEST_F(DspBasicTest, ContextMenuOverAHiddenChildResolvesToTheDialog) {
  Open();
  HWND combo = Item(102);
  POINT centre = Stand::Ui::CentreOf(combo);
  LPARAM at = MAKELPARAM(centre.x, centre.y);
  // Naming the dialog itself as the clicked window forces the lookup by position, with the point
  // in screen coordinates.
  CMsgInfo over(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(window_), at, window_);
  EXPECT_EQ(GetMessageSourceWindow(over), combo);
  ShowWindow(combo, SW_HIDE);
  // Hidden children are skipped and nothing else lies at that point, so the dialog is returned.
  EXPECT_EQ(GetMessageSourceWindow(over), window_);
  // The point still lies over the hidden combo box, but a child named in wParam is taken directly
  // and the position is not looked at.
  CMsgInfo clicked(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(Item(104)), at, window_);
  EXPECT_EQ(GetMessageSourceWindow(clicked), Item(104));
  // Routed to the control of the clicked window.
  dialog_->Add("B")->answer = 1;
  EXPECT_EQ(DspDialogProc(window_, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(Item(104)), at), 1);
  EXPECT_EQ(g_calls, std::vector<std::string>{"B:OnContextMenu"});
}

TEST_F(DspBasicTest, OneRefreshPerMessageIsPostedAndRunsWhenPumped) {
  Open();
  FakeControl* a = dialog_->Add("A");
  a->postTwice = true;
  CMsgInfo first(kMsgUpdateAll, 0, 0, window_);
  // The refresh itself posts; drain it, then look at one handler's posts.
  a->Update(first);
  // Reset before pumping, or the posted refresh would call Update and post the next one.
  a->postTwice = false;
  Stand::Ui::PumpUntilIdle();
  g_calls.clear();
  a->postTwice = true;
  CMsgInfo m(WM_COMMAND, 102, 0, window_);
  // Called directly instead of through the procedure, so whatever is in the queue comes from this
  // one record.
  a->Update(m);
  a->postTwice = false;
  auto queue = Stand::Ui::Queue();
  // Two requests on record m have left one message.
  ASSERT_EQ(queue.size(), 1u);
  EXPECT_EQ(queue[0].hwnd, window_);
  EXPECT_EQ(queue[0].message, 0x8001u);
  EXPECT_EQ(queue[0].wParam, 0u);
  EXPECT_EQ(queue[0].lParam, 0);
  EXPECT_FALSE(queue[0].input);
  // The refresh has been posted but has not run: the single entry is the direct call above.
  EXPECT_EQ(g_calls, std::vector<std::string>{"A:Update"});
  Stand::Ui::PumpUntilIdle();
  // Pumping delivers the refresh to the dialog procedure, which adds the second entry.
  EXPECT_EQ(g_calls, (std::vector<std::string>{"A:Update", "A:Update"}));
  EXPECT_TRUE(Stand::Ui::Queue().empty());
  // A record without a dialog posts nothing.
  CMsgInfo none(WM_COMMAND, 0, 0, nullptr);
  none.PostUpdateRequest();
  // The flag stays false because the null dialog is checked before anything is posted.
  EXPECT_FALSE(none.updatePosted);
}

TEST_F(DspBasicTest, ValidationStopsAtTheFirstRefusalAndFailedControlsNeverEnter) {
  Open();
  FakeControl* a = dialog_->Add("A");
  FakeControl* b = dialog_->Add("B");
  FakeControl* c = dialog_->Add("C");
  b->valid = false;
  CMsgInfo m(WM_COMMAND, 0, 0, window_);
  g_calls.clear();
  EXPECT_FALSE(dialog_->Validate(m));
  // C is not asked once B has refused.
  EXPECT_EQ(g_calls, (std::vector<std::string>{"A:Validate", "B:Validate"}));
  (void)a;
  (void)c;
  // A control whose Init fails is destroyed at once.
  auto* failing = new FakeControl(&host_, &world_.data, window_, "D");
  failing->initResult = false;
  g_calls.clear();
  dialog_->AddControl(failing);
  EXPECT_EQ(g_calls, std::vector<std::string>{"D:deleted"});
  // The refused control left no entry behind; A, B and C remain.
  EXPECT_EQ(dialog_->Controls().size(), 3u);
  // The tool tip goes to controls that want it.
  EXPECT_EQ(a->gotTip, &dialog_->ToolTip());
  world_.values["pfsst_UseToolTip"] = "Off";
  // With the user's setting off, the dialog's own answer decides. TestDialog does not override it,
  // so the control gets no tip.
  EXPECT_EQ(dialog_->Add("X")->gotTip, nullptr);
  EXPECT_FALSE(dialog_->IsToolTipEnabled());
}

TEST_F(DspBasicTest, InitControlsSetsTheInitialFocus) {
  Open();
  dialog_->Add("A");
  dialog_->Add("B");
  CMsgInfo m(WM_INITDIALOG, 0, 0, window_);
  g_calls.clear();
  // No focus name is set yet, so the window system is left to choose.
  EXPECT_EQ(dialog_->InitControls(m), 1);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"A:OnInit", "B:OnInit"}));
  dialog_->SetInitialFocus("B");
  // "B" resolves through the layout to item 104, and 0 reports that the focus has been placed.
  EXPECT_EQ(dialog_->InitControls(m), 0);
  EXPECT_EQ(GetFocus(), Item(104));
  // A name the layout does not know leaves the focus alone.
  dialog_->SetInitialFocus("NoSuchControl");
  EXPECT_EQ(dialog_->InitControls(m), 1);
}

TEST_F(DspBasicTest, SyncUnitsDefaultWritesOnlyADifferentReadableDefault) {
  // Needs no window: the function uses the dialog just to reach its data manager.
  TestDialog d(&host_, &world_.data, "TAB_Test", true);
  SyncUnitsDefault(d);  // neither readable
  EXPECT_TRUE(world_.writes.empty());
  world_.features["Units"].attributes["DefaultOption"] = {"Millimeter"};
  SyncUnitsDefault(d);  // the variable unreadable
  EXPECT_TRUE(world_.writes.empty());
  world_.values["Units"] = "Millimeter";
  // Default and variable are equal, so no write is recorded.
  SyncUnitsDefault(d);
  EXPECT_TRUE(world_.writes.empty());
  world_.values["Units"] = "Inches";
  SyncUnitsDefault(d);
  EXPECT_EQ(world_.writes, std::vector<std::string>{"Units=Millimeter"});
}

TEST_F(DspBasicTest, CreateControlsMakesWhatTheFactoryKnowsInLayoutOrder) {
  // Four names are listed, but two controls are expected: one for "X" and one for the radio group.
  world_.elements["TAB_Test"].children = {"X", "R_GROUP", "Unknown", "RB_Single"};
  world_.elements["X"].type = 18;
  // The group lists "R" as its child and shares the feature "FR", whose two options are defined
  // below.
  world_.elements["R_GROUP"] = Element{16, 105, 0, "FR", "", {"R"}};
  world_.elements["RB_Single"] = Element{17, 106, 0, "FR", "", {}};
  world_.features["FX"].options = {{"Off", u"Off", {}}, {"On", u"On", {}}};
  world_.features["FR"].options = {{"P", u"P", {}}, {"L", u"L", {}}};
  Open();
  dialog_->CreateControls();
  ASSERT_EQ(dialog_->Controls().size(), 2u);
  // The order of the results follows the list of children, so the check box made for "X" comes
  // first.
  EXPECT_NE(dynamic_cast<CCheckBox*>(dialog_->Controls()[0].get()), nullptr);
  EXPECT_NE(dynamic_cast<CRadioButtons_withGroupBox*>(dialog_->Controls()[1].get()), nullptr);
}

TEST_F(DspBasicTest, AnExceptionNeverLeavesTheProcedure) {
  Open();
  world_.elements.erase("A");
  // The routing asks the layout about "A" through the control's help.
  ON_CALL(world_.data, RefreshFeatureActions()).WillByDefault([] { throw std::runtime_error("boom"); });
  // The caught exception turns into an answer of 0, and the test itself going on shows that
  // nothing escaped.
  EXPECT_EQ(DspDialogProc(window_, kMsgUpdateAll, 0, 0), 0);
}

}  // namespace
}  // namespace Qvpf
