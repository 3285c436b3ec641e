// The common frame of the dialog-specific controls: a control that needs
// rules of its own owns one constraint handler, made in Init over the data
// manager's handler and handed to its display information, and deleted by
// the control exactly once. The controls of this file are those whose
// dialogs have no rules of their own yet: their handlers answer as the
// wrapped engine does until those dialogs give them their rules.
#pragma once

#include <memory>
#include <string>

#include "Button.h"
#include "ComboBoxes.h"
#include "DspInfo.h"
#include "LayoutQuery.h"
#include "ListControls.h"
#include "NumberBoxes.h"
#include "SimpleControls.h"
#include "constraints/CstHandler.h"

namespace Qvpf {

// Init over a base control class: nothing when display information is
// bound already; the base's own initialisation, then the handler and the
// display information over it.
template <class Base, class Handler>
class CHandlerOwningControl : public Base {
 public:
  using Base::Base;
  ~CHandlerOwningControl() override {
    // The display information may ask the handler while it goes.
    this->SetDspInfo(nullptr);
    delete handler_;
    handler_ = nullptr;
  }

  bool Init(CToolTip* toolTip) override {
    if (this->HasDspInfo()) return true;
    if (!Base::Init(toolTip)) return false;
    ICstHandler* inner = this->data_ ? this->data_->GetCstHandler() : nullptr;
    if (!inner) return true;
    handler_ = MakeHandler(inner);
    std::string feature;
    LayoutFeature(this->data_, this->name_, feature);
    this->SetDspInfo(CDspInfo::Create(this->data_, feature, handler_));
    return true;
  }

  ICstHandler* GetOwnHandler() const { return handler_; }

 protected:
  virtual ICstHandler* MakeHandler(ICstHandler* inner) { return new Handler(inner); }

