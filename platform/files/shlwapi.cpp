// shlwapi path helpers: pure string work on buffers of MAX_PATH characters,
// except PathFileExists / PathIsDirectory, which ask the file layer.
#include <algorithm>
#include <string>

#include "files_internal.h"
#include "stand/machine.h"
#include "win/files.h"

using namespace Stand::Files;
using Stand::WLen;

namespace {

// Edits and inspects Windows path strings in the caller's own buffers, asking GetFileAttributesW
// only for existence and directory checks. Joining runs from PathAppendW through PathCombineW,
// which picks the base, to Canonical, which folds the dots, and ShlwapiStore, which checks the
// length. RootLength says how much of a path must stay, and both the folding and
// PathRemoveFileSpecW depend on it. The extension calls work from the pointer PathFindExtensionW
// returns. No state is kept between calls.
bool IsPathSep(char16_t c) { return c == u'\\' || c == u'/'; }

bool HasDrive(std::u16string_view s) {
  return s.size() >= 2 && s[1] == u':' && ((s[0] >= u'A' && s[0] <= u'Z') || (s[0] >= u'a' && s[0] <= u'z'));
}

// Writes the terminator as well, so at most MAX_PATH - 1 characters fit; a longer string returns
// false with out untouched.
bool ShlwapiStore(std::u16string_view s, LPWSTR out) {
  if (s.size() >= MAX_PATH) return false;
  std::copy(s.begin(), s.end(), out);
  out[s.size()] = 0;
  return true;
}

// Length of the root ("C:\", "\", "\\server\share\") at the start of s.
size_t RootLength(std::u16string_view s) {
  if (HasDrive(s)) return s.size() >= 3 && s[2] == u'\\' ? 3 : 2;
  if (s.size() >= 2 && s[0] == u'\\' && s[1] == u'\\') {
    size_t p = s.find(u'\\', 2);
    if (p == std::u16string_view::npos) return s.size();
    // The second search ends the share name: in \\server\share\x the separators sit at 8 and 14,
    // giving a root of 15 characters.
    p = s.find(u'\\', p + 1);
    return p == std::u16string_view::npos ? s.size() : p + 1;
  }
  return !s.empty() && s[0] == u'\\' ? 1 : 0;
}

// Resolves "." and ".." the way PathCanonicalize does, without the disk.
std::u16string Canonical(std::u16string_view s) {
  size_t root = RootLength(s);
  std::u16string out(s.substr(0, root));
  std::vector<std::u16string> parts;
  size_t i = root;
  bool trailing = !s.empty() && s.size() > root && s.back() == u'\\';
  while (i < s.size()) {
    size_t j = s.find(u'\\', i);
    if (j == std::u16string_view::npos) j = s.size();
    std::u16string part(s.substr(i, j - i));
    if (part == u"..") {
      // At the root there is nothing left to pop, so C:\..\a becomes C:\a.
      if (!parts.empty()) parts.pop_back();
    } else if (part != u"." && !part.empty()) {
      parts.push_back(part);
    }
    i = j + 1;
  }
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k) out += u'\\';
    out += parts[k];
  }
  if (trailing && !parts.empty()) out += u'\\';
  // A relative path that folds away, such as a\.., comes out as a single backslash and not as an
  // empty string.
  if (out.empty() && root == 0) out = u"\\";
  return out;
}

}  // namespace

extern "C" BOOL PathFileExistsW(LPCWSTR pszPath) {
  return pszPath && GetFileAttributesW(pszPath) != INVALID_FILE_ATTRIBUTES;
}

extern "C" BOOL PathIsDirectoryW(LPCWSTR pszPath) {
  if (!pszPath) return FALSE;
  DWORD a = GetFileAttributesW(pszPath);
  // Success is the attribute bit, 16, not 1, so callers must test for nonzero.
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) ? FILE_ATTRIBUTE_DIRECTORY : FALSE;
}

extern "C" BOOL PathIsRelativeW(LPCWSTR pszPath) {
  if (!pszPath || !*pszPath) return TRUE;
  return !(IsPathSep(pszPath[0]) || HasDrive(pszPath));
}

extern "C" BOOL PathIsUNCW(LPCWSTR pszPath) {
  return pszPath && pszPath[0] == u'\\' && pszPath[1] == u'\\' && pszPath[2] != u'?';
}

