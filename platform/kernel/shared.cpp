// The table of named objects shared by the processes of one machine folder.
//
// "<machine>/kernel/objects" is a text file, one object a line, replaced
// whole (written into a spare beside it, then swapped in) while
// "objects.lock" is held with flock, so a process killed mid-write leaves
// the old table. Each process
// keeps "live/<pid>" locked for its life and writes a random nonce in it:
// a process is alive while its file is locked and holds the nonce it was
// known by, so a reused pid is not taken for the dead owner.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <sstream>

#include "internal.h"
#include "stand/machine.h"

namespace Stand::Kernel {
namespace {

constexpr const char* kHeader = "qvkernel-objects 1";

void LockFd(int fd, int op) {
  while (flock(fd, op) != 0 && errno == EINTR) {
  }
}

bool WriteAll(int fd, const std::string& bytes, bool atStart = false) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = atStart ? pwrite(fd, bytes.data() + done, bytes.size() - done, off_t(done))
                        : write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

std::string ReadAll(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string out;
  char buffer[8192];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buffer, size_t(n));
  }
  close(fd);
  return out;
}

std::string HexName(const std::u16string& name) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (char16_t c : name)
    for (int shift = 12; shift >= 0; shift -= 4) out += digits[(c >> shift) & 0xF];
  return out;
}

bool UnHexName(const std::string& hex, std::u16string& name) {
  if (hex.empty() || hex.size() % 4) return false;
  name.clear();
  for (size_t i = 0; i < hex.size(); i += 4) {
    unsigned v = 0;
    for (size_t j = i; j < i + 4; ++j) {
      char c = hex[j];
      unsigned d = c >= '0' && c <= '9' ? unsigned(c - '0') : c >= 'a' && c <= 'f' ? unsigned(c - 'a' + 10) : 16;
      if (d == 16) return false;
      v = v << 4 | d;
    }
    name += char16_t(v);
  }
  return true;
}

// A process as "pid.nonce"; false for anything else.
bool ParseProcess(const std::string& text, pid_t* pid) {
  size_t dot = text.find('.');
  if (dot == 0 || dot == std::string::npos || dot + 1 == text.size() || dot > 9) return false;
  long v = 0;
  for (size_t i = 0; i < dot; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
  }
  for (size_t i = dot + 1; i < text.size(); ++i)
    if (!isxdigit(static_cast<unsigned char>(text[i]))) return false;
  if (v <= 0) return false;
  *pid = pid_t(v);
  return true;
}

struct Current {
  std::mutex lock;
  std::string root;  // of `store`, or of the last failure
  std::shared_ptr<SharedStore> store;
  bool failed = false;
  // Stores still used by open handles: a process is known to a folder once.
  std::map<std::string, std::weak_ptr<SharedStore>> living;
};

Current& TheCurrent() {
  static Current* c = [] {
    auto* n = new Current;
    RegisterReset("kernel.shared", [n] {
      std::shared_ptr<SharedStore> old;
      std::lock_guard<std::mutex> g(n->lock);
      old.swap(n->store);  // handles still open keep theirs
      n->root.clear();
      n->failed = false;
    });
    return n;
  }();
  return *c;
}

// This process's "live" files, removed when it exits normally (a killed
// process's file is removed by the next process that opens the folder).
struct OwnLiveFiles {
  std::mutex lock;
  pid_t pid = 0;
  std::map<std::string, std::string> files;  // live file -> its folder's lock file
};

OwnLiveFiles& OwnLive() {
  static OwnLiveFiles* own = new OwnLiveFiles;
  return *own;
}

// Removed under the folder's lock: the others test liveness under it.
void RemoveLiveFile(const std::string& live, const std::string& lockPath) {
  int fd = open(lockPath.c_str(), O_RDWR | O_CLOEXEC);
  if (fd >= 0) LockFd(fd, LOCK_EX);
  unlink(live.c_str());
  if (fd >= 0) close(fd);
}

void RemoveOwnLiveFilesAtExit() {
  OwnLiveFiles& own = OwnLive();
  std::lock_guard<std::mutex> g(own.lock);
  if (own.pid != getpid()) return;  // a forked child leaving: the files are its parent's
  for (auto& [live, lockPath] : own.files) RemoveLiveFile(live, lockPath);
  own.files.clear();
}

void NoteOwnLiveFile(const std::string& live, const std::string& lockPath) {
  OwnLiveFiles& own = OwnLive();
  std::lock_guard<std::mutex> g(own.lock);
  if (own.pid != getpid()) {
    if (own.pid == 0) atexit(RemoveOwnLiveFilesAtExit);
    own.pid = getpid();
    own.files.clear();
  }
  own.files[live] = lockPath;
}

