// Operating-system tests, model keywords read as numbers and code-page
// conversions of the render side.
#pragma once

#include "windows.h"

namespace Qvpf {
class IDeviceModelMgr;
}

namespace Rk {

// 257/258/256 for Windows 9x, 513/512/514 for NT 4, below 4 and above 4, 0
// for any other platform; 1, or -1 when the version cannot be read.
int GetSystemCode(WORD* code);
WORD SystemCodeFor(DWORD platform, DWORD major, DWORD minor);
int IsNewerSystemCode(WORD code);
// -1 without a code; 0 for 256, 257, 512 and 513; else 1 with 512 stored.
int IsNewerSystem(DWORD* out);
BOOL IsWindowsXPOrLater();

// "*RMColorDevice:" BW 1, COLOR 2, COLORONLY 18; 0, or 1 when missing or
// another value (compared whole, with case).
int GetDeviceColourKind(Qvpf::IDeviceModelMgr* manager, DWORD* kind);
// "*RMDeviceMode:" PRINTER 0, DIRECTFAX 1, PRINTER_MN 2, MF_MN 3.
int GetDeviceModeKind(Qvpf::IDeviceModelMgr* manager, DWORD* kind);
// "*RMFontStream:" as a decimal number.
int GetFontStreamNumber(Qvpf::IDeviceModelMgr* manager, LONG* number);
// Kind 1 "*RMQceDLL:", 4 "*RMQceIFDLL:", 5 "*RMMMRDLL:": a new wide block.
int GetColourModuleName(Qvpf::IDeviceModelMgr* manager, int kind, WCHAR** text);
// The driver's per-user registry root for the printer followed by "\", in
// a new block (at most 511 characters); 1 when empty, else 0.
int GetUserRegistryPath(HANDLE printer, WCHAR** text);

UINT ValidCodePageOrAcp(UINT codePage);
// Capacity 0: the bytes the text needs plus 1. Negative capacity, or no
// buffer: 0. Otherwise converts character by character, never splitting a
// double-byte character, at most capacity - 1 bytes, terminated; answers
// the bytes written.
int WideToMultiByteCounted(UINT codePage, const WCHAR* text, char* buffer, int capacity);
// New global blocks; null on failure.
char* WideToAnsiBlock(const WCHAR* text);
WCHAR* AnsiToWideBlock(const char* text, DWORD* length);
// The same for a counted text that need not be terminated.
WCHAR* AnsiToWideBlockCounted(const char* text, DWORD bytes, DWORD* length);

}  // namespace Rk
