/*
 * Checks how a driver's customisation state and its per-feature flags are worked out from a mocked
 * device-model manager, a table of description values or the printer data of an installed printer.
 * Tests build the info object with a chosen set of sources and null for the rest, then compare its
 * answers. The state tests also cover which source and keyword count first, and a round trip in
 * which one object stores the state and another without a source reads it back.
 */
#include "devmode/Customize.h"

#include <map>
#include <tuple>

#include "model/MockDeviceModelMgr.h"
#include "stand/spooler.h"
#include "stand/testing.h"
#include "util/PrinterUtil.h"

namespace {

using namespace Qvpf;
using ::testing::_;
using ::testing::DoAll;
using ::testing::NiceMock;
using ::testing::Return;
using ::testing::SetArgReferee;

// The device-mode value access as a table of description values.
class FakeLookup : public IDMLiteLookup {
 public:
  std::map<std::string, std::string> globals;
  std::map<std::pair<std::string, std::string>, std::vector<std::string>> features;
  HRESULT GetGlobalAttribute(const std::string& keyword, std::string& value) override {
    auto it = globals.find(keyword);
    if (it == globals.end()) return E_FAIL;
    value = it->second;
    return S_OK;
  }
  HRESULT GetFeatureAttribute(const std::string& feature, const std::string& keyword,
                              std::vector<std::string>& values) override {
    auto it = features.find({feature, keyword});
    if (it == features.end()) return E_FAIL;
    // Appends, as CDMLiteAccess does, so a caller that reuses its list keeps the earlier values in
    // front.
    values.insert(values.end(), it->second.begin(), it->second.end());
    return S_OK;
  }
};

// Each row parses its texts in order into one state. NotChange gives 6 because it sets 4 and also
// 2, None replaces whatever was set by 1, and DefaultOption after None gives 3 because the bit of
// None stays. A different case or a trailing space leaves the flags at 0.
TEST(CustomizeStateTest, ParseIsExactAndNoneResets) {
  const std::tuple<std::vector<std::string>, WORD> cases[] = {
      {{"DefaultOption"}, 2},        {{"NotChange"}, 6},         {{"None"}, 1},
      {{"NotChange", "None"}, 1},    {{"None", "DefaultOption"}, 3}, {{"notchange"}, 0},
      {{"DefaultOption "}, 0},       {{""}, 0},
  };
  for (const auto& [texts, flags] : cases) {
    CCustomizeState state;
    for (const auto& t : texts) state.Parse(t);
    EXPECT_EQ(state.GetFlags(), flags) << texts.front();
  }
}

// A non-empty identifier decides first, so "X1" with the mark "False" still gives 1. An empty or
// absent one leaves it to the mark, which counts in the exact spelling "True". The state is known
// in every row, even when neither keyword exists, because there is a source to ask.
TEST(DriverCustomizeTest, StateFromTheDescription) {
  struct Case {
    const char* pdctid;  // null: no such keyword
    const char* mark;
    DWORD state;
  };
  const Case cases[] = {
      {"X1", nullptr, 1}, {"X1", "False", 1}, {"", "True", 2},    {nullptr, "True", 2},
      {nullptr, "true", 0}, {"", "", 0},      {nullptr, nullptr, 0},
  };
  for (const auto& c : cases) {
    FakeLookup lookup;
    // A null leaves the keyword out of the table, so the lookup fails, while an empty text is
    // found and empty.
    if (c.pdctid) lookup.globals["*PDCTID:"] = c.pdctid;
    if (c.mark) lookup.globals["*CustomizedDriver:"] = c.mark;
    CDriverCustomizeInfo info(nullptr, &lookup, nullptr);
    bool known = false;
    EXPECT_EQ(info.IsCustomizedDriver(&known), c.state != 0);
    EXPECT_TRUE(known);
    EXPECT_EQ(info.GetState(), c.state) << (c.pdctid ? c.pdctid : "-") << " " << (c.mark ? c.mark : "-");
  }
}

// The lookup holds an identifier that would give state 1, so the 2 shows that a failing manager is
// not backed up by the lookup. WillOnce allows one call for each keyword, so a second load by the
// repeated question would fail the test.
TEST(DriverCustomizeTest, ManagerIsAskedBeforeTheValueAccess) {
  NiceMock<MockDeviceModelMgr> manager;
  FakeLookup lookup;
  lookup.globals["*PDCTID:"] = "FromLookup";
  EXPECT_CALL(manager, GetGlobalAttribute("*PDCTID:", ::testing::An<std::string&>())).WillOnce(Return(E_FAIL));
  EXPECT_CALL(manager, GetGlobalAttribute("*CustomizedDriver:", ::testing::An<std::string&>()))
      .WillOnce(DoAll(SetArgReferee<1>("True"), Return(S_OK)));
  CDriverCustomizeInfo info(&manager, &lookup, nullptr);
  EXPECT_TRUE(info.IsCustomizedDriver(nullptr));
  EXPECT_EQ(info.GetState(), 2u);
  EXPECT_TRUE(info.IsCustomizedDriver(nullptr));  // loaded once
}

class CustomizePrinterTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    std::string src = Machine() + "/driver-source";
    Stand::WriteFile(src + "/driver.ini", "[Driver]\nName=QV Cust Driver\nDriver=qvgr.dll\nConfigFile=qvui.dll\n");
    for (const char* f : {"qvgr.dll", "qvui.dll"}) Stand::WriteFile(src + "/" + f, f);
    Stand::PrinterInstall p;
    p.name = u"QV Cust";
    p.driverFolder = src;
    ASSERT_EQ(Stand::InstallPrinter(p), DWORD(ERROR_SUCCESS));
    // Writing printer data needs administer access to the printer, which a null defaults argument
    // would not ask for.
    PRINTER_DEFAULTSW d{nullptr, nullptr, PRINTER_ALL_ACCESS};
    std::u16string name = p.name;
    ASSERT_TRUE(OpenPrinterW(name.data(), &printer_, &d));
  }
  void TearDown() override {
    // An ASSERT that fails in SetUp still leads here, possibly with a null handle. The handle is
    // closed before the base class tears down the machine it belongs to.
    if (printer_) ClosePrinter(printer_);
    MachineTest::TearDown();
  }
  HANDLE printer_ = nullptr;
};

