// Basic Windows types, constants and macros of the stand-in platform.
// Widths follow Windows in both builds: LONG/DWORD are 32-bit, WCHAR is
// UTF-16, pointer-sized types follow the pointer.
#pragma once

#include <cstddef>
#include <cstdint>

#define WINAPI
#define APIENTRY
#define CALLBACK
#define STDMETHODCALLTYPE
// Expands to C linkage plus the return type, so the function gets an unmangled name. A linkage
// specification is legal only at namespace scope, so this cannot declare a class member.
#define STDAPI extern "C" HRESULT
#define CONST const
#define IN
#define OUT
#define OPTIONAL

#ifndef FALSE
#define FALSE 0
#endif
#ifndef TRUE
#define TRUE 1
#endif

typedef void VOID;
typedef void* PVOID;
typedef void* LPVOID;
typedef const void* LPCVOID;

typedef uint8_t BYTE;
typedef uint8_t BOOLEAN;
typedef uint8_t UCHAR;
typedef char CHAR;
typedef uint16_t WORD;
typedef uint16_t USHORT;
typedef int16_t SHORT;
// A fixed 32-bit type, because unsigned long is 64 bits wide in a 64-bit Linux build. DWORD, ULONG
// and UINT are the same type, so functions cannot be overloaded on them.
typedef uint32_t DWORD;
typedef uint32_t ULONG;
typedef uint32_t UINT;
typedef int32_t LONG;
typedef int32_t INT;
typedef int32_t BOOL;
typedef int32_t HRESULT;
typedef float FLOAT;
typedef DWORD* LPDWORD;
typedef DWORD* PDWORD;
typedef LONG* PLONG;
typedef BYTE* PBYTE;
typedef BYTE* LPBYTE;
typedef BOOL* PBOOL;
typedef BOOL* LPBOOL;
typedef WORD* PWORD;
typedef INT* PINT;
typedef UINT* PUINT;
typedef ULONG* PULONG;

// MSVC aligns 64-bit members to 8 in x86 too; g++ -m32 would use 4.
typedef int64_t LONGLONG __attribute__((aligned(8)));
// The attribute belongs to the typedef name, so a record has to use these names rather than
// uint64_t. With a DWORD followed by a ULONGLONG, the second member sits at offset 8 and the
// record takes 16 bytes; 4-byte alignment would give offset 4 and 12 bytes.
typedef uint64_t ULONGLONG __attribute__((aligned(8)));
typedef uint64_t DWORD64 __attribute__((aligned(8)));
typedef uint64_t UINT64 __attribute__((aligned(8)));
typedef int64_t INT64 __attribute__((aligned(8)));

typedef uintptr_t WPARAM;
typedef uintptr_t UINT_PTR;
typedef uintptr_t ULONG_PTR;
typedef uintptr_t DWORD_PTR;
typedef uintptr_t SIZE_T;
// Signed, unlike WPARAM, so a negative int passed through it is sign-extended and survives the
// trip back in a 64-bit build.
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef intptr_t LONG_PTR;
typedef intptr_t INT_PTR;
typedef intptr_t SSIZE_T;
typedef SIZE_T* PSIZE_T;

// A type distinct from both WORD and the 4-byte wchar_t of glibc, which lets overloads tell them
// apart. Literals must be written u"..." because L"..." does not convert to it.
typedef char16_t WCHAR;
typedef WCHAR* LPWSTR;
typedef WCHAR* PWSTR;
typedef WCHAR* PWCHAR;
typedef const WCHAR* LPCWSTR;
typedef const WCHAR* PCWSTR;
typedef char* LPSTR;
typedef char* PSTR;
typedef const char* LPCSTR;
typedef const char* PCSTR;
// To the compiler this is the same type as LPWSTR, so it cannot catch a plain string passed where
// a length-prefixed one from SysAllocString is expected.
typedef WCHAR* BSTR;

// The halves overlay QuadPart in little-endian order: 0x100000002 reads as LowPart 2 and HighPart
// 1. HighPart carries the sign while LowPart is unsigned, so -1 reads as 0xFFFFFFFF and -1.
typedef union alignas(8) _LARGE_INTEGER {
  struct {
    DWORD LowPart;
    LONG HighPart;
  } u;
  LONGLONG QuadPart;
} LARGE_INTEGER, *PLARGE_INTEGER;

