// The class of each plug-in feature, chosen by its exact name. The feature
// kinds live in their own libraries; a kind whose library is not built in
// gets a plain plug-in feature under the same name.
#include <cstring>

#include "model/DeviceModelMgr.h"

#if QVFW_HAVE_FEATURES_SPECIAL
#include "model/Feature_Special.h"
#endif
#if QVFW_HAVE_FEATURES_OTHER
#include "model/Feature_Other.h"
#endif
#if QVFW_HAVE_PAPER_SIZE
#include "paper/PaperSizeFeature.h"
#endif
#if QVFW_HAVE_PAPER_COMPANIONS
#include "paper/PaperSizeFeatureCompanions.h"
#endif

namespace Qvpf {

namespace {

bool Is(PCSTR name, const char* candidate) { return std::strcmp(name, candidate) == 0; }

bool IsOneOf(PCSTR name, std::initializer_list<const char*> candidates) {
  for (const char* c : candidates)
    if (Is(name, c)) return true;
  return false;
}

}  // namespace

std::unique_ptr<CFeature> CDeviceModelMgr::CreatePlugInFeature(PCSTR name, const DxdNode& node, bool& special) {
  IDeviceModelMgr* self = this;
  CDeviceModelContainer* models = &container_;
  const bool hostBased = models->IsHostBasedCore();
  special = true;
  // A named kind whose class is not built in: plain, with the kind's flag.
  auto plain = [&](bool needOptionUpdate) {
    return std::make_unique<CFeature_PlugIn>(self, models, name, node, needOptionUpdate);
  };
  (void)hostBased;

  if (Is(name, "PaperSize")) {
#if QVFW_HAVE_PAPER_SIZE
    if (hostBased) return std::make_unique<CFeature_PaperSize_Uni>(self, models, name, node);
    return std::make_unique<CFeature_PaperSize_PS>(self, models, name, node);
#else
    return plain(true);
#endif
  }
  if (Is(name, "OutputPaperSize")) {
#if QVFW_HAVE_PAPER_COMPANIONS
    return std::make_unique<CFeature_OutputPaperSize>(self, models, name, node);
#else
    return plain(true);
#endif
  }
  if (IsOneOf(name, {"CustomPageWidth", "CustomPageLength"})) {
#if QVFW_HAVE_PAPER_COMPANIONS
    return std::make_unique<CFeature_CustomSize>(self, models, name, node);
#else
    return plain(false);
#endif
  }
  if (IsOneOf(name, {"BookletOutputPaperSize", "SPPaperSize", "SPPaperSize2nd"})) {
#if QVFW_HAVE_PAPER_SIZE
    return std::make_unique<CFeature_PaperSize_Common>(self, models, name, node);
#else
    return plain(true);
#endif
  }
  if (Is(name, "AccountingSystem")) {
#if QVFW_HAVE_FEATURES_SPECIAL
    return std::make_unique<CFeature_AccountingSystem>(self, models, name, node);
#else
    return plain(false);
#endif
  }
  if (Is(name, "wmPreviewPaperSize")) {
#if QVFW_HAVE_PAPER_COMPANIONS
    return std::make_unique<CFeature_wmPreviewPaperSize>(self, models, name, node);
#else
    return plain(true);
#endif
  }
  if (Is(name, "wmLogfont")) {
#if QVFW_HAVE_FEATURES_SPECIAL
    return std::make_unique<CFeature_LogFont>(self, models, name, node);
#else
    return plain(false);
#endif
  }
  if (Is(name, "FormFolder")) {
#if QVFW_HAVE_FEATURES_SPECIAL
    return std::make_unique<CFeature_FormFolder>(self, models, name, node);
#else
    return plain(false);
#endif
  }
  if (Is(name, "SpecialPagesSummary")) {
#if QVFW_HAVE_FEATURES_SPECIAL
    return std::make_unique<CFeature_SpecialPageSummary>(self, models, name, node);
#else
    return plain(false);
#endif
  }
  if (Is(name, "InputBin")) {
#if QVFW_HAVE_FEATURES_SPECIAL
    auto feature = std::make_unique<CFeature_InputBin>(self, models, name, node);
#else
    auto feature = plain(false);
#endif
    feature->LoadCoreOptionMap(models);
    return feature;
  }
  if (Is(name, "WarningDisplaying")) {
#if QVFW_HAVE_FEATURES_OTHER
    return std::make_unique<CFeature_WarningDisplaying>(self, models, name, node);
#else
    return plain(false);
#endif
  }
  if (IsOneOf(name, {"MarginsEntry1_PaperSize", "MarginsEntry2_PaperSize", "MarginsEntry3_PaperSize",
                     "MarginsEntry4_PaperSize", "MarginsEntry5_PaperSize", "MarginsEntry6_PaperSize"})) {
#if QVFW_HAVE_PAPER_COMPANIONS
    return std::make_unique<CFeature_MarginsPaperSize>(self, models, name, node);
#else
    return plain(true);
#endif
  }
  if (Is(name, "DefaultSource")) {
#if QVFW_HAVE_FEATURES_OTHER
    return std::make_unique<CFeature_DefaultSource>(self, models, name, node);
#else
    return plain(false);
#endif
  }
  if (Is(name, "FunctionSettings")) {
#if QVFW_HAVE_FEATURES_OTHER
    return std::make_unique<CFeature_FunctionSettings>(self, models, name, node);
#else
    return plain(false);
#endif
  }
  // Under the PostScript core "TrueTypeFont" is an ordinary feature.
  if ((hostBased && Is(name, "TrueTypeFont")) || Is(name, "TTOption")) {
#if QVFW_HAVE_FEATURES_OTHER
    return std::make_unique<CFeature_TrueTypeFont>(self, models, name, node);
#else
    return plain(false);
#endif
  }
  if (Is(name, "SpecifyZoomValue")) {
#if QVFW_HAVE_FEATURES_OTHER
    return std::make_unique<CFeature_SpecifyZoomValue>(self, models, name, node);
#else
    return plain(false);
#endif
  }
  if (Is(name, "IndependentScaling")) {
#if QVFW_HAVE_FEATURES_OTHER
    return std::make_unique<CFeature_IndependentScaling>(self, models, name, node);
#else
    return plain(false);
#endif
  }
  if (Is(name, "wmPreviewInColor")) {
#if QVFW_HAVE_FEATURES_OTHER
    return std::make_unique<CFeature_PreviewInColor>(self, models, name, node);
#else
    return plain(false);
#endif
  }
  if (Is(name, "Units")) {
#if QVFW_HAVE_FEATURES_OTHER
    return std::make_unique<CFeature_Units>(self, models, name, node);
#else
    return plain(false);
#endif
  }
  if (Is(name, "RegionalPaperSetting")) {
#if QVFW_HAVE_FEATURES_OTHER
    return std::make_unique<CFeature_RegionalPaperSetting>(self, models, name, node);
#else
    return plain(false);
#endif
  }
  if (Is(name, "SwitchPaperSize")) {
#if QVFW_HAVE_FEATURES_OTHER
    return std::make_unique<CFeature_SwitchPaperSize>(self, models, name, node);
#else
    return plain(false);
#endif
  }
  if (Is(name, "MarginShiftPosition")) {
#if QVFW_HAVE_FEATURES_OTHER
    return std::make_unique<CFeature_MarginShiftPosition>(self, models, name, node);
#else
    return plain(false);
#endif
  }
  if (Is(name, "SlotguidePaperSize")) {
#if QVFW_HAVE_PAPER_COMPANIONS
    return std::make_unique<CFeature_SlotguidePaperSize>(self, models, name, node);
#else
    return plain(true);
#endif
  }

  special = false;
  return plain(false);
}

}  // namespace Qvpf
