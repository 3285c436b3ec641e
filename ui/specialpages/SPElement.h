// One entry of a job's special pages: a front or back cover, inserted sheets
// after (or before) a page, or a page range printed on other paper or with
// another duplex setting. Options are held as description keywords; the
// three list-view texts are rendered through the data manager.
#pragma once

#include <cstdint>
#include <string>

#include "model/IDataMgr.h"

namespace Qvpf {

enum SPElementKind : int32_t { kSPKindFrontCover = 1, kSPKindBackCover = 2, kSPKindInsert = 3, kSPKindException = 4 };
enum SPElementState : int32_t { kSPNotSelected = 0, kSPSelected = 2 };

// Resource strings of the list texts.
enum : UINT {
  kSPStrFrontCover = 54435,
  kSPStrBackCover = 54436,
  kSPStrCoverKind = 54437,
  kSPStrQuantity = 54438,
  kSPStrInsertKind = 54439,
  kSPStrExceptionKind = 54440,
  kSPStrCustomColor = 54444,
  kSPStrCustomType = 54445,
};

// The feature action of a hidden feature.
constexpr LONG kSPActionHidden = 9;

class CSPElement {
 public:
  CSPElement(std::string paperSize, std::string paperColor, std::string paperType, std::string units,
             int32_t customLength, int32_t customWidth, int32_t kind, int32_t state);
  virtual ~CSPElement() = default;

  virtual int32_t GetType() const { return kind_; }
  virtual std::string GetCoverOption() const { return {}; }
  virtual std::string GetPaperSize() const { return paperSize_; }
  virtual std::string GetPaperColor() const { return paperColor_; }
  virtual std::string GetPaperType() const { return paperType_; }
  virtual std::string GetPrintingOption() const { return {}; }
  virtual std::string GetInsertOption() const { return {}; }
  virtual std::string GetDuplex() const { return {}; }
  virtual std::string GetTray8Inserter() const { return {}; }
  virtual int32_t GetCustomLength() const { return customLength_; }
  virtual int32_t GetCustomWidth() const { return customWidth_; }
  virtual std::string GetUnits() const { return units_; }
  virtual int32_t GetQuantity() const { return -1; }
  virtual int32_t GetPage() const { return -1; }
  virtual int32_t GetFromPage() const { return -1; }
  virtual int32_t GetToPage() const { return -1; }
  virtual std::u16string GetPageText(IDataMgr* data) const;
  virtual std::u16string GetKindText(IDataMgr* data) const;
  virtual std::u16string GetSettingsText(IDataMgr* data) const;
  virtual int32_t GetState() const { return state_; }
  virtual void SetState(int32_t state) { state_ = state; }
  virtual void SetFromPage(int32_t) {}
  virtual void SetToPage(int32_t) {}
  virtual void SetPage(int32_t) {}
  virtual void SetQuantity(int32_t) {}
  virtual void SetPaperSize(const std::string& value) { paperSize_ = value; }
  virtual void SetPaperColor(const std::string& value) { paperColor_ = value; }
  virtual void SetPaperType(const std::string& value) { paperType_ = value; }
  virtual void SetDuplex(const std::string&) {}
  virtual void SetPrintingOption(const std::string&) {}
  virtual void SetInsertOption(const std::string&) {}
  virtual void SetTray8Inserter(const std::string&) {}
  virtual void SetCustomLength(int32_t value) { customLength_ = value; }
  virtual void SetCustomWidth(int32_t value) { customWidth_ = value; }
  // True when `other` is null or differs in anything but the selection.
  virtual bool DiffersFrom(const CSPElement* other) const { (void)other; return true; }
  virtual CSPElement* Clone() const = 0;

 protected:
  // The paper part of the settings text: size, colour and type.
  std::u16string PaperText(IDataMgr* data) const;
  // The inserter's name when the sheet comes from the inserter and that
  // feature is shown; otherwise empty.
  std::u16string InserterText(IDataMgr* data, const std::string& inserter) const;
  bool BaseDiffers(const CSPElement& other) const;

