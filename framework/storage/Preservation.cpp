#include "storage/Preservation.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <tuple>
#include <string_view>
#include <typeinfo>

#include "description/DxdImage.h"
#include "description/DxdLoader.h"
#include "model/CoreKind.h"
#include "stand/machine.h"
#include "storage/CurrentUserRegAccess.h"
#include "storage/DocPropFile.h"
#include "storage/ProtectedSecret.h"
#include "storage/Scrambler.h"
#include "util/PrinterUtil.h"
#include "util/StringUtil.h"

namespace Qvpf {

namespace {

struct DataTypeInfo {
  const char* name;
  LONG code;
  LONG size;
};

constexpr DataTypeInfo kDataTypes[] = {
    {"CHAR", kDataChar, 1},   {"SHORT", kDataShort, 2}, {"LONG", kDataLong, 4},   {"FLOAT", kDataFloat, 4},
    {"DOUBLE", kDataDouble, 8}, {"BOOL", kDataBool, 1}, {"BIT", kDataBit, 0},     {"BYTE", kDataByte, 1},
    {"WORD", kDataWord, 2},   {"DWORD", kDataDword, 4}, {"STR", kDataStr, 2},
};

// No field of a real description comes near this; a larger one is a broken
// description, not a value to allocate.
constexpr int64_t kMaxFieldSize = 1 << 20;
constexpr int64_t kMaxLayoutSize = 1 << 24;
// Values kept in the document-property file are short texts.
constexpr DWORD kMaxDocPropChars = 1 << 20;

// A secret stands in a store's block (the device mode's too) scrambled,
// behind a mark that no typed text starts with. A field without the mark
// holds an earlier driver's clear value: it reads as it stands and is
// scrambled when it is next written. The built-in key, so that every process
// reading the device mode, with or without a printer, reads the same value.
constexpr char kScrambledFieldMark = '\x01';

// Characters a text field holds besides its terminator; 0 for other types.
size_t TextFieldCapacity(const CFeatureOnDevmode* f) {
  const LONG type = f->GetDataType();
  if ((type != kDataChar && type != kDataStr) || f->GetElementCount() < 1) return 0;
  return static_cast<size_t>(f->GetElementCount()) - 1;
}

const DataTypeInfo* FindDataType(LONG code) {
  for (const DataTypeInfo& t : kDataTypes)
    if (t.code == code) return &t;
  return nullptr;
}

// A store's layout follows from the loaded description alone (and the core
// kind, the store's kind and where it starts), yet every device-model set-up
// made it again: the selection walks every feature of the description, and a
// layout taken from printer data is checked entry by entry. What was made or
// checked once for a description is kept for the process; a description
// edited on disk is loaded as another description with another identity, so
// its layouts are made afresh.
struct LayoutKey {
  uint64_t description;
  DWORD identity;
  const char* storeType;
  std::string kind, featureType, featureProperty;
  LONG coreKind;
  LONG start;
  bool operator<(const LayoutKey& o) const {
    return std::tie(description, identity, storeType, kind, featureType, featureProperty, coreKind, start) <
           std::tie(o.description, o.identity, o.storeType, o.kind, o.featureType, o.featureProperty, o.coreKind,
                    o.start);
  }
};

// The entries' indices in the order of their features' names (the order of
// a store's table), the first of equal names only: a store made from a
// layout kept before files its features at the end of its table, without a
// search per feature.
using NameOrder = std::vector<uint32_t>;

// A name holds no NUL: its first eight bytes, big end first and zeros after
// a shorter name, order as the bytes do (as unsigned char).
uint64_t NamePrefix(std::string_view name) {
  unsigned char bytes[8] = {};
  std::memcpy(bytes, name.data(), name.size() < 8 ? name.size() : 8);
  uint64_t prefix = 0;
  for (const unsigned char b : bytes) prefix = prefix << 8 | b;
  return prefix;
}

NameOrder OrderByName(CDeviceDescription_PlugIn* description, const FeatureDataEntry* entries, size_t count) {
  if (typeid(*description) == typeid(CDeviceDescription_PlugIn_bin)) {
    // A compiled image numbers its strings once each, in ascending byte
    // order: a name's number orders as the name does.
    const CDxdImage& image = static_cast<CDeviceDescription_PlugIn_bin*>(description)->Image();
    std::vector<uint64_t> keys;
    keys.reserve(count);
    for (size_t i = 0; i < count; ++i)
      if (description->GetValueByEntry(entries[i].featureEntry))
        keys.push_back(uint64_t{image.GetEntry(entries[i].featureEntry).value} << 32 | i);
    std::sort(keys.begin(), keys.end());
    NameOrder order;
    order.reserve(keys.size());
    for (size_t i = 0; i < keys.size(); ++i)
      if (i == 0 || keys[i] >> 32 != keys[i - 1] >> 32) order.push_back(static_cast<uint32_t>(keys[i]));
    return order;
  }
  struct Named {
    uint64_t prefix;
    std::string_view name;
    uint32_t index;
  };
  std::vector<Named> named;
  named.reserve(count);
  for (size_t i = 0; i < count; ++i)
    if (const char* name = description->GetValueByEntry(entries[i].featureEntry))
      named.push_back({NamePrefix(name), name, static_cast<uint32_t>(i)});
  // Most names differ in their first eight bytes: compared as one number.
  std::stable_sort(named.begin(), named.end(), [](const Named& a, const Named& b) {
    return a.prefix != b.prefix ? a.prefix < b.prefix : a.name < b.name;
  });
  NameOrder order;
  order.reserve(named.size());
  for (size_t i = 0; i < named.size(); ++i)
    if (i == 0 || named[i].name != named[i - 1].name) order.push_back(named[i].index);
  return order;
}

struct BuiltLayout {
  std::vector<FeatureDataEntry> entries;
  LONG size = 0;
  std::shared_ptr<const NameOrder> order;
};

struct CheckedLayout {
  LONG size = -1;
  std::shared_ptr<const NameOrder> order;
};

// A description's features in its order, each with its "*OEMDataType:"
// (none: the feature has no such attribute). Each of a store owner's nine
// stores selects its features by that attribute: one walk of the description
// serves them all.
struct FeatureKind {
  DxdNode node;
  bool hasKind = false;
  std::string kind;
};

struct LayoutMemo {
  std::mutex lock;
  std::map<LayoutKey, BuiltLayout> built;
  // A printer-data block checked against a description: its size, or -1.
  std::map<std::pair<LayoutKey, std::string>, CheckedLayout> checked;
  // By the description's serial and identity.
  std::map<std::pair<uint64_t, DWORD>, std::shared_ptr<const std::vector<FeatureKind>>> kinds;
  // Bounded: a process meets few descriptions.
  static constexpr size_t kMax = 256;
};

// Released with the module, as everything it keeps for the process.
LayoutMemo& Layouts() {
  static LayoutMemo memo;
  return memo;
}

struct LayoutMemoReset {
  LayoutMemoReset() {
    Stand::RegisterReset("qvfw preservation layouts", [] {
      LayoutMemo& m = Layouts();
      std::lock_guard<std::mutex> g(m.lock);
      m.built.clear();
      m.checked.clear();
      m.kinds.clear();
    });
  }
} g_layoutMemoReset;

}  // namespace

CPreservation::~CPreservation() {
  Clear();
  features_.clear();
  named_.clear();
}

bool CPreservation::GetNamedString(std::u16string_view name, std::u16string& value) const {
  const auto it = named_.find(name);
  if (it == named_.end()) return false;
  value = it->second;
  return true;
}

CFeatureOnDevmode* CPreservation::FindFeature(const std::string& name) const { return features_.Find(name); }

// ---- the field objects ----

namespace {

uint64_t Load64(const char* p) {
  uint64_t word;
  std::memcpy(&word, p, 8);
  return word;
}

uint32_t Load32(const char* p) {
  uint32_t word;
  std::memcpy(&word, p, 4);
  return word;
}

// Eight bytes at a time, the last eight (or the bytes of a shorter name)
// read at once, overlapping those before; the platforms are little-endian,
// and a name is only ever compared with names hashed here.
uint64_t HashName(std::string_view name) {
  const char* p = name.data();
  const size_t n = name.size();
  uint64_t h = 0x9E3779B97F4A7C15ull ^ n;
  uint64_t last;
  if (n >= 8) {
    for (size_t at = 0; at + 8 < n; at += 8) {
      h = (h ^ Load64(p + at)) * 0xFF51AFD7ED558CCDull;
      h ^= h >> 32;
    }
    last = Load64(p + n - 8);
  } else if (n >= 4) {
    last = Load32(p) | uint64_t{Load32(p + n - 4)} << 32;
  } else {
    last = n ? uint64_t{uint8_t(p[0])} | uint64_t{uint8_t(p[n / 2])} << 8 | uint64_t{uint8_t(p[n - 1])} << 16 : 0;
  }
  h = (h ^ last) * 0xC4CEB9FE1A85EC53ull;
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ull;
  return h ^ (h >> 32);
}

}  // namespace

CFeatureOnDevmode* CStoreFeatures::Find(std::string_view name) const {
  if (places_.empty()) return nullptr;
  const uint64_t hash = HashName(name);
  const uint32_t tag = static_cast<uint32_t>(hash >> 32);
  for (size_t i = hash & mask_;; i = (i + 1) & mask_) {
    const Place& p = places_[i];
    if (!p.feature) return nullptr;
    if (p.tag == tag && p.length == name.size() && std::memcmp(p.name, name.data(), name.size()) == 0)
      return p.feature;
  }
}

void CStoreFeatures::Index(std::string_view name, uint64_t hash, CFeatureOnDevmode* feature) {
  size_t i = hash & mask_;
  while (places_[i].feature) i = (i + 1) & mask_;
  places_[i] = Place{name.data(), feature, static_cast<uint32_t>(name.size()), static_cast<uint32_t>(hash >> 32)};
}

// At most half full: grown, and every name placed again, before it would be more.
void CStoreFeatures::Grow(size_t names) {
  if (2 * names <= places_.size()) return;
  size_t size = places_.empty() ? 64 : places_.size();
  while (size < 2 * names) size *= 2;
  std::vector<Place> old = std::move(places_);
  places_.assign(size, Place{});
  mask_ = size - 1;
  for (const Place& p : old)
    if (p.feature) Index({p.name, p.length}, HashName({p.name, p.length}), p.feature);
}

void CStoreFeatures::Reserve(size_t count) {
  Grow(entries_.size() + count);
  if (count <= freeCount_) return;
  blocks_.push_back(std::make_unique_for_overwrite<Slot[]>(count));
  free_ = blocks_.back().get();
  freeCount_ = count;
  entries_.reserve(entries_.size() + count);
  keys_.reserve(keys_.size() + count);
}

bool CStoreFeatures::Add(const char* name, const FeatureDataEntry& entry, CDeviceDescription_PlugIn* description,
                         bool last) {
  const std::string_view key(name);
  if (!last && Find(key)) return false;
  Grow(entries_.size() + 1);
  // A place, not an iterator: making room may move the tables.
  const size_t place = last ? keys_.size()
                            : static_cast<size_t>(std::lower_bound(keys_.begin(), keys_.end(), key) - keys_.begin());
  if (!freeCount_) Reserve(1);
  Slot* slot = free_++;
  --freeCount_;
  CFeatureOnDevmode* object;
  if (entry.pickOne)
    object = new (slot->bytes) CFeatureOnDevmode_pickOne(entry, description);
  else
    object = new (slot->bytes) CFeatureOnDevmode_any(entry, description);
  entries_.insert(entries_.begin() + place, Entry{name, object});
  keys_.insert(keys_.begin() + place, key);
  Index(key, HashName(key), object);
  ++changes_;
  return true;
}

void CStoreFeatures::clear() {
  for (const Entry& e : entries_) e.feature->~CFeatureOnDevmode();
  entries_.clear();
  keys_.clear();
  places_.clear();
  mask_ = 0;
  ++changes_;
  blocks_.clear();
  free_ = nullptr;
  freeCount_ = 0;
}

// ---- layout ----

bool CPreservation::Init(CDeviceDescription_PlugIn* description, HANDLE printer, const std::string& kind,
                         const std::string& featureType, const std::string& featureProperty, bool saveCache) {
  if (!description_) {
    description_ = description;
    layoutSize_ = 0;
  }
  SetPrinter(printer);
  const WCHAR* name = GetCacheValueName(kind, featureType, featureProperty);
  if (name && description_ && printer_) {
    DWORD size = 0;
    BYTE* block = !cacheIdentity_ ? IsFeatureDataCacheCurrent(printer_, name, &size, description_->GetHash())
                  : *cacheIdentity_ == description_->GetHash() ? GetPrinterDataRaw(printer_, name, &size)
                                                               : nullptr;
    if (block) {
      const size_t n = size / sizeof(FeatureDataEntry);
      std::vector<FeatureDataEntry> entries(n);
      if (n) std::memcpy(entries.data(), block, n * sizeof(FeatureDataEntry));
      HeapFree(GetProcessHeap(), 0, block);
      // A block that does not fit this description is rebuilt like a stale one.
      std::pair<LayoutKey, std::string> checkedKey{
          LayoutKey{description_->GetSerial(), description_->GetHash(), typeid(*this).name(), kind, featureType,
                    featureProperty, GetCoreKind(), layoutSize_},
          std::string(reinterpret_cast<const char*>(entries.data()), n * sizeof(FeatureDataEntry))};
      LayoutMemo& memo = Layouts();
      CheckedLayout checked;
      bool known = false;
      {
        std::lock_guard<std::mutex> g(memo.lock);
        const auto it = memo.checked.find(checkedKey);
        if (it != memo.checked.end()) checked = it->second, known = true;
      }
      if (!known) {
        checked.size = n ? CheckCachedLayout(entries.data(), n) : -1;
        if (checked.size >= 0)
          checked.order = std::make_shared<const NameOrder>(OrderByName(description_, entries.data(), n));
        std::lock_guard<std::mutex> g(memo.lock);
        if (memo.checked.size() >= LayoutMemo::kMax) memo.checked.clear();
        memo.checked.emplace(std::move(checkedKey), checked);
      }
      if (checked.size >= 0) {
        CreateFeatureObjects(entries.data(), n, checked.order.get());
        layoutSize_ = checked.size;
        return true;
      }
    }
  }
  std::vector<FeatureDataEntry> entries;
  if (!description_) return false;
  const LayoutKey key{description_->GetSerial(), description_->GetHash(), typeid(*this).name(), kind,
                      featureType, featureProperty, GetCoreKind(), layoutSize_};
  LayoutMemo& memo = Layouts();
  bool known = false;
  std::shared_ptr<const NameOrder> order;
  {
    std::lock_guard<std::mutex> g(memo.lock);
    const auto it = memo.built.find(key);
    if (it != memo.built.end()) {
      entries = it->second.entries;
      layoutSize_ = it->second.size;
      order = it->second.order;
      known = true;
    }
  }
  if (!known) {
    if (!BuildLayout(description_, kind, featureType, featureProperty, entries)) return false;
    order = std::make_shared<const NameOrder>(OrderByName(description_, entries.data(), entries.size()));
    std::lock_guard<std::mutex> g(memo.lock);
    if (memo.built.size() >= LayoutMemo::kMax) memo.built.clear();
    memo.built[key] = BuiltLayout{entries, layoutSize_, order};
  }
  if (saveCache && name && !entries.empty() && printer_) {
    std::vector<BYTE> bytes(entries.size() * sizeof(FeatureDataEntry));
    std::memcpy(bytes.data(), entries.data(), bytes.size());
    SetPrinterDataBinary(printer_, u"", name, bytes);  // a failed write only costs a rebuild later
  }
  CreateFeatureObjects(entries.data(), entries.size(), order.get());
  return true;
}

LONG CPreservation::CheckCachedLayout(const FeatureDataEntry* entries, size_t count) const {
  if (!description_) return -1;
  // A compiled image tells its features by their names' numbers.
  auto* image = typeid(*description_) == typeid(CDeviceDescription_PlugIn_bin)
                    ? static_cast<CDeviceDescription_PlugIn_bin*>(description_)
                    : nullptr;
  int64_t end = 0;
  for (size_t i = 0; i < count; ++i) {
    const FeatureDataEntry& e = entries[i];
    const DataTypeInfo* type = FindDataType(e.dataType);
    if (!type || e.elementSize != type->size || e.count < 0 || e.offset < 0) return -1;
    const int64_t size = int64_t{e.elementSize} * e.count;
    if (size > kMaxFieldSize) return -1;
    const int64_t last = int64_t{e.offset} + size;
    if (last > kMaxLayoutSize) return -1;
    // The entry must name a feature of this description.
    const char* name = description_->GetValueByEntry(e.featureEntry);
    if (!name) return -1;
    if (image) {
      if (!image->IsFeatureFoundByName(e.featureEntry)) return -1;
    } else {
      DxdNode node;
      if (FAILED(description_->FindChildByValue(nullptr, &node, "*Feature:", name)) || node.entry != e.featureEntry)
        return -1;
    }
    if (last > end) end = last;
  }
  return static_cast<LONG>(end);
}

void CPreservation::CreateFeatureObjects(const FeatureDataEntry* entries, size_t count, const NameOrder* order) {
  // Only a table still empty takes the features at its end.
  if (!order || !features_.empty() || !entries || !description_) return CreateFeatureObjects(entries, count);
  features_.Reserve(order->size());
  for (const uint32_t i : *order) {
    if (i >= count) continue;
    const char* name = description_->GetValueByEntry(entries[i].featureEntry);
    if (!name) continue;
    features_.Add(name, entries[i], description_, true);
  }
}

void CPreservation::CreateFeatureObjects(const FeatureDataEntry* entries, size_t count) {
  if (!entries || !description_) return;
  features_.Reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const char* name = description_->GetValueByEntry(entries[i].featureEntry);
    if (!name) continue;
    features_.Add(name, entries[i], description_, false);
  }
}

