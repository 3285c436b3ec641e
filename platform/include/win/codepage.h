// Code-page conversions with Windows rules. Implemented in platform/text.
// Pages: CP_ACP, CP_OEMCP, CP_THREAD_ACP, 437, 1252, 932, 936, 949, 950,
// CP_UTF8. Best fit is not carried: a character the page lacks always gets
// the default character, as if WC_NO_BEST_FIT_CHARS were given.
#pragma once

#include "win/types.h"

#define CP_ACP 0
#define CP_OEMCP 1
#define CP_MACCP 2
#define CP_THREAD_ACP 3
#define CP_UTF7 65000
#define CP_UTF8 65001

#define MB_PRECOMPOSED 0x00000001
#define MB_ERR_INVALID_CHARS 0x00000008
#define WC_COMPOSITECHECK 0x00000200
#define WC_NO_BEST_FIT_CHARS 0x00000400
#define WC_ERR_INVALID_CHARS 0x00000080

#ifndef ERROR_INVALID_FLAGS
#define ERROR_INVALID_FLAGS 1004L
#endif

#define MAX_LEADBYTES 12
#define MAX_DEFAULTCHAR 2

typedef struct _cpinfo {
  UINT MaxCharSize;
  BYTE DefaultChar[MAX_DEFAULTCHAR];
  BYTE LeadByte[MAX_LEADBYTES];
} CPINFO, *LPCPINFO;

extern "C" {
int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte, LPWSTR lpWideCharStr,
                        int cchWideChar);
int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar, LPSTR lpMultiByteStr,
                        int cbMultiByte, LPCSTR lpDefaultChar, LPBOOL lpUsedDefaultChar);
UINT GetACP(void);
UINT GetOEMCP(void);
BOOL IsValidCodePage(UINT CodePage);
BOOL GetCPInfo(UINT CodePage, LPCPINFO lpCPInfo);
BOOL IsDBCSLeadByte(BYTE TestChar);
BOOL IsDBCSLeadByteEx(UINT CodePage, BYTE TestChar);
}

namespace Stand {
// The machine's ANSI code page (default 1252); tests switch it (e.g. to 932).
// The OEM page follows it as on Windows (1252 -> 437, a DBCS page -> itself).
// False (and nothing changed) for a page we do not have. Reset to 1252 by
// ResetAll().
bool SetAnsiCodePage(UINT codePage);
}  // namespace Stand
