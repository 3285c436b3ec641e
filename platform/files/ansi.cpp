// The A forms: paths are decoded in the ANSI code page, as Windows does, so
// under 932 the byte 0x5C is a backslash and the yen sign U+00A5 is not.
#include <cstring>
#include <string>

#include "files_internal.h"
#include "win/codepage.h"
#include "win/files.h"

namespace Stand::Files {

// Two passes: the first call only measures, the second fills. With length -1 the count includes
// the terminator, so "ab" measures 3 and the resize leaves 2. NULL and "" both come back empty,
// which is why Wide remembers NULL separately.
std::u16string FromAcp(const char* s) {
  if (!s || !*s) return {};
  int n = MultiByteToWideChar(CP_ACP, 0, s, -1, nullptr, 0);
  if (n <= 0) return {};
  std::u16string out(size_t(n), u'\0');
  MultiByteToWideChar(CP_ACP, 0, s, -1, out.data(), n);
  out.resize(size_t(n - 1));
  return out;
}

// Here the length is passed explicitly, so the count holds no terminator and nothing is trimmed,
// unlike in FromAcp. The view need not be terminated.
std::string ToAcp(std::u16string_view s) {
  if (s.empty()) return {};
  int n = WideCharToMultiByte(CP_ACP, 0, s.data(), int(s.size()), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(size_t(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, s.data(), int(s.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::string ToAcpChar(std::u16string_view ch) { return ToAcp(ch); }

}  // namespace Stand::Files

using namespace Stand::Files;

namespace {

// NULL stays NULL so the W form reports it.
struct Wide {
  explicit Wide(const char* s) : null(!s), text(FromAcp(s)) {}
  // The pointer is into text, so it lasts only as long as the Wide. The callers below make a
  // temporary, which lives until the whole W call has returned.
  const WCHAR* get() const { return null ? nullptr : text.c_str(); }
  bool null;
  std::u16string text;
};

void ToFindDataA(const WIN32_FIND_DATAW& w, WIN32_FIND_DATAA* a) {
  // The zeros also end the name and leave the fields not copied below empty.
  std::memset(a, 0, sizeof *a);
  a->dwFileAttributes = w.dwFileAttributes;
  a->ftCreationTime = w.ftCreationTime;
  a->ftLastAccessTime = w.ftLastAccessTime;
  a->ftLastWriteTime = w.ftLastWriteTime;
  a->nFileSizeHigh = w.nFileSizeHigh;
  a->nFileSizeLow = w.nFileSizeLow;
  // Whole characters only, so a DBCS name is never cut between its bytes.
  std::u16string_view name(w.cFileName);
  size_t used = 0;
  for (size_t i = 0; i < name.size();) {
    // A surrogate pair is converted as one unit; a high half at the very end goes alone.
    size_t n = (name[i] >= 0xD800 && name[i] <= 0xDBFF && i + 1 < name.size()) ? 2 : 1;
    std::string bytes = ToAcpChar(name.substr(i, n));
    // Using >= keeps a zero byte as the terminator: at 258 bytes used, a one-byte character still
    // fits, while a two-byte one makes 260 and stops the copy.
    if (used + bytes.size() >= MAX_PATH) break;
    std::memcpy(a->cFileName + used, bytes.data(), bytes.size());
    used += bytes.size();
    i += n;
  }
}

}  // namespace

extern "C" HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                              LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                              DWORD dwFlagsAndAttributes, HANDLE hTemplateFile) {
  return CreateFileW(Wide(lpFileName).get(), dwDesiredAccess, dwShareMode, lpSecurityAttributes,
                     dwCreationDisposition, dwFlagsAndAttributes, hTemplateFile);
}

extern "C" BOOL DeleteFileA(LPCSTR lpFileName) { return DeleteFileW(Wide(lpFileName).get()); }

extern "C" DWORD GetFileAttributesA(LPCSTR lpFileName) { return GetFileAttributesW(Wide(lpFileName).get()); }

extern "C" BOOL SetFileAttributesA(LPCSTR lpFileName, DWORD dwFileAttributes) {
  return SetFileAttributesW(Wide(lpFileName).get(), dwFileAttributes);
}

extern "C" BOOL CreateDirectoryA(LPCSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes) {
  return CreateDirectoryW(Wide(lpPathName).get(), lpSecurityAttributes);
}

extern "C" BOOL PathFileExistsA(LPCSTR pszPath) { return PathFileExistsW(Wide(pszPath).get()); }

extern "C" HANDLE FindFirstFileA(LPCSTR lpFileName, LPWIN32_FIND_DATAA lpFindFileData) {
  // Checked here because the W form is given the local w and could not notice the NULL.
  if (!lpFindFileData) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  WIN32_FIND_DATAW w;
  HANDLE h = FindFirstFileW(Wide(lpFileName).get(), &w);
  if (h != INVALID_HANDLE_VALUE) ToFindDataA(w, lpFindFileData);
  return h;
}

// The handle is the one FindFirstFileW gave, so only the data needs converting.
extern "C" BOOL FindNextFileA(HANDLE hFindFile, LPWIN32_FIND_DATAA lpFindFileData) {
  if (!lpFindFileData) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  WIN32_FIND_DATAW w;
  if (!FindNextFileW(hFindFile, &w)) return FALSE;
  ToFindDataA(w, lpFindFileData);
  return TRUE;
}
