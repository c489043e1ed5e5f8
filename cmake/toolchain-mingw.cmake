# Cross build for Windows with mingw-w64 (Debian's g++-mingw-w64-<ARCH>), for
# the architecture the including file sets in TAVRO_MINGW_ARCH. The win32
# thread model keeps libstdc++ free of winpthreads, so a static link gives one
# .exe that needs nothing beyond Windows' own DLLs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${TAVRO_MINGW_ARCH})

set(TAVRO_MINGW_PREFIX ${TAVRO_MINGW_ARCH}-w64-mingw32)
find_program(CMAKE_CXX_COMPILER NAMES ${TAVRO_MINGW_PREFIX}-g++-win32 ${TAVRO_MINGW_PREFIX}-g++
             REQUIRED)
find_program(CMAKE_C_COMPILER NAMES ${TAVRO_MINGW_PREFIX}-gcc-win32 ${TAVRO_MINGW_PREFIX}-gcc)
find_program(CMAKE_RC_COMPILER NAMES ${TAVRO_MINGW_PREFIX}-windres REQUIRED)

set(CMAKE_FIND_ROOT_PATH /usr/${TAVRO_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# Release builds ship without symbols.
set(CMAKE_EXE_LINKER_FLAGS_MINSIZEREL_INIT "-s")
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")
