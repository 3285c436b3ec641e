// The device-model manager as its callers hold it: every read and change of a
// setting goes through here by feature name.
//
// Conventions of the signatures:
// - A feature taken as `const std::string&` is the C++ form of an operation;
//   the `PCSTR` overload of the same name is its base form, which the others
//   convert to.
// - Results are COM codes: S_OK, S_FALSE (a fixed customised option refused
//   the change), E_FAIL, E_INVALIDARG, E_OUTOFMEMORY.
// - Attribute values come as data-type code, pointer and size in bytes
//   (1 Boolean, 4 DWORD, 5 narrow text with NUL, 6 wide text with NUL,
//   7 binary, 8 two LONGs, 9 a rectangle of four LONGs); the pointer stays
//   owned by the object that answered.
// - Option texts and name arrays handed out stay owned by the manager.
// - Outputs are references, except where null is allowed or checked and where
//   the signature follows the print core's interface (pointers).
#pragma once

#include <list>
#include <map>
#include <string>
#include <vector>

#include "windows.h"

namespace Qvpf {

class CDeviceDescription_PlugIn;
class CDDAttribute;
class CSglInfo;
class CFinalSolutionsInfo;

// Feature name -> option text, in name order.
using SettingsSnapshot = std::map<std::string, std::string>;

class IDeviceModelMgr {
 public:
  virtual ~IDeviceModelMgr() = default;

  // Binding; each takes effect at the next Init or Rebind. Nothing is owned
  // and no reference is taken on the core helpers.
  virtual void SetPostScriptCore(IPrintCoreHelperPS* helper) = 0;
  virtual void SetHostBasedCore(IPrintCoreHelperUni* helper) = 0;
  virtual void SetDeviceDescription(CDeviceDescription_PlugIn* description) = 0;
  virtual void SetPublicDevmode(DEVMODEW* devmode) = 0;
  virtual void SetPrivateDevmode(void* privateDevmode) = 0;
  virtual HRESULT Init(BYTE flag) = 0;

  // Current option.
  virtual HRESULT GetValue(const std::string& feature, void* buffer, DWORD* size) = 0;
  virtual HRESULT GetValue(const std::string& feature, std::u16string& value) = 0;
  virtual HRESULT GetValue(const std::string& feature, LONG& value) = 0;
  virtual HRESULT GetValue(const std::string& feature, std::string& value) = 0;
  virtual HRESULT GetValue(PCSTR feature, PCSTR* option) = 0;
  virtual HRESULT GetValueFromDevmode(const DEVMODEW* devmode, DWORD size, PCSTR feature, PCSTR* option) = 0;

  // Changing options.
  virtual HRESULT SetOptionsInDevmode(DEVMODEW* devmode, DWORD size, BOOL resolveConflicts,
                                      const PRINT_FEATURE_OPTION* pairs, DWORD pairCount, DWORD* pairsWritten,
                                      DWORD* result) = 0;
  virtual HRESULT SetValue(const std::string& feature, const void* data, DWORD size) = 0;
  virtual HRESULT SetValue(const std::string& feature, const std::u16string& value) = 0;
  virtual HRESULT SetValue(const std::string& feature, LONG value) = 0;
  virtual HRESULT SetValue(const std::string& feature, const std::string& option) = 0;
  virtual HRESULT SetValue(const PRINT_FEATURE_OPTION& pair, DWORD* result) = 0;
  virtual HRESULT SetValue(PCSTR feature, PCSTR option, DWORD* result) = 0;
  virtual HRESULT SetValueInDevmode(DEVMODEW* devmode, DWORD size, PCSTR feature, PCSTR option) = 0;

  // Lists; the vector and list forms append.
  virtual HRESULT GetFeatureList(std::vector<std::string>& names) = 0;
  virtual HRESULT GetFeatureList(std::list<std::string>& names) = 0;
  virtual HRESULT GetFeatureList(PCSTR** names, DWORD* count) = 0;
  virtual HRESULT GetOptionList(const std::string& feature, std::vector<std::string>& options, DWORD flags) = 0;
  virtual HRESULT GetOptionList(const std::string& feature, std::list<std::string>& options, DWORD flags) = 0;
  virtual HRESULT GetOptionList(PCSTR feature, PCSTR** options, DWORD* count, DWORD flags) = 0;

  // Attributes of the description; the text-list forms append.
  virtual HRESULT GetGlobalAttribute(const std::string& keyword, std::string& value) = 0;
  virtual HRESULT GetGlobalAttribute(PCSTR keyword, DWORD* type, PBYTE* value, DWORD* size) = 0;
  virtual HRESULT GetGlobalAttributeObject(PCSTR keyword, CDDAttribute& attribute) = 0;
  virtual HRESULT GetFeatureAttribute(const std::string& feature, const std::string& keyword,
                                      std::vector<std::string>& values) = 0;
  virtual HRESULT GetFeatureAttribute(PCSTR feature, PCSTR keyword, DWORD* type, PBYTE* value, DWORD* size) = 0;
  virtual HRESULT GetOptionAttribute(const std::string& feature, const std::string& option,
                                     const std::string& keyword, std::vector<std::string>& values) = 0;
  virtual HRESULT GetOptionAttribute(PCSTR feature, PCSTR option, PCSTR keyword, DWORD* type, PBYTE* value,
                                     DWORD* size) = 0;

