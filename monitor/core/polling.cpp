// The port's polling threads: the port polling thread while a job prints or
// a client asked for status, the job-watch thread while a job waits in a
// spooler queue; one polling cycle, the orderly stop, the drain of unread
// replies and the count of waiting jobs.
#include "polling.h"

#include <cstring>

#include "portio.h"

namespace Statmon {
namespace {

// Milliseconds. StopPollingSeam derives its own limit from this value, 2 * 30000 + 10000 = 70000
// ms, so a change here also changes how long closing a port may take.
constexpr DWORD kMutexWait = 30000;
constexpr DWORD kReplyMark80000 = 0x80000;
constexpr DWORD kQueryAgainMark = 0x2000000;

bool Has(const PortRecord* p, DWORD kind) { return p->portKind & kind; }
bool Wanted(const PortRecord* p) { return p->state & kPollWanted; }

// portMutex, unless the port is a share port or (where the caller says so)
// the port is closing.
BOOL TakeMutex(PortRecord* p, bool notWhileClosing = false) {
  if (notWhileClosing && (p->state & kClosing)) return FALSE;
  return TakePortMutex(p, kMutexWait);
}

// Sets or clears bit 0x10 of PrinterExtStatus and leaves the other bits: 0x03 becomes 0x13 when
// on, and 0x03 again when off. The links are updated before portLock is taken and the change is
// dispatched after it is released.
void SetExtStatusBit(PortRecord* p, bool on) {
  GetSeams().updateLinks(p);
  LockPort(p);
  if (StatusVariable* v = FindStatusVariable("PrinterExtStatus", p->variables, p, TRUE)) {
    DWORD ext = 0;
    memcpy(&ext, v->value, 4);
    ext = on ? (ext | 0x10) : (ext & ~0x10u);
    SetStatusValue(v, &ext, TRUE);
    v->changed = 1;
  }
  UnlockPort(p);
  DispatchChanges(p);
}

// Leaves wakePending alone: EndThread still has to see a Wake Up that came after the last
// SeeWakeUps.
void ClearRequests(PortRecord* p) {
  p->suspendRequest = 0;
  p->pollActive = 0;
  p->jobPollRequest = 0;
  p->statusOffRequest = 0;
  memset(p->pollSpare, 0, sizeof p->pollSpare);
}

// Sets cycleOpened only when this call did the opening, so PollCycle closes what its cycle opened
// and leaves a channel that was already open.
BOOL OpenChannelHere(PortRecord* p) {
  BOOL opened = FALSE;
  if (!OpenStatusChannel(p, &opened)) return FALSE;
  if (opened) {
    p->cycleOpened = 1;
    if (!Has(p, kUsbPort)) SetReadTimeouts(p);
  }
  return TRUE;
}

void OpenForReading(PortRecord* p) {
  if ((p->state & kChannelOpen) || !Has(p, kBidirectional)) return;
  OpenChannelHere(p);
}

// The end of a thread: the port's event goes last, since ClosePort waits
// for it (and for the thread) before it frees the record.
void EndThread(PortRecord* p, BOOL held) {
  // Under portLock, as StartThread: a thread started meanwhile gets an event
  // of its own, never this one's closed handle.
  LockPort(p);
  p->state &= ~(kPollWanted | kPollRunning);
  HANDLE event = p->pollEvent;
  p->pollEvent = nullptr;
  // A Wake Up that came after this thread last read its requests.
  const bool again = p->wakePending && !(p->state & kClosing);
  p->wakePending = 0;
  // StopPolling has cleared pollActive by now. Without this the new thread's first KeepPolling
  // would find no request and it would end at once.
  if (again) p->pollActive = 1;
  UnlockPort(p);
  // The handle is closed only after pollEvent was cleared under portLock, so code that signals the
  // event under that lock can't meet a closed handle.
  if (event) CloseHandle(event);
  if (p->pollStopped) SetEvent(p->pollStopped);
  GivePortMutex(p, held);
  if (again && !StartPollingThread(p)) {
    LockPort(p);
    p->pollActive = 0;
    UnlockPort(p);
  }
}

// The requests are read from here on: a Wake Up before this is seen.
void SeeWakeUps(PortRecord* p) {
  LockPort(p);
  p->wakePending = 0;
  UnlockPort(p);
}

DWORD WaitMutexOrEvent(PortRecord* p) {
  // The mutex comes first, so index 0 means it was obtained. The event gives WAIT_OBJECT_0 + 1,
  // which GotMutex refuses, and the caller goes round its loop to read the requests again.
  HANDLE handles[2] = {p->portMutex, p->pollEvent};
  DWORD n = p->pollEvent ? 2 : 1;
  return WaitForMultipleObjects(n, handles, FALSE, kMutexWait);
}

// An abandoned mutex belongs to the waiter just like a normal one and must be given back too.
bool GotMutex(DWORD r) { return r == WAIT_OBJECT_0 || r == WAIT_ABANDONED_0; }

DWORD WINAPI PollingThreadEntry(LPVOID port) { return PortPollingThread(static_cast<PortRecord*>(port)); }
DWORD WINAPI JobWatchThreadEntry(LPVOID port) { return static_cast<DWORD>(JobWatchThread(static_cast<PortRecord*>(port))); }

BOOL StartThread(PortRecord* p, LPTHREAD_START_ROUTINE entry) {
  if (!p || !(p->portKind & (kNetworkPort | kUsbPort | kSerialPort)) || Has(p, kSharePort)) return FALSE;
  LockPort(p);
  // A closing port starts no thread: ClosePort has stopped polling already
  // and frees the record after it.
  if (p->state & kClosing) {
    UnlockPort(p);
    return FALSE;
  }
  // One thread at a time: a second would share the first one's event, which
  // the first closes as it ends, and poll without pause. A polling start
  // that meets a running thread counts as a Wake Up of that thread.
  if (p->state & kPollRunning) {
    if (entry == PollingThreadEntry) {
      p->wakePending = 1;
      if (p->pollEvent) SetEvent(p->pollEvent);
    }
    UnlockPort(p);
    return FALSE;
  }
  p->state |= kPollWanted;
  // Auto-reset: one signal ends one wait, and a signal set before the thread waits is kept until
  // it does.
  if (!p->pollEvent) p->pollEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (p->pollStopped) ResetEvent(p->pollStopped);
  if (p->pollThread) {
    CloseHandle(p->pollThread);
    p->pollThread = nullptr;
  }
  p->state |= kPollRunning;
  // Created suspended, so that the priority and pollThread are set before the thread runs its
  // first line.
  HANDLE thread = CreateThread(nullptr, 16384, entry, p, CREATE_SUSPENDED, nullptr);
  if (!thread) {
    p->state &= ~(kPollRunning | kPollWanted);
    UnlockPort(p);
    return FALSE;
  }
  SetThreadPriority(thread, (p->portMode & 0x2) ? THREAD_PRIORITY_BELOW_NORMAL : THREAD_PRIORITY_LOWEST);
  p->pollThread = thread;
  UnlockPort(p);
  ResumeThread(thread);
  return TRUE;
}

// A spooler job that waits: none of the skip bits.
bool Waiting(DWORD status) { return (status & JobStatusSkipMask()) == 0; }

// Counts the waiting jobs of a printer; -1 when the list could not be read.
long WaitingJobsOf(HANDLE printer) {
  // The first call asks for the size and the second fills the buffer. The queue can grow in
  // between, which makes the second call fail, so the pair is tried up to three times.
  for (int attempt = 0; attempt < 3; ++attempt) {
    DWORD needed = 0, returned = 0;
    // Success without a buffer means there was nothing to return: the queue is empty.
    if (EnumJobsW(printer, 0, 0xFFFFFFFF, 1, nullptr, 0, &needed, &returned)) {
      if (!returned) return 0;
      continue;
    }
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || !needed) continue;
    BYTE* buffer = static_cast<BYTE*>(Alloc(needed));
    if (!buffer) return -1;
    long waiting = -1;
    if (EnumJobsW(printer, 0, 0xFFFFFFFF, 1, buffer, needed, &needed, &returned)) {
      waiting = 0;
      auto* jobs = reinterpret_cast<JOB_INFO_1W*>(buffer);
      for (DWORD i = 0; i < returned; ++i) waiting += Waiting(jobs[i].Status) ? 1 : 0;
    }
    Free(buffer);
    if (waiting >= 0) return waiting;
  }
  return -1;
}

}  // namespace

