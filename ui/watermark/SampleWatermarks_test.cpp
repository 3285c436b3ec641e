// The sample printer's watermark settings and predefined list, read from its
// description as the stores read them.
#include <gtest/gtest.h>

#include "WaterMarkPreDef.h"
#include "WatermarkInfo.h"
#include "WatermarkTestSupport.h"
#include "description/DxdAccess.h"
#include "description/DxdLoader.h"
#include "stand/spooler.h"
#include "stand/testing.h"
#include "util/StringUtil.h"

namespace {

using namespace Qvpf;
using namespace Qvpf::Watermarks;
using namespace Qvpf::Watermarks::Testing;

// Installs the sample printer in the stand's spooler and answers the three description queries of
// data from that printer's own description, where WaterMarkPreDefTest fills the model by hand.
// What Load writes still lands in model, and the tests check it there.
class SampleWatermarksTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    Stand::MachineTest::SetUp();
    // The lists sit in a static map and would otherwise outlast the test that made them.
    CWaterMarkPreDef::ResetInstances();
    Stand::PrinterInstall install;
    install.name = u"QV Sample";
    install.driverFolder = QV_SAMPLE_PRINTER_DIR;
    ASSERT_EQ(Stand::InstallPrinter(install), 0u);
    // OpenPrinterW takes a non-const pointer, hence the local copy of the name.
    std::u16string name = install.name;
    ASSERT_TRUE(OpenPrinterW(reinterpret_cast<LPWSTR>(name.data()), &printer, nullptr));
    description = CDXDSingleton::GetInstance()->GetDescription(printer);
    ASSERT_NE(description, nullptr);
    using ::testing::_;
    using S = const std::string&;
    // The feature is looked up from a null parent, then its options are read from the node found.
    // These option keywords become the entries that the constructor of CWaterMarkPreDef goes
    // through.
    ON_CALL(data, EnumOptions(_, _, _)).WillByDefault([this](S f, std::vector<std::string>& out, DWORD) {
      DxdNode node;
      if (!CDXDAccess(description).FindChildByValue(nullptr, "*Feature:", f, node)) return E_FAIL;
      return CDXDAccess(description).GetValues(&node, "*Option:", out) ? S_OK : E_FAIL;
    });
    // Goes down from feature to option to keyword. A keyword without values fails like a missing
    // one, which sends GetEntryValue on to the setting's default.
    ON_CALL(data, GetOptionAttributeList(_, _, _, _))
        .WillByDefault([this](S f, S o, S k, std::vector<std::string>& out) {
          DxdNode feature, option;
          CDXDAccess access(description);
          if (!access.FindChildByValue(nullptr, "*Feature:", f, feature) ||
              !access.FindChildByValue(&feature, "*Option:", o, option) || !access.GetValues(&option, k, out) ||
              out.empty())
            return E_FAIL;
          return S_OK;
        });
    // GetEntryValue asks for DefaultOption without star and colon, while the description's keyword
    // carries both, so this one name is translated and others pass unchanged.
    ON_CALL(data, GetFeatureAttributeList(_, _, _)).WillByDefault([this](S f, S k, std::vector<std::string>& out) {
      DxdNode feature;
      CDXDAccess access(description);
      if (!access.FindChildByValue(nullptr, "*Feature:", f, feature) ||
          !access.GetValues(&feature, k == "DefaultOption" ? "*DefaultOption:" : k, out) || out.empty())
        return E_FAIL;
      return S_OK;
    });
  }
  void TearDown() override {
    CWaterMarkPreDef::ResetInstances();
    if (printer) ClosePrinter(printer);
    Stand::MachineTest::TearDown();
  }

  HANDLE printer = nullptr;
  CDeviceDescription_PlugIn_bin* description = nullptr;
  // Must stay ahead of data, which is built from it: members are initialized in the order they are
  // declared.
  Model model;
  FakeData data{model};
};

TEST_F(SampleWatermarksTest, PredefinedListGivesThreeWatermarksWithTheirFonts) {
  CWaterMarkPreDef predef(&data);
  EXPECT_EQ(predef.GetNames(), (std::vector<std::u16string>{u"Draft", u"Confidential", u"Printed"}));
  ASSERT_EQ(predef.Load(&data, u"Draft"), S_OK);
  EXPECT_EQ(model.narrow["wmBorder"], "Circle");
  EXPECT_EQ(model.ints["wmAngle"], 45);
  LOGFONTW font;
  // Five 4-byte numbers, eight single bytes and 32 two-byte face characters: 20 + 8 + 64 = 92.
  ASSERT_EQ(model.binary["wmLogfont"].size(), 92u);
  std::memcpy(&font, model.binary["wmLogfont"].data(), 92);
  EXPECT_EQ(font.lfWeight, 700);
  EXPECT_EQ(font.lfClipPrecision, 16);
  // 34 is VARIABLE_PITCH (2) and FF_SWISS (32) joined as flags by ParseFlags.
  EXPECT_EQ(font.lfPitchAndFamily, 34);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(font.lfFaceName)), u"DejaVu Sans");

  // Keywords an entry leaves out take the settings' defaults.
  ASSERT_EQ(predef.Load(&data, u"Confidential"), S_OK);
  EXPECT_EQ(model.narrow["wmRepeatOnWholePage"], "Off");
  EXPECT_EQ(model.narrow["wmTimeFormat"], "DateAndTime");
  EXPECT_EQ(model.ints["wmScale"], 100);
  ASSERT_EQ(predef.Load(&data, u"Printed"), S_OK);
  EXPECT_EQ(model.narrow["wmType"], "TimeStamp");
  EXPECT_EQ(model.ints["wmHorizontal"], -50);

  // What the list set reads back as one record.
  FakeManager manager(model);
  // The manager is built on the same model, so the record shows Printed, the last of the three
  // loads.
  CWatermarkInfo info(&manager);
  WatermarkRecord record;
  ASSERT_TRUE(info.GetInfo(&record));
  EXPECT_EQ(record.type, kTypeTimeStamp);
  EXPECT_EQ(record.timeFormat, 3);
  EXPECT_EQ(record.position, 8);
  EXPECT_NE(record.text[0], 0);
}

// CWaterMarkUserDef::GetMaxCount takes one off the number of Watermark options, so the sample's
// six options let the user keep five watermarks.
TEST_F(SampleWatermarksTest, WatermarkOptionsBoundTheUserList) {
  std::vector<std::string> options;
  ASSERT_EQ(data.EnumOptions("Watermark", options, 0), S_OK);
  EXPECT_EQ(options.size(), 6u);  // five of the user's own
  options.clear();
  ASSERT_EQ(data.EnumOptions("WatermarkOptions", options, 0), S_OK);
  EXPECT_EQ(options, (std::vector<std::string>{"Transparency", "Background"}));
}

}  // namespace
