// Test hooks of the file layer: I/O faults, extra drives and network shares.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "win/types.h"

namespace Stand {

enum class FileFaultKind {
  FailOnce,    // the next read or write fails with `error`, moving no byte
  ShortWrite,  // the next write takes only `bytes` bytes and reports success
  DiskFull,    // until cleared, a write that would grow the file beyond
               // `sizeLimit` bytes writes nothing and fails with ERROR_DISK_FULL
};

struct FileFault {
  FileFaultKind kind = FileFaultKind::FailOnce;
  bool onRead = false;               // FailOnce: hit ReadFile instead of WriteFile
  bool onClose = false;              // FailOnce: CloseHandle closes the file but fails with `error`
  DWORD error = ERROR_GEN_FAILURE;   // FailOnce
  DWORD bytes = 0;                   // ShortWrite
  uint64_t sizeLimit = 0;            // DiskFull
};

// A fault for every handle on the file (opened before or after), by Windows
// path; or for one open handle. False for a bad path or handle.
bool InjectFileFault(std::u16string_view windowsPath, const FileFault& fault);
bool InjectHandleFault(HANDLE file, const FileFault& fault);
// Drops every fault (also done by ResetAll()).
void ClearFileFaults();

// Makes drive letter `drive` (C: always exists) or the share \\server\share
// exist in the machine folder. Paths on other drives or shares fail with
// ERROR_PATH_NOT_FOUND / ERROR_BAD_NETPATH.
void AddDrive(char16_t drive);
void AddNetworkShare(std::u16string_view server, std::u16string_view share);

// What GetWindowsDirectoryW answers ("C:\Windows" by default, also after
// ResetAll()); the folder itself is not made.
void SetWindowsFolder(std::u16string_view windowsPath);

}  // namespace Stand
