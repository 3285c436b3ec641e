// The combo boxes over the sample's page template and over combo windows
// of the styles the templates do not have (owner drawn, with an edit).
#include "ComboBoxes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "CtrCreator.h"
#include "FrameworkTestSupport.h"
#include "ToolTip.h"
#include "stand/gdi.h"
#include "stand/tooltips.h"
#include "util/StringUtil.h"
#include "win/gdi.h"

namespace Qvpf {
namespace {

using namespace Qvpf::Testing;
using ::testing::_;
using ::testing::AnyNumber;

// Neither id is in the page template: SetUp creates both windows, and an Element entry ties a
// layout name to such an id.
constexpr int kOwnerDrawId = 150;
constexpr int kEditComboId = 151;

// Fixture with one feature, PaperSize, bound to a template combo box (102) and to an owner-drawn
// one (150), plus a combo box with an edit field (151). The tests read results back from the
// windows and from world_, so they check what the user would see and what was stored.
class ComboBoxTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    // Type 9 is the plain combo box, 102 the control and 101 its label, whose text the refill test
    // reads.
    world_.elements["CMB_Size"] = Element{9, 102, 101, "PaperSize", "", {}};
    // The third display name holds parts split by carriage returns: a default, a control name and
    // the text for that control. CMB_Size therefore lists "A5 (mine)" instead of "A5".
    world_.features["PaperSize"] =
        Feature{u"Paper &Size", {{"A4", u"A4", {}}, {"B5", u"B5", {}}, {"A5", u"A5\rCMB_Size\rA5 (mine)", {}}}, {}};
    world_.values["PaperSize"] = "A5";
    // Ends the feature name on the label and in the tool tip: "Paper &Size" becomes "Paper &Size:"
    // on control 101.
    world_.strings[3] = u":";
    // CBS_HASSTRINGS makes an owner-drawn box keep the item texts itself; without it the box would
    // store just the item data. The height of 120 includes the dropped list.
    ownerDrawn_ = CreateWindowExW(0, u"ComboBox", u"",
                                  WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS, 10,
                                  160, 200, 120, page_, reinterpret_cast<HMENU>(kOwnerDrawId), nullptr, nullptr);
    world_.elements["CMB_Drawn"] = Element{9, kOwnerDrawId, 0, "PaperSize", "", {}};
    // CBS_DROPDOWN gives the box a real edit child, which a CBS_DROPDOWNLIST box lacks;
    // CEditComboBox needs that child to subclass.
    editCombo_ = CreateWindowExW(0, u"ComboBox", u"", WS_CHILD | WS_VISIBLE | CBS_DROPDOWN | CBS_AUTOHSCROLL, 10, 190,
                                 200, 120, page_, reinterpret_cast<HMENU>(kEditComboId), nullptr, nullptr);
  }
  void TearDown() override {
    // The DPI setting is not part of the fixture, so it is put back here, where it also runs after
    // a test that stopped early at an ASSERT.
    Stand::Gdi::SetScreenDpi(96);
    PageTest::TearDown();
  }
  // Takes a control through its start-up order, Init and then OnInit with WM_INITDIALOG, so it
  // comes back with its list filled. The checks are EXPECT because ASSERT cannot be used in a
  // function that returns a value.
  template <class T = CComboBox>
  std::unique_ptr<T> Ready(const std::string& name, CToolTip* tip = nullptr) {
    auto c = std::make_unique<T>(&host_, &world_.data, page_, name);
    EXPECT_TRUE(c->Init(tip));
    CMsgInfo m(WM_INITDIALOG, 0, 0, page_);
    c->OnInit(m);
    return c;
  }
  // Calls Update directly with the message that a change would post to the page, so the refresh is
  // done on return and no message loop is needed.
  void Refresh(CCtrlBase& c) {
    CMsgInfo m(kMsgUpdateAll, 0, 0, page_);
    c.Update(m);
  }
  // Reads the texts from the window, not from the control object. CB_GETLBTEXT takes no buffer
  // size, so a listed text must stay below 128 characters. A failed CB_GETCOUNT gives -1 and so an
  // empty result.
  std::vector<std::u16string> ListOf(HWND combo) {
    std::vector<std::u16string> out;
    const LRESULT n = SendMessageW(combo, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i) {
      WCHAR text[128] = {};
      SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
      out.emplace_back(text);
    }
    return out;
  }
  // Chooses a list position as the user does: the selection, then the
  // notification the combo box sends its parent.
  CMsgInfo Choose(CComboBox& c, HWND combo, int position) {
    // CB_SETCURSEL does not notify the parent, which is why the command message is built by hand
    // below.
    SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(position), 0);
    CMsgInfo m(WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(combo), CBN_SELENDOK), reinterpret_cast<LPARAM>(combo), page_);
    EXPECT_EQ(c.OnCommand(m), 1);
    // Handed back so that a test can read what OnCommand marked on it, such as updatePosted.
    return m;
  }
  // Counts and removes the update requests waiting for the page. Because they are removed, a call
  // before the step under test clears what start-up left behind.
  int UpdateRequestsPosted() {
    int n = 0;
    MSG msg;
    while (PeekMessageW(&msg, page_, kMsgUpdateAll, kMsgUpdateAll, PM_REMOVE)) ++n;
    return n;
  }
  // Width of the selection field without the drop-down button. GetComboBoxInfo fails unless cbSize
  // is set first, and the zeroed structure would then give 0.
  int FieldWidth(HWND combo) {
    COMBOBOXINFO info{};
    info.cbSize = sizeof info;
    GetComboBoxInfo(combo, &info);
    return info.rcItem.right - info.rcItem.left;
  }

  // Both are children of page_, so Windows destroys them together with it.
  HWND ownerDrawn_ = nullptr;
  HWND editCombo_ = nullptr;
};

