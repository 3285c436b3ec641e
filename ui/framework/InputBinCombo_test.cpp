// The input-tray list over an owner-drawn combo window of the sample's page
// template, and its tray texts.
#include "InputBinCombo.h"

#include <gtest/gtest.h>

#include <cstring>

#include "CtrCreator.h"
#include "FrameworkTestSupport.h"
#include "NumberBoxes.h"
#include "SettingChecks.h"
#include "model/DeviceModel.h"
#include "util/StringUtil.h"
#include "stand/gdi.h"

namespace Qvpf {
namespace {

using namespace Qvpf::Testing;
using ::testing::_;

// The same id ties together the combo window, the two catalogue entries in SetUp and the
// WM_DRAWITEM messages that the drawing tests build by hand.
constexpr int kTrayComboId = 160;

// Tests put variables, options and actions into world_ and then call Ready(), which builds the box
// from them. A change that has to reach the rows of a finished box is followed by a second
// Ready(), as with order_ in the record test.
class InputBinTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    // CBS_HASSTRINGS lets the window keep the row strings although CBS_OWNERDRAWFIXED leaves the
    // painting to the box. For a drop-down list the height of 120 includes the dropped part, so it
    // is not the height of the closed field.
    combo_ = CreateWindowExW(0, u"ComboBox", u"", WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS,
                             10, 160, 300, 120, page_, reinterpret_cast<HMENU>(kTrayComboId), nullptr, nullptr);
    // Both control names lead to the same window id, so one combo window serves the ordinary tray
    // list and the transparency list.
    world_.elements["CMB_T016_InputBin"] = Element{9, kTrayComboId, 0, "InputBin", "", {}};
    world_.elements["CMB_D009_OHPPaperTray"] = Element{9, kTrayComboId, 0, "InputBin", "", {}};
    // Bypass stands before Tray 3 here but after it in order_. The difference keeps a row's index,
    // its option and its place in the device order apart, so a mix-up of them shows in the tray
    // numbers.
    world_.features["InputBin"] = Feature{u"Paper Source",
                                          {{"Auto", u"Auto", {}},
                                           {"Tray1", u"Tray 1", {}},
                                           {"Tray2", u"Tray 2", {}},
                                           {"Bypass", u"Bypass", {}},
                                           {"Tray3", u"Tray 3", {}}},
                                          {}};
    // "Plain" carries a part in the type delimiters "[]", which the tray text drops. "Odd" has the
    // display name "unknown", which the text functions answer with no text.
    world_.features["PaperType"] = Feature{u"Type", {{"Plain", u"Plain [64-90 g]", {}}, {"Thick", u"Thick", {}},
                                                     {"Odd", u"unknown", {}}}, {}};
    world_.features["PaperColor"] = Feature{u"Colour", {{"White", u"White", {}}, {"Blue", u"Blue", {}}}, {}};
    world_.features["BypassPaperType"] = Feature{u"Bypass type", {{"Thick", u"Thick [91-163 g]", {}}}, {}};
    // This feature has no options: its own display name is the text. The type "OHP", which is not
    // among the PaperType options, comes out as "Transparency" through it.
    world_.features["OHPPaperTypeDisplayName"] = Feature{u"Transparency", {}, {}};
    world_.features["Units"] = Feature{u"Units", {}, {{"DefaultOption", {"Millimeter"}}}};
    world_.values["InputBin"] = "Tray1";
    // Each delimiter string holds the opening character first and the closing one second. Sizes
    // use round brackets and types square ones, so stripping with the wrong id leaves the text
    // unchanged.
    world_.strings = {{35089, u"SEF"}, {35090, u"LEF"}, {35091, u"()"}, {35092, u"[]"}};
    sizes_ = {{"A4", u"A4 (210 x 297 mm)"}, {"A5", u"A5 (148 x 210 mm)"}, {"Odd", u"unknown"}};
    // Paper-size names come through this call and not from a feature's option list. It answers
    // just for "DisplayNameBase" of a "PaperSize" option found in sizes_, and a size such as
    // "Letter" fails.
    ON_CALL(world_.data, GetOptionAttribute(_, _, _, _, _, _))
        .WillByDefault([this](PCSTR f, PCSTR o, PCSTR k, DWORD* type, PBYTE* value, DWORD* size) {
          auto it = sizes_.find(o);
          if (std::strcmp(f, "PaperSize") != 0 || std::strcmp(k, "DisplayNameBase") != 0 || it == sizes_.end())
            return E_FAIL;
          *type = kAttrWideText;
          *value = reinterpret_cast<PBYTE>(const_cast<char16_t*>(it->second.c_str()));
          *size = static_cast<DWORD>((it->second.size() + 1) * sizeof(char16_t));
          // The size is in bytes and counts the terminating zero: "unknown" gives (7 + 1) * 2 =
          // 16. The value points into the string held by sizes_, so that entry must stay unchanged
          // while a caller still reads it.
          return S_OK;
        });
    ON_CALL(world_.data, EvaluateMacro(_, _, _))
        .WillByDefault([this](const std::string& macro, const std::string& feature, std::vector<std::string>& out) {
          // Other macros and features fail and leave `out` untouched. order_ is read at the time
          // of the call, so a test may replace it after SetUp and build a new box.
          if (macro != "@CM_InputBin_ADCSequence" || feature != "InputBin") return false;
          out = order_;
          return true;
        });
    ON_CALL(world_.data, GetModule(_, _, _, _)).WillByDefault([this](const std::u16string&, WORD, LPCWSTR, DWORD) {
      return module_;
    });
  }
  // Builds a box in the order a dialog would: Init first, then OnInit with WM_INITDIALOG. The box
  // uses host_, world_ and page_ of the fixture, and the caller owns it.
  std::unique_ptr<CComboBox_InputBinAndPaperInfo> Ready(const std::string& name = "CMB_T016_InputBin",
                                                        bool autoRow = true) {
    auto c = std::make_unique<CComboBox_InputBinAndPaperInfo>(&host_, &world_.data, page_, name, autoRow);
    c->Init(nullptr);
    CMsgInfo m(WM_INITDIALOG, 0, 0, page_);
    c->OnInit(m);
    return c;
  }
  std::u16string Text(bool (*function)(const std::string&, IDataMgr*, std::u16string&), const std::string& value) {
    world_.values["Var"] = value;
    std::u16string out = u"<none>";
    if (!function("Var", &world_.data, out)) return u"<none>";
    return out;
  }
  // The tray variables of the device's tray N.
  void Loaded(int n, const std::string& size, const std::string& direction, const std::string& type,
              const std::string& colour) {
    // The number is the device's tray number and not the row or the place in order_: with the
    // default options Tray 3 is loaded as 4. An empty argument stores a variable that is readable
    // but empty.
    const std::string t = std::to_string(n);
    world_.values["PaperSize_Tray" + t] = size;
    world_.values["PaperDirection_Tray" + t] = direction;
    world_.values["PaperType_Tray" + t] = type;
    world_.values["PaperColor_Tray" + t] = colour;
  }

