# The export tables of the built libraries, checked against the ordinal list
# of include/kynvarlex.h.
#
# Linux: the dynamic symbols of libkynvarlex.so are every name of the list,
# both names of a dual-named function at one address, and nothing else; and
# the production library carries no code or text of the virtual card.
#
# Windows (cross-built, run under wine): the export table of each DLL against
# the list (tests/windows/check_exports.py), a loader test of kynvarlex.dll,
# and on 32-bit x86 a check that every export cleans its own stack.
#
# This file has two roles. Included by tests/CMakeLists.txt it defines the
# CTests; run with `cmake -P` it carries out the Linux check.

if(CMAKE_SCRIPT_MODE_FILE)
  cmake_minimum_required(VERSION 3.25)
  include(${CMAKE_CURRENT_LIST_DIR}/../cmake/KynExportDefinitions.cmake)
  kyn_read_export_ordinals("${KYN_API_HEADER}" entries)

  execute_process(COMMAND ${KYN_NM} -D --defined-only "${KYN_LIBRARY}"
    OUTPUT_VARIABLE dynamic RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${KYN_NM} cannot read ${KYN_LIBRARY}")
  endif()
  string(REGEX REPLACE "\n$" "" dynamic "${dynamic}")
  string(REPLACE "\n" ";" dynamic "${dynamic}")

  # name -> address of every defined dynamic symbol
  set(exported "")
  foreach(line IN LISTS dynamic)
    if(line MATCHES "^([0-9a-fA-F]+) ([A-Za-z]) ([^ @]+)(@.*)?$")
      list(APPEND exported ${CMAKE_MATCH_3})
      set(address_${CMAKE_MATCH_3} ${CMAKE_MATCH_1})
      set(kind_${CMAKE_MATCH_3} ${CMAKE_MATCH_2})
    elseif(NOT line STREQUAL "")
      message(FATAL_ERROR "Unreadable line of nm: ${line}")
    endif()
  endforeach()

  set(faults "")
  set(expected "")
  foreach(entry IN LISTS entries)
    string(REPLACE "|" ";" fields "${entry}")
    list(GET fields 1 name)
    list(GET fields 2 function)
    list(APPEND expected ${name})
    if(NOT name IN_LIST exported)
      list(APPEND faults "missing: ${name}")
    elseif(NOT kind_${name} STREQUAL "T")
      list(APPEND faults "${name} is not a global function (nm kind ${kind_${name}})")
    elseif(NOT name STREQUAL function AND function IN_LIST exported
           AND NOT address_${name} STREQUAL address_${function})
      list(APPEND faults "${name} and ${function} are different functions "
                         "(${address_${name}}, ${address_${function}})")
    endif()
  endforeach()
  foreach(name IN LISTS exported)
    if(NOT name IN_LIST expected)
      list(APPEND faults "extra: ${name}")
    endif()
  endforeach()

  # The virtual card lives in libkynvarlex-sim.so only: neither its symbols
  # (KynSim*, the kynsim namespace) nor its texts may reach the production
  # library. The whole symbol table is read, local symbols included.
  execute_process(COMMAND ${KYN_NM} --defined-only "${KYN_LIBRARY}"
    OUTPUT_VARIABLE all_symbols ERROR_QUIET)
  string(REGEX MATCHALL "[^\n]*([Kk]ynsim|KynSim)[^\n]*" sim_symbols "${all_symbols}")
  foreach(symbol IN LISTS sim_symbols)
    list(APPEND faults "virtual card symbol: ${symbol}")
  endforeach()
  file(STRINGS "${KYN_LIBRARY}" sim_texts REGEX "KynSim|kynsim|virtual card")
  foreach(text IN LISTS sim_texts)
    list(APPEND faults "virtual card text: ${text}")
  endforeach()

  list(LENGTH expected expected_count)
  list(LENGTH exported exported_count)
  message("${KYN_LIBRARY}: ${exported_count} defined dynamic symbols, "
          "${expected_count} names in the list")
  if(faults)
    list(JOIN faults "\n  " report)
    message(FATAL_ERROR "The exports of ${KYN_LIBRARY} are not the header's list:\n  ${report}")
  endif()
  message("The exports of ${KYN_LIBRARY} are the header's list.")
  return()
endif()

if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  add_test(NAME exports_linux
    COMMAND ${CMAKE_COMMAND} -DKYN_LIBRARY=$<TARGET_FILE:kynvarlex> -DKYN_NM=${CMAKE_NM}
            -DKYN_API_HEADER=${PROJECT_SOURCE_DIR}/include/kynvarlex.h
            -P ${CMAKE_CURRENT_LIST_FILE})
elseif(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/windows/windows_tests.cmake)
endif()
