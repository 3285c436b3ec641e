// Number boxes on a dialog made from the sample's template: what a whole
// number box accepts, its range message, the units of the decimal boxes and
// the steps of the up-down control beside them.
#include "NumberBoxes.h"

#include <gtest/gtest.h>

#include "CtrCreator.h"
#include "FrameworkTestSupport.h"
#include "stand/script.h"
#include "util/StringUtil.h"

namespace Qvpf {
namespace {
namespace numberboxes {

using namespace Qvpf::Testing;
using ::testing::_;

constexpr int kEditId = 960;
constexpr int kOtherId = 961;
constexpr int kSpinId = 962;
constexpr int kLabelId = 963;

CCtrlBase* g_routed = nullptr;

// The fixture's dialog procedure hands messages on to the one box in g_routed. While that pointer
// is null every message is answered FALSE, so a test that calls its box directly sees the effects
// of its own calls only. An up-down notification passes only when the box recognises the sending
// window as its own.
INT_PTR CALLBACK RoutingProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!g_routed) return FALSE;
  CMsgInfo info(message, wParam, lParam, dialog);
  if (message == kMsgUpdateAll) return g_routed->Update(info), TRUE;
  if (message == WM_COMMAND && LOWORD(wParam) == kEditId) return g_routed->OnCommand(info);
  if (message == WM_NOTIFY && reinterpret_cast<NMHDR*>(lParam)->code == UDN_DELTAPOS &&
      g_routed->IsMyWindow(reinterpret_cast<NMHDR*>(lParam)->hwndFrom)) {
    return g_routed->OnDeltaPos(info);
  }
  return FALSE;
}

class NumberBoxTest : public PageTest {
 protected:
  // The order matters: g_routed is cleared before the dialog exists, so the messages sent while
  // the dialog and its children are created reach no box.
  void SetUp() override {
    PageTest::SetUp();
    g_routed = nullptr;
    // Registers the up-down window class. Without it, creating the UPDOWN_CLASSW child below could
    // fail.
    INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_UPDOWN_CLASS};
    ASSERT_TRUE(InitCommonControlsEx(&icc));
    dialog_ = CreateDialogParamW(module_, MAKEINTRESOURCEW(3001), top_, &RoutingProc, 0);
    ASSERT_NE(dialog_, nullptr);
    edit_ = Child(u"Edit", kEditId, 10, 300);
    other_ = Child(u"Edit", kOtherId, 10, 330);
    spin_ = Child(UPDOWN_CLASSW, kSpinId, 140, 300);
    ASSERT_NE(spin_, nullptr);
    Child(u"Static", kLabelId, 10, 270);
    // The two Copies elements share edit, label and feature, and only the SPN entries carry the
    // up-down's id. A test therefore picks the plain or the spinning variant of the same setting
    // by element name.
    world_.elements["EDT_Copies"] = Element{12, kEditId, kLabelId, "Copies"};
    world_.elements["SPN_Copies"] = Element{19, kEditId, kLabelId, "Copies", "", {}, kSpinId};
    world_.elements["SPN_Margin"] = Element{19, kEditId, kLabelId, "Margin", "", {}, kSpinId};
    Feature& copies = world_.features["Copies"];
    copies.displayName = u"&Copies %s";
    // A negative minimum lets the tests cover the sign as well as both ends of the range.
    copies.attributes = {{"*InputType:", {"Integer"}}, {"*MinValue:", {"-10"}}, {"*MaxValue:", {"999"}}};
    world_.numbers["Copies"] = 5;
    Feature& margin = world_.features["Margin"];
    margin.displayName = u"Margin %s";
    // The limits are in the stored unit, tenths of a millimetre with multiplier 10, so 2970 is
    // 297.0 mm and the starting value 1236 is 123.6 mm.
    margin.attributes = {{"*MinValue:", {"0"}}, {"*MaxValue:", {"2970"}}};
    world_.numbers["Margin"] = 1236;
    world_.features["Units_Millimeter"].displayName = u"mm";
    world_.features["Units_Inches"].displayName = u"in";
    world_.features["Units_Points"].displayName = u"pt %n%d";
    world_.features["InputRange"].displayName = u"(%s\uFF5E%s %s)";
    // Id 4031 yields the range message with places for name, minimum and maximum. Any other id
    // yields "S" and its number, so a test can tell from a caption which string was loaded.
    ON_CALL(world_.data, LoadStringFromDlls(_, _, _))
        .WillByDefault([](const std::u16string&, UINT id, std::u16string& out) {
          out = id == 4031 ? u"%1 [%2\uFF5E%3]" : u"S" + Utf8ToWide(std::to_string(id));
          return true;
        });
  }
  // The test body's box is already destroyed here, so the pointer to it goes first and no message
  // during the base teardown can be routed to it.
  void TearDown() override {
    g_routed = nullptr;
    Stand::TakeMessageBoxes();
    PageTest::TearDown();
  }
  // For a child window the menu argument carries the control id. The cast goes through INT_PTR to
  // widen the int to pointer size first.
  HWND Child(const char16_t* cls, int id, int x, int y) {
    return CreateWindowExW(0, cls, u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, x, y, 120, 22, dialog_,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
  }
  // Brings a box up in two steps, Init and then OnInit. It expects Init to succeed, so a test of a
  // failing Init must call Init itself.
  template <typename Box>
  void Start(Box& box) {
    EXPECT_TRUE(box.Init(nullptr));
    CMsgInfo init(WM_INITDIALOG, 0, 0, dialog_);
    box.OnInit(init);
  }
  std::unique_ptr<CEditBox_Value> MakeValue() {
    auto box = std::make_unique<CEditBox_Value>(&host_, &world_.data, dialog_, "EDT_Copies");
    Start(*box);
    return box;
  }
  // Makes the decimal box without up-down handling, although its element is an SPN one. Callers
  // set "Units" and the separator before this call.
  std::unique_ptr<CEditBox_Decimal> MakeDecimal(int places, int multiplier, bool converts) {
    auto box = std::make_unique<CEditBox_Decimal>(&host_, &world_.data, dialog_, "SPN_Margin", 0, places, multiplier,
                                                  converts);
    Start(*box);
    return box;
  }
  std::u16string Text(HWND window) {
    WCHAR buffer[256] = {};
    GetWindowTextW(window, buffer, 256);
    return buffer;
  }
  // Counts queued messages without removing them. Tests pump the queue first, so that messages
  // posted during start-up don't enter the count.
  int Waiting(UINT message) {
    int n = 0;
    for (const auto& q : Stand::Ui::Queue())
      if (q.message == message) ++n;
    return n;
  }
  CMsgInfo KillFocus() { return CMsgInfo(WM_COMMAND, MAKEWPARAM(kEditId, EN_KILLFOCUS), 0, dialog_); }

  HWND dialog_ = nullptr;
  HWND edit_ = nullptr;
  HWND other_ = nullptr;
  HWND spin_ = nullptr;
};

// IsInvalidInput may rewrite the string it is given, so each row checks both the answer and the
// text left behind. Both limits are inclusive: "-10" and "999" pass, "-11" and "1000" don't.
// Leading zeros are dropped, so "007" becomes "7". The twenty-digit row is too large even for 64
// bits, so it must be refused without relying on a parsed number.
TEST_F(NumberBoxTest, WholeNumberRules) {
  auto box = MakeValue();
  struct Case {
    std::u16string text;
    bool refused;
    std::u16string after;
  } cases[] = {
      {u"", true, u""},
      {u"-", true, u"-"},
      {u"-0", true, u"-"},
      {u"1a", true, u"1a"},
      {u" 1", true, u" 1"},
      {u"1000", true, u"1000"},
      {u"-11", true, u"-11"},
      {u"4294967301", true, u"4294967301"},  // wraps to 5 when read in 32 bits
      {u"99999999999999999999", true, u"99999999999999999999"},
      {u"007", false, u"7"},
      {u"-00", false, u"0"},
      {u"-10", false, u"-10"},
      {u"999", false, u"999"},
      {u"0", false, u"0"},
  };
  for (const Case& c : cases) {
    std::u16string text = c.text;
    EXPECT_EQ(box->IsInvalidInput(text), c.refused) << WideToUtf8(c.text);
    EXPECT_EQ(text, c.after) << WideToUtf8(c.text);
  }
}

// The text limit of 3 leaves room for either end of the range, "-10" or "999".
TEST_F(NumberBoxTest, InitShowsValueLimitsTextAndFillsNoLabelPlace) {
  auto box = MakeValue();
  EXPECT_EQ(Text(edit_), u"5");
  // "-10" is the longer of the range's texts.
  EXPECT_EQ(SendMessageW(edit_, EM_GETLIMITTEXT, 0, 0), 3);
  // A whole box fills no range into its label.
  EXPECT_NE(Text(GetDlgItem(dialog_, kLabelId)).find(u"%s"), std::u16string::npos);
}

TEST_F(NumberBoxTest, AcceptedTextIsStoredInItsPlainForm) {
  auto box = MakeValue();
  // Clears what start-up posted, so the single update counted below comes from OnKillFocus.
  Stand::Ui::PumpUntilIdle();
  SetWindowTextW(edit_, u"042");
  CMsgInfo kill = KillFocus();
  EXPECT_EQ(box->OnKillFocus(kill), 1);
  EXPECT_EQ(world_.numbers["Copies"], 42);
  EXPECT_EQ(Text(edit_), u"42");
  EXPECT_EQ(Waiting(kMsgUpdateAll), 1);
  EXPECT_TRUE(Stand::TakeMessageBoxes().empty());
}

TEST_F(NumberBoxTest, RefusalNamesFeatureAndRangeAndKeepsStoredValue) {
  auto box = MakeValue();
  Stand::Ui::PumpUntilIdle();
  // Focus starts on the other edit, so finding it on edit_ at the end proves that the refusal
  // moved it back. The "True" set next serves the same purpose for the flag that must end as
  // "False".
  SetFocus(other_);
  world_.values["IsDeltaPosActive"] = "True";
  SetWindowTextW(edit_, u"1000");
  // The answer has to be scripted before the call that brings up the message box.
  Stand::ScriptMessageBoxAnswer(IDOK);
  CMsgInfo kill = KillFocus();
  EXPECT_EQ(box->OnKillFocus(kill), 1);
  const auto boxes = Stand::TakeMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, u"S4030");
  // The name is cut at its "%s", without the blank before it.
  EXPECT_EQ(boxes[0].text, u"Copies [-10\uFF5E999]");
  EXPECT_EQ(Text(edit_), u"5");
  EXPECT_EQ(world_.numbers["Copies"], 5);
  EXPECT_EQ(GetFocus(), edit_);
  EXPECT_EQ(world_.values["IsDeltaPosActive"], "False");
  // Nothing was stored, so no update is announced to the other controls.
  EXPECT_EQ(Waiting(kMsgUpdateAll), 0);
}