  // A child of page_ and shared by the boxes a test makes, so a later Ready() works on the same
  // window.
  HWND combo_ = nullptr;
  std::vector<std::string> order_{"Tray1", "Tray2", "Tray3", "Bypass"};
  std::map<std::string, std::u16string> sizes_;
};

// Action 9 hides an option and action 8 dims it. Hiding Tray2 takes it out of "ValidTray" and out
// of the list, which leaves four of the five rows; "Auto" is a row but no tray, so it does not
// appear in "ValidTray".
TEST_F(InputBinTest, ValidTraysAreTheDeviceOrderLessTheHiddenTrays) {
  world_.optionActions[{"InputBin", "Tray2"}] = 9;
  world_.optionActions[{"InputBin", "Tray3"}] = 8;  // only dimmed: stays
  auto c = Ready();
  EXPECT_EQ(world_.values["ValidTray"], "Tray1#Tray3#Bypass#");
  EXPECT_EQ(c->GetValidTrays(), (std::vector<std::string>{"Tray1", "Tray3", "Bypass"}));
  EXPECT_EQ(SendMessageW(combo_, CB_GETCOUNT, 0, 0), 4);
  // Read back: text after the last "#" is no tray.
  world_.values["ValidTray"] = "A#B##C";
  c->ReadValidTrays();
  // The empty piece between two adjacent "#" stays as an entry and holds its place in the list.
  // "A#B##C" therefore gives three entries.
  EXPECT_EQ(c->GetValidTrays(), (std::vector<std::string>{"A", "B", ""}));
  world_.values.erase("ValidTray");
  // A variable that cannot be read empties the list; the entries of the last reading must not
  // survive.
  c->ReadValidTrays();
  EXPECT_TRUE(c->GetValidTrays().empty());
}

