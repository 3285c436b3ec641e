// The constraint engine: the constraint arrays of one description over the
// settings of one device-model manager.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "constraints/CstResults.h"
#include "constraints/ICstHandler.h"

namespace Qvpf {

class CConstraintsArray;
class CDeviceDescription_PlugIn;
class CDXDAccess;
class IDeviceModelMgr;

class CCstHandler : public ICstHandler {
 public:
  // A chain of change actions is followed to at most this many levels.
  static constexpr int kMaxDepth = 20;

  // The caller owns the result.
  static CCstHandler* Create(CDeviceDescription_PlugIn* description, IDeviceModelMgr* manager);

  explicit CCstHandler(CDeviceDescription_PlugIn* description);
  CCstHandler(const CCstHandler&) = delete;
  CCstHandler& operator=(const CCstHandler&) = delete;
  ~CCstHandler() override;

  bool GetConstrainedFeatures(const void* context, DWORD contextSize, CCstFeaturesInfo& features) override;
  bool GetConstrainedOptions(const void* context, DWORD contextSize, const std::string& feature,
                             CCstOptionsInfo& options) override;
  // Forced arrays first; when a forced constraint fires it decides alone.
  bool Evaluate(const void* context, DWORD contextSize, const std::string& feature, const std::string& option,
                CWhyCstInfo& why, bool clear) override;
  bool EvaluateWithSwitchMap(const void* context, DWORD contextSize, const std::string& feature,
                             const std::string& option, CWhyCstInfo& why) override;
  bool ChangeSetting(const void* context, DWORD contextSize, const std::string& feature, const std::string& option,
                     CFinalSolutionsInfo& solutions) override;
  void RefreshFeatureActions() override;
  LONG GetFeatureAction(const std::string& feature) override;
  bool EvaluateMacro(const std::string& macro, const std::string& feature,
                     std::vector<std::string>& options) override;
  // Fills `why` and makes the action of its code.
  CConstraintAction* CreateActionFor(const std::string& feature, const std::string& option,
                                     CWhyCstInfo& why) override;
  CCstDMM* GetCstDMM() override { return dmm_.get(); }
  bool IsActionAllowing(LONG action) override;

  // The what-if evaluation of one proposed change over one list of arrays.
  // Leaves the feature pending at its previous value unless `clear`.
  virtual bool Apply(const void* context, DWORD contextSize, const std::string& feature, const std::string& option,
                     CWhyCstInfo& why, bool forced, bool clear);
  virtual void Init(IDeviceModelMgr* manager);
  virtual void LoadConstraintsArrays();
  virtual void LoadForcedConstraintsArrays();
  // Accepts one change as pending and follows the solutions of change actions.
  virtual bool ApplyRecursive(const void* context, DWORD contextSize, const std::string& feature,
                              const std::string& option, bool forced, int depth);
  virtual bool IsChangeAction(LONG action);

  const std::vector<std::unique_ptr<CConstraintsArray>>& GetArrays() const { return arrays_; }
  const std::vector<std::unique_ptr<CConstraintsArray>>& GetForcedArrays() const { return forcedArrays_; }

 private:
  void LoadArrays(const char* keyword, std::vector<std::unique_ptr<CConstraintsArray>>& into);
  // Adds the pending pairs to `solutions`; whether they hold the change.
  bool CollectPending(CFinalSolutionsInfo& solutions, const std::string& feature, const std::string& option);

  CDeviceDescription_PlugIn* description_;
  std::unique_ptr<CCstDMM> dmm_;
  std::unique_ptr<CDXDAccess> access_;
  std::vector<std::unique_ptr<CConstraintsArray>> arrays_;
  std::vector<std::unique_ptr<CConstraintsArray>> forcedArrays_;
  // The arrays, in their order, that constrain each feature, made on first
  // use: a feature's options are asked of these alone, not of every array
  // (a description of a thousand features and as many arrays asked each
  // array for each feature).
  using ArraysByFeature = std::unordered_map<std::string, std::vector<CConstraintsArray*>>;
  static const std::vector<CConstraintsArray*>& ArraysOf(const std::vector<std::unique_ptr<CConstraintsArray>>& arrays,
                                                         std::unique_ptr<ArraysByFeature>& index,
                                                         const std::string& feature);
  std::unique_ptr<ArraysByFeature> arraysByFeature_;
  std::unique_ptr<ArraysByFeature> forcedArraysByFeature_;
  CCstFeaturesInfo featureActions_;
};

// Base of the handlers that change a few answers of another handler; every
// operation forwards to the wrapped one, which it does not own.
class CCstHandler_Override : public ICstHandler {
 public:
  // `inner` must not be null.
  explicit CCstHandler_Override(ICstHandler* inner) : inner_(inner) {}

  bool GetConstrainedFeatures(const void* context, DWORD contextSize, CCstFeaturesInfo& features) override;
  bool GetConstrainedOptions(const void* context, DWORD contextSize, const std::string& feature,
                             CCstOptionsInfo& options) override;
  bool Evaluate(const void* context, DWORD contextSize, const std::string& feature, const std::string& option,
                CWhyCstInfo& why, bool clear) override;
  bool EvaluateWithSwitchMap(const void* context, DWORD contextSize, const std::string& feature,
                             const std::string& option, CWhyCstInfo& why) override;
  // The setting-change entry over the wrapped handler.
  bool ChangeSetting(const void* context, DWORD contextSize, const std::string& feature, const std::string& option,
                     CFinalSolutionsInfo& solutions) override;
  void RefreshFeatureActions() override;
  LONG GetFeatureAction(const std::string& feature) override;
  bool EvaluateMacro(const std::string& macro, const std::string& feature,
                     std::vector<std::string>& options) override;
  // Over this object's own Evaluate, so an override of it takes part.
  CConstraintAction* CreateActionFor(const std::string& feature, const std::string& option,
                                     CWhyCstInfo& why) override;
  CCstDMM* GetCstDMM() override;
  bool IsActionAllowing(LONG action) override;

  virtual ICstHandler* GetInnerHandler() { return inner_; }

 private:
  ICstHandler* inner_;
};

}  // namespace Qvpf
