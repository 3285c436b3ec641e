#include "Customization.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "DddRecords.h"
#include "DeviceDescription.h"
#include "stand/machine.h"

namespace Rk {

namespace {

struct NamedId {
  const char* name;
  WORD id;
};

constexpr NamedId kEntries[] = {
    {"Special1", 5153},
    {"ColorMode", 270},
    {"JobType", 334},
    {"duplex", 16},
    {"banner", 332},
    {"BannerSheet", 458},
    {"staple", 320},
    {"punch", 341},
    {"fonttype", 1335},
    {"font_subst", 292},
    {"AccountMode", 5163},
    {"popup_admin", 5164},
    {"popup_user", 5165},
    {"Option_HiCapacityTray", 4362},
    {"Option_SideTray", 4108},
    {"Option_FoldedPaperTray", 4121},
    {"Option_BookletTray", 4122},
    {"Option_Interposer", 4110},
    {"Punch_Hole", 4363},
    {"Option_Duplex", 4103},
    {"Option_OCT", 4098},
    {"Option_HardDisk", 4099},
    {"Option_MemorySelect", 4355},
    {"Option_FaxKit", 4125},
    {"Paper_Setting", 4356},
    {"Paper_Switch_8K16K", 4358},
    {"Option_Glossy", 4127},
    {"Option_Exit2", 4126},
    {"Option_PBExp", 4113},
    {"Option_InTray", 4357},
    {"Option_Finisher", 4359},
    {"Option_HCS", 4368},
    {"Option_FaxCardType", 4369},
    {"Option_CoilPuncher", 4144},
    {"Option_TrimmerSquareFold", 4143},
    {"Option_SIPFax", 4142},
    {"Option_Punch", 4359},
};

constexpr NamedId kSwitches[] = {
    {"USE_SPECIAL1", 0},       {"MONOCOLOR_PRINT", 1},    {"SECURE_PRINT", 2}, {"BANNER_PRINT", 3},
    {"DUPLEX_PRINT_LONG", 4}, {"DUPLEX_PRINT_SHORT", 5}, {"LOG", 999},
};

struct Keyword {
  const char* text;
  DWORD value;
};

constexpr Keyword kKeywords[] = {
    {"on", 1},           {"off", 0},           {"true", 1},          {"false", 0},
    {"auto_color", 0},   {"gray", 1},          {"color", 2},         {"hide", 0},
    {"dimout", 1},       {"show", 2},          {"normal_print", 0},  {"secure_print", 1},
    {"sample_print", 2}, {"box_print", 3},     {"delay_print", 4},   {"hole2", 0},
    {"hole3", 1},        {"ab13in_series", 0}, {"ab_series", 1},     {"ab8k16k_series", 2},
    {"ab13in14in_series", 3}, {"inch_series", 4}, {"trad", 0},       {"simp", 1},
    {"option0", 0},      {"option1", 1},       {"option2", 2},       {"option3", 3},
    {"option4", 4},      {"option5", 5},       {"option6", 6},       {"option7", 7},
    {"option8", 8},      {"option9", 9},       {"LightFinisher", 1}, {"FinisherA", 10},
    {"FinisherB", 2},    {"FinisherC", 3},     {"FinisherD", 4},     {"FinisherC_Booklet", 5},
    {"FinisherD_CZFold", 6}, {"FinisherSB", 7}, {"None", 0},         {"FaxMini", 1},
    {"PCC", 2},
};

WCHAR Lower(WCHAR c) { return c >= u'A' && c <= u'Z' ? static_cast<WCHAR>(c + 32) : c; }

bool EqualNoCase(const WCHAR* a, const WCHAR* b) {
  for (; *a && *b; ++a, ++b)
    if (Lower(*a) != Lower(*b)) return false;
  return *a == *b;
}

bool EqualNoCase(const WCHAR* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (Lower(*a) != Lower(static_cast<WCHAR>(static_cast<unsigned char>(*b)))) return false;
  return *a == 0 && *b == 0;
}

std::u16string Widen(const char* text) {
  std::u16string out;
  for (; *text; ++text) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(*text)));
  return out;
}

