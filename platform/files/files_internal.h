// Shared pieces of the file layer: path normalisation and resolution, the
// metadata store (attributes and exact file times) and ACP conversions.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "win/types.h"

namespace Stand::Files {

// Upper-case folding of one UTF-16 unit, as Windows compares file names.
char16_t Fold(char16_t c);
bool SameName(std::u16string_view a, std::u16string_view b);

// A Windows path taken apart: a drive root or a share root plus components,
// with "." / ".." resolved and trailing dots and blanks dropped.
struct NormPath {
  char16_t drive = 0;  // upper-case letter, or 0 for a share
  std::u16string server, share;
  std::vector<std::u16string> comps;
  bool longPrefix = false;  // "\\?\": no length limit, names kept as given
  std::u16string Root() const;  // "C:\" or "\\server\share\"
  std::u16string Full() const;  // "C:\a\b", "C:\", "\\server\share\a"
};

// Pure string work against the current directory; no file system access.
// Refuses device paths ("\\.\pipe\...") with ERROR_ACCESS_DENIED.
bool Normalize(std::u16string_view path, NormPath* out, DWORD* error);

struct Resolved {
  std::string host;        // POSIX path in the machine folder
  std::u16string win;      // full Windows path, existing parts in their disk case
  std::string parentHost;  // folder holding the last component
  std::u16string leaf;     // the caller's last component ("" for a root)
  bool isRoot = false;
  bool parentOk = false;  // every folder above the last component exists
  bool exists = false;
  bool isDir = false;
  // The host's answer for `host` when the resolve took it whole: a query
  // that follows at once needs no second stat of the same path.
  bool statted = false;
  struct stat st {};
};

// Normalize + walk the machine folder, matching existing components
// case-insensitively. Fails only for malformed paths and missing drives or
// shares; missing components are reported through parentOk / exists.
bool Resolve(std::u16string_view path, Resolved* out, DWORD* error);
bool ResolveNorm(const NormPath& norm, Resolved* out, DWORD* error);
// What a missing path reports: the file, or a folder above it.
DWORD MissingError(const Resolved& r);
// Resolve for calls that need the path to exist; false with the last error set.
bool ResolveExisting(std::u16string_view path, Resolved* out);
// The host path of a drive path's text read before against the current
// directory and machine folder: where it points when each component exists
// as spelt, which is what Resolve finds whenever an entry is there. Null for
// a text not read yet. Whether anything is there is for the caller to ask.
std::shared_ptr<const std::string> KnownHostPath(std::u16string_view path);
// A file deleted by this text: what the text was kept to point at goes, so
// that the many one-off names of temporary files do not fill what is kept.
void ForgetTarget(std::u16string_view path);

// The user's name and the machine's standard folders (made on first use).
std::u16string UserName();
std::u16string UserProfile();  // "C:\Users\<user>"
void EnsureTree();

// One lock for the open-file registry and the metadata store.
std::recursive_mutex& Lock();

// ---- Metadata store (call with Lock() held) ----
struct Info {
  bool exists = false;
  bool isDir = false;
  uint64_t size = 0;
  DWORD attrs = 0;  // with DIRECTORY / NORMAL as GetFileAttributes answers
  uint64_t creation = 0, access = 0, write = 0;
};
Info QueryInfo(const std::string& host);
// The same for a path just resolved (its stat reused when the resolve took one).
Info QueryInfo(const Resolved& resolved);
// The same for a host path whose stat was just taken.
Info QueryInfo(const std::string& host, const struct stat& st);
// A file or folder just made: all times = now, the given attributes.
void NoteCreated(const std::string& host, DWORD attrs);
// Bytes written (or size changed) at `when`; keepWrite leaves the times alone.
void NoteWritten(const std::string& host, uint64_t when, bool keepWrite);
void NoteTimes(const std::string& host, const uint64_t* creation, const uint64_t* access, const uint64_t* write);
void NoteAttributes(const std::string& host, DWORD attrs);
void ForgetMeta(const std::string& host);  // also everything below it
void MoveMeta(const std::string& from, const std::string& to);
void FlushMeta();

// ---- Open files (call with Lock() held) ----
struct OpenEntry {
  uint64_t dev = 0, ino = 0;
  DWORD access = 0, share = 0;  // access already expanded by the Wants* tests
  std::string host;
};
bool WantsRead(DWORD access);
bool WantsWrite(DWORD access);
bool WantsDelete(DWORD access);
void RegisterOpen(OpenEntry* e);
void UnregisterOpen(OpenEntry* e);
bool ShareConflict(uint64_t dev, uint64_t ino, DWORD access, DWORD share);
// True when some open handle of the file does not share delete access.
bool OpenWithoutShareDelete(const std::string& host);
bool IsOpen(const std::string& host);

// ---- Code page of the A forms ----
std::u16string FromAcp(const char* s);
std::string ToAcp(std::u16string_view s);
// Bytes of one UTF-16 character (or surrogate pair) in the ACP.
std::string ToAcpChar(std::u16string_view ch);

// Copies `text` into a caller's buffer of `size` units: returns the length
// when it fits (plus NUL); else the size needed including the NUL.
DWORD CopyOut(std::u16string_view text, WCHAR* buffer, DWORD size);

uint64_t Now();

// CreateFileW without the Windows-only arguments; the error for errno.
HANDLE CreateFileImpl(const WCHAR* name, DWORD access, DWORD share, DWORD disposition, DWORD flags);
// An existing file read whole, as through a handle opened for reading that
// shares everything and is closed again, for a caller that keeps no handle
// (a profile call reads the file whole each time): without a handle where
// the path was met before and no fault is set. False when the caller must
// take the handle instead; else *error is 0 and `bytes` holds the file, or
// *error says why it could not be read.
bool ReadKnownWhole(const WCHAR* name, std::string* bytes, DWORD* error);
DWORD ErrnoToWin32(int e);

}  // namespace Stand::Files
