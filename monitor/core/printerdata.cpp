// GetPrinterDataFromPort: device I/O control requests passed on to the
// underlying port monitor, and the value names that form the monitor's
// request interface (configuration answers, polling requests, maintenance
// requests).
#include "printerdata.h"

#include <cstring>
#include <string_view>

#include "portio.h"
#include "rawchannel.h"
#include "statusblock.h"

namespace Statmon {
namespace {

// Answers data requests on an open port in two ways. A nonzero control code goes to the device
// through the underlying monitor, under the port mutex and after the status channel is open; code
// 0 selects a request by its value name. Value requests put a result in the caller's buffer and
// tell its state through the size and last error, mostly while returning FALSE. The busy and
// toolBoxOpen fields tie the ToolBox requests together: a start sets them, an end or a two-minute
// expiry clears them. Polling requests pass flags to the polling thread under the port's lock.
constexpr DWORD kCancel = 7;
constexpr DWORD kReset = 0x160008;
constexpr DWORD kDeviceIdCode = 0x16000C;
constexpr DWORD kPrefixedIdCode = 0x220414;
// Answer to a maintenance request made during a job or while another conversation is open.
constexpr LONG kBusyResult = -38;
constexpr LONG kRefused = -19;

PortRecord* Port(HANDLE h) { return static_cast<PortRecord*>(h); }
bool InJob(const PortRecord* p) { return p->state & kInJob; }

// Whether the UTF-16 name begins with `text` (case-sensitive), or equals it.
bool Begins(LPCWSTR name, const char* text) {
  // A name shorter than the text differs at its terminator, so the loop does not read beyond it.
  for (size_t i = 0; text[i]; ++i)
    if (name[i] != static_cast<unsigned char>(text[i])) return false;
  return true;
}
bool Equals(LPCWSTR name, const char* text) { return Begins(name, text) && name[strlen(text)] == 0; }

// The size is in bytes: four hold the LONG that most answers consist of.
bool Usable(LPWSTR out, DWORD outSize) { return out && outSize >= 4; }

// Returns FALSE even for a written answer. Callers such as WakeUp pair a filled buffer with
// ERROR_INVALID_PARAMETER and a buffer that is too small with ERROR_INSUFFICIENT_BUFFER, so the
// last error carries the outcome.
BOOL Answer(LPDWORD returned, DWORD size, DWORD error) {
  if (returned) *returned = size;
  SetLastError(error);
  return FALSE;
}

void PutLong(LPWSTR out, LONG value) { memcpy(out, &value, 4); }

BOOL PortNameBegins(const PortRecord* p, const char* text) { return p->portName && Begins(p->portName, text); }

// ---- Control requests ----------------------------------------------------------
BOOL PassOn(PortRecord* p, DWORD control, LPWSTR in, DWORD inSize, LPWSTR out, DWORD outSize, LPDWORD returned) {
  // With this mode bit set and the device ready, the request is not sent at all; readSkipped notes
  // that, and a length of 1 is reported.
  if (control == kDeviceIdCode && (p->portMode & 0x2) && p->deviceReady) {
    p->readSkipped = 1;
    if (returned) *returned = 1;
    return TRUE;
  }
  p->readSkipped = 0;
  if (control == kDeviceIdCode && (p->portMode & 0x2)) Sleep(200);
  BOOL result = FALSE;
  DWORD error = 0;
  LockPort(p);
  // These two codes are not forwarded. The reset seam handles them, and the result is FALSE
  // whatever it does, so the last error alone tells more.
  if (control == kCancel || control == kReset) {
    GetSeams().resetRequest(p);
    result = FALSE;
    error = GetLastError();
  } else if (control == kDeviceIdCode && PortNameBegins(p, "QVUSB")) {
    // The answer to this code carries two extra bytes in front. For an outSize of 100 the buffer
    // gets 102; if 52 arrive, the caller receives the last 50.
    DWORD room = outSize + 2;
    BYTE* buffer = static_cast<BYTE*>(Alloc(room));
    DWORD got = 0;
    if (buffer && p->portFunctions.pfnGetPrinterDataFromPort(p->portHandle, kPrefixedIdCode, nullptr, in, inSize,
                                                             reinterpret_cast<LPWSTR>(buffer), room, &got) &&
        got >= 3 && got <= room) {
      if (out) memcpy(out, buffer + 2, got - 2);
      if (returned) *returned = got - 2;
      result = TRUE;
    }
    // Taken before Free and the unlock, which could replace it.
    error = GetLastError();
    Free(buffer);
  } else {
    result = p->portFunctions.pfnGetPrinterDataFromPort(p->portHandle, control, nullptr, in, inSize, out, outSize,
                                                        returned);
    error = GetLastError();
  }
  UnlockPort(p);
  // Only a reset on a USB port whose first input byte is 1 leaves this mark.
  if (control == kReset && (p->portKind & kUsbPort) && in && inSize >= 1 && reinterpret_cast<const BYTE*>(in)[0] == 1)
    p->resetRequested = 1;
  SetLastError(error);
  return result;
}

// While the device takes data again, the held tail goes out every 4 s, so
// that a device stuck mid-job sees the job's end.
void ResendTail(PortRecord* p, BOOL* held) {
  DWORD start = GetTickCount();
  bool cleared = false;
  while (p->writeFailed && p->lastWriteError != ERROR_CANCELLED && !(p->state & kDeviceSilent)) {
    // The mutex is given up during the pause so that others can use the port. The caller's held
    // flag is updated with the result of taking it again, because the caller releases by that
    // flag.
    GivePortMutex(p, *held);
    Sleep(4000);
    *held = TakePortMutex(p, 30000);
    // The device may have fallen silent while the mutex was free, so the state is looked at once
    // more before writing.
    if (p->state & kDeviceSilent) break;
    DWORD written = 0;
    WriteToPort(p, reinterpret_cast<const BYTE*>(p->dataTail), 80, &written);
    // After a minute of attempts the job status bit 0x4 is cleared, a single time, while the
    // attempts go on. The unsigned difference stays right when the tick counter wraps.
    if (!cleared && GetTickCount() - start >= 60000) {
      UpdateJobStatus(p, 0x4, FALSE);
      cleared = true;
    }
  }
}

BOOL ControlRequest(PortRecord* p, DWORD control, LPWSTR in, DWORD inSize, LPWSTR out, DWORD outSize,
                    LPDWORD returned) {
  // Waits up to 30 s. The outcome is kept in held and handed to GivePortMutex on each way out.
  BOOL held = TakePortMutex(p, 30000);
  if (!p->portFunctions.pfnGetPrinterDataFromPort) {
    GivePortMutex(p, held);
    return FALSE;
  }
  if (control == kCancel || control == kReset) {
    if (InJob(p) && !(p->state & kNoJobInfo)) UpdateJobStatus(p, 0x4, TRUE);
    p->state |= kCancelRequested;
  }
  if (!(p->state & kChannelOpen)) {
    BOOL opened = FALSE;
    if (!OpenStatusChannel(p, &opened)) {
      GivePortMutex(p, held);
      return FALSE;
    }
  }
  if (control == kCancel && (p->portKind & kUsbPort)) ResendTail(p, &held);
  // Sampled before the request is passed on, since the job state may have changed by the time it
  // returns.
  bool duringJob = InJob(p);
  BOOL result = PassOn(p, control, in, inSize, out, outSize, returned);
  DWORD error = GetLastError();
  // After a cancel during a job, the mutex is held for one more second.
  if (control == kCancel && duringJob) Sleep(1000);
  GivePortMutex(p, held);
  SetLastError(error);
  return result;
}

// ---- Value names -----------------------------------------------------------------
BOOL LmLookup(PortRecord* p, LPCWSTR name, LPWSTR out, DWORD outSize, LPDWORD returned) {
  const LmAnswer* table = LmAnswers(p);
  DWORD now = GetTickCount();
  bool stale = !table;
  if (table) {
    // The first entry's value begins with the tick count at which the table was filled. An age of
    // 999 ms is still fresh, 1000 is not, and a stamp later than now, as after a wrap of the
    // counter, counts as stale.
    DWORD stamp = 0;
    memcpy(&stamp, table[0].value, 4);
    stale = now - stamp >= 1000 || now < stamp;
  }
  if (stale) {
    p->state &= ~kManagerTerminated;
    GetSeams().updateLinks(p);
    GetSeams().queryDevice(p);
    // Fetched again because the device query may have replaced the table.
    table = LmAnswers(p);
  }
  if (p->state & kDeviceSilent) {
    if (Usable(out, outSize)) PutLong(out, -1);
    return Answer(returned, returned ? *returned : 0, ERROR_INVALID_PARAMETER);
  }
  char narrow[64] = {};
  // The last byte stays zero, so at most 63 characters are compared. A character outside ASCII
  // becomes '?'.
  for (size_t i = 0; i + 1 < sizeof narrow && name[i]; ++i) narrow[i] = name[i] < 0x80 ? static_cast<char>(name[i]) : '?';
  const LmAnswer* entry = nullptr;
  // The loop does not stop at a match, so the last of several entries with one name wins.
  for (const LmAnswer* a = table; a && a->name; ++a)
    if (strcmp(a->name, narrow) == 0) entry = a;
  if (!entry) return Answer(returned, returned ? *returned : 0, ERROR_INSUFFICIENT_BUFFER);
  // A size of 0 asks how large the answer is.
  if (outSize == 0) return Answer(returned, entry->size, ERROR_INSUFFICIENT_BUFFER);
  if (!out || !entry->value) return Answer(returned, returned ? *returned : 0, ERROR_INSUFFICIENT_BUFFER);
  // A short buffer gets the beginning of the value, but the full size is reported: with 16 bytes
  // stored and room for 8, 8 are copied and 16 returned, which lets the caller notice the cut.
  memcpy(out, entry->value, outSize < entry->size ? outSize : entry->size);
  return Answer(returned, entry->size, ERROR_INVALID_PARAMETER);
}

BOOL WakeUp(PortRecord* p, LPWSTR out, DWORD outSize, LPDWORD returned) {
  p->state &= ~kManagerTerminated;
  if (!Usable(out, outSize)) return Answer(returned, 4, ERROR_INSUFFICIENT_BUFFER);
  LONG result = 0;
  // Polling that is already requested is not requested twice; the caller gets -19.
  if (p->pollActive) {
    result = kRefused;
  } else {
    // Under portLock, as the polling thread reads the request before it
    // decides to end, and as it ends: a thread that has decided without
    // seeing it starts polling again on its way out.
    LockPort(p);
    p->pollActive = 1;
    const bool running = p->state & kPollRunning;
    if (running) {
      p->wakePending = 1;
      if (p->pollEvent) SetEvent(p->pollEvent);
    }
    UnlockPort(p);
    // Decided from the state read under the lock, but called after the lock has been released.
    if (!running) GetSeams().startPolling(p);
    // A plain port gets one update of its links and does not keep the polling request.
    if (p->portKind & kPlainPort) {
      GetSeams().updateLinks(p);
      p->pollActive = 0;
    }
  }
  PutLong(out, result);
  return Answer(returned, 4, ERROR_INVALID_PARAMETER);
}

// Withdraws the request without signalling or waiting for the thread. If there was none to
// withdraw, the answer is -19.
BOOL StopPollingRequest(PortRecord* p, LPWSTR out, DWORD outSize, LPDWORD returned) {
  if (!Usable(out, outSize)) return Answer(returned, 4, ERROR_INSUFFICIENT_BUFFER);
  LONG result = p->pollActive ? 0 : kRefused;
  p->pollActive = 0;
  PutLong(out, result);
  return Answer(returned, 4, ERROR_INVALID_PARAMETER);
}

BOOL Suspend(PortRecord* p, LPWSTR out, DWORD outSize, LPDWORD returned) {
  if (!Usable(out, outSize)) return Answer(returned, 4, ERROR_INSUFFICIENT_BUFFER);
  LONG result = 0;
  if (InJob(p)) {
    // A running job takes precedence over the suspension.
    result = kRefused;
  } else if (p->state & kPollRunning) {
    // The later request wins: a Wake Up still pending would start the
    // thread again on its way out of the suspension.
    LockPort(p);
    p->wakePending = 0;
    p->suspendRequest = 1;
    // Released before the wait, because the polling thread needs this lock to read the request.
    UnlockPort(p);
    if (p->pollEvent) SetEvent(p->pollEvent);
    // Waits at most 4 s, and the answer is 0 whether or not the thread has stopped by then.
    if (p->pollStopped) WaitForSingleObject(p->pollStopped, 4000);
  }
  PutLong(out, result);
  return Answer(returned, 4, ERROR_INVALID_PARAMETER);
}

BOOL LongAnswer(PortRecord* p, LONG value, LPWSTR out, DWORD outSize, LPDWORD returned) {
  p->state &= ~kManagerTerminated;
  if (!Usable(out, outSize)) return Answer(returned, 4, ERROR_INSUFFICIENT_BUFFER);
  PutLong(out, value);
  return Answer(returned, 4, ERROR_INVALID_PARAMETER);
}

// A text query that writes into the caller's output (cleared first, so that
// a short code reads as a 32-bit number).
BOOL QueryAnswer(PortRecord* p, BOOL (*query)(PortRecord*, char*, DWORD), LPWSTR out, DWORD outSize,
                 LPDWORD returned) {
  p->state &= ~kManagerTerminated;
  if (!Usable(out, outSize)) return Answer(returned, 4, ERROR_INSUFFICIENT_BUFFER);
  // The whole buffer is cleared, yet the reported size is 4 whatever the length of the text.
  memset(out, 0, outSize);
  query(p, reinterpret_cast<char*>(out), outSize);
  return Answer(returned, 4, ERROR_INVALID_PARAMETER);
}

// Only query commands in UEL framing go to the device: a printer-data client
// must not change settings or files through this request.
bool IsQueryCommand(const char* c) {
  static const char kUel[] = "\x1b%-12345X";
  const size_t u = sizeof kUel - 1;
  size_t n = strlen(c);
  // The marker is 9 characters long, so at least 18 are needed. Without that check a single marker
  // could serve as both the opening and the closing one.
  if (n < 2 * u || memcmp(c, kUel, u) != 0 || memcmp(c + n - u, kUel, u) != 0) return false;
  std::string_view body(c + u, n - 2 * u);
  if (body.empty()) return false;
  static const char* const kQueries[] = {"INFO ", "INQUIRE ", "DINQUIRE ", "ECHO"};
  // Each line has to qualify, so a query followed by "@PJL SET" on the next line is refused as a
  // whole. A newline after the last command leaves an empty rest and ends the loop.
  while (!body.empty()) {
    size_t end = body.find('\n');
    std::string_view line = body.substr(0, end == std::string_view::npos ? body.size() : end + 1);
    body.remove_prefix(line.size());
    if (line.substr(0, 5) != "@PJL ") return false;
    std::string_view rest = line.substr(5);
    bool ok = false;
    for (const char* q : kQueries) ok = ok || rest.substr(0, strlen(q)) == q;
    if (!ok) return false;
  }
  return true;
}

BOOL GetPjl(PortRecord* p, LPCWSTR command, LPWSTR out, DWORD outSize, LPDWORD returned) {
  p->state &= ~kManagerTerminated;
  if (!Usable(out, outSize)) return Answer(returned, 4, ERROR_INSUFFICIENT_BUFFER);
  size_t n = 0;
  // The command behind the wide prefix is read as single bytes up to the first zero byte, not as
  // UTF-16 text.
  const BYTE* bytes = reinterpret_cast<const BYTE*>(command);
  while (bytes[n]) ++n;
  char* text = static_cast<char*>(Alloc(n + 1));
  if (!text) return Answer(returned, 4, ERROR_INVALID_PARAMETER);
  // Copies n bytes without a terminator; the extra byte has to come zeroed from Alloc.
  memcpy(text, bytes, n);
  if (IsQueryCommand(text))
    PjlRequest(p, text, reinterpret_cast<char*>(out), outSize);
  else
    memset(out, 0, outSize < 4 ? outSize : 4);
  Free(text);
  return Answer(returned, 4, ERROR_INVALID_PARAMETER);
}

// ValueRequest picks these by their beginning, and LmLookup then wants the full name to equal a
// table entry.
const char* const kLmNames[] = {"LM_InputTray", "LM_SysName", "LM_MemorySizeInKByte", "LM_MemorySizeInMByte",
                                "LM_RamDisk",   "LM_DuplexModule", "LM_HardDisk", "LM_Finisher"};

// Tries the names in a fixed order, and longer names must precede their own prefixes:
// "LM_DisplayLangStatus" stands before "LM_DisplayLang" and "LM_ServiceTagStatus" before
// "LM_ServiceTag", or the shorter test would catch both.
BOOL ValueRequest(PortRecord* p, LPWSTR name, LPWSTR out, DWORD outSize, LPDWORD returned) {
  if (!name) return Answer(returned, returned ? *returned : 0, ERROR_INVALID_PARAMETER);
  if (Equals(name, "IsWakeup")) {
    if (Usable(out, outSize)) PutLong(out, 330);
    return Answer(returned, 4, ERROR_INVALID_PARAMETER);
  }
  const ToolBoxParts& tb = GetToolBoxParts();
  // Closes an expired conversation first, so that its busy flag does not block the request being
  // handled.
  ExpireToolBox(p);
  if (Begins(name, "Refresh:")) {
    p->state &= ~kManagerTerminated;
    if (!Usable(out, outSize)) return Answer(returned, 4, ERROR_INSUFFICIENT_BUFFER);
    LONG result = kBusyResult;
    if (!InJob(p) && !p->busy) {
      SetPortExtStatus(p);
      result = tb.refresh(name + 8, p);
    }
    PutLong(out, result);
    return Answer(returned, 4, ERROR_INVALID_PARAMETER);
  }
  if (Equals(name, "Wake Up")) return WakeUp(p, out, outSize, returned);
  if (Equals(name, "Stop Polling")) return StopPollingRequest(p, out, outSize, returned);
  if (Equals(name, "Suspend")) return Suspend(p, out, outSize, returned);
  for (const char* lm : kLmNames)
    if (Begins(name, lm)) return LmLookup(p, name, out, outSize, returned);
  if (Begins(name, "LM_ServiceTagStatus")) return LongAnswer(p, p->serviceTagStatus, out, outSize, returned);
  if (Begins(name, "LM_DisplayLangStatus")) return LongAnswer(p, p->displayLangStatus, out, outSize, returned);
  if (Begins(name, "LM_DisplayLang")) return QueryAnswer(p, QueryDisplayLanguage, out, outSize, returned);
  struct StartName {
    const char* text;
    BOOL keepAlive;
  } starts[] = {{"ToolBoxUstatusStart_MachineCheck:", TRUE},
                {"ToolBoxUstatusStart:", TRUE},
                {"ToolBoxUstatusStart_Send:", FALSE}};
  for (const StartName& s : starts) {
    if (!Begins(name, s.text)) continue;
    p->state &= ~kManagerTerminated;
    // The start routine is given the obstacle as a preset, -38 during a job or an open
    // conversation, and 0 when the way is free.
    LONG preset = (InJob(p) || p->busy) ? kBusyResult : 0;
    LONG result = tb.statusStart(name + strlen(s.text), p, preset, s.keepAlive);
    // A result of 0 opens the conversation. From here on busy turns other maintenance requests
    // away until the end request or the expiry.
    if (result == 0) {
      p->busy = 1;
      p->toolBoxOpen = 1;
      return FALSE;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (Begins(name, "ToolBoxUstatusRead:")) {
    LONG result = tb.statusRead(name + 19, p, p->busy ? 0 : ERROR_INVALID_PARAMETER);
    if (result != 0) SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (Begins(name, "ToolBoxUstatusEnd:")) {
    tb.statusEnd(name + 18, p);
    p->busy = 0;
    p->toolBoxOpen = 0;
    // The one value request that returns TRUE.
    return TRUE;
  }
  for (const char* prefix : {"ToolBox2:", "ToolBox:"}) {
    if (!Begins(name, prefix)) continue;
    p->state &= ~kManagerTerminated;
    // A buffer that is too small outranks a busy port, so it is reported even during a job.
    LONG preset = !Usable(out, outSize) ? static_cast<LONG>(ERROR_INSUFFICIENT_BUFFER)
                  : (InJob(p) || p->busy) ? kBusyResult
                                          : 0;
    // Index 7 holds ':' in "ToolBox:" and '2' in "ToolBox2:", so the flag tells the two forms
    // apart.
    LONG result = tb.exchange(name + strlen(prefix), p, prefix[7] == ':', preset);
    if (Usable(out, outSize)) PutLong(out, result);
    return Answer(returned, 4, ERROR_INVALID_PARAMETER);
  }
  if (Begins(name, "GetPJL:")) return GetPjl(p, name + 7, out, outSize, returned);
  if (Begins(name, "LM_ServiceTag")) return QueryAnswer(p, QueryServiceTag, out, outSize, returned);
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

// Until the maintenance requests are linked in, they refuse.
LONG NoRefresh(LPCWSTR, PortRecord*) { return kRefused; }
// A preset other than 0 is passed back unchanged, so a busy port still answers -38 and not -19.
LONG NoStart(LPCWSTR, PortRecord*, LONG preset, BOOL) { return preset ? preset : kRefused; }
LONG NoRead(LPCWSTR, PortRecord*, LONG preset) { return preset ? preset : kRefused; }
LONG NoEnd(LPCWSTR, PortRecord*) { return 0; }
LONG NoExchange(LPCWSTR, PortRecord*, BOOL, LONG preset) { return preset ? preset : kRefused; }
ToolBoxParts g_toolBox = {NoRefresh, NoStart, NoRead, NoEnd, NoExchange};

}  // namespace

// Hands out a reference, so that an assignment through it replaces the refusing defaults for later
// requests.
ToolBoxParts& GetToolBoxParts() { return g_toolBox; }

void ExpireToolBox(PortRecord* p) {
  // The limit is 120000 ms since toolBoxTick. Unsigned subtraction keeps the age right across a
  // wrap of the counter.
  if (!p || !p->toolBoxOpen || GetTickCount() - p->toolBoxTick < 120000) return;
  LockPort(p);
  RawClose(static_cast<RawChannel*>(p->rawChannel));
  p->rawChannel = nullptr;
  p->toolBoxOpen = 0;
  p->busy = 0;
  UnlockPort(p);
}

BOOL GetPrinterDataFromPort(HANDLE hPort, DWORD control, LPWSTR valueName, LPWSTR in, DWORD inSize, LPWSTR out,
                            DWORD outSize, LPDWORD returned) {
  PortRecord* p = Port(hPort);
  if (!p) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
  // A nonzero code goes to the device and ignores the value name; 0 leads to the named requests.
  if (control != 0) return ControlRequest(p, control, in, inSize, out, outSize, returned);
  BOOL result = ValueRequest(p, valueName, out, outSize, returned);
  // The 120 s of an open conversation count from the end of its last request.
  if (valueName && Begins(valueName, "ToolBox")) p->toolBoxTick = GetTickCount();
  return result;
}

// A change of "PrinterExtStatus" in the status manager asks as a client's
// "Wake Up" would.
void WakeUpFromStatus(PortRecord* p) {
  LONG answer = 0;
  DWORD returned = 0;
  // WakeUp sets a last error even when it succeeds, so the calling thread's own value is saved and
  // put back.
  const DWORD error = GetLastError();
  WakeUp(p, reinterpret_cast<LPWSTR>(&answer), sizeof answer, &returned);
  SetLastError(error);
}

void InstallPrinterDataParts() {
  GetSeams().getPrinterDataFromPort = GetPrinterDataFromPort;
  GetSeams().wakeUp = WakeUpFromStatus;
}

}  // namespace Statmon
