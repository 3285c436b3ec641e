// What a host program asks of the loaded user-interface plug-in to read and
// change settings as the plug-in's own sheets do: the data manager of the
// open sheet. Reached by QueryInterface on the object the core holds, so the
// host needs no symbol of the module; every call is a virtual one.
#pragma once

#include "model/IDataMgr.h"
#include "windows.h"

namespace Qvpf {

// {5F3C2B8E-7A41-4D6B-9C0E-3B1F2A6D4E71}
inline constexpr IID IID_IQvSettingsAccess = {0x5F3C2B8E, 0x7A41, 0x4D6B,
                                              {0x9C, 0x0E, 0x3B, 0x1F, 0x2A, 0x6D, 0x4E, 0x71}};

class IQvSettingsAccess : public IUnknown {
 public:
  // The data manager behind the sheet opened last (document or device
  // sheet), wired to the device model, layout, constraint and resource
  // handlers; null before a sheet was opened. Borrowed: valid while the
  // object lives.
  virtual IDataMgr* STDMETHODCALLTYPE SheetDataManager() = 0;
};

}  // namespace Qvpf
