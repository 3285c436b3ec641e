// The custom forms dialog's size and name fields on a dialog of their own:
// the range and its message, the arrows that only show, the PostScript
// range, an oversized paper, and the form-name rules.
#include "CustomFormFields.h"

#include <gtest/gtest.h>

#include "FrameworkTestSupport.h"
#include "stand/script.h"
#include "util/StringUtil.h"

namespace Qvpf {
namespace {

using namespace Qvpf::Testing;

// These ids tie the child windows to the element entries in SetUp; a mismatch would leave the
// control without its window.
constexpr int kEditId = 960;
constexpr int kSpinId = 962;
constexpr int kLabelId = 963;

// Returning FALSE leaves messages to the default dialog handling, so notifications from the
// children do not reach the fields by themselves. The tests hand them over directly.
INT_PTR CALLBACK QuietProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

// Builds a real dialog with one edit box, one up-down and one label over mocked data. Sizes in
// world_.numbers are tenths of a millimetre, so 2100 shows as 210.0.
class CustomFormFieldsTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    // The up-down class must be registered before Child can create the spin control below.
    INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_UPDOWN_CLASS};
    ASSERT_TRUE(InitCommonControlsEx(&icc));
    dialog_ = CreateDialogParamW(module_, MAKEINTRESOURCEW(3001), top_, &QuietProc, 0);
    ASSERT_NE(dialog_, nullptr);
    edit_ = Child(u"Edit", kEditId, 10, 300);
    spin_ = Child(UPDOWN_CLASSW, kSpinId, 140, 300);
    Child(u"Static", kLabelId, 10, 270);
    // Width and length share the same windows, so a test works with one size field at a time.
    world_.elements["SPN_D052_CustomFormWidth"] = Element{19, kEditId, kLabelId, "CustomFormWidth", "", {}, kSpinId};
    world_.elements["SPN_D052_CustomFormLength"] = Element{19, kEditId, kLabelId, "CustomFormLength", "", {}, kSpinId};
    world_.elements["EDT_D052_CustomFormName"] = Element{12, kEditId, kLabelId, "CustomFormName"};
    Feature& width = world_.features["CustomFormWidth"];
    width.displayName = u"Width";
    // Gives limits of 76.2 and 330.2 mm, the numbers the range tests expect.
    width.attributes = {{"*MinValue:", {"762"}}, {"*MaxValue:", {"3302"}}};
    Feature& length = world_.features["CustomFormLength"];
    length.displayName = u"Length";
    length.attributes = {{"*MinValue:", {"1270"}}, {"*MaxValue:", {"12000"}}};
    Feature& name = world_.features["CustomFormName"];
    name.displayName = u"Name";
    name.attributes = {{"*InputType:", {"Text"}}, {"*MaxLength:", {"31"}}, {"*MinLength:", {"0"}}};
    world_.numbers = {{"CustomFormWidth", 2100}, {"CustomFormLength", 2970}};
    world_.wide["CustomFormName"] = u"Mine";
    // SaveCustomForm starts as "Disable" so that a test can see it being switched on.
    world_.values = {{"PDLKind", "PCL"}, {"Units", "Millimeter"}, {"SaveCustomForm", "Disable"}};
    // Each loaded string becomes its own id plus two placeholders, which lets a test check both
    // which message was shown and what was put into it.
    ON_CALL(world_.data, LoadStringFromDlls(_, _, _))
        .WillByDefault([](const std::u16string&, UINT id, std::u16string& out) {
          out = u"S" + Utf8ToWide(std::to_string(id)) + u" %1 %2";
          return true;
        });
    // Drops messages recorded earlier, so that the counts in a test cover its own boxes only.
    Stand::TakeMessageBoxes();
  }
  void TearDown() override {
    // The fields hold pointers to the host, the data and the dialog, so they go before the base
    // class tears down.
    size_.reset();
    name_.reset();
    Stand::TakeMessageBoxes();
    PageTest::TearDown();
  }
  HWND Child(const char16_t* cls, int id, int x, int y) {
    return CreateWindowExW(0, cls, u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, x, y, 120, 22, dialog_,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
  }
  // Returns what Init returns and runs OnInit only on success, so a false result means the field
  // was refused. A second call replaces the field made before.
  bool MakeSize(const std::string& name = "SPN_D052_CustomFormWidth") {
    size_ = std::make_unique<CSpinEditBox_Decimal_CustomForm>(&host_, &world_.data, dialog_, name);
    const bool ok = size_->Init(nullptr);
    CMsgInfo init(WM_INITDIALOG, 0, 0, dialog_);
    if (ok) size_->OnInit(init);
    return ok;
  }
  void Type(const std::u16string& text) { SetWindowTextW(edit_, text.c_str()); }
  std::u16string Text() {
    WCHAR buffer[64] = {};
    GetWindowTextW(edit_, buffer, 64);
    return buffer;
  }
  // Only builds the notification; the test passes it to OnCommand itself.
  CMsgInfo KillFocus() { return CMsgInfo(WM_COMMAND, MAKEWPARAM(kEditId, EN_KILLFOCUS), 0, dialog_); }

  HWND dialog_ = nullptr, edit_ = nullptr, spin_ = nullptr;
  std::unique_ptr<CSpinEditBox_Decimal_CustomForm> size_;
  std::unique_ptr<CEditBox_CustomFormName> name_;
};

