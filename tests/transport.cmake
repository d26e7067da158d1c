# The transport on POSIX systems: programs linked against the production
# library talk to kynvarlex-card. test_transport_wire plays the server itself;
# test_transport_server starts servers of its own to kill, restart and feed
# bad frames; test_transport and the scenario run against one server that
# CTest starts as a fixture in a private runtime directory.
if(WIN32 OR CMAKE_CROSSCOMPILING OR NOT KYN_BUILD_APPS)
  return()
endif()

set(KYN_TRANSPORT_DIR ${CMAKE_CURRENT_BINARY_DIR}/transport)
file(MAKE_DIRECTORY ${KYN_TRANSPORT_DIR})

function(kyn_transport_suite suite)
  add_executable(${suite} ${CMAKE_CURRENT_SOURCE_DIR}/${suite}.cpp)
  kyn_client_options(${suite})
  target_include_directories(${suite} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_definitions(${suite} PRIVATE
    KYN_CARD_SERVER="$<TARGET_FILE:kynvarlex-card>" KYN_TRACED="$<TARGET_FILE:kyn_traced>")
  target_link_libraries(${suite} PRIVATE kynvarlex GTest::gtest GTest::gtest_main)
  add_dependencies(${suite} kynvarlex-card kyn_traced)
  kyn_gtest_shards(${suite} shards)
  kyn_gtest(${suite} ${shards} ENVIRONMENT "TMPDIR=${KYN_TRANSPORT_DIR}" PROPERTIES TIMEOUT 300)
endfunction()

kyn_transport_suite(test_transport_wire)
kyn_transport_suite(test_transport_server)
kyn_transport_suite(test_transport_clock)

# The server's frame reader without a socket, on a card that records what it is asked.
add_executable(test_transport_session ${CMAKE_CURRENT_SOURCE_DIR}/test_transport_session.cpp)
kyn_client_options(test_transport_session)
target_link_libraries(test_transport_session PRIVATE kyn_card_server GTest::gtest GTest::gtest_main)
add_test(NAME test_transport_session COMMAND test_transport_session)

# ---- servers for the suites below, started and stopped by CTest -------------

# kyn_card_server_fixture(fixture run cards... [BARE]) starts a server on the
# runtime directory run as the fixture; BARE hosts bare cards, with no
# controller.
function(kyn_card_server_fixture fixture run)
  set(cards ${ARGN})
  set(environment "")
  if("BARE" IN_LIST cards)
    list(REMOVE_ITEM cards BARE)
    set(environment "KYNSIM_CONTROLLER=off")
  endif()
  add_test(NAME ${fixture}_start
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/transport/server_fixture.sh start
            $<TARGET_FILE:kynvarlex-card> ${run} ${cards})
  add_test(NAME ${fixture}_stop
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/transport/server_fixture.sh stop ${run})
  set_tests_properties(${fixture}_start PROPERTIES FIXTURES_SETUP ${fixture}
    ENVIRONMENT "${environment}")
  set_tests_properties(${fixture}_stop PROPERTIES FIXTURES_CLEANUP ${fixture})
endfunction()

# The trace suites compare and script the cards' answers byte for byte, which
# a controller moving on the server's own clock would make a matter of timing:
# their cards are bare. The scenario runs on the controller, in the server and
# in process alike, and waits for every move.
set(KYN_FIXTURE_RUN ${KYN_TRANSPORT_DIR}/fixture-run)
set(KYN_CONTROLLER_RUN ${KYN_TRANSPORT_DIR}/controller-run)
kyn_card_server_fixture(transport_server ${KYN_FIXTURE_RUN} Trace Replay BARE)
kyn_card_server_fixture(transport_controller_server ${KYN_CONTROLLER_RUN} Scenario)

function(kyn_uses_card_server test)
  set_tests_properties(${test} PROPERTIES
    FIXTURES_REQUIRED transport_server
    ENVIRONMENT "KYNVARLEX_RUNTIME_DIR=${KYN_FIXTURE_RUN};TMPDIR=${KYN_TRANSPORT_DIR};KYNSIM_CONTROLLER=off")
endfunction()

# The same calls through the server and in process give the same results.
add_executable(kyn_scenario_card transport/scenario.c)
add_executable(kyn_scenario_sim transport/scenario.c)
target_link_libraries(kyn_scenario_card PRIVATE kynvarlex)
target_link_libraries(kyn_scenario_sim PRIVATE kynvarlex-sim)
foreach(scenario kyn_scenario_card kyn_scenario_sim)
  target_compile_options(${scenario} PRIVATE -Wall -Wextra -Wpedantic
    $<$<BOOL:${KYN_WARNINGS_AS_ERRORS}>:-Werror>)
endforeach()
add_test(NAME transport_scenario_alike
  COMMAND ${CMAKE_COMMAND} -DCARD=$<TARGET_FILE:kyn_scenario_card> -DCARD_DEVICE=Scenario
          -DSIM=$<TARGET_FILE:kyn_scenario_sim> -P ${CMAKE_CURRENT_SOURCE_DIR}/transport/compare.cmake)
set_tests_properties(transport_scenario_alike PROPERTIES
  FIXTURES_REQUIRED transport_controller_server
  ENVIRONMENT "KYNVARLEX_RUNTIME_DIR=${KYN_CONTROLLER_RUN};TMPDIR=${KYN_TRANSPORT_DIR}")

# The trace of real traffic, from a known program, line by line.
add_executable(kyn_traced transport/traced.c)
target_link_libraries(kyn_traced PRIVATE kynvarlex)
target_compile_options(kyn_traced PRIVATE -Wall -Wextra -Wpedantic
  $<$<BOOL:${KYN_WARNINGS_AS_ERRORS}>:-Werror>)
set(KYN_TRACE_WORK ${KYN_TRANSPORT_DIR}/trace-work)
file(MAKE_DIRECTORY ${KYN_TRACE_WORK})
add_test(NAME transport_trace_lines
  COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:kyn_traced> -DDEVICE=Trace
          -DWORK=${KYN_TRACE_WORK} -DEXPECTED=${CMAKE_CURRENT_SOURCE_DIR}/transport/traced.expected
          -P ${CMAKE_CURRENT_SOURCE_DIR}/transport/trace_check.cmake)
kyn_uses_card_server(transport_trace_lines)

# Replay in process, on the virtual card (kynsim.h).
add_executable(test_transport_replay ${CMAKE_CURRENT_SOURCE_DIR}/test_transport_replay.cpp)
kyn_client_options(test_transport_replay)
target_link_libraries(test_transport_replay PRIVATE kynvarlex-sim GTest::gtest GTest::gtest_main)
add_test(NAME test_transport_replay COMMAND test_transport_replay)
