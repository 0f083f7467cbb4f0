# Run by CTest for each Qt Test program (QtTestCases.cmake sets the
# qtest_ variables): lists its slots and adds the tests.
if(NOT EXISTS "${qtest_program}")
  add_test("${qtest_target}_NOT_BUILT" "${qtest_target}_NOT_BUILT")
  return()
endif()
# The list holds the tests' properties too: it is made again when they
# change, or the program, or what makes the list.
set(stale FALSE)
foreach(source "${qtest_program}" "${qtest_include}" "${CMAKE_CURRENT_LIST_FILE}"
               "${CMAKE_CURRENT_LIST_DIR}/qtest-cases")
  if(NOT EXISTS "${qtest_cases}" OR "${source}" IS_NEWER_THAN "${qtest_cases}")
    set(stale TRUE)
  endif()
endforeach()
if(stale)
  execute_process(
    COMMAND "${CMAKE_CURRENT_LIST_DIR}/qtest-cases" "${qtest_program}" "${qtest_target}" "${qtest_cases}"
      "${qtest_config}" "${qtest_emulator}" "${qtest_rows}" "${qtest_properties}"
    RESULT_VARIABLE result ERROR_VARIABLE errors TIMEOUT 120)
  if(NOT result EQUAL 0)
    # A test that fails, rather than tests that silently go missing.
    file(REMOVE "${qtest_cases}")
    add_test("${qtest_target}.listing" "${qtest_cmake}" -E echo "could not list the slots of ${qtest_program}: ${result} ${errors}")
    set_tests_properties("${qtest_target}.listing" PROPERTIES WILL_FAIL TRUE)
    return()
  endif()
endif()
include("${qtest_cases}")
