# The drop-in on Windows, run under wine by CTest (tests/dropin/dropin.cmake):
# a folder as a user makes it, with the application built against the
# production import library, kynvarlex-sim.dll copied over kynvarlex.dll, and
# a card map. Without the map "Kyn0" goes to the driver and does not open;
# with the map beside the program, or named by KYNVARLEX_CARDS, the program
# runs on the virtual card and prints the positions it reached.
#   cmake -DAPP=<exe> -DSIM_DLL=<kynvarlex-sim.dll> -DWORK=<folder>
#         -DEMULATOR=<wine-run.sh|--prefix|dir> -P run_windows.cmake
cmake_minimum_required(VERSION 3.25)
string(REPLACE "|" ";" emulator "${EMULATOR}")

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/app" "${WORK}/maps")
file(COPY_FILE "${APP}" "${WORK}/app/app.exe")
file(COPY_FILE "${SIM_DLL}" "${WORK}/app/kynvarlex.dll")

function(run what expect_success)
  execute_process(COMMAND ${emulator} "${WORK}/app/app.exe"
    WORKING_DIRECTORY "${WORK}"
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  string(REPLACE "\r" "" out "${out}")
  if(expect_success)
    if(NOT result EQUAL 0 OR NOT out STREQUAL "X 3000 Y -2000")
      message(FATAL_ERROR "${what}: exit ${result}, printed '${out}'\n${err}")
    endif()
  elseif(result EQUAL 0)
    message(FATAL_ERROR "${what}: Kyn0 opened with no card map and no card")
  endif()
  message(STATUS "ok: ${what}")
endfunction()

set(machine "[axes.X]\nhome = -4000\n[axes.Y]\nhome = 2500\n")
set(map "[cards.Kyn0]\ndescription = \"machine.toml\"\nclock = \"virtual\"\n")

set(ENV{KYNVARLEX_CARDS} "")
run("without a map Kyn0 goes to the driver" FALSE)

file(WRITE "${WORK}/app/machine.toml" "${machine}")
file(WRITE "${WORK}/app/kynvarlex-cards.toml" "${map}")
run("the map beside the application and the DLL" TRUE)

file(RENAME "${WORK}/app/kynvarlex-cards.toml" "${WORK}/maps/kynvarlex-cards.toml")
file(RENAME "${WORK}/app/machine.toml" "${WORK}/maps/machine.toml")
set(ENV{KYNVARLEX_CARDS} "${WORK}/maps/kynvarlex-cards.toml")
run("KYNVARLEX_CARDS" TRUE)
