// Constraint targets: small expressions over the options of one feature.
// CTarget::Create picks the class from the characters of the text.
#pragma once

#include <string>
#include <vector>

#include "windows.h"

namespace Qvpf {

class CCstDMM;
class CDXDAccess;
class CDeviceDescription_PlugIn;
class IDeviceModelMgr;
struct DxdNode;

using OptionSet = std::vector<std::string>;

enum : LONG {
  kTargetNone = 0,
  kTargetOption = 1,  // option list, logic or macro
  kTargetPreOption = 2,
  kTargetString = 3,
  kTargetValue = 4,
  kTargetPairValue = 5,
  kTargetEvent = 6,
};

enum : LONG { kSignUnion = 0, kSignDifference = 1, kSignIntersection = 2 };

class CTarget {
 public:
  // The caller owns the result; never null.
  static CTarget* Create(const std::string& feature, const std::string& text, CDXDAccess* access, CCstDMM* dmm);

  CTarget(const CTarget&) = delete;
  CTarget& operator=(const CTarget&) = delete;
  virtual ~CTarget() = default;

  // Folds this target's option set into `set` by its sign.
  virtual void CollectOptions(OptionSet& set);
  virtual bool IsValueMatched(const std::u16string& value);
  virtual bool IsOptionMatched(const std::string& option) = 0;
  virtual bool GetSwitchSource(std::string& name, std::string& value);
  virtual void AddSameAsPaperSize(OptionSet& set);
  virtual void ParseText();
  virtual void ParseSign();
  virtual void ParseKindChar();
  virtual void ParseNegation();
  virtual bool GetMatchingOptions(OptionSet& out);
  // Before negation.
  virtual bool GetListedOptions(OptionSet& out) = 0;

  const std::string& GetText() const { return text_; }
  LONG GetKind() const { return kind_; }
  const std::string& GetFeature() const { return feature_; }
  LONG GetSign() const { return sign_; }
  bool IsNegated() const { return negated_ != 0; }

 protected:
  CTarget() = default;
  void RemoveEnclosingParentheses();

  std::string text_;
  LONG kind_ = kTargetOption;
  std::string feature_;
  CCstDMM* dmm_ = nullptr;
  CDXDAccess* access_ = nullptr;
  LONG sign_ = kSignUnion;
  BYTE negated_ = 0;
};

class CTarget_Option : public CTarget {
 public:
  bool IsOptionMatched(const std::string& option) override;
  bool GetListedOptions(OptionSet& out) override;
  virtual void ResolveOptionWord(const std::string& word, OptionSet& out);
};

// Answers from the feature's value before the change.
class CTarget_PreOption : public CTarget_Option {
 public:
  bool IsOptionMatched(const std::string& option) override;
};

// Length of a text value in UTF-16 code units.
class CTarget_String : public CTarget {
 public:
  bool IsValueMatched(const std::u16string& value) override;
  bool IsOptionMatched(const std::string&) override { return false; }
  bool GetListedOptions(OptionSet&) override { return true; }
  virtual void ParseComparison();
  virtual void ParseLimit();

  LONG GetComparison() const { return comparison_; }
  DWORD GetLimit() const { return limit_; }

 private:
  LONG comparison_ = 5;
  DWORD limit_ = 0;
};

class CTarget_Value : public CTarget {
 public:
  bool IsOptionMatched(const std::string& option) override;
  bool GetListedOptions(OptionSet&) override { return true; }
  virtual void ParseComparison();
  virtual void ParseValues();
  virtual void ParseRangePair();

 private:
  double first_ = 0;
  double second_ = 0;
  LONG comparison_ = 5;
};

// Short and long side of the paper.
class CTarget_PairValue : public CTarget {
 public:
  bool IsOptionMatched(const std::string& option) override;
  bool GetListedOptions(OptionSet& out) override;
  virtual void ParseValues();
  virtual void ParseComparison();
  virtual void ParseSingleValue();
  virtual void ParseRangePair();
  virtual void ParseQuadValues();

  LONG GetComparison() {
    ParseValues();
    return comparison_;
  }

 private:
  // Before negation; false in `readable` when the option has no dimension.
  bool Test(const std::string& option, bool& readable);
  void ReadNumbers(double* const* values, size_t count);

  double a_ = 0, b_ = 0, c_ = 0, d_ = 0;
  LONG comparison_ = 13;
};

class CTarget_Macro : public CTarget {
 public:
  bool IsOptionMatched(const std::string& option) override;
  bool GetSwitchSource(std::string& name, std::string& value) override;
  bool GetListedOptions(OptionSet& out) override;
  virtual bool EvaluateToOptions(OptionSet& out);
  virtual bool FindMacro(DxdNode& out);
  virtual bool EvaluateBlock(const DxdNode& node, DxdNode& out);
  virtual bool SelectCase(const DxdNode& switchNode, DxdNode& out);
  virtual bool GetSwitchValue(const DxdNode& switchNode, std::string& name, std::string& value);

 private:
  // The target that the macro returns for the current settings, or null.
  CTarget* Resolve();
};

class CTarget_Logic : public CTarget {
 public:
  bool IsOptionMatched(const std::string& option) override;
  bool GetSwitchSource(std::string& name, std::string& value) override;
  void ParseNegation() override;
  bool GetListedOptions(OptionSet& out) override;
  // Operands in order; the caller owns them.
  virtual std::vector<CTarget*> SplitOperands();
};

// Evaluates a macro text over the model's settings (no pending options).
bool EvaluateMacroConstraint(CDeviceDescription_PlugIn* description, IDeviceModelMgr* manager,
                             const std::string& macro, const std::string& feature, OptionSet& options);

// Position of the first of `separators` at or after `start` that is not
// inside parentheses; the last character of the text when there is none.
size_t FindTopLevel(const std::string& text, size_t start, const char* separators);

}  // namespace Qvpf
