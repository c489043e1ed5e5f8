# The simulator and the temporary folders come from the test support.
if(NOT TARGET test_support)
  message(STATUS "Benchmarks: not built without the tests (they use tests/support)")
  return()
endif()
find_package(Qt6 REQUIRED COMPONENTS Widgets)

add_executable(bench-spawn spawn.cpp)
target_link_libraries(bench-spawn PRIVATE test_support)

add_executable(bench-gui-ready gui_ready.cpp)
target_link_libraries(bench-gui-ready PRIVATE mainform board deviceio_system program_data
                                              Qt6::Widgets)

add_executable(bench-qt-floor qt_floor.cpp floor_device.cpp)
target_link_libraries(bench-qt-floor PRIVATE mainform_layout board deviceio_system board_photo
                                             app_icon Qt6::Widgets)

# The program's window brought up against a simulator, for the clicks. The
# board and its device calls are object libraries: each program links them.
add_library(bench_program_window STATIC program_window.cpp)
target_link_libraries(bench_program_window PUBLIC mainform board program_data test_support
                                                  Qt6::Widgets)

add_executable(bench-click click_bench.cpp)
target_link_libraries(bench-click PRIVATE bench_program_window board deviceio_system)

add_executable(bench-link link_bench.cpp)
target_link_libraries(bench-link PRIVATE bivrax_protocol test_support)

add_executable(bench-click-session click_session.cpp)
target_link_libraries(bench-click-session PRIVATE bench_program_window board deviceio_system)

# The real-input click: XTest presses through the X server, the program
# against a plain Qt floor. Without Xlib's XTest there is no such click.
find_package(X11 COMPONENTS Xtst)
if(TARGET X11::Xtst)
  add_library(bench_real_click STATIC real_click.cpp)
  target_link_libraries(bench_real_click PUBLIC Qt6::Widgets X11::X11 X11::Xtst)
  add_executable(bench-real-click real_click_program.cpp)
  target_link_libraries(bench-real-click PRIVATE bench_real_click bench_program_window board
                                                 deviceio_system)
  add_executable(bench-real-click-floor real_click_floor.cpp)
  target_link_libraries(bench-real-click-floor PRIVATE bench_real_click mainform_layout
                                                       bivrax_protocol test_support)
else()
  message(STATUS "Benchmarks: no real-input click without XTest (libxtst-dev)")
endif()
