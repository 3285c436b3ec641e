// Push buttons on a page of the sample's template: their actions, labels,
// states without permission and the press that puts off an edit box's
// focus-loss check.
#include "Button.h"

#include <gtest/gtest.h>

#include "DspDialogs.h"
#include "FrameworkTestSupport.h"
#include "UICommand.h"
#include "stand/htmlhelp.h"

namespace Qvpf {
namespace {

using namespace Qvpf::Testing;
using ::testing::_;
using ::testing::Return;

constexpr int kButtonId = 900;

// Puts a real button window on the page and backs it with mocked data. World entries must be in
// place before Make, because Init and OnInit already read them.
class ButtonTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    button_ = CreateWindowExW(0, u"Button", u"", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 10, 300, 80, 24, page_,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(kButtonId)), nullptr, nullptr);
    // The scope holds the button and one setting, Copies, whose value "2" differs from its default
    // "1", so a reset of the scope shows as a change.
    world_.elements["TAB_Scope"] = Element{1, 3001, 0, "", "scopetopic", {"BTN_X", "CMB_Y"}};
    world_.elements["CMB_Y"] = Element{9, 102, 0, "Copies"};
    world_.features["Copies"].attributes = {{"DefaultOption", {"1"}}, {"*OEMDataType:", {"TEMPORARY_SETTING"}}};
    world_.features["Copies"].options = {{"1"}, {"2"}};
    world_.values["Copies"] = "2";
    // This text ends up behind the labels of opening buttons, as in "&Details ...".
    world_.strings[4] = u" ...";
    world_.elements["DLG_Test"] = Element{2, 3001};
    ON_CALL(world_.data, GetModule(_, _, _, _)).WillByDefault(Return(module_));
    ON_CALL(world_.data, GetFeatures(_, _)).WillByDefault([this](const std::string& e, std::vector<std::string>& out) {
      std::string f;
      if (!world_.data.GetFeature(e, f)) return false;
      out = {f};
      return true;
    });
    // Applied settings go straight into world_.values, where the tests read them back.
    ON_CALL(world_.data, ApplySetting(_, _, _)).WillByDefault([this](const std::string& f, const std::string& o, ICstHandler*) {
      world_.values[f] = o;
      return true;
    });
    SetTraceObserverForTest([this](const std::u16string& t) { traces.push_back(t); });
  }
  void TearDown() override {
    // The observer captures this, so it has to go before the fixture does.
    SetTraceObserverForTest(nullptr);
    PageTest::TearDown();
  }
  // A button bound to `feature` with the given "*Action:".
  std::unique_ptr<CButton> Make(const std::string& feature, std::vector<std::string> action = {}, bool dot = false) {
    // Replaces any earlier BTN_X entry. An empty action leaves the attribute unset, which is how a
    // button without an action is made.
    world_.elements["BTN_X"] = Element{14, kButtonId, 0, feature};
    Feature& f = world_.features[feature];
    f.displayName = u"&Details";
    f.options = {{"On"}};
    if (!action.empty()) f.attributes["*Action:"] = action;
    std::unique_ptr<CButton> b(dot ? new CButton_DOT(&host_, &world_.data, page_, "BTN_X", "TAB_Scope")
                                   : new CButton(&host_, &world_.data, page_, "BTN_X", "TAB_Scope"));
    EXPECT_TRUE(b->Init(nullptr));
    CMsgInfo init(WM_INITDIALOG, 0, 0, page_);
    // The first update draws the button: it writes the label, sets the enabled state and installs
    // the subclass procedure.
    b->OnInit(init);
    return b;
  }
  // Hands OnCommand a handmade BN_CLICKED, so the result is the handler's own return value and no
  // mouse message is involved.
  int Click(CButton& b) {
    CMsgInfo m(WM_COMMAND, MAKEWPARAM(kButtonId, BN_CLICKED), reinterpret_cast<LPARAM>(button_), page_);
    return b.OnCommand(m);
  }
  // Counts the refresh requests still in the queue without taking them out.
  int RefreshesWaiting() {
    int n = 0;
    for (const auto& q : Stand::Ui::Queue())
      if (q.message == kMsgUpdateAll) ++n;
    return n;
  }

  HWND button_ = nullptr;
  std::vector<std::u16string> traces;
};

