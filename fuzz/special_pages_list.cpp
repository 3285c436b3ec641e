// The "SpecialPagesSummary" record as the special-pages tab reads it: the
// record stands in the plug-in's part of the device mode (which an
// application may hand in), the list model loads it through the data
// manager, each entry becomes an element with its option keywords looked up
// by code in the sample's description, the selection and cover options are
// brought in line; then the tab's view of every element and the record
// built again from the list. The manager is the user-interface plug-in's,
// bound to the sample printer.
#include <algorithm>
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
// Where the record lies in the plug-in's part of the device mode: an input
// is put there as an application's device mode brings it, instead of
// through the manager, whose set spelt it out in hex and read it back (a
// third of an input).
size_t g_recordAt = 0;

// The record the manager answers, or empty.
std::vector<uint8_t> StoredRecord() {
  std::vector<uint8_t> out(kSPRecordBufferSize);
  DWORD size = DWORD(out.size());
  if (FAILED(g_data->GetStoredSetting("SpecialPagesSummary", out.data(), &size))) out.clear();
  out.resize(std::min<size_t>(out.size(), size));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The machine folder in memory: the files an input makes the driver read
  // or write cost no disk.
  QvFuzz::UseMachineFolder(/*inMemory=*/true);
  g_device = QvFuzz::BindSampleDevice(kModuleUserInterface);
  g_data = new CDataMgr;
  g_data->SetDeviceModelMgr(&g_device->manager);
  // Found by a record set through the manager; then a record put there by
  // hand must read back as itself.
  std::vector<uint8_t> mark(kSPRecordBufferSize);
  for (size_t i = 0; i < mark.size(); ++i) mark[i] = uint8_t(i * 7 + 3 + i / 251);
  if (FAILED(g_data->SetStoredSetting("SpecialPagesSummary", mark.data(), DWORD(mark.size())))) std::abort();
  std::vector<BYTE>& devmode = g_device->privateDevmode;
  auto found = std::search(devmode.begin(), devmode.end(), mark.begin(), mark.end());
  if (found == devmode.end()) std::abort();
  g_recordAt = size_t(found - devmode.begin());
  g_device->Reset();
  for (size_t i = 0; i < mark.size(); ++i) mark[i] = uint8_t(255 - i * 5);
  std::memcpy(devmode.data() + g_recordAt, mark.data(), mark.size());
  if (StoredRecord() != mark) std::abort();
  g_device->Reset();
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
  BYTE* record = g_device->privateDevmode.data() + g_recordAt;
  std::memset(record, 0, kSPRecordBufferSize);
  if (size) std::memcpy(record, data, size);
  CSP_ListViewDisplayInfo list;
  list.Load(g_data);
  int kind = 0;
  list.GetSelectionKind(kind);
  for (const auto& element : list.Elements()) list.GetExceptionPageRange(*element);
  int built = 0;
  list.BuildRecord(built);
  return 0;
}
