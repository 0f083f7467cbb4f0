# Run by CTest for a test program whose tests are listed when CTest runs
# (TestCases.cmake sets the list_ variables): lists them and adds them.
if(NOT EXISTS "${list_program}")
  add_test("${list_target}_NOT_BUILT" "${list_target}_NOT_BUILT")
  return()
endif()
# The list holds the tests' properties too: it is made again when they
# change, or the program, or what makes the list.
set(stale FALSE)
foreach(source "${list_program}" "${list_include}" "${CMAKE_CURRENT_LIST_FILE}" "${list_script}")
  if(NOT EXISTS "${list_cases}" OR "${source}" IS_NEWER_THAN "${list_cases}")
    set(stale TRUE)
  endif()
endforeach()
if(stale)
  execute_process(COMMAND "${list_script}" ${list_arguments}
    RESULT_VARIABLE result ERROR_VARIABLE errors TIMEOUT 120)
  if(NOT result EQUAL 0)
    # A test that fails, rather than tests that silently go missing.
    file(REMOVE "${list_cases}")
    add_test("${list_target}.listing" "${list_cmake}" -E echo "could not list the tests of ${list_program}: ${result} ${errors}")
    set_tests_properties("${list_target}.listing" PROPERTIES WILL_FAIL TRUE)
    return()
  endif()
endif()
include("${list_cases}")
