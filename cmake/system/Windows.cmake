# Windows: kynvarlex.dll and kynvarlex-sim.dll.
#
# Each DLL exports exactly what its module definition file lists. The file is
# generated at build time from the ordinal list of include/kynvarlex.h:
# undecorated names at their fixed ordinals, each second name as a second
# ordinal of the same function, nothing in the gaps between the blocks. The
# sources mark nothing for export (KYN_EXPORT is empty on Windows), since
# marked symbols would join the table under their decorated names and fill the
# gaps. kynvarlex-sim.dll adds the virtual card's API from ordinal 1001 on.
#
# On 32-bit x86 the exports clean their own stack (KYN_CALL), so their symbols
# carry "@<bytes>". The linker matches the undecorated names of the definition
# file to them (--enable-stdcall-fixup); the import library it would write
# names them undecorated, which 32-bit clients cannot link against, so it is
# replaced by one that dlltool builds from a decorated definition file.
include(${PROJECT_SOURCE_DIR}/cmake/KynExportDefinitions.cmake)
include(GNUInstallDirs)

if(NOT MINGW)
  message(WARNING "The Windows DLLs are built and checked with MinGW-w64 only; "
                  "with ${CMAKE_CXX_COMPILER_ID} the export options below do not apply.")
endif()

if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(KYN_WINDOWS_X86 TRUE)
else()
  set(KYN_WINDOWS_X86 FALSE)
endif()

# Programs and DLLs side by side, so every test program finds its DLL.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

# Test programs run under wine through tools/windows/wine-run.sh (set by our
# toolchain files), all of them in one wine prefix.
if(CMAKE_CROSSCOMPILING AND CMAKE_CROSSCOMPILING_EMULATOR MATCHES "wine-run\\.sh$")
  set(KYN_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix" CACHE PATH
      "The wine prefix the test programs run in")
  set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CROSSCOMPILING_EMULATOR};--prefix;${KYN_WINEPREFIX}")
endif()

function(kyn_windows_dll target)
  set(dll_name ${target}.dll)
  set(def_file ${CMAKE_BINARY_DIR}/exports/${target}.def)
  kyn_export_list_inputs(${target} def_arguments def_depends)
  list(APPEND def_arguments -DKYN_DLL_NAME=${dll_name})

  add_custom_command(OUTPUT ${def_file}
    COMMAND ${CMAKE_COMMAND} ${def_arguments} -DKYN_DEF_FILE=${def_file}
            -P ${PROJECT_SOURCE_DIR}/cmake/KynExportDefinitions.cmake
    DEPENDS ${def_depends}
    COMMENT "Generating the export definitions of ${dll_name}"
    VERBATIM)
  target_sources(${target} PRIVATE ${def_file})
  # The export checks read the same file (tests/windows/windows_tests.cmake).
  set_property(TARGET ${target} PROPERTY KYN_DEF_FILE ${def_file})
  # For toolchains that make their own import library from it.
  install(FILES ${def_file} DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development)

  # PREFIX "": the file name must be the LIBRARY name of the definition file,
  # or programs linked against it look for a DLL that is not there.
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

  if(MINGW)
    # -static keeps libgcc, libstdc++ and winpthread inside the DLL, also
    # under a toolchain file other than ours.
    target_link_options(${target} PRIVATE -static -Wl,--no-undefined)
    if(KYN_WINDOWS_X86)
      # dlltool comes with the same binutils as nm.
      string(REGEX REPLACE "nm(\\.exe)?$" "dlltool" dlltool_guess "${CMAKE_NM}")
      find_program(KYN_DLLTOOL NAMES ${dlltool_guess} dlltool REQUIRED)
      target_link_options(${target} PRIVATE -Wl,--enable-stdcall-fixup,--kill-at)
      set(decorated_def ${CMAKE_BINARY_DIR}/exports/${target}-decorated.def)
      add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_COMMAND} ${def_arguments} -DKYN_DEF_FILE=${decorated_def}
                -DKYN_NM=${CMAKE_NM} -DKYN_SYMBOL_FILES=$<TARGET_FILE:${target}>
                -P ${PROJECT_SOURCE_DIR}/cmake/KynExportDefinitions.cmake
        COMMAND ${KYN_DLLTOOL} --kill-at --input-def ${decorated_def}
                --dllname ${dll_name} --output-lib $<TARGET_LINKER_FILE:${target}>
        COMMENT "Writing the decorated import library of ${dll_name}"
        VERBATIM)
      install(FILES ${decorated_def} DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development)
    endif()
  endif()
endfunction()

kyn_windows_dll(kynvarlex)
kyn_windows_dll(kynvarlex-sim)
