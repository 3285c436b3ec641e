/*
 * Decides which store may take a new custom form, and creates the controls of the forms dialog.
 * The add and share handlers read the same counts, limits and access level through
 * ReadFormFigures, plus the stored "AddCustomForm" and "ShareCustomForm" values. A tick of the add
 * box goes through OnCommand to the display information, and the stored value is then read back to
 * see whether the tick took effect. Both handlers write one process-wide sharing default: the add
 * handler turns it "Off", the share handler turns it back "On" whenever its action is asked for.
 */
#include "CustomFormStores.h"

#include "CtrCreator.h"
#include "CustomFormFields.h"
#include "CustomFormInfo.h"
#include "CustomFormList.h"
#include "LayoutQuery.h"
#include "MsgInfo.h"
#include "ToolTip.h"
#include "constraints/Constraint.h"
#include "constraints/CstMessages.h"
#include "constraints/CstResults.h"
#include "model/IDataMgr.h"
#include "paper/Form.h"
#include "windows.h"

namespace Qvpf {

namespace {

// Returned by reference to a function-local static, so the setter changes the very string that the
// getter hands out.
std::string& ShareDefault() {
  static std::string value = "On";
  return value;
}

// Without a data manager the result is empty, which matches neither "On" nor "Off" in the rules
// below.
std::string Read(IDataMgr* data, const char* name) {
  std::string value;
  if (data) data->GetValue(name, value);
  return value;
}

bool ReadFormFigures(IDataMgr* data, CForm* forms, CustomFormFigures& out) {
  if (!data || !forms) return false;
  out.local = forms->GetLocalFormCount();
  out.shared = forms->GetCommonFormCount();
  const LONG maxLocal = forms->GetMaxLocalForms(*data);
  const LONG maxShared = forms->GetMaxCommonForms(*data);
  // A limit of zero or less becomes 0, and since a store is full when its count is at least its
  // limit, such a store takes nothing. Cast directly, -1 would turn into 4294967295 and lift the
  // limit.
  out.maxLocal = maxLocal > 0 ? static_cast<DWORD>(maxLocal) : 0;
  out.maxShared = maxShared > 0 ? static_cast<DWORD>(maxShared) : 0;
  out.access = forms->GetAccessLevel();
  return true;
}

}  // namespace

CForm* CustomFormsOfPrinter(IDataMgr* data) {
  return data ? CForm::GetInstance(data->GetDeviceModelMgr()) : nullptr;
}

bool InitCustomFormControl(CCtrlBase& box, IDataMgr* data, const std::string& name, ICstHandler* handler,
                           CToolTip* toolTip) {
  std::string feature;
  LayoutFeature(data, name, feature);
  // The display information has to be set before IsAvailable is asked below, as it ties the box to
  // its feature and handler.
  box.SetDspInfo(CDspInfo::Create(data, feature, handler));
  if (toolTip) toolTip->AddToolCallback(box.GetWindow());
  if (!box.IsAvailable()) {
    box.SetState(kStateHidden, nullptr);
    return false;
  }
  return true;
}

const std::string& GetShareCustomFormDefault() { return ShareDefault(); }
void SetShareCustomFormDefault(const std::string& value) { ShareDefault() = value; }

// ---- add ----

bool CCstHandler_AddCustomForm::ReadFigures(CustomFormFigures& figures) {
  return ReadFormFigures(data_, forms_, figures);
}

// The return value only says whether the wrapped handler answered; a limit that is hit is reported
// through the action and message in the record, still with true.
bool CCstHandler_AddCustomForm::Evaluate(const void* context, DWORD contextSize, const std::string& feature,
                                         const std::string& option, CWhyCstInfo& why, bool clear) {
  if (!CCstHandler_Override::Evaluate(context, contextSize, feature, option, why, clear)) return false;
  CustomFormFigures f;
  if (!ReadFigures(f)) return true;
  const std::string share = Read(data_, "ShareCustomForm");
  // The stored value is the one from before the click, so "On" here means the box is being cleared
  // and no new form needs room.
  if (Read(data_, "AddCustomForm") == "On") return true;
  const bool sharedFull = f.shared >= f.maxShared;
  const bool localRoom = f.local < f.maxLocal;
  // With 5 of 5 shared and 3 of 10 own forms while sharing is on, the user is asked and sharing
  // "Off" is proposed. With sharing already off, the next branch changes just the default, without
  // a question.
  if (sharedFull && localRoom && share == "On") {
    SetShareCustomFormDefault("Off");
    why.SetAction(kActionSelection);
    why.AddSolution("ShareCustomForm", "Off", kActionSelection);
    why.SetMessageName("WARNING_99");
  } else if (sharedFull && localRoom) {
    SetShareCustomFormDefault("Off");
  } else if (sharedFull || (!localRoom && share == "Off")) {
    // Both stores full, or the user's own full while sharing is off.
    why.SetAction(kActionNotAllow);
    why.SetMessageName("WARNING_100");
  } else if (f.access == 1) {
    // Reached only while the shared store has room, since the branches above take each case where
    // it is full. Level 1 cannot add to the server's list, so sharing is switched off without a
    // message name.
    why.SetAction(kActionSilentChange);
    why.AddSolution("ShareCustomForm", "Off", kActionSilentChange);
  }
  return true;
}

bool CCstHandler_AddCustomForm::ChangeSetting(const void* context, DWORD contextSize, const std::string& feature,
                                              const std::string& option, CFinalSolutionsInfo& solutions) {
  // The wrapped handler adds its own solutions first; if it fails, nothing is added here.
  if (!CCstHandler_Override::ChangeSetting(context, contextSize, feature, option, solutions)) return false;
  CustomFormFigures f;
  if (!ReadFigures(f)) return true;
  // The same bound as the evaluation: a store at its maximum takes no more.
  if (f.shared >= f.maxShared && f.local < f.maxLocal && Read(data_, "ShareCustomForm") == "On")
    solutions.AddSolution("ShareCustomForm", "Off");
  if (f.access == 1) solutions.AddSolution("ShareCustomForm", "Off");
  return true;
}

// ---- share ----

bool CCstHandler_ShareCustomForm::ReadFigures(CustomFormFigures& figures) {
  return ReadFormFigures(data_, forms_, figures);
}

// Resets the sharing default before anything else, so this holds even when the figures cannot be
// read.
LONG CCstHandler_ShareCustomForm::GetFeatureAction(const std::string& feature) {
  SetShareCustomFormDefault("On");
  LONG action = CCstHandler_Override::GetFeatureAction(feature);
  CustomFormFigures f;
  if (!ReadFigures(f)) return action;
  // The action is only ever raised to dimmed: a stronger one from the wrapped handler, such as
  // hidden, stays as it is.
  if (f.access == 1 && action < kActionDimout) action = kActionDimout;
  // With 5 of 5 shared and 3 of 10 own forms, a new form has one possible place, so the choice is
  // locked. While the add box is off nothing new is being stored, and this rule does not apply.
  if (f.shared >= f.maxShared && f.local < f.maxLocal && Read(data_, "AddCustomForm") == "On" &&
      action < kActionDimout)
    action = kActionDimout;
  return action;
}

// ---- messages ----

std::unique_ptr<CCstMessage> CCstMessageCreator_AddCustomForm::CreateByActionType(LONG action,
                                                                                  const std::string& messageName) {
  if (messageName == "WARNING_99") return std::make_unique<CCstMessage_99>(dataMgr_, libraries_, owner_);
  if (messageName == "WARNING_100") return std::make_unique<CCstMessage_100>(dataMgr_, libraries_, owner_);
  return CCstMessageCreator::CreateByActionType(action, messageName);
}

// ---- the boxes ----

int CCheckBox_AddCustomForm::OnCommand(CMsgInfo& message) {
  const std::u16string libraries = StringLibraries(data_);
  CCstMessageCreator_AddCustomForm messages(data_, libraries, dialog_);
  const bool marked = IsDlgButtonChecked(dialog_, itemId_) == BST_CHECKED;
  // The messages object lives on this stack frame, so that a question raised by the selection can
  // use the add box's own texts.
  if (info_) info_->SelectItem(&messages, info_->ItemToVisibleIndex(FindOptionIndex(marked)));
  // Reads the stored value rather than the tick, because the selection may have been refused by
  // the rules or by the user's answer.
  if (Read(data_, "AddCustomForm") == "On" && data_) {
    std::u16string name;
    if (data_->LoadStringFromDlls(libraries, 20504, name)) data_->SetSettingW("CustomFormName", name);
    data_->SetValue("CustomFormListView", "None");
    if (HWND list = GetDlgItem(dialog_, kCustomFormListItem)) {
      // Starting at -1 searches from the first row; the result is -1 when no row is selected,
      // hence the check below.
      const LRESULT row = SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED);
      if (row >= 0) {
        LVITEMW item{};
        // The mask limits the change to the selection bit, so the zero state clears the selection
        // and leaves the row's other states alone.
        item.stateMask = LVIS_SELECTED;
        item.state = 0;
        SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
      }
    }
  }
  message.PostUpdateRequest();
  return 1;
}

