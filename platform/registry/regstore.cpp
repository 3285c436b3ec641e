#include "regstore.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "stand/machine.h"

namespace Stand::Reg {
namespace {

// Fixed ids of the root keys in every database.
constexpr int64_t kRootIds[] = {1, 2, 3, 4};  // HKCR, HKCU, HKLM, HKU
constexpr int64_t kHklm = 3;
constexpr int kView64 = 0;
constexpr int kView32 = 1;
// The x86 build is a 32-bit process on a 64-bit machine.
constexpr int kProcessView = sizeof(void*) == 4 ? kView32 : kView64;

constexpr DWORD kWriteRights = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | DELETE | 0x00040000 | 0x00080000;
constexpr size_t kMaxKeyName = 255;
constexpr size_t kMaxValueName = 16383;
// A key's values are read whole on its first read up to these.
constexpr size_t kWholeKeyValues = 512;
constexpr size_t kWholeKeyBytes = 256 * 1024;

struct Handle {
  int64_t id;
  int64_t root;
  DWORD access;
  int view;
};

struct KeyRow {
  int64_t id = 0;
  int64_t parent = 0;
  std::string name, upper;
  int view = 0;
};

struct DenyEntry {
  int64_t root;
  std::vector<std::u16string> path;  // upper-cased components
  RegistryDeny deny;
};

// The open handles by value, in the order made (each value larger than the
// one before): a sorted array, so that opening and closing a key, which a
// driver does for nearly every value it reads, takes no allocation.
class HandleTable {
 public:
  using Entry = std::pair<uintptr_t, Handle>;
  const Handle* Find(uintptr_t v) const {
    auto it = At(v);
    return it != entries_.end() && it->first == v ? &it->second : nullptr;
  }
  void Add(uintptr_t v, const Handle& h) {
    if (entries_.empty() || entries_.back().first < v) {
      entries_.emplace_back(v, h);
      return;
    }
    auto it = At(v);
    if (it != entries_.end() && it->first == v)
      it->second = h;
    else
      entries_.emplace(it, v, h);
  }
  bool Erase(uintptr_t v) {
    auto it = At(v);
    if (it == entries_.end() || it->first != v) return false;
    entries_.erase(it);
    return true;
  }
  size_t size() const { return entries_.size(); }
  void clear() { entries_.clear(); }
  std::vector<Entry>::iterator begin() { return entries_.begin(); }
  std::vector<Entry>::iterator end() { return entries_.end(); }

 private:
  std::vector<Entry>::const_iterator At(uintptr_t v) const {
    return std::lower_bound(entries_.begin(), entries_.end(), v,
                            [](const Entry& e, uintptr_t value) { return e.first < value; });
  }
  std::vector<Entry>::iterator At(uintptr_t v) {
    return std::lower_bound(entries_.begin(), entries_.end(), v,
                            [](const Entry& e, uintptr_t value) { return e.first < value; });
  }
  std::vector<Entry> entries_;
};

struct State {
  std::recursive_mutex lock;
  sqlite3* db = nullptr;
  std::string dbPath;
  // The machine folder's generation (MachineRootGeneration) at which dbPath
  // was last found to be its database's path.
  uint64_t dbPathGeneration = UINT64_MAX;
  HandleTable handles;
  uintptr_t nextHandle = 0x10000;
  bool normalUser = false;
  std::vector<DenyEntry> denies;
  bool readOnly = false;
  LONG openError = 0;
  std::string reason;
  int depth = 0;  // RegistryTransaction scopes of the thread holding `lock`
  // Prepared statements of `db` by their text: parsing them again on every
  // call cost more than the calls' own work.
  struct Cached {
    sqlite3_stmt* st;
    bool busy;
  };
  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view v) const { return std::hash<std::string_view>()(v); }
  };
  std::unordered_map<std::string, Cached, TextHash, std::equal_to<>> stmts;
  // Key rows as read in earlier calls: every call walks its path from the
  // root, one query a part, and most calls read keys no call has changed.
  // They hold while no write of this process and no commit of another
  // connection (the database's data version) came between; only calls that
  // read alone use them.
  std::unordered_map<int64_t, KeyRow> keyById;
  std::map<std::tuple<int64_t, std::string, int>, std::optional<KeyRow>, std::less<>> keyByName;
  int64_t dataVersion = -1;
  bool keysUsable = false;
  // Values as read in earlier calls, under the same rules as the key rows.
  std::map<std::tuple<int64_t, std::string>, std::optional<ValueData>, std::less<>> values;
  // Keys whose every value is in `values`: the first read of a key reads
  // them all (a driver reads most of the few values a key has, one call
  // each), and a name not there is missing without a query.
  std::unordered_set<int64_t> wholeKeys;
  // Each key's subkeys (upper-cased and as stored, sorted) by key and view,
  // under the same rules: an enumeration asks for them once an index.
  std::map<std::pair<int64_t, int>, std::vector<std::pair<std::u16string, std::u16string>>> children;
  // Whole paths opened before (from a key, in a view, the caller's text as
  // given, so a repeat costs neither upper-casing nor encoding) to the key
  // they lead to (0: none), under the same rules: a driver opens the same few
  // deep keys for each value it reads.
  // By a hash of the three, so a lookup compares one text, not many that
  // share their first part.
  struct PathEntry {
    int64_t from;
    int view;
    std::u16string text;
    int64_t to;
  };
  std::unordered_multimap<size_t, PathEntry> paths;
  // How many of them lead nowhere: a key made looks for those only while
  // there are some, instead of walking all of them.
  size_t missingPaths = 0;
  // The write-ahead log's shared index, mapped to read its header: every
  // commit of any connection rewrites it. While it still reads as it did
  // before the last call that read the file (`stamp`), nothing changed since
  // and a call the rows and values above answer needs no transaction, no
  // lock and no file access at all.
  const unsigned char* shm = nullptr;
  unsigned char stamp[48] = {};
  bool stampValid = false;
  size_t fileReads = 0;
  // Moves on whenever what was read may have changed (RegistryGeneration).
  uint64_t generation = 1;
  // The same, moving only when what lies below HKEY_LOCAL_MACHINE may have
  // changed (RegistryMachineGeneration): the spooler's records and printer
  // data live there, and an input's or a user's own keys do not.
  uint64_t machineGeneration = 1;
  // A write of the open scope below HKEY_LOCAL_MACHINE that was applied to
  // what was read (its rollback changes the machine's keys back).
  bool scopeMachine = false;
  // While a RegistryTransaction scope runs, how to undo what its calls added
  // to or changed in the rows and values above (newest last), so that its
  // rollback leaves them as they were before it, as the file is again: a
  // scope rolled back after each of many short runs would otherwise read
  // everything anew in each. `undoMarks`: the length at each open scope's
  // start. `undoLost`: they were forgotten inside the scope, so its
  // rollback forgets them too.
  std::vector<std::function<void()>> undo;
  std::vector<size_t> undoMarks;
  bool undoLost = false;
  // What the scope's writes made (keys), added subkeys to, or changed the
  // values of: a read of anything else answers as before the scope, and is
  // kept after its rollback.
  std::unordered_set<int64_t> scopeMade, scopeParents, scopeValues;
  // The keys the open scopes made, in order, and the length at each scope's
  // start: a rollback takes back the ids too, and the next key made gets one
  // of them, so a handle still open on a key a scope made must not find it.
  std::vector<int64_t> madeOrder;
  std::vector<size_t> madeMarks;
  // Each key's place in `madeOrder`: what a key made in the innermost open
  // scope holds goes with the key at that scope's rollback (all its kept
  // values and the mark that they are all there), so changing it needs no
  // undo of its own.
  std::unordered_map<int64_t, size_t> madeAt;
  // The values of the key enumerated last, in their order, while
  // `generation` stays (no write of this process and no other connection's
  // commit came between): an enumeration asks for them once an index, and
  // each asked the file to sort the key's values anew. Gone when a scope
  // ends.
  int64_t enumKey = 0;
  uint64_t enumGeneration = 0;
  std::vector<ValueData> enumValues;
  // Inside a scope, the place the next value made in a key gets, once known:
  // finding it asked the file for the largest place of the key's values,
  // which reads every value of the key, so writing a key's many values one
  // by one read them again for each. A place larger than the least free one
  // keeps the same order. Gone when the scope ends or a key is deleted.
  std::unordered_map<int64_t, int64_t> nextSeq;
  // Inside a never-committed scope, what the scope changed, kept here only
  // and never in the file, whose rollback would take it anyway: every call
  // reads and writes it here instead of the file, and answers as the file
  // would inside a scope rolled back at its end. `values`: the values of
  // the keys made in it and of the keys that were there before whose values
  // it changed (each upper-cased name with its value, in their enumeration
  // order; a key there before is read whole from the file at its first
  // write). `keys`: the keys made in it, by id (ids of their own, which no
  // key of the file takes), and `names` the same by parent, view and
  // upper-cased name. `gone`: the keys of the file it deleted. `memDepth`:
  // the depth of the outermost never-committed scope open (0: none).
  // `memMarks`: all of it as each scope opened inside it (that one too)
  // found it, put back at its rollback.
  using MemValues = std::vector<std::pair<std::string, ValueData>>;
  struct Mem {
    std::unordered_map<int64_t, MemValues> values;
    std::unordered_map<int64_t, KeyRow> keys;
    std::map<std::tuple<int64_t, int, std::string>, int64_t, std::less<>> names;
    std::unordered_set<int64_t> gone;
    void clear() {
      values.clear();
      keys.clear();
      names.clear();
      gone.clear();
    }
  };
  Mem mem;
  int memDepth = 0;
  std::vector<Mem> memMarks;
  // The id the next key made in memory takes: above any the file gives.
  int64_t nextMemId = int64_t(1) << 48;
};

void CloseDb();

State& S() {
  static State* s = [] {
    auto* st = new State;
    RegisterReset("registry", [] {
      State& x = S();
      std::lock_guard<std::recursive_mutex> g(x.lock);
      CloseDb();
      x.dbPath.clear();
      x.dbPathGeneration = UINT64_MAX;
      x.openError = 0;
      x.reason.clear();
      x.handles.clear();
      x.normalUser = false;
      x.denies.clear();
      ++x.generation;
      ++x.machineGeneration;
    });
    return st;
  }();
  return *s;
}

thread_local bool t_system = false;

void ForgetKeys() {
  State& s = S();
  if (s.depth > 0) {
    s.undo.clear();
    s.undoLost = true;
  }
  s.keyById.clear();
  s.keyByName.clear();
  s.values.clear();
  s.wholeKeys.clear();
  s.children.clear();
  s.paths.clear();
  s.missingPaths = 0;
  s.nextSeq.clear();
  s.keysUsable = false;
  s.stampValid = false;
  ++s.generation;
  ++s.machineGeneration;
}

// Inside a scope whose undo still holds: what changes the kept rows and
// values says how to undo it.
bool Logging() {
  const State& s = S();
  return s.depth > 0 && !s.undoLost;
}

// `key` was just added to `kept`; `scoped`: what it holds may be the
// scope's own.
template <class Kept, class Key>
void NoteAdded(Kept& kept, const Key& key, bool scoped = true) {
  if (scoped && Logging()) S().undo.push_back([&kept, key] { kept.erase(key); });
}

// Whether a key's row, its subkeys or its values may be the scope's own.
bool ScopedKey(int64_t id) { return S().depth > 0 && S().scopeMade.count(id); }

// Whether the key was made inside the innermost open scope (or one that
// ended into it): its rollback takes the key and all that is kept of it.
bool MadeInInnermost(int64_t id) {
  const State& s = S();
  if (s.depth == 0 || s.madeMarks.empty()) return false;
  auto it = s.madeAt.find(id);
  return it != s.madeAt.end() && it->second >= s.madeMarks.back() && it->second < s.madeOrder.size() &&
         s.madeOrder[it->second] == id;
}
// The values a never-committed scope keeps of a key (one it made, or one
// whose values it changed), or null.
State::MemValues* MemKey(int64_t id) {
  State& s = S();
  if (s.mem.values.empty()) return nullptr;
  auto it = s.mem.values.find(id);
  return it == s.mem.values.end() ? nullptr : &it->second;
}
State::MemValues::iterator FindMem(State::MemValues& values, const std::string& upper) {
  return std::find_if(values.begin(), values.end(), [&](const auto& v) { return v.first == upper; });
}
// Inside a never-committed scope: the key it made, or null.
const KeyRow* MemRow(int64_t id) {
  State& s = S();
  if (s.mem.keys.empty()) return nullptr;
  auto it = s.mem.keys.find(id);
  return it == s.mem.keys.end() ? nullptr : &it->second;
}
// Whether a key of the file was deleted inside the never-committed scope.
bool MemGone(int64_t id) {
  const State& s = S();
  return !s.mem.gone.empty() && s.mem.gone.count(id) > 0;
}
bool ScopedChildren(int64_t id) { return ScopedKey(id) || (S().depth > 0 && S().scopeParents.count(id)); }
bool ScopedValues(int64_t id) { return ScopedKey(id) || (S().depth > 0 && S().scopeValues.count(id)); }