TEST_F(ComboBoxTest, RefillLeavesOutHiddenOptionsAndSelectsTheVisiblePosition) {
  // Action 9 hides an option. With B5 gone, the stored A5 is option 2 of the feature but position
  // 1 of the list.
  world_.optionActions[{"PaperSize", "B5"}] = 9;
  auto c = Ready("CMB_Size");
  EXPECT_EQ(ListOf(Item(102)), (std::vector<std::u16string>{u"A4", u"A5 (mine)"}));
  EXPECT_EQ(SendMessageW(Item(102), CB_GETCURSEL, 0, 0), 1);
  EXPECT_EQ(TextOf(101), u"Paper &Size:");
  // The option comes back when its constraint goes.
  world_.optionActions.clear();
  Refresh(*c);
  EXPECT_EQ(ListOf(Item(102)), (std::vector<std::u16string>{u"A4", u"B5", u"A5 (mine)"}));
  EXPECT_EQ(SendMessageW(Item(102), CB_GETCURSEL, 0, 0), 2);
}

TEST_F(ComboBoxTest, AllOptionsHiddenGiveAnEmptyListAndTheFieldWidth) {
  // Turns on the measuring of the list texts; with it off the dropped width stays 0, as the
  // extension table below shows.
  world_.values["pfsst_UseComboBoxExtension"] = "On";
  for (const char* o : {"A4", "B5", "A5"}) world_.optionActions[{"PaperSize", o}] = 9;
  auto c = Ready("CMB_Size");
  EXPECT_TRUE(ListOf(Item(102)).empty());
  EXPECT_FALSE(c->IsTextTooWide());
  // With no text to measure, the width falls back to that of the field.
  EXPECT_EQ(c->GetDroppedWidth(), FieldWidth(Item(102)));
}

TEST_F(ComboBoxTest, ChoosingMapsThePositionAndPostsOneUpdateRequest) {
  world_.optionActions[{"PaperSize", "B5"}] = 9;
  world_.values["PaperSize"] = "A4";
  auto c = Ready("CMB_Size");
  // Empties the queue of requests from start-up so that the count below covers the choice alone.
  UpdateRequestsPosted();
  // Position 1 has to be mapped to option 2, A5. Taking the position as the option index would
  // store the hidden B5.
  CMsgInfo m = Choose(*c, Item(102), 1);
  EXPECT_EQ(world_.changes, (std::vector<std::string>{"PaperSize=A5"}));
  EXPECT_TRUE(m.updatePosted);
  EXPECT_EQ(UpdateRequestsPosted(), 1);
  // Other notifications are not choices.
  CMsgInfo other(WM_COMMAND, MAKEWPARAM(102, CBN_SELENDCANCEL), reinterpret_cast<LPARAM>(Item(102)), page_);
  EXPECT_EQ(c->OnCommand(other), 0);
  // The same notification code under another message: the message type must be checked as well as
  // the code.
  CMsgInfo notCommand(WM_NOTIFY, MAKEWPARAM(102, CBN_SELENDOK), 0, page_);
  EXPECT_EQ(c->OnCommand(notCommand), 0);
  EXPECT_EQ(world_.changes.size(), 1u);
}

