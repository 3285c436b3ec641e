// Menus from the layout: ids, separators, option items, commands, the
// width matching below a button and the help context menu.
#include "Menus.h"

#include <gtest/gtest.h>

#include "Button.h"
#include "CtrCreator.h"
#include "FrameworkTestSupport.h"
#include "stand/htmlhelp.h"
#include "stand/ui.h"
#include "win/gdi.h"

namespace Qvpf {
namespace {

using namespace Qvpf::Testing;

// Gives the tests one page layout whose top menu covers doubled separators, hidden options and
// hidden entries.
class MenusTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    // MS_Lead is dropped as a leading separator. MI_Paper takes ids 2 and 3, MS_1 takes 4 and MS_2
    // is dropped as a repeat. MN_Hidden uses no id, so MS_3 still counts as following MS_1 and
    // goes too. MI_Act takes 5, and MI_Gone is not made.
    world_.elements["MN_Top"] = Element{24, 0, 0, "", "", {"MS_Lead", "MI_Paper", "MS_1", "MS_2", "MN_Hidden", "MS_3", "MI_Act", "MI_Gone"}};
    for (const char* s : {"MS_Lead", "MS_1", "MS_2", "MS_3", "MS_C0"}) world_.elements[s] = Element{26, 0, 0, "", "", {}};
    world_.elements["MI_Paper"] = Element{25, 0, 0, "PaperSize", "", {}};
    world_.elements["MN_Hidden"] = Element{24, 0, 0, "Secret", "", {"MI_Paper"}};
    world_.elements["MI_Act"] = Element{25, 0, 0, "Copies", "", {}};
    world_.elements["MI_Gone"] = Element{25, 0, 0, "Secret", "", {}};
    world_.features["PaperSize"] = Feature{u"Paper", {{"A", u"&A4", {}}, {"B", u"B5", {}}, {"C", u"Letter", {}}}, {}};
    world_.features["Secret"] = Feature{u"Secret", {{"On", u"On", {}}}, {}};
    world_.features["Copies"] = Feature{u"Copies", {}, {{"*Action:", {"OpenDialog", "DLG_Copies"}}}};
    world_.values["PaperSize"] = "A";
    // The value 9 hides: the tests expect no item for option B, nor for the entries tied to Secret
    // below.
    world_.optionActions[{"PaperSize", "B"}] = 9;
    world_.actions["Secret"] = 9;
    world_.strings[4] = u"...";
    // Looks the feature up at each call, so a test can change its state after SetUp, as the
    // dimming check does. Unlisted features get 0.
    ON_CALL(world_.data, GetFeatureAction(_, _, _)).WillByDefault([this](const std::string& f, const void*, DWORD) {
      auto it = world_.actions.find(f);
      return it == world_.actions.end() ? 0 : it->second;
    });
    // Drops menus recorded so far, so that a test counts just its own.
    Stand::Ui::TakeMenus();
  }
  // The creator hands back a menu that is already built, so the tests can read its children at
  // once. The caller owns the result, which is null if the entry is not a CMenu.
  std::unique_ptr<CMenu> Make(const std::string& name) {
    CCtrCreator creator(&host_, &world_.data);
    CMenuEntry* entry = creator.CreateMenuEntry(page_, 24, name, 1);
    auto* menu = dynamic_cast<CMenu*>(entry);
    EXPECT_NE(menu, nullptr);
    return std::unique_ptr<CMenu>(menu);
  }
  // Covers the entry's own items only; children have to be asked one by one.
  static std::vector<UINT> Ids(const CMenuEntry& e) {
    std::vector<UINT> out;
    for (const auto& i : e.Items()) out.push_back(i->wID);
    return out;
  }
};

TEST_F(MenusTest, IdsAreConsecutiveAndSeparatorsCollapse) {
  auto menu = Make("MN_Top");
  // The menu's own item 1; A 2, C 3; one separator 4; the command 5.
  EXPECT_EQ(Ids(*menu), (std::vector<UINT>{1}));
  EXPECT_EQ(menu->Items()[0]->fMask, 0x17u);
  EXPECT_EQ(menu->Items()[0]->cbSize, sizeof(MENUITEMINFOW));
  const auto& children = menu->GetChildren();
  ASSERT_EQ(children.size(), 4u);  // items, separator, hidden submenu, command; the hidden item is not made
  EXPECT_EQ(Ids(*children[0]), (std::vector<UINT>{2, 3}));
  EXPECT_EQ(Ids(*children[1]), (std::vector<UINT>{4}));
  EXPECT_EQ(children[1]->Items()[0]->fType, static_cast<UINT>(MFT_SEPARATOR));
  EXPECT_EQ(children[1]->Items()[0]->fMask, 0x13u);
  // The hidden submenu stays in the list with an empty id range, so the command after it carries
  // on at 5.
  EXPECT_TRUE(children[2]->Items().empty());
  EXPECT_EQ(Ids(*children[3]), (std::vector<UINT>{5}));
  // The end id is one past the last id used.
  EXPECT_EQ(menu->GetEndId(), 6);
  EXPECT_EQ(typeid(*children[0]), typeid(CMenuItems));
  // typeid demands the exact class, where a cast would also accept a derived one such as
  // CMenuActionHelp.
  EXPECT_EQ(typeid(*children[3]), typeid(CMenuAction));
  // The command item's label carries the "opens" suffix.
  EXPECT_EQ(std::u16string(children[3]->Items()[0]->dwTypeData), u"Copies...");
}