bool CPreservation::SelectFeatures(CDeviceDescription_PlugIn* description, const std::string& kind,
                                   const std::string& featureType, const std::string& featureProperty,
                                   std::vector<DxdNode>& nodes) {
  if (!description) return false;
  // The kinds read once for the description the store is bound to (the one
  // GetAttribute reads), then kept for the process like its layouts.
  std::shared_ptr<const std::vector<FeatureKind>> features;
  const bool keep = description == description_;
  const std::pair<uint64_t, DWORD> key{description->GetSerial(), description->GetHash()};
  LayoutMemo& memo = Layouts();
  bool known = false;
  if (keep) {
    std::lock_guard<std::mutex> g(memo.lock);
    const auto it = memo.kinds.find(key);
    if (it != memo.kinds.end()) features = it->second, known = true;
  }
  if (!known) {
    auto read = std::make_shared<std::vector<FeatureKind>>();
    if (keep && typeid(*description) == typeid(CDeviceDescription_PlugIn_bin)) {
      // The walk the device model makes for the same attribute.
      auto* image = static_cast<CDeviceDescription_PlugIn_bin*>(description);
      const auto& children = image->FeatureChildren("*OEMDataType:");
      read->reserve(children.size());
      for (const auto& [feature, child] : children) {
        const char* dataKind = child ? image->GetValueByEntry(child) : nullptr;
        read->push_back(FeatureKind{DxdNode{nullptr, feature}, dataKind != nullptr, dataKind ? dataKind : ""});
      }
    } else {
      std::vector<DxdNode> all;
      if (FAILED(description->FindAll(nullptr, "*Feature:", all))) return false;
      read->reserve(all.size());
      for (const DxdNode& node : all) {
        const char* dataKind = GetAttribute(node, "*OEMDataType:");
        read->push_back(FeatureKind{node, dataKind != nullptr, dataKind ? dataKind : ""});
      }
    }
    features = std::move(read);
    if (keep) {
      std::lock_guard<std::mutex> g(memo.lock);
      if (memo.kinds.size() >= LayoutMemo::kMax) memo.kinds.clear();
      memo.kinds.emplace(key, features);
    }
  }
  const char* coreMap = GetCoreKind() == kCoreKindPostScript ? "*PPDKeywordMap:" : "*GPDKeywordMap:";
  for (const FeatureKind& feature : *features) {
    if (!feature.hasKind || kind != feature.kind) continue;
    const DxdNode& node = feature.node;
    if (!featureType.empty()) {
      const char* t = GetAttribute(node, "*Featuretype:");
      if (featureType != (t ? t : "DOC_PROPERTY")) continue;
    }
    if (!featureProperty.empty()) {
      const char* p = GetAttribute(node, "*FeatureProperty:");
      if (featureProperty != (p ? p : "DEVICE_OPTIONS")) continue;
    }
    if (kind == "TEMPORARY" && GetAttribute(node, coreMap)) continue;
    nodes.push_back(node);
  }
  return true;
}

