/*
 * Reads, writes, lists and deletes values below HKEY_CURRENT_USER, and keeps one key per printer
 * there. CCurrentUserRegAccess opens its key for each call, CCurrentUserRegReader once for many
 * reads, and CUserValues holds a sorted snapshot of a whole key. The printer functions build their
 * path from the registry root and the printer's identity. Before a printer function writes,
 * EnsurePrinterUserKey removes keys of printers that are gone, creates the new key and stores the
 * printer's attributes as its default value. Deletion relies on that value to recognise a printer
 * key.
 */
#include "storage/CurrentUserRegAccess.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <set>
#include <utility>

#include "description/DxdLoader.h"
#include "util/StringUtil.h"

namespace Qvpf {

namespace {

constexpr DWORD kLocalPrinterBit = 0x40;  // PRINTER_ATTRIBUTE_LOCAL
constexpr DWORD kMaxEnumValueData = 33160;
constexpr const char16_t* kDontShowKey = u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\DontShowMeThisDialogAgain";
constexpr const char16_t* kPrinterIdValue = u"PRNID";

// Closes the key when it goes out of scope.
class Key {
 public:
  Key() = default;
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  ~Key() {
    if (h_) RegCloseKey(h_);
  }
  // The handle is overwritten without closing an earlier one, so each Key object is opened or
  // created just once.
  bool Open(HKEY parent, const std::u16string& path, REGSAM access) {
    return RegOpenKeyExW(parent, path.c_str(), 0, access, &h_) == ERROR_SUCCESS;
  }
  bool Create(HKEY parent, const std::u16string& path, REGSAM access) {
    return RegCreateKeyExW(parent, path.c_str(), 0, nullptr, 0, access, nullptr, &h_, nullptr) == ERROR_SUCCESS;
  }
  HKEY get() const { return h_; }

 private:
  HKEY h_ = nullptr;
};

// Creates the key, with its missing parents, before it writes, so callers need no separate
// creation step.
bool SetValue(const std::u16string& path, const std::u16string& name, DWORD type, const void* data, DWORD size) {
  // An empty path would be HKEY_CURRENT_USER itself.
  if (path.empty()) return false;
  Key key;
  if (!key.Create(HKEY_CURRENT_USER, path, KEY_ALL_ACCESS)) return false;
  // A value that already holds these bytes is left as it is: a save writes
  // every value of its store, most of them unchanged, and a write costs
  // more than ten reads.
  BYTE held[512];
  DWORD heldType = 0, heldSize = sizeof held;
  // Type, size and bytes must all match to skip the write. Data of more than 512 bytes is written
  // without comparing, and so is a held value too long for the buffer, because its query fails.
  // The test for size 0 keeps memcmp away from a null data pointer.
  if (size <= sizeof held &&
      RegQueryValueExW(key.get(), name.c_str(), nullptr, &heldType, held, &heldSize) == ERROR_SUCCESS &&
      heldType == type && heldSize == size && (size == 0 || std::memcmp(held, data, size) == 0))
    return true;
  return RegSetValueExW(key.get(), name.c_str(), 0, type, static_cast<const BYTE*>(data), size) == ERROR_SUCCESS;
}

// An empty subkey means the printer's key itself, so no trailing backslash is added.
std::u16string Join(const std::u16string& path, const std::u16string& subkey) {
  return subkey.empty() ? path : path + u"\\" + subkey;
}

// Folds ASCII letters only. Identities have to pass through here on both sides of a comparison.
std::u16string FoldCase(std::u16string text) {
  for (auto& c : text)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return text;
}

enum class IdRead { Found, Missing, Failed };

// The printer's "PRNID"; a value that is absent or not text is no identity,
// any other failure means the printer's data cannot be read.
IdRead ReadPrinterId(HANDLE printer, std::u16string& id) {
  DWORD type = 0, needed = 0;
  // Asks for type and size without a buffer, so both success and ERROR_MORE_DATA mean that the
  // value exists.
  DWORD e = GetPrinterDataExW(printer, u"PrinterDriverData", kPrinterIdValue, &type, nullptr, 0, &needed);
  if (e == ERROR_FILE_NOT_FOUND) return IdRead::Missing;
  if (e != ERROR_SUCCESS && e != ERROR_MORE_DATA) return IdRead::Failed;
  if (type != REG_SZ) return IdRead::Missing;
  std::vector<BYTE> data(needed);
  e = GetPrinterDataExW(printer, u"PrinterDriverData", kPrinterIdValue, &type, data.data(), needed, &needed);
  if (e != ERROR_SUCCESS) return IdRead::Failed;
  std::u16string text(reinterpret_cast<const char16_t*>(data.data()), needed / sizeof(char16_t));
  // Cuts at the first null. Without one, find returns npos and min keeps the full length.
  text.resize(std::min(text.size(), text.find(u'\0')));
  if (text.empty()) return IdRead::Missing;
  id = std::move(text);
  return IdRead::Found;
}

// The identities of all local printers (case-folded); false when one of them
// cannot be opened or read, or the enumeration fails: then nobody can tell
// which keys are stale.
bool CollectLocalPrinterIds(std::set<std::u16string>& ids) {
  // The first call only learns the buffer size, so failing with ERROR_INSUFFICIENT_BUFFER is the
  // normal course.
  DWORD needed = 0, count = 0;
  if (!EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 4, nullptr, 0, &needed, &count) &&
      GetLastError() != ERROR_INSUFFICIENT_BUFFER)
    return false;
  if (needed < sizeof(PRINTER_INFO_4W)) return true;  // no local printers
  std::vector<BYTE> buffer(needed);
  if (!EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 4, buffer.data(), needed, &needed, &count)) return false;
  const auto* infos = reinterpret_cast<const PRINTER_INFO_4W*>(buffer.data());
  for (DWORD i = 0; i < count; ++i) {
    if (!infos[i].pPrinterName) return false;
    // A copy, because OpenPrinterW takes a pointer to writable characters.
    std::u16string name = infos[i].pPrinterName;
    HANDLE h = nullptr;
    if (!OpenPrinterW(name.data(), &h, nullptr)) return false;
    std::u16string id;
    IdRead r = ReadPrinterId(h, id);
    // Closed before the result is judged, so that the early return leaves no handle open.
    ClosePrinter(h);
    if (r == IdRead::Failed) return false;
    // A printer without an identity is passed over; it has no key that could be mistaken for
    // stale.
    if (r == IdRead::Found) ids.insert(FoldCase(id));
  }
  return true;
}

}  // namespace

