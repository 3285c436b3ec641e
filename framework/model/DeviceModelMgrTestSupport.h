// The manager tests' fixture: an installed printer, a plug-in description
// compiled from text, both stand-in cores, and a manager whose value sets
// are recorded and whose features named "Scripted..." answer attributes
// from a table.
#pragma once

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "model/DeviceModelMgr.h"
#include "stand/printcore.h"
#include "storage/StoreTestSupport.h"

namespace QvManagerTest {

using namespace Qvpf;

// One scripted attribute: the type tag and the raw bytes a caller receives. The entry owns the
// bytes, and Put hands out a pointer into them.
struct Answer {
  DWORD type = 0;
  std::vector<BYTE> bytes;
};

// The extra byte copies the terminating zero, so Text("OEMDM") holds six bytes and a caller can
// read the value as a C string.
inline Answer Text(const std::string& text) {
  return {kAttrText, std::vector<BYTE>(text.c_str(), text.c_str() + text.size() + 1)};
}
// The number of values picks the type: two give kAttrSize, any other count gives kAttrRect. The
// count is not checked, so pass four for a rectangle.
inline Answer Longs(std::vector<LONG> values) {
  Answer a{values.size() == 2 ? kAttrSize : kAttrRect, std::vector<BYTE>(values.size() * sizeof(LONG))};
  std::memcpy(a.bytes.data(), values.data(), a.bytes.size());
  return a;
}

// Answers the attributes of its table; anything else as a plug-in feature.
class ScriptedFeature : public CFeature_PlugIn {
 public:
  using CFeature_PlugIn::CFeature_PlugIn;
  std::map<std::string, Answer> feature;  // keyword
  std::map<std::string, Answer> option;   // option + "/" + keyword

  HRESULT GetFeatureAttribute(PCSTR keyword, DWORD* type, PBYTE* value, DWORD* size) override {
    auto it = feature.find(keyword);
    if (it == feature.end()) return CFeature_PlugIn::GetFeatureAttribute(keyword, type, value, size);
    return Put(it->second, type, value, size);
  }
  HRESULT GetOptionAttribute(PCSTR opt, PCSTR keyword, DWORD* type, PBYTE* value, DWORD* size) override {
    auto it = option.find(std::string(opt) + "/" + keyword);
    if (it == option.end()) return CFeature_PlugIn::GetOptionAttribute(opt, keyword, type, value, size);
    return Put(it->second, type, value, size);
  }

 private:
  // Nothing is copied: the pointer stays good only while the table entry exists and its bytes are
  // unchanged, and the caller must not free it. All three outputs are written unconditionally, so
  // each must point to real storage.
  static HRESULT Put(Answer& a, DWORD* type, PBYTE* value, DWORD* size) {
    *type = a.type;
    *value = a.bytes.data();
    *size = static_cast<DWORD>(a.bytes.size());
    return S_OK;
  }
};

// Overriding one SetValue would hide the other overloads of that name; the using declaration keeps
// them callable on this type.
class TestManager : public CDeviceModelMgr {
 public:
  using CDeviceModelMgr::SetValue;
  HRESULT SetValue(const std::string& feature, const std::string& option) override {
    // Recorded before the base call, so a set that the manager refuses is listed too, for instance
    // as "PageSize=A4".
    sets.push_back(feature + "=" + option);
    return CDeviceModelMgr::SetValue(feature, option);
  }
  // Null both when no feature has the name and when the feature found is of another class.
  ScriptedFeature* Scripted(const char* name) { return dynamic_cast<ScriptedFeature*>(FindFeature(name)); }

  std::vector<std::string> sets;