// The same box is validated twice: one below the minimum is refused and the stored 5 is shown
// again, then 12 is accepted and stored. A refusal at OK must not block the next attempt.
TEST_F(NumberBoxTest, OkRefusesAnOutOfRangeText) {
  auto box = MakeValue();
  SetWindowTextW(edit_, u"-11");
  CMsgInfo ok(WM_COMMAND, IDOK, 0, dialog_);
  Stand::ScriptMessageBoxAnswer(IDOK);
  EXPECT_FALSE(box->Validate(ok));
  EXPECT_EQ(Stand::TakeMessageBoxes().size(), 1u);
  EXPECT_EQ(Text(edit_), u"5");
  SetWindowTextW(edit_, u"12");
  EXPECT_TRUE(box->Validate(ok));
  EXPECT_EQ(world_.numbers["Copies"], 12);
}

TEST_F(NumberBoxTest, OkChecksTheTextOfAnEnabledBoxInAConstrainedState) {
  // A constraint that only marks the setting (action 7) leaves the box shown
  // and enabled: its text is read and checked as in the normal state.
  world_.actions["Copies"] = 7;
  auto box = MakeValue();
  // Asserted first, so the checks below really run in the marked state and don't pass merely
  // because the box is in its normal one.
  ASSERT_EQ(box->GetDspInfo()->GetState(), kStateChecked);
  SetWindowTextW(edit_, u"-11");
  CMsgInfo ok(WM_COMMAND, IDOK, 0, dialog_);
  Stand::ScriptMessageBoxAnswer(IDOK);
  EXPECT_FALSE(box->Validate(ok));
  EXPECT_EQ(Stand::TakeMessageBoxes().size(), 1u);
  EXPECT_EQ(world_.numbers["Copies"], 5);
  SetWindowTextW(edit_, u"7");
  EXPECT_TRUE(box->Validate(ok));
  EXPECT_EQ(world_.numbers["Copies"], 7);
}

