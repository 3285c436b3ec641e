/*
 * Checks the two paper-size adapters of the marking set against a fake device model, first alone
 * through GetInt and then inside a dispatcher. The fixture builds a fresh adapter for each read,
 * so a test steers the answer by editing the model's settings, option attributes and option lists
 * between reads. The last test sets the marking dispatcher against the device's general one, by
 * adapter count and by which adapter answers an item.
 */
#include "marking/SglAdapters.h"

#include <gtest/gtest.h>

#include "devdata/DdmAdpt_Tray.h"
#include "devdata/DeviceModelMgrDdm.h"
#include "marking/SglHandler.h"
#include "pjl/PjlTestSupport.h"
#include "stand/testing.h"

namespace Qvpf {
namespace {

using ::testing::_;
using ::testing::An;
using ::testing::Invoke;
using ::testing::Return;

class SglAdaptersTest : public Stand::MachineTest {
 protected:
  LONG PaperValue(HRESULT expected) {
    CDdmAdpt_PaperSizeForSGL adapter(*model.get());
    // The preset -7 comes back when GetInt fails without writing, so a case checks the result code
    // and the untouched output together.
    LONG value = -7;
    EXPECT_EQ(adapter.GetInt(nullptr, 0, 8, &value), expected);
    return value;
  }
  LONG OutputValue(HRESULT expected) {
    CDdmAdpt_OutputPaperSizeForSGL adapter(*model.get());
    LONG value = -7;
    EXPECT_EQ(adapter.GetInt(nullptr, 0, 0x0106, &value), expected);
    return value;
  }
  PjlTest::FakeModel model;
};

TEST_F(SglAdaptersTest, PaperSizeAnswersTheMapOrTheCustomSize) {
  EXPECT_EQ(PaperValue(S_OK), 256);  // unreadable
  model.settings["PaperSize"] = "SpecifySize";
  // The map value 9 must not win here: a custom size answers 256 even when its option has a map
  // entry.
  model.optionAttributes[{"PaperSize", "SpecifySize", "*DdmMap:"}] = "9";
  EXPECT_EQ(PaperValue(S_OK), 256);
  model.settings["PaperSize"] = "A4";
  EXPECT_EQ(PaperValue(S_OK), 256);  // no "*DdmMap:"
  // Prefixed hex and signed decimal are both read, so "0XfF" gives 255 and "-3" gives -3. The
  // whole text must be a number that fits: "12a" fails for its tail, "0x123456789" for needing
  // more than 32 bits, "0x" and "+" for having no digits.
  struct Case {
    const char* map;
    HRESULT hr;
    LONG value;
  } cases[] = {{"0x10", S_OK, 16},       {"0XfF", S_OK, 255},      {"12", S_OK, 12},
               {"-3", S_OK, -3},         {"12a", E_FAIL, -7},      {"0x1g", E_FAIL, -7},
               {"0x123456789", E_FAIL, -7}, {"99999999999", E_FAIL, -7}, {"", E_FAIL, -7},
               {"0x", E_FAIL, -7},       {"+", E_FAIL, -7}};
  for (const Case& c : cases) {
    model.optionAttributes[{"PaperSize", "A4", "*DdmMap:"}] = c.map;
    EXPECT_EQ(PaperValue(c.hr), c.value) << c.map;
  }
  EXPECT_EQ(E_FAIL, HRESULT(0x80004005));
}

TEST_F(SglAdaptersTest, OutputPaperSizeOfTheMarkingProduct) {
  EXPECT_EQ(OutputValue(E_FAIL), -7);  // unreadable
  model.settings["OutputPaperSize"] = "SameAsPaperSize";
  EXPECT_EQ(OutputValue(S_OK), 267);
  // A registered form (10000 or more) becomes 262; a paper keeps its number.
  ON_CALL(model.mock, GetOptionList(An<const std::string&>(), An<std::vector<std::string>&>(), An<DWORD>()))
      .WillByDefault(Invoke([](const std::string&, std::vector<std::string>& list, DWORD kind) {
        if (kind == 1) list = {"A4"};
        if (kind == 8) list = {"MyForm"};
        return S_OK;
      }));
  model.optionAttributes[{"PaperSize", "A4", "*DdmMap:"}] = "9";
  model.settings["OutputPaperSize"] = "A4";
  EXPECT_EQ(OutputValue(S_OK), 9);
  model.settings["OutputPaperSize"] = "MyForm";
  EXPECT_EQ(OutputValue(S_OK), 262);
  // "KTW" without fit-to-page is the same as the paper size, whatever else.
  model.settings["PDLKind"] = "KTW";
  model.settings["FitToNewPage"] = "Off";
  EXPECT_EQ(OutputValue(S_OK), 267);
  model.settings["FitToNewPage"] = "On";
  EXPECT_EQ(OutputValue(S_OK), 262);
  // PCL with fit-to-page off still answers 262, so the 267 above depends on the KTW kind and not
  // on the page setting alone.
  model.settings["PDLKind"] = "PCL";
  model.settings["FitToNewPage"] = "Off";
  EXPECT_EQ(OutputValue(S_OK), 262);
}

TEST_F(SglAdaptersTest, MarkingSetLeadsWithItsOwnAdaptersAndIsBuiltOnce) {
  model.settings["PDLKind"] = "PCL";
  model.keywords["*ModelID:"] = "0x7BF";
  CDdmItemDispatcher device(*model.get());
  device.EnsureAdapters();
  CDdmItemDispatcher marking(*model.get());
  // Both go in before EnsureAdapters, because the adapter registered first keeps an item when a
  // general one would answer it too.
  marking.AddAdapter(std::make_unique<CDdmAdpt_PaperSizeForSGL>(*model.get()));
  marking.AddAdapter(std::make_unique<CDdmAdpt_OutputPaperSizeForSGL>(*model.get()));
  marking.EnsureAdapters(DdmAdapterSet::DocumentMarking);
  // Two of its own in place of the output and slot-guide paper sizes.
  EXPECT_EQ(marking.GetAdapterCount(), device.GetAdapterCount());
  EXPECT_NE(dynamic_cast<CDdmAdpt_PaperSizeForSGL*>(marking.FindAdapter(8)), nullptr);
  EXPECT_NE(dynamic_cast<CDdmAdpt_OutputPaperSizeForSGL*>(marking.FindAdapter(0x0106)), nullptr);
  EXPECT_EQ(dynamic_cast<CDdmAdpt_OutputPaperSizeForSGL*>(device.FindAdapter(0x0106)), nullptr);
  EXPECT_NE(dynamic_cast<CDdmAdpt_TrayModuleSelect_Kisyu*>(marking.FindAdapter(4357)), nullptr);
  const size_t built = marking.GetAdapterCount();
  marking.EnsureAdapters(DdmAdapterSet::DocumentMarking);
  EXPECT_EQ(marking.GetAdapterCount(), built);
}

}  // namespace
}  // namespace Qvpf