bool CPreservation::FillLayoutEntry(const DxdNode& node, FeatureDataEntry& entry) {
  entry = FeatureDataEntry{};
  entry.featureEntry = node.entry;
  return GetDataTypeInfo(node, entry) && ReadInputType(node, entry) && ReadSecurity(node, entry) &&
         ReadDefaultOption(node, entry) && ReadDMOrder(node, entry);
}

bool CPreservation::ReadDataType(const DxdNode& node, std::string& typeName, DWORD& count) {
  typeName = "DWORD";
  count = 1;
  const char* text = GetAttribute(node, "*DataType:");
  if (!text || !description_) {
    // A whole number whose range goes below 0 keeps its sign in a field of
    // the same width; unsigned, every negative value the user chose would be
    // refused.
    if (AdmitsNegativeNumbers(node)) typeName = "LONG";
    return true;
  }
  std::vector<std::string> items;
  if (!description_->SplitList(text, items) || items.empty()) return false;
  typeName = items[0];
  if (items.size() > 1) {
    DWORD n = 1;
    if (ParseUInt(items[1].c_str(), n)) count = n;
  }
  return true;
}

bool CPreservation::AdmitsNegativeNumbers(const DxdNode& node) {
  const char* input = GetAttribute(node, "*InputType:");
  if (!input || std::strcmp(input, "Integer") != 0) return false;
  const char* min = GetAttribute(node, "*MinValue:");
  LONG value = 0;
  return min && ParseInt(min, value) && value < 0;
}

