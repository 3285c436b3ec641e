// The module table and the load rule described in stand/modules.h.
#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "internal.h"
#include "stand/elf_image.h"
#include "stand/machine.h"

namespace Stand::Modules {
namespace {

// Maps Windows module handles to ELF libraries, resource blob files, built-in export tables and
// the program itself. A load goes from LoadW, which settles the name, to LoadFile, which
// recognises the file's format, enters a Module in the table and calls DllMain; FreeLibrary counts
// down and Unload undoes it. Handles are made-up addresses used as table keys, not pointers to an
// image. The table and the settings that steer it are guarded by the recursive loader lock, which
// the exported functions take before they touch it. Module pointers hold only until an entry is
// erased, so code that has run DllMain looks its module up again.
typedef BOOL (*DllMainProc)(HINSTANCE, DWORD, LPVOID);

constexpr uintptr_t kMainKey = 0x00400000;  // where a Windows program lives
constexpr uintptr_t kPseudoBase = 0x70000000;
constexpr uintptr_t kLoadBase = 0x10000000;
constexpr uintptr_t kLoadStep = 0x1000;
// The range from 0x10000000 up to the pseudo modules holds 0x60000 slots, that is 393216 handles.
constexpr uintptr_t kLoadSlots = (kPseudoBase - kLoadBase) / kLoadStep;
constexpr char16_t kSystemDir[] = u"C:\\Windows\\System32";

// State behind the loader lock. The modules map owns the Module objects, and the other maps refer
// to them by key or by file.
struct Table {
  std::map<uintptr_t, std::unique_ptr<Module>> modules;
  // Sequence number of each module's insertion, which Reset uses to unload the newest first.
  std::map<uintptr_t, uint64_t> loadOrder;
  uint64_t loads = 0;
  uintptr_t nextSlot = 0;
  uintptr_t nextPseudo = 0;
  // Name keys whose loads are made to fail.
  std::set<std::u16string> failing;
  // Pairs of module name key and export name that GetProcAddress must not find; an ordinal is
  // written as "#12".
  std::set<std::pair<std::u16string, std::string>> hidden;
  // File names set by SetModuleFileName, which take precedence over the real ones.
  std::map<uintptr_t, std::u16string> fileNames;
  // The file each full path name was loaded from (with the name's key and
  // whether it lies in the system folder), while a module of that file is
  // loaded: a load by the same name again (netprobe's per client) finds it
  // without resolving the path anew.
  struct PathName {
    std::string host;
    std::string spelt;  // where the name pointed before links were followed
    std::u16string nameKey;
    bool systemDir;
  };
  std::map<std::u16string, PathName> pathNames;
  std::u16string appDir = kSystemDir;
  bool keepLoaded = false;
  // The parsed resources of resource libraries freed to nothing, newest
  // last, each with the identity its file had when it was read: a driver
  // loads its string library for every document and frees it at the end,
  // and a library whose file is unchanged is not read again.
  struct KeptSet {
    std::string host;
    struct stat64 file;
    std::unique_ptr<ResourceSet> set;
  };
  std::vector<KeptSet> kept;
};

// The oldest set is dropped when a fifth file would be kept.
constexpr size_t kKeptSets = 4;

void Reset();

// Built on first use, so registrations made during static initialisation find it ready, and never
// deleted, so late calls still work. The program's own module is there from the start and pinned.
Table& T() {
  static Table* table = [] {
    auto* t = new Table;
    auto main = std::make_unique<Module>();
    main->kind = Kind::Main;
    main->key = kMainKey;
    main->pinned = true;
    t->modules.emplace(kMainKey, std::move(main));
    RegisterReset("modules", Reset);
    return t;
  }();
  return *table;
}

char16_t Lower(char16_t c) {
  // Covers ASCII and the Latin-1 capitals; 0xD7 is the multiplication sign and has no lower case.
  // Other characters compare exactly.
  if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return static_cast<char16_t>(c + 0x20);
  return c;
}

// Also turns slashes into backslashes, so both spellings of a path compare equal.
std::u16string LowerAll(std::u16string_view s) {
  std::u16string out;
  for (char16_t c : s) out += c == u'/' ? u'\\' : Lower(c);
  return out;
}

// The colon counts as a separator, so "C:probe.dll" has the base name "probe.dll".
size_t LastSeparator(std::u16string_view s) { return s.find_last_of(u"\\/:"); }

std::u16string BaseName(std::u16string_view s) {
  size_t at = LastSeparator(s);
  return std::u16string(at == std::u16string_view::npos ? s : s.substr(at + 1));
}

// Windows adds ".dll" to a name without an extension; a trailing dot
// means "no extension".
std::u16string WithExtension(std::u16string_view name) {
  std::u16string out(name);
  // Only the base name decides: in "C:\a.b\probe" the dot belongs to the folder, so ".dll" is
  // still added.
  std::u16string base = BaseName(out);
  if (!base.empty() && base.back() == u'.') {
    out.pop_back();
  } else if (base.find(u'.') == std::u16string::npos) {
    out += u".dll";
  }
  return out;
}

// The key under which modules are compared: "C:/Tools/Probe" and "PROBE.DLL" both give
// "probe.dll", while "probe." gives "probe".
std::u16string NameKey(std::u16string_view name) { return LowerAll(BaseName(WithExtension(name))); }

bool HasPath(std::u16string_view name) { return LastSeparator(name) != std::u16string_view::npos; }

// "X:\..." names the same file whatever the current directory.
bool IsFullPath(std::u16string_view name) {
  return name.size() >= 3 && ((name[0] >= u'A' && name[0] <= u'Z') || (name[0] >= u'a' && name[0] <= u'z')) &&
         name[1] == u':' && (name[2] == u'\\' || name[2] == u'/');
}

bool InSystemDir(std::u16string_view name) {
  size_t at = LastSeparator(name);
  if (at == std::u16string_view::npos) return false;
  // A comparison of text only, after case and slashes are made equal; dot segments and links are
  // not resolved.
  std::u16string dir = LowerAll(name.substr(0, at));
  while (!dir.empty() && dir.back() == u'\\') dir.pop_back();
  return dir == LowerAll(kSystemDir);
}

// Says which modules a lookup by name or an ordinary load may find. Data-only modules stay out, as
// do pseudo modules that nobody has loaded.
bool IsVisible(const Module& m) {
  return m.kind == Kind::Code || m.kind == Kind::Resource || (m.kind == Kind::Pseudo && m.refs > 0);
}

// Finds a pseudo module whether or not it is loaded, unlike VisibleByName.
Module* Pseudo(const std::u16string& key) {
  for (auto& [k, m] : T().modules)
    if (m->kind == Kind::Pseudo && m->nameKey == key) return m.get();
  return nullptr;
}

Module* VisibleByName(const std::u16string& key) {
  for (auto& [k, m] : T().modules)
    if (IsVisible(*m) && m->nameKey == key) return m.get();
  return nullptr;
}

// Paths are compared as text, so callers pass the canonical form. With dataOnly set, only data
// loads match, not the visible modules.
Module* ByHostPath(const std::string& host, bool dataOnly) {
  for (auto& [k, m] : T().modules)
    if (m->hostPath == host && (dataOnly ? m->kind == Kind::Data : IsVisible(*m))) return m.get();
  return nullptr;
}

uintptr_t NewKey() {
  Table& t = T();
  for (;;) {
    // The slot counter keeps moving forward, so a freed handle is not given out again until the
    // range has wrapped; keys still in use are skipped.
    uintptr_t key = kLoadBase + (t.nextSlot++ % kLoadSlots) * kLoadStep;
    if (!t.modules.count(key)) return key;
  }
}

// The link map identifies an ELF object, so it can be compared with the one found from an address
// inside it.
const void* LinkMapOf(void* dl) {
  link_map* lm = nullptr;
  return dl && dlinfo(dl, RTLD_DI_LINKMAP, &lm) == 0 ? lm : nullptr;
}

const void* LinkMapAt(const void* address) {
  Dl_info info;
  void* extra = nullptr;
  if (!dladdr1(address, &info, &extra, RTLD_DL_LINKMAP)) return nullptr;
  return extra;
}

const void* MainLinkMap() {
  // A null name gives the program's own handle; it is asked for once and kept open.
  static const void* lm = LinkMapOf(dlopen(nullptr, RTLD_NOW));
  return lm;
}

// dlsym also searches a module's dependencies; Windows exports are the
// module's own.
void* OwnSymbol(const Module& m, const char* name) {
  if (!m.dl) return nullptr;
  void* sym = dlsym(m.dl, name);
  // The symbol's address must lie in the module's own object. Without this test a library lacking
  // DllMain could end up running that of a dependency.
  return sym && LinkMapAt(sym) == m.linkMap ? sym : nullptr;
}

// std::filesystem rather than stat(): a 32-bit stat() fails on 64-bit inodes.
bool IsRegularFile(const std::string& host) {
  std::error_code ec;
  return std::filesystem::is_regular_file(host, ec);
}

// A kept name still leads to the file it was loaded from: a file removed
// (an installer taking a client away) or a link pointed elsewhere since is
// looked for as a new name is.
bool StillNamesIt(const Table::PathName& known) {
  struct stat spelt, file;
  // Device and inode are compared, so another file put at the first path or a link turned
  // elsewhere is noticed, while a write in place is not.
  return stat(known.spelt.c_str(), &spelt) == 0 && S_ISREG(spelt.st_mode) && stat(known.host.c_str(), &file) == 0 &&
         spelt.st_dev == file.st_dev && spelt.st_ino == file.st_ino;
}

// Resolves links and dot segments so that one file has one path in the table; if that fails, the
// path is used as given.
std::string Canonical(const std::string& host) {
  char buf[PATH_MAX];
  return realpath(host.c_str(), buf) ? std::string(buf) : host;
}

std::u16string HostBaseName(const std::string& host) {
  size_t at = host.find_last_of('/');
  return ToUtf16(at == std::string::npos ? host : host.substr(at + 1));
}

Module* Insert(std::unique_ptr<Module> m) {
  Table& t = T();
  // The object stays where it is when its owner moves into the map, so this pointer remains valid
  // until Erase.
  Module* raw = m.get();
  t.loadOrder[m->key] = ++t.loads;
  t.modules[m->key] = std::move(m);
  return raw;
}

void Erase(uintptr_t key) {
  Table& t = T();
  t.loadOrder.erase(key);
  t.fileNames.erase(key);
  auto it = t.modules.find(key);
  if (it == t.modules.end()) return;
  // Copied, because erasing the entry destroys the module that holds the string.
  const std::string host = it->second->hostPath;
  t.modules.erase(it);
  if (host.empty()) return;
  for (const auto& [k, m] : t.modules)
    if (m->hostPath == host) return;
  // The file's last module is gone: a later load resolves its name again
  // (the file may have been replaced or moved).
  std::erase_if(t.pathNames, [&host](const auto& entry) { return entry.second.host == host; });
}

// Size and both times are compared as well as the inode, since a file can be rewritten in place;
// the change time also catches a modification time that was set back.
bool SameFile(const struct stat64& a, const struct stat64& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// A file last written this long before it is read may be kept by its
// identity: a later write in place gives it a later modification time. One
// written just before may be written again within the same tick of the
// file system's clock, and the same size, without a change of its times.
constexpr time_t kSettledSeconds = 2;

// A resource library's parsed resources: those kept from its last load when
// its file is the same one, unchanged, else read now. `file` receives the
// identity to keep them under (zeroed when the file cannot be examined or
// was written too recently to be known by it).
std::unique_ptr<ResourceSet> ReadBlob(const std::string& host, struct stat64* file) {
  Table& t = T();
  // stat64: a 32-bit stat() fails on 64-bit inodes.
  const bool known = ::stat64(host.c_str(), file) == 0;
  if (!known) *file = {};
  for (auto it = t.kept.begin(); it != t.kept.end(); ++it) {
    if (it->host != host) continue;
    // The set leaves the kept list whether or not it can be used: a match now belongs to the new
    // module, and a stale one is dropped. The comparison comes before the erase, which invalidates
    // the iterator.
    std::unique_ptr<ResourceSet> set = std::move(it->set);
    const bool same = known && SameFile(it->file, *file);
    t.kept.erase(it);
    if (same) return set;
    break;
  }
  timespec now {};
  // A file written at second 100 and read at 102 is not yet settled, at 103 it is. A modification
  // time in the future gives a negative age and counts as unsettled too.
  if (known && (::clock_gettime(CLOCK_REALTIME, &now) != 0 || now.tv_sec - file->st_mtim.tv_sec <= kSettledSeconds))
    *file = {};
  return ReadBlobFile(host);
}

// Keeps the resources of a resource library freed to nothing for a later load.
void KeepBlob(Module& m) {
  if (m.kind != Kind::Resource && m.kind != Kind::Data) return;
  // A zero inode marks an identity that ReadBlob cleared, so such a set is not kept.
  if (!m.resources || !m.blob || m.blobFile.st_ino == 0) return;
  Table& t = T();
  // One set per file: an older one for the same path makes way first, so it does not cost another
  // file its place.
  std::erase_if(t.kept, [&m](const Table::KeptSet& k) { return k.host == m.hostPath; });
  if (t.kept.size() >= kKeptSets) t.kept.erase(t.kept.begin());
  t.kept.push_back({m.hostPath, m.blobFile, std::move(m.resources)});
}

void CallDllMain(Module& m, DWORD reason) {
  if (auto entry = reinterpret_cast<DllMainProc>(OwnSymbol(m, "DllMain")))
    entry(reinterpret_cast<HINSTANCE>(m.key), reason, nullptr);
}

// Takes a module out of the table whatever its count. Code modules get their detach call while the
// handle still works, and the library is closed before the entry goes.
void Unload(uintptr_t key) {
  Module* m = FindModule(reinterpret_cast<HMODULE>(key));
  if (!m) return;
  if (m->kind == Kind::Code) {
    CallDllMain(*m, DLL_PROCESS_DETACH);
    m = FindModule(reinterpret_cast<HMODULE>(key));  // DllMain may have changed the table
    if (m && m->dl) {
      // Hooks whose code goes with the module must not outlive it.
      if (m->linkMap) Stand::DropResetHooksOf(static_cast<const link_map*>(m->linkMap)->l_ld);
      dlclose(m->dl);
    }
  } else if (m->refs == 0) {
    KeepBlob(*m);
  }
  Erase(key);
}

void Reset() {
  // Returns the loader to its starting state: loaded files go, even pinned ones, while the
  // program, the pseudo modules and implicitly linked objects stay.
  std::lock_guard<std::recursive_mutex> lock(LoaderLock());
  Table& t = T();
  // Later loads first, as a process exit would.
  std::vector<std::pair<uint64_t, uintptr_t>> order;
  for (auto& [key, m] : t.modules)
    if (m->kind == Kind::Code || m->kind == Kind::Resource || m->kind == Kind::Data) order.push_back({t.loadOrder[key], key});
  std::sort(order.rbegin(), order.rend());
  for (auto& [seq, key] : order) Unload(key);
  for (auto& [key, m] : t.modules)
    if (m->kind == Kind::Pseudo) {
      // kernel32 keeps one reference so that it always counts as loaded.
      m->refs = m->nameKey == u"kernel32.dll" ? 1 : 0;
      m->pinned = false;
    }
  t.failing.clear();
  t.hidden.clear();
  t.fileNames.clear();
  t.pathNames.clear();
  t.appDir = kSystemDir;
  t.keepLoaded = false;
  t.kept.clear();
}

HMODULE Fail(DWORD error) {
  SetLastError(error);
  return nullptr;
}

// Each successful load by this route adds a reference, which the caller gives back through
// FreeLibrary.
HMODULE Count(Module* m) {
  ++m->refs;
  return reinterpret_cast<HMODULE>(m->key);
}

bool IsDataOnly(DWORD flags) {
  return flags & (DONT_RESOLVE_DLL_REFERENCES | LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE |
                  LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE);
}

// A module of the file that a load with these flags takes as it is, counted.
HMODULE LoadedFile(const std::string& host, DWORD flags) {
  // A fully loaded module serves any kind of load, but a data-only one serves only data loads. A
  // file first opened as data can thus have a second module once it is loaded for real.
  if (Module* m = ByHostPath(host, false)) return Count(m);
  if (IsDataOnly(flags))
    if (Module* m = ByHostPath(host, true)) return Count(m);
  return nullptr;
}

HMODULE LoadFile(const std::string& host, DWORD flags) {
  bool dataOnly = IsDataOnly(flags);
  if (HMODULE loaded = LoadedFile(host, flags)) return loaded;

  auto m = std::make_unique<Module>();
  m->hostPath = host;
  m->display = HostBaseName(host);
  m->nameKey = NameKey(m->display);
  // The resources are read right here, so ResourcesOf must not try again.
  m->resourcesRead = true;
  if (IsBlobFile(host)) {
    m->resources = ReadBlob(host, &m->blobFile);
    m->blob = true;
    if (!m->resources) return Fail(ERROR_BAD_EXE_FORMAT);
    m->kind = dataOnly ? Kind::Data : Kind::Resource;
  } else if (IsElfFile(host)) {
    m->resources = ReadElfResources(host);
    // An ELF file without resources yields an empty set and goes on; null means that the file
    // could not be read as ELF.
    if (!m->resources) return Fail(ERROR_BAD_EXE_FORMAT);
    m->kind = dataOnly ? Kind::Data : Kind::Code;
  } else {
    return Fail(ERROR_BAD_EXE_FORMAT);
  }
  // The key is taken only after the format was accepted; data and resource modules are then
  // complete, as there is no code to map.
  m->key = NewKey();
  m->refs = 1;
  if (m->kind != Kind::Code) return reinterpret_cast<HMODULE>(Insert(std::move(m))->key);

  // A module cut short is refused, not mapped past its end.
  if (!IsNativeElf(host) || !Stand::ElfImageComplete(host)) return Fail(ERROR_BAD_EXE_FORMAT);
  // Symbols are bound at once, so a missing one fails the load here rather than at a later call;
  // RTLD_LOCAL keeps the library's symbols from resolving references in others.
  m->dl = dlopen(host.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!m->dl) {
    const char* why = dlerror();
    std::fprintf(stderr, "LoadLibrary: %s\n", why ? why : host.c_str());
    return Fail(ERROR_MOD_NOT_FOUND);
  }
  m->linkMap = LinkMapOf(m->dl);
  // Decided at load time: turning the setting off later does not unpin the module.
  m->pinned = T().keepLoaded;
  uintptr_t key = Insert(std::move(m))->key;
  // Registered first, so that DllMain can use its handle (resources, name).
  Module* mod = FindModule(reinterpret_cast<HMODULE>(key));
  if (auto entry = reinterpret_cast<DllMainProc>(OwnSymbol(*mod, "DllMain"))) {
    // A FALSE from attach ends the load: the module gets a detach call, is closed and leaves the
    // table. It is looked up again in between, since the detach call may have freed it already.
    if (!entry(reinterpret_cast<HINSTANCE>(key), DLL_PROCESS_ATTACH, nullptr)) {
      entry(reinterpret_cast<HINSTANCE>(key), DLL_PROCESS_DETACH, nullptr);
      if ((mod = FindModule(reinterpret_cast<HMODULE>(key)))) {
        dlclose(mod->dl);
        Erase(key);
      }
      return Fail(ERROR_DLL_INIT_FAILED);
    }
  }
  return reinterpret_cast<HMODULE>(key);
}

// The candidates of a bare name, in search order.
std::vector<std::u16string> SearchList(const std::u16string& file) {
  // A name with a path has itself as its only candidate. A bare name is tried in the application
  // folder, then the system folder, then as it stands.
  if (HasPath(file)) return {file};
  std::vector<std::u16string> out;
  auto add = [&](std::u16string dir) {
    if (!dir.empty() && dir.back() != u'\\' && dir.back() != u'/') dir += u'\\';
    out.push_back(dir + file);
  };
  add(T().appDir);
  add(kSystemDir);
  out.push_back(file);  // the current directory
  return out;
}

// Finds a module without loading it or counting a reference. A bare name is matched by key, a path
// by the file it leads to, and data-only modules are not reported.
Module* LoadedByName(const std::u16string& name) {
  std::u16string key = NameKey(name);
  if (!HasPath(name) || InSystemDir(name))
    if (Module* p = Pseudo(key); p && p->refs > 0) return p;
  if (!HasPath(name)) return VisibleByName(key);
  std::string host;
  DWORD error = 0;
  if (!HostPathOf(WithExtension(name), &host, &error) || !IsRegularFile(host)) return nullptr;
  return ByHostPath(Canonical(host), false);
}

std::u16string ExeName() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  // readlink adds no terminator, so the length it returned bounds the string.
  std::string path = n > 0 ? std::string(buf, static_cast<size_t>(n)) : "program";
  std::u16string base = HostBaseName(path);
  if (base.find(u'.') == std::u16string::npos) base += u".exe";
  return base;
}

std::u16string FileNameOf(const Module& m) {
  Table& t = T();
  // A name set by SetModuleFileName comes first. Otherwise pseudo modules and the program appear
  // in the system folder, and other modules use their host path, or that folder if the path has no
  // Windows form.
  if (auto it = t.fileNames.find(m.key); it != t.fileNames.end()) return it->second;
  std::u16string synthetic = std::u16string(kSystemDir) + u"\\";
  switch (m.kind) {
    case Kind::Main:
      return synthetic + ExeName();
    case Kind::Pseudo:
      return synthetic + WithExtension(m.display);
    default: {
      std::u16string w = WindowsPathOf(m.hostPath);
      return w.empty() ? synthetic + m.display : w;
    }
  }
}

HMODULE LoadW(LPCWSTR lpLibFileName, HANDLE hFile, DWORD dwFlags) {
  if (!lpLibFileName || hFile) return Fail(ERROR_INVALID_PARAMETER);
  std::u16string name(lpLibFileName);
  if (name.empty()) return Fail(ERROR_MOD_NOT_FOUND);
  std::lock_guard<std::recursive_mutex> lock(LoaderLock());
  Table& t = T();
  // The same checks in the same order as below, on what the name gave then.
  if (IsFullPath(name))
    if (auto it = t.pathNames.find(name); it != t.pathNames.end() && StillNamesIt(it->second)) {
      const Table::PathName& known = it->second;
      // Checked even for a remembered path, so that a failure switched on after the first load
      // takes effect.
      if (t.failing.count(known.nameKey)) return Fail(ERROR_MOD_NOT_FOUND);
      if (known.systemDir)
        if (Module* p = Pseudo(known.nameKey)) return Count(p);
      if (HMODULE loaded = LoadedFile(known.host, dwFlags)) return loaded;
    }
  std::u16string key = NameKey(name);
  // The order matters: a forced failure beats everything, a pseudo module beats a file of the same
  // name, and a bare name takes a module already loaded before the disk is searched.
  if (t.failing.count(key)) return Fail(ERROR_MOD_NOT_FOUND);
  if (!HasPath(name) || InSystemDir(name))
    if (Module* p = Pseudo(key)) return Count(p);
  if (!HasPath(name))
    if (Module* m = VisibleByName(key)) return Count(m);
  for (const auto& candidate : SearchList(WithExtension(name))) {
    std::string host;
    DWORD error = 0;
    // The first candidate that exists settles the result. If it cannot be loaded, the search does
    // not go on to the next folder.
    if (HostPathOf(candidate, &host, &error) && IsRegularFile(host)) {
      const std::string canonical = Canonical(host);
      HMODULE loaded = LoadFile(canonical, dwFlags);
      // Only full paths that loaded are remembered, since other names depend on the current
      // directory or the search order.
      if (loaded && IsFullPath(name)) t.pathNames[name] = {canonical, host, key, InSystemDir(name)};
      return loaded;
    }
  }
  return Fail(ERROR_MOD_NOT_FOUND);
}

}  // namespace

// Allocated once and never destroyed, so it can still be locked during static destruction.
std::recursive_mutex& LoaderLock() {
  static std::recursive_mutex* m = new std::recursive_mutex;
  return *m;
}

Module* FindModule(HMODULE handle) {
  Table& t = T();
  auto it = t.modules.find(handle ? reinterpret_cast<uintptr_t>(handle) : kMainKey);
  if (it == t.modules.end()) return nullptr;
  Module* m = it->second.get();
  // A pseudo module without references counts as not loaded, so its handle is invalid until a load
  // counts it again.
  return m->kind == Kind::Pseudo && m->refs == 0 ? nullptr : m;
}

// Includes pseudo modules that are not loaded; the pointers hold only while the caller keeps the
// loader lock.
std::vector<Module*> AllModules() {
  std::vector<Module*> out;
  for (auto& [k, m] : T().modules) out.push_back(m.get());
  return out;
}

const ResourceSet* ResourcesOf(Module* m) {
  if (!m->resourcesRead) {
    // Set before the read, so a failed attempt is not repeated and the result stays null.
    m->resourcesRead = true;
    if (m->kind == Kind::Main) m->resources = ReadElfResources("/proc/self/exe");
  }
  return m->resources.get();
}

}  // namespace Stand::Modules

