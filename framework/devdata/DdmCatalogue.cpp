#include "devdata/DdmCatalogue.h"

#include <memory>
#include <string>

#include "devdata/DdmAdapter_SimpleMap.h"
#include "devdata/DdmAdpt_MultiIDs.h"
#include "devdata/DeviceModelMgrDdm.h"

namespace Qvpf {

void CreateDdmAdapters(CDdmItemDispatcher& items) {
  IDeviceModelMgr& manager = items.GetOwner();
  // The description's own items come first and take their ids over from
  // every adapter below.
  if (CDdmFeature* declared = items.GetDeclaredItems())
    items.AddAdapter(std::make_unique<CDdmAdapter_SimpleMap>(manager, *declared));
  items.AddAdapter(std::make_unique<CDdmAdpt_OffsetCatch>(manager));
  items.AddAdapter(std::make_unique<CDdmAdpt_WatermarkOptions>(manager));
  items.AddAdapter(std::make_unique<CDdmAdpt_EnableJBA>(manager));
  items.AddAdapter(std::make_unique<CDdmAdpt_FoldingType>(manager));

  // Adapters by page-description language; an unreadable one counts as none
  // of the names.
  std::string pdl;
  if (FAILED(manager.GetValue("PDLKind", pdl))) pdl.clear();
  if (pdl != "PS") items.AddAdapter(std::make_unique<CDdmAdpt_ProfileInputImage>(manager));
  if (pdl == "PS" || pdl == "PCL" || pdl == "TZGL") {
    items.AddAdapter(std::make_unique<CDdmAdpt_SeparatorOptions>(manager));
    items.AddAdapter(std::make_unique<CDdmAdpt_CenterMargin>(manager));
  }
}

}  // namespace Qvpf
