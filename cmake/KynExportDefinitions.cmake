# The export tables of the libraries, read from the one ordinal list in
# include/kynvarlex.h (KYN_EXPORT_ORDINALS) and, for kynvarlex-sim, the
# declarations of include/kynsim.h.
#
# Included, it defines:
#   kyn_read_export_ordinals(<header> <out-var>)
#       every export name as "<ordinal>|<name>|<function>", where <function> is
#       the name of the function it belongs to (itself for a first name);
#   kyn_read_sim_export_names(<header> <out-var>)
#       the names of the virtual card's exports, in header order;
#   kyn_export_list_inputs(<target> <arguments-var> <depends-var>)
#       the header arguments of the script mode below for one of the two
#       libraries, and the files its output depends on.
#
# Run as a script it writes a Windows module definition file:
#   cmake -DKYN_API_HEADER=<kynvarlex.h> [-DKYN_SIM_HEADER=<kynsim.h>]
#         -DKYN_DLL_NAME=<kynvarlex.dll> -DKYN_DEF_FILE=<out.def>
#         [-DKYN_NM=<nm> -DKYN_SYMBOL_FILES=<linked DLL or objects, |-separated>]
#         -P KynExportDefinitions.cmake
# Without KYN_NM the names are undecorated: the file the DLL is linked with.
# With KYN_NM (32-bit x86) every name carries the "@<bytes>" its function has
# in the symbol table of the linked DLL (or of objects), for building an
# import library that 32-bit clients, whose compilers decorate callee-cleans
# names, can link against.
# Or, with -DKYN_VERSION_SCRIPT=<out.map> in place of the DLL name and the
# definition file, an ELF linker version script that keeps every other symbol
# of the shared library local.

if(CMAKE_SCRIPT_MODE_FILE)
  cmake_minimum_required(VERSION 3.25)
endif()

# The virtual card's exports take ordinals from here on, clear of the API's
# blocks and of the gaps between them.
set(KYN_SIM_FIRST_ORDINAL 1001)

function(kyn_export_list_inputs target arguments_var depends_var)
  set(arguments -DKYN_API_HEADER=${PROJECT_SOURCE_DIR}/include/kynvarlex.h)
  set(depends ${PROJECT_SOURCE_DIR}/include/kynvarlex.h
              ${PROJECT_SOURCE_DIR}/cmake/KynExportDefinitions.cmake)
  if(target STREQUAL "kynvarlex-sim")
    list(APPEND arguments -DKYN_SIM_HEADER=${PROJECT_SOURCE_DIR}/include/kynsim.h)
    list(APPEND depends ${PROJECT_SOURCE_DIR}/include/kynsim.h)
  endif()
  set(${arguments_var} ${arguments} PARENT_SCOPE)
  set(${depends_var} ${depends} PARENT_SCOPE)
endfunction()

function(kyn_read_export_ordinals header out_var)
  file(READ "${header}" text)
  # The list is one macro: its definition line and every line continued from it.
  string(REGEX REPLACE "\\\\[ \t]*\r?\n" " " text "${text}")
  string(REGEX MATCH "#[ \t]*define[ \t]+KYN_EXPORT_ORDINALS[ \t]*\\([^)]*\\)[^\n]*" body "${text}")
  if(body STREQUAL "")
    message(FATAL_ERROR "${header} has no KYN_EXPORT_ORDINALS list")
  endif()
  string(REGEX REPLACE "^#[ \t]*define[ \t]+KYN_EXPORT_ORDINALS[ \t]*\\([^)]*\\)" "" body "${body}")
  string(REPLACE ";" "," body "${body}")

  set(name_re "[A-Za-z_][A-Za-z0-9_]*")
  set(one_re "KYN_ONE[ \t]*\\([ \t]*([0-9]+)[ \t]*,[ \t]*(${name_re})[ \t]*\\)")
  set(two_re "KYN_TWO[ \t]*\\([ \t]*([0-9]+)[ \t]*,[ \t]*(${name_re})[ \t]*,[ \t]*([0-9]+)[ \t]*,[ \t]*(${name_re})[ \t]*\\)")

  # Whatever is not an entry means the list has a form this reader does not
  # know: better to stop than to build a table with a hole in it.
  string(REGEX REPLACE "${one_re}|${two_re}" "" rest "${body}")
  string(STRIP "${rest}" rest)
  if(NOT rest STREQUAL "")
    message(FATAL_ERROR "Unreadable text in the KYN_EXPORT_ORDINALS list of ${header}: ${rest}")
  endif()

  set(entries "")
  string(REGEX MATCHALL "KYN_(ONE|TWO)[ \t]*\\([^)]*\\)" items "${body}")
  foreach(item IN LISTS items)
    if(item MATCHES "^${one_re}$")
      list(APPEND entries "${CMAKE_MATCH_1}|${CMAKE_MATCH_2}|${CMAKE_MATCH_2}")
    elseif(item MATCHES "^${two_re}$")
      list(APPEND entries "${CMAKE_MATCH_1}|${CMAKE_MATCH_2}|${CMAKE_MATCH_2}")
      list(APPEND entries "${CMAKE_MATCH_3}|${CMAKE_MATCH_4}|${CMAKE_MATCH_2}")
    else()
      message(FATAL_ERROR "Unreadable entry in ${header}: ${item}")
    endif()
  endforeach()

  set(ordinals "")
  set(names "")
  foreach(entry IN LISTS entries)
    string(REPLACE "|" ";" fields "${entry}")
    list(GET fields 0 ordinal)
    list(GET fields 1 name)
    if(ordinal LESS 1 OR ordinal GREATER_EQUAL KYN_SIM_FIRST_ORDINAL)
      message(FATAL_ERROR "${name} has ordinal ${ordinal}, outside 1 to ${KYN_SIM_FIRST_ORDINAL}")
    endif()
    if(ordinal IN_LIST ordinals)
      message(FATAL_ERROR "Ordinal ${ordinal} is given twice in ${header}")
    endif()
    if(name IN_LIST names)
      message(FATAL_ERROR "${name} is listed twice in ${header}")
    endif()
    list(APPEND ordinals ${ordinal})
    list(APPEND names ${name})
  endforeach()
  if(entries STREQUAL "")
    message(FATAL_ERROR "The KYN_EXPORT_ORDINALS list of ${header} is empty")
  endif()
  list(SORT entries COMPARE NATURAL)
  set(${out_var} "${entries}" PARENT_SCOPE)
