// One "*Constraint:" entry: LIST(target, action, solutions, message).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "constraints/CstTarget.h"
#include "windows.h"

namespace Qvpf {

class CCstDMM;
class CDXDAccess;
class CWhyCstInfo;
class CCstOptionsInfo;
struct DxdNode;

// Action codes, in order of strength.
enum : LONG {
  kActionNormal = 0,
  kActionSilentChange = 1,
  kActionChange = 2,
  kActionSelectionChange = 3,
  kActionSelection = 4,
  kActionNotAllow = 5,
  kActionShow = 6,
  kActionChecked = 7,
  kActionDimout = 8,
  kActionHide = 9,
};

struct CstSolution {
  std::string feature;
  std::string option;

  bool operator==(const CstSolution&) const = default;
};

class CConstraint {
 public:
  CConstraint(CCstDMM* dmm, CDXDAccess* access) : dmm_(dmm), access_(access) {}
  CConstraint(const CConstraint&) = delete;
  CConstraint& operator=(const CConstraint&) = delete;
  virtual ~CConstraint();

  virtual LONG GetAction() const { return action_; }
  virtual LONG GetTargetKind() const { return targetKind_; }
  virtual const std::string& GetFeature() const { return feature_; }
  // The length test of a text feature.
  virtual bool IsValueConstrained(const std::string& feature, const std::u16string& value);
  virtual bool IsTriggeredBy(const std::string& feature, const std::string& option);
  // The options of the feature that this constraint selects.
  virtual void CollectConstrainedOptions(std::vector<std::string>& options);
  // The same options, each with this constraint's action and message name.
  virtual void CollectConstrainedOptions(CCstOptionsInfo& options);
  virtual void ReportAsCause(CWhyCstInfo& why);
  virtual bool ApplySolutions(CWhyCstInfo& why);
  virtual bool AddSwitchEntries(CWhyCstInfo& why);
  // False, and nothing kept, when the text is not a constraint.
  virtual bool Load(const DxdNode& node);

  bool Parse(const std::string& text);
  const std::vector<CstSolution>& GetSolutions() const { return solutions_; }
  const std::string& GetMessageName() const { return messageName_; }
  const CTarget* GetTarget() const { return target_.get(); }
  bool IsNotSameAsPaperSize() const { return notSameAsPaperSize_ != 0; }

 private:
  void ParseTarget(const std::string& field);
  void ParseAction(const std::string& field);
  void ParseSolutions(const std::string& field);
  void AddSolutionItem(const std::string& item);

  CCstDMM* dmm_;
  CDXDAccess* access_;
  LONG action_ = kActionNormal;
  LONG targetKind_ = 0;
  std::string feature_;
  std::unique_ptr<CTarget> target_;
  std::vector<CstSolution> solutions_;
  std::string messageName_;
  BYTE notSameAsPaperSize_ = 0;
};

}  // namespace Qvpf