namespace Stand {

using namespace Modules;

// May be called again for the same name: new exports join the existing ones, and an equal name or
// ordinal is replaced.
void RegisterPseudoModule(std::u16string_view name, const std::vector<PseudoExport>& exports) {
  std::lock_guard<std::recursive_mutex> lock(LoaderLock());
  std::u16string key = NameKey(name);
  Module* m = Pseudo(key);
  if (!m) {
    auto created = std::make_unique<Module>();
    created->kind = Kind::Pseudo;
    // Handles are 0x10000 apart, starting at 0x70000000, above the range that NewKey hands out.
    created->key = kPseudoBase + (T().nextPseudo++) * 0x10000;
    created->nameKey = key;
    created->display = std::u16string(name);
    // Other pseudo modules start uncounted, so GetModuleHandle does not find them before a load.
    created->refs = key == u"kernel32.dll" ? 1 : 0;
    created->resourcesRead = true;
    m = created.get();
    T().modules.emplace(m->key, std::move(created));
  }
  for (const auto& e : exports) {
    if (e.name) m->byName[e.name] = e.proc;
    if (e.ordinal) m->byOrdinal[e.ordinal] = e.proc;
  }
}

void SetPseudoModuleResources(std::u16string_view name, std::string blob) {
  std::lock_guard<std::recursive_mutex> lock(LoaderLock());
  // Creates the module if needed and adds no exports; it takes the lock a second time, which the
  // recursive mutex allows.
  RegisterPseudoModule(name, {});
  Module* m = Pseudo(NameKey(name));
  // Replaces the earlier resources in any case, so a malformed blob leaves the module with none.
  m->resources = ParseBlob(blob.data(), blob.size());
  if (!m->resources) std::fprintf(stderr, "SetPseudoModuleResources: malformed blob\n");
}

// Affects later loads by that name, including those of a module already loaded; handles already
// given out and GetModuleHandle go on working.
void SetModuleLoadFails(std::u16string_view moduleName, bool fail) {
  std::lock_guard<std::recursive_mutex> lock(LoaderLock());
  std::u16string key = NameKey(moduleName);
  if (fail)
    T().failing.insert(key);
  else
    T().failing.erase(key);
}

// Works on the lookup, not on the module, so it can be set before the module is loaded and
// outlasts its unloading.
void SetExportHidden(std::u16string_view moduleName, std::string_view exportName, bool hidden) {
  std::lock_guard<std::recursive_mutex> lock(LoaderLock());
  auto entry = std::make_pair(NameKey(moduleName), std::string(exportName));
  if (hidden)
    T().hidden.insert(entry);
  else
    T().hidden.erase(entry);
}

void SetModuleFileName(HMODULE module, std::u16string_view windowsPath) {
  std::lock_guard<std::recursive_mutex> lock(LoaderLock());
  // Stored under the handle, and dropped when that module is erased.
  T().fileNames[module ? reinterpret_cast<uintptr_t>(module) : kMainKey] = std::u16string(windowsPath);
}

void KeepModulesLoaded(bool keep) {
  std::lock_guard<std::recursive_mutex> lock(LoaderLock());
  T().keepLoaded = keep;
}

void SetApplicationDirectory(std::u16string_view windowsPath) {
  std::lock_guard<std::recursive_mutex> lock(LoaderLock());
  T().appDir = std::u16string(windowsPath);
}

}  // namespace Stand

