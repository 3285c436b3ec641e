// The printers of a port: which spooler printers print through it with this
// language monitor, their links brought up to date, and which printers the
// status manager serves at all.
#include <cstring>

#include "statmon.h"

namespace Statmon {
namespace {

// Matches the local spooler printers to a port by port name and driver language monitor, and
// reconciles the port's links with the result. CollectPortPrinters builds a heap list;
// UpdatePrinterLinks walks it under the port's lock, adding or refreshing one link per candidate,
// then drops the links no candidate stood for. Strings in spooler records point into the record's
// own block, so a block has to outlive their use. IsStatusManagerPrinter is a separate path: it
// compares a printer's driver name with the models listed in the registry.
constexpr char16_t kDefaultMonitor[] = u"Tervaline Language Monitor for QV R900n for Pellaro T740/748 d PCL 6";
constexpr char16_t kProductKey[] = u"SOFTWARE\\Kestrova\\Tervaline-AP\\Printers";
constexpr DWORD kBidiEnabled = 0x800;  // PRINTER_ATTRIBUTE_ENABLE_BIDI

// Exact comparison, case included: "usb001" is not "USB001". A null on either side, or on both,
// counts as different, so a missing name never matches a missing name.
bool Same(LPCWSTR a, LPCWSTR b) {
  if (!a || !b) return false;
  size_t n = WideLength(a);
  return WideLength(b) == n && memcmp(a, b, n * sizeof(WCHAR)) == 0;
}

bool Empty(LPCWSTR s) { return !s || !*s; }

// A spooler record by the usual two calls; a heap block, or none.
template <typename Call>
BYTE* Fetch(Call call, DWORD* size) {
  DWORD needed = 0;
  // The sizing call is expected to fail with ERROR_INSUFFICIENT_BUFFER. Success with no buffer
  // means there is nothing to return, so the caller gets null for "no data" just as for an error.
  if (call(nullptr, 0, &needed) || GetLastError() != ERROR_INSUFFICIENT_BUFFER || !needed) return nullptr;
  auto* block = static_cast<BYTE*>(Alloc(needed));
  if (!block) return nullptr;
  // The record can grow between the two calls; the second then fails, and the block is released
  // without another try.
  if (!call(block, needed, &needed)) {
    Free(block);
    return nullptr;
  }
  if (size) *size = needed;
  return block;
}

// A printer's level-2 and driver level-3 information; both or neither.
bool ReadPrinter(LPCWSTR name, BYTE** info, DWORD* size, BYTE** driver) {
  *info = *driver = nullptr;
  HANDLE h = nullptr;
  if (!OpenPrinterW(const_cast<LPWSTR>(name), &h, nullptr)) return false;
  *info = Fetch([&](BYTE* b, DWORD n, DWORD* need) { return GetPrinterW(h, 2, b, n, need); }, size);
  if (*info)
    *driver = Fetch([&](BYTE* b, DWORD n, DWORD* need) { return GetPrinterDriverW(h, nullptr, 3, b, n, need); },
                    nullptr);
  // Both blocks are copies independent of the handle, so it can be closed before the results are
  // judged.
  ClosePrinter(h);
  if (*info && *driver) return true;
  Free(*info);
  Free(*driver);
  *info = *driver = nullptr;
  return false;
}

PRINTER_INFO_2W* Info2(BYTE* b) { return reinterpret_cast<PRINTER_INFO_2W*>(b); }
DRIVER_INFO_3W* Driver3(BYTE* b) { return reinterpret_cast<DRIVER_INFO_3W*>(b); }

// Takes ownership of info: it ends up in the list or is freed here. Appending at the tail keeps
// the order of the calls. next is not set, so the end of the list depends on Alloc returning
// zeroed memory.
void AppendCandidate(PrinterCandidate** list, BYTE* info, DWORD size) {
  auto* c = static_cast<PrinterCandidate*>(Alloc(sizeof(PrinterCandidate)));
  if (!c) {
    Free(info);
    return;
  }
  c->info = info;
  c->size = size;
  while (*list) list = &(*list)->next;
  *list = c;
}

}  // namespace

// Returns FALSE with an empty list when the enumeration yields nothing, which includes having no
// local printers. TRUE may also come with an empty list. The port's own printer goes first, the
// others follow in enumeration order, and the caller releases the list with FreePortPrinters.
BOOL CollectPortPrinters(PortRecord* port, PrinterCandidate** list) {
  if (!port || !list) return FALSE;
  *list = nullptr;
  DWORD count = 0;
  BYTE* all = Fetch(
      [&](BYTE* b, DWORD n, DWORD* need) {
        return EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 5, b, n, need, &count);
      },
      nullptr);
  if (!all) return FALSE;
  auto* printers = reinterpret_cast<PRINTER_INFO_5W*>(all);

