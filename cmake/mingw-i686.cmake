# Cross-compilation to 32-bit Windows with the mingw-w64 toolchain and its own SDK.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(SP_MINGW_TRIPLE i686-w64-mingw32)
set(SP_MINGW_FLAVOUR "")
include(${CMAKE_CURRENT_LIST_DIR}/mingw-gcc.cmake)
