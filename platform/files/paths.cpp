// The path layer: Windows paths to POSIX paths in the machine folder.
//   C:\x        -> <machine>/drive_c/x      (other letters: drive_<letter>)
//   \\srv\sh\x  -> <machine>/unc/srv/sh/x   (the share must exist, else 53)
//   \\.\...     -> refused with ERROR_ACCESS_DENIED before any access
// Existing components are matched case-insensitively; new ones keep the
// caller's spelling. The current directory starts as C:\Windows\System32,
// the folder a spooler-loaded driver finds itself in.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "files_internal.h"
#include "stand/clock.h"
#include "stand/files.h"
#include "stand/kernel.h"
#include "stand/machine.h"
#include "stand/paths.h"
#include "win/files.h"

namespace Stand::Files {
namespace {

constexpr char16_t kDefaultCurrentDir[] = u"C:\\Windows\\System32";

// Where a drive path's text points when each of its components exists in
// the case given: the host path and the full Windows path, both pure string
// work on the text (with the current directory and the machine folder).
struct Target {
  std::string host;
  std::u16string win, leaf;
  size_t parentEnd = 0;
  size_t parentWinEnd = 0;  // end of the folder above in `win`
  bool inFolder = false;    // the folder above is not the drive's root
};

struct TextHash {
  using is_transparent = void;
  size_t operator()(std::u16string_view s) const { return std::hash<std::u16string_view>()(s); }
};

struct PathState {
  std::mutex lock;
  std::u16string currentDir = kDefaultCurrentDir;
  // Machine folder and user whose standard tree exists.
  std::string treeRoot;
  std::u16string treeUser;
  bool treeMade = false;
  std::u16string windowsFolder;  // empty: C:\Windows
  // Targets by the caller's text: the driver stats the same few files many
  // times a document. What the host answers is asked afresh each time; only
  // the text's reading is kept, dropped when the current directory or the
  // machine folder changes.
  std::unordered_map<std::u16string, std::shared_ptr<const Target>, TextHash, std::equal_to<>> targets;
  std::string targetsRoot;
  uint64_t currentDirChanges = 0;
};

PathState& State() {
  static PathState* s = [] {
    auto* st = new PathState;
    RegisterReset("files.paths", [st] {
      std::lock_guard<std::mutex> g(st->lock);
      st->currentDir = kDefaultCurrentDir;
      st->treeMade = false;
      st->windowsFolder.clear();
      st->targets.clear();
      ++st->currentDirChanges;
    });
    return st;
  }();
  return *s;
}

bool IsSep(char16_t c) { return c == u'\\' || c == u'/'; }

bool IsLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

bool IsBadNameChar(char16_t c) {
  return c < 32 || c == u'<' || c == u'>' || c == u':' || c == u'"' || c == u'|' || c == u'?' || c == u'*';
}

bool StartsWithI(std::u16string_view s, std::u16string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char16_t a = s[i], b = prefix[i];
    if (IsSep(a) && IsSep(b)) continue;
    if (Fold(a) != Fold(b)) return false;
  }
  return true;
}

bool IsDirectory(const std::string& host) {
  struct stat st;
  return ::stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The entry of `dir` named `name` without regard to case: the exact name when
// present, else the first match in byte order (deterministic).
bool FindEntry(const std::string& dir, std::u16string_view name, std::string* found) {
  std::string exact = ToUtf8(name);
  struct stat st;
  if (::lstat((dir + "/" + exact).c_str(), &st) == 0) {
    *found = exact;
    return true;
  }
  DIR* d = ::opendir(dir.c_str());
  if (!d) return false;
  bool any = false;
  while (struct dirent* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    if (n == "." || n == "..") continue;
    if (!SameName(ToUtf16(n), name)) continue;
    if (!any || n < *found) *found = std::string(n);
    any = true;
  }
  ::closedir(d);
  return any;
}

// Splits `rest` into components onto `out`, applying the Win32 rules.
bool AddComponents(std::u16string_view rest, bool longPrefix, std::vector<std::u16string>* out, DWORD* error) {
  size_t i = 0;
  while (i <= rest.size()) {
    size_t j = i;
    while (j < rest.size() && !IsSep(rest[j])) ++j;
    std::u16string c(rest.substr(i, j - i));
    i = j + 1;
    if (c.empty() || c == u".") continue;
    if (c == u"..") {
      if (!out->empty()) out->pop_back();
      continue;
    }
    if (!longPrefix) {
      while (!c.empty() && (c.back() == u'.' || c.back() == u' ')) c.pop_back();
      if (c.empty()) continue;
    }
    for (char16_t ch : c) {
      if (IsBadNameChar(ch)) {
        *error = ERROR_INVALID_NAME;
        return false;
      }
    }
    // A unit takes at most three bytes of UTF-8: only a long name is encoded
    // to be measured.
    if (c.size() > 255 || (c.size() > 85 && ToUtf8(c).size() > 255)) {
      *error = ERROR_FILENAME_EXCED_RANGE;
      return false;
    }
    out->push_back(std::move(c));
  }
  return true;
}

// Parses "\\server\share" at the start of `s` (after the two separators).
bool ParseShare(std::u16string_view s, NormPath* out, std::u16string_view* rest, DWORD* error) {
  size_t a = 0;
  while (a < s.size() && !IsSep(s[a])) ++a;
  size_t b = a < s.size() ? a + 1 : a;
  size_t e = b;
  while (e < s.size() && !IsSep(s[e])) ++e;
  out->server = std::u16string(s.substr(0, a));
  out->share = std::u16string(s.substr(b, e - b));
  if (out->server.empty() || out->share.empty() || out->server == u"." || out->server == u"..") {
    *error = ERROR_BAD_NETPATH;
    return false;
  }
  for (char16_t c : out->server + out->share) {
    if (IsBadNameChar(c)) {
      *error = ERROR_BAD_NETPATH;
      return false;
    }
  }
  *rest = e < s.size() ? s.substr(e + 1) : std::u16string_view();
  return true;
}

std::string DriveFolder(char16_t drive) {
  std::string name = "drive_";
  name += static_cast<char>(drive - u'A' + 'a');
  return MachinePath(name);
}

void MakeDirs(std::u16string_view windowsPath) {
  NormPath n;
  DWORD err;
  if (!Normalize(windowsPath, &n, &err)) return;
  std::string cur = DriveFolder(n.drive);
  ::mkdir(cur.c_str(), 0777);
  for (const auto& c : n.comps) {
    std::string found;
    if (FindEntry(cur, c, &found)) {
      cur += "/" + found;
    } else {
      cur += "/" + ToUtf8(c);
      ::mkdir(cur.c_str(), 0777);
    }
  }
}

}  // namespace

char16_t Fold(char16_t c) {
  if (c < 0x80) return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c;
  if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return char16_t(c - 0x20);
  if (c == 0xFF) return 0x178;
  if (c >= 0x100 && c <= 0x17F && c != 0x178 && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149 && c != 0x17F) {
    // Latin Extended-A pairs: even upper, odd lower (shifted after 0x138).
    bool oddLower = (c < 0x138) || (c > 0x148 && c < 0x178);
    if (oddLower ? (c & 1) : !(c & 1)) return char16_t(c - 1);
    return c;
  }
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return char16_t(c - 0x20);
  if (c >= 0x430 && c <= 0x44F) return char16_t(c - 0x20);
  if (c >= 0x450 && c <= 0x45F) return char16_t(c - 0x50);
  if (c >= 0xFF41 && c <= 0xFF5A) return char16_t(c - 0x20);
  return c;
}

bool SameName(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Fold(a[i]) != Fold(b[i])) return false;
  return true;
}

