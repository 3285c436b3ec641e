#include "DddFile.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "DddRecords.h"
#include "PlatformServices.h"
#include "RenderModule.h"
#include "stand/machine.h"

namespace Rk {

// One kind's table in the directory of a file, as the first lookup of the
// kind read it: the read's answer (DDD_OK or DDD_BAD), the table's place and
// count, and its entries' ids by id (the first entry of each id), read up to
// the end of the table or to the entry that could not be read (`cut`).
struct DddKindTable {
  bool read = false;
  int rc = DDD_BAD;
  DWORD table = 0;
  WORD count = 0;
  bool idsRead = false;
  bool cut = false;
  std::vector<std::pair<WORD, DWORD>> ids;
};

struct DddKindTables {
  DddKindTable kinds[DDD_KIND_COUNT];
};

namespace {

// Items per section and their size; 0 means "stored in the file".
struct SectionShape {
  WORD count;
  WORD size;
};
constexpr SectionShape kSections[DDD_SECTION_COUNT] = {
    {1, 4}, {1, 2}, {1, 4}, {0, 2}, {1, 2}, {1, 1}, {1, 4}, {1, 1}, {1, 4}, {1, 4}, {1, 2}, {1, 4}, {1, 4}, {1, 0},
    {0, 1}, {1, 4}, {1, 2}, {1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 1}, {1, 2}, {1, 2}, {1, 4}, {0, 2},
    {0, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}, {0, 2}, {0, 0}, {0, 0}, {1, 0}, {1, 0}, {0, 4}, {1, 2}, {1, 2},
};

constexpr WORD kKindOrder[DDD_KIND_COUNT] = {3, 4, 5, 6, 17, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 18, 19, 20, 21, 22, 23, 24, 25};

DWORD g_publishedFormat = 0;

struct ResetPublished {
  ResetPublished() {
    Stand::RegisterReset("rendkit.ddd.format", [] { g_publishedFormat = 0; });
  }
} g_resetPublished;

bool Readable(const DddFile* f) { return f && f->open && f->content; }

bool Has(const DddFile* f, DWORD n) { return f->pos <= f->size && n <= f->size - f->pos; }

WCHAR* CopyText(const WCHAR* text) {
  size_t n = Stand::WLen(text);
  WCHAR* out = static_cast<WCHAR*>(DddAlloc((n + 1) * sizeof(WCHAR)));
  if (out && n) std::memcpy(out, text, n * sizeof(WCHAR));
  return out;
}

const WCHAR* LastOf(const WCHAR* text, WCHAR c) {
  const WCHAR* last = nullptr;
  for (const WCHAR* p = text; *p; ++p)
    if (*p == c) last = p;
  return last;
}

bool EqualsNoCase(const WCHAR* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    WCHAR x = *a;
    char y = *b;
    if (x >= u'a' && x <= u'z') x = static_cast<WCHAR>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != static_cast<WCHAR>(y)) return false;
  }
  return *a == 0 && *b == 0;
}

void FreePool(DddBufferPool* pool) {
  if (!pool) return;
  for (auto& s : pool->slots) DddFree(s.buffer);
  if (pool->primaryModule) FreeLibrary(pool->primaryModule);
  DddFree(pool);
}

// Count of a section at the read position, taken from the table or the file.
int SectionCount(DddFile* f, int id, WORD* count) {
  if (kSections[id].count) {
    *count = kSections[id].count;
    return DDD_OK;
  }
  return DddReadU16(f, count);
}

int SkipSectionItems(DddFile* f, int id, WORD count) {
  for (WORD i = 0; i < count; ++i) {
    WORD size = kSections[id].size;
    if (!size && DddReadU16(f, &size)) return DDD_BAD;
    if (DddSkip(f, size)) return DDD_BAD;
  }
  return DDD_OK;
}

