/*
 * Runs push buttons whose behaviour comes from data: a click reads the "*Action:" list of the
 * button's feature, and the first value picks a menu, a dialog or a reset. Redraw also hooks the
 * window, so that EditBoxSubclassProc finds the object in the user data and passes messages to
 * WindowProc. There, a press of a leaving button sets a shared "IsDefultCancelBtnDown" value, and
 * a release outside replays a postponed EN_KILLFOCUS. The hook stays until the destructor gives
 * the window its former procedure back.
 */
#include "Button.h"

#include <memory>
#include <vector>

#include "BitmapCtrl.h"
#include "CtrCreator.h"
#include "DspCreator.h"
#include "DspDialogs.h"
#include "LayoutQuery.h"
#include "Menus.h"
#include "ToolTip.h"
#include "UICommand.h"
#include "util/StringUtil.h"

namespace Qvpf {

LRESULT CALLBACK EditBoxSubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The stored pointer must have been cast to CSubclassedControl first, as Subclass does: a class
  // with two bases may hold this one at another address.
  auto* control = reinterpret_cast<CSubclassedControl*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!control) return DefWindowProcW(window, message, wParam, lParam);
  CMsgInfo info(message, wParam, lParam, GetParent(window));
  // Nothing may unwind through the window system.
  try {
    return control->WindowProc(info);
  } catch (const std::exception&) {
    return 0;
  }
}

bool MaySubclassControlWindow(HWND window, const CCtrlBase& control, bool& refused) {
  if (refused) return false;
  const auto current = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(window, GWLP_WNDPROC));
  // Either procedure means that the user data already belongs to a control object. Any other one,
  // such as the system's own, may be replaced.
  if (current != &EditBoxSubclassProc && current != &BitmapCtrlWindowProc) return true;
  refused = true;
  const std::string line = "Control " + control.GetName() + ": item " + std::to_string(control.GetItemId()) +
                           " already belongs to another control, not subclassed.\n";
  OutputDebugStringA(line.c_str());
  return false;
}

CButton::CButton(CSystemUIInfo* owner, IDataMgr* data, HWND dialog, const std::string& name,
                 const std::string& scope, int suffixId)
    : CCtrlBase(owner, data, dialog, name, suffixId), scope_(scope) {}

CButton::~CButton() {
  // previous_ is set only by a successful Subclass, so a refused control leaves the other object's
  // procedure and user data alone.
  if (previous_ && window_) {
    SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous_));
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
  }
}

bool CButton::IsLeavingButton() const {
  const std::string feature = GetFeatureName();
  return feature == "Defaults" || feature == "Cancel" || feature == "DefaultAll";
}

void CButton::Focus() const {
  if (window_) SetFocus(window_);
}

int CButton::OnInit(CMsgInfo& message) { return Update(message); }

// Returns 0 for Help and 1 otherwise. Help is told by its feature name, before the action is read,
// so it needs no "*Action:". A missing action ends without a refresh request.
int CButton::OnCommand(CMsgInfo& message) {
  if (GetFeatureName() == "Help") {
    OnHelpButton(message);
    Focus();
    return 0;
  }
  std::vector<std::string> action;
  if (!data_ || FAILED(data_->GetFeatureAttributeList(GetFeatureName(), "*Action:", action)) || action.empty())
    return 1;
  const std::string& kind = action[0];
  const std::string argument = action.size() > 1 ? action[1] : std::string();
  if (kind == "OpenMenu") {
    OpenMenu(argument);
    Focus();
  } else if (kind == "OpenDialog") {
    OpenButtonDialog(argument);
    Focus();
  } else if (kind == "Default") {
    // Here the focus moves before the reset: an edit box that still has it sends its EN_KILLFOCUS
    // before the defaults are applied.
    Focus();
    OnDefault();
  } else if (kind == "DefaultAll") {
    OnDefaultAll();
    Focus();
  } else {
    Focus();
  }
  message.PostUpdateRequest();
  return 1;
}

void CButton::Redraw(int flags, bool valueChanged) {
  if (flags & kChangedFeature) OnInfoChanged(flags, valueChanged);
  OnStateChanged(flags, valueChanged);
  Subclass();
}

std::u16string CButton::GetLabelText() {
  // The 0 matters as well: it takes away a suffix set for an earlier action.
  SetLabelSuffixId(IsOpenAction() && GetFeatureName() != "OpenVersions" ? kSuffixOpens : 0);
  return CCtrlBase::GetLabelText();
}

std::u16string CButton_DOT::GetLabelText() {
  SetLabelSuffixId(kSuffixOpens);
  return CCtrlBase::GetLabelText();
}

int CButton::AdjustStateForDataType(int state) {
  const std::string feature = GetFeatureName();
  // These keep the state they came with, so a user who may change nothing can still close, read
  // help or look into a dialog.
  if (feature == "OK" || feature == "Cancel" || feature == "Help" || IsOpenAction()) return state;
  return CCtrlBase::AdjustStateForDataType(state);
}

void CButton::OpenMenu(const std::string& menuName) {
  CCtrCreator creator(owner_, data_);
  std::unique_ptr<CMenuEntry> entry(creator.CreateMenuEntry(dialog_, kLayoutMenu, menuName, 1));
  if (auto* menu = dynamic_cast<CMenu*>(entry.get())) menu->ShowBelow(window_);
}

