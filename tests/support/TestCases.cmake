# How the test programs become CTest tests: small tests, so that CTest can
# run them side by side and a failure names its case.
#
# In a sanitized build each process start costs seconds: allocation stacks
# are unwound from DWARF there, and Qt, GStreamer and their plugins allocate
# a great deal while they start. There a Qt Test program is one test and a
# GoogleTest program one test per suite, which runs the same cases in a
# quarter less time than one process for each.
#
# The tests are listed when CTest runs, not when the program is built: a
# sanitized program listed at build time would lack the options scripts/test
# gives its tests.

set(TOVARO_TEST_LIST ${CMAKE_CURRENT_LIST_DIR}/TestList.cmake)

# The properties as NAME [==[value]==] pairs: a bracket argument keeps a
# list's semicolons.
function(tovaro_bracketed out)
  set(text "")
  foreach(name ${ARGN})
    if(DEFINED ARG_${name})
      string(APPEND text " ${name} [==[${ARG_${name}}]==]")
    endif()
  endforeach()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Writes the file CTest includes for target: list_script run with arguments
# makes the tests into list_cases.
function(tovaro_listed_tests target script)
  set(include ${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake)
  set(cases ${CMAKE_CURRENT_BINARY_DIR}/${target}_cases.cmake)
  set(arguments "")
  # An empty argument would vanish on its way to the script: it goes as -.
  foreach(argument IN LISTS ARGN cases)
    if(argument STREQUAL "")
      set(argument -)
    endif()
    string(APPEND arguments " [===[${argument}]===]")
  endforeach()
  file(GENERATE OUTPUT ${include} CONTENT
"set(list_target [==[${target}]==])
set(list_program [==[$<TARGET_FILE:${target}>]==])
set(list_script [==[${script}]==])
set(list_arguments ${arguments})
set(list_cases [==[${cases}]==])
set(list_include [==[${include}]==])
set(list_cmake [==[${CMAKE_COMMAND}]==])
include([==[${TOVARO_TEST_LIST}]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include})
endfunction()

# tovaro_qtest_cases(TARGET [LONG slot...] [EMULATOR command] [TIMEOUT s]
#   [LABELS ...] [ENVIRONMENT ...] [RESOURCE_LOCK ...] [FIXTURES_REQUIRED ...])
# One test per slot, named TARGET.slot as Qt Test names it in its output
# (the window tests' settings folders are each process's own: see
# tests/ui/UiTestSupport.h). The LONG slots (or,
# sanitized, the program that has them) start before the others (a COST), so
# that a run never ends waiting on one of them alone.
function(tovaro_qtest_cases target)
  set(lists LABELS ENVIRONMENT RESOURCE_LOCK FIXTURES_REQUIRED)
  cmake_parse_arguments(ARG "" "EMULATOR;TIMEOUT" "LONG;${lists}" ${ARGN})
  if(TOVARO_SANITIZE)
    add_test(NAME ${target} COMMAND ${target})
    set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR "${ARG_EMULATOR}")
    foreach(name TIMEOUT ${lists})
      if(DEFINED ARG_${name})
        set_tests_properties(${target} PROPERTIES ${name} "${ARG_${name}}")
      endif()
    endforeach()
    if(ARG_LONG)
      set_tests_properties(${target} PROPERTIES COST 100)
    endif()
    return()
  endif()
  tovaro_bracketed(properties TIMEOUT ${lists})
  string(REPLACE ";" " " long "${ARG_LONG}")
  string(REPLACE ";" " " emulator "${ARG_EMULATOR}")
  tovaro_listed_tests(${target} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/qtest-cases
    "$<TARGET_FILE:${target}>" ${target} "${emulator}" "${long}" "${properties}")
endfunction()

# tovaro_gtest_cases(TARGET [DISCOVERY_TIMEOUT s] [PROPERTIES name value...])
# gtest_discover_tests (one test per case) in a normal build; sanitized, one
# test per suite, named Suite.*, with TIMEOUT (a property) for each of its
# cases. The target's CROSSCOMPILING_EMULATOR runs it in either.
function(tovaro_gtest_cases target)
  cmake_parse_arguments(ARG "" "DISCOVERY_TIMEOUT" "PROPERTIES" ${ARGN})
  if(NOT TOVARO_SANITIZE)
    gtest_discover_tests(${target} ${ARGN})
    return()
  endif()
  set(properties "")
  set(timeout "")
  list(LENGTH ARG_PROPERTIES count)
  if(count GREATER 0)
    math(EXPR last "${count} - 1")
    foreach(i RANGE 0 ${last} 2)
      math(EXPR j "${i} + 1")
      list(GET ARG_PROPERTIES ${i} name)
      list(GET ARG_PROPERTIES ${j} value)
      if(name STREQUAL "TIMEOUT")
        set(timeout ${value})
      else()
        string(APPEND properties " ${name} [==[${value}]==]")
      endif()
    endforeach()
  endif()
  set(emulator "$<TARGET_PROPERTY:${target},CROSSCOMPILING_EMULATOR>")
  tovaro_listed_tests(${target} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/gtest-suites
    "$<TARGET_FILE:${target}>" "$<IF:$<BOOL:${emulator}>,${emulator},->" "${timeout}" "${properties}")
endfunction()
