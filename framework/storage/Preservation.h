// Base of the settings stores: one store holds the values of every feature
// of one storage kind in a flat buffer, with one typed field object per
// feature, loads values lazily from a storage target and saves them back.
// The layout of each kind is cached in printer data while the description's
// hash is unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "description/DxdAccess.h"
#include "model/FeatureOnDevmode.h"
#include "windows.h"

namespace Qvpf {

// Storage targets.
inline constexpr LONG kTargetPrinterData = 0;
inline constexpr LONG kTargetUser = 1;
inline constexpr LONG kTargetFavorite = 2;
inline constexpr LONG kTargetDocProp = 4;
inline constexpr LONG kTargetDeviceSettings = 6;
inline constexpr LONG kStoreTargetNone = 7;

// A store's field objects by name, in the order of the names. The names are
// the description's own texts (the store is bound to its description while
// it has objects) and the objects of one CreateFeatureObjects call share one
// block: a store holds hundreds of fields, and a name copy, a tree node and
// an object apiece were most of what a store cost to make and to destroy.
class CStoreFeatures {
 public:
  struct Entry {
    const char* name;
    CFeatureOnDevmode* feature;
  };

  CStoreFeatures() = default;
  CStoreFeatures(const CStoreFeatures&) = delete;
  CStoreFeatures& operator=(const CStoreFeatures&) = delete;
  ~CStoreFeatures() { clear(); }

  const Entry* begin() const { return entries_.data(); }
  const Entry* end() const { return entries_.data() + entries_.size(); }
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  size_t count(std::string_view name) const { return Find(name) ? 1 : 0; }
  CFeatureOnDevmode* Find(std::string_view name) const;

  // Room for `count` more objects; Add takes from it.
  void Reserve(size_t count);
  // The object for `entry` named `name` (kept, not copied) at the end of
  // the order (`last`: the caller knows it sorts after every name so far)
  // or at its place; a name already present keeps its object (false).
  bool Add(const char* name, const FeatureDataEntry& entry, CDeviceDescription_PlugIn* description, bool last);
  void clear();
  // Moves on with every name added and every clear.
  uint64_t Changes() const { return changes_; }

 private:
  // Room for either kind of object (raw, so that a block is freed without
  // a pass over it).
  struct Slot {
    alignas(CFeatureOnDevmode_pickOne) alignas(CFeatureOnDevmode_any) std::byte
        bytes[sizeof(CFeatureOnDevmode_pickOne) > sizeof(CFeatureOnDevmode_any) ? sizeof(CFeatureOnDevmode_pickOne)
                                                                                 : sizeof(CFeatureOnDevmode_any)];
  };

  // A place of the names' hash table: the name, its object (none: the
  // place is free) and the hash's upper half, which most places a search
  // meets differ in.
  struct Place {
    const char* name;
    CFeatureOnDevmode* feature;
    uint32_t length;
    uint32_t tag;
  };

  void Grow(size_t names);
  void Index(std::string_view name, uint64_t hash, CFeatureOnDevmode* feature);

  std::vector<Entry> entries_;
  // The names again with their lengths, in the same order: where a name
  // added out of order goes.
  std::vector<std::string_view> keys_;
  // Every name by its hash, at most half full: a value read or written asks
  // each store in turn for its name, so most searches find nothing, and a
  // search of the ordered names took a dozen steps either way.
  std::vector<Place> places_;
  size_t mask_ = 0;  // places_.size() - 1 (a power of two)
  std::vector<std::unique_ptr<Slot[]>> blocks_;
  Slot* free_ = nullptr;
  size_t freeCount_ = 0;
  uint64_t changes_ = 0;
};

class CPreservation {
 public:
  CPreservation() = default;
  CPreservation(const CPreservation&) = delete;
  CPreservation& operator=(const CPreservation&) = delete;
  virtual ~CPreservation();

