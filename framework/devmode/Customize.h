// Driver customisation: whether this driver was delivered customised
// ("*PDCTID:" or "*CustomizedDriver:"), and per feature whether its default
// was changed for the customer ("*CustomizeFlag:") and whether the user may
// change it.
#pragma once

#include <string>
#include <vector>

#include "windows.h"

namespace Qvpf {

class IDeviceModelMgr;

// The description lookups that the device-mode value access (CDMLiteAccess)
// offers to code that runs without a device-model manager.
class IDMLiteLookup {
 public:
  virtual ~IDMLiteLookup() = default;
  // The keyword's first value at the top level of the description.
  virtual HRESULT GetGlobalAttribute(const std::string& keyword, std::string& value) = 0;
  virtual HRESULT GetFeatureAttribute(const std::string& feature, const std::string& keyword,
                                      std::vector<std::string>& values) = 0;
};

// A parsed "*CustomizeFlag:" value.
class CCustomizeState {
 public:
  static constexpr WORD kNone = 1;
  static constexpr WORD kDefaultOption = 2;
  static constexpr WORD kNotChange = 4;

  virtual ~CCustomizeState() = default;
  // Exact, case-sensitive; an unknown text changes nothing.
  void Parse(const std::string& text);
  WORD GetFlags() const { return flags_; }

 private:
  WORD flags_ = 0;
};

// Per-feature customisation, asked of the manager when there is one, else of
// the device-mode value access.
class CCustomizeInfo {
 public:
  CCustomizeInfo(IDeviceModelMgr* manager, IDMLiteLookup* valueAccess) : manager_(manager), valueAccess_(valueAccess) {}
  virtual ~CCustomizeInfo() = default;

  HRESULT GetDescriptionValue(const std::string& keyword, std::string& value);
  // `feature`'s values of `keyword`; "DefaultOption" is the feature's
  // default as the manager reports it.
  HRESULT GetKeywordValues(const std::string& feature, const std::string& keyword, std::vector<std::string>& values);
  bool GetCustomizeState(const std::string& feature, CCustomizeState& state);
  // Its customised default may not be changed.
  bool IsNotChange(const std::string& feature);
  bool IsDefaultOptionCustomized(const std::string& feature);
  bool GetDefaultOption(const std::string& feature, std::string& option);
  bool IsFixedDefault(const std::string& feature, const std::string& option);
  // The option is the customised default and currently selected (needs the
  // manager).
  bool IsCustomizedDefault(const std::string& feature, const std::string& option);

  bool HasSource() const { return manager_ || valueAccess_; }

 private:
  IDeviceModelMgr* manager_;
  IDMLiteLookup* valueAccess_;
};

// The driver's customisation state: 0 not customised, 1 by identifier, 2 by
// mark. Without a source it is taken from the printer-data value
// "CustomizedDriver", which StoreState writes.
class CDriverCustomizeInfo {
 public:
  static constexpr DWORD kNotCustomized = 0;
  static constexpr DWORD kByIdentifier = 1;
  static constexpr DWORD kByMark = 2;

  CDriverCustomizeInfo(IDeviceModelMgr* manager, IDMLiteLookup* valueAccess, HANDLE printer)
      : info_(manager, valueAccess), printer_(printer) {}
  virtual ~CDriverCustomizeInfo() = default;

  // `known` (may be null) tells whether the state could be had.
  bool IsCustomizedDriver(bool* known);
  // Writes the known state to printer data; false when it is unknown or the
  // write fails.
  bool StoreState();
  // True when the state is known.
  bool LoadState();
  DWORD GetState() const { return state_; }

  HRESULT GetDescriptionValue(const std::string& keyword, std::string& value) {
    return info_.GetDescriptionValue(keyword, value);
  }
  HRESULT GetKeywordValues(const std::string& feature, const std::string& keyword, std::vector<std::string>& values) {
    return info_.GetKeywordValues(feature, keyword, values);
  }
  bool GetCustomizeState(const std::string& feature, CCustomizeState& state) {
    return info_.GetCustomizeState(feature, state);
  }
  bool IsNotChange(const std::string& feature) { return info_.IsNotChange(feature); }
  bool IsDefaultOptionCustomized(const std::string& feature) { return info_.IsDefaultOptionCustomized(feature); }
  bool GetDefaultOption(const std::string& feature, std::string& option) {
    return info_.GetDefaultOption(feature, option);
  }
  bool IsFixedDefault(const std::string& feature, const std::string& option) {
    return info_.IsFixedDefault(feature, option);
  }
  bool IsCustomizedDefault(const std::string& feature, const std::string& option) {
    return info_.IsCustomizedDefault(feature, option);
  }

 private:
  CCustomizeInfo info_;
  HANDLE printer_;
  bool loaded_ = false;
  DWORD state_ = kNotCustomized;
};

}  // namespace Qvpf
