// Fake plug-ins that record what the core hands them.
#pragma once

#include <atomic>
#include <vector>

#include "stand/printcore.h"
#include "win/printoem.h"

namespace qvtest {

inline constexpr DWORD kPluginSignature = 0x54535450;  // "TSTP"
inline constexpr DWORD kPluginVersion = 0x01020003;

// The plug-in's part: header plus two values.
struct PluginPart {
  // The header comes first, so the core can read size, signature and version without knowing the
  // rest: 12 + 4 + 4 = 20 bytes.
  OEM_DMEXTRAHEADER header;
  DWORD value1;
  DWORD value2;
};
static_assert(sizeof(PluginPart) == 20);
// The two defaults differ from zero and from each other, so a part left blank or copied at the
// wrong offset can be told from a fresh one.
inline constexpr DWORD kDefaultValue1 = 0x11111111;
inline constexpr DWORD kDefaultValue2 = 0x22222222;

// The plug-in's record found as a plug-in finds it: dmSize bytes in, plus
// the core part's size word (offset 8 host-based, 114 PostScript), read only
// when dmDriverExtra reaches that word.
const BYTE* LocatePrivateDevmode(const DEVMODEW* dm, Stand::CoreKind kind);

// One DevMode call as TestUiPlugin saw it, added to calls before the mode is acted on.
struct DevModeCall {
  DWORD mode;
  // A copy of the structure only: its pointers still refer to the caller's memory and may no
  // longer be valid when a test looks at them.
  OEMDMPARAM param;
  bool inLocated;   // LocatePrivateDevmode(pPublicDMIn) == pOEMDMIn
  bool outLocated;  // the same for the output pair (for DEFAULT: where the part goes)
};

// Its fields are public so that a test can set up the answers beforehand and read the record
// afterwards. The methods that matter to the tests are defined in the source file, and the others
// are stubs.
class TestUiPlugin final : public IPrintOemUI2 {
 public:
  TestUiPlugin() = default;

