# Query access to the compiled description, and its loader and cache.
set(ACCESS_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/DxdAccess.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/Sha256.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/DxdLoader.cpp)
set(ACCESS_TESTS
  ${CMAKE_CURRENT_SOURCE_DIR}/DxdAccess_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/DxdLoader_test.cpp)

if(QV_TESTS)
  qv_add_resource_blob(fw_description_labels ${CMAKE_CURRENT_SOURCE_DIR}/access_testdata/labels.rc
    access_labels.qvr)
  # The test target is made after this file is read.
  function(_qvfw_access_test_setup)
    if(TARGET fw_description_test)
      add_dependencies(fw_description_test fw_description_labels)
      target_link_libraries(fw_description_test PRIVATE qv_sample_printer)
      target_compile_definitions(fw_description_test PRIVATE
        QVFW_ACCESS_LABELS="${CMAKE_CURRENT_BINARY_DIR}/access_labels.qvr")
    endif()
  endfunction()
  cmake_language(DEFER CALL _qvfw_access_test_setup)
endif()
