// Query access to the shared compiled description: the abstract description,
// its image-backed implementation, the value object most callers use, a
// cursor on one entry with resource-text lookup, and a keyed data cache.
#pragma once

#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "util/DescriptionQuery.h"
#include "windows.h"

namespace Qvpf {

class CDxdImage;
class IResourceHandler;

// The handle of one entry. Operations taking `const DxdNode* parent` read a
// null pointer as the top level; an entry number 0 has no chain.
struct DxdNode {
  void* reserved = nullptr;  // always null
  DWORD entry = 0;
};

inline bool operator==(const DxdNode& a, const DxdNode& b) { return a.entry == b.entry; }

// One entry of a chain, as a walk over the whole chain gives it. Equal value
// texts give equal `valueKey`s (unequal ones may share one too).
struct DxdChildEntry {
  DWORD entry = 0;
  const char* keyword = "";
  const char* value = "";
  WORD valueKey = 0;
};

// Strings handed out point into the description and live as long as it does.
class CDeviceDescription_PlugIn {
 public:
  CDeviceDescription_PlugIn() = default;
  CDeviceDescription_PlugIn(const CDeviceDescription_PlugIn&) = delete;
  CDeviceDescription_PlugIn& operator=(const CDeviceDescription_PlugIn&) = delete;
  virtual ~CDeviceDescription_PlugIn() = default;

  virtual HRESULT FindAll(const DxdNode* parent, const char* keyword, std::vector<DxdNode>& out);
  virtual HRESULT GetValues(const DxdNode* parent, std::vector<std::string>& out, const char* keyword, bool prefix);
  // `array` is null-terminated; both stay valid while the description lives.
  virtual HRESULT GetValueArrayCached(const DxdNode* parent, const char* const** array, DWORD* count,
                                      const char* keyword, bool prefix) = 0;
  virtual HRESULT FindChildByValue(const DxdNode* parent, DxdNode* out, const char* keyword, const char* value) = 0;
  virtual HRESULT FindChild(const DxdNode* parent, DxdNode* out, const char* keyword, DWORD n) = 0;
  virtual const char* GetValueByEntry(DWORD entry);
  virtual const char* GetValue(const DxdNode* node);
  // `length` counts the terminator.
  virtual HRESULT GetValueAndLength(const DxdNode* node, const char** value, DWORD* length) = 0;
  virtual HRESULT GetNthValue(const DxdNode* parent, const char** value, DWORD* length, const char* keyword,
                              DWORD n) = 0;
  // Every entry of the parent's chain in chain order, in one walk: for a
  // caller that sorts a parent's children by keyword itself instead of
  // walking the chain once per keyword. False when this description cannot
  // list a chain so (the caller then asks keyword by keyword).
  virtual bool GetChildEntries(const DxdNode* parent, std::vector<DxdChildEntry>& out);
  // Splits a constraint text "NAME(a,b,...)" into its items; false only for
  // a null text.
  virtual bool SplitList(const char* text, std::vector<std::string>& out);
  virtual void SetHash(DWORD hash);
  virtual DWORD GetHash() const;
  // Keeps the path up to and including its last '\'.
  virtual void SetFolder(const std::u16string& path);
  virtual std::u16string GetFolder() const;
  // Tells this description from every other of the process, one made later
  // at the same address included: what is worked out once per description
  // is kept under it.
  uint64_t GetSerial() const { return serial_; }

 protected:
  std::u16string folder_;
  DWORD hash_ = 0;

 private:
  static uint64_t NextSerial();
  const uint64_t serial_ = NextSerial();
};

class CDeviceDescription_PlugIn_bin : public CDeviceDescription_PlugIn {
 public:
  // Takes ownership of the image.
  explicit CDeviceDescription_PlugIn_bin(std::unique_ptr<CDxdImage> image);
  ~CDeviceDescription_PlugIn_bin() override;

