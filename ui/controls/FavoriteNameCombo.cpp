/*
 * Keeps a combo box of stored favourites in step with the printer settings: it lists their names
 * in store order and applies, marks and paints the chosen one. The setting FavoriteCurrentSelName
 * ties the parts together: LoadValue turns it into an index, the changed marker compares live
 * settings with the favourite it names, and the tooltip shows that favourite's comment. A
 * selection first runs through ApplyFavorite, and only then is the name stored and an update
 * requested. Update has to load the value before it computes the marker, because LoadValue may
 * fill in an empty name, and GetEditText reads the resulting flag while painting.
 */
#include "FavoriteNameCombo.h"

#include <algorithm>
#include <set>
#include <vector>

#include "LayoutQuery.h"
#include "ToolTip.h"
#include "PaperOutputControls.h"
#include "SettingChecks.h"
#include "constraints/CstMessages.h"
#include "constraints/CstResults.h"
#include "model/SettingTests.h"
#include "storage/CurrentUserRegAccess.h"
#include "util/StringUtil.h"

namespace Qvpf {

// Names are compared whole and case-sensitively. The size is repeated in the header's declaration,
// so both change together; a size larger than the list would leave null entries for the comparison
// to read.
const char* const kFavoriteChangeSkipList[19] = {
    "FavoriteCurrentSelName", "OutputBin",         "PJLOutputBin",          "DocPropFileName",
    "SelectedOutputFormCRC",  "SelectedFormName",  "SelectedFormType",      "ICMMethod",
    "PrinterPreference",      "MixPageSize_RM",    "ResConversionThreshold", "FontThreshold",
    "DefaultSource",          "SelectedLocalFormWidth", "SelectedLocalFormLength", "Resolution",
    "TTOption",               "ColorMode",         "DeviceCollate"};

namespace {

constexpr WORD kUserFavoriteIcon = 20642;
// Only helps GetModule find the module that holds the icons; the icon drawn has the id from
// GetIconId.
constexpr WORD kLayoutIconProbe = 20503;
constexpr UINT kChangedMarker = 20627;
constexpr UINT kDefaultHeaderFooterFont = 20540;

// An empty result means either no data manager or no current favourite; callers cannot tell the
// two apart.
std::u16string FavCurrentName(IDataMgr* data) {
  std::u16string name;
  if (data) data->GetSettingW("FavoriteCurrentSelName", name);
  return name;
}

bool FavIsSkipped(const std::string& feature) {
  return std::find_if(std::begin(kFavoriteChangeSkipList), std::end(kFavoriteChangeSkipList),
                      [&](const char* skip) { return feature == skip; }) != std::end(kFavoriteChangeSkipList);
}

}  // namespace

// ---- display information ----

void CDspInfo_SelectFavoriteName::PrependFavorites() {
  CUICmd_Favorite store(data_);
  std::vector<std::u16string> names;
  store.GetOrderedNames(names);
  std::vector<Item> favorites;
  for (const auto& name : names) favorites.push_back(Item{std::string(), name, kStateNormal});
  // Goes in as one block at the front, so the favourites keep store order and entries already
  // present move behind them. Nothing is removed here, which is why UpdateOptions clears the list
  // first.
  items_.insert(items_.begin(), favorites.begin(), favorites.end());
}

bool CDspInfo_SelectFavoriteName::UpdateOptions() {
  CUICmd_Favorite store(data_);
  std::vector<std::u16string> names;
  store.GetOrderedNames(names);
  // The lists match only with equal length and equal names at each position, so a mere change of
  // order also rebuilds the list.
  bool same = names.size() == items_.size();
  for (size_t i = 0; same && i < names.size(); ++i) same = names[i] == items_[i].displayName;
  if (same) return false;
  ClearItems();
  PrependFavorites();
  return true;
}

bool CDspInfo_SelectFavoriteName::LoadValue() {
  std::u16string current = FavCurrentName(data_);
  // With no current favourite, the display name of the default option is taken and written back,
  // so the marker and the tooltip, which read the setting afterwards, work with the same name.
  if (current.empty() && data_) {
    std::string entry;
    if (FeatureAttribute(data_, "FavoriteDefaultList", "DefaultOption", entry)) {
      data_->GetOptionDisplayName("FavoriteDefaultList", entry, current);
      data_->SetSettingW("FavoriteCurrentSelName", current);
    }
  }
  // A name that is not in the list falls back to the first entry, while the setting keeps the
  // unknown name. With entries A, B, C and the name B, the index becomes 1, and the result is true
  // only if it was not 1 before.
  unsigned index = 0;
  for (unsigned i = 0; i < items_.size(); ++i)
    if (items_[i].displayName == current) {
      index = i;
      break;
    }
  if (index == current_) return false;
  current_ = index;
  return true;
}

// ---- one stored favourite ----

bool CFavoriteFromReg::GetValue(const std::string& feature, std::u16string& value) {
  CUICmd_Favorite store(data_);
  bool usedDefault = false;
  if (store.GetFavoriteValue(name_, feature, value, usedDefault)) return true;
  // Clears whatever the lookup left behind, so a caller that ignores the result sees an empty
  // value.
  value.clear();
  return false;
}

bool CFavoriteFromReg::DeleteValue(const std::string& feature) {
  if (!data_) return false;
  CUICmd_Favorite store(data_);
  // The favourite's subkey is its name as hex text, below the favourites key of this printer.
  const std::u16string key = store.GetFavoriteKeyPath(data_->GetPrinterHandle()) + u"\\" + WideToHexString(name_);
  return CCurrentUserRegAccess(key).DeleteValue(Utf8ToWide(feature));
}

// ---- the box ----

bool CComboBox_SelectFavoriteName::Init(CToolTip* toolTip) {
  // A repeated call keeps the display information and tooltip that are already in place.
  if (HasDspInfo()) return true;
  SetDspInfo(new CDspInfo_SelectFavoriteName(data_, data_ ? data_->GetCstHandler() : nullptr));
  CComboBox::SetToolTip(toolTip);
  if (!IsAvailable()) {
    SetState(kStateHidden, nullptr);
    return false;
  }
  return true;
}

void CComboBox_SelectFavoriteName::UpdateChangedMarker() {
  if (!data_) return;
  // The flag starts as False, and the first real difference sets it to True and ends the loop.
  data_->SetValue("IsFavoriteChanged", "False");
  const std::u16string current = FavCurrentName(data_);
  const FeatureList features = store_.GetFeatureList();
  const bool pcl = IsSettingEqual(data_, "PDLKind", "PCL");
  for (const std::string& feature : features) {
    if (FavIsSkipped(feature) || (pcl && feature == "WarningDisplaying")) continue;
    std::u16string now, stored;
    data_->GetSettingW(feature, now);
    bool usedDefault = false;
    // The result is not consulted: the text in stored is compared whether or not the favourite
    // holds the feature.
    store_.GetFavoriteValue(current, feature, stored, usedDefault);
    if (now == stored) continue;
    // An empty stored font stands for the default one. If the default string is Arial, a current
    // Arial is no change, but Courier is.
    if (feature == "HFFont" && stored.empty()) {
      std::u16string defaultFont;
      data_->LoadString(kDefaultHeaderFooterFont, defaultFont);
      if (now == defaultFont) continue;
    }
    data_->SetValue("IsFavoriteChanged", "True");
    return;
  }
}

int CComboBox_SelectFavoriteName::Update(CMsgInfo&) {
  const int flags = RefreshInfo();
  const bool valueChanged = info_ && info_->LoadValue();
  UpdateChangedMarker();
  // The marker can change while the selected index stays the same, so the window is invalidated on
  // each update and not only when valueChanged is true.
  if (window_) RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_NOFRAME);
  Redraw(flags, valueChanged);
  UpdateToolTipText();
  return 0;
}

