// The header-and-footer rows, the two font-size rules, the swatches and the
// default font, each as a table.
#include "HeaderFooterControls.h"

#include <gtest/gtest.h>

#include "FrameworkTestSupport.h"
#include "stand/script.h"
#include "util/StringUtil.h"

namespace Qvpf {
namespace HeaderFooterControls_test {

using namespace Qvpf::Testing;

// Adds nothing to PageTest; it gives these tests their own suite name.
class HeaderFooterTest : public PageTest {};

TEST_F(HeaderFooterTest, EachRowNamesTheItemItsPrintingAndItsPosition) {
  world_.features["HFItems"].options = {{"UserName", u"User Name"}};
  world_.features["HFUserNameToPrint"].options = {{"Off", u"Off"}, {"On", u"Printed"}};
  // Each string spells its own id, so the third column shows exactly which string was loaded.
  for (UINT id = 20521; id <= 20526; ++id) world_.strings[id] = u"P" + Utf8ToWide(std::to_string(id));
  // The first row has a valid position and still expects an empty third column, because printing
  // is off. "Middle" is no known position and gives an empty column too.
  const struct Row {
    const char* printing;
    const char* position;
    std::u16string third;
  } rows[] = {
      {"Off", "LeftTop", u""},         {"On", "LeftTop", u"P20521"},    {"On", "Top", u"P20522"},
      {"On", "RightTop", u"P20523"},   {"On", "LeftBottom", u"P20524"}, {"On", "Bottom", u"P20525"},
      {"On", "RightBottom", u"P20526"}, {"On", "Middle", u""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.printing) + " " + row.position);
    world_.values["HFUserNameToPrint"] = row.printing;
    world_.values["HFUserNamePosition"] = row.position;
    const auto texts = HFPrintedItemTexts(&world_.data, "HFItems", "UserName");
    EXPECT_EQ(texts[0], u"User Name");
    EXPECT_EQ(texts[1], std::string(row.printing) == "On" ? u"Printed" : u"Off");
    EXPECT_EQ(texts[2], row.third);
  }
}

TEST_F(HeaderFooterTest, TheSizeBoxesTakeTheirOwnFormsOnly) {
  // Lengths from 1 to 4 characters and sizes from 6 to 72 points.
  const FontSizeLimits limits{1, 4, 6, 72};
  // Each refusal has its own cause: "73" and "5" miss the range, "00012" is over the length, and
  // "10.5" with a comma as separator holds a character that is not allowed. "10,3" and "10,8" show
  // the rounding down, to "10,0" and "10,5".
  const struct Row {
    bool halfPoints;
    std::u16string typed, separator;
    bool valid;
    std::u16string stored;
  } rows[] = {
      {false, u"012", u"", true, u"12"},   {false, u"72", u"", true, u"72"},     {false, u"73", u"", false, u""},
      {false, u"10.5", u"", false, u""},   {false, u"5", u"", false, u""},       {false, u"", u"", false, u""},
      {false, u"00012", u"", false, u""},  {true, u"10,3", u",", true, u"10,0"}, {true, u"10,8", u",", true, u"10,5"},
      {true, u"10,5", u",", true, u"10,5"}, {true, u"10,55", u",", false, u""},  {true, u"72", u",", true, u"72,0"},
      {true, u"72,5", u",", false, u""},   {true, u"10.5", u",", false, u""},    {true, u"9.6", u".", true, u"9.5"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(Stand::ToUtf8(row.typed));
    std::u16string stored;
    // Half points are given a fifth character, so "10,55" gets past the length check and is
    // refused for its second fraction digit.
    const bool valid = row.halfPoints ? ParseHalfPointFontSize(row.typed, row.separator, {1, 5, 6, 72}, stored)
                                      : ParseWholeFontSize(row.typed, limits, stored);
    EXPECT_EQ(valid, row.valid);
    // A refused size leaves the output untouched, so there is nothing to compare.
    if (valid) EXPECT_EQ(stored, row.stored);
  }
}

TEST_F(HeaderFooterTest, SwatchesAndTheDefaultFont) {
  const struct Row {
    const char* keyword;
    COLORREF colour;
  } rows[] = {{"Black", RGB(0, 0, 0)},       {"Red", RGB(255, 51, 0)},      {"Orange", RGB(255, 153, 51)},
              {"Yellow", RGB(255, 204, 0)},  {"Green", RGB(99, 137, 101)},  {"Blue", RGB(51, 102, 204)},
              {"Purple", RGB(141, 81, 147)}, {"Magenta", RGB(0, 0, 0)}};
  // "Magenta" has no swatch of its own and falls back to black.
  for (const Row& row : rows) EXPECT_EQ(HFSwatchColour(row.keyword), row.colour) << row.keyword;
  world_.strings[20540] = u"Arial";
  world_.wide["HFFont"] = u"";
  EXPECT_EQ(HFCurrentFont(&world_.data, "HFFont"), u"Arial");
  EXPECT_EQ(world_.wide["HFFont"], u"Arial");
  // A font already set has to come back as it is, not replaced by the default.
  world_.wide["HFFont"] = u"Courier New";
  EXPECT_EQ(HFCurrentFont(&world_.data, "HFFont"), u"Courier New");
}

// A refused size shows the range message with the limits and is put back.
// With an option hidden the rows are not the options: the second row of
// Black, (Red hidden), Orange shows Orange's swatch.
TEST_F(HeaderFooterTest, TheColourSwatchIsTheRowsOptionWhenAnOptionIsHidden) {
  // The page gets a combo box of its own, whose id 150 is the one the element and the draw message
  // name.
  HWND combo = CreateWindowExW(0, u"ComboBox", u"",
                               WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS, 10, 160,
                               200, 120, page_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(150)), nullptr, nullptr);
  ASSERT_NE(combo, nullptr);
  world_.elements["CMB_HFColor"] = Element{9, 150, 0, "HFFontColor", "", {}};
  world_.features["HFFontColor"] =
      Feature{u"Colour", {{"Black", u"Black", {}}, {"Red", u"Red", {}}, {"Orange", u"Orange", {}}}, {}};
  world_.values["HFFontColor"] = "Black";
  world_.optionActions[{"HFFontColor", "Red"}] = 9;  // hidden
  CComboBox_HFFontColor control(&host_, &world_.data, page_, "CMB_HFColor");
  ASSERT_TRUE(control.Init(nullptr));
  CMsgInfo init(WM_INITDIALOG, 0, 0, page_);
  control.OnInit(init);
  // Two rows remain for three options, so row numbers and option indices part after the first row.
  ASSERT_EQ(SendMessageW(combo, CB_GETCOUNT, 0, 0), 2);
  Canvas canvas(200, 20);
  DRAWITEMSTRUCT item{};
  item.CtlType = ODT_COMBOBOX;
  item.hwndItem = combo;
  item.hDC = canvas.dc;
  item.rcItem = RECT{0, 0, 200, 20};
  item.itemAction = ODA_DRAWENTIRE;
  // Row 1 is Orange while option 1 is Red; taking the row for the option would paint 0xFF3300.
  item.itemID = 1;
  CMsgInfo draw(WM_DRAWITEM, 150, reinterpret_cast<LPARAM>(&item), page_);
  EXPECT_EQ(control.OnDrawItem(draw), 1);
  TEXTMETRICW metrics{};
  GetTextMetricsW(canvas.dc, &metrics);
  const int side = metrics.tmHeight;
  // Samples the middle of the square, clear of its black outline. The expected value has red in
  // the high byte: 255, 153, 51 is FF, 99, 33.
  EXPECT_EQ(canvas.At(side / 2, 10), 0xFF9933u);
}

// "99" fits the two characters allowed and fails on the maximum of 72 alone, so the message comes
// from the range check.
TEST_F(HeaderFooterTest, ARefusedSizeShowsTheRangeMessage) {
  world_.features["HFFontSize"].displayName = u"&Size";
  world_.features["HFFontSize"].attributes = {
      {"*MinValue:", {"6"}}, {"*MaxValue:", {"72"}}, {"*MaxLength:", {"2"}}, {"*MinLength:", {"1"}}};
  world_.features["HFFontSize"].options = {{"10"}, {"12"}};
  world_.values["HFFontSize"] = "10";
  world_.elements["CMB_D056_HFFontSize"] = Element{13, 104, 103, "HFFontSize"};
  world_.strings[4030] = u"Out of range";
  // The last two places take the limits, which yields the "6 to 72" looked for below.
  world_.strings[4031] = u"%1 takes %2 to %3.";
  // Message strings are looked up through the libraries, so that call is answered from the same
  // string table; an unknown id reports false.
  ON_CALL(world_.data, LoadStringFromDlls(::testing::_, ::testing::_, ::testing::_))
      .WillByDefault([this](const std::u16string&, UINT id, std::u16string& out) {
        auto it = world_.strings.find(id);
        if (it == world_.strings.end()) return false;
        out = it->second;
        return true;
      });
  CEditComboBox_HFFontSize box(&host_, &world_.data, page_, "CMB_D056_HFFontSize");
  ASSERT_TRUE(box.Init(nullptr));
  CMsgInfo init(WM_INITDIALOG, 0, 0, page_);
  box.OnInit(init);
  // Reads the limits from the attributes; Validate compares against what this call stored.
  box.OnInfoChanged(1, true);
  box.SetText(u"99");
  // The answer has to be waiting before Validate opens the message box.
  Stand::ScriptMessageBoxAnswer(IDOK);
  CMsgInfo ok(WM_COMMAND, IDOK, 0, page_);
  EXPECT_FALSE(box.Validate(ok));
  const auto boxes = Stand::TakeMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, u"Out of range");
  EXPECT_NE(boxes[0].text.find(u"6 to 72"), std::u16string::npos) << Stand::ToUtf8(boxes[0].text);
}

