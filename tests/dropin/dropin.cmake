# The card map and the drop-in without relinking: on Linux the virtual card
# under the production soname in its own folder, on Windows kynvarlex-sim.dll
# copied over kynvarlex.dll, run under wine. Either way the application is
# tests/dropin/dropin_app.c on the production header and library alone.

if(WIN32)
  add_executable(dropin_app ${CMAKE_CURRENT_LIST_DIR}/dropin_app.c)
  target_link_libraries(dropin_app PRIVATE kynvarlex)
  add_dependencies(dropin_app kynvarlex-sim)
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    string(REPLACE ";" "|" kyn_emulator "${CMAKE_CROSSCOMPILING_EMULATOR}")
    add_test(NAME dropin_windows
      COMMAND ${CMAKE_COMMAND} -DAPP=$<TARGET_FILE:dropin_app>
              -DSIM_DLL=$<TARGET_FILE:kynvarlex-sim> -DWORK=${CMAKE_CURRENT_BINARY_DIR}/dropin-run
              "-DEMULATOR=${kyn_emulator}" -P ${CMAKE_CURRENT_LIST_DIR}/run_windows.cmake)
  endif()
  return()
endif()
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
  return()
endif()

# Reports how the card map routes each name it is given, in a process of its own.
add_executable(card_map_probe ${CMAKE_CURRENT_LIST_DIR}/card_map_probe.c)
target_link_libraries(card_map_probe PRIVATE kynvarlex-sim)

add_executable(card_map_test ${CMAKE_CURRENT_LIST_DIR}/card_map_test.cpp)
kyn_client_options(card_map_test)
target_link_libraries(card_map_test PRIVATE GTest::gtest GTest::gtest_main)
target_compile_definitions(card_map_test PRIVATE KYN_CARD_MAP_PROBE="$<TARGET_FILE:card_map_probe>")
add_dependencies(card_map_test card_map_probe)
add_test(NAME card_map_test COMMAND card_map_test)

add_executable(dropin_app ${CMAKE_CURRENT_LIST_DIR}/dropin_app.c)
target_link_libraries(dropin_app PRIVATE kynvarlex)
add_dependencies(dropin_app kynvarlex-dropin)
add_test(NAME dropin_linux
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/run_linux.sh $<TARGET_FILE:dropin_app>
          $<TARGET_FILE_DIR:kynvarlex-dropin>)