WCHAR* NewCustomizationText(const std::u16string& text) {
  auto* out = static_cast<WCHAR*>(GlobalAlloc(GPTR, (text.size() + 1) * sizeof(WCHAR)));
  if (out && !text.empty()) std::memcpy(out, text.data(), text.size() * sizeof(WCHAR));
  return out;
}

DWORD FileSizeOf(const WCHAR* path) {
  HANDLE h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 0;
  DWORD high = 0;
  DWORD size = GetFileSize(h, &high);
  CloseHandle(h);
  if (size == INVALID_FILE_SIZE || high) return 0;
  return size;
}

// The overlay with its lists in the reverse of the order they were read.
CustomizationOverlay* BuildCustomizationOverlay(const std::vector<CustomizationEntry>& entries,
                                                const std::vector<CustomizationSwitch>& switches) {
  auto* o = static_cast<CustomizationOverlay*>(GlobalAlloc(GPTR, sizeof(CustomizationOverlay)));
  if (!o) return nullptr;
  if (!entries.empty()) {
    o->entries = static_cast<CustomizationEntry*>(GlobalAlloc(GPTR, sizeof(CustomizationEntry) * entries.size()));
    if (!o->entries) {
      FreeCustomizationOverlay(o);
      return nullptr;
    }
    for (size_t i = 0; i < entries.size(); ++i) o->entries[i] = entries[entries.size() - 1 - i];
    o->entryCount = static_cast<WORD>(entries.size());
  }
  if (!switches.empty()) {
    o->switches =
        static_cast<CustomizationSwitch*>(GlobalAlloc(GPTR, sizeof(CustomizationSwitch) * switches.size()));
    if (!o->switches) {
      FreeCustomizationOverlay(o);
      return nullptr;
    }
    for (size_t i = 0; i < switches.size(); ++i) o->switches[i] = switches[switches.size() - 1 - i];
    o->switchCount = static_cast<WORD>(switches.size());
  }
  return o;
}

}  // namespace

bool ParseCustomizationValue(const WCHAR* text, DWORD* value) {
  if (!text || !*text || !value) return false;
  for (const auto& k : kKeywords) {
    if (EqualNoCase(text, k.text)) {
      *value = k.value;
      return true;
    }
  }
  if (*text < u'0' || *text > u'9') return false;
  DWORD v = 0;
  for (const WCHAR* p = text; *p >= u'0' && *p <= u'9'; ++p) v = v * 10 + static_cast<DWORD>(*p - u'0');
  *value = v;
  return true;
}

namespace {

// The rest of `entry` after a key of `keyLength` characters, as the value
// is handed on: at most 32 characters, a longer rest cut to 31.
void CopyRest(const WCHAR* entry, size_t n, size_t keyLength, WCHAR out[33]) {
  const size_t restLength = n - keyLength;
  const size_t copy = restLength <= 32 ? restLength : 31;
  std::memcpy(out, entry + keyLength, copy * sizeof(WCHAR));
  out[copy] = 0;
}

// A model's section is asked for some hundred keys, each a scan of the
// whole section. Every key read here ends in its only "=", and an entry
// matches such a key exactly when its text through its own first "="
// equals the key without case and something follows: one pass over the
// section looks each entry's text up among the keys and keeps, for each
// key, its first entry with a value, which is the entry a scan would find
// first. A section's few entries cost the lookups, not the hundred keys.
//
// Keys compared as the scan compares them: ASCII letters without case.
struct FoldedHash {
  size_t operator()(std::u16string_view k) const {
    constexpr size_t kBasis = sizeof(size_t) == 8 ? size_t(14695981039346656037ull) : size_t(2166136261u);
    constexpr size_t kPrime = sizeof(size_t) == 8 ? size_t(1099511628211ull) : size_t(16777619u);
    size_t h = kBasis;
    for (WCHAR c : k) h = (h ^ Lower(c)) * kPrime;
    return h;
  }
};
struct FoldedEqual {
  bool operator()(std::u16string_view a, std::u16string_view b) const {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
  }
};

// The keys a parse reads, made once: per table entry its enforced, default
// and display keys (slots 3i, 3i + 1, 3i + 2), then the switches.
struct OverlayKeys {
  static constexpr size_t kLongestKey = 46;
  std::vector<std::u16string> texts;
  std::unordered_map<std::u16string_view, size_t, FoldedHash, FoldedEqual> slots;
  size_t SwitchSlot(size_t i) const { return 3 * std::size(kEntries) + i; }
  OverlayKeys() {
    for (const auto& e : kEntries) {
      const std::u16string base = Widen(e.name);
      for (const char16_t* suffix : {u".enforced=", u".default=", u".display="}) texts.push_back(base + suffix);
    }
    for (const auto& s : kSwitches) texts.push_back(Widen(s.name) + u"=");
    for (size_t i = 0; i < texts.size(); ++i) slots.emplace(texts[i], i);  // the texts stay put from here
  }
};

const OverlayKeys& Keys() {
  static const OverlayKeys keys;
  return keys;
}

// For each key of Keys(), the section's first entry that gives it a value.
class SectionValues {
 public:
  explicit SectionValues(const WCHAR* section) : found_(Keys().texts.size()) {
    const OverlayKeys& keys = Keys();
    size_t n = 0;
    for (const WCHAR* entry = section; entry && *entry; entry += n + 1) {
      n = Stand::WLen(entry);
      size_t keyLength = 0;
      while (keyLength < n && entry[keyLength] != u'=') ++keyLength;
      if (keyLength == n) continue;
      ++keyLength;  // through the "="
      if (n <= keyLength || keyLength > OverlayKeys::kLongestKey) continue;
      const auto it = keys.slots.find(std::u16string_view(entry, keyLength));
      if (it == keys.slots.end() || found_[it->second].entry) continue;  // a later duplicate is not kept
      found_[it->second] = {entry, n};
    }
  }

