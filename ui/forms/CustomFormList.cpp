/*
 * Lists the stored custom forms and lets the user save, replace and delete them. The controls do
 * not call each other; they share the setting values, where "CustomFormListView" holds the keyword
 * of the selected form or "None". Choosing a row copies its form into the values, Save builds a
 * record from them, and Delete looks its form up by the keyword. Each then posts an update
 * request, on which the list compares the store with its cache and refills itself if they differ.
 * Sizes are tenths of a millimetre in the values and a hundred times finer in the records.
 */
#include "CustomFormList.h"

#include <algorithm>

#include "CtrCreator.h"
#include "CustomFormStores.h"
#include "LayoutQuery.h"
#include "Margins.h"
#include "MsgInfo.h"
#include "ToolTip.h"
#include "constraints/Constraint.h"
#include "constraints/CstMessages.h"
#include "model/IDataMgr.h"
#include "paper/Form.h"
#include "util/StringUtil.h"

namespace Qvpf {

namespace {

constexpr UINT kCancelOnDeviceSheet = 4008;

// A missing `data` and a failed read both give an empty string, so callers can compare the result
// without a check of their own.
std::string FormValue(IDataMgr* data, const char* name) {
  std::string value;
  if (!data || FAILED(data->GetValue(name, value))) value.clear();
  return value;
}

// The result is null without `data`, so a control whose forms_ is set also has its data_.
CForm* FormsOfPrinter(IDataMgr* data) { return data ? CForm::GetInstance(data->GetDeviceModelMgr()) : nullptr; }

// Without an owner the kind is 1, so the tests for kind 2 further down do not apply.
LONG FormSheetKind(CSystemUIInfo* owner) { return owner ? owner->SheetKind() : 1; }

}  // namespace

// ---- the values of one form ----

void LoadCustomFormValues(IDataMgr* data, const PaperFormInfo& form) {
  if (!data) return;
  data->SetSettingW("CustomFormName", form.Name);
  // 215900 becomes 2159. A remainder below 100 is lost, and ReadFormFromValues multiplies back to
  // whole hundreds.
  data->SetSettingInt("CustomFormWidth", form.Width / 100);
  data->SetSettingInt("CustomFormLength", form.Length / 100);
  data->SetValue("ShareCustomForm", form.Kind == kPaperCommon ? "On" : "Off");
  data->SetValue("CustomFormListView", form.Keyword);
  data->SetSettingW("CustomFormSizeInfo", form.DisplayText);
  // The values now match the stored form, so there is nothing to save yet.
  data->SetValue("SaveCustomForm", "Disable");
  data->SetValue("AddCustomForm", "Off");
}

// Puts the values back to a form not yet stored: the default name, 210 x 297 mm and no selected
// row. Unlike LoadCustomFormValues it leaves "AddCustomForm" as it is.
void ResetCustomFormValues(IDataMgr* data) {
  if (!data) return;
  std::u16string name;
  if (!data->LoadStringFromDlls(StringLibraries(data), kCustomFormDefaultName, name)) name.clear();
  data->SetSettingW("CustomFormName", name);
  data->SetSettingInt("CustomFormWidth", 2100);
  data->SetSettingInt("CustomFormLength", 2970);
  data->SetValue("ShareCustomForm", GetShareCustomFormDefault());
  data->SetValue("CustomFormListView", "None");
  data->SetSettingW("CustomFormSizeInfo", u"");
  data->SetValue("SaveCustomForm", "Disable");
}

bool CheckCustomFormOrientation(IDataMgr* data, HWND owner) {
  LONG width = 0, length = 0;
  if (!data || FAILED(data->GetSettingInt("CustomFormWidth", width)) ||
      FAILED(data->GetSettingInt("CustomFormLength", length)))
    return false;
  // A square form passes. 2970 x 2100 brings the message, is swapped to 2100 x 2970 and still
  // returns false, so the save stops and the user sees the new values before pressing again.
  if (width <= length) return true;
  CCstMessage_87(data, StringLibraries(data), owner).Show();
  data->SetSettingInt("CustomFormWidth", length);
  data->SetSettingInt("CustomFormLength", width);
  return false;
}

std::u16string FormSizeColumnText(const std::u16string& sizeText) {
  // The last bracket is taken because a name may hold brackets itself: "Card (blue) (90 x 50 mm)"
  // gives "90 x 50 mm". The final character is dropped as the closing bracket without being looked
  // at.
  const size_t open = sizeText.rfind(u'(');
  if (open == std::u16string::npos) return sizeText;
  std::u16string inside = sizeText.substr(open + 1);
  if (!inside.empty()) inside.pop_back();
  return inside;
}

std::u16string PaperNameWithoutSize(const std::u16string& displayName) {
  // "Poster (200 x 300 mm)" has its bracket at 7 and gives the first 6 characters. With the
  // bracket at 0 the subtraction would wrap round to npos and return the whole name, hence the
  // test for 0 below.
  const size_t open = displayName.rfind(u'(');
  if (open == std::u16string::npos) return displayName;
  // The blank before the brackets goes too.
  return displayName.substr(0, open == 0 ? 0 : open - 1);
}

// ---- the list ----

CListView_FormList::CListView_FormList(CSystemUIInfo* owner, IDataMgr* data, HWND dialog, const std::string& name)
    : CListView(owner, data, dialog, name, kSuffixLabel), forms_(FormsOfPrinter(data)) {}

CListView_FormList::~CListView_FormList() {
  if (images_) ImageList_Destroy(images_);
}

bool CListView_FormList::Init(CToolTip*) { return CCtrlBase::Init(nullptr); }

int CListView_FormList::OnInit(CMsgInfo& message) {
  if (window_) {
    // Columns and grid lines show only in report view, so the style is set before the columns go
    // in.
    SetWindowLongW(window_, GWL_STYLE, GetWindowLongW(window_, GWL_STYLE) | LVS_REPORT);
    SendMessageW(window_, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT,
                 LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
  }
  InsertColumns();
  SetColumnWidths();
  return Update(message);
}

void CListView_FormList::InsertColumns() {
  if (!window_) return;
  const std::u16string libraries = StringLibraries(data_);
  // The first header stays empty, because that column carries only the icon.
  std::u16string headers[3];
  if (data_) {
    data_->LoadStringFromDlls(libraries, 20487, headers[1]);
    data_->LoadStringFromDlls(libraries, 20488, headers[2]);
  }
  for (int i = 0; i < 3; ++i) {
    LVCOLUMNW column{};
    column.mask = LVCF_FMT | LVCF_TEXT | LVCF_SUBITEM;
    column.fmt = LVCFMT_LEFT;
    column.pszText = headers[i].data();
    column.iSubItem = i;
    SendMessageW(window_, LVM_INSERTCOLUMNW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&column));
  }
}

void CListView_FormList::SetColumnWidths() {
  if (!window_) return;
  RECT client{};
  GetClientRect(window_, &client);
  const LONG w = client.right - client.left;
  // A tenth, five tenths and four tenths, each rounded down, so the sum stays within the client
  // width: 305 gives 30, 152 and 122, together 304.
  const LONG widths[3] = {w / 10, w * 5 / 10, w * 4 / 10};
  for (int i = 0; i < 3; ++i) SendMessageW(window_, LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(i), MAKELPARAM(widths[i], 0));
}

int CListView_FormList::Update(CMsgInfo&) {
  std::vector<PaperFormInfo> forms;
  if (!forms_ || !forms_->GetForms(forms, kFormsLocal | kFormsCommon, false)) return 0;
  // The comparison goes position by position, so the same forms in another order also count as a
  // change. An unchanged list is not refilled, which keeps the selection and the scroll position.
  bool different = forms.size() != cache_.size();
  for (size_t i = 0; !different && i < forms.size(); ++i) different = !PaperFormInfoEquals(forms[i], cache_[i]);
  if (different) {
    // The cache must be replaced first, as FillList reads its rows from there.
    cache_ = std::move(forms);
    FillList();
  }
  if (!window_) return 1;
  const LRESULT count = SendMessageW(window_, LVM_GETITEMCOUNT, 0, 0);
  const LONG style = GetWindowLongW(window_, GWL_STYLE);
  // An empty list is taken out of the tab order.
  SetWindowLongW(window_, GWL_STYLE, count > 0 ? (style | WS_TABSTOP) : (style & ~WS_TABSTOP));
  if (count > 0 && SendMessageW(window_, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED) < 0) {
    // Without a selection the first row gets the focus mark alone, which gives the keyboard a
    // starting point. OnItemChanged ignores this change, so the values stay as they are.
    LVITEMW item{};
    item.stateMask = 0xF;
    item.state = LVIS_FOCUSED;
    SendMessageW(window_, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&item));
  }
  return 1;
}

