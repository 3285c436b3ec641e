// kernel32 file calls over the path layer. Every open file is a kernel object
// in the one handle table; sharing is checked between our own open handles
// as Windows does (the host would allow everything).
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "files_internal.h"
#include "stand/clock.h"
#include "stand/files.h"
#include "stand/handles.h"
#include "stand/machine.h"
#include "stand/paths.h"
#include "win/files.h"

namespace Stand::Files {

// Implements the Win32 file, find, temporary-name and mapping calls on POSIX descriptors. Opens go
// through CreateFileImpl; AdoptFile wraps the descriptor in a FileObject, registers its OpenEntry
// for share checks and hands out a handle, which later calls turn back into the object with
// FileFromHandle. Lock() is held across share check and registration, and across delete, copy and
// move, so these steps do not interleave. FileObject::m guards one handle's position and faults,
// and is taken before the lock of the path faults. Reads and writes ask TakeFault before touching
// the host, then record changes through the Note calls.
DWORD ErrnoToWin32(int e) {
  switch (e) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_FILE_EXISTS;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EBUSY: return ERROR_SHARING_VIOLATION;
    // Any errno not listed lands here, for example EINVAL or EIO, so a caller sees a general
    // failure and not a misleading specific one.
    default: return ERROR_GEN_FAILURE;
  }
}

namespace {

// A fault bound to a host path, so it meets every handle whose entry carries exactly that host
// text, including handles opened after it was set.
struct PathFault {
  std::string host;
  FileFault fault;
};

// The path faults shared by all handles. The list is changed only under the lock, and each change
// must be followed by Counted() before the lock is released, or the lock-free readers would skip a
// fault that is set or keep locking for none.
struct FaultState {
  std::mutex lock;
  std::vector<PathFault> byPath;
  // byPath's size, read without the lock: every read and close asks, and
  // nearly always none is set.
  std::atomic<size_t> count{0};
  void Counted() { count.store(byPath.size(), std::memory_order_release); }
};

// The state is made on first use and never destroyed, so a handle closed while the process is
// going down can still ask for it. The same initialiser registers the reset, which therefore
// happens once.
FaultState& Faults() {
  static FaultState* f = [] {
    auto* st = new FaultState;
    RegisterReset("files.faults", [st] {
      std::lock_guard<std::mutex> g(st->lock);
      st->byPath.clear();
      st->Counted();
    });
    return st;
  }();
  return *f;
}

// The kernel object behind a file or directory handle. fd >= 0 means open; Close() sets it to -1,
// and FileFromHandle then treats the object as an invalid handle even if someone still holds a
// reference.
struct FileObject : KernelObject {
  int fd = -1;
  bool isDir = false;
  bool regular = false;  // a short read is the end of the file
  // Set when append access was asked for without general write access; WriteFile then ignores the
  // current position and the overlapped offset and writes at the end of the file.
  bool appendOnly = false;
  // Set by SetFileTime and passed to NoteWritten with each later write through this handle.
  bool keepTimes = false;
  bool deleteOnClose = false;
  DWORD access = 0;
  // RegisterOpen is given this member's address, so the entry must stay in place until
  // UnregisterOpen; Close() does that before the object can die. Directories fill in only the host
  // path and are never registered.
  OpenEntry entry;
  std::mutex m;  // position and faults
  uint64_t pos = 0;
  std::vector<FileFault> faults;
  // Never goes back to false, even when the list is empty again. It only spares TakeCloseFault the
  // mutex on handles that never had a fault.
  std::atomic<bool> faulted{false};  // a fault was ever set on this handle

  // Both the last close of the handle and the destructor end in Close(); whichever comes second
  // finds fd at -1 and does nothing.
  ~FileObject() override { Close(); }
  void OnLastClose() override { Close(); }
  // Returns the error a close should report, or 0 for none, and removes the one-shot fault it
  // took. Faults on the handle are looked at before faults on the path, and m is released before
  // the path lock is taken.
  DWORD TakeCloseFault() override {
    if (faulted.load(std::memory_order_acquire)) {
      std::lock_guard<std::mutex> g(m);
      for (auto it = faults.begin(); it != faults.end(); ++it)
        if (it->kind == FileFaultKind::FailOnce && it->onClose) {
          DWORD e = it->error;
          faults.erase(it);
          return e;
        }
    }
    FaultState& fs = Faults();
    if (fs.count.load(std::memory_order_acquire) == 0) return 0;
    std::lock_guard<std::mutex> g(fs.lock);
    for (auto it = fs.byPath.begin(); it != fs.byPath.end(); ++it)
      if (it->host == entry.host && it->fault.kind == FileFaultKind::FailOnce && it->fault.onClose) {
        DWORD e = it->fault.error;
        fs.byPath.erase(it);
        fs.Counted();
        return e;
      }
    return 0;
  }
  // Takes the table lock, which is recursive, so a close may also happen on a thread that already
  // holds it. The order matters: the entry leaves the share table, the descriptor is closed, and
  // only then is a delete-on-close file unlinked and its metadata dropped, so FlushMeta writes the
  // final state.
  void Close() {
    std::lock_guard<std::recursive_mutex> g(Lock());
    if (fd < 0) return;
    if (!isDir) UnregisterOpen(&entry);
    ::close(fd);
    fd = -1;
    // Metadata is forgotten only if the unlink worked; if the name is still there or was removed
    // earlier, the stored record is left as it is.
    if (deleteOnClose && ::unlink(entry.host.c_str()) == 0) ForgetMeta(entry.host);
    FlushMeta();
  }
};

// Takes the fault that applies to this operation: a one-shot one is removed;
// a disk-full limit stays. Handle faults come before path faults.
bool TakeFault(FileObject& f, bool isRead, FileFault* out) {
  auto pick = [&](auto& list, auto get) {
    for (auto it = list.begin(); it != list.end(); ++it) {
      FileFault& ff = get(*it);
      // A one-shot fault matches when its direction is that of the operation and it is not meant
      // for close. The other kinds, short write and disk full, match writes only. So a FailOnce
      // with onRead set passes over a write and waits for the next read.
      bool hit = ff.kind == FileFaultKind::FailOnce ? !ff.onClose && ff.onRead == isRead : !isRead;
      if (!hit) continue;
      *out = ff;
      if (ff.kind != FileFaultKind::DiskFull) list.erase(it);
      return true;
    }
    return false;
  };
  if (pick(f.faults, [](FileFault& x) -> FileFault& { return x; })) return true;
  FaultState& fs = Faults();
  if (fs.count.load(std::memory_order_acquire) == 0) return false;
  std::lock_guard<std::mutex> g(fs.lock);
  // The same matching rule as for the handle list, with the host path compared first. Erasing ends
  // the loop at once, so the invalidated iterator is not used again.
  for (auto it = fs.byPath.begin(); it != fs.byPath.end(); ++it) {
    if (it->host != f.entry.host) continue;
    bool hit = it->fault.kind == FileFaultKind::FailOnce ? !it->fault.onClose && it->fault.onRead == isRead : !isRead;
    if (!hit) continue;
    *out = it->fault;
    if (it->fault.kind != FileFaultKind::DiskFull) {
      fs.byPath.erase(it);
      fs.Counted();
    }
    return true;
  }
  return false;
}

// Returns the open file for a handle, or null with ERROR_INVALID_HANDLE set. A handle of another
// kind, such as a find handle, fails the typed lookup; the shared pointer keeps the object alive
// for the length of the call.
std::shared_ptr<FileObject> FileFromHandle(HANDLE h) {
  auto f = LookupHandleAs<FileObject>(h);
  if (!f || f->fd < 0) SetLastError(ERROR_INVALID_HANDLE);
  return f && f->fd >= 0 ? f : nullptr;
}

bool EndsWithSep(const WCHAR* s) {
  size_t n = WLen(s);
  return n && (s[n - 1] == u'\\' || s[n - 1] == u'/');
}

// Builds a 64-bit value from its two halves: high 1 and low 0x10 give 0x100000010. The cast comes
// before the shift, since shifting a 32-bit value by 32 is undefined.
uint64_t Join(DWORD high, DWORD low) { return (uint64_t(high) << 32) | low; }

// A null target is skipped, which lets GetFileTime pass on its optional out pointers unchecked.
void SplitTime(uint64_t t, FILETIME* ft) {
  if (!ft) return;
  ft->dwLowDateTime = DWORD(t);
  ft->dwHighDateTime = DWORD(t >> 32);
}

// Opens a folder for CreateFileImpl. The object is not entered in the share table, so a folder
// handle takes no part in ShareConflict, and Close() skips the unregister for it. Share mode and
// delete-on-close are not carried over either.
HANDLE OpenDirectoryHandle(const Resolved& r, DWORD access) {
  int fd = ::open(r.host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    SetLastError(ErrnoToWin32(errno));
    return INVALID_HANDLE_VALUE;
  }
  auto f = std::make_shared<FileObject>();
  f->fd = fd;
  f->isDir = true;
  f->access = access;
  f->entry.host = r.host;
  SetLastError(ERROR_SUCCESS);
  return InsertHandle(f);
}

}  // namespace

