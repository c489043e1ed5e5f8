# The Windows programs cross-built with mingw-w64 as part of the Linux build,
# so that the Wine tests (tests/wine/) run the real .exe and test driver. Each
# architecture is a build of this same tree of its own, made as an external
# project with cmake/toolchain-mingw-<ARCH>.cmake into <build>/windows-<ARCH>/.
#
# tavro_windows_build(ARCH [TARGETS target...])
#   Adds the target tavro_windows_<ARCH> (part of `all`), which builds TARGETS
#   of that tree (default: all of it), and sets in the caller:
#     TAVRO_WINDOWS_<ARCH>_DIR       the cross build's folder
#     TAVRO_WINDOWS_<ARCH>_EXE       the program, TAVRO_FPGA_IO.exe
#     TAVRO_WINDOWS_<ARCH>_DRIVER    the Wine test driver, tavrosim.sys
#     TAVRO_WINDOWS_<ARCH>_BOARDCTL  the test driver's control tool
#     TAVRO_WINDOWS_<ARCH>_WINTOOL   the window inspector
#     TAVRO_WINDOWS_<ARCH>_CALLS_TEST  the device calls against stand-ins
#                                    for kernel32 (32-bit only)
#     TAVRO_WINDOWS_<ARCH>_CLICK_TEST  a form whose click handler throws
#                                    (32-bit only)
#     TAVRO_WINDOWS_<ARCH>_FONTS_TEST  the program's window, its fonts read
#                                    (32-bit only)
#   Does nothing when that architecture's mingw-w64 compiler is not installed
#   (TAVRO_WINDOWS_<ARCH>_DIR then stays unset).
include(ExternalProject)

function(tavro_windows_build arch)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "TARGETS")
  find_program(TAVRO_MINGW_${arch}_CXX NAMES ${arch}-w64-mingw32-g++-win32 ${arch}-w64-mingw32-g++)
  if(NOT TAVRO_MINGW_${arch}_CXX)
    message(STATUS "Windows cross build (${arch}): off (needs g++-mingw-w64-${arch})")
    return()
  endif()

  set(dir ${CMAKE_BINARY_DIR}/windows-${arch})
  set(exe ${dir}/app/TAVRO_FPGA_IO.exe)
  set(driver ${dir}/sim/wine/tavrosim.sys)
  set(simctl ${dir}/sim/wine/tavro-simctl.exe)
  set(wintool ${dir}/tools/wintool/tavro-wintool.exe)
  set(calls_test ${dir}/tests/win32/tavro-device-calls-test.exe)
  set(click_test ${dir}/tests/win32/tavro-click-exception-test.exe)
  set(fonts_test ${dir}/tests/win32/tavro-window-fonts-test.exe)

  set(build_command BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR>)
  if(arg_TARGETS)
    list(APPEND build_command --target ${arg_TARGETS})
  endif()

  ExternalProject_Add(tavro_windows_${arch}
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${dir}
    CMAKE_GENERATOR Ninja
    CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/toolchain-mingw-${arch}.cmake
               -DCMAKE_BUILD_TYPE=MinSizeRel -DBUILD_TESTING=OFF
               -DTAVRO_WARNINGS_AS_ERRORS=${TAVRO_WARNINGS_AS_ERRORS}
               -DTAVRO_WINE_TEST_PROGRAMS=ON
    ${build_command}
    INSTALL_COMMAND ""
    # Sources change under it: let its own build decide what is out of date.
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${exe} ${driver} ${simctl} ${wintool} ${calls_test} ${click_test}
                     ${fonts_test})

  set(TAVRO_WINDOWS_${arch}_DIR ${dir} PARENT_SCOPE)
  set(TAVRO_WINDOWS_${arch}_EXE ${exe} PARENT_SCOPE)
  set(TAVRO_WINDOWS_${arch}_DRIVER ${driver} PARENT_SCOPE)
  set(TAVRO_WINDOWS_${arch}_SIMCTL ${simctl} PARENT_SCOPE)
  set(TAVRO_WINDOWS_${arch}_WINTOOL ${wintool} PARENT_SCOPE)
  set(TAVRO_WINDOWS_${arch}_CALLS_TEST ${calls_test} PARENT_SCOPE)
  set(TAVRO_WINDOWS_${arch}_CLICK_TEST ${click_test} PARENT_SCOPE)
  set(TAVRO_WINDOWS_${arch}_FONTS_TEST ${fonts_test} PARENT_SCOPE)
endfunction()
