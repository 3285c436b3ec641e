// The render object the host-based core loads: the module's process-wide
// state, the class the factory makes, and the graphics-interface hook
// tables it hands the engine.
#pragma once

#include <atomic>
#include <memory>

#include "win/printoem.h"
#include "win/winddi.h"
#include "win/winddi_font.h"
#include "windows.h"

namespace Qvpf {
class CDevmodeSyncHandler;
class CDeviceDescription_PlugIn_bin;
}  // namespace Qvpf

namespace Rk {

class COemPdev;

// ---- Module state ----
// Made at process attach, gone at detach (DllMain); the tests that link the
// object code call them themselves.
void RenderProcessAttach(HINSTANCE module);
void RenderProcessDetach();
CRITICAL_SECTION* DescriptionLock();
CRITICAL_SECTION* GlyphSetLock();
// The engine's glyph set of the codes 0-255, made once per process.
FD_GLYPHSET* GetDefaultGlyphSet();
void FreeDefaultGlyphSet();

// The factory's maker: a COemUni3 asked for `iid`.
HRESULT CreateRenderInstance(REFIID iid, void** out);

// Writes the trace line and the dumps of one device-mode event of the
// render side when the log flag `bit` is on.
void TraceDevmodeEvent(DWORD bit, const char* line, const DEVMODEW* publicDevmode, void* privateDevmode,
                       Qvpf::CDeviceDescription_PlugIn_bin* description, HANDLE printer);

// Tests: while set, DevMode finds its device-mode handler cannot be made.
void SetDevmodeHandlerFailsForTesting(bool fails);

// What GetPDEVAdjustment computed once for the render object, in pixels.
struct AdjustmentCache {
  bool valid = false;
  LONG printableWidth = 0;
  LONG printableLength = 0;
  LONG paperWidth = 0;
  LONG paperLength = 0;
};

class COemUni3 : public IPrintOemUni3 {
 public:
  COemUni3();
  virtual ~COemUni3();
  COemUni3(const COemUni3&) = delete;
  COemUni3& operator=(const COemUni3&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE GetInfo(DWORD mode, PVOID buffer, DWORD size, PDWORD needed) override;
  HRESULT STDMETHODCALLTYPE DevMode(DWORD mode, POEMDMPARAM param) override;
  HRESULT STDMETHODCALLTYPE EnableDriver(DWORD version, DWORD size, PDRVENABLEDATA data) override;
  HRESULT STDMETHODCALLTYPE DisableDriver() override;
  HRESULT STDMETHODCALLTYPE EnablePDEV(PDEVOBJ devobj, PWSTR printerName, ULONG patterns, HSURF* patternHandles,
                                       ULONG gdiInfoSize, GDIINFO* gdiInfo, ULONG devInfoSize, DEVINFO* devInfo,
                                       PDRVENABLEDATA data, PDEVOEM* devOem) override;
  HRESULT STDMETHODCALLTYPE DisablePDEV(PDEVOBJ devobj) override;
  HRESULT STDMETHODCALLTYPE ResetPDEV(PDEVOBJ oldDevobj, PDEVOBJ newDevobj) override;
  HRESULT STDMETHODCALLTYPE PublishDriverInterface(IUnknown* helper) override;
  HRESULT STDMETHODCALLTYPE GetImplementedMethod(PSTR name) override;
  HRESULT STDMETHODCALLTYPE DriverDMS(PVOID devobj, PVOID buffer, DWORD size, PDWORD needed) override;
  HRESULT STDMETHODCALLTYPE CommandCallback(PDEVOBJ devobj, DWORD id, DWORD count, PDWORD params,
                                            INT* result) override;
  HRESULT STDMETHODCALLTYPE ImageProcessing(PDEVOBJ, PBYTE, PBITMAPINFOHEADER, PBYTE, DWORD, PIPPARAMS,
                                            PBYTE*) override;
  HRESULT STDMETHODCALLTYPE FilterGraphics(PDEVOBJ devobj, PBYTE buffer, DWORD length) override;
  HRESULT STDMETHODCALLTYPE Compression(PDEVOBJ, PBYTE, PBYTE, DWORD, DWORD, INT*) override;
  HRESULT STDMETHODCALLTYPE HalftonePattern(PDEVOBJ, PBYTE, DWORD, DWORD, DWORD, DWORD, PBYTE, DWORD) override;
  HRESULT STDMETHODCALLTYPE MemoryUsage(PDEVOBJ, POEMMEMORYUSAGE) override;
  HRESULT STDMETHODCALLTYPE TTYGetInfo(PDEVOBJ, DWORD, PVOID, DWORD, DWORD*) override;
  HRESULT STDMETHODCALLTYPE DownloadFontHeader(PDEVOBJ, PUNIFONTOBJ, DWORD*) override;
  HRESULT STDMETHODCALLTYPE DownloadCharGlyph(PDEVOBJ, PUNIFONTOBJ, ULONG_PTR, PDWORD, DWORD*) override;
  HRESULT STDMETHODCALLTYPE TTDownloadMethod(PDEVOBJ, PUNIFONTOBJ, DWORD*) override;
  HRESULT STDMETHODCALLTYPE OutputCharStr(PDEVOBJ, PUNIFONTOBJ, DWORD, DWORD, PVOID) override;
  HRESULT STDMETHODCALLTYPE SendFontCmd(PDEVOBJ, PUNIFONTOBJ, PFINVOCATION) override;
  HRESULT STDMETHODCALLTYPE TextOutAsBitmap(SURFOBJ*, STROBJ*, FONTOBJ*, CLIPOBJ*, RECTL*, RECTL*, BRUSHOBJ*,
                                            BRUSHOBJ*, POINTL*, MIX) override;
  HRESULT STDMETHODCALLTYPE WritePrinter(PDEVOBJ, PVOID, DWORD, PDWORD) override;
  HRESULT STDMETHODCALLTYPE GetPDEVAdjustment(PDEVOBJ devobj, DWORD type, PVOID buffer, DWORD size,
                                              BOOL* done) override;

  IPrintCoreHelperUni* CoreHelper() const { return coreHelper_; }
  IPrintOemDriverUni* DriverHelper() const { return driverHelper_; }
  AdjustmentCache& Adjustment() { return adjustment_; }

 private:
  std::atomic<LONG> refs_{1};
  IPrintOemDriverUni* driverHelper_ = nullptr;
  IPrintCoreHelperUni* coreHelper_ = nullptr;
  std::unique_ptr<Qvpf::CDevmodeSyncHandler> devmodeHandler_;
  Qvpf::CDeviceDescription_PlugIn_bin* description_ = nullptr;  // the process cache's
  AdjustmentCache adjustment_;
};

// The hook tables of EnableDriver: 25 entries for a listed host program,
// else the 21 without DrvLineTo, DrvPlgBlt, DrvGradientFill, DrvDitherColor.
const DRVFN* GetHookTable(bool listedHost, ULONG* count);
// Font hooks of the table, open to tests.
BOOL APIENTRY DrvQueryAdvanceWidths(DHPDEV device, FONTOBJ* font, ULONG mode, HGLYPH* glyphs, PVOID widths,
                                    ULONG count);
PVOID APIENTRY DrvQueryFont(DHPDEV device, ULONG_PTR file, ULONG face, ULONG_PTR* id);
PVOID APIENTRY DrvQueryFontTree(DHPDEV device, ULONG_PTR file, ULONG face, ULONG mode, ULONG_PTR* id);

// The drawing calls handed to the engine by DriverDMS.
DWORD GetHookFlags(bool listedHost, const char* transparentMethod);

}  // namespace Rk