endfunction()

function(kyn_read_sim_export_names header out_var)
  file(READ "${header}" text)
  # Declarations look like "KYN_EXPORT <type> KYN_CALL KynSimName(".
  string(REGEX MATCHALL "KYN_EXPORT[^;(]*KYN_CALL[ \t]+KynSim[A-Za-z0-9_]*[ \t]*\\(" found "${text}")
  set(names "")
  foreach(declaration IN LISTS found)
    string(REGEX MATCH "KynSim[A-Za-z0-9_]*" name "${declaration}")
    if(name IN_LIST names)
      message(FATAL_ERROR "${name} is declared twice in ${header}")
    endif()
    list(APPEND names ${name})
  endforeach()
  if(names STREQUAL "")
    message(FATAL_ERROR "${header} declares no KynSim exports")
  endif()
  set(${out_var} "${names}" PARENT_SCOPE)
endfunction()

# The "@<bytes>" suffix of each callee-cleans function defined in the objects,
# as "<function>=@<bytes>".
function(kyn_read_decorations nm objects out_var)
  execute_process(COMMAND ${nm} --defined-only ${objects}
    OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${nm} could not read the objects")
  endif()
  string(REGEX MATCHALL "[ \t]T[ \t]+_[A-Za-z_][A-Za-z0-9_]*@[0-9]+" found "${symbols}")
  set(decorations "")
  foreach(symbol IN LISTS found)
    string(REGEX REPLACE "^[ \t]T[ \t]+_([A-Za-z0-9_]+)(@[0-9]+)$" "\\1=\\2" pair "${symbol}")
    list(APPEND decorations "${pair}")
  endforeach()
  set(${out_var} "${decorations}" PARENT_SCOPE)
endfunction()

function(kyn_decorated name decorations out_var)
  foreach(pair IN LISTS decorations)
    if(pair MATCHES "^${name}=(@[0-9]+)$")
      set(${out_var} "${CMAKE_MATCH_1}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "No callee-cleans definition of ${name} (_${name}@<bytes>) "
                      "in the symbol table; was the DLL stripped?")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(NOT DEFINED KYN_API_HEADER)
    message(FATAL_ERROR "KYN_API_HEADER is not set")
  endif()

  kyn_read_export_ordinals("${KYN_API_HEADER}" entries)
  if(DEFINED KYN_SIM_HEADER)
    kyn_read_sim_export_names("${KYN_SIM_HEADER}" sim_names)
    set(ordinal ${KYN_SIM_FIRST_ORDINAL})
    foreach(name IN LISTS sim_names)
      list(APPEND entries "${ordinal}|${name}|${name}")
      math(EXPR ordinal "${ordinal} + 1")
    endforeach()
  endif()

  if(DEFINED KYN_VERSION_SCRIPT)
    set(text "/* Generated from the export lists of the public headers; do not edit. */\n")
    string(APPEND text "{\n  global:\n")
    foreach(entry IN LISTS entries)
      string(REGEX REPLACE "^[0-9]+\\|([^|]+)\\|.*$" "\\1" name "${entry}")
      string(APPEND text "    ${name};\n")
    endforeach()
    string(APPEND text "  local:\n    *;\n};\n")
    file(WRITE "${KYN_VERSION_SCRIPT}" "${text}")
    return()
  endif()

  foreach(required KYN_DLL_NAME KYN_DEF_FILE)
    if(NOT DEFINED ${required})
      message(FATAL_ERROR "${required} is not set")
    endif()
  endforeach()

  set(decorations "")
  if(DEFINED KYN_NM)
    string(REPLACE "|" ";" objects "${KYN_SYMBOL_FILES}")
    kyn_read_decorations("${KYN_NM}" "${objects}" decorations)
  endif()

  set(text "; Generated from the export lists of the public headers; do not edit.\n")
  string(APPEND text "LIBRARY \"${KYN_DLL_NAME}\"\nEXPORTS\n")
  foreach(entry IN LISTS entries)
    string(REPLACE "|" ";" fields "${entry}")
    list(GET fields 0 ordinal)
    list(GET fields 1 name)
    list(GET fields 2 function)
    if(DEFINED KYN_NM)
      kyn_decorated(${function} "${decorations}" suffix)
      string(APPEND text "    ${name}${suffix} @${ordinal}\n")
    elseif(name STREQUAL function)
      string(APPEND text "    ${name} @${ordinal}\n")
    else()
      string(APPEND text "    ${name} = ${function} @${ordinal}\n")
    endif()
  endforeach()

  file(WRITE "${KYN_DEF_FILE}" "${text}")
endif()
