// The class of each plug-in feature, chosen by its exact name.
#include <cstring>
#include <iterator>
#include <string_view>
#include <typeinfo>

#include "description/DescriptionMemo.h"
#include "model/DeviceModelMgr.h"
#include "model/DeviceModel_PlugIn.h"
#include "model/Feature_Other.h"
#include "model/Feature_Special.h"
#include "paper/PaperSizeFeature.h"
#include "paper/PaperSizeFeatureCompanions.h"

namespace Qvpf {

namespace {

bool Is(PCSTR name, const char* candidate) { return std::strcmp(name, candidate) == 0; }

bool IsOneOf(PCSTR name, std::initializer_list<const char*> candidates) {
  for (const char* c : candidates)
    if (Is(name, c)) return true;
  return false;
}

// Every name the chain below gives a class of its own. A description has
// hundreds of features and few of them special: the others are told by the
// lengths of the names of their first letter, without a hash of the name.
bool MayBeSpecial(PCSTR name) {
  static constexpr std::string_view kNames[] = {
      "PaperSize", "OutputPaperSize", "CustomPageWidth", "CustomPageLength", "BookletOutputPaperSize",
      "SPPaperSize", "SPPaperSize2nd", "AccountingSystem", "wmPreviewPaperSize", "wmLogfont", "FormFolder",
      "SpecialPagesSummary", "InputBin", "WarningDisplaying", "MarginsEntry1_PaperSize", "MarginsEntry2_PaperSize",
      "MarginsEntry3_PaperSize", "MarginsEntry4_PaperSize", "MarginsEntry5_PaperSize", "MarginsEntry6_PaperSize",
      "DefaultSource", "FunctionSettings", "TrueTypeFont", "TTOption", "SpecifyZoomValue", "IndependentScaling",
      "wmPreviewInColor", "Units", "RegionalPaperSetting", "SwitchPaperSize", "MarginShiftPosition",
      "SlotguidePaperSize"};
  struct ByFirstLetter {
    constexpr ByFirstLetter() {
      for (const std::string_view n : kNames) ++count[static_cast<unsigned char>(n[0])];
      for (int c = 0, at = 0; c < 256; ++c) start[c] = at, at += count[c], fill[c] = start[c];
      for (const std::string_view n : kNames) names[fill[static_cast<unsigned char>(n[0])]++] = n;
    }
    int count[256] = {}, start[256] = {}, fill[256] = {};
    std::string_view names[std::size(kNames)] = {};
  };
  static constexpr ByFirstLetter kByFirst{};
  if (!name) return false;
  const unsigned char first = static_cast<unsigned char>(name[0]);
  const int end = kByFirst.start[first] + kByFirst.count[first];
  if (kByFirst.start[first] == end) return false;
  const std::string_view text(name);
  for (int i = kByFirst.start[first]; i < end; ++i)
    if (text == kByFirst.names[i]) return true;
  return false;
}

// Every look-up of a feature by name hashes it: names are short, so eight
// bytes a step, each mixed into the whole by a multiplication.
uint64_t HashName(std::string_view s) {
  uint64_t h = 0x9E3779B97F4A7C15ull ^ (s.size() * 0xC2B2AE3D27D4EB4Full);
  const char* p = s.data();
  size_t n = s.size();
  for (; n >= 8; p += 8, n -= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    h = (h ^ w) * 0xFF51AFD7ED558CCDull;
    h ^= h >> 29;
  }
  uint64_t w = 0;
  for (size_t i = 0; i < n; ++i) w |= uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
  h = (h ^ w) * 0xC4CEB9FE1A85EC53ull;
  return h ^ (h >> 32);
}

}  // namespace

// The list of a description's features, each with its keyword map and
// whether its name may have a class of its own, depends on the description
// and the kind of core alone, yet every manager read it again (an attribute
// look-up per feature, twice). A description edited on disk loads as another
// description, with another serial, and is read afresh.
std::shared_ptr<const CDeviceModelMgr::PlugInFeatureFacts> CDeviceModelMgr::ReadPlugInFeatureFacts(
    CDeviceModel& plugIn) {
  if (!description_) return nullptr;
  static CDescriptionMemo<PlugInFeatureFacts, bool> memo("qvfw plug-in feature facts");
  const bool hostBased = container_.IsHostBasedCore();
  // Only the description's own model answers from the description alone.
  const auto* own = dynamic_cast<const CDeviceModel_PlugIn*>(&plugIn);
  bool keep = own && typeid(*own) == typeid(CDeviceModel_PlugIn) && own->GetDescription() == description_;
  if (keep)
    if (std::shared_ptr<const PlugInFeatureFacts> kept = memo.Find(*description_, hostBased)) return kept;

  const char* keyword = hostBased ? "*GPDKeywordMap:" : "*PPDKeywordMap:";
  // The description's own model over a compiled image lists the image's
  // features and reads a feature's map as the image holds it, where it names
  // no resource text: the image reads every feature's map in one walk.
  using FeatureChild = CDeviceDescription_PlugIn_bin::FeatureChild;
  const std::vector<FeatureChild>* maps = nullptr;
  if (keep && typeid(*description_) == typeid(CDeviceDescription_PlugIn_bin))
    maps = &static_cast<CDeviceDescription_PlugIn_bin*>(description_)->FeatureChildren(keyword);
  std::vector<DxdNode> nodes;
  if (maps) {
    nodes.reserve(maps->size());
    for (const FeatureChild& f : *maps) nodes.push_back(DxdNode{nullptr, f.feature});
  } else if (plugIn.EnumFeatureNodes(nodes) != S_OK) {
    return nullptr;
  }
  size_t nextMap = 0;
  auto attribute = [&](const DxdNode& node, DWORD* type, PBYTE* value, DWORD* size) {
    if (maps && node.entry) {
      while (nextMap < maps->size() && (*maps)[nextMap].feature < node.entry) ++nextMap;
      if (nextMap < maps->size() && (*maps)[nextMap].feature == node.entry) {
        const DWORD child = (*maps)[nextMap].child;
        if (!child) return E_INVALIDARG;
        const char* text = description_->GetValueByEntry(child);
        if (text && !std::strstr(text, "RESDLL.StringRes.")) {
          *type = kAttrText;
          *value = reinterpret_cast<PBYTE>(const_cast<char*>(text));
          *size = static_cast<DWORD>(std::strlen(text)) + 1;
          return S_OK;
        }
      }
    }
    return plugIn.GetFeatureNodeAttribute(node, keyword, type, value, size);
  };
  auto all = std::make_shared<PlugInFeatureFacts>();
  std::vector<PlugInFeatureFact>* facts = &all->list;
  facts->reserve(nodes.size());
  for (const DxdNode& node : nodes) {
    PlugInFeatureFact fact;
    fact.node = node;
    fact.name = description_->GetValue(&node);
    if (!fact.name) continue;
    fact.maybeSpecial = MayBeSpecial(fact.name);
    DWORD type = 0, size = 0;
    PBYTE value = nullptr;
    if (attribute(node, &type, &value, &size) == S_OK) {
      fact.coreFeature = AttributeText(type, value, size);
      if (value) {
        fact.mapAnswered = true;
        fact.mapText.assign(reinterpret_cast<const char*>(value), strnlen(reinterpret_cast<const char*>(value), size));
        // A map text taken from a resource library is not the description's
        // alone.
        DxdNode child;
        const char* raw = description_->FindChild(&node, &child, keyword, 0) == S_OK
                              ? description_->GetValue(&child)
                              : nullptr;
        if (!raw || std::strstr(raw, "RESDLL.")) keep = false;
      }
    }
    facts->push_back(std::move(fact));
  }
  all->Index();
  all->description = description_;
  if (keep) memo.Keep(*description_, all, hostBased);
  return all;
}

void CDeviceModelMgr::PlugInFeatureFacts::Index() {
  const size_t n = list.size();
  names.clear();
  names.reserve(n);
  for (const PlugInFeatureFact& fact : list) names.emplace_back(fact.name);
  nextSameName.assign(n, kNone);
  size_t size = 16;
  while (size < 2 * n) size *= 2;
  table.assign(size, Bucket{});
  // The last of each name is filed first, so that each earlier one of the
  // name finds its successor where it takes the slot over.
  for (size_t i = n; i-- > 0;) {
    const uint64_t h = HashName(names[i]);
    const uint32_t tag = static_cast<uint32_t>(h >> 32);
    size_t at = h & (size - 1);
    while (table[at].index && (table[at].tag != tag || names[table[at].index - 1] != names[i]))
      at = (at + 1) & (size - 1);
    if (table[at].index) nextSameName[i] = table[at].index - 1;
    table[at] = Bucket{static_cast<uint32_t>(i + 1), tag};
  }
  firstOfName.assign(n, true);
  for (size_t i = 0; i < n; ++i)
    if (nextSameName[i] != kNone) firstOfName[nextSameName[i]] = false;
}

void CDeviceModelMgr::PlugInFeatureFacts::ReadOemDataTypes() const {
  // Asked of every feature a document lists: one load once it is read.
  if (oemRead.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> g(oemLock);
  if (oemRead.load(std::memory_order_relaxed)) return;
  oemState.assign(list.size(), kOemNotPlain);
  oemText.assign(list.size(), std::string_view());
  if (description) {
    // A compiled image has read the attribute of every feature for the
    // stores already: its features are in entry order, as the list is.
    using FeatureChild = CDeviceDescription_PlugIn_bin::FeatureChild;
    CDeviceDescription_PlugIn_bin* image = typeid(*description) == typeid(CDeviceDescription_PlugIn_bin)
                                               ? static_cast<CDeviceDescription_PlugIn_bin*>(description)
                                               : nullptr;
    const std::vector<FeatureChild>* children = image ? &image->FeatureChildren("*OEMDataType:") : nullptr;
    size_t next = 0;
    for (size_t i = 0; i < list.size(); ++i) {
      const DxdNode& node = list[i].node;
      if (children && node.entry) {
        while (next < children->size() && (*children)[next].feature < node.entry) ++next;
        if (next < children->size() && (*children)[next].feature == node.entry) {
          // The image's own text, whole (its strings hold no NUL).
          const DWORD child = (*children)[next].child;
          const char* text = child ? image->GetValueByEntry(child) : nullptr;
          if (!text) {
            oemState[i] = kOemNone;
          } else if (text[0] != '@' && !std::strstr(text, "RESDLL.StringRes.")) {
            oemState[i] = kOemPlain;
            oemText[i] = std::string_view(text);
          }
          continue;
        }
      }
      DxdNode child;
      const char* value = nullptr;
      DWORD length = 0;
      if (description->FindChild(node.entry ? &node : nullptr, &child, "*OEMDataType:", 0) != S_OK ||
          description->GetValueAndLength(&child, &value, &length) != S_OK || !value) {
        oemState[i] = kOemNone;
      } else if (value[0] != '@' && !std::strstr(value, "RESDLL.StringRes.")) {
        oemState[i] = kOemPlain;
        oemText[i] = std::string_view(value, strnlen(value, length));
      }
    }
  }
  oemRead.store(true, std::memory_order_release);
}

uint32_t CDeviceModelMgr::PlugInFeatureFacts::Find(std::string_view name) const {
  if (table.empty()) return kNone;
  const size_t mask = table.size() - 1;
  const uint64_t h = HashName(name);
  const uint32_t tag = static_cast<uint32_t>(h >> 32);
  for (size_t at = h & mask; table[at].index; at = (at + 1) & mask)
    if (table[at].tag == tag && names[table[at].index - 1] == name) return table[at].index - 1;
  return kNone;
}

std::unique_ptr<CFeature> CDeviceModelMgr::CreatePlugInFeature(PCSTR name, const DxdNode& node, bool& special) {
  IDeviceModelMgr* self = this;
  CDeviceModelContainer* models = &container_;
  // What was read of this node before, when it is the node being made.
  const PlugInFeatureFact* fact = creating_ && creating_->node == node && creating_->name == name ? creating_ : nullptr;
  if (!(fact ? fact->maybeSpecial : MayBeSpecial(name))) {
    special = false;
    if (fact) return std::make_unique<CFeature_PlugIn>(self, models, *fact, false);
    return std::make_unique<CFeature_PlugIn>(self, models, name, node, false);
  }
  const bool hostBased = models->IsHostBasedCore();
  special = true;

  if (Is(name, "PaperSize")) {
    if (hostBased) return std::make_unique<CFeature_PaperSize_Uni>(self, models, name, node);
    return std::make_unique<CFeature_PaperSize_PS>(self, models, name, node);
  }
  if (Is(name, "OutputPaperSize")) {
    return std::make_unique<CFeature_OutputPaperSize>(self, models, name, node);
  }
  if (IsOneOf(name, {"CustomPageWidth", "CustomPageLength"})) {
    return std::make_unique<CFeature_CustomSize>(self, models, name, node);
  }
  if (IsOneOf(name, {"BookletOutputPaperSize", "SPPaperSize", "SPPaperSize2nd"})) {
    return std::make_unique<CFeature_PaperSize_Common>(self, models, name, node);
  }
  if (Is(name, "AccountingSystem")) {
    return std::make_unique<CFeature_AccountingSystem>(self, models, name, node);
  }
  if (Is(name, "wmPreviewPaperSize")) {
    return std::make_unique<CFeature_wmPreviewPaperSize>(self, models, name, node);
  }
  if (Is(name, "wmLogfont")) {
    return std::make_unique<CFeature_LogFont>(self, models, name, node);
  }
  if (Is(name, "FormFolder")) {
    return std::make_unique<CFeature_FormFolder>(self, models, name, node);
  }
  if (Is(name, "SpecialPagesSummary")) {
    return std::make_unique<CFeature_SpecialPageSummary>(self, models, name, node);
  }
  if (Is(name, "InputBin")) {
    auto feature = std::make_unique<CFeature_InputBin>(self, models, name, node);
    feature->LoadCoreOptionMap(models);
    return feature;
  }
  if (Is(name, "WarningDisplaying")) {
    return std::make_unique<CFeature_WarningDisplaying>(self, models, name, node);
  }
  if (IsOneOf(name, {"MarginsEntry1_PaperSize", "MarginsEntry2_PaperSize", "MarginsEntry3_PaperSize",
                     "MarginsEntry4_PaperSize", "MarginsEntry5_PaperSize", "MarginsEntry6_PaperSize"})) {
    return std::make_unique<CFeature_MarginsPaperSize>(self, models, name, node);
  }
  if (Is(name, "DefaultSource")) {
    return std::make_unique<CFeature_DefaultSource>(self, models, name, node);
  }
  if (Is(name, "FunctionSettings")) {
    return std::make_unique<CFeature_FunctionSettings>(self, models, name, node);
  }
  // Under the PostScript core "TrueTypeFont" is an ordinary feature.
  if ((hostBased && Is(name, "TrueTypeFont")) || Is(name, "TTOption")) {
    return std::make_unique<CFeature_TrueTypeFont>(self, models, name, node);
  }
  if (Is(name, "SpecifyZoomValue")) {
    return std::make_unique<CFeature_SpecifyZoomValue>(self, models, name, node);
  }
  if (Is(name, "IndependentScaling")) {
    return std::make_unique<CFeature_IndependentScaling>(self, models, name, node);
  }
  if (Is(name, "wmPreviewInColor")) {
    return std::make_unique<CFeature_PreviewInColor>(self, models, name, node);
  }
  if (Is(name, "Units")) {
    return std::make_unique<CFeature_Units>(self, models, name, node);
  }
  if (Is(name, "RegionalPaperSetting")) {
    return std::make_unique<CFeature_RegionalPaperSetting>(self, models, name, node);
  }
  if (Is(name, "SwitchPaperSize")) {
    return std::make_unique<CFeature_SwitchPaperSize>(self, models, name, node);
  }
  if (Is(name, "MarginShiftPosition")) {
    return std::make_unique<CFeature_MarginShiftPosition>(self, models, name, node);
  }
  if (Is(name, "SlotguidePaperSize")) {
    return std::make_unique<CFeature_SlotguidePaperSize>(self, models, name, node);
  }

  special = false;
  if (fact) return std::make_unique<CFeature_PlugIn>(self, models, *fact, false);
  return std::make_unique<CFeature_PlugIn>(self, models, name, node, false);
}

}  // namespace Qvpf
