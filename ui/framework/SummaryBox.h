// Read-only summary boxes: a multi-line edit control that tells, in words,
// settings made elsewhere. A click or tab into the box passes the focus on
// and opens the box's menu (if it has one) right below it; the box keeps
// the ordinary window colours and shows no edit context menu.
#pragma once

#include <string>

#include "EditBox.h"
#include "ToolTip.h"

namespace Qvpf {

// Swallows the right-button and context-menu messages of the box.
class CSubClass_Summary : public CSubClassBase {
 public:
  LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
};

class CEditBox_Summary : public CEditBox {
 public:
  CEditBox_Summary(CSystemUIInfo* owner, IDataMgr* data, HWND dialog, const std::string& name,
                   int suffixId = kSuffixLabel);
  ~CEditBox_Summary() override;

  int OnInit(CMsgInfo& message) override;
  int OnCommand(CMsgInfo& message) override;
  INT_PTR OnCtlColorStatic(CMsgInfo& message) override;
  // The box's text is built by the subclasses; the edit box's own window
  // subclassing (and its checks) never runs for a summary.
  int Update(CMsgInfo& message) override { return CCtrlBase::Update(message); }
  // The box's text is words about settings, never a value: neither its
  // changes, the focus leaving it nor OK store anything (its display
  // information holds no value it loaded, so a store would put the bound
  // feature back to its first option).
  int ApplyEditText(CMsgInfo&) override { return 1; }
  int OnKillFocus(CMsgInfo&) override { return 1; }
  void KeepShownText() override {}

  // True when a menu entry was asked for (whether or not it was a menu
  // that could be shown): the menu may have changed settings.
  virtual bool ShowSummaryMenu(const std::string& menuName);
  // The layout name of the menu that changes what the box tells; empty:
  // none.
  virtual std::string GetSummaryMenuName() { return std::string(); }

  const CSubClass_Summary& GetSubClass() const { return subClass_; }

 protected:
  CSubClass_Summary subClass_;
};

}  // namespace Qvpf