void CListView_FormList::FillList() {
  if (!window_) return;
  SendMessageW(window_, LVM_DELETEALLITEMS, 0, 0);
  if (cache_.empty()) return;
  HIMAGELIST images = ImageList_Create(13, 13, ILC_COLOR32 | ILC_MASK, 1, 0);
  if (images_) ImageList_Destroy(images_);
  images_ = images;
  std::u16string layout;
  if (images_ && data_ && data_->GetLayoutAttribute("Layout", layout)) {
    HMODULE module = data_->GetModule(layout, kSharedFormIcon, RT_GROUP_ICON, 0);
    // LoadIconW returns a shared icon, which must not be destroyed; the image list keeps its own
    // copy.
    if (HICON icon = module ? LoadIconW(module, MAKEINTRESOURCEW(kSharedFormIcon)) : nullptr)
      ImageList_AddIcon(images_, icon);
  }
  SendMessageW(window_, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(images_));
  for (size_t i = 0; i < cache_.size(); ++i) {
    const PaperFormInfo& form = cache_[i];
    std::u16string empty;
    LVITEMW row{};
    row.mask = LVIF_TEXT | LVIF_IMAGE;
    row.iItem = static_cast<int>(i);
    row.pszText = empty.data();
    // At most one image is added, at index 0. Index 1 has no picture, so a local form's row shows
    // none.
    row.iImage = form.Kind == kPaperCommon ? 0 : 1;
    const LRESULT at = SendMessageW(window_, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&row));
    if (at < 0) continue;
    std::u16string texts[2] = {form.Name, FormSizeColumnText(form.DisplayText)};
    // Inserting a row sets only its first column; the other two need a message each, sent to the
    // index that the insertion returned.
    for (int sub = 1; sub <= 2; ++sub) {
      LVITEMW cell{};
      cell.iSubItem = sub;
      cell.pszText = texts[sub - 1].data();
      SendMessageW(window_, LVM_SETITEMTEXTW, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&cell));
    }
  }
  // Measured again, because a vertical scroll bar brought by the new rows narrows the client area.
  SetColumnWidths();
  const std::string selected = FormValue(data_, "CustomFormListView");
  if (selected.empty() || selected == "None") return;
  // The refill dropped the selection, so it is found again by keyword, which holds even if the
  // form moved to another row.
  for (size_t i = 0; i < cache_.size(); ++i) {
    if (cache_[i].Keyword != selected) continue;
    LVITEMW item{};
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    item.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(window_, LVM_SETITEMSTATE, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
    SetFocus(window_);
    break;
  }
}

