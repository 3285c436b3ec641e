# Fuzz targets of the parsers of outside input.
#
# Each target is one source file defining LLVMFuzzerTestOneInput (and, when
# it needs set-up, LLVMFuzzerInitialize), with its seed corpus in a folder of
# the same name beside it. Built two ways from the same source:
#   QV_FUZZ=ON (preset "fuzz", clang): a libFuzzer program, everything
#     compiled with coverage, ASan and UBSan; the aggregate target
#     `fuzz_targets` builds them all and nothing else.
#   otherwise, with the tests: the target linked with a small replay main
#     (fuzz/replay_main.cpp), and a CTest test "fuzz_replay.<name>" that runs
#     every file of the corpus through it once (label "fuzz_replay").
option(QV_FUZZ "Build the libFuzzer targets (clang; see scripts/fuzz.sh)" OFF)

if(QV_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "QV_FUZZ needs clang (cmake --preset fuzz)")
  endif()
  # Neither the compiler's dependency list nor the compiler cache's key
  # holds the coverage list: a changed list reconfigures, its digest on the
  # command line makes every file compile again, and the cache hashes its
  # text.
  set(QV_FUZZ_COVERAGE_IGNORE ${CMAKE_CURRENT_LIST_DIR}/fuzz_coverage_ignore.txt)
  file(MD5 ${QV_FUZZ_COVERAGE_IGNORE} QV_FUZZ_COVERAGE_IGNORE_MD5)
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QV_FUZZ_COVERAGE_IGNORE})
  if(QV_CCACHE)
    set(CMAKE_C_COMPILER_LAUNCHER env ${QV_CCACHE_ENV} CCACHE_EXTRAFILES=${QV_FUZZ_COVERAGE_IGNORE} ${QV_CCACHE})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_C_COMPILER_LAUNCHER})
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined
                      -fsanitize-coverage-ignorelist=${QV_FUZZ_COVERAGE_IGNORE}
                      -DQV_FUZZ_COVERAGE_IGNORE=${QV_FUZZ_COVERAGE_IGNORE_MD5})
  add_link_options(-fsanitize=address,undefined)
  add_custom_target(fuzz_targets)
  # The targets and their corpora, for scripts/fuzz.sh.
  file(WRITE ${CMAKE_BINARY_DIR}/fuzz/targets.txt "")
endif()

# qv_add_fuzz_target(NAME SOURCE [LIBS lib...])
# The corpus is ${CMAKE_CURRENT_SOURCE_DIR}/NAME/.
function(qv_add_fuzz_target name source)
  cmake_parse_arguments(F "" "" "LIBS" ${ARGN})
  set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/${name})
  # Targets that place the sample printer's files beside their input.
  set(defs QV_FUZZ_SAMPLE_DIR="${PROJECT_SOURCE_DIR}/testdata/printers/qv-sample")
  if(QV_FUZZ)
    add_executable(${name} ${source})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name} PRIVATE ${F_LIBS})
    target_compile_definitions(${name} PRIVATE ${defs})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz/bin
                                             QV_FUZZ_CORPUS ${corpus})
    add_dependencies(fuzz_targets ${name})
    file(APPEND ${CMAKE_BINARY_DIR}/fuzz/targets.txt "${name} ${corpus}\n")
  elseif(QV_TESTS)
    add_executable(${name} ${source})
    target_link_libraries(${name} PRIVATE qv_fuzz_replay ${F_LIBS})
    target_compile_definitions(${name} PRIVATE ${defs})
    add_test(NAME fuzz_replay.${name} COMMAND ${name} ${corpus})
    set_tests_properties(fuzz_replay.${name} PROPERTIES TIMEOUT 120 LABELS "fuzz_replay;${name}")
  endif()
endfunction()
