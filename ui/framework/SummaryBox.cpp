/*
 * Turns the focus notification of a summary edit box into a menu: OnCommand moves the focus on,
 * ShowSummaryMenu builds the named layout entry and opens it under the box, and an update request
 * follows. OnInit hooks the edit window through subClass_, whose WindowProc drops right-button
 * messages before the edit control sees them. The destructor undoes that hook.
 */
#include "SummaryBox.h"

#include <memory>

#include "CtrCreator.h"
#include "LayoutQuery.h"
#include "Menus.h"

namespace Qvpf {

LRESULT CSubClass_Summary::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CONTEXTMENU:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
      return 1;
    default:
      return CSubClassBase::WindowProc(window, message, wParam, lParam);
  }
}

CEditBox_Summary::CEditBox_Summary(CSystemUIInfo* owner, IDataMgr* data, HWND dialog, const std::string& name,
                                   int suffixId)
    : CEditBox(owner, data, dialog, name, suffixId) {}

CEditBox_Summary::~CEditBox_Summary() {
  // The window may outlive the box (a dialog object freed before its
  // window): it must not reach this object any more.
  HWND window = subClass_.GetWindow();
  // The property must still name this subclass; otherwise the hook is no longer this object's to
  // undo.
  if (window && IsWindow(window) && GetPropW(window, kSubClassProperty) == static_cast<HANDLE>(&subClass_)) {
    if (WNDPROC previous = subClass_.GetPreviousProc())
      SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
    RemovePropW(window, kSubClassProperty);
  }
}

int CEditBox_Summary::OnInit(CMsgInfo& message) {
  subClass_.Attach(window_);
  closing_ = false;
  return Update(message);
}

int CEditBox_Summary::OnCommand(CMsgInfo& message) {
  if (message.message != WM_COMMAND || HIWORD(message.wParam) != EN_SETFOCUS) return CEditBox::OnCommand(message);
  HWND next = GetNextDlgTabItem(dialog_, window_, FALSE);
  // The search returns the box itself when it is the only tab stop; null then takes the focus away
  // from it.
  if (next == window_) next = nullptr;
  SetFocus(next);
  if (ShowSummaryMenu(GetSummaryMenuName())) message.PostUpdateRequest();
  return 1;
}

bool CEditBox_Summary::ShowSummaryMenu(const std::string& menuName) {
  if (menuName.empty()) return false;
  CCtrCreator creator(owner_, data_);
  std::unique_ptr<CMenuEntry> entry(creator.CreateMenuEntry(dialog_, kLayoutMenu, menuName, 1));
  // A name the layout does not know as a menu shows nothing (not an empty
  // pop-up).
  auto* menu = dynamic_cast<CMenu*>(entry.get());
  if (menu && LayoutType(data_, menuName) == kLayoutMenu) menu->ShowBelow(window_);
  return true;
}

INT_PTR CEditBox_Summary::OnCtlColorStatic(CMsgInfo& message) {
  HDC dc = reinterpret_cast<HDC>(message.wParam);
  SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  // The background colour covers the text cells and the brush the rest, so both use COLOR_WINDOW.
  // The system owns the brush, so it must not be deleted.
  SetBkColor(dc, GetSysColor(COLOR_WINDOW));
  return reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_WINDOW));
}

}  // namespace Qvpf