// With a visible bypass, Tray3 is third in the device order but has number 4, and Bypass is fourth
// but has number 5. Number 3 goes to no row here. "Auto" is not a valid tray and gives -1.
TEST_F(InputBinTest, TrayNumbersCountTheBypassPlaceAndFollowTheTrayComposition) {
  auto c = Ready();
  // Rows: Auto, Tray1, Tray2, Bypass, Tray3; device order Tray1, Tray2, Tray3, Bypass.
  EXPECT_EQ(c->GetTrayNumber(0), -1);
  EXPECT_EQ(c->GetTrayNumber(1), 1);
  EXPECT_EQ(c->GetTrayNumber(2), 2);
  EXPECT_EQ(c->GetTrayNumber(4), 4);
  EXPECT_EQ(c->GetTrayNumber(3), 5);
  world_.values["TrayComposition"] = "4TrayHC";
  // The composition changes the number used in the variable names after the bypass place has been
  // counted: row 4 goes from 4 to 6, while row 1 keeps 1.
  EXPECT_EQ(c->GetDeviceTrayNumber(4), 6);
  EXPECT_EQ(c->GetDeviceTrayNumber(1), 1);
  // Without a visible bypass the positions are the numbers.
  world_.optionActions[{"InputBin", "Bypass"}] = 9;
  world_.values.erase("TrayComposition");
  auto d = Ready();
  EXPECT_EQ(d->GetTrayNumber(1), 1);
  EXPECT_EQ(d->GetTrayNumber(2), 2);
  EXPECT_EQ(d->GetTrayNumber(3), 3);  // Tray3, the fourth option, third row after Auto
}

// A value is either "*Size:" with two lengths in thousandths of a millimetre or the name of a
// paper size. Both lengths must be present, numeric and within 32 bits. A name needs a display
// name other than "unknown", from which the bracketed part is dropped.
TEST_F(InputBinTest, SizeTextsTable) {
  struct Row {
    const char* unit;  // "" : the units cannot be read
    const char* value;
    const char16_t* text;
  } rows[] = {
      {"Millimeter", "*Size:210000,297000", u"210x297mm"},
      {"Inches", "*Size:210000,297000", u"8.2x11.6\""},
      {"Point", "*Size:148500,210000", u"148x210mm"},
      {"", "*Size:210000,297000", u"<none>"},
      {"Millimeter", "*Size:210000", u"<none>"},
      {"Millimeter", "*Size:,297000", u"<none>"},
      {"Millimeter", "*Size:21a000,297000", u"<none>"},
      // Beyond 32 bits, and large enough to overflow the inch conversion.
      {"Millimeter", "*Size:99999999999,297000", u"<none>"},
      {"Inches", "*Size:2147483647,2147483647", u"84546.6x84546.6\""},
      {"Millimeter", "A4", u"A4"},
      {"Millimeter", "A5", u"A5"},
      {"Millimeter", "Odd", u"<none>"},
      {"Millimeter", "Letter", u"<none>"},
      {"Millimeter", "", u"<none>"},
  };
  // Lengths are cut and not rounded: 148500 gives 148 mm, and 210000 / 25400 = 8.26 gives 8.2
  // inches. "Point" is shown in millimetres too. The largest 32-bit value gives 84546.6 inches,
  // which needs a wider type once it is scaled for the decimal place.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.value);
    // The attribute outlives one pass of the loop, so each row must set or erase it. Otherwise the
    // row without units would still see those of the row before.
    if (*r.unit)
      world_.features["Units"].attributes["DefaultOption"] = {r.unit};
    else
      world_.features["Units"].attributes.erase("DefaultOption");
    EXPECT_EQ(Text(&GetTrayPaperSizeText, r.value), r.text);
  }
}

// With "FB" a direction keeps its name; with "XY" the two names change places. The comparison
// respects case, so "lef" gives no text, just as an empty value does.
TEST_F(InputBinTest, DirectionTypeAndColourTexts) {
  struct Dir {
    const char* feed;
    const char* value;
    const char16_t* text;
  } dirs[] = {{"FB", "LEF", u"LEF"}, {"FB", "SEF", u"SEF"}, {"XY", "LEF", u"SEF"},
              {"XY", "SEF", u"LEF"}, {"FB", "lef", u"<none>"}, {"FB", "", u"<none>"}};
  for (const Dir& d : dirs) {
    world_.values["pfsst_FeedDirection"] = d.feed;
    EXPECT_EQ(Text(&GetTrayPaperDirectionText, d.value), d.text) << d.feed << " " << d.value;
  }
  // A custom name comes from the variable "<type>_CustomName" and wins without an option of that
  // type. It is shown whole: its brackets belong to the name and are not treated as delimiters.
  world_.wide["Custom3_CustomName"] = u"My [own] card";
  EXPECT_EQ(Text(&GetTrayPaperTypeText, "Custom3"), u"My [own] card");
  EXPECT_EQ(Text(&GetTrayPaperTypeText, "Custom4"), u"<none>");  // no name, no option
  EXPECT_EQ(Text(&GetTrayPaperTypeText, "Plain"), u"Plain");
  EXPECT_EQ(Text(&GetTrayPaperTypeText, "Odd"), u"<none>");
  EXPECT_EQ(Text(&GetTrayPaperTypeText, ""), u"<none>");
  EXPECT_EQ(Text(&GetTrayPaperColorText, "Blue"), u"Blue");
  world_.features["PaperColor"].options.push_back({"Grey", u"Grey [light]", {}});
  EXPECT_EQ(Text(&GetTrayPaperColorText, "Grey"), u"Grey [light]");  // colours keep their name whole
}

