# Printer, driver and file helpers, host information and resource handling.
set(HELPERS_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/QvFile.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/PrinterUtil.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/HostInfo.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ModuleCaches.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ResourceHandler.cpp)
set(HELPERS_TESTS
  ${CMAKE_CURRENT_SOURCE_DIR}/QvFile_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/PrinterUtil_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/HostInfo_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ResourceHandler_test.cpp)

if(QV_TESTS)
  qv_add_resource_blob(fw_util_res_a ${CMAKE_CURRENT_SOURCE_DIR}/helpers_testdata/res_a.rc helpers_res_a.qvr)
  qv_add_resource_blob(fw_util_res_b ${CMAKE_CURRENT_SOURCE_DIR}/helpers_testdata/res_b.rc helpers_res_b.qvr)
  qv_add_resource_blob(fw_util_res_printui ${CMAKE_CURRENT_SOURCE_DIR}/helpers_testdata/printui.rc helpers_printui.qvr)
  # The test target is made after this file is read.
  function(_qvfw_helpers_test_setup)
    if(TARGET fw_util_test)
      add_dependencies(fw_util_test fw_util_res_a fw_util_res_b fw_util_res_printui)
      target_compile_definitions(fw_util_test PRIVATE
        QVFW_RES_A="${CMAKE_CURRENT_BINARY_DIR}/helpers_res_a.qvr"
        QVFW_RES_B="${CMAKE_CURRENT_BINARY_DIR}/helpers_res_b.qvr"
        QVFW_RES_PRINTUI="${CMAKE_CURRENT_BINARY_DIR}/helpers_printui.qvr")
    endif()
  endfunction()
  cmake_language(DEFER CALL _qvfw_helpers_test_setup)
endif()
