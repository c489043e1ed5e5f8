# The Windows program's start-up (win_ready.cpp) and its floor, each with the
# program's resources (icon, manifest, version), as it has them.
add_executable(bench-win-ready WIN32 win_ready.cpp win_watch.cpp)
target_link_libraries(bench-win-ready PRIVATE mainform board deviceio program_resources)
add_executable(bench-win-floor WIN32 win_floor.cpp win_floor_device.cpp win_watch.cpp)
target_link_libraries(bench-win-floor PRIVATE mainform_layout board deviceio board_photo
                                              program_resources ole32 oleaut32 uuid gdi32)
