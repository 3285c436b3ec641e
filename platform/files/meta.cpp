// What the host file system cannot keep for us: the Windows attributes and
// the three file times to the exact 100 ns, taken from the injectable clock.
// They live in one sidecar file in the machine folder (outside every drive),
// keyed by the path below the machine folder. A record also notes the host's
// mtime, size and inode as we last saw them: when the file was changed behind
// our back (a test writing it directly), the host's times win again.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "files_internal.h"
#include "stand/machine.h"
#include "win/files.h"

namespace Stand::Files {
namespace {

constexpr uint64_t kUnixEpoch = 116444736000000000ULL;
constexpr DWORD kSettable = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                            FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE |
                            FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

struct Record {
  DWORD attrs = 0;
  uint64_t creation = 0, access = 0, write = 0;
  int64_t mtimeSec = 0, mtimeNsec = 0;
  uint64_t size = 0, ino = 0;
};

// Writes through a handle, not yet folded into their file's record: a
// stream of writes costs one stat of the file when the record is next
// needed (a query, a flush, a close), not one a write.
struct PendingWrite {
  bool setTimes = false;  // some write did not keep the file's times
  uint64_t when = 0;      // the last such write's time
};

struct Store {
  std::string root;  // machine folder the records belong to
  std::string sidecar;  // SidecarPath() of `root`: every query stats it
  std::map<std::string, Record, std::less<>> records;
  std::map<std::string, PendingWrite> pending;  // by host path
  bool dirty = false;
  int64_t fileSec = -1, fileNsec = -1, fileSize = -1;  // sidecar as last read or written
  std::vector<OpenEntry*> opens;
};

Store& TheStore() {
  static Store* s = [] {
    auto* st = new Store;
    RegisterReset("files.meta", [st] {
      std::lock_guard<std::recursive_mutex> g(Lock());
      st->root.clear();
      st->records.clear();
      st->pending.clear();
      st->dirty = false;
      st->fileSec = st->fileNsec = st->fileSize = -1;
    });
    return st;
  }();
  return *s;
}

std::string SidecarPath() { return MachinePath(".files-meta"); }

uint64_t ToFileTime(const struct timespec& t) {
  int64_t v = int64_t(kUnixEpoch) + int64_t(t.tv_sec) * 10000000 + t.tv_nsec / 100;
  return v < 0 ? 0 : uint64_t(v);
}

void StampSidecar(Store& s) {
  struct stat st;
  if (::stat(SidecarPath().c_str(), &st) == 0) {
    s.fileSec = st.st_mtim.tv_sec;
    s.fileNsec = st.st_mtim.tv_nsec;
    s.fileSize = st.st_size;
  } else {
    s.fileSec = s.fileNsec = s.fileSize = -1;
  }
}

// Loads the sidecar for the current machine folder, again when another
// process has rewritten it since; first folds in the pending writes.
void ApplyPending(Store& s, const std::string* from = nullptr, const std::string* to = nullptr);

Store& Loaded(bool applyPending = true) {
  Store& s = TheStore();
  const std::string& root = MachineRoot();
  if (s.root == root) {
    if (applyPending) ApplyPending(s);
    if (s.dirty) return s;
    struct stat st;
    bool present = ::stat(s.sidecar.c_str(), &st) == 0;
    if (present ? (st.st_mtim.tv_sec == s.fileSec && st.st_mtim.tv_nsec == s.fileNsec && st.st_size == s.fileSize)
                : s.fileSize < 0)
      return s;
  }
  s.root = root;
  s.sidecar = SidecarPath();
  s.records.clear();
  s.pending.clear();
  s.dirty = false;
  std::ifstream in(s.sidecar, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    Record r;
    unsigned attrs = 0;
    long long sec = 0, nsec = 0;
    unsigned long long c = 0, a = 0, w = 0, size = 0, ino = 0;
    if (std::sscanf(line.c_str(), "%x %llu %llu %llu %lld %lld %llu %llu", &attrs, &c, &a, &w, &sec, &nsec, &size,
                    &ino) != 8)
      continue;
    r.attrs = attrs;
    r.creation = c;
    r.access = a;
    r.write = w;
    r.mtimeSec = sec;
    r.mtimeNsec = nsec;
    r.size = size;
    r.ino = ino;
    s.records[line.substr(tab + 1)] = r;
  }
  StampSidecar(s);
  return s;
}

// The key of a host path, or empty when it lies outside the machine folder.
std::string_view KeyView(const std::string& host) {
  const std::string& root = MachineRoot();
  if (host.size() <= root.size() + 1 || host.compare(0, root.size(), root) != 0 || host[root.size()] != '/')
    return {};
  return std::string_view(host).substr(root.size() + 1);
}

std::string KeyOf(const std::string& host) {
  const std::string& root = MachineRoot();
  if (host.size() <= root.size() + 1 || host.compare(0, root.size(), root) != 0 || host[root.size()] != '/')
    return {};
  return host.substr(root.size() + 1);
}

bool Under(const std::string& key, const std::string& prefix) {
  return key == prefix || (key.size() > prefix.size() && key.compare(0, prefix.size(), prefix) == 0 &&
                           key[prefix.size()] == '/');
}

void Restamp(Record& r, const struct stat& st) {
  r.mtimeSec = st.st_mtim.tv_sec;
  r.mtimeNsec = st.st_mtim.tv_nsec;
  r.size = uint64_t(st.st_size);
  r.ino = uint64_t(st.st_ino);
}

// The record as it stands. A record of the same inode whose stamp no longer
// matches was overtaken by a change behind our back: the host's write and
// access times win, the creation time and attributes stay. Our own changes
// (ownChange) restamp the record, so it stays whole for them.
Record Current(Store& s, std::string_view key, const struct stat& st, bool ownChange) {
  auto it = s.records.find(key);
  bool dir = S_ISDIR(st.st_mode);
  bool same = it != s.records.end() && it->second.ino == uint64_t(st.st_ino);
  if (same) {
    const Record& r = it->second;
    bool valid = dir || ownChange ||
                 (r.mtimeSec == st.st_mtim.tv_sec && r.mtimeNsec == st.st_mtim.tv_nsec &&
                  r.size == uint64_t(st.st_size));
    if (valid) return r;
  }
  Record r;
  r.attrs = same ? it->second.attrs : (dir ? 0 : FILE_ATTRIBUTE_ARCHIVE);
  r.write = ToFileTime(st.st_mtim);
  r.access = ToFileTime(st.st_atim);
  r.creation = same ? it->second.creation : r.write;
  Restamp(r, st);
  return r;
}

// Folds the pending writes into their records, each as its last write
// would have: our own change, restamped from the file as it stands. With
// `from` and `to`, a file below `from` has moved below `to` already: its
// record is made from the file at its new place, under its old key, for
// the move to carry on.
void ApplyPending(Store& s, const std::string* from, const std::string* to) {
  if (s.pending.empty()) return;
  std::map<std::string, PendingWrite> pending;
  pending.swap(s.pending);
  for (const auto& [host, p] : pending) {
    std::string now = host;
    if (from && to && Under(host, *from)) now = *to + host.substr(from->size());
    const std::string key = KeyOf(host);  // the move carries the record on
    struct stat st;
    if (key.empty() || ::stat(now.c_str(), &st) != 0) continue;
    Record r = Current(s, key, st, true);
    r.attrs |= FILE_ATTRIBUTE_ARCHIVE;
    if (p.setTimes) r.write = r.access = p.when;
    Restamp(r, st);
    s.records[key] = r;
    s.dirty = true;
  }
}

template <class F>
void Update(const std::string& host, bool flush, bool contentChange, F change) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  std::string key = KeyOf(host);
  struct stat st;
  if (key.empty() || ::stat(host.c_str(), &st) != 0) return;
  Store& s = Loaded();
  Record r = Current(s, key, st, contentChange);
  change(r);
  Restamp(r, st);
  s.records[key] = r;
  s.dirty = true;
  if (flush) FlushMeta();
}

}  // namespace

