# 64-bit Windows: the Wine test driver for a 64-bit prefix, where the 32-bit
# program reaches it through WOW64.
set(TAVRO_MINGW_ARCH x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw.cmake)
