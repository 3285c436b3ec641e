// A favourite's export file as the edit dialog's import reads it: the
// file's model and customisation checked against the printer, then its
// name, comment and settings read through the private-profile calls; the
// settings then go to the device-model manager as the import's check of
// them sets them for a moment and puts the live ones back. The manager is
// the user-interface plug-in's, bound to the sample printer.
#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "DataMgr.h"
#include "FavoriteFile.h"
#include "fuzz_device.h"

using namespace Qvpf;

namespace {

QvFuzz::SampleDevice* g_device = nullptr;
CDataMgr* g_data = nullptr;
// The manager's features, in its order: the same for every input, and
// listing them cost a tenth of one.
std::vector<std::string> g_features;
// Each feature's place in that order: an input's few settings are put in
// it, where looking every feature up among them cost a tenth of an input.
std::unordered_map<std::string, size_t> g_order;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The machine folder in memory: the files an input makes the driver read
  // or write cost no disk.
  QvFuzz::UseMachineFolder(/*inMemory=*/true);
  g_device = QvFuzz::BindSampleDevice(kModuleUserInterface);
  g_data = new CDataMgr;
  g_data->SetDeviceModelMgr(&g_device->manager);
  if (FAILED(g_data->EnumFeatures(g_features)) || g_features.empty()) std::abort();
  for (size_t i = 0; i < g_features.size(); ++i) g_order.emplace(g_features[i], i);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An input is one call into the driver, whose entries check the
  // description against its files once a call.
  Qvpf::CDescriptionCheckScope checkOnce;
  QvFuzz::DropCoreRecords drop;
  // The profile reader keeps what it parsed of the file by its path.
  QvFuzz::ForgetMemos forget("files.profiles");
  // The open-file dialog takes any file; the profile reader reads it whole.
  if (size > (size_t(1) << 20)) return -1;
  g_device->Reset();
  const std::u16string path = QvFuzz::PutFile("drive_c/fav/fuzz.zqr", data, size);
  CFavoriteINIFileInfo file(path, g_data);
  FavoriteEntry entry;
  QvFuzz::Digest digest;
  // Both are always asked, so a file of another model is read too.
  const bool model = file.CheckFavoriteFileModel();
  const bool read = file.ReadFavoriteFile(entry);
  digest.AddValue(model);
  digest.AddValue(read);
  if (!read && !model) return 0;
  if (QvFuzz::Digest::On()) {
    digest.AddText(entry.name);
    digest.AddText(entry.comment);
    for (const auto& [f, v] : entry.settings) {
      digest.AddText(f);
      digest.AddText(v);
    }
  }
  // The file's settings of the manager's features, in the manager's order.
  std::vector<std::pair<size_t, const std::pair<const std::string, std::u16string>*>> known;
  for (const auto& setting : entry.settings)
    if (auto at = g_order.find(setting.first); at != g_order.end()) known.emplace_back(at->second, &setting);
  std::sort(known.begin(), known.end());
  std::vector<std::pair<std::string, std::u16string>> live;
  for (const auto& [order, setting] : known) {
    const std::string& f = setting->first;
    std::u16string current;
    g_data->GetSettingW(f, current);
    live.emplace_back(f, current);
    g_data->SetSettingW(f, setting->second);
    // What the live setting was, and what the input's value made of it.
    if (QvFuzz::Digest::On()) {
      std::u16string set;
      g_data->GetSettingW(f, set);
      digest.AddText(current);
      digest.AddText(set);
    }
  }
  for (auto it = live.rbegin(); it != live.rend(); ++it) g_data->SetSettingW(it->first, it->second);
  return 0;
}
