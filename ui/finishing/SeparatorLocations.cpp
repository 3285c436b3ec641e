/*
 * Checks, stores and shows a list of separator positions that the user types as one
 * comma-separated text. A typed text goes through CheckSeparatorLocations, and a list with code 0
 * is sorted and spread over the twenty numbered settings; FormatSeparatorLocations goes the other
 * way, from settings to text. The edit box takes this path on OK and on loss of focus, and brings
 * back the stored list when a text is refused. The dialog adds a rule the check does not have:
 * with separators on, the box must not be empty.
 */
#include "SeparatorLocations.h"

#include <algorithm>
#include <cstdio>

#include "CtrCreator.h"
#include "FavoriteTreeText.h"
#include "LayoutQuery.h"
#include "NamedDialogs.h"
#include "ToolTip.h"
#include "constraints/CstMessages.h"
#include "model/IDataMgr.h"

namespace Qvpf {

const std::array<std::string, 20>& SeparatorLocationNames() {
  static const std::array<std::string, 20> names = [] {
    std::array<std::string, 20> out;
    for (size_t i = 0; i < out.size(); ++i) {
      char name[48];
      std::snprintf(name, sizeof name, "SeparatorLocation%02zu", i + 1);
      out[i] = name;
    }
    return out;
  }();
  return names;
}

// Works in passes, characters first, then commas only, then the numbers, so the code names the
// first rule that failed. "5,,7," takes 5 at index 0, skips to index 3 for 7 and ends after the
// last comma. On code 3 `numbers` holds just the values before the bad one.
int CheckSeparatorLocations(std::u16string_view text, std::vector<LONG>& numbers) {
  numbers.clear();
  if (text.empty()) return 0;
  for (char16_t c : text)
    if (c != u',' && (c < u'0' || c > u'9')) return 2;
  if (text.find_first_not_of(u',') == std::u16string_view::npos) return 1;
  size_t at = text.find_first_not_of(u" ,");
  while (at != std::u16string_view::npos) {
    size_t end = text.find(u',', at);
    if (end == std::u16string_view::npos) end = text.size();
    // Long runs stop growing once they are out of range anyway.
    long value = 0;
    // The cap keeps the largest intermediate value at 1000009, well within a 32-bit long.
    for (size_t i = at; i < end; ++i) value = std::min(value * 10 + (text[i] - u'0'), 100000L);
    if (value < 2 || value > 9999) return 3;
    numbers.push_back(static_cast<LONG>(value));
    at = end == text.size() ? std::u16string_view::npos : text.find_first_not_of(u" ,", end);
  }
  return numbers.size() > 20 ? 4 : 0;
}

std::u16string FormatSeparatorLocations(IDataMgr& data) {
  std::vector<LONG> values;
  for (const std::string& name : SeparatorLocationNames()) {
    LONG value = 0;
    // A setting that cannot be read counts as 0, an unused position.
    if (FAILED(data.GetSettingInt(name, value))) value = 0;
    values.push_back(value);
  }
  return FormatSeparatorLocations(values);
}

bool CDspInfo_SeparatorLocations::LoadValue() {
  if (!data_) return false;
  std::u16string stored = FormatSeparatorLocations(*data_);
  if (stored.empty()) {
    text_.clear();
    return true;
  }
  if (!text_.empty()) return false;
  text_ = stored;
  return true;
}

bool CDspInfo_SeparatorLocations::StoreValue() {
  std::vector<LONG> numbers;
  if (!data_ || CheckSeparatorLocations(text_, numbers) != 0) return false;
  // Sorting before the zeros are filled in keeps the unused settings at the end: "5,10,3" is
  // stored as 3, 5, 10 and seventeen zeros. Duplicates stay.
  std::sort(numbers.begin(), numbers.end());
  const auto& names = SeparatorLocationNames();
  for (size_t i = 0; i < names.size(); ++i) data_->SetSettingInt(names[i], i < numbers.size() ? numbers[i] : 0);
  return true;
}

void ShowSeparatorLocationError(IDataMgr* data, HWND dialog, int code) {
  if (code >= 1 && code <= 3) CCstMessage_68(data, StringLibraries(data), dialog).Show();
  if (code == 4) CCstMessage_70(data, StringLibraries(data), dialog).Show();
}

bool CEditBox_SeparatorLocations::Init(CToolTip* toolTip) {
  if (info_) return true;
  SetDspInfo(new CDspInfo_SeparatorLocations(data_));
  if (toolTip) toolTip->AddToolCallback(window_);
  if (!IsAvailable()) {
    SetState(kStateHidden, nullptr);
    return false;
  }
  return true;
}

bool CEditBox_SeparatorLocations::CheckAndStore(const std::u16string& text) {
  std::vector<LONG> numbers;
  const int code = CheckSeparatorLocations(text, numbers);
  if (code == 0) {
    // StoreValue reads the text held by info_, so the text must be set first.
    info_->SetText(text);
    info_->StoreValue();
    return true;
  }
  if (window_) SetWindowTextW(window_, data_ ? FormatSeparatorLocations(*data_).c_str() : u"");
  ShowSeparatorLocationError(data_, dialog_, code);
  // Set after the message, which would otherwise take the focus away again.
  if (window_) SetFocus(window_);
  return false;
}

bool CEditBox_SeparatorLocations::Validate(CMsgInfo&) {
  if (!info_ || info_->GetState() != kStateNormal) return true;
  WCHAR buffer[1025] = {};
  if (window_) GetWindowTextW(window_, buffer, 1025);
  return CheckAndStore(buffer);
}

int CEditBox_SeparatorLocations::OnKillFocus(CMsgInfo&) {
  // Takes the text from info_, not from the window as Validate does. The return value is 1 for a
  // refused list too.
  if (info_) CheckAndStore(std::u16string(info_->GetText()));
  return 1;
}

CCtrlBase* CreateSeparatorLocationsEdit(CCtrCreator& creator, const std::string& name, HWND dialog,
                                        const std::string&, void*) {
  if (name != "EDT_D008_SeparatorLocations") return nullptr;
  return new CEditBox_SeparatorLocations(creator.GetOwner(), creator.GetDataMgr(), dialog, name);
}

INT_PTR CDlgSeparatorsCovers::OnInitDialog(CMsgInfo& message) {
  if (data_) data_->SetValue("IsOpenSeparatorsCoversDialog", "True");
  return CDspDlg::OnInitDialog(message);
}

INT_PTR CDlgSeparatorsCovers::OnOK(CMsgInfo& message) {
  std::string separators;
  if (data_ && SUCCEEDED(data_->GetValue("InsertSeparators", separators)) && separators == "On") {
    std::u16string libraries;
    LONG id = 0;
    data_->GetResource("EDT_D008_SeparatorLocations", "Resource", libraries, id);
    WCHAR text[257] = {};
    if (id != 0) GetDlgItemTextW(window_, static_cast<int>(id), text, 257);
    // The check accepts an empty list, so it is refused here, under code 1. Returning 0 leaves out
    // the base OnOK.
    if (text[0] == 0) {
      ShowSeparatorLocationError(data_, window_, 1);
      if (id != 0) SetFocus(GetDlgItem(window_, static_cast<int>(id)));
      return 0;
    }
  }
  return CDspDlg::OnOK(message);
}

}  // namespace Qvpf
