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

# tovaro_qtest_cases(TARGET [LONG slot...] [EMULATOR command [arg...]] [TIMEOUT s]
#   [LABELS ...] [ENVIRONMENT ...] [RESOURCE_LOCK ...] [FIXTURES_REQUIRED ...])
# One test per slot, named TARGET.slot as Qt Test names it in its output
# (the window tests' settings folders are each process's own: see
# tests/ui/UiTestSupport.h). The LONG slots (or,
# sanitized, the program that has them) start before the others (a COST), so
# that a run never ends waiting on one of them alone.
function(tovaro_qtest_cases target)
  set(lists LABELS ENVIRONMENT RESOURCE_LOCK FIXTURES_REQUIRED)
  cmake_parse_arguments(ARG "" "TIMEOUT" "EMULATOR;LONG;${lists}" ${ARGN})
  if(TOVARO_SANITIZE)
    add_test(NAME ${target} COMMAND ${target})
    set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR "${ARG_EMULATOR}")
    # TIMEOUT is a slot's; here one process runs every slot in turn (the
    # key table's alone took five minutes sanitized).
    if(DEFINED ARG_TIMEOUT)
      math(EXPR ARG_TIMEOUT "${ARG_TIMEOUT} * 3")
    endif()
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

# tovaro_wayland_cases(TARGET CASES case... [TIMEOUT s] [LABELS ...]
#   [ENVIRONMENT ...] [FIXTURES_REQUIRED ...])
# Chosen cases of a Qt Test program run again as clients of a headless
# Wayland compositor of their own (own-wayland): the program's own slots,
# picked by Qt Test's function-name arguments, rather than copies of them.
# A case is a slot, or slot:row for one row of the slot's data. The rows of
# one slot run as one test, Wayland.TARGET.slot, with a settings folder of
# its own. Sanitized, all the cases run in one process, the test
# Wayland.TARGET, as the program's X run does there.
function(tovaro_wayland_cases target)
  set(lists LABELS ENVIRONMENT FIXTURES_REQUIRED)
  cmake_parse_arguments(ARG "" "TIMEOUT" "CASES;${lists}" ${ARGN})
  set(slots "")
  foreach(case IN LISTS ARG_CASES)
    string(REGEX REPLACE ":.*" "" slot "${case}")
    list(APPEND slots "${slot}")
    list(APPEND cases_${slot} "${case}")
  endforeach()
  list(REMOVE_DUPLICATES slots)
  if(TOVARO_SANITIZE)
    set(names Wayland.${target})
    set(cases_Wayland.${target} ${ARG_CASES})
    set(folder_Wayland.${target} ${target})
  else()
    set(names "")
    foreach(slot IN LISTS slots)
      list(APPEND names Wayland.${target}.${slot})
      set(cases_Wayland.${target}.${slot} ${cases_${slot}})
      set(folder_Wayland.${target}.${slot} ${target}/${slot})
    endforeach()
  endif()
  foreach(name IN LISTS names)
    add_test(NAME ${name} COMMAND ${TOVARO_OWN_WAYLAND} $<TARGET_FILE:${target}> ${cases_${name}})
    foreach(property TIMEOUT ${lists})
      if(DEFINED ARG_${property})
        set_tests_properties(${name} PROPERTIES ${property} "${ARG_${property}}")
      endif()
    endforeach()
    set_tests_properties(${name} PROPERTIES ENVIRONMENT_MODIFICATION
      "XDG_CONFIG_HOME=set:${CMAKE_CURRENT_BINARY_DIR}/config/wayland/${folder_${name}}")
  endforeach()
endfunction()
