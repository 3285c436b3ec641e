// The paper-size features. "PaperSize" does not offer a fixed list of the
// description: it offers the description's sizes that exist as spooler
// forms, the custom size "SpecifySize", the driver's common forms and the
// user's local forms, and answers their dimensions and imageable areas. Its
// current option is stored like any plug-in feature, but while the core
// converts or merges device modes it follows the public paper fields.
// Lengths are micrometres throughout.
#pragma once

#include <string>
#include <vector>

#include "model/Feature.h"
#include "paper/PaperFormInfo.h"

namespace Qvpf {

// Groups of paper that "PaperSize" lists (0 means 0x1F).
enum : DWORD {
  kPaperListFixed = 0x01,      // the description's sizes
  kPaperListCustom = 0x02,     // "SpecifySize"
  kPaperListCommon = 0x04,     // common forms within the custom-size limits
  kPaperListLocal = 0x08,      // local forms within the limits
  kPaperListRemaining = 0x10,  // device-mode emulation: the other spooler forms
  kPaperListNoMacro = 0x20,    // leave the feature's option macro out
};

// The custom paper number of the PostScript core.
constexpr LONG kPostScriptCustomPaperNumber = 0x7FFF;

// The custom-size limits of "CustomPageWidth"/"CustomPageLength" in
// micrometres; false when one of them cannot be read.
bool ReadCustomSizeLimits(IDeviceModelMgr* manager, LONG& maxWidth, LONG& minWidth, LONG& maxLength,
                          LONG& minLength);

// Base of every paper-size feature kind: its default is the paper of the
// user's country.
class CFeature_PaperSize_Common : public CFeature_PlugIn {
 public:
  CFeature_PaperSize_Common(IDeviceModelMgr* manager, CDeviceModelContainer* container, const char* name,
                            const DxdNode& node, bool needOptionUpdate = true);
  ~CFeature_PaperSize_Common() override;

  // "DefaultOption": GetLocaleDefaultPaperSize.
  HRESULT QueryFeatureAttribute(PCSTR keyword, DWORD* type, PBYTE* value, DWORD* size) override;
  // "Letter" for the countries of the Americas that use it, else "A4".
  virtual PCSTR GetLocaleDefaultPaperSize();

 protected:
  // The country code of the user's default locale.
  virtual bool QueryUserCountry(DWORD& code);
  // A constraint macro evaluated for the target text; false when it cannot
  // be evaluated.
  virtual bool EvaluateMacro(const std::string& macro, const std::string& target,
                             std::vector<std::string>& options);
  // A string of the description's string library.
  virtual bool LoadDescriptionString(UINT id, std::u16string& text);
  // The manager's typed option attribute of `feature` as text (narrow, or
  // wide converted to UTF-8), bounded by the size it reports.
  bool ReadOptionText(PCSTR feature, PCSTR option, PCSTR keyword, std::string& text);
  // The manager's option list of "PaperSize" for the flags, copied.
  bool PaperSizeOptions(DWORD flags, std::vector<std::string>& options);
  // An option attribute of "PaperSize", "DisplayName" asked as
  // "DisplayNameBase".
  HRESULT AskPaperSize(PCSTR option, PCSTR keyword, DWORD* type, PBYTE* value, DWORD* size);
  // The option cache pointing into `texts`.
  HRESULT AnswerList(const std::vector<std::string>& texts, PCSTR** options, DWORD* count);
  // The preview and guide papers: the sizes, forms and custom size of
  // "PaperSize" without the long ones and without "SpecifySize".
  HRESULT ListPreviewPapers(std::vector<std::string>& texts, PCSTR** options, DWORD* count);
};

// "PaperSize".
class CFeature_PaperSize : public CFeature_PaperSize_Common {
 public:
  CFeature_PaperSize(IDeviceModelMgr* manager, CDeviceModelContainer* container, const char* name,
                     const DxdNode& node, bool needOptionUpdate = true);
  ~CFeature_PaperSize() override;

  // Rebuilt on every call; `flags` selects the groups (kPaperList...).
  HRESULT GetOptionList(PCSTR** options, DWORD* count, DWORD flags) override;
  // "DisplayName", "DisplayNameBase", "PaperDimension", "ImageableArea",
  // "FormID", "FormType", "FormName"; others as the plug-in feature.
  HRESULT GetOptionAttribute(PCSTR option, PCSTR keyword, DWORD* type, PBYTE* value, DWORD* size) override;