int CListView_FormList::OnItemChanged(CMsgInfo& message) {
  // A change of the focus alone is no choice of the user: acting on it would
  // throw away the values the dialog opened with.
  const auto* notice = reinterpret_cast<const NMLISTVIEW*>(message.lParam);
  // The exclusive or leaves the bits that changed. Going from 0 to LVIS_FOCUSED (1) leaves no
  // LVIS_SELECTED (2) and ends here; going from 0 to 3 leaves it and carries on.
  if (notice && (notice->uChanged & LVIF_STATE) && !((notice->uNewState ^ notice->uOldState) & LVIS_SELECTED))
    return 1;
  if (!data_ || !window_) return 1;
  data_->SetValue("CustomFormListView", "None");
  const LRESULT row = SendMessageW(window_, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED);
  SetFocus(window_);
  // The row number doubles as the index into cache_, which works because FillList inserts in cache
  // order. When nothing is selected the row is -1 and the defaults come back.
  if (row < 0 || static_cast<size_t>(row) >= cache_.size()) ResetCustomFormValues(data_);
  else LoadCustomFormValues(data_, cache_[static_cast<size_t>(row)]);
  message.PostUpdateRequest();
  return 1;
}

// ---- Save ----

CButton_SaveCustomForm::CButton_SaveCustomForm(CSystemUIInfo* owner, IDataMgr* data, HWND dialog,
                                               const std::string& name, const std::string& scope)
    : CButton(owner, data, dialog, name, scope, 0), forms_(FormsOfPrinter(data)) {}

// Values that cannot be read leave a width or length of 0 and the name as InitPaperFormInfo set
// it; the result is true all the same. A width of 2100 becomes 210000 in the record.
bool CButton_SaveCustomForm::ReadFormFromValues(PaperFormInfo& form) {
  InitPaperFormInfo(form);
  LONG width = 0, length = 0;
  if (data_) {
    data_->GetSettingW("CustomFormName", form.Name);
    data_->GetSettingInt("CustomFormWidth", width);
    data_->GetSettingInt("CustomFormLength", length);
  }
  form.Width = width * 100;
  form.Length = length * 100;
  // The whole sheet, in the record's upward sense.
  form.ImageableArea = RECTL{0, form.Length, form.Width, 0};
  form.Kind = FormValue(data_, "ShareCustomForm") == "On" ? kPaperCommon : kPaperLocal;
  return true;
}

