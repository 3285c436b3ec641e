/*
 * Answers questions about a feature from its description: where its value is kept, whether it is a
 * plain command, and which element it opens. A separate function looks for stored values of given
 * features under the current user's registry key and can delete them. The description queries
 * treat a failed lookup like an absent attribute.
 */
#include "storage/SettingKeeping.h"

#include <algorithm>

#include "description/DxdLoader.h"
#include "model/IDeviceModelMgr.h"
#include "storage/PrinterDriverSettings.h"
#include "util/PrinterUtil.h"
#include "util/StringUtil.h"

namespace Qvpf {

namespace {

std::string First(IDeviceModelMgr& manager, const std::string& feature, const char* keyword) {
  std::vector<std::string> values;
  if (manager.GetFeatureAttribute(feature, keyword, values) != S_OK || values.empty()) return "";
  return values.front();
}

}  // namespace

// The kinds are tried in turn and the first one the store accepts decides. With an empty list, a
// feature that has a lasting store comes out as OtherKind.
SettingKeeping WhereKept(IDeviceModelMgr& manager, const std::string& feature, const std::vector<LONG>& kinds) {
  LONG store = 9;
  // Without a store of its own the value lives in the device mode: the
  // private part ("OEMDM_MUST"), a core option it mirrors, or a public field.
  if (!manager.GetStorageKind(store, feature)) return SettingKeeping::Devmode;
  if (store == kStoreTemp) return SettingKeeping::Memory;
  for (LONG kind : kinds)
    if (GetSaveTarget(store, kind) != kStoreTargetNone) return SettingKeeping::Store;
  return SettingKeeping::OtherKind;
}

bool IsSheetCommand(IDeviceModelMgr& manager, const std::string& feature) {
  if (First(manager, feature, "*OEMDataType:") != "TEMPORARY") return false;
  if (!First(manager, feature, "*InputType:").empty()) return false;
  std::vector<std::string> options;
  // A failed option lookup counts as having no options.
  return manager.GetOptionList(feature, options, 0) != S_OK || options.empty();
}

std::string OpenedElement(IDeviceModelMgr& manager, const std::string& feature) {
  std::vector<std::string> action;
  // Needs a verb and a target: "OpenDialog" followed by "X" returns "X", while a verb alone
  // returns an empty string.
  if (manager.GetFeatureAttribute(feature, "*Action:", action) != S_OK || action.size() < 2) return "";
  if (action[0] != "OpenDialog" && action[0] != "OpenMenu") return "";
  return action[1];
}

}  // namespace Qvpf

namespace Qvpf {

// Returns the features found in at least one store, each once, in the order of discovery. `error`
// is written only when a deletion fails, so the caller should clear it beforehand.
std::vector<std::string> UserStoredFeatures(HANDLE printer, const std::vector<std::string>& features, bool drop,
                                            bool all, bool deviceSettings, std::string* error) {
  std::vector<std::string> found;
  // The per-user key the plug-in named at the installation, else the one of
  // the printer's identity; without either there is none, and none is made.
  std::u16string root;
  if (!GetPrinterDataString(printer, u"", u"UserEntrySubPath", root) || root.empty()) {
    std::u16string id;
    if (!GetPrinterDataString(printer, u"", u"PRNID", id) || id.empty()) return found;
    root = GetUserRegistryRoot(printer) + u"\\" + id;
  }
  root += u"\\";
  static const char16_t* const kStores[] = {u"UserInfo", u"NonDev", u"DriverSettings\\DeviceOptions",
                                            u"DriverSettings\\DeviceCommunication"};
  for (const char16_t* store : kStores) {
    // The first two stores are visited in every call, the device ones only on request. Comparing
    // pointers is enough, as `store` is itself an element of the array.
    if (!deviceSettings && store != kStores[0] && store != kStores[1]) continue;
    HKEY key = nullptr;
    // Write access is requested only for deleting, so a mere search also works on a key the user
    // can only read.
    const REGSAM access = KEY_QUERY_VALUE | (drop ? KEY_SET_VALUE : 0);
    if (RegOpenKeyExW(HKEY_CURRENT_USER, (root + store).c_str(), 0, access, &key) != ERROR_SUCCESS) continue;
    for (const std::string& f : features) {
      const std::u16string name = Utf8ToWide(f);
      if (RegQueryValueExW(key, name.c_str(), nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) continue;
      // The first failed deletion ends the whole run. Values deleted before it stay deleted, and
      // their features are in the returned list.
      if (drop && RegDeleteValueW(key, name.c_str()) != ERROR_SUCCESS) {
        RegCloseKey(key);
        if (error) *error = f;
        return found;
      }
      if (std::find(found.begin(), found.end(), f) == found.end()) found.push_back(f);
    }
    // Reached only after all deletions in this store succeeded; whether the entry existed does not
    // matter.
    if (drop && all) RegDeleteValueW(key, u"UpdateTime");
    RegCloseKey(key);
  }
  return found;
}

}  // namespace Qvpf
