// Numbered device properties of the render side: one getter that answers
// from the device state's cache, the manager's device-data items, the
// compiled-in property table (a monochrome and a colour variant) and the
// per-type defaults, with the rules of which properties apply to which
// device.
#pragma once

#include "windows.h"

namespace Qvpf {
class IDeviceModelMgr;
}

namespace Rk {

constexpr DWORD kPropertyFound = 0;
constexpr DWORD kPropertyUnavailable = 16;
// What GetSettingById answers for a property that is not available.
constexpr ULONG_PTR kSettingUnavailable = 0xFFFFFFFF;

struct PropertyCacheEntry {
  DWORD used;  // 1 = valid
  WORD id;
  WORD type;
  DWORD value;
};
constexpr int kPropertyCacheSize = 11;
// Bit of PropertyState::flags: the cache has been filled.
constexpr DWORD kPropertyCacheLoaded = 0x1000;

// The part of the render device state the property code reads; the device
// record embeds it.
struct PropertyState {
  Qvpf::IDeviceModelMgr* manager = nullptr;  // borrowed; may be null
  const DEVMODEW* devmode = nullptr;         // handed to the item reads
  DWORD devmodeSize = 0;
  DWORD deviceKind = 2;  // 1 monochrome, every other kind colour
  DWORD flags = 0;
  DWORD escapeVersion = 0;  // taken when the device state is enabled
  DWORD extensionFlag = 0;  // property 4103, taken at the same time
  PropertyCacheEntry cache[kPropertyCacheSize + 1] = {};
};

// Low 16 bits: kPropertyFound or kPropertyUnavailable. `type` and `size`
// name what the caller wants (0: the table's); numbers are written with
// their width, strings as a read-only pointer, blocks as `size` bytes.
DWORD GetDeviceProperty(WORD id, PropertyState* state, WORD* type, DWORD* size, void* value);
LONG GetDevicePropertyInt(PropertyState* state, WORD id);
SHORT GetDevicePropertyShort(PropertyState* state, WORD id);
WORD GetDevicePropertyUShort(PropertyState* state, WORD id);
ULONGLONG GetDevicePropertyTyped(PropertyState* state, WORD id, WORD type);
ULONG_PTR GetSettingById(PropertyState* state, WORD id, WORD type, DWORD size);
DWORD SetDeviceProperty(WORD id, PropertyState* state, const DWORD* value);
void LoadPropertyCache(PropertyState* state, bool fill);

// ---- The compiled-in table --------------------------------------------
struct PropertyDescriptor {
  WORD id;
  WORD type;
  WORD typeOverride;  // replaces the type when not 0
  WORD maxString;     // bytes, for strings
  DWORD mono, colour;
  const WCHAR* monoText;
  const WCHAR* colourText;
};
const PropertyDescriptor* LookupPropertyDescriptor(WORD id);
DWORD PropertyDescriptorCount();
// 1 << ((id - first of its range) mod 32) for the flag ids, else 0.
DWORD GetFlagPropertyMask(WORD id);
bool IsFlagProperty(WORD id);

// 1 applies, 0 does not, -1 a condition cannot be read.
int IsPropertyApplicable(WORD id, PropertyState* state);
// Writes the default of the id or type; false when there is none.
bool GetPropertyDefault(WORD id, void* value, WORD type, DWORD width);

// ---- Conversions the property code uses ----------------------------------
// Into `characters` wide characters (the text's length + 1 when 0 or less),
// always terminated; false when nothing could be converted.
bool AnsiToWideString(WCHAR* buffer, const char* text, int characters);
// From `codePage` (0: ANSI) into `characters` wide characters, terminated;
// the characters written (a double-byte character counts once), 0 on failure.
int CodePageToWideString(UINT codePage, WCHAR* buffer, const char* text, int characters);

}  // namespace Rk
