// Display information: the class chosen by the description, states from the
// constraint actions, option items and their indexes, reading and changing
// the value.
#include "DspInfo.h"

#include <gtest/gtest.h>

#include "FrameworkTestSupport.h"

namespace Qvpf {
namespace {

using namespace Qvpf::Testing;

// gtest builds a new fixture for each test, so edits to world_ never leak from one test into the
// next. A test changes features, values or actions in world_ and then calls the display object,
// which gets at them through world_.data.
class DspInfoTest : public Stand::MachineTest {
 protected:
  // Create only picks the class; the Refresh call binds the feature, so limits and options are
  // loaded before a test looks at them. The caller owns the result through the unique_ptr.
  std::unique_ptr<CDspInfo> Bound(const std::string& feature) {
    std::unique_ptr<CDspInfo> info(CDspInfo::Create(&world_.data, feature, nullptr));
    info->Refresh(feature);
    return info;
  }
  // Replaces the option list but leaves the attributes of the feature alone, so a test may set
  // them before or after. Each keyword is widened character by character into its display name,
  // which works for ASCII keywords only.
  void Options(const std::string& feature, std::vector<std::string> keywords) {
    auto& f = world_.features[feature];
    f.options.clear();
    for (const auto& k : keywords) f.options.push_back({k, std::u16string(k.begin(), k.end()), {}});
  }
  FakeWorld world_;
};

TEST_F(DspInfoTest, CreateChoosesTheClassByWhatTheDescriptionSays) {
  Options("Both", {"A", "B"});
  world_.features["Both"].attributes["*MaxLength:"] = {"32"};
  Options("Opts", {"A"});
  world_.features["Value"].attributes = {{"*MaxValue:", {"999"}}, {"*MinValue:", {"-1000"}}, {"*MaxLength:", {"3"}}};
  // The minimum " +4x" exercises the number parsing: the blank and the plus sign are skipped and
  // reading stops at x, which gives 4.
  world_.features["Text"].attributes = {{"*MaxLength:", {"20"}}, {"*MinLength:", {" +4x"}}};
  // Indexing alone creates the entry, so this feature exists with neither options nor attributes
  // and gets the base class.
  world_.features["Plain"];
  auto both = Bound("Both");
  auto opts = Bound("Opts");
  auto value = Bound("Value");
  auto text = Bound("Text");
  auto plain = Bound("Plain");
  EXPECT_NE(dynamic_cast<CDspInfo_SelectText*>(both.get()), nullptr);
  EXPECT_EQ(both->GetMaxLength(), 32);
  // CDspInfo_SelectText derives from CDspInfo_Select, so the first cast alone would also accept
  // the text variant; the second one rules it out.
  EXPECT_TRUE(dynamic_cast<CDspInfo_Select*>(opts.get()) && !dynamic_cast<CDspInfo_SelectText*>(opts.get()));
  ASSERT_NE(dynamic_cast<CDspInfo_Value*>(value.get()), nullptr);
  EXPECT_EQ(value->GetMaxValue(), 999);
  EXPECT_EQ(value->GetMinValue(), -1000);
  // The expected length is 5 although the attribute says 3: the lower limit -1000 takes five
  // characters with its sign.
  EXPECT_EQ(value->GetMaxLength(), 5);
  EXPECT_EQ(value->GetMinLength(), 1);
  ASSERT_NE(dynamic_cast<CDspInfo_Text*>(text.get()), nullptr);
  EXPECT_EQ(text->GetMaxLength(), 20);
  EXPECT_EQ(text->GetMinLength(), 4);
  // The exact type is compared because a cast to the base class would succeed for the derived
  // classes too.
  EXPECT_EQ(typeid(*plain), typeid(CDspInfo));
  EXPECT_EQ(CDspInfo::ParseNumber("  -12abc"), -12);
  EXPECT_EQ(CDspInfo::ParseNumber("x1"), 0);
  // A number too large for an int is held at the largest one, 2147483647, instead of wrapping.
  EXPECT_EQ(CDspInfo::ParseNumber("99999999999"), 0x7FFFFFFF);
}

TEST_F(DspInfoTest, FeatureStateFromTheAction) {
  world_.features["F"].displayName = u"Eff";
  // Pairs of action and expected state, in an order that matters: UpdateState must return true
  // only when the state differs from the row before. Actions 9, 1 and 5 all give state 7, so the
  // last two of them must report no change.
  const std::pair<LONG, int> cases[] = {{0, 0}, {6, 0}, {7, 5}, {8, 6}, {9, 7}, {1, 7}, {5, 7}, {0, 0}, {3, 0}};
  std::unique_ptr<CDspInfo> info(CDspInfo::Create(&world_.data, "F", nullptr));
  EXPECT_TRUE(info->SetFeature("F"));
  EXPECT_FALSE(info->SetFeature("F"));
  EXPECT_EQ(info->GetDisplayName(), u"Eff");
  int before = info->GetState();
  for (auto [action, state] : cases) {
    world_.actions["F"] = action;
    EXPECT_EQ(info->UpdateState(), state != before) << action;
    EXPECT_EQ(info->GetState(), state) << action;
    before = state;
  }
  // A handler of its own replaces the data manager's.
  NiceMock<MockCstHandler> own;
  // The handler is declared before the display object that keeps a raw pointer to it, so it is
  // destroyed after that object.
  ON_CALL(own, GetFeatureAction(_)).WillByDefault(Return(9));
  CDspInfo mine(&world_.data, &own);
  mine.SetFeature("F");
  EXPECT_EQ(mine.GetConstraintSource(), &own);
  mine.UpdateState();
  EXPECT_EQ(mine.GetState(), 7);
}

TEST_F(DspInfoTest, OptionStatesFromTheConstrainedOptions) {
  // Options o1 to o9 get actions 1 to 9 below, while "none" gets no entry and must stay at state
  // 0.
  Options("F", {"o1", "o2", "o3", "o4", "o5", "o6", "o7", "o8", "o9", "none"});
  const LONG actions[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  for (int i = 0; i < 9; ++i) world_.optionActions[{"F", "o" + std::to_string(i + 1)}] = actions[i];
  auto info = Bound("F");
  // Warnings hidden: 2 and 3 become 1; CHECKED (7) leaves the state alone.
  EXPECT_EQ(info->GetItemState(0), 1);
  EXPECT_EQ(info->GetItemState(1), 1);
  EXPECT_EQ(info->GetItemState(2), 1);
  // Options map differently from features: action 4 gives state 3 and action 5 gives state 4,
  // where a feature with action 5 is hidden.
  EXPECT_EQ(info->GetItemState(3), 3);
  EXPECT_EQ(info->GetItemState(4), 4);
  EXPECT_EQ(info->GetItemState(5), 0);
  EXPECT_EQ(info->GetItemState(6), 0);
  EXPECT_EQ(info->GetItemState(7), 6);
  EXPECT_EQ(info->GetItemState(8), 7);
  EXPECT_EQ(info->GetItemState(9), 0);
  // With warnings shown, actions 2 and 3 keep their own numbers as states. The first update
  // reports that change and the second finds nothing new.
  world_.values["WarningDisplaying"] = "Show";
  EXPECT_TRUE(info->UpdateOptions());
  EXPECT_EQ(info->GetItemState(1), 2);
  EXPECT_EQ(info->GetItemState(2), 3);
  EXPECT_FALSE(info->UpdateOptions());
  // States are worked out afresh from the actions, so removing the actions brings each option back
  // to 0.
  world_.optionActions.clear();
  EXPECT_TRUE(info->UpdateOptions());
  for (unsigned i = 0; i < info->GetItemCount(); ++i) EXPECT_EQ(info->GetItemState(i), 0);
}

TEST_F(DspInfoTest, IndexesOverHiddenItems) {
  CDspInfo_Select info(&world_.data, nullptr);
  EXPECT_EQ(info.NextSelectableIndex(), 0u);
  // With b hidden the visible order is a, c, d. Item 2 is therefore visible index 1, and visible
  // index 2 is item 3; a visible index with no item answers 0.
  info.AddItem("a", u"A", 0);
  info.AddItem("b", u"B", 7);
  info.AddItem("c", u"C", 0);
  info.AddItem("d", u"D", 6);
  EXPECT_EQ(info.ItemToVisibleIndex(2), 1u);
  EXPECT_EQ(info.VisibleToItemIndex(2), 3u);
  EXPECT_EQ(info.VisibleToItemIndex(9), 0u);
  // The search starts after the current item: from 0 it skips the hidden b and stops at 2. From 2
  // it skips the dimmed d and wraps round to 0.
  EXPECT_EQ(info.NextSelectableIndex(), 2u);
  info.SetCurrentIndex(2);
  EXPECT_EQ(info.NextSelectableIndex(), 0u);
  EXPECT_EQ(info.FindItemByDisplayName(u"C"), 2u);
  // A text that is not found answers 0, the same as a match on the first item, so a caller cannot
  // tell the two apart.
  EXPECT_EQ(info.FindItemByDisplayName(u"Z"), 0u);
  // Past the end: the empty keyword and text, state 7.
  EXPECT_EQ(info.GetItemKeyword(4), "");
  EXPECT_EQ(info.GetItemDisplayName(99), u"");
  EXPECT_EQ(info.GetItemState(4), 7);
  // The current index was 2 and must go back to 0 with the items; index 0 is then past the end and
  // answers state 7.
  info.ClearItems();
  EXPECT_EQ(info.GetCurrentIndex(), 0u);
  EXPECT_EQ(info.GetItemState(0), 7);
}

TEST_F(DspInfoTest, AReloadThatOnlyChangesStatesKeepsItemsAndIndex) {
  Options("F", {"a", "b", "c"});
  auto info = Bound("F");
  world_.values["F"] = "c";
  EXPECT_TRUE(info->LoadValue());
  EXPECT_EQ(info->GetCurrentIndex(), 2u);
  // Action 9 hides b but the item stays in the list, so the count remains 3 and index 2 still
  // means c.
  world_.optionActions[{"F", "b"}] = 9;
  info->Refresh("F");
  EXPECT_EQ(info->GetItemState(1), 7);
  EXPECT_EQ(info->GetItemCount(), 3u);
  EXPECT_EQ(info->GetCurrentIndex(), 2u);
  // A changed option list is taken; the index stays.
  world_.features["F"].options[0].displayName = u"Alpha";
  // Binding the same name again still reloads the options, and true reports the changed display
  // name.
  EXPECT_TRUE(info->SetFeature("F"));
  EXPECT_EQ(info->GetItemDisplayName(0), u"Alpha");
  EXPECT_EQ(info->GetCurrentIndex(), 2u);
  // "NeedOptionUpdate" with a first byte 0 skips the reload.
  static BYTE zero[1] = {0};
  // This default covers one feature and one keyword; other attribute reads still get the earlier
  // behaviour. The buffer is static because the lambda captures nothing and its address is used
  // after the lambda returns.
  ON_CALL(world_.data, GetFeatureAttribute(::testing::StrEq("F"), ::testing::StrEq("NeedOptionUpdate"), _, _, _))
      .WillByDefault([](PCSTR, PCSTR, DWORD*, PBYTE* value, DWORD* size) {
        *value = zero;
        *size = 1;
        return S_OK;
      });
  world_.features["F"].options[0].displayName = u"Beta";
  EXPECT_FALSE(info->SetFeature("F"));
  EXPECT_EQ(info->GetItemDisplayName(0), u"Alpha");
  // A failed option list keeps the items.
  world_.failOptions.insert("G");
  Options("G", {"x"});
  auto g = Bound("G");
  EXPECT_EQ(g->GetItemCount(), 0u);
  EXPECT_EQ(g->GetItemKeyword(g->VisibleToItemIndex(0)), "");
}

TEST_F(DspInfoTest, SelectItemGoesThroughTheEngineAndARefusalIsUndoneByTheNextLoad) {
  Options("F", {"a", "b", "c"});
  world_.values["F"] = "a";
  auto info = Bound("F");
  info->LoadValue();
  // Choosing the option that is already current returns false and sends nothing to the engine.
  EXPECT_FALSE(info->SelectItem(nullptr, 0));
  EXPECT_TRUE(world_.changes.empty());
  EXPECT_TRUE(info->SelectItem(nullptr, 2));
  EXPECT_EQ(world_.changes, std::vector<std::string>{"F=c"});
  EXPECT_EQ(world_.values["F"], "c");
  world_.refused.insert("F=b");
  // A refused choice returns false but leaves the index on the refused item 1. The stored value is
  // still "c", so the next load puts the index back to 2.
  EXPECT_FALSE(info->SelectItem(nullptr, 1));
  EXPECT_EQ(info->GetCurrentIndex(), 1u);
  EXPECT_TRUE(info->LoadValue());
  EXPECT_EQ(info->GetCurrentIndex(), 2u);
  // The stored value unknown: the first item.
  world_.values["F"] = "zzz";
  EXPECT_TRUE(info->LoadValue());
  EXPECT_EQ(info->GetCurrentIndex(), 0u);
  // StoreValue writes the current keyword directly.
  EXPECT_TRUE(info->StoreValue());
  EXPECT_EQ(world_.values["F"], "a");
  // The second store finds the stored value equal to the current keyword and reports no change.
  EXPECT_FALSE(info->StoreValue());
}

TEST_F(DspInfoTest, TextsAndNumbers) {
  Options("Combo", {"One", "Two"});
  world_.features["Combo"].attributes["*MaxLength:"] = {"8"};
  auto combo = Bound("Combo");
  world_.wide["Combo"] = u"";
  EXPECT_FALSE(combo->LoadValue());
  // Index 2 equals the item count, which is how a text matching no option shows.
  EXPECT_EQ(combo->GetCurrentIndex(), 2u);
  world_.wide["Combo"] = u"Two";
  EXPECT_TRUE(combo->LoadValue());
  EXPECT_EQ(combo->GetCurrentIndex(), 1u);
  // Loading the same text again reports no change and leaves the index at the count, not at the
  // matching item 1.
  EXPECT_FALSE(combo->LoadValue());
  EXPECT_EQ(combo->GetCurrentIndex(), 2u);
  combo->SetText(u"Free");
  EXPECT_TRUE(combo->StoreValue());
  EXPECT_EQ(world_.wide["Combo"], u"Free");

  world_.features["N"].attributes["*MaxValue:"] = {"50"};
  auto n = Bound("N");
  world_.numbers["N"] = 7;
  EXPECT_TRUE(n->LoadValue());
  EXPECT_EQ(n->GetValue(), 7);
  // ChangeValue skips an equal number and sends a different one through the engine, as the
  // recorded "N=9" shows. StoreValue below writes the number directly.
  EXPECT_FALSE(n->ChangeValue(nullptr, 7));
  EXPECT_TRUE(n->ChangeValue(nullptr, 9));
  EXPECT_EQ(world_.changes.back(), "N=9");
  n->SetValue(11);
  EXPECT_TRUE(n->StoreValue());
  EXPECT_EQ(world_.numbers["N"], 11);

  world_.features["T"].attributes["*MaxLength:"] = {"5"};
  auto t = Bound("T");
  world_.wide["T"] = u"abc";
  EXPECT_TRUE(t->LoadValue());
  EXPECT_EQ(t->GetText(), u"abc");
  // The text just loaded equals the stored one, so storing it reports no change.
  EXPECT_FALSE(t->StoreValue());
  t->SetText(u"xy");
  EXPECT_TRUE(t->StoreValue());
  EXPECT_EQ(world_.wide["T"], u"xy");
}

}  // namespace
}  // namespace Qvpf
