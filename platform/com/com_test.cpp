/*
 * Checks the platform's COM calls through their public entry points: apartment counting per
 * thread, object creation by class id, process security, BSTR and VARIANT memory rules, and GUID
 * text. Counter is the object under test; construction and destruction move g_live, so zero after
 * the releases shows that no reference leaked. MakeCounter is the creation callback given to
 * Stand::RegisterComClassInstances, after which both CoCreateInstance and the class factory reach
 * it. The ComTest cases run on the machine fixture, while the Bstr, Variant and GuidText cases use
 * none.
 */
#include <cstring>
#include <thread>

#include "stand/com.h"
#include "stand/machine.h"
#include "stand/testing.h"
#include "win/com.h"

namespace {

using ComTest = Stand::MachineTest;

// {6C0A3E52-1B7D-4F7E-9A51-3B2C9D0E8F11}
constexpr CLSID kClsid = {0x6C0A3E52, 0x1B7D, 0x4F7E, {0x9A, 0x51, 0x3B, 0x2C, 0x9D, 0x0E, 0x8F, 0x11}};
// {0B1F5A77-2C3D-4E5F-8A9B-0C1D2E3F4A5B}
constexpr IID kIidCounter = {0x0B1F5A77, 0x2C3D, 0x4E5F, {0x8A, 0x9B, 0x0C, 0x1D, 0x2E, 0x3F, 0x4A, 0x5B}};

struct ICounter : IUnknown {
  virtual int STDMETHODCALLTYPE Next() = 0;
};

// A plain int is enough because the one test that creates a Counter on another thread joins that
// thread before reading it.
int g_live = 0;

class Counter : public Stand::ComObject<ICounter> {
 public:
  Counter() { ++g_live; }
  ~Counter() override { --g_live; }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == kIidCounter) {
      *ppv = static_cast<ICounter*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  int STDMETHODCALLTYPE Next() override { return ++n_; }
  ULONG Refs() const { return RefCount(); }

 private:
  int n_ = 0;
};

HRESULT MakeCounter(IUnknown* outer, REFIID riid, void** ppv) {
  if (outer) return CLASS_E_NOAGGREGATION;
  // The new object starts with one reference. QueryInterface adds the caller's, and Release drops
  // the first: on success one is left, on failure none, so the object deletes itself and g_live
  // falls back.
  auto* c = new Counter;
  HRESULT hr = c->QueryInterface(riid, ppv);
  c->Release();
  return hr;
}

TEST_F(ComTest, ApartmentModesPerThread) {
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
  // S_FALSE still counts as a successful entry and needs its own CoUninitialize; the refused mode
  // change below does not, which is why the count is 2 after three calls.
  EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
  EXPECT_EQ(Stand::ComInitCount(), 2);
  std::thread other([] {
    EXPECT_EQ(Stand::ComInitCount(), 0);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED | COINIT_DISABLE_OLE1DDE), S_FALSE);
    CoUninitialize();
    CoUninitialize();
    EXPECT_EQ(Stand::ComInitCount(), 0);
  });
  other.join();
  CoUninitialize();
  CoUninitialize();
  CoUninitialize();  // one too many: ignored
  EXPECT_EQ(Stand::ComInitCount(), 0);
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);  // a new mode after the last uninit
  CoUninitialize();
  int reserved;
  EXPECT_EQ(CoInitializeEx(&reserved, COINIT_MULTITHREADED), E_INVALIDARG);
}

TEST_F(ComTest, CreateInstanceOverTheRegistry) {
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  // A non-null start value makes the later nullptr check prove that a failed call clears the out
  // pointer.
  void* p = reinterpret_cast<void*>(1);
  EXPECT_EQ(CoCreateInstance(kClsid, nullptr, CLSCTX_INPROC_SERVER, kIidCounter, &p), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(p, nullptr);

  Stand::RegisterComClassInstances(kClsid, MakeCounter);
  {
    Stand::ComPtr<ICounter> c;
    ASSERT_EQ(CoCreateInstance(kClsid, nullptr, CLSCTX_INPROC_SERVER, kIidCounter, c.ReleaseAndGetVoidAddress()),
              S_OK);
    EXPECT_EQ(g_live, 1);
    // One reference means that creation kept none of its own. The cast holds because kIidCounter
    // is answered with the Counter itself.
    EXPECT_EQ(static_cast<Counter*>(c.Get())->Refs(), 1u);
    EXPECT_EQ(c->Next(), 1);
    Stand::ComPtr<ICounter> copy = c;
    EXPECT_EQ(static_cast<Counter*>(c.Get())->Refs(), 2u);
    EXPECT_EQ(copy->Next(), 2);
  }
  EXPECT_EQ(g_live, 0);

  // MakeCounter does build a Counter here, then is refused the interface, so the zero below tests
  // its cleanup path.
  EXPECT_EQ(CoCreateInstance(kClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IClassFactory, &p), E_NOINTERFACE);
  EXPECT_EQ(g_live, 0);
  EXPECT_EQ(CoCreateInstance(kClsid, reinterpret_cast<IUnknown*>(&p), CLSCTX_INPROC_SERVER, kIidCounter, &p),
            CLASS_E_NOAGGREGATION);
  EXPECT_EQ(CoCreateInstance(kClsid, nullptr, CLSCTX_LOCAL_SERVER, kIidCounter, &p), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(CoCreateInstance(kClsid, nullptr, CLSCTX_ALL, kIidCounter, nullptr), E_INVALIDARG);

  IClassFactory* factory = nullptr;
  ASSERT_EQ(CoGetClassObject(kClsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                             reinterpret_cast<void**>(&factory)),
            S_OK);
  ICounter* c = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, kIidCounter, reinterpret_cast<void**>(&c)), S_OK);
  EXPECT_EQ(factory->Release(), 0u);
  EXPECT_EQ(c->Release(), 0u);
  EXPECT_EQ(g_live, 0);
  CoUninitialize();
}

