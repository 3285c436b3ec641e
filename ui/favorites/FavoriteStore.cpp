/*
 * Keeps a printer's favourites in the current user's registry, one subkey each under the printer's
 * "Favorite" key, named by the hex form of the favourite's name. A subkey holds the favourite's
 * place, its comment if it is the user's own, and the settings that differ from the feature
 * defaults. Default favourites have a subkey for their place, but their settings and comment are
 * read from the description's option list, except the "Previous" one, whose settings are stored.
 * The constructor finds the key and creates or upgrades it before other methods use it. The list
 * of storable features is shared by all stores of the process.
 */
#include "FavoriteStore.h"

#include <algorithm>
#include <map>
#include <unordered_set>

#include "constraints/CstResults.h"
#include "stand/machine.h"
#include "storage/CurrentUserRegAccess.h"
#include "storage/ProtectedSecret.h"
#include "util/StringUtil.h"

namespace Qvpf {
namespace {

const std::string kNoScope;
// The feature whose options are the default favourites; an option's "*Feature:" attributes are
// that favourite's settings.
constexpr char kDefaultList[] = "FavoriteDefaultList";
// Zero-based place in the list, as decimal text.
constexpr char16_t kOrder[] = u"Order";
// Its presence, not its text, marks a favourite as the user's own; see HasComment.
constexpr char16_t kComment[] = u"Comment";
// Sits on the "Favorite" key itself and decides whether UpgradeRegistry has work to do.
constexpr char16_t kVersion[] = u"DriverVersion";

// Each row is the switch first, then the position that belongs to it; AddHeaderFooterSolutions
// reads them by that index.
const char* const kSwitchPositionPairs[][2] = {
    {"HFUserNameToPrint", "HFUserNamePosition"}, {"HFUserIDToPrint", "HFUserIDPosition"},
    {"HFDocNameToPrint", "HFDocNamePosition"},   {"HFPageNumberToPrint", "HFPageNumberPosition"},
    {"HFDateToPrint", "HFDatePosition"},         {"HFTimeToPrint", "HFTimePosition"}};
const char* const kHeaderFooterFonts[] = {"HFFont", "HFFontSize", "HFFontBold", "HFFontItalic", "HFFontColor"};

// Filled once per process by the first store made; cleared between tests.
// A favourite's value names are looked up in it, one each: hashed, so a
// lookup does not compare the name with every feature of the description.
struct SharedFeatureList {
  FeatureList features;
  std::unordered_set<std::string> hashed;
  // The list is only ever filled whole when empty: its length tells whether
  // the set was made from it.
  size_t hashedFrom = 0;
  // The reset keeps a pointer to this object, which Shared() holds as a static. The length must go
  // back to 0 with the set, or a refilled list of the same length would be looked up in an empty
  // set.
  SharedFeatureList() {
    Stand::RegisterReset("qvui favourite feature list", [this] {
      features.clear();
      hashed.clear();
      hashedFrom = 0;
    });
  }
  bool Has(const std::string& feature) {
    if (hashedFrom != features.size()) {
      hashed = std::unordered_set<std::string>(features.begin(), features.end());
      hashedFrom = features.size();
    }
    return hashed.count(feature) > 0;
  }
};
// Built on first call, so the reset is registered only once a store needs the list.
SharedFeatureList& Shared() {
  static SharedFeatureList list;
  return list;
}

bool Contains(const std::vector<std::u16string>& names, const std::u16string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

std::u16string ToText(DWORD n) { return Utf8ToWide(std::to_string(n)); }

}  // namespace

// Compares whole names, case included; a feature not named here counts as storable.
bool IsFavoriteStorableFeature(const std::string& feature) {
  static const char* const kNever[] = {"DocProp",        "DeviceCollate", "PrintPositionBitmap", "PJLOutputBin",
                                       "OpenAdvancedPaperSelection", "PageLayout_Poster"};
  for (const char* f : kNever)
    if (feature == f) return false;
  return true;
}

// keyPath_ has to be set before the upgrade, whose helpers read the registry through it. Without a
// printer or its key the path stays empty and the store acts as one without favourites, yet the
// feature list is still built. A list left empty is tried again by the next store.
CUICmd_Favorite::CUICmd_Favorite(IDataMgr* data) : CUICmd_DefaultBase(data, 1, kNoScope) {
  HANDLE printer = data_ ? data_->GetPrinterHandle() : nullptr;
  keyPath_ = GetFavoriteKeyPath(printer);
  if (!keyPath_.empty()) {
    if (CCurrentUserRegAccess(keyPath_).KeyExists()) {
      UpgradeRegistry(keyPath_);
    } else {
      // The printer's key gets its marker first, as every per-user write does.
      std::u16string printerKey;
      if (GetPrinterUserKeyPath(printer, printerKey)) EnsurePrinterUserKey(printer, printerKey);
      InitRegistry(keyPath_);
    }
  }
  if (Shared().features.empty()) BuildFeatureList(Shared().features);
}

// The hex form keeps a backslash in a name from being taken as a path separator.
std::u16string CUICmd_Favorite::SubKey(const std::u16string& name) const {
  return keyPath_ + u"\\" + WideToHexString(name);
}

// An empty result means no store; the methods that open the key test for it.
std::u16string CUICmd_Favorite::GetFavoriteKeyPath(HANDLE printer) {
  std::u16string path;
  if (!printer || !GetPrinterUserKeyPath(printer, path)) return {};
  return path + u"\\Favorite";
}

// Looks for the encoded name among the subkeys, so names that differ only in case are different
// favourites.
bool CUICmd_Favorite::ExistsInRegistry(const std::u16string& name) {
  if (keyPath_.empty() || name.empty()) return false;
  std::vector<std::u16string> subkeys;
  if (!CCurrentUserRegAccess(keyPath_).EnumSubKeys(subkeys)) return false;
  const std::u16string hex = WideToHexString(name);
  return std::find(subkeys.begin(), subkeys.end(), hex) != subkeys.end();
}

// Puts each favourite in the slot its Order names; those with a place out of range or already
// taken follow at the end, as enumerated. With A at 0, B at 5 and C at 0, count is 3: A gets slot
// 0, B and C go to the rest, and the result is A, B, C.
void CUICmd_Favorite::GetOrderedNames(std::vector<std::u16string>& names) {
  names.clear();
  std::vector<std::u16string> subkeys;
  if (keyPath_.empty() || !CCurrentUserRegAccess(keyPath_).EnumSubKeys(subkeys)) return;
  std::vector<std::u16string> decoded;
  for (const auto& s : subkeys) {
    std::u16string n = HexToWideString(s);
    // A subkey that does not decode names no favourite anyone can address.
    if (!n.empty()) decoded.push_back(std::move(n));
  }
  const size_t count = decoded.size();
  std::vector<std::u16string> slots(count);
  std::vector<bool> taken(count, false);
  std::vector<std::u16string> rest;
  for (const auto& n : decoded) {
    std::u16string order;
    DWORD position = 0;
    // Without an Order the position stays 0, so the favourite competes for the first slot and the
    // one enumerated first gets it.
    if (CCurrentUserRegAccess(SubKey(n)).GetString(kOrder, order)) position = StringToUInt(WideToUtf8(order));
    // The range test must come first: it keeps taken from being read past its end.
    if (position < count && !taken[position]) {
      slots[position] = n;
      taken[position] = true;
    } else {
      rest.push_back(n);
    }
  }
  // Unfilled slots are skipped, so gaps in the stored places do not show up as empty names.
  for (size_t i = 0; i < count; ++i)
    if (taken[i]) names.push_back(slots[i]);
  names.insert(names.end(), rest.begin(), rest.end());
}

// Counts raw subkeys, including any that do not decode and that GetOrderedNames leaves out.
DWORD CUICmd_Favorite::GetRegistryCount() {
  std::vector<std::u16string> subkeys;
  if (keyPath_.empty() || !CCurrentUserRegAccess(keyPath_).EnumSubKeys(subkeys)) return 0;
  return static_cast<DWORD>(subkeys.size());
}

// A customised driver offers only the "Standard" and "Previous" entries. When the options cannot
// be listed, keys comes back empty.
void CUICmd_Favorite::ListDefaultEntries(std::vector<std::string>& keys) {
  keys.clear();
  if (!data_) return;
  std::vector<std::string> all;
  if (FAILED(data_->EnumOptions(kDefaultList, all, 0))) return;
  IDeviceModelMgr* manager = data_->GetDeviceModelMgr();
  const bool customised = manager && manager->IsCustomizedDriver();
  for (const auto& k : all)
    if (!customised || k == "Standard" || k == "Previous") keys.push_back(k);
}

// Reads the description once per store. The flag is set before the reading, so a failed or empty
// listing is remembered too. defaultKeys_ and defaultNames_ run in parallel: the same index is the
// same entry.
void CUICmd_Favorite::ReadDefaultNames() {
  if (defaultNamesRead_) return;
  defaultNamesRead_ = true;
  ListDefaultEntries(defaultKeys_);
  for (const auto& k : defaultKeys_) {
    std::u16string display;
    // An entry without a shown name goes by its keyword, which also keeps the two lists the same
    // length.
    if (!data_->GetOptionDisplayName(kDefaultList, k, display) || display.empty()) display = Utf8ToWide(k);
    defaultNames_.push_back(display);
  }
}

void CUICmd_Favorite::GetDefaultNames(std::vector<std::u16string>& names) {
  ReadDefaultNames();
  names = defaultNames_;
}

// Compares with the shown names, not the keywords.
bool CUICmd_Favorite::IsDefaultFavorite(const std::u16string& name) {
  std::vector<std::u16string> names;
  GetDefaultNames(names);
  return Contains(names, name);
}

// The shown name of the "Previous" entry, looked up once. If it has none, the keyword serves when
// the entry is listed; otherwise the result is empty, which IsStoredInRegistry takes as no such
// favourite.
std::u16string CUICmd_Favorite::GetPreviousDefault() {
  if (!data_) return {};
  if (previousDefaultRead_) return previousDefault_;
  previousDefaultRead_ = true;
  // A reference to the member, so what is worked out here is what later calls return.
  std::u16string& display = previousDefault_;
  if (!data_->GetOptionDisplayName(kDefaultList, "Previous", display) || display.empty()) {
    std::vector<std::string> keys;
    ListDefaultEntries(keys);
    display = std::find(keys.begin(), keys.end(), "Previous") != keys.end() ? u"Previous" : u"";
  }
  return display;
}

// Leaves key untouched when no default has that shown name.
bool CUICmd_Favorite::GetDefaultEntryKey(const std::u16string& displayName, std::string& key) {
  if (!data_) return false;
  ReadDefaultNames();
  // The first entry of that shown name, as the list orders them.
  for (size_t i = 0; i < defaultNames_.size(); ++i)
    if (defaultNames_[i] == displayName) {
      key = defaultKeys_[i];
      return true;
    }
  return false;
}

bool CUICmd_Favorite::HasComment(const std::u16string& name) {
  if (keyPath_.empty() || name.empty()) return false;
  std::u16string comment;
  return CCurrentUserRegAccess(SubKey(name)).GetString(kComment, comment);
}

// Keeps the stored order. Defaults drop out because InitRegistry gives them only an Order and
// SetComment refuses them.
void CUICmd_Favorite::GetUserFavorites(std::vector<std::u16string>& names) {
  std::vector<std::u16string> all;
  GetOrderedNames(all);
  names.clear();
  for (const auto& n : all)
    if (HasComment(n)) names.push_back(n);
}

// Expects a full rearrangement of the stored names: another length or an unknown name is refused
// before any place is written. The index in names becomes the Order.
bool CUICmd_Favorite::Reorder(const std::vector<std::u16string>& names) {
  std::vector<std::u16string> stored;
  GetOrderedNames(stored);
  if (names.size() != stored.size()) return false;
  for (const auto& n : names)
    if (!Contains(stored, n)) return false;
  for (size_t i = 0; i < names.size(); ++i)
    if (!CCurrentUserRegAccess(SubKey(names[i])).SetString(kOrder, ToText(static_cast<DWORD>(i)))) return false;
  return true;
}

// Goes to the end: with three subkeys the new one gets Order "3". The count is taken before the
// write that adds the subkey. Until SetComment is called the favourite is missing from
// GetUserFavorites, and an upgrade would remove it unless a default has its name.
bool CUICmd_Favorite::AddFavorite(const std::u16string& name) {
  if (keyPath_.empty() || name.empty() || ExistsInRegistry(name)) return false;
  const DWORD count = GetRegistryCount();
  return CCurrentUserRegAccess(SubKey(name)).SetString(kOrder, ToText(count));
}

bool CUICmd_Favorite::Delete(const std::u16string& name) {
  if (IsDefaultFavorite(name)) return false;
  std::vector<std::u16string> names;
  GetOrderedNames(names);
  auto it = std::find(names.begin(), names.end(), name);
  if (it == names.end()) return false;
  // The subkey going is the delete itself: when it stays, nothing happened.
  if (!CCurrentUserRegAccess(keyPath_).DeleteSubKey(WideToHexString(name))) return false;
  // The ones after it move up one place; their places are written whole, so
  // a list with gaps comes out without them.
  for (auto next = it + 1; next != names.end(); ++next) {
    CCurrentUserRegAccess key(SubKey(*next));
    std::u16string order;
    if (!key.GetString(kOrder, order)) return false;
    if (!key.SetString(kOrder, ToText(static_cast<DWORD>(next - names.begin() - 1)))) return false;
  }
  return true;
}

// Copies the values to a new subkey, then deletes the old one. Order is copied with the rest, so
// the favourite keeps its place, and sealed values move as stored, without being opened.
bool CUICmd_Favorite::Rename(const std::u16string& from, const std::u16string& to) {
  if (!ExistsInRegistry(from) || IsDefaultFavorite(from) || to.empty() || ExistsInRegistry(to)) return false;
  CCurrentUserRegAccess source(SubKey(from));
  std::map<std::u16string, std::u16string> values;
  std::vector<std::u16string> names;
  if (!source.EnumValues(values) || !source.EnumValueNames(names)) return false;
  // The listing ends at a value too large to read (one written from
  // outside): the old favourite stays, and no part copy is made under the
  // new name, or its later settings would be lost.
  for (const auto& n : names)
    if (!n.empty() && !values.count(n)) return false;
  CCurrentUserRegAccess target(SubKey(to));
  for (const auto& [n, v] : values)
    if (!target.SetString(n, v)) return false;
  // A favourite without values would otherwise get no subkey under the new name.
  if (values.empty() && !target.SetString(kOrder, u"0")) return false;
  // Comes last, so a copy that fails above leaves the old favourite in place.
  return CCurrentUserRegAccess(keyPath_).DeleteSubKey(WideToHexString(from));
}

// Defaults are read-only apart from "Previous", whose settings live in the registry.
bool CUICmd_Favorite::AcceptsValues(const std::u16string& name) {
  if (!ExistsInRegistry(name)) return false;
  return !IsDefaultFavorite(name) || name == GetPreviousDefault();
}

// Tells whether settings come from the registry or from the description. It does not test that the
// favourite exists, and an unknown name yields true, so callers check ExistsInRegistry first.
bool CUICmd_Favorite::IsStoredInRegistry(const std::u16string& name) {
  return HasComment(name) || (!name.empty() && name == GetPreviousDefault()) || !IsDefaultFavorite(name);
}

// Removes only values named in the feature list; bookkeeping values outside it stay. One failed
// delete does not stop the others, but makes the result false.
bool CUICmd_Favorite::ClearValues(const std::u16string& name) {
  if (!AcceptsValues(name)) return false;
  FeatureList stored;
  GetStoredFeatures(name, stored);
  CCurrentUserRegAccess key(SubKey(name));
  bool all = true;
  for (const auto& f : stored)
    if (!key.DeleteValue(Utf8ToWide(f))) all = false;
  return all;
}

bool CUICmd_Favorite::IsEncryptedFeature(const std::string& feature) {
  return FirstAttribute(feature, "*Security:") == "Encrypt";
}

bool CUICmd_Favorite::SetValue(const std::u16string& name, const std::string& feature, const std::u16string& value) {
  if (!AcceptsValues(name)) return false;
  CCurrentUserRegAccess key(SubKey(name));
  // A default is stored as no value at all: if the default is "A4", setting "A4" deletes the
  // value, and GetFavoriteValue later supplies "A4" from GetDefaultValue. The delete's result is
  // ignored, since the value may not have been there.
  if (IsDefaultValue(feature, value)) {
    key.DeleteValue(Utf8ToWide(feature));
    return true;
  }
  if (IsEncryptedFeature(feature)) {
    std::string sealed;
    // A machine that cannot seal gets nothing rather than the clear text.
    if (!ProtectSecret(feature, WideToUtf8(value), sealed)) return false;
    return key.SetString(Utf8ToWide(feature), Utf8ToWide(sealed));
  }
  return key.SetString(Utf8ToWide(feature), value);
}

// Unlike SetValue, writes the size even when it is the default, together with the form name and
// form type. The type is taken from the current setting, not from the caller.
bool CUICmd_Favorite::SetPaperSizeValue(const std::u16string& name, const std::string& feature,
                                        const std::u16string& value) {
  if (!AcceptsValues(name)) return false;
  CCurrentUserRegAccess key(SubKey(name));
  if (!key.SetString(Utf8ToWide(feature), value)) return false;
  if (!key.SetString(u"SelectedFormName", value)) return false;
  std::string formType;
  data_->GetValue("SelectedFormType", formType);
  return key.SetString(u"SelectedFormType", Utf8ToWide(formType));
}

// Fills value either way: true with the favourite's own setting, false with the feature's default.
// usedDefault is the opposite of the result.
bool CUICmd_Favorite::GetFavoriteValue(const std::u16string& name, const std::string& feature, std::u16string& value,
                                       bool& usedDefault) {
  usedDefault = true;
  bool found = false;
  if (ExistsInRegistry(name)) {
    if (IsStoredInRegistry(name)) {
      std::u16string stored;
      if (CCurrentUserRegAccess(SubKey(name)).GetString(Utf8ToWide(feature), stored)) {
        const std::string narrow = WideToUtf8(stored);
        // The stored text itself tells whether it is sealed, not the feature's attribute, so a
        // value stored in clear is returned as it is.
        if (IsProtectedSecret(narrow)) {
          std::string clear;
          // A sealed value that does not open reads as missing.
          if (RevealSecret(feature, narrow, clear)) {
            value = Utf8ToWide(clear);
            found = true;
          }
        } else {
          value = stored;
          found = true;
        }
      }
    } else {
      std::string key;
      std::vector<std::string> values;
      if (GetDefaultEntryKey(name, key) &&
          SUCCEEDED(data_->GetOptionAttributeList(kDefaultList, key, "*" + feature + ":", values)) && !values.empty()) {
        value = Utf8ToWide(values[0]);
        found = true;
      }
    }
  }
  if (found) {
    usedDefault = false;
    return true;
  }
  value = GetDefaultValue(feature);
  return false;
}

// Besides storing the text, this is what makes the favourite one of the user's own for
// GetUserFavorites and for an upgrade.
bool CUICmd_Favorite::SetComment(const std::u16string& name, const std::u16string& comment) {
  if (!ExistsInRegistry(name) || IsDefaultFavorite(name)) return false;
  return CCurrentUserRegAccess(SubKey(name)).SetString(kComment, comment);
}

// A default's name takes the comment from the description; any other name reads the stored one.
bool CUICmd_Favorite::GetComment(const std::u16string& name, std::u16string& comment) {
  if (!ExistsInRegistry(name)) return false;
  if (IsDefaultFavorite(name)) {
    std::string key;
    std::vector<std::string> values;
    if (!GetDefaultEntryKey(name, key) ||
        FAILED(data_->GetOptionAttributeList(kDefaultList, key, "*Comment:", values)) || values.empty())
      return false;
    comment = Utf8ToWide(values[0]);
    return true;
  }
  return CCurrentUserRegAccess(SubKey(name)).GetString(kComment, comment);
}

// Must hand out the shared list itself, not a copy: GetStoredFeatures recognises it by address to
// use the hashed lookup.
const FeatureList& CUICmd_Favorite::GetFeatureList() { return Shared().features; }

// False means the favourite does not exist; one without stored settings gives true and an empty
// list. Stored favourites list features in registry order, defaults in the order of the feature
// list.
bool CUICmd_Favorite::GetStoredFeatures(const std::u16string& name, FeatureList& features) {
  features.clear();
  if (!ExistsInRegistry(name)) return false;
  const FeatureList& list = GetFeatureList();
  if (IsStoredInRegistry(name)) {
    std::vector<std::u16string> valueNames;
    CCurrentUserRegAccess(SubKey(name)).EnumValueNames(valueNames);
    // The shared list is the one a store keeps; another (a derived store's
    // own) is searched as it is.
    const bool shared = &list == &Shared().features;
    for (const auto& v : valueNames) {
      std::string f = WideToUtf8(v);
      const bool listed = shared ? Shared().Has(f) : std::find(list.begin(), list.end(), f) != list.end();
      if (listed) features.push_back(std::move(f));
    }
    return true;
  }
  std::string key;
  if (!GetDefaultEntryKey(name, key)) return true;
  for (const auto& f : list) {
    std::vector<std::string> values;
    if (SUCCEEDED(data_->GetOptionAttributeList(kDefaultList, key, "*" + f + ":", values))) features.push_back(f);
  }
  return true;
}

// An exact text comparison, which is why GetDefaultValue returns the keyword in the feature's own
// spelling.
bool CUICmd_Favorite::IsDefaultValue(const std::string& feature, const std::u16string& value) {
  return GetDefaultValue(feature) == value;
}

std::u16string CUICmd_Favorite::GetDefaultValue(const std::string& feature) {
  if (!data_) return {};
  // Byte data is compared and stored as hex text, so its default is returned in that form.
  if (IsByteDataType(feature)) {
    DWORD type = 0, size = 0;
    PBYTE bytes = nullptr;
    if (SUCCEEDED(data_->GetFeatureAttribute(feature.c_str(), "DefaultOption", &type, &bytes, &size)) && bytes)
      return Utf8ToWide(BytesToHexString(bytes, size));
    return {};
  }
  std::string text = FirstAttribute(feature, "DefaultOption");
  // A default named as the thing is ("Letter") where the feature's keyword
  // spells it otherwise ("LETTER") is that keyword: else it neither compares
  // equal with the setting nor can be set.
  std::vector<std::string> options;
  if (!text.empty() && SUCCEEDED(data_->EnumOptions(feature, options, 0)) &&
      std::find(options.begin(), options.end(), text) == options.end()) {
    const std::string upper = ToUpperAscii(text);
    // Reached only when no option matches exactly. With options "A4" and "LETTER", a default of
    // "Letter" becomes "LETTER"; without a match the text stays as it was.
    const auto same = std::find_if(options.begin(), options.end(),
                                   [&](const std::string& option) { return ToUpperAscii(option) == upper; });
    if (same != options.end()) text = *same;
  }
  return Utf8ToWide(text);
}

bool CUICmd_Favorite::RemoveHeaderFooterFeatures(FeatureList& features) {
  CanChangeHeaderFooter(features);
  return true;
}

// Compares the header and footer settings of a favourite with the current ones and records the
// differences, provided changing them is enabled. Features the favourite does not hold are passed
// over. flag is only raised here, so the caller must set its starting value.
void CUICmd_Favorite::AddHeaderFooterSolutions(IFavoriteInterfaceForCstMsg& source, CFinalSolutionsInfo& solutions,
                                               FeatureList& changed, bool& flag) {
  std::string enabled;
  if (!data_ || FAILED(data_->GetValue("IsEnableChangeHF", enabled)) || enabled != "True") return;
  auto current = [this](const char* feature) {
    std::u16string v;
    data_->GetSettingW(feature, v);
    return v;
  };
  for (const auto& pair : kSwitchPositionPairs) {
    const char* sw = pair[0];
    const char* pos = pair[1];
    std::u16string favSwitch, favPosition;
    if (!source.GetValue(sw, favSwitch)) continue;
    const bool hasPosition = source.GetValue(pos, favPosition);
    const std::u16string curPosition = current(pos);
    // With a different switch, the current position is not offered as the solution; the position
    // is reported as changed only if the favourite holds one.
    if (favSwitch != current(sw)) {
      flag = true;
      solutions.AddSolution(pos, "");
      changed.push_back(sw);
      if (hasPosition) changed.push_back(pos);
    } else if (hasPosition) {
      // Same switch, different position: the current position is the solution and both features
      // are reported.
      if (favPosition != curPosition) {
        flag = true;
        solutions.AddSolution(pos, WideToUtf8(curPosition));
        changed.push_back(sw);
        changed.push_back(pos);
      }
    } else if (curPosition != GetDefaultValue(pos)) {
      flag = true;
      solutions.AddSolution(pos, WideToUtf8(curPosition));
      changed.push_back(sw);
    }
  }
  for (const char* font : kHeaderFooterFonts) {
    std::u16string favValue;
    if (!source.GetValue(font, favValue)) continue;
    std::u16string cur = current(font);
    // An unset font is replaced by the text of this string resource, so a favourite that holds
    // that same text is not seen as different.
    if (std::string(font) == "HFFont" && cur.empty()) data_->LoadString(20540, cur);
    if (favValue != cur) {
      flag = true;
      solutions.AddSolution(font, WideToUtf8(cur));
      changed.push_back(font);
    }
  }
}

// Works only on a key that does not exist yet. The defaults get their list index as Order and
// nothing else, as their settings stay in the description.
bool CUICmd_Favorite::InitRegistry(const std::u16string& path) {
  CCurrentUserRegAccess key(path);
  if (path.empty() || key.KeyExists()) return false;
  if (!key.SetString(kVersion, kFavoriteLayoutVersion)) return false;
  std::vector<std::u16string> defaults;
  GetDefaultNames(defaults);
  for (size_t i = 0; i < defaults.size(); ++i)
    if (!CCurrentUserRegAccess(path + u"\\" + WideToHexString(defaults[i]))
             .SetString(kOrder, ToText(static_cast<DWORD>(i))))
      return false;
  return true;
}

// Does nothing when the stored version matches. Otherwise it drops favourites that have neither a
// comment nor a current default's name, closes the gaps and appends missing defaults: with "Mine"
// and "Standard" kept, a new "Previous" gets place 2. path must be this store's keyPath_, which
// the helpers called here use.
bool CUICmd_Favorite::UpgradeRegistry(const std::u16string& path) {
  CCurrentUserRegAccess key(path);
  if (path.empty() || !key.KeyExists()) return false;
  std::u16string version;
  if (key.GetString(kVersion, version) && version == kFavoriteLayoutVersion) return true;
  std::vector<std::u16string> names, defaults;
  GetOrderedNames(names);
  GetDefaultNames(defaults);
  std::vector<std::u16string> kept;
  for (const auto& n : names) {
    if (HasComment(n) || Contains(defaults, n)) {
      kept.push_back(n);
    } else if (!key.DeleteSubKey(WideToHexString(n))) {
      return false;
    }
  }
  // Has to follow the deletes, because Reorder refuses a list whose length differs from what is
  // stored.
  Reorder(kept);
  DWORD next = static_cast<DWORD>(kept.size());
  for (const auto& d : defaults) {
    if (Contains(kept, d)) continue;
    if (!CCurrentUserRegAccess(path + u"\\" + WideToHexString(d)).SetString(kOrder, ToText(next++))) return false;
  }
  // Written last, so an upgrade that stopped earlier is run again by the next store.
  return key.SetString(kVersion, kFavoriteLayoutVersion);
}

// Takes all features of the description and narrows them in place, step by step. Without data the
// list stays empty, which the constructor takes as not yet built.
void CUICmd_Favorite::BuildFeatureList(FeatureList& features) {
  features.clear();
  if (!data_) return;
  data_->EnumFeatures(features);
  RemoveInvocationFeatures(features);
  RemoveFeaturesWithoutData(features);
  RemovePrinterPropertyFeatures(features);
  RemoveExternalFeatures(features);
  KeepStoredFeatures(features);
  // Added after the filters so that they cannot take it out again, and only when absent, so it is
  // not listed twice.
  std::string pdl;
  if (SUCCEEDED(data_->GetValue("PDLKind", pdl)) && pdl == "KTW" &&
      std::find(features.begin(), features.end(), "WarningDisplaying") == features.end())
    features.push_back("WarningDisplaying");
  features.erase(std::remove(features.begin(), features.end(), "Sigilane"), features.end());
}

}  // namespace Qvpf
