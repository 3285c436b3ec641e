// Regional defaults, host-program tests, path builders and a string
// conversion of the render side.
#pragma once

#include "windows.h"

namespace Qvpf {
class IDeviceModelMgr;
}

namespace Rk {

struct PropertyState;
struct DeviceDescription;

// The host program's file name (first argument of the command line after its
// last backslash), a new block (GlobalFree); null on failure.
WCHAR* GetHostProgramName();
// "splwow64" or "splwow64.exe", without case.
bool IsSplwow64Host();
// The host is one of the built-in list, kept encoded only.
bool IsListedHostProcess();
// Scrambles 18 bytes and encodes them in Base64 (24 characters and the
// terminator); `size` in characters. 0, -10 out of memory, or the
// scrambler's or encoder's error.
int EncodeHostName(const BYTE name[18], char* out, DWORD* size);

// The region code and flag of the user's country (table of the system).
bool GetRegionCode(DWORD* code, bool fold);
// 254 when the locale cannot be read; the first answer stays.
BYTE GetRegionFlag();

// "<drive of the Windows folder>\DEBUG_LOG\WIN2000", made when missing;
// true when the folder exists at the end.
bool GetDebugLogFolder(WCHAR buffer[MAX_PATH]);
// "FormFolder"'s "DefaultOption" with a backslash appended; new block.
WCHAR* GetFormFolderSetting(Qvpf::IDeviceModelMgr* manager);
// The driver's path up to the backslash before its first ".DLL"; new block.
WCHAR* GetDriverFolder(HANDLE printer);
WCHAR* DriverFolderOfPath(const WCHAR* driverPath);
// The driver folder followed by the text of a description item; new block.
WCHAR* GetCompanionDllPath(DeviceDescription* description, HANDLE printer, WORD item);
bool ReadMinMaxValues(Qvpf::IDeviceModelMgr* manager, const char* feature, LONG* minimum, LONG* maximum);
// 1 when properties 8206 and 1344 are both set, else 2; 0 without a state.
int TestPropertyPair(PropertyState* state);

// The user's country: flag 0 (letter paper) for 1, 2, 50-54, 56-59, 500-592
// and 594-599, else 1; false when the locale cannot be read.
bool ReadPaperRegion(DWORD* flag);
// 2 when not enabled; 1 for a letter-paper country, else 2; the first
// answer stays for the process.
int GetRegionPaperKind(BOOL enabled);
// Makes `kind` (1 letter-paper region, 2 other) the process-wide answer.
void SetRegionPaperKind(int kind);
// A new wide string (free with GlobalFree) of an ANSI text; the length
// counts the terminator.
bool AnsiToNewWideString(const char* text, WCHAR** out, DWORD* length);

}  // namespace Rk
