/*
 * Keeps a list box and two edit boxes in step through one CFavoriteDataCache, which they share by
 * plain pointer and which must outlive them. A choice in the list moves the cache's current index
 * and posts an update, and the LoadValue functions take name and comment from whichever entry is
 * then selected. A name goes back into its entry only after a range and clash check, on leaving
 * the box or on validation; a comment goes back with StoreValue. Nothing here saves the entries to
 * the store.
 */
#include "FavoriteListControls.h"

#include <algorithm>
#include <cstdlib>

#include "CtrCreator.h"
#include "FavoriteCache.h"
#include "LayoutQuery.h"
#include "ToolTip.h"
#include "constraints/CstMessages.h"

namespace Qvpf {
namespace {

constexpr int kFavoriteIcon = 20642;
constexpr WORD kFavoriteIconGroup = 20503;

bool InModel(IDataMgr* data, const std::string& feature) {
  std::vector<std::string> features;
  return data && !feature.empty() && SUCCEEDED(data->EnumFeatures(features)) &&
         std::find(features.begin(), features.end(), feature) != features.end();
}

}  // namespace

// ---- the list ----

bool CDspInfo_SelectFavoriteList::SetFeature(const std::string& feature) {
  if (!CDspInfo::SetFeature(feature)) return false;
  ClearItems();
  FillItems();
  return true;
}

void CDspInfo_SelectFavoriteList::FillItems() {
  if (!cache_) return;
  // Entries go in unfiltered and in the cache's order, so an item index is also an entry index;
  // RefreshItems, OnSelChange and DrawStateIcon rely on that.
  for (const auto& entry : cache_->Entries()) AddItem({}, entry->currentName, kStateNormal);
}

bool CDspInfo_SelectFavoriteList::RefreshItems() {
  if (!cache_) return false;
  const auto& entries = cache_->Entries();
  bool same = entries.size() == items_.size();
  for (size_t i = 0; same && i < entries.size(); ++i) same = entries[i]->currentName == items_[i].displayName;
  if (same) return false;
  // The old index is put back after the refill even if the list has become shorter. LoadValue
  // settles it: with three entries left, a kept 3 gives way to the cache's current index, or to 0
  // if that is out of range too.
  const unsigned keep = current_;
  ClearItems();
  FillItems();
  current_ = keep;
  return true;
}

bool CDspInfo_SelectFavoriteList::LoadValue() {
  if (!cache_) return false;
  const unsigned wanted = cache_->Current() < items_.size() ? cache_->Current() : 0;
  if (wanted == current_) return false;
  current_ = wanted;
  return true;
}

bool CDspInfo_SelectFavoriteList::SelectItem(CCstMessageCreator*, unsigned visibleIndex) {
  const unsigned index = VisibleToItemIndex(visibleIndex);
  if (index >= items_.size() || index == current_) return false;
  current_ = index;
  return true;
}

bool CListBox_FavoriteList::Init(CToolTip* toolTip) {
  if (info_) return true;
  std::string feature;
  LayoutFeature(data_, name_, feature);
  // The feature is bound by the first refresh, which fills the list.
  SetDspInfo(new CDspInfo_SelectFavoriteList(data_, nullptr, cache_));
  if (toolTip) toolTip->AddToolCallback(window_);
  if (!InModel(data_, feature)) {
    SetState(kStateHidden, nullptr);
    return false;
  }
  return true;
}

int CListBox_FavoriteList::OnSelChange(CMsgInfo& message) {
  if (!window_ || !info_ || !cache_) return 0;
  const LRESULT row = SendMessageW(window_, LB_GETCURSEL, 0, 0);
  // LB_GETCURSEL gives -1 when no row is selected, which the casts below would turn into a huge
  // index.
  if (row < 0) return 0;
  std::u16string libraries = StringLibraries(data_);
  CCstMessageCreator creator(data_, libraries, dialog_);
  info_->SelectItem(&creator, static_cast<unsigned>(row));
  // The cache moves before the update is posted, so a refresh that follows finds the new entry
  // selected.
  cache_->SetCurrent(static_cast<DWORD>(row));
  message.PostUpdateRequest();
  return 1;
}

void CListBox_FavoriteList::Redraw(int flags, bool valueChanged) {
  CListBox::Redraw(flags, valueChanged);
  if (!window_) return;
  InvalidateRect(window_, nullptr, TRUE);
  UpdateWindow(window_);
  if (flags != 0 || valueChanged) UpdateScrollBar();
}

void CListBox_FavoriteList::UpdateScrollBar() {
  if (GetListBoxInfo(window_) < 1) return;
  if (rowHeight_ <= 0) {
    HDC dc = GetDC(window_);
    if (!dc) return;
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(window_, WM_GETFONT, 0, 0)));
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    // Takes 3 off the font's height and scales by the screen's dpi: a height of 16 gives 13 at 96
    // dpi and 16 at 120. The result is kept for later calls, and a value of 0 or less ends the
    // call before the division below.
    rowHeight_ = MulDiv(metrics.tmHeight - 3, GetDeviceCaps(dc, LOGPIXELSY), 96);
    if (old) SelectObject(dc, old);
    ReleaseDC(window_, dc);
    if (rowHeight_ <= 0) return;
  }
  RECT client{};
  GetClientRect(window_, &client);
  const LRESULT count = SendMessageW(window_, LB_GETCOUNT, 0, 0);
  // Only whole rows count: a client height of 100 with rows of 13 holds 7, so the bar comes with
  // the eighth entry.
  const bool needed = count > (client.bottom - client.top) / rowHeight_;
  const bool shown = (GetWindowLongW(window_, GWL_STYLE) & WS_VSCROLL) != 0;
  if (needed == shown) return;
  ShowScrollBar(window_, SB_VERT, needed);
  InvalidateRect(window_, nullptr, TRUE);
  UpdateWindow(window_);
}

