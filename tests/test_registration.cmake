# Every test is registered through one of the two functions below, so that every test has a
# timeout: one that hangs fails when it runs out, and a run never waits for it for good. The
# test EveryTestHasATimeout holds the whole list to that.
#
# The default only guards against a hang. It is set from the slowest test that takes it, run
# on a busy machine: ctest -j15 beside 15 busy loops, all pinned to two cores by taskset -c 0,1,
# where JobFixture.RecoveryFromAPipeComesFromItsFragmentsAndIsRefusedAcrossDisks (its 32,769
# fragments of 1 KiB) took 52 s; twice and a bit more that is 120 s. It is three times the
# limit of the tests' own waits (tests/support/deadline.h), so that a hang inside a test fails
# there, naming what it waited for, before CTest ends the test.
set(RAVELIN_TEST_TIMEOUT 120)

# For the tests that run Debian's par2. Its OpenMP crew has a thread for every core, each
# spinning while it waits for the others: on a busy machine a repair of 1,000 small fragments
# took 15 to 90 s that way, and 0.1 s with one thread. One thread checks the same.
set(RAVELIN_PAR2_ENVIRONMENT OMP_NUM_THREADS=1)

# ravelin_discover_tests(target [LABEL label] [TIMEOUT seconds] [TEST_FILTER expression]
#                        [TEST_PREFIX prefix] [PROPERTIES name value...])
# Registers each GoogleTest case of `target` as a test of its own. TEST_FILTER is a
# --gtest_filter expression for the cases to register; the others are not registered at all.
# TEST_PREFIX names a second registration of the same cases (run in another environment).
# A TIMEOUT other than the default comes with a comment that says why.
function(ravelin_discover_tests target)
  cmake_parse_arguments(ARG "" "LABEL;TIMEOUT;TEST_FILTER;TEST_PREFIX" "PROPERTIES" ${ARGN})
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "ravelin_discover_tests: unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT ${RAVELIN_TEST_TIMEOUT})
  endif()
  set(options)
  if(ARG_TEST_FILTER)
    list(APPEND options TEST_FILTER ${ARG_TEST_FILTER})
  endif()
  if(ARG_TEST_PREFIX)
    list(APPEND options TEST_PREFIX ${ARG_TEST_PREFIX})
  endif()
  if(ARG_LABEL)
    list(APPEND ARG_PROPERTIES LABELS ${ARG_LABEL})
  endif()
  gtest_discover_tests(${target} PROPERTIES TIMEOUT ${ARG_TIMEOUT} ${ARG_PROPERTIES}
    DISCOVERY_TIMEOUT 60 ${options})
endfunction()

# ravelin_add_test(NAME name COMMAND command... [LABEL label] [TIMEOUT seconds]
#                  [PROPERTIES name value...])
# add_test with the timeout, for the tests that are no GoogleTest case.
function(ravelin_add_test)
  cmake_parse_arguments(ARG "" "NAME;LABEL;TIMEOUT" "COMMAND;PROPERTIES" ${ARGN})
  if(ARG_UNPARSED_ARGUMENTS OR NOT ARG_NAME OR NOT ARG_COMMAND)
    message(FATAL_ERROR "ravelin_add_test: needs NAME and COMMAND, got ${ARGN}")
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT ${RAVELIN_TEST_TIMEOUT})
  endif()
  if(ARG_LABEL)
    list(APPEND ARG_PROPERTIES LABELS ${ARG_LABEL})
  endif()
  # add_test itself takes no timeout: it is the property set on the next line.
  add_test(NAME ${ARG_NAME} COMMAND ${ARG_COMMAND})
  set_tests_properties(${ARG_NAME} PROPERTIES TIMEOUT ${ARG_TIMEOUT} ${ARG_PROPERTIES})
endfunction()
