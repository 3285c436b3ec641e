// The booklet, folding and poster-booklet dialogs' own controls: the subset
// limit that keeps "SheetsPerSubsets" within what the device can fold and
// staple, the unit controls that follow another setting of their dialog, the
// centre-margin text and width, and the handlers the radio groups carry.
#pragma once

#include <memory>
#include <string>
#include <type_traits>

#include "Button.h"
#include "ComboBoxes.h"
#include "DialogSpecificControls.h"
#include "LayoutQuery.h"
#include "NumberBoxes.h"
#include "SimpleControls.h"
#include "PosterCheck.h"
#include "constraints/CstHandler.h"

namespace Qvpf {

class CCtrCreator;

// The sheets after the last "_" of "MaxBookletNumber" (the whole keyword
// without one); 0 when unreadable or without leading digits there. 0 means
// no known limit.
int GetMaxBookletNumber(IDataMgr* data);
// Booklet, custom subsets, fold and staple, and more sheets per subset than
// a known maximum.
bool IsBookletLimitExceeded(IDataMgr* data);

// Lowers "SheetsPerSubsets" to the maximum when the change being evaluated
// completes the limit case.
class CCstHandler_BookletLimit : public CCstHandler_Override {
 public:
  CCstHandler_BookletLimit(ICstHandler* inner, IDataMgr* data) : CCstHandler_Override(inner), data_(data) {}

  bool Evaluate(const void* context, DWORD contextSize, const std::string& feature, const std::string& option,
                CWhyCstInfo& why, bool clear) override;
  bool ChangeSetting(const void* context, DWORD contextSize, const std::string& feature, const std::string& option,
                     CFinalSolutionsInfo& solutions) override;

  virtual bool ExceedsBookletLimit(const std::string& feature, const std::string& option) = 0;
  // The action (and causes) of the limit case.
  virtual void SetLimitAction(CWhyCstInfo& why);

 protected:
  // The settings other than the change itself, and the count over a known
  // maximum.
  bool LimitCase(const char* first, const char* firstValue, const char* second, const char* secondValue);

  IDataMgr* data_;
};

class CCstHandler_Divide : public CCstHandler_BookletLimit {
 public:
  using CCstHandler_BookletLimit::CCstHandler_BookletLimit;
  bool ExceedsBookletLimit(const std::string& feature, const std::string& option) override;
  // "KTW" asks first, naming the four settings.
  void SetLimitAction(CWhyCstInfo& why) override;
};

class CCstHandler_BookletFinishing : public CCstHandler_BookletLimit {
 public:
  using CCstHandler_BookletLimit::CCstHandler_BookletLimit;
  bool ExceedsBookletLimit(const std::string& feature, const std::string& option) override;
};

class CCstHandler_FoldingType : public CCstHandler_BookletLimit {
 public:
  using CCstHandler_BookletLimit::CCstHandler_BookletLimit;
  bool ExceedsBookletLimit(const std::string& feature, const std::string& option) override;
  // A group title is dimmed only when every fold type of its group is.
  LONG GetFeatureAction(const std::string& feature) override;
};

// A handler that answers one action for the control's feature while another
// setting has (or lacks) a value; every other answer is the inner one's.
class CCstHandler_Dependent : public CCstHandler_Override {
 public:
  // `equal`: the rule holds when the setting equals `value`, else when it
  // differs; `unreadableHolds`: an unreadable setting counts as empty.
  CCstHandler_Dependent(ICstHandler* inner, IDataMgr* data, const char* setting, const char* value, bool equal,
                        LONG action, bool unreadableHolds = false)
      : CCstHandler_Override(inner),
        data_(data),
        setting_(setting),
        value_(value),
        equal_(equal),
        action_(action),
        unreadableHolds_(unreadableHolds) {}
  LONG GetFeatureAction(const std::string& feature) override;

