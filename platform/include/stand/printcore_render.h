// A print core's render plug-in, loaded as the host-based core loads it,
// and the core's calls to it: the hook table, device contexts with the
// engine buffers the core hands over, their reset and end.
//
// Loading: the driver's ".ini" names the plug-in under "[OEMFiles]"
// "OEMDriverFile1"; the module's "DllGetClassObject" gives the factory of
// the OEM render class, whose instance is attached to the core
// (PrintCore::Attach, which makes the render side's start-up calls).
#pragma once

#include <memory>
#include <vector>

#include "stand/printcore.h"
#include "win/winddi.h"

namespace Stand {

// One device context: the core's device object over a device mode of its
// own, and the engine buffers with a guard zone behind each.
struct RenderDevice {
  static constexpr size_t kGuard = 64;
  static constexpr BYTE kFill = 0xCD;
  DEVOBJ devobj{};
  std::vector<BYTE> devmode;
  std::vector<BYTE> gdiInfo;  // size asked + kGuard, filled with kFill
  std::vector<BYTE> devInfo;
  ULONG gdiInfoSize = 0;
  ULONG devInfoSize = 0;
  std::vector<HSURF> patterns;
  SURFOBJ surface{};  // dhpdev is &devobj
  HRESULT enableResult = E_FAIL;
  bool enabled = false;

  const GDIINFO& Gdi() const { return *reinterpret_cast<const GDIINFO*>(gdiInfo.data()); }
  const DEVINFO& Dev() const { return *reinterpret_cast<const DEVINFO*>(devInfo.data()); }
  // Bytes of the buffer that the plug-in changed from the fill, counted
  // from its start to the last one changed.
  static size_t Written(const std::vector<BYTE>& buffer);
};

class RenderPlugin {
 public:
  // Null on failure with *hr and *error set as CorePlugin does.
  static std::unique_ptr<RenderPlugin> Load(PrintCore& core, HANDLE printer, HRESULT* hr, DWORD* error);
  ~RenderPlugin();
  RenderPlugin(const RenderPlugin&) = delete;
  RenderPlugin& operator=(const RenderPlugin&) = delete;

  // Disables every device, releases the plug-in and frees the module when
  // it says it can go.
  void Detach();
  bool ModuleFreed() const { return module_ == nullptr; }
  HMODULE Module() const { return module_; }
  IPrintOemUni3* Render() const { return render_; }

  // EnableDriver with the engine's version; the table stays readable.
  HRESULT EnableDriver();
  const DRVENABLEDATA& EnableData() const { return enable_; }
  // The hook of `index` in the table, or null.
  PFN Hook(ULONG index) const;
  HRESULT DisableDriver();

  // EnablePDEV over the core's default device mode (or `devmode`), with
  // engine buffers of the sizes given.
  std::unique_ptr<RenderDevice> EnablePDEV(ULONG gdiInfoSize = sizeof(GDIINFO), ULONG devInfoSize = sizeof(DEVINFO),
                                           const std::vector<BYTE>* devmode = nullptr, ULONG patterns = 0);
  HRESULT ResetPDEV(RenderDevice& oldDevice, RenderDevice& newDevice);
  HRESULT DisablePDEV(RenderDevice& device);
  HRESULT DriverDMS(RenderDevice* device, PVOID buffer, DWORD size, DWORD* needed);
  HRESULT GetPDEVAdjustment(RenderDevice& device, DWORD type, PVOID buffer, DWORD size, BOOL* done);
  // DrvEscape of the hook table on the device's surface.
  ULONG Escape(RenderDevice& device, ULONG code, ULONG inSize, PVOID in, ULONG outSize, PVOID out);

 private:
  RenderPlugin(PrintCore& core, HANDLE printer, HMODULE module);
  PrintCore& core_;
  HANDLE printer_;
  HMODULE module_;
  IPrintOemUni3* render_ = nullptr;
  DRVENABLEDATA enable_{};
  ULONG_PTR nextEngine_ = 0xE000;
};

}  // namespace Stand
