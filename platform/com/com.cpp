// Apartments, the in-process class registry, security records, task
// memory and GUID strings.
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>

#include "stand/com.h"
#include "stand/machine.h"
#include "stand/sysinfo.h"
#include "win/sysinfo.h"

namespace {

// Provides in-process COM: apartments, class lookup by CLSID, object creation, and helpers for
// task memory and GUID text. CoCreateInstance goes through CoGetClassObject, which checks that the
// thread may use COM, looks up a creator and calls it for a class factory; the factory then makes
// the object. Class maps and recorded security calls share one State under a mutex, while the
// apartment count belongs to each thread. A reset drops registered classes and records but leaves
// built-in classes and apartments alone.
struct GuidLess {
  bool operator()(const GUID& a, const GUID& b) const {
    // Data4 is compared only when the first three fields are equal, which gives the strict order
    // that the map needs.
    return std::tie(a.Data1, a.Data2, a.Data3) < std::tie(b.Data1, b.Data2, b.Data3) ||
           (std::tie(a.Data1, a.Data2, a.Data3) == std::tie(b.Data1, b.Data2, b.Data3) &&
            std::memcmp(a.Data4, b.Data4, 8) < 0);
  }
};

struct State {
  std::mutex lock;
  // Searched before builtins, so a class registered here hides a built-in one with the same CLSID
  // until it is unregistered or a reset clears it.
  std::map<CLSID, Stand::ComClassObjectCreator, GuidLess> classes;
  std::map<CLSID, Stand::ComClassObjectCreator, GuidLess> builtins;
  std::vector<Stand::ComSecurityCall> security;
  std::vector<Stand::ProxyBlanketCall> blankets;
  bool securitySet = false;
  int mtaThreads = 0;  // threads in the multithreaded apartment
};

State& S() {
  static State* s = new State;  // outlives thread_local destructors at exit
  return *s;
}

// The calling thread's apartment; leaving the thread leaves it.
struct Apartment {
  int count = 0;
  DWORD mode = 0;
  // Covers a thread that ends without its last CoUninitialize. It subtracts 1 whatever count is,
  // because a thread is added to mtaThreads only once.
  ~Apartment() {
    if (count > 0 && mode == COINIT_MULTITHREADED) {
      std::lock_guard<std::mutex> lock(S().lock);
      --S().mtaThreads;
    }
  }
};
thread_local Apartment t_apartment;

const bool g_registered = [] {
  Stand::RegisterReset("com", [] {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.lock);
    s.classes.clear();
    s.security.clear();
    s.blankets.clear();
    // mtaThreads is not cleared: threads still in the apartment subtract themselves later, and the
    // number would go below zero.
    s.securitySet = false;
  });
  return true;
}();

class StockFactory : public Stand::ComObject<IClassFactory> {
 public:
  explicit StockFactory(Stand::ComInstanceCreator creator) : creator_(std::move(creator)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *ppv = static_cast<IClassFactory*>(this);
      // The pointer handed out carries its own reference, which the caller has to release.
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // The outer object is passed on unchecked; whether aggregation is allowed is up to the
    // creator.
    return creator_(outer, riid, ppv);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

 private:
  Stand::ComInstanceCreator creator_;
};

// A thread that never initialised COM may still use it while some other thread is in the
// multithreaded apartment.
bool CurrentThreadMayUseCom() {
  if (t_apartment.count > 0) return true;
  std::lock_guard<std::mutex> lock(S().lock);
  return S().mtaThreads > 0;  // the implicit multithreaded apartment
}

}  // namespace

