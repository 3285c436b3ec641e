#include "description/DxdLoader.h"

#include <iterator>
#include <mutex>
#include <stdexcept>

#include "description/DxdImage.h"
#include "description/DxdTree.h"
#include "description/PreConfig.h"
#include "description/Sha256.h"
#include "stand/machine.h"
#include "util/FormLabel.h"
#include "util/PrinterUtil.h"
#include "util/StringUtil.h"

namespace Qvpf {

namespace {

// The process-wide description lock: made when the library loads, before
// the singleton, so it outlives it.
std::recursive_mutex g_descriptionLock;


std::u16string FileNamePart(const std::u16string& path) {
  const size_t slash = path.rfind(u'\\');
  return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

void HashBytes(CTwoLaneSha256& sha, const std::u16string& text) {
  const DWORD length = static_cast<DWORD>(text.size());
  sha.Update(&length, sizeof length);
  for (char16_t c : text) {
    const BYTE b[2] = {BYTE(c & 0xFF), BYTE(c >> 8)};
    sha.Update(b, 2);
  }
}

// The bytes of a digested file go through one buffer of this size: each
// read is a call into the system, and 16 KB reads made a large
// description's digest some 4 % slower; larger ones gain nothing more.
constexpr DWORD kDigestBlock = 64 * 1024;

// Path, then a found mark, the size and the bytes; an unreadable file marks
// the digest so that it matches no cache. False when it was not all read.
// `buffer` holds kDigestBlock bytes.
bool HashFile(CTwoLaneSha256& sha, const std::u16string& path, BYTE* buffer) {
  HashBytes(sha, path);
  HANDLE file = path.empty() ? INVALID_HANDLE_VALUE
                             : CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE || !file) {
    sha.Update("N", 1);
    return false;
  }
  sha.Update("F", 1);
  uint64_t total = 0;
  bool read = true;
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file, buffer, kDigestBlock, &got, nullptr)) {
      sha.Update("E", 1);
      read = false;
      break;
    }
    if (got == 0) break;
    sha.Update(buffer, got);
    total += got;
  }
  CloseHandle(file);
  sha.Update(&total, sizeof total);
  return read;
}

void AppendHex(std::string& out, uint64_t value) {
  char digits[16];
  int n = 0;
  do {
    digits[n++] = "0123456789abcdef"[value & 15];
    value >>= 4;
  } while (value);
  while (n) out += digits[--n];
}

// One file's stamp after a blank; false when the file cannot be opened or
// asked. Opened for its attributes alone, which any share mode allows.
bool AppendStamp(std::string& out, const std::u16string& path) {
  out += ' ';
  HANDLE file = path.empty() ? INVALID_HANDLE_VALUE
                             : CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                           OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE || !file) {
    out += '-';
    return false;
  }
  BY_HANDLE_FILE_INFORMATION id{};
  FILE_BASIC_INFO basic{};
  const bool known = GetFileInformationByHandle(file, &id) &&
                     GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic);
  CloseHandle(file);
  if (!known) {
    out += '-';
    return false;
  }
  const uint64_t fields[] = {basic.FileAttributes,
                             (uint64_t(id.nFileSizeHigh) << 32) | id.nFileSizeLow,
                             uint64_t(basic.LastWriteTime.QuadPart),
                             uint64_t(basic.ChangeTime.QuadPart),
                             id.dwVolumeSerialNumber,
                             (uint64_t(id.nFileIndexHigh) << 32) | id.nFileIndexLow};
  for (size_t i = 0; i < std::size(fields); ++i) {
    if (i) out += '.';
    AppendHex(out, fields[i]);
  }
  return true;
}

// CMyHash's arithmetic inline, for the checks every driver entry makes: the
// same values without a virtual call a byte.
struct Hash137 {
  DWORD value = 0;
  void AddByte(BYTE b) { value = value * 137u + b; }
  void AddWord(WORD w) {
    AddByte(BYTE(w & 0xFF));
    AddByte(BYTE(w >> 8));
  }
  void AddDword(DWORD d) {
    AddWord(WORD(d & 0xFFFF));
    AddWord(WORD(d >> 16));
  }
  void AddString(const std::u16string& text) {
    for (char16_t c : text) AddWord(c);
  }
};

