/*
 * Serves the COM entry points a print plug-in module needs: handing out a class factory, answering
 * GetInfo queries and deciding whether the module may unload. OemGetClassObject checks the class
 * and returns a factory, whose CreateInstance passes the work to the maker function it was built
 * with. Three atomic counters are the shared state; a factory is not counted, so code that makes
 * objects must report them through OemObjectCreated and OemObjectDestroyed.
 */
#include "shared/OemPlugin.h"

#include <cstring>

#include "devmode/PrivateDevmode.h"

namespace Qvpf {

namespace {
std::atomic<LONG> g_objects{0};
std::atomic<LONG> g_locks{0};
std::atomic<LONG> g_workers{0};
}  // namespace

void OemObjectCreated() { ++g_objects; }
void OemObjectDestroyed() { --g_objects; }
LONG OemObjectCount() { return g_objects.load(); }
LONG OemLockCount() { return g_locks.load(); }
void OemWorkerStarted() { ++g_workers; }
void OemWorkerEnded() { --g_workers; }
LONG OemWorkerCount() { return g_workers.load(); }
HRESULT OemCanUnloadNow() {
  return g_objects.load() != 0 || g_locks.load() != 0 || g_workers.load() != 0 ? S_FALSE : S_OK;
}

HRESULT COemClassFactory::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
    *out = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG COemClassFactory::Release() {
  // The new count is kept in a local because refs_ no longer exists after the delete.
  LONG left = --refs_;
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

HRESULT COemClassFactory::CreateInstance(IUnknown* outer, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  return maker_ ? maker_(iid, out) : E_NOINTERFACE;
}

HRESULT COemClassFactory::LockServer(BOOL lock) {
  if (lock)
    ++g_locks;
  else
    --g_locks;
  return S_OK;
}

HRESULT OemGetClassObject(REFCLSID clsid, REFIID iid, void** out, const CLSID* classes, size_t count,
                          OemInstanceMaker maker) {
  if (!out) return E_POINTER;
  *out = nullptr;
  bool known = false;
  for (size_t i = 0; i < count; ++i) known = known || IsEqualCLSID(clsid, classes[i]);
  if (!known) return CLASS_E_CLASSNOTAVAILABLE;
  auto* factory = new (std::nothrow) COemClassFactory(maker);
  if (!factory) return E_OUTOFMEMORY;
  HRESULT hr = factory->QueryInterface(iid, out);
  // The factory starts with one reference and a successful QueryInterface adds the caller's. This
  // Release drops the first one, so an unsupported iid deletes the factory at once.
  factory->Release();
  return hr;
}

HRESULT OemGetInfo(DWORD mode, PVOID buffer, DWORD size, PDWORD needed, DWORD requestedHelpers) {
  if (!needed) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return E_FAIL;
  }
  DWORD value = 0;
  switch (mode) {
    case OEMGI_GETSIGNATURE:
      value = kQvpfSignature;
      break;
    case OEMGI_GETVERSION:
      value = GetDriverVersionWord();
      break;
    case OEMGI_GETREQUESTEDHELPERINTERFACES:
      value = requestedHelpers;
      break;
    case OEMGI_GETPUBLISHERINFO:
      // No value is set here; the mode is turned down further on, after the size check. A short
      // buffer thus reports 4 bytes needed, a large enough one 0 and ERROR_NOT_SUPPORTED.
      break;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return E_FAIL;
  }
  *needed = sizeof(DWORD);
  // The needed size is already stored, so a first call without a buffer fails but still learns to
  // bring 4 bytes.
  if (!buffer || size < sizeof(DWORD)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return E_FAIL;
  }
  if (mode == OEMGI_GETPUBLISHERINFO) {
    *needed = 0;
    SetLastError(ERROR_NOT_SUPPORTED);
    return E_FAIL;
  }
  std::memcpy(buffer, &value, sizeof value);
  return S_OK;
}

}  // namespace Qvpf
