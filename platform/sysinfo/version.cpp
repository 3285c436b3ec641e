// GetVersionEx, RtlGetVersion and VerifyVersionInfo over the machine's
// version setting. Our programs carry no compatibility manifest, so as on
// Windows 8.1 and later GetVersionEx and VerifyVersionInfo see a newer
// system as 6.2 (build 9200, no service pack); RtlGetVersion tells the truth.
#include <algorithm>
#include <cstring>

#include "settings.h"
#include "win/codepage.h"

namespace {

// A template because the A and W structures are separate types that share these field names.
// dwOSVersionInfoSize is left alone, since callers still read it afterwards to choose the form.
template <class Info>
void FillNumbers(Info* info, const Stand::OsVersion& v) {
  info->dwMajorVersion = v.major;
  info->dwMinorVersion = v.minor;
  info->dwBuildNumber = v.build;
  info->dwPlatformId = VER_PLATFORM_WIN32_NT;
}

// May be called only when the caller's size field announces the EX form; the short structure has
// no room for these fields.
template <class Ex>
void FillEx(Ex* info, const Stand::OsVersion& v) {
  info->wServicePackMajor = v.servicePackMajor;
  info->wServicePackMinor = v.servicePackMinor;
  info->wSuiteMask = VER_SUITE_SINGLEUSERTS;
  info->wProductType = VER_NT_WORKSTATION;
  info->wReserved = 0;
}

// The version an unmanifested program is told.
Stand::OsVersion ReportedVersion() {
  Stand::OsVersion v = Stand::GetOsVersionSetting();
  // Examples: 10.0 and 6.3 both become 6.2 with build 9200, while 6.1 passes through with its own
  // build and service pack.
  if (v.major > 6 || (v.major == 6 && v.minor > 2)) {
    v.major = 6;
    v.minor = 2;
    v.build = 9200;
    v.csd.clear();
    v.servicePackMajor = v.servicePackMinor = 0;
  }
  return v;
}

// Callers check the size field first, because it decides here whether the EX fields are written.
// The cast relies on the EX structure starting with the same fields as the short one.
void FillW(OSVERSIONINFOW* info, const Stand::OsVersion& v) {
  FillNumbers(info, v);
  std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
  // At most 127 of the 128 characters are copied, so the last zero from the memset remains as the
  // terminator.
  size_t n = std::min<size_t>(v.csd.size(), 127);
  std::memcpy(info->szCSDVersion, v.csd.data(), n * sizeof(WCHAR));
  if (info->dwOSVersionInfoSize == sizeof(OSVERSIONINFOEXW)) FillEx(reinterpret_cast<OSVERSIONINFOEXW*>(info), v);
}

// The result of one comparison of the system's value against the caller's.
bool Compare(DWORD system, DWORD wanted, BYTE condition) {
  switch (condition) {
    case VER_EQUAL: return system == wanted;
    case VER_GREATER: return system > wanted;
    case VER_GREATER_EQUAL: return system >= wanted;
    case VER_LESS: return system < wanted;
    case VER_LESS_EQUAL: return system <= wanted;
    default: return false;
  }
}

// Gives the position of the highest set bit: VER_BUILDNUMBER is 4 and gives 2. Callers pass single
// bits.
int BitIndex(DWORD bit) {
  int i = 0;
  while (bit > 1) {
    bit >>= 1;
    ++i;
  }
  return i;
}

// Each type bit owns three bits of the mask. VER_MAJORVERSION is 2, so its index is 1 and its
// condition sits in bits 3 to 5. A result of 0 means that no condition was set, as
// VerSetConditionMask never stores 0.
BYTE ConditionOf(DWORDLONG mask, DWORD bit) { return static_cast<BYTE>((mask >> (3 * BitIndex(bit))) & 7); }

}  // namespace

extern "C" BOOL GetVersionExW(LPOSVERSIONINFOW info) {
  if (!info) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The caller must fill in the size before the call. It must match one of the two forms exactly;
  // a larger value is refused too.
  if (info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOW) && info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOEXW)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  FillW(info, ReportedVersion());
  return TRUE;
}

extern "C" BOOL GetVersionExA(LPOSVERSIONINFOA info) {
  if (!info) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA) && info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOEXA)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  const Stand::OsVersion v = ReportedVersion();
  FillNumbers(info, v);
  std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
  if (!v.csd.empty()) {
    // The limit of 127 keeps the last byte zero. The explicit input length means the conversion
    // adds no NUL of its own, so the memset above provides it.
    int n = WideCharToMultiByte(CP_ACP, 0, v.csd.data(), static_cast<int>(v.csd.size()), info->szCSDVersion, 127,
                                nullptr, nullptr);
    // A failed conversion may have written some bytes already, so the string is emptied again.
    if (n <= 0) info->szCSDVersion[0] = 0;
  }
  if (info->dwOSVersionInfoSize == sizeof(OSVERSIONINFOEXA)) FillEx(reinterpret_cast<OSVERSIONINFOEXA*>(info), v);
  return TRUE;
}

