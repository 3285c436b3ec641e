/*
 * Drives the special pages list model through adding, editing and storing, with a faked data
 * manager supplying the settings a user would have chosen. Build turns a short text into list
 * elements and Describe turns a list back into the same notation, so expected results can be
 * compared as strings. A test first fills the fake's maps, then calls the model, which reads its
 * input from them through the mock. The values stay in the fake from one call to the next within a
 * test, so a step that needs another value has to set it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <cstdio>
#include <sstream>

#include "SPListModel.h"
#include "SPTestData.h"

namespace Qvpf {
namespace {

// Lists written as text: "F" front cover, "B" back cover, "I3" insert after
// page 3 (I0 "Before"), "E5-7" exception; "E5-7b" on blue paper.
class SPAddEditTest : public testing::Test {
 protected:
  void SetUp() override {
    fake.optionNames[{"SPPaperSize", "A4"}] = u"A4";
    fake.optionNames[{"SPPaperColor", "White"}] = u"White";
    fake.optionNames[{"SPPaperColor", "Blue"}] = u"Blue";
    fake.optionNames[{"SPPaperType", "Plain"}] = u"Plain";
    // A limit of 10 gives open ranges their end: "9-" is expected to become pages 9 and 10, and
    // "3-" the exception 3-10.
    fake.featureAttributes[{"InsertPages", "*MaxValue:"}] = "10";
    fake.featureAttributes[{"ExceptionPages", "*MaxValue:"}] = "10";
    fake.featureAttributes[{"CoverPrintingOptions", "DefaultOption"}] = "NoPrint";
    fake.values = {{"SPPaperSize", "A4"},       {"SPPaperColor", "White"}, {"SPPaperType", "Plain"},
                   {"SPTray8Inserter", "Off"},  {"Units", "Millimeter"},   {"ExceptionDuplex", "None"},
                   {"InsertOptions", "After"},  {"SPPaperSizeNoChange", "On"}, {"SPPaperColorNoChange", "Off"},
                   {"SPPaperTypeNoChange", "On"}, {"ExceptionDuplexNoChange", "On"}};
    // The tests expect one list element per page whatever this quantity: pages "3,1-2" give three
    // inserts, not six.
    fake.intValues["InsertQuantity"] = 2;
    fake.Wire(data);
  }

  // Replaces the list with the items in the text, parted by blanks; an empty text leaves an empty
  // list. Suffixes come off from the outside in: "E5-6b*" loses the selection star, then the "b"
  // for blue, and "E5-6" is left to parse. A "b" before a star is therefore read, a star before a
  // "b" is not.
  void Build(const std::string& text) {
    model.Clear();
    std::istringstream in(text);
    std::string item;
    while (in >> item) {
      bool selected = item.back() == '*';
      if (selected) item.pop_back();
      bool blue = item.back() == 'b';
      if (blue) item.pop_back();
      std::unique_ptr<CSPElement> e;
      if (item == "F" || item == "B") {
        e = std::make_unique<CSP_CoverElement>("Both", "A4", "White", "Plain", "NoPrint", "Off", "Millimeter", 0, 0,
                                               item == "F" ? 1 : 2, 0);
      } else if (item[0] == 'I') {
        int page = std::stoi(item.substr(1));
        e = std::make_unique<CSP_InsertElement>(page == 0 ? "Before" : "After", "A4", "White", "Plain", "Off",
                                                "Millimeter", 1, page, 0, 0, 0);
      } else {
        // Both ends must be written, even for one page, as in "E2-2". For "E5-7" the dash is at
        // index 2, so the first number is the one character from index 1 and the second starts at
        // index 3.
        size_t dash = item.find('-');
        auto x = std::make_unique<CSP_ExceptionElement>("A4", blue ? "Blue" : "White", "Plain", "Millimeter", 0, 0, 0);
        x->SetDuplex("None");
        x->SetFromPage(std::stoi(item.substr(1, dash - 1)));
        x->SetToPage(std::stoi(item.substr(dash + 1)));
        e = std::move(x);
      }
      // The edit operations work on the selected elements, so this state decides which result code
      // and which changes a case gets.
      e->SetState(selected ? kSPSelected : kSPNotSelected);
      model.Elements().push_back(std::move(e));
    }
  }

  // Exceptions show both ends even when they are equal, and of the paper settings only blue is
  // marked. A change to size, type or duplex would not show in this text.
  static std::string Describe(const CSP_ListViewDisplayInfo::ElementList& list) {
    std::string out;
    for (const auto& e : list) {
      if (!out.empty()) out += ' ';
      switch (e->GetType()) {
        case 1: out += "F"; break;
        case 2: out += "B"; break;
        case 3: out += "I" + std::to_string(e->GetPage()); break;
        default:
          out += "E" + std::to_string(e->GetFromPage()) + "-" + std::to_string(e->GetToPage());
          if (e->GetPaperColor() == "Blue") out += "b";
      }
    }
    return out;
  }

  SPFakeData fake;
  testing::NiceMock<MockDataMgr> data;
  CSP_ListViewDisplayInfo model;
};

// Runs one operation per row on a freshly built list and compares both the result code and the
// list. In these rows 0 means done, 1 refused pages, 4 an edit with nothing selected and 5 an edit
// of a selection mixing kinds. Rows with a nonzero result also check that the list kept its
// elements.
TEST_F(SPAddEditTest, AddsAndEditsAsATable) {
  enum Op { kAddI, kAddBefore, kEditI, kAddE, kEditE };
  struct Case {
    const char* name;
    const char* list;
    Op op;
    const char* pages;
    const char* color;
    int result;
    const char* after;
  } cases[] = {
      {"inserts in page order", "", kAddI, "3,1-2", "White", 0, "I1 I2 I3"},
      {"page 0 gives one Before insert", "", kAddI, "0-2", "White", 0, "I0 I1 I2"},
      {"inserts go after exceptions at their page", "E2-2 I4", kAddI, "2,4", "White", 0, "E2-2 I2 I4 I4"},
      {"Before after the Before inserts", "I0 I3", kAddBefore, "", "White", 0, "I0 I0 I3"},
      {"Before never ahead of a front cover", "F I3", kAddBefore, "", "White", 0, "F I3"},
      {"open ends to page 1 and the last page", "", kAddI, "-2,9-", "White", 0, "I1 I2 I9 I10"},
      {"a page past 16 bits", "", kAddI, "70000", "White", 1, ""},
      {"a split range", "E1-20", kAddE, "5-10", "Blue", 0, "E1-4 E5-10b E11-20"},
      {"joined with same settings", "E1-4 E11-12", kAddE, "5-10", "White", 0, "E1-12"},
      {"overlap cut", "E2-5", kAddE, "1-3", "Blue", 0, "E1-3b E4-5"},
      {"exception before an insert at its page", "I5", kAddE, "5", "White", 0, "E5-5 I5"},
      {"a reversed range names no page", "E1-2", kAddE, "5-3", "White", 0, "E1-2"},
      {"a reversed insert range names no page", "I1", kAddI, "5-3", "White", 0, "I1"},
      {"exceptions stay inside the covers", "F I2 B", kAddE, "1,3-", "White", 0, "F E1-1 I2 E3-10 B"},
      {"edit of one exception joins its neighbour", "E1-4 E5-6b*", kEditE, "5-6", "White", 0, "E1-6"},
      {"edit without a selection", "E1-4", kEditE, "5", "White", 4, "E1-4"},
      {"edit of a mixed selection", "I1* E2-3*", kEditE, "5", "White", 5, "I1 E2-3"},
      {"edit inserts with a mixed selection", "I1* E2-3*", kEditI, "1", "White", 5, "I1 E2-3"},
      {"edit of several exceptions", "E1-2* E4-5b E7-8*", kEditE, "", "Blue", 0, "E1-2b E4-5b E7-8b"},
      {"edit of one insert moves it", "I1* I4", kEditI, "3", "White", 0, "I3 I4"},
  };
  for (const Case& c : cases) {
    Build(c.list);
    // Inserts and exceptions read their pages from different settings; filling both lets one
    // column serve every operation.
    fake.values["InsertPages"] = fake.values["ExceptionPages"] = c.pages;
    fake.values["SPPaperColor"] = c.color;
    // Set for each case, since "Before" from an earlier row would otherwise carry over into the
    // next one.
    fake.values["InsertOptions"] = c.op == kAddBefore ? "Before" : "After";
    int result = c.op == kAddI || c.op == kAddBefore ? model.AddInserts(&data)
                 : c.op == kEditI                    ? model.EditInserts(&data)
                 : c.op == kAddE                     ? model.AddExceptions(&data)
                                                     : model.EditExceptions(&data);
    EXPECT_EQ(result, c.result) << c.name;
    std::string after = Describe(model.Elements());
    // Selection marks are not part of the expected text.
    EXPECT_EQ(after, c.after) << c.name;
  }
}

TEST_F(SPAddEditTest, RefusalsLeaveListAndUndoCopy) {
  // 249 inserts and two more pages: refused whole.
  std::string list;
  // 249 plus the two pages of "5-6" makes 251, one over the 250 the list may hold. Taking just
  // page 5 would still fit, so the unchanged size shows that nothing is added in part.
  for (int i = 0; i < 249; ++i) list += "I1 ";
  Build(list);
  fake.values["InsertPages"] = "5-6";
  EXPECT_EQ(model.AddInserts(&data), 1);
  EXPECT_EQ(model.Elements().size(), 249u);
  EXPECT_TRUE(model.UndoCopy().empty());

  fake.values["InsertPages"] = "5";
  // With a limit of -1 even a plain page 5 is refused, and the existing insert stays.
  fake.featureAttributes[{"InsertPages", "*MaxValue:"}] = "-1";
  Build("I1");
  EXPECT_EQ(model.AddInserts(&data), 1);
  EXPECT_EQ(Describe(model.Elements()), "I1");

  // Exceptions beyond 250: the list and undo copy as before.
  fake.featureAttributes[{"ExceptionPages", "*MaxValue:"}] = "1000";
  Build("I1");
  // Gives the undo copy known content, so the check below can tell an untouched copy from one
  // overwritten by the refused call.
  model.SaveUndoCopy();
  std::string pages;
  // The odd pages 1 to 501 are 251 single exceptions. The page left out between two of them keeps
  // them from being joined into one range, which would bring the count back under the limit.
  for (int i = 1; i <= 502; i += 2) pages += std::to_string(i) + ",";
  fake.values["ExceptionPages"] = pages;
  EXPECT_EQ(model.AddExceptions(&data), 3);
  EXPECT_EQ(Describe(model.Elements()), "I1");
  EXPECT_EQ(Describe(model.UndoCopy()), "I1");
  // Printing options went back to their defaults.
  EXPECT_EQ(fake.values["CoverPrintingOptions"], "NoPrint");
}

}  // namespace
}  // namespace Qvpf

namespace Qvpf {
namespace {

// The list [front cover, insert after page 2, exception 5-7] made through the
// model's own operations, stored and read back; the stored bytes are left
// for the independent reader run next by CTest (check_record.py).
TEST_F(SPAddEditTest, BuiltThroughTheModelStoredAndReadBack) {
  // Codes pair option names with the values used in the stored record, so each option the three
  // elements use needs an entry here before Load.
  fake.codes["CoverOptions"] = {{"None", "0"}, {"FrontOnly", "1"}};
  fake.codes["SPPaperSize"] = {{"A4", "9"}};
  fake.codes["SPPaperColor"] = {{"White", "1"}, {"Blue", "2"}};
  fake.codes["SPPaperType"] = {{"Plain", "3"}};
  fake.codes["CoverPrintingOptions"] = {{"NoPrint", "0"}, {"PrintOnFront", "1"}};
  fake.codes["InsertOptions"] = {{"Before", "1"}, {"After", "2"}};
  fake.codes["ExceptionDuplex"] = {{"None", "0"}, {"OneSided", "1"}};
  fake.codes["SPTray8Inserter"] = {{"Off", "0"}};
  fake.codes["Units"] = {{"Millimeter", "0"}};
  model.Load(&data);  // nothing stored yet: empty, codes filled

  fake.values["CoverOptions"] = "FrontOnly";
  fake.values["CoverPrintingOptions"] = "PrintOnFront";
  ASSERT_EQ(model.ApplyCoverOptions(&data), 0);
  fake.values["InsertPages"] = "2";
  ASSERT_EQ(model.AddInserts(&data), 0);
  fake.values["ExceptionPages"] = "5-7";
  // Changed after the insert was added, so the insert stays white and the exception alone is blue.
  fake.values["SPPaperColor"] = "Blue";
  fake.values["ExceptionDuplex"] = "OneSided";
  ASSERT_EQ(model.AddExceptions(&data), 0);
  ASSERT_EQ(Describe(model.Elements()), "F I2 E5-7b");

  int size = 0;
  const uint8_t* record = model.BuildRecord(size);
  ASSERT_EQ(data.SetStoredSetting("SpecialPagesSummary", record, static_cast<DWORD>(size)), S_OK);

  CSP_ListViewDisplayInfo reader;
  ASSERT_TRUE(reader.Load(&data));
  ASSERT_EQ(reader.ParsedCount(), 3);
  auto it = reader.Elements().begin();
  // Walks both lists in step, which is why the element count is asserted first.
  for (const auto& e : model.Elements()) EXPECT_FALSE((*it++)->DiffersFrom(e.get()));

  const std::vector<uint8_t>& stored = fake.binary["SpecialPagesSummary"];
  // Binary mode keeps the bytes as stored, with no newline translation on Windows.
  FILE* out = std::fopen(QV_SP_RECORD_FILE, "wb");
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(std::fwrite(stored.data(), 1, stored.size(), out), stored.size());
  std::fclose(out);
}

}  // namespace
}  // namespace Qvpf
