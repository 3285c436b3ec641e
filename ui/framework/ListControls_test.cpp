// List boxes, list views, trees, sliders and time pickers over windows made
// beside the sample's page template.
#include "ListControls.h"

#include <gtest/gtest.h>

#include "CtrCreator.h"
#include "FrameworkTestSupport.h"
#include "win/commctrl.h"

namespace Qvpf {
namespace {

using namespace Qvpf::Testing;

// Sets up one window for each kind of control on the shared page. The IDs 160 to 163 given here
// are repeated in the layout elements of the tests, which is how a control finds its window.
class ListControlsTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    INITCOMMONCONTROLSEX icc{sizeof(INITCOMMONCONTROLSEX),
                             ICC_LISTVIEW_CLASSES | ICC_TREEVIEW_CLASSES | ICC_BAR_CLASSES | ICC_DATE_CLASSES};
    // The tree, trackbar and picker classes must be registered before Child can create windows of
    // them.
    ASSERT_TRUE(InitCommonControlsEx(&icc));
    list_ = Child(u"ListBox", WS_VSCROLL | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | LBS_NOTIFY, 160);
    tree_ = Child(WC_TREEVIEWW, 0, 161);
    slider_ = Child(TRACKBAR_CLASSW, 0, 162);
    time_ = Child(DATETIMEPICK_CLASSW, DTS_TIMEFORMAT, 163);
    // The element refers to window 160 and feature "Tray", so a control named LST_Tray works on
    // list_.
    world_.elements["LST_Tray"] = Element{11, 160, 0, "Tray", "", {}};
    world_.features["Tray"] = Feature{
        u"Tray", {{"T0", u"Zero", {}}, {"T1", u"One", {}}, {"T2", u"Two", {}}, {"T3", u"Three", {}}}, {}};
    world_.values["Tray"] = "T0";
    // Action 9 hides T1, so the rows are T0, T2 and T3 and row numbers differ from option numbers
    // from row 1 on.
    world_.optionActions[{"Tray", "T1"}] = 9;
  }
  HWND Child(const char16_t* cls, DWORD style, int id) {
    // The windows are children of page_, so the system destroys them together with it.
    return CreateWindowExW(0, cls, u"", WS_CHILD | WS_VISIBLE | style, 10, 150, 200, 80, page_,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
  }
  // Brings a control to its state after dialog start, Init first and then OnInit. OnInit runs even
  // if Init is expected to fail. The control keeps pointers to host_ and world_, so it must not
  // outlive the fixture.
  template <class T>
  std::unique_ptr<T> Ready(const std::string& name, bool expectInit = true) {
    auto c = std::make_unique<T>(&host_, &world_.data, page_, name);
    EXPECT_EQ(c->Init(nullptr), expectInit);
    CMsgInfo m(WM_INITDIALOG, 0, 0, page_);
    c->OnInit(m);
    return c;
  }
  // Counting also removes the messages. Tests therefore call it once before an action to discard
  // earlier requests, and again afterwards to count only the new ones.
  int UpdateRequestsPosted() {
    int n = 0;
    MSG msg;
    while (PeekMessageW(&msg, page_, kMsgUpdateAll, kMsgUpdateAll, PM_REMOVE)) ++n;
    return n;
  }
  HWND list_ = nullptr, tree_ = nullptr, slider_ = nullptr, time_ = nullptr;
};

TEST_F(ListControlsTest, AListBoxShowsTheVisibleOptionsAndChoosesByPosition) {
  auto c = Ready<CListBox>("LST_Tray");
  EXPECT_EQ(SendMessageW(list_, LB_GETCOUNT, 0, 0), 3);
  WCHAR text[32] = {};
  SendMessageW(list_, LB_GETTEXT, 1, reinterpret_cast<LPARAM>(text));
  // Row 1 shows option 2, because the hidden T1 has no row.
  EXPECT_EQ(std::u16string(text), u"Two");
  EXPECT_EQ(SendMessageW(list_, LB_GETCURSEL, 0, 0), 0);
  HDC dc = GetDC(list_);
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  // Repeats the calculation of SetItemHeight with the list's own device context, so the check
  // holds at different font sizes and resolutions.
  const int height = MulDiv(tm.tmHeight - 3, GetDeviceCaps(dc, LOGPIXELSY), 96);
  ReleaseDC(list_, dc);
  EXPECT_EQ(SendMessageW(list_, LB_GETITEMHEIGHT, 0, 0), height);
  // The second item is option 2; no option action is asked for.
  EXPECT_CALL(world_.data, GetOptionAttributeList(_, _, "*Action:", _)).Times(0);
  UpdateRequestsPosted();
  // LB_SETCURSEL sends no notification to the parent, so the WM_COMMAND of a real click is built
  // by hand.
  SendMessageW(list_, LB_SETCURSEL, 1, 0);
  CMsgInfo m(WM_COMMAND, MAKEWPARAM(160, LBN_SELCHANGE), reinterpret_cast<LPARAM>(list_), page_);
  EXPECT_EQ(c->OnCommand(m), 1);
  // Row 1 has to arrive as T2; T1 would mean the row was taken for an option number.
  EXPECT_EQ(world_.changes, (std::vector<std::string>{"Tray=T2"}));
  EXPECT_EQ(UpdateRequestsPosted(), 1);
  // A double click is a different notification code and must be left unhandled.
  CMsgInfo other(WM_COMMAND, MAKEWPARAM(160, LBN_DBLCLK), reinterpret_cast<LPARAM>(list_), page_);
  EXPECT_EQ(c->OnCommand(other), 0);
  // A refused choice is put right by the refresh.
  world_.refused.insert("Tray=T3");
  // Row 2 is T3, which is refused. The window shows row 2 until Update selects row 1 again, the
  // row of the stored T2.
  SendMessageW(list_, LB_SETCURSEL, 2, 0);
  c->OnCommand(m);
  CMsgInfo update(kMsgUpdateAll, 0, 0, page_);
  c->Update(update);
  EXPECT_EQ(SendMessageW(list_, LB_GETCURSEL, 0, 0), 1);
}

TEST_F(ListControlsTest, AListViewLooksAtFeatureAndStateOnly) {
  world_.elements["LV"] = Element{11, 160, 0, "Tray", "", {}};
  auto c = Ready<CListView>("LV");
  // Nothing has changed since Ready, so the first refresh must report nothing.
  EXPECT_EQ(c->RefreshInfo(), 0);
  world_.actions["Tray"] = 8;
  // The option change is made together with the feature's action, yet only kChangedState may come
  // back, without kChangedOptions.
  world_.optionActions[{"Tray", "T2"}] = 9;
  EXPECT_EQ(c->RefreshInfo(), kChangedState);
  CMsgInfo m(WM_NOTIFY, 0, 0, page_);
  EXPECT_EQ(c->OnClick(m), 1);
  EXPECT_EQ(c->OnDblClk(m), 1);
  EXPECT_EQ(c->OnItemChanged(m), 1);
}

// Collects the item texts depth first, each parent before its children. Every level adds two
// spaces, so a grandchild of the start item would have four.
std::vector<std::u16string> TreeTexts(HWND tree, HTREEITEM parent) {
  std::vector<std::u16string> out;
  for (auto item = reinterpret_cast<HTREEITEM>(
           SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(parent)));
       item; item = reinterpret_cast<HTREEITEM>(
                 SendMessageW(tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(item)))) {
    WCHAR text[64] = {};
    TVITEMW tv{};
    tv.mask = TVIF_TEXT;
    tv.hItem = item;
    tv.pszText = text;
    tv.cchTextMax = 64;
    SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&tv));
    out.emplace_back(text);
    // The indent is added while returning from the recursion, so the function needs no depth
    // argument.
    for (const auto& child : TreeTexts(tree, item)) out.push_back(u"  " + child);
  }
  return out;
}