std::u16string NormPath::Root() const {
  if (drive) return std::u16string{drive, u':', u'\\'};
  return u"\\\\" + server + u"\\" + share + u"\\";
}

std::u16string NormPath::Full() const {
  std::u16string out = Root();
  for (size_t i = 0; i < comps.size(); ++i) {
    if (i) out += u'\\';
    out += comps[i];
  }
  if (!drive && comps.empty()) out.pop_back();  // "\\server\share"
  return out;
}

bool Normalize(std::u16string_view path, NormPath* out, DWORD* error) {
  *out = NormPath();
  if (size_t nul = path.find(u'\0'); nul != std::u16string_view::npos) path = path.substr(0, nul);
  if (path.empty()) {
    *error = ERROR_PATH_NOT_FOUND;
    return false;
  }
  std::u16string_view s = path;
  if (StartsWithI(s, u"\\\\.\\") || s == u"\\\\." || s == u"//.") {
    *error = ERROR_ACCESS_DENIED;  // pipes, devices, volumes
    return false;
  }
  bool unc = false;
  if (StartsWithI(s, u"\\\\?\\")) {
    out->longPrefix = true;
    s.remove_prefix(4);
    if (StartsWithI(s, u"UNC\\")) {
      s.remove_prefix(4);
      unc = true;
    } else if (!(s.size() >= 3 && IsLetter(s[0]) && s[1] == u':' && IsSep(s[2]))) {
      *error = ERROR_ACCESS_DENIED;  // "\\?\GLOBALROOT\...", volumes, devices
      return false;
    }
  } else if (s.size() >= 2 && IsSep(s[0]) && IsSep(s[1])) {
    s.remove_prefix(2);
    unc = true;
  }

  std::u16string_view rest;
  if (unc) {
    if (!ParseShare(s, out, &rest, error)) return false;
  } else if (s.size() >= 2 && IsLetter(s[0]) && s[1] == u':') {
    out->drive = Fold(s[0]);
    rest = s.substr(2);
    if (rest.empty() || !IsSep(rest[0])) {
      // Drive-relative: against the current directory when it is on that drive.
      NormPath cwd;
      DWORD e;
      std::u16string cur;
      {
        std::lock_guard<std::mutex> g(State().lock);
        cur = State().currentDir;
      }
      if (Normalize(cur, &cwd, &e) && cwd.drive == out->drive) out->comps = cwd.comps;
    }
  } else {
    std::u16string cur;
    {
      std::lock_guard<std::mutex> g(State().lock);
      cur = State().currentDir;
    }
    DWORD e;
    if (!Normalize(cur, out, &e)) {
      *error = ERROR_PATH_NOT_FOUND;
      return false;
    }
    out->longPrefix = false;
    if (IsSep(s[0])) out->comps.clear();  // "\x": root of the current drive
    rest = s;
  }
  if (!AddComponents(rest, out->longPrefix, &out->comps, error)) return false;
  if (!out->longPrefix && out->Full().size() >= MAX_PATH) {
    *error = ERROR_FILENAME_EXCED_RANGE;
    return false;
  }
  return true;
}

