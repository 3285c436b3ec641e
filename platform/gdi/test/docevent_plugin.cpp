// QVDOCREC.DLL: a user-interface plug-in that hands every document event to
// the recorder (docevent_recorder.h) and does nothing else of note.
#include <atomic>
#include <cstring>

#include "docevent_recorder.h"
#include "win/printoem.h"

// Turns the print core's COM calls on a user-interface plug-in into records for the test.
// DllGetClassObject hands out a Factory, whose CreateInstance makes a Recorder; the core then asks
// it for its signature and device-mode part and publishes its own interfaces to it. DocumentEvent
// is the main path: it packs the arguments into a Call, adds the fields it can decode for that
// event, and passes it to QvDocRecEvent, whose answer goes back to the core. Most other methods
// answer E_NOTIMPL.
extern "C" HRESULT QvDocRecEvent(const qvtest::docevents::Call* call, INT* result);

namespace {

constexpr DWORD kSignature = 0x43455244;  // "DREC"
// Counts the live Recorder objects through their constructor and destructor; DllCanUnloadNow reads
// it.
std::atomic<long> g_objects{0};

// The plug-in's device-mode part: its header alone.
void FreshPart(PVOID out) {
  // The signature and version are the same values GetInfo reports, so the two places must change
  // together. The caller has already checked that the buffer holds a whole header.
  OEM_DMEXTRAHEADER h{sizeof(OEM_DMEXTRAHEADER), kSignature, 1};
  std::memcpy(out, &h, sizeof h);
}

// The plug-in object itself. It is born with one reference that belongs to its creator, and
// deletes itself when the last one is released.
class Recorder final : public IPrintOemUI2 {
 public:
  Recorder() { ++g_objects; }
  ~Recorder() {
    // Gives back the references that QueryInterface added in PublishDriverInterface; either
    // pointer is still null if the core never published that interface.
    if (helper_) helper_->Release();
    if (coreUI_) coreUI_->Release();
    --g_objects;
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_IPrintOemUI || riid == IID_IPrintOemUI2) {
      *ppv = static_cast<IPrintOemUI2*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is kept in a local because refs_ is gone once the object has deleted itself.
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE GetInfo(DWORD mode, PVOID buffer, DWORD size, PDWORD needed) override {
    // The needed size is stored before the buffer is checked, so a caller may pass a null buffer
    // to learn the size, get E_FAIL, and call again with 4 bytes.
    if (!needed) return E_FAIL;
    *needed = sizeof(DWORD);
    if (!buffer || size < sizeof(DWORD)) return E_FAIL;
    DWORD v = 0;
    switch (mode) {
      case OEMGI_GETSIGNATURE: v = kSignature; break;
      case OEMGI_GETVERSION: v = 1; break;
      // Asks the core to publish its helper; PublishDriverInterface then finds out which of the
      // two kinds it is.
      case OEMGI_GETREQUESTEDHELPERINTERFACES: v = OEMPUBLISH_IPRINTCOREHELPER; break;
      default: return E_FAIL;
    }
    std::memcpy(buffer, &v, sizeof v);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DevMode(DWORD mode, POEMDMPARAM p) override {
    if (!p) return E_FAIL;
    switch (mode) {
      // Only the size is wanted here, so the output buffer is not looked at.
      case OEMDM_SIZE: p->cbBufSize = sizeof(OEM_DMEXTRAHEADER); return S_OK;
      // The part holds no settings, so there is nothing to convert or merge: all three modes write
      // the same fresh header, and the input part is ignored.
      case OEMDM_DEFAULT:
      case OEMDM_CONVERT:
      case OEMDM_MERGE:
        if (!p->pOEMDMOut || p->cbBufSize < sizeof(OEM_DMEXTRAHEADER)) return E_FAIL;
        FreshPart(p->pOEMDMOut);
        return S_OK;
    }
    return E_FAIL;
  }
  // The core helper first (PostScript or host-based), then the core's UI.
  HRESULT STDMETHODCALLTYPE PublishDriverInterface(IUnknown* unknown) override {
    void* p = nullptr;
    // Each call takes at most one interface. While helper_ is empty the helper kinds are tried
    // first; once it is set, a later call goes straight on to the core's UI. S_OK means a
    // reference was kept, E_FAIL that nothing was taken.
    if (!helper_) {
      if (SUCCEEDED(unknown->QueryInterface(IID_IPrintCoreHelperPS, &p))) {
        helper_ = static_cast<IPrintCoreHelperPS*>(p);
        // Set only for the PostScript helper; every later Call carries it, so a test can tell
        // which kind of driver it runs under.
        postScript_ = true;
        return S_OK;
      }
      if (SUCCEEDED(unknown->QueryInterface(IID_IPrintCoreHelperUni, &p))) {
        helper_ = static_cast<IPrintCoreHelperUni*>(p);
        return S_OK;
      }
    }
    if (!coreUI_ && SUCCEEDED(unknown->QueryInterface(IID_IPrintCoreUI2, &p))) {
      coreUI_ = static_cast<IPrintCoreUI2*>(p);
      return S_OK;
    }
    return E_FAIL;
  }
  HRESULT STDMETHODCALLTYPE DocumentEvent(HANDLE printer, HDC dc, INT event, ULONG cbIn, PVOID in, ULONG cbOut,
                                          PVOID out, PINT result) override {
    qvtest::docevents::Call c;
    c.printer = printer;
    c.dc = dc;
    c.event = event;
    c.cbIn = cbIn;
    c.in = in;
    c.cbOut = cbOut;
    c.out = out;
    c.postScript = postScript_;
    // Each case checks the pointer and the byte count before reading the record, so a short or
    // missing input leaves the Call's defaults in place. Texts are copied, because the core's
    // pointers need not outlive the call.
    switch (event) {
      case DOCUMENTEVENT_QUERYFILTER:
        // Read before the handler runs, since the handler may write to the same output buffer.
        if (out && cbOut >= sizeof(DOCEVENT_FILTER)) {
          c.filterSize = static_cast<DOCEVENT_FILTER*>(out)->cbSize;
          c.filterAllocated = static_cast<DOCEVENT_FILTER*>(out)->cElementsAllocated;
        }
        break;
      case DOCUMENTEVENT_CREATEDCPRE:
        if (in && cbIn >= sizeof(DOCEVENT_CREATEDCPRE)) {
          const auto* pre = static_cast<DOCEVENT_CREATEDCPRE*>(in);
          if (pre->pszDriver) c.driver = pre->pszDriver;
          if (pre->pszDevice) c.device = pre->pszDevice;
          c.devmode = pre->pdm;
          c.informationContext = pre->bIC;
        }
        break;
      case DOCUMENTEVENT_STARTDOCPRE:
        if (in && cbIn >= sizeof(PVOID)) {
          // The input is the address of a DOCINFOW pointer, not the structure itself, hence the
          // size check against a pointer and the double indirection.
          const DOCINFOW* doc = *static_cast<const DOCINFOW* const*>(in);
          if (doc && doc->lpszDocName) c.docName = doc->lpszDocName;
          if (doc && doc->lpszDatatype) c.datatype = doc->lpszDatatype;
        }
        break;
      case DOCUMENTEVENT_STARTDOCPOST:
        // Copied bytewise, so the input needs no particular alignment.
        if (in && cbIn >= sizeof(LONG)) std::memcpy(&c.jobId, in, sizeof(LONG));
        break;
      case DOCUMENTEVENT_ESCAPE:
        if (in && cbIn >= sizeof(DOCEVENT_ESCAPE)) {
          const auto* e = static_cast<DOCEVENT_ESCAPE*>(in);
          c.escape = e->iEscape;
          c.escapeSize = e->cjInput;
          // The size is signed; a negative one turned into size_t would become a huge length.
          if (e->pvInData && e->cjInput > 0)
            c.escapeInput.assign(static_cast<const char*>(e->pvInData), size_t(e->cjInput));
        }
        break;
    }
    INT answer = 0;
    HRESULT hr = QvDocRecEvent(&c, &answer);
    // A failed call, E_NOTIMPL included, leaves the core's result untouched.
    if (SUCCEEDED(hr) && result) *result = answer;
    return hr;
  }
  HRESULT STDMETHODCALLTYPE CommonUIProp(DWORD, POEMCUIPPARAM) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DocumentPropertySheets(PPROPSHEETUI_INFO, LPARAM) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DevicePropertySheets(PPROPSHEETUI_INFO, LPARAM) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DevQueryPrintEx(POEMUIOBJ, PDEVQUERYPRINT_INFO, PDEVMODEW, PVOID) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE DeviceCapabilities(POEMUIOBJ, HANDLE, PWSTR, WORD, PVOID, PDEVMODEW, PVOID, DWORD,
                                               DWORD*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE UpgradePrinter(DWORD, PBYTE) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE PrinterEvent(PWSTR, INT, DWORD, LPARAM) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DriverEvent(DWORD, DWORD, LPBYTE, LPARAM) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryColorProfile(HANDLE, POEMUIOBJ, PDEVMODEW, PVOID, ULONG, VOID*, ULONG*,
                                              FLONG*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE FontInstallerDlgProc(HWND, UINT, WPARAM, LPARAM) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE UpdateExternalFonts(HANDLE, HANDLE, PWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryJobAttributes(HANDLE, PDEVMODEW, DWORD, LPBYTE) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE HideStandardUI(DWORD) override { return E_NOTIMPL; }

 private:
  std::atomic<ULONG> refs_{1};
  // Held as IUnknown because it may be either helper kind; it is kept to be released and to show
  // that a helper was taken.
  IUnknown* helper_ = nullptr;
  IPrintCoreUI2* coreUI_ = nullptr;
  bool postScript_ = false;
};

class Factory final : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *ppv = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // Recorder has no support for being part of an outer object.
    if (outer) return CLASS_E_NOAGGREGATION;
    auto* r = new Recorder();
    HRESULT hr = r->QueryInterface(riid, ppv);
    // Drops the creator's reference. After a successful QueryInterface the count goes from 2 to 1
    // and the caller owns the object; after a failed one it goes from 1 to 0 and the object is
    // deleted.
    r->Release();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

 private:
  std::atomic<ULONG> refs_{1};
};

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // This module serves a single class, the one under which the core looks for user-interface
  // plug-ins.
  if (clsid != CLSID_OEMUI) return CLASS_E_CLASSNOTAVAILABLE;
  auto* f = new Factory();
  HRESULT hr = f->QueryInterface(iid, out);
  // Same hand-over as in CreateInstance: the caller's reference remains, or the factory goes away
  // if the interface was refused.
  f->Release();
  return hr;
}

extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
  // S_FALSE keeps the module loaded while a Recorder exists, whose code would otherwise vanish
  // under the core.
  return g_objects == 0 ? S_OK : S_FALSE;
}
