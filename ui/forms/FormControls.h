// The form dialogs' folder, name and overlay-name boxes and the browse
// button that fills folder and name from the open-file dialog, asking again
// until the choice fits the description's length and character rules.
#pragma once

#include <string>

#include "Button.h"
#include "EditBox.h"

namespace Qvpf {

class CCtrCreator;

// Before Vista the open dialogs also hide the read-only box.
bool IsBeforeVista();
// String 20413 with the pattern in its first "%s"; the pattern alone when
// the string is missing.
std::u16string FormFilterDescription(IDataMgr* data, const std::u16string& pattern);

class CButton_BrowseForm : public CButton_DOT {
 public:
  using CButton_DOT::CButton_DOT;
  int OnCommand(CMsgInfo& message) override;
  virtual void Browse();
  // Both empty, or the folder and the name within their features' limits.
  virtual bool ValidateSelection(const std::u16string& folder, const std::u16string& name);
  // "FormName" or "FormOverlayName" by the button; empty for another name.
  std::string GetNameFeature() const;
  DWORD BrowseFlags() const;
};

class CEditBox_FormFolder : public CEditBoxMBCS {
 public:
  using CEditBoxMBCS::CEditBoxMBCS;
  int ApplyEditText(CMsgInfo& message) override;
};

class CEditBox_FormName : public CEditBoxSBCS {
 public:
  using CEditBoxSBCS::CEditBoxSBCS;
  bool IsInRange(const std::u16string& text) override;
  void ShowMessage() override;
};

class CEditBox_FormOverlayName : public CEditBoxSBCS {
 public:
  using CEditBoxSBCS::CEditBoxSBCS;
  // Stored on every focus loss; the rules apply when the dialog validates.
  int OnKillFocus(CMsgInfo& message) override;
  void ShowMessage() override;
};

CCtrlBase* CreateFormControl(CCtrCreator& creator, const std::string& name, HWND dialog,
                             const std::string& dialogName, void* dialogInfo);

}  // namespace Qvpf
