/*
 * Checks the texts, the comparison and the cloning of the special-pages elements against a mocked
 * data manager. The fixture fills a fake with keywords, names and resource strings and wires the
 * mock to it once. The tests then change entries of the fake between calls, which works because
 * the mock answers from the fake's current contents. Expected strings are thus built from the
 * names in SetUp, not from real resources.
 */
#include "SPElement.h"

#include <gtest/gtest.h>

#include <memory>

#include "SPTestData.h"
#include "util/StringUtil.h"

namespace Qvpf {
namespace {

// Gives each test a fresh fake, so a changed separator, tab number or feature action does not
// carry over to the next test.
class SPElementTest : public testing::Test {
 protected:
  void SetUp() override {
    fake.optionNames[{"InsertOptions", "Before"}] = u"Before page 1";
    fake.optionNames[{"SPPaperSize", "A4"}] = u"A4";
    fake.optionNames[{"SPPaperColor", "White"}] = u"White";
    // A keyword containing "Custom", so that the colour prefix is exercised as well as the name.
    fake.optionNames[{"SPPaperColor", "Custom1"}] = u"Blue";
    fake.optionNames[{"SPPaperType", "Plain"}] = u"Plain";
    fake.optionNames[{"SPPaperType", "Tab2"}] = u"Tab";
    fake.optionNames[{"CoverPrintingOptions", "PrintOnFront"}] = u"Front side";
    fake.optionNames[{"ExceptionDuplex", "OneSided"}] = u"1-sided";
    fake.featureNames["SPTray8Inserter"] = u"Inserter";
    fake.featureNames["Parentheses_Left"] = u"(";
    fake.featureNames["Parentheses_Right"] = u")";
    fake.strings = {{kSPStrFrontCover, u"Front cover"}, {kSPStrBackCover, u"Back cover"},
                    {kSPStrCoverKind, u"Cover"},        {kSPStrQuantity, u"Sheets: "},
                    {kSPStrInsertKind, u"Insert"},      {kSPStrExceptionKind, u"Exception"},
                    {kSPStrCustomColor, u"Custom: "},   {kSPStrCustomType, u"Custom type: "}};
    fake.wideValues["DecimalComma"] = u".";
    fake.intValues["NumberInSequence"] = 5;
    fake.Wire(data);
  }

  // Page 0 picks the "Before" keyword, as the list model does; other pages get "After". The two
  // zeros are the custom length and width, which "A4" does not use.
  static std::unique_ptr<CSP_InsertElement> Insert(int32_t page, int32_t state = kSPNotSelected) {
    return std::make_unique<CSP_InsertElement>(page == 0 ? "Before" : "After", "A4", "White", "Plain", "Off",
                                               "Millimeter", 2, page, 0, 0, state);
  }
  // The constructor takes no range, so the pages are set afterwards.
  static std::unique_ptr<CSP_ExceptionElement> Exception(int32_t from, int32_t to) {
    auto e = std::make_unique<CSP_ExceptionElement>("A4", "White", "Plain", "Millimeter", 0, 0, kSPNotSelected);
    e->SetFromPage(from);
    e->SetToPage(to);
    return e;
  }

