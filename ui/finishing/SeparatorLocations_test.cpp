// The separator list: the check as one table, and the twenty settings it is
// stored in and loaded from.
#include "SeparatorLocations.h"

#include <gtest/gtest.h>

#include "CtrCreator.h"
#include "FrameworkTestSupport.h"
#include "NamedDialogs.h"
#include "stand/script.h"
#include "util/StringUtil.h"

namespace Qvpf {
namespace {

using namespace Qvpf::Testing;

// Each row gives a text, its code and, for some accepted texts, the numbers in typed order.
// Nothing is sorted at this stage, so "5,10,3" comes out as 5, 10, 3.
TEST(SeparatorLocationsTest, Checks) {
  std::u16string twenty, twentyOne;
  // Running from 2 to 21 gives exactly twenty numbers, all in range. The 40 added next is in range
  // as well, so the longer list can fail on its count alone.
  for (int i = 2; i < 22; ++i) twenty += (twenty.empty() ? u"" : u",") + Utf8ToWide(std::to_string(i));
  twentyOne = twenty + u",40";
  struct Case {
    std::u16string text;
    int code;
    std::vector<LONG> numbers;
  } cases[] = {
      {u"", 0, {}},
      {u"5,10,3", 0, {5, 10, 3}},
      {u"5,,7,", 0, {5, 7}},
      {u",5", 0, {5}},
      {u",", 1, {}},
      {u",,,", 1, {}},
      {u"5, 7", 2, {}},
      {u"5;7", 2, {}},
      {u"-3", 2, {}},
      {u"1", 3, {}},
      {u"10000", 3, {}},
      {u"2,9999", 0, {2, 9999}},
      {u"0002", 0, {2}},
      {u"7,7", 0, {7, 7}},
      {u"99999999999999999999999", 3, {}},
      {twenty, 0, {}},
      {twentyOne, 4, {}},
      // The range is checked number by number before the count.
      {twentyOne + u",1", 3, {}},
  };
  for (const Case& c : cases) {
    std::vector<LONG> numbers;
    EXPECT_EQ(CheckSeparatorLocations(c.text, numbers), c.code) << WideToUtf8(c.text);
    // After a refusal the vector may be partly filled, so it is compared for accepted texts only.
    // A row with no numbers listed, such as the one for `twenty`, has just its code checked.
    if (c.code == 0 && !c.numbers.empty()) {
      EXPECT_EQ(numbers, c.numbers) << WideToUtf8(c.text);
    }
  }
}

// Stored() reads the fake settings directly instead of going through FormatSeparatorLocations, so
// a test can see the order and the zeros that the formatted text leaves out.
class SeparatorStoreTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    // All twenty settings start at 0, which is the state of an empty list.
    for (const std::string& name : SeparatorLocationNames()) world_.numbers[name] = 0;
  }
  std::vector<LONG> Stored() {
    std::vector<LONG> out;
    for (const std::string& name : SeparatorLocationNames()) out.push_back(world_.numbers[name]);
    return out;
  }
  FakeWorld world_;
};

// Follows one list through a whole round trip: typed out of order, stored ascending, then loaded
// by a second object that has no text of its own.
TEST_F(SeparatorStoreTest, StoresAscendingAndLoadsBack) {
  EXPECT_EQ(SeparatorLocationNames().front(), "SeparatorLocation01");
  EXPECT_EQ(SeparatorLocationNames().back(), "SeparatorLocation20");
  CDspInfo_SeparatorLocations info(&world_.data);
  info.SetText(u"5,10,3");
  ASSERT_TRUE(info.StoreValue());
  std::vector<LONG> expected(20, 0);
  expected[0] = 3, expected[1] = 5, expected[2] = 10;
  EXPECT_EQ(Stored(), expected);

  // A new object starts with an empty text, so LoadValue may fill it. The same call on an object
  // with text returns false while the stored list is not empty.
  CDspInfo_SeparatorLocations fresh(&world_.data);
  EXPECT_TRUE(fresh.LoadValue());
  EXPECT_EQ(fresh.GetText(), u"3,5,10");
  // What the user typed stays while something is stored.
  fresh.SetText(u"10,5,3");
  EXPECT_FALSE(fresh.LoadValue());
  EXPECT_EQ(fresh.GetText(), u"10,5,3");

  // Storing two numbers over three also shows that the third setting goes back to 0; otherwise the
  // formatted text would still end in 10.
  info.SetText(u"7,7");
  ASSERT_TRUE(info.StoreValue());
  EXPECT_EQ(FormatSeparatorLocations(world_.data), u"7,7");
}

