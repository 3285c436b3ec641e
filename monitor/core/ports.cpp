// Port records: OpenPortEx, ClosePort, the kind of a port.
#include <cstring>

#include "rawchannel.h"
#include "portio.h"
#include "win/winsock.h"

namespace Statmon {
namespace {

// Keeps the linked list of open port records and takes each record from creation to release.
// Opening builds a record, opens the port in the underlying monitor, copies that monitor's
// function table and derives the port kind, which selects the first status values published.
// Closing marks the record, finishes a pending job, stops the polling thread, closes the
// underlying port, and then frees the record or just unlinks it if a thread still runs. The list
// is changed under LockPort(nullptr), while calls into the underlying port at close use the
// record's own lock. Winsock starts with the first opened port and is cleaned up once the list is
// empty.
PortRecord* g_ports;

bool StartsNoCase(LPCWSTR s, const char16_t* prefix) {
  size_t n = WideLength(prefix);
  return WideLength(s) >= n && CompareWideNoCase(s, prefix, n) == 0;
}

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// "USB" followed by a number 1 to 128, the whole name at least 6 characters.
bool IsUsbName(LPCWSTR name) {
  // No number is checked for this prefix, so "qvusb3" and even a bare "QVUSB" pass.
  if (StartsNoCase(name, u"QVUSB")) return true;
  size_t n = WideLength(name);
  // The minimum of six characters turns away "USB1" although 1 is in range; "USB001" passes.
  if (n < 6 || !StartsNoCase(name, u"USB")) return false;
  unsigned value = 0;
  size_t i = 3;
  // Stopping once the value exceeds 128 keeps a long run of digits from overflowing: "USB999999"
  // ends at 999. Characters after the digits are ignored, so "USB001:" yields 1.
  for (; i < n && IsDigit(name[i]) && value <= 128; ++i) value = value * 10 + (name[i] - u'0');
  if (i == 3) return false;
  return value >= 1 && value <= 128;
}

bool IsSerialName(LPCWSTR name) {
  // One digit after the prefix decides: "com9:" and "COM10" are serial, "COM0" is not.
  return WideLength(name) > 3 && StartsNoCase(name, u"COM") && name[3] >= u'1' && name[3] <= u'9';
}

// Before version 6: a subkey of the Standard TCP/IP port monitor's ports.
bool IsTcpPortByRegistry(LPCWSTR name) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                    u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Standard TCP/IP Port\\Ports", 0,
                    KEY_READ, &key) != ERROR_SUCCESS)
    return false;
  bool found = false;
  for (DWORD i = 0; !found; ++i) {
    char16_t sub[260];
    // RegEnumKeyExW overwrites this count with the length of the name it returns, so it has to be
    // set to the full buffer again on each turn.
    DWORD chars = 260;
    if (RegEnumKeyExW(key, i, sub, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    // Equal lengths are required first, which rules out a mere prefix and keeps memcmp inside both
    // strings. The comparison heeds case.
    found = WideLength(sub) == WideLength(name) && memcmp(sub, name, WideLength(name) * sizeof(WCHAR)) == 0;
  }
  RegCloseKey(key);
  return found;
}

// From version 6: EnumPortsW level 2 lists the port under "TCPMON.DLL".
bool IsTcpPortByEnum(LPCWSTR name) {
  DWORD needed = 0, returned = 0;
  // A size query without a buffer is expected to fail with ERROR_INSUFFICIENT_BUFFER. Another
  // error is taken as passing trouble and the query is repeated once after 300 ms.
  if (!EnumPortsW(nullptr, 2, nullptr, 0, &needed, &returned) && GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
    Sleep(300);
    needed = 0;
    EnumPortsW(nullptr, 2, nullptr, 0, &needed, &returned);
  }
  // With no size reported, a 3072-byte guess still gives the real call a buffer to try.
  if (!needed) needed = 3072;
  auto* buffer = static_cast<BYTE*>(Alloc(needed));
  if (!buffer) return false;
  // The port list can grow between the size query and this call. The failed call leaves the new
  // size in needed, which the single retry below allocates.
  if (!EnumPortsW(nullptr, 2, buffer, needed, &needed, &returned)) {
    Free(buffer);
    returned = 0;
    Sleep(300);
    buffer = needed ? static_cast<BYTE*>(Alloc(needed)) : nullptr;
    if (!buffer || !EnumPortsW(nullptr, 2, buffer, needed, &needed, &returned)) {
      Free(buffer);
      return false;
    }
  }
  bool found = false;
  // The strings these structures point to lie in the same buffer, so it may be freed only after
  // the search.
  auto* ports = reinterpret_cast<PORT_INFO_2W*>(buffer);
  for (DWORD i = 0; i < returned && !found; ++i) {
    const PORT_INFO_2W& p = ports[i];
    // The monitor name matches by its beginning and without case, so "tcpmon.dll" and
    // "TCPMON.DLLx" both count, while the port name must be identical, case included.
    found = p.pMonitorName && p.pPortName && StartsNoCase(p.pMonitorName, u"TCPMON.DLL") &&
            WideLength(p.pPortName) == WideLength(name) &&
            memcmp(p.pPortName, name, WideLength(name) * sizeof(WCHAR)) == 0;
  }
  Free(buffer);
  return found;
}

void StartWinsock() {
  WSADATA data;
  WSAStartup(MAKEWORD(1, 1), &data);
}

// Appends a new record to g_ports and fills in its defaults; the caller holds the global lock.
// Fields not assigned here, such as next, must come zeroed from Alloc, since the list walk and
// DestroyRecord read them. Null is returned when the record itself cannot be allocated, and
// nothing has been linked then.
PortRecord* CreateRecord(LPCWSTR portName, LPCWSTR printerName) {
  size_t chars = WideLength(portName) + 1;
  // The name lives right behind the structure: "USB001" adds 7 characters, 14 bytes. It goes away
  // with the record and must not be freed by itself.
  size_t size = sizeof(PortRecord) + chars * sizeof(WCHAR);
  auto* p = static_cast<PortRecord*>(Alloc(size));
  if (!p) return nullptr;
  p->signature = kPortSignature;
  p->recordSize = static_cast<DWORD>(size);
  p->portName = reinterpret_cast<LPWSTR>(p + 1);
  memcpy(p->portName, portName, chars * sizeof(WCHAR));
  if (printerName && *printerName) p->printerName = CopyWide(printerName);
  p->state = kStatusStale;
  p->lastOneByteWrite = -1;
  p->portMutex = CreateMutexW(nullptr, FALSE, nullptr);
  // A manual-reset event stays signalled once ClosePort sets it, so a thread that starts waiting
  // later still sees the close.
  p->closeEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  p->variables = CopyVariableTable();
  p->replyState = GetSeams().newReplyState();
  if (p->replyState) GetSeams().resetReplyState(p->replyState);
  // Walking the address of each next pointer lets an empty list and a filled one share the same
  // append.
  PortRecord** at = &g_ports;
  while (*at) at = &(*at)->next;
  *at = p;
  p->replyEvents = static_cast<ReplyEventList*>(Alloc(sizeof(ReplyEventList)));
  p->portLock = static_cast<CRITICAL_SECTION*>(Alloc(sizeof(CRITICAL_SECTION)));
  if (p->portLock) InitializeCriticalSection(p->portLock);
  p->pollStopped = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ResetErrorVariables(p, TRUE);
  DWORD zero = 0;
  if (StatusVariable* v = FindStatusVariable("JobStatus", p->variables, p, FALSE)) SetStatusValue(v, &zero, TRUE);
  ResetSupplyVariables(p, TRUE);
  p->modelMask = 0;
  uint64_t supported = 0;
  if (p->printerName && DriverModelMask(p->printerName, &supported)) p->supportedModels = supported;
  return p;
}

// Unlinks without freeing; ClosePort relies on that when a thread still holds the record.
void ForgetRecord(PortRecord* p) {
  for (PortRecord** at = &g_ports; *at; at = &(*at)->next) {
    if (*at == p) {
      *at = p->next;
      break;
    }
  }
}

// Whether the port's polling thread or a status thread may still run.
bool ThreadsUseRecord(PortRecord* p) {
  if (RunningStatusThreads(p) > 0) return true;
  if (!p->pollThread) return false;
  // A zero timeout merely asks whether the thread has ended. If it has, the handle is closed and
  // cleared so that DestroyRecord does not close it a second time.
  if (WaitForSingleObject(p->pollThread, 0) != WAIT_OBJECT_0) return true;
  CloseHandle(p->pollThread);
  p->pollThread = nullptr;
  return false;
}

// Also runs for a record whose underlying open failed, so many members may still be null. The
// caller must know that no thread uses the record. Unlinking comes first, so that a list search
// cannot find a half-released record.
void DestroyRecord(PortRecord* p) {
  ForgetRecord(p);
  FreeVariableTable(p->variables);
  p->variables = nullptr;
  if (p->replyState) GetSeams().freeReplyState(p->replyState);
  Free(p->lmBlock);
  p->lmBlock = nullptr;
  RawClose(static_cast<RawChannel*>(p->rawChannel));  // a ToolBox conversation left open
  p->rawChannel = nullptr;
  while (p->links) RemoveLink(p->links, p);
  FreeTrackedJobs(p);
  FreeWide(p->printerName);
  if (p->portMutex) CloseHandle(p->portMutex);
  if (p->closeEvent) CloseHandle(p->closeEvent);
  ClearReplyEvents(p);
  Free(p->replyEvents);
  // If the running bit is still set, the thread is told to stop and gets a little over 4 s before
  // the buffers below are released.
  if (p->state & kPollRunning) {
    p->state &= ~kPollWanted;
    Sleep(4010);
  }
  Free(p->pendingData);
  FreeNarrow(p->partialReply);
  FreeNarrow(p->snmpHost);
  FreeDocInfo(p);
  if (p->portLock) {
    DeleteCriticalSection(p->portLock);
    Free(p->portLock);
  }
  if (p->pollStopped) CloseHandle(p->pollStopped);
  if (p->pollThread) CloseHandle(p->pollThread);
  p->signature = 0;
  Free(p);
}

}  // namespace