BOOL StartPollingThread(PortRecord* p) { return StartThread(p, PollingThreadEntry); }
BOOL StartJobWatchThread(PortRecord* p) { return StartThread(p, JobWatchThreadEntry); }

// Not a plain query: it also settles the requests. During a job a suspend is dropped and polling
// goes on. Otherwise the suspend wins over pollActive and jobPollRequest, and suspendRequest stays
// set because StopPolling reads it to complete the tracked jobs.
BOOL KeepPolling(PortRecord* p) {
  if (p->suspendRequest) {
    if (p->state & kInJob) {
      p->suspendRequest = 0;
      p->statusOffRequest = 0;
      return 0;
    }
    if (p->jobHead && Has(p, kBidirectional)) p->statusOffRequest = 1;
    p->pollActive = 0;
    p->jobPollRequest = 0;
    memset(p->pollSpare, 0, sizeof p->pollSpare);
    return 1;
  }
  if (!p->jobPollRequest) p->state &= ~kReplyMark80000;
  return (p->pollActive || p->jobPollRequest) ? 0 : 1;
}

BOOL SendStatusOff(PortRecord* p) {
  bool needed = true;
  if (p->variables) {
    // The message is skipped only on evidence from a PrinterStatus of at least 12 bytes; without
    // one it is sent. With the device known, words {0, 2048, 0x8} send it, while 0x100 in the
    // first word or 0x1000 or 0x200 in the third suppress it.
    StatusVariable* v = FindStatusVariable("PrinterStatus", p->variables, p, FALSE);
    if (v && v->value && ValueLength(v) >= 12) {
      DWORD words[3];
      memcpy(words, v->value, 12);
      needed = !(words[0] & 0x100) && (p->state & kDeviceKnown) && !(words[2] & (0x1000 | 0x200));
    }
  }
  if (!needed) return TRUE;
  BOOL opened = FALSE;
  if (!OpenStatusChannel(p, &opened)) return FALSE;
  static const char kMessage[] = "\x1b%-12345X@PJL USTATUSOFF\r\n\x1b%-12345X";
  DWORD written = 0;
  // The length leaves out the terminating zero of the literal, which must not reach the device.
  WriteWithRetry(p, reinterpret_cast<const BYTE*>(kMessage), sizeof kMessage - 1, &written, FALSE);
  if (opened) CloseStatusChannel(p);
  DropPending(p);
  return TRUE;
}