TEST_F(NumberBoxTest, FactoryMakesNumberBoxes) {
  CCtrCreator creator(&host_, &world_.data);
  std::unique_ptr<CCtrlBase> edit(creator.CreateControl("EDT_Copies", dialog_, "TAB_Test", nullptr));
  // A dynamic_cast also succeeds for a derived class, so the second check is needed to rule out a
  // spinning box. CreateControl returns a raw pointer that the caller owns, hence the unique_ptr.
  EXPECT_NE(dynamic_cast<CEditBox_Value*>(edit.get()), nullptr);
  EXPECT_EQ(dynamic_cast<CSpinEditBox*>(edit.get()), nullptr);
  std::unique_ptr<CCtrlBase> spin(creator.CreateControl("SPN_Copies", dialog_, "TAB_Test", nullptr));
  ASSERT_NE(dynamic_cast<CSpinEditBox*>(spin.get()), nullptr);
  EXPECT_EQ(static_cast<CSpinEditBox*>(spin.get())->GetSpinItemId(), kSpinId);
  // With the input type changed from "Integer" to "Decimal", the factory makes no control for this
  // element.
  world_.features["Copies"].attributes["*InputType:"] = {"Decimal"};
  EXPECT_EQ(creator.CreateControl("EDT_Copies", dialog_, "TAB_Test", nullptr), nullptr);
}

