/*
 * Answers the print-ticket service's calls for one printer. The service asks for versions, binds
 * the printer to learn the private namespace, and publishes a core helper; the conversions then
 * depend on which helper that was. Converting a ticket to a device mode sets one mark through the
 * helper, while device-mode and capabilities output passes through Clean, which drops two features
 * by way of the CPSTicketRoot wrapper. Until a helper is published, the conversions check their
 * arguments and succeed without changing anything. The helper is kept until the provider is
 * destroyed.
 */
#include "PrintTicketProvider.h"

#include <cstring>
#include <new>

#include "PrintSchema.h"
#include "shared/OemPlugin.h"

namespace Qvpf {

const WCHAR* const kPrivateTicketNamespace = u"http://schemas.qvpf.example/printing/2026/qvsample/keywords";

namespace {

constexpr HRESULT kVersionNotSupported = static_cast<HRESULT>(0x80040001L);
// The severity bit is clear, so this is a success code that SUCCEEDED accepts, unlike the version
// code above.
constexpr HRESULT kTicketHasNoConflict = static_cast<HRESULT>(0x00040001L);
constexpr size_t kMaxUriChars = 10000;

// A task-allocated copy of the private namespace URI.
HRESULT NamespaceString(BSTR* out) {
  size_t length = 0;
  while (kPrivateTicketNamespace[length])
    if (++length > kMaxUriChars) return E_INVALIDARG;
  // The result is typed BSTR but has no length prefix, so the receiver frees it with CoTaskMemFree
  // and reads it up to the terminator.
  auto* s = static_cast<WCHAR*>(CoTaskMemAlloc((length + 1) * sizeof(WCHAR)));
  if (!s) return E_OUTOFMEMORY;
  std::memcpy(s, kPrivateTicketNamespace, (length + 1) * sizeof(WCHAR));
  *out = s;
  return S_OK;
}

}  // namespace

CPrintTicketProvider::CPrintTicketProvider() { OemObjectCreated(); }

CPrintTicketProvider::~CPrintTicketProvider() {
  if (helper_) helper_->Release();
  OemObjectDestroyed();
}

HRESULT CPrintTicketProvider::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IPrintOemPrintTicketProvider)) {
    *out = static_cast<IPrintOemPrintTicketProvider*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG CPrintTicketProvider::AddRef() { return static_cast<ULONG>(++refs_); }

ULONG CPrintTicketProvider::Release() {
  // The count is kept in a local because refs_ is gone once the object deletes itself.
  const LONG left = --refs_;
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

HRESULT CPrintTicketProvider::GetSupportedVersions(HANDLE, INT* versions[], INT* count) {
  if (!versions || !count) return E_INVALIDARG;
  auto* v = static_cast<INT*>(CoTaskMemAlloc(sizeof(INT)));
  if (!v) return E_OUTOFMEMORY;
  *v = 1;
  *versions = v;
  *count = 1;
  return S_OK;
}

HRESULT CPrintTicketProvider::BindPrinter(HANDLE printer, INT version, POEMPTOPTS options, INT* count,
                                          BSTR** namespaces) {
  if (!options || !count || !namespaces || !printer) return E_INVALIDARG;
  *namespaces = nullptr;
  *count = 0;
  // The outputs are already cleared, so an unsupported version leaves a null array and a count of
  // 0.
  if (version != 1) return kVersionNotSupported;
  printer_ = printer;
  options->dwFlags = 0;
  *count = 1;
  auto* array = static_cast<BSTR*>(CoTaskMemAlloc(sizeof(BSTR)));
  if (!array) {
    *count = 0;
    return E_OUTOFMEMORY;
  }
  HRESULT hr = NamespaceString(&array[0]);
  if (FAILED(hr)) {
    // The array is handed over only once its string exists; on failure it is freed here.
    CoTaskMemFree(array);
    *count = 0;
    return hr;
  }
  *namespaces = array;
  return S_OK;
}

HRESULT CPrintTicketProvider::PublishPrintTicketHelperInterface(IUnknown* helper) {
  if (!helper) return E_INVALIDARG;
  // The first helper stays for the object's lifetime. Later calls succeed but change neither it
  // nor postScript_.
  if (helper_) return S_OK;
  void* taken = nullptr;
  if (SUCCEEDED(helper->QueryInterface(IID_IPrintCoreHelperUni, &taken)) && taken) {
    postScript_ = 0;
  } else if (SUCCEEDED(helper->QueryInterface(IID_IPrintCoreHelperPS, &taken)) && taken) {
    postScript_ = 1;
  } else {
    return E_FAIL;
  }
  // The reference QueryInterface added is kept, and the destructor releases it.
  helper_ = static_cast<IUnknown*>(taken);
  return S_OK;
}

HRESULT CPrintTicketProvider::QueryDeviceDefaultNamespace(BSTR* uri) {
  if (!uri) return E_INVALIDARG;
  *uri = nullptr;
  return NamespaceString(uri);
}

HRESULT CPrintTicketProvider::ConvertPrintTicketToDevMode(IXMLDOMDocument2* ticket, ULONG cbDevmode,
                                                          PDEVMODEW devmode, ULONG cbPrivate, PVOID privateDevmode) {
  if (!ticket || !devmode || !privateDevmode || cbDevmode == 0 || cbPrivate == 0) return E_INVALIDARG;
  if (!helper_) return S_OK;
  IPrintCoreHelper* helper = nullptr;
  if (FAILED(helper_->QueryInterface(IID_IPrintCoreHelper, reinterpret_cast<void**>(&helper))) || !helper)
    return S_OK;
  const PRINT_FEATURE_OPTION pair = {"IsSetByPrintTicket", "True"};
  DWORD written = 0, result = 0;
  // What the core makes of the mark is its own affair.
  QV_TRY { helper->SetOptions(devmode, cbDevmode, TRUE, &pair, 1, &written, &result); }
  QV_EXCEPT {}
  helper->Release();
  return S_OK;
}

void CPrintTicketProvider::Clean(IXMLDOMDocument2* document) {
  // Callers check helper_ first. If the wrapper cannot be made, the document stays as it was.
  auto* root = new (std::nothrow) CPSTicketRoot(document, helper_);
  if (!root) return;
  if (root->IsValid()) {
    // The result is ignored because a document without the feature is normal.
    root->RemoveFeature(kPskNamespace, u"JobNUpAllDocumentsContiguously");
    root->RemoveFeature(kPrivateTicketNamespace, u"JobIsSetByPrintTicket");
  }
  delete root;
}

HRESULT CPrintTicketProvider::ConvertDevModeToPrintTicket(ULONG cbDevmode, PDEVMODEW devmode, ULONG cbPrivate,
                                                          PVOID privateDevmode, IXMLDOMDocument2* ticket) {
  if (!ticket || !devmode || !privateDevmode || cbDevmode == 0 || cbPrivate == 0) return E_INVALIDARG;
  // postScript_ is 0 until a helper is published, so the helper_ test below is still needed.
  if (postScript_) return S_OK;
  if (helper_) Clean(ticket);
  return S_OK;
}

HRESULT CPrintTicketProvider::CompletePrintCapabilities(IXMLDOMDocument2*, IXMLDOMDocument2* capabilities) {
  if (!capabilities) return E_INVALIDARG;
  if (postScript_) return S_OK;
  if (helper_) Clean(capabilities);
  return S_OK;
}

HRESULT CPrintTicketProvider::ExpandIntentOptions(IXMLDOMDocument2*) { return S_OK; }

HRESULT CPrintTicketProvider::ValidatePrintTicket(IXMLDOMDocument2* baseTicket) {
  if (!baseTicket) return E_INVALIDARG;
  // The ticket is not examined: each non-null one gets the same answer.
  return kTicketHasNoConflict;
}

HRESULT CreateTicketProvider(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  auto* provider = new (std::nothrow) CPrintTicketProvider;
  if (!provider) return E_OUTOFMEMORY;
  HRESULT hr = provider->QueryInterface(iid, out);
  // The count starts at 1 and a successful query makes it 2, so this leaves the caller's
  // reference. After a failed query it deletes the object.
  provider->Release();
  return hr;
}

}  // namespace Qvpf