bool CPreservation::GetDataTypeInfo(const DxdNode& node, FeatureDataEntry& entry) {
  std::string name;
  DWORD count = 1;
  if (!ReadDataType(node, name, count)) return false;
  for (const DataTypeInfo& t : kDataTypes) {
    if (name != t.name) continue;
    if (int64_t{count} * t.size > kMaxFieldSize) return false;
    entry.dataType = t.code;
    entry.elementSize = t.size;
    entry.count = static_cast<LONG>(count);
    return true;
  }
  return false;
}

bool CPreservation::ReadInputType(const DxdNode& node, FeatureDataEntry& entry) {
  const char* t = GetAttribute(node, "*InputType:");
  entry.pickOne = t && std::strcmp(t, "PickOne") == 0 ? 1 : 0;
  return true;
}

bool CPreservation::ReadSecurity(const DxdNode& node, FeatureDataEntry& entry) {
  const char* t = GetAttribute(node, "*Security:");
  entry.scrambled = t && std::strcmp(t, "Encrypt") == 0 ? 1 : 0;
  return true;
}

bool CPreservation::ReadDefaultOption(const DxdNode& node, FeatureDataEntry& entry) {
  if (!description_) return false;
  DxdNode child;
  if (SUCCEEDED(description_->FindChild(&node, &child, "*DefaultOption:", 0)) ||
      SUCCEEDED(description_->FindChild(&node, &child, "*Option:", 0))) {
    entry.defaultEntry = child.entry;
    return true;
  }
  return false;
}