void CComboBox_SelectFavoriteName::ApplyFavorite(const std::u16string& name) {
  if (!data_ || !store_.ExistsInRegistry(name)) return;
  FeatureList features = store_.GetFeatureList();
  // Works on a copy, so the store's own list stays complete for the lookup further down. Header
  // and footer values are left to AddHeaderFooterSolutions.
  store_.RemoveHeaderFooterFeatures(features);
  // A core feature that one of the driver's own maps onto follows it; its
  // description default is not the printer's (a grey printer's colour mode).
  std::set<std::string> following;
  for (const std::string& feature : features) {
    std::vector<std::string> map;
    if (SUCCEEDED(data_->GetFeatureAttributeList(feature, "*GPDKeywordMap:", map)) && !map.empty() &&
        map[0] != feature)
      following.insert(map[0]);
  }
  bool allApplied = true;
  for (const std::string& feature : features) {
    std::u16string value;
    bool usedDefault = false;
    // A favourite leaves out what equals its default when it is saved, so a
    // value it does not hold is the default and is applied too: otherwise
    // whatever was changed since would stay.
    const bool held = store_.GetFavoriteValue(name, feature, value, usedDefault);
    // Only a missing value is skipped here; a core feature that the favourite does hold is still
    // applied.
    if (!held && following.count(feature)) continue;
    if (IsChangeAllowedByCustomization(data_, feature, WideToUtf8(value)))
      data_->SetSettingW(feature, value);
    else if (held)
      allApplied = false;
  }
  // The settings above were written one by one, so the rules for the current resolution run now,
  // before the opening rules see the result.
  std::string resolution;
  if (SUCCEEDED(data_->GetValue("DriverResolution", resolution))) {
    CFinalSolutionsInfo solutions;
    data_->EvaluateSettingChange(nullptr, 0, "DriverResolution", resolution, solutions);
    for (const CstEntry& pair : solutions.GetSolutions()) data_->SetValue(pair.feature, pair.option);
  }
  CFinalSolutionsInfo opening;
  data_->EvaluateSettingChange(nullptr, 0, "DocProp", "OPEN", opening);
  CFavoriteFromReg source(name, data_);
  FeatureList forget;
  bool ask = false;
  store_.AddHeaderFooterSolutions(source, opening, forget, ask);
  const FeatureList& stored = store_.GetFeatureList();
  // The adjustments take effect before any question is put. A question is needed only if one of
  // them touches a feature that favourites store, or if the header and footer step asked for it.
  for (const CstEntry& pair : opening.GetSolutions()) {
    data_->SetValue(pair.feature, pair.option);
    if (std::find(stored.begin(), stored.end(), pair.feature) != stored.end()) ask = true;
  }
  const std::u16string libraries = StringLibraries(data_);
  // A refused stored value is reported instead of the question, so the favourite itself stays
  // unaltered on this path.
  if (!allApplied) {
    CCstMessage_112 message(data_, libraries, dialog_);
    message.Show();
    return;
  }
  if (!ask) return;
  const std::string feature = GetFeatureName();
  // For a default favourite the answer is not used and nothing is written back.
  if (store_.IsDefaultFavorite(name)) {
    CCstMessage_60 message(data_, libraries, dialog_, feature.c_str(), name);
    message.ConfirmSolutions(opening.GetSolutions());
    return;
  }
  CCstMessage_59 message(data_, libraries, dialog_, feature.c_str(), name);
  // Cancelling protects only the stored favourite. With A5 stored and a rule that gives A3, the
  // live setting is A3 either way, and the favourite becomes A3 only on confirmation.
  if (!message.ConfirmSolutions(opening.GetSolutions())) return;
  // Deleting comes first, so a feature that is in both lists ends up with its new value.
  for (const std::string& f : forget) source.DeleteValue(f);
  for (const CstEntry& pair : opening.GetSolutions()) {
    if (pair.feature == "DocProp") continue;
    const std::u16string value = Utf8ToWide(pair.option);
    if (pair.feature == "PaperSize")
      store_.SetPaperSizeValue(name, pair.feature, value);
    else
      store_.SetValue(name, pair.feature, value);
  }
}

