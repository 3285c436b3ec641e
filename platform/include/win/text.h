// UTF-16 string helpers, formatting with Windows semantics, MulDiv and
// OutputDebugString. Implemented in platform/text.
//
// Formatting: one engine behind every entry point, so that %s/%S/%ld/%p mean
// what they mean on Windows (glibc gets them wrong for Windows code):
//   narrow format: %s char*, %S WCHAR* (converted through the ACP)
//   wide format:   %s WCHAR*, %S char* (converted through the ACP)
//   %hs/%hc always narrow, %ls/%lc/%ws/%wc always wide
//   %ld %lu %lx 32-bit; %lld %I64d 64-bit; %Iu %zu %tu pointer-sized;
//   %p upper-case hex, full pointer width; %n is never written to.
// Formats that come from descriptions or resources must go through
// Stand::FormatSafeW/FormatSafeA, which never read past the given arguments.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cwchar>
#include <cwctype>
#include <string>
#include <string_view>
#include <vector>

#include "win/codepage.h"
#include "win/types.h"

typedef DWORD LCID;
typedef int errno_t;
typedef const WCHAR* PCNZWCH;
typedef const char* PCNZCH;

#ifndef LOCALE_USER_DEFAULT
#define LOCALE_USER_DEFAULT 0x0400
#define LOCALE_SYSTEM_DEFAULT 0x0800
#define LOCALE_INVARIANT 0x007F
#endif

#define NORM_IGNORECASE 0x00000001
#define NORM_IGNORENONSPACE 0x00000002
#define NORM_IGNORESYMBOLS 0x00000004
#define LINGUISTIC_IGNORECASE 0x00000010
#define LINGUISTIC_IGNOREDIACRITIC 0x00000020
#define SORT_STRINGSORT 0x00001000
#define NORM_IGNOREKANATYPE 0x00010000
#define NORM_IGNOREWIDTH 0x00020000
#define NORM_LINGUISTIC_CASING 0x08000000
#define CSTR_LESS_THAN 1
#define CSTR_EQUAL 2
#define CSTR_GREATER_THAN 3

#define STRSAFE_MAX_CCH 2147483647
#define STRSAFE_E_INVALID_PARAMETER ((HRESULT)0x80070057L)
#ifndef STRUNCATE
#define STRUNCATE 80
#endif