namespace Stand {

void RegisterComClass(REFCLSID clsid, ComClassObjectCreator creator) {
  std::lock_guard<std::mutex> lock(S().lock);
  S().classes[clsid] = std::move(creator);
}

void RegisterComClassInstances(REFCLSID clsid, ComInstanceCreator creator) {
  // The creator is captured by copy, and each request for the class object builds a new factory.
  RegisterComClass(clsid, [creator](REFIID riid, void** ppv) {
    IClassFactory* f = MakeClassFactory(creator);
    HRESULT hr = f->QueryInterface(riid, ppv);
    // Gives up the reference held here. After a successful QueryInterface the caller's own
    // reference keeps the factory alive.
    f->Release();
    return hr;
  });
}

void RegisterBuiltinComClass(REFCLSID clsid, ComClassObjectCreator creator) {
  std::lock_guard<std::mutex> lock(S().lock);
  S().builtins[clsid] = std::move(creator);
}

void UnregisterComClass(REFCLSID clsid) {
  std::lock_guard<std::mutex> lock(S().lock);
  S().classes.erase(clsid);
}

IClassFactory* MakeClassFactory(ComInstanceCreator creator) { return new StockFactory(std::move(creator)); }

int ComInitCount() { return t_apartment.count; }

std::vector<ComSecurityCall> ComSecurityCalls() {
  std::lock_guard<std::mutex> lock(S().lock);
  return S().security;
}

std::vector<ProxyBlanketCall> ProxyBlanketCalls() {
  std::lock_guard<std::mutex> lock(S().lock);
  return S().blankets;
}

}  // namespace Stand

extern "C" HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit) {
  if (reserved) return E_INVALIDARG;
  // COINIT_MULTITHREADED is 0, so this one bit decides the mode and other flags are ignored.
  DWORD mode = coInit & COINIT_APARTMENTTHREADED;
  Apartment& a = t_apartment;
  if (a.count > 0) {
    // The count is unchanged, so this failure must not be paired with a CoUninitialize.
    if (a.mode != mode) return RPC_E_CHANGED_MODE;
    // S_FALSE counts as well: after two calls, one CoUninitialize leaves the thread in its
    // apartment with a count of 1.
    ++a.count;
    return S_FALSE;
  }
  a.count = 1;
  a.mode = mode;
  if (mode == COINIT_MULTITHREADED) {
    std::lock_guard<std::mutex> lock(S().lock);
    ++S().mtaThreads;
  }
  return S_OK;
}

extern "C" HRESULT CoInitialize(LPVOID reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

extern "C" void CoUninitialize(void) {
  Apartment& a = t_apartment;
  // A surplus call is ignored and cannot drive the count below zero.
  if (a.count == 0) return;
  if (--a.count == 0 && a.mode == COINIT_MULTITHREADED) {
    std::lock_guard<std::mutex> lock(S().lock);
    --S().mtaThreads;
  }
}

extern "C" HRESULT CoInitializeSecurity(PSECURITY_DESCRIPTOR, LONG, SOLE_AUTHENTICATION_SERVICE*, void*,
                                        DWORD authnLevel, DWORD impLevel, void*, DWORD capabilities, void*) {
  std::lock_guard<std::mutex> lock(S().lock);
  // The first call succeeds and later ones get RPC_E_TOO_LATE until a reset. Both kinds are
  // recorded with their result.
  HRESULT hr = S().securitySet ? RPC_E_TOO_LATE : S_OK;
  S().securitySet = true;
  S().security.push_back({authnLevel, impLevel, capabilities, hr});
  return hr;
}

extern "C" HRESULT CoSetProxyBlanket(IUnknown* proxy, DWORD authnSvc, DWORD authzSvc, OLECHAR*, DWORD authnLevel,
                                     DWORD impLevel, RPC_AUTH_IDENTITY_HANDLE, DWORD capabilities) {
  if (!proxy) return E_INVALIDARG;
  std::lock_guard<std::mutex> lock(S().lock);
  S().blankets.push_back({proxy, authnSvc, authzSvc, authnLevel, impLevel, capabilities});
  return S_OK;
}

extern "C" HRESULT CoCreateGuid(GUID* guid) {
  if (!guid) return E_INVALIDARG;
  // Any other status becomes E_FAIL, even the one that reports a GUID unique only on this
  // computer.
  return UuidCreate(guid) == RPC_S_OK ? S_OK : E_FAIL;
}

// Task memory is malloc'ed: CoTaskMemAlloc(0) still gives a distinct block.
extern "C" LPVOID CoTaskMemAlloc(SIZE_T cb) { return std::malloc(cb ? cb : 1); }
// Size 0 becomes 1, so realloc does not act as a free. If it fails, it returns null and the old
// block remains valid.
extern "C" LPVOID CoTaskMemRealloc(LPVOID pv, SIZE_T cb) { return std::realloc(pv, cb ? cb : 1); }
extern "C" void CoTaskMemFree(LPVOID pv) { std::free(pv); }

extern "C" HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, LPVOID, REFIID riid, LPVOID* ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  if (!CurrentThreadMayUseCom()) return CO_E_NOTINITIALIZED;
  if (!(context & CLSCTX_INPROC)) return REGDB_E_CLASSNOTREG;  // nothing out of process here
  // Holds a copy, so the class can be unregistered or replaced while its creator runs.
  Stand::ComClassObjectCreator creator;
  {
    std::lock_guard<std::mutex> lock(S().lock);
    auto it = S().classes.find(clsid);
    if (it != S().classes.end()) {
      creator = it->second;
    } else if (auto b = S().builtins.find(clsid); b != S().builtins.end()) {
      creator = b->second;
    }
  }
  if (!creator) return REGDB_E_CLASSNOTREG;
  // Called unlocked: a creator may itself create objects.
  return creator(riid, ppv);
}

