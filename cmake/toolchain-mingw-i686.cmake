# 32-bit Windows: the program and its tools as users run them, and the Wine
# test driver for a 32-bit prefix.
set(TAVRO_MINGW_ARCH i686)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw.cmake)
