# The virtual card as a drop-in for the production library on Linux: the same
# objects as kynvarlex-sim, linked once more under the production library's
# file name and soname (libkynvarlex.so.1) into a folder of its own, so that
# LD_LIBRARY_PATH=<that folder> runs an unmodified application, linked against
# libkynvarlex.so, on the virtual cards of its card map (docs/drop-in.md).
# Installed to <libdir>/kynvarlex/sim with the virtual card's own files (the
# Sim component, its Debian package), without a link-time name: nothing links
# against it by mistake.
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
  return()
endif()

set(KYN_DROPIN_DIR ${PROJECT_BINARY_DIR}/dropin)
add_library(kynvarlex-dropin SHARED $<TARGET_OBJECTS:kyn_core> $<TARGET_OBJECTS:kyn_sim_controller>
                                    $<TARGET_OBJECTS:kynvarlex-sim>)
kyn_library_options(kynvarlex-dropin)
kyn_shared_library(kynvarlex-dropin)
set_target_properties(kynvarlex-dropin PROPERTIES
  OUTPUT_NAME kynvarlex
  LIBRARY_OUTPUT_DIRECTORY ${KYN_DROPIN_DIR}
  LINKER_LANGUAGE CXX)
target_link_libraries(kynvarlex-dropin PRIVATE Threads::Threads)
# kynvarlex-sim's export list: the API and the virtual card's functions.
add_dependencies(kynvarlex-dropin kynvarlex-sim-export-list)
target_link_options(kynvarlex-dropin PRIVATE
  -Wl,--version-script=${PROJECT_BINARY_DIR}/exports/kynvarlex-sim.map)
set_property(TARGET kynvarlex-dropin APPEND PROPERTY LINK_DEPENDS
  ${PROJECT_BINARY_DIR}/exports/kynvarlex-sim.map)

install(TARGETS kynvarlex-dropin
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/kynvarlex/sim COMPONENT Sim NAMELINK_SKIP)