  bool Find(size_t slot, WCHAR out[33]) const {
    out[0] = 0;
    const Found& f = found_[slot];
    if (!f.entry) return false;
    CopyRest(f.entry, f.length, Keys().texts[slot].size(), out);
    return true;
  }

 private:
  struct Found {
    const WCHAR* entry = nullptr;
    size_t length = 0;
  };
  std::vector<Found> found_;
};

template <class FindValue, class Key>
bool DefaultOrEnforced(const FindValue& find, Key enforcedKey, Key defaultKey, DWORD* value, WORD* flags) {
  WCHAR text[33];
  WORD flag = 0;
  if (find(enforcedKey, text)) flag = 2;
  else if (find(defaultKey, text)) flag = 1;
  if (!flag) return false;
  DWORD v = 0;
  if (!ParseCustomizationValue(text, &v)) v = 0;
  *value = v;
  *flags |= flag;
  return true;
}

template <class FindValue, class Key>
bool DisplayFlag(const FindValue& find, Key displayKey, WORD* flags) {
  WCHAR text[33];
  if (!find(displayKey, text)) return false;
  DWORD v = 0;
  if (!ParseCustomizationValue(text, &v) || v > 2) return false;
  *flags |= static_cast<WORD>(4u << v);
  return true;
}

}  // namespace

bool FindSectionValue(const WCHAR* section, const WCHAR* key, WCHAR out[33]) {
  if (!out) return false;
  out[0] = 0;
  if (!section || !key) return false;
  size_t keyLength = Stand::WLen(key);
  if (keyLength > 46) return false;
  size_t n = 0;
  for (const WCHAR* entry = section; *entry; entry += n + 1) {
    n = Stand::WLen(entry);
    if (n <= keyLength) continue;
    bool match = true;
    for (size_t i = 0; i < keyLength && match; ++i) match = Lower(entry[i]) == Lower(key[i]);
    if (!match) continue;
    CopyRest(entry, n, keyLength, out);
    return true;
  }
  return false;
}

bool ReadDefaultOrEnforced(const WCHAR* section, const char* name, DWORD* value, WORD* flags) {
  auto scan = [section](const WCHAR* key, WCHAR out[33]) { return FindSectionValue(section, key, out); };
  const std::u16string base = Widen(name);
  return DefaultOrEnforced(scan, (base + u".enforced=").c_str(), (base + u".default=").c_str(), value, flags);
}

bool ReadDisplayFlag(const WCHAR* section, const char* name, WORD* flags) {
  auto scan = [section](const WCHAR* key, WCHAR out[33]) { return FindSectionValue(section, key, out); };
  return DisplayFlag(scan, (Widen(name) + u".display=").c_str(), flags);
}