using namespace Stand::Modules;

extern "C" HMODULE LoadLibraryExW(LPCWSTR lpLibFileName, HANDLE hFile, DWORD dwFlags) {
  return LoadW(lpLibFileName, hFile, dwFlags);
}

extern "C" HMODULE LoadLibraryW(LPCWSTR lpLibFileName) { return LoadW(lpLibFileName, nullptr, 0); }

extern "C" HMODULE LoadLibraryExA(LPCSTR lpLibFileName, HANDLE hFile, DWORD dwFlags) {
  // Tested here because FromAcp turns null into an empty name, which LoadW would report as a
  // missing module instead.
  if (!lpLibFileName) return Fail(ERROR_INVALID_PARAMETER);
  std::u16string name = FromAcp(lpLibFileName);
  return LoadW(name.c_str(), hFile, dwFlags);
}

extern "C" HMODULE LoadLibraryA(LPCSTR lpLibFileName) { return LoadLibraryExA(lpLibFileName, nullptr, 0); }

extern "C" BOOL FreeLibrary(HMODULE hLibModule) {
  std::lock_guard<std::recursive_mutex> lock(LoaderLock());
  Module* m = hLibModule ? FindModule(hLibModule) : nullptr;
  if (!m) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return FALSE;
  }
  // These modules ignore their count, so freeing them succeeds and changes nothing.
  if (m->kind == Kind::Main || m->kind == Kind::Implicit || m->pinned) return TRUE;
  if (m->kind == Kind::Pseudo) {
    // FindModule returned it, so the count is at least 1 and cannot drop below zero; kernel32
    // stops at 1.
    if (m->refs > 1 || m->nameKey != u"kernel32.dll") --m->refs;
    return TRUE;
  }
  if (--m->refs == 0) Unload(m->key);
  return TRUE;
}

