/*
 * Carries out one proposed change in the way its action code calls for. Create picks the class,
 * and the change actions then share the same steps: Resolve works out the full set of pairs, a
 * message may tell or ask the user, and ApplyFinalSolutions sets the pairs on the manager. A
 * declined question returns before that last step. NORMAL skips the resolution, and NOTALLOW at
 * most shows a message.
 */
#include "constraints/ConstraintAction.h"

#include <memory>

#include "constraints/Constraint.h"
#include "constraints/CstMessage.h"
#include "constraints/ICstHandler.h"
#include "constraints/SettingChange.h"
#include "model/IDeviceModelMgr.h"

namespace Qvpf {

namespace {

// Only the exact value "Show" turns warnings on; a missing manager or a failed read counts as off.
bool IsWarningDisplayOn(IDeviceModelMgr* manager) {
  std::string value;
  return manager && SUCCEEDED(manager->GetValue(std::string("WarningDisplaying"), value)) && value == "Show";
}

}  // namespace

CConstraintAction* CConstraintAction::Create(LONG action) {
  switch (action) {
    case kActionNormal: return new CConstraintAction_Normal(action);
    case kActionSilentChange: return new CConstraintAction_SilentChange(action);
    case kActionChange: return new CConstraintAction_Change(action);
    case kActionSelectionChange: return new CConstraintAction_SelectionChange(action);
    case kActionSelection: return new CConstraintAction_Selection(action);
    case kActionNotAllow: return new CConstraintAction_NotAllow(action);
    // The object keeps the code it was made with, so GetAction still tells DIMOUT from HIDE
    // although both share this class.
    default: return new CConstraintAction_NoSolution(action);
  }
}

// A false result does not mean that the manager is unchanged, as a substitute may have been set.
// After true, callers set only the pairs in the solutions, not the proposed option separately.
bool CConstraintAction::Resolve(const std::string& feature, const std::string& option, IDeviceModelMgr* manager,
                                ICstHandler* handler, CCstMessageCreator* messages, CFinalSolutionsInfo& solutions) {
  if (EvaluateSettingChange(handler, nullptr, 0, feature, option, solutions)) return true;
  // The result is ignored because the proposed change is refused either way. Setting comes first,
  // so the substitute has been tried by the time the warning shows.
  if (solutions.GetApplyAnyway()) ApplyFinalSolutions(manager, solutions);
  if (messages && solutions.GetShowWarning()) {
    std::unique_ptr<CCstMessage> warning =
        messages->CreateByName(solutions.GetWarningKind() ? "WARNING_115" : "WARNING_113");
    if (warning) warning->Show();
  }
  return false;
}

bool CConstraintAction::ApplyChecked(const std::string& feature, const std::string& option, IDeviceModelMgr* manager,
                                     ICstHandler* handler) {
  CFinalSolutionsInfo solutions;
  // The null message creator keeps the locked-feature warning from showing, but a substitute is
  // still set.
  if (!Resolve(feature, option, manager, handler, nullptr, solutions)) return false;
  return ApplyFinalSolutions(manager, solutions);
}

bool CConstraintAction::ApplyFinalSolutions(IDeviceModelMgr* manager, const CFinalSolutionsInfo& solutions) {
  // A refused setting (or no manager to set it on) is a change not made; the
  // remaining pairs are still set, as the resolution expects all of them.
  if (!manager) return false;
  // If the second of three pairs is refused, the first and third are still set and the result is
  // false; an empty list gives true. Comparing with S_OK makes S_FALSE count as refused too.
  bool all_set = true;
  for (const CstEntry& pair : solutions.GetSolutions())
    if (manager->SetValue(pair.feature, pair.option) != S_OK) all_set = false;
  return all_set;
}

bool CConstraintAction_Normal::Execute(const std::string& feature, const std::string& option,
                                       IDeviceModelMgr* manager, CWhyCstInfo&, ICstHandler* handler,
                                       CCstMessageCreator*) {
  return ApplyChecked(feature, option, manager, handler);
}

// Sets the proposed pair alone, without asking the handler or looking for consequences.
bool CConstraintAction_Normal::ApplyChecked(const std::string& feature, const std::string& option,
                                            IDeviceModelMgr* manager, ICstHandler*) {
  return manager && manager->SetValue(feature, option) == S_OK;
}

// The messages go to Resolve only, so a refusal may show a warning while a successful change stays
// silent.
bool CConstraintAction_SilentChange::Execute(const std::string& feature, const std::string& option,
                                             IDeviceModelMgr* manager, CWhyCstInfo&, ICstHandler* handler,
                                             CCstMessageCreator* messages) {
  CFinalSolutionsInfo solutions;
  if (!Resolve(feature, option, manager, handler, messages, solutions)) return false;
  return ApplyFinalSolutions(manager, solutions);
}

bool CConstraintAction_Change::Execute(const std::string& feature, const std::string& option,
                                       IDeviceModelMgr* manager, CWhyCstInfo& why, ICstHandler* handler,
                                       CCstMessageCreator* messages) {
  CFinalSolutionsInfo solutions;
  if (!Resolve(feature, option, manager, handler, messages, solutions)) return false;
  // The user's answer is not looked at: the pairs are set whatever the reply.
  if (messages && IsWarningDisplayOn(manager)) {
    std::unique_ptr<CCstMessage> message = messages->CreateByActionType(kActionChange, why.GetMessageName());
    if (message) message->Confirm(feature, option, solutions.GetSolutions());
  }
  return ApplyFinalSolutions(manager, solutions);
}

bool CConstraintAction_SelectionChange::Execute(const std::string& feature, const std::string& option,
                                                IDeviceModelMgr* manager, CWhyCstInfo& why, ICstHandler* handler,
                                                CCstMessageCreator* messages) {
  CFinalSolutionsInfo solutions;
  if (!Resolve(feature, option, manager, handler, messages, solutions)) return false;
  if (messages && IsWarningDisplayOn(manager)) {
    std::unique_ptr<CCstMessage> message =
        messages->CreateByActionType(kActionSelectionChange, why.GetMessageName());
    // When the creator returns no message, the change goes ahead unasked, just as it does with
    // warnings off.
    if (message) {
      // A dialog's creator may answer with a message that has no such
      // question; its own Confirm asks instead.
      auto* question = dynamic_cast<CCstMessage_08*>(message.get());
      bool accepted = question ? question->ShowWithArgs(feature, option, why.GetCauses(), solutions.GetSolutions())
                               : message->Confirm(feature, option, solutions.GetSolutions());
      if (!accepted) return false;
    }
  }
  return ApplyFinalSolutions(manager, solutions);
}

bool CConstraintAction_Selection::Execute(const std::string& feature, const std::string& option,
                                          IDeviceModelMgr* manager, CWhyCstInfo& why, ICstHandler* handler,
                                          CCstMessageCreator* messages) {
  CFinalSolutionsInfo solutions;
  if (!Resolve(feature, option, manager, handler, messages, solutions)) return false;
  // WarningDisplaying is not consulted here, so turning warnings off does not silence this
  // question.
  if (messages) {
    std::unique_ptr<CCstMessage> message = messages->CreateByActionType(kActionSelection, why.GetMessageName());
    if (message && !message->Confirm(feature, option, solutions.GetSolutions())) return false;
  }
  return ApplyFinalSolutions(manager, solutions);
}

// Nothing is resolved, so the message gets the causes collected in why instead of solutions, and
// its answer cannot turn the refusal into a change.
bool CConstraintAction_NotAllow::Execute(const std::string& feature, const std::string& option, IDeviceModelMgr*,
                                         CWhyCstInfo& why, ICstHandler*, CCstMessageCreator* messages) {
  if (messages) {
    std::unique_ptr<CCstMessage> message = messages->CreateByActionType(kActionNotAllow, why.GetMessageName());
    if (message) message->Confirm(feature, option, why.GetCauses());
  }
  return false;
}

}  // namespace Qvpf