 private:
  IDataMgr* data_;
  const char* setting_;
  const char* value_;
  bool equal_;
  LONG action_;
  bool unreadableHolds_;
};

// clang-format off
class CCstHandler_BookletCreationUnits : public CCstHandler_Dependent {
 public:
  CCstHandler_BookletCreationUnits(ICstHandler* inner, IDataMgr* data) : CCstHandler_Dependent(inner, data, "PageLayout", "Booklet", false, 8) {}
};
class CCstHandler_BookletCreationUnitsText : public CCstHandler_Dependent {
 public:
  CCstHandler_BookletCreationUnitsText(ICstHandler* inner, IDataMgr* data) : CCstHandler_Dependent(inner, data, "CenterMargin", "Off", true, 8) {}
};
class CCstHandler_BookletFinishingUnits : public CCstHandler_BookletCreationUnits { public: using CCstHandler_BookletCreationUnits::CCstHandler_BookletCreationUnits; };
class CCstHandler_BookletFinishingUnitsText : public CCstHandler_BookletCreationUnitsText { public: using CCstHandler_BookletCreationUnitsText::CCstHandler_BookletCreationUnitsText; };
class CCstHandler_PrintPositionUnits : public CCstHandler_Dependent {
 public:
  CCstHandler_PrintPositionUnits(ICstHandler* inner, IDataMgr* data) : CCstHandler_Dependent(inner, data, "PrintPosition", "NotAdjust", true, 9) {}
};
class CCstHandler_TabMarginShift : public CCstHandler_Dependent {
 public:
  CCstHandler_TabMarginShift(ICstHandler* inner, IDataMgr* data) : CCstHandler_Dependent(inner, data, "TabMarginShift", "Custom", false, 8, true) {}
};
class CCstHandler_CreepSettingUnits : public CCstHandler_Dependent {
 public:
  CCstHandler_CreepSettingUnits(ICstHandler* inner, IDataMgr* data) : CCstHandler_Dependent(inner, data, "Creep", "Off", true, 8) {}
};
// clang-format on

// clang-format off
class CRadioButtons_BookletCreationUnits : public CHandlerOwningControl<CRadioButtons_Units, CCstHandler_BookletCreationUnits> { public: using CHandlerOwningControl::CHandlerOwningControl; };
class CStaticText_BookletCreationUnits : public CHandlerOwningControl<CStaticText_Units, CCstHandler_BookletCreationUnitsText> { public: using CHandlerOwningControl::CHandlerOwningControl; };
class CRadioButtons_BookletFinishingUnits : public CHandlerOwningControl<CRadioButtons_Units, CCstHandler_BookletFinishingUnits> { public: using CHandlerOwningControl::CHandlerOwningControl; };
class CStaticText_BookletFinishingUnits : public CHandlerOwningControl<CStaticText_Units, CCstHandler_BookletFinishingUnitsText> { public: using CHandlerOwningControl::CHandlerOwningControl; };
class CRadioButtons_PrintPositionUnits : public CHandlerOwningControl<CRadioButtons_Units, CCstHandler_PrintPositionUnits> { public: using CHandlerOwningControl::CHandlerOwningControl; };
class CStaticText_PrintPositionUnits : public CHandlerOwningControl<CStaticText_Units, CCstHandler_PrintPositionUnits> { public: using CHandlerOwningControl::CHandlerOwningControl; };
class CStaticText_TabMarginShiftUnitsText : public CHandlerOwningControl<CStaticText_Units, CCstHandler_TabMarginShift> { public: using CHandlerOwningControl::CHandlerOwningControl; };
class CRadioButtons_CreepSettingUnits : public CHandlerOwningControl<CRadioButtons_Units, CCstHandler_CreepSettingUnits> { public: using CHandlerOwningControl::CHandlerOwningControl; };
class CRadioButtons_Divide : public CHandlerOwningControl<CRadioButtons, CCstHandler_Divide> { public: using CHandlerOwningControl::CHandlerOwningControl; };
class CRadioButtons_BookletFinishing : public CHandlerOwningControl<CRadioButtons, CCstHandler_BookletFinishing> { public: using CHandlerOwningControl::CHandlerOwningControl; };
class CRadioButtons_FoldingType : public CHandlerOwningControl<CRadioButtons, CCstHandler_FoldingType> { public: using CHandlerOwningControl::CHandlerOwningControl; };
class CStaticTextTitle_FoldingType : public CHandlerOwningControl<CStaticTextTitle, CCstHandler_FoldingType> { public: using CHandlerOwningControl::CHandlerOwningControl; };
// clang-format on

// The shift template forces its unit at every refresh.
class CRadioButtons_TabMarginShiftUnits : public CHandlerOwningControl<CRadioButtons_Units, CCstHandler_TabMarginShift> {
 public:
  using CHandlerOwningControl::CHandlerOwningControl;
  int RefreshInfo() override;
};

class CSpinEditBox_TabMarginShiftValue : public CHandlerOwningControl<CSpinEditBox_Decimal, CCstHandler_TabMarginShift> {
 public:
  CSpinEditBox_TabMarginShiftValue(CSystemUIInfo* owner, IDataMgr* data, HWND dialog, const std::string& name)
      : CHandlerOwningControl(owner, data, dialog, name, kSuffixLabel, 1, 10, true) {}
};

// A template writes its shift ("LetterTemplate"/"A4Template" 12.7 mm,
// "NoShift" 0) whenever it is chosen, again or anew.
class CComboBox_TabMarginShift : public CComboBox {
 public:
  using CComboBox::CComboBox;
  int OnSelChange(CMsgInfo& message) override;
};

// "Normal" and "Thick" paper copy the creep size kept at initialisation.
class CComboBox_CreepPaperType : public CComboBox {
 public:
  using CComboBox::CComboBox;
  bool Init(CToolTip* toolTip) override;
  void ApplyState() override;
  int OnSelChange(CMsgInfo& message) override;
  virtual void PushCreepSize();