extern "C" HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID riid, LPVOID* ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  IClassFactory* factory = nullptr;
  HRESULT hr = CoGetClassObject(clsid, context, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  // Catches a creator that reports success but gives no factory.
  if (!factory) return E_UNEXPECTED;
  hr = factory->CreateInstance(outer, riid, ppv);
  factory->Release();
  // The object's creator may have left a value behind; a failed call must not return a pointer.
  if (FAILED(hr)) *ppv = nullptr;
  return hr;
}

extern "C" int StringFromGUID2(REFGUID guid, LPOLESTR out, int cchMax) {
  // 39 is the 38 characters of the braced form plus the terminator. A smaller buffer is left
  // untouched.
  if (!out || cchMax < 39) return 0;
  std::u16string text = Stand::GuidToString(guid, true, true);
  std::memcpy(out, text.c_str(), 39 * sizeof(WCHAR));
  return 39;
}

namespace {

// Reads at most `limit` characters: enough to tell a GUID from anything else.
std::u16string_view Bounded(LPCOLESTR text, size_t limit) {
  // The limit is tested before the character, so at most limit characters are read. The view
  // points into the caller's text.
  size_t n = 0;
  while (n < limit && text[n]) ++n;
  return {text, n};
}

}  // namespace

extern "C" HRESULT CLSIDFromString(LPCOLESTR text, LPCLSID clsid) {
  if (!clsid) return E_INVALIDARG;
  if (!text) {
    *clsid = GUID_NULL;
    return S_OK;
  }
  // Reading one character more than 38 is what exposes longer text: 50 characters give a view of
  // 39, which is refused.
  std::u16string_view view = Bounded(text, 39);
  // Only the braced form; there are no ProgIDs to look up.
  if (view.size() != 38 || !Stand::ParseGuid(view, clsid)) {
    *clsid = GUID_NULL;
    return CO_E_CLASSSTRING;
  }
  return S_OK;
}

extern "C" HRESULT IIDFromString(LPCOLESTR text, LPGUID iid) {
  if (!iid) return E_INVALIDARG;
  if (!text) {
    *iid = GUID_NULL;
    return S_OK;
  }
  std::u16string_view view = Bounded(text, 39);
  // Unlike CLSIDFromString, a failure does not set the output to GUID_NULL, so callers must go by
  // the result.
  if (view.size() != 38 || !Stand::ParseGuid(view, iid)) return E_INVALIDARG;
  return S_OK;
}
