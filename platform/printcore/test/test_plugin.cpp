/*
 * Implements two fake plug-ins, one for the user interface and one for rendering, that answer the
 * core's calls and keep a record of them. Both report signature and version through Info and fill
 * a new private part through FreshPart. PublishDriverInterface stores the helpers the core offers,
 * and ReleaseHelpers gives those references back. The user-interface plug-in also compares the
 * private pointers it receives with the place it works out itself.
 */
#include "test_plugin.h"

#include <cstring>

namespace qvtest {

const BYTE* LocatePrivateDevmode(const DEVMODEW* dm, Stand::CoreKind kind) {
  if (!dm) return nullptr;
  size_t word = kind == Stand::CoreKind::HostBased ? 8 : 114;
  size_t core = 0;
  // The word is read only from 11 extra bytes host-based or 117 PostScript; below that the core
  // part counts as empty. With dmSize 220 and a size word of 40, the result is 260 bytes in.
  if (dm->dmDriverExtra >= word + 3) {
    WORD w;
    std::memcpy(&w, reinterpret_cast<const BYTE*>(dm) + dm->dmSize + word, 2);
    core = w;
  }
  return reinterpret_cast<const BYTE*>(dm) + dm->dmSize + core;
}

namespace {

HRESULT Info(DWORD mode, PVOID buf, DWORD cb, PDWORD needed, DWORD requested) {
  if (!needed) return E_FAIL;
  *needed = 4;
  // The size is already stored at this point, so a sizing call without a buffer learns it although
  // it gets E_FAIL.
  if (!buf || cb < 4) return E_FAIL;
  DWORD v;
  switch (mode) {
    case OEMGI_GETSIGNATURE:
      v = kPluginSignature;
      break;
    case OEMGI_GETVERSION:
      v = kPluginVersion;
      break;
    case OEMGI_GETREQUESTEDHELPERINTERFACES:
      v = requested;
      break;
    default:
      return E_FAIL;
  }
  std::memcpy(buf, &v, 4);
  return S_OK;
}

void FreshPart(void* out) {
  PluginPart p{{sizeof(PluginPart), kPluginSignature, kPluginVersion}, kDefaultValue1, kDefaultValue2};
  std::memcpy(out, &p, sizeof p);
}

}  // namespace

HRESULT TestUiPlugin::QueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IUnknown || riid == IID_IPrintOemUI || riid == IID_IPrintOemUI2) {
    *ppv = static_cast<IPrintOemUI2*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

HRESULT TestUiPlugin::GetInfo(DWORD dwMode, PVOID pBuffer, DWORD cbSize, PDWORD pcbNeeded) {
  return Info(dwMode, pBuffer, cbSize, pcbNeeded, requestedHelpers);
}

// As the user-interface plug-in takes them: the core helper first (the
// PostScript one, else the host-based one), then the core UI helper.
HRESULT TestUiPlugin::PublishDriverInterface(IUnknown* pIUnknown) {
  // Each call takes at most one interface. An object that offers both a core helper and the UI
  // helper must therefore be published twice, and E_FAIL means that nothing was taken.
  void* p = nullptr;
  if (!helper) {
    if (SUCCEEDED(pIUnknown->QueryInterface(IID_IPrintCoreHelperPS, &p))) {
      helper = static_cast<IUnknown*>(static_cast<IPrintCoreHelperPS*>(p));
      postScript = true;
      return S_OK;
    }
    if (SUCCEEDED(pIUnknown->QueryInterface(IID_IPrintCoreHelperUni, &p))) {
      helper = static_cast<IUnknown*>(static_cast<IPrintCoreHelperUni*>(p));
      postScript = false;
      return S_OK;
    }
  }
  if (coreUI) return E_FAIL;
  if (SUCCEEDED(pIUnknown->QueryInterface(IID_IPrintCoreUI2, &p))) {
    coreUI = static_cast<IPrintCoreUI2*>(p);
    return S_OK;
  }
  return E_FAIL;
}

HRESULT TestUiPlugin::DevMode(DWORD dwMode, POEMDMPARAM p) {
  if (!p) return E_FAIL;
  // The copy is made before SIZE writes cbBufSize, so the record shows the parameters as they
  // arrived.
  DevModeCall c{dwMode, *p, false, false};
  c.inLocated = p->pPublicDMIn && LocatePrivateDevmode(p->pPublicDMIn, kind) == p->pOEMDMIn;
  c.outLocated = p->pPublicDMOut && LocatePrivateDevmode(p->pPublicDMOut, kind) == p->pOEMDMOut;
  calls.push_back(c);
  switch (dwMode) {
    case OEMDM_SIZE:
      p->cbBufSize = sizeof(PluginPart);
      return S_OK;
    case OEMDM_DEFAULT:
      if (p->cbBufSize < sizeof(PluginPart)) return E_OUTOFMEMORY;
      FreshPart(p->pOEMDMOut);
      return S_OK;
    case OEMDM_CONVERT:
    case OEMDM_MERGE: {
      // The input is copied out first, so it may be the same memory as the output. All 20 bytes
      // are read before the header is checked.
      PluginPart in;
      std::memcpy(&in, p->pOEMDMIn, sizeof in);
      if (in.header.dwSignature == kPluginSignature && in.header.dwSize == sizeof(PluginPart))
        std::memcpy(p->pOEMDMOut, &in, sizeof in);
      else
        FreshPart(p->pOEMDMOut);
      return S_OK;
    }
  }
  return S_OK;
}

void TestUiPlugin::ReleaseHelpers() {
  if (helper) helper->Release();
  if (coreUI) coreUI->Release();
  helper = nullptr;
  coreUI = nullptr;
}

HRESULT TestRenderPlugin::QueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IUnknown || riid == IID_IPrintOemUni3) {
    *ppv = static_cast<IPrintOemUni3*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

HRESULT TestRenderPlugin::GetInfo(DWORD dwMode, PVOID pBuffer, DWORD cbSize, PDWORD pcbNeeded) {
  return Info(dwMode, pBuffer, cbSize, pcbNeeded, OEMPUBLISH_IPRINTCOREHELPER);
}

HRESULT TestRenderPlugin::PublishDriverInterface(IUnknown* pIUnknown) {
  void* p = nullptr;
  // A missing core helper does not show in the result, which reports only on the driver helper.
  if (!helper && SUCCEEDED(pIUnknown->QueryInterface(IID_IPrintCoreHelper, &p)))
    helper = static_cast<IPrintCoreHelperUni*>(p);
  if (!driver) {
    HRESULT hr = pIUnknown->QueryInterface(IID_IPrintOemDriverUni, &p);
    if (SUCCEEDED(hr)) driver = static_cast<IPrintOemDriverUni*>(p);
    return hr;
  }
  return S_OK;
}

HRESULT TestRenderPlugin::DevMode(DWORD dwMode, POEMDMPARAM p) {
  modes.push_back(dwMode);
  if (dwMode == OEMDM_SIZE) p->cbBufSize = sizeof(PluginPart);
  if (dwMode == OEMDM_DEFAULT) FreshPart(p->pOEMDMOut);
  return S_OK;
}

HRESULT TestRenderPlugin::FilterGraphics(PDEVOBJ pdevobj, PBYTE pBuf, DWORD dwLen) {
  DWORD written = 0;
  if (!driver) return E_FAIL;
  driver->DrvWriteSpoolBuf(pdevobj, pBuf, dwLen, &written);
  // The count written decides the result, not the call's own return value; a short write gives
  // S_FALSE.
  return written == dwLen ? S_OK : S_FALSE;
}

void TestRenderPlugin::ReleaseHelpers() {
  if (helper) helper->Release();
  if (driver) driver->Release();
  helper = nullptr;
  driver = nullptr;
}

}  // namespace qvtest
