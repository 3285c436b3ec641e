// Plug-in feature kinds of which one part comes from elsewhere: the user's
// registry choice not to see the warnings again, the finishing settings, the
// user's locale, the site's pre-configuration, the paper sizes or the public
// device mode. Everything not overridden, customisation included, is the
// plug-in feature's.
#pragma once

#include <string>

#include "model/Feature.h"

namespace Qvpf {

// "WarningDisplaying": kept per printer and user under the system's
// "DontShowMeThisDialogAgain" key.
class CFeature_WarningDisplaying : public CFeature_PlugIn {
 public:
  CFeature_WarningDisplaying(IDeviceModelMgr* manager, CDeviceModelContainer* container, const char* name,
                             const DxdNode& node)
      : CFeature_PlugIn(manager, container, name, node, false) {}
  ~CFeature_WarningDisplaying() override = default;

 protected:
  HRESULT DoGetCurrentOption(PCSTR* option) override;
  HRESULT DoGetCurrentOptionFromDevmode(const DEVMODEW* devmode, DWORD size, PCSTR* option) override;
  HRESULT DoSetOptionsInDevmode(DEVMODEW* devmode, DWORD size, BOOL resolveConflicts,
                                const PRINT_FEATURE_OPTION* pairs, DWORD pairCount, DWORD* pairsWritten,
                                DWORD* result) override;
  HRESULT DoSetCurrentOption(PCSTR option, DWORD* result) override;
};

// "FunctionSettings": read from the finishing settings, never from the store.
class CFeature_FunctionSettings : public CFeature_PlugIn {
 public:
  CFeature_FunctionSettings(IDeviceModelMgr* manager, CDeviceModelContainer* container, const char* name,
                            const DxdNode& node)
      : CFeature_PlugIn(manager, container, name, node, false) {}
  ~CFeature_FunctionSettings() override = default;

 protected:
  HRESULT DoGetCurrentOption(PCSTR* option) override;
};

// "TTOption", and "TrueTypeFont" under the host-based core: the PCL default
// comes from the pre-configuration or the user's country.
class CFeature_TrueTypeFont : public CFeature_PlugIn {
 public:
  CFeature_TrueTypeFont(IDeviceModelMgr* manager, CDeviceModelContainer* container, const char* name,
                        const DxdNode& node)
      : CFeature_PlugIn(manager, container, name, node, false) {}
  ~CFeature_TrueTypeFont() override = default;

  HRESULT QueryFeatureAttribute(PCSTR keyword, DWORD* type, PBYTE* value, DWORD* size) override;
  virtual std::string GetLocaleDefaultOption();

 private:
  std::string defaultText_;
};

// "SpecifyZoomValue": the zoom that fits the paper onto the output paper
// while "ApplicationZoom" is "Off".
class CFeature_SpecifyZoomValue : public CFeature_PlugIn {
 public:
  CFeature_SpecifyZoomValue(IDeviceModelMgr* manager, CDeviceModelContainer* container, const char* name,
                            const DxdNode& node)
      : CFeature_PlugIn(manager, container, name, node, false) {}
  ~CFeature_SpecifyZoomValue() override = default;

 protected:
  HRESULT DoGetCurrentOption(PCSTR* option) override;
  HRESULT DoGetCurrentOptionFromDevmode(const DEVMODEW* devmode, DWORD size, PCSTR* option) override;

 private:
  // S_FALSE when the plug-in feature is to answer.
  HRESULT ComputedZoom(PCSTR* option);

  char zoomText_[16] = {};
};

// "IndependentScaling": "Off" unless the pre-configuration shows it.
class CFeature_IndependentScaling : public CFeature_PlugIn {
 public:
  CFeature_IndependentScaling(IDeviceModelMgr* manager, CDeviceModelContainer* container, const char* name,
                              const DxdNode& node)
      : CFeature_PlugIn(manager, container, name, node, false) {}
  ~CFeature_IndependentScaling() override = default;

