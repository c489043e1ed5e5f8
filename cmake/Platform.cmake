# Where the Windows build and the Linux build differ, decided here and nowhere
# else: per seam, what each build compiles (docs/layout.md's table says the same).
# The folders take what is named here and define their targets; none of them
# asks which system it is built for.
#
# tavro_seam(NAME WINDOWS LINUX) sets TAVRO_<NAME> to this build's column.
function(tavro_seam name windows linux)
  if(WIN32)
    set(TAVRO_${name} "${windows}" PARENT_SCOPE)
  else()
    set(TAVRO_${name} "${linux}" PARENT_SCOPE)
  endif()
endfunction()

include(GNUInstallDirs)

#          seam            the Windows build      the Linux build
#
# platform/: the folders of the platform layers. The private runtime folder
# and the simulator link's sockets in it are Linux's alone: the simulator
# link has both its ends there (the device emulation, tavro-boardsim), and
# the one-copy lock meets there too.
tavro_seam(PLATFORM        "deviceio;gui;program"
                           "runtime_folder;simlink;deviceio;gui;program")
# platform/deviceio/: the device calls. The system's own; an emulation that
# carries each request to the simulated board, and the tests' recording back
# end on top of either.
tavro_seam(DEVICEIO        win32                  "unix;recording")
# platform/gui/: the GUI classes. Native controls (user32, gdi32, comctl32);
# Qt 6 Widgets.
tavro_seam(GUI             win32                  qt)
# platform/program/: what the program takes from its system besides those
# two. The Windows program's resources (icon, manifest, version), the icon
# named among them, the photograph's JPEG and its own terminate handler; the
# answers to --help and --version, the icon as PNGs built in, with the
# desktop entry's id, and the photograph with its pixels as Qt decodes it
# (the C++ runtime's handler names an uncaught exception on stderr).
tavro_seam(PROGRAM_PARTS   win32                  linux)
# app/: the program's name and where it is installed.
tavro_seam(PROGRAM         TAVRO_FPGA_IO          tavro-gpio-gui)
tavro_seam(PROGRAM_DESTINATION .                  ${CMAKE_INSTALL_BINDIR})
# assets/icon/: the icon. The .ico the resources name; the PNGs built into
# the program for its window icons, installed with the SVGs in the theme.
tavro_seam(ICON            ico.cmake              png.cmake)
# assets/photo/: the photograph. Its JPEG, which Windows decodes; the JPEG
# and its pixels as Qt decodes it, decoded by the build, which the Qt
# programs draw.
tavro_seam(PHOTO           ""                     pixels.cmake)
# sim/: the simulated board. The Wine test driver and its control tool; those
# (the Linux build fuzzes their Windows-free parts) and tavro-boardsim with
# its live view, and the register block as RTL (verilated) that it can serve
# instead of the core's own. The core and the hosted parts are the same in both.
tavro_seam(SIM             "core;host;wine"       "core;host;wine;rtl;boardsim;view")
# sim/core/: how the board's core is compiled. Freestanding, as the test
# driver needs it, once for every program of the build; as any library.
tavro_seam(SIM_CORE        boardsim_freestanding  "")
# sim/wine/: the test driver, its control tool and the 64-bit caller.
tavro_seam(WINE_PROGRAMS   programs.cmake         "")
# tools/: the Wine tests' window inspector; the host tool that decodes the
# images the Qt programs show at start, and the layout as JSON.
tavro_seam(TOOLS           wintool                "bake_image;layout_json")
# packaging/: the .zip; the Linux install (desktop entries, AppStream data,
# man pages, completion, copyright file).
tavro_seam(PACKAGING       windows/zip.cmake      linux/install.cmake)
# bench/: the Windows program's start-up and its floor; the Linux ones.
tavro_seam(BENCH           windows.cmake          linux.cmake)
# The tests: the Windows test programs, in the 32-bit cross build the Wine
# tests make; the Linux build's tests, with both cross builds for the Wine
# tests (the x64 one makes only the test driver and a 64-bit caller of it).
tavro_seam(TEST_PROGRAMS   tests/win32            "")
tavro_seam(WINE_CROSS_BUILDS ""                   "i686;x86_64")

# tavro_add_backends(SEAM): adds the folders, and includes the .cmake files,
# that TAVRO_<SEAM> names, below the calling folder. An included file builds
# in the calling folder, as if written there.
macro(tavro_add_backends seam)
  foreach(backend IN LISTS TAVRO_${seam})
    if(backend MATCHES "[.]cmake$")
      include(${CMAKE_CURRENT_SOURCE_DIR}/${backend})
    else()
      add_subdirectory(${backend})
    endif()
  endforeach()
endmacro()
