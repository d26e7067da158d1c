# The card map and the drop-in without relinking (Linux; the Windows DLLs'
# drop-in runs under wine from tests/windows/windows_tests.cmake).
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

# The application of the field: the production header and library, nothing else.
add_executable(dropin_app ${CMAKE_CURRENT_LIST_DIR}/dropin_app.c)
target_link_libraries(dropin_app PRIVATE kynvarlex)
add_dependencies(dropin_app kynvarlex-dropin)
add_test(NAME dropin_linux
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/run_linux.sh $<TARGET_FILE:dropin_app>
          $<TARGET_FILE_DIR:kynvarlex-dropin>)
