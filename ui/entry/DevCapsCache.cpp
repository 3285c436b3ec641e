/*
 * Keeps capability answers as registry entries under the current user's key for a printer, each
 * holding optional data, a result and a time stamp. Reads find the printer's key path, open the
 * entry beneath it and check type and size before reporting success; writes store data, then
 * result, then stamp. While holds_ is set, the path and the open parent key are reused across
 * calls until release() drops them.
 */
#include "DevCapsCache.h"

#include <cstring>

#include "storage/CurrentUserRegAccess.h"

namespace Qvpf {

namespace {

// Takes over the key and closes it whether or not the query succeeds, so callers must not use or
// close it afterwards.
bool ReadValue(HKEY h, const char16_t* name, DWORD* type, void* data, DWORD* size) {
  LSTATUS st = RegQueryValueExW(h, name, nullptr, type, static_cast<LPBYTE>(data), size);
  RegCloseKey(h);
  return st == ERROR_SUCCESS;
}

}  // namespace

bool CDevCapsCache::openEntry(const std::u16string& printerKey, const std::u16string& name, HKEY* key) {
  *key = nullptr;
  // The parent key is tried once per hold. If that fails, each call falls back to the full path
  // below, so an entry created later is still found.
  if (holds_ && !entriesTried_) {
    entriesTried_ = true;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, (printerKey + u"\\Capabilities").c_str(), 0, KEY_READ, &heldEntries_) !=
        ERROR_SUCCESS)
      heldEntries_ = nullptr;
  }
  if (holds_ && heldEntries_) return RegOpenKeyExW(heldEntries_, name.c_str(), 0, KEY_READ, key) == ERROR_SUCCESS;
  std::u16string path;
  return RegOpenKeyExW(HKEY_CURRENT_USER, makeKeyPath(path, printerKey, name).c_str(), 0, KEY_READ, key) ==
         ERROR_SUCCESS;
}

// Leaves holds_ alone: if it is still set, the next read looks up the path and parent key afresh.
void CDevCapsCache::release() {
  held_ = Held::None;
  if (heldEntries_) RegCloseKey(heldEntries_);
  heldEntries_ = nullptr;
  entriesTried_ = false;
}

bool CDevCapsCache::printerKeyPath(std::u16string& path) {
  if (holds_ && held_ != Held::None) {
    if (held_ == Held::Missing) return false;
    path = heldPath_;
    return true;
  }
  std::u16string p;
  const bool found = printer_ && GetPrinterUserKeyPath(printer_, p);
  // A failed lookup is remembered too, so it is not repeated until release().
  if (holds_) {
    held_ = found ? Held::Found : Held::Missing;
    heldPath_ = p;
  }
  if (!found) return false;
  path = std::move(p);
  return true;
}

