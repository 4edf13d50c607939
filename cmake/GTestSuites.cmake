# Run at CTest time: lists a GoogleTest binary's tests and adds one CTest test per suite, so each suite
# runs in one process (an ASan binary linking the codec stack costs seconds to start).
# Inputs: TEST_BINARY, TEST_PREFIX (unused when empty), TEST_ENV (list), TEST_TIMEOUT, TEST_WORKDIR.
if(NOT EXISTS "${TEST_BINARY}")
  add_test("${TEST_NAME}_NOT_BUILT" "${TEST_BINARY}")
  return()
endif()
execute_process(COMMAND "${TEST_BINARY}" --gtest_list_tests
                OUTPUT_VARIABLE listing RESULT_VARIABLE result TIMEOUT 120
                WORKING_DIRECTORY "${TEST_WORKDIR}")
if(NOT result EQUAL 0)
  add_test("${TEST_NAME}_LISTING_FAILED" "${TEST_BINARY}" --gtest_list_tests)
  return()
endif()
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  # Suite lines start in column 0 and end with '.', maybe followed by "  # TypeParam = ...".
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
    add_test("${suite}" "${TEST_BINARY}" "--gtest_filter=${suite}.*")
    set_tests_properties("${suite}" PROPERTIES ENVIRONMENT "${TEST_ENV}" TIMEOUT "${TEST_TIMEOUT}"
                         WORKING_DIRECTORY "${TEST_WORKDIR}")
  endif()
endforeach()
