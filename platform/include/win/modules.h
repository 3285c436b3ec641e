// Modules (LoadLibrary and friends), resources and file-version information.
// The load rule and the resource blob format are described in stand/modules.h.
#pragma once

#include "win/types.h"

#ifndef ERROR_BAD_EXE_FORMAT
#define ERROR_BAD_EXE_FORMAT 193L
#endif
#ifndef ERROR_DLL_INIT_FAILED
#define ERROR_DLL_INIT_FAILED 1114L
#endif
#ifndef ERROR_RESOURCE_DATA_NOT_FOUND
#define ERROR_RESOURCE_DATA_NOT_FOUND 1812L
#endif
#ifndef ERROR_RESOURCE_TYPE_NOT_FOUND
#define ERROR_RESOURCE_TYPE_NOT_FOUND 1813L
#endif
#ifndef ERROR_RESOURCE_NAME_NOT_FOUND
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814L
#endif
#ifndef ERROR_RESOURCE_LANG_NOT_FOUND
#define ERROR_RESOURCE_LANG_NOT_FOUND 1815L
#endif
#ifndef ERROR_RESOURCE_ENUM_USER_STOP
#define ERROR_RESOURCE_ENUM_USER_STOP 15106L
#endif

// Gives callers the Windows interface for loading modules, looking up functions and resources in
// them, and reading file versions. An HMODULE from a load call feeds GetProcAddress and the
// resource calls, where the path runs from Find through Load to Lock, with SizeofResource giving
// the length. Loads that add a reference are paired with FreeLibrary, after which pointers into
// the module must not be used. Activation contexts are a separate group with their own reference
// count and an activation cookie.
typedef INT_PTR (*FARPROC)();

// DllMain reasons.
#define DLL_PROCESS_DETACH 0
// DllMain may return FALSE for this reason alone to make the load fail; the result is ignored for
// the others.
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

// LoadLibraryEx flags.
#define DONT_RESOLVE_DLL_REFERENCES 0x00000001
// Maps the file for resource access without running DllMain, so its functions are not to be
// called.
#define LOAD_LIBRARY_AS_DATAFILE 0x00000002
#define LOAD_WITH_ALTERED_SEARCH_PATH 0x00000008
#define LOAD_IGNORE_CODE_AUTHZ_LEVEL 0x00000010
#define LOAD_LIBRARY_AS_IMAGE_RESOURCE 0x00000020
#define LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE 0x00000040

// GetModuleHandleEx flags.
#define GET_MODULE_HANDLE_EX_FLAG_PIN 0x00000001
// The returned handle carries no reference of its own, so it must not be passed to FreeLibrary.
#define GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT 0x00000002
// lpModuleName is then an address inside the wanted module, cast to a string pointer, and is not
// read as text.
#define GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS 0x00000004

// Resource types.
#define RT_CURSOR MAKEINTRESOURCEW(1)
// These types are small integers carried in a pointer. Check for an integer id before treating
// such a value as a string, since it must not be dereferenced.
#define RT_BITMAP MAKEINTRESOURCEW(2)
#define RT_ICON MAKEINTRESOURCEW(3)
#define RT_MENU MAKEINTRESOURCEW(4)
#define RT_DIALOG MAKEINTRESOURCEW(5)
#define RT_STRING MAKEINTRESOURCEW(6)
#define RT_FONTDIR MAKEINTRESOURCEW(7)
#define RT_FONT MAKEINTRESOURCEW(8)
#define RT_ACCELERATOR MAKEINTRESOURCEW(9)
#define RT_RCDATA MAKEINTRESOURCEW(10)
#define RT_MESSAGETABLE MAKEINTRESOURCEW(11)
#define RT_GROUP_CURSOR MAKEINTRESOURCEW(12)
// A group type is the type of its single images plus 11: icons 3 + 11 = 14, cursors 1 + 11 = 12.
#define RT_GROUP_ICON MAKEINTRESOURCEW(14)
#define RT_VERSION MAKEINTRESOURCEW(16)
#define RT_MANIFEST MAKEINTRESOURCEW(24)