WCHAR* FindCustomizationSection(const WCHAR* path, DWORD fileSize, const WCHAR* modelName) {
  if (!path || !modelName) return nullptr;
  std::u16string name(modelName);
  for (auto& c : name)
    if (c == u' ' || c == u'/' || c == u'-') c = u'_';
  std::vector<WCHAR> names(static_cast<size_t>(fileSize) + 2, 0);
  DWORD n = GetPrivateProfileSectionNamesW(names.data(), static_cast<DWORD>(names.size()), path);
  bool found = false;
  for (size_t at = 0; at < n && names[at]; at += Stand::WLen(&names[at]) + 1)
    if (EqualNoCase(&names[at], name.c_str())) found = true;
  return NewCustomizationText(found ? name : u"default");
}

namespace {

// The section in a buffer of the file's size, measured by the caller.
WCHAR* ReadIniSectionOfSize(const WCHAR* path, DWORD size, const WCHAR* sectionName) {
  if (!size || !sectionName) return nullptr;
  DWORD chars = size + 1;
  auto* buffer = static_cast<WCHAR*>(GlobalAlloc(GPTR, 2 * static_cast<SIZE_T>(size) + 2));
  if (!buffer) return nullptr;
  DWORD n = GetPrivateProfileSectionW(sectionName, buffer, chars, path);
  if (n == 0) {
    GlobalFree(buffer);
    return nullptr;
  }
  return buffer;
}

}  // namespace

WCHAR* ReadIniSection(const WCHAR* path, const WCHAR* sectionName) {
  return ReadIniSectionOfSize(path, path ? FileSizeOf(path) : 0, sectionName);
}

namespace {

// The whole file as it is measured through its handle: `size` 0 for a file
// that cannot be opened or measured, false unless the bytes were read whole.
bool MeasureAndReadWholeFile(const WCHAR* path, DWORD* size, std::string* bytes) {
  *size = 0;
  HANDLE h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD high = 0;
  const DWORD measured = GetFileSize(h, &high);
  if (measured == INVALID_FILE_SIZE || high || !measured) {
    CloseHandle(h);
    return false;
  }
  *size = measured;
  bytes->assign(size_t(measured) + 1, '\0');
  DWORD read = 0;
  const BOOL ok = ReadFile(h, bytes->data(), DWORD(bytes->size()), &read, nullptr);
  CloseHandle(h);
  // One byte more than the size asked for: a file grown since is not
  // taken for the one measured.
  if (!ok || read != measured) return false;
  bytes->resize(read);
  return true;
}

// The whole file, or false.
bool ReadWholeFile(const WCHAR* path, DWORD size, std::string* bytes) {
  HANDLE h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  bytes->assign(size_t(size) + 1, '\0');
  DWORD read = 0;
  const BOOL ok = ReadFile(h, bytes->data(), DWORD(bytes->size()), &read, nullptr);
  CloseHandle(h);
  // One byte more than the size asked for: a file grown since is not
  // taken for the one measured.
  if (!ok || read != size) return false;
  bytes->resize(read);
  return true;
}

// The overlay a model's section gives follows from the file's bytes alone
// (read through the system code page), yet every device context read and
// parsed the file again. Parsed lists are kept for the process by model,
// path, code page and content; a file edited on disk no longer matches its
// bytes and is parsed afresh.
struct ParsedOverlay {
  std::string bytes;
  std::vector<CustomizationEntry> entries;
  std::vector<CustomizationSwitch> switches;
};

struct OverlayMemo {
  std::mutex lock;
  std::map<std::pair<std::u16string, UINT>, ParsedOverlay> parsed;
  OverlayMemo() {
    Stand::RegisterReset("rendkit customisation overlays", [this] {
      std::lock_guard<std::mutex> g(lock);
      parsed.clear();
    });
  }
};

OverlayMemo& Overlays() {
  static OverlayMemo memo;
  return memo;
}

}  // namespace

