// A device-model manager as binding a device to the sample printer sets it
// up (the host-based core's helper over the sample's core description, the
// description of the printer's driver, fresh device modes), for targets
// whose parser hands settings to the manager. Reset() puts the device modes
// and the core's own record back before every input, so no input sees an
// earlier one's settings.
#pragma once

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "description/DxdLoader.h"
#include "devdata/DeviceModelMgrDdmProduct.h"
#include "devmode/DevmodeHandler.h"
#include "devmode/PrivateDevmode.h"
#include "fuzz_printer.h"
#include "stand/printcore.h"

namespace QvFuzz {

// The stand-in core keeps every SetOptions call for tests to take. Alive for
// one input, this takes them at its end: the process does not grow with each
// input, so libFuzzer does not run it again and scan the whole heap for a
// leak after every one.
struct DropCoreRecords {
  DropCoreRecords() = default;
  DropCoreRecords(const DropCoreRecords&) = delete;
  DropCoreRecords& operator=(const DropCoreRecords&) = delete;
  ~DropCoreRecords() { Stand::TakeSetOptionsCalls(); }
};

struct SampleDevice {
  std::unique_ptr<Stand::PrintCore> core;
  DEVMODEW publicDevmode{};
  std::vector<BYTE> privateDevmode;
  DEVMODEW publicDefault{};
  std::vector<BYTE> privateDefault;
  // The core's own record: the options of the features it maps live there.
  std::vector<BYTE> coreDefault;
  Qvpf::CDeviceModelMgrDdm manager;

  void Reset() {
    publicDevmode = publicDefault;
    std::memcpy(privateDevmode.data(), privateDefault.data(), privateDefault.size());
    std::vector<BYTE>& current = core->CurrentDevmode();
    if (current.size() == coreDefault.size())
      std::memcpy(current.data(), coreDefault.data(), coreDefault.size());
    else
      current = coreDefault;
  }
};

// Made once per process; `module` is the plug-in whose private record the
// manager holds (Qvpf::kModuleRender or Qvpf::kModuleUserInterface).
inline SampleDevice* BindSampleDevice(DWORD module) {
  HANDLE printer = SamplePrinter();
  auto* description = Qvpf::CDXDSingleton::GetInstance()->GetDescription(printer);
  if (!description) std::abort();
  auto* d = new SampleDevice;
  Qvpf::CDevmodeHandler handler(printer, module);
  d->privateDefault.assign(handler.GetSize(), 0);
  Qvpf::WriteFreshHeader(d->privateDefault.data(), DWORD(d->privateDefault.size()), false);
  d->publicDefault.dmSize = sizeof d->publicDefault;
  d->publicDefault.dmFields = DM_PAPERSIZE | DM_ORIENTATION | DM_COPIES;
  d->publicDefault.dmPaperSize = DMPAPER_A4;
  d->publicDefault.dmOrientation = DMORIENT_PORTRAIT;
  d->publicDefault.dmCopies = 1;
  std::string error;
  d->core = Stand::PrintCore::FromFile(Stand::CoreKind::HostBased, std::string(QV_FUZZ_SAMPLE_DIR) + "/qvsample.gpd",
                                       &error);
  if (!d->core) std::abort();
  d->core->SetPrinter(printer, nullptr, u"QV Fuzz");
  void* helper = nullptr;
  if (d->core->Helper()->QueryInterface(IID_IPrintCoreHelperUni, &helper) != S_OK) std::abort();
  d->manager.SetHostBasedCore(static_cast<IPrintCoreHelperUni*>(helper));
  static_cast<IUnknown*>(helper)->Release();
  d->publicDevmode = d->publicDefault;
  d->privateDevmode = d->privateDefault;
  d->manager.SetPublicDevmode(&d->publicDevmode);
  d->manager.SetPrivateDevmode(d->privateDevmode.data());
  d->manager.SetDeviceDescription(description);
  d->manager.SetPrinter(printer);
  if (d->manager.Init(1) != S_OK) std::abort();
  d->manager.LoadSettings(printer, 4, false);
  d->coreDefault = d->core->CurrentDevmode();
  return d;
}

}  // namespace QvFuzz