#define LANG_NEUTRAL 0x00
#define SUBLANG_NEUTRAL 0x00
#define SUBLANG_DEFAULT 0x01
// Puts the sublanguage above the 10 bits of the primary language: p = 9 and s = 1 give 0x400 | 9 =
// 0x409, from which PRIMARYLANGID takes back 9.
#define MAKELANGID(p, s) ((((WORD)(s)) << 10) | (WORD)(p))
#define PRIMARYLANGID(l) ((WORD)(l) & 0x3ff)

// File version information.
#define VS_FFI_SIGNATURE 0xFEEF04BDu
#define VS_FFI_STRUCVERSION 0x00010000u
#define VS_FFI_FILEFLAGSMASK 0x0000003Fu
#define VOS_NT_WINDOWS32 0x00040004u
#define VFT_UNKNOWN 0
#define VFT_APP 1
#define VFT_DLL 2
#define VFT_DRV 3

typedef struct tagVS_FIXEDFILEINFO {
  DWORD dwSignature;
  DWORD dwStrucVersion;
  DWORD dwFileVersionMS;
  DWORD dwFileVersionLS;
  DWORD dwProductVersionMS;
  DWORD dwProductVersionLS;
  DWORD dwFileFlagsMask;
  DWORD dwFileFlags;
  DWORD dwFileOS;
  DWORD dwFileType;
  DWORD dwFileSubtype;
  DWORD dwFileDateMS;
  DWORD dwFileDateLS;
} VS_FIXEDFILEINFO;
static_assert(sizeof(VS_FIXEDFILEINFO) == 52, "VS_FIXEDFILEINFO layout");

// Return FALSE to stop the enumeration. lpName may be an integer id instead of a string.
typedef BOOL (*ENUMRESNAMEPROCW)(HMODULE hModule, LPCWSTR lpType, LPWSTR lpName, LONG_PTR lParam);


// ---- activation contexts ----
#define ACTCTX_FLAG_PROCESSOR_ARCHITECTURE_VALID 0x00000001
#define ACTCTX_FLAG_LANGID_VALID 0x00000002
#define ACTCTX_FLAG_ASSEMBLY_DIRECTORY_VALID 0x00000004
#define ACTCTX_FLAG_RESOURCE_NAME_VALID 0x00000008
#define ACTCTX_FLAG_SET_PROCESS_DEFAULT 0x00000010
#define ACTCTX_FLAG_APPLICATION_NAME_VALID 0x00000020
#define ACTCTX_FLAG_HMODULE_VALID 0x00000080
#define DEACTIVATE_ACTCTX_FLAG_FORCE_EARLY_DEACTIVATION 0x00000001
#define CREATEPROCESS_MANIFEST_RESOURCE_ID 1
#define ISOLATIONAWARE_MANIFEST_RESOURCE_ID 2
#ifndef ERROR_SXS_EARLY_DEACTIVATION
#define ERROR_SXS_EARLY_DEACTIVATION 14084L
#endif
#ifndef ERROR_SXS_INVALID_DEACTIVATION
#define ERROR_SXS_INVALID_DEACTIVATION 14085L
#endif

typedef struct tagACTCTXW {
  ULONG cbSize;
  // The ACTCTX_FLAG bits mark which optional members are valid; a member set without its bit is
  // not used.
  DWORD dwFlags;
  LPCWSTR lpSource;
  USHORT wProcessorArchitecture;
  WORD wLangId;  // LANGID
  LPCWSTR lpAssemblyDirectory;
  LPCWSTR lpResourceName;
  LPCWSTR lpApplicationName;
  HMODULE hModule;
} ACTCTXW, *PACTCTXW;
typedef const ACTCTXW* PCACTCTXW;
// The two 16-bit members share a slot, and on x64 4 bytes of padding follow them so that the next
// pointer starts at 24.
static_assert(sizeof(ACTCTXW) == (sizeof(void*) == 8 ? 56 : 32), "ACTCTXW layout");

