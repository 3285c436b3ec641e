// A device model is one source of features and options: the plug-in's own
// description, the print core, or the public device-mode fields. Its
// operations follow the print core's helper interface, so that the core's
// model can forward them almost one to one. Every answer here is the base
// answer a model gives for what it does not serve.
#pragma once

#include <string>
#include <vector>

#include "description/DxdAccess.h"
#include "windows.h"

namespace Qvpf {

// Data-type codes of attribute answers (those of the core's attribute
// interface).
inline constexpr DWORD kAttrBool = 1;
inline constexpr DWORD kAttrInt = 2;
inline constexpr DWORD kAttrDword = 4;
inline constexpr DWORD kAttrText = 5;      // size counts the NUL
inline constexpr DWORD kAttrWideText = 6;  // size in bytes with the NUL
inline constexpr DWORD kAttrBinary = 7;
inline constexpr DWORD kAttrSize = 8;  // two LONGs
inline constexpr DWORD kAttrRect = 9;  // four LONGs

// An attribute answer as UTF-8 text, read only within the size it reports
// (wide text is converted).
std::string AttributeText(DWORD type, const BYTE* value, DWORD size);

class CDeviceModel {
 public:
  CDeviceModel() = default;
  CDeviceModel(const CDeviceModel&) = delete;
  CDeviceModel& operator=(const CDeviceModel&) = delete;
  virtual ~CDeviceModel() = default;

  virtual HRESULT EnumFeatureNodes(std::vector<DxdNode>& nodes) { return S_OK; }
  virtual HRESULT Reserved1() { return S_OK; }
  virtual HRESULT EnumFeatures(PCSTR** names, DWORD* count) { return S_OK; }
  virtual HRESULT EnumOptionsOfNode(const DxdNode& node, PCSTR** options, DWORD* count) { return S_OK; }
  virtual HRESULT EnumOptions(PCSTR feature, PCSTR** options, DWORD* count) { return S_OK; }
  virtual HRESULT GetFontSubstitution(PCWSTR trueTypeFont, PCWSTR* deviceFont) { return S_OK; }
  virtual HRESULT GetOptionData(PCSTR feature, void* buffer, DWORD* size) { return S_OK; }
  virtual HRESULT GetOption(PCSTR feature, PCSTR* option) { return S_OK; }
  virtual HRESULT GetOptionFromDevmode(const DEVMODEW* devmode, DWORD size, PCSTR feature, PCSTR* option) {
    return S_OK;
  }
  virtual HRESULT SetFontSubstitution(PCWSTR trueTypeFont, PCWSTR deviceFont) { return S_OK; }
  virtual HRESULT SetOptionData(PCSTR feature, const void* data, DWORD size) { return S_OK; }
  virtual HRESULT SetOption(const PRINT_FEATURE_OPTION& pair, DWORD* result) { return S_OK; }
  virtual HRESULT SetOptionInDevmode(DEVMODEW* devmode, DWORD size, const PRINT_FEATURE_OPTION& pair,
                                     DWORD* result) {
    return S_OK;
  }
  virtual HRESULT SetOptions(DEVMODEW* devmode, DWORD size, BOOL resolveConflicts, const PRINT_FEATURE_OPTION* pairs,
                             DWORD pairCount, DWORD* pairsWritten, DWORD* result) {
    return S_OK;
  }
  virtual HRESULT GetFeatureNodeAttribute(const DxdNode& node, PCSTR keyword, DWORD* type, PBYTE* value,
                                          DWORD* size) {
    return S_OK;
  }
  virtual HRESULT GetFeatureAttribute(PCSTR feature, PCSTR keyword, DWORD* type, PBYTE* value, DWORD* size) {
    return S_OK;
  }
  virtual HRESULT GetGlobalAttribute(PCSTR keyword, DWORD* type, PBYTE* value, DWORD* size) { return S_OK; }
  virtual HRESULT GetOptionNodeAttribute(const DxdNode& featureNode, PCSTR option, PCSTR keyword, DWORD* type,
                                         PBYTE* value, DWORD* size) {
    return S_OK;
  }
  virtual HRESULT GetOptionAttribute(PCSTR feature, PCSTR option, PCSTR keyword, DWORD* type, PBYTE* value,
                                     DWORD* size) {
    return S_OK;
  }
  virtual HRESULT Reserved2() { return S_OK; }
  virtual HRESULT GetGlobalAttributeObject(PCSTR keyword, CDDAttribute& attribute) { return E_FAIL; }
  virtual HRESULT GetFeatureNodeAttributeObject(const DxdNode& node, PCSTR keyword, CDDAttribute& attribute) {
    return E_FAIL;
  }
  virtual HRESULT GetFeatureAttributeObject(PCSTR feature, PCSTR keyword, CDDAttribute& attribute) { return E_FAIL; }
  virtual HRESULT GetOptionNodeAttributeObject(const DxdNode& featureNode, PCSTR option, PCSTR keyword,
                                               CDDAttribute& attribute) {
    return E_FAIL;
  }
  virtual HRESULT GetOptionAttributeObject(PCSTR feature, PCSTR option, PCSTR keyword, CDDAttribute& attribute) {
    return E_FAIL;
  }
  virtual void SaveSettings(HANDLE printer, LONG kind) {}
  virtual void LoadSettings(HANDLE printer, LONG kind) {}
  virtual void AttachPublicDevmode(DEVMODEW* devmode) {}
  virtual void AttachPrivateDevmode(void* privateDevmode) {}
  virtual void AttachPostScriptCore(IPrintCoreHelperPS* helper) {}
  virtual void AttachHostBasedCore(IPrintCoreHelperUni* helper) {}
  // False when a value the model holds could not be written to the favourite.
  virtual bool SaveToFavorite(HANDLE printer, std::u16string name) { return true; }
  virtual void LoadFromFavorite(HANDLE printer, std::u16string name) {}
  virtual HRESULT EnumDeviceFonts(PCSTR** fonts, DWORD* count) { return E_FAIL; }
  virtual HRESULT Reserved3() { return E_FAIL; }
  virtual HRESULT GetDeviceFontAttribute(PCSTR font, PCSTR keyword, DWORD* type, PBYTE* value, DWORD* size) {
    return E_FAIL;
  }
  virtual HRESULT GetDeviceFontAttributeObject(PCSTR font, PCSTR keyword, CDDAttribute& attribute) {
    return E_FAIL;
  }
  // 3: not loaded.
  virtual LONG GetStoredValueState(LONG storageKind, PCSTR feature) { return 3; }
};

// A local helper object of the device-mode and store code; it carries no
// state.
class CFeatureDataCache {
 public:
  virtual ~CFeatureDataCache() = default;
};

}  // namespace Qvpf
