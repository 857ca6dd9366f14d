cmake_minimum_required(VERSION 3.25)
# Fails when a source or sink of core/transfer makes a system call of its own, or includes a
# system's header for one: their reads, writes and copies go through core/platform, whose two
# halves make the core build for Linux and Windows alike.
#   cmake -DSOURCE_DIR=<repo> -P transfer_calls_check.cmake
# Not checked yet, for the reason given:
set(unchecked
  core/transfer/fragments_source.h          # the fragments read in batches through io_uring
  core/transfer/fragments_source.cpp
  core/transfer/checked_fragments_source.h
  core/transfer/checked_fragments_source.cpp
)
# These may include a header or make a call, for the reason given:
set(allowed_headers
)
set(allowed_calls
)
file(GLOB sources RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/core/transfer/*.h"
     "${SOURCE_DIR}/core/transfer/*.cpp")
set(faults "")
foreach(source IN LISTS sources)
  if(source IN_LIST unchecked)
    continue()
  endif()
  file(STRINGS "${SOURCE_DIR}/${source}" lines)
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    # The match is read in an if of its own: ${CMAKE_MATCH_n} is expanded before if runs.
    if(line MATCHES "^#[ \t]*include[ \t]*<((sys/[a-z_]+|unistd|fcntl|pwd|grp|dirent|poll|liburing|windows|winternl)\\.h)>")
      set(found "${source}:${CMAKE_MATCH_1}")
      if(NOT found IN_LIST allowed_headers)
        list(APPEND faults "${source}:${number}: <${CMAKE_MATCH_1}>")
      endif()
    endif()
    # A call at global scope, ::name(, is the system's; the core's own are in its namespace.
    if(line MATCHES "(^|[^A-Za-z_0-9:>])::([a-z_][a-z_0-9]*)[ \t]*\\(")
      set(found "${source}:${CMAKE_MATCH_2}")
      if(NOT found IN_LIST allowed_calls)
        list(APPEND faults "${source}:${number}: ::${CMAKE_MATCH_2}")
      endif()
    endif()
    # Nor through the older wrappers of core/files, which are POSIX's calls under other names.
    if(line MATCHES "(^|[^A-Za-z_0-9:])(ReadFullAt|WriteAll|WriteAllAt|WriteAllGathered|KernelCopy|FileLength|SetAsideSpace|ReleaseUnfilledSpace)[ \t]*\\(")
      list(APPEND faults "${source}:${number}: ${CMAKE_MATCH_2}")
    endif()
  endforeach()
endforeach()
if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "system calls outside the platform layer:\n  ${text}")
endif()
message(STATUS "the transfer's sources and sinks reach the system through core/platform only")