// A size box shown disabled or hidden is no entry of the user's: OK never
// stops on it, whatever its text.
TEST_F(HeaderFooterTest, ADisabledOrHiddenSizeBoxPassesItsCheck) {
  // Both features get the same limits and options, so the two box classes differ only in the form
  // of size they accept.
  for (const char* feature : {"HFFontSize", "FontSetupSize"}) {
    world_.features[feature].displayName = u"&Size";
    world_.features[feature].attributes = {
        {"*MinValue:", {"6"}}, {"*MaxValue:", {"72"}}, {"*MaxLength:", {"4"}}, {"*MinLength:", {"1"}}};
    world_.features[feature].options = {{"10"}, {"12"}};
    world_.values[feature] = "10";
  }
  world_.elements["CMB_D056_HFFontSize"] = Element{13, 104, 103, "HFFontSize"};
  world_.elements["CMB_D054_FontSetupNotAppFontSize"] = Element{13, 104, 103, "FontSetupSize"};
  // Action 0 leaves the box in use and "99" is refused; with 8 and 9 the state is no longer normal
  // and the same text passes.
  const struct {
    LONG action;
    bool passes;
  } rows[] = {{0, false}, {8, true}, {9, true}};
  for (bool halfPoints : {false, true}) {
    const char* feature = halfPoints ? "FontSetupSize" : "HFFontSize";
    for (const auto& row : rows) {
      SCOPED_TRACE(std::string(feature) + " action " + std::to_string(row.action));
      // Set before the box is made, so that the box starts out in the state under test.
      world_.actions[feature] = row.action;
      // Held by the base class, so the half-point box is checked through the inherited Validate
      // and its own Canonical.
      std::unique_ptr<CEditComboBox_HFFontSize> box(
          halfPoints ? new CEditComboBox_FontSize(&host_, &world_.data, page_, "CMB_D054_FontSetupNotAppFontSize")
                     : new CEditComboBox_HFFontSize(&host_, &world_.data, page_, "CMB_D056_HFFontSize"));
      box->Init(nullptr);
      CMsgInfo init(WM_INITDIALOG, 0, 0, page_);
      box->OnInit(init);
      box->OnInfoChanged(1, true);
      box->SetText(u"99");
      // An answer is scripted only for the row that opens a message box.
      if (!row.passes) Stand::ScriptMessageBoxAnswer(IDOK);
      CMsgInfo ok(WM_COMMAND, IDOK, 0, page_);
      EXPECT_EQ(box->Validate(ok), row.passes);
      // Passing has to be silent as well: no message box at all, against exactly one for a
      // refusal.
      EXPECT_EQ(Stand::TakeMessageBoxes().size(), row.passes ? 0u : 1u);
    }
  }
}

}  // namespace HeaderFooterControls_test
}  // namespace Qvpf
