/*
 * Holds what a control shows for one feature: its name, its constraint state and, depending on the
 * kind, a list of options, a number or a text. Create picks the kind from the feature's options
 * and attributes; SetFeature or Refresh then binds the feature. LoadValue and StoreValue move the
 * value between the object and the data manager, while SelectItem and ChangeValue pass a user's
 * change on together with the constraint source. Most update methods return whether something
 * changed, so false can mean either no difference or nothing to work on.
 */
#include "DspInfo.h"

#include <cctype>

#include "LayoutQuery.h"
#include "constraints/Constraint.h"
#include "constraints/CstResults.h"
#include "constraints/ICstHandler.h"
#include "devmode/Customize.h"

namespace Qvpf {

namespace {

bool HasOptions(IDataMgr* data, const std::string& feature) {
  std::vector<std::string> options;
  // A failed enumeration and an empty list both count as having no options.
  return !feature.empty() && SUCCEEDED(data->EnumOptions(feature, options, 0)) && !options.empty();
}

bool WarningsShown(IDataMgr* data) {
  std::string value;
  return SUCCEEDED(data->GetValue("WarningDisplaying", value)) && value == "Show";
}

int TextLength(const std::string& text) { return static_cast<int>(text.size()); }

}  // namespace

// Options are tested first, so a feature with options and "*MaxLength:" becomes a select with free
// text, and one with options alone a plain select. Without options "*MaxValue:" wins over
// "*MaxLength:". The caller owns the object, which is not yet bound to the feature.
CDspInfo* CDspInfo::Create(IDataMgr* data, const std::string& feature, ICstHandler* handler) {
  std::string value;
  auto has = [&](const char* keyword) { return FeatureAttribute(data, feature, keyword, value); };
  if (data && HasOptions(data, feature)) {
    if (has("*MaxLength:")) return new CDspInfo_SelectText(data, handler);
    return new CDspInfo_Select(data, handler);
  }
  if (data && has("*MaxValue:")) return new CDspInfo_Value(data, handler);
  if (data && has("*MaxLength:")) return new CDspInfo_Text(data, handler);
  return new CDspInfo(data, handler);
}

// Reads leading blanks, one sign and then digits up to the first other character: " -12mm" gives
// -12, and text without digits gives 0.
int CDspInfo::ParseNumber(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    value = value * 10 + (text[i] - '0');
    // Held one above the largest int so that further digits cannot overflow. "-9999999999" ends at
    // -2147483648, while the positive form is cut to 2147483647 below.
    if (value > 0x7FFFFFFFLL) value = 0x80000000LL;  // saturate; the sign decides below
  }
  if (negative) value = -value;
  if (value > 0x7FFFFFFFLL) value = 0x7FFFFFFFLL;
  return static_cast<int>(value);
}

bool CDspInfo::FirstAttribute(const std::string& keyword, std::string& value) const {
  return FeatureAttribute(data_, feature_, keyword, value);
}

ICstHandler* CDspInfo::GetConstraintSource() const {
  // A handler given at creation takes precedence over the data manager's own.
  if (handler_) return handler_;
  return data_ ? data_->GetCstHandler() : nullptr;
}

bool CDspInfo::SetFeature(const std::string& feature) {
  if (feature == feature_) return false;
  feature_ = feature;
  displayName_.clear();
  if (data_ && !feature.empty() && !data_->GetFeatureDisplayName(feature, displayName_)) displayName_.clear();
  // The state belonged to the previous feature; UpdateState has to run before it is meaningful
  // again.
  state_ = kStateNormal;
  return true;
}

bool CDspInfo::UpdateState() {
  ICstHandler* source = GetConstraintSource();
  if (!source || feature_.empty()) return false;
  int before = state_;
  switch (source->GetFeatureAction(feature_)) {
    case kActionNormal:
    case kActionShow:
      state_ = kStateNormal;
      break;
    case kActionChecked:
      state_ = kStateChecked;
      break;
    case kActionDimout:
      state_ = kStateDimmed;
      break;
    case kActionHide:
      state_ = kStateHidden;
      break;
    // An action not listed leaves the state as it was.
    default:
      break;
  }
  return state_ != before;
}