// Shares FillW with GetVersionExW but passes the setting without the cap of ReportedVersion.
// Errors come back as the status alone, and the last error is not touched.
extern "C" NTSTATUS RtlGetVersion(PRTL_OSVERSIONINFOW info) {
  if (!info || (info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOW) &&
                info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOEXW)))
    return STATUS_INVALID_PARAMETER;
  FillW(info, Stand::GetOsVersionSetting());
  return STATUS_SUCCESS;
}

extern "C" DWORDLONG VerSetConditionMask(DWORDLONG mask, DWORD typeMask, BYTE condition) {
  // Only three bits fit in a slot. A condition that is 0 after this, such as 8, leaves the mask as
  // it was.
  condition &= 7;
  if (!condition) return mask;
  for (DWORD bit = VER_MINORVERSION; bit <= VER_PRODUCT_TYPE; bit <<= 1) {
    if (!(typeMask & bit)) continue;
    int shift = 3 * BitIndex(bit);
    // The slot is cleared before it is set, so a second call for the same type replaces the
    // condition instead of mixing bits. VER_GREATER_EQUAL is 3, so for the major version it is
    // stored as 3 << 3 = 0x18.
    mask = (mask & ~(DWORDLONG(7) << shift)) | (DWORDLONG(condition) << shift);
  }
  return mask;
}

extern "C" BOOL VerifyVersionInfoW(LPOSVERSIONINFOEXW wanted, DWORD typeMask, DWORDLONG conditions) {
  const DWORD known = VER_MINORVERSION | VER_MAJORVERSION | VER_BUILDNUMBER | VER_PLATFORMID | VER_SERVICEPACKMINOR |
                      VER_SERVICEPACKMAJOR | VER_SUITENAME | VER_PRODUCT_TYPE;
  if (!wanted || !typeMask || (typeMask & ~known)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  for (DWORD bit = VER_MINORVERSION; bit <= VER_PRODUCT_TYPE; bit <<= 1) {
    // Every selected field needs a condition. This is checked before any comparison, so a missing
    // one is reported as a bad parameter and not as a version mismatch.
    if ((typeMask & bit) && !ConditionOf(conditions, bit)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
  }
  // Comparisons use the capped version, so on a system set to 10.0 a request for at least 10.0
  // fails with ERROR_OLD_WIN_VERSION.
  const Stand::OsVersion v = ReportedVersion();
  bool ok = true;

  // Major, minor and service pack form one version number: the first part
  // that differs decides, with that part's condition.
  struct Part {
    DWORD bit, system, wanted;
  } parts[] = {
      {VER_MAJORVERSION, v.major, wanted->dwMajorVersion},
      {VER_MINORVERSION, v.minor, wanted->dwMinorVersion},
      {VER_SERVICEPACKMAJOR, v.servicePackMajor, wanted->wServicePackMajor},
      {VER_SERVICEPACKMINOR, v.servicePackMinor, wanted->wServicePackMinor},
  };
  // Example with VER_GREATER_EQUAL throughout: system 6.2 without a service pack against 6.1 with
  // service pack 1. The majors are equal and pass, then 2 against 1 decides for success, and the
  // service packs are not compared.
  for (const Part& p : parts) {
    if (!(typeMask & p.bit)) continue;
    BYTE c = ConditionOf(conditions, p.bit);
    if (p.system != p.wanted) {
      ok = Compare(p.system, p.wanted, c);
      break;
    }
    if (!Compare(p.system, p.wanted, c)) {
      ok = false;
      break;
    }
  }
  // The build is not part of the combined number. It must meet its own condition even when an
  // earlier part has already decided for success.
  if (ok && (typeMask & VER_BUILDNUMBER))
    ok = Compare(v.build, wanted->dwBuildNumber, ConditionOf(conditions, VER_BUILDNUMBER));
  if (ok && (typeMask & VER_PLATFORMID))
    ok = Compare(VER_PLATFORM_WIN32_NT, wanted->dwPlatformId, ConditionOf(conditions, VER_PLATFORMID));
  if (ok && (typeMask & VER_PRODUCT_TYPE))
    ok = Compare(VER_NT_WORKSTATION, wanted->wProductType, ConditionOf(conditions, VER_PRODUCT_TYPE));
  // The suite is a set of bits: VER_AND asks for all wanted bits and VER_OR for at least one. With
  // an empty wanted mask VER_AND succeeds and VER_OR fails.
  if (ok && (typeMask & VER_SUITENAME)) {
    WORD suite = VER_SUITE_SINGLEUSERTS;
    BYTE c = ConditionOf(conditions, VER_SUITENAME);
    if (c == VER_AND)
      ok = (suite & wanted->wSuiteMask) == wanted->wSuiteMask;
    else if (c == VER_OR)
      ok = (suite & wanted->wSuiteMask) != 0;
    else
      ok = Compare(suite, wanted->wSuiteMask, c);
  }
  if (!ok) {
    SetLastError(ERROR_OLD_WIN_VERSION);
    return FALSE;
  }
  return TRUE;
}
