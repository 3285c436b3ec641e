// Text, number and code-page helpers shared by both plug-ins. None keeps
// state; failures show as an empty result, 0 or a false flag, never as an
// exception. Narrow texts are byte strings (UTF-8 where they carry
// description text); wide texts are UTF-16.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "windows.h"

namespace Qvpf {

class IDeviceModelMgr;

// ---- code pages ----

// Empty when the text is empty or the page cannot convert it.
std::u16string MultiByteToWide(std::string_view text, UINT codePage);
std::string WideToMultiByte(std::u16string_view text, UINT codePage);
std::u16string Utf8ToWide(std::string_view text);
std::string WideToUtf8(std::u16string_view text);
std::u16string AnsiToWide(std::string_view text);
std::string WideToAnsi(std::u16string_view text);
std::string AnsiToUtf8(std::string_view text);

// A new NUL-terminated wide copy of `text` in *out (release with
// HeapFree(GetProcessHeap(), 0, ...)); returns the characters written with
// the NUL, or 0 and no buffer.
int MultiByteToNewWide(const char* text, UINT codePage, WCHAR** out);

// Drops trailing UTF-16 units until the text takes at most `limit` bytes in
// the code page; true when something was dropped. A page that cannot measure
// the text leaves it alone (false).
bool TruncateToByteLength(std::u16string& text, UINT codePage, DWORD limit);

// The code page of texts sent to the device: the "*CodePage:" of the current
// "pfsst_FeatureSet" option, else the system ANSI code page.
UINT GetDeviceCodePage(IDeviceModelMgr& manager);

// ---- numbers ----

// Decimal digits only; null or empty gives 0. On failure `value` is kept.
bool ParseUInt(const char* text, DWORD& value);
// As ParseUInt, with an optional leading "-"; a lone "-" gives 0.
bool ParseInt(const char* text, LONG& value);
// Up to eight hex digits, no prefix; empty gives 0.
bool ParseHex(const char* text, DWORD& value);
// Hex after "0x"/"0X", else decimal, read as a 32-bit strtoul: blanks and a
// sign accepted, stops at the first non-digit, out of range gives
// 4294967295. Null gives 0.
DWORD StringToUInt(const char* text);
inline DWORD StringToUInt(const std::string& text) { return StringToUInt(text.c_str()); }
std::string IntToString(LONG value);
// C's atoi reading (blanks, a sign, leading digits; 0 without any), held at
// the 32-bit limits instead of overflowing, the same in both builds.
LONG AtoiValue(std::string_view text);
// Tenths of a millimetre to points, rounded; negative lengths mirror.
LONG MetricToPoints(LONG tenthsOfMm);
// Bytes taken by a description data type such as "DWORD(3)"; 0 if unknown.
uint64_t GetDataTypeSize(const char* type);

// ---- encodings and clean-up ----

// Four lower-case hex digits per UTF-16 unit, and back. HexToWideString
// gives empty for a length that is not a multiple of 4 and stops at the
// first group that is not hex.
std::u16string WideToHexString(std::u16string_view text);
std::u16string HexToWideString(std::u16string_view hex);
// Two hex digits per byte, lower or upper case.
std::string BytesToHexString(const BYTE* bytes, DWORD count);
std::string BytesToHexUpper(const BYTE* bytes, DWORD count);
// Pairs of hex characters to bytes (an odd last character is a byte of its
// own). E_FAIL for an unreadable piece, E_OUTOFMEMORY with the needed count
// in `capacity` for a short buffer; `out` is written only on S_OK.
HRESULT HexToBytes(const char* text, BYTE* out, DWORD& capacity);
// Query-string form encoding: letters and digits kept, space as "+",
// everything else "%XX".
std::string FormUrlEncode(std::string_view text);
std::string ToUpperAscii(std::string_view text);
// "Print(&P)" -> "Print", "&Open" -> "Open", "A&&B" -> "A&B".
std::u16string RemoveMnemonic(std::u16string_view label);
// True when a part of the path between separators ('\\' or '/') is "..".
bool HasParentFolderPart(std::u16string_view path);
// CRC-16 (0x1021) over bit-reversed bytes; numbers forms by name.
WORD Checksum16(const BYTE* bytes, DWORD count);

}  // namespace Qvpf
