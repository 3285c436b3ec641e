/*
 * These tests drive one special pages model through a mocked data manager whose option values,
 * codes and stored records come from an SPFakeData. Most put elements straight into the model's
 * list, set the selection by hand, call an operation, then look at order, states and the option
 * values written back. Element pointers are compared rather than contents wherever it matters that
 * an object was kept, not rebuilt. Values in the fake may be changed in mid-test, and the next
 * model call is expected to see them.
 */
#include "SPListModel.h"

#include <gtest/gtest.h>

#include <memory>

#include "SPTestData.h"
#include "description/DxdAccess.h"
#include "description/DxdImage.h"
#include "model/MockDeviceModelMgr.h"

namespace Qvpf {
namespace {

class SPListModelTest : public testing::Test {
 protected:
  void SetUp() override {
    // Name and code pairs per option. A record holds the code, so these tables decide what a
    // stored byte reads back as: a front cover saved as "FrontOnly" is stored with 1.
    fake.codes["CoverOptions"] = {{"None", "0"}, {"FrontOnly", "1"}, {"BackOnly", "2"}, {"Both", "3"}};
    fake.codes["SPPaperSize"] = {{"A4", "9"}, {"Letter", "1"}};
    fake.codes["SPPaperColor"] = {{"White", "1"}, {"Blue", "2"}};
    fake.codes["SPPaperType"] = {{"Plain", "1"}, {"Heavy", "5"}};
    fake.codes["CoverPrintingOptions"] = {{"NoPrint", "0"}, {"PrintOnFront", "1"}};
    fake.codes["BackCoverPrintingOptions"] = {{"PrintOnBack", "2"}};
    fake.codes["InsertOptions"] = {{"Before", "1"}, {"After", "2"}};
    fake.codes["ExceptionDuplex"] = {{"None", "0"}, {"OneSided", "1"}};
    fake.codes["SPTray8Inserter"] = {{"Off", "0"}, {"On", "1"}};
    fake.codes["Units"] = {{"Millimeter", "0"}};
    // The plain names feed the front cover and the "2nd" ones the back cover when both are
    // applied. The paper type is "Heavy" while the helpers below build with "Plain", which tells a
    // cover made from these values from a helper's.
    fake.values = {{"CoverOptions", "FrontOnly"}, {"CoverPrintingOptions", "PrintOnFront"},
                   {"BackCoverPrintingOptions", "PrintOnBack"},
                   {"SPPaperSize", "A4"},          {"SPPaperColor", "White"},      {"SPPaperType", "Heavy"},
                   {"SPTray8Inserter", "Off"},     {"SPPaperSize2nd", "Letter"},   {"SPPaperColor2nd", "Blue"},
                   {"SPPaperType2nd", "Plain"},    {"SPTray8Inserter2nd", "Off"},  {"Units", "Millimeter"}};
    fake.Wire(data);
    // Must follow Wire, since the codes are read through the mock. The list is still empty
    // afterwards, and the element counts in the tests rely on that.
    model.Parse(&data, std::vector<uint8_t>(kSPRecordBufferSize, 0));  // fills the codes
  }

