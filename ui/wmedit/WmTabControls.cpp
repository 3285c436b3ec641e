/*
 * Keeps three things in step while the user works with the watermark tabs, menus and buttons: the
 * current name in wmName, the list of stored watermarks, and the StampName that the job prints.
 * Activating a tab first reconciles the current name with the list and then prepares the preview;
 * applying a tab or deleting a watermark copies the name to the stamp. The new and edit commands
 * set IsNewWatermark before the base class carries the command out. Menu entries and buttons go
 * through the same helpers, so the limit on new watermarks and the deletion steps are the same on
 * both routes. Two factories at the end turn layout names into these controls and menu entries.
 */
#include "WmTabControls.h"

#include <cstdlib>

#include "CtrCreator.h"
#include "LayoutQuery.h"
#include "NamedDialogs.h"
#include "WaterMarkList.h"
#include "constraints/CstMessages.h"
#include "constraints/CstResults.h"
#include "util/StringUtil.h"

namespace Qvpf {

namespace {

constexpr UINT kRestoredCaption = 4063;
constexpr UINT kRestoredText = 4064;
constexpr UINT kDroppedCaption = 4065;
constexpr UINT kDroppedText = 4066;
// The sample's own texts of a watermark that could not be deleted.
constexpr UINT kDeleteFailedCaption = 5302;
constexpr UINT kDeleteFailedText = 5303;

// A null manager and a failed read both give an empty name, which callers treat as having no
// watermark.
std::u16string TabCurrentName(IDataMgr* data) {
  std::u16string name;
  if (!data || FAILED(data->GetSettingW("wmName", name))) name.clear();
  return name;
}

// The comparison is strict: with a capacity of 10, a count of 9 leaves room and a count of 10 does
// not.
bool TabHasRoom(IDataMgr* data, CWaterMarkList& list) { return list.GetCount() < list.GetCapacity(data); }

void TabShowFull(IDataMgr* data, CWaterMarkList& list, HWND owner) {
  CCstMessage_29(data, StringLibraries(data), owner, "Watermark", static_cast<LONG>(list.GetMaxUserCount(data)))
      .Show();
}

bool TabConfirmDelete(IDataMgr* data, HWND owner) {
  return IsAcceptedAnswer(CCstMessage_36(data, StringLibraries(data), owner, "wmName").Show());
}

// The window of a layout element of the dialog; null without one.
HWND TabItemWindow(IDataMgr* data, HWND dialog, const char* element) {
  const LONG id = LayoutResourceId(data, element, "Resource");
  return id != 0 ? GetDlgItem(dialog, id) : nullptr;
}

}  // namespace

// Handles a current name that no longer matches the list. A name missing from the list is saved
// again if there is room and dropped if there is not; a listed one whose settings were changed is
// put to the user. An empty name needs no check.
void CheckCurrentWatermark(IDataMgr* data, HWND owner) {
  const std::u16string name = TabCurrentName(data);
  if (name.empty()) return;
  CWaterMarkList& list = CWaterMarkList::GetInstance(data);
  const std::u16string libraries = StringLibraries(data);
  if (!list.Exists(name)) {
    if (TabHasRoom(data, list)) {
      CCstMessage_32(data, libraries, owner).ShowWithArgs(kRestoredCaption, kRestoredText);
      list.Save(data, name);
    } else {
      CCstMessage_32(data, libraries, owner).ShowWithArgs(kDroppedCaption, kDroppedText);
      list.Select(data, u"");
      // Cleared even where the defaults name a watermark, so the next
      // activation does not drop it again.
      data->SetSettingW("wmName", u"");
      // Must follow the clearing of wmName, because it reads the name afresh; run earlier, it
      // could leave the dropped watermark on the job.
      ApplyWatermarkToJob(data);
    }
    return;
  }
  if (list.IsCurrentModified(data)) {
    const bool keep = IsAcceptedAnswer(CCstMessage_31(data, libraries, owner).Show());
    // The flag is the reverse of the answer: accepting the message passes false, declining it
    // passes true.
    list.ApplyCurrent(data, !keep);
  }
}

// Returns whether the list accepted the deletion. On success the stamp is rewritten from the name
// that is current after the deletion, not from the one read at the start; on failure the stamp
// stays as it was.
bool DeleteCurrentWatermark(IDataMgr* data, CWaterMarkList& list, HWND owner) {
  const std::u16string name = TabCurrentName(data);
  if (SUCCEEDED(list.Delete(data, name))) {
    ApplyWatermarkToJob(data);
    return true;
  }
  // A refusal the user would otherwise not notice.
  CCstMessage_10(data, StringLibraries(data), owner, name.c_str(), MB_OK | MB_ICONEXCLAMATION)
      .ShowWithArgs(kDeleteFailedCaption, kDeleteFailedText);
  return false;
}

// ---- the tabs ----

INT_PTR CTabLayoutWatermark::OnSetActive(CMsgInfo& message) {
  // Comes before the preview setup because it can select or change the current watermark, and the
  // preview would otherwise start from settings that are about to be replaced.
  CheckCurrentWatermark(data_, window_);
  InitWatermarkPreviewSettings(data_);
  return CDspTab::OnSetActive(message);
}

INT_PTR CTabWatermarkForm::OnSetActive(CMsgInfo& message) {
  CheckCurrentWatermark(data_, window_);
  InitWatermarkPreviewSettings(data_);
  return CDspTab::OnSetActive(message);
}

// Copies the current name into StampName, cut to the length the feature allows: with a limit of
// 16, a 20-character name keeps its first 16. Without a limit attribute the whole name is used. An
// empty name is written too, which clears the stamp.
void ApplyWatermarkToJob(IDataMgr* data) {
  if (!data) return;
  // The printed job learns of the watermark from the stamp's name, which
  // holds fewer characters than a watermark's name.
  std::u16string name = TabCurrentName(data);
  std::vector<std::string> limit;
  if (SUCCEEDED(data->GetFeatureAttributeList("StampName", "*MaxLength:", limit)) && !limit.empty()) {
    // A negative limit is ignored, while text that is not a number reads as 0 and leaves an empty
    // name.
    const long most = std::atol(limit[0].c_str());
    if (most >= 0 && name.size() > static_cast<size_t>(most)) name.resize(static_cast<size_t>(most));
  }
  data->SetSettingW("StampName", name);
}

INT_PTR CTabLayoutWatermark::OnApply(CMsgInfo& message) {
  // The stamp is written before the base class applies the tab, so the new name is already among
  // the settings by then.
  ApplyWatermarkToJob(data_);
  return CDspTab::OnApply(message);
}

INT_PTR CTabWatermarkForm::OnApply(CMsgInfo& message) {
  ApplyWatermarkToJob(data_);
  return CDspTab::OnApply(message);
}

// ---- summary and menu ----

int CEditBox_WatermarkSummary::Update(CMsgInfo&) {
  const int flags = RefreshInfo();
  OnInfoChanged(flags, false);
  std::u16string text = TabCurrentName(data_);
  // Without a watermark the box shows the display name of the feature's default option. The
  // attribute is looked up under two spellings, and the second is tried only if the first is not
  // found.
  if (text.empty() && data_) {
    std::string fallback;
    if (!FeatureAttribute(data_, "Watermark", "*DefaultOption:", fallback) &&
        !FeatureAttribute(data_, "Watermark", "DefaultOption", fallback))
      fallback.clear();
    if (!data_->GetOptionDisplayName("Watermark", fallback, text)) text.clear();
  }
  if (window_) {
    // The text is set only when it differs, which spares needless repaints and change
    // notifications. The buffer holds 255 characters, so a longer text compares as different and
    // is set on each update.
    WCHAR shown[256] = {};
    GetWindowTextW(window_, shown, 256);
    if (text != shown) SetWindowTextW(window_, text.c_str());
  }
  ApplyState();
  return 1;
}

std::string CEditBox_WatermarkSummary::GetSummaryMenuName() {
  HWND button = TabItemWindow(data_, dialog_, "BTN_T006_Watermark");
  // The menu is withheld only when the button exists and is disabled; a layout without the button
  // still gets it.
  if (!button || IsWindowEnabled(button)) return "MN_SelectWatermark";
  return std::string();
}

// The list info gets its feature, state, options and value before the base class builds the menu,
// so the entries are ready by that time.
void CMenuItems_Watermark::Build() {
  auto* info = new CDspInfo_WaterMarkList(data_, nullptr);
  SetDspInfo(info);
  info->SetFeature("Watermark");
  info->UpdateState();
  info->UpdateOptions();
  info->LoadValue();
  CMenuItems::Build();
}

CMenuAction_NewWM::CMenuAction_NewWM(CSystemUIInfo* owner, IDataMgr* data, HWND dialog, const std::string& name,
                                     WORD firstId)
    : CMenuAction(owner, data, dialog, name, firstId), list_(&CWaterMarkList::GetInstance(data)) {}

// False means the id belongs to another entry. A full list still returns true: the command was
// handled, by showing the message.
bool CMenuAction_NewWM::OnMenuCommand(WORD id) {
  if (!InRange(id)) return false;
  if (!TabHasRoom(data_, *list_)) {
    TabShowFull(data_, *list_, dialog_);
    return true;
  }
  // Set before the base class runs the command, so that whatever it opens already finds the flag;
  // the edit command does the same with "False".
  if (data_) data_->SetValue("IsNewWatermark", "True");
  return CMenuAction::OnMenuCommand(id);
}

UINT CMenuAction_NewWM::GetItemState() {
  int state = GetInfoState();
  if (!owner_ || !owner_->MayChange()) state = kStateDimmed;
  return ToMenuState(state);
}

bool CMenuAction_EditWM::OnMenuCommand(WORD id) {
  if (!InRange(id)) return false;
  if (data_) data_->SetValue("IsNewWatermark", "False");
  return CMenuAction::OnMenuCommand(id);
}

bool CMenuAction_DelWM::OnMenuCommand(WORD id) {
  if (!InRange(id)) return false;
  // Declining the question counts as handled, so false is left for a foreign id or a failed
  // deletion.
  if (!TabConfirmDelete(data_, dialog_)) return true;
  return DeleteCurrentWatermark(data_, *list_, dialog_);
}

UINT CMenuAction_DelWM::GetItemState() {
  int state = GetInfoState();
  if (!owner_ || !owner_->MayChange()) state = kStateDimmed;
  // Predefined watermarks cannot be deleted from here. The list is asked only if the entry would
  // otherwise be usable, and a hidden entry stays hidden rather than turning dimmed.
  if (state != kStateDimmed && state != kStateHidden && list_->IsPredefined(TabCurrentName(data_))) state = kStateDimmed;
  return ToMenuState(state);
}

// ---- list and buttons ----

bool CListBox_WaterMark::Init(CToolTip* toolTip) {
  // A list that already has its info is left alone, so calling this again does not replace it.
  if (info_) return true;
  SetDspInfo(new CDspInfo_WaterMarkList(data_, nullptr));
  (void)toolTip;
  if (!IsAvailable()) {
    ApplyState();
    return false;
  }
  return true;
}

int CListBox_WaterMark::OnCommand(CMsgInfo& message) {
  // A double click takes its own route and skips the preview setup; for other commands the base
  // class acts first, so the preview sees the new selection.
  if (message.message == WM_COMMAND && HIWORD(message.wParam) == LBN_DBLCLK) return OnDoubleClick(message);
  const int result = CListBox::OnCommand(message);
  InitWatermarkPreviewSettings(data_);
  return result;
}

// Acts as a press of the edit button: the posted WM_COMMAND carries the button's id with a zero
// high word, which is BN_CLICKED. Because the button must be enabled, a double click cannot open
// the editor while editing is barred. A layout without the button returns 0, meaning not handled.
int CListBox_WaterMark::OnDoubleClick(CMsgInfo&) {
  const LONG id = LayoutResourceId(data_, "BTN_T014_EditWatermark", "Resource");
  if (id == 0) return 0;
  HWND button = GetDlgItem(dialog_, id);
  if (button && IsWindowEnabled(button)) PostMessageW(dialog_, WM_COMMAND, static_cast<WPARAM>(id), 0);
  return 1;
}

void CListBox_WaterMark::Redraw(int flags, bool valueChanged) {
  // A true result means the watermark was just dropped, so the value is loaded again before
  // drawing; otherwise the list would still show the old selection.
  if (CheckEmphasisConflict() && info_) valueChanged = info_->LoadValue();
  CListBox::Redraw(flags, valueChanged);
}

// Settles a clash between a chosen watermark and emphasis printing. If the user accepts, emphasis
// is switched off and the watermark stays, giving false; if not, wmName is cleared, giving true. A
// failed read of the emphasis setting counts as no clash.
bool CListBox_WaterMark::CheckEmphasisConflict() {
  if (!info_ || !data_) return false;
  std::u16string none;
  if (!data_->GetOptionDisplayName("Watermark", "None", none)) none.clear();
  const unsigned current = info_->GetCurrentIndex();
  // Item 0 is the no-watermark entry, whatever its text.
  if (current == 0 || info_->GetItemDisplayName(current) == none) return false;
  std::string emphasis;
  if (FAILED(data_->GetValue("UniversalEmphasisPrint", emphasis)) || emphasis == "None") return false;
  const CstEntryList causes = {{"wmName", "dummy", 3}, {"UniversalEmphasisPrint", emphasis, 0}};
  const CstEntryList solutions = {{"UniversalEmphasisPrint", "None", 0}};
  CCstMessage_08_WithCheck message(data_, StringLibraries(data_), dialog_);
  if (message.ShowWithArgs("wmName", "dummy", causes, solutions)) {
    data_->SetValue("UniversalEmphasisPrint", "None");
    return false;
  }
  data_->SetSettingW("wmName", u"");
  // Posted rather than sent, because this runs inside Redraw; the other controls update once the
  // current drawing is finished.
  PostMessageW(dialog_, kMsgUpdateAll, 0, 0);
  return true;
}

CButton_NewWM::CButton_NewWM(CSystemUIInfo* owner, IDataMgr* data, HWND dialog, const std::string& name,
                             const std::string& scope)
    : CButton(owner, data, dialog, name, scope, 0), list_(&CWaterMarkList::GetInstance(data)) {}

int CButton_NewWM::OnCommand(CMsgInfo& message) {
  if (!TabHasRoom(data_, *list_)) {
    TabShowFull(data_, *list_, dialog_);
    return 1;
  }
  if (data_) data_->SetValue("IsNewWatermark", "True");
  return CButton::OnCommand(message);
}

int CButton_EditWM::OnCommand(CMsgInfo& message) {
  if (data_) data_->SetValue("IsNewWatermark", "False");
  return CButton::OnCommand(message);
}

CButton_DelWM::CButton_DelWM(CSystemUIInfo* owner, IDataMgr* data, HWND dialog, const std::string& name,
                             const std::string& scope)
    : CButton(owner, data, dialog, name, scope, 0), list_(&CWaterMarkList::GetInstance(data)) {}

// Applies the same rule as the delete menu entry each time a state is set, so a predefined
// watermark dims the button whatever state the caller asked for.
void CButton_DelWM::SetState(int state, HWND window) {
  if (state != kStateDimmed && state != kStateHidden && list_->IsPredefined(TabCurrentName(data_))) state = kStateDimmed;
  CButton::SetState(state, window);
}

int CButton_DelWM::OnCommand(CMsgInfo& message) {
  // Starts as true so that declining the question is not reported as a failure.
  bool result = true;
  if (TabConfirmDelete(data_, dialog_)) {
    result = DeleteCurrentWatermark(data_, *list_, dialog_);
    // Focus moves to the list whether or not the deletion worked, so it does not rest on a button
    // that the following update may disable.
    if (HWND list = TabItemWindow(data_, dialog_, "LST_T014_Watermark")) SetFocus(list);
  }
  message.PostUpdateRequest();
  return result ? 1 : 0;
}

int CButton_DefaultT014::OnDefault() {
  const int result = CButton::OnDefault();
  // Runs after the button's own default handling and covers the edit dialog's settings as well,
  // which are not on this tab. Without an owner the sheet kind falls back to 1.
  CUICmd_Default_T014(data_, owner_ ? owner_->SheetKind() : 1, "DLG_D026_EditWatermark").Execute();
  return result;
}

// Appends the scope itself first and then its nested elements, keeping what the vector already
// holds. If the layout cannot be listed, a partial result is discarded and the scope alone is
// added.
void CUICmd_Default_T014::ListScopeElements(const std::string& scope, std::vector<std::string>& elements) {
  elements.push_back(scope);
  std::list<std::string> nested;
  try {
    if (data_) data_->EnumLayoutSorted(scope, nested, false);
  } catch (const std::exception&) {
    nested.clear();
  }
  elements.insert(elements.end(), nested.begin(), nested.end());
}

// ---- the catalogue ----

CCtrlBase* CreateWatermarkTabControl(CCtrCreator& creator, const std::string& name, HWND dialog,
                                     const std::string& dialogName, void*) {
  CSystemUIInfo* owner = creator.GetOwner();
  IDataMgr* data = creator.GetDataMgr();
  if (name == "EDT_T006_Watermark") return new CEditBox_WatermarkSummary(owner, data, dialog, name);
  if (name == "LST_T014_Watermark") return new CListBox_WaterMark(owner, data, dialog, name);
  if (name == "BTN_T014_NewWatermark") return new CButton_NewWM(owner, data, dialog, name, dialogName);
  if (name == "BTN_T014_EditWatermark") return new CButton_EditWM(owner, data, dialog, name, dialogName, 0);
  if (name == "BTN_T014_DeleteWatermark") return new CButton_DelWM(owner, data, dialog, name, dialogName);
  if (name == "BTN_T014_Defaults") return new CButton_DefaultT014(owner, data, dialog, name, dialogName, 0);
  return nullptr;
}

// The menu counterpart, with the same null result for other names. The first command id is passed
// on to the entry, whose handlers use it to recognise their own commands.
CMenuEntry* CreateWatermarkMenuEntry(CSystemUIInfo* owner, IDataMgr* data, HWND parent, const std::string& name,
                                     WORD firstCommand) {
  if (name == "MI_Watermark") return new CMenuItems_Watermark(owner, data, parent, name, firstCommand);
  if (name == "MI_NewWatermark") return new CMenuAction_NewWM(owner, data, parent, name, firstCommand);
  if (name == "MI_EditWatermark") return new CMenuAction_EditWM(owner, data, parent, name, firstCommand);
  if (name == "MI_DeleteWatermark") return new CMenuAction_DelWM(owner, data, parent, name, firstCommand);
  return nullptr;
}

}  // namespace Qvpf
