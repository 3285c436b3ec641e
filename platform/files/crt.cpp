// The CRT's wide file calls. A stream is a glibc FILE over one of our file
// handles (fopencookie), so sharing, faults and times behave as for
// CreateFileW. Text mode turns "\n" into CR LF on write and CR LF into "\n"
// on read; positions (ftell/fseek) count the bytes of the file.
#include <cerrno>
#include <cstring>
#include <string>

#include "files_internal.h"
#include "stand/machine.h"
#include "win/files.h"

using namespace Stand::Files;

namespace {

// One per open FILE, passed to the four hooks as their cookie. Open allocates it and StreamClose
// frees it.
struct Stream {
  HANDLE h = nullptr;
  bool text = false;
  bool append = false;
  bool pendingCR = false;  // a CR read at the end of the last chunk
};

// Codes not listed become EINVAL, so a new failure in the file layer needs a case here to be told
// apart.
int ErrnoOf(DWORD e) {
  switch (e) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION: return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_DISK_FULL: return ENOSPC;
    case ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    default: return EINVAL;
  }
}

int Fail(DWORD e) {
  errno = ErrnoOf(e);
  return -1;
}

// The size is capped before it is narrowed to DWORD; 4 GiB would otherwise become 0 and look like
// the end of the file.
ssize_t RawRead(Stream* s, char* buf, size_t size, bool* eof) {
  DWORD got = 0;
  DWORD want = size > 0x40000000 ? 0x40000000 : DWORD(size);
  if (!ReadFile(s->h, buf, want, &got, nullptr)) {
    errno = ErrnoOf(GetLastError());
    return -1;
  }
  *eof = got == 0;
  return got;
}

ssize_t StreamRead(void* cookie, char* buf, size_t size) {
  auto* s = static_cast<Stream*>(cookie);
  bool eof = false;
  if (!s->text) return RawRead(s, buf, size, &eof);
  size_t out = 0;
  std::string raw(size, '\0');
  // stdio takes a return of 0 as the end of the file, so a chunk that yields only a held CR must
  // be followed by another read.
  while (out == 0) {
    ssize_t n = RawRead(s, raw.data(), size - out, &eof);
    if (n < 0) return -1;
    if (eof) {
      // No byte follows, so the held CR was a lone one and is handed out now.
      if (s->pendingCR) {
        s->pendingCR = false;
        buf[out++] = '\r';
      }
      break;
    }
    for (ssize_t i = 0; i < n; ++i) {
      char c = raw[size_t(i)];
      // The CR's fate is settled by the byte after it: "\r\n" gives "\n", "\rz" gives both bytes
      // back.
      if (s->pendingCR) {
        s->pendingCR = false;
        if (c != '\n') buf[out++] = '\r';
      }
      if (c == '\r') {
        s->pendingCR = true;
        continue;
      }
      buf[out++] = c;
    }
  }
  return ssize_t(out);
}

bool WriteAll(Stream* s, const char* p, size_t n) {
  // Moving to the end before each write is what makes append hold even after the caller has used
  // fseek.
  if (s->append) {
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    SetFilePointerEx(s->h, zero, nullptr, FILE_END);
  }
  // WriteFile may succeed with fewer bytes than asked, so the rest is sent again; zero bytes
  // counts as failure, or the loop would not end.
  while (n) {
    DWORD chunk = n > 0x40000000 ? 0x40000000 : DWORD(n), done = 0;
    if (!WriteFile(s->h, p, chunk, &done, nullptr) || done == 0) {
      errno = ErrnoOf(GetLastError());
      return false;
    }
    p += done;
    n -= done;
  }
  return true;
}

// Returns the caller's count, not the bytes written: "a\nb" puts 4 bytes in a text file and
// reports 3. Failure is 0, since a fopencookie write hook must not return a negative value.
ssize_t StreamWrite(void* cookie, const char* buf, size_t size) {
  auto* s = static_cast<Stream*>(cookie);
  if (!s->text) return WriteAll(s, buf, size) ? ssize_t(size) : 0;
  std::string out;
  out.reserve(size + size / 8);
  for (size_t i = 0; i < size; ++i) {
    if (buf[i] == '\n') out += '\r';
    out += buf[i];
  }
  return WriteAll(s, out.data(), out.size()) ? ssize_t(size) : 0;
}

int StreamSeek(void* cookie, off64_t* offset, int whence) {
  auto* s = static_cast<Stream*>(cookie);
  LARGE_INTEGER d, now;
  d.QuadPart = *offset;
  DWORD method = whence == SEEK_SET ? FILE_BEGIN : whence == SEEK_CUR ? FILE_CURRENT : FILE_END;
  if (!SetFilePointerEx(s->h, d, &now, method)) return Fail(GetLastError());
  // The held CR belongs to the old position and would otherwise turn up before the first byte read
  // at the new one.
  s->pendingCR = false;
  *offset = now.QuadPart;
  return 0;
}

int StreamClose(void* cookie) {
  auto* s = static_cast<Stream*>(cookie);
  CloseHandle(s->h);
  delete s;
  return 0;
}

