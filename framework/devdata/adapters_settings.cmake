# The setting adapters: finishing, job and security, identity and device-mode
# fields, layout and device settings, image quality.
target_sources(qvfw_devdata PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/DdmAdpt_Finishing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DdmAdpt_Job.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DdmAdpt_Identity.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DdmAdpt_Layout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DdmAdpt_ImageQuality.cpp)
# The password items exchange the scrambler's stored form.
target_link_libraries(qvfw_devdata PUBLIC qvfw_storage)

if(TARGET fw_devdata_test)
  target_sources(fw_devdata_test PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/DdmAdpt_Finishing_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DdmAdpt_Job_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DdmAdpt_Identity_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DdmAdpt_Layout_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DdmAdpt_ImageQuality_test.cpp)
endif()
