#include "Margins.h"

#include <vector>

#include "constraints/Constraint.h"
#include "constraints/CstResults.h"
#include "model/IDataMgr.h"

namespace Qvpf {

namespace {

constexpr const char* kSides[4] = {"_Left", "_Right", "_Top", "_Bottom"};
constexpr const char* kNotDefined = "NotDefined";

LONG ReadInt(IDataMgr* data, const std::string& name) {
  LONG value = 0;
  if (!data || FAILED(data->GetSettingInt(name, value))) return 0;
  return value;
}

// The first value of each side's default, in the order of kSides.
std::vector<std::string> SideDefaults(IDataMgr* data, const std::string& base) {
  std::vector<std::string> defaults;
  for (const char* side : kSides) {
    std::vector<std::string> values;
    if (SUCCEEDED(data->GetFeatureAttributeList(base + side, "DefaultOption", values)) && !values.empty())
      defaults.push_back(values.front());
    else
      defaults.emplace_back();
  }
  return defaults;
}

}  // namespace

// ---- CMargins ----

std::string CMargins::EntryName(int entry) {
  return entry > 6 ? std::string("Margins") : "MarginsEntry" + std::to_string(entry);
}

CMargins::CMargins(IDataMgr* data) : data_(data) {
  for (int n = 1; n <= kOtherSize; ++n) {
    const std::string name = EntryName(n);
    Entry e;
    if (n == kOtherSize) {
      e.paper = "dummy";
    } else if (!data_ || FAILED(data_->GetValue(name + "_PaperSize", e.paper))) {
      e.paper.clear();
    }
    e.margins.left = ReadInt(data_, name + "_Left");
    e.margins.top = ReadInt(data_, name + "_Top");
    e.margins.right = ReadInt(data_, name + "_Right");
    e.margins.bottom = ReadInt(data_, name + "_Bottom");
    entries_[n] = e;
  }
}

bool CMargins::GetMargins(int entry, RECT& out) const {
  auto it = entries_.find(entry);
  if (it == entries_.end()) return false;
  out = it->second.margins;
  return true;
}

bool CMargins::GetPaperSize(std::string& out, int entry) const {
  auto it = entries_.find(entry);
  if (it == entries_.end()) return false;
  out = it->second.paper;
  return true;
}

void CMargins::ResetEntry(int entry) {
  if (!data_ || entry < 1) return;
  const std::string base = EntryName(entry);
  const std::vector<std::string> defaults = SideDefaults(data_, base);
  for (int i = 0; i < 4; ++i)
    if (!defaults[i].empty()) data_->SetValue(base + kSides[i], defaults[i]);
}

// ---- CDspInfo_Margins ----

std::string CDspInfo_Margins::TurnedFeature(const std::string& feature, const std::string& orientation) {
  if (orientation == "Portrait") return feature;
  static const std::pair<const char*, const char*> kTurns[] = {
      {"Bottom", "Right"}, {"Left", "Bottom"}, {"Right", "Top"}, {"Top", "Left"}};
  for (const auto& [word, replacement] : kTurns) {
    const size_t at = feature.find(word);
    if (at != std::string::npos) return feature.substr(0, at) + replacement;
  }
  return feature;
}

bool CDspInfo_Margins::Refresh(const std::string& feature) {
  layoutFeature_ = feature;
  std::string orientation;
  if (!data_ || FAILED(data_->GetValue("Orientation", orientation))) orientation.clear();
  return CDspInfo_Value::Refresh(TurnedFeature(feature, orientation));
}

const std::u16string& CDspInfo_Margins::GetDisplayName() const {
  if (layoutDisplayName_.empty() && data_ && !layoutFeature_.empty() &&
      !data_->GetFeatureDisplayName(layoutFeature_, layoutDisplayName_))
    layoutDisplayName_.clear();
  return layoutDisplayName_;
}

// ---- CCstHandler_PrintMarginsPaperSize ----

bool CCstHandler_PrintMarginsPaperSize::GetConstrainedOptions(const void* context, DWORD contextSize,
                                                              const std::string& feature, CCstOptionsInfo& options) {
  if (!CCstHandler_Override::GetConstrainedOptions(context, contextSize, feature, options)) return false;
  for (int n = 1; n <= 6; ++n) {
    const std::string other = CMargins::EntryName(n) + "_PaperSize";
    if (other == feature) continue;
    std::string paper;
    if (FAILED(data_->GetValue(other, paper)) || paper.empty() || paper == kNotDefined) continue;
    options.AddOption(paper, kActionHide, "");
  }
  return true;
}

bool CCstHandler_PrintMarginsPaperSize::Evaluate(const void* context, DWORD contextSize, const std::string& feature,
                                                 const std::string& option, CWhyCstInfo& why, bool clear) {
  if (!CCstHandler_Override::Evaluate(context, contextSize, feature, option, why, clear)) return false;
  std::string current;
  if (FAILED(data_->GetValue(feature, current)) || current != option) {
    why.SetAction(kActionSilentChange);
    why.AddCause(feature, option, 0);
  }
  return true;
}

bool CCstHandler_PrintMarginsPaperSize::ChangeSetting(const void* context, DWORD contextSize,
                                                      const std::string& feature, const std::string& option,
                                                      CFinalSolutionsInfo& solutions) {
  if (!CCstHandler_Override::ChangeSetting(context, contextSize, feature, option, solutions)) return false;
  std::string current;
  if (SUCCEEDED(data_->GetValue(feature, current)) && current == option) return true;
  // "MarginsEntry" and its digit.
  const std::string entry = feature.substr(0, 13);
  const std::vector<std::string> defaults = SideDefaults(data_, entry);
  for (int i = 0; i < 4; ++i)
    if (!defaults[i].empty()) solutions.AddSolution(entry + kSides[i], defaults[i]);
  return true;
}

}  // namespace Qvpf