// ---- CCurrentUserRegAccess ----

bool CCurrentUserRegAccess::SetDword(const std::u16string& name, LONG value) {
  return SetValue(keyPath_, name, REG_DWORD, &value, sizeof(value));
}

bool CCurrentUserRegAccess::SetBinary(const std::u16string& name, const void* data, DWORD length) {
  // Null data is accepted with length 0, which stores an empty value.
  if (!data && length) return false;
  return SetValue(keyPath_, name, REG_BINARY, data, length);
}

bool CCurrentUserRegAccess::SetString(const std::u16string& name, const std::u16string& text) {
  // The size is in bytes and includes the terminating null: "ab" is stored as 3 characters, 6
  // bytes.
  return SetValue(keyPath_, name, REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
}

namespace {
// The readers on an open key, shared by the key object (which opens it for
// each read) and the reader (which opens it once).
bool ReadDword(HKEY key, const std::u16string& name, LONG& value) {
  LONG read = 0;
  DWORD size = sizeof(read);
  // The size decides, not the type: a value of another type with exactly four bytes is read too.
  // The caller's variable changes only on success.
  if (RegQueryValueExW(key, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&read), &size) != ERROR_SUCCESS ||
      size != sizeof(read))
    return false;
  value = read;
  return true;
}

// On entry length is the room in the buffer, on success the stored size. Without a buffer the call
// only reports the size. When the buffer is too small it fails and leaves length as it was.
bool ReadBinary(HKEY key, const std::u16string& name, void* buffer, DWORD& length) {
  DWORD type = 0, stored = 0;
  if (RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &stored) != ERROR_SUCCESS || type != REG_BINARY)
    return false;
  if (!buffer || stored == 0) {
    length = stored;
    return true;
  }
  if (stored > length) return false;
  DWORD size = stored;
  if (RegQueryValueExW(key, name.c_str(), nullptr, &type, static_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS ||
      type != REG_BINARY)
    return false;
  length = size;
  return true;
}

bool ReadString(HKEY key, const std::u16string& name, std::u16string& text) {
  // Most texts fit the first buffer: one query, not a size query first.
  char16_t first[256];
  DWORD type = 0, size = sizeof first;
  LSTATUS e = RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(first), &size);
  if ((e != ERROR_SUCCESS && e != ERROR_MORE_DATA) || type != REG_SZ) return false;
  std::u16string read;
  if (e == ERROR_SUCCESS) {
    read.assign(first, size / sizeof(char16_t));
  } else {
    // The failed query has set size to the bytes needed, so the second one can fetch the whole
    // text.
    std::vector<BYTE> data(size);
    if (RegQueryValueExW(key, name.c_str(), nullptr, &type, data.data(), &size) != ERROR_SUCCESS || type != REG_SZ)
      return false;
    read.assign(reinterpret_cast<const char16_t*>(data.data()), size / sizeof(char16_t));
  }
  // Drops the stored terminator and what follows it: 6 bytes holding "ab" and a null are read as 3
  // characters and kept as 2.
  read.resize(std::min(read.size(), read.find(u'\0')));
  text = std::move(read);
  return true;
}
}  // namespace