// The last delimited part goes, together with one space before it. "(a) B (c)" thus keeps "(a)",
// and two spaces before the bracket leave one behind. A closing character that stands before the
// opening one delimits nothing.
TEST_F(InputBinTest, StripDelimitedPartTable) {
  struct Row {
    const char16_t* in;
    const char16_t* out;
  } rows[] = {
      {u"A4 (210 x 297 mm)", u"A4"},   {u"A4(210)", u"A4"},        {u"A4 (210) wide", u"A4 wide"},
      {u"A4", u"A4"},                  {u"A4 )x(", u"A4 )x("},     {u"(a) B (c)", u"(a) B"},
      {u"A4  (x)", u"A4 "},            {u"", u""},
  };
  for (const Row& r : rows) {
    std::u16string text = r.in;
    StripDelimitedPart(&world_.data, text, 35091);
    EXPECT_EQ(text, r.out) << WideToUtf8(r.in);
  }
  // Without the delimiter string the text stays.
  std::u16string unchanged = u"A4 (x)";
  // The id 1 has no string in the fixture, so there are no delimiters to look for.
  EXPECT_FALSE(StripDelimitedPart(&world_.data, unchanged, 1));
  EXPECT_EQ(unchanged, u"A4 (x)");
}

// Tray rows take their texts from the numbered variables, "Auto" takes the current PaperType and
// PaperColor, and Bypass takes its own type variable. A direction is appended just to a size that
// could be read.
TEST_F(InputBinTest, RowRecordsHoldTheTrayPaperAndTheAutoAndBypassRows) {
  Loaded(1, "A4", "LEF", "Plain", "White");
  Loaded(2, "Odd", "SEF", "Thick", "");  // no size: no direction either
  Loaded(4, "*Size:100000,200000", "SEF", "OHP", "Blue");
  world_.values["PaperType"] = "Thick";
  world_.values["PaperColor"] = "Blue";
  world_.values["PDLKind"] = "PCL";
  world_.values["BypassPaperType"] = "Thick";
  world_.values["pfsst_FeedDirection"] = "FB";
  auto c = Ready();
  // The marker tells a missing record from a record whose texts are all empty, which would
  // otherwise look alike in the comparisons. GetTrayInfo returns a pointer into the box, so the
  // texts are copied here.
  auto texts = [&](const char* k) {
    const CTrayInfo* t = c->GetTrayInfo(k);
    if (!t) return std::vector<std::u16string>{u"<no record>"};
    return std::vector<std::u16string>{t->size, t->type, t->colour};
  };
  EXPECT_EQ(texts("Tray1"), (std::vector<std::u16string>{u"A4 LEF", u"Plain", u"White"}));
  EXPECT_EQ(texts("Tray2"), (std::vector<std::u16string>{u"", u"Thick", u""}));
  EXPECT_EQ(texts("Tray3"), (std::vector<std::u16string>{u"100x200mm SEF", u"Transparency", u"Blue"}));
  EXPECT_EQ(texts("Auto"), (std::vector<std::u16string>{u"", u"Thick", u"Blue"}));
  EXPECT_EQ(texts("Bypass"), (std::vector<std::u16string>{u"", u"Thick", u""}));
  // The columns: the widest text of each plus 8 dialog units.
  RECT gap{0, 0, 8, 0};
  // MapDialogRect converts in place and scales `right` as a horizontal distance, so afterwards
  // gap.right holds 8 dialog units in pixels for the font of the page.
  MapDialogRect(page_, &gap);
  EXPECT_EQ(c->GetSizeColumn(), c->MeasureText(u"100x200mm SEF") + gap.right);
  // This relies on "Bypass" being the widest of the five option names in the page's font. A wider
  // name in SetUp would have to be used here instead.
  EXPECT_EQ(c->GetNameColumn(), c->MeasureText(u"Bypass") + gap.right);
  // The total starts with the width of a small icon and adds the four columns. The 14 is the width
  // of the feed-direction picture, which has no column of its own.
  EXPECT_EQ(c->GetTotalWidth(), GetSystemMetrics(SM_CXSMICON) + c->GetNameColumn() + c->GetSizeColumn() +
                                    c->GetTypeColumn() + c->GetColorColumn() + 14 + 4);
  // The "Auto" row of a transparency list shows its name only; the PS
  // transparency list shows the transparency type on its bypass row.
  world_.values["PDLKind"] = "PS";
  world_.values["OHPPaperType"] = "OHP";
  // "Auto" still has a record when the box is made without the automatic row; just its texts are
  // empty.
  auto ohp = Ready("CMB_D009_OHPPaperTray", false);
  const CTrayInfo* autoRow = ohp->GetTrayInfo("Auto");
  ASSERT_NE(autoRow, nullptr);
  EXPECT_TRUE(autoRow->type.empty() && autoRow->colour.empty());
  EXPECT_EQ(ohp->GetTrayInfo("Bypass")->type, u"Transparency");
  // A tray the device does not list has no record.
  order_ = {"Tray1", "Bypass"};
  auto few = Ready();
  // Tray2 is still an option and a row, but it is no longer in the device order, so no record is
  // made for it.
  EXPECT_EQ(few->GetTrayInfo("Tray2"), nullptr);
  EXPECT_NE(few->GetTrayInfo("Tray1"), nullptr);
}

