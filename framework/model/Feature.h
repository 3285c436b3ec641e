// The feature objects through which every value request passes. A feature
// does not hold its value: it asks the device models of its manager's
// container. On top of that forwarding it applies the driver customisation
// (a customised default, possibly fixed), filters its options by the
// description's option macro "@CM_<name>", and, for a plug-in feature with a
// keyword map, mirrors a feature of the print core with option names
// translated both ways.
#pragma once

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "description/DxdAccess.h"
#include "devmode/Customize.h"
#include "model/DeviceModel.h"
#include "model/DeviceModelContainer.h"

namespace Qvpf {

class CDeviceModelContainer;
class IDeviceModelMgr;

// The constraint engine's evaluation of an option macro: true with the
// options it yields, false when the text is no macro of the description.
using MacroEvaluator = std::function<bool(CDeviceDescription_PlugIn* description, IDeviceModelMgr* manager,
                                          const std::string& macro, const std::string& context,
                                          std::vector<std::string>& options)>;
// Tests put a scripted engine here; an empty one restores the engine.
// ResetAll restores it too.
void SetMacroEvaluator(MacroEvaluator evaluator);

class CFeatureCustomizeInfo {
 public:
  virtual ~CFeatureCustomizeInfo() = default;

  CCustomizeState state;
  std::string flagText;
  std::string customizedDefault;
};

// A feature's name: a copy, or the description's own text for a feature
// made from what its manager kept of the description (that text outlives
// the manager's features, as the manager's lists of names do). Most names
// are too long to be copied without an allocation of their own.
class CFeatureName {
 public:
  struct Kept {
    const char* text;
  };

  explicit CFeatureName(const char* name) : copy_(name ? name : "") {}
  explicit CFeatureName(Kept kept) : kept_(kept.text) {
    if (!kept_) copy_ = "";
  }

  const char* c_str() const { return kept_ ? kept_ : copy_.c_str(); }
  operator std::string() const { return c_str(); }
  bool operator==(const char* other) const { return std::strcmp(c_str(), other) == 0; }
  friend std::string operator+(const char* prefix, const CFeatureName& name) {
    return std::string(prefix) + name.c_str();
  }

 private:
  std::string copy_;
  const char* kept_ = nullptr;
};

class CFeature {
 public:
  CFeature(IDeviceModelMgr* manager, CDeviceModelContainer* container, const char* name, LONG modelIndex,
           bool needOptionUpdate);
  CFeature(IDeviceModelMgr* manager, CDeviceModelContainer* container, CFeatureName name, LONG modelIndex,
           bool needOptionUpdate);
  CFeature(const CFeature&) = delete;
  CFeature& operator=(const CFeature&) = delete;
  virtual ~CFeature();

  // The feature as a plug-in feature, or null (cheaper than a dynamic_cast
  // on paths that ask it of every feature).
  virtual const class CFeature_PlugIn* AsPlugIn() const { return nullptr; }

  // The option list, filtered by the option macro; filled once and kept.
  virtual HRESULT GetOptionList(PCSTR** options, DWORD* count, DWORD flags);
  virtual HRESULT GetCurrentOptionData(void* buffer, DWORD* size);
  // The public face: the fixed customised option is applied around the
  // protected Do* operations.
  virtual HRESULT GetCurrentOption(PCSTR* option);
  virtual HRESULT GetCurrentOptionFromDevmode(const DEVMODEW* devmode, DWORD size, PCSTR* option);
  // S_FALSE when a fixed customised option refuses another option.
  virtual HRESULT SetOptionsInDevmode(DEVMODEW* devmode, DWORD size, BOOL resolveConflicts,
                                      const PRINT_FEATURE_OPTION* pairs, DWORD pairCount, DWORD* pairsWritten,
                                      DWORD* result);
  virtual HRESULT SetCurrentOptionData(const void* data, DWORD size);
  virtual HRESULT SetCurrentOption(PCSTR option, DWORD* result);
  // With the customisation: the customised "DefaultOption", the
  // "*CustomizeFlag:" text ("None" when there is none) and "*FactoryDefault:"
  // as the uncustomised default.
  virtual HRESULT GetFeatureAttribute(PCSTR keyword, DWORD* type, PBYTE* value, DWORD* size);
  virtual HRESULT GetFeatureAttributeObject(PCSTR keyword, CDDAttribute& attribute);
  virtual HRESULT GetOptionAttribute(PCSTR option, PCSTR keyword, DWORD* type, PBYTE* value, DWORD* size);
  virtual HRESULT GetOptionAttributeObject(PCSTR option, PCSTR keyword, CDDAttribute& attribute);
  virtual LONG GetFeatureType();
  virtual BYTE GetInputType();
  virtual PCSTR GetName() const { return name_.c_str(); }
  virtual HRESULT QueryFeatureAttribute(PCSTR keyword, DWORD* type, PBYTE* value, DWORD* size);

