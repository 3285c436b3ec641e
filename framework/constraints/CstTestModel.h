// A device model for the engine's tests: settings, option lists and
// attributes from plain maps, over the manager's gmock double.
#pragma once

#include <gmock/gmock.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "description/DxdAccess.h"
#include "description/DxdImage.h"
#include "description/DxdTree.h"
#include "model/MockDeviceModelMgr.h"
#include "stand/machine.h"
#include "stand/testing.h"

namespace Qvpf::CstTest {

using ::testing::_;
using ::testing::An;
using ::testing::Invoke;

// Backs the manager's mock with plain maps, so a test describes a device by filling fields. The
// constructor installs default actions that look up those maps at call time; entries added after
// construction are therefore seen by the next call. A key that is absent gives E_FAIL and leaves
// the output as it was. The actions capture `this`, so a Model has to stay at one address while
// its manager is in use. Describe is separate: it builds a real description from text through a
// file on the test machine.
struct Model {
  std::map<std::string, std::string> settings;
  std::map<std::string, std::vector<std::string>> options;
  std::map<std::pair<std::string, std::string>, std::vector<std::string>> featureAttributes;
  std::map<std::vector<std::string>, std::vector<std::string>> optionAttributes;
  std::map<std::string, std::string> modelStrings;
  // The manager's feature-name array.
  std::vector<std::string> knownFeatures;
  ::testing::NiceMock<MockDeviceModelMgr> manager;

  Model() {
    // The An matchers pick the overload by argument type. These are defaults only: an EXPECT_CALL
    // without an action of its own still answers from the map.
    ON_CALL(manager, GetValue(An<const std::string&>(), An<std::string&>()))
        .WillByDefault(Invoke([this](const std::string& f, std::string& v) -> HRESULT {
          auto it = settings.find(f);
          if (it == settings.end()) return E_FAIL;
          // A setting stored as an empty string is still found and gives S_OK; only a missing key
          // fails.
          v = it->second;
          return S_OK;
        }));
    // Reads the same map as the narrow overload, so both report one value for a feature.
    ON_CALL(manager, GetValue(An<const std::string&>(), An<std::u16string&>()))
        .WillByDefault(Invoke([this](const std::string& f, std::u16string& v) -> HRESULT {
          auto it = settings.find(f);
          if (it == settings.end()) return E_FAIL;
          v = Stand::ToUtf16(it->second);
          return S_OK;
        }));
    ON_CALL(manager, GetFeatureList(An<PCSTR**>(), An<DWORD*>()))
        .WillByDefault(Invoke([this](PCSTR** names, DWORD* count) -> HRESULT {
          if (!names || !count) return E_INVALIDARG;
          // Rebuilt on each call, so the array handed out earlier is no longer good after the next
          // one. The entries point into the strings of knownFeatures, which must not change while
          // a caller holds them.
          nameArray.clear();
          for (const auto& name : knownFeatures) nameArray.push_back(name.c_str());
          *names = nameArray.data();
          *count = static_cast<DWORD>(nameArray.size());
          return S_OK;
        }));
    ON_CALL(manager, GetOptionList(An<const std::string&>(), An<std::vector<std::string>&>(), _))
        .WillByDefault(Invoke([this](const std::string& f, std::vector<std::string>& v, DWORD) -> HRESULT {
          auto it = options.find(f);
          if (it == options.end()) return E_FAIL;
          // Appends rather than replaces: a vector holding "A" and a list of "B" end as "A", "B".
          v.insert(v.end(), it->second.begin(), it->second.end());
          return S_OK;
        }));
    ON_CALL(manager, GetGlobalAttribute(An<const std::string&>(), An<std::string&>()))
        .WillByDefault(Invoke([this](const std::string& k, std::string& v) -> HRESULT {
          auto it = modelStrings.find(k);
          if (it == modelStrings.end()) return E_FAIL;
          v = it->second;
          return S_OK;
        }));
    ON_CALL(manager, GetFeatureAttribute(An<const std::string&>(), An<const std::string&>(),
                                         An<std::vector<std::string>&>()))
        .WillByDefault(Invoke([this](const std::string& f, const std::string& k, std::vector<std::string>& v) {
          auto it = featureAttributes.find({f, k});
          if (it == featureAttributes.end()) return E_FAIL;
          v.insert(v.end(), it->second.begin(), it->second.end());
          return S_OK;
        }));
    ON_CALL(manager, GetOptionAttribute(An<const std::string&>(), An<const std::string&>(),
                                        An<const std::string&>(), An<std::vector<std::string>&>()))
        .WillByDefault(Invoke([this](const std::string& f, const std::string& o, const std::string& k,
                                     std::vector<std::string>& v) {
          // The key is exactly three strings in the order feature, option, attribute; a key of
          // another length or order never matches.
          auto it = optionAttributes.find({f, o, k});
          if (it == optionAttributes.end()) return E_FAIL;
          v.insert(v.end(), it->second.begin(), it->second.end());
          return S_OK;
        }));
  }

 private:
  std::vector<PCSTR> nameArray;
};

// A description built from text, as the loader would read it.
inline std::unique_ptr<CDeviceDescription_PlugIn_bin> Describe(const std::string& text) {
  // The file must exist before the tree is built from it. Both paths name one fixed file, so a
  // later call writes over the text of an earlier one.
  Stand::WriteFile(Stand::MachinePath("drive_c/drv/cst.dxd"), text);
  CDxdTree tree(u"C:\\drv\\cst.dxd");
  return std::make_unique<CDeviceDescription_PlugIn_bin>(std::make_unique<CDxdImage>(tree));
}

}  // namespace Qvpf::CstTest
