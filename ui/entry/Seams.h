// Where the user-interface object meets parts that come later: the
// capabilities handler, the print-ticket provider, the document-event
// dispatcher. Each is a maker or function set once by the part that brings
// it (tests set fakes); until then the object answers as if the part had
// nothing to say.
#pragma once

#include "DevCaps.h"
#include "model/IDeviceModelMgr.h"
#include "windows.h"

namespace Qvpf {

// ---- device capabilities (CDevCaps, IDevCapsHandler: DevCaps.h) ----
using DevCapsHandlerMaker = IDevCapsHandler* (*)(IDeviceModelMgr* manager, bool postScript, HANDLE printer);
// Starts as CreateDevCapsHandler; null: every capability query is left to
// the core.
void SetDevCapsHandlerMaker(DevCapsHandlerMaker maker);
DevCapsHandlerMaker GetDevCapsHandlerMaker();

// ---- print-ticket provider ----
// Makes the provider and asks it for `iid` (*out set on success); the
// provider counts itself as a live object of the module.
using TicketProviderMaker = HRESULT (*)(REFIID iid, void** out);
// Starts as CreateTicketProvider; null: the factory's fallback answers
// E_NOINTERFACE.
void SetTicketProviderMaker(TicketProviderMaker maker);
TicketProviderMaker GetTicketProviderMaker();

// ---- document events ----
// Core kinds the dispatcher is told.
inline constexpr LONG kDocEventPostScript = 1;
inline constexpr LONG kDocEventHostBased = 3;
using DocumentEventDispatcher = INT (*)(HANDLE printer, HDC dc, INT escape, ULONG cbIn, PVOID in, ULONG cbOut,
                                        PVOID out, IUnknown* coreHelper, LONG coreKind);
void SetDocumentEventDispatcher(DocumentEventDispatcher dispatcher);
// The dispatcher set, or the stand-in that answers 0 for every event.
INT DispatchDocumentEvent(HANDLE printer, HDC dc, INT escape, ULONG cbIn, PVOID in, ULONG cbOut, PVOID out,
                          IUnknown* coreHelper, LONG coreKind);

}  // namespace Qvpf