  // Declared before data so that it outlives it: members are destroyed in reverse order, and the
  // mock reads from the fake.
  SPFakeData fake;
  testing::NiceMock<MockDataMgr> data;
};

TEST_F(SPElementTest, PagesAndPageTextsByKind) {
  auto insert = Insert(4);
  EXPECT_EQ(insert->GetFromPage(), 4);
  // An insert answers GetFromPage with its page but leaves GetToPage to the base.
  EXPECT_EQ(insert->GetToPage(), -1);
  EXPECT_EQ(insert->GetPageText(&data), u"4");
  EXPECT_EQ(Insert(0)->GetPageText(&data), u"Before page 1");

  struct Case {
    int32_t from, to;
    // Covers a single page, a true range, a reversed range that shows just its first page, and the
    // largest 16-bit page number.
    std::u16string text;
  } cases[] = {{7, 7, u"7"}, {7, 9, u"7-9"}, {9, 7, u"9"}, {65535, 65535, u"65535"}};
  for (const Case& c : cases) EXPECT_EQ(Exception(c.from, c.to)->GetPageText(&data), c.text) << c.from << "-" << c.to;

  CSP_CoverElement front("FrontOnly", "A4", "White", "Plain", "PrintOnFront", "Off", "Millimeter", 0, 0, 1, 0);
  CSP_CoverElement back("BackOnly", "A4", "White", "Plain", "PrintOnFront", "Off", "Millimeter", 0, 0, 2, 0);
  EXPECT_EQ(front.GetPageText(&data), u"Front cover");
  EXPECT_EQ(back.GetPageText(&data), u"Back cover");
  EXPECT_EQ(front.GetKindText(&data), u"Cover");
  EXPECT_EQ(insert->GetKindText(&data), u"Insert");
  EXPECT_EQ(Exception(1, 1)->GetKindText(&data), u"Exception");
  // The base of a getter it does not own.
  EXPECT_EQ(Exception(1, 2)->GetQuantity(), -1);
  EXPECT_EQ(insert->GetDuplex(), "");
}

TEST_F(SPElementTest, CustomSizeTextsByUnits) {
  struct Case {
    const char* units;
    std::u16string separator;
    std::u16string text;
  } cases[] = {
      {"Inches", u".", u"8.50 x 11.00 Inches"},
      {"Inches", u",", u"8,50 x 11,00 Inches"},
      {"Millimeter", u".", u"215.9 x 279.4 mm"},
      {"Millimeter", u",", u"215,9 x 279,4 mm"},
      {"Point", u".", u"612 x 792 Points"},
      {"Furlong", u".", u""},
  };
  // The sizes are passed as length, then width: 2794 and 2159 tenths of a millimetre, which is 11
  // by 8.5 inches. The calls below pass the width first.
  CSP_InsertElement element("After", "SpecifySize", "White", "Plain", "Off", "Inches", 1, 1, 2794, 2159, 0);
  for (const Case& c : cases) {
    // Changed after the mock was wired; the next call must see the new separator.
    fake.wideValues["DecimalComma"] = c.separator;
    EXPECT_EQ(FormatCustomSizeText(element, 2159, 2794, c.units, &data), c.text) << c.units;
  }
  // Points go through the shared metric-to-points conversion.
  std::string points = std::to_string(MetricToPoints(2159)) + " x " + std::to_string(MetricToPoints(2794)) + " Points";
  fake.wideValues["DecimalComma"] = u".";
  EXPECT_EQ(FormatCustomSizeText(element, 2159, 2794, "Point", &data), std::u16string(points.begin(), points.end()));
  // The settings text uses the element's own width, length and units.
  EXPECT_EQ(element.GetSettingsText(&data), u"Sheets: 1; 8.50 x 11.00 Inches, White, Plain");
}

TEST_F(SPElementTest, SettingsTextsByKind) {
  CSP_InsertElement tab("After", "A4", "Custom1", "Tab2", "Off", "Millimeter", 3, 2, 0, 0, 0);
  EXPECT_EQ(tab.GetSettingsText(&data), u"Sheets: 3; A4, Custom: Blue, Tab(5)");
  // The element is not touched here, so a suffix cached in it would still say 5.
  fake.intValues["NumberInSequence"] = 6;  // read afresh each time
  EXPECT_EQ(GetTabNumberSuffix(tab, &data), u"(6)");
  tab.SetPaperType("Plain");
  EXPECT_EQ(GetTabNumberSuffix(tab, &data), u"");

  CSP_CoverElement cover("FrontOnly", "A4", "White", "Plain", "PrintOnFront", "On", "Millimeter", 0, 0, 1, 0);
  EXPECT_EQ(cover.GetSettingsText(&data), u"Front side; Inserter");
  // Hiding the feature brings the paper back into the text although the cover's inserter value is
  // still "On".
  fake.actions["SPTray8Inserter"] = kSPActionHidden;
  EXPECT_EQ(cover.GetSettingsText(&data), u"Front side; A4, White, Plain");

  auto exception = Exception(2, 3);
  EXPECT_EQ(exception->GetSettingsText(&data), u"A4, White, Plain");
  exception->SetDuplex("OneSided");
  EXPECT_EQ(exception->GetSettingsText(&data), u"1-sided; A4, White, Plain");
}

TEST_F(SPElementTest, DiffersFromIgnoresSelectionAndCloneCopiesIt) {
  // Equal but for the selection state, which DiffersFrom must ignore.
  auto a = Insert(3, kSPSelected), b = Insert(3, kSPNotSelected);
  EXPECT_FALSE(a->DiffersFrom(b.get()));
  EXPECT_TRUE(a->DiffersFrom(nullptr));
  b->SetQuantity(9);
  EXPECT_TRUE(a->DiffersFrom(b.get()));
  // An insert and an exception at one page differ by kind.
  EXPECT_TRUE(Exception(3, 3)->DiffersFrom(Insert(3).get()));
  // Same kind and paper, so the end page alone makes the difference.
  EXPECT_TRUE(Exception(3, 3)->DiffersFrom(Exception(3, 4).get()));

  std::unique_ptr<CSPElement> copy(a->Clone());
  EXPECT_FALSE(copy->DiffersFrom(a.get()));
  EXPECT_EQ(copy->GetState(), kSPSelected);
  // Shows that cloning through the base pointer keeps the concrete class.
  EXPECT_NE(dynamic_cast<CSP_InsertElement*>(copy.get()), nullptr);

  CSP_CoverElement cover("Both", "A4", "White", "Plain", "PrintOnFront", "Off", "Millimeter", 10, 20, 2, 2);
  std::unique_ptr<CSPElement> coverCopy(cover.Clone());
  EXPECT_FALSE(coverCopy->DiffersFrom(&cover));
  EXPECT_EQ(coverCopy->GetType(), 2);
  EXPECT_EQ(coverCopy->GetCoverOption(), "Both");
  // Changing the original must not reach the copy, which owns its own strings.
  cover.SetCoverOption("BothDifferent");
  EXPECT_TRUE(coverCopy->DiffersFrom(&cover));
}

}  // namespace
}  // namespace Qvpf
