/*
 * Keeps the named features of a driver over three device models and sends each read or write of a
 * setting to the feature of that name. Where no feature has the name and the core is not
 * host-based, the text calls go to the core model instead. Init builds the models, then the name
 * lists, then the feature objects; once names exist, Init and Rebind only attach the current
 * helpers and device modes. Plug-in features sit in slots parallel to the facts read from the
 * description and can be made as late as their first lookup, while the others sit in a hashed map.
 */
#include "model/DeviceModelMgr.h"

#include <cstdio>
#include <cstring>

#include "constraints/ICstHandler.h"
#include "devmode/Customize.h"
#include "devmode/DmEmulation.h"
#include "model/CoreKind.h"
#include "model/DeviceModel_PlugIn.h"
#include "model/ModelText.h"
#include "storage/PrinterDriverSettings.h"
#include "storage/SglInfo.h"
#include "util/PrinterUtil.h"

namespace Qvpf {

// Closes the emulation handle with the manager; the handle may be none.
struct CDeviceModelMgr::EmulationHolder {
  explicit EmulationHolder(DmeHandle* h) : handle(h) {}
  ~EmulationHolder() { DmeClose(&handle); }
  DmeHandle* handle;
};

CDeviceModelMgr::CDeviceModelMgr() = default;

// The features were made with pointers to this manager and its container, so they go first and the
// models last.
CDeviceModelMgr::~CDeviceModelMgr() {
  ClearFeatures();
  cstHandler_.reset();
  sglInfo_.reset();
  emulation_.reset();
  container_.Clear();
}

void CDeviceModelMgr::ClearFeatures() {
  // The map goes whole, buckets too, so that its arena can be given back: a
  // manager set up again after a failure would otherwise grow it each time.
  FeatureMap(FeatureMap::allocator_type(&featureArena_)).swap(features_);
  // Must follow the swap: the old map dies at the end of that statement, and its nodes live in
  // this arena.
  featureArena_.release();
  // Slots point into the list that facts_ owns, so they go before it. FindPlugInSlot also relies
  // on empty slots whenever facts_ is null.
  plugInSlots_.clear();
  facts_.reset();
  otherOrder_.clear();
  otherNames_.clear();
  specialNames_.clear();
  featureNames_.clear();
  plugInFactIndex_.clear();
  coreOnlyNames_.clear();
  plugInFeatureCount_ = 0;
  deviceOptionKinds_.clear();
  deviceOptionKindsOf_ = nullptr;
}

// ---- binding ----

void CDeviceModelMgr::RebindModels() {
  if (psHelper_) container_.RebindPostScriptModel(psHelper_);
  if (uniHelper_) container_.RebindHostBasedModel(uniHelper_);
  container_.RebindPublicModel(publicDevmode_);
  container_.RebindPlugInModel(privateDevmode_);
  // A manager first made without a public device mode gets its public
  // pseudo-features ("dmPaperSize", ...) once the model exists, or a shared
  // form could never be written into the device mode.
  CreatePublicFeatures();
}

HRESULT CDeviceModelMgr::Init(BYTE flag) {
  // Stays false until the work is done. While features are being made UsesCoreFallback is
  // therefore false, and reading an unknown name fails instead of reaching the core. A failed Init
  // leaves it false too.
  initialized_ = false;
  initFlag_ = flag;
  // Names present mean that an earlier build succeeded, so the feature objects are kept and only
  // the pointers beneath them change.
  if (!featureNames_.empty()) {
    RebindModels();
    initialized_ = true;
    return S_OK;
  }

  // Drops models left by a failed Init. The Create methods keep an existing model, which would go
  // on using the old helper.
  container_.Clear();
  if (publicDevmode_) container_.CreatePublicModel(publicDevmode_);
  if (psHelper_) {
    container_.CreatePostScriptModel(psHelper_);
    SetCoreKind(kCoreKindPostScript);
  }
  if (uniHelper_) {
    container_.CreateHostBasedModel(uniHelper_);
    SetCoreKind(kCoreKindHostBased);
  }
  // The result can be ignored: without a plug-in model CreateFeatures fails, and Init with it.
  if (description_) container_.CreatePlugInModel(description_, privateDevmode_, printer_);

  CDriverCustomizeInfo customization(this, nullptr, printer_);
  // Needed before CreateFeatures, which decides by this flag whether every plug-in feature is made
  // at once.
  customizedDriver_ = customization.IsCustomizedDriver(nullptr);

  HRESULT hr = E_FAIL;
  try {
    hr = CreateFeatures();
  } catch (...) {
    // A core that faults while listing its features leaves no manager behind.
    hr = E_FAIL;
  }
  if (hr != S_OK) {
    // Names left over from a partial build would send the next Init down the rebind path with an
    // incomplete set of features.
    ClearFeatures();
    return E_FAIL;
  }

  if (!sglInfo_) sglInfo_ = std::make_unique<CSglInfo>(this);
  if (!emulation_) {
    const std::u16string cfg = GetDependentFileByExtension(GetPrinter(), u".cfg");
    emulation_ = std::make_unique<EmulationHolder>(DmeOpen(cfg.empty() ? nullptr : cfg.c_str()));
  }
  initialized_ = true;
  return S_OK;
}

// Attaches the current pointers to a manager that Init has already built. It never builds one
// itself: without feature names it fails and leaves the manager uninitialised.
HRESULT CDeviceModelMgr::Rebind(BYTE flag) {
  initialized_ = false;
  initFlag_ = flag;
  if (featureNames_.empty()) return E_FAIL;
  RebindModels();
  initialized_ = true;
  return S_OK;
}

bool CDeviceModelMgr::IsDevmodeEmulationOn() {
  std::string value;
  // The result is not checked because a failed read leaves the text empty, which differs from
  // "Off". A missing feature thus leaves the decision to the emulation handle.
  GetValue(std::string("DevmodeEmulation"), value);
  return value != "Off" && emulation_ && emulation_->handle && emulation_->handle->formDbMode == 1;
}

// ---- the feature map ----

HRESULT CDeviceModelMgr::CreateFeatures() {
  CDeviceModel* plugIn = container_.GetModel(kModelPlugIn);
  CDeviceModel* core = CoreModel();
  if (!plugIn || !core) return E_FAIL;

  const std::shared_ptr<const PlugInFeatureFacts> facts = ReadPlugInFeatureFacts(*plugIn);
  if (!facts) return E_FAIL;
  PCSTR* coreNames = nullptr;
  DWORD coreCount = 0;
  if (core->EnumFeatures(&coreNames, &coreCount) != S_OK) return E_FAIL;
  // An answer without an array counts as no features; the base model, for one, returns S_OK and
  // sets nothing.
  if (!coreNames) coreCount = 0;

  std::vector<std::string> mapped;
  std::vector<const PlugInFeatureFact*> kept;
  MapKeywordFeatures(facts->list, coreNames, coreCount, mapped, kept);
  CollectCoreFeatureNames(coreNames, coreCount, mapped);
  // CreatePlugInFeatures finds each slot by its fact's position in this list, so the facts must be
  // in place before it runs.
  facts_ = facts;
  CreatePlugInFeatures(kept);
  CreateCoreFeatures();
  CreatePublicFeatures();
  InsertFeature("OSType", std::make_unique<CFeature_OSType>(this, &container_));
  InsertFeature("CPUType", std::make_unique<CFeature_CPUType>(this, &container_));
  InsertFeature("PluginType", std::make_unique<CFeature_PluginType>(this, &container_));
  return S_OK;
}

// Chooses the plug-in features that apply to this core. With core features "PageSize" and
// "Duplex", a fact mapped to "Duplex" is kept and "Duplex" goes into mapped, so the core's own
// entry is not listed again. A fact mapped to "Staple" is dropped, and one without a map is kept
// unchecked.
void CDeviceModelMgr::MapKeywordFeatures(const std::vector<PlugInFeatureFact>& facts, PCSTR* coreNames,
                                         DWORD coreCount, std::vector<std::string>& mapped,
                                         std::vector<const PlugInFeatureFact*>& kept) {
  kept.reserve(facts.size());
  for (const PlugInFeatureFact& fact : facts) {
    if (fact.mapAnswered) {
      bool found = false;
      for (DWORD i = 0; i < coreCount && !found; ++i) found = coreNames[i] && fact.mapText == coreNames[i];
      // A map onto a feature this core does not have drops the feature.
      if (!found) continue;
      mapped.push_back(fact.mapText);
    }
    featureNames_.push_back(fact.name);
    // Position in the full fact list, parallel to featureNames_. If the second of three facts is
    // dropped, the indexes are 0 and 2.
    plugInFactIndex_.push_back(static_cast<uint32_t>(&fact - facts.data()));
    kept.push_back(&fact);
  }
}

void CDeviceModelMgr::CollectCoreFeatureNames(PCSTR* coreNames, DWORD coreCount,
                                              const std::vector<std::string>& mapped) {
  // Taken before the core names are appended, so it marks the border in featureNames_. With 12
  // plug-in names the core names start at index 12.
  plugInFeatureCount_ = static_cast<DWORD>(featureNames_.size());
  coreOnlyNames_.clear();
  for (DWORD i = 0; i < coreCount; ++i) {
    PCSTR name = coreNames[i];
    // Names skipped here get no core feature object. If no other feature has such a name, the text
    // get and set calls can still reach the core with it through the fallback.
    if (!name || name[0] == '%' || std::strcmp(name, "RESDLL") == 0) continue;
    bool isMapped = false;
    for (const std::string& m : mapped) isMapped = isMapped || m == name;
    if (!isMapped) coreOnlyNames_.push_back(name);
  }
  // The vector no longer grows: the pointers into it stay valid.
  for (const std::string& name : coreOnlyNames_) featureNames_.push_back(name.c_str());
}

// Gives each kept fact the slot at its own index and makes only the features that cannot wait. The
// pointers passed in must point into facts_->list, since the index is their distance from its
// start. Slots of dropped facts keep a null fact, which hides them from lookup.
void CDeviceModelMgr::CreatePlugInFeatures(const std::vector<const PlugInFeatureFact*>& facts) {
  plugInSlots_.clear();
  if (!facts_) return;
  plugInSlots_.resize(facts_->list.size());
  // All slots are filled before the first feature is made, so a lookup during that work already
  // finds the other kept features.
  for (const PlugInFeatureFact* fact : facts) plugInSlots_[fact - facts_->list.data()].fact = fact;
  for (const PlugInFeatureFact* fact : facts) {
    // A customised driver's features read their customisation when made:
    // all of them are made now, as the special ones are.
    if (!fact->maybeSpecial && !customizedDriver_) continue;
    PlugInSlot& slot = plugInSlots_[fact - facts_->list.data()];
    bool special = false;
    // creating_ names the fact in work. The destructor clears it even when making the feature
    // throws, which Init catches and survives.
    struct Creating {
      const PlugInFeatureFact*& at;
      ~Creating() { at = nullptr; }
    } creating{creating_ = fact};
    std::unique_ptr<CFeature> feature = CreatePlugInFeature(fact->name, fact->node, special);
    if (!feature) {
      slot.fact = nullptr;
      continue;
    }
    if (special) specialNames_.push_back(fact->name);
    // Names are unique in a valid description; the first feature stays.
    if (FindPlugInSlot(fact->name) != &slot) {
      slot.fact = nullptr;
      continue;
    }
    slot.feature = std::move(feature);
  }
}

// Facts with the same name are chained through nextSameName. The walk passes over slots whose fact
// was cleared or never set and returns one still in use, or null.
CDeviceModelMgr::PlugInSlot* CDeviceModelMgr::FindPlugInSlot(std::string_view name) const {
  if (plugInSlots_.empty()) return nullptr;
  for (uint32_t i = facts_->Find(name); i != PlugInFeatureFacts::kNone; i = facts_->nextSameName[i])
    if (plugInSlots_[i].fact) return &plugInSlots_[i];
  return nullptr;
}

// Makes the feature on first use, so even a const lookup can write to the manager. If nothing can
// be made the answer is null and the next lookup tries again.
CFeature* CDeviceModelMgr::PlugInFeatureOf(PlugInSlot& slot) const {
  if (!slot.feature) {
    // Made as CreatePlugInFeatures makes it, from what was read before.
    auto* self = const_cast<CDeviceModelMgr*>(this);
    // Making one feature can look up another. Saving the outer fact lets creating_ go from A to B
    // and back to A, where clearing it would lose A.
    const PlugInFeatureFact* outer = self->creating_;
    struct Creating {
      const PlugInFeatureFact*& at;
      const PlugInFeatureFact* outer;
      ~Creating() { at = outer; }
    } creating{self->creating_ = slot.fact, outer};
    bool special = false;
    slot.feature = self->CreatePlugInFeature(slot.fact->name, slot.fact->node, special);
  }
  return slot.feature.get();
}

// Gives the node without making the feature. The pointer leads into the fact or the feature, so it
// must not be kept past ClearFeatures.
const DxdNode* CDeviceModelMgr::PlugInNodeOf(PCSTR name) const {
  PlugInSlot* slot = name ? FindPlugInSlot(name) : nullptr;
  if (!slot) return nullptr;
  // One not made yet is an ordinary plug-in feature over its fact's node.
  if (!slot->feature) return &slot->fact->node;
  const CFeature_PlugIn* f = slot->feature->AsPlugIn();
  return f ? &f->GetNode() : nullptr;
}

void CDeviceModelMgr::CreateCoreFeatures() {
  for (const std::string& name : coreOnlyNames_)
    InsertFeature(name, std::make_unique<CFeature_GpdPpd>(this, &container_, name.c_str()));
}

void CDeviceModelMgr::CreatePublicFeatures() {
  CDeviceModel* publicModel = container_.GetModel(kModelPublic);
  if (!publicModel) return;
  PCSTR* names = nullptr;
  DWORD count = 0;
  if (publicModel->EnumFeatures(&names, &count) != S_OK || !names) return;
  for (DWORD i = 0; i < count; ++i) {
    // Runs again on every rebind, so names already present are passed over before an object is
    // made for them.
    if (!names[i] || FindPlugInSlot(names[i]) || features_.count(std::string_view(names[i]))) continue;
    InsertFeature(names[i], std::make_unique<CFeature>(this, &container_, names[i], kModelPublic, false));
  }
}

void CDeviceModelMgr::InsertFeature(std::string_view name, std::unique_ptr<CFeature> feature) {
  // Names are unique in a valid description; the first object stays.
  if (!feature || FindPlugInSlot(name)) return;
  // The map stores only a view of the name. The feature's own text serves as key when it matches,
  // because it lives as long as the entry. Otherwise a copy goes into otherNames_, whose strings
  // must not move when it grows.
  std::string_view key = feature->GetName() ? std::string_view(feature->GetName()) : std::string_view();
  if (key != name) {
    // Checked before copying, so a refused duplicate leaves no unused name behind.
    if (features_.count(name)) return;
    key = otherNames_.emplace_back(name);
  }
  // The map is hashed and has no order of its own; otherOrder_ records the order of insertion, for
  // accepted features only.
  if (features_.emplace(key, std::move(feature)).second) otherOrder_.push_back(key);
}

CFeature* CDeviceModelMgr::FindFeature(PCSTR name) const {
  if (!name) return nullptr;
  const std::string_view key(name);
  if (PlugInSlot* slot = FindPlugInSlot(key)) return PlugInFeatureOf(*slot);
  auto it = features_.find(key);
  return it == features_.end() ? nullptr : it->second.get();
}

// IsHostBasedCore is also false when no core model was ever made, which is why callers still test
// the core model for null.
bool CDeviceModelMgr::UsesCoreFallback() const { return !container_.IsHostBasedCore() && initialized_; }

// ---- the get door ----

HRESULT CDeviceModelMgr::GetValue(PCSTR feature, PCSTR* option) {
  if (!feature || !option) return E_FAIL;
  if (CFeature* f = FindFeature(feature)) return f->GetCurrentOption(option);
  if (!UsesCoreFallback()) return E_FAIL;
  CDeviceModel* core = CoreModel();
  return core ? core->GetOption(feature, option) : E_FAIL;
}

HRESULT CDeviceModelMgr::GetValueFromDevmode(const DEVMODEW* devmode, DWORD size, PCSTR feature, PCSTR* option) {
  if (!feature || !option) return E_FAIL;
  if (CFeature* f = FindFeature(feature)) return f->GetCurrentOptionFromDevmode(devmode, size, option);
  if (!UsesCoreFallback()) return E_FAIL;
  CDeviceModel* core = CoreModel();
  return core ? core->GetOptionFromDevmode(devmode, size, feature, option) : E_FAIL;
}

// A failure empties the value, and the LONG form sets 0. The wide form below leaves the caller's
// value untouched instead. A null option with S_OK reads as empty text.
HRESULT CDeviceModelMgr::GetValue(const std::string& feature, std::string& value) {
  PCSTR option = nullptr;
  if (GetValue(feature.c_str(), &option) == S_OK) {
    value = option ? option : "";
    return S_OK;
  }
  value.clear();
  return E_FAIL;
}

HRESULT CDeviceModelMgr::GetValue(const std::string& feature, LONG& value) {
  PCSTR option = nullptr;
  if (GetValue(feature.c_str(), &option) == S_OK) {
    value = ParseDecimalText(option);
    return S_OK;
  }
  value = 0;
  return E_FAIL;
}

HRESULT CDeviceModelMgr::GetValue(const std::string& feature, std::u16string& value) {
  PCSTR option = nullptr;
  if (GetValue(feature.c_str(), &option) != S_OK) return E_FAIL;
  if (!option) option = "";
  // With length -1 the count includes the NUL: "A4" gives 3, and the final resize cuts the text
  // back to 2.
  const int length = MultiByteToWideChar(CP_UTF8, 0, option, -1, nullptr, 0);
  if (length <= 0) return E_FAIL;
  std::u16string text(static_cast<size_t>(length), u'\0');
  if (MultiByteToWideChar(CP_UTF8, 0, option, -1, text.data(), length) <= 0) return E_FAIL;
  text.resize(static_cast<size_t>(length) - 1);
  value = std::move(text);
  return S_OK;
}

// Raw data has no core fallback: a name without a feature object fails under either core.
HRESULT CDeviceModelMgr::GetValue(const std::string& feature, void* buffer, DWORD* size) {
  CFeature* f = FindFeature(feature.c_str());
  return f ? f->GetCurrentOptionData(buffer, size) : E_FAIL;
}

// ---- the set door ----

HRESULT CDeviceModelMgr::SetValue(PCSTR feature, PCSTR option, DWORD* result) {
  if (!feature || !option) return E_FAIL;
  if (CFeature* f = FindFeature(feature)) return f->SetCurrentOption(option, result);
  if (!UsesCoreFallback()) return E_FAIL;
  CDeviceModel* core = CoreModel();
  return core ? core->SetOption(PRINT_FEATURE_OPTION{feature, option}, result) : E_FAIL;
}

HRESULT CDeviceModelMgr::SetValue(const PRINT_FEATURE_OPTION& pair, DWORD* result) {
  if (!pair.pszFeature || !pair.pszOption) return E_FAIL;
  if (CFeature* f = FindFeature(pair.pszFeature)) return f->SetCurrentOption(pair.pszOption, result);
  if (!UsesCoreFallback()) return E_FAIL;
  CDeviceModel* core = CoreModel();
  return core ? core->SetOption(pair, result) : E_FAIL;
}

// Folds every result but S_OK into E_FAIL, unlike the number and wide-text forms, which return the
// code as it came.
HRESULT CDeviceModelMgr::SetValue(const std::string& feature, const std::string& option) {
  DWORD result = 0;
  return SetValue(feature.c_str(), option.c_str(), &result) == S_OK ? S_OK : E_FAIL;
}

HRESULT CDeviceModelMgr::SetValue(const std::string& feature, LONG value) {
  // Room enough for any LONG: "-2147483648" takes 11 characters and the NUL.
  char text[16];
  std::snprintf(text, sizeof text, "%ld", static_cast<long>(value));
  DWORD result = 0;
  return SetValue(feature.c_str(), text, &result);
}

HRESULT CDeviceModelMgr::SetValue(const std::string& feature, const std::u16string& value) {
  const int length = WideCharToMultiByte(CP_UTF8, 0, value.c_str(), -1, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return E_FAIL;
  std::string text(static_cast<size_t>(length), '\0');
  if (WideCharToMultiByte(CP_UTF8, 0, value.c_str(), -1, text.data(), length, nullptr, nullptr) <= 0) return E_FAIL;
  // The count covers the NUL, which must not become part of the text. Conversion stops at the
  // first NUL in the value.
  text.resize(static_cast<size_t>(length) - 1);
  DWORD result = 0;
  return SetValue(feature.c_str(), text.c_str(), &result);
}

HRESULT CDeviceModelMgr::SetValue(const std::string& feature, const void* data, DWORD size) {
  CFeature* f = FindFeature(feature.c_str());
  return f ? f->SetCurrentOptionData(data, size) : E_FAIL;
}

HRESULT CDeviceModelMgr::SetOptionsInDevmode(DEVMODEW* devmode, DWORD size, BOOL resolveConflicts,
                                             const PRINT_FEATURE_OPTION* pairs, DWORD pairCount, DWORD* pairsWritten,
                                             DWORD* result) {
  // The first pair names the feature; without one there is nothing to set.
  if (!pairs || pairCount == 0) return E_INVALIDARG;
  // This feature receives the whole list, whatever features the later pairs name. There is no core
  // fallback here.
  CFeature* f = FindFeature(pairs[0].pszFeature);
  if (!f || !pairs[0].pszOption) return E_FAIL;
  return f->SetOptionsInDevmode(devmode, size, resolveConflicts, pairs, pairCount, pairsWritten, result);
}

// Sets a single pair without conflict resolution. A null feature or option is refused by
// SetOptionsInDevmode.
HRESULT CDeviceModelMgr::SetValueInDevmode(DEVMODEW* devmode, DWORD size, PCSTR feature, PCSTR option) {
  const PRINT_FEATURE_OPTION pair{feature, option};
  DWORD written = 0, result = 0;
  return SetOptionsInDevmode(devmode, size, FALSE, &pair, 1, &written, &result);
}

// ---- settings ----

bool CDeviceModelMgr::SaveSettings(HANDLE printer, LONG kind) {
  // A favourite is saved whole or reported as failed: the public and core
  // parts count as much as the plug-in's.
  bool favouriteSaved = true;
  if (kind == 5) {
    std::u16string favourite;
    if (GetValue(std::string("SettingName"), favourite) == S_OK) {
      for (LONG index : {kModelPublic, kModelCore})
        if (CDeviceModel* model = container_.GetModel(index))
          if (!model->SaveToFavorite(printer, favourite)) favouriteSaved = false;
    }
  }
  CDeviceModel* plugIn = container_.GetModel(kModelPlugIn);
  // Without a plug-in model there is nothing that could be saved.
  if (!plugIn) return false;
  // The model's own save drops the stores' answer; ask them directly.
  if (auto* own = dynamic_cast<CDeviceModel_PlugIn*>(plugIn); own && own->GetSettings())
    return own->GetSettings()->SaveSettings(printer, kind) && favouriteSaved;
  // This call returns nothing, so only the public and core parts can report a failure here.
  plugIn->SaveSettings(printer, kind);
  return favouriteSaved;
}

// A favourite, kind 5, is loaded into the public and core models before the plug-in model, and
// without ApplyDefaults. The other kinds load the plug-in model alone and then apply defaults for
// that kind.
void CDeviceModelMgr::LoadSettings(HANDLE printer, LONG kind, bool mark) {
  if (kind == 5) {
    std::u16string favourite;
    if (GetValue(std::string("SettingName"), favourite) == S_OK) {
      for (LONG index : {kModelPublic, kModelCore})
        if (CDeviceModel* model = container_.GetModel(index)) model->LoadFromFavorite(printer, favourite);
    }
  }
  if (CDeviceModel* plugIn = container_.GetModel(kModelPlugIn)) plugIn->LoadSettings(printer, kind);
  if (kind != 5) ApplyDefaults(kind);
  // Only ever set here: a load without mark leaves an earlier true standing.
  if (mark) settingsLoaded_ = true;
  SetLastLoadKind(kind);
}

}  // namespace Qvpf