typedef union alignas(8) _ULARGE_INTEGER {
  struct {
    DWORD LowPart;
    DWORD HighPart;
  } u;
  ULONGLONG QuadPart;
} ULARGE_INTEGER, *PULARGE_INTEGER;

// Gives each handle name its own pointer type, so passing an HDC where an HWND is expected fails
// to compile. Such a handle converts to void* implicitly, but needs a cast on the way back.
#define DECLARE_HANDLE(name) \
  struct name##__ {          \
    int unused;              \
  };                         \
  typedef struct name##__* name

typedef void* HANDLE;
typedef HANDLE* PHANDLE;
typedef HANDLE* LPHANDLE;
DECLARE_HANDLE(HKEY);
typedef HKEY* PHKEY;
DECLARE_HANDLE(HINSTANCE);
typedef HINSTANCE HMODULE;
DECLARE_HANDLE(HWND);
DECLARE_HANDLE(HDC);
DECLARE_HANDLE(HGDIOBJ__X);
// An untyped pointer, so HBITMAP, HPEN, HFONT and the like can be passed without a cast. Assigning
// one back to a specific handle needs a cast.
typedef void* HGDIOBJ;
DECLARE_HANDLE(HBITMAP);
DECLARE_HANDLE(HBRUSH);
DECLARE_HANDLE(HPEN);
DECLARE_HANDLE(HFONT);
DECLARE_HANDLE(HPALETTE);
DECLARE_HANDLE(HRGN);
DECLARE_HANDLE(HICON);
typedef HICON HCURSOR;
DECLARE_HANDLE(HMENU);
DECLARE_HANDLE(HRSRC);
DECLARE_HANDLE(HACCEL);
DECLARE_HANDLE(HIMAGELIST__X);
typedef HANDLE HGLOBAL;
typedef HANDLE HLOCAL;
typedef HANDLE HACTCTX;
typedef LPVOID HPROPSHEETPAGE;

// Goes through LONG_PTR so that -1 fills the full pointer width. It is not null, so a null test
// does not detect it.
#define INVALID_HANDLE_VALUE ((HANDLE)(LONG_PTR)-1)

// The members pack without padding to 4 + 2 + 2 + 8 = 16 bytes, the binary layout of a GUID.
typedef struct _GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
} GUID;
typedef GUID IID;
typedef GUID CLSID;
typedef GUID UUID;
typedef const GUID& REFGUID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;
typedef GUID* LPGUID;

// Compares member by member, so two copies of one GUID at different addresses are equal.
inline bool operator==(const GUID& a, const GUID& b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i)
    if (a.Data4[i] != b.Data4[i]) return false;
  return true;
}
#define IsEqualGUID(a, b) ((a) == (b))
#define IsEqualIID(a, b) ((a) == (b))
#define IsEqualCLSID(a, b) ((a) == (b))

// Two DWORDs, aligned to 4 rather than 8. Build the 64-bit value by copying the halves into a
// ULARGE_INTEGER instead of casting the pointer, which would claim an alignment this type does not
// promise.
typedef struct _FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
} FILETIME, *PFILETIME, *LPFILETIME;

// wDayOfWeek stands between wMonth and wDay, so a positional initialiser must supply it: {2024, 5,
// 3, 1} means 1 May, a Wednesday, counting from Sunday as 0.
typedef struct _SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
} SYSTEMTIME, *PSYSTEMTIME, *LPSYSTEMTIME;

typedef struct tagPOINT {
  LONG x;
  LONG y;
} POINT, *PPOINT, *LPPOINT;
typedef struct tagSIZE {
  LONG cx;
  LONG cy;
} SIZE, *PSIZE, *LPSIZE, SIZEL;
// By GDI convention right and bottom lie just outside the area, so width is right - left: {10, 10,
// 30, 20} is 20 wide and 10 high.
typedef struct tagRECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
} RECT, *PRECT, *LPRECT, RECTL, *PRECTL;
typedef const RECT* LPCRECT;
// Same layout as POINT but a separate type, so the two do not convert implicitly; RECTL and SIZEL,
// by contrast, are mere aliases.
typedef struct _POINTL {
  LONG x;
  LONG y;
} POINTL, *PPOINTL;