  virtual HRESULT SetCustomPaperSize(DEVMODEW* devmode, DWORD size, LONG width, LONG length, DWORD* result) = 0;
  virtual HRESULT GetDescribedPaperDimension(PCSTR option, LONG& width, LONG& length) = 0;
  virtual bool GetOptionFormName(PCSTR option, std::u16string& name) = 0;
  // "*dmPaperSize:" of the option; 0 without it.
  virtual LONG GetOptionDmPaperSize(PCSTR option);
  // Index of the option's spooler form; `count` when there is none.
  virtual DWORD FindSpoolerForm(PCSTR option, const FORM_INFO_1W* forms, DWORD count);
  virtual const PaperFormInfo* FindSelectedFormRecord(const DEVMODEW* devmode, DWORD size);
  virtual void GetSelectedFormName(std::u16string& name, const DEVMODEW* devmode, DWORD size);
  virtual bool IsSelectedFormLocal();
  virtual HRESULT GetStoredOption(const DEVMODEW* devmode, DWORD size, PCSTR* option);
  virtual bool IsOversizedPaperHidden();
  // Micrometres (divisor 1000) to points, and back; fractions dropped, with
  // `halfUp` to the nearest unit.
  static LONG ToPoints(LONG value, LONG divisor, bool halfUp);
  static LONG FromPoints(LONG points, LONG multiplier, bool halfUp);
  // The public paper fields of a device mode (null: the current one);
  // length and width in tenths of a millimetre.
  virtual LONG GetDevmodePaperNumber(const DEVMODEW* devmode, DWORD size);
  virtual HRESULT GetDevmodePaperLength(const DEVMODEW* devmode, DWORD size, LONG& length);
  virtual HRESULT GetDevmodePaperWidth(const DEVMODEW* devmode, DWORD size, LONG& width);
  virtual HRESULT GetDevmodeFormName(std::u16string& name);
  // The custom size and its imageable area into the members.
  virtual bool PrepareCustomSize();
  virtual bool ReadCustomSize();
  virtual bool ComputeCustomImageableArea() = 0;
  virtual bool ComputeFormImageableArea(PaperFormInfo& record);
  virtual bool ComputeFixedImageableArea(PaperFormInfo& record);
  virtual bool ApplyNoMargins(PaperFormInfo& record);
  virtual bool ApplySpecifiedMargins(PaperFormInfo& record);
  virtual bool GetDevmodePaperSize(LONG& width, LONG& length);
  virtual bool GetCustomPageSize(LONG& width, LONG& length);
  // Paper number 256 with the size, in the public fields.
  virtual HRESULT SetDevmodePaperSize(DEVMODEW* devmode, DWORD size, LONG width, LONG length, DWORD* result);
  virtual LONG GetUserPaperNumber() { return kUserPaperNumber; }
  virtual LONG GetCustomPaperNumber() = 0;

  LONG GetCustomWidth() const { return customWidth_; }
  LONG GetCustomLength() const { return customLength_; }
  const RECTL& GetCustomImageableArea() const { return customArea_; }

 protected:
  HRESULT DoGetCurrentOption(PCSTR* option) override;
  HRESULT DoGetCurrentOptionFromDevmode(const DEVMODEW* devmode, DWORD size, PCSTR* option) override;
  HRESULT DoSetOptionsInDevmode(DEVMODEW* devmode, DWORD size, BOOL resolveConflicts,
                                const PRINT_FEATURE_OPTION* pairs, DWORD pairCount, DWORD* pairsWritten,
                                DWORD* result) override;
  HRESULT DoSetCurrentOption(PCSTR option, DWORD* result) override;

  // The forms database (which: kFormsCommon/kFormsLocal).
  virtual bool ReadForms(std::vector<PaperFormInfo>& out, DWORD which, bool others);

  void EnsureFixedRecords();
  void EnsureFormRecords(bool refresh);
  void AddFormOptions(std::vector<std::string>& list, LONG kind, bool remaining);
  PaperFormInfo* FindRecordByOption(PCSTR option);
  const PaperFormInfo* FindRecordByFormName(const std::u16string& name, bool local);
  const PaperFormInfo* FindRecordForDevmode(const DEVMODEW* devmode, DWORD size);
  bool RecordMatchesDevmode(const DEVMODEW* devmode, DWORD size, const PaperFormInfo& record);
  PaperFormInfo MakeFixedRecord(PCSTR option, LONG number, const FORM_INFO_1W& form);
  PaperFormInfo MakeCustomRecord();
  void StoreSelectedForm(const std::u16string& name, LONG kind);
  HRESULT UpdateDmFields(DEVMODEW* devmode, DWORD size, DWORD bits, bool set);
  // A public field of a device mode as text.
  HRESULT GetPublicField(const DEVMODEW* devmode, DWORD size, PCSTR field, std::string& text);
  // The current option of a setting; false when it cannot be read.
  bool CurrentOption(const std::string& feature, std::string& option);
  PCSTR Answer(const std::string& option);

