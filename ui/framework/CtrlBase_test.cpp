// The control base: binding to the template's items, state, label, tool-tip
// text, hot keys, help and moving, over a data manager answered from tables.
#include "CtrlBase.h"

#include <gtest/gtest.h>

#include "FrameworkTestSupport.h"
#include "ToolTip.h"
#include "stand/gdi.h"
#include "stand/htmlhelp.h"
#include "stand/tooltips.h"
#include "win/gdi.h"

namespace Qvpf {
namespace {

using namespace Qvpf::Testing;

// Supplies a page with real dialog items and one known element, CMB_A, which the tests alter
// through world_ before or after making a control.
class CtrlBaseTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    // Layout type 9, item 102, label 101, bound to the feature "Copies" with a help topic.
    world_.elements["CMB_A"] = Element{9, 102, 101, "Copies", "copies_topic", {}};
    world_.features["Copies"] = Feature{u"&Copies", {}, {}};
  }
  // Leaves the control without display information, since Init has not run.
  std::unique_ptr<CCtrlBase> Make(const std::string& name, int suffix = 0) {
    return std::make_unique<CCtrlBase>(&host_, &world_.data, page_, name, suffix);
  }
  // Made, initialised and refreshed once.
  std::unique_ptr<CCtrlBase> Ready(const std::string& name, int suffix = 0) {
    auto c = Make(name, suffix);
    EXPECT_TRUE(c->Init(nullptr));
    CMsgInfo m(kMsgUpdateAll, 0, 0, page_);
    // This first refresh also writes the label and gives it the bold font, which several tests
    // rely on.
    c->Update(m);
    return c;
  }
};

TEST_F(CtrlBaseTest, ConstructionBindsTheItemsAndCountsTheLiveControls) {
  // The count is process-wide, so the test compares against its value at the start.
  const LONG before = CCtrlBase::LiveControls();
  {
    auto c = Make("CMB_A");
    EXPECT_EQ(c->GetItemId(), 102);
    EXPECT_EQ(c->GetWindow(), Item(102));
    EXPECT_EQ(c->GetLabelItemId(), 101);
    EXPECT_EQ(c->GetLabelWindow(), Item(101));
    EXPECT_EQ(CCtrlBase::LiveControls(), before + 1);
    // A name the layout does not know: no items, no exception.
    auto unknown = Make("CMB_Unknown");
    EXPECT_EQ(unknown->GetItemId(), 0);
    EXPECT_EQ(unknown->GetWindow(), nullptr);
    EXPECT_FALSE(unknown->IsMyWindow(nullptr));
    EXPECT_FALSE(unknown->IsMyItemId(0));
    // The layout gives this name no feature, so Init finds it unavailable and reports false.
    EXPECT_FALSE(unknown->Init(nullptr));
  }
  EXPECT_EQ(CCtrlBase::LiveControls(), before);
}

TEST_F(CtrlBaseTest, TheBoldLabelFontIsSharedAndGoesWithTheLastControl) {
  // A control left over from elsewhere would keep the font alive past the block below and spoil
  // the checks after it.
  ASSERT_EQ(CCtrlBase::LiveControls(), 0);
  // Comparing font objects at the end shows that the font was really deleted, not just that the
  // pointer was reset.
  const int start = Stand::Gdi::LiveObjects(Stand::Gdi::Kind::Font);
  {
    auto a = Ready("CMB_A");
    HFONT bold = CCtrlBase::SharedBoldFont();
    ASSERT_NE(bold, nullptr);
    LOGFONTW lf{};
    ASSERT_NE(GetObjectW(bold, sizeof lf, &lf), 0);
    EXPECT_EQ(lf.lfWeight, 700);
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(Item(101), WM_GETFONT, 0, 0)), bold);
    // A second control must take the existing font rather than make another.
    auto b = Ready("CMB_A");
    EXPECT_EQ(CCtrlBase::SharedBoldFont(), bold);
  }
  EXPECT_EQ(CCtrlBase::SharedBoldFont(), nullptr);
  EXPECT_EQ(Stand::Gdi::LiveObjects(Stand::Gdi::Kind::Font), start);
  // A new page (the old label still names the deleted font, as a window
  // outliving its controls would).
  DestroyWindow(page_);
  page_ = CreateDialogParamW(module_, MAKEINTRESOURCEW(3001), top_, &PlainPageProc, 0);
  {
    auto c = Ready("CMB_A");
    EXPECT_NE(CCtrlBase::SharedBoldFont(), nullptr);
  }
  // With this attribute the label keeps the font it has, and no shared font is ever created for
  // the control.
  world_.globals["*SetTitleFont_NonBold:"] = "True";
  {
    auto d = Ready("CMB_A");
    EXPECT_EQ(CCtrlBase::SharedBoldFont(), nullptr);
  }
}

