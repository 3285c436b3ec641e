/*
 * Runs dialogs and property pages built from Win32 templates and hands each window message to the
 * control it concerns. The window procedures take the page object from WM_INITDIALOG, keep it in
 * the window's DWLP_USER slot and send later messages through DispatchMessage, which finds the
 * control by window or item id. The first page of a sheet also loads the settings and runs the
 * opening checks. State that controls and pages share lives in the data manager as named values. A
 * page must be attached to its window before CreateControls and must outlive that window.
 */
#include "DspBasic.h"

#include <exception>
#include <list>

#include "LayoutQuery.h"
#include "constraints/CstMessage.h"
#include "storage/DocPropFile.h"
#include "AdcControl.h"
#include "EditBox.h"
#include "SettingChecks.h"
#include "SheetChecks.h"
#include "devmode/ModifyDevmode.h"
#include "model/IDeviceModelMgr.h"
#include "storage/SglInfo.h"
#include "CtrCreator.h"
#include "win/commctrl.h"

namespace Qvpf {

// ---- CDspBase ----

CDspBase::CDspBase(CSystemUIInfo* owner, IDataMgr* data, const std::string& name, bool permission)
    : owner_(owner), data_(data), name_(name), permission_(permission) {}

// CCstMessage is only forward-declared in the header, so the queue has to be destroyed here, where
// the type is complete.
CDspBase::~CDspBase() { ClearPendingMessages(); }

// Once per sheet: the first page to initialise settles the host kind, loads
// the settings store of that kind and runs the opening checks.
bool CDspBase::PrepareSheet(bool once, HWND window) {
  if (!data_) return false;
  // With once false the settings are loaded again even if they are already there.
  if (once && data_->IsSettingsLoaded()) return true;
  LONG host = kHostUnknown;
  if (owner_) {
    owner_->SetSheetWindow(window);
    host = owner_->GetHostKind(window, nullptr);
  }
  // The host kind has to be settled by now, because both the settings and the document marking are
  // loaded for this printer and host.
  HANDLE printer = data_->GetPrinterHandle();
  CDocPropFile(printer).RemoveStaleFiles();
  // A load: writing here would overwrite the user's settings at each open.
  data_->LoadSettings(printer, host, true);
  IDeviceModelMgr* manager = data_->GetDeviceModelMgr();
  if (manager && manager->GetDocumentMarkingInfo()) manager->GetDocumentMarkingInfo()->Load(printer, host);
  // The outcome of the query and the address it fills are not looked at, so opening goes on
  // whatever the query gives.
  if (IsTrayInfoEnabled(data_)) {
    CADCInfomationControl query(GetParentWindow(), data_);
    std::string address;
    query.Execute(CADCInfomationControl::kAutomatic, address);
  }
  if (host == kHostApplication) {
    if (manager) {
      CModifyDevmode modify(manager, nullptr);
      SyncDialogPublicDevmodeFields(modify);
    }
    // Outside the manager test: the defaults are applied for an application host even when there
    // is no device model manager.
    ApplyPrinterDefaults(*this);
  }
  // The checks come last so that they see the loaded settings with the application defaults
  // already applied.
  RunOpenChecks(*this);
  CheckHeaderFooterLimit(*this);
  PublishDecimalSeparator(*this);
  return true;
}

bool CDspBase::IsToolTipEnabled() {
  std::string value;
  if (data_) data_->GetValue("pfsst_UseToolTip", value);
  // Anything but exactly "Off" counts as on, so a dialog without a data manager has its tips
  // enabled.
  return value != "Off";
}

void CDspBase::ClearPendingMessages() { pending_.clear(); }

void CDspBase::QueueMessage(std::unique_ptr<CCstMessage> message) {
  // A null message is dropped, which keeps PendingMessageCount equal to the number of real
  // messages.
  if (message) pending_.push_back(std::move(message));
}

// ---- CDspBasic ----

CDspBasic::CDspBasic(CSystemUIInfo* owner, IDataMgr* data, const std::string& name, bool permission)
    : CDspBase(owner, data, name, permission) {
  resourceId_ = LayoutResourceId(data_, name_, "Resource");
  helpTopic_ = LayoutAttr(data_, "*HelpTopic:", name_);
  std::u16string libraries;
  LONG id = 0;
  // The layout gives a list of libraries and a string id. If the string cannot be loaded the title
  // is cleared, so no partial text remains.
  if (LayoutResource(data_, name_, "Name", libraries, id) && data_ &&
      !data_->LoadStringFromDlls(libraries, static_cast<UINT>(id), title_))
    title_.clear();
}

CDspBasic::~CDspBasic() {
  // Controls first: each deletes its own display information.
  controls_.clear();
}

// Takes ownership whatever happens: a control whose Init fails is deleted before this returns, so
// the caller's pointer is then dangling.
void CDspBasic::AddControl(CCtrlBase* control) {
  if (!control) return;
  std::unique_ptr<CCtrlBase> owned(control);
  // A dialog that shows its tips whatever the user chose says so itself.
  const bool tips = CDspBase::IsToolTipEnabled() ? owned->IsToolTipEnabled() : IsToolTipEnabled();
  // The qualified call above reads the user's setting. When it is on, the control decides for
  // itself; when it is off, this dialog's virtual answer decides, and that differs only if a
  // derived class overrides it. A null tip tells the control to go without.
  if (owned->Init(tips ? &toolTip_ : nullptr)) controls_.push_back(std::move(owned));
}

bool CDspBasic::AttachWindow(HWND window) {
  window_ = window;
  // Set before the tool tip is created, so messages are routed even if that creation fails. The
  // slot holds a bare pointer, hence the window must be destroyed before the object.
  SetWindowLongPtrW(window, DWLP_USER, reinterpret_cast<LONG_PTR>(this));
  return toolTip_.Create(window, 256);
}

// WM_INITDIALOG has no case here and gets 0; a derived class that wants it takes it in its own
// override before calling this one.
INT_PTR CDspBasic::DispatchMessage(CMsgInfo& message) {
  switch (message.message) {
    case WM_DESTROY:
      return OnDestroy(message);
    case WM_DRAWITEM:
      return OnDrawItem(message);
    case WM_NOTIFY:
      return OnNotify(message);
    case WM_CONTEXTMENU:
      return OnContextMenu(message);
    case WM_COMMAND:
      // The control's answer is dropped on purpose of the table: commands, scrolls and hot-key
      // requests report 0 to the window system.
      OnCommand(message);
      return 0;
    case WM_HSCROLL:
      OnHScroll(message);
      return 0;
    case WM_CTLCOLORSTATIC:
      return OnCtlColorStatic(message);
    case WM_QUERYNEWPALETTE:
    case WM_PALETTECHANGED:
    case kMsgUpdateAll:
      return OnUpdateAll(message);
    case kMsgHotKeyTable:
      UpdateHotKeyTable(message);
      return 0;
    default:
      return 0;
  }
}

INT_PTR CDspBasic::OnUpdateAll(CMsgInfo& message) {
  // Refreshed before the loop so that the controls update themselves from current feature actions.
  if (data_) data_->RefreshFeatureActions();
  INT_PTR result = 0;
  // Every control is asked, whatever the earlier ones answered; answers 1 and 4 combine to 5.
  for (auto& control : controls_) result |= control->Update(message);
  return result;
}

INT_PTR CDspBasic::UpdateHotKeyTable(CMsgInfo&) {
  std::string table;
  // Texts are joined in control order without a separator: "C" and "AO" give "CAO".
  for (auto& control : controls_) table += control->GetHotKeyText();
  if (data_) data_->SetValue("HotKeyTable", table);
  return 1;
}

INT_PTR CDspBasic::OnInitDialog(CMsgInfo&) { return 0; }

INT_PTR CDspBasic::OnNotify(CMsgInfo& message) {
  // Each notification structure begins with an NMHDR, so the code can be read before the real type
  // is known. The handler gets the whole message and can cast lParam further.
  auto* header = reinterpret_cast<const NMHDR*>(message.lParam);
  if (!header) return 0;
  switch (header->code) {
    case DTN_DATETIMECHANGE:
      return OnDateTimeChange(message);
    case UDN_DELTAPOS:
      return OnDeltaPos(message);
    case TTN_GETDISPINFOW:
      return OnToolTipText(message);
    case LVN_KEYDOWN:
      return OnKeyDown(message);
    case LVN_ITEMCHANGED:
      return OnItemChanged(message);
    case NM_DBLCLK:
      return OnDblClk(message);
    case NM_CLICK:
      return OnClick(message);
    default:
      return 0;
  }
}

INT_PTR CDspBasic::Route(CMsgInfo& message, Handler handler) {
  CCtrlBase* control = FindControl(message);
  // The call through the member pointer is still virtual, so the control's own override runs.
  // Without a matching control the message is answered with 0.
  return control ? (control->*handler)(message) : 0;
}

INT_PTR CDspBasic::OnDrawItem(CMsgInfo& message) { return Route(message, &CCtrlBase::OnDrawItem); }
INT_PTR CDspBasic::OnCommand(CMsgInfo& message) { return Route(message, &CCtrlBase::OnCommand); }
INT_PTR CDspBasic::OnHScroll(CMsgInfo& message) { return Route(message, &CCtrlBase::OnHScroll); }
INT_PTR CDspBasic::OnDateTimeChange(CMsgInfo& message) { return Route(message, &CCtrlBase::OnDateTimeChange); }
INT_PTR CDspBasic::OnClick(CMsgInfo& message) { return Route(message, &CCtrlBase::OnClick); }
INT_PTR CDspBasic::OnDblClk(CMsgInfo& message) { return Route(message, &CCtrlBase::OnDblClk); }
INT_PTR CDspBasic::OnItemChanged(CMsgInfo& message) { return Route(message, &CCtrlBase::OnItemChanged); }
INT_PTR CDspBasic::OnKeyDown(CMsgInfo& message) { return Route(message, &CCtrlBase::OnKeyDown); }
INT_PTR CDspBasic::OnToolTipText(CMsgInfo& message) { return Route(message, &CCtrlBase::OnToolTipText); }
INT_PTR CDspBasic::OnCtlColorStatic(CMsgInfo& message) {
  // Not sent through Route, whose Handler type returns int: the answer to WM_CTLCOLORSTATIC is a
  // brush handle, which is pointer-sized.
  CCtrlBase* control = FindControl(message);
  return control ? control->OnCtlColorStatic(message) : 0;
}

INT_PTR CDspBasic::OnDeltaPos(CMsgInfo& message) {
  CCtrlBase* control = FindControl(message);
  if (!control) return 0;
  // The flag lives in the data manager, not in this object, so pages with the same manager share
  // it. Without a manager it reads as inactive and each step ends here with 0.
  if (IsDeltaPosActive()) return control->OnDeltaPos(message);
  // The first spin step after an edit box stored its value is swallowed.
  if (data_) data_->SetValue("IsDeltaPosActive", "True");
  return 0;
}

bool CDspBasic::IsDeltaPosActive() {
  std::string value;
  if (data_) data_->GetValue("IsDeltaPosActive", value);
  return value == "True";
}

INT_PTR CDspBasic::InitControls(CMsgInfo& message) {
  for (auto& control : controls_) control->OnInit(message);
  // The results follow the WM_INITDIALOG convention: 1 lets the window system choose the focus, 0
  // says it has been set here. A name the layout cannot resolve gives id 0 and falls back to 1.
  if (initialFocus_.empty()) return 1;
  LONG id = LayoutResourceId(data_, initialFocus_, "Resource");
  if (id == 0) return 1;
  SetFocus(GetDlgItem(window_, id));
  return 0;
}

INT_PTR CDspBasic::OnDestroy(CMsgInfo&) { return 0; }

INT_PTR CDspBasic::OnContextMenu(CMsgInfo& message) {
  CCtrlBase* control = FindControl(message);
  // A click on a label belongs to no control directly, so the control that owns the label answers
  // for it.
  if (!control) control = FindControlByLabel(message);
  return control ? control->OnContextMenu(message) : 0;
}

INT_PTR CDspBasic::OnHelp(CMsgInfo& message) {
  CCtrlBase* control = FindControl(message);
  if (!control) control = FindControlByLabel(message);
  return control ? control->OnHelp(message) : 0;
}

// Works in two passes: no edit box keeps its text until every control has accepted, so a refusal
// by a later control leaves the earlier boxes uncommitted.
bool CDspBasic::ValidateControls(CMsgInfo& message) {
  for (auto& control : controls_)
    if (!control->Validate(message)) return false;
  // Accepted: what the text boxes show is the settings now, for the checks
  // that follow and for what OK stores.
  for (auto& control : controls_)
    if (auto* box = dynamic_cast<CEditBox*>(control.get())) box->KeepShownText();
  return true;
}

bool CDspBasic::Validate(CMsgInfo& message) { return ValidateControls(message); }

bool CDspBasic::CloseControls(CMsgInfo& message) {
  for (auto& control : controls_) control->OnClose(message);
  return true;
}

CCtrlBase* CDspBasic::FindControl(CMsgInfo& message) {
  int id = 0;
  switch (message.message) {
    case WM_DRAWITEM:
      id = static_cast<int>(static_cast<UINT>(message.wParam));
      break;
    case WM_NOTIFY:
      if (message.lParam) id = static_cast<int>(reinterpret_cast<const NMHDR*>(message.lParam)->idFrom);
      break;
    case WM_COMMAND:
      id = LOWORD(message.wParam);
      break;
    default:
      break;
  }
  // The id stays 0 for messages that carry none, such as WM_HSCROLL; these can match by window
  // only.
  HWND source = GetMessageSourceWindow(message);
  for (auto& control : controls_) {
    if (source && control->IsMyWindow(source)) return control.get();
    if (id != 0 && control->IsMyItemId(id)) return control.get();
  }
  return nullptr;
}

CCtrlBase* CDspBasic::FindControlByLabel(CMsgInfo& message) {
  HWND source = GetMessageSourceWindow(message);
  for (auto& control : controls_)
    if (control->IsMyLabelWindow(source)) return control.get();
  return nullptr;
}

// Needs window_ and dialogInfo_ to be set already, since both are handed to each new control.
// Names for which the factory returns null are skipped.
void CDspBasic::CreateControls() {
  std::list<std::string> names;
  LayoutChildren(data_, name_, names);
  CCtrCreator creator(owner_, data_);
  for (const std::string& name : names) {
    CCtrlBase* control = creator.CreateControl(name, window_, name_, dialogInfo_);
    if (control) AddControl(control);
  }
}

// ---- procedures ----

namespace {

// PROPSHEETPAGEW up to its application value, which carries the page object.
struct PageDescriptionHead {
  // The fields must keep the order and sizes of the system structure, or lParam is read from the
  // wrong place. In a 64-bit build it lies at offset 48: two DWORDs, then five pointer-sized
  // fields.
  DWORD dwSize;
  DWORD dwFlags;
  HINSTANCE hInstance;
  LPCWSTR pszTemplate;
  HICON hIcon;
  LPCWSTR pszTitle;
  DLGPROC pfnDlgProc;
  LPARAM lParam;
};

INT_PTR Dispatch(CDspBasic* object, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  CMsgInfo info(message, wParam, lParam, window);
  // Nothing may unwind through the window system.
  try {
    return object->DispatchMessage(info);
  } catch (const std::exception&) {
    return 0;
  }
}

INT_PTR Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam, CDspBasic* initial) {
  if (message == WM_INITDIALOG) {
    if (!initial) return 0;
    try {
      // The result is ignored: the object still gets WM_INITDIALOG when its tool tip could not be
      // made.
      initial->AttachWindow(window);
    } catch (const std::exception&) {
    }
    return Dispatch(initial, window, message, wParam, lParam);
  }
  auto* object = reinterpret_cast<CDspBasic*>(GetWindowLongPtrW(window, DWLP_USER));
  // Messages that arrive before WM_INITDIALOG, such as WM_SETFONT, find the slot empty and are
  // left to default handling.
  if (!object) return 0;
  return Dispatch(object, window, message, wParam, lParam);
}

}  // namespace