TEST_F(InputBinTest, ExtensionWidensTheDropDownAndTheTipPadsTheColumns) {
  world_.values["pfsst_UseComboBoxExtension"] = "On";
  Loaded(1, "A4", "LEF", "Plain", "White");
  world_.values["pfsst_FeedDirection"] = "FB";
  // The window is narrowed before the box is built, because the box compares its measured columns
  // with the width of the window.
  SetWindowPos(combo_, nullptr, 0, 0, 120, 120, SWP_NOMOVE | SWP_NOZORDER);
  auto c = Ready();
  EXPECT_TRUE(c->IsTextTooWide());  // 120 pixels are less than a full row
  EXPECT_EQ(c->GetDroppedWidth(), c->GetTotalWidth());
  std::u16string tip;
  c->GetCurrentOptionText(tip);
  // rfind from position 0 can match at the very start alone, so this checks that the tip begins
  // with the tray name.
  ASSERT_EQ(tip.rfind(u"Tray 1", 0), 0u);
  const size_t size = tip.find(u"A4 LEF");
  ASSERT_NE(size, std::u16string::npos);
  const int space = c->MeasureText(u" ");
  ASSERT_GT(space, 0);
  // The column is filled with whole spaces, and half a space is added before the division to round
  // to the nearest count. With 50 pixels to fill and spaces of 4 pixels, (50 + 2) / 4 gives 13.
  const int want = (c->GetNameColumn() - c->MeasureText(u"Tray 1") + space / 2) / space;
  // The 6 is the length of "Tray 1", so the difference is the number of spaces between the name
  // and the size.
  EXPECT_EQ(static_cast<int>(size) - 6, want);
  EXPECT_NE(tip.find(u"Plain"), std::u16string::npos);
  EXPECT_NE(tip.find(u"White"), std::u16string::npos);
  // Its own tool tip, made for the combo window.
  ASSERT_NE(c->GetToolTip(), nullptr);
  EXPECT_EQ(c->GetToolTip()->GetOwner(), combo_);
}

