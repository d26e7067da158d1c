# Runs one example program as a user would and judges what it printed:
#   cmake -DKYN_PROGRAM=<program> -DKYN_EXPECT=<regex;regex...>
#         [-DKYN_FORBID=<regex;...>] [-DKYN_EMULATOR=<command;args>] -P example_test.cmake
# A cross build passes its emulator (wine), which runs the program.
# The program must end with 0, print a line matching every KYN_EXPECT and none
# matching any KYN_FORBID. The output is echoed, so a failing run shows it.
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${KYN_EMULATOR} ${KYN_PROGRAM} OUTPUT_VARIABLE output ERROR_VARIABLE errors
  RESULT_VARIABLE status)
message("${output}${errors}")
set(faults "")
if(NOT status EQUAL 0)
  list(APPEND faults "ended with ${status}, not 0")
endif()
foreach(expected IN LISTS KYN_EXPECT)
  if(NOT output MATCHES "${expected}")
    list(APPEND faults "printed no line matching \"${expected}\"")
  endif()
endforeach()
foreach(forbidden IN LISTS KYN_FORBID)
  if(output MATCHES "${forbidden}")
    list(APPEND faults "printed \"${CMAKE_MATCH_0}\"")
  endif()
endforeach()
if(faults)
  list(JOIN faults "\n  " report)
  message(FATAL_ERROR "${KYN_PROGRAM}:\n  ${report}")
endif()
