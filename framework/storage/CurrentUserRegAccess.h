// Per-user registry: the typed key object, the printer keys below the
// per-user root ("Software\<*RegSubKey:>\<PRNID>\..."), their creation with
// the attribute marker, and the clean-up of keys of printers that are gone.
// Everything answers false or an empty output on failure; nothing throws.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "util/PrinterUtil.h"
#include "windows.h"

namespace Qvpf {

// A key's values as one read found them: the names with their data read as
// UTF-16 text, all in one block, found by name as the registry finds them
// (whatever the case; ordered by the upper-cased names). A load reads a key
// of a hundred values so, once, and asks it for each.
class CUserValues {
 public:
  void clear();
  size_t size() const { return entries_.size(); }
  // As stored.
  std::u16string_view Name(size_t i) const { return View(entries_[i].at + entries_[i].nameLength, entries_[i].nameLength); }
  std::u16string_view Text(size_t i) const {
    return View(entries_[i].at + 2 * entries_[i].nameLength, entries_[i].textLength);
  }
  bool Find(std::u16string_view name, std::u16string& text) const;

 private:
  friend class CCurrentUserRegAccess;
  // The name upper-cased, then as stored, then its text.
  struct Entry {
    uint32_t at;
    uint32_t nameLength;
    uint32_t textLength;
  };
  std::u16string_view View(size_t at, size_t length) const { return {chars_.data() + at, length}; }
  std::u16string_view Key(const Entry& e) const { return View(e.at, e.nameLength); }
  std::u16string chars_;
  std::vector<Entry> entries_;
};

// One key below HKEY_CURRENT_USER. Every call opens the key anew and closes
// it before returning.
class CCurrentUserRegAccess {
 public:
  explicit CCurrentUserRegAccess(std::u16string keyPath) : keyPath_(std::move(keyPath)) {}
  virtual ~CCurrentUserRegAccess() = default;

  // Writers create the key when it is missing.
  virtual bool SetDword(const std::u16string& name, LONG value);
  virtual bool SetBinary(const std::u16string& name, const void* data, DWORD length);
  virtual bool SetString(const std::u16string& name, const std::u16string& text);
  // Exactly 4 stored bytes, whatever the type.
  virtual bool GetDword(const std::u16string& name, LONG& value);
  // REG_BINARY only. `length` in: the capacity; out: the stored size. A null
  // buffer asks the size only; a value larger than the capacity fails.
  virtual bool GetBinary(const std::u16string& name, void* buffer, DWORD& length);
  // REG_SZ only; the text up to its first NUL.
  virtual bool GetString(const std::u16string& name, std::u16string& text);
  // A subkey without subkeys of its own.
  virtual bool DeleteSubKey(const std::u16string& name);
  virtual bool DeleteValue(const std::u16string& name);
  virtual bool EnumSubKeys(std::vector<std::u16string>& names);
  // Values with a name, their data read as UTF-16 text.
  virtual bool EnumValues(std::map<std::u16string, std::u16string>& values);
  // The same, at once.
  bool ReadValues(CUserValues& values);
  virtual bool EnumValueNames(std::vector<std::u16string>& names);
  virtual bool KeyExists();

  const std::u16string& GetKeyPath() const { return keyPath_; }

 private:
  std::u16string keyPath_;
};

// The same key opened once, for a caller that reads many values of it in a
// row (a record of several values): each read answers as the key object's
// reader of the same name does. Every read fails when the key did not open.
class CCurrentUserRegReader {
 public:
  explicit CCurrentUserRegReader(const std::u16string& keyPath);
  ~CCurrentUserRegReader();
  CCurrentUserRegReader(const CCurrentUserRegReader&) = delete;
  CCurrentUserRegReader& operator=(const CCurrentUserRegReader&) = delete;

  bool IsOpen() const { return key_ != nullptr; }
  bool GetDword(const std::u16string& name, LONG& value) const;
  bool GetBinary(const std::u16string& name, void* buffer, DWORD& length) const;
  bool GetString(const std::u16string& name, std::u16string& text) const;

 private:
  HKEY key_ = nullptr;
};

bool SetCurrentUserDword(const std::u16string& keyPath, const std::u16string& name, LONG value);
bool GetCurrentUserDword(const std::u16string& keyPath, const std::u16string& name, LONG& value);

// Per-user root + "\" + the printer's "PRNID" (made when it has none).
bool GetPrinterUserKeyPath(HANDLE printer, std::u16string& path);

// Values in <printer key>\<subkey> (the printer key itself for an empty
// subkey). Readers create nothing.
bool GetPrinterUserString(HANDLE printer, const std::u16string& subkey, const std::u16string& name,
                          std::u16string& text);
bool GetPrinterUserDword(HANDLE printer, const std::u16string& subkey, const std::u16string& name, LONG& value);
bool GetPrinterUserBinary(HANDLE printer, const std::u16string& subkey, const std::u16string& name,
                          std::vector<BYTE>& data);
bool SetPrinterUserString(HANDLE printer, const std::u16string& subkey, const std::u16string& name,
                          const std::u16string& text);
bool SetPrinterUserDword(HANDLE printer, const std::u16string& subkey, const std::u16string& name, LONG value);
bool SetPrinterUserBinary(HANDLE printer, const std::u16string& subkey, const std::u16string& name,
                          const std::vector<BYTE>& data);
// The same below a printer key already worked out (GetPrinterUserKeyPath),
// for a caller that reads or writes many values of one printer; the writer
// expects the key made (EnsurePrinterUserKey).
bool GetUserKeyString(const std::u16string& printerKey, const std::u16string& subkey, const std::u16string& name,
                      std::u16string& text);
bool GetUserKeyBinary(const std::u16string& printerKey, const std::u16string& subkey, const std::u16string& name,
                      std::vector<BYTE>& data);
bool SetUserKeyString(const std::u16string& printerKey, const std::u16string& subkey, const std::u16string& name,
                      const std::u16string& text);

// Makes the printer key `path` with its marker (the printer's attribute
// flags, 4 bytes REG_BINARY, as the default value) when it does not open for
// writing, after removing the keys of vanished printers.
bool EnsurePrinterUserKey(HANDLE printer, const std::u16string& path);
// Removes the per-user keys of local printers that no longer exist. Does
// nothing when the local printers cannot all be enumerated, opened and read.
void RemoveStalePrinterUserKeys(HANDLE printer);
// When a printer is deleted: its key and its warning-display choices. True
// when the printer had an identity.
bool RemovePrinterUserData(HANDLE printer);

// Deletes the named keys below `root` that carry the local-printer marker
// (0x40); keys of other printers stay and make the answer false, keys
// without a readable marker stay silently.
bool DeletePrinterUserKeys(const std::u16string& root, const std::vector<std::u16string>& names);

// "Favorite\" + the name in hexadecimal text.
void MakeFavoriteSubKeyName(std::u16string& subkey, const std::u16string& favoriteName);

// Prepares `holder` for reading the printer's PRINTER_INFO_5 with
// RefreshPrinterInfo.
void InitPrinterInfo5Query(PrinterInfoHolder& holder, HANDLE printer);

}  // namespace Qvpf
