# The transport on POSIX systems: programs linked against the production
# library talk to kynvarlex-card. test_transport_wire plays the server itself;
# test_transport_server starts servers of its own to kill, restart and feed
# bad frames; test_transport and the scenario run against one server that
# CTest starts as a fixture in a private runtime directory.
if(WIN32 OR CMAKE_CROSSCOMPILING)
  return()
endif()

set(KYN_TRANSPORT_DIR ${CMAKE_CURRENT_BINARY_DIR}/transport)
file(MAKE_DIRECTORY ${KYN_TRANSPORT_DIR})

function(kyn_transport_suite suite)
  add_executable(${suite} ${CMAKE_CURRENT_SOURCE_DIR}/${suite}.cpp)
  kyn_client_options(${suite})
  target_include_directories(${suite} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_definitions(${suite} PRIVATE
    KYN_CARD_SERVER="$<TARGET_FILE:kynvarlex-card>")
  target_link_libraries(${suite} PRIVATE kynvarlex GTest::gtest GTest::gtest_main)
  add_dependencies(${suite} kynvarlex-card)
  add_test(NAME ${suite} COMMAND ${suite})
  set_tests_properties(${suite} PROPERTIES
    ENVIRONMENT "TMPDIR=${KYN_TRANSPORT_DIR}" TIMEOUT 300)
endfunction()

kyn_transport_suite(test_transport_wire)
kyn_transport_suite(test_transport_server)