extern "C" HMODULE GetModuleHandleW(LPCWSTR lpModuleName) {
  // Null names the program itself. The handle returned here is not counted, so the caller must not
  // free it.
  if (!lpModuleName) return reinterpret_cast<HMODULE>(kMainKey);
  std::lock_guard<std::recursive_mutex> lock(LoaderLock());
  if (Module* m = LoadedByName(lpModuleName)) return reinterpret_cast<HMODULE>(m->key);
  return Fail(ERROR_MOD_NOT_FOUND);
}

extern "C" HMODULE GetModuleHandleA(LPCSTR lpModuleName) {
  if (!lpModuleName) return reinterpret_cast<HMODULE>(kMainKey);
  std::u16string name = FromAcp(lpModuleName);
  return GetModuleHandleW(name.c_str());
}

extern "C" BOOL GetModuleHandleExW(DWORD dwFlags, LPCWSTR lpModuleName, HMODULE* phModule) {
  if (!phModule) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *phModule = nullptr;
  std::lock_guard<std::recursive_mutex> lock(LoaderLock());
  Module* m = nullptr;
  if (!(dwFlags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS)) {
    m = lpModuleName ? LoadedByName(lpModuleName) : FindModule(nullptr);
  } else if (const void* lm = LinkMapAt(lpModuleName)) {
    if (lm == MainLinkMap()) m = FindModule(nullptr);
    for (auto& [k, mod] : T().modules)
      if (!m && mod->linkMap == lm) m = mod.get();
    if (!m) {
      // An ELF object the program linked itself, like an imported DLL.
      auto created = std::make_unique<Module>();
      created->kind = Kind::Implicit;
      created->key = NewKey();
      // The link map lets the next query for an address in this object find the same module. Being
      // implicit and pinned, it is neither counted nor freed.
      created->linkMap = lm;
      created->hostPath = static_cast<const link_map*>(lm)->l_name;
      created->display = HostBaseName(created->hostPath);
      created->nameKey = LowerAll(created->display);
      created->pinned = true;
      created->resources = ReadElfResources(created->hostPath);
      created->resourcesRead = true;
      m = Insert(std::move(created));
    }
  }
  if (!m) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return FALSE;
  }
  // Pinning cannot be undone by FreeLibrary; for files only Reset removes such a module.
  if (dwFlags & GET_MODULE_HANDLE_EX_FLAG_PIN) m->pinned = true;
  if (!(dwFlags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT) && m->kind != Kind::Main && m->kind != Kind::Implicit)
    ++m->refs;
  *phModule = reinterpret_cast<HMODULE>(m->key);
  return TRUE;
}

