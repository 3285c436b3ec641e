// The device-mode handler with the operations that bring the print core's
// own options and the public fields into line with the private record: the
// first-use settings and the customisation after a merge, the device-mode
// emulation of the ".cfg" file in the render plug-in, and the customised
// PostScript device settings when the printer is initialised.
//
// A class of its own (and a library of its own) because these operations
// stand on the plug-in device model, which itself depends on the handler's
// library.
#pragma once

#include <string>

#include "devmode/DevmodeHandler.h"

namespace Qvpf {

class CDeviceModel_PlugIn;

class CDevmodeSyncHandler : public CDevmodeHandler {
 public:
  using CDevmodeHandler::CDevmodeHandler;

  // After the merge, render plug-in: the emulation applied to pPublicDMOut.
  virtual HRESULT ApplyDevmodeEmulation(OEMDMPARAM* params);
  // After every successful merge in the user interface: first-use settings
  // (once per record), the customisation imposed on the core, and the
  // public-field rules. Clears bFirstUse.
  virtual void UpdatePublicDevmode(DEVMODEW* publicDevmode, void* record, IPrintCoreHelper* coreHelper);
  // After the merge, render plug-in: the customisation only.
  virtual bool SyncCustomizedSettings(DEVMODEW* publicDevmode, void* record, IPrintCoreHelper* coreHelper);
  // Printer initialisation: the customised PostScript device settings.
  virtual bool ApplyCustomizedDeviceSettings(IDeviceModelMgr* manager);

  // The steps, open to the owners' tests. The core options are set through
  // `helper`, the plug-in values are read through the bound value access.
  bool SyncCustomizedToCore(CDMLiteAccess& lite, IPrintCoreHelper* helper, bool firstUse);
  bool SyncFeatureToCore(CDMLiteAccess& lite, IPrintCoreHelper* helper, std::string feature, bool firstUse,
                         bool publicFallback);
  bool SyncResolution(CDMLiteAccess& lite, bool firstUse);
  bool ApplyApplicationTray(CDMLiteAccess& lite, IPrintCoreHelper* helper, bool firstUse);
  HRESULT ApplyPreconfiguredDuplex(DEVMODEW* publicDevmode, IPrintCoreHelper* helper);
  // The other pre-configured defaults of features the core keeps, set as
  // the core's mapped options.
  HRESULT ApplyPreconfiguredCoreDefaults(CDMLiteAccess& lite, DEVMODEW* publicDevmode, IPrintCoreHelper* helper);
  void ApplyDefaultTTOption(DEVMODEW* publicDevmode, void* record);
  void ApplyLocaleTrueType(DEVMODEW* publicDevmode, void* record);
  bool IsDevmodeEmulationOn(CDeviceModel_PlugIn* model);
  HRESULT ApplyEmulatedResolution(OEMDMPARAM* params);
  HRESULT ApplyEmulatedColor(OEMDMPARAM* params, CDeviceModel_PlugIn* model);
  HRESULT ApplyBypassPaperType(OEMDMPARAM* params, CDeviceModel_PlugIn* model);

  // The customisation has DefaultOption for the feature on first use
  // (NotChange includes it), otherwise NotChange.
  bool IsFeatureCustomized(CDMLiteAccess& lite, const std::string& feature, bool firstUse);

 private:
  // One feature/option pair through the core helper, conflicts resolved.
  static HRESULT SetCoreOption(IPrintCoreHelper* helper, DEVMODEW* publicDevmode, const std::string& feature,
                               const std::string& option);
  // The core's own name of a paper ("LETTER" for "Letter" on a host-based
  // core); the name as given when the core lists no such option.
  static std::string CoreSpelling(IPrintCoreHelper* helper, const char* feature, const std::string& option);
  // "TTOption" through a value access without core helper, then the plug-in
  // model's "TrueTypeFont" when that was taken.
  void SetTrueTypePair(DEVMODEW* publicDevmode, void* record, CDeviceModel_PlugIn& model, const std::string& ttOption,
                       const std::string& trueType);
};

}  // namespace Qvpf