extern "C" {
// ---- formatting (see the table above) ----
// _snprintf family: fits -> count, terminated; exactly fills the buffer ->
// count, NOT terminated; does not fit -> -1, NOT terminated. (NULL, 0)
// measures.
int _snprintf(char* buffer, size_t count, const char* format, ...);
int _vsnprintf(char* buffer, size_t count, const char* format, va_list args);
int _snwprintf(WCHAR* buffer, size_t count, const WCHAR* format, ...);
int _vsnwprintf(WCHAR* buffer, size_t count, const WCHAR* format, va_list args);
// *_s: does not fit -> buffer emptied, -1.
int sprintf_s(char* buffer, size_t sizeOfBuffer, const char* format, ...);
int vsprintf_s(char* buffer, size_t sizeOfBuffer, const char* format, va_list args);
int swprintf_s(WCHAR* buffer, size_t sizeOfBuffer, const WCHAR* format, ...);
int vswprintf_s(WCHAR* buffer, size_t sizeOfBuffer, const WCHAR* format, va_list args);
// wsprintf: at most 1024 characters with the NUL, truncated; no floating
// point and no '*' (such conversions are copied as text, taking no argument).
int wsprintfA(LPSTR buffer, LPCSTR format, ...);
int wvsprintfA(LPSTR buffer, LPCSTR format, va_list args);
int wsprintfW(LPWSTR buffer, LPCWSTR format, ...);
int wvsprintfW(LPWSTR buffer, LPCWSTR format, va_list args);
// sprintf with Windows semantics (no bound, as sprintf); named apart from
// glibc's so project code never gets glibc's reading of a Windows format.
int Qv_sprintf(char* buffer, const char* format, ...);
int Qv_vsprintf(char* buffer, const char* format, va_list args);

// ---- strsafe ----
HRESULT StringCchPrintfW(LPWSTR pszDest, size_t cchDest, LPCWSTR pszFormat, ...);
HRESULT StringCchVPrintfW(LPWSTR pszDest, size_t cchDest, LPCWSTR pszFormat, va_list argList);
HRESULT StringCchPrintfA(LPSTR pszDest, size_t cchDest, LPCSTR pszFormat, ...);
HRESULT StringCchVPrintfA(LPSTR pszDest, size_t cchDest, LPCSTR pszFormat, va_list argList);
HRESULT StringCbPrintfW(LPWSTR pszDest, size_t cbDest, LPCWSTR pszFormat, ...);
HRESULT StringCchCopyW(LPWSTR pszDest, size_t cchDest, LPCWSTR pszSrc);
HRESULT StringCchCopyA(LPSTR pszDest, size_t cchDest, LPCSTR pszSrc);
HRESULT StringCchCopyNW(LPWSTR pszDest, size_t cchDest, LPCWSTR pszSrc, size_t cchToCopy);
HRESULT StringCchCatW(LPWSTR pszDest, size_t cchDest, LPCWSTR pszSrc);
HRESULT StringCchCatA(LPSTR pszDest, size_t cchDest, LPCSTR pszSrc);
HRESULT StringCchLengthW(LPCWSTR psz, size_t cchMax, size_t* pcchLength);
HRESULT StringCchLengthA(LPCSTR psz, size_t cchMax, size_t* pcchLength);
HRESULT StringCbCopyW(LPWSTR pszDest, size_t cbDest, LPCWSTR pszSrc);
HRESULT StringCbCatW(LPWSTR pszDest, size_t cbDest, LPCWSTR pszSrc);
HRESULT StringCbLengthW(LPCWSTR psz, size_t cbMax, size_t* pcbLength);

// ---- kernel32/user32 string calls ----
int lstrlenW(LPCWSTR lpString);
int lstrlenA(LPCSTR lpString);
LPWSTR lstrcpyW(LPWSTR lpString1, LPCWSTR lpString2);
LPWSTR lstrcpynW(LPWSTR lpString1, LPCWSTR lpString2, int iMaxLength);
LPWSTR lstrcatW(LPWSTR lpString1, LPCWSTR lpString2);
int lstrcmpW(LPCWSTR lpString1, LPCWSTR lpString2);
int lstrcmpiW(LPCWSTR lpString1, LPCWSTR lpString2);
// Ordinal comparison of case-folded text (not the full Windows sort tables):
// letters compare without regard to case first, then lower case sorts
// before upper case unless NORM_IGNORECASE; NORM_IGNOREWIDTH folds the
// full-width forms U+FF01..U+FF5E (and U+3000) to ASCII.
int CompareStringW(LCID Locale, DWORD dwCmpFlags, PCNZWCH lpString1, int cchCount1, PCNZWCH lpString2,
                   int cchCount2);
// With IS_INTRESOURCE(lpsz) the low word is one character and the result
// carries the converted character in its low word, as on Windows.
LPWSTR CharUpperW(LPWSTR lpsz);
LPWSTR CharLowerW(LPWSTR lpsz);
DWORD CharUpperBuffW(LPWSTR lpsz, DWORD cchLength);
DWORD CharLowerBuffW(LPWSTR lpsz, DWORD cchLength);
LPWSTR CharNextW(LPCWSTR lpsz);

// ---- CRT calls that exist only on Windows ----
int _wtoi(const WCHAR* str);
LONG _wtol(const WCHAR* str);
WCHAR* _itow(int value, WCHAR* buffer, int radix);
WCHAR* _ltow(LONG value, WCHAR* buffer, int radix);
WCHAR* _ultow(ULONG value, WCHAR* buffer, int radix);
int _wcsicmp(const WCHAR* string1, const WCHAR* string2);
int _wcsnicmp(const WCHAR* string1, const WCHAR* string2, size_t count);
WCHAR* _wcsdup(const WCHAR* strSource);  // free() the result
errno_t _wsplitpath_s(const WCHAR* path, WCHAR* drive, size_t driveNumberOfElements, WCHAR* dir,
                      size_t dirNumberOfElements, WCHAR* fname, size_t nameNumberOfElements, WCHAR* ext,
                      size_t extNumberOfElements);
errno_t _wmakepath_s(WCHAR* path, size_t sizeInWords, const WCHAR* drive, const WCHAR* dir, const WCHAR* fname,
                     const WCHAR* ext);

// ---- misc ----
// a * b / c with a 64-bit intermediate, rounded half away from zero; -1 when
// c is 0 or the result does not fit an int.
int MulDiv(int nNumber, int nNumerator, int nDenominator);
void OutputDebugStringA(LPCSTR lpOutputString);
void OutputDebugStringW(LPCWSTR lpOutputString);
}

