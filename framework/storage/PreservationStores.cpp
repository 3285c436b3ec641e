/*
 * Decides where a setting's text is kept for each kind of store. The CPreservation base drives
 * saving and reading; a store here gets a storage target and a UTF-8 name, answers false for a
 * target it does not serve, and otherwise picks a printer-data key, a user key or a file. Load
 * records the printer handle and target, and values are fetched afterwards through
 * ReadStoredValue. The device-settings store also compares two change stamps in Load, and its
 * reads depend on that choice.
 */
#include "storage/PreservationStores.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "description/DxdAccess.h"
#include "storage/CurrentUserRegAccess.h"
#include "util/PrinterUtil.h"
#include "util/StringUtil.h"

namespace Qvpf {

namespace {

// Models whose "MailNotify" falls back to "NonDev" and whose trays are
// renumbered.
constexpr DWORD kListedModels[] = {0x07B0, 0x07C0, 0x07D0, 0x0800, 0x0810, 0x0820, 0x0830, 0x0860};

// A null description or one without a model number yields 0, which is not in the list, so such a
// device gets the ordinary handling.
bool IsListedModel(CDeviceDescription_PlugIn* description) {
  const DWORD id = GetDescriptionModelId(description);
  return std::find(std::begin(kListedModels), std::end(kListedModels), id) != std::end(kListedModels);
}

bool FavoriteSubKey(const CPreservation& store, std::u16string& subkey) {
  std::u16string name;
  // An empty name would put the values into the "Favorite" key itself.
  if (!store.GetNamedString(u"SettingName", name) || name.empty()) return false;
  MakeFavoriteSubKeyName(subkey, name);
  return true;
}

// Reads through `read` and converts; shared by the simple variants.
template <typename Read>
bool ReadWide(const std::string& name, std::string& value, Read read) {
  std::u16string w;
  if (!read(Utf8ToWide(name), w)) return false;
  value = WideToUtf8(w);
  return true;
}

bool IsAscii(const std::string& text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// A refused call, another registry type or more than 16 bytes count as no stamp and leave `stamp`
// untouched. Shorter data is accepted, with zeros for the rest.
bool ReadStamp(HANDLE printer, const std::u16string& keyPath, SYSTEMTIME& stamp) {
  BYTE data[sizeof(SYSTEMTIME)] = {};
  DWORD type = 0, needed = 0;
  if (!printer ||
      GetPrinterDataExW(printer, keyPath.c_str(), u"UpdateTime", &type, data, sizeof data, &needed) !=
          ERROR_SUCCESS ||
      type != REG_BINARY || needed > sizeof data)
    return false;
  std::memcpy(&stamp, data, sizeof data);
  return true;
}

bool IsZero(const SYSTEMTIME& t) {
  static const SYSTEMTIME zero{};
  return std::memcmp(&t, &zero, sizeof t) == 0;
}

// Stamps are compared as counts of 100 ns. Fields that form no valid date, such as month 13, give
// 0, which is never later than another stamp.
ULONGLONG ToTicks(const SYSTEMTIME& t) {
  FILETIME f{};
  if (!SystemTimeToFileTime(&t, &f)) return 0;
  return (ULONGLONG{f.dwHighDateTime} << 32) | f.dwLowDateTime;
}

}  // namespace

DWORD GetDescriptionModelId(CDeviceDescription_PlugIn* description) {
  if (!description) return 0;
  DxdNode node;
  if (FAILED(description->FindChild(nullptr, &node, "*ModelID:", 0))) return 0;
  const char* text = description->GetValue(&node);
  return text ? StringToUInt(text) : 0;
}

// ---- device mode ----

namespace {
bool IsDevmodeOnly(const std::string& name) { return name == "DocPropFileName" || name == "PrinterPreference"; }
}  // namespace

// A favourite without a name makes the write fail. The two device-mode-only names answer true here
// but false in ReadStoredValue, since no favourite holds them.
bool CPreservation_Devmode::WriteStoredValue(LONG target, const std::string& name, const std::string& value) {
  if (target != kTargetFavorite) return false;
  if (IsDevmodeOnly(name)) return true;  // travels with the device mode only; nothing to keep
  std::u16string subkey;
  return FavoriteSubKey(*this, subkey) && WriteUserValue(subkey, Utf8ToWide(name), Utf8ToWide(value));
}

bool CPreservation_Devmode::ReadStoredValue(LONG target, const std::string& name, std::string& value) {
  std::u16string subkey;
  if (target != kTargetFavorite || IsDevmodeOnly(name) || !FavoriteSubKey(*this, subkey)) return false;
  return ReadWide(name, value, [&](const std::u16string& n, std::u16string& w) {
    return ReadUserValueOnly(subkey, n, w);
  });
}

// Order texts are compared as text, not as numbers: "10" comes before "9". Entries without an
// order entry count as the empty text and therefore come first.
void CPreservation_Devmode::SortLayout(std::vector<FeatureDataEntry>& entries) {
  CDeviceDescription_PlugIn* d = GetDescription();
  auto order = [d](const FeatureDataEntry& e) -> std::string {
    if (!d || e.dmOrderEntry == 0) return {};
    const char* t = d->GetValueByEntry(e.dmOrderEntry);
    return t ? t : "";
  };
  // Equal texts keep the description's order.
  std::stable_sort(entries.begin(), entries.end(),
                   [&](const FeatureDataEntry& a, const FeatureDataEntry& b) { return order(a) < order(b); });
}

// ---- printer data ----

bool CPreservation_PrinterData_PS::WriteStoredValue(LONG target, const std::string& name, const std::string& value) {
  if (target != kTargetPrinterData) return false;
  const std::u16string n = Utf8ToWide(name), v = Utf8ToWide(value);
  const bool ok = WritePrinterValue(u"DriverSettings", n, v);
  // Runs even when the printer refused the write, so the portal still has the new value when Save
  // writes it out.
  portal_.Set(n, v);
  return ok;
}

bool CPreservation_PrinterData_PS::ReadStoredValue(LONG target, const std::string& name, std::string& value) {
  if (target != kTargetPrinterData) return false;
  const std::u16string n = Utf8ToWide(name);
  std::u16string w;
  if (!ReadPrinterValue(u"DriverSettings", n, w)) return false;
  // What the portal holds was stored, whatever the printer's data fell back to.
  if (portal_.Get(n, w)) valueOrigin_ = kValueRead;
  value = WideToUtf8(w);
  return true;
}

// The base save comes first because its calls to WriteStoredValue fill the portal. A failure there
// does not skip the portal's save; either one makes the result false.
bool CPreservation_PrinterData_PS::Save(HANDLE printer, LONG target) {
  bool ok = CPreservation::Save(printer, target);
  if (target == kTargetPrinterData && !portal_.Save(printer)) ok = false;
  return ok;
}

// Reads no setting itself. The portal is loaded for the printer target only; another target leaves
// its contents alone.
void CPreservation_PrinterData_PS::Load(HANDLE printer, LONG target, LONG) {
  if (target == kTargetPrinterData) portal_.Load(printer);
  SetPrinter(printer);
  SetMode(target);
}

// ---- user information ----

bool CPreservation_UserInfo_DocProp::WriteStoredValue(LONG target, const std::string& name,
                                                      const std::string& value) {
  if (target == kTargetPrinterData) return WritePrinterValue(u"UserInfo", Utf8ToWide(name), Utf8ToWide(value));
  if (target == kTargetUser) return WriteUserValue(u"UserInfo", Utf8ToWide(name), Utf8ToWide(value));
  return false;
}

bool CPreservation_UserInfo_DocProp::ReadStoredValue(LONG target, const std::string& name, std::string& value) {
  if (target != kTargetPrinterData && target != kTargetUser) return false;
  // On a listed model the user target searches the user's "UserInfo", the user's "NonDev", the
  // printer's "UserInfo", the printer's "NonDev", then the default. With only "User" and "Printer"
  // stored in the two "NonDev" places, the user target reads "User" and the printer target
  // "Printer".
  const bool mail = name == "MailNotify" && IsListedModel(GetDescription());
  return ReadWide(name, value, [&](const std::u16string& n, std::u16string& w) {
    if (!mail) return target == kTargetUser ? ReadUserValue(u"UserInfo", n, w) : ReadPrinterValue(u"UserInfo", n, w);
    HANDLE p = GetPrinter();
    std::u16string key;
    if (target == kTargetUser && p && UserKey(key) &&
        (GetUserKeyString(key, u"UserInfo", n, w) || GetUserKeyString(key, u"NonDev", n, w)))
      return true;
    if (p && (GetPrinterDataString(p, u"UserInfo", n, w) || GetPrinterDataString(p, u"NonDev", n, w))) return true;
    return ReadDefaultValue(n, w);
  });
}

bool CPreservation_UserInfo_UserOnly::WriteStoredValue(LONG target, const std::string& name,
                                                       const std::string& value) {
  return target == kTargetUser && WriteUserValue(u"UserInfo", Utf8ToWide(name), Utf8ToWide(value));
}

bool CPreservation_UserInfo_UserOnly::ReadStoredValue(LONG target, const std::string& name, std::string& value) {
  if (target != kTargetUser) return false;
  return ReadWide(name, value,
                  [&](const std::u16string& n, std::u16string& w) { return ReadUserValueOnly(u"UserInfo", n, w); });
}

// ---- non-device ----

namespace {
// A description may move a document choice here from its per-user kind;
// what was stored there loads until a save keeps it here.
constexpr char16_t kEarlierSubKey[] = u"UserInfo";
}  // namespace

// The snapshot is dropped at each load, whatever the kind. Kind 6 also drops the values already
// held, so that a reload for the same printer and target reads them anew.
void CPreservation_NonDev::Load(HANDLE printer, LONG target, LONG settingsKind) {
  snapshot_.clear();
  snapshotRead_ = false;
  if (settingsKind == 6) {
    InvalidateValues();
    valueOrigin_ = kValueNotLoaded;
  }
  SetPrinter(printer);
  SetMode(target);
}

bool CPreservation_NonDev::ServesTarget(LONG target) const {
  return target == kTargetPrinterData || target == kTargetUser || target == kTargetFavorite ||
         target == kTargetDocProp;
}

// The write goes to this store's own place, never to the earlier "UserInfo" key. A value still
// lying there stays, and is passed over once this store holds one that counts.
bool CPreservation_NonDev::WriteStoredValue(LONG target, const std::string& name, const std::string& value) {
  const std::u16string n = Utf8ToWide(name), v = Utf8ToWide(value);
  std::u16string subkey;
  switch (target) {
    case kTargetPrinterData:
      return WritePrinterValue(u"NonDev", n, v);
    case kTargetUser:
      return WriteUserValue(u"NonDev", n, v);
    case kTargetFavorite:
      return FavoriteSubKey(*this, subkey) && WriteUserValue(subkey, n, v);
    case kTargetDocProp:
      return WriteDocPropValue(u"NonDev", n, v);
    default:
      return false;
  }
}

// The printer target never looks at the user's key. A favourite without a name answers false
// instead of falling back to the printer.
bool CPreservation_NonDev::ReadStoredValue(LONG target, const std::string& name, std::string& value) {
  std::u16string subkey;
  return ReadWide(name, value, [&](const std::u16string& n, std::u16string& w) {
    switch (target) {
      case kTargetPrinterData:
        return ReadPrinterOrEarlier(u"NonDev", n, w);
      case kTargetUser:
        return ReadUserValue(u"NonDev", n, w);
      case kTargetFavorite:
        return FavoriteSubKey(*this, subkey) && ReadUserValueOnly(subkey, n, w);
      case kTargetDocProp:
        return ReadDocPropValue(u"NonDev", n, w);
      default:
        return false;
    }
  });
}

// The order is the user's "NonDev" from the snapshot, the user's "UserInfo", then the printer
// side. The second step does not depend on the preference: with 1 in the printer's "NonDev" and 5
// in the user's "UserInfo", 5 is read either way. `subkey` steers the printer side only.
bool CPreservation_NonDev::ReadUserValue(const std::u16string& subkey, const std::u16string& name,
                                         std::u16string& value) {
  std::u16string preference;
  if (GetNamedString(u"PrinterPreference", preference) && preference == u"True") {
    // Read once a load, even when the key holds none.
    if (!snapshotRead_) {
      LoadUserSnapshot();
      // Set after the attempt, not after a success: without a printer or user key the snapshot
      // stays empty until the next Load.
      snapshotRead_ = true;
    }
    if (snapshot_.Find(name, value)) return true;
  }
  std::u16string key;
  if (GetPrinter() && UserKey(key) && GetUserKeyString(key, kEarlierSubKey, name, value)) return true;
  return ReadPrinterOrEarlier(subkey, name, value);
}

bool CPreservation_NonDev::ReadPrinterOrEarlier(const std::u16string& subkey, const std::u16string& name,
                                                std::u16string& value) {
  HANDLE p = GetPrinter();
  if (p && (GetPrinterDataString(p, subkey, name, value) || GetPrinterDataString(p, kEarlierSubKey, name, value)))
    return true;
  return ReadDefaultValue(name, value);
}

void CPreservation_NonDev::LoadUserSnapshot() {
  std::u16string path;
  if (!GetPrinter() || !UserKey(path)) return;
  CCurrentUserRegAccess(path + u"\\NonDev").ReadValues(snapshot_);
}

// ---- temporary ----

bool CPreservation_Temp::WriteStoredValue(LONG target, const std::string&, const std::string&) {
  // Answers true without keeping anything, so saving this store succeeds while its values stay in
  // memory.
  return target == kTargetPrinterData;
}

bool CPreservation_Temp::ReadStoredValue(LONG target, const std::string& name, std::string& value) {
  if (target != kStoreTargetNone) return false;
  // Every value of this store is read so, once a store: plain text takes its
  // default as it stands instead of through wide text and a second search.
  if (IsAscii(name)) {
    CFeatureOnDevmode* f = FindFeature(name);
    if (!f) return false;
    std::string text;
    f->GetDefaultOptionText(text);
    if (IsAscii(text)) {
      value = std::move(text);
      // This path does not go through ReadDefaultValue, so the origin has to be set here.
      valueOrigin_ = kValueDefault;
      return true;
    }
  }
  return ReadWide(name, value, [&](const std::u16string& n, std::u16string& w) { return ReadDefaultValue(n, w); });
}

// ---- device settings ----

CPreservation_UserDriverSettings::CPreservation_UserDriverSettings(bool deviceOptions)
    : ownKeyPath_(deviceOptions ? u"DriverSettings\\DeviceOptions" : u"DriverSettings\\DeviceCommunication") {}

bool CPreservation_UserDriverSettings::WritesPrinter() const {
  return printerWritable_ && (GetSettingsKind() == 0 || GetSettingsKind() == 7);
}

// A change is stamped when it is made, not when it is saved; a refused value leaves the stamp
// alone and cannot make it look newer.
HRESULT CPreservation_UserDriverSettings::SetValue(BYTE* buffer, const std::string& name, const std::string& value) {
  const HRESULT hr = CPreservation::SetValue(buffer, name, value);
  if (SUCCEEDED(hr)) GetSystemTime(&stamp_);
  return hr;
}

bool CPreservation_UserDriverSettings::WriteStoredValue(LONG target, const std::string& name,
                                                        const std::string& value) {
  if (target != kTargetDeviceSettings) return false;
  const std::u16string n = Utf8ToWide(name), v = Utf8ToWide(value);
  // The device-settings keys belong to the printer: a user may be refused,
  // and then stops trying until another printer handle is saved.
  if (WritesPrinter() && !WritePrinterValue(ownKeyPath_, n, v)) printerWritable_ = 0;
  // The user's copy is written every time and alone decides the result; a refused printer write is
  // not a failed save.
  return WriteUserValue(ownKeyPath_, n, v);
}

bool CPreservation_UserDriverSettings::Save(HANDLE printer, LONG target) {
  // Has to come before the base save, whose writes test the flag.
  if (printer != GetPrinter()) printerWritable_ = 1;
  bool ok = CPreservation::Save(printer, target);
  // A store without features must not put its stamp on either side. The stamps follow the values:
  // if the printer refused one, WritesPrinter is false by now, its old stamp stays, and the user's
  // newer one wins at the next Load.
  if (!GetFeatures().empty() && target == kTargetDeviceSettings) {
    std::vector<BYTE> bytes(sizeof stamp_);
    std::memcpy(bytes.data(), &stamp_, sizeof stamp_);
    if (WritesPrinter() && !SetPrinterDataBinary(printer, ownKeyPath_, u"UpdateTime", bytes)) printerWritable_ = 0;
    if (!SetPrinterUserBinary(printer, ownKeyPath_, u"UpdateTime", bytes)) ok = false;
  }
  return ok;
}

// Settles which side later reads prefer. `stamp_` takes the winner's time, so a save without a
// change writes that time back and not the present one.
void CPreservation_UserDriverSettings::Load(HANDLE printer, LONG target, LONG) {
  SetPrinter(printer);
  SetMode(target);
  SYSTEMTIME printerStamp{}, userStamp{};
  // ReadStamp calls the printer API itself and needs the full key; the helpers used for saving
  // take the path without "PrinterDriverData".
  if (!ReadStamp(printer, u"PrinterDriverData\\" + ownKeyPath_, printerStamp)) printerStamp = SYSTEMTIME{};
  std::vector<BYTE> user;
  std::u16string key;
  // An empty stamp is none (and has no bytes to copy).
  if (printer && UserKey(key) && GetUserKeyBinary(key, ownKeyPath_, u"UpdateTime", user) && !user.empty() &&
      user.size() <= sizeof userStamp)
    std::memcpy(&userStamp, user.data(), user.size());
  if (IsZero(userStamp)) {
    stamp_ = printerStamp;
    preferUser_ = 0;
  } else if (IsZero(printerStamp) || ToTicks(userStamp) > ToTicks(printerStamp)) {
    // The user's side has to be strictly later: 10 March against 9 March takes the user's, 9 March
    // against 9 March the printer's.
    stamp_ = userStamp;
    preferUser_ = 1;
  } else {
    stamp_ = printerStamp;
    preferUser_ = 0;
  }
}

// With "4TrayHC", trays 3 and 4 become 5 and 6, and 5 and up move by one, so 7 becomes 8; with
// another composition only 5 and up move. Tray 0 becomes 1 in both cases, and 1 and 2 stay. Text
// after the number is dropped: "PaperType_Tray4x" gives "PaperType_Tray6".
std::string CPreservation_UserDriverSettings::GetParentName(const std::string& name) {
  static const char* const kTrayPrefixes[] = {"PaperColor_Tray", "PaperDirection_Tray", "PaperLength_Tray",
                                              "PaperSize_Tray",  "PaperType_Tray",      "PaperWidth_Tray"};
  bool tray = false;
  for (const char* p : kTrayPrefixes)
    if (name.compare(0, std::strlen(p), p) == 0) tray = true;
  if (!tray || !IsListedModel(GetDescription())) return name;
  const size_t at = name.find_first_of("0123456789");
  if (at == std::string::npos) return name;
  size_t end = at;
  // The limit on `n` keeps a long run of digits from overflowing: once it has nine digits the loop
  // stops.
  uint64_t n = 0;
  while (end < name.size() && name[end] >= '0' && name[end] <= '9' && n < 100000000) n = n * 10 + (name[end++] - '0');
  std::string composition;
  // Passing the name as its own parent keeps this read from coming back to GetParentName. It
  // follows `preferUser_`, so Load has to come first.
  if (ReadPlain("TrayComposition", "TrayComposition", composition)) {
    if (n == 0)
      n = 1;
    else if (composition == "4TrayHC")
      n = (n == 3 || n == 4) ? n + 2 : (n >= 5 ? n + 1 : n);
    else if (n >= 5)
      n += 1;
  }
  return name.substr(0, at) + std::to_string(n);
}

// Candidates are the printer's own key under `name`, its "DriverSettings" under `parent`, the
// default, and the user's value under `name`. With 2 stored by the user, nothing by the printer
// and no user stamp, the default is returned, not 2.
bool CPreservation_UserDriverSettings::ReadPlain(const std::string& name, const std::string& parent,
                                                 std::string& value) {
  HANDLE p = GetPrinter();
  const std::u16string n = Utf8ToWide(name);
  std::u16string printerSide;
  bool fromPrinter = p && GetPrinterDataString(p, ownKeyPath_, n, printerSide) && !printerSide.empty();
  if (!fromPrinter)
    fromPrinter = p && GetPrinterDataString(p, u"DriverSettings", Utf8ToWide(parent), printerSide) &&
                  !printerSide.empty();
  const bool haveDefault = !fromPrinter && ReadDefaultValue(n, printerSide);
  std::u16string userSide, key;
  const bool fromUser = p && UserKey(key) && GetUserKeyString(key, ownKeyPath_, n, userSide);
  // Without a preference for the user, the user's value is a last resort, for a name with no
  // printer value and no default.
  if (fromUser && (preferUser_ || (!fromPrinter && !haveDefault))) {
    value = WideToUtf8(userSide);
    return true;
  }
  if (!fromPrinter && !haveDefault) return false;
  value = WideToUtf8(printerSide);
  return true;
}

bool CPreservation_UserDriverSettings::ReadStoredValue(LONG target, const std::string& name, std::string& value) {
  if (target != kTargetDeviceSettings) return false;
  return ReadPlain(name, GetParentName(name), value);
}

}  // namespace Qvpf