 protected:
  virtual HRESULT DoGetCurrentOptionData(void* buffer, DWORD* size);
  virtual HRESULT DoGetCurrentOption(PCSTR* option);
  virtual HRESULT DoGetCurrentOptionFromDevmode(const DEVMODEW* devmode, DWORD size, PCSTR* option);
  virtual HRESULT DoSetOptionsInDevmode(DEVMODEW* devmode, DWORD size, BOOL resolveConflicts,
                                        const PRINT_FEATURE_OPTION* pairs, DWORD pairCount, DWORD* pairsWritten,
                                        DWORD* result);
  virtual HRESULT DoSetCurrentOptionData(const void* data, DWORD size);
  virtual HRESULT DoSetCurrentOption(PCSTR option, DWORD* result);

 public:
  virtual HRESULT GetNeedOptionUpdate(DWORD* type, PBYTE* value, DWORD* size);
  virtual HRESULT GetFeatureAttributeText(PCSTR keyword, std::string& value);
  virtual HRESULT EnumOptions(PCSTR** options, DWORD* count, DWORD flags);
  virtual HRESULT FilterOptionsByMacro(const std::string& feature, std::vector<std::string>& options);
  virtual HRESULT FilterOptionList(PCSTR* options, DWORD count, std::vector<PCSTR>& out);
  // Whether the device mode's dmFields has any bit of the mask.
  virtual bool IsDevmodeFieldSet(const DEVMODEW* devmode, DWORD size, DWORD mask);

  const CFeatureCustomizeInfo& GetCustomizeInfo() const { return customize_; }

 protected:
  bool IsFixed() const { return (customize_.state.GetFlags() & CCustomizeState::kNotChange) != 0; }
  bool HasCustomizedDefault() const { return (customize_.state.GetFlags() & CCustomizeState::kDefaultOption) != 0; }
  CDeviceModel* Model(LONG index) const;
  CDeviceModel* OwnModel() const { return Model(modelIndex_); }
  bool IsHostBasedCore() const;
  // Calls `call` on models 0, 1 and 2 until one answers S_OK; the last
  // answer, E_FAIL when there is no model. A template: every setting read
  // passes here, and a std::function would cost a call and a copy each time.
  template <class Call>
  HRESULT InTurn(const Call& call) {
    HRESULT hr = E_FAIL;
    for (LONG i = kModelPlugIn; i <= kModelPublic; ++i) {
      CDeviceModel* model = Model(i);
      if (!model) continue;
      hr = call(*model);
      if (hr == S_OK) break;
    }
    return hr;
  }

  CDeviceModelContainer* container_;
  CFeatureName name_;
  LONG modelIndex_;
  IDeviceModelMgr* manager_;
  std::vector<PCSTR> optionCache_;
  BYTE needOptionUpdate_;
  CFeatureCustomizeInfo customize_;
  DWORD customizedDefaultType_ = 0;
  DWORD customizedDefaultSize_ = 0;
  std::string noneText_ = "None";

 private:
  void SetUpCustomization();
};

// What the description alone says of one of its plug-in features under one
// kind of core: read once per description by the manager, so that every
// later manager over it need not ask the description again.
struct PlugInFeatureFact {
  DxdNode node;
  PCSTR name = nullptr;  // the description's own text
  // The node's keyword map onto the core's feature ("*GPDKeywordMap:" or
  // "*PPDKeywordMap:"): whether it answered with a value, its raw text up to
  // its end, and that text as a plug-in feature keeps it.
  bool mapAnswered = false;
  std::string mapText;
  std::string coreFeature;
  // Whether the name is one that may have a class of its own.
  bool maybeSpecial = false;
};

class CFeature_PlugIn : public CFeature {
 public:
  CFeature_PlugIn(IDeviceModelMgr* manager, CDeviceModelContainer* container, const char* name,
                  const DxdNode& node, bool needOptionUpdate);
  // The same feature, its keyword map taken from what was read before.
  CFeature_PlugIn(IDeviceModelMgr* manager, CDeviceModelContainer* container, const PlugInFeatureFact& fact,
                  bool needOptionUpdate);
  ~CFeature_PlugIn() override;

  const CFeature_PlugIn* AsPlugIn() const override { return this; }

  HRESULT GetFeatureAttributeObject(PCSTR keyword, CDDAttribute& attribute) override;
  HRESULT GetOptionAttribute(PCSTR option, PCSTR keyword, DWORD* type, PBYTE* value, DWORD* size) override;
  HRESULT GetOptionAttributeObject(PCSTR option, PCSTR keyword, CDDAttribute& attribute) override;
  LONG GetFeatureType() override;
  BYTE GetInputType() override;
  HRESULT QueryFeatureAttribute(PCSTR keyword, DWORD* type, PBYTE* value, DWORD* size) override;
  HRESULT EnumOptions(PCSTR** options, DWORD* count, DWORD flags) override;

  // `out` is the option itself when the map has no entry (false).
  virtual bool TranslateToCoreOption(PCSTR option, std::string& out);
  virtual const std::string& GetCoreFeatureName() const { return coreFeature_; }
  virtual HRESULT LoadCoreOptionMap(CDeviceModelContainer* container);
  virtual HRESULT EnumMappedOptions(PCSTR** options, DWORD* count, DWORD flags);
  virtual HRESULT EnumOwnOptions(PCSTR** options, DWORD* count, DWORD flags);

