# The Windows program's start-up (win_ready.cpp) and its floor, each with the
# program's resources (icon, manifest, version), as it has them, and both
# watching for the first paint (win_watch.h).
add_library(bench_win_watch STATIC win_watch.cpp)
add_executable(bench-win-ready WIN32 win_ready.cpp)
target_link_libraries(bench-win-ready PRIVATE mainform board deviceio_system program_resources
                                              bench_win_watch program_data)
add_executable(bench-win-floor WIN32 win_floor.cpp floor_device.cpp)
target_link_libraries(bench-win-floor PRIVATE mainform_layout board deviceio_system board_photo
                                              program_resources bench_win_watch ole32 oleaut32
                                              uuid gdi32)
