/*
 * Checks the output-side paper adapters and, at the end, the requisite items that answer with
 * fixed values. A test registers one adapter, describes features with chosen option numbers,
 * changes settings directly and compares item values, value lists and recorded writes. The numbers
 * are picked so that a result shows which feature it was taken from. Since writes are recorded in
 * order, the tests also fix the sequence in which paired features are stored.
 */
#include "devdata/DdmAdpt_OutputPaper.h"

#include <string>
#include <vector>

#include "devdata/DdmAdpt_RequisiteFeatures.h"
#include "devdata/DdmPaperTest.h"

namespace Qvpf::DdmTest {
namespace DdmAdpt_OutputPaper_test {
namespace {

class OutputPaperTest : public DdmPaperTest {
 protected:
  // Returns a reference into the settings, so it serves for reading and assigning. Naming a
  // feature that has no setting creates an empty one, which is why the tests use `erase` to make a
  // feature unreadable.
  std::string& Setting(const std::string& feature) { return manager.settings[feature]; }
  HRESULT Set(WORD id, LONG value) { return manager.SetItemInteger(nullptr, 0, id, value); }
};

// "PaperSize" numbers the sizes its own way; the output features carry
// numbers of their own.
std::string PostScriptPapers() {
  // A4 is 9, 90 or 900 and A3 is 8, 80 or 800 depending on the feature, so a value tells where it
  // was looked up. -1 leaves an option without a number: "Odd" has none under "PaperSize", "Plain"
  // none under "BookletOutputPaperSize".
  return Numbered("PaperSize", {{"A4", 9}, {"A3", 8}, {"Odd", -1}}) +
         Numbered("OutputPaperSize", {{"SameAsPaperSize", 267}, {"A4", 90}, {"A3", 80}, {"Odd", 70}}) +
         Numbered("BookletOutputPaperSize", {{"A4", 900}, {"A3", 800}, {"Plain", -1}}) +
         Options("FitToNewPage", {"Off", "On"}, "*DefaultOption: Off\n") +
         Options("BookletFitToNewPage", {"Off", "On"}, "*DefaultOption: Off\n");
}

// Booklet fitting wins over normal fitting: with both on, booklet A3 reads 800. "Plain" has no
// number, so the read falls back to the fitted paper, giving 8 for A3 with fitting on and 267 with
// it off. "Odd" is a real output paper without a "PaperSize" number and reads 256.
TEST_F(OutputPaperTest, PostScriptOutputPaperReads) {
  Register<CDdmAdpt_OutputPaperSize_PS>();
  manager.Describe(PostScriptPapers());
  struct Case {
    const char* fit;
    const char* output;
    const char* bookletFit;
    const char* bookletOutput;
    LONG value;
  } cases[] = {
      {"On", "A4", "Off", "A3", 9},     {"Off", "A4", "Off", "A3", 267}, {"On", "Odd", "Off", "A3", 256},
      {"On", "A4", "On", "A3", 800},    {"Off", "A4", "On", "A4", 900},  {"On", "A3", "On", "Plain", 8},
      {"Off", "A3", "On", "Plain", 267},
  };
  for (const Case& c : cases) {
    Setting("FitToNewPage") = c.fit;
    Setting("OutputPaperSize") = c.output;
    Setting("BookletFitToNewPage") = c.bookletFit;
    Setting("BookletOutputPaperSize") = c.bookletOutput;
    EXPECT_EQ(Get(262), c.value) << c.fit << " " << c.output << " " << c.bookletFit << " " << c.bookletOutput;
  }
  // Unreadable switches leave 267.
  manager.settings.erase("FitToNewPage");
  manager.settings.erase("BookletFitToNewPage");
  EXPECT_EQ(Get(262), 267);
  // The list: "PaperSize" numbers of the output sizes, without 267.
  EXPECT_EQ(Values(262), (std::vector<LONG>{9, 8}));
}

TEST_F(OutputPaperTest, PostScriptOutputPaperWrites) {
  Register<CDdmAdpt_OutputPaperSize_PS>();
  manager.Describe(PostScriptPapers());
  // Booklet fitting on: only the booklet pair changes.
  Setting("FitToNewPage") = "On";
  Setting("BookletFitToNewPage") = "On";
  // 900 is the number of A4 under the booklet feature. The booklet switch is already on, so one
  // write is enough.
  ASSERT_EQ(Set(262, 900), S_OK);
  EXPECT_EQ(manager.writes, (std::vector<std::string>{"BookletOutputPaperSize=A4"}));
  manager.writes.clear();
  ASSERT_EQ(Set(262, 267), S_OK);
  EXPECT_EQ(manager.writes, (std::vector<std::string>{"BookletFitToNewPage=Off"}));
  EXPECT_EQ(Setting("FitToNewPage"), "On");

  // Booklet fitting off: the fitted output paper, switched on.
  manager.writes.clear();
  Setting("FitToNewPage") = "Off";
  ASSERT_EQ(Set(262, 80), S_OK);
  // The order matters to this comparison: the switch is stored before the paper.
  EXPECT_EQ(manager.writes, (std::vector<std::string>{"FitToNewPage=On", "OutputPaperSize=A3"}));
  manager.writes.clear();
  ASSERT_EQ(Set(262, 267), S_OK);
  EXPECT_EQ(manager.writes, (std::vector<std::string>{"FitToNewPage=Off"}));

  // A number no option carries changes nothing; the last lookup answers.
  manager.writes.clear();
  // The last option looked up is "Odd", which has the number 70, so the failed search still ends
  // with S_OK.
  EXPECT_EQ(Set(262, 12345), S_OK);
  Setting("BookletFitToNewPage") = "On";
  EXPECT_EQ(Set(262, 12345), E_FAIL);  // "Plain" has no number
  EXPECT_TRUE(manager.writes.empty());
  // Without the booklet switch the setter cannot tell which pair to write and returns the read
  // error, even for 267.
  manager.settings.erase("BookletFitToNewPage");
  EXPECT_EQ(Set(262, 267), E_FAIL);
}

TEST_F(OutputPaperTest, PageComposition) {
  Register<CDdmAdpt_PageComposeType>();
  manager.Describe(Options("PageLayout", {"None", "Poster", "Booklet"}, "*DefaultOption: Booklet\n") +
                   Options("BookletLayout", {"Off", "On"}, "*DefaultOption: On\n") +
                   Options("PDLKind", {"PCL", "PS", "KTW"}, "*DefaultOption: PS\n"));
  // No layout has been set yet, so this is the described default.
  EXPECT_EQ(Get(321), 2);
  Setting("PageLayout") = "Poster";
  EXPECT_EQ(Get(321), 1);
  Setting("PageLayout") = "None";
  EXPECT_EQ(Get(321), 0);

  // Posters are refused on the PostScript core.
  EXPECT_EQ(Set(321, 1), E_FAIL);
  // The refusal must come before "BookletLayout" is written, or a rejected poster would still
  // change a setting.
  EXPECT_TRUE(manager.writes.empty());
  EXPECT_EQ(Values(321), (std::vector<LONG>{0, 2}));

  struct Case {
    const char* pdl;
    LONG value;
    std::vector<std::string> writes;
  } cases[] = {
      {"PS", 2, {"BookletLayout=On", "PageLayout=Booklet"}},
      {"PS", 0, {"BookletLayout=Off", "PageLayout=None"}},
      {"PCL", 1, {"BookletLayout=Off", "PageLayout=Poster"}},
      {"PCL", 7, {"BookletLayout=Off", "PageLayout=None"}},
  };
  // Each accepted value stores both features, "BookletLayout" first. The value 7 is no known
  // composition and is stored as the normal one.
  for (const Case& c : cases) {
    Setting("PDLKind") = c.pdl;
    manager.writes.clear();
    EXPECT_EQ(Set(321, c.value), S_OK) << c.pdl << " " << c.value;
    EXPECT_EQ(manager.writes, c.writes) << c.pdl << " " << c.value;
  }
  // For this language the poster joins the list, after the two fixed values.
  Setting("PDLKind") = "KTW";
  EXPECT_EQ(Values(321), (std::vector<LONG>{0, 2, 1}));
  // With the language unknown, the poster is neither listed nor accepted.
  manager.settings.erase("PDLKind");
  EXPECT_EQ(Values(321), (std::vector<LONG>{0, 2}));
  EXPECT_EQ(Set(321, 1), E_FAIL);
  manager.settings.erase("PageLayout");
  EXPECT_EQ(Get(321, E_FAIL), -99);
}

// The first two models read "Landscape" as 0, the other two as 2. The IDs are given in hexadecimal
// and decimal, so both notations are covered.
TEST_F(OutputPaperTest, MixedOrientationByModel) {
  Register<CDdmAdpt_MixPageOrientation>();
  manager.Describe(Options("MixPageOrientation", {"Portrait", "Landscape"}, "*DefaultOption: Portrait\n"));
  struct Case {
    const char* modelId;
    LONG landscape;  // what "Landscape" reads and what writes it
  } cases[] = {{"0x801", 0}, {"0x7B5", 0}, {"2047", 2}, {"0x7E0", 2}};
  for (const Case& c : cases) {
    // The keyword and the fixture's number must name the same model, because the value list takes
    // it from the description while reads and writes ask for the model of the device mode.
    keywords["*ModelID:"] = c.modelId;
    model = LONG(StringToUInt(c.modelId));
    Setting("MixPageOrientation") = "Landscape";
    EXPECT_EQ(Get(328), c.landscape) << c.modelId;
    Setting("MixPageOrientation") = "Portrait";
    EXPECT_EQ(Get(328), 1) << c.modelId;
    EXPECT_EQ(Values(328), (std::vector<LONG>{c.landscape, 1})) << c.modelId;
    ASSERT_EQ(Set(328, c.landscape), S_OK);
    EXPECT_EQ(Setting("MixPageOrientation"), "Landscape") << c.modelId;
    // 2 - 0 = 2 and 2 - 2 = 0, so this is the number that means landscape on the other group; here
    // it has to select "Portrait".
    ASSERT_EQ(Set(328, 2 - c.landscape), S_OK);  // the other model's landscape
    EXPECT_EQ(Setting("MixPageOrientation"), "Portrait") << c.modelId;
  }
  keywords.erase("*ModelID:");
  // Without the model ID the adapter offers no values rather than assuming a group.
  EXPECT_TRUE(Values(328).empty());
  manager.settings.erase("MixPageOrientation");
  EXPECT_EQ(Get(328, E_FAIL), -99);
}

// The guide's own options carry no numbers, so 20 and 43 can only come from "PaperSize".
// "SameAsPaperSize" is missing from the list, and its number 267 is refused as a value.
TEST_F(OutputPaperTest, EnvelopeGuidePaper) {
  Register<CDdmAdpt_SlotguidePaperSize>();
  manager.Describe(Numbered("PaperSize", {{"A4", 9}, {"Env10", 20}, {"Postcard", 43}}) +
                   Numbered("SlotguidePaperSize", {{"SameAsPaperSize", -1}, {"Env10", -1}, {"Postcard", -1}},
                            "*DefaultOption: Env10\n"));
  EXPECT_EQ(Get(1883), 20);
  EXPECT_EQ(Values(1883), (std::vector<LONG>{20, 43}));
  ASSERT_EQ(Set(1883, 43), S_OK);
  EXPECT_EQ(Setting("SlotguidePaperSize"), "Postcard");
  manager.writes.clear();
  EXPECT_EQ(Set(1883, 267), E_FAIL);
  // No paper has the number 77: the call succeeds but stores nothing.
  EXPECT_EQ(Set(1883, 77), S_OK);
  EXPECT_TRUE(manager.writes.empty());
  // A paper unknown to "PaperSize" reads 0 and does not fail.
  Setting("SlotguidePaperSize") = "NotDefined";
  EXPECT_EQ(Get(1883), 0);
}

// The spooler's forms come first and the local one follows, so "Local one" is at position 2 and
// answers 5891, 5911 and 5931. Position 3 is past the end and reads 0 or an empty name.
TEST_F(OutputPaperTest, FormsByPositionAreReadOnly) {
  Register<CDdmAdpt_CustomPaperSize>();
  manager.AddAdapter(std::make_unique<CDdmAdpt_CustomPaperName>(manager));
  // These sizes are not multiples of 100, which shows that the remainder is dropped: 100050 reads
  // 1000 and 150099 reads 1500.
  AddSpoolerForm(u"First", 100050, 150099);
  AddSpoolerForm(u"Second", 210000, 297000);
  AddLocalForm(u"Local one", 120000, 180000);
  manager.Describe(Feature("Other", ""));
  struct Case {
    WORD id;
    LONG value;
  } cases[] = {{5889, 1000}, {5909, 1500}, {5890, 2100}, {5910, 2970}, {5891, 1200},
               {5911, 1800}, {5892, 0},    {5928, 0}};
  for (const Case& c : cases) EXPECT_EQ(Get(c.id), c.value) << c.id;
  // One below the first width, so it belongs to neither block.
  EXPECT_EQ(Get(5888, E_FAIL), -99);

  PCWSTR name = nullptr;
  ASSERT_EQ(manager.GetItemTextPointer(nullptr, 0, 5930, &name), S_OK);
  EXPECT_EQ(std::u16string(name), u"Second");
  ASSERT_EQ(manager.GetItemTextPointer(nullptr, 0, 5931, &name), S_OK);
  EXPECT_EQ(std::u16string(name), u"Local one");
  ASSERT_EQ(manager.GetItemTextPointer(nullptr, 0, 5932, &name), S_OK);
  EXPECT_EQ(std::u16string(name), u"");
  char text[32];
  DWORD length = sizeof(text);
  ASSERT_EQ(manager.GetItemText(nullptr, 0, 5929, text, &length), S_OK);
  EXPECT_STREQ(text, "First");

  // Writes are accepted and change nothing.
  EXPECT_EQ(Set(5890, 5), S_OK);
  EXPECT_EQ(manager.SetItemText(nullptr, 0, 5930, "Other", 5), S_OK);
  EXPECT_EQ(Get(5890), 2100);
  ASSERT_EQ(manager.GetItemTextPointer(nullptr, 0, 5930, &name), S_OK);
  EXPECT_EQ(std::u16string(name), u"Second");
  EXPECT_EQ(Set(5930, 1), E_FAIL);  // a text item has no integer
  DWORD kind = 9;
  EXPECT_EQ(manager.GetItemKind(5930, &kind), 32u);
  EXPECT_EQ(kind, 1u);
  EXPECT_EQ(manager.GetItemKind(5889, &kind), 4u);
  EXPECT_EQ(kind, 0u);
}

// ---- requisite items ----

TEST_F(OutputPaperTest, RequisiteItemsStandInForUnmappedFeatures) {
  // The rows are in the order in which the adapter is expected to list its ids; the last part of
  // the test depends on that.
  const struct Row {
    const char* feature;
    WORD id;
    LONG value;
  } rows[] = {{"ImageQuality", 271, 1}, {"PrintAsGray", 1318, 0}, {"OutputColor", 270, 1},
              {"PaperSize", 8, 9},      {"Margins", 383, 0},      {"BarcodeMode", 1355, 0}};
  // Maps each feature to item 999 except the one named; null leaves none unmapped.
  auto describe = [&](const char* unmapped) {
    std::string text;
    for (const Row& r : rows)
      text += Feature(r.feature, std::string(unmapped && std::string(unmapped) == r.feature ? "" : "*DdmMap: 999\n") +
                                     "*Option: X\n");
    manager.Describe(text);
  };

  // With all six features mapped there is nothing to stand in for.
  describe(nullptr);
  CDdmAdpt_RequisiteFeatures all(manager);
  EXPECT_FALSE(all.HasIDs());

  describe("PaperSize");
  CDdmAdpt_RequisiteFeatures paper(manager);
  ASSERT_TRUE(paper.HasIDs());
  std::vector<WORD> ids;
  paper.GetIDs(ids);
  EXPECT_EQ(ids, std::vector<WORD>{8});
  LONG value = -1;
  EXPECT_EQ(paper.GetInt(nullptr, 0, 8, &value), S_OK);
  EXPECT_EQ(value, 9);
  std::vector<LONG> values;
  EXPECT_TRUE(paper.GetValueList(8, values));
  EXPECT_EQ(values, std::vector<LONG>{9});
  // A write is accepted but not stored: the item keeps its fixed value.
  EXPECT_EQ(paper.SetInt(nullptr, 0, 8, 4), S_OK);
  EXPECT_TRUE(manager.writes.empty());
  value = -1;
  // The call succeeds without storing anything, so the -1 set before it has to survive.
  EXPECT_EQ(paper.GetInt(nullptr, 0, 9, &value), S_OK);  // not an item of the table
  EXPECT_EQ(value, -1);

  // Features that do not exist are served, in table order.
  manager.Describe(Feature("Other", ""));
  CDdmAdpt_RequisiteFeatures none(manager);
  ids.clear();
  none.GetIDs(ids);
  EXPECT_EQ(ids, (std::vector<WORD>{271, 1318, 270, 8, 383, 1355}));
  for (const Row& r : rows) {
    value = -1;
    EXPECT_EQ(none.GetInt(nullptr, 0, r.id, &value), S_OK);
    EXPECT_EQ(value, r.value) << r.id;
  }
}

}  // namespace

}  // namespace DdmAdpt_OutputPaper_test
}  // namespace Qvpf::DdmTest
