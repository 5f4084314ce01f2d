# Cross-compiles for 64-bit Windows with Debian's mingw-w64 (POSIX threads
# model). The C and C++ runtimes, libgcc and winpthread are linked statically,
# so the programs run on a bare Windows with nothing installed.
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake ...
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(PM_MINGW_TRIPLE x86_64-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES ${PM_MINGW_TRIPLE}-gcc-posix REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${PM_MINGW_TRIPLE}-g++-posix REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${PM_MINGW_TRIPLE}-windres)
find_program(CMAKE_AR NAMES ${PM_MINGW_TRIPLE}-gcc-ar-posix ${PM_MINGW_TRIPLE}-ar)
find_program(CMAKE_RANLIB NAMES ${PM_MINGW_TRIPLE}-gcc-ranlib-posix ${PM_MINGW_TRIPLE}-ranlib)

# Libraries and headers come from the cross root only; programs (the build's
# own tools) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${PM_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# Windows 10 is the oldest system the programs support. The program's
# strings are bytes, so the code calls the ANSI (...A) forms of the API by
# name and does not define UNICODE.
# _FILE_OFFSET_BITS=64: off_t, lseek, ftruncate and stat with 64-bit sizes,
# as on the POSIX build (the engine's files pass 2 GB at paper scale).
set(CMAKE_CXX_FLAGS_INIT "-D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00 -D_FILE_OFFSET_BITS=64")
set(CMAKE_C_FLAGS_INIT "-D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00 -D_FILE_OFFSET_BITS=64")

# Tests and try_run checks run the programs under Wine, in a private prefix
# in the build directory (the checks' scratch projects share the top one).
if(NOT PM_WINEPREFIX)
  set(PM_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES PM_WINEPREFIX)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${PM_WINEPREFIX})