extern "C" FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
  std::lock_guard<std::recursive_mutex> lock(LoaderLock());
  Module* m = FindModule(hModule);
  if (!m) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  // A value that fits 16 bits is an ordinal and must not be read as a string.
  bool byOrdinal = IS_INTRESOURCE(lpProcName);
  WORD ordinal = static_cast<WORD>(reinterpret_cast<uintptr_t>(lpProcName));
  std::string exportKey = byOrdinal ? "#" + std::to_string(ordinal) : std::string(lpProcName);
  FARPROC proc = nullptr;
  // The hidden set uses the same "#12" form for ordinals, so one lookup covers both ways of
  // asking.
  if (!T().hidden.count({m->nameKey, exportKey})) {
    if (m->kind == Kind::Pseudo) {
      if (byOrdinal) {
        if (auto it = m->byOrdinal.find(ordinal); it != m->byOrdinal.end()) proc = it->second;
      } else if (auto it = m->byName.find(exportKey); it != m->byName.end()) {
        proc = it->second;
      }
    } else if (m->kind == Kind::Code && !byOrdinal) {
      proc = reinterpret_cast<FARPROC>(OwnSymbol(*m, lpProcName));
    }
  }
  if (!proc) SetLastError(ERROR_PROC_NOT_FOUND);
  return proc;
}