BOOL DrainReplies(BOOL waitFirst, PortRecord* p) {
  if (!p) return FALSE;
  bool usb = Has(p, kUsbPort);
  DWORD chunk = usb ? 1024 : 1023;
  BYTE* buffer = static_cast<BYTE*>(Alloc(usb ? 1025 : 1024));
  if (!buffer) return FALSE;
  BOOL opened = FALSE;
  if (!(p->state & kChannelOpen)) {
    if (!OpenStatusChannel(p, &opened)) {
      Free(buffer);
      return FALSE;
    }
    if (!usb) SetReadTimeouts(p);
  }
  // Both rounds stop after what one reply read takes: a device that never
  // falls silent cannot hold the caller.
  auto drain = [&](bool wait) {
    DWORD total = 0;
    // The limit is tested before each read, so a round can pass it by less than one chunk. A
    // failed or empty read ends the round early.
    while (total < kReplyReadLimit) {
      if (wait) Sleep(1100);
      DWORD got = 0;
      if (!ReadFromPort(p, buffer, chunk, &got) || !got) break;
      total += got;
    }
    return total;
  };
  // Five replies of 1000 bytes make 5000, so the device gets a pause of four seconds and a second
  // round. Exactly 4500 bytes end the drain without it.
  if (drain(waitFirst) > 4500) {
    Sleep(4000);
    drain(false);
  }
  if (opened) CloseStatusChannel(p);
  Free(buffer);
  return TRUE;
}