bool CCurrentUserRegAccess::GetDword(const std::u16string& name, LONG& value) {
  Key key;
  if (keyPath_.empty() || !key.Open(HKEY_CURRENT_USER, keyPath_, KEY_READ)) return false;
  return ReadDword(key.get(), name, value);
}

bool CCurrentUserRegAccess::GetBinary(const std::u16string& name, void* buffer, DWORD& length) {
  Key key;
  if (keyPath_.empty() || !key.Open(HKEY_CURRENT_USER, keyPath_, KEY_READ)) return false;
  return ReadBinary(key.get(), name, buffer, length);
}


bool CCurrentUserRegAccess::GetString(const std::u16string& name, std::u16string& text) {
  Key key;
  if (keyPath_.empty() || !key.Open(HKEY_CURRENT_USER, keyPath_, KEY_READ)) return false;
  return ReadString(key.get(), name, text);
}

CCurrentUserRegReader::CCurrentUserRegReader(const std::u16string& keyPath) {
  // A failure is not reported here; key_ stays null and each getter then returns false.
  if (keyPath.empty() || RegOpenKeyExW(HKEY_CURRENT_USER, keyPath.c_str(), 0, KEY_READ, &key_) != ERROR_SUCCESS)
    key_ = nullptr;
}

CCurrentUserRegReader::~CCurrentUserRegReader() {
  if (key_) RegCloseKey(key_);
}

bool CCurrentUserRegReader::GetDword(const std::u16string& name, LONG& value) const {
  return key_ && ReadDword(key_, name, value);
}

bool CCurrentUserRegReader::GetBinary(const std::u16string& name, void* buffer, DWORD& length) const {
  return key_ && ReadBinary(key_, name, buffer, length);
}

bool CCurrentUserRegReader::GetString(const std::u16string& name, std::u16string& text) const {
  return key_ && ReadString(key_, name, text);
}

bool CCurrentUserRegAccess::DeleteSubKey(const std::u16string& name) {
  Key key;
  // An empty name would stand for the key itself, so it is refused.
  if (keyPath_.empty() || name.empty() || !key.Open(HKEY_CURRENT_USER, keyPath_, KEY_ALL_ACCESS)) return false;
  // RegDeleteKeyW removes a key only when it has no subkeys; a whole tree needs SHDeleteKeyW, as
  // in DeletePrinterUserKeys.
  return RegDeleteKeyW(key.get(), name.c_str()) == ERROR_SUCCESS;
}

bool CCurrentUserRegAccess::DeleteValue(const std::u16string& name) {
  Key key;
  if (keyPath_.empty() || !key.Open(HKEY_CURRENT_USER, keyPath_, KEY_ALL_ACCESS)) return false;
  // A value that does not exist also gives false, so false does not mean that the value is still
  // there.
  return RegDeleteValueW(key.get(), name.c_str()) == ERROR_SUCCESS;
}

