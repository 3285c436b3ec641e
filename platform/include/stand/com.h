// The in-process COM class registry and security records behind
// CoCreateInstance / CoInitializeSecurity, and small helpers for writing
// COM objects (ComObject, ComPtr).
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "win/com.h"

namespace Stand {

// Hands out the class object of one class (normally an IClassFactory) for
// the asked interface, as DllGetClassObject does.
using ComClassObjectCreator = std::function<HRESULT(REFIID riid, void** ppv)>;
// Makes one instance, as IClassFactory::CreateInstance does.
using ComInstanceCreator = std::function<HRESULT(IUnknown* outer, REFIID riid, void** ppv)>;

// Test classes (and plug-in classes) are forgotten by ResetAll(); built-in
// classes of the stand-in stay. A test class hides a built-in one.
void RegisterComClass(REFCLSID clsid, ComClassObjectCreator creator);
void RegisterComClassInstances(REFCLSID clsid, ComInstanceCreator creator);  // with a stock class factory
void RegisterBuiltinComClass(REFCLSID clsid, ComClassObjectCreator creator);
void UnregisterComClass(REFCLSID clsid);

// A stock class factory around an instance creator (refcount 1).
IClassFactory* MakeClassFactory(ComInstanceCreator creator);

// Apartment state of the calling thread: 0 = none, else the number of
// successful CoInitialize(Ex) calls not yet undone.
int ComInitCount();

struct ComSecurityCall {
  DWORD authnLevel = 0;
  DWORD impLevel = 0;
  DWORD capabilities = 0;
  HRESULT result = S_OK;
};
struct ProxyBlanketCall {
  IUnknown* proxy = nullptr;
  DWORD authnService = 0;
  DWORD authzService = 0;
  DWORD authnLevel = 0;
  DWORD impLevel = 0;
  DWORD capabilities = 0;
};
std::vector<ComSecurityCall> ComSecurityCalls();
std::vector<ProxyBlanketCall> ProxyBlanketCalls();

// Reference counting for a COM object implementing interface I (and its
// bases): the derived class supplies QueryInterface; the object deletes
// itself on the last Release.
template <class I>
class ComObject : public I {
 public:
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  virtual ~ComObject() = default;
  ULONG RefCount() const { return refs_; }

 private:
  std::atomic<ULONG> refs_{1};
};

// Owns one reference to a COM interface.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  // Takes over a reference the caller already holds.
  static ComPtr Attach(T* p) {
    ComPtr c;
    c.p_ = p;
    return c;
  }
  ComPtr(const ComPtr& o) : p_(o.p_) {
    if (p_) p_->AddRef();
  }
  ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  ComPtr& operator=(ComPtr o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~ComPtr() { Reset(); }

  T* Get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // For out-parameters: releases what is held first.
  T** ReleaseAndGetAddressOf() {
    Reset();
    return &p_;
  }
  void** ReleaseAndGetVoidAddress() { return reinterpret_cast<void**>(ReleaseAndGetAddressOf()); }
  T* Detach() { return std::exchange(p_, nullptr); }
  void Reset() {
    if (T* p = std::exchange(p_, nullptr)) p->Release();
  }

 private:
  T* p_ = nullptr;
};

}  // namespace Stand
