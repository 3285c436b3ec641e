// The plug-in's part in the print-ticket service's conversions: one private
// namespace, the mark of a device mode set from a ticket, and two features
// taken out of every ticket and capabilities document the host-based core
// writes.
#pragma once

#include <atomic>

#include "win/msxml.h"
#include "win/printoem.h"

namespace Qvpf {

// The namespace of the driver's own print-ticket keywords.
extern const WCHAR* const kPrivateTicketNamespace;

class CPrintTicketProvider : public IPrintOemPrintTicketProvider {
 public:
  CPrintTicketProvider();
  CPrintTicketProvider(const CPrintTicketProvider&) = delete;
  CPrintTicketProvider& operator=(const CPrintTicketProvider&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE GetSupportedVersions(HANDLE printer, INT* versions[], INT* count) override;
  HRESULT STDMETHODCALLTYPE BindPrinter(HANDLE printer, INT version, POEMPTOPTS options, INT* count,
                                        BSTR** namespaces) override;
  HRESULT STDMETHODCALLTYPE PublishPrintTicketHelperInterface(IUnknown* helper) override;
  HRESULT STDMETHODCALLTYPE QueryDeviceDefaultNamespace(BSTR* uri) override;
  HRESULT STDMETHODCALLTYPE ConvertPrintTicketToDevMode(IXMLDOMDocument2* ticket, ULONG cbDevmode, PDEVMODEW devmode,
                                                        ULONG cbPrivate, PVOID privateDevmode) override;
  HRESULT STDMETHODCALLTYPE ConvertDevModeToPrintTicket(ULONG cbDevmode, PDEVMODEW devmode, ULONG cbPrivate,
                                                        PVOID privateDevmode, IXMLDOMDocument2* ticket) override;
  HRESULT STDMETHODCALLTYPE CompletePrintCapabilities(IXMLDOMDocument2* ticket,
                                                      IXMLDOMDocument2* capabilities) override;
  HRESULT STDMETHODCALLTYPE ExpandIntentOptions(IXMLDOMDocument2* ticket) override;
  HRESULT STDMETHODCALLTYPE ValidatePrintTicket(IXMLDOMDocument2* baseTicket) override;

 private:
  virtual ~CPrintTicketProvider();
  void Clean(IXMLDOMDocument2* document);

  std::atomic<LONG> refs_{1};
  HANDLE printer_ = nullptr;
  IUnknown* helper_ = nullptr;  // IPrintCoreHelperUni or IPrintCoreHelperPS
  BYTE postScript_ = 0;
};

// The factory's fallback maker.
HRESULT CreateTicketProvider(REFIID iid, void** out);

}  // namespace Qvpf