std::recursive_mutex& Lock() {
  static std::recursive_mutex* m = new std::recursive_mutex;
  return *m;
}

namespace {
Info QueryStatted(const std::string& host, const struct stat& st);
}  // namespace

Info QueryInfo(const std::string& host) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  struct stat st;
  if (::stat(host.c_str(), &st) != 0) return Info();
  return QueryStatted(host, st);
}

Info QueryInfo(const std::string& host, const struct stat& st) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  return QueryStatted(host, st);
}

Info QueryInfo(const Resolved& resolved) {
  if (!resolved.statted) return QueryInfo(resolved.host);
  std::lock_guard<std::recursive_mutex> g(Lock());
  return QueryStatted(resolved.host, resolved.st);
}

namespace {
Info QueryStatted(const std::string& host, const struct stat& st) {
  Info info;
  info.exists = true;
  info.isDir = S_ISDIR(st.st_mode);
  info.size = info.isDir ? 0 : uint64_t(st.st_size);
  const std::string_view key = KeyView(host);
  Record r;
  if (key.empty()) {
    r.write = r.access = r.creation = ToFileTime(st.st_mtim);
    r.attrs = info.isDir ? 0 : FILE_ATTRIBUTE_ARCHIVE;
  } else {
    r = Current(Loaded(), key, st, false);
  }
  info.attrs = r.attrs & kSettable;
  if (info.isDir) info.attrs |= FILE_ATTRIBUTE_DIRECTORY;
  if (info.attrs == 0) info.attrs = FILE_ATTRIBUTE_NORMAL;
  info.creation = r.creation;
  info.access = r.access;
  info.write = r.write;
  return info;
}
}  // namespace

void NoteCreated(const std::string& host, DWORD attrs) {
  uint64_t now = Now();
  Update(host, true, true, [&](Record& r) {
    r.attrs = attrs & kSettable;
    r.creation = r.access = r.write = now;
  });
}

void NoteWritten(const std::string& host, uint64_t when, bool keepWrite) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  if (KeyOf(host).empty()) return;
  Store& s = Loaded(false);
  PendingWrite& p = s.pending[host];
  if (!keepWrite) p.setTimes = true, p.when = when;
  s.dirty = true;  // nor is the sidecar read again over it
}

