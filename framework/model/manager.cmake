# The device-model manager. The feature kinds of qvfw_features and
# qvfw_paperfeatures are created by their classes when those libraries are
# built; framework/CMakeLists.txt links them in.
qvfw_library(qvfw_manager DeviceModelMgr.cpp DeviceModelMgr_Services.cpp DeviceModelMgr_Create.cpp
             DEPS qvfw_models qvfw_constraints qvfw_outputbin qvfw_devmode qvfw_storage qvfw_description qvfw_util)
# Which kinds are built: a kind counts once its library lists its source.
function(_qvfw_kind_flag out lib regex)
  set(${out} "$<BOOL:$<$<TARGET_EXISTS:${lib}>:$<FILTER:$<TARGET_PROPERTY:${lib},SOURCES>,INCLUDE,${regex}>>>"
      PARENT_SCOPE)
endfunction()
_qvfw_kind_flag(_special qvfw_features "Feature_Special[.]cpp")
_qvfw_kind_flag(_other qvfw_features "Feature_Other[.]cpp")
_qvfw_kind_flag(_paper qvfw_paperfeatures "PaperSizeFeature[.]cpp")
_qvfw_kind_flag(_companions qvfw_paperfeatures "PaperSizeFeatureCompanions[.]cpp")
set(_qvfw_feature_kinds QVFW_HAVE_FEATURES_SPECIAL=${_special} QVFW_HAVE_FEATURES_OTHER=${_other}
    QVFW_HAVE_PAPER_SIZE=${_paper} QVFW_HAVE_PAPER_COMPANIONS=${_companions})
target_compile_definitions(qvfw_manager PRIVATE ${_qvfw_feature_kinds})

qv_add_test(fw_manager_test DeviceModelMgr_test.cpp DeviceModelMgr_Services_test.cpp LIBS qvfw_manager)
if(TARGET fw_manager_test)
  target_compile_definitions(fw_manager_test PRIVATE ${_qvfw_feature_kinds})
endif()
