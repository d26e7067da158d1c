# Debian packages, made by CPack from the install rules (tools/package-deb.sh).
#
# With KYN_DEBIAN_PACKAGES on, `cpack -G DEB` in the build directory writes four
# packages, one per install component:
#
#   Runtime      libkynvarlex1       libkynvarlex.so.1, the library for the card
#   Sim          libkynvarlex-sim1   libkynvarlex-sim.so.1, the same with the virtual card
#   Development  libkynvarlex-dev    headers, the .so links, the CMake package, pkg-config
#   Tools        kynvarlex-tools     kynctl, kynvarlex-card and kynvarlex-demo
#
# The build must be configured for /usr (CMAKE_INSTALL_PREFIX=/usr, so the
# libraries go to the multiarch directory) and without install rpaths: the
# libraries are then in the system's search path, and Debian refuses programs
# that carry their own. Each package also gets what Debian asks of every
# package: the copyright in machine-readable form, a changelog, manual pages
# for the programs, and for the libraries symbols files and an ldconfig
# trigger.

option(KYN_DEBIAN_PACKAGES "Add what the Debian packages need to the install rules, and CPack's settings for them" OFF)
if(NOT KYN_DEBIAN_PACKAGES)
  return()
endif()
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
  message(FATAL_ERROR "KYN_DEBIAN_PACKAGES builds Debian packages, on Linux only")
