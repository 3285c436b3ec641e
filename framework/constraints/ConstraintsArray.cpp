/*
 * Decides which constraints of one block apply, given the values that CCstDMM currently reports.
 * Load keeps the parsed constraints in node order; Evaluate and the two queries then pass over
 * them and use IsActive as the gate that checks the remaining conditions. Evaluate writes causes,
 * solutions and switch entries into the CWhyCstInfo of the caller, so results of several
 * constraints accumulate there.
 */
#include "constraints/ConstraintsArray.h"

#include "constraints/Constraint.h"
#include "constraints/CstDMM.h"
#include "constraints/CstResults.h"
#include "constraints/CstTarget.h"
#include "description/DxdAccess.h"

namespace Qvpf {

namespace {

// Whole-feature and event constraints are never conditions.
bool IsCondition(const CConstraint& c) {
  return c.GetTargetKind() != kTargetNone && c.GetTargetKind() != kTargetEvent;
}

}  // namespace

CConstraintsArray* CConstraintsArray::Create(CDXDAccess* access, CCstDMM* dmm, const DxdNode& node) {
  auto* array = new CConstraintsArray(access, dmm);
  array->Load(node);
  return array;
}

CConstraintsArray::~CConstraintsArray() = default;

void CConstraintsArray::Load(const DxdNode& node) {
  // Without access the array stays empty, and the queries then succeed without adding anything.
  if (!access_) return;
  DxdNode child;
  for (DWORD i = 0; access_->FindChild(&node, "*Constraint:", i, child); ++i) {
    auto constraint = std::make_unique<CConstraint>(dmm_, access_);
    if (constraint->Load(child)) constraints_.push_back(std::move(constraint));
  }
}

bool CConstraintsArray::IsActive(const CConstraint* constraint) {
  for (const auto& other : constraints_) {
    // The constraint under test is left out because its caller judges it separately, against the
    // proposed option.
    if (other.get() == constraint || !IsCondition(*other)) continue;
    const std::string& feature = other->GetFeature();
    bool readable, holds;
    // Length targets need the wide text, so that characters and not bytes are counted;
    // IsTriggeredBy does not answer for them.
    if (other->GetTargetKind() == kTargetString) {
      std::u16string value;
      readable = dmm_ && SUCCEEDED(dmm_->GetCurrentOptionW(feature, value));
      holds = readable && other->IsValueConstrained(feature, value);
    } else {
      std::string value;
      readable = dmm_ && SUCCEEDED(dmm_->GetCurrentOption(feature, value));
      holds = readable && other->IsTriggeredBy(feature, value);
    }
    if (readable && !holds) return false;
    // A feature the model does not have cannot block the array.
    if (!readable && dmm_ && dmm_->IsKnownFeature(feature)) return false;
  }
  return true;
}

bool CConstraintsArray::Evaluate(const void*, DWORD, const std::string& feature, const std::string& option,
                                 CWhyCstInfo& why) {
  CMacroSwitchMap* map = dmm_ ? dmm_->GetSwitchMap() : nullptr;
  for (const auto& constraint : constraints_) {
    // Cleared for each constraint, so that entries left by an earlier one are not reported with
    // this one.
    if (map) map->ClearEntries();
    // IsActive comes last because it reads a value for each other condition.
    if (constraint->GetAction() == kActionNormal || !constraint->IsTriggeredBy(feature, option) ||
        !IsActive(constraint.get()))
      continue;
    // NORMAL constraints do not fire but are reported here, since they are conditions like the
    // others.
    for (const auto& other : constraints_)
      if (other != constraint && IsCondition(*other)) other->ReportAsCause(why);
    // Applied in node order, so the last constraint that fires decides the message name.
    constraint->ApplySolutions(why);
    if (map) CollectSwitchEntries(why);
  }
  return true;
}

bool CConstraintsArray::CollectSwitchEntries(CWhyCstInfo& why) {
  // The firing constraint takes part too, as do whole-feature ones.
  for (const auto& constraint : constraints_)
    if (constraint->GetTargetKind() != kTargetEvent) constraint->AddSwitchEntries(why);
  return true;
}

bool CConstraintsArray::GetConstrainedFeatures(const void*, DWORD, CCstFeaturesInfo& features) {
  for (const auto& constraint : constraints_)
    if (constraint->GetTargetKind() == kTargetNone && IsActive(constraint.get()))
      features.AddFeature(constraint->GetFeature(), constraint->GetAction());
  return true;
}

bool CConstraintsArray::GetConstrainedOptions(const void*, DWORD, const std::string& feature,
                                              CCstOptionsInfo& options) {
  for (const auto& constraint : constraints_) {
    LONG kind = constraint->GetTargetKind();
    // Runs without a proposed option: the other conditions are checked against whatever value is
    // current.
    if (constraint->GetAction() == kActionNormal || kind == kTargetNone || kind == kTargetEvent ||
        constraint->GetFeature() != feature || !IsActive(constraint.get()))
      continue;
    constraint->CollectConstrainedOptions(options);
  }
  return true;
}

}  // namespace Qvpf
