// The watermark tabs' own behaviour over settings held in maps and a real
// user store: the check when a tab comes to the front, Delete dimmed for
// predefined watermarks, the list's double click and its question about
// emphasised printing, the summary's menu and text, New on a full list and
// the Defaults of the edit dialog's scope.
#include <gtest/gtest.h>

#include "FrameworkTestSupport.h"
#include "NamedDialogs.h"
#include "WmTabControls.h"
#include "WmEditTestSupport.h"
#include "stand/script.h"

namespace Qvpf {
namespace {

using namespace Qvpf::WmTesting;

// Fixture that answers resource lookups from memory and opens a real parent window, so that the
// controls under test find, enable and focus real child windows. A test names a control in items_,
// creates its window with Child under the same id, scripts the answers to coming message boxes,
// runs the control and then compares Captions and the model.
class WmTabControlsTest : public WatermarkEditTest {
 protected:
  void SetUp() override {
    WatermarkEditTest::SetUp();
    using S = const std::string&;
    // Each string reads as "#" and its id, so a test recognises a message box by its caption:
    // "#4061" is the box titled with string 4061, whatever the language.
    ON_CALL(data_, LoadStringFromDlls(_, _, _)).WillByDefault([](const std::u16string&, UINT id, std::u16string& out) {
      out = u"#" + Utf8ToWide(std::to_string(id));
      return true;
    });
    ON_CALL(data_, GetLayoutAttribute(_, _)).WillByDefault([](S, std::u16string& out) {
      out = u"QVSRES.DLL";
      return true;
    });
    // Only the "Resource" attribute of a name held in items_ yields an id. Any other request gives
    // id 0 and false, which is how a test makes a control absent from the layout.
    ON_CALL(data_, GetResource(_, _, _, _)).WillByDefault([this](S e, S attr, std::u16string& libs, LONG& id) {
      libs = u"QVSRES.DLL";
      auto it = items_.find(e);
      id = attr == "Resource" && it != items_.end() ? it->second : 0;
      return id != 0;
    });
    ON_CALL(data_, GetFeatureDisplayName(_, _)).WillByDefault([](S f, std::u16string& out) {
      out = Utf8ToWide(f);
      return true;
    });
    window_ = CreateWindowExW(0, u"#32770", u"", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr, nullptr,
                              nullptr);
    // Empties the record of message boxes, so the first Captions call of a test reports only what
    // that test raised.
    Stand::TakeMessageBoxes();
  }
  void TearDown() override {
    // Destroying the parent also destroys its child windows, so tests never release what Child
    // returns.
    if (window_) DestroyWindow(window_);
    WatermarkEditTest::TearDown();
  }
  HWND Child(int id, const char16_t* cls = u"Button") {
    // For a child window the menu parameter carries the control id. The cast through INT_PTR
    // widens the int to pointer size first.
    return CreateWindowExW(0, cls, u"", WS_CHILD | WS_VISIBLE, 10, 10, 80, 20, window_,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
  }
  // Takes the recorded boxes away as it reads them, so each call reports only those raised since
  // the last one, oldest first. An empty result means that nothing was asked in between.
  std::vector<std::u16string> Captions() {
    std::vector<std::u16string> c;
    for (const auto& b : Stand::TakeMessageBoxes()) c.push_back(b.caption);
    return c;
  }

  Qvpf::Testing::TestHost host_;
  HWND window_ = nullptr;
  // Layout name to control id. Erasing an entry takes the control out of the layout even while its
  // window still exists.
  std::map<std::string, LONG> items_;
};

// One running story: each step starts from the store and model the step before left behind, so the
// steps cannot be reordered.
TEST_F(WmTabControlsTest, ComingToTheFrontChecksTheSelectedWatermark) {
  CWaterMarkList& list = CWaterMarkList::GetInstance(&data_);
  // No watermark: nothing to ask.
  model_.wide["wmName"] = u"";
  CheckCurrentWatermark(&data_, window_);
  EXPECT_TRUE(Captions().empty());
  // Changed elsewhere: Cancel puts the stored definition back.
  StoreUser(list, data_, model_, u"Mine", "LeftTop");
  // StoreUser left "Mine" selected and equal to its definition; changing one setting by hand makes
  // the two differ.
  model_.narrow["wmPosition"] = "RightBottom";
  // The answer must be scripted before the call, because the box opens and closes inside it.
  Stand::ScriptMessageBoxAnswer(IDCANCEL);
  CheckCurrentWatermark(&data_, window_);
  EXPECT_EQ(Captions(), (std::vector<std::u16string>{u"#4061"}));
  EXPECT_EQ(model_.narrow["wmPosition"], "LeftTop");
  // OK stores the current settings.
  model_.narrow["wmPosition"] = "RightBottom";
  Stand::ScriptMessageBoxAnswer(IDOK);
  CheckCurrentWatermark(&data_, window_);
  EXPECT_EQ(Captions(), (std::vector<std::u16string>{u"#4061"}));
  EXPECT_FALSE(list.IsCurrentModified(&data_));
  // Storing made the definition equal to the current settings, so the same check now passes
  // without a question.
  CheckCurrentWatermark(&data_, window_);
  EXPECT_TRUE(Captions().empty());
  // Gone from both stores: stored again while there is room.
  ASSERT_EQ(CWaterMarkUserDef::GetInstance(&data_).Delete(u"Mine"), S_OK);
  // Only the store loses "Mine"; the model still names it, which leaves a selection that no store
  // holds.
  Stand::ScriptMessageBoxAnswer(IDOK);
  CheckCurrentWatermark(&data_, window_);
  EXPECT_EQ(Captions(), (std::vector<std::u16string>{u"#4063"}));
  EXPECT_TRUE(list.IsUserDefined(u"Mine"));
  // ... and dropped when the list is full.
  ASSERT_EQ(CWaterMarkUserDef::GetInstance(&data_).Delete(u"Mine"), S_OK);
  // Ten user watermarks fill the list. StoreUser also selects what it stores, so the name has to
  // be set back to the lost "Mine" afterwards.
  for (int i = 0; i < 10; ++i) StoreUser(list, data_, model_, u"U" + Utf8ToWide(std::to_string(i)), "Center");
  model_.wide["wmName"] = u"Mine";
  Stand::ScriptMessageBoxAnswer(IDOK);
  CheckCurrentWatermark(&data_, window_);
  EXPECT_EQ(Captions(), (std::vector<std::u16string>{u"#4065"}));
  EXPECT_FALSE(list.IsUserDefined(u"Mine"));
  EXPECT_EQ(model_.wide["wmName"], u"");
  EXPECT_EQ(model_.narrow["wmPosition"], "Center");
  CheckCurrentWatermark(&data_, window_);
  EXPECT_TRUE(Captions().empty());
}

TEST_F(WmTabControlsTest, DeleteIsDimmedForPredefinedWatermarksAndAsksFirst) {
  CWaterMarkList& list = CWaterMarkList::GetInstance(&data_);
  StoreUser(list, data_, model_, u"Mine", "LeftTop");
  // Both ids are needed: 3301 for the button whose state is checked, 3302 for the list box that
  // receives the focus after a deletion.
  items_["BTN_T014_DeleteWatermark"] = 3301;
  items_["LST_T014_Watermark"] = 3302;
  HWND button = Child(3301);
  HWND listBox = Child(3302, u"ListBox");
  CButton_DelWM del(&host_, &data_, window_, "BTN_T014_DeleteWatermark", "TAB_T014_WatermarkForm");
  CMenuAction_DelWM menu(&host_, &data_, window_, "MI_DeleteWatermark", 1);
  menu.Build();
  struct Case {
    const char16_t* name;
    bool enabled;
  };
  // "Draft" is predefined and "Mine" is in the user store, so the same rule must dim both button
  // and menu entry for the first and free both for the second.
  for (const Case& c : {Case{u"Draft", false}, Case{u"Mine", true}}) {
    model_.wide["wmName"] = c.name;
    // The state asked for is normal in both cases, so the dimming can only come from the button's
    // own check of the selected watermark. With a null window the button has to find its window by
    // itself.
    del.SetState(kStateNormal, nullptr);
    EXPECT_EQ(IsWindowEnabled(button) != FALSE, c.enabled);
    EXPECT_EQ((menu.GetItemState() & MFS_DISABLED) == 0, c.enabled);
  }
  // The button asks, deletes, goes to the list and refreshes the tab.
  model_.wide["wmName"] = u"Mine";
  Stand::ScriptMessageBoxAnswer(IDCANCEL);
  CMsgInfo click(WM_COMMAND, 3301, 0, window_);
  // A cancelled question still counts as a handled click: the result is 1 although nothing was
  // deleted.
  EXPECT_EQ(del.OnCommand(click), 1);
  EXPECT_TRUE(list.IsUserDefined(u"Mine"));
  Stand::ScriptMessageBoxAnswer(IDOK);
  EXPECT_EQ(del.OnCommand(click), 1);
  EXPECT_EQ(Captions(), (std::vector<std::u16string>{u"#4022", u"#4022"}));
  EXPECT_FALSE(list.IsUserDefined(u"Mine"));
  EXPECT_EQ(GetFocus(), listBox);
  EXPECT_TRUE(click.updatePosted);
  // A deletion that fails is said, not only returned.
  model_.wide["wmName"] = u"Mine";
  // "Mine" is already gone, so deleting it again fails. Two answers are queued, one for the
  // question #4022 and one for the failure box #5302.
  Stand::ScriptMessageBoxAnswer(IDOK);
  Stand::ScriptMessageBoxAnswer(IDOK);
  EXPECT_FALSE(menu.OnMenuCommand(menu.GetFirstId()));
  EXPECT_EQ(Captions(), (std::vector<std::u16string>{u"#4022", u"#5302"}));
}

TEST_F(WmTabControlsTest, ADoubleClickIsTheEditButtonWhileItIsEnabled) {
  items_["BTN_T014_EditWatermark"] = 3303;
  HWND edit = Child(3303);
  CListBox_WaterMark box(&host_, &data_, window_, "LST_T014_Watermark");
  // Init has not run, so there is no display info; the double click must work without it.
  ASSERT_TRUE(box.GetDspInfo() == nullptr);
  // The low word of wParam is the list box's id, the high word the notification, as Windows sends
  // it to the parent.
  CMsgInfo twice(WM_COMMAND, MAKEWPARAM(3302, LBN_DBLCLK), 0, window_);
  // Drains the parent's queued WM_COMMAND messages and counts those that look like a click on
  // Edit. Comparing the whole wParam with 3303 also demands a zero high word, which is BN_CLICKED.
  // PM_REMOVE makes the next count start from nothing.
  auto posted = [&] {
    MSG msg;
    int n = 0;
    while (PeekMessageW(&msg, window_, WM_COMMAND, WM_COMMAND, PM_REMOVE))
      if (msg.wParam == 3303 && msg.lParam == 0) ++n;
    return n;
  };
  EXPECT_EQ(box.OnCommand(twice), 1);
  EXPECT_EQ(posted(), 1);
  EnableWindow(edit, FALSE);
  box.OnCommand(twice);
  EXPECT_EQ(posted(), 0);
  // Without an Edit button in the layout: nothing, and no result.
  items_.erase("BTN_T014_EditWatermark");
  EXPECT_EQ(box.OnCommand(twice), 0);
}

TEST_F(WmTabControlsTest, AWatermarkWithEmphasisedPrintingAsksOnce) {
  CWaterMarkList& list = CWaterMarkList::GetInstance(&data_);
  StoreUser(list, data_, model_, u"Mine", "LeftTop");
  model_.featureAttrs["Watermark/*OEMDataType:"] = {"DEVMODE"};
  CListBox_WaterMark box(&host_, &data_, window_, "LST_T014_Watermark");
  // Init creates the display info that the conflict check reads its selection from.
  box.Init(nullptr);
  auto* info = box.GetDspInfo();
  ASSERT_NE(info, nullptr);
  info->SetFeature("Watermark");
  struct Case {
    int answer;
    bool cleared;
    const char* emphasisAfter;
  };
  // No gives up the watermark and keeps "Bold"; Yes keeps the watermark and sets emphasis to
  // "None".
  for (const Case& c : {Case{IDNO, true, "Bold"}, Case{IDYES, false, "None"}}) {
    SCOPED_TRACE(c.answer);
    model_.narrow["UniversalEmphasisPrint"] = "Bold";
    model_.wide["wmName"] = u"Mine";
    // The model was changed by hand, so the selection has to be read again. "Mine" is at index 4,
    // after "(none)" at 0 and the three predefined watermarks at 1 to 3.
    info->LoadValue();
    ASSERT_EQ(info->GetCurrentIndex(), 4u);
    Stand::ScriptMessageBoxAnswer(c.answer);
    EXPECT_EQ(box.CheckEmphasisConflict(), c.cleared);
    EXPECT_EQ(Stand::TakeMessageBoxes().size(), 1u);
    EXPECT_EQ(model_.narrow["UniversalEmphasisPrint"], c.emphasisAfter);
    EXPECT_EQ(model_.wide["wmName"].empty(), c.cleared);
    // Answered: no second question.
    if (!c.cleared) EXPECT_FALSE(box.CheckEmphasisConflict());
    EXPECT_TRUE(Stand::TakeMessageBoxes().empty());
  }
}

TEST_F(WmTabControlsTest, TheSummaryOpensItsMenuUnlessTheButtonIsDimmed) {
  CEditBox_WatermarkSummary summary(&host_, &data_, window_, "EDT_T006_Watermark");
  EXPECT_EQ(summary.GetSummaryMenuName(), "MN_SelectWatermark");
  items_["BTN_T006_Watermark"] = 3304;
  HWND button = Child(3304);
  // A button missing from the layout, as in the first check, does not withhold the menu; only one
  // that exists and is disabled does.
  EXPECT_EQ(summary.GetSummaryMenuName(), "MN_SelectWatermark");
  EnableWindow(button, FALSE);
  EXPECT_EQ(summary.GetSummaryMenuName(), "");
  // No watermark: the no-watermark text.
  items_["EDT_T006_Watermark"] = 3305;
  HWND box = Child(3305, u"Edit");
  CEditBox_WatermarkSummary shown(&host_, &data_, window_, "EDT_T006_Watermark");
  model_.wide["wmName"] = u"";
  CMsgInfo update(kMsgUpdateAll, 0, 0, window_);
  shown.Update(update);
  WCHAR text[32] = {};
  GetWindowTextW(box, text, 32);
  EXPECT_EQ(std::u16string(text), u"(none)");
  model_.wide["wmName"] = u"Copy";
  shown.Update(update);
  GetWindowTextW(box, text, 32);
  EXPECT_EQ(std::u16string(text), u"Copy");
}

TEST_F(WmTabControlsTest, TheMenuListsEveryWatermarkWithTheCurrentOneChecked) {
  CWaterMarkList& list = CWaterMarkList::GetInstance(&data_);
  StoreUser(list, data_, model_, u"Mine", "LeftTop");
  ON_CALL(data_, EnumFeatures(_)).WillByDefault([](std::vector<std::string>& out) {
    out = {"Watermark", "wmName"};
    return S_OK;
  });
  // StoreUser had selected "Mine"; moving to the predefined "Copy" makes the later choice of
  // "Mine" a real change.
  model_.wide["wmName"] = u"Copy";
  // Entries take consecutive command ids from 20, so entry i answers to 20 + i: 24 is index 4,
  // "Mine".
  CMenuItems_Watermark menu(&host_, &data_, window_, "MI_Watermark", 20);
  menu.Build();
  ASSERT_EQ(menu.Items().size(), 5u);
  EXPECT_EQ(std::u16string(menu.Items()[0]->dwTypeData), u"(none)");
  EXPECT_EQ(std::u16string(menu.Items()[4]->dwTypeData), u"Mine");
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ((menu.Items()[i]->fState & MFS_CHECKED) != 0, i == 3) << i;
  // Choosing an entry selects that watermark.
  EXPECT_TRUE(menu.OnMenuCommand(24));
  EXPECT_EQ(model_.wide["wmName"], u"Mine");
  EXPECT_EQ(model_.narrow["wmPosition"], "LeftTop");
}

TEST_F(WmTabControlsTest, NewOnAFullListSaysSoAndOpensNothing) {
  CWaterMarkList& list = CWaterMarkList::GetInstance(&data_);
  for (int i = 0; i < 10; ++i) StoreUser(list, data_, model_, u"U" + Utf8ToWide(std::to_string(i)), "Center");
  // A known value beforehand, so that the last look at it shows whether either command began a new
  // watermark despite the full list.
  model_.narrow["IsNewWatermark"] = "False";
  CButton_NewWM button(&host_, &data_, window_, "BTN_T014_NewWatermark", "TAB_T014_WatermarkForm");
  CMenuAction_NewWM menu(&host_, &data_, window_, "MI_NewWatermark", 7);
  menu.Build();
  // Two answers, one for the button and one for the menu entry, which must refuse alike.
  Stand::ScriptMessageBoxAnswer(IDOK);
  Stand::ScriptMessageBoxAnswer(IDOK);
  CMsgInfo click(WM_COMMAND, 0, 0, window_);
  EXPECT_EQ(button.OnCommand(click), 1);
  EXPECT_TRUE(menu.OnMenuCommand(7));
  // Id 6 lies below the entry's first id 7, so the command is not its own: it returns false and
  // shows no box.
  EXPECT_FALSE(menu.OnMenuCommand(6));
  EXPECT_EQ(Captions(), (std::vector<std::u16string>{u"#4018", u"#4018"}));
  EXPECT_EQ(model_.narrow["IsNewWatermark"], "False");
  // Without the right to change, the new-watermark button takes the plain
  // rule on the document sheet: dimmed, though other buttons that open a
  // dialog stay usable.
  EXPECT_EQ(button.AdjustStateForDataType(0), host_.SheetKind() == 2 ? button.CCtrlBase::AdjustStateForDataType(0) : 6);
  EXPECT_EQ(button.AdjustStateForDataType(7), 7);
}

TEST_F(WmTabControlsTest, TheFormTabsDefaultsTakeEveryNameNestedInTheScope) {
  using S = const std::string&;
  // Only the edit dialog's scope has nested names; every other scope succeeds with an empty list.
  ON_CALL(data_, EnumLayoutSorted(_, _, _)).WillByDefault([](S e, std::list<std::string>& out, bool) {
    if (e == "DLG_D026_EditWatermark") out = {"CMB_D026_wmType", "GRP_D026_Font", "RBN_D026_wmPosition"};
    return true;
  });
  model_.narrow["PDLKind"] = "KTW";
  CUICmd_Default_T014 command(&data_, 1, "DLG_D026_EditWatermark");
  std::vector<std::string> elements;
  command.ListScopeElements("DLG_D026_EditWatermark", elements);
  // The scope itself comes first, then its nested names in the order the layout gave them.
  EXPECT_EQ(elements, (std::vector<std::string>{"DLG_D026_EditWatermark", "CMB_D026_wmType", "GRP_D026_Font",
                                                "RBN_D026_wmPosition"}));
  // Run by the tab's Defaults button: the edit dialog's settings too.
  model_.narrow["wmPosition"] = "LeftTop";
  CButton_DefaultT014 defaults(&host_, &data_, window_, "BTN_T014_Defaults", "TAB_T014_WatermarkForm", 0);
  // The tab's own scope lists no nested names here, so the position can return to "Center" only
  // through the edit dialog's scope.
  defaults.OnDefault();
  EXPECT_EQ(model_.narrow["wmPosition"], "Center");
}

}  // namespace
}  // namespace Qvpf