CCtrlBase* CreateCustomFormControl(CCtrCreator& creator, const std::string& name, HWND dialog,
                                   const std::string& dialogName, void*) {
  CSystemUIInfo* owner = creator.GetOwner();
  IDataMgr* data = creator.GetDataMgr();
  if (name == "CHK_D052_AddCustomForm") return new CCheckBox_AddCustomForm(owner, data, dialog, name);
  if (name == "CHK_D052_ShareCustomForm") return new CCheckBox_ShareCustomForm(owner, data, dialog, name);
  if (name == "TXT_D052_CustomFormInfo") return new CStaticText_FormInfo(owner, data, dialog, name, dialogName);
  if (name == "TXT_D052_CustomFormSizeInfo")
    return new CStaticText_FormSizeInfo(owner, data, dialog, name, dialogName);
  if (name == "SPN_D052_CustomFormWidth" || name == "SPN_D052_CustomFormLength")
    return new CSpinEditBox_Decimal_CustomForm(owner, data, dialog, name);
  if (name == "EDT_D052_CustomFormName") return new CEditBox_CustomFormName(owner, data, dialog, name);
  if (name == "BMP_D052_CustomFormPreview") return new CBitmapCtrl_CustomFormPreview(owner, data, dialog, name);
  // Names not matched above go on to the list and button controls, whose result is returned
  // unchanged.
  return CreateCustomFormListControl(creator, name, dialog, dialogName, nullptr);
}

}  // namespace Qvpf
