// The one door through which dialogs, controls, messages and document-event
// handlers reach the driver's state: settings (device-model manager), the
// layout description (layout handler), the constraint engine and resources.
// Almost every operation forwards unchanged; the facade owns nothing.
//
// Argument forms follow the device-model manager (model/IDeviceModelMgr.h):
// `const std::string&` names are the C++ forms, `PCSTR` names the base forms,
// attribute values come as data-type code, pointer and size. The constraint
// operations take the engine's two pass-through context values.
#pragma once

#include <list>
#include <string>
#include <vector>

#include "model/IDeviceModelMgr.h"
#include "windows.h"

namespace Qvpf {

class ICstHandler;
class CLayoutHandler;
class IResourceHandler;
class CCstMessageCreator;
class CCstFeaturesInfo;
class CCstOptionsInfo;
class CWhyCstInfo;
class CFinalSolutionsInfo;
class CDeviceDescription_PlugIn;

class IDataMgr {
 public:
  virtual ~IDataMgr() = default;

  // Wiring. The pointers are borrowed and never released.
  virtual void SetDeviceModelMgr(IDeviceModelMgr* manager) = 0;
  virtual void SetLayoutHandler(CLayoutHandler* layout) = 0;
  virtual void SetCstHandler(ICstHandler* handler) = 0;
  virtual void SetResourceHandler(IResourceHandler* resources) = 0;
  virtual void SetCoreHelperPS(IPrintCoreHelperPS* helper) = 0;
  virtual void SetCoreUI(IPrintCoreUI2* coreUI, POEMUIOBJ coreObject) = 0;
  virtual void SetCoreHelperUni(IPrintCoreHelperUni* helper) = 0;
  virtual void SetDescription(CDeviceDescription_PlugIn* description) = 0;
  virtual void SetPublicDevmode(DEVMODEW* devmode) = 0;
  virtual void SetPrivateDevmode(void* privateDevmode) = 0;

  // Values of settings and interface variables. The interface variable
  // "UsedPSMemory" goes to the PostScript core's printer properties instead.
  // A too-small buffer gets the needed size and a failure.
  virtual HRESULT GetStoredSetting(const std::string& feature, void* buffer, DWORD* size) = 0;
  virtual HRESULT GetSettingW(const std::string& feature, std::u16string& value) = 0;
  virtual HRESULT GetSettingInt(const std::string& feature, LONG& value) = 0;
  // On failure `value` is emptied.
  virtual HRESULT GetValue(const std::string& feature, std::string& value) = 0;
  virtual HRESULT GetOption(const DEVMODEW* devmode, DWORD size, PCSTR feature, PCSTR* option) = 0;
  virtual HRESULT SetOptions(DEVMODEW* devmode, DWORD size, BOOL resolveConflicts, const PRINT_FEATURE_OPTION* pairs,
                             DWORD pairCount, DWORD* pairsWritten, DWORD* result) = 0;
  virtual HRESULT SetStoredSetting(const std::string& feature, const void* data, DWORD size) = 0;
  virtual HRESULT SetSettingW(const std::string& feature, const std::u16string& value) = 0;
  virtual HRESULT SetSettingInt(const std::string& feature, LONG value) = 0;
  virtual HRESULT SetValue(const std::string& feature, const std::string& option) = 0;
  virtual HRESULT SetSettingPair(const PRINT_FEATURE_OPTION& pair, DWORD* result) = 0;
  virtual HRESULT SetSetting(PCSTR feature, PCSTR option, DWORD* result) = 0;

  // Changes through the constraint engine: true when the change was made.
  // The Wnd forms show messages owned by `owner`; ApplySetting shows none.
  virtual bool ChangeSettingIntWnd(const std::string& feature, LONG option, ICstHandler* handler, HWND owner) = 0;
  virtual bool ChangeSettingInt(const std::string& feature, LONG option, ICstHandler* handler,
                                CCstMessageCreator* messages) = 0;
  virtual bool ChangeSettingWnd(const std::string& feature, const std::string& option, ICstHandler* handler,
                                HWND owner) = 0;
  virtual bool ChangeSetting(const std::string& feature, const std::string& option, ICstHandler* handler,
                             CCstMessageCreator* messages) = 0;
  virtual bool ApplySetting(const std::string& feature, const std::string& option, ICstHandler* handler) = 0;