TEST_F(SeparatorStoreTest, EmptyClearsAndInvalidWritesNothing) {
  CDspInfo_SeparatorLocations info(&world_.data);
  info.SetText(u"5,6,7");
  ASSERT_TRUE(info.StoreValue());
  // The space makes this code 2, so StoreValue returns before its first write and the earlier list
  // survives.
  info.SetText(u"5, 6");
  EXPECT_FALSE(info.StoreValue());
  EXPECT_EQ(FormatSeparatorLocations(world_.data), u"5,6,7");
  info.SetText(u"");
  ASSERT_TRUE(info.StoreValue());
  EXPECT_EQ(Stored(), std::vector<LONG>(20, 0));
  // Nothing stored: the display empties, whatever was typed.
  info.SetText(u"9");
  EXPECT_TRUE(info.LoadValue());
  EXPECT_EQ(info.GetText(), u"");
}

constexpr int kListId = 960;

// Builds a real edit window on the test page and puts the control under test on top of it, with 4
// and 9 already stored.
class SeparatorEditTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    edit_ = CreateWindowExW(0, u"Edit", u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 10, 300, 120, 22, page_,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(kListId)), nullptr, nullptr);
    // Ties the control name to the window's id, kListId, which OnOK of the dialog also looks up to
    // read the text.
    world_.elements["EDT_D008_SeparatorLocations"] = Element{12, kListId, 0, "SeparatorLocation01"};
    world_.features["SeparatorLocation01"].displayName = u"Separators";
    for (const std::string& name : SeparatorLocationNames()) world_.numbers[name] = 0;
    world_.numbers["SeparatorLocation01"] = 4;
    world_.numbers["SeparatorLocation02"] = 9;
    // Every string resource loads as "S" and its id, so the caption of a message box tells which
    // message was shown.
    ON_CALL(world_.data, LoadStringFromDlls(_, _, _))
        .WillByDefault([](const std::u16string&, UINT id, std::u16string& out) {
          out = u"S" + Utf8ToWide(std::to_string(id));
          return true;
        });
    box_ = std::make_unique<CEditBox_SeparatorLocations>(&host_, &world_.data, page_, "EDT_D008_SeparatorLocations");
    EXPECT_TRUE(box_->Init(nullptr));
    // Init only attaches the display object; this call brings in the stored "4,9".
    box_->GetDspInfo()->LoadValue();
  }
  void TearDown() override {
    // The control holds pointers to the page and the fake data, so it goes before the base tears
    // the page down.
    box_.reset();
    // Drops message boxes a test left unread, so they do not reach the next one.
    Stand::TakeMessageBoxes();
    PageTest::TearDown();
  }
  std::u16string Text() {
    WCHAR buffer[256] = {};
    GetWindowTextW(edit_, buffer, 256);
    return buffer;
  }
  HWND edit_ = nullptr;
  std::unique_ptr<CEditBox_SeparatorLocations> box_;
};

// The refused rows come first because each expects the stored list to be still "4,9"; the accepted
// row at the end replaces it.
TEST_F(SeparatorEditTest, OkStoresAGoodListAndRefusesABadOne) {
  EXPECT_EQ(box_->GetDspInfo()->GetText(), u"4,9");
  struct Case {
    const char16_t* text;
    const char16_t* caption;  // nullptr: accepted
  } cases[] = {
      {u"5, 7", u"S4043"}, {u",", u"S4043"}, {u"1", u"S4043"},
      {u"2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22", u"S4045"},
      {u"12,3", nullptr},
  };
  CMsgInfo ok(WM_COMMAND, IDOK, 0, page_);
  for (const Case& c : cases) {
    SetWindowTextW(edit_, c.text);
    // With the focus cleared, finding it on the edit box afterwards proves that the refusal put it
    // there.
    SetFocus(nullptr);
    if (c.caption) Stand::ScriptMessageBoxAnswer(IDOK);
    const bool accepted = box_->Validate(ok);
    const auto boxes = Stand::TakeMessageBoxes();
    if (!c.caption) {
      EXPECT_TRUE(accepted);
      EXPECT_TRUE(boxes.empty());
      continue;
    }
    EXPECT_FALSE(accepted) << WideToUtf8(c.text);
    ASSERT_EQ(boxes.size(), 1u) << WideToUtf8(c.text);
    EXPECT_EQ(boxes[0].caption, c.caption);
    // The stored list comes back and the box keeps the focus.
    EXPECT_EQ(Text(), u"4,9");
    EXPECT_EQ(GetFocus(), edit_);
    EXPECT_EQ(world_.numbers["SeparatorLocation01"], 4);
  }
  // The accepted "12,3" was sorted on its way in: 3, then 12, then zeros.
  EXPECT_EQ(world_.numbers["SeparatorLocation01"], 3);
  EXPECT_EQ(world_.numbers["SeparatorLocation02"], 12);
  EXPECT_EQ(world_.numbers["SeparatorLocation03"], 0);
}

