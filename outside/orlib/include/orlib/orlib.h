// The entry points of the outside job-monitor client library "Orlib64.dll"
// ("Orlib32.dll" in the 32-bit build), as the driver binds them by name.
// Results whose low byte is not 0 mean success.
#pragma once

#include "windows.h"

namespace Orlib {

using LogMethod = void (*)(const WCHAR* text);

using SetLogMethodW = void (*)(LogMethod method);
// The library handle; 0 on failure.
using Init = INT_PTR (*)(int monitorKind);
using Uninit = BOOL (*)(INT_PTR handle);
// A text the library owns; null on failure.
using GetClientIdW = const WCHAR* (*)(INT_PTR handle);
using GetJobIdW = BOOL (*)(INT_PTR handle, WCHAR* buffer, int characters);
using SetW = BOOL (*)(INT_PTR handle, const void* record);
using Send = BOOL (*)(INT_PTR handle);

constexpr const char* kExportNames[7] = {"Orlib_SetLogMethodW", "Orlib_Init",  "Orlib_Uninit", "Orlib_GetClientIdW",
                                         "Orlib_GetJobIdW",     "Orlib_SetW", "Orlib_Send"};

#if UINTPTR_MAX > 0xFFFFFFFFu
constexpr const WCHAR* kFileName = u"Orlib64.dll";
#else
constexpr const WCHAR* kFileName = u"Orlib32.dll";
#endif

}  // namespace Orlib