TEST_F(MenusTest, OptionItemsCheckTheCurrentAndGreyByPermissionAndState) {
  auto check = [&](std::vector<UINT> want) {
    // Each check needs a new entry, because the states are worked out when Build runs.
    CMenuItems items(&host_, &world_.data, page_, "MI_Paper", 10);
    items.Build();
    std::vector<UINT> states;
    for (const auto& i : items.Items()) states.push_back(i->fState);
    EXPECT_EQ(states, want);
  };
  check({MFS_CHECKED, 0});
  host_.SetMayChange(false);
  // 3 is the disabled and greyed state. Without permission only the option that is not current
  // gets it.
  check({MFS_CHECKED, 3});
  host_.SetMayChange(true);
  world_.actions["PaperSize"] = 8;
  // Dimming the whole feature adds the grey bits to the checked option as well.
  check({MFS_CHECKED | 3, 3});
}

TEST_F(MenusTest, ChoosingTheSecondItemSelectsTheThirdOption) {
  auto menu = Make("MN_Top");
  // MI_Paper starts at id 2, so id 3 is visible index 1, which is option 2 (C) because B is
  // hidden.
  Stand::Ui::ScriptMenuChoice(3);
  EXPECT_TRUE(menu->TrackPopup(POINT{40, 50}));
  EXPECT_EQ(world_.changes, (std::vector<std::string>{"PaperSize=C"}));
  auto menus = Stand::Ui::TakeMenus();
  ASSERT_EQ(menus.size(), 1u);
  // TPM_RETURNCMD (0x100) together with TPM_NONOTIFY (0x80).
  EXPECT_EQ(menus[0].flags, 0x180u);
  EXPECT_EQ(menus[0].owner, page_);
  EXPECT_EQ(menus[0].at.x, 40);
  ASSERT_GE(menus[0].items.size(), 4u);
  EXPECT_EQ(menus[0].items[0].text, u"&A4");
  // The first id shown is 2, since TrackPopup inserts the children but not the menu's own item 1.
  EXPECT_EQ(menus[0].items[0].id, 2u);
  EXPECT_EQ(menus[0].items[1].text, u"Letter");
  // Cancelled: nothing changes.
  Stand::Ui::ScriptMenuChoice(0);
  EXPECT_FALSE(menu->TrackPopup(POINT{0, 0}));
  EXPECT_EQ(world_.changes.size(), 1u);
  // An id no entry owns is not handled.
  EXPECT_FALSE(menu->OnMenuCommand(77));
}

TEST_F(MenusTest, AMenuBelowAWiderButtonPadsItsFirstItem) {
  auto menu = Make("MN_Top");
  HWND button = Item(110);
  RECT r{};
  GetWindowRect(button, &r);
  Stand::Ui::ScriptMenuChoice(0);
  // False comes from the scripted cancel; the menu was shown and recorded all the same.
  EXPECT_FALSE(menu->ShowBelow(button));
  auto menus = Stand::Ui::TakeMenus();
  ASSERT_EQ(menus.size(), 1u);
  EXPECT_EQ(menus[0].at.x, r.left);
  EXPECT_EQ(menus[0].at.y, r.bottom);
  const std::u16string first = menus[0].items[0].text;
  // "&A4" has three characters, so a longer text proves that at least one space was added.
  ASSERT_GT(first.size(), 3u);
  EXPECT_EQ(first.substr(0, 3), u"&A4");
  EXPECT_EQ(first.find_first_not_of(u' ', 3), std::u16string::npos);
  // The padded text fits the button's width less five check marks.
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0));
  HDC dc = GetDC(page_);
  // Measuring must use the same menu font as PadFirstItem, or the widths would not compare.
  HFONT font = CreateFontIndirectW(&metrics.lfMenuFont);
  HGDIOBJ old = SelectObject(dc, font);
  RECT text{0, 0, 0, 0}, space{0, 0, 0, 0};
  DrawTextW(dc, first.c_str(), static_cast<int>(first.size()), &text, DT_CALCRECT);
  DrawTextW(dc, u" ", 1, &space, DT_CALCRECT);
  SelectObject(dc, old);
  DeleteObject(font);
  ReleaseDC(page_, dc);
  const int target = (r.right - r.left) - 5 * GetSystemMetrics(SM_CXMENUCHECK);
  // Rounding down to whole spaces can leave the text almost one space short, so the test allows
  // two either way.
  EXPECT_LE(text.right - text.left, target + 2 * (space.right - space.left));
  EXPECT_GT(text.right - text.left, target - 2 * (space.right - space.left));
}