TEST_F(NumberBoxTest, SpinStartsFromTheTextAndStaysInRange) {
  CSpinEditBox box(&host_, &world_.data, dialog_, "SPN_Copies");
  Start(box);
  // Needed for the key press at the end: the up-down notifies its parent dialog, and RoutingProc
  // passes that on to this box.
  g_routed = &box;
  EXPECT_TRUE(box.IsMyWindow(spin_));
  EXPECT_TRUE(box.IsMyItemId(kSpinId));
  EXPECT_FALSE(box.IsMyItemId(0));
  int low = 0, high = 0;
  SendMessageW(spin_, UDM_GETRANGE32, reinterpret_cast<WPARAM>(&low), reinterpret_cast<LPARAM>(&high));
  EXPECT_EQ(low, -10);
  EXPECT_EQ(high, 999);
  Stand::Ui::PumpUntilIdle();

  // The typed text is the start, not the stored value.
  SetWindowTextW(edit_, u"20");
  NMUPDOWN notice{};
  notice.hdr = {spin_, static_cast<UINT_PTR>(kSpinId), UDN_DELTAPOS};
  // A decoy position. Starting from it would store 78 and starting from the stored 5 would store
  // 6; only the typed 20 gives 21.
  notice.iPos = 77;
  notice.iDelta = 1;
  CMsgInfo message(WM_NOTIFY, kSpinId, reinterpret_cast<LPARAM>(&notice), dialog_);
  // The nonzero result tells the up-down not to move by itself. Its position therefore stays at
  // the start, 20, while the box stores 21.
  EXPECT_EQ(box.OnDeltaPos(message), 1);
  EXPECT_EQ(notice.iPos, 20);
  EXPECT_EQ(SendMessageW(spin_, UDM_GETPOS32, 0, 0), 20);
  EXPECT_EQ(world_.numbers["Copies"], 21);
  EXPECT_EQ(Waiting(kMsgUpdateAll), 1);
  Stand::Ui::PumpUntilIdle();

  // At the maximum nothing changes and nothing is posted.
  SetWindowTextW(edit_, u"999");
  // Writing to the settings doesn't inform the box, so Update is called by hand to make it take in
  // 999. The queue is then pumped so that the count below starts at zero.
  world_.numbers["Copies"] = 999;
  CMsgInfo refresh(kMsgUpdateAll, 0, 0, dialog_);
  box.Update(refresh);
  Stand::Ui::PumpUntilIdle();
  notice.iDelta = 1;
  box.OnDeltaPos(message);
  EXPECT_EQ(world_.numbers["Copies"], 999);
  EXPECT_EQ(Waiting(kMsgUpdateAll), 0);

  // A refused text starts from the stored value; through the control's keys.
  SetWindowTextW(edit_, u"x");
  // The refused "x" gives no start, so the step down goes from the stored 999 to 998.
  SendMessageW(spin_, WM_KEYDOWN, VK_DOWN, 0);
  EXPECT_EQ(world_.numbers["Copies"], 998);
}