void ForgetOwnLiveFile(const std::string& live) {
  OwnLiveFiles& own = OwnLive();
  std::lock_guard<std::mutex> g(own.lock);
  if (own.pid == getpid()) own.files.erase(live);
}

// The files of processes no longer alive (their lock is free); called with
// the folder's lock held, so no process is between creating and locking its own.
void RemoveDeadLiveFiles(const std::string& liveDir, const std::string& own) {
  DIR* d = opendir(liveDir.c_str());
  if (!d) return;
  // readdir64: the 32-bit readdir fails on inode numbers above 32 bits.
  while (dirent64* e = readdir64(d)) {
    std::string n = e->d_name;
    if (n.empty() || n.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string path = liveDir + "/" + n;
    if (path == own) continue;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    if (flock(fd, LOCK_SH | LOCK_NB) == 0) unlink(path.c_str());
    close(fd);
  }
  closedir(d);
}

std::shared_ptr<SharedStore> Open(const std::string& root) {
  struct stat st {};
  // Read-only tools never create the machine folder.
  if (stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
  std::string dir = root + "/kernel";
  // A read-only machine stays untouched (by mode bits too: tests run as root).
  auto writable = [](const std::string& path) {
    struct stat s {};
    return stat(path.c_str(), &s) == 0 && (s.st_mode & S_IWUSR) && access(path.c_str(), W_OK) == 0;
  };
  if (!writable(root)) return nullptr;
  mkdir(dir.c_str(), 0777);
  mkdir((dir + "/live").c_str(), 0777);
  if (!writable(dir) || !writable(dir + "/live")) return nullptr;
  int lockFd = open((dir + "/objects.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (lockFd < 0) return nullptr;
  std::random_device random;
  char self[64];
  snprintf(self, sizeof self, "%ld.%08x%08x", long(getpid()), unsigned(random()), unsigned(random()));
  std::string nonce = strchr(self, '.') + 1;
  LockFd(lockFd, LOCK_EX);
  std::string live = dir + "/live/" + std::to_string(long(getpid()));
  int liveFd = open(live.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  // The nonce is written over whatever a dead process of the same pid left
  // and the file cut to its length, never to nothing: ext4 makes the close
  // of a file cut to nothing and written allocate its blocks and start
  // their write, and this file is closed as the process ends (some 50 us
  // on an idle disk, milliseconds on a busy one).
  bool ok = liveFd >= 0 && flock(liveFd, LOCK_EX | LOCK_NB) == 0 && WriteAll(liveFd, nonce, true) &&
            ftruncate(liveFd, off_t(nonce.size())) == 0;
  if (ok) {
    NoteOwnLiveFile(live, dir + "/objects.lock");
    RemoveDeadLiveFiles(dir + "/live", live);
  }
  LockFd(lockFd, LOCK_UN);
  if (!ok) {
    if (liveFd >= 0) close(liveFd);
    close(lockFd);
    return nullptr;
  }
  return std::make_shared<SharedStore>(dir, lockFd, liveFd, self);
}

}  // namespace

std::shared_ptr<SharedStore> SharedStore::Current() {
  auto& c = TheCurrent();
  std::string root = MachineRootLocation();
  std::lock_guard<std::mutex> g(c.lock);
  if (c.root != root || (!c.store && !c.failed)) {
    c.root = root;
    c.store = c.living[root].lock();
    if (!c.store) c.store = Open(root);
    c.failed = !c.store;
    if (c.store) c.living[root] = c.store;
    std::erase_if(c.living, [](auto& entry) { return entry.second.expired(); });
  }
  return c.store;
}

SharedStore::SharedStore(std::string dir, int lockFd, int liveFd, std::string self)
    : dir_(std::move(dir)), lockFd_(lockFd), liveFd_(liveFd), self_(std::move(self)) {}

SharedStore::~SharedStore() {
  // From here on this process is gone for the others.
  const std::string live = dir_ + "/live/" + std::to_string(long(getpid()));
  ForgetOwnLiveFile(live);
  LockFd(lockFd_, LOCK_EX);
  unlink(live.c_str());
  close(liveFd_);
  LockFd(lockFd_, LOCK_UN);
  close(lockFd_);
}

void SharedStore::Lock() {
  if (depth_++ > 0) return;
  LockFd(lockFd_, LOCK_EX);
  Load();
}

void SharedStore::Unlock() {
  if (--depth_ > 0) return;
  if (dirty_) Save();
  dirty_ = false;
  records_.clear();
  alive_.clear();
  LockFd(lockFd_, LOCK_UN);
}

SharedRecord* SharedStore::Find(const std::u16string& name) {
  auto it = records_.find(name);
  return it == records_.end() ? nullptr : &it->second;
}

SharedRecord& SharedStore::Put(const std::u16string& name, SharedRecord record) {
  dirty_ = true;
  return records_[name] = std::move(record);
}

void SharedStore::Erase(const std::u16string& name) {
  if (records_.erase(name)) dirty_ = true;
}

bool SharedStore::Alive(const std::string& process) {
  if (process == self_) return true;
  auto known = alive_.find(process);
  if (known != alive_.end()) return known->second;
  bool alive = false;
  pid_t pid = 0;
  if (ParseProcess(process, &pid)) {
    std::string live = dir_ + "/live/" + std::to_string(long(pid));
    int fd = open(live.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      if (flock(fd, LOCK_SH | LOCK_NB) == 0) {
        unlink(live.c_str());  // left by a dead process; nobody registers meanwhile
      } else {
        char nonce[32] = {};
        ssize_t n = pread(fd, nonce, sizeof nonce - 1, 0);
        alive = n > 0 && process.substr(process.find('.') + 1) == std::string(nonce, size_t(n));
      }
      close(fd);
    }
  }
  alive_[process] = alive;
  return alive;
}

bool SharedStore::Prune(SharedRecord& record) {
  for (auto it = record.openers.begin(); it != record.openers.end();)
    if (it->second <= 0 || !Alive(it->first)) {
      it = record.openers.erase(it);
      dirty_ = true;
    } else {
      ++it;
    }
  return !record.openers.empty();
}

void SharedStore::Load() {
  records_.clear();
  std::istringstream in(ReadAll(dir_ + "/objects"));
  std::string line;
  if (!std::getline(in, line) || line != kHeader) return;  // none yet, or not ours: an empty table
  while (std::getline(in, line)) {
    // A line that does not read whole is dropped, never half taken.
    std::istringstream fields(line);
    std::string kind, hex, owner;
    SharedRecord r;
    size_t openers = 0;
    std::u16string name;
    if (!(fields >> kind >> hex >> r.a >> r.b >> owner >> r.ownerThread >> openers)) continue;
    if (kind.size() != 1 || std::string("EMS").find(kind[0]) == std::string::npos || !UnHexName(hex, name)) continue;
    r.kind = kind[0];
    pid_t pid = 0;
    if (owner != "-" && !ParseProcess(owner, &pid)) continue;
    if (owner != "-") r.owner = owner;
    bool good = openers <= 100000;
    for (size_t i = 0; good && i < openers; ++i) {
      std::string process;
      int64_t count = 0;
      good = (fields >> process >> count) && ParseProcess(process, &pid) && count > 0;
      if (good) r.openers[process] = count;
    }
    // States no call could have made are not taken either.
    switch (r.kind) {
      case 'E': good = good && (r.a == 0 || r.a == 1) && (r.b == 0 || r.b == 1); break;
      case 'M': good = good && r.a >= 0 && r.a <= 0x7FFFFFFF && (r.b == 0 || r.b == 1) && r.owner.empty() == !r.a; break;
      case 'S': good = good && r.b > 0 && r.b <= 0x7FFFFFFF && r.a >= 0 && r.a <= r.b; break;
    }
    if (good) records_[name] = std::move(r);
  }
}

void SharedStore::Save() {
  std::string out = std::string(kHeader) + "\n";
  for (auto& [name, r] : records_) {
    out += std::string(1, r.kind) + " " + HexName(name) + " " + std::to_string(r.a) + " " + std::to_string(r.b) + " " +
           (r.owner.empty() ? std::string("-") : r.owner) + " " + std::to_string(r.ownerThread) + " " +
           std::to_string(r.openers.size());
    for (auto& [process, count] : r.openers) out += " " + process + " " + std::to_string(count);
    out += "\n";
  }
  // The spare is rewritten in place (cut to its new length, never to
  // nothing) and swapped with the table, so it keeps the old table for the
  // next save. A rename over the table, or a file cut to nothing and
  // written, makes ext4 allocate and start writing the new blocks at once
  // (its guard for files replaced that way): about 150 us a save, twice a
  // document, against some 15 us for the swap. Where the swap is refused
  // (no table yet, a filesystem without it) the spare is renamed instead.
  std::string spare = dir_ + "/objects.new", table = dir_ + "/objects";
  int fd = open(spare.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return;
  bool ok = WriteAll(fd, out, true) && ftruncate(fd, off_t(out.size())) == 0;
  close(fd);
  if (ok && renameat2(AT_FDCWD, spare.c_str(), AT_FDCWD, table.c_str(), RENAME_EXCHANGE) != 0)
    rename(spare.c_str(), table.c_str());
}

}  // namespace Stand::Kernel
