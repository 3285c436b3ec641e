/*
 * Builds the paper entries of the special-page menus and carries a chosen entry through to the
 * settings. CreateSpecialPagesMenuEntry maps a layout name to an entry class; from then on the
 * entry works out from its own name or feature name which paper set it serves. The settings in the
 * data manager are the only state the entries share, so one entry's command shows up in another's
 * check mark through the named values. Command handlers return false for an id outside their
 * range.
 */
#include "SPPaperMenus.h"

#include "SPListModel.h"
#include "SPPaperControls.h"
#include "constraints/CstMessage.h"

namespace Qvpf {

namespace {

// A null manager, a failed read and an empty setting all come back as the empty string, so
// comparisons with "On" or "Off" are simply false and callers need no null check of their own
// before reading.
std::string MenuValue(IDataMgr* data, const char* name) {
  std::string value;
  if (!data || FAILED(data->GetValue(name, value))) value.clear();
  return value;
}

// Writes only when the value reads "On". A feature that is missing or holds some other value is
// left untouched, and a null manager is never dereferenced because its value reads empty.
void TurnOff(IDataMgr* data, const char* name) {
  if (MenuValue(data, name) == "On") data->SetValue(name, "Off");
}

// A null window counts as enabled, so entries without a dialog are not dimmed by this test.
bool DialogDisabled(HWND dialog) { return dialog && !IsWindowEnabled(dialog); }

// If the manager gives no display name, the entry still makes its text, from an empty name.
std::u16string FeatureLabelText(CCtrlBase& entry, IDataMgr* data) {
  std::u16string name;
  if (!data || !data->GetFeatureDisplayName(entry.GetFeatureName(), name)) name.clear();
  return entry.MakeDisplayText(name);
}

const char* const kNoChangeFlags[] = {"SPPaperSizeNoChange", "SPPaperColorNoChange", "SPPaperTypeNoChange"};

}  // namespace

// ---- option lists ----

bool CMenuItems_SPPaper::IsMultiEdit() { return Qvpf::IsMultiEdit(data_); }

// Editing several elements at once needs a list with a no-change item, so the kind of info depends
// on the current edit. The result is false when there is no info or its value can't be loaded.
bool CMenuItems_SPPaper::CreateDisplayInfo() {
  SetDspInfo(IsMultiEdit() ? CreateNoChangeInfo(data_) : CreateSPPaperInfo(data_));
  RefreshInfo();
  return info_ && info_->LoadValue();
}

// The info is made anew for each build, since the choice between the two lists can change between
// builds. A failed load doesn't stop the base class from building.
void CMenuItems_SPPaper::Build() {
  CreateDisplayInfo();
  CMenuItems::Build();
}

bool CMenuItems_SPPaper::HasSeparatorAfter(unsigned index) {
  return info_ && info_->GetItemKeyword(index) == "NoChange";
}

bool CMenuItems_SPPaper::OnMenuCommand(WORD id) {
  // With first_ at 100 in a multi-edit, id 100 is the no-change item and stays, while 102, the
  // item after the separator, becomes 101 before the base class sees it.
  if (!InRange(id) || !data_) return false;
  // The separator after the no-change item took an id of its own.
  if (IsMultiEdit() && id > first_) --id;
  CMenuItems::OnMenuCommand(id);
  TurnOff(data_, "SPTray8Inserter");
  TurnOff(data_, "SPTray8Inserter2nd");
  // The command and the two switches above may have changed settings, so the info is refreshed and
  // its value loaded again.
  RefreshInfo();
  if (info_) info_->LoadValue();
  // Under "Both" the edited cover decides the direction: a front entry copies the first set to the
  // "2nd" names, a back entry copies the other way. Insert and exception entries match neither
  // group, so the loop leaves their settings alone.
  if (MenuValue(data_, "CoverOptions") == "Both") {
    const bool front = name_ == "MI_CoverPaperSize" || name_ == "MI_CoverPaperColor" || name_ == "MI_CoverPaperType";
    const bool back =
        name_ == "MI_BackCoverPaperSize" || name_ == "MI_BackCoverPaperColor" || name_ == "MI_BackCoverPaperType";
    const char* const first[] = {"SPPaperSize", "SPPaperType", "SPPaperColor", "SPTray8Inserter",
                                 "OpenSPAdvancedPaperSelection"};
    for (const char* name : first) {
      const std::string second = std::string(name) + "2nd";
      if (front) {
        // A value that can't be read is skipped, which leaves the other set's value as it was.
        std::u16string value;
        if (SUCCEEDED(data_->GetSettingW(name, value))) data_->SetSettingW(second, value);
      } else if (back) {
        std::string value;
        if (SUCCEEDED(data_->GetValue(second, value))) data_->SetValue(name, value);
      }
    }
  }
  return true;
}

// ---- no change ----

bool CMenuAction_SPNoChange::IsNoChangeSelected() {
  // Only an explicit "Off" counts against the choice. A flag that can't be read counts as
  // selected, so with a null manager the answer is true and SelectNoChange is not reached from the
  // command.
  for (const char* flag : kNoChangeFlags)
    if (MenuValue(data_, flag) == "Off") return false;
  return true;
}

void CMenuAction_SPNoChange::SelectNoChange() {
  for (const char* flag : kNoChangeFlags)
    if (MenuValue(data_, flag) == "Off") data_->SetValue(flag, "On");
}

// The base update runs only while several pages are being edited; otherwise the item is left as it
// stands.
void CMenuAction_SPNoChange::UpdateItem() {
  CSP_ListViewDisplayInfo* model = data_ ? GetSPDisplayInfo(data_, kSPEditedSettings) : nullptr;
  if (model && IsMultiEditOfPages(*model)) CMenuAction::UpdateItem();
}

std::u16string CMenuAction_SPNoChange::GetText() { return FeatureLabelText(*this, data_); }

// A disabled dialog takes precedence: the item is then dimmed without a check mark, even if
// no-change is selected.
UINT CMenuAction_SPNoChange::GetItemState() {
  if (DialogDisabled(dialog_)) return ToMenuState(kStateDimmed);
  return ToMenuState(IsNoChangeSelected() ? kStateChecked : kStateNormal);
}

bool CMenuAction_SPNoChange::OnMenuCommand(WORD id) {
  if (!InRange(id)) return false;
  if (!IsNoChangeSelected()) SelectNoChange();
  return true;
}

// ---- tray-8 inserter ----

std::u16string CMenuAction_SPTray8Inserter::GetText() { return FeatureLabelText(*this, data_); }

// Unlike the no-change entry, the check mark is added on top of the state, so a dimmed item still
// shows that the inserter is on.
UINT CMenuAction_SPTray8Inserter::GetItemState() {
  int state = GetInfoState();
  if (DialogDisabled(dialog_)) state = kStateDimmed;
  UINT bits = ToMenuState(state);
  if (MenuValue(data_, GetFeatureName().c_str()) == "On") bits |= MFS_CHECKED;
  return bits;
}

bool CMenuAction_SPTray8Inserter::OnMenuCommand(WORD id) {
  if (!InRange(id)) return false;
  if (!info_ || !data_) return true;
  // The flip to 1 - current relies on "Off" being at index 0 or 1: from 0 it selects 1, from 1 it
  // selects 0. SelectItem is given a visible index, hence the conversion from the item index.
  const unsigned current = info_->GetCurrentIndex();
  if (info_->GetItemKeyword(current) != "Off") return true;
  std::u16string library;
  data_->GetLayoutAttribute("String", library);
  CCstMessageCreator messages(data_, library, dialog_);
  info_->SelectItem(&messages, info_->ItemToVisibleIndex(1 - current));
  return true;
}

// ---- papers in the trays ----

void CMenuItems_SPPaperInDevice::UseSet(bool second) {
  const std::string suffix = second ? "2nd" : "";
  sizeFeature_ = "SPPaperSize" + suffix;
  colorFeature_ = "SPPaperColor" + suffix;
  typeFeature_ = "SPPaperType" + suffix;
}

// Any name but the "2nd" one selects the first set.
void CMenuItems_SPPaperInDevice::SetFeatureNames() { UseSet(name_ == "MI_SPPaperInDevice2nd"); }

// While any no-change flag is "On" no tray is marked, even if the stored paper matches one.
bool CMenuItems_SPPaperInDevice::IsTrayPaperSelected(const CTrayPaper& paper) {
  for (const char* flag : {"SPPaperSizeNoChange", "SPPaperTypeNoChange", "SPPaperColorNoChange"})
    if (MenuValue(data_, flag) == "On") return false;
  return CMenuItems_PaperInDevice::IsTrayPaperSelected(paper);
}

// Under "Both" both sets take the tray's paper; the entry's own set is
// restored afterwards, so its next choice and check act on its own set.
bool CMenuItems_SPPaperInDevice::ApplyTrayPaper(const CTrayPaper& paper) {
  if (!data_) return false;
  // The flags are cleared before the paper is applied, because IsTrayPaperSelected rejects every
  // tray while one of them is "On".
  for (const char* flag : {"SPPaperSizeNoChange", "SPPaperTypeNoChange", "SPPaperColorNoChange"})
    data_->SetValue(flag, "Off");
  const bool second = name_ == "MI_SPPaperInDevice2nd";
  data_->SetValue(second ? "SPTray8Inserter2nd" : "SPTray8Inserter", "Off");
  std::string cover;
  // A failed read ends here without applying the paper, though the flags and this set's inserter
  // have already been written.
  if (FAILED(data_->GetValue("CoverOptions", cover))) return false;
  if (cover != "Both") return CMenuItems_PaperInDevice::ApplyTrayPaper(paper);
  data_->SetValue("SPTray8Inserter", "Off");
  data_->SetValue("SPTray8Inserter2nd", "Off");
  UseSet(false);
  CMenuItems_PaperInDevice::ApplyTrayPaper(paper);
  UseSet(true);
  // The second set is applied last, and its result is the one returned.
  const bool result = CMenuItems_PaperInDevice::ApplyTrayPaper(paper);
  UseSet(second);
  return result;
}

// Names must match exactly. The entry is allocated with new and handed back as a raw pointer.
CMenuEntry* CreateSpecialPagesMenuEntry(CSystemUIInfo* owner, IDataMgr* data, HWND parent, const std::string& name,
                                        WORD firstCommand) {
  static const char* const kPaperItems[] = {
      "MI_CoverPaperSize",     "MI_CoverPaperColor",     "MI_CoverPaperType",     "MI_BackCoverPaperSize",
      "MI_BackCoverPaperColor", "MI_BackCoverPaperType", "MI_InsertPaperSize",    "MI_InsertPaperColor",
      "MI_InsertPaperType",    "MI_ExceptionPaperSize",  "MI_ExceptionPaperColor", "MI_ExceptionPaperType"};
  for (const char* item : kPaperItems)
    if (name == item) return new CMenuItems_SPPaper(owner, data, parent, name, firstCommand);
  if (name == "MI_SPNoChange") return new CMenuAction_SPNoChange(owner, data, parent, name, firstCommand);
  if (name == "MI_SPTray8Inserter" || name == "MI_SPTray8Inserter2nd")
    return new CMenuAction_SPTray8Inserter(owner, data, parent, name, firstCommand);
  if (name == "MI_SPPaperInDevice" || name == "MI_SPPaperInDevice2nd")
    return new CMenuItems_SPPaperInDevice(owner, data, parent, name, firstCommand);
  return nullptr;
}

}  // namespace Qvpf
