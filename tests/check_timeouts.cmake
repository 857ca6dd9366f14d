# Fails unless every test that CTest lists for the build has a timeout above zero, naming each
# one without.
#   cmake -DCTEST=... -DBUILD_DIR=... -P check_timeouts.cmake
execute_process(COMMAND ${CTEST} --show-only=json-v1 --test-dir ${BUILD_DIR}
                OUTPUT_VARIABLE listing RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "ctest could not list the tests: ${errors}")
endif()
string(JSON tests GET "${listing}" tests)
string(JSON count LENGTH "${tests}")
# This test itself is listed, and a listing of it alone would prove nothing.
if(count LESS 2)
  message(FATAL_ERROR "ctest lists ${count} tests: the test files were not found")
endif()

# The quick look first: a test has at most one TIMEOUT property, so as many above zero as there
# are tests means that every test has one. The listing is one text, where a quote inside a
# value is escaped, so only a property's own name matches. Looking into each test's object
# (below) reads the whole listing again each time: over 50 s for 900 tests on a busy machine.
string(REGEX MATCHALL "\"name\" : \"TIMEOUT\",[ \t\r\n]*\"value\" : [0-9.]+" timeouts
       "${listing}")
set(positive 0)
foreach(timeout IN LISTS timeouts)
  string(REGEX REPLACE ".* " "" seconds "${timeout}")
  if(seconds GREATER 0)
    math(EXPR positive "${positive} + 1")
  endif()
endforeach()
if(positive EQUAL count)
  message(STATUS "all ${count} tests have a timeout")
  return()
endif()

math(EXPR last "${count} - 1")
set(without)
foreach(i RANGE ${last})
  # One test's object at a time: each look into the whole listing reads all of it again.
  string(JSON test GET "${tests}" ${i})
  string(JSON name GET "${test}" name)
  set(timeout 0)
  string(JSON properties ERROR_VARIABLE none GET "${test}" properties)
  if(NOT none)
    string(JSON found LENGTH "${properties}")
    if(found GREATER 0)
      math(EXPR lastProperty "${found} - 1")
      foreach(p RANGE ${lastProperty})
        string(JSON property GET "${properties}" ${p} name)
        if(property STREQUAL "TIMEOUT")
          string(JSON timeout GET "${properties}" ${p} value)
        endif()
      endforeach()
    endif()
  endif()
  if(NOT timeout GREATER 0)
    list(APPEND without "${name}")
  endif()
endforeach()

list(LENGTH without missing)
if(missing GREATER 0)
  list(JOIN without "\n  " names)
  message(FATAL_ERROR "${missing} of ${count} tests have no timeout:\n  ${names}")
endif()
message(STATUS "all ${count} tests have a timeout")
