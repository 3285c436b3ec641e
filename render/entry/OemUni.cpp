/*
 * Holds the render module's process-wide locks and glyph set, and implements the COM object
 * through which the print core drives rendering. CreateRenderInstance makes the object, and
 * PublishDriverInterface then gives it the helper interfaces that DevMode and FilterGraphics work
 * with. EnableDriver hands out the hook table; EnablePDEV stores a COemPdev in the device object's
 * pdevOEM field, where ResetPDEV, DriverDMS and DisablePDEV find it again. The device-mode
 * handler, the description and the page sizes are obtained on demand and kept on the object.
 */
#include "OemUni.h"

#include <clocale>
#include <cstring>
#include <mutex>
#include <new>

#include "DeviceState.h"
#include "JobInfo.h"
#include "RenderModule.h"
#include "RenderUtil.h"
#include "TraceLog.h"
#include "description/DxdLoader.h"
#include "devdata/DeviceModelMgrDdmProduct.h"
#include "devmode/DevmodeSync.h"
#include "devmode/ModelAdapters.h"
#include "log/Log.h"
#include "model/CoreKind.h"
#include "model/DeviceModel_PlugIn.h"
#include "shared/OemPlugin.h"

namespace Rk {

namespace {

// The member made tells whether the critical sections are initialised. It is read without a lock,
// so attach must finish before threads compete for one. The glyphs pointer is guarded by glyphSet.
struct ModuleState {
  CRITICAL_SECTION description;
  CRITICAL_SECTION reserve;
  CRITICAL_SECTION glyphSet;
  bool made = false;
  FD_GLYPHSET* glyphs = nullptr;
};

ModuleState g_module;

// The plug-ins read the public device mode through the value access.
void InstallModelOnce() {
  // A function-local static is initialised once even when several threads construct render objects
  // together.
  static const bool installed = [] {
    Qvpf::InstallPublicDevmodeModel();
    return true;
  }();
  (void)installed;
}

// Null for a null devobj as well as for one without a record, so callers need a single test. The
// cast relies on EnablePDEV having stored a COemPdev there.
COemPdev* PdevObjectOf(PDEVOBJ devobj) { return devobj ? static_cast<COemPdev*>(devobj->pdevOEM) : nullptr; }

}  // namespace

void TraceDevmodeEvent(DWORD bit, const char* line, const DEVMODEW* publicDevmode, void* privateDevmode,
                       Qvpf::CDeviceDescription_PlugIn_bin* description, HANDLE printer) {
  Qvpf::OpenLogFile();
  const DWORD flags = Qvpf::GetLogFlags();
  if (!(flags & bit)) return;
  // Declared before source, which is made from *model: locals are destroyed in reverse order, so
  // the model outlives its reader.
  std::unique_ptr<Qvpf::CDeviceModel_PlugIn> model;
  std::unique_ptr<Qvpf::IPrivateSettingsSource> source;
  // The private dump needs its own flag, a private block and a description. Without any of these
  // source stays null and just the public part is passed on.
  if ((flags & Qvpf::kLogPrivateDevmode) && privateDevmode && description) {
    try {
      model = std::make_unique<Qvpf::CDeviceModel_PlugIn>(description, privateDevmode, printer);
      source = Qvpf::MakePlugInSettingsSource(*model);
    } catch (...) {
      // Tracing must not fail the traced call, so an exception here costs only the private dump.
      source.reset();
    }
  }
  Qvpf::LogDevmodeEvent(bit, line, publicDevmode, source.get());
}

// May run again after the locks are made, as the lock getters call it on demand; made prevents a
// second initialisation of a live critical section.
void RenderProcessAttach(HINSTANCE module) {
  SetRenderModuleHandle(module);
  if (!g_module.made) {
    InitializeCriticalSection(&g_module.description);
    InitializeCriticalSection(&g_module.reserve);
    InitializeCriticalSection(&g_module.glyphSet);
    g_module.made = true;
  }
  // Only character classification and conversion change; the decimal point and the other locale
  // categories stay as they were.
  std::setlocale(LC_CTYPE, "");
}

void RenderProcessDetach() {
  if (!g_module.made) return;
  // Has to come first: it takes the glyph set lock, and with made already false GlyphSetLock would
  // attach the module again.
  FreeDefaultGlyphSet();
  DeleteCriticalSection(&g_module.description);
  DeleteCriticalSection(&g_module.reserve);
  DeleteCriticalSection(&g_module.glyphSet);
  g_module.made = false;
}

CRITICAL_SECTION* DescriptionLock() {
  // Covers a caller that arrives before process attach; the handle already on record is passed
  // back in.
  if (!g_module.made) RenderProcessAttach(GetRenderModuleHandle());
  return &g_module.description;
}

CRITICAL_SECTION* GlyphSetLock() {
  if (!g_module.made) RenderProcessAttach(GetRenderModuleHandle());
  return &g_module.glyphSet;
}

// Test and creation share one lock hold, so two threads cannot both compute a set. The module
// keeps ownership: the pointer is good until FreeDefaultGlyphSet runs, from DisableDriver or at
// detach. A failed computation leaves null, and the next call tries again.
FD_GLYPHSET* GetDefaultGlyphSet() {
  EnterCriticalSection(GlyphSetLock());
  if (!g_module.glyphs) g_module.glyphs = EngComputeGlyphSet(0, 0, 256);
  FD_GLYPHSET* set = g_module.glyphs;
  LeaveCriticalSection(GlyphSetLock());
  return set;
}

void FreeDefaultGlyphSet() {
  EnterCriticalSection(GlyphSetLock());
  if (g_module.glyphs) EngFreeMem(g_module.glyphs);
  // Cleared under the lock, so a second call frees nothing and a later GetDefaultGlyphSet computes
  // a new set.
  g_module.glyphs = nullptr;
  LeaveCriticalSection(GlyphSetLock());
}

// The count starts at 1, QueryInterface raises it to 2 and Release leaves the caller's 1. For an
// unsupported iid it goes from 1 to 0, which deletes the object.
HRESULT CreateRenderInstance(REFIID iid, void** out) {
  auto* object = new (std::nothrow) COemUni3;
  if (!object) return E_OUTOFMEMORY;
  HRESULT hr = object->QueryInterface(iid, out);
  object->Release();
  return hr;
}

// ---- COemUni3 ----

// The object count is never lowered: once a render object was made the
// module stays for the life of the process.
COemUni3::COemUni3() {
  InstallModelOnce();
  Qvpf::OemObjectCreated();
}

// Defined here because the header only forward-declares CDevmodeSyncHandler, and unique_ptr needs
// the full type to delete it. The helper interfaces are given back in Release, not here.
COemUni3::~COemUni3() = default;

HRESULT COemUni3::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IPrintOemUni3)) {
    *out = static_cast<IPrintOemUni3*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG COemUni3::AddRef() { return Qvpf::OemAddRef(refs_); }

ULONG COemUni3::Release() {
  // The result is kept in a local, since after the decrement another thread may drop the last
  // reference and delete the object.
  LONG left = --refs_;
  if (left != 0) return static_cast<ULONG>(left);
  if (driverHelper_) driverHelper_->Release();
  driverHelper_ = nullptr;
  devmodeHandler_.reset();
  if (coreHelper_) coreHelper_->Release();
  coreHelper_ = nullptr;
  delete this;
  return 0;
}

HRESULT COemUni3::GetInfo(DWORD mode, PVOID buffer, DWORD size, PDWORD needed) {
  return Qvpf::OemGetInfo(mode, buffer, size, needed, OEMPUBLISH_IPRINTCOREHELPER);
}

namespace {
// Shared by all render objects, but it only stops a handler from being made; an object that
// already has one goes on using it.
bool g_devmodeHandlerFails = false;
}  // namespace

void SetDevmodeHandlerFailsForTesting(bool fails) { g_devmodeHandlerFails = fails; }

HRESULT COemUni3::DevMode(DWORD mode, POEMDMPARAM param) {
  if (!param) return E_INVALIDARG;
  Qvpf::CDescriptionCheckScope checkOnce;
  // Made by the first call, with that call's printer handle, and kept until the last Release.
  if (!devmodeHandler_ && !g_devmodeHandlerFails)
    devmodeHandler_.reset(new (std::nothrow) Qvpf::CDevmodeSyncHandler(param->hPrinter, Qvpf::kModuleRender));
  // Reporting success without a handler would leave the block untouched.
  if (!devmodeHandler_) return E_FAIL;
  switch (mode) {
    case OEMDM_SIZE:
      param->cbBufSize = devmodeHandler_->GetSize();
      return S_OK;
    case OEMDM_DEFAULT: {
      // The stored default wins. Running out of memory is final too; any other failure falls
      // through to building the defaults from the device model.
      HRESULT hr = devmodeHandler_->CopyStoredDefault(param, false);
      if (SUCCEEDED(hr) || hr == E_OUTOFMEMORY) return hr;
      // A failed lookup leaves null, so the manager works without a description and the next
      // OEMDM_DEFAULT looks again.
      if (!description_) {
        try {
          description_ = Qvpf::CDXDSingleton::GetInstance()->GetDescription(param->hPrinter);
        } catch (...) {
          description_ = nullptr;
        }
      }
      std::unique_ptr<Qvpf::CDeviceModelMgrDdm> manager(new (std::nothrow) Qvpf::CDeviceModelMgrDdm);
      if (!manager) return E_OUTOFMEMORY;
      manager->SetPrinter(param->hPrinter);
      // No device mode is given as input, because this branch is what produces the default one.
      manager->SetPrivateDevmode(nullptr);
      manager->SetPublicDevmode(nullptr);
      if (coreHelper_) manager->SetHostBasedCore(coreHelper_);
      if (description_) manager->SetDeviceDescription(description_);
      manager->Init(1);
      manager->LoadSettings(param->hPrinter, 0, false);
      return devmodeHandler_->Default(param, manager.get());
    }
    case OEMDM_CONVERT:
      // Traced before the call to show the input as it came. The description is set only by
      // OEMDM_DEFAULT, so until then no private dump appears.
      TraceDevmodeEvent(Qvpf::kLogRenderConvert, "<COemUni3::DevMode OEMDM_CONVERT> in", param->pPublicDMIn,
                        param->pOEMDMIn, description_, param->hPrinter);
      return devmodeHandler_->Convert(param);
    case OEMDM_MERGE: {
      // The later steps run even if the merge fails, and the trace follows them to show the final
      // output.
      HRESULT a = devmodeHandler_->Merge(param);
      HRESULT b = devmodeHandler_->ApplyDevmodeEmulation(param);
      devmodeHandler_->SyncCustomizedSettings(param->pPublicDMOut, param->pOEMDMOut, coreHelper_);
      TraceDevmodeEvent(Qvpf::kLogRenderMerge, "<COemUni3::DevMode OEMDM_MERGE> out", param->pPublicDMOut,
                        param->pOEMDMOut, description_, param->hPrinter);
      // S_OK is 0, so the result is S_OK only if both are, and a failure bit in either survives.
      // Two failures blend: 0x80004005 | 0x80070057 gives 0x80074057, so test with FAILED rather
      // than against a code.
      return a | b;
    }
    default:
      return S_OK;
  }
}

HRESULT COemUni3::EnableDriver(DWORD, DWORD, PDRVENABLEDATA data) {
  TraceDdiResult(u"DrvEnableDriver RetValue = %d", 1);
  if (!data) return S_OK;
  data->iDriverVersion = 0x10000;
  ULONG count = 0;
  // The structure's field is not const, hence the cast; the table still belongs to GetHookTable
  // and must not be written.
  data->pdrvfn = const_cast<DRVFN*>(GetHookTable(IsListedHostProcess(), &count));
  data->c = count;
  return S_OK;
}

HRESULT COemUni3::DisableDriver() {
  FreeDefaultGlyphSet();
  TraceDdiResult(u"DrvDisableDriver");
  // Nulling the pointer after this keeps Release from giving it back twice and lets
  // PublishDriverInterface fill it again. The core helper stays until the last Release.
  if (driverHelper_) driverHelper_->Release();
  driverHelper_ = nullptr;
  return S_OK;
}

HRESULT COemUni3::EnablePDEV(PDEVOBJ devobj, PWSTR printerName, ULONG patterns, HSURF* patternHandles,
                             ULONG gdiInfoSize, GDIINFO* gdiInfo, ULONG devInfoSize, DEVINFO* devInfo,
                             PDRVENABLEDATA, PDEVOEM* devOem) {
  Qvpf::CDescriptionCheckScope checkOnce;
  COemPdev* object =
      EnablePdev(this, devobj, printerName, patterns, patternHandles, gdiInfoSize, gdiInfo, devInfoSize, devInfo);
  // Written on failure too, so the caller then holds null, which DisablePDEV accepts.
  if (devOem) *devOem = object;
  return object ? S_OK : E_FAIL;
}

HRESULT COemUni3::DisablePDEV(PDEVOBJ devobj) {
  Qvpf::CDescriptionCheckScope checkOnce;
  COemPdev* object = PdevObjectOf(devobj);
  if (object) {
    RenderDisablePDEV(object->pdev);
    object->pdev = nullptr;
    delete object;
  }
  return S_OK;
}

HRESULT COemUni3::ResetPDEV(PDEVOBJ oldDevobj, PDEVOBJ newDevobj) {
  COemPdev* old = PdevObjectOf(oldDevobj);
  COemPdev* fresh = PdevObjectOf(newDevobj);
  if (!old || !fresh) return S_OK;
  // The engine-side state goes first; if that fails, AdoptState is not tried.
  if (!RenderResetPDEV(old->pdev, fresh->pdev) || !fresh->AdoptState(old)) return E_FAIL;
  // The new record starts from the property template; the first page
  // output fills the cache again.
  LoadPropertyCache(&fresh->pdev->properties, false);
  fresh->pdev->flags &= ~kPdevPropertyCacheFilled;
  CJobInfoReceiver* receiver = fresh->GetJobInfoReceiver();
  Qvpf::CDeviceModelMgrDdm* manager = fresh->GetModelMgr();
  if (receiver && !receiver->pageStarted && !fresh->savedColour.empty() && manager)
    manager->SetValue(std::string("OutputColor"), fresh->savedColour);
  return S_OK;
}

// The two helpers may arrive in one call or in separate ones. Each is stored once with the
// reference QueryInterface took. The result reports on the driver helper alone, so an object
// offering just the core helper is kept and still answers E_NOINTERFACE.
HRESULT COemUni3::PublishDriverInterface(IUnknown* helper) {
  if (!helper) return E_FAIL;
  if (!coreHelper_) {
    void* p = nullptr;
    if (SUCCEEDED(helper->QueryInterface(IID_IPrintCoreHelper, &p)) && p) {
      coreHelper_ = static_cast<IPrintCoreHelperUni*>(p);
      Qvpf::SetCoreKind(Qvpf::kCoreKindHostBased);
    }
  }
  if (!driverHelper_) {
    void* p = nullptr;
    HRESULT hr = helper->QueryInterface(IID_IPrintOemDriverUni, &p);
    driverHelper_ = SUCCEEDED(hr) ? static_cast<IPrintOemDriverUni*>(p) : nullptr;
    return hr;
  }
  return S_OK;
}

HRESULT COemUni3::GetImplementedMethod(PSTR) { return S_FALSE; }

HRESULT COemUni3::DriverDMS(PVOID devobj, PVOID buffer, DWORD size, PDWORD needed) {
  if (!buffer || size < sizeof(DWORD)) {
    if (needed) *needed = sizeof(DWORD);
    return E_NOTIMPL;
  }
  // A listed host gets fixed flags whatever the method is, so the model is not asked.
  const bool listed = IsListedHostProcess();
  std::string method;
  if (!listed) {
    COemPdev* object = PdevObjectOf(static_cast<PDEVOBJ>(devobj));
    Qvpf::CDeviceModelMgrDdm* manager = object ? object->GetModelMgr() : nullptr;
    // Drops whatever a failed lookup may have left, so the flags are those of no method.
    if (manager && manager->GetValue(std::string("TransparentProcessMethod"), method) != S_OK) method.clear();
  }
  const DWORD flags = GetHookFlags(listed, method.c_str());
  // Copied bytewise because nothing guarantees the buffer's alignment; bytes beyond the first four
  // stay untouched.
  std::memcpy(buffer, &flags, sizeof flags);
  return S_OK;
}

HRESULT COemUni3::CommandCallback(PDEVOBJ, DWORD, DWORD, PDWORD, INT* result) {
  if (result) *result = 0;
  return S_OK;
}

HRESULT COemUni3::FilterGraphics(PDEVOBJ devobj, PBYTE buffer, DWORD length) {
  if (!driverHelper_) return S_FALSE;
  DWORD written = 0;
  HRESULT hr = driverHelper_->DrvWriteSpoolBuf(devobj, buffer, length, &written);
  // A short write counts as not handled. S_FALSE still passes SUCCEEDED, so callers must compare
  // with S_OK.
  return SUCCEEDED(hr) && written == length ? S_OK : S_FALSE;
}

// Type 8 compares and replaces the third and fourth LONG with the printable size, type 16 the
// first two with the paper size; the buffer must have room for them. done is set only on a change
// and never cleared, so the caller initialises it.
HRESULT COemUni3::GetPDEVAdjustment(PDEVOBJ devobj, DWORD type, PVOID buffer, DWORD, BOOL* done) {
  if (!devobj || !buffer || !done || (type != 8 && type != 16)) return S_FALSE;
  if (!adjustment_.valid) {
    // A temporary record, used for measuring and gone at the end of this block; devobj's own
    // pdevOEM is not consulted.
    auto object = std::make_unique<COemPdev>();
    if (!BindPdevObject(this, object.get(), devobj)) return S_OK;
    TraceDevmodeEvent(Qvpf::kLogEnablePdev, "<COemUni3::GetPDEVAdjustment> in", devobj->pPublicDM,
                      const_cast<BYTE*>(object->GetPrivateDevmode()), object->description, devobj->hPrinter);
    LONG printableWidth = 0, printableLength = 0, paper[2] = {};
    int result =
        RenderGetPDEVAdjustment(devobj->hEngine, devobj->hPrinter, object.get(), &printableWidth, &printableLength, paper);
    TraceDdiResult(u"GetSurfaceSize RetValue = %d", result);
    // The cache stays invalid, so the next call measures again; done is left alone and the caller
    // sees no change.
    if (result == 0) return S_OK;
    adjustment_ = AdjustmentCache{true, printableWidth, printableLength, paper[0], paper[1]};
  }
  auto* words = static_cast<LONG*>(buffer);
  if (type == 8) {
    if (words[2] != adjustment_.printableWidth || words[3] != adjustment_.printableLength) {
      words[2] = adjustment_.printableWidth;
      words[3] = adjustment_.printableLength;
      *done = TRUE;
    }
  } else {
    if (words[0] != adjustment_.paperWidth || words[1] != adjustment_.paperLength) {
      words[0] = adjustment_.paperWidth;
      words[1] = adjustment_.paperLength;
      *done = TRUE;
    }
  }
  return S_OK;
}

// ---- Methods without a body ----

HRESULT COemUni3::ImageProcessing(PDEVOBJ, PBYTE, PBITMAPINFOHEADER, PBYTE, DWORD, PIPPARAMS, PBYTE*) {
  // E_NOTIMPL tells the core that the plug-in does not take this step; S_OK would claim the work
  // was done.
  return E_NOTIMPL;
}
HRESULT COemUni3::Compression(PDEVOBJ, PBYTE, PBYTE, DWORD, DWORD, INT*) { return E_NOTIMPL; }
HRESULT COemUni3::HalftonePattern(PDEVOBJ, PBYTE, DWORD, DWORD, DWORD, DWORD, PBYTE, DWORD) { return E_NOTIMPL; }
HRESULT COemUni3::MemoryUsage(PDEVOBJ, POEMMEMORYUSAGE) { return E_NOTIMPL; }
HRESULT COemUni3::TTYGetInfo(PDEVOBJ, DWORD, PVOID, DWORD, DWORD*) { return E_NOTIMPL; }
HRESULT COemUni3::DownloadFontHeader(PDEVOBJ, PUNIFONTOBJ, DWORD*) { return E_NOTIMPL; }
HRESULT COemUni3::DownloadCharGlyph(PDEVOBJ, PUNIFONTOBJ, ULONG_PTR, PDWORD, DWORD*) { return E_NOTIMPL; }
HRESULT COemUni3::TTDownloadMethod(PDEVOBJ, PUNIFONTOBJ, DWORD*) { return E_NOTIMPL; }
HRESULT COemUni3::OutputCharStr(PDEVOBJ, PUNIFONTOBJ, DWORD, DWORD, PVOID) { return E_NOTIMPL; }
HRESULT COemUni3::SendFontCmd(PDEVOBJ, PUNIFONTOBJ, PFINVOCATION) { return E_NOTIMPL; }
HRESULT COemUni3::TextOutAsBitmap(SURFOBJ*, STROBJ*, FONTOBJ*, CLIPOBJ*, RECTL*, RECTL*, BRUSHOBJ*, BRUSHOBJ*,
                                  POINTL*, MIX) {
  return E_NOTIMPL;
}
HRESULT COemUni3::WritePrinter(PDEVOBJ, PVOID, DWORD, PDWORD) { return E_NOTIMPL; }

}  // namespace Rk
