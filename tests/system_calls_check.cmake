cmake_minimum_required(VERSION 3.25)
# Fails when a source of the folders below makes a system call of its own: every such call
# goes through core/platform, whose POSIX and Windows halves keep the same guarantees, so that
# these folders build and behave alike on both systems.
#   cmake -DSOURCE_DIR=<repo> -P system_calls_check.cmake
set(folders
  core/files
  core/recovery
  core/split
  core/job
  core/checksum
  core/transfer
  core/merge
  core/control
)
# Sources of those folders whose calls are still to move, each to go from this list with it.
set(pending
)
set(calls "open|openat|creat|close|read|write|readv|writev|pread|pwrite|lseek|stat|lstat|fstat|fstatat|statx|access|faccessat|unlink|unlinkat|rename|renameat|renameat2|link|linkat|symlink|mkdir|mkdirat|rmdir|chmod|fchmod|fchmodat|chown|fchown|umask|truncate|ftruncate|fsync|fdatasync|syncfs|sync_file_range|fallocate|posix_fallocate|copy_file_range|splice|statvfs|fstatvfs|flock|fcntl|dup|dup2|opendir|fdopendir|readdir|closedir|ioctl|poll|ppoll|select|pipe|pipe2|sigwait|getrandom|geteuid|getuid|getpid|getpwuid_r|realpath|inotify_init1|inotify_add_watch")
set(pattern "(^|[^A-Za-z0-9_])::(${calls})[ \t]*\\(")
set(faults "")
foreach(folder IN LISTS folders)
  file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/${folder}/*.h"
       "${SOURCE_DIR}/${folder}/*.cpp")
  foreach(source IN LISTS sources)
    if(source IN_LIST pending)
      continue()
    endif()
    file(STRINGS "${SOURCE_DIR}/${source}" lines)
    set(number 0)
    foreach(line IN LISTS lines)
      math(EXPR number "${number} + 1")
      if(line MATCHES "${pattern}")
        list(APPEND faults "${source}:${number}: ::${CMAKE_MATCH_2}")
      endif()
    endforeach()
  endforeach()
endforeach()
if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "system calls outside core/platform:\n  ${text}")
endif()
message(STATUS "${folders}: no system call of their own")