TEST_F(MenusTest, AMenuWithItsOwnCaptionIsNotPadded) {
  // The feature gives this menu a caption, and ShowBelowPadded pads only when the caption is
  // empty.
  world_.elements["MN_Named"] = Element{24, 0, 0, "PaperSize", "", {"MI_Paper"}};
  auto menu = Make("MN_Named");
  Stand::Ui::ScriptMenuChoice(0);
  menu->ShowBelow(Item(110));
  auto menus = Stand::Ui::TakeMenus();
  ASSERT_EQ(menus.size(), 1u);
  EXPECT_EQ(menus[0].items[0].text, u"&A4");
}

class ContextMenuTest : public MenusTest {
 protected:
  void SetUp() override {
    MenusTest::SetUp();
    // The separator leads on purpose: a context menu keeps it, which puts MI_Help at id 2 and
    // MI_Ver at 3.
    world_.elements["MN_ContextMenu"] = Element{24, 0, 0, "", "", {"MS_C0", "MI_Help", "MI_Ver"}};
    world_.elements["MI_Help"] = Element{25, 0, 0, "Help", "", {}};
    world_.elements["MI_Ver"] = Element{25, 0, 0, "OpenVersions", "", {}};
    world_.features["Help"] = Feature{u"What's This?", {}, {}};
    world_.features["OpenVersions"] = Feature{u"Versions", {}, {{"*Action:", {"OpenDialog", "DLG_Versions"}}}};
    world_.elements["CMB_A"] = Element{9, 102, 101, "PaperSize", "size_topic", {}};
    Stand::Help::TakeHtmlHelpCalls();
  }
};

TEST_F(ContextMenuTest, OnlyControlsWithAHelpTopicShowIt) {
  CCtrlBase control(&host_, &world_.data, page_, "CMB_A", 3);
  control.Init(nullptr);
  const UINT help = 2;  // the leading separator keeps id 1
  Stand::Ui::ScriptMenuChoice(help);
  CMsgInfo m(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(Item(102)), MAKELPARAM(30, 40), page_);
  EXPECT_EQ(control.OnContextMenu(m), 1);
  auto menus = Stand::Ui::TakeMenus();
  ASSERT_EQ(menus.size(), 1u);
  ASSERT_EQ(menus[0].items.size(), 3u);
  EXPECT_EQ(menus[0].items[0].type, static_cast<UINT>(MFT_SEPARATOR));
  EXPECT_EQ(menus[0].items[1].text, u"What's This?");
  // MI_Act has the same kind of action and does get a suffix; CMenuAction_OpenVersions clears it.
  EXPECT_EQ(menus[0].items[2].text, u"Versions");  // no suffix
  EXPECT_EQ(menus[0].at.x, 30);
  EXPECT_EQ(menus[0].at.y, 40);
  Stand::Ui::PumpUntilIdle();
  auto calls = Stand::Help::TakeHtmlHelpCalls();
  ASSERT_EQ(calls.size(), 1u);
  // The help file's path and the control's topic are joined with "::".
  EXPECT_EQ(calls[0].file, u"C:\\Drv\\QVSAMPLE.CHM::size_topic");
  // Without a topic: no menu, not handled.
  world_.elements["CMB_A"].helpTopic.clear();
  // The control was set up before the topic was cleared, so this also shows that the topic is read
  // anew for each message.
  EXPECT_EQ(control.OnContextMenu(m), 0);
  EXPECT_TRUE(Stand::Ui::TakeMenus().empty());
}

TEST_F(ContextMenuTest, AHelpEntryWithAnEmptyTopicStillCountsAsHandled) {
  CContextMenu menu(&host_, &world_.data, page_, "MN_ContextMenu", "");
  menu.BuildChildren();
  ASSERT_EQ(menu.GetChildren().size(), 3u);
  EXPECT_EQ(typeid(*menu.GetChildren()[1]), typeid(CMenuActionHelp));
  EXPECT_EQ(typeid(*menu.GetChildren()[2]), typeid(CMenuAction_OpenVersions));
  // Id 2 belongs to the help entry, which accepts it although there is no topic to open.
  EXPECT_TRUE(menu.OnMenuCommand(2));
  EXPECT_TRUE(Stand::Help::TakeHtmlHelpCalls().empty());
}

}  // namespace
}  // namespace Qvpf
