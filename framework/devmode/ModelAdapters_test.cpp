/*
 * Runs the adapters against real device models built from small feature descriptions. One test
 * reads and writes public device-mode fields through CDMLiteAccess, the other compares the private
 * dump text for two PDL kinds.
 */
#include "devmode/ModelAdapters.h"

#include <cstring>
#include <sstream>

#include "devmode/DevmodeTestSupport.h"
#include "devmode/PrivateDevmode.h"
#include "model/DeviceModel_PlugIn.h"

namespace {

using namespace Qvpf;
using QvpfTest::Feature;

// Installs the public model maker before each test, so that CDMLiteAccess objects created later
// can use it.
class ModelAdaptersTest : public QvpfTest::DevmodeTest {
 protected:
  void SetUp() override {
    DevmodeTest::SetUp();
    InstallPublicDevmodeModel();
  }
};

TEST_F(ModelAdaptersTest, LiteAccessReadsAndSetsPublicFieldsThroughTheModel) {
  Install(Feature("Copies", "*OEMDataType: OEMDM_MUST\n*DataType: WORD\n*Option: 1\n") +
          Feature("ColorMode", "*OEMDataType: PUBDM\n*Option: Mono\n*Option: Color\n"));
  DEVMODEW dm;
  std::memset(&dm, 0, sizeof dm);
  dm.dmSize = sizeof dm;
  // In the public field, 1 is monochrome and 2 is colour; the checks below expect "Mono" and
  // "Color" for them.
  dm.dmColor = 1;
  std::vector<BYTE> record(32, 0);
  WriteFreshHeader(record.data(), 32, false);
  CDMLiteAccess a(printer_, description_, &dm, record.data(), nullptr);
  ASSERT_TRUE(a.Init());
  EXPECT_EQ(a.SetIntValue("Copies", 3), S_OK);
  EXPECT_EQ(dm.dmCopies, 3);
  EXPECT_EQ(record[28], 0);  // the public field took it
  LONG copies = 0;
  EXPECT_EQ(a.GetIntValue("Copies", copies), S_OK);
  EXPECT_EQ(copies, 3);
  std::string option;
  EXPECT_EQ(a.GetValue("ColorMode", option), S_OK);
  EXPECT_EQ(option, "Mono");
  EXPECT_EQ(a.SetValue("ColorMode", "Color"), S_OK);
  EXPECT_EQ(dm.dmColor, 2);
  std::vector<std::string> options;
  // The installed description has no Duplex feature, so these names cannot come from it.
  EXPECT_EQ(a.GetOptionList("Duplex", options), S_OK);  // the public model's own list
  EXPECT_EQ(options, (std::vector<std::string>{"None", "DuplexLongEdge", "DuplexShortEdge"}));
}

TEST_F(ModelAdaptersTest, PrivateDumpOverThePlugInModel) {
  const std::string common =
      Feature("OutputBin",
              "*OEMDataType: TEMPORARY\n*InputType: PickOne\n*DefaultOption: MainBin1\n*Option: MainBin1\n") +
      Feature("OutputColor",
              "*OEMDataType: TEMPORARY\n*InputType: PickOne\n*DefaultOption: Gray\n*Option: Gray\n*Option: Color\n") +
      Feature("BypassPaperType",
              "*OEMDataType: TEMPORARY\n*InputType: PickOne\n*DefaultOption: Plain\n*Option: Plain\n");
  for (const char* pdl : {"PS", "PCL"}) {
    // Each pass starts from a reset state, so the maker installed in SetUp is installed again.
    Stand::ResetAll();
    InstallPublicDevmodeModel();
    Install(common + Feature("PDLKind", std::string("*OEMDataType: TEMPORARY\n*InputType: PickOne\n*DefaultOption: ") +
                                            pdl + "\n*Option: " + pdl + "\n"));
    CDeviceModel_PlugIn model(description_, nullptr, printer_);
    std::ostringstream out;
    LogPrivateDevmode(out, model);
    // OutputMethod is left out of the description on purpose: the dump must report it as failed
    // and still go on to OutputColor.
    std::string want =
        "<PrivateDevmode>\nOutputBin                =  MainBin1\nFailed to get the setting of OutputMethod\n"
        "OutputColor              =  Gray\n";
    // The bypass paper type is expected for PCL but not for PS, although both descriptions contain
    // the feature.
    if (std::string(pdl) != "PS") want += "BypassPaperType          =  Plain\n";
    EXPECT_EQ(out.str(), want) << pdl;
    ClosePrinter(printer_);
    // Cleared so that the closed handle does not stay in the fixture for the next pass.
    printer_ = nullptr;
  }
}

}  // namespace
