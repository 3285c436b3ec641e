/*
 * Answers questions about the user's country and the host process, and builds folder paths and
 * wide strings. The country number from the locale feeds two separate decisions, the paper kind
 * and the region table. Paper kind and region flag are kept in two atomics once found, while the
 * region code is worked out on each call. The functions that return a new string allocate it with
 * GlobalAlloc; the caller owns it and frees it with GlobalFree.
 */
#include "RenderUtil.h"

#include <atomic>

#include <cstring>
#include <string>
#include <vector>

#include "DddItems.h"
#include "DeviceDescription.h"
#include "DeviceProperties.h"
#include "PlatformServices.h"
#include "model/IDeviceModelMgr.h"
#include "stand/machine.h"
#include "storage/Scrambler.h"

namespace Rk {

namespace {

std::atomic<int> g_paperKind{0};  // 0: not asked yet
std::atomic<int> g_regionFlag{255};  // 255: not asked yet

struct ResetRegion {
  ResetRegion() {
    Stand::RegisterReset("rendkit.region", [] {
      g_paperKind = 0;
      g_regionFlag = 255;
    });
  }
} g_resetRegion;

// Digits are read up to the first other character, so "81" gives 8 * 10 + 1 = 81, and a text
// without leading digits gives 0 with success.
bool ReadCountry(DWORD* country) {
  WCHAR text[16] = {};
  if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY, text, 16) <= 0) return false;
  DWORD c = 0;
  for (const WCHAR* p = text; *p >= u'0' && *p <= u'9'; ++p) c = c * 10 + static_cast<DWORD>(*p - u'0');
  *country = c;
  return true;
}

struct RegionRow {
  DWORD code, flag;
  std::initializer_list<WORD> countries;
};
// Two rows carry code 2 because 86 and 852 differ from the others in the flag alone. A country in
// no row gets code 0 and flag 0 from the callers, the same as the last row.
const RegionRow kRegions[] = {
    {4, 0, {1, 2}},
    {1, 0, {81}},
    {2, 0, {60, 62, 63, 65, 66, 82, 84, 886}},
    {2, 1, {86, 852}},
    {3, 0, {51, 52, 54, 55, 56, 57, 58, 593}},
    {0, 0, {7, 20, 27, 30, 31, 32, 33, 34, 36, 39, 40, 41, 43, 44, 45, 46, 47, 48, 49, 61, 64, 90, 91, 212, 351, 353,
            358, 359, 420}},
};
const RegionRow* FindRegion(DWORD country) {
  for (const RegionRow& r : kRegions)
    for (WORD c : r.countries)
      if (c == country) return &r;
  return nullptr;
}

// The programs that get the larger hook set, as EncodeHostName gives them:
// "POWERPNT.EXE", "MSPUB.EXE" and "VISIO.EXE" (first 8 characters, upper case).
const char* const kListedHosts[] = {"G51hcRyda3EZnX5xBZ16cUud", "Bp19cRude3EJnQBxDp12cUud",
                                    "HZ1ncRidZ3EEnQBxDp12cUud"};

bool EqualsNoCase(const std::u16string& a, const char16_t* b) {
  const size_t n = std::char_traits<char16_t>::length(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'a' && x <= u'z') x = char16_t(x - 32);
    if (y >= u'a' && y <= u'z') y = char16_t(y - 32);
    if (x != y) return false;
  }
  return true;
}

bool MakeFolder(const std::u16string& path) {
  if (CreateDirectoryW(path.c_str(), nullptr)) return true;
  // Creation also fails when the name exists, so an existing folder is accepted here while a plain
  // file of that name is not.
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsLetterCountry(DWORD c) {
  return c == 1 || c == 2 || (c >= 50 && c <= 54) || (c >= 56 && c <= 59) || (c >= 500 && c <= 592) ||
         (c >= 594 && c <= 599);
}

}  // namespace

bool ReadPaperRegion(DWORD* flag) {
  if (!flag) return false;
  DWORD country = 0;
  if (!ReadCountry(&country)) return false;
  *flag = IsLetterCountry(country) ? 0 : 1;
  return true;
}

void SetRegionPaperKind(int kind) {
  // Other kinds are ignored; a stored 0 would mean that nobody has asked yet.
  if (kind == 1 || kind == 2) g_paperKind = kind;
}

int GetRegionPaperKind(BOOL enabled) {
  // Answered before the cache, so a disabled call neither reads nor fixes the stored kind.
  if (!enabled) return 2;
  int kind = g_paperKind.load();
  if (kind) return kind;
  DWORD flag = 1;
  // An unreadable locale gives 2 as well, and that answer is stored too.
  kind = ReadPaperRegion(&flag) && flag == 0 ? 1 : 2;
  g_paperKind = kind;
  return kind;
}

