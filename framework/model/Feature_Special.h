// Plug-in feature kinds whose value or default comes from somewhere beside
// the description and the stores: the paper source kept in agreement with
// the PostScript core's input slot, the watermark font record, the form-file
// folder, the special-pages record and the accounting system.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "model/Feature.h"
#include "util/ResourceHandler.h"

namespace Qvpf {

// "InputBin": under the PostScript core, reads and writes keep the core's
// "InputSlot" in step; under the host-based core it is a plain plug-in feature.
class CFeature_InputBin : public CFeature_PlugIn {
 public:
  // Loads the core option map even for an unmapped feature.
  CFeature_InputBin(IDeviceModelMgr* manager, CDeviceModelContainer* container, const char* name,
                    const DxdNode& node);
  ~CFeature_InputBin() override = default;

 protected:
  HRESULT DoGetCurrentOption(PCSTR* option) override;
  HRESULT DoGetCurrentOptionFromDevmode(const DEVMODEW* devmode, DWORD size, PCSTR* option) override;
  HRESULT DoSetOptionsInDevmode(DEVMODEW* devmode, DWORD size, BOOL resolveConflicts,
                                const PRINT_FEATURE_OPTION* pairs, DWORD pairCount, DWORD* pairsWritten,
                                DWORD* result) override;
  HRESULT DoSetCurrentOption(PCSTR option, DWORD* result) override;

 private:
  bool IsPostScript() const { return !IsHostBasedCore(); }
  // The plug-in option that agrees with the core's `coreValue`, passing over
  // the options that the HCF-tray macro names; empty when none.
  std::string FindAgreeingOption(const std::string& coreValue);

  std::string answer_;
};

// "wmLogfont": a LOGFONTW record whose all-zero value (or text of "0"
// digits) stands for the default font of the resource strings.
class CFeature_LogFont : public CFeature_PlugIn {
 public:
  static constexpr DWORD kRecordSize = 92;

  CFeature_LogFont(IDeviceModelMgr* manager, CDeviceModelContainer* container, const char* name,
                   const DxdNode& node);
  ~CFeature_LogFont() override;

  HRESULT QueryFeatureAttribute(PCSTR keyword, DWORD* type, PBYTE* value, DWORD* size) override;

  // The default record and its hex text, built on first use.
  const BYTE* GetDefaultRecord();
  const std::string& GetDefaultRecordText();

 protected:
  HRESULT DoGetCurrentOptionData(void* buffer, DWORD* size) override;
  HRESULT DoGetCurrentOption(PCSTR* option) override;
  HRESULT DoGetCurrentOptionFromDevmode(const DEVMODEW* devmode, DWORD size, PCSTR* option) override;
  HRESULT DoSetOptionsInDevmode(DEVMODEW* devmode, DWORD size, BOOL resolveConflicts,
                                const PRINT_FEATURE_OPTION* pairs, DWORD pairCount, DWORD* pairsWritten,
                                DWORD* result) override;
  HRESULT DoSetCurrentOptionData(const void* data, DWORD size) override;
  HRESULT DoSetCurrentOption(PCSTR option, DWORD* result) override;

 private:
  void Build();

  bool built_ = false;
  DWORD recordSize_ = kRecordSize;
  BYTE record_[kRecordSize] = {};
  std::string recordText_;
  std::unique_ptr<CResourceHandler> resources_;
};

// The string source and id from which the shared form-file folder is built:
// the resource libraries in the folder of the description files.
struct FormFolderContext {
  FormFolderContext(CDeviceDescription_PlugIn* description, UINT stringId);
  ~FormFolderContext() = default;

  CResourceHandler resources;
  CDeviceDescription_PlugIn* description;
  CDXDQuery query;
  UINT stringId;
};

// "FormFolder": its default is the shared form-file folder.
class CFeature_FormFolder : public CFeature_PlugIn {
 public:
  CFeature_FormFolder(IDeviceModelMgr* manager, CDeviceModelContainer* container, const char* name,
                      const DxdNode& node);
  ~CFeature_FormFolder() override = default;

  HRESULT QueryFeatureAttribute(PCSTR keyword, DWORD* type, PBYTE* value, DWORD* size) override;

 private:
  bool built_ = false;
  std::string folder_;
};

// "SpecialPagesSummary": its default is a cleared binary record of the size
// the description's "*DataType:" gives (8283 bytes without one).
class CFeature_SpecialPageSummary : public CFeature_PlugIn {
 public:
  static constexpr DWORD kDefaultRecordSize = 8283;

  CFeature_SpecialPageSummary(IDeviceModelMgr* manager, CDeviceModelContainer* container, const char* name,
                              const DxdNode& node);
  ~CFeature_SpecialPageSummary() override = default;

  HRESULT QueryFeatureAttribute(PCSTR keyword, DWORD* type, PBYTE* value, DWORD* size) override;
  DWORD GetRecordSize() const { return recordSize_; }

 private:
  DWORD recordSize_ = kDefaultRecordSize;
  std::vector<BYTE> record_;
};

// "AccountingSystem": the description's default only on a "QV" device with
// the credential component present; "Standard" otherwise.
class CFeature_AccountingSystem : public CFeature_PlugIn {
 public:
  CFeature_AccountingSystem(IDeviceModelMgr* manager, CDeviceModelContainer* container, const char* name,
                            const DxdNode& node);
  ~CFeature_AccountingSystem() override = default;

  HRESULT QueryFeatureAttribute(PCSTR keyword, DWORD* type, PBYTE* value, DWORD* size) override;

 private:
  std::string defaultText_ = "Standard";
};

// Whether the outside credential component can be created in process. The
// COM work runs on a worker thread of its own; a probe that has not finished
// within the wait (60 s) counts as false.
bool ProbeCredentialComponent();

// Test hook: the wait in milliseconds; ResetAll restores 60000.
void SetCredentialProbeWait(DWORD milliseconds);

}  // namespace Qvpf