// `key` of `kept` is about to be set or erased.
template <class Kept, class Key>
void NoteBefore(Kept& kept, const Key& key) {
  if (!Logging()) return;
  auto it = kept.find(key);
  if (it == kept.end())
    S().undo.push_back([&kept, key] { kept.erase(key); });
  else
    S().undo.push_back([&kept, key, old = it->second] { kept.insert_or_assign(key, old); });
}

// A whole path opened (State::paths), and its removal.
void ErasePath(size_t hash, const State::PathEntry& entry) {
  State& s = S();
  for (auto [it, end] = s.paths.equal_range(hash); it != end; ++it)
    if (it->second.from == entry.from && it->second.view == entry.view && it->second.to == entry.to &&
        it->second.text == entry.text) {
      if (!it->second.to) --s.missingPaths;
      s.paths.erase(it);
      return;
    }
}

void AddPath(size_t hash, State::PathEntry entry) {
  State& s = S();
  // Undone in any case: a path is kept as the caller spelt it, and runs may
  // spell theirs each their own way.
  if (Logging()) s.undo.push_back([hash, entry] { ErasePath(hash, entry); });
  if (!entry.to) ++s.missingPaths;
  s.paths.emplace(hash, std::move(entry));
}

// Takes out the whole paths kept that `gone` names, each put back by a
// rollback of the scope.
template <class Gone>
void ForgetPaths(Gone gone) {
  State& s = S();
  for (auto it = s.paths.begin(); it != s.paths.end();) {
    if (!gone(it->second)) {
      ++it;
      continue;
    }
    if (Logging())
      s.undo.push_back([hash = it->first, entry = it->second] {
        if (!entry.to) ++S().missingPaths;
        S().paths.emplace(hash, entry);
      });
    if (!it->second.to) --s.missingPaths;
    it = s.paths.erase(it);
  }
}

// The header of the log's index as the last commit left it; false while a
// commit is writing it (its two copies differ) or when there is none.
bool ReadLogStamp(unsigned char out[48]) {
  State& s = S();
  if (!s.shm) return false;
  unsigned char again[48];
  memcpy(out, s.shm, 48);
  __atomic_thread_fence(__ATOMIC_SEQ_CST);
  memcpy(again, s.shm + 48, 48);
  // A writer fills the second copy first: equal copies are a whole header.
  return out[12] != 0 && memcmp(out, again, 48) == 0;
}

void UnmapLog() {
  State& s = S();
  s.shm = nullptr;
  s.stampValid = false;
}

// The connection's own mapping of the index, once it uses the log (from then
// on it stays while the connection is open). Not a file of our own: closing
// any descriptor of the index would drop every lock this process holds on it.
void MapLog() {
  State& s = S();
  if (s.shm || s.readOnly || !s.db) return;
  sqlite3_file* file = nullptr;
  if (sqlite3_file_control(s.db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file || !file->pMethods ||
      file->pMethods->iVersion < 2 || !file->pMethods->xShmMap)
    return;
  volatile void* region = nullptr;
  if (file->pMethods->xShmMap(file, 0, 32768, 0, &region) == SQLITE_OK && region)
    s.shm = const_cast<const unsigned char*>(static_cast<volatile unsigned char*>(region));
}

// ---- SQLite helpers ----

// A statement on the open database comes from its cache (one in use at a
// time per text; a nested use of the same text gets one of its own).
class Stmt {
 public:
  Stmt(sqlite3* db, std::string_view sql) {
    State& s = S();
    if (db == s.db) {
      auto it = s.stmts.find(sql);
      if (it == s.stmts.end()) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &st, nullptr) !=
            SQLITE_OK)
          return;
        it = s.stmts.emplace(std::string(sql), State::Cached{st, false}).first;
      }
      if (!it->second.busy) {
        it->second.busy = true;
        cached_ = &it->second;
        st_ = it->second.st;
        return;
      }
    }
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &st_, nullptr) != SQLITE_OK) st_ = nullptr;
  }
  ~Stmt() {
    if (!cached_) {
      sqlite3_finalize(st_);
      return;
    }
    sqlite3_reset(st_);
    sqlite3_clear_bindings(st_);
    cached_->busy = false;
  }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  bool ok() const { return st_ != nullptr; }
  Stmt& Bind(int i, int64_t v) {
    if (st_) sqlite3_bind_int64(st_, i, v);
    return *this;
  }
  Stmt& Bind(int i, const std::string& v) {
    if (st_) sqlite3_bind_text(st_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Stmt& BindBlob(int i, const void* p, size_t n) {
    if (st_) sqlite3_bind_blob(st_, i, n ? p : "", static_cast<int>(n), SQLITE_TRANSIENT);
    return *this;
  }
  // The bytes bound in place, without a copy: they must outlive the
  // statement's use (its end clears the bindings).
  Stmt& BindInPlace(int i, const std::string& v) {
    if (st_) sqlite3_bind_text(st_, i, v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
    return *this;
  }
  Stmt& BindBlobInPlace(int i, const void* p, size_t n) {
    if (st_) sqlite3_bind_blob(st_, i, n ? p : "", static_cast<int>(n), SQLITE_STATIC);
    return *this;
  }
  // SQLITE_ROW, SQLITE_DONE or an error.
  int Step() { return st_ ? sqlite3_step(st_) : SQLITE_ERROR; }
  int64_t Int(int c) { return sqlite3_column_int64(st_, c); }
  std::string Text(int c) {
    auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st_, c));
    return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(st_, c))) : std::string();
  }
  std::string Blob(int c) {
    auto* p = static_cast<const char*>(sqlite3_column_blob(st_, c));
    return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(st_, c))) : std::string();
  }

 private:
  sqlite3_stmt* st_ = nullptr;
  State::Cached* cached_ = nullptr;
};

bool Exec(sqlite3* db, const char* sql) {
  if (db != S().db || strchr(sql, ';')) return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
  Stmt st(db, sql);
  int rc;
  while ((rc = st.Step()) == SQLITE_ROW) {
  }
  return rc == SQLITE_DONE;
}

// Undoes a RegistryTransaction scope: the whole transaction, or its savepoint.
// One statement per call, so that each comes from the cache (a text of two
// statements is parsed anew every time).
void RollBack(sqlite3* db, bool outer) {
  if (outer)
    Exec(db, "ROLLBACK");
  else
    Exec(db, "ROLLBACK TO scope") && Exec(db, "RELEASE scope");
}