bool CCurrentUserRegAccess::EnumSubKeys(std::vector<std::u16string>& names) {
  names.clear();
  Key key;
  if (keyPath_.empty() || !key.Open(HKEY_CURRENT_USER, keyPath_, KEY_READ)) return false;
  for (DWORD i = 0;; ++i) {
    char16_t name[256];
    // Set anew on each pass, because the call replaces it with the length of the name it found.
    DWORD length = 256;
    LSTATUS e = RegEnumKeyExW(key.get(), i, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (e == ERROR_MORE_DATA) continue;  // longer than 255: not one of ours
    // The end of the list arrives as an error code like any other, so the names found so far are
    // returned with true.
    if (e != ERROR_SUCCESS) break;
    names.emplace_back(name, length);
  }
  return true;
}

bool CCurrentUserRegAccess::EnumValues(std::map<std::u16string, std::u16string>& values) {
  values.clear();
  CUserValues read;
  if (!ReadValues(read)) return false;
  // The snapshot is sorted by upper-cased names, the map by names as written, so the end is only a
  // hint. With "a" and "B" the snapshot has "a" first, but the map puts "B" first and finds that
  // place by itself.
  for (size_t i = 0; i < read.size(); ++i)
    values.emplace_hint(values.end(), std::u16string(read.Name(i)), std::u16string(read.Text(i)));
  return true;
}

void CUserValues::clear() {
  chars_.clear();
  entries_.clear();
}

namespace {

// As the registry compares names: upper-cased, by the platform's table for
// what lies beyond ASCII (which few names hold).
void UpperName(char16_t* name, size_t length) {
  bool wide = false;
  for (size_t i = 0; i < length; ++i) {
    if (name[i] >= u'a' && name[i] <= u'z')
      name[i] = char16_t(name[i] - 0x20);
    else if (name[i] >= 0x80)
      wide = true;
  }
  // Works in place on the given length, so the name needs no terminating null. Letters already
  // raised above are not changed again.
  if (wide) CharUpperBuffW(name, static_cast<DWORD>(length));
}

}  // namespace

// Looks a name up without regard to case: it upper-cases a copy and searches the sorted entries by
// halves. This works only while entries_ keeps the order that ReadValues gave it.
bool CUserValues::Find(std::u16string_view name, std::u16string& text) const {
  // Most names fit the buffer on the stack.
  char16_t buffer[128];
  std::u16string longer;
  char16_t* upper = buffer;
  // A name of exactly 128 characters still fits, since no terminator is stored.
  if (name.size() > std::size(buffer)) {
    longer.resize(name.size());
    upper = longer.data();
  }
  std::copy(name.begin(), name.end(), upper);
  UpperName(upper, name.size());
  const std::u16string_view key(upper, name.size());
  const auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                                   [this](const Entry& e, std::u16string_view k) { return Key(e) < k; });
  // lower_bound returns the first entry that is not smaller, which may be a different name, so
  // equality is checked as well. On a miss the caller's text is left alone.
  if (it == entries_.end() || Key(*it) != key) return false;
  text.assign(Text(static_cast<size_t>(it - entries_.begin())));
  return true;
}

// Takes a snapshot of the key's named values in a single enumeration. The texts sit together in
// one character store and the entries are sorted by upper-cased name for Find. An existing key
// without values gives an empty snapshot and true.
bool CCurrentUserRegAccess::ReadValues(CUserValues& values) {
  values.clear();
  Key key;
  if (keyPath_.empty() || !key.Open(HKEY_CURRENT_USER, keyPath_, KEY_READ)) return false;
  // Buffers for the longest name and data, filled by each read: not cleared
  // first (a name's 16,384 characters one by one cost more than the reads).
  constexpr DWORD kNameLength = 16384;
  std::unique_ptr<char16_t[]> name(new char16_t[kNameLength]);
  std::unique_ptr<BYTE[]> data(new BYTE[kMaxEnumValueData]);
  for (DWORD i = 0;; ++i) {
    // Both sizes are inputs and outputs; left unset, the next value would be limited to the length
    // of the last one.
    DWORD nameLength = kNameLength;
    DWORD size = kMaxEnumValueData;
    DWORD type = 0;
    if (RegEnumValueW(key.get(), i, name.get(), &nameLength, nullptr, &type, data.get(), &size) != ERROR_SUCCESS)
      break;
    // Skips the key's unnamed default value.
    if (nameLength == 0) continue;
    // The data is taken as UTF-16 text whatever its type, up to the first null.
    std::u16string_view text(reinterpret_cast<const char16_t*>(data.get()), size / sizeof(char16_t));
    text = text.substr(0, text.find(u'\0'));
    const size_t at = values.chars_.size();
    // Each value is laid down as name, name again, then text. Name "Ab" with text "xy" placed at
    // 10 fills 10 to 15 with "AbAbxy", and the next line turns the first copy into "AB". The entry
    // holds 10, 2 and 2: positions rather than pointers, as the store may move when it grows.
    values.chars_.append(name.get(), nameLength).append(name.get(), nameLength).append(text);
    UpperName(values.chars_.data() + at, nameLength);
    values.entries_.push_back({static_cast<uint32_t>(at), nameLength, static_cast<uint32_t>(text.size())});
  }
  // One sort of the places (a key's names are unique whatever their case).
  std::sort(values.entries_.begin(), values.entries_.end(),
            [&values](const CUserValues::Entry& a, const CUserValues::Entry& b) {
              return values.Key(a) < values.Key(b);
            });
  return true;
}

