# Cross toolchain: 32-bit Windows (the release stub's target) through
# MinGW-w64's posix-threads compilers.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(TAVLIN_MINGW_PREFIX i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
# Tests of this build run under 32-bit Wine (Debian's wine32:i386), where
# the kernel executes 32-bit programs; the Makefile finds out first.
find_program(TAVLIN_WINE NAMES wine PATHS /usr/lib/wine NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(TAVLIN_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TAVLIN_WINE})
endif()
