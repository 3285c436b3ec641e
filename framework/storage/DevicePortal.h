// The printer-wide job-account settings of the printer-data store, kept also
// in two compact printer-data values that take precedence on load:
// "OEMJobAccountMode" (REG_DWORD) and "OEMJobAccountInfo" (REG_MULTI_SZ,
// "Flags=<bits>" then key=value texts).
#pragma once

#include <map>
#include <string>

#include "windows.h"

namespace Qvpf {

class CDevicePortal {
 public:
  CDevicePortal() = default;
  virtual ~CDevicePortal() = default;

  // True only for a portal feature the map holds.
  virtual bool Get(const std::u16string& name, std::u16string& value) const;
  // Refuses any name that is not a portal feature.
  virtual bool Set(const std::u16string& name, const std::u16string& value);
  virtual bool Save(HANDLE printer);
  virtual bool Load(HANDLE printer);

  static bool IsPortalFeature(const std::u16string& name);

 private:
  std::map<std::u16string, std::u16string> values_;
};

}  // namespace Qvpf