namespace {

// `n` has a drive and components; `driveFolder` is the drive's host folder.
Target MakeTarget(const NormPath& n, const std::string& driveFolder) {
  Target t;
  t.host = driveFolder;
  t.win = n.Root();
  for (size_t i = 0; i < n.comps.size(); ++i) {
    const std::string name = ToUtf8(n.comps[i]);
    t.parentEnd = t.host.size();
    t.parentWinEnd = t.win.size();
    t.host += "/" + name;
    if (i) t.win += u'\\';
    t.win += ToUtf16(name);
  }
  t.leaf = n.comps.back();
  t.inFolder = n.comps.size() >= 2;
  return t;
}

// The whole target in one stat; false (r untouched) when it is not there as
// spelt.
bool StatTarget(const Target& t, Resolved* r) {
  struct stat st;
  if (::stat(t.host.c_str(), &st) != 0) return false;
  r->parentHost = t.host.substr(0, t.parentEnd);
  r->leaf = t.leaf;
  r->parentOk = true;
  r->exists = true;
  r->isDir = S_ISDIR(st.st_mode);
  r->statted = true;
  r->st = st;
  r->host = t.host;
  r->win = t.win;
  return true;
}

// The folder above the target in one stat, when it is there as spelt: what
// the walk would find for every entry above the last, so only the last is
// looked for (in any case). False (r untouched) otherwise.
bool FindInParent(const Target& t, Resolved* r) {
  if (!t.inFolder) return false;
  const std::string parent = t.host.substr(0, t.parentEnd);
  struct stat st;
  if (::stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  const std::u16string winParent = t.win.substr(0, t.parentWinEnd);
  r->parentHost = parent;
  r->leaf = t.leaf;
  r->parentOk = true;
  std::string found;
  if (FindEntry(parent, t.leaf, &found)) {
    r->host = parent + "/" + found;
    r->exists = true;
    r->isDir = IsDirectory(r->host);
    r->win = winParent + u'\\' + ToUtf16(found);
  } else {
    r->host = parent + "/" + ToUtf8(t.leaf);
    r->win = winParent + u'\\' + t.leaf;
  }
  return true;
}

// Paths that differ only by what follows a NUL are kept apart: the key is
// the text as given.
std::shared_ptr<const Target> KnownTarget(std::u16string_view path) {
  PathState& s = State();
  const std::string& root = MachineRoot();
  std::lock_guard<std::mutex> g(s.lock);
  if (s.targetsRoot != root) {
    s.targets.clear();
    s.targetsRoot = root;
    return nullptr;
  }
  auto it = s.targets.find(path);
  return it == s.targets.end() ? nullptr : it->second;
}

void KeepTarget(std::u16string_view path, uint64_t currentDirChanges, const std::string& root, Target t) {
  PathState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  // Read against another current directory or machine folder: not kept.
  if (s.currentDirChanges != currentDirChanges || s.targetsRoot != root) return;
  if (s.targets.size() >= 1024) s.targets.clear();
  s.targets.emplace(std::u16string(path), std::make_shared<const Target>(std::move(t)));
}

}  // namespace

std::shared_ptr<const std::string> KnownHostPath(std::u16string_view path) {
  // KnownTarget and EnsureTree in one hold of the lock: this is asked on
  // every open for reading.
  PathState& s = State();
  const std::string& root = MachineRoot();
  const std::u16string user = UserName();
  std::shared_ptr<const Target> t;
  bool treeMade;
  {
    std::lock_guard<std::mutex> g(s.lock);
    if (s.targetsRoot != root) {
      s.targets.clear();
      s.targetsRoot = root;
      return nullptr;
    }
    auto it = s.targets.find(path);
    if (it == s.targets.end()) return nullptr;
    t = it->second;
    treeMade = s.treeMade && s.treeRoot == root && s.treeUser == user;
  }
  if (!treeMade) EnsureTree();
  return std::shared_ptr<const std::string>(t, &t->host);
}

void ForgetTarget(std::u16string_view path) {
  PathState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  auto it = s.targets.find(path);
  if (it != s.targets.end()) s.targets.erase(it);
}

bool ResolveNorm(const NormPath& n, Resolved* r, DWORD* error) {
  EnsureTree();
  *r = Resolved();
  std::string cur;
  std::u16string win;
  if (n.drive) {
    cur = DriveFolder(n.drive);
    // Most paths name existing entries in their disk case: one stat of the
    // whole path answers what the walk below would find, entry by entry,
    // with as many stats again. Anything else takes the walk.
    if (!n.comps.empty()) {
      const Target t = MakeTarget(n, cur);
      if (StatTarget(t, r)) return true;
      // A new or missing file, or one spelt in another case, in a folder
      // spelt as on disk: the walk's answer from the folder's one stat.
      if (FindInParent(t, r)) return true;
    }
    if (!IsDirectory(cur)) {
      *error = ERROR_PATH_NOT_FOUND;
      return false;
    }
    win = n.Root();
  } else {
    std::string server, share;
    std::string unc = MachinePath("unc");
    if (!FindEntry(unc, n.server, &server) || !FindEntry(unc + "/" + server, n.share, &share) ||
        !IsDirectory(unc + "/" + server + "/" + share)) {
      *error = ERROR_BAD_NETPATH;
      return false;
    }
    cur = unc + "/" + server + "/" + share;
    win = u"\\\\" + ToUtf16(server) + u"\\" + ToUtf16(share);
  }
  r->isRoot = n.comps.empty();
  r->parentOk = true;
  r->exists = true;
  r->isDir = true;
  for (size_t i = 0; i < n.comps.size(); ++i) {
    const std::u16string& c = n.comps[i];
    bool last = i + 1 == n.comps.size();
    if (last) {
      r->parentHost = cur;
      r->leaf = c;
      r->parentOk = r->exists && r->isDir;
    }
    std::string found;
    if (r->exists && r->isDir && FindEntry(cur, c, &found)) {
      cur += "/" + found;
      r->isDir = IsDirectory(cur);
      if (win.back() != u'\\') win += u'\\';
      win += ToUtf16(found);
    } else {
      r->exists = false;
      r->isDir = false;
      cur += "/" + ToUtf8(c);
      if (win.back() != u'\\') win += u'\\';
      win += c;
    }
  }
  if (r->isRoot) r->parentHost = cur;
  r->host = cur;
  r->win = win;
  return true;
}

bool Resolve(std::u16string_view path, Resolved* r, DWORD* error) {
  if (auto t = KnownTarget(path)) {
    EnsureTree();
    *r = Resolved();
    if (StatTarget(*t, r) || FindInParent(*t, r)) return true;
  }
  uint64_t currentDirChanges;
  {
    std::lock_guard<std::mutex> g(State().lock);
    currentDirChanges = State().currentDirChanges;
  }
  const std::string root = MachineRoot();
  NormPath n;
  if (!Normalize(path, &n, error)) return false;
  if (n.drive && !n.comps.empty()) KeepTarget(path, currentDirChanges, root, MakeTarget(n, DriveFolder(n.drive)));
  return ResolveNorm(n, r, error);
}

DWORD MissingError(const Resolved& r) { return r.parentOk ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND; }

bool ResolveExisting(std::u16string_view path, Resolved* r) {
  DWORD err;
  if (!Resolve(path, r, &err)) {
    SetLastError(err);
    return false;
  }
  if (!r->exists) {
    SetLastError(MissingError(*r));
    return false;
  }
  return true;
}

std::u16string UserName() { return MachineUserName(); }

std::u16string UserProfile() { return u"C:\\Users\\" + UserName(); }

void EnsureTree() {
  PathState& s = State();
  // Asked on every resolve: compared in place, not joined into a key.
  const std::string& root = MachineRoot();
  const std::u16string name = UserName();
  {
    std::lock_guard<std::mutex> g(s.lock);
    if (s.treeMade && s.treeRoot == root && s.treeUser == name) return;
    s.treeMade = true;
    s.treeRoot = root;
    s.treeUser = name;
  }
  ::mkdir(DriveFolder(u'C').c_str(), 0777);
  ::mkdir(MachinePath("unc").c_str(), 0777);
  const std::u16string user = UserProfile();
  const std::u16string folders[] = {
      u"C:\\Windows\\System32\\spool\\drivers\\x64\\3",
      u"C:\\Windows\\System32\\spool\\drivers\\W32X86\\3",
      u"C:\\Windows\\System32\\spool\\drivers\\color",
      user + u"\\AppData\\Local\\Temp",
      user + u"\\AppData\\Roaming",
      user + u"\\Documents",
      u"C:\\Users\\Public\\Documents",
      u"C:\\Program Files",
  };
  for (const auto& f : folders) MakeDirs(f);
}

uint64_t Now() { return NowFileTime(); }

DWORD CopyOut(std::u16string_view text, WCHAR* buffer, DWORD size) {
  if (!buffer || size <= text.size()) return DWORD(text.size() + 1);
  std::copy(text.begin(), text.end(), buffer);
  buffer[text.size()] = 0;
  return DWORD(text.size());
}

}  // namespace Stand::Files