bool IsAbsolute(const std::u16string& path) {
  return path.find(u':') != std::u16string::npos || (!path.empty() && path[0] == u'\\');
}

struct ResetHook {
  ResetHook() {
    Stand::RegisterReset("qvfw description singleton", [] { CDXDSingleton::GetInstance()->Reset(); });
  }
} g_resetHook;

}  // namespace

// ---- CDxdFileInfo ----

CDxdFileInfo::CDxdFileInfo(HANDLE printer) : printer_(printer) {
  CDriverInfo3 info(printer);
  const DRIVER_INFO_3W* i = info.GetInfo();
  if (!i) throw std::runtime_error("CDxdFileInfo");
  if (i->pName) driverName_ = i->pName;
  for (const WCHAR* p = i->pDependentFiles; p && *p;) {
    all_.emplace_back(p);
    p += all_.back().size() + 1;
  }
  auto pass = [&](auto matches) {
    for (const std::u16string& f : all_)
      if (matches(f)) files_.push_back(f);
  };
  pass([](const std::u16string& f) { return HasExtension(f, u".dxdb") || HasExtension(f, u".dxd"); });
  pass([](const std::u16string& f) { return HasExtension(f, u".dxdt"); });
  pass([](const std::u16string& f) { return HasExtension(f, u".dxds"); });
  if (!files_.empty()) {
    const size_t slash = files_[0].rfind(u'\\');
    if (slash != std::u16string::npos) folder_ = files_[0].substr(0, slash + 1);
  }
}

DWORD CDxdFileInfo::GetCount() const { return static_cast<DWORD>(files_.size()); }

std::u16string CDxdFileInfo::GetFile(DWORD i) const { return i < files_.size() ? files_[i] : std::u16string(); }

std::u16string CDxdFileInfo::GetDependentFile(std::u16string_view extension) const {
  for (const std::u16string& f : all_)
    if (HasExtension(f, extension)) return f;
  return {};
}

std::u16string CDxdFileInfo::getCacheFileName() const {
  const std::u16string listed = GetDependentFile(u".dxdc");
  return listed.empty() ? driverName_ + u".dxdc" : FileNamePart(listed);
}

std::u16string CDxdFileInfo::GetCacheFilePath(DWORD i) const {
  std::u16string folder;
  if (i == 0) {
    folder = folder_;
  } else if (i == 1) {
    std::u16string buffer(8192, u'\0');
    const DWORD n = GetTempPathW(8192, buffer.data());
    if (n > 0 && n < 8192) folder = buffer.substr(0, n);
  } else {
    folder = u"C:\\temp\\";
  }
  return folder + getCacheFileName();
}

// ---- CMyHash ----

void CMyHash::AddWord(WORD w) {
  AddByte(BYTE(w & 0xFF));
  AddByte(BYTE(w >> 8));
}

void CMyHash::AddDword(DWORD d) {
  AddWord(WORD(d & 0xFFFF));
  AddWord(WORD(d >> 16));
}

void CMyHash::AddString(const std::u16string& text) {
  for (char16_t c : text) AddWord(c);
}

// ---- CDescriptionCheckScope ----

namespace {

// The descriptions this thread checked in its open scopes, by printer handle,
// and the singleton's reset count they belong to. Plain data: a thread-local
// with a destructor would keep the module from being unloaded.
struct CheckedInScope {
  int depth;
  unsigned resets;
  size_t count;
  struct Entry {
    HANDLE printer;
    CDeviceDescription_PlugIn_bin* description;
  } checked[8];
};
thread_local CheckedInScope t_scope;
unsigned g_resets = 0;  // under g_descriptionLock

// The per-user key paths found in the thread's open scopes, by printer
// handle (the strings on the heap: see above).
struct UserKeysInScope {
  unsigned resets;
  size_t count;
  struct Entry {
    HANDLE printer;
    std::u16string* path;
  } found[8];
};
thread_local UserKeysInScope t_userKeys;

void ForgetUserKeys() {
  for (size_t i = 0; i < t_userKeys.count; ++i) delete t_userKeys.found[i].path;
  t_userKeys.count = 0;
}

}  // namespace

