// Device model 0: the features the plug-in's own description declares.
// What is declared (features, options, attributes, display names, bitmaps,
// device fonts) comes from the description; what is chosen comes from the
// settings stores. Texts the description only refers to ("RESDLL.<option>.
// <id>") are resolved from the resource libraries it names.
//
// Answers of the attribute operations point into the description or into the
// model's cache and stay valid for the model's life.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

#include "description/DxdAccess.h"
#include "model/DeviceModel.h"
#include "util/ResourceHandler.h"

namespace Qvpf {

class CPrinterDriverSettings;

class CDeviceModel_PlugIn : public CDeviceModel {
 public:
  // Throws std::runtime_error("CDeviceModel_PlugIn") without a description.
  CDeviceModel_PlugIn(CDeviceDescription_PlugIn* description, void* privateDevmode, HANDLE printer);
  ~CDeviceModel_PlugIn() override;

  HRESULT EnumFeatureNodes(std::vector<DxdNode>& nodes) override;
  HRESULT EnumFeatures(PCSTR** names, DWORD* count) override;
  HRESULT EnumOptionsOfNode(const DxdNode& node, PCSTR** options, DWORD* count) override;
  HRESULT EnumOptions(PCSTR feature, PCSTR** options, DWORD* count) override;
  HRESULT GetOptionData(PCSTR feature, void* buffer, DWORD* size) override;
  // The text stays valid until the next read of the same feature.
  HRESULT GetOption(PCSTR feature, PCSTR* option) override;
  HRESULT GetOptionFromDevmode(const DEVMODEW* devmode, DWORD size, PCSTR feature, PCSTR* option) override;
  HRESULT SetOptionData(PCSTR feature, const void* data, DWORD size) override;
  HRESULT SetOption(const PRINT_FEATURE_OPTION& pair, DWORD* result) override;
  HRESULT SetOptionInDevmode(DEVMODEW* devmode, DWORD size, const PRINT_FEATURE_OPTION& pair,
                             DWORD* result) override;
  // Never resolves conflicts itself: with the resolve flag exactly one pair
  // is accepted; otherwise only the first pair is written.
  HRESULT SetOptions(DEVMODEW* devmode, DWORD size, BOOL resolveConflicts, const PRINT_FEATURE_OPTION* pairs,
                     DWORD pairCount, DWORD* pairsWritten, DWORD* result) override;
  HRESULT GetFeatureNodeAttribute(const DxdNode& node, PCSTR keyword, DWORD* type, PBYTE* value,
                                  DWORD* size) override;
  HRESULT GetFeatureAttribute(PCSTR feature, PCSTR keyword, DWORD* type, PBYTE* value, DWORD* size) override;
  HRESULT GetGlobalAttribute(PCSTR keyword, DWORD* type, PBYTE* value, DWORD* size) override;
  HRESULT GetOptionNodeAttribute(const DxdNode& featureNode, PCSTR option, PCSTR keyword, DWORD* type,
                                 PBYTE* value, DWORD* size) override;
  HRESULT GetOptionAttribute(PCSTR feature, PCSTR option, PCSTR keyword, DWORD* type, PBYTE* value,
                             DWORD* size) override;
  HRESULT GetGlobalAttributeObject(PCSTR keyword, CDDAttribute& attribute) override;
  HRESULT GetFeatureNodeAttributeObject(const DxdNode& node, PCSTR keyword, CDDAttribute& attribute) override;
  HRESULT GetFeatureAttributeObject(PCSTR feature, PCSTR keyword, CDDAttribute& attribute) override;
  HRESULT GetOptionNodeAttributeObject(const DxdNode& featureNode, PCSTR option, PCSTR keyword,
                                       CDDAttribute& attribute) override;
  HRESULT GetOptionAttributeObject(PCSTR feature, PCSTR option, PCSTR keyword, CDDAttribute& attribute) override;
  void SaveSettings(HANDLE printer, LONG kind) override;
  void LoadSettings(HANDLE printer, LONG kind) override;
  void AttachPrivateDevmode(void* privateDevmode) override;
  HRESULT EnumDeviceFonts(PCSTR** fonts, DWORD* count) override;
  HRESULT GetDeviceFontAttribute(PCSTR font, PCSTR keyword, DWORD* type, PBYTE* value, DWORD* size) override;
  HRESULT GetDeviceFontAttributeObject(PCSTR font, PCSTR keyword, CDDAttribute& attribute) override;
  LONG GetStoredValueState(LONG storeIndex, PCSTR feature) override;

