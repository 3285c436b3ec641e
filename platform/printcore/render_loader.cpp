// Loading a core's render plug-in from the driver directory, and the core's
// per-device calls to it.
#include <cstring>

#include "plugin_load.h"
#include "stand/printcore_render.h"
#include "win/kernel.h"
#include "win/modules.h"

namespace Stand {

namespace {
using EscapeFn = ULONG (*)(SURFOBJ*, ULONG, ULONG, PVOID, ULONG, PVOID);

// The extra kGuard bytes past the requested size carry the same fill, so a plug-in that writes too
// far changes bytes that Written can find.
std::vector<BYTE> FilledBuffer(ULONG size) { return std::vector<BYTE>(size + RenderDevice::kGuard, RenderDevice::kFill); }
}  // namespace

// Scans the guard bytes too and gives the index after the last changed byte: if byte 9 is the last
// to differ, the result is 10. A result above the size asked for means the guard was hit; trailing
// bytes written with the fill value itself are not counted.
size_t RenderDevice::Written(const std::vector<BYTE>& buffer) {
  size_t last = 0;
  for (size_t i = 0; i < buffer.size(); ++i)
    if (buffer[i] != kFill) last = i + 1;
  return last;
}

RenderPlugin::RenderPlugin(PrintCore& core, HANDLE printer, HMODULE module)
    : core_(core), printer_(printer), module_(module) {}

RenderPlugin::~RenderPlugin() { Detach(); }

std::unique_ptr<RenderPlugin> RenderPlugin::Load(PrintCore& core, HANDLE printer, HRESULT* hr, DWORD* error) {
  void* render = nullptr;
  HMODULE module = printcore::LoadAttachedPlugin(core, printer, u"OEMDriverFile1", CLSID_OEMRENDER,
                                                 IID_IPrintOemUni3, &render, hr, error);
  if (!module) return nullptr;
  std::unique_ptr<RenderPlugin> plugin(new RenderPlugin(core, printer, module));
  plugin->render_ = static_cast<IPrintOemUni3*>(render);
  return plugin;
}

// The interface goes before the module because its Release runs code inside that module. A module
// that could not be freed keeps its handle, so the next call, at the latest the destructor's,
// tries again.
void RenderPlugin::Detach() {
  if (render_) {
    core_.Detach();
    render_->Release();
    render_ = nullptr;
  }
  if (module_ && printcore::FreePluginModule(module_)) module_ = nullptr;
}

HRESULT RenderPlugin::EnableDriver() {
  if (!render_) return E_FAIL;
  // Cleared first, so a failed call leaves no hooks from an earlier one for Hook to find.
  enable_ = DRVENABLEDATA{};
  return render_->EnableDriver(DDI_DRIVER_VERSION_NT5, sizeof enable_, &enable_);
}

PFN RenderPlugin::Hook(ULONG index) const {
  for (ULONG i = 0; enable_.pdrvfn && i < enable_.c; ++i)
    if (enable_.pdrvfn[i].iFunc == index) return enable_.pdrvfn[i].pfn;
  return nullptr;
}

HRESULT RenderPlugin::DisableDriver() { return render_ ? render_->DisableDriver() : E_FAIL; }

std::unique_ptr<RenderDevice> RenderPlugin::EnablePDEV(ULONG gdiInfoSize, ULONG devInfoSize,
                                                       const std::vector<BYTE>* devmode, ULONG patterns) {
  auto d = std::make_unique<RenderDevice>();
  if (devmode) {
    d->devmode = *devmode;
  } else if (FAILED(core_.DefaultDevmode(&d->devmode))) {
    return d;
  }
  auto* dm = reinterpret_cast<DEVMODEW*>(d->devmode.data());
  d->devobj.dwSize = sizeof(DEVOBJ);
  d->devobj.hEngine = reinterpret_cast<HANDLE>(nextEngine_++);
  d->devobj.hPrinter = printer_;
  d->devobj.pPublicDM = dm;
  // The plug-in's part follows the public part and the core's private part. With dmSize 220 and
  // 100 private bytes it starts at 320; a devmode of just 320 bytes has none, and the pointer
  // stays null.
  const size_t at = size_t(dm->dmSize) + core_.PrivateSize();
  d->devobj.pOEMDM = at < d->devmode.size() ? d->devmode.data() + at : nullptr;
  d->gdiInfoSize = gdiInfoSize;
  d->devInfoSize = devInfoSize;
  d->gdiInfo = FilledBuffer(gdiInfoSize);
  d->devInfo = FilledBuffer(devInfoSize);
  d->patterns.assign(patterns, reinterpret_cast<HSURF>(uintptr_t{0xBAD}));
  // The surface points into the device itself, so a RenderDevice must stay at its address while
  // the plug-in uses it.
  d->surface.dhpdev = reinterpret_cast<DHPDEV>(&d->devobj);
  d->surface.iType = STYPE_DEVICE;
  if (!render_) return d;
  PDEVOEM oem = nullptr;
  // The plug-in gets a copy, so what it changes for one device does not alter the table Hook
  // searches.
  DRVENABLEDATA data = enable_;
  WCHAR name[] = u"";
  d->enableResult = render_->EnablePDEV(&d->devobj, name, patterns, d->patterns.data(), gdiInfoSize,
                                        reinterpret_cast<GDIINFO*>(d->gdiInfo.data()), devInfoSize,
                                        reinterpret_cast<DEVINFO*>(d->devInfo.data()), &data, &oem);
  d->devobj.pdevOEM = oem;
  d->enabled = SUCCEEDED(d->enableResult);
  return d;
}

// Call this before DisablePDEV on the old device, which clears the pdevOEM the plug-in carries
// over from.
HRESULT RenderPlugin::ResetPDEV(RenderDevice& oldDevice, RenderDevice& newDevice) {
  return render_ ? render_->ResetPDEV(&oldDevice.devobj, &newDevice.devobj) : E_FAIL;
}

HRESULT RenderPlugin::DisablePDEV(RenderDevice& device) {
  if (!render_) return E_FAIL;
  HRESULT hr = render_->DisablePDEV(&device.devobj);
  device.devobj.pdevOEM = nullptr;
  device.enabled = false;
  return hr;
}

HRESULT RenderPlugin::DriverDMS(RenderDevice* device, PVOID buffer, DWORD size, DWORD* needed) {
  return render_ ? render_->DriverDMS(device ? &device->devobj : nullptr, buffer, size, needed) : E_FAIL;
}

HRESULT RenderPlugin::GetPDEVAdjustment(RenderDevice& device, DWORD type, PVOID buffer, DWORD size, BOOL* done) {
  return render_ ? render_->GetPDEVAdjustment(&device.devobj, type, buffer, size, done) : E_FAIL;
}

// A plug-in that hooks no escape gives 0, the same answer as for an escape it does not support.
ULONG RenderPlugin::Escape(RenderDevice& device, ULONG code, ULONG inSize, PVOID in, ULONG outSize, PVOID out) {
  auto escape = reinterpret_cast<EscapeFn>(Hook(INDEX_DrvEscape));
  return escape ? escape(&device.surface, code, inSize, in, outSize, out) : 0;
}

}  // namespace Stand
