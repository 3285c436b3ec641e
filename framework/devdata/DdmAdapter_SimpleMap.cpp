/*
 * Answers item calls from the declarations in declared_, which give each id its feature, kind and
 * size. The integer, text and wide font calls begin with GetItemInfo and fail on an id it does not
 * know. Integers and texts then travel through the manager's device mode calls as option text,
 * fonts through its plain value calls as the bytes of a LOGFONTW. The ANSI font calls only convert
 * and hand over to the wide ones.
 */
#include "devdata/DdmAdapter_SimpleMap.h"

#include <algorithm>
#include <cstdint>

#include "devdata/DdmFeature.h"
#include "model/IDeviceModelMgr.h"
#include "util/StringUtil.h"

namespace Qvpf {

namespace {

// Leading decimal digits after an optional sign; 0 when there are none.
LONG LeadingDecimal(const char* text) {
  const char* p = text;
  bool negative = false;
  // At most one sign is taken; a plus is just skipped.
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  int64_t v = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    v = v * 10 + (*p - '0');
    // Clamping after each digit keeps v * 10 within 64 bits however many digits follow. The limit
    // is 2^31, not 2^31 - 1, so that "-2147483648" still reaches the lowest LONG; without the sign
    // the same digits are cut to 2147483647 at the return.
    if (v > 0x80000000ll) v = 0x80000000ll;
  }
  if (negative) v = -v;
  return LONG(std::min<int64_t>(v, 0x7FFFFFFF));
}

}  // namespace

// Kind and size differ from id to id, so the base gets no fixed ones and the overrides below
// answer instead.
CDdmAdapter_SimpleMap::CDdmAdapter_SimpleMap(IDeviceModelMgr& manager, CDdmFeature& declared)
    : CDdmAdapter(manager, kPerItem), declared_(&declared) {}

bool CDdmAdapter_SimpleMap::GetItemInfo(WORD id, std::string& feature, LONG& kind, DWORD& bytes) {
  return declared_->GetItemInfo(id, feature, kind, bytes);
}

DWORD CDdmAdapter_SimpleMap::GetDataType(WORD id, DWORD* type) {
  std::string feature;
  LONG kind = 0;
  DWORD bytes = 0;
  // For an unknown id the size is 0 and *type keeps what the caller put there.
  if (!GetItemInfo(id, feature, kind, bytes)) return 0;
  DWORD t = 0, n = 0;
  switch (kind) {
    case kMappedInteger:
    case kDecimalInteger:
      t = kTypeInteger;
      n = 4;
      break;
    case kText:
      t = kTypeText;
      n = bytes / 2;
      break;
    case kFont:
      t = kTypeFont;
      // Callers are told the 60 bytes of the ANSI structure, although the value is kept as a
      // LOGFONTW of 92.
      n = sizeof(LOGFONTA);
      break;
    default:
      return 0;
  }
  if (type) *type = t;
  return n;
}

HRESULT CDdmAdapter_SimpleMap::SetInt(DEVMODEW* devmode, DWORD size, WORD id, LONG value) {
  std::string feature, option;
  LONG kind = 0;
  DWORD bytes = 0;
  if (!GetItemInfo(id, feature, kind, bytes)) return E_FAIL;
  if (kind == kMappedInteger) {
    // A number that no option stands for is refused before anything is written.
    if (!declared_->ValueToOption(id, value, option)) return E_FAIL;
  } else if (kind == kDecimalInteger) {
    option = IntToString(value);
  } else {
    return E_FAIL;
  }
  return Manager().SetValueInDevmode(devmode, size, feature.c_str(), option.c_str());
}

