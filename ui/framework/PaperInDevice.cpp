/*
 * Turns the papers reported for the trays into menu items and applies the one the user picks.
 * Build fixes the feature names, collects the distinct papers into trays_ and then adds one item
 * for each. An item is tied to its paper only by position, since OnMenuCommand uses the id's
 * offset from first_ as an index into trays_, so the order of trays_ must match the order in which
 * items are added. Constraints act twice: action 9 keeps a paper out of the list, action 8 leaves
 * it listed but dimmed.
 */
#include "PaperInDevice.h"

#include <algorithm>
#include <cstdlib>

#include "SettingChecks.h"
#include "constraints/CstResults.h"
#include "constraints/ICstHandler.h"
#include "model/FinishingRules.h"
#include "util/StringUtil.h"

namespace Qvpf {

namespace {

constexpr char kUndefined[] = "*Undefined";
constexpr char kSpecifySize[] = "SpecifySize";
constexpr UINT kSizeDelimiters = 35091;
constexpr UINT kTypeDelimiters = 35092;
// Tray numbers are written with at most two digits.
constexpr DWORD kLastTray = 99;

// A decimal number of micrometres that fits 32 bits.
bool ParseMicrometres(const std::string& text, LONG& value) {
  // Ten digits are enough for the largest LONG, 2147483647, and keep the sum far from overflowing
  // 64 bits. A sign or blank is refused, and value is written only on success.
  if (text.empty() || text.size() > 10) return false;
  long long v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v > 0x7FFFFFFFLL) return false;
  value = static_cast<LONG>(v);
  return true;
}


}  // namespace

void CMenuItems_PaperInDevice::Build() {
  if (!IsTrayInfoEnabled(data_)) return;
  // Must come first: collecting and updating both query the settings by these names.
  SetFeatureNames();
  CollectTrays();
  UpdateItem();
}

void CMenuItems_PaperInDevice::SetFeatureNames() {
  sizeFeature_ = "PaperSize";
  colorFeature_ = "PaperColor";
  typeFeature_ = "PaperType";
}

bool CMenuItems_PaperInDevice::OnMenuCommand(WORD id) {
  if (!InRange(id)) return false;
  const size_t index = static_cast<size_t>(id - first_);
  // The id range may be wider than the number of papers found, so an id inside the range can still
  // have no paper.
  if (index >= trays_.size()) return false;
  return ApplyTrayPaper(trays_[index]);
}

// Appends to options without clearing it. With no constraint handler the list stays as it was, so
// an empty list means that nothing is constrained.
void CMenuItems_PaperInDevice::GetConstrainedOptions(const std::string& feature, std::vector<std::string>& options,
                                                     LONG action) {
  ICstHandler* handler = data_ ? data_->GetCstHandler() : nullptr;
  if (!handler) return;
  CCstOptionsInfo constrained;
  handler->GetConstrainedOptions(nullptr, 0, feature, constrained);
  for (const auto& entry : constrained.GetEntries())
    if (entry.action == action) options.push_back(entry.option);
}

bool CMenuItems_PaperInDevice::Contains(const std::string& keyword, const std::vector<std::string>& list) {
  return std::find(list.begin(), list.end(), keyword) != list.end();
}

bool CMenuItems_PaperInDevice::IsConstrained(const CTrayPaper& paper, const std::vector<std::string>& sizes,
                                             const std::vector<std::string>& types,
                                             const std::vector<std::string>& colors) {
  // One constrained property is enough to constrain the whole paper.
  return Contains(paper.size, sizes) || Contains(paper.type, types) || Contains(paper.color, colors);
}

