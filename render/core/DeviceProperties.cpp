/*
 * Answers numbered device properties from the state's cache, then the manager's items, then a
 * table expanded at compile time from runs of ids, and last a default per type. The typed readers,
 * GetSettingById and LoadPropertyCache all go through GetDeviceProperty, which also applies an
 * override or checks whether the property applies. Those two rules read further properties through
 * the same getter, so calls nest. Cache entries answer only once LoadPropertyCache has filled
 * them, and then hide later changes in the manager until the next load. SetDeviceProperty writes
 * to the manager alone.
 */
#include "DeviceProperties.h"

#include <array>
#include <cstring>

#include "model/IDeviceModelMgr.h"

namespace Rk {

namespace {

// ---- The table ----------------------------------------------------------
// Runs of ids with one type and value pair; the telling rows are single-id
// runs. Kind 1 ids (1793-1887, 2305-2560) carry one value for both devices.
struct Run {
  // maxString counts bytes, so 64 stands for 32 UTF-16 units. Numbers come from mono or colour;
  // the two texts serve the type 6 rows.
  WORD first, last, type, maxString;
  DWORD mono, colour;
  const WCHAR* monoText;
  const WCHAR* colourText;
};

// A null text makes the table refuse a text read, while an empty literal is an answer in itself.
constexpr const WCHAR* kNoText = nullptr;

// Keep the runs in ascending id order without overlaps, because the binary search depends on it.
// To give one id its own value, split the run around it, as 263 does between 257-262 and 264-269.
// A new id must also lie inside one of kGroups to be found.
constexpr Run kRuns[] = {
    // 1-25: public device-mode items
    {1, 1, 6, 64, 0, 0, u"QV KTW M3050", u"QV KTW C3050"},
    {2, 2, 3, 0, 1025, 1025, kNoText, kNoText},
    {3, 3, 3, 0, 21040, 21040, kNoText, kNoText},
    {4, 4, 3, 0, 220, 220, kNoText, kNoText},
    {5, 5, 3, 0, 1384, 1384, kNoText, kNoText},
    {6, 6, 5, 0, 0, 0, kNoText, kNoText},
    {7, 7, 2, 0, 1, 1, kNoText, kNoText},  // orientation: portrait without the device mode's item
    {8, 11, 2, 0, 0, 0, kNoText, kNoText},
    {12, 12, 2, 0, 1, 1, kNoText, kNoText},
    {13, 13, 2, 0, 7, 7, kNoText, kNoText},  // paper source: automatic without the device mode's item
    {14, 15, 2, 0, 0, 0, kNoText, kNoText},
    {16, 16, 2, 0, 1, 1, kNoText, kNoText},
    {17, 17, 2, 0, 3, 3, kNoText, kNoText},
    {18, 18, 2, 0, 0, 0, kNoText, kNoText},
    {19, 19, 6, 64, 0, 0, u"", u""},
    {20, 21, 2, 0, 600, 300, kNoText, kNoText},
    {22, 25, 5, 0, 0, 0, kNoText, kNoText},
    // 257-483: private settings
    {257, 262, 3, 0, 0, 0, kNoText, kNoText},
    {263, 263, 3, 0, 100, 100, kNoText, kNoText},  // zoom percent: 100 without the model's item
    {264, 269, 3, 0, 0, 0, kNoText, kNoText},
    {270, 270, 3, 0, 1, 0, kNoText, kNoText},
    {271, 271, 3, 0, 1, 264, kNoText, kNoText},
    {272, 291, 3, 0, 0, 0, kNoText, kNoText},
    {292, 292, 8, 0, 2, 2, kNoText, kNoText},
    {293, 293, 3, 0, 2, 2, kNoText, kNoText},
    {294, 294, 3, 0, 0, 0, kNoText, kNoText},
    {295, 295, 3, 0, 1, 1, kNoText, kNoText},  // pages per sheet: 1 without an N-up setting
    {296, 329, 3, 0, 0, 0, kNoText, kNoText},
    {330, 330, 3, 0, 1, 1, kNoText, kNoText},
    {331, 337, 3, 0, 0, 0, kNoText, kNoText},
    {338, 338, 6, 18, 0, 0, u"", u""},
    {339, 339, 3, 0, 0, 0, kNoText, kNoText},
    {340, 340, 6, 18, 0, 0, u"", u""},
    {341, 345, 3, 0, 0, 0, kNoText, kNoText},
    {346, 346, 8, 0, 11, 11, kNoText, kNoText},
    {347, 374, 3, 0, 0, 0, kNoText, kNoText},
    {375, 375, 6, 258, 0, 0, u"", u""},
    {376, 453, 3, 0, 0, 0, kNoText, kNoText},
    {454, 454, 8, 0, 0, 0, kNoText, kNoText},
    {455, 455, 8, 0, 3, 3, kNoText, kNoText},
    {456, 466, 3, 0, 0, 0, kNoText, kNoText},
    {467, 467, 8, 0, 0, 0, kNoText, kNoText},
    {468, 483, 3, 0, 0, 0, kNoText, kNoText},
    // 1281-1376: flags (1307 and 1335 are read as 32-bit signed)
    {1281, 1306, 5, 0, 0, 0, kNoText, kNoText},
    {1307, 1307, 1, 0, 0, 0, kNoText, kNoText},
    {1308, 1334, 5, 0, 0, 0, kNoText, kNoText},
    {1335, 1335, 1, 0, 0, 0, kNoText, kNoText},
    {1336, 1376, 5, 0, 0, 0, kNoText, kNoText},
    // 1793-1887 (one block)
    {1793, 1804, 3, 0, 0, 0, kNoText, kNoText},
    // The fax sender's texts, in the sizes of the cover's fields.
    {1805, 1805, 6, 10, 0, 0, u"", u""},
    {1806, 1806, 6, 58, 0, 0, u"", u""},
    {1807, 1819, 3, 0, 0, 0, kNoText, kNoText},
    {1820, 1820, 6, 82, 0, 0, u"", u""},
    {1821, 1821, 6, 418, 0, 0, u"", u""},
    {1822, 1823, 6, 62, 0, 0, u"", u""},
    {1824, 1828, 3, 0, 0, 0, kNoText, kNoText},
    {1829, 1829, 6, 256, 0, 0, u"C:\\QVKTW\\", u"C:\\QVKTW\\"},
    {1830, 1830, 6, 258, 0, 0, u"", u""},
    {1831, 1831, 3, 0, 0, 0, kNoText, kNoText},
    {1832, 1833, 6, 258, 0, 0, u"", u""},
    {1834, 1887, 3, 0, 0, 0, kNoText, kNoText},
    // 2305-2560: flags (one block)
    {2305, 2560, 5, 0, 0, 0, kNoText, kNoText},
    // 4097-4371: options, 4097-4160 flags
    {4097, 4160, 5, 0, 0, 0, kNoText, kNoText},
    {4161, 4371, 1, 0, 0, 0, kNoText, kNoText},
    // 4609-4640: flags
    {4609, 4640, 5, 0, 0, 0, kNoText, kNoText},
    // 5121-5209
    {5121, 5201, 1, 0, 0, 0, kNoText, kNoText},
    {5202, 5202, 8, 0, 0, 0, kNoText, kNoText},
    {5203, 5209, 1, 0, 0, 0, kNoText, kNoText},
    // 5633-8220: the ids in use
    {5633, 5664, 1, 0, 0, 0, kNoText, kNoText},
    {8190, 8204, 5, 0, 0, 0, kNoText, kNoText},
    {8205, 8205, 5, 0, 16845060, 16908296, kNoText, kNoText},
    {8206, 8220, 5, 0, 0, 0, kNoText, kNoText},
};

constexpr size_t CountRunIds() {
  size_t n = 0;
  for (const Run& r : kRuns) n += size_t(r.last - r.first + 1);
  return n;
}
constexpr size_t kDescriptorCount = CountRunIds();
// Splitting a run leaves the count as it is; adding or dropping ids changes it, and the number in
// the test with it.
static_assert(kDescriptorCount == 1158, "the property table holds 1,158 ids");

constexpr std::array<PropertyDescriptor, kDescriptorCount> BuildTable() {
  std::array<PropertyDescriptor, kDescriptorCount> table{};
  size_t n = 0;
  // The inner counter is wider than the ids, so a run ending at 65535 would still finish; a WORD
  // would wrap to 0.
  for (const Run& r : kRuns)
    for (DWORD id = r.first; id <= r.last; ++id)
      table[n++] = {WORD(id), r.type, 0, r.maxString, r.mono, r.colour, r.monoText, r.colourText};
  return table;
}
constexpr auto kTable = BuildTable();

// The comparison is strict, so a duplicate id stops the build as well as a misplaced one.
constexpr bool TableIsSorted() {
  for (size_t i = 1; i < kTable.size(); ++i)
    if (kTable[i - 1].id >= kTable[i].id) return false;
  return true;
}
static_assert(TableIsSorted(), "runs in id order");

struct Group {
  WORD kind, first, last;
};
// In lookup order.
constexpr Group kGroups[] = {{0, 257, 303},   {0, 304, 351},   {0, 352, 399},   {0, 400, 447},   {0, 448, 483},
                             {0, 1281, 1376}, {1, 1793, 1887}, {1, 2305, 2560}, {2, 4097, 4371}, {2, 4609, 4640},
                             {2, 5121, 5209}, {2, 5633, 8220}, {0, 1, 25}};

// A range's first id is the base of its bit numbers, so moving the start shifts every mask in that
// range.
constexpr Group kFlagRanges[] = {{0, 1281, 1376}, {0, 2305, 2560}, {0, 4097, 4160}, {0, 4609, 4640}};

// The columns are used, id, type and value. With used at 0 the copied values answer nothing until
// they are filled. The last row's id 0 ends the loops over the cache, hence the extra element.
constexpr PropertyCacheEntry kCacheTemplate[kPropertyCacheSize + 1] = {
    {0, 455, 8, 3}, {0, 270, 8, 0}, {0, 454, 8, 0}, {0, 1335, 1, 0}, {0, 346, 8, 11}, {0, 20, 2, 600},
    {0, 21, 2, 600}, {0, 292, 8, 2}, {0, 17, 2, 3},  {0, 1307, 1, 0}, {0, 467, 8, 0}, {0, 0, 0, 0}};

// Static storage keeps the pointer handed out for a missing text valid after the call.
const WCHAR kEmptyText[1] = {0};

// Types 6 and 9 take the 8 bytes of a 64-bit pointer. A width of 0 marks an unknown type, for
// which GetDeviceProperty drops the descriptor.
DWORD WidthOfType(WORD type) {
  switch (type) {
    case 1: case 4: case 5: case 10: return 4;
    case 2: case 3: return 2;
    case 6: case 9: return 8;
    case 8: return 1;
    default: return 0;
  }
}

// Without a state the device counts as colour, so the colour column is read.
bool IsMonochrome(const PropertyState* state) { return state && state->deviceKind == 1; }

// Width 0 writes nothing, and the cap at 4 keeps the copy inside number. For example 1200 (0x04B0)
// at width 2 writes B0 04.
void WriteNumber(void* value, DWORD number, DWORD width) {
  if (!value) return;
  if (width > 4) width = 4;
  std::memcpy(value, &number, width);  // little-endian: the low bytes
}

// Copies the pointer and not the characters, so value needs room for a whole pointer and the text
// stays with its owner.
void WritePointer(void* value, const WCHAR* text) {
  if (value) std::memcpy(value, &text, sizeof text);
}

bool InRange(WORD id, WORD first, WORD last) { return id >= first && id <= last; }

// Status 16 for ids that take no table value.
bool GetTablePropertyValue(WORD id, PropertyState* state, const PropertyDescriptor* d, WORD type, DWORD width,
                           void* value, DWORD* reportedSize) {
  // These ids do have rows, but only their type is used; the value is left to GetPropertyDefault.
  if (!d || id == 14 || InRange(id, 392, 403)) return false;
  const bool mono = IsMonochrome(state);
  // 311 takes its row only while that equals the row of 310 for the same device. Both rows hold 0,
  // so the test passes.
  if (id == 311) {
    const PropertyDescriptor* d310 = LookupPropertyDescriptor(310);
    if (!d310 || (mono ? d->mono != d310->mono : d->colour != d310->colour)) return false;
  }
  // Flag ids answer with their bit instead of the row's number, the same for both devices and
  // whatever type is asked.
  if (IsFlagProperty(id)) {
    WriteNumber(value, GetFlagPropertyMask(id), 4);
    *reportedSize = 0;
    return true;
  }
  if (type == 6) {
    const WCHAR* text = mono ? d->monoText : d->colourText;
    if (!text) return false;
    WritePointer(value, text);
    // The reported size is in bytes with the terminator: the 12 characters of id 1's colour text
    // give 12 * 2 + 2 = 26.
    const DWORD limit = d->maxString / 2;
    DWORD n = 0;
    while (n < limit && text[n]) ++n;
    *reportedSize = n * 2 + 2;
    return true;
  }
  if (type == 9) return false;
  WriteNumber(value, mono ? d->mono : d->colour, width);
  *reportedSize = 0;
  return true;
}

// Goes back into GetDeviceProperty from inside its own post-rules. The nesting ends because the
// ids read this way (20, 270, 271, 293 and 336) have no condition or override themselves; giving
// them one could make the calls circle.
bool ReadUShortProperty(PropertyState* state, WORD id, WORD* out) {
  WORD type = 3;
  DWORD size = 2;
  WORD v = 0;
  if ((GetDeviceProperty(id, state, &type, &size, &v) & 0xFFFF) != kPropertyFound) return false;
  *out = v;
  return true;
}

// 346 survives only where 20 reads 600: the monochrome row's 600 leaves it at 11, the colour row's
// 300 turns it to 0. A failed read leaves the value as it was. Both writes are four bytes wide, so
// value must have room for a DWORD.
void ApplyPropertyOverride(WORD id, PropertyState* state, void* value) {
  if (id == 346) {
    WORD r = 0;
    if (ReadUShortProperty(state, 20, &r) && r != 600) WriteNumber(value, 0, 4);
  } else if (id == 8205) {
    WORD v = 0;
    if (ReadUShortProperty(state, 336, &v) && v == 1) WriteNumber(value, 0x01010802, 4);
  }
}

// None when the id has no setting default.
bool GetSettingDefault(WORD id, ULONG_PTR* out) {
  // The list covers the same ids that IsPropertyApplicable puts conditions on. A new condition
  // without an entry here makes GetSettingById answer kSettingUnavailable instead of 0.
  if (id == 273 || InRange(id, 392, 400) || id == 1303 || id == 1304 || id == 1307 || id == 1308 || id == 1311 ||
      id == 1317 || id == 1318 || InRange(id, 274, 288) || id == 291 || id == 454 || id == 1832 || id == 1833) {
    *out = 0;
    return true;
  }
  return false;
}

}  // namespace

const PropertyDescriptor* LookupPropertyDescriptor(WORD id) {
  for (const Group& g : kGroups) {
    if (!InRange(id, g.first, g.last)) continue;
    size_t lo = 0, hi = kTable.size();
    while (lo < hi) {
      const size_t mid = (lo + hi) / 2;
      if (kTable[mid].id < id) lo = mid + 1;
      else hi = mid;
    }
    // The search stops at the first id not below the asked one, so holes need this check: 6000
    // lies in the group 5633-8220 but lands on 8190 and gives null.
    if (lo < kTable.size() && kTable[lo].id == id) return &kTable[lo];
    return nullptr;
  }
  return nullptr;
}

DWORD PropertyDescriptorCount() { return DWORD(kTable.size()); }

bool IsFlagProperty(WORD id) {
  for (const Group& r : kFlagRanges)
    if (InRange(id, r.first, r.last)) return true;
  return false;
}

// 1312 is 31 past 1281 and gives 0x80000000; 1313 is 32 past it and starts again at 1.
DWORD GetFlagPropertyMask(WORD id) {
  for (const Group& r : kFlagRanges)
    if (InRange(id, r.first, r.last)) return DWORD(1) << ((id - r.first) % 32);
  return 0;
}

// Serves GetDeviceProperty twice: as the last source of a value, and to overwrite a value that
// does not apply. Types 6 and 9 have no default, which is what makes a text that does not apply
// unavailable.
bool GetPropertyDefault(WORD id, void* value, WORD type, DWORD width) {
  if (id == 270) {
    WriteNumber(value, 1, 2);
    return true;
  }
  // Neither id lies in a group, so without a manager item this is where their value comes from.
  if (id == 29244 || id == 29245) {
    WriteNumber(value, 10000, width ? width : 4);
    return true;
  }
  switch (type) {
    case 1: case 4: case 5: case 7: case 10: WriteNumber(value, 0, 4); return true;
    case 2: case 3: WriteNumber(value, 0, 2); return true;
    case 8: WriteNumber(value, 0, 1); return true;
    default: return false;
  }
}

int IsPropertyApplicable(WORD id, PropertyState* state) {
  // Both lambdas set ok to -1 when their read fails. That outweighs applies at the end, so a
  // negated isMono cannot turn a failed read into a yes.
  auto is293 = [&](int& ok) {
    WORD v = 0;
    if (!ReadUShortProperty(state, 293, &v)) return ok = -1, false;
    return v == 2 || v == 4;
  };
  auto isMono = [&](int& ok) {
    WORD v = 0;
    if (!ReadUShortProperty(state, 270, &v)) return ok = -1, false;
    return v == 1;
  };
  int ok = 1;
  bool applies = true;
  if (InRange(id, 273, 277) || InRange(id, 282, 288) || id == 1303 || id == 1304 || id == 1832 || id == 1833) {
    applies = is293(ok);
  } else if (InRange(id, 278, 281) || id == 291) {
    applies = !isMono(ok);
    // 293 is read only when 270 could be read and was not 1.
    if (ok == 1 && applies) applies = is293(ok);
  } else if (InRange(id, 392, 400) || id == 1317) {
    applies = !isMono(ok);
  } else if (id == 454 || id == 1308 || id == 1311 || id == 1318) {
    applies = isMono(ok);
  } else if (id == 1307) {
    // Only the low byte counts: the colour row's 264 is 0x108 and passes, the monochrome row's 1
    // does not.
    WORD v = 0;
    if (!ReadUShortProperty(state, 271, &v)) ok = -1;
    else applies = (v & 0xFF) == 8;
  }
  if (ok < 0) return -1;
  return applies ? 1 : 0;
}

// A null state is accepted and means no cache, no manager and a colour device. When the property
// is unavailable, type and size stay as the caller set them, but value may already have been
// written.
DWORD GetDeviceProperty(WORD id, PropertyState* state, WORD* type, DWORD* size, void* value) {
  const WORD askedType = type ? *type : 0;
  const DWORD askedSize = size ? *size : 0;

  // 1. The cache.
  if (id != 0 && state) {
    // Entries went through the post-rules when they were filled, so a hit returns at once. The
    // used field decides, not the flag in the state.
    for (const PropertyCacheEntry* e = state->cache; e->id != 0; ++e) {
      if (e->used != 1 || e->id != id) continue;
      // An asked size of 1 to 4 wins over the entry's own width, and the type then becomes 3.
      // Other sizes, 0 included, take the entry's type and width.
      if (askedSize >= 1 && askedSize <= 4) {
        WriteNumber(value, e->value, askedSize);
        if (type) *type = 3;
      } else {
        const DWORD width = e->type == 2 || e->type == 3 ? 2 : e->type == 8 ? 1 : 4;
        WriteNumber(value, e->value, width);
        if (type) *type = e->type;
        if (size) *size = width;
      }
      return kPropertyFound;
    }
  }

  // 2. The descriptor.
  const PropertyDescriptor* d = LookupPropertyDescriptor(id);
  WORD useType = 3;
  DWORD width = 0;
  if (d) {
    useType = d->typeOverride ? d->typeOverride : d->type;
    width = WidthOfType(useType);
    if (!width) d = nullptr;
  }
  // Where the table has a row, the caller's type counts only together with a size. Asking 330 as
  // type 1 with size 0 still gives type 3 and two bytes.
  if (askedType && askedSize > 0) {
    useType = askedType;
    width = askedSize;
  } else if (!d && askedType) {
    useType = askedType;
    width = WidthOfType(askedType);
  } else if (!d) {
    useType = 3;
    width = 0;
  }

  // 3. By type: the manager's item, the table, the default.
  DWORD reported = width;
  Qvpf::IDeviceModelMgr* manager = state ? state->manager : nullptr;
  const DEVMODEW* devmode = state ? state->devmode : nullptr;
  const DWORD devmodeSize = state ? state->devmodeSize : 0;
  if (useType == 6) {
    PCWSTR text = nullptr;
    if (manager && SUCCEEDED(manager->GetItemTextPointer(devmode, devmodeSize, id, &text)) && text) {
      WritePointer(value, text);
    } else {
      // The empty text goes in first, so value holds a readable pointer even when neither the
      // table nor the defaults supply one. Its size of 2 is the terminator.
      WritePointer(value, kEmptyText);
      reported = 2;
      if (!GetTablePropertyValue(id, state, d, useType, width, value, &reported))
        GetPropertyDefault(id, value, useType, width);
    }
  } else if (useType == 9) {
    if (value && width) std::memset(value, 0, width);
  } else {
    LONG number = 0;
    if (manager && SUCCEEDED(manager->GetItemInteger(devmode, devmodeSize, id, &number))) {
      // The low bytes keep small negative numbers intact: -2 at width 2 is written as FE FF, again
      // -2 in a SHORT.
      WriteNumber(value, DWORD(number), width < 4 ? width : 4);
    } else if (!GetTablePropertyValue(id, state, d, useType, width, value, &reported)) {
      GetPropertyDefault(id, value, useType, width);
    }
  }

  // 4. Post-rules.
  if (id == 346 || id == 8205) {
    ApplyPropertyOverride(id, state, value);
  } else if (IsPropertyApplicable(id, state) != 1) {
    // 5. A property that does not apply and has no default is unavailable.
    if (!GetPropertyDefault(id, value, useType, width)) return kPropertyUnavailable;
  }
  if (type) *type = useType;
  if (size) *size = reported;
  return kPropertyFound;
}

// 0 also stands for an unavailable property; a caller that must tell the two apart needs the
// status of GetDeviceProperty.
LONG GetDevicePropertyInt(PropertyState* state, WORD id) {
  WORD type = 1;
  DWORD size = 4;
  LONG v = 0;
  return (GetDeviceProperty(id, state, &type, &size, &v) & 0xFFFF) == kPropertyFound ? v : 0;
}

SHORT GetDevicePropertyShort(PropertyState* state, WORD id) {
  WORD type = 2;
  DWORD size = 2;
  SHORT v = 0;
  return (GetDeviceProperty(id, state, &type, &size, &v) & 0xFFFF) == kPropertyFound ? v : 0;
}

WORD GetDevicePropertyUShort(PropertyState* state, WORD id) {
  WORD type = 3;
  DWORD size = 2;
  WORD v = 0;
  return (GetDeviceProperty(id, state, &type, &size, &v) & 0xFFFF) == kPropertyFound ? v : 0;
}

ULONGLONG GetDevicePropertyTyped(PropertyState* state, WORD id, WORD type) {
  DWORD size = 0;
  switch (type) {
    case 1: case 4: case 5: size = 4; break;
    case 2: case 3: size = 2; break;
    case 6: size = 0; break;
    case 8: size = 1; break;
    default: return 0;
  }
  // Narrower writes leave the upper bytes alone, so v must start at 0. A -2 read as type 1
  // therefore returns 0xFFFFFFFE without sign extension.
  ULONGLONG v = 0;
  WORD t = type;
  if ((GetDeviceProperty(id, state, &t, &size, &v) & 0xFFFF) != kPropertyFound) return 0;
  return v;
}

ULONG_PTR GetSettingById(PropertyState* state, WORD id, WORD type, DWORD size) {
  ULONGLONG v = 0;
  WORD t = type;
  DWORD s = size;
  if ((GetDeviceProperty(id, state, &t, &s, &v) & 0xFFFF) != kPropertyFound) return kSettingUnavailable;
  if (id == 346 || id == 8205) {
    ApplyPropertyOverride(id, state, &v);
    return ULONG_PTR(v);
  }
  // The getter hides a property that does not apply behind its default, so the condition is asked
  // again here. An inapplicable text such as 1832 does not get this far, as the getter has already
  // refused it.
  const int applies = IsPropertyApplicable(id, state);
  if (applies == 1) return ULONG_PTR(v);
  if (applies < 0) return kSettingUnavailable;
  ULONG_PTR def = 0;
  return GetSettingDefault(id, &def) ? def : kSettingUnavailable;
}

// The cache is not updated, so a new value for a filled id such as 20 shows only after
// LoadPropertyCache runs again.
DWORD SetDeviceProperty(WORD id, PropertyState* state, const DWORD* value) {
  const PropertyDescriptor* d = LookupPropertyDescriptor(id);
  if (!d) return kPropertyUnavailable;
  const WORD type = d->typeOverride ? d->typeOverride : d->type;
  // Texts and blocks report success although nothing is stored.
  if (type == 6 || type == 9) return kPropertyFound;
  if (!state || !state->manager || !value) return kPropertyUnavailable;
  // The state keeps the device mode const for the reads while the setter takes it mutable, so the
  // object behind the pointer must be writable.
  return SUCCEEDED(state->manager->SetItemInteger(const_cast<DEVMODEW*>(state->devmode), state->devmodeSize, id,
                                                  LONG(*value)))
             ? kPropertyFound
             : kPropertyUnavailable;
}

void LoadPropertyCache(PropertyState* state, bool fill) {
  if (!state) return;
  // Resetting first marks the entries unused, so the reads below reach the real sources and not
  // the old cache.
  std::memcpy(state->cache, kCacheTemplate, sizeof kCacheTemplate);
  state->flags &= ~kPropertyCacheLoaded;
  if (!fill) return;
  // Entries filled earlier in the loop already answer: the condition of 454 reads 270, which
  // stands before it. None of the cached ids is a text, so a DWORD holds each value.
  for (PropertyCacheEntry* e = state->cache; e->id != 0; ++e) {
    WORD type = 0;
    DWORD size = 0;
    DWORD v = 0;
    if ((GetDeviceProperty(e->id, state, &type, &size, &v) & 0xFFFF) == kPropertyFound) {
      e->used = 1;
      e->value = v;
    }
  }
  state->flags |= kPropertyCacheLoaded;
}

int CodePageToWideString(UINT codePage, WCHAR* buffer, const char* text, int characters) {
  if (!buffer || !text) return 0;
  if (characters <= 0) characters = int(std::strlen(text)) + 1;
  buffer[0] = 0;
  const UINT cp = codePage == 0 ? CP_ACP : codePage;
  const int length = int(std::strlen(text));
  if (length == 0) return 0;
  // Convert whole characters only, as many as fit before the terminator.
  int written = MultiByteToWideChar(cp, 0, text, length, buffer, characters - 1);
  // The conversion returns 0 when the result does not fit, so bytes are dropped from the end until
  // it does. Five bytes holding two double-byte characters and a letter, with room for 2, fail at
  // 5 and succeed at 4.
  if (written <= 0) {
    int n = length;
    while (n > 0 && written <= 0) {
      --n;
      written = n ? MultiByteToWideChar(cp, 0, text, n, buffer, characters - 1) : 0;
    }
  }
  if (written < 0) written = 0;
  buffer[written] = 0;
  return written;
}

bool AnsiToWideString(WCHAR* buffer, const char* text, int characters) {
  if (!buffer || !text) return false;
  if (characters <= 0) characters = int(std::strlen(text)) + 1;
  // The converter returns 0 for an empty text too, which counts as success here.
  return CodePageToWideString(0, buffer, text, characters) > 0 || text[0] == 0;
}

}  // namespace Rk