// Positions the file at the first item of the section and gives its count.
// The sections before it are walked only the first time: the render side
// reads section items by the hundred a job, and each walk from the first
// section read every item before it again.
int SeekSection(DddFile* f, int id, WORD* count) {
  if (!Readable(f) || id < 0 || id >= DDD_SECTION_COUNT) return DDD_BAD;
  if (f->sectionsKnown == 0) {
    f->sectionAt[0] = DDD_SECTIONS_START;
    f->sectionsKnown = 1;
  }
  while (f->sectionsKnown <= id) {
    if (f->sectionsCut) return DDD_BAD;
    const int s = f->sectionsKnown - 1;
    f->pos = f->sectionAt[s];
    WORD n = 0;
    if (SectionCount(f, s, &n) || SkipSectionItems(f, s, n)) {
      f->sectionsCut = TRUE;
      return DDD_BAD;
    }
    f->sectionAt[s + 1] = f->pos;
    ++f->sectionsKnown;
  }
  f->pos = f->sectionAt[id];
  return SectionCount(f, id, count);
}

// Version text "<any>:<major><sep><minor><sep><build>".
int ParseVersionText(const BYTE* text, DWORD* version) {
  char buf[25] = {};
  std::memcpy(buf, text, 24);
  const char* p = std::strchr(buf, ':');
  if (!p) return DDD_BAD;
  ++p;
  DWORD parts[3] = {};
  for (int i = 0; i < 3; ++i) {
    DWORD v = 0;
    while (*p >= '0' && *p <= '9') {
      v = v * 10 + static_cast<DWORD>(*p - '0');
      if (v > 0xFFFFF) v = 0xFFFFF;  // large enough to be refused below
      ++p;
    }
    parts[i] = v;
    if (i < 2) {
      if (!*p) return DDD_BAD;  // ends before the next number
      ++p;
    }
  }
  if (parts[0] > 255 || parts[1] > 255 || parts[2] > 65535) return DDD_BAD;
  *version = ((parts[0] << 8) | parts[1]) << 16 | parts[2];
  return DDD_OK;
}

int ReadHeader(DddFile* f) {
  DddHeaderRecord* header = nullptr;
  int rc = ReadDddHeaderRecord(f, &header);
  if (rc) return rc;
  f->fileVersion = (static_cast<DWORD>(header->major) << 8 | header->minor) << 16 | header->build;
  f->formatVersion = header->formatVersion;
  DddRecord* r = header;
  FreeDddRecord(&r, 1);
  return DDD_OK;
}

void ResetFile(DddFile* f) { std::memset(f, 0, sizeof(*f)); }

// Orders the pairs by id, pairs of one id kept in the order they came: a
// byte of the id a pass. A table lists up to 65535 entries, and sorting
// them by comparison took a lookup more than the reads of its record.
void SortById(std::vector<std::pair<WORD, DWORD>>& ids) {
  std::vector<std::pair<WORD, DWORD>> other(ids.size());
  for (int shift : {0, 8}) {
    size_t start[257] = {};
    for (const auto& e : ids) ++start[(e.first >> shift & 0xFF) + 1];
    for (int b = 0; b < 256; ++b) start[b + 1] += start[b];
    for (const auto& e : ids) other[start[e.first >> shift & 0xFF]++] = e;
    ids.swap(other);
  }
}

}  // namespace

void* DddAlloc(SIZE_T size) { return GlobalAlloc(GPTR, size ? size : 1); }

void DddFree(void* block) {
  if (block) GlobalFree(block);
}

DWORD GetPublishedDddFormatVersion() { return g_publishedFormat; }

// The numbers read straight from the content: every record field is one,
// and a parse reads them by the thousand.
int DddReadU8(DddFile* f, BYTE* out) {
  if (!out || !Readable(f) || !Has(f, 1)) return DDD_BAD;
  *out = f->content[f->pos++];
  return DDD_OK;
}

int DddReadU16(DddFile* f, WORD* out) {
  if (!out || !Readable(f) || !Has(f, 2)) return DDD_BAD;
  const BYTE* b = f->content + f->pos;
  *out = static_cast<WORD>(b[0] | b[1] << 8);
  f->pos += 2;
  return DDD_OK;
}

