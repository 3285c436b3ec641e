// The WMI client interfaces a driver uses to run one query: the locator, the
// namespace's services, the result enumerator and its objects, in their
// real slot order. The locator class is built into platform/com, scripted
// through stand/wmi.h. Not included by windows.h.
#pragma once

#include "win/com.h"

// Incomplete types suffice because the interfaces below only pass pointers to them. Callers can
// hand over null or a pointer they received, but cannot call methods through it.
struct IWbemContext;
struct IWbemCallResult;
struct IWbemObjectSink;
struct IWbemQualifierSet;
typedef LONG CIMTYPE;

// Passed as the signed lTimeout of Next, this becomes -1, which means wait without a limit.
#define WBEM_INFINITE 0xFFFFFFFF
// With this flag a query call returns before the results are ready, so an error in the query may
// show up only at the first Next.
#define WBEM_FLAG_RETURN_IMMEDIATELY 0x10
// Lets the provider drop objects once delivered, so the enumerator cannot be rewound with Reset or
// copied with Clone. It combines with the flag above as 0x30.
#define WBEM_FLAG_FORWARD_ONLY 0x20
#define WBEM_S_NO_ERROR ((HRESULT)0)
// A success code that Next returns when it delivers fewer objects than requested. A loop that
// tests only SUCCEEDED would therefore not stop at the end of the results.
#define WBEM_S_FALSE ((HRESULT)1)
// Also passes SUCCEEDED: the timeout ran out before the requested number of objects arrived, which
// does not mean that the enumeration is finished.
#define WBEM_S_TIMEDOUT ((HRESULT)0x00040004L)
#define WBEM_E_FAILED ((HRESULT)0x80041001L)
#define WBEM_E_NOT_FOUND ((HRESULT)0x80041002L)
#define WBEM_E_INVALID_PARAMETER ((HRESULT)0x80041008L)
#define WBEM_E_INVALID_NAMESPACE ((HRESULT)0x8004100EL)
#define WBEM_E_INVALID_QUERY_TYPE ((HRESULT)0x80041011L)
#define WBEM_E_NOT_SUPPORTED ((HRESULT)0x8004100CL)

// {4590F811-1D3A-11D0-891F-00AA004B2E24}
inline constexpr CLSID CLSID_WbemLocator = {0x4590F811, 0x1D3A, 0x11D0, {0x89, 0x1F, 0x00, 0xAA, 0x00, 0x4B, 0x2E, 0x24}};
// {DC12A687-737F-11CF-884D-00AA004B2E24}
inline constexpr IID IID_IWbemLocator = {0xDC12A687, 0x737F, 0x11CF, {0x88, 0x4D, 0x00, 0xAA, 0x00, 0x4B, 0x2E, 0x24}};
// {9556DC99-828C-11CF-A37E-00AA003240C7}
inline constexpr IID IID_IWbemServices = {0x9556DC99, 0x828C, 0x11CF, {0xA3, 0x7E, 0x00, 0xAA, 0x00, 0x32, 0x40, 0xC7}};
// {027947E1-D731-11CE-A357-000000000001}
inline constexpr IID IID_IEnumWbemClassObject = {
    0x027947E1, 0xD731, 0x11CE, {0xA3, 0x57, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}};
// {DC12A681-737F-11CF-884D-00AA004B2E24}
inline constexpr IID IID_IWbemClassObject = {0xDC12A681, 0x737F, 0x11CF, {0x88, 0x4D, 0x00, 0xAA, 0x00, 0x4B, 0x2E, 0x24}};

// Slots 3 to 6; the object's later slots (property enumeration, methods,
// cloning) are not declared: nothing here calls them.
struct IWbemClassObject : public IUnknown {
  // Not called for plain property reads, but it must stay declared: it holds slot 3 and so keeps
  // Get in slot 4.
  virtual HRESULT STDMETHODCALLTYPE GetQualifierSet(IWbemQualifierSet** ppQualSet) = 0;
  // Fills pVal with a value the caller owns and must release with VariantClear. A property without
  // a value succeeds with VT_NULL, so check the variant's type before reading it. pType and
  // plFlavor may be null when they are not wanted.
  virtual HRESULT STDMETHODCALLTYPE Get(LPCWSTR wszName, LONG lFlags, VARIANT* pVal, CIMTYPE* pType,
                                        LONG* plFlavor) = 0;
  virtual HRESULT STDMETHODCALLTYPE Put(LPCWSTR wszName, LONG lFlags, VARIANT* pVal, CIMTYPE Type) = 0;
  virtual HRESULT STDMETHODCALLTYPE Delete(LPCWSTR wszName) = 0;
};

