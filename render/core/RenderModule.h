// The render plug-in's module: its folder, the string resource library that
// holds the render side's message texts, the model-keyword reader, and the
// hook through which the trace log's switch is read again.
#pragma once

#include <string>

#include "windows.h"

namespace Qvpf {
class IDeviceModelMgr;
class IDescriptionQuery;
}  // namespace Qvpf

namespace Rk {

// The plug-in's own module handle (kept by DllMain); NULL is the program.
void SetRenderModuleHandle(HMODULE module);
HMODULE GetRenderModuleHandle();

// The folder of the plug-in's file, ending in "\", computed once. The buffer
// receives at most size - 1 characters; the answer is the length written, 0
// when the folder is not available or does not fit.
DWORD GetModuleFolder(WCHAR* buffer, DWORD size);

// The string library's file name: the part of the description's string
// library list after its last comma (or the whole). False, buffer empty,
// when the description names none. The buffer holds 260 characters.
bool GetResourceLibraryName(const Qvpf::IDescriptionQuery* description, WCHAR* buffer);

// Loads the library from the plug-in folder once for the process and counts
// one more user; Release counts one less and frees it with the last.
HMODULE LoadResourceLibrary(const Qvpf::IDescriptionQuery* description);
void ReleaseResourceLibrary();
HMODULE GetResourceLibraryHandle();

// A model keyword written with its star and colon ("*RMColorDevice:") into a
// narrow buffer; false (buffer empty) when missing or when it does not fit.
bool ReadGpdKeywordValue(Qvpf::IDeviceModelMgr* manager, const char* keyword, DWORD size, char* buffer);

// Re-reading the trace switch belongs to the trace log; until it sets the
// hook the re-read does nothing.
using TraceSwitchHook = int (*)();
void SetTraceSwitchHook(TraceSwitchHook hook);
int ReReadTraceSwitch();

}  // namespace Rk
