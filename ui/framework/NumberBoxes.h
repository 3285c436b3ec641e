// Number boxes: edit boxes over a feature whose value is a number between a
// minimum and a maximum, optionally with an up-down control beside them.
// A refused number is never stored; the box names the feature and its range
// and shows the stored value again. The decimal boxes show lengths in the
// unit the user chose ("Units") while the feature keeps one internal unit.
#pragma once

#include <string>

#include "EditBox.h"

namespace Qvpf {

// Whole numbers; the display value times the multiplier is the feature's.
class CEditBox_Value : public CEditBox {
 public:
  CEditBox_Value(CSystemUIInfo* owner, IDataMgr* data, HWND dialog, const std::string& name,
                 int suffixId = kSuffixLabel, int multiplier = 1);

  bool Validate(CMsgInfo& message) override;
  // The OK check above stores the number already.
  void KeepShownText() override {}
  int OnClose(CMsgInfo& message) override;
  void OnInfoChanged(int flags, bool valueChanged) override;
  void OnStateChanged(int flags, bool valueChanged) override;
  void Redraw(int flags, bool valueChanged) override;
  int ApplyEditText(CMsgInfo& message) override;
  int OnKillFocus(CMsgInfo& message) override;
  // Refuses what is not a number in range; a leading-zero text is replaced
  // by its plain form, "-0" by "-".
  bool IsInvalidInput(std::u16string& text) override;
  void ShowMessage() override { ShowRangeMessage(); }
  virtual void ShowRangeMessage();

  virtual int ToInternal(int display);
  virtual int ToDisplay(int internal);
  virtual void SetValueText(int value);
  virtual void SetMultiplier(int value) { multiplier_ = value; }
  virtual int GetMultiplier() const { return multiplier_; }
  virtual void GetRange(int& maximum, int& minimum);
  virtual std::u16string FormatValue(int value);
  virtual int GetMinValue() const;
  virtual int GetMaxValue() const;

 protected:
  int Clamp(long long value) const;

  int multiplier_;
};

// Whole numbers with an up-down control: the item named by the element's
// "SubResource".
class CSpinEditBox : public CEditBox_Value {
 public:
  CSpinEditBox(CSystemUIInfo* owner, IDataMgr* data, HWND dialog, const std::string& name,
               int suffixId = kSuffixLabel);

  bool Init(CToolTip* toolTip) override;
  void ApplyState() override;
  bool IsMyItemId(int id) override;
  bool IsMyWindow(HWND window) override;
  int OnDeltaPos(CMsgInfo& message) override;
  void OnInfoChanged(int flags, bool valueChanged) override;
  // Drops digit grouping commas as the user types.
  int ApplyEditText(CMsgInfo& message) override;
  virtual int GetSpinItemId() const { return spinId_; }

 protected:
  int spinId_;
  HWND spin_ = nullptr;
};

// Numbers with fraction digits, shown in millimetres, inches or points when
// the box converts units.
class CEditBox_Decimal : public CEditBox_Value {
 public:
  CEditBox_Decimal(CSystemUIInfo* owner, IDataMgr* data, HWND dialog, const std::string& name, int suffixId,
                   int decimalPlaces, int multiplier, bool convertsUnits);

  void OnStateChanged(int flags, bool valueChanged) override;
  std::u16string GetLabelText() override;
  int OnKillFocus(CMsgInfo& message) override;
  bool IsInvalidInput(std::u16string& text) override;
  int ToInternal(int display) override;
  int ToDisplay(int internal) override;
  void SetValueText(int value) override;
  void GetRange(int& maximum, int& minimum) override;
  std::u16string FormatValue(int value) override;
  // The shown value of one internal unit step; never below 1.
  virtual int GetDivisor();
  // Fraction digits of the current unit; never below 0.
  int GetDecimalPlaces();

  int GetParsedValue() const { return parsed_; }
  const std::u16string& GetSeparator() const { return separator_; }
  // As made: the fraction digits in millimetres and whether the box follows
  // the unit setting.
  int GetBaseDecimalPlaces() const { return places_; }
  bool ConvertsUnits() const { return converts_; }

 protected:
  int parsed_ = 0;
  unsigned short places_;
  std::u16string separator_;
  std::u16string label_;
  bool converts_;

  bool ShowsStoredValue(const std::u16string& text);
};

class CSpinEditBox_Decimal : public CEditBox_Decimal {
 public:
  CSpinEditBox_Decimal(CSystemUIInfo* owner, IDataMgr* data, HWND dialog, const std::string& name, int suffixId,
                       int decimalPlaces, int multiplier, bool convertsUnits);

  bool Init(CToolTip* toolTip) override;
  void ApplyState() override;
  bool IsMyItemId(int id) override;
  bool IsMyWindow(HWND window) override;
  bool Validate(CMsgInfo& message) override;
  int OnDeltaPos(CMsgInfo& message) override;
  void OnInfoChanged(int flags, bool valueChanged) override;
  virtual int GetSpinItemId() const { return spinId_; }
  // The display value one step of the notification away, within the range.
  virtual int ComputeSpinValue(CMsgInfo& message);

 protected:
  int spinId_;
  HWND spin_ = nullptr;
};

}  // namespace Qvpf
