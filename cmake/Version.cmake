# The project's version for the programs and the packaging: tavro_version.h,
# generated from project(VERSION), reached by linking the target tavro_version.
configure_file(${CMAKE_CURRENT_LIST_DIR}/tavro_version.h.in
               ${PROJECT_BINARY_DIR}/generated/tavro_version.h @ONLY)
add_library(tavro_version INTERFACE)
target_include_directories(tavro_version INTERFACE ${PROJECT_BINARY_DIR}/generated)