CDescriptionCheckScope::CDescriptionCheckScope() { ++t_scope.depth; }

CDescriptionCheckScope::~CDescriptionCheckScope() {
  if (--t_scope.depth == 0) {
    t_scope.count = 0;
    ForgetUserKeys();
  }
}

bool CDescriptionCheckScope::FindUserKey(HANDLE printer, std::u16string& path) {
  if (t_scope.depth == 0) return false;
  {
    std::lock_guard<std::recursive_mutex> guard(g_descriptionLock);
    if (t_userKeys.resets != g_resets) {
      ForgetUserKeys();
      t_userKeys.resets = g_resets;
    }
  }
  for (size_t i = 0; i < t_userKeys.count; ++i)
    if (t_userKeys.found[i].printer == printer) {
      path = *t_userKeys.found[i].path;
      return true;
    }
  return false;
}

void CDescriptionCheckScope::RememberUserKey(HANDLE printer, const std::u16string& path) {
  if (t_scope.depth == 0 || t_userKeys.count >= std::size(t_userKeys.found)) return;
  std::u16string known;
  if (FindUserKey(printer, known)) return;
  t_userKeys.found[t_userKeys.count++] = {printer, new std::u16string(path)};
}

// ---- CDXDSingleton ----

CDXDSingleton* CDXDSingleton::GetInstance() {
  std::lock_guard<std::recursive_mutex> guard(g_descriptionLock);
  static CDXDSingleton instance;
  return &instance;
}

CDXDSingleton::~CDXDSingleton() {
  std::lock_guard<std::recursive_mutex> guard(g_descriptionLock);
  descriptions_.clear();
}

void CDXDSingleton::Reset() {
  std::lock_guard<std::recursive_mutex> guard(g_descriptionLock);
  recent_.clear();
  latest_.clear();
  descriptions_.clear();
  printer_ = nullptr;
  ++g_resets;
}

DWORD CDXDSingleton::ComputeHash(const CDxdFileInfo& files, const std::u16string& cfgPath) {
  Hash137 outer;
  auto add = [&](const std::u16string& path) {
    Hash137 inner;
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!path.empty() && GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
      inner.AddString(path);
      inner.AddDword(data.dwFileAttributes);
      inner.AddDword(data.ftLastWriteTime.dwLowDateTime);
      inner.AddDword(data.nFileSizeLow);
    }
    outer.AddDword(inner.value);
  };
  for (DWORD i = 0; i < files.GetCount(); ++i) add(files.GetFile(i));
  add(cfgPath);
  return outer.value;
}

std::string CDXDSingleton::ComputeDigest(const CDxdFileInfo& files, const std::u16string& cfgPath,
                                         const std::vector<std::u16string>& includes, bool* allRead) {
  CTwoLaneSha256 sha;
  // Left uncleared: every byte digested is one a read put there.
  const std::unique_ptr<BYTE[]> buffer(new BYTE[kDigestBlock]);
  HashBytes(sha, files.GetDriverName());
  const DWORD count = files.GetCount();
  sha.Update(&count, sizeof count);
  for (DWORD i = 0; i < count; ++i) HashFile(sha, files.GetFile(i), buffer.get());
  HashFile(sha, cfgPath, buffer.get());
  // Without includes the digest stays what it is for a set that has none.
  if (allRead) *allRead = true;
  if (!includes.empty()) {
    const DWORD n = static_cast<DWORD>(includes.size());
    sha.Update(&n, sizeof n);
    for (const std::u16string& path : includes)
      if (!HashFile(sha, path, buffer.get()) && allRead) *allRead = false;
  }
  return sha.FinalHex();
}