bool CDevCapsCache::getPrinterKey(std::u16string& path) {
  std::u16string p;
  if (!printerKeyPath(p)) return false;
  HKEY h = nullptr;
  // The path may come from the hold, so opening it confirms that the key exists now.
  if (RegOpenKeyExW(HKEY_CURRENT_USER, p.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
  RegCloseKey(h);
  path = p;
  return true;
}

std::u16string& CDevCapsCache::makeKeyPath(std::u16string& path, const std::u16string& printerKey,
                                           const std::u16string& name) {
  path = printerKey + u"\\Capabilities\\" + name;
  return path;
}

bool CDevCapsCache::writeEntry(const std::u16string& name, const void* data, DWORD size, DWORD result,
                               bool refresh, SYSTEMTIME* stamped) {
  std::u16string printerKey, path;
  if (!getPrinterKey(printerKey)) return false;
  CCurrentUserRegAccess key(makeKeyPath(path, printerKey, name));
  if (data && !key.SetBinary(u"Data", data, size)) return false;
  if (!key.SetDword(u"Result", static_cast<LONG>(result))) return false;
  // The stamp goes last, so a failed data or result write never renews the entry's freshness. The
  // return value does not cover the stamp.
  if (refresh) touchUpdateTime(name, stamped);
  return true;
}

bool CDevCapsCache::readEntry(const std::u16string& name, void* output, DWORD expected, DWORD* size,
                              DWORD* result) {
  std::u16string printerKey;
  if (!printerKeyPath(printerKey)) return false;
  // The entry opened once for its "Data" (size, then bytes) and "Result".
  HKEY h = nullptr;
  if (!openEntry(printerKey, name, &h)) return false;
  struct Close {
    HKEY h;
    ~Close() { RegCloseKey(h); }
  } close{h};
  auto read = [&](const char16_t* value, DWORD* type, void* data, DWORD* cb) {
    return RegQueryValueExW(h, value, nullptr, type, static_cast<LPBYTE>(data), cb) == ERROR_SUCCESS;
  };
  if (output) {
    DWORD type = 0, stored = 0;
    // The size must match exactly before anything is copied: a caller expecting three 48-byte
    // names (144 bytes) refuses an entry of 192.
    if (!read(u"Data", &type, nullptr, &stored) || type != REG_BINARY || stored != expected) return false;
    if (stored) {
      DWORD got = stored;
      if (!read(u"Data", &type, output, &got) || got != stored) return false;
    }
    if (size) *size = stored;
  }
  // With a null output only this value is read. A failure here returns false although output may
  // already be filled.
  DWORD type = 0, value = 0, cb = sizeof value;
  if (!read(u"Result", &type, &value, &cb) || cb != sizeof value) return false;
  if (result) *result = value;
  return true;
}

bool CDevCapsCache::readDataSize(const std::u16string& name, DWORD* size) {
  std::u16string printerKey;
  if (!size || !printerKeyPath(printerKey)) return false;
  DWORD type = 0, stored = 0;
  HKEY h = nullptr;
  if (!openEntry(printerKey, name, &h) || !ReadValue(h, u"Data", &type, nullptr, &stored) || type != REG_BINARY)
    return false;
  *size = stored;
  return true;
}

bool CDevCapsCache::readStamp(const std::u16string& name, SYSTEMTIME* stamp) {
  std::u16string printerKey;
  if (!printerKeyPath(printerKey)) return false;
  SYSTEMTIME stored{};
  DWORD type = 0, cb = sizeof stored;
  HKEY h = nullptr;
  // A longer value fails the query itself; a shorter one is caught by the size check.
  if (!openEntry(printerKey, name, &h) || !ReadValue(h, u"UpdateTime", &type, &stored, &cb) || cb != sizeof stored)
    return false;
  *stamp = stored;
  return true;
}

bool CDevCapsCache::IsFreshStamp(const SYSTEMTIME& stored) {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  // Date and hour must match, so 10:59:58 is already stale at 11:00:02.
  if (stored.wYear != now.wYear || stored.wMonth != now.wMonth || stored.wDay != now.wDay ||
      stored.wHour != now.wHour)
    return false;
  // Unsigned, so a stamp later than now is stale.
  const DWORD age = static_cast<DWORD>((static_cast<int>(now.wMinute) - stored.wMinute) * 60 +
                                       static_cast<int>(now.wSecond) - stored.wSecond);
  return age <= 10;
}

bool CDevCapsCache::isFresh(const std::u16string& name) {
  SYSTEMTIME stored{};
  return readStamp(name, &stored) && IsFreshStamp(stored);
}

void CDevCapsCache::touchUpdateTime(const std::u16string& name, SYSTEMTIME* stamped) {
  std::u16string printerKey, path;
  if (!getPrinterKey(printerKey)) return;
  SYSTEMTIME now{};
  GetLocalTime(&now);
  // The caller receives the very time stored, and only if the write succeeded.
  if (CCurrentUserRegAccess(makeKeyPath(path, printerKey, name)).SetBinary(u"UpdateTime", &now, sizeof now) &&
      stamped)
    *stamped = now;
}

}  // namespace Qvpf