HRESULT CDdmAdapter_SimpleMap::GetInt(const DEVMODEW* devmode, DWORD size, WORD id, LONG* value) {
  std::string feature;
  LONG kind = 0;
  DWORD bytes = 0;
  // An item declared wider than 4 bytes is refused even if its kind is an integer one.
  if (!GetItemInfo(id, feature, kind, bytes) || (kind != kMappedInteger && kind != kDecimalInteger) || bytes > 4 ||
      !value)
    return E_FAIL;
  PCSTR option = nullptr;
  HRESULT hr = Manager().GetValueFromDevmode(devmode, size, feature.c_str(), &option);
  if (FAILED(hr)) return hr;
  // Success without an option leaves *value as the caller set it.
  if (!option) return S_OK;
  if (kind == kDecimalInteger) {
    *value = LeadingDecimal(option);
    return S_OK;
  }
  // Goes through a local so that *value changes only when the option has a number.
  LONG number = 0;
  if (!declared_->OptionToValue(id, option, number)) return E_FAIL;
  *value = number;
  return S_OK;
}

// The kind is not looked at: on an integer item the text is taken as the option itself, so "77"
// sets a decimal item to 77.
HRESULT CDdmAdapter_SimpleMap::SetWString(DEVMODEW* devmode, DWORD size, WORD id, const std::u16string& text) {
  std::string feature;
  LONG kind = 0;
  DWORD bytes = 0;
  if (!GetItemInfo(id, feature, kind, bytes)) return E_FAIL;
  return Manager().SetValueInDevmode(devmode, size, feature.c_str(), WideToUtf8(text).c_str());
}

HRESULT CDdmAdapter_SimpleMap::GetWString(const DEVMODEW* devmode, DWORD size, WORD id, std::u16string& text) {
  std::string feature;
  LONG kind = 0;
  DWORD bytes = 0;
  if (!GetItemInfo(id, feature, kind, bytes)) return E_FAIL;
  PCSTR option = nullptr;
  HRESULT hr = Manager().GetValueFromDevmode(devmode, size, feature.c_str(), &option);
  if (FAILED(hr)) return hr;
  // No option reads as an empty text, not as a failure.
  text = option ? Utf8ToWide(option) : std::u16string();
  return S_OK;
}

HRESULT CDdmAdapter_SimpleMap::SetFontW(WORD id, const LOGFONTW* font) {
  std::string feature;
  LONG kind = 0;
  DWORD bytes = 0;
  if (!GetItemInfo(id, feature, kind, bytes) || kind != kFont || !font) return E_FAIL;
  // A declared size beyond the structure would read past the caller's font.
  return Manager().SetValue(feature, font, std::min<DWORD>(bytes, sizeof(LOGFONTW)));
}

HRESULT CDdmAdapter_SimpleMap::GetFontW(WORD id, LOGFONTW* font) {
  std::string feature;
  LONG kind = 0;
  DWORD bytes = 0;
  if (!GetItemInfo(id, feature, kind, bytes) || kind != kFont || !font) return E_FAIL;
  // Read into a local, so a failed read leaves the caller's font alone.
  LOGFONTW stored{};
  DWORD count = sizeof(stored);
  HRESULT hr = Manager().GetValue(feature, &stored, &count);
  if (FAILED(hr)) return hr;
  *font = stored;
  return hr;
}

// Only the pointer is checked here; SetFontW checks the id and its kind.
HRESULT CDdmAdapter_SimpleMap::SetFontA(WORD id, const LOGFONTA* font) {
  if (!font) return E_FAIL;
  const LOGFONTW wide = ToLogFontW(*font);
  return SetFontW(id, &wide);
}

HRESULT CDdmAdapter_SimpleMap::GetFontA(WORD id, LOGFONTA* font) {
  if (!font) return E_FAIL;
  LOGFONTW wide{};
  // Each failure becomes E_FAIL here, while GetFontW passes on the manager's own code.
  if (FAILED(GetFontW(id, &wide))) return E_FAIL;
  *font = ToLogFontA(wide);
  return S_OK;
}

void CDdmAdapter_SimpleMap::GetIDs(std::vector<WORD>& ids) { declared_->GetItemIds(ids, CDdmFeature::kAnyInput); }

bool CDdmAdapter_SimpleMap::GetValueList(WORD id, std::vector<LONG>& values) {
  return declared_->GetValueList(id, values);
}

}  // namespace Qvpf