TEST_F(CustomFormFieldsTest, ASizeOutsideTheRangeBecomesTheNearestLimit) {
  ASSERT_TRUE(MakeSize());
  EXPECT_EQ(Text(), u"210.0");
  Type(u"400");
  // The answer is queued beforehand because the message box opens inside OnCommand and would
  // otherwise wait for a user.
  Stand::ScriptMessageBoxAnswer(IDOK);
  CMsgInfo lost = KillFocus();
  size_->OnCommand(lost);
  auto boxes = Stand::TakeMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption.substr(0, 5), u"S4097");
  // The arguments are the text as typed and the nearest limit as formatted for display.
  EXPECT_NE(boxes[0].text.find(u"S4106 400 330.2"), std::u16string::npos) << WideToUtf8(boxes[0].text);
  EXPECT_EQ(Text(), u"330.2");
  // The corrected text was stored as well, not merely shown.
  EXPECT_EQ(world_.numbers["CustomFormWidth"], 3302);
  EXPECT_EQ(world_.values["SaveCustomForm"], "Enable");
  // Below the minimum the minimum.
  Type(u"10");
  Stand::ScriptMessageBoxAnswer(IDOK);
  size_->OnCommand(lost);
  EXPECT_EQ(Stand::TakeMessageBoxes().size(), 1u);
  // 10 is read as 100 tenths, below the minimum of 762.
  EXPECT_EQ(world_.numbers["CustomFormWidth"], 762);
  // Not a number: the stored value comes back, nothing is stored.
  world_.numbers["CustomFormWidth"] = 2100;
  // The refusals above put the focus back on the field, and Update leaves a focused box with
  // changed text alone. Moving the focus away lets it load 2100 again.
  SetFocus(top_);
  CMsgInfo update(kMsgUpdateAll, 0, 0, dialog_);
  size_->Update(update);
  Type(u"abc");
  Stand::ScriptMessageBoxAnswer(IDOK);
  size_->OnCommand(lost);
  EXPECT_EQ(Stand::TakeMessageBoxes().size(), 1u);
  EXPECT_EQ(Text(), u"210.0");
  EXPECT_EQ(world_.numbers["CustomFormWidth"], 2100);
}

TEST_F(CustomFormFieldsTest, TheArrowsOnlyShowUntilTheFieldIsLeft) {
  ASSERT_TRUE(MakeSize());
  NMUPDOWN notice{};
  notice.hdr.hwndFrom = spin_;
  notice.hdr.code = UDN_DELTAPOS;
  // One step is a tenth of a millimetre, so 210.0 becomes 210.1.
  notice.iDelta = 1;
  CMsgInfo delta(WM_NOTIFY, kSpinId, reinterpret_cast<LPARAM>(&notice), dialog_);
  size_->OnDeltaPos(delta);
  EXPECT_EQ(Text(), u"210.1");
  // Still the old number: the arrow changed the box and info_, but nothing has been stored.
  EXPECT_EQ(world_.numbers["CustomFormWidth"], 2100);
  CMsgInfo lost = KillFocus();
  size_->OnCommand(lost);
  EXPECT_EQ(world_.numbers["CustomFormWidth"], 2101);
}

TEST_F(CustomFormFieldsTest, OlderPostScriptTakesTheCustomPageRange) {
  // The width limits are deliberately not multiples of 100, so that the rounding shows: 76201 goes
  // up to 763 and 330299 down to 3302.
  world_.features["PageSize"].options = {
      {"CustomPageSize", u"", {{"ParamCustomPageSize", {"76201", "330299", "127000", "1200000"}}}}};
  struct Case {
    const char* pdl;
    const char* version;  // "" for none
    int minimum, maximum;
  };
  // The minimum tells the two sources apart, 763 from the custom page range and 762 from the
  // description; the maximum is 3302 in both.
  const Case cases[] = {{"PS", "1.1", 763, 3302}, {"PS", "", 763, 3302}, {"PS", "1.2", 762, 3302},
                        {"PCL", "1.1", 762, 3302}};
  for (const Case& c : cases) {
    world_.values["PDLKind"] = c.pdl;
    // Clears the version of the previous case, so that the empty entry really runs without one.
    world_.globals.erase("*DXDSpecVersion:");
    if (*c.version) world_.globals["*DXDSpecVersion:"] = c.version;
    ASSERT_TRUE(MakeSize());
    EXPECT_EQ(size_->GetMinValue(), c.minimum) << c.pdl << " " << c.version;
    EXPECT_EQ(size_->GetMaxValue(), c.maximum) << c.pdl << " " << c.version;
  }
  // Lengths from the height range.
  world_.values["PDLKind"] = "PS";
  world_.globals["*DXDSpecVersion:"] = "1.1";
  // Both limits differ from the width pair, so reading the wrong half of the list would fail here.
  ASSERT_TRUE(MakeSize("SPN_D052_CustomFormLength"));
  EXPECT_EQ(size_->GetMinValue(), 1270);
  EXPECT_EQ(size_->GetMaxValue(), 12000);
  // Without the core's range the field is dropped.
  world_.features["PageSize"].options.clear();
  // PDLKind and the version still ask for the custom page range, so the missing list makes Init
  // fail.
  EXPECT_FALSE(MakeSize());
}

