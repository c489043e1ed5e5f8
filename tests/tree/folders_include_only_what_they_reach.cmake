# Script mode (-DROOT=...): fails when a C++ file includes a file of another
# folder that its folder does not reach, or a header another folder keeps to
# itself, or when the folders' includes make a cycle. Prints the folders'
# include graph, one "folder -> folder" a line:
#   cmake -DROOT=. -P tests/tree/folders_include_only_what_they_reach.cmake
#
# Every folder of C++ code is named here, with the folders whose headers it
# reaches: those its targets link, as their CMakeLists.txt say. A folder
# always reaches its own files. A BACKEND's headers are its own, but for the
# ones named PUBLIC (a name ending in / stands for a folder of them): what
# others may use of it, each with a stated contract.
cmake_minimum_required(VERSION 3.25)
get_filename_component(ROOT "${ROOT}" ABSOLUTE)
set(folders "")
function(tavro_folder folder)
  cmake_parse_arguments(PARSE_ARGV 1 arg "BACKEND" "" "REACHES;PUBLIC")
  set(folders ${folders} ${folder} PARENT_SCOPE)
  set(reaches_${folder} ${arg_REACHES} PARENT_SCOPE)
  set(backend_${folder} ${arg_BACKEND} PARENT_SCOPE)
  set(public_${folder} ${arg_PUBLIC} PARENT_SCOPE)
endfunction()

# The program's own code, and what it carries.
tavro_folder(protocol)
tavro_folder(assets/icon)
tavro_folder(assets/photo)
tavro_folder(board                       REACHES platform/deviceio protocol)
tavro_folder(app                         REACHES board platform/gui platform/program protocol)
# The platform layers: one portable header each, over back ends.
tavro_folder(platform/runtime_folder)
tavro_folder(platform/simlink            REACHES platform/runtime_folder)
tavro_folder(platform/deviceio           REACHES protocol)
tavro_folder(platform/deviceio/unix      BACKEND PUBLIC include/
                                         REACHES platform/deviceio platform/simlink
                                                 platform/runtime_folder protocol)
tavro_folder(platform/deviceio/win32     BACKEND REACHES platform/deviceio protocol)
tavro_folder(platform/deviceio/recording BACKEND PUBLIC include/
                                         REACHES platform/deviceio platform/deviceio/unix protocol)
tavro_folder(platform/gui)
tavro_folder(platform/gui/qt             BACKEND PUBLIC include/
                                         REACHES platform/gui platform/runtime_folder)
tavro_folder(platform/gui/win32          BACKEND REACHES platform/gui)
tavro_folder(platform/program            REACHES platform/gui)
tavro_folder(platform/program/win32      BACKEND REACHES platform/program platform/gui
                                                 assets/photo)
tavro_folder(platform/program/linux      BACKEND REACHES platform/program platform/gui assets/icon
                                                 assets/photo)
# The simulated board.
tavro_folder(sim/core                    REACHES protocol)
tavro_folder(sim/host                    REACHES sim/core platform/deviceio protocol)
tavro_folder(sim/view                    REACHES sim/core assets/icon assets/photo)
tavro_folder(sim/rtl                     REACHES sim/core)
tavro_folder(sim/boardsim                REACHES sim/core sim/host sim/view sim/rtl
                                                 platform/simlink platform/runtime_folder protocol)
tavro_folder(sim/wine                    REACHES sim/core sim/host platform/deviceio protocol)
# Beside the program.
tavro_folder(tools/wintool)
tavro_folder(tools/bake_image)
tavro_folder(tools/layout_json           REACHES app assets/photo)
tavro_folder(tests/support               REACHES protocol)
tavro_folder(tests/unit                  REACHES app board platform/deviceio
                                                 platform/deviceio/recording
                                                 platform/deviceio/unix protocol)
tavro_folder(tests/gui                   REACHES app board platform/gui platform/gui/qt
                                                 platform/program
                                                 platform/deviceio platform/deviceio/recording
                                                 assets/photo protocol tests/support)
tavro_folder(tests/sim                   REACHES sim/core sim/host sim/boardsim sim/rtl board
                                                 platform/deviceio protocol tests/support)
tavro_folder(tests/deviceio              REACHES board platform/deviceio platform/deviceio/unix
                                                 protocol tests/support)
tavro_folder(tests/win32                 REACHES app board platform/gui platform/program protocol)
tavro_folder(bench                       REACHES app board platform/program assets/icon
                                                 assets/photo protocol tests/support)
tavro_folder(fuzz                        REACHES sim/core sim/boardsim sim/rtl sim/wine
                                                 platform/deviceio/unix protocol)