TEST_F(NumberBoxTest, SpinDropsDigitGrouping) {
  // Raised before the box is made, so that a four-digit number lies within its range.
  world_.features["Copies"].attributes["*MaxValue:"] = {"9999"};
  CSpinEditBox box(&host_, &world_.data, dialog_, "SPN_Copies");
  Start(box);
  g_routed = &box;
  // No method of the box is called here. Setting the text makes the edit notify the dialog,
  // RoutingProc calls OnCommand, and the box writes the text back without the comma.
  SetWindowTextW(edit_, u"1,000");
  EXPECT_EQ(Text(edit_), u"1000");
}

TEST_F(NumberBoxTest, UnspinnableFeatureHidesTheUpDown) {
  world_.elements["SPN_Copies"].feature = "Absent";
  CSpinEditBox box(&host_, &world_.data, dialog_, "SPN_Copies");
  // Init is called directly because it must fail: the element names a feature that the settings
  // don't have.
  EXPECT_FALSE(box.Init(nullptr));
  EXPECT_FALSE(IsWindowVisible(spin_));
  EXPECT_FALSE(IsWindowEnabled(spin_));
}

// Internal value 1236 in each unit and each catalogue triple.
TEST_F(NumberBoxTest, DecimalUnits) {
  // The display value is an integer that the divisor scales: 1236 tenths of a millimetre are 4.866
  // in, held as 487 and shown as 487 / 100 = 4.87. With conversion off, the stored value is shown
  // unconverted whatever the unit.
  struct Case {
    const char* units;
    int places, multiplier;
    bool converts;
    int divisor, digits, display;
    std::u16string shown;
    // Rounding makes the way back inexact: 487 hundredths of an inch are 1236.98, stored as 1237,
    // and 350 points are 1234.7, stored as 1235.
    int back;  // ToInternal of the display value
    // With no digit shown for millimetres a step is 10: 1236 is cut to 1230 and stepped to 1240.
    // Rounding first would give 1250.
    int spun;  // one step up from the shown text (cut, not rounded)
  } cases[] = {
      {"Millimeter", 1, 10, true, 10, 1, 1236, u"123.6", 1236, 1237},
      {"Inches", 1, 10, true, 100, 2, 487, u"4.87", 1237, 488},
      {"Point", 1, 10, true, 1, 0, 350, u"350", 1235, 351},
      {"Millimeter", 0, 10, true, 10, 0, 1236, u"124", 1236, 1240},
      {"Inches", 0, 10, true, 100, 1, 487, u"4.9", 1237, 490},
      {"Point", 0, 10, true, 1, 0, 350, u"350", 1235, 351},
      {"Millimeter", 2, 100, true, 100, 2, 1236, u"12.36", 1236, 1237},
      {"Inches", 2, 100, true, 1000, 3, 487, u"0.487", 1237, 488},
      {"Point", 2, 100, true, 10, 1, 350, u"35.0", 1235, 351},
      {"Inches", 2, 100, false, 100, 2, 1236, u"12.36", 1236, 1237},
      {"Point", 2, 100, false, 100, 2, 1236, u"12.36", 1236, 1237},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.units) + " " + std::to_string(c.places) + "/" + std::to_string(c.multiplier) +
                 (c.converts ? " on" : " off"));
    world_.values["Units"] = c.units;
    // The step at the end of the previous row changed the stored value, so each row resets it.
    world_.numbers["Margin"] = 1236;
    CSpinEditBox_Decimal box(&host_, &world_.data, dialog_, "SPN_Margin", 0, c.places, c.multiplier, c.converts);
    Start(box);
    EXPECT_EQ(box.GetDivisor(), c.divisor);
    EXPECT_EQ(box.GetDecimalPlaces(), c.digits);
    EXPECT_EQ(box.ToDisplay(1236), c.display);
    EXPECT_EQ(box.ToInternal(c.display), c.back);
    // Negative values must round as mirror images. Adding a half and truncating would turn -350
    // points into -1234 instead of -1235.
    EXPECT_EQ(box.ToInternal(-c.display), -c.back);
    EXPECT_EQ(Text(edit_), c.shown);
    // One step up moves the last shown digit; the stored value follows.
    SetWindowTextW(edit_, box.FormatValue(c.display).c_str());
    NMUPDOWN notice{};
    notice.iDelta = 1;
    CMsgInfo message(WM_NOTIFY, kSpinId, reinterpret_cast<LPARAM>(&notice), dialog_);
    // Computing must not itself take the step: OnDeltaPos then starts from the same text, and a
    // second step would show in the stored value.
    EXPECT_EQ(box.ComputeSpinValue(message), c.spun);
    box.OnDeltaPos(message);
    EXPECT_EQ(world_.numbers["Margin"], box.ToInternal(c.spun));
    Stand::Ui::PumpUntilIdle();
  }
}

