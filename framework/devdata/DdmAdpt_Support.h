// Small helpers shared by the setting adapters: reading and writing one
// feature in the caller's device mode, and the current option without one.
#pragma once

#include <string>

#include "model/IDeviceModelMgr.h"

namespace Qvpf {

// The feature's option in the device mode. A read that succeeds without a
// text counts as a failure (E_FAIL); other failures keep the manager's code.
inline HRESULT ReadDevmodeOption(IDeviceModelMgr& manager, const DEVMODEW* devmode, DWORD size, const char* feature,
                                 std::string& option) {
  PCSTR text = nullptr;
  const HRESULT hr = manager.GetValueFromDevmode(devmode, size, feature, &text);
  if (FAILED(hr)) return hr;
  if (!text) return E_FAIL;
  option = text;
  return S_OK;
}

inline HRESULT WriteDevmodeOption(IDeviceModelMgr& manager, DEVMODEW* devmode, DWORD size, const char* feature,
                                  const char* option) {
  return manager.SetValueInDevmode(devmode, size, feature, option);
}

// The current option, not bound to a device mode; false when it cannot be read.
inline bool ReadCurrentOption(IDeviceModelMgr& manager, const char* feature, std::string& option) {
  PCSTR text = nullptr;
  if (FAILED(manager.GetValue(feature, &text)) || !text) return false;
  option = text;
  return true;
}

}  // namespace Qvpf
