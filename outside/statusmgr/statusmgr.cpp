// Our stand-in of the status-manager library: named items per printer,
// change notifications through events, and a record of every write.
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>

#include "stand/clock.h"
#include "stand/machine.h"
#include "stand/modules.h"
#include "statusmgr/stand.h"
#include "statusmgr/wendlsrv.h"
#include "win/kernel.h"
#include "win/registry.h"

namespace Stand::StatusMgr {
namespace {

using namespace Wendlsrv;

// Keeps named byte items for each printer and answers the library's entry points from them.
// Register puts the entry points under the module's name; a caller then opens a manager for a
// printer, and later calls find that printer through the handle. UpdatePrinterStatusA and the
// SetItem hook both write to the same item map and then set the events registered for the item.
// One State behind one mutex holds the items, managers, forced results and the record of opens and
// writes. Closing a manager drops its registrations but leaves the printer's items.
struct Registration {
  std::vector<std::string> items;
  std::vector<HANDLE> events;
};

// Items belong to the printer, not to the manager: two managers on one printer read the same items
// but have separate registrations.
struct Manager {
  std::u16string printer;
  std::map<DWORD_PTR, Registration> registrations;
};

struct State {
  std::map<std::u16string, std::map<std::string, std::string, std::less<>>> items;  // by printer
  std::map<DWORD_PTR, Manager> managers;                                           // by handle value
  // Numbers only count up until a reset, so a closed handle is reported as bad and does not name a
  // newer manager.
  DWORD_PTR nextHandle = 0x5D00;
  DWORD_PTR nextCookie = 1;
  LONG openResult = 0;
  bool openNoHandle = false;
  std::map<std::string, LONG, std::less<>> writeFailures;
  LONG sizeAnswer = 0;
  std::vector<Update> updates;
  std::vector<OpenCall> opens;
};

std::recursive_mutex& Lock() {
  static std::recursive_mutex m;
  return m;
}

// Callers hold Lock() while they use the reference. A reset empties the same object, so handles
// opened before it are no longer known.
State& S() {
  static State* s = [] {
    auto* st = new State;
    Stand::RegisterReset("status manager", [st] {
      std::lock_guard<std::recursive_mutex> g(Lock());
      *st = State{};
    });
    return st;
  }();
  return *s;
}

// The handle is only a map key and is never dereferenced, so any value may be passed. The pointer
// returned is good until that manager is closed or the state is reset.
Manager* Find(HANDLE h) {
  auto it = S().managers.find(reinterpret_cast<DWORD_PTR>(h));
  return it == S().managers.end() ? nullptr : &it->second;
}

std::u16string Str(LPCWSTR s) { return s ? std::u16string(s) : std::u16string(); }

// The printer's port as the spooler keeps it: "Port" of its registry record.
std::u16string SpoolerPort(const std::u16string& printer) {
  std::u16string key = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\" + printer;
  char16_t buf[260] = {};
  // One character is held back so that the zeroed buffer keeps a terminator: of its 520 bytes, 518
  // are offered.
  DWORD size = sizeof(buf) - sizeof(char16_t);
  RegistrySystemScope system;
  // Any registry error ends as an empty string, which Preset treats as no recorded port.
  if (RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), u"Port", RRF_RT_REG_SZ, nullptr, buf, &size) != ERROR_SUCCESS)
    return {};
  return buf;
}

// The limit is the field size in bytes, and one character of it stays free for the terminator,
// which is there only because the item was filled with zeros. A field of 256 bytes takes at most
// 256 / 2 - 1 = 127 characters; longer text is cut. The item must already have its full size.
void PutWide(std::string& item, size_t offset, std::u16string_view text, size_t limit) {
  size_t chars = std::min(text.size(), limit / 2 - 1);
  memcpy(item.data() + offset, text.data(), chars * 2);
}

// "Port" and "PrinterName" preset from the spooler for a printer seen first.
void Preset(const std::u16string& printer) {
  auto& items = S().items[printer];
  // Each item is checked by itself, so a value already stored is kept, and a later port change in
  // the spooler is not picked up.
  if (!items.count("Port")) {
    std::string port(kPortItemSize, '\0');
    std::u16string ports = SpoolerPort(printer);
    if (!ports.empty()) {
      DWORD recorded = 1;
      memcpy(port.data(), &recorded, 4);
      // "USB001,USB002" puts USB001 at byte 4 and USB002 at byte 260. Without a comma, the npos
      // count makes substr take the whole text and the second field stays zero.
      size_t comma = ports.find(u',');
      PutWide(port, 4, ports.substr(0, comma), kPortSecondOffset - 4);
      if (comma != std::u16string::npos)
        PutWide(port, kPortSecondOffset, ports.substr(comma + 1), kPortItemSize - kPortSecondOffset);
    }
    items["Port"] = port;
  }
  if (!items.count("TerminateManager")) items["TerminateManager"] = std::string(4, '\0');
  if (!items.count("PrinterName")) {
    std::string name(kPrinterNameItemSize, '\0');
    PutWide(name, 0, printer, kPrinterNameItemSize);
    items["PrinterName"] = name;
  }
}