  // Operations of this model's own, called by those above.
  virtual HRESULT GetWatermarkOptionAttribute(const DxdNode& featureNode, PCSTR option, PCSTR keyword, DWORD* type,
                                              PBYTE* value, DWORD* size);
  virtual HRESULT GetGlobalText(PCSTR keyword, PBYTE* value, DWORD* size);
  virtual HRESULT GetNodeText(const DxdNode& node, PCSTR keyword, PBYTE* value, DWORD* size);
  virtual HRESULT GetOptionNodeText(const DxdNode& featureNode, PCSTR option, PCSTR keyword, PBYTE* value,
                                    DWORD* size);
  virtual HRESULT GetOptionText(PCSTR feature, PCSTR option, PCSTR keyword, PBYTE* value, DWORD* size);
  // False only for the texts "FALSE" and "False".
  virtual HRESULT GetNodeBooleanAttribute(const DxdNode& node, PCSTR keyword, DWORD* type, PBYTE* value,
                                          DWORD* size);
  virtual HRESULT GetNodeBinaryAttribute(const DxdNode& node, PCSTR keyword, DWORD* type, PBYTE* value,
                                         DWORD* size);
  // Display names are wide text; without a name of its own an entry reads
  // "unknown" (not cached, so a later name would be found).
  virtual HRESULT GetFeatureDisplayName(const DxdNode& node, DWORD* type, PBYTE* value, DWORD* size);
  virtual HRESULT GetOptionDisplayName(const DxdNode& featureNode, PCSTR option, DWORD* type, PBYTE* value,
                                       DWORD* size);
  virtual HRESULT GetOptionRegisterName(const DxdNode& featureNode, PCSTR option, DWORD* type, PBYTE* value,
                                        DWORD* size);
  virtual HRESULT GetFeatureDefaultOption(const DxdNode& node, DWORD* type, PBYTE* value, DWORD* size);
  // Constants of "PageSize" in micrometres (A4 paper, 840 mm by 1116 mm
  // at most), kept in the cache under `key`.
  virtual HRESULT GetCustomSizeImageableArea(const std::string& key, DWORD* type, PBYTE* value, DWORD* size);
  virtual HRESULT GetCustomSizePaperDimension(const std::string& key, DWORD* type, PBYTE* value, DWORD* size);
  virtual HRESULT GetPageSizeHWMargins(const std::string& key, DWORD* type, PBYTE* value, DWORD* size);
  virtual HRESULT GetPageSizeMaxMediaHeight(const std::string& key, DWORD* type, PBYTE* value, DWORD* size);
  virtual HRESULT GetPageSizeMaxMediaWidth(const std::string& key, DWORD* type, PBYTE* value, DWORD* size);
  virtual HRESULT GetFeatureBitmap(const DxdNode& node, DWORD* type, PBYTE* value, DWORD* size);
  virtual HRESULT GetOptionBitmap(const DxdNode& featureNode, PCSTR option, PCSTR keyword, DWORD* type,
                                  PBYTE* value, DWORD* size);
  virtual HRESULT GetAttributeObject(const DxdNode& node, PCSTR keyword, CDDAttribute& attribute);
  // The value of the node's first `keyword` entry as UTF-16; a string
  // reference is resolved.
  virtual HRESULT GetNodeWideAttribute(const DxdNode& node, PCSTR keyword, std::u16string& value);
  // The value as narrow text (type 5, size with the NUL); a string
  // reference is resolved to UTF-8.
  virtual HRESULT GetNodeAttribute(const DxdNode& node, PCSTR keyword, DWORD* type, PBYTE* value, DWORD* size);
  virtual HRESULT GetNodeWideText(const DxdNode& node, PCSTR keyword, std::u16string& value);
  virtual HRESULT GetOptionNodeWideText(const DxdNode& featureNode, PCSTR option, PCSTR keyword,
                                        std::u16string& value);
  // "*rcNameID:", else "*Name:"; E_FAIL with neither.
  virtual HRESULT ReadFeatureDisplayName(const DxdNode& node, std::u16string& value);
  virtual HRESULT ReadOptionDisplayName(const DxdNode& featureNode, PCSTR option, std::u16string& value);
  virtual HRESULT ReadOptionRegisterName(const DxdNode& featureNode, PCSTR option, std::u16string& value);
  // The "*Bitmap:" reference rewritten to "<library>=<id>".
  virtual HRESULT ReadFeatureBitmap(const DxdNode& node, std::string& value);
  virtual HRESULT ReadOptionBitmap(const DxdNode& featureNode, PCSTR option, PCSTR keyword, std::string& value);
  virtual void MakeKeyword(std::string& out, PCSTR name);
  virtual void MakeCacheKey(std::string& out, PCSTR part1, PCSTR part2, PCSTR part3);
  // "...RESDLL.<option>.<id>": the library list of that "RESDLL" option and
  // the id.
  virtual bool ResolveResourceText(const std::string& reference, std::u16string& library, UINT& id);
  // A wide copy of a UTF-8 text, kept once for the model's life.
  virtual const WCHAR* KeepWideString(PCSTR text);
  virtual HRESULT GetDeviceFontWideText(PCSTR font, PCSTR keyword, std::u16string& value);
  virtual HRESULT ReadDeviceFontDisplayName(PCSTR font, std::u16string& value);