namespace {

// A file just opened whose sharing check passed: its handle.
HANDLE AdoptFile(int fd, const struct stat& st, std::string host, DWORD access, DWORD share, DWORD flags) {
  auto f = std::make_shared<FileObject>();
  f->fd = fd;
  f->regular = S_ISREG(st.st_mode);
  f->access = access;
  // FILE_APPEND_DATA alone gives true; together with FILE_WRITE_DATA or GENERIC_WRITE the handle
  // may write anywhere and the result is false.
  f->appendOnly = (access & FILE_APPEND_DATA) && !(access & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA));
  f->deleteOnClose = flags & FILE_FLAG_DELETE_ON_CLOSE;
  f->entry.dev = uint64_t(st.st_dev);
  f->entry.ino = uint64_t(st.st_ino);
  f->entry.access = access;
  f->entry.share = share;
  f->entry.host = std::move(host);
  RegisterOpen(&f->entry);
  return InsertHandle(f);
}

// A host file opened for reading and examined: its descriptor, or -1.
int OpenExamined(const std::string& host, struct stat* st) {
  const int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0 && ::fstat(fd, st) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// An existing file opened for reading by a text read before, where it is as
// spelt: one open of the host path in place of a stat and then the open. A
// file that is not there (renamed, removed, in another case), a folder and
// any failure take the whole resolve instead, which answers as before.
bool OpenKnownForReading(const WCHAR* name, DWORD access, DWORD share, DWORD disposition, DWORD flags,
                         HANDLE* out) {
  // Only a plain open of an existing file qualifies. Creating, truncating, writing and deleting
  // need the attribute and existence checks of the long way, and a trailing separator has its own
  // errors there.
  if (disposition != OPEN_EXISTING || WantsWrite(access) || WantsDelete(access) || EndsWithSep(name)) return false;
  const auto host = KnownHostPath(name);
  if (!host) return false;
  std::lock_guard<std::recursive_mutex> g(Lock());
  struct stat st;
  const int fd = OpenExamined(*host, &st);
  if (fd < 0 || S_ISDIR(st.st_mode)) {
    if (fd >= 0) ::close(fd);
    return false;
  }
  // A sharing conflict is a final answer: the file exists and was identified by device and inode,
  // so the full resolve would only find the same conflict.
  if (ShareConflict(uint64_t(st.st_dev), uint64_t(st.st_ino), access, share)) {
    ::close(fd);
    SetLastError(ERROR_SHARING_VIOLATION);
    *out = INVALID_HANDLE_VALUE;
    return true;
  }
  *out = AdoptFile(fd, st, *host, access, share, flags);
  SetLastError(ERROR_SUCCESS);
  return true;
}

}  // namespace

// Reads a whole file without making a handle. False means the short way does not apply and the
// caller must open the file in the usual way; true means it is answered, by the bytes or by a
// non-zero *error with the bytes emptied. Any path fault that is set turns the short way off,
// since no TakeFault call is made here.
bool ReadKnownWhole(const WCHAR* name, std::string* bytes, DWORD* error) {
  if (!name || EndsWithSep(name) || Faults().count.load(std::memory_order_acquire) != 0) return false;
  const auto host = KnownHostPath(name);
  if (!host) return false;
  // No entry is registered for this read, so the lock is held until the last byte is in; an open
  // or delete through these calls cannot come between the share check and the read.
  std::lock_guard<std::recursive_mutex> g(Lock());
  struct stat st;
  const int fd = OpenExamined(*host, &st);
  if (fd < 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) ::close(fd);
    return false;
  }
  *error = 0;
  // Full sharing is offered because this read refuses nothing to others; what remains to be tested
  // is whether the handles already open let it read.
  constexpr DWORD kAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  if (ShareConflict(uint64_t(st.st_dev), uint64_t(st.st_ino), GENERIC_READ, kAll)) {
    ::close(fd);
    *error = ERROR_SHARING_VIOLATION;
    return true;
  }
  // Read to its end, which may lie past the size just taken.
  bytes->resize(size_t(st.st_size) + 1);
  size_t done = 0;
  for (;;) {
    if (done == bytes->size()) bytes->resize(bytes->size() * 2);
    const ssize_t n = ::read(fd, bytes->data() + done, bytes->size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = ErrnoToWin32(errno);
      break;
    }
    if (n == 0) break;
    done += size_t(n);
  }
  // Cuts the spare room off again; after a failed read nothing partial is handed out.
  bytes->resize(*error ? 0 : done);
  ::close(fd);
  return true;
}

