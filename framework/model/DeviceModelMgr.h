// The device-model manager: owner of the three device models and of one
// feature object per feature name, and the door through which every other
// part reads and sets settings by name.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <memory_resource>
#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "model/DeviceModelContainer.h"
#include "model/Feature.h"
#include "model/IDeviceModelMgr.h"

namespace Qvpf {

class ICstHandler;
struct DmeHandle;

// Makes the constraint handler the manager keeps (the caller owns it); null
// when none can be had. The default looks the printer's description up in
// the process-wide cache and builds the engine over it.
using CstHandlerFactory = std::function<ICstHandler*(IDeviceModelMgr& manager)>;
// Makes the output-bin handler that wraps `inner` for the start of printing
// (the caller owns it and it does not own `inner`).
using OutputBinHandlerFactory = std::function<ICstHandler*(ICstHandler* inner, IDeviceModelMgr& manager)>;
// Tests script the engine here; an empty function restores the default.
// ResetAll restores both.
void SetCstHandlerFactory(CstHandlerFactory factory);
void SetOutputBinHandlerFactory(OutputBinHandlerFactory factory);

class CDeviceModelMgr : public IDeviceModelMgr {
 public:
  CDeviceModelMgr();
  CDeviceModelMgr(const CDeviceModelMgr&) = delete;
  CDeviceModelMgr& operator=(const CDeviceModelMgr&) = delete;
  ~CDeviceModelMgr() override;

  void SetPostScriptCore(IPrintCoreHelperPS* helper) override { psHelper_ = helper; }
  void SetHostBasedCore(IPrintCoreHelperUni* helper) override { uniHelper_ = helper; }
  void SetDeviceDescription(CDeviceDescription_PlugIn* description) override { description_ = description; }
  void SetPublicDevmode(DEVMODEW* devmode) override { publicDevmode_ = devmode; }
  void SetPrivateDevmode(void* privateDevmode) override { privateDevmode_ = privateDevmode; }
  // The first successful call builds the models and features; later calls
  // only rebind helpers and device modes.
  HRESULT Init(BYTE flag) override;

  HRESULT GetValue(const std::string& feature, void* buffer, DWORD* size) override;
  HRESULT GetValue(const std::string& feature, std::u16string& value) override;
  HRESULT GetValue(const std::string& feature, LONG& value) override;
  HRESULT GetValue(const std::string& feature, std::string& value) override;
  HRESULT GetValue(PCSTR feature, PCSTR* option) override;
  HRESULT GetValueFromDevmode(const DEVMODEW* devmode, DWORD size, PCSTR feature, PCSTR* option) override;

  HRESULT SetOptionsInDevmode(DEVMODEW* devmode, DWORD size, BOOL resolveConflicts, const PRINT_FEATURE_OPTION* pairs,
                              DWORD pairCount, DWORD* pairsWritten, DWORD* result) override;
  HRESULT SetValue(const std::string& feature, const void* data, DWORD size) override;
  HRESULT SetValue(const std::string& feature, const std::u16string& value) override;
  HRESULT SetValue(const std::string& feature, LONG value) override;
  HRESULT SetValue(const std::string& feature, const std::string& option) override;
  HRESULT SetValue(const PRINT_FEATURE_OPTION& pair, DWORD* result) override;
  HRESULT SetValue(PCSTR feature, PCSTR option, DWORD* result) override;
  HRESULT SetValueInDevmode(DEVMODEW* devmode, DWORD size, PCSTR feature, PCSTR option) override;

  HRESULT GetFeatureList(std::vector<std::string>& names) override;
  HRESULT GetFeatureList(std::list<std::string>& names) override;
  HRESULT GetFeatureList(PCSTR** names, DWORD* count) override;
  HRESULT GetOptionList(const std::string& feature, std::vector<std::string>& options, DWORD flags) override;
  HRESULT GetOptionList(const std::string& feature, std::list<std::string>& options, DWORD flags) override;
  HRESULT GetOptionList(PCSTR feature, PCSTR** options, DWORD* count, DWORD flags) override;

