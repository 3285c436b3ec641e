#include "devdata/DdmCatalogue.h"

#include <memory>
#include <string>

#include "devdata/DdmAdapter_SimpleMap.h"
#include "devdata/DdmAdpt_Finishing.h"
#include "devdata/DdmAdpt_Identity.h"
#include "devdata/DdmAdpt_ImageQuality.h"
#include "devdata/DdmAdpt_Job.h"
#include "devdata/DdmAdpt_Layout.h"
#include "devdata/DdmAdpt_MultiIDs.h"
#include "devdata/DdmAdpt_OutputPaper.h"
#include "devdata/DdmAdpt_RequisiteFeatures.h"
#include "devdata/DdmAdpt_Tray.h"
#include "devdata/DdmPaperSupport.h"
#include "devdata/DeviceModelMgrDdm.h"

namespace Qvpf {

// Each adapter is handed over to the dispatcher and keeps working on its owner. A device set for
// KTW with declared items and an unmapped requisite feature gets 1 + 35 + 1 + 7 + 10 + 1 + 1 = 56
// adapters.
void CreateDdmAdapters(CDdmItemDispatcher& items, DdmAdapterSet set) {
  // Affects two registrations, both in the group for languages other than PostScript, so under
  // "PS" the two sets are the same.
  const bool device = set == DdmAdapterSet::Device;
  IDeviceModelMgr& manager = items.GetOwner();
  // The description's own items come first and take their ids over from
  // every adapter below.
  if (CDdmFeature* declared = items.GetDeclaredItems())
    items.AddAdapter(std::make_unique<CDdmAdapter_SimpleMap>(manager, *declared));
  // From here to the gamma correction nothing depends on model, language or set.
  items.AddAdapter(std::make_unique<CDdmAdpt_OffsetCatch>(manager));
  items.AddAdapter(std::make_unique<CDdmAdpt_WatermarkOptions>(manager));
  items.AddAdapter(std::make_unique<CDdmAdpt_EnableJBA>(manager));
  items.AddAdapter(std::make_unique<CDdmAdpt_NupType>(manager));
  items.AddAdapter(std::make_unique<CDdmAdpt_DMFields>(manager));
  items.AddAdapter(std::make_unique<CDdmAdpt_FormName>(manager));
  items.AddAdapter(std::make_unique<CDdmAdpt_PunchHoleSetting>(manager));
  items.AddAdapter(std::make_unique<CDdmAdpt_FoldingType>(manager));
  items.AddAdapter(std::make_unique<CDdmAdpt_ResolutionPQYR>(manager));
  items.AddAdapter(std::make_unique<CDdmAdpt_PrintQuality>(manager));
  items.AddAdapter(std::make_unique<CDdmAdpt_PaperWidthLength>(manager));
  items.AddAdapter(std::make_unique<CDdmAdpt_DriverVersion>(manager));
  items.AddAdapter(std::make_unique<CDdmAdpt_DMDriverVersion>(manager));
  items.AddAdapter(std::make_unique<CDdmAdpt_DMStructVersion>(manager));
  items.AddAdapter(std::make_unique<CDdmAdpt_ModelName>(manager));
  items.AddAdapter(std::make_unique<CDdmAdpt_StampNameList>(manager));
  items.AddAdapter(std::make_unique<CDdmAdpt_StampColor>(manager));
  items.AddAdapter(std::make_unique<CDdmAdpt_MixStaple>(manager));
  items.AddAdapter(std::make_unique<CDdmAdpt_MixPunch>(manager));
  items.AddAdapter(std::make_unique<CDdmAdpt_Password>(manager));
  items.AddAdapter(std::make_unique<CDdmAdpt_NetworkAddress>(manager));
  items.AddAdapter(std::make_unique<CDdmAdpt_ModelID>(manager));
  items.AddAdapter(std::make_unique<CDdmAdpt_DelayedPrintTime>(manager));
  items.AddAdapter(std::make_unique<CDdmAdpt_UseTabCoatPaper>(manager));
  items.AddAdapter(std::make_unique<CDdmAdpt_DeviceName>(manager));
  items.AddAdapter(std::make_unique<CDdmAdpt_SpecVersion>(manager));
  items.AddAdapter(std::make_unique<CDdmAdpt_PunchEdge>(manager));
  items.AddAdapter(std::make_unique<CDdmAdpt_StapleEdge>(manager));
  items.AddAdapter(std::make_unique<CDdmAdpt_MarginEdge>(manager));
  items.AddAdapter(std::make_unique<CDdmAdpt_KnowledgeBoxNo>(manager));
  items.AddAdapter(std::make_unique<CDdmAdpt_PasswordWithEncrypting>(manager));
  items.AddAdapter(std::make_unique<CDdmAdpt_ConfigEnableBidi>(manager));
  items.AddAdapter(std::make_unique<CDdmAdpt_TonerSave>(manager));
  items.AddAdapter(std::make_unique<CDdmAdpt_ColorTemperature>(manager));
  items.AddAdapter(std::make_unique<CDdmAdpt_GammaCorrection>(manager));
  // The tray module is fixed or one of two on these models.
  const DWORD model = DdmPaper::DescriptionModel(manager);
  // Both classes list item 4357 but number it differently: the first uses 1 and 2, the second
  // counts list places from 0. Registering both would leave the later one unused for that id. Of
  // these models 1984 and 2144 are fixed at 1, while 1968 and 2000 offer both modules.
  if (model == 1968 || model == 1984 || model == 2000 || model == 2144)
    items.AddAdapter(std::make_unique<CDdmAdpt_TrayModuleSelect_Kisyu>(manager));
  else
    items.AddAdapter(std::make_unique<CDdmAdpt_TrayModuleSelect>(manager));
  items.AddAdapter(std::make_unique<CDdmAdpt_PaperInDevice>(manager));
  items.AddAdapter(std::make_unique<CDdmAdpt_FixedQuality>(manager));
  items.AddAdapter(std::make_unique<CDdmAdpt_CustomPaperSize>(manager));
  items.AddAdapter(std::make_unique<CDdmAdpt_CustomPaperName>(manager));
  items.AddAdapter(std::make_unique<CDdmAdpt_StampScale>(manager));
  items.AddAdapter(std::make_unique<CDdmAdpt_PageComposeType>(manager));
  items.AddAdapter(std::make_unique<CDdmAdpt_MixPageOrientation>(manager));

  // Adapters by page-description language; an unreadable one counts as none
  // of the names.
  std::string pdl;
  if (FAILED(manager.GetValue("PDLKind", pdl))) pdl.clear();
  if (pdl != "PS") {
    if (device) items.AddAdapter(std::make_unique<CDdmAdpt_OutputPaperSize>(manager));
    items.AddAdapter(std::make_unique<CDdmAdpt_ProfileInputImage>(manager));
    items.AddAdapter(std::make_unique<CDdmAdpt_FewColorPrint>(manager));
    items.AddAdapter(std::make_unique<CDdmAdpt_PrintType>(manager));
    items.AddAdapter(std::make_unique<CDdmAdpt_AdjustObject>(manager));
    items.AddAdapter(std::make_unique<CDdmAdpt_DefaultFontSize>(manager));
    items.AddAdapter(std::make_unique<CDdmAdpt_HeaderLFHeight>(manager));
    // Item 4355 therefore has no adapter of this kind under PostScript, whereas the tray module
    // item is registered for every language.
    items.AddAdapter(std::make_unique<CDdmAdpt_MemorySelect>(manager));
    items.AddAdapter(std::make_unique<CDdmAdpt_GradationEnhance>(manager));
    if (device) items.AddAdapter(std::make_unique<CDdmAdpt_SlotguidePaperSize>(manager));
  }
  // This group overlaps the one above: PCL and TZGL receive both, PostScript only this one, and
  // KTW only the one above.
  if (pdl == "PS" || pdl == "PCL" || pdl == "TZGL") {
    items.AddAdapter(std::make_unique<CDdmAdpt_SeparatorOptions>(manager));
    items.AddAdapter(std::make_unique<CDdmAdpt_CenterMargin>(manager));
  }
  // PostScript gets its own output paper adapter here, as the general one was left out above.
  if (pdl == "PS") {
    items.AddAdapter(std::make_unique<CDdmAdpt_OutputPaperSize_PS>(manager));
    items.AddAdapter(std::make_unique<CDdmAdpt_NegativeImage>(manager));
  }
  if (pdl == "KTW") items.AddAdapter(std::make_unique<CDdmAdpt_ICMMode>(manager));
  // Stand-ins for the items every caller expects, where the description
  // leaves them out.
  if (pdl != "PS") {
    // The object is built first because it works out itself which ids it must stand in for. With
    // none it is dropped at the end of the block; otherwise it joins last, so it cannot take an id
    // from an adapter already present.
    auto requisite = std::make_unique<CDdmAdpt_RequisiteFeatures>(manager);
    if (requisite->HasIDs()) items.AddAdapter(std::move(requisite));
  }
}

}  // namespace Qvpf