  // Returned by GetInfo when the core asks which helpers the plug-in wants, so a test that needs
  // another value must set it before that.
  DWORD requestedHelpers = OEMPUBLISH_IPRINTCOREHELPER;
  // If this does not match the core under test, the size word is looked for at the wrong offset
  // and the located flags mean nothing.
  Stand::CoreKind kind = Stand::CoreKind::HostBased;  // which core's layout to expect
  std::vector<DevModeCall> calls;
  // Holds a reference until ReleaseHelpers. It is kept as IUnknown because the two kinds have
  // different types; postScript tells which one to cast to.
  IUnknown* helper = nullptr;  // IPrintCoreHelperPS or IPrintCoreHelperUni
  // Meaningful only while helper is set, since ReleaseHelpers leaves it unchanged.
  bool postScript = false;
  IPrintCoreUI2* coreUI = nullptr;
  // Returns to 1 when everyone else has given back their references, which lets a test look for
  // leaks.
  ULONG refs() const { return refs_; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs_; }  // lives on the test's stack
  HRESULT STDMETHODCALLTYPE GetInfo(DWORD dwMode, PVOID pBuffer, DWORD cbSize, PDWORD pcbNeeded) override;
  HRESULT STDMETHODCALLTYPE DevMode(DWORD dwMode, POEMDMPARAM p) override;
  HRESULT STDMETHODCALLTYPE PublishDriverInterface(IUnknown* pIUnknown) override;
  // E_NOTIMPL tells the caller that the plug-in does not provide this call, which differs from
  // having tried and failed.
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
  // The one stub in this class that answers S_OK.
  HRESULT STDMETHODCALLTYPE HideStandardUI(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE DocumentEvent(HANDLE, HDC, INT, ULONG, PVOID, ULONG, PVOID, PINT) override {
    return E_NOTIMPL;
  }

  // Must be called by the test, as no destructor does it. The pointers are cleared as well, so a
  // second call does nothing and new helpers can be published.
  void ReleaseHelpers();

 private:
  // Starts at 1 for the test's own reference, so balanced AddRef and Release calls never bring it
  // to 0.
  std::atomic<ULONG> refs_{1};
};

// A render plug-in taking its helpers as the render plug-in does: the core
// helper under {A89EC53E-...} and the driver helper.
class TestRenderPlugin final : public IPrintOemUni3 {
 public:
  // Both pointers hold references taken in PublishDriverInterface, and each is taken once: a later
  // offer is ignored while the pointer is set.
  IPrintCoreHelperUni* helper = nullptr;
  IPrintOemDriverUni* driver = nullptr;
  // The DevMode modes in order of arrival. Unlike the user-interface plug-in, this one keeps no
  // parameters.
  std::vector<DWORD> modes;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  // Only counts and never deletes, so the object has to outlive every core that holds it.
  ULONG STDMETHODCALLTYPE Release() override { return --refs_; }
  HRESULT STDMETHODCALLTYPE GetInfo(DWORD dwMode, PVOID pBuffer, DWORD cbSize, PDWORD pcbNeeded) override;
  // Acts on SIZE and DEFAULT only. Other modes are noted and answered with S_OK, leaving the
  // output part as the caller prepared it.
  HRESULT STDMETHODCALLTYPE DevMode(DWORD dwMode, POEMDMPARAM p) override;
  HRESULT STDMETHODCALLTYPE EnableDriver(DWORD, DWORD, PDRVENABLEDATA) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DisableDriver() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnablePDEV(PDEVOBJ, PWSTR, ULONG, HSURF*, ULONG, GDIINFO*, ULONG, DEVINFO*, PDRVENABLEDATA,
                                       PDEVOEM*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE DisablePDEV(PDEVOBJ) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ResetPDEV(PDEVOBJ, PDEVOBJ) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE PublishDriverInterface(IUnknown* pIUnknown) override;
  // The name is not looked at: every query gets S_FALSE.
  HRESULT STDMETHODCALLTYPE GetImplementedMethod(PSTR) override { return S_FALSE; }
  HRESULT STDMETHODCALLTYPE DriverDMS(PVOID, PVOID, DWORD, PDWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CommandCallback(PDEVOBJ, DWORD, DWORD, PDWORD, INT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ImageProcessing(PDEVOBJ, PBYTE, PBITMAPINFOHEADER, PBYTE, DWORD, PIPPARAMS,
                                            PBYTE*) override {
    return E_NOTIMPL;
  }
  // The one rendering hook here that does work. It sends the bytes on unchanged through the driver
  // helper, so it needs PublishDriverInterface to have succeeded before and returns E_FAIL
  // otherwise.
  HRESULT STDMETHODCALLTYPE FilterGraphics(PDEVOBJ pdevobj, PBYTE pBuf, DWORD dwLen) override;
  HRESULT STDMETHODCALLTYPE Compression(PDEVOBJ, PBYTE, PBYTE, DWORD, DWORD, INT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE HalftonePattern(PDEVOBJ, PBYTE, DWORD, DWORD, DWORD, DWORD, PBYTE, DWORD) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE MemoryUsage(PDEVOBJ, POEMMEMORYUSAGE) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE TTYGetInfo(PDEVOBJ, DWORD, PVOID, DWORD, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DownloadFontHeader(PDEVOBJ, PUNIFONTOBJ, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DownloadCharGlyph(PDEVOBJ, PUNIFONTOBJ, ULONG_PTR, PDWORD, DWORD*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE TTDownloadMethod(PDEVOBJ, PUNIFONTOBJ, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OutputCharStr(PDEVOBJ, PUNIFONTOBJ, DWORD, DWORD, PVOID) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SendFontCmd(PDEVOBJ, PUNIFONTOBJ, PFINVOCATION) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE TextOutAsBitmap(SURFOBJ*, STROBJ*, FONTOBJ*, CLIPOBJ*, RECTL*, RECTL*, BRUSHOBJ*, BRUSHOBJ*,
                                            POINTL*, MIX) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE WritePrinter(PDEVOBJ, PVOID, DWORD, PDWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetPDEVAdjustment(PDEVOBJ, DWORD, PVOID, DWORD, BOOL*) override { return E_NOTIMPL; }

  // Also has to be called by the test. After it FilterGraphics fails until a driver helper is
  // published again.
  void ReleaseHelpers();

 private:
  std::atomic<ULONG> refs_{1};
};

}  // namespace qvtest
