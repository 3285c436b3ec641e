// The class of each plug-in feature, chosen by its exact name.
#include <cstring>
#include <string_view>
#include <unordered_set>

#include "model/DeviceModelMgr.h"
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
// hundreds of features and few of them special: the others are told by one
// look-up, not by a comparison with every name below.
bool MayBeSpecial(PCSTR name) {
  static const std::unordered_set<std::string_view> kNames{
      "PaperSize", "OutputPaperSize", "CustomPageWidth", "CustomPageLength", "BookletOutputPaperSize",
      "SPPaperSize", "SPPaperSize2nd", "AccountingSystem", "wmPreviewPaperSize", "wmLogfont", "FormFolder",
      "SpecialPagesSummary", "InputBin", "WarningDisplaying", "MarginsEntry1_PaperSize", "MarginsEntry2_PaperSize",
      "MarginsEntry3_PaperSize", "MarginsEntry4_PaperSize", "MarginsEntry5_PaperSize", "MarginsEntry6_PaperSize",
      "DefaultSource", "FunctionSettings", "TrueTypeFont", "TTOption", "SpecifyZoomValue", "IndependentScaling",
      "wmPreviewInColor", "Units", "RegionalPaperSetting", "SwitchPaperSize", "MarginShiftPosition",
      "SlotguidePaperSize"};
  return kNames.count(name) != 0;
}

}  // namespace

std::unique_ptr<CFeature> CDeviceModelMgr::CreatePlugInFeature(PCSTR name, const DxdNode& node, bool& special) {
  IDeviceModelMgr* self = this;
  CDeviceModelContainer* models = &container_;
  if (!MayBeSpecial(name)) {
    special = false;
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
  return std::make_unique<CFeature_PlugIn>(self, models, name, node, false);
}

}  // namespace Qvpf