// Covers the two ways into the check: OnKillFocus, which takes the text of the display object, and
// Validate, which takes the window's text but first looks at the state.
TEST_F(SeparatorEditTest, FocusLossChecksTheTypedTextAndADisabledListPasses) {
  box_->GetDspInfo()->SetText(u"8,,6");
  CMsgInfo kill(WM_COMMAND, MAKEWPARAM(kListId, EN_KILLFOCUS), 0, page_);
  EXPECT_EQ(box_->OnKillFocus(kill), 1);
  EXPECT_EQ(FormatSeparatorLocations(world_.data), u"6,8");
  // 0 is below the lowest position, 2, so this is code 3: one message, the same return value of 1,
  // and the stored "6,8" untouched.
  box_->GetDspInfo()->SetText(u"0");
  Stand::ScriptMessageBoxAnswer(IDOK);
  EXPECT_EQ(box_->OnKillFocus(kill), 1);
  EXPECT_EQ(Stand::TakeMessageBoxes().size(), 1u);
  EXPECT_EQ(FormatSeparatorLocations(world_.data), u"6,8");

  // A constraint dims the list: any text passes OK and nothing is stored.
  struct Dimmed : CDspInfo_SeparatorLocations {
    using CDspInfo_SeparatorLocations::CDspInfo_SeparatorLocations;
    int GetState() const override { return kStateDimmed; }
  };
  box_->SetDspInfo(new Dimmed(&world_.data));
  // "x" would be code 2 if it were checked, so passing without a message shows that Validate
  // returned on the state alone.
  SetWindowTextW(edit_, u"x");
  CMsgInfo ok(WM_COMMAND, IDOK, 0, page_);
  EXPECT_TRUE(box_->Validate(ok));
  EXPECT_TRUE(Stand::TakeMessageBoxes().empty());
  EXPECT_EQ(FormatSeparatorLocations(world_.data), u"6,8");
}

TEST_F(SeparatorEditTest, TheCatalogueMakesTheListEdit) {
  CCtrCreator creator(&host_, &world_.data);
  std::unique_ptr<CCtrlBase> control(
      creator.CreateControl("EDT_D008_SeparatorLocations", page_, "DLG_D008_SeparatorsCovers", nullptr));
  EXPECT_NE(dynamic_cast<CEditBox_SeparatorLocations*>(control.get()), nullptr);
}

// The dialog's OK over the page the fixture made, as if the dialog ran on it.
struct SeparatorsDialog : CDlgSeparatorsCovers {
  using CDlgSeparatorsCovers::CDlgSeparatorsCovers;
  // Gives the dialog a window without running it, so OnOK can be called directly.
  void Attach(HWND window) { window_ = window; }
};

// The first dialog is refused with separators on and an empty box, then accepted with them off.
// The second has separators on and a number in the box, so it passes.
TEST_F(SeparatorEditTest, SeparatorsOnNeedAList) {
  world_.elements["DLG_D008_SeparatorsCovers"] = Element{2, 3001};
  CMsgInfo ok(WM_COMMAND, IDOK, 0, page_);
  {
    SeparatorsDialog dialog(&host_, &world_.data, "DLG_D008_SeparatorsCovers", true);
    dialog.Attach(page_);
    world_.values["InsertSeparators"] = "On";
    SetWindowTextW(edit_, u"");
    SetFocus(nullptr);
    Stand::ScriptMessageBoxAnswer(IDOK);
    // 0 means the dialog stays open; the accepted cases below return something else.
    EXPECT_EQ(dialog.OnOK(ok), 0);
    const auto boxes = Stand::TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, u"S4043");
    EXPECT_EQ(GetFocus(), edit_);
    // With separators off an empty list is no reason to stay.
    world_.values["InsertSeparators"] = "Off";
    EXPECT_NE(dialog.OnOK(ok), 0);
    EXPECT_TRUE(Stand::TakeMessageBoxes().empty());
  }
  // Read after the first dialog has taken OK and gone out of scope; by then the open flag must be
  // back to "False".
  EXPECT_EQ(world_.values["IsOpenSeparatorsCoversDialog"], "False");
  SeparatorsDialog dialog(&host_, &world_.data, "DLG_D008_SeparatorsCovers", true);
  dialog.Attach(page_);
  world_.values["InsertSeparators"] = "On";
  SetWindowTextW(edit_, u"5");
  EXPECT_NE(dialog.OnOK(ok), 0);
  EXPECT_TRUE(Stand::TakeMessageBoxes().empty());
}

}  // namespace
}  // namespace Qvpf
