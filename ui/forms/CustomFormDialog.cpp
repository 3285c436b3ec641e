// The custom paper forms dialog: opening on the document's paper and OK.
#include <vector>

#include "CustomFormList.h"
#include "CustomFormStores.h"
#include "LayoutQuery.h"
#include "MsgInfo.h"
#include "NamedDialogs.h"
#include "PosterCheck.h"
#include "constraints/CstMessages.h"
#include "model/IDataMgr.h"
#include "paper/Form.h"

namespace Qvpf {

namespace {

// The options the engine may choose from, hidden ones included.
constexpr DWORD kAllPaperOptions = 28;

}  // namespace

// Without a data manager there is no forms database either, so later uses of `forms_` test it
// first.
CDlgCustomForm::CDlgCustomForm(CSystemUIInfo* owner, IDataMgr* data, const std::string& name, bool permission)
    : CDspDlg(owner, data, name, permission),
      forms_(data ? CForm::GetInstance(data->GetDeviceModelMgr()) : nullptr) {}

void CDlgCustomForm::InitValuesFromPaperSize() {
  if (!data_) return;
  std::u16string name;
  if (!data_->LoadStringFromDlls(StringLibraries(data_), kCustomFormDefaultName, name)) name.clear();
  data_->SetSettingW("CustomFormName", name);
  std::string paper;
  // A4 in tenths of a millimetre. The document's own size replaces it only when both numbers can
  // be read, so a read width is never paired with a default length.
  LONG width = 2100, length = 2970;
  if (SUCCEEDED(data_->GetValue("PaperSize", paper)) && paper == "SpecifySize") {
    LONG w = 0, l = 0;
    if (SUCCEEDED(data_->GetSettingInt("CustomPageWidth", w)) && SUCCEEDED(data_->GetSettingInt("CustomPageLength", l)))
      width = w, length = l;
  }
  data_->SetSettingInt("CustomFormWidth", width);
  data_->SetSettingInt("CustomFormLength", length);
  data_->SetValue("ShareCustomForm", "On");
  data_->SetValue("CustomFormListView", "None");
  data_->SetSettingW("CustomFormSizeInfo", u"");
  std::string add = "Off";
  // Adding is offered only on sheet kind 1 and while there is room for a shared form: with a limit
  // of 5, four stored forms give "On" and five give "Off".
  if (owner_ && owner_->SheetKind() == 1 && forms_) {
    const LONG maxShared = forms_->GetMaxCommonForms(*data_);
    if (maxShared > 0 && forms_->GetCommonFormCount() < static_cast<DWORD>(maxShared)) add = "On";
    // Replaces the "On" written above: at access level 1 the new form starts as the user's own.
    if (forms_->GetAccessLevel() == 1) data_->SetValue("ShareCustomForm", "Off");
  }
  data_->SetValue("AddCustomForm", add);
}

// Fills the settings before the base class initialises the dialog. A paper that is not a stored
// form, A3 for instance, takes the defaults.
INT_PTR CDlgCustomForm::OnInitDialog(CMsgInfo& message) {
  std::string paper;
  PaperFormInfo form;
  if (data_ && SUCCEEDED(data_->GetValue("PaperSize", paper)) && forms_ && forms_->GetFormByKeyword(paper, form))
    LoadCustomFormValues(data_, form);
  else
    InitValuesFromPaperSize();
  return CDspDlg::OnInitDialog(message);
}

INT_PTR CDlgCustomForm::OnOK(CMsgInfo& message) {
  if (!Validate(message)) return 0;
  // On false the dialog stays open, and the update request makes the fields show the settings as
  // they now stand.
  if (!CheckCustomFormOrientation(data_, window_)) {
    message.PostUpdateRequest();
    return 0;
  }
  std::string selected;
  if (!data_ || FAILED(data_->GetValue("CustomFormListView", selected))) return 0;
  ICstHandler* handler = data_->GetCstHandler();
  if (selected != "None") {
    // The selected keyword is applied only if the engine still lists it as a paper; otherwise the
    // paper stays unchanged and the dialog goes on to close.
    std::vector<std::string> options;
    if (SUCCEEDED(data_->EnumOptions("PaperSize", options, kAllPaperOptions)))
      for (const std::string& option : options)
        if (option == selected) data_->ChangeSettingWnd("PaperSize", option, handler, window_);
    // The description's rules on closing run once.
    data_->ChangeSettingWnd("IsCustomDlgReadyToClose", "True", handler, window_);
    // Put back with a plain write, so the next OK again changes the setting to "True".
    data_->SetValue("IsCustomDlgReadyToClose", "False");
    // The output paper is set to its own value again so that it passes through the engine after
    // the new paper size.
    std::string output;
    if (SUCCEEDED(data_->GetValue("OutputPaperSize", output)))
      data_->ChangeSettingWnd("OutputPaperSize", output, handler, window_);
  } else {
    // Any answer but OK leaves the dialog open, with the document's paper and size untouched.
    if (CCstMessage_102(data_, StringLibraries(data_), window_).ShowWithArgs(4085, 4086) != IDOK) return 0;
    LONG width = 0, length = 0;
    if (SUCCEEDED(data_->GetSettingInt("CustomFormWidth", width)) &&
        SUCCEEDED(data_->GetSettingInt("CustomFormLength", length))) {
      // Both sizes are set ahead of the paper, so they are in place when the change to
      // "SpecifySize" is handled.
      data_->ChangeSettingIntWnd("CustomPageWidth", width, handler, window_);
      data_->ChangeSettingIntWnd("CustomPageLength", length, handler, window_);
      data_->ChangeSettingWnd("PaperSize", "SpecifySize", handler, window_);
    }
  }
  CCstPosterChecker poster(data_, nullptr);
  if (poster.Init("PaperSize", "SpecifySize")) poster.Check("PaperSize", "SpecifySize");
  return EndDialog(window_, IDOK);
}

}  // namespace Qvpf