// The rows cover a name without variants, a named match, the unnamed fallback and texts cut short.
// In "text0\rCMB_A" no CR follows the name, so there is no pair and the default "text0" is shown.
// In "text0\r\rOther\r" the empty name makes "Other" the fallback, and the closing CR leaves
// nothing more to walk.
TEST_F(CtrlBaseTest, MakeDisplayTextChoosesThisControlsVariant) {
  struct Case {
    const char* control;
    std::u16string name;
    std::u16string shown;
  } cases[] = {
      {"CMB_A", u"plain", u"plain"},
      {"CMB_A", u"text0\rCMB_A\rAlpha\r\rOther", u"Alpha"},
      {"CMB_B", u"text0\rCMB_A\rAlpha\r\rOther", u"Other"},
      {"CMB_B", u"text0\rCMB_A\rAlpha", u"text0"},
      {"CMB_B", u"text0\rCMB_A\rAlpha\r", u"text0"},
      {"CMB_B", u"text0\r\rOther\r", u"Other"},
      {"CMB_A", u"text0\rCMB_A", u"text0"},
      {"CMB_B", u"text0\r", u"text0"},
      {"CMB_A", u"text0\rCMB_B\rBeta\rCMB_A\rAlpha", u"Alpha"},
  };
  // Both elements share the feature, so the control's own name alone decides which variant is
  // chosen.
  world_.elements["CMB_B"] = Element{9, 104, 103, "Copies", "", {}};
  for (const Case& c : cases) {
    auto control = Make(c.control);
    EXPECT_EQ(control->MakeDisplayText(c.name), c.shown) << c.control;
  }
}

