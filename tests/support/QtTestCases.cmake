# A Qt Test program as one CTest test per slot (and, for the slots named,
# per data row), so that CTest can run them side by side and a failure names
# the slot. The slots are listed when CTest runs, not when the program is
# built: a sanitized program listed at build time would lack the options
# scripts/test gives its tests.
#
# tovaro_qtest_cases(TARGET [ROWS slot...] [EMULATOR command] [TIMEOUT s]
#   [LABELS ...] [ENVIRONMENT ...] [RESOURCE_LOCK ...] [FIXTURES_REQUIRED ...])
# Tests are named TARGET.slot, or TARGET.slot(row) for the slots in ROWS,
# as Qt Test names them in its own output. Each test runs with
# XDG_CONFIG_HOME set to a folder of its own, so that settings written by
# one never reach another running beside it.

set(TOVARO_QTEST_LISTER ${CMAKE_CURRENT_LIST_DIR}/QtTestList.cmake)

function(tovaro_qtest_cases target)
  set(lists LABELS ENVIRONMENT RESOURCE_LOCK FIXTURES_REQUIRED)
  cmake_parse_arguments(ARG "" "EMULATOR;TIMEOUT" "ROWS;${lists}" ${ARGN})
  # Each value is written as a bracket argument, which keeps a list's
  # semicolons.
  set(properties "")
  foreach(name TIMEOUT ${lists})
    if(DEFINED ARG_${name})
      string(APPEND properties " ${name} [==[${ARG_${name}}]==]")
    endif()
  endforeach()

  string(REPLACE ";" " " rows "${ARG_ROWS}")
  string(REPLACE ";" " " emulator "${ARG_EMULATOR}")
  set(include ${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake)
  file(GENERATE OUTPUT ${include} CONTENT
"set(qtest_target [==[${target}]==])
set(qtest_program [==[$<TARGET_FILE:${target}>]==])
set(qtest_emulator [==[${emulator}]==])
set(qtest_rows [==[${rows}]==])
set(qtest_properties [===[${properties}]===])
set(qtest_config [==[${CMAKE_CURRENT_BINARY_DIR}/config]==])
set(qtest_cases [==[${CMAKE_CURRENT_BINARY_DIR}/${target}_cases.cmake]==])
set(qtest_include [==[${include}]==])
set(qtest_cmake [==[${CMAKE_COMMAND}]==])
include([==[${TOVARO_QTEST_LISTER}]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include})
endfunction()
