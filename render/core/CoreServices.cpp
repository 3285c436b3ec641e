/*
 * Answers the render core interface for one device by forwarding to the Rk functions of the same
 * names, supplying the borrowed property state or description. Results mostly pass through
 * unchanged. The description's item lookup does more: it copies the parts callers need into a
 * plain record and frees the original before returning.
 */
#include "CoreServices.h"

#include "DddItems.h"
#include "RenderModule.h"
#include "SettingsReaders.h"
#include "TraceLog.h"

namespace Rk {

// Setting results are returned untranslated, so callers comparing with the interface's constant
// depend on this equality.
static_assert(kSettingUnavailable == Qvpf::IRenderCore::kSettingAbsent, "one value for an absent setting");

// On entry size is the buffer's capacity, and a null size counts as 0. It is written back whatever
// the status, so a caller sees the updated size on failure too.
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
  // The bits are kept, so -1 is stored as 0xFFFFFFFF.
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

bool CRenderCoreServices::IsPaperTypeDuplexable(const char* paperType) {
  return Rk::IsPaperTypeDuplexable(state_ ? state_->manager : nullptr, paperType);
}

// A source's or paper type's record (kinds 5 and 6): the duplex byte is its
// attribute; its first list holds the paper codes, the second the feed
// value of the code at the same position.
int32_t CRenderCoreServices::GetDddItemValue(uint16_t item, int32_t value, Qvpf::DddItemRecord& out) {
  // Cleared first, so a failed call leaves no data from an earlier item.
  out = Qvpf::DddItemRecord{};
  // The id is passed on as 16 bits; without the range check 65536 would be looked up as item 0.
  if (!description_ || !description_->main || !description_->companion || value < 0 || value > 0xFFFF) return 1;
  const WORD id = WORD(value);
  WORD kind = 0;
  void* answer = nullptr;
  const int rc = Rk::GetDddItemValue(DDD_MODE_LIGHT, description_->main, description_->companion, item, &id, sizeof id,
                                     &kind, &answer);
  if (rc != 0) return rc;
  DddRecord* record = static_cast<DddRecord*>(answer);
  out.kind = kind;
  // Other kinds still succeed, but with only the kind filled in, as the cast below fits just these
  // two.
  if (kind == 5 || kind == 6) {
    const auto* d = static_cast<const DddDimensionRecord*>(record);
    out.duplex = d->attribute;
    const auto* codes = static_cast<const DddE515*>(d->list1.elements);
    const auto* feeds = static_cast<const DddE515*>(d->list2.elements);
    // Pairs stop at the shorter list: 5 codes with 3 feed values give 3 pairs, and a missing list
    // gives none.
    const WORD n = codes && feeds ? (d->list1.count < d->list2.count ? d->list1.count : d->list2.count) : 0;
    for (WORD i = 0; i < n; ++i) out.paperCodes.emplace_back(codes[i].number, feeds[i].number);
  }
  // The record can go now because out holds copies, not pointers into its lists.
  FreeDddRecord(&record, -1);
  return 0;
}

int32_t CRenderCoreServices::GetDescriptionFormat() {
  return description_ && description_->main ? int32_t(description_->main->formatVersion) : 0;
}

// The Rk:: is essential: unqualified, the call would find this method and recurse without end.
void CRenderCoreServices::TraceDdiEntry(const WCHAR* text) { Rk::TraceDdiEntry(text); }

}  // namespace Rk
