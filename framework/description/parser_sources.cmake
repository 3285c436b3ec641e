# The description language and its compiled image.
set(PARSER_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/DxdTree.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/DxdImage.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/DescriptionCheck.cpp)
set(PARSER_TESTS
  ${CMAKE_CURRENT_SOURCE_DIR}/DxdTree_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/DxdImage_test.cpp)

if(QV_TESTS)
  # The test target is made after this file is read.
  function(_qvfw_parser_test_setup)
    if(TARGET fw_description_test)
      target_compile_definitions(fw_description_test PRIVATE
        QVFW_DESCRIPTION_TESTDATA="${CMAKE_CURRENT_SOURCE_DIR}/testdata")
    endif()
  endfunction()
  cmake_language(DEFER CALL _qvfw_parser_test_setup)
endif()