  HRESULT GetGlobalAttribute(const std::string& keyword, std::string& value) override;
  HRESULT GetGlobalAttribute(PCSTR keyword, DWORD* type, PBYTE* value, DWORD* size) override;
  HRESULT GetGlobalAttributeObject(PCSTR keyword, CDDAttribute& attribute) override;
  HRESULT GetFeatureAttribute(const std::string& feature, const std::string& keyword,
                              std::vector<std::string>& values) override;
  HRESULT GetFeatureAttribute(PCSTR feature, PCSTR keyword, DWORD* type, PBYTE* value, DWORD* size) override;
  HRESULT GetOptionAttribute(const std::string& feature, const std::string& option, const std::string& keyword,
                             std::vector<std::string>& values) override;
  HRESULT GetOptionAttribute(PCSTR feature, PCSTR option, PCSTR keyword, DWORD* type, PBYTE* value,
                             DWORD* size) override;

  LONG GetFeatureType(const std::string& feature) override { return GetFeatureType(feature.c_str()); }
  LONG GetFeatureType(PCSTR feature) override;
  BYTE GetInputType(const std::string& feature) override { return GetInputType(feature.c_str()); }
  BYTE GetInputType(PCSTR feature) override;
  LONG GetOptionIndex(const std::string& feature, const std::string& option) override {
    return GetOptionIndex(feature.c_str(), option.c_str());
  }
  LONG GetOptionIndex(PCSTR feature, PCSTR option) override;
  bool GetFeatureDisplayName(const std::string& feature, std::u16string& name) override;
  HRESULT GetFeatureDisplayName(PCSTR feature, PCWSTR* name) override;
  bool GetOptionDisplayName(const std::string& feature, const std::string& option, std::u16string& name) override;
  HRESULT GetOptionDisplayName(PCSTR feature, PCSTR option, PCWSTR* name) override;

  SettingsSnapshot SaveSnapshot() override;
  void RestoreSnapshot(const SettingsSnapshot& snapshot) override;
  bool SaveSettings(HANDLE printer, LONG kind) override;
  void LoadSettings(HANDLE printer, LONG kind, bool mark) override;

  void SetPrinter(HANDLE printer) override {
    if (printer != printer_) printer_ = printer;
  }
  HANDLE GetPrinter() override { return printer_; }
  CDeviceDescription_PlugIn* GetDeviceDescription() override { return description_; }
  bool IsSettingsLoaded() override { return settingsLoaded_; }

  HRESULT GetFontSubstitution(PCWSTR trueTypeFont, PCWSTR* deviceFont) override;
  HRESULT SetFontSubstitution(PCWSTR trueTypeFont, PCWSTR deviceFont) override;
  DEVMODEW* GetPublicDevmode() override { return publicDevmode_; }
  HRESULT GetDeviceFontList(std::vector<std::string>& fonts) override;
  HRESULT GetSubstituteFontNames(const std::string& deviceFont, std::vector<std::u16string>& names) override;
  HRESULT GetDeviceFontAttribute(const std::string& deviceFont, const std::string& keyword,
                                 std::vector<std::string>& values) override;
  HRESULT GetDeviceFontAttribute(PCSTR deviceFont, PCSTR keyword, DWORD* type, PBYTE* value, DWORD* size) override;

  LONG GetLastLoadKind() override { return lastLoadKind_; }
  BYTE GetInitFlag() override { return initFlag_; }
  bool IsDevmodeEmulationOn() override;
  CSglInfo* GetDocumentMarkingInfo() override { return sglInfo_.get(); }
  bool IsCustomizedDriver() override { return customizedDriver_; }
  HRESULT Rebind(BYTE flag) override;

