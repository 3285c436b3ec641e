// Plain template buttons and statics bound to a feature: radio groups (one
// button per option), check boxes (an on and an off option), static texts
// (label, option description, measuring unit) and static elements that
// only follow the feature's display state.
#pragma once

#include <string>
#include <vector>

#include "CtrlBase.h"

namespace Qvpf {

class CRadioButtons : public CCtrlBase {
 public:
  struct Button {
    HWND window = nullptr;
    int itemId = 0;
    std::string helpTopic;
  };

  CRadioButtons(CSystemUIInfo* owner, IDataMgr* data, HWND dialog, const std::string& name, int suffixId = 3)
      : CCtrlBase(owner, data, dialog, name, suffixId) {}

  bool Init(CToolTip* toolTip) override;
  void ApplyState() override;
  bool IsMyItemId(int id) override;
  bool IsMyWindow(HWND window) override;
  int OnInit(CMsgInfo& message) override;
  int OnCommand(CMsgInfo& message) override;
  int OnToolTipText(CMsgInfo& message) override;
  void OnInfoChanged(int flags, bool valueChanged) override;
  void OnStateChanged(int flags, bool valueChanged) override;
  std::string GetHelpTopic(CMsgInfo* message = nullptr) override;

  const std::vector<Button>& Buttons() const { return buttons_; }

 protected:
  // Hides and disables a child's button, or the group's own windows when
  // the child has no button.
  void HideChild(HWND button);

  std::vector<Button> buttons_;
};

// A radio group over the options of its feature; adds nothing.
class CRadioButtons_Option : public CRadioButtons {
 public:
  using CRadioButtons::CRadioButtons;
};

class CRadioButtons_withGroupBox : public CRadioButtons {
 public:
  CRadioButtons_withGroupBox(CSystemUIInfo* owner, IDataMgr* data, HWND dialog, const std::string& name,
                             int suffixId = 0)
      : CRadioButtons(owner, data, dialog, name, suffixId) {}
};

// The group that picks the dialog's measuring unit; it puts "Units" back to
// its default once, when the dialog opens.
class CRadioButtons_Units : public CRadioButtons {
 public:
  using CRadioButtons::CRadioButtons;

  bool Init(CToolTip* toolTip) override;
  void Redraw(int flags, bool valueChanged) override;
};

class CCheckBox : public CCtrlBase {
 public:
  CCheckBox(CSystemUIInfo* owner, IDataMgr* data, HWND dialog, const std::string& name, int suffixId = 0)
      : CCtrlBase(owner, data, dialog, name, suffixId) {}

  int OnInit(CMsgInfo& message) override;
  int OnCommand(CMsgInfo& message) override;
  void OnStateChanged(int flags, bool valueChanged) override;
  // The check box's own text is its label.
  int GetLabelItemId() const override { return itemId_; }
  void SetLabelBold() override {}
  virtual HWND GetTextWindow() const { return window_; }

  // The first option "On"/"True" (marked) or "Off"/"False" (not marked); 0
  // when none matches.
  unsigned FindOptionIndex(bool marked) const;
};

class CStaticText : public CCtrlBase {
 public:
  CStaticText(CSystemUIInfo* owner, IDataMgr* data, HWND dialog, const std::string& name,
              const std::string& dialogName, int suffixId = 0)
      : CCtrlBase(owner, data, dialog, name, suffixId), dialogName_(dialogName) {}

  int OnInit(CMsgInfo& message) override;
  int Update(CMsgInfo& message) override;
  int GetLabelItemId() const override { return itemId_; }
  void SetLabelBold() override {}
  virtual HWND GetTextWindow() const { return window_; }
  const std::string& GetDialogName() const { return dialogName_; }

 protected:
  std::string dialogName_;
};

class CStaticTextWithGroup : public CStaticText {
 public:
  using CStaticText::CStaticText;
  void SetLabelBold() override { CCtrlBase::SetLabelBold(); }
};

class CStaticTextTitle : public CStaticText {
 public:
  CStaticTextTitle(CSystemUIInfo* owner, IDataMgr* data, HWND dialog, const std::string& name,
                   const std::string& dialogName, int suffixId = 3)
      : CStaticText(owner, data, dialog, name, dialogName, suffixId) {}
  void SetLabelBold() override { CCtrlBase::SetLabelBold(); }
};

// Shows the "*Description:" of the feature's current option.
class CStaticTextDescription : public CStaticText {
 public:
  using CStaticText::CStaticText;
  int RefreshInfo() override;
  std::u16string GetLabelText() override { return labelCache_; }
};

// Shows the name of the current measuring unit.
class CStaticText_Units : public CStaticText {
 public:
  using CStaticText::CStaticText;
  int Update(CMsgInfo& message) override;
};

class CStaticControl : public CCtrlBase {
 public:
  CStaticControl(CSystemUIInfo* owner, IDataMgr* data, HWND dialog, const std::string& name, int suffixId = 3)
      : CCtrlBase(owner, data, dialog, name, suffixId) {}

  int OnInit(CMsgInfo& message) override;
  int Update(CMsgInfo& message) override;
  int OnContextMenu(CMsgInfo&) override { return 0; }
  virtual int OnPaint(CMsgInfo&) { return 0; }
};

}  // namespace Qvpf