// Without the extension the columns stand at fixed dialog units and do not depend on the measured
// texts. Each row is drawn into its own strip of one canvas, and the strips are then searched for
// ink.
TEST_F(InputBinTest, RowsAreDrawnInColumnsWithTheFeedDirectionPicture) {
  Loaded(1, "A4", "LEF", "Plain", "White");
  Loaded(2, "A5", "SEF", "Thick", "");
  world_.values["pfsst_FeedDirection"] = "FB";
  auto c = Ready();
  RECT units{71, 0, 164, 0};
  MapDialogRect(page_, &units);
  // A RECT carries two horizontal values, and the vertical ones are scaled by another factor. The
  // third x position therefore needs a rectangle of its own.
  RECT mid{123, 0, 0, 0};
  MapDialogRect(page_, &mid);
  const int x0 = units.left + 14, x1 = mid.left, x2 = units.right;
  const int width = 420, rowHeight = 20;
  Canvas canvas(width, rowHeight * 5);
  for (UINT row = 0; row < 5; ++row) {
    DRAWITEMSTRUCT item{};
    item.CtlType = ODT_COMBOBOX;
    item.hwndItem = combo_;
    item.hDC = canvas.dc;
    // The strips lie one below another, so row 2 covers y 40 to 60. Text drawn outside its
    // rectangle would show up as ink in a neighbouring row.
    item.rcItem = RECT{0, static_cast<LONG>(row) * rowHeight, width, static_cast<LONG>(row + 1) * rowHeight};
    item.itemAction = ODA_DRAWENTIRE;
    item.itemID = row;
    CMsgInfo m(WM_DRAWITEM, kTrayComboId, reinterpret_cast<LPARAM>(&item), page_);
    EXPECT_EQ(c->OnDrawItem(m), 1);
  }
  ASSERT_TRUE(Stand::Gdi::SavePng(canvas.dc, std::string(QV_FRAMEWORK_PICTURES) + "/input_bin_rows.png"));
  // A pixel that is not white counts as ink. The top and bottom lines of the strip are left out so
  // that a neighbour's edge does not count.
  auto inked = [&](UINT row, int left, int right) {
    return canvas.Differing(RECT{left, static_cast<LONG>(row) * rowHeight + 1, right,
                                 static_cast<LONG>(row + 1) * rowHeight - 1},
                            0xFFFFFF) > 0;
  };
  // Tray 1: size, type and colour; Tray 2: size and type; Tray 3: name only.
  EXPECT_TRUE(inked(1, x0, x1));
  EXPECT_TRUE(inked(1, x1, x2));
  EXPECT_TRUE(inked(1, x2, width));
  EXPECT_TRUE(inked(2, x0, x1));
  EXPECT_TRUE(inked(2, x1, x2));
  // The search starts two pixels to the right of x2, so that the last pixels of the type text are
  // not taken for a colour.
  EXPECT_FALSE(inked(2, x2 + 2, width));
  EXPECT_FALSE(inked(4, units.left, width));
  // The direction picture sits at 71 dialog units, over the size column's
  // first pixels; its two pictures differ.
  auto picture = [&](UINT row) {
    // Copies the 14 by 16 pixels at the picture's place, so that two rows can be compared pixel by
    // pixel.
    std::vector<uint32_t> p;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 14; ++x) p.push_back(canvas.At(units.left + x, static_cast<int>(row) * rowHeight + y));
    return p;
  };
  EXPECT_TRUE(inked(1, units.left, units.left + 14));
  EXPECT_NE(picture(1), picture(2));
  // Tray 3 has no paper variables, so it has no direction and must show no picture either.
  EXPECT_FALSE(inked(4, units.left, units.left + 14));
}

