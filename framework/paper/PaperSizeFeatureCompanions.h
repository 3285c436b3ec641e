// Features that choose a paper among the options of "PaperSize" without
// being the document's paper: the output paper, the six margins entries, the
// watermark preview and slot guide papers; and the two custom-size features,
// which answer the limits of the custom size.
#pragma once

#include <string>
#include <vector>

#include "paper/PaperSizeFeature.h"

namespace Qvpf {

// "OutputPaperSize": "SameAsPaperSize", the description's sizes that can be
// output, then the forms within the custom-size limits. Keeps the checksum
// of the chosen form's name and, for a local form, its size in settings.
class CFeature_OutputPaperSize : public CFeature_PaperSize_Common {
 public:
  using CFeature_PaperSize_Common::CFeature_PaperSize_Common;
  ~CFeature_OutputPaperSize() override;

  HRESULT GetOptionList(PCSTR** options, DWORD* count, DWORD flags) override;
  HRESULT GetOptionAttribute(PCSTR option, PCSTR keyword, DWORD* type, PBYTE* value, DWORD* size) override;
  HRESULT QueryFeatureAttribute(PCSTR keyword, DWORD* type, PBYTE* value, DWORD* size) override;

 protected:
  HRESULT DoGetCurrentOption(PCSTR* option) override;
  HRESULT DoSetOptionsInDevmode(DEVMODEW* devmode, DWORD size, BOOL resolveConflicts,
                                const PRINT_FEATURE_OPTION* pairs, DWORD pairCount, DWORD* pairsWritten,
                                DWORD* result) override;
  HRESULT DoSetCurrentOption(PCSTR option, DWORD* result) override;

  // A value handed over through "*InheritFrom:", taken once.
  void InheritOutputPaperSize();
  // True when the stored checksum no longer matches and the value was reset.
  bool CheckOutputFormChecksum(const std::string& option);
  void StoreOutputFormChecksum(const std::string& option);
  void StoreSelectedLocalFormSize(const std::string& option);
  bool GetSelectedLocalFormSize();
  // The checksum of the option's "FormName"; false when unreadable.
  bool FormNameChecksum(const std::string& option, WORD& checksum);

  std::u16string sameAsText_;
  LONG localWidth_ = 0;
  LONG localLength_ = 0;

 private:
  std::vector<std::string> listTexts_;
  std::string answer_;
  LONG dimension_[2] = {};
  // Set while the value is read: the sets of the inheritance and of the
  // reset may ask for it again.
  bool reading_ = false;
};

// "MarginsEntry1_PaperSize" to "MarginsEntry6_PaperSize": the stored value is
// a paper number in decimal ("0" for "NotDefined", the "*DdmMap:" number of a
// description size, 20000 to 65535 for a form).
class CFeature_MarginsPaperSize : public CFeature_PaperSize_Common {
 public:
  using CFeature_PaperSize_Common::CFeature_PaperSize_Common;
  ~CFeature_MarginsPaperSize() override;

  HRESULT GetOptionList(PCSTR** options, DWORD* count, DWORD flags) override;
  HRESULT GetOptionAttribute(PCSTR option, PCSTR keyword, DWORD* type, PBYTE* value, DWORD* size) override;
  HRESULT QueryFeatureAttribute(PCSTR keyword, DWORD* type, PBYTE* value, DWORD* size) override;

  // The form number of a "PaperSize" option: the checksum of its display
  // name up to the last "(", at least 20000; 0 without such a name.
  WORD FormNumber(PCSTR option);

 protected:
  HRESULT DoGetCurrentOption(PCSTR* option) override;
  HRESULT DoSetOptionsInDevmode(DEVMODEW* devmode, DWORD size, BOOL resolveConflicts,
                                const PRINT_FEATURE_OPTION* pairs, DWORD pairCount, DWORD* pairsWritten,
                                DWORD* result) override;
  HRESULT DoSetCurrentOption(PCSTR option, DWORD* result) override;

  bool ListEntryFixedSizes(std::vector<std::string>& out);
  bool ListEntryFormSizes(std::vector<std::string>& out);
  // The stored text of an option; false when it has no number.
  bool EntryNumberText(PCSTR option, std::string& text);
  // The first "*DdmMap:" value of a "PaperSize" option.
  bool DdmMapNumber(const std::string& option, DWORD& number);

  std::u16string notDefinedText_;

 private:
  std::vector<std::string> listTexts_;
  std::string answer_;
};

// The paper of the watermark preview.
class CFeature_wmPreviewPaperSize : public CFeature_PaperSize_Common {
 public:
  using CFeature_PaperSize_Common::CFeature_PaperSize_Common;
  ~CFeature_wmPreviewPaperSize() override = default;

  // The sizes, forms and custom size of "PaperSize" without the long ones
  // and without "SpecifySize".
  HRESULT GetOptionList(PCSTR** options, DWORD* count, DWORD flags) override;
  HRESULT GetOptionAttribute(PCSTR option, PCSTR keyword, DWORD* type, PBYTE* value, DWORD* size) override;

 private:
  std::vector<std::string> listTexts_;
};

// The paper of the envelope and postcard guide; the same list.
class CFeature_SlotguidePaperSize : public CFeature_PaperSize_Common {
 public:
  using CFeature_PaperSize_Common::CFeature_PaperSize_Common;
  ~CFeature_SlotguidePaperSize() override = default;

  HRESULT GetOptionList(PCSTR** options, DWORD* count, DWORD flags) override;
  HRESULT GetOptionAttribute(PCSTR option, PCSTR keyword, DWORD* type, PBYTE* value, DWORD* size) override;

 private:
  std::vector<std::string> listTexts_;
};

// "CustomPageWidth" and "CustomPageLength": "*MinValue:" and "*MaxValue:"
// (tenths of a millimetre) from the description or from the core's custom
// page-size parameters.
class CFeature_CustomSize : public CFeature_PlugIn {
 public:
  CFeature_CustomSize(IDeviceModelMgr* manager, CDeviceModelContainer* container, const char* name,
                      const DxdNode& node, bool needOptionUpdate = false)
      : CFeature_PlugIn(manager, container, name, node, needOptionUpdate) {}
  ~CFeature_CustomSize() override;

  HRESULT QueryFeatureAttribute(PCSTR keyword, DWORD* type, PBYTE* value, DWORD* size) override;

 protected:
  bool LimitsFromDescription();
  HRESULT ReadLimitsFromDescription();
  HRESULT ReadLimitsFromCore();

  std::string minText_;
  std::string maxText_;
};

}  // namespace Qvpf