 private:
  int normalSize_ = 0;
  int thickSize_ = 0;
  bool normalRead_ = false;
  bool thickRead_ = false;
};

// The range rounded outward to what the shown digits can say.
class CSpinEditBox_CreepMarginSize : public CSpinEditBox_Decimal {
 public:
  CSpinEditBox_CreepMarginSize(CSystemUIInfo* owner, IDataMgr* data, HWND dialog, const std::string& name)
      : CSpinEditBox_Decimal(owner, data, dialog, name, kSuffixLabel, 0, 10, true) {}
  void GetRange(int& maximum, int& minimum) override;
};

// Restores the defaults of the dialog its action text names, keeping the
// chosen position picture.
class CButton_PrintPosition_Default : public CButton {
 public:
  using CButton::CButton;
  int OnDefault() override;
};

// The poster-booklet dialog's layout buttons run the poster check.
class CRadioButtons_PageLayoutKTW : public CHandlerOwningControl<CRadioButtons, CCstHandler_Poster> {
 public:
  using CHandlerOwningControl::CHandlerOwningControl;
};

// A count over the limit switches folding and stapling off silently.
class CEditBox_SheetsPerSubsets : public CEditBox_Value {
 public:
  CEditBox_SheetsPerSubsets(CSystemUIInfo* owner, IDataMgr* data, HWND dialog, const std::string& name)
      : CEditBox_Value(owner, data, dialog, name, kSuffixLabel, 1) {}
  int OnKillFocus(CMsgInfo& message) override;
};

// A count over the limit asks whether folding and stapling go off; No puts
// the old count back.
class CSpinEditBox_SheetsPerSubsets : public CSpinEditBox {
 public:
  using CSpinEditBox::CSpinEditBox;
  int OnKillFocus(CMsgInfo& message) override;
};

// Inches move in tenths of an inch and store whole millimetres; points go
// through the point conversion, stored as whole millimetres too.
class CSpinEditBox_CenterMarginWidth : public CSpinEditBox_Decimal {
 public:
  CSpinEditBox_CenterMarginWidth(CSystemUIInfo* owner, IDataMgr* data, HWND dialog, const std::string& name)
      : CSpinEditBox_Decimal(owner, data, dialog, name, kSuffixLabel, 0, 10, true) {}
  int ToInternal(int display) override;
  int ToDisplay(int internal) override;
};

// "CenterMarginInfo" with the maximum's display name in its first "%s".
class CStaticText_CenterMarginInfo : public CStaticText {
 public:
  using CStaticText::CStaticText;
  int Update(CMsgInfo& message) override;
  static std::u16string BuildText(IDataMgr* data);
};

CCtrlBase* CreateBookletControl(CCtrCreator& creator, const std::string& name, HWND dialog,
                                const std::string& dialogName, void* dialogInfo);

}  // namespace Qvpf
