// Summary boxes: the focus passes on, the box's menu opens below it, right
// clicks show nothing, the ordinary window colours.
#include "SummaryBox.h"

#include <gtest/gtest.h>

#include "FrameworkTestSupport.h"
#include "stand/ui.h"

namespace Qvpf {
namespace {

using namespace Qvpf::Testing;

constexpr int kBoxId = 960;
constexpr int kNextId = 961;

// Supplies the menu name and replaces Update with a counter. Its distinctive return value 7 lets
// Make see that OnInit hands back Update's result.
class NamedSummary : public CEditBox_Summary {
 public:
  NamedSummary(CSystemUIInfo* owner, IDataMgr* data, HWND dialog, const std::string& name, std::string menu)
      : CEditBox_Summary(owner, data, dialog, name), menu_(std::move(menu)) {}
  std::string GetSummaryMenuName() override { return menu_; }
  int Update(CMsgInfo&) override {
    ++updates;
    return 7;
  }
  int updates = 0;

 private:
  std::string menu_;
};

// The box sits in a dialog of its own and is the only tab stop there until a test calls AddNext.
// Opened menus and posted messages are read back through the Stand::Ui helpers.
class SummaryBoxTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    dialog_ = CreateWindowExW(0, u"#32770", u"", WS_CHILD | WS_VISIBLE, 0, 0, 400, 300, top_, nullptr, nullptr,
                              nullptr);
    box_ = CreateWindowExW(0, u"Edit", u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_MULTILINE | ES_READONLY, 10, 10,
                           200, 60, dialog_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kBoxId)), nullptr, nullptr);
    world_.elements["EDT_Summary"] = Element{12, kBoxId, 0, "PaperSize"};
    world_.elements["MN_Summary"] = Element{24, 0, 0, "", "", {"MI_Paper"}};
    world_.elements["MI_Paper"] = Element{25, 0, 0, "PaperSize", "", {}};
    // A known element of type 25, where the menu above has type 24: its name is found in the
    // layout, but it must not open as a pop-up.
    world_.elements["MI_NotAMenu"] = Element{25, 0, 0, "PaperSize", "", {}};
    Feature& paper = world_.features["PaperSize"];
    paper.displayName = u"Paper";
    paper.options = {{"A4", u"A4"}, {"Letter", u"Letter"}};
    world_.values["PaperSize"] = "A4";
  }
  std::unique_ptr<NamedSummary> Make(const std::string& menu) {
    auto box = std::make_unique<NamedSummary>(&host_, &world_.data, dialog_, "EDT_Summary", menu);
    EXPECT_TRUE(box->Init(nullptr));
    CMsgInfo init(WM_INITDIALOG, 0, 0, dialog_);
    EXPECT_EQ(box->OnInit(init), 7);
    return box;
  }
  // Gives the focus somewhere to go; without it GetNextDlgTabItem finds only the box.
  HWND AddNext() {
    return CreateWindowExW(0, u"Button", u"Next", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 10, 100, 80, 24, dialog_,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(kNextId)), nullptr, nullptr);
  }
  // Counts the update requests still queued for the dialog. The tests here do not take them out,
  // so the count adds up over several calls.
  int Posted() {
    int n = 0;
    for (const auto& q : Stand::Ui::Queue())
      if (q.message == 0x8001 && q.hwnd == dialog_) ++n;
    return n;
  }
  // Hands the box the EN_SETFOCUS notification directly, in the form an edit control sends to its
  // parent.
  int SetFocusToBox(CEditBox_Summary& box) {
    CMsgInfo focus(WM_COMMAND, MAKEWPARAM(kBoxId, EN_SETFOCUS), reinterpret_cast<LPARAM>(box_), dialog_);
    return box.OnCommand(focus);
  }

  HWND dialog_ = nullptr;
  HWND box_ = nullptr;
};

TEST_F(SummaryBoxTest, InitAttachesTheSubclassAndRunsTheRefresh) {
  auto box = Make("");
  EXPECT_EQ(box->updates, 1);
  EXPECT_EQ(box->GetSubClass().GetWindow(), box_);
  EXPECT_EQ(GetWindowLongPtrW(box_, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&SubClassWindowProc));
  // Freed before its window: the window no longer reaches the object.
  box.reset();
  // The destructor must put back the earlier window procedure and remove the property; the
  // WM_SETTEXT below shows that the edit control still works without the object.
  EXPECT_NE(GetWindowLongPtrW(box_, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&SubClassWindowProc));
  EXPECT_EQ(GetPropW(box_, kSubClassProperty), nullptr);
  EXPECT_EQ(SendMessageW(box_, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"still an edit")), TRUE);
}