bool CDspInfo::Refresh(const std::string& feature) {
  // Three separate calls, because chaining them with || would skip the later updates as soon as
  // one reports a change. Binding comes first, since the other two work on the bound feature and
  // its options.
  bool bound = SetFeature(feature);
  bool state = UpdateState();
  bool options = UpdateOptions();
  return bound || state || options;
}

bool CDspInfo::ChangeValue(CCstMessageCreator*, int) { return false; }
bool CDspInfo::SelectItem(CCstMessageCreator*, unsigned) { return false; }

// ---- options ----

bool CDspInfo_Select::SetFeature(const std::string& feature) {
  bool changed = CDspInfo::SetFeature(feature);
  // For an unchanged feature the options are read again unless "NeedOptionUpdate" is present and
  // its first byte is 0.
  if (!changed && data_ && !feature_.empty()) {
    DWORD type = 0, size = 0;
    PBYTE value = nullptr;
    if (SUCCEEDED(data_->GetFeatureAttribute(feature_.c_str(), "NeedOptionUpdate", &type, &value, &size)) && value &&
        size > 0 && value[0] == 0)
      return false;
  }
  bool reloaded = ReloadOptions();
  return changed || reloaded;
}

bool CDspInfo_Select::LoadOptions(std::vector<Item>& out) const {
  std::vector<std::string> options;
  if (!data_ || feature_.empty() || FAILED(data_->EnumOptions(feature_, options, 0))) return false;
  for (const std::string& option : options) {
    Item item;
    item.keyword = option;
    // An option without a display name stays in the list with an empty text, so its keyword can
    // still be selected.
    if (!data_->GetOptionDisplayName(feature_, option, item.displayName)) item.displayName.clear();
    out.push_back(std::move(item));
  }
  return true;
}

bool CDspInfo_Select::ReloadOptions() {
  std::vector<Item> fresh;
  if (!LoadOptions(fresh)) return false;
  // Only keywords and display names are compared. An equal list is kept together with its item
  // states; a different one replaces it and needs UpdateOptions to set the states.
  bool same = fresh.size() == items_.size();
  for (size_t i = 0; same && i < fresh.size(); ++i)
    same = fresh[i].keyword == items_[i].keyword && fresh[i].displayName == items_[i].displayName;
  if (same) return false;
  items_ = std::move(fresh);
  return true;
}

void CDspInfo_Select::AddItem(const std::string& keyword, const std::u16string& displayName, int state) {
  items_.push_back({keyword, displayName, state});
}

void CDspInfo_Select::ClearItems() {
  if (items_.empty()) return;
  items_.clear();
  current_ = 0;
}

// Gives each item the state of the first constraint entry with its keyword. Items without an entry
// return to normal, so a constraint that no longer applies leaves no trace.
bool CDspInfo_Select::UpdateOptions() {
  ICstHandler* source = GetConstraintSource();
  if (!source || feature_.empty()) return false;
  CCstOptionsInfo constrained;
  source->GetConstrainedOptions(nullptr, 0, feature_, constrained);
  const bool warnings = WarningsShown(data_);
  bool changed = false;
  for (Item& item : items_) {
    const CstOptionEntry* entry = nullptr;
    for (const CstOptionEntry& e : constrained.GetEntries())
      if (e.option == item.keyword) {
        entry = &e;
        break;
      }
    int state = item.state;
    if (!entry) {
      state = kStateNormal;
    } else {
      switch (entry->action) {
        case kActionSilentChange:
          state = 1;
          break;
        case kActionChange:
          // With warnings turned off, a change that would be announced is treated like a silent
          // one and gets state 1.
          state = warnings ? 2 : 1;
          break;
        case kActionSelectionChange:
          state = warnings ? 3 : 1;
          break;
        case kActionSelection:
          state = 3;
          break;
        case kActionNotAllow:
          state = 4;
          break;
        case kActionShow:
          state = kStateNormal;
          break;
        case kActionDimout:
          state = kStateDimmed;
          break;
        case kActionHide: {
          // The customisation's fixed default stays selectable.
          CCustomizeInfo customize(data_->GetDeviceModelMgr(), nullptr);
          // A fixed default keeps the state it had before. Without a device model there is no
          // customisation to ask, and the option is hidden.
          if (!data_->GetDeviceModelMgr() || !customize.IsFixedDefault(feature_, item.keyword)) state = kStateHidden;
          break;
        }
        default:
          break;
      }
    }
    if (state != item.state) {
      item.state = state;
      changed = true;
    }
  }
  return changed;
}

