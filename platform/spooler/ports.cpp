// The spooler's port calls: EnumPortsW from the test's port list and SetPortW
// level 3, recorded.
#include <algorithm>
#include <cstring>
#include <optional>

#include "spool_internal.h"
#include "stand/machine.h"
#include "stand/monitor.h"

namespace Stand::Spool {
namespace {

// Holds what a test has set up and what the calls left behind. The spooler lock guards it, and the
// reset registered in P puts it back to empty.
struct PortState {
  std::vector<PortEntry> ports;
  std::optional<DWORD> failNextEnum;
  std::vector<SetPortCall> setPorts;
};

// Made on first use and kept by pointer, so the reset callback can hold on to it for the life of
// the process.
PortState& P() {
  static PortState* s = [] {
    auto* st = new PortState;
    Stand::RegisterReset("spooler ports", [st] {
      std::lock_guard<std::recursive_mutex> g(Lock());
      *st = PortState{};
    });
    return st;
  }();
  return *s;
}

std::u16string PortStr(LPCWSTR s) { return s ? std::u16string(s) : std::u16string(); }

// Folds a to z only, so names with other letters have to match exactly in those.
std::u16string UpperPortName(std::u16string_view s) {
  std::u16string u(s);
  for (auto& c : u)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 0x20);
  return u;
}

}  // namespace

// Serves OpenPrinterW, which just asks whether the port exists (address is null), and XcvDataW,
// which wants its address. The first entry of that name wins.
bool FindListedPort(const std::u16string& name, std::u16string* address) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  for (const PortEntry& e : P().ports) {
    if (UpperPortName(e.name) != UpperPortName(name)) continue;
    if (address) *address = e.address;
    return true;
  }
  return false;
}

}  // namespace Stand::Spool

namespace Stand {

void SetPorts(const std::vector<PortEntry>& ports) {
  std::lock_guard<std::recursive_mutex> g(Spool::Lock());
  Spool::P().ports = ports;
}

void FailNextEnumPorts(DWORD error) {
  std::lock_guard<std::recursive_mutex> g(Spool::Lock());
  Spool::P().failNextEnum = error;
}

std::vector<SetPortCall> TakeSetPortCalls() {
  std::lock_guard<std::recursive_mutex> g(Spool::Lock());
  std::vector<SetPortCall> out;
  out.swap(Spool::P().setPorts);
  return out;
}

}  // namespace Stand

using namespace Stand::Spool;

extern "C" {

BOOL EnumPortsW(LPWSTR pName, DWORD Level, LPBYTE pPort, DWORD cbBuf, LPDWORD pcbNeeded, LPDWORD pcReturned) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  if (!pcbNeeded || !pcReturned) return Fail(ERROR_INVALID_PARAMETER);
  *pcReturned = 0;
  if (Level != 1 && Level != 2) return Fail(ERROR_INVALID_LEVEL);
  auto& st = P();
  // The switch is used up here, after the level check: a call with a bad level leaves it armed,
  // while a mere size query spends it.
  if (st.failNextEnum) {
    DWORD e = *st.failNextEnum;
    st.failNextEnum.reset();
    *pcbNeeded = 0;
    return Fail(e);
  }
  const auto& ports = st.ports;
  size_t record = Level == 1 ? sizeof(LPWSTR) : sizeof(PORT_INFO_2W);
  BOOL ok = PackInto(pPort, cbBuf, pcbNeeded, record * ports.size(), [&](Packer& p) {
    for (size_t i = 0; i < ports.size(); ++i) {
      if (Level == 1) {
        LPWSTR name = p.Str(ports[i].name);
        p.Put(i, name);
      } else {
        PORT_INFO_2W r{};
        r.pPortName = p.Str(ports[i].name);
        r.pMonitorName = p.Str(ports[i].monitor);
        r.pDescription = p.Str(ports[i].description);
        r.fPortType = 0x3;  // PORT_TYPE_WRITE | PORT_TYPE_READ
        p.Put(i, r);
      }
    }
  });
  // The count is told on success alone; a call with too small a buffer leaves the 0 set above.
  if (ok) *pcReturned = static_cast<DWORD>(ports.size());
  return ok;
}

BOOL SetPortW(LPWSTR pName, LPWSTR pPortName, DWORD dwLevel, LPBYTE pPortInfo) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  Stand::SetPortCall call;
  call.server = PortStr(pName);
  call.port = PortStr(pPortName);
  call.level = dwLevel;
  if (dwLevel == 3 && pPortInfo) {
    const auto* info = reinterpret_cast<const PORT_INFO_3W*>(pPortInfo);
    call.status = info->dwStatus;
    // Keeps a null text apart from an empty one, which PortStr turns into the same string.
    call.hasStatusText = info->pszStatus != nullptr;
    call.statusText = PortStr(info->pszStatus);
    call.severity = info->dwSeverity;
  }
  // Recorded before the checks, so that a test also sees the calls refused below.
  P().setPorts.push_back(call);
  if (!pPortName || !pPortInfo) return Fail(ERROR_INVALID_PARAMETER);
  if (dwLevel != 3) return Fail(ERROR_INVALID_LEVEL);
  return TRUE;
}

BOOL XcvDataW(HANDLE hXcv, LPCWSTR pszDataName, PBYTE pInputData, DWORD cbInputData, PBYTE pOutputData,
              DWORD cbOutputData, PDWORD pcbOutputNeeded, PDWORD pdwStatus) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  auto handle = FindHandle(hXcv);
  if (!handle) return FALSE;
  // A handle opened on a printer has no xcvPort and is refused.
  if (handle->xcvPort.empty() || !pszDataName || !pcbOutputNeeded || !pdwStatus)
    return Fail(ERROR_INVALID_PARAMETER);
  std::u16string address;
  // From here on the call counts as made and returns TRUE; what became of the request goes to
  // pdwStatus.
  if (PortStr(pszDataName) != u"IPAddress" || !FindListedPort(handle->xcvPort, &address)) {
    *pcbOutputNeeded = 0;
    *pdwStatus = ERROR_INVALID_PARAMETER;
    return TRUE;
  }
  // In bytes with the terminating zero; a port listed without an address answers with the 2 bytes
  // of an empty string.
  DWORD need = static_cast<DWORD>((address.size() + 1) * sizeof(char16_t));
  *pcbOutputNeeded = need;
  if (!pOutputData || cbOutputData < need) {
    *pdwStatus = ERROR_INSUFFICIENT_BUFFER;
    return TRUE;
  }
  memcpy(pOutputData, address.c_str(), need);
  *pdwStatus = ERROR_SUCCESS;
  return TRUE;
}

}  // extern "C"