void CListBox_FavoriteList::DrawStateIcon(DRAWITEMSTRUCT& item) {
  // An empty list box may ask for item -1; as an unsigned number it fails the size check.
  if (!cache_ || !data_ || item.itemID >= cache_->Entries().size()) return;
  int icon = kFavoriteIcon;
  const std::u16string& name = cache_->Entries()[item.itemID]->currentName;
  std::string key;
  if (cache_->Store().IsDefaultFavorite(name) && cache_->Store().GetDefaultEntryKey(name, key)) {
    // "*Bitmap:" comes as its library and the number.
    std::vector<std::string> bitmap;
    // Two parts give the number second, one part is the number itself. If the lookup fails or
    // comes back empty, the general icon stays.
    if (SUCCEEDED(data_->GetOptionAttributeList("FavoriteDefaultList", key, "*Bitmap:", bitmap)) && !bitmap.empty())
      icon = std::atoi((bitmap.size() >= 2 ? bitmap[1] : bitmap[0]).c_str());
  }
  std::u16string libraries;
  data_->GetLayoutAttribute("Layout", libraries);
  HMODULE module = data_->GetModule(libraries, kFavoriteIconGroup, RT_GROUP_ICON, 0);
  const int width = GetSystemMetrics(SM_CXSMICON), height = GetSystemMetrics(SM_CYSMICON);
  // LR_SHARED leaves the handle to the system, so it is not destroyed after drawing.
  HICON handle = module ? static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(icon), IMAGE_ICON, width, height,
                                                        LR_SHARED))
                        : nullptr;
  if (!handle) return;
  // The small size: the name starts right of it, and a row is no taller.
  DrawIconEx(item.hDC, item.rcItem.left, item.rcItem.top, handle, width, height, 0, nullptr, DI_NORMAL);
}