  virtual void SetPrinter(HANDLE printer) {
    printer_ = printer;
    userKey_.clear();
    userKeyMade_ = false;
  }
  // The printer's "FeatureDataCache_ID" as the store's owner read it for the
  // set-up of all its stores (the stores write their blocks, never the ID,
  // in between); without one Init reads it itself.
  void SetCacheIdentity(std::optional<DWORD> identity) { cacheIdentity_ = identity; }
  // Empty strings for the feature type and property mean "not compared".
  virtual bool Init(CDeviceDescription_PlugIn* description, HANDLE printer, const std::string& kind,
                    const std::string& featureType, const std::string& featureProperty, bool saveCache);
  virtual void CreateFeatureObjects(const FeatureDataEntry* entries, size_t count);
  virtual bool SelectFeatures(CDeviceDescription_PlugIn* description, const std::string& kind,
                              const std::string& featureType, const std::string& featureProperty,
                              std::vector<DxdNode>& nodes);
  virtual bool FillLayoutEntry(const DxdNode& node, FeatureDataEntry& entry);
  virtual bool GetDataTypeInfo(const DxdNode& node, FeatureDataEntry& entry);
  virtual bool ReadInputType(const DxdNode& node, FeatureDataEntry& entry);
  virtual bool ReadSecurity(const DxdNode& node, FeatureDataEntry& entry);
  virtual bool ReadDefaultOption(const DxdNode& node, FeatureDataEntry& entry);
  virtual bool ReadDMOrder(const DxdNode& node, FeatureDataEntry& entry);
  // Null for a combination that is never cached.
  virtual const WCHAR* GetCacheValueName(const std::string& kind, const std::string& featureType,
                                         const std::string& featureProperty);
  virtual bool BuildLayout(CDeviceDescription_PlugIn* description, const std::string& kind,
                           const std::string& featureType, const std::string& featureProperty,
                           std::vector<FeatureDataEntry>& entries);
  virtual void SetMode(LONG target);
  virtual bool Clear();
  virtual LONG GetSize() const { return layoutSize_; }
  // The store's own buffer (GetSize() bytes), null while it has none.
  BYTE* Buffer() const { return ResolveBuffer(nullptr); }
  // Refuses a null buffer and one smaller than the layout.
  virtual bool SetMemory(BYTE* buffer, LONG capacity);
  // Leaves the store without a buffer: values read and set through the
  // store's own buffer fail until SetMemory binds one.
  void DetachMemory() {
    buffer_ = nullptr;
    capacity_ = 0;
  }
  // A null buffer means the store's own.
  virtual HRESULT SetValue(BYTE* buffer, const std::string& name, const std::string& value);
  virtual HRESULT GetValue(BYTE* buffer, const std::string& name, std::string& value);
  // A byte array as GetValue reads it, without its text (the hexadecimal
  // digits of its bytes): S_OK with the field's bytes, S_FALSE for a field
  // of another kind (nothing read), E_FAIL where GetValue fails.
  HRESULT GetByteArray(BYTE* buffer, const std::string& name, const BYTE*& bytes, DWORD& count);
  // False when a write to a target this store serves failed.
  virtual bool Save(HANDLE printer, LONG target);
  virtual void Load(HANDLE printer, LONG target, LONG settingsKind);
  virtual void SetSettingsKind(LONG kind) { settingsKind_ = kind; }
  virtual LONG GetSettingsKind() const { return settingsKind_; }
  virtual LONG GetValueState(const std::string& name) const;
  virtual LONG GetValueOrigin() const { return valueOrigin_; }
  virtual bool ReadDataType(const DxdNode& node, std::string& typeName, DWORD& count);
  // An integer feature whose "*MinValue:" is below 0.
  bool AdmitsNegativeNumbers(const DxdNode& node);
  virtual const char* GetAttribute(const DxdNode& node, const char* keyword);
  virtual HRESULT WriteValueToBuffer(BYTE* buffer, CFeatureOnDevmode* feature, const std::string& value);
  virtual void InvalidateValues();
  // Whether WriteStoredValue keeps values for this target; a save to a
  // target not served is no failure.
  virtual bool ServesTarget(LONG target) const;
  virtual bool WriteStoredValue(LONG target, const std::string& name, const std::string& value);
  virtual bool ReadStoredValue(LONG target, const std::string& name, std::string& value);
  virtual bool ReadDocPropValueAlias(const std::u16string& section, const std::u16string& name,
                                     std::u16string& value);
  virtual bool ReadDocPropValue(const std::u16string& section, const std::u16string& name, std::u16string& value);
  virtual bool ReadUserValue(const std::u16string& subkey, const std::u16string& name, std::u16string& value);
  virtual bool ReadUserValueOnly(const std::u16string& subkey, const std::u16string& name, std::u16string& value);
  virtual bool ReadPrinterValue(const std::u16string& subkey, const std::u16string& name, std::u16string& value);
  virtual bool ReadDefaultValue(const std::u16string& name, std::u16string& value);
  virtual bool ReadReservedValue(const std::u16string& subkey, const std::u16string& name, std::u16string& value);
  virtual bool WriteDocPropValue(const std::u16string& section, const std::u16string& name,
                                 const std::u16string& value);
  virtual bool WriteUserValue(const std::u16string& subkey, const std::u16string& name, const std::u16string& value);
  virtual bool WritePrinterValue(const std::u16string& subkey, const std::u16string& name,
                                 const std::u16string& value);
  virtual void SortLayout(std::vector<FeatureDataEntry>& entries);
  virtual void AssignOffsets(LONG& total, std::vector<FeatureDataEntry>& entries);
  virtual bool LoadValue(LONG target, const std::string& name, CFeatureOnDevmode* feature);
  // Whether a value never read or set takes its default while the store has
  // no target; false where the buffer itself is where values live (the
  // private device mode).
  virtual bool TakesDefaultWhenUnread() const { return true; }