bool CPreservation::ReadDMOrder(const DxdNode& node, FeatureDataEntry& entry) {
  DxdNode child;
  entry.dmOrderEntry =
      description_ && SUCCEEDED(description_->FindChild(&node, &child, "*DMOrder:", 0)) ? child.entry : 0;
  return true;
}

const WCHAR* CPreservation::GetCacheValueName(const std::string& kind, const std::string& featureType,
                                              const std::string& featureProperty) {
  if (kind == "OEMDM_MUST") return u"FeatureDataCache_Devmode";
  if (kind == "PRINTERDATA") return u"FeatureDataCache_PrinterData";
  if (kind == "OEMDM") return u"FeatureDataCache_NonDev";
  if (kind == "TEMPORARY") return u"FeatureDataCache_Temp";
  if (kind == "EXTERNAL") {
    if (featureType == "DOC_PROPERTY") return u"FeatureDataCache_UserInfoDocProp";
    if (featureType == "PRINTER_PROPERTY") return u"FeatureDataCache_UserInfoPrnProp";
    if (featureType == "POPUP") return u"FeatureDataCache_UserInfoPopUp";
  }
  if (kind == "EXTERNAL_PRINTERDATA") {
    if (featureProperty == "DEVICE_OPTIONS") return u"FeatureDataCache_UserDeviceOptions";
    if (featureProperty == "DEVICE_COMMUNICATION") return u"FeatureDataCache_UserDeviceCommunication";
  }
  return nullptr;
}