// Of the five children two remain. ND_Paper has an available feature and ND_Group has a child that
// is kept. CMB_Other is not of type 28, and ND_Gone names a feature that world_ does not have.
TEST_F(ListControlsTest, ATreeMakesNodesOfNodeElementsOnly) {
  world_.elements["TV_Fav"] = Element{27, 161, 0, "", "", {"ND_Paper", "ND_Empty", "CMB_Other", "ND_Gone", "ND_Group"}};
  world_.elements["ND_Paper"] = Element{28, 0, 0, "Tray", "", {}};
  world_.elements["ND_Empty"] = Element{28, 0, 0, "", "", {}};  // no feature, no children: dropped
  world_.elements["CMB_Other"] = Element{9, 0, 0, "Tray", "", {}};
  world_.elements["ND_Gone"] = Element{28, 0, 0, "NotThere", "", {}};
  world_.elements["ND_Group"] = Element{28, 0, 0, "", "", {"ND_Inner"}};
  world_.elements["ND_Inner"] = Element{28, 0, 0, "Tray", "", {}};
  world_.features["Tray"].displayName = u"&Tray";
  // Only ND_Group gets a "Name" resource. It has no feature, so its text must come from there,
  // while ND_Paper takes the feature's display name.
  ON_CALL(world_.data, GetResource(_, "Name", _, _))
      .WillByDefault([](const std::string& e, const std::string&, std::u16string& libs, LONG& id) {
        libs = u"QVSRES.DLL";
        id = 77;
        return e == "ND_Group";
      });
  ON_CALL(world_.data, LoadStringFromDlls(_, 77u, _)).WillByDefault([](const std::u16string&, UINT, std::u16string& t) {
    t = u"&Group";
    return true;
  });
  std::vector<std::string> inserted;
  auto c = Ready<CTreeView>("TV_Fav");
  // Counts direct children only; ND_Inner belongs to ND_Group.
  ASSERT_EQ(c->GetChildren().size(), 2u);
  // Both texts were given with a leading "&", which must be gone, and the order is that of the
  // layout.
  EXPECT_EQ(TreeTexts(tree_, TVI_ROOT), (std::vector<std::u16string>{u"Tray", u"Group", u"  Tray"}));
  EXPECT_NE(c->GetChildren()[0]->GetTreeItem(), nullptr);
  EXPECT_TRUE(Shown(161));
  // The base reports no change, so an update keeps the tree.
  CMsgInfo m(kMsgUpdateAll, 0, 0, page_);
  EXPECT_EQ(c->Update(m), 0);
  // TVM_GETCOUNT includes nested items: two at the top level and one below. A rebuild without
  // removal would give six.
  EXPECT_EQ(SendMessageW(tree_, TVM_GETCOUNT, 0, 0), 3);
}

