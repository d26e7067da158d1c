# What the two MinGW-w64 cross builds share. Included by the per-architecture
# toolchain files after they set KYN_MINGW_TRIPLE and CMAKE_SYSTEM_PROCESSOR.
#
# The "-posix" compilers use the POSIX thread model, which std::mutex and
# std::thread (the virtual card) and GoogleTest need. Linking everything with
# -static keeps the runtime (libgcc, libstdc++, winpthread) inside each DLL and
# program, so they need nothing beyond the system's own DLLs.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${KYN_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KYN_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${KYN_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${KYN_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Test programs run under wine through a wrapper that keeps one wine server
# alive for the whole test run (see tools/windows/wine-run.sh).
get_filename_component(_kyn_source_root "${CMAKE_CURRENT_LIST_DIR}/../.." ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${_kyn_source_root}/tools/windows/wine-run.sh")
unset(_kyn_source_root)
