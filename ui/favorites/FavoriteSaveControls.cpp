/*
 * Drives the combo boxes, buttons and comment box with which a user names, saves, picks and
 * deletes favourites in three dialogs. CreateFavoriteSaveControl at the end maps dialog and
 * control names to the control classes. One family of name boxes shares the "SettingName" value:
 * list picks and typed text are written there, and the delete button reads it back and clears it.
 * The other family keeps its text in an info object, which has to agree with the edit box, and
 * remembers the last accepted name in lastGood_. In both, typing, leaving the edit part and
 * confirming the dialog are separate steps, each with its own check.
 */
#include "FavoriteSaveControls.h"

#include "CtrCreator.h"
#include "FavoriteDialogs.h"
#include "FavoriteStore.h"
#include "LayoutQuery.h"
#include "ToolTip.h"
#include "constraints/CstMessages.h"
#include "storage/FavoriteRegInfo.h"
#include "util/StringUtil.h"

namespace Qvpf {
namespace {

constexpr LONG kActionDimOut = 8;

// Absent data and a failed read both yield an empty string, so callers cannot tell "not set" from
// "not readable".
std::u16string Setting(IDataMgr* data, const char* feature) {
  std::u16string value;
  if (!data || FAILED(data->GetSettingW(feature, value))) value.clear();
  return value;
}

std::u16string ItemText(HWND combo, LRESULT index) {
  const LRESULT length = SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
  // CB_GETLBTEXTLEN answers CB_ERR, which is negative, for a bad index, so one test covers both a
  // failed call and an empty row.
  if (length <= 0) return std::u16string();
  // The reported length leaves out the terminating null that CB_GETLBTEXT writes, hence the extra
  // element.
  std::vector<WCHAR> text(static_cast<size_t>(length) + 1, 0);
  SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
  return std::u16string(text.data());
}

}  // namespace

// ---- the PostScript core's name boxes ----

int CEditComboBox_Favorite_PS::GetMaxLength() { return ui_ ? ui_->GetMaxLength() : 0; }
int CEditComboBox_Favorite_PS::GetMinLength() { return ui_ ? ui_->GetMinLength() : 0; }

// The caption of the "new name" row is the first item of info_. The kill-focus and OK checks
// compare against it, so that the caption itself is not taken for a typed name.
std::u16string CEditComboBox_Favorite_PS::NewNameText() const {
  return info_ && info_->GetItemCount() > 0 ? info_->GetItemDisplayName(0) : std::u16string();
}

bool CEditComboBox_Favorite_PS::PassesRules(const std::u16string& text) {
  return PassesFavoriteNameRules(data_, "SettingName", text, GetMinLength(), GetMaxLength(), true);
}

void CEditComboBox_Favorite_PS::Refuse() {
  // The message box takes the focus from the edit part; busy_ makes OnEditKillFocus return at
  // once, so the same name is not checked and reported a second time.
  busy_ = true;
  CCstMessage_24(data_, StringLibraries(data_), dialog_, "SettingName").Show();
  busy_ = false;
  // Puts the last stored name back in place of the refused text.
  SetText(Setting(data_, "SettingName"));
}

// Rebuilds the list when the base class reports a change or the list was marked dirty, as a
// deletion does. Stored names come first and the new-name row last, so storedCount_ is both their
// number and the index of that row: with three favourites, rows 0 to 2 are stored and row 3 is the
// new name. SelectByName and SetSettingNameFromIndex depend on this layout.
int CEditComboBox_Favorite_PS::RefreshInfo() {
  int flags = CEditComboBox_Favorite::RefreshInfo();
  if ((flags == 0 && !(ui_ && ui_->IsListDirty())) || !window_ || !reg_) return flags;
  SendMessageW(window_, CB_RESETCONTENT, 0, 0);
  // A negative maximum counts as zero, as does a missing ui_; the list then holds just the
  // new-name row.
  const DWORD most = ui_ ? static_cast<DWORD>(ui_->GetMaxCount() < 0 ? 0 : ui_->GetMaxCount()) : 0;
  storedCount_ = 0;
  for (DWORD i = 0; i < reg_->GetCount() && i < most; ++i, ++storedCount_) {
    const std::u16string name = reg_->GetName(i);
    SendMessageW(window_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
  }
  const std::u16string fresh = NewNameText();
  SendMessageW(window_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(fresh.c_str()));
  if (ui_) ui_->SetListDirty(false);
  // Adds the options flag so that a rebuild caused by the dirty mark alone still gives the caller
  // a nonzero result.
  return flags | kChangedOptions;
}

void CEditComboBox_Favorite_PS::SelectByName(const std::u16string& name) {
  // Starts from the new-name row, which stays selected when the name is empty or matches no stored
  // favourite.
  LRESULT index = static_cast<LRESULT>(storedCount_);
  for (size_t i = 0; i < storedCount_ && !name.empty(); ++i)
    if (ItemText(window_, static_cast<LRESULT>(i)) == name) index = static_cast<LRESULT>(i);
  SendMessageW(window_, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  // Selecting the new-name item puts its text into the edit part: a new
  // name typed there would be lost, and OK would then find no name.
  if (index == static_cast<LRESULT>(storedCount_) && !name.empty() && GetEditWindow()) SetText(name);
}

void CEditComboBox_Favorite_PS::SetSettingNameFromIndex(LRESULT index) {
  if (!data_) return;
  // The new-name row and CB_ERR both fall outside the stored range and clear "SettingName".
  const bool stored = index >= 0 && static_cast<size_t>(index) < storedCount_;
  data_->SetSettingW("SettingName", stored ? ItemText(window_, index) : std::u16string());
}

int CEditComboBox_Favorite_PS::OnInit(CMsgInfo& message) {
  flags_ = 0;
  SetItemHeight();
  // A refresh that reports a change also drops the name left in "SettingName", so this box starts
  // without one.
  if (RefreshInfo() != 0 && data_) data_->SetSettingW("SettingName", u"");
  SetLimitText();
  CCtrlBase::Update(message);
  SubclassEdit();
  UpdateSaveSettingButton();
  return 1;
}

int CComboBox_Favorite_PS::OnInit(CMsgInfo& message) {
  flags_ = 0;
  SetItemHeight();
  if (RefreshInfo() != 0 && window_) {
    // Selecting first and then writing the selection back clears a "SettingName" that is no longer
    // in the list, because such a name ends on the new-name row.
    SelectByName(Setting(data_, "SettingName"));
    SetSettingNameFromIndex(SendMessageW(window_, CB_GETCURSEL, 0, 0));
  }
  SetLimitText();
  CCtrlBase::Update(message);
  SubclassEdit();
  return 1;
}

void CEditComboBox_Favorite_PS::SetLimitText() { CEditComboBox_Favorite::SetLimitText("SettingName"); }

void CEditComboBox_Favorite_PS::Redraw(int flags, bool valueChanged) {
  if ((flags != 0 || valueChanged) && window_) {
    // The box shows the name worked on; the list was filled by RefreshInfo.
    const std::u16string name = Setting(data_, "SettingName");
    SelectByName(name);
    if (name.empty()) SetSettingNameFromIndex(SendMessageW(window_, CB_GETCURSEL, 0, 0));
  }
  SetLimitText();
  ApplyState();
}

int CEditComboBox_Favorite_PS::OnSelChange(CMsgInfo& message) {
  if (!window_) return 0;
  const LRESULT index = SendMessageW(window_, CB_GETCURSEL, 0, 0);
  // CB_ERR means that no row is selected; the stored name is then left as it was.
  if (index < 0) return 0;
  SetSettingNameFromIndex(index);
  message.PostUpdateRequest();
  return 1;
}

void CEditComboBox_Favorite_PS::DrawItemText(DRAWITEMSTRUCT& item) {
  const std::u16string text = ItemText(window_, static_cast<LRESULT>(item.itemID));
  const int mode = SetBkMode(item.hDC, TRANSPARENT);
  RECT r = item.rcItem;
  r.left = SetTextLeft(item);
  // DT_NOPREFIX draws an ampersand in a favourite's name as it is, not as an underline for the
  // next character.
  DrawTextW(item.hDC, text.c_str(), static_cast<int>(text.size()), &r, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  SetBkMode(item.hDC, mode);
}

int CEditComboBox_Favorite_PS::OnEditUpdate(CMsgInfo&) {
  std::u16string text;
  GetText(text);
  // The box is rewritten only when CheckInput returns true; other keystrokes leave it alone.
  if (CheckInput(text)) SetText(text);
  UpdateSaveSettingButton();
  return 1;
}

// Stores the typed name when the user leaves the edit part. Empty text, or the untouched new-name
// caption, is stored as an empty name without a rule check; a name that breaks the rules goes to
// Refuse and leaves "SettingName" unchanged.
int CEditComboBox_Favorite_PS::OnEditKillFocus(CMsgInfo& message) {
  if (busy_ || !ShouldCheckOnKillFocus(&message)) return 1;
  std::u16string text;
  GetText(text);
  if (text == NewNameText()) text.clear();
  if (text.empty() || PassesRules(text)) {
    if (data_) data_->SetSettingW("SettingName", text);
  } else {
    Refuse();
    // Start and end are the same position at the length limit, which puts the caret behind the
    // restored text with nothing selected.
    if (HWND edit = GetEditWindow()) SendMessageW(edit, EM_SETSEL, GetMaxLength(), GetMaxLength());
  }
  SelectByName(Setting(data_, "SettingName"));
  // Selecting the new-name row replaces the edit text, so a valid name that did not reach
  // "SettingName" is written back into the box.
  if (Setting(data_, "SettingName").empty() && !text.empty() && PassesRules(text)) SetText(text);
  message.PostUpdateRequest();
  return 1;
}

// The check on confirming: true lets the dialog go on, false keeps the focus on the box. A box
// that is not in its normal state passes with an empty name. Unlike OnEditKillFocus, this puts
// empty text through the rules as well.
bool CEditComboBox_Favorite_PS::Validate(CMsgInfo&) {
  if (GetInfoState() != kStateNormal) {
    if (data_) data_->SetSettingW("SettingName", u"");
    return true;
  }
  std::u16string text;
  GetText(text);
  // Cuts the text to 255 UTF-16 units before the rules see it, so a longer entry is judged and
  // stored in its shortened form.
  if (text.size() > 255) text.resize(255);
  if (text == NewNameText()) text.clear();
  if (PassesRules(text)) {
    data_->SetSettingW("SettingName", text);
    return true;
  }
  Refuse();
  if (window_) SetFocus(window_);
  return false;
}

bool CEditComboBox_Favorite_PS::ValidateIfText(CMsgInfo& message) {
  std::u16string text;
  GetText(text);
  // An empty box passes without a message and without touching "SettingName".
  return text.empty() || Validate(message);
}

LRESULT CEditComboBox_Favorite_PS::WindowProc(CMsgInfo& message) {
  // Alt+D arrives as WM_SYSKEYDOWN. If the delete event reports zero, the key goes on to the base
  // class like any other message.
  if (message.message == WM_SYSKEYDOWN && message.wParam == 'D') {
    CHotKeyEvent_DeleteAction event(message, data_, this, editWindow_, dialog_);
    if (LRESULT handled = event.Execute()) return handled;
  }
  return CEditComboBox_Favorite::WindowProc(message);
}

void CEditComboBox_Favorite_PS::UpdateSaveSettingButton() {
  const LONG id = LayoutResourceId(data_, "BTN_D018_SaveSetting", "Resource");
  // A layout without the save button gives id 0, and there is nothing to enable.
  if (!id) return;
  std::u16string text;
  GetText(text);
  EnableWindow(GetDlgItem(dialog_, id), !text.empty());
}

int CButton_FavoriteOk_PS::OnInit(CMsgInfo& message) {
  const int result = CButton::OnInit(message);
  // Starts disabled; UpdateSaveSettingButton of the name box enables the button once the box holds
  // text.
  if (window_) EnableWindow(window_, FALSE);
  return result;
}

void CButton_FavoriteOk_PS::SetState(int state, HWND window) {
  // A refresh of the button keeps it dimmed while there is no name.
  const LONG box = LayoutResourceId(data_, "CMB_D018_SaveSettingName", "Resource");
  // Only a request for the normal state is turned into dimmed; other states pass through, as does
  // the normal one when the layout has no name box.
  if (state == kStateNormal && box && GetWindowTextLengthW(GetDlgItem(dialog_, box)) == 0) state = kStateDimmed;
  CButton::SetState(state, window);
}

// Dims the delete action unless "SettingName" names a favourite found in the registry data. The
// index is needed for the call only.
LONG CCstHandler_DeleteSetting::GetFeatureAction(const std::string& feature) {
  DWORD index = 0;
  if (reg_ && reg_->FindFavorite(Setting(data_, "SettingName"), index))
    return CCstHandler_Override::GetFeatureAction(feature);
  return kActionDimOut;
}

int CButton_DeleteSetting::OnCommand(CMsgInfo& message) {
  const std::u16string name = Setting(data_, "SettingName");
  CCstMessage_36 confirm(data_, StringLibraries(data_), dialog_, "SettingName");
  if (confirm.ShowWithArgs(name) == IDOK && reg_) {
    // A favourite the store keeps stays listed, and the user is told.
    if (!reg_->DeleteFavorite(name)) ShowFavoriteStoreFailure(data_, StringLibraries(data_), dialog_, name);
    // Runs after a failed deletion too. The dirty mark makes the next RefreshInfo reread the
    // stored names even when the base class sees no change.
    if (ui_) ui_->SetListDirty(true);
    if (data_) data_->SetSettingW("SettingName", u"");
    const int nameItem = ui_ ? ui_->GetNameItemId() : 0;
    // Posted, not sent, so the update is handled after this command has returned, with the dirty
    // mark set and the name cleared.
    PostMessageW(dialog_, kMsgUpdateAll, static_cast<WPARAM>(nameItem), 0);
    if (nameItem) SetFocus(GetDlgItem(dialog_, nameItem));
  }
  message.PostUpdateRequest();
  return 1;
}

// ---- the host-based core's save dialog ----

bool CDspInfo_SaveSettings_EditComboBox::SetFeature(const std::string& feature) {
  if (!CDspInfo_SelectText::SetFeature(feature)) return false;
  FillItems();
  text_.clear();
  return true;
}

// The identifier is the UTF-8 form of the name, while the display name keeps the original text.
// Without data the list comes back empty and the result is false.
bool CDspInfo_SaveSettings_EditComboBox::LoadOptions(std::vector<Item>& out) const {
  out.clear();
  if (!data_) return false;
  std::vector<std::u16string> names;
  CUICmd_Favorite(data_).GetUserFavorites(names);
  for (const auto& name : names) out.push_back(Item{WideToUtf8(name), name, kStateNormal});
  return true;
}

void CDspInfo_SaveSettings_EditComboBox::FillItems() {
  std::vector<Item> fresh;
  LoadOptions(fresh);
  items_ = std::move(fresh);
  // An index equal to the item count means that no item is selected.
  current_ = static_cast<unsigned>(items_.size());
}

// Rereads the favourites and reports whether names or their order changed. If they did, the
// selection is found again by text, since positions may shift: with A, B, C and the text C, the
// index goes from 2 to 1 once A is gone. Text that matches no item leaves nothing selected.
bool CDspInfo_SaveSettings_EditComboBox::RefreshItems() {
  std::vector<Item> fresh;
  LoadOptions(fresh);
  bool same = fresh.size() == items_.size();
  for (size_t i = 0; same && i < fresh.size(); ++i) same = fresh[i].displayName == items_[i].displayName;
  if (same) return false;
  items_ = std::move(fresh);
  current_ = static_cast<unsigned>(items_.size());
  for (unsigned i = 0; i < items_.size(); ++i)
    if (items_[i].displayName == text_) current_ = i;
  return true;
}

// Returns whether the selection moved, not whether it worked: picking the current item again still
// copies its name to text_ and stores it, yet gives false.
bool CDspInfo_SaveSettings_EditComboBox::SelectItem(CCstMessageCreator*, unsigned visibleIndex) {
  const unsigned index = VisibleToItemIndex(visibleIndex);
  if (index >= items_.size()) return false;
  const bool changed = index != current_;
  current_ = index;
  text_ = items_[index].displayName;
  StoreValue();
  return changed;
}

bool CEditComboBox_Favoriate_PCLKTW::Init(CToolTip* toolTip) {
  // An existing info object means the set-up has run; a second one would replace it.
  if (info_) return true;
  if (data_) data_->GetLayoutAttribute("String", libraries_);
  // Bound by the first refresh, which then fills the list.
  SetDspInfo(new CDspInfo_SaveSettings_EditComboBox(data_, nullptr));
  SetToolTip(toolTip);
  if (!IsAvailable()) {
    SetState(kStateHidden, nullptr);
    return false;
  }
  return true;
}

// Writes both copies of the text. OnEditKillFocus reads the one in info_ and Validate the one in
// the box, so a change to just one would let them judge different names.
void CEditComboBox_Favoriate_PCLKTW::PutText(const std::u16string& text) {
  if (info_) info_->SetText(text);
  SetText(text);
}

int CEditComboBox_Favoriate_PCLKTW::OnInit(CMsgInfo& message) {
  CComboBox::OnInit(message);
  SubclassEdit();
  std::u16string text = Setting(data_, "FavoriteCurrentSelName");
  // A default favourite's name is not offered as the name to save under; the box starts empty
  // instead.
  if (!text.empty() && CUICmd_Favorite(data_).IsDefaultFavorite(text)) text.clear();
  PutText(text);
  // The value follows the box, so that OK saves under the name shown.
  if (info_) info_->StoreValue();
  lastGood_ = text;
  return 1;
}

void CEditComboBox_Favoriate_PCLKTW::SetLimitText() { CEditComboBox_Favorite::SetLimitText(GetFeatureName()); }

void CEditComboBox_Favoriate_PCLKTW::Redraw(int flags, bool valueChanged) {
  if (window_ && info_ && (flags & (kChangedFeature | kChangedOptions))) {
    // CB_RESETCONTENT also clears the edit part. The text is put back below from info_, as flags
    // is nonzero whenever this branch runs.
    SendMessageW(window_, CB_RESETCONTENT, 0, 0);
    for (unsigned i = 0; i < info_->GetItemCount(); ++i) {
      const std::u16string& text = info_->GetItemDisplayName(i);
      SendMessageW(window_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
  }
  if (flags != 0 || valueChanged) {
    SetLimitText();
    SetText(info_ ? info_->GetText() : std::u16string());
  }
  ApplyState();
}

int CEditComboBox_Favoriate_PCLKTW::OnSelChange(CMsgInfo& message) {
  if (!window_ || !info_) return 0;
  const LRESULT position = SendMessageW(window_, CB_GETCURSEL, 0, 0);
  if (position < 0) return 0;
  // Has to be read before SelectItem, which overwrites the current index. The comparison below
  // uses it to accept a repeated pick of the same row, for which SelectItem returns false.
  const unsigned before = info_->GetCurrentIndex();
  CCstMessageCreator creator(data_, libraries_, dialog_);
  if (info_->SelectItem(&creator, static_cast<unsigned>(position)) ||
      info_->VisibleToItemIndex(static_cast<unsigned>(position)) == before) {
    lastGood_ = info_->GetText();
    info_->StoreValue();
  }
  message.PostUpdateRequest();
  return 1;
}

int CEditComboBox_Favoriate_PCLKTW::OnEditUpdate(CMsgInfo&) {
  std::u16string text;
  GetText(text);
  if (info_) info_->SetText(text);
  if (CheckInput(text)) PutText(text);
  return 1;
}

// Checks the text held in info_, which OnEditUpdate keeps up to date. An accepted name is stored
// and becomes lastGood_; a refused one is replaced by lastGood_ and the focus returns to the edit
// part. Empty text is neither stored nor refused here.
int CEditComboBox_Favoriate_PCLKTW::OnEditKillFocus(CMsgInfo& message) {
  if (busy_ || !info_ || !ShouldCheckOnKillFocus(&message)) return 1;
  const std::u16string text = info_->GetText();
  if (!text.empty()) {
    // Blanks alone are refused only on OK.
    if (!IsValidText(text, false)) {
      busy_ = true;
      CCstMessage_24(data_, libraries_, dialog_, GetFeatureName().c_str()).Show();
      busy_ = false;
      PutText(lastGood_);
      if (HWND edit = GetEditWindow()) SetFocus(edit);
    } else {
      if (info_->StoreValue()) message.PostUpdateRequest();
      lastGood_ = text;
    }
  }
  // Empties the undo buffer, so that Undo cannot bring back the text from before this check.
  if (HWND edit = GetEditWindow()) SendMessageW(edit, EM_EMPTYUNDOBUFFER, 0, 0);
  return 1;
}

bool CEditComboBox_Favoriate_PCLKTW::Validate(CMsgInfo&) {
  // When the owner forbids changes, the box is not in its normal state or there is no data, the
  // dialog goes on and nothing is stored.
  if ((owner_ && !owner_->MayChange()) || GetInfoState() != kStateNormal || !data_) return true;
  std::u16string text;
  GetText(text);
  CUICmd_Favorite store(data_);
  const std::string feature = GetFeatureName();
  const bool goodName = IsValidText(text, true) && !store.IsDefaultFavorite(text);
  if (!CheckFavoriteSaveName(data_, store, text, libraries_, dialog_)) {
    // A name that is invalid or belongs to a default favourite gives way to lastGood_. One refused
    // for another reason stays in the box for the user to edit.
    if (!goodName) PutText(lastGood_);
    if (window_) SetFocus(window_);
    return false;
  }
  // The name confirmed is the one saved, typed and left or not.
  PutText(text);
  info_->StoreValue();
  lastGood_ = text;
  return true;
}

// Loads the comment of the current favourite into "FavoriteCommentSave" before the base class
// initialises the box. A failed lookup stores an empty comment, so none is carried over from
// another favourite; with no current name the value stays as it is.
int CEditBox_CommentSave::OnInit(CMsgInfo& message) {
  const std::u16string current = Setting(data_, "FavoriteCurrentSelName");
  if (!current.empty() && data_) {
    std::u16string comment;
    if (!CUICmd_Favorite(data_).GetComment(current, comment)) comment.clear();
    data_->SetSettingW("FavoriteCommentSave", comment);
  }
  return CEditBoxSBCS::OnInit(message);
}

// ---- the catalogue ----

CCtrlBase* CreateFavoriteSaveControl(CCtrCreator& creator, const std::string& name, HWND dialog,
                                     const std::string& dialogName, void* dialogInfo) {
  CSystemUIInfo* owner = creator.GetOwner();
  IDataMgr* data = creator.GetDataMgr();
  if (dialogName == "DLG_D058_SaveSetting") {
    if (name == "CMB_D058_SaveSettingName") return new CEditComboBox_Favoriate_PCLKTW(owner, data, dialog, name);
    if (name == "EDT_D058_FavoriteCommentSave") return new CEditBox_CommentSave(owner, data, dialog, name);
    return nullptr;
  }
  if ((dialogName != "DLG_D018_SaveSetting" && dialogName != "DLG_D019_LoadSetting") || !dialogInfo) return nullptr;
  // The cast is unchecked, so for these two dialogs the caller must pass a CDspFavoriteInfo. The
  // controls receive pointers to its parts, so it has to outlive them.
  auto* info = static_cast<CDspFavoriteInfo*>(dialogInfo);
  CFavoriteRegInfo* reg = &info->RegInfo();
  CFavoriteUIInfo* ui = &info->UIInfo();
  if (name == "CMB_D018_SaveSettingName") return new CEditComboBox_Favorite_PS(owner, data, dialog, name, reg, ui);
  if (name == "CMB_D019_LoadSettingName") return new CComboBox_Favorite_PS(owner, data, dialog, name, reg, ui);
  if (name == "BTN_D018_SaveSetting") return new CButton_FavoriteOk_PS(owner, data, dialog, name, dialogName, 0);
  if (name == "BTN_D018_DeleteSetting" || name == "BTN_D019_DeleteSetting")
    return new CButton_DeleteSetting(owner, data, dialog, name, dialogName, reg, ui);
  return nullptr;
}

}  // namespace Qvpf