// Lists the names alone and skips those of more than 260 characters. Unlike ReadValues it keeps
// the unnamed default value, which appears as an empty string.
bool CCurrentUserRegAccess::EnumValueNames(std::vector<std::u16string>& names) {
  names.clear();
  Key key;
  if (keyPath_.empty() || !key.Open(HKEY_CURRENT_USER, keyPath_, KEY_READ)) return false;
  for (DWORD i = 0;; ++i) {
    char16_t name[261];
    DWORD length = 261;
    LSTATUS e = RegEnumValueW(key.get(), i, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (e == ERROR_MORE_DATA) continue;
    if (e != ERROR_SUCCESS) break;
    names.emplace_back(name, length);
  }
  return true;
}

bool CCurrentUserRegAccess::KeyExists() {
  Key key;
  // Tells whether the key opens for reading, so a key that exists but denies access counts as
  // absent.
  return !keyPath_.empty() && key.Open(HKEY_CURRENT_USER, keyPath_, KEY_READ);
}

// ---- free operations ----

bool SetCurrentUserDword(const std::u16string& keyPath, const std::u16string& name, LONG value) {
  return CCurrentUserRegAccess(keyPath).SetDword(name, value);
}

bool GetCurrentUserDword(const std::u16string& keyPath, const std::u16string& name, LONG& value) {
  return CCurrentUserRegAccess(keyPath).GetDword(name, value);
}

bool GetPrinterUserKeyPath(HANDLE printer, std::u16string& path) {
  // A call into the driver asks for it with nearly every setting it reads.
  if (printer && CDescriptionCheckScope::FindUserKey(printer, path)) return true;
  std::u16string id;
  // The path is left alone on failure. An empty identity is refused because the path would then
  // name the common root of the printer keys.
  if (!printer || !GetOrCreatePrinterId(printer, &id) || id.empty()) return false;
  path = GetUserRegistryRoot(printer) + u"\\" + id;
  CDescriptionCheckScope::RememberUserKey(printer, path);
  return true;
}

bool GetPrinterUserString(HANDLE printer, const std::u16string& subkey, const std::u16string& name,
                          std::u16string& text) {
  std::u16string path;
  // Reading does not create the printer's key; a missing key or value just gives false.
  return GetPrinterUserKeyPath(printer, path) && GetUserKeyString(path, subkey, name, text);
}

// For callers that already hold the printer's key path and need not derive it for each value.
bool GetUserKeyString(const std::u16string& printerKey, const std::u16string& subkey, const std::u16string& name,
                      std::u16string& text) {
  return !printerKey.empty() && CCurrentUserRegAccess(Join(printerKey, subkey)).GetString(name, text);
}

bool GetPrinterUserDword(HANDLE printer, const std::u16string& subkey, const std::u16string& name, LONG& value) {
  std::u16string path;
  return GetPrinterUserKeyPath(printer, path) && CCurrentUserRegAccess(Join(path, subkey)).GetDword(name, value);
}

bool GetPrinterUserBinary(HANDLE printer, const std::u16string& subkey, const std::u16string& name,
                          std::vector<BYTE>& data) {
  std::u16string path;
  return GetPrinterUserKeyPath(printer, path) && GetUserKeyBinary(path, subkey, name, data);
}

bool GetUserKeyBinary(const std::u16string& printerKey, const std::u16string& subkey, const std::u16string& name,
                      std::vector<BYTE>& data) {
  if (printerKey.empty()) return false;
  // One open and, for what fits the first buffer, one query.
  Key key;
  if (!key.Open(HKEY_CURRENT_USER, Join(printerKey, subkey), KEY_READ)) return false;
  BYTE first[512];
  DWORD type = 0, size = sizeof first;
  LSTATUS e = RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, first, &size);
  // ERROR_MORE_DATA is accepted because size then tells how much room the second query needs.
  if ((e != ERROR_SUCCESS && e != ERROR_MORE_DATA) || type != REG_BINARY) return false;
  std::vector<BYTE> read;
  if (e == ERROR_SUCCESS) {
    read.assign(first, first + size);
  } else {
    read.resize(size);
    if (RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, read.data(), &size) != ERROR_SUCCESS ||
        type != REG_BINARY)
      return false;
    // Trims to what the second query delivered, in case the value became shorter between the two.
    // The caller's vector is replaced only after everything has succeeded.
    read.resize(size);
  }
  data = std::move(read);
  return true;
}

