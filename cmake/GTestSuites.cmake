# Run at CTest time: lists a GoogleTest binary's suites and adds one CTest test per group of them. A sanitizer
# binary that links the codec stack costs seconds to start, so suites share a process: up to TEST_BATCH of them
# each, except the suites that match TEST_ALONE, which get one of their own (those that wait on real media for a
# long time, so that the groups stay short and the run can spread them over the cores).
# Inputs: TEST_NAME, TEST_BINARY, TEST_ENV (list), TEST_TIMEOUT, TEST_WORKDIR, TEST_SUITES (regular expression of
# the suites to run; all when empty), TEST_BATCH, TEST_ALONE (regular expression).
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

function(add_suite_group name suites)
  list(TRANSFORM suites APPEND ".*")
  list(JOIN suites ":" filter)
  add_test("${name}" "${TEST_BINARY}" "--gtest_filter=${filter}")
  set_tests_properties("${name}" PROPERTIES ENVIRONMENT "${TEST_ENV}" TIMEOUT "${TEST_TIMEOUT}"
                       WORKING_DIRECTORY "${TEST_WORKDIR}")
endfunction()

string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(group)
set(group_count 0)
foreach(line IN LISTS lines)
  # Suite lines start in column 0 and end with '.', maybe followed by "  # TypeParam = ...".
  if(NOT line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    continue()
  endif()
  set(suite "${CMAKE_MATCH_1}")
  if(TEST_SUITES AND NOT suite MATCHES "${TEST_SUITES}")
    continue()
  endif()
  if(TEST_ALONE AND suite MATCHES "${TEST_ALONE}")
    add_suite_group("${suite}" "${suite}")
    continue()
  endif()
  list(APPEND group "${suite}")
  list(LENGTH group size)
  if(size GREATER_EQUAL TEST_BATCH)
    math(EXPR group_count "${group_count} + 1")
    list(GET group 0 first)
    add_suite_group("${TEST_NAME}.${group_count}:${first}+" "${group}")
    set(group)
  endif()
endforeach()
if(group)
  math(EXPR group_count "${group_count} + 1")
  list(GET group 0 first)
  add_suite_group("${TEST_NAME}.${group_count}:${first}+" "${group}")
endif()
