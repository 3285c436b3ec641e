#include "marking/SglHandler.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "devdata/DdmItemNumbers.h"
#include "devdata/DeviceModelMgrDdm.h"
#include "pjl/PjlTestSupport.h"
#include "sigilane/stand.h"
#include "stand/machine.h"
#include "stand/modules.h"
#include "stand/paths.h"
#include "stand/script.h"
#include "stand/testing.h"
#include "storage/SglInfo.h"
#include "win/text.h"

namespace Qvpf {
namespace {

using ::testing::_;
using ::testing::An;
using ::testing::Return;
namespace Sgl = Stand::Sigilane;


class SglHandlerTest : public Stand::MachineTest {
 protected:
  // Leaves a state in which IsEnabled and Prepare succeed, so a test has to break only the one
  // thing it is about.
  void SetUp() override {
    Stand::MachineTest::SetUp();
    printer = PjlTest::InstallTestPrinter(Machine(), u"Marking Printer");
    ASSERT_NE(printer, nullptr);
    Stand::RegisterPseudoModule(u"qvsglstr", {});
    Stand::SetPseudoModuleResources(u"qvsglstr", Stand::ReadFile(SGL_STRINGS));
    // The string module is found in two steps: the default names the option "Strings", and that
    // option's "*Name:" names the module registered above. Prepare loads the product number from
    // it.
    model.keywords["*DefaultStringDLL:"] = "Strings";
    model.optionAttributes[{"RESDLL", "Strings", "*Name:"}] = "qvsglstr.dll";
    model.keywords["*CapSupport_ENABLE_SGL_INTERACTION:"] = "True";
    model.settings["PDLKind"] = "PCL";
    // These two settings read as 256 and 267, the values that Records() expects.
    model.settings["PaperSize"] = "SpecifySize";
    model.settings["OutputPaperSize"] = "SameAsPaperSize";
    // The handler gets the fixture's own object, so a test can preset the stored settings and see
    // what an edit left in them.
    ON_CALL(model.mock, GetDocumentMarkingInfo()).WillByDefault(Return(&info));
    Install();
    List("\"QV Test Driver\"");
    // The product speaks in external item numbers, so the device's 8 and 0x0106 are converted
    // before they are listed.
    Sgl::SetItemNumbers({MapDdmItemNumberToExternal(8), MapDdmItemNumberToExternal(0x0106)});
  }
  void TearDown() override {
    ClosePrinter(printer);
    Stand::MachineTest::TearDown();
  }
  // ASSERT_TRUE needs a function returning void and ends only this helper; the calling test goes
  // on after a failure.
  static void SetValue(const char* subKey, const char* name, const std::string& data) {
    ASSERT_TRUE(Sgl::SetMachineValue(subKey, name, data));
  }
  static void Install() { ASSERT_TRUE(Sgl::Install(SIGILANE_FILE, "")); }
  static void List(const std::string& data) {
    SetValue("SOFTWARE\\Kestrova\\Sigilane Basic\\PRINTERS", "TYPE_1", data);
  }
  // Every handle made was released and the library freed as often as loaded.
  static void ExpectBalanced() {
    EXPECT_EQ(Sgl::Loads(), Sgl::Frees());
    int creates = 0, releases = 0;
    for (const auto& c : Sgl::Calls()) {
      // rfind at position 0 is a test for a prefix, and its result adds 0 or 1 to the total.
      creates += c.rfind("CreateHandle", 0) == 0;
      releases += c.rfind("ReleaseHandle", 0) == 0;
    }
    EXPECT_EQ(creates, releases);
  }
  // The records as the call log writes them, in the order in which SetUp listed the items.
  std::string Records() const {
    return std::to_string(MapDdmItemNumberToExternal(8)) + "=256," +
           std::to_string(MapDdmItemNumberToExternal(0x0106)) + "=267";
  }

