/*
 * Keeps the user's own watermarks in the registry, one subkey for each, named by the watermark's
 * name in hex digits. Store copies the current wm settings into an entry, Load copies an entry
 * back and IsModified compares the two; all three walk kValues, so a row added there takes part in
 * each. A number called Order holds an entry's place, which GetNames uses to sort the list and
 * Delete renumbers. Instances are shared through a locked map, but the lock doesn't cover the
 * registry work.
 */
#include "WaterMarkUserDef.h"

#include <climits>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "WatermarkRecord.h"
#include "description/DxdLoader.h"
#include "model/IDataMgr.h"
#include "storage/CurrentUserRegAccess.h"
#include "util/StringUtil.h"

namespace Qvpf::Watermarks {

namespace {

// Chooses both the setting's accessor and the registry form: the two text kinds are stored as
// strings, Int as a DWORD and Font as binary.
enum class ValueKind { Narrow, Wide, Int, Font };
// Ties a registry value to its setting. The wmName setting has no row, because the entry's key
// already carries the name.
struct StoredValue {
  const char16_t* value;
  const char* setting;
  ValueKind kind;
};
// The fourteen values after "Order", in the order they are stored.
const StoredValue kValues[] = {
    {u"wmType", "wmType", ValueKind::Narrow},
    {u"wmText", "wmText", ValueKind::Wide},
    {u"wmBitmap", "wmBitmap", ValueKind::Wide},
    {u"wmTimeFormat", "wmTimeFormat", ValueKind::Narrow},
    {u"wmLogfont", "wmLogfont", ValueKind::Font},
    {u"wmColor", "wmColor", ValueKind::Int},
    {u"wmAngle", "wmAngle", ValueKind::Int},
    {u"wmDensity", "wmDensity", ValueKind::Int},
    {u"wmScale", "wmScale", ValueKind::Int},
    {u"wmPosition", "wmPosition", ValueKind::Narrow},
    {u"wmHorizontal", "wmHorizontal", ValueKind::Int},
    {u"wmVertical", "wmVertical", ValueKind::Int},
    {u"wmRepeatOnWholePage", "wmRepeatOnWholePage", ValueKind::Narrow},
    {u"wmBorder", "wmBorder", ValueKind::Narrow},
};

// Gives both text kinds as UTF-16, the form Store writes and IsModified compares; narrow settings
// are converted from UTF-8.
std::u16string CurrentText(IDataMgr* data, const StoredValue& v) {
  if (v.kind == ValueKind::Wide) {
    std::u16string text;
    data->GetSettingW(v.setting, text);
    return text;
  }
  std::string text;
  data->GetValue(v.setting, text);
  return Utf8ToWide(text);
}

bool CurrentFont(IDataMgr* data, BYTE (&font)[kLogFontSize]) {
  // Cleared first, so that bytes the getter doesn't fill are zeros and not leftovers of the stack,
  // which Store would save and IsModified compare.
  std::memset(font, 0, sizeof(font));
  DWORD size = kLogFontSize;
  return data->GetStoredSetting("wmLogfont", font, &size) == S_OK && size == kLogFontSize;
}

// Closes the key on every way out of a function. Don't copy one: both copies would close the same
// handle.
struct RegKey {
  HKEY key = nullptr;
  ~RegKey() {
    if (key) RegCloseKey(key);
  }
};

// Guards the map of stores only; reading and writing entries happens outside it.
std::mutex g_userStoresLock;
std::map<std::u16string, std::unique_ptr<CWaterMarkUserDef>>& UserStores() {
  static std::map<std::u16string, std::unique_ptr<CWaterMarkUserDef>> instances;
  return instances;
}

// Puts the subkey under the printer's own user key, or under the general user root when there is
// no printer or its path can't be had. The subkey's name must not be null.
std::u16string WatermarkKeyPath(IDataMgr* data, const WCHAR* subKeyName) {
  HANDLE printer = data ? data->GetPrinterHandle() : nullptr;
  std::u16string root;
  if (!printer || !GetPrinterUserKeyPath(printer, root)) root = GetUserRegistryRoot(printer);
  return root + u"\\" + reinterpret_cast<const char16_t*>(subKeyName);
}

}  // namespace

CWaterMarkUserDef::CWaterMarkUserDef(IDataMgr* data, const WCHAR* subKeyName)
    : keyPath_(WatermarkKeyPath(data, subKeyName)) {}

CWaterMarkUserDef::~CWaterMarkUserDef() = default;

CWaterMarkUserDef& CWaterMarkUserDef::GetInstance(IDataMgr* data) {
  // The registry path itself is the key, so data managers that lead to the same path share one
  // store.
  std::u16string key = WatermarkKeyPath(data, reinterpret_cast<const WCHAR*>(u"WaterMark"));
  std::lock_guard<std::mutex> lock(g_userStoresLock);
  auto& slot = UserStores()[key];
  if (!slot) slot = std::make_unique<CWaterMarkUserDef>(data, reinterpret_cast<const WCHAR*>(u"WaterMark"));
  return *slot;
}

// Destroys the stores but leaves the registry alone; references from GetInstance end here.
void CWaterMarkUserDef::ResetInstances() {
  std::lock_guard<std::mutex> lock(g_userStoresLock);
  UserStores().clear();
}

// Hex digits let a name hold a backslash, which would otherwise split it into two key levels, and
// keep "A" and "a" apart although the registry ignores case in key names.
std::u16string CWaterMarkUserDef::EntryPath(const std::u16string& name) const {
  return keyPath_ + u"\\" + WideToHexString(name);
}

// A key that can't be opened counts as an empty list and succeeds, as before the first Store. A
// failure later on gives E_FAIL.
HRESULT CWaterMarkUserDef::GetNames(std::vector<std::u16string>& names) {
  names.clear();
  RegKey key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, reinterpret_cast<LPCWSTR>(keyPath_.c_str()), 0, KEY_READ, &key.key) !=
      ERROR_SUCCESS)
    return S_OK;
  DWORD count = 0;
  if (RegQueryInfoKeyW(key.key, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr, nullptr) != ERROR_SUCCESS)
    return E_FAIL;
  // Each entry goes to the place its "Order" names when that lies in the
  // list and is free; the others follow the placed ones in enumeration
  // order, so a damaged "Order" neither hides a name nor writes outside.
  std::vector<std::u16string> placed(count);
  // With three entries whose Order is 0, 0 and 7, the first takes place 0, the second finds it
  // used and the third lies outside, so both go to the rest and follow in that order.
  std::vector<bool> used(count, false);
  std::vector<std::u16string> rest;
  DWORD read = 0;
  for (DWORD i = 0; i < count; ++i) {
    WCHAR buffer[256];
    // Set anew in each round, because the call overwrites it with the length of the name it found.
    DWORD length = 255;
    // Stopping early leaves read below count, so the result is E_FAIL while names still holds what
    // was read.
    if (RegEnumKeyExW(key.key, i, buffer, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    std::u16string sub(reinterpret_cast<const char16_t*>(buffer), length);
    LONG order = -1;
    CCurrentUserRegAccess entry(keyPath_ + u"\\" + sub);
    // An entry without a readable Order gets -1 and joins the rest.
    if (!entry.GetDword(u"Order", order)) order = -1;
    std::u16string name = HexToWideString(sub);
    // The sign is tested before the cast, which would turn a negative number into a large one.
    if (order >= 0 && static_cast<DWORD>(order) < count && !used[order]) {
      placed[order] = name;
      used[order] = true;
    } else {
      rest.push_back(name);
    }
    ++read;
  }
  // Places that no entry claimed are skipped and don't show up as empty names.
  for (DWORD i = 0; i < count; ++i)
    if (used[i]) names.push_back(placed[i]);
  names.insert(names.end(), rest.begin(), rest.end());
  return read == count ? S_OK : E_FAIL;
}

// Compares the decoded names exactly. A list that can't be read gives false, the same as a name
// that isn't there.
bool CWaterMarkUserDef::Contains(const std::u16string& name) {
  // The names GetNames lists, without their places: no entry's "Order" is
  // read, which cost an open and a read of every entry on each load.
  RegKey key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, reinterpret_cast<LPCWSTR>(keyPath_.c_str()), 0, KEY_READ, &key.key) !=
      ERROR_SUCCESS)
    return false;
  DWORD count = 0;
  if (RegQueryInfoKeyW(key.key, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr, nullptr) != ERROR_SUCCESS)
    return false;
  for (DWORD i = 0; i < count; ++i) {
    WCHAR buffer[256];
    DWORD length = 255;
    if (RegEnumKeyExW(key.key, i, buffer, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    if (HexToWideString(std::u16string(reinterpret_cast<const char16_t*>(buffer), length)) == name) return true;
  }
  return false;
}

// Counts the subkeys without decoding them; 0 also stands for a key that can't be opened.
unsigned CWaterMarkUserDef::GetCount() {
  RegKey key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, reinterpret_cast<LPCWSTR>(keyPath_.c_str()), 0, KEY_READ, &key.key) !=
      ERROR_SUCCESS)
    return 0;
  DWORD count = 0;
  if (RegQueryInfoKeyW(key.key, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr, nullptr) != ERROR_SUCCESS)
    return 0;
  return count;
}