bool CPreservation::BuildLayout(CDeviceDescription_PlugIn* description, const std::string& kind,
                                const std::string& featureType, const std::string& featureProperty,
                                std::vector<FeatureDataEntry>& entries) {
  std::vector<DxdNode> nodes;
  if (!SelectFeatures(description, kind, featureType, featureProperty, nodes)) return false;
  for (const DxdNode& node : nodes) {
    FeatureDataEntry e;
    if (FillLayoutEntry(node, e)) entries.push_back(e);
  }
  SortLayout(entries);
  AssignOffsets(layoutSize_, entries);
  return true;
}

void CPreservation::SortLayout(std::vector<FeatureDataEntry>&) {}

void CPreservation::AssignOffsets(LONG& total, std::vector<FeatureDataEntry>& entries) {
  int64_t at = total;
  std::vector<FeatureDataEntry> kept;
  for (FeatureDataEntry& e : entries) {
    const int64_t size = int64_t{e.elementSize} * e.count;
    if (at + size > kMaxLayoutSize) continue;  // never reached by a sane description
    e.offset = static_cast<LONG>(at);
    at += size;
    kept.push_back(e);
  }
  entries.swap(kept);
  total = static_cast<LONG>(at);
}

// ---- modes and memory ----

void CPreservation::SetMode(LONG target) {
  if (target != currentTarget_ || target == kTargetFavorite) InvalidateValues();
  currentTarget_ = target;
}

bool CPreservation::Clear() {
  const bool bound = description_ != nullptr;
  description_ = nullptr;
  features_.clear();
  return bound;
}

bool CPreservation::SetMemory(BYTE* buffer, LONG capacity) {
  if (!buffer || capacity < 0 || capacity < layoutSize_) return false;
  buffer_ = buffer;
  capacity_ = capacity;
  return true;
}

void CPreservation::InvalidateValues() {
  for (const auto& [name, feature] : features_) feature->ResetValueState();
}

LONG CPreservation::GetValueState(const std::string& name) const {
  const CFeatureOnDevmode* f = FindFeature(name);
  return f ? f->GetValueState() : kValueNotLoaded;
}

// ---- values ----

// The store's own buffer only while it still holds the whole layout (a later
// Init may have grown it).
BYTE* CPreservation::ResolveBuffer(BYTE* given) const {
  if (given) return given;
  return buffer_ && capacity_ >= layoutSize_ ? buffer_ : nullptr;
}

HRESULT CPreservation::WriteValueToBuffer(BYTE* buffer, CFeatureOnDevmode* feature, const std::string& value) {
  if (!buffer || !feature) return E_FAIL;
  if (feature->IsScrambled() && TextFieldCapacity(feature) > 0 && !value.empty()) {
    const std::string scrambled = ScramblePassword(value);
    // Neither cut (a PIN the device would never match) nor kept in the clear.
    if (scrambled.empty() || scrambled.size() + 1 > TextFieldCapacity(feature)) return E_FAIL;
    return feature->SetValueText(buffer, (kScrambledFieldMark + scrambled).c_str()) ? S_OK : E_FAIL;
  }
  return feature->SetValueText(buffer, value.c_str()) ? S_OK : E_FAIL;
}

