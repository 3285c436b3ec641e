/*
 * Keeps a list of a printer's favourite names, read from the per-user registry when the object is
 * made. Look-ups by position or name use this list and do not see later changes in the registry.
 * DeleteFavorite reads the list again, so a position obtained before it may then name another
 * favourite.
 */
#include "storage/FavoriteRegInfo.h"

#include "storage/CurrentUserRegAccess.h"
#include "util/StringUtil.h"

namespace Qvpf {

CFavoriteRegInfo::CFavoriteRegInfo(HANDLE printer) {
  // The path must come first, as the listing reads keyPath_.
  BuildKeyPath(keyPath_, printer);
  EnumFavoriteNames(names_);
}

std::u16string CFavoriteRegInfo::GetName(DWORD position) const {
  return position < names_.size() ? names_[position] : std::u16string();
}

// Compares exactly, case included; `index` stays untouched when nothing matches.
bool CFavoriteRegInfo::FindFavorite(const std::u16string& name, DWORD& index) const {
  for (size_t i = 0; i < names_.size(); ++i) {
    if (names_[i] == name) {
      index = static_cast<DWORD>(i);
      return true;
    }
  }
  return false;
}

DWORD CFavoriteRegInfo::GetCount() const { return static_cast<DWORD>(names_.size()); }

bool CFavoriteRegInfo::DeleteFavorite(const std::u16string& name) {
  // An empty name would be the favourites key itself.
  if (keyPath_.empty() || name.empty()) return false;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, keyPath_.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return false;
  std::u16string subkey = WideToHexString(name);
  // Removes the favourite's subkey with everything below it.
  bool deleted = SHDeleteKeyW(key, subkey.c_str()) == ERROR_SUCCESS;
  RegCloseKey(key);
  // Reloaded after a failed deletion too, so the list follows the registry either way.
  EnumFavoriteNames(names_);
  return deleted;
}

void CFavoriteRegInfo::BuildKeyPath(std::u16string& path, HANDLE printer) {
  std::u16string printerKey;
  path = GetPrinterUserKeyPath(printer, printerKey) ? printerKey + u"\\Favorite" : std::u16string();
}

void CFavoriteRegInfo::EnumFavoriteNames(std::vector<std::u16string>& names) {
  names.clear();
  std::vector<std::u16string> subkeys;
  if (keyPath_.empty() || !CCurrentUserRegAccess(keyPath_).EnumSubKeys(subkeys)) return;
  for (const auto& subkey : subkeys) {
    // A subkey that does not decode names no favourite anyone can address.
    std::u16string name = HexToWideString(subkey);
    if (!name.empty()) names.push_back(std::move(name));
  }
}

}  // namespace Qvpf