typedef DWORD COLORREF;
// Red occupies the lowest byte: RGB(0x12, 0x34, 0x56) gives 0x563412. Each component is cut to 8
// bits rather than clamped, so 256 becomes 0.
#define RGB(r, g, b) ((COLORREF)(((BYTE)(r) | ((WORD)((BYTE)(g)) << 8)) | (((DWORD)(BYTE)(b)) << 16)))
#define GetRValue(c) ((BYTE)(c))
#define GetGValue(c) ((BYTE)(((WORD)(c)) >> 8))
#define GetBValue(c) ((BYTE)((c) >> 16))

#define MAKEWORD(a, b) ((WORD)(((BYTE)(((DWORD_PTR)(a)) & 0xff)) | ((WORD)((BYTE)(((DWORD_PTR)(b)) & 0xff))) << 8))
// The low word comes first: MAKELONG(1, 0x8000) is 0x80000001. The result is signed and therefore
// negative here.
#define MAKELONG(a, b) ((LONG)(((WORD)(((DWORD_PTR)(a)) & 0xffff)) | ((DWORD)((WORD)(((DWORD_PTR)(b)) & 0xffff))) << 16))
#define LOWORD(l) ((WORD)(((DWORD_PTR)(l)) & 0xffff))
#define HIWORD(l) ((WORD)((((DWORD_PTR)(l)) >> 16) & 0xffff))
#define LOBYTE(w) ((BYTE)(((DWORD_PTR)(w)) & 0xff))
#define HIBYTE(w) ((BYTE)((((DWORD_PTR)(w)) >> 8) & 0xff))
// The cast to DWORD stops a negative MAKELONG result from being sign-extended into the upper half
// of a 64-bit parameter.
#define MAKEWPARAM(l, h) ((WPARAM)(DWORD)MAKELONG(l, h))
#define MAKELPARAM(l, h) ((LPARAM)(DWORD)MAKELONG(l, h))
#define MAKELRESULT(l, h) ((LRESULT)(DWORD)MAKELONG(l, h))
// The cast to short restores the sign of coordinates left of or above the origin: 0xFFFB becomes
// -5, where LOWORD alone would give 65531.
#define GET_X_LPARAM(lp) ((int)(short)LOWORD(lp))
#define GET_Y_LPARAM(lp) ((int)(short)HIWORD(lp))
// True for values up to 0xFFFF, which includes a null pointer, so callers that treat null
// differently must test for it first.
#define IS_INTRESOURCE(r) ((((ULONG_PTR)(r)) >> 16) == 0)
// Carries a 16-bit number in the pointer itself, so the result must not be dereferenced; higher
// bits of the number are dropped.
#define MAKEINTRESOURCEW(i) ((LPWSTR)((ULONG_PTR)((WORD)(i))))
#define MAKEINTRESOURCEA(i) ((LPSTR)((ULONG_PTR)((WORD)(i))))
#define MAKEINTRESOURCE MAKEINTRESOURCEW

#define MAX_PATH 260

// HRESULTs
#define S_OK ((HRESULT)0)
// Counts as success under SUCCEEDED, so code that needs to tell it from S_OK must compare
// explicitly.
#define S_FALSE ((HRESULT)1)
#define E_NOTIMPL ((HRESULT)0x80004001L)
#define E_NOINTERFACE ((HRESULT)0x80004002L)
#define E_POINTER ((HRESULT)0x80004003L)
#define E_ABORT ((HRESULT)0x80004004L)
#define E_FAIL ((HRESULT)0x80004005L)
#define E_UNEXPECTED ((HRESULT)0x8000FFFFL)
#define E_ACCESSDENIED ((HRESULT)0x80070005L)
#define E_HANDLE ((HRESULT)0x80070006L)
#define E_OUTOFMEMORY ((HRESULT)0x8007000EL)
#define E_INVALIDARG ((HRESULT)0x80070057L)
#define CLASS_E_NOAGGREGATION ((HRESULT)0x80040110L)
#define CLASS_E_CLASSNOTAVAILABLE ((HRESULT)0x80040111L)
#define REGDB_E_CLASSNOTREG ((HRESULT)0x80040154L)
#define RPC_E_CHANGED_MODE ((HRESULT)0x80010106L)
#define RPC_E_TOO_LATE ((HRESULT)0x80010119L)
#define STRSAFE_E_INSUFFICIENT_BUFFER ((HRESULT)0x8007007AL)
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)
#define FACILITY_WIN32 7
// Zero and negative values pass through, so S_OK and existing failure codes stay intact; 5 becomes
// 0x80070005, the same as E_ACCESSDENIED. The argument is evaluated more than once and must have
// no side effects.
#define HRESULT_FROM_WIN32(x) \
  ((HRESULT)(x) <= 0 ? ((HRESULT)(x)) : ((HRESULT)(((x) & 0x0000FFFF) | (FACILITY_WIN32 << 16) | 0x80000000)))