int CComboBox_SelectFavoriteName::OnSelChange(CMsgInfo& message) {
  if (!window_ || !info_ || !data_) return 0;
  const LRESULT position = SendMessageW(window_, CB_GETCURSEL, 0, 0);
  // CB_GETCURSEL gives CB_ERR, which is -1, when no row is selected.
  if (position < 0) return 0;
  const std::u16string name = info_->GetItemDisplayName(info_->VisibleToItemIndex(static_cast<unsigned>(position)));
  ApplyFavorite(name);
  // The name is stored whatever ApplyFavorite did, even after a cancelled question.
  data_->SetSettingW("FavoriteCurrentSelName", name);
  message.PostUpdateRequest();
  return 1;
}

// Returns 0 when a default favourite has no usable bitmap entry, and DrawItemIcons then draws
// nothing.
WORD CComboBox_SelectFavoriteName::GetIconId(const std::u16string& name) {
  if (!store_.IsDefaultFavorite(name)) return kUserFavoriteIcon;
  std::string key;
  std::vector<std::string> bitmap;
  if (!store_.GetDefaultEntryKey(name, key) || !data_ ||
      FAILED(data_->GetOptionAttributeList("FavoriteDefaultList", key, "*Bitmap:", bitmap)) || bitmap.empty())
    return 0;
  // "*Bitmap:" names its library first when it has two values.
  return static_cast<WORD>(CDspInfo::ParseNumber(bitmap.size() >= 2 ? bitmap[1] : bitmap[0]));
}

