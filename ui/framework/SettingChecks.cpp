#include "SettingChecks.h"

#include "model/SettingTests.h"

namespace Qvpf {

bool IsSettingEqual(IDataMgr* data, const std::string& setting, const std::string& text) {
  std::string value;
  if (!data || FAILED(data->GetValue(setting, value))) return false;
  return value == text;
}

bool IsTrayInfoEnabled(IDataMgr* data) {
  std::string feature;
  if (!data || FAILED(GetBidiFeatureName(data, feature)) || feature.empty()) return false;
  return IsSettingEqual(data, feature, "On");
}

}  // namespace Qvpf
