# The C++ layer's own checks, beside its behaviour suite (tests/test_cpp_layer.cpp).

# The header under the library's strictest warnings, pedantic, as a user's build may have them.
add_executable(cpp_header_check ${CMAKE_CURRENT_LIST_DIR}/header_check.cpp)
target_compile_options(cpp_header_check PRIVATE ${KYN_STRICT_WARNINGS} -pedantic)
target_link_libraries(cpp_header_check PRIVATE kynvarlex-sim)

# Programs that must not compile: each is compiled twice, once with KYN_CONTROL, which must
# succeed, so that a snippet cannot "fail" for a reason of its own, and once without, which
# must fail. The compiler runs on the build machine, so cross builds leave these out.
if(NOT CMAKE_CROSSCOMPILING)
  file(GLOB KYN_MUST_NOT_COMPILE CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/must_not_compile/*.cpp)
  foreach(snippet IN LISTS KYN_MUST_NOT_COMPILE)
    get_filename_component(name ${snippet} NAME_WE)
    set(compile ${CMAKE_CXX_COMPILER} -std=c++20 -fsyntax-only -Werror
        -I${PROJECT_SOURCE_DIR}/include ${snippet})
    add_test(NAME cpp_compiles_control_${name} COMMAND ${compile} -DKYN_CONTROL)
    add_test(NAME cpp_must_not_compile_${name} COMMAND ${compile})
    set_tests_properties(cpp_must_not_compile_${name} PROPERTIES WILL_FAIL TRUE)
  endforeach()
endif()
