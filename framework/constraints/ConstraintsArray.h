// One "*ConstraintsArray:" (or forced) block: a combination of feature values,
// one condition per constraint, that must not arise silently. A constraint
// fires when a proposed change triggers it while every other condition of
// its array holds.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "windows.h"

namespace Qvpf {

class CCstDMM;
class CConstraint;
class CCstFeaturesInfo;
class CCstOptionsInfo;
class CDXDAccess;
class CWhyCstInfo;
struct DxdNode;

class CConstraintsArray {
 public:
  // The caller owns the result, loaded from the array node.
  static CConstraintsArray* Create(CDXDAccess* access, CCstDMM* dmm, const DxdNode& node);

  CConstraintsArray(CDXDAccess* access, CCstDMM* dmm) : access_(access), dmm_(dmm) {}
  CConstraintsArray(const CConstraintsArray&) = delete;
  CConstraintsArray& operator=(const CConstraintsArray&) = delete;
  virtual ~CConstraintsArray();

  // Whole-feature constraints whose conditions hold, with their actions.
  virtual bool GetConstrainedFeatures(const void* context, DWORD contextSize, CCstFeaturesInfo& features);
  // The options of the feature that constraints whose conditions hold select.
  virtual bool GetConstrainedOptions(const void* context, DWORD contextSize, const std::string& feature,
                                     CCstOptionsInfo& options);
  // The bridge already holds the option as the feature's pending value.
  virtual bool Evaluate(const void* context, DWORD contextSize, const std::string& feature,
                        const std::string& option, CWhyCstInfo& why);
  // Texts that are not constraints are left out.
  virtual void Load(const DxdNode& node);
  // Whether every condition of the array other than `constraint` holds.
  virtual bool IsActive(const CConstraint* constraint);
  virtual bool CollectSwitchEntries(CWhyCstInfo& why);

  const std::vector<std::unique_ptr<CConstraint>>& GetConstraints() const { return constraints_; }

 private:
  CDXDAccess* access_;
  CCstDMM* dmm_;
  std::vector<std::unique_ptr<CConstraint>> constraints_;
};

}  // namespace Qvpf