  // A plain manager serves no numbered item.
  HRESULT SetItemInteger(DEVMODEW*, DWORD, WORD, LONG) override { return E_FAIL; }
  HRESULT GetItemInteger(const DEVMODEW*, DWORD, WORD, LONG*) override { return E_FAIL; }
  HRESULT SetItemText(DEVMODEW*, DWORD, WORD, PCSTR, DWORD) override { return E_FAIL; }
  HRESULT GetItemTextPointer(const DEVMODEW*, DWORD, WORD, PCWSTR*) override { return E_FAIL; }
  HRESULT GetItemText(const DEVMODEW*, DWORD, WORD, char*, DWORD*) override { return E_FAIL; }
  HRESULT SetItemFontW(WORD, LOGFONTW) override { return E_FAIL; }
  HRESULT SetItemFontA(WORD, LOGFONTA) override { return E_FAIL; }
  HRESULT GetItemFontW(WORD, LOGFONTW*) override { return E_FAIL; }
  HRESULT GetItemFontA(WORD, LOGFONTA*) override { return E_FAIL; }
  void EnumItemNumbers(std::vector<WORD>&) override {}
  DWORD GetItemKind(WORD, DWORD*) override { return 0; }
  bool GetItemValueList(WORD, std::vector<LONG>&) override { return false; }

  bool PrepareForPrinting() override;
  bool RefreshConstraints() override;
  bool IsFeatureEnabled(PCSTR feature) override;
  void SetMergedPaperSize(LONG paperSize, DWORD flag) override {
    mergedPaperSize_ = paperSize;
    mergedPaperSizeFlag_ = flag;
  }
  void GetMergedPaperSize(SHORT& paperSize, DWORD& flag) override {
    paperSize = static_cast<SHORT>(mergedPaperSize_ & 0xFFFF);
    flag = mergedPaperSizeFlag_;
  }
  LONG IsPrintStartBlocked() override { return 0; }
  bool EvaluatePrintStart(CFinalSolutionsInfo& solutions) override;
  bool ApplySolutions(const CFinalSolutionsInfo& solutions) override;
  void SetLastLoadKind(LONG kind) override { lastLoadKind_ = kind; }
  bool ResolveMacroText(std::string& text) override;

  void CreatePublicFeatures() override;
  void ApplySpecialDefaults(LONG kind) override;
  void ApplyDefaults(LONG kind) override;
  void ApplyAllDefaults() override;
  bool NeedsDefault(const std::string& feature) override;
  bool IsDefaultCheckedFeature(const std::string& feature) override;
  void ApplyDefault(const std::string& feature) override;
  bool GetStorageKind(LONG& kind, const std::string& feature) override;

  // Exact, case-sensitive; null when the name has no object.
  CFeature* FindFeature(PCSTR name) const;
  // A plug-in feature's storage attribute ("*OEMDataType:", "*Featuretype:",
  // "*FeatureProperty:", a keyword map) as its description entry holds it
  // (its classes answer only defaults and limits themselves): true, with
  // `found` and the plain `text`, when that is what the whole attribute path
  // would answer; false when only that path can (another keyword, a feature
  // of the core, a text a macro or a resource gives).
  bool PlainPlugInAttribute(PCSTR feature, PCSTR keyword, bool& found, std::string_view& text) const;
  // For each feature of GetFeatureList, what its description says plainly
  // (PlainPlugInAttribute) of it as one of a job's device options: none
  // ("*OEMDataType:" missing or of another kind than "OEMDM" and
  // "EXTERNAL_PRINTERDATA", or the latter without the "DEVICE_OPTIONS"
  // property), one, or kAskDeviceOption where only the attribute path can
  // tell. Worked out once for the list and its description, which answer the
  // same for the features' life: every job's device options asked both
  // attributes of every feature.
  enum DeviceOptionKind : uint8_t { kNotDeviceOption, kDeviceOption, kAskDeviceOption };
  const std::vector<uint8_t>& DeviceOptionKinds() const;
  // Whether feature `index` of GetFeatureList is one of a job's device
  // options: "*OEMDataType:" "OEMDM", or "EXTERNAL_PRINTERDATA" with the
  // "DEVICE_OPTIONS" property; the attribute path asked only where the
  // description's entries do not tell plainly.
  bool IsDeviceOption(DWORD index);
  CDeviceModelContainer& GetContainer() { return container_; }
  // The names of the features that got a class of their own, in order.
  const std::vector<std::string>& GetSpecialFeatureNames() const { return specialNames_; }
  bool IsInitialized() const { return initialized_; }

