// Version, system and locale information, user and computer names, UUIDs.
// Implemented in platform/sysinfo; the answers are machine settings
// (stand/sysinfo.h).
#pragma once

#include "win/types.h"

// A LANGID is 16 bits wide and fills the low word of the 32-bit LCID; the sort order sits above
// it.
typedef DWORD LCID;
typedef WORD LANGID;
typedef DWORD LCTYPE;
typedef LONG NTSTATUS;
typedef LONG RPC_STATUS;
typedef WCHAR* RPC_WSTR;
typedef unsigned char* RPC_CSTR;
// Points to several strings in a row, each ended by a null, with an extra null closing the list.
typedef WCHAR* PZZWSTR;
typedef const WCHAR* PCZZWSTR;
typedef ULONGLONG DWORDLONG;

// ---- Versions ----

typedef struct _OSVERSIONINFOW {
  // The caller sets this to the size of its structure before the call; it is how the short and the
  // EX form are told apart behind one pointer type.
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  WCHAR szCSDVersion[128];
} OSVERSIONINFOW, *POSVERSIONINFOW, *LPOSVERSIONINFOW, RTL_OSVERSIONINFOW, *PRTL_OSVERSIONINFOW;

// Starts with the fields of OSVERSIONINFOW in the same order, so its address can be cast to
// LPOSVERSIONINFOW. The added three WORDs and two BYTEs bring 276 bytes to 284.
typedef struct _OSVERSIONINFOEXW {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  WCHAR szCSDVersion[128];
  WORD wServicePackMajor;
  WORD wServicePackMinor;
  WORD wSuiteMask;
  BYTE wProductType;
  BYTE wReserved;
} OSVERSIONINFOEXW, *POSVERSIONINFOEXW, *LPOSVERSIONINFOEXW, RTL_OSVERSIONINFOEXW, *PRTL_OSVERSIONINFOEXW;

typedef struct _OSVERSIONINFOA {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  CHAR szCSDVersion[128];
} OSVERSIONINFOA, *POSVERSIONINFOA, *LPOSVERSIONINFOA;

typedef struct _OSVERSIONINFOEXA {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  CHAR szCSDVersion[128];
  WORD wServicePackMajor;
  WORD wServicePackMinor;
  WORD wSuiteMask;
  BYTE wProductType;
  BYTE wReserved;
} OSVERSIONINFOEXA, *POSVERSIONINFOEXA, *LPOSVERSIONINFOEXA;

// Five DWORDs and 128 characters: 20 + 256 = 276 holds only with a two-byte WCHAR, so a build with
// a four-byte one stops here. The ANSI form is 20 + 128 = 148.
static_assert(sizeof(OSVERSIONINFOW) == 276);
static_assert(sizeof(OSVERSIONINFOEXW) == 284);
static_assert(sizeof(OSVERSIONINFOA) == 148);
static_assert(sizeof(OSVERSIONINFOEXA) == 156);

#define VER_PLATFORM_WIN32_NT 2
#define VER_NT_WORKSTATION 1
#define VER_SUITE_SINGLEUSERTS 0x0100

// Bits naming the fields to compare; they combine in dwTypeMask. The conditions below are plain
// numbers from 1 to 7 instead and must not be combined.
#define VER_MINORVERSION 0x0000001
#define VER_MAJORVERSION 0x0000002
#define VER_BUILDNUMBER 0x0000004
#define VER_PLATFORMID 0x0000008
#define VER_SERVICEPACKMINOR 0x0000010
#define VER_SERVICEPACKMAJOR 0x0000020
#define VER_SUITENAME 0x0000040
#define VER_PRODUCT_TYPE 0x0000080

#define VER_EQUAL 1
#define VER_GREATER 2
#define VER_GREATER_EQUAL 3
#define VER_LESS 4
#define VER_LESS_EQUAL 5
// VER_AND and VER_OR apply to the suite mask, where bits are compared; the other fields take the
// five conditions above.
#define VER_AND 6
#define VER_OR 7

#define STATUS_SUCCESS ((NTSTATUS)0x00000000L)
// The cast to a signed type makes this negative, so success can be tested as status >= 0.
#define STATUS_INVALID_PARAMETER ((NTSTATUS)0xC000000DL)

// ---- System information ----

typedef struct _SYSTEM_INFO {
  // The union lays dwOemId over the two WORDs, so both views share the same 4 bytes. The unnamed
  // struct inside it is a compiler extension in C++.
  union {
    DWORD dwOemId;
    struct {
      WORD wProcessorArchitecture;
      WORD wReserved;
    };
  };
  DWORD dwPageSize;
  LPVOID lpMinimumApplicationAddress;
  LPVOID lpMaximumApplicationAddress;
  // As wide as a pointer, so a 32-bit process can see at most 32 processors here.
  DWORD_PTR dwActiveProcessorMask;
  DWORD dwNumberOfProcessors;
  DWORD dwProcessorType;
  DWORD dwAllocationGranularity;
  WORD wProcessorLevel;
  WORD wProcessorRevision;
} SYSTEM_INFO, *LPSYSTEM_INFO;