  bool setFlag_ = false;
  LONG customWidth_ = 0;
  LONG customLength_ = 0;
  RECTL customArea_{};
  std::vector<PaperFormInfo> formRecords_;
  std::vector<PaperFormInfo> fixedRecords_;

 private:
  std::vector<std::string> listTexts_;  // what the option cache points into
  std::string answer_;                  // the last current option answered
  LONG attribute_[4] = {};              // the last size or area answered
};

// "PaperSize" under the PostScript core.
class CFeature_PaperSize_PS : public CFeature_PaperSize {
 public:
  using CFeature_PaperSize::CFeature_PaperSize;
  ~CFeature_PaperSize_PS() override;

  // "PageSize" = "CustomPageSize" and "%CustomPageSize" in points.
  HRESULT SetCustomPaperSize(DEVMODEW* devmode, DWORD size, LONG width, LONG length, DWORD* result) override;
  HRESULT GetDescribedPaperDimension(PCSTR option, LONG& width, LONG& length) override;
  bool GetOptionFormName(PCSTR option, std::u16string& name) override;
  DWORD FindSpoolerForm(PCSTR option, const FORM_INFO_1W* forms, DWORD count) override;
  bool ComputeCustomImageableArea() override;
  bool ComputeFormImageableArea(PaperFormInfo& record) override;
  bool ComputeFixedImageableArea(PaperFormInfo& record) override;
  LONG GetCustomPaperNumber() override { return kPostScriptCustomPaperNumber; }

 protected:
  // A core option attribute of this feature's core feature.
  HRESULT CoreOptionAttribute(PCSTR option, PCSTR keyword, DWORD* type, PBYTE* value, DWORD* size);
  // The four values of "HWMargins" of "SpecifySize".
  bool ReadHardwareMargins(LONG (&margins)[4]);
};

// "PaperSize" under the host-based core: lengths of the description in
// master units.
class CFeature_PaperSize_Uni : public CFeature_PaperSize {
 public:
  using CFeature_PaperSize::CFeature_PaperSize;
  ~CFeature_PaperSize_Uni() override;

  HRESULT SetCustomPaperSize(DEVMODEW* devmode, DWORD size, LONG width, LONG length, DWORD* result) override;
  HRESULT GetDescribedPaperDimension(PCSTR option, LONG& width, LONG& length) override;
  bool GetOptionFormName(PCSTR option, std::u16string& name) override;
  HRESULT GetStoredOption(const DEVMODEW* devmode, DWORD size, PCSTR* option) override;
  bool ComputeCustomImageableArea() override;
  bool ComputeFormImageableArea(PaperFormInfo& record) override;
  bool ComputeFixedImageableArea(PaperFormInfo& record) override;
  bool ApplyNoMargins(PaperFormInfo& record) override;
  bool ApplySpecifiedMargins(PaperFormInfo& record) override;
  LONG GetCustomPaperNumber() override { return GetUserPaperNumber(); }
  virtual LONG GetCustPrintableOriginX();
  virtual LONG GetCustPrintableOriginY();
  virtual LONG GetMaxPrintableWidth();
  // An attribute of "SpecifySize" in micrometres; 0 when unreadable.
  virtual LONG GetSpecifySizeLength(PCSTR keyword);
  // "MarginsEntry<n>" when a margins entry holds the record's paper, else
  // "Margins".
  virtual void GetMarginsEntryName(std::string& name, const PaperFormInfo& record);

  // "*MasterUnits:", read once; 1200 when missing or below 100.
  DWORD GetMasterUnits();
  // "(first, second)"; false when the text lacks "(", "," or ")".
  static bool ParsePair(const std::string& text, LONG& first, LONG& second);
  LONG FromMasterUnits(LONG value);

 private:
  bool ReadSpecifySizeLength(PCSTR keyword, LONG& value);
  bool ReadPair(PCSTR option, PCSTR keyword, LONG& first, LONG& second);

  DWORD masterUnits_ = 0;
};

}  // namespace Qvpf
