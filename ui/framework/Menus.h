// Pop-up menus described in the layout like controls: a menu of submenus,
// option lists, command items and separators, shown below a button or at
// the mouse, with the chosen command routed back to the entry owning it.
#pragma once

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "CtrlBase.h"

namespace Qvpf {

// Menu item masks of the entries.
constexpr UINT kMenuItemMask = 0x13;     // state, id, type
constexpr UINT kSubmenuItemMask = 0x17;  // and the submenu

class CMenuEntry : public CCtrlBase {
 public:
  CMenuEntry(CSystemUIInfo* owner, IDataMgr* data, HWND dialog, const std::string& name, WORD firstId);
  ~CMenuEntry() override;

  virtual void Build() {}
  virtual WORD GetEndId() const { return next_; }
  virtual void InsertInto(HMENU menu);
  virtual bool OnMenuCommand(WORD id);
  virtual void AddItem(UINT mask, UINT type, UINT state, LPWSTR text);
  virtual UINT ToMenuState(int state);
  virtual bool PadFirstItem(HWND window, int width);
  virtual void UpdateItem() = 0;

  WORD GetFirstId() const { return first_; }
  const std::vector<std::unique_ptr<MENUITEMINFOW>>& Items() const { return items_; }

 protected:
  bool InRange(WORD id) const { return id >= first_ && id < next_; }

  WORD first_;
  WORD next_;
  std::vector<std::unique_ptr<MENUITEMINFOW>> items_;
  std::u16string padded_;
};

class CMenu : public CMenuEntry {
 public:
  using CMenuEntry::CMenuEntry;
  ~CMenu() override;

  void Build() override;
  void InsertInto(HMENU menu) override;
  bool OnMenuCommand(WORD id) override;
  void UpdateItem() override;

  virtual bool TrackPopup(POINT screenPoint);
  virtual bool ShowBelow(HWND window);
  // Under `window`, its first item padded to `padWidth` pixels.
  bool ShowBelowPadded(HWND window, int padWidth);
  virtual void BuildChildren();
  virtual void DeleteChildren();
  virtual std::u16string GetCaption();
  virtual const std::vector<std::unique_ptr<CMenuEntry>>& GetChildren() const { return children_; }
  virtual void AddChild(CMenuEntry* entry);

 protected:
  std::vector<std::unique_ptr<CMenuEntry>> children_;
  std::u16string caption_;
};

// The help menu every control with a help topic offers.
class CContextMenu : public CMenu {
 public:
  CContextMenu(CSystemUIInfo* owner, IDataMgr* data, HWND dialog, const std::string& name,
               const std::string& helpTopic)
      : CMenu(owner, data, dialog, name, 1), helpTopic_(helpTopic) {}

  void Build() override { BuildChildren(); }
  void BuildChildren() override;

 protected:
  std::string helpTopic_;
};

// One item per visible option of the feature.
class CMenuItems : public CMenuEntry {
 public:
  using CMenuEntry::CMenuEntry;

  void Build() override { UpdateItem(); }
  bool OnMenuCommand(WORD id) override;
  void UpdateItem() override;

  virtual std::u16string GetItemText(unsigned option);
  virtual bool HasSeparatorAfter(unsigned) { return false; }
  virtual unsigned CommandToIndex(WORD id) { return static_cast<unsigned>(id - first_); }

 protected:
  std::list<std::u16string> texts_;
};

// One command item running the feature's action.
class CMenuAction : public CMenuEntry {
 public:
  using CMenuEntry::CMenuEntry;

  void Build() override { UpdateItem(); }
  bool OnMenuCommand(WORD id) override;
  void UpdateItem() override;

  virtual std::u16string GetText() { return GetLabelText(); }
  virtual UINT GetItemState() { return ToMenuState(GetInfoState()); }

 protected:
  std::u16string text_;
};

class CMenuActionHelp : public CMenuAction {
 public:
  CMenuActionHelp(CSystemUIInfo* owner, IDataMgr* data, HWND dialog, const std::string& name, WORD firstId,
                  const std::string& helpTopic)
      : CMenuAction(owner, data, dialog, name, firstId), helpTopic_(helpTopic) {}

  bool OnMenuCommand(WORD id) override;

 protected:
  std::string helpTopic_;
};

class CMenuAction_OpenVersions : public CMenuAction {
 public:
  using CMenuAction::CMenuAction;
  std::u16string GetLabelText() override;
};

class CMenuSeparator : public CMenuEntry {
 public:
  using CMenuEntry::CMenuEntry;
  void Build() override { UpdateItem(); }
  void UpdateItem() override { AddItem(kMenuItemMask, MFT_SEPARATOR, 0, nullptr); }
};

}  // namespace Qvpf
