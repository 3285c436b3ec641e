/*
 * Shows radio groups, check boxes and static elements of a dialog and carries the user's clicks
 * back into the settings. A click is read from the dialog, turned into an option index and handed
 * to SelectOption; then an update is requested, so the screen follows the stored setting and a
 * refused choice does not stay marked. Radio groups keep a table of their buttons that
 * OnInfoChanged fills and that marking, clicks, tool tips and help read, so it has to be filled
 * before them. A position in that table is also the option's index.
 */
#include "SimpleControls.h"

#include <algorithm>
#include <cstring>
#include <list>

#include "LayoutQuery.h"
#include "ToolTip.h"
#include "constraints/CstMessage.h"
#include "util/StringUtil.h"

namespace Qvpf {

namespace {

// Disabled as well as hidden, because a dialog can still reach a hidden but enabled control
// through its mnemonic.
void HideAndDisable(HWND window) {
  if (!window) return;
  ShowWindow(window, SW_HIDE);
  EnableWindow(window, FALSE);
}

// Selects an option by its index in the option list; the display
// information counts the options that are not hidden.
bool SelectOption(CDspInfo* info, CCstMessageCreator& messages, unsigned item) {
  // With the second of three options hidden, item 2 is passed on as visible index 1. Without
  // display information nothing is selected.
  return info && info->SelectItem(&messages, info->ItemToVisibleIndex(item));
}

}  // namespace

// ---- radio group ----

void CRadioButtons::HideChild(HWND button) {
  // A layout child without a window in the dialog makes the group's own control hidden instead.
  if (button) {
    HideAndDisable(button);
  } else {
    CCtrlBase::SetState(kStateHidden, nullptr);
  }
}

// Leaves the button table empty; until OnInfoChanged fills it, the group recognises only its own
// id and window. An unavailable group hides its children here and gives them no tool tips.
bool CRadioButtons::Init(CToolTip* toolTip) {
  CCtrlBase::Init(toolTip);
  std::list<std::string> children;
  LayoutChildren(data_, name_, children);
  buttons_.clear();
  const bool available = IsAvailable();
  for (const std::string& child : children) {
    HWND button = GetDlgItem(dialog_, LayoutResourceId(data_, child, "Resource"));
    if (!available) {
      HideChild(button);
    } else if (toolTip && button) {
      toolTip->AddToolCallback(button);
    }
  }
  return available;
}

void CRadioButtons::OnInfoChanged(int, bool) {
  ShowLabel();
  std::list<std::string> children;
  LayoutChildren(data_, name_, children);
  buttons_.clear();
  const std::string ownTopic = CCtrlBase::GetHelpTopic();
  for (const std::string& child : children) {
    Button entry;
    entry.itemId = LayoutResourceId(data_, child, "Resource");
    entry.helpTopic = LayoutAttr(data_, "*HelpTopic:", child);
    if (entry.helpTopic.empty()) entry.helpTopic = ownTopic;
    entry.window = GetDlgItem(dialog_, entry.itemId);
    // Added even when the dialog has no such window, since leaving it out would shift the later
    // buttons onto the wrong options.
    buttons_.push_back(std::move(entry));
  }
  for (size_t j = 0; j < buttons_.size(); ++j) {
    std::u16string text = info_ ? MakeDisplayText(info_->GetItemDisplayName(static_cast<unsigned>(j))) : u"";
    SetDlgItemTextW(dialog_, buttons_[j].itemId, text.c_str());
  }
}

void CRadioButtons::OnStateChanged(int, bool) {
  if (!buttons_.empty()) {
    const unsigned current = info_ ? info_->GetCurrentIndex() : 0;
    // Id 0 lies outside the group, so a current option without a button clears the marks.
    // CheckRadioButton works on the id range from first to last, so the children's ids must lie
    // between those two.
    const int checked = current < buttons_.size() ? buttons_[current].itemId : 0;
    CheckRadioButton(dialog_, buttons_.front().itemId, buttons_.back().itemId, checked);
  }
  ApplyState();
}

void CRadioButtons::ApplyState() {
  CCtrlBase::UpdateState(nullptr);
  const int feature = info_ ? info_->GetState() : kStateNormal;
  for (size_t j = 0; j < buttons_.size(); ++j) {
    // A button past the feature's options stands for nothing: state 7.
    const int option = info_ ? info_->GetItemState(static_cast<unsigned>(j)) : kStateHidden;
    int state = kStateNormal;
    // Hidden on either side wins over dimmed: a dimmed feature with a hidden option gives a hidden
    // button.
    if (feature == kStateHidden || option == kStateHidden) {
      state = kStateHidden;
    } else if (feature == kStateDimmed || option == kStateDimmed) {
      state = kStateDimmed;
    }
    if (owner_ && !owner_->MayChange()) state = AdjustStateForDataType(state);
    if (buttons_[j].window) CCtrlBase::SetState(state, buttons_[j].window);
  }
  // Goes through the layout again instead of the table, which can be empty here, and runs last so
  // that it overrides the states set above.
  if (!IsAvailable()) {
    std::list<std::string> children;
    LayoutChildren(data_, name_, children);
    for (const std::string& child : children) HideChild(GetDlgItem(dialog_, LayoutResourceId(data_, child, "Resource")));
  }
}

bool CRadioButtons::IsMyItemId(int id) {
  if (id == 0) return false;
  if (id == itemId_) return true;
  return std::any_of(buttons_.begin(), buttons_.end(), [id](const Button& b) { return b.itemId == id; });
}

bool CRadioButtons::IsMyWindow(HWND window) {
  // A button missing from the dialog is stored with a null window, which a null argument would
  // otherwise match.
  if (!window) return false;
  if (window == window_) return true;
  return std::any_of(buttons_.begin(), buttons_.end(), [window](const Button& b) { return b.window == window; });
}

int CRadioButtons::OnInit(CMsgInfo& message) { return CCtrlBase::Update(message); }

int CRadioButtons::OnCommand(CMsgInfo& message) {
  // The table's size stands for "none marked", being one past the last valid position.
  size_t marked = buttons_.size();
  for (size_t j = 0; j < buttons_.size(); ++j)
    if (IsDlgButtonChecked(dialog_, buttons_[j].itemId) == BST_CHECKED) {
      marked = j;
      break;
    }
  CCstMessageCreator messages(data_, StringLibraries(data_), dialog_);
  // With no button marked there is no choice to make; the refresh puts the
  // mark back on the stored option.
  if (marked < buttons_.size()) SelectOption(info_, messages, static_cast<unsigned>(marked));
  message.PostUpdateRequest();
  return 1;
}

int CRadioButtons::OnToolTipText(CMsgInfo& message) {
  auto* request = reinterpret_cast<NMTTDISPINFOW*>(message.lParam);
  HWND source = GetMessageSourceWindow(message);
  if (!request || !source) return 0;
  for (size_t j = 0; j < buttons_.size(); ++j) {
    if (buttons_[j].window != source) continue;
    std::u16string text =
        info_ ? RemoveMnemonic(MakeDisplayText(info_->GetItemDisplayName(static_cast<unsigned>(j)))) : u"";
    // For a text of blanks alone the search returns npos; the minimum turns that into the length,
    // and the whole text goes.
    text.erase(0, std::min(text.find_first_not_of(u' '), text.size()));
    // The request's buffer holds 80 characters with the terminator.
    const size_t n = std::min<size_t>(text.size(), 79);
    std::memcpy(request->szText, text.data(), n * sizeof(WCHAR));
    request->szText[n] = 0;
    request->lpszText = request->szText;
    return 0;
  }
  return 0;
}

std::string CRadioButtons::GetHelpTopic(CMsgInfo* message) {
  // A button's own topic, or the group's topic it inherited, answers when the message came from
  // that button; otherwise the base decides.
  HWND source = message ? GetMessageSourceWindow(*message) : nullptr;
  for (const Button& b : buttons_)
    if (source && b.window == source) return b.helpTopic;
  return CCtrlBase::GetHelpTopic(message);
}

// Once display information exists the call ends at once, so the stored units are not set back to
// their default again.
bool CRadioButtons_Units::Init(CToolTip* toolTip) {
  if (HasDspInfo()) return true;
  if (!CRadioButtons::Init(toolTip)) return false;
  std::string fallback, current;
  if (FeatureAttribute(data_, "Units", "DefaultOption", fallback) && SUCCEEDED(data_->GetValue("Units", current)) &&
      fallback != current)
    data_->SetValue("Units", fallback);
  return true;
}

void CRadioButtons_Units::Redraw(int flags, bool valueChanged) {
  // Captions and the table are rebuilt just when the feature changed, and before the marking that
  // reads them.
  if (flags & kChangedFeature) CRadioButtons::OnInfoChanged(flags, valueChanged);
  CRadioButtons::OnStateChanged(flags, valueChanged);
}

// ---- check box ----

unsigned CCheckBox::FindOptionIndex(bool marked) const {
  if (!info_) return 0;
  // Descriptions that follow the core's spelling write "ON" and "OFF".
  auto is = [](const std::string& keyword, const char* name) { return ToUpperAscii(keyword) == ToUpperAscii(name); };
  for (unsigned i = 0; i < info_->GetItemCount(); ++i) {
    const std::string& keyword = info_->GetItemKeyword(i);
    if (marked ? (is(keyword, "On") || is(keyword, "True")) : (is(keyword, "Off") || is(keyword, "False"))) return i;
  }
  return 0;
}

int CCheckBox::OnInit(CMsgInfo& message) { return CCtrlBase::Update(message); }

void CCheckBox::OnStateChanged(int, bool) {
  const bool marked = info_ && info_->GetCurrentIndex() == FindOptionIndex(true);
  CheckDlgButton(dialog_, itemId_, marked ? BST_CHECKED : BST_UNCHECKED);
  ApplyState();
}

int CCheckBox::OnCommand(CMsgInfo& message) {
  CCstMessageCreator messages(data_, StringLibraries(data_), dialog_);
  const bool marked = IsDlgButtonChecked(dialog_, itemId_) == BST_CHECKED;
  SelectOption(info_, messages, FindOptionIndex(marked));
  message.PostUpdateRequest();
  return 1;
}

// ---- static texts ----

int CStaticText::OnInit(CMsgInfo& message) { return Update(message); }

int CStaticText::Update(CMsgInfo&) {
  // The label is redrawn on a change only, the state on each update.
  if (RefreshInfo() != 0) ShowLabel();
  ApplyState();
  return 1;
}

int CStaticTextDescription::RefreshInfo() {
  int flags = CCtrlBase::RefreshInfo();
  const std::string feature = GetFeatureName();
  std::string value;
  // An unreadable value leaves the cached text as it was, whereas an option without a description
  // empties it.
  if (!data_ || feature.empty() || FAILED(data_->GetValue(feature, value))) return flags;
  std::string description;
  std::u16string text;
  if (OptionAttribute(data_, feature, value, "*Description:", description)) text = Utf8ToWide(description);
  if (text != labelCache_) {
    labelCache_ = text;
    // Reports a change of text as a change of feature, which makes Update redraw the label.
    flags |= kChangedFeature;
  }
  return flags;
}

int CStaticText_Units::Update(CMsgInfo&) {
  RefreshInfo();
  std::string units;
  UINT id = 0;
  if (data_ && SUCCEEDED(data_->GetValue("Units", units))) {
    if (units == "Millimeter") id = 13093;
    else if (units == "Inches") id = 13094;
    else if (units == "Point") id = 35235;
  }
  std::u16string text;
  // The id is non-zero only if data_ was there to supply the units, so the short circuit also
  // guards the call. Unknown units clear the text.
  if (id == 0 || !data_->LoadString(id, text)) text.clear();
  SetDlgItemTextW(dialog_, itemId_, text.c_str());
  ApplyState();
  return 1;
}

// ---- static element ----

int CStaticControl::OnInit(CMsgInfo& message) { return Update(message); }

int CStaticControl::Update(CMsgInfo&) {
  RefreshInfo();
  if (info_) info_->UpdateState();
  ApplyState();
  return 1;
}

}  // namespace Qvpf