// Callers store the new value first, so that a woken reader finds it. Position i in the item list
// belongs to position i in the event list, and names must match exactly, including case.
void Signal(const std::u16string& printer, std::string_view item) {
  for (auto& [h, m] : S().managers) {
    if (m.printer != printer) continue;
    for (auto& [cookie, reg] : m.registrations)
      for (size_t i = 0; i < reg.items.size() && i < reg.events.size(); ++i)
        if (reg.items[i] == item) SetEvent(reg.events[i]);
  }
}

LONG Read(HANDLE manager, LPCSTR item, BYTE* buffer, DWORD size, DWORD* needed) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  // Cleared first, so a bad handle or an unknown item leaves 0, while a buffer that is too small
  // still learns the length it needs.
  if (needed) *needed = 0;
  Manager* m = Find(manager);
  if (!m) return kBadHandle;
  if (!item) return kNoItem;
  auto& items = S().items[m->printer];
  auto it = items.find(item);
  if (it == items.end()) return kNoItem;
  DWORD length = static_cast<DWORD>(it->second.size());
  if (needed) *needed = length;
  // Only a null buffer together with size 0 is a size query. A null buffer with another size goes
  // on to kTooSmall.
  if (!buffer && size == 0) return S().sizeAnswer;
  if (!buffer || size < length) return kTooSmall;
  memcpy(buffer, it->second.data(), length);
  return kOk;
}

LONG OpenManagerExW(LPCWSTR printer, LPCWSTR client, DWORD flags, HANDLE* manager) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  auto& s = S();
  // Recorded before any check, so refused opens show up too.
  s.opens.push_back({Str(printer), Str(client), flags});
  if (manager) *manager = nullptr;
  if (s.openResult) return s.openResult;
  if (!printer || !*printer || !manager) return kNoItem;
  // Success without a handle: no manager is created and nothing is preset for the printer.
  if (s.openNoHandle) return kOk;
  Preset(printer);
  DWORD_PTR h = s.nextHandle++;
  s.managers[h].printer = printer;
  *manager = reinterpret_cast<HANDLE>(h);
  return kOk;
}

// Registrations go with the manager, but their event handles are not closed; they remain the
// caller's.
LONG CloseManager(HANDLE manager) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  return S().managers.erase(reinterpret_cast<DWORD_PTR>(manager)) ? kOk : kBadHandle;
}

LONG GetPrinterStatusA(HANDLE manager, LPCSTR item, BYTE* buffer, DWORD size, DWORD* needed) {
  return Read(manager, item, buffer, size, needed);
}

LONG GetPrinterStatusW(HANDLE manager, LPCSTR item, BYTE* buffer, DWORD size, DWORD* needed) {
  return Read(manager, item, buffer, size, needed);
}

LONG UpdatePrinterStatusA(HANDLE manager, LPCSTR item, const BYTE* value, DWORD size) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  auto& s = S();
  Manager* m = Find(manager);
  Update u{m ? m->printer : u"", item ? item : "",
           value ? std::string(reinterpret_cast<const char*>(value), size) : std::string(), NowTicks(), kOk};
  if (!m)
    u.result = kBadHandle;
  else if (!item || (!value && size))
    u.result = kNoItem;
  else {
    // An entry for the item itself goes before the one for "". After FailWrites("", -4) and
    // FailWrites("PageCount", 0), PageCount is stored while JobStatus answers -4.
    auto f = s.writeFailures.find(u.item);
    if (f == s.writeFailures.end()) f = s.writeFailures.find("");
    if (f != s.writeFailures.end() && f->second) u.result = f->second;
  }
  // Stands before the early return so that refused writes are recorded with their result.
  s.updates.push_back(u);
  if (u.result != kOk) return u.result;
  auto& stored = s.items[m->printer][u.item];
  // An item not seen before starts out empty, so its first write counts as a change unless the
  // value is empty too.
  bool changed = stored != u.bytes;
  stored = u.bytes;
  if (changed) Signal(m->printer, u.item);
  return kOk;
}