TEST_F(CustomizePrinterTest, WithoutSourceThePrinterDataAnswers) {
  CDriverCustomizeInfo none(nullptr, nullptr, nullptr);
  // Starts as true so that the false below must have been written by the call.
  bool known = true;
  EXPECT_FALSE(none.IsCustomizedDriver(&known));
  EXPECT_FALSE(known);
  EXPECT_FALSE(none.StoreState());

  CDriverCustomizeInfo info(nullptr, nullptr, printer_);
  EXPECT_FALSE(info.IsCustomizedDriver(&known));
  EXPECT_FALSE(known);
  // Still unknown, so the next question reads again.
  ASSERT_TRUE(SetPrinterDataDword(printer_, u"", u"CustomizedDriver", 1));
  EXPECT_TRUE(info.IsCustomizedDriver(&known));
  EXPECT_TRUE(known);
  EXPECT_EQ(info.GetState(), 1u);
}

// StoreState is called with no earlier question, so it has to load the state from the description
// itself before it writes.
TEST_F(CustomizePrinterTest, StoreStateWritesTheDescriptionsAnswer) {
  FakeLookup lookup;
  lookup.globals["*CustomizedDriver:"] = "True";
  CDriverCustomizeInfo described(nullptr, &lookup, printer_);
  EXPECT_TRUE(described.StoreState());
  DWORD type = 0, value = 0, needed = 0;
  ASSERT_EQ(GetPrinterDataExW(printer_, u"PrinterDriverData", u"CustomizedDriver", &type,
                              reinterpret_cast<BYTE*>(&value), 4, &needed),
            DWORD(ERROR_SUCCESS));
  EXPECT_EQ(type, DWORD(REG_DWORD));
  EXPECT_EQ(value, 2u);

  // With no manager and no lookup, the 2 has to come from the printer data.
  CDriverCustomizeInfo reader(nullptr, nullptr, printer_);
  EXPECT_TRUE(reader.IsCustomizedDriver(nullptr));
  EXPECT_EQ(reader.GetState(), 2u);
}

