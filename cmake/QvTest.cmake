# qv_add_test(NAME src... [LIBS lib...])
# One GoogleTest executable; each test case becomes its own CTest test so
# that every test runs in a process of its own on a machine folder of its own.
function(qv_add_test name)
  if(NOT QV_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "LIBS" ${ARGN})
  add_executable(${name} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE qv_testdoubles qv_testing ${T_LIBS} GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    PROPERTIES TIMEOUT 300 LABELS "${name}")
endfunction()