  // The reference monitor is the one of the port's own printer's driver.
  BYTE *ownInfo = nullptr, *ownDriver = nullptr;
  DWORD ownSize = 0;
  bool ownFound = false;
  // The own printer is opened only if the enumeration lists it, so a stale name in the port leads
  // to the default monitor.
  for (DWORD i = 0; i < count && !ownFound; ++i) ownFound = Same(printers[i].pPrinterName, port->printerName);
  if (ownFound) ReadPrinter(port->printerName, &ownInfo, &ownSize, &ownDriver);
  // A copy, because ownDriver is freed before the loop below compares against it.
  LPWSTR reference = CopyWide(ownDriver ? Driver3(ownDriver)->pMonitorName : kDefaultMonitor);
  // The own printer's monitor is not compared, since it is the reference itself; only its port and
  // print processor are checked.
  if (ownInfo && Same(Info2(ownInfo)->pPortName, port->portName) && !Empty(Info2(ownInfo)->pPrintProcessor)) {
    AppendCandidate(list, ownInfo, ownSize);
    // The list owns the block now; clearing the pointer keeps the Free below from releasing it.
    ownInfo = nullptr;
  }
  Free(ownInfo);
  Free(ownDriver);

  for (DWORD i = 0; i < count; ++i) {
    const PRINTER_INFO_5W& p = printers[i];
    // The own printer was decided above, whether accepted or not, so it must not be added a second
    // time.
    if (Empty(p.pPrinterName) || Same(p.pPrinterName, port->printerName)) continue;
    if (IsSharePortName(p.pPortName)) continue;
    BYTE *info = nullptr, *driver = nullptr;
    DWORD size = 0;
    if (!ReadPrinter(p.pPrinterName, &info, &size, &driver)) continue;
    PRINTER_INFO_2W* pi = Info2(info);
    DRIVER_INFO_3W* di = Driver3(driver);
    bool fits = Same(pi->pPortName, port->portName) && !Empty(pi->pPrintProcessor) && !Empty(di->pName) &&
                !Empty(di->pMonitorName) && Same(di->pMonitorName, reference);
    // di points into this block, so it can go only once fits has been worked out.
    Free(driver);
    if (fits)
      AppendCandidate(list, info, size);
    else
      Free(info);
  }
  FreeWide(reference);
  Free(all);
  return TRUE;
}

void FreePortPrinters(PrinterCandidate* list) {
  while (list) {
    PrinterCandidate* next = list->next;
    Free(list->info);
    Free(list);
    list = next;
  }
}