  // Enumerations and attributes; list outputs are appended to.
  virtual HRESULT EnumFeatures(std::vector<std::string>& names) = 0;
  virtual HRESULT EnumFeaturesList(std::list<std::string>& names) = 0;
  virtual HRESULT EnumFeaturesRaw(PCSTR** names, DWORD* count) = 0;
  virtual HRESULT EnumOptions(const std::string& feature, std::vector<std::string>& options, DWORD flags) = 0;
  virtual HRESULT EnumOptionsList(const std::string& feature, std::list<std::string>& options, DWORD flags) = 0;
  // A top-level keyword of text type; a value beginning with "@" is resolved
  // as a constraint macro.
  virtual HRESULT GetGlobalAttributeText(const std::string& keyword, std::string& value) = 0;
  virtual HRESULT GetGlobalAttribute(PCSTR keyword, DWORD* type, PBYTE* value, DWORD* size) = 0;
  virtual HRESULT GetGlobalAttributeList(PCSTR keyword, std::vector<std::string>& values) = 0;
  virtual HRESULT GetFeatureAttributeList(const std::string& feature, const std::string& keyword,
                                          std::vector<std::string>& values) = 0;
  virtual HRESULT GetFeatureAttribute(PCSTR feature, PCSTR keyword, DWORD* type, PBYTE* value, DWORD* size) = 0;
  virtual HRESULT GetOptionAttributeList(const std::string& feature, const std::string& option,
                                         const std::string& keyword, std::vector<std::string>& values) = 0;
  virtual HRESULT GetOptionAttribute(PCSTR feature, PCSTR option, PCSTR keyword, DWORD* type, PBYTE* value,
                                     DWORD* size) = 0;
  virtual LONG GetFeatureType(const std::string& feature) = 0;
  virtual LONG GetFeatureTypeRaw(PCSTR feature) = 0;
  virtual LONG GetInputType(const std::string& feature) = 0;
  virtual LONG GetInputTypeRaw(PCSTR feature) = 0;
  virtual LONG GetOptionIndex(const std::string& feature, const std::string& option) = 0;
  virtual LONG GetOptionIndexRaw(PCSTR feature, PCSTR option) = 0;
  virtual bool GetFeatureDisplayName(const std::string& feature, std::u16string& name) = 0;
  virtual HRESULT GetFeatureDisplayNameRaw(PCSTR feature, PCWSTR* name) = 0;
  virtual bool GetOptionDisplayName(const std::string& feature, const std::string& option,
                                    std::u16string& name) = 0;
  virtual HRESULT GetOptionDisplayNameRaw(PCSTR feature, PCSTR option, PCWSTR* name) = 0;

  // Device-model state and fonts.
  virtual SettingsSnapshot CreateSettingsSnapshot() = 0;
  virtual void RestoreSettingsSnapshot(const SettingsSnapshot& snapshot) = 0;
  // Writes the settings of that kind to their stores.
  virtual HRESULT StoreSettings(HANDLE printer, LONG kind) = 0;
  // Reads the settings of that kind from their stores; `mark` sets the
  // loaded mark.
  virtual HRESULT LoadSettings(HANDLE printer, LONG kind, bool mark) = 0;
  virtual void SetPrinterHandle(HANDLE printer) = 0;
  virtual HANDLE GetPrinterHandle() = 0;
  virtual bool IsSettingsLoaded() = 0;
  virtual HRESULT GetFontSubstitution(PCWSTR trueTypeFont, PCWSTR* deviceFont) = 0;
  virtual HRESULT SetFontSubstitution(PCWSTR trueTypeFont, PCWSTR deviceFont) = 0;
  virtual DEVMODEW* GetPublicDevmode() = 0;
  virtual HRESULT EnumDeviceFonts(std::vector<std::string>& fonts) = 0;
  // The resolved texts of the font's substitute names.
  virtual HRESULT GetDeviceFontNameId(const std::string& deviceFont, std::vector<std::u16string>& names) = 0;
  virtual HRESULT GetDeviceFontAttributeList(const std::string& deviceFont, const std::string& keyword,
                                             std::vector<std::string>& values) = 0;
  virtual HRESULT GetDeviceFontAttribute(PCSTR deviceFont, PCSTR keyword, DWORD* type, PBYTE* value,
                                         DWORD* size) = 0;

