// Test double of the constraint handler. EvaluateDefault keeps the
// interface's own behaviour (Evaluate with clear set) unless a test says
// otherwise.
#pragma once

#include <gmock/gmock.h>

#include "constraints/CstResults.h"
#include "constraints/ICstHandler.h"

namespace Qvpf {

// Stands in for the constraint handler in tests, with each operation of the interface as a gmock
// method to be given answers or expectations. Most results travel through reference arguments, so
// an action that only returns a value leaves those results unfilled.
class MockCstHandler : public ICstHandler {
 public:
  // Out of line for the same reason as MockDeviceModelMgr's.
  MockCstHandler();
  ~MockCstHandler() override;

  MOCK_METHOD(bool, GetConstrainedFeatures, (const void* context, DWORD contextSize, CCstFeaturesInfo& features),
              (override));
  MOCK_METHOD(bool, GetConstrainedOptions,
              (const void* context, DWORD contextSize, const std::string& feature, CCstOptionsInfo& options),
              (override));
  MOCK_METHOD(bool, Evaluate,
              (const void* context, DWORD contextSize, const std::string& feature, const std::string& option,
               CWhyCstInfo& why, bool clear),
              (override));
  MOCK_METHOD(bool, EvaluateWithSwitchMap,
              (const void* context, DWORD contextSize, const std::string& feature, const std::string& option,
               CWhyCstInfo& why),
              (override));
  // The interface gives this one a body, but the mocked override hides it; forwarding to Evaluate
  // takes a default action, since gmock's own answer for bool is false.
  MOCK_METHOD(bool, EvaluateDefault,
              (const void* context, DWORD contextSize, const std::string& feature, const std::string& option,
               CWhyCstInfo& why),
              (override));
  MOCK_METHOD(bool, ChangeSetting,
              (const void* context, DWORD contextSize, const std::string& feature, const std::string& option,
               CFinalSolutionsInfo& solutions),
              (override));
  MOCK_METHOD(void, RefreshFeatureActions, (), (override));
  MOCK_METHOD(LONG, GetFeatureAction, (const std::string& feature), (override));
  MOCK_METHOD(bool, EvaluateMacro,
              (const std::string& macro, const std::string& feature, std::vector<std::string>& options), (override));
  // The caller owns what is returned, so an action should create a new object for each call rather
  // than hand out one pointer repeatedly.
  MOCK_METHOD(CConstraintAction*, CreateActionFor,
              (const std::string& feature, const std::string& option, CWhyCstInfo& why), (override));
  // When a null pointer is returned, ManagerOf in SettingChange.cpp finds no manager and
  // EvaluateSettingChange skips the recheck of locked features.
  MOCK_METHOD(CCstDMM*, GetCstDMM, (), (override));
  // An answer of false makes IsOptionSelectable refuse an option that is listed; an unlisted one
  // passes without this call.
  MOCK_METHOD(bool, IsActionAllowing, (LONG action), (override));
};

}  // namespace Qvpf

// Made once, beside the constructor, for the same reason.
extern template class ::testing::NiceMock<Qvpf::MockCstHandler>;
// Units including this header do not instantiate these two wrappers themselves, so a test must
// link the unit that defines them.
extern template class ::testing::StrictMock<Qvpf::MockCstHandler>;
