# The docs target: the HTML reference of every public header (kynvarlex.h, the
# C interface, as its main page and the groups of the exports; kynvarlex.hpp,
# kynsim.h, kynvarlex_sim.hpp and kyntransport.h as a group each), rendered by
# Doxygen from the headers' own comments into <build>/docs/html. It runs
# Doxygen twice: first as the check of kynvarlex.h, where an export without its
# comment is a warning, then for the reference; a warning (a broken command,
# and in the check a missing comment) fails the target. Without doxygen the
# target says so and fails, so that a build that asks for the reference never
# passes without it.
find_program(KYN_DOXYGEN doxygen)
find_program(KYN_PYTHON3 NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
find_program(KYN_PYTHON3 NAMES python3)

set(KYN_DOCS_OUTPUT ${PROJECT_BINARY_DIR}/docs)
if(KYN_DOXYGEN AND KYN_PYTHON3)
  set(kyn_include ${PROJECT_SOURCE_DIR}/include)
  # The check: the C interface alone, every export documented.
  set(KYN_DOCS_DIR ${KYN_DOCS_OUTPUT}/check)
  set(KYN_DOCS_INPUT "\"${kyn_include}/kynvarlex.h\"")
  set(KYN_DOCS_STRICT YES)
  set(KYN_DOCS_FILTER_OPTIONS --alone)  # no links to the other headers' pages
  configure_file(${PROJECT_SOURCE_DIR}/docs/reference/Doxyfile.in ${KYN_DOCS_OUTPUT}/Doxyfile-check @ONLY)
  # The reference: every public header, in the order the main page lists them.
  set(KYN_DOCS_DIR ${KYN_DOCS_OUTPUT})
  set(KYN_DOCS_INPUT "")
  foreach(header IN ITEMS kynvarlex.h kynvarlex.hpp kynsim.h kynvarlex_sim.hpp kyntransport.h)
    string(APPEND KYN_DOCS_INPUT " \"${kyn_include}/${header}\"")
  endforeach()
  set(KYN_DOCS_STRICT NO)
  set(KYN_DOCS_FILTER_OPTIONS "")
  configure_file(${PROJECT_SOURCE_DIR}/docs/reference/Doxyfile.in ${KYN_DOCS_OUTPUT}/Doxyfile @ONLY)
  add_custom_target(docs
    COMMAND ${CMAKE_COMMAND} -E remove_directory ${KYN_DOCS_OUTPUT}/html
    COMMAND ${CMAKE_COMMAND} -E remove_directory ${KYN_DOCS_OUTPUT}/check
    COMMAND ${KYN_DOXYGEN} ${KYN_DOCS_OUTPUT}/Doxyfile-check
    COMMAND ${KYN_DOXYGEN} ${KYN_DOCS_OUTPUT}/Doxyfile
    WORKING_DIRECTORY ${KYN_DOCS_OUTPUT}
    COMMENT "Rendering the reference of the public headers into ${KYN_DOCS_OUTPUT}/html"
    VERBATIM)
else()
  add_custom_target(docs
    COMMAND ${CMAKE_COMMAND} -E echo "The reference needs doxygen and python3 (tools/install-deps.sh installs them)"
    COMMAND ${CMAKE_COMMAND} -E false
    VERBATIM)
endif()