// The only child has neither a feature nor children, so it is dropped. The tree is then empty,
// Init returns false and the window is hidden.
TEST_F(ListControlsTest, ATreeWithoutNodesHidesItself) {
  world_.elements["TV_None"] = Element{27, 161, 0, "", "", {"ND_Empty"}};
  world_.elements["ND_Empty"] = Element{28, 0, 0, "", "", {}};
  auto c = Ready<CTreeView>("TV_None", false);
  EXPECT_TRUE(c->GetChildren().empty());
  EXPECT_FALSE(IsWindowVisible(tree_));
}

// Adds a number feature with range 0 to 50, step 10 and start value 45, so that the first page
// down would pass the maximum.
class SliderTest : public ListControlsTest {
 protected:
  void SetUp() override {
    ListControlsTest::SetUp();
    world_.elements["SLD_Density"] = Element{23, 162, 0, "Density", "", {}};
    world_.features["Density"] = Feature{u"Density", {}, {{"*MaxValue:", {"50"}}, {"*MinValue:", {"0"}},
                                                           {"*Frequency:", {"10"}}}};
    world_.numbers["Density"] = 45;
  }
  // The position half of wParam stays 0, because the handlers read the position from the trackbar
  // or from the stored value.
  int Scroll(CSliderCtrl& c, WORD code) {
    CMsgInfo m(WM_HSCROLL, MAKEWPARAM(code, 0), reinterpret_cast<LPARAM>(slider_), page_);
    return c.OnHScroll(m);
  }
};

TEST_F(SliderTest, PagesMoveByTheFrequencyAndStopAtTheLimits) {
  auto c = Ready<CSliderCtrl>("SLD_Density");
  EXPECT_EQ(c->GetFrequency(), 10);
  EXPECT_EQ(SendMessageW(slider_, TBM_GETRANGEMAX, 0, 0), 50);
  EXPECT_EQ(SendMessageW(slider_, TBM_GETRANGEMIN, 0, 0), 0);
  EXPECT_EQ(SendMessageW(slider_, TBM_GETPAGESIZE, 0, 0), 10);
  EXPECT_EQ(SendMessageW(slider_, TBM_GETPOS, 0, 0), 45);
  UpdateRequestsPosted();
  // 45 + 10 = 55 is limited to 50, which is still a change, so it is stored and one update is
  // posted.
  EXPECT_EQ(Scroll(*c, TB_PAGEDOWN), 1);
  EXPECT_EQ(world_.numbers["Density"], 50);
  EXPECT_EQ(SendMessageW(slider_, TBM_GETPOS, 0, 0), 50);
  EXPECT_EQ(UpdateRequestsPosted(), 1);
  // At the maximum nothing more is stored.
  EXPECT_EQ(Scroll(*c, TB_PAGEDOWN), 0);
  EXPECT_EQ(UpdateRequestsPosted(), 0);
  // Five steps lead from 50 to exactly 0. One more step in the same direction then returns 0 and
  // leaves the value alone.
  for (int want : {40, 30, 20, 10, 0}) {
    EXPECT_EQ(Scroll(*c, TB_PAGEUP), 1);
    EXPECT_EQ(world_.numbers["Density"], want);
  }
  EXPECT_EQ(Scroll(*c, TB_PAGEUP), 0);
  EXPECT_EQ(world_.numbers["Density"], 0);
  // OnHScroll has no case for line steps and answers 0.
  EXPECT_EQ(Scroll(*c, TB_LINEDOWN), 0);
  EXPECT_TRUE(world_.changes.empty());  // page steps bypass the constraints
}

