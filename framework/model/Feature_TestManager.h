// A manager double for the feature kinds and rules: the mock of the manager
// answering settings, paper lists, option attributes and description values
// from tables, and logging every change.
#pragma once

#include <gmock/gmock.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "model/DeviceModelContainer.h"
#include "model/DeviceModel_PlugIn.h"
#include "model/Feature.h"
#include "model/MockDeviceModelMgr.h"
#include "stand/printcore.h"
#include "storage/StoreTestSupport.h"

namespace QvFeatureTest {

class TableManager : public Qvpf::MockDeviceModelMgr {
 public:
  std::map<std::string, std::string> settings;
  std::map<std::string, std::u16string> wide;
  std::map<std::string, std::string> devmode;  // values of the given device mode
  std::set<std::string> refused;               // SetValue fails for these
  std::vector<std::string> changes;            // "F=O", "dm:F=O" in order
  std::map<DWORD, std::vector<std::string>> paperLists;                        // "PaperSize" by list kind
  std::map<std::pair<std::string, std::string>, std::vector<std::string>> paperAttributes;  // (option, keyword)
  std::map<std::string, std::string> globals;

  // Out of line (Feature_TestManager.cpp), so the double's methods are compiled once
  // for the test program, not in every file that includes this.
  TableManager();
  ~TableManager() override;
};

// One printer, a description compiled from text, and a container of the
// plug-in, core and public models around a table manager.
class FeatureKindTest : public QvStoreTest::StoreTest {
 protected:
  void Prepare(const std::string& description, bool hostBased) {
    Describe(description.c_str());
    description_->SetFolder(u"C:\\drv\\a.dxd");
    ON_CALL(manager_, GetDeviceDescription()).WillByDefault(::testing::Return(description_.get()));
    ON_CALL(manager_, GetPrinter()).WillByDefault(::testing::Return(printer_));
    ON_CALL(manager_, GetPublicDevmode()).WillByDefault(::testing::Return(&dm_));
    std::string error;
    core_ = Stand::PrintCore::FromText(hostBased ? Stand::CoreKind::HostBased : Stand::CoreKind::PostScript,
                                       hostBased ? kGpd : kPpd, &error);
    ASSERT_TRUE(core_) << error;
    void* p = nullptr;
    if (hostBased) {
      ASSERT_EQ(core_->Helper()->QueryInterface(IID_IPrintCoreHelperUni, &p), S_OK);
      container_.CreateHostBasedModel(static_cast<IPrintCoreHelperUni*>(p));
    } else {
      ASSERT_EQ(core_->Helper()->QueryInterface(IID_IPrintCoreHelperPS, &p), S_OK);
      container_.CreatePostScriptModel(static_cast<IPrintCoreHelperPS*>(p));
    }
    static_cast<IUnknown*>(p)->Release();
    dm_.dmSize = sizeof(DEVMODEW);
    container_.CreatePublicModel(&dm_);
    ASSERT_EQ(container_.CreatePlugInModel(description_.get(), nullptr, printer_), S_OK);
    container_.GetModel(Qvpf::kModelPlugIn)->LoadSettings(printer_, 0);
  }
  template <class Kind>
  std::unique_ptr<Kind> Make(const char* name) {
    Qvpf::DxdNode node;
    EXPECT_EQ(description_->FindChildByValue(nullptr, &node, "*Feature:", name), S_OK) << name;
    return std::make_unique<Kind>(&manager_, &container_, name, node);
  }
  std::string Current(Qvpf::CFeature& f) {
    PCSTR option = nullptr;
    HRESULT hr = f.GetCurrentOption(&option);
    return hr == S_OK && option ? option : "<" + std::to_string(hr) + ">";
  }
  std::string Stored(const char* name) {
    PCSTR option = nullptr;
    HRESULT hr = container_.GetModel(Qvpf::kModelPlugIn)->GetOption(name, &option);
    return hr == S_OK && option ? option : "<fail>";
  }
  void Store(const char* name, const char* option) {
    DWORD result = 0;
    ASSERT_EQ(container_.GetModel(Qvpf::kModelPlugIn)->SetOption({name, option}, &result), S_OK) << name;
  }
  // The "DefaultOption" attribute as text.
  std::string Default(Qvpf::CFeature& f) {
    DWORD type = 0, size = 0;
    PBYTE value = nullptr;
    if (f.GetFeatureAttribute("DefaultOption", &type, &value, &size) != S_OK || !value) return "<fail>";
    std::string text(reinterpret_cast<const char*>(value));
    EXPECT_EQ(size, text.size() + 1) << text;
    return text;
  }

  static constexpr const char* kPpd =
      "*PPD-Adobe: \"4.3\"\n"
      "*OpenUI *InputSlot/Source: PickOne\n*DefaultInputSlot: Upper\n"
      "*InputSlot Upper/Upper: \"\"\n*InputSlot Lower/Lower: \"\"\n*CloseUI: *InputSlot\n";
  static constexpr const char* kGpd =
      "*GPDFileVersion: \"1.0\"\n"
      "*Feature: Resolution\n{\n *Name: \"Resolution\"\n *DefaultOption: R600\n"
      " *Option: R600 { *Name: \"600 dpi\" }\n}\n";

  ::testing::NiceMock<TableManager> manager_;
  Qvpf::CDeviceModelContainer container_;
  DEVMODEW dm_{};
  std::unique_ptr<Stand::PrintCore> core_;
};

}  // namespace QvFeatureTest

extern template class ::testing::NiceMock<QvFeatureTest::TableManager>;
