// The status thread of a bound printer link: follows the status manager's
// notifications of the printer and the printer's named events, and removes
// the link when the printer leaves the port or the manager goes away.
#include <cstring>

#include "statmon.h"

namespace Statmon {
namespace {

constexpr char kItems[] = "Port;PrinterName;TerminateManager;PrinterExtStatus";
constexpr char16_t kDeletedPrefix[] = u"QVTRVLPWD:DEL_PRN:";
constexpr char16_t kStartStatus[] = u"Global\\QVTRVLSDB:START_STATUS";
constexpr char16_t kJobPrefix[] = u"Global\\PWDJOBEVENT:";
// A result of ours: the link is gone or has no manager any more.
constexpr LONG kNoLink = -100;

struct Start {
  PortRecord* port;
  HANDLE stop;  // a copy of the link's stopEvent, closed by the thread
};

enum ItemEvent { kPortItem, kNameItem, kTerminateItem, kExtStatusItem, kItemCount };

struct Watch {
  PortRecord* port = nullptr;
  HANDLE stop = nullptr;
  HANDLE items[kItemCount] = {};
  HANDLE deleted = nullptr;
  HANDLE startStatus = nullptr;
  HANDLE jobEvent = nullptr;
  DWORD_PTR cookie = 0;
  bool registered = false;
};

// How the thread ends: without touching the link (removed, port closing),
// after cancelling its registration, or by removing the link.
enum class End { Stop, Cancel, Leave };

// The calling thread's link while it is in the list. Under portLock.
PrinterLink* OwnLink(PortRecord* port) {
  DWORD id = GetCurrentThreadId();
  for (PrinterLink* l = port->links; l; l = l->next)
    if (l->statusThreadId == id) return l;
  return nullptr;
}

// "<prefix><printer>" with the printer name cut to `keep` characters.
LPWSTR EventName(const char16_t* prefix, LPCWSTR printer, size_t keep) {
  size_t p = WideLength(prefix), n = WideLength(printer);
  if (n > keep) n = keep;
  auto* name = static_cast<LPWSTR>(Alloc((p + n + 1) * sizeof(WCHAR)));
  if (!name) return nullptr;
  memcpy(name, prefix, p * sizeof(WCHAR));
  if (n) memcpy(name + p, printer, n * sizeof(WCHAR));
  return name;
}

HANDLE DeletedEvent(LPCWSTR printer) {
  LPWSTR name = EventName(kDeletedPrefix, printer, 255);
  HANDLE e = name ? CreateEventW(nullptr, FALSE, FALSE, name) : nullptr;
  FreeWide(name);
  return e;
}

// Opens a named event other programs share, creating it when missing.
HANDLE SharedEvent(LPCWSTR name) {
  if (!name) return nullptr;
  HANDLE e = OpenEventW(EVENT_ALL_ACCESS, FALSE, name);
  return e ? e : CreateEventW(nullptr, FALSE, FALSE, name);
}

void CloseEvents(Watch& w) {
  for (HANDLE& h : w.items) {
    if (h) CloseHandle(h);
    h = nullptr;
  }
  for (HANDLE* h : {&w.deleted, &w.startStatus, &w.jobEvent}) {
    if (*h) CloseHandle(*h);
    *h = nullptr;
  }
}

// Reads an item of the link's manager under portLock; kNoLink once the link
// or its manager is gone.
LONG ReadItem(Watch& w, const char* item, BYTE* buffer, DWORD size, bool wide) {
  LockPort(w.port);
  LONG r = kNoLink;
  PrinterLink* link = OwnLink(w.port);
  if (link && link->manager) {
    DWORD needed = 0;
    auto read = wide ? link->fn.GetPrinterStatusW : link->fn.GetPrinterStatusA;
    r = read ? read(link->manager, item, buffer, size, &needed) : kNoLink;
  }
  UnlockPort(w.port);
  return r;
}

// Whether the manager's "PrinterExtStatus" is the value this link wrote
// itself (the port's polling bit going on or off): the manager tells every
// client of a change, the writer too, and that change is no client's
// request; waking polling for it would never let polling stop. (The manager
// reports no write that leaves the value as it was.)
bool OwnExtStatus(Watch& w) {
  LockPort(w.port);
  bool own = false;
  PrinterLink* link = OwnLink(w.port);
  if (link && link->manager && link->fn.GetPrinterStatusA && link->ownExtStatusSet) {
    DWORD item = 0, needed = 0;
    own = link->fn.GetPrinterStatusA(link->manager, "PrinterExtStatus", reinterpret_cast<BYTE*>(&item), sizeof item,
                                     &needed) == 0 &&
          item == link->ownExtStatus;
  }
  UnlockPort(w.port);
  return own;
}

void CancelRegistration(Watch& w) {
  LockPort(w.port);
  PrinterLink* link = OwnLink(w.port);
  if (w.registered && link && link->manager && link->fn.KillNotificationEvent)
    link->fn.KillNotificationEvent(link->manager, w.cookie);
  w.registered = false;
  UnlockPort(w.port);
}

// Whether "Port" names this port alone; FALSE when it cannot be read.
bool ReadPort(Watch& w, BOOL noneRecorded, bool* ours) {
  BYTE item[Wendlsrv::kPortItemSize] = {};
  if (ReadItem(w, "Port", item, sizeof(item), true) != 0) return false;
  *ours = PortItemNamesPort(item, w.port, noneRecorded);
  return true;
}

// The printer name the manager records; false when it cannot be read.
bool ReadName(Watch& w, char16_t (&name)[Wendlsrv::kPrinterNameItemSize / 2 + 1]) {
  memset(name, 0, sizeof(name));
  return ReadItem(w, "PrinterName", reinterpret_cast<BYTE*>(name), Wendlsrv::kPrinterNameItemSize, true) == 0;
}

bool ReadTerminate(Watch& w, DWORD* terminate) {
  *terminate = 0;
  return ReadItem(w, "TerminateManager", reinterpret_cast<BYTE*>(terminate), 4, false) == 0;
}

// Whether the link's name differs from a non-empty recorded one.
bool Renamed(Watch& w, LPCWSTR recorded) {
  if (!recorded[0]) return false;
  LockPort(w.port);
  PrinterLink* link = OwnLink(w.port);
  bool differs = link && link->printerName && (WideLength(link->printerName) != WideLength(recorded) ||
                                               memcmp(link->printerName, recorded, WideLength(recorded) * 2) != 0);
  UnlockPort(w.port);
  return differs;
}

// The printer was renamed: the link takes the new name and listens to the
// printer-deleted event of that name. False when the event cannot be made.
bool TakeNewName(Watch& w, LPCWSTR recorded) {
  LPWSTR copy = CopyWide(recorded);
  HANDLE deleted = copy ? DeletedEvent(copy) : nullptr;
  if (!deleted) {
    FreeWide(copy);
    return false;
  }
  CloseHandle(w.deleted);
  w.deleted = deleted;
  LockPort(w.port);
  if (PrinterLink* link = OwnLink(w.port)) {
    FreeWide(link->printerName);
    link->printerName = copy;
    copy = nullptr;
  }
  UnlockPort(w.port);
  FreeWide(copy);
  return true;
}

// Whether the printer's spooler queue holds a job waiting to reach the port.
bool JobWaiting(Watch& w) {
  LockPort(w.port);
  PrinterLink* link = OwnLink(w.port);
  HANDLE printer = link ? link->printerHandle : nullptr;
  bool waiting = false;
  DWORD needed = 0, count = 0;
  if (printer && !EnumJobsW(printer, 0, 0xFFFFFFFF, 1, nullptr, 0, &needed, &count) &&
      GetLastError() == ERROR_INSUFFICIENT_BUFFER && needed) {
    auto* jobs = static_cast<BYTE*>(Alloc(needed));
    if (jobs && EnumJobsW(printer, 0, 0xFFFFFFFF, 1, jobs, needed, &needed, &count)) {
      auto* list = reinterpret_cast<JOB_INFO_1W*>(jobs);
      for (DWORD i = 0; i < count && !waiting; ++i) waiting = (list[i].Status & JobStatusSkipMask()) == 0;
    }
    Free(jobs);
  }
  UnlockPort(w.port);
  return waiting;
}

// The spooler's port status of this printer cleared.
void PublishCleared(Watch& w) {
  LockPort(w.port);
  if (PrinterLink* link = OwnLink(w.port)) PublishLinkPortStatus(w.port, link, nullptr);
  UnlockPort(w.port);
}

bool Idle(const PortRecord* port) { return !(port->state & (kInJob | kPollRunning)); }

// A job waits in the queue while the port is idle: ask the device, and start
// the job-watch thread when the port status asks for it. Answers how the
// thread ends when the port closes or the link goes meanwhile.
bool WatchJobs(Watch& w, End* end) {
  if (!Idle(w.port) || !JobWaiting(w)) return true;
  PortRecord* port = w.port;
  HANDLE waits[3] = {port->portMutex, port->closeEvent, w.stop};
  DWORD r = WaitForMultipleObjects(3, waits, FALSE, 30000);
  if (r == WAIT_OBJECT_0 + 1 || r == WAIT_OBJECT_0 + 2) {
    *end = r == WAIT_OBJECT_0 + 1 ? End::Cancel : End::Stop;
    return false;
  }
  if (r != WAIT_OBJECT_0 && r != WAIT_ABANDONED_0) return true;
  if (Idle(port)) {
    GetSeams().queryDevice(port);
    if (port->pollOnJobEvent == 1 && Idle(port)) {
      port->pollStartedByJobEvent = 1;
      GetSeams().startJobWatch(port);
    }
  }
  ReleaseMutex(port->portMutex);
  return true;
}

// Makes the events and registers them with the manager; false ends the
// thread.
bool Prepare(Watch& w) {
  char16_t printer[256] = {};
  LockPort(w.port);
  PrinterLink* link = OwnLink(w.port);
  bool usable = link && link->manager && link->fn.SetNotificationEventExA && link->fn.GetPrinterStatusA &&
                link->fn.KillNotificationEvent && link->printerName;
  if (usable) {
    size_t n = WideLength(link->printerName);
    if (n > 255) n = 255;
    memcpy(printer, link->printerName, n * sizeof(WCHAR));
  }
  UnlockPort(w.port);
  if (!usable) return false;
  for (HANDLE& h : w.items) h = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  w.deleted = DeletedEvent(printer);
  w.startStatus = SharedEvent(kStartStatus);
  LPWSTR jobName = EventName(kJobPrefix, printer, 260);
  w.jobEvent = SharedEvent(jobName);
  FreeWide(jobName);
  bool made = w.deleted && w.startStatus && w.jobEvent;
  for (HANDLE h : w.items) made = made && h;
  if (!made) return false;
  LockPort(w.port);
  link = OwnLink(w.port);
  LONG r = kNoLink;
  if (link && link->manager)
    r = link->fn.SetNotificationEventExA(link->manager, kItemCount, kItems, w.items, &w.cookie);
  // A registration answered with a failure is cancelled all the same.
  w.registered = r == 0 || w.cookie;
  UnlockPort(w.port);
  if (r != 0) {
    CancelRegistration(w);
    return false;
  }
  return true;
}

// What the manager says before the first wait: a change that happened
// before the registration is acted on as if it was notified.
bool FirstLook(Watch& w) {
  bool ours = false;
  if (!ReadPort(w, TRUE, &ours)) return false;
  if (!ours) SetEvent(w.items[kPortItem]);
  char16_t name[Wendlsrv::kPrinterNameItemSize / 2 + 1];
  if (!ReadName(w, name)) return false;
  if (Renamed(w, name)) SetEvent(w.items[kNameItem]);
  DWORD terminate = 0;
  if (!ReadTerminate(w, &terminate)) return false;
  if (terminate) {
    w.port->state |= kManagerTerminated;
    SetEvent(w.items[kTerminateItem]);
  }
  return true;
}

End Follow(Watch& w) {
  PortRecord* port = w.port;
  for (;;) {
    // Made afresh each time: a rename replaces the deleted event.
    const HANDLE waits[9] = {port->closeEvent, w.items[kPortItem], w.items[kNameItem], w.items[kTerminateItem],
                             w.deleted, w.startStatus, w.jobEvent, w.items[kExtStatusItem], w.stop};
    DWORD r = WaitForMultipleObjects(9, waits, FALSE, INFINITE);
    switch (r - WAIT_OBJECT_0) {
      case 0:
        return End::Cancel;
      case 1: {
        bool ours = false;
        if (!ReadPort(w, FALSE, &ours)) return End::Cancel;
        PublishCleared(w);
        if (!ours) return End::Leave;
        break;
      }
      case 2: {
        char16_t name[Wendlsrv::kPrinterNameItemSize / 2 + 1];
        if (!ReadName(w, name)) return End::Cancel;
        if (Renamed(w, name) && !TakeNewName(w, name)) return End::Leave;
        break;
      }
      case 3:
        port->state |= kManagerTerminated;
        return End::Leave;
      case 4:
        return End::Leave;
      case 5: {
        // The status database restarted: this manager handle is stale.
        LockPort(port);
        if (PrinterLink* link = OwnLink(port)) {
          if (link->manager && link->fn.CloseManager) link->fn.CloseManager(link->manager);
          link->manager = nullptr;
        }
        w.registered = false;
        UnlockPort(port);
        return End::Leave;
      }
      case 6: {
        End end;
        if (!WatchJobs(w, &end)) return end;
        break;
      }
      case 7:
        if (!OwnExtStatus(w)) GetSeams().wakeUp(port);
        break;
      case 8:
        return End::Stop;
      default:
        return End::Cancel;
    }
  }
}

void Leave(Watch& w) {
  PortRecord* port = w.port;
  CancelRegistration(w);
  // Outside portLock: the polling thread may need it to end.
  if ((port->state & kPollRunning) && !port->pollStartedByJobEvent) StopPollingAndWait(port);
  LockPort(port);
  if (PrinterLink* link = OwnLink(port)) RemoveLink(link, port);
  UnlockPort(port);
}

DWORD WINAPI StatusThread(LPVOID parameter) {
  Watch w;
  auto* start = static_cast<Start*>(parameter);
  w.port = start->port;
  w.stop = start->stop;
  Free(start);
  PortRecord* port = w.port;
  if (!(port->portKind & kSharePort) && Prepare(w)) {
    if (!FirstLook(w)) {
      CancelRegistration(w);
    } else {
      switch (Follow(w)) {
        case End::Stop:
          break;
        case End::Cancel:
          CancelRegistration(w);
          break;
        case End::Leave:
          Leave(w);
          break;
      }
    }
  } else {
    CancelRegistration(w);
  }
  CloseEvents(w);
  if (w.stop) CloseHandle(w.stop);
  // The last touch of the record: ClosePort frees it once the count is 0.
  InterlockedDecrement(&port->statusThreads);
  return 0;
}

}  // namespace

void StartStatusThread(PortRecord* port, PrinterLink* link) {
  if (!port || !link || !link->stopEvent) return;
  auto* start = static_cast<Start*>(Alloc(sizeof(Start)));
  if (!start) return;
  start->port = port;
  HANDLE self = GetCurrentProcess();
  if (!DuplicateHandle(self, link->stopEvent, self, &start->stop, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
    Free(start);
    return;
  }
  InterlockedIncrement(&port->statusThreads);
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, 16384, StatusThread, start, CREATE_SUSPENDED, &id);
  if (!thread) {
    InterlockedDecrement(&port->statusThreads);
    CloseHandle(start->stop);
    Free(start);
    return;
  }
  link->statusThreadId = id;
  ResumeThread(thread);
  CloseHandle(thread);
}

LONG RunningStatusThreads(PortRecord* port) { return InterlockedCompareExchange(&port->statusThreads, 0, 0); }

void WaitForStatusThreads(PortRecord* port) {
  // A thread answers closeEvent at once unless it is asking the device.
  for (int i = 0; port && RunningStatusThreads(port) > 0 && i < 1200; ++i) Sleep(50);
}

}  // namespace Statmon
