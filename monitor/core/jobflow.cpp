// A job through the port: StartDocPort, WritePort and EndDocPort, either
// straight through to the underlying port or wrapped and tracked on a
// bidirectional port of a supported device.
#include <cstring>

#include "polling.h"
#include "portio.h"
#include "printerdata.h"
#include "statusblock.h"
#include "win/winsock.h"

namespace Statmon {
namespace {

// How long EndDocPort waits for a device that never drains or never
// confirms a deletion before it goes on.
constexpr DWORD kEndWaitLimit = 60000;

PortRecord* Port(HANDLE h) { return static_cast<PortRecord*>(h); }

bool IsUsb(const PortRecord* p) { return p->portKind & kUsbPort; }
bool IsNetwork(const PortRecord* p) { return p->portKind & kNetworkPort; }

// Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 gives 32.
DWORD Elapsed(DWORD since) { return GetTickCount() - since; }

// ---- The job's document information ----------------------------------------
void FreeDocCopy(PortRecord* p) {
  if (auto* d = static_cast<DOC_INFO_2W*>(p->docInfo)) {
    FreeWide(d->pDocName);
    FreeWide(d->pOutputFile);
    FreeWide(d->pDatatype);
    Free(d);
  }
  p->docInfo = nullptr;
  p->docLevel = 0;
}

// Keeps a copy because WritePort and EndDocPort may open the document again after StartDocPort has
// returned. A DOC_INFO_2W serves both levels: it begins with the three fields of DOC_INFO_1W, so
// it can also be passed as level 1. Another level leaves no copy.
void CopyDocInfo(PortRecord* p, DWORD level, LPBYTE info) {
  FreeDocCopy(p);
  if (!info || level < 1 || level > 2) return;
  auto* d = static_cast<DOC_INFO_2W*>(Alloc(sizeof(DOC_INFO_2W)));
  if (!d) return;
  if (level == 1) {
    auto* s = reinterpret_cast<DOC_INFO_1W*>(info);
    d->pDocName = CopyWide(s->pDocName);
    d->pOutputFile = CopyWide(s->pOutputFile);
    d->pDatatype = CopyWide(s->pDatatype);
  } else {
    auto* s = reinterpret_cast<DOC_INFO_2W*>(info);
    d->pDocName = CopyWide(s->pDocName);
    d->pOutputFile = CopyWide(s->pOutputFile);
    d->pDatatype = CopyWide(s->pDatatype);
    d->dwMode = s->dwMode;
    d->JobId = s->JobId;
  }
  p->docInfo = d;
  p->docLevel = level;
}

BOOL StartStoredDocument(PortRecord* p) {
  return StartPortDocument(p, p->printerName, p->jobId, p->docInfo ? p->docLevel : 1,
                           static_cast<LPBYTE>(p->docInfo));
}

void ReplacePrinterName(PortRecord* p, LPWSTR printer) {
  if (!printer) return;
  LockPort(p);
  if (!p->printerName || CompareWideNoCase(p->printerName, printer) != 0) {
    FreeWide(p->printerName);
    p->printerName = CopyWide(printer);
  }
  UnlockPort(p);
}

// ---- "PrintingPriority" ------------------------------------------------------
void ApplyPrintingPriority(PortRecord* p) {
  PMONITORINIT init = CurrentMonitorInit();
  if (!init || !init->pMonitorReg || !init->pMonitorReg->fpOpenKey) return;
  HANDLE key = nullptr;
  if (init->pMonitorReg->fpOpenKey(init->hckRegistryRoot, u"", KEY_READ, &key, init->hSpooler) != ERROR_SUCCESS)
    return;
  DWORD type = 0, value = 0, size = sizeof(value);
  if (init->pMonitorReg->fpQueryValue(key, u"PrintingPriority", &type, reinterpret_cast<PBYTE>(&value), &size,
                                      init->hSpooler) == ERROR_SUCCESS &&
      type == REG_DWORD && size == sizeof(value)) {
    // Saved on the first change only; a second pass would otherwise store the changed priority as
    // the one to return to.
    if (!p->prioritySet) p->savedPriority = GetThreadPriority(GetCurrentThread());
    if (SetThreadPriority(GetCurrentThread(), static_cast<int>(value))) p->prioritySet = 1;
  }
  init->pMonitorReg->fpCloseKey(key, init->hSpooler);
}

// Acts on the calling thread, so it undoes the change when that thread is the one that made it.
// prioritySet keeps it from setting a priority that was never saved.
void RestorePrintingPriority(PortRecord* p) {
  if (!p->prioritySet) return;
  SetThreadPriority(GetCurrentThread(), p->savedPriority);
  p->prioritySet = 0;
}

// A non-zero MyPortMode from the registry replaces the mode. Otherwise the current mode stays, and
// 0 becomes 1. The 0x2 bit is cleared when a job ends, so a registry value of 2 has to be read
// again for the next job.
void ReadPortMode(PortRecord* p) {
  HKEY key = nullptr;
  DWORD value = 0, type = 0, size = sizeof(value);
  bool have = RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Kestrova\\Tervaline-AP\\Printers", 0, KEY_READ, &key) ==
              ERROR_SUCCESS;
  if (have) {
    have = RegQueryValueExW(key, u"MyPortMode", nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size) ==
               ERROR_SUCCESS &&
           type == REG_DWORD;
    RegCloseKey(key);
  }
  if (have && value) p->portMode = static_cast<LONG>(value);
  else if (!p->portMode) p->portMode = 1;
}

// ---- The spooler's view of the job -------------------------------------------
// GetJobW level 1 of the current job through the link's handle (reopened by
// name when even the size query fails); the status, or FALSE.
BOOL CurrentJobStatus(PortRecord* p, DWORD* status) {
  PrinterLink* link = p->currentLink;
  HANDLE handle = link ? link->printerHandle : nullptr;
  HANDLE opened = nullptr;
  if (!handle && p->printerName && OpenPrinterW(p->printerName, &opened, nullptr)) handle = opened;
  if (!handle) return FALSE;
  DWORD needed = 0;
  // Asks for the size alone: with no buffer the call fails but sets needed. If needed stays 0, the
  // handle itself is taken as dead.
  GetJobW(handle, p->jobId, 1, nullptr, 0, &needed);
  if (!needed && link && link->printerHandle && link->printerName) {
    HANDLE fresh = nullptr;
    if (OpenPrinterW(link->printerName, &fresh, nullptr)) {
      // The link owns the new handle from here on, so it is not put in opened and not closed
      // below.
      ClosePrinter(link->printerHandle);
      link->printerHandle = handle = fresh;
      GetJobW(handle, p->jobId, 1, nullptr, 0, &needed);
    }
  }
  BOOL ok = FALSE;
  if (needed >= sizeof(JOB_INFO_1W)) {
    if (BYTE* buffer = static_cast<BYTE*>(Alloc(needed))) {
      if (GetJobW(handle, p->jobId, 1, buffer, needed, &needed)) {
        *status = reinterpret_cast<JOB_INFO_1W*>(buffer)->Status;
        ok = TRUE;
      }
      Free(buffer);
    }
  }
  if (opened) ClosePrinter(opened);
  return ok;
}

// Sets kJobEjected whatever SetJobW returns, and FinishJob goes by the flag to avoid a second
// eject. A job without a printer handle is neither ejected nor marked.
void EjectThroughLink(JobEntry* job, int times) {
  if (!job || !job->link || !job->link->printerHandle) return;
  for (int i = 0; i < times; ++i) SetJobW(job->link->printerHandle, job->jobId, 0, nullptr, JOB_CONTROL_LAST_PAGE_EJECTED);
  job->flags |= kJobEjected;
}

void SetPrinterQueue(PortRecord* p, DWORD value, bool publish) {
  if (StatusVariable* v = FindStatusVariable("PrinterQueue", p->variables, p, TRUE)) {
    SetStatusValue(v, &value, TRUE);
    v->changed = 1;
  }
  if (publish) DispatchChanges(p);
}

// The spooler's reset request of a deleted job, until its own part takes
// this seam: the Ctrl-D trailer of a PostScript job, then the cancel.
void DefaultResetRequest(PortRecord* p) {
  if (p->postScriptJob) {
    char trailer[1024];
    p->ctrlDTrailer = 1;
    TrailerRequest t{TRUE, (p->portKind & kBidirectional) ? TRUE : FALSE, p->jobClientId};
    DWORD n = BuildJobTrailer(trailer, sizeof trailer, t, p);
    p->ctrlDTrailer = 0;
    DWORD written = 0;
    if (n) WriteWithRetry(p, reinterpret_cast<BYTE*>(trailer), n, &written, TRUE);
  }
  FinishJob(p, TRUE);
}

// ---- Plain path ----------------------------------------------------------------
BOOL PlainWrite(PortRecord* p, LPBYTE buffer, DWORD size, LPDWORD written) {
  // On a USB port StartDocPort accepts a job whose document could not be opened, so the open is
  // tried again here and its failure then reaches the spooler.
  if (!(p->state & kChannelOpen)) {
    if (!StartStoredDocument(p)) return FALSE;
    p->state |= kChannelOpen;
  }
  BOOL ok = WriteToPort(p, buffer, size, written);
  DWORD e = GetLastError();
  if ((p->portMode & 0x2) && (p->state & kInJob)) p->deviceReady = 1;
  SetLastError(e);
  return ok;
}

BOOL PlainEnd(PortRecord* p) {
  bool ended = false;
  if (p->state & kChannelOpen) {
    p->state &= ~kChannelOpen;
    CloseStatusChannel(p);
    ended = true;
  } else if (StartStoredDocument(p)) {
    CloseStatusChannel(p);
    ended = true;
  }
  p->state &= ~kInJob;
  if (p->portMode & 0x2) {
    p->deviceReady = 0;
    p->portMode &= ~0x2;
  }
  HANDLE printer = nullptr;
  if (p->printerName && OpenPrinterW(p->printerName, &printer, nullptr)) {
    SetJobW(printer, p->jobId, 0, nullptr, JOB_CONTROL_LAST_PAGE_EJECTED);
    if (!ended) SetJobW(printer, p->jobId, 0, nullptr, JOB_CONTROL_LAST_PAGE_EJECTED);
    ClosePrinter(printer);
  }
  FreeDocInfo(p);
  RestorePrintingPriority(p);
  p->busy = 0;
  p->managedJob = 0;
  return TRUE;
}

// Remembers the last up to 80 bytes of what was passed (of the first 4096).
void KeepTail(PortRecord* p, const BYTE* data, DWORD size) {
  // For a write of 10000 bytes span is 4096 and n is 80, so bytes 4016 to 4095 are kept; a write
  // of 50 bytes is kept whole. dataTail needs room for 81 bytes with the terminator.
  DWORD span = size > 4096 ? 4096 : size;
  DWORD n = span > 80 ? 80 : span;
  memcpy(p->dataTail, data + span - n, n);
  p->dataTail[n] = 0;
}

}  // namespace

void FreeDocInfo(PortRecord* p) {
  if (p) FreeDocCopy(p);
}

// Decides whether the job is wrapped and tracked or passed straight through. It needs the device
// query done and currentLink set beforehand. A missing or short PrinterStatus counts as 0 and does
// not veto; bit 0x80000 in its first word does.
BOOL ManagedCondition(PortRecord* p) {
  if (!p || !(p->portKind & kBidirectional) || !p->modelSupported) return FALSE;
  if (IsNetwork(p) && !p->networkAnswered) return FALSE;
  StatusVariable* v = FindStatusVariable("PrinterStatus", p->variables, p, FALSE);
  DWORD word0 = 0;
  if (v && v->value && ValueLength(v) >= 4) memcpy(&word0, v->value, 4);
  if (word0 & 0x80000) return FALSE;
  return LinkBound(p->currentLink);
}

// Takes the job in and picks its path: managedJob 0 sends WritePort and EndDocPort down the plain
// path, 1 makes them wrap and track the job. busy stays set after a successful start, so an
// overlapping start gets ERROR_BUSY.
BOOL StartDocPort(HANDLE hPort, LPWSTR printer, DWORD jobId, DWORD level, LPBYTE docInfo) {
  PortRecord* p = Port(hPort);
  if (!p) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
  ExpireToolBox(p);
  if (p->busy) return SetLastError(ERROR_BUSY), FALSE;
  auto* info1 = reinterpret_cast<DOC_INFO_1W*>(docInfo);
  // A start without a document name is no print job. It leaves the printer name and kNotAJob
  // behind, and EndDocPort clears that flag and returns without touching the port.
  if (level != 1 && (!info1 || !info1->pDocName)) {
    p->state |= kNotAJob;
    ReplacePrinterName(p, printer);
    return TRUE;
  }
  p->state &= ~kManagerTerminated;
  BOOL held = FALSE;
  if (!(p->portKind & kSharePort) && p->portMutex) {
    if (IsUsb(p)) {
      // A USB port waits in rounds of 30 seconds until it has the mutex. Another port goes on
      // after one round even without it, and held carries the outcome to GivePortMutex.
      while (!(held = TakePortMutex(p, 30000))) {
      }
    } else {
      held = TakePortMutex(p, 30000);
    }
  }
  p->busy = 1;
  ReplacePrinterName(p, printer);
  if (p->state & kInJob) {
    GivePortMutex(p, held);
    p->busy = 0;
    return SetLastError(ERROR_BUSY), FALSE;
  }
  p->state |= kInJob;
  ReadPortMode(p);
  if (p->state & kChannelOpen) {
    p->state &= ~kChannelOpen;
    CloseStatusChannel(p);
  }
  if (p->pollStartedByJobEvent) {
    // The mutex is given up first, since holding it could keep the polling thread from reaching
    // its stop. kPollWanted is cleared before the event, so the woken thread finds the request
    // already there.
    GivePortMutex(p, held);
    p->state &= ~kPollWanted;
    if (p->pollEvent) SetEvent(p->pollEvent);
    if (p->pollStopped) WaitForSingleObject(p->pollStopped, 4000);
    held = TakePortMutex(p, 30000);
  }
  CopyDocInfo(p, level, docInfo);
  p->jobId = jobId;
  if (StartPortDocument(p, printer, jobId, level, docInfo)) {
    if (!IsUsb(p)) SetReadTimeouts(p);
    p->state |= kChannelOpen;
  } else if (!IsUsb(p)) {
    // Cleanup may change the last error, so it is saved and put back for the spooler. On USB the
    // failed open is no error: WritePort tries again.
    DWORD e = GetLastError();
    p->state &= ~kInJob;
    FreeDocInfo(p);
    GivePortMutex(p, held);
    p->busy = 0;
    SetLastError(e);
    return FALSE;
  }
  p->state &= ~(kHeaderSent | kCancelRequested | kDeviceSilent | kDiscardData | kDeletedAtEnd);
  p->managedJob = 0;
  if (!(p->portKind & kBidirectional)) {
    GivePortMutex(p, held);
    return TRUE;
  }
  // Comes before ManagedCondition, which relies on the model and status that the query refreshes.
  p->networkAnswered = GetSeams().queryDevice(p);
  LockPort(p);
  PrinterLink* link = FindLink(p->printerName, p);
  if (!link) link = AddPrinterLink(p->printerName, p, TRUE);
  p->currentLink = link;
  if (!ManagedCondition(p)) {
    UnlockPort(p);
    GivePortMutex(p, held);
    return TRUE;
  }
  p->state |= kHeaderDue;
  p->managedJob = 1;
  // Old replies are thrown away when no job is tracked. With one still queued, a waiting reply may
  // concern it and has to be kept.
  if (!p->jobHead && !IsNetwork(p)) GetSeams().discardReplies(p);
  p->jobPollRequest = 1;
  if (!(p->state & kPollRunning)) GetSeams().startPolling(p);
  // Must come before QueueJob, because jobHead tells here whether another job was already tracked.
  if (!p->jobHead && (p->state & kHeaderDue)) SetJobInProgress(p, TRUE);
  QueueJob(jobId, p);
  if (IsNetwork(p))
    MakeNetworkClientId(p->jobClientId);
  else
    MakeLocalClientId(p->jobClientId);
  FillSendingJobInfo(p, TRUE);
  UpdateJobStatus(p, 0x1, TRUE);
  ApplyPrintingPriority(p);
  UnlockPort(p);
  GivePortMutex(p, held);
  p->state &= ~kJobClosed;
  char id[81];
  memcpy(id, p->jobClientId, sizeof id);
  ClearScannerState(p);
  memcpy(p->jobClientId, id, sizeof id);  // made for this job just now
  p->jobEnded = 0;
  p->dataWritten = 0;
  p->jobDataTaken = 0;
  p->partialWrite = 0;
  p->partialRemaining = 0;
  p->lastJobCount = 0;
  p->ctrlDTrailer = 0;
  p->readSkipped = 0;
  p->deletedSeen = 0;
  return TRUE;
}

// On the managed path, TRUE with *written at 0 and last error 0 means not now: the spooler can
// offer the same data again. A busy mutex, a silent device and an unfinished header are answered
// this way, so they do not fail the job.
BOOL WritePort(HANDLE hPort, LPBYTE buffer, DWORD size, LPDWORD written) {
  PortRecord* p = Port(hPort);
  if (!p) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
  DWORD dummy = 0;
  if (!written) written = &dummy;
  *written = 0;
  if (!buffer) size = 0;
  if (!p->managedJob) return PlainWrite(p, buffer, size, written);

  BOOL held = TRUE;
  if (!(p->portKind & kSharePort) && p->portMutex) {
    held = TakePortMutex(p, 30000);
    if (!held) return SetLastError(0), TRUE;
  }
  p->dataWritten = 1;

  if (SystemVersion().atLeast51() && IsUsb(p) && p->partialWrite) {
    // After 1000 of 4096 bytes were taken, the spooler is expected back with the remaining 3096. A
    // smaller buffer is not that continuation, so the job's status is looked up, and a job being
    // deleted has its data discarded.
    if (size < p->partialRemaining) {
      DWORD status = 0;
      if (CurrentJobStatus(p, &status) && (status & JOB_STATUS_DELETING)) p->state |= kDiscardData;
    }
    p->partialWrite = 0;
    p->partialRemaining = 0;
  }

  // Discarded data passes this point, since a cancelled job must drain even when the device is
  // silent. The 10 second pause comes after the mutex is given back, so others can use the port
  // meanwhile.
  if (IsUsb(p) && (p->state & kDeviceSilent) && !(p->state & kDiscardData)) {
    Sleep(4000);
    GetSeams().queryDevice(p);
    GivePortMutex(p, held);
    Sleep(10000);
    return SetLastError(0), TRUE;
  }
  if (IsUsb(p) && !(p->state & kChannelOpen)) {
    if (!StartStoredDocument(p)) {
      GivePortMutex(p, held);
      Sleep(4000);
      return SetLastError(0), TRUE;
    }
    p->state |= kChannelOpen;
  }

  if (p->pdlKind == 0) {
    ScanJobData(p, buffer, size);
    SetJobNames(p->jobClientId, 0x1, p);
  }

  if (p->state & kHeaderDue) {
    bool headerWritten = false;
    // While the rest of a started header is going out, the device is not queried again until 20
    // seconds have passed since the last attempt; -1 stands for no attempt.
    bool recentOneByte = (p->state & kHeaderSent) && p->lastOneByteWrite != -1 &&
                         Elapsed(static_cast<DWORD>(p->lastOneByteWrite)) < 20000;
    bool wasSilent = p->state & kDeviceSilent;
    if (!recentOneByte) {
      GetSeams().queryDevice(p);
      p->lastOneByteWrite = -1;
    }
    if (wasSilent && !(p->state & kDeviceSilent)) {
      GivePortMutex(p, held);
      Sleep(2000);
      return SetLastError(0), TRUE;
    }
    if (p->state & kDeviceKnown) {
      p->state &= ~kStatusStale;
      BOOL ok;
      DWORD headerLength = 0, taken = 0;
      headerWritten = p->state & kHeaderSent;  // the rest of an earlier one
      if (!(p->state & kHeaderSent)) {
        char header[1024];
        HeaderRequest r{};
        if (IsNetwork(p)) {
          r = {FALSE, p->clientIdInData ? FALSE : TRUE, FALSE, p->jobClientId};
        } else {
          r = {TRUE, TRUE, TRUE, p->jobClientId};
        }
        headerLength = BuildJobHeader(header, r, p);
        headerWritten = headerLength != 0;
        ok = headerLength ? WriteWithRetry(p, reinterpret_cast<BYTE*>(header), headerLength, &taken, FALSE) : TRUE;
      } else {
        // A null buffer of length 0 adds nothing and pushes out what is still pending.
        ok = WriteWithRetry(p, nullptr, 0, &taken, FALSE);
      }
      if (taken) p->jobDataTaken = 1;
      // The header counts as sent once the write succeeded, its full length was taken or nothing
      // is pending. With bytes still pending kHeaderDue stays set, so the next WritePort sends the
      // rest and no job data can overtake the header.
      if (ok || (headerLength && taken == headerLength) || !p->pendingLength) {
        if ((p->portMode & 0x2) && (p->state & kInJob)) p->deviceReady = 1;
        p->state |= kHeaderSent;
        p->state &= ~kJobClosed;
        if (p->pendingLength) {
          p->lastOneByteWrite = static_cast<LONG>(GetTickCount());
          GivePortMutex(p, held);
          return SetLastError(0), TRUE;
        }
        p->state &= ~kHeaderDue;
      } else {
        p->lastOneByteWrite = static_cast<LONG>(GetTickCount());
        GivePortMutex(p, held);
        return SetLastError(0), TRUE;
      }
    } else if (!(p->state & kDeviceSilent)) {
      // A device that is neither known nor silent gets the data without a header; EndDocPort later
      // goes by the missing kHeaderSent.
      p->state &= ~kHeaderDue;
    } else {
      GivePortMutex(p, held);
      return SetLastError(0), TRUE;
    }
    // The header began with the universal exit: the application's own one
    // is taken without being sent again.
    if (p->pjlJobSeen && headerWritten && size >= kUelLength && memcmp(buffer, kUel, kUelLength) == 0) {
      *written = kUelLength;
      GivePortMutex(p, held);
      return SetLastError(0), TRUE;
    }
  }

  BOOL ok = TRUE;
  DWORD error = 0;
  // Reports the whole buffer as written without sending it, so that the spooler can run through
  // the rest of a cancelled job.
  if (p->state & kDiscardData) {
    *written = size;
    p->state &= ~kHeaderDue;
  } else if (p->portMode & 0x2) {
    // With this mode bit one call passes at most 4096 bytes: of 10000 offered, at least 5904 are
    // left for the spooler to offer again.
    DWORD n = size > 4096 ? 4096 : size;
    ok = WriteToPort(p, buffer, n, written);
    error = ok ? 0 : GetLastError();
    if (n) KeepTail(p, buffer, n);
    p->bufferBudget = *written > p->bufferBudget ? 0 : p->bufferBudget - *written;
    if (error == ERROR_TIMEOUT) p->lastWriteError = ERROR_TIMEOUT;
  } else {
    ok = WriteToPort(p, buffer, size, written);
    error = ok ? 0 : GetLastError();
    if (error == ERROR_TIMEOUT) {
      p->lastWriteError = ERROR_TIMEOUT;
    } else if (!ok && (error == WSAECONNRESET || error == ERROR_PRINT_CANCELLED)) {
      p->lastWriteError = static_cast<LONG>(error);
    } else if (size) {
      KeepTail(p, buffer, size);
    }
  }
  if (*written && !(p->state & kDiscardData)) p->jobDataTaken = 1;
  p->busy = 1;
  GivePortMutex(p, held);
  // The pauses come after the mutex is given back, so they do not keep others from the port.
  if (p->lastWriteError == ERROR_TIMEOUT && (IsUsb(p) || ((p->portMode & 0x2) && p->deviceReady))) Sleep(1000);
  if (p->writeFailed && (p->portMode & 0x2)) Sleep(1000);
  if (IsUsb(p)) {
    if (*written < size) {
      p->partialWrite = 1;
      p->partialByte = static_cast<char>(buffer[*written]);
      p->partialRemaining = size - *written;
    } else {
      p->partialWrite = 0;
      p->partialRemaining = 0;
    }
  }
  if (!ok) return SetLastError(error), FALSE;
  return SetLastError(0), TRUE;
}

// Ends a managed job in order: settle a deletion, send the trailer, wait for the device to drain,
// close the channel, clean up the tracked jobs, then eject in the spooler if lastJobCount asks for
// it. kInJob falls late because FinishJob goes by it.
BOOL EndDocPort(HANDLE hPort) {
  PortRecord* p = Port(hPort);
  if (!p) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
  if (p->state & kNotAJob) {
    p->state &= ~kNotAJob;
    return TRUE;
  }
  if (!p->managedJob) return PlainEnd(p);

  BOOL held = TakePortMutex(p, 30000);
  p->state &= ~kNoJobInfo;
  if (!(p->state & kChannelOpen) && OpenStatusChannel(p, nullptr)) p->state |= kChannelOpen;
  // A job of which the device took nothing (its data path died) is not the
  // device's to report or to confirm deleted: it ends here as a job whose
  // header never went out, and what is left of its header goes with it.
  const bool tookNothing = !IsNetwork(p) && !p->jobDataTaken && (p->state & kHeaderSent);
  if (tookNothing) {
    p->state &= ~kHeaderSent;
    DropPending(p);
  }

  DWORD status = 0;
  if (CurrentJobStatus(p, &status) && (status & JOB_STATUS_DELETING)) {
    UpdateJobStatus(p, 0x4, TRUE);
    GetSeams().resetRequest(p);
    Sleep(1000);
    p->state |= kCancelRequested | kDeletedAtEnd;
    // Cleared after the reset request, so the loop waits for a confirmation that follows it. The
    // mutex is free during the 4 second sleeps, which lets polling work on the port.
    p->deletedSeen = 0;
    DWORD since = GetTickCount();
    while (!tookNothing && !p->deletedSeen && !(p->state & kDeviceSilent) && (p->state & kPollWanted) &&
           Elapsed(since) < kEndWaitLimit) {
      GivePortMutex(p, held);
      Sleep(4000);
      held = TakePortMutex(p, 30000);
    }
  } else {
    // When the device can report the job's end itself, nothing is counted. Otherwise lastJobCount
    // goes up, and the end of this function ejects the job.
    bool deviceReports = p->links && (p->portKind & kBidirectional) && !(p->portKind & kSharePort) &&
                         (p->state & kPollRunning) && p->dataWritten && (p->state & kHeaderSent) &&
                         (p->state & kDeviceKnown);
    if (!deviceReports) ++p->lastJobCount;
  }

  if (!p->jobEnded) {
    if (p->portMode & 0x2) {
      p->deviceReady = 0;
      GetSeams().queryDevice(p);
      p->deviceReady = 1;
    }
    bool cancelled = p->state & (kCancelRequested | kDeletedAtEnd);
    // A trailer needs a sent header and a device that is not silent, or a pdlKind of 1, 2 or -1
    // even without them. A cancelled job gets none here, and neither does one of which the device
    // took nothing.
    bool due = !tookNothing &&
               (((p->state & kHeaderSent) && !(p->state & kDeviceSilent) && !cancelled) ||
                (!cancelled && (p->pdlKind == 1 || p->pdlKind == 2 || p->pdlKind == -1)));
    if (due && IsNetwork(p)) {
      SetJobNames(p->jobClientId, 0x2, p);
    } else if (due) {
      if (!p->trailerClientId[0]) MakeLocalClientId(p->trailerClientId);
      char trailer[1024];
      TrailerRequest t{TRUE, TRUE, p->trailerClientId};
      DWORD n = BuildJobTrailer(trailer, sizeof trailer, t, p);
      SetJobNames(p->jobClientId, 0x2, p);
      DWORD written = 0;
      if (n) WriteWithRetry(p, reinterpret_cast<BYTE*>(trailer), n, &written, TRUE);
    }
  }

  if (!IsNetwork(p) && (p->state & kChannelOpen)) {
    BOOL answers = GetSeams().queryDevice(p);
    DWORD since = GetTickCount();
    // Waits while the device reports no free buffer, asking again after 3 seconds, and gives up
    // when it stops answering or after 60 seconds.
    while (!tookNothing && p->freeBufferKb == 0 && answers && Elapsed(since) < kEndWaitLimit) {
      GivePortMutex(p, held);
      Sleep(3000);
      held = TakePortMutex(p, 30000);
      answers = GetSeams().queryDevice(p);
    }
    CloseStatusChannel(p);
  }

  FreeDocInfo(p);
  if (!(p->state & kJobClosed)) FillSendingJobInfo(p, FALSE);
  UpdateJobStatus(p, 0x11000107, FALSE);

  if (!(p->state & kHeaderSent) || !p->dataWritten) {
    SetPrinterQueue(p, 0, true);
    if (!p->dataWritten) {
      // The spooler offered no data. Earlier jobs are ejected twice at once; the tail gets 255 on
      // its count, which the end of this function also turns into two ejects.
      for (JobEntry* j = p->jobHead; j; j = j->next) {
        if (j == p->jobTail || !j->next)
          p->lastJobCount += 255;
        else
          EjectThroughLink(j, 2);
      }
      SetJobInProgress(p, FALSE);
    }
  }
  if ((p->state & kJobClosed) || !(p->state & kHeaderSent)) {
    if (!IsNetwork(p)) {
      if (!(p->state & kJobClosed)) FinishJob(p, FALSE);
      SetJobInProgress(p, FALSE);
    }
    p->state &= ~kJobClosed;
    p->state |= kStatusStale;
  }
  // Taken now, because FreeTrackedJobs below releases the entry that tailLink is read from; tail
  // is then set to null for the same reason.
  DWORD jobId = p->jobId;
  PrinterLink* tailLink = p->jobTail ? p->jobTail->link : p->currentLink;
  JobEntry* tail = p->jobTail;
  if (!(p->state & kHeaderSent) && !IsNetwork(p)) {
    FreeTrackedJobs(p);
    tail = nullptr;
  }
  p->lastJobEnd = GetTickCount();
  p->state &= ~kInJob;
  // The device stays ready for a job still waiting in the spooler's queue.
  if (CountWaitingJobs(p) == 0) p->deviceReady = 0;
  GivePortMutex(p, held);
  p->busy = 0;

  if (!(p->state & kPollRunning)) {
    DWORD since = GetTickCount();
    // Without a polling thread the pending bytes are pushed out here for up to 60 seconds, and
    // what is left is dropped.
    while (p->pendingLength && Elapsed(since) < kEndWaitLimit) {
      DWORD written = 0;
      WriteWithRetry(p, nullptr, 0, &written, FALSE);
    }
    DropPending(p);
  }

  if (IsNetwork(p)) {
    bool cancelled = p->state & (kCancelRequested | kDeletedAtEnd);
    if (cancelled) {
      DropPending(p);
      SetPrinterQueue(p, 0, true);
      FinishJob(p, TRUE);
    }
    // Waits for the pending bytes to go out. A job closed or cancelled meanwhile ends the wait,
    // and its FinishJob call runs with cancel set.
    while (p->pendingLength) {
      if (p->state & kJobClosed) {
        FinishJob(p, TRUE);
        break;
      }
      if (p->state & (kCancelRequested | kDeletedAtEnd)) {
        DropPending(p);
        SetPrinterQueue(p, 0, true);
        FinishJob(p, TRUE);
        break;
      }
      Sleep(1000);
    }
    if (p->state & kChannelOpen) CloseStatusChannel(p);
    UpdateJobStatus(p, 0x11000103, FALSE);
  }

  if (p->lastJobCount) {
    HANDLE handle = tailLink ? tailLink->printerHandle : nullptr;
    HANDLE opened = nullptr;
    if (!handle && p->printerName && OpenPrinterW(p->printerName, &opened, nullptr)) handle = opened;
    if (handle) {
      // A count of 1 gives one eject; a count that had 255 added gives two.
      int times = p->lastJobCount < 255 ? 1 : 2;
      for (int i = 0; i < times; ++i) SetJobW(handle, jobId, 0, nullptr, JOB_CONTROL_LAST_PAGE_EJECTED);
      if (tail) tail->flags |= kJobEjected;
    }
    if (opened) ClosePrinter(opened);
  }

  p->state &= ~(kCancelRequested | kDeletedAtEnd);
  p->portMode &= ~0x2;
  p->jobEndedOnce = 1;
  p->lastJobEndTick = GetTickCount() ? static_cast<LONG>(GetTickCount()) : 1;
  p->jobEnded = 1;
  p->managedJob = 0;
  RestorePrintingPriority(p);
  return TRUE;
}

// Closes the tracked jobs under the port lock and returns TRUE when cancel hit a running job whose
// header was sent. A running tail stays in the list unless it was served here; the entries before
// it are freed.
BOOL FinishJob(PortRecord* p, BOOL cancel) {
  if (!p) return FALSE;
  LockPort(p);
  BOOL deleted = FALSE;
  bool servedCurrent = false;
  if ((p->state & kInJob) && (p->state & kHeaderSent) && p->jobTail) {
    if (cancel) {
      // kDiscardData makes WritePort swallow the rest of the data, and kJobClosed tells EndDocPort
      // that the job is already finished.
      p->state |= kJobClosed | kDiscardData;
      if (p->jobTail->link && p->jobTail->link->printerHandle) {
        SetJobW(p->jobTail->link->printerHandle, p->jobTail->jobId, 0, nullptr, JOB_CONTROL_DELETE);
        UpdateJobStatus(p, 0x4, TRUE);
      }
      deleted = TRUE;
    } else if (p->currentLink) {
      FillSendingJobInfo(p, FALSE);
      DispatchChanges(p);
      servedCurrent = true;
    }
  }
  ClearReplyEvents(p);
  if (StatusVariable* v = FindStatusVariable("PrintingJobInfo2", p->variables, p, FALSE); v && v->value) {
    DWORD size = ValueLength(v);
    // The two values lie at offsets 288 and 292 and end at 296, so a shorter block is left as it
    // is. The ID is that of the first tracked job, or 0.
    if (size >= 296) {
      DWORD id = p->jobHead ? p->jobHead->jobId : 0, zero = 0;
      memcpy(v->value + 288, &id, 4);
      memcpy(v->value + 292, &zero, 4);
    }
    v->publishFlags = (v->publishFlags & ~(kFlagJobStarted | kFlagJobEnded));
    v->changed = 1;
    DispatchChanges(p);
    PublishPortStatus(p);
    p->state |= kJobClosed;
  }
  // Not published at once: the new queue value goes out with DispatchChanges after the 200 ms
  // pause, apart from the job information sent above.
  SetPrinterQueue(p, 0, false);
  Sleep(200);
  DispatchChanges(p);
  // Frees entries up to the tail. With jobs 11, 12 and 13, the loop ejects 11 and 12 and leaves 13
  // for the rule below.
  while (p->jobHead && p->jobHead != p->jobTail && p->jobHead->next) {
    JobEntry* j = p->jobHead;
    if (!(j->flags & kJobEjected)) EjectThroughLink(j, 1);
    p->jobHead = j->next;
    Free(j);
    p->state |= kJobClosed;
  }
  if (JobEntry* tail = p->jobHead) {
    // A tail still printing must stay, because EndDocPort reads it. If it was just served, its
    // eject is left to EndDocPort through lastJobCount; with no running job it is ejected here.
    if (!(p->state & kInJob) || servedCurrent) {
      if (p->state & kInJob)
        ++p->lastJobCount;
      else if (!(tail->flags & kJobEjected))
        EjectThroughLink(tail, 1);
      Free(tail);
      p->jobHead = p->jobTail = nullptr;
    }
  }
  if (!p->jobHead) SetJobInProgress(p, FALSE);
  if (p->portMode & 0x2) p->deviceReady = 0;
  UnlockPort(p);
  return deleted;
}

// A failed status query counts as not paused, so bit 0x2 is cleared then too.
void RefreshPausedBit(PortRecord* p) {
  if (!p) return;
  DWORD status = 0;
  bool paused = (p->state & kInJob) && CurrentJobStatus(p, &status) && (status & JOB_STATUS_PAUSED);
  UpdateJobStatus(p, 0x2, paused ? TRUE : FALSE);
}

// The status itself is ignored, so a job being deleted still exists. The lookup may reopen the
// link's printer handle as a side effect.
BOOL JobExists(PortRecord* p) {
  DWORD status = 0;
  return p && CurrentJobStatus(p, &status);
}

// Replacing a seam after this call reaches callers that go through GetSeams; the direct FinishJob
// calls in this code do not change with it. startPolling and discardReplies are used above but not
// set here.
void InstallPortParts() {
  Seams& s = GetSeams();
  s.queryDevice = QueryDevice;
  s.finishJob = FinishJob;
  s.startDocPort = StartDocPort;
  s.writePort = WritePort;
  s.readPort = ReadPort;
  s.endDocPort = EndDocPort;
  s.resetRequest = DefaultResetRequest;
}

}  // namespace Statmon