bool AnsiToNewWideString(const char* text, WCHAR** out, DWORD* length) {
  if (!text || !out) return false;
  *out = nullptr;
  UINT cp = ValidCodePageOrAcp(CP_ACP);
  // The length -1 makes the count include the terminator: "abc" gives 4.
  int n = MultiByteToWideChar(cp, 0, text, -1, nullptr, 0);
  if (n <= 0) return false;
  auto* w = static_cast<WCHAR*>(GlobalAlloc(GPTR, static_cast<SIZE_T>(n) * sizeof(WCHAR)));
  if (!w) return false;
  if (MultiByteToWideChar(cp, 0, text, -1, w, n) != n) {
    GlobalFree(w);
    return false;
  }
  *out = w;
  if (length) *length = static_cast<DWORD>(n);
  return true;
}

bool GetRegionCode(DWORD* code, bool fold) {
  DWORD country = 0;
  if (!code || !ReadCountry(&country)) return false;
  const RegionRow* r = FindRegion(country);
  DWORD c = r ? r->code : 0;
  // Folding maps 2 to 1 and 3 to 0 and leaves 0, 1 and 4 alone: country 82 has code 2 and folds to
  // 1.
  if (fold) c = c == 2 ? 1 : c == 3 ? 0 : c;
  *code = c;
  return true;
}

BYTE GetRegionFlag() {
  int flag = g_regionFlag.load();
  if (flag != 255) return BYTE(flag);
  DWORD country = 0;
  if (!ReadCountry(&country)) {
    // 254 differs from the unasked 255, so a failed read is stored and not repeated.
    flag = 254;
  } else {
    const RegionRow* r = FindRegion(country);
    flag = r ? int(r->flag) : 0;
  }
  g_regionFlag = flag;
  return BYTE(flag);
}

WCHAR* GetHostProgramName() {
  int count = 0;
  LPWSTR* args = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!args) return nullptr;
  WCHAR* out = nullptr;
  if (count >= 1 && args[0]) {
    // Copied before LocalFree, since the argument strings lie in the block that it frees.
    std::u16string first(args[0]);
    const size_t slash = first.rfind(u'\\');
    if (slash != std::u16string::npos) first = first.substr(slash + 1);
    out = static_cast<WCHAR*>(GlobalAlloc(GPTR, (first.size() + 1) * sizeof(WCHAR)));
    if (out) std::memcpy(out, first.c_str(), (first.size() + 1) * sizeof(WCHAR));
  }
  LocalFree(args);
  return out;
}

bool IsSplwow64Host() {
  WCHAR* name = GetHostProgramName();
  if (!name) return false;
  const std::u16string n(name);
  GlobalFree(name);
  return EqualsNoCase(n, u"splwow64") || EqualsNoCase(n, u"splwow64.exe");
}

int EncodeHostName(const BYTE name[18], char* out, DWORD* size) {
  if (!name || !out || !size) return -1;
  BYTE scrambled[18];
  int length = 0;
  int rc = Qvpf::ScrambleXor(name, 18, scrambled, &length, 18);
  if (rc != 0) return rc;
  // 18 bytes become 18 / 3 * 4 = 24 characters, so the text needs 25 places with its terminator.
  char text[25] = {};
  int written = 0;
  rc = Qvpf::Base64Encode(scrambled, length, text, &written, 24);
  if (rc != 0) return rc;
  // `size` goes in as the capacity and comes out as the length without terminator, so 25 becomes
  // 24; a caller must set it again before another call.
  if (*size < DWORD(written) + 1) return -3;
  std::memcpy(out, text, size_t(written));
  out[written] = 0;
  *size = DWORD(written);
  return 0;
}

bool IsListedHostProcess() {
  WCHAR* name = GetHostProgramName();
  if (!name) return false;
  // Eight characters of two bytes, low byte first, fill at most 16 of the 18 bytes; the rest stays
  // zero. "MSPUB.EXE" is thus compared as "MSPUB.EX".
  BYTE bytes[18] = {};
  for (int i = 0; i < 8 && name[i]; ++i) {
    WCHAR c = name[i];
    if (c >= u'a' && c <= u'z') c = WCHAR(c - 32);
    bytes[2 * i] = BYTE(c);
    bytes[2 * i + 1] = BYTE(c >> 8);
  }
  GlobalFree(name);
  char text[25] = {};
  DWORD size = sizeof text;
  if (EncodeHostName(bytes, text, &size) != 0) return false;
  for (const char* listed : kListedHosts)
    if (std::strncmp(listed, text, 24) == 0) return true;
  return false;
}