TEST_F(NumberBoxTest, DecimalSpinNeverLeavesTheRange) {
  world_.values["Units"] = "Millimeter";
  CSpinEditBox_Decimal box(&host_, &world_.data, dialog_, "SPN_Margin", 0, 1, 10, true);
  Start(box);
  g_routed = &box;
  int low = 0, high = 0;
  SendMessageW(spin_, UDM_GETRANGE32, reinterpret_cast<WPARAM>(&low), reinterpret_cast<LPARAM>(&high));
  EXPECT_EQ(low, 0);
  // The control's range is in display values, so 297.0 mm is 2970.
  EXPECT_EQ(high, 2970);
  // 296.8 reads as 2968. Two presses reach 2970, and the other two must leave it there.
  SetWindowTextW(edit_, u"296.8");
  for (int i = 0; i < 4; ++i) {
    SendMessageW(spin_, WM_KEYDOWN, VK_UP, 0);
    Stand::Ui::PumpUntilIdle();
  }
  EXPECT_EQ(world_.numbers["Margin"], 2970);
  // The same at the lower end: 0.1 reads as 1, one press reaches 0 and two more must not go below.
  SetWindowTextW(edit_, u"0.1");
  for (int i = 0; i < 3; ++i) {
    SendMessageW(spin_, WM_KEYDOWN, VK_DOWN, 0);
    Stand::Ui::PumpUntilIdle();
  }
  EXPECT_EQ(world_.numbers["Margin"], 0);
}

TEST_F(NumberBoxTest, DecimalTextRulesUseTheSeparator) {
  world_.values["Units"] = "Millimeter";
  world_.values["DecimalComma"] = ",";
  auto box = MakeDecimal(1, 10, true);
  EXPECT_EQ(Text(edit_), u"123,6");
  // Refused are the wrong separator, a second decimal, a repeated separator, a missing leading
  // digit and values outside 0 to 2970. An omitted decimal counts as zero, so "7" is 70.
  struct Case {
    std::u16string text;
    bool refused;
    int parsed;
  } cases[] = {
      {u"", true, 0},       {u"-", true, 0},         {u"12.5", true, 0},   {u"12,55", true, 0},
      {u"297,1", true, 0},  {u"-0,1", true, 0},      {u",5", true, 0},     {u"1,2,3", true, 0},
      {u"4294967,3", true, 0},
      {u"12,5", false, 125}, {u"297,0", false, 2970}, {u"7", false, 70},   {u"0", false, 0},
  };
  for (const Case& c : cases) {
    std::u16string text = c.text;
    EXPECT_EQ(box->IsInvalidInput(text), c.refused) << WideToUtf8(c.text);
    // The parsed value is checked only after an accepted text; the zeros in the refused rows are
    // fillers.
    if (!c.refused) {
      EXPECT_EQ(box->GetParsedValue(), c.parsed) << WideToUtf8(c.text);
    }
  }
}

