// The printer's per-user registry key as the driver reads its stored
// settings back from it: the document, printer and pop-up settings
// ("UserInfo", "NonDev"), the device settings ("DriverSettings\Device
// Options", "...\DeviceCommunication" and their "UpdateTime" stamps, which
// decide whether the user's copy wins over the printer's) and a favourite's
// copy of the device-mode and non-device values ("Favorite\<hex name>"). The
// plug-in's settings over the sample's description, made once, load each
// settings kind that reads the user's key (0, 2 and the favourite load 5;
// of each, the stores that read the key), then each value of the stores
// that read it that the input names is read (each marked unread first, so it
// comes from the input, not from the input before).
//
// Input: the key's values (fuzz/user_key.h). Seeds: the product's own save
// of each kind (QV_FUZZ_MAKE_SEEDS=<folder> writes them at start-up) and a
// few damaged ones.
#include <cstdint>
#include <cstring>
#include <set>
#include <unordered_set>
#include <utility>
#include <string>
#include <vector>

#include "description/DxdLoader.h"
#include "devmode/DevmodeHandler.h"
#include "devmode/PrivateDevmode.h"
#include "fuzz_printer.h"
#include "model/DeviceModel_PlugIn.h"
#include "storage/CurrentUserRegAccess.h"
#include "storage/PrinterDriverSettings.h"
#include "user_key.h"

using namespace Qvpf;