static_assert(sizeof(SYSTEM_INFO) == (sizeof(void*) == 8 ? 48 : 36));

// Zero is a real architecture, so a SYSTEM_INFO that was cleared but never filled reads as 32-bit
// x86.
#define PROCESSOR_ARCHITECTURE_INTEL 0
#define PROCESSOR_ARCHITECTURE_AMD64 9
#define PROCESSOR_ARCHITECTURE_UNKNOWN 0xFFFF
#define PROCESSOR_INTEL_PENTIUM 586
#define PROCESSOR_AMD_X8664 8664

// ---- Names ----

#define UNLEN 256
// Neither this nor UNLEN counts the terminating null: buffers need 16 and 257 characters.
#define MAX_COMPUTERNAME_LENGTH 15

// The order fixes the values. Each Physical name is its plain counterpart plus 4 (NetBIOS is 0,
// PhysicalNetBIOS 4), and ComputerNameMax, 8, is the count and not a format.
typedef enum _COMPUTER_NAME_FORMAT {
  ComputerNameNetBIOS,
  ComputerNameDnsHostname,
  ComputerNameDnsDomain,
  ComputerNameDnsFullyQualified,
  ComputerNamePhysicalNetBIOS,
  ComputerNamePhysicalDnsHostname,
  ComputerNamePhysicalDnsDomain,
  ComputerNamePhysicalDnsFullyQualified,
  ComputerNameMax
} COMPUTER_NAME_FORMAT;

// ---- Locale ----

// Also declared by other areas' headers (same values); guarded so any
// include order works.
#ifndef LOCALE_USER_DEFAULT
#define LOCALE_USER_DEFAULT 0x0400
// One guard covers all three constants, so a header that defines LOCALE_USER_DEFAULT first has to
// define the other two as well.
#define LOCALE_SYSTEM_DEFAULT 0x0800
#define LOCALE_INVARIANT 0x007F
#endif
#define LOCALE_NEUTRAL 0x0000

#ifndef LANG_NEUTRAL
#define LANG_NEUTRAL 0x00
#endif
#ifndef SUBLANG_NEUTRAL
#define SUBLANG_NEUTRAL 0x00
#endif
#ifndef SUBLANG_DEFAULT
#define SUBLANG_DEFAULT 0x01
#endif
#ifndef MAKELANGID
// The primary language takes the low 10 bits and the sublanguage those above: English (0x09) with
// US (0x01) gives 0x0400 | 0x09 = 0x0409. PRIMARYLANGID and SUBLANGID split it again.
#define MAKELANGID(p, s) ((((WORD)(s)) << 10) | (WORD)(p))
#endif
#ifndef PRIMARYLANGID
#define PRIMARYLANGID(l) ((WORD)(l) & 0x3ff)
#endif
#define LANG_ENGLISH 0x09
#define SUBLANG_SYS_DEFAULT 0x02
#define SUBLANG_ENGLISH_US 0x01
#define SORT_DEFAULT 0x0
#define SUBLANGID(l) ((WORD)(l) >> 10)
// The sort order goes into the high word. SORT_DEFAULT is 0, so US English stays 0x00000409 as an
// LCID.
#define MAKELCID(lgid, srtid) ((DWORD)((((DWORD)((WORD)(srtid))) << 16) | ((DWORD)((WORD)(lgid)))))
#define LANGIDFROMLCID(lcid) ((WORD)(lcid))

// These three are modifiers, combined with one of the LOCALE_ values below in the LCType argument.
#define LOCALE_NOUSEROVERRIDE 0x80000000
#define LOCALE_USE_CP_ACP 0x40000000
// The buffer then receives a DWORD instead of text, while its size is still given in characters: 2
// for the W call, 4 for the A call.
#define LOCALE_RETURN_NUMBER 0x20000000

#define LOCALE_ILANGUAGE 0x00000001
#define LOCALE_SLANGUAGE 0x00000002
#define LOCALE_ICOUNTRY 0x00000005
#define LOCALE_SCOUNTRY 0x00000006
#define LOCALE_IDEFAULTLANGUAGE 0x00000009
#define LOCALE_IDEFAULTCOUNTRY 0x0000000A
#define LOCALE_IDEFAULTCODEPAGE 0x0000000B
#define LOCALE_SLIST 0x0000000C
#define LOCALE_IMEASURE 0x0000000D
#define LOCALE_SDECIMAL 0x0000000E
#define LOCALE_STHOUSAND 0x0000000F
#define LOCALE_SGROUPING 0x00000010
#define LOCALE_SDATE 0x0000001D
#define LOCALE_STIME 0x0000001E
#define LOCALE_SSHORTDATE 0x0000001F
#define LOCALE_IDATE 0x00000021
#define LOCALE_SISO639LANGNAME 0x00000059
#define LOCALE_SISO3166CTRYNAME 0x0000005A
#define LOCALE_SNAME 0x0000005C
#define LOCALE_SENGLANGUAGE 0x00001001
#define LOCALE_SENGCOUNTRY 0x00001002
#define LOCALE_IDEFAULTANSICODEPAGE 0x00001004
#define LOCALE_IPAPERSIZE 0x0000100A

