# The Windows build: the resource script finds the .ico on this include path.
add_library(app_icon INTERFACE)
target_include_directories(app_icon INTERFACE ${CMAKE_CURRENT_SOURCE_DIR})