// The column state is what the display information reports, and shown is what GetState makes of
// it. Row {2, false, "EXTERNAL_PRINTERDATA", "OTHER", 0, 6} has the right sheet and data type but
// the wrong property, so state 0 is dimmed to 6. Row {1, false, "EXTERNAL", null, 5, 6} fails on
// the sheet kind before the data type is looked at.
TEST_F(CtrlBaseTest, GetStateByPermissionSheetAndDataType) {
  world_.elements["CMB_A"].title = 0;
  struct Case {
    LONG sheet;
    bool may;
    const char* dataType;  // null: none
    const char* property;
    int state;
    int shown;
  } cases[] = {
      {1, true, nullptr, nullptr, 5, 5},
      {1, false, nullptr, nullptr, 0, 6},
      {1, false, nullptr, nullptr, 5, 6},
      {1, false, "EXTERNAL", nullptr, 5, 6},
      {2, false, "EXTERNAL", nullptr, 5, 5},
      {2, false, "EXTERNAL", nullptr, 0, 0},
      {2, false, "EXTERNAL_PRINTERDATA", "DEVICE_COMMUNICATION", 0, 0},
      {2, false, "EXTERNAL_PRINTERDATA", "OTHER", 0, 6},
      {2, false, "EXTERNAL_PRINTERDATA", nullptr, 0, 6},
      {2, false, "PRINTERDATA", nullptr, 0, 6},
      {2, false, nullptr, nullptr, 0, 6},
      {2, false, "EXTERNAL", nullptr, 7, 7},
      {1, false, nullptr, nullptr, 6, 6},
  };
  const LONG action[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  (void)action;
  for (const Case& c : cases) {
    host_.SetSheetKind(c.sheet);
    host_.SetMayChange(c.may);
    auto& attrs = world_.features["Copies"].attributes;
    // The rows share one world, so attributes of the previous row must go first.
    attrs.clear();
    if (c.dataType) attrs["*OEMDataType:"] = {c.dataType};
    if (c.property) attrs["*FeatureProperty:"] = {c.property};
    // Translates the wanted state into the model's action: 7 gives state 5, 8 gives 6, 9 gives 7
    // and 0 gives 0.
    world_.actions["Copies"] = c.state == 5 ? 7 : c.state == 6 ? 8 : c.state == 7 ? 9 : 0;
    // Made anew for each row, after permission, attributes and action are in place, so that its
    // refresh picks them up.
    auto control = Ready("CMB_A");
    EXPECT_EQ(control->GetInfoState(), c.state);
    EXPECT_EQ(control->GetState(), c.shown) << c.sheet << c.may << (c.dataType ? c.dataType : "-") << c.state;
  }
  // Not available: 7 whatever the state.
  host_.SetMayChange(true);
  world_.actions["Copies"] = 0;
  auto control = Ready("CMB_A");
  // Availability reads the layout afresh, so GetState answers 7 without another Update.
  world_.elements["CMB_A"].feature = "Gone";
  EXPECT_EQ(control->GetState(), 7);
}

// States 7, 6 and 5 are hidden, dimmed and usable here. Dimmed windows stay visible, which is why
// both properties are checked.
TEST_F(CtrlBaseTest, SetStateHidesOrDisablesBothWindows) {
  auto c = Make("CMB_A");
  c->SetState(7, nullptr);
  EXPECT_FALSE(Shown(102));
  EXPECT_FALSE(Shown(101));
  EXPECT_FALSE(Enabled(102));
  EXPECT_FALSE(Enabled(101));
  c->SetState(6, nullptr);
  EXPECT_TRUE(Shown(102));
  EXPECT_TRUE(Shown(101));
  EXPECT_FALSE(Enabled(102));
  c->SetState(5, nullptr);
  EXPECT_TRUE(Enabled(102));
  EXPECT_TRUE(Enabled(101));
  // Naming the label's window must leave the item as the previous call set it.
  c->SetState(7, Item(101));
  EXPECT_FALSE(Shown(101));
  EXPECT_TRUE(Shown(102));
}

// The display name holds a variant for CMB_A, so a processed label differs visibly from the raw
// name.
TEST_F(CtrlBaseTest, LabelTakesTheSuffixOrTheBareNameWhenItCannotLoad) {
  world_.features["Copies"].displayName = u"&Copies\rCMB_A\rCopies for A";
  // The id 3 passed to Ready below makes this string the label's suffix.
  world_.strings[3] = u":";
  auto c = Ready("CMB_A", 3);
  EXPECT_EQ(c->GetLabelText(), u"Copies for A:");
  EXPECT_EQ(c->GetLabelTextCache(), u"Copies for A:");
  EXPECT_EQ(TextOf(101), u"Copies for A:");
  world_.strings.erase(3);
  // A marker text: it must survive the next call, since the failing path does not write the cache.
  c->SetLabelTextCache(u"kept");
  EXPECT_EQ(c->GetLabelText(), u"&Copies\rCMB_A\rCopies for A");
  EXPECT_EQ(c->GetLabelTextCache(), u"kept");
  // Suffix id 0 loads no string, so the missing entry does no harm and the variant is still
  // chosen.
  auto none = Ready("CMB_A", 0);
  EXPECT_EQ(none->GetLabelText(), u"Copies for A");
}

// The colon shows which source was used: with suffix 3, a tip ending in ":" came from the label
// text and one without it from the display name.
TEST_F(CtrlBaseTest, ToolTipTextByLayoutType) {
  world_.strings[3] = u":";
  struct Case {
    LONG type;
    const char* feature;
    std::u16string tip;
  } cases[] = {
      {5, "Other", u""},
      {5, "2StapleTitle", u"Copy count"},
      {5, "PrintPositionTitle", u"Copy count"},
      {9, "Other", u"Copy count:"},
      {15, "Other", u"Copy count:"},
      {23, "Other", u"Copy count:"},
      {9, "Units", u"Copy count"},
      {18, "BindEdge", u"Copy count"},
      {14, "Other", u"Copy count:"},
      {25, "Other", u"Copy count:"},
      {14, "Help", u"Copy count"},
      {25, "DefaultAll", u"Copy count"},
      {20, "Other", u"Copy count"},
      {30, "Other", u"Copy count"},
  };
  for (const Case& c : cases) {
    world_.elements["CMB_A"].type = c.type;
    world_.elements["CMB_A"].feature = c.feature;
    // Mnemonic forms: "(&C)" and a single "&" go.
    world_.features[c.feature] = Feature{c.type == 5 ? u"Copy count" : u"Cop&y count(&C)", {}, {}};
    // Type 5 gets no suffix, so its rows tell just a listed feature from an unlisted one, whose
    // tip is empty.
    auto control = Ready("CMB_A", c.type == 5 ? 0 : 3);
    NMTTDISPINFOW request{};
    request.hdr.code = TTN_GETDISPINFOW;
    CMsgInfo m(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&request), page_);
    EXPECT_EQ(control->OnToolTipText(m), 0);
    // Even an empty tip must point at a terminated string.
    ASSERT_NE(request.lpszText, nullptr);
    EXPECT_EQ(std::u16string(request.lpszText), c.tip) << c.type << " " << c.feature;
    // The request has to point into the control's cache, not at a temporary that ends with the
    // call.
    EXPECT_EQ(request.lpszText, control->GetLabelTextCache().data());
  }
  // A doubled "&" stands for a literal one and must survive as a single character when mnemonics
  // are removed.
  world_.features["Other"].displayName = u"A&&B";
  world_.elements["CMB_A"].type = 30;
  auto control = Ready("CMB_A");
  NMTTDISPINFOW request{};
  CMsgInfo m(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&request), page_);
  control->OnToolTipText(m);
  EXPECT_EQ(std::u16string(request.lpszText), u"A&B");
}