  // Appends without any ordering or cover rule, so the calls themselves must give a valid order.
  // The returned pointer doesn't own the element and is good only while the model keeps it.
  CSPElement* Add(std::unique_ptr<CSPElement> e, int32_t state = kSPNotSelected) {
    e->SetState(state);
    model.Elements().push_back(std::move(e));
    return model.Elements().back().get();
  }
  // Page 0 makes a "Before" insert, any other page an "After" one: Insert(0) goes ahead of the
  // document, Insert(3) behind page 3.
  static std::unique_ptr<CSPElement> Insert(int32_t page, int32_t quantity = 1) {
    return std::make_unique<CSP_InsertElement>(page == 0 ? "Before" : "After", "A4", "White", "Plain", "Off",
                                               "Millimeter", quantity, page, 0, 0, kSPNotSelected);
  }
  // Duplex and pages aren't constructor arguments and have to be set afterwards. A single page is
  // a range with equal ends, as in Exception(9, 9).
  static std::unique_ptr<CSPElement> Exception(int32_t from, int32_t to) {
    auto e = std::make_unique<CSP_ExceptionElement>("A4", "Blue", "Plain", "Millimeter", 0, 0, kSPNotSelected);
    e->SetDuplex("None");
    e->SetFromPage(from);
    e->SetToPage(to);
    return e;
  }
  // Kind 1 is the front cover and 2 the back. The default option suits a pair; a lone front cover
  // passes "FrontOnly".
  static std::unique_ptr<CSPElement> Cover(int32_t kind, const char* option = "Both") {
    return std::make_unique<CSP_CoverElement>(option, "A4", "White", "Plain",
                                              kind == 1 ? "PrintOnFront" : "PrintOnBack", "Off", "Millimeter", 0, 0,
                                              kind, kSPNotSelected);
  }
  std::vector<CSPElement*> Order() {
    std::vector<CSPElement*> order;
    for (auto& e : model.Elements()) order.push_back(e.get());
    return order;
  }
  // In the expected lists 0 stands for an unselected element and 2 for the one holding the
  // selection.
  std::vector<int32_t> States() {
    std::vector<int32_t> states;
    for (auto& e : model.Elements()) states.push_back(e->GetState());
    return states;
  }