LONG SetNotificationEventExA(HANDLE manager, DWORD count, LPCSTR items, HANDLE* events, DWORD_PTR* cookie) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  if (cookie) *cookie = 0;
  Manager* m = Find(manager);
  if (!m) return kBadHandle;
  if (!items || !events || !cookie || count == 0) return kNoItem;
  Registration reg;
  std::stringstream list(items);
  // A ';' at the end adds no item, but an empty name in the middle does: "A;B;" gives 2 items and
  // "A;;B" gives 3. The number must equal count, as events is read with that length.
  for (std::string one; std::getline(list, one, ';');) reg.items.push_back(one);
  if (reg.items.size() != count) return kNoItem;
  reg.events.assign(events, events + count);
  // Cookies start at 1, so the 0 written on failure never names a registration.
  DWORD_PTR c = S().nextCookie++;
  m->registrations[c] = reg;
  *cookie = c;
  return kOk;
}

LONG KillNotificationEvent(HANDLE manager, DWORD_PTR cookie) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  Manager* m = Find(manager);
  if (!m) return kBadHandle;
  // The cookie is looked up in this manager only; one from another manager gives kNoItem.
  return m->registrations.erase(cookie) ? kOk : kNoItem;
}

LONG Unused(HANDLE, LPCSTR, PVOID, PVOID) { return kNotCalled; }

bool Register() {
  std::vector<PseudoExport> exports = {
      {"OpenManagerExW", ExportOf(&OpenManagerExW), 0},
      {"CloseManager", ExportOf(&CloseManager), 0},
      {"GetPrinterStatusA", ExportOf(&GetPrinterStatusA), 0},
      {"GetPrinterStatusW", ExportOf(&GetPrinterStatusW), 0},
      {"SetReqPrinterStatusEventA", ExportOf(&Unused), 0},
      {"ResSetPrinterStatus", ExportOf(&Unused), 0},
      {"UpdatePrinterStatusA", ExportOf(&UpdatePrinterStatusA), 0},
      {"SetNotificationEventA", ExportOf(&Unused), 0},
      {"SetNotificationEventExA", ExportOf(&SetNotificationEventExA), 0},
      {"KillNotificationEvent", ExportOf(&KillNotificationEvent), 0},
      {"SetNotificationCallbackExA", ExportOf(&Unused), 0},
      {"KillNotificationCallback", ExportOf(&Unused), 0},
  };
  RegisterPseudoModule(u"Wendlsrv.DLL", exports);
  return true;
}

// Registers while static objects are initialised. If Install runs before that, this is still false
// and Install makes the registration itself.
const bool kRegistered = Register();

}  // namespace

void Install() {
  static bool once = kRegistered || Register();
  (void)once;
}

// Unlike UpdatePrinterStatusA, this signals even when the bytes are the same, ignores forced
// failures and leaves no entry in the updates.
void SetItem(std::u16string_view printer, std::string_view item, std::string bytes) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  std::u16string p(printer);
  Preset(p);
  S().items[p][std::string(item)] = std::move(bytes);
  Signal(p, item);
}

// Does not preset, so a printer that was never opened or set gives nullopt, which differs from an
// item that exists but is empty.
std::optional<std::string> GetItem(std::u16string_view printer, std::string_view item) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  auto p = S().items.find(std::u16string(printer));
  if (p == S().items.end()) return std::nullopt;
  auto it = p->second.find(item);
  if (it == p->second.end()) return std::nullopt;
  return it->second;
}

void FailOpenManager(LONG result, bool noHandle) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  S().openResult = result;
  S().openNoHandle = noHandle;
}

void FailWrites(std::string_view item, LONG result) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  S().writeFailures[std::string(item)] = result;
}

void SetSizeQueryAnswer(LONG result) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  S().sizeAnswer = result;
}

std::vector<Update> TakeUpdates() {
  std::lock_guard<std::recursive_mutex> g(Lock());
  std::vector<Update> out;
  // The swap hands over the record and empties it, so a second call returns only what came in
  // between.
  out.swap(S().updates);
  return out;
}

std::vector<OpenCall> TakeOpens() {
  std::lock_guard<std::recursive_mutex> g(Lock());
  std::vector<OpenCall> out;
  out.swap(S().opens);
  return out;
}

size_t OpenManagers() {
  std::lock_guard<std::recursive_mutex> g(Lock());
  return S().managers.size();
}

size_t Registrations() {
  std::lock_guard<std::recursive_mutex> g(Lock());
  size_t n = 0;
  for (auto& [h, m] : S().managers) n += m.registrations.size();
  return n;
}

}  // namespace Stand::StatusMgr
