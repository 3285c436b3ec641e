# qv_add_test(NAME src... [LIBS lib...] [SHARDS n] [TIMEOUT s] [OPTIMISED src...])
# One GoogleTest executable, run whole as one CTest test named NAME (label
# NAME). Starting a process costs more than most cases (under ASan and under
# qemu-i386 alike), so its cases share the process; each case still gets a
# machine folder of its own and a reset of all process-wide state
# (Stand::MachineTest). A long program is split into SHARDS CTest tests,
# NAME/1 ... NAME/n, through GoogleTest's sharding variables, so that
# `ctest -j` keeps every core busy to the end. A failing case is named in
# GoogleTest's own report, which `--output-on-failure` shows.
# OPTIMISED names the program's files whose cases loop long in the test's own
# code (over every pixel of rendered pages, or std::regex): under an emulator
# each call and return of such a loop unoptimised costs a look-up of the
# translated code, and the loops took most of their cases' time. There those
# files are compiled optimised, alone (out of the batch and the precompiled
# headers, which are unoptimised).
set(QV_TEST_TIMEOUT 600 CACHE STRING "Seconds one CTest test (a whole program or one shard) may run")

# gtest's and gmock's headers take seconds to parse, in every batch of every
# test program: they are parsed once, here, and the test programs and the
# doubles take the result. The flags are the test programs' own (a header
# precompiled with other flags is silently parsed again).
if(QV_TESTS)
  add_library(qv_test_pch OBJECT ${CMAKE_CURRENT_LIST_DIR}/test_pch.cpp)
  target_link_libraries(qv_test_pch PRIVATE GTest::gmock)
  target_precompile_headers(qv_test_pch PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
  set_target_properties(qv_test_pch PROPERTIES UNITY_BUILD OFF)
endif()

# Test code goes into executables only: compiled for one (PIE), as the
# precompiled headers must be to serve the programs.
function(qv_test_pie name)
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  target_compile_options(${name} PRIVATE -fPIE)
endfunction()
if(QV_TESTS)
  qv_test_pie(qv_test_pch)
endif()

# The flags every test program and test double is compiled with.
function(qv_test_flags name)
  if(QV_TESTS_UNOPTIMISED)
    # The code under test is optimised (it runs emulated); the test files
    # themselves compile fastest unoptimised.
    target_compile_options(${name} PRIVATE -O0)
  endif()
  if(QV_SANITIZE)
    # The code under test keeps both sanitizers; test files compile a third
    # faster without the undefined-behaviour checks, and AddressSanitizer
    # still watches their memory.
    target_compile_options(${name} PRIVATE -fno-sanitize=undefined)
  endif()
endfunction()
if(QV_TESTS)
  qv_test_flags(qv_test_pch)
endif()

# Compiles NAME's files with the test programs' flags and precompiled headers.
function(qv_test_code name)
  qv_test_flags(${name})
  target_precompile_headers(${name} REUSE_FROM qv_test_pch)
endfunction()

function(qv_add_test name)
  if(NOT QV_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "SHARDS;TIMEOUT" "LIBS;OPTIMISED" ${ARGN})
  # A program with unoptimised files besides its optimised ones links the
  # optimised ones first (their objects lead the link line): an inline
  # function both instantiate (a string's or a container's) is taken from the
  # first object that has it, and the code under test calls that copy too.
  set(_optimised_first OFF)
  if(T_OPTIMISED AND T_UNPARSED_ARGUMENTS AND QV_TESTS_UNOPTIMISED AND CMAKE_CROSSCOMPILING_EMULATOR)
    set(_optimised_first ON)
    add_executable(${name} ${T_UNPARSED_ARGUMENTS})
  else()
    add_executable(${name} ${T_UNPARSED_ARGUMENTS} ${T_OPTIMISED})
  endif()
  set_target_properties(${name} PROPERTIES UNITY_BUILD_BATCH_SIZE ${QV_TEST_UNITY_BATCH_SIZE})
  qv_test_code(${name})
  if(_optimised_first)
    add_library(${name}_optimised OBJECT ${T_OPTIMISED})
    set_target_properties(${name}_optimised PROPERTIES UNITY_BUILD OFF)
    # The program's own definitions and include folders, those its caller
    # adds later included.
    target_compile_definitions(${name}_optimised PRIVATE $<TARGET_PROPERTY:${name},COMPILE_DEFINITIONS>)
    target_include_directories(${name}_optimised PRIVATE $<TARGET_PROPERTY:${name},INCLUDE_DIRECTORIES>)
    add_dependencies(${name} ${name}_optimised)
    target_link_options(${name} PRIVATE $<TARGET_OBJECTS:${name}_optimised>)
    set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS $<TARGET_OBJECTS:${name}_optimised>)
  elseif(T_OPTIMISED AND QV_TESTS_UNOPTIMISED AND CMAKE_CROSSCOMPILING_EMULATOR)
    set_source_files_properties(${T_OPTIMISED} TARGET_DIRECTORY ${name} PROPERTIES
      COMPILE_OPTIONS -O2 SKIP_PRECOMPILE_HEADERS ON SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
  target_link_libraries(${name} PRIVATE qv_testdoubles qv_testing ${T_LIBS} qv_test_main GTest::gmock)
  if(NOT T_SHARDS)
    set(T_SHARDS 1)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT ${QV_TEST_TIMEOUT})
  endif()
  if(T_SHARDS EQUAL 1)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${name}")
  else()
    math(EXPR last "${T_SHARDS} - 1")
    foreach(i RANGE ${last})
      math(EXPR n "${i} + 1")
      add_test(NAME ${name}/${n} COMMAND ${name})
      # COST: without timings of an earlier run, ctest starts the long
      # programs' shards first.
      set_tests_properties(${name}/${n} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${name}" COST 1000
        ENVIRONMENT "GTEST_TOTAL_SHARDS=${T_SHARDS};GTEST_SHARD_INDEX=${i}")
    endforeach()
  endif()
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
