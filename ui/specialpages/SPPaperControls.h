// The controls of the dialogs that add and edit special pages: the page
// lists with their check, the cover and insert options, the paper summaries,
// the no-change choice of an edit of several pages and the default buttons.
#pragma once

#include <memory>
#include <string>

#include "BitmapCtrl.h"
#include "Button.h"
#include "ComboBoxes.h"
#include "DialogSpecificControls.h"
#include "DspInfo.h"
#include "EditBox.h"
#include "SummaryBox.h"
#include "UICommand.h"
#include "constraints/CstHandler.h"

namespace Qvpf {

class CCtrCreator;

// True while several inserts or exceptions are edited together.
bool IsMultiEdit(IDataMgr* data);
// The record of the edited list as "SpecialPagesSummary".
void StoreSpecialPagesRecord(IDataMgr* data);

// ---- page lists ----

class CDspInfo_Pages : public CDspInfo_Text {
 public:
  using CDspInfo_Text::CDspInfo_Text;
  bool SetFeature(const std::string& feature) override;
  int GetMaxPage() const { return maxPage_; }
  int GetMinPage() const { return minPage_; }

 private:
  int maxPage_ = 0;
  int minPage_ = 0;
};

// Dims everything it is asked about while several pages are edited.
class CCstHandler_InsertOptions : public CCstHandler_Override {
 public:
  CCstHandler_InsertOptions(ICstHandler* inner, IDataMgr* data) : CCstHandler_Override(inner), data_(data) {}
  LONG GetFeatureAction(const std::string& feature) override;

 private:
  IDataMgr* data_;
};

// The page list of inserts or exceptions: 0 valid, 1 refused characters,
// 2 no digit, 3 a page outside the feature's range, 4 a range ending below
// its start, 5 two open bounds in one part.
class CEditBox_Pages : public CHandlerOwningControl<CEditBox, CCstHandler_InsertOptions> {
 public:
  using CHandlerOwningControl::CHandlerOwningControl;

  bool Validate(CMsgInfo& message) override;
  int ApplyEditText(CMsgInfo& message) override;
  int OnKillFocus(CMsgInfo& message) override;
  void ApplyState() override;

  virtual int ValidatePageText(const std::u16string& text);

 protected:
  // The page range comes with the box's own display information.
  CDspInfo* MakeDspInfo(const std::string& feature, ICstHandler* handler) override;

 private:
  bool CheckAndStore();
};

void ShowPageListError(CEditBox_Pages& box, int code);

class CComboBox_InsertOptions : public CHandlerOwningControl<CComboBox, CCstHandler_InsertOptions> {
 public:
  using CHandlerOwningControl::CHandlerOwningControl;
};

// OK of the insert and exception dialogs: off while a needed page list is
// empty.
class CButton_AddSPPages : public CButton {
 public:
  using CButton::CButton;
  void ApplyState() override;
};

// ---- cover options ----

bool IsCoverBothRequested(IDataMgr* data, const std::string& feature, const std::string& option);

// Under "Both" the back cover takes the front cover's paper without asking.
class CCstHandler_CoverOptions : public CCstHandler_Override {
 public:
  CCstHandler_CoverOptions(ICstHandler* inner, IDataMgr* data) : CCstHandler_Override(inner), data_(data) {}
  bool EvaluateDefault(const void* context, DWORD contextSize, const std::string& feature, const std::string& option,
                       CWhyCstInfo& why) override;
  bool ChangeSetting(const void* context, DWORD contextSize, const std::string& feature, const std::string& option,
                     CFinalSolutionsInfo& solutions) override;

 private:
  IDataMgr* data_;
};

class CComboBox_CoverOptions : public CHandlerOwningControl<CComboBox, CCstHandler_CoverOptions> {
 public:
  using CHandlerOwningControl::CHandlerOwningControl;
};

// ---- paper ----

// The paper options with the custom size in the "SpecifySize" item's text.
class CDspInfo_SPPaper : public CDspInfo_Select {
 public:
  using CDspInfo_Select::CDspInfo_Select;
  const std::u16string& GetItemDisplayName(unsigned index) const override;

 protected:
  mutable std::u16string itemText_;
};

// The same with a leading "NoChange" item that keeps each edited page's own
// value; its choice lives in the feature's "...NoChange" flag.
class CDspInfo_NoChange : public CDspInfo_SPPaper {
 public:
  using CDspInfo_SPPaper::CDspInfo_SPPaper;
  bool SetFeature(const std::string& feature) override;
  bool LoadOptions(std::vector<Item>& out) const override;
  bool LoadValue() override;
  bool StoreValue() override;
  bool SelectItem(CCstMessageCreator* messages, unsigned visibleIndex) override;
  virtual const std::string& GetNoChangeFeature() const { return noChangeFeature_; }

 private:
  std::string noChangeFeature_;
};

CDspInfo* CreateNoChangeInfo(IDataMgr* data);
CDspInfo* CreateSPPaperInfo(IDataMgr* data);

class CComboBox_NoChange : public CComboBox {
 public:
  using CComboBox::CComboBox;
  bool Init(CToolTip* toolTip) override;
  int OnSelChange(CMsgInfo& message) override;
};

class CSelectOptionBitmap_NoChange : public CSelectOptionBitmap {
 public:
  using CSelectOptionBitmap::CSelectOptionBitmap;
  bool Init(CToolTip* toolTip) override;
  LONG GetBitmapId() override;
};

// Defaults of the special-page paper: the features of the scope except the
// advanced selection and, in an edit of several pages, the page lists.
class CUICmd_Default_SP : public CUICmd_Default {
 public:
  using CUICmd_Default::CUICmd_Default;
  FeatureList CollectFeatures() override;
};

class CButton_DefaultSPPaper : public CButton {
 public:
  using CButton::CButton;
  int OnDefault() override;
};

// The chosen paper as lines of "label: option"; clicking opens the paper
// menu while its button could.
class CEditBox_SPPaperSummary : public CEditBox_Summary {
 public:
  using CEditBox_Summary::CEditBox_Summary;
  int Update(CMsgInfo& message) override;
  std::string GetSummaryMenuName() override;
};

void AppendSettingLine(IDataMgr* data, CCtrlBase& box, const std::string& feature, std::u16string& text);
void BuildPaperSummary(IDataMgr* data, CCtrlBase& box, std::u16string& text, bool second);
void BuildJobPaperSummary(IDataMgr* data, CCtrlBase& box, std::u16string& text);

class CButton_SPSelectPaper : public CButtonSummary {
 public:
  using CButtonSummary::CButtonSummary;
};

// The catalogue row of the special pages' controls.
CCtrlBase* CreateSpecialPagesControl(CCtrCreator& creator, const std::string& name, HWND dialog,
                                     const std::string& dialogName, void* dialogInfo);

}  // namespace Qvpf
