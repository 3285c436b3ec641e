// The special pages of the job as a three-column report list on the
// special-pages tab and dialog, and the buttons and pictures around it that
// add, edit, delete, move and undo.
#pragma once

#include <string>

#include "BitmapCtrl.h"
#include "Button.h"
#include "ListControls.h"

namespace Qvpf {

class CCtrCreator;
class CSP_ListViewDisplayInfo;

// The dialog of a selection kind: covers, inserts or exceptions; empty for a
// mixed or empty selection.
std::string SPDialogForSelectionKind(int kind);

// Makes and runs the named dialog modally over `ownerWindow`: 1 OK, 2
// Cancel, 0 when nothing could be made (an empty name included).
int OpenDialogFromControl(CSystemUIInfo* owner, IDataMgr* data, HWND ownerWindow, const std::string& dialogName);

class CListView_SP_Summary : public CListView {
 public:
  CListView_SP_Summary(CSystemUIInfo* owner, IDataMgr* data, HWND dialog, const std::string& name);
  ~CListView_SP_Summary() override;

  int Update(CMsgInfo& message) override;
  int OnToolTipText(CMsgInfo& message) override { (void)message; return 1; }
  int OnClick(CMsgInfo& message) override;
  int OnDblClk(CMsgInfo& message) override;
  int OnKeyDown(CMsgInfo& message) override;

  virtual LRESULT HandleWindowMessage(CMsgInfo& message);
  virtual void Subclass();
  virtual LRESULT CallSavedWindowProc(CMsgInfo& message);

  const std::u16string& GetRowTipText() const { return tipText_; }

 private:
  static LRESULT CALLBACK WindowProcOf(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void SetRow(int row, const class CSPElement& element, bool insert);

  WNDPROC saved_ = nullptr;
  std::u16string tipText_;
  int previousState_ = 0;
  bool selectionPending_ = false;
};

class CButton_SP_Edit : public CButton_DOT {
 public:
  using CButton_DOT::CButton_DOT;
  void ApplyState() override;
  int OnCommand(CMsgInfo& message) override;
  void OpenButtonDialog(const std::string& dialogName) override;
};

class CButton_SP_Delete : public CButton {
 public:
  using CButton::CButton;
  void ApplyState() override;
  int OnCommand(CMsgInfo& message) override;
};

class CButton_SP_DeleteAll : public CButton {
 public:
  using CButton::CButton;
  void ApplyState() override;
  int OnCommand(CMsgInfo& message) override;
};

// Direction 0 moves the selection one place towards the start, 1 towards
// the end. The picture is drawn over the button with magenta transparent.
class CButton_SP_Move : public CButton {
 public:
  CButton_SP_Move(CSystemUIInfo* owner, IDataMgr* data, HWND dialog, const std::string& name,
                  const std::string& scope, int direction)
      : CButton(owner, data, dialog, name, scope, 0), direction_(direction) {}
  ~CButton_SP_Move() override;

  void ApplyState() override;
  int Update(CMsgInfo& message) override;
  int OnCommand(CMsgInfo& message) override;
  LRESULT WindowProc(CMsgInfo& message) override;

  virtual LRESULT DrawPicture();
  virtual bool InvalidateOnDialog();
  virtual bool HasChanged(int flags, bool valueChanged) { return flags != 0 || valueChanged; }
  virtual RECT GetRectOnDialog();
  virtual bool CanMove();
  virtual bool Move();

  // The picture the last state asked for: its resource number, 0 none.
  LONG DrawnPicture() const { return drawn_; }
  // 0 moves the selected page towards the start, 1 towards the end.
  int GetDirection() const { return direction_; }
  // The move buttons share one flag: a button that became unusable while
  // it held the focus hands the focus on.
  static bool& FocusPending();

 private:
  void Paint(HMODULE module, LONG id);

  int direction_;
  HGDIOBJ object_ = nullptr;
  LONG drawn_ = 0;
};

class CButton_SP_Undo : public CButton {
 public:
  using CButton::CButton;
  void ApplyState() override;
  int OnCommand(CMsgInfo& message) override;
};

class CButton_SP_Help : public CButton {
 public:
  using CButton::CButton;
  void ApplyState() override;

 private:
  bool focusTaken_ = false;
};

class CButton_SP_AddCovers : public CButton {
 public:
  using CButton::CButton;
  void OpenButtonDialog(const std::string& dialogName) override;
};
class CButton_SP_AddInserts : public CButton {
 public:
  using CButton::CButton;
  void ApplyState() override;
  void OpenButtonDialog(const std::string& dialogName) override;
};
class CButton_SP_AddExceptions : public CButton {
 public:
  using CButton::CButton;
  void ApplyState() override;
  void OpenButtonDialog(const std::string& dialogName) override;
};

class CActionBitmap_Covers : public CActionBitmap {
 public:
  using CActionBitmap::CActionBitmap;
  int OpenDialog(const std::string& dialogName) override;
};
// The insert and exception pictures act only while another page of their
// kind may be added.
class CActionBitmap_Inserts : public CActionBitmap {
 public:
  using CActionBitmap::CActionBitmap;
  int SetHandCursor() override;
  int OnClick(CMsgInfo& message) override;
  int OpenDialog(const std::string& dialogName) override;
};
class CActionBitmap_Exceptions : public CActionBitmap {
 public:
  using CActionBitmap::CActionBitmap;
  int SetHandCursor() override;
  int OnClick(CMsgInfo& message) override;
  int OpenDialog(const std::string& dialogName) override;
};

// The catalogue row of the list, its buttons and pictures.
CCtrlBase* CreateSpecialPagesListControl(CCtrCreator& creator, const std::string& name, HWND dialog,
                                         const std::string& dialogName, void* dialogInfo);

}  // namespace Qvpf
