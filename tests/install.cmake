# The installed package, tested as an application would use it: the build is
# installed into a prefix under the build tree, then the small C program in
# tests/consumer/ is configured, built and run against that prefix, once
# through find_package(kynvarlex) and once through pkg-config. No network and
# no root are needed.
#
# This file has two roles. Included by tests/CMakeLists.txt it defines the
# CTests; run with `cmake -P` by those tests it carries out one step
# (KYN_STEP install, package or pkg-config).

if(NOT CMAKE_SCRIPT_MODE_FILE)
  # A consumer built for another system cannot run here.
  if(CMAKE_CROSSCOMPILING)
    return()
  endif()

  set(work ${CMAKE_CURRENT_BINARY_DIR}/install-check)
  set(prefix ${work}/prefix)

  # What the install must lay down, relative to the prefix ("|" separated:
  # a ";" would split the test's argument).
  set(libdir ${CMAKE_INSTALL_LIBDIR})
  set(expected
    include/kynvarlex.h
    include/kynsim.h
    ${libdir}/cmake/kynvarlex/kynvarlexConfig.cmake
    ${libdir}/cmake/kynvarlex/kynvarlexConfigVersion.cmake
    ${libdir}/cmake/kynvarlex/kynvarlexTargets.cmake
    ${libdir}/pkgconfig/kynvarlex.pc
    ${libdir}/pkgconfig/kynvarlex-sim.pc)
  foreach(library IN ITEMS kynvarlex kynvarlex-sim)
    if(WIN32)
      list(APPEND expected ${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:${library}>
                           ${libdir}/$<TARGET_LINKER_FILE_NAME:${library}>)
    else()
      list(APPEND expected ${libdir}/$<TARGET_FILE_NAME:${library}>
                           ${libdir}/$<TARGET_SONAME_FILE_NAME:${library}>
                           ${libdir}/$<TARGET_LINKER_FILE_NAME:${library}>)
    endif()
  endforeach()
  if(TARGET kynvarlex-dropin)  # the virtual card under the production soname (Linux)
    list(APPEND expected ${libdir}/kynvarlex/sim/$<TARGET_FILE_NAME:kynvarlex-dropin>
                         ${libdir}/kynvarlex/sim/$<TARGET_SONAME_FILE_NAME:kynvarlex-dropin>)
  endif()
  if(KYN_BUILD_APPS)
    list(APPEND expected ${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:kynctl>)
    if(NOT WIN32)
      list(APPEND expected ${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:kynvarlex-card>)
    endif()
  endif()
  string(REPLACE ";" "|" expected "${expected}")

  # A sanitized library needs its runtime in the consumer too.
  set(consumer_flags "")
  if(KYN_SANITIZE)
    set(consumer_flags "-fsanitize=address,undefined")
  elseif(KYN_SANITIZE_THREAD)
    set(consumer_flags "-fsanitize=thread")
  endif()

  set(common_args
    -DKYN_WORK=${work}
    -DKYN_PREFIX=${prefix}
    -DKYN_CONFIG=$<CONFIG>
    -DKYN_GENERATOR=${CMAKE_GENERATOR}
    -DKYN_MAKE_PROGRAM=${CMAKE_MAKE_PROGRAM}
    -DKYN_C_COMPILER=${CMAKE_C_COMPILER}
    -DKYN_CXX_COMPILER=${CMAKE_CXX_COMPILER}
    -DKYN_C_FLAGS=${consumer_flags}
    -DKYN_CONSUMER_SOURCE=${CMAKE_CURRENT_SOURCE_DIR}/consumer
    -DKYN_VERSION=${PROJECT_VERSION}
    -DKYN_LIBDIR=${libdir}
    -DKYN_BINDIR=${CMAKE_INSTALL_BINDIR})

  add_test(NAME install_package
    COMMAND ${CMAKE_COMMAND} ${common_args} -DKYN_STEP=install
            -DKYN_BUILD_DIR=${PROJECT_BINARY_DIR} -DKYN_SOURCE_DIR=${PROJECT_SOURCE_DIR}
            -DKYN_EXPECTED=${expected} -P ${CMAKE_CURRENT_LIST_FILE})
  set_tests_properties(install_package PROPERTIES FIXTURES_SETUP kyn_installed)

  # cpp-*: a C++ consumer that sets no standard, through each way.
  foreach(way IN ITEMS package pkg-config cpp-package cpp-pkg-config)
    add_test(NAME install_consumer_${way}
      COMMAND ${CMAKE_COMMAND} ${common_args} -DKYN_STEP=${way} -P ${CMAKE_CURRENT_LIST_FILE})
    set_tests_properties(install_consumer_${way} PROPERTIES FIXTURES_REQUIRED kyn_installed)
  endforeach()

  # The installed programs run from the prefix alone: the card server serves a
  # card that the installed kynctl drives.
  if(KYN_BUILD_APPS AND NOT WIN32)
    add_test(NAME install_programs
      COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/installed_programs.sh ${prefix}/${CMAKE_INSTALL_BINDIR})
    set_tests_properties(install_programs PROPERTIES FIXTURES_REQUIRED kyn_installed TIMEOUT 60)
  endif()
  return()
endif()

# ---- script mode: one step -----------------------------------------------------

function(kyn_run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "failed (${result}): ${command}")
  endif()
endfunction()

set(config_args "")
if(KYN_CONFIG)
  set(config_args --config ${KYN_CONFIG})
endif()

if(KYN_STEP STREQUAL "install")
  file(REMOVE_RECURSE ${KYN_WORK})
  kyn_run(${CMAKE_COMMAND} --install ${KYN_BUILD_DIR} --prefix ${KYN_PREFIX} ${config_args})

  string(REPLACE "|" ";" expected "${KYN_EXPECTED}")
  foreach(file IN LISTS expected)
    if(NOT EXISTS ${KYN_PREFIX}/${file})
      message(FATAL_ERROR "the install did not lay down ${file}")
    endif()
  endforeach()

  # Nothing installed may point back into the source or build tree: the
  # package must work once those are gone.
  file(GLOB_RECURSE package_files ${KYN_PREFIX}/${KYN_LIBDIR}/cmake/*.cmake
       ${KYN_PREFIX}/${KYN_LIBDIR}/pkgconfig/*.pc)
  foreach(file IN LISTS package_files)
    file(READ ${file} text)
    foreach(tree IN ITEMS ${KYN_SOURCE_DIR} ${KYN_BUILD_DIR})
      string(FIND "${text}" "${tree}" at)
      if(NOT at EQUAL -1)
        message(FATAL_ERROR "${file} names ${tree}")
      endif()
    endforeach()
  endforeach()
  message(STATUS "installed into ${KYN_PREFIX}")
  return()
endif()

# A C++ source that includes kynvarlex.hpp, compiled with the compiler's own
# default standard and the flags pkg-config gives: pkg-config cannot carry a
# C++ standard (its flags serve C too), so it must either compile or stop at
# the header's one message.
if(KYN_STEP STREQUAL "cpp-pkg-config")
  find_program(pkg_config NAMES pkg-config REQUIRED)
  set(ENV{PKG_CONFIG_PATH} ${KYN_PREFIX}/${KYN_LIBDIR}/pkgconfig)
  execute_process(COMMAND ${pkg_config} --cflags kynvarlex-sim
    OUTPUT_VARIABLE cflags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(cflags UNIX_COMMAND "${cflags}")
  file(MAKE_DIRECTORY ${KYN_WORK})
  execute_process(COMMAND ${KYN_CXX_COMPILER} ${cflags} -fsyntax-only
      ${KYN_CONSUMER_SOURCE}_cpp/main.cpp
    RESULT_VARIABLE result ERROR_VARIABLE errors)
  if(result EQUAL 0)
    message(STATUS "the compiler's default standard compiles kynvarlex.hpp")
    return()
  endif()
  string(REGEX MATCHALL "error:" error_lines "${errors}")
  list(LENGTH error_lines error_count)
  if(NOT error_count EQUAL 1 OR NOT errors MATCHES "kynvarlex.hpp needs C\\+\\+20: compile with -std=c\\+\\+20")
    message(FATAL_ERROR "without -std=c++20 the compiler said, in ${error_count} errors:\n${errors}")
  endif()
  message(STATUS "without -std=c++20, one message: ${errors}")
  return()
endif()

if(NOT KYN_STEP MATCHES "^(package|pkg-config|cpp-package)$")
  message(FATAL_ERROR "unknown step '${KYN_STEP}'")
endif()

set(build ${KYN_WORK}/consumer-${KYN_STEP})
file(REMOVE_RECURSE ${build})

set(source ${KYN_CONSUMER_SOURCE})
if(KYN_STEP STREQUAL "cpp-package")
  set(source ${KYN_CONSUMER_SOURCE}_cpp)
endif()
set(configure_args
  -S ${source} -B ${build} -G ${KYN_GENERATOR}
  -DKYN_CONSUMER_FIND=${KYN_STEP}
  -DKYN_EXPECTED_VERSION=${KYN_VERSION}
  -DKYN_EXPECTED_PREFIX=${KYN_PREFIX})
if(KYN_MAKE_PROGRAM)
  list(APPEND configure_args -DCMAKE_MAKE_PROGRAM=${KYN_MAKE_PROGRAM})
endif()
if(KYN_C_COMPILER)
  list(APPEND configure_args -DCMAKE_C_COMPILER=${KYN_C_COMPILER})
endif()
if(KYN_CXX_COMPILER)
  list(APPEND configure_args -DCMAKE_CXX_COMPILER=${KYN_CXX_COMPILER})
endif()
if(KYN_C_FLAGS)
  list(APPEND configure_args -DCMAKE_C_FLAGS=${KYN_C_FLAGS} -DCMAKE_CXX_FLAGS=${KYN_C_FLAGS})
endif()
if(KYN_CONFIG)
  list(APPEND configure_args -DCMAKE_BUILD_TYPE=${KYN_CONFIG})
endif()

# Each way finds the prefix only by its own means, so neither can pass on the
# other's search path.
unset(ENV{CMAKE_PREFIX_PATH})
unset(ENV{PKG_CONFIG_PATH})
if(KYN_STEP MATCHES "package")
  list(APPEND configure_args -DCMAKE_PREFIX_PATH=${KYN_PREFIX})
else()
  set(ENV{PKG_CONFIG_PATH} ${KYN_PREFIX}/${KYN_LIBDIR}/pkgconfig)
endif()
if(WIN32)
  set(ENV{PATH} "${KYN_PREFIX}/${KYN_BINDIR};$ENV{PATH}")
endif()

kyn_run(${CMAKE_COMMAND} ${configure_args})
kyn_run(${CMAKE_COMMAND} --build ${build} ${config_args})
set(ctest_config "")
if(KYN_CONFIG)
  set(ctest_config -C ${KYN_CONFIG})
endif()
kyn_run(${CMAKE_CTEST_COMMAND} --test-dir ${build} ${ctest_config} --output-on-failure -V
        --no-tests=error)
