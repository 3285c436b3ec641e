// The data-manager facade: forwards to the device-model manager, the layout
// handler, the constraint handler and the resource handler its owner set.
// It owns none of them; an engine that is not set answers E_FAIL, false,
// 0 or nothing.
#pragma once

#include "model/IDataMgr.h"

namespace Qvpf {

// Holds raw pointers that the inline setters merely store: nothing is counted, copied or released,
// and the destructor is defaulted, so whoever sets an engine must keep it alive for as long as
// calls can come in. The setting name "UsedPSMemory" takes a path of its own: writes of it go to
// the PostScript core's SetOptions and not to the device model. The core receives them as one
// block of zero-terminated strings of at most 64 bytes, which is why the length of that value is
// limited here.
class CDataMgr : public IDataMgr {
 public:
  // The field initialisers make the pointers null, and the inline setters touch separate fields,
  // so the engines may be set in whatever sequence suits the owner once the object exists.
  CDataMgr() = default;
  ~CDataMgr() override = default;

  // Overwrites the earlier pointer without releasing it. The same holds for the three setters
  // below, so an owner that replaces an engine has to dispose of the old one itself.
  void SetDeviceModelMgr(IDeviceModelMgr* manager) override { manager_ = manager; }
  void SetLayoutHandler(CLayoutHandler* layout) override { layout_ = layout; }
  void SetCstHandler(ICstHandler* handler) override { cst_ = handler; }
  void SetResourceHandler(IResourceHandler* resources) override { resources_ = resources; }
  // This class declares no field for the helper, unlike the core interface below, so a call leaves
  // nothing behind in the object itself.
  void SetCoreHelperPS(IPrintCoreHelperPS* helper) override;
  // The interface and its object belong together: the core's SetOptions takes the object as its
  // first argument, so the two are replaced in one call. No AddRef is made here, so the caller's
  // own reference must last as long as this object may use the core.
  void SetCoreUI(IPrintCoreUI2* coreUI, POEMUIOBJ coreObject) override {
    coreUI_ = coreUI;
    coreObject_ = coreObject;
  }
  void SetCoreHelperUni(IPrintCoreHelperUni* helper) override;
  void SetDescription(CDeviceDescription_PlugIn* description) override;
  void SetPublicDevmode(DEVMODEW* devmode) override;
  void SetPrivateDevmode(void* privateDevmode) override;

  HRESULT GetStoredSetting(const std::string& feature, void* buffer, DWORD* size) override;
  HRESULT GetSettingW(const std::string& feature, std::u16string& value) override;
  HRESULT GetSettingInt(const std::string& feature, LONG& value) override;
  HRESULT GetValue(const std::string& feature, std::string& value) override;
  HRESULT GetOption(const DEVMODEW* devmode, DWORD size, PCSTR feature, PCSTR* option) override;
  // A pair named "UsedPSMemory" is handled as in SetValue: with no core set the call gives E_FAIL,
  // and the pair is not handed to the model instead.
  HRESULT SetOptions(DEVMODEW* devmode, DWORD size, BOOL resolveConflicts, const PRINT_FEATURE_OPTION* pairs,
                     DWORD pairCount, DWORD* pairsWritten, DWORD* result) override;
  HRESULT SetStoredSetting(const std::string& feature, const void* data, DWORD size) override;
  HRESULT SetSettingW(const std::string& feature, const std::u16string& value) override;
  HRESULT SetSettingInt(const std::string& feature, LONG value) override;
  // The whole name decides the route. "UsedPSMemory" goes to the core, while "UsedPSMemoryX" is an
  // ordinary feature and goes to the model's SetValue.
  HRESULT SetValue(const std::string& feature, const std::string& option) override;
  HRESULT SetSettingPair(const PRINT_FEATURE_OPTION& pair, DWORD* result) override;
  // For "UsedPSMemory" the core's own result code comes back through the result pointer, next to
  // the HRESULT.
  HRESULT SetSetting(PCSTR feature, PCSTR option, DWORD* result) override;

  bool ChangeSettingIntWnd(const std::string& feature, LONG option, ICstHandler* handler, HWND owner) override;
  bool ChangeSettingInt(const std::string& feature, LONG option, ICstHandler* handler,
                        CCstMessageCreator* messages) override;
  // Returns false when the constraint action refuses the change, for example kActionDimout, and
  // the model's SetValue is then not called.
  bool ChangeSettingWnd(const std::string& feature, const std::string& option, ICstHandler* handler,
                        HWND owner) override;
  bool ChangeSetting(const std::string& feature, const std::string& option, ICstHandler* handler,
                     CCstMessageCreator* messages) override;
  bool ApplySetting(const std::string& feature, const std::string& option, ICstHandler* handler) override;

