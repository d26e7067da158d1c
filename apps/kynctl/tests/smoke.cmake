# Runs KYN_COMMAND (kynctl --sim info under wine) and checks that it succeeds
# and names the library, the virtual card's driver and its controller.
execute_process(COMMAND ${KYN_COMMAND} RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
message(STATUS "exit ${code}\n${out}${err}")
foreach(expected "library +Kynvarlex v1.2 Kynteleron, Inc." "driver +Kynvarlex virtual card driver"
                 "controller +Kynvarlex virtual card")
  if(NOT out MATCHES "${expected}")
    message(FATAL_ERROR "kynctl --sim info did not print '${expected}'")
  endif()
endforeach()
if(NOT code EQUAL 0)
  message(FATAL_ERROR "kynctl --sim info exited with ${code}")
endif()