bool SetPrinterUserString(HANDLE printer, const std::u16string& subkey, const std::u16string& name,
                          const std::u16string& text) {
  std::u16string path;
  // The order matters: EnsurePrinterUserKey must run before the write. Writing would create the
  // printer's key as a mere parent without the attributes, and the next EnsurePrinterUserKey would
  // find it there and leave it so. DeletePrinterUserKeys skips keys that lack the attributes.
  return GetPrinterUserKeyPath(printer, path) && EnsurePrinterUserKey(printer, path) &&
         SetUserKeyString(path, subkey, name, text);
}

// Creates missing keys but does not store the printer's attributes, so EnsurePrinterUserKey should
// have run for printerKey first.
bool SetUserKeyString(const std::u16string& printerKey, const std::u16string& subkey, const std::u16string& name,
                      const std::u16string& text) {
  return !printerKey.empty() && CCurrentUserRegAccess(Join(printerKey, subkey)).SetString(name, text);
}

bool SetPrinterUserDword(HANDLE printer, const std::u16string& subkey, const std::u16string& name, LONG value) {
  std::u16string path;
  return GetPrinterUserKeyPath(printer, path) && EnsurePrinterUserKey(printer, path) &&
         CCurrentUserRegAccess(Join(path, subkey)).SetDword(name, value);
}

bool SetPrinterUserBinary(HANDLE printer, const std::u16string& subkey, const std::u16string& name,
                          const std::vector<BYTE>& data) {
  std::u16string path;
  return GetPrinterUserKeyPath(printer, path) && EnsurePrinterUserKey(printer, path) &&
         CCurrentUserRegAccess(Join(path, subkey)).SetBinary(name, data.data(), static_cast<DWORD>(data.size()));
}

// Makes sure that the printer's key exists before values go below it. When it has to be created,
// stale keys of other printers are cleared first and the printer's attributes are stored in the
// new key.
bool EnsurePrinterUserKey(HANDLE printer, const std::u16string& path) {
  if (path.empty()) return false;
  {
    Key existing;
    // The usual case ends here, which keeps the costly walk over all local printers to the moments
    // when a new key is needed.
    if (existing.Open(HKEY_CURRENT_USER, path, KEY_WRITE)) return true;
  }
  RemoveStalePrinterUserKeys(printer);
  Key key;
  if (!key.Create(HKEY_CURRENT_USER, path, KEY_ALL_ACCESS)) return false;
  PrinterInfoHolder info;
  InitPrinterInfo5Query(info, printer);
  if (!RefreshPrinterInfo(info)) return false;
  // The cast relies on level 5, which InitPrinterInfo5Query has set in the holder.
  DWORD attributes = reinterpret_cast<const PRINTER_INFO_5W*>(info.info)->Attributes;
  // The empty name is the key's default value. DeletePrinterUserKeys reads it back and deletes
  // only keys whose attributes have the local bit.
  return RegSetValueExW(key.get(), u"", 0, REG_BINARY, reinterpret_cast<const BYTE*>(&attributes),
                        sizeof(attributes)) == ERROR_SUCCESS;
}