// Mode and sharing are checked before CreateFileImpl, so a call refused for a bad argument has
// neither created nor emptied a file.
FILE* Open(const WCHAR* filename, const WCHAR* mode, int shflag, bool secure) {
  if (!filename || !mode || !*filename) {
    errno = EINVAL;
    return nullptr;
  }
  std::u16string m = mode;
  if (m.find(u",ccs=") != std::u16string::npos || m.find(u", ccs=") != std::u16string::npos) {
    errno = EINVAL;  // wide-character streams are not offered
    return nullptr;
  }
  while (!m.empty() && m[0] == u' ') m.erase(0, 1);
  if (m.empty() || (m[0] != u'r' && m[0] != u'w' && m[0] != u'a')) {
    errno = EINVAL;
    return nullptr;
  }
  char kind = char(m[0]);
  bool plus = m.find(u'+') != std::u16string::npos;
  // The 't' of "rt" is not looked for: without a 'b' the stream is text.
  bool binary = m.find(u'b') != std::u16string::npos;
  DWORD access = 0, disposition = 0;
  switch (kind) {
    case 'r': access = GENERIC_READ | (plus ? GENERIC_WRITE : 0); disposition = OPEN_EXISTING; break;
    case 'w': access = GENERIC_WRITE | (plus ? GENERIC_READ : 0); disposition = CREATE_ALWAYS; break;
    case 'a': access = GENERIC_WRITE | (plus ? GENERIC_READ : 0); disposition = OPEN_ALWAYS; break;
  }
  DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
  if (secure) {
    // shflag is ignored here: readers may share with readers, and a stream that can write shares
    // nothing.
    share = access == GENERIC_READ ? FILE_SHARE_READ : 0;
  } else {
    switch (shflag) {
      case _SH_DENYRW: share = 0; break;
      case _SH_DENYWR: share = FILE_SHARE_READ; break;
      case _SH_DENYRD: share = FILE_SHARE_WRITE; break;
      case _SH_DENYNO: break;
      default: errno = EINVAL; return nullptr;
    }
  }
  HANDLE h = CreateFileImpl(filename, access, share, disposition, FILE_ATTRIBUTE_NORMAL);
  if (h == INVALID_HANDLE_VALUE) {
    errno = ErrnoOf(GetLastError());
    return nullptr;
  }
  auto* s = new Stream;
  s->h = h;
  s->text = !binary;
  s->append = kind == 'a';
  cookie_io_functions_t io{StreamRead, StreamWrite, StreamSeek, StreamClose};
  // Only the directions matter to glibc here; "w+" passes "r+" because the disposition has already
  // emptied the file.
  const char* glibcMode = plus ? "r+" : kind == 'r' ? "r" : "w";
  FILE* f = fopencookie(s, glibcMode, io);
  if (!f) {
    // Kept because the clean-up may change errno.
    int e = errno;
    CloseHandle(h);
    delete s;
    errno = e;
    return nullptr;
  }
  if (kind == 'a') std::fseek(f, 0, SEEK_END);
  return f;
}

}  // namespace

extern "C" FILE* _wfopen(const WCHAR* filename, const WCHAR* mode) { return Open(filename, mode, _SH_DENYNO, false); }

extern "C" FILE* _wfsopen(const WCHAR* filename, const WCHAR* mode, int shflag) {
  return Open(filename, mode, shflag, false);
}

extern "C" errno_t _wfopen_s(FILE** pFile, const WCHAR* filename, const WCHAR* mode) {
  if (!pFile) return EINVAL;
  *pFile = Open(filename, mode, 0, true);
  return *pFile ? 0 : errno;
}

extern "C" int _wremove(const WCHAR* path) { return DeleteFileW(path) ? 0 : Fail(GetLastError()); }

extern "C" int _wunlink(const WCHAR* path) { return _wremove(path); }

extern "C" int _wrename(const WCHAR* oldname, const WCHAR* newname) {
  // Without MOVEFILE_REPLACE_EXISTING an existing newname makes this fail with EEXIST.
  return MoveFileExW(oldname, newname, MOVEFILE_COPY_ALLOWED) ? 0 : Fail(GetLastError());
}

// Only the write bit (2) is tested beyond existence; other bits succeed for any path whose
// attributes can be read.
extern "C" int _waccess(const WCHAR* path, int mode) {
  DWORD attrs = GetFileAttributesW(path);
  if (attrs == INVALID_FILE_ATTRIBUTES) return Fail(GetLastError());
  if ((mode & 2) && (attrs & FILE_ATTRIBUTE_READONLY)) {
    errno = EACCES;
    return -1;
  }
  return 0;
}

extern "C" int _wmkdir(const WCHAR* dirname) {
  return CreateDirectoryW(dirname, nullptr) ? 0 : Fail(GetLastError());
}

extern "C" int _wrmdir(const WCHAR* dirname) { return RemoveDirectoryW(dirname) ? 0 : Fail(GetLastError()); }
