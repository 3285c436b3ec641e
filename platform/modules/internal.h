// Shared state of the module loader and the resource functions.
#pragma once

#include <sys/stat.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "stand/modules.h"

namespace Stand::Modules {

// A resource type or name: an id, or an upper-case name.
struct ResKey {
  bool isName = false;
  WORD id = 0;
  std::u16string name;
  bool operator==(const ResKey& o) const { return isName == o.isName && id == o.id && name == o.name; }
};

// HRSRC points at one of these.
struct Resource {
  ResKey type;
  ResKey name;
  WORD language = 0;
  const BYTE* data = nullptr;
  DWORD size = 0;
};

// A parsed blob; owns its bytes (8-byte aligned, so payloads are too):
// its storage, or the mapping of its file.
struct ResourceSet {
  ResourceSet() = default;
  ResourceSet(const ResourceSet&) = delete;
  ResourceSet& operator=(const ResourceSet&) = delete;
  ~ResourceSet();
  std::unique_ptr<uint64_t[]> storage;
  void* mapping = nullptr;
  size_t mappingSize = 0;
  size_t bytes = 0;
  std::vector<Resource> entries;
  // The entries' indices ordered by type, then name, then entry order: a
  // lookup is a binary search, not a scan of the module's resources, and
  // making it costs no string per entry (a resource library has thousands,
  // and is loaded again by every document that frees it). Made once the
  // entries are complete.
  std::vector<uint32_t> order;
};

// Ids before names, ids by value, names by their upper-case text.
inline int CompareKeys(const ResKey& a, const ResKey& b) {
  if (a.isName != b.isName) return a.isName ? 1 : -1;
  if (!a.isName) return a.id == b.id ? 0 : a.id < b.id ? -1 : 1;
  return a.name.compare(b.name);
}

// Parses a blob; null if it is malformed (every offset is checked).
std::unique_ptr<ResourceSet> ParseBlob(const void* data, size_t size);
// The same over bytes the set takes over (size bytes of them), with no copy.
std::unique_ptr<ResourceSet> ParseBlobStorage(std::unique_ptr<uint64_t[]> storage, size_t size);
// The same over bytes that outlive the set (its caller keeps them).
std::unique_ptr<ResourceSet> ParseBlobAt(const BYTE* data, size_t size);
// A blob file, mapped (or read whole); null if unreadable or malformed.
std::unique_ptr<ResourceSet> ReadBlobFile(const std::string& hostPath);
// The blob in the ".qvrsrc" section of an ELF file: empty set if there is
// none, null if the file is not a readable ELF file.
std::unique_ptr<ResourceSet> ReadElfResources(const std::string& hostPath);
bool IsElfFile(const std::string& hostPath);
bool IsBlobFile(const std::string& hostPath);
// An ELF file of this build's word size (else Windows' 193, not 126).
bool IsNativeElf(const std::string& hostPath);

enum class Kind {
  Main,      // the program (NULL handle)
  Pseudo,    // built-in table of exports
  Code,      // dlopen()ed ELF module
  Resource,  // resource-only blob file loaded as a library
  Data,      // data-only load (LOAD_LIBRARY_AS_DATAFILE, ...)
  Implicit,  // an ELF object the program linked, met by address
};

struct Module {
  Kind kind = Kind::Data;
  uintptr_t key = 0;
  int refs = 0;
  bool pinned = false;
  std::u16string nameKey;  // normalised base name: lower case, with extension
  std::u16string display;  // the name as registered or found on disk
  std::string hostPath;
  void* dl = nullptr;
  const void* linkMap = nullptr;
  std::map<std::string, FARPROC> byName;
  std::map<WORD, FARPROC> byOrdinal;
  std::unique_ptr<ResourceSet> resources;
  bool resourcesRead = false;  // the main program reads its own lazily
  // A resource blob file, and the identity its file had when it was read.
  bool blob = false;
  struct stat64 blobFile {};
};

// The loader lock; recursive because DllMain may load libraries.
std::recursive_mutex& LoaderLock();

// The module behind a handle (NULL = main program), or null. Call with the
// loader lock held.
Module* FindModule(HMODULE handle);
std::vector<Module*> AllModules();
// The resources of a module (read on first use for the main program).
const ResourceSet* ResourcesOf(Module* module);

// Conversions with the platform's rules (ACP for narrow names).
std::u16string FromAcp(const char* text);
std::string ToAcp(std::u16string_view text);
// The longest prefix of whole characters whose ANSI form fits maxBytes.
std::string ToAcpFitting(std::u16string_view text, size_t maxBytes);
bool HostPathOf(std::u16string_view windowsPath, std::string* hostPath, DWORD* error);
std::u16string WindowsPathOf(const std::string& hostPath);

}  // namespace Stand::Modules