  void SetNamedString(const std::u16string& name, const std::u16string& value) { named_[name] = value; }
  bool GetNamedString(std::u16string_view name, std::u16string& value) const;

  // The document-property file the named string "DocPropFileName" names,
  // when the driver may use it: a "qv*.tmp" file the driver made itself
  // (AcceptDocPropFile). Anything else a device mode names is refused.
  bool GetDocPropFile(std::u16string& path) const;

  CFeatureOnDevmode* FindFeature(const std::string& name) const;
  HANDLE GetPrinter() const { return printer_; }
  CDeviceDescription_PlugIn* GetDescription() const { return description_; }
  BYTE* GetMemory() const { return buffer_; }
  const CStoreFeatures& GetFeatures() const { return features_; }

 protected:
  // Checks a cached layout block against the description; the layout size
  // it gives, or -1 for a block that does not fit the description.
  LONG CheckCachedLayout(const FeatureDataEntry* entries, size_t count) const;
  // The same with the entries' order by name worked out before (null: not).
  void CreateFeatureObjects(const FeatureDataEntry* entries, size_t count, const std::vector<uint32_t>* order);
  BYTE* ResolveBuffer(BYTE* given) const;
  void TakeDefault(BYTE* block, const std::string& name, CFeatureOnDevmode* feature);

  LONG currentTarget_ = kStoreTargetNone;
  CStoreFeatures features_;
  HANDLE printer_ = nullptr;
  // The printer's per-user key, worked out once per SetPrinter: naming it
  // asks the spooler for the printer's identity and the description for the
  // root, and a store's load or save reads or writes every value below it.
  std::u16string userKey_;
  bool userKeyMade_ = false;
  bool UserKey(std::u16string& key);
  CDeviceDescription_PlugIn* description_ = nullptr;
  LONG valueOrigin_ = kValueNotLoaded;
  LONG layoutSize_ = 65536;
  BYTE* buffer_ = nullptr;
  LONG capacity_ = 0;
  // Found by a literal name without a copy of it: each value a store reads
  // asks for a name or two.
  std::map<std::u16string, std::u16string, std::less<>> named_;
  LONG settingsKind_ = 8;
  std::optional<DWORD> cacheIdentity_;
};

}  // namespace Qvpf