TEST_F(ComboBoxTest, TheOptionActionRunsForAcceptedAndRechosenOptionsOnly) {
  auto c = Ready("CMB_Size");
  int asked = 0;
  // Installed after Ready, so lookups made during start-up are not counted. Each lookup of
  // "*Action:" stands for one run of the option's action.
  ON_CALL(world_.data, GetOptionAttributeList(_, _, "*Action:", _))
      .WillByDefault([&](const std::string&, const std::string& o, const std::string&, std::vector<std::string>&) {
        ++asked;
        return o == "A5" || o == "B5" ? S_OK : E_FAIL;
      });
  // Re-choosing the current option: no change, the action again.
  Choose(*c, Item(102), 2);
  EXPECT_TRUE(world_.changes.empty());
  EXPECT_EQ(asked, 1);
  // A refused change runs no action, and the refresh selects the stored one.
  world_.refused.insert("PaperSize=A4");
  Choose(*c, Item(102), 0);
  // The attempt is recorded although it was refused, so the unchanged action count is what shows
  // that nothing followed it.
  EXPECT_EQ(world_.changes, (std::vector<std::string>{"PaperSize=A4"}));
  EXPECT_EQ(asked, 1);
  // CB_SETCURSEL has left the box on A4; the refresh must move it back to the stored A5 at
  // position 2.
  Refresh(*c);
  EXPECT_EQ(SendMessageW(Item(102), CB_GETCURSEL, 0, 0), 2);
  // An accepted one runs it.
  Choose(*c, Item(102), 1);
  EXPECT_EQ(asked, 2);
}

TEST_F(ComboBoxTest, ItemHeightsOnlyForOwnerDrawnBoxesAndTenVisibleItems) {
  // Read before the control is initialised, as the baseline a box that is not owner-drawn must
  // keep.
  const LRESULT plainBefore = SendMessageW(Item(102), CB_GETITEMHEIGHT, 0, 0);
  auto plain = Ready("CMB_Size");
  EXPECT_EQ(SendMessageW(Item(102), CB_GETITEMHEIGHT, 0, 0), plainBefore);
  EXPECT_EQ(SendMessageW(Item(102), CB_GETMINVISIBLE, 0, 0), 10);
  auto drawn = Ready("CMB_Drawn");
  HDC dc = GetDC(ownerDrawn_);
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  // The font height less 2, scaled from 96 DPI: a height of 16 gives 14 at 96 DPI and 21 at 144.
  const int want = MulDiv(tm.tmHeight - 2, GetDeviceCaps(dc, LOGPIXELSY), 96);
  ReleaseDC(ownerDrawn_, dc);
  // Index -1 asks for the height of the selection field and index 0 for that of the list items;
  // they are set separately and both must match.
  EXPECT_EQ(SendMessageW(ownerDrawn_, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0), want);
  EXPECT_EQ(SendMessageW(ownerDrawn_, CB_GETITEMHEIGHT, 0, 0), want);
  // A null context gives height 0 instead of a measurement.
  EXPECT_EQ(drawn->GetFontItemHeight(nullptr), 0);
}

// Counts the state icons loaded.
class CountingCombo : public CComboBox {
 public:
  using CComboBox::CComboBox;
  // Records the id and still loads the real icon, so drawing works as usual while repeated loads
  // become visible.
  HICON LoadStateIcon(int id, int w, int h) override {
    loads.push_back(id);
    return CComboBox::LoadStateIcon(id, w, h);
  }
  std::vector<int> loads;
};

// A COLORREF keeps red in its low byte, while the canvas pixels keep it in the high one: RGB(255,
// 0, 0) is 0x0000FF and becomes 0xFF0000.
uint32_t AsPixel(COLORREF c) { return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c); }

TEST_F(ComboBoxTest, OwnerDrawColoursAndStateIcons) {
  world_.features["PaperSize"].options.push_back({"Letter", u"Letter", {}});
  world_.optionActions[{"PaperSize", "A4"}] = 8;  // shown disabled
  auto c = Ready<CountingCombo>("CMB_Drawn");
  // Room for two items of height 20, one below the other.
  Canvas canvas(200, 40);
  DRAWITEMSTRUCT item{};
  item.CtlType = ODT_COMBOBOX;
  item.hwndItem = ownerDrawn_;
  item.hDC = canvas.dc;
  item.rcItem = RECT{0, 0, 200, 20};
  item.itemAction = ODA_DRAWENTIRE;
  item.itemState = ODS_SELECTED;
  item.itemID = 0;
  // The message holds the address of item, so the later changes to item reach the next OnDrawItem
  // calls without a new message.
  CMsgInfo m(WM_DRAWITEM, kOwnerDrawId, reinterpret_cast<LPARAM>(&item), page_);
  // Selected and disabled: button face behind grey text.
  EXPECT_EQ(c->OnDrawItem(m), 1);
  const uint32_t face = AsPixel(GetSysColor(COLOR_BTNFACE));
  EXPECT_EQ(canvas.At(2, 2), face);
  // Where the glyphs fall depends on the font, so the row is searched for one pure grey pixel.
  bool grey = false;
  for (int x = 0; x < 200 && !grey; ++x)
    for (int y = 0; y < 20 && !grey; ++y) grey = canvas.At(x, y) == AsPixel(GetSysColor(COLOR_GRAYTEXT));
  EXPECT_TRUE(grey);
  // The colours of the context come back.
  EXPECT_EQ(GetTextColor(canvas.dc), RGB(0, 0, 0));
  // Selected and enabled: highlight.
  item.itemID = 1;
  item.rcItem = RECT{0, 20, 200, 40};
  EXPECT_EQ(c->OnDrawItem(m), 1);
  // The pixel at the right edge lies beyond the short text "B5" and so shows the background.
  EXPECT_EQ(canvas.At(199, 21), AsPixel(GetSysColor(COLOR_HIGHLIGHT)));
  // Nothing for a focus-only action or a negative item.
  item.itemAction = ODA_FOCUS;
  EXPECT_EQ(c->OnDrawItem(m), 0);
  item.itemAction = ODA_SELECT;
  // Windows sends item -1 for a combo box with nothing to show. itemID is unsigned, so the control
  // must treat this value as negative.
  item.itemID = static_cast<UINT>(-1);
  EXPECT_EQ(c->OnDrawItem(m), 0);
  // Being disabled changes the colours but is not a state that loads an icon.
  EXPECT_TRUE(c->loads.empty());
}

