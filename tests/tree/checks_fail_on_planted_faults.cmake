# Script mode (-DWORK=<a folder of the build's>): the tree checks fail on the
# faults they are for, planted in a small tree of their own under WORK (made
# afresh, and taken away after): two paths that differ only in case, found
# with ROOT given relative as with absolute; an include past the link graph;
# a cycle. Each check must name its fault.
cmake_minimum_required(VERSION 3.25)
set(checks "${CMAKE_CURRENT_LIST_DIR}")
file(REMOVE_RECURSE "${WORK}")

# A tree the checks take for one: the top CMakeLists.txt and tests/tree/.
function(plant_tree name)
  set(root "${WORK}/${name}")
  file(WRITE "${root}/CMakeLists.txt" "")
  file(MAKE_DIRECTORY "${root}/tests/tree")
  foreach(folder one two)
    file(WRITE "${root}/sim/${folder}/CMakeLists.txt" "")
  endforeach()
  file(WRITE "${root}/sim/two/two.h" "#pragma once\n")
  file(WRITE "${root}/sim/one/one.h" "#pragma once\n")
endfunction()

# Runs `check` on the tree `name`, from WORK, with ROOT as given; fails
# unless it fails saying `says`.
function(expect_failure check name root says)
  execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${root} -DBUILD=${WORK}/${name}/build
                          -P ${checks}/${check}.cmake
                  WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE result OUTPUT_VARIABLE out
                  ERROR_VARIABLE out)
  string(REPLACE "\n" " " flat "${out}")
  string(REGEX REPLACE " +" " " flat "${flat}")
  if(result EQUAL 0 OR NOT flat MATCHES "${says}")
    file(REMOVE_RECURSE "${WORK}")
    message(FATAL_ERROR "${check} on ${name} (ROOT ${root}): status ${result}, wanted a "
                        "failure saying \"${says}\":\n${out}")
  endif()
endfunction()

plant_tree(clash)
file(WRITE "${WORK}/clash/sim/one/Notes.md" "")
file(WRITE "${WORK}/clash/sim/one/notes.md" "")
expect_failure(paths_differ_in_more_than_case clash clash "folds to: sim/one/notes.md")
expect_failure(paths_differ_in_more_than_case clash "${WORK}/clash" "folds to: sim/one/notes.md")

# sim/one links nothing; one of its files includes sim/two's header by a path
# the compiler would find.
plant_tree(past)
file(WRITE "${WORK}/past/build/tavro_folder_links.cmake"
     "list(APPEND tavro_built_folders sim/one sim/two)\n")
file(WRITE "${WORK}/past/sim/one/one.cpp" "#include \"../two/two.h\"\n")
expect_failure(folders_include_only_what_they_reach past past
               "sim/one/one.cpp: includes sim/two/two.h, but sim/one does not reach sim/two")

# Each links the other, and includes the other's header.
plant_tree(cycle)
file(WRITE "${WORK}/cycle/build/tavro_folder_links.cmake"
     "list(APPEND tavro_built_folders sim/one sim/two)\n"
     "list(APPEND tavro_reaches_sim/one sim/two)\n"
     "list(APPEND tavro_reaches_sim/two sim/one)\n")
file(WRITE "${WORK}/cycle/sim/one/one.cpp" "#include \"two.h\"\n")
file(WRITE "${WORK}/cycle/sim/two/two.cpp" "#include \"one.h\"\n")
expect_failure(folders_include_only_what_they_reach cycle cycle "sim/one -> sim/two: on a cycle")

file(REMOVE_RECURSE "${WORK}")
message(STATUS "each check fails on its planted fault")
