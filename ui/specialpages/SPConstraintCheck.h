// The special-pages constraint check: the papers of the covers, inserts and
// exception ranges of list model 0 against the device's paper rules (the
// "@CM_" macros of the description), published as the "SP_CNST_" UI
// variables that the description's constraints read by name. Made on the
// caller's stack: Init, Run, gone.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "model/IDataMgr.h"
#include "SPElement.h"

namespace Qvpf {

// A custom-size macro's window and its optional WIDTH and LENGTH
// conditions, in the description's units (micrometres).
struct SPCustomSizeWindow {
  LONG minWidth = 0;
  LONG minLength = 0;
  LONG maxWidth = 0;
  LONG maxLength = 0;
  LONG widthLimit = 0;
  LONG lengthLimit = 0;
  std::string widthOp;
  std::string lengthOp;
};

class SPConstraintCheck {
 public:
  using MacroCache = std::map<std::string, std::vector<std::string>>;

  // Evaluates the 48 macros once, each for its feature, into the cache.
  void SPConstraintCheck_Init(IDataMgr* data);
  // Resets every flag, applies the rules to every page of list model 0 in
  // their fixed order, then sets "SP_CNST_7645" and "SP_CNST_7031".
  void SPConstraintCheck_Run();
  void SPConstraintCheck_ResetFlags();

  // Cached and the value not listed / cached and listed.
  bool SPConstraintCheck_IsOutsideMacro(const std::string& macro, const std::string& value) const;
  bool SPConstraintCheck_IsInMacro(const std::string& macro, const std::string& value) const;

  // Fills `window` from the macro's "*Return:" text; leaves it as it was
  // when the macro, its text or a delimiter of the window is missing.
  void ReadConstraintMacro(const std::string& macro, SPCustomSizeWindow& window);
  void SPConstraintCheck_ParseSizeCondition(const std::string& piece, SPCustomSizeWindow& window) const;
  void SPConstraintCheck_ParseParenNumber(const std::string& piece, LONG& value) const;
  // "<=" (handled by the caller) and unknown operators are true.
  static bool SPConstraintCheck_CompareSize(const std::string& op, LONG limit, LONG value);
  // Reads the window of a "*Return:" text (the part of ReadConstraintMacro
  // after the description lookup).
  void ParseCustomSizeText(const std::string& text, SPCustomSizeWindow& window) const;

  // The flag operations the rules share.
  void SPConstraintCheck_FlagSizeOutside(const CSPElement* page, const std::string& flag, const std::string& macro);
  void SPConstraintCheck_FlagTypeOutside(const CSPElement* page, const std::string& flag, const std::string& macro);
  void SPConstraintCheck_FlagStapleSize(const CSPElement* page, const std::string& flag, const std::string& macro);
  void SPConstraintCheck_FlagStapleSizePair(const CSPElement* page, const std::string& flag, const std::string& lef,
                                            const std::string& sef);
  void SPConstraintCheck_FlagSizeOutsidePair(const CSPElement* page, const std::string& flag, const std::string& lef,
                                             const std::string& sef);
  void SPConstraintCheck_CheckCustomSize(const CSPElement* page, const std::string& flag, const std::string& macro);
  // "SP_CNST_7645": a cover or insert of list model 0 from the inserter.
  void SPConstraintCheck_FlagInserterUse();

  // Every rule, in run order, applied to one page.
  void ApplyRules(const CSPElement* page);

  const MacroCache& Cache() const { return cache_; }
  // The 243 flags in the order of their listing (the order of dumps).
  static const std::vector<std::string>& FlagNames();
  // The 48 macros with their features, in evaluation order.
  static const std::vector<std::pair<std::string, std::string>>& Macros();

 private:
  bool ReadsFalse(const std::string& flag) const;
  void Raise(const std::string& flag, bool throughConstraints = false);
  bool PairHolds(const std::string& size, const std::string& lef, const std::string& sef) const;

  IDataMgr* data_ = nullptr;
  MacroCache cache_;
};

}  // namespace Qvpf
