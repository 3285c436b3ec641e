// Settings that the public DEVMODEW and the driver's own features both carry
// (paper, input tray, colour, colour management, TrueType, scaling,
// collation) are brought into line by the rules below, each in its own
// direction. The rules read and set values through CModifyDevmode, which
// uses a device-model manager when the caller has one and the device-mode
// value access otherwise.
#pragma once

#include <string>

#include "windows.h"

namespace Qvpf {

class CDMLiteAccess;
class IDeviceModelMgr;

class CModifyDevmode {
 public:
  // Neither is owned; the manager wins when both are given.
  CModifyDevmode(IDeviceModelMgr* manager, CDMLiteAccess* liteAccess) : manager_(manager), lite_(liteAccess) {}
  virtual ~CModifyDevmode() = default;

  // E_FAIL with neither source.
  HRESULT GetValue(const std::string& feature, std::string& value);
  HRESULT GetIntValue(const std::string& feature, LONG& value);
  HRESULT SetValue(const std::string& feature, const std::string& value);
  HRESULT SetIntValue(const std::string& feature, LONG value);

  IDeviceModelMgr* GetManager() const { return manager_; }
  CDMLiteAccess* GetLiteAccess() const { return lite_; }

 private:
  IDeviceModelMgr* manager_;
  CDMLiteAccess* lite_;
};

// The rules; each answers true on success and leaves what it already set
// when a later step fails.
bool SyncPaperSizeFields(CModifyDevmode& modify);
bool CheckPaperSize(CModifyDevmode& modify);
// `name` is the feature brought into line: "TTOption" or "TrueTypeFont".
bool SyncTrueTypeOption(CModifyDevmode& modify, const std::string& name);
// `name` is the feature set from the other: "DefaultSource" or "InputBin".
bool SyncInputBin(CModifyDevmode& modify, const std::string& name);
bool SyncIcmMethod(CModifyDevmode& modify);
bool SyncColorMode(CModifyDevmode& modify);
bool SyncDialogColor(CModifyDevmode& modify);
bool IsSetByPrintTicket(CModifyDevmode& modify);
bool SyncZoom(CModifyDevmode& modify);
// With a core helper the core's spooling option is asked in the value
// access's public device mode.
bool SyncCollate(CModifyDevmode& modify, IPrintCoreHelper* coreHelper);
bool SyncCustomPaperSize(CModifyDevmode& modify);
// Needs the manager: the paper size it kept from the last merge.
bool RestoreAppPaperSize(CModifyDevmode& modify);
// The first "PaperSize" option whose "FormID" is `paper` and whose
// dimension is the current "PaperWidth" by "PaperLength" (tenths of a
// millimetre). Needs the manager.
bool FindPaperSizeOption(CModifyDevmode& modify, LONG paper, std::string& option);

// When the document property sheet is applied, and when a dialog is closed
// with its confirming result. Every rule runs; true when all succeeded.
bool SyncAllPublicDevmodeFields(CModifyDevmode& modify);
bool SyncDialogPublicDevmodeFields(CModifyDevmode& modify);

}  // namespace Qvpf