// Init is enough here, because it is what registers the tool.
TEST_F(CtrlBaseTest, TheToolTipAsksTheControlThroughTheOwner) {
  CToolTip tip;
  ASSERT_TRUE(tip.Create(page_, 256));
  auto c = Make("CMB_A");
  ASSERT_TRUE(c->Init(&tip));
  auto tools = Stand::Ui::ToolsOf(tip.GetWindow());
  ASSERT_EQ(tools.size(), 1u);
  EXPECT_TRUE(tools[0].callback);
  // The tool is identified by the item's window handle while the page is its owner, so requests
  // for text go to the page.
  EXPECT_EQ(tools[0].id, reinterpret_cast<UINT_PTR>(Item(102)));
  EXPECT_EQ(tools[0].hwnd, page_);
}

// First the control's own mnemonic is tested, then those of a selection's options, then the cases
// that yield no key.
TEST_F(CtrlBaseTest, HotKeys) {
  auto copies = Ready("CMB_A");
  EXPECT_EQ(copies->GetHotKeyText(), "C");
  world_.elements["CMB_S"] = Element{9, 104, 103, "Mode", "", {}};
  // "Mode" has no mnemonic itself, so the options are walked: "&Auto" and "&On" give "AO", and
  // "Off" stops the walk.
  world_.features["Mode"] = Feature{u"Mode", {{"Auto", u"&Auto", {}}, {"On", u"&On", {}}, {"Off", u"Off", {}}}, {}};
  auto select = Ready("CMB_S");
  EXPECT_EQ(select->GetHotKeyText(), "AO");
  // A dimmed option is passed over; one without "&" ends the walk.
  world_.optionActions[{"Mode", "On"}] = 8;
  world_.features["Mode"].options.push_back({"Late", u"&Late", {}});
  auto skipping = Ready("CMB_S");
  EXPECT_EQ(skipping->GetHotKeyText(), "A");
  world_.optionActions.clear();
  // The "&" has no character after it, so there is no key to report.
  world_.features["Copies"].displayName = u"Copies&";
  EXPECT_EQ(Ready("CMB_A")->GetHotKeyText(), "");
  world_.features["Copies"].displayName = u"&Copies";
  // Action 8 dims the feature and 9 hides it; either one silences the mnemonic "&Copies" still
  // has.
  for (LONG action : {8, 9}) {
    world_.actions["Copies"] = action;
    EXPECT_EQ(Ready("CMB_A")->GetHotKeyText(), "") << action;
  }
  EXPECT_EQ(Make("CMB_A")->GetHotKeyText(), "");  // no display information yet
}

TEST_F(CtrlBaseTest, HelpShowsTheTopicUnlessTheHelpKeyServedAsAHotKey) {
  auto c = Ready("CMB_A");
  CMsgInfo m(WM_HELP, 0, 0, page_);
  world_.values["IsHelpHotKeyDown"] = "True";
  // Focus starts on another item so that its arrival at 102 can be credited to OnHelp.
  SetFocus(Item(104));
  EXPECT_EQ(c->OnHelp(m), 0);
  EXPECT_EQ(world_.values["IsHelpHotKeyDown"], "False");
  EXPECT_EQ(GetFocus(), Item(102));
  EXPECT_TRUE(Stand::Help::TakeHtmlHelpCalls().empty());
  // The same message again: with the flag now reset, help is shown this time.
  EXPECT_EQ(c->OnHelp(m), 0);
  auto calls = Stand::Help::TakeHtmlHelpCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].file, u"C:\\Drv\\QVSAMPLE.CHM::copies_topic");
  EXPECT_EQ(calls[0].caller, GetDesktopWindow());
  // Without a topic, neither help nor a context menu may open.
  world_.elements["CMB_A"].helpTopic.clear();
  c->OnHelp(m);
  EXPECT_TRUE(Stand::Help::TakeHtmlHelpCalls().empty());
  EXPECT_EQ(c->OnContextMenu(m), 0);
}

