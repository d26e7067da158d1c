# Install rules, the CMake package and the pkg-config files.
#
# Both shared libraries and both public headers install under one prefix. A
# CMake consumer writes find_package(kynvarlex) and links kynvarlex::kynvarlex
# or kynvarlex::kynvarlex-sim; a pkg-config consumer asks for kynvarlex or
# kynvarlex-sim. Everything installed is relative to the prefix, so
# `cmake --install <build> --prefix <dir>` may pick any prefix after the build.

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The targets' install include directory is "include" (kyn_library_options);
# the headers go there so the exported targets and the files agree.
set(KYN_INSTALL_INCLUDEDIR include)
if(NOT CMAKE_INSTALL_INCLUDEDIR STREQUAL KYN_INSTALL_INCLUDEDIR)
  message(STATUS "kynvarlex: public headers install to <prefix>/${KYN_INSTALL_INCLUDEDIR}, "
                 "where the exported targets expect them")
endif()
set(KYN_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/kynvarlex)
set(KYN_INSTALL_PKGCONFIGDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# kynvarlex.hpp is C++20, so a C++ consumer of either target compiles with at
# least that standard; C sources are not affected.
target_compile_features(kynvarlex INTERFACE cxx_std_20)
target_compile_features(kynvarlex-sim INTERFACE cxx_std_20)

# Components, one per Debian package (cmake/KynPackaging.cmake): Runtime the
# library, Sim the virtual card's, Development what builds against them, Tools
# the programs.
set(kyn_library_targets kynvarlex kynvarlex-sim)
set(kyn_library_components Runtime Sim)
foreach(kyn_target kyn_component IN ZIP_LISTS kyn_library_targets kyn_library_components)
  install(TARGETS ${kyn_target}
    EXPORT kynvarlexTargets
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${kyn_component}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT ${kyn_component}
            NAMELINK_COMPONENT Development
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development)
endforeach()

install(FILES ${PROJECT_SOURCE_DIR}/include/kynvarlex.h ${PROJECT_SOURCE_DIR}/include/kynsim.h
  ${PROJECT_SOURCE_DIR}/include/kynvarlex.hpp ${PROJECT_SOURCE_DIR}/include/kynvarlex_sim.hpp
  ${PROJECT_SOURCE_DIR}/include/kyntransport.h
  DESTINATION ${KYN_INSTALL_INCLUDEDIR} COMPONENT Development)

# ---- CMake package ---------------------------------------------------------

install(EXPORT kynvarlexTargets
  NAMESPACE kynvarlex::
  FILE kynvarlexTargets.cmake
  DESTINATION ${KYN_INSTALL_CMAKEDIR}
  COMPONENT Development)

configure_package_config_file(
  ${CMAKE_CURRENT_LIST_DIR}/kynvarlexConfig.cmake.in
  ${PROJECT_BINARY_DIR}/package/kynvarlexConfig.cmake
  INSTALL_DESTINATION ${KYN_INSTALL_CMAKEDIR})

# The library's interface only grows within a major version.
write_basic_package_version_file(
  ${PROJECT_BINARY_DIR}/package/kynvarlexConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)

install(FILES
  ${PROJECT_BINARY_DIR}/package/kynvarlexConfig.cmake
  ${PROJECT_BINARY_DIR}/package/kynvarlexConfigVersion.cmake
  DESTINATION ${KYN_INSTALL_CMAKEDIR}
  COMPONENT Development)

# ---- pkg-config ------------------------------------------------------------

# The .pc files find the prefix from their own place (${pcfiledir}), so they
# stay right whichever prefix the install is given. Absolute directories are
# written as they are.
function(kyn_pc_path out dir)
  if(IS_ABSOLUTE "${dir}")
    set(${out} "${dir}" PARENT_SCOPE)
  else()
    set(${out} "\${prefix}/${dir}" PARENT_SCOPE)
  endif()
endfunction()

if(IS_ABSOLUTE "${KYN_INSTALL_PKGCONFIGDIR}")
  set(KYN_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH KYN_PC_UP "/prefix/${KYN_INSTALL_PKGCONFIGDIR}" "/prefix")
  string(REGEX REPLACE "/$" "" KYN_PC_UP "${KYN_PC_UP}")
  set(KYN_PC_PREFIX "\${pcfiledir}/${KYN_PC_UP}")
endif()
kyn_pc_path(KYN_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
kyn_pc_path(KYN_PC_INCLUDEDIR "${KYN_INSTALL_INCLUDEDIR}")

foreach(kyn_pc IN ITEMS kynvarlex kynvarlex-sim)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/${kyn_pc}.pc.in
                 ${PROJECT_BINARY_DIR}/package/${kyn_pc}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/package/${kyn_pc}.pc
    DESTINATION ${KYN_INSTALL_PKGCONFIGDIR}
    COMPONENT Development)
endforeach()
