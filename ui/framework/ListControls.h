// The remaining generic controls: an owner-drawn list box of the visible
// options, the list-view base, the tree view built from the layout's nodes,
// a trackbar for a number and a picker for a time of day.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "CtrlBase.h"
#include "win/commctrl.h"

namespace Qvpf {

// Works with two numberings: the window counts visible rows, while info_ counts all options
// including hidden ones. Code that handles a row number must know which of the two a call expects.
class CListBox : public CCtrlBase {
 public:
  CListBox(CSystemUIInfo* owner, IDataMgr* data, HWND dialog, const std::string& name, int suffixId = kSuffixLabel)
      : CCtrlBase(owner, data, dialog, name, suffixId) {}
  ~CListBox() override;

  // The first fill takes the same path as a later update, so there is no separate setup code to
  // keep in step.
  int OnInit(CMsgInfo& message) override { return CCtrlBase::Update(message); }
  int OnCommand(CMsgInfo& message) override;
  int OnDrawItem(CMsgInfo& message) override;
  void OnStateChanged(int flags, bool valueChanged) override;
  void Redraw(int flags, bool valueChanged) override;

  // Called by OnCommand for LBN_SELCHANGE only.
  virtual int OnSelChange(CMsgInfo& message);
  // This and FillItemBackground must set previous, because OnDrawItem writes it back to the device
  // context afterwards.
  virtual void SetItemTextColor(DRAWITEMSTRUCT& item, COLORREF& previous);
  virtual void FillItemBackground(DRAWITEMSTRUCT& item, COLORREF& previous);
  virtual void DrawStateIcon(DRAWITEMSTRUCT& item);
  virtual void DrawItemText(DRAWITEMSTRUCT& item);
  virtual void SetItemHeight(HDC dc);

 protected:
  unsigned OptionOfPosition(UINT position) const;

  // Null until an item in state 4 is drawn for the first time, then reused.
  HICON warningIcon_ = nullptr;
};

// Subclasses fill the list themselves; the base follows the feature and
// its state.
class CListView : public CCtrlBase {
 public:
  CListView(CSystemUIInfo* owner, IDataMgr* data, HWND dialog, const std::string& name, int suffixId = kSuffixLabel)
      : CCtrlBase(owner, data, dialog, name, suffixId) {}

  int OnInit(CMsgInfo& message) override { return CCtrlBase::Update(message); }
  // Clicks and item changes are answered with 1 and change nothing unless a subclass overrides
  // them.
  int OnClick(CMsgInfo&) override { return 1; }
  int OnDblClk(CMsgInfo&) override { return 1; }
  int OnItemChanged(CMsgInfo&) override { return 1; }
  int RefreshInfo() override;
};

// One node of a tree described in the layout; it binds no display
// information.
class CNodeItem : public CCtrlBase {
 public:
  CNodeItem(CSystemUIInfo* owner, IDataMgr* data, HWND dialog, const std::string& name, int suffixId = kSuffixLabel)
      : CCtrlBase(owner, data, dialog, name, suffixId) {}
  ~CNodeItem() override;

  // False means the node should not appear; the tooltip argument is not used.
  bool Init(CToolTip* toolTip) override;

  virtual void InsertTreeItem(HTREEITEM parent);
  virtual void CreateChildren();
  virtual void GetNodeText(std::u16string& text);
  // Changes the stored text only. An item already inserted keeps its old text, so call this before
  // InsertTreeItem.
  virtual void SetText(const std::u16string& text) { text_ = text; }
  virtual HWND GetTreeWindow() const { return treeWindow_; }
  virtual void SetTreeWindow(HWND window) { treeWindow_ = window; }
  // Gives direct access to the owning list. A node added here is later deleted by DeleteChildren,
  // so it must come from new and have no other owner.
  virtual std::vector<CNodeItem*>& GetChildren() { return children_; }
  virtual void DeleteChildren();
  // Null until InsertTreeItem has run.
  virtual HTREEITEM GetTreeItem() const { return treeItem_; }
  const std::u16string& GetText() const { return text_; }

 protected:
  HTREEITEM treeItem_ = nullptr;
  // Copied from parent to child during creation; with a null window InsertTreeItem does nothing,
  // for the children as well.
  HWND treeWindow_ = nullptr;
  std::u16string text_;
  // Owned raw pointers, freed by DeleteChildren, which the destructor also calls.
  std::vector<CNodeItem*> children_;
};

// The root of the node tree and the window's control in one object. It has no item of its own; its
// children are inserted at the top level.
class CTreeView : public CNodeItem {
 public:
  using CNodeItem::CNodeItem;

  bool Init(CToolTip* toolTip) override;
  int OnInit(CMsgInfo& message) override;
  int Update(CMsgInfo& message) override;
  // Reports no change, which makes Update return at once. A subclass with changing nodes must
  // override this to get its tree rebuilt.
  int RefreshInfo() override { return 0; }
};

// Thumb moves can be refused by ChangeValue, while page moves are limited to the range and stored
// directly.
class CSliderCtrl : public CCtrlBase {
 public:
  CSliderCtrl(CSystemUIInfo* owner, IDataMgr* data, HWND dialog, const std::string& name, int suffixId = kSuffixLabel)
      : CCtrlBase(owner, data, dialog, name, suffixId) {}

  int OnInit(CMsgInfo& message) override { return CCtrlBase::Update(message); }
  int OnHScroll(CMsgInfo& message) override;
  void OnInfoChanged(int flags, bool valueChanged) override;
  void OnStateChanged(int flags, bool valueChanged) override;

  virtual int OnPositionChanged(CMsgInfo& message);
  // Position and value are the same number here.
  virtual int PositionToValue(int position) { return position; }
  virtual int ValueToPosition(int value) { return value; }
  virtual int PageDown(CMsgInfo& message);
  virtual int PageUp(CMsgInfo& message);
  virtual void ReadFrequency();
  virtual int GetFrequency() const { return frequency_; }

 protected:
  // Expects a value already limited to the range, as PageUp and PageDown pass it; it makes no
  // range check itself.
  int PageStep(CMsgInfo& message, int value);

  // Stays 1 when the feature gives no "*Frequency:" attribute.
  int frequency_ = 1;
};

// A time of day kept as hour × 256 + minute.
class CTimeCtrl : public CCtrlBase {
 public:
  CTimeCtrl(CSystemUIInfo* owner, IDataMgr* data, HWND dialog, const std::string& name, int suffixId = kSuffixLabel)
      : CCtrlBase(owner, data, dialog, name, suffixId) {}

  // Also accepts the picker's child window, so messages from that window are matched to this
  // control. Null never matches.
  bool IsMyWindow(HWND window) override;
  int OnInit(CMsgInfo& message) override { return CCtrlBase::Update(message); }
  int OnDateTimeChange(CMsgInfo& message) override;
  void OnInfoChanged(int flags, bool valueChanged) override;
  void OnStateChanged(int flags, bool valueChanged) override;

  HWND GetChildWindow() const { return child_; }

 protected:
  // Looked up again at each OnStateChanged, and null before the first one.
  HWND child_ = nullptr;
};

}  // namespace Qvpf