// With the extension the closed field is not widened as the dropped list
// is: when the columns of all rows do not fit it, its one row's texts
// follow each other, so the type shows whole instead of an ellipsis past
// the widest size of the list; the list's rows keep the columns.
TEST_F(InputBinTest, TheClosedFieldPacksItsRowWhenTheColumnsDoNotFit) {
  world_.values["pfsst_UseComboBoxExtension"] = "On";
  world_.values["pfsst_FeedDirection"] = "FB";
  Loaded(1, "A4", "LEF", "Plain", "White");
  Loaded(2, "*Size:210000,297000", "SEF", "Thick", "");  // the widest size of the list
  auto c = Ready();
  RECT gapRect{8, 0, 0, 0};
  MapDialogRect(page_, &gapRect);
  const int gap = gapRect.left, icon = GetSystemMetrics(SM_CXSMICON);
  // The smallest shortage that makes the field give up the columns, which tests the limit itself.
  const int field = c->GetTotalWidth() - 1;  // one pixel short of the columns
  // Expected x positions of the packed row: each text starts where the one before it ends plus the
  // gap, with 14 + 4 pixels kept for the direction picture before the size.
  const int packedSize = icon + c->MeasureText(u"Tray 1") + gap + 14 + 4;
  const int packedType = packedSize + c->MeasureText(u"A4 LEF") + gap;
  const int packedColour = packedType + c->MeasureText(u"Plain") + gap;
  const int columnType = icon + c->GetNameColumn() + 14 + 4 + c->GetSizeColumn();
  // The test can tell the two layouts apart just when the packed type starts to the left of its
  // column. The long size of Tray 2 ensures that by widening the size column. The next check makes
  // sure that the packed row fits the field.
  ASSERT_LT(packedType, columnType);
  ASSERT_LT(packedColour + c->MeasureText(u"White"), field);
  const int rowHeight = 20;
  Canvas canvas(field, rowHeight * 2);
  // ODS_COMBOBOXEDIT marks the drawing of the closed field; a state of 0 is a row of the dropped
  // list. The same item is drawn both ways, the field in the upper strip and the list row in the
  // lower.
  for (UINT state : {UINT(ODS_COMBOBOXEDIT), 0u}) {
    DRAWITEMSTRUCT item{};
    item.CtlType = ODT_COMBOBOX;
    item.hwndItem = combo_;
    item.hDC = canvas.dc;
    const LONG top = state ? 0 : rowHeight;
    item.rcItem = RECT{0, top, field, top + rowHeight};
    item.itemAction = ODA_DRAWENTIRE;
    item.itemState = state;
    item.itemID = 1;  // Tray 1
    CMsgInfo m(WM_DRAWITEM, kTrayComboId, reinterpret_cast<LPARAM>(&item), page_);
    EXPECT_EQ(c->OnDrawItem(m), 1);
  }
  ASSERT_TRUE(Stand::Gdi::SavePng(canvas.dc, std::string(QV_FRAMEWORK_PICTURES) + "/input_bin_field_and_row.png"));
  // The first and last inked column of a row between two x.
  auto ink = [&](int row, int left, int right) {
    // Both stay -1 when the range is blank. The inner loop stops at the first inked pixel of a
    // column, so ink in columns 10 to 14 gives {10, 14}.
    int first = -1, last = -1;
    for (int x = left; x < right; ++x)
      for (int y = row * rowHeight + 1; y < (row + 1) * rowHeight - 1; ++y)
        if (canvas.At(x, y) != 0xFFFFFF) {
          if (first < 0) first = x;
          last = x;
          break;
        }
    return std::pair<int, int>{first, last};
  };
  // The field: picture, size, the whole type and the colour, one after another.
  EXPECT_NE(ink(0, packedSize - 14, packedSize).first, -1);  // the picture
  const auto [typeFrom, typeTo] = ink(0, packedType, packedColour);
  ASSERT_NE(typeFrom, -1);
  // The few pixels of tolerance here and below allow for the blank edges of the letters, which
  // count in the measured width but leave no ink.
  EXPECT_LT(typeFrom, packedType + 3);
  EXPECT_GE(typeTo - typeFrom, c->MeasureText(u"Plain") - 3);
  const auto [colourFrom, colourTo] = ink(0, packedColour, field);
  ASSERT_NE(colourFrom, -1);
  EXPECT_GE(colourTo - colourFrom, c->MeasureText(u"White") - 3);
  // The dropped list's row: the type starts at its column.
  EXPECT_EQ(ink(1, packedType, packedColour).first == -1, packedColour <= columnType);
  const int listFrom = ink(1, columnType, field).first;
  ASSERT_NE(listFrom, -1);
  EXPECT_LT(listFrom, columnType + 3);
}

// Under "FB" SEF takes picture 22721 and LEF takes 22720, and "XY" swaps them. This runs opposite
// to the strings, where SEF is the first direction text and LEF the second.
TEST_F(InputBinTest, DirectionPicturesFollowTheFeedNaming) {
  auto c = Ready();
  std::vector<WORD> asked;
  world_.values["pfsst_UseComboBoxExtension"] = "Off";
  // A later ON_CALL with the same matchers replaces the one from SetUp. It still hands out
  // module_, so the icons load, and it records which ids were asked for.
  ON_CALL(world_.data, GetModule(_, _, _, _)).WillByDefault([&](const std::u16string&, WORD id, LPCWSTR type, DWORD) {
    EXPECT_EQ(type, MAKEINTRESOURCEW(14));
    asked.push_back(id);
    return module_;
  });
  struct Row {
    const char* feed;
    const char* value;
    WORD id;  // 0: none
  } rows[] = {{"FB", "SEF", 22721}, {"FB", "LEF", 22720}, {"XY", "SEF", 22720}, {"XY", "LEF", 22721}, {"FB", "X", 0}};
  for (const Row& r : rows) {
    world_.values["pfsst_FeedDirection"] = r.feed;
    asked.clear();
    HICON icon = c->LoadDirectionIcon(r.value);
    EXPECT_EQ(icon != nullptr, r.id != 0);
    // An unknown direction must not reach the module at all, and a known one asks for exactly one
    // picture.
    EXPECT_EQ(asked, r.id ? std::vector<WORD>{r.id} : std::vector<WORD>{});
    // LoadDirectionIcon hands the icon over to its caller, who has to destroy it.
    if (icon) DestroyIcon(icon);
  }
}

