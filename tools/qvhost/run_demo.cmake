# Runs the built "qvhost demo" twice on a fresh machine folder: the first run
# installs the sample printer, the second finds it installed. Both must end
# with exit code 0, print nothing on stderr, show the driver's constraints
# resolving the duplex/envelope conflict and print the sample document.
#   cmake -DQVHOST=<program> [-DEMULATOR=<runner>] -DMACHINE=<folder> -P run_demo.cmake
file(REMOVE_RECURSE ${MACHINE})
file(MAKE_DIRECTORY ${MACHINE})
foreach(run first second)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env QV_MACHINE=${MACHINE} ${EMULATOR} ${QVHOST} demo
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  message("${out}")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${run} run: qvhost demo exited with ${rc}:\n${err}")
  endif()
  if(NOT err STREQUAL "")
    message(FATAL_ERROR "${run} run: qvhost demo wrote to stderr:\n${err}")
  endif()
  if(run STREQUAL first)
    set(want "Installed printer \"QV Sample Printer\"")
  else()
    set(want "Printer \"QV Sample Printer\" is installed")
  endif()
  foreach(line "${want}" "Set Duplex = DuplexLongEdge" "Set PaperSize = ENV_10" "  the constraints changed Duplex: DuplexLongEdge -> None"
               "What the two changes left different from the defaults:\n  PaperSize: LETTER -> ENV_10\n"
               "Printed \"QV sample document\" (2 pages)")
    string(FIND "${out}" "${line}" at)
    if(at LESS 0)
      message(FATAL_ERROR "${run} run: the output lacks \"${line}\"")
    endif()
  endforeach()
endforeach()
file(REMOVE_RECURSE ${MACHINE})