const std::string& CDspInfo_Select::GetItemKeyword(unsigned index) const {
  // The reference points into the list and is valid only until the items are replaced or cleared.
  // An index out of range gives an empty string.
  return index < items_.size() ? items_[index].keyword : emptyKeyword_;
}
const std::u16string& CDspInfo_Select::GetItemDisplayName(unsigned index) const {
  return index < items_.size() ? items_[index].displayName : emptyText_;
}
int CDspInfo_Select::GetItemState(unsigned index) const {
  return index < items_.size() ? items_[index].state : kStateHidden;
}

// Counts the visible items before the index. With items A, B, C and B hidden, C at index 2 has
// visible position 1, and VisibleToItemIndex turns 1 back into 2.
unsigned CDspInfo_Select::ItemToVisibleIndex(unsigned index) const {
  unsigned visible = 0;
  for (unsigned i = 0; i < index && i < items_.size(); ++i)
    if (items_[i].state != kStateHidden) ++visible;
  return visible;
}

unsigned CDspInfo_Select::VisibleToItemIndex(unsigned visible) const {
  unsigned seen = 0;
  for (unsigned i = 0; i < items_.size(); ++i) {
    if (items_[i].state == kStateHidden) continue;
    if (seen++ == visible) return i;
  }
  return 0;
}

unsigned CDspInfo_Select::FindItemByDisplayName(const std::u16string& text) const {
  for (unsigned i = 0; i < items_.size(); ++i)
    if (items_[i].displayName == text) return i;
  return 0;
}

unsigned CDspInfo_Select::NextSelectableIndex() const {
  const unsigned n = static_cast<unsigned>(items_.size());
  if (n == 0) return current_;
  for (unsigned step = 1; step <= n; ++step) {
    // Wraps around at the end: with three items and the last one current, the search begins at (2
    // + 1) % 3 = 0. Only states 0 and 1 qualify, and the current index is returned if nothing else
    // does.
    unsigned i = (current_ + step) % n;
    if (i == current_) break;
    if (items_[i].state == 0 || items_[i].state == 1) return i;
  }
  return current_;
}

bool CDspInfo_Select::LoadValue() {
  std::string value;
  if (!data_ || feature_.empty()) return false;
  data_->GetValue(feature_, value);
  // A stored value that matches no keyword selects the first item.
  unsigned index = 0;
  for (unsigned i = 0; i < items_.size(); ++i)
    if (items_[i].keyword == value) {
      index = i;
      break;
    }
  if (index == current_) return false;
  current_ = index;
  return true;
}

bool CDspInfo_Select::StoreValue() {
  if (!data_ || current_ >= items_.size()) return false;
  std::string stored;
  data_->GetValue(feature_, stored);
  // Skips the write when the data manager already holds this keyword. The value is set directly,
  // without the constraint source that SelectItem passes along.
  if (stored == items_[current_].keyword) return false;
  return SUCCEEDED(data_->SetValue(feature_, items_[current_].keyword));
}

bool CDspInfo_Select::SelectItem(CCstMessageCreator* messages, unsigned visibleIndex) {
  // The control counts only visible items, so its position is translated before it is compared
  // with current_.
  unsigned index = VisibleToItemIndex(visibleIndex);
  if (index == current_ || !data_ || index >= items_.size()) return false;
  current_ = index;
  return data_->ChangeSetting(feature_, items_[index].keyword, GetConstraintSource(), messages);
}

// ---- free text with options ----