namespace {

// Copies the name under the lock, so callers can fill their buffer after releasing it.
bool PathOfModule(HMODULE hModule, std::u16string* path) {
  std::lock_guard<std::recursive_mutex> lock(LoaderLock());
  Module* m = FindModule(hModule);
  if (!m) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return false;
  }
  *path = FileNameOf(*m);
  return true;
}

}  // namespace

// A path that does not fit is cut, terminated, and answers nSize with 122.
extern "C" DWORD GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize) {
  std::u16string path;
  if (!PathOfModule(hModule, &path)) return 0;
  if (nSize == 0 || !lpFilename) {
    SetLastError(lpFilename ? ERROR_INSUFFICIENT_BUFFER : ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The strict comparison leaves room for the terminator: a path of 10 characters needs nSize 11.
  if (path.size() < nSize) {
    std::memcpy(lpFilename, path.c_str(), (path.size() + 1) * sizeof(char16_t));
    // Clears the last error, so that a caller can tell a complete name from one that was cut.
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(path.size());
  }
  // With nSize 1 nothing is copied and only the terminator is written.
  std::memcpy(lpFilename, path.data(), (nSize - 1) * sizeof(char16_t));
  lpFilename[nSize - 1] = 0;
  SetLastError(ERROR_INSUFFICIENT_BUFFER);
  return nSize;
}

extern "C" DWORD GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize) {
  std::u16string path;
  if (!PathOfModule(hModule, &path)) return 0;
  if (nSize == 0 || !lpFilename) {
    SetLastError(lpFilename ? ERROR_INSUFFICIENT_BUFFER : ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string full = ToAcp(path);
  if (full.size() < nSize) {
    std::memcpy(lpFilename, full.c_str(), full.size() + 1);
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(full.size());
  }
  // Cuts between whole characters, so the text may end some bytes short of nSize - 1, although
  // nSize is still returned.
  std::string cut = ToAcpFitting(path, nSize - 1);
  std::memcpy(lpFilename, cut.data(), cut.size());
  lpFilename[cut.size()] = 0;
  SetLastError(ERROR_INSUFFICIENT_BUFFER);
  return nSize;
}

extern "C" BOOL DisableThreadLibraryCalls(HMODULE hLibModule) {
  std::lock_guard<std::recursive_mutex> lock(LoaderLock());
  if (!FindModule(hLibModule)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return FALSE;
  }
  return TRUE;  // there are no thread notifications to turn off
}

namespace {

// kernel32 is always there; other areas add their exports to it.
const bool kKernel32 = [] {
  // Runs during static initialisation, so the table is built by then at the latest. The zero
  // ordinals mean that these functions can be found by name only.
  Stand::RegisterPseudoModule(
      u"KERNEL32.DLL",
      {
          {"LoadLibraryW", Stand::ExportOf(&LoadLibraryW), 0},
          {"LoadLibraryA", Stand::ExportOf(&LoadLibraryA), 0},
          {"LoadLibraryExW", Stand::ExportOf(&LoadLibraryExW), 0},
          {"LoadLibraryExA", Stand::ExportOf(&LoadLibraryExA), 0},
          {"FreeLibrary", Stand::ExportOf(&FreeLibrary), 0},
          {"GetProcAddress", Stand::ExportOf(&GetProcAddress), 0},
          {"GetModuleHandleW", Stand::ExportOf(&GetModuleHandleW), 0},
          {"GetModuleHandleA", Stand::ExportOf(&GetModuleHandleA), 0},
          {"GetModuleHandleExW", Stand::ExportOf(&GetModuleHandleExW), 0},
          {"GetModuleFileNameW", Stand::ExportOf(&GetModuleFileNameW), 0},
          {"GetModuleFileNameA", Stand::ExportOf(&GetModuleFileNameA), 0},
          {"DisableThreadLibraryCalls", Stand::ExportOf(&DisableThreadLibraryCalls), 0},
          {"FindResourceW", Stand::ExportOf(&FindResourceW), 0},
          {"FindResourceA", Stand::ExportOf(&FindResourceA), 0},
          {"FindResourceExW", Stand::ExportOf(&FindResourceExW), 0},
          {"LoadResource", Stand::ExportOf(&LoadResource), 0},
          {"LockResource", Stand::ExportOf(&LockResource), 0},
          {"SizeofResource", Stand::ExportOf(&SizeofResource), 0},
          {"FreeResource", Stand::ExportOf(&FreeResource), 0},
          {"EnumResourceNamesW", Stand::ExportOf(&EnumResourceNamesW), 0},
      });
  return true;
}();

}  // namespace