  HRESULT EnumFeatures(std::vector<std::string>& names) override;
  HRESULT EnumFeaturesList(std::list<std::string>& names) override;
  HRESULT EnumFeaturesRaw(PCSTR** names, DWORD* count) override;
  HRESULT EnumOptions(const std::string& feature, std::vector<std::string>& options, DWORD flags) override;
  HRESULT EnumOptionsList(const std::string& feature, std::list<std::string>& options, DWORD flags) override;
  HRESULT GetGlobalAttributeText(const std::string& keyword, std::string& value) override;
  HRESULT GetGlobalAttribute(PCSTR keyword, DWORD* type, PBYTE* value, DWORD* size) override;
  HRESULT GetGlobalAttributeList(PCSTR keyword, std::vector<std::string>& values) override;
  HRESULT GetFeatureAttributeList(const std::string& feature, const std::string& keyword,
                                  std::vector<std::string>& values) override;
  HRESULT GetFeatureAttribute(PCSTR feature, PCSTR keyword, DWORD* type, PBYTE* value, DWORD* size) override;
  // The keyword "*Icon:" is special: the one stored value comes back as two. "qvres.dll=201" gives
  // "qvres.dll" and "201". With no stored value, or with more than one, the call gives E_FAIL and
  // leaves the list empty.
  HRESULT GetOptionAttributeList(const std::string& feature, const std::string& option, const std::string& keyword,
                                 std::vector<std::string>& values) override;
  HRESULT GetOptionAttribute(PCSTR feature, PCSTR option, PCSTR keyword, DWORD* type, PBYTE* value,
                             DWORD* size) override;
  LONG GetFeatureType(const std::string& feature) override;
  LONG GetFeatureTypeRaw(PCSTR feature) override;
  LONG GetInputType(const std::string& feature) override;
  LONG GetInputTypeRaw(PCSTR feature) override;
  LONG GetOptionIndex(const std::string& feature, const std::string& option) override;
  LONG GetOptionIndexRaw(PCSTR feature, PCSTR option) override;
  bool GetFeatureDisplayName(const std::string& feature, std::u16string& name) override;
  HRESULT GetFeatureDisplayNameRaw(PCSTR feature, PCWSTR* name) override;
  bool GetOptionDisplayName(const std::string& feature, const std::string& option, std::u16string& name) override;
  HRESULT GetOptionDisplayNameRaw(PCSTR feature, PCSTR option, PCWSTR* name) override;

  SettingsSnapshot CreateSettingsSnapshot() override;
  void RestoreSettingsSnapshot(const SettingsSnapshot& snapshot) override;
  HRESULT StoreSettings(HANDLE printer, LONG kind) override;
  HRESULT LoadSettings(HANDLE printer, LONG kind, bool mark) override;
  void SetPrinterHandle(HANDLE printer) override;
  HANDLE GetPrinterHandle() override;
  bool IsSettingsLoaded() override;
  HRESULT GetFontSubstitution(PCWSTR trueTypeFont, PCWSTR* deviceFont) override;
  HRESULT SetFontSubstitution(PCWSTR trueTypeFont, PCWSTR deviceFont) override;
  DEVMODEW* GetPublicDevmode() override;
  HRESULT EnumDeviceFonts(std::vector<std::string>& fonts) override;
  HRESULT GetDeviceFontNameId(const std::string& deviceFont, std::vector<std::u16string>& names) override;
  HRESULT GetDeviceFontAttributeList(const std::string& deviceFont, const std::string& keyword,
                                     std::vector<std::string>& values) override;
  HRESULT GetDeviceFontAttribute(PCSTR deviceFont, PCSTR keyword, DWORD* type, PBYTE* value, DWORD* size) override;

  bool EnumResourceDlls(std::list<std::string>& libraries) override;
  bool GetLayoutAttribute(const std::string& kind, std::u16string& libraries) override;
  bool EnumTopLevels(const std::string& sheet, std::list<std::string>& names) override;
  bool EnumLayoutChildren(const std::string& element, std::list<std::string>& children) override;
  bool EnumLayoutSorted(const std::string& element, std::list<std::string>& names, bool sorted) override;
  bool EnumLayout(const std::string& element, std::list<std::string>& names, bool documentOrder) override;
  bool GetResource(const std::string& element, const std::string& attribute, std::u16string& libraries,
                   LONG& id) override;
  bool GetFeature(const std::string& element, std::string& feature) override;
  bool GetFeatures(const std::string& element, std::vector<std::string>& features) override;
  LONG GetLayoutTypeID(const std::string& element) override;
  std::string GetLayoutAttrID(const std::string& keyword, const std::string& element) override;
  LONG GetLayoutLevel(const std::string& element) override;

