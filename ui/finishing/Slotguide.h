// The envelope and postcard guide: one dialog whose three pages are the
// values of "SlotguideStatus"; it copies the job's paper into its own
// settings when it opens and writes the guided paper back on Finish.
#pragma once

#include <string>

#include "BitmapCtrl.h"
#include "Button.h"
#include "SimpleControls.h"

namespace Qvpf {

class CCtrCreator;

class CButton_SlotguideBack : public CButton {
 public:
  using CButton::CButton;
  void ApplyState() override;
  int OnCommand(CMsgInfo& message) override;
};

class CButton_SlotguideNext : public CButton {
 public:
  using CButton::CButton;
  int OnCommand(CMsgInfo& message) override;
};

// The finish button: shown on the last page only.
class CButton_SlotguideOk : public CButton {
 public:
  using CButton::CButton;
  int OnInit(CMsgInfo& message) override;
  int Update(CMsgInfo& message) override;
  std::u16string GetLabelText() override;

 private:
  std::u16string caption_;
};

class CRadioButtons_ObjectType : public CRadioButtons {
 public:
  using CRadioButtons::CRadioButtons;
  int OnCommand(CMsgInfo& message) override;
};

class CBitmapCtrl_ObjectType : public CBitmapCtrl {
 public:
  using CBitmapCtrl::CBitmapCtrl;
  int Update(CMsgInfo& message) override;
};

class CBitmapCtrl_GuidanceBitmap : public CBitmapCtrl_ObjectType {
 public:
  using CBitmapCtrl_ObjectType::CBitmapCtrl_ObjectType;
};

// A step picture; its step text is placed over it.
class CBitmapCtrl_StatusStep : public CBitmapCtrl {
 public:
  CBitmapCtrl_StatusStep(CSystemUIInfo* owner, IDataMgr* data, HWND dialog, const std::string& name);
  int Update(CMsgInfo& message) override;
};

// Moves the item down by half its spare height and shortens it by the
// spare height; a second call finds none.
void CenterTextVertically(HWND item);

class CStaticText_StatusStep : public CStaticText {
 public:
  CStaticText_StatusStep(CSystemUIInfo* owner, IDataMgr* data, HWND dialog, const std::string& name,
                         const std::string& dialogName);
  int OnInit(CMsgInfo& message) override;
  int Update(CMsgInfo& message) override;
  INT_PTR OnCtlColorStatic(CMsgInfo& message) override;

 private:
  std::u16string text_;
};

class CStaticText_StatusText : public CStaticText {
 public:
  using CStaticText::CStaticText;
  ~CStaticText_StatusText() override;
  int OnInit(CMsgInfo& message) override;
  int Update(CMsgInfo& message) override;
  INT_PTR OnCtlColorStatic(CMsgInfo& message) override;

 protected:
  HBRUSH brush_ = nullptr;
};

class CStaticText_GuidanceText : public CStaticText_StatusText {
 public:
  using CStaticText_StatusText::CStaticText_StatusText;
  int OnInit(CMsgInfo& message) override;
  int Update(CMsgInfo& message) override;
};

CCtrlBase* CreateSlotguideControl(CCtrCreator& creator, const std::string& name, HWND dialog,
                                  const std::string& dialogName, void* dialogInfo);

}  // namespace Qvpf
