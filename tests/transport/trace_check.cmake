# The trace of real traffic: a known program run with KYNVARLEX_TRACE=FILE
# writes the expected lines (compared without their time stamps), and run
# without the variable it writes no file and nothing at all.
#   cmake -DPROGRAM=... -DDEVICE=... -DWORK=... -DEXPECTED=... -P trace_check.cmake
cmake_minimum_required(VERSION 3.25)  # the policies of the project: lists keep empty lines
set(trace ${WORK}/trace-check.txt)
file(REMOVE ${trace})
execute_process(COMMAND ${CMAKE_COMMAND} -E env KYNVARLEX_TRACE=${trace} ${PROGRAM} ${DEVICE}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the traced program failed (${status}): ${err}")
endif()
if(NOT out STREQUAL "" OR NOT err STREQUAL "")
  message(FATAL_ERROR "a trace to a file wrote elsewhere too:\n${out}${err}")
endif()
file(STRINGS ${trace} lines)
file(STRINGS ${EXPECTED} expected_lines)
list(LENGTH lines count)
list(LENGTH expected_lines expected_count)
math(EXPR last "${expected_count} - 1")
foreach(i RANGE ${last})
  math(EXPR number "${i} + 1")
  if(i GREATER_EQUAL count)
    message(FATAL_ERROR "the trace ends after ${count} lines; line ${number} should be:\n${expected}")
  endif()
  list(GET lines ${i} line)
  list(GET expected_lines ${i} expected)
  if(NOT line MATCHES "^\\[ *[0-9]+\\.[0-9][0-9][0-9] ms\\] ")
    message(FATAL_ERROR "line ${number} has no time stamp: ${line}")
  endif()
  string(REGEX REPLACE "^\\[[^]]*\\] " "" line "${line}")
  if(NOT line STREQUAL expected)
    message(FATAL_ERROR "line ${number} differs:\n  traced:   ${line}\n  expected: ${expected}")
  endif()
endforeach()
if(NOT count EQUAL expected_count)
  message(FATAL_ERROR "${count} lines traced, ${expected_count} expected")
endif()

file(REMOVE ${trace})
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=KYNVARLEX_TRACE ${PROGRAM} ${DEVICE}
                WORKING_DIRECTORY ${WORK} RESULT_VARIABLE status OUTPUT_VARIABLE out
                ERROR_VARIABLE err)
file(GLOB left ${WORK}/*)
if(NOT status EQUAL 0 OR NOT out STREQUAL "" OR NOT err STREQUAL "" OR left)
  message(FATAL_ERROR "without the variable: status ${status}, wrote '${out}${err}', left ${left}")
endif()
message(STATUS "${count} lines as expected; nothing without the variable")