TEST_F(ComTest, TestClassesAreForgottenOnReset) {
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  Stand::RegisterComClassInstances(kClsid, MakeCounter);
  Stand::ResetAll();
  void* p = nullptr;
  // REGDB_E_CLASSNOTREG and not CO_E_NOTINITIALIZED: the reset drops the class but leaves the
  // thread's apartment, which still has to be closed.
  EXPECT_EQ(CoCreateInstance(kClsid, nullptr, CLSCTX_INPROC_SERVER, kIidCounter, &p), REGDB_E_CLASSNOTREG);
  CoUninitialize();
}

TEST_F(ComTest, CreateNeedsAnApartment) {
  // Registered first, so that the missing apartment is the one reason left for the failure.
  Stand::RegisterComClassInstances(kClsid, MakeCounter);
  void* p = nullptr;
  EXPECT_EQ(CoCreateInstance(kClsid, nullptr, CLSCTX_INPROC_SERVER, kIidCounter, &p), CO_E_NOTINITIALIZED);
  // Any thread in the multithreaded apartment puts the others there too.
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  std::thread([] {
    ICounter* c = nullptr;
    EXPECT_EQ(CoCreateInstance(kClsid, nullptr, CLSCTX_INPROC_SERVER, kIidCounter, reinterpret_cast<void**>(&c)),
              S_OK);
    if (c) c->Release();
  }).join();
  // The apartment must stay open until the thread has been joined, since that thread relies on it
  // without entering one itself.
  CoUninitialize();
  EXPECT_EQ(g_live, 0);
}

TEST_F(ComTest, SecurityIsRecordedAndSetOnce) {
  EXPECT_EQ(CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT,
                                 RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr),
            S_OK);
  EXPECT_EQ(CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_CALL, RPC_C_IMP_LEVEL_IDENTIFY,
                                 nullptr, EOAC_NONE, nullptr),
            RPC_E_TOO_LATE);
  auto calls = Stand::ComSecurityCalls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].impLevel, static_cast<DWORD>(RPC_C_IMP_LEVEL_IMPERSONATE));
  EXPECT_EQ(calls[1].result, RPC_E_TOO_LATE);

  Counter* proxy = new Counter;
  EXPECT_EQ(CoSetProxyBlanket(proxy, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                              RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE),
            S_OK);
  auto blankets = Stand::ProxyBlanketCalls();
  ASSERT_EQ(blankets.size(), 1u);
  EXPECT_EQ(blankets[0].proxy, proxy);
  EXPECT_EQ(blankets[0].authnService, static_cast<DWORD>(RPC_C_AUTHN_WINNT));
  proxy->Release();

  Stand::ResetAll();
  EXPECT_EQ(CoInitializeSecurity(nullptr, -1, nullptr, nullptr, 0, 0, nullptr, 0, nullptr), S_OK);
}

