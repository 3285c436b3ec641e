/*
 * Creates the special-page controls by name and ties them together through settings in the data
 * manager: one control writes a value or flag there, and the others read it when they update. Page
 * text is checked before it is stored, and a refused text gives way to the stored one. When
 * several pages are edited together, "...NoChange" flags stand beside the paper values and appear
 * as an extra first choice. While CoverOptions is "Both", a change or default in one paper set is
 * copied to the other, so the copy has to come after the write.
 */
#include "SPPaperControls.h"

#include <algorithm>
#include <vector>

#include "CtrCreator.h"
#include "LayoutQuery.h"
#include "PageList.h"
#include "SPListModel.h"
#include "TextFormat.h"
#include "ToolTip.h"
#include "checks/StringCodeCheck.h"
#include "constraints/CstMessages.h"
#include "constraints/CstResults.h"
#include "util/StringUtil.h"

namespace Qvpf {

namespace {

// Counts characters without the terminating zero, so the buffers below hold one more.
constexpr int kTextLimit = 512;

// A null manager and a failed read both give an empty string. Callers can therefore compare
// directly, but a missing flag is neither "On" nor "Off" to them.
std::string PaperValue(IDataMgr* data, const std::string& name) {
  std::string value;
  if (!data || FAILED(data->GetValue(name, value))) value.clear();
  return value;
}

// Writes only over "On", so a setting with another value, or none, is left as it is.
void SwitchOff(IDataMgr* data, const char* name) {
  if (PaperValue(data, name) == "On") data->SetValue(name, "Off");
}

// A failed read leaves the target with its old value instead of clearing it.
void CopyWide(IDataMgr* data, const char* from, const char* to) {
  std::u16string value;
  if (SUCCEEDED(data->GetSettingW(from, value))) data->SetSettingW(to, value);
}

void CopyNarrow(IDataMgr* data, const char* from, const char* to) {
  std::string value;
  if (SUCCEEDED(data->GetValue(from, value))) data->SetValue(to, value);
}

// Under "Both" the two paper sets are one: the set just changed is copied
// over the other, as wide values from the first set, narrow from the second.
void CopyFirstSet(IDataMgr* data, bool withTray) {
  // The inserter is copied only on request: a paper choice includes it, while the default buttons
  // leave both inserter values alone.
  CopyWide(data, "SPPaperSize", "SPPaperSize2nd");
  CopyWide(data, "SPPaperType", "SPPaperType2nd");
  CopyWide(data, "SPPaperColor", "SPPaperColor2nd");
  if (withTray) CopyWide(data, "SPTray8Inserter", "SPTray8Inserter2nd");
  CopyWide(data, "OpenSPAdvancedPaperSelection", "OpenSPAdvancedPaperSelection2nd");
}
void CopySecondSet(IDataMgr* data, bool withTray) {
  CopyNarrow(data, "SPPaperSize2nd", "SPPaperSize");
  CopyNarrow(data, "SPPaperType2nd", "SPPaperType");
  CopyNarrow(data, "SPPaperColor2nd", "SPPaperColor");
  if (withTray) CopyNarrow(data, "SPTray8Inserter2nd", "SPTray8Inserter");
  CopyNarrow(data, "OpenSPAdvancedPaperSelection2nd", "OpenSPAdvancedPaperSelection");
}

bool IsBoth(IDataMgr* data) { return PaperValue(data, "CoverOptions") == "Both"; }

// The feature's display name as a label, without its mnemonic marker.
std::u16string Label(IDataMgr* data, CCtrlBase& box, const std::string& feature) {
  std::u16string name;
  if (!data || !data->GetFeatureDisplayName(feature, name)) name.clear();
  return RemoveMnemonic(box.MakeDisplayText(name));
}

}  // namespace

// A null manager or a missing list counts as an ordinary edit, so callers need no check of their
// own.
bool IsMultiEdit(IDataMgr* data) {
  CSP_ListViewDisplayInfo* model = data ? GetSPDisplayInfo(data, kSPEditedSettings) : nullptr;
  return model && IsMultiEditOfPages(*model);
}

// The record reports its length through size. If there is no list, or the record is empty, the
// setting stored earlier stays in place.
void StoreSpecialPagesRecord(IDataMgr* data) {
  CSP_ListViewDisplayInfo* model = data ? GetSPDisplayInfo(data, kSPEditedSettings) : nullptr;
  if (!model) return;
  int size = 0;
  const uint8_t* record = model->BuildRecord(size);
  if (record && size > 0) data->SetStoredSetting("SpecialPagesSummary", record, static_cast<DWORD>(size));
}

// ---- page lists ----

bool CDspInfo_Pages::SetFeature(const std::string& feature) {
  if (!CDspInfo_Text::SetFeature(feature)) return false;
  // Cleared only once the base has accepted the feature, so bounds of an earlier feature do not
  // survive when the new one lacks an attribute. A missing bound stays 0.
  maxPage_ = minPage_ = 0;
  std::string value;
  if (FirstAttribute("*MaxValue:", value)) maxPage_ = ParseNumber(value);
  if (FirstAttribute("*MinValue:", value)) minPage_ = ParseNumber(value);
  return true;
}

LONG CCstHandler_InsertOptions::GetFeatureAction(const std::string& feature) {
  // Answers before the inner handler is asked, so its constraints have no say during an edit of
  // several pages.
  if (IsMultiEdit(data_)) return 8;
  return CCstHandler_Override::GetFeatureAction(feature);
}

// ValidatePageText casts the information back to this type to get the page bounds; with another
// type it would check against 0 and 0.
CDspInfo* CEditBox_Pages::MakeDspInfo(const std::string&, ICstHandler* handler) {
  return new CDspInfo_Pages(data_, handler);
}

int CEditBox_Pages::ValidatePageText(const std::u16string& text) {
  // An empty list is valid here. Whether one is needed is decided by the OK button, which is
  // dimmed in that case.
  if (text.empty()) return 0;
  // Characters are checked first, so text with a refused character gives 1 even if its page
  // numbers are out of range too.
  if (checker_ && !checker_->CheckString(text, true)) return 1;
  auto* pages = dynamic_cast<CDspInfo_Pages*>(info_);
  return CheckPageListText(WideToUtf8(text), pages ? pages->GetMinPage() : 0, pages ? pages->GetMaxPage() : 0);
}

// Codes 1 to 3 share one message, while 4 and 5 have their own; code 3, for example, shows caption
// 4051 with text 4052. Any other code, 0 included, shows nothing.
void ShowPageListError(CEditBox_Pages& box, int code) {
  UINT caption = 0, text = 0;
  if (code >= 1 && code <= 3) caption = 4051, text = 4052;
  if (code == 4) caption = 4053, text = 4054;
  if (code == 5) caption = 4055, text = 4056;
  if (caption == 0) return;
  IDataMgr* data = box.GetDataMgr();
  const std::string feature = box.GetFeatureName();
  CCstMessage_90(data, StringLibraries(data), box.GetDialogWindow(), feature.c_str()).ShowWithArgs(caption, text);
}

bool CEditBox_Pages::CheckAndStore() {
  if (!info_) return true;
  // Checks the text held by the display information, not the window's. ApplyEditText has to have
  // carried the typed text over before this runs.
  const int code = ValidatePageText(info_->GetText());
  if (code == 0) {
    info_->StoreValue();
    return true;
  }
  // The stored text goes back into both the information and the window before the message appears.
  // If the message takes the focus and OnKillFocus runs this check again, it meets the restored
  // text, not the refused one. When the read fails, the refused text stays for the user to
  // correct.
  std::u16string stored;
  if (data_ && SUCCEEDED(data_->GetSettingW(GetFeatureName(), stored))) {
    info_->SetText(stored);
    if (window_) SetWindowTextW(window_, stored.c_str());
  }
  ShowPageListError(*this, code);
  if (window_) SetFocus(window_);
  return false;
}

bool CEditBox_Pages::Validate(CMsgInfo&) {
  // A box that is dimmed or hidden must not block the dialog over text the user cannot edit, so it
  // passes unchecked.
  if (!info_ || info_->GetState() != kStateNormal) return true;
  return CheckAndStore();
}

int CEditBox_Pages::OnKillFocus(CMsgInfo&) {
  // The result is dropped because the focus is already leaving; on a refusal CheckAndStore itself
  // sets it back to the box.
  CheckAndStore();
  return 1;
}

int CEditBox_Pages::ApplyEditText(CMsgInfo&) {
  if (!window_) return 1;
  std::u16string text;
  // Keeps the length between 0 and 512 whatever the feature reports: a maximum of 2000 gives 512
  // and a buffer of 513, and a negative one gives 0 and a buffer of 1.
  const int limit = std::clamp(info_ ? info_->GetMaxLength() : kTextLimit, 0, kTextLimit);
  std::vector<WCHAR> buffer(static_cast<size_t>(limit) + 1, 0);
  GetWindowTextW(window_, buffer.data(), limit + 1);
  text = buffer.data();
  // OK follows the text at each edit, without waiting for the value to be stored when the box
  // loses the focus.
  EnableWindow(GetDlgItem(dialog_, IDOK), !text.empty());
  if (info_ && IsInRange(text)) {
    if (text != info_->GetText()) info_->SetText(text);
  } else {
    // Text out of range is taken back in the window and never reaches the information. The same
    // happens to an edit made while there is no information.
    SendMessageW(window_, EM_UNDO, 0, 0);
  }
  // Emptied after each edit, so the next undo takes back just that edit. After an undo it also
  // keeps the refused text from being brought back by another one.
  SendMessageW(window_, EM_EMPTYUNDOBUFFER, 0, 0);
  return 1;
}

void CEditBox_Pages::ApplyState() {
  // Inserts placed "Before" take no page list here. Window, information and setting are cleared
  // together, because text left in the information would be stored again by CheckAndStore.
  if (data_ && PaperValue(data_, "InsertOptions") == "Before" && PaperValue(data_, "IsOpenAddInsertsDialog") == "True") {
    if (window_) SetWindowTextW(window_, u"");
    if (info_) info_->SetText(u"");
    data_->SetSettingW("InsertPages", u"");
  }
  CEditBox::ApplyState();
}

void CButton_AddSPPages::ApplyState() {
  int state = GetState();
  // Any name other than "BTN_D036_OK" is treated as the exception dialog's button.
  const char* box = name_ == "BTN_D036_OK" ? "EDT_D036_InsertPages" : "EDT_D037_ExceptionPages";
  const LONG id = LayoutResourceId(data_, box, "Resource");
  WCHAR text[kTextLimit + 1] = {};
  // Reads the window because typed text reaches the setting only after the box has been checked.
  // If the layout has no such box, the text stays empty and counts as a missing list.
  if (id != 0) GetDlgItemTextW(dialog_, static_cast<int>(id), text, kTextLimit + 1);
  const bool insertsOpen = PaperValue(data_, "IsOpenAddInsertsDialog") == "True";
  const bool exceptionsOpen = PaperValue(data_, "IsOpenAddExceptionsDialog") == "True";
  // An insert needs pages only under "After", an exception needs them in any case. With inserts
  // open, "Before" and an empty box, the state is left as it was.
  if (text[0] == 0 && ((insertsOpen && PaperValue(data_, "InsertOptions") == "After") || exceptionsOpen))
    state = kStateDimmed;
  // These tests come last so that they override the page test: an unavailable button is hidden
  // even if its list is empty.
  if (!IsAvailable())
    state = kStateHidden;
  else if (dialog_ && !IsWindowEnabled(dialog_))
    state = kStateDimmed;
  SetState(state, nullptr);
}

// ---- cover options ----

bool IsCoverBothRequested(IDataMgr* data, const std::string& feature, const std::string& option) {
  if (!data || feature != "CoverOptions" || option != "Both") return false;
  // True only for a real switch to "Both": from "FrontOnly" it holds, but choosing "Both" again
  // while it is already set does not count.
  const std::string current = PaperValue(data, "CoverOptions");
  return current == "FrontOnly" || current == "BothDifferent";
}

bool CCstHandler_CoverOptions::EvaluateDefault(const void* context, DWORD contextSize, const std::string& feature,
                                               const std::string& option, CWhyCstInfo& why) {
  if (!GetInnerHandler()->EvaluateDefault(context, contextSize, feature, option, why)) return false;
  // Set after the inner handler has filled in its result, since an earlier action could be
  // overwritten by it.
  if (IsCoverBothRequested(data_, feature, option)) why.SetAction(1);
  return true;
}

bool CCstHandler_CoverOptions::ChangeSetting(const void* context, DWORD contextSize, const std::string& feature,
                                             const std::string& option, CFinalSolutionsInfo& solutions) {
  if (!CCstHandler_Override::ChangeSetting(context, contextSize, feature, option, solutions)) return false;
  // Compares with the stored option, so CoverOptions must still hold the old choice at this point.
  // The second set is handed over as further solutions of the same change, not written directly;
  // later paper changes are kept equal by the copy functions.
  if (IsCoverBothRequested(data_, feature, option)) {
    solutions.AddSolution("SPPaperSize2nd", PaperValue(data_, "SPPaperSize"));
    solutions.AddSolution("SPPaperType2nd", PaperValue(data_, "SPPaperType"));
    solutions.AddSolution("SPPaperColor2nd", PaperValue(data_, "SPPaperColor"));
    solutions.AddSolution("SPTray8Inserter2nd", PaperValue(data_, "SPTray8Inserter"));
    solutions.AddSolution("OpenSPAdvancedPaperSelection2nd", PaperValue(data_, "OpenSPAdvancedPaperSelection"));
  }
  return true;
}

// ---- paper ----

// The custom size fills the description's text as exactly two values; any
// other "%" of that text stays text.
const std::u16string& CDspInfo_SPPaper::GetItemDisplayName(unsigned index) const {
  if (GetItemKeyword(index) != "SpecifySize" || !data_) return CDspInfo_Select::GetItemDisplayName(index);
  LONG width = 0, length = 0;
  if (FAILED(data_->GetSettingInt("SPCustomPageWidth", width))) width = 0;
  if (FAILED(data_->GetSettingInt("SPCustomPageLength", length))) length = 0;
  // Sizes are divided by 10 as whole numbers, so 2159 shows as 215, and a failed read shows as 0.
  // The result sits in one shared member: the returned reference changes its text when this item
  // is asked for again.
  itemText_ = SubstitutePlaceholders(CDspInfo_Select::GetItemDisplayName(index),
                                     {Utf8ToWide(std::to_string(width / 10)), Utf8ToWide(std::to_string(length / 10))},
                                     256);
  return itemText_;
}

bool CDspInfo_NoChange::SetFeature(const std::string& feature) {
  // Gives "SPPaperSizeNoChange" for "SPPaperSize". It is set before the base call so that the name
  // is ready should the base load the value while taking the feature.
  noChangeFeature_ = feature + "NoChange";
  return CDspInfo_SPPaper::SetFeature(feature);
}

bool CDspInfo_NoChange::LoadOptions(std::vector<Item>& out) const {
  if (!CDspInfo_SPPaper::LoadOptions(out)) return false;
  Item item;
  item.keyword = "NoChange";
  if (!data_ || !data_->LoadString(54210, item.displayName)) item.displayName.clear();
  // The item must stay at the front, as loading, selecting and storing all recognise it by index
  // 0. It is inserted even when its text cannot be loaded, so the indexes do not shift.
  out.insert(out.begin(), std::move(item));
  return true;
}

bool CDspInfo_NoChange::LoadValue() {
  if (PaperValue(data_, noChangeFeature_) != "On") return CDspInfo_SPPaper::LoadValue();
  // Reports whether the selection moved: with the flag "On", going from item 3 to 0 gives true,
  // and staying at 0 gives false.
  if (current_ == 0) return false;
  current_ = 0;
  return true;
}

bool CDspInfo_NoChange::SelectItem(CCstMessageCreator* messages, unsigned visibleIndex) {
  // The list may skip items, so its position is translated before it is compared. The base call
  // below still gets the visible position, as it expects.
  const unsigned index = VisibleToItemIndex(visibleIndex);
  if (index == current_ || !data_) return false;
  if (index == 0) {
    // Only the flag is written; the feature keeps its own value, and current_ follows when
    // LoadValue next reads the flag.
    data_->SetValue(noChangeFeature_, "On");
    return true;
  }
  // The flag has to go off with a real choice, because LoadValue would otherwise return to item 0
  // and hide the chosen paper.
  data_->SetValue(noChangeFeature_, "Off");
  return CDspInfo_SPPaper::SelectItem(messages, visibleIndex);
}

bool CDspInfo_NoChange::StoreValue() {
  if (!data_) return false;
  if (current_ == 0) {
    // Returns false when the flag is already "On", as nothing is written then.
    if (PaperValue(data_, noChangeFeature_) == "On") return false;
    data_->SetValue(noChangeFeature_, "On");
    return true;
  }
  data_->SetValue(noChangeFeature_, "Off");
  return CDspInfo_SPPaper::StoreValue();
}

CDspInfo* CreateNoChangeInfo(IDataMgr* data) { return new CDspInfo_NoChange(data, nullptr); }
CDspInfo* CreateSPPaperInfo(IDataMgr* data) { return new CDspInfo_SPPaper(data, nullptr); }

bool CComboBox_NoChange::Init(CToolTip* toolTip) {
  // The kind of information is settled at the first call. A later change between single and
  // multiple edit does not replace it.
  if (info_) return true;
  SetDspInfo(IsMultiEdit(data_) ? CreateNoChangeInfo(data_) : CreateSPPaperInfo(data_));
  SetToolTip(toolTip);
  if (!IsAvailable()) {
    SetState(kStateHidden, nullptr);
    return false;
  }
  return true;
}

int CComboBox_NoChange::OnSelChange(CMsgInfo& message) {
  // The base takes the new choice first, since the copies below read it back from the settings.
  CComboBox::OnSelChange(message);
  if (!data_) return 1;
  const std::string feature = GetFeatureName();
  if (feature == "SPPaperSize" || feature == "SPPaperColor" || feature == "SPPaperType") {
    // Choosing a paper ends the use of the inserter. Both flags go off before the copy, so the
    // copy carries "Off" and cannot bring an "On" back.
    SwitchOff(data_, "SPTray8Inserter");
    SwitchOff(data_, "SPTray8Inserter2nd");
    if (IsBoth(data_)) CopyFirstSet(data_, true);
  } else if ((feature == "SPPaperSize2nd" || feature == "SPPaperColor2nd" || feature == "SPPaperType2nd") &&
             IsBoth(data_)) {
    CopySecondSet(data_, true);
  }
  message.PostUpdateRequest();
  return 1;
}

bool CSelectOptionBitmap_NoChange::Init(CToolTip* toolTip) {
  if (info_) return true;
  std::string feature;
  // The plain information is created for a given feature, so the name must be looked up in the
  // layout before that.
  LayoutFeature(data_, name_, feature);
  SetDspInfo(IsMultiEdit(data_) ? CreateNoChangeInfo(data_) : CDspInfo::Create(data_, feature, nullptr));
  if (toolTip) toolTip->AddToolCallback(window_);
  if (!IsAvailable()) {
    SetState(kStateHidden, nullptr);
    return false;
  }
  return true;
}

LONG CSelectOptionBitmap_NoChange::GetBitmapId() {
  if (!info_ || info_->GetItemKeyword(info_->GetCurrentIndex()) != "NoChange")
    return CSelectOptionBitmap::GetBitmapId();
  std::vector<std::string> bitmap;
  // "NoChange" has no option attributes of its own, so the item after it shows whether this
  // feature uses bitmaps. If "NoChange" is the last item, the keyword is empty and the result is
  // 0.
  const std::string& next = info_->GetItemKeyword(info_->GetCurrentIndex() + 1);
  if (data_ && !next.empty() && SUCCEEDED(data_->GetOptionAttributeList(GetFeatureName(), next, "*Bitmap:", bitmap)) &&
      !bitmap.empty())
    return 54227;
  return 0;
}

FeatureList CUICmd_Default_SP::CollectFeatures() {
  FeatureList features = CUICmd_Default::CollectFeatures();
  std::list<std::string> members;
  for (const char* sheet : {"DOCPROP", "DEVPROP"}) {
    std::list<std::string> names;
    try {
      if (data_) data_->EnumLayoutChildren(sheet, names);
    } catch (const std::exception&) {
      // A sheet that cannot be listed counts as empty, and names already gathered from the other
      // sheet are kept.
      names.clear();
    }
    members.splice(members.end(), names);
  }
  if (std::find(members.begin(), members.end(), scope_) != members.end()) RemoveExternalFeatures(features);
  const bool multi = IsMultiEdit(data_);
  // The job's advanced selection is always left out. "OpenSPAdvancedPaperSelection" is a different
  // name and is not affected by this test.
  features.erase(std::remove_if(features.begin(), features.end(),
                                [multi](const std::string& f) {
                                  return f == "OpenAdvancedPaperSelection" ||
                                         (multi && (f == "InsertPages" || f == "ExceptionPages"));
                                }),
                 features.end());
  return features;
}

int CButton_DefaultSPPaper::OnDefault() {
  // Runs before the rest, because the copies under "Both" must carry the new defaults and not the
  // values they replace.
  CUICmd_Default_SP(data_, owner_ ? owner_->SheetKind() : 1, scope_).Execute();
  if (!data_) return 1;
  if (IsMultiEdit(data_)) {
    for (const char* flag : {"SPPaperSizeNoChange", "SPPaperColorNoChange", "SPPaperTypeNoChange"})
      if (PaperValue(data_, flag) == "Off") data_->SetValue(flag, "On");
    if (name_ == "BTN_D037_Defaults" && PaperValue(data_, "ExceptionDuplexNoChange") == "Off")
      data_->SetValue("ExceptionDuplexNoChange", "On");
  } else if (name_ == "BTN_D039_Defaults" && IsBoth(data_)) {
    // Each button copies its own set over the other: "BTN_D039_Defaults" the first,
    // "BTN_D039_Defaults2nd" the second.
    CopyFirstSet(data_, false);
  } else if (name_ == "BTN_D039_Defaults2nd" && IsBoth(data_)) {
    CopySecondSet(data_, false);
  }
  return 1;
}

void AppendSettingLine(IDataMgr* data, CCtrlBase& box, const std::string& feature, std::u16string& text) {
  const std::string value = PaperValue(data, feature);
  std::u16string option;
  if (!data || !data->GetOptionDisplayName(feature, value, option)) option.clear();
  // Adds to the text already there. An option without a display name leaves the line as label and
  // colon, and the line ends with the CR LF pair that a multiline edit control needs.
  text += Label(data, box, feature) + u": " + option + u"\r\n";
}

void BuildPaperSummary(IDataMgr* data, CCtrlBase& box, std::u16string& text, bool second) {
  const std::string suffix = second ? "2nd" : "";
  const std::string tray = "SPTray8Inserter" + suffix;
  // A usable inserter replaces the paper lines with its label alone. The exceptions flag must read
  // "False"; a missing value does not count and leads to the paper lines.
  if (PaperValue(data, tray) == "On" && data && data->GetFeatureAction(tray) != 9 &&
      PaperValue(data, "IsOpenAddExceptionsDialog") == "False") {
    text = Label(data, box, tray);
    return;
  }
  for (const char* name : {"SPPaperSize", "SPPaperColor", "SPPaperType"})
    if (PaperValue(data, std::string(name) + "NoChange") != "On") AppendSettingLine(data, box, name + suffix, text);
  // Empty here means that the three features are flagged as unchanged, so the text of the
  // "NoChange" item is shown. This relies on the caller passing in an empty string.
  if (text.empty() && data && !data->LoadString(54210, text)) text.clear();
}

void BuildJobPaperSummary(IDataMgr* data, CCtrlBase& box, std::u16string& text) {
  // Only an explicit "Off" picks the document's size; a missing value counts as fitted and shows
  // the output size.
  AppendSettingLine(data, box, PaperValue(data, "FitToNewPage") == "Off" ? "PaperSize" : "OutputPaperSize", text);
  AppendSettingLine(data, box, "PaperColor", text);
  AppendSettingLine(data, box, "PaperType", text);
}

int CEditBox_SPPaperSummary::Update(CMsgInfo& message) {
  const int flags = RefreshInfo();
  if (flags & kChangedFeature) OnInfoChanged(flags, false);
  // Built anew at each update, even when the box's own information reports no change, since the
  // lines come from several other settings.
  std::u16string text;
  if (name_ == "EDT_D035_JobSettingReferenceSummary" || name_ == "EDT_D036_JobSettingReferenceSummary" ||
      name_ == "EDT_D037_JobSettingReferenceSummary")
    BuildJobPaperSummary(data_, *this, text);
  else
    BuildPaperSummary(data_, *this, text,
                      name_ == "EDT_D035_BackCoverPaperSummary" || name_ == "EDT_D039_SPPaperSummary2nd");
  if (window_) SetWindowTextW(window_, text.c_str());
  ApplyState();
  (void)message;
  return 1;
}

std::string CEditBox_SPPaperSummary::GetSummaryMenuName() {
  static const struct {
    const char* box;
    const char* menu;
    const char* button;
  } kMenus[] = {
      {"EDT_D035_CoverPaperSummary", "MN_CoverSelectPaper", "BTN_D035_CoverSelectPaper"},
      {"EDT_D035_BackCoverPaperSummary", "MN_BackCoverSelectPaper", "BTN_D035_BackCoverSelectPaper"},
      {"EDT_D036_InsertPaperSummary", "MN_InsertSelectPaper", "BTN_D036_InsertSelectPaper"},
      {"EDT_D037_ExceptionPaperSummary", "MN_ExceptionSelectPaper", "BTN_D037_ExceptionSelectPaper"},
  };
  for (const auto& row : kMenus) {
    // Boxes that are not in the table, such as the job reference summaries, end with an empty
    // name.
    if (name_ != row.box) continue;
    const LONG id = LayoutResourceId(data_, row.button, "Resource");
    if (id == 0) return row.menu;
    HWND button = GetDlgItem(dialog_, static_cast<int>(id));
    // Only a button that exists and is disabled holds the menu back. With no button in the layout
    // or the dialog, the menu is still offered.
    return !button || IsWindowEnabled(button) ? row.menu : std::string();
  }
  return std::string();
}

// ---- the catalogue ----

CCtrlBase* CreateSpecialPagesControl(CCtrCreator& creator, const std::string& name, HWND dialog,
                                     const std::string& dialogName, void*) {
  // Names are matched exactly, and an unknown one gives null. Several classes also test their own
  // name, so a new entry may need a place there too: a summary box unknown to Update, for example,
  // shows the first paper set.
  CSystemUIInfo* owner = creator.GetOwner();
  IDataMgr* data = creator.GetDataMgr();
  auto among = [&name](std::initializer_list<const char*> names) {
    return std::any_of(names.begin(), names.end(), [&name](const char* n) { return name == n; });
  };
  if (among({"EDT_D036_InsertPages", "EDT_D037_ExceptionPages"}))
    return new CEditBox_Pages(owner, data, dialog, name, kSuffixLabel);
  if (name == "CMB_D036_InsertOptions") return new CComboBox_InsertOptions(owner, data, dialog, name, kSuffixLabel);
  if (name == "CMB_D035_CoverOptions") return new CComboBox_CoverOptions(owner, data, dialog, name, kSuffixLabel);
  if (among({"BTN_D036_OK", "BTN_D037_OK"})) return new CButton_AddSPPages(owner, data, dialog, name, dialogName, 0);
  if (among({"EDT_D035_CoverPaperSummary", "EDT_D035_BackCoverPaperSummary", "EDT_D036_InsertPaperSummary",
             "EDT_D037_ExceptionPaperSummary", "EDT_D035_JobSettingReferenceSummary",
             "EDT_D036_JobSettingReferenceSummary", "EDT_D037_JobSettingReferenceSummary",
             "EDT_D039_SPPaperSummary", "EDT_D039_SPPaperSummary2nd"}))
    return new CEditBox_SPPaperSummary(owner, data, dialog, name);
  if (among({"BTN_D035_CoverSelectPaper", "BTN_D035_BackCoverSelectPaper", "BTN_D036_InsertSelectPaper",
             "BTN_D037_ExceptionSelectPaper"}))
    return new CButton_SPSelectPaper(owner, data, dialog, name, dialogName, std::string());
  // The duplex box shares this class for its "NoChange" item. Its feature matches no paper name in
  // OnSelChange, so a change there copies nothing and just asks for an update.
  if (among({"CMB_D037_ExceptionDuplex", "CMB_D039_SPPaperSize", "CMB_D039_SPPaperSize2nd", "CMB_D039_SPPaperColor",
             "CMB_D039_SPPaperColor2nd", "CMB_D039_SPPaperType", "CMB_D039_SPPaperType2nd"}))
    return new CComboBox_NoChange(owner, data, dialog, name, kSuffixLabel);
  if (name == "BMP_D037_ExceptionDuplex") return new CSelectOptionBitmap_NoChange(owner, data, dialog, name);
  if (among({"BTN_D035_Defaults", "BTN_D036_Defaults", "BTN_D037_Defaults", "BTN_D039_Defaults",
             "BTN_D039_Defaults2nd"}))
    return new CButton_DefaultSPPaper(owner, data, dialog, name, dialogName, 0);
  return nullptr;
}

}  // namespace Qvpf