INT_PTR CALLBACK DspDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // In other messages lParam is message data, so it must not be taken for an object. The value
  // passed in has to be the address of the CDspBasic part, as the cast adjusts nothing.
  CDspBasic* initial = message == WM_INITDIALOG ? reinterpret_cast<CDspBasic*>(lParam) : nullptr;
  return Procedure(window, message, wParam, lParam, initial);
}

INT_PTR CALLBACK DspPageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  CDspBasic* initial = nullptr;
  if (message == WM_INITDIALOG && lParam)
    initial = reinterpret_cast<CDspBasic*>(reinterpret_cast<const PageDescriptionHead*>(lParam)->lParam);
  return Procedure(window, message, wParam, lParam, initial);
}

void SyncUnitsDefault(CDspBase& dialog) {
  IDataMgr* data = dialog.GetDataMgr();
  if (!data) return;
  std::string fallback, current;
  // Both values must be readable, otherwise nothing is written. With default "Millimeter" and
  // current "Inches", "Millimeter" is stored.
  if (!FeatureAttribute(data, "Units", "DefaultOption", fallback)) return;
  if (FAILED(data->GetValue("Units", current))) return;
  if (fallback != current) data->SetValue("Units", fallback);
}

// ---- messages ----

void CMsgInfo::PostUpdateRequest() {
  // One record asks for at most one refresh, however many times its handlers call this. Posting
  // rather than sending lets the current handler finish before the controls update.
  if (!dialog || updatePosted) return;
  PostMessageW(dialog, kMsgUpdateAll, 0, 0);
  updatePosted = true;
}