int DddReadU32(DddFile* f, DWORD* out) {
  if (!out || !Readable(f) || !Has(f, 4)) return DDD_BAD;
  const BYTE* b = f->content + f->pos;
  *out = static_cast<DWORD>(b[0]) | static_cast<DWORD>(b[1]) << 8 | static_cast<DWORD>(b[2]) << 16 |
         static_cast<DWORD>(b[3]) << 24;
  f->pos += 4;
  return DDD_OK;
}

int DddSkip(DddFile* f, DWORD count) {
  if (!Readable(f) || !Has(f, count)) return DDD_BAD;
  f->pos += count;
  return DDD_OK;
}

int ReadDddBytes(DddFile* f, void* destination, DWORD count) {
  if (!destination || !count || !Readable(f) || !Has(f, count)) return DDD_BAD;
  std::memcpy(destination, f->content + f->pos, count);
  f->pos += count;
  return DDD_OK;
}

int OpenDddFileFromBytes(const BYTE* bytes, DWORD size, DddFile* file, DddFile* mainFile) {
  if (!file || (!bytes && size)) return DDD_BAD;
  ResetFile(file);
  file->content = static_cast<BYTE*>(DddAlloc(size));
  if (!file->content) return DDD_NO_MEMORY;
  if (size) std::memcpy(file->content, bytes, size);
  file->size = size;
  if (mainFile) {
    file->main = mainFile;
    file->pool = mainFile->pool;
    file->code = DDD_CODE_COMPANION;
  } else {
    file->pool = static_cast<DddBufferPool*>(DddAlloc(sizeof(DddBufferPool)));
    if (!file->pool) {
      DddFree(file->content);
      ResetFile(file);
      return DDD_NO_MEMORY;
    }
    file->pool->referencesEnabled = TRUE;
    file->code = DDD_CODE_MAIN;
  }
  file->open = TRUE;
  return DDD_OK;
}

int OpenDddFile(const WCHAR* path, DddFile* file, DddFile* mainFile) {
  if (!path || !file) return DDD_BAD;
  ResetFile(file);
  HANDLE h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return DDD_BAD;
  DWORD high = 0;
  DWORD size = GetFileSize(h, &high);
  if (size == INVALID_FILE_SIZE || high) {
    CloseHandle(h);
    return DDD_BAD;
  }
  int rc = DDD_BAD;
  if (size == 0) {
    rc = OpenDddFileFromBytes(nullptr, 0, file, mainFile);
  } else if (HANDLE map = CreateFileMappingW(h, nullptr, PAGE_READONLY, 0, 0, nullptr)) {
    if (const void* view = MapViewOfFile(map, FILE_MAP_READ, 0, 0, 0)) {
      rc = OpenDddFileFromBytes(static_cast<const BYTE*>(view), size, file, mainFile);
      UnmapViewOfFile(view);
    }
    CloseHandle(map);
  }
  CloseHandle(h);
  return rc;
}

int CloseDddFile(DddFile* f) {
  if (!f || !f->open) return DDD_BAD;
  delete f->kindTables;
  DddFree(f->content);
  DddFree(f->shortName);
  if (!f->main) FreePool(f->pool);
  ResetFile(f);
  return DDD_OK;
}

namespace {

// The steps after the two files are open: headers, short names, the
// published format version. Closes both on failure.
int FinishPair(int rc, DddFile* main, DddFile* companion, const WCHAR* companionPath) {
  if (!rc) rc = ReadHeader(companion);
  if (!rc) {
    const WCHAR* slash = LastOf(companionPath, u'\\');
    const WCHAR* name = slash ? slash + 1 : companionPath;
    main->shortName = CopyText(name);
    companion->shortName = CopyText(name);
    if (!main->shortName || !companion->shortName) rc = DDD_NO_MEMORY;
  }
  if (rc) {
    if (companion->open) CloseDddFile(companion);
    CloseDddFile(main);
    return rc;
  }
  g_publishedFormat = main->formatVersion;
  return DDD_OK;
}

}  // namespace