TEST_F(NumberBoxTest, DecimalKillFocusStoresOrRestores) {
  world_.values["Units"] = "Inches";
  auto box = MakeDecimal(1, 10, true);
  Stand::Ui::PumpUntilIdle();
  SetWindowTextW(edit_, u"1.00");
  CMsgInfo kill = KillFocus();
  box->OnKillFocus(kill);
  // 1.00 in is 100 hundredths, and 100 * 2.54 = 254 tenths of a millimetre.
  EXPECT_EQ(world_.numbers["Margin"], 254);
  EXPECT_EQ(Waiting(kMsgUpdateAll), 1);
  Stand::Ui::PumpUntilIdle();
  // 11.70 in is 297.2 mm, beyond the maximum.
  SetFocus(other_);
  SetWindowTextW(edit_, u"11.70");
  Stand::ScriptMessageBoxAnswer(IDOK);
  box->OnKillFocus(kill);
  const auto boxes = Stand::TakeMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  // The limits in the message are converted as well: 2970 / 2.54 = 1169.3, shown as 11.69.
  EXPECT_EQ(boxes[0].text, u"Margin [0.00\uFF5E11.69]");
  EXPECT_EQ(Text(edit_), u"1.00");
  EXPECT_EQ(world_.numbers["Margin"], 254);
  EXPECT_EQ(GetFocus(), edit_);
}

// A rounded text left as it was shown keeps the stored value, at kill focus
// and at OK; a changed text is stored.
TEST_F(NumberBoxTest, AnUneditedRoundedTextKeepsTheStoredValue) {
  world_.values["Units"] = "Inches";
  world_.numbers["Margin"] = 2100;  // 8.2677 in
  CSpinEditBox_Decimal box(&host_, &world_.data, dialog_, "SPN_Margin", 0, 1, 10, true);
  Start(box);
  Stand::Ui::PumpUntilIdle();
  // Reading this text back would give 827 * 2.54 = 2100.6, stored as 2101. Merely leaving the box
  // would then shift the setting by one.
  EXPECT_EQ(Text(edit_), u"8.27");
  CMsgInfo kill = KillFocus();
  box.OnKillFocus(kill);
  EXPECT_EQ(world_.numbers["Margin"], 2100);
  CMsgInfo ok(WM_COMMAND, IDOK, 0, dialog_);
  EXPECT_TRUE(box.Validate(ok));
  EXPECT_EQ(world_.numbers["Margin"], 2100);
  SetWindowTextW(edit_, u"8.28");
  box.OnKillFocus(kill);
  EXPECT_EQ(world_.numbers["Margin"], 2103);
  // The same text as at the start, but now it differs from the shown 8.28. It counts as an edit
  // and is stored as 2101.
  SetWindowTextW(edit_, u"8.27");
  EXPECT_TRUE(box.Validate(ok));
  EXPECT_EQ(world_.numbers["Margin"], 2101);
  Stand::Ui::PumpUntilIdle();
  EXPECT_TRUE(Stand::TakeMessageBoxes().empty());
}

TEST_F(NumberBoxTest, LabelGetsTheRangeOfTheUnit) {
  struct Case {
    const char* units;
    std::u16string label;
  } cases[] = {
      {"Millimeter", u"Margin (0.0\uFF5E297.0 mm)"},
      {"Inches", u"Margin (0.00\uFF5E11.69 in)"},
      // The unit's name is shown as written, never read as a format.
      {"Point", u"Margin (0\uFF5E842 pt %n%d)"},
  };
  // A new box is made for each unit, after the unit is set. In points the maximum is 2970 * 72 /
  // 254 = 841.9, shown as 842.
  for (const Case& c : cases) {
    world_.values["Units"] = c.units;
    auto box = MakeDecimal(1, 10, true);
    EXPECT_EQ(box->GetLabelText(), c.label) << c.units;
    EXPECT_EQ(Text(GetDlgItem(dialog_, kLabelId)), c.label) << c.units;
  }
  // Without a "%s" in the name there is no place for the range, so the label stays the bare name.
  world_.features["Margin"].displayName = u"Margin";
  auto plain = MakeDecimal(1, 10, true);
  EXPECT_EQ(plain->GetLabelText(), u"Margin");
}

}  // namespace numberboxes
}  // namespace
}  // namespace Qvpf