bool CDspInfo_SelectText::SetFeature(const std::string& feature) {
  if (!CDspInfo_Select::SetFeature(feature)) return false;
  // Also reached when only the option list was reloaded, so the text is dropped and has to be
  // loaded again.
  text_.clear();
  maxLength_ = minLength_ = 0;
  std::string value;
  if (FirstAttribute("*MaxLength:", value)) maxLength_ = ParseNumber(value);
  if (FirstAttribute("*MinLength:", value)) minLength_ = ParseNumber(value);
  return true;
}

bool CDspInfo_SelectText::LoadValue() {
  std::u16string value;
  current_ = static_cast<unsigned>(items_.size());
  if (!data_ || feature_.empty()) return false;
  data_->GetSettingW(feature_, value);
  if (value == text_) return false;
  text_ = value;
  // The size of the list marks text that matches no option: with three options it is 3. The
  // comparison uses display names, since the setting holds the text as shown.
  current_ = static_cast<unsigned>(items_.size());
  for (unsigned i = 0; i < items_.size(); ++i)
    if (items_[i].displayName == text_) {
      current_ = i;
      break;
    }
  return true;
}

bool CDspInfo_SelectText::StoreValue() {
  if (!data_ || feature_.empty()) return false;
  std::u16string stored;
  data_->GetSettingW(feature_, stored);
  if (stored == text_) return false;
  return SUCCEEDED(data_->SetSettingW(feature_, text_));
}

// ---- numbers ----

bool CDspInfo_Value::SetFeature(const std::string& feature) {
  if (!CDspInfo::SetFeature(feature)) return false;
  maxValue_ = minValue_ = 0;
  // The field width follows from the limits as written: "100" and "-1000" give 3 and then 5, so
  // the sign counts too. Without limits the width stays 1.
  maxLength_ = minLength_ = 1;
  std::string value;
  if (FirstAttribute("*MaxValue:", value)) {
    maxValue_ = ParseNumber(value);
    maxLength_ = TextLength(value);
  }
  if (FirstAttribute("*MinValue:", value)) {
    minValue_ = ParseNumber(value);
    if (TextLength(value) > maxLength_) maxLength_ = TextLength(value);
  }
  return true;
}

bool CDspInfo_Value::LoadValue() {
  LONG value = 0;
  // A failed read keeps the previous number.
  if (!data_ || feature_.empty() || FAILED(data_->GetSettingInt(feature_, value))) return false;
  if (value == value_) return false;
  value_ = value;
  return true;
}

bool CDspInfo_Value::StoreValue() {
  if (!data_ || feature_.empty()) return false;
  LONG stored = 0;
  // If the stored number cannot be read, it is written anyway; only a known equal value saves the
  // write.
  if (SUCCEEDED(data_->GetSettingInt(feature_, stored)) && stored == value_) return false;
  return SUCCEEDED(data_->SetSettingInt(feature_, value_));
}

bool CDspInfo_Value::ChangeValue(CCstMessageCreator* messages, int value) {
  if (value == value_ || !data_) return false;
  value_ = value;
  return data_->ChangeSettingInt(feature_, value, GetConstraintSource(), messages);
}

// ---- free text ----

bool CDspInfo_Text::SetFeature(const std::string& feature) {
  if (!CDspInfo::SetFeature(feature)) return false;
  text_.clear();
  // A length attribute that is absent leaves its limit at 0.
  maxLength_ = minLength_ = 0;
  std::string value;
  if (FirstAttribute("*MaxLength:", value)) maxLength_ = ParseNumber(value);
  if (FirstAttribute("*MinLength:", value)) minLength_ = ParseNumber(value);
  return true;
}

bool CDspInfo_Text::LoadValue() {
  std::u16string value;
  if (!data_ || feature_.empty()) return false;
  data_->GetSettingW(feature_, value);
  if (value == text_) return false;
  text_ = value;
  return true;
}

bool CDspInfo_Text::StoreValue() {
  if (!data_ || feature_.empty()) return false;
  std::u16string stored;
  data_->GetSettingW(feature_, stored);
  // Compared with the stored text first, so that an unchanged field causes no write and returns
  // false.
  if (stored == text_) return false;
  return SUCCEEDED(data_->SetSettingW(feature_, text_));
}

}  // namespace Qvpf
