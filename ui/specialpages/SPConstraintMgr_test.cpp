/*
 * Checks the constraint lists against a mocked data manager whose settings live in the fixture's
 * map. The mock reports constrained options only while the add-covers variable reads "True", so a
 * list can fill only if Update really opens that dialog first. One test uses a manager of its own;
 * the undo test goes through the shared instance, which is the one the list model consults.
 */
#include "SPConstraintMgr.h"

#include <gtest/gtest.h>

#include "SPListModel.h"
#include "SPTestData.h"
#include "constraints/CstResults.h"

namespace Qvpf {
namespace {

using testing::_;
using testing::Invoke;

// Constraints that act only while the add-covers dialog reads "True".
class SPConstraintMgrTest : public testing::Test {
 protected:
  void SetUp() override {
    // The starting values are mixed on purpose of the check below: restoring one fixed value to
    // all three variables would fail it.
    fake.values["IsOpenAddCoversDialog"] = "False";
    fake.values["IsOpenAddInsertsDialog"] = "False";
    fake.values["IsOpenAddExceptionsDialog"] = "True";
    fake.Wire(data);
    ON_CALL(data, GetConstrainedOptions(_, _, _, _))
        .WillByDefault(Invoke([this](const void*, DWORD, const std::string& feature, CCstOptionsInfo& info) {
          // Success with no entries, so the lists stay empty when the variable is not open.
          if (fake.values["IsOpenAddCoversDialog"] != "True") return true;
          if (feature == "SPPaperType") {
            info.AddOption("Heavy", 9, "");
            info.AddOption("Tab2", 8, "");
            info.AddOption("Plain", 5, "");  // refused, not locked
          }
          if (feature == "CoverOptions") info.AddOption("Both", 8, "");
          return true;
        }));
  }
  // The shared instance outlives each test, and its "Heavy" entry would otherwise leak into the
  // next one.
  void TearDown() override { CSPConstraintMgr::GetInstance()->Clear(); }

  static CSP_CoverElement Cover(const char* type) {
    return CSP_CoverElement("FrontOnly", "A4", "White", type, "NoPrint", "Off", "Millimeter", 0, 0, 1, 0);
  }

  SPFakeData fake;
  testing::NiceMock<MockDataMgr> data;
};

TEST_F(SPConstraintMgrTest, UpdateSeesOpenDialogsAndRestoresThem) {
  CSPConstraintMgr manager;
  CSP_CoverElement heavy = Cover("Heavy"), tab = Cover("Tab2"), plain = Cover("Plain");
  EXPECT_FALSE(manager.IsPageConstrained(&data, &heavy));  // before the first update

  manager.Update(&data);
  EXPECT_EQ(fake.values["IsOpenAddCoversDialog"], "False");
  EXPECT_EQ(fake.values["IsOpenAddInsertsDialog"], "False");
  EXPECT_EQ(fake.values["IsOpenAddExceptionsDialog"], "True");
  EXPECT_TRUE(manager.IsPageConstrained(&data, &heavy));
  EXPECT_TRUE(manager.IsPageConstrained(&data, &tab));
  // "Plain" was reported too, but with action 5, which is neither dim nor hide, so it is not
  // collected.
  EXPECT_FALSE(manager.IsPageConstrained(&data, &plain));

  // An exception is not judged by the cover options.
  CSP_ExceptionElement exception("A4", "White", "Plain", "Millimeter", 0, 0, 0);
  exception.SetDuplex("None");
  CSP_CoverElement both("Both", "A4", "White", "Plain", "NoPrint", "Off", "Millimeter", 0, 0, 1, 0);
  // The paper here is the unlisted "Plain", so only the cover option "Both" can make this true.
  EXPECT_TRUE(manager.IsPageConstrained(&data, &both));
  EXPECT_FALSE(manager.IsPageConstrained(&data, &exception));
  exception.SetPaperType("Heavy");
  EXPECT_TRUE(manager.IsPageConstrained(&data, &exception));
  EXPECT_FALSE(manager.IsPageConstrained(&data, nullptr));
}

TEST_F(SPConstraintMgrTest, UndoCopyWithAConstrainedPageIsBlocked) {
  CSP_ListViewDisplayInfo model;
  model.Elements().push_back(std::make_unique<CSP_InsertElement>("After", "A4", "White", "Heavy", "Off",
                                                                 "Millimeter", 1, 2, 0, 0, 0));
  // The copy is taken after the "Heavy" insert is added, so the copy holds the page that gets
  // constrained below.
  model.SaveUndoCopy();
  model.SetLastOperation(5);
  // The shared lists are still empty here; the Update that follows is the only change before undo
  // is refused.
  EXPECT_TRUE(model.CanUndo(&data));
  CSPConstraintMgr::GetInstance()->Update(&data);
  EXPECT_TRUE(model.UndoCopyHasBlockedElement(&data));
  EXPECT_FALSE(model.CanUndo(&data));
}

}  // namespace
}  // namespace Qvpf