// The answer 1 comes from the subclass procedure itself. No menu or update request may follow,
// even though this box has a menu.
TEST_F(SummaryBoxTest, RightClicksAndTheContextMenuAreSwallowed) {
  auto box = Make("MN_Summary");
  for (UINT message : {WM_CONTEXTMENU, WM_RBUTTONDOWN, WM_RBUTTONUP})
    EXPECT_EQ(SendMessageW(box_, message, reinterpret_cast<WPARAM>(box_), MAKELPARAM(20, 20)), 1) << message;
  EXPECT_TRUE(Stand::Ui::TakeMenus().empty());
  EXPECT_EQ(Posted(), 0);
  // Other messages still reach the edit control.
  SendMessageW(box_, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"a summary"));
  WCHAR text[32] = {};
  GetWindowTextW(box_, text, 32);
  EXPECT_EQ(std::u16string(text), u"a summary");
}

TEST_F(SummaryBoxTest, FocusMovesToTheNextTabStopAndAnEmptyMenuNameDoesNothingMore) {
  HWND next = AddNext();
  auto box = Make("");
  SetFocus(box_);
  EXPECT_EQ(SetFocusToBox(*box), 1);
  EXPECT_EQ(GetFocus(), next);
  EXPECT_TRUE(Stand::Ui::TakeMenus().empty());
  EXPECT_EQ(Posted(), 0);
}

// Here the tab search returns the box itself. OnCommand turns that into null, so the focus leaves
// the box instead of staying in it.
TEST_F(SummaryBoxTest, TheOnlyTabStopLeavesNoWindowFocused) {
  auto box = Make("");
  SetFocus(box_);
  EXPECT_EQ(SetFocusToBox(*box), 1);
  EXPECT_EQ(GetFocus(), nullptr);
}

TEST_F(SummaryBoxTest, TheMenuOpensBelowTheBoxRunsItsChoiceAndPostsOneUpdate) {
  AddNext();
  auto box = Make("MN_Summary");
  Stand::Ui::ScriptMenuChoice(3);  // the menu's caption takes id 1, A4 2, Letter 3
  EXPECT_EQ(SetFocusToBox(*box), 1);
  auto menus = Stand::Ui::TakeMenus();
  ASSERT_EQ(menus.size(), 1u);
  RECT r{};
  GetWindowRect(box_, &r);
  // The pop-up's top left corner is the box's bottom left corner, in screen coordinates.
  EXPECT_EQ(menus[0].at.x, r.left);
  EXPECT_EQ(menus[0].at.y, r.bottom);
  EXPECT_EQ(world_.changes, (std::vector<std::string>{"PaperSize=Letter"}));
  EXPECT_EQ(Posted(), 1);
}

TEST_F(SummaryBoxTest, ANameThatIsNoMenuShowsNothingButStillPostsTheUpdate) {
  AddNext();
  // One name is a known element of another type, the other is not in the layout. Neither opens a
  // menu, but each non-empty name posts one request, hence 2 at the end.
  for (const char* name : {"MI_NotAMenu", "MN_Unknown"}) {
    auto box = Make(name);
    EXPECT_EQ(SetFocusToBox(*box), 1);
    EXPECT_TRUE(Stand::Ui::TakeMenus().empty()) << name;
    EXPECT_TRUE(world_.changes.empty());
  }
  EXPECT_EQ(Posted(), 2);
}

TEST_F(SummaryBoxTest, OtherCommandsGoToTheEditBox) {
  auto box = Make("MN_Summary");
  // EN_CHANGE is not EN_SETFOCUS, so the summary passes it to CEditBox::OnCommand without moving
  // the focus or opening the menu.
  CMsgInfo change(WM_COMMAND, MAKEWPARAM(kBoxId, EN_CHANGE), reinterpret_cast<LPARAM>(box_), dialog_);
  EXPECT_EQ(box->OnCommand(change), 0);
  EXPECT_TRUE(Stand::Ui::TakeMenus().empty());
  EXPECT_EQ(Posted(), 0);
}

TEST_F(SummaryBoxTest, TheBoxIsPaintedInTheWindowColours) {
  auto box = Make("");
  HDC dc = GetDC(box_);
  // Odd colours are put in first, so the checks below show that the handler sets both itself.
  SetTextColor(dc, RGB(1, 2, 3));
  SetBkColor(dc, RGB(4, 5, 6));
  CMsgInfo color(WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(box_), dialog_);
  EXPECT_EQ(box->OnCtlColorStatic(color), reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_WINDOW)));
  EXPECT_EQ(GetTextColor(dc), GetSysColor(COLOR_WINDOWTEXT));
  EXPECT_EQ(GetBkColor(dc), GetSysColor(COLOR_WINDOW));
  ReleaseDC(box_, dc);
}

}  // namespace
}  // namespace Qvpf