 protected:
  HRESULT CreateFeatures();
  // GetStorageKind's answer under one keyword map (null: none); `plain`
  // turns false where more than the description answered.
  bool ReadStorageKind(LONG& kind, const std::string& feature, const char* mapKeyword, bool& plain);
  // A description's plug-in features with what it says of each, and an
  // index of them by name (the first of a name; `nextSameName` the next one
  // of the same name, or kNone).
  struct PlugInFeatureFacts {
    static constexpr uint32_t kNone = UINT32_MAX;
    std::vector<PlugInFeatureFact> list;
    std::vector<std::string_view> names;
    std::vector<uint32_t> nextSameName;
    // Whether no fact before it has its name.
    std::vector<bool> firstOfName;
    // Open addressing over `names`: index + 1 (0 for an empty slot) and the
    // name's hash's high half, so that most probes compare no text.
    struct Bucket {
      uint32_t index = 0;
      uint32_t tag = 0;
    };
    std::vector<Bucket> table;
    uint32_t Find(std::string_view name) const;
    void Index();
    // The description the facts were read from (a compiled image, which
    // answers the same for its whole life, or another).
    CDeviceDescription_PlugIn* description = nullptr;
    // Each fact's "*OEMDataType:" as its entry holds it, read for all facts
    // at the first need (a document's device options ask it of every
    // feature): none, the plain `oemText`, or one only the attribute path
    // answers (a macro, a resource text).
    enum OemState : uint8_t { kOemNone, kOemPlain, kOemNotPlain };
    mutable std::atomic<bool> oemRead{false};
    mutable std::mutex oemLock;
    mutable std::vector<OemState> oemState;
    mutable std::vector<std::string_view> oemText;
    void ReadOemDataTypes() const;
  };
  // The plug-in features of the description with what it says of each, kept
  // per description and core kind where the plug-in model is the
  // description's own; null when the model lists no features.
  std::shared_ptr<const PlugInFeatureFacts> ReadPlugInFeatureFacts(CDeviceModel& plugIn);
  // The features this core keeps: `kept` in description order.
  void MapKeywordFeatures(const std::vector<PlugInFeatureFact>& facts, PCSTR* coreNames, DWORD coreCount,
                          std::vector<std::string>& mapped, std::vector<const PlugInFeatureFact*>& kept);
  void CollectCoreFeatureNames(PCSTR* coreNames, DWORD coreCount, const std::vector<std::string>& mapped);
  void CreatePlugInFeatures(const std::vector<const PlugInFeatureFact*>& facts);
  void CreateCoreFeatures();

  // The object of the class that the name chooses; `special` tells whether
  // the name has a class of its own. Made in DeviceModelMgr_Create.cpp.
  virtual std::unique_ptr<CFeature> CreatePlugInFeature(PCSTR name, const DxdNode& node, bool& special);

 private:
  struct EmulationHolder;

