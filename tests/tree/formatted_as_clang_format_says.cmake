# Script mode (-DROOT=... -DCLANG_FORMAT=...): fails when a C++ file of the tree
# is not formatted as .clang-format says, naming each such place.
include(${CMAKE_CURRENT_LIST_DIR}/root.cmake)
file(GLOB top LIST_DIRECTORIES true RELATIVE "${ROOT}" "${ROOT}/*")
list(FILTER top EXCLUDE REGEX "^(\\.git|build|out|Testing)$")
set(files "")
foreach(entry IN LISTS top)
  if(IS_DIRECTORY "${ROOT}/${entry}")
    file(GLOB_RECURSE below RELATIVE "${ROOT}" "${ROOT}/${entry}/*.cpp" "${ROOT}/${entry}/*.h")
    list(APPEND files ${below})
  endif()
endforeach()
list(SORT files)
execute_process(COMMAND "${CLANG_FORMAT}" --dry-run -Werror ${files}
                WORKING_DIRECTORY "${ROOT}" RESULT_VARIABLE result ERROR_VARIABLE errors)
list(LENGTH files count)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${errors}\nNot formatted (of ${count} files). Run, from the top folder:\n"
                      "  ${CLANG_FORMAT} -i FILE...")
endif()
message(STATUS "${count} C++ files, all formatted")