void CListBox_FavoriteList::DrawItemText(DRAWITEMSTRUCT& item) {
  if (!info_) return;
  SetBkMode(item.hDC, TRANSPARENT);
  const std::u16string& text = info_->GetItemDisplayName(OptionOfPosition(item.itemID));
  RECT rect = item.rcItem;
  rect.left = GetSystemMetrics(SM_CXSMICON) + 1;
  // Without DT_NOPREFIX an ampersand in a name would vanish and underline the next letter.
  DrawTextW(item.hDC, text.c_str(), static_cast<int>(text.size()), &rect, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
}

// ---- the boxes ----

bool CDspInfo_FavoriteNameEdit::LoadValue() {
  FavoriteEntry* e = cache_ ? cache_->Selected() : nullptr;
  if (!e) return false;
  // Set before the comparison, so the setting follows the selected name even when the box already
  // shows it.
  if (data_) data_->SetSettingW("FavoriteNameEdit", e->currentName);
  if (text_ == e->currentName) return false;
  text_ = e->currentName;
  return true;
}

bool CDspInfo_FavoriteCommentEdit::LoadValue() {
  FavoriteEntry* e = cache_ ? cache_->Selected() : nullptr;
  if (!e || text_ == e->comment) return false;
  text_ = e->comment;
  return true;
}

bool CDspInfo_FavoriteCommentEdit::StoreValue() {
  if (!CDspInfo_Text::StoreValue()) return false;
  if (FavoriteEntry* e = cache_ ? cache_->Selected() : nullptr) e->comment = text_;
  return true;
}

CDspInfo* CEditBox_SettingName::MakeDspInfo(const std::string&, ICstHandler* handler) {
  return new CDspInfo_FavoriteNameEdit(data_, handler, cache_);
}

CDspInfo* CEditBox_CommentEdit::MakeDspInfo(const std::string&, ICstHandler* handler) {
  return new CDspInfo_FavoriteCommentEdit(data_, handler, cache_);
}

int CEditBox_FavoriteBase::ApplyEditText(CMsgInfo&) {
  std::u16string text;
  GetText(text);
  if (TruncateText(text)) {
    SetDlgItemTextW(dialog_, itemId_, text.c_str());
    SendDlgItemMessageW(dialog_, itemId_, EM_SETSEL, 0, -1);
  }
  if (info_ && text != info_->GetText()) info_->SetText(text);
  return 1;
}

bool CEditBox_SettingName::IsInRange(const std::u16string& text) {
  return CEditBoxMBCS::IsInRange(text) && (text.empty() || !IsAllBlank(text));
}

bool CEditBox_SettingName::NamesAnother(const std::u16string& text) {
  // The selected entry's own name is no clash, so leaving the box unchanged passes.
  return cache_ && cache_->HasName(text) && cache_->IndexOf(text) != cache_->Current();
}

void CEditBox_SettingName::ShowClash(const std::u16string& text) {
  // The message box takes the focus and so makes the edit box lose it; the flag marks that time,
  // up to the return of the focus.
  showingMessage_ = true;
  CCstMessage_57(data_, StringLibraries(data_), dialog_, "Favorites", text).Show();
  if (window_) SetFocus(window_);
  showingMessage_ = false;
}

int CEditBox_SettingName::OnKillFocus(CMsgInfo& message) {
  if (!ShouldCheckOnKillFocus(&message) || !cache_) return 1;
  FavoriteEntry* e = cache_->Selected();
  if (!e) return 1;
  std::u16string text;
  GetText(text);
  // A name out of range is replaced by the entry's present one before the message appears, whereas
  // a clashing name stays in the box to be corrected. Only a changed name that passes both checks
  // renames the entry and posts an update.
  if (!IsInRange(text)) {
    SetText(e->currentName);
    showingMessage_ = true;
    ShowMessage();
    if (window_) SetFocus(window_);
    showingMessage_ = false;
  } else if (NamesAnother(text)) {
    ShowClash(text);
  } else if (text != e->currentName) {
    e->currentName = text;
    lastGood_ = text;
    message.PostUpdateRequest();
  }
  return 1;
}

bool CEditBox_SettingName::Validate(CMsgInfo& message) {
  if (!info_ || info_->GetState() != kStateNormal || !cache_) return true;
  std::u16string text;
  GetText(text);
  if (IsInRange(text) && !NamesAnother(text)) {
    // OK pressed straight from the box keeps the name typed.
    if (FavoriteEntry* e = cache_->Selected()) e->currentName = text;
    return true;
  }
  if (IsInRange(text)) {
    ShowClash(text);
    return false;
  }
  FavoriteEntry* e = cache_->Selected();
  // Taken afresh from the selected entry, since lastGood_ may still hold the name of one selected
  // earlier.
  if (e) lastGood_ = e->currentName;
  return ValidateText(message, lastGood_);
}

int CEditBox_CommentEdit::OnKillFocus(CMsgInfo& message) {
  if (FavoriteEntry* e = cache_ ? cache_->Selected() : nullptr) lastGood_ = e->comment;
  return CEditBoxMBCS::OnKillFocus(message);
}

CCtrlBase* CreateFavoriteListControl(CCtrCreator& creator, const std::string& name, HWND dialog,
                                     const std::string& dialogName, void* dialogInfo) {
  if (dialogName != "DLG_D048_EditSetting" || !dialogInfo) return nullptr;
  // The void pointer is cast unchecked, so whoever opens this dialog has to pass a
  // CFavoriteDataCache.
  auto* cache = static_cast<CFavoriteDataCache*>(dialogInfo);
  CSystemUIInfo* owner = creator.GetOwner();
  IDataMgr* data = creator.GetDataMgr();
  if (name == "LST_D048_FavoriteList") return new CListBox_FavoriteList(owner, data, dialog, name, cache);
  if (name == "EDT_D048_FavoriteNameEdit") return new CEditBox_SettingName(owner, data, dialog, name, cache);
  if (name == "EDT_D048_FavoriteCommentEdit") return new CEditBox_CommentEdit(owner, data, dialog, name, cache);
  return nullptr;
}

}  // namespace Qvpf