// ---- CRT calls on WCHAR beside glibc's wchar_t ones (C++ overloads) ----
// swprintf/vswprintf as MSVC: count includes the NUL; does not fit ->
// truncated, terminated, -1.
int swprintf(WCHAR* buffer, size_t count, const WCHAR* format, ...);
int vswprintf(WCHAR* buffer, size_t count, const WCHAR* format, va_list args);
size_t wcslen(const WCHAR* s);
WCHAR* wcscpy(WCHAR* dest, const WCHAR* src);
WCHAR* wcsncpy(WCHAR* dest, const WCHAR* src, size_t count);
WCHAR* wcscat(WCHAR* dest, const WCHAR* src);
int wcscmp(const WCHAR* a, const WCHAR* b);
int wcsncmp(const WCHAR* a, const WCHAR* b, size_t count);
const WCHAR* wcschr(const WCHAR* s, WCHAR c);
WCHAR* wcschr(WCHAR* s, WCHAR c);
const WCHAR* wcsrchr(const WCHAR* s, WCHAR c);
WCHAR* wcsrchr(WCHAR* s, WCHAR c);
const WCHAR* wcsstr(const WCHAR* s, const WCHAR* find);
WCHAR* wcsstr(WCHAR* s, const WCHAR* find);
// LONG/ULONG results clamped to the 32-bit range in both builds.
LONG wcstol(const WCHAR* s, WCHAR** end, int base);
ULONG wcstoul(const WCHAR* s, WCHAR** end, int base);
int iswspace(WCHAR c);
int iswdigit(WCHAR c);
// Over the ANSI code page; (size_t)-1 for invalid input (mbstowcs) or a
// character the page lacks (wcstombs). dest NULL measures; pass
// (WCHAR*)nullptr, as a bare nullptr would also match glibc's overload.
size_t mbstowcs(WCHAR* dest, const char* src, size_t count);
size_t wcstombs(char* dest, const WCHAR* src, size_t count);

namespace Stand {

// One argument of FormatSafeW/FormatSafeA. Numbers, strings of either width
// and pointers; a string argument converts to the width the format asks for.
struct FormatArg {
  enum class Kind { Int, Double, Str, WStr, Pointer };
  Kind kind;
  int64_t i = 0;
  double d = 0;
  std::string s;
  std::u16string w;
  bool null = false;  // a NULL string pointer: formats as "(null)"

  FormatArg(int v) : kind(Kind::Int), i(v) {}
  FormatArg(unsigned v) : kind(Kind::Int), i(v) {}
  FormatArg(long v) : kind(Kind::Int), i(v) {}
  FormatArg(unsigned long v) : kind(Kind::Int), i(static_cast<int64_t>(v)) {}
  FormatArg(long long v) : kind(Kind::Int), i(v) {}
  FormatArg(unsigned long long v) : kind(Kind::Int), i(static_cast<int64_t>(v)) {}
  FormatArg(double v) : kind(Kind::Double), d(v) {}
  FormatArg(const char* v) : kind(Kind::Str), s(v ? v : ""), null(!v) {}
  FormatArg(std::string v) : kind(Kind::Str), s(std::move(v)) {}
  FormatArg(const WCHAR* v) : kind(Kind::WStr), w(v ? v : u""), null(!v) {}
  FormatArg(std::u16string v) : kind(Kind::WStr), w(std::move(v)) {}
  FormatArg(std::u16string_view v) : kind(Kind::WStr), w(v) {}
  static FormatArg Pointer(const void* p) {
    FormatArg a(static_cast<long long>(reinterpret_cast<uintptr_t>(p)));
    a.kind = Kind::Pointer;
    return a;
  }
};

// Formats with the rules of _snwprintf, taking arguments only from `args`.
// A conversion without an argument, or with one of the wrong kind (a number
// for %s, a string for %d; that argument is used up), is copied to the
// output as written and *complete (if given) becomes false; surplus
// arguments are ignored.
std::u16string FormatSafeW(std::u16string_view format, const std::vector<FormatArg>& args, bool* complete = nullptr);
std::string FormatSafeA(std::string_view format, const std::vector<FormatArg>& args, bool* complete = nullptr);

// Everything passed to OutputDebugStringA/W since the last call (A text is
// converted through the ACP); clears the capture.
std::u16string TakeDebugOutput();

}  // namespace Stand
