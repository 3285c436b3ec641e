/*
 * Classifies the Windows version, reads model keywords as numbers or names, and converts text
 * between code pages and UTF-16. The version tests go through GetSystemCode, apart from
 * IsWindowsXPOrLater, which asks the system directly. Success is reported in different ways: the
 * keyword and registry readers answer 0, GetSystemCode answers 1, and the block converters answer
 * a pointer. Blocks allocated here are global memory, which the caller has to release with
 * GlobalFree.
 */
#include "PlatformServices.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "RenderModule.h"
#include "RenderUtil.h"
#include "description/DxdLoader.h"

namespace Rk {

WORD SystemCodeFor(DWORD platform, DWORD major, DWORD minor) {
  if (platform == 1) {  // Windows 9x
    if (major < 4) return 256;
    // Only exactly 4.0 gives 257; 4.10 and anything above gives 258.
    return major == 4 && minor == 0 ? 257 : 258;
  }
  if (platform == VER_PLATFORM_WIN32_NT) return major < 4 ? 512 : major == 4 ? 513 : 514;
  return 0;
}

// Codes outside the list count as newer, and that includes the 0 of an unknown platform.
int IsNewerSystemCode(WORD code) { return code == 256 || code == 257 || code == 512 || code == 513 ? 0 : 1; }

int GetSystemCode(WORD* code) {
  if (!code) return -1;
  OSVERSIONINFOW info = {};
  // GetVersionExW fails unless the size is set beforehand.
  info.dwOSVersionInfoSize = sizeof(info);
  if (!GetVersionExW(&info)) return -1;
  *code = SystemCodeFor(info.dwPlatformId, info.dwMajorVersion, info.dwMinorVersion);
  return 1;
}

int IsNewerSystem(DWORD* out) {
  WORD code = 0;
  if (GetSystemCode(&code) != 1) return -1;
  int newer = IsNewerSystemCode(code);
  if (out) *out = newer ? 512 : 0;
  return newer;
}

BOOL IsWindowsXPOrLater() {
  OSVERSIONINFOEXW want = {};
  want.dwOSVersionInfoSize = sizeof(want);
  want.dwMajorVersion = 5;
  want.dwMinorVersion = 1;
  DWORDLONG mask = 0;
  mask = VerSetConditionMask(mask, VER_MAJORVERSION, VER_GREATER_EQUAL);
  mask = VerSetConditionMask(mask, VER_MINORVERSION, VER_GREATER_EQUAL);
  // The minor version matters only when the major versions are equal, so 6.0 passes although its
  // minor version is below 1, while 5.0 does not.
  return VerifyVersionInfoW(&want, VER_MAJORVERSION | VER_MINORVERSION, mask);
}

namespace {

struct KeywordValue {
  const char* text;
  DWORD value;
};

// On any failure *kind keeps its old value, so a caller can preset a default.
int ReadKeywordKind(Qvpf::IDeviceModelMgr* manager, const char* keyword, const KeywordValue* table, size_t rows,
                    DWORD* kind) {
  char buffer[256];
  if (!kind || !ReadGpdKeywordValue(manager, keyword, sizeof(buffer), buffer)) return 1;
  for (size_t i = 0; i < rows; ++i) {
    if (std::strcmp(buffer, table[i].text) == 0) {
      *kind = table[i].value;
      return 0;
    }
  }
  return 1;
}

}  // namespace

int GetDeviceColourKind(Qvpf::IDeviceModelMgr* manager, DWORD* kind) {
  // The row count is passed by hand below and must change with the table.
  static const KeywordValue kTable[] = {{"BW", 1}, {"COLOR", 2}, {"COLORONLY", 18}};
  return ReadKeywordKind(manager, "*RMColorDevice:", kTable, 3, kind);
}

int GetDeviceModeKind(Qvpf::IDeviceModelMgr* manager, DWORD* kind) {
  static const KeywordValue kTable[] = {{"PRINTER", 0}, {"DIRECTFAX", 1}, {"PRINTER_MN", 2}, {"MF_MN", 3}};
  return ReadKeywordKind(manager, "*RMDeviceMode:", kTable, 4, kind);
}

int GetFontStreamNumber(Qvpf::IDeviceModelMgr* manager, LONG* number) {
  char buffer[256];
  if (!number || !ReadGpdKeywordValue(manager, "*RMFontStream:", sizeof(buffer), buffer)) return 1;
  *number = static_cast<LONG>(std::strtol(buffer, nullptr, 10));
  return 0;
}

int GetColourModuleName(Qvpf::IDeviceModelMgr* manager, int kind, WCHAR** text) {
  // Any other kind leaves the keyword null, and the call fails before the manager is asked.
  const char* keyword = kind == 1 ? "*RMQceDLL:" : kind == 4 ? "*RMQceIFDLL:" : kind == 5 ? "*RMMMRDLL:" : nullptr;
  char buffer[256];
  if (!text || !keyword || !ReadGpdKeywordValue(manager, keyword, sizeof(buffer), buffer)) return 1;
  DWORD length = 0;
  return AnsiToNewWideString(buffer, text, &length) ? 0 : 1;
}

int GetUserRegistryPath(HANDLE printer, WCHAR** text) {
  if (!text) return 1;
  *text = nullptr;
  std::u16string root = Qvpf::GetUserRegistryRoot(printer);
  if (root.empty()) return 1;
  root += u'\\';
  if (root.size() > 511) root.resize(511);
  // GPTR fills the block with zeros, so the extra character is already the terminator that the
  // copy below leaves out.
  auto* out = static_cast<WCHAR*>(GlobalAlloc(GPTR, (root.size() + 1) * sizeof(WCHAR)));
  if (!out) return 1;
  std::memcpy(out, root.data(), root.size() * sizeof(WCHAR));
  *text = out;
  return 0;
}

UINT ValidCodePageOrAcp(UINT codePage) {
  if (codePage != 0 && IsValidCodePage(codePage)) return codePage;
  return GetACP();
}

int WideToMultiByteCounted(UINT codePage, const WCHAR* text, char* buffer, int capacity) {
  if (capacity < 0 || (capacity > 0 && !buffer) || !text) return 0;
  UINT cp = ValidCodePageOrAcp(codePage);
  int written = 0;
  for (const WCHAR* p = text; *p; ++p) {
    char one[8];
    // Each character is converted into a small scratch buffer first, so its byte count is known
    // before the caller's buffer is touched.
    int n = WideCharToMultiByte(cp, 0, p, 1, one, sizeof(one), nullptr, nullptr);
    // A character that cannot be converted adds nothing, and the loop goes on with the next.
    if (n <= 0) n = 0;
    if (capacity == 0) {
      written += n;
      continue;
    }
    // One byte is kept for the terminator. With capacity 6 and two-byte characters, the third
    // would need 4 + 2 bytes but only 5 are free, so 4 are written.
    if (written + n > capacity - 1) break;  // never half a character
    std::memcpy(buffer + written, one, static_cast<size_t>(n));
    written += n;
  }
  if (capacity == 0) return written + 1;
  buffer[written] = 0;
  return written;
}

char* WideToAnsiBlock(const WCHAR* text) {
  if (!text) return nullptr;
  // A length of -1 includes the terminator, so n covers it and the second call must give the same
  // n.
  int n = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return nullptr;
  auto* out = static_cast<char*>(GlobalAlloc(GPTR, static_cast<SIZE_T>(n)));
  if (!out) return nullptr;
  if (WideCharToMultiByte(CP_ACP, 0, text, -1, out, n, nullptr, nullptr) != n) {
    GlobalFree(out);
    return nullptr;
  }
  return out;
}

WCHAR* AnsiToWideBlockCounted(const char* text, DWORD bytes, DWORD* length) {
  if (!text) return nullptr;
  DWORD n = 0;
  while (n < bytes && text[n]) ++n;
  // MultiByteToWideChar fails on a length of 0, so empty text skips it and still gets a block
  // holding just the terminator.
  int w = n ? MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(n), nullptr, 0) : 0;
  if (w < 0) w = 0;
  auto* out = static_cast<WCHAR*>(GlobalAlloc(GPTR, (static_cast<SIZE_T>(w) + 1) * sizeof(WCHAR)));
  if (!out) return nullptr;
  if (w && MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(n), out, w) != w) {
    GlobalFree(out);
    return nullptr;
  }
  // Counts characters without the terminator, and is set only on success.
  if (length) *length = static_cast<DWORD>(w);
  return out;
}

WCHAR* AnsiToWideBlock(const char* text, DWORD* length) {
  return text ? AnsiToWideBlockCounted(text, static_cast<DWORD>(std::strlen(text)), length) : nullptr;
}

}  // namespace Rk