CustomizationOverlay* LoadCustomizationOverlay(const WCHAR* modelName, const WCHAR* path) {
  if (!path || !modelName) return nullptr;
  DWORD size = 0;
  std::string bytes;
  const bool known = MeasureAndReadWholeFile(path, &size, &bytes);
  if (!size) return nullptr;
  std::pair<std::u16string, UINT> key{std::u16string(modelName) + u'\n' + path, GetACP()};
  OverlayMemo& memo = Overlays();
  if (known) {
    std::lock_guard<std::mutex> g(memo.lock);
    const auto it = memo.parsed.find(key);
    if (it != memo.parsed.end() && it->second.bytes == bytes)
      return BuildCustomizationOverlay(it->second.entries, it->second.switches);
  }
  WCHAR* sectionName = FindCustomizationSection(path, size, modelName);
  if (!sectionName) return nullptr;
  WCHAR* section = ReadIniSectionOfSize(path, size, sectionName);
  GlobalFree(sectionName);
  if (!section) return nullptr;
  const SectionValues values(section);
  auto find = [&values](size_t slot, WCHAR out[33]) { return values.Find(slot, out); };
  const OverlayKeys& keys = Keys();
  std::vector<CustomizationEntry> entries;
  for (size_t i = 0; i < std::size(kEntries); ++i) {
    DWORD value = 0;
    WORD flags = 0;
    DefaultOrEnforced(find, 3 * i, 3 * i + 1, &value, &flags);
    DisplayFlag(find, 3 * i + 2, &flags);
    if (flags) entries.push_back({kEntries[i].id, value, flags});
  }
  std::vector<CustomizationSwitch> switches;
  for (size_t i = 0; i < std::size(kSwitches); ++i) {
    WCHAR text[33];
    DWORD value = 0;
    if (values.Find(keys.SwitchSlot(i), text) && ParseCustomizationValue(text, &value))
      switches.push_back({kSwitches[i].id, value});
  }
  GlobalFree(section);
  // Kept only when the file still holds the bytes read before the parse.
  std::string after;
  if (known && ReadWholeFile(path, size, &after) && after == bytes) {
    std::lock_guard<std::mutex> g(memo.lock);
    if (memo.parsed.size() >= 16) memo.parsed.clear();
    memo.parsed[key] = ParsedOverlay{std::move(bytes), entries, switches};
  }
  return BuildCustomizationOverlay(entries, switches);
}

void FreeCustomizationOverlay(CustomizationOverlay* o) {
  if (!o) return;
  if (o->entries) GlobalFree(o->entries);
  if (o->switches) GlobalFree(o->switches);
  GlobalFree(o);
}

// ---- Spooler forms ----------------------------------------------------

int EnumSpoolerForms(HANDLE printer, FORM_INFO_1W** forms, DWORD* count) {
  if (!forms || !count) return 10;
  *forms = nullptr;
  *count = 0;
  DWORD needed = 0, returned = 0;
  if (EnumFormsW(printer, 1, nullptr, 0, &needed, &returned) || GetLastError() != ERROR_INSUFFICIENT_BUFFER ||
      !needed)
    return 3;
  auto* block = static_cast<BYTE*>(GlobalAlloc(GPTR, needed));
  if (!block) return 10;
  if (!EnumFormsW(printer, 1, block, needed, &needed, &returned)) {
    GlobalFree(block);
    return 3;
  }
  *forms = reinterpret_cast<FORM_INFO_1W*>(block);
  *count = returned;
  return 1;
}

int GetSpoolerFormByName(HANDLE printer, const WCHAR* name, FORM_INFO_1W** form) {
  if (!name || !form) return 10;
  *form = nullptr;
  DWORD needed = 0;
  LPWSTR n = const_cast<LPWSTR>(name);
  if (GetFormW(printer, n, 1, nullptr, 0, &needed)) return 3;
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || !needed) return GetLastError() == ERROR_INVALID_FORM_NAME ? 3 : 2;
  auto* block = static_cast<BYTE*>(GlobalAlloc(GPTR, needed));
  if (!block) return 10;
  if (!GetFormW(printer, n, 1, block, needed, &needed)) {
    GlobalFree(block);
    return 3;
  }
  *form = reinterpret_cast<FORM_INFO_1W*>(block);
  return 1;
}