void CComboBox_SelectFavoriteName::DrawItemIcons(DRAWITEMSTRUCT& item) {
  if (!info_ || !data_) return;
  const std::u16string name =
      MakeDisplayText(info_->GetItemDisplayName(info_->VisibleToItemIndex(static_cast<unsigned>(item.itemID))));
  const WORD id = GetIconId(name);
  if (id == 0) return;
  std::u16string layout;
  data_->GetLayoutAttribute("Layout", layout);
  HMODULE module = nullptr;
  try {
    module = data_->GetModule(layout, kLayoutIconProbe, RT_GROUP_ICON, 0);
  } catch (const std::exception&) {
    // Without a module the row simply has no icon; the exception must not leave the paint handler.
    module = nullptr;
  }
  const int width = GetSystemMetrics(SM_CXSMICON), height = GetSystemMetrics(SM_CYSMICON);
  HICON icon = module ? static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(id), IMAGE_ICON, width, height, 0))
                      : nullptr;
  if (!icon) return;
  // The small size: the name starts right of it, and a row is no taller.
  DrawIconEx(item.hDC, item.rcItem.left, item.rcItem.top, icon, width, height, 0, nullptr, DI_NORMAL);
  // The icon was loaded without LR_SHARED, so it belongs to this method and would leak on each
  // paint.
  DestroyIcon(icon);
}

std::u16string CComboBox_SelectFavoriteName::GetEditText() {
  std::u16string text =
      info_ ? MakeDisplayText(info_->GetItemDisplayName(info_->GetCurrentIndex())) : std::u16string();
  if (IsSettingEqual(data_, "IsFavoriteChanged", "True")) {
    std::u16string marker;
    if (data_) data_->LoadString(kChangedMarker, marker);
    // The marker goes in front before the cut, so a long name loses its end and not the marker. An
    // unmarked name is not cut.
    text = marker + text;
    LimitToMaxLength(text);
  }
  return text;
}

void CComboBox_SelectFavoriteName::DrawItemText(DRAWITEMSTRUCT& item) {
  if (!info_) return;
  std::u16string text;
  // The closed box shows the current favourite with its marker; rows of the open list show plain
  // names.
  if (item.itemState & ODS_COMBOBOXEDIT)
    text = GetEditText();
  else
    text = MakeDisplayText(info_->GetItemDisplayName(info_->VisibleToItemIndex(static_cast<unsigned>(item.itemID))));
  SetBkMode(item.hDC, TRANSPARENT);
  // SetTextLeft gets a copy, so the caller's rectangle is not moved.
  DRAWITEMSTRUCT copy = item;
  SetTextLeft(copy);
  DrawTextW(copy.hDC, text.c_str(), static_cast<int>(text.size()), &copy.rcItem,
            DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
}

// The limit counts bytes in the ANSI code page, not characters. A missing or negative limit leaves
// the text as it is.
void CComboBox_SelectFavoriteName::LimitToMaxLength(std::u16string& text) {
  std::string limitText;
  if (!FeatureAttribute(data_, "FavoriteCurrentSelName", "*MaxLength:", limitText)) return;
  const int limit = CDspInfo::ParseNumber(limitText);
  if (limit < 0 || text.empty()) return;
  const int size = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  if (size <= limit) return;
  std::string narrow(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), narrow.data(), size, nullptr, nullptr);
  // Whole characters only: a lead byte and its trail byte stay together.
  size_t keep = 0;
  // With a limit of 5 in code page 932, an asterisk, A and two double-byte characters take 6
  // bytes; keep goes 1, 2, 4 and stops, because the next step would reach 6.
  while (keep < narrow.size()) {
    const size_t step = IsDBCSLeadByte(static_cast<BYTE>(narrow[keep])) && keep + 1 < narrow.size() ? 2 : 1;
    if (keep + step > static_cast<size_t>(limit)) break;
    keep += step;
  }
  // If keep is 0 the conversion returns 0, and the text becomes empty.
  const int wide = MultiByteToWideChar(CP_ACP, 0, narrow.data(), static_cast<int>(keep), nullptr, 0);
  std::u16string cut(static_cast<size_t>(std::max(wide, 0)), u'\0');
  if (wide > 0) MultiByteToWideChar(CP_ACP, 0, narrow.data(), static_cast<int>(keep), cut.data(), wide);
  text = cut;
}

void CComboBox_SelectFavoriteName::UpdateToolTipText() {
  if (!toolTip_) return;
  // Cleared first so that a favourite without a comment does not show the previous one's.
  toolText_.clear();
  store_.GetComment(FavCurrentName(data_), toolText_);
  toolTip_->UpdateToolText(window_, toolText_.c_str());
}

void CComboBox_SelectFavoriteName::RegisterToolTipText() {
  if (!toolTip_) return;
  toolText_.clear();
  store_.GetComment(FavCurrentName(data_), toolText_);
  toolTip_->AddToolText(window_, toolText_.c_str());
}

}  // namespace Qvpf