namespace Stand {

bool ToHostPath(std::u16string_view windowsPath, std::string* hostPath, DWORD* error) {
  DWORD err = 0;
  Files::Resolved r;
  if (!Files::Resolve(windowsPath, &r, &err)) {
    if (error) *error = err;
    return false;
  }
  if (hostPath) *hostPath = r.host;
  if (error) *error = ERROR_SUCCESS;
  return true;
}

std::u16string ToWindowsPath(std::string_view hostPath) {
  std::string root = MachineRoot();
  if (hostPath.size() <= root.size() || hostPath.substr(0, root.size()) != root || hostPath[root.size()] != '/')
    return {};
  std::string_view rel = hostPath.substr(root.size() + 1);
  while (!rel.empty() && rel.back() == '/') rel.remove_suffix(1);
  auto take = [&rel]() {
    size_t p = rel.find('/');
    std::string_view part = rel.substr(0, p);
    rel = p == std::string_view::npos ? std::string_view() : rel.substr(p + 1);
    return part;
  };
  std::u16string out;
  std::string_view top = take();
  if (top.size() == 7 && top.substr(0, 6) == "drive_" && top[6] >= 'a' && top[6] <= 'z') {
    out = {char16_t(top[6] - 'a' + 'A'), u':', u'\\'};
  } else if (top == "unc") {
    std::string_view server = take(), share = take();
    if (server.empty() || share.empty()) return {};
    out = u"\\\\" + ToUtf16(server) + u"\\" + ToUtf16(share);
    if (!rel.empty()) out += u'\\';
  } else {
    return {};
  }
  std::u16string tail = ToUtf16(rel);
  std::replace(tail.begin(), tail.end(), u'/', u'\\');
  return out + tail;
}

void AddDrive(char16_t drive) {
  char16_t d = Files::Fold(drive);
  if (d < u'A' || d > u'Z') return;
  std::string name = "drive_";
  name += static_cast<char>(d - u'A' + 'a');
  ::mkdir(MachinePath(name).c_str(), 0777);
}

void AddNetworkShare(std::u16string_view server, std::u16string_view share) {
  Files::EnsureTree();
  std::string dir = MachinePath("unc/" + ToUtf8(server));
  ::mkdir(dir.c_str(), 0777);
  ::mkdir((dir + "/" + ToUtf8(share)).c_str(), 0777);
}

void SetWindowsFolder(std::u16string_view windowsPath) {
  Files::PathState& s = Files::State();
  std::lock_guard<std::mutex> g(s.lock);
  s.windowsFolder = std::u16string(windowsPath);
}

}  // namespace Stand

