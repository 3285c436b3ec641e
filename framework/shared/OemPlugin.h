// What both plug-ins show the print subsystem alike: the two process-wide
// counters behind DllCanUnloadNow, the one class factory and the body of
// GetInfo. Each plug-in module links its own copy, so the counters are per
// module.
#pragma once

#include <atomic>

#include "windows.h"

namespace Qvpf {

// Live objects made by the factory, and net LockServer(TRUE) calls.
void OemObjectCreated();
void OemObjectDestroyed();
LONG OemObjectCount();
LONG OemLockCount();
// Threads of the module that may still run its code after their caller
// stopped waiting for them (the help viewer's worker).
void OemWorkerStarted();
void OemWorkerEnded();
LONG OemWorkerCount();
// S_FALSE while an object lives, a lock is held or a worker runs, else S_OK.
HRESULT OemCanUnloadNow();

// AddRef and Release of every object of the plug-ins.
inline ULONG OemAddRef(std::atomic<LONG>& count) { return static_cast<ULONG>(++count); }

// The plug-in's object maker behind CreateInstance, called after the
// argument checks: no outer object, *out already null.
using OemInstanceMaker = HRESULT (*)(REFIID iid, void** out);

class COemClassFactory : public IClassFactory {
 public:
  explicit COemClassFactory(OemInstanceMaker maker) : maker_(maker) {}
  virtual ~COemClassFactory() = default;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return OemAddRef(refs_); }
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override;
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;

 private:
  std::atomic<LONG> refs_{1};
  OemInstanceMaker maker_;
};

// The body of DllGetClassObject: a fresh factory for any of `classes`
// (`count` entries), asked for `iid`.
HRESULT OemGetClassObject(REFCLSID clsid, REFIID iid, void** out, const CLSID* classes, size_t count,
                          OemInstanceMaker maker);

// The body of GetInfo: signature "QVPF", the driver version word and the
// helper interfaces the plug-in asks the core to publish.
HRESULT OemGetInfo(DWORD mode, PVOID buffer, DWORD size, PDWORD needed, DWORD requestedHelpers);

}  // namespace Qvpf