  // Declared ahead of the mock and the model, so it is destroyed last and outlives both.
  SPFakeData fake;
  testing::NiceMock<MockDataMgr> data;
  CSP_ListViewDisplayInfo model;
};

TEST_F(SPListModelTest, RegistryKeysByPrinterAndKey) {
  CSP_ListViewDisplayInfo* edited = GetSPDisplayInfo(&data, kSPEditedSettings);
  EXPECT_EQ(GetSPDisplayInfo(&data, kSPEditedSettings), edited);
  EXPECT_NE(GetSPDisplayInfo(&data, kSPFavoriteSettings), edited);
  // Another printer's sheet in the same process has its own lists.
  SPFakeData other = fake;
  // The copy differs from the first fake in this handle alone, so only the printer can account for
  // a separate model.
  other.printer = reinterpret_cast<HANDLE>(0x52);
  testing::NiceMock<MockDataMgr> otherData;
  other.Wire(otherData);
  EXPECT_NE(GetSPDisplayInfo(&otherData, kSPEditedSettings), edited);
}

TEST_F(SPListModelTest, LoadNeverSetThenSameBytesKeepSelectionAndUndo) {
  // Unlike the fixture's model this one has parsed nothing, so it has no record image until the
  // first Load, which succeeds with an empty list.
  CSP_ListViewDisplayInfo fresh;
  EXPECT_FALSE(fresh.HasRecordImage());
  EXPECT_TRUE(fresh.Load(&data));
  EXPECT_FALSE(fresh.HasElements());
  EXPECT_EQ(fresh.ParsedCount(), 0);
  EXPECT_TRUE(fresh.HasRecordImage());

  Add(Cover(1, "FrontOnly"));
  Add(Insert(2));
  Add(Exception(5, 7));
  int size = 0;
  // Points into the model's own buffer. It stays valid to the end of the test because only `fresh`
  // is loaded and parsed from here on.
  const uint8_t* record = model.BuildRecord(size);
  ASSERT_EQ(size, static_cast<int>(kSPRecordBufferSize));
  data.SetStoredSetting("SpecialPagesSummary", record, size);

  ASSERT_TRUE(fresh.Load(&data));
  ASSERT_EQ(fresh.ParsedCount(), 3);
  EXPECT_EQ(fake.values["CoverOptions"], "FrontOnly");
  auto it = fresh.Elements().begin();
  EXPECT_EQ((*it)->GetState(), kSPSelected);  // the first is selected after a load
  // The first loaded element is selected and its counterpart is not, so this also shows that
  // DiffersFrom leaves the selection state out.
  for (const auto& e : model.Elements()) EXPECT_FALSE((*it++)->DiffersFrom(e.get()));

  // The same record again: nothing rebuilt.
  fresh.Elements().back()->SetState(kSPSelected);
  // Selection on the last element and a filled undo copy are what a rebuild would lose, as a load
  // selects the first element.
  fresh.SaveUndoCopy();
  CSPElement* kept = fresh.Elements().back().get();
  EXPECT_FALSE(fresh.Parse(&data, fake.binary["SpecialPagesSummary"]));
  EXPECT_EQ(fresh.Elements().back().get(), kept);
  EXPECT_EQ(kept->GetState(), kSPSelected);
  EXPECT_EQ(fresh.UndoCopy().size(), 3u);

  // A record cut short gives an empty list, never a partial one.
  std::vector<uint8_t> cut(record, record + 30);
  // True means that the bytes differ from the record held, not that they could be read.
  EXPECT_TRUE(fresh.Parse(&data, cut));
  EXPECT_FALSE(fresh.HasElements());
  EXPECT_EQ(fresh.ParsedCount(), 0);
}

// The codes are kept per description: a list loaded again over the same
// one reads no option's "*Value:", and a description edited (loaded anew)
// gives its own codes to the next load.
TEST_F(SPListModelTest, LoadsKeepTheCodesOfADescriptionAndSeeAnEditedOne) {
  testing::NiceMock<MockDeviceModelMgr> manager;
  auto first = std::make_unique<CDeviceDescription_PlugIn_bin>(std::make_unique<CDxdImage>(std::u16string()));
  CDeviceDescription_PlugIn* current = first.get();
  // Captures `current` by reference, so assigning it later switches the description without
  // setting up the mock again.
  ON_CALL(manager, GetDeviceDescription()).WillByDefault(testing::Invoke([&] { return current; }));
  ON_CALL(data, GetDeviceModelMgr()).WillByDefault(testing::Return(&manager));
  Add(Cover(1, "FrontOnly"));
  int size = 0;
  const uint8_t* record = model.BuildRecord(size);
  data.SetStoredSetting("SpecialPagesSummary", record, size);
  auto coverOption = [&] {
    // A new model for each call, so codes that survive between calls must be kept outside the
    // model.
    CSP_ListViewDisplayInfo list;
    list.Load(&data);
    return list.Elements().empty() ? std::string("(none)") : list.Elements().front()->GetCoverOption();
  };
  EXPECT_EQ(coverOption(), "FrontOnly");

  EXPECT_CALL(data, GetOptionAttributeList(testing::_, testing::_, std::string("*Value:"), testing::_)).Times(0);
  EXPECT_EQ(coverOption(), "FrontOnly");
  EXPECT_EQ(coverOption(), "FrontOnly");
  // Checked and lifted here because the load after the edit has to read the codes again, which the
  // zero-call expectation would forbid.
  testing::Mock::VerifyAndClearExpectations(&data);
  fake.Wire(data);
  // gMock uses the newest matching ON_CALL, so the manager is put back after Wire.
  ON_CALL(data, GetDeviceModelMgr()).WillByDefault(testing::Return(&manager));

  // The edit gives code 1 to another option; the options stay the same.
  fake.codes["CoverOptions"] = {{"None", "0"}, {"FrontOnly", "7"}, {"BackOnly", "2"}, {"Both", "1"}};
  auto edited = std::make_unique<CDeviceDescription_PlugIn_bin>(std::make_unique<CDxdImage>(std::u16string()));
  current = edited.get();
  // The stored record is unchanged and still holds code 1, written for "FrontOnly"; the new table
  // reads 1 as "Both".
  EXPECT_EQ(coverOption(), "Both");
}

TEST_F(SPListModelTest, DeletingSelectsTheNextOrTheFirst) {
  Add(Insert(1));
  CSPElement* middle = Add(Insert(2), kSPSelected);
  CSPElement* after = Add(Insert(3));
  ASSERT_TRUE(model.DeleteSelected(&data));
  EXPECT_EQ(Order(), (std::vector<CSPElement*>{model.Elements().front().get(), after}));
  EXPECT_EQ(States(), (std::vector<int32_t>{0, 2}));
  (void)middle;

  // The only selected element at the end: the first gets the selection.
  ASSERT_TRUE(model.DeleteSelected(&data));
  EXPECT_EQ(States(), (std::vector<int32_t>{2}));
  // With no cover left in the list the option value follows it, replacing the "FrontOnly" from
  // SetUp.
  EXPECT_EQ(fake.values["CoverOptions"], "None");

  model.Elements().front()->SetState(kSPNotSelected);
  EXPECT_FALSE(model.DeleteSelected(&data));
}

TEST_F(SPListModelTest, DeleteAllUndoBringsBackTheSameElements) {
  Add(Cover(1));
  Add(Insert(2));
  Add(Cover(2));
  std::vector<CSPElement*> before = Order();
  ASSERT_TRUE(model.DeleteAll(&data));
  EXPECT_FALSE(model.HasElements());
  model.SetLastOperation(6);
  EXPECT_TRUE(model.CanUndo(&data));
  ASSERT_TRUE(model.Undo(&data));
  // Equal pointers show that the deleted elements themselves return, not clones of them.
  EXPECT_EQ(Order(), before);
  EXPECT_EQ(fake.values["CoverOptions"], "Both");
  model.SetLastOperation(7);
  EXPECT_FALSE(model.Undo(&data));
}

TEST_F(SPListModelTest, UndoOfAnAddSelectsTheElementBeforeTheFirstAdded) {
  Add(Insert(1));
  Add(Insert(4));
  Add(Exception(8, 9));
  model.SaveUndoCopy();
  // As an add puts inserts at 2 and 3 after page 1.
  auto at = std::next(model.Elements().begin());
  // Inserting into a std::list leaves `at` on the page 4 insert, so the second call lands behind
  // the first: pages 1, 2, 3, 4. The undo copy has 1, 4 and the exception, so the lists first
  // differ at index 1 and the element before it, page 1, is selected.
  model.Elements().insert(at, Insert(2));
  model.Elements().insert(at, Insert(3));
  model.SetLastOperation(2);
  ASSERT_TRUE(model.Undo(&data));
  EXPECT_EQ(States(), (std::vector<int32_t>{2, 0, 0}));
  EXPECT_EQ(model.Elements().front()->GetPage(), 1);
}

TEST_F(SPListModelTest, CoverRules) {
  CSPElement* front = Add(Cover(1));
  Add(Insert(2));
  CSPElement* back = Add(Cover(2), kSPSelected);
  // The covers are selected as a pair: either one selected pulls in the other, so deselecting just
  // the back doesn't last.
  model.SyncCoverSelection();
  EXPECT_EQ(front->GetState(), kSPSelected);
  back->SetState(kSPNotSelected);
  model.SyncCoverSelection();
  EXPECT_EQ(back->GetState(), kSPSelected);
  int count = 0;
  // Two selected covers count as one kind, reported as the front cover, and not as a mixed
  // selection.
  EXPECT_EQ(model.GetSelectionKind(count), kSPKindFrontCover);
  EXPECT_EQ(count, 2);
  EXPECT_TRUE(model.IsSelectionOneKind());

  // "None" removes both covers.
  fake.values["CoverOptions"] = "None";
  model.ApplyCoverOptions(&data);
  ASSERT_EQ(model.Elements().size(), 1u);
  EXPECT_EQ(model.Elements().front()->GetPage(), 2);
}

TEST_F(SPListModelTest, FrontCoverReplacesBeforeInsertsAndIdenticalChangesNothing) {
  Add(Insert(0));
  Add(Insert(0));
  CSPElement* later = Add(Insert(3));
  // The new cover takes the place of both leading "Before" inserts, so three elements become two,
  // while the undo copy keeps the three from before.
  model.ApplyCoverOptions(&data);  // "FrontOnly" from the values
  ASSERT_EQ(model.Elements().size(), 2u);
  EXPECT_EQ(model.Elements().front()->GetType(), kSPKindFrontCover);
  EXPECT_EQ(model.Elements().front()->GetPaperType(), "Heavy");
  EXPECT_EQ(model.Elements().back().get(), later);
  EXPECT_EQ(model.UndoCopy().size(), 3u);
  EXPECT_TRUE(model.IsChanged());

  // Reset so that a second, identical apply can be seen to leave the flag alone. The undo copy
  // must stay at three too; saving again would make it two.
  model.SetChanged(false);
  CSPElement* cover = model.Elements().front().get();
  model.ApplyCoverOptions(&data);
  EXPECT_EQ(model.Elements().front().get(), cover);
  EXPECT_EQ(model.UndoCopy().size(), 3u);
  EXPECT_FALSE(model.IsChanged());

  // "Both" keeps an existing front cover's place and takes the second set for the back.
  fake.values["CoverOptions"] = "Both";
  model.ApplyCoverOptions(&data);
  ASSERT_EQ(model.Elements().size(), 3u);
  EXPECT_EQ(model.Elements().back()->GetType(), kSPKindBackCover);
  EXPECT_EQ(model.Elements().back()->GetPaperSize(), "Letter");
  EXPECT_EQ(model.Elements().back()->GetPrintingOption(), "PrintOnBack");
}

TEST_F(SPListModelTest, MovesOnlyWithinOneInsertionPoint) {
  struct Case {
    const char* name;
    std::unique_ptr<CSPElement> before;
    bool canMove;
  };
  std::vector<Case> cases;
  cases.push_back({"insert at another page", Insert(1), false});
  cases.push_back({"exception", Exception(2, 2), false});
  cases.push_back({"cover", Cover(1), false});
  // The quantity of 7 only makes the neighbour differ from the moved insert; the shared page is
  // what permits the move.
  cases.push_back({"insert at the same page", Insert(2, 7), true});
  for (Case& c : cases) {
    model.Elements().clear();
    Add(std::move(c.before));
    CSPElement* moved = Add(Insert(2), kSPSelected);
    EXPECT_EQ(model.CanMoveSelectedUp(&data), c.canMove) << c.name;
    if (c.canMove) {
      ASSERT_TRUE(model.MoveSelectedUp());
      EXPECT_EQ(model.Elements().front().get(), moved);
      EXPECT_FALSE(model.CanMoveSelectedUp(&data));  // first now
      EXPECT_TRUE(model.CanMoveSelectedDown(&data));
      ASSERT_TRUE(model.MoveSelectedDown());
      EXPECT_EQ(model.Elements().back().get(), moved);
    }
  }
}

TEST_F(SPListModelTest, UndoBlockedByADimmedAddFeature) {
  Add(Insert(1));
  Add(Exception(3, 4));
  model.SaveUndoCopy();
  model.SetLastOperation(5);
  EXPECT_FALSE(model.UndoCopyHasBlockedElement(&data));
  EXPECT_TRUE(model.CanUndo(&data));
  // Dims only the adding of exceptions. One such element in the undo copy is enough to refuse the
  // whole undo, even though inserts are still allowed.
  fake.actions["OpenAddExceptions"] = 8;
  EXPECT_TRUE(model.UndoCopyHasBlockedElement(&data));
  EXPECT_FALSE(model.CanUndo(&data));
}

TEST_F(SPListModelTest, SmallQueries) {
  Add(Insert(2));
  CSPElement* range = Add(Exception(5, 7));
  CSPElement* one = Add(Exception(9, 9));
  EXPECT_EQ(model.GetExceptionPageRange(*range), "5-7");
  EXPECT_EQ(model.GetExceptionPageRange(*one), "9");
  EXPECT_EQ(model.GetExceptionPageRange(*model.Elements().front()), "");
  fake.values["InsertPages"] = "2";
  EXPECT_FALSE(model.InsertPagesChanged(&data, *model.Elements().front()));
  fake.values["InsertPages"] = "2,3";
  EXPECT_TRUE(model.InsertPagesChanged(&data, *model.Elements().front()));
  fake.intValues["NumberInSequence"] = 4;
  // Reports whether the number changed: the model starts at 1, so 4 is news the first time and not
  // the second.
  EXPECT_TRUE(model.RefreshNumberInSequence(&data));
  EXPECT_FALSE(model.RefreshNumberInSequence(&data));
  range->SetState(kSPSelected);
  one->SetState(kSPSelected);
  model.SetDialogMode(4);
  EXPECT_TRUE(IsMultiEditOfPages(model));
  // Adding an insert to the two selected exceptions makes the selection mixed, which gives kind 5
  // and ends multi-edit although the dialog mode is still 4.
  model.Elements().front()->SetState(kSPSelected);
  int count = 0;
  EXPECT_EQ(model.GetSelectionKind(count), 5);
  EXPECT_FALSE(IsMultiEditOfPages(model));
  model.Clear();
  EXPECT_FALSE(model.HasElements());
  EXPECT_EQ(model.GetDialogMode(), 0);
}

}  // namespace
}  // namespace Qvpf
