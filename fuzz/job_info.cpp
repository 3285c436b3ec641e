// The job-information data the user-interface plug-in hands the render
// plug-in, as the render side reads the job's ".fif" file at StartDoc: read
// whole and deleted, walked record by record by the receiver (the
// serialised job-information block "IJvQ", the settings pairs, the side
// buffers, the accounting and delayed-print records), then every field of
// the block read as the job header reads it. The settings pairs go to the
// render side's device-model manager as a device bound to the sample
// printer holds it (its public and private device mode put back before
// every input), which is then read feature by feature.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "JobInfo.h"
#include "fuzz_device.h"
#include "jobinfo/JobInfo.h"
#include "model/DeviceModel_PlugIn.h"
#include "model/FeatureOnDevmode.h"
#include "storage/Preservation.h"
#include "storage/PrinterDriverSettings.h"

using namespace Rk;

namespace {

QvFuzz::SampleDevice* g_device = nullptr;

std::unordered_set<std::string_view> g_features;
std::vector<std::string> g_names;
// The shortest and longest feature name: a text of another length names none.
size_t g_shortest = 0, g_longest = 0;

// The features whose names stand in the input between NULs, as the settings
// pairs hold them: what the input can have set. The others keep the
// values the device had before it, the same for every input. (Most texts of
// an input are no name: looked up by hash, and only at a name's length.)
void ReadNamedFeatures(Qvpf::CDeviceModelMgrDdm& manager, const uint8_t* data, size_t size, QvFuzz::Digest& digest) {
  std::unordered_set<std::string_view> seen;
  const char* text = reinterpret_cast<const char*>(data);
  for (size_t start = 0; start < size;) {
    const size_t length = strnlen(text + start, size - start);
    const std::string_view name(text + start, length);
    start += length + 1;
    if (length < g_shortest || length > g_longest) continue;
    auto found = g_features.find(name);
    if (found != g_features.end() && seen.insert(*found).second) {
      std::string value;
      digest.AddValue(manager.GetValue(std::string(name), value));
      if (QvFuzz::Digest::On()) {
        digest.AddText(name);
        digest.AddText(value);
      }
    }
  }
}

// The stores of the plug-in's settings that keep their values in buffers of
// their own (all but the device mode's): what an input set there stayed for
// the next, which the device modes put back do not cover. Their bytes as the
// set-up left them, put back before every input.
struct StoreSnapshot {
  Qvpf::CPreservation* store;
  std::vector<BYTE> bytes;
};
std::vector<StoreSnapshot> g_stores;
// Whether each store's feature has read its value from where it is kept
// (a store reads it at its first need): as the set-up left it, put back
// too, so that an input after others reads what an input alone reads.
std::vector<std::pair<Qvpf::CFeatureOnDevmode*, LONG>> g_states;

void SnapshotStores(Qvpf::CDeviceModelMgrDdm& manager) {
  auto* model = dynamic_cast<Qvpf::CDeviceModel_PlugIn*>(manager.GetContainer().GetModel(Qvpf::kModelPlugIn));
  Qvpf::CPrinterDriverSettings* settings = model ? model->GetSettings() : nullptr;
  if (!settings) std::abort();
  for (LONG i = 0; i < Qvpf::kStoreCount; ++i)
    if (Qvpf::CPreservation* store = settings->GetStore(i))
      for (const auto& entry : store->GetFeatures()) g_states.emplace_back(entry.feature, entry.feature->GetValueState());
  for (LONG i = 1; i < Qvpf::kStoreCount; ++i) {
    Qvpf::CPreservation* store = settings->GetStore(i);
    BYTE* buffer = store ? store->Buffer() : nullptr;
    if (buffer && store->GetSize() > 0) g_stores.push_back({store, std::vector<BYTE>(buffer, buffer + store->GetSize())});
  }
}

void RestoreStores() {
  for (StoreSnapshot& s : g_stores) {
    BYTE* buffer = s.store->Buffer();
    if (!buffer || LONG(s.bytes.size()) != s.store->GetSize()) std::abort();
    std::memcpy(buffer, s.bytes.data(), s.bytes.size());
  }
  for (const auto& [feature, state] : g_states) feature->SetValueState(state);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The machine folder in memory: each input is written to a file the
  // loader reads and deletes, and the device's modes put back are rows of
  // the registry's database (on a disk: some 7 % fewer inputs a second).
  QvFuzz::UseMachineFolder(/*inMemory=*/true);
  g_device = QvFuzz::BindSampleDevice(Qvpf::kModuleRender);
  if (FAILED(g_device->manager.GetFeatureList(g_names)) || g_names.empty()) std::abort();
  g_shortest = g_names.front().size();
  for (const std::string& name : g_names) {
    g_features.insert(name);
    g_shortest = std::min(g_shortest, name.size());
    g_longest = std::max(g_longest, name.size());
  }
  SnapshotStores(g_device->manager);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An input is one call into the driver, whose entries check the
  // description against its files once a call.
  Qvpf::CDescriptionCheckScope checkOnce;
  QvFuzz::DropCoreRecords drop;
  g_device->Reset();
  RestoreStores();
  const std::u16string path = QvFuzz::PutFile("drive_c/temp/fuzz.fif", data, size);
  CJobInfoReceiverUni receiver;
  CJobInfoFileLoader loader;
  // No device context: the records that go on as escapes are refused there.
  QvFuzz::Digest digest;
  digest.AddValue(loader.ReadAndDelete(&g_device->manager, &receiver, path.c_str(), nullptr));
  ReadNamedFeatures(g_device->manager, data, size, digest);
  Qvpf::JobInfoBlock* block = receiver.Block();
  digest.AddValue(block->buffer != nullptr);
  if (!block->buffer) return 0;
  WCHAR wide[4096];
  BYTE account[Qvpf::kJobAccountRecordSize];
  for (int field = 0; field <= Qvpf::kJobInfoFieldCount + 1; ++field) {
    digest.AddValue(Qvpf::JobInfo_GetFieldSize(block, field));
    Qvpf::JobInfo_GetString(block, field);
    Qvpf::JobInfo_GetStringW(block, field, wide, sizeof wide);
    WORD value = 0;
    Qvpf::JobInfo_GetInt16(block, field, &value);
    digest.AddValue(value);
    Qvpf::JobInfo_GetUserDetailW(block, field, wide, sizeof wide);
  }
  Qvpf::JobInfo_GetAccountRecord(block, account);
  // Written again as the user-interface side would send it on.
  const DWORD n = Qvpf::JobInfo_SerializedSize(block);
  std::string again(n, '\0');
  Qvpf::JobInfo_Serialize(block, reinterpret_cast<BYTE*>(again.data()), n);
  digest.AddText(again);
  return 0;
}