void NoteTimes(const std::string& host, const uint64_t* creation, const uint64_t* access, const uint64_t* write) {
  Update(host, true, false, [&](Record& r) {
    if (creation) r.creation = *creation;
    if (access) r.access = *access;
    if (write) r.write = *write;
  });
}

void NoteAttributes(const std::string& host, DWORD attrs) {
  Update(host, true, false, [&](Record& r) { r.attrs = attrs & kSettable; });
}

void ForgetMeta(const std::string& host) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  std::string key = KeyOf(host);
  if (key.empty()) return;
  Store& s = Loaded();
  for (auto it = s.records.begin(); it != s.records.end();) {
    if (Under(it->first, key)) {
      it = s.records.erase(it);
      s.dirty = true;
    } else {
      ++it;
    }
  }
  FlushMeta();
}

void MoveMeta(const std::string& from, const std::string& to) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  std::string a = KeyOf(from), b = KeyOf(to);
  if (a.empty() || b.empty()) return;
  Store& s = TheStore();
  if (s.root == MachineRoot()) ApplyPending(s, &from, &to);
  Loaded();
  std::map<std::string, Record, std::less<>> moved;
  for (auto it = s.records.begin(); it != s.records.end();) {
    if (Under(it->first, b) && !Under(it->first, a)) {
      it = s.records.erase(it);
    } else if (Under(it->first, a)) {
      moved[b + it->first.substr(a.size())] = it->second;
      it = s.records.erase(it);
    } else {
      ++it;
    }
  }
  for (auto& [k, r] : moved) {
    struct stat st;
    if (::stat((MachineRoot() + "/" + k).c_str(), &st) == 0) r.ino = uint64_t(st.st_ino);
    s.records[k] = r;
  }
  s.dirty = true;
  FlushMeta();
}

void FlushMeta() {
  std::lock_guard<std::recursive_mutex> g(Lock());
  Store& s = TheStore();
  if (s.pending.empty() && !s.dirty) return;  // every close asks
  if (s.root == MachineRoot()) ApplyPending(s);
  if (!s.dirty || s.root != MachineRoot()) return;
  std::string tmp = SidecarPath() + ".new";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    char buf[200];
    for (const auto& [key, r] : s.records) {
      std::snprintf(buf, sizeof buf, "%x %llu %llu %llu %lld %lld %llu %llu\t", unsigned(r.attrs),
                    (unsigned long long)r.creation, (unsigned long long)r.access, (unsigned long long)r.write,
                    (long long)r.mtimeSec, (long long)r.mtimeNsec, (unsigned long long)r.size,
                    (unsigned long long)r.ino);
      out << buf << key << '\n';
    }
    if (!out) return;
  }
  if (std::rename(tmp.c_str(), SidecarPath().c_str()) != 0) return;
  s.dirty = false;
  StampSidecar(s);
}

// ---- Open files ----

bool WantsRead(DWORD a) { return a & (GENERIC_READ | GENERIC_ALL | FILE_READ_DATA); }
bool WantsWrite(DWORD a) { return a & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA); }
bool WantsDelete(DWORD a) { return a & (DELETE | GENERIC_ALL); }

void RegisterOpen(OpenEntry* e) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  TheStore().opens.push_back(e);
}

void UnregisterOpen(OpenEntry* e) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  auto& v = TheStore().opens;
  v.erase(std::remove(v.begin(), v.end(), e), v.end());
}

bool ShareConflict(uint64_t dev, uint64_t ino, DWORD access, DWORD share) {
  // Opens without data or delete access neither restrict nor are restricted.
  auto counts = [](DWORD a) { return WantsRead(a) || WantsWrite(a) || WantsDelete(a); };
  if (!counts(access)) return false;
  std::lock_guard<std::recursive_mutex> g(Lock());
  for (const OpenEntry* e : TheStore().opens) {
    if (e->dev != dev || e->ino != ino || !counts(e->access)) continue;
    if (WantsRead(access) && !(e->share & FILE_SHARE_READ)) return true;
    if (WantsWrite(access) && !(e->share & FILE_SHARE_WRITE)) return true;
    if (WantsDelete(access) && !(e->share & FILE_SHARE_DELETE)) return true;
    if (WantsRead(e->access) && !(share & FILE_SHARE_READ)) return true;
    if (WantsWrite(e->access) && !(share & FILE_SHARE_WRITE)) return true;
    if (WantsDelete(e->access) && !(share & FILE_SHARE_DELETE)) return true;
  }
  return false;
}

bool OpenWithoutShareDelete(const std::string& host) {
  struct stat st;
  if (::stat(host.c_str(), &st) != 0) return false;
  return ShareConflict(uint64_t(st.st_dev), uint64_t(st.st_ino), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE |
                                                                             FILE_SHARE_DELETE);
}

bool IsOpen(const std::string& host) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  for (const OpenEntry* e : TheStore().opens)
    if (Under(e->host, host)) return true;
  return false;
}

}  // namespace Stand::Files
