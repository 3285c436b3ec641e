// The job-information data the user-interface plug-in hands the render
// plug-in, as the render side reads the job's ".fif" file at StartDoc: read
// whole and deleted, walked record by record by the receiver (the
// serialised job-information block "IJvQ", the settings pairs, the side
// buffers, the accounting and delayed-print records), then every field of
// the block read as the job header reads it. The settings pairs go to the
// render side's device-model manager as a device bound to the sample
// printer holds it (its public and private device mode put back before
// every input), which is then read feature by feature.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "JobInfo.h"
#include "description/DxdLoader.h"
#include "devdata/DeviceModelMgrDdmProduct.h"
#include "devmode/DevmodeHandler.h"
#include "devmode/PrivateDevmode.h"
#include "fuzz_printer.h"
#include "jobinfo/JobInfo.h"
#include "stand/printcore.h"

using namespace Rk;

namespace {

struct Device {
  std::unique_ptr<Stand::PrintCore> core;  // the host-based core over the sample's core description
  DEVMODEW publicDevmode{};
  std::vector<BYTE> privateDevmode;
  Qvpf::CDeviceModelMgrDdm manager;
};
Device* g_device = nullptr;
DEVMODEW g_publicDefault{};
std::vector<BYTE> g_privateDefault;

// The manager as binding a device to the printer sets it up (with the
// host-based core's helper), over a fresh private record.
Device* BindDevice() {
  HANDLE printer = QvFuzz::SamplePrinter();
  auto* description = Qvpf::CDXDSingleton::GetInstance()->GetDescription(printer);
  if (!description) std::abort();
  Qvpf::CDevmodeHandler handler(printer, Qvpf::kModuleRender);
  g_privateDefault.assign(handler.GetSize(), 0);
  Qvpf::WriteFreshHeader(g_privateDefault.data(), DWORD(g_privateDefault.size()), false);
  g_publicDefault.dmSize = sizeof g_publicDefault;
  g_publicDefault.dmFields = DM_PAPERSIZE | DM_ORIENTATION | DM_COPIES;
  g_publicDefault.dmPaperSize = DMPAPER_A4;
  g_publicDefault.dmOrientation = DMORIENT_PORTRAIT;
  g_publicDefault.dmCopies = 1;
  auto* d = new Device;
  std::string error;
  d->core = Stand::PrintCore::FromFile(Stand::CoreKind::HostBased, std::string(QV_FUZZ_SAMPLE_DIR) + "/qvsample.gpd",
                                       &error);
  if (!d->core) std::abort();
  d->core->SetPrinter(printer, nullptr, u"QV Fuzz");
  void* helper = nullptr;
  if (d->core->Helper()->QueryInterface(IID_IPrintCoreHelperUni, &helper) != S_OK) std::abort();
  d->manager.SetHostBasedCore(static_cast<IPrintCoreHelperUni*>(helper));
  static_cast<IUnknown*>(helper)->Release();
  d->publicDevmode = g_publicDefault;
  d->privateDevmode = g_privateDefault;
  d->manager.SetPublicDevmode(&d->publicDevmode);
  d->manager.SetPrivateDevmode(d->privateDevmode.data());
  d->manager.SetDeviceDescription(description);
  d->manager.SetPrinter(printer);
  if (d->manager.Init(1) != S_OK) std::abort();
  d->manager.LoadSettings(printer, 4, false);
  return d;
}

void ReadEveryFeature(Qvpf::CDeviceModelMgrDdm& manager) {
  std::vector<std::string> names;
  if (FAILED(manager.GetFeatureList(names))) return;
  std::string value;
  for (const std::string& name : names) manager.GetValue(name, value);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  QvFuzz::UseMachineFolder();
  g_device = BindDevice();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  g_device->publicDevmode = g_publicDefault;
  std::memcpy(g_device->privateDevmode.data(), g_privateDefault.data(), g_privateDefault.size());
  const std::u16string path = QvFuzz::PutFile("drive_c/temp/fuzz.fif", data, size);
  CJobInfoReceiverUni receiver;
  CJobInfoFileLoader loader;
  // No device context: the records that go on as escapes are refused there.
  loader.ReadAndDelete(&g_device->manager, &receiver, path.c_str(), nullptr);
  ReadEveryFeature(g_device->manager);
  Qvpf::JobInfoBlock* block = receiver.Block();
  if (!block->buffer) return 0;
  WCHAR wide[4096];
  BYTE account[Qvpf::kJobAccountRecordSize];
  for (int field = 0; field <= Qvpf::kJobInfoFieldCount + 1; ++field) {
    Qvpf::JobInfo_GetFieldSize(block, field);
    Qvpf::JobInfo_GetString(block, field);
    Qvpf::JobInfo_GetStringW(block, field, wide, sizeof wide);
    WORD value = 0;
    Qvpf::JobInfo_GetInt16(block, field, &value);
    Qvpf::JobInfo_GetUserDetailW(block, field, wide, sizeof wide);
  }
  Qvpf::JobInfo_GetAccountRecord(block, account);
  // Written again as the user-interface side would send it on.
  const DWORD n = Qvpf::JobInfo_SerializedSize(block);
  std::string again(n, '\0');
  Qvpf::JobInfo_Serialize(block, reinterpret_cast<BYTE*>(again.data()), n);
  return 0;
}
