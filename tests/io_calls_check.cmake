cmake_minimum_required(VERSION 3.25)
# Fails when a job's bytes are read or written anywhere but in the block loop's sources and
# sinks: every feature that watches the bytes (checksums, resume, recovery data) plugs into
# that one loop, and a second copy loop would be a place it misses.
#   cmake -DSOURCE_DIR=<repo> -P io_calls_check.cmake
# Besides the sources and sinks, these may make the calls, for the reason given:
set(allowed
  core/files/file_io.h            # the wrappers themselves
  core/files/file_io.cpp
  core/checksum/checksum_file.cpp # the set's records, not its data
  core/checksum/sha256_manifest.cpp
  core/checksum/foreign_sums.cpp  # other tools' records of a set
  core/files/partial_record.cpp
  core/files/mount_watch.cpp      # the kernel's mount table
  core/recovery/recovery_files.cpp # PAR2 files, and the second pass over written fragments
  core/recovery/par2_repair.cpp    # PAR2 files read, fragments checked and rebuilt
  core/recovery/disk_recovery.cpp  # PAR2 files for disks, from a second pass over the source
  core/recovery/recovery_io.h      # their reads and writes at an offset
)
file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/core/*.h" "${SOURCE_DIR}/core/*.cpp")
set(faults "")
foreach(source IN LISTS sources)
  if(source IN_LIST allowed OR source MATCHES "^core/transfer/[a-z_]*(source|sink)\\.(h|cpp)$"
     OR source MATCHES "^core/platform/") # the system's calls themselves
    continue()
  endif()
  file(STRINGS "${SOURCE_DIR}/${source}" lines)
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    if(line MATCHES "(^|[^A-Za-z_])(::read|::write|::pread|::pwrite|::readv|::writev|copy_file_range|ReadFullAt|WriteAll|KernelCopy)[ \t]*\\(")
      list(APPEND faults "${source}:${number}: ${CMAKE_MATCH_2}")
    endif()
  endforeach()
endforeach()
if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "a job's bytes moved outside the block loop's sources and sinks:\n  ${text}")
endif()
message(STATUS "job data is read and written only by sources and sinks")
