// The custom forms dialog's size and name fields. The sizes keep the
// description's range, or on older PostScript descriptions the core's
// custom page range; a size outside it is replaced by the nearest limit,
// and the arrows only show a value until the field is left.
#pragma once

#include <memory>
#include <string>

#include "CustomFormStores.h"
#include "EditBox.h"
#include "NumberBoxes.h"
#include "constraints/CstHandler.h"
#include "windows.h"

namespace Qvpf {

class CForm;
class IDataMgr;

// Dims the sizes while a form that may not be changed is selected.
class CCstHandler_Decimal_CustomForm : public CCstHandler_Override {
 public:
  CCstHandler_Decimal_CustomForm(ICstHandler* inner, CForm* forms, IDataMgr* data)
      : CCstHandler_Override(inner), forms_(forms), data_(data) {}
  LONG GetFeatureAction(const std::string& feature) override;

 private:
  CForm* forms_;
  IDataMgr* data_;
};

class CSpinEditBox_Decimal_CustomForm
    : public CHandlerOwningControl<CSpinEditBox_Decimal, CCstHandler_Decimal_CustomForm> {
 public:
  CSpinEditBox_Decimal_CustomForm(CSystemUIInfo* owner, IDataMgr* data, HWND dialog, const std::string& name);
  ~CSpinEditBox_Decimal_CustomForm() override;

  bool Init(CToolTip* toolTip) override;
  bool Validate(CMsgInfo& message) override;
  int Update(CMsgInfo& message) override;
  int OnCommand(CMsgInfo& message) override;
  int OnDeltaPos(CMsgInfo& message) override;
  int OnKillFocus(CMsgInfo& message) override;
  int GetMinValue() const override;
  int GetMaxValue() const override;

  bool UsesCustomPageParams() const;
  HRESULT LoadCustomPageRange();
  // A number of the allowed form, in or out of range; kept as the last
  // accepted value.
  bool ParseEnteredValue(const std::u16string& text);
  bool TextChangedSinceUpdate();
  virtual int OnTextChange(CMsgInfo& message);

 protected:
  template <class H>
  H* NewHandler(ICstHandler* inner) {
    return new H(inner, CustomFormsOfPrinter(data_), data_);
  }
  CCstHandler_Decimal_CustomForm* MakeHandler(ICstHandler* inner) override {
    return NewHandler<CCstHandler_Decimal_CustomForm>(inner);
  }

 private:
  std::u16string seen_;
  int ownMinimum_ = 0;
  int ownMaximum_ = 0;
};

class CEditBox_CustomFormName : public CEditBoxMBCS {
 public:
  using CEditBoxMBCS::CEditBoxMBCS;

  int OnCommand(CMsgInfo& message) override;
  int ApplyEditText(CMsgInfo& message) override;
  // Besides the length and characters: not empty, and not beginning with
  // a space or a backslash.
  bool IsInRange(const std::u16string& text) override;
  void ShowMessage() override;
  virtual int OnTextChange(CMsgInfo& message);
};

}  // namespace Qvpf