// A cursor over a result set. Calls to Next move it forward, and it holds its own reference count
// apart from the objects it hands out.
struct IEnumWbemClassObject : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Reset() = 0;                                                // 3
  // apObjects needs room for uCount pointers, and puReturned tells how many were filled. The
  // caller must release each of them. Asking for 1 at a time, the end shows as WBEM_S_FALSE with a
  // returned count of 0.
  virtual HRESULT STDMETHODCALLTYPE Next(LONG lTimeout, ULONG uCount, IWbemClassObject** apObjects,
                                         ULONG* puReturned) = 0;                                // 4
  virtual HRESULT STDMETHODCALLTYPE NextAsync(ULONG uCount, IWbemObjectSink* pSink) = 0;       // 5
  virtual HRESULT STDMETHODCALLTYPE Clone(IEnumWbemClassObject** ppEnum) = 0;                  // 6
  virtual HRESULT STDMETHODCALLTYPE Skip(LONG lTimeout, ULONG nCount) = 0;                     // 7
};

// The methods fill slots 3 to 25 in a fixed order. Even those a driver does not call must remain,
// because removing or moving one would make later calls land in the wrong slot.
struct IWbemServices : public IUnknown {
  // In this and the following signatures, const BSTR makes the pointer constant, not the
  // characters. A u"..." literal therefore does not convert to it; the string should come from
  // SysAllocString and be freed by the caller afterwards.
  virtual HRESULT STDMETHODCALLTYPE OpenNamespace(const BSTR strNamespace, LONG lFlags, IWbemContext* pCtx,
                                                  IWbemServices** ppWorkingNamespace,
                                                  IWbemCallResult** ppResult) = 0;  // 3
  virtual HRESULT STDMETHODCALLTYPE CancelAsyncCall(IWbemObjectSink* pSink) = 0;
  virtual HRESULT STDMETHODCALLTYPE QueryObjectSink(LONG lFlags, IWbemObjectSink** ppResponseHandler) = 0;
  // Most operations come in pairs: this form hands back its result or a call object through out
  // pointers, while the Async form that follows delivers to a sink supplied by the caller.
  virtual HRESULT STDMETHODCALLTYPE GetObject(const BSTR strObjectPath, LONG lFlags, IWbemContext* pCtx,
                                              IWbemClassObject** ppObject, IWbemCallResult** ppCallResult) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetObjectAsync(const BSTR strObjectPath, LONG lFlags, IWbemContext* pCtx,
                                                   IWbemObjectSink* pResponseHandler) = 0;
  virtual HRESULT STDMETHODCALLTYPE PutClass(IWbemClassObject* pObject, LONG lFlags, IWbemContext* pCtx,
                                             IWbemCallResult** ppCallResult) = 0;
  virtual HRESULT STDMETHODCALLTYPE PutClassAsync(IWbemClassObject* pObject, LONG lFlags, IWbemContext* pCtx,
                                                  IWbemObjectSink* pResponseHandler) = 0;
  virtual HRESULT STDMETHODCALLTYPE DeleteClass(const BSTR strClass, LONG lFlags, IWbemContext* pCtx,
                                                IWbemCallResult** ppCallResult) = 0;  // 10
  virtual HRESULT STDMETHODCALLTYPE DeleteClassAsync(const BSTR strClass, LONG lFlags, IWbemContext* pCtx,
                                                     IWbemObjectSink* pResponseHandler) = 0;
  // Enumerates class definitions, not instances; CreateInstanceEnum below does the latter. Both
  // give the caller an enumerator to release.
  virtual HRESULT STDMETHODCALLTYPE CreateClassEnum(const BSTR strSuperclass, LONG lFlags, IWbemContext* pCtx,
                                                    IEnumWbemClassObject** ppEnum) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateClassEnumAsync(const BSTR strSuperclass, LONG lFlags, IWbemContext* pCtx,
                                                         IWbemObjectSink* pResponseHandler) = 0;
  virtual HRESULT STDMETHODCALLTYPE PutInstance(IWbemClassObject* pInst, LONG lFlags, IWbemContext* pCtx,
                                                IWbemCallResult** ppCallResult) = 0;
  virtual HRESULT STDMETHODCALLTYPE PutInstanceAsync(IWbemClassObject* pInst, LONG lFlags, IWbemContext* pCtx,
                                                     IWbemObjectSink* pResponseHandler) = 0;
  virtual HRESULT STDMETHODCALLTYPE DeleteInstance(const BSTR strObjectPath, LONG lFlags, IWbemContext* pCtx,
                                                   IWbemCallResult** ppCallResult) = 0;
  virtual HRESULT STDMETHODCALLTYPE DeleteInstanceAsync(const BSTR strObjectPath, LONG lFlags, IWbemContext* pCtx,
                                                        IWbemObjectSink* pResponseHandler) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateInstanceEnum(const BSTR strFilter, LONG lFlags, IWbemContext* pCtx,
                                                       IEnumWbemClassObject** ppEnum) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateInstanceEnumAsync(const BSTR strFilter, LONG lFlags, IWbemContext* pCtx,
                                                            IWbemObjectSink* pResponseHandler) = 0;
  // The language string is "WQL" for ordinary queries. On success the caller owns *ppEnum and
  // reads it with Next. With WBEM_FLAG_RETURN_IMMEDIATELY, success here does not yet prove that
  // the query is valid.
  virtual HRESULT STDMETHODCALLTYPE ExecQuery(const BSTR strQueryLanguage, const BSTR strQuery, LONG lFlags,
                                              IWbemContext* pCtx, IEnumWbemClassObject** ppEnum) = 0;  // 20
  virtual HRESULT STDMETHODCALLTYPE ExecQueryAsync(const BSTR strQueryLanguage, const BSTR strQuery, LONG lFlags,
                                                   IWbemContext* pCtx, IWbemObjectSink* pResponseHandler) = 0;
  // Waits for events rather than listing existing objects, so Next with WBEM_INFINITE can block
  // indefinitely. WMI requires both the return-immediately and the forward-only flag here.
  virtual HRESULT STDMETHODCALLTYPE ExecNotificationQuery(const BSTR strQueryLanguage, const BSTR strQuery,
                                                          LONG lFlags, IWbemContext* pCtx,
                                                          IEnumWbemClassObject** ppEnum) = 0;
  virtual HRESULT STDMETHODCALLTYPE ExecNotificationQueryAsync(const BSTR strQueryLanguage, const BSTR strQuery,
                                                               LONG lFlags, IWbemContext* pCtx,
                                                               IWbemObjectSink* pResponseHandler) = 0;
  // Takes the path of the class or instance, with the input arguments set as properties on
  // pInParams, which is null for a method without inputs. Output values and the method's return
  // value come back as properties of *ppOutParams.
  virtual HRESULT STDMETHODCALLTYPE ExecMethod(const BSTR strObjectPath, const BSTR strMethodName, LONG lFlags,
                                               IWbemContext* pCtx, IWbemClassObject* pInParams,
                                               IWbemClassObject** ppOutParams, IWbemCallResult** ppCallResult) = 0;
  virtual HRESULT STDMETHODCALLTYPE ExecMethodAsync(const BSTR strObjectPath, const BSTR strMethodName, LONG lFlags,
                                                    IWbemContext* pCtx, IWbemClassObject* pInParams,
                                                    IWbemObjectSink* pResponseHandler) = 0;  // 25
};

// The starting point of a query: create CLSID_WbemLocator, connect to a namespace, call ExecQuery
// on the services, then Next on the enumerator and Get on each object. Every interface obtained on
// the way needs its own Release.
struct IWbemLocator : public IUnknown {
  // strNetworkResource names the namespace, for example ROOT\CIMV2. Null user and password mean
  // the caller's current identity. On success the caller owns *ppNamespace, which stays usable
  // after the locator has been released.
  virtual HRESULT STDMETHODCALLTYPE ConnectServer(const BSTR strNetworkResource, const BSTR strUser,
                                                  const BSTR strPassword, const BSTR strLocale, LONG lSecurityFlags,
                                                  const BSTR strAuthority, IWbemContext* pCtx,
                                                  IWbemServices** ppNamespace) = 0;  // 3
};