TEST(Bstr, LengthPrefixAndTerminator) {
  BSTR b = SysAllocString(u"abc");
  ASSERT_NE(b, nullptr);
  uint32_t prefix;
  std::memcpy(&prefix, reinterpret_cast<uint8_t*>(b) - 4, 4);
  EXPECT_EQ(prefix, 6u);
  EXPECT_EQ(b[3], 0);
  EXPECT_EQ(SysStringLen(b), 3u);
  EXPECT_EQ(SysStringByteLen(b), 6u);

  ASSERT_TRUE(SysReAllocString(&b, b + 1));  // from inside itself
  EXPECT_EQ(std::u16string(b), u"bc");
  SysFreeString(b);

  // The length comes from the argument and later from the prefix, so the inner NUL does not cut
  // the string.
  BSTR withNul = SysAllocStringLen(u"a\0b", 3);
  EXPECT_EQ(SysStringLen(withNul), 3u);
  EXPECT_EQ(withNul[3], 0);
  SysFreeString(withNul);

  BSTR odd = SysAllocStringByteLen("xyz", 3);
  EXPECT_EQ(SysStringByteLen(odd), 3u);
  // 3 / 2 rounds down to 1, and the memcmp covers the three data bytes plus two zero bytes.
  EXPECT_EQ(SysStringLen(odd), 1u);
  EXPECT_EQ(std::memcmp(odd, "xyz\0\0", 5), 0);
  SysFreeString(odd);

  BSTR blank = SysAllocStringLen(nullptr, 4);
  EXPECT_EQ(SysStringLen(blank), 4u);
  EXPECT_EQ(blank[4], 0);
  SysFreeString(blank);

  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  SysFreeString(nullptr);
  // The largest accepted count is (0xFFFFFFFF - 16) / 2 = 0x7FFFFFF7, so this one is refused
  // before the literal is read.
  EXPECT_EQ(SysAllocStringLen(u"", 0x7FFFFFFF), nullptr);  // no overflowed size
}

TEST(Variant, LayoutAndLifetime) {
  EXPECT_EQ(sizeof(VARIANT), sizeof(void*) == 8 ? 24u : 16u);
  EXPECT_EQ(offsetof(VARIANT, bstrVal), 8u);
  EXPECT_EQ(alignof(VARIANT), 8u);

  VARIANT a, b;
  VariantInit(&a);
  VariantInit(&b);
  EXPECT_EQ(a.vt, VT_EMPTY);
  a.vt = VT_BSTR;
  a.bstrVal = SysAllocStringLen(u"x\0y", 3);
  ASSERT_EQ(VariantCopy(&b, &a), S_OK);
  // Each variant must own its own BSTR, or clearing both would free it twice.
  EXPECT_NE(b.bstrVal, a.bstrVal);
  EXPECT_EQ(SysStringLen(b.bstrVal), 3u);
  EXPECT_EQ(VariantClear(&a), S_OK);
  EXPECT_EQ(a.vt, VT_EMPTY);

  Counter* unk = new Counter;
  a.vt = VT_UNKNOWN;
  // a takes over the reference that new gave; the copy adds the second.
  a.punkVal = unk;
  ASSERT_EQ(VariantCopy(&b, &a), S_OK);  // frees b's BSTR first
  EXPECT_EQ(unk->Refs(), 2u);
  VariantClear(&b);
  EXPECT_EQ(unk->Refs(), 1u);
  VariantClear(&a);
  EXPECT_EQ(g_live, 0);

  a.vt = VT_BOOL;
  a.boolVal = VARIANT_TRUE;
  // VARIANT_TRUE is -1, with all 16 bits set, and iVal shares its storage.
  EXPECT_EQ(a.iVal, -1);
  a.vt = 0x7F;
  EXPECT_EQ(VariantClear(&a), DISP_E_BADVARTYPE);
  a.vt = VT_I4 | VT_ARRAY;
  EXPECT_EQ(VariantCopy(&b, &a), DISP_E_BADVARTYPE);
}

TEST(GuidText, StringFromGUID2AndBack) {
  const GUID g = {0x1970A916, 0xF7FB, 0x4C33, {0xB1, 0x91, 0x35, 0x1C, 0x5A, 0xCE, 0x45, 0xB6}};
  WCHAR buf[39];
  // The text takes 38 characters and its NUL one more, so 38 is too small and yields 0, while 39
  // is the exact fit.
  EXPECT_EQ(StringFromGUID2(g, buf, 38), 0);
  ASSERT_EQ(StringFromGUID2(g, buf, 39), 39);
  EXPECT_EQ(std::u16string(buf), u"{1970A916-F7FB-4C33-B191-351C5ACE45B6}");
  CLSID back;
  ASSERT_EQ(CLSIDFromString(u"{1970a916-f7fb-4c33-b191-351c5ace45b6}", &back), S_OK);
  EXPECT_TRUE(IsEqualCLSID(back, g));
  EXPECT_EQ(CLSIDFromString(u"1970a916-f7fb-4c33-b191-351c5ace45b6", &back), CO_E_CLASSSTRING);
  EXPECT_EQ(CLSIDFromString(u"{1970a916-f7fb-4c33-b191-351c5ace45b6}x", &back), CO_E_CLASSSTRING);
  IID iid;
  EXPECT_EQ(IIDFromString(u"{00000001-0000-0000-C000-000000000046}", &iid), S_OK);
  EXPECT_EQ(iid, IID_IClassFactory);
  EXPECT_EQ(IIDFromString(u"{nonsense}", &iid), E_INVALIDARG);

  GUID made;
  ASSERT_EQ(CoCreateGuid(&made), S_OK);
  // The top four bits of Data3 hold the UUID version; 4 marks a random one.
  EXPECT_EQ(made.Data3 >> 12, 4);
}

}  // namespace
