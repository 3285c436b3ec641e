// The "SpecialPagesSummary" record as the special-pages tab reads it: the
// record stands in the plug-in's part of the device mode (which an
// application may hand in), the list model loads it through the data
// manager, each entry becomes an element with its option keywords looked up
// by code in the sample's description, the selection and cover options are
// brought in line; then the tab's view of every element and the record
// built again from the list. The manager is the user-interface plug-in's,
// bound to the sample printer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "DataMgr.h"
#include "SPListModel.h"
#include "fuzz_device.h"

using namespace Qvpf;

namespace {

QvFuzz::SampleDevice* g_device = nullptr;
CDataMgr* g_data = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The machine folder in memory: the files an input makes the driver read
  // or write cost no disk.
  QvFuzz::UseMachineFolder(/*inMemory=*/true);
  g_device = QvFuzz::BindSampleDevice(kModuleUserInterface);
  g_data = new CDataMgr;
  g_data->SetDeviceModelMgr(&g_device->manager);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An input is one call into the driver, whose entries check the
  // description against its files once a call.
  Qvpf::CDescriptionCheckScope checkOnce;
  QvFuzz::DropCoreRecords drop;
  // The record's place in the device mode has this size; an input fills
  // its start, the rest stays zero.
  if (size > kSPRecordBufferSize) return -1;
  g_device->Reset();
  std::vector<uint8_t> record(kSPRecordBufferSize, 0);
  if (size) std::memcpy(record.data(), data, size);
  if (FAILED(g_data->SetStoredSetting("SpecialPagesSummary", record.data(), DWORD(record.size())))) std::abort();
  CSP_ListViewDisplayInfo list;
  list.Load(g_data);
  int kind = 0;
  list.GetSelectionKind(kind);
  for (const auto& element : list.Elements()) list.GetExceptionPageRange(*element);
  int built = 0;
  list.BuildRecord(built);
  return 0;
}
