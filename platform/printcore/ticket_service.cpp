/*
 * Wraps the print-ticket provider object of a printer's plug-in and translates between its COM
 * interface and plain strings, vectors and HRESULTs. Load creates the object and hands it, with
 * its module, to a service that holds both until Unload or destruction. The conversion methods
 * parse ticket text into an XML document, pass it to the provider and release it again; those that
 * produce text serialize what the provider left in the document. Device settings are split in
 * place, so the provider works directly on the caller's bytes.
 */
#include <cstring>

#include "plugin_load.h"
#include "stand/printcore_plugin.h"
#include "stand/printcore_ticket.h"
#include "win/kernel.h"
#include "win/modules.h"

namespace Stand {

namespace {

// The private part the core hands over: what follows the public fields.
void SplitDevmode(std::vector<BYTE>& devmode, DEVMODEW** pub, ULONG* cbPub, PVOID* priv, ULONG* cbPriv) {
  *pub = reinterpret_cast<DEVMODEW*>(devmode.data());
  *cbPub = static_cast<ULONG>(devmode.size());
  // dmSize is read only when the buffer can hold a whole DEVMODEW; a shorter buffer counts as
  // public throughout. For example, 300 bytes with a dmSize of 220 give a private part of 80 bytes
  // at offset 220.
  const size_t publicSize = devmode.size() >= sizeof(DEVMODEW) ? (*pub)->dmSize : devmode.size();
  *priv = devmode.size() > publicSize ? devmode.data() + publicSize : nullptr;
  *cbPriv = static_cast<ULONG>(devmode.size() - publicSize);
}

}  // namespace

TicketService::TicketService(PrintCore& core, HANDLE printer, HMODULE module)
    : core_(core), printer_(printer), module_(module) {}

TicketService::~TicketService() { Unload(); }

void TicketService::Unload() {
  // The provider's code lives in the module, so its reference must go before FreeLibrary. Both
  // members are cleared, which makes a second call, such as the destructor's after an explicit
  // Unload, do nothing.
  if (provider_) provider_->Release();
  provider_ = nullptr;
  // The loader counts the loads: a module the user-interface plug-in still
  // uses stays.
  if (module_) FreeLibrary(module_);
  module_ = nullptr;
}

std::unique_ptr<TicketService> TicketService::Load(PrintCore& core, HANDLE printer, HRESULT* hr, DWORD* error) {
  void* provider = nullptr;
  HMODULE module = printcore::CreatePluginObject(printer, u"OEMConfigFile1", CLSID_OEMPTPROVIDER,
                                                 IID_IPrintOemPrintTicketProvider, &provider, hr, error);
  if (!module) return nullptr;
  // The service owns the module from here on, so its destructor frees it on every later path.
  std::unique_ptr<TicketService> service(new TicketService(core, printer, module));
  service->provider_ = static_cast<IPrintOemPrintTicketProvider*>(provider);
  return service;
}

HRESULT TicketService::SupportedVersions(std::vector<INT>* versions) {
  INT* array = nullptr;
  INT count = 0;
  HRESULT hr = provider_->GetSupportedVersions(printer_, &array, &count);
  if (SUCCEEDED(hr) && versions && array)
    for (INT i = 0; i < count; ++i) versions->push_back(array[i]);
  // The array is freed even when the call failed or the caller passed no vector. Versions are
  // appended to what the vector already held.
  if (array) CoTaskMemFree(array);
  return hr;
}

HRESULT TicketService::Bind(INT version, std::vector<std::u16string>* namespaces, INT* count, DWORD* flags) {
  OEMPTOPTS options{sizeof(OEMPTOPTS), 0xFFFFFFFFu};
  // The count starts at -1 and the pointer at 1, so outputs the provider never wrote can be told
  // from a zero or null it did write. A caller that sees -1 in count knows it was left alone.
  INT n = -1;
  BSTR* array = reinterpret_cast<BSTR*>(1);
  HRESULT hr = provider_->BindPrinter(printer_, version, &options, &n, &array);
  if (count) *count = n;
  if (flags) *flags = options.dwFlags;
  // Without this the marker address would be walked and freed as an array.
  if (array == reinterpret_cast<BSTR*>(1)) array = nullptr;  // left as it was
  if (array) {
    for (INT i = 0; i < n; ++i) {
      if (namespaces && array[i]) namespaces->emplace_back(array[i]);
      CoTaskMemFree(array[i]);
    }
    CoTaskMemFree(array);
  } else if (namespaces && SUCCEEDED(hr)) {
    namespaces->clear();
  }
  if (!array && namespaces && FAILED(hr)) namespaces->clear();
  return hr;
}

HRESULT TicketService::PublishHelper() { return provider_->PublishPrintTicketHelperInterface(core_.Helper()); }

// The ticket is both input and output: its text is the document the provider starts from. It is
// replaced even when the provider fails, but stays as it was when it cannot be parsed.
HRESULT TicketService::DevModeToTicket(std::vector<BYTE>& devmode, std::string& ticket) {
  IXMLDOMDocument2* doc = ParseXmlDocument(ticket);
  if (!doc) return E_INVALIDARG;
  DEVMODEW* pub;
  ULONG cbPub, cbPriv;
  PVOID priv;
  SplitDevmode(devmode, &pub, &cbPub, &priv, &cbPriv);
  HRESULT hr = provider_->ConvertDevModeToPrintTicket(cbPub, pub, cbPriv, priv, doc);
  ticket = SerializeXmlDocument(doc);
  doc->Release();
  return hr;
}

HRESULT TicketService::TicketToDevMode(const std::string& ticket, std::vector<BYTE>& devmode) {
  IXMLDOMDocument2* doc = ParseXmlDocument(ticket);
  if (!doc) return E_INVALIDARG;
  DEVMODEW* pub;
  ULONG cbPub, cbPriv;
  PVOID priv;
  // Only pointers into the vector are handed over, so the provider fills the existing bytes and
  // the buffer keeps its size.
  SplitDevmode(devmode, &pub, &cbPub, &priv, &cbPriv);
  HRESULT hr = provider_->ConvertPrintTicketToDevMode(doc, cbPub, pub, cbPriv, priv);
  doc->Release();
  return hr;
}

HRESULT TicketService::CompleteCapabilities(const std::string& ticket, std::string& capabilities) {
  IXMLDOMDocument2* t = ParseXmlDocument(ticket);
  IXMLDOMDocument2* c = ParseXmlDocument(capabilities);
  HRESULT hr = E_INVALIDARG;
  // Either document may have failed to parse while the other exists, so each is released on its
  // own below. The capabilities text is rewritten only when both parsed.
  if (t && c) {
    hr = provider_->CompletePrintCapabilities(t, c);
    capabilities = SerializeXmlDocument(c);
  }
  if (t) t->Release();
  if (c) c->Release();
  return hr;
}

HRESULT TicketService::Validate(const std::string& ticket) {
  IXMLDOMDocument2* doc = ParseXmlDocument(ticket);
  if (!doc) return E_INVALIDARG;
  HRESULT hr = provider_->ValidatePrintTicket(doc);
  doc->Release();
  return hr;
}

}  // namespace Stand