using namespace Stand::Files;

extern "C" DWORD GetCurrentDirectoryW(DWORD nBufferLength, LPWSTR lpBuffer) {
  std::u16string cur;
  {
    std::lock_guard<std::mutex> g(State().lock);
    cur = State().currentDir;
  }
  return CopyOut(cur, lpBuffer, nBufferLength);
}

extern "C" BOOL SetCurrentDirectoryW(LPCWSTR lpPathName) {
  if (!lpPathName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Resolved r;
  if (!ResolveExisting(lpPathName, &r)) return FALSE;
  if (!r.isDir) {
    SetLastError(ERROR_DIRECTORY);
    return FALSE;
  }
  std::lock_guard<std::mutex> g(State().lock);
  State().currentDir = r.win;
  State().targets.clear();
  ++State().currentDirChanges;
  return TRUE;
}

extern "C" DWORD GetFullPathNameW(LPCWSTR lpFileName, DWORD nBufferLength, LPWSTR lpBuffer, LPWSTR* lpFilePart) {
  if (!lpFileName || !*lpFileName) {
    SetLastError(ERROR_INVALID_NAME);
    return 0;
  }
  std::u16string in = lpFileName;
  NormPath n;
  DWORD err;
  if (!Normalize(in, &n, &err)) {
    SetLastError(err);
    return 0;
  }
  std::u16string full = n.Full();
  // A trailing separator is kept, as Windows does ("C:\a\" stays a folder).
  if (IsSep(in.back()) && full.back() != u'\\') full += u'\\';
  DWORD res = CopyOut(full, lpBuffer, nBufferLength);
  if (lpFilePart) {
    *lpFilePart = nullptr;
    if (res < nBufferLength && lpBuffer && full.back() != u'\\') {
      size_t p = full.rfind(u'\\');
      *lpFilePart = lpBuffer + (p == std::u16string::npos ? 0 : p + 1);
    }
  }
  return res;
}

namespace {

DWORD SameNameIfExists(LPCWSTR in, LPWSTR out, DWORD cch) {
  if (!in) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  Resolved r;
  DWORD err;
  if (!Resolve(in, &r, &err)) {
    SetLastError(err);
    return 0;
  }
  if (!r.exists) {
    SetLastError(r.parentOk ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
    return 0;
  }
  // No 8.3 names here: the short form is the long one, as the caller wrote it.
  std::u16string copy = in;
  return CopyOut(copy, out, cch);
}

UINT CopyFolder(std::u16string_view path, LPWSTR buffer, UINT size) {
  EnsureTree();
  return CopyOut(path, buffer, size);
}

}  // namespace

extern "C" DWORD GetShortPathNameW(LPCWSTR lpszLongPath, LPWSTR lpszShortPath, DWORD cchBuffer) {
  return SameNameIfExists(lpszLongPath, lpszShortPath, cchBuffer);
}

extern "C" DWORD GetLongPathNameW(LPCWSTR lpszShortPath, LPWSTR lpszLongPath, DWORD cchBuffer) {
  return SameNameIfExists(lpszShortPath, lpszLongPath, cchBuffer);
}

static std::u16string WindowsFolder() {
  PathState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  return s.windowsFolder.empty() ? std::u16string(u"C:\\Windows") : s.windowsFolder;
}

extern "C" UINT GetWindowsDirectoryW(LPWSTR lpBuffer, UINT uSize) { return CopyFolder(WindowsFolder(), lpBuffer, uSize); }

extern "C" UINT GetSystemWindowsDirectoryW(LPWSTR lpBuffer, UINT uSize) {
  return CopyFolder(u"C:\\Windows", lpBuffer, uSize);
}

extern "C" UINT GetSystemDirectoryW(LPWSTR lpBuffer, UINT uSize) {
  return CopyFolder(u"C:\\Windows\\System32", lpBuffer, uSize);
}

extern "C" UINT GetSystemDirectoryA(LPSTR lpBuffer, UINT uSize) {
  EnsureTree();
  const char text[] = "C:\\Windows\\System32";  // ASCII: the same in every ACP
  UINT len = sizeof(text) - 1;
  if (!lpBuffer || uSize <= len) return len + 1;
  std::memcpy(lpBuffer, text, len + 1);
  return len;
}

extern "C" DWORD GetTempPathW(DWORD nBufferLength, LPWSTR lpBuffer) {
  EnsureTree();
  return CopyOut(UserProfile() + u"\\AppData\\Local\\Temp\\", lpBuffer, nBufferLength);
}

extern "C" HRESULT SHGetFolderPathW(HWND hwnd, int csidl, HANDLE hToken, DWORD dwFlags, LPWSTR pszPath) {
  if (!pszPath) return E_INVALIDARG;
  pszPath[0] = 0;
  std::u16string path;
  switch (csidl & ~CSIDL_FLAG_MASK) {
    case CSIDL_PERSONAL: path = UserProfile() + u"\\Documents"; break;
    case CSIDL_APPDATA: path = UserProfile() + u"\\AppData\\Roaming"; break;
    case CSIDL_LOCAL_APPDATA: path = UserProfile() + u"\\AppData\\Local"; break;
    case CSIDL_PROFILE: path = UserProfile(); break;
    case CSIDL_COMMON_DOCUMENTS: path = u"C:\\Users\\Public\\Documents"; break;
    case CSIDL_WINDOWS: path = u"C:\\Windows"; break;
    case CSIDL_SYSTEM: path = u"C:\\Windows\\System32"; break;
    case CSIDL_PROGRAM_FILES: path = u"C:\\Program Files"; break;
    default: return E_INVALIDARG;
  }
  EnsureTree();
  Resolved r;
  DWORD err;
  if (!Resolve(path, &r, &err)) return HRESULT_FROM_WIN32(err);
  if (!r.exists) {
    if (!(csidl & CSIDL_FLAG_CREATE)) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    MakeDirs(path);
  }
  CopyOut(path, pszPath, MAX_PATH);
  return S_OK;
}

extern "C" BOOL SHGetSpecialFolderPathW(HWND hwndOwner, LPWSTR lpszPath, int csidl, BOOL fCreate) {
  return SUCCEEDED(SHGetFolderPathW(hwndOwner, csidl | (fCreate ? CSIDL_FLAG_CREATE : 0), nullptr, 0, lpszPath));
}
