// The module: private heap, monitor lock, InitializePrintMonitor2 and the
// MONITOR2 table, and the seams the job, query and polling parts fill.
#include <cstring>
#include <mutex>

#include "statmon.h"

namespace Statmon {
namespace {

// Holds the module-wide state and hands the spooler its function table. The heap and the monitor
// lock are created on first use through EnsureAttached. InitializePrintMonitor2 records the
// spooler's data and returns g_table, whose job entries forward to g_seams. The seams start out
// with the plain functions here, which pass jobs straight to the underlying port, and can be
// replaced one by one or restored with ResetSeams.
HANDLE g_heap;
CRITICAL_SECTION g_monitorLock;
bool g_attached;
std::once_flag g_attachOnce;
OsVersionInfo g_version;
PMONITORINIT g_init;
// Holds until InitializePrintMonitor2 chooses the mask by system version.
DWORD g_skipMask = 0x195;

// The once flag fires a single time. After ModuleDetach only an explicit ModuleAttach brings the
// heap back; until then Alloc returns null.
void EnsureAttached() {
  std::call_once(g_attachOnce, [] {
    if (!g_attached) ModuleAttach();
  });
}

void MonitorShutdown(HANDLE monitor) {
  // Forgets the spooler's data only if it belongs to this handle, so shutting down an older
  // monitor does not disturb a newer one.
  if (monitor && static_cast<MonitorHandle*>(monitor)->init == g_init) g_init = nullptr;
  Free(monitor);
}

// ---- Default job functions: the plain path through the underlying port ----

PortRecord* Port(HANDLE h) { return static_cast<PortRecord*>(h); }

BOOL PlainStartDocPort(HANDLE hPort, LPWSTR printer, DWORD jobId, DWORD level, LPBYTE docInfo) {
  PortRecord* p = Port(hPort);
  if (!p) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
  // One job at a time: a second start is refused until PlainEndDocPort clears kInJob.
  if (p->busy || (p->state & kInJob)) return SetLastError(ERROR_BUSY), FALSE;
  auto* info = reinterpret_cast<DOC_INFO_1W*>(docInfo);
  // For example, level 2 without a document name is accepted but never reaches the underlying
  // port. The kNotAJob mark lets PlainEndDocPort match it by just clearing the bit.
  if (level != 1 && (!info || !info->pDocName)) {
    p->state |= kNotAJob;
    return TRUE;
  }
  if (!p->portFunctions.pfnStartDocPort) return SetLastError(ERROR_INVALID_FUNCTION), FALSE;
  // The record changes only after the underlying port has accepted the job, so a failed start
  // leaves nothing to undo.
  if (!p->portFunctions.pfnStartDocPort(p->portHandle, printer, jobId, level, docInfo)) return FALSE;
  LockPort(p);
  // PlainEndDocPort opens the printer by this name later, so it must follow the printer of the
  // latest job.
  if (printer && (!p->printerName || CompareWideNoCase(p->printerName, printer) != 0)) {
    FreeWide(p->printerName);
    p->printerName = CopyWide(printer);
  }
  UnlockPort(p);
  p->state |= kInJob | kChannelOpen;
  p->jobId = jobId;
  return TRUE;
}

BOOL PlainWritePort(HANDLE hPort, LPBYTE buffer, DWORD size, LPDWORD written) {
  PortRecord* p = Port(hPort);
  if (!p) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
  if (!p->portFunctions.pfnWritePort) return SetLastError(ERROR_INVALID_FUNCTION), FALSE;
  // The underlying port's result and last error go back to the caller unchanged.
  return p->portFunctions.pfnWritePort(p->portHandle, buffer, size, written);
}

BOOL PlainReadPort(HANDLE hPort, LPBYTE buffer, DWORD size, LPDWORD read) {
  PortRecord* p = Port(hPort);
  if (!p) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
  if (!p->portFunctions.pfnReadPort) return SetLastError(ERROR_NOT_SUPPORTED), FALSE;
  return p->portFunctions.pfnReadPort(p->portHandle, buffer, size, read);
}

BOOL PlainEndDocPort(HANDLE hPort) {
  PortRecord* p = Port(hPort);
  if (!p) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
  if (p->state & kNotAJob) {
    p->state &= ~kNotAJob;
    return TRUE;
  }
  // The bit is cleared before the call, so each opened channel is ended once.
  if ((p->state & kChannelOpen) && p->portFunctions.pfnEndDocPort) {
    p->state &= ~kChannelOpen;
    p->portFunctions.pfnEndDocPort(p->portHandle);
  }
  p->state &= ~kInJob;
  // This path tracks no job entry, so a handle is opened just for the report. Failing to open it
  // does not fail the call.
  HANDLE printer = nullptr;
  if (p->printerName && OpenPrinterW(p->printerName, &printer, nullptr)) {
    ReportJobEjected(printer, p->jobId, 0, nullptr, nullptr);
    ClosePrinter(printer);
  }
  return TRUE;
}

BOOL PlainGetPrinterDataFromPort(HANDLE hPort, DWORD control, LPWSTR valueName, LPWSTR in, DWORD inSize, LPWSTR out,
                                 DWORD outSize, LPDWORD returned) {
  PortRecord* p = Port(hPort);
  if (!p) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
  if (!p->portFunctions.pfnGetPrinterDataFromPort) return SetLastError(ERROR_NOT_SUPPORTED), FALSE;
  LockPort(p);
  BOOL ok = p->portFunctions.pfnGetPrinterDataFromPort(p->portHandle, control, valueName, in, inSize, out, outSize,
                                                       returned);
  // Saved because unlocking may change the last error; the caller must see the one left by the
  // underlying port.
  DWORD e = GetLastError();
  UnlockPort(p);
  SetLastError(e);
  return ok;
}

int WholeReply(PortRecord*, char*, DWORD, BOOL, DWORD*) { return 0; }
BOOL NoNetworkId(PortRecord*, char**) { return FALSE; }
BOOL NoNetworkLanguage(PortRecord*, LONG*) { return FALSE; }
BOOL NoRawRequest(PortRecord*, const char*, char*, DWORD) { return FALSE; }

// With no query part in place, a bidirectional port gets FALSE and any other port TRUE.
BOOL NoQuery(PortRecord* port) { return (port->portKind & kBidirectional) ? FALSE : TRUE; }
BOOL NoFinish(PortRecord*, BOOL) { return FALSE; }
void NoPolling(PortRecord*) {}
void* NoReplyState() { return nullptr; }
void NoReplyReset(void*) {}
void UpdateLinks(PortRecord* port) { UpdatePrinterLinks(port); }
BOOL Eligible(PortRecord*, LPCWSTR printer) { return IsStatusManagerPrinter(printer); }

// Filled by position, so the order must follow the fields of Seams exactly. NoPolling serves many
// slots of one type, where a swap would still compile.
const Seams kDefaultSeams = {
    NoQuery,          NoFinish,       NoPolling,     NoPolling,     NoReplyState,
    NoReplyReset,     NoReplyReset,   UpdateLinks,   Eligible,      StartStatusThread,
    NoPolling,        NoPolling,      PlainStartDocPort, PlainWritePort, PlainReadPort,
    PlainEndDocPort,  PlainGetPrinterDataFromPort, NoPolling, WholeReply,
    NoPolling,        NoPolling,      NoNetworkId,   NoNetworkLanguage, NoRawRequest,
    NoPolling,        NoPolling,      NoPolling,
};
// A working copy: callers change this one through GetSeams, and the constant defaults stay
// available for ResetSeams.
Seams g_seams = kDefaultSeams;

// The table's job entries go through the seams so that the parts filling
// them can be linked in without touching the table.
BOOL TableStartDocPort(HANDLE h, LPWSTR printer, DWORD jobId, DWORD level, LPBYTE info) {
  return g_seams.startDocPort(h, printer, jobId, level, info);
}
BOOL TableWritePort(HANDLE h, LPBYTE b, DWORD n, LPDWORD w) { return g_seams.writePort(h, b, n, w); }
BOOL TableReadPort(HANDLE h, LPBYTE b, DWORD n, LPDWORD r) { return g_seams.readPort(h, b, n, r); }
BOOL TableEndDocPort(HANDLE h) { return g_seams.endDocPort(h); }
BOOL TableGetPrinterData(HANDLE h, DWORD c, LPWSTR v, LPWSTR in, DWORD ni, LPWSTR out, DWORD no, LPDWORD r) {
  return g_seams.getPrinterDataFromPort(h, c, v, in, ni, out, no, r);
}

// Starting from an empty structure leaves every entry not set here null, which marks it as not
// provided.
MONITOR2 MakeTable() {
  MONITOR2 t{};
  t.cbSize = sizeof(MONITOR2);
  t.pfnOpenPortEx = OpenPortEx;
  t.pfnStartDocPort = TableStartDocPort;
  t.pfnWritePort = TableWritePort;
  t.pfnReadPort = TableReadPort;
  t.pfnEndDocPort = TableEndDocPort;
  t.pfnClosePort = ClosePort;
  t.pfnGetPrinterDataFromPort = TableGetPrinterData;
  t.pfnShutdown = MonitorShutdown;
  return t;
}

// Built once and returned by address, so every initialization shares the same table for the life
// of the module.
MONITOR2 g_table = MakeTable();

}  // namespace

Seams& GetSeams() { return g_seams; }
void ResetSeams() { g_seams = kDefaultSeams; }

void ModuleAttach() {
  // Keeps a repeated call from replacing the live heap and lock.
  if (g_attached) return;
  // A maximum size of 0 makes the heap growable; 0x8000 is only its initial size.
  g_heap = HeapCreate(0, 0x8000, 0);
  InitializeCriticalSection(&g_monitorLock);
  g_attached = true;
}

void ModuleDetach() {
  if (!g_attached) return;
  DeleteCriticalSection(&g_monitorLock);
  // Destroying the heap releases every block still allocated from it, so no pointer from Alloc may
  // be used afterwards.
  if (g_heap) HeapDestroy(g_heap);
  g_heap = nullptr;
  g_attached = false;
}

void* Alloc(size_t bytes) {
  EnsureAttached();
  if (!g_heap) return nullptr;
  // Callers rely on the zero fill: QueueJob, for one, never sets next. A request for 0 bytes
  // becomes 1 byte.
  return HeapAlloc(g_heap, HEAP_ZERO_MEMORY, bytes ? bytes : 1);
}

void Free(void* block) {
  // Accepts null, and does nothing after a detach, when the blocks are already gone with the heap.
  if (block && g_heap) HeapFree(g_heap, 0, block);
}

size_t BlockSize(const void* block) {
  if (!block || !g_heap) return 0;
  SIZE_T n = HeapSize(g_heap, 0, block);
  // HeapSize signals failure with the largest value, which must not be taken for a length.
  return n == static_cast<SIZE_T>(-1) ? 0 : n;
}

CRITICAL_SECTION* MonitorLock() {
  EnsureAttached();
  return &g_monitorLock;
}

const OsVersionInfo& SystemVersion() { return g_version; }
DWORD JobStatusSkipMask() { return g_skipMask; }
PMONITORINIT CurrentMonitorInit() { return g_init; }

// All the data the monitor needs from the spooler is checked before anything is allocated or
// recorded.
LPMONITOR2 InitializePrintMonitor2(PMONITORINIT init, PHANDLE monitorHandle) {
  if (!init || !init->hSpooler || !init->hckRegistryRoot || !init->pMonitorReg || !monitorHandle) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* handle = static_cast<MonitorHandle*>(Alloc(sizeof(MonitorHandle)));
  if (!handle) return nullptr;
  // Only the pointer is kept, so the spooler's structure must outlive the handle.
  handle->init = init;
  g_init = init;
  OSVERSIONINFOW v{};
  v.dwOSVersionInfoSize = sizeof(v);
  // When the version cannot be read, g_version keeps its earlier value and the mask follows from
  // that.
  if (GetVersionExW(&v)) g_version = {v.dwMajorVersion, v.dwMinorVersion};
  // The two masks differ in one bit: 0x1195 is 0x195 plus 0x1000.
  g_skipMask = g_version.atLeast51() ? 0x1195 : 0x195;
  *monitorHandle = handle;
  return &g_table;
}

}  // namespace Statmon