int OpenDddPair(const WCHAR* path, DddFile* main, DddFile* companion) {
  if (!path || !main || !companion) return DDD_BAD;
  const WCHAR* dot = LastOf(path, u'.');
  if (!dot || !EqualsNoCase(dot + 1, "DDD")) return DDD_BAD;
  int rc = OpenDddFile(path, main, nullptr);
  if (rc) return rc;
  if ((rc = ReadHeader(main)) != 0) {
    CloseDddFile(main);
    return rc;
  }
  size_t stem = static_cast<size_t>(dot - path);
  WCHAR* other = static_cast<WCHAR*>(DddAlloc((stem + 5) * sizeof(WCHAR)));
  if (!other) {
    CloseDddFile(main);
    return DDD_NO_MEMORY;
  }
  std::memcpy(other, path, stem * sizeof(WCHAR));
  std::memcpy(other + stem, u".cdd", 5 * sizeof(WCHAR));
  rc = FinishPair(OpenDddFile(other, companion, main), main, companion, other);
  DddFree(other);
  return rc;
}

int OpenDddPairFromBytes(const BYTE* mainBytes, DWORD mainSize, const BYTE* companionBytes, DWORD companionSize,
                         const WCHAR* companionName, DddFile* main, DddFile* companion) {
  if (!main || !companion || !companionName) return DDD_BAD;
  int rc = OpenDddFileFromBytes(mainBytes, mainSize, main, nullptr);
  if (rc) return rc;
  if ((rc = ReadHeader(main)) != 0) {
    CloseDddFile(main);
    return rc;
  }
  return FinishPair(OpenDddFileFromBytes(companionBytes, companionSize, companion, main), main, companion,
                    companionName);
}

int ReadDddHeaderRecord(DddFile* f, DddHeaderRecord** out) {
  if (!out) return DDD_BAD;
  *out = nullptr;
  if (!Readable(f)) return DDD_BAD;
  auto* h = static_cast<DddHeaderRecord*>(DddAlloc(sizeof(DddHeaderRecord)));
  if (!h) return DDD_NO_MEMORY;
  h->kind = 1;
  h->fileCode = f->code;
  h->file = f;
  BYTE name[65] = {};
  BYTE version[24];
  BYTE format[4];
  BYTE model[65] = {};
  f->pos = 0;
  int rc = ReadDddBytes(f, name, 64);
  if (!rc) rc = ReadDddBytes(f, version, 24);
  if (!rc) rc = DddSkip(f, 4);
  if (!rc) rc = ReadDddBytes(f, format, 4);
  if (!rc) rc = ReadDddBytes(f, model, 64);
  DWORD fileVersion = 0;
  if (!rc) rc = ParseVersionText(version, &fileVersion);
  if (!rc) {
    h->major = static_cast<WORD>(fileVersion >> 24);
    h->minor = static_cast<WORD>(fileVersion >> 16 & 0xFF);
    h->build = static_cast<WORD>(fileVersion & 0xFFFF);
    h->formatVersion = static_cast<DWORD>(format[0]) << 24 | static_cast<DWORD>(format[1]) << 16 |
                       static_cast<DWORD>(format[2]) << 8 | format[3];
    DWORD n = 0;
    h->firstName = AnsiToWideBlock(reinterpret_cast<const char*>(name), &n);
    h->modelSection = AnsiToWideBlock(reinterpret_cast<const char*>(model), &n);
    h->shortName = CopyText(f->shortName ? f->shortName : u"");
    if (!h->firstName || !h->modelSection || !h->shortName) rc = DDD_NO_MEMORY;
  }
  if (rc) {
    DddRecord* r = h;
    FreeDddRecord(&r, 1);
    return rc;
  }
  *out = h;
  return DDD_OK;
}

DWORD GetDddItemNumber(DddFile* f, int section, int itemSize, int index) {
  if (itemSize < 1 || itemSize > 4 || index < 0) return 0;
  WORD count = 0;
  if (SeekSection(f, section, &count) || static_cast<DWORD>(index) >= count) return 0;
  if (DddSkip(f, static_cast<DWORD>(index) * static_cast<DWORD>(itemSize))) return 0;
  BYTE b[4] = {};
  if (ReadDddBytes(f, b, static_cast<DWORD>(itemSize))) return 0;
  DWORD v = 0;
  for (int i = itemSize - 1; i >= 0; --i) v = v << 8 | b[i];
  return v;
}

