// The A forms: names and REG_SZ / REG_EXPAND_SZ / REG_MULTI_SZ data pass
// through the ANSI code page; data sizes are counted in ANSI bytes.
#include <algorithm>
#include <cstring>
#include <optional>

#include "regstore.h"
#include "stand/machine.h"
#include "win/codepage.h"

using Stand::Reg::ValueData;

namespace {

// A null pointer gives nullopt and an empty text gives an empty string, so the store can still
// tell the two apart. The length is explicit, which carries embedded NULs through, as REG_MULTI_SZ
// data needs.
std::optional<std::u16string> Wide(const char* s, size_t n) {
  if (!s) return std::nullopt;
  if (n == 0) return std::u16string();
  int len = MultiByteToWideChar(CP_ACP, 0, s, static_cast<int>(n), nullptr, 0);
  std::u16string out(static_cast<size_t>(len), u'\0');
  if (len) MultiByteToWideChar(CP_ACP, 0, s, static_cast<int>(n), out.data(), len);
  return out;
}

std::optional<std::u16string> Wide(const char* s) { return s ? Wide(s, strlen(s)) : std::nullopt; }

// The pointer borrows from the optional, so callers keep that in a local variable until the store
// call has returned.
const char16_t* Ptr(const std::optional<std::u16string>& s) { return s ? s->c_str() : nullptr; }

// The first call measures and the second converts. A terminating NUL inside the view is converted
// and counted like any other character.
std::string Ansi(std::u16string_view s) {
  if (s.empty()) return {};
  int len = WideCharToMultiByte(CP_ACP, 0, s.data(), static_cast<int>(s.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(len), '\0');
  if (len) WideCharToMultiByte(CP_ACP, 0, s.data(), static_cast<int>(s.size()), out.data(), len, nullptr, nullptr);
  return out;
}

bool IsText(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// Stored UTF-16 text as ANSI bytes (a stray odd byte is dropped).
std::string AnsiData(const ValueData& v) {
  if (!IsText(v.type)) return v.bytes;
  // Halving rounds down: 7 stored bytes become 3 units and 6 bytes are copied. The copy goes
  // through memcpy because the stored data is a byte string, not an array of char16_t.
  std::u16string w(v.bytes.size() / 2, u'\0');
  if (!w.empty()) memcpy(w.data(), v.bytes.data(), w.size() * 2);
  return Ansi(w);
}

LONG ReturnAnsiData(const std::string& bytes, LPBYTE data, LPDWORD size) {
  if (data && !size) return ERROR_INVALID_PARAMETER;
  if (!size) return ERROR_SUCCESS;
  // The capacity is saved before the size is overwritten with the length needed. A caller offering
  // 3 bytes for 4 gets ERROR_MORE_DATA and 4 in size, and its buffer stays untouched.
  DWORD have = *size;
  *size = static_cast<DWORD>(bytes.size());
  if (!data) return ERROR_SUCCESS;
  if (have < bytes.size()) return ERROR_MORE_DATA;
  if (!bytes.empty()) memcpy(data, bytes.data(), bytes.size());
  return ERROR_SUCCESS;
}

LONG ReturnName(const std::u16string& name, LPSTR buf, LPDWORD cch) {
  if (!buf || !cch) return ERROR_INVALID_PARAMETER;
  std::string a = Ansi(name);
  // On entry cch counts room for the NUL, on return it does not: a 6-byte name needs a cch of 7
  // and reports 6. Unlike the data size, cch stays unchanged when the name does not fit.
  if (*cch <= a.size()) return ERROR_MORE_DATA;
  memcpy(buf, a.data(), a.size());
  buf[a.size()] = 0;
  *cch = static_cast<DWORD>(a.size());
  return ERROR_SUCCESS;
}

}  // namespace

extern "C" {

LSTATUS RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, REGSAM samDesired, PHKEY phkResult) {
  auto sub = Wide(lpSubKey);
  // Opening and creating share one store call; the false here means that a missing key is not
  // made.
  return Stand::Reg::OpenKey(hKey, Ptr(sub), samDesired, false, phkResult, nullptr);
}

LSTATUS RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, LPSTR, DWORD, REGSAM samDesired,
                        struct _SECURITY_ATTRIBUTES*, PHKEY phkResult, LPDWORD lpdwDisposition) {
  auto sub = Wide(lpSubKey);
  return Stand::Reg::OpenKey(hKey, Ptr(sub), samDesired, true, phkResult, lpdwDisposition);
}

LSTATUS RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
  if (lpData && !lpcbData) return ERROR_INVALID_PARAMETER;
  auto name = Wide(lpValueName);
  ValueData v;
  if (LONG e = Stand::Reg::QueryValue(hKey, Ptr(name), &v)) return e;
  // Set before the size check, so the type is also reported along with ERROR_MORE_DATA.
  if (lpType) *lpType = v.type;
  return ReturnAnsiData(AnsiData(v), lpData, lpcbData);
}