// The polling thread clears pollEvent when it ends; a thread that never
// does is given up on after a minute rather than hanging the caller.
void StopPollingAndWait(PortRecord* p) {
  // The wanted bit is cleared before the event is set, so that a thread woken by the event already
  // finds polling unwanted.
  p->state &= ~kPollWanted;
  GetSeams().stopPolling(p);
  if (p->pollEvent) SetEvent(p->pollEvent);
  for (int i = 0; p->pollEvent && i < 120; ++i) Sleep(500);
}

PortRecord* PortList() { return g_ports; }

// Compares pointers without following the argument, so a stale or foreign handle can be tested.
BOOL IsPortRecord(PortRecord* port) {
  for (PortRecord* p = g_ports; p; p = p->next)
    if (p == port) return TRUE;
  return FALSE;
}

BOOL IsSharePortName(LPCWSTR name) {
  // The checks run left to right and stop at a terminator, so an empty or one-character name is
  // not read past its end.
  if (!name || name[0] != u'\\' || name[1] != u'\\') return FALSE;
  // Exactly one more backslash, with text on both sides.
  LPCWSTR rest = name + 2;
  size_t slashes = 0, n = WideLength(rest);
  for (size_t i = 0; i < n; ++i) slashes += rest[i] == u'\\';
  // For "\\srv\share" the rest is "srv\share", with one inner backslash. "\\srv\" fails on its
  // last character and "\\srv\a\b" on the count. A count of one also means n is at least 1, so
  // rest[n - 1] exists.
  return slashes == 1 && rest[0] != u'\\' && rest[n - 1] != u'\\';
}

