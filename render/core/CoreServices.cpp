#include "CoreServices.h"

#include "RenderModule.h"
#include "SettingsReaders.h"
#include "TraceLog.h"

namespace Rk {

static_assert(kSettingUnavailable == Qvpf::IRenderCore::kSettingAbsent, "one value for an absent setting");

uint32_t CRenderCoreServices::GetDeviceProperty(uint16_t id, uint16_t* type, uint32_t* size, void* value) {
  DWORD s = size ? *size : 0;
  const DWORD status = Rk::GetDeviceProperty(id, state_, type, &s, value);
  if (size) *size = s;
  return status;
}

int32_t CRenderCoreServices::GetDevicePropertyInt(uint16_t id) { return Rk::GetDevicePropertyInt(state_, id); }

int16_t CRenderCoreServices::GetDevicePropertyShort(uint16_t id) { return Rk::GetDevicePropertyShort(state_, id); }

uint16_t CRenderCoreServices::GetDevicePropertyUShort(uint16_t id) {
  return Rk::GetDevicePropertyUShort(state_, id);
}

uint64_t CRenderCoreServices::GetDevicePropertyTyped(uint16_t id, uint16_t type) {
  return Rk::GetDevicePropertyTyped(state_, id, type);
}

uint32_t CRenderCoreServices::SetDeviceProperty(uint16_t id, const int32_t* value) {
  if (!value) return kPropertyUnavailable;
  const DWORD v = DWORD(*value);
  return Rk::SetDeviceProperty(id, state_, &v);
}

uintptr_t CRenderCoreServices::GetSettingById(uint16_t id, uint16_t type, uint32_t size) {
  return Rk::GetSettingById(state_, id, type, size);
}

bool CRenderCoreServices::ReadGpdKeywordValue(const char* keyword, uint32_t size, char* buffer) {
  return Rk::ReadGpdKeywordValue(state_ ? state_->manager : nullptr, keyword, size, buffer);
}

bool CRenderCoreServices::ReadSettingString(const char* feature, uint32_t size, char* buffer) {
  return Rk::ReadSettingString(state_ ? state_->manager : nullptr, feature, size, buffer);
}

void CRenderCoreServices::TraceDdiEntry(const WCHAR* text) { Rk::TraceDdiEntry(text); }

}  // namespace Rk
