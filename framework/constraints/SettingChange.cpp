/*
 * Applies a second check to a setting change the handler has already accepted, for drivers whose
 * customization locks some features. The handler's solutions are split into those that may change
 * and those that are locked. With none locked the change stands; a locked image order may be
 * reconciled with a MultipleUp change; otherwise the change is refused with a warning, and for a
 * paper size a substitute may be offered. The trial evaluations share the pending values held by
 * the CCstDMM, so their order and their `clear` argument matter.
 */
#include "constraints/SettingChange.h"

#include <algorithm>

#include "constraints/CstDMM.h"
#include "constraints/ICstHandler.h"
#include "devmode/Customize.h"
#include "model/IDeviceModelMgr.h"

namespace Qvpf {

namespace {

// Null at either step gives null, so callers need a single test.
IDeviceModelMgr* ManagerOf(ICstHandler* handler) {
  CCstDMM* dmm = handler ? handler->GetCstDMM() : nullptr;
  return dmm ? dmm->GetDeviceModelMgr() : nullptr;
}

}  // namespace

bool EvaluateSettingChange(ICstHandler* handler, const void* context, DWORD contextSize, const std::string& feature,
                           const std::string& option, CFinalSolutionsInfo& solutions) {
  if (!handler || !handler->ChangeSetting(context, contextSize, feature, option, solutions)) return false;
  // Without a manager, or with a driver that is not customized, the handler's own acceptance is
  // final.
  IDeviceModelMgr* manager = ManagerOf(handler);
  if (manager && manager->IsCustomizedDriver())
    return RecheckLockedSolutions(handler, context, contextSize, feature, solutions);
  return true;
}

bool RecheckLockedSolutions(ICstHandler* handler, const void* context, DWORD contextSize, const std::string& feature,
                            CFinalSolutionsInfo& solutions) {
  const CstEntryList& current = solutions.GetSolutions();
  // An orientation change that also moves MarginShiftPosition is accepted before the locks are
  // looked at.
  if (feature == "Orientation" &&
      std::any_of(current.begin(), current.end(), [](const CstEntry& e) { return e.feature == "MarginShiftPosition"; }))
    return true;
  // Works on a copy: splitting erases entries, and `solutions` must stay whole in case nothing is
  // locked or the change is refused.
  CstEntryList kept = current;
  std::vector<std::string> locked;
  if (!SplitLockedSolutions(handler, kept, locked)) return true;
  if (feature == "MultipleUp" && std::find(locked.begin(), locked.end(), "ImageOrder") != locked.end() &&
      ResolveLockedImageOrder(handler, context, contextSize, locked, kept)) {
    // The locked pairs are dropped and only the kept ones are handed back, so the caller leaves
    // locked features at their present values.
    solutions.Clear();
    for (const CstEntry& pair : kept) solutions.AddSolution(pair.feature, pair.option);
    return true;
  }
  MarkLockedSolutionWarning(handler, solutions, locked);
  std::string paper;
  if (feature == "PaperSize" && FindSubstitutePaperSize(handler, paper)) {
    solutions.Clear();
    solutions.AddSolution("PaperSize", paper);
    // The result is still false here; this flag is what tells a caller that the substitute pair
    // may be applied in spite of the refusal.
    solutions.SetApplyAnyway(true);
  } else {
    // Nothing of a refused change may be applied.
    solutions.SetApplyAnyway(false);
  }
  return false;
}

// Moves locked entries out of `solutions`, keeping the order of both lists. With A, B, C and only
// B locked, `solutions` ends as A, C and `locked` as B. Only the name is kept, since the option
// proposed for a locked feature is not going to be used.
bool SplitLockedSolutions(ICstHandler* handler, CstEntryList& solutions, std::vector<std::string>& locked) {
  CCustomizeInfo customize(ManagerOf(handler), nullptr);
  bool moved = false;
  for (auto it = solutions.begin(); it != solutions.end();) {
    if (customize.HasSource() && customize.IsNotChange(it->feature)) {
      locked.push_back(it->feature);
      // erase returns the following entry, so the iterator advances only in the other branch.
      it = solutions.erase(it);
      moved = true;
    } else {
      ++it;
    }
  }
  return moved;
}

bool IsOptionSelectable(ICstHandler* handler, const void* context, DWORD contextSize, const std::string& feature,
                        const std::string& option) {
  CCstOptionsInfo options;
  handler->GetConstrainedOptions(context, contextSize, feature, options);
  for (const CstOptionEntry& entry : options.GetEntries())
    if (entry.option == option) return handler->IsActionAllowing(entry.action);
  // The list holds constrained options only; one that is not in it has no action against it.
  return true;
}

// Checks the option itself, then the options the evaluation names as causes; one refused cause is
// enough to reject the change. Pass `clear` as false when pending values must survive for a
// following check.
bool IsChangeAcceptable(ICstHandler* handler, const void* context, DWORD contextSize, const std::string& feature,
                        const std::string& option, bool clear) {
  if (!IsOptionSelectable(handler, context, contextSize, feature, option)) return false;
  CWhyCstInfo why;
  handler->Evaluate(context, contextSize, feature, option, why, clear);
  for (const CstEntry& cause : why.GetCauses())
    if (!IsOptionSelectable(handler, context, contextSize, cause.feature, cause.option)) return false;
  return true;
}

bool ResolveLockedImageOrder(ICstHandler* handler, const void* context, DWORD contextSize,
                             const std::vector<std::string>& locked, const CstEntryList& kept) {
  CCstDMM* dmm = handler->GetCstDMM();
  if (!dmm) return false;
  // Values left from an earlier trial would distort this one. All kept pairs are set before the
  // first check, so each is judged with the others in place.
  dmm->ClearPending();
  for (const CstEntry& pair : kept) dmm->SetPending(pair.feature, pair.option);
  bool ok = std::all_of(kept.begin(), kept.end(), [&](const CstEntry& pair) {
    return IsChangeAcceptable(handler, context, contextSize, pair.feature, pair.option, false);
  });
  // Each locked feature is evaluated at the value it has now. If that would push a kept feature to
  // a different option, the two cannot coexist: kept MultipleUp=X fails on a solution
  // MultipleUp=Y, but not on MultipleUp=X or on a feature outside `kept`.
  for (size_t i = 0; ok && i < locked.size(); ++i) {
    std::string value;
    dmm->GetCurrentOption(locked[i], value);
    CWhyCstInfo why;
    handler->Evaluate(context, contextSize, locked[i], value, why, false);
    for (const CstEntry& solution : why.GetSolutions()) {
      if (std::any_of(kept.begin(), kept.end(), [&](const CstEntry& pair) {
            return pair.feature == solution.feature && pair.option != solution.option;
          }))
        ok = false;
    }
    if (ok && !IsChangeAcceptable(handler, context, contextSize, locked[i], value, false)) ok = false;
  }
  // Reached on success and on failure alike, so the trial values do not leak into later
  // evaluations.
  dmm->ClearPending();
  return ok;
}

void MarkLockedSolutionWarning(ICstHandler* handler, CFinalSolutionsInfo& solutions,
                               const std::vector<std::string>& locked) {
  solutions.SetShowWarning(true);
  CCstDMM* dmm = handler ? handler->GetCstDMM() : nullptr;
  std::vector<std::string> installable;
  if (dmm) dmm->GetOptionVector("InstallableOptionList", installable, 0);
  // Without a CCstDMM the installable list stays empty, and only the general warning is set.
  for (const std::string& name : locked)
    if (std::find(installable.begin(), installable.end(), name) != installable.end()) solutions.SetWarningKind(true);
}

bool FindSubstitutePaperSize(ICstHandler* handler, std::string& paper) {
  paper.clear();
  IDeviceModelMgr* manager = ManagerOf(handler);
  if (!manager) return false;
  std::string present;
  // A present paper size that is acceptable needs no substitute, so the answer is false with
  // `paper` empty.
  if (SUCCEEDED(manager->GetValue(std::string("PaperSize"), present)) &&
      IsChangeAcceptable(handler, nullptr, 0, "PaperSize", present, true))
    return false;
  std::vector<std::string> defaults;
  if (FAILED(manager->GetFeatureAttribute(std::string("PaperSize"), std::string("DefaultOption"), defaults)) ||
      defaults.empty())
    return false;
  // The default is preferred; the full option list is searched only when the default is refused.
  // Either way an empty `paper` means nothing was found.
  if (IsChangeAcceptable(handler, nullptr, 0, "PaperSize", defaults.front(), true))
    paper = defaults.front();
  else
    FindAcceptablePaperSize(handler, paper);
  return !paper.empty();
}

bool FindAcceptablePaperSize(ICstHandler* handler, std::string& paper) {
  IDeviceModelMgr* manager = ManagerOf(handler);
  std::vector<std::string> options;
  if (!manager || FAILED(manager->GetOptionList(std::string("PaperSize"), options, 0))) return false;
  // The first acceptable option in list order wins: if the first is refused and the next two are
  // fine, the second is taken. `clear` is true so that one candidate's pending values do not
  // affect the next.
  for (const std::string& option : options) {
    if (IsChangeAcceptable(handler, nullptr, 0, "PaperSize", option, true)) {
      paper = option;
      return true;
    }
  }
  return false;
}

}  // namespace Qvpf