TEST_F(ComboBoxTest, StatesTwoAndThreeDrawTheInformationIconAndFourTheWarningEachLoadedOnce) {
  auto c = Ready<CountingCombo>("CMB_Drawn");
  // Reaches the item list the control draws from, so that a state can be set directly without
  // going through the feature data.
  auto* info = dynamic_cast<CDspInfo_Select*>(c->GetDspInfo());
  ASSERT_NE(info, nullptr);
  const int icon = GetSystemMetrics(SM_CXSMICON);
  // The ids are the system's stock icons: 32516 is information and 32515 is warning.
  struct Row {
    int state;
    int icon;  // 0: none
  } rows[] = {{2, 32516}, {3, 32516}, {4, 32515}, {0, 0}, {5, 0}};
  for (const Row& r : rows) {
    // Leaves a single item, so the zeroed itemID below refers to the one with this row's state.
    info->ClearItems();
    info->AddItem("A4", u"A4", r.state);
    Canvas canvas(200, 20);
    DRAWITEMSTRUCT item{};
    item.hwndItem = ownerDrawn_;
    item.hDC = canvas.dc;
    item.rcItem = RECT{0, 0, 200, 20};
    item.itemAction = ODA_DRAWENTIRE;
    CMsgInfo m(WM_DRAWITEM, kOwnerDrawId, reinterpret_cast<LPARAM>(&item), page_);
    EXPECT_EQ(c->OnDrawItem(m), 1);
    // Looks at the icon's strip alone, from x 1 for one small icon width, 1 to 17 for a 16-pixel
    // icon. States 0 and 5 must leave it white, so the text has to start to its right.
    const int inked = canvas.Differing(RECT{1, 0, 1 + icon, 20}, 0xFFFFFF);
    EXPECT_EQ(inked > 0, r.icon != 0) << "state " << r.state;
  }
  // Three rows draw an icon but two loads are recorded: state 3 reuses the one loaded for state 2.
  EXPECT_EQ(c->loads, (std::vector<int>{32516, 32515}));
}

TEST_F(ComboBoxTest, MeasuringAndDrawingReleaseTheirContexts) {
  world_.values["pfsst_UseComboBoxExtension"] = "On";
  // Taken before the control exists, so contexts left over from start-up count too.
  const int before = Stand::Gdi::LiveObjects(Stand::Gdi::Kind::Dc);
  auto c = Ready("CMB_Drawn");
  // Repeated so that a context kept by each refill would add up.
  for (int i = 0; i < 3; ++i) Refresh(*c);
  c->MeasureText(u"A4");
  int w = 16, h = 16;
  c->FitIconSize(w, h);
  EXPECT_EQ(Stand::Gdi::LiveObjects(Stand::Gdi::Kind::Dc), before);
}