// One Watermark option is not the user's, so six options allow five entries. When the options
// can't be read or there are none, no limit applies; the test for empty also keeps 0 - 1 from
// wrapping round.
unsigned CWaterMarkUserDef::GetMaxCount(IDataMgr* data) {
  std::vector<std::string> options;
  if (!data || FAILED(data->EnumOptions("Watermark", options, 0)) || options.empty()) return UINT_MAX;
  return static_cast<unsigned>(options.size() - 1);
}

// Saves the current settings under the name. An entry that exists is overwritten and keeps its
// place, even when the list is full; only a new one is held to the limit.
HRESULT CWaterMarkUserDef::Store(IDataMgr* data, const std::u16string& name) {
  if (!data || name.empty() || name.size() > kMaxNameLength) return E_FAIL;
  CCurrentUserRegAccess entry(EntryPath(name));
  // Asked before anything is written, since writing Order would itself make the entry and hide
  // that it is new.
  if (!Contains(name)) {
    unsigned count = GetCount();
    if (count >= GetMaxCount(data)) return E_FAIL;
    // Places count from 0, so with three entries at 0 to 2 the new one gets 3, the end of the
    // list.
    if (!entry.SetDword(u"Order", static_cast<LONG>(count))) return E_FAIL;
  }
  for (const StoredValue& v : kValues) {
    switch (v.kind) {
      case ValueKind::Narrow:
      case ValueKind::Wide: entry.SetString(v.value, CurrentText(data, v)); break;
      case ValueKind::Int: {
        // Zero is what gets stored should the getter leave the value untouched.
        LONG value = 0;
        data->GetSettingInt(v.setting, value);
        entry.SetDword(v.value, value);
        break;
      }
      case ValueKind::Font: {
        BYTE font[kLogFontSize];
        CurrentFont(data, font);
        entry.SetBinary(v.value, font, kLogFontSize);
        break;
      }
    }
  }
  return S_OK;
}

