# The device-model manager; it creates the feature kinds of qvfw_features and
# qvfw_paperfeatures by their classes.
qvfw_library(qvfw_manager DeviceModelMgr.cpp DeviceModelMgr_Services.cpp DeviceModelMgr_Create.cpp
             DEPS qvfw_models qvfw_constraints qvfw_outputbin qvfw_features qvfw_paperfeatures qvfw_devmode qvfw_storage qvfw_description qvfw_util)

qv_add_test(fw_manager_test DeviceModelMgr_test.cpp DeviceModelMgr_Services_test.cpp LIBS qvfw_manager)
