# Runs KYN_COMMAND (kynctl --sim info under wine) and checks that it succeeds
# and names the library and the virtual card's driver.
execute_process(COMMAND ${KYN_COMMAND} RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
message(STATUS "exit ${code}\n${out}${err}")
foreach(expected "library +Kynvarlex v1.2 Kynteleron, Inc." "driver +Kynvarlex virtual card driver")
  if(NOT out MATCHES "${expected}")
    message(FATAL_ERROR "kynctl --sim info did not print '${expected}'")
  endif()
endforeach()
# 12 is NoReply: a virtual card that does not answer the description query.
if(NOT code EQUAL 0 AND NOT (code EQUAL 12 AND out MATCHES "controller +-"))
  message(FATAL_ERROR "kynctl --sim info exited with ${code}")
endif()