TEST_F(ButtonTest, WithoutAnActionNothingHappens) {
  auto b = Make("Plain");
  EXPECT_EQ(Click(*b), 1);
  EXPECT_EQ(RefreshesWaiting(), 0);
  EXPECT_TRUE(traces.empty());
}

TEST_F(ButtonTest, DefaultResetsTheButtonsScopeAndRefreshesOnce) {
  auto b = Make("Reset", {"Default"});
  EXPECT_EQ(Click(*b), 1);
  // The reset went through TAB_Scope, the scope given to the button, to its member CMB_Y and on to
  // Copies.
  EXPECT_EQ(world_.values["Copies"], "1");
  EXPECT_EQ(RefreshesWaiting(), 1);
}

TEST_F(ButtonTest, OpenDialogWithTwoValuesOpensTheDialogAndCancelRestores) {
  auto b = Make("Details", {"OpenDialog", "DLG_Test"});
  // The snapshot is taken once for the dialog, and IDCANCEL has it restored once.
  EXPECT_CALL(world_.data, CreateSettingsSnapshot()).Times(1);
  EXPECT_CALL(world_.data, RestoreSettingsSnapshot(_)).Times(1);
  HWND parent = nullptr;
  // The step must be scripted before the click, since Click does not return until the modal dialog
  // has closed.
  Stand::Ui::ScriptSteps({Stand::Ui::CallStep([&](HWND d) {
    parent = GetParent(d);
    SendMessageW(d, WM_COMMAND, IDCANCEL, 0);
  })});
  // The handler answers 1 for a cancelled dialog too.
  EXPECT_EQ(Click(*b), 1);
  // Owned by the page's top-level window, as a modal dialog over a child.
  EXPECT_EQ(parent, top_);
  EXPECT_EQ(traces.front(), u"UICommand:CUICmd_OpenDialog::Execute entry.\n");
  EXPECT_EQ(traces.back(), u"UICommand:m_pDlg->Open() returned IDCANCEL.\n");
  // No step left over means the dialog really opened and ran the script.
  EXPECT_EQ(Stand::Ui::StepsLeft(), 0u);
}

TEST_F(ButtonTest, OpenDialogWithThreeValuesOpensTheSheetAtThePage) {
  world_.elements["SHEET_S"] = Element{3, 3001};
  world_.elements["PAGE_A"] = Element{4, 3001};
  world_.elements["PAGE_B"] = Element{4, 3001};
  // Fixes the page order, so PAGE_B has index 1 and cannot be mistaken for the first page that a
  // sheet would show anyway.
  ON_CALL(world_.data, EnumLayoutSorted("SHEET_S", _, false)).WillByDefault([](const std::string&, std::list<std::string>& out, bool) {
    out = {"PAGE_A", "PAGE_B"};
    return true;
  });
  auto b = Make("Details", {"OpenDialog", "SHEET_S", "PAGE_B"});
  // Starts at -1, which is no page index, so a sheet that does not open fails the comparison.
  int current = -1;
  Stand::Ui::ScriptSteps({Stand::Ui::CallStep([&](HWND s) {
                            current = static_cast<int>(SendMessageW(
                                s, PSM_HWNDTOINDEX, reinterpret_cast<WPARAM>(PropSheet_GetCurrentPageHwnd(s)), 0));
                          }),
                          Stand::Ui::ClickStep(IDOK)});
  Click(*b);
  EXPECT_EQ(current, 1);
  EXPECT_EQ(traces.front(), u"UICommand:CUICmd_OpenPropSheet::Execute entry.\n");
}