BOOL CompleteTrackedJobs(PortRecord* p) {
  if (!p) return FALSE;
  for (JobEntry* j = p->jobHead; j; j = j->next) {
    if (j->flags & kJobEjected) continue;
    if (j->link && j->link->printerHandle)
      SetJobW(j->link->printerHandle, j->jobId, 0, nullptr, JOB_CONTROL_LAST_PAGE_EJECTED);
    // Marked even when no printer handle was there to tell the spooler, so a repeated call sends
    // no second command for the same job.
    j->flags |= kJobEjected;
  }
  LockPort(p);
  bool queueSet = false;
  if (StatusVariable* q = FindStatusVariable("PrinterQueue", p->variables, p, TRUE)) {
    DWORD zero = 0;
    SetStatusValue(q, &zero, TRUE);
    q->changed = 1;
    queueSet = true;
  }
  StatusVariable* info = FindStatusVariable("PrintingJobInfo2", p->variables, p, FALSE);
  // 296 bytes cover the two words written here, the job id at 288 and a zero at 292. With no
  // tracked job the old id stays.
  if (info && info->value && ValueLength(info) >= 296) {
    DWORD id = p->jobHead ? p->jobHead->jobId : 0, zero = 0;
    if (p->jobHead) memcpy(info->value + 288, &id, 4);
    memcpy(info->value + 292, &zero, 4);
    info->publishFlags = (info->publishFlags & ~kFlagKeep) | kFlagJobEnded;
    info->changed = 1;
  } else if (!queueSet) {
    UnlockPort(p);
    return TRUE;
  }
  UnlockPort(p);
  DispatchChanges(p);
  return TRUE;
}

DWORD CountWaitingJobs(PortRecord* p) {
  if (!p) return 0;
  HANDLE handle = p->currentLink ? p->currentLink->printerHandle : nullptr;
  HANDLE opened = nullptr;
  // Only a handle opened here is closed below; the link's own handle stays with the link.
  if (!handle) {
    if (!p->printerName || !OpenPrinterW(p->printerName, &opened, nullptr)) return 0;
    handle = opened;
  }
  long n = WaitingJobsOf(handle);
  if (opened) ClosePrinter(opened);
  // A list that could not be read (-1) gives 0, the same as an empty queue.
  return n > 0 ? static_cast<DWORD>(n) : 0;
}

BOOL StopPolling(PortRecord* p) {
  if (!p) return 0;
  // The order matters: ClearRequests at the end wipes suspendRequest and statusOffRequest, which
  // the steps before it test.
  if (p->suspendRequest && p->jobHead) CompleteTrackedJobs(p);
  if (p->statusOffRequest && !Has(p, kNetworkPort)) {
    if (!(p->state & kClosing)) SendStatusOff(p);
    p->statusOffRequest = 0;
  }
  if (p->variables) SetExtStatusBit(p, false);
  ClearRequests(p);
  return 1;
}

BOOL PollCycle(PortRecord* p) {
  p->cycleOpened = 0;
  p->cycleQueried = 0;
  // -1 means no such write is noted. The unsigned difference survives the wrap of the tick count:
  // a write at 0xFFFFFF00 seen at 0x100 is 0x200, or 512 ms, old. For 20 seconds after the write
  // the device is not queried here, but pending data and replies are still handled on ports other
  // than network ones.
  bool recentOneByte =
      p->lastOneByteWrite != -1 && GetTickCount() - static_cast<DWORD>(p->lastOneByteWrite) < 20000;
  if (!recentOneByte) {
    p->lastOneByteWrite = -1;
    if (Has(p, kNetworkPort)) {
      GetSeams().queryDevice(p);
      if (!(p->state & kHeaderDue)) GetSeams().trackNetworkJobs(p);
      return 1;
    }
    if (Has(p, kBidirectional)) {
      if (!(p->state & kChannelOpen)) OpenChannelHere(p);
      GetSeams().queryDevice(p);
      p->cycleQueried = 1;
    }
  }
  if (Has(p, kNetworkPort)) return 1;
  if (p->pendingData && !(p->state & kInJob) && !(p->state & kDeletedAtEnd)) {
    OpenForReading(p);
    // Mode bit 0x2 and deviceReady are borrowed for this one write, which passes no new bytes.
    // Both are put back afterwards, and only if they were changed here, so a port already in that
    // mode keeps it.
    bool setHere = Has(p, kUsbPort) && !(p->portMode & 0x2);
    LONG ready = p->deviceReady;
    if (setHere) {
      p->portMode |= 0x2;
      p->deviceReady = 1;
    }
    DWORD written = 0;
    WriteWithRetry(p, nullptr, 0, &written, FALSE);
    if (setHere) {
      p->portMode &= ~0x2;
      p->deviceReady = ready;
    }
  }
  if (p->jobHead || (p->state & kInJob)) {
    if (Has(p, kBidirectional) && !(p->state & kChannelOpen)) OpenChannelHere(p);
    ReadReplies(p, TRUE);
    // One step down per cycle for values from 1 to 127; 0 and values from 128 up stay as they are.
    if (p->freeBufferKb > 0 && p->freeBufferKb < 128) --p->freeBufferKb;
    if (p->state & kReplyMarkA) {
      DropPending(p);
      // The marks are changed before the query, so that queryDevice already meets the stale state.
      p->state &= ~(kReplyMarkA | kReplyMark80000);
      p->state |= kStatusStale | kQueryAgainMark;
      GetSeams().queryDevice(p);
    }
  }
  if (p->cycleOpened) CloseStatusChannel(p);
  return 1;
}

