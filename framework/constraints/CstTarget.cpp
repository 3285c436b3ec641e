/*
 * Turns a short constraint text into a target object that lists the matching options of a feature
 * or tests a single option or value. Create chooses the class from the text, stores the context
 * and runs ParseText. Listing goes from CollectOptions through GetMatchingOptions to
 * GetListedOptions, which handle the sign, the negation and the class's own rule. Logic targets
 * split into operands and macro targets resolve to a returned text, and both go back through
 * Create. Targets keep plain pointers to the CCstDMM and CDXDAccess, so these must outlive them.
 */
#include "constraints/CstTarget.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "constraints/CstDMM.h"
#include "description/DxdAccess.h"

namespace Qvpf {

namespace {

constexpr const char* kSameAsPaperSize = "SameAsPaperSize";
constexpr const char* kFactoryDefault = "*FactoryDefault:";
// A macro that names itself, directly or through others, would never end.
constexpr int kMaxMacroDepth = 8;
// Kept per thread without thread_local storage: this code lives in plug-in
// modules that are loaded and unloaded, and the leak checker faults on the
// thread storage of a module that went.
std::mutex macroDepthLock;
// Number of live guards per thread; each access holds macroDepthLock.
std::map<std::thread::id, int> macroDepths;

// Counts nested macro evaluations on the current thread for as long as it lives. It has to stay in
// scope while the resolved target is used, since that target may be a macro too. The ninth nested
// guard reports TooDeep, and its destructor still takes back its own count. Erasing at zero keeps
// the map from growing with finished threads.
struct MacroDepthGuard {
  MacroDepthGuard() {
    std::lock_guard<std::mutex> hold(macroDepthLock);
    depth = ++macroDepths[std::this_thread::get_id()];
  }
  ~MacroDepthGuard() {
    std::lock_guard<std::mutex> hold(macroDepthLock);
    auto it = macroDepths.find(std::this_thread::get_id());
    if (it != macroDepths.end() && --it->second == 0) macroDepths.erase(it);
  }
  bool TooDeep() const { return depth > kMaxMacroDepth; }
  int depth = 0;
};

bool Contains(const OptionSet& set, const std::string& option) {
  return std::find(set.begin(), set.end(), option) != set.end();
}

bool IsOperator(char c) { return c == '-' || c == '+' || c == '*'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// An operator directly followed by a digit is the sign of a number.
bool IsLogicOperatorAt(const std::string& t, size_t i) {
  // In ">-5" the "-" belongs to the number, in "A-B" it joins two operands. An operator at the
  // very end of the text counts as well.
  return IsOperator(t[i]) && !(i + 1 < t.size() && IsDigit(t[i + 1]));
}

size_t SkipComparisonRun(const std::string& t) {
  size_t i = 0;
  while (i < t.size() && (t[i] == '>' || t[i] == '<' || t[i] == '=')) ++i;
  return i;
}

double ToDouble(const char* s) { return std::strtod(s, nullptr); }

// Items of "LIST(a,b,...)" or the whole text as one item; empty items skipped.
OptionSet SplitOptionItems(const std::string& text) {
  OptionSet items;
  size_t list = text.find("LIST");
  if (list == std::string::npos) {
    if (!text.empty()) items.push_back(text);
    return items;
  }
  size_t open = text.find('(', list);
  if (open == std::string::npos) return items;
  size_t pos = open + 1;
  // After a trailing comma "pos" equals the size; substr accepts that and yields an empty item,
  // which is skipped. Without a closing parenthesis the last item runs to the end of the text.
  while (pos <= text.size()) {
    size_t end = text.find_first_of(",)", pos);
    std::string item = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    if (!item.empty()) items.push_back(item);
    if (end == std::string::npos || text[end] == ')') break;
    pos = end + 1;
  }
  return items;
}

}  // namespace

// Counts parentheses from "start", so starting inside a pair makes that level the top: in
// "A(B,C),D" from 2 the comma at 3 is found. The loop leaves out the last character, which is the
// answer both when a separator stands there and when there is none. An empty text gives 0, and a
// start at or past the last character comes back unchanged.
size_t FindTopLevel(const std::string& text, size_t start, const char* separators) {
  if (text.empty()) return 0;
  size_t last = text.size() - 1;
  if (start >= last) return start;
  size_t separator = text.find_first_of(separators, start);
  size_t opened = 0, closed = 0;
  for (size_t i = start; i < last; ++i) {
    if (text[i] == '(') ++opened;
    if (text[i] == ')') ++closed;
    // The parenthesis at "i" is already counted here, so a ")" that is itself the separator closes
    // its own pair: "(A)(B)" gives 2.
    if (i == separator) {
      if (closed >= opened) return i;
      separator = text.find_first_of(separators, i + 1);
    }
  }
  return last;
}

CTarget* CTarget::Create(const std::string& feature, const std::string& text, CDXDAccess* access, CCstDMM* dmm) {
  CTarget* target = nullptr;
  size_t first = 0;
  while (first < text.size() && IsBlank(text[first])) ++first;
  // Starts after the first non-blank character, because an operator there is the sign of the text:
  // "-X" is an option, "A-B" is logic. Logic is tested before macro and macro before the kind
  // character, so "#@M" becomes a macro.
  for (size_t i = first + 1; i < text.size() && !target; ++i)
    if (IsLogicOperatorAt(text, i)) target = new CTarget_Logic;
  if (!target && text.find('@') != std::string::npos) target = new CTarget_Macro;
  LONG kind = kTargetOption;
  if (!target) {
    size_t i = 0;
    while (i < text.size() && (IsOperator(text[i]) || IsBlank(text[i]))) ++i;
    char c = i < text.size() ? text[i] : '\0';
    switch (c) {
      case '#': target = new CTarget_Value; kind = kTargetValue; break;
      case '^': target = new CTarget_PairValue; kind = kTargetPairValue; break;
      case '$': target = new CTarget_String; kind = kTargetString; break;
      case ':': target = new CTarget_Option; kind = kTargetEvent; break;
      case '&': target = new CTarget_PreOption; kind = kTargetPreOption; break;
      default: target = new CTarget_Option; break;
    }
  }
  target->text_ = text;
  target->feature_ = feature;
  target->access_ = access;
  target->dmm_ = dmm;
  target->kind_ = kind;
  target->negated_ = 0;
  // Runs here and not in a constructor, because the steps are virtual and need the stored text;
  // CTarget_Logic replaces ParseNegation.
  target->ParseText();
  return target;
}

// Each step looks at the first character left by the one before, so the order is part of the
// syntax. "-.!(A)" gives up "-" as sign, "." as kind, "!" as negation and then the parentheses,
// leaving "A".
void CTarget::ParseText() {
  ParseSign();
  ParseKindChar();
  ParseNegation();
  RemoveEnclosingParentheses();
}

void CTarget::ParseSign() {
  sign_ = kSignUnion;
  if (text_.empty()) return;
  if (text_[0] == '*') sign_ = kSignIntersection;
  else if (text_[0] == '-') sign_ = kSignDifference;
  else if (text_[0] != '+') return;
  text_.erase(0, 1);
}

void CTarget::ParseKindChar() {
  if (!text_.empty() && std::strchr(".#^$:&", text_[0])) text_.erase(0, 1);
}

void CTarget::ParseNegation() {
  if (!text_.empty() && text_[0] == '!') {
    negated_ = 1;
    text_.erase(0, 1);
  }
}

void CTarget::RemoveEnclosingParentheses() {
  // The first "(" must close at the very end. "(A)(B)" closes at 2 instead of 5 and is left alone.
  if (text_.size() >= 2 && text_[0] == '(' && text_.back() == ')' &&
      FindTopLevel(text_, 0, ")") == text_.size() - 1)
    text_ = text_.substr(1, text_.size() - 2);
}

bool CTarget::IsValueMatched(const std::u16string&) { return false; }

bool CTarget::GetSwitchSource(std::string&, std::string&) { return false; }

// For OutputPaperSize the extra word counts as listed when the current PaperSize is listed. It is
// added while listing, before negation, so a negated list excludes the word together with that
// paper.
void CTarget::AddSameAsPaperSize(OptionSet& set) {
  if (feature_ != "OutputPaperSize" || Contains(set, kSameAsPaperSize) || !dmm_) return;
  std::string paper;
  if (SUCCEEDED(dmm_->GetCurrentOption("PaperSize", paper)) && Contains(set, paper))
    set.push_back(kSameAsPaperSize);
}

bool CTarget::GetMatchingOptions(OptionSet& out) {
  OptionSet listed;
  bool ok = GetListedOptions(listed);
  if (!negated_) {
    out.insert(out.end(), listed.begin(), listed.end());
    return ok;
  }
  // Negation is the complement within the feature's own options: with X, Y and Z, "!X" gives Y and
  // Z. Without a model or its option list the call fails and leaves "out" untouched.
  OptionSet all;
  if (!dmm_ || FAILED(dmm_->GetOptionVector(feature_, all, 0))) return false;
  for (const auto& option : all)
    if (!Contains(listed, option)) out.push_back(option);
  return true;
}

// A failed lookup leaves "mine" empty, so an intersection then empties "set", while union and
// difference leave it as it was. Surviving entries keep their order: {A, C} joined with LIST(C,D)
// gives {A, C, D}.
void CTarget::CollectOptions(OptionSet& set) {
  OptionSet mine;
  GetMatchingOptions(mine);
  switch (sign_) {
    case kSignDifference:
      set.erase(std::remove_if(set.begin(), set.end(), [&](const std::string& o) { return Contains(mine, o); }),
                set.end());
      break;
    case kSignIntersection:
      set.erase(std::remove_if(set.begin(), set.end(), [&](const std::string& o) { return !Contains(mine, o); }),
                set.end());
      break;
    default:
      for (const auto& option : mine)
        if (!Contains(set, option)) set.push_back(option);
      break;
  }
}

// ---- option lists and events

void CTarget_Option::ResolveOptionWord(const std::string& word, OptionSet& out) {
  auto firstDefault = [&](const std::string& feature) {
    std::vector<std::string> values;
    if (dmm_ && SUCCEEDED(dmm_->GetFeatureAttribute(feature, kFactoryDefault, values)) && !values.empty())
      out.push_back(values[0]);
  };
  // Reads the committed value, so a change that is still pending does not show in the CURRENT
  // words. An unreadable value adds nothing.
  auto committed = [&](const std::string& feature) {
    std::string value;
    if (dmm_ && SUCCEEDED(dmm_->GetCommittedOption(feature, value))) out.push_back(value);
  };
  if (word == "DEFAULT") firstDefault(feature_);
  else if (word == "CURRENT") committed(feature_);
  else if (word == "DEFAULT_PAPERSIZE") firstDefault("PaperSize");
  else if (word == "CURRENT_PAPERSIZE") committed("PaperSize");
  else if (word == "CURRENT_OUTPUTPAPERSIZE") committed("OutputPaperSize");
  else if (word == "USER_PAPERSIZE") {
    OptionSet all;
    if (dmm_ && SUCCEEDED(dmm_->GetOptionVector("PaperSize", all, 28))) out.insert(out.end(), all.begin(), all.end());
  } else {
    // Any other word is taken as an option name, without asking the model whether it exists.
    out.push_back(word);
  }
}

bool CTarget_Option::GetListedOptions(OptionSet& out) {
  for (const auto& item : SplitOptionItems(text_)) ResolveOptionWord(item, out);
  AddSameAsPaperSize(out);
  return true;
}

bool CTarget_Option::IsOptionMatched(const std::string& option) {
  OptionSet listed;
  GetListedOptions(listed);
  // Comparing with the flag flips the answer for a negated target. The model's option list is not
  // consulted, so "!X" also matches a name that CollectOptions would not list.
  return Contains(listed, option) != (negated_ != 0);
}

bool CTarget_PreOption::IsOptionMatched(const std::string&) {
  std::string previous;
  // The option passed in plays no part. An unreadable committed value gives false even for a
  // negated target.
  if (!dmm_ || FAILED(dmm_->GetCommittedOption(feature_, previous))) return false;
  return CTarget_Option::IsOptionMatched(previous);
}

// ---- text length

void CTarget_String::ParseComparison() {
  // Two-character operators come first, since ">=" also begins with ">". The codes belong to this
  // class: 1 means ">" here but ">=" in CTarget_Value.
  if (text_.compare(0, 2, ">=") == 0) comparison_ = 2;
  else if (text_.compare(0, 2, "<=") == 0) comparison_ = 4;
  else if (text_.compare(0, 1, ">") == 0) comparison_ = 1;
  else if (text_.compare(0, 1, "<") == 0) comparison_ = 3;
  else comparison_ = 5;
}

void CTarget_String::ParseLimit() {
  ParseComparison();
  if (comparison_ == 5) return;
  limit_ = static_cast<DWORD>(std::strtoul(text_.c_str() + SkipComparisonRun(text_), nullptr, 10));
}

// Parsing again on each call gives the same limit. Negation is not applied, and a text without a
// comparison accepts any length.
bool CTarget_String::IsValueMatched(const std::u16string& value) {
  ParseLimit();
  size_t length = value.size();
  switch (comparison_) {
    case 1: return length > limit_;
    case 2: return length >= limit_;
    case 3: return length < limit_;
    case 4: return length <= limit_;
    default: return true;
  }
}

// ---- numeric value

void CTarget_Value::ParseComparison() {
  if (text_.compare(0, 2, ">=") == 0) comparison_ = 1;
  else if (text_.compare(0, 2, "<=") == 0) comparison_ = 3;
  else if (text_.compare(0, 1, ">") == 0) comparison_ = 0;
  else if (text_.compare(0, 1, "<") == 0) comparison_ = 2;
  else if (text_.find("RANGE") != std::string::npos) comparison_ = 4;
  else comparison_ = 5;
}

void CTarget_Value::ParseRangePair() {
  size_t open = text_.find('(');
  if (open == std::string::npos) return;
  // strtod stops at the comma, so "RANGE(1,999)" yields 1 here and 999 from behind the comma. A
  // missing number ends up as 0.
  first_ = ToDouble(text_.c_str() + open + 1);
  size_t comma = text_.find(',', open);
  if (comma != std::string::npos) second_ = ToDouble(text_.c_str() + comma + 1);
}

void CTarget_Value::ParseValues() {
  // 5 stands both for not yet parsed and for no comparison found, so a text without one is simply
  // parsed again.
  if (comparison_ != 5) return;
  ParseComparison();
  if (comparison_ <= 3) first_ = ToDouble(text_.c_str() + SkipComparisonRun(text_));
  else if (comparison_ == 4) ParseRangePair();
}

bool CTarget_Value::IsOptionMatched(const std::string& option) {
  ParseValues();
  // Text that is not a number reads as 0, so "abc" meets "<=0".
  double x = ToDouble(option.c_str());
  bool result;
  switch (comparison_) {
    case 0: result = x > first_; break;
    case 1: result = x >= first_; break;
    case 2: result = x < first_; break;
    case 3: result = x <= first_; break;
    case 4: result = first_ <= x && x <= second_; break;
    default: result = false; break;
  }
  return result != (negated_ != 0);
}

// ---- paper dimension

void CTarget_PairValue::ParseComparison() {
  // The code is the operator, 0 to 3, plus 4 for WIDTH or 8 for LENGTH: ">=WIDTH(210)" gives 5 and
  // "<=LENGTH(230)" gives 11. ParseValues and Test depend on this numbering.
  LONG base = -1;
  if (text_.compare(0, 2, ">=") == 0) base = 1;
  else if (text_.compare(0, 2, "<=") == 0) base = 3;
  else if (text_.compare(0, 1, ">") == 0) base = 0;
  else if (text_.compare(0, 1, "<") == 0) base = 2;
  if (base < 0) {
    comparison_ = text_.find("RANGE") != std::string::npos ? 12 : 13;
    return;
  }
  if (text_.find("WIDTH") != std::string::npos) base += 4;
  else if (text_.find("LENGTH") != std::string::npos) base += 8;
  comparison_ = base;
}

// Numbers between the first "(" and the following separators; missing ones stay 0.
void CTarget_PairValue::ReadNumbers(double* const* values, size_t count) {
  size_t pos = text_.find('(');
  for (size_t i = 0; i < count && pos != std::string::npos; ++i) {
    *values[i] = ToDouble(text_.c_str() + pos + 1);
    pos = text_.find(',', pos + 1);
  }
}

void CTarget_PairValue::ParseSingleValue() {
  // WIDTH limits the short side in a_, LENGTH the long side in b_, so comparison_ has to be set
  // before this runs.
  double* target = comparison_ >= 8 ? &b_ : &a_;
  ReadNumbers(&target, 1);
}

void CTarget_PairValue::ParseRangePair() {
  double* values[] = {&a_, &b_};
  ReadNumbers(values, 2);
}

void CTarget_PairValue::ParseQuadValues() {
  // Both lower limits come first, then both upper ones: "RANGE(200,250,230,300)" asks for a short
  // side of 200 to 230 and a long side of 250 to 300.
  double* values[] = {&a_, &b_, &c_, &d_};
  ReadNumbers(values, 4);
}

void CTarget_PairValue::ParseValues() {
  if (comparison_ != 13) return;
  ParseComparison();
  if (comparison_ <= 3) ParseRangePair();
  else if (comparison_ <= 11) ParseSingleValue();
  else if (comparison_ == 12) ParseQuadValues();
}

bool CTarget_PairValue::Test(const std::string& option, bool& readable) {
  ParseValues();
  readable = false;
  if (!dmm_) return false;
  std::vector<std::string> dimension;
  const char* feature = feature_ == "OutputPaperSize" ? "OutputPaperSize" : "PaperSize";
  if (FAILED(dmm_->GetOptionAttribute(feature, option, "PaperDimension", dimension)) || dimension.size() < 2)
    return false;
  readable = true;
  double x = ToDouble(dimension[0].c_str()), y = ToDouble(dimension[1].c_str());
  // Sorting makes the orientation irrelevant: 297 by 210 is tested as 210 by 297.
  double s = std::min(x, y), l = std::max(x, y);
  switch (comparison_) {
    case 0: return s > a_ && l > b_;
    case 1: return s >= a_ && l >= b_;
    case 2: return s < a_ && l < b_;
    case 3: return s <= a_ && l <= b_;
    case 4: return s > a_;
    case 5: return s >= a_;
    case 6: return s < a_;
    case 7: return s <= a_;
    case 8: return l > b_;
    case 9: return l >= b_;
    case 10: return l < b_;
    case 11: return l <= b_;
    case 12: return a_ <= s && s <= c_ && b_ <= l && l <= d_;
    default: return false;
  }
}

bool CTarget_PairValue::IsOptionMatched(const std::string& option) {
  bool readable;
  bool result = Test(option, readable);
  // "readable" stays outside the negation, so "!" cannot turn an option without a dimension into a
  // match.
  return readable && result != (negated_ != 0);
}

// Lists before negation, so the un-negated test decides.
bool CTarget_PairValue::GetListedOptions(OptionSet& out) {
  OptionSet papers;
  if (!dmm_ || FAILED(dmm_->GetOptionVector("PaperSize", papers, 0))) return false;
  for (const auto& paper : papers) {
    bool readable;
    if (Test(paper, readable)) out.push_back(paper);
  }
  AddSameAsPaperSize(out);
  return true;
}

// ---- macros

bool CTarget_Macro::FindMacro(DxdNode& out) {
  if (!access_ || text_.empty()) return false;
  // Drops the leading "@". A *ConstraintMacro: entry is preferred to a *Macro: entry of the same
  // name.
  std::string name = text_.substr(1);
  return access_->FindChildByValue(nullptr, "*ConstraintMacro:", name, out) ||
         access_->FindChildByValue(nullptr, "*Macro:", name, out);
}

// The name is tried as a feature first. If that fails, "$Foo" reads the model string "*Foo:", and
// a failure there fails the switch.
bool CTarget_Macro::GetSwitchValue(const DxdNode& switchNode, std::string& name, std::string& value) {
  if (!access_ || !access_->GetValue(switchNode, name)) return false;
  if (dmm_ && SUCCEEDED(dmm_->GetCurrentOption(name, value))) return true;
  if (!name.empty() && name[0] == '$')
    return dmm_ && SUCCEEDED(dmm_->GetModelString("*" + name.substr(1) + ":", value));
  value = "E_FAIL";  // lets a case test for a feature the model lacks
  return true;
}

bool CTarget_Macro::SelectCase(const DxdNode& switchNode, DxdNode& out) {
  std::string name, value;
  if (!GetSwitchValue(switchNode, name, value)) return false;
  std::vector<DxdNode> cases;
  access_->GetChildHandles(&switchNode, "*Case:", cases);
  for (const auto& caseNode : cases) {
    std::string text;
    if (!access_->GetValue(caseNode, text)) continue;
    // The case text is a target over the switch's feature, not over feature_. The first case whose
    // options hold the value wins, so the order of cases matters.
    std::unique_ptr<CTarget> target(CTarget::Create(name, text, access_, dmm_));
    OptionSet set;
    target->CollectOptions(set);
    if (Contains(set, value)) {
      out = caseNode;
      return true;
    }
  }
  return false;
}

// Goes depth first through the switches in order. A switch without a fitting case, or whose case
// returns nothing, passes on to the next, and the block's own *Return: comes last as the default.
// access_ is used without a test, so FindMacro has to succeed first.
bool CTarget_Macro::EvaluateBlock(const DxdNode& node, DxdNode& out) {
  DxdNode switchNode;
  for (DWORD i = 0; access_->FindChild(&node, "*Switch:", i, switchNode); ++i) {
    // Noted before a case is chosen, so the setting is recorded even when no case fits.
    if (CMacroSwitchMap* map = dmm_ ? dmm_->GetSwitchMap() : nullptr) {
      std::string name, value;
      if (GetSwitchValue(switchNode, name, value)) map->SetEntry(name, value);
    }
    DxdNode caseNode;
    if (SelectCase(switchNode, caseNode) && EvaluateBlock(caseNode, out)) return true;
  }
  return access_->FindChild(&node, "*Return:", 0, out);
}

CTarget* CTarget_Macro::Resolve() {
  DxdNode macro, result;
  std::string text;
  if (!FindMacro(macro) || !EvaluateBlock(macro, result) || !access_->GetValue(result, text)) return nullptr;
  return CTarget::Create(feature_, text, access_, dmm_);
}

bool CTarget_Macro::IsOptionMatched(const std::string& option) {
  MacroDepthGuard guard;
  if (guard.TooDeep()) return false;
  std::unique_ptr<CTarget> target(Resolve());
  // An unresolved macro answers false whether negated or not; the flag flips a real answer only.
  if (!target) return false;
  return target->IsOptionMatched(option) != (negated_ != 0);
}

bool CTarget_Macro::GetListedOptions(OptionSet& out) {
  MacroDepthGuard guard;
  if (guard.TooDeep()) return false;
  std::unique_ptr<CTarget> target(Resolve());
  if (!target) return false;
  // The sign of the returned text acts on what "out" already holds: a returned "-A" removes A from
  // it.
  target->CollectOptions(out);
  AddSameAsPaperSize(out);
  return true;
}

bool CTarget_Macro::EvaluateToOptions(OptionSet& out) { return GetListedOptions(out); }

bool CTarget_Macro::GetSwitchSource(std::string& name, std::string& value) {
  DxdNode macro, switchNode;
  return FindMacro(macro) && access_->FindChild(&macro, "*Switch:", 0, switchNode) &&
         GetSwitchValue(switchNode, name, value);
}

bool EvaluateMacroConstraint(CDeviceDescription_PlugIn* description, IDeviceModelMgr* manager,
                             const std::string& macro, const std::string& feature, OptionSet& options) {
  CDXDAccess access(description);
  CCstDMM dmm(manager);
  // Declared last so that it is destroyed before the two objects it points to. A text that Create
  // turns into another class gives false and leaves "options" alone.
  std::unique_ptr<CTarget> target(CTarget::Create(feature, macro, &access, &dmm));
  auto* asMacro = dynamic_cast<CTarget_Macro*>(target.get());
  return asMacro && asMacro->EvaluateToOptions(options);
}

// ---- logic

void CTarget_Logic::ParseNegation() {
  // A "!" negates the whole expression when its parenthesis closes at the end, as in "!(A+B)". In
  // "!A+B" it stays in the text and goes to the first operand.
  if (text_.empty() || text_[0] != '!') return;
  size_t open = 1;
  while (open < text_.size() && IsBlank(text_[open])) ++open;
  if (open >= text_.size() || text_[open] != '(') return;
  if (text_.back() == ')' && FindTopLevel(text_, open, ")") == text_.size() - 1) {
    negated_ = 1;
    text_.erase(0, 1);
  }
}

std::vector<CTarget*> CTarget_Logic::SplitOperands() {
  auto cuts = [this](bool additive) {
    std::vector<size_t> at;
    int depth = 0;
    for (size_t i = 0; i < text_.size(); ++i) {
      char c = text_[i];
      if (c == '(') ++depth;
      else if (c == ')') --depth;
      else if (i > 0 && depth <= 0 && IsLogicOperatorAt(text_, i) && ((c == '*') != additive)) at.push_back(i);
    }
    return at;
  };
  // Cutting at "+" and "-" first makes "*" bind tighter: "A*B-C" becomes "A*B" and "-C", and "A*B"
  // is split again by its own target. Each later piece keeps its operator, which Create reads as
  // the sign.
  std::vector<size_t> at = cuts(true);
  if (at.empty()) at = cuts(false);
  std::vector<CTarget*> operands;
  size_t begin = 0;
  at.push_back(text_.size());
  for (size_t end : at) {
    operands.push_back(CTarget::Create(feature_, text_.substr(begin, end - begin), access_, dmm_));
    begin = end;
  }
  return operands;
}

bool CTarget_Logic::IsOptionMatched(const std::string& option) {
  bool result = false;
  for (CTarget* raw : SplitOperands()) {
    std::unique_ptr<CTarget> operand(raw);
    bool match = operand->IsOptionMatched(option);
    // Folds from left to right, starting from no match. In "A+B-B" option B turns true at "+B" and
    // false again at "-B".
    if (operand->GetSign() == kSignIntersection) result = result && match;
    else if (match) result = operand->GetSign() == kSignUnion;
  }
  return result != (negated_ != 0);
}

bool CTarget_Logic::GetListedOptions(OptionSet& out) {
  // Operands fold into a local set, so "*" and "-" cannot touch what the caller already has in
  // "out".
  OptionSet set;
  for (CTarget* raw : SplitOperands()) {
    std::unique_ptr<CTarget> operand(raw);
    operand->CollectOptions(set);
  }
  out.insert(out.end(), set.begin(), set.end());
  AddSameAsPaperSize(out);
  return true;
}

bool CTarget_Logic::GetSwitchSource(std::string& name, std::string& value) {
  bool found = false;
  for (CTarget* raw : SplitOperands()) {
    std::unique_ptr<CTarget> operand(raw);
    // The loop goes on after a hit, because the remaining raw operands still have to be taken over
    // and deleted.
    if (!found) found = operand->GetSwitchSource(name, value);
  }
  return found;
}

}  // namespace Qvpf