# The folder a file belongs to: the deepest one named above.
function(tavro_folder_of out path)
  set(best "")
  foreach(folder IN LISTS folders)
    string(LENGTH "${folder}" length)
    string(LENGTH "${best}" best_length)
    if(path MATCHES "^${folder}/" AND length GREATER best_length)
      set(best "${folder}")
    endif()
  endforeach()
  set(${out} "${best}" PARENT_SCOPE)
endfunction()

set(code "")
foreach(top app assets bench board fuzz platform protocol sim tests tools)
  file(GLOB_RECURSE found RELATIVE "${ROOT}" "${ROOT}/${top}/*.cpp" "${ROOT}/${top}/*.h"
       "${ROOT}/${top}/*.rc")
  list(APPEND code ${found})
endforeach()

set(problems "")
set(arrows "")
foreach(file IN LISTS code)
  tavro_folder_of(from "${file}")
  if(NOT from)
    list(APPEND problems "${file}: its folder is not named in ${CMAKE_CURRENT_LIST_FILE}")
    continue()
  endif()
  get_filename_component(dir "${file}" DIRECTORY)
  file(STRINGS "${ROOT}/${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" name "${line}")
    # Beside the including file first, as the compiler looks; then wherever
    # in the tree the name ends a path. Not found: a generated header.
    cmake_path(SET beside NORMALIZE "${dir}/${name}")
    if(EXISTS "${ROOT}/${beside}")
      set(target "${beside}")
    else()
      set(candidates ${code})
      string(REGEX REPLACE "([][+.*^$()|?\\\\])" "\\\\\\1" pattern "${name}")
      list(FILTER candidates INCLUDE REGEX "(^|/)${pattern}$")
      list(LENGTH candidates count)
      if(count EQUAL 0)
        continue()
      elseif(count GREATER 1)
        # Two headers of one name: the one its folder reaches is meant.
        set(reached "")
        foreach(candidate IN LISTS candidates)
          tavro_folder_of(owner "${candidate}")
          if(owner STREQUAL from OR owner IN_LIST reaches_${from})
            list(APPEND reached "${candidate}")
          endif()
        endforeach()
        list(LENGTH reached count)
        if(NOT count EQUAL 1)
          list(JOIN candidates ", " text)
          list(APPEND problems "${file}: \"${name}\" could be any of ${text}")
          continue()
        endif()
        set(candidates ${reached})
      endif()
      list(GET candidates 0 target)
    endif()
    tavro_folder_of(to "${target}")
    if(to STREQUAL from)
      continue()
    endif()
    list(APPEND arrows "${from} -> ${to}")
    file(RELATIVE_PATH within "${ROOT}/${to}" "${ROOT}/${target}")
    if(NOT to IN_LIST reaches_${from})
      list(APPEND problems "${file}: includes ${target}, but ${from} does not reach ${to}")
    elseif(backend_${to})
      set(public FALSE)
      foreach(entry IN LISTS public_${to})
        if(within STREQUAL entry OR (entry MATCHES "/$" AND within MATCHES "^${entry}"))
          set(public TRUE)
        endif()
      endforeach()
      if(NOT public)
        list(APPEND problems "${file}: includes ${target}, which ${to} keeps to itself")
      endif()
    endif()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES arrows)
list(SORT arrows)
foreach(arrow IN LISTS arrows)
  message(STATUS "${arrow}")
endforeach()

# A cycle: take away, again and again, every folder that includes none of
# the folders left, and every folder that none of them includes; the arrows
# between the folders left make the cycles.
set(left ${folders})
set(progress TRUE)
while(progress)
  set(progress FALSE)
  foreach(folder IN LISTS left)
    set(includes FALSE)
    set(included FALSE)
    foreach(arrow IN LISTS arrows)
      if(arrow MATCHES "^(.*) -> (.*)$" AND CMAKE_MATCH_1 IN_LIST left AND CMAKE_MATCH_2 IN_LIST left)
        if(CMAKE_MATCH_1 STREQUAL folder)
          set(includes TRUE)
        endif()
        if(CMAKE_MATCH_2 STREQUAL folder)
          set(included TRUE)
        endif()
      endif()
    endforeach()
    if(NOT includes OR NOT included)
      list(REMOVE_ITEM left ${folder})
      set(progress TRUE)
    endif()
  endforeach()
endwhile()
if(left)
  foreach(arrow IN LISTS arrows)
    if(arrow MATCHES "^(.*) -> (.*)$" AND CMAKE_MATCH_1 IN_LIST left AND CMAKE_MATCH_2 IN_LIST left)
      list(APPEND problems "${arrow}: on a cycle")
    endif()
  endforeach()
endif()

if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "Folders reaching past what they link:\n  ${text}")
endif()
list(LENGTH arrows count)
message(STATUS "${count} arrows between folders, each to a folder reached, none on a cycle")