  ICstHandler* handler_ = nullptr;
};

// The handlers of the dialogs whose rules come later.
#define QV_PLAIN_HANDLER(name)                                \
  class name : public CCstHandler_Override {                  \
   public:                                                    \
    explicit name(ICstHandler* inner) : CCstHandler_Override(inner) {} \
  };
QV_PLAIN_HANDLER(CCstHandler_BookletCreationUnits)
QV_PLAIN_HANDLER(CCstHandler_BookletCreationUnitsText)
QV_PLAIN_HANDLER(CCstHandler_BookletFinishingUnits)
QV_PLAIN_HANDLER(CCstHandler_BookletFinishingUnitsText)
QV_PLAIN_HANDLER(CCstHandler_Divide)
QV_PLAIN_HANDLER(CCstHandler_BookletFinishing)
QV_PLAIN_HANDLER(CCstHandler_FoldingType)
QV_PLAIN_HANDLER(CCstHandler_PrintPositionUnits)
QV_PLAIN_HANDLER(CCstHandler_TabMarginShift)
QV_PLAIN_HANDLER(CCstHandler_CreepSettingUnits)
QV_PLAIN_HANDLER(CCstHandler_ProFile_RadioButtons)
QV_PLAIN_HANDLER(CCstHandler_ProFile_ComboBox)
QV_PLAIN_HANDLER(CCstHandler_GraphicsMode)
QV_PLAIN_HANDLER(CCstHandler_DeleteSetting)
#undef QV_PLAIN_HANDLER

class CRadioButtons_BookletCreationUnits
    : public CHandlerOwningControl<CRadioButtons_Units, CCstHandler_BookletCreationUnits> {
 public:
  using CHandlerOwningControl::CHandlerOwningControl;
};
class CStaticText_BookletCreationUnits
    : public CHandlerOwningControl<CStaticText_Units, CCstHandler_BookletCreationUnitsText> {
 public:
  using CHandlerOwningControl::CHandlerOwningControl;
};
class CRadioButtons_BookletFinishingUnits
    : public CHandlerOwningControl<CRadioButtons_Units, CCstHandler_BookletFinishingUnits> {
 public:
  using CHandlerOwningControl::CHandlerOwningControl;
};
class CStaticText_BookletFinishingUnits
    : public CHandlerOwningControl<CStaticText_Units, CCstHandler_BookletFinishingUnitsText> {
 public:
  using CHandlerOwningControl::CHandlerOwningControl;
};
class CRadioButtons_Divide : public CHandlerOwningControl<CRadioButtons, CCstHandler_Divide> {
 public:
  using CHandlerOwningControl::CHandlerOwningControl;
};
class CRadioButtons_BookletFinishing : public CHandlerOwningControl<CRadioButtons, CCstHandler_BookletFinishing> {
 public:
  using CHandlerOwningControl::CHandlerOwningControl;
};
class CRadioButtons_FoldingType : public CHandlerOwningControl<CRadioButtons, CCstHandler_FoldingType> {
 public:
  using CHandlerOwningControl::CHandlerOwningControl;
};
class CStaticTextTitle_FoldingType : public CHandlerOwningControl<CStaticTextTitle, CCstHandler_FoldingType> {
 public:
  using CHandlerOwningControl::CHandlerOwningControl;
};
class CRadioButtons_PrintPositionUnits
    : public CHandlerOwningControl<CRadioButtons_Units, CCstHandler_PrintPositionUnits> {
 public:
  using CHandlerOwningControl::CHandlerOwningControl;
};
class CStaticText_PrintPositionUnits : public CHandlerOwningControl<CStaticText_Units, CCstHandler_PrintPositionUnits> {
 public:
  using CHandlerOwningControl::CHandlerOwningControl;
};
class CRadioButtons_TabMarginShiftUnits
    : public CHandlerOwningControl<CRadioButtons_Units, CCstHandler_TabMarginShift> {
 public:
  using CHandlerOwningControl::CHandlerOwningControl;
};
class CSpinEditBox_TabMarginShiftValue : public CHandlerOwningControl<CSpinEditBox_Decimal, CCstHandler_TabMarginShift> {
 public:
  using CHandlerOwningControl::CHandlerOwningControl;
};
class CStaticText_TabMarginShiftUnitsText : public CHandlerOwningControl<CStaticText_Units, CCstHandler_TabMarginShift> {
 public:
  using CHandlerOwningControl::CHandlerOwningControl;
};
// Its destructor leaves the pointer empty as it deletes the handler.
class CRadioButtons_CreepSettingUnits
    : public CHandlerOwningControl<CRadioButtons_Units, CCstHandler_CreepSettingUnits> {
 public:
  using CHandlerOwningControl::CHandlerOwningControl;
};
class CRadioButtons_ProFileSettings : public CHandlerOwningControl<CRadioButtons, CCstHandler_ProFile_RadioButtons> {
 public:
  using CHandlerOwningControl::CHandlerOwningControl;
};
class CComboBox_ProFile : public CHandlerOwningControl<CComboBox, CCstHandler_ProFile_ComboBox> {
 public:
  using CHandlerOwningControl::CHandlerOwningControl;
};
class CListBox_GraphicsMode : public CHandlerOwningControl<CListBox, CCstHandler_GraphicsMode> {
 public:
  using CHandlerOwningControl::CHandlerOwningControl;
};
class CButton_DeleteSetting : public CHandlerOwningControl<CButton, CCstHandler_DeleteSetting> {
 public:
  CButton_DeleteSetting(CSystemUIInfo* owner, IDataMgr* data, HWND dialog, const std::string& name,
                        const std::string& scope)
      : CHandlerOwningControl(owner, data, dialog, name, scope) {}
};

// A header-and-footer style box shown in its own style: bold, or italic for
// "HFFontItalic", in the face of string 20555 at 10 points of the dialog's
// resolution. The font is made once, at OnInit, and deleted once.
class CCheckBox_HFFontBoldItalic : public CCheckBox {
 public:
  using CCheckBox::CCheckBox;
  ~CCheckBox_HFFontBoldItalic() override;
  int OnInit(CMsgInfo& message) override;
  HFONT GetFont() const { return font_; }

 private:
  HFONT font_ = nullptr;
};

}  // namespace Qvpf