std::string CDXDSingleton::ComputeStamp(const CDxdFileInfo& files, const std::u16string& cfgPath,
                                        const std::vector<std::u16string>& includes, bool* allKnown) {
  // Version 1; the name with its length, as the digest takes it.
  const std::string name = WideToUtf8(files.GetDriverName());
  std::string out = "1 ";
  AppendHex(out, name.size());
  out += ':';
  out += name;
  bool known = true;
  for (DWORD i = 0; i < files.GetCount(); ++i) known &= AppendStamp(out, files.GetFile(i));
  AppendStamp(out, cfgPath);  // optional, as in the digest
  for (const std::u16string& path : includes) known &= AppendStamp(out, path);
  if (allKnown) *allKnown = known;
  return out;
}

std::string CDXDSingleton::JoinIncludes(const std::u16string& folder, const std::vector<std::u16string>& includes) {
  std::string out;
  for (const std::u16string& path : includes) {
    const bool inside = !folder.empty() && path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0;
    if (!out.empty()) out += '|';
    out += WideToUtf8(inside ? path.substr(folder.size()) : path);
  }
  return out;
}

std::vector<std::u16string> CDXDSingleton::SplitIncludes(const std::u16string& folder, const std::string& list) {
  std::vector<std::u16string> out;
  size_t start = 0;
  while (start < list.size()) {
    size_t bar = list.find('|', start);
    if (bar == std::string::npos) bar = list.size();
    const std::u16string path = Utf8ToWide(list.substr(start, bar - start));
    out.push_back(IsAbsolute(path) ? path : folder + path);
    start = bar + 1;
  }
  return out;
}

DWORD CDXDSingleton::IdentityWithIncludes(CDeviceDescription_PlugIn_bin& description, DWORD hash) {
  // The file-set hash does not see included files, yet the layout caches in
  // printer data are trusted on this identity: an include edited in place
  // (a wider "*DataType:", say) must make them stale too. The digest covers
  // the includes' contents; a set without includes keeps its plain hash.
  const char* list = nullptr;
  const char* digest = nullptr;
  DWORD length = 0;
  if (FAILED(description.GetNthValue(nullptr, &list, &length, kIncludesKeyword, 0)) || !list || !*list) return hash;
  if (FAILED(description.GetNthValue(nullptr, &digest, &length, kDigestKeyword, 0)) || !digest) return hash;
  CMyHash mixed;
  mixed.AddDword(hash);
  for (const char* p = digest; *p; ++p) mixed.AddByte(static_cast<BYTE>(*p));
  return mixed.GetValue();
}

DWORD CDXDSingleton::IncludeStamp(CDeviceDescription_PlugIn_bin& description, const std::u16string& folder) {
  const char* list = nullptr;
  DWORD length = 0;
  if (FAILED(description.GetNthValue(nullptr, &list, &length, kIncludesKeyword, 0)) || !list || !*list) return 0;
  return IncludeStamp(SplitIncludes(folder, list));
}

DWORD CDXDSingleton::IncludeStamp(const std::vector<std::u16string>& includes) {
  if (includes.empty()) return 0;
  Hash137 stamp;
  for (const std::u16string& path : includes) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
      stamp.AddDword(data.dwFileAttributes);
      stamp.AddDword(data.ftLastWriteTime.dwLowDateTime);
      stamp.AddDword(data.ftLastWriteTime.dwHighDateTime);
      stamp.AddDword(data.nFileSizeLow);
    } else {
      stamp.AddDword(0xFFFFFFFFu);
    }
  }
  return stamp.value | 1u;  // never the stamp of a set without includes
}

