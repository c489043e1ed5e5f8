# The tree a check reads, for every check that takes -DROOT=...: made
# absolute, since a glob RELATIVE to a relative folder finds nothing and a
# check that finds nothing passes; and the tree's top folder, not another.
if(NOT ROOT)
  message(FATAL_ERROR "Give the tree's top folder: -DROOT=...")
endif()
get_filename_component(ROOT "${ROOT}" ABSOLUTE)
if(NOT EXISTS "${ROOT}/CMakeLists.txt" OR NOT IS_DIRECTORY "${ROOT}/tests/tree")
  message(FATAL_ERROR "${ROOT} is not the tree's top folder")
endif()
