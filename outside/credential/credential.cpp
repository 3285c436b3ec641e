// The credential component as a built-in class of the COM stand-in, its
// presence switched by tests.
#include "credential.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>

#include "stand/com.h"
#include "stand/machine.h"

namespace Outside::Credential {

namespace {

// The script and the record share one lock; only the count of live instances is kept outside it.
struct CredentialState {
  std::mutex lock;
  Presence presence = Presence::Absent;
  DWORD slow = 0;
  Answer answer;
  std::map<std::string, HRESULT> refused;
  Record record;
};

// Made on first use and never deleted, so static initialisers in other files can reach it in any
// order and a late call at process exit still finds it.
CredentialState& C() {
  static CredentialState* s = new CredentialState;
  return *s;
}

// Changed in constructor and destructor without the lock, hence atomic. The reset leaves it alone,
// so an instance held across a reset still shows as live.
std::atomic<int> g_instances{0};

// Splits a multi-string into its entries: "A\0BC\0\0" steps over 2 and then 3 bytes and gives
// {"A", "BC"}. Null or an empty first entry gives an empty list.
std::vector<std::string> Entries(LPCSTR multi) {
  std::vector<std::string> out;
  // A multi-string ends at its empty entry; bounded against a missing one.
  for (size_t total = 0; multi && *multi && total < 65536;) {
    const size_t n = strnlen(multi, 4096);
    out.emplace_back(multi, n);
    total += n + 1;
    multi += n + 1;
  }
  return out;
}

class Component final : public Stand::ComObject<ICredentialPrompt> {
 public:
  Component() { ++g_instances; }
  ~Component() override { --g_instances; }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == kInterface) {
      *ppv = static_cast<ICredentialPrompt*>(this);
      // The caller gets a reference of its own, which lets Create drop the one from construction.
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE SetNumber(DWORD number) override {
    std::lock_guard<std::mutex> g(C().lock);
    C().record.numbers.push_back(number);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reserved() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DefineField(LPCSTR field, LPCSTR rules) override {
    if (!field) return E_POINTER;
    std::lock_guard<std::mutex> g(C().lock);
    // Recorded before the refusal is looked up, so a refused field appears in the record too.
    C().record.fields.push_back({field, Entries(rules)});
    auto it = C().refused.find(field);
    return it == C().refused.end() ? S_OK : it->second;
  }
  HRESULT STDMETHODCALLTYPE Prompt(HWND owner, LPCSTR firstField, LPSTR answer, DWORD* size) override {
    std::lock_guard<std::mutex> g(C().lock);
    // Recorded ahead of every check, so cancelled and failed prompts count as well; the size is
    // the caller's, before it is overwritten below.
    C().record.prompts.push_back({owner, firstField ? firstField : "", size ? *size : 0});
    const Answer& a = C().answer;
    // S_FALSE is 1, a success code: SUCCEEDED() alone does not tell a cancelled prompt from an
    // answered one. Buffer and size stay untouched.
    if (a.outcome == Outcome::Cancelled) return S_FALSE;
    if (a.outcome == Outcome::Failed) return a.failure;
    if (!answer || !size) return E_POINTER;
    std::string text;
    for (const auto& [key, value] : {std::pair<const char*, const std::string*>{"UserID=", &a.userId},
                                     {"Password=", &a.password},
                                     {"AccountID=", &a.accountId}}) {
      text += key;
      text += *value;
      text.push_back('\0');
    }
    // The empty entry that ends the list. "alice", "secret12" and "acct-7" make 13 + 18 + 17 bytes
    // with their terminators, 49 with this one.
    text.push_back('\0');
    // A short buffer gets a plain cut with no terminator added: size 10 receives just
    // "UserID=ali".
    const DWORD written = DWORD(std::min<size_t>(text.size(), *size));
    std::memcpy(answer, text.data(), written);
    *size = written;
    return S_OK;
  }
};

HRESULT Create(IUnknown* outer, REFIID iid, void** out) {
  if (outer) return CLASS_E_NOAGGREGATION;
  Presence presence;
  DWORD slow;
  {
    // Copied out under the lock, which is released before the sleep; otherwise a slow creation
    // would block the test's own calls to this component for its whole delay.
    std::lock_guard<std::mutex> g(C().lock);
    presence = C().presence;
    slow = C().slow;
  }
  // Asked again although the class object lookup checks it too: a factory obtained earlier can
  // outlive a switch to Absent.
  if (presence == Presence::Absent) return REGDB_E_CLASSNOTREG;
  if (presence == Presence::Slow) Sleep(slow);  // on the stand-in's clock
  auto* p = new Component();
  HRESULT hr = p->QueryInterface(iid, out);
  // Drops the reference from construction. After a successful QueryInterface the caller's remains;
  // after a failed one the component goes away here.
  p->Release();
  if (SUCCEEDED(hr)) {
    std::lock_guard<std::mutex> g(C().lock);
    ++C().record.created;
  }
  return hr;
}

// The constant exists to run the registration during static initialisation. A slow component hands
// out its class object at once; the delay falls in Create.
const bool g_credentialRegistered = [] {
  Stand::RegisterBuiltinComClass(kClass, [](REFIID riid, void** ppv) -> HRESULT {
    {
      // An absent component has no class object either.
      std::lock_guard<std::mutex> g(C().lock);
      if (C().presence == Presence::Absent) return REGDB_E_CLASSNOTREG;
    }
    IClassFactory* f = Stand::MakeClassFactory(&Create);
    HRESULT hr = f->QueryInterface(riid, ppv);
    f->Release();
    return hr;
  });
  Stand::RegisterReset("outside credential", [] {
    std::lock_guard<std::mutex> g(C().lock);
    C().presence = Presence::Absent;
    C().slow = 0;
    C().answer = Answer{};
    C().refused.clear();
    C().record = Record{};
  });
  return true;
}();

}  // namespace

void SetPresence(Presence presence, DWORD slowMilliseconds) {
  std::lock_guard<std::mutex> g(C().lock);
  C().presence = presence;
  C().slow = slowMilliseconds;
}

// Holds for every later prompt, also on instances already made, until replaced or reset.
void SetAnswer(const Answer& answer) {
  std::lock_guard<std::mutex> g(C().lock);
  C().answer = answer;
}

void RefuseField(const std::string& field, HRESULT hr) {
  std::lock_guard<std::mutex> g(C().lock);
  if (hr == S_OK)
    C().refused.erase(field);
  else
    C().refused[field] = hr;
}

// Returns a snapshot. `live` is filled in here from the counter, as the stored record never
// carries it.
Record Calls() {
  std::lock_guard<std::mutex> g(C().lock);
  Record r = C().record;
  r.live = g_instances;
  return r;
}

}  // namespace Outside::Credential
