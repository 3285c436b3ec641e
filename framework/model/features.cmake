# The feature kinds beyond the base classes, and the finishing rules and
# setting tests that read the settings through the manager.
qvfw_library(qvfw_features Feature_Special.cpp Feature_Other.cpp FinishingRules.cpp SettingTests.cpp
             DEPS qvfw_models qvfw_paper qvfw_fonts qvfw_constraints qvfw_storage qvfw_description qvfw_util
                  qvui_include)
qv_add_test(fw_features_test Feature_Special_test.cpp Feature_Other_test.cpp FinishingRules_test.cpp SettingTests_test.cpp
            Feature_TestManager.cpp
            LIBS qvfw_features)
if(TARGET fw_features_test)
  qv_add_resource_blob(fw_features_strings ${CMAKE_CURRENT_SOURCE_DIR}/testdata/features_strings.rc
                       features_strings.qvr)
  add_dependencies(fw_features_test fw_features_strings)
  target_compile_definitions(fw_features_test
                             PRIVATE QVFW_FEATURE_STRINGS="${CMAKE_CURRENT_BINARY_DIR}/features_strings.qvr")
endif()
