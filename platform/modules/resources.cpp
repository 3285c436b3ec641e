// Resource blobs and the resource calls.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <span>

#include "internal.h"
#include "stand/machine.h"

namespace Stand::Modules {
namespace {

// These read little-endian values byte by byte, so they work at any alignment and on any host byte
// order: bytes 34 12 (hex) give 0x1234.
uint16_t Rd16(const BYTE* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Rd32(const BYTE* p) { return Rd16(p) | (static_cast<uint32_t>(Rd16(p + 2)) << 16); }
uint64_t Rd64(const BYTE* p) { return Rd32(p) | (static_cast<uint64_t>(Rd32(p + 4)) << 32); }

// True only if all `size` bytes were there. After a short read `out` still has the full length,
// with zeros in the part that was not read.
bool ReadAt(std::ifstream& in, uint64_t offset, size_t size, std::string* out) {
  out->assign(size, '\0');
  // An earlier read that hit the end of the file leaves the stream failed, and the seek would then
  // do nothing.
  in.clear();
  in.seekg(static_cast<std::streamoff>(offset));
  in.read(out->data(), static_cast<std::streamsize>(size));
  return static_cast<size_t>(in.gcount()) == size;
}

bool StartsWith(const std::string& hostPath, const char* magic) {
  std::ifstream in(hostPath, std::ios::binary);
  char buf[4] = {};
  in.read(buf, 4);
  // A file that cannot be opened or has fewer than four bytes leaves a smaller gcount and so
  // counts as no match.
  return in.gcount() == 4 && std::memcmp(buf, magic, 4) == 0;
}

// A resource-function argument: MAKEINTRESOURCE(id), "#123" or a name.
ResKey KeyOf(LPCWSTR p) {
  ResKey k;
  if (IS_INTRESOURCE(p)) {
    k.id = static_cast<WORD>(reinterpret_cast<uintptr_t>(p));
    return k;
  }
  if (p[0] == u'#' && p[1]) {
    // The loop stops as soon as v passes 0xFFFF, so v cannot overflow. "#123" becomes id 123;
    // "#70000" and "#12x" fail the test below and are looked up as names, with the '#' kept.
    uint32_t v = 0;
    const char16_t* q = p + 1;
    while (*q >= u'0' && *q <= u'9' && v <= 0xFFFF) v = v * 10 + (*q++ - u'0');
    if (!*q && v <= 0xFFFF) {
      k.id = static_cast<WORD>(v);
      return k;
    }
  }
  k.isName = true;
  // Only the requested name is folded here; ParseBlobAt keeps names exactly as the blob spells
  // them.
  for (const char16_t* q = p; *q; ++q) k.name += ResourceNameUpper(*q);
  return k;
}

// Entries by type, then name, then entry order.
bool EntryBefore(const ResourceSet& set, uint32_t a, uint32_t b) {
  const Resource &x = set.entries[a], &y = set.entries[b];
  if (int c = CompareKeys(x.type, y.type)) return c < 0;
  if (int c = CompareKeys(x.name, y.name)) return c < 0;
  // The index as last key makes the order total. std::sort is not stable, and Find relies on
  // entries of equal type and name staying in blob order.
  return a < b;
}

// Sorts indices and leaves the entries where they are: entries of types 3, 2, 3 give the order 1,
// 0, 2. Has to run after the last entry is added, since Find searches only through `order`.
void IndexResources(ResourceSet* set) {
  set->order.resize(set->entries.size());
  for (uint32_t i = 0; i < set->order.size(); ++i) set->order[i] = i;
  // A compiled library lists its resources in order already: then this is one pass.
  auto before = [set](uint32_t a, uint32_t b) { return EntryBefore(*set, a, b); };
  if (!std::is_sorted(set->order.begin(), set->order.end(), before))
    std::sort(set->order.begin(), set->order.end(), before);
}

// Tells whether r is the exact address of an entry in this set. It works on integers because r
// comes from the caller and may be any value; r is not dereferenced, and the remainder test
// rejects addresses inside an entry.
bool Owns(const ResourceSet* set, const Resource* r) {
  if (!set || set->entries.empty()) return false;
  auto lo = reinterpret_cast<uintptr_t>(set->entries.data());
  auto hi = reinterpret_cast<uintptr_t>(set->entries.data() + set->entries.size());
  auto at = reinterpret_cast<uintptr_t>(r);
  return at >= lo && at < hi && (at - lo) % sizeof(Resource) == 0;
}

// The resource behind (module, hRsrc). A handle found through another
// module is accepted too, as long as it is a live one.
const Resource* Validate(HMODULE module, HRSRC info) {
  auto* r = reinterpret_cast<const Resource*>(info);
  if (!r) return nullptr;
  // The named module is tried first as the likely owner; the scan below covers the handles found
  // through another one.
  if (Module* m = FindModule(module); m && Owns(ResourcesOf(m), r)) return r;
  for (Module* m : AllModules())
    if (Owns(ResourcesOf(m), r)) return r;
  return nullptr;
}

// Callers hold the loader lock. The result points into the module's `entries` and doubles as the
// HRSRC handle, so it lives only as long as that set. Each failure sets its own last error before
// returning null.
const Resource* Find(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language, bool exactLanguage) {
  if (!type || !name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  Module* m = FindModule(module);
  if (!m) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  const ResourceSet* set = ResourcesOf(m);
  if (!set || set->entries.empty()) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  const ResKey typeKey = KeyOf(type), nameKey = KeyOf(name);
  // The first entry of the type whose name is not below the one asked for.
  const auto first = std::partition_point(set->order.begin(), set->order.end(), [&](uint32_t i) {
    // The binary search needs this test to agree with the type and name order of EntryBefore;
    // change one and the other has to follow.
    const Resource& r = set->entries[i];
    const int c = CompareKeys(r.type, typeKey);
    return c < 0 || (c == 0 && CompareKeys(r.name, nameKey) < 0);
  });
  // The run from first to last holds the same type and name in different languages.
  auto last = first;
  while (last != set->order.end() && set->entries[*last].type == typeKey && set->entries[*last].name == nameKey) ++last;
  if (first == last) {
    // `first` is where the missing name would stand, so entries of the same type, if there are
    // any, lie right at it or right before it. With names 1 and 2 under type 6, asking for 3 stops
    // after both; the entry before has type 6, so the name is reported missing and not the type.
    const bool typeKnown = first != set->order.end() && set->entries[*first].type == typeKey;
    const bool typeBefore = first != set->order.begin() && set->entries[*(first - 1)].type == typeKey;
    SetLastError(typeKnown || typeBefore ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
    return nullptr;
  }
  const std::span<const uint32_t> found(&*first, size_t(last - first));  // in entry order, never empty
  // A given language falls back to its primary language and to neutral; no
  // language prefers neutral, then U.S. English, then the first one.
  const WORD exact[] = {language, static_cast<WORD>(PRIMARYLANGID(language)), 0};
  const WORD loose[] = {0, 0x0409};
  // Languages form the outer loop so that preference beats entry order. Asking for 0x0407 tries
  // 0x0407, 0x0007, then 0; with entries in languages 0 and 0x0007, the second one wins.
  for (WORD want : exactLanguage ? std::span<const WORD>(exact) : std::span<const WORD>(loose))
    for (uint32_t i : found)
      if (set->entries[i].language == want) return &set->entries[i];
  // Without a given language any entry will do, so this kind of lookup cannot fail for its
  // language.
  if (!exactLanguage) return &set->entries[found.front()];
  SetLastError(ERROR_RESOURCE_LANG_NOT_FOUND);
  return nullptr;
}

// The text of string `id` (pointer into the resource) or false.
bool StringOf(HINSTANCE instance, UINT id, const char16_t** text, size_t* length) {
  if (id > 0xFFFF) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return false;
  }
  // Strings are stored in blocks of sixteen, named from 1 up. String 100 is in block (100 >> 4) +
  // 1 = 7, at position 100 & 15 = 4.
  const Resource* r = Find(instance, RT_STRING, MAKEINTRESOURCEW((id >> 4) + 1), 0, false);
  if (!r) return false;
  const BYTE* p = r->data;
  const BYTE* end = r->data + r->size;
  // Each string is a 16-bit length in characters followed by its text, without a terminator, so
  // reaching one means stepping over those before it. Both the length and the text are checked
  // against what is left before p moves, which keeps p from passing `end`.
  for (UINT i = 0;; ++i) {
    if (end - p < 2) return false;
    size_t len = Rd16(p);
    p += 2;
    if (static_cast<size_t>(end - p) < len * 2) return false;
    if (i == (id & 15)) {
      *text = reinterpret_cast<const char16_t*>(p);
      *length = len;
      // A length of zero marks an unused position in the block, so an empty string counts as not
      // found.
      return len > 0;
    }
    p += len * 2;
  }
}

}  // namespace

std::unique_ptr<ResourceSet> ParseBlob(const void* data, size_t size) {
  auto* b = static_cast<const BYTE*>(data);
  if (!b || size < sizeof(QVRS_HEADER)) return nullptr;
  // The copy makes the set independent of the caller's buffer. Whole 64-bit words give the blob
  // 8-byte alignment; the count rounds up, so 20 bytes take 3 words.
  std::unique_ptr<uint64_t[]> storage(new uint64_t[(size + 7) / 8]);
  std::memcpy(storage.get(), b, size);
  return ParseBlobStorage(std::move(storage), size);
}

std::unique_ptr<ResourceSet> ParseBlobStorage(std::unique_ptr<uint64_t[]> storage, size_t size) {
  auto set = ParseBlobAt(reinterpret_cast<const BYTE*>(storage.get()), size);
  // Moving the pointer does not move the buffer, so the entries' data pointers, set during
  // parsing, stay valid. If parsing failed, the buffer is released on return.
  if (set) set->storage = std::move(storage);
  return set;
}

ResourceSet::~ResourceSet() {
  // ReadBlobFile hands over a mapping; sets built from a buffer are freed through `storage`
  // instead.
  if (mapping) ::munmap(mapping, mappingSize);
}

// Parses in place without taking ownership: each entry's data points into `own`, so the bytes must
// outlive the set. One bad entry rejects the whole blob. Offsets count from the blob's start and
// are checked against the total in its header, which may be less than `size`.
std::unique_ptr<ResourceSet> ParseBlobAt(const BYTE* own, size_t size) {
  if (!own || size < sizeof(QVRS_HEADER) || Rd32(own) != QVRS_MAGIC || Rd32(own + 4) != QVRS_VERSION) return nullptr;
  uint64_t count = Rd32(own + 8), total = Rd32(own + 12);
  // The total is compared with the header size before the subtraction, which is unsigned and would
  // wrap. Bounding the count here also keeps the reserve below in proportion to the blob.
  if (total > size || total < sizeof(QVRS_HEADER) || count > (total - sizeof(QVRS_HEADER)) / sizeof(QVRS_ENTRY))
    return nullptr;
  auto set = std::make_unique<ResourceSet>();
  set->bytes = static_cast<size_t>(total);
  set->entries.reserve(static_cast<size_t>(count));
  // Decodes a type or name. Without the flag the value is an id and must fit 16 bits; with it, the
  // remaining bits are the offset of a 16-bit length followed by that many UTF-16 units. The sums
  // are 64-bit, so they cannot wrap past the checks.
  auto field = [&](uint32_t v, ResKey* k) {
    if (!(v & QVRS_NAME_FLAG)) {
      k->id = static_cast<WORD>(v);
      return v <= 0xFFFF;
    }
    uint64_t at = v & ~QVRS_NAME_FLAG;
    if (at + 2 > total) return false;
    uint64_t len = Rd16(own + at);
    if (at + 2 + len * 2 > total) return false;
    k->isName = true;
    for (uint64_t i = 0; i < len; ++i) k->name += static_cast<char16_t>(Rd16(own + at + 2 + i * 2));
    return true;
  };
  for (uint64_t i = 0; i < count; ++i) {
    const BYTE* e = own + sizeof(QVRS_HEADER) + i * sizeof(QVRS_ENTRY);
    Resource& r = set->entries.emplace_back();  // made in place: thousands of entries
    uint32_t lang = Rd32(e + 8), offset = Rd32(e + 12), len = Rd32(e + 16);
    // The sum is widened first: in 32 bits, offset 0xFFFFFFF0 plus length 0x20 would wrap to 0x10
    // and pass.
    if (!field(Rd32(e), &r.type) || !field(Rd32(e + 4), &r.name) || lang > 0xFFFF ||
        static_cast<uint64_t>(offset) + len > total)
      return nullptr;
    r.language = static_cast<WORD>(lang);
    r.data = own + offset;
    r.size = len;
  }
  IndexResources(set.get());
  return set;
}

std::unique_ptr<ResourceSet> ReadBlobFile(const std::string& hostPath) {
  // Mapped, as the system maps a data file: a resource library can be
  // megabytes, and a process reads a few of its resources; the pages of the
  // others are never touched. A file that cannot be mapped is read whole.
  const int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_size < 0) {
    ::close(fd);
    return nullptr;
  }
  const size_t size = static_cast<size_t>(st.st_size);
  // mmap refuses a length of zero, so an empty file takes the read path, where ParseBlobAt turns
  // it down as too short.
  void* mapped = size ? ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0) : MAP_FAILED;
  if (mapped != MAP_FAILED) {
    ::close(fd);
    // The mapping stays valid after the descriptor is closed.
    auto set = ParseBlobAt(static_cast<const BYTE*>(mapped), size);
    // No set exists yet to own the mapping, so it is undone by hand; once stored below, the
    // destructor does it.
    if (!set) {
      ::munmap(mapped, size);
      return nullptr;
    }
    set->mapping = mapped;
    set->mappingSize = size;
    return set;
  }
  std::unique_ptr<uint64_t[]> storage(new uint64_t[(size + 7) / 8]);
  size_t got = 0;
  while (got < size) {
    // read may deliver less than asked, hence the loop; a file that ends early is caught by the
    // size check after it.
    const ssize_t n = ::read(fd, reinterpret_cast<char*>(storage.get()) + got, size - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  if (got != size) return nullptr;
  return ParseBlobStorage(std::move(storage), size);
}

bool IsElfFile(const std::string& hostPath) { return StartsWith(hostPath, "\x7f" "ELF"); }
bool IsBlobFile(const std::string& hostPath) { return StartsWith(hostPath, "QVRS"); }

bool IsNativeElf(const std::string& hostPath) {
  std::ifstream in(hostPath, std::ios::binary);
  char ident[5] = {};
  in.read(ident, 5);
  // The fifth byte of an ELF file is its class, 1 for 32-bit and 2 for 64-bit, compared here with
  // the pointer size of this process. The magic itself is not tested.
  return in.gcount() == 5 && ident[4] == (sizeof(void*) == 8 ? 2 : 1);
}

// Section headers are kept by strip, so this works on any of our builds.
std::unique_ptr<ResourceSet> ReadElfResources(const std::string& hostPath) {
  std::ifstream in(hostPath, std::ios::binary);
  if (!in) return nullptr;
  in.seekg(0, std::ios::end);
  auto fileSize = static_cast<uint64_t>(in.tellg());
  std::string h;
  // Null means the file is unreadable or not a little-endian ELF file. From the section checks on,
  // problems give an empty set instead, meaning an ELF file without usable resources.
  if (!ReadAt(in, 0, 64, &h) || h.compare(0, 4, "\x7f" "ELF") != 0 || h[5] != 1) return nullptr;
  auto* p = reinterpret_cast<const BYTE*>(h.data());
  bool wide = h[4] == 2;
  if (!wide && h[4] != 1) return nullptr;
  uint64_t shoff = wide ? Rd64(p + 0x28) : Rd32(p + 0x20);
  uint32_t shentsize = Rd16(p + (wide ? 0x3A : 0x2E));
  uint32_t shnum = Rd16(p + (wide ? 0x3C : 0x30));
  uint32_t shstrndx = Rd16(p + (wide ? 0x3E : 0x32));
  auto empty = std::make_unique<ResourceSet>();
  uint32_t minEnt = wide ? 0x40 : 0x28;
  // shoff is compared with the file size first so that the subtraction cannot wrap.
  if (shnum == 0 || shentsize < minEnt || shstrndx >= shnum || shoff > fileSize ||
      static_cast<uint64_t>(shnum) * shentsize > fileSize - shoff)
    return empty;
  std::string table;
  if (!ReadAt(in, shoff, static_cast<size_t>(shnum) * shentsize, &table)) return empty;
  struct Section {
    uint32_t name, type;
    uint64_t offset, size;
  };
  auto section = [&](uint32_t i) {
    // The file's own entry size is the stride, as it may be larger than the fields read here.
    auto* s = reinterpret_cast<const BYTE*>(table.data()) + static_cast<size_t>(i) * shentsize;
    return wide ? Section{Rd32(s), Rd32(s + 4), Rd64(s + 0x18), Rd64(s + 0x20)}
                : Section{Rd32(s), Rd32(s + 4), Rd32(s + 0x10), Rd32(s + 0x14)};
  };
  auto fits = [&](const Section& s) { return s.type != 8 /* SHT_NOBITS */ && s.offset <= fileSize && s.size <= fileSize - s.offset; };
  Section strtab = section(shstrndx);
  std::string names;
  if (!fits(strtab) || !ReadAt(in, strtab.offset, static_cast<size_t>(strtab.size), &names)) return empty;
  static const char kName[] = ".qvrsrc";
  for (uint32_t i = 0; i < shnum; ++i) {
    Section s = section(i);
    // The offset is checked first because compare throws when it lies beyond the string. sizeof
    // includes the terminating NUL, so a longer name that merely begins with ".qvrsrc" does not
    // match.
    if (s.name >= names.size() || names.compare(s.name, sizeof kName, kName, sizeof kName) != 0 || !fits(s)) continue;
    const size_t size = static_cast<size_t>(s.size);
    std::unique_ptr<uint64_t[]> storage(new uint64_t[(size + 7) / 8]);
    in.clear();
    in.seekg(static_cast<std::streamoff>(s.offset));
    in.read(reinterpret_cast<char*>(storage.get()), static_cast<std::streamsize>(size));
    if (static_cast<size_t>(in.gcount()) != size) return empty;
    auto set = ParseBlobStorage(std::move(storage), size);
    // The first matching section decides; if its blob does not parse, the result is the empty set.
    return set ? std::move(set) : std::move(empty);
  }
  return empty;
}

}  // namespace Stand::Modules

using namespace Stand::Modules;

extern "C" HRSRC FindResourceExW(HMODULE hModule, LPCWSTR lpType, LPCWSTR lpName, WORD wLanguage) {
  std::lock_guard<std::recursive_mutex> lock(LoaderLock());
  // Language 0 means none was given and selects the loose preference order.
  const Resource* r = Find(hModule, lpType, lpName, wLanguage, wLanguage != 0);
  return reinterpret_cast<HRSRC>(const_cast<Resource*>(r));
}

extern "C" HRSRC FindResourceW(HMODULE hModule, LPCWSTR lpName, LPCWSTR lpType) {
  // Name and type change places between the two calls.
  return FindResourceExW(hModule, lpType, lpName, 0);
}

extern "C" HRSRC FindResourceA(HMODULE hModule, LPCSTR lpName, LPCSTR lpType) {
  std::u16string name, type;
  LPCWSTR n = reinterpret_cast<LPCWSTR>(lpName), t = reinterpret_cast<LPCWSTR>(lpType);
  // Ids pass through unconverted, and so does null, which Find then rejects. The converted strings
  // live in the locals above until the call returns.
  if (!IS_INTRESOURCE(lpName)) n = (name = FromAcp(lpName)).c_str();
  if (!IS_INTRESOURCE(lpType)) t = (type = FromAcp(lpType)).c_str();
  return FindResourceExW(hModule, t, n, 0);
}

extern "C" HGLOBAL LoadResource(HMODULE hModule, HRSRC hResInfo) {
  std::lock_guard<std::recursive_mutex> lock(LoaderLock());
  const Resource* r = Validate(hModule, hResInfo);
  if (!r) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  // The handle is the address of the data itself, which is why LockResource just returns it. The
  // bytes may lie in a read-only mapping, so callers must not write to them.
  return const_cast<BYTE*>(r->data);
}

extern "C" LPVOID LockResource(HGLOBAL hResData) { return hResData; }

extern "C" DWORD SizeofResource(HMODULE hModule, HRSRC hResInfo) {
  std::lock_guard<std::recursive_mutex> lock(LoaderLock());
  const Resource* r = Validate(hModule, hResInfo);
  if (!r) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return 0;
  }
  return r->size;
}

// Resources stay until their module is freed, as on Win32.
extern "C" BOOL FreeResource(HGLOBAL hResData) { return FALSE; }

extern "C" int LoadStringW(HINSTANCE hInstance, UINT uID, LPWSTR lpBuffer, int cchBufferMax) {
  if (!lpBuffer || cchBufferMax < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::lock_guard<std::recursive_mutex> lock(LoaderLock());
  const char16_t* text = nullptr;
  size_t len = 0;
  bool found = StringOf(hInstance, uID, &text, &len);
  if (cchBufferMax == 0) {
    // A read-only pointer into the resource, not NUL-terminated.
    if (!found) return 0;
    // Here lpBuffer receives a pointer and needs room for one; memcpy is used because a character
    // buffer need not be aligned for it.
    std::memcpy(lpBuffer, &text, sizeof text);
    return static_cast<int>(len);
  }
  // One place is kept for the terminator: ten characters into a buffer of eight copy seven. A
  // missing string leaves an empty buffer and returns 0.
  size_t n = found ? std::min(len, static_cast<size_t>(cchBufferMax) - 1) : 0;
  if (n) std::memcpy(lpBuffer, text, n * sizeof(char16_t));
  lpBuffer[n] = 0;
  return static_cast<int>(n);
}

extern "C" int LoadStringA(HINSTANCE hInstance, UINT uID, LPSTR lpBuffer, int cchBufferMax) {
  if (!lpBuffer || cchBufferMax <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::lock_guard<std::recursive_mutex> lock(LoaderLock());
  const char16_t* text = nullptr;
  size_t len = 0;
  std::string out;
  if (StringOf(hInstance, uID, &text, &len))
    out = ToAcpFitting(std::u16string_view(text, len), static_cast<size_t>(cchBufferMax) - 1);
  std::memcpy(lpBuffer, out.data(), out.size());
  lpBuffer[out.size()] = 0;
  return static_cast<int>(out.size());
}

extern "C" BOOL EnumResourceNamesW(HMODULE hModule, LPCWSTR lpType, ENUMRESNAMEPROCW lpEnumFunc, LONG_PTR lParam) {
  if (!lpType || !lpEnumFunc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::vector<ResKey> names;
  {
    // The names are copied under the lock, so the list stays valid whatever the callbacks do to
    // the modules.
    std::lock_guard<std::recursive_mutex> lock(LoaderLock());
    Module* m = FindModule(hModule);
    if (!m) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    const ResourceSet* set = ResourcesOf(m);
    ResKey t = KeyOf(lpType);
    // Names come in blob order, and one that exists in several languages is listed once.
    if (set)
      for (const Resource& r : set->entries)
        if (r.type == t && std::find(names.begin(), names.end(), r.name) == names.end()) names.push_back(r.name);
  }
  if (names.empty()) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return FALSE;
  }
  // Called without the loader lock: the callback may load libraries.
  for (ResKey& n : names) {
    // The string belongs to the local list, so a callback that wants to keep it has to copy it.
    LPWSTR arg = n.isName ? n.name.data() : MAKEINTRESOURCEW(n.id);
    if (!lpEnumFunc(hModule, lpType, arg, lParam)) {
      SetLastError(ERROR_RESOURCE_ENUM_USER_STOP);
      return FALSE;
    }
  }
  return TRUE;
}
