// Printer, driver and file helpers: driver information, dependent files,
// path tests, typed printer data under "PrinterDriverData", the printer's
// identity "PRNID", and holders of printer information. Failures show as
// false, an empty text, 0 or a null buffer; nothing here throws.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "windows.h"

namespace Qvpf {

class CDriverInfo {
 public:
  CDriverInfo() = default;
  CDriverInfo(const CDriverInfo&) = delete;
  CDriverInfo& operator=(const CDriverInfo&) = delete;
  virtual ~CDriverInfo();

 protected:
  // The printer's driver information at `level` for the current
  // environment; nothing is held when it cannot be had.
  void Load(HANDLE printer, DWORD level);
  BYTE* info_ = nullptr;
};

class CDriverInfo1 : public CDriverInfo {
 public:
  explicit CDriverInfo1(HANDLE printer) { Load(printer, 1); }
  virtual const DRIVER_INFO_1W* GetInfo() const { return reinterpret_cast<const DRIVER_INFO_1W*>(info_); }
};

class CDriverInfo3 : public CDriverInfo {
 public:
  explicit CDriverInfo3(HANDLE printer) { Load(printer, 3); }
  virtual const DRIVER_INFO_3W* GetInfo() const { return reinterpret_cast<const DRIVER_INFO_3W*>(info_); }
};

std::u16string GetDriverName(HANDLE printer);
// The printer's name from its level-4 information; empty when it cannot be had.
std::u16string GetPrinterName(HANDLE printer);
// True when the path's part from its last "." equals `extension` (with its
// dot), A-Z compared without case.
bool HasExtension(std::u16string_view path, std::u16string_view extension);
// The first dependent file of the driver with that extension, as listed.
std::u16string GetDependentFileByExtension(HANDLE printer, std::u16string_view extension);

// ---- files and paths ----
bool FileExists(const WCHAR* path, WIN32_FIND_DATAW* found);
DWORD GetFileSizeByName(const WCHAR* path);
// False for an empty path and for a named pipe ("\\.\pipe\...").
bool IsRegularFilePath(std::u16string_view path);

// ---- printer data ----
// Values live under "PrinterDriverData", or "PrinterDriverData\<subkey>"
// when the subkey is not empty. Readers leave the output alone on failure
// (the list and vector readers empty theirs first).
bool GetPrinterDataString(HANDLE printer, std::u16string_view subkey, std::u16string_view name, std::u16string& out);
bool GetPrinterDataStringList(HANDLE printer, std::u16string_view subkey, std::u16string_view name,
                              std::vector<std::u16string>& out);
bool GetPrinterDataDword(HANDLE printer, std::u16string_view subkey, std::u16string_view name, DWORD& out);
bool GetPrinterDataBinary(HANDLE printer, std::u16string_view subkey, std::u16string_view name,
                          std::vector<BYTE>& out);
// The value directly under "PrinterDriverData", whatever its type, in a new
// buffer released with HeapFree(GetProcessHeap(), 0, ...); null when absent.
BYTE* GetPrinterDataRaw(HANDLE printer, std::u16string_view name, DWORD* size);

bool SetPrinterDataString(HANDLE printer, std::u16string_view subkey, std::u16string_view name,
                          std::u16string_view text);
bool SetPrinterDataStringList(HANDLE printer, std::u16string_view subkey, std::u16string_view name,
                              const std::vector<std::u16string>& texts);
bool SetPrinterDataDword(HANDLE printer, std::u16string_view subkey, std::u16string_view name, DWORD value);
bool SetPrinterDataBinary(HANDLE printer, std::u16string_view subkey, std::u16string_view name,
                          const std::vector<BYTE>& bytes);

// ---- printer identity ----
// "PRNID": "<driver name>:<uuid>", the key of the printer's per-user
// settings.
bool SetPrinterId(HANDLE printer, std::u16string_view id);
// The stored identity, or a new one made and stored. Safe against other
// threads and processes making one at the same time: every caller answers
// the same identity.
bool GetOrCreatePrinterId(HANDLE printer, std::u16string* id);

// ---- printer and job information ----
struct PrinterInfoHolder {
  BYTE* info = nullptr;  // owned
  HANDLE printer = nullptr;
  DWORD level = 0;
  PrinterInfoHolder() = default;
  PrinterInfoHolder(const PrinterInfoHolder&) = delete;
  PrinterInfoHolder& operator=(const PrinterInfoHolder&) = delete;
  ~PrinterInfoHolder();
};

// Fetches the holder's printer information anew; true when it has some.
bool RefreshPrinterInfo(PrinterInfoHolder& holder);

struct JobInfoHolder {
  BYTE* info = nullptr;  // owned
  HANDLE printer = nullptr;
  DWORD jobId = 0;
  DWORD level = 0;
  JobInfoHolder() = default;
  JobInfoHolder(const JobInfoHolder&) = delete;
  JobInfoHolder& operator=(const JobInfoHolder&) = delete;
  ~JobInfoHolder();
};

// Fetches the information of the holder's job anew; true when it has some.
bool RefreshJobInfo(JobInfoHolder& holder);

// The printer's level-2 attributes can be read and have
// PRINTER_ATTRIBUTE_RAW_ONLY.
bool IsPrinterRawOnly(HANDLE printer);

// The framework's process-wide lock, made before any plug-in code runs; the
// render side's device object holds it while it replaces its kept private
// device mode or re-binds its manager.
CRITICAL_SECTION* FrameworkLock();

class FrameworkLockGuard {
 public:
  FrameworkLockGuard() { EnterCriticalSection(FrameworkLock()); }
  ~FrameworkLockGuard() { LeaveCriticalSection(FrameworkLock()); }
  FrameworkLockGuard(const FrameworkLockGuard&) = delete;
  FrameworkLockGuard& operator=(const FrameworkLockGuard&) = delete;
};

}  // namespace Qvpf
