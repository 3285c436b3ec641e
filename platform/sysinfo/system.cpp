// Processor and address-space information, WOW64, user and computer names.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "stand/handles.h"
#include "stand/kernel.h"
#include "stand/machine.h"
#include "stand/sysinfo.h"
#include "win/codepage.h"
#include "win/sysinfo.h"

namespace {

// The 32-bit build stands for a 32-bit process on 64-bit Windows.
constexpr bool kWow64 = sizeof(void*) == 4;

// The native flag changes only the architecture and the processor type. In a 32-bit build
// GetNativeSystemInfo reports AMD64 and GetSystemInfo reports Intel, while the address range and
// the width of the processor mask follow the pointer size of this build in both cases.
void Fill(LPSYSTEM_INFO info, bool native) {
  std::memset(info, 0, sizeof *info);
  bool amd64 = native || !kWow64;
  info->wProcessorArchitecture = amd64 ? PROCESSOR_ARCHITECTURE_AMD64 : PROCESSOR_ARCHITECTURE_INTEL;
  info->dwPageSize = 4096;
  info->lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(0x10000);
  info->lpMaximumApplicationAddress =
      reinterpret_cast<LPVOID>(sizeof(void*) == 8 ? static_cast<uintptr_t>(0x7FFFFFFEFFFFull) : 0x7FFEFFFFu);
  unsigned maxCpus = sizeof(DWORD_PTR) * 8;
  // hardware_concurrency may return 0 when the count is unknown, which the clamp turns into 1. The
  // upper limit is the number of bits in the affinity mask, 32 or 64, so that every counted
  // processor has its own bit.
  unsigned cpus = std::clamp(std::thread::hardware_concurrency(), 1u, maxCpus);
  info->dwNumberOfProcessors = cpus;
  // Shifting by the full width of the type is undefined, so a full mask is written out directly.
  // With 4 processors the other branch gives (1 << 4) - 1 = 0xF.
  info->dwActiveProcessorMask = cpus == maxCpus ? ~DWORD_PTR(0) : (DWORD_PTR(1) << cpus) - 1;
  info->dwProcessorType = amd64 ? PROCESSOR_AMD_X8664 : PROCESSOR_INTEL_PENTIUM;
  info->dwAllocationGranularity = 65536;
  info->wProcessorLevel = 6;
  info->wProcessorRevision = 0x9E0A;
}

// Zero means that the name calls work; any other value is the error they report.
std::atomic<DWORD> g_computerNameError{0};

// The flag exists so that its initialiser runs during static initialisation and registers the
// reset.
const bool g_systemRegistered = [] {
  Stand::RegisterReset("computer name failure", [] { g_computerNameError = 0; });
  return true;
}();

bool ComputerNameFails() {
  // One load serves both the test and the report, so a change made by another thread in between
  // cannot produce a failure with error 0.
  DWORD e = g_computerNameError;
  if (!e) return false;
  SetLastError(e);
  return true;
}

// Copies a name with the Windows size rules shared by the name calls:
// *size is in characters; on success it gets the length (plus the NUL when
// countNul), on a short buffer the length with the NUL and `shortError`.
template <class Char>
BOOL PutName(const std::basic_string<Char>& name, Char* buffer, LPDWORD size, bool countNul, DWORD shortError) {
  if (!size) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The size is counted with the NUL: "PC01" needs 5 characters. On success the caller gets 5 back
  // with countNul and 4 without it.
  DWORD need = static_cast<DWORD>(name.size()) + 1;
  // A null buffer takes the same path as a short one, so a caller can ask for the size first and
  // then call again with a buffer of that size.
  if (!buffer || *size < need) {
    *size = need;
    SetLastError(shortError);
    return FALSE;
  }
  std::memcpy(buffer, name.data(), name.size() * sizeof(Char));
  buffer[name.size()] = 0;
  *size = countNul ? need : need - 1;
  return TRUE;
}

std::string ToAcp(const std::u16string& text) {
  // WideCharToMultiByte treats a zero input length as an error, so empty text must not reach it.
  // The first call below measures and the second converts; as the length is passed explicitly, n
  // does not include a NUL.
  if (text.empty()) return {};
  int n = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

}  // namespace

extern "C" void GetSystemInfo(LPSYSTEM_INFO info) {
  if (info) Fill(info, false);
}

extern "C" void GetNativeSystemInfo(LPSYSTEM_INFO info) {
  if (info) Fill(info, true);
}

extern "C" BOOL IsWow64Process(HANDLE process, PBOOL wow64) {
  // Every process of the stand-in machine is built like this one.
  bool pseudo = process == reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1));
  // The value -1 is the pseudo handle for the current process and is in no handle table, so it
  // skips the lookup. The handle is checked before the output pointer, which decides the error
  // when both are bad.
  if (!process || (!pseudo && !Stand::LookupHandle(process))) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!wow64) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  *wow64 = kWow64 ? TRUE : FALSE;
  return TRUE;
}

extern "C" BOOL GetUserNameW(LPWSTR buffer, LPDWORD size) {
  return PutName(Stand::MachineUserName(), buffer, size, true, ERROR_INSUFFICIENT_BUFFER);
}

extern "C" BOOL GetUserNameA(LPSTR buffer, LPDWORD size) {
  // The conversion comes before the size check, so *size counts bytes of the ANSI code page, which
  // can differ from the number of UTF-16 units.
  return PutName(ToAcp(Stand::MachineUserName()), buffer, size, true, ERROR_INSUFFICIENT_BUFFER);
}

namespace Stand {
// The error stays in force for each later GetComputerNameW and GetComputerNameA call until 0 is
// set here or the registered reset runs.
void FailComputerName(DWORD error) { g_computerNameError = error; }
}  // namespace Stand

extern "C" BOOL GetComputerNameW(LPWSTR buffer, LPDWORD size) {
  if (ComputerNameFails()) return FALSE;
  return PutName(Stand::MachineComputerName(), buffer, size, false, ERROR_BUFFER_OVERFLOW);
}

extern "C" BOOL GetComputerNameA(LPSTR buffer, LPDWORD size) {
  if (ComputerNameFails()) return FALSE;
  return PutName(ToAcp(Stand::MachineComputerName()), buffer, size, false, ERROR_BUFFER_OVERFLOW);
}

extern "C" BOOL GetComputerNameExW(COMPUTER_NAME_FORMAT type, LPWSTR buffer, LPDWORD size) {
  std::u16string name = Stand::MachineComputerName();
  switch (type) {
    case ComputerNameNetBIOS:
    case ComputerNamePhysicalNetBIOS:
    case ComputerNameDnsHostname:
    case ComputerNamePhysicalDnsHostname:
    case ComputerNameDnsFullyQualified:
    case ComputerNamePhysicalDnsFullyQualified:
      break;  // a workgroup machine: no DNS domain
    case ComputerNameDnsDomain:
    case ComputerNamePhysicalDnsDomain:
      // An empty name still needs room for its NUL: a buffer of one character succeeds and *size
      // becomes 0.
      name.clear();
      break;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
  }
  return PutName(name, buffer, size, false, ERROR_MORE_DATA);
}