extern "C" {
// Loading
HMODULE LoadLibraryW(LPCWSTR lpLibFileName);
HMODULE LoadLibraryA(LPCSTR lpLibFileName);
HMODULE LoadLibraryExW(LPCWSTR lpLibFileName, HANDLE hFile, DWORD dwFlags);
HMODULE LoadLibraryExA(LPCSTR lpLibFileName, HANDLE hFile, DWORD dwFlags);
BOOL FreeLibrary(HMODULE hLibModule);
HMODULE GetModuleHandleW(LPCWSTR lpModuleName);
HMODULE GetModuleHandleA(LPCSTR lpModuleName);
BOOL GetModuleHandleExW(DWORD dwFlags, LPCWSTR lpModuleName, HMODULE* phModule);
// The name is narrow even for wide callers, or an ordinal in the low word. Cast the result to the
// function's true type before calling it.
FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName);
DWORD GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize);
DWORD GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize);
BOOL DisableThreadLibraryCalls(HMODULE hLibModule);

// Resources
HRSRC FindResourceW(HMODULE hModule, LPCWSTR lpName, LPCWSTR lpType);
HRSRC FindResourceA(HMODULE hModule, LPCSTR lpName, LPCSTR lpType);
// Takes type before name, the reverse of FindResourceW; both are LPCWSTR, so the compiler will not
// notice a swap.
HRSRC FindResourceExW(HMODULE hModule, LPCWSTR lpType, LPCWSTR lpName, WORD wLanguage);
HGLOBAL LoadResource(HMODULE hModule, HRSRC hResInfo);
// The pointer belongs to the module: there is no unlock to call and nothing to free.
LPVOID LockResource(HGLOBAL hResData);
DWORD SizeofResource(HMODULE hModule, HRSRC hResInfo);
BOOL FreeResource(HGLOBAL hResData);
int LoadStringW(HINSTANCE hInstance, UINT uID, LPWSTR lpBuffer, int cchBufferMax);
int LoadStringA(HINSTANCE hInstance, UINT uID, LPSTR lpBuffer, int cchBufferMax);
BOOL EnumResourceNamesW(HMODULE hModule, LPCWSTR lpType, ENUMRESNAMEPROCW lpEnumFunc, LONG_PTR lParam);

// Activation contexts: made from a manifest resource (RT_MANIFEST) of a
// module; once it is found, activation changes nothing else here.
BOOL ActivateActCtx(HANDLE hActCtx, ULONG_PTR* lpCookie);
// Needs the cookie from the matching ActivateActCtx; nested activations are undone in reverse
// order.
BOOL DeactivateActCtx(DWORD dwFlags, ULONG_PTR ulCookie);
HANDLE CreateActCtxW(const struct tagACTCTXW* pActCtx);
void AddRefActCtx(HANDLE hActCtx);
void ReleaseActCtx(HANDLE hActCtx);
// Adds a reference to the context it returns, so balance it with ReleaseActCtx.
BOOL GetCurrentActCtx(HANDLE* lphActCtx);

// File version
DWORD GetFileVersionInfoSizeW(LPCWSTR lptstrFilename, LPDWORD lpdwHandle);
// dwLen is the size of the caller's buffer, obtained beforehand from GetFileVersionInfoSizeW.
BOOL GetFileVersionInfoW(LPCWSTR lptstrFilename, DWORD dwHandle, DWORD dwLen, LPVOID lpData);
// Returns a pointer into pBlock and not a copy, so the block must outlive it. A single backslash
// as lpSubBlock selects the VS_FIXEDFILEINFO.
BOOL VerQueryValueW(LPCVOID pBlock, LPCWSTR lpSubBlock, LPVOID* lplpBuffer, PUINT puLen);
}