WCHAR* GetDddSectionString(DddFile* f, int section, int index) {
  WORD count = 0;
  if (index < 0 || SeekSection(f, section, &count) || static_cast<DWORD>(index) >= count) return nullptr;
  for (int i = 0; i < index; ++i) {
    WORD n = 0;
    if (DddReadU16(f, &n) || DddSkip(f, n)) return nullptr;
  }
  WORD n = 0;
  if (DddReadU16(f, &n) || n == 0) return nullptr;
  WCHAR* text = nullptr;
  WORD size = 0;
  if (DddReadStringBody(f, n, &text, &size)) return nullptr;
  return text;
}

DddFile* DddFileForCode(DddFile* main, DddFile* companion, WORD code) {
  return code == DDD_CODE_MAIN ? main : companion;
}

int DddLocateRecord(DddFile* main, DddFile* companion, WORD directoryCode, WORD kind, bool byNumber, WORD key,
                    WORD* holderCode) {
  DddFile* d = DddFileForCode(main, companion, directoryCode);
  if (!Readable(d)) return DDD_BAD;
  int index = -1;
  for (int i = 0; i < DDD_KIND_COUNT; ++i)
    if (kKindOrder[i] == kind) index = i;
  if (index < 0) return DDD_NOT_FOUND;
  if (byNumber && key == 0) return DDD_BAD;
  // A kind's table and its ids are read once a file: the render side looks
  // records up by the hundred a job, and each lookup read the directory and
  // walked the table's entries again.
  if (!d->kindTables) d->kindTables = new (std::nothrow) DddKindTables;
  if (!d->kindTables) return DDD_NO_MEMORY;
  DddKindTable& k = d->kindTables->kinds[index];
  if (!k.read) {
    k.read = true;
    k.rc = DDD_BAD;
    DWORD length = 0;
    d->pos = DDD_SECTIONS_START;
    if (DddReadU32(d, &length) || length > d->size) return DDD_BAD;
    DWORD directory = DDD_SECTIONS_START + 4 + length;
    if (directory < length) return DDD_BAD;
    d->pos = directory;
    if (DddSkip(d, 6 + 7 * static_cast<DWORD>(index) + 3) || DddReadU32(d, &k.table)) return DDD_BAD;
    d->pos = k.table;
    if (DddSkip(d, 4) || DddReadU16(d, &k.count)) return DDD_BAD;
    k.rc = DDD_OK;
  }
  if (k.rc != DDD_OK) return k.rc;
  const DWORD table = k.table;
  const WORD count = k.count;
  DWORD entry = 0;
  if (byNumber) {
    if (key > count) return DDD_NOT_FOUND;
    entry = key;
  } else {
    if (!k.idsRead) {
      k.idsRead = true;
      // Seven bytes an entry (holder code, id, offset); the entries the
      // content holds whole, the id of each read in place.
      const DWORD at = table + 6;
      const DWORD whole = at <= d->size ? (d->size - at) / 7 : 0;
      const DWORD listed = count <= whole ? count : whole;
      k.cut = listed < count;
      k.ids.reserve(listed);
      for (DWORD i = 1; i <= listed; ++i) {
        const BYTE* e = d->content + at + 7 * (i - 1);
        k.ids.emplace_back(static_cast<WORD>(e[1] | e[2] << 8), i);
      }
      // By id, the first entry of each id kept: the entries' numbers go up,
      // so a stable sort by id keeps each id's entries as they came.
      SortById(k.ids);
      k.ids.erase(std::unique(k.ids.begin(), k.ids.end(),
                              [](const auto& a, const auto& b) { return a.first == b.first; }),
                  k.ids.end());
    }
    auto it = std::lower_bound(k.ids.begin(), k.ids.end(), key,
                               [](const std::pair<WORD, DWORD>& e, WORD id) { return e.first < id; });
    if (it != k.ids.end() && it->first == key) entry = it->second;
    // Entries past one that cannot be read are never reached.
    else return k.cut ? DDD_BAD : DDD_NOT_FOUND;
  }
  d->pos = table + 6;
  BYTE code;
  WORD id;
  DWORD offset;
  if (DddSkip(d, 7 * (entry - 1)) || DddReadU8(d, &code) || DddReadU16(d, &id) || DddReadU32(d, &offset))
    return DDD_BAD;
  WORD holder = code == DDD_CODE_MAIN ? DDD_CODE_MAIN : DDD_CODE_COMPANION;
  DddFile* h = DddFileForCode(main, companion, holder);
  if (!Readable(h) || offset > h->size) return DDD_BAD;
  h->pos = offset;
  if (holderCode) *holderCode = holder;
  return DDD_OK;
}

