// The favourites a user keeps in the registry ("<printer's per-user key>\
// Favorite": "DriverVersion", one subkey a favourite named by its name in
// hex, "Order", "Comment" and the stored settings) as the user-interface
// side reads them back: the store's set-up (the upgrade of a key of another
// version, the defaults put in a key without one), the edit dialog's list
// (names by "Order", comments), then each favourite recalled as the
// favourites box applies one: its stored settings read (sealed values
// opened) and set on the live settings, which are put back afterwards; and
// the first user favourite renamed as the dialog's OK does, every value
// kept (an input that loses one aborts; the scope's rollback undoes it). The
// manager is the user-interface plug-in's, bound to the sample printer.
//
// Input: the printer key's values (fuzz/user_key.h). Seeds: the key as the
// product writes it (QV_FUZZ_MAKE_SEEDS=<folder> writes them at start-up)
// and a few damaged ones.
#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "DataMgr.h"
#include "FavoriteCache.h"
#include "FavoriteStore.h"
#include "description/DxdLoader.h"
#include "fuzz_device.h"
#include "storage/CurrentUserRegAccess.h"
#include "user_key.h"
#include "util/StringUtil.h"

using namespace Qvpf;

namespace {

QvFuzz::SampleDevice* g_device = nullptr;
CDataMgr* g_data = nullptr;
std::u16string g_key;

// The favourites the product stores: its defaults, then a user's own with a
// comment and a few settings of other values than the live ones.
void MakeSeeds() {
  if (!std::getenv("QV_FUZZ_MAKE_SEEDS")) return;
  QvFuzz::ClearUserKey(g_key);
  std::string bytes;
  {
    CUICmd_Favorite store(g_data);
    QvFuzz::DumpUserKey(g_key, u"", bytes);
    QvFuzz::WriteSeed("defaults", bytes);
    const std::u16string name = u"My A5 \u00e9t\u00e9";
    store.AddFavorite(name);
    store.SetComment(name, u"Both sides\r\nof A5");
    int changed = 0;
    for (const std::string& f : store.GetFeatureList()) {
      std::vector<std::string> options;
      if (FAILED(g_data->EnumOptions(f, options, 0)) || options.size() < 2) continue;
      std::u16string now;
      g_data->GetSettingW(f, now);
      for (const std::string& o : options)
        if (Utf8ToWide(o) != now) {
          store.SetValue(name, f, Utf8ToWide(o));
          break;
        }
      if (++changed == 12) break;
    }
    store.AddFavorite(u"Second");
    store.SetComment(u"Second", u"x");
  }
  bytes.clear();
  QvFuzz::DumpUserKey(g_key, u"", bytes);
  QvFuzz::WriteSeed("user-favorites", bytes);
  std::exit(0);
}

// A favourite's value names, sorted; the subkey's default value aside.
std::vector<std::u16string> ValueNames(CUICmd_Favorite& store, const std::u16string& name) {
  std::vector<std::u16string> names;
  CCurrentUserRegAccess(store.KeyPath() + u"\\" + WideToHexString(name)).EnumValueNames(names);
  names.erase(std::remove(names.begin(), names.end(), std::u16string()), names.end());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The input's rows are written in the machine folder's registry.
  QvFuzz::UseMachineFolder(/*inMemory=*/true);
  g_device = QvFuzz::BindSampleDevice(kModuleUserInterface);
  g_data = new CDataMgr;
  g_data->SetDeviceModelMgr(&g_device->manager);
  HANDLE printer = QvFuzz::SamplePrinter();
  if (!GetPrinterUserKeyPath(printer, g_key) || !EnsurePrinterUserKey(printer, g_key)) std::abort();
  // The favourite list is filled once per process, by the first store.
  { CUICmd_Favorite first(g_data); }
  MakeSeeds();
  QvFuzz::ClearUserKey(g_key);
  QvFuzz::InputDigest::SetUp(g_key);
  // No input touches the description's files nor the printer's identity
  // (its per-user key path), so checking them before each input found the
  // same every time: the process keeps one scope open, and the check made
  // here holds for every input.
  static Qvpf::CDescriptionCheckScope checkedOnce;
  if (!CDXDSingleton::GetInstance()->GetDescription(QvFuzz::SamplePrinter())) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return -1;
  g_device->Reset();
  QvFuzz::InputDigest digest;
  {
    QvFuzz::InputScope scope;
    QvFuzz::PutUserKeyInput(g_key, data, size);
    CFavoriteDataCache cache(g_data);
    CUICmd_Favorite& store = cache.Store();
    // More would only repeat the work: each is recalled the same way.
    size_t recalled = 0;
    for (const auto& entry : cache.Entries()) {
      if (++recalled > 4) break;
      const std::u16string& name = entry->name;
      digest.AddText(name);
      digest.AddText(entry->comment);
      digest.AddNumber(store.IsDefaultFavorite(name));
      FeatureList features;
      store.GetStoredFeatures(name, features);
      std::vector<std::pair<std::string, std::u16string>> live;
      for (const std::string& f : features) {
        std::u16string value;
        bool usedDefault = false;
        if (!store.GetFavoriteValue(name, f, value, usedDefault)) continue;
        digest.AddText(f);
        digest.AddText(value);
        std::u16string current;
        g_data->GetSettingW(f, current);
        live.emplace_back(f, current);
        g_data->SetSettingW(f, value);
      }
      for (auto it = live.rbegin(); it != live.rend(); ++it) g_data->SetSettingW(it->first, it->second);
    }
    // The edit dialog's OK renames a favourite (through a temporary name):
    // the renamed one holds every value the old one held, or the rename
    // fails and the old one stays. Its second step, from the temporary name
    // on, is the same call again: the scope's rollback puts the name back.
    for (const auto& entry : cache.Entries()) {
      const std::u16string& name = entry->name;
      const std::u16string temporary = name + u"~";
      if (store.IsDefaultFavorite(name) || store.ExistsInRegistry(temporary)) continue;
      const std::vector<std::u16string> before = ValueNames(store, name);
      // A favourite without a place gets one ("Order"): only a value gone is lost.
      auto keeps = [&](const std::u16string& n) {
        const std::vector<std::u16string> now = ValueNames(store, n);
        return std::includes(now.begin(), now.end(), before.begin(), before.end());
      };
      const bool renamed = store.Rename(name, temporary);
      digest.AddNumber(renamed);
      if (renamed) {
        if (!keeps(temporary)) std::abort();
      } else if (store.ExistsInRegistry(name) && !keeps(name)) {
        std::abort();
      }
      break;
    }
    // The stand-in core keeps every SetOptions call for tests to take: taken
    // here, the process does not grow with each input (nor does libFuzzer
    // then check it for a leak after every one).
    Stand::TakeSetOptionsCalls();
  }
  digest.Finish(g_key);
  return 0;
}
