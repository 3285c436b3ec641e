// The combo boxes of the pick-one features: an owner-drawn list of the
// visible options with state icons, the wider drop-down list and its tool
// tip; the picture variant; the variant over an edit field, and the
// favourite-name base of the favourites dialogs.
#pragma once

#include <memory>
#include <string>

#include "CtrlBase.h"

namespace Qvpf {

class CCheckStringCode;

// The colours of an owner-drawn list item, shared by the combo and list
// boxes: grey text when disabled, highlight when selected. Each keeps the
// context's previous colour for the caller to put back.
void SetOwnerDrawnTextColor(DRAWITEMSTRUCT& item, COLORREF& previous);
void FillOwnerDrawnBackground(DRAWITEMSTRUCT& item, COLORREF& previous);

class CComboBox : public CCtrlBase {
 public:
  CComboBox(CSystemUIInfo* owner, IDataMgr* data, HWND dialog, const std::string& name, int suffixId = kSuffixLabel)
      : CCtrlBase(owner, data, dialog, name, suffixId) {}
  ~CComboBox() override;

  bool Init(CToolTip* toolTip) override;
  bool IsMyWindow(HWND window) override;
  int OnInit(CMsgInfo& message) override;
  int OnCommand(CMsgInfo& message) override;
  int OnDrawItem(CMsgInfo& message) override;
  bool IsToolTipEnabled() override;
  void Redraw(int flags, bool valueChanged) override;

  virtual int OnSelChange(CMsgInfo& message);
  virtual void SetItemTextColor(DRAWITEMSTRUCT& item, COLORREF& previous);
  virtual void FillItemBackground(DRAWITEMSTRUCT& item, COLORREF& previous);
  virtual void DrawItemIcons(DRAWITEMSTRUCT& item);
  virtual void DrawStateIcon(DRAWITEMSTRUCT& item);
  virtual void DrawOptionIcon(DRAWITEMSTRUCT&) {}
  virtual void DrawItemText(DRAWITEMSTRUCT& item);
  virtual void SetItemHeight();
  virtual void OffsetStateIcon(DRAWITEMSTRUCT&) {}
  virtual void OffsetOptionIcon(DRAWITEMSTRUCT& item) { item.rcItem.left += 1; }
  virtual LONG SetTextLeft(DRAWITEMSTRUCT& item);
  virtual int GetItemHeight(HDC dc) { return GetFontItemHeight(dc); }
  virtual int GetFontItemHeight(HDC dc);
  virtual void SetToolTip(CToolTip* toolTip);
  virtual CToolTip* GetToolTip() { return toolTip_; }
  virtual void UpdateToolTipText();
  virtual void GetCurrentOptionText(std::u16string& text);
  virtual HICON LoadStateIcon(int systemIconId, int width, int height);
  virtual void FitIconSize(int& width, int& height);
  virtual int OnDropDown();
  virtual void SetDroppedWidth(int widestText);
  virtual int MeasureText(const std::u16string& text);

  int GetDroppedWidth() const { return droppedWidth_; }
  bool IsTextTooWide() const { return textTooWide_; }

 protected:
  // The option a list position shows (the position itself when the feature
  // has no options).
  unsigned OptionOfPosition(UINT position) const;
  bool IsVariableOn(const char* name) const;
  // The font-based item height measured on a context of the control window.
  int MeasuredFontHeight();

  int droppedWidth_ = 0;
  bool textTooWide_ = false;
  HICON warningIcon_ = nullptr;
  HICON informationIcon_ = nullptr;
  CToolTip* toolTip_ = nullptr;
  std::u16string toolText_;
};

// Taller items with the option's own picture ("*Icon:").
class CIconicComboBox : public CComboBox {
 public:
  using CComboBox::CComboBox;

  void Redraw(int flags, bool valueChanged) override;
  void DrawItemIcons(DRAWITEMSTRUCT& item) override;
  void DrawOptionIcon(DRAWITEMSTRUCT& item) override;
  void OffsetStateIcon(DRAWITEMSTRUCT& item) override;
  void OffsetOptionIcon(DRAWITEMSTRUCT& item) override;
  LONG SetTextLeft(DRAWITEMSTRUCT& item) override;
  int GetItemHeight(HDC dc) override;
};

// A combo box with an edit field showing the feature's text; the edit child
// is subclassed so that the dialog's hot keys work while typing.
class CEditComboBox : public CComboBox {
 public:
  enum : BYTE {
    kFlagBadText = 1,
    kFlagClosing = 2,
  };

  using CComboBox::CComboBox;
  ~CEditComboBox() override;

  int OnClose(CMsgInfo& message) override;
  int OnInit(CMsgInfo& message) override;
  int Update(CMsgInfo& message) override;
  int OnCommand(CMsgInfo& message) override;
  void OnStateChanged(int flags, bool valueChanged) override;
  void Redraw(int flags, bool valueChanged) override;

  virtual void GetText(std::u16string& text);
  virtual int OnEditUpdate(CMsgInfo&) { return 1; }
  virtual int OnEditKillFocus(CMsgInfo&) { return 1; }
  virtual bool ShouldCheckOnKillFocus(const CMsgInfo* message);
  virtual void SubclassEdit();
  virtual LRESULT WindowProc(CMsgInfo& message);
  void SetText(const std::u16string& text);

  // The dialog's hot keys for a message of the edit child; 0 when the
  // message is not one of them.
  virtual LRESULT RunHotKeys(CMsgInfo& message);

  HWND GetEditWindow() const { return editWindow_; }
  WNDPROC GetPreviousEditProc() const { return previousProc_; }
  BYTE GetFlags() const { return flags_; }

 protected:
  static LRESULT CALLBACK EditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  BYTE flags_ = 0;
  WNDPROC previousProc_ = nullptr;
  HWND editWindow_ = nullptr;
};

// Names typed or picked in the favourites dialogs: length and character
// rules of the bound feature, and the cut to its byte length.
class CEditComboBox_Favorite : public CEditComboBox {
 public:
  using CEditComboBox::CEditComboBox;
  ~CEditComboBox_Favorite() override;

  int OnCommand(CMsgInfo& message) override;

  virtual void OnCloseUp(CMsgInfo& message);
  virtual bool IsValidText(const std::u16string& text, bool rejectBlank);
  virtual bool CheckStringCode(const std::u16string& text);
  virtual int GetMaxLength() = 0;
  virtual int GetMinLength() = 0;
  void SetLimitText(const std::string& feature);
  // Shortens the text from its end until its multibyte form fits; true
  // when it did.
  bool CheckInput(std::u16string& text);

  bool IsSelectionMade() const { return selectionMade_; }

 protected:
  UINT DeviceCodePage() const;

  CCheckStringCode* checker_ = nullptr;
  bool selectionMade_ = false;
};

}  // namespace Qvpf
