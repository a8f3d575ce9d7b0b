# Cross-compiling tkcfg.exe for 64-bit Windows with MinGW-w64 (Debian's
# mingw-w64 packages). The "posix" variants of the compilers have the
# thread model that std::thread and std::mutex need, so GoogleTest builds.
#
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
if(NOT CMAKE_SYSTEM_PROCESSOR)
  set(CMAKE_SYSTEM_PROCESSOR x86_64)
endif()
if(NOT TKCFG_MINGW_TRIPLE)
  set(TKCFG_MINGW_TRIPLE x86_64-w64-mingw32)
endif()

set(CMAKE_C_COMPILER ${TKCFG_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TKCFG_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TKCFG_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TKCFG_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# ctest runs the cross-built tests under wine.
find_program(TKCFG_WINE NAMES wine)
if(TKCFG_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TKCFG_WINE})
endif()