bool CMenuItems_PaperInDevice::CollectTrays() {
  if (!data_) return false;
  std::vector<std::string> bins, hiddenBins, hiddenSizes, hiddenTypes, hiddenColors;
  data_->EnumOptions("InputBin", bins, 0);
  GetConstrainedOptions("InputBin", hiddenBins, 9);
  GetConstrainedOptions(sizeFeature_, hiddenSizes, 9);
  GetConstrainedOptions(typeFeature_, hiddenTypes, 9);
  GetConstrainedOptions(colorFeature_, hiddenColors, 9);
  // Counts tray positions from 1 for MapTrayNumber. The bypass takes a position without giving an
  // item, so in "Auto", "Bypass", "Tray1" the last has counter 2. Automatic and hidden bins don't
  // advance it.
  DWORD counter = 1;
  for (const std::string& bin : bins) {
    if (bin == "Auto" || bin == "Auto_Type_Color" || Contains(bin, hiddenBins)) continue;
    if (bin == "Bypass") {
      ++counter;
      continue;
    }
    CTrayPaper paper;
    // Papers are compared by their text, so two trays that would read the same in the menu give
    // one item and the first is kept. A tray that fails a check still advances the counter.
    if (ReadTrayPaper(MapTrayNumber(data_, counter), paper) &&
        !IsConstrained(paper, hiddenSizes, hiddenTypes, hiddenColors) &&
        std::none_of(trays_.begin(), trays_.end(), [&](const CTrayPaper& p) { return p.text == paper.text; }))
      trays_.push_back(std::move(paper));
    ++counter;
  }
  return true;
}

std::string CMenuItems_PaperInDevice::MakeTrayVariableName(const std::string& prefix, DWORD tray) {
  // The remainder keeps two digits: 103 would give the name of tray 3.
  return prefix + std::to_string(tray % 100);
}

// Fills paper from the three tray variables, all of which must be present and non-empty. On
// failure paper may be partly filled, so the caller passes a fresh one each time and drops it on
// false.
bool CMenuItems_PaperInDevice::ReadTrayPaper(DWORD tray, CTrayPaper& paper) {
  // A third digit would read another tray's variables.
  if (!data_ || tray > kLastTray) return false;
  auto read = [&](const char* prefix, std::string& value) {
    return SUCCEEDED(data_->GetValue(MakeTrayVariableName(prefix, tray), value)) && !value.empty();
  };
  if (!read("PaperSize_Tray", paper.size) || !read("PaperColor_Tray", paper.color) ||
      !read("PaperType_Tray", paper.type))
    return false;
  // A custom size carries its measures in the value: "*Size:210000,297000" gives width 210000 and
  // length 297000. The keyword is then replaced, so that later comparisons and ApplyTrayPaper see
  // an ordinary option.
  if (paper.size.rfind("*Size:", 0) == 0) {
    const size_t colon = paper.size.find(':'), comma = paper.size.find(',');
    if (colon == std::string::npos || comma == std::string::npos || comma < colon) return false;
    if (!ParseMicrometres(paper.size.substr(colon + 1, comma - colon - 1), paper.customWidth) ||
        !ParseMicrometres(paper.size.substr(comma + 1), paper.customLength))
      return false;
    paper.size = kSpecifySize;
  }
  std::u16string part;
  // The separator goes in only after earlier text, so a part without a name leaves no stray comma.
  auto join = [&paper](const std::u16string& text) {
    if (!paper.text.empty()) paper.text += u", ";
    paper.text += text;
  };
  if (GetSizeText(paper, part)) join(part);
  part.clear();
  if (GetColorText(paper.color, part)) join(part);
  part.clear();
  if (GetTypeText(paper.type, part)) join(part);
  return IsUsable(paper);
}

bool CMenuItems_PaperInDevice::IsUsable(const CTrayPaper& paper) {
  if (paper.size == kUndefined || paper.type == kUndefined) return false;
  std::string color;
  // An undefined colour rules the paper out only where the colour setting can be read; otherwise
  // colour isn't considered.
  if (data_ && SUCCEEDED(data_->GetValue(colorFeature_, color)) && paper.color == kUndefined) return false;
  return true;
}

bool CMenuItems_PaperInDevice::GetSizeText(const CTrayPaper& paper, std::u16string& text) {
  if (!data_) return false;
  if (paper.size == kSpecifySize) return FormatCustomSizeText(data_, paper.customWidth, paper.customLength, text);
  std::u16string name;
  // An empty name or "unknown" counts as having no name, and text is then left untouched.
  if (!data_->GetOptionDisplayName(sizeFeature_, paper.size, name) || name.empty() || name == u"unknown")
    return false;
  StripDelimitedPart(data_, name, kSizeDelimiters);
  text = name;
  return true;
}