// Copies a stored entry into the settings. Unknown names fail before the first write.
HRESULT CWaterMarkUserDef::Load(IDataMgr* data, const std::u16string& name) {
  if (!data || !Contains(name)) return E_FAIL;
  // Has to be read before the loop overwrites it; the check at the end needs to know whether the
  // type changed.
  std::string oldType;
  data->GetValue("wmType", oldType);
  // The name comes from the argument, as the entry holds no value for it.
  data->SetSettingW("wmName", name);
  // The entry opened once for its fourteen values.
  const CCurrentUserRegReader entry(EntryPath(name));
  // A value missing from a damaged entry leaves its setting as it was.
  for (const StoredValue& v : kValues) {
    switch (v.kind) {
      case ValueKind::Narrow:
      case ValueKind::Wide: {
        std::u16string text;
        // Leaves the switch only; the loop goes on with the next value.
        if (!entry.GetString(v.value, text)) break;
        if (v.kind == ValueKind::Wide)
          data->SetSettingW(v.setting, text);
        else
          data->SetValue(v.setting, WideToUtf8(text));
        break;
      }
      case ValueKind::Int: {
        LONG value = 0;
        if (entry.GetDword(v.value, value)) data->SetSettingInt(v.setting, value);
        break;
      }
      case ValueKind::Font: {
        BYTE font[kLogFontSize];
        DWORD length = kLogFontSize;
        // A font of another length is passed over, so no partly filled buffer reaches the
        // settings.
        if (entry.GetBinary(v.value, font, length) && length == kLogFontSize)
          data->SetStoredSetting(v.setting, font, kLogFontSize);
        break;
      }
    }
  }
  std::string pdl, options, newType;
  data->GetValue("PDLKind", pdl);
  data->GetValue("WatermarkOptions", options);
  // Read back from the settings and not from the entry, so a type missing there counts as
  // unchanged.
  data->GetValue("wmType", newType);
  // Applies only when this load turned the type into Bitmap: with PDLKind PS, going from Text to
  // Bitmap changes Transparency to Background, while going from one bitmap watermark to another
  // leaves the option alone.
  if (pdl == "PS" && options == "Transparency" && newType != oldType && newType == "Bitmap")
    data->SetValue("WatermarkOptions", "Background");
  return S_OK;
}

