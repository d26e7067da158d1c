# The docs target: the HTML reference of include/kynvarlex.h, rendered by
# Doxygen from the header's own comments, into <build>/docs/html. A warning
# (an export without its comment, a broken command) fails the target. Without
# doxygen the target says so and fails, so that a build that asks for the
# reference never passes without it.
find_program(KYN_DOXYGEN doxygen)
find_program(KYN_PYTHON3 NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
find_program(KYN_PYTHON3 NAMES python3)

set(KYN_DOCS_OUTPUT ${PROJECT_BINARY_DIR}/docs)
if(KYN_DOXYGEN AND KYN_PYTHON3)
  configure_file(${PROJECT_SOURCE_DIR}/docs/reference/Doxyfile.in ${KYN_DOCS_OUTPUT}/Doxyfile @ONLY)
  add_custom_target(docs
    COMMAND ${CMAKE_COMMAND} -E remove_directory ${KYN_DOCS_OUTPUT}/html
    COMMAND ${KYN_DOXYGEN} ${KYN_DOCS_OUTPUT}/Doxyfile
    WORKING_DIRECTORY ${KYN_DOCS_OUTPUT}
    COMMENT "Rendering the reference of kynvarlex.h into ${KYN_DOCS_OUTPUT}/html"
    VERBATIM)
else()
  add_custom_target(docs
    COMMAND ${CMAKE_COMMAND} -E echo "The reference needs doxygen and python3 (tools/install-deps.sh installs them)"
    COMMAND ${CMAKE_COMMAND} -E false
    VERBATIM)
endif()