  // Layout description. Unknown element names raise std::invalid_argument
  // from the layout handler.
  virtual bool EnumResourceDlls(std::list<std::string>& libraries) = 0;
  // The default library of a kind ("String", "Layout").
  virtual bool GetLayoutAttribute(const std::string& kind, std::u16string& libraries) = 0;
  virtual bool EnumTopLevels(const std::string& sheet, std::list<std::string>& names) = 0;
  virtual bool EnumLayoutChildren(const std::string& element, std::list<std::string>& children) = 0;
  virtual bool EnumLayoutSorted(const std::string& element, std::list<std::string>& names, bool sorted) = 0;
  virtual bool EnumLayout(const std::string& element, std::list<std::string>& names, bool documentOrder) = 0;
  virtual bool GetResource(const std::string& element, const std::string& attribute, std::u16string& libraries,
                           LONG& id) = 0;
  virtual bool GetFeature(const std::string& element, std::string& feature) = 0;
  virtual bool GetFeatures(const std::string& element, std::vector<std::string>& features) = 0;
  virtual LONG GetLayoutTypeID(const std::string& element) = 0;
  virtual std::string GetLayoutAttrID(const std::string& keyword, const std::string& element) = 0;
  virtual LONG GetLayoutLevel(const std::string& element) = 0;

  // Constraint engine (the handler set with SetCstHandler).
  virtual bool GetConstrainedFeatures(const void* context, DWORD contextSize, CCstFeaturesInfo& features) = 0;
  virtual bool GetConstrainedOptions(const void* context, DWORD contextSize, const std::string& feature,
                                     CCstOptionsInfo& options) = 0;
  virtual bool EvaluateDefault(const void* context, DWORD contextSize, const std::string& feature,
                               const std::string& option, CWhyCstInfo& why) = 0;
  virtual bool EvaluateWithSwitchMap(const void* context, DWORD contextSize, const std::string& feature,
                                     const std::string& option, CWhyCstInfo& why) = 0;
  virtual bool EvaluateSettingChange(const void* context, DWORD contextSize, const std::string& feature,
                                     const std::string& option, CFinalSolutionsInfo& solutions) = 0;
  virtual void RefreshFeatureActions() = 0;
  virtual LONG GetFeatureAction(const std::string& feature, const void* context = nullptr,
                                DWORD contextSize = 0) = 0;
  virtual bool EvaluateMacro(const std::string& macro, const std::string& feature,
                             std::vector<std::string>& options) = 0;

  // Resources. `libraries` is a comma-separated list of library file names.
  virtual HMODULE GetModule(const std::u16string& libraries, WORD id, LPCWSTR type, DWORD flags) = 0;
  virtual void SetResourceFolder(const std::u16string& folder) = 0;
  virtual bool LoadString(UINT id, std::u16string& text) = 0;
  virtual bool LoadStringFor(CDeviceDescription_PlugIn* description, UINT id, std::u16string& text) = 0;
  virtual bool LoadStringFromDlls(const std::u16string& libraries, UINT id, std::u16string& text) = 0;

  virtual IDeviceModelMgr* GetDeviceModelMgr() = 0;
  virtual ICstHandler* GetCstHandler() = 0;
  virtual CLayoutHandler* GetLayoutHandler() = 0;
  virtual IResourceHandler* GetResourceHandler() = 0;
};

}  // namespace Qvpf
