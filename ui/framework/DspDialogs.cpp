/*
 * Runs the plug-in's dialogs and property pages: it finds each template's module through the data
 * manager, opens the window and turns its messages into calls on the controls. A dialog or page
 * creates its controls at WM_INITDIALOG, but a page initialises them only when it is activated.
 * Leaving and applying a page both depend on Validate, with the answer passed back through
 * DWLP_MSGRESULT. Host pages must be added with CreatePage first, because the handle it stores is
 * what a later apply reports. The plug-in's own sheet needs CreatePages, then SetStartPage, then
 * Open.
 */
#include "DspDialogs.h"

#include "DspCreator.h"
#include "LayoutQuery.h"
#include "Module.h"
#include "PaperOutputTab.h"
#include "constraints/CstMessage.h"
#include "marking/SglHandler.h"

namespace Qvpf {

namespace {

void SetCurrentDisplay(IDataMgr* data, const std::string& name) {
  if (data) data->SetValue("CurrentDisplay", name);
}

// The module that holds the element's "Resource" template, or null.
HMODULE TemplateModule(IDataMgr* data, const std::string& name, LONG& id) {
  std::u16string libraries;
  // Cleared first so that a null data manager leaves the caller with 0 rather than an old id.
  id = 0;
  if (!data || !LayoutResource(data, name, "Resource", libraries, id)) return nullptr;
  try {
    return data->GetModule(libraries, static_cast<WORD>(id), RT_DIALOG, 0);
  } catch (const std::exception&) {
    // A lookup that throws counts as a missing template, so callers only have to deal with null.
    return nullptr;
  }
}

UINT NotifyCode(const CMsgInfo& message) {
  auto* header = reinterpret_cast<const NMHDR*>(message.lParam);
  // The PSN codes are all non-zero, so 0 for a missing header matches no case and the message goes
  // on to the base class.
  return header ? header->code : 0;
}

}  // namespace

// ---- CDspDlg ----

INT_PTR CDspDlg::Open() {
  LONG id = 0;
  HMODULE module = TemplateModule(data_, name_, id);
  HWND parent = GetParentWindow();
  LPARAM self = reinterpret_cast<LPARAM>(static_cast<CDspBasic*>(this));
  // The -1 is the answer when the plug-in context cannot be activated; the dialog procedure then
  // never runs.
  return RunInPluginContext(static_cast<INT_PTR>(-1), [&]() -> INT_PTR {
    return DialogBoxParamW(module, MAKEINTRESOURCEW(GetResourceId()), parent, DspDialogProc, self);
  });
}

INT_PTR CDspDlg::DispatchMessage(CMsgInfo& message) {
  if (message.message == WM_INITDIALOG) return OnInitDialog(message);
  return CDspBasic::DispatchMessage(message);
}

INT_PTR CDspDlg::OnInitDialog(CMsgInfo& message) {
  // The display name and the default units are set before any control exists, and the feature
  // actions are refreshed before InitControls, so that controls initialise against current data.
  SetCurrentDisplay(data_, name_);
  SyncUnitsDefault(*this);
  SetWindowTextW(window_, title_.c_str());
  CreateControls();
  if (data_) data_->RefreshFeatureActions();
  return InitControls(message);
}

INT_PTR CDspDlg::OnCommand(CMsgInfo& message) {
  switch (LOWORD(message.wParam)) {
    case IDOK:
      return OnOK(message);
    case IDCANCEL:
      return OnCancel(message);
    default:
      return CDspBasic::OnCommand(message);
  }
}

INT_PTR CDspDlg::OnOK(CMsgInfo& message) {
  // A refusing control keeps the dialog open, since EndDialog is not reached.
  if (!Validate(message)) return 0;
  return EndDialog(window_, IDOK);
}

INT_PTR CDspDlg::OnCancel(CMsgInfo& message) {
  CloseControls(message);
  return EndDialog(window_, IDCANCEL);
}

// ---- CDspTab ----

CDspTab::~CDspTab() {
  // The tab owns the context that CreatePage made and gives it back once, when it is destroyed.
  if (actCtx_ != INVALID_HANDLE_VALUE) ReleaseActCtx(actCtx_);
}

// Fills every field even when no module was found; only the return value tells the difference. The
// title and lParam point into this object, so it has to outlive the page.
bool CDspTab::FillDescription(PROPSHEETPAGEW& page) {
  LONG id = 0;
  HMODULE module = TemplateModule(data_, name_, id);
  page = PROPSHEETPAGEW{};
  page.dwSize = sizeof(PROPSHEETPAGEW);
  page.dwFlags = PSP_USETITLE;
  page.hInstance = module;
  page.pszTemplate = MAKEINTRESOURCEW(id);
  page.pszTitle = title_.c_str();
  page.pfnDlgProc = DspPageProc;
  // An LPARAM carries no type, so the pointer is converted to CDspBasic here and must be read back
  // as exactly that.
  page.lParam = reinterpret_cast<LPARAM>(static_cast<CDspBasic*>(this));
  return module != nullptr;
}

INT_PTR CDspTab::CreatePage() {
  PROPSHEETPAGEW page;
  FillDescription(page);
  // Made on the first call and reused by later ones. Without a context the page is still added,
  // just without the fusion flag.
  if (actCtx_ == INVALID_HANDLE_VALUE) actCtx_ = CreatePluginActCtx();
  if (actCtx_ != INVALID_HANDLE_VALUE) {
    page.dwFlags |= PSP_USEFUSIONCONTEXT;
    page.hActCtx = actCtx_;
  }
  INT_PTR result = 0;
  if (owner_ && owner_->Callback())
    result = owner_->Callback()(owner_->CommonSheet(), kSheetAddPage, reinterpret_cast<LPARAM>(&page), 0);
  // The host's answer is the page handle that OnApply later hands back. With no owner or callback
  // it is null.
  SetPageHandle(reinterpret_cast<HANDLE>(result));
  return result;
}

INT_PTR CDspTab::DispatchMessage(CMsgInfo& message) {
  switch (message.message) {
    case WM_INITDIALOG:
      return OnInitDialog(message);
    case kMsgUpdateAll:
      return OnUpdate(message);
    case kMsgPrePrintCheck:
      return OnPrePrintCheck(message);
    case WM_NOTIFY:
      switch (NotifyCode(message)) {
        case PSN_SETACTIVE:
          return OnSetActive(message);
        case PSN_KILLACTIVE:
          return OnKillActive(message);
        case PSN_APPLY:
          return OnApply(message);
        case PSN_RESET:
          return OnReset(message);
        case PSN_QUERYCANCEL:
          return OnQueryCancel(message);
        default:
          break;
      }
      break;
    default:
      break;
  }
  return CDspBasic::DispatchMessage(message);
}

INT_PTR CDspTab::OnInitDialog(CMsgInfo&) {
  PrepareSheet(true, window_);
  CreateControls();
  // The controls load when the page comes to the front.
  return 1;
}

INT_PTR CDspTab::OnUpdate(CMsgInfo& message) {
  SetCurrentDisplay(data_, name_);
  // The sheet enables its Apply button before the controls refresh.
  SendMessageW(GetParent(window_), PSM_CHANGED, reinterpret_cast<WPARAM>(window_), 0);
  return CDspBasic::DispatchMessage(message);
}

INT_PTR CDspTab::OnSetActive(CMsgInfo& message) {
  SetCurrentDisplay(data_, name_);
  SyncUnitsDefault(*this);
  if (data_) data_->RefreshFeatureActions();
  return InitControls(message);
}

INT_PTR CDspTab::OnKillActive(CMsgInfo& message) {
  if (Validate(message)) {
    SyncUnitsDefault(*this);
    CloseControls(message);
    return 0;
  }
  // The sheet reads its answer from DWLP_MSGRESULT; 1 keeps this page in front. The units and the
  // controls stay as they are, so the user can correct the input.
  SetWindowLongPtrW(window_, DWLP_MSGRESULT, 1);
  return 1;
}

std::unique_ptr<CSglHandler> CDspTab::MakeMarkingHandler() {
  if (!owner_ || !data_) return nullptr;
  return std::make_unique<CSglHandler>(owner_->Printer(), data_->GetDeviceModelMgr());
}

INT_PTR CDspTab::OnApply(CMsgInfo& message) {
  // Sheets of kind 2 skip the marking question. On others an enabled handler whose Query gives 0
  // refuses the apply before any control is validated, and the user stays on the current page.
  if (!owner_ || owner_->SheetKind() != 2) {
    std::unique_ptr<CSglHandler> marking = MakeMarkingHandler();
    if (marking && marking->IsEnabled() && marking->Query(window_) == 0) {
      SetWindowLongPtrW(window_, DWLP_MSGRESULT, PSNRET_INVALID_NOCHANGEPAGE);
      return 1;
    }
  }
  // The refusal is stored ahead of validation and replaced by PSNRET_NOERROR only after the host
  // has been told the result.
  SetWindowLongPtrW(window_, DWLP_MSGRESULT, PSNRET_INVALID);
  if (!Validate(message)) return 2;
  if (owner_ && owner_->Callback())
    owner_->Callback()(owner_->CommonSheet(), kSheetSetResult, reinterpret_cast<LPARAM>(GetPageHandle()),
                       kSheetResultOk);
  SetWindowLongPtrW(window_, DWLP_MSGRESULT, PSNRET_NOERROR);
  return 0;
}

INT_PTR CDspTab::OnQueryCancel(CMsgInfo& message) {
  // The controls close here because the default OnReset does nothing.
  CloseControls(message);
  return 0;
}

INT_PTR CDspTab::OnPrePrintCheck(CMsgInfo& message) {
  // Queued messages are shown and dropped before the required input is checked, so none of them
  // appears again at the next check. Missing input asks for an update; the message counts as
  // handled either way.
  for (auto& queued : pending_)
    if (queued) queued->Show();
  ClearPendingMessages();
  HWND window = window_;
  if (!CheckRequiredJobInput(data_, this, &window)) message.PostUpdateRequest();
  return 1;
}

// ---- CDspPropPage ----

bool CDspPropPage::FillPageDesc(PROPSHEETPAGEW& page) {
  // No activation context is added, because the whole sheet runs inside the plug-in context in
  // CDspPropSheet::Open.
  FillDescription(page);
  return true;
}

// Skips the PSM_CHANGED of the host tab: the own sheet is opened with PSH_NOAPPLYNOW and has no
// Apply button to enable.
INT_PTR CDspPropPage::OnUpdate(CMsgInfo& message) { return CDspBasic::DispatchMessage(message); }

// Neither the marking handler nor the host callback takes part, as the host does not know these
// pages.
INT_PTR CDspPropPage::OnApply(CMsgInfo& message) {
  if (!Validate(message)) {
    SetWindowLongPtrW(window_, DWLP_MSGRESULT, PSNRET_INVALID);
    return 2;
  }
  SetWindowLongPtrW(window_, DWLP_MSGRESULT, PSNRET_NOERROR);
  return 0;
}

// ---- CDspPropSheet ----

CDspPropSheet::~CDspPropSheet() { pages_.clear(); }

void CDspPropSheet::CreatePages() {
  startPage_ = 0;
  std::list<std::string> names;
  try {
    if (!data_ || !data_->EnumLayoutSorted(name_, names, false)) return;
  } catch (const std::exception&) {
    return;
  }
  // The owner's permission takes precedence; the sheet's own flag counts only without an owner.
  const bool permission = owner_ ? owner_->MayChange() : permission_;
  for (const std::string& name : names) {
    CDspPropPage* page = CDspCreator::CreatePage(owner_, data_, permission, name);
    // The creator answers null for listed elements that are not pages, and these are left out.
    if (page) pages_.emplace_back(page);
  }
}

// The position in the page list, so that listed elements which made no page
// do not shift the start.
void CDspPropSheet::SetStartPage(const std::string& pageName) {
  startPage_ = static_cast<UINT>(pages_.size());
  for (size_t i = 0; i < pages_.size(); ++i)
    if (pages_[i]->GetName() == pageName) {
      startPage_ = static_cast<UINT>(i);
      return;
    }
}

INT_PTR CDspPropSheet::Open() {
  // PropertySheetW reads this array through ppsp, so it has to stay alive until the modal call
  // returns.
  std::vector<PROPSHEETPAGEW> descriptions(pages_.size());
  for (size_t i = 0; i < pages_.size(); ++i) pages_[i]->FillPageDesc(descriptions[i]);
  LONG id = 0;
  PROPSHEETHEADERW header{};
  header.dwSize = sizeof header;
  header.dwFlags = PSH_PROPSHEETPAGE | PSH_NOAPPLYNOW;
  header.hwndParent = GetParentWindow();
  header.hInstance = TemplateModule(data_, name_, id);
  header.pszCaption = title_.c_str();
  header.nPages = static_cast<UINT>(descriptions.size());
  header.nStartPage = startPage_;
  header.ppsp = descriptions.empty() ? nullptr : descriptions.data();
  INT_PTR result =
      RunInPluginContext(static_cast<INT_PTR>(-1), [&]() -> INT_PTR { return PropertySheetW(&header); });
  // A sheet that could not be shown is no acceptance.
  if (result == -1) return -1;
  return result != 0 ? IDOK : IDCANCEL;
}

}  // namespace Qvpf