TEST_F(InputBinTest, TheCatalogueMakesTheTrayBoxesAndTheDecimalSpinBoxes) {
  CCtrCreator creator(&host_, &world_.data);
  struct Tray {
    const char* name;
    bool autoRow;
  } trays[] = {{"CMB_D066_InputBin", true},      {"CMB_T016_InputBin", true},     {"CMB_D008_FrontCoverTray", true},
               {"CMB_D008_BackCoverTray", true}, {"CMB_D008_SeparatorTray", true}, {"CMB_D060_OHPPaperTray", false},
               {"CMB_D009_OHPPaperTray", false}};
  for (const Tray& t : trays) {
    // The creator returns a raw pointer that the caller owns. `made` deletes it, and the cast
    // below merely checks the class.
    std::unique_ptr<CCtrlBase> made(CreateDialogSpecificControl(creator, t.name, page_, "DLG", nullptr));
    auto* box = dynamic_cast<CComboBox_InputBinAndPaperInfo*>(made.get());
    ASSERT_NE(box, nullptr) << t.name;
    EXPECT_EQ(box->HasAutoRow(), t.autoRow) << t.name;
  }
  // Drops the DefaultOption set in SetUp, so that the units for the spin boxes come from the
  // variable "Units" set below.
  world_.features["Units"].attributes.clear();
  struct Spin {
    const char* name;
    int places, divisor;
  } spins[] = {{"SPN_D024_LeftRightShift", 1, 10}, {"SPN_D074_ScaleVertical", 2, 100},
               {"SPN_D028_MarginShiftSide1", 0, 10}, {"SPN_D078_CreepSize", 2, 100},
               {"SPN_D040_CustomPageLength2nd", 1, 10}};
  world_.values["Units"] = "Millimeter";
  for (const Spin& s : spins) {
    std::unique_ptr<CCtrlBase> made(CreateDialogSpecificControl(creator, s.name, page_, "DLG", nullptr));
    auto* box = dynamic_cast<CSpinEditBox_Decimal*>(made.get());
    ASSERT_NE(box, nullptr) << s.name;
    // Places and divisor are separate settings and neither follows from the other:
    // SPN_D028_MarginShiftSide1 shows no decimals but still divides by 10.
    EXPECT_EQ(box->GetDecimalPlaces(), s.places) << s.name;
    EXPECT_EQ(box->GetDivisor(), s.divisor) << s.name;
    EXPECT_EQ(box->GetLabelSuffixId(), 3);
  }
  // Whole names only.
  EXPECT_EQ(CreateDialogSpecificControl(creator, "CMB_T016_InputBin ", page_, "DLG", nullptr), nullptr);
  EXPECT_EQ(CreateDialogSpecificControl(creator, "SPN_D074_Scale", page_, "DLG", nullptr), nullptr);
}

// The feature set decides which variable counts. "BiDirectionalCommunication" set to "On" is
// enough for "VO" but not for "MN", while "QV" and "ZAV" follow "GetTrayInfomation".
TEST_F(InputBinTest, TrayInformationAndSettingEquality) {
  struct Row {
    const char* featureSet;  // "" : unreadable
    const char* feature;
    const char* value;  // "" : unreadable
    bool enabled;
  } rows[] = {{"QV", "GetTrayInfomation", "On", true},       {"ZAV", "GetTrayInfomation", "Off", false},
              {"VO", "BiDirectionalCommunication", "On", true}, {"MN", "BiDirectionalCommunication", "On", false},
              {"", "GetTrayInfomation", "On", false},          {"QV", "GetTrayInfomation", "", false}};
  for (const Row& r : rows) {
    // Starts each row from no variables at all, so that an empty table entry really means
    // unreadable and nothing is left over from the row before.
    world_.values.clear();
    if (*r.featureSet) world_.values["pfsst_FeatureSet"] = r.featureSet;
    if (*r.value) world_.values[r.feature] = r.value;
    EXPECT_EQ(IsTrayInfoEnabled(&world_.data), r.enabled) << r.featureSet << " " << r.value;
  }
  world_.values["Duplex"] = "None";
  EXPECT_TRUE(IsSettingEqual(&world_.data, "Duplex", "None"));
  EXPECT_FALSE(IsSettingEqual(&world_.data, "Duplex", "none"));
  // A variable that cannot be read equals nothing, not even the empty text.
  EXPECT_FALSE(IsSettingEqual(&world_.data, "Unreadable", ""));
  EXPECT_FALSE(IsSettingEqual(nullptr, "Duplex", "None"));
}

}  // namespace
}  // namespace Qvpf
