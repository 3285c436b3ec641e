// The manager that the device-data interface and the render plug-in hold:
// the full device-model manager with the device-data items on top.
#pragma once

#include "devdata/DeviceModelMgrDdm.h"
#include "model/DeviceModelMgr.h"

namespace Qvpf {

class CDeviceModelMgrDdm : public CDeviceModelMgrDdmOn<CDeviceModelMgr> {
 public:
  CDeviceModelMgrDdm() = default;
};

}  // namespace Qvpf
