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

bool StripDelimitedPart(IDataMgr* data, std::u16string& text, UINT stringId) {
  std::u16string delimiters;
  if (!data || !data->LoadString(stringId, delimiters) || delimiters.size() < 2) return false;
  const size_t open = text.rfind(delimiters[0]), close = text.rfind(delimiters[1]);
  if (open == std::u16string::npos || close == std::u16string::npos || open >= close) return false;
  std::u16string before = text.substr(0, open);
  if (!before.empty() && before.back() == u' ') before.pop_back();
  text = before + text.substr(close + 1);
  return true;
}

}  // namespace Qvpf