TEST_F(ButtonTest, AHelpButtonShowsTheTopicOfItsScope) {
  world_.elements["BTN_X"] = Element{14, kButtonId, 0, "Help", "owntopic"};
  auto b = Make("Help");
  // Empties the record of earlier help calls, so the count below belongs to this click alone.
  Stand::Help::TakeHtmlHelpCalls();
  EXPECT_EQ(Click(*b), 0);
  auto calls = Stand::Help::TakeHtmlHelpCalls();
  ASSERT_EQ(calls.size(), 1u);
  // The topic is that of TAB_Scope, joined to the help file path by "::".
  EXPECT_EQ(calls[0].file, u"C:\\Drv\\QVSAMPLE.CHM::scopetopic");
}

TEST_F(ButtonTest, LabelsTakeTheOpeningSuffix) {
  auto text = [this] {
    WCHAR t[64] = {};
    GetWindowTextW(button_, t, 64);
    return std::u16string(t);
  };
  struct Case {
    const char* feature;
    std::vector<std::string> action;
    bool dot;
    std::u16string label;
  };
  // OpenVersions shows the exception among opening actions, and Reset2 shows that CButton_DOT adds
  // the suffix whatever its action is.
  const Case cases[] = {
      {"Details", {"OpenDialog", "DLG_Test"}, false, u"&Details ..."},
      {"Menu", {"OpenMenu", "MNU_X"}, false, u"&Details ..."},
      {"OpenVersions", {"OpenDialog", "DLG_Test"}, false, u"&Details"},
      {"Reset", {"Default"}, false, u"&Details"},
      {"Reset2", {"Default"}, true, u"&Details ..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.feature);
    // The button object dies at the end of each round and unhooks the window. Otherwise the next
    // one would find EditBoxSubclassProc there and be refused.
    auto b = Make(c.feature, c.action, c.dot);
    EXPECT_EQ(text(), c.label);
  }
}

TEST_F(ButtonTest, WithoutPermissionOpeningAndClosingButtonsStayEnabled) {
  // Set before Make, because the enabled state is worked out during the first update.
  host_.SetMayChange(false);
  struct Case {
    const char* feature;
    std::vector<std::string> action;
    bool enabled;
  };
  const Case cases[] = {{"OK", {}, true},       {"Cancel", {}, true},
                        {"Help", {}, true},     {"Details", {"OpenDialog", "DLG_Test"}, true},
                        {"Reset", {"Default"}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.feature);
    auto b = Make(c.feature, c.action);
    EXPECT_EQ(IsWindowEnabled(button_) != FALSE, c.enabled);
  }
}

TEST_F(ButtonTest, APressOfCancelPutsOffTheEditBoxCheckUntilReleasedOutside) {
  auto b = Make("Cancel");
  ASSERT_EQ(GetWindowLongPtrW(button_, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&EditBoxSubclassProc));
  // SendMessageW runs the subclass procedure at once, so the value can be checked on the next
  // line.
  SendMessageW(button_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  EXPECT_EQ(world_.values["IsDefultCancelBtnDown"], "True");
  EXPECT_EQ(SendMessageW(button_, kMsgDeferredFocus, 0, 555), 1);
  EXPECT_EQ(b->DeferredControlId(), 555);
  // Released on the button: a click, nothing replayed.
  SendMessageW(button_, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
  EXPECT_EQ(world_.values["IsDefultCancelBtnDown"], "False");
  for (const auto& q : Stand::Ui::Queue()) EXPECT_NE(q.message, static_cast<UINT>(WM_COMMAND));
  EXPECT_EQ(b->DeferredControlId(), 555);
  // Released outside: the edit box's check is replayed to the dialog.
  SendMessageW(button_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  // The WORD cast packs -3 as 0xFFFD, which WindowProc reads back as a signed number.
  SendMessageW(button_, WM_LBUTTONUP, 0, MAKELPARAM(static_cast<WORD>(-3), 40));
  bool replayed = false;
  // The replay is posted, so it is still waiting in the queue and can be inspected there.
  for (const auto& q : Stand::Ui::Queue())
    if (q.hwnd == page_ && q.message == WM_COMMAND) {
      EXPECT_EQ(q.wParam, MAKEWPARAM(555, EN_KILLFOCUS));
      EXPECT_EQ(q.lParam, 0);
      replayed = true;
    }
  EXPECT_TRUE(replayed);
  EXPECT_EQ(b->DeferredControlId(), 0);
  b.reset();
  EXPECT_NE(GetWindowLongPtrW(button_, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&EditBoxSubclassProc));
}

// The client rectangle's right and bottom edges lie outside it: a release on
// the last pixel is a click, one a pixel further is not.
TEST_F(ButtonTest, TheReleaseThatRunsThePutOffCheckIsTheOneOutsideTheClientRectangle) {
  auto b = Make("Cancel");
  RECT client{};
  GetClientRect(button_, &client);
  ASSERT_EQ(client.right, 80);
  ASSERT_EQ(client.bottom, 24);
  // Posted messages stay in the queue from row to row, so this total keeps growing and each row
  // compares it with the count from before.
  auto replays = [this] {
    int n = 0;
    for (const auto& q : Stand::Ui::Queue())
      n += q.hwnd == page_ && q.message == WM_COMMAND && q.wParam == MAKEWPARAM(555, EN_KILLFOCUS);
    return n;
  };
  const struct {
    int x, y;
    bool outside;
  } rows[] = {{0, 0, false},   {79, 23, false}, {79, 0, false},  {0, 23, false},  {80, 10, true},
              {10, 24, true},  {-1, 10, true},  {10, -1, true},  {80, 24, true},  {-1, -1, true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.x) + "," + std::to_string(row.y));
    const int before = replays();
    // A release outside clears the id, so every row puts the check off anew.
    SendMessageW(button_, kMsgDeferredFocus, 0, 555);
    SendMessageW(button_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    SendMessageW(button_, WM_LBUTTONUP, 0, MAKELPARAM(static_cast<WORD>(row.x), static_cast<WORD>(row.y)));
    EXPECT_EQ(replays() - before, row.outside ? 1 : 0);
    // A release inside keeps the id, as the button only drops it when it replays the check.
    EXPECT_EQ(b->DeferredControlId(), row.outside ? 0 : 555);
  }
}

TEST_F(ButtonTest, SummaryButtonShowsTheIconOfTheLayoutLibrary) {
  world_.elements["BTN_X"] = Element{14, kButtonId, 0, "Summary"};
  world_.features["Summary"].options = {{"On"}};
  // The resource type is an integer passed as a pointer, so it is recorded as a number that can be
  // compared.
  std::vector<std::pair<WORD, uintptr_t>> asked;
  ON_CALL(world_.data, GetModule(_, _, _, _))
      .WillByDefault([&](const std::u16string&, WORD id, LPCWSTR type, DWORD) {
        asked.push_back({id, reinterpret_cast<uintptr_t>(type)});
        return module_;
      });
  CButtonSummary b(&host_, &world_.data, page_, "BTN_X", "TAB_Scope", "TXT_Summary");
  ASSERT_TRUE(b.Init(nullptr));
  CMsgInfo init(WM_INITDIALOG, 0, 0, page_);
  b.OnInit(init);
  // Exactly one lookup, for icon group 3045; type 14 is RT_GROUP_ICON.
  EXPECT_EQ(asked, (std::vector<std::pair<WORD, uintptr_t>>{{3045, 14}}));
  HANDLE shown = reinterpret_cast<HANDLE>(SendMessageW(button_, BM_GETIMAGE, IMAGE_ICON, 0));
  EXPECT_NE(shown, nullptr);
  // Loading the same shared icon again yields the same handle, so comparing handles proves which
  // icon is shown.
  EXPECT_EQ(shown, LoadImageW(module_, MAKEINTRESOURCEW(3045), IMAGE_ICON, 0, 0, LR_SHARED));
}

}  // namespace
}  // namespace Qvpf
