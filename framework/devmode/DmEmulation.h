// The device-mode emulation section "DME,1" of the driver's .cfg file: which
// public device-mode fields are announced in dmFields, and how the paper
// source, media type and collation numbers of other drivers ("Windows
// values") map to this driver's numbers.
//
// Result codes of the queries: 1 success, -1 an argument is absent, -2 an
// unknown field, -3 out of memory, -4 not found, -5 an unexpected field.
#pragma once

#include <vector>

#include "windows.h"

namespace Qvpf {

constexpr int DME_OK = 1;
constexpr int DME_E_ARGUMENT = -1;
constexpr int DME_E_UNKNOWN_FIELD = -2;
constexpr int DME_E_MEMORY = -3;
constexpr int DME_E_NOT_FOUND = -4;
constexpr int DME_E_UNEXPECTED_FIELD = -5;

// Record numbers in the handle, and the field identifiers.
enum DmeRecord { DME_FIELDS = 0, DME_COLLATE, DME_RESOLUTION, DME_BIN, DME_MEDIA, DME_COLOR, DME_FIELD_COUNT };
constexpr WORD DME_ID_FIELDS = 6;
constexpr WORD DME_ID_COLLATE = 18;
constexpr WORD DME_ID_RESOLUTION = 14;
constexpr WORD DME_ID_BIN = 13;
constexpr WORD DME_ID_MEDIA = 24;
constexpr WORD DME_ID_COLOR = 15;

struct DmeMapping {
  DWORD driverValue;
  DWORD windowsValue;
  BYTE changed;  // 1 when the two values differ
};

struct DmeField {
  WORD id = 0;
  DWORD changed = 0;  // 1 when any setting or mapping came from the file
  SHORT merge = -1;   // -1 where the field has no such setting
  SHORT defaultValue = -1;
  SHORT mode = -1;
  SHORT windowsValue = -1;
  std::vector<DmeMapping> mappings;
};

struct DmeHandle {
  DWORD sectionFound = 0;  // 1 when the file has the section DME,1
  BYTE formDbMode = 0;
  WORD fieldCount = DME_FIELD_COUNT;
  DmeField fields[DME_FIELD_COUNT];
};

struct DmeBinPair {
  DWORD driverValue;
  DWORD windowsValue;
};

// None for an absent path, a missing file or exhausted memory. A file
// without the section gives a handle in the initial state (sectionFound 0).
DmeHandle* DmeOpen(const WCHAR* cfgPath);
void DmeClose(DmeHandle** handle);

// dmCollate, dmDefaultSource and dmMediaType to driver values.
int DmeMapDevmode(DmeHandle** handle, DEVMODEW* devmode);
// The field mask as this driver announces it.
int DmeAdjustFields(DmeHandle** handle, DWORD fields, SHORT collate, DWORD* outFields);
// Record 1 to 4 (collate, resolution, bin, media).
int DmeGetMerge(const DmeHandle* handle, int record, SHORT* merge);
// The changed bin mappings in a new array (delete[] it); no array when
// there are none.
int DmeGetBinMappings(DmeHandle** handle, int unused, DWORD* count, DmeBinPair** pairs);
int DmeMapToDriverValue(const DmeField* record, DWORD windowsValue, DWORD* driverValue);
// "fields", "collate", ... for a field id; null for an unknown one.
const WCHAR* DmeGetFieldName(WORD id);

}  // namespace Qvpf
