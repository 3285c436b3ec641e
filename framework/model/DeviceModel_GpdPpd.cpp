/*
 * Passes feature and option calls on to a core helper, answering E_FAIL while there is none, and
 * builds named favourites on top of them. Single reads and writes end in the forms that take a
 * devmode, called with a null one. Favourites are kept as per-user printer strings, one for each
 * feature, and saving and loading both work from the list that GetFavoriteFeatures gives. The PPD
 * model answers display names of "%" features itself, with text that lives in keptTexts_ as long
 * as the model.
 */
#include "model/DeviceModel_GpdPpd.h"

#include <algorithm>
#include <cstring>

#include "model/DeviceModel_public.h"
#include "storage/CurrentUserRegAccess.h"
#include "util/StringUtil.h"

namespace Qvpf {

// Pointers that KeepText gave out end here, so callers must not hold them longer than the model.
CDeviceModel_GpdPpd::~CDeviceModel_GpdPpd() { keptTexts_.clear(); }

HRESULT CDeviceModel_GpdPpd::EnumFeatures(PCSTR** names, DWORD* count) {
  if (!helper_) return E_FAIL;
  return helper_->EnumFeatures(names, count);
}

HRESULT CDeviceModel_GpdPpd::EnumOptions(PCSTR feature, PCSTR** options, DWORD* count) {
  if (!helper_) return E_FAIL;
  return helper_->EnumOptions(feature, options, count);
}

HRESULT CDeviceModel_GpdPpd::GetFontSubstitution(PCWSTR trueTypeFont, PCWSTR* deviceFont) {
  if (!helper_) return E_FAIL;
  return helper_->GetFontSubstitution(trueTypeFont, deviceFont);
}

HRESULT CDeviceModel_GpdPpd::SetFontSubstitution(PCWSTR trueTypeFont, PCWSTR deviceFont) {
  if (!helper_) return E_FAIL;
  return helper_->SetFontSubstitution(trueTypeFont, deviceFont);
}

HRESULT CDeviceModel_GpdPpd::GetOption(PCSTR feature, PCSTR* option) {
  return GetOptionFromDevmode(nullptr, 0, feature, option);
}

HRESULT CDeviceModel_GpdPpd::GetOptionFromDevmode(const DEVMODEW* devmode, DWORD size, PCSTR feature,
                                                  PCSTR* option) {
  if (!helper_) return E_FAIL;
  // A fault inside the core is turned into E_FAIL here, so callers see a failed read and nothing
  // else.
  QV_TRY { return helper_->GetOption(devmode, size, feature, option); }
  QV_EXCEPT { return E_FAIL; }
}

HRESULT CDeviceModel_GpdPpd::SetOption(const PRINT_FEATURE_OPTION& pair, DWORD* result) {
  // Sends the pair as a list of one with conflict resolution on. The number of pairs written is
  // dropped; callers get only the result code and the core's result value.
  DWORD written = 0;
  return SetOptions(nullptr, 0, TRUE, &pair, 1, &written, result);
}

HRESULT CDeviceModel_GpdPpd::SetOptions(DEVMODEW* devmode, DWORD size, BOOL resolveConflicts,
                                        const PRINT_FEATURE_OPTION* pairs, DWORD pairCount, DWORD* pairsWritten,
                                        DWORD* result) {
  if (!helper_) return E_FAIL;
  // The core writes both outputs; callers may not want them.
  DWORD localWritten = 0, localResult = 0;
  QV_TRY {
    return helper_->SetOptions(devmode, size, resolveConflicts, pairs, pairCount,
                               pairsWritten ? pairsWritten : &localWritten, result ? result : &localResult);
  }
  QV_EXCEPT { return E_FAIL; }
}

// Returns a wide copy that the model owns and sets bytes to its size with the terminator:
// "%PagePerSheet" has 13 characters, so (13 + 1) * 2 = 28. Null or empty text gives null and
// leaves bytes unset. The pointer goes straight into the kept string, so keptTexts_ must be a
// container that does not move its elements on insert.
const WCHAR* CDeviceModel_GpdPpd::KeepText(PCSTR text, DWORD* bytes) {
  std::u16string wide = AnsiToWide(text ? text : "");
  if (wide.empty()) return nullptr;
  // Each distinct text once: asking again does not grow the model.
  const std::u16string& kept = *keptTexts_.insert(std::move(wide)).first;
  *bytes = static_cast<DWORD>((kept.size() + 1) * sizeof(WCHAR));
  return kept.c_str();
}

bool CDeviceModel_GpdPpd::GetFavoriteFeatures(std::vector<std::string>& names) {
  names.clear();
  PCSTR* list = nullptr;
  DWORD count = 0;
  // No features at all is a valid answer, even with a null list; a null list with a count above
  // zero is a failure.
  if (EnumFeatures(&list, &count) != S_OK || (count && !list)) return false;
  for (DWORD i = 0; i < count; ++i)
    if (list[i]) names.emplace_back(list[i]);
  const PublicField* fields = GetPublicFields();
  for (DWORD i = 0; i < kPublicFieldCount; ++i) {
    auto it = std::find(names.begin(), names.end(), fields[i].name);
    if (it != names.end()) names.erase(it);
  }
  // Drops the features whose group is "InstallableOptions". If the attribute cannot be read, the
  // feature stays in the list.
  std::erase_if(names, [this](const std::string& name) {
    DWORD type = 0, size = 0;
    PBYTE value = nullptr;
    if (GetFeatureAttribute(name.c_str(), "OpenGroupType", &type, &value, &size) != S_OK || !value) return false;
    // The text must end inside the answer's size.
    const char* text = reinterpret_cast<const char*>(value);
    // The order matters: strcmp may run only after memchr has found a terminator within size. The
    // group name needs 19 bytes, 18 letters and the zero; with 18 bytes and no zero it does not
    // match.
    return size > 0 && std::memchr(text, 0, size) && std::strcmp(text, "InstallableOptions") == 0;
  });
  return true;
}

bool CDeviceModel_GpdPpd::SaveToFavorite(HANDLE printer, std::u16string name) {
  if (!printer || name.empty()) return false;
  std::u16string subkey;
  MakeFavoriteSubKeyName(subkey, name);
  std::vector<std::string> features;
  GetFavoriteFeatures(features);
  bool saved = true;
  for (const std::string& feature : features) {
    PCSTR option = nullptr;
    // A feature without a current option is passed over and does not count as a failed save.
    if (GetOption(feature.c_str(), &option) != S_OK || !option) continue;
    // One failed write makes the result false, but the loop goes on so that the other features are
    // still stored.
    if (!SetPrinterUserString(printer, subkey, Utf8ToWide(feature), Utf8ToWide(option))) saved = false;
  }
  return saved;
}

// Features without a stored string keep their current option. The others are set one by one in the
// core's order, each with conflict resolution on.
void CDeviceModel_GpdPpd::LoadFromFavorite(HANDLE printer, std::u16string name) {
  if (!printer || name.empty()) return;
  std::u16string subkey;
  MakeFavoriteSubKeyName(subkey, name);
  std::vector<std::string> features;
  GetFavoriteFeatures(features);
  for (const std::string& feature : features) {
    std::u16string text;
    if (!GetPrinterUserString(printer, subkey, Utf8ToWide(feature), text)) continue;
    std::string option = WideToUtf8(text);
    DWORD result = 0;
    // The pair carries bare pointers, so feature and option must both live until the call returns.
    SetOption({feature.c_str(), option.c_str()}, &result);
  }
}

namespace {

// True only for the exact keyword "DisplayName" on a name that starts with "%", such as
// "%PagePerSheet". Other keywords on such a name still go to the core.
bool IsLocalDisplayName(PCSTR feature, PCSTR keyword) {
  return feature && feature[0] == '%' && keyword && std::strcmp(keyword, "DisplayName") == 0;
}

}  // namespace

HRESULT CDeviceModel_Ppd::GetFeatureAttribute(PCSTR feature, PCSTR keyword, DWORD* type, PBYTE* value,
                                              DWORD* size) {
  if (!ps_) return E_FAIL;
  if (IsLocalDisplayName(feature, keyword) && value) {
    DWORD bytes = 0;
    // The feature's own name, "%" included, serves as its display text. If there is no text to
    // keep, the request falls through to the core below.
    if (const WCHAR* text = KeepText(feature, &bytes)) {
      *value = reinterpret_cast<PBYTE>(const_cast<WCHAR*>(text));
      if (type) *type = kAttrWideText;
      if (size) *size = bytes;
      return S_OK;
    }
  }
  return ps_->GetFeatureAttribute(feature, keyword, type, value, size);
}

HRESULT CDeviceModel_Ppd::GetGlobalAttribute(PCSTR keyword, DWORD* type, PBYTE* value, DWORD* size) {
  if (!ps_) return E_FAIL;
  return ps_->GetGlobalAttribute(keyword, type, value, size);
}

HRESULT CDeviceModel_Ppd::GetOptionAttribute(PCSTR feature, PCSTR option, PCSTR keyword, DWORD* type,
                                             PBYTE* value, DWORD* size) {
  if (!ps_) return E_FAIL;
  // Works as for features, but the option's name is the text: "4" gives 4 bytes, one character and
  // the terminator. Without an option or a place for the value, the core has to answer.
  if (IsLocalDisplayName(feature, keyword) && value && option) {
    DWORD bytes = 0;
    if (const WCHAR* text = KeepText(option, &bytes)) {
      *value = reinterpret_cast<PBYTE>(const_cast<WCHAR*>(text));
      if (type) *type = kAttrWideText;
      if (size) *size = bytes;
      return S_OK;
    }
  }
  return ps_->GetOptionAttribute(feature, option, keyword, type, value, size);
}

}  // namespace Qvpf