LSTATUS RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData, DWORD cbData) {
  if (!lpData && cbData) return ERROR_NOACCESS;
  auto name = Wide(lpValueName);
  if (!IsText(dwType)) return Stand::Reg::SetValue(hKey, Ptr(name), dwType, lpData, cbData);
  // Text is stored as UTF-16, so the size changes: in code page 932, 'A', one double-byte
  // character and a NUL are 4 bytes here, 3 units in w and 6 bytes in the store. The cbData test
  // also keeps a null lpData from being dereferenced as an empty optional.
  std::u16string w = cbData ? *Wide(reinterpret_cast<const char*>(lpData), cbData) : std::u16string();
  return Stand::Reg::SetValue(hKey, Ptr(name), dwType, reinterpret_cast<const BYTE*>(w.data()),
                              static_cast<DWORD>(w.size() * 2));
}

LSTATUS RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName, LPDWORD, LPSTR lpClass,
                      LPDWORD lpcchClass, PFILETIME lpftLastWriteTime) {
  if (!lpName || !lpcchName) return ERROR_INVALID_PARAMETER;
  std::u16string name;
  if (LONG e = Stand::Reg::EnumKey(hKey, dwIndex, &name)) return e;
  // A name that does not fit ends the call here, before the class and time outputs are written.
  if (LONG e = ReturnName(name, lpName, lpcchName)) return e;
  // Class names are reported as empty. The buffer is terminated only when it has room for at least
  // one byte.
  if (lpClass && lpcchClass && *lpcchClass) lpClass[0] = 0;
  if (lpcchClass) *lpcchClass = 0;
  if (lpftLastWriteTime) *lpftLastWriteTime = FILETIME{0, 0};
  return ERROR_SUCCESS;
}

LSTATUS RegEnumValueA(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, LPDWORD lpcchValueName, LPDWORD, LPDWORD lpType,
                      LPBYTE lpData, LPDWORD lpcbData) {
  if (!lpValueName || !lpcchValueName || (lpData && !lpcbData)) return ERROR_INVALID_PARAMETER;
  ValueData v;
  if (LONG e = Stand::Reg::EnumValue(hKey, dwIndex, &v)) return e;
  // The name goes out first. If it does not fit, type and data size stay unset; if only the data
  // does not fit, the name and its length have already been written.
  if (LONG e = ReturnName(v.name, lpValueName, lpcchValueName)) return e;
  if (lpType) *lpType = v.type;
  return ReturnAnsiData(AnsiData(v), lpData, lpcbData);
}

LSTATUS RegQueryInfoKeyA(HKEY hKey, LPSTR lpClass, LPDWORD lpcchClass, LPDWORD, LPDWORD lpcSubKeys,
                         LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                         LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen, LPDWORD lpcbSecurityDescriptor,
                         PFILETIME lpftLastWriteTime) {
  Stand::Reg::KeyInfo info;
  if (LONG e = Stand::Reg::QueryInfo(hKey, &info, true)) return e;
  DWORD maxSub = 0, maxName = 0;
  // The longest name must be measured after conversion, since the ANSI length depends on the code
  // page: three katakana are 3 units in UTF-16 but 6 bytes in 932.
  for (auto& n : info.subKeyNames) maxSub = std::max(maxSub, static_cast<DWORD>(Ansi(n).size()));
  for (auto& n : info.valueNames) maxName = std::max(maxName, static_cast<DWORD>(Ansi(n).size()));
  if (lpClass && lpcchClass && *lpcchClass) lpClass[0] = 0;
  if (lpcchClass) *lpcchClass = 0;
  if (lpcSubKeys) *lpcSubKeys = info.subKeys;
  if (lpcbMaxSubKeyLen) *lpcbMaxSubKeyLen = maxSub;
  if (lpcbMaxClassLen) *lpcbMaxClassLen = 0;
  if (lpcValues) *lpcValues = info.values;
  if (lpcbMaxValueNameLen) *lpcbMaxValueNameLen = maxName;
  // An upper bound: the stored (UTF-16) size of the longest value.
  if (lpcbMaxValueLen) *lpcbMaxValueLen = info.maxValueLen;
  if (lpcbSecurityDescriptor) *lpcbSecurityDescriptor = 0;
  if (lpftLastWriteTime) *lpftLastWriteTime = FILETIME{0, 0};
  return ERROR_SUCCESS;
}

}  // extern "C"
