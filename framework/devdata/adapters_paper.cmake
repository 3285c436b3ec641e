# The paper, tray and page adapters and the requisite-item defaults.
target_sources(qvfw_devdata PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/DdmPaperSupport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DdmAdpt_Tray.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DdmAdpt_OutputPaper.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DdmAdpt_RequisiteFeatures.cpp)
# The paper numbers and the model list are the finishing rules' own.
target_link_libraries(qvfw_devdata PUBLIC qvfw_paper qvfw_features)

if(TARGET fw_devdata_test)
  target_sources(fw_devdata_test PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/DdmAdpt_Tray_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DdmAdpt_OutputPaper_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DdmCatalogue_test.cpp)
endif()
