# Every module here names the system libraries it imports: the driver must
# import nothing else.
set(CMAKE_CXX_STANDARD_LIBRARIES "")

# The driver: native subsystem, no C runtime, the board core linked in. Built
# for x86 and, by the 64-bit cross build, for x64 from the same source. x64
# has no stdcall decoration: there the entry and the imports go undecorated.
find_program(TAVRO_DLLTOOL NAMES ${TAVRO_MINGW_PREFIX}-dlltool REQUIRED)
set(kernelbase_def ${CMAKE_CURRENT_SOURCE_DIR}/kernelbase.def)
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(driver_entry DriverEntry)
  file(READ ${kernelbase_def} def)
  string(REGEX REPLACE "@[0-9]+" "" def "${def}")
  set(kernelbase_def ${CMAKE_CURRENT_BINARY_DIR}/kernelbase.def)
  file(WRITE ${kernelbase_def} "${def}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS kernelbase.def)
else()
  set(driver_entry _DriverEntry@8)
endif()
set(kernelbase_imp ${CMAKE_CURRENT_BINARY_DIR}/libkernelbase_imp.a)
add_custom_command(
  OUTPUT ${kernelbase_imp}
  COMMAND ${TAVRO_DLLTOOL} -k -d ${kernelbase_def} -l ${kernelbase_imp}
  DEPENDS ${kernelbase_def}
  VERBATIM)
add_custom_target(kernelbase_imp DEPENDS ${kernelbase_imp})

add_executable(tavro-boardsim-driver driver.cpp)
set_target_properties(tavro-boardsim-driver PROPERTIES OUTPUT_NAME tavrosim SUFFIX .sys)
target_include_directories(tavro-boardsim-driver SYSTEM PRIVATE
                           ${CMAKE_FIND_ROOT_PATH}/include/ddk)
# The kernel headers clash with mingw's own intrinsics unless told these are there.
target_compile_definitions(tavro-boardsim-driver PRIVATE
                           __INTRINSIC_DEFINED_InterlockedBitTestAndSet
                           __INTRINSIC_DEFINED_InterlockedBitTestAndReset)
target_link_libraries(tavro-boardsim-driver PRIVATE boardsim_core boardsim_freestanding
                      ${kernelbase_imp} ntoskrnl gcc)
target_link_options(tavro-boardsim-driver PRIVATE -shared -nostdlib -nostartfiles
                    -Wl,--subsystem,native -Wl,--entry,${driver_entry})
add_dependencies(tavro-boardsim-driver kernelbase_imp)

# The control tool: the simulator's own option parsing and formatting, the
# device calls as the program makes them.
add_executable(tavro-simctl simctl.cpp pages.cpp)
target_include_directories(tavro-simctl PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(tavro-simctl PRIVATE wine_raw boardsim_host boardsim_core deviceio_system
                      bivrax_protocol tavro_version kernel32)

# The raw requests from a 64-bit process (for tests/wine/), for a 64-bit prefix.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  add_executable(tavro-rawcall rawcall.cpp)
  target_link_libraries(tavro-rawcall PRIVATE wine_raw deviceio_api kernel32)
endif()