DWORD PortPollingThread(PortRecord* p) {
  p->listRefreshCount = 0;
  if (p->variables) SetExtStatusBit(p, true);
  SeeWakeUps(p);
  if (KeepPolling(p)) {
    // Nothing asks for polling, so the thread cleans up without running a cycle.
    BOOL held = TakeMutex(p);
    StopPolling(p);
    ResetPortStatus(p);
    EndThread(p, held);
    return 0;
  }
  BOOL held = FALSE;
  for (;;) {
    bool refreshedHere = false;
    bool idle = false;
    // Must come before KeepPolling reads the requests. Cleared afterwards, a Wake Up arriving in
    // between would be lost.
    SeeWakeUps(p);
    if (Wanted(p)) {
      if (KeepPolling(p)) {
        idle = true;
      } else if (p->listRefreshCount == 0) {
        // The count runs 1, 2, 0, so the links are refreshed in passes 1, 4, 7 and so on.
        GetSeams().updateLinks(p);
        p->listRefreshCount = 1;
        refreshedHere = true;
      } else if (++p->listRefreshCount >= 3) {
        p->listRefreshCount = 0;
      }
    }
    if (idle || !p->links || !Wanted(p)) {
      // The reason to end is checked again once the mutex wait is over, since a request or a link
      // may have arrived meanwhile. On a closing port the mutex is not taken, and held stays FALSE
      // for EndThread.
      held = TakeMutex(p, true);
      if (Wanted(p) && KeepPolling(p)) break;
      if (refreshedHere) GetSeams().updateLinks(p);
      if (!p->links || !Wanted(p)) break;
      GivePortMutex(p, held);
      held = FALSE;
    }
    if (!GotMutex(WaitMutexOrEvent(p))) continue;
    held = TRUE;
    BindPrinterLinks(p);
    if (p->state & kInJob)
      RefreshPausedBit(p);
    else if (!p->jobHead && p->jobPollRequest) {
      p->jobPollRequest = 0;
      p->deviceReady = 0;
    }
    // The wait for the mutex may have been long, so the requests are read once more before the
    // device is touched.
    if (Wanted(p) && KeepPolling(p)) {
      GivePortMutex(p, held);
      held = FALSE;
      continue;
    }
    if (p->links || p->jobHead) PollCycle(p);
    if ((p->state & kDeviceSilent) && !JobExists(p)) GetSeams().finishJob(p, FALSE);
    // The last job is gone. Dropping jobPollRequest lets the next KeepPolling end the thread,
    // unless pollActive still asks for polling.
    if (!(p->state & kInJob) && !p->jobHead && p->jobPollRequest) {
      if (Has(p, kBidirectional)) p->statusOffRequest = 1;
      p->jobPollRequest = 0;
      p->deviceReady = 0;
    }
    DWORD before = GetTickCount();
    GivePortMutex(p, held);
    held = FALSE;
    // During a job the time spent giving up the mutex counts towards the 3000 ms pause: 500 ms
    // leaves 2500, and 3000 or more leaves none. The pause is 3000 ms with only tracked jobs and
    // 4000 ms otherwise, and the event cuts it short.
    DWORD releaseTime = GetTickCount() - before;
    if (Wanted(p) && !KeepPolling(p) && p->links && p->pollEvent) {
      DWORD wait = 4000;
      if (p->state & kInJob)
        wait = releaseTime >= 3000 ? 0 : 3000 - releaseTime;
      else if (p->jobHead)
        wait = 3000;
      WaitForSingleObject(p->pollEvent, wait);
    }
  }
  StopPolling(p);
  // Only when the links ran out. StopPollingSeam clears kPollWanted, so a stop for closing skips
  // these resets.
  if (!p->links && Wanted(p)) {
    SetPortExtStatus(p);
    ResetPrinterStatus(p, FALSE);
    ResetErrorVariables(p, FALSE);
  }
  ResetPortStatus(p);
  EndThread(p, held);
  return 0;
}