CDeviceDescription_PlugIn_bin* CDXDSingleton::GetDescription(HANDLE printer) {
  std::lock_guard<std::recursive_mutex> guard(g_descriptionLock);
  printer_ = printer;
  CheckedInScope& scope = t_scope;
  if (scope.depth > 0) {
    if (scope.resets != g_resets) {
      scope.count = 0;
      scope.resets = g_resets;
    }
    for (size_t i = 0; i < scope.count; ++i)
      if (scope.checked[i].printer == printer) return scope.checked[i].description;
  }
  const std::u16string name = GetPrinterName(printer);
  // Checked in the thread's open scope from here on (kept until Reset).
  auto checked = [&](CDeviceDescription_PlugIn_bin* description) {
    if (scope.depth > 0 && description && scope.count < std::size(scope.checked))
      scope.checked[scope.count++] = {printer, description};
    return description;
  };
  for (auto r = recent_.begin(); r != recent_.end(); ++r) {
    if (r->printer != printer) continue;
    // A file of the set changed: the driver may have changed with it, so
    // its information is read again.
    if (r->name == name && ComputeHash(*r->files, r->cfg) == r->hash &&
        IncludeStamp(r->loaded.includePaths) == r->loaded.includes)
      return checked(r->loaded.description);
    recent_.erase(r);
    break;
  }
  auto owned = std::make_unique<CDxdFileInfo>(printer_);
  CDxdFileInfo& files = *owned;
  const std::u16string cfg = files.GetDependentFile(u".cfg");
  const DWORD hash = ComputeHash(files, cfg);
  auto remember = [&](const Latest& loaded) {
    if (recent_.size() >= kRecent) recent_.erase(recent_.begin());
    recent_.push_back(Recent{printer, name, std::move(owned), cfg, hash, loaded});
    return checked(loaded.description);
  };
  std::u16string key = Utf8ToWide(std::to_string(hash));
  for (DWORD i = 0; i < files.GetCount(); ++i) key += u'\n' + files.GetFile(i);
  key += u"\n" + cfg;
  auto found = latest_.find(key);
  // An included file edited in place: the set is loaded again (the cache's
  // digest of the includes then sends it to the parser).
  if (found != latest_.end() && IncludeStamp(found->second.includePaths) == found->second.includes)
    return remember(found->second);

  files_ = &files;
  std::unique_ptr<CDeviceDescription_PlugIn_bin> loaded;
  try {
    loaded = LoadDescription();
  } catch (...) {
    files_ = nullptr;
    throw;
  }
  files_ = nullptr;
  Latest latest{loaded.get(), 0, {}};
  const char* list = nullptr;
  DWORD length = 0;
  if (SUCCEEDED(loaded->GetNthValue(nullptr, &list, &length, kIncludesKeyword, 0)) && list && *list)
    latest.includePaths = SplitIncludes(files.GetFolder(), list);
  latest.includes = IncludeStamp(latest.includePaths);
  descriptions_.push_back(std::move(loaded));
  latest_[key] = latest;
  return remember(latest);
}