// Works out the expected shift on its own from the page's font and compares positions in client
// coordinates.
TEST_F(CtrlBaseTest, MoveByDialogUnitsScalesWithTheScreen) {
  for (UINT dpi : {96u, 144u}) {
    Stand::Ui::SetDpi(dpi);
    Stand::Gdi::SetScreenDpi(static_cast<int>(dpi));
    // Each round needs a page created after the DPI change, not the fixture's page made before it.
    HWND page = CreateDialogParamW(module_, MAKEINTRESOURCEW(3001), top_, &PlainPageProc, 0);
    ASSERT_NE(page, nullptr);
    HWND combo = GetDlgItem(page, 102);
    CCtrlBase c(&host_, &world_.data, page, "CMB_A", 0);
    RECT before{};
    GetWindowRect(combo, &before);
    POINT at{before.left, before.top};
    ScreenToClient(page, &at);
    HDC dc = GetDC(page);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(page, WM_GETFONT, 0, 0)));
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    const int unitX = MulDiv(tm.tmAveCharWidth, GetDeviceCaps(dc, LOGPIXELSY), 96) / 4;
    const int unitY = MulDiv(tm.tmHeight, GetDeviceCaps(dc, LOGPIXELSY), 96) / 8;
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), static_cast<int>(dpi));
    SelectObject(dc, old);
    ReleaseDC(page, dc);
    // With a unit of zero the horizontal check would hold even if the window never moved.
    EXPECT_GT(unitX, 0);
    // Different counts for the two axes reveal a swap of x and y.
    c.MoveByDialogUnits(2, 3, combo);
    RECT after{};
    GetWindowRect(combo, &after);
    POINT moved{after.left, after.top};
    ScreenToClient(page, &moved);
    EXPECT_EQ(moved.x, at.x - 2 * unitX) << dpi;
    EXPECT_EQ(moved.y, at.y - 3 * unitY) << dpi;
    EXPECT_EQ(after.right - after.left, before.right - before.left);
    EXPECT_EQ(after.bottom - after.top, before.bottom - before.top);
    // The control on the stack is destroyed after its page, which works because its destructor
    // touches no window.
    DestroyWindow(page);
  }
}

TEST_F(CtrlBaseTest, OptionActionOpensNoDialogYetAndCustomNames) {
  // Index 0 carries a complete action and gets as far as OpenDialog, index 1 has no action, and
  // index 9 lies beyond the two options. The expected result is 0 for all three.
  world_.features["Copies"].options = {{"One", u"One", {{"*Action:", {"OpenDialog", "DLG_D001_X"}}}}, {"Two", u"Two", {}}};
  auto c = Ready("CMB_A");
  EXPECT_EQ(c->RunOptionAction(0), 0);
  EXPECT_EQ(c->RunOptionAction(1), 0);
  EXPECT_EQ(c->RunOptionAction(9), 0);
  std::u16string name;
  EXPECT_FALSE(CCtrlBase::GetCustomOptionName(&world_.data, "Custom1", name));
  // A setting that exists but is empty must count as no custom name.
  world_.wide["Custom1_CustomName"] = u"";
  EXPECT_FALSE(CCtrlBase::GetCustomOptionName(&world_.data, "Custom1", name));
  world_.wide["Custom1_CustomName"] = u"Mine";
  EXPECT_TRUE(CCtrlBase::GetCustomOptionName(&world_.data, "Custom1", name));
  EXPECT_EQ(name, u"Mine");
  // The feature's own attribute, separate from the option's above. GetAction hands out its first
  // value, and "OpenMenu" counts as an opening action just as "OpenDialog" does.
  world_.features["Copies"].attributes["*Action:"] = {"OpenMenu", "MN_X"};
  std::string action;
  EXPECT_TRUE(c->GetAction(action));
  EXPECT_EQ(action, "OpenMenu");
  EXPECT_TRUE(c->IsOpenAction());
}

}  // namespace
}  // namespace Qvpf
