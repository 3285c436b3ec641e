// The exports of the outside document-marking product "Sigilane" (32-bit
// builds only), resolved by name. Texts are ANSI; the handle is an opaque
// 32-bit value other than 0.
#pragma once

#include <cstdint>

#include "windows.h"

namespace Sigilane {

// One driver setting the product asks for: the caller writes size (12) and
// value, the product the item number.
struct SglIdRecord {
  uint32_t size;
  int32_t value;
  uint16_t itemNumber;
  uint16_t reserved;
};
static_assert(sizeof(SglIdRecord) == 12, "SglIdRecord layout");

using Handle = uint32_t;

using CreateHandleFn = Handle(WINAPI*)(const char* printer, const char* driver, const char* pdl, uint16_t number);
using ReleaseHandleFn = int(WINAPI*)(Handle handle);
using GetNumOfIDsFn = int(WINAPI*)(Handle handle);
using GetIDListFn = int(WINAPI*)(Handle handle, SglIdRecord* records);
using SetDriverSettingsFn = int(WINAPI*)(Handle handle, SglIdRecord* records);
using SetSGLSettingsFn = int(WINAPI*)(Handle handle, const BYTE* blob, DWORD blobSize, const BYTE* appData,
                                      DWORD appSize);
using GetNumOfOutputsFn = int(WINAPI*)(Handle handle);
using GetSizeOfSettingsFn = int(WINAPI*)(Handle handle);
using DisplayUIFn = int(WINAPI*)(Handle handle, HWND owner, BYTE* buffer, DWORD size, int* markingOn);
using CheckConflictFn = int(WINAPI*)(Handle handle, SglIdRecord* records, const BYTE* blob, DWORD blobSize,
                                     HWND owner);
using SetJobInfoFn = int(WINAPI*)(Handle handle, const void* jobInfo);
using AddSLMFn = int(WINAPI*)(Handle handle, const char* inputFile, const char* outputFile, const void* jobRecord,
                              int outputNumber);

constexpr const char* kCreateHandle = "QVSGL_CreateHandle";
constexpr const char* kReleaseHandle = "QVSGL_ReleaseHandle";
constexpr const char* kGetNumOfIDs = "QVSGL_GetNumOfIDs";
constexpr const char* kGetIDList = "QVSGL_GetIDList";
constexpr const char* kSetDriverSettings = "QVSGL_SetDriverSettings";
constexpr const char* kSetSGLSettings = "QVSGL_SetSGLSettings";
constexpr const char* kGetNumOfOutputs = "QVSGL_GetNumOfOutputs";
constexpr const char* kGetSizeOfSettings = "QVSGL_GetSizeOfSettings";
constexpr const char* kDisplayUI = "QVSGL_DisplayUI";
constexpr const char* kCheckConflict = "QVSGL_CheckConflict";
constexpr const char* kSetJobInfo = "QVSGL_SetJobInfo";
constexpr const char* kAddSLM = "QVSGL_AddSLM";

// HKEY_LOCAL_MACHINE, 32-bit view.
constexpr const char* kProductKey = "SOFTWARE\\Kestrova\\Sigilane Basic";
constexpr const char* kPathValue = "DRVIFInstallPath";
constexpr const char* kPrintersKey = "PRINTERS";

// The stand-in's file name.
constexpr const WCHAR* kFileName = u"Sigilane.dll";

}  // namespace Sigilane
