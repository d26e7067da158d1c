# The pytest suites as CTests: the Python package's (python/tests, one CTest
# per file, python_package_<file>) and the docs' examples (tests/docs,
# docs_examples), against this build's libraries and programs. A suite whose
# tests take seconds runs as SHARDS CTests side by side, <name>_1 to
# <name>_<SHARDS>, each running its share of the tests
# (support/kyn_pytest_shard.py); together they run each test once.

# kyn_pytest(NAME PATH [SHARDS N] [ENVIRONMENT VAR=VALUE...] [PROPERTIES P V...]):
# pytest on PATH.
function(kyn_pytest name path)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "SHARDS" "ENVIRONMENT;PROPERTIES")
  set(environment "KYNVARLEX_BUILD_DIR=${CMAKE_BINARY_DIR}" "PYTHONDONTWRITEBYTECODE=1" ${arg_ENVIRONMENT})
  set(command ${KYN_PYTHON} -m pytest -q -p no:cacheprovider)
  if(NOT arg_SHARDS OR arg_SHARDS EQUAL 1)
    add_test(NAME ${name} COMMAND ${command} ${path})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${environment}" TIMEOUT 600 ${arg_PROPERTIES})
    return()
  endif()
  foreach(number RANGE 1 ${arg_SHARDS})
    math(EXPR index "${number} - 1")
    add_test(NAME ${name}_${number} COMMAND ${command} -p kyn_pytest_shard ${path})
    set_tests_properties(${name}_${number} PROPERTIES ENVIRONMENT
      "${environment};PYTHONPATH=${CMAKE_CURRENT_SOURCE_DIR}/support;KYN_PYTEST_SHARD=${index}/${arg_SHARDS}"
      TIMEOUT 600 ${arg_PROPERTIES})
  endforeach()
endfunction()

# The suites of many seconds, in shares.
set(KYN_PYTEST_SHARDS_packaging 4)
set(KYN_PYTEST_SHARDS_plot 2)

# Every packaging test makes a fresh venv of its own from templates that this
# fixture makes, or keeps from the last run while they are what the
# interpreter would make now (python/tests/venv_templates.py).
set(KYN_VENV_TEMPLATES ${CMAKE_CURRENT_BINARY_DIR}/venv-templates)
add_test(NAME python_package_venvs
  COMMAND ${KYN_PYTHON} ${PROJECT_SOURCE_DIR}/python/tests/venv_templates.py ${KYN_VENV_TEMPLATES})
set_tests_properties(python_package_venvs PROPERTIES FIXTURES_SETUP python_venvs)

file(GLOB kyn_python_tests CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/python/tests/test_*.py)
foreach(kyn_python_test IN LISTS kyn_python_tests)
  get_filename_component(kyn_python_name ${kyn_python_test} NAME_WE)
  string(REGEX REPLACE "^test_" "" kyn_python_name ${kyn_python_name})
  set(options)
  if(DEFINED KYN_PYTEST_SHARDS_${kyn_python_name})
    list(APPEND options SHARDS ${KYN_PYTEST_SHARDS_${kyn_python_name}})
  endif()
  if(kyn_python_name STREQUAL "packaging")
    list(APPEND options ENVIRONMENT "KYN_VENV_TEMPLATES=${KYN_VENV_TEMPLATES}"
                        PROPERTIES FIXTURES_REQUIRED python_venvs)
  endif()
  kyn_pytest(python_package_${kyn_python_name} ${kyn_python_test} ${options})
endforeach()

# Every example of the programs' --help and of the pages, run as written; and the
# reference of the headers.
if(KYN_BUILD_APPS)
  kyn_pytest(docs_examples ${CMAKE_CURRENT_SOURCE_DIR}/docs SHARDS 5)
endif()