  HANDLE printer = nullptr;
  PjlTest::FakeModel model;
  CSglInfo info{nullptr};
};

TEST_F(SglHandlerTest, EnabledOnlyWithCapabilityProductAndListedDriver) {
  {
    CSglHandler handler(printer, model.get());
    EXPECT_TRUE(handler.IsEnabled());
  }
  List("\"Other Driver\"");
  {
    CSglHandler handler(printer, model.get());
    EXPECT_FALSE(handler.IsEnabled());
  }
  List("\"QV Test Driver\"");
  model.keywords["*CapSupport_ENABLE_SGL_INTERACTION:"] = "False";
  {
    CSglHandler handler(printer, model.get());
    EXPECT_FALSE(handler.IsEnabled());
  }
  model.keywords["*CapSupport_ENABLE_SGL_INTERACTION:"] = "True";
  // The capability and the driver list are good again, so only the missing library file can make
  // this last case fail.
  SetValue(Sigilane::kProductKey, Sigilane::kPathValue, "C:\\Nowhere\\Sigilane.dll");
  CSglHandler handler(printer, model.get());
  EXPECT_FALSE(handler.IsEnabled());
  // IsEnabled decides without calling a single function of the product, even in the case that
  // succeeds.
  EXPECT_TRUE(Sgl::Calls().empty());
}

TEST_F(SglHandlerTest, PrepareNamesTheLanguageOrMakesNoHandle) {
  for (auto [kind, pdl] : {std::pair<const char*, const char*>{"KTW", "LUMBRA"}, {"PCL", "PCLXL"}, {"TZGL", "TZGL"}}) {
    Sgl::ClearCalls();
    model.settings["PDLKind"] = kind;
    CSglHandler handler(printer, model.get());
    ASSERT_TRUE(handler.IsEnabled());
    uint32_t handle = handler.Prepare();
    // 0x5151 is 20817, the number that ReleaseHandle shows in the call logs below.
    EXPECT_EQ(handle, 0x5151u);
    handler.ReleaseProductHandle(handle);
    ASSERT_FALSE(Sgl::Calls().empty());
    EXPECT_EQ(Sgl::Calls().front(), std::string("CreateHandle(Marking Printer,QV Test Driver,") + pdl + ",1033)");
  }
  Sgl::ClearCalls();
  model.settings["PDLKind"] = "PS";
  CSglHandler handler(printer, model.get());
  // "PS" has no product language, so Prepare stops before CreateHandle and EditSettings turns the
  // missing handle into 2.
  EXPECT_EQ(handler.Prepare(), 0u);
  EXPECT_EQ(handler.EditSettings(nullptr), 2);
  EXPECT_TRUE(Sgl::Calls().empty());
  ExpectBalanced();
}

TEST_F(SglHandlerTest, EditSettingsStoresAConfirmedDialog) {
  CSglHandler handler(printer, model.get());
  ASSERT_TRUE(handler.IsEnabled());
  // The text has 11 characters, which is the size the product reports and the buffer length
  // DisplayUI must receive. The 1 is the marking switch, stored as "On".
  Sgl::SetDialogResult("NEWSETTINGS", 1);
  EXPECT_CALL(model.mock, SetValue(std::string("Sigilane"), std::string("On"))).WillOnce(Return(S_OK));
  EXPECT_EQ(handler.EditSettings(GetDesktopWindow()), 1);
  EXPECT_EQ(info.GetData(), std::vector<BYTE>({'N', 'E', 'W', 'S', 'E', 'T', 'T', 'I', 'N', 'G', 'S'}));
  // The whole order is fixed here. Nothing is stored yet, so the settings go over as null with
  // length 0, and "cleared" shows that the dialog's buffer was zeroed first.
  EXPECT_EQ(Sgl::Calls(), (std::vector<std::string>{"CreateHandle(Marking Printer,QV Test Driver,PCLXL,1033)",
                                                     "GetNumOfIDs", "GetIDList", "SetDriverSettings(" + Records() + ")",
                                                     "SetSGLSettings(null:0,null:0)", "GetSizeOfSettings",
                                                     "DisplayUI(window,11,cleared)", "ReleaseHandle(20817)"}));
  ::testing::Mock::VerifyAndClearExpectations(&model.mock);

  // A second edit hands the stored settings over; cancel stores nothing.
  Sgl::ClearCalls();
  Sgl::SetAnswer(Sigilane::kDisplayUI, 2);
  // Clearing the expectations above leaves the ON_CALL defaults in place, so the model still hands
  // out the same stored settings for this second edit.
  EXPECT_CALL(model.mock, SetValue(std::string("Sigilane"), An<const std::string&>())).Times(0);
  EXPECT_EQ(handler.EditSettings(GetDesktopWindow()), 2);
  EXPECT_EQ(Sgl::LastSettings(), info.GetData());
  EXPECT_EQ(info.GetData().size(), 11u);
  ExpectBalanced();
}

TEST_F(SglHandlerTest, EveryStopAfterTheHandleReleasesIt) {
  for (const char* name : {Sigilane::kSetDriverSettings, Sigilane::kSetSGLSettings, Sigilane::kGetSizeOfSettings}) {
    // All three answers are made good at the start of a round, so the failure set in the round
    // before does not carry over.
    Sgl::SetAnswer(Sigilane::kSetDriverSettings, 1);
    Sgl::SetAnswer(Sigilane::kSetSGLSettings, 1);
    Sgl::SetAnswer(Sigilane::kGetSizeOfSettings, 7);
    Sgl::ClearCalls();
    CSglHandler handler(printer, model.get());
    ASSERT_TRUE(handler.IsEnabled());
    // A size fails with -1, the two setters with 0. The comparison is of pointers, which works
    // because the list holds the same constants.
    Sgl::SetAnswer(name, name == Sigilane::kGetSizeOfSettings ? -1 : 0);
    EXPECT_EQ(handler.EditSettings(nullptr), 2) << name;
    EXPECT_EQ(Sgl::Calls().back(), "ReleaseHandle(20817)") << name;
    for (const auto& c : Sgl::Calls()) EXPECT_EQ(c.rfind("DisplayUI", 0), std::string::npos) << name;
    ExpectBalanced();
  }
}

TEST_F(SglHandlerTest, QueryChecksStoredSettingsOnly) {
  CSglHandler handler(printer, model.get());
  ASSERT_TRUE(handler.IsEnabled());
  // With nothing stored there is nothing to conflict, so the answer is 1 and CheckConflict is not
  // called.
  EXPECT_EQ(handler.Query(nullptr), 1);
  for (const auto& c : Sgl::Calls()) EXPECT_EQ(c.rfind("CheckConflict", 0), std::string::npos);
  info.SetData({1, 2, 3});
  Sgl::ClearCalls();
  // 0 differs from both of Query's own answers, 1 and -1, so it can only have come from the
  // product.
  Sgl::SetAnswer(Sigilane::kCheckConflict, 0);
  EXPECT_EQ(handler.Query(GetDesktopWindow()), 0);
  EXPECT_EQ(Sgl::Calls(), (std::vector<std::string>{"CreateHandle(Marking Printer,QV Test Driver,PCLXL,1033)",
                                                     "GetNumOfIDs", "GetIDList",
                                                     "CheckConflict(" + Records() + ";3;window)",
                                                     "ReleaseHandle(20817)"}));
  ExpectBalanced();
}

TEST_F(SglHandlerTest, OutputCountFromTheProduct) {
  CSglHandler handler(printer, model.get());
  ASSERT_TRUE(handler.IsEnabled());
  Sgl::SetOutputs(3);
  int count = 0;
  EXPECT_TRUE(handler.GetOutputCount({1, 2}, {}, count));
  EXPECT_EQ(count, 3);
  EXPECT_EQ(Sgl::LastSettings(), std::vector<BYTE>({1, 2}));
  EXPECT_EQ(Sgl::Calls()[1], "SetSGLSettings(blob:2,null:0)");
  // The reverse case: empty settings with application data must still give a count.
  EXPECT_TRUE(handler.GetOutputCount({}, {9}, count));
  EXPECT_EQ(Sgl::LastAppData(), std::vector<BYTE>({9}));
  // A preset of 7 shows that a failed query leaves the caller's count alone.
  count = 7;
  Sgl::SetAnswer(Sigilane::kGetNumOfOutputs, -1);
  EXPECT_FALSE(handler.GetOutputCount({1}, {}, count));
  EXPECT_EQ(count, 7);
  Sgl::SetAnswer(Sigilane::kSetSGLSettings, 0);
  EXPECT_FALSE(handler.GetOutputCount({1}, {}, count));
  ExpectBalanced();
}

TEST_F(SglHandlerTest, UnreadableSettingStopsTheSessionAndFails) {
  model.settings.erase("OutputPaperSize");
  const WORD paper = MapDdmItemNumberToExternal(8);
  const WORD output = MapDdmItemNumberToExternal(0x0106);
  // The unreadable item is listed first, so the second record shows that the session stops at once
  // and does not go on to a setting it could read.
  Sgl::SetItemNumbers({output, paper});
  CSglHandler handler(printer, model.get());
  ASSERT_TRUE(handler.IsEnabled());
  // Empties the debugger output, so that the later check sees only the line written by the
  // session.
  Stand::TakeDebugOutput();
  uint32_t handle = handler.Prepare();
  EXPECT_FALSE(handler.SglSession(handle));
  handler.ReleaseProductHandle(handle);
  // The message carries the device's item number 0106, not the external number the product listed.
  EXPECT_EQ(Stand::TakeDebugOutput(), u"Fail to access Driver Devmode from SGL. a_wFuncID = 0106\n");
  ASSERT_EQ(handler.Records().size(), 2u);
  EXPECT_EQ(handler.Records()[0].value, 0);
  EXPECT_EQ(handler.Records()[1].value, 0);  // not read
  EXPECT_EQ(handler.Records()[1].itemNumber, paper);  // the product's own number kept
  info.SetData({1});
  EXPECT_EQ(handler.Query(nullptr), -1);
  EXPECT_EQ(handler.EditSettings(nullptr), 2);
  ExpectBalanced();
}

TEST_F(SglHandlerTest, FailedCountOfRecordsIsAFailure) {
  CSglHandler handler(printer, model.get());
  ASSERT_TRUE(handler.IsEnabled());
  Sgl::SetAnswer(Sigilane::kGetNumOfIDs, -1);
  info.SetData({1});
  // The same failed session shows as -1 from Query and as 2 from EditSettings.
  EXPECT_EQ(handler.Query(nullptr), -1);
  EXPECT_EQ(handler.EditSettings(nullptr), 2);
  ExpectBalanced();
}

// Sizes a product gives past any real one: nothing is allocated for them,
// nothing is shown, and the handle is released.
TEST_F(SglHandlerTest, SizesPastTheBoundAreFailures) {
  info.SetData({1});
  // For each export, one answer is the largest int and one is just past the bound: 0x10000 is
  // 65,536 records where 65,535 are taken, and 0x100001 is one byte over the settings limit.
  const struct {
    const char* exportName;
    int answer;
  } cases[] = {
      {Sigilane::kGetNumOfIDs, 0x7FFFFFFF}, {Sigilane::kGetNumOfIDs, 0x10000},
      {Sigilane::kGetSizeOfSettings, 0x7FFFFFFF}, {Sigilane::kGetSizeOfSettings, 0x100001},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.exportName) + " " + std::to_string(c.answer));
    Sgl::SetAnswer(Sigilane::kGetNumOfIDs, 2);
    Sgl::SetAnswer(Sigilane::kGetSizeOfSettings, 11);
    Sgl::SetAnswer(c.exportName, c.answer);
    Sgl::ClearCalls();
    CSglHandler handler(printer, model.get());
    ASSERT_TRUE(handler.IsEnabled());
    EXPECT_NO_THROW(EXPECT_EQ(handler.EditSettings(GetDesktopWindow()), 2));
    // Query never asks for the size of the settings, so only the record counts can make it fail.
    if (c.exportName == Sigilane::kGetNumOfIDs) {
      EXPECT_NO_THROW(EXPECT_EQ(handler.Query(GetDesktopWindow()), -1));
    }
    for (const auto& call : Sgl::Calls()) EXPECT_EQ(call.rfind("DisplayUI", 0), std::string::npos);
    EXPECT_EQ(info.GetData(), std::vector<BYTE>({1}));
    ExpectBalanced();
  }
  // The largest settings block taken is allocated and shown.
  Sgl::SetAnswer(Sigilane::kGetNumOfIDs, 2);
  // 0x100000 is 1,048,576, exactly the limit, and the same number appears in the DisplayUI call.
  Sgl::SetAnswer(Sigilane::kGetSizeOfSettings, 0x100000);
  Sgl::SetAnswer(Sigilane::kDisplayUI, 2);
  CSglHandler handler(printer, model.get());
  ASSERT_TRUE(handler.IsEnabled());
  EXPECT_EQ(handler.EditSettings(nullptr), 2);
  // The last call is the release, so the dialog is the one before it.
  EXPECT_EQ(Sgl::Calls()[Sgl::Calls().size() - 2], "DisplayUI(null,1048576,cleared)");
}

