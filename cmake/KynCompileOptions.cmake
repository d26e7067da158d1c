# Warnings, sanitizers and symbol visibility shared by every target.

set(KYN_STRICT_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
    -Wcast-qual -Wformat=2 -Wundef -Wnon-virtual-dtor -Wold-style-cast)
set(KYN_TEST_WARNINGS -Wall -Wextra -Wpedantic -Wshadow)

if(KYN_WARNINGS_AS_ERRORS)
  list(APPEND KYN_STRICT_WARNINGS -Werror)
  list(APPEND KYN_TEST_WARNINGS -Werror)
endif()

if(KYN_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
if(KYN_SANITIZE_THREAD)
  if(KYN_SANITIZE)
    message(FATAL_ERROR "ThreadSanitizer and AddressSanitizer do not combine: choose one")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# The library's own code and the virtual card.
function(kyn_library_options target)
  target_compile_options(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:${KYN_STRICT_WARNINGS}>)
  target_compile_definitions(${target} PRIVATE KYN_BUILDING_LIBRARY=1
    KYN_PROJECT_VERSION_MAJOR=${PROJECT_VERSION_MAJOR}
    KYN_PROJECT_VERSION_MINOR=${PROJECT_VERSION_MINOR}
    KYN_PROJECT_VERSION_PATCH=${PROJECT_VERSION_PATCH})
  target_include_directories(${target}
    PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include> $<INSTALL_INTERFACE:include>
    PRIVATE ${PROJECT_SOURCE_DIR}/src)
  set_target_properties(${target} PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
endfunction()

# The two shared libraries: the API is all they export.
function(kyn_shared_library target)
  set_target_properties(${target} PROPERTIES
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR})
  if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    target_link_options(${target} PRIVATE -Wl,--exclude-libs,ALL)
    # clang leaves the sanitizer runtime to the program, so a sanitized shared
    # library has undefined references by design.
    if(NOT (KYN_SANITIZE AND CMAKE_CXX_COMPILER_ID MATCHES "Clang"))
      target_link_options(${target} PRIVATE -Wl,--no-undefined)
    endif()
  endif()
endfunction()

# Tests, benchmarks and examples.
function(kyn_client_options target)
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${KYN_TEST_WARNINGS}>)
endfunction()
