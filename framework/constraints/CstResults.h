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

// The display action of each whole feature, as the dialogs read it.
struct CstFeatureEntry {
  std::string feature;
  LONG action = 0;

  bool operator==(const CstFeatureEntry&) const = default;
};

// The display action of one option with the message that explains it.
struct CstOptionEntry {
  std::string option;
  LONG action = 0;
  std::string messageName;

  bool operator==(const CstOptionEntry&) const = default;
};

// Merging forced results over ordinary ones: the forced entry decides unless
// it would lower a refusing or display action (5 and above) below 5.
inline bool MergeReplaces(LONG current, LONG incoming) {
  return !(incoming < 5 && current >= 5);
}

class CCstFeaturesInfo {
 public:
  CCstFeaturesInfo() = default;
  CCstFeaturesInfo(const CCstFeaturesInfo&) = default;
  CCstFeaturesInfo& operator=(const CCstFeaturesInfo&) = default;
  virtual ~CCstFeaturesInfo() = default;

  virtual const std::vector<CstFeatureEntry>& GetEntries() const { return entries_; }
  // A feature already listed keeps the higher action.
  virtual void AddFeature(const std::string& feature, LONG action) {
    auto it = Find(feature);
    if (it == entries_.end())
      entries_.push_back({feature, action});
    else if (action > it->action)
      it->action = action;
  }
  virtual void Merge(const CCstFeaturesInfo& other) {
    std::vector<CstFeatureEntry> added;
    for (const auto& entry : other.entries_) {
      auto it = Find(entry.feature);
      if (it == entries_.end())
        added.push_back(entry);
      else if (MergeReplaces(it->action, entry.action))
        it->action = entry.action;
    }
    entries_.insert(entries_.end(), added.begin(), added.end());
  }
  virtual void Clear() { entries_.clear(); }

 private:
  std::vector<CstFeatureEntry>::iterator Find(const std::string& feature) {
    return std::find_if(entries_.begin(), entries_.end(),
                        [&](const CstFeatureEntry& e) { return e.feature == feature; });
  }

  std::vector<CstFeatureEntry> entries_;
};

class CCstOptionsInfo {
 public:
  CCstOptionsInfo() = default;
  CCstOptionsInfo(const CCstOptionsInfo&) = default;
  CCstOptionsInfo& operator=(const CCstOptionsInfo&) = default;
  virtual ~CCstOptionsInfo() = default;

  virtual const std::vector<CstOptionEntry>& GetEntries() const { return entries_; }
  // An option already listed takes a higher action with its message; an
  // equal or lower one leaves it alone.
  virtual void AddOption(const std::string& option, LONG action, const std::string& messageName) {
    auto it = Find(option);
    if (it == entries_.end()) {
      entries_.push_back({option, action, messageName});
    } else if (it->action < action) {
      it->action = action;
      it->messageName = messageName;
    }
  }
  virtual void Merge(const CCstOptionsInfo& other) {
    std::vector<CstOptionEntry> added;
    for (const auto& entry : other.entries_) {
      auto it = Find(entry.option);
      if (it == entries_.end()) {
        added.push_back(entry);
      } else if (MergeReplaces(it->action, entry.action)) {
        it->action = entry.action;
        it->messageName = entry.messageName;
      }
    }
    entries_.insert(entries_.end(), added.begin(), added.end());
  }

 private:
  std::vector<CstOptionEntry>::iterator Find(const std::string& option) {
    return std::find_if(entries_.begin(), entries_.end(),
                        [&](const CstOptionEntry& e) { return e.option == option; });
  }

  std::vector<CstOptionEntry> entries_;
};

// One setting handed between dialogs.
struct FeatureOptionPair {
  std::string feature;
  std::string option;
};

inline void InitFeatureOptionPair(FeatureOptionPair& pair) {
  pair.feature.clear();
  pair.option.clear();
}

}  // namespace Qvpf