 protected:
  std::unique_ptr<CFeature> CreatePlugInFeature(PCSTR name, const DxdNode& node, bool& special) override {
    // Compares the first eight characters, case included: "ScriptedTray" matches, "scriptedTray"
    // goes to the base class.
    if (std::strncmp(name, "Scripted", 8) != 0) return CDeviceModelMgr::CreatePlugInFeature(name, node, special);
    special = false;
    return std::make_unique<ScriptedFeature>(this, &GetContainer(), name, node, false);
  }
};

// Host-based core: Orientation and Resolution. PostScript core: PageSize,
// Stapling and the core's own "%" features.
inline const char* const kGpd =
    "*GPDFileVersion: \"1.0\"\n"
    "*Feature: Orientation\n{\n *Name: \"Orientation\"\n *DefaultOption: PORTRAIT\n"
    " *Option: PORTRAIT { *Name: \"Portrait\" }\n *Option: LANDSCAPE_CC90 { *Name: \"Landscape\" }\n}\n"
    "*Feature: Resolution\n{\n *Name: \"Resolution\"\n *DefaultOption: R600\n"
    " *Option: R600 { *Name: \"600 dpi\" }\n *Option: R1200 { *Name: \"1200 dpi\" }\n}\n";

// No feature name here also occurs in the host-based text, so which of them a manager finds shows
// the core it is bound to.
inline const char* const kPpd =
    "*PPD-Adobe: \"4.3\"\n"
    "*OpenUI *PageSize/Page Size: PickOne\n*DefaultPageSize: Letter\n"
    "*PageSize Letter/Letter: \"\"\n*PageSize A4/A4: \"\"\n*CloseUI: *PageSize\n"
    "*OpenUI *Stapling/Staple: PickOne\n*DefaultStapling: Off\n"
    "*Stapling Off/Off: \"\"\n*Stapling On/On: \"\"\n*CloseUI: *Stapling\n";

class ManagerTest : public QvStoreTest::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    std::string error;
    ps_ = Stand::PrintCore::FromText(Stand::CoreKind::PostScript, kPpd, &error);
    uni_ = Stand::PrintCore::FromText(Stand::CoreKind::HostBased, kGpd, &error);
    // A fatal failure in SetUp makes the test body be skipped, so tests may use both cores without
    // checking them.
    ASSERT_TRUE(ps_ && uni_) << error;
    dm_.dmSize = sizeof(DEVMODEW);
    dm_.dmCopies = 3;
  }
  void TearDown() override {
    // The manager holds plain pointers to the description and the printer handle, so it goes
    // before the base fixture is torn down.
    manager_.reset();
    StoreTest::TearDown();
  }

  // A manager over `description` bound to one core, initialised and, when
  // `load`, with its stores loaded as for a device-mode conversion.
  TestManager& Make(const std::string& description, bool hostBased, HRESULT expected = S_OK, bool load = true,
                    DWORD hash = 0) {
    // Must come first, because Manage binds whatever description_ holds at that moment.
    Describe(description.c_str(), hash);
    return Manage(hostBased, expected, load);
  }

  // Another manager over the description of the last Make.
  TestManager& Manage(bool hostBased, HRESULT expected = S_OK, bool load = true) {
    // Destroys the previous manager, so references returned by earlier Make or Manage calls, and
    // features taken from them, are no longer usable.
    manager_ = std::make_unique<TestManager>();
    void* p = nullptr;
    if (hostBased) {
      EXPECT_EQ(uni_->Helper()->QueryInterface(IID_IPrintCoreHelperUni, &p), S_OK);
      // The pointer passed through void*, so the cast must name the very interface that was
      // queried.
      manager_->SetHostBasedCore(static_cast<IPrintCoreHelperUni*>(p));
    } else {
      EXPECT_EQ(ps_->Helper()->QueryInterface(IID_IPrintCoreHelperPS, &p), S_OK);
      manager_->SetPostScriptCore(static_cast<IPrintCoreHelperPS*>(p));
    }
    static_cast<IUnknown*>(p)->Release();  // the core keeps its own reference
    manager_->SetPublicDevmode(&dm_);
    manager_->SetDeviceDescription(description_.get());
    manager_->SetPrinter(printer_);
    // The core, device mode, description and printer are all set before this call. EXPECT is used
    // since ASSERT cannot appear in a function that returns a value.
    EXPECT_EQ(manager_->Init(1), expected);
    // Decided by the expected result, so a test that expects Init to fail gets a manager without
    // loaded settings.
    if (load && expected == S_OK) manager_->LoadSettings(printer_, 0, false);
    return *manager_;
  }

  // Needs a manager from Make or Manage. Any result but S_OK reads as "<fail>", so a comparison
  // shows the failure instead of an empty text.
  std::string Value(const char* feature) {
    std::string v;
    return manager_->GetValue(std::string(feature), v) == S_OK ? v : "<fail>";
  }

  // Declared before manager_, and so destroyed after it: the manager keeps the address of this
  // device mode.
  DEVMODEW dm_{};
  std::unique_ptr<Stand::PrintCore> ps_, uni_;
  std::unique_ptr<TestManager> manager_;
};

}  // namespace QvManagerTest