TEST_F(ComboBoxTest, ExtensionAndToolTipTable) {
  CToolTip tip;
  ASSERT_TRUE(tip.Create(page_, 256));
  const std::u16string wide(60, u'W');
  // Either setting enables the tip. The chosen option's text appears when the extension is on and
  // the text is too wide; otherwise the feature name appears if tool tips are on. With the
  // extension off no width is measured, so a wide text still gives the feature name.
  struct Row {
    const char* extension;
    const char* toolTip;
    bool tooWide;
    bool enabled;
    const char16_t* text;  // the tip's text; "<option>" = the chosen option
  } rows[] = {
      {"On", "On", false, true, u"Paper Size:"},  {"On", "On", true, true, u"<option>"},
      {"On", "Off", false, true, u""},            {"On", "Off", true, true, u"<option>"},
      {"Off", "On", false, true, u"Paper Size:"}, {"Off", "On", true, true, u"Paper Size:"},
      {"Off", "Off", false, false, u""},          {"Off", "Off", true, false, u""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.extension) + "/" + r.toolTip + (r.tooWide ? " wide" : " fits"));
    world_.values["pfsst_UseComboBoxExtension"] = r.extension;
    world_.values["pfsst_UseToolTip"] = r.toolTip;
    // Option 2 is the stored A5. The new name has no part for a certain control, so CMB_Size shows
    // it whole.
    world_.features["PaperSize"].options[2].displayName = r.tooWide ? wide : u"A5";
    auto c = Ready("CMB_Size", &tip);
    EXPECT_EQ(c->IsToolTipEnabled(), r.enabled);
    const bool extension = std::string(r.extension) == "On";
    EXPECT_EQ(c->IsTextTooWide(), extension && r.tooWide);
    const int field = FieldWidth(Item(102));
    int wantWidth = 0;
    // A wide text needs its own width, the scroll bar and 4 pixels: 600 wide with a 17-pixel bar
    // gives 621. Texts that fit give the field width, and without the extension the width stays 0.
    if (extension) wantWidth = r.tooWide ? c->MeasureText(wide) + GetSystemMetrics(SM_CXVSCROLL) + 4 : field;
    EXPECT_EQ(c->GetDroppedWidth(), wantWidth);
    CMsgInfo drop(WM_COMMAND, MAKEWPARAM(102, CBN_DROPDOWN), reinterpret_cast<LPARAM>(Item(102)), page_);
    EXPECT_EQ(c->OnCommand(drop), 1);
    if (extension) {
      // The list is never narrower than the box.
      RECT box{};
      GetWindowRect(Item(102), &box);
      EXPECT_EQ(SendMessageW(Item(102), CB_GETDROPPEDWIDTH, 0, 0),
                std::max<LRESULT>(c->GetDroppedWidth(), box.right - box.left));
    }
    std::u16string want = r.text;
    if (want == u"<option>") want = r.tooWide ? wide : u"A5";
    std::u16string shown;
    // A tool can be registered by its window or by an id that holds the window handle, so both are
    // compared. With no match the text stays empty.
    for (const auto& tool : Stand::Ui::ToolsOf(tip.GetWindow()))
      if (tool.hwnd == Item(102) || tool.id == reinterpret_cast<UINT_PTR>(Item(102))) shown = tool.text;
    EXPECT_EQ(shown, want);
  }
}

TEST_F(ComboBoxTest, TheOwnerDrawnFieldCountsTheIconInTheExtension) {
  world_.values["pfsst_UseComboBoxExtension"] = "On";
  world_.features["PaperSize"].options[2].displayName = std::u16string(60, u'W');
  auto c = Ready("CMB_Drawn");
  // An owner-drawn item also has a state icon and a gap of 4: 20 pixels for a 16-pixel icon, on
  // top of the width a plain box needs.
  const int e = GetSystemMetrics(SM_CXSMICON) + 4;
  EXPECT_TRUE(c->IsTextTooWide());
  EXPECT_EQ(c->GetDroppedWidth(),
            c->MeasureText(std::u16string(60, u'W')) + GetSystemMetrics(SM_CXVSCROLL) + e + 4);
}

TEST_F(ComboBoxTest, TheDropDownListIsTheControlsWindowToo) {
  auto c = Ready("CMB_Size");
  COMBOBOXINFO info{};
  info.cbSize = sizeof info;
  ASSERT_TRUE(GetComboBoxInfo(Item(102), &info));
  EXPECT_TRUE(c->IsMyWindow(Item(102)));
  // The dropped list is a window of its own, not a child of the combo box, so its handle has to be
  // recognised separately.
  if (info.hwndList) {
    EXPECT_TRUE(c->IsMyWindow(info.hwndList));
  }
  EXPECT_FALSE(c->IsMyWindow(nullptr));
  EXPECT_FALSE(c->IsMyWindow(Item(104)));
}