// Mark and sweep over the port's links. Returns TRUE in every case, a null port included.
BOOL UpdatePrinterLinks(PortRecord* port) {
  if (!port) return TRUE;
  LockPort(port);
  PrinterCandidate* list = nullptr;
  // The result is not needed: on FALSE the list is null, nothing gets marked and the sweep removes
  // every link.
  CollectPortPrinters(port, &list);
  for (PrinterCandidate* c = list; c; c = c->next) {
    PRINTER_INFO_2W* info = Info2(c->info);
    BOOL bidi = (info->Attributes & kBidiEnabled) != 0;
    PrinterLink* link = FindLink(info->pPrinterName, port);
    if (!link) link = AddPrinterLink(info->pPrinterName, port, bidi);
    // AddPrinterLink can decline a candidate; the printer then simply stays without a link.
    if (!link) continue;
    // Set again on each run, so switching bidirectional support on or off reaches a link that
    // already exists.
    if (bidi)
      link->linkFlags &= ~kLinkNoWrites;
    else
      link->linkFlags |= kLinkNoWrites;
    link->linkFlags |= kLinkSeen;
  }
  // Clearing the mark on survivors leaves all links unmarked for the next run. next is read first
  // because RemoveLink may end the link's life.
  for (PrinterLink* link = port->links; link;) {
    PrinterLink* next = link->next;
    if (link->linkFlags & kLinkSeen)
      link->linkFlags &= ~kLinkSeen;
    else
      RemoveLink(link, port);
    link = next;
  }
  FreePortPrinters(list);
  // When the port's printer has lost its link, the first remaining link's printer takes its place.
  // The old name is freed only after the copy succeeded, and without links the name stays as it
  // was.
  if (port->links && !FindLink(port->printerName, port)) {
    if (LPWSTR name = CopyWide(port->links->printerName)) {
      FreeWide(port->printerName);
      port->printerName = name;
    }
  }
  UnlockPort(port);
  return TRUE;
}

// Lists the subkeys that themselves contain a "Status Variables" subkey. FALSE means the product
// key could not be opened; TRUE may come with an empty list, or a shortened one if memory ran out.
BOOL ReadRegisteredModels(ModelName** list) {
  if (!list) return FALSE;
  *list = nullptr;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kProductKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return FALSE;
  ModelName** tail = list;
  for (DWORD i = 0;; ++i) {
    char16_t name[513];
    // Reset on every pass, because RegEnumKeyExW replaces the buffer size with the length of the
    // name it returned.
    DWORD chars = 513;
    if (RegEnumKeyExW(key, i, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    HKEY model = nullptr, variables = nullptr;
    if (RegOpenKeyExW(key, name, 0, KEY_READ, &model) != ERROR_SUCCESS) continue;
    bool registered = RegOpenKeyExW(model, u"Status Variables", 0, KEY_READ, &variables) == ERROR_SUCCESS;
    if (registered) RegCloseKey(variables);
    RegCloseKey(model);
    if (!registered) continue;
    auto* entry = static_cast<ModelName*>(Alloc(sizeof(ModelName)));
    LPWSTR copy = entry ? CopyWide(name) : nullptr;
    if (!copy) {
      // Leaves the loop rather than the function, so the key is still closed and the entries
      // gathered so far are kept.
      Free(entry);
      break;
    }
    entry->name = copy;
    *tail = entry;
    tail = &entry->next;
  }
  RegCloseKey(key);
  return TRUE;
}

void FreeModelNames(ModelName* list) {
  while (list) {
    ModelName* next = list->next;
    FreeWide(list->name);
    Free(list);
    list = next;
  }
}

BOOL IsStatusManagerPrinter(LPCWSTR printer) {
  ModelName* models = nullptr;
  ReadRegisteredModels(&models);
  if (!models || Empty(printer)) {
    FreeModelNames(models);
    return FALSE;
  }
  BOOL eligible = FALSE;
  HANDLE h = nullptr;
  if (OpenPrinterW(const_cast<LPWSTR>(printer), &h, nullptr)) {
    BYTE* info = Fetch([&](BYTE* b, DWORD n, DWORD* need) { return GetPrinterW(h, 2, b, n, need); }, nullptr);
    ClosePrinter(h);
    LPCWSTR driver = info ? Info2(info)->pDriverName : nullptr;
    // A model is registered under the driver's name, or under it without "QV ".
    LPCWSTR bare = driver && WideLength(driver) >= 3 && memcmp(driver, u"QV ", 6) == 0 ? driver + 3 : nullptr;
    // With the driver "QV R900n", a model "r900N" matches through bare and "qv r900n" through the
    // full name. The prefix itself has to be exactly "QV ". driver and bare point into info, which
    // is therefore freed after the loop.
    for (ModelName* m = models; m && driver && !eligible; m = m->next)
      eligible = CompareWideNoCase(driver, m->name) == 0 || (bare && CompareWideNoCase(bare, m->name) == 0);
    Free(info);
  }
  FreeModelNames(models);
  return eligible;
}

}  // namespace Statmon