int GetSpoolerFormByIndex(HANDLE printer, DWORD index, FORM_INFO_1W** form) {
  if (!form || index == 0) return 10;
  *form = nullptr;
  FORM_INFO_1W* forms = nullptr;
  DWORD count = 0;
  int rc = EnumSpoolerForms(printer, &forms, &count);
  if (rc != 1) return rc;
  if (index > count) {
    GlobalFree(forms);
    return 2;
  }
  const FORM_INFO_1W& f = forms[index - 1];
  auto* copy = static_cast<BYTE*>(GlobalAlloc(GPTR, sizeof(FORM_INFO_1W) + 32 * sizeof(WCHAR)));
  if (!copy) {
    GlobalFree(forms);
    return 10;
  }
  auto* out = reinterpret_cast<FORM_INFO_1W*>(copy);
  *out = f;
  auto* name = reinterpret_cast<WCHAR*>(copy + sizeof(FORM_INFO_1W));
  size_t n = f.pName ? Stand::WLen(f.pName) : 0;
  if (n > 31) n = 31;
  if (n) std::memcpy(name, f.pName, n * sizeof(WCHAR));
  out->pName = name;
  GlobalFree(forms);
  *form = out;
  return 1;
}

int GetSpoolerFormNameByIndex(HANDLE printer, DWORD index, WCHAR name[32]) {
  if (!name) return 10;
  name[0] = 0;
  FORM_INFO_1W* form = nullptr;
  int rc = GetSpoolerFormByIndex(printer, index, &form);
  if (rc != 1) return rc;
  std::memcpy(name, form->pName, (Stand::WLen(form->pName) + 1) * sizeof(WCHAR));
  GlobalFree(form);
  return 1;
}

bool IsBuiltinSpoolerForm(HANDLE printer, DWORD index) {
  FORM_INFO_1W* form = nullptr;
  if (GetSpoolerFormByIndex(printer, index, &form) != 1) return false;
  bool builtin = (form->Flags & FORM_BUILTIN) != 0;
  GlobalFree(form);
  return builtin;
}

int GetFormMetrics(HANDLE printer, const WCHAR* name, DWORD index, SpoolerFormMetrics* metrics) {
  if (!metrics) return 10;
  std::memset(metrics, 0, sizeof(*metrics));
  FORM_INFO_1W* form = nullptr;
  int rc = name ? GetSpoolerFormByName(printer, name, &form) : GetSpoolerFormByIndex(printer, index, &form);
  if (rc != 1) return rc;
  auto tenth = [](LONG v) { return static_cast<WORD>((v + 50) / 100); };
  metrics->width = tenth(form->Size.cx);
  metrics->height = tenth(form->Size.cy);
  metrics->left = tenth(form->ImageableArea.left);
  metrics->top = tenth(form->ImageableArea.top);
  metrics->right = tenth(form->ImageableArea.right);
  metrics->bottom = tenth(form->ImageableArea.bottom);
  size_t n = form->pName ? Stand::WLen(form->pName) : 0;
  if (n > 31) n = 31;
  if (n) std::memcpy(metrics->name, form->pName, n * sizeof(WCHAR));
  GlobalFree(form);
  return 1;
}

// ---- Font substitution ------------------------------------------------

WCHAR* CloseFontSubstitutionTable(const BYTE* bytes, DWORD size) {
  DWORD units = size / 2;  // an odd last byte is no character
  // Three more terminators close the last string, its pair and the table.
  auto* table = static_cast<WCHAR*>(GlobalAlloc(GPTR, (static_cast<SIZE_T>(units) + 3) * sizeof(WCHAR)));
  if (!table) return nullptr;
  if (units && bytes) std::memcpy(table, bytes, units * sizeof(WCHAR));
  return table;
}

