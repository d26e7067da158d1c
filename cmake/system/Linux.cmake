# Linux: each shared library exports its API and nothing else.
#
# Hidden visibility keeps the library's own symbols in, but not the template
# instantiations of the standard library (std::to_chars and its helpers), which
# the standard headers mark visible. A linker version script generated from
# the ordinal list of include/kynvarlex.h (and, for kynvarlex-sim, the
# declarations of include/kynsim.h) names the exports and makes every other
# symbol local, as the module definition file does for the Windows DLLs.
include(${PROJECT_SOURCE_DIR}/cmake/KynExportDefinitions.cmake)

function(kyn_linux_version_script target)
  set(map ${CMAKE_BINARY_DIR}/exports/${target}.map)
  kyn_export_list_inputs(${target} arguments depends)
  add_custom_command(OUTPUT ${map}
    COMMAND ${CMAKE_COMMAND} ${arguments} -DKYN_VERSION_SCRIPT=${map}
            -P ${PROJECT_SOURCE_DIR}/cmake/KynExportDefinitions.cmake
    DEPENDS ${depends}
    COMMENT "Generating the export list of ${target}"
    VERBATIM)
  add_custom_target(${target}-export-list DEPENDS ${map})
  add_dependencies(${target} ${target}-export-list)
  target_link_options(${target} PRIVATE -Wl,--version-script=${map})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${map})
endfunction()

kyn_linux_version_script(kynvarlex)
kyn_linux_version_script(kynvarlex-sim)
