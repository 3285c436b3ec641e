/*
 * Makes and runs the controls that choose a paper size or show and edit the print zoom, and keeps
 * a flag for the edge-erase page. CreateZoomControl picks the class by control name; from then on
 * the controls share no state directly but read and write named settings through the data manager,
 * mostly by way of IsCtrlSettingEqual. The zoom text is rebuilt from those settings at each Update
 * and kept in a member, which the tooltip then points into.
 */
#include "ZoomControls.h"

#include "CtrCreator.h"
#include "LayoutQuery.h"
#include "NamedDialogs.h"
#include "TextFormat.h"
#include "ToolTip.h"
#include "constraints/Constraint.h"
#include "constraints/CstResults.h"
#include "paper/PaperInfo.h"
#include "util/StringUtil.h"
#include "win/text.h"

namespace Qvpf {

namespace {

// The percentage as the zoom text shows it; empty when the pattern (a text
// of the resource library) does not make a text of at most 9 characters.
std::u16string FormatZoom(std::u16string_view pattern, DWORD zoom) {
  bool complete = true;
  std::u16string text = Stand::FormatSafeW(pattern, {static_cast<unsigned long>(zoom)}, &complete);
  // A text that is too long is dropped whole, not cut, so a wrong percentage is never shown:
  // "%d%%" with 100 gives "100%", four characters, and passes.
  if (!complete || text.size() > 9) text.clear();
  return text;
}

// False for a null manager as well as for a failed read, so callers need one test before using the
// value.
bool Read(IDataMgr* data, const char* setting, std::string& value) {
  return data && SUCCEEDED(data->GetValue(setting, value));
}

}  // namespace

// A missing manager or a failed read counts as "not equal". Callers that negate the result
// therefore get true for a setting that cannot be read.
bool IsCtrlSettingEqual(const CCtrlBase& control, const std::string& setting, const std::string& text) {
  std::string value;
  IDataMgr* data = control.GetDataMgr();
  return data && SUCCEEDED(data->GetValue(setting, value)) && value == text;
}

// Only the custom size gets a composed name. It is returned by reference to a member that the next
// such call overwrites, so a caller that needs it longer must copy it. The stored sizes are
// divided by 10 as integers, which drops the remainder: 2159 shows as 215.
const std::u16string& CDspInfo_PaperSize::GetItemDisplayName(unsigned index) const {
  if (GetItemKeyword(index) != "SpecifySize" || !data_) return CDspInfo_Select::GetItemDisplayName(index);
  LONG width = 0, length = 0;
  data_->GetSettingInt("CustomPageWidth", width);
  data_->GetSettingInt("CustomPageLength", length);
  // The option's display name is the description's: its "%s" places are
  // filled, nothing else of it is read as a format.
  composed_ = SubstitutePlaceholders(CDspInfo_Select::GetItemDisplayName(index),
                                     {Utf8ToWide(std::to_string(width / 10)), Utf8ToWide(std::to_string(length / 10))},
                                     255);
  return composed_;
}

// The display info is created once; a later call returns at once and keeps it. An unavailable box
// still has its state applied before false is returned.
bool CComboBox_PaperSize::Init(CToolTip* toolTip) {
  if (HasDspInfo()) return true;
  SetDspInfo(new CDspInfo_PaperSize(data_));
  SetToolTip(toolTip);
  if (!IsAvailable()) {
    ApplyState();
    return false;
  }
  return true;
}

// Takes the custom size directly when the constraint check allows it with an action no higher than
// kActionSelectionChange: the index is set, the option's action run and an update posted. Any
// other item, or a stricter outcome, goes to the ordinary selection handling.
int ChoosePaperSize(CComboBox& box, CMsgInfo& message) {
  CDspInfo* info = box.GetDspInfo();
  IDataMgr* data = box.GetDataMgr();
  HWND window = box.GetWindow();
  if (info && data && window) {
    const LRESULT position = SendMessageW(window, CB_GETCURSEL, 0, 0);
    // CB_GETCURSEL gives -1 when nothing is selected.
    if (position >= 0) {
      // The box lists only visible items, so its position must be mapped before it can index the
      // info.
      const unsigned index = info->VisibleToItemIndex(static_cast<unsigned>(position));
      if (info->GetItemKeyword(index) == "SpecifySize") {
        CWhyCstInfo why;
        if (data->EvaluateDefault(nullptr, 0, "PaperSize", "SpecifySize", why) &&
            why.GetAction() <= kActionSelectionChange) {
          info->SetCurrentIndex(index);
          box.RunOptionAction(index);
          message.PostUpdateRequest();
          return 1;
        }
      }
    }
  }
  // The qualified call skips virtual dispatch, so an override that calls this function is not
  // entered again.
  return box.CComboBox::OnSelChange(message);
}

// ---- the zoom text

std::u16string CStaticText_ZoomInfo_AdvancePaperSelection::ShortenPaperName(const std::u16string& name) {
  // Without a "(" find gives npos and the whole name is kept; "A4 (210 x 297)" is cut to "A4 " and
  // then trimmed to "A4".
  std::u16string text = name.substr(0, name.find(u'('));
  while (!text.empty() && (text.back() == u' ' || text.back() == u'\t')) text.pop_back();
  return text;
}

// True for several pages on a sheet or a booklet, where no single percentage is shown. An
// unreadable MultipleUp also gives true.
bool CStaticText_ZoomInfo_AdvancePaperSelection::NoZoom() {
  return !IsCtrlSettingEqual(*this, "MultipleUp", "None") || IsCtrlSettingEqual(*this, "PageLayout", "Booklet");
}

std::u16string CStaticText_ZoomInfo_AdvancePaperSelection::BuildZoomText() {
  std::u16string text;
  if (!data_) return text;
  if (NoZoom()) {
    data_->LoadString(13501, text);
    return text;
  }
  std::string paper, target;
  if (!Read(data_, "PaperSize", paper)) return text;
  // Unless FitToNewPage is "On", the paper is compared with itself and the output size is not
  // read.
  if (!Read(data_, IsCtrlSettingEqual(*this, "FitToNewPage", "On") ? "OutputPaperSize" : "PaperSize", target))
    return text;
  return FormatZoom(u"%d%%", CPaperInfo::GetZoomToFit(data_->GetDeviceModelMgr(), paper, target));
}

// Builds the paper name, then the joining text and output name if the output differs, then the
// zoom or the no-zoom text. A name or string that cannot be loaded is left out and the rest is
// still shown; only an unreadable paper or output setting empties the whole text.
std::u16string CStaticText_ZoomInfo_AdvancePaperSelection::BuildZoomTextKTW() {
  std::u16string text;
  std::string paper, output;
  if (!data_ || !Read(data_, "PaperSize", paper) || !Read(data_, "OutputPaperSize", output)) return text;
  std::u16string name;
  if (!data_->GetOptionDisplayName("PaperSize", paper, name)) name.clear();
  text = ShortenPaperName(name);
  if (output != "SameAsPaperSize") {
    std::u16string between, outputName;
    if (!data_->LoadString(13500, between)) between.clear();
    if (!data_->GetOptionDisplayName("OutputPaperSize", output, outputName)) outputName.clear();
    text += between + ShortenPaperName(outputName);
  }
  if (NoZoom()) {
    std::u16string none;
    if (data_->LoadString(13501, none)) text += none;
    return text;
  }
  DWORD zoom = 0;
  // A zoom set by the user takes the place of the computed one; if it cannot be read, the names
  // stand without a percentage.
  if (IsCtrlSettingEqual(*this, "ApplicationZoom", "On")) {
    LONG value = 0;
    if (FAILED(data_->GetSettingInt("SpecifyZoomValue", value))) return text;
    zoom = static_cast<DWORD>(value);
  } else {
    zoom = CPaperInfo::GetZoomToFit(data_->GetDeviceModelMgr(), paper, output);
  }
  std::u16string pattern;
  if (data_->LoadString(13502, pattern)) text += FormatZoom(pattern, zoom);
  return text;
}

int CStaticText_ZoomInfo_AdvancePaperSelection::Update(CMsgInfo&) {
  RefreshInfo();
  // Kept in the member, not a local, because OnToolTipText hands out a pointer to it.
  zoom_ = IsCtrlSettingEqual(*this, "PDLKind", "KTW") ? BuildZoomTextKTW() : BuildZoomText();
  SetDlgItemTextW(dialog_, itemId_, zoom_.c_str());
  ApplyState();
  return 1;
}

int CStaticText_ZoomInfo_AdvancePaperSelection::OnToolTipText(CMsgInfo& message) {
  auto* request = reinterpret_cast<NMTTDISPINFOW*>(message.lParam);
  // No copy is made here: the pointer holds only until Update next changes zoom_.
  if (request) request->lpszText = zoom_.data();
  return 0;
}

// On for these four texts under "KTW"; TXT_D007_ZoomInfo, though of the same class, follows the
// base rule.
bool CStaticText_ZoomInfo_AdvancePaperSelection::IsToolTipEnabled() {
  if (IsCtrlSettingEqual(*this, "PDLKind", "KTW") &&
      (name_ == "TXT_T013_PaperSizeZoomInfo" || name_ == "TXT_T016_PaperSizeZoomInfo" ||
       name_ == "TXT_D061_PaperSizeZoomInfo" || name_ == "TXT_D060_PaperSizeZoomInfo"))
    return true;
  return CCtrlBase::IsToolTipEnabled();
}

// ---- the application zoom

bool CEditBox_ApplicationZoom::IsReadOnly() {
  // Locked only while the application zoom is "Off" and the layout is either plain, with
  // MultipleUp and PageLayout both "None", or "Poster". With MultipleUp at another value and
  // PageLayout "None" the box stays editable.
  return IsCtrlSettingEqual(*this, "ApplicationZoom", "Off") &&
         ((IsCtrlSettingEqual(*this, "MultipleUp", "None") && IsCtrlSettingEqual(*this, "PageLayout", "None")) ||
          IsCtrlSettingEqual(*this, "PageLayout", "Poster"));
}

void CEditBox_ApplicationZoom::Redraw(int flags, bool valueChanged) {
  if (window_) SendMessageW(window_, EM_SETREADONLY, IsReadOnly() ? TRUE : FALSE, 0);
  // The value box's own steps: they put the stored zoom in the box, which
  // the plain edit's would leave empty.
  CEditBox_Value::OnInfoChanged(flags, valueChanged);
  CEditBox_Value::OnStateChanged(flags, valueChanged);
}

bool CEditBox_ApplicationZoom::IsInvalidInput(std::u16string& text) {
  // While the application zoom is off, the text is accepted whatever it holds.
  if (IsCtrlSettingEqual(*this, "ApplicationZoom", "Off")) return false;
  return CEditBox_Value::IsInvalidInput(text);
}

// The base handler runs first, and its result is returned whatever the poster check finds.
int CEditBox_ApplicationZoom::OnKillFocus(CMsgInfo& message) {
  const int result = CEditBox_Value::OnKillFocus(message);
  if (!ShouldCheckOnKillFocus(&message) || !data_) return result;
  std::string value;
  data_->GetValue("SpecifyZoomValue", value);
  CCstPosterChecker checker(data_, window_);
  // The check's message takes the focus: this box does not check again
  // meanwhile.
  closing_ = true;
  checker.Init("SpecifyZoomValue", value);
  checker.Check("SpecifyZoomValue", value);
  closing_ = false;
  return result;
}

int CCheckBox_ApplicationZoom::OnCommand(CMsgInfo& message) {
  // The base handles the click first; the box's state is read after that.
  const int result = CCheckBox::OnCommand(message);
  if (IsDlgButtonChecked(dialog_, itemId_) == BST_CHECKED && data_) {
    const LONG edit = LayoutResourceId(data_, "EDT_T013_SpecifyZoomValue", "Resource");
    if (HWND box = edit ? GetDlgItem(dialog_, edit) : nullptr) SetFocus(box);
    // Ticking the box always restarts the zoom at 100, replacing an earlier value, even if the
    // edit box was not found for the focus.
    data_->SetValue("SpecifyZoomValue", "100");
  }
  return result;
}

INT_PTR CPropPageEdgeErase::OnSetActive(CMsgInfo& message) {
  if (data_) data_->SetValue("IsOpenEdgeErasePropPage", "True");
  return CDspTab::OnSetActive(message);
}

INT_PTR CPropPageEdgeErase::OnKillActive(CMsgInfo& message) {
  const INT_PTR kept = CDspTab::OnKillActive(message);
  // A nonzero result means the page refuses to be left, so the flag must stay "True".
  if (kept != 0) return kept;
  if (data_) data_->SetValue("IsOpenEdgeErasePropPage", "False");
  return 0;
}

// Returns a newly allocated control, or null for a name not listed here. Names are matched
// exactly, and the last parameter is not used.
CCtrlBase* CreateZoomControl(CCtrCreator& creator, const std::string& name, HWND dialog,
                             const std::string& dialogName, void*) {
  CSystemUIInfo* owner = creator.GetOwner();
  IDataMgr* data = creator.GetDataMgr();
  if (name == "CMB_D007_PaperSize") return new CComboBox_PaperSize(owner, data, dialog, name, kSuffixLabel);
  if (name == "TXT_D007_ZoomInfo" || name == "TXT_T013_PaperSizeZoomInfo" || name == "TXT_T016_PaperSizeZoomInfo" ||
      name == "TXT_D060_PaperSizeZoomInfo" || name == "TXT_D061_PaperSizeZoomInfo")
    return new CStaticText_ZoomInfo_AdvancePaperSelection(owner, data, dialog, name, dialogName, 0);
  if (name == "EDT_T013_SpecifyZoomValue") return new CEditBox_ApplicationZoom(owner, data, dialog, name);
  if (name == "CHK_T013_ApplicationZoom") return new CCheckBox_ApplicationZoom(owner, data, dialog, name, 0);
  if (name == "CMB_T013_PaperSize" || name == "CMB_T013_OutputPaperSize")
    return new CComboBox_PaperSizeKTW(owner, data, dialog, name, kSuffixLabel);
  if (name == "CMB_D061_PosterMode") return new CIconicComboBox_PosterMode(owner, data, dialog, name, kSuffixLabel);
  return nullptr;
}

}  // namespace Qvpf