bool GetDebugLogFolder(WCHAR buffer[MAX_PATH]) {
  if (!buffer) return false;
  buffer[0] = 0;
  WCHAR windows[MAX_PATH] = {};
  const UINT n = GetWindowsDirectoryW(windows, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return false;
  std::u16string path(windows);
  // Cut before the first backslash: "C:\Windows" leaves "C:".
  const size_t slash = path.find(u'\\');
  if (slash != std::u16string::npos) path.resize(slash);
  path += u"\\DEBUG_LOG";
  // The result is not needed here: without the parent folder the second MakeFolder fails.
  MakeFolder(path);
  path += u"\\WIN2000";
  if (!MakeFolder(path) || path.size() >= MAX_PATH) return false;
  std::memcpy(buffer, path.c_str(), (path.size() + 1) * sizeof(WCHAR));
  return true;
}

WCHAR* GetFormFolderSetting(Qvpf::IDeviceModelMgr* manager) {
  if (!manager) return nullptr;
  std::vector<std::string> values;
  if (manager->GetFeatureAttribute(std::string("FormFolder"), std::string("DefaultOption"), values) != S_OK ||
      values.empty())
    return nullptr;
  WCHAR wide[260] = {};
  const int n = MultiByteToWideChar(CP_ACP, 0, values[0].c_str(), int(values[0].size()), wide, 259);
  // 0 characters from a text that is not empty means the conversion failed; an empty option yields
  // a lone backslash.
  if (n < 0 || (n == 0 && !values[0].empty())) return nullptr;
  std::u16string folder(wide, size_t(n));
  folder += u'\\';
  auto* out = static_cast<WCHAR*>(GlobalAlloc(GPTR, (folder.size() + 1) * sizeof(WCHAR)));
  if (out) std::memcpy(out, folder.c_str(), (folder.size() + 1) * sizeof(WCHAR));
  return out;
}

WCHAR* GetDriverFolder(HANDLE printer) {
  BYTE* info = GetPrinterDriverInfo(printer, 2);
  if (!info) return nullptr;
  const auto* driver = reinterpret_cast<const DRIVER_INFO_2W*>(info);
  // pDriverPath points into `info`, so the folder is copied out before the block is freed.
  WCHAR* folder = DriverFolderOfPath(driver->pDriverPath);
  GlobalFree(info);
  return folder;
}

WCHAR* DriverFolderOfPath(const WCHAR* driverPath) {
  if (!driverPath) return nullptr;
  std::u16string path = driverPath;
  // The search runs on an upper-case copy of the same length, so its positions fit `path`. In
  // "C:\a.dll.d\b\core.dll" the match is at 4 and the backslash before it at 2, which leaves
  // "C:\".
  std::u16string upper = path;
  for (auto& c : upper)
    if (c >= u'a' && c <= u'z') c = char16_t(c - 32);
  const size_t dll = upper.find(u".DLL");
  if (dll == std::u16string::npos) return nullptr;
  const size_t slash = path.rfind(u'\\', dll);
  if (slash == std::u16string::npos) return nullptr;
  path.resize(slash + 1);
  auto* out = static_cast<WCHAR*>(GlobalAlloc(GPTR, (path.size() + 1) * sizeof(WCHAR)));
  if (out) std::memcpy(out, path.c_str(), (path.size() + 1) * sizeof(WCHAR));
  return out;
}

WCHAR* GetCompanionDllPath(DeviceDescription* description, HANDLE printer, WORD item) {
  if (!description || !description->main) return nullptr;
  WCHAR* folder = GetDriverFolder(printer);
  if (!folder) return nullptr;
  void* value = nullptr;
  WORD type = 0;
  WCHAR* out = nullptr;
  if (GetDddItemDefault(description->main, description->companion, item, &value, &type) == DDD_OK && value &&
      type == 6) {
    const std::u16string path = std::u16string(folder) + static_cast<const WCHAR*>(value);
    out = static_cast<WCHAR*>(GlobalAlloc(GPTR, (path.size() + 1) * sizeof(WCHAR)));
    if (out) std::memcpy(out, path.c_str(), (path.size() + 1) * sizeof(WCHAR));
  }
  // The value is freed here even when its type is not 6 and no path was made from it.
  if (value) DddFree(value);
  GlobalFree(folder);
  return out;
}

bool ReadMinMaxValues(Qvpf::IDeviceModelMgr* manager, const char* feature, LONG* minimum, LONG* maximum) {
  if (!manager || !feature || !minimum || !maximum) return false;
  std::vector<std::string> lo, hi;
  if (manager->GetFeatureAttribute(std::string(feature), std::string("*MinValue:"), lo) != S_OK || lo.empty() ||
      manager->GetFeatureAttribute(std::string(feature), std::string("*MaxValue:"), hi) != S_OK || hi.empty())
    return false;
  // Texts of 64 characters or more are refused before either output is written, so a false result
  // leaves both as they were. A text without a number reads as 0.
  if (lo[0].size() >= 64 || hi[0].size() >= 64) return false;
  *minimum = LONG(std::strtol(lo[0].c_str(), nullptr, 10));
  *maximum = LONG(std::strtol(hi[0].c_str(), nullptr, 10));
  return true;
}

int TestPropertyPair(PropertyState* state) {
  if (!state) return 0;
  return GetDevicePropertyInt(state, 8206) != 0 && GetDevicePropertyInt(state, 1344) != 0 ? 1 : 2;
}

}  // namespace Rk