  HRESULT FindAll(const DxdNode* parent, const char* keyword, std::vector<DxdNode>& out) override;
  HRESULT GetValues(const DxdNode* parent, std::vector<std::string>& out, const char* keyword, bool prefix) override;
  HRESULT GetValueArrayCached(const DxdNode* parent, const char* const** array, DWORD* count, const char* keyword,
                              bool prefix) override;
  HRESULT FindChildByValue(const DxdNode* parent, DxdNode* out, const char* keyword, const char* value) override;
  HRESULT FindChild(const DxdNode* parent, DxdNode* out, const char* keyword, DWORD n) override;
  const char* GetValueByEntry(DWORD entry) override;
  const char* GetValue(const DxdNode* node) override;
  HRESULT GetValueAndLength(const DxdNode* node, const char** value, DWORD* length) override;
  HRESULT GetNthValue(const DxdNode* parent, const char** value, DWORD* length, const char* keyword,
                      DWORD n) override;
  bool GetChildEntries(const DxdNode* parent, std::vector<DxdChildEntry>& out) override;

  // Number of matching entries; with `array`, a new null-terminated array of
  // their values that the caller owns (delete[]).
  virtual DWORD GetValueArray(const DxdNode* parent, const char*** array, const char* keyword, bool prefix);
  virtual bool GetRoot(DxdNode* out);
  virtual bool GetFirstChild(const DxdNode* parent, DxdNode* out);

  // Every top-level "*Feature:" entry, in order, with the entry of its first
  // child of `keyword` (0: none), as FindChild finds it. Made at the first
  // ask for the keyword and kept with the description: the stores and the
  // device model each read one attribute of every feature.
  struct FeatureChild {
    DWORD feature;
    DWORD child;
  };
  const std::vector<FeatureChild>& FeatureChildren(const char* keyword);
  // Whether `entry` is the feature FindChildByValue finds by its name: a
  // top-level "*Feature:" entry, the first of its name.
  bool IsFeatureFoundByName(DWORD entry);

  const CDxdImage& Image() const { return *image_; }

 private:
  struct CachedArray {
    std::unique_ptr<const char*[]> values;
    DWORD count = 0;
  };

  // First entry of the parent's chain; 0 when it has none.
  DWORD ChainStart(const DxdNode* parent) const;
  bool IsEnd(DWORD i) const;
  const char* Keyword(DWORD i) const;

  std::unique_ptr<CDxdImage> image_;
  std::unordered_map<std::string, CachedArray> arrays_;
  // The top level's entries of one keyword by value (the first of a value
  // wins), made at the first search for the keyword there: the top level is
  // the longest chain, and features and macros are looked up by name in it.
  // The values are the image's own texts, so a search copies nothing; few
  // keywords are searched so, each found by a comparison.
  using ByValue = std::unordered_map<std::string_view, DWORD>;
  const ByValue& TopLevelByValue(const char* keyword);
  std::vector<std::pair<std::string, std::unique_ptr<ByValue>>> topLevel_;
  std::vector<std::pair<std::string, std::unique_ptr<std::vector<FeatureChild>>>> featureChildren_;
  // By string number (strings are numbered once each): the first top-level
  // "*Feature:" entry of that name, 0 for none; made at the first ask. A
  // feature is found by name through its name's number, without a table of
  // the names.
  const std::vector<DWORD>& FeatureByName();
  std::vector<DWORD> featureByName_;
  bool featureByNameMade_ = false;
  // The first top-level entry of each keyword, by the keyword's hash, made
  // with the object and never changed: a child look-up at the top level (the
  // longest chain, thousands of entries) starts there instead of walking.
  std::unordered_map<WORD, std::vector<DWORD>> topKeywords_;
  std::recursive_mutex lock_;
};

// Copied freely; does not own the description.
class CDXDAccess {
 public:
  explicit CDXDAccess(CDeviceDescription_PlugIn* description = nullptr) : description_(description) {}
  CDXDAccess(const CDXDAccess&) = default;
  CDXDAccess& operator=(const CDXDAccess&) = default;
  virtual ~CDXDAccess() = default;