TEST_F(SliderTest, ThumbMovesGoThroughTheConstraintsAndARefusalPostsNothing) {
  auto c = Ready<CSliderCtrl>("SLD_Density");
  UpdateRequestsPosted();
  // TBM_SETPOS moves the thumb without a scroll message, so the notification is delivered by
  // Scroll.
  SendMessageW(slider_, TBM_SETPOS, TRUE, 20);
  EXPECT_EQ(Scroll(*c, TB_THUMBPOSITION), 1);
  // An entry in changes shows that the value took the constraint path, which page steps leave
  // empty.
  EXPECT_EQ(world_.changes, (std::vector<std::string>{"Density=20"}));
  EXPECT_EQ(UpdateRequestsPosted(), 1);
  // From here on each number change is refused.
  ON_CALL(world_.data, ChangeSettingInt(_, _, _, _)).WillByDefault(Return(false));
  SendMessageW(slider_, TBM_SETPOS, TRUE, 30);
  EXPECT_EQ(Scroll(*c, TB_ENDTRACK), 0);
  EXPECT_EQ(UpdateRequestsPosted(), 0);
  // No update was posted, so nothing moves the thumb back from 30.
  EXPECT_EQ(SendMessageW(slider_, TBM_GETPOS, 0, 0), 30);
}

TEST_F(ListControlsTest, TheTimePickerShowsAndStoresHourAndMinute) {
  world_.elements["DT_Time"] = Element{22, 163, 0, "DelayTime", "", {}};
  // The maximum 5947 is 23 × 256 + 59, the packed form of 23:59.
  world_.features["DelayTime"] = Feature{u"Start", {}, {{"*MaxValue:", {"5947"}}, {"*MinValue:", {"0"}}}};
  // 0x0D is 13 and 0x2D is 45, so the picker must show 13:45.
  world_.numbers["DelayTime"] = 0x0D2D;
  auto c = Ready<CTimeCtrl>("DT_Time");
  SYSTEMTIME t{};
  SendMessageW(time_, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&t));
  EXPECT_EQ(t.wHour, 13);
  EXPECT_EQ(t.wMinute, 45);
  EXPECT_TRUE(c->IsMyWindow(time_));
  // The child window may be null, so a null argument must be rejected before the comparison.
  EXPECT_FALSE(c->IsMyWindow(nullptr));
  t.wHour = 7;
  t.wMinute = 5;
  SendMessageW(time_, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&t));
  // Clears earlier requests, so that the final count covers only OnDateTimeChange.
  UpdateRequestsPosted();
  NMDATETIMECHANGE change{};
  change.nmhdr.hwndFrom = time_;
  change.nmhdr.code = DTN_DATETIMECHANGE;
  CMsgInfo m(WM_NOTIFY, 163, reinterpret_cast<LPARAM>(&change), page_);
  EXPECT_EQ(c->OnDateTimeChange(m), 1);
  // Hour 7 goes to the high byte and minute 5 to the low byte.
  EXPECT_EQ(world_.numbers["DelayTime"], 0x0705);
  EXPECT_EQ(UpdateRequestsPosted(), 0);
}

// Checks which class the factory picks for the layout types 11, 27, 23 and 22. The raw pointers it
// returns are owned by the caller, hence the unique_ptr around each.
TEST_F(ListControlsTest, TheFactoryMakesTheListClasses) {
  world_.elements["TV"] = Element{27, 161, 0, "", "", {}};
  world_.elements["SLD"] = Element{23, 162, 0, "Tray", "", {}};
  world_.elements["DT"] = Element{22, 163, 0, "Tray", "", {}};
  CCtrCreator creator(&host_, &world_.data);
  std::unique_ptr<CCtrlBase> list(creator.CreateControl("LST_Tray", page_, "D", nullptr));
  std::unique_ptr<CCtrlBase> tree(creator.CreateControl("TV", page_, "D", nullptr));
  std::unique_ptr<CCtrlBase> slider(creator.CreateControl("SLD", page_, "D", nullptr));
  std::unique_ptr<CCtrlBase> time(creator.CreateControl("DT", page_, "D", nullptr));
  // Comparing typeid demands the exact class; a subclass would fail, which a dynamic_cast would
  // let through.
  EXPECT_EQ(typeid(*list), typeid(CListBox));
  EXPECT_EQ(typeid(*tree), typeid(CTreeView));
  EXPECT_EQ(typeid(*slider), typeid(CSliderCtrl));
  EXPECT_EQ(typeid(*time), typeid(CTimeCtrl));
  // "Tray" has no "*Frequency:" attribute, so the initial step of 1 must remain.
  EXPECT_EQ(static_cast<CSliderCtrl*>(slider.get())->GetFrequency(), 1);
}

}  // namespace
}  // namespace Qvpf
