// Printer links: the printers of a port and their binding to the status
// manager library.
#include <cstring>

#include "statmon.h"

namespace Statmon {
namespace {

// Ties printers to a port and binds each to a status manager from the library. Adding a link loads
// the library, opens the manager, checks that it serves this port, and only then starts the status
// thread. When the library or manager is not available the link stays on the port unbound, and
// BindPrinterLinks tries again later. Adding, binding and removing change the list under the port
// lock. Removal also clears the pointers that the port and its jobs hold to the link.
constexpr const char16_t* kLibrary = u"Wendlsrv.DLL";

// Walking the address of each next pointer lets an empty list need no special case. The new link's
// own next is null because Alloc zeroes the block.
void Append(PortRecord* port, PrinterLink* link) {
  PrinterLink** at = &port->links;
  while (*at) at = &(*at)->next;
  *at = link;
}

// Loads the library and resolves the first `count` entry points.
BOOL LoadLibraryOf(PrinterLink* link, int count) {
  // A library already loaded and entries already resolved are kept, so a repeated call fills only
  // the gaps. TRUE means the library is loaded, not that every entry was found; callers test the
  // ones they use.
  if (!link->library) link->library = LoadLibraryW(kLibrary);
  if (!link->library) return FALSE;
  for (int i = 0; i < count; ++i)
    if (!link->entries[i]) link->entries[i] = GetProcAddress(link->library, Wendlsrv::kEntryNames[i]);
  return TRUE;
}

// Clearing the handle makes a second call harmless.
void CloseManagerOf(PrinterLink* link) {
  if (link->manager && link->fn.CloseManager) link->fn.CloseManager(link->manager);
  link->manager = nullptr;
}

// The manager is closed first because CloseManager is code inside the library. The entries are
// then zeroed so that no pointer into the unloaded library remains.
void FreeLibraryOf(PrinterLink* link) {
  CloseManagerOf(link);
  if (link->library) FreeLibrary(link->library);
  link->library = nullptr;
  memset(link->entries, 0, sizeof(link->entries));
}

// Success needs both a zero result and a handle; link->manager stays null otherwise, which marks
// the link as unbound.
BOOL OpenManager(PrinterLink* link) {
  if (!link->fn.OpenManagerExW) return FALSE;
  HANDLE manager = nullptr;
  LONG r = link->fn.OpenManagerExW(link->printerName, Wendlsrv::kClientName, 1, &manager);
  if (r != 0 || !manager) return FALSE;
  link->manager = manager;
  return TRUE;
}

// Reads "Port" and "TerminateManager"; FALSE when the manager is not fit to
// serve this port (a failed read, a terminating library, a foreign or a
// second port).
BOOL ManagerServesPort(PrinterLink* link, PortRecord* port) {
  BYTE item[Wendlsrv::kPortItemSize + 2] = {};
  DWORD needed = 0;
  if (!link->fn.GetPrinterStatusW || !link->fn.GetPrinterStatusA) return FALSE;
  if (link->fn.GetPrinterStatusW(link->manager, "Port", item, Wendlsrv::kPortItemSize, &needed) != 0) return FALSE;
  DWORD terminate = 0;
  if (link->fn.GetPrinterStatusA(link->manager, "TerminateManager", reinterpret_cast<BYTE*>(&terminate), 4,
                                 &needed) != 0)
    return FALSE;
  // The mark on the port makes AddPrinterLink refuse at once and ends the loop in
  // BindPrinterLinks.
  if (terminate) {
    port->state |= kManagerTerminated;
    return FALSE;
  }
  // TRUE accepts a manager that has no port recorded yet.
  return PortItemNamesPort(item, port, TRUE);
}

// The event is set even when the printer could not be opened, so a waiter is released either way
// and must check printerHandle.
void OpenPrinterOf(PrinterLink* link) {
  link->openedEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE h = nullptr;
  if (link->printerName && OpenPrinterW(link->printerName, &h, nullptr)) link->printerHandle = h;
  if (link->openedEvent) SetEvent(link->openedEvent);
}

// The values go out before the thread starts, and stopEvent has to exist by then because the
// thread takes its own copy of it.
void StartServing(PortRecord* port, PrinterLink* link, BOOL sendValues) {
  if (sendValues) PushValuesToLink(port, link);
  link->stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  GetSeams().startStatusThread(port, link);
  PublishPortStatus(port);
}

PrinterLink* AddLink(LPCWSTR printer, PortRecord* port, BOOL sendValues) {
  uint64_t mask = 0;
  // A printer whose driver is not in the model table gets no link at all, not even an unbound one.
  if (!DriverModelMask(printer, &mask)) return nullptr;
  auto* link = static_cast<PrinterLink*>(Alloc(sizeof(PrinterLink)));
  if (!link) return nullptr;
  link->modelMask = mask;
  link->printerName = CopyWide(printer);
  if (!link->printerName) {
    Free(link);
    return nullptr;
  }
  // For a printer that is not eligible the library stays null, so the next test keeps the link
  // unbound.
  if (GetSeams().printerEligible(port, printer)) LoadLibraryOf(link, 12);
  if (!link->library || !OpenManager(link)) {
    Append(port, link);
    OpenPrinterOf(link);
    return link;
  }
  // The link is not in the list yet and has no events or printer handle, so freeing the library,
  // the name and the block undoes everything.
  if (!ManagerServesPort(link, port)) {
    FreeLibraryOf(link);
    FreeWide(link->printerName);
    Free(link);
    return nullptr;
  }
  Append(port, link);
  OpenPrinterOf(link);
  StartServing(port, link, sendValues);
  return link;
}

}  // namespace

BOOL PortItemNamesPort(const BYTE* item, PortRecord* port, BOOL noneRecorded) {
  DWORD recorded = 0;
  memcpy(&recorded, item, 4);
  // A zero number means no port is recorded, and the caller decides whether that counts as a
  // match.
  if (!recorded) return noneRecorded;
  char16_t first[128] = {}, second[128] = {};
  memcpy(first, item + 4, sizeof(first) - 2);
  memcpy(second, item + Wendlsrv::kPortSecondOffset, sizeof(second) - 2);
  // A second recorded port rules the manager out, even if the first one matches.
  if (second[0]) return FALSE;
  size_t n = WideLength(port->portName);
  return CompareWideNoCase(first, port->portName, n) == 0;
}

BOOL LinkBound(const PrinterLink* link) { return link && link->library && link->manager; }

BOOL LinkCanWrite(const PrinterLink* link) { return link && link->manager && link->fn.UpdatePrinterStatusA; }

// An exact, case-sensitive match: P1 finds neither p1 nor P10.
PrinterLink* FindLink(LPCWSTR printer, PortRecord* port) {
  if (!printer || !port) return nullptr;
  for (PrinterLink* l = port->links; l; l = l->next) {
    if (!l->printerName) continue;
    size_t n = WideLength(printer);
    if (WideLength(l->printerName) == n && memcmp(l->printerName, printer, n * sizeof(WCHAR)) == 0) return l;
  }
  return nullptr;
}

PrinterLink* AddPrinterLink(LPCWSTR printer, PortRecord* port, BOOL sendValues) {
  if (!port || !printer) return nullptr;
  if ((port->portKind & kSharePort) || (port->state & kManagerTerminated)) return nullptr;
  LockPort(port);
  PrinterLink* link = AddLink(printer, port, sendValues);
  UnlockPort(port);
  return link;
}

BOOL BindPrinterLinks(PortRecord* port) {
  if (!port || (port->portKind & kSharePort)) return FALSE;
  LockPort(port);
  // The state is tested again on each pass, since ManagerServesPort may set the mark midway. The
  // next link is read ahead because RemoveLink frees the current one.
  for (PrinterLink* link = port->links; link && !(port->state & kManagerTerminated);) {
    PrinterLink* next = link->next;
    if (link->manager) {
      link = next;
      continue;
    }
    if (!link->library && GetSeams().printerEligible(port, link->printerName) && !LoadLibraryOf(link, 10)) {
      link = next;
      continue;
    }
    // Also catches a printer that is not eligible, whose entries were never resolved.
    if (!link->fn.GetPrinterStatusA || !OpenManager(link)) {
      link = next;
      continue;
    }
    // Both resets come before StartServing, which pushes the port's values to the new manager.
    ResetErrorVariables(port, FALSE);
    ResetSupplyVariables(port, FALSE);
    // RemoveLink takes the port lock again while it is held here, so the lock must allow nested
    // use by one thread.
    if (!ManagerServesPort(link, port))
      RemoveLink(link, port);
    else
      StartServing(port, link, TRUE);
    link = next;
  }
  UnlockPort(port);
  return TRUE;
}

namespace {

BOOL Unlink(PrinterLink* link, PortRecord* port) {
  PrinterLink** at = &port->links;
  while (*at && *at != link) at = &(*at)->next;
  // A link that is not in this port's list is left untouched.
  if (!*at) return FALSE;
  *at = link->next;
  // The thread is told to stop before the handles and the library are taken away.
  if (link->stopEvent) SetEvent(link->stopEvent);
  FreeWide(link->printerName);
  link->printerName = nullptr;
  PublishLinkPortStatus(port, link, nullptr);
  if (link->printerHandle) ClosePrinter(link->printerHandle);
  if (link->openedEvent) CloseHandle(link->openedEvent);
  FreeLibraryOf(link);
  if (port->currentLink == link) port->currentLink = nullptr;
  // Jobs hold plain pointers to their link. They stay queued with a null link, which DequeueJob
  // tests for.
  for (JobEntry* j = port->jobHead; j; j = j->next)
    if (j->link == link) j->link = nullptr;
  // The status thread waits on a copy of stopEvent of its own.
  if (link->stopEvent) CloseHandle(link->stopEvent);
  Free(link);
  return TRUE;
}

}  // namespace

BOOL RemoveLink(PrinterLink* link, PortRecord* port) {
  if (!link || !port) return FALSE;
  LockPort(port);
  BOOL removed = Unlink(link, port);
  UnlockPort(port);
  return removed;
}

}  // namespace Statmon