HRESULT CPreservation::GetValue(BYTE* buffer, const std::string& name, std::string& value) {
  BYTE* block = ResolveBuffer(buffer);
  if (name.empty() || !block) return E_FAIL;
  CFeatureOnDevmode* f = FindFeature(name);
  if (!f) return E_FAIL;
  if (!f->IsLoaded() && !LoadValue(currentTarget_, name, f) && currentTarget_ == kStoreTargetNone &&
      TakesDefaultWhenUnread())
    TakeDefault(block, name, f);
  const char* text = nullptr;
  if (!f->GetValueText(block, &text) || !text) return E_FAIL;
  value = text[0] == kScrambledFieldMark && f->IsScrambled() ? UnscramblePassword(text + 1) : text;
  return S_OK;
}

HRESULT CPreservation::GetByteArray(BYTE* buffer, const std::string& name, const BYTE*& bytes, DWORD& count) {
  BYTE* block = ResolveBuffer(buffer);
  if (name.empty() || !block) return E_FAIL;
  CFeatureOnDevmode* f = FindFeature(name);
  if (!f) return E_FAIL;
  if (f->IsPickOne() || f->GetDataType() != kDataByte || f->GetElementCount() <= 1) return S_FALSE;
  if (!f->IsLoaded() && !LoadValue(currentTarget_, name, f) && currentTarget_ == kStoreTargetNone &&
      TakesDefaultWhenUnread())
    TakeDefault(block, name, f);
  const LONG size = f->GetFieldSize();
  if (size <= 0 || f->GetFieldOffset() < 0) return E_FAIL;
  bytes = block + f->GetFieldOffset();
  count = static_cast<DWORD>(size);
  return S_OK;
}

HRESULT CPreservation::SetValue(BYTE* buffer, const std::string& name, const std::string& value) {
  CFeatureOnDevmode* f = FindFeature(name);
  if (!f || FAILED(WriteValueToBuffer(ResolveBuffer(buffer), f, value))) return E_FAIL;
  f->SetValueState(kValueChanged);
  return S_OK;
}

// Without a target a value that was never set is its default, not whatever
// the buffer happens to hold.
void CPreservation::TakeDefault(BYTE* block, const std::string& name, CFeatureOnDevmode* feature) {
  std::u16string text;
  if (!ReadDefaultValue(Utf8ToWide(name), text)) return;
  if (SUCCEEDED(WriteValueToBuffer(block, feature, WideToUtf8(text)))) feature->SetValueState(kValueDefault);
}

bool CPreservation::LoadValue(LONG target, const std::string& name, CFeatureOnDevmode* feature) {
  if (!feature) return false;
  std::string text;
  // The store's origin stays "default" once any read fell back to one; each
  // value keeps its own, so that a value the user stored is not taken for a
  // default (and replaced by one) because another value had none.
  const LONG before = valueOrigin_;
  valueOrigin_ = kValueRead;
  if (!ReadStoredValue(target, name, text)) {
    if (valueOrigin_ != kValueDefault) valueOrigin_ = before;
    return false;
  }
  const LONG origin = valueOrigin_;
  if (before == kValueDefault) valueOrigin_ = kValueDefault;
  // A description's default stands in the clear, as typed; only a stored
  // value is in the stored form.
  if (feature->IsScrambled() && origin != kValueDefault) {
    std::string scrambled;
    // A wrapped value that does not open counts as not stored: the default stands.
    if (!RevealSecret(name, text, scrambled)) return false;
    text = UnscramblePassword(scrambled, GetPrinterScrambleKey(printer_));
  }
  if (SUCCEEDED(WriteValueToBuffer(ResolveBuffer(nullptr), feature, text))) feature->SetValueState(origin);
  return true;
}

bool CPreservation::Save(HANDLE printer, LONG target) {
  SetPrinter(printer);
  const bool served = ServesTarget(target);
  const ScrambleKey key = GetPrinterScrambleKey(printer_);
  DWORD failures = 0;
  for (const auto& [entryName, feature] : features_) {
    const std::string name(entryName);
    std::string text;
    if (FAILED(GetValue(nullptr, name, text))) continue;
    if (!served) continue;
    // An empty secret is stored empty: its wrapped form tells only that it
    // is empty, which its length tells anyway, and opening it cost the
    // document that reads it the machine's key and the cipher's first use.
    if (feature->IsScrambled() && !text.empty()) {
      std::string stored;
      if (!ProtectSecret(name, ScramblePassword(text, key), stored)) {
        ++failures;
        continue;
      }
      text = std::move(stored);
    }
    if (!WriteStoredValue(target, name, text)) ++failures;
  }
  return failures == 0;
}

void CPreservation::Load(HANDLE printer, LONG target, LONG) {
  SetPrinter(printer);
  SetMode(target);
}