// The one way to open a file, used by CreateFileW and GetTempFileNameW. The checks run from path
// to existence, attributes and sharing, and their order decides which error a caller sees when
// several apply. Success also sets the last error, to ERROR_ALREADY_EXISTS or ERROR_SUCCESS.
HANDLE CreateFileImpl(const WCHAR* name, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
  if (!name) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  // The five dispositions are consecutive numbers from CREATE_NEW to TRUNCATE_EXISTING, so a range
  // test covers them.
  if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  if (HANDLE known; OpenKnownForReading(name, access, share, disposition, flags, &known)) return known;
  Resolved r;
  DWORD err;
  if (!Resolve(name, &r, &err)) {
    SetLastError(err);
    return INVALID_HANDLE_VALUE;
  }
  // Held to the end of the function, so the share check, the truncation and the registration in
  // AdoptFile form one step for other callers of this layer.
  std::lock_guard<std::recursive_mutex> g(Lock());
  // A folder gives a handle only with FILE_FLAG_BACKUP_SEMANTICS and a disposition that would
  // neither create nor empty it; otherwise access is denied.
  if (r.exists && r.isDir) {
    if ((flags & FILE_FLAG_BACKUP_SEMANTICS) && (disposition == OPEN_EXISTING || disposition == OPEN_ALWAYS))
      return OpenDirectoryHandle(r, access);
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  if (!r.parentOk) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  // Existing folders were dealt with above, so a trailing separator here names either a file as if
  // it were a folder or something that does not exist.
  if (EndsWithSep(name)) {
    SetLastError(r.exists ? ERROR_PATH_NOT_FOUND : ERROR_INVALID_NAME);
    return INVALID_HANDLE_VALUE;
  }
  const bool write = WantsWrite(access);
  if (r.exists && disposition == CREATE_NEW) {
    SetLastError(ERROR_FILE_EXISTS);
    return INVALID_HANDLE_VALUE;
  }
  if (!r.exists && (disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  // FILE_APPEND_DATA is not enough for truncating, because emptying a file changes bytes already
  // in it.
  if (disposition == TRUNCATE_EXISTING && !(access & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  // CREATE_ALWAYS on a missing file is an ordinary creation, so truncate stays false and the steps
  // for an existing file are skipped.
  const bool truncate = r.exists && (disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING);
  // Only a change can meet the read-only attribute: a plain open for reading
  // skips the attribute store (two path lookups).
  if (r.exists && (write || WantsDelete(access) || truncate) &&
      (QueryInfo(r.host).attrs & FILE_ATTRIBUTE_READONLY)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  const bool read = WantsRead(access);
  // With neither read nor write access asked for, for example when only attributes are wanted, the
  // host file is still opened read-only; ReadFile refuses by the stored access.
  int mode = read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;
  // ftruncate needs a descriptor open for writing. CREATE_ALWAYS with GENERIC_READ alone is
  // allowed, so the host file is opened for both while the handle keeps its read access only.
  if (truncate && !write) mode = O_RDWR;
  // O_EXCL makes the open fail if the file appeared after the resolve, and the caller gets
  // ERROR_FILE_EXISTS instead of a file it believes it has just created.
  int oflags = mode | O_CLOEXEC | (r.exists ? 0 : O_CREAT | O_EXCL);
  int fd = ::open(r.host.c_str(), oflags, 0666);
  if (fd < 0) {
    SetLastError(ErrnoToWin32(errno));
    return INVALID_HANDLE_VALUE;
  }
  // The sharing check takes the identity of the file just opened, before
  // anything is truncated: opening alone changes nothing, and the file
  // cannot be swapped between the check and the open.
  struct stat st;
  ::fstat(fd, &st);
  // Truncating counts as writing even when the caller asked only to read, so a handle that does
  // not share writing blocks it. A newly created file has no earlier handles and needs no check.
  if (r.exists &&
      ShareConflict(uint64_t(st.st_dev), uint64_t(st.st_ino), access | (truncate ? GENERIC_WRITE : 0), share)) {
    ::close(fd);
    SetLastError(ERROR_SHARING_VIOLATION);
    return INVALID_HANDLE_VALUE;
  }
  if (truncate && ::ftruncate(fd, 0) != 0) {
    // The error is taken before the close, which may change errno.
    DWORD e = ErrnoToWin32(errno);
    ::close(fd);
    SetLastError(e);
    return INVALID_HANDLE_VALUE;
  }
  HANDLE h = AdoptFile(fd, st, r.host, access, share, flags);
  // The low 16 bits hold the attributes and the high ones the FILE_FLAG values.
  // FILE_ATTRIBUTE_NORMAL (0x80) becomes 0xA0 with the archive bit (0x20) added.
  DWORD newAttrs = (flags & 0xFFFF) | FILE_ATTRIBUTE_ARCHIVE;
  if (!r.exists) {
    NoteCreated(r.host, newAttrs);
  } else if (truncate) {
    // CREATE_ALWAYS replaces the attributes with those passed in; TRUNCATE_EXISTING empties the
    // file and leaves them as they were.
    if (disposition == CREATE_ALWAYS) NoteAttributes(r.host, newAttrs);
    NoteWritten(r.host, Now(), false);
    FlushMeta();
  }
  // The handle is valid in both cases. Callers that create or open tell the two outcomes apart by
  // this last error, so nothing after this line may set it again.
  SetLastError(r.exists && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS) ? ERROR_ALREADY_EXISTS
                                                                                       : ERROR_SUCCESS);
  return h;
}

}  // namespace Stand::Files

using namespace Stand;
using namespace Stand::Files;

namespace Stand {

// The path is resolved once, now, and the fault is stored under its host form; any spelling that
// resolves to the same host path meets it. Returns false only when the path cannot be resolved.
bool InjectFileFault(std::u16string_view windowsPath, const FileFault& fault) {
  Files::Resolved r;
  DWORD err;
  if (!Files::Resolve(windowsPath, &r, &err)) return false;
  FaultState& fs = Faults();
  std::lock_guard<std::mutex> g(fs.lock);
  fs.byPath.push_back({r.host, fault});
  fs.Counted();
  return true;
}

// The fault dies with the file object. The flag is stored after the push, so a close that sees it
// set also finds the fault once it has the mutex.
bool InjectHandleFault(HANDLE file, const FileFault& fault) {
  auto f = LookupHandleAs<FileObject>(file);
  if (!f) return false;
  std::lock_guard<std::mutex> g(f->m);
  f->faults.push_back(fault);
  f->faulted.store(true, std::memory_order_release);
  return true;
}

// Clears the path faults only; faults put on a handle stay until they are used or the object goes.
void ClearFileFaults() {
  FaultState& fs = Faults();
  std::lock_guard<std::mutex> g(fs.lock);
  fs.byPath.clear();
  fs.Counted();
}

}  // namespace Stand

extern "C" HANDLE CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                              LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                              DWORD dwFlagsAndAttributes, HANDLE hTemplateFile) {
  return CreateFileImpl(lpFileName, dwDesiredAccess, dwShareMode, dwCreationDisposition, dwFlagsAndAttributes);
}

// Reads from the handle's position, or from the overlapped offset when one is given. The call
// always completes before it returns, and reaching the end is success: TRUE with fewer bytes, or
// with 0.
extern "C" BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
                         LPOVERLAPPED lpOverlapped) {
  // Cleared before any check, so each failure below leaves the count at 0.
  if (lpNumberOfBytesRead) *lpNumberOfBytesRead = 0;
  auto f = FileFromHandle(hFile);
  if (!f) return FALSE;
  if (f->isDir) {
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
  }
  if (!WantsRead(f->access)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (!lpBuffer && nNumberOfBytesToRead) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  // Held for the whole read, so two threads sharing a handle get consecutive pieces and not the
  // same bytes twice.
  std::lock_guard<std::mutex> g(f->m);
  FileFault fault;
  if (TakeFault(*f, true, &fault)) {
    SetLastError(fault.error);
    return FALSE;
  }
  uint64_t pos = lpOverlapped ? Join(lpOverlapped->u.s.OffsetHigh, lpOverlapped->u.s.Offset) : f->pos;
  DWORD done = 0;
  auto* p = static_cast<char*>(lpBuffer);
  while (done < nNumberOfBytesToRead) {
    ssize_t n = ::pread(f->fd, p + done, nNumberOfBytesToRead - done, off_t(pos + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      SetLastError(ErrnoToWin32(errno));
      return FALSE;
    }
    if (n == 0) break;
    done += DWORD(n);
    // A regular file gives less only where it ends: asking again would find
    // nothing (a file read whole costs one call, not two).
    if (f->regular && done < nNumberOfBytesToRead) break;
  }
  // The position moves after an overlapped read too: offset 100 and 20 bytes read leave it at 120.
  f->pos = pos + done;
  if (lpOverlapped) lpOverlapped->InternalHigh = done;
  if (lpNumberOfBytesRead) *lpNumberOfBytesRead = done;
  return TRUE;
}

// Writes at the handle's position, the overlapped offset or, for an append-only handle, the end of
// the file. Faults are applied after the position is settled, because the disk-full limit is
// compared with where the write would end.
extern "C" BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
                          LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped) {
  if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = 0;
  auto f = FileFromHandle(hFile);
  if (!f) return FALSE;
  if (f->isDir || !WantsWrite(f->access)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (!lpBuffer && nNumberOfBytesToWrite) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  // Returns before TakeFault, so an empty write uses up no one-shot fault and moves no time.
  if (nNumberOfBytesToWrite == 0) return TRUE;
  std::lock_guard<std::mutex> g(f->m);
  uint64_t pos = lpOverlapped ? Join(lpOverlapped->u.s.OffsetHigh, lpOverlapped->u.s.Offset) : f->pos;
  if (f->appendOnly) {
    struct stat st;
    // The end is measured afresh for each write, since other handles may have lengthened the file
    // since the last one. If fstat fails, the position chosen above is used.
    pos = ::fstat(f->fd, &st) == 0 ? uint64_t(st.st_size) : pos;
  }
  DWORD count = nNumberOfBytesToWrite;
  FileFault fault;
  if (TakeFault(*f, false, &fault)) {
    switch (fault.kind) {
      case FileFaultKind::FailOnce: SetLastError(fault.error); return FALSE;
      // A short write succeeds with fewer bytes: 100 asked for and a fault of 30 write 30, return
      // TRUE and report 30, so the caller must look at the count.
      case FileFaultKind::ShortWrite: count = std::min(count, fault.bytes); break;
      case FileFaultKind::DiskFull:
        // The whole write is refused if it would end beyond the limit. With a limit of 100 and
        // position 90, 10 bytes end at 100 and pass; 20 bytes end at 110 and fail with nothing
        // written.
        if (pos + count > fault.sizeLimit) {
          SetLastError(ERROR_DISK_FULL);
          return FALSE;
        }
        break;
    }
  }
  DWORD done = 0;
  auto* p = static_cast<const char*>(lpBuffer);
  while (done < count) {
    ssize_t n = ::pwrite(f->fd, p + done, count - done, off_t(pos + done));
    if (n < 0 && errno == EINTR) continue;
    // A write that takes no bytes and gives no error is treated as a full disk; trying again could
    // loop for ever. Bytes written before the failure stay in the file, so the position, the count
    // and the write time are brought up to date before FALSE is returned.
    if (n <= 0) {
      DWORD e = n < 0 ? ErrnoToWin32(errno) : ERROR_DISK_FULL;
      f->pos = pos + done;
      if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = done;
      NoteWritten(f->entry.host, Now(), f->keepTimes);
      SetLastError(e);
      return FALSE;
    }
    done += DWORD(n);
  }
  f->pos = pos + done;
  if (lpOverlapped) lpOverlapped->InternalHigh = done;
  if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = done;
  NoteWritten(f->entry.host, Now(), f->keepTimes);
  return TRUE;
}

namespace {

// The shared seek of SetFilePointer and SetFilePointerEx. The target may lie beyond the end of the
// file: the file does not grow until something is written there or SetEndOfFile is called. On
// failure the position is unchanged and *result is not set.
bool MovePointer(HANDLE hFile, int64_t distance, DWORD method, uint64_t* result) {
  auto f = FileFromHandle(hFile);
  if (!f) return false;
  std::lock_guard<std::mutex> g(f->m);
  int64_t base;
  switch (method) {
    case FILE_BEGIN: base = 0; break;
    case FILE_CURRENT: base = int64_t(f->pos); break;
    case FILE_END: {
      struct stat st;
      if (::fstat(f->fd, &st) != 0) {
        SetLastError(ErrnoToWin32(errno));
        return false;
      }
      base = int64_t(st.st_size);
      break;
    }
    default: SetLastError(ERROR_INVALID_PARAMETER); return false;
  }
  int64_t target = base + distance;
  // From position 10, a distance of -10 gives 0 and is accepted; -11 gives -1 and is refused.
  if (target < 0) {
    SetLastError(ERROR_NEGATIVE_SEEK);
    return false;
  }
  f->pos = uint64_t(target);
  *result = f->pos;
  return true;
}

// The shared size query. A folder reports 0, whatever size the host gives its directory.
bool FileSize(HANDLE hFile, uint64_t* size) {
  auto f = FileFromHandle(hFile);
  if (!f) return false;
  struct stat st;
  if (::fstat(f->fd, &st) != 0) {
    SetLastError(ErrnoToWin32(errno));
    return false;
  }
  *size = f->isDir ? 0 : uint64_t(st.st_size);
  return true;
}

}  // namespace

extern "C" DWORD SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh, DWORD dwMoveMethod) {
  // With a high part, the two halves form one signed 64-bit distance: high -1 and low -10 join to
  // 0xFFFFFFFFFFFFFFF6, which is -10. The casts to unsigned keep the sign of the low part from
  // spilling into the high one. Without a high part the low one is sign-extended by itself.
  int64_t distance = lpDistanceToMoveHigh ? int64_t((uint64_t(uint32_t(*lpDistanceToMoveHigh)) << 32) |
                                                    uint32_t(lDistanceToMove))
                                          : int64_t(lDistanceToMove);
  uint64_t result;
  if (!MovePointer(hFile, distance, dwMoveMethod, &result)) return INVALID_SET_FILE_POINTER;
  if (!lpDistanceToMoveHigh && result > 0xFFFFFFFFull) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  if (lpDistanceToMoveHigh) *lpDistanceToMoveHigh = LONG(result >> 32);
  // A valid position whose low half is 0xFFFFFFFF looks the same as the failure value. Clearing
  // the last error lets the caller see that it succeeded.
  if (DWORD(result) == INVALID_SET_FILE_POINTER) SetLastError(ERROR_SUCCESS);
  return DWORD(result);
}

extern "C" BOOL SetFilePointerEx(HANDLE hFile, LARGE_INTEGER liDistanceToMove, PLARGE_INTEGER lpNewFilePointer,
                                 DWORD dwMoveMethod) {
  uint64_t result;
  if (!MovePointer(hFile, liDistanceToMove.QuadPart, dwMoveMethod, &result)) return FALSE;
  if (lpNewFilePointer) lpNewFilePointer->QuadPart = LONGLONG(result);
  return TRUE;
}

extern "C" DWORD GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) {
  uint64_t size;
  if (!FileSize(hFile, &size)) return INVALID_FILE_SIZE;
  if (lpFileSizeHigh) *lpFileSizeHigh = DWORD(size >> 32);
  // The same ambiguity as in SetFilePointer: a size with a low half of 0xFFFFFFFF is told from
  // failure by the cleared last error.
  if (DWORD(size) == INVALID_FILE_SIZE) SetLastError(ERROR_SUCCESS);
  return DWORD(size);
}

extern "C" BOOL GetFileSizeEx(HANDLE hFile, PLARGE_INTEGER lpFileSize) {
  uint64_t size;
  if (!lpFileSize) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!FileSize(hFile, &size)) return FALSE;
  lpFileSize->QuadPart = LONGLONG(size);
  return TRUE;
}

extern "C" BOOL SetEndOfFile(HANDLE hFile) {
  auto f = FileFromHandle(hFile);
  if (!f) return FALSE;
  if (f->isDir || !WantsWrite(f->access)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  std::lock_guard<std::mutex> g(f->m);
  // Cuts or lengthens the file to the current position, which itself does not move; in a file of
  // 100 bytes with the position at 40, 40 bytes remain.
  if (::ftruncate(f->fd, off_t(f->pos)) != 0) {
    SetLastError(ErrnoToWin32(errno));
    return FALSE;
  }
  NoteWritten(f->entry.host, Now(), f->keepTimes);
  return TRUE;
}

extern "C" BOOL FlushFileBuffers(HANDLE hFile) {
  auto f = FileFromHandle(hFile);
  if (!f) return FALSE;
  if (!WantsWrite(f->access)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // The bytes are in the host's page cache already; only our sidecar waits.
  FlushMeta();
  return TRUE;
}

extern "C" BOOL GetFileTime(HANDLE hFile, LPFILETIME lpCreationTime, LPFILETIME lpLastAccessTime,
                            LPFILETIME lpLastWriteTime) {
  auto f = FileFromHandle(hFile);
  if (!f) return FALSE;
  Info info = QueryInfo(f->entry.host);
  SplitTime(info.creation, lpCreationTime);
  SplitTime(info.access, lpLastAccessTime);
  SplitTime(info.write, lpLastWriteTime);
  return TRUE;
}

namespace {

// The metadata of the file a handle holds, from its descriptor's own answer
// (no second look up of its path).
Info HandleInfo(const FileObject& f, const struct stat& st) {
  Resolved r;
  r.host = f.entry.host;
  r.statted = true;
  r.st = st;
  return QueryInfo(r);
}

}  // namespace

// The volume serial and file index are the host's device and inode: a file
// written in place keeps them, a copy or a file renamed over it does not.
extern "C" BOOL GetFileInformationByHandle(HANDLE hFile, LPBY_HANDLE_FILE_INFORMATION lpFileInformation) {
  auto f = FileFromHandle(hFile);
  if (!f) return FALSE;
  struct stat st;
  // The null test comes first and stops the fstat, so errno is used only when fstat was really
  // called.
  if (!lpFileInformation || ::fstat(f->fd, &st) != 0) {
    SetLastError(lpFileInformation ? ErrnoToWin32(errno) : DWORD(ERROR_INVALID_PARAMETER));
    return FALSE;
  }
  Info info = HandleInfo(*f, st);
  const uint64_t size = f->isDir ? 0 : uint64_t(st.st_size);
  const uint64_t device = uint64_t(st.st_dev), index = uint64_t(st.st_ino);
  BY_HANDLE_FILE_INFORMATION& out = *lpFileInformation;
  out.dwFileAttributes = info.attrs;
  SplitTime(info.creation, &out.ftCreationTime);
  SplitTime(info.access, &out.ftLastAccessTime);
  SplitTime(info.write, &out.ftLastWriteTime);
  // The 64-bit device number is folded into 32 bits, so bits of the high half still count:
  // 0x100000803 gives 0x803 ^ 1 = 0x802.
  out.dwVolumeSerialNumber = DWORD(device ^ (device >> 32));
  out.nFileSizeHigh = DWORD(size >> 32);
  out.nFileSizeLow = DWORD(size);
  out.nNumberOfLinks = DWORD(st.st_nlink);
  out.nFileIndexHigh = DWORD(index >> 32);
  out.nFileIndexLow = DWORD(index);
  return TRUE;
}

// The change time is the host's (to the 100 ns): every write and every change
// of the host's metadata moves it, later than any value read before it.
extern "C" BOOL GetFileInformationByHandleEx(HANDLE hFile, FILE_INFO_BY_HANDLE_CLASS FileInformationClass,
                                             LPVOID lpFileInformation, DWORD dwBufferSize) {
  auto f = FileFromHandle(hFile);
  if (!f) return FALSE;
  // FileBasicInfo is the one class answered here; any other gets the same error as a null buffer.
  if (FileInformationClass != FileBasicInfo || !lpFileInformation) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (dwBufferSize < sizeof(FILE_BASIC_INFO)) {
    SetLastError(ERROR_BAD_LENGTH);
    return FALSE;
  }
  struct stat st;
  if (::fstat(f->fd, &st) != 0) {
    SetLastError(ErrnoToWin32(errno));
    return FALSE;
  }
  Info info = HandleInfo(*f, st);
  // Both parts are counted in 100 ns steps and added to the FILETIME value of the Unix epoch: 1 s
  // and 250 ns add 10000000 + 2, the odd 50 ns being dropped.
  const int64_t change = int64_t(116444736000000000LL) + int64_t(st.st_ctim.tv_sec) * 10000000 +
                         st.st_ctim.tv_nsec / 100;
  auto* out = static_cast<FILE_BASIC_INFO*>(lpFileInformation);
  out->CreationTime.QuadPart = LONGLONG(info.creation);
  out->LastAccessTime.QuadPart = LONGLONG(info.access);
  out->LastWriteTime.QuadPart = LONGLONG(info.write);
  // A host time before the start of FILETIME would come out negative and is reported as 0.
  out->ChangeTime.QuadPart = change < 0 ? 0 : change;
  out->FileAttributes = info.attrs;
  return TRUE;
}

extern "C" BOOL SetFileTime(HANDLE hFile, const FILETIME* lpCreationTime, const FILETIME* lpLastAccessTime,
                            const FILETIME* lpLastWriteTime) {
  auto f = FileFromHandle(hFile);
  if (!f) return FALSE;
  if (!(f->access & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_ATTRIBUTES))) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // NULL or zero leaves a time alone; all ones stops this handle's writes
  // from moving it, as does setting it.
  uint64_t values[3];
  // The pointers refer into values, and one that stays null tells NoteTimes that no new time was
  // given for that place.
  const uint64_t* use[3] = {nullptr, nullptr, nullptr};
  const FILETIME* in[3] = {lpCreationTime, lpLastAccessTime, lpLastWriteTime};
  for (int i = 0; i < 3; ++i) {
    if (!in[i]) continue;
    uint64_t v = Join(in[i]->dwHighDateTime, in[i]->dwLowDateTime);
    if (v == 0) continue;
    // Index 0 is the creation time, which writing does not move, so only a given access or write
    // time sets keepTimes. This stands before the all-ones test because that value asks for just
    // this effect and sets no time.
    if (i > 0) f->keepTimes = true;
    if (v == ~0ull) continue;
    values[i] = v;
    use[i] = &values[i];
  }
  NoteTimes(f->entry.host, use[0], use[1], use[2]);
  return TRUE;
}

// The read-only attribute and handles that do not share deletion block the delete. If all open
// handles share it, the name goes at once, while the host keeps the contents until the last
// descriptor is closed.
extern "C" BOOL DeleteFileW(LPCWSTR lpFileName) {
  if (!lpFileName) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  Resolved r;
  if (!ResolveExisting(lpFileName, &r)) return FALSE;
  std::lock_guard<std::recursive_mutex> g(Lock());
  if (r.isDir || (QueryInfo(r.host).attrs & FILE_ATTRIBUTE_READONLY)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (OpenWithoutShareDelete(r.host)) {
    SetLastError(ERROR_SHARING_VIOLATION);
    return FALSE;
  }
  if (::unlink(r.host.c_str()) != 0) {
    SetLastError(ErrnoToWin32(errno));
    return FALSE;
  }
  ForgetMeta(r.host);
  ForgetTarget(lpFileName);
  return TRUE;
}

namespace {

// The metadata of an existing path, else false with the last error set. A
// text read before, where it is as spelt, takes one stat of its host path
// and nothing of the resolve's copies; anything else takes the resolve,
// which answers as before.
bool QueryExisting(const WCHAR* name, Info* info) {
  // A failed stat is not reported from here: the file may exist under another case, so the resolve
  // decides and sets the error.
  if (const auto host = KnownHostPath(name)) {
    struct stat st;
    if (::stat(host->c_str(), &st) == 0) {
      *info = QueryInfo(*host, st);
      return true;
    }
  }
  Resolved r;
  if (!ResolveExisting(name, &r)) return false;
  *info = QueryInfo(r);
  return true;
}

}  // namespace

extern "C" DWORD GetFileAttributesW(LPCWSTR lpFileName) {
  if (!lpFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_FILE_ATTRIBUTES;
  }
  Info info;
  if (!QueryExisting(lpFileName, &info)) return INVALID_FILE_ATTRIBUTES;
  return info.attrs;
}

extern "C" BOOL GetFileAttributesExW(LPCWSTR lpFileName, GET_FILEEX_INFO_LEVELS fInfoLevelId,
                                     LPVOID lpFileInformation) {
  if (!lpFileName || fInfoLevelId != GetFileExInfoStandard || !lpFileInformation) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Info info;
  if (!QueryExisting(lpFileName, &info)) return FALSE;
  auto* out = static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(lpFileInformation);
  out->dwFileAttributes = info.attrs;
  SplitTime(info.creation, &out->ftCreationTime);
  SplitTime(info.access, &out->ftLastAccessTime);
  SplitTime(info.write, &out->ftLastWriteTime);
  out->nFileSizeHigh = DWORD(info.size >> 32);
  out->nFileSizeLow = DWORD(info.size);
  return TRUE;
}

extern "C" BOOL SetFileAttributesW(LPCWSTR lpFileName, DWORD dwFileAttributes) {
  if (!lpFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Resolved r;
  if (!ResolveExisting(lpFileName, &r)) return FALSE;
  NoteAttributes(r.host, dwFileAttributes);
  return TRUE;
}

extern "C" BOOL CreateDirectoryW(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes) {
  if (!lpPathName) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  Resolved r;
  DWORD err;
  if (!Resolve(lpPathName, &r, &err)) {
    SetLastError(err);
    return FALSE;
  }
  if (r.exists) {
    SetLastError(ERROR_ALREADY_EXISTS);
    return FALSE;
  }
  if (!r.parentOk) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  if (::mkdir(r.host.c_str(), 0777) != 0) {
    // Checked apart from ErrnoToWin32, which turns EEXIST into ERROR_FILE_EXISTS; a folder that
    // appeared after the resolve must give the same code as one found by it.
    SetLastError(errno == EEXIST ? ERROR_ALREADY_EXISTS : ErrnoToWin32(errno));
    return FALSE;
  }
  NoteCreated(r.host, 0);
  return TRUE;
}

// Makes the folder and every missing parent. The result is the return value itself, an error code
// or ERROR_SUCCESS. If a level fails, the ones made before it stay.
extern "C" int SHCreateDirectoryExW(HWND hwnd, LPCWSTR pszPath, const SECURITY_ATTRIBUTES* psa) {
  if (!pszPath || PathIsRelativeW(pszPath)) return 161;  // ERROR_BAD_PATHNAME
  NormPath n;
  DWORD err;
  if (!Normalize(pszPath, &n, &err)) return int(err);
  Resolved r;
  if (!ResolveNorm(n, &r, &err)) return int(err);
  if (r.exists) return r.isDir ? ERROR_ALREADY_EXISTS : ERROR_FILE_EXISTS;
  NormPath part = n;
  // Walks the growing prefixes: for a path with parts a, b, c it tries a, then a\b, then a\b\c.
  // Each is resolved anew, because its host path depends on the levels just made. Existing folders
  // are passed over; a file in the way ends the walk.
  for (size_t i = 1; i <= n.comps.size(); ++i) {
    part.comps.assign(n.comps.begin(), n.comps.begin() + i);
    Resolved step;
    if (!ResolveNorm(part, &step, &err)) return int(err);
    if (step.exists) {
      if (!step.isDir) return ERROR_PATH_NOT_FOUND;
      continue;
    }
    if (::mkdir(step.host.c_str(), 0777) != 0) return int(ErrnoToWin32(errno));
    NoteCreated(step.host, 0);
  }
  return ERROR_SUCCESS;
}

extern "C" BOOL RemoveDirectoryW(LPCWSTR lpPathName) {
  if (!lpPathName) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  Resolved r;
  if (!ResolveExisting(lpPathName, &r)) return FALSE;
  if (!r.isDir) {
    SetLastError(ERROR_DIRECTORY);
    return FALSE;
  }
  std::lock_guard<std::recursive_mutex> g(Lock());
  if (r.isRoot || (QueryInfo(r.host).attrs & FILE_ATTRIBUTE_READONLY)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  WCHAR cwd[MAX_PATH + 1];
  std::string cwdHost;
  DWORD err;
  // The current directory and each folder above it cannot be removed. The added slash keeps the
  // comparison to whole names: with r.host as /x/a, /x/a/b is inside it and /x/ab is not.
  if (GetCurrentDirectoryW(MAX_PATH + 1, cwd) <= MAX_PATH && ToHostPath(cwd, &cwdHost, &err) &&
      (cwdHost == r.host || cwdHost.rfind(r.host + "/", 0) == 0)) {
    SetLastError(ERROR_SHARING_VIOLATION);
    return FALSE;
  }
  if (::rmdir(r.host.c_str()) != 0) {
    // A host may report a folder that is not empty as EEXIST instead of ENOTEMPTY; both must come
    // out as ERROR_DIR_NOT_EMPTY.
    SetLastError(errno == EEXIST ? ERROR_DIR_NOT_EMPTY : ErrnoToWin32(errno));
    return FALSE;
  }
  ForgetMeta(r.host);
  return TRUE;
}

// ---- Copy and move -----------------------------------------------------------

extern "C" BOOL CopyFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, BOOL bFailIfExists) {
  if (!lpExistingFileName || !lpNewFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Resolved src, dst;
  DWORD err;
  if (!Resolve(lpExistingFileName, &src, &err) || !Resolve(lpNewFileName, &dst, &err)) {
    SetLastError(err);
    return FALSE;
  }
  if (!src.exists) {
    SetLastError(MissingError(src));
    return FALSE;
  }
  if (src.isDir) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (!dst.parentOk) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  std::lock_guard<std::recursive_mutex> g(Lock());
  // Read before any byte is copied, so the attributes and times applied at the end are those the
  // source had at the start.
  Info from = QueryInfo(src.host);
  struct stat sst, dstst;
  if (::stat(src.host.c_str(), &sst) != 0) {
    SetLastError(ErrnoToWin32(errno));
    return FALSE;
  }
  if (dst.exists) {
    if (bFailIfExists) {
      SetLastError(ERROR_FILE_EXISTS);
      return FALSE;
    }
    if (dst.isDir || (QueryInfo(dst.host).attrs & FILE_ATTRIBUTE_READONLY)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    // Source and target are compared by device and inode, not by name, since two spellings or hard
    // links may lead to one file; opening it with O_TRUNC below would empty the source before it
    // was read.
    if (::stat(dst.host.c_str(), &dstst) == 0 &&
        ((dstst.st_ino == sst.st_ino && dstst.st_dev == sst.st_dev) ||
         ShareConflict(uint64_t(dstst.st_dev), uint64_t(dstst.st_ino), GENERIC_WRITE, 0))) {
      SetLastError(ERROR_SHARING_VIOLATION);
      return FALSE;
    }
  }
  // The copy acts as a reader that lets others only read, so a source that is open for writing
  // elsewhere counts as a conflict.
  if (ShareConflict(uint64_t(sst.st_dev), uint64_t(sst.st_ino), GENERIC_READ, FILE_SHARE_READ)) {
    SetLastError(ERROR_SHARING_VIOLATION);
    return FALSE;
  }
  int in = ::open(src.host.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    SetLastError(ErrnoToWin32(errno));
    return FALSE;
  }
  // An existing target is emptied and written in place, so it keeps its inode. No share entry is
  // made for either descriptor; the lock held above keeps other opens out meanwhile.
  int out = ::open(dst.host.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (out < 0) {
    DWORD e = ErrnoToWin32(errno);
    ::close(in);
    SetLastError(e);
    return FALSE;
  }
  char buf[65536];
  DWORD failure = 0;
  for (;;) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      failure = ErrnoToWin32(errno);
      break;
    }
    if (n == 0) break;
    // One write may take only part of the buffer, so it goes on from where it stopped. The break
    // on an error leaves this inner loop only; the test after it ends the outer one.
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(out, buf + done, size_t(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        failure = w < 0 ? ErrnoToWin32(errno) : ERROR_DISK_FULL;
        break;
      }
      done += w;
    }
    if (failure) break;
  }
  ::close(in);
  ::close(out);
  // A failed copy leaves no half-written target. What an existing target held was already gone
  // when it was opened, so it is removed as well.
  if (failure) {
    ::unlink(dst.host.c_str());
    ForgetMeta(dst.host);
    SetLastError(failure);
    return FALSE;
  }
  // The copy keeps the source's attributes and last-write time.
  if (!dst.exists) NoteCreated(dst.host, from.attrs | FILE_ATTRIBUTE_ARCHIVE);
  // FILE_ATTRIBUTE_NORMAL is meaningful only by itself, so it goes when the archive bit comes in:
  // 0x80 becomes 0x20. An existing target takes on these attributes too.
  NoteAttributes(dst.host, (from.attrs & ~FILE_ATTRIBUTE_NORMAL) | FILE_ATTRIBUTE_ARCHIVE);
  uint64_t now = Now();
  // A null creation time leaves the target's own in place; the access time is the moment of the
  // copy.
  NoteTimes(dst.host, nullptr, &now, &from.write);
  return TRUE;
}

extern "C" BOOL MoveFileExW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, DWORD dwFlags) {
  if (!lpExistingFileName || !lpNewFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (dwFlags & MOVEFILE_DELAY_UNTIL_REBOOT) {
    SetLastError(ERROR_NOT_SUPPORTED);  // this machine never reboots
    return FALSE;
  }
  Resolved src, dst;
  DWORD err;
  if (!Resolve(lpExistingFileName, &src, &err) || !Resolve(lpNewFileName, &dst, &err)) {
    SetLastError(err);
    return FALSE;
  }
  if (!src.exists) {
    SetLastError(MissingError(src));
    return FALSE;
  }
  if (!dst.parentOk) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  std::lock_guard<std::recursive_mutex> g(Lock());
  if (src.isRoot) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // Folders and files follow different rules: a folder is refused if it is open at all, a file
  // only if some handle does not share deletion.
  if (src.isDir ? IsOpen(src.host) : OpenWithoutShareDelete(src.host)) {
    SetLastError(src.isDir ? ERROR_ACCESS_DENIED : ERROR_SHARING_VIOLATION);
    return FALSE;
  }
  std::string target = dst.host;
  if (dst.exists) {
    struct stat a, b;
    bool same = ::stat(src.host.c_str(), &a) == 0 && ::stat(dst.host.c_str(), &b) == 0 && a.st_ino == b.st_ino &&
                a.st_dev == b.st_dev;
    if (same) {
      // Same file under another spelling: a rename of the case only.
      target = dst.parentHost + "/" + ToUtf8(dst.leaf);
      if (target == src.host) return TRUE;
    } else {
      if (!(dwFlags & MOVEFILE_REPLACE_EXISTING)) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return FALSE;
      }
      // Replacing works for a file over a file only; MOVEFILE_REPLACE_EXISTING does not extend to
      // folders on either side, nor to a target that is read-only or open.
      if (dst.isDir || src.isDir || (QueryInfo(dst.host).attrs & FILE_ATTRIBUTE_READONLY) || IsOpen(dst.host)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
      }
    }
  }
  // Both paths get a closing slash so that whole names are compared: moving /r/a to /r/a/b is
  // caught, moving it to /r/ab is not.
  if (src.isDir && (target + "/").rfind(src.host + "/", 0) == 0) {
    SetLastError(ERROR_SHARING_VIOLATION);  // into itself
    return FALSE;
  }
  if (::rename(src.host.c_str(), target.c_str()) != 0) {
    SetLastError(ErrnoToWin32(errno));
    return FALSE;
  }
  // Moved only after the rename has worked, so a failed move leaves the metadata with the old
  // path.
  MoveMeta(src.host, target);
  return TRUE;
}

// MOVEFILE_REPLACE_EXISTING is not passed, so a target that is a different existing file fails
// with ERROR_ALREADY_EXISTS.
extern "C" BOOL MoveFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName) {
  return MoveFileExW(lpExistingFileName, lpNewFileName, MOVEFILE_COPY_ALLOWED);
}

// ---- Find ----------------------------------------------------------------------

namespace {

struct FindEntryData {
  std::u16string name;
  Info info;
};

// A finished list of matches, filled in by FindFirstFileW. Files made or removed later do not
// change what FindNextFileW returns; next is the index of the entry it gives out next.
struct FindObject : KernelObject {
  std::vector<FindEntryData> entries;
  size_t next = 0;
};

// Matches with * and ?, ignoring case, without recursion. star is the place of the last * and mark
// the name position up to which it has swallowed; on a mismatch it takes one more character and
// the rest is tried again. For "a*c" and "abcc", * first takes "b", the first c matches but a
// character is left over, so it takes "bc" and the last c fits. Going back to the latest * is
// enough, as an earlier one could gain nothing.
bool Match(std::u16string_view pat, std::u16string_view name) {
  size_t p = 0, n = 0, star = std::u16string_view::npos, mark = 0;
  while (n < name.size()) {
    if (p < pat.size() && (pat[p] == u'?' || Fold(pat[p]) == Fold(name[n]))) {
      ++p;
      ++n;
    } else if (p < pat.size() && pat[p] == u'*') {
      star = p++;
      mark = n;
    } else if (star != std::u16string_view::npos) {
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pat.size() && pat[p] == u'*') ++p;
  return p == pat.size();
}

// "*.*" finds every name, with or without a dot. For "readme.*" and the name "readme", the plain
// match fails for want of a dot, and the second try matches "readme." instead.
bool MatchName(std::u16string_view pat, std::u16string_view name) {
  if (pat == u"*.*") return true;
  if (Match(pat, name)) return true;
  // "name.*" also finds "name" without an extension, as DOS wildcards do.
  return pat.size() >= 2 && pat.substr(pat.size() - 2) == u".*" && Match(pat, std::u16string(name) + u".");
}

void FillFind(const FindEntryData& e, WIN32_FIND_DATAW* d) {
  std::memset(d, 0, sizeof *d);
  d->dwFileAttributes = e.info.attrs;
  SplitTime(e.info.creation, &d->ftCreationTime);
  SplitTime(e.info.access, &d->ftLastAccessTime);
  SplitTime(e.info.write, &d->ftLastWriteTime);
  d->nFileSizeHigh = DWORD(e.info.size >> 32);
  d->nFileSizeLow = DWORD(e.info.size);
  // Long names are cut to MAX_PATH - 1 characters; the zeroed structure supplies the terminator,
  // as it does for the empty short name.
  size_t n = std::min<size_t>(e.name.size(), MAX_PATH - 1);
  std::copy(e.name.begin(), e.name.begin() + n, d->cFileName);
}

}  // namespace

extern "C" HANDLE FindFirstFileW(LPCWSTR lpFileName, LPWIN32_FIND_DATAW lpFindFileData) {
  if (!lpFileName || !lpFindFileData) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::u16string spec = lpFileName;
  // Splits the text into folder and pattern. "C:\dir\*.txt" gives "C:\dir\" and "*.txt", the
  // separator staying with the folder so that "C:\*" still names the root; "C:*.txt" gives "C:"
  // and "*.txt"; a bare pattern searches the current folder.
  size_t cut = spec.find_last_of(u"\\/");
  std::u16string dir, pattern;
  if (cut != std::u16string::npos) {
    dir = spec.substr(0, cut + 1);
    pattern = spec.substr(cut + 1);
  } else if (spec.size() >= 2 && spec[1] == u':') {
    dir = spec.substr(0, 2);
    pattern = spec.substr(2);
  } else {
    dir = u".";
    pattern = spec;
  }
  while (!pattern.empty() && pattern.back() == u' ') pattern.pop_back();
  // A text that ends in a separator leaves no pattern, so "C:\dir\" finds nothing instead of
  // listing the folder.
  if (pattern.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  for (char16_t c : pattern) {
    if (c < 32 || c == u'<' || c == u'>' || c == u':' || c == u'"' || c == u'|') {
      SetLastError(ERROR_INVALID_NAME);
      return INVALID_HANDLE_VALUE;
    }
  }
  Resolved r;
  DWORD err;
  if (!Resolve(dir, &r, &err)) {
    SetLastError(err);
    return INVALID_HANDLE_VALUE;
  }
  if (!r.exists || !r.isDir) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  auto find = std::make_shared<FindObject>();
  std::vector<FindEntryData> dots;
  // A root has no "." and "..". Elsewhere they must match the pattern like any other name, and
  // both carry the metadata of the folder itself.
  if (!r.isRoot) {
    for (const char16_t* d : {u".", u".."}) {
      if (MatchName(pattern, d)) dots.push_back({d, QueryInfo(r.host)});
    }
  }
  if (DIR* dp = ::opendir(r.host.c_str())) {
    while (struct dirent* e = ::readdir(dp)) {
      std::string_view n = e->d_name;
      if (n == "." || n == "..") continue;
      std::u16string name = ToUtf16(n);
      if (!MatchName(pattern, name)) continue;
      Info info = QueryInfo(r.host + "/" + std::string(n));
      // The file may have been removed between readdir and this query; such a name is left out.
      if (!info.exists) continue;
      find->entries.push_back({std::move(name), info});
    }
    ::closedir(dp);
  }
  auto folded = [](const std::u16string& s) {
    std::u16string f = s;
    for (auto& c : f) c = Fold(c);
    return f;
  };
  // The host returns names in no fixed order, so they are sorted with case folded to give callers
  // the same sequence each time. The dot entries are put in front afterwards, so sorting cannot
  // move them.
  std::sort(find->entries.begin(), find->entries.end(),
            [&](const FindEntryData& a, const FindEntryData& b) { return folded(a.name) < folded(b.name); });
  find->entries.insert(find->entries.begin(), dots.begin(), dots.end());
  if (find->entries.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  FillFind(find->entries[0], lpFindFileData);
  // Entry 0 has just been handed out, so FindNextFileW starts with the second. The list is never
  // empty here, which the check above makes sure of.
  find->next = 1;
  SetLastError(ERROR_SUCCESS);
  return InsertHandle(find);
}

extern "C" BOOL FindNextFileW(HANDLE hFindFile, LPWIN32_FIND_DATAW lpFindFileData) {
  auto find = LookupHandleAs<FindObject>(hFindFile);
  if (!find) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!lpFindFileData) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (find->next >= find->entries.size()) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  FillFind(find->entries[find->next++], lpFindFileData);
  return TRUE;
}

extern "C" BOOL FindClose(HANDLE hFindFile) {
  // The typed lookup keeps this from closing a handle of another kind, such as an open file.
  if (!LookupHandleAs<FindObject>(hFindFile)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return CloseHandleEntry(hFindFile) ? TRUE : FALSE;
}

// ---- Temporary names -------------------------------------------------------------

extern "C" UINT GetTempFileNameW(LPCWSTR lpPathName, LPCWSTR lpPrefixString, UINT uUnique, LPWSTR lpTempFileName) {
  if (!lpPathName || !lpTempFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  Resolved r;
  DWORD err;
  if (!Resolve(lpPathName, &r, &err)) {
    SetLastError(err);
    return 0;
  }
  if (!r.exists || !r.isDir) {
    SetLastError(ERROR_DIRECTORY);
    return 0;
  }
  std::u16string base = lpPathName;
  if (!base.empty() && base.back() != u'\\' && base.back() != u'/') base += u'\\';
  // At most three characters of the prefix are used; a null or empty one adds nothing.
  for (size_t i = 0; lpPrefixString && i < 3 && lpPrefixString[i]; ++i) base += lpPrefixString[i];
  // Leaves room for four hex digits and ".TMP". A base of 251 characters gives at most 259 plus
  // the terminator, which fits MAX_PATH; 252 is refused.
  if (base.size() + 4 + 4 >= MAX_PATH) {
    SetLastError(ERROR_BUFFER_OVERFLOW);
    return 0;
  }
  // Uses the low 16 bits in hex without leading zeros: 0x1A2F gives "1A2F.TMP" and 5 gives
  // "5.TMP". Zero has no digits in the loop, so "0" is put in for it.
  auto nameFor = [&](UINT unique) {
    static const char16_t kHex[] = u"0123456789ABCDEF";
    std::u16string hex;
    for (UINT v = unique & 0xFFFF; v; v >>= 4) hex.insert(hex.begin(), kHex[v & 0xF]);
    if (hex.empty()) hex = u"0";
    return base + hex + u".TMP";
  };
  auto store = [&](const std::u16string& name) {
    std::copy(name.begin(), name.end(), lpTempFileName);
    lpTempFileName[name.size()] = 0;
  };
  // With a number given, only the name is made: no file is created and none is looked for.
  if (uUnique) {
    store(nameFor(uUnique));
    return uUnique & 0xFFFF;
  }
  static std::atomic<UINT> counter{0};
  UINT start = counter.fetch_add(1) + UINT(NowTicks());
  for (UINT i = 0; i < 0x10000; ++i) {
    UINT unique = (start + i) & 0xFFFF;
    // Zero is skipped because as a return value it means failure.
    if (!unique) continue;
    std::u16string name = nameFor(unique);
    // CREATE_NEW both tests and claims the name, so two callers cannot get the same one. The file
    // is closed but left in place, empty, to keep the name taken.
    HANDLE h = CreateFileImpl(name.c_str(), GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_NORMAL);
    if (h != INVALID_HANDLE_VALUE) {
      CloseHandle(h);
      store(name);
      // Moves the counter past the numbers that were found taken, so the next call does not try
      // them all again.
      counter.fetch_add(i);
      SetLastError(ERROR_SUCCESS);
      return unique;
    }
    DWORD e = GetLastError();
    // These three errors mean that this one name is not to be had, so the next is tried. Any other
    // would hit every name alike, and its last error is left for the caller.
    if (e != ERROR_FILE_EXISTS && e != ERROR_ACCESS_DENIED && e != ERROR_SHARING_VIOLATION) return 0;
  }
  SetLastError(ERROR_FILE_EXISTS);
  return 0;
}

// ---- Mappings ---------------------------------------------------------------------

namespace {

// Holds its own duplicate of the file's descriptor, so the file handle may be closed while the
// mapping is in use. Views already made do not need this object any more, since mmap keeps the
// file by itself.
struct MappingObject : KernelObject {
  int fd = -1;
  uint64_t size = 0;
  bool writable = false;
  ~MappingObject() override {
    if (fd >= 0) ::close(fd);
  }
};

// The length of each mapped view by its start address. UnmapViewOfFile is given only an address,
// while munmap also needs the length.
struct Views {
  std::mutex lock;
  std::map<uintptr_t, size_t> byBase;
};

Views& TheViews() {
  static Views* v = new Views;
  return *v;
}

}  // namespace

extern "C" HANDLE CreateFileMappingW(HANDLE hFile, LPSECURITY_ATTRIBUTES lpFileMappingAttributes, DWORD flProtect,
                                     DWORD dwMaximumSizeHigh, DWORD dwMaximumSizeLow, LPCWSTR lpName) {
  if (hFile == INVALID_HANDLE_VALUE) {
    SetLastError(ERROR_NOT_SUPPORTED);  // page-file sections are not needed here
    return nullptr;
  }
  auto f = FileFromHandle(hFile);
  if (!f) return nullptr;
  // The protection sits in the low byte; section flags above it, such as SEC_COMMIT, are dropped.
  DWORD protect = flProtect & 0xFF;
  bool writable = protect == PAGE_READWRITE;
  if (protect != PAGE_READONLY && protect != PAGE_READWRITE && protect != PAGE_WRITECOPY) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (f->isDir || !WantsRead(f->access) || (writable && !WantsWrite(f->access))) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  struct stat st;
  if (::fstat(f->fd, &st) != 0) {
    SetLastError(ErrnoToWin32(errno));
    return nullptr;
  }
  uint64_t size = Join(dwMaximumSizeHigh, dwMaximumSizeLow);
  // A maximum size of zero means the file as it is now. An empty file still gives zero, and that
  // cannot be mapped.
  if (size == 0) size = uint64_t(st.st_size);
  if (size == 0) {
    SetLastError(ERROR_FILE_INVALID);
    return nullptr;
  }
  // A mapping larger than the file makes the file grow at once, which needs write protection; a
  // read-only one is refused, as touching pages beyond the end would fault.
  if (size > uint64_t(st.st_size)) {
    if (!writable) {
      SetLastError(ERROR_ACCESS_DENIED);
      return nullptr;
    }
    if (::ftruncate(f->fd, off_t(size)) != 0) {
      SetLastError(ErrnoToWin32(errno));
      return nullptr;
    }
  }
  auto m = std::make_shared<MappingObject>();
  m->fd = ::fcntl(f->fd, F_DUPFD_CLOEXEC, 0);
  m->size = size;
  m->writable = writable;
  if (m->fd < 0) {
    SetLastError(ErrnoToWin32(errno));
    return nullptr;
  }
  SetLastError(ERROR_SUCCESS);
  return InsertHandle(m);
}

extern "C" LPVOID MapViewOfFile(HANDLE hFileMappingObject, DWORD dwDesiredAccess, DWORD dwFileOffsetHigh,
                                DWORD dwFileOffsetLow, SIZE_T dwNumberOfBytesToMap) {
  auto m = LookupHandleAs<MappingObject>(hFileMappingObject);
  if (!m) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  bool write = dwDesiredAccess & FILE_MAP_WRITE;
  // When both write and copy are asked for, write wins and the view is shared.
  bool copy = (dwDesiredAccess & FILE_MAP_COPY) && !write;
  if (write && !m->writable) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  uint64_t offset = Join(dwFileOffsetHigh, dwFileOffsetLow);
  // Windows places views on 64 KB steps: 65536 is accepted, 4096 is not, although the host would
  // allow it with 4 KB pages.
  if (offset % 65536) {
    SetLastError(ERROR_MAPPED_ALIGNMENT);
    return nullptr;
  }
  if (offset >= m->size) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  // Zero bytes means up to the end: a mapping of 200000 at offset 65536 gives 134464. The offset
  // is known to be below the size here, so the subtraction cannot wrap, and the limit test avoids
  // adding offset and length.
  uint64_t bytes = dwNumberOfBytesToMap ? uint64_t(dwNumberOfBytesToMap) : m->size - offset;
  if (bytes > m->size - offset || bytes > SIZE_MAX) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  // A copy view is private and writable, so its changes stay in memory and never reach the file;
  // this works on a descriptor opened for reading only.
  int prot = PROT_READ | (write || copy ? PROT_WRITE : 0);
  void* p = ::mmap(nullptr, size_t(bytes), prot, copy ? MAP_PRIVATE : MAP_SHARED, m->fd, off_t(offset));
  if (p == MAP_FAILED) {
    SetLastError(ErrnoToWin32(errno));
    return nullptr;
  }
  Views& v = TheViews();
  std::lock_guard<std::mutex> g(v.lock);
  v.byBase[reinterpret_cast<uintptr_t>(p)] = size_t(bytes);
  return p;
}

extern "C" BOOL UnmapViewOfFile(LPCVOID lpBaseAddress) {
  Views& v = TheViews();
  std::lock_guard<std::mutex> g(v.lock);
  uintptr_t a = reinterpret_cast<uintptr_t>(lpBaseAddress);
  // Finds the last view that starts at or before the address, so any address inside a view will
  // do. With a view at 0x10000 of length 0x5000, 0x12000 finds it and 0x15000 is one past it and
  // refused. The whole view is unmapped each time.
  auto it = v.byBase.upper_bound(a);
  if (it == v.byBase.begin() || a >= std::prev(it)->first + std::prev(it)->second) {
    SetLastError(ERROR_INVALID_ADDRESS);
    return FALSE;
  }
  --it;
  ::munmap(reinterpret_cast<void*>(it->first), it->second);
  v.byBase.erase(it);
  return TRUE;
}
