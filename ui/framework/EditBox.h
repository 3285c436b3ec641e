// Edit boxes over text features: the typed text reaches the display
// information as it changes, is checked when the focus leaves the box and
// when the dialog is closed with OK, and a refused text gives way to the last
// good one. The edit window is subclassed so that the dialog's keyboard
// shortcuts work while the user types.
#pragma once

#include <memory>
#include <string>

#include "Button.h"
#include "CtrlBase.h"

namespace Qvpf {

class CCheckStringCode;

class CEditBox : public CCtrlBase, public CSubclassedControl {
 public:
  CEditBox(CSystemUIInfo* owner, IDataMgr* data, HWND dialog, const std::string& name, int suffixId = kSuffixLabel);
  ~CEditBox() override;

  int OnClose(CMsgInfo& message) override;
  int OnInit(CMsgInfo& message) override;
  int Update(CMsgInfo& message) override;
  int OnCommand(CMsgInfo& message) override;
  void OnInfoChanged(int flags, bool valueChanged) override;
  void OnStateChanged(int flags, bool valueChanged) override;
  // Stores the text shown when it is in range, as leaving the box does; the
  // dialog calls it once every control accepted OK, since an OK pressed by
  // the keyboard or by the sheet itself moves the focus from no box.
  virtual void KeepShownText();

  virtual int ApplyEditText(CMsgInfo& message);
  virtual int OnKillFocus(CMsgInfo& message);
  virtual bool IsInRange(const std::u16string& text);
  virtual bool IsTextAllowed(const std::u16string& text);
  virtual void GetText(std::u16string& out);
  virtual void SetText(const std::u16string& text);
  virtual bool IsInvalidInput(std::u16string& text);
  virtual void ShowMessage();
  // Null: no message is being handled.
  virtual bool ShouldCheckOnKillFocus(CMsgInfo* message);
  LRESULT WindowProc(CMsgInfo& message) override;
  virtual void SubclassWindow();
  virtual bool IsCancelling();

  bool IsFocusOnRelatedControl(CMsgInfo& message);
  // "Units": 0 millimetres, 1 inches, 2 points.
  int GetUnitsKind();

  bool IsSubclassed() const { return previous_ != nullptr; }
  CCheckStringCode* GetStringChecker() const { return checker_.get(); }

 protected:
  // What the text boxes share, over their last good text.
  bool ValidateText(CMsgInfo& message, std::u16string& lastGood);
  int InitText(CMsgInfo& message, std::u16string& lastGood);
  int CheckOnKillFocus(CMsgInfo& message, std::u16string& lastGood);
  void KeepText(std::u16string& lastGood);

  std::unique_ptr<CCheckStringCode> checker_;
  bool showingMessage_ = false;
  bool closing_ = false;
  WNDPROC previous_ = nullptr;
  bool subclassRefused_ = false;
};

// A box whose text must pass the device's single-byte character rules.
class CEditBoxSBCS : public CEditBox {
 public:
  using CEditBox::CEditBox;

  bool Validate(CMsgInfo& message) override { return ValidateText(message, lastGood_); }
  int OnInit(CMsgInfo& message) override { return InitText(message, lastGood_); }
  int OnKillFocus(CMsgInfo& message) override { return CheckOnKillFocus(message, lastGood_); }
  void KeepShownText() override { KeepText(lastGood_); }
  bool IsTextAllowed(const std::u16string& text) override;
  void ShowMessage() override;

  const std::u16string& GetLastGoodText() const { return lastGood_; }

 protected:
  std::u16string lastGood_;
};

// Single- and double-byte rules, and a cut to the device's byte length.
class CEditBoxMBCS : public CEditBox {
 public:
  using CEditBox::CEditBox;

  bool Validate(CMsgInfo& message) override { return ValidateText(message, lastGood_); }
  int OnInit(CMsgInfo& message) override { return InitText(message, lastGood_); }
  int OnKillFocus(CMsgInfo& message) override { return CheckOnKillFocus(message, lastGood_); }
  void KeepShownText() override { KeepText(lastGood_); }
  bool IsTextAllowed(const std::u16string& text) override;
  void ShowMessage() override;
  // Cuts the text to the maximum length in bytes of the device's code page,
  // never inside a character; true when it was shortened.
  virtual bool TruncateText(std::u16string& text);

  const std::u16string& GetLastGoodText() const { return lastGood_; }

 protected:
  std::u16string lastGood_;
};

// A user id: its refusal names the box, except on multi-function devices.
class CEditBoxMBCS_UserID : public CEditBoxMBCS {
 public:
  using CEditBoxMBCS::CEditBoxMBCS;
  void ShowMessage() override;
};

// The keys a subclassed edit window answers before the edit control sees
// them: F1 help, Alt+D (the Defaults press), Alt+H and the dialog's other
// Alt hot keys.
class CHotKeyEvent {
 public:
  CHotKeyEvent(CMsgInfo& message, IDataMgr* data, CCtrlBase* control, HWND window, HWND dialog)
      : message_(message), data_(data), control_(control), window_(window), dialog_(dialog) {}
  virtual ~CHotKeyEvent() = default;
  // 0: not handled, the edit control gets the message.
  virtual LRESULT Execute();

  // The virtual key of a hot-key character, 0 for a character of no key.
  static UINT KeyOfCharacter(char16_t c);

 protected:
  bool ControlValidates();
  void SetVariable(const char* name, const char* value);

  CMsgInfo& message_;
  IDataMgr* data_;
  CCtrlBase* control_;
  HWND window_;
  HWND dialog_;
};

// Alt+D with a refused text keeps the focus in the box instead.
class CHotKeyEvent_DeleteAction : public CHotKeyEvent {
 public:
  using CHotKeyEvent::CHotKeyEvent;
  LRESULT Execute() override;
};

// A non-empty text of white space only.
bool IsAllBlank(const std::u16string& text);

}  // namespace Qvpf
