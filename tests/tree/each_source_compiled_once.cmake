# Script mode (-DDATABASES=a;b;...): fails when one build compiles a source
# twice the same way, as a library that takes another folder's sources by
# path would. Each database is one build's compile_commands.json (the build
# itself and its cross builds, one architecture each). Two compiles of a
# source count as the same when their commands differ only in the object
# written and in include folders or definitions: a second build of a source
# for other code generation (other flags) is allowed.
cmake_minimum_required(VERSION 3.25)
set(failures "")
foreach(database IN LISTS DATABASES)
  if(NOT EXISTS "${database}")
    continue()  # a cross build not configured yet
  endif()
  file(READ "${database}" json)
  string(JSON count LENGTH "${json}")
  if(count EQUAL 0)
    continue()
  endif()
  math(EXPR last "${count} - 1")
  set(seen "")
  foreach(i RANGE ${last})
    string(JSON file GET "${json}" ${i} file)
    string(JSON command GET "${json}" ${i} command)
    string(REGEX REPLACE " -o [^ ]+" "" key "${command}")
    string(REGEX REPLACE " (-I|-isystem |-D)[^ ]+" "" key "${key}")
    string(MD5 key "${key}")
    if(key IN_LIST seen)
      string(APPEND failures "\n  ${file} (in ${database})")
    else()
      list(APPEND seen ${key})
    endif()
  endforeach()
endforeach()
if(failures)
  message(FATAL_ERROR "Compiled more than once the same way in one build:${failures}\n"
                      "Compile it in one target of its own folder and link that instead.")
endif()
message(STATUS "Every source compiled once per build")
