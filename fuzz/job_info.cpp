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
#include "fuzz_device.h"
#include "jobinfo/JobInfo.h"

using namespace Rk;

namespace {

QvFuzz::SampleDevice* g_device = nullptr;

void ReadEveryFeature(Qvpf::CDeviceModelMgrDdm& manager) {
  std::vector<std::string> names;
  if (FAILED(manager.GetFeatureList(names))) return;
  std::string value;
  for (const std::string& name : names) manager.GetValue(name, value);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  QvFuzz::UseMachineFolder();
  g_device = QvFuzz::BindSampleDevice(Qvpf::kModuleRender);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  g_device->Reset();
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
