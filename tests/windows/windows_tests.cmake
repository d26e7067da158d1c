# The Windows checks of the DLLs, included by tests/exports.cmake in a Windows
# build. The library's own suites (tests/test_*.cpp, c_api_check) run under
# wine as they are, through CMAKE_CROSSCOMPILING_EMULATOR.

# Debian's pefile is installed for the system's Python, not for others that
# may come first on the path.
find_program(KYN_PYTHON3 NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
find_program(KYN_PYTHON3 NAMES python3)

# Each DLL against the module definition file CMake generated from the
# header's ordinal list, the one reader of that list: the check reads what the
# DLL was meant to export, not the header again.
foreach(library IN ITEMS kynvarlex kynvarlex-sim)
  get_target_property(def_file ${library} KYN_DEF_FILE)
  set(sim_arguments "")
  if(library STREQUAL "kynvarlex-sim")
    set(sim_arguments --sim)
  endif()
  add_test(NAME exports_${library}_dll
    COMMAND ${KYN_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/check_exports.py
            --dll $<TARGET_FILE:${library}> --def ${def_file}
            --sim-first-ordinal ${KYN_SIM_FIRST_ORDINAL} ${sim_arguments})
endforeach()

# LoadLibrary's the production DLL: linked against nothing of the library.
add_executable(windows_loader ${CMAKE_CURRENT_LIST_DIR}/loader_test.cpp)
kyn_client_options(windows_loader)
target_include_directories(windows_loader PRIVATE ${PROJECT_SOURCE_DIR}/include)
target_link_libraries(windows_loader PRIVATE GTest::gtest GTest::gtest_main)
add_dependencies(windows_loader kynvarlex)
add_test(NAME windows_loader COMMAND windows_loader)

if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  add_executable(windows_stack_cleanup ${CMAKE_CURRENT_LIST_DIR}/stack_cleanup_test.cpp)
  kyn_client_options(windows_stack_cleanup)
  target_link_libraries(windows_stack_cleanup PRIVATE kynvarlex-sim GTest::gtest GTest::gtest_main)
  add_dependencies(windows_stack_cleanup kynvarlex)
  add_test(NAME windows_stack_cleanup COMMAND windows_stack_cleanup)
endif()

# The production DLL's trace of real traffic.
add_executable(windows_trace ${CMAKE_CURRENT_LIST_DIR}/trace_test.cpp)
kyn_client_options(windows_trace)
target_link_libraries(windows_trace PRIVATE kynvarlex GTest::gtest GTest::gtest_main)
add_test(NAME windows_trace COMMAND windows_trace)