BYTE* DddTakeScratch(DddBufferPool* pool, DWORD size) {
  if (!pool) return nullptr;
  DWORD want = size >= 1024 ? size + 1 : 1024;  // room for a terminator
  for (auto& s : pool->slots) {
    if (s.inUse) continue;
    if (s.capacity < want) {
      DddFree(s.buffer);
      s.buffer = static_cast<BYTE*>(DddAlloc(want));
      s.capacity = s.buffer ? want : 0;
      if (!s.buffer) return nullptr;
    }
    s.inUse = TRUE;
    return s.buffer;
  }
  return nullptr;
}

void DddGiveScratch(DddBufferPool* pool, BYTE* buffer) {
  if (!pool || !buffer) return;
  for (auto& s : pool->slots)
    if (s.buffer == buffer) s.inUse = FALSE;
}

namespace {

// Section 35's module name `index`, read through a copy of the file object
// so that the read position of the record in progress stays where it is.
HMODULE LoadStringModule(const DddFile* f, int index) {
  if (!f) return nullptr;
  DddFile copy = *f;
  WCHAR* name = GetDddSectionString(&copy, 35, index);
  if (!name) return nullptr;
  WCHAR folder[MAX_PATH];
  DWORD n = GetModuleFolder(folder, MAX_PATH);
  size_t m = Stand::WLen(name);
  HMODULE module = nullptr;
  if (n && n + m < MAX_PATH) {
    WCHAR path[MAX_PATH];
    std::memcpy(path, folder, n * sizeof(WCHAR));
    std::memcpy(path + n, name, (m + 1) * sizeof(WCHAR));
    module = LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH | DONT_RESOLVE_DLL_REFERENCES);
  }
  DddFree(name);
  return module;
}

// 0 with the text, 1 to decode as text instead, 4 without a scratch buffer.
int LoadModuleString(DddBufferPool* pool, HMODULE module, WORD id, WCHAR** text, WORD* byteSize) {
  BYTE* scratch = DddTakeScratch(pool, 1024);
  if (!scratch) return DDD_NO_MEMORY;
  WCHAR* buffer = reinterpret_cast<WCHAR*>(scratch);
  int length = LoadStringW(module, id, buffer, 512);
  if (length < 0) length = 0;
  WCHAR* out = static_cast<WCHAR*>(DddAlloc((static_cast<SIZE_T>(length) + 1) * 2));
  if (out && length) std::memcpy(out, buffer, static_cast<size_t>(length) * 2);
  DddGiveScratch(pool, scratch);
  if (!out) return DDD_NO_MEMORY;
  *text = out;
  *byteSize = static_cast<WORD>((length + 1) * 2);
  return DDD_OK;
}

// A reference: the last byte 0, selector at n - 5 and id at n - 3, both
// other than 0. 0 resolved, 1 not a reference (or not resolvable), 4 no
// memory.
int ResolveReference(DddFile* f, const BYTE* bytes, DWORD n, WCHAR** text, WORD* byteSize) {
  DddBufferPool* pool = f->pool;
  if (!pool || !pool->referencesEnabled || n <= 5 || bytes[n - 1] != 0) return DDD_BAD;
  WORD selector = static_cast<WORD>(bytes[n - 5] | bytes[n - 4] << 8);
  WORD id = static_cast<WORD>(bytes[n - 3] | bytes[n - 2] << 8);
  if (!selector || !id) return DDD_BAD;
  if (selector == 1) {
    if (!pool->primaryModule) {
      DddFile* mainFile = f->main ? f->main : f;
      pool->primaryModule = LoadStringModule(mainFile, 0);
      if (!pool->primaryModule) {
        pool->referencesEnabled = FALSE;
        return DDD_BAD;
      }
    }
    return LoadModuleString(pool, pool->primaryModule, id, text, byteSize);
  }
  HMODULE module = LoadStringModule(f, selector - 1);
  if (!module) return DDD_BAD;
  int rc = LoadModuleString(pool, module, id, text, byteSize);
  FreeLibrary(module);
  return rc;
}

}  // namespace

