/*
 * Routes the document events of each printer handle to the one CDocEvent kept for it in a locked
 * registry. The event that opens a device context makes the handler, later events look it up by
 * printer handle, and the one that deletes the context is dispatched first and then removes it.
 * The filter query is answered from tables without a handler. A handler may also hold a load
 * reference on the module, which is given back when that handler is removed.
 */
#include "DocEventEntry.h"

#include <map>
#include <mutex>
#include <new>

#include "DdmIf.h"
#include "DocEventPCLKTW.h"
#include "DocEventPS.h"
#include "util/ModuleCaches.h"
#include "stand/machine.h"
#include "win/winddiui.h"

namespace Qvpf {
namespace DocEvents {

namespace {

struct Entry {
  CDocEvent* handler = nullptr;
  bool referenced = false;  // took a module reference
};

// The map owns its handlers: whatever takes an entry out has to delete the handler too.
struct Registry {
  CRITICAL_SECTION lock;
  std::map<HANDLE, Entry> handlers;
  HMODULE module = nullptr;
  LONG references = 0;
  Registry() {
    InitializeCriticalSection(&lock);
    // Tests run one process: handlers left by a case go with the machine.
    Stand::RegisterReset("uikit document-event handlers", [this] {
      EnterCriticalSection(&lock);
      std::map<HANDLE, Entry> left;
      // Swapped out under the lock and deleted after it is released, so no handler's destructor
      // runs with the registry locked.
      left.swap(handlers);
      LeaveCriticalSection(&lock);
      for (auto& [printer, entry] : left) delete entry.handler;
      references = 0;
    });
  }
};

Registry& R() {
  // Outlives every handler's last event; goes when the module is unloaded.
  static Registry* registry = [] {
    auto* r = new Registry();
    ReleaseAtUnload([] {
      for (auto& [printer, entry] : registry->handlers) delete entry.handler;
      DeleteCriticalSection(&registry->lock);
      delete registry;
      registry = nullptr;
    });
    return r;
  }();
  return *registry;
}

// A critical section can be entered again by the thread that owns it, so a handler deleted under
// this lock may still call the lookups here.
struct Lock {
  Lock() { EnterCriticalSection(&R().lock); }
  ~Lock() { LeaveCriticalSection(&R().lock); }
};

// Only an event the caller asks for is listed (1 and 10 always).
constexpr BYTE kPostScriptFilter[15] = {0, 1, 1, 0, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1, 1};
constexpr BYTE kHostBasedFilter[15] = {0, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 0, 0, 1, 1};

INT QueryFilter(ULONG outSize, PVOID out, LONG coreKind) {
  // The fixed fields must lie inside the buffer before cElementsAllocated can be read.
  if (!out || outSize < offsetof(DOCEVENT_FILTER, aDocEventCall)) return DOCUMENTEVENT_FAILURE;
  auto* filter = static_cast<DOCEVENT_FILTER*>(out);
  // Never past what the caller allocated, nor past its buffer.
  const UINT room = UINT(std::min<ULONG>(filter->cElementsAllocated,
                                          (outSize - offsetof(DOCEVENT_FILTER, aDocEventCall)) / sizeof(DWORD)));
  // Counts every listed event, including those that no longer fit. With an unknown core kind and
  // room for one, the first event is stored, cElementsReturned is 1 and cElementsNeeded becomes 2.
  UINT needed = 0;
  filter->cElementsReturned = 0;
  const BYTE* table = coreKind == kDocCorePostScript ? kPostScriptFilter
                      : coreKind == kDocCoreHostBased ? kHostBasedFilter
                                                      : nullptr;
  for (DWORD event = 1; event <= 14; ++event) {
    // The escape event ignores its table value and depends on the DDM client being present. A core
    // kind without a table gets just the two fixed events.
    bool listed;
    if (event == DOCUMENTEVENT_CREATEDCPRE || event == DOCUMENTEVENT_DELETEDC)
      listed = true;
    else if (!table)
      listed = false;
    else if (event == DOCUMENTEVENT_ESCAPE)
      listed = IsDdmClientPresent(coreKind == kDocCorePostScript);
    else
      listed = table[event] == 1;
    if (!listed) continue;
    ++needed;
    if (filter->cElementsReturned < room) filter->aDocEventCall[filter->cElementsReturned++] = event;
  }
  // A list cut short tells how much room it needed.
  if (needed > room) filter->cElementsNeeded = needed;
  return DOCUMENTEVENT_SUCCESS;
}

// The caller must hold the lock. The entry is copied because erasing it destroys the original, and
// it leaves the map before the delete so that no lookup can return a handler being destroyed.
bool RemoveLocked(HANDLE printer) {
  auto& handlers = R().handlers;
  auto it = handlers.find(printer);
  if (it == handlers.end()) return false;
  Entry entry = it->second;
  if (!entry.handler) return false;
  handlers.erase(it);
  delete entry.handler;
  // Only a reference that was taken is given back.
  if (entry.referenced) {
    --R().references;
    FreeLibrary(R().module);
  }
  return true;
}

}  // namespace

// Until this is set, handlers are made without taking a module reference.
void SetModuleHandle(HMODULE module) { R().module = module; }

namespace {
DocEventHandlerMaker g_maker = nullptr;
}  // namespace

// A maker replaces the choice by core kind altogether; null restores it. What it returns must come
// from new, since the registry deletes it.
void SetDocEventHandlerMaker(DocEventHandlerMaker maker) { g_maker = maker; }

CDocEvent* CreateDocEventHandler(HANDLE printer, int coreKind) {
  CDocEvent* handler = nullptr;
  if (g_maker)
    handler = g_maker(printer, coreKind);
  else if (coreKind == kDocCorePostScript)
    handler = new (std::nothrow) CDocEventPS(printer);
  else if (coreKind == kDocCoreHostBased)
    handler = new (std::nothrow) CDocEventPCLKTW(printer);
  if (!handler) return nullptr;
  {
    Lock lock;
    RemoveLocked(printer);
    // An earlier handler for the same printer was deleted just above, so a handle never has two
    // entries.
    R().handlers[printer] = Entry{handler, false};
  }
  WCHAR path[MAX_PATH] = {};
  // Loading the module by its own path raises its load count, which keeps the code mapped while
  // the handler lives. If this fails the handler still works, only unreferenced.
  if (R().module && GetModuleFileNameW(R().module, path, MAX_PATH) > 0 && LoadLibraryW(path)) {
    Lock lock;
    auto it = R().handlers.find(printer);
    // The lock was not held during the load, so the entry may have been removed or replaced
    // meanwhile; the new reference then belongs to nobody and is returned at once.
    if (it != R().handlers.end() && it->second.handler == handler) {
      it->second.referenced = true;
      ++R().references;
    } else {
      FreeLibrary(R().module);
    }
  }
  return handler;
}

bool RemoveDocEventHandler(HANDLE printer) {
  Lock lock;
  return RemoveLocked(printer);
}

// The registry keeps ownership: the pointer is good only until this printer's handler is removed
// or replaced.
CDocEvent* FindHandler(HANDLE printer) {
  Lock lock;
  auto it = R().handlers.find(printer);
  return it == R().handlers.end() ? nullptr : it->second.handler;
}

size_t HandlerCount() {
  Lock lock;
  return R().handlers.size();
}

LONG ModuleReferences() {
  Lock lock;
  return R().references;
}

INT DispatchDocumentEvent(HANDLE printer, HDC dc, INT event, ULONG inSize, PVOID in, ULONG outSize, PVOID out,
                          IUnknown* core, LONG coreKind) {
  if (event == DOCUMENTEVENT_QUERYFILTER) return QueryFilter(outSize, out, coreKind);
  CDocEvent* handler = nullptr;
  if (event == DOCUMENTEVENT_CREATEDCPRE) {
    const auto* pre = static_cast<const DOCEVENT_CREATEDCPRE*>(in);
    // Without its input the context is unknown: no handler for it.
    if (!pre || inSize < sizeof(DOCEVENT_CREATEDCPRE)) return DOCUMENTEVENT_UNSUPPORTED;
    // An information context gets no handler, and one already registered for the printer is left
    // alone.
    if (pre->bIC) return DOCUMENTEVENT_SUCCESS;
    handler = CreateDocEventHandler(printer, int(coreKind));
  } else {
    handler = FindHandler(printer);
  }
  if (!handler) return DOCUMENTEVENT_UNSUPPORTED;
  const INT result = handler->Dispatch(event, dc, inSize, in, outSize, out, core);
  if (event != DOCUMENTEVENT_DELETEDC) return result;
  // The handler goes whatever its result was, and must not be touched after this. A result of 0 is
  // reported as success; other values pass through.
  RemoveDocEventHandler(printer);
  return result == 0 ? DOCUMENTEVENT_SUCCESS : result;
}

}  // namespace DocEvents
}  // namespace Qvpf
