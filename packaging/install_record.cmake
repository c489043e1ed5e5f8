# Run by `cmake --install` twice, first and last (the top CMakeLists.txt):
# keeps, for uninstall.cmake, the record of what the installs from this build
# tree put where. CMake's own install_manifest.txt names each file without
# its DESTDIR, so it cannot tell a staged copy from a live one, nor a file of
# ours from another package's at the same path.
#
# The record, one entry a line, tab-separated:
#   file    SHA256  PATH   a file as installed, at the path it went to
#   folder  PATH           a folder that an install made (none existed there)
# Each install adds its own and keeps the earlier installs' that are still
# there, so that one uninstall removes them all.
#
# Called with TAVRO_RECORD_STEP begin or end, TAVRO_RECORD the record's path
# and TAVRO_INSTALL_FOLDERS the folders that the install rules copy into.

# Today's rules in this file only (include() gives it a policy scope of its
# own): the install script runs with none set, where `if(x STREQUAL "file")`
# would read a variable named file.
cmake_policy(VERSION 3.25)

# Where a path of the install really goes: DESTDIR before it, made absolute
# as cmake --install resolves a relative DESTDIR.
function(_tavro_real_path path out)
  set(path "$ENV{DESTDIR}${path}")
  get_filename_component(path "${path}" ABSOLUTE)
  set(${out} "${path}" PARENT_SCOPE)
endfunction()

if(TAVRO_RECORD_STEP STREQUAL "begin")
  # Every folder on the way to those the install copies into that is not
  # there yet: the install makes those that it reaches.
  set(_tavro_absent_folders)
  foreach(folder IN LISTS TAVRO_INSTALL_FOLDERS)
    if(NOT IS_ABSOLUTE "${folder}")
      set(folder "${CMAKE_INSTALL_PREFIX}/${folder}")
    endif()
    _tavro_real_path("${folder}" folder)
    while(NOT EXISTS "${folder}" AND NOT IS_SYMLINK "${folder}")
      list(APPEND _tavro_absent_folders "${folder}")
      get_filename_component(folder "${folder}" DIRECTORY)
    endwhile()
  endforeach()
  list(REMOVE_DUPLICATES _tavro_absent_folders)
  return()
endif()

set(files)
set(hashes)
set(folders)
# The earlier installs' entries that still hold.
if(EXISTS "${TAVRO_RECORD}")
  file(STRINGS "${TAVRO_RECORD}" entries)
  foreach(entry IN LISTS entries)
    string(REPLACE "\t" ";" fields "${entry}")
    list(GET fields 0 kind)
    if(kind STREQUAL "file")
      list(GET fields 1 hash)
      list(GET fields 2 path)
      if(EXISTS "${path}")
        list(APPEND files "${path}")
        list(APPEND hashes "${hash}")
      endif()
    elseif(kind STREQUAL "folder")
      list(GET fields 1 path)
      if(IS_DIRECTORY "${path}")
        list(APPEND folders "${path}")
      endif()
    endif()
  endforeach()
endif()

foreach(installed IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
  _tavro_real_path("${installed}" path)
  file(SHA256 "${path}" hash)
  list(FIND files "${path}" at)
  if(at EQUAL -1)
    list(APPEND files "${path}")
    list(APPEND hashes "${hash}")
  else()
    list(REMOVE_AT hashes ${at})
    list(INSERT hashes ${at} "${hash}")
  endif()
  # A folder whose state before this install is unknown is not ours to
  # remove: say so, since its install rule should have named it.
  get_filename_component(folder "${path}" DIRECTORY)
  set(known FALSE)
  foreach(candidate IN LISTS TAVRO_INSTALL_FOLDERS)
    if(NOT IS_ABSOLUTE "${candidate}")
      set(candidate "${CMAKE_INSTALL_PREFIX}/${candidate}")
    endif()
    _tavro_real_path("${candidate}" candidate)
    if(folder STREQUAL candidate)
      set(known TRUE)
    endif()
  endforeach()
  if(NOT known)
    message(WARNING "${folder}: not among the install's folders (TAVRO_INSTALL_FOLDERS); "
                    "an uninstall will leave it")
  endif()
endforeach()
foreach(folder IN LISTS _tavro_absent_folders)
  if(IS_DIRECTORY "${folder}")
    list(APPEND folders "${folder}")
  endif()
endforeach()
list(REMOVE_DUPLICATES folders)

set(content "")
foreach(path hash IN ZIP_LISTS files hashes)
  string(APPEND content "file\t${hash}\t${path}\n")
endforeach()
foreach(folder IN LISTS folders)
  string(APPEND content "folder\t${folder}\n")
endforeach()
file(WRITE "${TAVRO_RECORD}" "${content}")

# Run as root (sudo cmake --install), the record and CMake's manifest, which
# CMake writes next, would be root's, and the user's next install from the
# tree could not write them: both stay the build tree's owner's (CMake
# rewrites an existing manifest in place, its owner kept).
get_filename_component(tree "${TAVRO_RECORD}" DIRECTORY)
if(CMAKE_INSTALL_COMPONENT)
  set(manifest "${tree}/install_manifest_${CMAKE_INSTALL_COMPONENT}.txt")
else()
  set(manifest "${tree}/install_manifest.txt")
endif()
if(NOT EXISTS "${manifest}")
  file(TOUCH "${manifest}")
endif()
execute_process(COMMAND chown --reference=${tree} ${TAVRO_RECORD} ${manifest}
                RESULT_VARIABLE not_ours ERROR_QUIET)