// Deletes the user keys whose names match no local printer's identity. It first gathers the
// identities in use, then the names of the keys that match none of them, and passes those on for
// deletion.
void RemoveStalePrinterUserKeys(HANDLE printer) {
  std::set<std::u16string> ids;
  // With an incomplete set a key still in use would look stale, so nothing is deleted.
  if (!CollectLocalPrinterIds(ids)) return;
  // The asking printer's own key is never stale, local or not.
  std::u16string own;
  if (ReadPrinterId(printer, own) == IdRead::Found) ids.insert(FoldCase(own));

  std::u16string root = GetUserRegistryRoot(printer);
  Key rootKey;
  if (!rootKey.Open(HKEY_CURRENT_USER, root, KEY_READ)) return;
  std::vector<std::u16string> stale;
  for (DWORD i = 0;; ++i) {
    char16_t name[261];
    DWORD length = 261;
    LSTATUS e = RegEnumKeyExW(rootKey.get(), i, name, &length, nullptr, nullptr, nullptr, nullptr);
    // Names too long for the buffer are passed over and so never count as stale.
    if (e == ERROR_MORE_DATA) continue;
    if (e != ERROR_SUCCESS) break;
    std::u16string subkey(name, length);
    // Names are only gathered here; deleting during the enumeration would shift the indexes and
    // skip keys.
    if (!ids.count(FoldCase(subkey))) stale.push_back(std::move(subkey));
  }
  // The result is not used: a key that could not be deleted stays and is looked at again the next
  // time a printer key is created.
  if (!stale.empty()) DeletePrinterUserKeys(root, stale);
}

// Deletes the named keys below root, but only those that carry a local printer's attributes.
// Returns false when a key with attributes had to stay, either because it lacks the local bit or
// because its deletion failed. Missing keys and keys without a four-byte default value are passed
// over and do not affect the result.
bool DeletePrinterUserKeys(const std::u16string& root, const std::vector<std::u16string>& names) {
  Key rootKey;
  // Without a root there is nothing to delete, which counts as success.
  if (root.empty() || !rootKey.Open(HKEY_CURRENT_USER, root, KEY_ALL_ACCESS)) return true;
  bool all = true;
  for (const auto& name : names) {
    if (name.empty()) continue;  // would be the root itself
    DWORD marker = 0;
    {
      // The inner block closes this handle before the key is deleted below.
      Key key;
      if (!key.Open(rootKey.get(), name, KEY_QUERY_VALUE)) continue;
      DWORD size = sizeof(marker);
      if (RegQueryValueExW(key.get(), u"", nullptr, nullptr, reinterpret_cast<BYTE*>(&marker), &size) !=
              ERROR_SUCCESS ||
          size != sizeof(marker))
        continue;
    }
    // Attributes of 0x48 contain the bit 0x40 and let the key be deleted with all its subkeys;
    // 0x10 does not, so that key stays.
    if (!(marker & kLocalPrinterBit) || SHDeleteKeyW(rootKey.get(), name.c_str()) != ERROR_SUCCESS) all = false;
  }
  return all;
}

// Removes what is kept for the current user about one printer: its key and its entries among the
// dialogs not to be shown again. False means only that no identity could be read; a key that could
// not be deleted still gives true.
bool RemovePrinterUserData(HANDLE printer) {
  std::u16string id;
  if (ReadPrinterId(printer, id) != IdRead::Found) return false;
  // The dialog entries go only when no key had to stay, so the two are not separated.
  if (DeletePrinterUserKeys(GetUserRegistryRoot(printer), {id})) {
    CCurrentUserRegAccess dontShow(kDontShowKey);
    for (const std::u16string& name : {id, id + u"IsInitialized"}) {
      std::u16string text;
      // The read serves as a test of existence and type: only text values are deleted.
      if (dontShow.GetString(name, text)) dontShow.DeleteValue(name);
    }
  }
  return true;
}

void MakeFavoriteSubKeyName(std::u16string& subkey, const std::u16string& favoriteName) {
  // The name is converted because a backslash in its plain form would split it into further key
  // levels.
  subkey = u"Favorite\\" + WideToHexString(favoriteName);
}

void InitPrinterInfo5Query(PrinterInfoHolder& holder, HANDLE printer) {
  // The holder must come in with info null or allocated by new[], since an earlier result is freed
  // here. The query itself is made later by RefreshPrinterInfo.
  delete[] holder.info;
  holder.info = nullptr;
  holder.printer = printer;
  holder.level = 5;
}

}  // namespace Qvpf