  std::string paperSize_, paperColor_, paperType_, units_;
  int32_t customLength_, customWidth_, kind_, state_;
};

class CSP_CoverElement : public CSPElement {
 public:
  CSP_CoverElement(std::string coverOption, std::string paperSize, std::string paperColor, std::string paperType,
                   std::string printingOption, std::string tray8Inserter, std::string units, int32_t customLength,
                   int32_t customWidth, int32_t kind, int32_t state);

  std::string GetCoverOption() const override { return coverOption_; }
  std::string GetPrintingOption() const override { return printingOption_; }
  std::string GetTray8Inserter() const override { return tray8Inserter_; }
  std::u16string GetPageText(IDataMgr* data) const override;
  std::u16string GetKindText(IDataMgr* data) const override;
  std::u16string GetSettingsText(IDataMgr* data) const override;
  void SetPrintingOption(const std::string& value) override { printingOption_ = value; }
  void SetTray8Inserter(const std::string& value) override { tray8Inserter_ = value; }
  bool DiffersFrom(const CSPElement* other) const override;
  CSPElement* Clone() const override { return new CSP_CoverElement(*this); }
  void SetCoverOption(const std::string& value) { coverOption_ = value; }

 private:
  std::string coverOption_, printingOption_, tray8Inserter_;
};

class CSP_InsertElement : public CSPElement {
 public:
  CSP_InsertElement(std::string insertOption, std::string paperSize, std::string paperColor, std::string paperType,
                    std::string tray8Inserter, std::string units, int32_t quantity, int32_t page,
                    int32_t customLength, int32_t customWidth, int32_t state);

  std::string GetInsertOption() const override { return insertOption_; }
  std::string GetTray8Inserter() const override { return tray8Inserter_; }
  int32_t GetQuantity() const override { return quantity_; }
  int32_t GetPage() const override { return page_; }
  int32_t GetFromPage() const override { return page_; }
  std::u16string GetPageText(IDataMgr* data) const override;
  std::u16string GetKindText(IDataMgr* data) const override;
  std::u16string GetSettingsText(IDataMgr* data) const override;
  void SetPage(int32_t value) override { page_ = value; }
  void SetQuantity(int32_t value) override { quantity_ = value; }
  void SetInsertOption(const std::string& value) override { insertOption_ = value; }
  void SetTray8Inserter(const std::string& value) override { tray8Inserter_ = value; }
  bool DiffersFrom(const CSPElement* other) const override;
  CSPElement* Clone() const override { return new CSP_InsertElement(*this); }

 private:
  std::string insertOption_, tray8Inserter_;
  int32_t quantity_, page_;
};

class CSP_ExceptionElement : public CSPElement {
 public:
  // Made like the base (kind 4); the duplex keyword and the range are set
  // afterwards.
  CSP_ExceptionElement(std::string paperSize, std::string paperColor, std::string paperType, std::string units,
                       int32_t customLength, int32_t customWidth, int32_t state);

  std::string GetDuplex() const override { return duplex_; }
  int32_t GetFromPage() const override { return fromPage_; }
  int32_t GetToPage() const override { return toPage_; }
  std::u16string GetPageText(IDataMgr* data) const override;
  std::u16string GetKindText(IDataMgr* data) const override;
  std::u16string GetSettingsText(IDataMgr* data) const override;
  void SetFromPage(int32_t value) override { fromPage_ = value; }
  void SetToPage(int32_t value) override { toPage_ = value; }
  void SetDuplex(const std::string& value) override { duplex_ = value; }
  bool DiffersFrom(const CSPElement* other) const override;
  CSPElement* Clone() const override { return new CSP_ExceptionElement(*this); }

 private:
  std::string duplex_ = "None";
  int32_t fromPage_ = 0, toPage_ = 0;
};

// The custom size as "<width> x <length> <unit>" in the element's units;
// empty for an unknown units keyword.
std::u16string FormatCustomSizeText(const CSPElement& element, int32_t width, int32_t length,
                                    const std::string& units, IDataMgr* data);
// "(<n>)" after tab papers, the number read afresh; empty for other types.
std::u16string GetTabNumberSuffix(const CSPElement& element, IDataMgr* data);

}  // namespace Qvpf