int CButton_SaveCustomForm::OnCommand(CMsgInfo& message) {
  if (!CheckCustomFormOrientation(data_, dialog_)) {
    message.PostUpdateRequest();
    return 0;
  }
  PaperFormInfo form;
  ReadFormFromValues(form);
  const std::string add = FormValue(data_, "AddCustomForm");
  bool stored = false;
  if (forms_) {
    LONG flags = 0;
    // Name and kind are looked up together, so a local and a common form may share a name. The
    // flags found are copied because the check for permission to change the form receives this
    // record.
    if (forms_->FindFormName(form.Name, form.Kind, flags)) {
      form.Flags = flags;
      stored = ReplaceExistingForm(form);
    } else {
      stored = forms_->AddForm(form);
    }
  }
  if (stored) {
    PaperFormInfo saved;
    // Read back from the store for its keyword, which the values do not hold and the selection
    // below needs. data_ needs no test here, since a stored form implies forms_.
    if (!forms_->GetFormByName(form.Name, form.Kind, saved)) saved = form;
    // The paper-size feature takes the new form in when its options are listed.
    std::vector<std::string> options;
    data_->EnumOptions("PaperSize", options, 0);
    if (add == "On") data_->SetValue("AddCustomForm", "Off");
    data_->SetValue("CustomFormListView", saved.Keyword);
    data_->SetValue("SaveCustomForm", "Disable");
  }
  // Sent even if nothing was stored, for instance after the user declined to replace a form.
  message.PostUpdateRequest();
  return 1;
}

// The order matters: the right to change the form comes first, so the user is not asked about
// something that would then be refused. Margins are checked after the user agreed, and the store
// is written last.
bool CButton_SaveCustomForm::ReplaceExistingForm(const PaperFormInfo& form) {
  if (!forms_->IsModifiable(form, forms_->GetAccessLevel())) {
    CCstMessage_98(data_, StringLibraries(data_), dialog_).ShowWithArgs(form.Name);
    if (HWND item = GetDlgItem(dialog_, kCustomFormNameFocusItem)) SetFocus(item);
    return false;
  }
  if (CCstMessage_97(data_, StringLibraries(data_), dialog_).ShowWithArgs(4075, 4076, form.Name) != IDYES) return false;
  if (ConflictsWithMargins(form)) return false;
  return forms_->SetForm(form);
}

bool CButton_SaveCustomForm::ConflictsWithMargins(const PaperFormInfo& form) {
  // True means that a message was shown and the save must stop. "PS" and sheet kind 2 skip the
  // check.
  if (FormValue(data_, "PDLKind") == "PS" || FormSheetKind(owner_) == 2) return false;
  CMargins margins(data_);
  RECT chosen{};
  bool found = false;
  // Looks for a margin entry whose paper has the form's name once the size in brackets is gone. If
  // the margins of a match cannot be read, the search goes on; with no match the entry for other
  // sizes is used.
  for (int entry = 1; entry <= 6 && !found; ++entry) {
    std::string paper;
    if (!margins.GetPaperSize(paper, entry) || paper == "NotDefined") continue;
    std::u16string display;
    if (!data_->GetOptionDisplayName("PaperSize", paper, display)) continue;
    if (PaperNameWithoutSize(display) == form.Name) found = margins.GetMargins(entry, chosen);
  }
  if (!found && !margins.GetMargins(CMargins::kOtherSize, chosen)) return false;
  int focus = 0;
  // Equality counts as a conflict, since nothing would be left to print on: a width of 100000 is
  // 1000 here and fails against margins of 500 and 500. When both directions fail, only the width
  // gets the focus.
  if (form.Width / 100 <= chosen.left + chosen.right) focus = kCustomFormWidthItem;
  else if (form.Length / 100 <= chosen.top + chosen.bottom) focus = kCustomFormLengthItem;
  if (!focus) return false;
  CCstMessage_51(data_, StringLibraries(data_), dialog_).Show();
  if (HWND item = GetDlgItem(dialog_, focus)) SetFocus(item);
  return true;
}

// ---- Delete ----

bool CCstHandler_DeleteCustomForm::FindSelected(PaperFormInfo& form) {
  std::string keyword;
  if (!data_ || !forms_ || FAILED(data_->GetValue("CustomFormListView", keyword))) return false;
  return forms_->GetFormByKeyword(keyword, form);
}