bool CMenuItems_PaperInDevice::GetTypeText(const std::string& keyword, std::u16string& text) {
  if (!data_) return false;
  // The prefix test also works for keywords shorter than six characters. If no custom name is
  // found, the ordinary option name is tried.
  if (keyword.compare(0, 6, "Custom") == 0 && CCtrlBase::GetCustomOptionName(data_, keyword, text)) return true;
  std::u16string name;
  if (!data_->GetOptionDisplayName(typeFeature_, keyword, name) || name.empty() || name == u"unknown") return false;
  StripDelimitedPart(data_, name, kTypeDelimiters);
  text = name;
  return true;
}

bool CMenuItems_PaperInDevice::GetColorText(const std::string& keyword, std::u16string& text) {
  if (!data_) return false;
  if (keyword.compare(0, 6, "Custom") == 0 && CCtrlBase::GetCustomOptionName(data_, keyword, text)) return true;
  std::u16string name;
  if (!data_->GetOptionDisplayName(colorFeature_, keyword, name) || name.empty() || name == u"unknown")
    return false;
  // Unlike size and type names, a colour name is used whole.
  text = name;
  return true;
}

void CMenuItems_PaperInDevice::UpdateItem() {
  std::vector<std::string> sizes, types, colors;
  GetConstrainedOptions(sizeFeature_, sizes, 8);
  GetConstrainedOptions(typeFeature_, types, 8);
  GetConstrainedOptions(colorFeature_, colors, 8);
  for (CTrayPaper& paper : trays_) {
    // Dimmed and checked can combine: the paper in use stays marked even when a constraint dims
    // it.
    UINT state = IsConstrained(paper, sizes, types, colors) ? ToMenuState(kStateDimmed) : 0;
    if (IsTrayPaperSelected(paper)) state |= ToMenuState(kStateChecked);
    AddItem(kMenuItemMask, MFT_STRING, state, paper.text.data());
  }
}

bool CMenuItems_PaperInDevice::IsTrayPaperSelected(const CTrayPaper& paper) {
  if (!data_) return false;
  std::string size, type, color;
  if (FAILED(data_->GetValue(sizeFeature_, size)) || size != paper.size) return false;
  if (FAILED(data_->GetValue(typeFeature_, type)) || type != paper.type) return false;
  if (FAILED(data_->GetValue(colorFeature_, color)) || color != paper.color) return false;
  // For a custom size the keyword alone says too little, so the measures are compared too. The
  // settings hold tenths of a millimetre, so 210000 micrometres are compared as 2100, with any
  // remainder cut off.
  if (paper.size != kSpecifySize) return true;
  LONG width = 0, length = 0;
  return SUCCEEDED(data_->GetSettingInt("CustomPageWidth", width)) && width == paper.customWidth / 100 &&
         SUCCEEDED(data_->GetSettingInt("CustomPageLength", length)) && length == paper.customLength / 100;
}

bool CMenuItems_PaperInDevice::ChangeFeatureSilently(const std::string& feature, const std::string& option) {
  return data_ && data_->ApplySetting(feature, option, data_->GetCstHandler());
}

bool CMenuItems_PaperInDevice::ApplyTrayPaper(const CTrayPaper& paper) {
  if (!data_) return false;
  const bool custom = paper.size == kSpecifySize;
  LONG oldWidth = 0, oldLength = 0;
  bool haveOld = false;
  if (custom) {
    // The old measures count only if both could be read, so a refusal never restores half a pair.
    haveOld = SUCCEEDED(data_->GetSettingInt("CustomPageWidth", oldWidth)) &&
              SUCCEEDED(data_->GetSettingInt("CustomPageLength", oldLength));
    // The measures are stored before the size option is applied, so they are in place when
    // "SpecifySize" takes effect.
    data_->SetSettingInt("CustomPageWidth", paper.customWidth / 100);
    data_->SetSettingInt("CustomPageLength", paper.customLength / 100);
  }
  if (!ChangeFeatureSilently(sizeFeature_, paper.size)) {
    // The user's own custom size stays when the size is refused.
    if (custom && haveOld) {
      data_->SetSettingInt("CustomPageWidth", oldWidth);
      data_->SetSettingInt("CustomPageLength", oldLength);
    }
    return false;
  }
  // The type is applied before the colour, and a refused type ends the change without trying the
  // colour.
  return ChangeFeatureSilently(typeFeature_, paper.type) && ChangeFeatureSilently(colorFeature_, paper.color);
}

}  // namespace Qvpf
