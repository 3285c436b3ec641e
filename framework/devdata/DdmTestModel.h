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

  // Out of line (DdmTestModel.cpp), so the double's methods are compiled
  // once for the test program, not in every file that includes this.
  FakeModel();
  ~FakeModel() override;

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

}  // namespace Qvpf::DdmTest

extern template class Qvpf::CDeviceModelMgrDdmOn<Qvpf::DdmTest::FakeModel>;

namespace Qvpf::DdmTest {

// A feature block: name, then keyword lines and option blocks as given.
inline std::string Feature(const std::string& name, const std::string& body) {
  return "*Feature: " + name + "\n{\n" + body + "}\n";
}

}  // namespace Qvpf::DdmTest
