// The core's side of the seam page-description output reads through: the
// device properties, setting and keyword readers, the paper-type check, the
// description's items and the trace entry over one device's property state
// and opened description. The device record derives from it and adds what
// only it knows (page start, overlay drawing).
#pragma once

#include "DeviceDescription.h"
#include "DeviceProperties.h"
#include "render_core.h"

namespace Rk {

class CRenderCoreServices : public Qvpf::IRenderCore {
 public:
  explicit CRenderCoreServices(PropertyState* state, DeviceDescription* description = nullptr)
      : state_(state), description_(description) {}

  uint32_t GetDeviceProperty(uint16_t id, uint16_t* type, uint32_t* size, void* value) override;
  int32_t GetDevicePropertyInt(uint16_t id) override;
  int16_t GetDevicePropertyShort(uint16_t id) override;
  uint16_t GetDevicePropertyUShort(uint16_t id) override;
  uint64_t GetDevicePropertyTyped(uint16_t id, uint16_t type) override;
  uint32_t SetDeviceProperty(uint16_t id, const int32_t* value) override;
  uintptr_t GetSettingById(uint16_t id, uint16_t type, uint32_t size) override;
  bool ReadGpdKeywordValue(const char* keyword, uint32_t size, char* buffer) override;
  bool ReadSettingString(const char* feature, uint32_t size, char* buffer) override;
  bool IsPaperTypeDuplexable(const char* paperType) override;
  int32_t GetDddItemValue(uint16_t item, int32_t value, Qvpf::DddItemRecord& out) override;
  int32_t GetDescriptionFormat() override;
  void TraceDdiEntry(const WCHAR* text) override;

 protected:
  PropertyState* state_;             // borrowed
  DeviceDescription* description_;  // borrowed; may be null
};

}  // namespace Rk
