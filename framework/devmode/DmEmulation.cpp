/*
 * Translates devmode values from Windows numbers to driver numbers by tables that the "DME,1"
 * section of a .cfg file can alter. DmeOpen copies the built-in tables into a new handle and lays
 * the file's lines over them; the handle then belongs to the caller until DmeClose. The mapping
 * calls only read it: DmeMapToDriverValue looks up one value, DmeMapDevmode applies it to collate,
 * bin and media type, and DmeAdjustFields works out which dmFields bits to report. The built-in
 * tables are shared by all handles and never change once made.
 */
#include "devmode/DmEmulation.h"

#include <new>
#include <string>
#include <string_view>

namespace Qvpf {

namespace {

// The name is the part of a key after the field and its dot; the value is the driver's number for
// it.
struct NamedValue {
  const WCHAR* name;
  DWORD value;
};

// Here the driver value is a dmFields bit, and the number in the file is a command for
// DmeAdjustFields: "fields.COPIES=1" clears 0x100 and "fields.COPIES=2" sets it.
const NamedValue kFieldBits[] = {
    {u"ORIENTATION", 0x1},        {u"PAPERSIZE", 0x2},        {u"PAPERLENGTH", 0x4},    {u"PAPERWIDTH", 0x8},
    {u"SCALE", 0x10},             {u"COPIES", 0x100},         {u"DEFAULTSOURCE", 0x200}, {u"PRINTQUALITY", 0x400},
    {u"COLOR", 0x800},            {u"DUPLEX", 0x1000},        {u"YRESOLUTION", 0x2000}, {u"TTOPTION", 0x4000},
    {u"COLLATE", 0x8000},         {u"FORMNAME", 0x10000},     {u"ICMMETHOD", 0x800000}, {u"ICMINTENT", 0x1000000},
    {u"MEDIATYPE", 0x2000000},    {u"DITHERTYPE", 0x4000000}};

const NamedValue kCollateValues[] = {{u"COLLATE_TRUE", 1}, {u"COLLATE_FALSE", 0}};

const NamedValue kBinValues[] = {
    {u"AUTO", 7},           {u"TRAY1", 1},          {u"TRAY2", 3},           {u"TRAY3", 2},
    {u"TRAY4", 257},        {u"PRINTER", 259},      {u"MANUAL", 4},          {u"MANUAL_CONFIRM", 260},
    {u"LARGECAPACITY", 11}, {u"LARGECAPACITY2", 268}, {u"TRAY3_LARGE", 261}, {u"TRAY4_LARGE", 262},
    {u"INTERPORSER", 264},  {u"TRAY2-1", 265},      {u"TRAY2-2", 266},       {u"TRAY2-3", 267},
    {u"TRAY1_LCASSETTE", 269}, {u"TRAY2_LCASSETTE", 270}, {u"TRAY1_LARGE", 272}, {u"TRAY2_LARGE", 271}};

const NamedValue kMediaValues[] = {{u"PAPER_NORMAL", 513},  {u"PAPER_THICK", 514},   {u"PAPER_SUPERTHICK", 515},
                                   {u"PAPER_OHP", 516},     {u"PAPER_DEFINE1", 526}, {u"PAPER_DEFINE2", 527},
                                   {u"PAPER_DEFINE3", 528}, {u"PAPER_DEFINE4", 529}, {u"PAPER_DEFINE5", 530}};

// Built-in lists, driver value <- Windows value.
const DmeMapping kDefaultBinList[] = {
    {7, 7, 0},     {1, 14, 1},    {1, 8, 1},     {1, 9, 1},     {3, 3, 0},     {2, 2, 0},     {257, 257, 0},
    {259, 259, 0}, {4, 4, 0},     {4, 5, 1},     {4, 6, 1},     {4, 11, 1},    {4, 10, 1},    {260, 260, 0},
    {11, 11, 0},   {268, 268, 0}, {261, 261, 0}, {262, 262, 0}, {264, 264, 0}, {265, 265, 0}, {266, 266, 0},
    {267, 267, 0}, {269, 269, 0}, {270, 270, 0}, {272, 272, 0}, {271, 271, 0}};
// Row order matters, because a lookup takes the first match: Windows value 2 stands in two rows
// and gives 515.
const DmeMapping kDefaultMediaList[] = {{513, 1, 1},  {514, 3, 1},  {515, 2, 1},  {516, 2, 1}, {526, 13, 1},
                                        {527, 14, 1}, {528, 15, 1}, {529, 16, 1}, {530, 17, 1}};

// Says which lines of the section a field listens to. A setting whose reads flag is false is
// ignored even if the file has it.
struct FieldInfo {
  WORD id;
  const WCHAR* name;
  bool readsMerge, readsMode, readsDefault, readsWindowsValue;
  const NamedValue* values;
  size_t valueCount;
  bool everyLine;  // each matching line adds a mapping (else the last one sets a value)
};

template <size_t N>
constexpr size_t Count(const NamedValue (&)[N]) {
  return N;
}

// Rows must stand in the order of the DME_ record indexes: row r fills fields[r], which other code
// reaches as fields[DME_BIN] and the like.
const FieldInfo kFields[DME_FIELD_COUNT] = {
    {DME_ID_FIELDS, u"fields", false, false, false, false, kFieldBits, Count(kFieldBits), false},
    {DME_ID_COLLATE, u"collate", true, false, true, false, kCollateValues, Count(kCollateValues), false},
    {DME_ID_RESOLUTION, u"resolution", true, true, true, false, nullptr, 0, false},
    {DME_ID_BIN, u"bin", true, false, true, true, kBinValues, Count(kBinValues), true},
    {DME_ID_MEDIA, u"media", true, false, true, true, kMediaValues, Count(kMediaValues), true},
    {DME_ID_COLOR, u"color", false, true, false, false, nullptr, 0, false},
};

const FieldInfo* InfoOf(WORD id) {
  for (const auto& f : kFields)
    if (f.id == id) return &f;
  return nullptr;
}

using Lines = std::vector<std::u16string>;

// Folds A to Z alone, so key comparison does not depend on the locale.
char16_t FoldAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; }

// Decimal digits, or "0x"/"0X" and hex digits; nothing else, no sign.
bool DmeParseNumber(std::u16string_view text, DWORD* value) {
  int base = 10;
  // A bare "0x" is too short for the prefix, stays decimal and then fails on the x.
  if (text.size() > 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return false;
  uint64_t v = 0;
  for (char16_t c : text) {
    int d = -1;
    if (c >= u'0' && c <= u'9') d = c - u'0';
    else if (base == 16 && c >= u'a' && c <= u'f') d = c - u'a' + 10;
    else if (base == 16 && c >= u'A' && c <= u'F') d = c - u'A' + 10;
    if (d < 0) return false;
    v = v * uint64_t(base) + uint64_t(d);
    // Checked after each digit, so v is at most 32 bits wide before the next multiplication and
    // the 64-bit sum cannot wrap, however long the text.
    if (v > 0xFFFFFFFFull) return false;
  }
  *value = DWORD(v);
  return true;
}

// "bin" and "TRAY2" give "bin.TRAY2=". The closing equals sign keeps this key from also matching
// "bin.TRAY2-1=".
std::u16string DmeFormatKey(const WCHAR* field, const WCHAR* name) {
  return std::u16string(field) + u"." + name + u"=";
}

// The next line at or after 1-based `position` that starts with `key`
// (case-insensitively) and is longer than it: its position, or 0.
size_t FindMultiSzEntryByPrefix(const Lines& lines, size_t position, std::u16string_view key, std::u16string* text) {
  // Position 0 is treated as 1. To go on after a hit, callers pass the returned position plus one.
  for (size_t i = position ? position - 1 : 0; i < lines.size(); ++i) {
    const std::u16string& line = lines[i];
    // A line with nothing after the key counts as absent, so it neither sets a value nor hides an
    // earlier line.
    if (line.size() <= key.size()) continue;
    bool match = true;
    for (size_t k = 0; k < key.size() && match; ++k) match = FoldAscii(line[k]) == FoldAscii(key[k]);
    if (!match) continue;
    if (text) *text = line.substr(key.size());
    return i + 1;
  }
  return 0;
}

// The number of the last line with this key, when it is a number.
bool LastNumber(const Lines& lines, const std::u16string& key, DWORD* value) {
  std::u16string text, last;
  bool found = false;
  for (size_t pos = FindMultiSzEntryByPrefix(lines, 1, key, &text); pos;
       pos = FindMultiSzEntryByPrefix(lines, pos + 1, key, &text)) {
    // Kept without parsing: if "7" is followed by "abc" for the same key, the result is false,
    // with no return to the 7.
    last = text;
    found = true;
  }
  return found && DmeParseNumber(last, value);
}

// Returns 2 when at least one setting was read, 1 when none was, or an error for an unknown id.
// ReadSection marks the field as changed on 2.
int DmeReadFieldSettings(WORD id, const Lines& lines, DmeField* record) {
  const FieldInfo* info = InfoOf(id);
  if (!info) return DME_E_UNKNOWN_FIELD;
  struct {
    bool reads;
    const WCHAR* name;
    SHORT* slot;
  } settings[] = {{info->readsMerge, u"merge", &record->merge},
                  {info->readsMode, u"mode", &record->mode},
                  {info->readsDefault, u"default", &record->defaultValue},
                  {info->readsWindowsValue, u"WindowsValue", &record->windowsValue}};
  int result = 1;
  for (const auto& s : settings) {
    DWORD v = 0;
    // The number is cut to 16 bits and stored signed, so 65535 in the file becomes -1. Without a
    // usable line the slot keeps its initial value.
    if (s.reads && LastNumber(lines, DmeFormatKey(info->name, s.name), &v)) {
      *s.slot = SHORT(WORD(v));
      result = 2;
    }
  }
  return result;
}

// The Windows value is the key: an entry that has it is rewritten instead of doubled, so a later
// line wins. With the entry 7 to 7 in the list, "bin.TRAY1=7" turns it into driver value 1 for
// Windows value 7 and marks it changed. Returns 0 only when memory runs out.
int DmeAddValueMapping(DWORD driverValue, DWORD windowsValue, std::vector<DmeMapping>* list) {
  for (auto& m : *list) {
    if (m.windowsValue == windowsValue) {
      m.driverValue = driverValue;
      m.changed = driverValue != windowsValue;
      return 1;
    }
  }
  try {
    list->push_back({driverValue, windowsValue, BYTE(driverValue != windowsValue)});
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return 1;
}

// Returns 2 if a line took effect, otherwise 1. A line whose text is no number is skipped without
// an error.
int DmeReadValueMappings(WORD id, const Lines& lines, std::vector<DmeMapping>* list) {
  const FieldInfo* info = InfoOf(id);
  if (!info) return DME_E_UNKNOWN_FIELD;
  int result = 1;
  for (size_t i = 0; i < info->valueCount; ++i) {
    const NamedValue& named = info->values[i];
    std::u16string key = DmeFormatKey(info->name, named.name);
    // For these fields the driver value is the key and its Windows value is replaced, so the list
    // never grows. "collate.COLLATE_TRUE=0" turns the entry {1, 1, 0} into {1, 0, 1}.
    if (!info->everyLine) {
      DWORD n = 0;
      if (!LastNumber(lines, key, &n)) continue;
      for (auto& m : *list) {
        if (m.driverValue == named.value) {
          m.windowsValue = n;
          m.changed = m.driverValue != n;
          result = 2;
          break;
        }
      }
      continue;
    }
    std::u16string text;
    // Several Windows values may lead to one driver value, so every line with the key counts:
    // "bin.TRAY1=14" and "bin.TRAY1=8" both map to 1.
    for (size_t pos = FindMultiSzEntryByPrefix(lines, 1, key, &text); pos;
         pos = FindMultiSzEntryByPrefix(lines, pos + 1, key, &text)) {
      DWORD n = 0;
      if (DmeParseNumber(text, &n) && DmeAddValueMapping(named.value, n, list)) result = 2;
    }
  }
  return result;
}

// Bin and media alone have such lists. On false, also after a failed allocation, the caller keeps
// the mappings it had.
bool DmeGetDefaultMappings(WORD id, std::vector<DmeMapping>* list) {
  try {
    if (id == DME_ID_BIN) {
      list->assign(std::begin(kDefaultBinList), std::end(kDefaultBinList));
      return true;
    }
    if (id == DME_ID_MEDIA) {
      list->assign(std::begin(kDefaultMediaList), std::end(kDefaultMediaList));
      return true;
    }
  } catch (const std::bad_alloc&) {
  }
  return false;
}

// The fields as no file has changed them, made once: every open starts from
// a copy (building the lists entry by entry cost as much as reading a small
// section).
const DmeHandle& InitialFieldTables() {
  static const DmeHandle tables = [] {
    DmeHandle made;
    DmeHandle* h = &made;
    // -1 stands exactly where kFields says the field does not read that setting. Media starts with
    // merge 0, unlike bin, so its bit is cleared unless the file says "media.merge=1".
    struct Initial {
      SHORT merge, defaultValue, mode, windowsValue;
    } const initial[DME_FIELD_COUNT] = {
        {-1, -1, -1, -1}, {1, 0, -1, -1}, {1, 0, 0, -1}, {1, 0, -1, 0}, {0, 0, -1, 0}, {-1, -1, 0, -1}};
    for (int r = 0; r < DME_FIELD_COUNT; ++r) {
      DmeField& f = h->fields[r];
      const FieldInfo& info = kFields[r];
      f.id = info.id;
      f.changed = 0;
      f.merge = initial[r].merge;
      f.defaultValue = initial[r].defaultValue;
      f.mode = initial[r].mode;
      f.windowsValue = initial[r].windowsValue;
    }
    // A Windows value of 0 is neither of the two commands DmeAdjustFields knows, so an unmentioned
    // bit passes through as it came.
    for (const auto& b : kFieldBits) h->fields[DME_FIELDS].mappings.push_back({b.value, 0, 1});
    h->fields[DME_COLLATE].mappings = {{0, 0, 0}, {1, 1, 0}};
    // Bin and media begin as identity lists with nothing marked changed; values pass unaltered
    // until the file says otherwise.
    for (const auto& b : kBinValues) h->fields[DME_BIN].mappings.push_back({b.value, b.value, 0});
    for (const auto& m : kMediaValues) h->fields[DME_MEDIA].mappings.push_back({m.value, m.value, 0});
    return made;
  }();
  return tables;
}

// Copies the mapping vectors too, since ReadSection edits them in place. The copy can throw
// std::bad_alloc, which DmeOpen catches.
void DmeInitFieldTables(DmeHandle* h) {
  const DmeHandle& initial = InitialFieldTables();
  for (int r = 0; r < DME_FIELD_COUNT; ++r) h->fields[r] = initial.fields[r];
}

// Size of the file in bytes; false for a missing file or a folder.
bool GetFileSizeByPath(const WCHAR* path, uint64_t* size) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(path, GetFileExInfoStandard, &data)) return false;
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return false;
  *size = (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  return true;
}

// Empty strings are dropped, and a last string without its NUL is still kept.
Lines SplitMultiSz(const std::vector<WCHAR>& buf, DWORD n) {
  Lines out;
  std::u16string cur;
  for (DWORD i = 0; i < n && i < buf.size(); ++i) {
    if (buf[i]) {
      cur += buf[i];
    } else {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

// A .cfg file beyond this size is no settings file; it is not read.
constexpr uint64_t kMaxCfgSize = 16u << 20;

// Reads a double-NUL list with a buffer of `size` characters, growing it if
// the answer was cut short. False when nothing could be read.
template <typename Read>
bool ReadList(DWORD size, Read read, Lines* lines) {
  // The buffer doubles after each cut answer, so the fourth and last try has eight times the first
  // size.
  for (int attempt = 0; attempt < 4; ++attempt) {
    std::vector<WCHAR> buf(size, 0);
    DWORD n = read(buf.data(), size);
    if (n == 0) return false;
    // The profile functions return size minus 2 when they cut a list short. With 100 characters a
    // cut answer is 98, and 98 + 2 is not below 100, so it is read again with 200. From 2^26
    // characters on, the answer is taken as it is.
    if (n + 2 < size || size >= (1u << 26)) {
      *lines = SplitMultiSz(buf, n);
      return true;
    }
    size *= 2;
  }
  return false;
}

bool IniHasSection(const Lines& names, std::u16string_view section) {
  for (const auto& n : names) {
    if (n.size() != section.size()) continue;
    bool same = true;
    for (size_t i = 0; i < n.size() && same; ++i) same = FoldAscii(n[i]) == FoldAscii(section[i]);
    if (same) return true;
  }
  return false;
}

void ReadSection(DmeHandle* h, const WCHAR* path, DWORD bufferSize) {
  WCHAR name[16];
  swprintf(name, 16, u"%s,%d", u"DME", 1);
  const std::u16string section = name;
  Lines names;
  // The names are read first because the section call returns 0 both for an absent section and for
  // an empty one; sectionFound must be set for the empty one too.
  if (!ReadList(bufferSize, [&](WCHAR* b, DWORD s) { return GetPrivateProfileSectionNamesW(b, s, path); }, &names) ||
      !IniHasSection(names, section))
    return;
  h->sectionFound = 1;
  Lines lines;
  if (!ReadList(bufferSize, [&](WCHAR* b, DWORD s) { return GetPrivateProfileSectionW(section.c_str(), b, s, path); },
                &lines))
    return;
  // The order inside the loop matters. Settings come first because WindowsValue=1 swaps in the
  // built-in Windows list, and the file's own mapping lines must then be laid over that list, not
  // be thrown away by the swap.
  for (int r = 0; r < DME_FIELD_COUNT; ++r) {
    DmeField& f = h->fields[r];
    if (DmeReadFieldSettings(f.id, lines, &f) == 2) f.changed = 1;
    if (f.windowsValue == 1) {
      std::vector<DmeMapping> list;
      if (DmeGetDefaultMappings(f.id, &list)) f.mappings.swap(list);
    }
    if (DmeReadValueMappings(f.id, lines, &f.mappings) == 2) f.changed = 1;
  }
  DWORD mode = 0;
  // Only the low byte is kept, so 257 is stored as 1.
  if (LastNumber(lines, u"formdb.mode=", &mode)) h->formDbMode = BYTE(mode & 0xFF);
}

}  // namespace

const WCHAR* DmeGetFieldName(WORD id) {
  const FieldInfo* info = InfoOf(id);
  return info ? info->name : nullptr;
}

// Returns null for a null or empty path, a missing file, a folder or lack of memory. A file
// without the section still gives a handle, with the initial tables and sectionFound not set by
// ReadSection.
DmeHandle* DmeOpen(const WCHAR* cfgPath) {
  uint64_t size = 0;
  if (!cfgPath || !*cfgPath || !GetFileSizeByPath(cfgPath, &size)) return nullptr;
  DmeHandle* h = new (std::nothrow) DmeHandle;
  if (!h) return nullptr;
  try {
    DmeInitFieldTables(h);
    // A file over the limit is treated like one without the section. The limit also keeps the size
    // within a DWORD, and the added 1 gives an empty file a buffer that is not zero long.
    if (size <= kMaxCfgSize) ReadSection(h, cfgPath, DWORD(size) + 1);
  } catch (const std::bad_alloc&) {
    delete h;
    return nullptr;
  }
  return h;
}

// Clears the caller's pointer, so closing the same variable twice does nothing the second time.
void DmeClose(DmeHandle** handle) {
  if (!handle) return;
  delete *handle;
  *handle = nullptr;
}

// Changed entries are searched before the rest, so a mapping from the file beats an identity entry
// for the same Windows value. After "collate.COLLATE_TRUE=0" the list is {0, 0, 0}, {1, 0, 1}, and
// 0 gives 1 although the other entry comes first. With no match a nonzero default is returned,
// else the value itself: 15 stays 15 with default 0 and becomes 7 with default 7.
int DmeMapToDriverValue(const DmeField* record, DWORD windowsValue, DWORD* driverValue) {
  if (!record || !driverValue || record->mappings.empty()) return DME_E_ARGUMENT;
  for (const auto& m : record->mappings) {
    if (m.changed && m.windowsValue == windowsValue) {
      *driverValue = m.driverValue;
      return DME_OK;
    }
  }
  for (const auto& m : record->mappings) {
    if (m.windowsValue == windowsValue) {
      *driverValue = m.driverValue;
      return DME_OK;
    }
  }
  *driverValue = record->defaultValue != 0 ? DWORD(WORD(record->defaultValue)) : windowsValue;
  return DME_OK;
}

// The short members go through WORD so that a negative one is not sign-extended: -1 is looked up
// as 65535. dmFields is not touched; DmeAdjustFields deals with those bits.
int DmeMapDevmode(DmeHandle** handle, DEVMODEW* devmode) {
  if (!handle || !*handle || !devmode) return DME_E_ARGUMENT;
  const DmeHandle* h = *handle;
  DWORD v = 0;
  int rc = DmeMapToDriverValue(&h->fields[DME_COLLATE], WORD(devmode->dmCollate), &v);
  if (rc != DME_OK) return rc;
  devmode->dmCollate = short(WORD(v));
  rc = DmeMapToDriverValue(&h->fields[DME_BIN], WORD(devmode->dmDefaultSource), &v);
  if (rc != DME_OK) return rc;
  devmode->dmDefaultSource = short(WORD(v));
  rc = DmeMapToDriverValue(&h->fields[DME_MEDIA], devmode->dmMediaType, &v);
  if (rc != DME_OK) return rc;
  devmode->dmMediaType = v;
  return DME_OK;
}

int DmeAdjustFields(DmeHandle** handle, DWORD fields, SHORT collate, DWORD* outFields) {
  if (!handle || !*handle || !outFields) return DME_E_ARGUMENT;
  const DmeHandle* h = *handle;
  // 1 clears the bit, 2 sets it, and any other number leaves it alone. The merge settings below
  // run later and so override these lines for their own bits.
  for (const auto& m : h->fields[DME_FIELDS].mappings) {
    if (m.windowsValue == 1) fields &= ~m.driverValue;
    else if (m.windowsValue == 2) fields |= m.driverValue;
  }
  DWORD collateDriver = 0;
  int rc = DmeMapToDriverValue(&h->fields[DME_COLLATE], WORD(collate), &collateDriver);
  if (rc != DME_OK) return rc;
  // Merge 1 always reports collate, 0 never does, and 2 decides by the mapped driver value. Other
  // numbers keep what the loop above left.
  switch (h->fields[DME_COLLATE].merge) {
    case 2:
      fields = collateDriver == 0 ? (fields | DM_COLLATE) : (fields & ~DWORD(DM_COLLATE));
      break;
    case 1:
      fields |= DM_COLLATE;
      break;
    case 0:
      fields &= ~DWORD(DM_COLLATE);
      break;
    default:
      break;
  }
  // 0x2400 joins the PRINTQUALITY bit 0x400 and the YRESOLUTION bit 0x2000. Unlike collate, these
  // fields know two cases: merge 1 sets the bits and any other value clears them.
  const struct {
    int record;
    DWORD bits;
  } others[] = {{DME_RESOLUTION, 0x2400}, {DME_BIN, 0x200}, {DME_MEDIA, 0x2000000}};
  for (const auto& o : others) {
    if (h->fields[o.record].merge == 1) fields |= o.bits;
    else fields &= ~o.bits;
  }
  *outFields = fields;
  return DME_OK;
}

// Takes a record index, not a DME_ID_ value, and accepts the range from DME_COLLATE to DME_MEDIA.
int DmeGetMerge(const DmeHandle* handle, int record, SHORT* merge) {
  if (!handle || !merge) return DME_E_ARGUMENT;
  if (record < DME_COLLATE || record > DME_MEDIA) return DME_E_UNKNOWN_FIELD;
  *merge = handle->fields[record].merge;
  return DME_OK;
}

// Gives out just the changed entries, as an array made with new[] that the caller must free with
// delete[]. When nothing has changed the result is DME_OK with a count of 0 and a null pointer.
int DmeGetBinMappings(DmeHandle** handle, int, DWORD* count, DmeBinPair** pairs) {
  if (!handle || !*handle || !count || !pairs) return DME_E_ARGUMENT;
  *count = 0;
  *pairs = nullptr;
  const auto& list = (*handle)->fields[DME_BIN].mappings;
  DWORD n = 0;
  // Counted beforehand so that the array has exactly the size the second loop fills.
  for (const auto& m : list) n += m.changed ? 1 : 0;
  if (n == 0) return DME_OK;
  DmeBinPair* out = new (std::nothrow) DmeBinPair[n];
  if (!out) return DME_E_MEMORY;
  DWORD i = 0;
  for (const auto& m : list)
    if (m.changed) out[i++] = {m.driverValue, m.windowsValue};
  *count = n;
  *pairs = out;
  return DME_OK;
}

}  // namespace Qvpf