  // Kinds, indexes and display names.
  virtual LONG GetFeatureType(const std::string& feature) = 0;
  virtual LONG GetFeatureType(PCSTR feature) = 0;
  virtual BYTE GetInputType(const std::string& feature) = 0;
  virtual BYTE GetInputType(PCSTR feature) = 0;
  virtual LONG GetOptionIndex(const std::string& feature, const std::string& option) = 0;
  virtual LONG GetOptionIndex(PCSTR feature, PCSTR option) = 0;
  virtual bool GetFeatureDisplayName(const std::string& feature, std::u16string& name) = 0;
  virtual HRESULT GetFeatureDisplayName(PCSTR feature, PCWSTR* name) = 0;
  virtual bool GetOptionDisplayName(const std::string& feature, const std::string& option, std::u16string& name) = 0;
  virtual HRESULT GetOptionDisplayName(PCSTR feature, PCSTR option, PCWSTR* name) = 0;

  // Snapshots and stores. Settings kinds 0..7; 5 is a favourite named by the
  // wide value of "SettingName".
  virtual SettingsSnapshot SaveSnapshot() = 0;
  virtual void RestoreSnapshot(const SettingsSnapshot& snapshot) = 0;
  virtual bool SaveSettings(HANDLE printer, LONG kind) = 0;
  virtual void LoadSettings(HANDLE printer, LONG kind, bool mark) = 0;

  virtual void SetPrinter(HANDLE printer) = 0;
  virtual HANDLE GetPrinter() = 0;
  virtual CDeviceDescription_PlugIn* GetDeviceDescription() = 0;
  virtual bool IsSettingsLoaded() = 0;

  // Fonts.
  virtual HRESULT GetFontSubstitution(PCWSTR trueTypeFont, PCWSTR* deviceFont) = 0;
  virtual HRESULT SetFontSubstitution(PCWSTR trueTypeFont, PCWSTR deviceFont) = 0;
  virtual DEVMODEW* GetPublicDevmode() = 0;
  virtual HRESULT GetDeviceFontList(std::vector<std::string>& fonts) = 0;
  virtual HRESULT GetSubstituteFontNames(const std::string& deviceFont, std::vector<std::u16string>& names) = 0;
  virtual HRESULT GetDeviceFontAttribute(const std::string& deviceFont, const std::string& keyword,
                                         std::vector<std::string>& values) = 0;
  virtual HRESULT GetDeviceFontAttribute(PCSTR deviceFont, PCSTR keyword, DWORD* type, PBYTE* value,
                                         DWORD* size) = 0;

  virtual LONG GetLastLoadKind() = 0;
  virtual BYTE GetInitFlag() = 0;
  virtual bool IsDevmodeEmulationOn() = 0;
  virtual CSglInfo* GetDocumentMarkingInfo() = 0;
  virtual bool IsCustomizedDriver() = 0;
  virtual HRESULT Rebind(BYTE flag) = 0;

  // Numbered device-data items. A plain manager serves none: E_FAIL, kind 0,
  // no value list, no numbers.
  virtual HRESULT SetItemInteger(DEVMODEW* devmode, DWORD size, WORD item, LONG value) = 0;
  virtual HRESULT GetItemInteger(const DEVMODEW* devmode, DWORD size, WORD item, LONG* value) = 0;
  virtual HRESULT SetItemText(DEVMODEW* devmode, DWORD size, WORD item, PCSTR text, DWORD length) = 0;
  virtual HRESULT GetItemTextPointer(const DEVMODEW* devmode, DWORD size, WORD item, PCWSTR* text) = 0;
  virtual HRESULT GetItemText(const DEVMODEW* devmode, DWORD size, WORD item, char* buffer, DWORD* length) = 0;
  virtual HRESULT SetItemFontW(WORD item, LOGFONTW font) = 0;
  virtual HRESULT SetItemFontA(WORD item, LOGFONTA font) = 0;
  virtual HRESULT GetItemFontW(WORD item, LOGFONTW* font) = 0;
  virtual HRESULT GetItemFontA(WORD item, LOGFONTA* font) = 0;
  virtual void EnumItemNumbers(std::vector<WORD>& items) = 0;
  // Answers the size of the value in bytes; `kind` (may be null) receives
  // 0 integer, 1 text, 2 font.
  virtual DWORD GetItemKind(WORD item, DWORD* kind) = 0;
  virtual bool GetItemValueList(WORD item, std::vector<LONG>& values) = 0;

  // Constraint engine at the start of printing.
  virtual bool PrepareForPrinting() = 0;
  virtual bool RefreshConstraints() = 0;
  virtual bool IsFeatureEnabled(PCSTR feature) = 0;

  // The public paper size of the last device-mode merge.
  virtual void SetMergedPaperSize(LONG paperSize, DWORD flag) = 0;
  virtual void GetMergedPaperSize(SHORT& paperSize, DWORD& flag) = 0;

  virtual LONG IsPrintStartBlocked() = 0;
  virtual bool EvaluatePrintStart(CFinalSolutionsInfo& solutions) = 0;
  virtual bool ApplySolutions(const CFinalSolutionsInfo& solutions) = 0;
  virtual void SetLastLoadKind(LONG kind) = 0;
  // A text beginning with "@" becomes the first option of that constraint macro.
  virtual bool ResolveMacroText(std::string& text) = 0;

  // Defaults after a load. Storage kinds 0..8; 9 means none.
  virtual void CreatePublicFeatures() = 0;
  virtual void ApplySpecialDefaults(LONG kind) = 0;
  virtual void ApplyDefaults(LONG kind) = 0;
  virtual void ApplyAllDefaults() = 0;
  virtual bool NeedsDefault(const std::string& feature) = 0;
  virtual bool IsDefaultCheckedFeature(const std::string& feature) = 0;
  virtual void ApplyDefault(const std::string& feature) = 0;
  virtual bool GetStorageKind(LONG& kind, const std::string& feature) = 0;
};

}  // namespace Qvpf
