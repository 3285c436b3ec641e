# Pre-configuration from the driver's ".cfg" file.
set(PRECONFIG_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/PreConfig.cpp)
set(PRECONFIG_TESTS
  ${CMAKE_CURRENT_SOURCE_DIR}/PreConfig_test.cpp)

if(QV_TESTS)
  # The test target is made after this file is read.
  function(_qvfw_preconfig_test_setup)
    if(TARGET fw_description_test)
      target_compile_definitions(fw_description_test PRIVATE
        QVFW_PRECONFIG_TESTDATA="${CMAKE_CURRENT_SOURCE_DIR}/preconfig_testdata")
    endif()
  endfunction()
  cmake_language(DEFER CALL _qvfw_preconfig_test_setup)
endif()

# The parse check of the generated text needs the parser.
if(QV_TESTS AND PARSER_SOURCES MATCHES "DxdTree\\.cpp")
  function(_qvfw_preconfig_parse_check)
    if(TARGET fw_description_test)
      target_compile_definitions(fw_description_test PRIVATE QVFW_HAVE_DXDTREE=1)
    endif()
  endfunction()
  cmake_language(DEFER CALL _qvfw_preconfig_parse_check)
endif()
