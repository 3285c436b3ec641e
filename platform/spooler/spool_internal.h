// Internal: pieces shared by the printer and the form calls.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "stand/spooler.h"
#include "win/registry.h"
#include "win/spool.h"

namespace Stand::Spool {

inline constexpr const char16_t* kPrintKey = u"SYSTEM\\CurrentControlSet\\Control\\Print";
inline constexpr const char16_t* kPrintersKey = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers";
inline constexpr const char16_t* kFormsKey = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Forms";

std::recursive_mutex& Lock();

struct PrinterHandle {
  bool server = false;
  std::u16string name;  // as stored
  DWORD access = 0;
  std::u16string xcvPort;  // a ",XcvPort <port>" handle
  // The registry's generation at which the printer was last found under its
  // name (0: not yet); while it stays, nothing was written meanwhile.
  uint64_t foundAt = 0;
};

// A value the printer's data lacks goes to the language monitor that has the
// printer's port open through a MonitorHost: its GetPrinterDataFromPort with
// control code 0. FALSE when no monitor holds the port; else *error is the
// monitor's last error and *needed what it reported.
bool AskPortMonitor(const std::u16string& port, const char16_t* valueName, BYTE* data, DWORD size, DWORD* needed,
                    DWORD* error);

// The port of the test's port list (case-insensitive), if there is one.
bool FindListedPort(const std::u16string& name, std::u16string* address);

// The open handle, or nullopt (and ERROR_INVALID_HANDLE as last error).
std::optional<PrinterHandle> FindHandle(HANDLE h);

// Registry access as the spooler service (ignores the user's switches).
struct Value {
  DWORD type = REG_NONE;
  std::string bytes;
};
LONG ReadValue(const std::u16string& key, const char16_t* name, Value* out);
// Several values of one key: the key is looked up once, not per value, and
// only when a value is not among those read before (kept while the
// registry's generation stays, so another handle's or process's write is
// seen by the next read).
class KeyValues {
 public:
  explicit KeyValues(const std::u16string& key);
  ~KeyValues();
  KeyValues(const KeyValues&) = delete;
  KeyValues& operator=(const KeyValues&) = delete;
  LONG Read(const char16_t* name, Value* out) const;
  // Read's answer as kept (null unless found), not copied.
  LONG Share(const char16_t* name, std::shared_ptr<const Value>* out) const;
  std::u16string Str(const char16_t* name) const;
  DWORD Dword(const char16_t* name, DWORD fallback = 0) const;

 private:
  LONG Open() const;
  RegistrySystemScope system_;
  std::u16string path_;
  mutable HKEY key_ = nullptr;
  mutable LONG error_ = ERROR_SUCCESS;
  mutable bool opened_ = false;
};
LONG WriteValue(const std::u16string& key, const char16_t* name, DWORD type, const void* data, DWORD size);
LONG DeleteValue(const std::u16string& key, const char16_t* name);
// Value names in creation order; ERROR_FILE_NOT_FOUND for a missing key.
LONG ValueNames(const std::u16string& key, std::vector<std::u16string>* out);
LONG SubKeyNames(const std::u16string& key, std::vector<std::u16string>* out);

// Lays out records followed by their strings and blobs in a caller's buffer.
// Used twice: once without a buffer to measure, once to write.
class Packer {
 public:
  Packer(BYTE* buf, size_t recordBytes) : buf_(buf), used_(recordBytes) {}
  size_t size() const { return used_; }
  LPWSTR Str(std::u16string_view s) {
    used_ = (used_ + 1) & ~size_t(1);
    auto* p = buf_ ? reinterpret_cast<LPWSTR>(buf_ + used_) : nullptr;
    if (p) {
      memcpy(p, s.data(), s.size() * 2);
      p[s.size()] = 0;
    }
    used_ += (s.size() + 1) * 2;
    return p;
  }
  // A list of strings, each NUL-terminated, ending in an empty string.
  LPWSTR MultiSz(const std::vector<std::u16string>& list) {
    std::u16string all;
    for (auto& s : list) {
      all += s;
      all += u'\0';
    }
    return Str(all);
  }
  BYTE* Blob(const std::string& bytes) {
    used_ = (used_ + 7) & ~size_t(7);
    BYTE* p = buf_ ? buf_ + used_ : nullptr;
    if (p && !bytes.empty()) memcpy(p, bytes.data(), bytes.size());
    used_ += bytes.size();
    return p;
  }
  template <class T>
  void Put(size_t index, const T& record) {
    if (buf_) memcpy(buf_ + index * sizeof(T), &record, sizeof(T));
  }

 private:
  BYTE* buf_;
  size_t used_;
};

// Runs `fill(Packer&)` to measure, then to write when it fits; the Windows
// two-call sizing (FALSE + ERROR_INSUFFICIENT_BUFFER + needed bytes).
template <class Fill>
BOOL PackInto(BYTE* buf, DWORD cbBuf, LPDWORD pcbNeeded, size_t recordBytes, Fill fill) {
  if (!pcbNeeded) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Packer measure(nullptr, recordBytes);
  fill(measure);
  *pcbNeeded = static_cast<DWORD>(measure.size());
  if (cbBuf < measure.size() || (!buf && measure.size())) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  if (buf) {
    Packer write(buf, recordBytes);
    fill(write);
  }
  return TRUE;
}

// Ends the document a closing handle still has open (jobs.cpp).
void EndDocOfClosingHandle(HANDLE h);

inline BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// Installation checks (install_check.cpp). Refuse records the problem for
// LastInstallProblem and returns `error`.
DWORD Refuse(DWORD error, const std::string& file, const std::string& what);
void ClearInstallProblem();
bool IsModuleFile(const std::string& name, const std::string& host);
DWORD CheckModule(const std::string& name, const std::string& host, const std::u16string& windowsPath);
DWORD RunPackageChecks(const DriverPackage& package);
// Removes the copies of driver folders that processes no longer alive left.
void RemoveStaleStaging(const std::string& parent);

}  // namespace Stand::Spool