// A refused list of items names no setting: the session fails as the render
// side's does, and no driver settings or check reach the product.
TEST_F(SglHandlerTest, ARefusedItemListIsAFailure) {
  CSglHandler handler(printer, model.get());
  ASSERT_TRUE(handler.IsEnabled());
  Sgl::SetAnswer(Sigilane::kGetIDList, 0);
  info.SetData({1});
  EXPECT_EQ(handler.Query(nullptr), -1);
  EXPECT_EQ(handler.EditSettings(nullptr), 2);
  // The log was not cleared between the two operations, so this covers the calls of both.
  for (const auto& call : Sgl::Calls()) {
    EXPECT_EQ(call.rfind("CheckConflict", 0), std::string::npos);
    EXPECT_EQ(call.rfind("SetDriverSettings", 0), std::string::npos);
  }
  ExpectBalanced();
}

// The marking set is the device's own set with its two adapters in front,
// built at the first session and kept for the next ones.
TEST_F(SglHandlerTest, TheAdapterSetIsBuiltOnceForTheHandler) {
  CSglHandler handler(printer, model.get());
  ASSERT_TRUE(handler.IsEnabled());
  // Neither the constructor nor IsEnabled builds the set; the first session with records does.
  EXPECT_EQ(handler.Adapters(), nullptr);
  const uint32_t handle = handler.Prepare();
  ASSERT_NE(handle, 0u);
  EXPECT_TRUE(handler.SglSession(handle));
  ASSERT_NE(handler.Adapters(), nullptr);
  // A general dispatcher over the same model gives the count to compare with: the two marking
  // adapters replace two general ones, so the totals agree.
  CDdmItemDispatcher device(*model.get());
  device.EnsureAdapters();
  const size_t built = handler.Adapters()->GetAdapterCount();
  EXPECT_EQ(built, device.GetAdapterCount());
  // Each session starts its records anew but keeps the adapters, so two more must leave the count
  // unchanged.
  EXPECT_TRUE(handler.SglSession(handle));
  EXPECT_TRUE(handler.SglSession(handle));
  EXPECT_EQ(handler.Adapters()->GetAdapterCount(), built);
  handler.ReleaseProductHandle(handle);
  ExpectBalanced();
}

}  // namespace
}  // namespace Qvpf
