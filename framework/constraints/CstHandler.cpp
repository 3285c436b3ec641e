/*
 * Two lists of constraint arrays, ordinary and forced, are loaded from a device description and
 * asked what a proposed setting would cause. The basic question is a what-if: the option is made
 * pending in the bridge, the arrays evaluate it, and the earlier value is put back. A setting
 * change goes further: it accepts options as pending, follows the changes the constraints demand
 * in turn, then runs the results through the forced arrays. All this shares one bridge, so pending
 * options left behind affect the next question. The second class wraps another handler and passes
 * calls on to it.
 */
#include "constraints/CstHandler.h"

#include <typeinfo>

#include "constraints/Constraint.h"
#include "constraints/ConstraintAction.h"
#include "constraints/ConstraintsArray.h"
#include "constraints/CstDMM.h"
#include "constraints/CstTarget.h"
#include "constraints/SettingChange.h"
#include "description/DxdAccess.h"

namespace Qvpf {

CCstHandler* CCstHandler::Create(CDeviceDescription_PlugIn* description, IDeviceModelMgr* manager) {
  auto* handler = new CCstHandler(description);
  handler->Init(manager);
  return handler;
}

// Usable before Init: no arrays, and a bridge that reads nothing.
CCstHandler::CCstHandler(CDeviceDescription_PlugIn* description)
    : description_(description),
      dmm_(std::make_unique<CCstDMM>(nullptr)),
      access_(std::make_unique<CDXDAccess>(description)) {}

CCstHandler::~CCstHandler() = default;

// Can be run again: arrays, indexes and bridge are replaced, and pending options vanish with the
// old bridge. The new access and bridge must exist before loading, which hands their raw pointers
// to each array.
void CCstHandler::Init(IDeviceModelMgr* manager) {
  // The arrays point at the bridge and the access they were loaded with.
  arrays_.clear();
  forcedArrays_.clear();
  arraysByFeature_.reset();
  forcedArraysByFeature_.reset();
  access_ = std::make_unique<CDXDAccess>(description_);
  dmm_ = std::make_unique<CCstDMM>(manager);
  LoadConstraintsArrays();
  LoadForcedConstraintsArrays();
}

void CCstHandler::LoadConstraintsArrays() { LoadArrays("*ConstraintsArray:", arrays_); }

void CCstHandler::LoadForcedConstraintsArrays() { LoadArrays("*ForcedConstraintsArray:", forcedArrays_); }

void CCstHandler::LoadArrays(const char* keyword, std::vector<std::unique_ptr<CConstraintsArray>>& into) {
  // The indexes hold raw pointers to the arrays and are built once, so any load has to discard
  // them or new arrays would be missed.
  arraysByFeature_.reset();
  forcedArraysByFeature_.reset();
  if (!access_) return;
  // A compiled image gives them all in one walk of its top level: asked for
  // the n-th, it walked from the first array again each time, and a
  // description of many features has hundreds of arrays.
  if (description_ && typeid(*description_) == typeid(CDeviceDescription_PlugIn_bin)) {
    std::vector<DxdNode> nodes;
    if (FAILED(description_->FindAll(nullptr, keyword, nodes))) return;
    for (const DxdNode& node : nodes) into.emplace_back(CConstraintsArray::Create(access_.get(), dmm_.get(), node));
    return;
  }
  DxdNode node;
  // The walk stops at the first index without a child. Arrays are kept in index order, which is
  // also the order Apply runs them in.
  for (DWORD i = 0; access_->FindChild(nullptr, keyword, i, node); ++i)
    into.emplace_back(CConstraintsArray::Create(access_.get(), dmm_.get(), node));
}

bool CCstHandler::Apply(const void* context, DWORD contextSize, const std::string& feature,
                        const std::string& option, CWhyCstInfo& why, bool forced, bool clear) {
  std::string previous;
  // Read before SetPending, which would otherwise hide the old value. It may come from the model:
  // with Duplex committed as Off and nothing pending, the feature ends up pending at Off unless
  // clear is set.
  bool hadValue = SUCCEEDED(dmm_->GetCurrentOption(feature, previous));
  dmm_->SetPending(feature, option);
  for (const auto& array : forced ? forcedArrays_ : arrays_) array->Evaluate(context, contextSize, feature, option, why);
  // A value that could not be read stays unreadable rather than becoming "".
  if (hadValue)
    dmm_->SetPending(feature, previous);
  else
    dmm_->ErasePending(feature);
  if (clear) dmm_->ClearPending();
  return true;
}

bool CCstHandler::Evaluate(const void* context, DWORD contextSize, const std::string& feature,
                           const std::string& option, CWhyCstInfo& why, bool clear) {
  Apply(context, contextSize, feature, option, why, true, clear);
  // Callers should hand in a why still at kActionNormal, since a leftover action can skip the
  // ordinary arrays.
  if (why.GetAction() != kActionNormal) return true;
  return Apply(context, contextSize, feature, option, why, false, clear);
}

bool CCstHandler::EvaluateWithSwitchMap(const void* context, DWORD contextSize, const std::string& feature,
                                        const std::string& option, CWhyCstInfo& why) {
  CMacroSwitchMap map;
  dmm_->SetSwitchMap(&map);
  Apply(context, contextSize, feature, option, why, true, true);
  // Unlike Evaluate, this runs the ordinary arrays even if a forced one fired, so the macros of
  // both lists can be consulted.
  Apply(context, contextSize, feature, option, why, false, true);
  // The map is local, so the bridge must let go of it before the return.
  dmm_->SetSwitchMap(nullptr);
  return true;
}

bool CCstHandler::ApplyRecursive(const void* context, DWORD contextSize, const std::string& feature,
                                 const std::string& option, bool forced, int depth) {
  // Depths 0 to 19 are worked on; a chain that reaches 20 fails, and the false travels back up to
  // the first call.
  if (depth >= kMaxDepth) return false;
  std::string pending;
  // Stops cycles: if A=1 demands B=2 and B=2 demands A=1, depth 2 finds A already at 1 and
  // succeeds. A value already current in the model ends the chain too. Depth 0 skips the test,
  // because ChangeSetting passes options that are already pending to the forced arrays and they
  // must still be evaluated.
  if (depth != 0 && SUCCEEDED(dmm_->GetCurrentOption(feature, pending)) && pending == option) return true;
  CWhyCstInfo why;
  Apply(context, contextSize, feature, option, why, forced, false);
  if (!IsActionAllowing(why.GetAction())) return false;
  // Apply has put the old value back, so the accepted option is set again, and before its
  // solutions are followed, so that they are judged with it in force. A failure deeper down does
  // not undo it.
  dmm_->SetPending(feature, option);
  if (IsChangeAction(why.GetAction())) {
    for (const auto& solution : why.GetSolutions())
      if (!ApplyRecursive(context, contextSize, solution.feature, solution.option, forced, depth + 1)) return false;
  }
  return true;
}

bool CCstHandler::CollectPending(CFinalSolutionsInfo& solutions, const std::string& feature,
                                 const std::string& option) {
  for (const auto& [f, o] : dmm_->GetPendingMap()) solutions.AddSolution(f, o);
  return solutions.Contains(feature, option);
}

bool CCstHandler::ChangeSetting(const void* context, DWORD contextSize, const std::string& feature,
                                const std::string& option, CFinalSolutionsInfo& solutions) {
  // Leftovers from another evaluation would otherwise be collected as part of this change.
  dmm_->ClearPending();
  bool result = ApplyRecursive(context, contextSize, feature, option, false, 0) &&
                CollectPending(solutions, feature, option);
  // Only the request is erased. Still pending, it would be restored by Apply and collected even
  // when a forced constraint refuses it; once erased, a refusal falls back to the model's value.
  if (result) {
    // Every resulting change, the requested one included, passes the forced arrays.
    dmm_->ErasePending(feature);
    CstEntryList copied = solutions.GetSolutions();
    for (const auto& pair : copied) ApplyRecursive(context, contextSize, pair.feature, pair.option, true, 0);
    result = CollectPending(solutions, feature, option);
  }
  dmm_->ClearPending();
  return result;
}

bool CCstHandler::GetConstrainedFeatures(const void* context, DWORD contextSize, CCstFeaturesInfo& features) {
  for (const auto& array : arrays_) array->GetConstrainedFeatures(context, contextSize, features);
  CCstFeaturesInfo forced;
  for (const auto& array : forcedArrays_) array->GetConstrainedFeatures(context, contextSize, forced);
  features.Merge(forced);
  return true;
}

bool CCstHandler::GetConstrainedOptions(const void* context, DWORD contextSize, const std::string& feature,
                                        CCstOptionsInfo& options) {
  for (CConstraintsArray* array : ArraysOf(arrays_, arraysByFeature_, feature))
    array->GetConstrainedOptions(context, contextSize, feature, options);
  CCstOptionsInfo forced;
  for (CConstraintsArray* array : ArraysOf(forcedArrays_, forcedArraysByFeature_, feature))
    array->GetConstrainedOptions(context, contextSize, feature, forced);
  options.Merge(forced);
  return true;
}

// An array answers for a feature only through its constraints on that
// feature, so the others are left out.
const std::vector<CConstraintsArray*>& CCstHandler::ArraysOf(
    const std::vector<std::unique_ptr<CConstraintsArray>>& arrays, std::unique_ptr<ArraysByFeature>& index,
    const std::string& feature) {
  if (!index) {
    index = std::make_unique<ArraysByFeature>();
    for (const auto& array : arrays)
      for (const auto& constraint : array->GetConstraints()) {
        // An array is listed once per feature: with constraints on A, B and A it is pushed once
        // for A, since its pointer is still the last in that list.
        std::vector<CConstraintsArray*>& list = (*index)[constraint->GetFeature()];
        if (list.empty() || list.back() != array.get()) list.push_back(array.get());
      }
  }
  static const std::vector<CConstraintsArray*> kNone;
  auto it = index->find(feature);
  return it != index->end() ? it->second : kNone;
}

void CCstHandler::RefreshFeatureActions() {
  // Takes a snapshot without any context. GetFeatureAction reads only this, so a setting changed
  // afterwards shows after the next refresh.
  featureActions_.Clear();
  GetConstrainedFeatures(nullptr, 0, featureActions_);
}

LONG CCstHandler::GetFeatureAction(const std::string& feature) {
  for (const auto& entry : featureActions_.GetEntries())
    if (entry.feature == feature) return entry.action;
  return kActionNormal;
}

bool CCstHandler::EvaluateMacro(const std::string& macro, const std::string& feature,
                                std::vector<std::string>& options) {
  std::unique_ptr<CTarget> target(CTarget::Create(feature, macro, access_.get(), dmm_.get()));
  // A target of another kind, or a null one, gives null here, and the call returns false with
  // options untouched.
  auto* asMacro = dynamic_cast<CTarget_Macro*>(target.get());
  return asMacro && asMacro->EvaluateToOptions(options);
}

CConstraintAction* CCstHandler::CreateActionFor(const std::string& feature, const std::string& option,
                                                CWhyCstInfo& why) {
  EvaluateDefault(nullptr, 0, feature, option, why);
  return CConstraintAction::Create(why.GetAction());
}

bool CCstHandler::IsActionAllowing(LONG action) {
  // Three codes refuse; any other value, unknown ones included, lets the change through.
  return action != kActionNotAllow && action != kActionDimout && action != kActionHide;
}

// A range test, so it depends on the numeric order of the action codes: one added between the two
// ends counts as a change.
bool CCstHandler::IsChangeAction(LONG action) { return action >= kActionSilentChange && action <= kActionSelection; }

// ---- CCstHandler_Override

bool CCstHandler_Override::GetConstrainedFeatures(const void* context, DWORD contextSize,
                                                  CCstFeaturesInfo& features) {
  // Fetched through the virtual GetInnerHandler, so a derived class can supply another handler for
  // the forwarding calls.
  return GetInnerHandler()->GetConstrainedFeatures(context, contextSize, features);
}

bool CCstHandler_Override::GetConstrainedOptions(const void* context, DWORD contextSize,
                                                 const std::string& feature, CCstOptionsInfo& options) {
  return GetInnerHandler()->GetConstrainedOptions(context, contextSize, feature, options);
}

bool CCstHandler_Override::Evaluate(const void* context, DWORD contextSize, const std::string& feature,
                                    const std::string& option, CWhyCstInfo& why, bool clear) {
  return GetInnerHandler()->Evaluate(context, contextSize, feature, option, why, clear);
}

bool CCstHandler_Override::EvaluateWithSwitchMap(const void* context, DWORD contextSize,
                                                 const std::string& feature, const std::string& option,
                                                 CWhyCstInfo& why) {
  return GetInnerHandler()->EvaluateWithSwitchMap(context, contextSize, feature, option, why);
}

// With the locked-feature re-check of customised drivers.
bool CCstHandler_Override::ChangeSetting(const void* context, DWORD contextSize, const std::string& feature,
                                         const std::string& option, CFinalSolutionsInfo& solutions) {
  // Only the wrapped handler is passed on, so an override of Evaluate in this object has no part
  // in the change.
  return EvaluateSettingChange(GetInnerHandler(), context, contextSize, feature, option, solutions);
}

void CCstHandler_Override::RefreshFeatureActions() { GetInnerHandler()->RefreshFeatureActions(); }

LONG CCstHandler_Override::GetFeatureAction(const std::string& feature) {
  return GetInnerHandler()->GetFeatureAction(feature);
}

bool CCstHandler_Override::EvaluateMacro(const std::string& macro, const std::string& feature,
                                         std::vector<std::string>& options) {
  return GetInnerHandler()->EvaluateMacro(macro, feature, options);
}

CConstraintAction* CCstHandler_Override::CreateActionFor(const std::string& feature, const std::string& option,
                                                         CWhyCstInfo& why) {
  EvaluateDefault(nullptr, 0, feature, option, why);
  return CConstraintAction::Create(why.GetAction());
}

// Both handlers share one bridge: an option made pending through either is seen by the other.
CCstDMM* CCstHandler_Override::GetCstDMM() { return GetInnerHandler()->GetCstDMM(); }

bool CCstHandler_Override::IsActionAllowing(LONG action) { return GetInnerHandler()->IsActionAllowing(action); }

}  // namespace Qvpf