namespace {

HANDLE g_printer = nullptr;
std::u16string g_key;
std::unique_ptr<CDeviceModel_PlugIn> g_model;
std::vector<BYTE> g_record;
CPrinterDriverSettings* g_settings = nullptr;
// The favourite whose copy the favourite load reads.
constexpr char kFavorite[] = "Fuzz";

// The stores a load of the kind points at the user's key, with their
// features.
struct StoreFeatures {
  LONG store;
  std::vector<std::string> names;
};
std::vector<StoreFeatures> g_stores;
constexpr LONG kKinds[] = {0, 2, 5};

bool ReadsUserKey(LONG store, LONG kind) {
  const LONG target = GetLoadTarget(store, kind);
  return target == kTargetUser || target == kTargetFavorite || target == kTargetDeviceSettings;
}

// What the input names: a value it does not store reads as the printer's or
// the description's, the same for every input.
std::unordered_set<std::string> g_named;

// The stores whose load only points them at a place (the kind is not read)
// and whose values nothing of another store's load changes: a second kind
// that points one at the same place reads the same values again.
bool SameForEveryKind(LONG store) {
  return store == kStoreDocProp || store == kStorePrinterProperty || store == kStorePopup;
}

// Every store's values as the set-up's loads left them, put back before each
// input: a value an input's load refuses leaves the one before it in its
// store, which the next input would otherwise read where its own is refused.
struct StoreBytes {
  BYTE* at;
  std::vector<BYTE> bytes;
};
std::vector<StoreBytes> g_setUp;

// What the input's values read as (QV_FUZZ_INPUT_DIGEST).
QvFuzz::InputDigest* g_digest = nullptr;

// What an input has read of such a store, by place.
std::set<std::pair<LONG, LONG>> g_read;

bool ReadBefore(LONG store, LONG kind) {
  return SameForEveryKind(store) && g_read.count({store, GetLoadTarget(store, kind)});
}

// Loads of the kind of only the stores that read the user's key: the others
// (the device mode, printer data) read what they read for every input. The
// names they pass on (the favourite's name, the document-property file) are
// the same for every input too: the set-up's whole loads passed them.
void ReadAll(LONG kind) {
  for (const StoreFeatures& s : g_stores) {
    if (!ReadsUserKey(s.store, kind) || ReadBefore(s.store, kind)) continue;
    CPreservation* store = g_settings->GetStore(s.store);
    if (s.store >= kStoreDeviceOptions) store->SetSettingsKind(kind);
    store->Load(g_printer, GetLoadTarget(s.store, kind), kind);
  }
  for (const StoreFeatures& s : g_stores) {
    if (!ReadsUserKey(s.store, kind) || ReadBefore(s.store, kind)) continue;
    if (SameForEveryKind(s.store)) g_read.insert({s.store, GetLoadTarget(s.store, kind)});
    CPreservation* store = g_settings->GetStore(s.store);
    store->InvalidateValues();
    for (const std::string& name : s.names) {
      if (!g_named.count(name)) continue;
      std::string value;
      const HRESULT read = store->GetValue(nullptr, name, value);
      g_digest->AddNumber(uint64_t(read));
      g_digest->AddText(value);
    }
  }
}

// The seeds: what the driver writes for each kind, from its defaults and
// from values changed the way a user would.
void MakeSeeds() {
  if (!std::getenv("QV_FUZZ_MAKE_SEEDS")) return;
  QvFuzz::ClearUserKey(g_key);
  for (LONG kind : kKinds) g_settings->SaveSettings(g_printer, kind);
  // One seed a key the saves wrote: smaller inputs run faster.
  std::vector<std::u16string> keys;
  CCurrentUserRegAccess(g_key).EnumSubKeys(keys);
  for (const std::u16string& k : keys) {
    std::vector<std::u16string> below;
    CCurrentUserRegAccess(g_key + u"\\" + k).EnumSubKeys(below);
    if (below.empty()) below.push_back(u"");
    for (const std::u16string& b : below) {
      const std::u16string sub = b.empty() ? k : k + u"\\" + b;
      std::string bytes;
      QvFuzz::DumpUserKey(g_key, sub, bytes);
      std::string name = "saved-defaults-" + WideToUtf8(sub);
      for (char& c : name)
        if (c == '\\') c = '-';
      QvFuzz::WriteSeed(name.c_str(), bytes);
    }
  }
  std::string bytes;
  // Every numeric value one higher, every text a different text.
  QvFuzz::ClearUserKey(g_key);
  for (const StoreFeatures& s : g_stores)
    for (const std::string& name : s.names) {
      std::string value;
      CPreservation* store = g_settings->GetStore(s.store);
      if (FAILED(store->GetValue(nullptr, name, value))) continue;
      const bool number = !value.empty() && value.find_first_not_of("0123456789") == std::string::npos;
      store->SetValue(nullptr, name, number ? std::to_string(std::stoul(value.substr(0, 9)) + 1) : "User " + name);
    }
  for (LONG kind : kKinds) g_settings->SaveSettings(g_printer, kind);
  bytes.clear();
  QvFuzz::DumpUserKey(g_key, u"", bytes);
  QvFuzz::WriteSeed("saved-changed", bytes);
  // The saves wrote printer data too: a run that made seeds fuzzes nothing.
  std::exit(0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The input's rows are written in the machine folder's registry.
  QvFuzz::UseMachineFolder(/*inMemory=*/true);
  g_printer = QvFuzz::SamplePrinter();
  auto* description = CDXDSingleton::GetInstance()->GetDescription(g_printer);
  if (!description || !GetPrinterUserKeyPath(g_printer, g_key) || !EnsurePrinterUserKey(g_printer, g_key))
    std::abort();
  CDevmodeHandler handler(g_printer, kModuleUserInterface);
  g_record.assign(handler.GetSize(), 0);
  WriteFreshHeader(g_record.data(), DWORD(g_record.size()), false);
  g_model = std::make_unique<CDeviceModel_PlugIn>(description, g_record.data(), g_printer);
  g_settings = g_model->GetSettings();
  if (FAILED(g_settings->GetStore(kStoreTemp)->SetValue(nullptr, "SettingName", kFavorite))) std::abort();
  for (LONG store = 0; store < kStoreCount; ++store) {
    bool reads = false;
    for (LONG kind : kKinds) reads = reads || ReadsUserKey(store, kind);
    if (!reads) continue;
    StoreFeatures s{store, {}};
    for (const auto& [name, feature] : g_settings->GetStore(store)->GetFeatures()) s.names.push_back(name);
    if (!s.names.empty()) g_stores.push_back(std::move(s));
  }
  if (g_stores.empty()) std::abort();
  MakeSeeds();
  QvFuzz::ClearUserKey(g_key);
  for (LONG kind : kKinds) g_settings->LoadSettings(g_printer, kind);
  for (LONG store = 0; store < kStoreCount; ++store) {
    CPreservation* p = g_settings->GetStore(store);
    if (BYTE* at = p ? p->Buffer() : nullptr; at && p->GetSize() > 0)
      g_setUp.push_back({at, std::vector<BYTE>(at, at + p->GetSize())});
  }
  QvFuzz::InputDigest::SetUp(g_key);
  // No input touches the description's files nor the printer's identity
  // (its per-user key path), so checking them before each input found the
  // same every time: the process keeps one scope open, and the check made
  // here holds for every input.
  static Qvpf::CDescriptionCheckScope checkedOnce;
  if (!CDXDSingleton::GetInstance()->GetDescription(g_printer)) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return -1;
  for (const StoreBytes& s : g_setUp) std::memcpy(s.at, s.bytes.data(), s.bytes.size());
  QvFuzz::InputDigest digest;
  g_digest = &digest;
  {
    // Only this input's values: the key's marker stays, as the driver made it.
    QvFuzz::InputScope scope;
    QvFuzz::PutUserKeyInput(g_key, data, size, &g_named);
    for (LONG kind : kKinds) ReadAll(kind);
  }
  // Emptied within the input: names kept to the next would make every input
  // look to libFuzzer like a leak, run again and the heap scanned.
  std::unordered_set<std::string>().swap(g_named);
  g_read.clear();
  digest.Finish(g_key);
  return 0;
}