  HRESULT GetDeviceFontDisplayName(PCSTR font, DWORD* type, PBYTE* value, DWORD* size);

  CPrinterDriverSettings* GetSettings() const { return settings_.get(); }
  CDeviceDescription_PlugIn* GetDescription() const { return description_; }

 private:
  bool FindFeatureNode(PCSTR feature, DxdNode& node);
  bool FindOptionNode(const DxdNode& featureNode, PCSTR option, DxdNode& node);
  PCSTR NodeName(const DxdNode& node);
  HRESULT Constant(const std::string& key, DWORD type, const void* data, DWORD bytes, DWORD* outType, PBYTE* value,
                   DWORD* size);
  // Answers from the cache; false when the key is not there.
  bool FromCache(const std::string& key, DWORD* type, PBYTE* value, DWORD* size);
  void ToCache(const std::string& key, DWORD type, const void* data, DWORD size, DWORD* outType, PBYTE* value,
               DWORD* outSize);
  void CacheWide(const std::string& key, const std::u16string& text, DWORD* type, PBYTE* value, DWORD* size);
  // "<feature>.<option>.<id>" to "<*Name: of that option>=<id>".
  HRESULT RewriteBitmap(const std::string& reference, std::string& out);
  HRESULT Unknown(DWORD* type, PBYTE* value, DWORD* size);
  // The answer of a kept wide text: the text with its NUL.
  static void PutWide(const std::u16string& text, DWORD* type, PBYTE* value, DWORD* size);

  CDeviceDescription_PlugIn* description_;
  std::unique_ptr<CPrinterDriverSettings> settings_;
  std::unique_ptr<CResourceHandler> resources_;
  CDataCache cache_;
  std::set<std::u16string> keptTexts_;
  // Resource references resolved to wide text, by the reference: the
  // libraries are fixed for the model's life, and a printer of many options
  // names the same texts again and again.
  // Found by the description's own text, without a copy of it.
  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
  };
  std::unordered_map<std::string, std::u16string, TextHash, std::equal_to<>> resolvedTexts_;
  // Options' display names found, by feature name and option, looked up by
  // the caller's texts: every sheet and listing that shows an option asks
  // for its name, and a key text built per question cost more than the
  // answer on a printer of many options. The texts stay where they are for
  // the model's life (the nodes of a hashed map do not move).
  using OptionNames = std::unordered_map<std::string, std::u16string, TextHash, std::equal_to<>>;
  std::unordered_map<std::string, OptionNames, TextHash, std::equal_to<>> optionNames_;
  // Looked up by the caller's name without a copy of it.
  // Each with the store it was found in and the stores' tables then.
  struct ValueText {
    std::string text;
    LONG store = -1;
    uint64_t tables = 0;
  };
  std::map<std::string, ValueText, std::less<>> valueTexts_;
  // The buffer a read fills before it replaces the kept text.
  std::string readText_;
};

}  // namespace Qvpf
