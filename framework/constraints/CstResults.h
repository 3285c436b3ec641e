// What the constraint engine hands back to its callers. Plain containers: the
// caller creates one, passes it by reference and owns it.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "windows.h"

namespace Qvpf {

// One (feature, option, action) entry. A cause carries the feature's current
// value as `option`; a macro switch entry carries the switch name and value.
struct CstEntry {
  std::string feature;
  std::string option;
  LONG action = 0;

  bool operator==(const CstEntry&) const = default;
};

using CstEntryList = std::vector<CstEntry>;

// Why a proposed change is constrained: the strongest action of the
// constraints that fired and what they found.
class CWhyCstInfo {
 public:
  CWhyCstInfo() = default;
  CWhyCstInfo(const CWhyCstInfo&) = default;
  CWhyCstInfo& operator=(const CWhyCstInfo&) = default;
  virtual ~CWhyCstInfo() = default;

  virtual void Clear() {
    causes_.clear();
    solutions_.clear();
    switchEntries_.clear();
    action_ = 0;
    messageName_.clear();
  }
  virtual const CstEntryList& GetCauses() const { return causes_; }
  virtual const CstEntryList& GetSwitchEntries() const { return switchEntries_; }
  virtual const CstEntryList& GetSolutions() const { return solutions_; }
  virtual LONG GetAction() const { return action_; }
  virtual const std::string& GetMessageName() const { return messageName_; }
  virtual void SetAction(LONG action) { action_ = action; }
  virtual void SetMessageName(const std::string& name) { messageName_ = name; }
  // The first report of a feature wins.
  virtual void AddCause(const std::string& feature, const std::string& value, LONG action) {
    if (std::none_of(causes_.begin(), causes_.end(), [&](const CstEntry& e) { return e.feature == feature; }))
      causes_.push_back({feature, value, action});
  }
  virtual void AddSwitchEntry(const std::string& name, const std::string& value, LONG action) {
    switchEntries_.push_back({name, value, action});
  }
  // Kept in firing order, repeats included.
  virtual void AddSolution(const std::string& feature, const std::string& option, LONG action) {
    solutions_.push_back({feature, option, action});
  }

 private:
  LONG action_ = 0;
  CstEntryList causes_;
  CstEntryList solutions_;
  std::string messageName_;
  CstEntryList switchEntries_;
};

// The settings to make for a real change, at most one entry per feature, in
// order of first appearance; the requested change itself is among them.
class CFinalSolutionsInfo {
 public:
  CFinalSolutionsInfo() = default;
  CFinalSolutionsInfo(const CFinalSolutionsInfo&) = default;
  CFinalSolutionsInfo& operator=(const CFinalSolutionsInfo&) = default;
  virtual ~CFinalSolutionsInfo() = default;

  virtual const CstEntryList& GetSolutions() const { return solutions_; }
  virtual bool Contains(const std::string& feature, const std::string& option) const {
    return std::any_of(solutions_.begin(), solutions_.end(),
                       [&](const CstEntry& e) { return e.feature == feature && e.option == option; });
  }
  // A feature already listed gets the new option in its old place.
  virtual void AddSolution(const std::string& feature, const std::string& option) {
    auto it = std::find_if(solutions_.begin(), solutions_.end(),
                           [&](const CstEntry& e) { return e.feature == feature; });
    if (it != solutions_.end())
      it->option = option;
    else
      solutions_.push_back({feature, option, 0});
  }
  // Empties the list; the flags stay.
  virtual void Clear() { solutions_.clear(); }
  virtual void SetShowWarning(bool show) { showWarning_ = show; }
  virtual bool GetShowWarning() const { return showWarning_; }
  // Set: the warning is "WARNING_115"; clear: "WARNING_113".
  virtual bool GetWarningKind() const { return warningKind_; }
  virtual void SetWarningKind(bool kind) { warningKind_ = kind; }

  // Apply the solutions although the change was refused (a substitute paper
  // size). Set by the setting-change entry, read by the actions only.
  void SetApplyAnyway(bool apply) { applyAnyway_ = apply; }
  bool GetApplyAnyway() const { return applyAnyway_; }

 private:
  CstEntryList solutions_;
  bool showWarning_ = false;
  bool warningKind_ = false;
  bool applyAnyway_ = false;
};

}  // namespace Qvpf
