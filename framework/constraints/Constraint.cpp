/*
 * Turns the text of one constraint into a target, an action code and a list of solutions, then
 * answers queries about them. Load reads the text, and Parse cuts it into fields before the field
 * parsers store anything. The trigger tests ask the target for a match, while ApplySolutions
 * settles the words that depend on the settings of the moment and adds the outcome to the caller's
 * result object. The model and access objects are borrowed, not owned.
 */
#include "constraints/Constraint.h"

#include <algorithm>

#include "constraints/CstDMM.h"
#include "constraints/CstResults.h"
#include "constraints/CstTarget.h"
#include "description/DxdAccess.h"

namespace Qvpf {

namespace {

// Both the trigger test and the option listing leave this option out when the paper-size flag is
// set, so the two must stay in step.
constexpr const char* kConstraintSameAsPaperSize = "SameAsPaperSize";

struct ActionWord {
  const char* word;
  LONG code;
};

// DIMOUTNOTALLOW is absent here because its code depends on the model; ParseAction settles it
// before searching this table.
constexpr ActionWord kActions[] = {
    {"NORMAL", kActionNormal},     {"SILENTCHANGE", kActionSilentChange},
    {"CHANGE", kActionChange},     {"SELECTIONCHANGE", kActionSelectionChange},
    {"SELECTION", kActionSelection}, {"NOTALLOW", kActionNotAllow},
    {"SHOW", kActionShow},         {"CHECKED", kActionChecked},
    {"DIMOUT", kActionDimout},     {"HIDE", kActionHide},
};

void LogSkipped(const std::string& text) {
  std::string line = "constraint skipped, fewer than three fields: " + text + "\n";
  OutputDebugStringA(line.c_str());
}

}  // namespace

CConstraint::~CConstraint() = default;

bool CConstraint::Load(const DxdNode& node) {
  std::string text;
  if (!access_ || !access_->GetValue(node, text)) return false;
  return Parse(text);
}

// Expects a fresh object: solutions are appended and the paper-size flag is not cleared. For
// "LIST(Duplex.ON,CHANGE,LIST(Tray.A),M1)" the first field starts at 5, the commas stand at 14, 21
// and 34, and the message is "M1", as the closing bracket at 37 is left out.
bool CConstraint::Parse(const std::string& text) {
  size_t open = text.find('(');
  size_t start = open == std::string::npos ? 0 : open + 1;
  // Each field ends at a top-level "," or, for the last ones, at the end of
  // the text, where a final ")" is not part of the field.
  auto fieldEnd = [&](size_t from) {
    size_t end = FindTopLevel(text, from, ",");
    if (end < text.size() && text[end] == ',') return end;
    return text.empty() || text.back() != ')' ? text.size() : text.size() - 1;
  };
  size_t targetEnd = fieldEnd(start);
  size_t actionEnd = targetEnd < text.size() && text[targetEnd] == ',' ? fieldEnd(targetEnd + 1) : text.size();
  // Target and action must each end at a comma, so the solutions field may be empty and the
  // message absent. Checking before any member is written keeps a rejected entry from leaving half
  // a constraint.
  if (targetEnd >= text.size() || text[targetEnd] != ',' || actionEnd >= text.size() || text[actionEnd] != ',') {
    LogSkipped(text);
    return false;
  }
  size_t solutionsEnd = fieldEnd(actionEnd + 1);
  std::string message;
  if (solutionsEnd < text.size() && text[solutionsEnd] == ',') {
    size_t messageEnd = fieldEnd(solutionsEnd + 1);
    message = text.substr(solutionsEnd + 1, messageEnd - (solutionsEnd + 1));
  }
  ParseTarget(text.substr(start, targetEnd - start));
  ParseAction(text.substr(targetEnd + 1, actionEnd - (targetEnd + 1)));
  ParseSolutions(text.substr(actionEnd + 1, solutionsEnd - (actionEnd + 1)));
  messageName_ = message;
  return true;
}

void CConstraint::ParseTarget(const std::string& field) {
  size_t kindChar = field.find_first_of(".#^$:&");
  feature_ = field.substr(0, kindChar);
  // The name is replaced before the target is created, so the target and later comparisons use the
  // real feature and only the flag remembers the exclusion.
  if (feature_ == "OutputPaperSize_NotSameAsPaperSize") {
    feature_ = "OutputPaperSize";
    notSameAsPaperSize_ = 1;
  }
  if (kindChar == std::string::npos) {
    targetKind_ = 0;
    return;
  }
  target_.reset(CTarget::Create(feature_, field.substr(kindChar), access_, dmm_));
  targetKind_ = target_->GetKind();
}

// A word outside the table acts as "NORMAL": it never fires.
void CConstraint::ParseAction(const std::string& field) {
  action_ = kActionNormal;
  if (field == "DIMOUTNOTALLOW") {
    std::string policy;
    // Without a model, on a failed read or with any other policy value, the word means DIMOUT.
    bool notAllow = dmm_ && SUCCEEDED(dmm_->GetModelString("*DimoutNotAllowPolicy:", policy)) && policy == "NOTALLOW";
    action_ = notAllow ? kActionNotAllow : kActionDimout;
    return;
  }
  for (const auto& a : kActions)
    if (field == a.word) action_ = a.code;
}

void CConstraint::ParseSolutions(const std::string& field) {
  size_t list = field.find("LIST");
  if (list == std::string::npos) {
    AddSolutionItem(field);
    return;
  }
  size_t open = field.find('(', list);
  if (open == std::string::npos) return;
  // "LIST(Duplex.ON,Tray.A)" yields "Duplex.ON" and "Tray.A". The first closing bracket ends the
  // list; without one, the last item runs to the end of the field.
  for (size_t pos = open + 1; pos <= field.size();) {
    size_t end = field.find_first_of(",)", pos);
    AddSolutionItem(field.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
    if (end == std::string::npos || field[end] == ')') break;
    pos = end + 1;
  }
}

// Load-time words are frozen here; the paper-size words and macros wait for
// each application.
void CConstraint::AddSolutionItem(const std::string& item) {
  if (item.empty() || item == "NONE") return;
  size_t dot = item.find('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == item.size()) return;
  std::string feature = item.substr(0, dot);
  std::string option = item.substr(dot + 1);
  auto firstDefault = [&](const std::string& of) {
    std::vector<std::string> values;
    if (!dmm_ || FAILED(dmm_->GetFeatureAttribute(of, "*FactoryDefault:", values)) || values.empty()) return false;
    option = values[0];
    return true;
  };
  // A lookup that fails drops the whole solution rather than storing the word itself as an option.
  if (option == "DEFAULT") {
    if (!firstDefault(feature)) return;
  } else if (option == "CURRENT") {
    std::string committed;
    if (!dmm_ || FAILED(dmm_->GetCommittedOption(feature, committed))) return;
    option = committed;
  } else if (option == "DEFAULT_PAPERSIZE") {
    if (!firstDefault("PaperSize")) return;
  }
  solutions_.push_back({feature, option});
}

bool CConstraint::IsTriggeredBy(const std::string& feature, const std::string& option) {
  if (feature != feature_ || targetKind_ == 0 || !target_) return false;
  if (notSameAsPaperSize_ && option == kConstraintSameAsPaperSize) return false;
  return target_->IsOptionMatched(option);
}

bool CConstraint::IsValueConstrained(const std::string& feature, const std::u16string& value) {
  return feature == feature_ && targetKind_ == kTargetString && target_ && target_->IsValueMatched(value);
}

// Options already in the list are skipped, so several constraints can add to one vector without
// repeats.
void CConstraint::CollectConstrainedOptions(std::vector<std::string>& options) {
  if (!target_) return;
  std::vector<std::string> set;
  target_->CollectOptions(set);
  if (notSameAsPaperSize_) set.erase(std::remove(set.begin(), set.end(), kConstraintSameAsPaperSize), set.end());
  for (const auto& option : set)
    if (std::find(options.begin(), options.end(), option) == options.end()) options.push_back(option);
}

void CConstraint::CollectConstrainedOptions(CCstOptionsInfo& options) {
  std::vector<std::string> set;
  CollectConstrainedOptions(set);
  for (const auto& option : set) options.AddOption(option, action_, messageName_);
}

void CConstraint::ReportAsCause(CWhyCstInfo& why) {
  std::string option;
  if (!dmm_ || FAILED(dmm_->GetCurrentOption(feature_, option))) option.clear();
  why.AddCause(feature_, option, action_);
}

bool CConstraint::ApplySolutions(CWhyCstInfo& why) {
  // The action only rises: with 2 (CHANGE) already noted, 5 (NOTALLOW) replaces it but 1
  // (SILENTCHANGE) does not.
  if (why.GetAction() < action_) why.SetAction(action_);
  why.SetMessageName(messageName_);
  for (const auto& solution : solutions_) {
    std::string option = solution.option;
    if (option == "CURRENT_PAPERSIZE" || option == "CURRENT_OUTPUTPAPERSIZE") {
      // The feature name is picked first because the same string then receives the answer; a
      // failed read skips just this pair.
      const char* of = option == "CURRENT_PAPERSIZE" ? "PaperSize" : "OutputPaperSize";
      if (!dmm_ || FAILED(dmm_->GetCurrentOption(of, option))) continue;
    } else if (!option.empty() && option[0] == '@') {
      // The macro is evaluated anew on each call and only its first option is used; an empty
      // result skips the pair.
      std::unique_ptr<CTarget> target(CTarget::Create(solution.feature, option, access_, dmm_));
      auto* macro = dynamic_cast<CTarget_Macro*>(target.get());
      OptionSet options;
      if (!macro || !macro->EvaluateToOptions(options) || options.empty()) continue;
      option = options[0];
    }
    why.AddSolution(solution.feature, option, action_);
  }
  return true;
}

bool CConstraint::AddSwitchEntries(CWhyCstInfo& why) {
  CMacroSwitchMap* map = dmm_ ? dmm_->GetSwitchMap() : nullptr;
  if (!map || map->GetEntries().empty()) return false;
  for (const auto& [name, value] : map->GetEntries()) why.AddSwitchEntry(name, value, action_);
  return true;
}

}  // namespace Qvpf