TEST_F(ComboBoxTest, IconicComboAt144Dpi) {
  // Must come before the control and the context are made, so that both work at the new DPI.
  Stand::Gdi::SetScreenDpi(144);
  CIconicComboBox c(&host_, &world_.data, page_, "CMB_Drawn");
  ASSERT_TRUE(c.Init(nullptr));
  HDC dc = GetDC(ownerDrawn_);
  EXPECT_EQ(c.GetItemHeight(dc), 39);
  DRAWITEMSTRUCT item{};
  item.hDC = dc;
  item.rcItem = RECT{5, 10, 200, 49};
  // The offset methods move rcItem in place, so each call gets its own copy. The expected values
  // are the start plus the offset: the picture moves right by 24, which is 16 scaled by 144/96,
  // and down by 1.
  DRAWITEMSTRUCT text = item;
  EXPECT_EQ(c.SetTextLeft(text), 70);
  DRAWITEMSTRUCT state = item;
  c.OffsetStateIcon(state);
  EXPECT_EQ(state.rcItem.top, 10 + 9);
  DRAWITEMSTRUCT option = item;
  c.OffsetOptionIcon(option);
  EXPECT_EQ(option.rcItem.left, 5 + 24);
  EXPECT_EQ(option.rcItem.top, 10 + 1);
  ReleaseDC(ownerDrawn_, dc);
  CMsgInfo m(WM_INITDIALOG, 0, 0, page_);
  c.OnInit(m);
  // OnInit passes the taller height on to the window, replacing the font-based one.
  EXPECT_EQ(SendMessageW(ownerDrawn_, CB_GETITEMHEIGHT, 0, 0), 39);
}

TEST_F(ComboBoxTest, IconicComboDrawsTheOptionsIconFromTheLayoutLibraries) {
  // Gives a picture to A4 alone; B5 remains the case without one.
  world_.features["PaperSize"].options[0].attributes["*Icon:"] = {"3920"};
  std::vector<std::u16string> asked;
  ON_CALL(world_.data, GetLayoutAttribute(_, _)).WillByDefault([&](const std::string& kind, std::u16string& out) {
    asked.push_back(Utf8ToWide(kind));
    out = u"QVSRES.DLL";
    return true;
  });
  ON_CALL(world_.data, GetModule(_, _, _, _)).WillByDefault([&](const std::u16string&, WORD, LPCWSTR type, DWORD) {
    // Type 14 is RT_GROUP_ICON: the module asked for must be one that holds the icon as a
    // resource.
    EXPECT_EQ(type, MAKEINTRESOURCEW(14));
    return module_;
  });
  CIconicComboBox c(&host_, &world_.data, page_, "CMB_Drawn");
  ASSERT_TRUE(c.Init(nullptr));
  CMsgInfo init(WM_INITDIALOG, 0, 0, page_);
  c.OnInit(init);
  // Drops the lookups made during start-up, so the final check sees those made while drawing.
  asked.clear();
  for (UINT id : {0u, 1u}) {
    Canvas canvas(200, 40);
    DRAWITEMSTRUCT item{};
    item.hwndItem = ownerDrawn_;
    item.hDC = canvas.dc;
    item.rcItem = RECT{0, 0, 200, 40};
    item.itemAction = ODA_DRAWENTIRE;
    item.itemID = id;
    CMsgInfo m(WM_DRAWITEM, kOwnerDrawId, reinterpret_cast<LPARAM>(&item), page_);
    EXPECT_EQ(c.OnDrawItem(m), 1);
    // The picture sits from x 17 up to the text at 47; B5 has none.
    EXPECT_EQ(canvas.Differing(RECT{17, 1, 46, 39}, 0xFFFFFF) > 0, id == 0) << id;
  }
  // One lookup for two items: B5 has no picture and must not search the layout libraries.
  EXPECT_EQ(asked, (std::vector<std::u16string>{u"Layout"}));
}

TEST_F(ComboBoxTest, TheFactoryMakesTheComboClassesByLayoutType) {
  CCtrCreator creator(&host_, &world_.data);
  // The first number selects the class: 9 is plain, 10 iconic and 13 the one with an edit field.
  world_.elements["ICMB"] = Element{10, kOwnerDrawId, 0, "PaperSize", "", {}};
  world_.elements["ECMB"] = Element{13, kEditComboId, 0, "PaperSize", "", {}};
  std::unique_ptr<CCtrlBase> plain(creator.CreateControl("CMB_Size", page_, "TAB_X", nullptr));
  std::unique_ptr<CCtrlBase> iconic(creator.CreateControl("ICMB", page_, "TAB_X", nullptr));
  std::unique_ptr<CCtrlBase> edit(creator.CreateControl("ECMB", page_, "TAB_X", nullptr));
  // typeid compares the exact class. A dynamic_cast to CComboBox would also accept the other two,
  // which derive from it.
  EXPECT_EQ(typeid(*plain), typeid(CComboBox));
  EXPECT_EQ(typeid(*iconic), typeid(CIconicComboBox));
  EXPECT_EQ(typeid(*edit), typeid(CEditComboBox));
  EXPECT_EQ(plain->GetLabelSuffixId(), kSuffixLabel);
}

// ---- edit combo ----

