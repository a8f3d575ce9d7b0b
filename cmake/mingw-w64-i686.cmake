# 32-bit Windows (tkcfg.exe for x86): the 64-bit toolchain file with the
# i686 compilers. The tests need 32-bit wine (wine32) to run.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(TKCFG_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-x86_64.cmake)