TEST(CustomizeInfoTest, FeatureFlagsThroughTheValueAccess) {
  FakeLookup lookup;
  lookup.features[{"Duplex", "*CustomizeFlag:"}] = {"NotChange"};
  lookup.features[{"Duplex", "*DefaultOption:"}] = {"LongEdge", "Other"};
  lookup.features[{"Staple", "*CustomizeFlag:"}] = {"DefaultOption"};
  lookup.features[{"Staple", "*DefaultOption:"}] = {"Left"};
  lookup.features[{"Color", "*CustomizeFlag:"}] = {"None"};
  lookup.features[{"Color", "*DefaultOption:"}] = {"Auto"};
  CCustomizeInfo info(nullptr, &lookup);

  EXPECT_TRUE(info.IsNotChange("Duplex"));
  EXPECT_TRUE(info.IsDefaultOptionCustomized("Duplex"));
  EXPECT_FALSE(info.IsNotChange("Staple"));
  EXPECT_TRUE(info.IsDefaultOptionCustomized("Staple"));
  EXPECT_FALSE(info.IsNotChange("Color"));
  EXPECT_FALSE(info.IsDefaultOptionCustomized("Color"));
  EXPECT_FALSE(info.IsDefaultOptionCustomized("Unflagged"));

  std::string option;
  EXPECT_TRUE(info.GetDefaultOption("Duplex", option));  // "DefaultOption" asks "*DefaultOption:"
  EXPECT_EQ(option, "LongEdge");
  EXPECT_TRUE(info.IsFixedDefault("Duplex", "LongEdge"));
  EXPECT_FALSE(info.IsFixedDefault("Duplex", "Other"));
  EXPECT_FALSE(info.IsFixedDefault("Staple", "Left"));  // customised but changeable
  EXPECT_FALSE(info.IsCustomizedDefault("Duplex", "LongEdge"));  // needs the manager

  CCustomizeInfo nothing(nullptr, nullptr);
  std::vector<std::string> values;
  EXPECT_EQ(nothing.GetKeywordValues("Duplex", "*CustomizeFlag:", values), E_FAIL);
  std::string text;
  EXPECT_EQ(nothing.GetDescriptionValue("*PDCTID:", text), E_FAIL);
  EXPECT_FALSE(nothing.IsNotChange("Duplex"));
}

TEST(CustomizeInfoTest, ManagerAnswersDefaultAndCurrentOption) {
  NiceMock<MockDeviceModelMgr> manager;
  ON_CALL(manager, GetFeatureAttribute("Duplex", "*CustomizeFlag:", _))
      .WillByDefault(DoAll(SetArgReferee<2>(std::vector<std::string>{"NotChange"}), Return(S_OK)));
  ON_CALL(manager, GetFeatureAttribute("Duplex", "DefaultOption", _))
      .WillByDefault(DoAll(SetArgReferee<2>(std::vector<std::string>{"LongEdge"}), Return(S_OK)));
  // Captured by reference below, so assigning to it later changes what the manager reports as
  // selected.
  std::string current = "LongEdge";
  ON_CALL(manager, GetValue("Duplex", ::testing::An<std::string&>()))
      .WillByDefault([&](const std::string&, std::string& value) {
        value = current;
        return S_OK;
      });
  CDriverCustomizeInfo info(&manager, nullptr, nullptr);
  EXPECT_TRUE(info.IsFixedDefault("Duplex", "LongEdge"));
  EXPECT_TRUE(info.IsCustomizedDefault("Duplex", "LongEdge"));
  EXPECT_FALSE(info.IsCustomizedDefault("Duplex", "ShortEdge"));
  // Being the customised default and being selected now fall apart: LongEdge is the default but
  // not selected, ShortEdge the reverse, and neither passes.
  current = "ShortEdge";  // the user chose another option
  EXPECT_FALSE(info.IsCustomizedDefault("Duplex", "LongEdge"));
  EXPECT_FALSE(info.IsCustomizedDefault("Duplex", "ShortEdge"));
}

}  // namespace