HWND GetMessageSourceWindow(const CMsgInfo& message) {
  switch (message.message) {
    case WM_NOTIFY: {
      auto* header = reinterpret_cast<const NMHDR*>(message.lParam);
      // For this notification idFrom holds the tool's window handle instead of an item id.
      if (header && header->code == TTN_GETDISPINFOW) return reinterpret_cast<HWND>(header->idFrom);
      return nullptr;
    }
    case WM_HELP: {
      auto* help = reinterpret_cast<const HELPINFO*>(message.lParam);
      return help ? static_cast<HWND>(help->hItemHandle) : nullptr;
    }
    case WM_CONTEXTMENU: {
      HWND clicked = reinterpret_cast<HWND>(message.wParam);
      // The dialog itself is named when the click hit a child that does not take the message, so
      // the child is looked up by position.
      if (clicked != message.dialog) return clicked;
      // The SHORT casts keep the sign on screens left of or above the primary one: a low word of
      // 0xFF38 becomes -200, not 65336.
      POINT pt{static_cast<SHORT>(LOWORD(message.lParam)), static_cast<SHORT>(HIWORD(message.lParam))};
      ScreenToClient(message.dialog, &pt);
      HWND child = ChildWindowFromPointEx(message.dialog, pt, CWP_SKIPINVISIBLE);
      // The lookup gives null for a point outside the client area; the dialog then stands as the
      // source.
      return child ? child : message.dialog;
    }
    case WM_COMMAND:
    case WM_HSCROLL:
    case WM_VSCROLL:
    case WM_CTLCOLORSTATIC:
      // Null for a menu command, in which case FindControl falls back on the id.
      return reinterpret_cast<HWND>(message.lParam);
    default:
      return nullptr;
  }
}

}  // namespace Qvpf