// Compares the settings with the entry named by wmName and stops at the first difference. A name
// never stored counts as modified, at the latest when its font can't be read.
bool CWaterMarkUserDef::IsModified(IDataMgr* data) {
  if (!data) return true;
  std::u16string name;
  data->GetSettingW("wmName", name);
  const CCurrentUserRegReader entry(EntryPath(name));
  for (const StoredValue& v : kValues) {
    switch (v.kind) {
      case ValueKind::Narrow:
      case ValueKind::Wide: {
        std::u16string stored;
        // The result is not looked at: stored starts out empty, and that is compared with the
        // current text. Numbers and fonts that can't be read count as modified instead.
        entry.GetString(v.value, stored);
        if (stored != CurrentText(data, v)) return true;
        break;
      }
      case ValueKind::Int: {
        LONG stored = 0, current = 0;
        if (!entry.GetDword(v.value, stored)) return true;
        data->GetSettingInt(v.setting, current);
        if (stored != current) return true;
        break;
      }
      case ValueKind::Font: {
        BYTE stored[kLogFontSize] = {}, current[kLogFontSize];
        DWORD length = kLogFontSize;
        if (!entry.GetBinary(v.value, stored, length) || length != kLogFontSize) return true;
        CurrentFont(data, current);
        if (std::memcmp(stored, current, kLogFontSize) != 0) return true;
        break;
      }
    }
  }
  return false;
}

// Works on the watermark named by wmName: true reads its entry into the settings, false writes the
// settings to it.
HRESULT CWaterMarkUserDef::SyncCurrent(IDataMgr* data, bool load) {
  if (!data) return E_FAIL;
  std::u16string name;
  data->GetSettingW("wmName", name);
  return load ? Load(data, name) : Store(data, name);
}

HRESULT CWaterMarkUserDef::DeleteEntryKey(const std::u16string& name) {
  RegKey key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, reinterpret_cast<LPCWSTR>(keyPath_.c_str()), 0, KEY_ALL_ACCESS, &key.key) !=
      ERROR_SUCCESS)
    return E_FAIL;
  std::u16string sub = WideToHexString(name);
  // RegDeleteKeyW removes only a key without subkeys; an entry holds just values, so one call is
  // enough.
  return RegDeleteKeyW(key.key, reinterpret_cast<LPCWSTR>(sub.c_str())) == ERROR_SUCCESS ? S_OK : E_FAIL;
}

// Needs the complete list, because places are given out by position and a partly read one would
// number the entries wrongly. Deleting B from A, B, C at 0, 1, 2 moves C to 1 and then removes B's
// key.
HRESULT CWaterMarkUserDef::Delete(const std::u16string& name) {
  std::vector<std::u16string> names;
  if (FAILED(GetNames(names))) return E_FAIL;
  size_t at = 0;
  while (at < names.size() && names[at] != name) ++at;
  // The name isn't in the list: nothing has been renumbered yet.
  if (at == names.size()) return E_FAIL;
  // The later entries move up by one; numbering them by their place also
  // repairs a damaged "Order".
  for (size_t i = at + 1; i < names.size(); ++i)
    CCurrentUserRegAccess(EntryPath(names[i])).SetDword(u"Order", static_cast<LONG>(i - 1));
  return DeleteEntryKey(name);
}

// Deletes the entries and then the key that held them, in this order because a key that still has
// subkeys can't be deleted. With no entries it returns at once and an empty key stays.
HRESULT CWaterMarkUserDef::RemoveAll() {
  if (GetCount() == 0) return S_OK;
  std::vector<std::u16string> subs;
  // The names are gathered before the first deletion, since removing keys while enumerating them
  // would shift the indexes.
  CCurrentUserRegAccess(keyPath_).EnumSubKeys(subs);
  RegKey key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, reinterpret_cast<LPCWSTR>(keyPath_.c_str()), 0, KEY_ALL_ACCESS, &key.key) ==
      ERROR_SUCCESS)
    for (const auto& s : subs) RegDeleteKeyW(key.key, reinterpret_cast<LPCWSTR>(s.c_str()));
  // The store's own key has to be deleted through its parent, so the path is split at the last
  // backslash: a path ending in "\WaterMark" leaves "WaterMark" to delete.
  size_t slash = keyPath_.rfind(u'\\');
  RegKey parent;
  if (slash == std::u16string::npos ||
      RegOpenKeyExW(HKEY_CURRENT_USER, reinterpret_cast<LPCWSTR>(keyPath_.substr(0, slash).c_str()), 0,
                    KEY_ALL_ACCESS, &parent.key) != ERROR_SUCCESS)
    return E_FAIL;
  std::u16string last = keyPath_.substr(slash + 1);
  // This also reports an entry that couldn't be deleted above: the key then still has a subkey,
  // the call fails and the result is E_FAIL.
  return RegDeleteKeyW(parent.key, reinterpret_cast<LPCWSTR>(last.c_str())) == ERROR_SUCCESS ? S_OK : E_FAIL;
}

}  // namespace Qvpf::Watermarks