// Chooses how languages are written in the list: as hexadecimal ids such as 0409, or as names such
// as en-US.
#define MUI_LANGUAGE_ID 0x4
#define MUI_LANGUAGE_NAME 0x8

#ifndef ERROR_INVALID_FLAGS
#define ERROR_INVALID_FLAGS 1004L
#endif

// ---- UUIDs ----

#define RPC_S_OK 0L
#define RPC_S_OUT_OF_MEMORY 14L
#define RPC_S_INVALID_ARG 87L
#define RPC_S_INVALID_STRING_UUID 1705L
// Not a plain failure: the UUID was made, but is only sure to be unique on this computer.
#define RPC_S_UUID_LOCAL_ONLY 1824L

extern "C" {
BOOL GetVersionExW(LPOSVERSIONINFOW lpVersionInformation);
BOOL GetVersionExA(LPOSVERSIONINFOA lpVersionInformation);
// Returns 0 on success, the opposite of the BOOL calls above.
NTSTATUS RtlGetVersion(PRTL_OSVERSIONINFOW lpVersionInformation);
BOOL VerifyVersionInfoW(LPOSVERSIONINFOEXW lpVersionInformation, DWORD dwTypeMask, DWORDLONG dwlConditionMask);
// Returns the extended mask and does not change its argument: start with 0 and feed each result
// into the next call, once per field.
DWORDLONG VerSetConditionMask(DWORDLONG ConditionMask, DWORD TypeMask, BYTE Condition);

void GetSystemInfo(LPSYSTEM_INFO lpSystemInfo);
void GetNativeSystemInfo(LPSYSTEM_INFO lpSystemInfo);
// The return value only says whether the call worked; the answer is in Wow64Process.
BOOL IsWow64Process(HANDLE hProcess, PBOOL Wow64Process);

// pcbBuffer counts characters despite its prefix. On success it includes the terminating null,
// whereas GetComputerNameW leaves the null out of nSize.
BOOL GetUserNameW(LPWSTR lpBuffer, LPDWORD pcbBuffer);
BOOL GetUserNameA(LPSTR lpBuffer, LPDWORD pcbBuffer);
BOOL GetComputerNameW(LPWSTR lpBuffer, LPDWORD nSize);
BOOL GetComputerNameA(LPSTR lpBuffer, LPDWORD nSize);
BOOL GetComputerNameExW(COMPUTER_NAME_FORMAT NameType, LPWSTR lpBuffer, LPDWORD nSize);

// With cchData 0 nothing is written and the needed length is returned, terminating null included.
// A result of 0 means failure.
int GetLocaleInfoW(LCID Locale, LCTYPE LCType, LPWSTR lpLCData, int cchData);
int GetLocaleInfoA(LCID Locale, LCTYPE LCType, LPSTR lpLCData, int cchData);
LANGID GetUserDefaultLangID(void);
LANGID GetSystemDefaultLangID(void);
LCID GetUserDefaultLCID(void);
LCID GetSystemDefaultLCID(void);
LANGID GetUserDefaultUILanguage(void);
LANGID GetSystemDefaultUILanguage(void);
BOOL GetUserPreferredUILanguages(DWORD dwFlags, PULONG pulNumLanguages, PZZWSTR pwszLanguagesBuffer,
                                 PULONG pcchLanguagesBuffer);

RPC_STATUS UuidCreate(UUID* Uuid);
// Allocates the string, which the caller frees with RpcStringFreeW; the A form goes with
// RpcStringFreeA.
RPC_STATUS UuidToStringW(const UUID* Uuid, RPC_WSTR* StringUuid);
RPC_STATUS UuidToStringA(const UUID* Uuid, RPC_CSTR* StringUuid);
RPC_STATUS UuidFromStringW(RPC_WSTR StringUuid, UUID* Uuid);
RPC_STATUS UuidFromStringA(RPC_CSTR StringUuid, UUID* Uuid);
// Takes the address of the pointer, so that it can set the caller's pointer to null after freeing.
RPC_STATUS RpcStringFreeW(RPC_WSTR* String);
RPC_STATUS RpcStringFreeA(RPC_CSTR* String);
}