void CButton::OpenButtonDialog(const std::string& dialogName) {
  std::unique_ptr<CDspDlg> dialog(
      CDspCreator::CreateDialog(owner_, data_, owner_ ? owner_->MayChange() : false, dialogName));
  if (!dialog) return;
  dialog->SetParentWindow(dialog_);
  const std::string feature = GetFeatureName();
  std::vector<std::string> action;
  if (FAILED(data_->GetFeatureAttributeList(feature, "*Action:", action))) return;
  // Three values, as in {"OpenDialog", "SHEET_S", "PAGE_B"}, mean a property sheet with a start
  // page; if the created dialog is no sheet, nothing opens. Other counts open a plain dialog.
  if (action.size() == 3) {
    if (auto* sheet = dynamic_cast<CDspPropSheet*>(dialog.get())) CUICmd_OpenPropSheet(sheet, data_, feature).Execute();
  } else {
    CUICmd_OpenDlg(dialog.get(), data_).Execute();
  }
}

int CButton::OnDefault() {
  return CUICmd_Default(data_, owner_ ? owner_->SheetKind() : 1, scope_).Execute();
}

// The function-1646 variant leaves the features the device reports alone.
int CButton::OnDefaultFuncID1646() {
  struct WithoutExternal : CUICmd_Default {
    using CUICmd_Default::CUICmd_Default;
    FeatureList CollectFeatures() override {
      FeatureList features = CUICmd_Default::CollectFeatures();
      RemoveExternalFeatures(features);
      return features;
    }
  };
  return WithoutExternal(data_, owner_ ? owner_->SheetKind() : 1, scope_).Execute();
}

int CButton::OnDefaultAll() {
  return CUICmd_DefaultAll(data_, owner_ ? owner_->SheetKind() : 1, scope_).Execute();
}

void CButton::OnHelpButton(CMsgInfo&) {
  std::string hotKey;
  if (data_) data_->GetValue("IsHelpHotKeyDown", hotKey);
  // A set flag is used up here: this press only clears it and takes the focus, and no topic is
  // shown.
  if (hotKey == "True") {
    data_->SetValue("IsHelpHotKeyDown", "False");
    Focus();
    return;
  }
  const std::string topic = LayoutAttr(data_, "*HelpTopic:", scope_);
  if (topic.empty()) return;
  std::u16string path;
  if (owner_) owner_->GetHelpFilePath(path);
  ShowHtmlHelp(path + u"::" + Utf8ToWide(topic));
}

void CButton::Subclass() {
  if (previous_ || !window_ || !MaySubclassControlWindow(window_, *this, subclassRefused_)) return;
  previous_ = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(window_, GWLP_WNDPROC));
  // User data goes in before the procedure, because the first message through EditBoxSubclassProc
  // already needs the object.
  SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(static_cast<CSubclassedControl*>(this)));
  SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&EditBoxSubclassProc));
}

LRESULT CButton::WindowProc(CMsgInfo& message) {
  switch (message.message) {
    case WM_LBUTTONDOWN:
      if (IsLeavingButton() && data_) data_->SetValue("IsDefultCancelBtnDown", "True");
      break;
    case WM_LBUTTONUP: {
      if (IsLeavingButton() && data_) data_->SetValue("IsDefultCancelBtnDown", "False");
      RECT client{};
      GetClientRect(window_, &client);
      // The button holds the mouse while pressed, so a release to its left or above arrives with
      // negative coordinates; SHORT reads 0xFFFD as -3.
      const int x = static_cast<SHORT>(LOWORD(message.lParam));
      const int y = static_cast<SHORT>(HIWORD(message.lParam));
      const bool outside = x < 0 || y < 0 || x >= client.right || y >= client.bottom;
      // Let go elsewhere: the put-off check runs as if the box had just
      // lost the focus.
      if (outside && deferred_ != 0) {
        // Posted, not sent, so the button finishes its own release handling below before the
        // dialog runs the check.
        PostMessageW(dialog_, WM_COMMAND, MAKEWPARAM(deferred_, EN_KILLFOCUS), 0);
        deferred_ = 0;
      }
      break;
    }
    case kMsgDeferredFocus:
      // lParam carries the item id of the edit box whose check is put off; 0 means none. The 1
      // tells the sender that the button took it over.
      deferred_ = static_cast<int>(static_cast<uint32_t>(message.lParam));
      return 1;
    default:
      break;
  }
  return previous_ ? CallWindowProcW(previous_, window_, message.message, message.wParam, message.lParam) : 0;
}

void CButtonSummary::OpenMenu(const std::string& menuName) {
  CCtrCreator creator(owner_, data_);
  std::unique_ptr<CMenuEntry> entry(creator.CreateMenuEntry(dialog_, kLayoutMenu, menuName, 1));
  auto* menu = dynamic_cast<CMenu*>(entry.get());
  if (!menu) return;
  const LONG item = LayoutResourceId(data_, summary_, "Resource");
  // With no id or no such item this stays null, and the menu opens under the button.
  HWND summary = item > 0 ? GetDlgItem(dialog_, static_cast<int>(item)) : nullptr;
  // The items keep the button's width, wherever the menu opens.
  RECT button{};
  if (window_) GetWindowRect(window_, &button);
  menu->ShowBelowPadded(summary ? summary : window_, button.right - button.left);
}

int CButtonSummary::OnInit(CMsgInfo& message) {
  std::u16string libraries;
  if (data_ && data_->GetLayoutAttribute("Layout", libraries)) {
    HMODULE module = data_->GetModule(libraries, 3045, RT_GROUP_ICON, 0);
    // LR_SHARED leaves the icon with the system, so nothing here destroys it.
    HANDLE icon = module ? LoadImageW(module, MAKEINTRESOURCEW(3045), IMAGE_ICON, 0, 0, LR_SHARED) : nullptr;
    if (icon) SendMessageW(window_, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(icon));
  }
  return Update(message);
}

}  // namespace Qvpf
