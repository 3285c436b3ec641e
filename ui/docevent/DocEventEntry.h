// The entry of the document events: the filter answer, and one handler per
// printer handle in a process-wide registry. While a handler exists the
// module holds one more load reference on itself.
#pragma once

#include "DocEvent.h"
#include "windows.h"

namespace Qvpf {
namespace DocEvents {

INT DispatchDocumentEvent(HANDLE printer, HDC dc, INT event, ULONG inSize, PVOID in, ULONG outSize, PVOID out,
                          IUnknown* core, LONG coreKind);
CDocEvent* CreateDocEventHandler(HANDLE printer, int coreKind);
// Tests: makes the handlers instead of the core kind's class (null: the
// core kind's class again).
using DocEventHandlerMaker = CDocEvent* (*)(HANDLE printer, int coreKind);
void SetDocEventHandlerMaker(DocEventHandlerMaker maker);
// Deletes the handler and gives back its module reference. Takes the lock.
bool RemoveDocEventHandler(HANDLE printer);

// The module the handlers keep loaded (set by its DllMain; none in tests
// that link the code, then no reference is taken).
void SetModuleHandle(HMODULE module);
// Tests: the handler of a printer handle, the number of handlers and of the
// module references they hold.
CDocEvent* FindHandler(HANDLE printer);
size_t HandlerCount();
LONG ModuleReferences();

}  // namespace DocEvents
}  // namespace Qvpf