  bool IsMapped() const { return !coreFeature_.empty(); }
  const DxdNode& GetNode() const { return node_; }

 protected:
  HRESULT DoGetCurrentOptionData(void* buffer, DWORD* size) override;
  HRESULT DoGetCurrentOption(PCSTR* option) override;
  HRESULT DoGetCurrentOptionFromDevmode(const DEVMODEW* devmode, DWORD size, PCSTR* option) override;
  HRESULT DoSetOptionsInDevmode(DEVMODEW* devmode, DWORD size, BOOL resolveConflicts,
                                const PRINT_FEATURE_OPTION* pairs, DWORD pairCount, DWORD* pairsWritten,
                                DWORD* result) override;
  HRESULT DoSetCurrentOptionData(const void* data, DWORD size) override;
  HRESULT DoSetCurrentOption(PCSTR option, DWORD* result) override;

  PCSTR KeywordMapKeyword() const;
  // The core's answer in plug-in terms.
  void TranslateFromCore(PCSTR* option);

  std::map<std::string, std::string> coreOptions_;
  // The mapped options in the description's order: where several share a
  // core option, the core's value reads back as the first of them.
  std::vector<std::string> coreOptionOrder_;
  std::string coreFeature_;
  std::vector<PCSTR> ownOptions_;
  std::vector<std::string> ownOptionTexts_;
  DxdNode node_;
};

// A feature of the print core that no plug-in feature maps.
class CFeature_GpdPpd : public CFeature {
 public:
  CFeature_GpdPpd(IDeviceModelMgr* manager, CDeviceModelContainer* container, const char* name)
      : CFeature(manager, container, name, 1, false) {}
  ~CFeature_GpdPpd() override = default;

  // 2 (printer setting) for the installable-options group, else 1.
  LONG GetFeatureType() override;
  BYTE GetInputType() override { return 6; }
};

// Read-only features answered from the running system.
class CFeature_System : public CFeature {
 public:
  CFeature_System(IDeviceModelMgr* manager, CDeviceModelContainer* container, const char* name)
      : CFeature(manager, container, name, 0, false) {}
  ~CFeature_System() override = default;

  HRESULT GetOptionAttribute(PCSTR option, PCSTR keyword, DWORD* type, PBYTE* value, DWORD* size) override {
    return E_FAIL;
  }
  HRESULT QueryFeatureAttribute(PCSTR keyword, DWORD* type, PBYTE* value, DWORD* size) override { return E_FAIL; }

 protected:
  HRESULT DoGetCurrentOption(PCSTR* option) override { return DoGetCurrentOptionFromDevmode(nullptr, 0, option); }
  HRESULT DoGetCurrentOptionFromDevmode(const DEVMODEW* devmode, DWORD size, PCSTR* option) override = 0;
  HRESULT DoSetOptionsInDevmode(DEVMODEW* devmode, DWORD size, BOOL resolveConflicts,
                                const PRINT_FEATURE_OPTION* pairs, DWORD pairCount, DWORD* pairsWritten,
                                DWORD* result) override {
    return E_FAIL;
  }
  HRESULT DoSetCurrentOption(PCSTR option, DWORD* result) override { return E_FAIL; }
};

// "OSType": the operating-system class.
class CFeature_OSType : public CFeature_System {
 public:
  CFeature_OSType(IDeviceModelMgr* manager, CDeviceModelContainer* container)
      : CFeature_System(manager, container, "OSType") {}
  HRESULT EnumOptions(PCSTR** options, DWORD* count, DWORD flags) override;

 protected:
  HRESULT DoGetCurrentOptionFromDevmode(const DEVMODEW* devmode, DWORD size, PCSTR* option) override;
};

// "CPUType": the processor architecture of the native system.
class CFeature_CPUType : public CFeature_System {
 public:
  CFeature_CPUType(IDeviceModelMgr* manager, CDeviceModelContainer* container)
      : CFeature_System(manager, container, "CPUType") {}
  HRESULT EnumOptions(PCSTR** options, DWORD* count, DWORD flags) override;

 protected:
  HRESULT DoGetCurrentOptionFromDevmode(const DEVMODEW* devmode, DWORD size, PCSTR* option) override;
};

// "PluginType": which print core loaded the plug-in.
class CFeature_PluginType : public CFeature_System {
 public:
  CFeature_PluginType(IDeviceModelMgr* manager, CDeviceModelContainer* container)
      : CFeature_System(manager, container, "PluginType") {}
  // The two kinds, never filtered.
  HRESULT GetOptionList(PCSTR** options, DWORD* count, DWORD flags) override;

 protected:
  HRESULT DoGetCurrentOptionFromDevmode(const DEVMODEW* devmode, DWORD size, PCSTR* option) override;
};

}  // namespace Qvpf
