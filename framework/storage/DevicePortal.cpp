/*
 * Keeps a printer's job-account settings as a map from feature name to text and converts them to
 * and from two printer-data values. Set and Get work on the map alone; Save folds the flag
 * features into one number and writes the others as key=value texts, and Load reverses this
 * through the same two tables. Load lays what it finds over the map, so a setting absent from the
 * store stays as it was.
 */
#include "storage/DevicePortal.h"

#include <vector>

#include "storage/ProtectedSecret.h"
#include "util/PrinterUtil.h"
#include "util/StringUtil.h"

namespace Qvpf {

namespace {

struct FlagFeature {
  const char16_t* name;
  DWORD bit;
  const char16_t* setText;
  const char16_t* clearText;
};

// Save compares with setText exactly and ORs the bit in; Load writes back one of the two texts.
// The bits must stay distinct, and changing one alters the meaning of numbers already stored.
constexpr FlagFeature kFlags[] = {
    {u"SpecifyJobOwnerName_Admin", 0x01, u"EnterName", u"LoginName"},
    {u"AccountPopup_Admin", 0x02, u"On", u"Off"},
    {u"DisplayPreviousAccountSettings_Admin", 0x04, u"True", u"False"},
    {u"HideJobOwnerName_Admin", 0x08, u"True", u"False"},
    {u"HideAccountID_Admin", 0x10, u"True", u"False"},
};

struct InfoFeature {
  const char16_t* name;
  const char16_t* key;
  bool secret;  // wrapped at rest whatever its description says
};

// Row order is the order of the texts after Flags=. No key may be Flags, since Load takes that
// text before it searches this table.
constexpr InfoFeature kInfo[] = {
    {u"JobOwnerName_Admin", u"UserId", false},
    {u"AccountID_Admin", u"AccountId", false},
    {u"JobOwnerNamePassword_Admin", u"Password", true},
    {u"BillingID_Admin", u"ChargeUserId", false},
    {u"BillingIDPassword_Admin", u"ChargePassword", true},
};

// Decimal digits only; anything else counts as no bits set.
DWORD ParseDecimal(const std::u16string& text) {
  // Ten digits hold 4294967295 and cannot overflow the 64-bit sum; 4294967296 has ten as well, so
  // the last check turns it into 0.
  if (text.empty() || text.size() > 10) return 0;
  uint64_t n = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return 0;
    n = n * 10 + (c - u'0');
  }
  return n > 0xFFFFFFFFull ? 0 : static_cast<DWORD>(n);
}

std::u16string ToDecimal(DWORD n) {
  std::u16string s;
  // Runs at least once, so 0 gives "0"; 17 puts down 7, then 1 in front of it.
  do {
    s.insert(s.begin(), static_cast<char16_t>(u'0' + n % 10));
    n /= 10;
  } while (n);
  return s;
}

}  // namespace

bool CDevicePortal::IsPortalFeature(const std::u16string& name) {
  if (name == u"AccountMode") return true;
  for (const FlagFeature& f : kFlags)
    if (name == f.name) return true;
  for (const InfoFeature& f : kInfo)
    if (name == f.name) return true;
  return false;
}

bool CDevicePortal::Get(const std::u16string& name, std::u16string& value) const {
  if (!IsPortalFeature(name)) return false;
  const auto it = values_.find(name);
  if (it == values_.end()) return false;
  value = it->second;
  return true;
}

bool CDevicePortal::Set(const std::u16string& name, const std::u16string& value) {
  if (!IsPortalFeature(name)) return false;
  values_[name] = value;
  return true;
}

bool CDevicePortal::Save(HANDLE printer) {
  std::u16string mode;
  // A missing mode or another spelling, such as "user", is stored as 0.
  const bool user = Get(u"AccountMode", mode) && mode == u"User";
  if (!SetPrinterDataDword(printer, u"", u"OEMJobAccountMode", user ? 1 : 0)) return false;
  DWORD bits = 0;
  for (const FlagFeature& f : kFlags) {
    std::u16string v;
    if (Get(f.name, v) && v == f.setText) bits |= f.bit;
  }
  std::vector<std::u16string> list{u"Flags=" + ToDecimal(bits)};
  for (const InfoFeature& f : kInfo) {
    std::u16string v;
    if (!Get(f.name, v)) continue;
    // A store's Encrypt feature arrives wrapped already; wrap the rest here.
    if (f.secret && !IsProtectedSecret(WideToUtf8(v))) {
      std::string stored;
      // A failed wrap ends the save before the list is written, so the password is not stored as
      // plain text.
      if (!ProtectSecret(WideToUtf8(f.name), WideToUtf8(v), stored)) return false;
      v = Utf8ToWide(stored);
    }
    list.push_back(std::u16string(f.key) + u"=" + v);
  }
  return SetPrinterDataStringList(printer, u"", u"OEMJobAccountInfo", list);
}

// Returns true even when neither value can be read; the map is then left as it was.
bool CDevicePortal::Load(HANDLE printer) {
  DWORD mode = 0;
  if (GetPrinterDataDword(printer, u"", u"OEMJobAccountMode", mode))
    values_[u"AccountMode"] = mode == 1 ? u"User" : u"Administrator";
  std::vector<std::u16string> list;
  if (!GetPrinterDataStringList(printer, u"", u"OEMJobAccountInfo", list)) return true;
  bool haveFlags = false;
  DWORD bits = 0;
  for (const std::u16string& text : list) {
    // Splits at the first equals sign, so the value may hold more of them: "UserId=bob=x" gives
    // "bob=x".
    const size_t eq = text.find(u'=');
    if (eq == std::u16string::npos) continue;
    const std::u16string key = text.substr(0, eq), value = text.substr(eq + 1);
    if (key == u"Flags") {
      haveFlags = true;
      bits = ParseDecimal(value);
      continue;
    }
    for (const InfoFeature& f : kInfo) {
      if (key != f.key) continue;
      if (!f.secret) {
        values_[f.name] = value;
        continue;
      }
      // Kept in the form the store handed over: scrambled for an Encrypt
      // feature. A wrapped value that does not open is dropped.
      std::string revealed;
      if (RevealSecret(WideToUtf8(f.name), WideToUtf8(value), revealed)) values_[f.name] = Utf8ToWide(revealed);
    }
  }
  // Applied after the loop, so Flags= may stand anywhere in the list and the last one wins.
  if (haveFlags)
    for (const FlagFeature& f : kFlags) values_[f.name] = (bits & f.bit) ? f.setText : f.clearText;
  return true;
}

}  // namespace Qvpf