TEST_F(CustomFormFieldsTest, OkRefusesAnOversizedPaperUnlessItIsAllowed) {
  ASSERT_TRUE(MakeSize());
  Type(u"400");
  CMsgInfo ok(WM_COMMAND, IDOK, 0, dialog_);
  Stand::ScriptMessageBoxAnswer(IDOK);
  // 400 lies above 330.2, and Validate refuses it without storing or correcting anything.
  EXPECT_FALSE(size_->Validate(ok));
  EXPECT_EQ(Stand::TakeMessageBoxes().size(), 1u);
  EXPECT_EQ(world_.numbers["CustomFormWidth"], 2100);
  world_.values["DisplayOversizedPaper"] = "On";
  // The same text passes once oversized paper is on, and 4000 is stored beyond the maximum of
  // 3302.
  EXPECT_TRUE(size_->Validate(ok));
  EXPECT_EQ(world_.numbers["CustomFormWidth"], 4000);
}

// In inches the boxes show rounded texts (8.27, 11.69): OK with nothing typed
// keeps the stored sizes; a typed size is taken as typed.
TEST_F(CustomFormFieldsTest, OkInInchesKeepsTheSizesNobodyTyped) {
  world_.values["Units"] = "Inches";
  // 2100 / 254 is 8.268 and 2970 / 254 is 11.693, so both texts lose digits and would not convert
  // back exactly.
  const struct Row {
    const char* name;
    const char* feature;
    LONG stored;
    std::u16string shown;
  } rows[] = {{"SPN_D052_CustomFormWidth", "CustomFormWidth", 2100, u"8.27"},
              {"SPN_D052_CustomFormLength", "CustomFormLength", 2970, u"11.69"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(MakeSize(row.name));
    EXPECT_EQ(Text(), row.shown);
    CMsgInfo ok(WM_COMMAND, IDOK, 0, dialog_);
    EXPECT_TRUE(size_->Validate(ok));
    EXPECT_EQ(world_.numbers[row.feature], row.stored);
    EXPECT_TRUE(Stand::TakeMessageBoxes().empty());
  }
  // The loop leaves the length field in place. 11.00 inches is 11 * 254 = 2794, inside its range
  // of 1270 to 12000.
  Type(u"11.00");
  CMsgInfo ok(WM_COMMAND, IDOK, 0, dialog_);
  EXPECT_TRUE(size_->Validate(ok));
  EXPECT_EQ(world_.numbers["CustomFormLength"], 2794);
}

TEST_F(CustomFormFieldsTest, FormNamesMayNotBeginWithASpaceOrABackslash) {
  name_ = std::make_unique<CEditBox_CustomFormName>(&host_, &world_.data, dialog_, "EDT_D052_CustomFormName");
  name_->Init(nullptr);
  CMsgInfo init(WM_INITDIALOG, 0, 0, dialog_);
  name_->OnInit(init);
  struct Case {
    std::u16string typed;
    bool refused;
  };
  // A backslash is refused only in first place, so "A\B" passes. The empty name is refused
  // although *MinLength: is 0, because IsInRange checks for it separately.
  const Case cases[] = {{u" A", true}, {u"\\A", true}, {u"", true}, {u"A\\B", false}, {u"Poster 200x300", false}};
  for (const Case& c : cases) {
    // An accepted name replaces the stored one, so each case starts again from "Mine".
    world_.wide["CustomFormName"] = u"Mine";
    Type(c.typed);
    // An answer is queued only where a message is due, so none is left over for the next case.
    if (c.refused) Stand::ScriptMessageBoxAnswer(IDOK);
    CMsgInfo lost = KillFocus();
    name_->OnCommand(lost);
    const auto boxes = Stand::TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), c.refused ? 1u : 0u) << WideToUtf8(c.typed);
    if (c.refused) {
      EXPECT_EQ(boxes[0].caption.substr(0, 5), u"S4095");
      // A refused name gives way to the stored one in the box.
      EXPECT_EQ(Text(), u"Mine");
    } else {
      EXPECT_EQ(world_.wide["CustomFormName"], c.typed);
    }
  }
}

}  // namespace
}  // namespace Qvpf