endif()
if(NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  message(FATAL_ERROR "KYN_DEBIAN_PACKAGES needs -DCMAKE_INSTALL_PREFIX=/usr "
                      "(it is ${CMAKE_INSTALL_PREFIX})")
endif()
if(NOT CMAKE_SKIP_INSTALL_RPATH)
  message(FATAL_ERROR "KYN_DEBIAN_PACKAGES needs -DCMAKE_SKIP_INSTALL_RPATH=ON: "
                      "a packaged program finds the libraries in the system's directory")
endif()
if(NOT KYN_BUILD_APPS)
  message(FATAL_ERROR "KYN_DEBIAN_PACKAGES packages the programs too: KYN_BUILD_APPS must be ON")
endif()

set(KYN_DEB_MAINTAINER "Kynvarlex maintainers <maintainers@kynvarlex.org>" CACHE STRING
    "The Maintainer field of the Debian packages")
set(KYN_DEB_RELEASE 1 CACHE STRING "The Debian revision of the packages")
set(KYN_DEB_SOURCE_DIR ${PROJECT_SOURCE_DIR}/packaging/debian)
set(KYN_DEB_WORK ${PROJECT_BINARY_DIR}/debian)
find_program(KYN_GZIP gzip REQUIRED)

# The demo, installed as a program with the tools: what a user runs first to see
# the virtual card move.
add_executable(kynvarlex-demo ${PROJECT_SOURCE_DIR}/examples/demo.c)
target_compile_options(kynvarlex-demo PRIVATE -Wall -Wextra -Wpedantic
                       $<$<BOOL:${KYN_WARNINGS_AS_ERRORS}>:-Werror>)
target_link_libraries(kynvarlex-demo PRIVATE kynvarlex-sim)
install(TARGETS kynvarlex-demo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Tools)

# gzip -9n: Debian wants documentation compressed, with no time stamp inside.
function(kyn_deb_gzip source output)
  get_filename_component(directory ${output} DIRECTORY)
  file(MAKE_DIRECTORY ${directory})
  execute_process(COMMAND ${KYN_GZIP} -9 -n -c ${source} OUTPUT_FILE ${output}
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip could not compress ${source}")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
endfunction()

# The copyright file in Debian's machine-readable form, from LICENSE.
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE kyn_license_lines)
set(kyn_copyright_holder "")
set(kyn_license_text "")
foreach(line IN LISTS kyn_license_lines)
  if(line MATCHES "^Copyright \\(c\\) (.*)$")
    set(kyn_copyright_holder "${CMAKE_MATCH_1}")
  elseif(kyn_copyright_holder AND NOT line MATCHES "^MIT License$")
    if(line STREQUAL "")
      string(APPEND kyn_license_text " .\n")
    else()
      string(APPEND kyn_license_text " ${line}\n")
    endif()
  endif()
endforeach()
if(NOT kyn_copyright_holder)
  message(FATAL_ERROR "LICENSE has no \"Copyright (c)\" line")
endif()
# The text begins after the copyright line's blank line.
string(REGEX REPLACE "^ \\.\n" "" kyn_license_text "${kyn_license_text}")
string(REGEX REPLACE "\n$" "" kyn_license_text "${kyn_license_text}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
configure_file(${KYN_DEB_SOURCE_DIR}/copyright.in ${KYN_DEB_WORK}/copyright @ONLY)

# One changelog entry, for the version being packaged.
set(KYN_DEB_VERSION ${PROJECT_VERSION}-${KYN_DEB_RELEASE})
string(TIMESTAMP KYN_DEB_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${KYN_DEB_SOURCE_DIR}/changelog.in ${KYN_DEB_WORK}/changelog @ONLY)
kyn_deb_gzip(${KYN_DEB_WORK}/changelog ${KYN_DEB_WORK}/changelog.Debian.gz)

# Each package's documentation directory and its lintian overrides.
set(kyn_deb_components Runtime Sim Development Tools)
# Whatever is installed must be in a package: an install rule without one of
# these components would install with `cmake --install` and be missing from
# every package.
get_cmake_property(kyn_installed_components COMPONENTS)
list(REMOVE_ITEM kyn_installed_components ${kyn_deb_components})
if(kyn_installed_components)
  list(JOIN kyn_installed_components ", " kyn_strays)
  list(JOIN kyn_deb_components ", " kyn_packaged)
  message(FATAL_ERROR "Install rules of the components ${kyn_strays} are in no Debian "
                      "package: give them one of ${kyn_packaged} (cmake/KynPackaging.cmake)")
endif()
set(kyn_deb_names libkynvarlex1 libkynvarlex-sim1 libkynvarlex-dev kynvarlex-tools)
foreach(component name IN ZIP_LISTS kyn_deb_components kyn_deb_names)
  string(TOUPPER ${component} upper)
  set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${name})
  install(FILES ${KYN_DEB_WORK}/copyright ${KYN_DEB_WORK}/changelog.Debian.gz
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${name} COMPONENT ${component})
  if(EXISTS ${KYN_DEB_SOURCE_DIR}/${name}.lintian-overrides)
    install(FILES ${KYN_DEB_SOURCE_DIR}/${name}.lintian-overrides
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME ${name}
            COMPONENT ${component})
  endif()
endforeach()

# The libraries' symbols files, from the export lists the linker keeps (the
# version script of cmake/system/Linux.cmake). Each export is given this
# version, the first that was packaged, as the least a program using it needs:
# never too little, where an older release lacked it. The exports carry no
# symbol version ("@Base").
include(${PROJECT_SOURCE_DIR}/cmake/KynExportDefinitions.cmake)
kyn_read_export_ordinals(${PROJECT_SOURCE_DIR}/include/kynvarlex.h kyn_api_entries)
set(kyn_api_names "")
foreach(entry IN LISTS kyn_api_entries)
  string(REGEX REPLACE "^[0-9]+\\|([^|]+)\\|.*$" "\\1" name "${entry}")
  list(APPEND kyn_api_names ${name})
endforeach()
kyn_read_sim_export_names(${PROJECT_SOURCE_DIR}/include/kynsim.h kyn_sim_names)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/include/kynvarlex.h ${PROJECT_SOURCE_DIR}/include/kynsim.h)

function(kyn_deb_symbols library package names)
  set(text "lib${library}.so.${PROJECT_VERSION_MAJOR} ${package} #MINVER#\n")
  string(APPEND text "* Build-Depends-Package: libkynvarlex-dev\n")
  list(SORT names)
  foreach(name IN LISTS names)
    string(APPEND text " ${name}@Base ${PROJECT_VERSION}\n")
  endforeach()
  file(WRITE ${KYN_DEB_WORK}/${package}/symbols "${text}")
