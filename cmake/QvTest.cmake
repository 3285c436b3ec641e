# qv_add_test(NAME src... [LIBS lib...])
# One GoogleTest executable; each test case becomes its own CTest test so
# that every test runs in a process of its own on a machine folder of its own.
function(qv_add_test name)
  if(NOT QV_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "LIBS" ${ARGN})
  add_executable(${name} ${T_UNPARSED_ARGUMENTS})
  if(QV_TESTS_UNOPTIMISED)
    # The code under test is optimised (it runs emulated); the test files
    # themselves compile fastest unoptimised.
    target_compile_options(${name} PRIVATE -O0)
  endif()
  target_link_libraries(${name} PRIVATE qv_testdoubles qv_testing ${T_LIBS} GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    PROPERTIES TIMEOUT 300 LABELS "${name}")
endfunction()

# qv_test_child(TEST CHILD PREFIX)
# TEST starts the program CHILD as a second process on its machine folder:
# it gets PREFIX_CHILD (the program's path) and PREFIX_EMULATOR (what runs
# it on a cross build, else "").
function(qv_test_child test child prefix)
  set(_emulator "")
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    list(GET CMAKE_CROSSCOMPILING_EMULATOR 0 _emulator)
  endif()
  add_dependencies(${test} ${child})
  target_compile_definitions(${test} PRIVATE
    ${prefix}_CHILD="$<TARGET_FILE:${child}>" ${prefix}_EMULATOR="${_emulator}")
endfunction()