  // Returns the number of values; a value without a matching entry gives
  // entry 0.
  virtual DWORD GetChildHandles(const DxdNode* parent, const std::string& keyword, std::vector<DxdNode>& out);
  virtual DWORD GetChildHandles(const DxdNode* parent, const std::string& keyword, std::list<DxdNode>& out);
  virtual bool GetValues(const DxdNode* parent, const std::string& keyword, std::vector<std::string>& out,
                         bool prefix = false);
  virtual bool GetValues(const DxdNode* parent, const std::string& keyword, std::list<std::string>& out,
                         bool prefix = false);
  virtual bool FindChildByValue(const DxdNode* parent, const std::string& keyword, const std::string& value,
                                DxdNode& out);
  virtual bool FindChild(const DxdNode* parent, const std::string& keyword, DWORD n, DxdNode& out);
  virtual bool GetValue(const DxdNode& node, std::string& out);
  virtual bool GetNthValue(const DxdNode* parent, const std::string& keyword, DWORD n, std::string& out);

  CDeviceDescription_PlugIn* GetDescription() const { return description_; }

 protected:
  CDeviceDescription_PlugIn* description_;
};

// The few lookups the utilities need (resource libraries, option names),
// answered from a description.
class CDXDQuery : public IDescriptionQuery {
 public:
  explicit CDXDQuery(CDeviceDescription_PlugIn* description) : description_(description) {}
  bool GetTopLevelValue(const std::string& keyword, std::string& value) const override;
  bool GetOptionAttribute(const std::string& feature, const std::string& option, const std::string& keyword,
                          std::string& value) const override;

 private:
  CDeviceDescription_PlugIn* description_;
};

// A cursor on one entry.
class CDDAttribute {
 public:
  CDDAttribute();
  CDDAttribute(const CDDAttribute&) = delete;
  CDDAttribute& operator=(const CDDAttribute&) = delete;
  virtual ~CDDAttribute();

  // Binds to an entry, with a new resource handler for the description's
  // folder.
  void Attach(CDeviceDescription_PlugIn* description, const DxdNode& node);

  virtual HRESULT GetChild(const char* keyword, CDDAttribute& out);
  virtual HRESULT GetValue(const char* keyword, std::string& out);
  virtual HRESULT GetValueList(const char* keyword, std::vector<std::string>& out);
  // The texts of the entry's "RESDLL.<option>.<number>" values of `keyword`.
  virtual HRESULT GetTextList(const char* keyword, std::vector<std::u16string>& out);

  CDeviceDescription_PlugIn* GetDescription() const { return description_; }
  const DxdNode& GetNode() const { return node_; }

 private:
  CDeviceDescription_PlugIn* description_ = nullptr;
  DxdNode node_{};
  std::unique_ptr<IResourceHandler> resources_;
};

// A keyed store of (type code, block, size) records; owns the blocks.
class CDataCache {
 public:
  CDataCache() = default;
  CDataCache(const CDataCache&) = delete;
  CDataCache& operator=(const CDataCache&) = delete;
  virtual ~CDataCache() = default;

  virtual bool Lookup(const std::string& key, DWORD& type, const BYTE*& block, DWORD& size) const;
  // A null block stores nothing and leaves an earlier record alone.
  virtual void Store(const std::string& key, DWORD type, std::unique_ptr<BYTE[]> block, DWORD size);

 private:
  struct Record {
    DWORD type = 0;
    std::unique_ptr<BYTE[]> block;
    DWORD size = 0;
  };
  // Hashed: keys share long prefixes (feature, option, keyword), so an
  // ordered map's comparisons were most of a lookup on a large description.
  std::unordered_map<std::string, Record> records_;
};

}  // namespace Qvpf
