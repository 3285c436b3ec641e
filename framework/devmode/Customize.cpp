/*
 * Answers whether features, and the driver as a whole, are customized. Feature questions read
 * keywords through the manager if there is one, otherwise through the value access, and fail with
 * neither. The driver's state comes from the description when a source exists, otherwise from the
 * printer's stored data; it is kept once known, and StoreState writes it back to the printer.
 */
#include "devmode/Customize.h"

#include "model/IDeviceModelMgr.h"
#include "util/PrinterUtil.h"

namespace Qvpf {

namespace {
constexpr const char16_t* kStateValue = u"CustomizedDriver";
}

// Flags add up over calls until "None" clears them; other text changes nothing, and case matters.
void CCustomizeState::Parse(const std::string& text) {
  if (text == "DefaultOption")
    flags_ |= kDefaultOption;
  else if (text == "NotChange")
    flags_ |= kDefaultOption | kNotChange;
  else if (text == "None")
    flags_ = kNone;
}

HRESULT CCustomizeInfo::GetDescriptionValue(const std::string& keyword, std::string& value) {
  if (manager_) return manager_->GetGlobalAttribute(keyword, value);
  if (valueAccess_) return valueAccess_->GetGlobalAttribute(keyword, value);
  return E_FAIL;
}

HRESULT CCustomizeInfo::GetKeywordValues(const std::string& feature, const std::string& keyword,
                                         std::vector<std::string>& values) {
  values.clear();
  if (manager_) return manager_->GetFeatureAttribute(feature, keyword, values);
  // Only the short name "DefaultOption" is rewritten for this source; other keywords must arrive
  // in the form it expects.
  if (valueAccess_)
    return valueAccess_->GetFeatureAttribute(feature, keyword == "DefaultOption" ? "*DefaultOption:" : keyword, values);
  return E_FAIL;
}

bool CCustomizeInfo::GetCustomizeState(const std::string& feature, CCustomizeState& state) {
  std::vector<std::string> values;
  if (FAILED(GetKeywordValues(feature, "*CustomizeFlag:", values)) || values.empty()) return false;
  state.Parse(values.front());
  return true;
}

bool CCustomizeInfo::IsNotChange(const std::string& feature) {
  CCustomizeState state;
  return GetCustomizeState(feature, state) && (state.GetFlags() & CCustomizeState::kNotChange);
}

// Also true for a feature marked "NotChange", since Parse sets both flags for that word.
bool CCustomizeInfo::IsDefaultOptionCustomized(const std::string& feature) {
  CCustomizeState state;
  return GetCustomizeState(feature, state) && (state.GetFlags() & CCustomizeState::kDefaultOption);
}

bool CCustomizeInfo::GetDefaultOption(const std::string& feature, std::string& option) {
  std::vector<std::string> values;
  if (FAILED(GetKeywordValues(feature, "DefaultOption", values)) || values.empty()) return false;
  option = values.front();
  return true;
}

bool CCustomizeInfo::IsFixedDefault(const std::string& feature, const std::string& option) {
  std::string def;
  return IsNotChange(feature) && GetDefaultOption(feature, def) && def == option;
}

bool CCustomizeInfo::IsCustomizedDefault(const std::string& feature, const std::string& option) {
  // The current option is known only to the manager, so a value access alone cannot answer this.
  if (!manager_) return false;
  std::string def, current;
  return GetDefaultOption(feature, def) && def == option && SUCCEEDED(manager_->GetValue(feature, current)) &&
         current == option;
}

bool CDriverCustomizeInfo::LoadState() {
  state_ = kNotCustomized;
  if (info_.HasSource()) {
    std::string value;
    // A non-empty identifier wins over the mark. If the source has neither, the state is known to
    // be not customized and the printer is not asked.
    if (SUCCEEDED(info_.GetDescriptionValue("*PDCTID:", value)) && !value.empty())
      state_ = kByIdentifier;
    else if (SUCCEEDED(info_.GetDescriptionValue("*CustomizedDriver:", value)) && value == "True")
      state_ = kByMark;
    loaded_ = true;
    return true;
  }
  DWORD stored = 0;
  // Unknown until the value can be read; the next question tries again.
  if (!printer_ || !GetPrinterDataDword(printer_, u"", kStateValue, stored)) return false;
  state_ = stored;
  loaded_ = true;
  return true;
}

bool CDriverCustomizeInfo::IsCustomizedDriver(bool* known) {
  if (!loaded_) LoadState();
  if (known) *known = loaded_;
  // False can also mean not yet known; callers who must tell the two apart pass `known`.
  return state_ != kNotCustomized;
}

bool CDriverCustomizeInfo::StoreState() {
  // An unknown state is not written, so the default cannot replace what the printer has stored.
  if (!loaded_ && !LoadState()) return false;
  return printer_ && SetPrinterDataDword(printer_, u"", kStateValue, state_);
}

}  // namespace Qvpf