extern "C" LPWSTR PathCombineW(LPWSTR pszDest, LPCWSTR pszDir, LPCWSTR pszFile) {
  if (!pszDest) return nullptr;
  if (!pszDir && !pszFile) {
    pszDest[0] = 0;
    return nullptr;
  }
  // Both inputs are copied before anything is written, so pszDest may be the same buffer as pszDir
  // or pszFile.
  std::u16string dir = pszDir ? pszDir : u"", file = pszFile ? pszFile : u"";
  std::replace(dir.begin(), dir.end(), u'/', u'\\');
  std::replace(file.begin(), file.end(), u'/', u'\\');
  std::u16string joined;
  if (file.empty()) {
    joined = dir;
  } else if (HasDrive(file) || (file.size() >= 2 && file[0] == u'\\' && file[1] == u'\\')) {
    joined = file;
  } else if (file[0] == u'\\') {
    // A rooted file keeps only the root of dir: C:\a\b with \x gives C:\, which loses its
    // backslash and ends as C:\x.
    joined = dir.substr(0, RootLength(dir));
    if (!joined.empty() && joined.back() == u'\\') joined.pop_back();
    joined += file;
  } else {
    joined = dir;
    if (!joined.empty() && joined.back() != u'\\') joined += u'\\';
    joined += file;
  }
  if (!ShlwapiStore(Canonical(joined), pszDest)) {
    pszDest[0] = 0;
    return nullptr;
  }
  return pszDest;
}

extern "C" BOOL PathAppendW(LPWSTR pszPath, LPCWSTR pszMore) {
  if (!pszPath || !pszMore) return FALSE;
  LPCWSTR more = pszMore;
  // A leading separator does not make the tail absolute here.
  if (!PathIsUNCW(more))
    while (IsPathSep(*more)) ++more;
  std::u16string base = pszPath;
  WCHAR out[MAX_PATH];
  if (!PathCombineW(out, base.c_str(), more)) return FALSE;
  return ShlwapiStore(out, pszPath);
}

extern "C" LPWSTR PathFindFileNameW(LPCWSTR pszPath) {
  if (!pszPath) return nullptr;
  LPCWSTR last = pszPath;
  for (LPCWSTR p = pszPath; *p; ++p) {
    if ((IsPathSep(*p) || *p == u':') && p[1] && !IsPathSep(p[1])) last = p + 1;
  }
  return const_cast<LPWSTR>(last);
}

extern "C" LPWSTR PathFindExtensionW(LPCWSTR pszPath) {
  if (!pszPath) return nullptr;
  LPCWSTR dot = nullptr, p = pszPath;
  for (; *p; ++p) {
    // A dot before a separator or a space is no extension; with none found, the result is the
    // terminator, which the rename and remove calls can write to.
    if (IsPathSep(*p) || *p == u' ') dot = nullptr;
    else if (*p == u'.') dot = p;
  }
  return const_cast<LPWSTR>(dot ? dot : p);
}

extern "C" BOOL PathRenameExtensionW(LPWSTR pszPath, LPCWSTR pszExt) {
  if (!pszPath || !pszExt) return FALSE;
  LPWSTR ext = PathFindExtensionW(pszPath);
  size_t keep = size_t(ext - pszPath), add = WLen(pszExt);
  if (keep + add >= MAX_PATH) return FALSE;
  std::copy(pszExt, pszExt + add + 1, ext);
  return TRUE;
}

extern "C" void PathRemoveExtensionW(LPWSTR pszPath) {
  if (pszPath) *PathFindExtensionW(pszPath) = 0;
}

extern "C" BOOL PathRemoveFileSpecW(LPWSTR pszPath) {
  if (!pszPath || !*pszPath) return FALSE;
  std::u16string s = pszPath;
  size_t root = RootLength(s);
  size_t cut = s.find_last_of(u"\\/");
  std::u16string out;
  if (cut == std::u16string::npos || cut < root) {
    if (root >= s.size()) return FALSE;
    out = s.substr(0, root);
  } else if (cut + 1 == root) {
    out = s.substr(0, root);  // "C:\x" -> "C:\", "\x" -> "\"
  } else {
    out = s.substr(0, cut);
  }
  if (out == s) return FALSE;
  ShlwapiStore(out, pszPath);
  return TRUE;
}

extern "C" LPWSTR PathAddBackslashW(LPWSTR pszPath) {
  if (!pszPath) return nullptr;
  size_t n = WLen(pszPath);
  // The return value points at the terminator, ready for appending; an empty path stays empty
  // instead of turning into a root.
  if (n == 0 || pszPath[n - 1] == u'\\') return pszPath + n;
  if (n + 1 >= MAX_PATH) return nullptr;
  pszPath[n] = u'\\';
  pszPath[n + 1] = 0;
  return pszPath + n + 1;
}

extern "C" LPWSTR PathRemoveBackslashW(LPWSTR pszPath) {
  if (!pszPath) return nullptr;
  size_t n = WLen(pszPath);
  if (n == 0) return pszPath;
  bool root = (n == 1 && pszPath[0] == u'\\') || (n == 3 && HasDrive(pszPath) && pszPath[2] == u'\\');
  if (pszPath[n - 1] == u'\\' && !root) {
    pszPath[n - 1] = 0;
    return pszPath + n - 1;
  }
  return pszPath + n - 1;
}

extern "C" void PathStripPathW(LPWSTR pszPath) {
  if (!pszPath) return;
  LPWSTR name = PathFindFileNameW(pszPath);
  if (name != pszPath) std::copy(name, name + WLen(name) + 1, pszPath);
}