LONG CCstHandler_DeleteCustomForm::AccessLevel() { return forms_ ? forms_->GetAccessLevel() : 0; }

LONG CCstHandler_DeleteCustomForm::GetFeatureAction(const std::string& feature) {
  LONG action = CCstHandler_Override::GetFeatureAction(feature);
  PaperFormInfo form;
  // Without a selected form the inherited action stands. Otherwise the larger of the two actions
  // wins, so dimming never weakens a stronger one.
  if (!FindSelected(form)) return action;
  const LONG access = AccessLevel();
  if ((access == 1 && form.Kind == kPaperCommon) || (access == 2 && form.Flags == FORM_PRINTER))
    action = std::max<LONG>(action, kActionDimout);
  return action;
}

CButton_DeleteCustomForm::CButton_DeleteCustomForm(CSystemUIInfo* owner, IDataMgr* data, HWND dialog,
                                                   const std::string& name, const std::string& scope)
    : CHandlerOwningControl(owner, data, dialog, name, scope, 0), forms_(FormsOfPrinter(data)) {}

int CButton_DeleteCustomForm::OnCommand(CMsgInfo& message) {
  const std::string keyword = FormValue(data_, "CustomFormListView");
  // With nothing selected there is no question and no update; the 0 tells this from the later
  // exits, which return 1.
  if (keyword.empty() || keyword == "None") return 0;
  PaperFormInfo form;
  if (!forms_ || !forms_->GetFormByKeyword(keyword, form)) return 1;
  const std::u16string libraries = StringLibraries(data_);
  if (CCstMessage_97(data_, libraries, dialog_).ShowWithArgs(4083, 4084, form.Name) != IDYES) return 1;
  // Rules of the description tied to deleting run and may speak; they do
  // not stop the deletion.
  CCstMessageCreator messages(data_, libraries, dialog_);
  // The handler of this button comes first, and the one of the data manager serves when it has
  // none.
  ICstHandler* handler = handler_ ? handler_ : data_->GetCstHandler();
  data_->ChangeSetting(GetFeatureName(), "", handler, &messages);
  forms_->DeleteForm(form);
  // The selection still names the deleted form, so it goes back to "None" along with the other
  // values.
  ResetCustomFormValues(data_);
  // Asked from the store, because the list's cache changes only with the update posted below. When
  // the last form is gone, the focus moves on to the next tab stop.
  std::vector<PaperFormInfo> left;
  forms_->GetForms(left, kFormsLocal | kFormsCommon, false);
  if (left.empty())
    if (HWND next = GetNextDlgTabItem(dialog_, window_, FALSE)) SetFocus(next);
  message.PostUpdateRequest();
  return 1;
}

// ---- OK and Cancel ----

bool CButton_CustomFormOK::Init(CToolTip* toolTip) {
  // On this sheet kind the button is hidden and the base Init does not run.
  if (FormSheetKind(owner_) == 2) {
    SetState(kStateHidden, nullptr);
    return false;
  }
  return CCtrlBase::Init(toolTip);
}

std::u16string CButton_CustomFormCancel::GetLabelText() {
  if (FormSheetKind(owner_) != 2) return CButton::GetLabelText();
  if (data_ && !data_->LoadStringFromDlls(StringLibraries(data_), kCancelOnDeviceSheet, label_)) label_.clear();
  return label_;
}

// Maps a control name to a new object, which the caller has to own. A name not handled here gives
// null.
CCtrlBase* CreateCustomFormListControl(CCtrCreator& creator, const std::string& name, HWND dialog,
                                       const std::string& dialogName, void*) {
  CSystemUIInfo* owner = creator.GetOwner();
  IDataMgr* data = creator.GetDataMgr();
  if (name == "LST_D052_CustomFormListView") return new CListView_FormList(owner, data, dialog, name);
  if (name == "BTN_D052_SaveCustomForm") return new CButton_SaveCustomForm(owner, data, dialog, name, dialogName);
  if (name == "BTN_D052_DeleteCustomForm")
    return new CButton_DeleteCustomForm(owner, data, dialog, name, dialogName);
  if (name == "BTN_D052_OK") return new CButton_CustomFormOK(owner, data, dialog, name, dialogName, 0);
  if (name == "BTN_D052_Cancel") return new CButton_CustomFormCancel(owner, data, dialog, name, dialogName, 0);
  return nullptr;
}

}  // namespace Qvpf
