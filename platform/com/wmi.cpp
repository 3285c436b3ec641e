// The built-in WMI locator: a scripted namespace that answers one query.
#include <atomic>
#include <mutex>

#include "stand/com.h"
#include "stand/machine.h"
#include "stand/wmi.h"
#include "win/kernel.h"

namespace {

using Stand::Wmi::Answer;
using Stand::Wmi::Step;

// The script set by tests and the record of calls made, shared by the objects below on whatever
// threads they run. lock guards each field; it is not recursive, so it must not be held when
// calling FailureOf, Recorded or another function that takes it.
struct WmiState {
  std::mutex lock;
  Answer answer = Answer::None;
  // Indexed by Step, with S_OK meaning no scripted failure; the array has to grow if Step gains a
  // value past 3.
  HRESULT fail[4] = {S_OK, S_OK, S_OK, S_OK};
  DWORD blocking = 0;
  HANDLE release = nullptr;  // manual-reset: set ends every blocking wait
  Stand::Wmi::Record record;
};

// Built on first use and never deleted, so it is ready for the registration callbacks whatever the
// order of static initialization, and still there for objects released at exit.
WmiState& W() {
  static WmiState* s = new WmiState;
  return *s;
}

// Atomic rather than under the lock, because constructors and destructors change it without
// holding the lock.
std::atomic<int> g_wmiLive{0};

HRESULT FailureOf(Step step) {
  std::lock_guard<std::mutex> g(W().lock);
  return W().fail[int(step)];
}

// Null and empty BSTRs both become an empty string, and a BSTR with an inner NUL is cut there.
std::u16string Text(const BSTR s) { return s ? std::u16string(s) : std::u16string(); }

template <class I>
class Object : public Stand::ComObject<I> {
 public:
  // Constructor and destructor keep the live count, by which Calls shows references that a client
  // did not release.
  Object() { ++g_wmiLive; }
  ~Object() override { --g_wmiLive; }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == Iid()) {
      *ppv = static_cast<I*>(this);
      this->AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // Each concrete class names the one interface it answers to besides IUnknown. Being declared
  // here, after the interface's own methods, it does not shift the table slots that clients call
  // by index.
  virtual const IID& Iid() const = 0;
};

class ClassObject final : public Object<IWbemClassObject> {
 public:
  const IID& Iid() const override { return IID_IWbemClassObject; }
  HRESULT STDMETHODCALLTYPE GetQualifierSet(IWbemQualifierSet** out) override {
    if (out) *out = nullptr;
    return WBEM_E_NOT_SUPPORTED;
  }
  // The feature found: its "ID".
  HRESULT STDMETHODCALLTYPE Get(LPCWSTR name, LONG, VARIANT* value, CIMTYPE* type, LONG* flavor) override {
    if (!name) return WBEM_E_INVALID_PARAMETER;
    if (std::u16string(name) != u"ID") return WBEM_E_NOT_FOUND;
    if (value) {
      // value is overwritten without being cleared, so a caller must not pass a variant that still
      // owns something.
      VariantInit(value);
      value->vt = VT_I4;
      value->lVal = 130;
    }
    // WMI carries a uint32 property in a VT_I4, so the CIM type and the variant type differ.
    if (type) *type = 19;  // CIM_UINT32
    if (flavor) *flavor = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Put(LPCWSTR, LONG, VARIANT*, CIMTYPE) override { return WBEM_E_NOT_SUPPORTED; }
  HRESULT STDMETHODCALLTYPE Delete(LPCWSTR) override { return WBEM_E_NOT_SUPPORTED; }
};

class Enumerator final : public Object<IEnumWbemClassObject> {
 public:
  const IID& Iid() const override { return IID_IEnumWbemClassObject; }
  HRESULT STDMETHODCALLTYPE Reset() override {
    given_ = false;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Next(LONG timeout, ULONG count, IWbemClassObject** objects, ULONG* returned) override {
    // Runs in a fixed order: argument check, blocking wait, scripted failure, then the answer.
    // Each way out goes through Recorded, so the record holds one entry per call, whatever its
    // result.
    Stand::Wmi::NextCall call{timeout, count, S_OK, 0};
    if (!objects || !returned) {
      call.result = WBEM_E_INVALID_PARAMETER;
      return Recorded(call);
    }
    *returned = 0;
    DWORD blocking = 0;
    HANDLE release = nullptr;
    {
      // Copied out so that the lock is not held while waiting; otherwise ReleaseBlocking could not
      // get in to set the event.
      std::lock_guard<std::mutex> g(W().lock);
      blocking = W().blocking;
      release = W().release;
    }
    if (blocking && release) {
      // The caller's own timeout ends the wait when it is the shorter one.
      const DWORD limit = DWORD(timeout) == WBEM_INFINITE ? blocking
                          : blocking == WBEM_INFINITE     ? DWORD(timeout)
                                                          : std::min(blocking, DWORD(timeout));
      // limit is the shorter of the two times. With blocking 5000 and timeout 1000 it is 1000;
      // with an infinite timeout it is 5000.
      const DWORD waited = WaitForSingleObject(release, limit == WBEM_INFINITE ? INFINITE : limit);
      // A timeout counts as the caller's only when limit differs from blocking. When the scripted
      // block itself has run out, or the event was set, the call goes on to its answer.
      if (waited == WAIT_TIMEOUT && limit != blocking) {
        call.result = WBEM_S_TIMEDOUT;
        return Recorded(call);
      }
    }
    if (HRESULT hr = FailureOf(Step::Next); hr != S_OK) {
      call.result = hr;
      return Recorded(call);
    }
    Answer answer;
    {
      std::lock_guard<std::mutex> g(W().lock);
      answer = W().answer;
    }
    // The single object is handed out once per enumerator; later calls get WBEM_S_FALSE and
    // nothing until Reset.
    if (answer == Answer::Found && !given_ && count >= 1) {
      given_ = true;
      objects[0] = new ClassObject();
      *returned = 1;
      call.returned = 1;
      // One object is delivered: for a count of 1 that is complete, for a count of 5 it is a short
      // batch, hence WBEM_S_FALSE.
      call.result = count == 1 ? WBEM_S_NO_ERROR : WBEM_S_FALSE;
      return Recorded(call);
    }
    call.result = WBEM_S_FALSE;
    return Recorded(call);
  }
  HRESULT STDMETHODCALLTYPE NextAsync(ULONG, IWbemObjectSink*) override { return WBEM_E_NOT_SUPPORTED; }
  HRESULT STDMETHODCALLTYPE Clone(IEnumWbemClassObject** out) override {
    if (out) *out = nullptr;
    return WBEM_E_NOT_SUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE Skip(LONG, ULONG) override { return WBEM_E_NOT_SUPPORTED; }

 private:
  static HRESULT Recorded(const Stand::Wmi::NextCall& call) {
    std::lock_guard<std::mutex> g(W().lock);
    W().record.nexts.push_back(call);
    return call.result;
  }
  bool given_ = false;
};

#define QV_WBEM_UNSUPPORTED return WBEM_E_NOT_SUPPORTED

// Every interface method but ExecQuery refuses, so a client that needs another one sees
// WBEM_E_NOT_SUPPORTED rather than a false success.
class Services final : public Object<IWbemServices> {
 public:
  const IID& Iid() const override { return IID_IWbemServices; }
  HRESULT STDMETHODCALLTYPE OpenNamespace(const BSTR, LONG, IWbemContext*, IWbemServices**,
                                          IWbemCallResult**) override { QV_WBEM_UNSUPPORTED; }
  HRESULT STDMETHODCALLTYPE CancelAsyncCall(IWbemObjectSink*) override { QV_WBEM_UNSUPPORTED; }
  HRESULT STDMETHODCALLTYPE QueryObjectSink(LONG, IWbemObjectSink**) override { QV_WBEM_UNSUPPORTED; }
  HRESULT STDMETHODCALLTYPE GetObject(const BSTR, LONG, IWbemContext*, IWbemClassObject**,
                                      IWbemCallResult**) override { QV_WBEM_UNSUPPORTED; }
  HRESULT STDMETHODCALLTYPE GetObjectAsync(const BSTR, LONG, IWbemContext*, IWbemObjectSink*) override {
    QV_WBEM_UNSUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE PutClass(IWbemClassObject*, LONG, IWbemContext*, IWbemCallResult**) override {
    QV_WBEM_UNSUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE PutClassAsync(IWbemClassObject*, LONG, IWbemContext*, IWbemObjectSink*) override {
    QV_WBEM_UNSUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE DeleteClass(const BSTR, LONG, IWbemContext*, IWbemCallResult**) override {
    QV_WBEM_UNSUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE DeleteClassAsync(const BSTR, LONG, IWbemContext*, IWbemObjectSink*) override {
    QV_WBEM_UNSUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE CreateClassEnum(const BSTR, LONG, IWbemContext*, IEnumWbemClassObject**) override {
    QV_WBEM_UNSUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE CreateClassEnumAsync(const BSTR, LONG, IWbemContext*, IWbemObjectSink*) override {
    QV_WBEM_UNSUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE PutInstance(IWbemClassObject*, LONG, IWbemContext*, IWbemCallResult**) override {
    QV_WBEM_UNSUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE PutInstanceAsync(IWbemClassObject*, LONG, IWbemContext*, IWbemObjectSink*) override {
    QV_WBEM_UNSUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE DeleteInstance(const BSTR, LONG, IWbemContext*, IWbemCallResult**) override {
    QV_WBEM_UNSUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE DeleteInstanceAsync(const BSTR, LONG, IWbemContext*, IWbemObjectSink*) override {
    QV_WBEM_UNSUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE CreateInstanceEnum(const BSTR, LONG, IWbemContext*, IEnumWbemClassObject**) override {
    QV_WBEM_UNSUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE CreateInstanceEnumAsync(const BSTR, LONG, IWbemContext*, IWbemObjectSink*) override {
    QV_WBEM_UNSUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE ExecQuery(const BSTR language, const BSTR query, LONG flags, IWbemContext*,
                                      IEnumWbemClassObject** out) override {
    if (out) *out = nullptr;
    {
      std::lock_guard<std::mutex> g(W().lock);
      // Recorded before any check, so that refused and failing queries show up in Calls too.
      W().record.queries.push_back({Text(language), Text(query), flags});
    }
    if (!out || !query) return WBEM_E_INVALID_PARAMETER;
    if (HRESULT hr = FailureOf(Step::ExecQuery); hr != S_OK) return hr;
    // Only the language is checked. The query text is recorded but not interpreted: the answer
    // comes from SetAnswer.
    if (Text(language) != u"WQL") return WBEM_E_INVALID_QUERY_TYPE;
    *out = new Enumerator();
    return WBEM_S_NO_ERROR;
  }
  HRESULT STDMETHODCALLTYPE ExecQueryAsync(const BSTR, const BSTR, LONG, IWbemContext*, IWbemObjectSink*) override {
    QV_WBEM_UNSUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE ExecNotificationQuery(const BSTR, const BSTR, LONG, IWbemContext*,
                                                  IEnumWbemClassObject**) override { QV_WBEM_UNSUPPORTED; }
  HRESULT STDMETHODCALLTYPE ExecNotificationQueryAsync(const BSTR, const BSTR, LONG, IWbemContext*,
                                                       IWbemObjectSink*) override { QV_WBEM_UNSUPPORTED; }
  HRESULT STDMETHODCALLTYPE ExecMethod(const BSTR, const BSTR, LONG, IWbemContext*, IWbemClassObject*,
                                       IWbemClassObject**, IWbemCallResult**) override { QV_WBEM_UNSUPPORTED; }
  HRESULT STDMETHODCALLTYPE ExecMethodAsync(const BSTR, const BSTR, LONG, IWbemContext*, IWbemClassObject*,
                                            IWbemObjectSink*) override { QV_WBEM_UNSUPPORTED; }
};

class Locator final : public Object<IWbemLocator> {
 public:
  const IID& Iid() const override { return IID_IWbemLocator; }
  HRESULT STDMETHODCALLTYPE ConnectServer(const BSTR resource, const BSTR user, const BSTR password,
                                          const BSTR locale, LONG securityFlags, const BSTR, IWbemContext*,
                                          IWbemServices** out) override {
    if (out) *out = nullptr;
    {
      std::lock_guard<std::mutex> g(W().lock);
      W().record.connects.push_back({Text(resource), Text(user), Text(password), Text(locale), securityFlags});
    }
    if (!out || !resource) return WBEM_E_INVALID_PARAMETER;
    if (HRESULT hr = FailureOf(Step::ConnectServer); hr != S_OK) return hr;
    // Namespaces are named case-insensitively; only the one of the query exists.
    std::u16string upper = Text(resource);
    for (auto& c : upper)
      if (c >= u'a' && c <= u'z') c = char16_t(c - 32);
    if (upper != u"ROOT\\CIMV2") return WBEM_E_INVALID_NAMESPACE;
    *out = new Services();
    return WBEM_S_NO_ERROR;
  }
};

// The value itself is not used; initializing it runs the two registrations at program start.
const bool g_wmiRegistered = [] {
  Stand::RegisterBuiltinComClass(CLSID_WbemLocator, [](REFIID riid, void** ppv) -> HRESULT {
    IClassFactory* f = Stand::MakeClassFactory([](IUnknown* outer, REFIID iid, void** out) -> HRESULT {
      if (outer) return CLASS_E_NOAGGREGATION;
      // A scripted failure at this step leaves no trace in the record, since created counts
      // successes alone.
      if (HRESULT hr = FailureOf(Step::CreateInstance); hr != S_OK) return hr;
      // The locator starts with one reference; QueryInterface adds the caller's and Release drops
      // the first, which destroys it if the interface was refused.
      auto* locator = new Locator();
      HRESULT hr = locator->QueryInterface(iid, out);
      locator->Release();
      if (SUCCEEDED(hr)) {
        std::lock_guard<std::mutex> g(W().lock);
        ++W().record.created;
      }
      return hr;
    });
    HRESULT hr = f->QueryInterface(riid, ppv);
    f->Release();
    return hr;
  });
  Stand::RegisterReset("wmi", [] {
    WmiState& s = W();
    std::lock_guard<std::mutex> g(s.lock);
    s.answer = Answer::None;
    for (HRESULT& hr : s.fail) hr = S_OK;
    s.blocking = 0;
    // A woken Next needs the lock for its next step, so it goes on only once the reset is
    // complete.
    if (s.release) SetEvent(s.release);  // no wait outlives its test
    // The old event stays set, so the next SetBlocking must make a new one to block again.
    s.release = nullptr;
    s.record = Stand::Wmi::Record{};
  });
  return true;
}();

}  // namespace

namespace Stand::Wmi {

void SetAnswer(Answer answer) {
  std::lock_guard<std::mutex> g(W().lock);
  W().answer = answer;
}

void FailAt(Step step, HRESULT hr) {
  std::lock_guard<std::mutex> g(W().lock);
  // Holds until changed or reset; S_OK lifts the failure again.
  W().fail[int(step)] = hr;
}

void SetBlocking(DWORD milliseconds) {
  std::lock_guard<std::mutex> g(W().lock);
  // Applies to Next calls that start later; one already waiting keeps the limit it read. Zero
  // turns blocking off.
  W().blocking = milliseconds;
  if (milliseconds && !W().release) W().release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

void ReleaseBlocking() {
  std::lock_guard<std::mutex> g(W().lock);
  // The event stays set, so after this later Next calls do not wait either, until a reset.
  if (W().release) SetEvent(W().release);
}

Record Calls() {
  std::lock_guard<std::mutex> g(W().lock);
  Record r = W().record;
  r.liveObjects = g_wmiLive;
  return r;
}

}  // namespace Stand::Wmi
