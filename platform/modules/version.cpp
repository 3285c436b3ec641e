// File-version information: the RT_VERSION resource (id 1) of a file, and
// queries into its VS_VERSIONINFO tree.
#include <algorithm>
#include <cstring>

#include "internal.h"

namespace Stand::Modules {
namespace {

uint16_t VersionRd16(const BYTE* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
size_t Align4(size_t at) { return (at + 3) & ~static_cast<size_t>(3); }

// One node of VS_VERSIONINFO; offsets from the start of the block, which is
// what the 32-bit alignment of keys, values and children refers to.
struct Node {
  size_t end = 0;
  uint16_t valueLength = 0;
  std::u16string key;
  size_t value = 0;
  size_t children = 0;
};

bool ReadNode(const BYTE* b, size_t limit, size_t at, Node* n) {
  if (at + 6 > limit) return false;
  size_t length = VersionRd16(b + at);
  if (length < 6 || length > limit - at) return false;
  n->end = at + length;
  n->valueLength = VersionRd16(b + at + 2);
  bool text = VersionRd16(b + at + 4) == 1;
  n->key.clear();
  size_t i = at + 6;
  for (;;) {
    if (i + 2 > n->end) return false;
    char16_t c = VersionRd16(b + i);
    i += 2;
    if (!c) break;
    n->key += c;
  }
  n->value = std::min(Align4(i), n->end);
  size_t bytes = std::min<size_t>(text ? n->valueLength * 2u : n->valueLength, n->end - n->value);
  n->children = Align4(n->value + bytes);
  return true;
}

bool SameKey(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (ResourceNameUpper(a[i]) != ResourceNameUpper(b[i])) return false;
  return true;
}

// The version resource of a file (loaded as a data file, so no code runs).
bool VersionBytes(LPCWSTR file, std::string* out) {
  if (!file) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  HMODULE h = LoadLibraryExW(file, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!h) {
    if (GetLastError() == ERROR_MOD_NOT_FOUND) SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  bool ok = false;
  {
    std::lock_guard<std::recursive_mutex> lock(LoaderLock());
    if (HRSRC r = FindResourceW(h, MAKEINTRESOURCEW(1), RT_VERSION)) {
      out->assign(static_cast<const char*>(LockResource(LoadResource(h, r))), SizeofResource(h, r));
      ok = true;
    } else {
      SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    }
  }
  DWORD error = GetLastError();
  FreeLibrary(h);
  SetLastError(error);
  return ok;
}

}  // namespace
}  // namespace Stand::Modules

using namespace Stand::Modules;

extern "C" DWORD GetFileVersionInfoSizeW(LPCWSTR lptstrFilename, LPDWORD lpdwHandle) {
  if (lpdwHandle) *lpdwHandle = 0;
  std::string bytes;
  if (!VersionBytes(lptstrFilename, &bytes)) return 0;
  return static_cast<DWORD>(bytes.size());
}

// A short buffer gets the start of the block, its length word cut to match
// so that queries stay inside.
extern "C" BOOL GetFileVersionInfoW(LPCWSTR lptstrFilename, DWORD dwHandle, DWORD dwLen, LPVOID lpData) {
  if (!lpData) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (dwLen == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::string bytes;
  if (!VersionBytes(lptstrFilename, &bytes)) return FALSE;
  size_t n = std::min<size_t>(dwLen, bytes.size());
  std::memcpy(lpData, bytes.data(), n);
  if (n < bytes.size() && n >= 2) {
    auto* p = static_cast<BYTE*>(lpData);
    size_t root = std::min<size_t>(VersionRd16(p), n);
    p[0] = static_cast<BYTE>(root);
    p[1] = static_cast<BYTE>(root >> 8);
  }
  return TRUE;
}

// "\" answers VS_FIXEDFILEINFO; other paths walk the keys (case-insensitive).
// The length is wValueLength: bytes for binary values, characters (with the
// NUL) for texts.
extern "C" BOOL VerQueryValueW(LPCVOID pBlock, LPCWSTR lpSubBlock, LPVOID* lplpBuffer, PUINT puLen) {
  if (puLen) *puLen = 0;
  if (!pBlock || !lpSubBlock || !lplpBuffer) return FALSE;
  *lplpBuffer = nullptr;
  auto* b = static_cast<const BYTE*>(pBlock);
  Node cur;
  if (!ReadNode(b, VersionRd16(b), 0, &cur)) return FALSE;
  std::u16string_view path(lpSubBlock);
  size_t i = 0;
  while (i < path.size()) {
    if (path[i] == u'\\') {
      ++i;
      continue;
    }
    size_t j = path.find(u'\\', i);
    if (j == std::u16string_view::npos) j = path.size();
    std::u16string_view part = path.substr(i, j - i);
    i = j;
    bool found = false;
    for (size_t c = cur.children; c + 6 <= cur.end;) {
      Node child;
      if (!ReadNode(b, cur.end, c, &child)) break;
      if (SameKey(child.key, part)) {
        cur = child;
        found = true;
        break;
      }
      c = Align4(child.end);
    }
    if (!found) return FALSE;
  }
  *lplpBuffer = const_cast<BYTE*>(b + cur.value);
  if (puLen) *puLen = cur.valueLength;
  return TRUE;
}

namespace {

const bool kVersionDll = [] {
  Stand::RegisterPseudoModule(u"VERSION.dll",
                              {
                                  {"GetFileVersionInfoSizeW", Stand::ExportOf(&GetFileVersionInfoSizeW), 0},
                                  {"GetFileVersionInfoW", Stand::ExportOf(&GetFileVersionInfoW), 0},
                                  {"VerQueryValueW", Stand::ExportOf(&VerQueryValueW), 0},
                              });
  return true;
}();

}  // namespace
