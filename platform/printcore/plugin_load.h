// The loading both plug-in kinds share: the module the driver's ".ini"
// names under `key`, the factory of `clsid`, an instance asked for `iid`
// and attached to the core.
#pragma once

#include "stand/printcore.h"

namespace Stand::printcore {

// The module with *out set on success; null on failure with *hr and *error
// set (2 no ".ini" entry, 126 a module that does not load, 127 a missing
// export), the core detached and the module freed when it lets itself go.
HMODULE LoadAttachedPlugin(PrintCore& core, HANDLE printer, const char16_t* key, REFCLSID clsid, REFIID iid,
                           void** out, HRESULT* hr, DWORD* error);
// The module the driver's ".ini" names under `key` with one object of
// `clsid` made through its class factory and asked for `iid` in *out; null
// on failure as above, the module freed.
HMODULE CreatePluginObject(HANDLE printer, const char16_t* key, REFCLSID clsid, REFIID iid, void** out, HRESULT* hr,
                           DWORD* error);
// Frees the module when its "DllCanUnloadNow" answers S_OK; true then.
bool FreePluginModule(HMODULE module);

}  // namespace Stand::printcore