endfunction()
kyn_deb_symbols(kynvarlex libkynvarlex1 "${kyn_api_names}")
kyn_deb_symbols(kynvarlex-sim libkynvarlex-sim1 "${kyn_api_names};${kyn_sim_names}")

# Debian runs ldconfig through a trigger, once after dpkg is done.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${KYN_DEB_WORK}/libkynvarlex1/symbols
    ${KYN_DEB_SOURCE_DIR}/triggers)
set(CPACK_DEBIAN_SIM_PACKAGE_CONTROL_EXTRA ${KYN_DEB_WORK}/libkynvarlex-sim1/symbols
    ${KYN_DEB_SOURCE_DIR}/triggers)

# The programs' manual pages.
foreach(program IN ITEMS kynctl kynvarlex-card kynvarlex-demo)
  kyn_deb_gzip(${KYN_DEB_SOURCE_DIR}/${program}.1 ${KYN_DEB_WORK}/man/${program}.1.gz)
  install(FILES ${KYN_DEB_WORK}/man/${program}.1.gz
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT Tools)
endforeach()

# ---- CPack -----------------------------------------------------------------

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${kyn_deb_components})
set(CPACK_PACKAGE_NAME kynvarlex)
set(CPACK_PACKAGE_VENDOR "The Kynvarlex project")
set(CPACK_PACKAGE_CONTACT "${KYN_DEB_MAINTAINER}")
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${KYN_DEB_RELEASE})
set(CPACK_DEBIAN_PACKAGE_SOURCE kynvarlex)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Depends from the libraries the binaries link (dpkg-shlibdeps), and between the
# packages from the components' DEPENDS below, at this exact version.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
# The tools link libkynvarlex-sim.so.1, which is not installed while they are
# packaged: dpkg-shlibdeps reads it from the build tree.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR})
# The shlibs files: a program built against 1.2 needs at least 1.2 (exports
# are only added within a major version, and the soname changes with it).
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_SIM_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_MULTIARCH same)
set(CPACK_DEBIAN_SIM_PACKAGE_MULTIARCH same)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_MULTIARCH same)

set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS Runtime Sim)
set(CPACK_COMPONENT_TOOLS_DEPENDS Sim)

# A Description field's first line is the synopsis, the lines after it the
# long description. CPack would put the summary before each of them unless it
# is its own default.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CMAKE_PROJECT_NAME} built using CMake")
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
"client library of the Kynvarlex ten-axis motion controller card
The library an application loads to drive the card: plain C functions that
open the controller, move, jog, home and stop its ten axes, read positions,
flags and sensors, set motion and closed-loop parameters, drive the I/O bits
and stream blocks of commands into the card's bulk buffer.")
set(CPACK_COMPONENT_SIM_DESCRIPTION
"Kynvarlex client library with a virtual card
The same exports as libkynvarlex1, with a virtual card in front of the
operating system: device names that begin with 'sim' open a simulated
controller with ten axes, switches, encoders and I/O, so that applications
can be developed and tested without the hardware. Other names reach the
card as with libkynvarlex1.")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
"Kynvarlex client library - development files
The C headers (kynvarlex.h, kynsim.h, kyntransport.h), the C++20 layer
(kynvarlex.hpp, kynvarlex_sim.hpp), the links to link against libkynvarlex
and libkynvarlex-sim, the CMake package (find_package(kynvarlex)) and the
pkg-config files kynvarlex and kynvarlex-sim.")
set(CPACK_COMPONENT_TOOLS_DESCRIPTION
"Kynvarlex motion controller card - command-line tools
kynctl talks to a card, or to a virtual card in its own process, from a
terminal: moves, jogs, homing, limits, status tables, I/O, bulk transfers,
recordings and scripts. kynvarlex-card serves virtual cards over
Unix-domain sockets to programs linked against the production library.
kynvarlex-demo runs the library's demonstration on a virtual card.")

include(CPack)