bool CPreservation::ServesTarget(LONG) const { return false; }

bool CPreservation::WriteStoredValue(LONG, const std::string&, const std::string&) { return false; }

bool CPreservation::ReadStoredValue(LONG, const std::string&, std::string&) { return false; }

const char* CPreservation::GetAttribute(const DxdNode& node, const char* keyword) {
  if (!description_ || !keyword) return nullptr;
  // Read from the description itself: a child look-up costs less than a
  // kept copy's lock, hash and allocation, and a layout reads each feature's
  // attributes once for the process (the layouts are kept).
  DxdNode child;
  if (FAILED(description_->FindChild(&node, &child, keyword, 0))) return nullptr;
  return description_->GetValue(&child);
}

// ---- read and write primitives ----

bool CPreservation::GetDocPropFile(std::u16string& path) const {
  std::u16string name;
  return GetNamedString(u"DocPropFileName", name) && AcceptDocPropFile(printer_, name, path);
}

bool CPreservation::ReadDocPropValueAlias(const std::u16string& section, const std::u16string& name,
                                          std::u16string& value) {
  return ReadDocPropValue(section, name, value);
}

bool CPreservation::ReadDocPropValue(const std::u16string& section, const std::u16string& name,
                                     std::u16string& value) {
  std::u16string file;
  if (GetDocPropFile(file)) {
    DWORD size = GetFileSizeByName(file.c_str());
    if (size > kMaxDocPropChars) size = kMaxDocPropChars;
    if (size != 0) {
      std::u16string buffer(size, u'\0');
      const std::u16string key = WideToHexString(name);
      const DWORD n =
          GetPrivateProfileStringW(section.c_str(), key.c_str(), u"NoData", buffer.data(), size, file.c_str());
      buffer.resize(n < size ? n : size);
      if (buffer != u"NoData") {
        const CFeatureOnDevmode* f = FindFeature(WideToUtf8(name));
        value = f && f->IsHexBinary() ? buffer : HexToWideString(buffer);
        return true;
      }
    }
  }
  return ReadUserValue(section, name, value);
}

bool CPreservation::WriteDocPropValue(const std::u16string& section, const std::u16string& name,
                                      const std::u16string& value) {
  std::u16string file;
  if (!GetDocPropFile(file)) return false;
  const CFeatureOnDevmode* f = FindFeature(WideToUtf8(name));
  const std::u16string text = f && f->IsHexBinary() ? value : WideToHexString(value);
  return WritePrivateProfileStringW(section.c_str(), WideToHexString(name).c_str(), text.c_str(), file.c_str()) !=
         FALSE;
}

bool CPreservation::UserKey(std::u16string& key) {
  if (userKey_.empty() && (!printer_ || !GetPrinterUserKeyPath(printer_, userKey_))) {
    userKey_.clear();
    return false;
  }
  key = userKey_;
  return true;
}

bool CPreservation::ReadUserValue(const std::u16string& subkey, const std::u16string& name, std::u16string& value) {
  std::u16string key;
  if (UserKey(key) && GetUserKeyString(key, subkey, name, value)) return true;
  return ReadPrinterValue(subkey, name, value);
}

bool CPreservation::ReadUserValueOnly(const std::u16string& subkey, const std::u16string& name,
                                      std::u16string& value) {
  std::u16string key;
  if (UserKey(key) && GetUserKeyString(key, subkey, name, value)) return true;
  return ReadDefaultValue(name, value);
}

bool CPreservation::ReadPrinterValue(const std::u16string& subkey, const std::u16string& name,
                                     std::u16string& value) {
  if (printer_ && GetPrinterDataString(printer_, subkey, name, value)) return true;
  return ReadDefaultValue(name, value);
}

bool CPreservation::ReadDefaultValue(const std::u16string& name, std::u16string& value) {
  CFeatureOnDevmode* f = FindFeature(WideToUtf8(name));
  if (!f) return false;
  std::string text;
  f->GetDefaultOptionText(text);
  value = Utf8ToWide(text);
  valueOrigin_ = kValueDefault;
  return true;
}

bool CPreservation::ReadReservedValue(const std::u16string&, const std::u16string&, std::u16string&) {
  return false;
}

bool CPreservation::WriteUserValue(const std::u16string& subkey, const std::u16string& name,
                                   const std::u16string& value) {
  std::u16string key;
  if (!UserKey(key)) return false;
  if (!userKeyMade_) userKeyMade_ = EnsurePrinterUserKey(printer_, key);
  return userKeyMade_ && SetUserKeyString(key, subkey, name, value);
}

bool CPreservation::WritePrinterValue(const std::u16string& subkey, const std::u16string& name,
                                      const std::u16string& value) {
  return printer_ && SetPrinterDataString(printer_, subkey, name, value);
}

}  // namespace Qvpf
