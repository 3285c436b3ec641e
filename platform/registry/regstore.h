// Internal: the SQLite store behind the registry calls, shared by the W and
// A front ends of this library.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "win/registry.h"

namespace Stand::Reg {

// Upper-cases one UTF-16 string the way names are compared.
std::u16string Upper(std::u16string_view s);

struct ValueData {
  std::u16string name;
  DWORD type = REG_NONE;
  std::string bytes;
};

// Each returns a Win32 error code; every call runs in one transaction.
LONG OpenKey(HKEY base, const char16_t* subKey, REGSAM sam, bool create, HKEY* result, DWORD* disposition);
LONG CloseKey(HKEY key);
LONG QueryValue(HKEY key, const char16_t* name, ValueData* out);
// The value handed to `use` in place, with the store locked: use's answer,
// or the read's error.
LONG UseValue(HKEY key, const char16_t* name, LONG (*use)(const ValueData&, void*), void* context);
LONG SetValue(HKEY key, const char16_t* name, DWORD type, const BYTE* data, DWORD size);
LONG DeleteValue(HKEY key, const char16_t* name);
// Subkey name at index (sorted by upper-cased name).
LONG EnumKey(HKEY key, DWORD index, std::u16string* name);
// Value at index (creation order).
LONG EnumValue(HKEY key, DWORD index, ValueData* out);
// The same value handed to `use` in place, with the store locked: use's
// answer, or the enumeration's error.
LONG UseEnumValue(HKEY key, DWORD index, LONG (*use)(const ValueData&, void*), void* context);

struct KeyInfo {
  DWORD subKeys = 0, maxSubKeyLen = 0, values = 0, maxValueNameLen = 0, maxValueLen = 0;
  // The same lengths as the A forms count them (bytes in the ANSI code page).
  std::vector<std::u16string> subKeyNames, valueNames;
};
LONG QueryInfo(HKEY key, KeyInfo* out, bool wantNames);

}  // namespace Stand::Reg
