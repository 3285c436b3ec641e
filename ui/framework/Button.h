// Push buttons: what a button does is the "*Action:" of its feature (open
// a dialog or a menu, restore the defaults of its dialog or of the whole
// sheet); a "Help" button shows the help of its dialog. Buttons are
// subclassed so that a press of Cancel or Defaults can put off an edit
// box's focus-loss check until the user lets go outside the button.
#pragma once

#include <string>

#include "CtrlBase.h"

namespace Qvpf {

// The procedure of subclassed controls: the object is in the window's
// GWLP_USERDATA.
class CSubclassedControl {
 public:
  virtual ~CSubclassedControl() = default;
  virtual LRESULT WindowProc(CMsgInfo& message) = 0;
};
LRESULT CALLBACK EditBoxSubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Whether `control` may subclass its window: not when another control object
// already runs it (two layout elements on one dialog item), whose user data
// the second would take over and whose procedure it would call as its own.
// The refusal is traced once and kept in `refused`.
bool MaySubclassControlWindow(HWND window, const CCtrlBase& control, bool& refused);


class CButton : public CCtrlBase, public CSubclassedControl {
 public:
  CButton(CSystemUIInfo* owner, IDataMgr* data, HWND dialog, const std::string& name, const std::string& scope,
          int suffixId = 0);
  ~CButton() override;

  virtual const std::string& GetScopeName() const { return scope_; }
  virtual void OpenMenu(const std::string& menuName);
  virtual void OpenButtonDialog(const std::string& dialogName);
  virtual int OnDefault();
  virtual int OnDefaultFuncID1646();
  virtual int OnDefaultAll();
  virtual void OnHelpButton(CMsgInfo& message);
  virtual HWND GetButtonWindow() const { return GetWindow(); }
  virtual void Subclass();
  LRESULT WindowProc(CMsgInfo& message) override;

  int OnInit(CMsgInfo& message) override;
  int OnCommand(CMsgInfo& message) override;
  void Redraw(int flags, bool valueChanged) override;
  int GetLabelItemId() const override { return GetItemId(); }
  std::u16string GetLabelText() override;
  void SetLabelBold() override {}
  int AdjustStateForDataType(int state) override;

  int DeferredControlId() const { return deferred_; }

 protected:
  // "Defaults", "Cancel", "DefaultAll": their press may be a way out.
  bool IsLeavingButton() const;
  void Focus() const;

  std::string scope_;
  WNDPROC previous_ = nullptr;
  bool subclassRefused_ = false;
  int deferred_ = 0;
};

// A button with an icon whose menu opens under a neighbouring summary.
class CButtonSummary : public CButton {
 public:
  CButtonSummary(CSystemUIInfo* owner, IDataMgr* data, HWND dialog, const std::string& name,
                 const std::string& scope, const std::string& summary)
      : CButton(owner, data, dialog, name, scope, 0), summary_(summary) {}
  int OnInit(CMsgInfo& message) override;
  // Under the summary's item; under the button when it has none.
  void OpenMenu(const std::string& menuName) override;
  const std::string& GetSummaryElement() const { return summary_; }

 protected:
  std::string summary_;
};

class CButton_SelectPaper : public CButtonSummary {
 public:
  using CButtonSummary::CButtonSummary;
  virtual void SetSelectValue(int value) { selectValue_ = value; }

 private:
  int selectValue_ = 0;
};

// Always shows the "opens something" suffix.
class CButton_DOT : public CButton {
 public:
  using CButton::CButton;
  std::u16string GetLabelText() override;
};

}  // namespace Qvpf