namespace {

// Pairs (face, device font) of the description's font records.
WCHAR* BuildFontSubstitutionFromDescription(DeviceDescription* d) {
  std::u16string pairs;
  for (WORD n = 1;; ++n) {
    DddRecord* r = nullptr;
    int rc = FindDddRecord(DDD_MODE_LIGHT, d->main, d->companion, 11, n, &r);
    if (rc == DDD_NOT_FOUND) break;
    if (rc) return nullptr;
    auto* font = static_cast<DddFontRecord*>(r);
    if (r->kind != 11 || !font->fontName.text || !font->fontName.text[0]) {
      FreeDddRecord(&r, -1);
      return nullptr;
    }
    for (WORD i = 0; i < font->list1.count; ++i) {
      pairs += font->list1.texts[i];
      pairs += u'\0';
      pairs += font->fontName.text;
      pairs += u'\0';
    }
    FreeDddRecord(&r, -1);
  }
  // The table grows in steps of 1280 bytes from 1279, as the spooler-side
  // readers expect room after the closing string.
  SIZE_T bytes = 1279;
  while (bytes < (pairs.size() + 1) * sizeof(WCHAR)) bytes += 1280;
  auto* table = static_cast<WCHAR*>(GlobalAlloc(GPTR, bytes + 1));
  if (!table) return nullptr;
  if (!pairs.empty()) std::memcpy(table, pairs.data(), pairs.size() * sizeof(WCHAR));
  return table;
}

}  // namespace

WCHAR* LoadFontSubstitutionTable(HANDLE printer) {
  DWORD type = 0, size = 0, needed = 0;
  if (GetPrinterDataW(printer, const_cast<LPWSTR>(u"FontSubTableSize"), &type, reinterpret_cast<BYTE*>(&size),
                      sizeof(size), &needed) == ERROR_SUCCESS &&
      needed == sizeof(size) && size > 0) {
    // The buffer is what the table holds, however large the size value
    // claims it to be; the table is still read no further than that value.
    DWORD stored = 0;
    GetPrinterDataW(printer, const_cast<LPWSTR>(u"FontSubTable"), &type, nullptr, 0, &stored);
    std::vector<BYTE> data(std::max<DWORD>(std::min(size, stored), 1));
    if (GetPrinterDataW(printer, const_cast<LPWSTR>(u"FontSubTable"), &type, data.data(), std::min(size, stored),
                        &needed) == ERROR_SUCCESS) {
      return CloseFontSubstitutionTable(data.data(), std::min({needed, size, stored}));
    }
  }
  DeviceDescription* d = LoadDeviceDescription(printer);
  if (!d) return nullptr;
  WCHAR* table = BuildFontSubstitutionFromDescription(d);
  FreeDeviceDescription(d);
  return table;
}

const WCHAR* LookupFontSubstitute(const WCHAR* table, const WCHAR* face) {
  if (!table || !face) return nullptr;
  const WCHAR* p = table;
  while (*p) {
    const WCHAR* device = p + Stand::WLen(p) + 1;
    bool equal = true;
    const WCHAR *a = p, *b = face;
    for (; *a && *b; ++a, ++b)
      if (*a != *b) equal = false;
    if (equal && *a == *b) return *device ? device : nullptr;  // an unpaired face has none
    p = device + Stand::WLen(device) + 1;
  }
  return nullptr;
}

// ---- Spooler information -------------------------------------------------

PRINTER_INFO_5W* GetPrinterInfo5(HANDLE printer) {
  DWORD needed = 0;
  if (GetPrinterW(printer, 5, nullptr, 0, &needed) || GetLastError() != ERROR_INSUFFICIENT_BUFFER || !needed)
    return nullptr;
  auto* block = static_cast<BYTE*>(GlobalAlloc(GPTR, needed));
  if (!block) return nullptr;
  if (!GetPrinterW(printer, 5, block, needed, &needed)) {
    GlobalFree(block);
    return nullptr;
  }
  return reinterpret_cast<PRINTER_INFO_5W*>(block);
}

BYTE* GetPrinterDriverInfo(HANDLE printer, DWORD level) {
  // Each query reads the spooler's store: a block that fits the usual
  // driver saves asking for the size first; a larger record is read again
  // at the size the first answer gives.
  DWORD size = 4096;
  for (int attempt = 0; attempt < 3; ++attempt) {
    auto* block = static_cast<BYTE*>(GlobalAlloc(GPTR, size));
    if (!block) return nullptr;
    DWORD needed = 0;
    if (GetPrinterDriverW(printer, nullptr, level, block, size, &needed)) return block;
    GlobalFree(block);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed <= size) return nullptr;
    size = needed;
  }
  return nullptr;
}

}  // namespace Rk