  void InsertFeature(std::string_view name, std::unique_ptr<CFeature> feature);
  // The slot of the plug-in feature this core keeps under the name, or null.
  struct PlugInSlot;
  PlugInSlot* FindPlugInSlot(std::string_view name) const;
  // PlainPlugInAttribute for the slot, given the keyword's own text.
  bool PlainSlotAttribute(const PlugInSlot& slot, const char* expected, bool& found, std::string_view& text) const;
  // The slot's object, made at the first need.
  CFeature* PlugInFeatureOf(PlugInSlot& slot) const;
  // The description node of the plug-in feature of the name, or null.
  const DxdNode* PlugInNodeOf(PCSTR name) const;
  void RebindModels();
  void ClearFeatures();
  // Whether an unknown name may be asked of the core model directly.
  bool UsesCoreFallback() const;
  CDeviceModel* CoreModel() const { return container_.GetModel(kModelCore); }
  bool EnsureCstHandler();

  LONG lastLoadKind_ = 8;
  HANDLE printer_ = nullptr;
  bool settingsLoaded_ = false;
  DEVMODEW* publicDevmode_ = nullptr;
  IPrintCoreHelperPS* psHelper_ = nullptr;
  IPrintCoreHelperUni* uniHelper_ = nullptr;
  CDeviceDescription_PlugIn* description_ = nullptr;
  void* privateDevmode_ = nullptr;
  CDeviceModelContainer container_;
  // Found by the caller's own text (no copy of the name per look-up); the
  // hash is std::hash's, so the features list in the same order as before.
  // A key is the feature's own name, which lives as long as the feature: no
  // copy of each name is made and freed with every manager.
  struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
  };
  // The map's nodes and buckets come from one arena per manager and go with
  // it: a manager files hundreds of features, and an allocation apiece cost
  // more than filing them (a failed set-up that is retried leaves its nodes
  // there until the manager goes).
  std::pmr::monotonic_buffer_resource featureArena_;
  using FeatureMap =
      std::pmr::unordered_map<std::string_view, std::unique_ptr<CFeature>, NameHash, std::equal_to<>>;
  FeatureMap features_{FeatureMap::allocator_type(&featureArena_)};
  // The plug-in features, one slot per fact of the description: a manager
  // asks few of its hundreds of features, so a plain plug-in feature is made
  // when it is first found (the special ones, and every feature of a
  // customised driver, when the manager is set up). `features_` files the
  // others.
  struct PlugInSlot {
    const PlugInFeatureFact* fact = nullptr;  // null: this core does not keep it
    std::unique_ptr<CFeature> feature;
  };
  std::shared_ptr<const PlugInFeatureFacts> facts_;
  mutable std::vector<PlugInSlot> plugInSlots_;
  // The names `features_` files, in the order they were filed.
  std::vector<std::string_view> otherOrder_;
  // Names a feature was filed under that are not its own text.
  std::deque<std::string> otherNames_;
  std::vector<std::string> specialNames_;
  std::vector<PCSTR> featureNames_;
  // For each plug-in feature of `featureNames_`, its fact's place in `facts_`.
  std::vector<uint32_t> plugInFactIndex_;
  std::vector<std::string> coreOnlyNames_;
  // What CreatePlugInFeature is making, read from the description before.
  const PlugInFeatureFact* creating_ = nullptr;
  DWORD plugInFeatureCount_ = 0;
  // DeviceOptionKinds' answer, and the description it was worked out for.
  mutable std::vector<uint8_t> deviceOptionKinds_;
  mutable const CDeviceDescription_PlugIn* deviceOptionKindsOf_ = nullptr;
  std::unique_ptr<ICstHandler> cstHandler_;
  LONG mergedPaperSize_ = 0;
  DWORD mergedPaperSizeFlag_ = 0;
  std::unique_ptr<CSglInfo> sglInfo_;
  std::unique_ptr<EmulationHolder> emulation_;
  BYTE initFlag_ = 0;
  bool initialized_ = false;
  bool customizedDriver_ = false;
  // While defaults are applied feature by feature: "PDLKind" as first read
  // in that pass (every storage kind asks it), until the pass writes a value.
  bool applyingDefaults_ = false;
  bool defaultsPdlKnown_ = false;
  std::string defaultsPdl_;
};

}  // namespace Qvpf
