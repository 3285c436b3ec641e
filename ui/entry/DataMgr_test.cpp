/*
 * Checks how CDataMgr routes and reshapes calls, with mocks in place of the device model and the
 * constraint handler and a hand-written fake in place of the PostScript core. The fixture wires up
 * the two mocks but not the core, so a test that wants the core's path sets it itself and the
 * other tests see the behaviour without one. The fake records the bytes it is sent, which lets the
 * tests compare the memory block byte by byte. Further tests cover the splitting of icon values
 * and a setting change that the constraint action refuses.
 */
#include "entry/DataMgr.h"

#include <gmock/gmock.h>

#include <cstring>

#include "constraints/ConstraintAction.h"
#include "constraints/Constraint.h"
#include "constraints/CstDMM.h"
#include "constraints/CstMessage.h"
#include "constraints/MockCstHandler.h"
#include "model/MockDeviceModelMgr.h"
#include "stand/script.h"
#include "stand/testing.h"

namespace {

using namespace Qvpf;
using ::testing::_;
using ::testing::An;
using ::testing::DoAll;
using ::testing::Invoke;
using ::testing::NiceMock;
using ::testing::Return;
using ::testing::SetArgPointee;
using ::testing::StrictMock;

// Stands in for the PostScript core. SetOptions is the one call that records and succeeds; the
// other driver calls answer E_NOTIMPL, so code that strays to them gets a failure. The reference
// counts are constant because the fixture owns the object as a plain member.
struct FakeCoreUI : IPrintCoreUI2 {
  std::string sent;
  DWORD flags = 0;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE DrvGetDriverSetting(PVOID, PCSTR, PVOID, DWORD, PDWORD, PDWORD) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE DrvUpgradeRegistrySetting(HANDLE, PCSTR, PCSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DrvUpdateUISetting(PVOID, PVOID, DWORD, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetOptions(POEMUIOBJ, DWORD, PCSTR, DWORD, PSTR, DWORD, PDWORD) override {
    return E_NOTIMPL;
  }
  // The buffer contains embedded zeros, so it is copied by its size; treating it as a C string
  // would stop after the first name. The result 7 is an arbitrary mark that a test can recognise
  // when it comes back. The pointer is written without a check, so the caller must pass one even
  // when its own caller wants no result.
  HRESULT STDMETHODCALLTYPE SetOptions(POEMUIOBJ, DWORD f, PCSTR buffer, DWORD size, PDWORD result) override {
    flags = f;
    sent.assign(buffer, size);
    *result = 7;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE EnumConstrainedOptions(POEMUIOBJ, DWORD, PCSTR, PSTR, DWORD, PDWORD) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE WhyConstrained(POEMUIOBJ, DWORD, PCSTR, PCSTR, PSTR, DWORD, PDWORD) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetGlobalAttribute(POEMUIOBJ, DWORD, PCSTR, PDWORD, PBYTE, DWORD, PDWORD) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetFeatureAttribute(POEMUIOBJ, DWORD, PCSTR, PCSTR, PDWORD, PBYTE, DWORD,
                                                PDWORD) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetOptionAttribute(POEMUIOBJ, DWORD, PCSTR, PCSTR, PCSTR, PDWORD, PBYTE, DWORD,
                                               PDWORD) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE EnumFeatures(POEMUIOBJ, DWORD, PSTR, DWORD, PDWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumOptions(POEMUIOBJ, DWORD, PCSTR, PSTR, DWORD, PDWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QuerySimulationSupport(HANDLE, DWORD, PBYTE, DWORD, PDWORD) override { return E_NOTIMPL; }
};

class DataMgrTest : public Stand::MachineTest {
 protected:
  void SetUp() override {
    // The base fixture is set up first, so that its environment is in place before the mocks are
    // wired.
    MachineTest::SetUp();
    dm.SetDeviceModelMgr(&manager);
    dm.SetCstHandler(&cst);
  }
  NiceMock<MockDeviceModelMgr> manager;
  NiceMock<MockCstHandler> cst;
  CDataMgr dm;
  FakeCoreUI core;
};

TEST_F(DataMgrTest, UsedPSMemoryGoesToTheCoreByteExact) {
  // The object value is a dummy; the fake ignores it and nothing dereferences it.
  dm.SetCoreUI(&core, reinterpret_cast<POEMUIOBJ>(0x1234));
  // An<> picks the std::string overload of the mocked SetValue, and Times(0) proves that the model
  // is bypassed.
  EXPECT_CALL(manager, SetValue(An<const std::string&>(), An<const std::string&>())).Times(0);
  EXPECT_EQ(dm.SetValue("UsedPSMemory", "32"), S_OK);
  // The length is given because the literal holds zeros: 10 bytes for the name, 2 digits and 2
  // closing zeros make 14. The literal is split after "\0" since "\032" would be read as a single
  // octal escape.
  EXPECT_EQ(core.sent, std::string("%PSMemory\0" "32\0\0", 14));
  EXPECT_EQ(core.flags, static_cast<DWORD>(SETOPTIONS_FLAG_KEEP_CONFLICT));

  DWORD result = 0;
  EXPECT_EQ(dm.SetSetting("UsedPSMemory", "4096", &result), S_OK);
  EXPECT_EQ(result, 7u);
  EXPECT_EQ(core.sent, std::string("%PSMemory\0" "4096\0\0", 16));
  // The longest value that fits the 64-byte block, and one longer.
  EXPECT_EQ(dm.SetValue("UsedPSMemory", std::string(52, '9')), S_OK);
  EXPECT_EQ(core.sent.size(), 64u);
  // Emptied so that the check after the refused value cannot pass or fail on bytes left from the
  // previous call.
  core.sent.clear();
  EXPECT_EQ(dm.SetValue("UsedPSMemory", std::string(53, '9')), E_INVALIDARG);
  EXPECT_TRUE(core.sent.empty());
}

TEST_F(DataMgrTest, UsedPSMemoryWithoutCoreFailsAndOtherNamesGoToTheModel) {
  // Comes before the expectations on the model, and no core is set, so the failure must arise in
  // the facade itself.
  EXPECT_EQ(dm.SetValue("UsedPSMemory", "32"), E_FAIL);
  EXPECT_CALL(manager, SetValue(std::string("UsedPSMemoryX"), std::string("32"))).WillOnce(Return(S_OK));
  EXPECT_EQ(dm.SetValue("UsedPSMemoryX", "32"), S_OK);
  PRINT_FEATURE_OPTION pair{"UsedPSMemory", "8"};
  DWORD written = 0, result = 0;
  EXPECT_EQ(dm.SetOptions(nullptr, 0, FALSE, &pair, 1, &written, &result), E_FAIL);  // no core: not the model
}

TEST_F(DataMgrTest, OptionIconSplitsItsOneValue) {
  std::vector<std::string> stored;
  ON_CALL(manager, GetOptionAttribute(An<const std::string&>(), An<const std::string&>(), An<const std::string&>(),
                                      An<std::vector<std::string>&>()))
      .WillByDefault(Invoke([&](const std::string&, const std::string&, const std::string&,
                                std::vector<std::string>& v) {
        // Appends as a list getter may do, so the code under test has to cope with a list it
        // passes in.
        v.insert(v.end(), stored.begin(), stored.end());
        return S_OK;
      }));
  // The macro yields two options; the first case below expects just the first of them.
  ON_CALL(cst, EvaluateMacro(std::string("@CM_Icon"), std::string("Staple"), _))
      .WillByDefault(Invoke([](const std::string&, const std::string&, std::vector<std::string>& v) {
        v = {"icon7", "icon8"};
        return true;
      }));
  // The case "a=b=c" pins the split to the first "=", so the right part may contain further ones.
  struct Case {
    std::vector<std::string> stored;
    HRESULT hr;
    std::vector<std::string> values;
  } cases[] = {
      {{"qvres.dll=@CM_Icon"}, S_OK, {"qvres.dll", "icon7"}},
      {{"qvres.dll=201"}, S_OK, {"qvres.dll", "201"}},
      {{"a=b=c"}, S_OK, {"a", "b=c"}},
      {{"qvres.dll=1", "x=2"}, E_FAIL, {}},
      {{}, E_FAIL, {}},
  };
  for (const Case& c : cases) {
    stored = c.stored;
    std::vector<std::string> values;
    EXPECT_EQ(dm.GetOptionAttributeList("Staple", "Left", "*Icon:", values), c.hr);
    // On failure the list must be empty too, not hold a half-split value.
    EXPECT_EQ(values, c.values);
  }
}

TEST_F(DataMgrTest, ChangeSettingRunsTheActionWithOneCreator) {
  // A refusing action shows why and sets nothing.
  EXPECT_CALL(cst, CreateActionFor(std::string("Duplex"), std::string("Long"), _))
      .WillOnce(Invoke([](const std::string&, const std::string&, CWhyCstInfo& why) {
        why.SetAction(kActionDimout);
        return CConstraintAction::Create(why.GetAction());
      }));
  EXPECT_CALL(manager, SetValue(An<const std::string&>(), An<const std::string&>())).Times(0);
  EXPECT_FALSE(dm.ChangeSettingWnd("Duplex", "Long", &cst, nullptr));
  EXPECT_TRUE(Stand::TakeMessageBoxes().empty());
}

}  // namespace