 protected:
  HRESULT DoGetCurrentOption(PCSTR* option) override;
  HRESULT DoGetCurrentOptionFromDevmode(const DEVMODEW* devmode, DWORD size, PCSTR* option) override;
};

// "wmPreviewInColor": its default follows the colour settings.
class CFeature_PreviewInColor : public CFeature_PlugIn {
 public:
  CFeature_PreviewInColor(IDeviceModelMgr* manager, CDeviceModelContainer* container, const char* name,
                          const DxdNode& node)
      : CFeature_PlugIn(manager, container, name, node, false) {}
  ~CFeature_PreviewInColor() override = default;

  HRESULT QueryFeatureAttribute(PCSTR keyword, DWORD* type, PBYTE* value, DWORD* size) override;
};

// "Units": its default follows the user's measurement system.
class CFeature_Units : public CFeature_PlugIn {
 public:
  CFeature_Units(IDeviceModelMgr* manager, CDeviceModelContainer* container, const char* name, const DxdNode& node)
      : CFeature_PlugIn(manager, container, name, node, false) {}
  ~CFeature_Units() override = default;

  HRESULT QueryFeatureAttribute(PCSTR keyword, DWORD* type, PBYTE* value, DWORD* size) override;

 private:
  std::string defaultText_;
};

// "RegionalPaperSetting": pre-configured default, else the country's row.
class CFeature_RegionalPaperSetting : public CFeature_PlugIn {
 public:
  CFeature_RegionalPaperSetting(IDeviceModelMgr* manager, CDeviceModelContainer* container, const char* name,
                                const DxdNode& node)
      : CFeature_PlugIn(manager, container, name, node, false) {}
  ~CFeature_RegionalPaperSetting() override = default;

  HRESULT QueryFeatureAttribute(PCSTR keyword, DWORD* type, PBYTE* value, DWORD* size) override;

 private:
  std::string defaultText_;
};

// "SwitchPaperSize": pre-configured default, else the country's row.
class CFeature_SwitchPaperSize : public CFeature_PlugIn {
 public:
  CFeature_SwitchPaperSize(IDeviceModelMgr* manager, CDeviceModelContainer* container, const char* name,
                           const DxdNode& node)
      : CFeature_PlugIn(manager, container, name, node, false) {}
  ~CFeature_SwitchPaperSize() override = default;

  HRESULT QueryFeatureAttribute(PCSTR keyword, DWORD* type, PBYTE* value, DWORD* size) override;

 private:
  std::string defaultText_;
};

// "MarginShiftPosition": the current option is never fixed by the
// customisation (only the device-mode read is).
class CFeature_MarginShiftPosition : public CFeature_PlugIn {
 public:
  CFeature_MarginShiftPosition(IDeviceModelMgr* manager, CDeviceModelContainer* container, const char* name,
                               const DxdNode& node)
      : CFeature_PlugIn(manager, container, name, node, false) {}
  ~CFeature_MarginShiftPosition() override = default;

  HRESULT GetCurrentOption(PCSTR* option) override { return DoGetCurrentOption(option); }
  HRESULT SetCurrentOption(PCSTR option, DWORD* result) override { return DoSetCurrentOption(option, result); }
};

// "DefaultSource": "FormSource" while the public device mode selects the
// form source bin.
class CFeature_DefaultSource : public CFeature_PlugIn {
 public:
  CFeature_DefaultSource(IDeviceModelMgr* manager, CDeviceModelContainer* container, const char* name,
                         const DxdNode& node)
      : CFeature_PlugIn(manager, container, name, node, false) {}
  ~CFeature_DefaultSource() override = default;

 protected:
  HRESULT DoGetCurrentOption(PCSTR* option) override;
  HRESULT DoGetCurrentOptionFromDevmode(const DEVMODEW* devmode, DWORD size, PCSTR* option) override;

 private:
  char sourceText_[16] = "FormSource";
};

}  // namespace Qvpf