int DddReadStringBody(DddFile* f, DWORD n, WCHAR** text, WORD* byteSize) {
  *text = nullptr;
  *byteSize = 0;
  if (!Readable(f) || !n) return DDD_BAD;
  if (!Has(f, n)) return DDD_BAD;
  BYTE* scratch = DddTakeScratch(f->pool, n);
  if (!scratch) return DDD_NO_MEMORY;
  std::memcpy(scratch, f->content + f->pos, n);
  f->pos += n;
  int rc = ResolveReference(f, scratch, n, text, byteSize);
  if (rc == DDD_BAD) {
    for (DWORD i = 0; i < n; ++i) scratch[i] = static_cast<BYTE>(~scratch[i]);
    scratch[n] = 0;  // a text without its stored terminator ends here
    DWORD length = 0;
    *text = AnsiToWideBlockCounted(reinterpret_cast<const char*>(scratch), n, &length);
    rc = *text ? DDD_OK : DDD_NO_MEMORY;
    *byteSize = static_cast<WORD>((length + 1) * 2);
  }
  DddGiveScratch(f->pool, scratch);
  return rc;
}

int DddReadString(DddFile* f, DddString* out) {
  out->size = 0;
  out->text = nullptr;
  WORD n = 0;
  if (DddReadU16(f, &n)) return DDD_BAD;
  if (!n) return DDD_OK;
  return DddReadStringBody(f, n, &out->text, &out->size);
}

void DddFreeString(DddString* s) {
  if (!s) return;
  DddFree(s->text);
  s->text = nullptr;
  s->size = 0;
}

namespace {
// The stored size each fixed-width type needs; 0 for types held as stored.
WORD FixedSize(BYTE type) {
  switch (type) {
    case 1: case 8: return 1;
    case 2: case 3: return 2;
    case 4: case 5: case 7: case 10: return 4;
    case 9: return 92;
    default: return 0;
  }
}
}  // namespace

int DddReadValue(DddFile* f, DddValue* out) {
  std::memset(out, 0, sizeof(*out));
  BYTE type;
  WORD size;
  if (DddReadU8(f, &type) || DddReadU16(f, &size)) return DDD_BAD;
  out->type = type;
  if (!size) return DDD_OK;
  WORD fixed = FixedSize(type);
  if (fixed && size != fixed) return DDD_BAD;  // a value must fill its type
  if (type == 1 || type == 10) {
    BYTE b[4] = {};
    if (ReadDddBytes(f, b, size)) return DDD_BAD;
    auto* block = static_cast<DWORD*>(DddAlloc(4));
    if (!block) return DDD_NO_MEMORY;
    *block = type == 1 ? (b[0] != 0) : (static_cast<DWORD>(b[0]) | b[1] << 8 | b[2] << 16 | static_cast<DWORD>(b[3]) << 24);
    out->value = block;
    out->size = 4;
    out->owned = TRUE;
    return DDD_OK;
  }
  if (type == 6) {
    WCHAR* text = nullptr;
    WORD bytes = 0;
    int rc = DddReadStringBody(f, size, &text, &bytes);
    if (rc) return rc;
    out->value = text;
    out->size = bytes;
    out->owned = TRUE;
    return DDD_OK;
  }
  if (!Has(f, size)) return DDD_BAD;
  out->value = f->content + f->pos;
  out->size = size;
  f->pos += size;
  return DDD_OK;
}

void DddFreeValue(DddValue* v) {
  if (!v) return;
  if (v->owned) DddFree(v->value);
  v->owned = FALSE;
  v->value = nullptr;
}

}  // namespace Rk