#define HRESULT_CODE(hr) ((hr) & 0xFFFF)

// Win32 error codes
#define ERROR_SUCCESS 0L
#define NO_ERROR 0L
#define ERROR_INVALID_FUNCTION 1L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_PATH_NOT_FOUND 3L
#define ERROR_TOO_MANY_OPEN_FILES 4L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_INVALID_DATA 13L
#define ERROR_OUTOFMEMORY 14L
#define ERROR_NO_MORE_FILES 18L
#define ERROR_GEN_FAILURE 31L
#define ERROR_SHARING_VIOLATION 32L
#define ERROR_LOCK_VIOLATION 33L
#define ERROR_HANDLE_EOF 38L
#define ERROR_NOT_SUPPORTED 50L
#define ERROR_CAN_NOT_COMPLETE 1003L
#define ERROR_BAD_NETPATH 53L
#define ERROR_PRINT_CANCELLED 63L
#define ERROR_FILE_EXISTS 80L
#define ERROR_INVALID_PASSWORD 86L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_DISK_FULL 112L
#define ERROR_CALL_NOT_IMPLEMENTED 120L
#define ERROR_BUFFER_OVERFLOW 111L
#define ERROR_INSUFFICIENT_BUFFER 122L
#define ERROR_INVALID_NAME 123L
#define ERROR_MOD_NOT_FOUND 126L
#define ERROR_PROC_NOT_FOUND 127L
#define ERROR_DIR_NOT_EMPTY 145L
#define ERROR_BUSY 170L
#define ERROR_ALREADY_EXISTS 183L
#define ERROR_FILENAME_EXCED_RANGE 206L
#define ERROR_NO_DATA 232L
#define ERROR_MORE_DATA 234L
#define ERROR_WAIT_TIMEOUT 258L
#define ERROR_NO_MORE_ITEMS 259L
#define ERROR_NOT_OWNER 288L
#define ERROR_TOO_MANY_POSTS 298L
#define ERROR_INVALID_ADDRESS 487L
#define ERROR_ARITHMETIC_OVERFLOW 534L
#define ERROR_IO_PENDING 997L
#define ERROR_NOACCESS 998L
#define ERROR_KEY_DELETED 1018L
#define ERROR_NO_UNICODE_TRANSLATION 1113L
#define ERROR_OLD_WIN_VERSION 1150L
#define ERROR_DEVICE_NOT_CONNECTED 1167L
#define ERROR_CANCELLED 1223L
#define ERROR_NOT_FOUND 1168L
#define ERROR_INVALID_PRINTER_NAME 1801L
#define ERROR_UNKNOWN_PRINTER_DRIVER 1797L
#define ERROR_INVALID_PRINTER_COMMAND 1803L
#define ERROR_INVALID_PRINTER_STATE 1906L
#define ERROR_PRINTER_DELETED 1905L
#define ERROR_INVALID_FORM_NAME 1902L
#define ERROR_INVALID_FORM_SIZE 1903L
#define ERROR_TIMEOUT 1460L
#define ERROR_PRINTER_NOT_FOUND 3012L
#define ERROR_DELETING_ICM_XFORM 2021L

// Wait results
#define INFINITE 0xFFFFFFFF
// A wait on several objects reports the index of the signalled one added to this base.
#define WAIT_OBJECT_0 0x00000000L
#define WAIT_ABANDONED 0x00000080L
#define WAIT_ABANDONED_0 0x00000080L
#define WAIT_TIMEOUT 258L
// Shares its bit pattern with INFINITE, but this one is a wait's result and the other a timeout
// argument.
#define WAIT_FAILED ((DWORD)0xFFFFFFFF)

extern "C" {
// Read it straight after the failing call, because a later call may replace the value.
DWORD GetLastError(void);
void SetLastError(DWORD dwErrCode);
}
