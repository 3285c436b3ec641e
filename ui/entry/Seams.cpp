/*
 * Keeps three replaceable function pointers for the whole module. Callers fetch the two makers and
 * call them themselves, while the event dispatcher is reached through DispatchDocumentEvent.
 */
#include "entry/Seams.h"

#include "entry/PrintTicketProvider.h"

namespace Qvpf {

namespace {
DevCapsHandlerMaker g_devCaps = &CreateDevCapsHandler;
TicketProviderMaker g_ticketProvider = &CreateTicketProvider;
DocumentEventDispatcher g_documentEvents = nullptr;
}  // namespace

// Null is stored like any other value, so whoever fetches the maker must test it before calling.
void SetDevCapsHandlerMaker(DevCapsHandlerMaker maker) { g_devCaps = maker; }
DevCapsHandlerMaker GetDevCapsHandlerMaker() { return g_devCaps; }
void SetTicketProviderMaker(TicketProviderMaker maker) { g_ticketProvider = maker; }
TicketProviderMaker GetTicketProviderMaker() { return g_ticketProvider; }
void SetDocumentEventDispatcher(DocumentEventDispatcher dispatcher) { g_documentEvents = dispatcher; }

INT DispatchDocumentEvent(HANDLE printer, HDC dc, INT escape, ULONG cbIn, PVOID in, ULONG cbOut, PVOID out,
                          IUnknown* coreHelper, LONG coreKind) {
  // Without a dispatcher the output buffer stays untouched.
  if (!g_documentEvents) return 0;
  return g_documentEvents(printer, dc, escape, cbIn, in, cbOut, out, coreHelper, coreKind);
}

}  // namespace Qvpf
