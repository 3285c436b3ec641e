// The value of one feature in one device mode, by feature name, without a
// device-model manager: in the value area of the private record, in printer
// data, in a public device-mode field or among the core's own options. It
// knows the private record's layout, which is the device-mode store's, and
// respects a customisation that locks a feature to its customised default.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "description/DxdAccess.h"
#include "devmode/Customize.h"
#include "windows.h"

namespace Qvpf {

// The public device-mode fields seen as features (the public device-mode
// model). The device-model layer supplies it; a fresh one is made per use.
class IPublicFieldModel {
 public:
  virtual ~IPublicFieldModel() = default;
  // E_INVALIDARG without a device mode, E_FAIL for a name it does not hold.
  virtual HRESULT GetOptionFromDevmode(DEVMODEW* devmode, const std::string& feature, std::string& option) = 0;
  virtual HRESULT SetOptionInDevmode(DEVMODEW* devmode, const std::string& feature, const std::string& option) = 0;
  virtual HRESULT EnumOptions(const std::string& feature, std::vector<std::string>& options) = 0;
};

using PublicFieldModelMaker = std::unique_ptr<IPublicFieldModel> (*)();
// Wiring done once by the plug-in (not process state that tests reset);
// without a maker the public fields are not consulted.
void SetPublicFieldModelMaker(PublicFieldModelMaker maker);
PublicFieldModelMaker GetPublicFieldModelMaker();

class CDMLiteAccess : public IDMLiteLookup {
 public:
  struct LayoutEntry {
    std::string order;    // "*DMOrder:", empty without one
    std::string feature;  // the "*Feature:" value
    DxdNode node;
    DWORD width = 0;   // bytes, from "*DataType:"
    DWORD offset = 0;  // in the value area; device-mode layout only
  };

  CDMLiteAccess(HANDLE printer, CDeviceDescription_PlugIn* description, DEVMODEW* publicDevmode, void* privateRecord,
                IPrintCoreHelper* coreHelper);
  CDMLiteAccess(const CDMLiteAccess&) = delete;
  CDMLiteAccess& operator=(const CDMLiteAccess&) = delete;
  ~CDMLiteAccess() override;

  virtual bool Init();
  virtual HRESULT GetIntValue(const std::string& feature, LONG& value);
  virtual HRESULT GetValue(const std::string& feature, std::string& option);
  virtual HRESULT SetIntValue(const std::string& feature, LONG value);
  virtual HRESULT SetValue(const std::string& feature, const std::string& option);
  // Replaces the list.
  virtual HRESULT GetOptionList(const std::string& feature, std::vector<std::string>& options);
  // The attribute operations append.
  HRESULT GetFeatureAttribute(const std::string& feature, const std::string& keyword,
                              std::vector<std::string>& values) override;
  virtual HRESULT GetOptionAttribute(const std::string& feature, const std::string& option, const std::string& keyword,
                                     std::vector<std::string>& values);
  HRESULT GetGlobalAttribute(const std::string& keyword, std::string& value) override;
  virtual DEVMODEW* GetPublicDevmode() { return public_; }
  virtual bool IsCustomized();
  virtual HRESULT GetFeatureKeyword(const std::string& feature, const std::string& keyword,
                                    std::vector<std::string>& values);

  // The owner rebinds these between uses.
  void SetPublicDevmode(DEVMODEW* devmode) { public_ = devmode; }
  void SetPrivateRecord(void* record) { private_ = static_cast<BYTE*>(record); }
  void* GetPrivateRecord() const { return private_; }
  IPrintCoreHelper* GetCoreHelper() const { return helper_; }

  const std::vector<LayoutEntry>& GetDevmodeLayout() const { return devmodeLayout_; }
  const std::vector<LayoutEntry>& GetPrinterDataLayout() const { return printerDataLayout_; }
  const std::vector<LayoutEntry>& GetPublicLayout() const { return publicLayout_; }
  // Sum of the widths of the device-mode layout.
  DWORD GetValueAreaSize() const;

  // Width in bytes of a "*DataType:" text; none counts as "DWORD".
  static DWORD GetValueWidth(const char* dataType);

 private:
  bool ReadCachedLayout(const WCHAR* name, std::vector<LayoutEntry>& layout);
  // Every feature of the description with "*OEMDataType:" OEMDM_MUST,
  // PRINTERDATA or PUBDM, in description order, by kind.
  struct DescriptionLayouts {
    std::vector<LayoutEntry> devmode, printerData, pub;
  };
  static std::shared_ptr<const DescriptionLayouts> WalkDescription(CDeviceDescription_PlugIn* description);
  const LayoutEntry* FindEntry(const std::vector<LayoutEntry>& layout, const std::string& feature) const;
  bool FindFeatureNode(const std::string& feature, DxdNode& node);
  // Algorithm of a keyword's first value under a node (null: top level).
  HRESULT ReadKeyword(const DxdNode* node, const std::string& keyword, std::string& value);
  bool IsLocked(const std::string& feature);
  bool MaySetValue(const std::string& feature, const std::string& text);
  bool ReadNumber(const LayoutEntry& entry, DWORD& value) const;
  bool WriteNumber(const LayoutEntry& entry, DWORD value);
  HRESULT GetCoreValue(const std::string& feature, std::string& option);
  HRESULT SetCoreValue(const std::string& feature, const std::string& option);
  const char* CoreMapKeyword() const;
  DWORD FullDevmodeSize() const;

  CDeviceDescription_PlugIn* description_;
  HANDLE printer_;
  DEVMODEW* public_;
  BYTE* private_;
  IPrintCoreHelper* helper_;
  std::vector<LayoutEntry> devmodeLayout_;
  std::vector<LayoutEntry> printerDataLayout_;
  std::vector<LayoutEntry> publicLayout_;
  bool customized_ = false;
  bool customizedKnown_ = false;
};

}  // namespace Qvpf