LONG JobWatchThread(PortRecord* p) {
  if (p->variables) SetExtStatusBit(p, true);
  for (;;) {
    if (p->pollEvent) WaitForSingleObject(p->pollEvent, 3000);
    if (p->suspendRequest && (p->state & kInJob)) {
      p->suspendRequest = 0;
      p->statusOffRequest = 0;
      break;
    }
    if (!Wanted(p) || (p->state & kInJob)) break;
    bool found = false;
    for (PrinterLink* link = p->links; link && !found; link = link->next) {
      // The handle stays on the link, so later rounds don't open the printer again.
      if (!link->printerHandle && link->printerName) OpenPrinterW(link->printerName, &link->printerHandle, nullptr);
      if (link->printerHandle) found = WaitingJobsOf(link->printerHandle) > 0;
    }
    // An unreadable list also counts as no waiting job and ends the watch.
    if (!found) break;
    if (Has(p, kSharePort)) continue;
    if (!GotMutex(WaitMutexOrEvent(p))) continue;
    // A job may have started or a stop been asked during the wait for the mutex, so both are
    // checked again before the query.
    if (!Wanted(p) || (p->state & kInJob)) {
      GivePortMutex(p, TRUE);
      break;
    }
    BindPrinterLinks(p);
    GetSeams().queryDevice(p);
    GivePortMutex(p, TRUE);
  }
  BOOL held = TakeMutex(p);
  p->pollStartedByJobEvent = 0;
  if (p->variables) SetExtStatusBit(p, false);
  EndThread(p, held);
  return -1;
}

namespace {

void StartPollingSeam(PortRecord* p) { StartPollingThread(p); }
void StartJobWatchSeam(PortRecord* p) { StartJobWatchThread(p); }

// ClosePort's stop: the thread is woken and waited for, so that it never
// outlives the port record.
void StopPollingSeam(PortRecord* p) {
  LockPort(p);
  p->state &= ~kPollWanted;
  if (p->pollEvent) SetEvent(p->pollEvent);
  // Copied under the lock but waited for outside it: the ending thread needs portLock in EndThread
  // and could not finish if it were held here.
  HANDLE thread = p->pollThread;
  UnlockPort(p);
  // A thread that has not ended keeps its handle, so that ClosePort sees it
  // still uses the record.
  if (thread && WaitForSingleObject(thread, 2 * kMutexWait + 10000) == WAIT_OBJECT_0) {
    LockPort(p);
    if (p->pollThread == thread) p->pollThread = nullptr;
    UnlockPort(p);
    CloseHandle(thread);
  }
}

void DiscardSeam(PortRecord* p) { DrainReplies(FALSE, p); }
void CompleteSeam(PortRecord* p) { CompleteTrackedJobs(p); }

}  // namespace

void InstallPollingParts() {
  // These are the entries through which other code reaches polling. The threads themselves call
  // updateLinks, queryDevice, trackNetworkJobs and finishJob, which are not set here and must be
  // in place before a thread starts.
  Seams& s = GetSeams();
  s.startPolling = StartPollingSeam;
  s.stopPolling = StopPollingSeam;
  s.startJobWatch = StartJobWatchSeam;
  s.discardReplies = DiscardSeam;
  s.completeTrackedJobs = CompleteSeam;
}

}  // namespace Statmon