// The TCP lookup comes before the name patterns, so a network port that happens to be called
// "COM1" is still a network port. The result is both stored in the record and returned.
DWORD ClassifyPort(PortRecord* p) {
  LPCWSTR name = p->portName;
  DWORD kind = kPortOpened;
  const OsVersionInfo& v = SystemVersion();
  bool tcp = v.major < 6 ? IsTcpPortByRegistry(name) : IsTcpPortByEnum(name);
  if (tcp) {
    p->portKind = kind | kNetworkPort | kBidirectional;
    GetSeams().networkPortOpened(p);
    return p->portKind;
  }
  if (IsUsbName(name))
    kind |= kUsbPort | kBidirectional;
  else if (IsSerialName(name))
    kind |= kSerialPort;
  else if (IsSharePortName(name))
    kind |= kSharePort;
  else
    kind |= kPlainPort;
  p->portKind = kind;
  return kind;
}

// Holds the global lock from the duplicate check to the first publication, so two opens of one
// name cannot both get through.
BOOL OpenPortEx(HANDLE monitor, HANDLE monitorPort, LPWSTR portName, LPWSTR printerName, PHANDLE handle,
                LPMONITOR2 underlying) {
  if (!portName || !handle || !underlying || !underlying->pfnOpenPort) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  static const char16_t kRefused[] = u"NExx:";
  size_t same = 0;
  while (same < 6 && portName[same] == kRefused[same] && kRefused[same]) ++same;
  // Only the exact name is refused: "nexx:" stops at 0 matches, and "NExx:x" reaches 5 but has
  // another character where the end must be.
  if (same == 5 && portName[5] == 0) {
    SetLastError(ERROR_INVALID_PRINT_MONITOR);
    return FALSE;
  }
  LockPort(nullptr);
  if (FindPortRecord(g_ports, portName)) {
    UnlockPort(nullptr);
    SetLastError(ERROR_BUSY);
    return FALSE;
  }
  // Must be read before CreateRecord, which puts the new record into the list.
  bool wasEmpty = g_ports == nullptr;
  PortRecord* p = CreateRecord(portName, printerName);
  if (!p) {
    UnlockPort(nullptr);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  if (!underlying->pfnOpenPort(monitorPort, portName, &p->portHandle)) {
    // Saved at once, because the clean-up and the unlock can change the thread's last error.
    DWORD e = GetLastError();
    DestroyRecord(p);
    UnlockPort(nullptr);
    SetLastError(e);
    return FALSE;
  }
  *handle = p;
  // Done after the underlying open has succeeded, so a failed first open leaves no Winsock start
  // behind.
  if (wasEmpty) StartWinsock();
  // A table shorter than ours is copied as far as it goes.
  size_t bytes = underlying->cbSize < sizeof(MONITOR2) ? underlying->cbSize : sizeof(MONITOR2);
  memcpy(&p->portFunctions, underlying, bytes);
  // Records how much was really copied, not the size the other monitor claimed.
  p->portFunctions.cbSize = static_cast<DWORD>(bytes);
  ClassifyPort(p);
  // ClosePort clears these same low three bits again.
  DWORD ext = (p->portKind & kBidirectional) ? 7 : 1;
  if (StatusVariable* v = FindStatusVariable("PrinterExtStatus", p->variables, p, FALSE)) SetStatusValue(v, &ext, TRUE);
  DWORD status[3] = {0, (p->portKind & kBidirectional) ? 2048u : 1024u, 0};
  if (StatusVariable* v = FindStatusVariable("PrinterStatus", p->variables, p, FALSE)) {
    SetStatusValue(v, status, TRUE);
    v->changed = 1;
    DispatchChanges(p);
    PublishPortStatus(p);
  }
  UnlockPort(nullptr);
  SetLastError(0);
  return TRUE;
}

BOOL ClosePort(HANDLE handle) {
  if (!handle) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto* p = static_cast<PortRecord*>(handle);
  LockPort(nullptr);
  bool known = IsPortRecord(p);
  UnlockPort(nullptr);
  // An unknown handle counts as already closed: success is reported and its memory is left alone.
  if (!known) return TRUE;
  // Under portLock, as StartThread reads it: no polling thread starts from
  // here on.
  LockPort(p);
  p->state |= kClosing;
  UnlockPort(p);
  if (p->jobHead) {
    StatusVariable* opt = FindStatusVariable("PrinterOptConfig", p->variables, p, FALSE);
    bool optionOne = false;
    if (opt && opt->value) {
      DWORD length = ValueLength(opt), count = 0;
      memcpy(&count, opt->value, 4);
      // The value is a DWORD count followed by 8-byte pairs. With a count of 2 the pairs start at
      // 4 and 12 and need 20 bytes; the length test ends the loop when the count promises more
      // than the value holds.
      for (DWORD i = 0; i < count && 4 + (i + 1) * 8 <= length && !optionOne; ++i) {
        DWORD entry[2];
        memcpy(entry, opt->value + 4 + i * 8, 8);
        optionOne = entry[0] == 1 && entry[1] == 1;
      }
    }
    if (!optionOne && p->printerName) {
      char* printer = WideToAnsi(p->printerName);
      char* name = AppendNarrow(CopyNarrow("Global\\LMCLOSE:"), printer);
      // Printer "P1" gives "Global\LMCLOSE:P1". If no such event exists the signal is skipped, but
      // the one-second pause still follows.
      HANDLE e = name ? OpenEventA(EVENT_MODIFY_STATE, FALSE, name) : nullptr;
      if (e) {
        SetEvent(e);
        CloseHandle(e);
      }
      FreeNarrow(name);
      FreeNarrow(printer);
      Sleep(1000);
    }
    GetSeams().finishJob(p, TRUE);
  }
  // A thread that has cleared its running bit may still be on its way out:
  // its handle says when it is gone.
  if ((p->state & kPollRunning) || p->pollThread) StopPollingAndWait(p);
  if (p->closeEvent) SetEvent(p->closeEvent);
  LockPort(p);
  // PassOn calls into the underlying monitor under the same lock, so its device call cannot
  // overlap with this close.
  if (p->portFunctions.pfnClosePort) p->portFunctions.pfnClosePort(p->portHandle);
  UnlockPort(p);
  GetSeams().updateLinks(p);
  if (StatusVariable* v = FindStatusVariable("PrinterExtStatus", p->variables, p, FALSE); v && v->value) {
    DWORD ext = 0;
    memcpy(&ext, v->value, 4);
    // Takes back the 7 or 1 set at opening and keeps the other bits: 0x107 becomes 0x100.
    ext &= ~0x7u;
    SetStatusValue(v, &ext, TRUE);
    if (p->links) {
      v->changed = 1;
      DispatchChanges(p);
    }
  }
  Sleep(300);
  // The status threads use the record until they end.
  WaitForStatusThreads(p);
  // A polling thread a status thread started before the close was marked
  // ends too.
  if ((p->state & kPollRunning) || p->pollThread) StopPollingAndWait(p);
  // Whether threads remain and the change to the list are settled under one hold of the global
  // lock.
  LockPort(nullptr);
  if (ThreadsUseRecord(p)) {
    // A thread still in a device call after every bounded wait: the record
    // is taken out of the list and left to it rather than freed under it.
    ForgetRecord(p);
    OutputDebugStringA("statmon: ClosePort left a port record to a thread that did not end");
  } else {
    GetSeams().releaseSnmp(p);
    DestroyRecord(p);
  }
  // Both branches have unlinked the record, so one left to a thread does not keep Winsock open.
  if (!g_ports) WSACleanup();
  UnlockPort(nullptr);
  return TRUE;
}

}  // namespace Statmon