// ---- opening the database ----

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS keys(id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER NOT NULL,"
    " name TEXT NOT NULL, upper TEXT NOT NULL, view INTEGER NOT NULL);"
    "CREATE UNIQUE INDEX IF NOT EXISTS keys_child ON keys(parent, upper, view);"
    "CREATE TABLE IF NOT EXISTS \"values\"(key INTEGER NOT NULL, name TEXT NOT NULL,"
    " upper TEXT NOT NULL, type INTEGER NOT NULL, data BLOB NOT NULL, seq INTEGER NOT NULL,"
    " PRIMARY KEY(key, upper));"
    "INSERT OR IGNORE INTO keys VALUES"
    " (1, 0, 'HKEY_CLASSES_ROOT', 'HKEY_CLASSES_ROOT', 0),"
    " (2, 0, 'HKEY_CURRENT_USER', 'HKEY_CURRENT_USER', 0),"
    " (3, 0, 'HKEY_LOCAL_MACHINE', 'HKEY_LOCAL_MACHINE', 0),"
    " (4, 0, 'HKEY_USERS', 'HKEY_USERS', 0);";

struct OpenFailure {
  LONG error;
  std::string reason;
};

// Write permission as access(2) and the owner's mode bit say: the tests and
// CI run as root, for whom access(2) alone would allow everything.
bool Writable(const std::string& path, const struct stat& st) {
  return (st.st_mode & S_IWUSR) && access(path.c_str(), W_OK) == 0;
}

uint32_t Be32(const unsigned char* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

bool ReadAt(int fd, void* buf, size_t n, off_t at) { return pread(fd, buf, n, at) == static_cast<ssize_t>(n); }

// The checksum of the write-ahead log over 8-byte steps.
void WalSum(const unsigned char* p, size_t n, bool bigEndian, uint32_t* s0, uint32_t* s1) {
  for (size_t i = 0; i + 8 <= n; i += 8) {
    uint32_t a = Be32(p + i), b = Be32(p + i + 4);
    if (!bigEndian) {
      a = __builtin_bswap32(a);
      b = __builtin_bswap32(b);
    }
    *s0 += a + *s1;
    *s1 += b + *s0;
  }
}

// SQLite ignores a damaged log and would answer from the older main file as
// if nothing had been written: refuse it instead. Empty: none or no frames.
std::optional<std::string> CheckWal(const std::string& path, uint32_t pageSize, bool* hasFrames) {
  *hasFrames = false;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? std::nullopt : std::optional<std::string>(strerror(errno));
  struct stat st;
  std::optional<std::string> bad;
  unsigned char h[32];
  if (fstat(fd, &st) != 0 || st.st_size == 0) {
    close(fd);
    return std::nullopt;
  }
  uint32_t magic = 0;
  if (!ReadAt(fd, h, 32, 0) || ((magic = Be32(h)) & ~1u) != 0x377f0682u || Be32(h + 4) != 3007000 ||
      Be32(h + 8) != pageSize) {
    bad = "its write-ahead log (-wal) is damaged";
  } else {
    bool be = magic & 1;
    uint32_t s0 = 0, s1 = 0;
    WalSum(h, 24, be, &s0, &s1);
    if (s0 != Be32(h + 24) || s1 != Be32(h + 28)) bad = "its write-ahead log (-wal) is damaged";
    std::vector<unsigned char> frame(24 + size_t(pageSize));
    if (!bad && st.st_size >= off_t(32 + frame.size()) && ReadAt(fd, frame.data(), frame.size(), 32) &&
        !memcmp(frame.data() + 8, h + 16, 8)) {
      // The first frame of the current log: its checksum chains from the header.
      *hasFrames = true;
      WalSum(frame.data(), 8, be, &s0, &s1);
      WalSum(frame.data() + 24, pageSize, be, &s0, &s1);
      if (s0 != Be32(frame.data() + 16) || s1 != Be32(frame.data() + 20)) bad = "its write-ahead log (-wal) is damaged";
    }
  }
  close(fd);
  return bad;
}

// The file checks SQLite itself would pass over (an empty file is a new
// database to it; a cut-short one reads as zeros). Sets the page size.
std::optional<std::string> CheckMainFile(const std::string& path, uint32_t* pageSize) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::string(strerror(errno));
  struct stat st;
  unsigned char h[100];
  std::optional<std::string> bad;
  if (fstat(fd, &st) != 0) {
    bad = strerror(errno);
  } else if (st.st_size == 0) {
    bad = "the file is empty";
  } else if (st.st_size < 100 || !ReadAt(fd, h, 100, 0)) {
    bad = "the file is cut short";
  } else if (memcmp(h, "SQLite format 3", 16) != 0) {
    bad = "the file is not a database";
  } else {
    uint32_t ps = uint32_t(h[16]) << 8 | h[17];
    if (ps == 1) ps = 65536;
    *pageSize = ps;
    uint32_t pages = Be32(h + 28);
    bool countValid = Be32(h + 24) == Be32(h + 92) && pages != 0;
    if (ps < 512 || (ps & (ps - 1)))
      bad = "the file is not a database";
    else if (st.st_size % ps || (countValid && uint64_t(pages) * ps > uint64_t(st.st_size)))
      bad = "the file is cut short";
  }
  close(fd);
  return bad;
}

// "file:" URI of a path (so that read-only and immutable can be asked).
std::string Uri(const std::string& path, const char* query) {
  std::string out = "file:";
  for (unsigned char c : path) {
    if (c == '?' || c == '#' || c == '%' || c < 0x20) {
      char b[4];
      snprintf(b, sizeof b, "%%%02X", c);
      out += b;
    } else {
      out += static_cast<char>(c);
    }
  }
  return query ? out + "?" + query : out;
}

std::optional<std::string> Verify(sqlite3* db) {
  {
    Stmt st(db, "PRAGMA quick_check(1)");
    if (!st.ok()) return std::string(sqlite3_errmsg(db));
    int rc = st.Step();
    if (rc != SQLITE_ROW) return std::string(sqlite3_errmsg(db));
    if (st.Text(0) != "ok") return "the file is damaged (" + st.Text(0) + ")";
  }
  Stmt t(db, "SELECT (SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN ('keys', 'values')),"
             " (SELECT count(*) FROM keys WHERE id BETWEEN 1 AND 4 AND parent = 0)");
  if (!t.ok() || t.Step() != SQLITE_ROW || t.Int(0) != 2 || t.Int(1) != 4) return "the file holds no registry";
  return std::nullopt;
}

// A new database is made whole under a name of its own and then linked in,
// so no process ever sees a half-made registry.db; the first one wins.
std::optional<OpenFailure> CreateDatabase(const std::string& path) {
  std::string tmp = path + ".new-" + std::to_string(getpid());
  unlink(tmp.c_str());
  sqlite3* db = nullptr;
  bool ok = sqlite3_open_v2(tmp.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK &&
            Exec(db, "BEGIN") && Exec(db, kSchema) && Exec(db, "COMMIT") && Exec(db, "PRAGMA journal_mode=WAL");
  std::string why = db ? sqlite3_errmsg(db) : "out of memory";
  sqlite3_close_v2(db);
  int linked = ok ? link(tmp.c_str(), path.c_str()) : -1;
  int err = errno;
  unlink(tmp.c_str());
  unlink((tmp + "-wal").c_str());
  unlink((tmp + "-shm").c_str());
  if (!ok) return OpenFailure{ERROR_REGISTRY_IO_FAILED, "it cannot be created: " + why};
  if (linked != 0 && err != EEXIST) return OpenFailure{ERROR_REGISTRY_IO_FAILED, "it cannot be created: " + std::string(strerror(err))};
  return std::nullopt;
}

void CloseDb() {
  State& s = S();
  if (!s.db) return;
  // Moves what the log holds into registry.db, so that the file alone is
  // the whole registry once the last process is gone.
  if (!s.readOnly) sqlite3_wal_checkpoint_v2(s.db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  for (auto& [sql, c] : s.stmts) sqlite3_finalize(c.st);
  s.stmts.clear();
  ForgetKeys();
  s.mem.clear();
  s.memMarks.clear();
  UnmapLog();
  s.dataVersion = -1;
  sqlite3_close_v2(s.db);
  s.db = nullptr;
}

void CloseAtExit() {
  State& s = S();
  std::lock_guard<std::recursive_mutex> g(s.lock);
  CloseDb();
}

std::optional<OpenFailure> OpenDatabase(const std::string& path, sqlite3** out, bool* readOnly) {
  struct stat folder, st;
  std::string root = MachineRoot();
  if (stat(root.c_str(), &folder) != 0) return OpenFailure{ERROR_REGISTRY_IO_FAILED, strerror(errno)};
  bool folderWritable = Writable(root, folder);
  if (lstat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) return OpenFailure{ERROR_REGISTRY_IO_FAILED, strerror(errno)};
    if (!folderWritable) {
      // No registry and none can be made: an empty one that refuses writes.
      *readOnly = true;
      if (sqlite3_open_v2(":memory:", out, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK || !Exec(*out, kSchema))
        return OpenFailure{ERROR_REGISTRY_IO_FAILED, "out of memory"};
      return std::nullopt;
    }
    if (auto f = CreateDatabase(path)) return f;
    if (lstat(path.c_str(), &st) != 0) return OpenFailure{ERROR_REGISTRY_IO_FAILED, strerror(errno)};
  }
  if (!S_ISREG(st.st_mode)) return OpenFailure{ERROR_REGISTRY_IO_FAILED, "it is not a file"};
  *readOnly = !folderWritable || !Writable(path, st);
  // A checkpoint of another process can show a raw reader a moment's
  // mismatch: a fault counts only when it stays.
  uint32_t pageSize = 0;
  bool walFrames = false;
  std::optional<std::string> bad;
  for (int attempt = 0; attempt < 4; ++attempt) {
    if (attempt) usleep(50000);
    bad = CheckMainFile(path, &pageSize);
    if (!bad) bad = CheckWal(path + "-wal", pageSize, &walFrames);
    if (!bad) break;
  }
  if (bad) return OpenFailure{ERROR_BADDB, *bad};
  // Read-only without a log to replay: nothing may be written, not even the
  // shared-memory index.
  std::string uri = Uri(path, *readOnly ? (walFrames ? "mode=ro" : "immutable=1") : nullptr);
  int flags = (*readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_URI | SQLITE_OPEN_FULLMUTEX;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(uri.c_str(), &db, flags, nullptr) != SQLITE_OK) {
    std::string why = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close_v2(db);
    return OpenFailure{ERROR_REGISTRY_IO_FAILED, why};
  }
  // Another process's change runs in one transaction from its read to its
  // write (a qvhost command, an install): wait for it as long as a slow,
  // loaded machine may take, rather than fail the call.
  sqlite3_busy_timeout(db, 300000);
  // A connection closing last moves the log into the file: not before the
  // database has passed its checks.
  sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  bad = Verify(db);
  if (!bad && !*readOnly && !(Exec(db, "PRAGMA journal_mode=WAL") && Exec(db, "PRAGMA synchronous=NORMAL")))
    bad = sqlite3_errmsg(db);
  if (bad) {
    sqlite3_close_v2(db);
    return OpenFailure{ERROR_BADDB, *bad};
  }
  sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
  *out = db;
  return std::nullopt;
}

// Whether the open database's path is that of the machine folder in force,
// as every call asks first: while the folder's generation stands still it is
// as it was found last; else compared in place, without building the path.
bool IsCurrentDbPath() {
  static constexpr std::string_view kName = "/registry.db";
  State& s = S();
  const uint64_t generation = MachineRootGeneration();
  if (generation == s.dbPathGeneration) return true;
  const std::string& root = MachineRoot();
  const std::string& path = s.dbPath;
  const bool current = path.size() == root.size() + kName.size() && path.compare(0, root.size(), root) == 0 &&
                       std::string_view(path).substr(root.size()) == kName;
  if (current) s.dbPathGeneration = generation;
  return current;
}

// The open database of the current machine folder, or nullptr and the error
// every call answers.
sqlite3* Db(LONG* error) {
  State& s = S();
  if ((s.db || s.openError) && IsCurrentDbPath()) {
    *error = s.openError;
    return s.db;
  }
  const std::string path = MachinePath("registry.db");
  CloseDb();
  s.dbPath = path;
  s.dbPathGeneration = UINT64_MAX;
  s.readOnly = false;
  s.openError = 0;
  s.reason.clear();
  if (auto f = OpenDatabase(path, &s.db, &s.readOnly)) {
    s.db = nullptr;
    s.openError = f->error;
    s.reason = f->reason;
    *error = f->error;
    return nullptr;
  }
  static bool atExit = (atexit(CloseAtExit), true);
  (void)atExit;
  *error = 0;
  return s.db;
}

// One transaction per call; rolled back unless committed. Inside a
// RegistryTransaction a call that may write is a savepoint of it.
class Txn {
 public:
  // create: a write only where the database allows one (RegCreateKeyEx of an
  // existing key still opens it on a read-only machine). single: the call's
  // change is one statement that either takes whole or not at all, so inside
  // a scope it needs no savepoint of its own (a value set or deleted: two of
  // its four statements were the savepoint's).
  explicit Txn(bool write, bool create = false, bool single = false) {
    db_ = Db(&error_);
    if (!db_) return;
    readOnly_ = S().readOnly;
    if (create) write = !readOnly_;
    if (write && readOnly_) {
      error_ = ERROR_ACCESS_DENIED;
      return;
    }
    nested_ = S().depth > 0;
    // A call that may write neither uses nor keeps key rows: what it
    // changes, or rolls back, would outlive it.
    writes_ = write;
    if (writes_) {
      if (nested_) {
        // The scope holds the write lock: what was read holds, and the
        // write says what it changed (Changed, Created) or all is forgotten.
        S().keysUsable = true;
      } else {
        // Kept for a write that says what it changed (Changed); until then
        // nothing answers from them.
        S().keysUsable = false;
        S().stampValid = false;
      }
    }
    if (nested_ && (!write || single)) {
      // A read inside a scope: the scope holds the write lock, so no other
      // connection commits while it runs, and each write of the scope puts
      // what it changed into the rows (or forgets them), its rollback undoes
      // that. What was read still holds, and a read has nothing to roll back;
      // nor has a single statement that failed (SQLite undid it).
      ++S().fileReads;
      ok_ = done_ = bare_ = true;
      S().keysUsable = true;
      return;
    }
    // Read before the snapshot is taken: what this call reads is at least
    // as new as the stamp, so an unchanged stamp later means nothing changed.
    unsigned char stamp[48];
    bool stamped = !writes_ && ReadLogStamp(stamp);
    ++S().fileReads;
    if (!Exec(db_, nested_ ? "SAVEPOINT call" : write ? "BEGIN IMMEDIATE" : "BEGIN")) {
      error_ = ERROR_GEN_FAILURE;
      return;
    }
    ok_ = true;
    if (!writes_) {
      UseKeysOfThisSnapshot();
      State& s = S();
      if (s.keysUsable && stamped) {
        memcpy(s.stamp, stamp, sizeof stamp);
        s.stampValid = true;
      } else {
        s.stampValid = false;
        if (s.keysUsable) MapLog();
      }
    }
  }
  ~Txn() {
    if (ok_ && !done_) {
      if (nested_)
        Exec(db_, "ROLLBACK TO call") && Exec(db_, "RELEASE call");
      else
        Exec(db_, "ROLLBACK");
    }
    if (writes_ && !(kept_ && done_ && committed_)) {
      ForgetKeys();
    } else if (writes_) {
      // This process's own commit: the rows and values read before hold,
      // with the caller's change applied; another connection's commit still
      // shows in the data version at the next read.
      State& s = S();
      s.keysUsable = false;
      s.stampValid = false;
      ++s.generation;
      if (machine_) {
        ++s.machineGeneration;
        if (s.depth > 0) s.scopeMachine = true;
      }
      if (!nested_) KeepStampOfOwnCommit();
    } else {
      S().keysUsable = false;
    }
  }
  // The root below which the call writes (the machine's keys unless said).
  void WritesBelow(int64_t root) { machine_ = root == kHklm; }
  bool ok() const { return ok_; }
  bool nested() const { return nested_; }
  bool readOnly() const { return readOnly_; }
  LONG error() const { return error_; }

  // Starts the read (the data version's query takes the snapshot) and keeps
  // the key rows read before only when no other connection committed since.
  void UseKeysOfThisSnapshot() {
    State& s = S();
    if (db_ != s.db) return;
    Stmt st(db_, "PRAGMA data_version");
    if (st.Step() != SQLITE_ROW) return;
    int64_t version = st.Int(0);
    if (version != s.dataVersion) {
      ForgetKeys();
      s.dataVersion = version;
    }
    s.keysUsable = true;
  }
  // Inside a scope, a call that began without a savepoint of its own takes
  // one now, before the first of several statements.
  bool Savepoint() {
    if (!bare_) return true;
    if (!Exec(db_, "SAVEPOINT call")) return false;
    bare_ = done_ = false;
    return true;
  }
  // After this process's own commit outside a scope, when no other
  // connection has committed since the rows and values were last read (the
  // data version stands): they hold with the change applied, and the log's
  // stamp as it is now is this commit's, so the next call needs no
  // transaction and the generations moved once, for this change, not again
  // at the next call (the spooler then knows its own write of printer data
  // moved them). The stamp is read first: a commit after it shows in the
  // version or, later, in the stamp.
  static void KeepStampOfOwnCommit() {
    State& s = S();
    if (!s.db || s.dataVersion < 0) return;
    unsigned char stamp[48];
    if (!ReadLogStamp(stamp)) return;
    Stmt st(s.db, "PRAGMA data_version");
    if (st.Step() != SQLITE_ROW || st.Int(0) != s.dataVersion) return;
    memcpy(s.stamp, stamp, sizeof stamp);
    s.stampValid = true;
    s.keysUsable = true;
  }
  bool Commit() {
    done_ = true;
    committed_ = bare_ || Exec(db_, nested_ ? "RELEASE call" : "COMMIT");
    return committed_;
  }
  // After a commit outside any scope: the one value the call changed is set
  // in the kept values (nullopt: deleted), and the rest of them stay.
  // Inside a scope, likewise after its savepoint is released.
  bool Changed(int64_t key, const std::string& upper, std::optional<ValueData> value) {
    if (!writes_ || !committed_) return false;
    State& s = S();
    if (s.depth > 0) s.scopeValues.insert(key);
    auto at = std::make_tuple(key, upper);
    auto it = s.values.find(at);
    const bool logged = !MadeInInnermost(key);
    if (it != s.values.end()) {
      if (logged) NoteBefore(s.values, at);
      it->second = std::move(value);
    } else if (s.values.size() < 100000) {
      s.values.emplace(at, std::move(value));
      if (logged) NoteAdded(s.values, at);
    } else if (s.wholeKeys.erase(key)) {  // no longer all there
      if (Logging()) s.undo.push_back([key] { S().wholeKeys.insert(key); });
    }
    kept_ = true;
    return true;
  }
  // After a write of a value of a key made in a never-committed scope, kept
  // in its memory alone (State::memValues), which every read asks first:
  // nothing else read before changes.
  bool KeptInMemory() {
    if (!writes_ || !committed_) return false;
    kept_ = true;
    return true;
  }
  // After a commit (or a scope's released savepoint) that made the keys: each
  // is found under its parent, its parent's list of subkeys read again, and
  // a path that led nowhere before is walked again; the rest stays.
  bool Created(const std::vector<KeyRow>& rows) {
    if (!writes_ || !committed_) return false;
    State& s = S();
    for (const KeyRow& row : rows) {
      if (s.depth > 0) {
        s.scopeMade.insert(row.id);
        s.scopeParents.insert(row.parent);
        s.madeAt.insert_or_assign(row.id, s.madeOrder.size());
        s.madeOrder.push_back(row.id);
      }
      auto name = std::make_tuple(row.parent, row.upper, row.view);
      NoteBefore(s.keyByName, name);
      s.keyByName.insert_or_assign(name, std::optional<KeyRow>(row));
      // What is kept under the key's own id goes with the key at the
      // scope's rollback (ScopeEnds), without an undo of its own.
      if (s.keyById.emplace(row.id, row).second && s.depth == 0) NoteAdded(s.keyById, row.id);
      // The parent's list read before, with the key made now in its place.
      const auto list = std::make_pair(row.parent, row.view);
      if (auto kids = s.children.find(list); kids != s.children.end()) {
        std::pair<std::u16string, std::u16string> entry(ToUtf16(row.upper), ToUtf16(row.name));
        // Undone by taking the one entry out again, not by a copy of the list.
        if (Logging())
          s.undo.push_back([list, upper = entry.first] {
            auto it = S().children.find(list);
            if (it == S().children.end()) return;
            auto& names = it->second;
            auto at = std::lower_bound(names.begin(), names.end(), upper,
                                       [](const auto& e, const std::u16string& n) { return e.first < n; });
            if (at != names.end() && at->first == upper) names.erase(at);
          });
        kids->second.insert(std::lower_bound(kids->second.begin(), kids->second.end(), entry), std::move(entry));
      }
      // Nor has it subkeys: a name looked for below it is missing without
      // a query (only HKLM\SOFTWARE's subkeys fall in two views).
      if (!(row.parent == kHklm && row.upper == "SOFTWARE") && s.children.size() < 10000) {
        const auto own = std::make_pair(row.id, row.view);
        if (s.depth == 0) NoteBefore(s.children, own);
        s.children.insert_or_assign(own, decltype(s.children)::mapped_type{});
      }
      // A key made now has no values: a read of one needs no query, and
      // the first value set in it takes the first place without the update
      // that would find nothing to change.
      if (s.wholeKeys.insert(row.id).second && s.depth == 0) NoteAdded(s.wholeKeys, row.id);
      if (s.depth > 0) s.nextSeq.insert_or_assign(row.id, 1);
      if (s.memDepth > 0) s.mem.values.emplace(row.id, State::MemValues{});
    }
    // A path that led nowhere may lead to a key made now.
    if (s.missingPaths) ForgetPaths([](const State::PathEntry& entry) { return !entry.to; });
    kept_ = true;
    return true;
  }
  // After a scope's released savepoint that deleted the keys `gone` (the key
  // `row` among them when `self`, else only its values and subkeys): they
  // and their values are taken out of what was read, and what was read of
  // `row`'s parent's (or `row`'s own) subkeys and values is read again.
  bool Deleted(const std::vector<int64_t>& gone, const KeyRow& row, bool self) {
    if (!writes_ || !committed_ || !nested_) return false;
    State& s = S();
    const std::unordered_set<int64_t> ids(gone.begin(), gone.end());
    const int64_t changed = self ? row.parent : row.id;
    s.scopeParents.insert(changed);
    if (!self) s.scopeValues.insert(row.id);
    for (int64_t id : ids) {
      if (s.keyById.count(id)) {
        NoteBefore(s.keyById, id);
        s.keyById.erase(id);
      }
      if (s.wholeKeys.erase(id) && Logging()) s.undo.push_back([id] { S().wholeKeys.insert(id); });
    }
    if (!self && s.wholeKeys.erase(row.id) && Logging()) s.undo.push_back([id = row.id] { S().wholeKeys.insert(id); });
    for (auto it = s.keyByName.begin(); it != s.keyByName.end(); ++it) {
      const bool under = ids.count(std::get<0>(it->first)) > 0;
      if (!under && !(it->second && ids.count(it->second->id))) continue;
      NoteBefore(s.keyByName, it->first);
      it->second.reset();
    }
    for (auto it = s.values.begin(); it != s.values.end();) {
      const int64_t key = std::get<0>(it->first);
      if (!ids.count(key) && !(!self && key == row.id)) {
        ++it;
        continue;
      }
      NoteBefore(s.values, it->first);
      it = s.values.erase(it);
    }
    for (auto it = s.children.begin(); it != s.children.end();) {
      if (!ids.count(it->first.first) && it->first.first != changed) {
        ++it;
        continue;
      }
      NoteBefore(s.children, it->first);
      it = s.children.erase(it);
    }
    ForgetPaths([&ids](const State::PathEntry& entry) { return entry.to && ids.count(entry.to); });
    kept_ = true;
    return true;
  }

 private:
  sqlite3* db_ = nullptr;
  LONG error_ = 0;
  bool ok_ = false;
  bool done_ = false;
  bool nested_ = false;
  bool writes_ = false;
  bool readOnly_ = false;
  bool bare_ = false;  // a read inside a scope: no savepoint of its own
  bool committed_ = false;
  bool kept_ = false;  // a committed write whose change is applied (Changed)
  bool machine_ = true;
};

// Inside a never-committed scope, the values it keeps of a key it is about
// to change: a key there before is read whole from the file first, in its
// order, and from then on answers from memory alone. Null outside such a
// scope or when the file cannot be read.
State::MemValues* MemValuesToChange(int64_t id) {
  State& s = S();
  if (State::MemValues* mem = MemKey(id)) return mem;
  if (s.memDepth == 0 || s.depth == 0) return nullptr;
  State::MemValues values;
  Stmt st(s.db, "SELECT name, type, data, upper FROM \"values\" WHERE key = ? ORDER BY seq");
  st.Bind(1, id);
  int rc;
  while ((rc = st.Step()) == SQLITE_ROW) {
    ValueData v{ToUtf16(st.Text(0)), static_cast<DWORD>(st.Int(1)), st.Blob(2)};
    values.emplace_back(st.Text(3), std::move(v));
  }
  if (rc != SQLITE_DONE) return nullptr;
  return &s.mem.values.emplace(id, std::move(values)).first->second;
}

std::optional<KeyRow> LoadKey(sqlite3* db, int64_t id) {
  State& s = S();
  if (s.memDepth > 0) {
    if (const KeyRow* row = MemRow(id)) return *row;
    if (id >= (int64_t(1) << 48) || MemGone(id)) return std::nullopt;
  }
  bool cache = s.keysUsable && db == s.db;
  if (cache) {
    auto it = s.keyById.find(id);
    if (it != s.keyById.end()) return it->second;
  }
  Stmt st(db, "SELECT parent, name, upper, view FROM keys WHERE id = ?");
  st.Bind(1, id);
  if (st.Step() != SQLITE_ROW) return std::nullopt;
  KeyRow row{id, st.Int(0), st.Text(1), st.Text(2), static_cast<int>(st.Int(3))};
  if (cache && s.keyById.emplace(id, row).second) NoteAdded(s.keyById, id, ScopedKey(id));
  return row;
}

// Only the children of HKLM\SOFTWARE are split between the two views.
int ChildView(const KeyRow& parent, int view) {
  return parent.parent == kHklm && parent.upper == "SOFTWARE" ? view : parent.view;
}

// Whether the kept list of a key's subkeys in a view (when there is one)
// lacks `upper`: the name is missing without a query.
bool ListedMissing(int64_t parent, int view, const std::string& upper) {
  const State& s = S();
  auto kids = s.children.find(std::make_pair(parent, view));
  if (kids == s.children.end()) return false;
  const std::u16string name = ToUtf16(upper);
  auto at = std::lower_bound(kids->second.begin(), kids->second.end(), name,
                             [](const auto& entry, const std::u16string& n) { return entry.first < n; });
  return at == kids->second.end() || at->first != name;
}

// The child `upper` of `parent` into `out` (which may be `parent` itself);
// false when there is none. Assigning into the caller's row keeps its
// strings' storage, so a walk down a path allocates nothing once cached.
bool FindChild(sqlite3* db, const KeyRow& parent, const std::string& upper, int view, KeyRow* out) {
  const int v = ChildView(parent, view);
  const int64_t parentId = parent.id;
  State& s = S();
  bool cache = s.keysUsable && db == s.db;
  if (cache) {
    auto it = s.keyByName.find(std::forward_as_tuple(parentId, upper, v));
    if (it != s.keyByName.end()) {
      if (!it->second) return false;
      *out = *it->second;
      return true;
    }
    if (ListedMissing(parentId, v, upper)) return false;
  }
  if (s.memDepth > 0) {
    // A key the scope made, else one of the file it has not deleted; below
    // a key it made there is nothing else.
    auto it = s.mem.names.find(std::forward_as_tuple(parentId, v, upper));
    if (it != s.mem.names.end()) {
      *out = s.mem.keys.at(it->second);
      return true;
    }
    if (MemRow(parentId)) return false;
  }
  Stmt st(db, "SELECT id, name FROM keys WHERE parent = ? AND upper = ? AND view = ?");
  st.Bind(1, parentId).Bind(2, upper).Bind(3, v);
  std::optional<KeyRow> row;
  if (st.Step() == SQLITE_ROW && !MemGone(st.Int(0))) row = KeyRow{st.Int(0), parentId, st.Text(1), upper, v};
  if (cache) {
    auto name = std::make_tuple(parentId, upper, v);
    // A key found missing is undone too: each run may ask for names of its
    // own, which would pile up.
    if (s.keyByName.emplace(name, row).second) NoteAdded(s.keyByName, name, !row || ScopedChildren(parentId));
  }
  if (!row) return false;
  *out = std::move(*row);
  return true;
}

// Upper-cased path components of a key below its root (root first excluded).
std::vector<std::u16string> KeyPath(sqlite3* db, int64_t id) {
  std::vector<std::u16string> out;
  while (id > 4) {
    auto row = LoadKey(db, id);
    if (!row) break;
    out.push_back(ToUtf16(row->upper));
    id = row->parent;
  }
  std::reverse(out.begin(), out.end());
  return out;
}

bool IsPrefix(const std::vector<std::u16string>& prefix, const std::vector<std::u16string>& path) {
  return prefix.size() <= path.size() && std::equal(prefix.begin(), prefix.end(), path.begin());
}

// The strongest deny covering the path.
RegistryDeny DenyOf(int64_t root, const std::vector<std::u16string>& path) {
  if (t_system) return RegistryDeny::None;
  RegistryDeny out = RegistryDeny::None;
  for (auto& d : S().denies)
    if (d.root == root && IsPrefix(d.path, path) && d.deny > out) out = d.deny;
  return out;
}

bool WriteRefused(int64_t root, const std::vector<std::u16string>& path) {
  if (t_system) return false;
  if (S().normalUser && root == kHklm) return true;
  return DenyOf(root, path) != RegistryDeny::None;
}

// Any deny at or below the path (a tree delete would touch it).
bool DenyAtOrBelow(int64_t root, const std::vector<std::u16string>& path) {
  if (t_system) return false;
  for (auto& d : S().denies)
    if (d.root == root && d.deny != RegistryDeny::None && (IsPrefix(path, d.path) || IsPrefix(d.path, path)))
      return true;
  return false;
}

std::optional<Handle> FindHandle(HKEY key) {
  auto v = reinterpret_cast<uintptr_t>(key);
  for (int i = 0; i < 4; ++i)
    if (v == static_cast<uintptr_t>(static_cast<intptr_t>(static_cast<int32_t>(0x80000000u + i))))
      return Handle{kRootIds[i], kRootIds[i], KEY_ALL_ACCESS, kProcessView};
  if (const Handle* h = S().handles.Find(v)) return *h;
  return std::nullopt;
}

HKEY NewHandle(const Handle& h) {
  State& s = S();
  uintptr_t v = s.nextHandle;
  s.nextHandle += 4;
  s.handles.Add(v, h);
  return reinterpret_cast<HKEY>(v);
}

DWORD NormalizeAccess(REGSAM sam) {
  DWORD a = sam & ~static_cast<DWORD>(KEY_WOW64_RES);
  if (a & GENERIC_READ) a |= KEY_READ;
  if (a & GENERIC_WRITE) a |= KEY_WRITE;
  if (a & (GENERIC_ALL | MAXIMUM_ALLOWED)) a |= KEY_ALL_ACCESS;
  return a & 0x00FFFFFF & ~static_cast<DWORD>(MAXIMUM_ALLOWED);
}

int ViewFor(REGSAM sam, int fallback) {
  if (sam & KEY_WOW64_64KEY) return kView64;
  if (sam & KEY_WOW64_32KEY) return kView32;
  return fallback;
}

// The parts of a key path, as views into `subKey`.
LONG SplitPath(const char16_t* subKey, std::vector<std::u16string_view>* parts) {
  if (!subKey) return ERROR_SUCCESS;
  std::u16string_view p(subKey);
  parts->reserve(8);
  if (!p.empty() && p.front() == u'\\') return ERROR_BAD_PATHNAME;
  size_t start = 0;
  while (start <= p.size()) {
    size_t end = p.find(u'\\', start);
    if (end == std::u16string_view::npos) end = p.size();
    std::u16string_view part = p.substr(start, end - start);
    if (part.size() > kMaxKeyName) return ERROR_INVALID_PARAMETER;
    if (!part.empty()) parts->push_back(part);
    else if (end != p.size()) return ERROR_BAD_PATHNAME;  // "a\\b"
    start = end + 1;
  }
  return ERROR_SUCCESS;
}

LONG SplitPath(const char16_t* subKey, std::vector<std::u16string>* parts) {
  std::vector<std::u16string_view> views;
  LONG e = SplitPath(subKey, &views);
  if (!e) parts->assign(views.begin(), views.end());
  return e;
}

// Upper(part) as UTF-8 into `out`, reusing its storage; a name of plain
// ASCII (nearly every key name) takes no detour through UTF-16.
void UpperUtf8(std::u16string_view part, std::string* out) {
  // Sized once and filled in place: a character at a time cost a check of
  // the size and the storage for each.
  // Read through a pointer too: an index checked against the size cost as
  // much again under the fuzz build's instrumentation.
  out->resize(part.size());
  char* to = out->data();
  for (const char16_t *p = part.data(), *end = p + part.size(); p < end; ++p) {
    const char16_t c = *p;
    if (c >= 0x80) {
      *out = ToUtf8(Upper(part));
      return;
    }
    *to++ = static_cast<char>(c >= u'a' && c <= u'z' ? c - 0x20 : c);
  }
}

// The key behind a handle in an open transaction; ERROR_KEY_DELETED once gone.
LONG Resolve(HKEY key, Handle* h, KeyRow* row) {
  auto found = FindHandle(key);
  if (!found) return ERROR_INVALID_HANDLE;
  *h = *found;
  auto r = LoadKey(S().db, h->id);
  if (!r) return ERROR_KEY_DELETED;
  *row = *r;
  return ERROR_SUCCESS;
}

// Resolve, then refuse a handle opened without the access the call needs.
LONG ResolveFor(HKEY key, DWORD need, Handle* h, KeyRow* row) {
  if (LONG e = Resolve(key, h, row)) return e;
  return (h->access & need) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

// True when a call may answer from the rows and values read before without
// touching the file: outside any write scope, on the database already open,
// and with no commit of any connection since they were read.
bool Unchanged() {
  State& s = S();
  if (!s.db || !IsCurrentDbPath()) return false;
  // Inside a scope only the scope writes, and each of its writes forgets
  // what was read.
  if (s.depth > 0) return true;
  if (!s.stampValid) return false;
  unsigned char now[48];
  return ReadLogStamp(now) && memcmp(now, s.stamp, sizeof now) == 0;
}

// Deny rules only cost a path lookup when some are in force.
bool Checking() { return !t_system && (S().normalUser || !S().denies.empty()); }

bool WriteRefusedAt(const Handle& h, const KeyRow& row) {
  return Checking() && WriteRefused(h.root, KeyPath(S().db, row.id));
}

// Reads a row selected as (name, type, data).
void ReadValue(Stmt& st, ValueData* out) {
  out->name = ToUtf16(st.Text(0));
  out->type = static_cast<DWORD>(st.Int(1));
  out->bytes = st.Blob(2);
}

std::string NameKey(const char16_t* name) {
  std::string key;
  UpperUtf8(name ? std::u16string_view(name) : u"", &key);
  return key;
}

void DeleteSubtree(sqlite3* db, int64_t id, bool self) {
  const char* tree =
      "WITH RECURSIVE t(id) AS (SELECT id FROM keys WHERE parent = ?1"
      " UNION ALL SELECT k.id FROM keys k JOIN t ON k.parent = t.id) ";
  Stmt v(db, std::string(tree) + "DELETE FROM \"values\" WHERE key IN t OR (?2 AND key = ?1)");
  v.Bind(1, id).Bind(2, self ? 1 : 0).Step();
  Stmt k(db, std::string(tree) + "DELETE FROM keys WHERE id IN t OR (?2 AND id = ?1)");
  k.Bind(1, id).Bind(2, self ? 1 : 0).Step();
}

}  // namespace

std::u16string Upper(std::u16string_view s) {
  std::u16string out(s);
  for (char16_t& c : out) {
    if (c < 0x80) {
      if (c >= u'a' && c <= u'z') c -= 0x20;
    } else if (c >= 0xE0 && c <= 0xFE && c != 0xF7) {
      c -= 0x20;
    } else if (c == 0xFF) {
      c = 0x178;
    } else if (c >= 0x100 && c <= 0x17F) {
      // Latin Extended-A pairs upper/lower on even/odd, except in two runs.
      bool oddLower = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
      if (c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) continue;
      if (oddLower ? (c % 2 == 0) : (c % 2 == 1)) --c;
    } else if ((c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) || (c >= 0x430 && c <= 0x44F)) {
      c -= 0x20;
    } else if (c >= 0x450 && c <= 0x45F) {
      c -= 0x50;
    } else if (c >= 0xFF41 && c <= 0xFF5A) {
      c -= 0x20;
    }
  }
  return out;
}

namespace {
size_t PathHash(int64_t from, int view, std::u16string_view text) {
  size_t h = std::hash<std::u16string_view>()(text);
  return h ^ (static_cast<size_t>(from) * static_cast<size_t>(0x9E3779B97F4A7C15ull)) ^ (static_cast<size_t>(view) << 1);
}
}  // namespace

namespace {
// False while RegCreateKeyEx looks for its key first: a path it is about to
// make is not kept as leading nowhere (keeping it, and forgetting it again
// once made, cost two undo entries and a walk of every path kept). Changed
// only under the store's lock.
bool keepMissingPaths = true;
}  // namespace

LONG OpenKey(HKEY base, const char16_t* subKey, REGSAM sam, bool create, HKEY* result, DWORD* disposition) {
  if (!result) return ERROR_INVALID_PARAMETER;
  State& s = S();
  std::lock_guard<std::recursive_mutex> g(s.lock);
  if (create) {
    // A key that is there already is opened as a read: no write transaction,
    // and what was read before stays.
    keepMissingPaths = false;
    const LONG e = OpenKey(base, subKey, sam, false, result, disposition);
    keepMissingPaths = true;
    if (e != ERROR_FILE_NOT_FOUND) return e;
  }
  const bool fast = !create && !Checking() && Unchanged();
  const std::u16string_view given = subKey ? std::u16string_view(subKey) : std::u16string_view();
  std::optional<Handle> from;
  if (fast && (from = FindHandle(base)) && s.keyById.count(from->id)) {
    // A path opened before whole, in the same text (it was a valid one then).
    const int view = ViewFor(sam, from->view);
    const State::PathEntry* known = nullptr;
    for (auto [it, end] = s.paths.equal_range(PathHash(from->id, view, given)); it != end; ++it) {
      const State::PathEntry& e = it->second;
      if (e.from == from->id && e.view == view && e.text.size() == given.size() &&
          memcmp(e.text.data(), given.data(), given.size() * sizeof(char16_t)) == 0) {
        known = &e;
        break;
      }
    }
    if (known) {
      if (!known->to) return ERROR_FILE_NOT_FOUND;
      *result = NewHandle(Handle{known->to, from->root, NormalizeAccess(sam), view});
      if (disposition) *disposition = REG_OPENED_EXISTING_KEY;
      return ERROR_SUCCESS;
    }
  }
  std::vector<std::u16string_view> parts;
  if (LONG e = SplitPath(subKey, &parts)) return e;
  auto remember = [&](int64_t id) {
    if (!from || s.paths.size() >= 10000) return;
    const int view = ViewFor(sam, from->view);
    AddPath(PathHash(from->id, view, given), State::PathEntry{from->id, view, std::u16string(given), id});
  };
  if (fast) {
    // The whole walk from what was read before, or none of it.
    auto h = FindHandle(base);
    auto known = h ? s.keyById.find(h->id) : s.keyById.end();
    if (known != s.keyById.end()) {
      const int view = ViewFor(sam, h->view);
      const KeyRow* row = &known->second;
      std::string upper;
      bool missing = false;
      for (auto part : parts) {
        UpperUtf8(part, &upper);
        const int v = ChildView(*row, view);
        auto it = s.keyByName.find(std::forward_as_tuple(row->id, upper, v));
        if (it == s.keyByName.end()) {
          missing = ListedMissing(row->id, v, upper);
          if (!missing) row = nullptr;
          break;
        }
        if (!it->second) {
          missing = true;
          break;
        }
        row = &*it->second;
      }
      if (missing) {
        if (from && !given.empty() && keepMissingPaths) remember(0);
        return ERROR_FILE_NOT_FOUND;
      }
      if (row) {
        if (from && !given.empty()) remember(row->id);
        *result = NewHandle(Handle{row->id, h->root, NormalizeAccess(sam), view});
        if (disposition) *disposition = REG_OPENED_EXISTING_KEY;
        return ERROR_SUCCESS;
      }
    }
  }
  // Inside a scope a key made of one part is one statement: it takes no
  // savepoint unless more parts are to be made (below).
  Txn txn(false, create, /*single=*/create);
  if (!txn.ok()) return txn.error();
  Handle h;
  KeyRow row;
  if (LONG e = Resolve(base, &h, &row)) return e;
  txn.WritesBelow(h.root);
  int view = ViewFor(sam, h.view);
  DWORD access = NormalizeAccess(sam);

  bool checks = Checking();
  std::vector<std::u16string> path = checks ? KeyPath(s.db, row.id) : std::vector<std::u16string>();
  auto pathTo = [&](size_t n) {
    std::vector<std::u16string> p = path;
    for (size_t i = 0; i < n; ++i) p.push_back(Upper(parts[i]));
    return p;
  };
  if (checks) {
    auto full = pathTo(parts.size());
    if (DenyOf(h.root, full) == RegistryDeny::All) return ERROR_ACCESS_DENIED;
    if ((access & kWriteRights) && WriteRefused(h.root, full)) return ERROR_ACCESS_DENIED;
  }

  std::vector<KeyRow> made;
  std::string upper;
  // Inside a never-committed scope the keys made are kept in its memory.
  const bool inMemory = s.memDepth > 0 && txn.nested();
  for (size_t i = 0; i < parts.size(); ++i) {
    UpperUtf8(parts[i], &upper);
    // A key made just now has no subkeys to look for.
    if (made.empty() && FindChild(s.db, row, upper, view, &row)) continue;
    if (!create) return ERROR_FILE_NOT_FOUND;
    if (txn.readOnly()) return ERROR_ACCESS_DENIED;
    if (!(h.access & KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
    if (checks && WriteRefused(h.root, pathTo(i + 1))) return ERROR_ACCESS_DENIED;
    KeyRow n{0, row.id, ToUtf8(parts[i]), upper, ChildView(row, view)};
    if (inMemory) {
      n.id = s.nextMemId++;
    } else {
      if (made.empty() && parts.size() - i > 1 && !txn.Savepoint()) return ERROR_GEN_FAILURE;
      Stmt ins(s.db, "INSERT INTO keys(parent, name, upper, view) VALUES (?, ?, ?, ?)");
      ins.Bind(1, n.parent).Bind(2, n.name).Bind(3, n.upper).Bind(4, n.view);
      if (ins.Step() != SQLITE_DONE) return ERROR_GEN_FAILURE;
      n.id = sqlite3_last_insert_rowid(s.db);
    }
    made.push_back(n);
    row = std::move(n);
  }
  const bool created = !made.empty();
  if (created && !txn.Commit()) return ERROR_GEN_FAILURE;
  if (created && inMemory)
    for (const KeyRow& k : made) {
      s.mem.names.emplace(std::make_tuple(k.parent, k.view, k.upper), k.id);
      s.mem.keys.emplace(k.id, k);
    }
  if (created) txn.Created(made);
  *result = NewHandle(Handle{row.id, h.root, access, view});
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  return ERROR_SUCCESS;
}

LONG CloseKey(HKEY key) {
  State& s = S();
  std::lock_guard<std::recursive_mutex> g(s.lock);
  auto v = reinterpret_cast<uintptr_t>(key);
  if (s.handles.Erase(v)) return ERROR_SUCCESS;
  return FindHandle(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LONG UseValue(HKEY key, const char16_t* name, LONG (*use)(const ValueData&, void*), void* context) {
  State& s = S();
  std::lock_guard<std::recursive_mutex> g(s.lock);
  std::string upper = NameKey(name);
  if (Unchanged()) {
    auto h = FindHandle(key);
    if (State::MemValues* mem = h && s.keyById.count(h->id) ? MemKey(h->id) : nullptr) {
      if (!(h->access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
      auto it = FindMem(*mem, upper);
      return it == mem->end() ? ERROR_FILE_NOT_FOUND : use(it->second, context);
    }
    auto value = s.values.end();
    if (h && s.keyById.count(h->id)) value = s.values.find(std::forward_as_tuple(h->id, upper));
    if (value != s.values.end()) {
      if (!(h->access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
      if (!value->second) return ERROR_FILE_NOT_FOUND;
      return use(*value->second, context);
    }
    if (h && s.wholeKeys.count(h->id) && s.keyById.count(h->id)) {
      if (!(h->access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
      return ERROR_FILE_NOT_FOUND;
    }
  }
  Txn txn(false);
  if (!txn.ok()) return txn.error();
  Handle h;
  KeyRow row;
  if (LONG e = ResolveFor(key, KEY_QUERY_VALUE, &h, &row)) return e;
  if (State::MemValues* mem = MemKey(row.id)) {
    auto it = FindMem(*mem, upper);
    return it == mem->end() ? ERROR_FILE_NOT_FOUND : use(it->second, context);
  }
  if (s.keysUsable && !s.wholeKeys.count(row.id) && s.values.size() < 100000 - kWholeKeyValues) {
    // The key's values all at once, while they are few and small; else (or
    // on any error) the one value alone, as below.
    Stmt all(s.db, "SELECT name, type, data, upper FROM \"values\" WHERE key = ?");
    all.Bind(1, row.id);
    const ValueData* found = nullptr;
    size_t count = 0, bytes = 0;
    int rc;
    while ((rc = all.Step()) == SQLITE_ROW && count < kWholeKeyValues && bytes < kWholeKeyBytes) {
      ValueData v;
      ReadValue(all, &v);
      ++count;
      bytes += v.bytes.size();
      std::string name = all.Text(3);
      const bool asked = name == upper;
      auto at = std::make_tuple(row.id, std::move(name));
      if (ScopedValues(row.id)) NoteBefore(s.values, at);
      auto it = s.values.insert_or_assign(std::move(at), std::move(v)).first;
      if (asked) found = &*it->second;
    }
    if (rc == SQLITE_DONE) {
      if (s.wholeKeys.insert(row.id).second) NoteAdded(s.wholeKeys, row.id, ScopedValues(row.id));
      return found ? use(*found, context) : ERROR_FILE_NOT_FOUND;
    }
  }
  Stmt st(s.db, "SELECT name, type, data FROM \"values\" WHERE key = ? AND upper = ?");
  st.Bind(1, row.id).Bind(2, upper);
  std::optional<ValueData> found;
  if (st.Step() == SQLITE_ROW) ReadValue(st, &found.emplace());
  if (s.keysUsable && s.values.size() < 100000) {
    auto at = std::make_tuple(row.id, upper);
    if (s.values.emplace(at, found).second) NoteAdded(s.values, at, !found || ScopedValues(row.id));
  }
  if (!found) return ERROR_FILE_NOT_FOUND;
  return use(*found, context);
}

LONG QueryValue(HKEY key, const char16_t* name, ValueData* out) {
  return UseValue(
      key, name,
      [](const ValueData& v, void* out) {
        *static_cast<ValueData*>(out) = v;
        return LONG(ERROR_SUCCESS);
      },
      out);
}

LONG SetValue(HKEY key, const char16_t* name, DWORD type, const BYTE* data, DWORD size) {
  if (!data && size) return ERROR_NOACCESS;
  if (name && WLen(name) > kMaxValueName) return ERROR_INVALID_PARAMETER;
  State& s = S();
  std::lock_guard<std::recursive_mutex> g(s.lock);
  // The update or else the insert: one of them changes the file.
  Txn txn(true, false, true);
  if (!txn.ok()) return txn.error();
  Handle h;
  KeyRow row;
  if (LONG e = ResolveFor(key, KEY_SET_VALUE, &h, &row)) return e;
  txn.WritesBelow(h.root);
  if (WriteRefusedAt(h, row)) return ERROR_ACCESS_DENIED;
  std::string upper = NameKey(name);
  const std::u16string_view given = name ? std::u16string_view(name) : std::u16string_view();
  if (State::MemValues* mem = MemValuesToChange(row.id)) {
    // As the file would: an overwritten value keeps its place, a new one
    // goes last. The name as a read gives it back, through its UTF-8 (the
    // same text for plain ASCII, nearly every name).
    const bool ascii = std::all_of(given.begin(), given.end(), [](char16_t c) { return c < 0x80; });
    ValueData v{ascii ? std::u16string(given) : ToUtf16(ToUtf8(given)), type,
                size ? std::string(reinterpret_cast<const char*>(data), size) : std::string()};
    auto it = FindMem(*mem, upper);
    if (it != mem->end())
      it->second = std::move(v);
    else
      mem->emplace_back(std::move(upper), std::move(v));
    if (!txn.Commit()) return ERROR_GEN_FAILURE;
    txn.KeptInMemory();
    return ERROR_SUCCESS;
  }
  // The name as stored, made once for the statements and the kept value.
  const std::string stored = ToUtf8(given);
  // Inside a scope (which holds the write lock) what was read holds: a
  // value known to be missing is inserted without the update first.
  bool missing = false;
  if (txn.nested() && s.keysUsable) {
    auto known = s.values.find(std::forward_as_tuple(row.id, upper));
    missing = known != s.values.end() ? !known->second : s.wholeKeys.count(row.id) > 0;
  }
  if (!missing) {
    // An overwritten value keeps its place in the enumeration.
    Stmt upd(s.db, "UPDATE \"values\" SET name = ?, type = ?, data = ? WHERE key = ? AND upper = ?");
    upd.BindInPlace(1, stored).Bind(2, type).BindBlobInPlace(3, data, size).Bind(4, row.id).BindInPlace(5, upper);
    if (upd.Step() != SQLITE_DONE) return ERROR_GEN_FAILURE;
  }
  if (missing || sqlite3_changes(s.db) == 0) {
    int64_t seq = 0;
    auto next = s.depth > 0 ? s.nextSeq.find(row.id) : s.nextSeq.end();
    if (next != s.nextSeq.end()) {
      seq = next->second;
    } else {
      Stmt last(s.db, "SELECT COALESCE(MAX(seq), 0) + 1 FROM \"values\" WHERE key = ?");
      last.Bind(1, row.id);
      if (last.Step() != SQLITE_ROW) return ERROR_GEN_FAILURE;
      seq = last.Int(0);
    }
    Stmt ins(s.db, "INSERT INTO \"values\"(key, name, upper, type, data, seq) VALUES (?, ?, ?, ?, ?, ?)");
    // The caller's data, the name and its key outlive both statements.
    ins.Bind(1, row.id).BindInPlace(2, stored).BindInPlace(3, upper).Bind(4, type).BindBlobInPlace(5, data, size);
    ins.Bind(6, seq);
    if (ins.Step() != SQLITE_DONE) return ERROR_GEN_FAILURE;
    if (s.depth > 0) s.nextSeq.insert_or_assign(row.id, seq + 1);
  }
  if (!txn.Commit()) return ERROR_GEN_FAILURE;
  // As a read would return it: the name through its stored UTF-8.
  txn.Changed(row.id, upper,
              ValueData{ToUtf16(stored), type,
                        size ? std::string(reinterpret_cast<const char*>(data), size) : std::string()});
  return ERROR_SUCCESS;
}

LONG DeleteValue(HKEY key, const char16_t* name) {
  State& s = S();
  std::lock_guard<std::recursive_mutex> g(s.lock);
  Txn txn(true, false, true);
  if (!txn.ok()) return txn.error();
  Handle h;
  KeyRow row;
  if (LONG e = ResolveFor(key, KEY_SET_VALUE, &h, &row)) return e;
  txn.WritesBelow(h.root);
  if (WriteRefusedAt(h, row)) return ERROR_ACCESS_DENIED;
  const std::string upper = NameKey(name);
  if (State::MemValues* mem = MemValuesToChange(row.id)) {
    auto it = FindMem(*mem, upper);
    if (it == mem->end()) return ERROR_FILE_NOT_FOUND;
    mem->erase(it);
    if (!txn.Commit()) return ERROR_GEN_FAILURE;
    txn.KeptInMemory();
    return ERROR_SUCCESS;
  }
  Stmt del(s.db, "DELETE FROM \"values\" WHERE key = ? AND upper = ?");
  del.Bind(1, row.id).Bind(2, upper);
  if (del.Step() != SQLITE_DONE) return ERROR_GEN_FAILURE;
  if (sqlite3_changes(s.db) == 0) return ERROR_FILE_NOT_FOUND;
  if (!txn.Commit()) return ERROR_GEN_FAILURE;
  txn.Changed(row.id, upper, std::nullopt);
  return ERROR_SUCCESS;
}

namespace {

using ChildList = std::vector<std::pair<std::u16string, std::u16string>>;  // (upper, name)

const ChildList& Children(sqlite3* db, const KeyRow& row, int view, ChildList* own) {
  State& s = S();
  const bool cache = s.keysUsable && db == s.db;
  const auto id = std::make_pair(row.id, ChildView(row, view));
  if (cache) {
    auto it = s.children.find(id);
    if (it != s.children.end()) return it->second;
  }
  ChildList out;
  if (!MemRow(row.id)) {
    Stmt st(db, "SELECT upper, name, id FROM keys WHERE parent = ? AND view = ?");
    st.Bind(1, row.id).Bind(2, id.second);
    while (st.Step() == SQLITE_ROW)
      if (!MemGone(st.Int(2))) out.emplace_back(ToUtf16(st.Text(0)), ToUtf16(st.Text(1)));
  }
  if (s.memDepth > 0) {
    // With the keys a never-committed scope made below it.
    for (auto it = s.mem.names.lower_bound(std::make_tuple(row.id, id.second, std::string()));
         it != s.mem.names.end() && std::get<0>(it->first) == row.id && std::get<1>(it->first) == id.second; ++it)
      out.emplace_back(ToUtf16(std::get<2>(it->first)), ToUtf16(s.mem.keys.at(it->second).name));
  }
  std::sort(out.begin(), out.end());
  if (cache && s.children.size() < 10000) {
    auto [it, added] = s.children.emplace(id, std::move(out));
    if (added) NoteAdded(s.children, id, ScopedChildren(row.id));
    return it->second;
  }
  *own = std::move(out);
  return *own;
}

// Inside a never-committed scope, every key below `id` (all views) as the
// scope sees them: those it made and those of the file it has not deleted.
bool MemSubkeys(int64_t id, std::vector<int64_t>* out) {
  State& s = S();
  const size_t start = out->size();
  if (!MemRow(id)) {
    Stmt st(s.db, "SELECT id FROM keys WHERE parent = ?");
    st.Bind(1, id);
    int rc;
    while ((rc = st.Step()) == SQLITE_ROW)
      if (!MemGone(st.Int(0))) out->push_back(st.Int(0));
    if (rc != SQLITE_DONE) return false;
  }
  for (auto it = s.mem.names.lower_bound(std::make_tuple(id, std::numeric_limits<int>::min(), std::string()));
       it != s.mem.names.end() && std::get<0>(it->first) == id; ++it)
    out->push_back(it->second);
  const size_t end = out->size();
  for (size_t i = start; i < end; ++i)
    if (!MemSubkeys((*out)[i], out)) return false;
  return true;
}

// Deletes a key (tree: with everything below) named relative to a handle.
LONG DeleteKeyImpl(HKEY base, const char16_t* subKey, REGSAM sam, bool tree, bool self) {
  State& s = S();
  std::lock_guard<std::recursive_mutex> g(s.lock);
  std::vector<std::u16string> parts;
  if (LONG e = SplitPath(subKey, &parts)) return e;
  // Inside a never-committed scope the delete is made in its memory alone:
  // no statement of the file, so no savepoint either.
  const bool inMemory = s.memDepth > 0;
  Txn txn(true, false, /*single=*/inMemory);
  if (!txn.ok()) return txn.error();
  Handle h;
  KeyRow row;
  if (LONG e = Resolve(base, &h, &row)) return e;
  txn.WritesBelow(h.root);
  int view = ViewFor(sam, h.view);
  std::string upper;
  for (auto& part : parts) {
    UpperUtf8(part, &upper);
    if (!FindChild(s.db, row, upper, view, &row)) return ERROR_FILE_NOT_FOUND;
  }
  if (self && row.parent == 0) return ERROR_ACCESS_DENIED;
  if (!self && !(h.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  if (Checking()) {
    auto path = KeyPath(s.db, row.id);
    if (WriteRefused(h.root, path) || (tree && DenyAtOrBelow(h.root, path))) return ERROR_ACCESS_DENIED;
  }
  if (inMemory) {
    std::vector<int64_t> gone;
    if (!MemSubkeys(row.id, &gone)) return ERROR_GEN_FAILURE;
    if (!tree && !gone.empty()) return ERROR_ACCESS_DENIED;
    if (self) gone.push_back(row.id);
    for (int64_t id : gone) {
      if (const KeyRow* k = MemRow(id)) {
        s.mem.names.erase(std::make_tuple(k->parent, k->view, k->upper));
        s.mem.keys.erase(id);
      } else {
        s.mem.gone.insert(id);
      }
      s.mem.values.erase(id);
    }
    // A key emptied keeps no value.
    if (!self) s.mem.values.insert_or_assign(row.id, State::MemValues{});
    s.nextSeq.clear();
    if (!txn.Commit()) return ERROR_GEN_FAILURE;
    txn.Deleted(gone, row, self);
    return ERROR_SUCCESS;
  }
  bool leaf;
  {
    Stmt kids(s.db, "SELECT 1 FROM keys WHERE parent = ? LIMIT 1");
    kids.Bind(1, row.id);
    leaf = kids.Step() != SQLITE_ROW;
  }
  if (!tree && !leaf) return ERROR_ACCESS_DENIED;
  s.nextSeq.clear();
  // Inside a scope the keys gone are taken out of what was read (below);
  // elsewhere all of it is forgotten.
  std::vector<int64_t> gone;
  if (txn.nested()) {
    if (!leaf) {
      Stmt below(s.db,
                 "WITH RECURSIVE t(id) AS (SELECT id FROM keys WHERE parent = ?1"
                 " UNION ALL SELECT k.id FROM keys k JOIN t ON k.parent = t.id) SELECT id FROM t");
      below.Bind(1, row.id);
      while (below.Step() == SQLITE_ROW) gone.push_back(below.Int(0));
    }
    if (self) gone.push_back(row.id);
  }
  if (leaf) {
    // Most keys deleted have no subkeys: their values and the key itself go
    // without the walks of a tree (each recursive query built temporary
    // tables, the most of a delete's time).
    Stmt vals(s.db, "DELETE FROM \"values\" WHERE key = ?");
    vals.Bind(1, row.id).Step();
    if (self) {
      Stmt key(s.db, "DELETE FROM keys WHERE id = ?");
      key.Bind(1, row.id).Step();
    }
  } else {
    DeleteSubtree(s.db, row.id, self);
    if (!self) {
      Stmt vals(s.db, "DELETE FROM \"values\" WHERE key = ?");
      vals.Bind(1, row.id).Step();
    }
  }
  if (!txn.Commit()) return ERROR_GEN_FAILURE;
  if (txn.nested()) txn.Deleted(gone, row, self);
  return ERROR_SUCCESS;
}

}  // namespace

LONG EnumKey(HKEY key, DWORD index, std::u16string* name) {
  State& s = S();
  std::lock_guard<std::recursive_mutex> g(s.lock);
  if (Unchanged()) {
    // The list read for an earlier index, with nothing changed since.
    auto h = FindHandle(key);
    auto known = h ? s.keyById.find(h->id) : s.keyById.end();
    if (known != s.keyById.end()) {
      auto kids = s.children.find(std::make_pair(h->id, ChildView(known->second, h->view)));
      if (kids != s.children.end()) {
        if (!(h->access & KEY_ENUMERATE_SUB_KEYS)) return ERROR_ACCESS_DENIED;
        if (index >= kids->second.size()) return ERROR_NO_MORE_ITEMS;
        *name = kids->second[index].second;
        return ERROR_SUCCESS;
      }
    }
  }
  Txn txn(false);
  if (!txn.ok()) return txn.error();
  Handle h;
  KeyRow row;
  if (LONG e = ResolveFor(key, KEY_ENUMERATE_SUB_KEYS, &h, &row)) return e;
  ChildList own;
  const ChildList& kids = Children(s.db, row, h.view, &own);
  if (index >= kids.size()) return ERROR_NO_MORE_ITEMS;
  *name = kids[index].second;
  return ERROR_SUCCESS;
}

LONG UseEnumValue(HKEY key, DWORD index, LONG (*use)(const ValueData&, void*), void* context) {
  State& s = S();
  std::lock_guard<std::recursive_mutex> g(s.lock);
  if (Unchanged()) {
    // The values listed for an earlier index, with nothing changed since: an
    // enumeration asks once an index, and each asked for a snapshot of the file.
    auto h = FindHandle(key);
    if (h && h->id == s.enumKey && s.enumGeneration == s.generation && s.keyById.count(h->id) && !MemKey(h->id)) {
      if (!(h->access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
      if (index >= s.enumValues.size()) return ERROR_NO_MORE_ITEMS;
      return use(s.enumValues[index], context);
    }
  }
  Txn txn(false);
  if (!txn.ok()) return txn.error();
  Handle h;
  KeyRow row;
  if (LONG e = ResolveFor(key, KEY_QUERY_VALUE, &h, &row)) return e;
  if (const State::MemValues* mem = MemKey(row.id)) {
    if (index >= mem->size()) return ERROR_NO_MORE_ITEMS;
    return use((*mem)[index].second, context);
  }
  {
    if (s.enumKey != row.id || s.enumGeneration != s.generation) {
      std::vector<ValueData> all;
      size_t bytes = 0;
      Stmt st(s.db, "SELECT name, type, data FROM \"values\" WHERE key = ? ORDER BY seq");
      st.Bind(1, row.id);
      int rc;
      while ((rc = st.Step()) == SQLITE_ROW && all.size() < kWholeKeyValues && bytes < kWholeKeyBytes) {
        ReadValue(st, &all.emplace_back());
        bytes += all.back().bytes.size();
      }
      s.enumKey = 0;
      s.enumValues.clear();
      if (rc == SQLITE_DONE) {
        s.enumKey = row.id;
        s.enumGeneration = s.generation;
        s.enumValues = std::move(all);
      }
    }
    if (s.enumKey == row.id) {
      if (index >= s.enumValues.size()) return ERROR_NO_MORE_ITEMS;
      return use(s.enumValues[index], context);
    }
  }
  Stmt st(s.db, "SELECT name, type, data FROM \"values\" WHERE key = ? ORDER BY seq LIMIT 1 OFFSET ?");
  st.Bind(1, row.id).Bind(2, index);
  if (st.Step() != SQLITE_ROW) return ERROR_NO_MORE_ITEMS;
  ValueData v;
  ReadValue(st, &v);
  return use(v, context);
}

LONG EnumValue(HKEY key, DWORD index, ValueData* out) {
  return UseEnumValue(
      key, index,
      [](const ValueData& v, void* copy) {
        *static_cast<ValueData*>(copy) = v;
        return LONG(ERROR_SUCCESS);
      },
      out);
}

LONG QueryInfo(HKEY key, KeyInfo* out, bool wantNames) {
  State& s = S();
  std::lock_guard<std::recursive_mutex> g(s.lock);
  Txn txn(false);
  if (!txn.ok()) return txn.error();
  Handle h;
  KeyRow row;
  if (LONG e = ResolveFor(key, KEY_QUERY_VALUE, &h, &row)) return e;
  *out = KeyInfo{};
  ChildList own;
  for (auto& [upper, name] : Children(s.db, row, h.view, &own)) {
    ++out->subKeys;
    out->maxSubKeyLen = std::max(out->maxSubKeyLen, static_cast<DWORD>(name.size()));
    if (wantNames) out->subKeyNames.push_back(name);
  }
  if (const State::MemValues* mem = MemKey(row.id)) {
    for (const auto& [upper, v] : *mem) {
      ++out->values;
      out->maxValueNameLen = std::max(out->maxValueNameLen, static_cast<DWORD>(v.name.size()));
      out->maxValueLen = std::max(out->maxValueLen, static_cast<DWORD>(v.bytes.size()));
      if (wantNames) out->valueNames.push_back(v.name);
    }
    return ERROR_SUCCESS;
  }
  Stmt st(s.db, "SELECT name, length(data) FROM \"values\" WHERE key = ? ORDER BY seq");
  st.Bind(1, row.id);
  while (st.Step() == SQLITE_ROW) {
    std::u16string name = ToUtf16(st.Text(0));
    ++out->values;
    out->maxValueNameLen = std::max(out->maxValueNameLen, static_cast<DWORD>(name.size()));
    out->maxValueLen = std::max(out->maxValueLen, static_cast<DWORD>(st.Int(1)));
    if (wantNames) out->valueNames.push_back(name);
  }
  return ERROR_SUCCESS;
}

namespace {

// What the outermost scope recorded of its own changes, gone with it.
void ForgetScopeRecord() {
  State& s = S();
  s.undo.clear();
  s.undoLost = false;
  s.scopeMade.clear();
  s.scopeParents.clear();
  s.scopeValues.clear();
  s.scopeMachine = false;
  s.madeOrder.clear();
  s.madeAt.clear();
}

// A RegistryTransaction scope has begun (its transaction or savepoint
// open), `depth` not yet counting it. What was read before holds unless
// another connection committed since: the write lock the scope now holds
// keeps any other from committing until it ends.
void ScopeBegins(sqlite3* db) {
  State& s = S();
  if (s.depth == 0) {
    Stmt st(db, "PRAGMA data_version");
    const int64_t version = st.Step() == SQLITE_ROW ? st.Int(0) : -1;
    if (version < 0 || version != s.dataVersion) ForgetKeys();
    s.dataVersion = version;
    ForgetScopeRecord();
    s.undoMarks.clear();
    s.madeMarks.clear();
  }
  s.undoMarks.push_back(s.undo.size());
  s.madeMarks.push_back(s.madeOrder.size());
  if (s.memDepth > 0) s.memMarks.push_back(s.mem);
}

// A scope has ended (`depth` no longer counting it). Rolled back: what it
// changed in the kept rows and values is undone, so they hold what the file
// holds again, or all is forgotten when that is no longer known. Committed:
// an inner scope's changes are its outer scope's; the outer's are forgotten.
void ScopeEnds(bool rolledBack) {
  State& s = S();
  if (s.memDepth > 0) {
    // `depth` no longer counts the scope ended: it was the never-committed
    // one when it was at its depth.
    if (rolledBack && !s.memMarks.empty()) s.mem = std::move(s.memMarks.back());
    if (!s.memMarks.empty()) s.memMarks.pop_back();
    if (s.depth < s.memDepth) {
      s.memDepth = 0;
      s.mem.clear();
      s.memMarks.clear();
    }
  }
  s.enumKey = 0;
  s.enumValues = {};
  s.nextSeq = {};
  const size_t mark = s.undoMarks.empty() ? 0 : s.undoMarks.back();
  if (!s.undoMarks.empty()) s.undoMarks.pop_back();
  const size_t made = s.madeMarks.empty() ? 0 : s.madeMarks.back();
  if (!s.madeMarks.empty()) s.madeMarks.pop_back();
  std::unordered_set<int64_t> gone;
  if (rolledBack && s.madeOrder.size() > made) {
    // Keys gone with the scope: their handles answer so (no key has id 0).
    gone.insert(s.madeOrder.begin() + static_cast<std::ptrdiff_t>(made), s.madeOrder.end());
    for (auto& [value, handle] : s.handles)
      if (gone.count(handle.id)) handle.id = 0;
    s.madeOrder.resize(made);
  }
  if (rolledBack && !s.undoLost) {
    while (s.undo.size() > mark) {
      auto undo = std::move(s.undo.back());
      s.undo.pop_back();
      undo();
    }
    // What was kept of the keys gone, which their changes did not log.
    for (int64_t id : gone) {
      s.wholeKeys.erase(id);
      s.keyById.erase(id);
      s.children.erase(std::make_pair(id, kView64));
      s.children.erase(std::make_pair(id, kView32));
      auto it = s.values.lower_bound(std::make_tuple(id, std::string()));
      while (it != s.values.end() && std::get<0>(it->first) == id) it = s.values.erase(it);
    }
    s.keysUsable = false;
    s.stampValid = false;
    ++s.generation;
    if (s.scopeMachine) ++s.machineGeneration;
  } else if (rolledBack || s.depth == 0) {
    ForgetKeys();
  }
  if (s.depth == 0) ForgetScopeRecord();
}

}  // namespace

}  // namespace Stand::Reg

// ---- Stand switches ----

namespace Stand {

void SetRegistryNormalUser(bool normalUser) {
  auto& s = Reg::S();
  std::lock_guard<std::recursive_mutex> g(s.lock);
  s.normalUser = normalUser;
}

void DenyRegistryKey(HKEY root, std::u16string_view subKey, RegistryDeny deny) {
  auto& s = Reg::S();
  std::lock_guard<std::recursive_mutex> g(s.lock);
  auto h = Reg::FindHandle(root);
  if (!h || h->id != h->root) return;  // only the predefined roots
  std::vector<std::u16string> parts;
  std::u16string p(subKey);
  while (!p.empty() && p.front() == u'\\') p.erase(0, 1);
  if (Reg::SplitPath(p.c_str(), &parts)) return;
  for (auto& part : parts) part = Reg::Upper(part);
  std::erase_if(s.denies, [&](const Reg::DenyEntry& d) { return d.root == h->root && d.path == parts; });
  if (deny != RegistryDeny::None) s.denies.push_back({h->root, parts, deny});
}

size_t RegistryFileReadCount() {
  auto& s = Reg::S();
  std::lock_guard<std::recursive_mutex> g(s.lock);
  return s.fileReads;
}

uint64_t RegistryGeneration() {
  auto& s = Reg::S();
  std::lock_guard<std::recursive_mutex> g(s.lock);
  // Not known to be unchanged (another connection committed, this process
  // wrote, nothing read yet): a number no earlier call returned.
  if (!Reg::Unchanged()) ++s.generation;
  return s.generation;
}

uint64_t RegistryMachineGeneration() {
  auto& s = Reg::S();
  std::lock_guard<std::recursive_mutex> g(s.lock);
  if (!Reg::Unchanged()) ++s.machineGeneration;
  return s.machineGeneration;
}

size_t OpenRegistryKeyCount() {
  auto& s = Reg::S();
  std::lock_guard<std::recursive_mutex> g(s.lock);
  return s.handles.size();
}

RegistryState RegistryStatus() {
  auto& s = Reg::S();
  std::lock_guard<std::recursive_mutex> g(s.lock);
  LONG error = 0;
  Reg::Db(&error);
  return RegistryState{s.dbPath, s.readOnly, error, s.reason};
}

RegistryTransaction::RegistryTransaction() : RegistryTransaction(false) {}

RegistryTransaction::RegistryTransaction(NeverCommitted) : RegistryTransaction(true) {}

RegistryTransaction::RegistryTransaction(bool neverCommitted) : error_(0), neverCommitted_(neverCommitted) {
  auto& s = Reg::S();
  s.lock.lock();
  sqlite3* db = Reg::Db(&error_);
  if (db && s.readOnly) error_ = ERROR_ACCESS_DENIED;
  if (db && !error_ && !Reg::Exec(db, s.depth ? "SAVEPOINT scope" : "BEGIN IMMEDIATE")) error_ = ERROR_GEN_FAILURE;
  if (error_) {
    s.lock.unlock();
    return;
  }
  active_ = true;
  if (neverCommitted && s.memDepth == 0) s.memDepth = s.depth + 1;
  Reg::ScopeBegins(db);
  ++s.depth;
}

LONG RegistryTransaction::Commit() {
  if (!active_) return error_ ? error_ : ERROR_INVALID_PARAMETER;
  if (neverCommitted_) return ERROR_INVALID_FUNCTION;
  auto& s = Reg::S();
  active_ = false;
  LONG e = ERROR_SUCCESS;
  bool outer = --s.depth == 0;
  if (!Reg::Exec(s.db, outer ? "COMMIT" : "RELEASE scope")) {
    Reg::RollBack(s.db, outer);
    Reg::ForgetKeys();
    // Undone in the file: so are the values it kept in memory.
    if (s.memDepth > 0 && !s.memMarks.empty()) s.mem = s.memMarks.back();
    e = ERROR_GEN_FAILURE;
  }
  Reg::ScopeEnds(false);
  s.lock.unlock();
  return e;
}

RegistryTransaction::~RegistryTransaction() {
  if (!active_) return;
  auto& s = Reg::S();
  Reg::RollBack(s.db, --s.depth == 0);
  Reg::ScopeEnds(true);
  s.lock.unlock();
}

RegistrySystemScope::RegistrySystemScope() : previous_(Reg::t_system) { Reg::t_system = true; }
RegistrySystemScope::~RegistrySystemScope() { Reg::t_system = previous_; }

}  // namespace Stand

// ---- The W calls ----

using Stand::Reg::ValueData;

namespace {

// Copies value bytes to a caller's buffer with the Windows sizing rules.
LONG ReturnData(const std::string& bytes, LPBYTE data, LPDWORD size) {
  if (data && !size) return ERROR_INVALID_PARAMETER;
  if (!size) return ERROR_SUCCESS;
  DWORD have = *size;
  *size = static_cast<DWORD>(bytes.size());
  if (!data) return ERROR_SUCCESS;
  if (have < bytes.size()) return ERROR_MORE_DATA;
  if (!bytes.empty()) memcpy(data, bytes.data(), bytes.size());
  return ERROR_SUCCESS;
}

// Copies a name to a character buffer: in = capacity with the NUL, out = length.
LONG ReturnName(const std::u16string& name, LPWSTR buf, LPDWORD cch) {
  if (!buf || !cch) return ERROR_INVALID_PARAMETER;
  if (*cch <= name.size()) return ERROR_MORE_DATA;
  memcpy(buf, name.data(), name.size() * sizeof(char16_t));
  buf[name.size()] = 0;
  *cch = static_cast<DWORD>(name.size());
  return ERROR_SUCCESS;
}

}  // namespace

extern "C" {

LSTATUS RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, LPWSTR, DWORD, REGSAM samDesired,
                        struct _SECURITY_ATTRIBUTES*, PHKEY phkResult, LPDWORD lpdwDisposition) {
  return Stand::Reg::OpenKey(hKey, lpSubKey, samDesired, true, phkResult, lpdwDisposition);
}

LSTATUS RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, REGSAM samDesired, PHKEY phkResult) {
  return Stand::Reg::OpenKey(hKey, lpSubKey, samDesired, false, phkResult, nullptr);
}

LSTATUS RegCloseKey(HKEY hKey) { return Stand::Reg::CloseKey(hKey); }

LSTATUS RegFlushKey(HKEY hKey) {
  // Every call is committed when it returns.
  Stand::Reg::KeyInfo info;
  LONG e = Stand::Reg::QueryInfo(hKey, &info, false);
  return e == ERROR_ACCESS_DENIED ? ERROR_SUCCESS : e;
}

LSTATUS RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
  if (lpData && !lpcbData) return ERROR_INVALID_PARAMETER;
  // Straight from the kept value into the caller's buffer.
  struct Out {
    LPDWORD type;
    LPBYTE data;
    LPDWORD size;
  } out{lpType, lpData, lpcbData};
  return Stand::Reg::UseValue(
      hKey, lpValueName,
      [](const ValueData& v, void* context) {
        auto* o = static_cast<Out*>(context);
        if (o->type) *o->type = v.type;
        return ReturnData(v.bytes, o->data, o->size);
      },
      &out);
}

LSTATUS RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData, DWORD cbData) {
  return Stand::Reg::SetValue(hKey, lpValueName, dwType, lpData, cbData);
}

LSTATUS RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName) { return Stand::Reg::DeleteValue(hKey, lpValueName); }

LSTATUS RegGetValueW(HKEY hkey, LPCWSTR lpSubKey, LPCWSTR lpValue, DWORD dwFlags, LPDWORD pdwType, PVOID pvData,
                     LPDWORD pcbData) {
  if ((pvData && !pcbData) || !(dwFlags & RRF_RT_ANY)) return ERROR_INVALID_PARAMETER;
  // Expansion of environment strings is not offered: ask with RRF_NOEXPAND.
  if ((dwFlags & RRF_RT_ANY) == RRF_RT_REG_EXPAND_SZ && !(dwFlags & RRF_NOEXPAND)) return ERROR_INVALID_PARAMETER;
  DWORD capacity = pcbData ? *pcbData : 0;
  auto fail = [&](LONG e) {
    if ((dwFlags & RRF_ZEROONFAILURE) && pvData && capacity) memset(pvData, 0, capacity);
    return e;
  };
  HKEY key = hkey;
  HKEY opened = nullptr;
  if (lpSubKey && *lpSubKey) {
    REGSAM sam = KEY_QUERY_VALUE | (dwFlags & RRF_SUBKEY_WOW6464KEY ? KEY_WOW64_64KEY : 0) |
                 (dwFlags & RRF_SUBKEY_WOW6432KEY ? KEY_WOW64_32KEY : 0);
    if (LONG e = RegOpenKeyExW(hkey, lpSubKey, 0, sam, &opened)) return fail(e);
    key = opened;
  }
  ValueData v;
  LONG e = Stand::Reg::QueryValue(key, lpValue, &v);
  if (opened) RegCloseKey(opened);
  if (e) return fail(e);
  if (v.type == REG_EXPAND_SZ && !(dwFlags & RRF_NOEXPAND)) return fail(ERROR_NOT_SUPPORTED);
  static const DWORD kBit[] = {RRF_RT_REG_NONE, RRF_RT_REG_SZ,       RRF_RT_REG_EXPAND_SZ, RRF_RT_REG_BINARY,
                               RRF_RT_REG_DWORD, 0, 0, RRF_RT_REG_MULTI_SZ, 0, 0, 0, RRF_RT_REG_QWORD};
  DWORD bit = v.type < 12 ? kBit[v.type] : 0;
  DWORD rt = dwFlags & RRF_RT_ANY;
  if (rt != RRF_RT_ANY && !(bit & rt)) return fail(ERROR_UNSUPPORTED_TYPE);
  // REG_BINARY answers a DWORD/QWORD request only with the matching size.
  if (rt != RRF_RT_ANY && v.type == REG_BINARY && (rt & (RRF_RT_REG_DWORD | RRF_RT_REG_QWORD))) {
    bool asDword = (rt & RRF_RT_REG_DWORD) && v.bytes.size() == 4;
    bool asQword = (rt & RRF_RT_REG_QWORD) && v.bytes.size() == 8;
    if (!asDword && !asQword) return fail(ERROR_DATATYPE_MISMATCH);
  }
  if ((v.type == REG_DWORD && v.bytes.size() != 4) || (v.type == REG_QWORD && v.bytes.size() != 8))
    return fail(ERROR_DATATYPE_MISMATCH);
  // Strings come back terminated.
  if (v.type == REG_SZ || v.type == REG_EXPAND_SZ || v.type == REG_MULTI_SZ) {
    if (v.bytes.size() % 2) v.bytes.push_back('\0');
    auto ends = [&](size_t n) {
      if (v.bytes.size() < 2 * n) return false;
      for (size_t i = v.bytes.size() - 2 * n; i < v.bytes.size(); ++i)
        if (v.bytes[i]) return false;
      return true;
    };
    size_t need = v.type == REG_MULTI_SZ ? 2 : 1;
    while (!ends(need)) v.bytes.append(2, '\0');
  }
  if (pdwType) *pdwType = v.type;
  e = ReturnData(v.bytes, static_cast<LPBYTE>(pvData), pcbData);
  return e ? fail(e) : e;
}

LSTATUS RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey) {
  if (!lpSubKey) return ERROR_INVALID_PARAMETER;
  return Stand::Reg::DeleteKeyImpl(hKey, lpSubKey, 0, false, true);
}

LSTATUS RegDeleteKeyExW(HKEY hKey, LPCWSTR lpSubKey, REGSAM samDesired, DWORD) {
  if (!lpSubKey) return ERROR_INVALID_PARAMETER;
  return Stand::Reg::DeleteKeyImpl(hKey, lpSubKey, samDesired, false, true);
}

LSTATUS RegDeleteTreeW(HKEY hKey, LPCWSTR lpSubKey) {
  // Without a subkey the key itself stays, emptied.
  return Stand::Reg::DeleteKeyImpl(hKey, lpSubKey, 0, true, lpSubKey != nullptr);
}

LSTATUS SHDeleteKeyW(HKEY hkey, LPCWSTR pszSubKey) {
  return Stand::Reg::DeleteKeyImpl(hkey, pszSubKey ? pszSubKey : u"", 0, true, true);
}

LSTATUS RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD, LPWSTR lpClass,
                      LPDWORD lpcchClass, PFILETIME lpftLastWriteTime) {
  if (!lpName || !lpcchName) return ERROR_INVALID_PARAMETER;
  std::u16string name;
  if (LONG e = Stand::Reg::EnumKey(hKey, dwIndex, &name)) return e;
  if (LONG e = ReturnName(name, lpName, lpcchName)) return e;
  // Classes are not kept: every key has the empty class.
  if (lpClass && lpcchClass && *lpcchClass) lpClass[0] = 0;
  if (lpcchClass) *lpcchClass = 0;
  if (lpftLastWriteTime) *lpftLastWriteTime = FILETIME{0, 0};
  return ERROR_SUCCESS;
}

LSTATUS RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName, LPDWORD, LPDWORD lpType,
                      LPBYTE lpData, LPDWORD lpcbData) {
  if (!lpValueName || !lpcchValueName || (lpData && !lpcbData)) return ERROR_INVALID_PARAMETER;
  // Straight from the listed value into the caller's buffers.
  struct Out {
    LPWSTR name;
    LPDWORD nameLength;
    LPDWORD type;
    LPBYTE data;
    LPDWORD size;
  } out{lpValueName, lpcchValueName, lpType, lpData, lpcbData};
  return Stand::Reg::UseEnumValue(
      hKey, dwIndex,
      [](const ValueData& v, void* context) {
        auto* o = static_cast<Out*>(context);
        if (LONG e = ReturnName(v.name, o->name, o->nameLength)) return e;
        if (o->type) *o->type = v.type;
        return ReturnData(v.bytes, o->data, o->size);
      },
      &out);
}

LSTATUS RegQueryInfoKeyW(HKEY hKey, LPWSTR lpClass, LPDWORD lpcchClass, LPDWORD, LPDWORD lpcSubKeys,
                         LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                         LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen, LPDWORD lpcbSecurityDescriptor,
                         PFILETIME lpftLastWriteTime) {
  Stand::Reg::KeyInfo info;
  if (LONG e = Stand::Reg::QueryInfo(hKey, &info, false)) return e;
  if (lpClass && lpcchClass && *lpcchClass) lpClass[0] = 0;
  if (lpcchClass) *lpcchClass = 0;
  if (lpcSubKeys) *lpcSubKeys = info.subKeys;
  if (lpcbMaxSubKeyLen) *lpcbMaxSubKeyLen = info.maxSubKeyLen;
  if (lpcbMaxClassLen) *lpcbMaxClassLen = 0;
  if (lpcValues) *lpcValues = info.values;
  if (lpcbMaxValueNameLen) *lpcbMaxValueNameLen = info.maxValueNameLen;
  if (lpcbMaxValueLen) *lpcbMaxValueLen = info.maxValueLen;
  if (lpcbSecurityDescriptor) *lpcbSecurityDescriptor = 0;
  if (lpftLastWriteTime) *lpftLastWriteTime = FILETIME{0, 0};
  return ERROR_SUCCESS;
}

}  // extern "C"
