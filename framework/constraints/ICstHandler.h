// The constraint handler as its callers hold it.
//
// The two leading context values of most operations (a pointer-sized value
// and a 32-bit value: a device mode and its size, or none and 0) are passed
// down unchanged and never read by the engine.
#pragma once

#include <string>
#include <vector>

#include "windows.h"

namespace Qvpf {

class CWhyCstInfo;
class CFinalSolutionsInfo;
class CCstFeaturesInfo;
class CCstOptionsInfo;
class CConstraintAction;
class CCstDMM;

// Action codes 5 NOTALLOW, 8 DIMOUT and 9 HIDE refuse or lock a feature;
// 1..4 are change actions.
class ICstHandler {
 public:
  // A handler that wraps another does not delete the wrapped one.
  virtual ~ICstHandler() = default;

  virtual bool GetConstrainedFeatures(const void* context, DWORD contextSize, CCstFeaturesInfo& features) = 0;
  virtual bool GetConstrainedOptions(const void* context, DWORD contextSize, const std::string& feature,
                                     CCstOptionsInfo& options) = 0;
  // What-if: fills `why` with what setting the feature to the option would
  // trigger; `clear` drops the pending values afterwards.
  virtual bool Evaluate(const void* context, DWORD contextSize, const std::string& feature,
                        const std::string& option, CWhyCstInfo& why, bool clear) = 0;
  virtual bool EvaluateWithSwitchMap(const void* context, DWORD contextSize, const std::string& feature,
                                     const std::string& option, CWhyCstInfo& why) = 0;
  virtual bool EvaluateDefault(const void* context, DWORD contextSize, const std::string& feature,
                               const std::string& option, CWhyCstInfo& why) {
    return Evaluate(context, contextSize, feature, option, why, true);
  }
  // A real change: false when refused; otherwise `solutions` holds the
  // requested pair and every consequential one, for the caller to apply.
  virtual bool ChangeSetting(const void* context, DWORD contextSize, const std::string& feature,
                             const std::string& option, CFinalSolutionsInfo& solutions) = 0;
  // Recomputes the cached per-feature actions from the current settings.
  virtual void RefreshFeatureActions() = 0;
  // The cached action of a whole feature, 0 when it has none.
  virtual LONG GetFeatureAction(const std::string& feature) = 0;
  // Options named by a constraint macro ("@..."); false when the text is no macro.
  virtual bool EvaluateMacro(const std::string& macro, const std::string& feature,
                             std::vector<std::string>& options) = 0;
  // The caller owns the action.
  virtual CConstraintAction* CreateActionFor(const std::string& feature, const std::string& option,
                                             CWhyCstInfo& why) = 0;
  virtual CCstDMM* GetCstDMM() = 0;
  virtual bool IsActionAllowing(LONG action) = 0;
};

}  // namespace Qvpf
