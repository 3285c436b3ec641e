// Windows paths inside the machine folder. Implemented with the file layer.
#pragma once

#include <string>
#include <string_view>

#include "win/types.h"

namespace Stand {

// Maps a Windows path ("C:\Windows\System32\x.dll", "\\server\share\f",
// relative names against the current directory) to the POSIX path in the
// machine folder, matching existing components case-insensitively. Returns
// false with a Win32 error code in *error (ERROR_PATH_NOT_FOUND,
// ERROR_FILENAME_EXCED_RANGE, ERROR_BAD_NETPATH, ERROR_ACCESS_DENIED for
// "\\.\pipe\...", ...).
bool ToHostPath(std::u16string_view windowsPath, std::string* hostPath, DWORD* error);

// The Windows path ("C:\...") of a POSIX path inside the machine folder;
// empty if the path lies outside it.
std::u16string ToWindowsPath(std::string_view hostPath);

}  // namespace Stand