  bool GetConstrainedFeatures(const void* context, DWORD contextSize, CCstFeaturesInfo& features) override;
  bool GetConstrainedOptions(const void* context, DWORD contextSize, const std::string& feature,
                             CCstOptionsInfo& options) override;
  bool EvaluateDefault(const void* context, DWORD contextSize, const std::string& feature, const std::string& option,
                       CWhyCstInfo& why) override;
  bool EvaluateWithSwitchMap(const void* context, DWORD contextSize, const std::string& feature,
                             const std::string& option, CWhyCstInfo& why) override;
  bool EvaluateSettingChange(const void* context, DWORD contextSize, const std::string& feature,
                             const std::string& option, CFinalSolutionsInfo& solutions) override;
  void RefreshFeatureActions() override;
  // Default arguments are bound by the static type of the caller's pointer, so these apply to
  // calls made through CDataMgr. A change here must be matched in the base interface, or the same
  // call would mean different things through the two types.
  LONG GetFeatureAction(const std::string& feature, const void* context = nullptr, DWORD contextSize = 0) override;
  bool EvaluateMacro(const std::string& macro, const std::string& feature,
                     std::vector<std::string>& options) override;

  HMODULE GetModule(const std::u16string& libraries, WORD id, LPCWSTR type, DWORD flags) override;
  void SetResourceFolder(const std::u16string& folder) override;
  bool LoadString(UINT id, std::u16string& text) override;
  bool LoadStringFor(CDeviceDescription_PlugIn* description, UINT id, std::u16string& text) override;
  bool LoadStringFromDlls(const std::u16string& libraries, UINT id, std::u16string& text) override;

  // This getter and the three after it hand out the stored pointer itself, null while nothing is
  // set. The caller gets no ownership and should not keep the pointer beyond the engine's life.
  IDeviceModelMgr* GetDeviceModelMgr() override { return manager_; }
  ICstHandler* GetCstHandler() override { return cst_; }
  CLayoutHandler* GetLayoutHandler() override { return layout_; }
  IResourceHandler* GetResourceHandler() override { return resources_; }

  // "*Bitmap:" of a feature: library, then bitmap (a macro resolved).
  virtual HRESULT GetFeatureBitmap(const std::string& feature, std::vector<std::string>& values);
  // "*Bitmap:"/"*Icon:" of an option: its one value split at the first "=",
  // a macro on the right resolved.
  virtual HRESULT GetOptionBitmap(const std::string& feature, const std::string& option, const std::string& keyword,
                                  std::vector<std::string>& values);
  // The PostScript core's "UsedPSMemory"; values over 52 characters give
  // E_INVALIDARG, no core interface E_FAIL.
  virtual HRESULT SetPSMemory(const std::string& value, DWORD* result);

  // Follows from the 64-byte block sent to the core: "%PSMemory" with its terminator takes 10
  // bytes and the two closing zeros take 2, which leaves 64 - 10 - 2 = 52 for the value.
  static constexpr size_t kMaxPSMemoryLength = 52;

 private:
  // Takes a plain C string so that the std::string entry points, the PCSTR ones and the
  // feature/option pairs can share one test. The match must be on the full name, since longer
  // names with the same start belong to the model.
  bool IsPSMemory(PCSTR feature) const;
  // The first option a macro gives, or "" when it gives none.
  std::string FirstMacroValue(const std::string& macro, const std::string& feature);

  // Borrowed, like the pointers below. Null means not set, so a method has to test the pointer
  // before it forwards a call.
  IDeviceModelMgr* manager_ = nullptr;
  ICstHandler* cst_ = nullptr;
  CLayoutHandler* layout_ = nullptr;
  IResourceHandler* resources_ = nullptr;
  // While this is null a write of "UsedPSMemory" fails; the model is no fallback for it.
  IPrintCoreUI2* coreUI_ = nullptr;
  // Opaque to this class: it is kept just to be handed back to the core together with the
  // interface.
  POEMUIOBJ coreObject_ = nullptr;
};

}  // namespace Qvpf