std::unique_ptr<CDeviceDescription_PlugIn_bin> CDXDSingleton::LoadDescription() {
  const CDxdFileInfo& files = *files_;
  const std::u16string cfg = files.GetDependentFile(u".cfg");
  const DWORD hash = ComputeHash(files, cfg);

  std::unique_ptr<CDeviceDescription_PlugIn_bin> description;
  for (DWORD c = 0; c < 2 && !description; ++c) {
    auto image = std::make_unique<CDxdImage>(files.GetCacheFilePath(c));
    if (image->IsEmpty() || image->GetHash() != hash) continue;
    auto candidate = std::make_unique<CDeviceDescription_PlugIn_bin>(std::move(image));
    const char* stored = nullptr;
    DWORD length = 0;
    if (FAILED(candidate->GetNthValue(nullptr, &stored, &length, kDigestKeyword, 0)) || !stored) continue;
    const char* list = nullptr;
    std::vector<std::u16string> includes;
    if (SUCCEEDED(candidate->GetNthValue(nullptr, &list, &length, kIncludesKeyword, 0)) && list)
      includes = SplitIncludes(files.GetFolder(), list);
    // Files that look as they did when the cache was written are not read:
    // none of them can have changed since. Any other look (a copy of the
    // folder, a file written, a cache without stamps or a damaged one) falls
    // back to the digest.
    const char* recorded = nullptr;
    bool known = false;
    if (SUCCEEDED(candidate->GetNthValue(nullptr, &recorded, &length, kStampKeyword, 0)) && recorded &&
        ComputeStamp(files, cfg, includes, &known) == recorded && known) {
      description = std::move(candidate);
      break;
    }
    // A missing include: parsed again, which reports it.
    bool allRead = true;
    if (ComputeDigest(files, cfg, includes, &allRead) == stored && allRead) description = std::move(candidate);
  }

  if (!description) {
    // Taken before the files are read: a change while they are parsed shows
    // as a stamp that no longer matches.
    const std::string beforeParse = ComputeStamp(files, cfg);
    CDxdTree tree(files.GetFile(0));
    for (DWORD i = 1; i < files.GetCount(); ++i) tree.Load(files.GetFile(i));
    CPreConfigInfo preConfig(printer_, cfg.empty() ? nullptr : cfg.c_str());
    // Parsed from memory: writing it to a temporary file to read it back
    // cost more than its parse.
    const std::string generated = preConfig.BuildDxdText();
    if (!generated.empty()) tree.LoadText(generated, CPreConfigInfo::GeneratedDxdName());
    while (tree.LeaveBlock()) {
    }
    const std::vector<std::u16string>& includes = tree.GetIncludes();
    if (!includes.empty()) tree.AddEntry(kIncludesKeyword, JoinIncludes(files.GetFolder(), includes));
    bool known = false;
    const std::string beforeDigest = ComputeStamp(files, cfg, includes, &known);
    tree.AddEntry(kDigestKeyword, ComputeDigest(files, cfg, includes));
    // A file changed while it was read gets no stamp: the next load reads
    // the digest.
    const std::string stamp = ComputeStamp(files, cfg, includes);
    if (known && stamp == beforeDigest && stamp.compare(0, beforeParse.size(), beforeParse) == 0 &&
        (stamp.size() == beforeParse.size() || stamp[beforeParse.size()] == ' '))
      tree.AddEntry(kStampKeyword, stamp);
    auto image = std::make_unique<CDxdImage>(tree);
    SaveImage(*image, hash);
    description = std::make_unique<CDeviceDescription_PlugIn_bin>(std::move(image));
  }
  description->SetFolder(files.GetFile(0));
  description->SetHash(IdentityWithIncludes(*description, hash));
  return description;
}

bool CDXDSingleton::SaveImage(CDxdImage& image, DWORD hash) {
  if (!files_) return false;
  for (DWORD c = 0; c < 2; ++c)
    if (WriteImageFile(image, files_->GetCacheFilePath(c), hash)) return true;
  return false;
}

// ---- registry root and layout caches ----

std::u16string GetUserRegistryRoot(HANDLE printer) {
  std::string subKey;
  try {
    CDeviceDescription_PlugIn_bin* d = CDXDSingleton::GetInstance()->GetDescription(printer);
    if (d && CDXDAccess(d).GetNthValue(nullptr, "*RegSubKey:", 0, subKey)) return u"Software\\" + Utf8ToWide(subKey);
  } catch (const std::exception&) {
    // no description: the default root
  }
  return u"Software\\Undefined\\Print Driver Data";
}

BYTE* IsFeatureDataCacheCurrent(HANDLE printer, const WCHAR* valueName, DWORD* size, DWORD identity) {
  DWORD id = 0;
  if (!GetPrinterDataDword(printer, u"", u"FeatureDataCache_ID", id)) id = 0;
  if (id != identity || !valueName) return nullptr;
  return GetPrinterDataRaw(printer, valueName, size);
}

std::u16string LoadMessageText(HANDLE printer, std::u16string_view formName, std::u16string_view decimalSeparator,
                               DWORD width, DWORD height) {
  CDeviceDescription_PlugIn_bin* d = nullptr;
  try {
    d = CDXDSingleton::GetInstance()->GetDescription(printer);
  } catch (const std::exception&) {
    return {};
  }
  if (!d) return {};
  return LoadMessageText(CDXDQuery(d), d->GetFolder(), formName, decimalSeparator, width, height);
}

}  // namespace Qvpf
