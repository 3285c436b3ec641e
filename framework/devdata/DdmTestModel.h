// A device model for the device-data tests: features, options and keywords
// come from a description text; current options and binary values live in
// maps. The manager under test is CDeviceModelMgrDdmOn<FakeModel>.
#pragma once

#include <gmock/gmock.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "description/DxdAccess.h"
#include "description/DxdImage.h"
#include "description/DxdTree.h"
#include "devdata/DeviceModelMgrDdm.h"
#include "model/MockDeviceModelMgr.h"
#include "stand/machine.h"
#include "stand/testing.h"
#include "util/StringUtil.h"

namespace Qvpf::DdmTest {

using ::testing::_;
using ::testing::An;
using ::testing::Invoke;
using ::testing::Return;

// Counts the walks over the top-level features.
class CountingDescription : public CDeviceDescription_PlugIn_bin {
 public:
  using CDeviceDescription_PlugIn_bin::CDeviceDescription_PlugIn_bin;
  HRESULT FindAll(const DxdNode* parent, const char* keyword, std::vector<DxdNode>& out) override {
    if (!parent) ++topLevelWalks;
    return CDeviceDescription_PlugIn_bin::FindAll(parent, keyword, out);
  }
  int topLevelWalks = 0;
};

class FakeModel : public ::testing::NiceMock<MockDeviceModelMgr> {
 public:
  std::unique_ptr<CountingDescription> description;
  std::map<std::string, std::string> settings;
  std::map<std::string, std::string> data;  // binary values as their stored hex text
  std::vector<std::string> writes;          // "feature=option", in order

  // Current options start at each feature's "*DefaultOption:".
  void Describe(const std::string& text) {
    Stand::WriteFile(Stand::MachinePath("drive_c/drv/ddm.dxd"), text);
    CDxdTree tree(u"C:\\drv\\ddm.dxd");
    description = std::make_unique<CountingDescription>(std::make_unique<CDxdImage>(tree));
    std::vector<DxdNode> features;
    description->FindAll(nullptr, "*Feature:", features);
    for (const DxdNode& f : features) {
      std::vector<std::string> values;
      description->GetValues(&f, values, "*DefaultOption:", false);
      if (!values.empty()) settings[description->GetValue(&f)] = values.front();
    }
    description->topLevelWalks = 0;
  }

  FakeModel() {
    ON_CALL(*this, GetDeviceDescription()).WillByDefault(Invoke([this]() -> CDeviceDescription_PlugIn* {
      return description.get();
    }));
    ON_CALL(*this, GetValue(An<const std::string&>(), An<std::string&>()))
        .WillByDefault(Invoke([this](const std::string& f, std::string& v) -> HRESULT {
          auto it = settings.find(f);
          v = it == settings.end() ? std::string() : it->second;
          return it == settings.end() ? E_FAIL : S_OK;
        }));
    ON_CALL(*this, GetValue(An<PCSTR>(), An<PCSTR*>()))
        .WillByDefault(Invoke([this](PCSTR f, PCSTR* o) -> HRESULT {
          auto it = settings.find(f);
          if (it == settings.end()) return E_FAIL;
          *o = it->second.c_str();
          return S_OK;
        }));
    ON_CALL(*this, GetValueFromDevmode(_, _, _, _))
        .WillByDefault(Invoke([this](const DEVMODEW*, DWORD, PCSTR f, PCSTR* o) -> HRESULT {
          auto it = settings.find(f);
          if (it == settings.end()) return E_FAIL;
          *o = it->second.c_str();
          return S_OK;
        }));
    ON_CALL(*this, SetValueInDevmode(_, _, _, _))
        .WillByDefault(Invoke([this](DEVMODEW*, DWORD, PCSTR f, PCSTR o) -> HRESULT {
          std::vector<std::string> options;
          if (SUCCEEDED(Options(f, options)) && std::find(options.begin(), options.end(), o) == options.end())
            return E_FAIL;
          settings[f] = o;
          writes.push_back(std::string(f) + "=" + o);
          return S_OK;
        }));
    ON_CALL(*this, GetOptionList(An<const std::string&>(), An<std::vector<std::string>&>(), _))
        .WillByDefault(
            Invoke([this](const std::string& f, std::vector<std::string>& v, DWORD) { return Options(f, v); }));
    ON_CALL(*this,
            GetFeatureAttribute(An<const std::string&>(), An<const std::string&>(), An<std::vector<std::string>&>()))
        .WillByDefault(Invoke([this](const std::string& f, const std::string& k, std::vector<std::string>& v) {
          DxdNode feature;
          if (!FindFeature(f, feature)) return E_FAIL;
          return Values(&feature, k, v);
        }));
    ON_CALL(*this, GetOptionAttribute(An<const std::string&>(), An<const std::string&>(), An<const std::string&>(),
                                      An<std::vector<std::string>&>()))
        .WillByDefault(Invoke(
            [this](const std::string& f, const std::string& o, const std::string& k, std::vector<std::string>& v) {
              DxdNode feature, option;
              if (!FindFeature(f, feature) ||
                  description->FindChildByValue(&feature, &option, "*Option:", o.c_str()) != S_OK)
                return E_FAIL;
              // Attributes the core answers ("FormID") are written as "*FormID:" here.
              return Values(&option, k[0] == '*' ? k : "*" + k + ":", v);
            }));
    ON_CALL(*this, SetValue(An<const std::string&>(), An<const void*>(), An<DWORD>()))
        .WillByDefault(Invoke([this](const std::string& f, const void* bytes, DWORD n) -> HRESULT {
          data[f] = BytesToHexString(static_cast<const BYTE*>(bytes), n);
          return S_OK;
        }));
    ON_CALL(*this, GetValue(An<const std::string&>(), An<void*>(), An<DWORD*>()))
        .WillByDefault(Invoke([this](const std::string& f, void* buffer, DWORD* n) -> HRESULT {
          auto it = data.find(f);
          if (it == data.end()) return E_FAIL;
          return HexToBytes(it->second.c_str(), static_cast<BYTE*>(buffer), *n);
        }));
  }

 private:
  bool FindFeature(const std::string& name, DxdNode& out) {
    return description && description->FindChildByValue(nullptr, &out, "*Feature:", name.c_str()) == S_OK;
  }
  HRESULT Values(const DxdNode* node, const std::string& keyword, std::vector<std::string>& out) {
    std::vector<std::string> values;
    description->GetValues(node, values, keyword.c_str(), false);
    if (values.empty()) return E_FAIL;
    out.insert(out.end(), values.begin(), values.end());
    return S_OK;
  }
  HRESULT Options(const std::string& feature, std::vector<std::string>& out) {
    DxdNode node;
    if (!FindFeature(feature, node)) return E_FAIL;
    return Values(&node, "*Option:", out);
  }
};

using TestManager = CDeviceModelMgrDdmOn<FakeModel>;

// A feature block: name, then keyword lines and option blocks as given.
inline std::string Feature(const std::string& name, const std::string& body) {
  return "*Feature: " + name + "\n{\n" + body + "}\n";
}

}  // namespace Qvpf::DdmTest