class EditComboTest : public ComboBoxTest {
 protected:
  void SetUp() override {
    ComboBoxTest::SetUp();
    world_.elements["ECMB_Name"] = Element{13, kEditComboId, 0, "FavoriteName", "", {}};
    world_.features["FavoriteName"] = Feature{u"Name", {{"One", u"One", {}}, {"Two", u"Two", {}}}, {{"*MaxLength:", {"8"}}}};
    // The text of the edit field, chosen to match neither option so that it cannot have come from
    // the list.
    world_.wide["FavoriteName"] = u"Typed";
  }
};

TEST_F(EditComboTest, TheLastChildIsSubclassedAndShowsTheText) {
  auto c = Ready<CEditComboBox>("ECMB_Name");
  HWND last = nullptr;
  // The callback overwrites the result for each child, so the last one enumerated remains.
  EnumChildWindows(
      editCombo_,
      [](HWND w, LPARAM out) -> BOOL {
        *reinterpret_cast<HWND*>(out) = w;
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&last));
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(c->GetEditWindow(), last);
  EXPECT_NE(c->GetPreviousEditProc(), nullptr);
  // The window keeps a pointer to the control, which is how a static procedure can find its
  // object. The control must therefore stay at its address while the edit is subclassed.
  EXPECT_EQ(GetWindowLongPtrW(last, GWLP_USERDATA), reinterpret_cast<LONG_PTR>(c.get()));
  EXPECT_NE(GetWindowLongPtrW(last, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(c->GetPreviousEditProc()));
  std::u16string text;
  c->GetText(text);
  EXPECT_EQ(text, u"Typed");
  EXPECT_EQ(ListOf(editCombo_), (std::vector<std::u16string>{u"One", u"Two"}));
  // Typing still reaches the edit through the kept procedure.
  SendMessageW(last, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"Other"));
  c->GetText(text);
  EXPECT_EQ(text, u"Other");
  // A second update subclasses nothing more; the destructor puts it back.
  const WNDPROC previous = c->GetPreviousEditProc();
  // Subclassing twice would store the control's own procedure as the previous one, and forwarding
  // a message would then call itself without end.
  Refresh(*c);
  EXPECT_EQ(c->GetPreviousEditProc(), previous);
  // The edit outlives the control here, so its old procedure must be back before the object that
  // its user data points to is gone.
  c.reset();
  EXPECT_EQ(GetWindowLongPtrW(last, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(previous));
}

TEST_F(EditComboTest, TheEditChildAnswersTheDialogsHotKeys) {
  auto c = Ready<CEditComboBox>("ECMB_Name");
  HWND edit = c->GetEditWindow();
  ASSERT_NE(edit, nullptr);
  // Alt+D is the Defaults press: held, then let go; plain keys go on to the edit.
  EXPECT_EQ(SendMessageW(edit, WM_SYSKEYDOWN, 'D', 0), 1);
  // The held state is kept in the feature data: "True" from key down until key up sets it to
  // "False".
  EXPECT_EQ(world_.values["IsDefultCancelBtnDown"], "True");
  EXPECT_EQ(SendMessageW(edit, WM_SYSKEYUP, 'D', 0), 1);
  EXPECT_EQ(world_.values["IsDefultCancelBtnDown"], "False");
  // 0 tells the caller to pass the message on to the edit's previous procedure.
  CMsgInfo plain(WM_KEYDOWN, VK_LEFT, 0, page_);
  EXPECT_EQ(c->RunHotKeys(plain), 0);
  SendMessageW(edit, WM_CHAR, 'x', 0);
  std::u16string text;
  c->GetText(text);
  // Where the character lands depends on the caret, so the test looks for it anywhere in the text.
  EXPECT_NE(text.find(u'x'), std::u16string::npos);
}

TEST_F(EditComboTest, KillFocusIsSkippedForTheCancellingButtons) {
  auto c = Ready<CEditComboBox>("ECMB_Name");
  // These give the focus somewhere to go: the check is decided by which control has the focus when
  // the notification arrives. 3034 is the counter-example that does not cancel.
  for (int id : {IDCANCEL, 3110, 3033, 3034})
    CreateWindowExW(0, u"Button", u"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, page_, reinterpret_cast<HMENU>(id), nullptr,
                    nullptr);
  CMsgInfo kill(WM_COMMAND, MAKEWPARAM(kEditComboId, CBN_KILLFOCUS), reinterpret_cast<LPARAM>(editCombo_), page_);
  CMsgInfo change(WM_COMMAND, MAKEWPARAM(kEditComboId, CBN_EDITCHANGE), reinterpret_cast<LPARAM>(editCombo_), page_);
  // Without a message the answer is no, whereas a notification other than kill-focus is not held
  // back.
  EXPECT_FALSE(c->ShouldCheckOnKillFocus(nullptr));
  EXPECT_TRUE(c->ShouldCheckOnKillFocus(&change));
  for (int id : {IDCANCEL, 3110, 3033}) {
    SetFocus(GetDlgItem(page_, id));
    EXPECT_FALSE(c->ShouldCheckOnKillFocus(&kill)) << id;
  }
  SetFocus(GetDlgItem(page_, 3034));
  EXPECT_TRUE(c->ShouldCheckOnKillFocus(&kill));
  // The focus is still on 3034, so the changed answer comes from closing alone. The OnInit below
  // makes the check possible again.
  c->OnClose(kill);
  EXPECT_FALSE(c->ShouldCheckOnKillFocus(&kill));
  CMsgInfo init(WM_INITDIALOG, 0, 0, page_);
  c->OnInit(init);
  EXPECT_TRUE(c->ShouldCheckOnKillFocus(&kill));
  EXPECT_EQ(c->OnCommand(kill), 1);
}

TEST_F(EditComboTest, WithoutAPreviousProcedureTheEditAnswersFailure) {
  // Neither Init nor OnInit runs, so there is no previous procedure to call and WindowProc must
  // answer with an error value.
  CEditComboBox c(&host_, &world_.data, page_, "ECMB_Name");
  CMsgInfo m(WM_CHAR, 'a', 0, page_);
  EXPECT_EQ(c.WindowProc(m), static_cast<LRESULT>(E_FAIL));
}

// Supplies the two pure limits, which makes the favourite-name base usable, and counts the calls
// that would check the edited text.
class FavoriteName : public CEditComboBox_Favorite {
 public:
  using CEditComboBox_Favorite::CEditComboBox_Favorite;
  int GetMaxLength() override { return 6; }
  int GetMinLength() override { return 1; }
  int OnEditUpdate(CMsgInfo&) override {
    ++edits;
    return 1;
  }
  int edits = 0;
};

TEST_F(EditComboTest, FavoriteNamesFollowLengthBlankAndByteRules) {
  auto c = Ready<FavoriteName>("ECMB_Name");
  c->SetLimitText("FavoriteName");
  // With limits of 1 and 6, "abcdef" just fits, "abcdefg" is too long and the empty text too
  // short. Three blanks pass or fail by rejectBlank alone.
  struct Row {
    std::u16string text;
    bool rejectBlank;
    bool valid;
  } rows[] = {
      {u"   ", true, false},        {u"   ", false, true},  {u"       ", true, false},  // blanks, any length
      {u"", false, false},          {u"abc", true, true},   {u"abcdef", false, true},
      {u"abcdefg", false, false},   {u"\u00e9\u00e9\u00e9", false, true},  // one byte each in 1252
  };
  for (const Row& r : rows) EXPECT_EQ(c->IsValidText(r.text, r.rejectBlank), r.valid) << WideToUtf8(r.text);
  std::u16string text = u"abcdefgh";
  // Eight bytes are cut to six, the value of GetMaxLength and not the feature's "*MaxLength:" of
  // 8. The second call finds nothing to cut and so returns false.
  EXPECT_TRUE(c->CheckInput(text));
  EXPECT_EQ(text, u"abcdef");
  EXPECT_FALSE(c->CheckInput(text));
}

TEST_F(EditComboTest, TheSelectionMadeFlagFollowsTheNotifications) {
  auto c = Ready<FavoriteName>("ECMB_Name");
  auto send = [&](WORD code) {
    CMsgInfo m(WM_COMMAND, MAKEWPARAM(kEditComboId, code), reinterpret_cast<LPARAM>(editCombo_), page_);
    return c->OnCommand(m);
  };
  SendMessageW(editCombo_, CB_SETCURSEL, 1, 0);
  EXPECT_EQ(send(CBN_SELENDOK), 1);
  EXPECT_TRUE(c->IsSelectionMade());
  // Closing up after a choice refreshes instead of checking the text.
  send(CBN_CLOSEUP);
  EXPECT_EQ(c->edits, 0);
  EXPECT_FALSE(c->IsSelectionMade());
  // The first close-up used up the flag, so this one counts as closing without a choice and goes
  // on to OnEditUpdate.
  send(CBN_CLOSEUP);
  EXPECT_EQ(c->edits, 1);
  send(CBN_SELENDOK);
  EXPECT_EQ(send(CBN_EDITUPDATE), 1);
  EXPECT_FALSE(c->IsSelectionMade());
  send(CBN_SELENDOK);
  // The result 0 leaves the notification unhandled, yet the flag is still cleared, so a cancelled
  // list does not count as a choice.
  EXPECT_EQ(send(CBN_SELENDCANCEL), 0);
  EXPECT_FALSE(c->IsSelectionMade());
}

}  // namespace
}  // namespace Qvpf
