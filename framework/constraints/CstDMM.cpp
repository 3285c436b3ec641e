/*
 * Reads of a current option look in a map of pending options first and ask the device-model
 * manager only when the feature is not there; other reads go straight to the manager, and without
 * one they give E_FAIL. Setters write to the map alone, so the model keeps its own value
 * throughout. Pending text is stored narrow, which is why the wide calls convert on the way in and
 * out.
 */
#include "constraints/CstDMM.h"

#include <climits>
#include <cstdlib>
#include <cwchar>

#include "model/IDeviceModelMgr.h"

namespace Qvpf {

namespace {

// As the manager's wide read converts: UTF-8, and a failure for bytes that
// are not UTF-8 rather than an empty text.
bool Utf8ToUtf16(const std::string& s, std::u16string& out) {
  out.clear();
  // Empty text has to leave here: MultiByteToWideChar fails for a length of 0, and an empty value
  // would then look like bad UTF-8.
  if (s.empty()) return true;
  // This call only measures, which already exposes malformed bytes; the second call must then fill
  // exactly n units.
  int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.data(), static_cast<int>(s.size()), nullptr, 0);
  if (n <= 0) return false;
  out.resize(static_cast<size_t>(n));
  return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.data(), static_cast<int>(s.size()),
                             reinterpret_cast<LPWSTR>(out.data()), n) == n;
}

// The run-time library's conversion in the process's character-type locale.
// The library takes whole code points, so surrogate pairs are joined first;
// a lone surrogate cannot be converted.
bool Utf16ToLocale(const std::u16string& value, std::string& narrow) {
  std::mbstate_t state{};
  char buffer[MB_LEN_MAX];
  for (size_t i = 0; i < value.size(); ++i) {
    char32_t c = value[i];
    // A pair becomes one code point and ++i consumes its second half. In hex, D83D DE00 gives
    // 10000 + F400 + 200 = 1F600.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < value.size() && value[i + 1] >= 0xDC00 && value[i + 1] <= 0xDFFF)
      c = 0x10000 + ((c - 0xD800) << 10) + (value[++i] - 0xDC00);
    else if (c >= 0xD800 && c <= 0xDFFF)
      return false;
    size_t n = std::wcrtomb(buffer, static_cast<wchar_t>(c), &state);
    // On failure narrow keeps what was converted so far, so the caller must not use it.
    if (n == static_cast<size_t>(-1)) return false;
    narrow.append(buffer, n);
  }
  return true;
}

}  // namespace

bool CCstDMM::IsKnownFeature(const std::string& feature) {
  // Answered before the manager is consulted, so PageOrder is known even with no manager or a
  // failing one.
  if (feature == "PageOrder") return true;
  if (!manager_) return false;
  PCSTR* names = nullptr;
  DWORD count = 0;
  if (FAILED(manager_->GetFeatureList(&names, &count)) || !names) return false;
  for (DWORD i = 0; i < count; ++i)
    if (names[i] && feature == names[i]) return true;
  return false;
}

HRESULT CCstDMM::GetFeatureList(std::vector<std::string>& names) {
  return manager_ ? manager_->GetFeatureList(names) : E_FAIL;
}

HRESULT CCstDMM::GetOptionList(const std::string& feature, std::list<std::string>& options, DWORD flags) {
  return manager_ ? manager_->GetOptionList(feature, options, flags) : E_FAIL;
}

HRESULT CCstDMM::GetOptionVector(const std::string& feature, std::vector<std::string>& options, DWORD flags) {
  return manager_ ? manager_->GetOptionList(feature, options, flags) : E_FAIL;
}

HRESULT CCstDMM::GetModelString(const std::string& keyword, std::string& value) {
  return manager_ ? manager_->GetGlobalAttribute(keyword, value) : E_FAIL;
}

HRESULT CCstDMM::GetFeatureAttribute(const std::string& feature, const std::string& keyword,
                                     std::vector<std::string>& values) {
  return manager_ ? manager_->GetFeatureAttribute(feature, keyword, values) : E_FAIL;
}

HRESULT CCstDMM::GetOptionAttribute(const std::string& feature, const std::string& option,
                                    const std::string& keyword, std::vector<std::string>& values) {
  return manager_ ? manager_->GetOptionAttribute(feature, option, keyword, values) : E_FAIL;
}

HRESULT CCstDMM::GetCurrentOptionW(const std::string& feature, std::u16string& value) {
  // A pending value that is not valid UTF-8 fails the read; it does not fall back to the manager's
  // value.
  auto it = pending_.find(feature);
  if (it != pending_.end()) return Utf8ToUtf16(it->second, value) ? S_OK : E_FAIL;
  return manager_ ? manager_->GetValue(feature, value) : E_FAIL;
}

HRESULT CCstDMM::GetCurrentOption(const std::string& feature, std::string& option) {
  auto it = pending_.find(feature);
  if (it != pending_.end()) {
    option = it->second;
    return S_OK;
  }
  return GetCommittedOption(feature, option);
}

HRESULT CCstDMM::GetCommittedOption(const std::string& feature, std::string& option) {
  return manager_ ? manager_->GetValue(feature, option) : E_FAIL;
}

HRESULT CCstDMM::SetPendingW(const std::string& feature, const std::u16string& value) {
  std::string narrow;
  // Conversion finishes before anything is stored, so text that cannot be converted leaves an
  // earlier pending value in place.
  if (!Utf16ToLocale(value, narrow)) return E_FAIL;
  return SetPending(feature, narrow);
}

HRESULT CCstDMM::SetPendingInt(const std::string& feature, LONG number) {
  return SetPending(feature, std::to_string(number));
}

HRESULT CCstDMM::SetPending(const std::string& feature, const std::string& option) {
  // Stored without asking the model: unknown features and options are accepted, and a second value
  // for a feature replaces the first.
  pending_[feature] = option;
  return S_OK;
}

void CCstDMM::ErasePending(const std::string& feature) { pending_.erase(feature); }

void CCstDMM::ClearPending() { pending_.clear(); }

}  // namespace Qvpf
